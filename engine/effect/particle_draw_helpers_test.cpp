// The generator's draw steps: priorities, materials, draw parameter records, emission
// direction, colour fades, and the particle record helpers of the draw kinds.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_test_support.h"
#include "engine/framework/unit.h"

namespace {

using particletest::ParticleBlock;
using particletest::ParticleRecord;
using particletest::QuadTestGenerator;
using particletest::QuadTestOwner;
using particletest::RecordingBatch;

// Wires a generator to an owner, a joint and a parameter block by raw pointers, with a recording
// batch to draw into. A test changes the block, the flags or the joint, calls one draw step, and
// reads what was returned or attached to the prim. The joint starts at the origin with no rotation
// and scale 1, so positions come out unchanged unless a test moves it.
struct DrawFixture : ::testing::Test {
    RecordingBatch rec;
    QuadTestOwner owner;
    uEffectJoint joint{};
    QuadTestGenerator gen;
    ParticleBlock block;

    void SetUp() override {
        joint.mMatrix = JxMatrix44::identity();
        joint.mMaxScale = 1.0f;
        gen.mpOwner = &owner;
        gen.mpJoint = &joint;
        owner.mControl = 0;
        bind();
    }
    // Tests call this again after editing or appending to the block, so that the generator holds
    // the address data() returns at that point rather than one taken before the change.
    void bind() { gen.mpParticleBlock = block.data(); }
    // Row 3 of the matrix is the translation. The rotation rows stay identity, so joint axes and
    // world axes agree.
    void jointAt(float x, float y, float z) {
        joint.mMatrix.m[3][0] = x;
        joint.mMatrix.m[3][1] = y;
        joint.mMatrix.m[3][2] = z;
    }
    // The pass given here is the one getDrawPriority works with, since it reads the pass from the
    // prim. getDepthPriority takes no prim and uses the generator's mScenePass instead.
    cPrim& batch(uint32_t pass) {
        cPrim* b = rec.prim.system.beginPrim(rec.context.draw, pass, 0);
        EXPECT_NE(b, nullptr);
        return *b;
    }
    // The batch emptied and opened again.
    cPrim& fresh(uint32_t pass) {
        // Constants attached to an earlier prim would hide a step that attaches nothing, so a test
        // that expects null constants has to start from a new frame.
        rec.beginFrame();
        cPrim& b = batch(pass);
        EXPECT_EQ(b.getContext(), &rec.context.draw);
        return b;
    }
};

TEST_F(DrawFixture, DrawPriorityFixedCasesAndSortKeys) {
    // Offset 0x14 holds the fixed priority, which flag 0x2 selects. It is set for all cases, so
    // those without the flag also show that it is ignored.
    block.u16(0x14, 1234);
    bind();
    struct Case {
        const char* name;
        uint32_t particleFlags;
        uint32_t pass;
        float z;
        int32_t bias;
        int32_t priority;
    };
    // Pass 16 sorts by view depth (-z with this camera), other passes by the signed plane key.
    const Case cases[] = {
        {"bits 0 and 1: bit 0 wins", 0x3, 14, 0.0f, 0, 0x7FFF},
        {"scene pass 14", 0x2, 14, 0.0f, 0, 0x7FFE},
        {"fixed priority", 0x2, 16, -50.0f, 0, 1234},
        {"far key clamped", 0x0, 16, -40000.0f, 0, 0x7FFE},
        {"negative key kept", 0x0, 3, 5.0f, 0, -5},
        {"negative key raised with bit 6", 0x40, 3, 5.0f, 0, 0},
        {"bias shifted by 12", 0x0, 16, -100.0f, 0x64000, 0},
        {"bias lowers the key", 0x0, 16, -100.0f, 0x14000, 80},
        {"negative bias raises it", 0x0, 16, -100.0f, -0x14000, 120},
    };
    for (const Case& k : cases) {
        gen.mParticleFlags = k.particleFlags;
        owner.mDrawDepthBias = k.bias;
        jointAt(0.0f, 0.0f, k.z);
        EXPECT_EQ(gen.getDrawPriority(&rec.context.draw, &batch(k.pass)), k.priority) << k.name;
    }
}

TEST_F(DrawFixture, DepthPriorityCopiesTheColourToneIntoTheGpuContextsSlot) {
    ParticleBlock tone(0x1C);
    tone.u32(0x04, uint32_t(-3)).f32(0x08, 0.5f).f32(0x0C, 0.25f).f32(0x10, 1.0f).f32(0x14, 2.0f).f32(0x18, 3.0f);
    // The block refers to its tone record by a u16 offset at 0x3C, which append returns. An offset
    // of 0 means there is no record.
    block.u16(0x3C, uint16_t(block.append(tone.bytes())));
    bind();
    sGpuParticle gpu;
    sGpuParticle::Context* context = gpu.createBillboardContext(4);
    // Without a context nothing is written anywhere; with one, the draw context's slot gets it.
    gen.getDepthPriority(&rec.context.draw);
    // The slot still holds its initial 1.0 here, which differs from the 0.25 written later, so an
    // early write would show.
    EXPECT_EQ(context->getSlot(0).toneB, 1.0f);
    gen.mpGpuContext = context;
    gen.getDepthPriority(&rec.context.draw);
    // The context belongs to a system local to this test, while the generator belongs to the
    // fixture and lives longer, so the pointer is dropped before that system goes away.
    gen.mpGpuContext = nullptr;
    // Slots are chosen by the draw context's thread index, so draw contexts with different indices
    // do not write to the same tone values.
    const sGpuParticle::Context::DrawSlot& slot = context->getSlot(rec.context.draw.getThreadIndex());
    EXPECT_EQ(slot.toneA, 0.5f);
    EXPECT_EQ(slot.toneB, 0.25f);
    EXPECT_EQ(slot.toneMode, -3);
    EXPECT_EQ(slot.toneWeights[0], 1.0f);
    EXPECT_EQ(slot.toneWeights[2], 3.0f);
}

TEST_F(DrawFixture, DrawPriorityAttachesToneAndPositionRecords) {
    ParticleBlock tone(0x1C);
    tone.u32(0x04, uint32_t(-3)).f32(0x08, 0.5f).f32(0x0C, 0.25f).f32(0x10, 1.0f).f32(0x14, 2.0f).f32(0x18, 3.0f);
    block.u16(0x3C, uint16_t(block.append(tone.bytes())));
    bind();
    gen.mDrawFlags = 0x55;
    jointAt(1.0f, 2.0f, -3.0f);
    cPrim& b = batch(16);
    gen.getDrawPriority(&rec.context.draw, &b);
    // The attached record is ordered differently from the block: the two tone floats come first,
    // then the mode, then the three weights. In the block the mode comes before the floats.
    const auto* t = static_cast<const float*>(b.getConstants(cPrim::kToneConstants));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 0.5f);
    EXPECT_EQ(t[1], 0.25f);
    int32_t mode;
    // The mode is an integer kept in a float slot. Its bits are copied out, since reading it as a
    // float and converting would not give -3.
    std::memcpy(&mode, &t[2], 4);
    EXPECT_EQ(mode, -3);
    EXPECT_EQ(t[3], 1.0f);
    EXPECT_EQ(t[5], 3.0f);
    // The position record is the joint's x, y and z with the draw flags as raw bits in the fourth
    // word, where a w would otherwise be.
    const auto* q = static_cast<const float*>(b.getConstants(cPrim::kPositionRecord));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[2], -3.0f);
    uint32_t flags;
    std::memcpy(&flags, &q[3], 4);
    EXPECT_EQ(flags, 0x55u);
    // Without a tone record or draw flags nothing is attached.
    block.u16(0x3C, 0);
    bind();
    gen.mDrawFlags = 0;
    cPrim& c = fresh(16);
    gen.getDrawPriority(&rec.context.draw, &c);
    EXPECT_EQ(c.getConstants(cPrim::kToneConstants), nullptr);
    EXPECT_EQ(c.getConstants(cPrim::kPositionRecord), nullptr);
    // The changed mark must stay clear too: setting it without new constants would report a change
    // that never happened.
    EXPECT_FALSE(c.getConstantsChanged());
}

