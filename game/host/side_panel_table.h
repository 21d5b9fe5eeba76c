// The side-panel pictures: entry 0 and 1 the common picture ("cmn"), entries 2-20 one picture
// for each of characters 1-19 under its three-letter file code (the first three letters of the
// character's name, in lower case). Each picture is 160 x 720 texels, one for the left band and
// one for the right, named "kv72zt\kv72zt_<code>_<l|r>_BM_HQ_NOMIP". Shared by the side unit and
// the data generator, which draws each picture with the character's name in its colour.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/logic/runtime/character_names.h"

struct SidePanelEntry {
    uint32_t colour;  // 0xAARRGGBB
};

inline constexpr uint32_t kSidePanelEntries = 21;
inline constexpr uint32_t kSidePanelWidth = 160;
inline constexpr uint32_t kSidePanelHeight = 720;

inline constexpr SidePanelEntry kSidePanelTable[kSidePanelEntries] = {
    {0xFF3060C0}, {0xFF3060C0}, {0xFFC04030}, {0xFF30A0C0}, {0xFF6040A0}, {0xFFE07020},
    {0xFF40A040}, {0xFF80C0E0}, {0xFF907050}, {0xFFD0C8A0}, {0xFF20A070}, {0xFFE0C020},
    {0xFFF0E060}, {0xFF505080}, {0xFF402060}, {0xFFB06030}, {0xFF708090}, {0xFFA09060},
    {0xFF303040}, {0xFFF0A030}, {0xFF2080D0},
};

// The name an entry's picture shows: the character's (entry - 1), "ARENA" on the common one.
inline const char* sidePanelName(uint32_t entry) {
    return entry >= 2 && entry < kSidePanelEntries ? characterName(entry - 1) : "ARENA";
}

// The file code of an entry.
inline std::string sidePanelCode(uint32_t entry) {
    if (entry < 2 || entry >= kSidePanelEntries) return "cmn";
    std::string code(characterName(entry - 1), 3);
    for (char& c : code) c = char(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

// The resource name of the picture of an entry (0-20) and side (0 left, 1 right).
inline std::string sidePanelPictureName(uint32_t entry, uint32_t side) {
    char name[64];
    std::snprintf(name, sizeof name, "%s\\%s_%s_%s_BM_HQ_NOMIP", "kv72zt", "kv72zt",
                  sidePanelCode(entry).c_str(), side ? "r" : "l");
    return name;
}
