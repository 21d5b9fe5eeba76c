// The records table with a new entry highlighted, and the win screen's results glyphs (win
// count, score, grade stamps and rating bars), drawn by the game screen unit over the generated
// banks; compared with golden images.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/results_glyphs.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/records.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using gpu::Rgba8;

uint16_t recColour(uint32_t r, uint32_t g, uint32_t b) {
    return runtime_test::paletteColour(r, g, b);
}

void recInkRow(uint32_t row, uint16_t ink, uint16_t shade, uint16_t frame) {
    runtime_test::paletteInkRow(row, ink, shade);
    gs().pal_ram_b[row][3] = frame;
}

void recPlaneAt(uint32_t n, float left) {
    const float m[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, -left, 224, 0, 1};
    std::memcpy(gs().bg_matrix[n], m, sizeof m);
}

// Whether the screen task takes the records display's own palette rows (as the game does) in
// place of the test's inks.
bool gRecGameColours = false;

void recScreenTask(TaskSlot* task) {
    if (task->step == 0) {
        pal_defaults();
        sys_graphics_load();
        data_bank_load(game_bank::kLanguage, 6);
        data_bank_load(game_bank::kSystem, 6);
        if (gRecGameColours) {
            records_palettes_load();
        } else {
            recInkRow(0x90, recColour(240, 240, 250), recColour(40, 50, 90), recColour(120, 160, 230));
            recInkRow(0x6A, recColour(255, 210, 60), recColour(110, 40, 0), recColour(255, 150, 40));
        }
        gfx_group_load(13);
        gfx_group_load(14);
        effect_pool_init();
        task->step = 1;
        file_queue_step();
        return;
    }
    gfx_groups_rebuild_lists();
    render_items_reset();
    scrn_fill_color(0xFF20284A, 126);
    effect_layer_run(4);
    render_items_flush();
    gfx_groups_age();
    ++task->timer;
    file_queue_step();
}

class RecordsScreenGolden : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        flow_test::keepFlowBytes(mKeeper);
        mKeeper.keep(gs().records_highlight), mKeeper.keep(gs().wins_shown),
            mKeeper.keep(gs().score_shown);
        mKeeper.keep(gs().round_winner),
            mKeeper.keep(gs().grade_stats);
        screen_bytes_reset();
        gs().stage_disp_offset_y = 0;
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_half_width = 192;
    }
    void TearDown() override {
        gRecGameColours = false;
        screen_bytes_reset();
        mKeeper.restore();
        ScreenTest::TearDown();
    }
    void start() {
        boot(recScreenTask);
        for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 1; ++i) frame();
        ASSERT_EQ(gs().task_slot[0].step, 1);
    }
    void expectPicture(const char* name) {
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        const std::vector<Rgba8> picture = gamePicture();
        ASSERT_EQ(picture.size(), 384u * 224u);
        gpu::test::expectMatchesGolden(name, picture, 384, 224, 2);
    }
    flow_test::FlowBytesKeeper mKeeper;
};

TEST_F(RecordsScreenGolden, StreakTableWithANewEntryHighlighted) {
    start();
    screen_slot_set_pos(0, 0, 0);
    recPlaneAt(0, 0);
    std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
    RecordRow r{};
    const uint8_t name[3] = {12, 10, 25};
    std::memcpy(r.initials, name, 3);
    r.character = 7;
    r.score = 1234560;
    r.streak = 12;
    record_row_write(gs().working_records + 5 * kRecordRowBytes, r);  // table 1, row 0
    r.character = 2;
    r.score = 98700;
    r.streak = 11;
    const uint8_t other[3] = {29, 24, 22};
    std::memcpy(r.initials, other, 3);
    record_row_write(gs().working_records + 6 * kRecordRowBytes, r);  // table 1, row 1
    gs().records_index = 5;
    gs().records_highlight[0] = 1;
    gs().records_highlight[1] = kRecordNoHighlight;
    records_table_draw();
    for (uint32_t i = 0; i < 3; ++i) frame();
    expectPicture("records_streak_table.png");
}

