#pragma once

#include "index/ZSpatialIndexProBBox.h"
#include "index/ZSpatialIndexProGlobal.h"
#include "index/ZSpatialIndexProIndexable.h"
#include "index/ZSpatialIndexProObject.h"
#include "index/ZSpatialIndexProPair.h"
#include "index/ZSpatialIndexProRegion.h"
#include "index/ZSpatialIndexProVersion.h"

#include "host/ZSpatialIndex.h"
#include "spatial/RTreeFwd.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>

/**
 * @brief The host's spatial index on an in-memory 2D R-tree.
 *
 * Each entry is a box stored under an entity id and a position within that
 * entity (an entity may be indexed with several boxes). The index is
 * two-dimensional: every z argument is ignored. How the tree is built and
 * walked is in docs/design.md; this header says what each operation does,
 * costs, throws and leaves behind.
 *
 * @code
 * ZSpatialIndexPro index;
 * index.addToIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0);            // id 7, position 0
 * QMap<int, QSet<int>> hits = index.queryIntersected(2, 2, 0, 3, 3, 0); // {7: {0}}
 * index.removeFromIndex(7, 0, 0.0, 0.0, 0.0, 10.0, 5.0, 0.0);          // true
 * @endcode
 *
 * <b>Entries.</b> The index never looks for an existing entry: adding the
 * same (id, pos) twice stores two entries, and both are found and must be
 * removed one by one. A box includes its border: two boxes intersect unless
 * one lies strictly beyond the other on some axis, so boxes that only touch
 * intersect; a box lies inside another unless one of its sides lies strictly
 * outside, so a box equal to the query box is contained.
 *
 * <b>Coordinates.</b> Adding and removing reject a NaN in any of the six
 * coordinates: they write one warning through qWarning() and change
 * nothing. They clamp x and y into [-#coordinateBound, #coordinateBound]
 * before ordering the corners, so every stored box is finite and the corners
 * may be given in any order. Queries take their coordinates as they come.
 *
 * <b>Visitors.</b> The queries accept a ZSpatialIndexVisitor for the host's
 * interface but never call it; it may be null.
 *
 * <b>Errors.</b> Nothing is thrown but std::bad_alloc, and by the callback
 * forms of the pair queries what their callback throws (std::bad_function_call
 * for an empty one). Every operation that
 * changes the index gives the strong guarantee: when an allocation fails,
 * std::bad_alloc propagates and the index holds exactly what it held before,
 * fully usable; nothing leaks. No call ends the process when an allocation
 * fails, on Qt 6.4 and 6.8 alike: std::bad_alloc comes out of the queries
 * too, with nothing leaked and the index unchanged. When the NaN warning
 * cannot be allocated, the warning is lost and the call returns as
 * documented. Not covered: the first message of a process, whoever writes
 * it, sets up Qt's logging, and an allocation failure inside that set-up may
 * end the process within Qt.
 *
 * <b>Threads.</b> One writer or many readers at a time: the queries, the
 * pair queries of one index and of two included (and itemCount()), only
 * read, so any number of threads may query one index at once while nothing
 * writes to it. Adding, removing, load(), pack(),
 * clear(), assignment and moving must not overlap any other call on the same
 * index (a move writes to both). Distinct indexes share nothing that is
 * written: indexes moved from only read one shared empty tree. The index
 * creates no threads, and every call runs on the calling thread alone,
 * except the list forms of the pair queries given a host's QThreadPool in
 * ZSpatialIndexProPairOptions::threadPool: they may also run on that pool's
 * threads, and take a lock only to wait for them.
 *
 * <b>Cost.</b> n is the number of entries. A tree of n > 4 entries has
 * between log4(n) and log2(n) levels, leaves included (every node holds at
 * most 4 entries or subtrees and, below the root, at least 2). Adding costs
 * O(log n) node visits; a region query visits the nodes whose boxes meet
 * the query box, typically O(log n + found), O(n) at worst, and builds its
 * map in O(found); the nearest query visits every entry, O(n); queryKNearest()
 * O(log n + k) for small k; the pair queries walk the tree against itself
 * or another, about O(n + pairs) for small boxes. load() and pack() rebuild
 * the whole tree, O(n log n), lower and fuller than one filled one by one.
 *
 * <b>Inherited operations.</b> The host's base class ZSpatialIndex
 * implements the bulk and list forms itself, on top of this index's
 * overrides, one entry at a time; the index adds nothing to them:
 * - bulkLoad(ids, bbs) adds bbs[i][p] under (ids[i], p) through
 *   addToIndex(), for every i and p; bulkLoadSimple(ids, bbs) adds bbs[i]
 *   under (ids[i], 0). Lists of different lengths add nothing and write one
 *   warning. Loading n boxes costs n additions; load() builds one packed
 *   tree from a list of records instead.
 * - addToIndex(id, bbs) adds bbs[p] under (id, p) for every p;
 *   removeFromIndex(id, bbs) removes (id, p) with box bbs[p] for every p and
 *   returns true only when every one of them removed an entry (true for an
 *   empty list).
 * - queryIntersected(const ZBox&, ZSpatialIndexVisitor*) and
 *   queryContained(const ZBox&, ZSpatialIndexVisitor*) run the
 *   six-coordinate query on the box's two corners and return its map.
 *
 * Each entry added or removed on the way keeps the rules of the single
 * call (NaN, clamping, the strong guarantee of that one change); a list
 * call as a whole is not undone: when std::bad_alloc comes out of one, the
 * entries handled before the failure stay added or removed.
 *
 * <b>Binary interface.</b> This header does not include the tree, so changes
 * inside the tree need no rebuild of a host that includes only this header.
 */
