// libFuzzer target: arbitrary bytes as a CSV drawing for tarnhost's reader.
// It must not crash or hang, and it must account for every line: a blank
// or comment line is passed over, every other line is either an entry or
// reported once, with its own line number, in file order. A line without
// six fields must be reported as such; an accepted line's numbers must be
// what the C library reads from its fields (strtod and strtol, C locale),
// and an echoed field is never longer than 40 characters and "…"; no
// reason holds a control or invisible character. An input that starts as
// UTF-16 is refused. The same bytes fed as a stream in chunks of random
// sizes give the same drawing and reports; with a short longest line, a
// line beyond it is reported as too long and every other line as before.

#include "CsvDrawing.h"

#include <QBuffer>
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Totals {
    unsigned long long inputs = 0, lines = 0, passedOver = 0, entries = 0, reported = 0,
                       fieldCounts = 0, numbers = 0, nans = 0, cut = 0, escapes = 0, hints = 0,
                       utf16 = 0, binary = 0, chunks = 0, tooLong = 0;
} totals;

// Every figure is counted as the run goes; a mismatch aborts before this.
void printTotals() {
    std::fprintf(stderr,
                 "fuzz_csv totals: %llu inputs (%llu refused as UTF-16, %llu as binary), %llu "
                 "lines (%llu blank or "
                 "comments, %llu entries, %llu reported: %llu with a wrong field count, %llu "
                 "with a bad number, %llu with NaN; %llu echoes cut, %llu with escapes, %llu "
                 "with an encoding hint); streamed in %llu chunks, %llu lines too long for a "
                 "short limit\n",
                 totals.inputs, totals.utf16, totals.binary, totals.lines, totals.passedOver,
                 totals.entries, totals.reported, totals.fieldCounts, totals.numbers, totals.nans,
                 totals.cut, totals.escapes, totals.hints, totals.chunks, totals.tooLong);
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

// The characters of an echoed field before escaping: an escape is one, a
// character beyond U+FFFF two, as the reader counts them.
qsizetype unescapedLength(const QString& echoed, bool& escaped) {
    qsizetype length = 0;
    for (qsizetype i = 0; i < echoed.size(); ++i, ++length) {
        if (echoed.at(i) != QLatin1Char('\\'))
            continue;
        escaped = true;
        if (i + 1 == echoed.size())
            return -1;
        const QChar next = echoed.at(i + 1);
        if (next == QLatin1Char('x')) {
            i += 3;
        } else if (next == QLatin1Char('u')) {
            const qsizetype close = echoed.indexOf(QLatin1Char('}'), i);
            if (close < 0)
                return -1;
            if (echoed.mid(i + 3, close - i - 3).toUInt(nullptr, 16) > 0xffff)
                ++length;
            i = close;
        } else if (next == QLatin1Char('\\') || next == QLatin1Char('"')) {
            ++i;
        } else {
            return -1;
        }
    }
    return length;
}

// A reason holds no character that a terminal would act on or hide.
bool safeToShow(const QString& reason) {
    for (const QChar c : reason) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            c.isNonCharacter())
            return false;
    }
    return true;
}

// What the first two bytes of UTF-16 text look like: a byte-order mark, or
// an ASCII character beside a zero byte.
bool startsAsUtf16(const QByteArray& input) {
    if (input.size() < 2)
        return false;
    const auto a = static_cast<unsigned char>(input[0]), b = static_cast<unsigned char>(input[1]);
    return (a == 0xff && b == 0xfe) || (a == 0xfe && b == 0xff) || (a && a < 0x80 && !b) ||
           (!a && b && b < 0x80);
}

// A fixed sequence of chunk sizes per input, from the input's own bytes.
class ChunkSizes {
public:
    explicit ChunkSizes(const QByteArray& input) {
        for (const char c : input)
            state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    qsizetype next(qsizetype largest) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return qsizetype((state >> 33) % std::uint64_t(largest)) + 1;
    }

private:
    std::uint64_t state = 14695981039346656037ull;
};

