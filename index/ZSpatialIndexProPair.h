#pragma once

#include <QtCore/qtypeinfo.h>

#include <utility>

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
