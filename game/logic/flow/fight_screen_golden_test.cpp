// A whole fight of two scripted players in the booted game flow, drawn by the game screen unit:
// a one-round versus game from the round start; both back off, then 1P throws its projectile
// special again and again while 2P stands, until 2P is knocked out and 1P shows its win pose.
// The pads go in as raw pad words, through the pad mapping and the button configuration. Four
// pictures are compared with golden images: the projectile in flight, the first hit spark, the
// win pose and, in a match decided by that round, the round-end tally.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/thrown_objects.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/fight_script_test_support.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

constexpr uint8_t kRevivalArtKind = 3;  // an art kind that revives a knocked-out fighter

using fight_script::kFightLeft;
using fight_script::kFightRight;
using fight_script::projectileCycle;
using fight_script::projectileMotion;
constexpr uint32_t kBackOff = 120;  // frames both walk back at the round start
constexpr uint8_t kHitMarkNumber = 0x02;

// The digits a round-end number shows, highest first.
std::string tallyDigits(const ObjWork& e) {
    std::string s;
    for (int i = e.parts_count - 1; i >= 0; --i) s += char('0' + e.parts[i].sprite - kTallyDigitSprite);
    return s;
}

// The live record of effect `number` bound to screen part `part`.
const ObjWork* tallyRecord(uint8_t number, int16_t part) {
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == number && e.work2[1] == part) return &e;
    return nullptr;
}

bool effectShown(uint8_t number) {
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == number && e.R_No[0] >= 1) return true;
    return false;
}

class FightScreen : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        runtime_test::ScreenTest::SetUp();
        flow_test::keepFlowBytes(mKeeper);
        mKeeper.keep(gs().straight_wins);
        mKeeper.keep(gs().ko_happened);
        mKeeper.keep(gs().grade_stats);
        mKeeper.keep(gs().random_index_64), mKeeper.keep(gs().random_index_128),
            mKeeper.keep(gs().random_index_64b);
        mKeeper.keep(gs().frame_counter);
        mKeeper.keep(gs().quote_history), mKeeper.keep(gs().quote_last);
        // As at power-on: the play's work state, no screen's closing marks, no knock-out and no
        // result screen stand.
        game_power_on();
        std::memset(gs().flow_marks, 0, sizeof gs().flow_marks);
        gs().ko_happened = 0;
        result_screens_reset();
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);  // the win screen's rating bars
        random_counters_reset();  // the game start seeds the random streams from the frame count
        gs().quote_history[0] = gs().quote_history[1] = 0;  // no win quote shown yet
        gs().quote_last = -1;
    }
    void TearDown() override {
        mKeeper.restore();
        io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
        runtime_test::ScreenTest::TearDown();
    }
    void hold(uint32_t side, uint16_t word) { io().pad_raw[side].held = flow_test::rawWord(word); }
    // The super-art gauges as a game's rule words start them: empty from the match reset, kept
    // at the round start. The blows 2P takes fill its gauge; a character whose chosen art is the
    // revival art would get up again from the knock-out with a stock ready, so 2P plays the first
    // art of its character that does not revive.
    static void gaugesAsInAGame() {
        for (uint32_t s = 0; s < 2; ++s) gs().side_rules_b[s] |= 0x60000;
        uint8_t art = 0;
        while (art < 3 && sa_art_row(false, gs().side_char[1], art).type == kRevivalArtKind) ++art;
        gs().side_art[1] = art;
        sa_gauge_setup(1);  // as the match reset builds it for the chosen art
    }
    // The operator's lowest damage level: the fighters defend most, and the knock-out takes the
    // hits the pictures show.
    static void lowestDamageLevel() {
        gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDamage] = 0;
    }
    // A one-round versus mirror match of the first character with a projectile special, played
    // from the boot: both back off, then 1P throws until 2P is knocked out. The pads are let go.
    void playOneRoundMatchToKnockOut() {
        int thrower = 0;
        while (thrower < 20 && projectileMotion(thrower) < 0) ++thrower;
        ASSERT_LT(thrower, 20);
        const std::vector<uint16_t> cycle = projectileCycle(projectileMotion(thrower));
        boot(system_task);
        for (int i = 0; i < 6; ++i) frame();
        battle_test::versusStart(0, true, uint8_t(thrower), uint8_t(thrower));  // one round wins
        gaugesAsInAGame();
        lowestDamageLevel();
        for (int n = 0; n < 1500 && !battle_test::fighting(); ++n) frame();
        ASSERT_TRUE(battle_test::fighting());
        for (uint32_t f = 0; f < 6000 && !gs().ko_happened; ++f) {
            hold(0, f < kBackOff ? kFightLeft : cycle[(f - kBackOff) % cycle.size()]);
            hold(1, f < kBackOff ? kFightRight : 0);
            frame();
            ASSERT_FALSE(game_stopped()) << game_stop_report();
        }
        ASSERT_TRUE(gs().ko_happened);
        io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
    }
    // Runs frames until the win screen is at `step`, within `limit` frames.
    void untilWinScreenStep(uint8_t step, uint32_t limit) {
        bool there = false;
        for (uint32_t n = 0; n < limit && !there; ++n) {
            frame();
            ASSERT_FALSE(game_stopped()) << game_stop_report();
            there = gs().G_No[1] == game_mode::kWin && gs().result_step == step;
        }
        ASSERT_TRUE(there) << "G_No " << int(gs().G_No[1]) << " result step "
                           << int(gs().result_step);
    }

    flow_test::FlowBytesKeeper mKeeper;
};