struct Report {
    qint64 line;
    QString reason;
    bool operator==(const Report& other) const {
        return line == other.line && reason == other.reason;
    }
};

// The input through a reader fed in chunks of random sizes, lines of at most longestLine bytes.
bool readInChunks(const QByteArray& input, qsizetype longestLine, tarnhost::Drawing& drawing,
                  std::vector<Report>& reports, QString& error) {
    tarnhost::CsvDrawingReader reader(
        QStringLiteral("fuzz.csv"),
        [&](const QString&, qint64 line, const QString& reason) {
            reports.push_back({line, reason});
        },
        longestLine);
    ChunkSizes sizes(input);
    for (qsizetype at = 0; at < input.size();) {
        const qsizetype size = std::min(sizes.next(64), input.size() - at);
        ++totals.chunks;
        if (!reader.addBytes(QByteArrayView(input.constData() + at, size)))
            break;
        at += size;
    }
    return reader.finish(drawing, error);
}

bool sameEntries(const tarnhost::Drawing& a, const tarnhost::Drawing& b) {
    if (a.entries.size() != b.entries.size() || a.skippedLines != b.skippedLines ||
        a.entityCount != b.entityCount)
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const tarnhost::Entry &x = a.entries[i], &y = b.entries[i];
        if (x.id != y.id || x.pos != y.pos || std::memcmp(&x.x1, &y.x1, 4 * sizeof(double)))
            return false;
    }
    return true;
}

