// The user's language, the stand-in for the user default language id.
#pragma once

#include <string>

namespace os {

// The user's message locale without encoding or modifier, e.g. "ja_JP", "zh_TW", "en": the
// first non-empty of LC_ALL, LC_MESSAGES and LANG. "C" and "POSIX" (and no setting at all)
// answer "en", the language of the C locale's messages.
std::string getUserLocale();

}  // namespace os
