/*
 * Turns CSV text that arrives in chunks of any size into a Drawing, and stops early on input that
 * cannot be one. Both readCsvDrawing overloads pass what they read to addBytes until the input
 * ends or is refused, then take the result from finish. addBytes tests the first two bytes for
 * UTF-16, counts NUL bytes and feeds the line splitter, which calls back readLine; that stores an
 * entry or reports a bad line. The shared string refusal is the stop signal: once set, later lines
 * and chunks are ignored and finish returns it as the error.
 */
#include "CsvDrawing.h"

#include "Format.h"
#include "InputStream.h"
#include "Progress.h"
#include "SafeText.h"

#include <QIODevice>
#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

namespace tarnhost {

const char* const csvNumberRule =
    "id and pos are whole decimal numbers from -2147483648 to 2147483647. A coordinate is a "
    "decimal number (an optional sign, digits with an optional point, an optional exponent: "
    "12, -0.5, .5, 3e2, 1.5E-3) or inf or infinity with an optional sign, in any case; a "
    "number beyond the range of a double counts as an infinity of its sign and one too small "
    "for a double as a zero of its sign (the index clamps x and y into [-1e150, 1e150]). nan "
    "in any case, with or without a sign, is reported as NaN. Anything else, hexadecimal "
    "included, is not a number. Spaces around a field are ignored.";

namespace {

constexpr qsizetype readChunkSize = 64 * 1024;
constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF");

// What the first two bytes of a text in UTF-16 look like: a byte-order mark,
// or an ASCII character next to a zero byte.
bool startsAsUtf16(QByteArrayView head) {
    // Needs at least two bytes, which addBytes ensures before it calls. The casts matter where
    // char is signed, since 0xff would otherwise never compare equal. "id" in little-endian UTF-16
    // starts 0x69 0x00 and matches; two zero bytes match nothing here and are left to the NUL
    // count.
    const auto a = static_cast<unsigned char>(head[0]), b = static_cast<unsigned char>(head[1]);
    return (a == 0xff && b == 0xfe) || (a == 0xfe && b == 0xff) || (a != 0 && a < 0x80 && b == 0) ||
           (a == 0 && b != 0 && b < 0x80);
}

// What a bad line holds that names a likely cause; empty when nothing does.
QString encodingHint(QByteArrayView line) {
    const auto zeros = std::count(line.begin(), line.end(), '\0');
    // ASCII text in UTF-16 is about half zero bytes, so a third is enough to tell it from a stray
    // NUL: in a line of 30 bytes, 10 zeros give the hint and 9 do not.
    if (zeros > 0 && 3 * zeros >= line.size())
        return QStringLiteral("looks like UTF-16: convert to UTF-8");
    if (std::search(line.begin(), line.end(), utf8Bom.begin(), utf8Bom.end()) != line.end())
        return QStringLiteral("a byte-order mark in the middle of the file");
    return QString();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII-only case folding: the rule must not depend on the locale.
bool equalsIgnoringCase(const char* begin, const char* end, const char* word) {
    // Only the field is folded, so word must be in lower case. The whole range has to match:
    // against "inf", "info" fails inside the loop and "in" fails at the final test.
    for (; begin != end; ++begin, ++word) {
        if (!*word)
            return false;
        char c = *begin;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != *word)
            return false;
    }
    return !*word;
}

bool parseInt(const QByteArray& field, int& value) {
    const char* begin = field.constData();
    const char* const end = begin + field.size();
    // One optional sign, then digits only; from_chars takes '-' but not '+'.
    const char* digits = begin;
    if (digits != end && (*digits == '+' || *digits == '-'))
        ++digits;
    // A digit must follow the sign, which rejects an empty field, a lone sign and "+-5"; without
    // this test, skipping the '+' below would let "+-5" through as -5.
    if (digits == end || !isDigit(*digits))
        return false;
    if (*begin == '+')
        ++begin;
    const std::from_chars_result r = std::from_chars(begin, end, value);
    // The error code catches a value outside int, such as 2147483648; the end pointer catches
    // trailing characters, as in "12a". In the second case value has already been written, so
    // callers must go by the result.
    return r.ec == std::errc() && r.ptr == end;
}

// NaN is kept apart from Bad so that parseLine can give it a reason of its own; value is set only
// with Value.
enum class Number { Value, NaN, Bad };

// A coordinate by the rule: the decimal syntax is checked here, the value
// comes from std::from_chars (correctly rounded, independent of the locale).
Number parseCoordinate(const QByteArray& field, double& value) {
    const char* p = field.constData();
    const char* const end = p + field.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const double sign = negative ? -1.0 : 1.0;
    if (equalsIgnoringCase(p, end, "inf") || equalsIgnoringCase(p, end, "infinity")) {
        value = sign * std::numeric_limits<double>::infinity();
        return Number::Value;
    }
    if (equalsIgnoringCase(p, end, "nan"))
        return Number::NaN;

    // digits [. digits] | . digits, then [e [sign] digits]. The decimal
    // exponent of the leading non-zero digit is tracked to tell an overflow
    // from an underflow.
    const char* const mantissa = p;
    // In "120" the two digits after the 1 raise this to 2; in "0.05" the zero after the point and
    // the 5 lower it to -2, as 0.05 is 5e-2. Zeros before the first non-zero digit of the whole
    // part leave it alone.
    long long leading = 0; // that exponent, before the written exponent
    bool nonZero = false;
    std::size_t digits = 0;
    for (; p != end && isDigit(*p); ++p, ++digits) {
        if (nonZero)
            ++leading;
        else if (*p != '0')
            nonZero = true;
    }
    if (p != end && *p == '.') {
        ++p;
        for (; p != end && isDigit(*p); ++p, ++digits) {
            if (!nonZero) {
                --leading;
                nonZero = *p != '0';
            }
        }
    }
    // Rejects an empty field, a lone sign, "." and "e5", while "5." and ".5" pass because digits
    // on either side of the point count.
    if (digits == 0)
        return Number::Bad;
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        if (p == end || !isDigit(*p))
            return Number::Bad;
        // The cap keeps the product within long long however many digits are written, and the loop
        // still consumes them all so that the end test below stays valid.
        for (; p != end && isDigit(*p); ++p)
            exponent =
                std::min(exponent * 10 + (*p - '0'), 1000000000LL); // saturates far out of range
        if (negativeExponent)
            exponent = -exponent;
    }
    // Leftover characters make the field bad: "0x10" stops at the x and "1.2.3" at the second
    // point.
    if (p != end)
        return Number::Bad;

