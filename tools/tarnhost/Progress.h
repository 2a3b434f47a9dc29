#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <cstdio>

namespace tarnhost {

// A progress bar on stderr for one phase: drawn only when stderr is a
// terminal and only once the phase has run for more than a second, then
// redrawn at most ten times a second; finish() wipes it. Cheap to call per item.
class Progress {
public:
    explicit Progress(std::FILE* output = stderr);
    ~Progress();

    void start(const QString& label, std::uint64_t total);
    void step(std::uint64_t done) {
        if (enabled && done % stride == 0)
            update(done);
    }
    void finish();

private:
    void update(std::uint64_t done);

    std::FILE* stream;
    bool enabled;
    bool shown = false;
    QString label;
    std::uint64_t total = 0;
    std::uint64_t stride = 1; // items between clock reads
    QElapsedTimer clock;
    qint64 lastDraw = 0;
};

} // namespace tarnhost
