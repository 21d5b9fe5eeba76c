// What the reaction probe and the effect kinds take from the controller and the generated game
// data: the codes each distance class can raise, the columns the pick reads for them and the
// family-C kinds of the effects the opponents send.
#include "tools/tactic_gen/tactic_game_inputs.h"

#include <gtest/gtest.h>

#include "tools/datagen/game_fighter_set.h"

#include <algorithm>
#include <memory>

namespace {

bool has(const std::vector<uint8_t>& set, uint8_t v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// Every character's animations carry the crouching move class 32 and the airborne attack class
// 20, and only move type 0 and move number 0; the projectile specials of those that have them
// throw the object of the character's sub-kind.
TEST(TacticGameInputs, MoveHeadersOfTheGeneratedData) {
    int throwers = 0;
    for (int c = 0; c < 20; ++c) {
        const tactic_scan::MoveHeaders h = tactic_scan::generated_move_headers(c);
        EXPECT_TRUE(has(h.move_class, 32)) << c;
        EXPECT_TRUE(has(h.move_class, 20)) << c;
        EXPECT_EQ(h.move_type, std::vector<uint8_t>{0}) << c;
        EXPECT_EQ(h.move_number, std::vector<uint8_t>{0}) << c;
        for (uint8_t sub : h.thrown_sub_kinds)
            EXPECT_EQ(sub, datagen::fighterThrownSubKind(uint32_t(c))) << c;
        throwers += !h.thrown_sub_kinds.empty();
    }
    EXPECT_GT(throwers, 0);
}

TEST(TacticGameInputs, ReactionCodesByDistanceClass) {
    auto r = std::make_unique<tactic_scan::Raisable>();
    tactic_scan::game_raisable(*r);
    struct Case {
        int dc, code;
        uint16_t columns;
    };
    const Case cases[] = {
        {0, 29, 0xffff}, {1, 29, 0xffff},  // the stance check of levels 4 and 5: a crouching opponent
        {2, 29, 0},      {3, 29, 0},       // level 6 has none, level 7 raises 7 (opponent 0)
        {3, 7, 0xffff},  {0, 7, 0},
        {0, 3, 0xffff},  {3, 3, 0},        // an airborne attack high up: not checked at level 7
        {0, 28, 0x00ff}, {2, 28, 0},       // the same-kind check below class 2: code 32 as 28
        {0, 25, 0xffff}, {2, 25, 0},       // the walk-in chance at classes 0 and 1
        {0, 19, 0},      {1, 24, 0},       // rules on move types the generated data has not
        {2, 11, 0},      {0, 0, 0},        // no move class 38 for the special check's code 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(r->columns[c.dc][c.code], c.columns) << "class " << c.dc << " code " << c.code;
    for (int dc = 0; dc < 4; ++dc) EXPECT_EQ(r->wait_codes[dc], 0u) << dc;
    EXPECT_EQ(r->far_classes[0], 0xf);
    EXPECT_EQ(r->far_classes[1], 0xb);  // its third far threshold lies below its second
    EXPECT_TRUE(r->family_c_kind[0]);
    EXPECT_TRUE(r->family_c_kind[1]);
    EXPECT_TRUE(r->family_c_kind[2]);
    EXPECT_FALSE(r->family_c_kind[3]);
}

}  // namespace
