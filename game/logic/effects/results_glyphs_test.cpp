// The results and records glyph displays: digits into links, the win count and score rows, the
// grade stamps with their zooming copies, the rating bars and the end on the screens' end byte.
#include "game/logic/effects/results_glyphs.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::DrawShot;

// Each test starts with zeroed counts, grade ranks and screen bytes, and with slots at zero except
// 0 and 2. Slot positions are 16.16 fixed point, so 100 << 16 is pixel 100, where a display placed
// at slot 0 is expected to draw.
class ResultsGlyphs : public effect_test::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        effect_test::resetFlowBytes();
        gs().wins_shown = 0;
        gs().score_shown = 0;
        gs().round_winner = 0;
        for (auto& kind : gs().grade_stats)
            for (GradeStats& side : kind) side.count[kGradeRankIndex] = 0;
        gs().screen_fx_end = 0;
        gs().screen_flow_flags = 0;
        for (ScreenSlot& s : gs().screen_slot) s = ScreenSlot{};
        gs().screen_slot[0].placed_x = 100 << 16;
        gs().screen_slot[2].placed_x = 400 << 16;
        gs().screen_slot[2].placed_y = 10 << 16;
    }
    void TearDown() override {
        grade_stats_reset(0, 0);
        grade_stats_reset(0, 1);
        EffectTest::TearDown();
    }
    // The parts of the first draw of the 0xd3 display spawned with `sub`.
    std::vector<ObjPart> shown(int16_t sub, DrawShot* out = nullptr) {
        // Runs layer 4 for one frame and takes the last 0xd3 draw. Displays still in the pool
        // would draw as well, so a test that calls this repeatedly has to empty the pool in
        // between.
        EXPECT_EQ(effect_d3_spawn(sub), 0);
        const auto draws = drawsOf(step(4), 0xd3);
        if (draws.empty()) return {};
        if (out) *out = draws.back();
        return draws.back().parts;
    }
};

TEST_F(ResultsGlyphs, DigitsToLinksOnesFirst) {
    ObjWork rec{};
    const struct {
        uint32_t n;
        int16_t d[8];
    } cases[] = {{0, {0, 0, 0, 0, 0, 0, 0, 0}},
                 {7, {7, 0, 0, 0, 0, 0, 0, 0}},
                 {12345678, {8, 7, 6, 5, 4, 3, 2, 1}},
                 {99999999, {9, 9, 9, 9, 9, 9, 9, 9}},
                 {4000000001u, {1, 0, 0, 0, 0, 0, 0, 0}}};  // above 8 digits: the low eight
    // The record is reused from case to case, so the zeros expected after 99999999 also prove that
    // old digits are overwritten.
    for (const auto& c : cases) {
        digits_to_links(&rec, c.n);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rec.links[i], c.d[i]) << c.n << " digit " << i;
    }
}

TEST_F(ResultsGlyphs, WinCountShowsLeadingZeros) {
    // Sprite 28375 is the digit 0 and the parts run from the ones upwards, so 7 gives 28382 and
    // then two zeros.
    gs().wins_shown = 7;
    DrawShot d{};
    const auto parts = shown(0, &d);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].sprite, 28375 + 7);
    EXPECT_EQ(parts[1].sprite, 28375);
    EXPECT_EQ(parts[2].sprite, 28375);
    EXPECT_EQ(parts[0].dx, 175);
    EXPECT_EQ(d.x, 100) << "placed at slot 0";
    EXPECT_EQ(d.prio, 64);
}

TEST_F(ResultsGlyphs, ScoreShowsAllEightDigits) {
    gs().score_shown = 40312;
    DrawShot d{};
    const auto parts = shown(2, &d);
    ASSERT_EQ(parts.size(), 8u);
    // 40312 from the ones up, padded with zeros to eight digits. Each higher digit sits 8 pixels
    // further left: part 0 at -63, part 4 (the digit 4) at -95, part 7 at -119.
    const int digits[8] = {2, 1, 3, 0, 4, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(parts[i].sprite, 28508 + digits[i]);
        EXPECT_EQ(parts[i].dx, -63 - 8 * i);
    }
    EXPECT_EQ(d.x, 400 - 384) << "slot 2, moved by -384";
}

struct BarCase {
    int16_t word;    // the record word (rate = word x 100 / 500)
    int16_t count;   // parts shown
    uint16_t last;   // the sprite of the last part shown
};

