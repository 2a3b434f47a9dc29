// The tree in the library's configuration, every member instantiated under
// the same warnings as the headers themselves.
#include "index/ZSpatialIndexPro.h"
#include "spatial/RTree.h"

#include <iterator>
#include <vector>

#include <type_traits>

// An explicit instantiation must name the template itself, not the alias.
template class spatial::RTree<double, ZSpatialIndexProObject, 2, 4, 2, ZSpatialIndexProIndexable>;
static_assert(
    std::is_same_v<ZSpatialIndexPro::Tree, spatial::RTree<double, ZSpatialIndexProObject, 2, 4, 2,
                                                          ZSpatialIndexProIndexable>>,
    "the instantiated tree is the index's");

std::vector<ZSpatialIndexProObject> searchBoth(const ZSpatialIndexPro::Tree& tree) {
    std::vector<ZSpatialIndexProObject> found;
    const double point[2] = {0.0, 0.0};
    tree.query(spatial::withinDistance<2>(point, 1.0), std::back_inserter(found));
    tree.query(spatial::intersects<2, double>(point, point), std::back_inserter(found));
    return found;
}

std::size_t countPairs(const ZSpatialIndexPro::Tree& tree) {
    std::size_t pairs = 0;
    auto count = [&pairs](const ZSpatialIndexProObject&, const ZSpatialIndexProObject&) {
        ++pairs;
        return true;
    };
    tree.intersectingPairs(count);
    tree.intersectingPairs(tree, count);
    return pairs;
}
