#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/render_scene.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"

namespace {

using nDraw::Scene;
using nDraw::Texture;

// Releases a scene at scope exit.
struct SceneRef {
    Scene* p;
    explicit SceneRef(Scene* s) : p(s) {}
    ~SceneRef() {
        if (p) p->release();
    }
    SceneRef(const SceneRef&) = delete;
    SceneRef& operator=(const SceneRef&) = delete;
    Scene* operator->() const { return p; }
};

class RenderSceneTest : public nDraw::test::RenderFixture {
protected:
    // Every blend and multisample capability, no sRGB output.
    static Scene::Caps fullCaps() {
        Scene::Caps caps;
        caps.blend = 1 | 2 | 4 | 8;
        for (uint16_t& m : caps.msaaLow) m = 0xF;
        for (uint16_t& m : caps.msaaHigh) m = 0x1F;
        return caps;
    }
    Scene* make(uint32_t flags, int32_t colourMode = 0, int32_t msaa = 0, int32_t accMode = 1,
                int32_t precision = 3, int32_t transMode = 0, uint32_t w = 64, uint32_t h = 32) {
        const Scene::Caps caps = fullCaps();
        return new Scene(w, h, colourMode, msaa, flags, 0.0f, 0xFF404040, accMode, precision, transMode, &caps);
    }
    static const void* memoryOf(const Texture* t) {
        return t ? static_cast<const void*>(t->getDeviceTexture().tex2D.get()) : nullptr;
    }
};

}  // namespace

TEST_F(RenderSceneTest, PlainScenePassTable) {
    SceneRef s(make(0));
    for (uint32_t pass : {11u, 12u, 13u, 14u, 15u, 16u, 18u, 19u})
        EXPECT_EQ(s->getPassTarget(pass, 0), s->mpRTMainTarget) << pass;
    for (uint32_t pass : {20u, 21u, 22u, 23u}) {
        EXPECT_EQ(s->getPassTarget(pass, 0), s->mpRTPostTarget) << pass;
        EXPECT_EQ(s->getPassResult(pass), s->mpPostTarget) << pass;
    }
    EXPECT_EQ(s->getPassTarget(3, 0), s->mpZPrepassTarget);
    EXPECT_EQ(s->getPassDepth(17), s->mpRTDepthStencil);
    EXPECT_EQ(s->mpRTDepthStencil, s->mpDepthStencil);
    EXPECT_EQ(s->getPassDepth(19), nullptr);
    for (uint32_t pass = 4; pass <= 10; ++pass) {
        EXPECT_EQ(s->getPassTarget(pass, 0), nullptr) << pass;
        EXPECT_EQ(s->getDepthSurface(pass), nullptr) << pass;
    }
    uint32_t w = 0, h = 0;
    s->getTargetSize(&w, &h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 32u);
    EXPECT_NE(s->getTargetSurface(11, 0), nullptr);
    EXPECT_EQ(s->getTargetSurface(24, 0), nullptr);  // no such pass
}

TEST_F(RenderSceneTest, EqualTargetsShareDeviceMemory) {
    SceneRef s(make(0));
    ASSERT_NE(memoryOf(s->mpRTMainTarget), nullptr);
    EXPECT_EQ(memoryOf(s->mpRTPostTarget), memoryOf(s->mpRTMainTarget));
    EXPECT_EQ(memoryOf(s->mpPostTarget), memoryOf(s->mpMainTarget));
    EXPECT_NE(memoryOf(s->mpMainTarget), memoryOf(s->mpRTMainTarget));
    // An HDR post target of another format gets memory of its own.
    SceneRef hdr(make(0, 2));
    EXPECT_EQ(hdr->mpRTMainTarget->getFormat(), Scene::kFormatFloat16);
    EXPECT_EQ(hdr->mpRTPostTarget->getFormat(), Scene::kFormat1010102);
    EXPECT_NE(memoryOf(hdr->mpRTPostTarget), memoryOf(hdr->mpRTMainTarget));
}