TEST_F(DrawFixture, SortPositionFollowsTheOwnerOrMovesTowardTheCamera) {
    block.f32(0x10, 30.0f);
    bind();
    jointAt(0.0f, 0.0f, -500.0f);
    owner.mPos = {0.0f, 0.0f, -200.0f, 0.0f};
    gen.mParticleFlags = 0x100;
    // Flag 0x100 takes the owner's position, so the key is 200 and not the joint's 500. The offset
    // of 30 at 0x10 has no effect until the kind bit is set.
    EXPECT_EQ(gen.getDrawPriority(&rec.context.draw, &batch(16)), 200);
    // Kind bit 31: the camera's third axis (here +z) times the view-axis offset is subtracted.
    gen.mParticleFlags = 0;
    gen.mKindWord |= cParticleManager::kKindBlock18Bit17;
    const JxMatrix44 view = JxMatrix44::identity();
    const JxMatrix44 proj = JxMatrix44::identity();
    rec.context.draw.setCamera(view, proj, JxRect{0, 0, 64, 64}, 1000.0f);
    // Without the flag the joint is used again: -500 - 30 x 1 = -530 along z, which makes the key
    // 530.
    EXPECT_EQ(gen.getDrawPriority(&rec.context.draw, &batch(16)), 530);
}