class TARNSPATIALINDEXPRO_EXPORT ZSpatialIndexPro : public ZSpatialIndex {
public:
    /**
     * @brief The tree type that holds the entries.
     *
     * Declared here only; its definition is in spatial/RTree.h and is needed
     * only to use spatialTree().
     */
    using Tree = spatial::RTree<double, ZSpatialIndexProObject, 2, 4, 2, ZSpatialIndexProIndexable>;

    /** @brief The largest magnitude stored for x and y; larger values are clamped to it. */
    static constexpr double coordinateBound = 1e150;

    /**
     * @brief Constructs an empty index.
     *
     * Allocates the tree and its empty root leaf, then raises the host's
     * debug counter "ZSpatialIndexPro" by one.
     * @throws std::bad_alloc when the tree cannot be allocated; the counter is then unchanged.
     */
    ZSpatialIndexPro();

    /**
     * @brief Constructs a deep copy of @p other: the two indexes share nothing.
     *
     * Copies every node, O(n). Raises the debug counter by one.
     * @param other the index to copy; only read.
     * @throws std::bad_alloc when a node cannot be allocated; what was copied is freed.
     */
    ZSpatialIndexPro(const ZSpatialIndexPro& other);

    /**
     * @brief Replaces the entries of this index with a deep copy of those of @p other.
     *
     * O(n + m) for the two indexes' entries. Strong guarantee: on
     * std::bad_alloc this index is unchanged. The debug counter is not
     * touched.
     * @param other the index to copy; only read. Assigning an index to itself changes nothing.
     * @return this index.
     * @throws std::bad_alloc when a node cannot be allocated.
     */
    ZSpatialIndexPro& operator=(const ZSpatialIndexPro& other);

    /**
     * @brief Constructs an index that takes the entries of @p other without
     * copying them; @p other is left a valid, empty index.
     *
     * O(1); allocates nothing and throws nothing. @p other then reads an
     * empty tree shared by every index moved from, until an addition gives
     * it a tree of its own again. Raises the debug counter by one, as every
     * construction does.
     * @param other the index to move from; afterwards empty and usable for
     *        every operation.
     */
    ZSpatialIndexPro(ZSpatialIndexPro&& other) noexcept;

    /**
     * @brief Replaces the entries of this index with those of @p other,
     * without copying them; @p other is left a valid, empty index.
     *
     * Frees this index's old tree, O(m) for its m entries; allocates
     * nothing and throws nothing. @p other is left as after the move
     * constructor. The debug counter is not touched.
     * @param other the index to move from. Moving an index to itself changes nothing.
     * @return this index.
     */
    ZSpatialIndexPro& operator=(ZSpatialIndexPro&& other) noexcept;

    /**
     * @brief Frees the tree with all its nodes and lowers the debug counter
     * "ZSpatialIndexPro" by one. O(n).
     */
    ~ZSpatialIndexPro() override;

    /**
     * @brief Returns a new, empty index; the caller owns it and deletes it
     * through the virtual destructor.
     *
     * The new index shares nothing with this one and holds none of its entries.
     * @return the new index, of type ZSpatialIndexPro.
     * @throws std::bad_alloc when the index or its tree cannot be allocated.
     */
    ZSpatialIndex* create() override;

    /**
     * @brief Removes every entry; the index stays usable. O(n).
     *
     * Strong guarantee: on std::bad_alloc the index keeps all its entries.
     * An index moved from is empty already: there clear() does nothing. The
     * debug counter is not touched.
     * @throws std::bad_alloc when the fresh root cannot be allocated.
     */
    void clear() override;

    using ZSpatialIndex::addToIndex;

    /**
     * @brief Adds @p bb under (@p id, @p pos): the host base implementation,
     * which passes the box's six coordinates to the six-coordinate overload.
     *
     * @param id  the entity id.
     * @param pos the position of this box within the entity.
     * @param bb  the box; its z values are ignored.
     * @throws std::bad_alloc as the six-coordinate overload; the index is then unchanged.
     */
    void addToIndex(int id, int pos, const ZBox& bb) override;