TEST_F(RenderSceneTest, NamedTargetsShareAcrossScenesNotWithinOne) {
    const uint32_t registered = mRender->getSharedTargetCount();
    {
        SceneRef a(make(0x4004));
        SceneRef b(make(0x4004));
        for (auto field : {&Scene::mpGBuffer, &Scene::mpLightAccumulation0, &Scene::mpLightMask}) {
            ASSERT_NE(a.p->*field, nullptr);
            EXPECT_NE(a.p->*field, b.p->*field);
            EXPECT_EQ(memoryOf(a.p->*field), memoryOf(b.p->*field));
        }
        // Drawn together, so never one memory even with equal descriptions.
        ASSERT_TRUE(a->mpGBuffer->isSameDesc(*a->mpLightAccumulation0));
        EXPECT_NE(memoryOf(a->mpGBuffer), memoryOf(a->mpLightAccumulation0));
        EXPECT_NE(memoryOf(a->mpGBuffer), memoryOf(a->mpLightMask));
        EXPECT_GT(mRender->getSharedTargetCount(), registered);
    }
    mRender->clearAll();
    EXPECT_EQ(mRender->getSharedTargetCount(), registered);
}

TEST_F(RenderSceneTest, DeferredAndTranslucentVariants) {
    SceneRef deferred(make(0x4000, 0, 4));
    EXPECT_EQ(deferred->mMultiSample, 0);
    EXPECT_EQ(deferred->getPassTarget(4, 0), deferred->mpGBuffer);
    EXPECT_EQ(deferred->getPassTarget(7, 0), deferred->mpLightAccumulation0);
    EXPECT_EQ(deferred->getPassTarget(7, 1), nullptr);

    SceneRef two(make(0x4000, 0, 0, 2));
    EXPECT_EQ(two->getPassTarget(7, 1), two->mpLightAccumulation1);

    SceneRef none(make(0x4000, 0, 0, 5));
    EXPECT_EQ(none->mpLightAccumulation0, nullptr);
    EXPECT_EQ(none->getTargetSurface(7, 0), nullptr);
    EXPECT_EQ(none->getPassTarget(4, 0), none->mpGBuffer);

    SceneRef full(make(0x6000, 0, 0, 1, 3, 2));
    EXPECT_EQ(full->getPassDepth(8), full->mpDepthStencilTrans);
    EXPECT_EQ(full->getPassDepth(9), full->mpDepthStencilTrans);
    EXPECT_EQ(full->mpGBufferTrans->getWidth(), 64u);
    EXPECT_EQ(full->getPassTarget(8, 1), full->mpDSFBufferTrans);

    SceneRef half(make(0x6000));
    EXPECT_EQ(half->getPassDepth(8), half->mpReductionDepth);
    EXPECT_EQ(half->mpGBufferTrans->getWidth(), 32u);
    EXPECT_EQ(half->mpGBufferTrans->getHeight(), 16u);
}

TEST_F(RenderSceneTest, MultisampleUsageByMode) {
    Scene::Caps caps;
    caps.msaaLow[3] = 1 | 4;    // 8-bit RGBA: modes 0 and 2
    caps.msaaHigh[3] = 1 << 2;  // mode 6
    Scene s(0, 0, 0, 0, 0, 0.0f, 0, 1, 3, 0, &caps);
    const struct {
        int32_t mode;
        uint32_t format;
        uint32_t usage;
    } rows[] = {{0, 39, 0}, {1, 39, 0}, {2, 39, 512}, {2, 40, 512}, {6, 39, 1536},
                {5, 39, 0}, {9, 39, 0}, {2, 2, 0},   {2, 15, 0}};
    for (const auto& r : rows) {
        s.mMultiSample = r.mode;
        EXPECT_EQ(s.multiSampleUsage(r.mode, r.format), r.usage) << r.mode << " " << r.format;
        EXPECT_EQ(s.mMultiSample, r.usage ? r.mode : 0) << r.mode << " " << r.format;
    }
}

