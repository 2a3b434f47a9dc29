#include "CsvDrawing.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <unordered_set>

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

constexpr int echoLimit = 40;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII-only case folding: the rule must not depend on the locale.
bool equalsIgnoringCase(const char* begin, const char* end, const char* word) {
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
    if (digits == end || !isDigit(*digits))
        return false;
    if (*begin == '+')
        ++begin;
    const std::from_chars_result r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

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
        for (; p != end && isDigit(*p); ++p)
            exponent =
                std::min(exponent * 10 + (*p - '0'), 1000000000LL); // saturates far out of range
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != end)
        return Number::Bad;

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

bool parseLine(const QByteArray& line, Entry& entry, QString& reason) {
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

QString echoedField(const QByteArray& field) {
    // A character takes at most 4 bytes: this prefix holds more than the limit when the field does.
    // A byte-order mark inside a line is data, and shown as such.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decode(field.left(4 * (echoLimit + 1)));
    if (text.size() <= echoLimit)
        return text;
    qsizetype cut = echoLimit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // keep a character whole
    text.truncate(cut);
    text += QChar(0x2026);
    return text;
}

bool readCsvDrawing(QIODevice& device, const QString& name, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine) {
    drawing = Drawing();
    Drawing read;
    read.name = name;
    std::unordered_set<int> ids;
    qint64 lineNumber = 0;
    QString reason;
    while (!device.atEnd()) {
        QByteArray raw = device.readLine();
        if (raw.isEmpty()) {
            error = QStringLiteral("cannot read %1 after line %2: %3")
                        .arg(name)
                        .arg(lineNumber)
                        .arg(device.errorString());
            return false;
        }
        ++lineNumber;
        if (lineNumber == 1 && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        Entry entry;
        if (!parseLine(line, entry, reason)) {
            ++read.skippedLines;
            if (reportBadLine)
                reportBadLine(name, lineNumber, reason);
            continue;
        }
        read.entries.push_back(entry);
        ids.insert(entry.id);
    }
    read.entityCount = ids.size();
    drawing = std::move(read);
    return true;
}

bool readCsvDrawing(const QString& path, Drawing& drawing, QString& error,
                    const BadLineReport& reportBadLine) {
    drawing = Drawing();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!readCsvDrawing(file, path, drawing, error, reportBadLine))
        return false;
    drawing.name = QFileInfo(path).fileName();
    return true;
}

} // namespace tarnhost
