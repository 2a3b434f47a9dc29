// A host built with pkg-config alone (no CMake): links the index, opens the
// plugin from the folder that the pkg-config file's plugindir variable names
// (PLUGIN_DIR), and exits 0 only when both work.
#include "host/ZPluginInterface.h"
#include "index/ZSpatialIndexPro.h"

#include <QPluginLoader>

#include <cstdio>

int main() {
    ZSpatialIndexPro index;
    index.addToIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0);
    index.addToIndex(8, 1, 20.0, 20.0, 0.0, 30.0, 30.0, 0.0);
    const bool found = index.queryIntersected(2, 2, 0, 3, 3, 0) == QMap<int, QSet<int>>{{7, {0}}};

    QPluginLoader loader(QStringLiteral(PLUGIN_DIR "/libtarnspatialindexpro.so"));
    auto* plugin = qobject_cast<ZPluginInterface*>(loader.instance());
    if (!plugin) {
        std::fprintf(stderr, "pkgconfighost: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    const bool initialised = plugin->init();
    const QString id = plugin->getPluginInfo().value(QStringLiteral("ID")).toString();
    std::printf("found %d init %d id %s\n", int(found), int(initialised), qPrintable(id));
    return found && initialised && id == QStringLiteral("SPATIALINDEXPRO") ? 0 : 1;
}
