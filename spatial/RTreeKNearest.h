#pragma once

#include "spatial/RTree.h"
#include "spatial/RTreeTemplate.h"
#include "spatial/Tuning.h"

// k-nearest search, best first: the nodes wait in a queue ordered by the
// squared distance from the point to their box, and the k best entries seen
// so far are kept in a sorted list (for a large k in a bounded heap). From
// each node opened the search goes straight on into its nearest child, the
// others wait, and when it reaches a leaf it opens the nearest waiting node:
// the first leaves give a tight bound at once. The waiting children of one
// node are one element of the queue, sorted by distance and queued under the
// nearest one not yet opened, so a node costs one push however many
// children wait. It stops when the nearest waiting node lies farther than
// the k-th best entry; a node at exactly that distance is still opened,
// since it may hold an entry that wins the tie. Entries are ranked by
// squared distance to their box (0 inside or on it), then by the caller's
// tie order, so the answer does not depend on the tree's shape.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace spatial {

namespace detail {

// A vector whose first InlineCapacity elements live inside the object and
// the rest, once it outgrows them, on the heap: small searches never touch
// the heap allocator.
template <typename Element, std::size_t InlineCapacity>
class SmallVector {
public:
    SmallVector() = default;
    SmallVector(const SmallVector&) = delete;
    SmallVector& operator=(const SmallVector&) = delete;

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    Element* data() { return data_; }
    const Element* data() const { return data_; }
    Element& operator[](std::size_t i) { return data_[i]; }
    const Element& back() const { return data_[size_ - 1]; }

    void push_back(const Element& element) { // MAY THROW (growth beyond the inline part)
        if (size_ == capacity_)
            grow();
        data_[size_++] = element;
    }
    void pop_back() { --size_; }

private:
    void grow() {
        std::vector<Element> bigger;
        bigger.reserve(capacity_ * 2);
        bigger.assign(data_, data_ + size_);
        spill_.swap(bigger);
        data_ = spill_.data();
        capacity_ = spill_.capacity();
    }

    Element inline_[InlineCapacity];
    std::vector<Element> spill_;
    Element* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = InlineCapacity;
};

// A binary heap in a SmallVector.
template <typename Element, std::size_t InlineCapacity, typename Less>
class SmallHeap {
public:
    explicit SmallHeap(const Less& less) : less_(less) {}

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    // The greatest element under Less.
    const Element& top() const { return items_.data()[0]; }

    void push(const Element& element) { // MAY THROW (growth beyond the inline part)
        items_.push_back(element);
        std::push_heap(begin(), end(), less_);
    }
    void pop() {
        std::pop_heap(begin(), end(), less_);
        items_.pop_back();
    }
    // Replaces the top by element: one sift instead of a pop and a push.
    void replaceTop(const Element& element) {
        std::pop_heap(begin(), end(), less_);
        end()[-1] = element;
        std::push_heap(begin(), end(), less_);
    }
    // Sorts the elements ascending under Less; the heap is spent.
    Element* sortAscending() {
        std::sort_heap(begin(), end(), less_);
        return begin();
    }

private:
    Element* begin() { return items_.data(); }
    Element* end() { return items_.data() + items_.size(); }

    Less less_;
    SmallVector<Element, InlineCapacity> items_;
};

// The k best candidates seen so far, best first under Better, in a sorted
// array inside the object: for small k an insertion moves a few elements
// where a heap sifts through all of them, and the list comes out sorted.
// Capacity bounds k.
template <typename Candidate, std::size_t Capacity, typename Better>
class SortedCandidates {
public:
    using Distance = decltype(Candidate::distance);

    // Only candidates no farther than within are taken.
    SortedCandidates(std::size_t k, const Better& better, Distance within)
        : bound_(within), k_(k), better_(better) {
        assert(k >= 1 && k <= Capacity);
    }

