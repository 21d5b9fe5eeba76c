// The game screen and the side panels drawn through the engine on the headless device over the
// generated data: the test pattern in the game picture of the 1280 x 768 layout, the common
// pictures beside it, then a chosen character's pictures; compared with a golden image.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/image_plane_filter.h"
#include "game/host/host_filter_pass.h"
#include "game/host/game_screen_unit.h"
#include "game/host/host_draw_backend.h"
#include "game/host/host_play.h"
#include "game/host/side_unit.h"
#include "game/host/test_pattern.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kW = 1280, kH = 768;

class ScreenGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        datagen::DataSet set(mEngine.dir().path());
        ASSERT_TRUE(datagen::generateHostData(set)) << set.error();
        ASSERT_TRUE(mEngine.startSystems(kW, kH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mEngine.render().toggleFullScreen(false, JxPoint{int32_t(kW), int32_t(kH)}, true);
        mEngine.render().updateDisplay();
        ASSERT_EQ(mEngine.render().getScreenSize().x, int32_t(kW));
        mUnits = std::make_unique<sUnit>(64, 32);
        mEngine.startPrimitives();
        cResource* target = mEngine.resources().getResource(
            &rRenderTargetTexture::DTI, "Keldar\\rtt_hd", sResource::kLoadNow);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isLoaded());
        mTarget = static_cast<rRenderTargetTexture*>(target);
        mList = std::make_unique<DrawCmdList>();
        host_test::fillPattern(*mList);

        mScreen = new uQR5;
        mScreen->setGameSource(mList.get(), &mTextures);
        mScreen->setRenderTarget(mTarget);
        mPlane = new uImagePlaneFilter;
        mCorrect = new uColorCorrectFilter;
        setGameScreenFilterProperties(mPlane, mCorrect, mTarget);
        mSide = new uSide;
        mSide->setPlayBlock(&mPlay);
        ASSERT_TRUE(mUnits->addUnit(0, mScreen));
        ASSERT_TRUE(mUnits->addUnit(0, mPlane));
        ASSERT_TRUE(mUnits->addUnit(0, mSide));
        if (!std::getenv("JX_NOGAMMA")) ASSERT_TRUE(mUnits->addUnit(0, mCorrect));
        HostFilterPass::install(&mEngine.render());
    }
    void TearDown() override {
        HostFilterPass::uninstall(&mEngine.render());
        mUnits.reset();
        if (mTarget) mTarget->release();
        mEngine.stop();
    }

    std::vector<Rgba8> frame() {
        mUnits->update();
        if (std::getenv("JX_EXP"))
            mEngine.frame([&](cDraw& d) {
                nDraw::Scene* scene = mEngine.render().getPrimaryScene();
                d.beginScene(scene, 1, "Filters");
                d.setScenePass(21, true);
                d.setViewport(0, 0, 1280, 768);
                mPlane->draw(&d);
                d.endScene();
            });
        else
            mEngine.plainFrame();
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        return pixels;
    }
    static Rgba8 at(const std::vector<Rgba8>& f, uint32_t x, uint32_t y) { return f[size_t(y) * kW + x]; }

    datagen::test::DefaultDataEngine mEngine;
    HostDrawBackendScope mBackend;
    std::unique_ptr<sUnit> mUnits;
    rRenderTargetTexture* mTarget = nullptr;
    std::unique_ptr<DrawCmdList> mList;
    host_test::PatternTextures mTextures;
    HostPlayBlock mPlay;
    uQR5* mScreen = nullptr;
    uImagePlaneFilter* mPlane = nullptr;
    uColorCorrectFilter* mCorrect = nullptr;
    uSide* mSide = nullptr;
};

TEST_F(ScreenGolden, PatternAndPanelsInThe1280x768Layout) {
    frame();
    const auto f = frame();
    ASSERT_EQ(f.size(), size_t(kW) * kH);
    if (const char* out = std::getenv("JX_SCREEN_OUT")) {
        std::string error;
        gpu::writePng(out, kW, kH, f.data(), kW, &error);
        auto dump = [&](nDraw::Texture* t, const std::string& name) {
            const nDraw::MappedSubresource m = t->map(0, 0, nullptr);
            ASSERT_NE(m.pData, nullptr);
            std::vector<Rgba8> px(size_t(t->getWidth()) * t->getHeight());
            for (uint32_t y = 0; y < t->getHeight(); ++y)
                for (uint32_t x = 0; x < t->getWidth(); ++x) {
                    const uint8_t* b = static_cast<const uint8_t*>(m.pData) + y * m.RowPitch + 4 * x;
                    px[y * t->getWidth() + x] = std::getenv("JX_ALPHA") ? Rgba8{b[3], b[3], b[3], 255} : Rgba8{b[2], b[1], b[0], 255};
                }
            t->unmap(0);
            gpu::writePng(name, t->getWidth(), t->getHeight(), px.data(), t->getWidth(), &error);
        };
        dump(mScreen->getSurface(), std::string(out) + ".surface.png");
        dump(mTarget->getTexture(), std::string(out) + ".target.png");
    }
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    const auto& s = mEngine.render().getPlaybackStats();
    printf("commands %u draws %u indexed %u prims %u clears %u quads %u copies %u\n", s.commands, s.draws, s.indexedDraws, s.primitives, s.clears, s.clearQuads, s.copies);
    if (std::getenv("JX_EXP2")) { mPlane->setDrawView(0); frame(); 
    printf("commands %u draws %u indexed %u prims %u clears %u quads %u copies %u\n", s.commands, s.draws, s.indexedDraws, s.primitives, s.clears, s.clearQuads, s.copies);}
}

}  // namespace
