#include "host/ZPluginInterface.h"
#include "index/ZSpatialIndexPro.h"

#include <QDebug>
#include <QPluginLoader>

int main() {
    ZSpatialIndexPro index;                                // empty
    index.addToIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0); // id 7, position 0: box (0,0)-(10,5)
    index.addToIndex(8, 1, 20.0, 20.0, 0.0, 30.0, 30.0, 0.0);
    QMap<int, QSet<int>> hits = index.queryIntersected(2, 2, 0, 3, 3, 0);      // {7: {0}}
    QMap<int, QSet<int>> inside = index.queryContained(15, 15, 0, 35, 35, 0);  // {8: {1}}
    bool removed = index.removeFromIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0); // true: same box

    QPluginLoader loader(QStringLiteral(PLUGIN_DIR "/libtarnspatialindexpro.so"));
    QObject* object = loader.instance();
    if (!object) { // no such file, not a plugin, a library it needs missing
        qCritical() << "cannot load" << loader.fileName() << ":" << loader.errorString();
        return 1;
    }
    auto* plugin = qobject_cast<ZPluginInterface*>(object);
    if (!plugin) { // the plugin has said which interface id it implements, when it was created
        qCritical() << loader.fileName() << "does not implement" << ZPluginInterface_iid;
        return 1;
    }
    if (!plugin->init()) // the core's class layout is not the plugin's: it has said what differs
        return 1;
    QString version =
        plugin->getPluginInfo().value(QStringLiteral("Version")).toString(); // "3.33.1"
    return removed && hits.size() == 1 && inside.size() == 1 && !version.isEmpty() ? 0 : 1;
}
