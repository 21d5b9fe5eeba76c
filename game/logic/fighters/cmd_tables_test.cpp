// The command lists of every character: shape, the alternate-list rules, and every special
// command recognised when its definition is played as input.
#include "game/logic/fighters/cmd_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/logic/fighters/cmd_input_test_support.h"
#include "game/logic/fighters/cmd_recog.h"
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

TEST(CmdTables, DefinitionsEndWithTheEndWord) {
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
        }
    }
}

// The routine of every character's moves 16-33 (the slot map): A run the animation, R run,
// H hop-run, L lunge, AA air adds, MJ multi-jump, DS dash-stop, AJ aimed jump, AH aimed hop,
// SJ step jump, JS jump slide, JR jump rows, P plain animation, M marked animation, G ground rows
// then fall, J jump on the second row, T taunt stun bonus, W attack power-up, C32 and C33 the
// common moves, own the character's own routine, - none.
const char* const kSlotMap[kCmdChars] = {
    "A own H J A own own - - - - - - - own - C32 C33",
    "R G A P R SJ J M own AH H - - - own - C32 C33",
    "A G J A JR own AA H - - - - - - own - C32 C33",
    "A G J A H H A - H - - - - - own - C32 C33",
    "J J A L P R R H H A M - AH - own - C32 C33",
    "R A A A A J A A A AJ H - - - W - C32 C33",
    "P P R P G H P G own own - - - - own - C32 C33",
    "G own R H R own own own own H AH - - - own - C32 C33",
    "G J J L L own - H A - - - - - T - C32 C33",
    "A G AA A A A A MJ AJ own own own own - own - C32 C33",
    "A DS H A H DS A own - - - - - - own - C32 C33",
    "A G J L L H AA R - - - - - - W - C32 C33",
    "A L H JS R G R AA J AH - - - - own own C32 C33",
    "A own JS J R R A R H - - - - - W - C32 C33",
    "A G J MJ L H AA own R own A own - - own - C32 C33",
    "J P A A H H H - - - - - - - own - C32 C33",
    "R own P own MJ - - - - - - - - - own - C32 C33",
    "H H P P H P A own A - - - - - own - C32 C33",
    "A own own A A own own own A AJ H own - - own - C32 C33",
    "A own own AH A own - - - - - - - - T - C32 C33",
};

std::string slotRoutine(int chr, int move) {
    std::istringstream in(kSlotMap[chr]);
    std::string r;
    for (int m = 16; m <= move && in >> r;) ++m;
    return r;
}

// The command slots that name moves: super arts (slots 20-22, character 0 also 25, character 14
// also 39), ground specials (28 on) and air specials (46 on; character 18's dash copies aside).
std::vector<int> moveSlots(int chr) {
    std::vector<int> slots;
    for (int s = 20; s < cmd_class_end[chr][1]; ++s) slots.push_back(s);
    if (chr == 0) slots.push_back(25);
    if (chr == 14) slots.push_back(39);
    for (int s = 28; s < cmd_class_end[chr][3]; ++s) slots.push_back(s);
    for (int s = 46; s < cmd_class_end[chr][6]; ++s)
        if (!(chr == 18 && (s == 46 || s == 49))) slots.push_back(s);
    return slots;
}

// Every strength of every such slot names a move of the character's table that has a routine
// and is started by no other input: never an empty slot, the heavy-pair move (30, slot 31's
// follow-up of it) or the common moves 32 and 33. Character 0's slot 21 is its revival refill.
TEST(CmdTables, CommandsNameMovesOfTheSlotMap) {
    for (int c = 0; c < kCmdChars; ++c)
        for (int alt = 0; alt < 2; ++alt)
            for (int s : moveSlots(c)) {
                const uint16_t* d = cmd_list(c, alt)[s];
                for (int k = 0; k < 4; ++k) {
                    const int move = d[3 + k];
                    SCOPED_TRACE(testing::Message() << "character " << c << " slot " << s << " strength " << k);
                    EXPECT_EQ(move, cmd_slot_move(c, s, k));
                    ASSERT_GE(move, 16);
                    ASSERT_LE(move, 29);
                    EXPECT_NE(slotRoutine(c, move), "-");
                    EXPECT_NE(slotRoutine(c, move), "M") << "a move without a start of its own";
                    if (c == 0 && move == 21) {
                        EXPECT_EQ(s, 21) << "the revival refill only on the art's slot";
                    }
                }
                EXPECT_EQ(d[6], d[5]) << "two buttons together: the heavy move";
            }
}

// Moves whose routines wait for step events the generated animations do not pass, and character
// 18's move 27, a ground move without a landing that no air command may start (its ground slots
// are full).
const std::set<std::pair<int, int>> kWaitingForEvents = {{0, 17}, {0, 22}, {7, 21}, {12, 23}, {18, 27},
                                                         {19, 18}};

