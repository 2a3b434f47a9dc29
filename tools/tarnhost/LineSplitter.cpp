#include "LineSplitter.h"

#include <cstring>
#include <utility>

namespace tarnhost {

LineSplitter::LineSplitter(qsizetype longest, LineHandler onLine)
    : maxLength(longest), handler(std::move(onLine)) {}

void LineSplitter::endLine(QByteArrayView line) {
    handler(tooLong ? QByteArrayView() : line, ++lines, tooLong);
    pending.clear();
    tooLong = false;
    inProgress = 0;
}

void LineSplitter::feed(QByteArrayView chunk) {
    const char* p = chunk.data();
    qsizetype left = stopped ? 0 : chunk.size();
    while (left > 0) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', std::size_t(left)));
        const qsizetype take = newline ? newline - p : left;
        inProgress += take;
        if (giveUpLength > 0 && inProgress > giveUpLength) {
            stopped = true;
            return;
        }
        if (!tooLong) {
            if (pending.size() + take > maxLength) {
                tooLong = true;
                pending.clear();
                pending.squeeze();
            } else if (newline && pending.isEmpty()) {
                // The whole line lies in this chunk: passed on without a copy.
                endLine(QByteArrayView(p, take));
                p += take + 1;
                left -= take + 1;
                continue;
            } else {
                pending.append(p, take);
            }
        }
        if (!newline)
            return;
        endLine(pending);
        p += take + 1;
        left -= take + 1;
    }
}

// A line is in progress when it has bytes kept or was found too long: a
// chunk without '\n' always adds at least one byte to one or the other.
void LineSplitter::finish() {
    if (!stopped && (tooLong || !pending.isEmpty()))
        endLine(pending);
}

} // namespace tarnhost
