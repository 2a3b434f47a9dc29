#include "TargetPath.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tarnhost {

namespace {

// As many links as the kernel follows in one path.
constexpr int maxLinksFollowed = 40;

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The kernel's rule for following a link: not in a sticky folder open to
// all, or owned by the one who follows it, or by the folder's owner.
bool mayFollow(const struct stat& folder, const struct stat& link) {
    const bool openSticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !openSticky || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool onProcFileSystem(int folder) {
    struct statfs status;
    return ::fstatfs(folder, &status) == 0 && status.f_type == PROC_SUPER_MAGIC;
}

QList<QByteArray> componentsOf(const QByteArray& path) {
    QList<QByteArray> parts = path.split('/');
    parts.removeAll(QByteArray());
    return parts;
}

} // namespace

TargetPath::~TargetPath() {
    if (folderFd >= 0)
        ::close(folderFd);
}

// Makes fd the folder reached so far; false (and fd closed) when it cannot be read.
bool TargetPath::enter(int fd) {
    if (fd < 0)
        return false;
    if (::fstat(fd, &folderStat) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (folderFd >= 0)
        ::close(folderFd);
    folderFd = fd;
    return true;
}

bool TargetPath::resolve(const QByteArray& path, QString& why) {
    found = false;
    kernelLink = false;
    leaf.clear();
    const auto fail = [&](const QString& reason) {
        why = reason;
        return false;
    };
    if (path.isEmpty())
        return fail(systemReason(ENOENT));
    if (!enter(::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)))
        return fail(systemReason(errno));

    QList<QByteArray> pending = componentsOf(path);
    // A path that ends in a slash, "." or "..", or is "/", names a folder.
    if (pending.isEmpty() || path.endsWith('/') || pending.last() == "." || pending.last() == "..")
        return fail(systemReason(EISDIR));
    int linksFollowed = 0;
    bool lastIsLinkTarget = false; // the last name comes from a link given as the last name
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        const bool last = pending.isEmpty();
        if (name == ".")
            continue;
        if (name == "..") {
            if (!enter(::openat(folderFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                return fail(systemReason(errno));
            continue;
        }
        struct stat status;
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                if (lastIsLinkTarget)
                    return fail(QStringLiteral("it is a symbolic link to nothing"));
                leaf = name;
                return true;
            }
            return fail(systemReason(errno));
        }
        if (S_ISLNK(status.st_mode)) {
            if (!mayFollow(folderStat, status))
                return fail(QStringLiteral("it leads through a symbolic link that another user "
                                           "owns in a sticky folder open to all, which is not "
                                           "followed"));
            if (++linksFollowed > maxLinksFollowed)
                return fail(systemReason(ELOOP));
            // /proc/self/fd/1 and the like lead to an open file, which may have no name
            // ("pipe:[…]"): only the kernel follows them. A regular file there has its
            // name, and is followed by name like any other.
            if (last && onProcFileSystem(folderFd)) {
                struct stat opened;
                if (::fstatat(folderFd, name.constData(), &opened, 0) == 0 &&
                    !S_ISREG(opened.st_mode)) {
                    leaf = name;
                    found = true;
                    targetStat = opened;
                    kernelLink = true;
                    return true;
                }
            }
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t n =
                ::readlinkat(folderFd, name.constData(), target.data(), std::size_t(target.size()));
            if (n < 0)
                return fail(systemReason(errno));
            if (n == 0 || n >= target.size())
                return fail(systemReason(n == 0 ? ENOENT : ENAMETOOLONG));
            target.truncate(n);
            QList<QByteArray> expanded = componentsOf(target);
            if (last && (expanded.isEmpty() || target.endsWith('/') || expanded.last() == "." ||
                         expanded.last() == ".."))
                return fail(systemReason(EISDIR));
            lastIsLinkTarget = lastIsLinkTarget || last;
            pending = expanded + pending;
            if (target.startsWith('/') && !enter(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                return fail(systemReason(errno));
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (last)
                return fail(systemReason(EISDIR));
            // O_NOFOLLOW: a folder swapped for a link since it was looked at is not entered.
            if (!enter(::openat(folderFd, name.constData(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)))
                return fail(systemReason(errno));
            continue;
        }
        if (!last)
            return fail(systemReason(ENOTDIR));
        leaf = name;
        found = true;
        targetStat = status;
        return true;
    }
    return fail(systemReason(EISDIR)); // the path ended in "." or ".." reached through a link
}

} // namespace tarnhost
