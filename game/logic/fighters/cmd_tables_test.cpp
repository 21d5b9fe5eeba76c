// The command lists of every character: shape, the alternate-list rules, and every special
// command recognised when its definition is played as input.
#include "game/logic/fighters/cmd_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/logic/fighters/cmd_input_test_support.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/state/game_state.h"

namespace {

using fighter_test::cmdDefInput;
using fighter_test::cmdRawWord;

int classOf(int slot) {
    int k = 0;
    while (k + 1 < kCmdClasses && slot >= cmd_class_start[k + 1]) ++k;
    return k;
}

bool used(int chr, int slot) {
    const int k = classOf(slot);
    return slot < cmd_class_end[chr][k] || (chr == 14 && slot == 39);
}

TEST(CmdTables, UsedSlotsNameDefinitionsAndUnusedSlotsTheInertOne) {
    for (int c = 0; c < kCmdChars; ++c)
        for (int alt = 0; alt < 2; ++alt) {
            const uint16_t* const* l = cmd_list(c, alt);
            for (int s = 0; s < kCmdListSize; ++s) {
                if (s == 39 && c == 14) {
                    EXPECT_NE(l[s], cmd_dummy_def());
                    continue;
                }
                EXPECT_EQ(l[s] == cmd_dummy_def(), !used(c, s)) << "char " << c << " slot " << s;
                if (classOf(s) == 5) {
                    EXPECT_EQ(l[s], cmd_dummy_def());
                }
            }
        }
}

TEST(CmdTables, ClassEndsNeverPassTheNextClassStart) {
    for (int c = 0; c < kCmdChars; ++c)
        for (int k = 0; k < kCmdClasses; ++k) {
            const int limit = k + 1 < kCmdClasses ? cmd_class_start[k + 1] : kCmdListSize;
            EXPECT_GE(cmd_class_end[c][k], cmd_class_start[k]);
            EXPECT_LE(cmd_class_end[c][k], limit);
        }
}

TEST(CmdTables, DefinitionsEndWithTheEndWordAndSpecialsNameTheirOwnMove) {
    for (int c = 0; c < kCmdChars; ++c) {
        const uint16_t* const* l = cmd_list(c, false);
        for (int s = 0; s < kCmdListSize; ++s) {
            const uint16_t* d = l[s];
            const int words = cmd_def_words(d);
            ASSERT_LE(words, 12 + 4 * 8 + 2);
            if (d[12] != 21) {
                EXPECT_EQ(d[words - 2], kCmdEndWord);
                EXPECT_EQ(d[words - 1], 0);
            }
            if (s >= 28 && s < cmd_class_end[c][3]) {
                EXPECT_EQ(d[3], special_move_for(c, s - 28)) << "a ground special names its move";
                const char k = special_move_kind(c, d[3]);
                EXPECT_TRUE(k != '-' && k != 'O' && k != 'M') << "character " << c << " slot " << s;
            }
            if (s >= 46 && s < cmd_class_end[c][6] && d != l[0] && d != l[1]) {  // not a dash copy
                EXPECT_TRUE(d[3] == 3 || special_move_kind(c, d[3]) == 'a')
                    << "an air special runs as a jump attack or the air-adds move, slot " << s;
            }
        }
    }
}

TEST(CmdTables, CommonCommandsAreTheSameForEveryCharacterAndList) {
    for (int c = 0; c < kCmdChars; ++c)
        for (int alt = 0; alt < 2; ++alt)
            for (int s = 0; s < 16; ++s) EXPECT_EQ(cmd_list(c, alt)[s], cmd_list(0, false)[s]);
    // Slot 8: punch mash, strengths 0-3, button codes 0, 1, 2, 0x13.
    const uint16_t* d = cmd_list(0, false)[8];
    const uint16_t want[] = {7, 0, 0, 0, 1, 2, 3, 5, 0, 1, 2, 0x13, 15, 48, 48, 0x10, 28, 0};
    EXPECT_EQ(std::vector<uint16_t>(d, d + 18), std::vector<uint16_t>(std::begin(want), std::end(want)));
    EXPECT_EQ(cmd_list(18, false)[46], cmd_list(18, false)[0]);
    EXPECT_EQ(cmd_list(18, false)[49], cmd_list(18, false)[1]);
}

TEST(CmdTables, AlternateListDiffersOnlyInTheSuperArtSlots) {
    const int motion[kCmdChars][2] = {{-1, -1}, {22, -1}, {21, -1}, {20, -1}, {22, -1}, {22, -1}, {-1, -1},
                                      {-1, -1}, {21, -1}, {22, -1}, {20, -1}, {22, -1}, {20, -1}, {22, -1},
                                      {22, 39}, {22, -1}, {21, -1}, {21, -1}, {21, -1}, {21, -1}};
    const int kick[kCmdChars] = {-1, -1, 22, 21, 20, 21, -1, 20, -1, 20, -1, -1, 22, 20, 21, -1, -1, 22, -1, -1};
    for (int c = 0; c < kCmdChars; ++c)
        for (int s = 0; s < kCmdListSize; ++s) {
            const uint16_t* n = cmd_list(c, false)[s];
            const uint16_t* a = cmd_list(c, true)[s];
            const bool m = s == motion[c][0] || s == motion[c][1];
            const bool k = s == kick[c];
            if (!m && !k) {
                EXPECT_EQ(n, a) << c << " " << s;
                continue;
            }
            EXPECT_EQ(std::vector<uint16_t>(n, n + 8), std::vector<uint16_t>(a, a + 8)) << "header kept";
            if (m) {
                EXPECT_EQ(cmd_def_words(a), 12 + 4 * 6 + 2);
                EXPECT_EQ(a[12 + 4 * 1 + 3], 0x800a) << "down-back second";
            } else {
                const uint16_t kicks[4] = {4, 5, 6, 0x17};
                for (int i = 0; i < 4; ++i) EXPECT_EQ(a[8 + i], kicks[i]);
                EXPECT_EQ(std::memcmp(a + 12, n + 12, sizeof(uint16_t) * (cmd_def_words(n) - 12)), 0);
            }
        }
}

// ---- Playing definitions as input -----------------------------------------------------------------

TEST(CmdTables, EverySpecialAndSuperCommandIsRecognisedBothFacings) {
    PlayerWork& pw = gs().player_work[0];
    for (int c = 0; c < kCmdChars; ++c)
        for (int alt = 0; alt < 2; ++alt)
            for (bool faceRight : {true, false})
                for (int s = 20; s < kCmdListSize; ++s) {
                    const uint16_t* d = cmd_list(c, alt)[s];
                    if (d == cmd_dummy_def()) continue;
                    std::memset(static_cast<ObjWork*>(&pw), 0, sizeof(ObjWork));
                    pw.char_id = int16_t(c);
                    pw.facing = pw.facing_wanted = faceRight;
                    gs().cmd_alt_list[0] = uint8_t(alt);
                    gs().cmd_work[0].raw = 0;
                    cmd_slots_init(pw);
                    bool ready = false;
                    for (uint16_t w : cmdDefInput(d)) {
                        gs().cmd_work[0].raw = cmdRawWord(w, faceRight);
                        cmd_recognize(pw);
                        ready = ready || gs().cmd_work[0].ready[s] > 0;
                    }
                    EXPECT_TRUE(ready) << "char " << c << " alt " << alt << " slot " << s << " right " << faceRight;
                }
    gs().cmd_alt_list[0] = 0;
}

}  // namespace
