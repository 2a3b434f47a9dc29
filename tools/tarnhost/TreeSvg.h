#pragma once

#include "index/ZSpatialIndexProDiagnostics.h"

#include <QString>

#include <cstdint>

class QIODevice;

namespace tarnhost {

// How much of a large tree the picture shows: whole levels from the root
// down while their nodes add up to at most maxNodes (the root level always),
// and every k-th entry so that at most maxEntries are drawn.
struct SvgLimits {
    std::uint64_t maxNodes = 1500;
    std::uint64_t maxEntries = 50000;
};

// What went into the picture.
struct SvgSummary {
    int topLevel = 0;         // the root's level
    int lowestDrawnLevel = 0; // levels topLevel down to this one are drawn
    std::uint64_t nodesDrawn = 0;
    std::uint64_t nodeCount = 0;
    std::uint64_t entriesDrawn = 0;
    std::uint64_t entryCount = 0;
    std::uint64_t entryStride = 1; // every entryStride-th entry is drawn
};

// Writes an SVG picture of the tree: each drawn node's box as one <rect> in
// the group "level-L" of its level (one colour per level, thicker towards
// the root), entries as thin grey outlines in the group "entries", and a
// legend that names what is left out, into device, which is open for
// writing. False with error (the device's reason) when a write fails.
bool writeTreeSvg(const ZSpatialIndexPro::Tree& tree, const QString& title, QIODevice& device,
                  const SvgLimits& limits, SvgSummary& summary, QString& error);

} // namespace tarnhost