TEST_F(RenderSceneTest, AccumulationFormatChoices) {
    const struct {
        int32_t mode, precision, colourMode;
        uint32_t blend, format;
        int32_t precisionAfter;
    } rows[] = {
        {1, 3, 0, 0xF, 39, 3}, {2, 0, 2, 4, 6, 0},   {2, 0, 1, 4, 39, 0},  {1, 1, 0, 2, 2, 1},
        {1, 1, 0, 0, 39, 3},   {2, 1, 0, 8 | 2, 38, 1}, {2, 1, 0, 2, 2, 1}, {2, 1, 2, 4, 6, 1},
        {2, 1, 0, 4, 39, 3},   {2, 2, 0, 8 | 2, 2, 2},  {2, 2, 0, 8, 38, 2}, {5, 1, 0, 0xF, 39, 1},
        {1, 4, 0, 0xF, 39, 4},
    };
    for (const auto& r : rows) {
        Scene::Caps caps;
        caps.blend = r.blend;
        Scene s(0, 0, r.colourMode, 0, 0, 0.0f, 0, r.mode, r.precision, 0, &caps);
        EXPECT_EQ(s.chooseAccumulationFormat(), r.format) << r.mode << "/" << r.precision << "/" << r.blend;
        EXPECT_EQ(s.mLightAccumulationPrecision, r.precisionAfter) << r.mode << "/" << r.precision;
    }
}

TEST_F(RenderSceneTest, ScenePassBindsTargetsWithFlags) {
    draw_test::ContextFixture ctx;
    cDraw& d = ctx.draw;
    SceneRef s(make(0x10000 | 0x6000 | 0x20 | 0x10));
    d.beginScene(s.p, 1, "Scene");
    ASSERT_EQ(d.getScene(), s.p);
    const uint32_t* core = d.getState().core;
    const struct {
        uint32_t pass, flags, count;
    } rows[] = {{11, 3 | 64, 1}, {13, 3, 1}, {8, 35, 2}, {9, 35, 1}, {18, 35, 1}, {3, 3, 1}};
    for (const auto& r : rows) {
        ASSERT_TRUE(d.setScenePass(r.pass, true)) << r.pass;
        EXPECT_EQ((core[cDraw::kTargetWord] >> 4) & 0xFFF, r.flags) << r.pass;
        EXPECT_EQ(core[cDraw::kTargetWord] & 7, r.count) << r.pass;
        EXPECT_EQ(d.getColourTarget(0), s->getTargetSurface(r.pass, 0)) << r.pass;
        EXPECT_EQ(d.getDepthTarget(), s->getDepthSurface(r.pass)) << r.pass;
    }
    // A pass without targets changes only the pass word.
    const uint32_t target = core[cDraw::kColourTargets];
    EXPECT_FALSE(d.setScenePass(6, false));
    EXPECT_EQ(d.getScenePass(), 6u);
    EXPECT_EQ(core[cDraw::kColourTargets], target);
    EXPECT_FALSE(d.setScenePass(6, false));  // unchanged
    d.endScene();
    EXPECT_EQ(d.getScene(), nullptr);
    EXPECT_FALSE(d.setScenePass(11, true));  // no scene: nothing bound
}

