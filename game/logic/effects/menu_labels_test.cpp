// The menu texts: the glyph layout of each member by its rules, the label's slide and appearance
// with the part's state bytes, values that follow their settings while shown, numbers with and
// without leading zeros, the text lines' number places, the training-menu strings and the dimming
// of rows that are not highlighted, run frame by frame through the effect harness.
#include "game/logic/effects/menu_labels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::DrawShot;
using effect_test::EffectTest;
using effect_test::FrameShot;

struct Part {
    int16_t dx;
    char c;
    int16_t attr;
};

class MenuLabels : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        effect_test::resetFlowBytes();
        reset();
    }
    void TearDown() override {
        effect_free_all();
        reset();
        effect_test::resetFlowBytes();
        EffectTest::TearDown();
    }
    static void reset() {
        std::memset(gs().menu_close, 0, sizeof gs().menu_close);
        std::memset(gs().menu_row, 0, sizeof gs().menu_row);
        std::memset(gs().menu_decided, 0, sizeof gs().menu_decided);
        std::memset(gs().screen_slot, 0, sizeof gs().screen_slot);
        std::memset(gs().screen_part_state, 0, sizeof gs().screen_part_state);
        std::memset(gs().screen_part_delay, 0, sizeof gs().screen_part_delay);
        std::memset(gs().option_values, 0, sizeof gs().option_values);
        std::memset(gs().mode_list_values, 0, sizeof gs().mode_list_values);
        std::memset(gs().training_options, 0, sizeof gs().training_options);
        std::memset(gs().text_slot, 0, sizeof gs().text_slot);
        gs().screen_adjust = ScreenAdjust{};
        gs().bar_values = BarValues{};
        gs().mode_list_mode = 0;
        gs().menu_slides_left = 0;
        gs().versus_allowed = 1;
        gs().training_recording = 0;
        gs().replay_data_flags[0] = gs().replay_data_flags[1] = 0;
        gs().list_top = gs().list_count = gs().list_pick = 0;
        gs().menu_pulse_alpha = 0;
        gs().text_number = 0;
    }
    static std::vector<Part> partsOf(const ObjWork& e, uint16_t base) {
        std::vector<Part> out;
        for (int32_t i = 0; i < e.parts_count; ++i)
            out.push_back({e.parts[i].dx, char(e.parts[i].sprite - base), e.parts[i].attr_add});
        return out;
    }
    static void expectParts(const ObjWork& e, uint16_t base, const std::vector<Part>& want,
                            const char* what) {
        const std::vector<Part> got = partsOf(e, base);
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].dx, want[i].dx) << what << " part " << i;
            EXPECT_EQ(got[i].c, want[i].c) << what << " part " << i;
            EXPECT_EQ(got[i].attr, want[i].attr) << what << " part " << i;
        }
    }
    // The characters of the parts that are on screen (blanked parts left out).
    static std::string shown(const ObjWork& e, uint16_t base) {
        std::string s;
        for (int32_t i = 0; i < e.parts_count; ++i)
            if (e.parts[i].dy != kBlankDy) s += char('0' + e.parts[i].sprite - base);
        return s;
    }
    static ObjWork* only(int16_t number) {
        const auto r = records(4, number);
        return r.size() == 1 ? r[0] : nullptr;
    }
    static void placeSlot(int n, int32_t x, int32_t y) {
        gs().screen_slot[n].pos_x = x << 16;
        gs().screen_slot[n].pos_y = y << 16;
    }
};

// ---- Glyph layout -----------------------------------------------------------------------------

