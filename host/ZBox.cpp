/*
 * Holds two corners in the order given, without sorting them.
 */
#include "host/ZBox.h"

ZBox::ZBox() : c1{0.0, 0.0, 0.0}, c2{0.0, 0.0, 0.0} {}

ZBox::ZBox(double x1, double y1, double z1, double x2, double y2, double z2)
    : c1{x1, y1, z1}, c2{x2, y2, z2} {}

// Exact, without tolerance: a NaN coordinate makes a box unequal even to itself.
bool ZBox::operator==(const ZBox& other) const {
    for (int i = 0; i < 3; ++i) {
        if (c1[i] != other.c1[i] || c2[i] != other.c2[i])
            return false;
    }
    return true;
}
