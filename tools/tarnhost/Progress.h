#pragma once

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tarnhost {

// A progress bar on stderr for one phase: drawn only when stderr is a
// terminal and only once the phase has run for more than a second, then
// redrawn at most ten times a second; finish() wipes it. Cheap to call per
// item. Three kinds of phase: items counted against a total (start()), a
// stream of unknown length (startStream(): the bytes read so far), and one
// call that cannot report how far it is (startBusy(): a marker that moves
// and the time taken, drawn by a thread of its own until finish()).
class Progress {
public:
    explicit Progress(std::FILE* output = stderr);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void start(const QString& label, std::uint64_t total);
    void startStream(const QString& label);
    void startBusy(const QString& label);
    void step(std::uint64_t done) {
        if (enabled && done % stride == 0)
            update(done);
    }
    // The same without the stride: for callers that report in large steps.
    void reached(std::uint64_t done) {
        if (enabled)
            update(done);
    }
    void finish();

    // The phase started last, finished or not: the one a failure is blamed on.
    const QString& phase() const { return label; }

private:
    void update(std::uint64_t done);
    void drawBusy();

    std::FILE* stream;
    bool enabled;
    bool shown = false;
    bool counted = true; // false: a stream, done counts bytes of an unknown total
    QString label;
    std::uint64_t total = 0;
    std::uint64_t stride = 1; // items between clock reads
    QElapsedTimer clock;
    qint64 lastDraw = 0;

    std::thread busy; // runs drawBusy() while a startBusy() phase lasts
    std::mutex busyMutex;
    std::condition_variable busyEnd;
    bool busyEnded = false;
};

} // namespace tarnhost
