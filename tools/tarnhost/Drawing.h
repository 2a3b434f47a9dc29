#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tarnhost {

// One box of an entity as the host indexes it: entity id, position of the box
// within the entity, and the box's corners (in any order).
struct Entry {
    int id;
    int pos;
    double x1, y1, x2, y2;
};

// The entities a run works on, in the order the host adds them.
struct Drawing {
    QString name; // what the report calls it
    std::vector<Entry> entries;
    std::uint64_t entityCount = 0; // distinct ids
    std::uint64_t skippedLines = 0;
};

// A floor plan-like sheet of about 200,000 entities: walls as long segments
// with door gaps, furniture and room texts as clusters of small boxes (a text
// has one position per glyph), hatching in some rooms and dimension points.
// The same on every machine: its own generator, no library random numbers.
Drawing builtInDrawing();

} // namespace tarnhost
