#include "OutputFile.h"

#include "SafeText.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The signals that end a program at the user's or the system's request: a
// named temporary file must not outlive them.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int endingSignalCount = int(sizeof endingSignals / sizeof endingSignals[0]);

// The named temporary file that the handler removes, read by the handler at
// any moment: set and cleared only while the signals are held.
volatile sig_atomic_t removalArmed = 0;
int removalFolder = -1;
char removalName[NAME_MAX + 1];
struct sigaction previousActions[endingSignalCount];
bool handlerInstalled[endingSignalCount];

extern "C" void removeTemporaryAndEnd(int signal) {
    if (removalArmed)
        ::unlinkat(removalFolder, removalName, 0);
    removalArmed = 0;
    // The signal again, under the disposition it had: the program ends as it would have.
    for (int i = 0; i < endingSignalCount; ++i) {
        if (endingSignals[i] == signal)
            ::sigaction(signal, &previousActions[i], nullptr);
    }
    ::raise(signal);
}

// Holds the ending signals back in this thread while it lives, so that the
// handler sees a name and its file appear and go together.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : endingSignals)
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous;
};

// With the signals held: the file name in folder is removed if an ending
// signal comes, until disarmRemoval(). A signal that the program ignores
// (nohup) stays ignored.
void armRemoval(int folder, const QByteArray& name) {
    std::memcpy(removalName, name.constData(), std::size_t(name.size()) + 1);
    removalFolder = folder;
    // Once: the handlers put back at disarmRemoval() are those from before.
    if (removalArmed)
        return;
    removalArmed = 1;
    for (int i = 0; i < endingSignalCount; ++i) {
        struct sigaction current = {};
        ::sigaction(endingSignals[i], nullptr, &current);
        handlerInstalled[i] = current.sa_handler != SIG_IGN;
        if (!handlerInstalled[i])
            continue;
        struct sigaction removal = {};
        removal.sa_handler = removeTemporaryAndEnd;
        sigemptyset(&removal.sa_mask);
        ::sigaction(endingSignals[i], &removal, &previousActions[i]);
    }
}

void disarmRemoval() {
    if (!removalArmed)
        return;
    removalArmed = 0;
    for (int i = 0; i < endingSignalCount; ++i) {
        if (handlerInstalled[i])
            ::sigaction(endingSignals[i], &previousActions[i], nullptr);
    }
}

// The folder that fd holds open, as a message shows it.
QString folderName(int fd) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray path(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(self.constData(), path.data(), std::size_t(path.size()));
    if (n <= 0 || n >= path.size())
        return QStringLiteral("of the file");
    path.truncate(n);
    return escapedBytes(path);
}

// The names of the extended attributes of the file at path (a /proc link to
// an open file): empty when it has none or the file system keeps none.
bool attributeNames(const QByteArray& path, QList<QByteArray>& names) {
    names.clear();
    for (;;) {
        const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        QByteArray list(size, Qt::Uninitialized);
        const ssize_t n = ::listxattr(path.constData(), list.data(), std::size_t(list.size()));
        if (n < 0 && errno == ERANGE)
            continue; // it grew meanwhile
        if (n < 0)
            return false;
        list.truncate(n);
        for (const QByteArray& name : list.split('\0')) {
            if (!name.isEmpty())
                names << name;
        }
        return true;
    }
}

bool attributeValue(const QByteArray& path, const QByteArray& name, QByteArray& value) {
    for (;;) {
        const ssize_t size = ::getxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value = QByteArray(size, Qt::Uninitialized);
        const ssize_t n =
            ::getxattr(path.constData(), name.constData(), value.data(), std::size_t(value.size()));
        if (n >= 0) {
            value.truncate(n);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

constexpr char accessAclName[] = "system.posix_acl_access";

// An attribute as the message names it.
QString attributeTitle(const QByteArray& name) {
    return name == accessAclName
               ? QStringLiteral("its ACL")
               : QStringLiteral("its extended attribute %1").arg(escapedBytes(name));
}

} // namespace

bool OutputFile::namedTemporaryForTests = false;
void (*OutputFile::whileNamedForTests)() = nullptr;

void OutputFile::setTestHooks(bool namedOnly, void (*whileNamed)()) {
    namedTemporaryForTests = namedOnly;
    whileNamedForTests = whileNamed;
}

OutputFile::OutputFile(const QString& path) : target(path) {}

OutputFile::~OutputFile() {
    discard();
}

// Has to come before open(), which compares the target with this file; later steps do not.
void OutputFile::keepIntact(const FileIdentity& file, const QString& why) {
    intact = file;
    intactWhy = why;
}

// The error is passed by value, so errno is read before releaseFiles() makes calls that can change
// it.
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
    removeTemporary();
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
    // rename() needs write permission on the folder only, so without this check a read-only file
    // would be replaced. AT_EACCESS tests the effective user, as opening the file would.
    if (::faccessat(folder, where.name().constData(), W_OK, AT_EACCESS) != 0)
        return failWith(errno);
    const uid_t user = ::geteuid();
    // In a sticky folder owned by root, user 1000 is refused a file of user 1001 but may replace
    // their own.
    if ((where.folderStatus().st_mode & S_ISVTX) && user != 0 && user != where.status().st_uid &&
        user != where.folderStatus().st_uid)
        return refuse(QStringLiteral("it belongs to another user in a sticky folder, so it "
                                     "cannot be replaced"));
    return true;
}

// The temporary file in the target's folder, with the permissions, the
// extended attributes (the ACL among them) and, for root, the owner that the
// target has, or the permissions a new file would get.
bool OutputFile::openTemporary(const TargetPath& where) {
    oldExists = where.exists();
    if (oldExists) {
        old = where.status();
        permissions = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        permissions = 0666 & ~mask;
    }
    // A file without a name in the target's folder: an interrupted run leaves nothing.
    if (!namedTemporaryForTests) {
        fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions);
        if (fd >= 0)
            return prepareTemporary();
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return failCreating(errno);
    }
    // Where the file system has none (FUSE), the picture waits in memory and
    // commit() writes it to a named temporary file, which so exists for the
    // moment of writing it out. A trial file, removed at once, shows now that
    // one can be made here and given the target's attributes.
    namedOnly = true;
    if (!createNamedTemporary() || !prepareTemporary())
        return false;
    removeTemporary();
    ::close(fd);
    fd = -1;
    return true;
}

