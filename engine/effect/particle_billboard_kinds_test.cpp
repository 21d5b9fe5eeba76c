// The size and lite billboard kinds: their start, particle steps and quads, on generators over
// hand-built blocks drawn into a recording batch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_billboard_test_support.h"
#include "engine/effect/particle_curve.h"

namespace {

using billboardtest::RigOf;
using billboardtest::Vertex;
using B = cParticleGeneratorBillboard;
using S = cParticleGeneratorSizeBillboard;
using L = cParticleGeneratorLiteBillboard;

// Presets the kind to 20 and lets the quad tests read corners by field name. The batch hands back
// plain Vertex records, so sizeVertices copies their bytes into S::SizeVertex objects, one for one
// and in the same order. That holds only while a SizeVertex is at least as large as a Vertex; a
// smaller one would let the copy run past the end of out.
struct SizeRig : RigOf<S> {
    SizeRig() { kind = 20; }
    std::vector<S::SizeVertex> sizeVertices(const PrimTag& t) {
        const std::vector<Vertex> raw = vertices(t);
        std::vector<S::SizeVertex> out(raw.size());
        // A byte copy rather than a pointer cast, so the records are never read through an
        // unrelated type.
        std::memcpy(out.data(), raw.data(), raw.size() * sizeof(Vertex));
        return out;
    }
};
using LiteRig = RigOf<L>;

// ---- size billboards --------------------------------------------------------------------------

TEST(SizeBillboardStart, VertexFormatFollowsTheFadeFlagAndOtherFormatsDrawNothing) {
    // A fresh rig for each flag value: the flags word is a parameter of the block and has to be in
    // place before start() picks the vertex format from it.
    for (const uint16_t flags : {uint16_t(0), uint16_t(1)}) {
        SizeRig rig;
        rig.u16(B::kParamFlags, flags);
        // GPU bits of the mode word do not apply to this kind.
        rig.u32(B::kParamModeWord, 0x10);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ(rig.gen.mVertexFormat, flags ? S::kFormatSizeFaded : S::kFormatSize);
        // The start has to succeed without raising the missing GPU context error, even though the
        // mode word holds 0x10.
        EXPECT_EQ(rig.owner.mControl & uBaseEffect::kErrorNoGpuContext, 0u);
    }
    SizeRig rig;
    rig.f32(S::kParamWidth, 4.0f).f32(S::kParamHeight, 4.0f);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.emit(), nullptr);
    EXPECT_EQ(rig.draw().size(), 1u);
    // The particle emitted above is still alive and has just drawn one command, so the empty batch
    // that follows comes from the format alone.
    rig.gen.mVertexFormat = B::kFormatQuads;
    EXPECT_TRUE(rig.draw().empty());
}

TEST(SizeBillboardStart, TheLightBlockOfThisKindIsNamedByItsOwnWord) {
    SizeRig rig;
    // The light block is appended first because its offset in the list is the value the parameter
    // word has to store.
    const uint32_t light = rig.append(std::vector<uint8_t>(B::kLightBytes, 0));
    // The offset goes into S::kParamSizeLight, while the lite test further down names its block
    // through B::kParamLight. Using the wrong word here would leave the light of this kind
    // unnamed.
    rig.u32(B::kParamModeWord, 0x200).u32(S::kParamSizeLight, light);
    // The three offset components are consecutive floats, 4 bytes apart, and have to arrive in
    // l.offset in that order.
    rig.f32(light + B::kLightOffset, 1.0f).f32(light + B::kLightOffset + 4, 2.0f).f32(light + B::kLightOffset + 8, 3.0f);
    rig.u32(light + B::kLightColour, 0x00FF8000).f32(light + B::kLightValue, 5.0f);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.gen.getLight(), nullptr);
    const B::Light& l = *rig.gen.getLight();
    EXPECT_EQ(l.offset[0], 1.0f);
    EXPECT_EQ(l.offset[1], 2.0f);
    EXPECT_EQ(l.offset[2], 3.0f);
    EXPECT_EQ(l.colour, 0x00FF8000u);
    EXPECT_EQ(l.value, 5.0f);
}

