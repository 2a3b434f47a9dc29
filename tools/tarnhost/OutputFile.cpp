#include "OutputFile.h"

#include "SafeText.h"

#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnhost {

namespace {

constexpr qsizetype bufferSize = 64 * 1024;

// Ignores SIGPIPE while it lives: a FIFO whose reader went away gives EPIPE,
// reported as a write error, instead of ending the program.
class PipeSignalIgnored {
public:
    PipeSignalIgnored() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous);
    }
    ~PipeSignalIgnored() { sigaction(SIGPIPE, &previous, nullptr); }
    PipeSignalIgnored(const PipeSignalIgnored&) = delete;
    PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

private:
    struct sigaction previous = {};
};

QByteArray randomSuffix() {
    return '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

} // namespace

OutputFile::OutputFile(const QString& path) : target(path) {}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::keepIntact(const FileIdentity& file, const QString& why) {
    intact = file;
    intactWhy = why;
}

bool OutputFile::failWith(int error) {
    setErrorString(QString::fromLocal8Bit(std::strerror(error)));
    releaseFiles();
    failed = true;
    return false;
}

bool OutputFile::refuse(const QString& why) {
    setErrorString(why);
    releaseFiles();
    failed = true;
    return false;
}

void OutputFile::releaseFiles() {
    if (fd >= 0 && ownsFd)
        ::close(fd);
    fd = -1;
    if (!temporary.isEmpty())
        ::unlinkat(folder, temporary.constData(), 0);
    temporary.clear();
    if (folder >= 0)
        ::close(folder);
    folder = -1;
    buffer.clear();
}

void OutputFile::discard() {
    releaseFiles();
    if (isOpen())
        QIODevice::close();
}

// What a shell's redirection would refuse, and what rename() would: a file
// the user may not write, and another user's file in a sticky folder that
// the user does not own either (root may replace it).
bool OutputFile::checkReplaceable(const TargetPath& where) {
    if (::faccessat(folder, where.name().constData(), W_OK, AT_EACCESS) != 0)
        return failWith(errno);
    const uid_t user = ::geteuid();
    if ((where.folderStatus().st_mode & S_ISVTX) && user != 0 && user != where.status().st_uid &&
        user != where.folderStatus().st_uid)
        return refuse(QStringLiteral("it belongs to another user in a sticky folder, so it "
                                     "cannot be replaced"));
    return true;
}

// The temporary file in the target's folder, with the permissions (and, for
// root, the owner) that the target has or a new file would get.
bool OutputFile::openTemporary(const TargetPath& where) {
    mode_t permissions;
    if (where.exists()) {
        permissions = where.status().st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        permissions = 0666 & ~mask;
    }
    // A file without a name in the target's folder: an interrupted run leaves
    // nothing. Where the file system has none, a named temporary file instead.
    fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const QByteArray name = replaced + randomSuffix();
            fd = ::openat(folder, name.constData(),
                          O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, permissions);
            if (fd >= 0)
                temporary = name;
            else if (errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return failWith(errno);
    // Owner first: changing it clears set-id bits that fchmod() then puts back.
    const struct stat& old = where.status();
    if (where.exists() && ::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return failWith(errno);
    if (::fchmod(fd, permissions) != 0)
        return failWith(errno);
    return true;
}

bool OutputFile::open(OpenMode mode) {
    if (isOpen() || (mode & ~QIODevice::Unbuffered) != QIODevice::WriteOnly) {
        setErrorString(QStringLiteral("can only be opened once, to write"));
        return false;
    }
    failed = false;
    if (isStandardOutput()) {
        struct stat status;
        if (::fstat(STDOUT_FILENO, &status) != 0)
            return failWith(errno);
        if (intact.isFileOf(status))
            return refuse(intactWhy);
        fd = STDOUT_FILENO;
        ownsFd = false;
        replaced.clear();
        return QIODevice::open(mode | QIODevice::Unbuffered);
    }

    TargetPath where;
    QString why;
    if (!where.resolve(bytesOfName(target), why))
        return refuse(why);
    const struct stat& status = where.status();
    if (where.exists()) {
        if (S_ISBLK(status.st_mode))
            return refuse(QStringLiteral("it is a block device, which is not replaced or "
                                         "written into"));
        if (S_ISSOCK(status.st_mode))
            return refuse(QStringLiteral("it is a socket, which is not replaced or written into"));
        if (intact.isFileOf(status))
            return refuse(intactWhy);
    }
    folder = where.takeFolder();
    ownsFd = true;

    if (!where.exists() || S_ISREG(status.st_mode)) {
        replaced = where.name();
        if ((where.exists() && !checkReplaceable(where)) || !openTemporary(where))
            return false;
    } else {
        // A character device or a FIFO: written into, never truncated or replaced.
        const int noFollow = where.isKernelLink() ? 0 : O_NOFOLLOW;
        do
            fd = ::openat(folder, where.name().constData(),
                          O_WRONLY | O_CLOEXEC | O_NOCTTY | noFollow);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return failWith(errno);
        replaced.clear();
        ::close(folder);
        folder = -1;
    }
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

bool OutputFile::nameTemporary() {
    if (!temporary.isEmpty())
        return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = replaced + randomSuffix();
        if (::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            temporary = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

bool OutputFile::writeOut(const char* data, qint64 size) {
    const PipeSignalIgnored pipeSignalIgnored;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWith(errno);
        }
        data += n;
        size -= n;
    }
    return true;
}

qint64 OutputFile::writeData(const char* data, qint64 size) {
    if (failed || fd < 0)
        return -1;
    if (buffer.size() + size > bufferSize) {
        if (!writeOut(buffer.constData(), buffer.size()))
            return -1;
        buffer.clear();
    }
    if (size >= bufferSize)
        return writeOut(data, size) ? size : -1;
    buffer.append(data, size);
    return size;
}

bool OutputFile::commit() {
    if (failed || fd < 0) {
        if (!failed)
            setErrorString(QStringLiteral("not open"));
        discard();
        return false;
    }
    if (!writeOut(buffer.constData(), buffer.size())) {
        discard();
        return false;
    }
    buffer.clear();
    if (!replaced.isEmpty() && (::fsync(fd) != 0 || !nameTemporary())) {
        failWith(errno);
        discard();
        return false;
    }
    const int closing = fd;
    fd = -1;
    if ((ownsFd && ::close(closing) != 0) ||
        (!replaced.isEmpty() &&
         ::renameat(folder, temporary.constData(), folder, replaced.constData()) != 0)) {
        failWith(errno);
        discard();
        return false;
    }
    temporary.clear();
    discard();
    return true;
}

} // namespace tarnhost