// "#" advances half a glyph and draws nothing; "/" in the wide font is a part shaded by one.
TEST_F(MenuLabels, LabelLayoutHalfSpacesAndShadedSlash) {
    struct Case {
        int16_t label;
        uint16_t base;
        std::vector<Part> parts;
    };
    const Case cases[] = {
        {11,
         kWideFontBase,
         {{0, 'S', 0},
          {14, 'A', 0},
          {28, 'V', 0},
          {42, 'E', 0},
          {63, '/', 1},
          {84, 'L', 0},
          {98, 'O', 0},
          {112, 'A', 0},
          {126, 'D', 0}}},
        {11,
         kNarrowFontBase,
         {{0, 'S', 0},
          {8, 'A', 0},
          {16, 'V', 0},
          {24, 'E', 0},
          {36, '/', 0},
          {48, 'L', 0},
          {56, 'O', 0},
          {64, 'A', 0},
          {72, 'D', 0}}},
        {21,
         kWideFontBase,
         {{0, 'S', 0},
          {14, 'A', 0},
          {28, 'V', 0},
          {42, 'E', 0},
          {84, 'D', 0},
          {98, 'A', 0},
          {112, 'T', 0},
          {126, 'A', 0}}},
        {13, kNarrowFontBase, {{0, 'E', 0}, {8, 'X', 0}, {16, 'I', 0}, {24, 'T', 0}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(effect_3d_spawn_menu_label(0, 20, 1, 1, c.label, 0, c.base), 0);
        expectParts(*only(0x3d), c.base, c.parts, menu_label_text(c.label));
        effect_free_all();
    }
}

// The difficulty label: sixteen glyphs, a space, "L", nine spaces, a half space and "H".
TEST_F(MenuLabels, LabelWithFillersAndEnds) {
    effect_3d_spawn_menu_label(0, 20, 1, 1, 25, 0, kWideFontBase);
    const ObjWork& e = *only(0x3d);
    ASSERT_EQ(e.parts_count, 18);
    EXPECT_EQ(e.parts[15].dx, 15 * 14);
    EXPECT_EQ(e.parts[15].sprite, '^' + kWideFontBase);
    EXPECT_EQ(e.parts[16].dx, 17 * 14);
    EXPECT_EQ(e.parts[16].sprite, 'L' + kWideFontBase);
    EXPECT_EQ(e.parts[17].dx, 27 * 14 + 7);
    EXPECT_EQ(e.parts[17].sprite, 'H' + kWideFontBase);
}

// Option values: "/" is half an advance, a space a whole one; quotes and bar segments are glyphs.
TEST_F(MenuLabels, OptionValueLayout) {
    struct Case {
        int16_t row;
        uint8_t value;
        uint16_t base;
        std::vector<Part> parts;
    };
    const Case cases[] = {
        {0,
         0,
         kWideFontBase,
         {{0, '"', 0}, {14, 'O', 0}, {28, 'F', 0}, {42, 'F', 0}, {56, '"', 0}}},
        {0, 1, kWideFontBase, {{0, '"', 0}, {21, 'O', 0}, {35, 'N', 0}, {56, '"', 0}}},
        {4, 1, kNarrowFontBase, {{0, '#', 0}, {8, '#', 0}, {16, ';', 0}, {24, ';', 0}}},
        {2, 3, kWideFontBase, {{0, '{', 0}}},
        {10,
         0,
         kNarrowFontBase,
         {{0, 'S', 0},
          {8, 'Y', 0},
          {16, 'S', 0},
          {24, 'T', 0},
          {32, 'E', 0},
          {40, 'M', 0},
          {64, 'N', 0},
          {72, 'O', 0},
          {80, 'R', 0},
          {88, 'M', 0},
          {96, 'A', 0},
          {104, 'L', 0}}},
    };
    for (const Case& c : cases) {
        gs().option_values[(1 * 2 + 1) * 12 + 5] = c.value;
        ASSERT_EQ(effect_40_spawn_option_value(30, 1, 1, c.row, 5, c.base, 0, 1, 1), 0);
        expectParts(*only(0x40), c.base, c.parts, option_value_text_of(c.row, c.value));
        effect_free_all();
    }
}

// Mode-list labels: narrow glyphs 8 apart, "/" 4; off the mode's default the parts shift by 24.
TEST_F(MenuLabels, ModeListLayoutAndDefaultShade) {
    gs().mode_list_mode = 1;
    gs().mode_list_values[1 * 7 + 2] = 1;  // the default of mode 1, list row 2 is 1
    effect_33_spawn(1, 2, 1);
    ObjWork* e = only(0x33);
    ASSERT_NE(e, nullptr);
    expectParts(*e, kNarrowFontBase,
                {{0, 'S', 0}, {12, '#', 0}, {20, '#', 0}, {28, ';', 0}, {36, ';', 0}, {48, 'L', 0}},
                "default");
    gs().mode_list_values[1 * 7 + 2] = 3;
    step(4);
    expectParts(
        *e, kNarrowFontBase,
        {{0, 'S', 24}, {12, '#', 24}, {20, '#', 24}, {28, '#', 24}, {36, '#', 24}, {48, 'L', 24}},
        "changed");
}

// A string longer than the part list is cut at the list's end.
TEST_F(MenuLabels, LongStringIsCutAtThePartList) {
    const std::string text(3 * kObjParts, 'A');
    ObjWork e{};
    glyph_row_layout(&e, text.c_str(), kWideFontBase, label_rule(kWideFontBase), 0);
    EXPECT_EQ(e.parts_count, int16_t(kObjParts));
    EXPECT_EQ(e.parts[kObjParts - 1].dx, int16_t((kObjParts - 1) * 14));
}

// ---- The label's steps ------------------------------------------------------------------------

// Slide in: 384 pixels right of its row, speed -64 growing by 5 a frame, arriving on the ninth
// moving frame; the arrival decrements the labels still sliding even when the task has meanwhile
// written another state, which is then kept.
TEST_F(MenuLabels, LabelSlidesInAndCountsItsArrival) {
    for (const uint8_t later : {1, 2}) {
        placeSlot(1, 100, 10);
        gs().screen_part_state[20] = 1;
        gs().screen_part_delay[20] = 2;
        gs().menu_slides_left = 3;
        effect_3d_spawn_menu_label(0, 20, 1, 1, 2, 2, kWideFontBase);
        step(4);                                          // syncs to the slide
        step(4);                                          // the delay: 2 -> 1
        EXPECT_TRUE(drawsOf(step(4), 0x3d).size() == 1);  // shown at the start
        const int32_t target = 100 - 88;                  // slot x + label 2's row x
        EXPECT_EQ(only(0x3d)->x >> 16, target + 384);
        EXPECT_EQ(only(0x3d)->y >> 16, 10 + 112);
        gs().screen_part_state[20] = later;
        const int32_t path[9] = {320, 261, 207, 158, 114, 75, 41, 12, 0};
        for (int k = 0; k < 9; ++k) {
            const FrameShot f = step(4);
            EXPECT_EQ(only(0x3d)->x >> 16, target + path[k]) << k;
            EXPECT_EQ(gs().menu_slides_left, k < 8 ? 3 : 2) << k;
            const auto d = drawsOf(f, 0x3d);
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0].prio, 68);
        }
        EXPECT_EQ(gs().screen_part_state[20], later == 1 ? 0 : 2);
        effect_free_all();
        reset();
    }
}

