// Billboard generators drawn through the primitive system with the generated shader data,
// played on the headless device and compared with golden images: a stream of soft discs
// thrown away from the camera, plain and with the distance fade (the nearest and farthest
// discs faded out); the same stream as size billboards (turning discs stretched to their own
// widths and heights, growing wider as they fly) and as lite billboards.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_test_support.h"
#include "engine/render/primitive_system.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/particle_showcase_data.h"

namespace datagen {
namespace {

using B = cParticleGeneratorBillboard;
using S = cParticleGeneratorSizeBillboard;

enum class Kind { Billboard, Size, Lite, Gpu };

constexpr uint32_t kShotW = 320;
constexpr uint32_t kShotH = 240;

// One entry on joint 0: a disc a frame flying along +z at 3 units a frame, slightly spread;
// with `faded`, the draw-parameter record fades each disc in from 40 to 80 units from the eye
// and out from 110 to 150.
std::vector<uint8_t> streamList(bool faded, Kind kind = Kind::Billboard) {
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);
    b.setU16(main + 0x0C, 80);
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, 321);
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x48, 1);
    b.setU16(main + 0x50, 1);
    b.at(main + 0x30)[0] = 0x60;
    const uint32_t particle = b.addBlock(S::kSizeParamBytes + 0x40);
    b.setTexturedPaths(particle, "effect\\texture\\particle_sheet", "", "", "effect\\anim\\particle_sheet");
    b.at(particle)[0] = 1;
    b.at(particle)[B::kParamPriority] = 1;
    b.setF32(particle + 0x20, 1.0f);
    // Billboards scale their texel extents, size billboards their own world-unit sizes.
    b.setF32(particle + 0x28, kind == Kind::Size ? 1.0f : 0.05f);
    b.at(particle)[B::kParamColourMode] = 1;
    // The GPU path: the context draws the grid of pattern entry 0 (the disc).
    if (kind == Kind::Gpu) b.setU32(particle + B::kParamModeWord, 0x10);
    b.setU32(particle + B::kParamColours, 0xFF40C0FF);
    b.setU32(particle + B::kParamColours + 4, 0xFFFFFFFF);
    if (kind == Kind::Size) {
        // 6 to 14 units wide, 3 to 5 high, each turned its own way and widening a little.
        b.setF32(particle + S::kParamWidth, 6.0f);
        b.setF32(particle + S::kParamWidth + 4, 8.0f);
        b.setF32(particle + S::kParamHeight, 3.0f);
        b.setF32(particle + S::kParamHeight + 4, 2.0f);
        b.setF32(particle + S::kParamWidthRate, 0.05f);
        b.setF32(particle + B::kParamRotation + 4, 3.1f);
        b.setF32(particle + B::kParamRotationRate, -0.02f);
        b.setF32(particle + B::kParamRotationRate + 4, 0.04f);
        b.setF32(particle + S::kParamSizeDamping, 1.0f);
        b.setF32(particle + S::kParamPivotX, 0.5f);
        b.setF32(particle + S::kParamPivotY, 0.5f);
    }
    if (faded) {
        const uint32_t record = kind == Kind::Size ? uint32_t(S::kSizeParamBytes) : uint32_t(B::kParamBytes);
        particletest::setParticleDistanceFade(b, particle, B::kParamFlags, record,
                                              {40.0f, 80.0f, 110.0f, 150.0f});
    }
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x04, 200);
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion + 0x05)[0] = 4;  // along +z
    for (uint32_t a = 0; a < 3; ++a) {
        b.setF32(motion + 0x10 + 8 * a, -0.05f);
        b.setF32(motion + 0x14 + 8 * a, 0.1f);
    }
    b.setF32(motion + 0x28, 3.0f);
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | (kind == Kind::Size ? 20u : 0u));
    b.setU32(8, colour << 8 | 1u << 4);
    // The lite kind is sub-kind 16 or more: the move word's variant nibble.
    b.setU32(12, motion << 8 | (kind == Kind::Lite ? 0x11u : 1u));
    return b.build();
}