    // Parsing starts after the sign because from_chars does not take '+'. The sign is multiplied
    // in afterwards, which also keeps "-0" a negative zero.
    double parsed = 0;
    const std::from_chars_result r =
        std::from_chars(mantissa, end, parsed, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range: an infinity when the number is large, else a zero.
        const bool large = nonZero && leading + exponent > 0;
        value = sign * (large ? std::numeric_limits<double>::infinity() : 0.0);
        return Number::Value;
    }
    if (r.ec != std::errc() || r.ptr != end)
        return Number::Bad;
    value = sign * parsed;
    return Number::Value;
}

// The line that names the fields: id,pos,x1,y1,x2,y2, spaces around them allowed.
bool isHeader(const QByteArray& line) {
    // The names are matched with case, so "ID,pos,x1,y1,x2,y2" is no header and goes on to be
    // reported as a bad line.
    static const char* const names[6] = {"id", "pos", "x1", "y1", "x2", "y2"};
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() != 6)
        return false;
    for (int f = 0; f < 6; ++f) {
        if (fields[f].trimmed() != names[f])
            return false;
    }
    return true;
}

bool parseLine(const QByteArray& line, Entry& entry, QString& reason) {
    // split keeps empty fields: "1,0,,2,3,4" still has six and fails on x1, while a trailing comma
    // makes a seventh and fails the count. Checking stops at the first bad field, and entry is
    // written only when all six are good.
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() != 6) {
        reason =
            QStringLiteral("expected 6 fields (id,pos,x1,y1,x2,y2), found %1").arg(fields.size());
        return false;
    }
    static const char* const names[6] = {"id", "pos", "x1", "y1", "x2", "y2"};
    int ints[2];
    double coords[4];
    for (int f = 0; f < 6; ++f) {
        const QByteArray field = fields[f].trimmed();
        const Number number = f < 2 ? (parseInt(field, ints[f]) ? Number::Value : Number::Bad)
                                    : parseCoordinate(field, coords[f - 2]);
        if (number == Number::NaN) {
            reason = QStringLiteral("%1 is NaN").arg(QLatin1String(names[f]));
            return false;
        }
        if (number == Number::Bad) {
            reason =
                QStringLiteral("%1 is not %2: \"%3\"")
                    .arg(QLatin1String(names[f]),
                         f < 2 ? QStringLiteral("a 32-bit integer") : QStringLiteral("a number"),
                         echoedField(field));
            return false;
        }
    }
    entry = Entry{ints[0], ints[1], coords[0], coords[1], coords[2], coords[3]};
    return true;
}

} // namespace