bool OutputFile::failCreating(int error) {
    // The file could be written, but not replaced whole: said with the folder and why.
    if (oldExists && (error == EACCES || error == EPERM))
        return refuse(QStringLiteral("its folder %1 cannot be written (%2), and tarnhost "
                                     "replaces a file only whole, through a new file beside it")
                          .arg(folderName(folder), systemReason(error)));
    return failWith(error);
}

bool OutputFile::createNamedTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = replaced + randomSuffix();
        if (name.size() > NAME_MAX)
            return failWith(ENAMETOOLONG);
        const EndingSignalsHeld held;
        armRemoval(folder, name);
        fd = ::openat(folder, name.constData(),
                      O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, permissions);
        if (fd >= 0) {
            temporary = name;
            return true;
        }
        const int error = errno;
        disarmRemoval();
        if (error != EEXIST)
            return failCreating(error);
    }
    return failWith(EEXIST);
}

void OutputFile::removeTemporary() {
    if (temporary.isEmpty())
        return;
    const EndingSignalsHeld held;
    ::unlinkat(folder, temporary.constData(), 0);
    disarmRemoval();
    temporary.clear();
}

bool OutputFile::prepareTemporary() {
    // Owner first: changing it clears set-id bits and capabilities that come back below.
    if (oldExists && ::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return failWith(errno);
    if (oldExists && !keepAttributes())
        return false;
    // Last: with an ACL, the group bits are its mask, which the old mode holds.
    if (::fchmod(fd, permissions) != 0)
        return failWith(errno);
    return true;
}

// The old file's extended attributes on the temporary file, as sed -i keeps
// them: its ACL among them, and no ACL that the new file took from the
// folder's default ACL where the old one had none. False, the target kept,
// when one cannot be set and the new file does not already hold it.
bool OutputFile::keepAttributes() {
    const int source = ::openat(folder, replaced.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0 && errno == ENOENT)
        return true; // removed meanwhile: the new file is a new one
    if (source < 0)
        return failWith(errno);
    struct stat status;
    if (::fstat(source, &status) != 0 || status.st_dev != old.st_dev ||
        status.st_ino != old.st_ino) {
        ::close(source);
        return refuse(QStringLiteral("another file took its place while it was written"));
    }
    const QByteArray sourcePath = "/proc/self/fd/" + QByteArray::number(source);
    const QByteArray targetPath = "/proc/self/fd/" + QByteArray::number(fd);
    QList<QByteArray> names;
    QString why;
    if (!attributeNames(sourcePath, names))
        why = systemReason(errno);
    for (const QByteArray& name : names) {
        if (!why.isEmpty())
            break;
        QByteArray value, present;
        if (!attributeValue(sourcePath, name, value)) {
            if (errno != ENODATA) // else removed meanwhile
                why = QStringLiteral("%1 cannot be read (%2)")
                          .arg(attributeTitle(name), systemReason(errno));
            continue;
        }
        if (::fsetxattr(fd, name.constData(), value.constData(), std::size_t(value.size()), 0) == 0)
            continue;
        // One the system sets itself (a security label) may already be right.
        const int error = errno;
        if (!attributeValue(targetPath, name, present) || present != value)
            why = QStringLiteral("%1 cannot be kept on the new file (%2)")
                      .arg(attributeTitle(name), systemReason(error));
    }
    ::close(source);
    if (!why.isEmpty())
        return refuse(why);
    if (!names.contains(accessAclName) && ::fremovexattr(fd, accessAclName) != 0 &&
        errno != ENODATA && errno != ENOTSUP)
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
        if (name.size() > NAME_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        const EndingSignalsHeld held;
        armRemoval(folder, name);
        if (::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            temporary = name;
            return true;
        }
        const int error = errno;
        disarmRemoval();
        errno = error;
        if (error != EEXIST)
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
        // write() may take only a part: of 100 bytes with 60 taken, 40 are left for the next
        // round.
        data += n;
        size -= n;
    }
    return true;
}

qint64 OutputFile::writeData(const char* data, qint64 size) {
    if (failed || (fd < 0 && !namedOnly))
        return -1;
    if (namedOnly) {
        buffer.append(data, size);
        return size;
    }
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
    if (failed || (fd < 0 && !namedOnly)) {
        if (!failed)
            setErrorString(QStringLiteral("not open"));
        discard();
        return false;
    }
    if (namedOnly && (!createNamedTemporary() || !prepareTemporary())) {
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
    if (whileNamedForTests && !temporary.isEmpty())
        whileNamedForTests();
    const int closing = fd;
    fd = -1;
    if (ownsFd && ::close(closing) != 0) {
        failWith(errno);
        discard();
        return false;
    }
    if (!replaced.isEmpty()) {
        const EndingSignalsHeld held;
        if (::renameat(folder, temporary.constData(), folder, replaced.constData()) != 0) {
            failWith(errno);
            discard();
            return false;
        }
        temporary.clear();
        disarmRemoval();
    }
    discard();
    return true;
}

} // namespace tarnhost