class BillboardGolden : public ::testing::Test {
protected:
    class Link : public sPrimitive::Link {
    public:
        const float* getViewMatrix(const cDraw&) override { return &view.m[0][0]; }
        JxMatrix44 view = JxMatrix44::identity();
    };

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateParticleShowcaseData})) << error;
        ASSERT_TRUE(mEngine.startSystems(kShotW, kShotH, &error) && mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mPrimitives->setLink(&mLink);
        mEngine.render().setFramePasses(false);
        mGpu = std::make_unique<sGpuParticle>();
        mGpu->requestBufferSizes(1u << 18, 1u << 16, 1u << 18, 1u << 16);
        mGpu->endFrame();
        setLookAtRH(mLink.view, JxVector3{60.0f, 15.0f, 20.0f, 0.0f}, JxVector3{0.0f, 0.0f, 95.0f, 0.0f},
                    JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 1.0f, 2000.0f, 0.9f, float(kShotW) / float(kShotH));
    }
    void TearDown() override {
        mEffect.reset();
        mGpu.reset();
        if (mList) mList->release();
        if (mPrimitives) mPrimitives->setLink(nullptr);
    }

    // The list played for `frames` frames, then one frame drawn; the front buffer.
    std::vector<gpu::Rgba8> play(const std::vector<uint8_t>& image, uint32_t frames) {
        mList = static_cast<rEffectList*>(rEffectList::DTI.newInstance());
        std::vector<uint8_t> copy = image;
        mList->setPath("effect\\list\\golden_stream");
        JxMemoryStream in(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
        EXPECT_TRUE(mList->load(&in));
        mEffect = std::make_unique<uEffect>();
        mEffect->setState(cUnit::kStateActive);
        mEffect->startAt(mList, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_TRUE(mEffect->isReady());
        for (uint32_t f = 0; f < frames; ++f) {
            mEffect->move();
            mEffect->moveAfter();
            mEffect->moveLate();
        }
        sRender& render = mEngine.render();
        render.setRecordFunction([&](sRender& r, uint32_t phase) {
            if (phase != 1) return;
            cDraw& d = r.mDraw;
            d.setRenderTarget(r.getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(mLink.view, mProj, JxRect{0, 0, int32_t(kShotW), int32_t(kShotH)}, 0.0f);
            const float background[4] = {20.0f / 255, 24.0f / 255, 36.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            if (mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1) != 0) return;
            mEffect->draw(&d);
            mPrimitives->finishUnitDraw(&d, nullptr, 0);
        });
        mGpu->beginFrame();
        render.beginFrame();
        mPrimitives->beginFrameFor(1);
        render.recordFrame();
        mGpu->endFrame();
        render.present();
        render.setRecordFunction(nullptr);
        uint32_t w = 0, h = 0;
        return mEngine.frontBuffer(&w, &h);
    }

    test::DefaultDataEngine mEngine;
    sEffect mEffects;
    Link mLink;
    JxMatrix44 mProj = JxMatrix44::identity();
    sPrimitive* mPrimitives = nullptr;
    std::unique_ptr<sGpuParticle> mGpu;
    rEffectList* mList = nullptr;
    std::unique_ptr<uEffect> mEffect;
};

TEST_F(BillboardGolden, StreamOfDiscsMatchesTheGoldenImage) {
    const std::vector<gpu::Rgba8> pixels = play(streamList(false), 70);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    gpu::test::expectMatchesGolden("billboard_stream.png", pixels, kShotW, kShotH, 2);
}

TEST_F(BillboardGolden, StreamFadedByDistanceMatchesTheGoldenImage) {
    const std::vector<gpu::Rgba8> pixels = play(streamList(true), 70);
    gpu::test::expectMatchesGolden("billboard_stream_faded.png", pixels, kShotW, kShotH, 2);
}

TEST_F(BillboardGolden, SizeBillboardStreamMatchesTheGoldenImage) {
    const std::vector<gpu::Rgba8> pixels = play(streamList(false, Kind::Size), 70);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    gpu::test::expectMatchesGolden("size_billboard_stream.png", pixels, kShotW, kShotH, 2);
}

TEST_F(BillboardGolden, SizeBillboardStreamFadedByDistanceMatchesTheGoldenImage) {
    const std::vector<gpu::Rgba8> pixels = play(streamList(true, Kind::Size), 70);
    gpu::test::expectMatchesGolden("size_billboard_stream_faded.png", pixels, kShotW, kShotH, 2);
}

TEST_F(BillboardGolden, LiteBillboardStreamMatchesTheGoldenImage) {
    const std::vector<gpu::Rgba8> pixels = play(streamList(false, Kind::Lite), 70);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    gpu::test::expectMatchesGolden("lite_billboard_stream.png", pixels, kShotW, kShotH, 2);
}

}  // namespace
}  // namespace datagen

namespace datagen {
namespace {

// The same streams through a GPU billboard context, expanded by the device: within 1 step a
// channel of the pictures the primitive billboards draw (compared here, not with the goldens,
// which a golden update would overwrite with these).
class GpuBillboardGolden : public BillboardGolden {
protected:
    std::vector<gpu::Rgba8> playAgain(const std::vector<uint8_t>& image, uint32_t frames) {
        mEffect.reset();
        if (mList) mList->release();
        mList = nullptr;
        return play(image, frames);
    }
    static void expectWithinOne(const std::vector<gpu::Rgba8>& cpu, const std::vector<gpu::Rgba8>& device) {
        ASSERT_EQ(cpu.size(), device.size());
        uint32_t lit = 0, litDevice = 0, differing = 0, worst = 0;
        for (size_t i = 0; i < cpu.size(); ++i) {
            const uint32_t d = uint32_t(gpu::test::channelDifference(cpu[i], device[i]));
            worst = std::max(worst, d);
            differing += d > 1;
            lit += cpu[i].r != 20 || cpu[i].g != 24 || cpu[i].b != 36;
            litDevice += device[i].r != 20 || device[i].g != 24 || device[i].b != 36;
        }
        EXPECT_GT(lit, 1500u);  // the discs cover a good part of the picture
        EXPECT_GT(litDevice, 1500u);
        EXPECT_EQ(differing, 0u) << "largest difference " << worst;
    }
};

TEST_F(GpuBillboardGolden, GpuBillboardsMatchTheCpuOnesWithinOneStep) {
    const std::vector<gpu::Rgba8> cpu = play(streamList(false), 70);
    const std::vector<gpu::Rgba8> device = playAgain(streamList(false, Kind::Gpu), 70);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    EXPECT_GT(mGpu->mContextDrawNum, 20u);
    expectWithinOne(cpu, device);
}

TEST_F(GpuBillboardGolden, FadedGpuBillboardsMatchTheFadedCpuOnesWithinOneStep) {
    const std::vector<gpu::Rgba8> cpu = play(streamList(true), 70);
    const std::vector<gpu::Rgba8> device = playAgain(streamList(true, Kind::Gpu), 70);
    EXPECT_GT(mGpu->mContextDrawNum, 10u);
    expectWithinOne(cpu, device);
}

}  // namespace
}  // namespace datagen