    /**
     * @brief Adds the box with corners (@p x1, @p y1) and (@p x2, @p y2)
     * under the entity @p id and position @p pos.
     *
     * x and y are clamped into [-#coordinateBound, #coordinateBound], then
     * the corners are ordered; z1 and z2 are ignored. No existing entry is
     * looked for: adding the same (id, pos) twice stores two entries.
     * Costs O(log n) node visits and at most one new node per level.
     *
     * @param id  the entity id.
     * @param pos the position of this box within the entity.
     * @param x1,y1,z1 one corner.
     * @param x2,y2,z2 the opposite corner.
     *
     * A NaN in any of the six values writes the warning "trying to add NaN
     * values to spatial index" with the six values and adds nothing.
     * @throws std::bad_alloc when a node for a split cannot be allocated;
     *         the index is then unchanged.
     */
    void addToIndex(int id, int pos, double x1, double y1, double z1, double x2, double y2,
                    double z2) override;

    using ZSpatialIndex::removeFromIndex;

    /**
     * @brief Removes (@p id, @p pos) with box @p bb: the host base
     * implementation, which passes the box's six coordinates to the
     * six-coordinate overload, and returns its result.
     *
     * @param id  the entity id.
     * @param pos the position of the box within the entity.
     * @param bb  the box to look under; see the six-coordinate overload.
     * @return true when an entry was removed.
     * @throws std::bad_alloc as the six-coordinate overload; the index is then unchanged.
     */
    bool removeFromIndex(int id, int pos, const ZBox& bb) override;

    /**
     * @brief Removes one entry stored under (@p id, @p pos), looked for with
     * the box given.
     *
     * The box is normalised as in addToIndex(). The entry is matched by id
     * and position alone, and looked for only under the parts of the tree
     * whose boxes overlap that box. So pass the box the entry was added
     * with: another box may miss the entry, and from the fifth entry on
     * (when the tree has more than one node) it usually does. While the tree
     * is a single leaf (at most four entries) the box is not used at all.
     *
     * Of two entries with the same (id, pos), the one removed is the one that
     * comes first in the tree's order (the order in which the tree's query
     * delivers entries) among those under boxes that overlap the box given,
     * which need not be the one whose box is given: the box decides only
     * where the other entry lies under no box that overlaps it.
     *
     * @code
     * index.addToIndex(1, 0, 0, 0, 0, 1, 1, 0);
     * index.removeFromIndex(1, 0, 1, 1, 0, 0, 0, 0);   // true: the same box, corners swapped
     * index.removeFromIndex(1, 0, 0, 0, 0, 1, 1, 0);   // false: nothing left to remove
     *
     * index.addToIndex(5, 0, 0, 0, 0, 1, 1, 0);
     * index.addToIndex(5, 0, 2, 2, 0, 3, 3, 0);        // the same (id, pos), another box
     * index.removeFromIndex(5, 0, 2, 2, 0, 3, 3, 0);   // true, but the entry at (0, 0)-(1, 1) goes
     * @endcode
     *
     * Costs O(log n) node visits, plus the re-adding of what the nodes that
     * fall below 2 entries held. Where m entries share the box given (or
     * overlap it), a removal may compare all m before it meets the match:
     * removing every one of m entries with the same box costs O(m^2)
     * comparisons in all.
     *
     * @param id  the entity id.
     * @param pos the position of the box within the entity.
     * @param x1,y1,z1 one corner of the box the entry was added with.
     * @param x2,y2,z2 the opposite corner.
     * @return true when an entry was removed; false when none matched and on
     *         NaN input.
     *
     * A NaN in any of the six values writes the warning "trying to remove NaN
     * values to spatial index" with the six values and removes nothing.
     * @throws std::bad_alloc when the nodes the re-adding may need cannot be
     *         allocated; the index is then unchanged.
     */
    bool removeFromIndex(int id, int pos, double x1, double y1, double z1, double x2, double y2,
                         double z2) override;

    using ZSpatialIndex::queryIntersected;

    /**
     * @brief Returns the entries whose box intersects the box with corners
     * (@p x1, @p y1) and (@p x2, @p y2), as a map from id to the set of
     * positions found.
     *
     * The corners are ordered but neither clamped nor checked; z1 and z2 are
     * ignored. Boxes that only share an edge or a corner with the query box
     * intersect it. The corners are ordered on each axis by x1 < x2 (and
     * y1 < y2), so a NaN leaves the query box open on the side of the other
     * value: a NaN in x1 takes every x from x2 up, a NaN in x2 every x up to
     * x1, NaN in both every x (likewise for y).
     * An id found with several positions holds all of them; a position
     * stored twice appears once. Only reads the tree.
     *
     * @code
     * index.addToIndex(1, 0, 0, 0, 0, 1, 1, 0);
     * index.queryIntersected(1, 1, 0, 2, 2, 0);   // {1: {0}}: the boxes share the corner (1, 1)
     * @endcode
     *
     * @param x1,y1,z1 one corner of the query box.
     * @param x2,y2,z2 the opposite corner.
     * @param dataVisitor never called; may be null.
     * @return the map, empty when nothing intersects.
     * @throws std::bad_alloc when the result cannot be allocated; the index is unchanged.
     */
    QMap<int, QSet<int>> queryIntersected(double x1, double y1, double z1, double x2, double y2,
                                          double z2,
                                          ZSpatialIndexVisitor* dataVisitor = nullptr) override;

