#pragma once

#include "host/TarnCoreGlobal.h"

class TARNCORE_EXPORT ZMath {
public:
    /** True exactly when v is a NaN (any payload, either sign). */
    static bool isNaN(double v);
};
