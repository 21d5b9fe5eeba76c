// Test support: the game screen unit drawing the game runtime's frame on the headless device
// over the generated data, and the 384 x 224 game picture read back from its surface.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/unit_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "game/host/game_screen_unit.h"
#include "game/host/host_draw_backend.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"

namespace runtime_test {

class ScreenTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&datagen::generateHostData})) << error;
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
    std::vector<gpu::Rgba8> gamePicture() {
        mUnits->update();
        mEngine.plainFrame();
        nDraw::Texture* surface = mScreen->getSurface();
        const nDraw::MappedSubresource m = surface->map(0, 0, nullptr);
        std::vector<gpu::Rgba8> px(384 * 224);
        if (!m.pData) return {};
        for (uint32_t y = 0; y < 224; ++y)
            for (uint32_t x = 0; x < 384; ++x) {
                const uint8_t* b = static_cast<const uint8_t*>(m.pData) + (y + 16) * m.RowPitch + 4 * (x + 64);
                px[y * 384 + x] = gpu::Rgba8{b[2], b[1], b[0], 255};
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

// An 8-bit colour in the palette's stored form.
inline uint16_t paletteColour(uint32_t r, uint32_t g, uint32_t b) {
    return pal_convert(uint16_t(0x8000 | (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10));
}

// Palette row `row` for glyph pictures: ink (index 1) and its shade (index 2), the rest clear.
inline void paletteInkRow(uint32_t row, uint16_t ink, uint16_t shade) {
    std::memset(gs().pal_ram_b[row], 0, sizeof gs().pal_ram_b[row]);
    gs().pal_ram_b[row][1] = ink;
    gs().pal_ram_b[row][2] = shade;
    pal_upload_b(row, 1);
}

}  // namespace runtime_test
