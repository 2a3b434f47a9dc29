// tarncore-check CORE_FILE PLUGIN_FILE: whether a host core library has the
// class layout that the plugin was built for, as the plugin itself finds at
// init(). For a host team's CI: loads CORE_FILE first (so that it meets the
// plugin's need for the core's soname and no other core comes in), then the
// plugin through Qt's loader, and calls init(). Exit 0 when init() accepts
// the core, 1 when it refuses (the plugin's message on stderr says why) or
// the plugin cannot be loaded, 2 on bad usage or a core that cannot be
// loaded. Links no core itself: it reaches the plugin only through the
// interface id and virtual calls. The plugin finds its core by soname, so a
// core file of another soname (or none) would leave the plugin to load
// another core, found wherever the loader looks: such a core is refused as
// one that cannot be checked (exit 1), and so is any run in which the plugin
// did not take the core given.
#include "host/ZPluginInterface.h"

#include <QObject>
#include <QPluginLoader>
#include <QString>

#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarncore-check CORE_FILE PLUGIN_FILE\n");
        return 2;
    }
    void* const core = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    if (!core) {
        std::fprintf(stderr, "tarncore-check: cannot load the core %s: %s\n", argv[1], dlerror());
        return 2;
    }
    // The loaded core answers to the plugin's need only when its soname is that name.
    if (dlopen(TARNCORE_CHECK_SONAME, RTLD_NOW | RTLD_NOLOAD) != core) {
        std::fprintf(stderr,
                     "tarncore-check: the core %s cannot be checked: its soname is not %s, the "
                     "one the plugin loads, so the plugin would load another core\n",
                     argv[1], TARNCORE_CHECK_SONAME);
        return 1;
    }
    QPluginLoader loader(QString::fromLocal8Bit(argv[2]));
    QObject* object = loader.instance();
    if (!object) {
        std::fprintf(stderr, "tarncore-check: cannot load the plugin %s: %s\n", argv[2],
                     qPrintable(loader.errorString()));
        return 1;
    }
    auto* plugin = qobject_cast<ZPluginInterface*>(object);
    if (!plugin) {
        std::fprintf(stderr, "tarncore-check: %s does not implement ZPluginInterface (%s)\n",
                     argv[2], ZPluginInterface_iid);
        return 1;
    }
    // Another core reached through the plugin's own run path would be checked instead.
    if (dlopen(TARNCORE_CHECK_SONAME, RTLD_NOW | RTLD_NOLOAD) != core) {
        std::fprintf(stderr, "tarncore-check: the plugin %s did not take the core %s\n", argv[2],
                     argv[1]);
        return 1;
    }
    if (!plugin->init()) {
        std::fprintf(stderr, "tarncore-check: the plugin %s refuses the core %s\n", argv[2],
                     argv[1]);
        return 1;
    }
    std::printf("tarncore-check: %s has the class layout that %s was built for\n", argv[1],
                argv[2]);
    return 0;
}
