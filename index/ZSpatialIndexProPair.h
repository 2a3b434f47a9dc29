#pragma once

#include <QtCore/qtypeinfo.h>

#include <utility>

class QThreadPool;

/**
 * @brief Two entries whose boxes meet, as the pair queries of
 * ZSpatialIndexPro report them: each entry as its (id, pos).
 *
 * A plain value. Pairs compare by first, then second, each (id, pos) by id,
 * then pos: the order in which the list forms of the pair queries are sorted.
 */
struct ZSpatialIndexProPair {
    std::pair<int, int> first;  ///< (id, pos) of one entry
    std::pair<int, int> second; ///< (id, pos) of the other entry

    /**
     * @brief Compares both entries.
     * @param a,b the pairs to compare.
     * @return true when first and second are equal.
     */
    friend bool operator==(const ZSpatialIndexProPair& a, const ZSpatialIndexProPair& b) {
        return a.first == b.first && a.second == b.second;
    }
    /**
     * @brief The negation of operator==().
     * @param a,b the pairs to compare.
     * @return true when first or second differ.
     */
    friend bool operator!=(const ZSpatialIndexProPair& a, const ZSpatialIndexProPair& b) {
        return !(a == b);
    }
    /**
     * @brief Orders by first, then second.
     * @param a,b the pairs to compare.
     * @return true when a comes before b.
     */
    friend bool operator<(const ZSpatialIndexProPair& a, const ZSpatialIndexProPair& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    }
};

Q_DECLARE_TYPEINFO(ZSpatialIndexProPair, Q_RELOCATABLE_TYPE);

/**
 * @brief What the pair queries of ZSpatialIndexPro are asked: a plain value;
 * the default asks what the forms without options answer.
 *
 * @code
 * ZSpatialIndexProPairOptions clearance;
 * clearance.withinDistance = 5.0;           // boxes at most 5 apart, meeting ones included
 * clearance.differentEntitiesOnly = true;   // no entity paired with itself
 * clearance.threadPool = QThreadPool::globalInstance();
 * QList<std::pair<int, int>> close = index.queryIntersectingEntities(clearance);
 * @endcode
 */
struct ZSpatialIndexProPairOptions {
    /**
     * @brief The pairs whose boxes lie within this Euclidean distance of each
     * other: the gap between them along x and along y each at most this, and
     * the gaps' squares summed at most its square (a box's corner region is
     * rounded, as a clearance is). Closed: boxes exactly this far apart are a
     * pair, and 0 asks for the boxes that meet. Infinite: every pair. NaN or
     * negative: no pairs.
     */
    double withinDistance = 0.0;
    /**
     * @brief Leaves out the pairs of two entries of one id (an entity meeting
     * itself). They are skipped as the trees are walked, never stored.
     */
    bool differentEntitiesOnly = false;
    /**
     * @brief A pool whose threads may share the list forms' work, or null to
     * run on the calling thread alone.
     *
     * The index starts no thread of its own. With a pool, a join of many
     * entries (docs/design.md gives the size) is cut into parts that the
     * calling thread and up to three of the pool's threads that are free at
     * the call (never more than the pool's maxThreadCount()) take one after
     * another; the calling thread takes what no pool thread took, and waits
     * only for parts a pool thread has begun; the merge of the workers' pair
     * lists is shared out in the same way, in a second hand-over to the pool.
     * A pool with no free thread, or whose threads cannot start, leaves all
     * the work to the calling thread. The answer is the same with any pool
     * and without. The pool is only used during the call, and must outlive
     * it; callbacks are never called on its threads.
     */
    QThreadPool* threadPool = nullptr;
};
