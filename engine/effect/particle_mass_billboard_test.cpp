// The mass-billboard generator: its context, the records and calls it hands a recording
// billboard context, the step of its particles and the set-up checks of its blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_billboard_test_support.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_mass_billboard.h"
#include "engine/render/texture_resource.h"

namespace {

using Mass = cParticleGeneratorMassBillboard;
using MassCalls = std::vector<std::string>;

// A mass-billboard rig (entry kind 8) with a GPU particle system; after start its generator
// draws into `recorder` instead of the context the system gave it.
struct MassRig : billboardtest::GpuRigOf<Mass> {
    explicit MassRig(uint32_t budget = 8) : GpuRigOf(budget) { rig.kind = 8; }
    // A draw-parameter record appended to the particle block and named at 0x3E, with the fade
    // format chosen.
    void fadeRecord(const ParticleDrawParam& d) {
        // Call this before start(), which settles the vertex format from the block. The offset is
        // stored in 16 bits, so the record has to lie below 0x10000.
        const uint32_t at = rig.append(billboardtest::recordBytes(d));
        rig.u16(Mass::kParamDirectionAngles, uint16_t(at)).u8(Mass::kParamFlags, 1);
    }
};

// ---- set-up ---------------------------------------------------------------------------------

TEST(MassBillboard, SetUpPicksTheFormatAndOneBillboardContextForTheBudget) {
    struct Case {
        uint8_t flags;
        uint8_t format;
    } cases[] = {{0, Mass::kFormatMass}, {1, Mass::kFormatMassFaded}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        // Each case gets its own system, declared before the rig: locals are destroyed in reverse
        // order, so the system is still there when the generator gives its context back.
        sGpuParticle system;
        billboardtest::RigOf<Mass> rig(24);
        rig.kind = 8;
        rig.u8(Mass::kParamFlags, c.flags);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ(rig.gen.mVertexFormat, c.format);
        auto* context = static_cast<sGpuParticle::Context*>(rig.gen.mpGpuContext);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context, system.getFirstContext());
        EXPECT_EQ(context->getCapacity(), 24u);
        EXPECT_EQ(rig.owner.mControl & uBaseEffect::kErrorNoGpuContext, 0u);
        // A second set-up keeps it; the generator gives it back with itself.
        ASSERT_TRUE(rig.gen.allocBuffers());
        EXPECT_EQ(rig.gen.mpGpuContext, context);
        // The count would show a second context being made even if the generator went on using the
        // first.
        EXPECT_EQ(system.mContextCount, 1u);
    }
}

TEST(MassBillboard, WithoutAGpuParticleSystemTheSetUpFailsAndTheOwnerIsTold) {
    // No sGpuParticle object exists in this test, so allocBuffers has nothing to make a context
    // from and requireGpuContext fails the start.
    billboardtest::RigOf<Mass> rig;
    rig.kind = 8;
    EXPECT_FALSE(rig.start());
    EXPECT_EQ(rig.gen.mpGpuContext, nullptr);
    EXPECT_NE(rig.owner.mControl & uBaseEffect::kErrorNoGpuContext, 0u);
}

// ---- records --------------------------------------------------------------------------------

TEST(MassBillboard, RecordCarriesCentreFadedColourScaleFrameSizeAndNoTurn) {
    MassRig g;
    // 0x20 sets the size and 0x28 the scale. The two block colours are equal, so the birth colour
    // comes out the same however the pair is combined.
    g.rig.f32(0x20, 1.5f).f32(0x28, 2.0f).u32(0x48, 0xC0336699).u32(0x4C, 0xC0336699);
    ASSERT_TRUE(g.start());
    // Set before the emission because initParticle multiplies it into drawnScale, and the draw
    // reads that product and not the generator's scale.
    g.rig.gen.mScale = 0.75f;
    ASSERT_NE(g.rig.emit({1.0f, 2.0f, 3.0f, 0.0f}), nullptr);
    g.draw();
    ASSERT_EQ(g.recorder.records.size(), 1u);
    const GpuParticleVertex& r = g.recorder.records[0];
    EXPECT_EQ(r.position[0], 1.0f);
    EXPECT_EQ(r.position[1], 2.0f);
    EXPECT_EQ(r.position[2], 3.0f);
    EXPECT_EQ(r.colour, 0xC0336699u);
    EXPECT_EQ(r.value, uint16_t(384 - 0x8000));  // scale 2 x generator scale 0.75 x 256
    EXPECT_EQ(r.frame, uint16_t(0 - 0x8000));
    EXPECT_EQ(r.size, uint16_t(384 - 0x8000));  // 1.5 in 8.8
    EXPECT_EQ(r.rotation, 0x8000u);
    EXPECT_EQ(r.corner[0], 0);
    EXPECT_EQ(r.reserved, 0u);
    // The owner's alpha scales the colour's.
    g.recorder.records.clear();
    // 0xC0 is 192, and 192 x 128 >> 8 = 96 = 0x60. The other three bytes stay as they were, since
    // the fade replaces just the top one.
    g.draw(128);
    ASSERT_EQ(g.recorder.records.size(), 1u);
    EXPECT_EQ(g.recorder.records[0].colour, 0x60336699u);
}

