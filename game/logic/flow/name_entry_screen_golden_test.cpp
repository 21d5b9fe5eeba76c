// The ranking name entry of both sides drawn by the game screen unit: side 0 in second place with
// two letters confirmed and a digit under the cursor, side 1 in fourth place after its finish
// (the name shown steady); the game picture compared with a golden image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/name_entry.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using NameEntryScreenGolden = runtime_test::ScreenTest;

constexpr uint16_t kNeGoldenLeft = 0x0004, kNeGoldenRight = 0x0008, kNeGoldenPunch = 0x0010;

// One frame of both sides with their pad words.
void nameFrame(uint16_t a, uint16_t b) {
    gs().p1sw_prev = gs().p1sw;
    gs().p2sw_prev = gs().p2sw;
    gs().p1sw = a;
    gs().p2sw = b;
    name_entry(0);
    name_entry(1);
}

void nameBackdrop() {
    for (int32_t band = 0; band < 4; ++band)
        print_flat_rect(0, float(band * 56), 384, float(band * 56 + 56),
                        0xFF000000u | uint32_t(0x18 + band * 6) << 16 | uint32_t(0x18 + band * 4) << 8 | 0x40u, 100);
}

TEST_F(NameEntryScreenGolden, BothSidesEnterTheirNames) {
    sys_graphics_load();
    frame();
    gs().disp_off = 0;
    std::memset(gs().side_placement, 0xFF, sizeof gs().side_placement);
    gs().side_placement[0][2] = 1;
    gs().side_placement[1][0] = 3;
    gs().name_entry_started[0] = gs().name_entry_started[1] = 0;
    name_entry_reset(0);
    name_entry_reset(1);
    gs().p1sw = gs().p2sw = 0;
    // Side 0: K, A, then the lever to the digit 7; side 1: M, A, X.
    std::vector<uint16_t> a = {0, 0};
    std::vector<uint16_t> b = {0, 0};
    auto letter = [](std::vector<uint16_t>& s, int moves) {
        for (int i = 0; i < (moves < 0 ? -moves : moves); ++i)
            s.insert(s.end(), {moves < 0 ? kNeGoldenLeft : kNeGoldenRight, uint16_t(0)});
        s.push_back(kNeGoldenPunch);
        s.insert(s.end(), 11, 0);
    };
    letter(a, 11);
    letter(a, -10);  // the next place starts on K
    for (int i = 0; i < 40; ++i) a.insert(a.end(), {kNeGoldenRight, 0});
    letter(b, 13);
    letter(b, -12);
    letter(b, 23);
    const size_t frames = std::max(a.size(), b.size()) + 100;
    for (size_t f = 0; f < frames; ++f) nameFrame(f < a.size() ? a[f] : 0, f < b.size() ? b[f] : 0);
    // The frame drawn is the first one on which side 0's letter under the cursor shows.
    for (int f = 0; f < 60; ++f) {
        io().draw.draw_cmd_count = 0;
        quad_list_reset();
        nameBackdrop();
        nameFrame(0, 0);
        if (!gs().name_blink[0][2].hidden) break;
    }
    ASSERT_EQ(gs().name_entry_work[0].cursor, 2);
    ASSERT_EQ(gs().name_entry_work[1].step, 7);
    quad_list_flush();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<gpu::Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("name_entry_both_sides.png", picture, 384, 224, 2);
}

}  // namespace