// Under sRGB output the background is cleared linear whether the scene's targets are in the
// sRGB-flagged format or not: the display pass encodes what the scene holds.
TEST_F(RenderSceneTest, BackgroundClearIsLinearForEveryTargetFormat) {
    ASSERT_TRUE(mRender->isSrgbMode());
    for (const bool srgbTargets : {false, true}) {
        SCOPED_TRACE(srgbTargets);
        Scene::Caps caps = fullCaps();
        caps.srgb = srgbTargets;
        SceneRef s(new Scene(64, 32, 0, 0, 0, 0.0f, 0xFF804020, 1, 3, 0, &caps));
        ASSERT_EQ(s->mpRTMainTarget->isSRGB(), srgbTargets);
        draw_test::ContextFixture ctx;
        cDraw& d = ctx.draw;
        d.setViewport(0, 0, 64, 32);
        d.beginScene(s.p, 1, "Scene");
        bool found = false;
        for (uint32_t i = 0; i < d.getTagNum(); ++i) {
            const auto* cmd = static_cast<const uint32_t*>(d.fromRef(d.getEntries()[i].command));
            if (cDraw::headerKind(cmd[0]) != cDraw::kCmdClear || d.getEntries()[i].key >> 27 != 11) continue;
            found = true;
            const auto* colour = reinterpret_cast<const float*>(cmd + 4);
            EXPECT_FLOAT_EQ(colour[0], std::pow(0x20 / 255.0f, 2.2f));
            EXPECT_FLOAT_EQ(colour[1], std::pow(0x40 / 255.0f, 2.2f));
            EXPECT_FLOAT_EQ(colour[2], std::pow(0x80 / 255.0f, 2.2f));
            EXPECT_FLOAT_EQ(colour[3], 1.0f);
        }
        EXPECT_TRUE(found);
        d.endScene();
    }
}

TEST_F(RenderSceneTest, BeginSceneRecordsClearsInOneBranch) {
    draw_test::ContextFixture ctx;
    cDraw& d = ctx.draw;
    SceneRef s(make(0));
    d.setViewport(0, 0, 64, 32);
    d.beginScene(s.p, 1, "Scene");
    EXPECT_EQ(s->getRefFrame(), int32_t(nDraw::getFrameClock() + 1));
    bool pass3 = false, pass11 = false;
    for (uint32_t i = 0; i < d.getTagNum(); ++i) {
        const uint32_t key = d.getEntries()[i].key;
        const auto* cmd = static_cast<const uint32_t*>(d.fromRef(d.getEntries()[i].command));
        if (cDraw::headerKind(cmd[0]) != cDraw::kCmdClear) continue;
        if (key >> 27 == 3) pass3 = true;
        if (key >> 27 == 11) {
            pass11 = true;
            const auto* colour = reinterpret_cast<const float*>(cmd + 4);
            // 0xff404040, made linear for sRGB output into a target that does not encode it.
            const float grey = 0x40 / 255.0f;
            EXPECT_FLOAT_EQ(colour[0], mRender->isSrgbMode() ? std::pow(grey, 2.2f) : grey);
            EXPECT_FLOAT_EQ(colour[3], 1.0f);
        }
    }
    EXPECT_TRUE(pass3);
    EXPECT_TRUE(pass11);
    const cDraw::BranchCommand* branch = d.endScene();
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(d.getTagNum(), 1u);
    EXPECT_GE(branch->count, 2u);

    // The overlay and common passes prepare nothing.
    d.setViewNumber(8);
    d.beginScene(s.p, 1, "Overlay");
    EXPECT_EQ(d.getTagNum(), 1u);
    d.endScene();
    EXPECT_EQ(d.getStackDepth(), 0u);
}

namespace {

// The draw and copy commands recorded so far for one scene pass, in order: the
// colour target 0 reference of each command's core block (copies: 0) and its kind.
struct Recorded {
    uint32_t kind;
    uint32_t target;
    uint32_t techniquePass;
};
std::vector<Recorded> recordedInPass(const cDraw& d, uint32_t pass) {
    std::vector<Recorded> out;
    const cDraw::CommandEntry* entries = d.getEntries();
    for (uint32_t i = 0; i < d.getTagNum(); ++i) {
        if (entries[i].key >> 27 != pass) continue;
        const auto* cmd = static_cast<const uint32_t*>(d.fromRef(entries[i].command));
        if (!cmd) continue;
        const uint32_t kind = cDraw::headerKind(cmd[0]);
        if (kind == cDraw::kCmdDraw) {
            const auto* core = static_cast<const uint32_t*>(d.fromRef(cmd[1]));
            const auto* binding = static_cast<const uint32_t*>(d.fromRef(cmd[3]));
            out.push_back({kind, core ? core[0] : 0, binding ? binding[1] : 0});
        } else if (kind == cDraw::kCmdCopy) {
            out.push_back({kind, 0, 0});
        }
    }
    return out;
}

}  // namespace

