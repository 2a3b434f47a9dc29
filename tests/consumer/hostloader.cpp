// A host that knows the plugin only through Qt: it scans the plugin folder,
// reads the metadata, loads the one plugin and finds its interface by id.
#include "PluginFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QtTest>

class TestHostLoader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadsThePluginFromItsFolder();
};

void TestHostLoader::loadsThePluginFromItsFolder() {
    const QStringList files = pluginFiles(QStringLiteral(TARN_PLUGIN_DIR));
    QCOMPARE(files.size(), 1);

    QPluginLoader loader(files.first());
    QCOMPARE(loader.metaData().value(QLatin1String("IID")).toString(),
             QStringLiteral("org.tarncad.spatialindexpro"));
    QObject* plugin = loader.instance();
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    QCOMPARE(plugin->metaObject()->className(), "ZSpatialIndexProPlugin");
    QVERIFY(plugin->inherits("ZPluginBase"));
    QVERIFY(plugin->qt_metacast("org.tarncad.TARN.ZPluginInterface/1.0"));

    // The host core came in with the plugin, from the package's own file.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    const QString core = QFileInfo(QStringLiteral(TARN_CORE_FILE)).canonicalFilePath();
    QVERIFY2(!core.isEmpty() && mapped.contains(core), qPrintable(core));
}

QTEST_APPLESS_MAIN(TestHostLoader)
#include "hostloader.moc"
