#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace tarnhost {

// Where a path to be written leads: the open folder that holds the target and
// the target's name in it, found component by component without trusting a
// name twice, so that the file written is the file checked. A symbolic link
// is followed only as the kernel's protected_symlinks rule allows, whatever
// the system's setting: a link in a sticky folder open to all is followed
// only when it belongs to the user or to the folder's owner. That is the
// classic way to make a program run as root write where another user chose.
class TargetPath {
public:
    TargetPath() = default;
    TargetPath(const TargetPath&) = delete;
    TargetPath& operator=(const TargetPath&) = delete;
    ~TargetPath();

    // False with why (the system's words, or a sentence of its own) when
    // the path cannot lead to a file to write: a folder on the way is
    // missing or not a folder, a link is refused or leads nowhere, or the
    // path names a folder.
    bool resolve(const QByteArray& path, QString& why);

    int folder() const { return folderFd; } // open with O_PATH
    // Hands the folder's descriptor to the caller, who closes it.
    int takeFolder() {
        const int fd = folderFd;
        folderFd = -1;
        return fd;
    }
    const struct stat& folderStatus() const { return folderStat; }
    const QByteArray& name() const { return leaf; } // the target's name in folder()
    bool exists() const { return found; }
    const struct stat& status() const { return targetStat; } // when exists()
    // The name is a link of /proc to an open file that is not a regular one (a
    // pipe, a terminal): opened by following it, it is written into.
    bool isKernelLink() const { return kernelLink; }

private:
    bool enter(int fd);

    int folderFd = -1;
    struct stat folderStat = {};
    QByteArray leaf;
    bool found = false;
    struct stat targetStat = {};
    bool kernelLink = false;
};

} // namespace tarnhost