// The ink of the picture's pixels in the rectangle [x0, x1) x [y0, y1): the rows that hold
// something other than the fill, and one colour met there.
struct InkSpan {
    int32_t top = -1, bottom = -1;
    Rgba8 colour{};
};

InkSpan recInk(const std::vector<Rgba8>& picture, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    const Rgba8 fill = picture[0];
    InkSpan span;
    for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < 224; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const Rgba8 p = picture[size_t(y * 384 + x)];
            if (p.r == fill.r && p.g == fill.g && p.b == fill.b) continue;
            if (span.top < 0) span.top = y, span.colour = p;
            span.bottom = y;
        }
    return span;
}

// The grade table as the game shows it: its own palette rows and the stage's vertical display
// offset that the records background leaves set. Every row shows (the new first place in the
// highlight colour), and each row's grade stands on the row's line.
TEST_F(RecordsScreenGolden, GradeTableRowsShowOnTheirLines) {
    gRecGameColours = true;
    start();
    screen_slot_set_pos(0, 0, 0);
    recPlaneAt(0, 0);
    gs().stage_disp_offset_y = 40;
    std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
    RecordRow r = record_row_read(gs().working_records + 10 * kRecordRowBytes);
    const uint8_t name[3] = {29, 24, 22};
    std::memcpy(r.initials, name, 3);
    r.grade = 31;
    record_row_write(gs().working_records + 10 * kRecordRowBytes, r);  // table 2, row 0
    gs().records_index = 10;
    gs().records_highlight[0] = 0;
    gs().records_highlight[1] = kRecordNoHighlight;
    records_table_draw();
    for (uint32_t i = 0; i < 3; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    for (int32_t n = 0; n < 5; ++n) {
        SCOPED_TRACE("row " + std::to_string(n + 1));
        // A row's band: its 32 pixels from 8 above its cells' top.
        const int32_t y0 = 64 + 32 * n, y1 = y0 + 32;
        const InkSpan initials = recInk(picture, 40, 88, y0, y1);
        const InkSpan grade = recInk(picture, 132, 172, y0 - 6, y1 + 6);
        ASSERT_GE(initials.top, 0) << "the row's initials show";
        ASSERT_GE(grade.top, 0) << "the row's grade shows";
        EXPECT_NEAR((grade.top + grade.bottom) / 2.0, (initials.top + initials.bottom) / 2.0, 2.0)
            << "the grade stands on the row's line";
    }
    const InkSpan first = recInk(picture, 40, 88, 64, 96), second = recInk(picture, 40, 88, 96, 128);
    EXPECT_FALSE(first.colour.r == second.colour.r && first.colour.g == second.colour.g &&
                 first.colour.b == second.colour.b)
        << "the new entry is marked";
    gpu::test::expectMatchesGolden("records_grade_table.png", picture, 384, 224, 2);
}

TEST_F(RecordsScreenGolden, WinScreenResultsGlyphs) {
    start();
    // The win count's plane and the score's plane scrolled apart as the screen's slots are.
    screen_slot_set_pos(0, 0, 0);
    screen_slot_set_pos(2, 384 + 300, 0);
    recPlaneAt(0, 100);
    recPlaneAt(2, 0);
    gs().wins_shown = 12;
    gs().score_shown = 1234560;
    gs().round_winner = 0;
    gs().grade_stats[gs().versus_flag & 1][0].count[kGradeRankIndex] = 29;  // three stamps
    for (uint32_t n = 0; n < 4; ++n)
        gs().grade_stats[gs().versus_flag & 1][0].count[n] = int16_t(150 + 110 * n);
    const uint32_t dark = piece_attr_by_char_dark() & 0x1FF;  // the win count's and score's row
    recInkRow(dark, recColour(255, 230, 90), recColour(120, 60, 0), recColour(200, 120, 20));
    for (int16_t sub = 0; sub <= 6; ++sub) ASSERT_EQ(effect_d3_spawn(sub), 0);
    gs().screen_flow_flags = 1;
    for (uint32_t i = 0; i < 200; ++i) frame();
    expectPicture("result_glyphs.png");
}

}  // namespace
