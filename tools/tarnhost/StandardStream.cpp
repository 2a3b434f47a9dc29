/*
 * Passes written data straight to a file descriptor and remembers the first error number, which
 * later becomes the failure message. The descriptor is neither opened nor closed here.
 */
#include "StandardStream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tarnhost {

StandardStream::StandardStream(int descriptor, const QString& streamName)
    : fd(descriptor), name(streamName) {
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QString StandardStream::failure() const {
    if (!error)
        return QString();
    return QStringLiteral("cannot write %1: %2")
        .arg(name, QString::fromLocal8Bit(std::strerror(error)));
}

qint64 StandardStream::writeData(const char* data, qint64 size) {
    // After a failure nothing more is written: the report would have a hole.
    if (error)
        return -1;
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // write may take only part of the data, hence the loop; a return of 0 sets no errno, so
        // EIO marks the failure.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return -1;
        }
        done += n;
    }
    return size;
}

} // namespace tarnhost