TEST_F(RenderSceneTest, TheAntiAliasFilterReadsTheResolvedPassInsteadOfOverwritingIt) {
    SceneRef s(make(0));
    for (uint32_t mode : {0u, 1u, 3u}) {
        SCOPED_TRACE(mode);
        mRender->mAltAntiAlias = mode;
        draw_test::ContextFixture ctx;
        cDraw& d = ctx.draw;
        d.setViewport(0, 0, 64, 32);
        d.beginScene(s.p, 1, "Scene");
        const uint32_t post = ctx.memory.getObjectRef(s->mpRTPostTarget->getRenderTargetView(0));
        const std::vector<Recorded> pass20 = recordedInPass(d, 20);
        if (mode == 0) {
            ASSERT_EQ(pass20.size(), 1u);
            EXPECT_EQ(pass20[0].target, post);
            EXPECT_EQ(pass20[0].techniquePass >> 16, 4u);
            d.endScene();
            continue;
        }
        Texture* filtered = s->getAntiAliasTarget();
        ASSERT_NE(filtered, nullptr);
        EXPECT_NE(filtered, s->mpRTPostTarget);
        ASSERT_EQ(pass20.size(), 2u);
        // The resolve goes into the filter's own target; the filter writes the post target.
        EXPECT_EQ(pass20[0].target, ctx.memory.getObjectRef(filtered->getRenderTargetView(0)));
        EXPECT_EQ(pass20[0].techniquePass >> 16, 4u);
        EXPECT_EQ(pass20[1].target, post);
        EXPECT_EQ(pass20[1].techniquePass, ((mode - 1) << 16) | 0xA68u);
        d.endScene();
    }
    mRender->mAltAntiAlias = 0;
}

TEST_F(RenderSceneTest, AHalfResolutionSceneCopiesInPass17AndDrawsItsReducedTargetInPass19) {
    SceneRef s(make(0x20));
    ASSERT_TRUE(s->mReduction);
    draw_test::ContextFixture ctx;
    cDraw& d = ctx.draw;
    d.setViewport(0, 0, 64, 32);
    d.beginScene(s.p, 1, "Scene");
    const std::vector<Recorded> pass17 = recordedInPass(d, 17);
    ASSERT_EQ(pass17.size(), 1u);
    EXPECT_EQ(pass17[0].kind, uint32_t(cDraw::kCmdCopy));
    const std::vector<Recorded> pass19 = recordedInPass(d, 19);
    ASSERT_EQ(pass19.size(), 1u);
    EXPECT_EQ(pass19[0].target, ctx.memory.getObjectRef(s->getPassTarget(19, 0)->getRenderTargetView(0)));
    EXPECT_EQ(pass19[0].techniquePass, 0xA66u);  // the copy quad, technique pass 0
    d.endScene();

    SceneRef plain(make(0));
    draw_test::ContextFixture other;
    other.draw.setViewport(0, 0, 64, 32);
    other.draw.beginScene(plain.p, 1, "Scene");
    EXPECT_TRUE(recordedInPass(other.draw, 17).empty());
    EXPECT_TRUE(recordedInPass(other.draw, 19).empty());
    other.draw.endScene();
}

