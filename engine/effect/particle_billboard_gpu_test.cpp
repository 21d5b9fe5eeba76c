// The billboard generator's GPU formats: the context it takes from the GPU particle system, and
// what its builders hand a recording context (records, draw parameters, key, calls in order).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/effect/particle_billboard_test_support.h"
#include "engine/effect/particle_draw.h"
#include "engine/render/texture_resource.h"

namespace {

using billboardtest::RecordingContext;
using billboardtest::Rig;
using B = cParticleGeneratorBillboard;

// A billboard rig on the GPU path (mode word 0x10) with a GPU particle system; after start its
// generator draws into `recorder` instead of the context the system gave it.
struct GpuRig : billboardtest::GpuRigOf<B> {
    // The mode word is written in the constructor, so a test adds its own parameters between
    // construction and start(). The budget of 8 is the most particles any test on the default rig
    // emits.
    explicit GpuRig(uint32_t budget = 8) : GpuRigOf(budget) { rig.u32(B::kParamModeWord, 0x10); }
};

using Calls = std::vector<std::string>;

// ---- set-up ---------------------------------------------------------------------------------

TEST(BillboardGpu, SetUpTakesOneBillboardContextForTheParticleBudget) {
    struct Case {
        uint16_t flags;
        uint8_t format;
    } cases[] = {{0, B::kFormatGpu}, {1, B::kFormatGpuFaded}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        // The system is declared before the rig, so the rig is destroyed first and its generator
        // can still hand the context back.
        sGpuParticle system;
        Rig rig(24);
        rig.u16(B::kParamFlags, c.flags).u32(B::kParamModeWord, 0x10);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ(rig.gen.mVertexFormat, c.format);
        EXPECT_EQ(rig.owner.mControl & uBaseEffect::kErrorNoGpuContext, 0u);
        auto* context = static_cast<sGpuParticle::Context*>(rig.gen.mpGpuContext);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context, system.getFirstContext());
        // The capacity is the rig's particle budget of 24, one record for each particle that can
        // be alive.
        EXPECT_EQ(context->getCapacity(), 24u);
        // A second set-up keeps it.
        ASSERT_TRUE(rig.gen.allocBuffers());
        // An unchanged pointer and an unchanged count together show that the second call neither
        // replaced the context nor took another beside it.
        EXPECT_EQ(rig.gen.mpGpuContext, context);
        EXPECT_EQ(system.mContextCount, 1u);
    }
}

TEST(BillboardGpu, TheGeneratorReleasesItsContextWithItself) {
    sGpuParticle system;
    {
        // The inner scope ends the rig while the system is still alive, so the count can be read
        // after the generator has gone.
        Rig rig;
        rig.u32(B::kParamModeWord, 0x10);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ(system.mContextCount, 1u);
    }
    EXPECT_EQ(system.mContextCount, 0u);
    EXPECT_EQ(system.getFirstContext(), nullptr);
}

// ---- records --------------------------------------------------------------------------------