// With bit 0x10000 clear, the extents are cut to whole numbers and then halved with truncation:
// 9.9 becomes 9 and then 4, 5.5 becomes 5 and then 2. With the bit set, the pivot is a fraction of
// the extent measured from the top left corner: for 8 x 4 and pivot 1, 1 the left edge is -8, the
// right edge 0, the top 4 and the bottom 0.
TEST(SizeBillboardQuads, CornerOffsetsAreCentredOrTakenFromThePivot) {
    struct Case {
        const char* name;
        uint32_t paramFlags;
        float width, height, pivotX, pivotY, scale;
        int16_t corner[4][2];  // top left, top right, bottom left, bottom right
    } cases[] = {
        {"centred 10 x 7", 0, 10.0f, 7.0f, 0.0f, 0.0f, 1.0f, {{-5, 3}, {5, 3}, {-5, -3}, {5, -3}}},
        {"centred halves of the truncated extents", 0, 9.9f, 5.5f, 0.0f, 0.0f, 1.0f, {{-4, 2}, {4, 2}, {-4, -2}, {4, -2}}},
        {"pivot 0 of 8 x 4", 0x10000, 8.0f, 4.0f, 0.0f, 0.0f, 1.0f, {{0, 0}, {8, 0}, {0, -4}, {8, -4}}},
        {"pivot at the middle", 0x10000, 8.0f, 4.0f, 0.5f, 0.5f, 1.0f, {{-4, 2}, {4, 2}, {-4, -2}, {4, -2}}},
        {"pivot at the far corner", 0x10000, 8.0f, 4.0f, 1.0f, 1.0f, 1.0f, {{-8, 4}, {0, 4}, {-8, 0}, {0, 0}}},
        {"particle scale 2", 0, 10.0f, 7.0f, 0.0f, 0.0f, 2.0f, {{-10, 7}, {10, 7}, {-10, -7}, {10, -7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizeRig rig;
        // The scale multiplies the extents before they are halved. In the last row 7 x 2 = 14
        // gives a half height of 7, whereas halving 7 first would give 3 and then 6.
        rig.u32(0x04, c.paramFlags).f32(0x28, c.scale);
        rig.f32(S::kParamWidth, c.width).f32(S::kParamHeight, c.height);
        rig.f32(S::kParamPivotX, c.pivotX).f32(S::kParamPivotY, c.pivotY);
        ASSERT_TRUE(rig.start());
        ASSERT_NE(rig.emit(), nullptr);
        const auto tags = rig.draw();
        ASSERT_EQ(tags.size(), 1u);
        const std::vector<S::SizeVertex> v = rig.sizeVertices(*tags[0]);
        // The corner order is the one of the table: top left, top right, bottom left, bottom
        // right. The command's six indices build on it, so a changed order would twist the quad.
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i].cornerX, c.corner[i][0]) << i;
            EXPECT_EQ(v[i].cornerY, c.corner[i][1]) << i;
        }
    }
}