// Appear: after the delay at slot + row place (priority 68, 20 for labels 56-58); the state
// returns to 0 on the next frame.
TEST_F(MenuLabels, LabelAppearsInPlace) {
    struct Case {
        int16_t label;
        int16_t x, y, prio;
    };
    const Case cases[] = {{0, -120, 156, 68}, {6, -24, 24, 68}, {57, -48, 90, 20}};
    for (const Case& c : cases) {
        placeSlot(2, 300, 4);
        gs().screen_part_state[40] = 3;
        gs().screen_part_delay[40] = 1;
        effect_3d_spawn_menu_label(0, 40, 2, 2, c.label, 0, kWideFontBase);
        step(4);  // sync
        const auto d = drawsOf(step(4), 0x3d);
        ASSERT_EQ(d.size(), 1u) << c.label;
        EXPECT_EQ(d[0].x, 300 + c.x);
        EXPECT_EQ(d[0].y, 4 + c.y);
        EXPECT_EQ(d[0].prio, c.prio);
        EXPECT_EQ(gs().screen_part_state[40], 3);
        step(4);
        EXPECT_EQ(gs().screen_part_state[40], 0);
        EXPECT_EQ(only(0x3d)->R_No[0], 0);
        effect_free_all();
        reset();
    }
}

// Dimming by label number, highlighted row, decision and versus availability.
TEST_F(MenuLabels, LabelAlphaOffTheHighlightedRow) {
    struct Case {
        int16_t label;
        int8_t menu_row;
        uint8_t decided, versus;
        int16_t alpha, blend;
    };
    const Case cases[] = {
        {0, 3, 0, 1, 0, 0},  {0, 1, 0, 1, 0x80, 0},  {1, 1, 0, 0, 0xB3, 0}, {1, 1, 0, 1, 0x80, 0},
        {1, 3, 0, 0, 0, 0},  {38, 3, 0, 1, 0x33, 0}, {38, 3, 1, 1, 0, 0},   {38, 0, 1, 1, 0xB3, 0},
        {57, 3, 0, 1, 0, 0}, {57, 2, 0, 1, 0x33, 1},
    };
    for (const Case& c : cases) {
        gs().menu_row[1] = c.menu_row;
        gs().menu_decided[1] = c.decided;
        gs().versus_allowed = c.versus;
        gs().screen_part_state[9] = 3;
        gs().screen_part_delay[9] = 1;
        effect_3d_spawn_menu_label(1, 9, 1, 1, c.label, 3, kWideFontBase);
        step(4);
        const auto d = drawsOf(step(4), 0x3d);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].alpha, c.alpha) << c.label << " row " << int(c.menu_row);
        EXPECT_EQ(only(0x3d)->blend, c.blend) << c.label;
        if (c.blend) {
            EXPECT_EQ(only(0x3d)->blend_sub, 8);
        }
        effect_free_all();
        reset();
    }
}