TEST_F(DrawFixture, DepthPriorityNearerIsLarger) {
    const JxMatrix44 identity = JxMatrix44::identity();
    rec.context.draw.setCamera(identity, identity, JxRect{0, 0, 64, 64}, 1000.0f);
    block.u16(0x14, 100);
    bind();
    struct Case {
        uint32_t particleFlags;
        uint8_t pass;
        float z;
        int32_t bias;
        int32_t priority;
    };
    // The depth is truncated, then taken from 0x7FFF and clamped to 0..0x7FFE, so -100.5 gives
    // 0x7FFF - 100 and a point behind the camera gives 0x7FFE. Here the shifted bias is added, and
    // after the clamp: depth 40000 gives 0, then 0x5000 >> 12 = 5 makes it 5. The sum is held at 0
    // again, as 32667 - 32767 in the last case shows. Pass 14 gives 0.
    const Case cases[] = {
        {0, 16, 0.0f, 0, 0x7FFE},   {0, 16, -40000.0f, 0, 0},  {0, 16, -100.5f, 0, 0x7FFF - 100},
        {0, 16, 10.0f, 0, 0x7FFE},  {0, 14, -100.0f, 0, 0},    {0x2, 16, -100.0f, 0, 0x7FFE - 100},
        {0, 16, -40000.0f, 0x5000, 5}, {0, 16, -100.0f, -0x7FFF000, 0},
    };
    for (const Case& k : cases) {
        gen.mParticleFlags = k.particleFlags;
        gen.mScenePass = k.pass;
        owner.mDrawDepthBias = k.bias;
        jointAt(0.0f, 0.0f, k.z);
        EXPECT_EQ(gen.getDepthPriority(&rec.context.draw), k.priority) << k.z << " " << k.bias;
    }
}

