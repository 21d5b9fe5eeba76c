// The character select: the cursor moves over the grid, the hold repeat, the button collector
// and the colours, the continue easing, the two-player stage; and the whole screen in the game
// task: a coin, a start, side 2 joining, both sides choosing characters and super arts by their
// pads, the select timer deciding for a side that never presses, and two runs alike.
#include "game/logic/flow/char_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/effects/select_effects.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/between_match.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_select_data.h"

namespace char_select_test {

constexpr uint16_t kUp = 0x1, kDown = 0x2, kLeft = 0x4, kRight = 0x8;
constexpr uint16_t kLP = 0x10, kMP = 0x20, kHP = 0x40, kLK = 0x100, kMK = 0x200, kHK = 0x400;
constexpr uint16_t kStart = 0x4000;

// ---- Pieces of the screen, on the select's bytes ----------------------------------------------

class SelectPieces : public flow_test::FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        mKeeper.keep(gs().select_side), mKeeper.keep(gs().char_available),
            mKeeper.keep(gs().select_col);
        mKeeper.keep(gs().select_row), mKeeper.keep(gs().select_decided),
            mKeeper.keep(gs().side_saved_rank);
        mKeeper.keep(gs().continue_used), mKeeper.keep(gs().side_stage_count),
            mKeeper.keep(gs().entry_side);
        mKeeper.keep(gs().player_work[0].human), mKeeper.keep(gs().player_work[1].human);
        mKeeper.keep(gs().select_human_mask), mKeeper.keep(gs().select_grid);
        char_select_reset();
        gs().settings_set = 1;
        for (uint32_t c = 0; c < 20; ++c) gs().char_available[1][c] = c != 0;
        gs().player_work[0].human = gs().player_work[1].human = 0;
        gs().game_on = 1;
    }
    void at(uint32_t side, int8_t place, int8_t line) {
        gs().select_col[side] = place;
        gs().select_row[side] = line;
    }
    int32_t charAt(uint32_t side) {
        return select_grid_master[gs().select_row[side]][gs().select_col[side]];
    }
};

struct Move {
    const char* name;
    int8_t place, line;
    uint8_t dir;
    int8_t to_place, to_line;
};

class CursorMoves : public SelectPieces, public ::testing::WithParamInterface<Move> {};

TEST_P(CursorMoves, StepToTheNextAvailablePlace) {
    const Move m = GetParam();
    at(0, m.place, m.line);
    select_cursor_move(0, m.dir);
    EXPECT_EQ(gs().select_col[0], m.to_place) << m.name;
    EXPECT_EQ(gs().select_row[0], m.to_line) << m.name;
    EXPECT_EQ(gs().select_side[0].moved, 1) << m.name;
}

