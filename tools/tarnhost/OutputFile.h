#pragma once

#include "TargetPath.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace tarnhost {

// A file's device and inode: the same file under any name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;

    bool isFileOf(const struct stat& status) const {
        return known && status.st_dev == device && status.st_ino == inode;
    }
};

// A file written safely, whatever the path names. A regular file or a new
// path is written to a temporary file beside it (the target of a symbolic
// link: beside that), which commit() renames over it, so that the old file
// stays whole until the new one is; it keeps the old file's permissions, its
// extended attributes (its ACL among them) and, written by root, its owner.
// Until commit() the temporary file has no name where the file system allows
// (O_TMPFILE), so that even a killed program leaves nothing behind; where it
// has none, the file waits in memory and gets a named temporary file only for
// the moment commit() writes it out. While a temporary file has a name,
// SIGINT, SIGTERM and SIGHUP remove it before they end the program. A
// character device or a FIFO is written into directly and never replaced;
// opening a FIFO that has no reader waits for one. "-" is standard output,
// written into. Refused before anything is written: a directory, a block
// device, a socket, a symbolic link to nothing, a link that TargetPath does
// not follow, the file given to keepIntact(), a file the user could not
// write (as a shell's redirection would refuse it), a file that could not be
// renamed over (another user's in a sticky folder), a file in a folder the
// user may not write (it cannot be replaced whole; the message names the
// folder) and a file whose extended attributes cannot be kept. Every failure
// leaves errorString() with the reason in the system's words ("No space left
// on device") and removes the temporary file, as does destruction before
// commit().
class OutputFile : public QIODevice {
public:
    explicit OutputFile(const QString& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    // The file that open() refuses, and why ("it is the input"): one that
    // the program still needs.
    void keepIntact(const FileIdentity& file, const QString& why);

    // Only WriteOnly: checks the target and opens it (the temporary file,
    // or the device itself). False with errorString() set.
    bool open(OpenMode mode) override;
    // Writes out what is buffered and ends the file: the temporary file is
    // synced and renamed over the target. False with errorString() set, also
    // when a write failed before; the target is then as it was.
    bool commit();
    bool isSequential() const override { return true; }

    QString path() const { return target; }
    bool isStandardOutput() const { return target == QLatin1String("-"); }

    // For tests only: tarnhost never calls it and reads no setting for it
    // (a build of it for tests does, see tests/tools). From then on, with
    // namedOnly, open() takes the way of a file system without O_TMPFILE;
    // commit() calls whileNamed (unless null) while the temporary file has
    // its name, before it is renamed over the target.
    static void setTestHooks(bool namedOnly, void (*whileNamed)());

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool failWith(int error);
    bool refuse(const QString& why);
    bool checkReplaceable(const TargetPath& where);
    bool openTemporary(const TargetPath& where);
    bool failCreating(int error);
    bool createNamedTemporary();
    void removeTemporary();
    bool prepareTemporary();
    bool keepAttributes();
    bool writeOut(const char* data, qint64 size);
    bool nameTemporary();
    void releaseFiles();
    void discard();

    QString target;
    FileIdentity intact;
    QString intactWhy;
    int folder = -1;      // the folder of the file that commit() replaces, or -1
    QByteArray replaced;  // that file's name in folder; empty when written directly
    QByteArray temporary; // the temporary file's name in folder; empty while it has none
    int fd = -1;
    bool ownsFd = true;
    QByteArray buffer;
    bool failed = false;
    bool namedOnly = false; // no O_TMPFILE here: the whole file waits in buffer for commit()
    bool oldExists = false; // a file is replaced, whose status old holds
    struct stat old = {};
    mode_t permissions = 0; // the temporary file's

    static bool namedTemporaryForTests;
    static void (*whileNamedForTests)();
};

} // namespace tarnhost
