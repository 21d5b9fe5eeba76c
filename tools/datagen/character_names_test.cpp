// One name per character in every picture that names it: the select's faces, figures and plates,
// the HUD's name plate and portrait, and the host's side panel with its file code.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "game/host/side_panel_table.h"
#include "game/logic/flow/hud_gauges.h"
#include "game/logic/runtime/character_names.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_select_data.h"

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
