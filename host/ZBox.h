#pragma once

#include "host/TarnCoreGlobal.h"

/**
 * The host's 3D box, given by two opposite corners in any order.
 */
class TARNCORE_EXPORT ZBox {
public:
    ZBox();
    ZBox(double x1, double y1, double z1, double x2, double y2, double z2);

    double x1() const { return c1[0]; }
    double y1() const { return c1[1]; }
    double z1() const { return c1[2]; }
    double x2() const { return c2[0]; }
    double y2() const { return c2[1]; }
    double z2() const { return c2[2]; }

    bool operator==(const ZBox& other) const;
    bool operator!=(const ZBox& other) const { return !(*this == other); }

private:
    double c1[3];
    double c2[3];
};
