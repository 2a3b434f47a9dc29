#pragma once

// Declarations of the tree's class templates without their definitions, so
// that a class can hold a pointer to a tree without depending on its layout.
// The parameter lists must match the definitions; the tree's default
// arguments are given here alone, so that a declared tree names the same
// type as a defined one.

namespace spatial {

template <typename T, int Dimensions>
struct BoundingBox;

template <typename NodeType>
struct allocator;

namespace detail {

template <typename ValueType, typename BoxType, int Capacity>
struct Node;

} // namespace detail

// VolumeMode 0 measures plain areas; one heap block per node.
template <typename T, typename ValueType, int Dimensions, int MaxNodes, int MinNodes,
          typename Indexable, int VolumeMode = 0, typename VolumeType = T,
          typename Allocator =
              allocator<detail::Node<ValueType, BoundingBox<T, Dimensions>, MaxNodes>>>
class RTree;

} // namespace spatial
