// A host that includes only the index header depends on no detail of the
// tree: the tree stays an incomplete type, held through one pointer.
#include "index/ZSpatialIndexPro.h"

#include <type_traits>

namespace {

template <typename T, typename = void>
struct isComplete : std::false_type {};
template <typename T>
struct isComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

static_assert(!isComplete<ZSpatialIndexPro::Tree>::value,
              "index/ZSpatialIndexPro.h must not define the tree");
static_assert(sizeof(ZSpatialIndexPro) == sizeof(ZSpatialIndex) + sizeof(void*),
              "the index holds the tree through one pointer and nothing else");

} // namespace
