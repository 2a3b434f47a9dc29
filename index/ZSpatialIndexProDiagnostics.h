#pragma once

// For the library's own tests and tools: the index together with the whole
// tree, so that ZSpatialIndexPro::spatialTree() can be used for statistics
// and the invariant check. Not installed: code that includes it depends on
// the tree's layout.
#include "index/ZSpatialIndexPro.h"
#include "spatial/RTree.h"