TEST_F(DrawFixture, MaterialTexturesThirdTextureConstantsAndPointRecord) {
    rEffectList::TextureSet set{};
    // Made-up addresses: the material step may store and compare texture pointers but must not
    // read through them, or this test would crash.
    auto* t0 = reinterpret_cast<rTexture*>(0x1000);
    auto* t2 = reinterpret_cast<rTexture*>(0x3000);
    set.textures[0] = t0;
    set.textures[2] = t2;
    set.texture2Param[0] = 0.5f;
    set.texture2Param[1] = 1.5f;
    set.texture2Param[2] = 2.5f;
    gen.mpTextureSet = &set;
    cPrim& b = batch(16);
    gen.setDrawMaterial(&b);
    // Texture 0 sets bit 0 and texture 2 sets bit 3. The empty texture 1 sets none.
    EXPECT_EQ(b.getTextureRecord().flags, 1u | 8u);
    EXPECT_EQ(b.getTextureRecord().textures[2], t2);
    EXPECT_NE(b.getTextureHandle(), 0u);
    const auto* c = static_cast<const float*>(b.getConstants(cPrim::kThirdTextureConstants));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0], 0.5f);
    EXPECT_EQ(c[2], 2.5f);
    EXPECT_EQ(b.getConstants(cPrim::kPointRecord), nullptr);
    // Texture 0 only for the owner's texture-omit mode: no third-texture constants.
    owner.mControl = uBaseEffect::kTextureOmitMode;
    cPrim& d = fresh(16);
    gen.setDrawMaterial(&d);
    EXPECT_EQ(d.getTextureRecord().flags, 1u);
    EXPECT_EQ(d.getTextureRecord().textures[2], nullptr);
    EXPECT_EQ(d.getConstants(cPrim::kThirdTextureConstants), nullptr);
    // The attached point record: position + joint, colour bytes / 255, two floats, mode.
    ParticleBlock point(28);
    // The source record has its position at 0, colour bytes at 16 and two floats at 20 and 24. The
    // attached one spreads the colour into floats from index 4, so the byte 51 becomes 51 / 255 =
    // 0.2, and puts the floats at 8 and 9.
    point.f32(0, 1.0f).f32(4, 2.0f).f32(8, 3.0f).u8(16, 255).u8(17, 51).u8(18, 0).f32(20, 7.0f).f32(24, 8.0f);
    gen.mpPointRecord = point.data();
    jointAt(10.0f, 20.0f, 30.0f);
    // Bit 0x100 of the block word at 0x18 decides first and gives mode 1, even with 0x200 set
    // beside it. 0x200 alone gives mode 2. The owner is still in texture-omit mode in this loop,
    // so the point record does not depend on the third texture being bound.
    for (auto [drawFlags, mode] : {std::pair<uint32_t, uint32_t>{0x200, 2}, {0x300, 1}, {0xF00, 1}, {0x100, 1}}) {
        block.u32(0x18, drawFlags);
        bind();
        cPrim& e = fresh(16);
        gen.setDrawMaterial(&e);
        const auto* r = static_cast<const float*>(e.getConstants(cPrim::kPointRecord));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r[0], 11.0f);
        EXPECT_EQ(r[2], 33.0f);
        EXPECT_FLOAT_EQ(r[4], 1.0f);
        EXPECT_FLOAT_EQ(r[5], 0.2f);
        EXPECT_EQ(r[8], 7.0f);
        EXPECT_EQ(r[9], 8.0f);
        uint32_t word;
        std::memcpy(&word, &r[11], 4);
        EXPECT_EQ(word, mode) << drawFlags;
    }
}

// Unlike the full material step, this one ignores the set's second texture even though it is
// present. Binding the same set twice must reuse the entry in the texture window, otherwise
// repeated draws would fill the window with duplicates.
TEST_F(DrawFixture, BindTextureTakesTheFirstTextureOnly) {
    rEffectList::TextureSet set{};
    set.textures[0] = reinterpret_cast<rTexture*>(0x1000);
    set.textures[1] = reinterpret_cast<rTexture*>(0x2000);
    gen.mpTextureSet = &set;
    cPrim& b = batch(16);
    gen.bindPrimTexture(&b);
    EXPECT_EQ(b.getTextureRecord().flags, 1u);
    EXPECT_EQ(b.getTextureRecord().textures[0], set.textures[0]);
    EXPECT_EQ(b.getTextureRecord().textures[1], nullptr);
    const uint32_t handle = b.getTextureHandle();
    EXPECT_NE(handle, 0u);
    gen.bindPrimTexture(&b);  // found, not added again
    EXPECT_EQ(b.getTextureHandle(), handle);
    EXPECT_EQ(b.getTextureWindow().getCount(), 1u);
}