TEST_F(ResultsGlyphs, RatingBarsShowFullAndPartialSegments) {
    // The expected counts fit 20 rate points to a part: 600 gives rate 120 and six parts, 250
    // gives 50 and three (20 + 20 + 10), 185 gives 37 and two (20 + 17). A rate of 0 draws no
    // part.
    const BarCase cases[] = {{600, 6, 28527}, {185, 2, 28494}, {0, 0, 0}, {5, 1, 28487}, {250, 3, 28491}};
    for (const BarCase& c : cases) {
        // Drops the display of the previous case, which would otherwise keep drawing next to the
        // new one.
        effect_pool_init();
        gs().grade_stats[0][0].count[1] = c.word;
        const auto parts = shown(4);
        ASSERT_EQ(int16_t(parts.size()), c.count) << c.word;
        if (c.count) {
            EXPECT_EQ(parts.back().sprite, c.last) << c.word;
            EXPECT_EQ(parts[0].dy, 86 + 12 - 16);
        }
    }
    // The last case left word 1 at 250, hence 250 x 100 / 500 = 50. Index 7 is not a rating and
    // comes back unchanged.
    EXPECT_EQ(side_record_rate(0, 1), 50);
    EXPECT_EQ(side_record_rate(0, 7), 7);
}

TEST_F(ResultsGlyphs, GradeTableRowsCarryTwoOrThreeStamps) {
    for (uint32_t row = 0; row < kGradeRows; ++row) {
        // Rows divisible by three have two stamps, and so does row 31; row 30 is the exception
        // with three. Record n ends the row, so row 0 has the value 2 in record 2 and row 4 the
        // value 3 in record 3.
        const bool two = row % 3 == 0 || row == 31;
        const uint32_t n = two && row != 30 ? 2 : 3;
        EXPECT_EQ(grade_table_word(row, n, 3), int16_t(n)) << row;
        EXPECT_EQ(grade_table_word(row, 0, 0), -29);
        EXPECT_EQ(grade_table_word(row, 0, 1), 75);
    }
    EXPECT_EQ(grade_table_word(0, 0, 3), 28472);
    EXPECT_EQ(grade_table_word(31, 0, 3), 28466);
    EXPECT_EQ(grade_table_word(5, 1, 3), 28482);
    EXPECT_EQ(grade_table_word(29, 1, 3), 28474);
    EXPECT_EQ(grade_table_word(25, 2, 3), 28386);
    EXPECT_EQ(grade_table_word(2, 2, 3), 28485);
}

struct WinGradeCase {
    const char* name;
    uint8_t versus;
    uint8_t special;
    int16_t totals[4];  // over two rounds
    int16_t rank;
    uint16_t stamps[3];  // the grade row's stamps (0: none)
};

// The winner's grade on the win screen is the rank of its match: the sum of the four averaged
// sub-scores through the rank table, drawn with that row of the grade table.
TEST_F(ResultsGlyphs, TheWinScreensGradeIsTheRankOfTheWinnersMatch) {
    const WinGradeCase cases[] = {
        // averages 500 + 500 + 350 + 200 = 1550: 21 thresholds at or below (75 ... 1500, 1550)
        {"one player", 0, 0, {1000, 1000, 700, 400}, 21, {28469, 28476, 0}},
        {"versus", 1, 0, {1000, 1000, 700, 400}, 21, {28469, 28476, 0}},
        {"one player, special match", 0, 1, {1000, 1000, 700, 400}, 21, {28469, 28476, 0}},
        // 37 + 37 = 74: below the first threshold
        {"lowest", 0, 0, {74, 0, 74, 0}, 0, {28472, 28483, 0}},
        // 2020 and above: the last rank
        {"highest", 1, 0, {2000, 2000, 40, 0}, 31, {28466, 28473, 0}},
        // 75 x 4 = 300 gives rank 4: a third stamp
        {"third stamp", 0, 0, {150, 150, 150, 150}, 4, {28472, 28482, 28484}},
    };
    for (const WinGradeCase& c : cases) {
        SCOPED_TRACE(c.name);
        effect_pool_init();
        gs().versus_flag = c.versus;
        // The winner is side 1 while the human side is 0, so a display that took its rank from
        // side 0 would draw row 0 and fail in each case but the lowest.
        gs().round_winner = 1;
        gs().special_match[1] = c.special;
        gs().human_side = 0;
        gs().win_streak[1] = 0;
        grade_stats_reset(1, c.versus);
        GradeStats& rec = gs().grade_stats[c.versus][1];
        for (uint32_t k = 0; k < 4; ++k) rec.count[k] = c.totals[k];
        // The round count is the divisor for the averages, so the totals in the table are twice
        // the figures in its notes.
        rec.count[kGradeRounds] = 2;
        rec.count[kGradeRoundsWon] = 2;
        // Turns the totals into the rank word that the display reads, so it has to run before the
        // spawn.
        grade_match_end(1);
        EXPECT_EQ(side_record_word(1), uint16_t(c.rank));
        ASSERT_EQ(effect_d3_spawn(1), 0);
        step(4);
        const auto copies = records(4, 0xdf);
        const size_t n = c.stamps[2] ? 3 : 2;
        ASSERT_EQ(copies.size(), n);
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(copies[i]->frame.sprite, c.stamps[i]) << "stamp " << i;
    }
    gs().special_match[1] = 0;
    gs().versus_flag = 0;
}

