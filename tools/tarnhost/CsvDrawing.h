#pragma once

#include "Drawing.h"
#include "LineSplitter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <unordered_set>

class QIODevice;

namespace tarnhost {

// Called once per bad line with the file name, the 1-based line number and why.
using BadLineReport = std::function<void(const QString& file, qint64 line, const QString& reason)>;

// The reader's number rule, also printed by 'tarnhost run --help'.
extern const char* const csvNumberRule;

// The longest line the reader takes, in bytes: 1 MiB.
constexpr qsizetype csvMaxLineLength = 1024 * 1024;
// The characters of a field that a message quotes.
constexpr qsizetype csvEchoLimit = 40;
// The reader stops on an input that is no CSV drawing, before it reads on
// for ever (/dev/zero, /dev/urandom, a binary file, the output of yes): a
// text holds no NUL byte, so more than csvMaxNulBytes of them are binary
// data (a few are reported with their lines); a line that runs on over
// csvEndlessLineLength bytes has no end in sight; csvMaxBadLinesFirst bad
// lines before the first entry are not a drawing.
constexpr qint64 csvMaxNulBytes = 1024;
constexpr qint64 csvEndlessLineLength = 64 * csvMaxLineLength;
constexpr std::uint64_t csvMaxBadLinesFirst = 10000;

// Reads a CSV drawing fed in chunks of any size, lines "id,pos,x1,y1,x2,y2":
// a UTF-8 byte-order mark before the first line is skipped, '#' starts a
// comment line and blank lines are allowed, and a header line
// "id,pos,x1,y1,x2,y2" (spaces around the names allowed) before the first
// entry is taken as one. Numbers follow csvNumberRule. A
// line with the wrong number of fields, a field that breaks the rule, a NaN
// coordinate or more than longestLine bytes is reported (a field echoed in
// the reason as echoedField shows it; a byte-order mark or what looks like
// UTF-16 named), skipped and counted in skippedLines. An input that starts
// as UTF-16 does is refused, and so is one found binary or endless (see
// csvMaxNulBytes). Memory: the entries plus longestLine bytes.
class CsvDrawingReader {
public:
    // Reports bad lines of the input inputName, lines of at most longestLine bytes.
    CsvDrawingReader(const QString& inputName, BadLineReport report,
                     qsizetype longestLine = csvMaxLineLength);

    // Reads the lines that the chunk completes. False once the input is
    // refused (UTF-16, binary, endless); then the rest is ignored.
    bool addBytes(QByteArrayView chunk);
    // Ends the input: the drawing read, named name, or false with error
    // when the input was refused.
    bool finish(Drawing& drawing, QString& error);

    // The lines read whole so far.
    qint64 linesRead() const { return lines.lineCount(); }

private:
    void readLine(QByteArrayView line, qint64 number, bool tooLong);
    void checkStillADrawing(const QString& binary);
    QByteArrayView beforeTooManyNuls(QByteArrayView chunk, QString& binary);

    QString name;
    BadLineReport reportBadLine;
    qsizetype maxLineLength;
    LineSplitter lines;
    QByteArray head; // the first bytes, held until they tell whether the input is UTF-16
    bool headChecked = false;
    QString refusal;       // why the input is no CSV drawing; empty while it may be one
    bool dataSeen = false; // an entry or a bad line: a header comes before both
    qint64 nulBytes = 0;
    Drawing read;
    std::unordered_set<int> ids;
};

class Progress;

// A CSV drawing from path, read as a stream (see InputStream: "-" is
// standard input); the drawing is named after the file. False with error set
// when the input cannot be opened or read or is refused; then drawing holds
// nothing. progress, when given, shows the phase "read file".
bool readCsvDrawing(const QString& path, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine, Progress* progress = nullptr);

// The same from an open device, reported under name; drawing.name is name.
bool readCsvDrawing(QIODevice& device, const QString& name, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine);

// A field as an error message echoes it: its first csvEchoLimit characters, escaped as
// escapedBytes does, and "…" when it is longer.
QString echoedField(QByteArrayView field);

} // namespace tarnhost
