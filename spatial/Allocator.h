#pragma once

#include <new>

namespace spatial {

// Stateless node allocator: one heap block per node, obtained through the
// global operator new so that tools can count and fail it. No pooling and
// no capacity limit.
template <typename NodeType>
struct allocator {
    using value_type = NodeType;

    // A new node with no branches at the given level; its slots are uninitialised.
    NodeType* allocate(int level) const {
        void* block = ::operator new(sizeof(NodeType));
        return ::new (block) NodeType(level);
    }

    void deallocate(const NodeType* node) const {
        if (!node)
            return;
        node->~NodeType();
        ::operator delete(const_cast<NodeType*>(node));
    }
};

namespace detail {

template <typename Allocator>
typename Allocator::value_type* allocate(Allocator& alloc, int level) {
    return alloc.allocate(level);
}

template <typename Allocator>
void deallocate(Allocator& alloc, typename Allocator::value_type* node) {
    alloc.deallocate(node);
}

} // namespace detail
} // namespace spatial
