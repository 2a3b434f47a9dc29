#pragma once

#include "host/TarnCoreGlobal.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

/**
 * What a plugin tells the host about itself: an ordered key-value record.
 * Keys keep the order of their first set(); setting a key again replaces
 * its value in place.
 */
class TARNCORE_EXPORT ZPluginInfo {
public:
    ZPluginInfo();
    ~ZPluginInfo();

    void set(const QString& key, const QVariant& value);
    /** The value under key, or an invalid QVariant when the key is absent. */
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;
    int size() const { return static_cast<int>(entries.size()); }

private:
    QList<QPair<QString, QVariant>> entries;
};