TEST(SizeBillboardQuads, VertexFieldsAndCommandWords) {
    SizeRig rig;
    // Just the low half of the vertex word reaches the vertices: 0xABCD1234 arrives as 0x1234.
    rig.u8(B::kParamPriority, 9).u32(B::kParamVertexWord, 0xABCD1234);
    rig.f32(B::kParamRotation, 7.0f).f32(S::kParamWidth, 6.0f).f32(S::kParamHeight, 2.0f);
    rig.f32(0x20, 1.5f);  // size 1.5
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit({1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    // Replaces bits 16 to 23 of the flags and keeps the others. The byte is chosen at birth, so
    // fixing it here gives a known variation: 0x5A is 90, and 90 - 128 = -38 in the vertex.
    p->flags = (p->flags & ~0xFF0000u) | 0x5A0000u;
    const auto tags = rig.draw();
    ASSERT_EQ(tags.size(), 1u);
    const PrimTag& t = *tags[0];
    EXPECT_EQ(t.header & 0x1Fu, 4u);
    // The priority sits in the eleven bits above the low five of the header, so the 9 set in the
    // block is read back after a shift by 5.
    EXPECT_EQ((t.header >> 5) & 0x7FF, 9u);
    // Not drawn as a sprite: the vertex program reads world-unit corners.
    EXPECT_EQ(t.flags & 0x400000u, 0u);
    EXPECT_EQ(t.flags, p->word1 & ~0x400000u);
    EXPECT_EQ(t.vertexCount, 4u);
    EXPECT_EQ(t.indexCount, 6u);
    const std::vector<S::SizeVertex> v = rig.sizeVertices(t);
    // The texel rectangle starts at 16, 8 and is 64 wide and 32 high, which puts the far edges at
    // 80 and 40.
    const int16_t uv[4][2] = {{16, 8}, {80, 8}, {16, 40}, {80, 40}};
    for (uint32_t i = 0; i < 4; ++i) {
        const S::SizeVertex& x = v[i];
        EXPECT_EQ(x.x, 1.0f);
        EXPECT_EQ(x.y, 2.0f);
        EXPECT_EQ(x.z, 3.0f);
        EXPECT_EQ(x.colour, 0xFF808080u);
        EXPECT_EQ(x.u, uv[i][0]);
        EXPECT_EQ(x.v, uv[i][1]);
        EXPECT_EQ(x.word, 0x1234u);
        // Sizes are stored in 256ths with a bias of 0x8000: 1.5 x 256 = 384, and 384 - 32768 =
        // -32384.
        EXPECT_EQ(x.size, int16_t(384 - 0x8000));
        // 7 rad x 4096 / 2 pi, neither biased nor wrapped to a turn.
        EXPECT_EQ(x.turn, 4563);
        EXPECT_EQ(x.variation, 0x5A - 128);
    }
}

TEST(SizeBillboardQuads, WithoutCommandMemoryForTheParameterBlockNothingIsDrawn) {
    for (const bool exhausted : {false, true}) {
        SCOPED_TRACE(exhausted ? "exhausted" : "with memory");
        SizeRig rig;
        rig.u32(0x08, 1);  // a position record: the draw word carries the parameter block
        rig.f32(S::kParamWidth, 4.0f).f32(S::kParamHeight, 4.0f);
        ASSERT_TRUE(rig.start());
        for (int i = 0; i < 3; ++i) ASSERT_NE(rig.emit({float(i), 0.0f, 0.0f, 0.0f}), nullptr);
        // Checks that the rig really asks for the parameter block. If it did not, the exhausted
        // run would draw normally and say nothing about the block.
        ASSERT_NE(rig.gen.mDrawState & cPrim::kParameterFlags, 0u);
        // Memory is used up only after the start and the births, so the draw is the one step that
        // meets the shortage.
        if (exhausted) rig.exhaustCommandMemory();
        const auto tags = rig.draw();
        if (!exhausted) {
            ASSERT_EQ(tags.size(), 3u);
            // A nonzero state shows that the command refers to a parameter block.
            for (const PrimTag* t : tags) EXPECT_NE(t->state, 0u);
        } else {
            EXPECT_TRUE(tags.empty()) << "commands without their parameter block";
        }
    }
}

// The tables hold the sizes after each step the particle survives, and one further step is then
// taken. Width 2 at a rate of -1 gives 1 and then 0, and reaching 0 makes that step return false;
// height 3 at -1.5 ends in the same way. The values are exact in binary, so plain equality is
// enough.
TEST(SizeBillboardSteps, WidthAndHeightGrowByTheirRatesAndEndTheParticleAtZero) {
    struct Case {
        const char* name;
        float width, widthRate, height, heightRate;
        std::vector<float> widths, heights;  // after each step that keeps the particle
        bool ends;
    } cases[] = {
        {"width runs out", 2.0f, -1.0f, 3.0f, 0.0f, {1.0f}, {3.0f}, true},
        {"height runs out", 2.0f, 0.0f, 3.0f, -1.5f, {2.0f}, {1.5f}, true},
        {"both grow", 2.0f, 1.0f, 3.0f, 0.5f, {3.0f, 4.0f}, {3.5f, 4.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizeRig rig;
        rig.f32(S::kParamWidth, c.width).f32(S::kParamWidthRate, c.widthRate);
        rig.f32(S::kParamHeight, c.height).f32(S::kParamHeightRate, c.heightRate);
        rig.f32(S::kParamPivotX, 0.5f).f32(S::kParamPivotY, 0.25f);
        ASSERT_TRUE(rig.start());
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        // A step bit is set only for a rate that is not zero, so a constant extent costs no work
        // later.
        EXPECT_EQ((p->spawnFlags & S::kStepWidthRate) != 0, c.widthRate != 0.0f);
        EXPECT_EQ((p->spawnFlags & S::kStepHeightRate) != 0, c.heightRate != 0.0f);
        for (size_t i = 0; i < c.widths.size(); ++i) {
            ASSERT_TRUE(rig.step(p));
            // The slot is looked up after the step, because a step writes the current slot and
            // leaves the other one as the previous state for blending.
            const S::SizeSlot& s = S::sizeBodyOf(p)->size[p->currentSlot()];
            EXPECT_EQ(s.width, c.widths[i]);
            EXPECT_EQ(s.height, c.heights[i]);
            // The slot holds the pivot already multiplied by the extent, so it has to be worked
            // out again whenever the extent changes: 0.5 x 3 = 1.5 after the first step of the
            // growing case.
            EXPECT_EQ(s.pivotX, 0.5f * c.widths[i]);
            EXPECT_EQ(s.pivotY, 0.25f * c.heights[i]);
        }
        // One step beyond the table: false where an extent has reached zero, true for the particle
        // that keeps growing.
        EXPECT_EQ(rig.step(p), !c.ends);
    }
}

// A curve normally supplies the width itself at birth and at each step, and the 0.5 rate set below
// is ignored. With kTakenAtBirth the curve gives the first width only and the rate takes over, so
// 5 becomes 5.5 after one step. A negative key is held at 0 and, unlike a width brought to 0 by
// its rate, does not end the particle.
TEST(SizeBillboardSteps, SizeFromACurveIsHeldAtZeroAndStepsOnlyWhenNotTakenAtBirth) {
    struct Case {
        const char* name;
        float key;
        bool atBirth;
        float width;
    } cases[] = {
        {"positive, every step", 4.0f, false, 4.0f},
        {"negative, held at 0", -3.0f, false, 0.0f},
        {"taken at birth", 5.0f, true, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizeRig rig;
        KeyCurveWriter curve;
        curve.floatKey(0, c.key);
        if (c.atBirth) curve.flags(KeyCurve::kTakenAtBirth);
        // The curve has to be complete, flag included, before its bytes are appended, since the
        // list gets those bytes and not the writer.
        const uint32_t at = rig.append(curve.bytes());
        rig.u32(S::kParamWidthCurve, at).f32(S::kParamHeight, 2.0f).f32(S::kParamWidthRate, 0.5f);
        ASSERT_TRUE(rig.start());
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(S::sizeBodyOf(p)->size[0].width, c.width);
        // The curve bit and the rate bit exclude each other: exactly one of the two is set in each
        // row of the table.
        EXPECT_EQ((p->spawnFlags & S::kStepWidthCurve) != 0, !c.atBirth);
        // Taken at birth, the rate of the block grows the width from there.
        EXPECT_EQ((p->spawnFlags & S::kStepWidthRate) != 0, c.atBirth);
        ASSERT_TRUE(rig.step(p));
        EXPECT_EQ(S::sizeBodyOf(p)->size[p->currentSlot()].width, c.atBirth ? c.width + 0.5f : c.width);
    }
}

// The colours of this kind lie in the size body, so the shared check is given a reader for them
// along with kind 20.
TEST(SizeBillboardSteps, TheOwnersColourHookRunsAtBirthAndEveryStepWhenTheKindAsks) {
    billboardtest::expectColourHookWhenAsked<S>(
        20, [](const Particle* p, uint32_t slot) { return S::sizeBodyOf(p)->colour[slot]; });
}

TEST(SizeBillboardSteps, EachStepTurnsTheDirectionRecordsWithTheJoint) {
    billboardtest::expectDirectionRecordsTurnWithTheJoint<S>(20);
}

// Draws three particles after four steps with sizes, rates, rotation and damping all in play, and
// compares whole vertices byte for byte. The rig is built anew inside the lambda, so no state
// passes from one run to the next.
TEST(SizeBillboardDraw, SameBlocksGiveTheSameVertexBytes) {
    const auto run = [] {
        SizeRig rig;
        rig.f32(S::kParamWidth, 4.0f).f32(S::kParamWidth + 4, 3.0f).f32(S::kParamHeight, 2.0f);
        rig.f32(S::kParamHeight + 4, 5.0f).f32(S::kParamWidthRate, 0.1f).f32(S::kParamWidthRate + 4, 0.2f);
        rig.f32(B::kParamRotation + 4, 3.0f).f32(B::kParamRotationRate + 4, 0.2f).f32(S::kParamSizeDamping, 0.9f);
        EXPECT_TRUE(rig.start());
        std::vector<Particle*> particles;
        for (int i = 0; i < 3; ++i) particles.push_back(rig.emit({float(i), 0.0f, 0.0f, 0.0f}));
        for (int s = 0; s < 4; ++s)
            for (Particle* p : particles) EXPECT_TRUE(rig.step(p));
        std::vector<uint8_t> bytes;
        for (const PrimTag* t : rig.draw()) {
            const std::vector<Vertex> v = rig.vertices(*t);
            const auto* raw = reinterpret_cast<const uint8_t*>(v.data());
            bytes.insert(bytes.end(), raw, raw + v.size() * sizeof(Vertex));
        }
        return bytes;
    };
    const std::vector<uint8_t> first = run();
    // Three particles of four vertices at 32 bytes each make 384 bytes. Without this check two
    // empty results would also count as equal.
    EXPECT_EQ(first.size(), 3u * 128u);
    EXPECT_EQ(run(), first);
}

// ---- lite billboards --------------------------------------------------------------------------

TEST(LiteBillboard, DrawsWithThePlainBuilderWhateverTheFormat) {
    LiteRig rig;
    rig.u16(B::kParamFlags, 1);  // the faded format
    rig.f32(B::kParamFactor, 2.5f).f32(B::kParamFactorRate, 0.5f);
    rig.f32(0x28, 2.0f);  // scale 2.0
    ASSERT_TRUE(rig.start());
    // The format is the faded size format, yet the command checked below carries 0x400000, which
    // the size kind leaves clear: the builder is not chosen by the format here.
    EXPECT_EQ(rig.gen.mVertexFormat, S::kFormatSizeFaded);
    EXPECT_NE(rig.gen.mEmitFlags & L::kEmitLite, 0u);
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    // Stepped once before the draw, so a factor that followed the block would have reached 3.0 by
    // now.
    ASSERT_TRUE(rig.step(p));
    const auto tags = rig.draw();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_NE(tags[0]->flags & 0x400000u, 0u);
    for (const Vertex& v : rig.vertices(*tags[0])) {
        EXPECT_EQ(v.factor, 128 + 16);  // vertex factor 1.0, whatever the block asks
        // Scale 2.0 in 256ths is 512, stored with the same bias of 0x8000 as the size.
        EXPECT_EQ(v.scale, int16_t(512 - 0x8000));
    }
}

// The lite flag makes the birth helpers skip the size and scale curves: base and range only.
TEST(LiteBillboard, SizeAndScaleComeFromBaseAndRangeNotTheirCurves) {
    LiteRig rig;
    KeyCurveWriter size, scale;
    size.floatKey(0, 7.0f);
    scale.floatKey(0, 5.0f);
    // The two curve offsets are 16-bit fields, so the appended blocks have to lie within the first
    // 64 KB of the list.
    rig.u16(0x38, uint16_t(rig.append(size.bytes())));
    rig.u16(0x3A, uint16_t(rig.append(scale.bytes())));
    rig.f32(0x20, 3.0f).f32(0x24, 0.0f);  // size 3, no range
    rig.f32(0x28, 2.0f).f32(0x2C, 0.0f);  // scale 2, no range
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    // Following the curve would have given 7 here, and 5 x 256 = 1280 instead of 512 for the scale
    // below.
    EXPECT_FLOAT_EQ(p->mSize, 3.0f);
    const auto tags = rig.draw();
    ASSERT_EQ(tags.size(), 1u);
    for (const Vertex& v : rig.vertices(*tags[0])) EXPECT_EQ(v.scale, int16_t(512 - 0x8000));  // scale 2.0
}

// The lite kind uses the plain billboard body, so the colour is read through B::bodyOf.
TEST(LiteBillboard, TheOwnersColourHookRunsAtBirthAndEveryStepWhenTheKindAsks) {
    billboardtest::expectColourHookWhenAsked<L>(
        0, [](const Particle* p, uint32_t slot) { return B::bodyOf(p)->colour[slot]; });
}

TEST(LiteBillboard, NoCurvesNoLightAndRotationByItsDampedRate) {
    LiteRig rig;
    KeyCurveWriter curve;
    curve.floatKey(0, 3.0f);
    const uint32_t at = rig.append(curve.bytes());
    rig.u32(B::kParamRotationCurve, at);  // not read by this kind
    const uint32_t light = rig.append(std::vector<uint8_t>(B::kLightBytes, 0));
    // Both the mode word and the offset ask for a light, so the null pointer below is the choice
    // of the kind and not the result of an empty block.
    rig.u32(B::kParamModeWord, 0x200).u32(B::kParamLight, light);
    rig.f32(B::kParamRotation, 0.5f).f32(B::kParamRotationRate, 0.2f).f32(B::kParamDamping, 0.5f);
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.gen.getLight(), nullptr);
    EXPECT_EQ(rig.gen.mDrawState & B::kDrawLight, 0u);
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->spawnFlags & B::kStepRotationCurve, 0u);
    // The curve's key is 3.0, so a birth angle of 0.5 shows that the base value was taken.
    EXPECT_FLOAT_EQ(B::bodyOf(p)->slot[0].rotation, 0.5f);
    ASSERT_TRUE(rig.step(p));
    // The first step adds the full rate, 0.5 + 0.2 = 0.7. Damping then halves the rate, so the
    // second step adds 0.1 and reaches 0.8. Damping before adding would give 0.6 here.
    EXPECT_FLOAT_EQ(B::bodyOf(p)->slot[p->currentSlot()].rotation, 0.7f);
    ASSERT_TRUE(rig.step(p));
    EXPECT_FLOAT_EQ(B::bodyOf(p)->slot[p->currentSlot()].rotation, 0.8f);
}

}  // namespace
