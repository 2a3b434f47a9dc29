/*
 * Formats counts, times, rates and sizes as short English texts. The functions keep no state, and
 * their output does not follow the user's locale: groupedNumber fixes English, and plain %1
 * placeholders format numbers in the C locale.
 */
#include "Format.h"

#include <QLocale>

namespace tarnhost {

QString groupedNumber(std::uint64_t value) {
    return QLocale(QLocale::English).toString(qulonglong(value));
}

// With one decimal, 0.00099994 s is still "999.9 us", while 0.00099996 s becomes "1.0 ms" instead
// of "1000.0 us".
QString duration(double seconds) {
    // The bounds are where the next unit's figure would round to 1000.0.
    if (seconds < 0.99995e-3)
        return QStringLiteral("%1 us").arg(seconds * 1e6, 0, 'f', 1);
    if (seconds < 0.99995)
        return QStringLiteral("%1 ms").arg(seconds * 1e3, 0, 'f', 1);
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 2);
}

QString rate(double perSecond) {
    if (perSecond >= 1e6)
        return QStringLiteral("%1 M/s").arg(perSecond / 1e6, 0, 'f', 2);
    if (perSecond >= 1e3)
        return QStringLiteral("%1 k/s").arg(perSecond / 1e3, 0, 'f', 1);
    return QStringLiteral("%1 /s").arg(perSecond, 0, 'f', 1);
}

QString byteSize(std::uint64_t bytes) {
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MiB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    if (bytes >= 1024)
        return QStringLiteral("%1 KiB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 B").arg(bytes);
}

QString ordinal(std::uint64_t n) {
    // The last two digits are tested first because 11 to 13 break the pattern of the last digit:
    // 112 gives "112th", but 122 gives "122nd".
    const std::uint64_t lastTwo = n % 100, last = n % 10;
    const char* suffix = (lastTwo >= 11 && lastTwo <= 13) ? "th"
                         : last == 1                      ? "st"
                         : last == 2                      ? "nd"
                         : last == 3                      ? "rd"
                                                          : "th";
    return QString::number(n) + QLatin1String(suffix);
}

// Only exactly 1 takes the singular, so zero reads "0 lines". An empty plural means noun plus "s";
// irregular nouns must pass their own.
QString counted(std::uint64_t n, const QString& noun, const QString& plural) {
    return groupedNumber(n) + QLatin1Char(' ') +
           (n == 1             ? noun
            : plural.isEmpty() ? noun + QLatin1Char('s')
                               : plural);
}

} // namespace tarnhost