namespace {

// Test shaders whose every state slot names an object of its own: object word 0x1000 + i (each
// slot's default) resolves to a state object of the kind the scene's code sets from that slot
// (blend states at the copy and blend slots, rasterizer states at theirs, depth-stencil states
// elsewhere, each slot's different), so a recorded state reference shows its slot.
class SlotObjectShaders : public draw_test::TestShaders {
public:
    SlotObjectShaders() {
        for (uint32_t i = 1; i < kEntries; ++i) {
            if (isBlendSlot(i)) {
                nDraw::BlendStateDesc desc{};
                desc.mode = (i & 3u) << 1;  // the slots told apart by their enable and source bits
                mObjects[i] = nDraw::BlendState::acquire(desc);
            } else if (isRasterizerSlot(i)) {
                nDraw::RasterizerStateDesc desc{};
                desc.mode = 1u | (i & 7u) << 7;  // solid; the slots told apart by their clip bits
                mObjects[i] = nDraw::RasterizerState::acquire(desc);
            } else {
                // The read and write masks tell the slots apart.
                nDraw::DepthStencilStateDesc desc{};
                desc.word0 = (i & 0xFFu) << 7 | (i >> 8) << 15;
                mObjects[i] = nDraw::DepthStencilState::acquire(desc);
            }
        }
    }
    ~SlotObjectShaders() {
        for (nDraw::Resource* r : mObjects)
            if (r) r->release();
    }
    const void* getSlotObject(uint32_t objectWord) const override {
        const uint32_t i = objectWord - 0x1000;
        return i < kEntries ? mObjects[i] : nullptr;
    }
    int32_t slotOf(const void* object) const {
        for (uint32_t i = 1; i < kEntries; ++i)
            if (object && mObjects[i] == object) return int32_t(i);
        return -1;
    }

private:
    // The screen copies', the scene's, the primitives' and the secondary copies' by stencil mode.
    static bool isBlendSlot(uint32_t i) { return i == 367 || i == 372 || (i >= 381 && i <= 386); }
    // The screen quad's, the primitives' two, and the two that follow the bound one's culling.
    static bool isRasterizerSlot(uint32_t i) { return i == 427 || i == 428 || i == 443 || i == 984 || i == 985; }
    nDraw::Resource* mObjects[kEntries] = {};
};

}  // namespace

// The device keeps the depth state of the last draw that set one: the screen copies a scene
// prepares say theirs, no test and no write, or a copy after a depth clear would write its own
// depth over the whole target and the scene's depth-tested draws would fail against it. The
// sub-pixel marks keep the stencil-writing state they are drawn with.
TEST_F(RenderSceneTest, TheScenesScreenCopiesNeitherTestNorWriteDepth) {
    for (uint32_t flags : {0u, 0x20u, 0x10000u | 0x6000u | 0x20u | 0x10u}) {
        SCOPED_TRACE(flags);
        SceneRef s(make(flags));
        draw_test::ContextFixture ctx;
        SlotObjectShaders shaders;
        cDraw& d = ctx.draw;
        d.setShaderSource(&shaders);
        d.setViewport(0, 0, 64, 32);
        d.beginScene(s.p, 1, "Scene");
        uint32_t copies = 0, marks = 0;
        const cDraw::CommandEntry* entries = d.getEntries();
        for (uint32_t i = 0; i < d.getTagNum(); ++i) {
            const auto* cmd = static_cast<const uint32_t*>(d.fromRef(entries[i].command));
            if (!cmd || cDraw::headerKind(cmd[0]) != cDraw::kCmdDraw) continue;
            const auto* binding = static_cast<const uint32_t*>(d.fromRef(cmd[3]));
            const auto* state = static_cast<const uint32_t*>(d.fromRef(cmd[2]));
            ASSERT_NE(binding, nullptr);
            ASSERT_NE(state, nullptr);
            if ((binding[1] & 0xFFFF) != 0xA66) continue;  // the screen-quad technique
            const int32_t slot = shaders.slotOf(ctx.memory.resolveObject(state[3]));
            const uint32_t techniquePass = binding[1] >> 16;
            SCOPED_TRACE(techniquePass);
            if (techniquePass == 24) {
                EXPECT_EQ(slot, 426);
                ++marks;
            } else {
                EXPECT_EQ(slot, 418);
                ++copies;
            }
        }
        EXPECT_GT(copies, 0u);
        d.endScene();
    }
}
