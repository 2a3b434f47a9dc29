// A host that links the index library and opens the same file from its plugin
// folder as its plugin.
#include "PluginFolder.h"

#include "host/ZPluginInterface.h"
#include "index/ZSpatialIndexPro.h"

#include <QFileInfo>
#include <QPluginLoader>
#include <QtTest>

class TestIndexUser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usesTheIndexAndLoadsThePlugin();
};

void TestIndexUser::usesTheIndexAndLoadsThePlugin() {
    ZSpatialIndexPro index;
    index.addToIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0);
    QCOMPARE(index.queryIntersected(2, 2, 0, 3, 3, 0), (QMap<int, QSet<int>>{{7, {0}}}));

    const QStringList files = pluginFiles(QStringLiteral(TARN_PLUGIN_DIR));
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFileInfo(files.first()).canonicalFilePath(),
             QFileInfo(QStringLiteral(TARN_PLUGIN_FILE)).canonicalFilePath());

    QPluginLoader loader(files.first());
    ZPluginInterface* plugin = qobject_cast<ZPluginInterface*>(loader.instance());
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    QVERIFY(plugin->init());
    QCOMPARE(plugin->getPluginInfo().value(QStringLiteral("ID")).toString(), QStringLiteral("SPATIALINDEXPRO"));
}

QTEST_APPLESS_MAIN(TestIndexUser)
#include "indexuser.moc"