    // The distance a box may lie at and still hold a winner: the k-th best's
    // once k are held, the limit given before.
    Distance bound() const { return bound_; }

    // Takes candidate if it is among the k best; its distance is at most
    // bound().
    void offer(const Candidate& candidate) {
        std::size_t at = size_;
        if (size_ == k_) {
            if (!better_(candidate, items_[size_ - 1]))
                return;
            --at;
        } else {
            ++size_;
        }
        for (; at > 0 && better_(candidate, items_[at - 1]); --at)
            items_[at] = items_[at - 1];
        items_[at] = candidate;
        if (size_ == k_)
            bound_ = items_[size_ - 1].distance;
    }

    std::size_t size() const { return size_; }
    const Candidate* sorted() const { return items_; }

private:
    Candidate items_[Capacity];
    std::size_t size_ = 0;
    Distance bound_;
    std::size_t k_;
    Better better_;
};

// The same for any k: a bounded heap whose top is the k-th best, sorted at
// the end.
template <typename Candidate, std::size_t InlineCapacity, typename Better>
class HeapCandidates {
public:
    using Distance = decltype(Candidate::distance);

    HeapCandidates(std::size_t k, const Better& better, Distance within)
        : k_(k), bound_(within), better_(better), heap_(better) {}

    Distance bound() const { return bound_; }

    void offer(const Candidate& candidate) { // MAY THROW (growth beyond the inline part)
        if (heap_.size() < k_) {
            heap_.push(candidate); // MAY THROW
        } else {
            if (!better_(candidate, heap_.top()))
                return;
            heap_.replaceTop(candidate);
        }
        if (heap_.size() == k_)
            bound_ = heap_.top().distance;
    }

    std::size_t size() const { return heap_.size(); }
    // Sorts the candidates best first; no offer may follow.
    const Candidate* sorted() { return heap_.sortAscending(); }

private:
    std::size_t k_;
    Distance bound_;
    Better better_;
    SmallHeap<Candidate, InlineCapacity, Better> heap_;
};

// The best-first search from root into best (SortedCandidates or
// HeapCandidates), which holds the k nearest entries when it returns.
template <typename NodeType, typename T, typename Candidates>
void searchNearest(const NodeType* root, const T* point, Candidates& best) {
    using ValueType = typename NodeType::value_type;
    constexpr std::uint32_t capacity = NodeType::capacity;
    using Candidate = std::remove_cv_t<std::remove_pointer_t<decltype(best.sorted())>>;
    static_assert(std::is_same<decltype(Candidate::value), const ValueType*>::value,
                  "candidates point at entries");
    // The children of an opened node that may hold a winner, nearest
    // first; next is the first one not yet opened.
    struct Siblings {
        T distance[capacity];
        const NodeType* child[capacity];
        std::uint32_t next;
        std::uint32_t count;
    };
    // A node's waiting children enter the queue as one element, under the
    // distance of the nearest of them not yet opened.
    struct Waiting {
        T distance;
        std::uint32_t siblings; // index into pool
    };
    // Nearest first: the heap's top holds the nearest waiting node.
    const auto farther = [](const Waiting& a, const Waiting& b) { return a.distance > b.distance; };

    SmallHeap<Waiting, kNearestInlineNodes, decltype(farther)> waiting(farther);
    SmallVector<Siblings, kNearestInlineNodes> pool;
    // The pool's slots free again, linked through their next: reusing them
    // allocates nothing.
    constexpr std::uint32_t noSlot = ~std::uint32_t(0);
    std::uint32_t firstFree = noSlot;
    // A box may still hold a winner when it lies no farther than the k-th
    // best (best.bound()): at exactly that distance an entry may win the tie.
    // A node's distances are all computed before any is tested: they do not
    // depend on each other or on a branch.
    const NodeType* node = root;
    for (;;) {
        // Down from node along the nearest child; the other children wait.
        while (node->level != 0) {
            T distance[capacity];
            for (std::uint32_t i = 0; i < node->count; ++i)
                distance[i] = node->bboxes[i].squaredDistance(point);
            Siblings kept;
            kept.count = 0;
            for (std::uint32_t i = 0; i < node->count; ++i) {
                if (distance[i] > best.bound())
                    continue;
                const NodeType* child = node->children[i];
                child->prefetchForSearch();
                // Insertion by distance: at most capacity of them.
                std::uint32_t at = kept.count++;
                for (; at > 0 && kept.distance[at - 1] > distance[i]; --at) {
                    kept.distance[at] = kept.distance[at - 1];
                    kept.child[at] = kept.child[at - 1];
                }
                kept.distance[at] = distance[i];
                kept.child[at] = child;
            }
            if (kept.count == 0)
                break;
            node = kept.child[0];
            if (kept.count > 1) {
                kept.next = 1;
                std::uint32_t slot = firstFree;
                if (slot == noSlot) {
                    slot = std::uint32_t(pool.size());
                    pool.push_back(kept); // MAY THROW
                } else {
                    firstFree = pool[slot].next;
                    pool[slot] = kept;
                }
                waiting.push(Waiting{kept.distance[1], slot}); // MAY THROW
            }
        }
        if (node->level == 0) {
            T distance[capacity];
            for (std::uint32_t i = 0; i < node->count; ++i)
                distance[i] = node->bboxes[i].squaredDistance(point);
            for (std::uint32_t i = 0; i < node->count; ++i) {
                if (!(distance[i] > best.bound()))
                    best.offer(Candidate{distance[i], &node->values[i]}); // MAY THROW
            }
        }
        if (waiting.empty() || waiting.top().distance > best.bound())
            return;
        const std::uint32_t slot = waiting.top().siblings;
        Siblings& rest = pool[slot];
        node = rest.child[rest.next++];
        if (rest.next < rest.count) {
            waiting.replaceTop(Waiting{rest.distance[rest.next], slot});
        } else {
            waiting.pop();
            rest.next = firstFree;
            firstFree = slot;
        }
    }
}

} // namespace detail

