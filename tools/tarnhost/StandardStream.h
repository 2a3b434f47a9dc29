#pragma once

#include <QIODevice>
#include <QString>

namespace tarnhost {

// Standard output or standard error as a device that keeps the first failed
// write: a report cut short by a full disk or a closed terminal must not end
// as a success. Unbuffered: what QTextStream flushes is written at once.
class StandardStream : public QIODevice {
public:
    // fd is STDOUT_FILENO or STDERR_FILENO, named in messages as name.
    StandardStream(int fd, const QString& name);

    bool isSequential() const override { return true; }
    bool failed() const { return error != 0; }
    // "cannot write standard output: No space left on device"; empty while nothing failed.
    QString failure() const;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    int fd;
    QString name;
    int error = 0;
};

} // namespace tarnhost