// id,pos,x1,y1,x2,y2 with spaces around the names allowed.
bool isHeaderLine(const QByteArray& line) {
    QByteArray names;
    for (const QByteArray& field : line.split(','))
        names += field.trimmed() + ',';
    return names == "id,pos,x1,y1,x2,y2,";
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
    std::vector<Report> reports;
    tarnhost::Drawing drawing;
    QString error;
    const bool read =
        tarnhost::readCsvDrawing(buffer, QStringLiteral("fuzz.csv"), drawing, error,
                                 [&](const QString& file, qint64 line, const QString& reason) {
                                     if (file != QLatin1String("fuzz.csv"))
                                         fail("a report names another file", line);
                                     reports.push_back({line, reason});
                                 });
    tarnhost::Drawing streamed;
    std::vector<Report> streamedReports;
    QString streamedError;
    const bool streamedRead =
        readInChunks(input, tarnhost::csvMaxLineLength, streamed, streamedReports, streamedError);
    if (streamedRead != read || streamedError != error || streamedReports != reports ||
        !sameEntries(streamed, drawing))
        fail("read in chunks, the input gives another drawing or other reports", 0);
    if (startsAsUtf16(input)) {
        if (read || !error.endsWith(QLatin1String(" looks like UTF-16: convert to UTF-8 (for "
                                                  "example with iconv -f UTF-16 -t UTF-8)")))
            fail("an input that starts as UTF-16 was read", 0);
        ++totals.utf16;
        return 0;
    }
    // Binary data: refused at its 1,025th NUL byte, by the chunked read too.
    if (input.count('\0') > tarnhost::csvMaxNulBytes) {
        if (read || !error.endsWith(QLatin1String(" holds more than 1,024 NUL bytes: it is binary "
                                                  "data, not a CSV drawing in UTF-8")))
            fail("an input of many NUL bytes was read", 0);
        ++totals.binary;
        return 0;
    }
    // Bad lines only, as many as the reader takes before it gives up.
    if (!read && error.contains(QLatin1String(" that hold data are all bad: "))) {
        if (reports.size() != tarnhost::csvMaxBadLinesFirst)
            fail("the reader gave up before the limit of bad lines", 0);
        return 0;
    }
    if (!read)
        fail("a buffer could not be read", 0);

    const std::vector<QByteArray> lines = linesOf(input);
    totals.lines += lines.size();
    std::size_t nextReport = 0, nextEntry = 0;
    bool dataSeen = false;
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
        const bool firstData = !dataSeen;
        dataSeen = true;
        if (firstData && isHeaderLine(line)) {
            if (reported)
                fail("a header line was reported", number);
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
        QString reason = reports[nextReport++].reason;
        ++totals.reported;
        if (!safeToShow(reason))
            fail("a reason holds a control or invisible character", number);
        bool named = false;
        for (const char* hint : {"; a byte-order mark in the middle of the file",
                                 "; looks like UTF-16: convert to UTF-8"}) {
            if (!reason.endsWith(QLatin1String(hint)))
                continue;
            const bool bom = hint[2] == 'a';
            if (bom ? !line.contains("\xEF\xBB\xBF") : !line.contains('\0'))
                fail("an encoding hint names what the line does not hold", number);
            reason.chop(qsizetype(std::strlen(hint)));
            ++totals.hints;
            named = true;
        }
        if (!named && line.contains("\xEF\xBB\xBF"))
            fail("a bad line with a byte-order mark inside does not name it", number);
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
            QString echoed = reason.mid(quote + 1, reason.size() - quote - 2);
            const bool wasCut = echoed.endsWith(QChar(0x2026));
            if (wasCut)
                echoed.chop(1);
            bool escaped = false;
            const qsizetype length = unescapedLength(echoed, escaped);
            if (length < 0)
                fail("an echoed field holds a backslash that starts no escape", number);
            if (length > 40)
                fail("an echoed field is longer than 40 characters", number);
            totals.cut += wasCut ? 1 : 0;
            totals.escapes += escaped ? 1 : 0;
            ++totals.numbers;
        }
    }
    if (nextReport != reports.size())
        fail("a report names no line of the input, or comes out of order", 0);
    if (nextEntry != drawing.entries.size())
        fail("more entries than lines that hold them", 0);
    if (drawing.skippedLines != reports.size())
        fail("skippedLines differs from the lines reported", 0);

    // A short longest line: the lines beyond it reported as too long, the others as before
    // (a header line too, when a line before it became a bad one). An input of as many
    // lines as the reader's limit of bad lines could become one it gives up on.
    if (lines.size() >= tarnhost::csvMaxBadLinesFirst)
        return 0;
    const qsizetype longest = ChunkSizes(input).next(80);
    tarnhost::Drawing limited;
    std::vector<Report> limitedReports;
    if (!readInChunks(input, longest, limited, limitedReports, error))
        fail("a short longest line made the input unreadable", 0);
    const QString tooLong = QStringLiteral("the line is longer than %1 bytes").arg(longest);
    std::vector<Report> expected;
    std::size_t nextWhole = 0;
    bool limitedDataSeen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const qint64 number = qint64(i) + 1;
        const qsizetype length = lines[i].size() - (lines[i].endsWith('\n') ? 1 : 0);
        while (nextWhole < reports.size() && reports[nextWhole].line < number)
            ++nextWhole;
        QByteArray raw = lines[i];
        if (i == 0 && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        const QByteArray line = raw.trimmed();
        const bool holdsData = length > longest || !(line.isEmpty() || line.startsWith('#'));
        const bool firstData = holdsData && !limitedDataSeen;
        limitedDataSeen = limitedDataSeen || holdsData;
        if (length > longest) {
            expected.push_back({number, tooLong});
            ++totals.tooLong;
        } else if (nextWhole < reports.size() && reports[nextWhole].line == number) {
            expected.push_back(reports[nextWhole]);
        } else if (!firstData && isHeaderLine(line)) {
            // Taken as the header in the whole read, data now.
            bool wasHeader = true;
            for (std::size_t j = 0; j < i && wasHeader; ++j) {
                QByteArray before = lines[j];
                if (j == 0 && before.startsWith("\xEF\xBB\xBF"))
                    before.remove(0, 3);
                before = before.trimmed();
                wasHeader = before.isEmpty() || before.startsWith('#');
            }
            if (wasHeader)
                expected.push_back({number, QStringLiteral("id is not a 32-bit integer: \"id\"")});
        }
    }
    if (limitedReports != expected)
        fail("with a short longest line, other lines are reported", 0);
    return 0;
}