SPATIAL_RTREE_TEMPLATE
template <typename TieLess, typename OutIter>
std::uint64_t SPATIAL_RTREE_CLASS::kNearest(const T* point, std::uint64_t k, const TieLess& tieLess,
                                            OutIter out, T maxSquaredDistance) const {
    for (int d = 0; d < Dimensions; ++d) {
        if (!std::isfinite(point[d]))
            return 0;
    }
    if (!(maxSquaredDistance >= T(0)))
        return 0;
    k = std::min<std::uint64_t>(k, entryCount);
    if (k == 0)
        return 0;

    struct Candidate {
        T distance;
        const ValueType* value; // the tree is not changed while the search runs
    };
    // Nearer first, then by the caller's tie order.
    const auto better = [&tieLess](const Candidate& a, const Candidate& b) {
        return a.distance < b.distance || (a.distance == b.distance && tieLess(*a.value, *b.value));
    };
    const auto deliver = [&out](std::size_t found, const Candidate* sorted) {
        for (std::size_t i = 0; i < found; ++i) {
            *out = *sorted[i].value;
            ++out;
        }
        return std::uint64_t(found);
    };
    constexpr std::size_t sortedUpTo = detail::kNearestSortedUpTo;
    if (k <= sortedUpTo) {
        detail::SortedCandidates<Candidate, sortedUpTo, decltype(better)> best(
            std::size_t(k), better, maxSquaredDistance);
        detail::searchNearest(root, point, best);
        return deliver(best.size(), best.sorted());
    }
    detail::HeapCandidates<Candidate, sortedUpTo, decltype(better)> best(std::size_t(k), better,
                                                                         maxSquaredDistance);
    detail::searchNearest(root, point, best);
    return deliver(best.size(), best.sorted());
}

} // namespace spatial
