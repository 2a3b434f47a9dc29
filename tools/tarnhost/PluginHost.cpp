#include "PluginHost.h"

#include "SafeText.h"

#include "host/ZPluginInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QVersionNumber>

namespace tarnhost {

QStringList defaultPluginCandidates() {
    // The build tree's plugin only for the program in the build tree: an
    // installed program must not reach back into the build. Installed, the
    // program lives in its libexec folder (bin/tarnhost starts it).
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // Without an application object there is no program folder to start from, and the built plugin
    // is the candidate. Canonical paths are compared, so a build folder reached through a symbolic
    // link still matches.
    if (programDir.isEmpty() ||
        QFileInfo(programDir).canonicalFilePath() ==
            QFileInfo(QStringLiteral(TARNHOST_BUILD_BIN_DIR)).canonicalFilePath())
        return {QStringLiteral(TARNHOST_BUILT_PLUGIN)};
    return {QDir::cleanPath(QDir(programDir)
                                .filePath(QStringLiteral(TARNHOST_PLUGIN_DIR_FROM_PROGRAM
                                                         "/" TARNHOST_PLUGIN_FILE_NAME)))};
}

bool locatePlugin(const QString& requested, QString& file, QString& error) {
    if (!requested.isEmpty()) {
        // Qt's loader takes a file name as text: other bytes would name another file.
        if (keepsRawBytes(requested)) {
            error = QStringLiteral("cannot load plugin %1: Qt's plugin loader takes file names "
                                   "in UTF-8 only")
                        .arg(escapedText(requested));
            return false;
        }
        if (!QFileInfo(requested).isFile()) {
            error = QStringLiteral("no plugin file %1").arg(escapedText(requested));
            return false;
        }
        file = QFileInfo(requested).absoluteFilePath();
        return true;
    }
    const QStringList candidates = defaultPluginCandidates();
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            file = candidate;
            return true;
        }
    }
    error = QStringLiteral("no plugin found; looked for %1")
                .arg(escapedText(candidates.join(QStringLiteral(", "))));
    return false;
}

bool readPluginMetadata(const QString& file, PluginMetadata& metadata, QString& error) {
    QPluginLoader loader(file);
    const QJsonObject data = loader.metaData();
    if (data.isEmpty()) {
        error = QStringLiteral("%1 carries no Qt plugin metadata: %2")
                    .arg(escapedText(file), escapedText(loader.errorString()));
        return false;
    }
    metadata.iid = data.value(QStringLiteral("IID")).toString();
    metadata.className = data.value(QStringLiteral("className")).toString();
    metadata.debug = data.value(QStringLiteral("debug")).toBool();
    // The loader reports the version as 0xMMmm00: the block records major and minor only.
    const int version = data.value(QStringLiteral("version")).toInt();
    // 0x060400 gives 6 and 4, hence "6.4".
    metadata.qtVersion = QVersionNumber(version >> 16, (version >> 8) & 0xff).toString();
    return true;
}

bool LoadedPlugin::load(const QString& file, QString& error) {
    loader.setFileName(file);
    QObject* object = loader.instance();
    if (!object) {
        error = QStringLiteral("cannot load plugin %1: %2")
                    .arg(escapedText(file), escapedText(loader.errorString()));
        return false;
    }
    className = QString::fromLatin1(object->metaObject()->className());
    // Null when the object's class does not declare the interface to Qt's meta-object system.
    // className is set before this, so that the error can name the class.
    interface = qobject_cast<ZPluginInterface*>(object);
    if (!interface) {
        error = QStringLiteral("plugin %1 (%2) does not implement ZPluginInterface (%3)")
                    .arg(escapedText(file), escapedText(className),
                         QStringLiteral(ZPluginInterface_iid));
        return false;
    }
    if (!interface->init()) {
        error = QStringLiteral("plugin %1: init() failed").arg(escapedText(file));
        // plugin() then returns null, so a plugin whose init() failed is not handed out.
        interface = nullptr;
        return false;
    }
    // Asked for only after init() has succeeded, so a failed init() leaves pluginInfo as it was.
    pluginInfo = interface->getPluginInfo();
    return true;
}

} // namespace tarnhost
