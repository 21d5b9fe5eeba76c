// Tally texts: the label and the number print in their spawning frame, flash through their colour
// script only when the flow allows it, keep their colour otherwise, free themselves on the flow's
// clear bit, and ignore label numbers, value slots and scripts outside their tables.
#include "game/logic/effects/tally_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/state/game_state.h"

namespace {

class TallyTextsTest : public effect_test::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        sys_graphics_load();
        effect_kinds_install();
        gs().tally_ctrl = gs().tally_side_mask = 0;
        for (uint32_t& v : gs().tally_values) v = 0;
        io().draw.draw_cmd_count = 0;
    }
    void TearDown() override {
        gs().tally_ctrl = gs().tally_side_mask = 0;
        EffectTest::TearDown();
    }
    // The glyphs drawn since the last call, as text, and the palette page of the first.
    std::string glyphs(uint32_t* page = nullptr) {
        std::string out;
        const DrawCmdList& d = io().draw;
        for (uint32_t i = 0; i < d.draw_cmd_count; ++i) {
            const DrawCmd& c = d.draw_cmd[i];
            const uint32_t u = uint32_t(c.vertex[0].u * 256) / 8 - 16,
                           v = uint32_t(c.vertex[0].v * 256) / 8;
            const uint32_t ch = u + 16 * v;
            out += ch < 10 ? char('0' + ch) : char(ch);
            if (page && i == 0)
                for (uint32_t p = 0; p < 64; ++p)
                    if (ppg_palette_handle(&gs().sys_pallist, int32_t(p)) == c.texture >> 16)
                        *page = p;
        }
        io().draw.draw_cmd_count = 0;
        return out;
    }
    std::vector<uint32_t> attributesOver(uint32_t frames) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < frames; ++i) {
            effect_layer_run(4);
            uint32_t page = 99;
            glyphs(&page);
            out.push_back(page);
        }
        return out;
    }
};

TEST_F(TallyTextsTest, LabelAndNumberShowInTheirSpawningFrame) {
    ASSERT_EQ(effect_08_spawn_tally_label(2, 0, 1, 15, 0), 0);
    uint32_t page = 0;
    EXPECT_EQ(glyphs(&page), tally_label_texts[2]);
    EXPECT_EQ(page, 15u);
    gs().tally_values[1] = 1234;
    gs().tally_number_flag = 1;
    ASSERT_EQ(effect_0e_spawn_tally_number(1, 35, 11, 15), 0);
    EXPECT_EQ(gs().tally_number_flag, 0);
    EXPECT_EQ(glyphs(), "1234");
    gs().tally_values[0] = 0;
    ASSERT_EQ(effect_0e_spawn_tally_number(0, 35, 12, 15), 0);
    EXPECT_EQ(glyphs(), "0");  // a value of 0 shows a single 0
    EXPECT_EQ(records(4, 0x08).size(), 1u);
    EXPECT_EQ(records(4, 0x0e).size(), 2u);
}

TEST_F(TallyTextsTest, EachLabelPrintsItsText) {
    const char* const texts[kTallyLabels] = {"VITAL BONUS",  "TIME BONUS", "COMBO BONUS",
                                             "FIRST ATTACK", "PERFECT",    "SCORE",
                                             "TOTAL",        "ROUND BONUS"};
    for (uint32_t label = 0; label < kTallyLabels; ++label) {
        print_label(int32_t(label), 2, 4, 15);
        EXPECT_EQ(glyphs(), texts[label]) << label;
    }
    print_label(int32_t(kTallyLabels), 2, 4, 15);
    EXPECT_EQ(glyphs(), "");
}

TEST_F(TallyTextsTest, TheNumbersLastDigitStaysAtItsColumn) {
    const uint32_t values[] = {7, 42, 99999999};
    for (uint32_t v : values) {
        gs().tally_values[2] = v;
        effect_0e_spawn_tally_number(2, 35, 11, 15);
        const DrawCmdList& d = io().draw;
        ASSERT_GT(d.draw_cmd_count, 0u);
        EXPECT_FLOAT_EQ(d.draw_cmd[d.draw_cmd_count - 1].vertex[0].x, 8 * 35) << v;
        io().draw.draw_cmd_count = 0;
        effect_free_all();
    }
}

TEST_F(TallyTextsTest, ColourScriptsRunOnlyWhenTheSideMaskAllowsThem) {
    effect_08_spawn_tally_label(7, 0, 1, 15, 0);
    glyphs();
    gs().tally_ctrl = 1;
    gs().tally_side_mask = 1;
    const std::vector<uint32_t> script0 = attributesOver(24);
    // 30 and 15 every 2 frames, five times each, ending on 15.
    const std::vector<uint32_t> want = {30, 30, 15, 15, 30, 30, 15, 15, 30, 30, 15, 15,
                                        30, 30, 15, 15, 30, 30, 15, 15, 15, 15, 15, 15};
    EXPECT_EQ(script0, want);
    effect_free_all();
    gs().tally_ctrl = 0;
    effect_08_spawn_tally_label(7, 0, 1, 15, 1);
    glyphs();
    gs().tally_ctrl = 1;
    const std::vector<uint32_t> script1 = attributesOver(20);
    EXPECT_EQ(script1[0], 26u);
    EXPECT_EQ(script1[2], 30u);
    EXPECT_EQ(script1.back(), 26u);
    // Without the side mask nothing flashes, and the clear bit still removes the texts.
    effect_free_all();
    gs().tally_ctrl = 0;
    gs().tally_side_mask = 0;
    effect_08_spawn_tally_label(7, 0, 1, 15, 0);
    gs().tally_ctrl = 1;
    for (uint32_t a : attributesOver(10)) EXPECT_EQ(a, 15u);
    gs().tally_ctrl = 0x80;
    effect_layer_run(4);
    EXPECT_TRUE(records(4, 0x08).empty());
}

TEST_F(TallyTextsTest, NumbersOutsideTheTablesShowNothingAndDoNotFlash) {
    // A value slot past the table, a label past the table and a script past the table.
    gs().tally_values[kTallyValues - 1] = 5;
    ASSERT_EQ(effect_0e_spawn_tally_number(int16_t(kTallyValues + 3), 35, 11, 15), 0);
    ASSERT_EQ(effect_08_spawn_tally_label(int16_t(kTallyLabels), 0, 1, 15, 0), 0);
    ASSERT_EQ(effect_08_spawn_tally_label(300, 0, 2, 15, 0), 0);
    EXPECT_EQ(glyphs(), "");
    ASSERT_EQ(effect_08_spawn_tally_label(1, 0, 3, 15, 9), 0);
    glyphs();
    gs().tally_ctrl = 1;
    gs().tally_side_mask = 3;
    for (uint32_t a : attributesOver(6)) EXPECT_EQ(a, 15u);
    // A value slot 2-7 takes no script either.
    effect_free_all();
    gs().tally_ctrl = 0;
    gs().tally_values[3] = 12;
    effect_0e_spawn_tally_number(3, 35, 11, 15);
    gs().tally_ctrl = 1;
    for (uint32_t a : attributesOver(6)) EXPECT_EQ(a, 15u);
}

}  // namespace
