#pragma once

namespace tarnhost {

// Qt wants a UTF-8 character type and, given another (the C locale of many
// containers and CI runners), says so on stderr before it switches. Called
// first in main, before Qt starts: when the environment names no UTF-8 locale,
// the character type becomes C.UTF-8 and every other category keeps what the
// environment names, so that the program prints the same in every locale.
// Changes only this process's environment; when C.UTF-8 is missing too, it
// leaves the choice to Qt.
void useUtf8CharacterType();

} // namespace tarnhost
