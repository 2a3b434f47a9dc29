// A host that links the library for ZSpatialIndexPro and also opens the same
// file as its plugin: one loaded image serves both, with one plugin object.
#include "host/ZPluginInterface.h"
#include "index/ZSpatialIndexPro.h"

#include <QPluginLoader>
#include <QtTest>

#include <memory>

// The entry point as the linked library exports it.
extern "C" QObject* qt_plugin_instance();

class TestPluginLinked : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indexAndPluginFromOneFile();
};

void TestPluginLinked::indexAndPluginFromOneFile() {
    std::unique_ptr<ZSpatialIndex> index(new ZSpatialIndexPro);
    index->addToIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0);
    std::unique_ptr<ZSpatialIndex> created(index->create());
    QVERIFY(dynamic_cast<ZSpatialIndexPro*>(created.get()));

    QPluginLoader loader(QStringLiteral(TARN_PLUGIN_FILE));
    QObject* object = loader.instance();
    QVERIFY2(object, qPrintable(loader.errorString()));
    QCOMPARE(object, qt_plugin_instance());
    ZPluginInterface* iface = qobject_cast<ZPluginInterface*>(object);
    QVERIFY(iface);
    QVERIFY(iface->init());
    QCOMPARE(iface->getPluginInfo().value(QStringLiteral("ID")).toString(),
             QStringLiteral("SPATIALINDEXPRO"));

    // The index is unaffected by the plugin side and still answers.
    const QMap<int, QSet<int>> hits = index->queryIntersected(2, 2, 0, 3, 3, 0);
    QCOMPARE(hits, (QMap<int, QSet<int>>{{7, {0}}}));
}

QTEST_APPLESS_MAIN(TestPluginLinked)
#include "tst_pluginlinked.moc"
