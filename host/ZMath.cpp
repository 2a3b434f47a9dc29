/*
 * Tests a double for NaN by handing it to std::isnan.
 */
#include "host/ZMath.h"

#include <cmath>

bool ZMath::isNaN(double v) {
    return std::isnan(v);
}
