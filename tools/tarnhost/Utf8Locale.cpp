#include "Utf8Locale.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <strings.h>

namespace tarnhost {

namespace {

// The categories that LC_ALL overrides, apart from the character type.
const char* const otherCategories[] = {
    "LC_COLLATE",        "LC_MESSAGES",    "LC_MONETARY", "LC_NUMERIC", "LC_TIME",     "LC_ADDRESS",
    "LC_IDENTIFICATION", "LC_MEASUREMENT", "LC_NAME",     "LC_PAPER",   "LC_TELEPHONE"};

// Loads the locale that the environment names, as Qt does; false when the
// environment names one this machine lacks or its character type is not UTF-8.
bool environmentLocaleIsUtf8() {
    if (!std::setlocale(LC_ALL, ""))
        return false;
    const char* codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

} // namespace

void useUtf8CharacterType() {
    if (environmentLocaleIsUtf8())
        return;
    // LC_ALL outranks LC_CTYPE: its locale moves to LANG, which the other
    // categories then fall back to, as they did under LC_ALL.
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        setenv("LANG", all, 1);
        unsetenv("LC_ALL");
        for (const char* category : otherCategories)
            unsetenv(category);
    }
    setenv("LC_CTYPE", "C.UTF-8", 1);
    // A locale this machine lacks leaves every category in C: then C.UTF-8
    // for all of them is the same apart from the character type.
    if (!environmentLocaleIsUtf8())
        setenv("LC_ALL", "C.UTF-8", 1);
}

} // namespace tarnhost