// ---- Values that follow their settings --------------------------------------------------------

// An option changed while its menu is open shows the new value on the next frame, same record.
TEST_F(MenuLabels, OptionChangedWhileShown) {
    placeSlot(1, 0, 0);
    gs().screen_part_state[30] = 1;
    gs().screen_part_delay[30] = 1;
    effect_40_spawn_option_value(30, 1, 1, 7, 3, kWideFontBase, 2, 0, 1);
    ObjWork* e = only(0x40);
    for (int i = 0; i < 14 && gs().screen_part_state[30] != 0; ++i) step(4);
    ASSERT_EQ(gs().screen_part_state[30], 0);
    const FrameShot idle = step(4);
    ASSERT_EQ(drawsOf(idle, 0x40).size(), 1u);
    EXPECT_EQ(spelled(drawsOf(idle, 0x40)[0].parts, kWideFontBase), "OFF");
    EXPECT_EQ(e->x >> 16, option_value_pos[2][0]);  // slot 1 at 0: position row 2
    EXPECT_EQ(e->y >> 16, option_value_pos[2][1]);
    gs().option_values[1 * 12 + 3] = 1;
    const FrameShot changed = step(4);
    EXPECT_EQ(only(0x40), e);
    ASSERT_EQ(drawsOf(changed, 0x40).size(), 1u);
    EXPECT_EQ(spelled(drawsOf(changed, 0x40)[0].parts, kWideFontBase), "ON");
    EXPECT_EQ(drawsOf(changed, 0x40)[0].alpha, 0x80);
    gs().menu_row[0] = 3;
    EXPECT_EQ(drawsOf(step(4), 0x40)[0].alpha, 0);
}

