#include "SafeText.h"

#include <QChar>

namespace tarnhost {

const char* const escapeRule =
    "Messages show text from the input and the command line with escapes: a control "
    "character or a byte that is not valid UTF-8 as \\xHH, an invisible character (the "
    "byte-order mark, another format character, a line or paragraph separator) as \\u{HHHH}, "
    "a backslash as \\\\ and a double quote as \\\".";

namespace {

// How textOfArgument() keeps a byte that is not valid UTF-8: as the lone
// surrogate rawByteBase + byte, for the bytes 0x80 to 0xff.
constexpr char16_t rawByteBase = 0xdc00;

bool isRawByte(QChar unit) {
    return unit.unicode() >= rawByteBase + 0x80 && unit.unicode() <= rawByteBase + 0xff;
}

QString hex(char32_t value) {
    return QString::number(qulonglong(value), 16);
}

void appendByte(QString& out, unsigned char byte) {
    out += QLatin1String("\\x");
    // Keeps byte escapes at two digits: 0x0a gives \x0a, where hex alone gives a single digit.
    if (byte < 0x10)
        out += QLatin1Char('0');
    out += hex(byte);
}

// A valid code point as a message shows it.
void appendCodePoint(QString& out, char32_t c) {
    if (c < 0x20 || c == 0x7f) {
        appendByte(out, static_cast<unsigned char>(c));
        return;
    }
    if (c == '\\' || c == '"') {
        out += QLatin1Char('\\');
        out += QLatin1Char(char(c));
        return;
    }
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Other_Format ||
        category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
        category == QChar::Other_Surrogate || QChar::isNonCharacter(c)) {
        out += QLatin1String("\\u{") + hex(c) + QLatin1Char('}');
        return;
    }
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// The length of the valid UTF-8 sequence at p (before end) and its code
// point, or 0 when the bytes there are not one: overlong forms, surrogates
// and values above U+10FFFF are not valid.
int decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& c) {
    const unsigned char lead = *p;
    int length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        c = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        c = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to length bytes; a sequence cut off by the end
    // counts as invalid.
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3f);
    }
    // The lead byte alone does not rule out every bad value: e0 80 af decodes to 0x2f, below the
    // 0x800 that three bytes need.
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    return length;
}

// bytes read as UTF-8: onCodePoint for each valid sequence, onInvalidByte for
// each byte that is not part of one.
template <class CodePoint, class InvalidByte>
void walkUtf8(QByteArrayView bytes, CodePoint onCodePoint, InvalidByte onInvalidByte) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p != end) {
        char32_t c = 0;
        const int length = decodeUtf8(p, end, c);
        if (length == 0) {
            onInvalidByte(*p++);
            continue;
        }
        onCodePoint(c);
        p += length;
    }
}

} // namespace

QString escapedBytes(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    walkUtf8(
        bytes, [&](char32_t c) { appendCodePoint(out, c); },
        [&](unsigned char byte) { appendByte(out, byte); });
    return out;
}

QString escapedBytes(QByteArrayView bytes, qsizetype maxCharacters) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = begin + bytes.size();
    const auto* p = begin;
    for (qsizetype characters = 0; p != end;) {
        char32_t c = 0;
        const int length = decodeUtf8(p, end, c);
        characters += length != 0 && c > 0xffff ? 2 : 1;
        // p still points at the character that does not fit, so the cut falls between characters.
        // With a limit of 3, two letters and an emoji count 1, 2, 4, and only the letters stay
        // before the ellipsis.
        if (characters > maxCharacters)
            return escapedBytes(bytes.first(p - begin)) + QChar(0x2026);
        p += length == 0 ? 1 : length;
    }
    return escapedBytes(bytes);
}

QString escapedText(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            appendCodePoint(out, QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else if (isRawByte(unit)) {
            appendByte(out, static_cast<unsigned char>(unit.unicode() - rawByteBase));
        } else {
            appendCodePoint(out, unit.unicode());
        }
    }
    return out;
}

QString textOfArgument(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    walkUtf8(
        bytes, [&](char32_t c) { text += QString::fromUcs4(&c, 1); },
        [&](unsigned char byte) { text += QChar(char16_t(rawByteBase + byte)); });
    return text;
}

QByteArray bytesOfName(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isRawByte(text.at(i)))
            continue;
        bytes += text.mid(start, i - start).toUtf8();
        if (i < text.size())
            bytes += char(text.at(i).unicode() - rawByteBase);
        start = i + 1;
    }
    return bytes;
}

bool keepsRawBytes(QStringView text) {
    for (const QChar unit : text) {
        if (isRawByte(unit))
            return true;
    }
    return false;
}

} // namespace tarnhost