TEST(BillboardGpu, RecordCarriesCentreColourScaleFrameSizeAndTheUnreducedTurn) {
    GpuRig g;
    g.rig.f32(B::kParamRotation, 7.0f);  // 7 x 651.8986 = 4563: past one turn of 4096
    // Both colour words hold the same value, so the expected colour does not depend on how the
    // generator picks between them.
    g.rig.f32(0x20, 1.5f).f32(0x28, 2.0f).u32(0x48, 0xC0336699).u32(0x4C, 0xC0336699);
    ASSERT_TRUE(g.start());
    ASSERT_NE(g.rig.emit({1.0f, 2.0f, 3.0f, 0.0f}), nullptr);
    g.draw();
    ASSERT_EQ(g.recorder.records.size(), 1u);
    const GpuParticleVertex& r = g.recorder.records[0];
    EXPECT_EQ(r.position[0], 1.0f);
    EXPECT_EQ(r.position[1], 2.0f);
    EXPECT_EQ(r.position[2], 3.0f);
    EXPECT_EQ(r.colour, 0xC0336699u);  // alpha 0xC0 x 256 >> 8
    // The 16-bit fields are biased by 0x8000 and wrap when stored: scale 2.0 is 512 in 256ths, and
    // 512 - 32768 is kept as 33280.
    EXPECT_EQ(r.value, uint16_t(512 - 0x8000));
    EXPECT_EQ(r.frame, uint16_t(0 - 0x8000));
    EXPECT_EQ(r.size, uint16_t(384 - 0x8000));
    // A turn reduced to one revolution would be 4563 - 4096 = 467, so this value fails if the
    // builder starts to wrap angles.
    EXPECT_EQ(r.rotation, uint16_t(4563 - 0x8000));
    EXPECT_EQ(r.corner[0], 0);
    EXPECT_EQ(r.reserved, 0u);
    // The owner's alpha scales the colour's.
    g.recorder.records.clear();
    // 0xC0 is 192, and 192 x 128 >> 8 = 96 = 0x60. The other three bytes must stay as they are:
    // the alpha is not multiplied into them.
    g.draw(128);
    ASSERT_EQ(g.recorder.records.size(), 1u);
    EXPECT_EQ(g.recorder.records[0].colour, 0x60336699u);
}

TEST(BillboardGpu, DrawParametersComeFromTheChosenPatternEntrysGrid) {
    GpuRig g;
    rTexture* texture = static_cast<rTexture*>(rTexture::DTI.newInstance());
    g.rig.set.textures[0] = texture;
    // Entry 1's grid: origin (16, 8), 5 columns, 9 frames, 64-texel frames.
    uint8_t* entry = g.rig.anim->getData() + rEffectAnim::kEntrySize;
    const int32_t origin[2] = {16, 8};
    // The fourth number, 32, turns up in none of the counts checked below. It differs from the
    // others so that a mix-up would show.
    const uint16_t grid[4] = {5, 9, 64, 32};
    // The entry is raw resource bytes: two 32-bit origins at offset 16, then four 16-bit grid
    // values at offset 24.
    std::memcpy(entry + 16, origin, 8);
    std::memcpy(entry + 24, grid, 8);
    g.rig.u8(B::kParamGpuPattern, 1).u8(B::kParamPriority, 3);
    g.rig.u16(B::kParamGpuPass, 0x1300);  // mirror U, mirror V, swap
    ASSERT_TRUE(g.start());
    // Written after start(), so that nothing in the set-up can change the value the key's flags
    // are compared with.
    g.rig.gen.mDrawState = 0x20001018;
    ASSERT_NE(g.rig.emit(), nullptr);
    ASSERT_NE(g.rig.emit(), nullptr);
    g.draw();
    EXPECT_EQ(g.calls(), (Calls{"begin", "push", "push", "params", "draw"}));
    ASSERT_EQ(g.recorder.params.size(), 1u);
    const RecordingContext::Params& p = g.recorder.params[0];
    EXPECT_EQ(p.texture, texture);
    EXPECT_EQ(p.pattern[0], 16);
    EXPECT_EQ(p.pattern[1], 8);
    EXPECT_EQ(p.counts[0], 64u);  // frame width, columns, frames
    EXPECT_EQ(p.counts[1], 5u);
    EXPECT_EQ(p.counts[2], 9u);
    ASSERT_EQ(g.recorder.draws.size(), 1u);
    const RecordingContext::Draw& d = g.recorder.draws[0];
    EXPECT_EQ(d.pass, uint32_t(g.rig.gen.mScenePass));
    EXPECT_EQ(d.count, 2);
    // The three pass bits of 0x1300 (8, 9 and 12) end up side by side as 7 from bit 26, and the
    // priority 3 sits from bit 5: 0x1C000000 | 0x60 = 0x1C000060.
    EXPECT_EQ(d.key.blend, 7u << 26 | 3u << 5);
    EXPECT_EQ(d.key.flags, 0x20001018u);
    EXPECT_EQ(d.priority, g.rig.gen.getDepthPriority(&g.rig.context()));
    // The set's slot is emptied before the test gives up its reference, so the rig is not torn
    // down with a pointer to a texture that may be gone.
    g.rig.set.textures[0] = nullptr;
    texture->release();
}