INSTANTIATE_TEST_SUITE_P(
    Select, CursorMoves,
    ::testing::Values(Move{"right from line 1 of place 6", 6, 1, 8, 0, 1},
                      Move{"left from line 1 of place 0", 0, 1, 4, 6, 1},
                      Move{"right skips the empty place", 0, 2, 8, 1, 0},
                      Move{"left from line 0 of place 1", 1, 0, 4, 0, 2},
                      Move{"left elsewhere to line 2 of the place before", 6, 0, 4, 5, 2},
                      Move{"up past the end of line 0", 6, 0, 1, 1, 0},
                      Move{"up skips character 0 at the end of line 1", 6, 1, 1, 0, 1},
                      Move{"down below the start of line 2", 0, 2, 2, 5, 2},
                      Move{"down below the start of line 1 skips character 0", 0, 1, 2, 6, 1},
                      Move{"down onto the first place of line 0", 2, 0, 2, 1, 0},
                      Move{"down onto the first place of line 1", 1, 1, 2, 0, 1}),
    [](const ::testing::TestParamInfo<Move>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(SelectPieces, NoMoveFromAnyPlaceEverReachesCharacter0OrAnEmptyPlace) {
    for (int8_t line = 0; line < 3; ++line) {
        for (int8_t place = 0; place < 7; ++place) {
            if (select_grid_master[line][place] < 1) continue;
            for (uint8_t dir : {kUp, kDown, kLeft, kRight}) {
                at(0, place, line);
                select_cursor_move(0, uint8_t(dir));
                const int32_t c = charAt(0);
                EXPECT_GE(c, 1) << int(place) << "," << int(line) << " dir " << int(dir);
                EXPECT_LT(c, 20);
            }
        }
    }
}

// Availability comes from the settings blocks: with no character available a move stays put
// instead of searching for ever, and a place or line outside the grid is read inside it.
TEST_F(SelectPieces, AMoveWithNothingAvailableStaysAndBadPositionsAreBounded) {
    std::memset(gs().char_available[1], 0, kCharAvailable);
    at(0, 3, 1);
    select_cursor_move(0, kRight);
    EXPECT_EQ(gs().select_col[0], 3);
    EXPECT_EQ(gs().select_row[0], 1);
    EXPECT_EQ(gs().select_side[0].moved, 0);

    for (uint32_t c = 1; c < 20; ++c) gs().char_available[1][c] = 1;
    gs().settings_set = 200;  // a block number past the table reads block 200 % 6
    for (uint32_t c = 1; c < 20; ++c) gs().char_available[200 % kSettingsBlocks][c] = 1;
    at(0, 90, -7);
    select_cursor_move(0, kUp);
    EXPECT_GE(charAt(0), 1);
}

TEST_F(SelectPieces, AHeldLeverMovesAfter26FramesThen9ThenEvery7) {
    at(0, 1, 0);
    gs().select_side[0].move_delay = 1;
    std::vector<int> moves;
    for (int f = 1; f <= 60; ++f) {
        press(kRight, 0);
        select_cursor_step(0, 0);
        if (gs().select_side[0].moved) moves.push_back(f);
    }
    EXPECT_EQ(moves, (std::vector<int>{27, 36, 43, 50, 57}));
}

TEST_F(SelectPieces, TappingMovesAtMostOnceEvery5Frames) {
    at(0, 1, 0);
    gs().select_side[0].move_delay = 1;
    std::vector<int> moves;
    for (int f = 1; f <= 12; ++f) {
        press(0, 0);
        select_cursor_step(0, kRight);
        if (gs().select_side[0].moved) moves.push_back(f);
    }
    EXPECT_EQ(moves, (std::vector<int>{1, 6, 11}));
}

struct Collect {
    const char* name;
    std::vector<uint16_t> words;  // the side's input word frame by frame
    uint16_t result;              // the last frame's result
};

class ButtonCollector : public SelectPieces, public ::testing::WithParamInterface<Collect> {};

TEST_P(ButtonCollector, GathersThePressesOfThreeFrames) {
    const Collect c = GetParam();
    release();
    uint16_t out = 0;
    for (uint16_t word : c.words) {
        press(word, 0);
        out = select_button_collect(0);
    }
    EXPECT_EQ(out, c.result) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Select, ButtonCollector,
    ::testing::Values(Collect{"a direction alone", {kRight | 0}, kRight},
                      Collect{"the chord at once", {0x250}, 0x250},
                      Collect{"medium punch at once", {kMP}, kMP},
                      Collect{"light punch waits", {kLP}, 0},
                      Collect{"light punch still waits on the third frame", {kLP, kLP, kLP}, 0},
                      Collect{"light punch after three frames", {kLP, kLP, kLP, kLP}, kLP},
                      Collect{
                          "light punch then the rest of the chord", {kLP, kLP | kHP | kMK}, 0x250},
                      Collect{"up+right reads up", {kUp | kRight}, kUp},
                      Collect{"down+right reads right", {kDown | kRight}, kRight}));

struct Colour {
    const char* name;
    uint8_t character;
    uint16_t edges, held;
    bool twin;  // the other human side chose the same character with the colour `twin_colour`
    uint8_t twin_colour;
    uint8_t colour;
};

class Colours : public SelectPieces, public ::testing::WithParamInterface<Colour> {};

TEST_P(Colours, FollowTheConfirmingButtonAndAvoidTheTwin) {
    const Colour c = GetParam();
    gs().select_side[1].character = c.character;
    if (c.twin) {
        gs().player_work[0].human = 1;
        gs().select_decided[0] = 1;
        gs().select_side[0].character = c.character;
        gs().select_side[0].colour = c.twin_colour;
    }
    EXPECT_EQ(select_colour_pick(1, c.edges, c.held), c.colour) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Select, Colours,
    ::testing::Values(Colour{"light punch", 5, kLP, 0, false, 0, 0},
                      Colour{"medium kick", 5, kMK, 0, false, 0, 4},
                      Colour{"the chord", 5, 0x250, 0, false, 0, 6},
                      Colour{"the chord with start held", 5, 0x250, kStart, false, 0, 12},
                      Colour{"two buttons together count as anything else", 5, kLP | kLK, 0, false,
                             0, 5},
                      Colour{"heavy kick with start", 5, kHK, kStart, false, 0, 12},
                      Colour{"the twin's light punch gives 3", 5, kLP, 0, true, 0, 3},
                      Colour{"light kick gives 3", 5, kLK, 0, true, 1, 3},
                      Colour{"light kick when the twin has 3", 5, kLK, 0, true, 3, 0},
                      Colour{"character 0 punch", 0, kMP, 0, false, 0, 0},
                      Colour{"character 0 kick", 0, kLK, 0, false, 0, 1},
                      Colour{"character 0 punch against its twin", 0, kHP, 0, true, 0, 1}));

struct Easing {
    uint8_t continues;
    uint16_t match;
    int16_t rank;  // the rank after 1000
};

class ContinueEasing : public SelectPieces, public ::testing::WithParamInterface<Easing> {};

// Counts of 16 and more read the last column of their row (the table has 16 columns a row).
TEST_P(ContinueEasing, LowersTheRankByTheTableInsideItsBounds) {
    const Easing e = GetParam();
    gs().versus_flag = 0;
    gs().continue_used[0] = e.continues;
    gs().side_stage_count[0] = e.match;
    gs().side_saved_rank[0] = 1000;
    gs().cpu_rank = 1000;
    select_continue_easing(0);
    EXPECT_EQ(gs().side_saved_rank[0], e.rank);
    EXPECT_EQ(gs().cpu_rank, e.rank);
}

INSTANTIATE_TEST_SUITE_P(Select, ContinueEasing,
                         ::testing::Values(Easing{0, 0, 1000}, Easing{1, 0, 910}, Easing{2, 9, 945},
                                           Easing{2, 8, 935},
                                           Easing{15, 0, 915}, Easing{16, 0, 915},
                                           Easing{16, 9, 930}, Easing{40, 9, 930}));

TEST_F(SelectPieces, TheSuperArtCursorWrapsBothWays) {
    struct Case {
        uint16_t from;
        uint8_t dir;
        uint16_t to;
    };
    // Values outside 0-2 (a byte others write) go to the end the lever points past.
    const Case cases[] = {{0, kDown, 1}, {1, kDown, 2}, {2, kDown, 0}, {0, kUp, 2},
                          {2, kUp, 1},   {1, kUp, 0},   {6, kUp, 2},   {6, kDown, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " dir " << int(c.dir));
        gs().choice_settle[0] = gs().side_choice[0] = gs().choice_busy[0] = 0;
        gs().select_side[0].sa_cursor = c.from;
        gs().select_side[0].moved = 0;
        gs().select_side[0].hold_state = 0;
        sa_type_select(0, c.dir, c.dir);
        EXPECT_EQ(gs().select_side[0].sa_cursor, c.to);
        EXPECT_EQ(gs().side_choice[0], c.dir == kDown ? 2 : 1);
        EXPECT_EQ(gs().choice_settle[0], 3);
    }
    gs().choice_settle[0] = gs().side_choice[0] = 0;
}

// With one human side, a side that takes its super art from its ninth match on without the flag
// kept beside its art memory plays the computer at the rank ceiling.
TEST_F(SelectPieces, ALateMatchTakesTheRankCeilingOnceTheSuperArtIsChosen) {
    struct Case {
        uint16_t match;
        uint8_t sa_flag, humans;
        int late;  // -1: left as it was
    };
    const Case cases[] = {{9, 0, 1, 1}, {8, 0, 1, 0}, {12, 0, 1, 1}, {9, 1, 1, 0}, {9, 0, 3, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.match << " flag " << int(c.sa_flag) << " humans "
                                        << int(c.humans));
        gs().select_human_mask = c.humans;
        gs().home_side = 0;
        gs().side_stage_count[0] = c.match;
        gs().select_side[0].sa_flag = c.sa_flag;
        gs().cpu_rank_ceiling = 777;
        gs().cpu_rank = 100;
        gs().side_saved_rank[0] = 100;
        gs().cpu_late_match = 5;
        gs().select_side[0].step = 4;
        gs().side_decided[0] = 1;
        select_side_steps(0);
        EXPECT_EQ(gs().select_side[0].step, 5);
        EXPECT_EQ(gs().cpu_late_match, c.late < 0 ? 5 : c.late);
        EXPECT_EQ(gs().cpu_rank, c.late == 1 ? 777 : 100);
        EXPECT_EQ(gs().side_saved_rank[0], c.late == 1 ? 777 : 100);
    }
    gs().side_decided[0] = 0;
    gs().side_stage_count[0] = 0;
    gs().select_side[0].sa_flag = 0;
    gs().cpu_late_match = 0;
}

TEST_F(SelectPieces, TheRankDoesNotGoBelow0AndAVersusGameKeepsIt) {
    gs().continue_used[0] = 1;
    gs().side_saved_rank[0] = 30;
    select_continue_easing(0);
    EXPECT_EQ(gs().side_saved_rank[0], 0);
    gs().versus_flag = 1;
    gs().side_saved_rank[0] = 500;
    select_continue_easing(0);
    EXPECT_EQ(gs().side_saved_rank[0], 500);
}

TEST_F(SelectPieces, TheStageOfTwoHumansFollowsTheChallengerUnlessItPlays17) {
    gs().entry_side = 1;
    gs().select_side[0].character = 4;
    gs().select_side[1].character = 9;
    EXPECT_EQ(select_stage_pick(), 9);
    gs().select_side[1].character = 17;
    EXPECT_EQ(select_stage_pick(), 4);
    gs().select_side[0].character = 17;
    const uint16_t drawn = select_stage_pick();
    EXPECT_LE(drawn, 19);
    EXPECT_NE(drawn, 17);
}

// Each character's face stands where the cursor frame stands when the cursor is on that
// character's place of the grid: what the cursor shows is what a confirmation chooses.
TEST_F(SelectPieces, EveryFaceStandsOnItsCharactersPlace) {
    std::memcpy(gs().select_grid, select_grid_master, sizeof gs().select_grid);
    uint32_t checked = 0;
    for (int8_t line = 0; line < 3; ++line) {
        for (int8_t place = 0; place < 8; ++place) {
            const int8_t c = select_grid_master[line][place];
            if (c < 1) continue;
            effect_pool_init();
            ASSERT_EQ(effect_46_spawn(c), 0);
            at(0, place, line);
            ASSERT_EQ(effect_8a_spawn(0, 0), 0);
            const ObjWork* face = nullptr;
            const ObjWork* cursor = nullptr;
            for (int16_t i = 0; i < kEffectRecords; ++i) {
                const ObjWork& e = gs().effect_pool[i];
                if (e.active && e.number == 0x46) face = &e;
                if (e.active && e.number == 0x8A) cursor = &e;
            }
            ASSERT_NE(face, nullptr);
            ASSERT_NE(cursor, nullptr);
            EXPECT_EQ(face->x, cursor->x) << int(c);
            EXPECT_EQ(face->y, cursor->y) << int(c);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 19u);
    effect_pool_init();
}

// On screen a move goes the lever's way: up and right step to the neighbouring face above or to
// the right (a move that wraps to another line or place is not a neighbour step).
TEST_F(SelectPieces, TheFacesStandSoThatEachMoveGoesTheLeversWay) {
    // The grid as a person reads it: line by line, place by place.
    static constexpr int8_t kGrid[3][8] = {{-1, 1, 12, 7, 5, 13, 14, -1},
                                           {10, 18, 16, 15, 17, 19, 3, 0},
                                           {11, 6, 8, 4, 9, 2, -1, -1}};
    struct Case {
        uint16_t dir;
        int dplace, dline, sx, sy;  // the neighbour step and the screen sign of x and y (y up)
    };
    static constexpr Case kCases[] = {
        {kUp, 1, 0, 0, 1}, {kDown, -1, 0, 0, -1}, {kRight, 0, 1, 1, 0}, {kLeft, 0, -1, -1, 0}};
    uint32_t steps = 0;
    for (int8_t line = 0; line < 3; ++line)
        for (int8_t place = 0; place < 7; ++place) {
            const int8_t from = kGrid[line][place];
            if (from < 1) continue;
            for (const Case& c : kCases) {
                at(0, place, line);
                select_cursor_move(0, uint8_t(c.dir));
                const int nl = gs().select_row[0], np = gs().select_col[0];
                if (nl != line + c.dline || np != place + c.dplace) continue;
                const int8_t to = kGrid[nl][np];
                const int dx = select_cell_pos[to][0] - select_cell_pos[from][0];
                const int dy = select_cell_pos[to][1] - select_cell_pos[from][1];
                EXPECT_EQ(dx > 0 ? 1 : dx < 0 ? -1 : 0, c.sx) << int(from) << " to " << int(to);
                EXPECT_EQ(dy > 0 ? 1 : dy < 0 ? -1 : 0, c.sy) << int(from) << " to " << int(to);
                ++steps;
            }
        }
    EXPECT_GT(steps, 40u);
}

// The nineteen faces of characters 1-19 stand apart, each inside the two-player view: the
// camera's slot 1 rests at x 604, the layer's middle, with the 384 x 224 screen around it.
TEST_F(SelectPieces, TheNineteenFacesFitTheTwoPlayerViewApart) {
    constexpr int kHalfW = 16, kHalfH = 12, kViewX = 604 - 192;
    for (int a = 1; a <= 19; ++a) {
        const int x = select_cell_pos[a][0] + 512 - kViewX, y = select_cell_pos[a][1];
        EXPECT_GE(x - kHalfW, 0) << a;
        EXPECT_LE(x + kHalfW, 384) << a;
        EXPECT_GE(y - kHalfH, 0) << a;
        EXPECT_LE(y + kHalfH, 224) << a;
        for (int b = 1; b < a; ++b) {
            const int ox = std::abs(select_cell_pos[a][0] - select_cell_pos[b][0]);
            const int oy = std::abs(select_cell_pos[a][1] - select_cell_pos[b][1]);
            EXPECT_TRUE(ox >= 2 * kHalfW || oy >= 2 * kHalfH) << a << " over " << b;
        }
    }
}

TEST_F(SelectPieces, ADifferentCharacterResetsTheSuperArtTheSameKeepsIt) {
    gs().player_work[0].human = 1;
    std::memcpy(gs().select_grid, select_grid_master, sizeof gs().select_grid);
    at(0, 3, 0);  // character 7
    gs().select_side[0].prev_character = 7;
    gs().select_side[0].last_sa_type = 2;
    gs().select_side[0].move_delay = 1;
    select_cursor_step(0, kLP);
    EXPECT_EQ(gs().select_decided[0], 1);
    EXPECT_EQ(gs().select_side[0].character, 7);
    EXPECT_EQ(gs().select_side[0].last_sa_type, 2);
    gs().select_decided[0] = 0;
    at(0, 4, 0);  // character 5
    select_cursor_step(0, kLP);
    EXPECT_EQ(gs().select_side[0].character, 5);
    EXPECT_EQ(gs().select_side[0].last_sa_type, 0);
    EXPECT_EQ(gs().select_side[0].sa_cursor, 0);
}

// ---- The whole screen in the game task --------------------------------------------------------

class SelectInGame : public game_task_test::BootedFlow {
protected:
    void TearDown() override {
        io().settings = GameSettingsBytes{};
        for (auto& side : io().play.side) side = HostPlaySide{};
        for (uint32_t s = 0; s < 2; ++s) gs().side_human[s] = gs().player_work[s].human = 0;
        gs().game_on = 0;
        gs().select_started = 0;
        BootedFlow::TearDown();
    }
    void hold(uint32_t side, uint16_t word) { io().pad_raw[side].held = flow_test::rawWord(word); }
    // One frame; the draw list and the select's bytes go into the running hash.
    void step() {
        frame();
        const DrawCmdList& list = io().draw;
        const auto* bytes = reinterpret_cast<const uint8_t*>(list.draw_cmd);
        const size_t n = size_t(std::min(list.draw_cmd_count, kDrawCmdMax)) * sizeof(DrawCmd);
        for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        for (const uint8_t* p = reinterpret_cast<const uint8_t*>(gs().select_side);
             p < reinterpret_cast<const uint8_t*>(gs().select_side + 2); ++p)
            hash = (hash ^ *p) * 1099511628211ull;
        trail.push_back(hash);
    }
    std::vector<uint64_t> trail;
    template <class F>
    int runUntil(F done, int limit) {
        for (int n = 1; n <= limit; ++n) {
            step();
            if (done()) return n;
        }
        return -1;
    }
    void tap(uint32_t side, uint16_t word, int down = 1, int up = 6) {
        hold(side, word);
        for (int i = 0; i < down; ++i) step();
        hold(side, 0);
        for (int i = 0; i < up; ++i) step();
    }
    // The bridge's card session takes an entered side on (play state 2).
    void bridgeTakesOn(uint32_t side) {
        if (io().play.side[side].playState == kPlayEntered)
            io().play.side[side].playState = kPlayCardBegun;
    }
    // From power-on: a coin and a start on side 0 bring the game to the character select.
    void startGame() {
        bootFlow();
        io().play.side[0].credits = 1;
        int n = 0;
        for (; n < 3000 && !(gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kSelect &&
                             gs().select_opening_step >= 3);
             ++n) {
            hold(0, (n / 4) % 2 ? kStart : 0);  // start pressed and released every 4 frames
            step();
            bridgeTakesOn(0);
        }
        hold(0, 0);
        ASSERT_LT(n, 3000) << "the select did not come";
        ASSERT_EQ(gs().player_work[0].human, 1);
    }

    // What a one-round versus fight started from power-on as the fight screens start it shows
    // once it runs: the sides' colours and super arts (their gauges') and the stage.
    std::vector<int32_t> fightFromPowerOn() {
        io().settings = GameSettingsBytes{};
        for (auto& side : io().play.side) side = HostPlaySide{};
        game_power_on();
        std::memset(gs().flow_marks, 0, sizeof gs().flow_marks);
        result_screens_reset();
        bootFlow();
        battle_test::versusStart(1, true, 1, 1);
        for (int n = 0; n < 1500 && !battle_test::fighting(); ++n) frame();
        EXPECT_TRUE(battle_test::fighting());
        std::vector<int32_t> shown;
        for (uint32_t s = 0; s < 2; ++s)
            shown.insert(shown.end(),
                         {gs().char_colour[s], gs().side_art[s], gs().sa_gauge_work[s].art_no,
                          gs().sa_gauge_work[s].stock_max, gs().sa_gauge_work[s].length});
        shown.push_back(gs().bg_stage);
        return shown;
    }

    int32_t charAtCursor(uint32_t side) {
        return select_grid_master[gs().select_row[side]][gs().select_col[side]];
    }

    uint64_t hash = 1469598103934665603ull;
};

// Coin, start, side 2 joins; both sides move their cursors and choose a character and a super
// art; the choices reach the records the fighters and the host read.
TEST_F(SelectInGame, TwoPlayersChooseCharactersAndSuperArtsByTheirPads) {
    startGame();
    io().play.side[1].credits = 1;
    tap(1, kStart, 2, 4);
    ASSERT_EQ(gs().player_work[1].human, 1) << "side 2 did not join";
    bridgeTakesOn(1);
    ASSERT_GT(
        runUntil([] { return gs().select_side[0].step == 2 && gs().select_side[1].step == 2; },
                 200),
        0);
    // Both sides' figures and name plates have come in; the join slide is over.
    EXPECT_EQ(gs().picture_hold[0], 0);
    EXPECT_EQ(gs().picture_hold[1], 0);
    ASSERT_GT(
        runUntil([] { return gs().select_scroll_busy == 0 && gs().select_slide_mark == 0; }, 100),
        0);

    // Side 1 from character 1 (line 0 of place 1): right, right reaches character 6. Side 2
    // from character 14 (line 0 of place 6): left reaches character 2.
    tap(0, kRight);
    tap(0, kRight);
    tap(1, kLeft);
    EXPECT_EQ(select_grid_master[gs().select_row[0]][gs().select_col[0]], 6);
    EXPECT_EQ(select_grid_master[gs().select_row[1]][gs().select_col[1]], 2);
    tap(0, kLP);
    tap(1, kMK);
    EXPECT_EQ(gs().select_side[0].character, 6);
    EXPECT_EQ(gs().select_side[1].character, 2);
    EXPECT_EQ(io().play.side[0].chosen, 7);  // the host's chosen byte: character + 1
    EXPECT_EQ(io().play.side[1].chosen, 3);

    ASSERT_GT(
        runUntil([] { return gs().select_side[0].step == 4 && gs().select_side[1].step == 4; },
                 300),
        0);
    // The S.A. panels take the lever once they have all come in; while they rotate after a move
    // the lever and the buttons wait, and the panel of the S.A. cursor ends in front.
    ASSERT_GT(runUntil([] { return gs().choice_busy[0] == 0 && gs().choice_busy[1] == 0; }, 200),
              0);
    EXPECT_EQ(gs().marker_pos[0][0], 0);
    tap(0, kDown);
    EXPECT_EQ(gs().side_choice[0], 2);
    EXPECT_EQ(gs().select_side[0].sa_cursor, 1);
    ASSERT_GT(runUntil([] { return gs().side_choice[0] == 0 && gs().choice_settle[0] == 0; }, 200),
              0);
    EXPECT_EQ(gs().marker_pos[0][1], 0);
    EXPECT_EQ(gs().marker_pos[0][0], 2);
    tap(0, kHP);
    EXPECT_EQ(gs().side_decided[0] & 0xFF, 1);
    tap(1, kLK);
    EXPECT_EQ(gs().side_decided[1] & 0xFF, 1);
    // The front panels drop and mark their sides finished.
    ASSERT_GT(runUntil([] { return gs().side_decided[0] < 0 && gs().side_decided[1] < 0; }, 200),
              0);
    ASSERT_GT(runUntil([] { return gs().G_No[1] == game_mode::kFight; }, 1500), 0);

    EXPECT_EQ(gs().side_char[0], 6);
    EXPECT_EQ(gs().side_char[1], 2);
    EXPECT_EQ(gs().side_art[0], 1);
    EXPECT_EQ(gs().side_art[1], 0);
    EXPECT_EQ(gs().char_colour[0], 0);  // light punch
    EXPECT_EQ(gs().char_colour[1], 4);  // medium kick
    EXPECT_EQ(gs().versus_flag, 1);
    // The rule flags follow the characters of the match.
    EXPECT_EQ(gs().side_rules_a[0], gs().rule_flags_a[0]);
    EXPECT_EQ(gs().rule_flags_a[0] & 0xC0000u, 0xC0000u);
    // The fighters' records take the choices at their set-up.
    player_work_init(&gs().player_work[0], 0);
    player_work_init(&gs().player_work[1], 1);
    EXPECT_EQ(gs().player_work[0].char_id, 6);
    EXPECT_EQ(gs().player_work[1].char_id, 2);
    EXPECT_EQ(gs().player_work[0].rules_a, gs().rule_flags_a[0]);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// The choices of one game do not reach the next: a fight started from power-on after a game
// whose select chose other colours, a super art and a stage shows the frames it showed before.
TEST_F(SelectInGame, AGamesChoicesDoNotReachTheNextGamesFight) {
    const std::vector<int32_t> before = fightFromPowerOn();
    startGame();
    io().play.side[1].credits = 1;
    tap(1, kStart, 2, 4);
    bridgeTakesOn(1);
    ASSERT_GT(
        runUntil([] { return gs().select_side[0].step == 2 && gs().select_side[1].step == 2; },
                 200),
        0);
    ASSERT_GT(
        runUntil([] { return gs().select_scroll_busy == 0 && gs().select_slide_mark == 0; }, 100),
        0);
    tap(0, kMK);
    tap(1, kHK);
    ASSERT_GT(runUntil(
                  [] {
                      return gs().choice_busy[0] == 0 && gs().choice_busy[1] == 0 &&
                             gs().select_side[0].step == 4 && gs().select_side[1].step == 4;
                  },
                  500),
              0);
    tap(0, kDown);
    ASSERT_GT(runUntil([] { return gs().side_choice[0] == 0 && gs().choice_settle[0] == 0; }, 200),
              0);
    tap(0, kHP);
    tap(1, kLK);
    ASSERT_GT(runUntil([] { return gs().G_No[1] == game_mode::kFight; }, 1500), 0);
    ASSERT_EQ(gs().char_colour[0], 4);  // medium kick
    ASSERT_EQ(gs().side_art[0], 1);

    EXPECT_EQ(fightFromPowerOn(), before);
}

// The faces show the characters of the settings block in use: every one the cursor may take is
// drawn plainly.
TEST_F(SelectInGame, TheFacesShowTheAvailableCharacters) {
    startGame();
    uint32_t faces = 0;
    for (int16_t i = 0; i < kEffectRecords; ++i) {
        const ObjWork& e = gs().effect_pool[i];
        if (!e.active || e.number != 0x46) continue;
        ++faces;
        const int16_t face = e.work2[2];
        ASSERT_GE(face, 1);
        ASSERT_LT(face, 20);
        EXPECT_EQ(e.blend, gs().char_available[gs().settings_set % kSettingsBlocks][face] ? 0 : 1)
            << face;
        EXPECT_EQ(e.blend, 0) << face;  // the default blocks make every face available
    }
    EXPECT_EQ(faces, 19u);
}

// A side that never presses is decided by the select timer: 30 counts of 50 frames, then the
// force confirms the character under the cursor with light punch and, 20 counts later, the
// super art under the S.A. cursor.
TEST_F(SelectInGame, TheSelectTimerDecidesForASideThatNeverPresses) {
    startGame();
    const int chosen = runUntil([] { return gs().select_decided[0] != 0; }, 3000);
    ASSERT_GT(chosen, 0);
    EXPECT_GE(chosen, 29 * 50);
    EXPECT_EQ(gs().select_side[0].character, 1);
    EXPECT_EQ(gs().select_side[0].colour, 0);
    const int art =
        runUntil([] { return gs().side_decided[0] != 0 && gs().select_side[0].step == 5; }, 3000);
    ASSERT_GT(art, 0);
    EXPECT_GE(art, 19 * 50);
    EXPECT_EQ(gs().side_art[0], 0);
    EXPECT_EQ(gs().side_char[0], 1);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// ---- The sides' preview, name plate and the timer digits as the running select shows them ------

// The record of effect `number` of a side (or of screen part `part` for the digits), if any.
ObjWork* sidePiece(int16_t number, int32_t side) {
    for (int16_t i = 0; i < kEffectRecords; ++i) {
        ObjWork& e = gs().effect_pool[i];
        if (e.active && e.number == number && e.side == side) return &e;
    }
    return nullptr;
}

// The shown digits of the select timer, by screen part.
std::vector<int16_t> shownTimerParts() {
    std::vector<int16_t> parts;
    for (int16_t i = 0; i < kEffectRecords; ++i) {
        const ObjWork& e = gs().effect_pool[i];
        if (e.active && e.number == 0x2A && e.disp_mode == 1) parts.push_back(e.work2[1]);
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

// The places of the preview and the plate: slot 2's position plus the offsets by side, layout and
// character (preview: it slides in on x to -128 and, following the cursor, stands on (-64, 16) for
// one player, on (-128, 32) or (128, -32) for two; plate of character 1: (-64, 208) for one
// player; (-148, 24) and (136, 216) for two).
struct Place {
    int32_t x, y;
};
Place slot2Plus(int32_t dx, int32_t dy) {
    return {(gs().screen_slot[2].pos_x >> 16) + dx, (gs().screen_slot[2].pos_y >> 16) + dy};
}
void expectAt(const ObjWork* e, Place p, const char* what) {
    EXPECT_EQ(e->x >> 16, p.x) << what;
    EXPECT_EQ(e->y >> 16, p.y) << what;
}

// One player: side 0's preview and name plate come in by the cursor's character and follow a
// cursor move to their one-player places; one timer shows.
TEST_F(SelectInGame, OnePlayersPreviewAndNamePlateStandByTheCursor) {
    startGame();
    ASSERT_GT(runUntil([] { return gs().select_side[0].step == 2; }, 300), 0);
    runUntil([] { return false; }, 30);
    const ObjWork* preview = sidePiece(0x26, 0);
    const ObjWork* plate = sidePiece(0x27, 0);
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(plate, nullptr);
    ASSERT_EQ(charAtCursor(0), 1);
    EXPECT_EQ(preview->disp_mode, 1);
    EXPECT_EQ(plate->disp_mode, 1);
    expectAt(preview, slot2Plus(-128, 16), "preview");  // slid in on x from its spawn y
    expectAt(plate, slot2Plus(-64, 208), "plate");
    EXPECT_EQ(shownTimerParts(), (std::vector<int16_t>{5, 6}));
    // A move to character 18 (line 1 of place 1): the plate takes character 18's x, -48.
    tap(0, select_dir::kRight);
    ASSERT_EQ(charAtCursor(0), 18);
    step();
    EXPECT_EQ(preview->work[5], 18);
    expectAt(preview, slot2Plus(-64, 16), "preview on 18");
    expectAt(plate, slot2Plus(-48, 208), "plate on 18");
}

// A second player's join: the first side's preview and plate move to their two-player places, the
// second side's come in on theirs; only the two-player timer shows.
TEST_F(SelectInGame, ASecondPlayersJoinMovesThePlatesToTheirTwoPlayerPlacesAndKeepsOneTimer) {
    startGame();
    ASSERT_GT(runUntil([] { return gs().select_side[0].step == 2; }, 300), 0);
    io().play.side[1].credits = 1;
    tap(1, kStart, 2, 4);
    bridgeTakesOn(1);
    ASSERT_GT(runUntil([] { return gs().select_side[1].step == 2; }, 300), 0);
    ASSERT_GT(
        runUntil([] { return gs().select_scroll_busy == 0 && gs().select_slide_mark == 0; }, 200),
        0);
    runUntil([] { return false; }, 30);
    ASSERT_EQ(gs().versus_flag, 1);
    ASSERT_EQ(charAtCursor(0), 1);
    const int32_t c1 = charAtCursor(1);
    ObjWork* preview0 = sidePiece(0x26, 0);
    ObjWork* plate0 = sidePiece(0x27, 0);
    ObjWork* preview1 = sidePiece(0x26, 1);
    ObjWork* plate1 = sidePiece(0x27, 1);
    ASSERT_TRUE(preview0 && plate0 && preview1 && plate1);
    expectAt(preview0, slot2Plus(-128, 32), "side 0 preview");
    expectAt(plate0, slot2Plus(-148, 24), "side 0 plate");
    if (c1 == 1) expectAt(plate1, slot2Plus(136, 216), "side 1 plate");
    EXPECT_EQ(plate1->y >> 16, slot2Plus(0, 216).y);
    EXPECT_EQ(shownTimerParts(), (std::vector<int16_t>{7, 8}));
}

// The timer digits of a second select come in as the first's did, whatever state the first left
// their screen parts in (its close sends them away).
TEST_F(SelectInGame, ASecondSelectShowsItsTimerLikeTheFirst) {
    startGame();
    runUntil([] { return false; }, 30);
    ASSERT_EQ(shownTimerParts(), (std::vector<int16_t>{5, 6}));
    EXPECT_EQ(gs().select_timer_state, 0);  // the digits came in: the count runs
    // The first select closes: its digits leave; the select starts again.
    for (const int16_t part : {5, 6}) {
        gs().screen_part_state[part] = 2;
        gs().screen_part_delay[part] = 1;
    }
    runUntil([] { return shownTimerParts().empty(); }, 200);
    ASSERT_TRUE(shownTimerParts().empty());
    effect_pool_init();
    gs().select_opening_step = 0;
    ASSERT_GT(runUntil([] { return gs().select_opening_step >= 3; }, 300), 0);
    runUntil([] { return false; }, 30);
    EXPECT_EQ(shownTimerParts(), (std::vector<int16_t>{5, 6}));
    EXPECT_EQ(gs().select_timer_state, 0);
    EXPECT_EQ(gs().select_timer, 0x30);
}

// ---- After the super art: the opponent choice and the versus screen ---------------------------

// Where a piece is drawn on the game screen: its display point through its layer's placement.
Place onScreen(const ObjWork* e) {
    const int32_t layer = e->bg_layer;
    float in[3] = {float(e->disp_x), float(e->disp_y), 0.0f}, out[3] = {0, 0, 0};
    if (layer >= 1 && layer <= int32_t(kPlanes)) {
        mtx_transform_point(gs().bg_matrix[layer - 1], in, out);
        return {int32_t(out[0]), int32_t(out[1])};
    }
    return {e->disp_x, e->disp_y};
}

// The shown records of effect `number`.
std::vector<const ObjWork*> shownPieces(int16_t number) {
    std::vector<const ObjWork*> out;
    for (int16_t i = 0; i < kEffectRecords; ++i) {
        const ObjWork& e = gs().effect_pool[i];
        if (e.active && e.number == number && e.disp_mode == 1) out.push_back(&e);
    }
    return out;
}

class AfterTheSuperArt : public SelectInGame {
protected:
    // One player chooses the character under the cursor and its first super art; returns once
    // the select's own choice is over.
    void chooseBoth() {
        startGame();
        ASSERT_GT(runUntil([] { return gs().select_side[0].step == 2; }, 300), 0);
        runUntil([] { return false; }, 10);
        tap(0, kLP);
        ASSERT_GT(runUntil([] { return gs().select_side[0].step == 4; }, 600), 0);
        runUntil([] { return false; }, 10);
        tap(0, kLP, 1, 0);
        ASSERT_GT(runUntil([] { return gs().select_main_step >= 1; }, 600), 0);
    }
};

// Once the super art is chosen the select's headings and its clock leave the screen: the count
// that runs on is the opponent choice's.
TEST_F(AfterTheSuperArt, TheHeadingsAndTheClockLeave) {
    chooseBoth();
    runUntil([] { return false; }, 40);
    for (const int16_t part : {5, 6, 7, 8}) {
        const std::vector<int16_t> shown = shownTimerParts();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), part), 0) << "digit part " << part;
    }
    EXPECT_TRUE(shownPieces(0x45).empty()) << "a select heading still shows";
}

// The opponent choice that follows shows its two candidate panels inside the screen.
TEST_F(AfterTheSuperArt, TheCandidatePanelsShowInsideTheScreen) {
    chooseBoth();
    ASSERT_GT(runUntil([] { return gs().seq_step == 2 && gs().select_main_step == 2; }, 600), 0);
    runUntil([] { return false; }, 5);
    const std::vector<const ObjWork*> panels = shownPieces(0x8C);
    ASSERT_GE(panels.size(), 2u);
    // Each candidate's panel shows that candidate's picture, the one under the cursor lit.
    const uint32_t home = gs().home_side & 1;
    int shown = 0;
    for (const ObjWork* e : panels) {
        if (e->anim_col != kCandidateColumn && e->anim_col != kCandidateLitColumn) continue;
        const int16_t item = e->work2[0];
        ++shown;
        EXPECT_EQ(e->work2[2], gs().opponent_candidates[home][item - 1]) << "item " << item;
        EXPECT_EQ(e->anim_col == kCandidateLitColumn, item == gs().item_pick[home]) << "item " << item;
    }
    EXPECT_EQ(shown, 2);
    // The choice's count shows beside them.
    EXPECT_EQ(shownTimerParts(), (std::vector<int16_t>{9, 10}));
    for (const ObjWork* e : panels) {
        const Place p = onScreen(e);
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, kScreenWidth);
        EXPECT_GE(p.y, 0);
        EXPECT_LT(p.y, 240);
    }
}

// The candidate panels step their animation every frame: through the count each keeps its own
// candidate's picture (the one under the cursor lit), and the arrows beside them show the lever's
// way to each, up to the upper candidate and down to the lower.
TEST_F(AfterTheSuperArt, TheCandidatePanelsKeepTheirCandidatesThroughTheCount) {
    chooseBoth();
    ASSERT_GT(runUntil([] { return gs().seq_step == 2 && gs().select_main_step == 2; }, 600), 0);
    runUntil([] { return false; }, 5);
    const uint32_t home = gs().home_side & 1;
    // (item, sprite) of the panels, then of the arrows (as items 3 and 4).
    auto look = [] {
        std::vector<std::pair<int16_t, uint16_t>> out;
        for (const ObjWork* e : shownPieces(0x8C))
            out.push_back({int16_t(e->work2[0] + (e->work2[7] == 1 ? 2 : 0)), e->frame.sprite});
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto first = look();
    ASSERT_EQ(first.size(), 4u);
    for (const auto& [item, sprite] : first) {
        if (item > 2) {
            EXPECT_EQ(sprite, datagen::kSelArrow + (item - 3)) << "the arrow of item " << item - 2;
            continue;
        }
        const int8_t c = gs().opponent_candidates[home][item - 1];
        ASSERT_GE(c, 0);
        const uint16_t face = item == gs().item_pick[home] ? datagen::kSelCandidate : datagen::kSelPortrait;
        EXPECT_EQ(sprite, face + c) << "item " << item;
    }
    // The count runs 20 counts of 50 frames: 600 frames on, nothing is chosen yet.
    const int decided = runUntil([home] { return gs().item_decided[home] != 0; }, 600);
    ASSERT_EQ(decided, -1);
    EXPECT_EQ(look(), first);
}

// The opponent choice's count runs from 20 at one a second, as the select's own did: the select's
// timer runs on beside it and both count from one tick. Nobody presses: the choice is made 30
// frames after the count shows 00.
TEST_F(AfterTheSuperArt, TheOpponentChoicesCountRunsAtOneASecond) {
    chooseBoth();
    ASSERT_GT(runUntil([] { return gs().select_main_step == 2 && gs().select_timer == 0x19; }, 900), 0);
    const uint32_t home = gs().home_side & 1;
    EXPECT_EQ(runUntil([] { return gs().select_timer == 0; }, 1200), 19 * 50);
    const int decided = runUntil([home] { return gs().item_decided[home] != 0; }, 100);
    EXPECT_GE(decided, 30);
    EXPECT_LE(decided, 32);
}

// The boxes on the screen of what each piece drew in one frame: the render items its draw added.
struct DrawnBox {
    const ObjWork* obj;
    float x0, y0, x1, y1;
};
std::vector<DrawnBox>& drawnBoxes() {
    static std::vector<DrawnBox> boxes;
    return boxes;
}
uint32_t& drawnUpTo() {
    static uint32_t n = 0;
    return n;
}
void noteDraw(const ObjWork* obj) {
    const uint32_t end = gs().render_items ? gs().render_item_count : 0;
    if (drawnUpTo() > end) drawnUpTo() = 0;
    for (uint32_t i = drawnUpTo(); i < end; ++i) {
        const RenderItem& r = gs().render_items[i];
        drawnBoxes().push_back({obj, std::min(r.x0, r.x1), std::min(r.y0, r.y1),
                                std::max(r.x0, r.x1), std::max(r.y0, r.y1)});
    }
    drawnUpTo() = end;
}

// The versus screen after the opponent choice: both sides' figures and name plates come in,
// inside the screen and clear of each other, the computer side's naming the chosen opponent.
TEST_F(AfterTheSuperArt, TheVersusScreenShowsBothSidesWholeAndApart) {
    chooseBoth();
    ASSERT_GT(runUntil([] { return gs().select_main_step >= 4; }, 3000), 0);
    runUntil([] { return false; }, 40);
    const uint32_t cpu = (gs().home_side & 1) ^ 1;
    EXPECT_EQ(gs().side_char[cpu], gs().next_opponent);
    drawnBoxes().clear();
    drawnUpTo() = 0;  // the frame starts its render items afresh
    gs().disp_observer = noteDraw;
    step();
    gs().disp_observer = nullptr;
    // The pieces of the versus screen: the figures (parts 29, 30), the player plates (35, 36)
    // and the name plates (17, 18).
    std::vector<DrawnBox> pieces;
    std::vector<int> parts;
    for (const DrawnBox& b : drawnBoxes()) {
        const int part = b.obj->work2[1];
        const bool versus = (b.obj->number == 0xCE && (part == 29 || part == 30 || part == 35 ||
                                                       part == 36)) ||
                            (b.obj->number == 0x27 && (part == 17 || part == 18));
        if (!versus) continue;
        pieces.push_back(b);
        if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
    }
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<int>{17, 18, 29, 30, 35, 36}));
    // Every piece begins inside the screen (its picture's cells run right and down from there),
    // and no piece of one side reaches into one of the other's.
    for (const DrawnBox& b : pieces) {
        EXPECT_GE(b.x0, 0.0f) << "part " << b.obj->work2[1];
        EXPECT_LT(b.x0, float(kScreenWidth)) << "part " << b.obj->work2[1];
        EXPECT_GE(b.y0, 0.0f) << "part " << b.obj->work2[1];
        EXPECT_LT(b.y0, float(kScreenHeight)) << "part " << b.obj->work2[1];
    }
    for (const DrawnBox& a : pieces)
        for (const DrawnBox& b : pieces) {
            if (a.obj->side != 0 || b.obj->side != 1) continue;
            const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
            EXPECT_TRUE(apart) << "parts " << a.obj->work2[1] << " and " << b.obj->work2[1];
        }
    // The computer side's figure and plate show the opponent.
    for (const DrawnBox& b : pieces)
        if (b.obj->side == int32_t(cpu) && b.obj->number == 0x27) {
            EXPECT_EQ(b.obj->work[5], gs().next_opponent);
        }
}

// From the super art to the fight the select runs its sequence: the opponent choice's count
// when nobody presses (20 counts of 50 frames, then the choice), its announcement of the
// opponent and the versus screen's 180 frames; a press on the candidate cuts the count short.
TEST_F(AfterTheSuperArt, AChosenOpponentIsAnnouncedAndTheFightFollows) {
    chooseBoth();
    ASSERT_GT(runUntil([] { return gs().seq_step == 2 && gs().select_main_step == 2; }, 600), 0);
    runUntil([] { return false; }, 10);
    tap(0, kLP, 1, 0);
    const int versus = runUntil([] { return gs().select_main_step >= 3; }, 1000);
    ASSERT_GT(versus, 0);
    EXPECT_LT(versus, 300) << "the opponent choice held on after the choice";
    const int done = runUntil([] { return gs().select_main_step == 6 || gs().select_done; }, 1000);
    ASSERT_GT(done, 0);
    EXPECT_GE(done, 170);
    EXPECT_LT(done, 400);
}

// A select that follows the result screens of a game (a continue, or a game started from a
// credit left after a game over) looks as the first: those screens leave their background
// layers in use, their screen pack loaded and their screen parts in their leaving states, and
// the select shows none of it; its side comes in as before.
TEST_F(SelectInGame, ASelectAfterTheResultScreensShowsOnlyItsOwnPictures) {
    startGame();
    ASSERT_GT(runUntil([] { return gs().select_side[0].step == 2; }, 300), 0);
    // What the win, lose, continue and game-over screens leave.
    for (uint8_t& active : gs().bg_layer_active) active = 1;
    ASSERT_TRUE(bg_screen_file_load(3));
    for (int16_t part = 0; part < 6; ++part) gs().screen_part_state[part] = 3;
    gs().screen_part_state[4] = 4;
    effect_pool_init();
    std::memset(gs().select_side, 0, sizeof gs().select_side);
    gs().select_opening_step = 0;
    ASSERT_GT(runUntil([] { return gs().select_opening_step >= 3; }, 300), 0);
    EXPECT_LT(ramcnt_find_key(kBgScreenKey), 1);
    for (const uint8_t active : gs().bg_layer_active) EXPECT_EQ(active, 0);
    EXPECT_GT(runUntil([] { return gs().select_side[0].step == 2; }, 300), 0)
        << "the side's pictures never came in";
    for (int16_t i = 0; i < kEffectRecords; ++i) {
        const ObjWork& e = gs().effect_pool[i];
        if (e.active && e.number == 0x45) {
            EXPECT_EQ(e.disp_mode, 0) << e.work2[1];
        }
    }
}

TEST_F(SelectInGame, TheSameScriptRunsAlikeTwice) {
    std::vector<uint64_t> runs;
    std::vector<std::vector<uint64_t>> trails;
    for (int run = 0; run < 2; ++run) {
        gs().frame_counter = 0;  // a power-on count; the boot keeps the process's
        startGame();
        // From the select's first frame on: the boot before it is not what this test is about.
        hash = 1469598103934665603ull;
        trail.clear();
        io().play.side[1].credits = 1;
        tap(1, kStart, 2, 4);
        bridgeTakesOn(1);
        runUntil([] { return gs().select_side[1].step == 2; }, 200);
        tap(0, kDown);
        tap(1, kUp);
        tap(0, kLP);
        tap(1, kLP);
        runUntil([] { return false; }, 400);
        EXPECT_NE(gs().select_decided[0], 0);  // the script reached the choices
        EXPECT_NE(gs().select_decided[1], 0);
        runs.push_back(hash);
        trails.push_back(trail);
        trail.clear();
        TearDown();
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(trails[0], trails[1]);  // frame by frame
}

}  // namespace char_select_test
