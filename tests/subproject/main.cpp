// Uses every public header through the library's usage requirements alone.
#include "host/ZDebug.h"
#include "index/ZSpatialIndexPro.h"
#include "spatial/RTree.h"

#include <cstdio>

int main() {
    ZSpatialIndexPro index;
    index.addToIndex(1, 0, 0, 0, 0, 2, 2, 0);
    const bool found = index.queryIntersected(1, 1, 0, 1, 1, 0).value(1).contains(0);
    const bool counted = ZDebug::counter("ZSpatialIndexPro") == 1;
    std::printf("found %d counted %d\n", int(found), int(counted));
    return found && counted ? 0 : 1;
}