QString echoedField(QByteArrayView field) {
    return escapedBytes(field, csvEchoLimit);
}

// The callback captures this, so the reader must stay at its address while it is fed. lines is
// initialised from maxLineLength and relies on that member being declared before it.
CsvDrawingReader::CsvDrawingReader(const QString& inputName, BadLineReport report,
                                   qsizetype longestLine)
    : name(inputName), reportBadLine(std::move(report)), maxLineLength(longestLine),
      lines(maxLineLength, [this](QByteArrayView line, qint64 number, bool tooLong) {
          readLine(line, number, tooLong);
      }) {
    read.name = name;
    lines.giveUpBeyond(csvEndlessLineLength);
}

void CsvDrawingReader::readLine(QByteArrayView raw, qint64 number, bool tooLong) {
    // A refusal can come in the middle of a chunk, when further lines of the same chunk may still
    // be handed over; they are dropped unreported.
    if (!refusal.isEmpty())
        return;
    QString reason;
    if (tooLong) {
        // An overlong line counts as data too, so a header after it is no longer accepted.
        dataSeen = true;
        reason =
            QStringLiteral("the line is longer than %1 bytes").arg(groupedNumber(maxLineLength));
    } else {
        // The mark has to go before the comment and header tests, which would otherwise not
        // recognise a first line that starts with it.
        if (number == 1 && raw.startsWith(utf8Bom))
            raw = raw.sliced(3);
        const QByteArray line = raw.trimmed().toByteArray();
        if (line.isEmpty() || line.startsWith('#'))
            return;
        // Only the first line that is neither blank nor a comment can be the header. The header
        // itself sets dataSeen, so a repeated one is reported as bad.
        const bool firstData = !dataSeen;
        dataSeen = true;
        if (firstData && isHeader(line))
            return;
        Entry entry;
        if (parseLine(line, entry, reason)) {
            read.entries.push_back(entry);
            // Lines may share an id, so the set counts entities apart from entries: ids 7, 7 and 9
            // give three entries and an entityCount of 2.
            ids.insert(entry.id);
            return;
        }
        if (const QString hint = encodingHint(line); !hint.isEmpty())
            reason += QStringLiteral("; ") + hint;
    }
    ++read.skippedLines;
    if (reportBadLine)
        reportBadLine(name, number, reason);
    // One good entry switches this limit off for the rest of the input. The line that reaches the
    // limit has already been reported and counted.
    if (read.entries.empty() && read.skippedLines >= csvMaxBadLinesFirst)
        refusal = QStringLiteral("the first %1 lines of %2 that hold data are all bad: it is not "
                                 "a CSV drawing of lines id,pos,x1,y1,x2,y2")
                      .arg(groupedNumber(csvMaxBadLinesFirst), name);
}

// Refuses the input once what was fed shows that it is no drawing.
void CsvDrawingReader::checkStillADrawing(const QString& binary) {
    // readLine may have refused the input during the feed just done; the first reason is kept.
    if (!refusal.isEmpty())
        return;
    if (!binary.isEmpty())
        refusal = binary;
    else if (lines.gaveUp())
        refusal = QStringLiteral("line %1 of %2 runs on over %3 bytes without an end: it is not "
                                 "a CSV drawing")
                      .arg(lines.lineCount() + 1)
                      .arg(name, groupedNumber(std::uint64_t(csvEndlessLineLength)));
}

// The part of chunk before the NUL byte that makes the input binary, with
// binary set to say so: all of it while there are few. The lines before that
// byte are read, whatever the chunks the input comes in.
QByteArrayView CsvDrawingReader::beforeTooManyNuls(QByteArrayView chunk, QString& binary) {
    // An empty chunk may have no data pointer at all, which memchr must not get.
    if (chunk.isEmpty())
        return chunk;
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\0', std::size_t(end - p))))) {
        // The count runs on across chunks. Exactly csvMaxNulBytes are allowed; the next one ends
        // the input, and the bytes before it are returned for reading.
        if (++nulBytes > csvMaxNulBytes) {
            binary = QStringLiteral("%1 holds more than %2 NUL bytes: it is binary data, not a "
                                    "CSV drawing in UTF-8")
                         .arg(name, groupedNumber(std::uint64_t(csvMaxNulBytes)));
            return chunk.first(p - chunk.data());
        }
        ++p;
    }
    return chunk;
}

