#pragma once

// Declarations of the tree's class templates without their definitions, so
// that a class can hold a pointer to a tree without depending on its layout.
// The parameter lists must match the definitions; the default arguments live
// with the definitions alone.

namespace spatial {

template <typename T, int Dimensions>
struct BoundingBox;

template <typename NodeType>
struct allocator;

namespace detail {

template <typename ValueType, typename BoxType, int Capacity>
struct Node;

} // namespace detail

template <typename T, typename ValueType, int Dimensions, int MaxNodes, int MinNodes,
          typename Indexable, int VolumeMode, typename VolumeType, typename Allocator>
class RTree;

} // namespace spatial
