#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace tarnhost {

// Splits a byte stream, fed in chunks of any size, into lines ended by '\n'
// (the '\n' not included) with bounded memory: a line longer than
// longest bytes is passed on as too long, without its bytes, and the rest
// of it is skipped as it arrives. Memory: at most longest bytes of the
// line in progress.
class LineSplitter {
public:
    // Called once per line with its bytes (empty when too long), its
    // 1-based number and whether it was longer than the longest allowed.
    using LineHandler = std::function<void(QByteArrayView line, qint64 number, bool tooLong)>;

    LineSplitter(qsizetype longest, LineHandler onLine);

    // Passes on every line that the chunk completes.
    void feed(QByteArrayView chunk);
    // Passes on a last line that has no '\n' at its end.
    void finish();
    // Stops splitting for good at the first line longer than length bytes
    // (0: never): that line and what follows are not passed on.
    void giveUpBeyond(qint64 length) { giveUpLength = length; }
    bool gaveUp() const { return stopped; }

    qint64 lineCount() const { return lines; }
    // The bytes of the line in progress, those skipped of a too long one included.
    qint64 lengthInProgress() const { return inProgress; }

private:
    void endLine(QByteArrayView line);

    qsizetype maxLength;
    LineHandler handler;
    QByteArray pending; // the line in progress, while it is within maxLength
    bool tooLong = false;
    qint64 lines = 0;
    qint64 inProgress = 0;
    qint64 giveUpLength = 0;
    bool stopped = false;
};

} // namespace tarnhost
