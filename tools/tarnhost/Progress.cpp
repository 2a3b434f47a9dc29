/*
 * Draws one line on a terminal and redraws it in place after a carriage return. startStream() and
 * startBusy() build on start(); update() draws on the caller's thread, drawBusy() on its own. Both
 * set shown, which tells finish() whether there is a line to wipe. start() calls finish() first,
 * so that the thread of an earlier phase has ended before label and clock change.
 */
#include "Progress.h"

#include "Format.h"

#include <chrono>
#include <system_error>
#include <unistd.h>

namespace tarnhost {

namespace {
constexpr qint64 quietMs = 1000;
constexpr qint64 redrawMs = 100;
constexpr int barWidth = 30;
constexpr int markerWidth = 4; // of the moving marker of a busy phase
// The width that finish() blanks: 60 columns, of which a counted bar with a label of up to 18
// characters takes 56.
constexpr int lineWidth = 18 + barWidth + 12;
} // namespace

Progress::Progress(std::FILE* output) : stream(output), enabled(isatty(fileno(output)) == 1) {}

Progress::~Progress() {
    finish();
}

void Progress::start(const QString& phase, std::uint64_t count) {
    finish();
    label = phase;
    total = count;
    counted = true;
    // With 256, step() goes on to read the clock only at items 0, 256, 512 and so on.
    stride = count >= 100000 ? 256 : 1;
    lastDraw = 0;
    clock.start();
}

void Progress::startStream(const QString& phase) {
    start(phase, 0);
    counted = false;
}

void Progress::startBusy(const QString& phase) {
    start(phase, 0);
    if (!enabled)
        return;
    busyEnded = false;
    try {
        busy = std::thread([this] { drawBusy(); });
    } catch (const std::system_error&) {
        // No thread to draw with: the phase runs without a bar.
    }
}

void Progress::drawBusy() {
    std::unique_lock<std::mutex> lock(busyMutex);
    for (int frame = 0;; ++frame) {
        // Waiting releases the mutex, so finish() can set busyEnded; the predicate ends the thread
        // even if the notification came before the wait.
        if (busyEnd.wait_for(lock, std::chrono::milliseconds(redrawMs),
                             [this] { return busyEnded; }))
            return;
        const qint64 now = clock.elapsed();
        if (now < quietMs)
            continue;
        // The marker runs to the right end and back.
        const int span = barWidth - markerWidth;
        // span is 26: frames 0 to 26 move from 0 to 26, frame 27 is back at 25 and frame 52 at 0.
        const int at = frame % (2 * span) < span ? frame % span : span - frame % span;
        QByteArray bar(barWidth, ' ');
        bar.replace(at, markerWidth, QByteArray(markerWidth, '#'));
        std::fprintf(stream, "\r%-18s [%s] %s", qPrintable(label), bar.constData(),
                     qPrintable(duration(double(now) / 1000)));
        std::fflush(stream);
        shown = true;
    }
}

void Progress::update(std::uint64_t done) {
    const qint64 now = clock.elapsed();
    if (now < quietMs || now - lastDraw < redrawMs)
        return;
    lastDraw = now;
    shown = true;
    if (!counted) {
        std::fprintf(stream, "\r%-18s %s so far", qPrintable(label), qPrintable(byteSize(done)));
        std::fflush(stream);
        return;
    }
    // 45 of 200 is 0.225: 6 of the 30 cells and 22%. A total of 0 counts as complete, which avoids
    // dividing by it.
    const double share = total ? double(done) / double(total) : 1.0;
    const int filled = int(share * barWidth);
    std::fprintf(stream, "\r%-18s [%s%s] %3d%%", qPrintable(label),
                 QByteArray(filled, '#').constData(),
                 QByteArray(barWidth - filled, ' ').constData(), int(share * 100));
    std::fflush(stream);
}

void Progress::finish() {
    if (busy.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(busyMutex);
            busyEnded = true;
        }
        busyEnd.notify_one();
        // Joined before shown is read below, since the thread writes it.
        busy.join();
    }
    if (!shown)
        return;
    std::fprintf(stream, "\r%*s\r", lineWidth, "");
    std::fflush(stream);
    shown = false;
}

} // namespace tarnhost
