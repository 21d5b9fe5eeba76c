#include "platform/desktop/config_check.h"

#include <cctype>
#include <cstring>

#include "os/file/file.h"
#include "os/file/profile.h"
#include "platform/desktop/desktop_board.h"

namespace {

bool sameNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <size_t N>
bool listed(const std::string& name, const char* const (&names)[N]) {
    for (const char* n : names)
        if (sameNoCase(name, n)) return true;
    return false;
}

// The engine's settings sections: their keys are the items the systems register.
constexpr const char* kEngineSections[] = {"GAME", "GRAPHICS", "SOUNDS", "DISPLAY",
                                           "ETC",  "DEVELOP",  "CPU",    "JOYPAD"};
constexpr const char* kRecordKeys[] = {"Maker", "GameId", "PassPhrase"};
constexpr const char* kWindowKeys[] = {"VideoDriver", "MainX", "MainY", "SubX", "SubY"};

bool isControlName(const std::string& key) {
    for (uint32_t i = 0; const char* name = DesktopBoard::controlName(i); ++i)
        if (sameNoCase(key, name)) return true;
    return false;
}

std::string readError(uint32_t error) {
    switch (error) {
        case os::kErrorAccessDenied:
            return "access denied";
        case os::kErrorNotEnoughMemory:
            return "larger than the 16 MiB a settings file may be";
        default:
            return "error " + std::to_string(error);
    }
}

}  // namespace

std::vector<std::string> checkConfigFile(const char* path) {
    std::vector<std::string> problems;
    std::vector<os::ProfileEntry> entries;
    const std::string file = std::string("\"") + path + "\"";
    if (!os::readProfileEntries(path, &entries)) {
        problems.push_back(file + " cannot be read (" + readError(os::getLastError()) +
                           "); the defaults are used");
        return problems;
    }
    for (const os::ProfileEntry& e : entries) {
        const std::string where = file + " line " + std::to_string(e.line) + ": ";
        const bool keys = sameNoCase(e.section, "Keys");
        const bool pads = sameNoCase(e.section, "PadButtons");
        const bool records = sameNoCase(e.section, "Records");
        const bool window = sameNoCase(e.section, "Window");
        const bool engine = listed(e.section, kEngineSections);
        if (e.kind == os::ProfileEntry::kOther) {
            problems.push_back(where +
                               "neither a [section], a key=value line nor a ; comment; ignored");
            continue;
        }
        if (e.kind == os::ProfileEntry::kSection) {
            if (!(keys || pads || records || window || engine))
                problems.push_back(where + "unknown section [" + e.section + "]; ignored");
            continue;
        }
        if (e.section.empty()) {
            problems.push_back(where + "\"" + e.key + "\" stands before any [section]; ignored");
            continue;
        }
        const bool knownKey = keys || pads ? isControlName(e.key)
                              : records    ? listed(e.key, kRecordKeys)
                              : window     ? listed(e.key, kWindowKeys)
                                           : true;  // the engine's, or in an unknown section
        if (!knownKey) {
            problems.push_back(where + "unknown key \"" + e.key + "\" in [" + e.section +
                               "]; ignored");
            continue;
        }
        bool named = true;
        if (keys) DesktopBoard::parseKey(e.value.c_str(), &named);
        if (pads) DesktopBoard::parsePadButtons(e.value.c_str(), &named);
        if (!named)
            problems.push_back(where + e.key + "=" + e.value + " names no " +
                               (keys ? "key" : "pad button") + "; the default is kept");
    }
    return problems;
}