// The screen-adjust values by source, following the settings; spaces advance 12, glyphs 16.
TEST_F(MenuLabels, ScreenAdjustValueFollowsTheSetting) {
    struct Case {
        int16_t selector;
        uint8_t source;
        ScreenAdjust setting;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, {-3, 0, 94, 94, 0}, "-3"},   {1, 1, {0, 10, 94, 94, 0}, "10"},
        {0, 0, {-10, 0, 94, 94, 0}, "-10"}, {2, 2, {0, 0, 98, 94, 0}, "98%"},
        {3, 3, {0, 0, 94, 100, 0}, "100%"}, {4, 4, {0, 0, 94, 94, 1}, "ON"},
    };
    for (const Case& c : cases) {
        gs().screen_adjust = ScreenAdjust{};
        gs().screen_adjust.x_range = gs().screen_adjust.y_range = 94;
        effect_3f_spawn(50, 1, 1, c.selector, c.source);
        ObjWork* e = only(0x3f);
        gs().screen_adjust = c.setting;
        step(4);
        std::string s;
        for (int32_t i = 0; i < e->parts_count; ++i) {
            s += char(e->parts[i].sprite - kWideFontBase);
            EXPECT_EQ(e->parts[i].dx, 16 * i);
        }
        EXPECT_EQ(s, c.text);
        effect_free_all();
    }
}

// ---- Numbers ----------------------------------------------------------------------------------