TEST_F(FightScreen, ProjectileHitsAndKnockOutToTheWinPose) {
    int thrower = 0;
    while (thrower < 20 && projectileMotion(thrower) < 0) ++thrower;
    ASSERT_LT(thrower, 20) << "a character has a projectile special";
    const std::vector<uint16_t> cycle = projectileCycle(projectileMotion(thrower));
    boot(system_task);
    for (int i = 0; i < 6; ++i) frame();
    ASSERT_EQ(gs().task_slot[5].routine, &game_task);
    battle_test::versusStart(1, true, uint8_t(thrower), uint8_t(thrower));  // a mirror match
    gaugesAsInAGame();
    lowestDamageLevel();
    for (int n = 0; n < 1500 && !battle_test::fighting(); ++n) frame();
    ASSERT_TRUE(battle_test::fighting()) << "the round started";
    const int16_t startVitality = gs().player_work[1].vitality;

    bool flightShot = false, sparkShot = false, thrown = false;
    uint32_t f = 0;
    for (; f < 6000 && !gs().ko_happened; ++f) {
        // Both back off to throwing distance; then 1P throws and 2P stands.
        hold(0, f < kBackOff ? kFightLeft : cycle[(f - kBackOff) % cycle.size()]);
        hold(1, f < kBackOff ? kFightRight : 0);
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        const int16_t at = effect_find(kThrownLayer, 1, kThrownNumber);
        thrown |= at >= 0;
        if (!flightShot && at >= 0 && gs().effect_pool[at].R_No[1] == 0 &&
            gs().effect_pool[at].x - gs().player_work[0].x >= (64 << 16) &&
            gs().effect_pool[at].x < gs().player_work[1].x - (48 << 16)) {
            flightShot = true;
            SCOPED_TRACE("the projectile in flight");
            gpu::test::expectMatchesGolden("fight_projectile_in_flight.png", gamePicture(), 384, 224, 2);
        }
        if (!sparkShot && effectShown(kHitMarkNumber)) {
            sparkShot = true;
            EXPECT_LT(gs().player_work[1].vitality, startVitality);
            SCOPED_TRACE("the first hit spark");
            gpu::test::expectMatchesGolden("fight_hit_spark.png", gamePicture(), 384, 224, 2);
        }
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(flightShot);
    EXPECT_TRUE(sparkShot);
    ASSERT_TRUE(gs().ko_happened) << "2P's vitality " << gs().player_work[1].vitality << " after "
                                  << f << " frames";
    EXPECT_LE(gs().player_work[1].vitality, 0);

    // The winner's pose: free action 40 playing its row-9 column; the picture once it holds.
    io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
    uint32_t posing = 0;
    for (uint32_t n = 0; n < 1500 && posing < 60; ++n) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        const PlayerWork& w = gs().player_work[0];
        posing = w.R_No[2] == 40 && w.anim_row == 9 ? posing + 1 : 0;
    }
    ASSERT_EQ(posing, 60u) << "1P shows its win pose";
    EXPECT_NE(gs().player_work[1].R_No[2], 40);
    gpu::test::expectMatchesGolden("fight_win_pose.png", gamePicture(), 384, 224, 2);
}

}  // namespace