TEST_F(ResultsGlyphs, GradeStampsWaitThenZoomInFromDoubleSize) {
    // Written straight into the record, so no match has to be rated first. Row 3 holds the stamps
    // 28472 and 28482.
    gs().grade_stats[gs().versus_flag & 1][0].count[kGradeRankIndex] = 3;  // two stamps
    ASSERT_EQ(effect_d3_spawn(1), 0);
    const auto first = step(4);
    EXPECT_TRUE(drawsOf(first, 0xd3).empty()) << "the grade display waits 92 frames";
    const auto copies = records(4, 0xdf);
    ASSERT_EQ(copies.size(), 2u);
    step(4);
    EXPECT_EQ(copies[0]->prio, 58);
    EXPECT_EQ(copies[1]->prio, 57);
    EXPECT_EQ(copies[0]->frame.sprite, 28472);
    EXPECT_EQ(copies[1]->frame.sprite, 28483 - 1);
    // Nothing moves before the slide arrives.
    run(4, 10);
    EXPECT_EQ(copies[0]->disp_mode, 0);
    // The go signal, the same byte that the round announcement sets in its step 9. Without it the
    // copies stay hidden, as the ten frames above show.
    gs().screen_flow_flags = 1;
    int shownAt = -1, doneAt = -1;
    int16_t firstZoom = 0;
    // n counts frames from the go signal, starting at 0. With the limit of 200, a copy that never
    // lands fails the checks below with doneAt still -1, and the test does not hang.
    for (int n = 0; n < 200 && doneAt < 0; ++n) {
        step(4);
        if (shownAt < 0 && copies[0]->disp_mode) {
            shownAt = n;
            firstZoom = copies[0]->zoom_x;
        }
        if (shownAt >= 0 && copies[0]->R_No[1] >= 3) doneAt = n;
    }
    EXPECT_EQ(shownAt, 78) << "78 frames of wait";
    // The round announcement's zoom settles at 63, so a first value above 120 is close to double
    // that.
    EXPECT_GT(firstZoom, 120);
    ASSERT_GT(doneAt, shownAt);
    EXPECT_EQ(gs().screen_flow_flags, 0) << "stamp 0 clears the flags when it lands";
    // The copies free their records during this run, so the pointers in `copies` are not read
    // after it.
    const auto rest = run(4, 100);
    EXPECT_FALSE(drawsOf(rest[99], 0xd3).empty()) << "the grade display shows after its delay";
    EXPECT_TRUE(records(4, 0xdf).empty());
}

TEST_F(ResultsGlyphs, DisplaysEndOnTheScreensEndByte) {
    // Puts the sub-kinds into the pool together. Sub-kind 1 brings its 0xdf copies along, and they
    // have to end on the same byte.
    for (int16_t sub = 0; sub < int16_t(kD3SubKinds); ++sub) ASSERT_EQ(effect_d3_spawn(sub), 0);
    run(4, 2);
    gs().screen_fx_end = 1;
    run(4, 3);
    EXPECT_TRUE(records(4, 0xd3).empty());
    EXPECT_TRUE(records(4, 0xdf).empty());
}

TEST_F(ResultsGlyphs, CyclingMarksTakeTheSpareCodes) {
    SideStageRecord& r = gs().side_stage_record[0][0];
    r = SideStageRecord{};
    r.marker = -1;
    r.entry[2].shown = 1;
    r.entry[5].shown = 1;
    gs().result_side = 0;
    gs().versus_flag = 0;
    auto parts = shown(10);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].dx, -168 + 64);
    EXPECT_EQ(parts[0].sprite, 28431);
    std::vector<uint16_t> seen;
    // Notes the sprite only when it changes, so the test depends on the order of the marks and not
    // on how long each one stays. The display has to draw in each of these frames, since d.back()
    // is read without a check.
    for (int n = 0; n < 40; ++n) {
        const auto d = drawsOf(step(4), 0xd3);
        if (seen.empty() || seen.back() != d.back().parts[0].sprite) seen.push_back(d.back().parts[0].sprite);
    }
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[1], 28432);
    EXPECT_EQ(seen[2], 28433);
    r = SideStageRecord{};
}

}  // namespace