// Two or three digits 8 apart from the digit base; without keep-zeros leading zeros are off screen.
TEST_F(MenuLabels, NumbersWithAndWithoutLeadingZeros) {
    struct Case {
        int16_t value, digits, keep;
        const char* text;
    };
    const Case cases[] = {
        {7, 2, 0, "7"},     {7, 2, 1, "07"},    {0, 2, 0, "0"},      {40, 2, 0, "40"},
        {5, 3, 0, "5"},     {5, 3, 1, "005"},   {45, 3, 0, "45"},    {105, 3, 0, "105"},
        {120, 3, 0, "120"}, {999, 3, 0, "999"}, {1500, 3, 0, "999"}, {0, 3, 0, "0"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(effect_64_spawn(0, c.value, 0, c.digits, c.keep, 1, 1), 0);
        ObjWork* e = only(0x64);
        ASSERT_EQ(e->parts_count, c.digits);
        for (int32_t i = 0; i < e->parts_count; ++i) EXPECT_EQ(e->parts[i].dx, 8 * i);
        EXPECT_EQ(shown(*e, kDigitFontBase), c.text) << c.value << "/" << c.digits;
        effect_free_all();
    }
}

// The number places of text kinds 22-25 take the digits of the number word.
TEST_F(MenuLabels, TextNumberPlaces) {
    struct Case {
        int32_t kind, number;
        const char* text;
    };
    const Case cases[] = {{24, 5, "5"}, {24, 120, "120"}, {24, 40, "40"},
                          {23, 4, "4"}, {25, 31, "31"},   {22, 7, "7"}};
    for (const Case& c : cases) {
        ObjWork e{};
        e.parts_count = 5;
        for (int32_t i = 0; i < 5; ++i)
            e.parts[i] =
                ObjPart{int16_t(16 * i), 0, 0, i == 0 ? uint16_t(0x8001) : kNumberPlaceholder};
        text_number_fill(&e, c.kind, c.number);
        std::string s;
        for (int32_t i = 1; i < 5; ++i)
            if (e.parts[i].sprite != kNumberPlaceholder && e.parts[i].dy != kBlankDy)
                s += char('0' + e.parts[i].sprite - kTextDigitBase);
        EXPECT_EQ(s, c.text) << c.kind << " " << c.number;
        EXPECT_EQ(e.parts[0].sprite, 0x8001);
        if (c.kind == 22) {
            EXPECT_EQ(e.parts[1].attr_add, 23);
        }
    }
}

// ---- Bars, training texts, markers ------------------------------------------------------------

// A global bar is centred on its row: slot 2 x + row x - (parts + spaces) x W / 2.
TEST_F(MenuLabels, GlobalBarIsCentred) {
    placeSlot(2, 512, 0);
    gs().bar_values.global = 2;
    gs().bar_values.side[1][gs().settings_set % kBarSettingsSets] = 5;
    effect_63_spawn(1, 1, kWideFontBase, 3, 6, 1);  // stage name 2 "OLD ROAD", position row 6
    effect_63_spawn(1, 0, kNarrowFontBase, 1, 0, 1);
    const FrameShot f = step(4);
    const auto d = drawsOf(f, 0x63);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(spelled(d[0].parts, kWideFontBase), "OLDROAD");
    EXPECT_EQ(d[0].x, 512 + 0 - (7 + 1) * 16 / 2);
    EXPECT_EQ(spelled(d[1].parts, kNarrowFontBase), "######;;");
    EXPECT_EQ(d[1].x, 512 - 120);
}

TEST_F(MenuLabels, TrainingMenuStringsAndHighlight) {
    gs().training_options[1][2][1] = 4;
    effect_67_spawn_training_menu(1, 3, 1, 0, 1, 40, 50, 2);  // guard values: the option byte
    effect_67_spawn_training_menu(1, 0, 2, 2, 1, 40, 70, 0);  // the menu: the value given
    effect_67_spawn_training_menu(0, 0, 1, 1, 1, 40, 90, 0);
    const auto r = records(4, 0x67);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_STREQ(training_menu_string(r[0]), "RANDOM GUARD");
    EXPECT_STREQ(training_menu_string(r[1]), "REPLAY");
    EXPECT_TRUE(training_menu_highlight(r[1]));
    EXPECT_FALSE(training_menu_highlight(r[2]));
    gs().training_options[0][0][0] = 3;
    EXPECT_TRUE(training_menu_highlight(r[2]));
    gs().training_recording = 1;
    EXPECT_FALSE(training_menu_highlight(r[1]));
    gs().menu_close[1] = 1;
    step(4);
    EXPECT_TRUE(records(4, 0x67).empty());
}

// Every text effect of an instance frees itself on the frame its instance closes.
TEST_F(MenuLabels, ClosingTheInstanceFreesEveryText) {
    effect_3d_spawn_menu_label(0, 1, 1, 3, 0, 0, kWideFontBase);
    effect_3f_spawn(2, 1, 3, 0, 0);
    effect_40_spawn_option_value(3, 1, 3, 0, 0, kWideFontBase, 0, 0, 0);
    effect_33_spawn(0, 0, 3);
    effect_2d_spawn(0, 1, 3);
    effect_63_spawn(0, 0, kWideFontBase, 0, 0, 3);
    effect_64_spawn(0, 5, 0, 2, 0, 1, 3);
    effect_67_spawn_training_menu(0, 0, 0, 0, 3, 0, 0, 0);
    effect_5b_spawn(0, 0, 1, 2, 0, 3);
    effect_3d_spawn_menu_label(0, 1, 1, 4, 0, 0, kWideFontBase);  // another instance
    step(4);
    ASSERT_EQ(records(4, 0x3d).size(), 2u);
    gs().menu_close[3] = 1;
    step(4);
    for (const int16_t n : {0x3f, 0x40, 0x33, 0x2d, 0x63, 0x64, 0x67, 0x5b})
        EXPECT_TRUE(records(4, n).empty()) << n;
    EXPECT_EQ(records(4, 0x3d).size(), 1u);
}

TEST_F(MenuLabels, ListMarkerAlpha) {
    struct Case {
        uint8_t row;
        int8_t menu_row;
        uint8_t decided, replay0, replay1;
        int16_t alpha;
    };
    const Case cases[] = {{0, 0, 1, 1, 1, 0},    {0, 0, 0, 1, 1, 77},   {0, 2, 0, 1, 1, 0x80},
                          {1, 1, 1, 0, 1, 0xCD}, {1, 1, 1, 1, 0, 0xCD}, {1, 1, 1, 1, 1, 0}};
    gs().menu_pulse_alpha = 77;
    for (const Case& c : cases) {
        gs().menu_row[1] = c.menu_row;
        gs().menu_decided[1] = c.decided;
        gs().replay_data_flags[0] = c.replay0;
        gs().replay_data_flags[1] = c.replay1;
        effect_5b_spawn(1, c.row, 1, 2, 0, 1);
        step(4);
        EXPECT_EQ(only(0x5b)->alpha, c.alpha) << int(c.row) << " " << int(c.menu_row);
        effect_free_all();
    }
}

// A text line follows its slot: shown while idle; state 1 hides it, counts the slot's delay, then
// lays the text out again centred on the slot's x offset and hands the state back; state 2 hides
// it and marks both kinds; state 3 ends it.
TEST_F(MenuLabels, TextLineFollowsItsSlot) {
    placeSlot(1, 200, 20);
    TextSlot& t = gs().text_slot[2];
    t = TextSlot{0, 0, 0, 0, 0, 0, 10, 30, 44};
    ASSERT_EQ(effect_2d_spawn(2, 1, 1), 0);
    ObjWork* e = only(0x2d);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(t.kind_copy, 0xFF);
    ASSERT_GT(e->parts_count, 0);
    int32_t widest = 0;
    for (int32_t i = 0; i < e->parts_count; ++i)
        widest = e->parts[i].dx + 16 > widest ? e->parts[i].dx + 16 : widest;
    EXPECT_EQ(e->disp_x, 200 + 10 - widest / 2);
    EXPECT_EQ(e->disp_y, 20 + 30);
    EXPECT_EQ(e->prio, 44);
    EXPECT_EQ(drawsOf(step(4), 0x2d).size(), 1u);
    t.state = 1;
    t.delay = 3;
    EXPECT_TRUE(drawsOf(step(4), 0x2d).empty());
    EXPECT_TRUE(drawsOf(step(4), 0x2d).empty());
    EXPECT_EQ(drawsOf(step(4), 0x2d).size(), 1u);
    EXPECT_EQ(t.state, 0);
    EXPECT_EQ(t.kind_copy, t.kind);
    t.state = 2;
    EXPECT_TRUE(drawsOf(step(4), 0x2d).empty());
    EXPECT_EQ(t.kind, 0xFF);
    EXPECT_EQ(t.kind_copy, 0xFF);
    t.state = 3;
    step(4);
    EXPECT_TRUE(records(4, 0x2d).empty());
}

// A scrolling list row shows while it lies among the four rows from the list's top, 20 pixels a
// row down from the slot's y + 158; the picked row is bright.
TEST_F(MenuLabels, ListRowShowsInsideTheWindow) {
    placeSlot(1, 0, 10);
    struct Case {
        int16_t item;
        uint8_t top;
        bool shown;
        int16_t y;
    };
    const Case cases[] = {{3, 0, true, 10 + 158 - 60},
                          {4, 0, false, 0},
                          {4, 1, true, 10 + 158 - 60},
                          {1, 2, false, 0},
                          {2, 2, true, 10 + 158}};
    gs().list_pick = 2;
    for (const Case& c : cases) {
        gs().list_top = c.top;
        effect_spawn_plain(0x5a, 4, nullptr, 0);
        ObjWork* e = only(0x5a);
        e->owner_char = 1;
        e->bg_layer = 2;
        e->gfx_group = 13;
        e->work[6] = c.item;
        e->parts_count = 1;
        e->parts[0] = ObjPart{0, 0, 0, uint16_t(kNarrowFontBase + 'A')};
        const auto d = drawsOf(step(4), 0x5a);
        ASSERT_EQ(d.size(), c.shown ? 1u : 0u) << c.item << " top " << int(c.top);
        if (c.shown) {
            EXPECT_EQ(d[0].y, c.y);
            EXPECT_EQ(d[0].alpha, c.item == 2 ? 0 : 0x80);
        }
        effect_free_all();
    }
}

// The list arrows show while rows lie above or below the four shown.
TEST_F(MenuLabels, ListArrowsShowWhileRowsAreHidden) {
    struct Case {
        uint8_t top, count;
        bool up, down;
    };
    const Case cases[] = {
        {0, 4, false, false}, {0, 5, false, true}, {1, 5, true, false}, {2, 9, true, true}};
    for (const Case& c : cases) {
        gs().list_top = c.top;
        gs().list_count = c.count;
        for (uint8_t kind = 0; kind < 2; ++kind) {
            effect_spawn_plain(0x65, 4, nullptr, kind);
            step(4);
            EXPECT_EQ(records(4, 0x65)[0]->disp_mode == 1, kind == 0 ? c.up : c.down)
                << int(c.top) << "/" << int(c.count) << " kind " << int(kind);
            effect_free_all();
        }
    }
}

}  // namespace
