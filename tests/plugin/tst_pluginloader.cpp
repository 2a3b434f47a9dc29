// The plugin as the host's loader sees it: QPluginLoader on the built file.
// This program does not link the library; it knows only the host core.
#include "host/ZPluginInterface.h"
#include "host/ZScriptHandler.h"

#include <QMetaObject>
#include <QPluginLoader>
#include <QtTest>

// Opens the built plugin file through QPluginLoader and checks its metadata, its root object, the
// casts by name, the plugin information and the host's calls. One loader member serves all the
// slots, so the library stays loaded once a slot has asked for the instance. The metadata slot
// therefore has to run first, while the file is still unloaded; Qt Test keeps the declaration
// order. The later slots get the object from plugin() and, where they need the host's view of it,
// cast it to ZPluginInterface.
class TestPluginLoader : public QObject {
    Q_OBJECT

    QPluginLoader loader{QStringLiteral(TARN_PLUGIN_FILE)};

    // The first call loads the library and creates the object; later calls return the same one.
    // QVERIFY cannot be used here because it returns without a value, so a failure is logged with
    // the loader's reason and the null is left for the calling slot to check.
    QObject* plugin() {
        QObject* object = loader.instance();
        if (!object)
            qWarning() << loader.errorString();
        return object;
    }

private Q_SLOTS:
    void metaDataWithoutLoading();
    void instanceIsTheOneObject();
    void metaObjects();
    void castByName_data();
    void castByName();
    void pluginInfoKeys();
    void pluginInfoValues_data();
    void pluginInfoValues();
    void hostLifeCycle();
};

void TestPluginLoader::metaDataWithoutLoading() {
    const QJsonObject meta = loader.metaData();
    QVERIFY2(!meta.isEmpty(), qPrintable(loader.errorString()));
    // Reading the metadata must not run any plugin code, so the library has to be still unloaded
    // after metaData().
    QVERIFY(!loader.isLoaded());
    QCOMPARE(meta.value(QLatin1String("IID")).toString(),
             QStringLiteral("org.tarncad.spatialindexpro"));
    QCOMPARE(meta.value(QLatin1String("className")).toString(),
             QStringLiteral("ZSpatialIndexProPlugin"));
#ifdef QT_NO_DEBUG
    QCOMPARE(meta.value(QLatin1String("debug")).toBool(), false);
#endif
    // QT_VERSION holds major, minor and patch in one byte each. The shift drops the patch, so
    // 0x060502 is compared as 0x0605 and a different patch release still matches.
    QCOMPARE(meta.value(QLatin1String("version")).toInt() >> 8, QT_VERSION >> 8);
    // No metadata file of its own: nothing beyond the identifier and the class.
    QVERIFY(!meta.contains(QLatin1String("MetaData")));
}

void TestPluginLoader::instanceIsTheOneObject() {
    QObject* first = plugin();
    QVERIFY(first);
    QVERIFY(loader.isLoaded());
    // Asking again must not create a second object.
    QCOMPARE(loader.instance(), first);
    // With no parent, no other QObject will delete the root object as its child.
    QCOMPARE(first->parent(), nullptr);

    // A second loader on the same file shares the loaded library, and so gets the same root
    // object. Its destructor does not unload the library, so the member loader's object stays
    // valid.
    QPluginLoader other(loader.fileName());
    QCOMPARE(other.instance(), first);
}

void TestPluginLoader::metaObjects() {
    QObject* object = plugin();
    QVERIFY(object);
    const QMetaObject* meta = object->metaObject();
    QCOMPARE(meta->className(), "ZSpatialIndexProPlugin");
    QVERIFY(meta->superClass());
    QCOMPARE(meta->superClass()->className(), "ZPluginBase");
    // Comparing addresses rather than names shows that the plugin and this program use the same Qt
    // library. It also ensures that the loop below reaches its end.
    QCOMPARE(meta->superClass()->superClass(), &QObject::staticMetaObject);
    // Neither class adds signals, slots or properties.
    for (const QMetaObject* m = meta; m != &QObject::staticMetaObject; m = m->superClass()) {
        // methodCount() includes inherited methods and methodOffset() is the number inherited, so
        // equal values mean the class adds none of its own. The same holds for properties below.
        QCOMPARE(m->methodCount(), m->methodOffset());
        QCOMPARE(m->propertyCount(), m->propertyOffset());
    }
    QVERIFY(object->inherits("ZPluginBase"));
}

// What the object's qt_metacast answers for each name: the object itself, its
// ZPluginInterface part, or nothing.
enum class CastResult { Object, Interface, Null };
Q_DECLARE_METATYPE(CastResult)

