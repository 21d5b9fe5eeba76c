// The test task's sprites drawn by the game screen unit on the headless device over the
// generated data: several banks, palettes, mirrors, scales, priorities, translucency, shadows
// and a box; the game picture compared with a golden image.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/framework/unit_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "game/host/game_screen_unit.h"
#include "game/host/host_draw_backend.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/test_task.h"
#include "game/logic/runtime/text.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"

namespace {

using gpu::Rgba8;

class RuntimeScreenGolden : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        datagen::DataSet set(mEngine.dir().path());
        ASSERT_TRUE(datagen::generateHostData(set)) << set.error();
        ASSERT_TRUE(mEngine.startSystems(1280, 768, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mUnits = std::make_unique<sUnit>(64, 32);
        mEngine.startPrimitives();
        cResource* target = mEngine.resources().getResource(&rRenderTargetTexture::DTI, "Keldar\\rtt_hd",
                                                            sResource::kLoadNow);
        ASSERT_NE(target, nullptr);
        mTarget = static_cast<rRenderTargetTexture*>(target);
        mScreen = new uQR5;
        mScreen->setGameSource(&io().draw, mLogic.textures());
        mScreen->setRenderTarget(mTarget);
        ASSERT_TRUE(mUnits->addUnit(0, mScreen));
    }
    void TearDown() override {
        mUnits.reset();
        if (mTarget) mTarget->release();
        mEngine.stop();
        RuntimeTest::TearDown();
    }
    // The 384 x 224 game picture of the unit's surface.
    std::vector<Rgba8> gamePicture() {
        mUnits->update();
        mEngine.plainFrame();
        nDraw::Texture* surface = mScreen->getSurface();
        const nDraw::MappedSubresource m = surface->map(0, 0, nullptr);
        std::vector<Rgba8> px(384 * 224);
        if (!m.pData) return {};
        for (uint32_t y = 0; y < 224; ++y)
            for (uint32_t x = 0; x < 384; ++x) {
                const uint8_t* b = static_cast<const uint8_t*>(m.pData) + (y + 16) * m.RowPitch + 4 * (x + 64);
                px[y * 384 + x] = Rgba8{b[2], b[1], b[0], 255};
            }
        surface->unmap(0);
        return px;
    }

    datagen::test::DefaultDataEngine mEngine;
    HostDrawBackendScope mBackend;
    std::unique_ptr<sUnit> mUnits;
    rRenderTargetTexture* mTarget = nullptr;
    uQR5* mScreen = nullptr;
};

// Text in several pages, proportional and scaled text, numbers, cells and the HUD cell map.
void drawTextScreen() {
    print_text(1, 1, 0, "ARENA TEXT, NUMBERS AND CELLS");
    for (uint32_t page = 1; page <= 6; ++page) {
        char line[] = "PAGE 0: THE QUICK FOX";
        line[5] = char('0' + page);
        print_text(1, int32_t(2 + page), page, line);
    }
    print_text_plain(26, 3, 9, "plain text");
    print_text_prop(0, 208, 40, 0, 0xFFFFCC66, "Proportional: Iil, mrw!");
    print_text_prop(1, 384, 80, 12, 0xFFFFFFFF, "centred line");
    print_text_scaled(16, 96, 0, "BIG $TEXT", 2.0f, 9, 2);
    print_text_scaled(200, 96, 3, "x3", 3.0f, 0, 2);
    const uint32_t values[4] = {7, 42, 105, 255};
    for (uint32_t i = 0; i < 4; ++i) print_dec3(4 + 6 * int32_t(i), 16, 10 + i, values[i], 3);
    print_dec3(28, 16, 0, 105, 2);
    print_cell_block(2, 18, 5, 1, 0, 0, 8, 3, 4);
    print_cell_block(12, 18, 20 | 0x80, 2, 0, 0, 8, 3, 4);
    for (uint32_t u = 0; u <= 8; ++u) print_cell(22 + int32_t(u), 19, 30, 0, u, 11, 4);
    scrn_put_list(0);
    scrn_put_list(1);
    scrn_put_block(8, 26, 17, 0, 0, 0, 11, 9, 1);
    scrn_put_block(31, 26, 17 | 0x80, 1, 0, 0, 11, 9, 1);
    rule_text_display = 1;
    rule_sa_display[0] = rule_sa_display[1] = 1;
    scrn_draw();
    rule_text_display = 0;
    rule_sa_display[0] = rule_sa_display[1] = 0;
}

TEST_F(RuntimeScreenGolden, TextNumbersAndCells) {
    sys_graphics_load();
    frame();
    drawTextScreen();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("runtime_text_cells.png", picture, 384, 224, 2);
}

// The text screen behind a slanted closing wipe at its fourth step and a half-dark fade.
TEST_F(RuntimeScreenGolden, TextBehindWipeAndFade) {
    sys_graphics_load();
    frame();
    drawTextScreen();
    wipe_reset();
    for (int i = 0; i < 4; ++i) {
        quad_list_reset();
        wipe_close_step(1);
    }
    fade_fill(96, 30);
    quad_list_flush();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("runtime_text_wipe.png", picture, 384, 224, 2);
}

TEST_F(RuntimeScreenGolden, TestTaskSprites) {
    boot(runtime_test_task);
    for (uint32_t i = 0; i < 200 && task_slot[0].step < 2; ++i) frame();
    frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("runtime_test_task.png", picture, 384, 224, 2);
}

}  // namespace
