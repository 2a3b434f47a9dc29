// A host that links the index library and opens the same file from its plugin
// folder as its plugin.
#include "PluginFolder.h"

#include "host/ZPluginInterface.h"
#include "index/ZSpatialIndexPro.h"
#include "index/ZSpatialIndexProVersion.h"

#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QtTest>

class TestIndexUser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usesTheIndexAndLoadsThePlugin();
    void versionsAgree();
};

void TestIndexUser::usesTheIndexAndLoadsThePlugin() {
    ZSpatialIndexPro index;
    index.addToIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0);
    index.addToIndex(8, 1, 20.0, 20.0, 0.0, 30.0, 30.0, 0.0);
    QCOMPARE(index.itemCount(), quint64(2));
    QCOMPARE(index.queryIntersected(2, 2, 0, 3, 3, 0), (QMap<int, QSet<int>>{{7, {0}}}));
    QCOMPARE(index.queryContained(15, 15, 0, 35, 35, 0), (QMap<int, QSet<int>>{{8, {1}}}));
    QVERIFY(index.removeFromIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0));
    QCOMPARE(index.queryNearestNeighbor(1, 0, 0, 0), (QMap<int, QSet<int>>{{8, {1}}}));

    const QStringList files = pluginFiles(QStringLiteral(TARN_PLUGIN_DIR));
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFileInfo(files.first()).canonicalFilePath(),
             QFileInfo(QStringLiteral(TARN_PLUGIN_FILE)).canonicalFilePath());

    QPluginLoader loader(files.first());
    ZPluginInterface* plugin = qobject_cast<ZPluginInterface*>(loader.instance());
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    QVERIFY(plugin->init());
    QCOMPARE(plugin->getPluginInfo().value(QStringLiteral("ID")).toString(),
             QStringLiteral("SPATIALINDEXPRO"));

    // One copy of each library in the process: the linked files are the ones loaded.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    for (const char* file : {TARN_PLUGIN_FILE, TARN_CORE_FILE}) {
        const QString path = QFileInfo(QString::fromLocal8Bit(file)).canonicalFilePath();
        QVERIFY2(!path.isEmpty() && mapped.contains(path), file);
    }
    // And no second core beside the linked one (the plugin's own need for
    // libtarncore.so.1 is met by it).
    QSet<QString> cores;
    for (const QString& line : mapped.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1Char('/'));
        if (at >= 0 && line.contains(QLatin1String("/libtarncore.so")))
            cores.insert(line.mid(at));
    }
    QCOMPARE(cores.size(), 1);
}

// The header's macros, the package config's version and the plugin's "Version" are one.
void TestIndexUser::versionsAgree() {
    const QString header = QStringLiteral(TARNSPATIALINDEXPRO_VERSION_STR);
    QCOMPARE(header, QStringLiteral("%1.%2.%3")
                         .arg(TARNSPATIALINDEXPRO_VERSION_MAJOR)
                         .arg(TARNSPATIALINDEXPRO_VERSION_MINOR)
                         .arg(TARNSPATIALINDEXPRO_VERSION_PATCH));
    QCOMPARE(header, QStringLiteral(TARN_PACKAGE_VERSION));
    QPluginLoader loader(QStringLiteral(TARN_PLUGIN_FILE));
    ZPluginInterface* plugin = qobject_cast<ZPluginInterface*>(loader.instance());
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    QCOMPARE(plugin->getPluginInfo().value(QStringLiteral("Version")).toString(), header);
}

QTEST_APPLESS_MAIN(TestIndexUser)
#include "indexuser.moc"
