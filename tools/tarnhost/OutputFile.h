#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace tarnhost {

// A file written safely, whatever the path names. A regular file or a new
// path is written to a temporary file beside it (the target of a symbolic
// link: beside that), which commit() renames over it, so that the old file
// stays whole until the new one is; it keeps the old file's permissions.
// Until commit() the temporary file has no name where the file system allows
// (O_TMPFILE), so that even a killed program leaves nothing behind. A
// character device or a FIFO is written into directly and never replaced;
// opening a FIFO that has no reader waits for one. A directory, a block
// device, a socket and a symbolic link to nothing are refused. Every
// failure leaves errorString() with the reason in the system's words ("No
// space left on device") and removes the temporary file, as does
// destruction before commit().
class OutputFile : public QIODevice {
public:
    explicit OutputFile(const QString& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    // Only WriteOnly: checks the target and opens it (the temporary file,
    // or the device itself). False with errorString() set.
    bool open(OpenMode mode) override;
    // Writes out what is buffered and ends the file: the temporary file is
    // synced and renamed over the target. False with errorString() set, also
    // when a write failed before; the target is then as it was.
    bool commit();
    bool isSequential() const override { return true; }

    QString path() const { return target; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool failWith(int error);
    bool writeOut(const char* data, qint64 size);
    bool nameTemporary();
    void releaseFiles();
    void discard();

    QString target;
    QByteArray replaced;  // the file that commit() replaces; empty when written directly
    QByteArray temporary; // the temporary file's name beside it; empty while it has none
    int fd = -1;
    QByteArray buffer;
    bool failed = false;
};

} // namespace tarnhost