// Each character's commands start all of its moves 16-29: every own routine and every shared
// template of its slot map but the marked animations has a command (character 0's revival refill
// has its art).
TEST(CmdTables, EveryMoveOfTheSlotMapHasACommand) {
    int own = 0;
    for (int c = 0; c < kCmdChars; ++c) {
        std::set<int> named;
        for (int s : moveSlots(c))
            for (int k = 0; k < 3; ++k) named.insert(cmd_list(c, false)[s][3 + k]);
        for (int move = 16; move <= 29; ++move) {
            const std::string r = slotRoutine(c, move);
            if (r == "-" || r == "M") continue;  // M: no start of its own, entered from another move
            own += r == "own";
            if (kWaitingForEvents.count({c, move})) continue;
            EXPECT_TRUE(named.count(move)) << "character " << c << " move " << move << " (" << r << ")";
        }
    }
    EXPECT_EQ(own, 34) << "the own routines of moves 16-29 (33 and character 0's revival refill)";
}

// Air specials name moves that keep the fighter airborne at their start (air adds, multi-jump,
// character 7's jump and fall) wherever the character has such a move.
TEST(CmdTables, AirSpecialsNameAirMoves) {
    const std::set<std::pair<int, int>> airOwn = {{7, 21}, {7, 24}};
    for (int c = 0; c < kCmdChars; ++c)
        for (int s = 46; s < cmd_class_end[c][6]; ++s) {
            if (c == 18) continue;  // no air move in its table: its air commands dive to the floor
            for (int k = 0; k < 3; ++k) {
                const int move = cmd_slot_move(c, s, k);
                const std::string r = slotRoutine(c, move);
                EXPECT_TRUE(r == "AA" || r == "MJ" || airOwn.count({c, move}))
                    << "character " << c << " slot " << s << " move " << move << " " << r;
            }
        }
}

// The words of a definition from its header and steps, the end word pair appended.
std::vector<uint16_t> defWords(std::vector<uint16_t> header, const std::vector<uint16_t>& steps) {
    header.insert(header.end(), steps.begin(), steps.end());
    header.push_back(kCmdEndWord);
    header.push_back(0);
    return header;
}

std::vector<uint16_t> wordsOf(const uint16_t* d) {
    return std::vector<uint16_t>(d, d + cmd_def_words(d));
}

TEST(CmdTables, CommonCommandsAreTheSameForEveryCharacterAndList) {
    for (int c = 0; c < kCmdChars; ++c)
        for (int alt = 0; alt < 2; ++alt)
            for (int s = 0; s < 16; ++s) EXPECT_EQ(cmd_list(c, alt)[s], cmd_list(0, false)[s]);
    // Header (valid time, cancel words, four action numbers, flags, four button codes), steps.
    const std::vector<uint16_t> punches = {0, 1, 2, 0x13}, kicks = {4, 5, 6, 0x17}, none = {0, 0, 0, 0};
    const auto head = [](uint16_t valid, uint16_t c1, uint16_t c2, std::vector<uint16_t> actions,
                         uint16_t flags, const std::vector<uint16_t>& buttons) {
        std::vector<uint16_t> h = {valid, c1, c2};
        h.insert(h.end(), actions.begin(), actions.end());
        h.push_back(flags);
        h.insert(h.end(), buttons.begin(), buttons.end());
        return h;
    };
    const std::vector<uint16_t> zero = {0, 0, 0, 0}, strengths = {0, 1, 2, 3}, ten = {10, 10, 10, 10};
    const std::vector<uint16_t> downDown = {22, 1, 1, 0x8002, 10, 6, 0, 0, 10, 6, 0, 0x8002};
    const std::vector<uint16_t> want[16] = {
        defWords(head(8, 8, 2, zero, 0x80, none), {1, 1, 1, 4, 1, 6, 0, 0, 20, 6, 0, 0x8004, 19, 6, 6, 0x8004}),
        defWords(head(8, 4, 2, zero, 0x80, none), {1, 1, 0, 8, 1, 6, 0, 0, 20, 6, 0, 0x8008, 19, 6, 6, 0x8008}),
        defWords(head(8, 0, 0, zero, 0x80, none), {25, 1, 0, 2, 25, 8, 0, 1}),
        defWords(head(11, 0, 0, zero, 0x80, none), {11, 0, 0, 4}),
        defWords(head(11, 0, 0, zero, 0x80, none), {11, 0, 0, 2}),
        defWords(head(8, 0, 0, zero, 0x80, none), {11, 0, 0, 4}),
        defWords(head(8, 0, 0, zero, 0x80, none), {11, 0, 0, 2}),
        defWords(head(2, 0, 0, zero, 0x80, none), {24, 8, 0, 2}),
        defWords(head(7, 0, 0, strengths, 5, punches), {15, 48, 48, 0x10}),
        defWords(head(11, 0, 0, strengths, 5, punches), {15, 72, 72, 0x10}),
        defWords(head(7, 0, 0, strengths, 5, kicks), {15, 48, 48, 0x100}),
        defWords(head(11, 0, 0, strengths, 5, kicks), {15, 72, 72, 0x100}),
        defWords(head(6, 0, 0, zero, 0x80, none), {11, 0, 0, 4}),
        defWords(head(4, 1, 0, zero, 0x80, none), downDown),
        defWords(head(12, 1, 0, ten, 3, punches), downDown),
        defWords(head(12, 1, 0, ten, 3, kicks), downDown),
    };
    for (int s = 0; s < 16; ++s) EXPECT_EQ(wordsOf(cmd_list(0, false)[s]), want[s]) << "slot " << s;
    EXPECT_EQ(cmd_list(18, false)[46], cmd_list(18, false)[0]);
    EXPECT_EQ(cmd_list(18, false)[49], cmd_list(18, false)[1]);
}