bool CsvDrawingReader::addBytes(QByteArrayView chunk) {
    if (!refusal.isEmpty())
        return false;
    // Until two bytes have arrived they are only collected, so a first chunk of one byte returns
    // true without any line being read.
    if (!headChecked) {
        head.append(chunk.data(), chunk.size());
        if (head.size() < 2)
            return true;
        headChecked = true;
        if (startsAsUtf16(head)) {
            refusal = QStringLiteral("%1 looks like UTF-16: convert to UTF-8 (for example with "
                                     "iconv -f UTF-16 -t UTF-8)")
                          .arg(name);
            return false;
        }
        // chunk now views the memory of head, so head may be released only after the feed below.
        chunk = head;
    }
    QString binary;
    lines.feed(beforeTooManyNuls(chunk, binary));
    // This must follow the feed: with refusal set first, readLine would ignore the good lines
    // ahead of the byte that made the input binary.
    checkStillADrawing(binary);
    // Besides clearing, squeeze gives back the memory, since head may have taken in a whole large
    // chunk.
    if (!head.isEmpty()) {
        head.clear();
        head.squeeze();
    }
    return refusal.isEmpty();
}

bool CsvDrawingReader::finish(Drawing& drawing, QString& error) {
    drawing = Drawing();
    // An input of zero or one byte never got past the head check in addBytes, so what is held is
    // fed here.
    if (!headChecked) {
        headChecked = true;
        QString binary;
        lines.feed(beforeTooManyNuls(head, binary));
        checkStillADrawing(binary);
    }
    if (refusal.isEmpty())
        lines.finish();
    // Tested again because a line handed over by lines.finish() can be the one that reaches the
    // bad-line limit.
    if (!refusal.isEmpty()) {
        error = refusal;
        return false;
    }
    // read is moved out next, so the count is stored first, and finish can deliver the drawing
    // only once.
    read.entityCount = ids.size();
    drawing = std::move(read);
    return true;
}

bool readCsvDrawing(QIODevice& device, const QString& name, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine) {
    // Cleared up front because a failed read returns without reaching finish, which would
    // otherwise clear it.
    drawing = Drawing();
    CsvDrawingReader reader(name, reportBadLine);
    QByteArray chunk(readChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(chunk.data(), chunk.size());
        if (n < 0) {
            error = QStringLiteral("cannot read %1 after line %2: %3")
                        .arg(name)
                        .arg(reader.linesRead())
                        .arg(device.errorString());
            return false;
        }
        // The end of the input and a refusal leave by the same break; finish tells them apart. The
        // view covers just the n bytes read, not the whole buffer.
        if (n == 0 || !reader.addBytes(QByteArrayView(chunk.constData(), n)))
            break;
    }
    return reader.finish(drawing, error);
}

bool readCsvDrawing(const QString& path, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine, Progress* progress) {
    drawing = Drawing();
    InputStream input;
    if (!input.open(path, error))
        return false;
    CsvDrawingReader reader(input.displayName(), reportBadLine);
    QByteArray chunk(readChunkSize, Qt::Uninitialized);
    QString reason;
    std::uint64_t bytesRead = 0;
    // A size of zero gives no total to measure against, so the phase is then started as a stream.
    if (progress && input.size())
        progress->start(QStringLiteral("read file"), input.size());
    else if (progress)
        progress->startStream(QStringLiteral("read file"));
    for (;;) {
        // Reported before each read, so the phase begins at 0 and then shows the bytes the reader
        // has accepted.
        if (progress)
            progress->reached(bytesRead);
        const qint64 n = input.read(chunk.data(), chunk.size(), reason);
        if (n < 0) {
            error = QStringLiteral("cannot read %1 after line %2: %3")
                        .arg(input.displayName())
                        .arg(reader.linesRead())
                        .arg(reason);
            return false;
        }
        if (n == 0 || !reader.addBytes(QByteArrayView(chunk.constData(), n)))
            break;
        bytesRead += std::uint64_t(n);
    }
    if (progress)
        progress->finish();
    if (!reader.finish(drawing, error))
        return false;
    // The reader was given the display name for its messages, and finish put that in the drawing;
    // it is replaced here by the input's drawing name.
    drawing.name = input.drawingName();
    return true;
}

} // namespace tarnhost
