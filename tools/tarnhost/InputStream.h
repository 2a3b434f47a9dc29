#pragma once

#include <QString>

#include <cstdint>

namespace tarnhost {

// An input read as a stream, from its start to its end, whatever it is: a
// regular file, a FIFO, a pipe, a terminal, /dev/stdin, or "-" for standard
// input. Opening a FIFO that has no writer waits for one, as cat does. A
// directory, a block device and a socket are refused.
struct FileIdentity;

class InputStream {
public:
    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();

    // False with error ("cannot read PATH: why") when path cannot be read.
    bool open(const QString& path, QString& error);
    // Reads up to size bytes into data: the count, 0 at the end, -1 with
    // reason (the system's words) on a read error.
    qint64 read(char* data, qint64 size, QString& reason);

    // The size of a regular file, 0 for any other input: a stream's end is not known.
    std::uint64_t size() const { return knownSize; }

    // The input as messages name it: the path as given, escaped, or
    // "standard input" for "-".
    static QString displayNameOf(const QString& path);
    // The file that path reads ("-": standard input's) when it is a regular
    // file or a FIFO, which writing could destroy; else file.known is false.
    static void identityOf(const QString& path, FileIdentity& file);
    QString displayName() const { return shownName; }
    // The input as the report names the drawing: a regular file's name (for
    // standard input, that of the file it comes from), else displayName().
    QString drawingName() const { return nameOfDrawing; }

private:
    int fd = -1;
    bool ownsFd = false;
    std::uint64_t knownSize = 0;
    QString shownName;
    QString nameOfDrawing;
};

} // namespace tarnhost