// The step sequences of the motions, written out from the game's motion table in the order of
// `cmd_ground_motion`.
const std::vector<uint16_t> kQcfSteps = {1, 0, 0, 0x8002, 1, 10, 0, 0x8006, 1, 10, 0, 0x8004};
const std::vector<uint16_t> kQcbSteps = {1, 0, 0, 0x8002, 1, 10, 0, 0x800a, 1, 10, 0, 0x8008};
const std::vector<uint16_t> kQcf2Steps = {1, 0, 0, 0x8002, 1, 10, 0, 0x8006, 1, 10, 0, 0x8004,
                                          1, 14, 0, 0x8002, 1, 10, 0, 0x8006};
const std::vector<uint16_t> kQcb2Steps = {1, 0, 0,  0x8002, 1, 10, 0, 0x800a, 1, 10, 0, 0x8008,
                                          1, 14, 0, 0x8002, 1, 10, 0, 0x800a, 1, 10, 0, 0x8008};
const std::vector<uint16_t> kMotionSteps[16] = {
    kQcfSteps,
    {27, 1, 0, 0x8004, 1, 5, 0, 0x8002, 1, 10, 0, 0x8006},
    kQcbSteps,
    {1, 0, 0, 0x8008, 1, 10, 0, 0x8002, 1, 10, 0, 0x800a},
    {1, 0, 0, 0x8004, 1, 14, 0, 2, 1, 14, 0, 0x8008},
    {2, 42, 42, 8, 1, 10, 0, 0x8004},
    {1, 0, 0, 0x8008, 1, 14, 0, 2, 1, 14, 0, 0x8004},
    {2, 42, 42, 2, 1, 10, 0, 1},
    {1, 0, 0, 0x800a, 1, 10, 0, 0x8002, 1, 10, 0, 0x8006, 1, 10, 0, 0x8004},
    {7, 32, 32, 0},
    {1, 0, 0, 0x8006, 1, 10, 0, 0x8002, 1, 10, 0, 0x800a, 1, 10, 0, 0x8008},
    {5, 98, 98, 0x100},
    {1, 0, 0, 0x8008, 1, 10, 0, 0x800a, 1, 10, 0, 0x8002, 1, 10, 0, 0x8006},
    {1, 0, 0, 0x8004, 1, 10, 0, 2, 1, 10, 0, 0x8008, 1, 10, 0, 0x8000, 1, 10, 0, 0x8004},
    {6, 0, 0, 0x10, 6, 10, 0, 0, 6, 10, 0, 0x10, 22, 16, 0, 4, 6, 10, 0, 0x100},
    {7, 32, 32, 0, 7, 32, 32, 0},
};

std::vector<uint16_t> stepsOf(const uint16_t* d) {
    return std::vector<uint16_t>(d + 12, d + cmd_def_words(d) - 2);
}

// Every ground special runs the motion of its number in both lists; the super arts of the normal
// list are the double quarter circle forward (character 0's slot 22 the double quarter circle back).
TEST(CmdTables, CommandsRunTheMotionTablesStepSequences) {
    std::set<int> motionsUsed;
    for (int c = 0; c < kCmdChars; ++c) {
        SCOPED_TRACE(testing::Message() << "character " << c);
        for (int s = 28; s < cmd_class_end[c][3]; ++s) {
            const int m = cmd_ground_motion(c, s - 28);
            ASSERT_GE(m, 0);
            ASSERT_LT(m, 16);
            motionsUsed.insert(m);
            for (int alt = 0; alt < 2; ++alt) EXPECT_EQ(stepsOf(cmd_list(c, alt)[s]), kMotionSteps[m]) << "slot " << s;
        }
        std::vector<int> arts;
        for (int s = 20; s < cmd_class_end[c][1]; ++s) arts.push_back(s);
        if (c == 14) arts.push_back(39);
        for (int s : arts)
            EXPECT_EQ(stepsOf(cmd_list(c, false)[s]), c == 0 && s == 22 ? kQcb2Steps : kQcf2Steps) << "slot " << s;
    }
    EXPECT_EQ(motionsUsed.size(), 16u) << "every motion of the table is some character's special";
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