    using ZSpatialIndex::queryContained;

    /**
     * @brief Returns the entries whose box lies inside the box with corners
     * (@p x1, @p y1) and (@p x2, @p y2), as a map from id to the set of
     * positions found.
     *
     * As queryIntersected(), with containment for the test: a box equal to
     * the query box, or touching its border from inside, is contained.
     *
     * @param x1,y1,z1 one corner of the query box.
     * @param x2,y2,z2 the opposite corner.
     * @param dataVisitor never called; may be null.
     * @return the map, empty when nothing is inside.
     * @throws std::bad_alloc when the result cannot be allocated; the index is unchanged.
     */
    QMap<int, QSet<int>> queryContained(double x1, double y1, double z1, double x2, double y2,
                                        double z2,
                                        ZSpatialIndexVisitor* dataVisitor = nullptr) override;

    using ZSpatialIndex::queryNearestNeighbor;

    /**
     * @brief Returns one entry: the host base implementation, the smallest id
     * of the map form's answer with the smallest position under it.
     *
     * Since the map form answers every entry, the result does not depend on
     * the point, except that a point from which no distance is finite gives
     * (-1, -1), as does an empty index. O(n).
     *
     * @code
     * index.addToIndex(9, 0, 0, 0, 0, 1, 1, 0);
     * index.addToIndex(4, 2, 500, 500, 0, 501, 501, 0);
     * index.queryNearestNeighbor(0.5, 0.5, 0);   // (4, 2), though (9, 0) is nearer
     * @endcode
     *
     * @param x,y the point.
     * @param z   ignored.
     * @return (id, pos) as described, or (-1, -1).
     * @throws std::bad_alloc when the map cannot be allocated; the index is unchanged.
     */
    std::pair<int, int> queryNearestNeighbor(double x, double y, double z) override;

    /**
     * @brief Returns every entry at a finite distance from (@p x, @p y), as a
     * map from id to the set of positions found. @p k is not used.
     *
     * The index leaves refining to the host: whatever @p k is, 0 included,
     * the map holds every entry whose squared distance from the point is
     * finite, which for a point within ±1e153 is every entry of the index.
     * A point with a NaN or an infinite coordinate, or so far away that the
     * squared distances overflow, gives an empty map. z is ignored.
     * O(n) time, and 16 bytes an entry of scratch memory while the call
     * runs.
     *
     * @code
     * // ten entries in the index
     * index.queryNearestNeighbor(1, 0, 0, 0).size();   // 10 ids, not 1
     * @endcode
     *
     * @param k not used.
     * @param x,y the point.
     * @param z   ignored.
     * @param dataVisitor never called; may be null.
     * @return the map, empty for an empty index.
     * @throws std::bad_alloc when the result cannot be allocated; the index is unchanged.
     */
    QMap<int, QSet<int>> queryNearestNeighbor(unsigned int k, double x, double y, double z,
                                              ZSpatialIndexVisitor* dataVisitor = nullptr) override;

    /**
     * @brief Returns the @p k entries nearest to (@p x, @p y) as (id, pos)
     * pairs, nearest first.
     *
     * The distance of an entry is the Euclidean distance from the point to
     * the nearest point of its box, 0 when the point lies inside or on it.
     * Entries at equal distance come by ascending id, then ascending pos, so
     * the answer depends only on the entries, never on the order in which
     * they were added or on load() and pack(). An (id, pos) stored twice
     * appears twice. Distances too large for a double (a point beyond about
     * ±1e154) compare equal and fall back on that order. z is ignored, NaN
     * or not, as in every query of this two-dimensional index.
     *
     * @code
     * index.addToIndex(1, 0, 0, 0, 0, 1, 1, 0);
     * index.addToIndex(2, 0, 5, 0, 0, 6, 1, 0);
     * index.addToIndex(3, 0, 2, 0, 0, 3, 1, 0);
     * index.queryKNearest(2, 4, 0.5, 0);   // {(2, 0), (3, 0)}: distances 1 and 1, ids ascending
     * @endcode
     *
     * Costs O(log n + k) node visits for small k, more when many entries lie
     * at the same distance, since all of them are weighed for the tie. Only
     * reads the tree. For k up to 16 nothing is allocated but the returned
     * list, unless many entries lie at the same distance.
     *
     * @param k   how many entries to return; fewer come when the index holds fewer.
     * @param x,y the point.
     * @param z   ignored.
     * @return min(k, itemCount()) pairs; empty for k = 0 and for an x or y
     *         that is NaN or infinite.
     * @throws std::bad_alloc when the list (or, for a large k or many ties, the
     *         search's own storage) cannot be allocated; the index is unchanged.
     */
    QList<std::pair<int, int>> queryKNearest(unsigned int k, double x, double y, double z) const;