TEST(BillboardGpu, WithoutAnEntryTheWholeTextureIsOneFrame) {
    GpuRig g;
    g.rig.u8(B::kParamGpuPattern, 200);  // past the resource's data
    ASSERT_TRUE(g.start());
    // No particle is emitted. This format sets its parameters even so, which gives the test one
    // set of them to read.
    g.draw();
    ASSERT_EQ(g.recorder.params.size(), 1u);
    EXPECT_EQ(g.recorder.params[0].texture, nullptr);
    EXPECT_EQ(g.recorder.params[0].counts[0], 0u);  // no texture: no width
    EXPECT_EQ(g.recorder.params[0].counts[1], 1u);
    EXPECT_EQ(g.recorder.params[0].counts[2], 1u);
}

// ---- calls ----------------------------------------------------------------------------------

TEST(BillboardGpu, CallsByFormatAndWhatIsAlive) {
    struct Case {
        const char* name;
        uint16_t flags;       // 1: format 47
        uint32_t particles;
        uint32_t alpha;
        // Zero lets the draw go on. The cases use 4 and 1 as refusals, so the builder has to treat
        // any non-zero result alike.
        uint32_t beginResult;
        Calls calls;
    } cases[] = {
        // Format 23 sets the texture and submits with nothing alive, or nothing visible.
        {"23, none alive", 0, 0, 256, 0, {"params", "draw"}},
        {"23, owner alpha 0", 0, 2, 0, 0, {"params", "draw"}},
        // Format 47 does neither when nothing was pushed.
        {"47, none alive", 1, 0, 256, 0, {}},
        // A refused begin ends the draw before any push.
        {"23, begin refused", 0, 2, 256, 4, {"begin"}},
        {"47, begin refused", 1, 2, 256, 1, {"begin"}},
        {"23, two alive", 0, 2, 256, 0, {"begin", "push", "push", "params", "draw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuRig g;
        // Format 47 without fading: the record's flags ask for nothing.
        const uint32_t at = g.rig.append(std::vector<uint8_t>(ParticleDrawParam::kRecordSize, 0));
        // The word at 0x3E is the offset of the draw record inside the parameter block. It has 16
        // bits, so the appended record must lie below 64 KiB.
        g.rig.u16(B::kParamFlags, c.flags).u16(0x3E, uint16_t(at));
        ASSERT_TRUE(g.start());
        g.recorder.beginResult = c.beginResult;
        for (uint32_t i = 0; i < c.particles; ++i) ASSERT_NE(g.rig.emit(), nullptr);
        g.draw(c.alpha);
        EXPECT_EQ(g.calls(), c.calls);
        if (!g.recorder.draws.empty()) {
            // With owner alpha 0 the particles are alive but none is pushed, so the submitted
            // count is 0 and not the number alive.
            EXPECT_EQ(g.recorder.draws[0].count, c.alpha ? int32_t(c.particles) : 0);
        }
    }
}

TEST(BillboardGpu, AFullContextDrawsWhatItTook) {
    GpuRig g;
    g.recorder.setPendingCapacity(2);
    g.recorder.resetFrame();
    ASSERT_TRUE(g.start());
    for (int i = 0; i < 4; ++i) ASSERT_NE(g.rig.emit({float(i), 0.0f, 0.0f, 0.0f}), nullptr);
    g.draw();
    // All four pushes are attempted although only two records fit: a push that finds no room does
    // not end the loop, and the draw call still follows.
    EXPECT_EQ(g.calls(), (Calls{"begin", "push", "push", "push", "push", "params", "draw"}));
    ASSERT_EQ(g.recorder.draws.size(), 1u);
    EXPECT_EQ(g.recorder.draws[0].count, 2);
}

TEST(BillboardGpu, LodLevelThinsByIndex) {
    billboardtest::expectLodThinsByIndex<GpuRig>();
}

TEST(BillboardGpu, AThinnedOutFirstParticleIsSkippedToo) {
    GpuRig g;
    g.rig.mainBlock()[0x30] = 0x00;  // LOD type 0
    ASSERT_TRUE(g.start());
    for (int i = 0; i < 8; ++i) ASSERT_NE(g.rig.emit({float(i), 0.0f, 0.0f, 0.0f}), nullptr);
    // Without particle 0 the list starts at particle 1, which every other one skips.
    Particle* head = g.rig.gen.getActiveHead();
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->index, 0u);
    // Freeing the head makes a particle that the thinning rejects the first in the list, so the
    // builder has to test the head as well as those after it.
    g.rig.gen.freeParticle(head);
    ASSERT_EQ(g.rig.gen.getActiveHead()->index, 1u);
    g.rig.effects.setLODRange(0, JxVector2{0.0f, 1e6f});
    g.draw();
    std::vector<float> drawn;
    for (const GpuParticleVertex& r : g.recorder.records) drawn.push_back(r.position[0]);
    // The x position repeats the emission index. Of 0 to 7, 0 was freed and 1, 3, 5 and 7 are
    // thinned out, which leaves 2, 4 and 6 in list order.
    EXPECT_EQ(drawn, (std::vector<float>{2, 4, 6}));
}

TEST(BillboardGpu, ColourIsInterpolatedPerChannelAndAnAlphaOfZeroIsNotPushed) {
    GpuRig g;
    ASSERT_TRUE(g.start());
    Particle* p = g.rig.emit();
    ASSERT_NE(p, nullptr);
    B::Body& body = *B::bodyOf(p);
    body.colour[p->previousSlot()] = 0xFF000000;
    body.colour[p->currentSlot()] = 0xFF8040FF;
    // At 64 of 256 the channels 0x80, 0x40 and 0xFF give 0x20, 0x10 and 0x3F (63.75 cut down). At
    // 128 they give 0x40, 0x20 and 0x7F.
    for (const auto& [t256, want] : {std::pair{64u, 0xFF20103Fu}, std::pair{128u, 0xFF40207Fu}}) {
        g.rig.gen.mLerpT256 = t256;
        // The recorder collects records across draws, so it is emptied before each one to keep the
        // count at 1.
        g.recorder.records.clear();
        g.draw();
        ASSERT_EQ(g.recorder.records.size(), 1u);
        EXPECT_EQ(g.recorder.records[0].colour, want) << t256;
    }
    // An owner alpha of 1 leaves (255 x 1) >> 8 = 0: nothing is pushed.
    g.recorder.records.clear();
    g.draw(1);
    EXPECT_TRUE(g.recorder.records.empty());
}

TEST(BillboardGpu, ScaleAndTurnAreInterpolatedFromTheOldSlotToTheNew) {
    GpuRig g;
    ASSERT_TRUE(g.start());
    Particle* p = g.rig.emit();
    ASSERT_NE(p, nullptr);
    B::Body& body = *B::bodyOf(p);
    B::Slot& old = body.slot[p->previousSlot()];
    B::Slot& now = body.slot[p->currentSlot()];
    old.scale = 1.0f, now.scale = 2.0f;
    old.rotation = 0.0f, now.rotation = 1.0f;
    // The size lives in the particle itself, not in the billboard's body, so its two slots are
    // filled separately.
    p->mSizeFixed[p->previousSlot()] = 256;  // 8.8 sizes 1 and 2
    p->mSizeFixed[p->currentSlot()] = 512;
    struct Case {
        float t;
        // The generator holds the same fraction twice, as a float and in 256ths. Both must be set,
        // or one record would mix two moments.
        uint32_t t256;
        // The turn is cut, not rounded: 0.25 x 651.8986 = 162.97 gives 162, and 0.75 x 651.8986 =
        // 488.92 gives 488.
        int32_t value, turn, size;  // scale x 256, trunc(rotation x 4096 / 2 pi), 8.8 size
    } cases[] = {{0.25f, 64, 320, 162, 320}, {0.75f, 192, 448, 488, 448}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        g.rig.gen.mLerpT = c.t;
        g.rig.gen.mLerpT256 = c.t256;
        g.recorder.records.clear();
        g.draw();
        ASSERT_EQ(g.recorder.records.size(), 1u);
        EXPECT_EQ(g.recorder.records[0].value, uint16_t(c.value - 0x8000));
        EXPECT_EQ(g.recorder.records[0].rotation, uint16_t(c.turn - 0x8000));
        EXPECT_EQ(g.recorder.records[0].size, uint16_t(c.size - 0x8000));
    }
}

TEST(BillboardGpu, FadedFormatScalesTheAlphaOfTheGeneratorOrEachParticle) {
    // Distance fade from 0 to 50, full to 150, out by 250; the eye at z = -100.
    auto record = [](uint32_t flags) {
        return billboardtest::recordBytes(billboardtest::distanceFadeRecord(flags));
    };
    struct Case {
        const char* name;
        uint32_t flags;
        // Far fade is (250 - distance) / 100. At z = 125 the distance is 225, so the factor is 64
        // of 256 and 255 x 64 >> 8 = 63 = 0x3F.
        std::vector<uint32_t> alphas;  // of the particles at z = 0, 100, 125 (the last at 250 fades out)
        Calls calls;
    } cases[] = {
        {"one factor", 0, {0x7F, 0x7F, 0x7F, 0x7F}, {"begin", "push", "push", "push", "push", "params", "draw"}},
        {"per particle", 0x4, {0xFF, 0x7F, 0x3F}, {"begin", "push", "push", "push", "params", "draw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuRig g;
        const uint32_t at = g.rig.append(record(c.flags));
        g.rig.u16(B::kParamFlags, 1).u16(0x3E, uint16_t(at));
        g.rig.u32(0x48, 0xFF808080).u32(0x4C, 0xFF808080);
        // The joint's distance sets the shared factor: (250 - 200) / 100 = 0.5, and 255 x 128 >> 8
        // = 127 = 0x7F for all four particles.
        g.rig.joint.mMatrix.m[3][2] = 100.0f;  // 200 from the eye: half way out
        ASSERT_TRUE(g.start());
        ASSERT_EQ(g.rig.gen.mVertexFormat, B::kFormatGpuFaded);
        for (float z : {0.0f, 100.0f, 125.0f, 150.0f}) ASSERT_NE(g.rig.emit({0.0f, 0.0f, z, 0.0f}), nullptr);
        g.rig.camera({0.0f, 0.0f, -100.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
        g.draw();
        std::vector<uint32_t> alphas;
        for (const GpuParticleVertex& r : g.recorder.records) alphas.push_back(r.colour >> 24);
        EXPECT_EQ(alphas, c.alphas);
        // The particle at z = 150 is 250 from the eye. Its own factor is 0, so it is never pushed,
        // while the shared factor keeps it.
        EXPECT_EQ(g.calls(), c.calls);
    }
}

TEST(BillboardGpu, SharedFadeOfZeroDrawsNothing) {
    ParticleDrawParam d{};
    d.flags = ParticleDrawParam::kDistanceFade;
    d.nearEnd = 50.0f;
    d.farStart = 60.0f;
    d.farEnd = 70.0f;
    std::vector<uint8_t> bytes(ParticleDrawParam::kRecordSize);
    std::memcpy(bytes.data(), &d, bytes.size());
    GpuRig g;
    const uint32_t at = g.rig.append(bytes);
    g.rig.u16(B::kParamFlags, 1).u16(0x3E, uint16_t(at));
    g.rig.joint.mMatrix.m[3][2] = 100.0f;  // 200 from the eye: past the fade
    ASSERT_TRUE(g.start());
    // One particle is alive, so the empty call list below comes from the fade and not from an
    // empty particle list.
    ASSERT_NE(g.rig.emit(), nullptr);
    g.rig.camera({0.0f, 0.0f, -100.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    g.draw();
    // Not even begin is called: the shared factor is judged before the context is touched.
    EXPECT_EQ(g.calls(), Calls{});
}

}  // namespace
