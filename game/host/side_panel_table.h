// The side-panel pictures: entry 0 and 1 the common picture ("cmn"), entries 2-20 one picture
// for each of characters 1-19 under its three-letter file code. Each picture is 160 x 720
// texels, one for the left band and one for the right, named
// "kv72zt\kv72zt_<code>_<l|r>_BM_HQ_NOMIP". Shared by the side unit and the data generator,
// which draws each picture with the character's name in its colour.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct SidePanelEntry {
    const char* code;
    const char* name;
    uint32_t colour;  // 0xAARRGGBB
};

inline constexpr uint32_t kSidePanelEntries = 21;
inline constexpr uint32_t kSidePanelWidth = 160;
inline constexpr uint32_t kSidePanelHeight = 720;

inline constexpr SidePanelEntry kSidePanelTable[kSidePanelEntries] = {
    {"cmn", "ARENA", 0xFF3060C0}, {"cmn", "ARENA", 0xFF3060C0}, {"bro", "BRONN", 0xFFC04030},
    {"cal", "CALLA", 0xFF30A0C0}, {"dus", "DUSK", 0xFF6040A0},  {"emb", "EMBER", 0xFFE07020},
    {"fen", "FENWICK", 0xFF40A040}, {"gal", "GALE", 0xFF80C0E0}, {"hol", "HOLT", 0xFF907050},
    {"ivo", "IVORY", 0xFFD0C8A0}, {"jad", "JADE", 0xFF20A070},  {"kit", "KITE", 0xFFE0C020},
    {"lum", "LUMEN", 0xFFF0E060}, {"mor", "MORROW", 0xFF505080}, {"nyx", "NYX", 0xFF402060},
    {"orr", "ORRIN", 0xFFB06030}, {"pik", "PIKE", 0xFF708090},  {"qua", "QUARRY", 0xFFA09060},
    {"rav", "RAVEN", 0xFF303040}, {"sol", "SOLA", 0xFFF0A030},  {"tid", "TIDE", 0xFF2080D0},
};

// The resource name of the picture of an entry (0-20) and side (0 left, 1 right).
inline std::string sidePanelPictureName(uint32_t entry, uint32_t side) {
    char name[64];
    std::snprintf(name, sizeof name, "%s\\%s_%s_%s_BM_HQ_NOMIP", "kv72zt", "kv72zt",
                  kSidePanelTable[entry < kSidePanelEntries ? entry : 0].code, side ? "r" : "l");
    return name;
}
