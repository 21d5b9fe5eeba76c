// Each character's commands in the fight start the moves of its own move table: every ground
// special (each strength), air special and super art is played from the pad, the fighter runs
// the move the command names with that move's routine, and the move ends by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "game/logic/fighters/attack_fight_test_support.h"
#include "game/logic/fighters/cmd_input_test_support.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/state/game_state.h"

namespace {

using namespace fighter_test;

constexpr uint32_t kCmOncePerRound = 0x400000;  // rule bit: a special slot starts once a round
constexpr uint16_t kCmUp = 0x1;
// Ground motions (the order of cmd_ground_motion) that need their own input here.
constexpr int kCmChargeUp = 7, kCmSpin = 9, kCmMash = 11, kCmTwoSpins = 15;

// The moves of moves 16-29 that each character's commands start (character 0's revival refill,
// move 21, starts from its revival art instead): the routines of its slot map that are not empty,
// but the marked animations (moves 1/23 and 4/26), which have no start of their own, and the
// move whose routine waits for step events the generated animations do not pass (7/21), and the
// ground move without a landing that no air command may start (18/27).
const char* const kCmMovesOfTheMap[20] = {
    "16 17 18 19 20 22",
    "16 17 18 19 20 21 22 24 25 26",
    "16 17 18 19 20 21 22 23",
    "16 17 18 19 20 21 22 24",
    "16 17 18 19 20 21 22 23 24 25 28",
    "16 17 18 19 20 21 22 23 24 25 26",
    "16 17 18 19 20 21 22 23 24 25",
    "16 17 18 19 20 22 23 24 25 26",
    "16 17 18 19 20 21 23 24",
    "16 17 18 19 20 21 22 23 24 25 26 27 28",
    "16 17 18 19 20 21 22 23",
    "16 17 18 19 20 21 22 23",
    "16 17 18 19 20 21 22 23 24 25",
    "16 17 18 19 20 21 22 23 24",
    "16 17 18 19 20 21 22 23 24 25 26 27",
    "16 17 18 19 20 21 22",
    "16 17 18 19 20",
    "16 17 18 19 20 21 22 23 24",
    "16 17 18 19 20 21 22 23 24 25 26",
    "16 17 18 19 20 21",
};

// The own routines that leave the floor: the step each ends in once it has landed and the
// least height it rises to (character 0's flight goes up to height 40 before its drop; the dive
// and the hops merely leave the floor).
struct CmLeap {
    int c, move;
    int16_t landed;
    int32_t height;
};
constexpr CmLeap kCmLeaps[] = {{0, 17, 3, 1}, {0, 22, 5, 40}, {19, 18, 4, 1}};

std::set<int> cmMapMoves(int c) {
    std::set<int> s;
    int n = 0, v = 0;
    for (const char* p = kCmMovesOfTheMap[c];; ++p) {
        if (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            ++n;
        } else {
            if (n) s.insert(v);
            n = v = 0;
            if (!*p) break;
        }
    }
    return s;
}

class CommandMoves : public AttackFight, public ::testing::WithParamInterface<uint8_t> {
protected:
    // The raw frames of a definition's input, facing right, closed by the button of `strength`
    // (a mash presses that button itself).
    static std::vector<uint16_t> input(const uint16_t* def, int strength) {
        const uint16_t button = button_code_mask_table[def[8 + strength] & 0xf];
        std::vector<uint16_t> in;
        const bool mash = def[12] == 5;
        for (uint16_t w : cmdDefInput(def))
            in.push_back(uint16_t(cmdRawWord(uint16_t(mash && (w & 0x700) ? button : w), true)));
        if (!mash && (def[7] & 0xff) != 0x80) in.push_back(button);
        in.push_back(0);
        return in;
    }
    // A ground motion, facing right, with the strength's button: on the motion's last frame for
    // the motions that end on up (before the jump takes the fighter), after it otherwise; a kick
    // mash mashes that button.
    static std::vector<uint16_t> groundInput(int motion, uint16_t button) {
        std::vector<CmdPress> in;
        if (motion == kCmSpin)  // forward, down, back, then up
            in = {{6, 0, 1}, {3, 0, 1}, {2, 0, 1}, {1, 0, 1}, {4, 0, 1}, {8, 0, 1}};
        else
            in = cmdMotionInput(motion);
        std::vector<uint16_t> out = {0, 0};
        for (const CmdPress& p : in)
            for (int f = 0; f < p.frames; ++f)
                out.push_back(uint16_t(cmdPadWord(p.lever, true) | (p.buttons && motion == kCmMash ? button : p.buttons)));
        if (motion == kCmSpin || motion == kCmChargeUp)
            out.back() = uint16_t(out.back() | button);
        else if (motion != kCmMash)
            out.push_back(button);
        out.push_back(0);
        return out;
    }
    // Plays the frames; 1 when the fighter reached `move` and its routine ran past its start.
    bool reaches(const std::vector<uint16_t>& in, int16_t move) {
        const PlayerWork& a = gs().player_work[0];
        bool reached = false;
        for (uint16_t w : in) {
            mScript[0][frameNo()] = w;
            step();
            reached = reached || (a.R_No[1] == 4 && a.R_No[2] == move);
        }
        mScript[0][frameNo()] = 0;
        for (int f = 0; f < 30 && !reached; ++f) {
            step();
            reached = a.R_No[1] == 4 && a.R_No[2] == move;
        }
        if (!reached) return false;
        step();
        return a.R_No[2] != move || a.R_No[1] != 4 || a.R_No[3] != 0;
    }
    // Runs the started move out: it hands the fighter back by itself. Returns the highest the
    // fighter rose meanwhile and the last step the move's routine reached.
    std::pair<int32_t, int16_t> ends() {
        const PlayerWork& a = gs().player_work[0];
        int32_t peak = a.y >> 16;
        int16_t last = a.R_No[3];
        for (int f = 0; f < 200 && a.R_No[1] == 4 && !game_stopped(); ++f) {
            last = a.R_No[3];
            step();
            peak = std::max(peak, a.y >> 16);
        }
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_NE(a.R_No[1], 4) << "the move holds the fighter in step " << a.R_No[3];
        return {peak, last};
    }
    void onlySlot(int slot) {
        PlayerWork& a = gs().player_work[0];
        a.rules_b |= kCmOncePerRound | 0x800000;
        a.slots_used = ~uint64_t(0) & ~(uint64_t(1) << slot);
    }
};

TEST_P(CommandMoves, EveryCommandStartsTheMoveItNames) {
    const uint8_t c = GetParam();
    fight(c, uint8_t(c == 0 ? 1 : 0));
    PlayerWork& a = gs().player_work[0];
    ASSERT_NE(a.sa_gauge, nullptr);
    SaGauge& g = *a.sa_gauge;
    std::set<int> reached;

    // Ground specials, each strength. Two full rotations pass through up twice and leave the
    // ground; their slots' moves have other commands.
    for (int s = 28; s < cmd_class_end[c][3]; ++s)
        for (int k = 0; k < 3; ++k) {
            const uint16_t* def = cmd_list(c, false)[s];
            const int16_t move = cmd_slot_move(c, s, k);
            const int motion = cmd_ground_motion(c, s - 28);
            if (motion == kCmTwoSpins) continue;
            SCOPED_TRACE(testing::Message() << "character " << int(c) << " slot " << s << " strength " << k
                                            << " move " << move << " motion " << motion);
            settle(60);
            onlySlot(s);
            g.ready_flag = 0;  // no art in the way
            EXPECT_EQ(def[3 + k], move);
            ASSERT_TRUE(reaches(groundInput(motion, button_code_mask_table[def[8 + k] & 0xf]), move))
                << "reached " << a.R_No[1] << "/" << a.R_No[2] << "/" << a.R_No[3];
            reached.insert(move);
            const auto [peak, last] = ends();
            for (const CmLeap& l : kCmLeaps)
                if (l.c == c && l.move == move) {
                    EXPECT_EQ(last, l.landed) << "the routine went through to its landing step";
                    EXPECT_GE(peak, l.height) << "the fighter rose off the floor";
                }
        }

    // Air specials: from a jump's rise.
    for (int s = 46; s < cmd_class_end[c][6]; ++s) {
        if (c == 18 && (s == 46 || s == 49)) continue;  // the dash copies
        for (int k = 0; k < 3; ++k) {
            const uint16_t* def = cmd_list(c, false)[s];
            const int16_t move = cmd_slot_move(c, s, k);
            SCOPED_TRACE(testing::Message() << "character " << int(c) << " air slot " << s << " strength " << k
                                            << " move " << move);
            settle(60);
            onlySlot(s);
            g.ready_flag = 0;
            std::vector<uint16_t> in(6, kCmUp);
            in.insert(in.end(), 4, 0);
            for (uint16_t w : input(def, k)) in.push_back(w);
            ASSERT_TRUE(reaches(in, move)) << "reached " << a.R_No[1] << "/" << a.R_No[2] << " at height "
                                           << (a.y >> 16);
            reached.insert(move);
            ends();
        }
    }

    // Super arts: each art of the gauge from its command with a stock ready.
    for (uint8_t art = 0; art < 3; ++art) {
        gs().side_art[0] = art;
        sa_gauge_set_art(0);
        for (int pair = 0; pair < 3; ++pair) {
            const int slot = g.art_slots[2 * pair];
            if (slot == 0) continue;
            const uint16_t* def = cmd_list(c, false)[slot];
            const int16_t move = cmd_slot_move(c, slot, 0);
            SCOPED_TRACE(testing::Message() << "character " << int(c) << " art " << int(art) << " slot " << slot
                                            << " move " << move);
            settle(60);
            onlySlot(slot);
            g.stock = 1;
            g.use_state = 1;
            g.ready_flag = 1;
            ASSERT_TRUE(reaches(input(def, 0), move))
                << "reached " << a.R_No[1] << "/" << a.R_No[2] << "/" << a.R_No[3];
            EXPECT_EQ(g.ready_flag, 255) << "the art took the stock";
            reached.insert(move);
            ends();
        }
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(reached, cmMapMoves(c)) << "the commands start every move of the character's table";
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, CommandMoves, ::testing::Range<uint8_t>(0, 20));

}  // namespace
