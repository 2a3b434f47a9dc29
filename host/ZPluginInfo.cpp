/*
 * Keeps the plugin's record as a flat list that lookups scan from the front. set() appends only
 * after its scan finds no equal key, so keys stay unique and readers may stop at the first match.
 */
#include "host/ZPluginInfo.h"

ZPluginInfo::ZPluginInfo() = default;
ZPluginInfo::~ZPluginInfo() = default;

void ZPluginInfo::set(const QString& key, const QVariant& value) {
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    // Setting "a", "b" and then "a" again leaves two entries, still in the order a, b.
    entries.append(qMakePair(key, value));
}

QVariant ZPluginInfo::value(const QString& key) const {
    for (const auto& entry : entries) {
        if (entry.first == key)
            return entry.second;
    }
    return QVariant();
}

bool ZPluginInfo::contains(const QString& key) const {
    for (const auto& entry : entries) {
        if (entry.first == key)
            return true;
    }
    return false;
}

QStringList ZPluginInfo::keys() const {
    QStringList result;
    result.reserve(entries.size());
    for (const auto& entry : entries)
        result.append(entry.first);
    return result;
}
