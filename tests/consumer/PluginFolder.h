#pragma once

// What a host does with its plugin folder: every library file in it is a plugin.
#include <QDir>
#include <QLibrary>
#include <QStringList>

inline QStringList pluginFiles(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (QLibrary::isLibrary(name))
            files.append(dir.absoluteFilePath(name));
    }
    return files;
}