    /**
     * @brief queryKNearest() limited to the entries within @p maxDistance of
     * (@p x, @p y): a pick within an aperture.
     *
     * The answer is that of queryKNearest(k, x, y, z) (same order, same ties)
     * without the entries farther than @p maxDistance: an entry comes when
     * its squared distance, as queryKNearest() computes it, is at most
     * @p maxDistance squared, so a box at exactly @p maxDistance comes (on
     * integer coordinates within ±2^25 and an integer @p maxDistance, both
     * squares are exact). The search opens no node beyond @p maxDistance, so
     * a small aperture costs O(log n + found) whatever @p k is. Only reads
     * the tree; allocates as queryKNearest().
     *
     * @param k   the most entries to return.
     * @param x,y the point.
     * @param z   ignored.
     * @param maxDistance the largest distance; infinity gives queryKNearest()'s answer.
     * @return at most min(k, itemCount()) pairs, nearest first; empty for a
     *         NaN or negative @p maxDistance and where queryKNearest() is empty.
     * @throws std::bad_alloc as queryKNearest(); the index is unchanged.
     */
    QList<std::pair<int, int>> queryKNearest(unsigned int k, double x, double y, double z,
                                             double maxDistance) const;

    /**
     * @brief The callback of forEachRecord(): called with each matching
     * entry; returns true to go on, false to stop the walk.
     */
    using RecordVisitor = std::function<bool(const ZSpatialIndexProObject&)>;

    /**
     * @brief Returns the entries that match @p region by @p match, as a map
     * from id to the set of positions found: the host's map.
     *
     * For ZSpatialIndexProRegion::box() with no NaN the map equals
     * queryIntersected() (Intersects) or queryContained() (Within) on the same
     * coordinates; a region with a NaN matches nothing, where those two take
     * the NaN as it comes. Visits the nodes whose boxes meet the region,
     * typically O(log n + found) node visits, each test O(m) for a polygon or
     * polyline of m points (see ZSpatialIndexProRegion), then builds the map
     * in O(found). Only reads the tree.
     *
     * @param region the region; only read.
     * @param match  how an entry's box must lie against it.
     * @return the map, empty when nothing matches.
     * @throws std::bad_alloc when the result cannot be allocated; the index is unchanged.
     */
    QMap<int, QSet<int>>
    query(const ZSpatialIndexProRegion& region,
          ZSpatialIndexProMatch match = ZSpatialIndexProMatch::Intersects) const;

    /**
     * @brief Returns the entries that match @p region by @p match, each with
     * its box, in the tree's order.
     *
     * The tree's order is depth first in the order of its nodes' slots: a
     * deterministic function of the sequence of operations that built the
     * index (the same calls give the same order), not sorted by id or by
     * place. An (id, pos) stored twice comes twice. Costs the walk of query()
     * and O(found) to fill the list (40 bytes an entry, gathered 128 at a
     * time in 5 KiB of stack, the list grown once a block).
     * Only reads the tree.
     *
     * @param region the region; only read.
     * @param match  how an entry's box must lie against it.
     * @return the entries, their boxes as stored (clamped, corners ordered).
     * @throws std::bad_alloc when the list cannot be allocated; the index is unchanged.
     */
    QList<ZSpatialIndexProObject>
    queryRecords(const ZSpatialIndexProRegion& region,
                 ZSpatialIndexProMatch match = ZSpatialIndexProMatch::Intersects) const;

    /**
     * @brief Calls @p visit with each entry that queryRecords() would return,
     * in the same order, as the walk finds it, without building a list.
     *
     * When @p visit returns false the walk stops at once: no further entry is
     * visited. Runs on the calling thread; allocates nothing of its own (but
     * as count() says for boxes of zero width or height), and what @p visit
     * throws comes out with the index unchanged. @p visit must
     * not change this index. Costs the walk of query() plus one call an entry.
     *
     * @param region the region; only read.
     * @param match  how an entry's box must lie against it.
     * @param visit  called with each entry; returns false to stop. Must not be
     *               empty when anything matches: an empty one throws
     *               std::bad_function_call at the first entry.
     * @return true when every matching entry was visited, false when @p visit stopped the walk.
     */
    bool forEachRecord(const ZSpatialIndexProRegion& region, ZSpatialIndexProMatch match,
                       const RecordVisitor& visit) const;

    /**
     * @brief Returns the number of entries that queryRecords() would return,
     * without building a list.
     *
     * The walk of query(): a subtree whose box the region holds is counted
     * without a test; the nodes keep no count of their subtree, so it is
     * still walked down to its leaves, but no entry is tested or copied.
     * Costs less than queryRecords(), the more so where many entries lie
     * in such subtrees. Only reads. Allocates nothing, except where a polygon
     * or a polyline is tested against a box of zero width or height (the
     * points where its edges cross that segment, O(m)).
     * @throws std::bad_alloc only from that test; the index is unchanged.
     *
     * @param region the region; only read.
     * @param match  how an entry's box must lie against it.
     * @return the number of matching entries, an (id, pos) stored twice counted twice.
     */
    quint64 count(const ZSpatialIndexProRegion& region,
                  ZSpatialIndexProMatch match = ZSpatialIndexProMatch::Intersects) const;

