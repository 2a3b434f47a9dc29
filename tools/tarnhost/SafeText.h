#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tarnhost {

// How a message shows bytes of input and text from the command line, also
// printed by 'tarnhost run --help'.
extern const char* const escapeRule;

// Bytes as a message shows them, read as UTF-8: a control character or a byte
// that is not part of valid UTF-8 as \xHH, an invisible character (a format
// character such as the byte-order mark U+FEFF, a line or paragraph separator,
// a C1 control, a noncharacter) as \u{HHHH}, a backslash as \\ and a double
// quote as \"; everything else as it is. The result never holds a control
// character, whatever the input.
QString escapedBytes(QByteArrayView bytes);

// At most maxCharacters characters of bytes (a character beyond U+FFFF counts
// two, a byte that is not valid UTF-8 one, a character is never split),
// escaped as above, and "…" appended when bytes holds more.
QString escapedBytes(QByteArrayView bytes, qsizetype maxCharacters);

// The same for text that is already decoded (a file name, a command-line
// argument), character by character; a byte that textOfArgument() kept as
// \xHH.
QString escapedText(QStringView text);

// Names on Linux are bytes, not text: a command-line argument read as UTF-8,
// each byte that is not part of valid UTF-8 kept as a lone surrogate
// U+DC80..U+DCFF (valid UTF-8 never decodes to one), so that a name goes back
// to exactly the bytes given.
QString textOfArgument(QByteArrayView bytes);

// The bytes that text stands for: UTF-8, each byte kept by textOfArgument()
// as it was.
QByteArray bytesOfName(QStringView text);

// Whether text keeps a byte that is not valid UTF-8.
bool keepsRawBytes(QStringView text);

} // namespace tarnhost
