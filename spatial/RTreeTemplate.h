#pragma once

// The template head and the class name of spatial::RTree, shared by the
// out-of-class definitions of its members in RTree.h and the step headers.
#define SPATIAL_RTREE_TEMPLATE                                                                     \
    template <typename T, typename ValueType, int Dimensions, int MaxNodes, int MinNodes,          \
              typename Indexable, int VolumeMode, typename VolumeType, typename Allocator,         \
              typename Tuning>
#define SPATIAL_RTREE_CLASS                                                                        \
    RTree<T, ValueType, Dimensions, MaxNodes, MinNodes, Indexable, VolumeMode, VolumeType,         \
          Allocator, Tuning>
