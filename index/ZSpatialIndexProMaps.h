#pragma once

// The host's result maps: the (id, pos) keys a query finds turned into the
// map from id to the set of positions. Internal to the library: not
// installed, nothing exported.

#include "index/ZSpatialIndexProKeyCollection.h"

#include <QMap>
#include <QSet>

namespace spatialindexpro::detail {

// The map from id to the set of positions found: the same map as inserting
// each record's id and pos in any order, built from the keys sorted, so
// that each id is appended at the map's end and each set is built once, at
// its final size, or taken from the shared ones.
QMap<int, QSet<int>> resultMap(KeyCollection& keys);

} // namespace spatialindexpro::detail
