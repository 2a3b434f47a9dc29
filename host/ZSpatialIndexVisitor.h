#pragma once

#include "host/TarnCoreGlobal.h"

/**
 * Callback that a host may hand to spatial index queries. Indexes are free
 * to ignore it; a null visitor is always allowed.
 */
class TARNCORE_EXPORT ZSpatialIndexVisitor {
public:
    virtual ~ZSpatialIndexVisitor();
    virtual void visit(int id, int pos) = 0;
};
