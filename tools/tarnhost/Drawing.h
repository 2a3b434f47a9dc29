#pragma once

#include <QString>

#include <cstdint>
#include <functional>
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
    QString name;                  // what the report calls it
    std::vector<Entry> entries;
    std::uint64_t entityCount = 0; // distinct ids
    std::uint64_t skippedLines = 0;
};

// A floor plan-like sheet of about 200,000 entities: walls as long segments
// with door gaps, furniture and room texts as clusters of small boxes (a text
// has one position per glyph), hatching in some rooms and dimension points.
// The same on every machine: its own generator, no library random numbers.
Drawing builtInDrawing();

// Called once per bad line with the file name, the 1-based line number and why.
using BadLineReport = std::function<void(const QString& file, qint64 line, const QString& reason)>;

// Reads CSV lines "id,pos,x1,y1,x2,y2"; '#' starts a comment line and blank
// lines are allowed. A line with the wrong number of fields, a field that is
// not a number (id and pos: 32-bit integers) or a NaN coordinate is reported,
// skipped and counted in skippedLines. False with error set when the file
// cannot be opened or read; then drawing holds nothing.
bool readCsvDrawing(const QString& path, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine);

} // namespace tarnhost