namespace {

// A one-round versus match: 1P's projectiles knock 2P out, the round is won and the match with it;
// the tally adds the winner's bonuses and shows them a line each, a label and a number beside it,
// compared with a golden image; then the win screen.
TEST_F(FightScreen, TheMatchWinningRoundsTallyGivesTheWinnersBonuses) {
    ASSERT_NO_FATAL_FAILURE(playOneRoundMatchToKnockOut());
    // The tally's numbers are up (sub-step 2) and have had time to count.
    uint32_t shown = 0;
    for (uint32_t n = 0; n < 2000 && shown < 40; ++n) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        shown = gs().round_flow_no[0] == round_phase::kTally && gs().round_flow_no[1] == 2
                    ? shown + 1
                    : 0;
    }
    ASSERT_EQ(shown, 40u) << "the tally of the won match";
    EXPECT_EQ(gs().round_wins[0], 1);
    EXPECT_GT(gs().vitality_bonus[0], 0u);
    EXPECT_EQ(gs().match_win_bonus, 30000u) << "a versus match won without a lost round";
    // 2P never struck: a perfect round. One number a line: the perfect, vitality, time and match
    // win bonuses.
    EXPECT_EQ(gs().perfect_bonus[0], 50000u);
    uint32_t numbers = 0;
    for (const ObjWork& e : gs().effect_pool) numbers += e.active && e.number == 0xa0 ? 1 : 0;
    EXPECT_EQ(numbers, 4u);
    // Each line a label picture at rest beside its number on the same row; four lines take the
    // second row set.
    const uint32_t values[4] = {gs().perfect_bonus[0], gs().vitality_bonus[0], gs().time_bonus[0],
                                gs().match_win_bonus};
    for (int16_t line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        const ObjWork* label = tallyRecord(0x4C, int16_t(round_end_tally::kFirstLabel + line));
        const ObjWork* number = tallyRecord(0xa0, int16_t(0x60 + line));
        ASSERT_NE(label, nullptr);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(label->disp_mode, 1);
        EXPECT_EQ(label->frame.sprite, round_end_tally::kLabelSprite + line);
        EXPECT_EQ(label->x >> 16, label->work2[4]) << "the label has arrived";
        EXPECT_EQ(number->R_No[2], 0) << "the number's shake is over";
        EXPECT_EQ(number->parts[0].dx, 40) << "its ones digit back in place";
        EXPECT_EQ(number->x >> 16, number->shake_count) << "the number has arrived";
        EXPECT_EQ(label->disp_y, number->disp_y + gs().stage_disp_offset_y)
            << "the label and number share a row";
        EXPECT_EQ(tallyDigits(*number), std::to_string(values[line]));
        EXPECT_EQ(number->y >> 16, 136 - 16 * line) << "rows 136, 120, 104 and 88";
    }
    EXPECT_EQ(gs().round_layout_flag, 0) << "the row set was the tally's only while it spawned";
    gpu::test::expectMatchesGolden("round_end_tally.png", gamePicture(), 384, 224, 2);

    // The match ends in the win screen of 1P, without the tally.
    ASSERT_NO_FATAL_FAILURE(untilWinScreenStep(4, 3000));
    EXPECT_EQ(gs().deciding_side, 0);
    EXPECT_EQ(tallyRecord(0xa0, 0x60), nullptr) << "the tally has gone with the match";
}

}  // namespace

namespace {

// A record of effect `number` (with screen-part number `part` for the screen pictures).
const ObjWork* liveEffect(uint8_t number, int16_t part = -1) {
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == number && (part < 0 || e.work2[1] == part)) return &e;
    return nullptr;
}

// True when x lies in the view of the layer through which slot n's pictures are seen.
bool inSlotView(uint32_t n, int32_t x) {
    const int32_t d = x - (gs().bg_layer_set[n].scroll_x >> 16);
    return d >= -gs().bg_half_width && d < gs().bg_half_width;
}

