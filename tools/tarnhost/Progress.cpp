#include "Progress.h"

#include <unistd.h>

namespace tarnhost {

namespace {
constexpr qint64 quietMs = 1000;
constexpr qint64 redrawMs = 100;
constexpr int barWidth = 30;
} // namespace

Progress::Progress(std::FILE* output) : stream(output), enabled(isatty(fileno(output)) == 1) {}

Progress::~Progress() {
    finish();
}

void Progress::start(const QString& phase, std::uint64_t count) {
    finish();
    label = phase;
    total = count;
    stride = count >= 100000 ? 256 : 1;
    lastDraw = 0;
    clock.start();
}

void Progress::update(std::uint64_t done) {
    const qint64 now = clock.elapsed();
    if (now < quietMs || now - lastDraw < redrawMs)
        return;
    lastDraw = now;
    shown = true;
    const double share = total ? double(done) / double(total) : 1.0;
    const int filled = int(share * barWidth);
    std::fprintf(stream, "\r%-18s [%s%s] %3d%%", qPrintable(label),
                 QByteArray(filled, '#').constData(),
                 QByteArray(barWidth - filled, ' ').constData(), int(share * 100));
    std::fflush(stream);
}

void Progress::finish() {
    if (!shown)
        return;
    std::fprintf(stream, "\r%*s\r", 18 + barWidth + 8, "");
    std::fflush(stream);
    shown = false;
}

} // namespace tarnhost
