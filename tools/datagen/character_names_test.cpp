// One name per character in every picture that names it: the select's faces, figures and plates,
// the HUD's name plate and portrait, and the host's side panel with its file code.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "game/host/side_panel_table.h"
#include "game/logic/flow/hud_gauges.h"
#include "game/logic/runtime/character_names.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_select_data.h"
#include "tools/datagen/system_textures.h"

namespace {

using namespace datagen;

TEST(CharacterNames, TheSelectTheHudAndTheSidePanelNameEachCharacterAlike) {
    static_assert(kCharacterNames == kSelectChars && kCharacterNames == kHudChars);
    static_assert(kSidePanelEntries == kCharacterNames + 1);
    for (uint32_t ch = 0; ch < kCharacterNames; ++ch) {
        SCOPED_TRACE(ch);
        const std::string name = characterName(ch);
        EXPECT_EQ(selectCharName(ch), name);
        EXPECT_EQ(hudCharName(ch), name);
        // Character 0 has the common panel; every other its own entry, ch + 1.
        if (ch > 0) {
            EXPECT_EQ(sidePanelName(ch + 1), name);
        }
    }
    EXPECT_STREQ(sidePanelName(0), "ARENA");
    EXPECT_STREQ(sidePanelName(1), "ARENA");
}

// The font glyph of c as strings of '#' and '.', its blank columns on either side cut off.
std::vector<std::string> glyphPicture(char c) {
    const uint8_t* rows = fontGlyph(c);
    std::vector<std::string> out;
    if (!rows) return out;
    uint32_t used = 0;
    for (uint32_t y = 0; y < 7; ++y) used |= rows[y];
    uint32_t first = 0, last = 4;
    while (first < 4 && !(used >> (4 - first) & 1)) ++first;
    while (last > first && !(used >> (4 - last) & 1)) --last;
    for (uint32_t y = 0; y < 7; ++y) {
        std::string line;
        for (uint32_t x = first; x <= last; ++x) line += (rows[y] >> (4 - x) & 1) ? '#' : '.';
        out.push_back(line);
    }
    return out;
}

// Every name plate of the HUD, read back from the system graphics as the cell printer cuts it
// (a 5 x 1 cell block on page 1), shows each letter of its name whole: the plate's letter ink,
// split into letters at the blank columns between them, gives the font's glyphs row for row,
// all seven rows, so that the strokes that tell E from F, B and O from R and N, G from C and L
// from I are all there.
TEST(CharacterNames, TheHudPlatesShowEveryLetterWhole) {
    for (uint32_t plate = 0; plate <= kHudChars; ++plate) {
        // The last entry is character 14's plate of the regions that show it inverted.
        const bool variant = plate == kHudChars;
        const std::string name = hudCharName(variant ? 14 : plate);
        SCOPED_TRACE(name + (variant ? " (inverted plate)" : ""));
        const HudCell cell = hud_plate_cells[plate];
        // The letters' ink: the page's ink on the plain plates, the dark edge on the inverted one
        // (whose rim is in the page's ink, so its two end columns and bottom row are left out).
        const uint8_t letter = variant ? 2 : 1;
        auto inked = [&](uint32_t x, uint32_t y) {
            if (variant && (x == 0 || x == 39 || y == 7)) return false;
            return systemGraphicsTexel(1, 8 * cell.u + x, 8 * cell.v + y) == letter;
        };
        std::vector<std::vector<std::string>> letters;
        bool in_letter = false;
        for (uint32_t x = 0; x < 40; ++x) {
            bool column = false;
            for (uint32_t y = 0; y < 8; ++y) column = column || inked(x, y);
            if (!column) {
                in_letter = false;
                continue;
            }
            if (!in_letter) letters.emplace_back(8);
            in_letter = true;
            for (uint32_t y = 0; y < 8; ++y) letters.back()[y] += inked(x, y) ? '#' : '.';
        }
        ASSERT_EQ(letters.size(), name.size());
        for (size_t k = 0; k < name.size(); ++k) {
            SCOPED_TRACE(std::string(1, name[k]));
            std::vector<std::string> expected = glyphPicture(name[k]);
            // The glyph's seven rows, then nothing of it on the plate's eighth.
            expected.push_back(std::string(expected[0].size(), '.'));
            EXPECT_EQ(letters[k], expected);
        }
    }
}

// Every name fits the HUD's 40-pixel plate (6 pixels a letter) and the select's faces; the side
// panels' file codes are the names' first three letters, one picture file per character.
TEST(CharacterNames, NamesFitThePlatesAndGiveEachPanelItsOwnFile) {
    std::set<std::string> names, codes{"cmn"};
    for (uint32_t ch = 0; ch < kCharacterNames; ++ch) {
        SCOPED_TRACE(ch);
        const std::string name = characterName(ch);
        EXPECT_GE(name.size(), 3u);
        EXPECT_LE(name.size(), 5u);
        for (const char c : name) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c))) << name;
        names.insert(name);
        if (ch == 0) continue;
        const std::string code = sidePanelCode(ch + 1);
        ASSERT_EQ(code.size(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(code[i], std::tolower(static_cast<unsigned char>(name[i]))) << code;
        EXPECT_TRUE(codes.insert(code).second) << code << " names two pictures";
        EXPECT_EQ(sidePanelPictureName(ch + 1, 1), "kv72zt\\kv72zt_" + code + "_r_BM_HQ_NOMIP");
    }
    EXPECT_EQ(names.size(), kCharacterNames);
    EXPECT_EQ(sidePanelCode(0), "cmn");
    EXPECT_EQ(sidePanelCode(1), "cmn");
}

}  // namespace
