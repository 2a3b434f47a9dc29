#pragma once

#include "Drawing.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace tarnhost {

// Called once per bad line with the file name, the 1-based line number and why.
using BadLineReport = std::function<void(const QString& file, qint64 line, const QString& reason)>;

// The reader's number rule, also printed by 'tarnhost run --help'.
extern const char* const csvNumberRule;

// Reads CSV lines "id,pos,x1,y1,x2,y2"; a UTF-8 byte-order mark before the
// first line is skipped, '#' starts a comment line and blank lines are
// allowed. Numbers follow csvNumberRule. A line with the wrong number of
// fields, a field that breaks the rule or a NaN coordinate is reported
// (a field echoed in the reason is cut to 40 characters and "…"), skipped
// and counted in skippedLines. Reads the file once, line by line; memory is
// the entries plus the longest line. False with error set when the file
// cannot be opened or read; then drawing holds nothing.
bool readCsvDrawing(const QString& path, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine);

// The same from an open device, reported under name; drawing.name is name.
bool readCsvDrawing(QIODevice& device, const QString& name, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine);

// A field as an error message echoes it: decoded as UTF-8 and, when longer
// than 40 characters, cut to 40 and "…" appended.
QString echoedField(const QByteArray& field);

} // namespace tarnhost
