#pragma once

namespace spatial {
namespace detail {

// The unit that insertion, splitting and re-insertion pass around: an entry
// (value, its box, no child) or a subtree (child, its cover, value unused).
template <typename ValueType, typename BoxType, typename NodeType>
struct Branch {
    ValueType value;
    BoxType bbox;
    NodeType* child;
};

} // namespace detail
} // namespace spatial
