// Generated pictures drawn by the game screen unit: two stages at two camera positions, the
// title and the maker logo, compared with golden images.
#include <gtest/gtest.h>

#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/stage/stage_test_support.h"

namespace {

using StageScreen = stage_test::StageTestOf<runtime_test::ScreenTest>;

struct GoldenCase {
    uint32_t stage;
    int32_t p1, p2;  // the fighters' x: the camera follows them
    const char* file;
};

TEST_F(StageScreen, TwoStagesAtTwoCameraPositions) {
    const GoldenCase cases[] = {
        {3, 424, 600, "stage_03_centre.png"},
        {3, 760, 900, "stage_03_right.png"},
        {15, 424, 600, "stage_15_centre.png"},
        {15, 140, 300, "stage_15_left.png"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.file);
        startStage(c.stage);
        stage_test::placePlayers(c.p1, c.p2);
        frames(120);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        gpu::test::expectMatchesGolden(c.file, gamePicture(), 384, 224, 2);
    }
}

}  // namespace

namespace {

// Draws texture `number` of the pack in game data file `file` as a sprite of the given screen
// rectangle and texture range.
void drawPicture(uint16_t file, int32_t number, float x, float y, float w, float h, float u1, float v1) {
    static TextureList textures;
    static PaletteList palettes;
    static TextureGroup group{&textures, &palettes};
    ppg_lists_register(&textures, &palettes);
    const int16_t block = file_load_to_block(file, 40, 0);
    ASSERT_GT(block, 0);
    uint8_t* pack = ramcnt_get_ptr(block);
    const uint32_t size = ramcnt_get_size(block);
    ppg_pallist_open(&palettes, pack, size, 0, 0, 0);
    ASSERT_EQ(ppg_texlist_open(&textures, pack, size, number, 1), 1);
    ppg_texlist_assign(&textures, number);
    ASSERT_EQ(ppg_texture_load(&textures, number, 40), 1);
    const float block20[20] = {x, y, 0.5f, 0, 0, x + w, y, 0.5f, u1, 0, x, y + h, 0.5f, 0, v1, x + w, y + h, 0.5f, u1, v1};
    ppg_draw_sprite(block20, 0xFFFFFFFFu, &group, number, 0);
}

TEST_F(StageScreen, TitleAndLogoPictures) {
    boot(nullptr);
    frame();
    // The title's 384 x 192 picture in the top left of its 512 x 256 texture, below 16 lines.
    drawPicture(stage_file::kTitle, 601, 0, 16, 384, 192, 384.0f / 512, 192.0f / 256);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    gpu::test::expectMatchesGolden("title_picture.png", gamePicture(), 384, 224, 2);
    boot(nullptr);
    frame();
    drawPicture(stage_file::kLogo, 600, 64, 48, 256, 128, 1, 1);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    gpu::test::expectMatchesGolden("logo_picture.png", gamePicture(), 384, 224, 2);
}

}  // namespace

namespace {

// Every stage at the camera's left and right limits shows picture everywhere: no pixel is the
// game area's black. Stage 17 is left out: its one loaded layer has tiles only in rows 4 and 5
// of the area, above the screen while the camera stays down, and its second layer loads none.
TEST_F(StageScreen, EveryStageFillsTheScreenAtTheCameraLimits) {
    for (uint32_t s = 0; s < stage_file::kStages; ++s) {
        if (s == 17) continue;
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(testing::Message() << "stage " << s << (side ? " right" : " left"));
            startStage(s);
            if (side == 0)
                stage_test::placePlayers(60, 200);
            else
                stage_test::placePlayers(830, 970);
            // The main layer moves at most 6 pixels a frame: run until it rests at its limit.
            int32_t last = -1;
            for (uint32_t n = 0; n < 400 && px(gs().bg_layer_set[1].scroll_x) != last; n += 20) {
                last = px(gs().bg_layer_set[1].scroll_x);
                frames(20);
            }
            ASSERT_EQ(px(gs().bg_layer_set[1].scroll_x), last);
            ASSERT_FALSE(game_stopped()) << game_stop_report();
            const std::vector<gpu::Rgba8> picture = gamePicture();
            ASSERT_EQ(picture.size(), 384u * 224u);
            uint32_t black = 0, first = 0;
            for (uint32_t i = 0; i < picture.size(); ++i)
                if (picture[i].r == 0 && picture[i].g == 0 && picture[i].b == 0 && black++ == 0) first = i;
            EXPECT_EQ(black, 0u) << "first at " << first % 384 << "," << first / 384 << ", main layer at "
                                 << last;
        }
    }
}

}  // namespace
