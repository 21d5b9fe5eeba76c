/*
 * Works out the language from the environment at each call, keeping nothing between calls.
 */
#include "os/system/user_locale.h"

#include <cstdlib>

namespace os {

std::string getUserLocale() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    std::string locale = value ? value : "";
    // Cutting comes before the comparison below, so "C.UTF-8" becomes "C" and then "en".
    size_t cut = locale.find_first_of(".@");
    if (cut != std::string::npos) locale.resize(cut);
    if (locale.empty() || locale == "C" || locale == "POSIX") locale = "en";
    return locale;
}

}  // namespace os
