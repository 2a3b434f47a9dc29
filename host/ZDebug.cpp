#include "host/ZDebug.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Counters {
    QMutex mutex;
    QHash<QString, int> values;
};

// Function-local so that counting works from other libraries' static initialisers.
Counters& counters() {
    static Counters instance;
    return instance;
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
