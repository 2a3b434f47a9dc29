#include "OutputFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnhost {

namespace {

constexpr qsizetype bufferSize = 64 * 1024;

// The directory part of a path, "." when there is none.
QByteArray directoryOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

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

} // namespace

OutputFile::OutputFile(const QString& path) : target(path) {}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::failWith(int error) {
    setErrorString(QString::fromLocal8Bit(std::strerror(error)));
    releaseFiles();
    failed = true;
    return false;
}

void OutputFile::releaseFiles() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!temporary.isEmpty())
        ::unlink(temporary.constData());
    temporary.clear();
    buffer.clear();
}

void OutputFile::discard() {
    releaseFiles();
    if (isOpen())
        QIODevice::close();
}

bool OutputFile::open(OpenMode mode) {
    if (isOpen() || (mode & ~QIODevice::Unbuffered) != QIODevice::WriteOnly) {
        setErrorString(QStringLiteral("can only be opened once, to write"));
        return false;
    }
    failed = false;
    QByteArray native = QFile::encodeName(target);
    struct stat status;
    mode_t permissions = 0;
    if (::stat(native.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return failWith(EISDIR);
        if (S_ISBLK(status.st_mode)) {
            setErrorString(QStringLiteral("it is a block device, which is not replaced or "
                                          "written into"));
            return false;
        }
        if (S_ISSOCK(status.st_mode)) {
            setErrorString(QStringLiteral("it is a socket, which is not replaced or written into"));
            return false;
        }
        if (S_ISREG(status.st_mode)) {
            // Through a symbolic link: the file it leads to is replaced, the link kept.
            char* real = ::realpath(native.constData(), nullptr);
            if (!real)
                return failWith(errno);
            native = QByteArray(real);
            std::free(real);
            permissions = status.st_mode & 07777;
        }
    } else if (errno == ENOENT) {
        if (::lstat(native.constData(), &status) == 0) {
            setErrorString(QStringLiteral("it is a symbolic link to nothing"));
            return false;
        }
        const mode_t mask = ::umask(0);
        ::umask(mask);
        permissions = 0666 & ~mask;
        status.st_mode = S_IFREG;
    } else {
        return failWith(errno);
    }

    if (S_ISREG(status.st_mode)) {
        replaced = native;
        // A file without a name in the target's directory: an interrupted run leaves
        // nothing. Where the file system has none, a named temporary file instead.
        fd = ::open(directoryOf(native).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            QByteArray pattern = native + ".XXXXXX";
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0)
                temporary = pattern;
        }
        if (fd < 0 || ::fchmod(fd, permissions) != 0)
            return failWith(errno);
    } else {
        // A character device or a FIFO: written into, never truncated or replaced.
        do
            fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return failWith(errno);
        replaced.clear();
    }
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

bool OutputFile::nameTemporary() {
    if (!temporary.isEmpty())
        return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            replaced + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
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
    if (::close(closing) != 0 ||
        (!replaced.isEmpty() && ::rename(temporary.constData(), replaced.constData()) != 0)) {
        failWith(errno);
        discard();
        return false;
    }
    temporary.clear();
    QIODevice::close();
    return true;
}

} // namespace tarnhost
