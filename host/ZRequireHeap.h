#pragma once

#include "host/TarnCoreGlobal.h"

/**
 * Marks host objects that live on the heap and are deleted by their owner
 * through the virtual destructor (spatial indexes, for instance).
 */
class TARNCORE_EXPORT ZRequireHeap {
public:
    ZRequireHeap() = default;
    ZRequireHeap(const ZRequireHeap&) = default;
    ZRequireHeap& operator=(const ZRequireHeap&) = default;
    virtual ~ZRequireHeap();
};
