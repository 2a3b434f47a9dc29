#pragma once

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
// argument), character by character.
QString escapedText(QStringView text);

} // namespace tarnhost