void TestPluginLoader::castByName_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<CastResult>("expected");
    QTest::newRow("own class") << QByteArray("ZSpatialIndexProPlugin") << CastResult::Object;
    QTest::newRow("base class") << QByteArray("ZPluginBase") << CastResult::Object;
    QTest::newRow("QObject") << QByteArray("QObject") << CastResult::Object;
    // The interface answers both to its plain class name and, in the next row, to its identifier
    // string.
    QTest::newRow("interface name") << QByteArray("ZPluginInterface") << CastResult::Interface;
    QTest::newRow("interface id") << QByteArray(ZPluginInterface_iid) << CastResult::Interface;
    // The plugin's own identifier names the file for the loader and is not a type the object can
    // be cast to.
    QTest::newRow("plugin id") << QByteArray("org.tarncad.spatialindexpro") << CastResult::Null;
    QTest::newRow("other class") << QByteArray("ZSpatialIndexPro") << CastResult::Null;
    QTest::newRow("null name") << QByteArray() << CastResult::Null;
}

void TestPluginLoader::castByName() {
    QFETCH(QByteArray, name);
    QFETCH(CastResult, expected);
    QObject* object = plugin();
    QVERIFY(object);
    ZPluginInterface* iface = qobject_cast<ZPluginInterface*>(object);
    QVERIFY(iface);
    // The interface is the second base: its part lies behind the QObject part.
    QVERIFY(static_cast<void*>(iface) != static_cast<void*>(object));

    // constData() of a null QByteArray points to an empty string, not to null. The null row
    // therefore has to be turned into a real null pointer here.
    void* cast = object->qt_metacast(name.isNull() ? nullptr : name.constData());
    switch (expected) {
    case CastResult::Object:
        QCOMPARE(cast, static_cast<void*>(object));
        break;
    case CastResult::Interface:
        QCOMPARE(cast, static_cast<void*>(iface));
        break;
    case CastResult::Null:
        QCOMPARE(cast, nullptr);
        break;
    }
}

void TestPluginLoader::pluginInfoKeys() {
    ZPluginInterface* iface = qobject_cast<ZPluginInterface*>(plugin());
    QVERIFY(iface);
    const ZPluginInfo info = iface->getPluginInfo();
    // The whole list is compared, so an added, missing or reordered key fails.
    QCOMPARE(info.keys(), (QStringList{"Version", "ID", "Name", "Description", "URL", "License",
                                       "LicenseText"}));
    // A value of another type could still convert through toString(), so the stored type is
    // checked itself; the key is printed on failure to show which one it was.
    for (const QString& key : info.keys())
        QVERIFY2(info.value(key).typeId() == QMetaType::QString, qPrintable(key));

    const QString notice = info.value(QStringLiteral("LicenseText")).toString();
    // Trimmed first, so a notice made only of white space counts as empty.
    QVERIFY(!notice.trimmed().isEmpty());
    QVERIFY2(!notice.contains(QLatin1Char('\n')), "the licence notice is one paragraph");
}

// LicenseText has no row here; the slot above checks its form instead of its exact words.
void TestPluginLoader::pluginInfoValues_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The project version of this build, as tst_version checks it.
    QTest::newRow("Version") << "Version" << TARN_PROJECT_VERSION;
    QTest::newRow("ID") << "ID"
                        << "SPATIALINDEXPRO";
    QTest::newRow("Name") << "Name"
                          << "TARN Professional";
    QTest::newRow("Description") << "Description"
                                 << "Spatial Index.";
    QTest::newRow("URL") << "URL"
                         << "https://tarncad.org/spatialindexpro";
    QTest::newRow("License") << "License"
                             << "Proprietary";
}

void TestPluginLoader::pluginInfoValues() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    ZPluginInterface* iface = qobject_cast<ZPluginInterface*>(plugin());
    QVERIFY(iface);
    // A missing key would give an invalid QVariant and so an empty string, which matches none of
    // the rows.
    QCOMPARE(iface->getPluginInfo().value(key).toString(), value);
}

// The host's calls in the order of its own start-up and shut-down: only init()
// answers, the rest leave the object as it was.
void TestPluginLoader::hostLifeCycle() {
    QObject* object = plugin();
    ZPluginInterface* iface = qobject_cast<ZPluginInterface*>(object);
    QVERIFY(iface);
    QVERIFY(iface->init());
    ZScriptHandler handler;
    iface->initScriptExtensions(handler);
    iface->initTranslations();
    // Every status is sent to the same object in turn; the calls return nothing, so the checks
    // come afterwards.
    for (auto status : {ZPluginInterface::PluginsLoaded, ZPluginInterface::AddOnsInitialized,
                        ZPluginInterface::ScriptsExecuted, ZPluginInterface::GotMainWindow,
                        ZPluginInterface::AllDone})
        iface->postInit(status);
    iface->uninit(false);
    // After uninit(false) the plugin must accept init() again, with the same object and unchanged
    // information.
    QVERIFY(iface->init());
    QCOMPARE(loader.instance(), object);
    QCOMPARE(iface->getPluginInfo().value(QStringLiteral("ID")).toString(),
             QStringLiteral("SPATIALINDEXPRO"));
}

// Runs the slots without creating an application object, so the plugin must load and answer
// without one.
QTEST_APPLESS_MAIN(TestPluginLoader)
#include "tst_pluginloader.moc"
