/*
 * Opens a path, or standard input for "-", as a forward-only byte stream, and turns system errors
 * into messages. open() sets up the descriptor that read() then uses, along with the names and
 * size that the accessors return, so it has to succeed before the first read(). identityOf() works
 * without an open stream: it looks at the path alone.
 */
#include "InputStream.h"

#include "OutputFile.h"
#include "SafeText.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnhost {

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file of this type is not read; empty when it is.
QString refusal(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("it is a directory");
    if (S_ISBLK(mode))
        return QStringLiteral("it is a block device, not a stream");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket");
    return QString();
}

// The name of the regular file that fd reads, from /proc, escaped; empty when unknown.
QString regularFileName(int fd) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray link(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(self.constData(), link.data(), std::size_t(link.size()));
    // readlink() cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and counts as unknown.
    if (n <= 0 || n >= link.size())
        return QString();
    link.truncate(n);
    // Without a '/', lastIndexOf() gives -1 and the whole link text is kept.
    return escapedBytes(link.mid(link.lastIndexOf('/') + 1));
}

} // namespace

InputStream::~InputStream() {
    // Standard input is borrowed, so it stays open for the rest of the process.
    if (ownsFd && fd >= 0)
        ::close(fd);
}

QString InputStream::displayNameOf(const QString& path) {
    return path == QLatin1String("-") ? QStringLiteral("standard input") : escapedText(path);
}

void InputStream::identityOf(const QString& path, FileIdentity& file) {
    struct stat status;
    // Reset first, so that the early return below leaves nothing from an earlier call.
    file = FileIdentity();
    const int result = path == QLatin1String("-") ? ::fstat(STDIN_FILENO, &status)
                                                  : ::stat(bytesOfName(path).constData(), &status);
    if (result != 0 || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)))
        return;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    file.known = true;
}

bool InputStream::open(const QString& path, QString& error) {
    const bool standardInput = path == QLatin1String("-");
    shownName = displayNameOf(path);
    const auto fail = [&](const QString& why) {
        error = QStringLiteral("cannot read %1: %2").arg(shownName, why);
        return false;
    };
    const QByteArray native = bytesOfName(path);
    struct stat status;
    // Checked before opening: opening a socket fails with an obscure reason,
    // and a directory opens.
    if (!standardInput) {
        if (::stat(native.constData(), &status) != 0)
            return fail(systemReason(errno));
        if (const QString why = refusal(status.st_mode); !why.isEmpty())
            return fail(why);
    }
    if (standardInput) {
        fd = STDIN_FILENO;
        ownsFd = false;
    } else {
        // A signal can interrupt the wait for a FIFO's writer, so EINTR tries again. O_NOCTTY
        // keeps a terminal from becoming the controlling one.
        do
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return fail(systemReason(errno));
        ownsFd = true;
    }
    // Checked again on the descriptor: the path may lead to another file since stat(), and
    // standard input has not been checked yet. After a failure here the destructor closes an owned
    // descriptor.
    if (::fstat(fd, &status) != 0)
        return fail(systemReason(errno));
    if (const QString why = refusal(status.st_mode); !why.isEmpty())
        return fail(why);

    knownSize = S_ISREG(status.st_mode) ? std::uint64_t(status.st_size) : 0;
    if (!S_ISREG(status.st_mode))
        nameOfDrawing = shownName;
    else if (!standardInput)
        nameOfDrawing = escapedText(QFileInfo(path).fileName());
    else if (const QString fileName = regularFileName(fd); !fileName.isEmpty())
        nameOfDrawing = fileName;
    else
        nameOfDrawing = shownName;
    return true;
}

// May return fewer bytes than asked for before the end, as pipes and terminals do; only 0 means
// the end.
qint64 InputStream::read(char* data, qint64 size, QString& reason) {
    for (;;) {
        const ssize_t n = ::read(fd, data, std::size_t(size));
        if (n >= 0)
            return qint64(n);
        if (errno != EINTR) {
            reason = systemReason(errno);
            return -1;
        }
    }
}

} // namespace tarnhost
