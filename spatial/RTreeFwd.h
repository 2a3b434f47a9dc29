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

struct DefaultTuning;

namespace detail {

template <typename ValueType, typename BoxType, int Capacity>
struct Node;

// The private types of the tree's steps, defined in the steps' files.
template <typename BranchType, typename BoxType, typename VolumeType, int MaxNodes>
struct BranchVars;
template <typename BranchType, typename BoxType, typename VolumeType, int MaxNodes>
struct PartitionVars;
template <typename NodeType>
struct PathStep;
template <typename NodeType>
struct ReinsertList;
template <typename NodeType>
struct RemovalPath;
enum class LevelSearch;
template <typename T>
struct BranchDistance;

} // namespace detail

// VolumeMode 0 measures plain areas; one heap block per node; Tuning says
// from which size the level walks serve (Tuning.h).
template <typename T, typename ValueType, int Dimensions, int MaxNodes, int MinNodes,
          typename Indexable, int VolumeMode = 0, typename VolumeType = T,
          typename Allocator =
              allocator<detail::Node<ValueType, BoundingBox<T, Dimensions>, MaxNodes>>,
          typename Tuning = DefaultTuning>
class RTree;

} // namespace spatial