// The win screen reached from that match's end: the winner's background on its layer, every
// screen slot seen through its active layer, the winner's pictures in view, and slot 2's slide to
// the results arriving within its own time, long before the screen's bounded wait.
TEST_F(FightScreen, TheWonMatchEndsInTheWinnersWinScreen) {
    ASSERT_NO_FATAL_FAILURE(playOneRoundMatchToKnockOut());
    ASSERT_NO_FATAL_FAILURE(untilWinScreenStep(3, 5000));  // its slide queued
    EXPECT_NE(gs().bg_enable_shown & 1, 0) << "the background's layer is drawn";
    for (uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(gs().bg_layer_active[n], 1) << "the slot's layer is on";
        EXPECT_EQ(gs().bg_layer_set[n].scroll_x >> 16, gs().screen_slot[n].pos_x >> 16)
            << "its view is on the slot";
    }
    const ObjWork* winner = liveEffect(0x4C, 55);  // the winner's picture
    ASSERT_NE(winner, nullptr);
    EXPECT_EQ(winner->disp_mode, 1);
    EXPECT_TRUE(inSlotView(0, winner->x >> 16)) << "at x " << (winner->x >> 16);
    const ObjWork* name = liveEffect(0x4C, 52);  // on slot 2 before its slide
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->disp_mode, 1);
    EXPECT_TRUE(inSlotView(2, name->x >> 16)) << "at x " << (name->x >> 16);

    // After 20 frames slot 2 slides 14 pixels a frame to 384 pixels left of its place.
    const int32_t from = gs().screen_slot[2].pos_x >> 16;
    const uint32_t slideFrames = 20 + uint32_t((384 + 13) / 14) + 1;
    uint32_t arrived = 0;
    for (uint32_t n = 1; n <= kResultFxWaitLimit && !arrived; ++n) {
        frame();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        if (gs().screen_flow_flags & 1) arrived = n;
    }
    ASSERT_NE(arrived, 0u) << "the slide arrives";
    EXPECT_LE(arrived, slideFrames);
    EXPECT_EQ(gs().screen_slot[2].pos_x >> 16, from - 384);
    // The results placed 384 pixels left of the slot are in view: the score among them.
    const ObjWork* score = nullptr;
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == 0xd3 && e.sub_kind == 2) score = &e;
    ASSERT_NE(score, nullptr);
    EXPECT_TRUE(inSlotView(2, score->disp_x)) << "at x " << score->disp_x;
    EXPECT_EQ(liveEffect(0x4C, 52), nullptr) << "the slide took the name away";

    // The generated banks carry no colours for the screen rows: inks as a cabinet's data has.
    runtime_test::paletteInkRow(0x37, runtime_test::paletteColour(120, 220, 255), runtime_test::paletteColour(0, 40, 80));
    for (uint32_t n = 0; n < 60; ++n) frame();
    ASSERT_EQ(gs().G_No[1], game_mode::kWin);
    // The winner's quote has slid in from the right and stands in the view.
    const ObjWork* quote = liveEffect(0x76);
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(quote->R_No[0], 2) << "arrived";
    EXPECT_TRUE(inSlotView(0, quote->x >> 16)) << "at x " << (quote->x >> 16);
    gpu::test::expectMatchesGolden("win_screen.png", gamePicture(), 384, 224, 2);
}