TEST(MassBillboard, RecordInterpolatesBetweenTheSlots) {
    MassRig g;
    g.rig.f32(0x20, 1.0f).f32(0x28, 1.0f).u32(0x48, 0xFF000000).u32(0x4C, 0xFF000000);
    ASSERT_TRUE(g.start());
    Particle* p = g.rig.emit();
    ASSERT_NE(p, nullptr);
    Mass::Body* body = Mass::bodyOf(p);
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    // With equal slots the writes below would overwrite each other and no blend could be seen.
    ASSERT_NE(before, now);
    p->pos[before] = {0.0f, 0.0f, 0.0f, 0.0f};
    p->pos[now] = {8.0f, -4.0f, 2.0f, 0.0f};
    body->colour[before] = 0xFF000000;
    body->colour[now] = 0x7F00FF40;
    body->drawnScale[before] = 1.0f;
    body->drawnScale[now] = 3.0f;
    p->mSizeFixed[before] = 256;
    p->mSizeFixed[now] = 768;
    // Both weights are set to the same quarter, 0.25 and 64 / 256: position and scale read the
    // float, colour and size the integer.
    g.rig.gen.mLerpT = 0.25f;
    g.rig.gen.mLerpT256 = 64;
    g.draw();
    ASSERT_EQ(g.recorder.records.size(), 1u);
    const GpuParticleVertex& r = g.recorder.records[0];
    EXPECT_EQ(r.position[0], 2.0f);
    EXPECT_EQ(r.position[1], -1.0f);
    EXPECT_EQ(r.position[2], 0.5f);
    // Per channel a + ((b - a) x 64 >> 8): alpha 255 - 32 = 223 (the >> of -128 x 64 rounds down).
    EXPECT_EQ(r.colour, 0xDF003F10u);
    EXPECT_EQ(r.value, uint16_t(384 - 0x8000));  // scale 1.5
    // A quarter of the way from 256 to 768 is 256 + 128 = 384.
    EXPECT_EQ(r.size, uint16_t(384 - 0x8000));
    // The colour blend over channels that rise, fall and stay, at the ends and between.
    const struct {
        uint32_t before, now, t256, blended;
    } cases[] = {
        {0x01FF00FFu, 0xFF00FF01u, 0, 0x01FF00FFu},
        {0x01FF00FFu, 0xFF00FF01u, 256, 0xFF00FF01u},
        {0x01FF00FFu, 0xFF00FF01u, 128, 0x807F7F80u},  // 1 + 127, 255 - 128 (rounded down), ...
        {0x01FF00FFu, 0xFF00FF01u, 1, 0x01FE00FEu},    // 254 x 1 >> 8 = 0; -254 x 1 >> 8 = -1
        {0xFF102030u, 0xFF102030u, 77, 0xFF102030u},
        {0xFF0000FFu, 0xFFFF0000u, 192, 0xFFBF003Fu},  // -255 x 192 >> 8 = -192
    };
    // Every blended colour in the table has a non-zero alpha, because pushParticles drops a
    // particle whose alpha is 0 and there would be no record to compare.
    for (const auto& c : cases) {
        body->colour[p->previousSlot()] = c.before;
        body->colour[p->currentSlot()] = c.now;
        g.rig.gen.mLerpT256 = c.t256;
        // The recorder gathers records over draws, so it is emptied to leave this case's record at
        // index 0.
        g.recorder.records.clear();
        g.draw();
        ASSERT_EQ(g.recorder.records.size(), 1u) << c.t256;
        EXPECT_EQ(g.recorder.records[0].colour, c.blended) << std::hex << c.before << " " << c.now << " " << c.t256;
    }
}

