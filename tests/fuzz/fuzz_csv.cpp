// libFuzzer target: arbitrary bytes as a CSV drawing for tarnhost's reader.
// It must not crash or hang, and it must account for every line: a blank
// or comment line is passed over, every other line is either an entry or
// reported once, with its own line number, in file order. A line without
// six fields must be reported as such; an accepted line's numbers must be
// what the C library reads from its fields (strtod and strtol, C locale),
// and an echoed field is never longer than 40 characters and "…".

#include "CsvDrawing.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Totals {
    unsigned long long inputs = 0, lines = 0, passedOver = 0, entries = 0, reported = 0,
                       fieldCounts = 0, numbers = 0, nans = 0, cut = 0;
} totals;

// Every figure is counted as the run goes; a mismatch aborts before this.
void printTotals() {
    std::fprintf(stderr,
                 "fuzz_csv totals: %llu inputs, %llu lines (%llu blank or comments, %llu entries, "
                 "%llu reported: %llu with a wrong field count, %llu with a bad number, %llu "
                 "with NaN; %llu echoes cut)\n",
                 totals.inputs, totals.lines, totals.passedOver, totals.entries, totals.reported,
                 totals.fieldCounts, totals.numbers, totals.nans, totals.cut);
}

[[noreturn]] void fail(const char* what, qint64 line) {
    std::fprintf(stderr, "fuzz_csv: line %lld: %s\n", static_cast<long long>(line), what);
    std::abort();
}

// The input's lines as QIODevice::readLine gives them: up to and with '\n'.
std::vector<QByteArray> linesOf(const QByteArray& input) {
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < input.size()) {
        qsizetype end = input.indexOf('\n', start);
        end = end < 0 ? input.size() : end + 1;
        lines.push_back(input.mid(start, end - start));
        start = end;
    }
    return lines;
}

bool sameDouble(double a, double b) {
    return a == b && std::signbit(a) == std::signbit(b);
}

void checkEntry(const QByteArray& line, const tarnhost::Entry& e, qint64 number) {
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() != 6)
        fail("an entry from a line without six fields", number);
    for (int f = 0; f < 2; ++f) {
        const QByteArray field = fields[f].trimmed();
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(field.constData(), &end, 10);
        if (errno || end != field.constData() + field.size() || v < INT_MIN || v > INT_MAX ||
            v != (f == 0 ? e.id : e.pos))
            fail("an accepted id or pos differs from strtoll", number);
    }
    const double got[4] = {e.x1, e.y1, e.x2, e.y2};
    for (int f = 2; f < 6; ++f) {
        const QByteArray field = fields[f].trimmed();
        char* end = nullptr;
        const double v = std::strtod(field.constData(), &end);
        if (end != field.constData() + field.size() || !sameDouble(v, got[f - 2]))
            fail("an accepted coordinate differs from strtod", number);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(printTotals);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++totals.inputs;
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    struct Report {
        qint64 line;
        QString reason;
    };
    std::vector<Report> reports;
    tarnhost::Drawing drawing;
    QString error;
    if (!tarnhost::readCsvDrawing(buffer, QStringLiteral("fuzz.csv"), drawing, error,
                                  [&](const QString& file, qint64 line, const QString& reason) {
                                      if (file != QLatin1String("fuzz.csv"))
                                          fail("a report names another file", line);
                                      reports.push_back({line, reason});
                                  }))
        fail("a buffer could not be read", 0);

    const std::vector<QByteArray> lines = linesOf(input);
    totals.lines += lines.size();
    std::size_t nextReport = 0, nextEntry = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const qint64 number = qint64(i) + 1;
        QByteArray raw = lines[i];
        if (i == 0 && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        const QByteArray line = raw.trimmed();
        const bool reported = nextReport < reports.size() && reports[nextReport].line == number;
        if (line.isEmpty() || line.startsWith('#')) {
            if (reported)
                fail("a blank or comment line was reported", number);
            ++totals.passedOver;
            continue;
        }
        const bool sixFields = line.count(',') == 5;
        if (!reported) {
            if (nextEntry >= drawing.entries.size())
                fail("a line is neither an entry nor reported", number);
            checkEntry(line, drawing.entries[nextEntry++], number);
            ++totals.entries;
            continue;
        }
        const QString& reason = reports[nextReport++].reason;
        ++totals.reported;
        if (reason.startsWith(QLatin1String("expected 6 fields"))) {
            if (sixFields)
                fail("a line of six fields was reported for its field count", number);
            ++totals.fieldCounts;
        } else if (!sixFields) {
            fail("a line without six fields was reported for another reason", number);
        } else if (reason.endsWith(QLatin1String(" is NaN"))) {
            ++totals.nans;
        } else {
            const qsizetype quote = reason.indexOf(QLatin1Char('"'));
            if (quote < 0 || !reason.endsWith(QLatin1Char('"')))
                fail("a bad number's reason does not quote it", number);
            const QString echoed = reason.mid(quote + 1, reason.size() - quote - 2);
            const bool wasCut = echoed.endsWith(QChar(0x2026));
            if (echoed.size() > 40 + (wasCut ? 1 : 0))
                fail("an echoed field is longer than 40 characters", number);
            totals.cut += wasCut ? 1 : 0;
            ++totals.numbers;
        }
    }
    if (nextReport != reports.size())
        fail("a report names no line of the input, or comes out of order", 0);
    if (nextEntry != drawing.entries.size())
        fail("more entries than lines that hold them", 0);
    if (drawing.skippedLines != reports.size())
        fail("skippedLines differs from the lines reported", 0);
    return 0;
}