TEST_F(DrawFixture, DrawParamFromTheBlockOrTheCaller) {
    ParticleDrawParam own{};
    own.flags = ParticleDrawParam::kOcclusionTested;
    own.nearStart = 3.0f;
    ParticleBlock record(48);
    record.u32(0, 0).f32(0x10, 9.0f).f32(0x2C, 0.5f);
    // Offset 0x3E locates the draw parameter record in the block in the same way as 0x3C does for
    // the tone, with 0 for none.
    block.u16(0x3E, uint16_t(block.append(record.bytes())));
    bind();
    ParticleDrawParam out{};
    out.occlusionPosition[0] = 42.0f;
    EXPECT_TRUE(gen.fetchDrawParam(&out, nullptr));
    EXPECT_EQ(out.nearStart, 9.0f);
    EXPECT_EQ(out.occlusion, 0.5f);
    EXPECT_EQ(out.occlusionPosition[0], 42.0f);  // only the 48 record bytes are copied
    {
        // The system is never passed to the generator, which reaches it by itself, so the object
        // has to exist during these two calls. The first fetch above needs none, as its record has
        // flags 0.
        sEffect system;
        system.mOcclusionParticleDraw = false;
        // A caller's record is used in place of the block's. It is copied even when the result is
        // false, so nearStart is already 3; the return value alone says that an occlusion-tested
        // draw is switched off.
        EXPECT_FALSE(gen.fetchDrawParam(&out, &own));
        EXPECT_EQ(out.nearStart, 3.0f);
        system.mOcclusionParticleDraw = true;
        EXPECT_TRUE(gen.fetchDrawParam(&out, &own));
    }
    block.u16(0x3E, 0);
    bind();
    EXPECT_FALSE(gen.fetchDrawParam(&out, nullptr));  // no record in the block
}

