// One version everywhere: the project's (from the build), the macros of the
// installed header, the plugin information's "Version" and the version of
// the package config that find_package() compares against.
#include "host/ZPluginInterface.h"
#include "index/ZSpatialIndexProVersion.h"

#include <QFile>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QtTest>

// Each data row supplies one version string, taken from stringified macros, from the loaded plugin
// or from a parsed CMake file, and the single test compares it with TARN_PROJECT_VERSION. The two
// helpers log a warning and return a null string when the plugin does not load or the file does
// not open, so such a failure shows up as a mismatch in its own row while the other rows still
// run.
class TestVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agrees_data();
    void agrees();
};

namespace {

// Two levels are needed because an argument next to # is not expanded: with one level the row
// would hold the macro's name instead of its number.
#define TARN_STRINGIFY2(x) #x
#define TARN_STRINGIFY(x) TARN_STRINGIFY2(x)

QString pluginInfoVersion() {
    QPluginLoader loader(QStringLiteral(TARN_PLUGIN_FILE));
    // A failed load gives a null instance, which the cast passes on as null, so one check covers
    // that and a plugin without this interface.
    ZPluginInterface* iface = qobject_cast<ZPluginInterface*>(loader.instance());
    if (!iface) {
        qWarning() << loader.errorString();
        return QString();
    }
    return iface->getPluginInfo().value(QStringLiteral("Version")).toString();
}

// The version that write_basic_package_version_file() wrote into the file.
QString packageConfigVersion() {
    QFile file(QStringLiteral(TARN_PACKAGE_VERSION_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << file.fileName() << file.errorString();
        return QString();
    }
    // Without MultilineOption, ^ and $ would match only at the ends of the whole file.
    const QRegularExpression line(QStringLiteral("^set\\(PACKAGE_VERSION \"([^\"]*)\"\\)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(file.readAll())).captured(1);
}

} // namespace

void TestVersion::agrees_data() {
    QTest::addColumn<QString>("version");
    QTest::newRow("version string macro") << QStringLiteral(TARNSPATIALINDEXPRO_VERSION_STR);
    QTest::newRow("major.minor.patch macros") << QStringLiteral(
        TARN_STRINGIFY(TARNSPATIALINDEXPRO_VERSION_MAJOR) "." TARN_STRINGIFY(
            TARNSPATIALINDEXPRO_VERSION_MINOR) "." TARN_STRINGIFY(TARNSPATIALINDEXPRO_VERSION_PATCH));
    QTest::newRow("plugin information") << pluginInfoVersion();
    QTest::newRow("package config") << packageConfigVersion();
}

void TestVersion::agrees() {
    QFETCH(QString, version);
    QCOMPARE(version, QStringLiteral(TARN_PROJECT_VERSION));
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
