#pragma once

#include "host/TarnCoreGlobal.h"

#include <QString>

/**
 * Named debug counters of the host, e.g. live instances per class.
 * All functions are thread-safe.
 */
class TARNCORE_EXPORT ZDebug {
public:
    static void incCounter(const QString& name);
    static void decCounter(const QString& name);
    /** The counter's current value; 0 for a name never counted. */
    static int counter(const QString& name);
};