TEST_F(DrawFixture, EmitDirectionBetweenItsSlots) {
    JxVector3 out{};
    // With no emit direction attached the result is the +z axis, not a zero vector.
    gen.getEmitDirection(&out, 0.5f);
    EXPECT_EQ(out.z, 1.0f);
    EXPECT_EQ(out.x, 0.0f);
    EmitDirection d{};
    d.world[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    d.world[1] = {0.0f, 1.0f, 0.0f, 1.0f};
    gen.mpEmitDirection = &d;
    gen.mGenFlags = cParticleGenerator::kGenPreviousSlot;  // current slot 0
    // The factor weights the current slot: with slot 0 current, x is 1 x 0.25 and y is 1 x 0.75.
    // The w component is blended like the others, 0 x 0.25 + 1 x 0.75, and not cleared. Switching
    // the slot below swaps x and y.
    gen.getEmitDirection(&out, 0.25f);
    EXPECT_FLOAT_EQ(out.x, 0.25f);
    EXPECT_FLOAT_EQ(out.y, 0.75f);
    EXPECT_FLOAT_EQ(out.w, 0.75f);
    gen.mGenFlags = cParticleGenerator::kGenCurrentSlot;  // current slot 1
    gen.getEmitDirection(&out, 0.25f);
    EXPECT_FLOAT_EQ(out.x, 0.75f);
    EXPECT_FLOAT_EQ(out.y, 0.25f);
    // The direction record is a local of this test and must not stay attached to the fixture's
    // generator.
    gen.mpEmitDirection = nullptr;
}

TEST_F(DrawFixture, ColourFadeByBlendKind) {
    const uint8_t in[4] = {255, 128, 64, 128};
    uint32_t colour;
    std::memcpy(&colour, in, 4);
    struct Case {
        uint32_t kind;
        uint8_t out[4];
    };
    // The factor 0.5 becomes 128 in 24.8. Kinds 1 and 7 fade alpha alone (128 to 64), kinds 2 and
    // 8 fade the three colour bytes and keep alpha (255 x 128 >> 8 = 127), and kinds 0 and 9 leave
    // the colour as it is.
    const Case cases[] = {
        {1, {255, 128, 64, 64}}, {7, {255, 128, 64, 64}},  {2, {127, 64, 32, 128}},
        {8, {127, 64, 32, 128}}, {0, {255, 128, 64, 128}}, {9, {255, 128, 64, 128}},
    };
    for (const Case& k : cases) {
        // The blend kind lies in bits 12-15 of the kind word. The other bits are kept, since other
        // draw steps read them.
        gen.mKindWord = (gen.mKindWord & ~0xF000u) | k.kind << 12;
        uint32_t out;
        gen.fadeColor(&out, colour, 0.5f);
        uint8_t b[4];
        std::memcpy(b, &out, 4);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(b[i], k.out[i]) << k.kind << " " << i;
    }
}

TEST_F(DrawFixture, ColourFadeFactorsPastTheIntegersSaturate) {
    const uint32_t colour = 0x80402010u;
    gen.mKindWord = (gen.mKindWord & ~0xF000u) | 1u << 12;  // alpha faded
    auto faded = [&](float f) {
        uint32_t out;
        gen.fadeColor(&out, colour, f);
        return out;
    };
    // Every factor past the integers is the largest one (2^23: 2^31 in 24.8), every one below
    // them the smallest, and the two differ; not a number is none.
    const uint32_t largest = faded(8388608.0f), smallest = faded(-8388608.0f);
    for (float f : {1e8f, 3.4e38f, INFINITY}) EXPECT_EQ(faded(f), largest) << f;
    for (float f : {-1e8f, -3.4e38f, -INFINITY}) EXPECT_EQ(faded(f), smallest) << f;
    EXPECT_NE(largest, smallest);
    // Not a number counts as factor 0, so the alpha vanishes and the colour bytes stay.
    EXPECT_EQ(faded(std::nanf("")), 0x00402010u);
    EXPECT_EQ(faded(0.5f), 0x40402010u);
}

// ---- particle records ----------------------------------------------------------------------

TEST(ParticleRecordHelpers, CopyHeaderKeepsTheLinksAndClearsW) {
    // The four records share one array so that the links can be checked from a record at another
    // address: dst must resolve prev and next to the same a and b that src does.
    alignas(16) uint8_t buffer[4 * sizeof(Particle)] = {};
    auto* records = reinterpret_cast<Particle*>(buffer);
    Particle& a = records[0];
    Particle& src = records[1];
    Particle& b = records[2];
    Particle& dst = records[3];
    src.setPrev(&a);
    src.setNext(&b);
    src.index = 7;
    src.emitIndex = 9;
    src.flags = 0x1234;
    src.spawnFlags = 0x5678;
    src.age = 11;
    src.word0 = 12;
    src.word1 = 13;
    src.pos[0] = {1, 2, 3, 4};
    src.pos[1] = {5, 6, 7, 8};
    src.mSize = 99.0f;
    // The w of both positions is set to 0 rather than copied, although src has 4 and 8 there.
    dst.copyHeader(src);
    EXPECT_EQ(dst.prev(), &a);
    EXPECT_EQ(dst.next(), &b);
    EXPECT_EQ(dst.index, 7);
    EXPECT_EQ(dst.emitIndex, 9);
    EXPECT_EQ(dst.flags, 0x1234u);
    EXPECT_EQ(dst.spawnFlags, 0x5678u);
    EXPECT_EQ(dst.age, 11u);
    EXPECT_EQ(dst.word0, 12u);
    EXPECT_EQ(dst.word1, 13u);
    EXPECT_EQ(dst.pos[0].z, 3.0f);
    EXPECT_EQ(dst.pos[1].x, 5.0f);
    EXPECT_EQ(dst.pos[0].w, 0.0f);
    EXPECT_EQ(dst.pos[1].w, 0.0f);
    EXPECT_EQ(dst.mSize, 0.0f);  // the body is not part of the header
}

TEST(ParticleRecordHelpers, SizeInterpolatesInEightEight) {
    ParticleRecord r;
    Particle* p = r.get();  // current slot 0, previous slot 1
    p->mSizeFixed[1] = 1000;
    p->mSizeFixed[0] = 2000;
    // Weight 0 is the previous slot (1) and 256 the current one (0): 1000 + (1000 x 128 >> 8) =
    // 1500 halfway.
    EXPECT_EQ(p->lerpSize(0), 1000);
    EXPECT_EQ(p->lerpSize(128), 1500);
    EXPECT_EQ(p->lerpSize(256), 2000);
    p->mSizeFixed[0] = 0;
    EXPECT_EQ(p->lerpSize(1), 1000 - 4);  // -1000 >> 8 rounds toward minus infinity
}

TEST(ParticleRecordHelpers, TrailWordsFromTheBlock) {
    ParticleBlock block;
    block.u32(0x170, 0x0A00ABCD).u16(0x174, 0x4321);
    ParticleRecord r;
    // The words start as all ones, so bits that the call must clear show up in the result.
    TrailWords words{0xFFFFFFFF, 0xFFFF, 0, 5.0f};
    r.get()->initTrailWords(words, block.data());
    // The low 16 bits of the block word are kept in place and its top byte 0x0A moves down to bit
    // 18: 0xABCD + 0x30000 + 0x280000 = 0x2BABCD. Bits 16 and 17 end up set and bits 22-31 clear.
    EXPECT_EQ(words.control, 0xABCDu | 0x30000u | (0xAu << 18));
    EXPECT_EQ(words.second, 0x4321);
    EXPECT_EQ(words.value, 0.0f);
}

// The query also changes the record: on a unit that is no longer born or active it clears the
// link, so later calls do not look at that unit again. A missing link simply gives false.
TEST(ParticleRecordHelpers, LinkedUnitLiveOrDropped) {
    ParticleRecord r;
    Particle* p = r.get();
    EXPECT_FALSE(p->hasLiveLinkedUnit());
    cUnit unit;
    p->linkedUnit = &unit;
    for (uint32_t state : {cUnit::kStateBorn, cUnit::kStateActive}) {
        unit.setState(state);
        EXPECT_TRUE(p->hasLiveLinkedUnit()) << state;
        EXPECT_EQ(p->linkedUnit, &unit);
    }
    unit.setState(cUnit::kStateDying);
    EXPECT_FALSE(p->hasLiveLinkedUnit());
    EXPECT_EQ(p->linkedUnit, nullptr);
}

TEST(ParticleRecordHelpers, ClothPointsOfTheCurrentTableMove) {
    // Twelve rows of 32 bytes: the set's header is at the start, and the three points of the
    // selected table take rows 9 to 11. They end exactly at the end of the buffer, so a larger
    // count needs a larger array.
    alignas(16) uint8_t bytes[12 * 32] = {};
    auto* set = reinterpret_cast<ClothPointSet*>(bytes);
    set->count = 3;
    set->stride = 32;
    set->selector = 2;  // table at (2 + 7) x 32
    auto at = [&](uint32_t table, uint32_t i) { return reinterpret_cast<float*>(bytes + table + i * 32); };
    for (uint32_t i = 0; i < 3; ++i) at(9 * 32, i)[0] = float(i);
    // Row 8 is where selector 1 would point. Its value has to survive, which shows that the move
    // stays within the selected table.
    at(8 * 32, 0)[0] = 100.0f;  // another table
    Particle::translateClothPoints(set, {1.0f, 2.0f, 3.0f, 9.0f});
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(at(9 * 32, i)[0], float(i) + 1.0f);
        EXPECT_EQ(at(9 * 32, i)[1], 2.0f);
        EXPECT_EQ(at(9 * 32, i)[2], 3.0f);
        EXPECT_EQ(at(9 * 32, i)[3], 0.0f);  // w untouched
    }
    EXPECT_EQ(at(8 * 32, 0)[0], 100.0f);
}

}  // namespace
