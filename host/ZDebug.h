#pragma once

#include "host/TarnCoreGlobal.h"

#include <QString>

/**
 * Named debug counters of the host, e.g. live instances per class.
 * All functions are thread-safe.
 */
class TARNCORE_EXPORT ZDebug {
public:
    /**
     * Raises the counter by one. The first count of a name allocates: on
     * std::bad_alloc the counters are unchanged.
     */
    static void incCounter(const QString& name);
    /** Lowers the counter by one; allocates only for a name never counted. */
    static void decCounter(const QString& name);
    /** The counter's current value; 0 for a name never counted. */
    static int counter(const QString& name);
};