// A one-player match lost to the computer: the lose screen shows the winner, then the continue
// screen counts the offer down from 9, one count a second; once it runs out the loser's game is
// over and the play ends.
TEST_F(FightScreen, TheLostMatchEndsInTheLoseAndContinueScreens) {
    boot(system_task);
    for (int i = 0; i < 6; ++i) frame();
    battle_test::versusStart(0, false, 3, 5);  // 1P against the computer, one round wins
    task_create(1, coin_task);                 // the continue offer's countdown
    gaugesAsInAGame();
    for (int n = 0; n < 1500 && !battle_test::fighting(); ++n) frame();
    ASSERT_TRUE(battle_test::fighting());
    // The between-match and select screens leave their closing marks set.
    gs().flow_marks[2] = gs().flow_marks[3] = 1;
    PlayerWork& loser = gs().player_work[0];
    loser.damage = int16_t(loser.vitality + 40);
    loser.hit_from = -1;
    gs().hit_reported = uint8_t(gs().hit_reported | 1u);
    auto until = [&](auto done, uint32_t limit) {
        for (uint32_t n = 0; n < limit; ++n) {
            if (done()) return true;
            frame();
            if (game_stopped()) return false;
        }
        return done();
    };
    ASSERT_TRUE(until([] { return gs().G_No[1] == game_mode::kLose && gs().result_step == 4; }, 6000))
        << "G_No " << int(gs().G_No[1]) << " result step " << int(gs().result_step);
    EXPECT_EQ(gs().deciding_side, 1);
    const ObjWork* winner = liveEffect(0x4C, 55);
    ASSERT_NE(winner, nullptr);
    EXPECT_EQ(winner->disp_mode, 1);
    EXPECT_EQ(winner->work2[2], 5) << "the computer side's character";
    runtime_test::paletteInkRow(0x37, runtime_test::paletteColour(120, 220, 255), runtime_test::paletteColour(0, 40, 80));
    for (uint32_t n = 0; n < 60; ++n) frame();
    gpu::test::expectMatchesGolden("lose_screen.png", gamePicture(), 384, 224, 2);

    // The continue screen: its count-down starts at 9 and drops every 60 frames.
    ASSERT_TRUE(until([] { return gs().G_No[1] == game_mode::kContinue && gs().continue_step == 1; }, 1000));
    EXPECT_EQ(gs().entry_state[0].state, 1) << "the continue offer";
    const int8_t at = gs().continue_count[0];
    EXPECT_GE(at, 7);
    EXPECT_LE(at, 9);
    ASSERT_TRUE(until([&] { return gs().continue_count[0] == at - 1; }, 61));
    uint32_t frames = 0;
    ASSERT_TRUE(until([&] { return ++frames, gs().continue_count[0] == at - 2; }, 61));
    EXPECT_EQ(frames, 61u) << "60 frames a count";
    const ObjWork *ones = nullptr, *tens = nullptr;
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == 0x31) (e.work2[3] ? tens : ones) = &e;
    ASSERT_NE(ones, nullptr) << "the count's digits";
    ASSERT_NE(tens, nullptr);
    EXPECT_EQ(ones->work2[8], at - 2) << "the digit shows the count";
    // Both digits from one column of digit pictures: the tens show 0, the ones the count.
    EXPECT_EQ(ones->frame.sprite - tens->frame.sprite, at - 2);
    EXPECT_EQ(tens->disp_mode, 1);
    EXPECT_EQ(ones->disp_mode, 1);
    // A count's drop shows 9 on the rolling digits; 20 frames on they have rolled.
    for (uint32_t n = 0; n < 20; ++n) frame();
    gpu::test::expectMatchesGolden("continue_screen.png", gamePicture(), 384, 224, 2);

    // The offer runs out: the game over, then the play ends and the attract loop returns.
    ASSERT_TRUE(until([] { return gs().continue_count[0] < 0; }, 60 * 10));
    EXPECT_TRUE(until([] { return gs().G_No[1] == game_mode::kPlayEnd; }, 200));
    // The game-over display: its banner, 420 frames unless a button is pressed.
    ASSERT_TRUE(until([] { return gs().G_No[2] == 1 && gs().play_end_step == 0 && gs().play_end_sub == 2; }, 400));
    bool placed = false;
    for (const int8_t p : gs().side_placement[0]) placed |= p >= 0;  // this play's placements
    EXPECT_EQ(gs().entry_state[0].state, placed ? 2 : 8) << "the name entry, else the game over";
    EXPECT_EQ(liveEffect(0x4C, 59), nullptr) << "the continue screen's pictures have left";
    for (uint32_t n = 0; n < 30; ++n) frame();
    EXPECT_EQ(gs().play_end_step, 0);
    const ObjWork* banner = liveEffect(0x6d);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->anim_col, 32);
    gpu::test::expectMatchesGolden("game_over_screen.png", gamePicture(), 384, 224, 2);
    EXPECT_TRUE(until([] { return gs().G_No[0] == 1; }, 3000)) << "G_No " << int(gs().G_No[0]) << " "
                                                                << int(gs().G_No[1]) << " " << int(gs().G_No[2]);
}

}  // namespace
