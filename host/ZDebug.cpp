#include "host/ZDebug.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace {

// A std::map, not a QHash: Qt's hash inserts in a noexcept function that
// allocates, so a failed allocation there would end the process; the map's
// insertion lets std::bad_alloc through and leaves the counters as they were.
struct Counters {
    QMutex mutex;
    std::map<QString, int> values;
};

// Built on first use and never destroyed: objects with static storage may
// count themselves from their destructors at exit, after any static of ours
// would already be gone.
Counters& counters() {
    static Counters* const instance = new Counters;
    return *instance;
}

} // namespace

void ZDebug::incCounter(const QString& name) {
    Counters& c = counters();
    QMutexLocker lock(&c.mutex);
    ++c.values[name];
}

void ZDebug::decCounter(const QString& name) {
    Counters& c = counters();
    QMutexLocker lock(&c.mutex);
    --c.values[name];
}

int ZDebug::counter(const QString& name) {
    Counters& c = counters();
    QMutexLocker lock(&c.mutex);
    const auto it = c.values.find(name);
    return it == c.values.end() ? 0 : it->second;
}