    /**
     * @brief Gives the entry (@p id, @p pos) that removeFromIndex(id, pos,
     * from) would remove the box @p to instead, in one step that either
     * happens whole or not at all.
     *
     * The entry is looked for exactly as removeFromIndex() does, with @p from
     * normalised as there, and @p to is normalised as addToIndex() does it
     * (clamped, corners ordered; z ignored). On success the index holds the
     * same entries as after removeFromIndex(id, pos, from) then
     * addToIndex(id, pos, to), in the same tree: the same shape and the same
     * order of entries as those two calls give. Costs what those two calls
     * cost together.
     *
     * @param id,pos the entry.
     * @param from   the box the entry was added with (see removeFromIndex()).
     * @param to     its new box.
     * @return true when the entry was moved; false, with nothing changed, when
     *         no such entry was found or a box holds a NaN: a NaN in @p to
     *         writes the warning of addToIndex(), otherwise a NaN in @p from
     *         that of removeFromIndex(), one warning in all.
     * @throws std::bad_alloc when the nodes the removal and the insertion may
     *         take cannot be allocated; they are obtained before anything
     *         changes, so the entry is then still there under @p from and the
     *         index is exactly as before: the same entries, the same tree
     *         shape and order.
     */
    bool moveInIndex(int id, int pos, const ZBox& from, const ZBox& to);

    /**
     * @brief The callback of forEachIntersectingPair(): called with each
     * pair found; returns true to go on, false to stop the walk.
     */
    using PairVisitor = std::function<bool(const ZSpatialIndexProPair&)>;

    /**
     * @name Pair queries
     *
     * Which entries lie within a distance of each other: by default, whose
     * boxes meet by the test of queryIntersected() (boxes that only share an
     * edge or a corner meet); with ZSpatialIndexProPairOptions::withinDistance,
     * whose boxes lie at most that far apart. Boxes are compared as stored,
     * x and y clamped to ±#coordinateBound: two boxes beyond the bound on one
     * side are both clamped to it there and so meet, however far apart they
     * were given.
     *
     * Each query walks this index's tree against itself or against
     * @p other's, entering a pair of subtrees only when their boxes are
     * within the distance, so the cost follows the answer: about O(n + m + p)
     * node visits for n and m entries and p pairs found when the boxes are
     * small against their spread (k entries all within the distance of each
     * other give k (k - 1) / 2 pairs), and the list forms O(p) more to sort.
     *
     * The forms with @p other: @p other may have been packed or filled one
     * by one, and may be this index itself: then every ordered pair comes,
     * each entry with itself included. They only read both indexes, which
     * other threads may query meanwhile; neither may be changed.
     *
     * Threads: the forms without options, and the callback forms always,
     * run on the calling thread alone. The list forms with a
     * ZSpatialIndexProPairOptions::threadPool may also run on that pool's
     * threads (see there); every part taken by a pool thread has ended when
     * the call returns or throws, and the answer is the same.
     *
     * Errors: the list forms throw std::bad_alloc when their list or scratch
     * cannot be allocated, and leave both indexes unchanged and nothing
     * held. With a pool, what Qt's QThreadPool does when its own allocation
     * fails (as it takes a task) is Qt's; where the index cannot allocate a
     * task for the pool, the calling thread does that part of the work.
     * @{
     */

    /**
     * @brief Returns every pair of distinct entries of this index whose boxes
     * meet: queryIntersectingPairs(const ZSpatialIndexProPairOptions&) with
     * the default options, on the calling thread.
     *
     * @code
     * index.addToIndex(1, 0, 0, 0, 0, 2, 2, 0);
     * index.addToIndex(2, 0, 2, 2, 0, 3, 3, 0);
     * index.addToIndex(3, 0, 5, 5, 0, 6, 6, 0);
     * index.queryIntersectingPairs();   // {((1, 0), (2, 0))}: they share the corner (2, 2)
     * @endcode
     *
     * @return the pairs, sorted; empty for an index of fewer than two entries.
     * @throws std::bad_alloc as the form with options; the index is unchanged.
     */
    QList<ZSpatialIndexProPair> queryIntersectingPairs() const;

