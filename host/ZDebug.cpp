#include "host/ZDebug.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Counters {
    QMutex mutex;
    QHash<QString, int> values;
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
    return c.values.value(name, 0);
}
