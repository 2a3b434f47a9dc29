#pragma once

#include "host/ZPluginInfo.h"

#include <QPluginLoader>
#include <QString>
#include <QStringList>

class ZPluginInterface;

namespace tarnhost {

// What the plugin file says about itself before it is loaded.
struct PluginMetadata {
    QString iid;
    QString className;
    QString qtVersion; // the Qt version the plugin was built with, "6.4"
    bool debug = false;
};

// Where the plugin is looked for when none is named: the library built beside
// this program when it runs in the build tree, else the installed one (the
// plugin folder as seen from the installed program's folder).
QStringList defaultPluginCandidates();

// The requested file when one is given, else the first default candidate that
// exists; false with error (naming every place tried) when there is none.
bool locatePlugin(const QString& requested, QString& file, QString& error);

// Reads the metadata block through Qt's plugin loader, which does not load
// the library for it.
bool readPluginMetadata(const QString& file, PluginMetadata& metadata, QString& error);

// A plugin loaded the way the host loads it: QPluginLoader's instance, cast
// to ZPluginInterface, init() called and true. The library stays loaded for
// the life of the program, as the host keeps its plugins.
class LoadedPlugin {
public:
    bool load(const QString& file, QString& error);

    ZPluginInterface* plugin() const { return interface; }
    const ZPluginInfo& info() const { return pluginInfo; }
    QString objectClassName() const { return className; }

private:
    QPluginLoader loader;
    ZPluginInterface* interface = nullptr;
    ZPluginInfo pluginInfo;
    QString className;
};

} // namespace tarnhost