TEST(MassBillboard, DrawParametersComeFromTheSharedPatternEntrysGridAndTheKeyFromTheBlock) {
    MassRig g;
    rTexture* texture = static_cast<rTexture*>(rTexture::DTI.newInstance());
    g.rig.set.textures[0] = texture;
    // Entry 1's grid: origin (16, 8), 5 columns, 9 frames, 64-texel frames.
    uint8_t* entry = g.rig.anim->getData() + rEffectAnim::kEntrySize;
    const int32_t origin[2] = {16, 8};
    const uint16_t grid[4] = {5, 9, 64, 32};
    // The origin fills bytes 16 to 23 of the entry, and the four 16-bit grid values follow from
    // byte 24.
    std::memcpy(entry + 16, origin, 8);
    std::memcpy(entry + 24, grid, 8);
    // The grid was written to entry 1 alone, so the expected numbers below are reached through
    // kParamPattern and not through entry 0.
    g.rig.u8(Mass::kParamPattern, 1).u8(Mass::kParamPriority, 3);
    g.rig.u16(Mass::kParamPass, 0x1300);  // mirror U, mirror V, swap
    ASSERT_TRUE(g.start());
    g.rig.gen.mDrawState = 0x20001018;
    ASSERT_NE(g.rig.emit(), nullptr);
    ASSERT_NE(g.rig.emit(), nullptr);
    g.draw();
    // Both records leave the generator in a single run, yet the log shows a push for each: the
    // list counts records, not calls of pushRecords.
    EXPECT_EQ(g.recorder.calls, (MassCalls{"begin", "push", "push", "params", "draw"}));
    ASSERT_EQ(g.recorder.params.size(), 1u);
    const billboardtest::RecordingContext::Params& p = g.recorder.params[0];
    EXPECT_EQ(p.texture, texture);
    EXPECT_EQ(p.pattern[0], 16);
    EXPECT_EQ(p.pattern[1], 8);
    // The context gets the frame size first, then columns and frames, whereas the entry stores 5,
    // 9, 64.
    EXPECT_EQ(p.counts[0], 64u);
    EXPECT_EQ(p.counts[1], 5u);
    EXPECT_EQ(p.counts[2], 9u);
    ASSERT_EQ(g.recorder.draws.size(), 1u);
    const billboardtest::RecordingContext::Draw& d = g.recorder.draws[0];
    EXPECT_EQ(d.pass, uint32_t(g.rig.gen.mScenePass));
    EXPECT_EQ(d.count, 2);
    // Bits 8, 9 and 12 of the pass word arrive as three neighbouring bits from 26 up, and the
    // block's blend mode 3 sits from bit 5.
    EXPECT_EQ(d.key.blend, 7u << 26 | 3u << 5);
    EXPECT_EQ(d.key.flags, 0x20001018u);
    EXPECT_EQ(d.priority, g.rig.gen.getDepthPriority(&g.rig.context()));
    // The slot is cleared before the test gives up its reference, so the rig's clean-up finds no
    // pointer to a texture that may be gone.
    g.rig.set.textures[0] = nullptr;
    texture->release();
}

// ---- calls ----------------------------------------------------------------------------------