    /**
     * @brief Returns every pair of distinct entries of this index that
     * @p options ask for.
     *
     * Each pair comes once, as (lower, higher) with (id, pos) compared as
     * pairs; two entries stored under the same (id, pos) give that (id, pos)
     * twice. Sorted by first, then second.
     *
     * Memory: the list, 16 bytes a pair, filled as the pairs are found and
     * sorted where it lies; while it fills, its room may reach twice its
     * size. With a pool each worker fills and sorts a list of its own in
     * the same way; when more than one worker found pairs, the answer is a
     * new list that their lists are merged into, so that at its peak the call
     * holds 32 bytes a pair (the workers' lists and the answer, beside the
     * lists' spare room). When the ids and positions met span more than 32
     * bits together (the bits of the highest id less the lowest, plus those
     * of the positions), the sort takes 32 bytes a pair more.
     *
     * @param options the distance, whether to leave out an entity's own
     *        pairs, and a pool that may share the work.
     * @return the pairs; empty for fewer than two entries and for a NaN or
     *         negative distance.
     * @throws std::bad_alloc when the list or its scratch cannot be allocated;
     *         the index is unchanged and nothing is held.
     */
    QList<ZSpatialIndexProPair>
    queryIntersectingPairs(const ZSpatialIndexProPairOptions& options) const;

    /**
     * @brief Returns every pair (entry of this index, entry of @p other) whose
     * boxes meet: the form with options, with the default ones, on the
     * calling thread.
     *
     * @param other the index to join with; only read.
     * @return the pairs, sorted; empty when either index is empty.
     * @throws std::bad_alloc as the form with options; both indexes are unchanged.
     */
    QList<ZSpatialIndexProPair> queryIntersectingPairs(const ZSpatialIndexPro& other) const;

    /**
     * @brief Returns every pair (entry of this index, entry of @p other) that
     * @p options ask for; first is the entry of this index.
     *
     * Sorted by first, then second; memory as the single-index form. With
     * @p other this index, every ordered pair: an (id, pos) pair (a, b) comes
     * with (b, a), and each entry with itself.
     *
     * @param other the index to join with; only read.
     * @param options as the single-index form.
     * @return the pairs; empty when either index is empty and for a NaN or
     *         negative distance.
     * @throws std::bad_alloc when the list or its scratch cannot be allocated;
     *         both indexes are unchanged and nothing is held.
     */
    QList<ZSpatialIndexProPair>
    queryIntersectingPairs(const ZSpatialIndexPro& other,
                           const ZSpatialIndexProPairOptions& options) const;

    /**
     * @brief Returns the pairs of entities (a, b), a < b, of this index that
     * have at least one pair of entries that @p options ask for: an entity
     * never pairs with itself.
     *
     * Each pair of ids once, sorted. Costs the walk of
     * queryIntersectingPairs() with the same options, but never builds the
     * list of entry pairs: an entity's pairs with itself are skipped as the
     * tree is walked, and each pair of entries of different entities is kept
     * as its pair of ids (8 bytes) in the very list returned, where, if
     * repeats are many, all repeats are dropped whenever the pairs have
     * doubled; the list is then sorted inside itself. At its peak it holds
     * at most 32 bytes for each pair of entries of different entities found,
     * and 640 KiB, the answer included; with a pool, that for each worker's
     * share. The list returned keeps the room it was gathered in, which may
     * be more than its size (what was set aside at the start, a pair an
     * entry up to 512 KiB, or the list's own doubling); QList::squeeze()
     * gives it back.
     *
     * @param options as for queryIntersectingPairs(); differentEntitiesOnly
     *        changes nothing here.
     * @return the pairs of ids; empty for a NaN or negative distance.
     * @throws std::bad_alloc when its list or scratch cannot be allocated;
     *         the index is unchanged and nothing is held.
     */
    QList<std::pair<int, int>>
    queryIntersectingEntities(const ZSpatialIndexProPairOptions& options = {}) const;

    /**
     * @brief Returns the pairs (id in this index, id in @p other) that have at
     * least one pair of entries that @p options ask for.
     *
     * Each pair of ids once, sorted. Equal ids of the two indexes pair like
     * any other, unless ZSpatialIndexProPairOptions::differentEntitiesOnly;
     * with @p other this index, every ordered pair of ids, (a, a) included
     * unless differentEntitiesOnly. Cost and memory as the single-index
     * form.
     *
     * @param other the index to join with; only read.
     * @param options as for queryIntersectingPairs().
     * @return the pairs of ids; empty when either index is empty and for a
     *         NaN or negative distance.
     * @throws std::bad_alloc when its list or scratch cannot be allocated;
     *         both indexes are unchanged and nothing is held.
     */
    QList<std::pair<int, int>>
    queryIntersectingEntities(const ZSpatialIndexPro& other,
                              const ZSpatialIndexProPairOptions& options = {}) const;

    /**
     * @brief Calls @p visit for each pair that queryIntersectingPairs() would
     * return, as it is found, without building the list: for answers that
     * need not, or would not, fit in memory.
     *
     * The pairs are the same, each once and with the lower (id, pos) first,
     * but they come in the order of the walk, not sorted, always on the
     * calling thread. When @p visit returns false the walk stops at once.
     * Allocates nothing of its own. Costs the walk of
     * queryIntersectingPairs() without the sort, plus one call a pair.
     *
     * @param visit called with each pair; returns false to stop. Must not
     *        change this index.
     * @return true when every pair was handed over, false when @p visit stopped the walk.
     * @throws what @p visit throws, and std::bad_function_call at the first
     *         pair when @p visit is empty; the index is unchanged.
     */
    bool forEachIntersectingPair(const PairVisitor& visit) const;