TEST(MassBillboard, CallsByFormatAndWhatIsVisible) {
    struct Case {
        const char* name;
        uint8_t format;
        uint32_t particles;
        uint32_t colour;  // of every particle
        uint32_t alpha;
        uint32_t beginResult;
        MassCalls calls;
        int32_t drawn;
    } cases[] = {
        // The plain format sets the pattern up and finishes with count 0 when nothing shows.
        {"20, none alive", Mass::kFormatMass, 0, 0xFF808080, 256, 0, {"params", "draw"}, 0},
        {"20, all at alpha 0", Mass::kFormatMass, 3, 0x00808080, 256, 0, {"params", "draw"}, 0},
        {"20, owner alpha 0", Mass::kFormatMass, 2, 0xFF808080, 0, 0, {"params", "draw"}, 0},
        // The faded one does neither when nothing was pushed.
        {"44, all at alpha 0", Mass::kFormatMassFaded, 3, 0x00808080, 256, 0, {}, 0},
        // A refused begin ends the draw before any push.
        {"20, begin refused", Mass::kFormatMass, 2, 0xFF808080, 256, 4, {"begin"}, 0},
        {"44, begin refused", Mass::kFormatMassFaded, 2, 0xFF808080, 256, 1, {"begin"}, 0},
        {"20, two shown", Mass::kFormatMass, 2, 0xFF808080, 256, 0, {"begin", "push", "push", "params", "draw"}, 2},
        // Formats the kind does not serve draw nothing.
        {"format 23", 23, 2, 0xFF808080, 256, 0, {}, 0},
        {"format 0", 0, 2, 0xFF808080, 256, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MassRig g;
        g.rig.u32(0x48, c.colour).u32(0x4C, c.colour);
        ASSERT_TRUE(g.start());
        // The format is forced after start, which would otherwise derive it from the block. The
        // format 44 cases thus run without a draw-parameter record, and drawFaded goes on with its
        // zeroed one, which fades nothing away.
        g.rig.gen.mVertexFormat = c.format;
        // Zero lets the draw go on; the table uses 4 and 1 to show that any other value counts as
        // a refusal.
        g.recorder.beginResult = c.beginResult;
        for (uint32_t i = 0; i < c.particles; ++i) ASSERT_NE(g.rig.emit(), nullptr);
        g.draw(c.alpha);
        EXPECT_EQ(g.recorder.calls, c.calls);
        // Cases that end early log no draw, and their drawn value of 0 is not compared with
        // anything.
        if (!g.recorder.draws.empty()) {
            EXPECT_EQ(g.recorder.draws[0].count, c.drawn);
        }
    }
}

TEST(MassBillboard, ABudgetPastTheContextsCapacityCountsEveryPushAndTheContextKeepsWhatFits) {
    MassRig g(6);
    // The recorder gets room for 2 records against a budget of 6, so four of the pushes below find
    // no place.
    g.recorder.setPendingCapacity(2);
    g.recorder.resetFrame();
    ASSERT_TRUE(g.start());
    for (int i = 0; i < 6; ++i) ASSERT_NE(g.rig.emit({float(i), 0.0f, 0.0f, 0.0f}), nullptr);
    g.draw();
    EXPECT_EQ(g.recorder.calls,
              (MassCalls{"begin", "push", "push", "push", "push", "push", "push", "params", "draw"}));
    EXPECT_EQ(g.recorder.records.size(), 2u);
    ASSERT_EQ(g.recorder.draws.size(), 1u);
    // The count is 6, not 2, because pushParticles counts each visible particle without asking
    // what the context kept.
    EXPECT_EQ(g.recorder.draws[0].count, 6);
}

TEST(MassBillboard, LodLevelThinsByIndex) {
    billboardtest::expectLodThinsByIndex<MassRig>();
}

// ---- the faded format -----------------------------------------------------------------------

TEST(MassBillboard, FadedFormatScalesTheAlphaOnceOrPerParticleByDistance) {
    auto record = [](uint32_t flags) { return billboardtest::distanceFadeRecord(flags); };
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<uint32_t> alphas;  // particles at z = 0, 100, 125, 150 (the last fades out alone)
    } cases[] = {
        {"one factor", 0, {0x7F, 0x7F, 0x7F, 0x7F}},
        {"per particle", 0x4, {0xFF, 0x7F, 0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MassRig g;
        g.fadeRecord(record(c.flags));
        g.rig.u32(0x48, 0xFF808080).u32(0x4C, 0xFF808080);
        // The joint stands for the generator in the shared case: one factor of 128 is taken from
        // its distance, and 255 x 128 >> 8 = 127 = 0x7F for all four particles.
        g.rig.joint.mMatrix.m[3][2] = 100.0f;  // 200 from the eye: half way out
        ASSERT_TRUE(g.start());
        ASSERT_EQ(g.rig.gen.mVertexFormat, Mass::kFormatMassFaded);
        // With the eye at z = -100 these stand 100, 200, 225 and 250 away. At 200 half the
        // strength is left and at 225 a quarter, so 255 x 128 >> 8 = 0x7F and 255 x 64 >> 8 =
        // 0x3F. At 250 the factor is 0 and the particle is skipped, which leaves three alphas.
        for (float z : {0.0f, 100.0f, 125.0f, 150.0f}) ASSERT_NE(g.rig.emit({0.0f, 0.0f, z, 0.0f}), nullptr);
        g.draw();
        std::vector<uint32_t> alphas;
        // Records keep the order of the particle list, so the alphas can be compared with the
        // emission order directly.
        for (const GpuParticleVertex& r : g.recorder.records) alphas.push_back(r.colour >> 24);
        EXPECT_EQ(alphas, c.alphas);
    }
}

TEST(MassBillboard, PerParticleFadesWithoutDirectionRecordsUseTheGeneratorsEmissionDirection) {
    // A per-particle angle fade: full within 0.5 rad of the direction, none beyond 1.0 rad. The
    // particles keep no direction records; the generator's emission direction points at the
    // eye (z = -100), so they show, where +Z would hide them.
    ParticleDrawParam d{};
    d.flags = 0x4 | ParticleDrawParam::kAngleFade;
    d.angleStart = 0.5f;
    d.angleEnd = 1.0f;
    MassRig g;
    g.fadeRecord(d);
    ASSERT_TRUE(g.start());
    EmitDirection towardsEye{};
    // Both entries are set alike, so it does not matter which of them the draw reads.
    towardsEye.world[0] = towardsEye.world[1] = {0.0f, 0.0f, -1.0f, 0.0f};
    g.rig.gen.mpEmitDirection = &towardsEye;
    ASSERT_NE(g.rig.emit(), nullptr);
    // Checks the premise of the test: with a direction record of its own, the particle would not
    // need the generator's.
    ASSERT_EQ(g.rig.gen.getParticleEmitDirection(g.rig.gen.getActiveHead()), nullptr);
    g.draw();
    EXPECT_EQ(g.recorder.records.size(), 1u);
    // Turned away from the eye the same particle fades out.
    towardsEye.world[0] = towardsEye.world[1] = {0.0f, 0.0f, 1.0f, 0.0f};
    // +Z lies pi, about 3.14 rad, from the line to the eye, well past angleEnd of 1.0, so the
    // factor is 0. No step runs between the two draws; the direction is all that changed.
    g.recorder.records.clear();
    g.draw();
    EXPECT_TRUE(g.recorder.records.empty());
    // towardsEye is declared after g and is destroyed before it, so the pointer is taken away here
    // and the generator's own destruction cannot meet a dangling one.
    g.rig.gen.mpEmitDirection = nullptr;
}

// ---- birth and step -------------------------------------------------------------------------

TEST(MassBillboard, AColourCurveKeyOfZeroBecomes256OnlyWithBit8) {
    struct Case {
        uint32_t word;
        uint16_t seed;
    } cases[] = {{0x00000000, 0}, {0x00000100, 256}, {0xFFFFFE00, 0}, {0x000001FF, 255}, {0x12345601, 1}};
    // Just the low nine bits count. 0xFFFFFE00 has none of them set and gives 0, and in 0x1FF the
    // non-zero low byte wins over bit 8, so seeds run from 0 to 256.
    for (const Case& c : cases) EXPECT_EQ(Mass::colourSeed(c.word), c.seed) << std::hex << c.word;
}

TEST(MassBillboard, TheStepWritesTheCurrentSlotsScaleAndFadesTheColourWhenAsked) {
    struct Case {
        uint32_t particleFlags;
        uint32_t colour;
    } cases[] = {{0, 0x80FFFFFF}, {Mass::kFlagFadeColour, 0x40FFFFFF}};
    for (const Case& c : cases) {
        MassRig g;
        g.rig.u32(0x48, 0x80FFFFFF).u32(0x4C, 0x80FFFFFF).f32(0x28, 2.0f);
        ASSERT_TRUE(g.start());
        g.rig.gen.mKindWord = (1u << 12) | 8;  // blend kind 1 fades the alpha
        g.rig.gen.mParticleFlags = c.particleFlags;
        g.rig.gen.mScale = 0.5f;
        Particle* p = g.rig.emit();
        ASSERT_NE(p, nullptr);
        const float half = 0.5f;
        // The fade record begins with its factor as a float. Both cases write the same 0.5, so the
        // flag alone decides whether alpha 0x80 becomes 0x40.
        std::memcpy(g.rig.gen.getFadeRecord(p), &half, 4);
        p->mScale[p->previousSlot()] = 4.0f;  // what the slot swap carries into the step
        ASSERT_TRUE(g.rig.step(p));
        // The slot is asked for after the step, because the step swaps the slots and a number
        // taken earlier would name the other one.
        const uint32_t now = p->currentSlot();
        EXPECT_EQ(Mass::bodyOf(p)->colour[now], c.colour);
        // Compared with the particle's own scale times the generator's 0.5, so the check holds
        // whatever the scale step made of the 4.0.
        EXPECT_EQ(Mass::bodyOf(p)->drawnScale[now], p->mScale[now] * 0.5f);
    }
}

TEST(MassBillboard, AScaleRateThatRunsOutEndsTheParticle) {
    MassRig g;
    g.rig.f32(0x28, 1.0f).f32(0x30, -0.6f).f32(0x1C, 1.0f);  // scale 1.0 falling by 0.6 a step, undamped
    ASSERT_TRUE(g.start());
    Particle* p = g.rig.emit();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(g.rig.step(p));
    // The first step leaves 1.0 - 0.6 = 0.4, which is still visible; the second would reach -0.2,
    // so updateParticleScale refuses and moveParticle returns false.
    EXPECT_FALSE(g.rig.step(p));
}

}  // namespace

// ---- set-up of real lists -------------------------------------------------------------------

namespace {

// One mass-billboard entry whose particle block (0x200 bytes) ends the list; raw offsets of what
// it names.
std::vector<uint8_t> massList(uint32_t colourCurve, uint32_t angles) {
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);
    b.setU16(main + 0x0C, 4);
    b.setF32(main + 0x40, 1.0f);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t motion = b.addBlock(0x80);
    // Added last so that the list ends with it: an offset of 0x200 or more from its start points
    // outside the list.
    const uint32_t particle = b.addBlock(0x200);
    // The kind's block names its pattern at 0x60 and its texture at 0xA0.
    b.setPathField(particle + 0x60, "effect\\anim\\mass");
    b.setPathField(particle + 0xA0, "effect\\tex\\mass");
    b.at(particle)[0] = 1;
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, 1.0f);
    // Zero leaves the field unset, which means that the block names no such data; other offsets
    // are cut to the field's 16 bits.
    if (colourCurve) b.setU16(particle + Mass::kParamColourCurve, uint16_t(colourCurve));
    if (angles) b.setU16(particle + Mass::kParamDirectionAngles, uint16_t(angles));
    // Each entry word packs a block offset above a low byte with the kind: 8 selects the mass
    // billboard, MOVE_FOLLOW the motion.
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | 8);
    b.setU32(8, colour << 8);
    b.setU32(12, motion << 8 | MOVE_FOLLOW);
    return b.build();
}

}  // namespace