    /**
     * @brief Calls @p visit for each pair that queryIntersectingPairs(@p options)
     * would return, as it is found, in the order of the walk, on the calling
     * thread: as the form without options. ZSpatialIndexProPairOptions::threadPool
     * is not used.
     *
     * @param options the distance and whether to leave out an entity's own pairs.
     * @param visit called with each pair; returns false to stop.
     * @return true when every pair was handed over (none for a NaN or
     *         negative distance), false when @p visit stopped the walk.
     * @throws what @p visit throws, and std::bad_function_call as the form
     *         without options; the index is unchanged.
     */
    bool forEachIntersectingPair(const ZSpatialIndexProPairOptions& options,
                                 const PairVisitor& visit) const;

    /**
     * @brief Calls @p visit for each pair that queryIntersectingPairs(@p other)
     * would return, as it is found, in the order of the walk, on the calling
     * thread: as the single-index form. Neither index may be changed by
     * @p visit.
     *
     * @param other the index to join with; only read.
     * @param visit called with each pair; returns false to stop.
     * @return true when every pair was handed over, false when @p visit stopped the walk.
     * @throws what @p visit throws, and std::bad_function_call as the
     *         single-index form; both indexes are unchanged.
     */
    bool forEachIntersectingPair(const ZSpatialIndexPro& other, const PairVisitor& visit) const;

    /**
     * @brief Calls @p visit for each pair that
     * queryIntersectingPairs(@p other, @p options) would return, as it is
     * found, in the order of the walk, on the calling thread;
     * ZSpatialIndexProPairOptions::threadPool is not used.
     *
     * @param other the index to join with; only read.
     * @param options the distance and whether to leave out pairs of one id.
     * @param visit called with each pair; returns false to stop.
     * @return true when every pair was handed over, false when @p visit stopped the walk.
     * @throws what @p visit throws, and std::bad_function_call as the
     *         single-index form; both indexes are unchanged.
     */
    bool forEachIntersectingPair(const ZSpatialIndexPro& other,
                                 const ZSpatialIndexProPairOptions& options,
                                 const PairVisitor& visit) const;

    /** @} */

    /**
     * @brief Adds every record of @p records and leaves all entries of the
     * index, those it held before included, in one packed tree.
     *
     * Each record is added as addToIndex() adds its box: a record with a NaN
     * coordinate is skipped with the same warning (its z values written as
     * 0), x and y are clamped into [-#coordinateBound, #coordinateBound] and
     * the corners ordered; records with the same (id, pos) are stored as
     * often as they come. The tree is then built anew from all entries at
     * once, as low as the node limits allow and with most nodes full, so it
     * takes about two thirds of the memory of a tree filled one by one and
     * queries enter fewer nodes. Every other operation works on it as before, and region and
     * nearest-neighbour queries give the same maps as on a tree filled one
     * by one with the same entries.
     *
     * Costs O(n log n) for the n entries in all. Memory at its peak: the
     * old tree, the new one (about 110 bytes an entry), a copy of the records
     * given (40 bytes each) and a key of 16 bytes for every entry, the last
     * two freed before it returns.
     *
     * @param records the records to add; only read. An empty list packs the
     *                entries already held (see pack()).
     * @throws std::bad_alloc when the list or a node cannot be allocated;
     *         the index then holds exactly what it held before (the warnings
     *         for skipped records have been written).
     */
    void load(const QList<ZSpatialIndexProObject>& records);

    /**
     * @brief Rebuilds the index as one packed tree of the entries it holds:
     * load() with an empty list.
     *
     * For an index filled one by one, or after many changes. Same cost,
     * memory and guarantee as load(); the entries and every query's answer
     * stay the same.
     * @throws std::bad_alloc as load(); the index is then unchanged.
     */
    void pack();

    /**
     * @brief Returns the number of stored entries. O(1); only reads.
     * @return the entries added and not yet removed, an (id, pos) stored twice counted twice.
     */
    quint64 itemCount() const;

    /**
     * @brief Diagnostics: read-only access to the tree, for statistics and
     * the invariant check.
     *
     * Using the result needs spatial/RTree.h, and code that does so depends
     * on the tree's layout: it must be rebuilt with every version of the
     * library. Hosts that only index and query do not need it. O(1).
     * The tree's checkInvariants() returns an empty string when every
     * invariant holds and otherwise names the first broken one; its
     * statistics() gives the height, the nodes per level and the bytes held.
     * @return the tree; it changes with the index and stays valid until
     *         this index is assigned to, moved from or destroyed. An index
     *         moved from returns the shared empty tree until its next addition.
     */
    const Tree& spatialTree() const;

private:
    Tree& ownTree();

    std::unique_ptr<Tree> tree;
};