TEST(MassBillboardSetUp, BlocksNamingDataOutsideTheListAreRefused) {
    effecttest::StubResources resources;
    sEffect effects;
    sGpuParticle gpu;
    resources.provide(&rTexture::DTI, "effect\\tex\\mass");
    auto* anim = static_cast<rEffectAnim*>(resources.provide(&rEffectAnim::DTI, "effect\\anim\\mass"));
    // The resources are filled in well enough for the case naming nothing to become ready, so the
    // refusals in the others come from their offsets.
    ASSERT_TRUE(simpletest::fillAnim(*anim, {{{0, 0, 16, 16}}}));
    struct Case {
        const char* name;
        // 0xFFF0 starts far outside the list. 0x1F8 starts inside the 0x200-byte block but leaves
        // 8 bytes, fewer than the angles take, so the end of the data is checked as well as its
        // start.
        uint32_t colourCurve, angles;
        bool ready;
    } cases[] = {
        {"naming nothing", 0, 0, true},
        {"a colour curve past the list", 0xFFF0, 0, false},
        {"direction angles past the list", 0, 0xFFF0, false},
        {"direction angles ending past the list", 0, 0x1F8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rEffectList* list = effecttest::loadList(massList(c.colourCurve, c.angles));
        ASSERT_NE(list, nullptr);
        auto owner = std::make_unique<uEffect>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_EQ(owner->isReady(), c.ready);
        // A refused owner is asked for nothing more; a ready one must hold a generator of the
        // class that kind 8 selects.
        if (c.ready) {
            ASSERT_NE(owner->getGenerators(), nullptr);
            EXPECT_EQ(owner->getGenerators()->getDTI()->getName(), std::string("cParticleGeneratorMassBillboard"));
        }
        // The owner goes first because it was started on this list, and releasing the list earlier
        // could leave it with freed data.
        owner.reset();
        list->release();
    }
}
