// The light-shaft generator: the draw-mode word, the slices of a shaft (count, spacing on the ease
// curve, sizes, alpha towards the far end, vertex fields and command words), the faded draw, and
// unit mode: one unit per live particle fed each step, none left once the particles end, and a
// particle freed when no unit can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard_test_support.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_light_shaft.h"
#include "engine/framework/unit.h"
#include "engine/render/texture_resource.h"

namespace {

using L = cParticleGeneratorLightShaft;

// The drawn vertex as the checks below read it. x, y, z hold the slice's centre, the same in all
// four vertices, and cornerX, cornerY hold each corner's offset from it. The fields must add up to
// 32 bytes because shaftVertices() copies raw batch bytes straight over them.
struct ShaftVertex {
    float x, y, z;
    uint32_t colour;
    uint16_t u, v;
    uint16_t tag;
    int16_t size;  // 8.8 - 0x8000
    int16_t zero;
    int16_t cornerX, cornerY;
    int16_t variation;  // variation byte - 128
};
static_assert(sizeof(ShaftVertex) == 32);

// A unit that records what the generator feeds it.
class RecordingShaftUnit : public cUnit, public LightShaftReceiver {
public:
    // Born is one of the two states liveUnits() counts, so a fresh unit counts as live although no
    // test runs a unit manager to activate it.
    RecordingShaftUnit() { setState(kStateBorn); }
    void setCookieTexture(rTexture* texture) override {
        cookie = texture;
        ++cookieSets;
    }
    void feedShaft(const LightShaftFeed& feed) override { feeds.push_back(feed); }
    rTexture* cookie = nullptr;
    uint32_t cookieSets = 0;
    std::vector<LightShaftFeed> feeds;
};

// The generator with the units of a test: made on request, or refused.
class TestShaftGenerator : public cParticleGeneratorLightShaft {
public:
    // The vector owns each unit and the generator only gets the raw pointer. An ended unit
    // therefore stays readable, its address cannot be reused by a later one, and growing the
    // vector moves no unit, so comparisons with linkedUnit hold. A refusal adds nothing to the
    // vector.
    cUnit* newUnit() override {
        if (refuse) return nullptr;
        units.push_back(std::make_unique<RecordingShaftUnit>());
        return units.back().get();
    }
    // Adds one for each unit still born or active; dying and dead units stay in the vector but do
    // not count.
    uint32_t liveUnits() const {
        uint32_t n = 0;
        for (const auto& u : units) n += u->getState() == cUnit::kStateBorn || u->getState() == cUnit::kStateActive;
        return n;
    }
    bool refuse = false;
    std::vector<std::unique_ptr<RecordingShaftUnit>> units;
};

struct ShaftRig : billboardtest::RigOf<TestShaftGenerator> {
    // A column along +Y (axis 2) from 10 to 50 of `slices` slices, 8 wide at the near end and 24
    // at the far end, evenly spaced (a = 1/3, b = 2/3).
    explicit ShaftRig(uint32_t slices = 5, uint32_t budget = 8) : RigOf(budget) {
        kind = 21;
        // Byte 2 carries the slice count, so 5 slices give 0x00050602: axis nibble 2, rotation
        // order 0, travel nibble 6. A count above 255 would lose its high bits to the mask.
        u32(L::kParamDrawMode, (slices & 0xFF) << 16 | 0x600 | 0x2);
        f32(L::kParamFarAlpha, 1.0f);
        f32(L::kParamNear, 10.0f).f32(L::kParamFar, 50.0f);
        f32(L::kParamNearSize, 8.0f).f32(L::kParamFarSize, 24.0f);
        // With these two values the cubic and square terms of the ease curve vanish (1 - 2 + 1 = 0
        // and 2 - 2 = 0) and the linear term is 1, so the curve returns t itself.
        f32(L::kParamEaseA, 1.0f / 3.0f).f32(L::kParamEaseB, 2.0f / 3.0f);
        // The high half differs from the low half, so a vertex tag of 0xABCD proves that only the
        // low 16 bits are taken.
        u32(L::kParamBlockTag, 0x1234ABCD);
    }
    // Reads a command's vertices through the shaft layout. The copy takes 32 bytes per raw vertex,
    // so it relies on billboardtest::Vertex having the same size as ShaftVertex.
    std::vector<ShaftVertex> shaftVertices(const PrimTag& tag) {
        const std::vector<billboardtest::Vertex> raw = vertices(tag);
        std::vector<ShaftVertex> out(raw.size());
        std::memcpy(out.data(), raw.data(), raw.size() * sizeof(ShaftVertex));
        return out;
    }
    // The centre of each drawn slice.
    std::vector<JxVector3> centres() {
        // Each slice is a command of its own, so one entry per command gives the slices in draw
        // order. Vertex 0 is enough, since the corner offsets are kept apart from the position.
        std::vector<JxVector3> out;
        for (const PrimTag* t : draw()) {
            const ShaftVertex v = shaftVertices(*t)[0];
            out.push_back({v.x, v.y, v.z, 0.0f});
        }
        return out;
    }
};

// ---- start ---------------------------------------------------------------------------------

TEST(LightShaftStart, TheDrawModeWordFillsTheModeWordNibbles) {
    // The low nibble of the word lands in bits 20-23 of mModeWord, the second in bits 16-19 and
    // the third in bits 24-27. 0x00050634 thus gives axis 4, order 3 and travel 6. Frame flag
    // 0x4000 stays clear for travel 6 and is set for the travel values 2 and 15.
    struct Case {
        uint32_t word;
        uint32_t axis, order, travel;
        bool aligned;
    } cases[] = {
        {0x00050634, 4, 3, 6, false},
        {0x00020201, 1, 0, 2, true},
        {0x00FF0F5F, 15, 5, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ShaftRig rig;
        rig.u32(L::kParamDrawMode, c.word);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ((rig.gen.mModeWord >> 20) & 0xF, c.axis);
        EXPECT_EQ((rig.gen.mModeWord >> 16) & 0xF, c.order);
        EXPECT_EQ((rig.gen.mModeWord >> 24) & 0xF, c.travel);
        EXPECT_EQ((rig.gen.mFrameFlags & 0x4000) != 0, c.aligned);
    }
}

TEST(LightShaftStart, TheRecordFormsReadTheirWordsAtBytes96And48) {
    cParticleGeneratorLightShaft g;
    uint8_t record[128] = {};
    // One buffer holds both words with different nibbles, so a form that read the other one's
    // offset would fail each check on the nibbles.
    const uint32_t a = 0x00000512, b = 0x00000634;
    std::memcpy(record + 96, &a, 4);
    std::memcpy(record + 48, &b, 4);
    g.applyDrawModeWord(record);
    EXPECT_EQ((g.mModeWord >> 20) & 0xF, 2u);
    EXPECT_EQ((g.mModeWord >> 16) & 0xF, 1u);
    EXPECT_EQ((g.mModeWord >> 24) & 0xF, 5u);
    EXPECT_NE(g.mFrameFlags & 0x4000, 0u);
    // The first call has set bit 0x4000; clearing it here makes the last check depend on the
    // second call alone.
    g.mFrameFlags = 0;
    g.applyDrawModeWordOf(record);
    EXPECT_EQ((g.mModeWord >> 20) & 0xF, 4u);
    EXPECT_EQ((g.mModeWord >> 16) & 0xF, 3u);
    EXPECT_EQ((g.mModeWord >> 24) & 0xF, 6u);
    EXPECT_EQ(g.mFrameFlags & 0x4000, 0u);
}

// Unit mode takes precedence: with bit 16 of the mode word set the format is 55 whether or not the
// faded flag is set.
TEST(LightShaftStart, TheFormatFollowsTheFlagAndTheModeWord) {
    struct Case {
        uint8_t flags;
        uint32_t modeWord;
        uint8_t format;
    } cases[] = {
        {0, 0, L::kFormatSlices},
        {1, 0, L::kFormatSlicesFaded},
        {0, 1u << 16, L::kFormatUnits},
        {1, 1u << 16, L::kFormatUnits},
    };
    for (const Case& c : cases) {
        ShaftRig rig;
        rig.u8(L::kParamFlags, c.flags).u32(L::kParamModeWord, c.modeWord);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ(rig.gen.mVertexFormat, c.format);
    }
}

// ---- slices --------------------------------------------------------------------------------

TEST(LightShaftSlices, TheCountGivesTheSlicesAlongTheShaft) {
    // For two or more slices the n-th stands at t = n / (count - 1), so both ends are always
    // occupied: five slices step by 1/4 of 40 units. That divisor would be zero for a single
    // slice, which has its own case, and a count of zero draws nothing.
    struct Case {
        uint32_t slices;
        std::vector<float> y;
    } cases[] = {
        {0, {}},
        {1, {10.0f}},  // a single slice stands at the near end
        {2, {10.0f, 50.0f}},
        {5, {10.0f, 20.0f, 30.0f, 40.0f, 50.0f}},  // the linear ease curve spaces them evenly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slices);
        ShaftRig rig(c.slices);
        ASSERT_TRUE(rig.start());
        ASSERT_NE(rig.emit(), nullptr);
        const std::vector<JxVector3> at = rig.centres();
        ASSERT_EQ(at.size(), c.y.size());
        for (size_t i = 0; i < at.size(); ++i) {
            EXPECT_NEAR(at[i].y, c.y[i], 1e-4f) << i;
            EXPECT_EQ(at[i].x, 0.0f);
            EXPECT_EQ(at[i].z, 0.0f);
        }
    }
}

TEST(LightShaftSlices, TheEaseCurveBunchesTheSlices) {
    ShaftRig rig(3);
    // Only the inner slices depend on the two ease values. At t = 1 the terms sum to (3a - 3b + 1)
    // + (3b - 6a) + 3a = 1 for any a and b, and at t = 0 they are 0, so the ends stay put.
    rig.f32(L::kParamEaseA, 0.0f).f32(L::kParamEaseB, 0.0f);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.emit(), nullptr);
    const std::vector<JxVector3> at = rig.centres();
    ASSERT_EQ(at.size(), 3u);
    // (3a - 3b + 1) t^3 + (3b - 6a) t^2 + 3a t with a = b = 0: t^3; the middle slice at 1/8.
    EXPECT_NEAR(at[1].y, 10.0f + 40.0f * 0.125f, 1e-4f);
}

TEST(LightShaftSlices, ScaleMovesTheEndsAndSizesGrowAlongTheShaft) {
    ShaftRig rig(3);
    rig.f32(0x28, 2.0f);  // particle scale 2
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.emit({1.0f, 0.0f, 0.0f, 0.0f}), nullptr);
    const auto tags = rig.draw();
    ASSERT_EQ(tags.size(), 3u);
    // The near size 8 and far size 24 double to 16 and 48, with 32 halfway, and a corner lies half
    // a size from the centre. The distances double too: 10 and 50 become 20 and 100. The
    // particle's own position is not scaled, which is why x stays 1.
    const int16_t half[3] = {8, 16, 24};  // sizes 16, 32, 48 at scale 2
    const float y[3] = {20.0f, 60.0f, 100.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        const std::vector<ShaftVertex> v = rig.shaftVertices(*tags[i]);
        EXPECT_NEAR(v[0].y, y[i], 1e-4f);
        EXPECT_EQ(v[0].x, 1.0f);
        // Vertex order is upper left, upper right, lower left, lower right, with positive y up.
        // The texture coordinate tables further down use the same order.
        const int16_t cx[4] = {int16_t(-half[i]), half[i], int16_t(-half[i]), half[i]};
        const int16_t cy[4] = {half[i], half[i], int16_t(-half[i]), int16_t(-half[i])};
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(v[c].cornerX, cx[c]) << i << " " << c;
            EXPECT_EQ(v[c].cornerY, cy[c]) << i << " " << c;
        }
    }
}

TEST(LightShaftSlices, TheAlphaRunsFromTheParticleToTheFarFactor) {
    // The alpha is the particle's 255 times a factor running from 1 to the far alpha, cut down to
    // a whole number. For a far alpha of 0.5 the middle factor is 0.75, so 191.25 becomes 191, and
    // the far end's 127.5 becomes 127.
    struct Case {
        float farAlpha;
        std::vector<uint32_t> alpha;
    } cases[] = {
        {1.0f, {255, 255, 255}},
        {0.0f, {255, 127}},  // the far slice reaches 0 and is skipped
        {0.5f, {255, 191, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.farAlpha);
        ShaftRig rig(3);
        rig.f32(L::kParamFarAlpha, c.farAlpha);
        ASSERT_TRUE(rig.start());
        ASSERT_NE(rig.emit(), nullptr);
        const auto tags = rig.draw();
        ASSERT_EQ(tags.size(), c.alpha.size());
        for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(rig.shaftVertices(*tags[i])[0].colour >> 24, c.alpha[i]);
    }
}

TEST(LightShaftSlices, TheDrawAlphaScalesTheParticleAlpha) {
    ShaftRig rig(1);
    // Both colour words are equal, so the particle's alpha is 128 whichever of them it takes. A
    // draw alpha of 128 then gives 128 x 128 >> 8 = 64.
    rig.u32(0x48, 0x80FFFFFF).u32(0x4C, 0x80FFFFFF);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.emit(), nullptr);
    auto tags = rig.draw(128);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(rig.shaftVertices(*tags[0])[0].colour >> 24, 64u);
    EXPECT_TRUE(rig.draw(1).empty());  // 128 x 1 >> 8 is 0: nothing drawn
}

TEST(LightShaftSlices, VertexFieldsAndCommandWords) {
    ShaftRig rig(1);
    rig.u8(L::kParamPriority, 9).f32(0x20, 1.5f);  // size 1.5
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit({1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    // Bits 16-23 of the particle's flags are the variation byte. It is set by hand to a known 0x5A
    // (90), which must reach the vertices as 90 - 128 = -38.
    p->flags = (p->flags & ~0xFF0000u) | 0x5A0000u;
    const auto tags = rig.draw();
    ASSERT_EQ(tags.size(), 1u);
    const PrimTag& t = *tags[0];
    // The low five bits of the header hold 4 and the eleven bits above them the block's priority.
    EXPECT_EQ(t.header & 0x1Fu, 4u);
    EXPECT_EQ((t.header >> 5) & 0x7FF, 9u);
    EXPECT_EQ(t.flags & 0x400000u, 0u);
    // The command takes the particle's word1 unchanged except for bit 0x400000, which must be
    // clear.
    EXPECT_EQ(t.flags, p->word1 & ~0x400000u);
    EXPECT_EQ(t.vertexCount, 4u);
    EXPECT_EQ(t.indexCount, 6u);
    EXPECT_EQ(t.start, 0u);
    const std::vector<ShaftVertex> v = rig.shaftVertices(t);
    // The cell (16, 8) 64 x 32 of the rig's pattern.
    const uint16_t uv[4][2] = {{16, 8}, {80, 8}, {16, 40}, {80, 40}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, 1.0f);
        // The particle stands at y = 2 and the only slice lies at the near distance 10, hence 12.
        EXPECT_NEAR(v[i].y, 12.0f, 1e-5f);
        EXPECT_EQ(v[i].z, 3.0f);
        EXPECT_EQ(v[i].colour, 0xFF808080u);
        EXPECT_EQ(v[i].u, uv[i][0]) << i;
        EXPECT_EQ(v[i].v, uv[i][1]) << i;
        EXPECT_EQ(v[i].tag, 0xABCDu);
        // Size 1.5 is 384 in 8.8 form. The subtraction brings it to -32384, which fits the signed
        // 16-bit field.
        EXPECT_EQ(v[i].size, int16_t(384 - 0x8000));
        EXPECT_EQ(v[i].zero, 0);
        EXPECT_EQ(v[i].variation, 0x5A - 128);
    }
}

TEST(LightShaftSlices, TheSizeFieldKeepsTheLowBitsOfAnySize) {
    // The 8.8 size less 0x8000, in 16 bits, whatever size the particle grew to.
    struct Case {
        // Only the low 16 bits matter: 0x12345678 keeps 0x5678 = 22136, less 32768 is -10632.
        // INT32_MIN less 0x8000 does not fit a signed 32-bit integer, so the expected values need
        // wrapping arithmetic.
        int32_t size;
        int16_t field;
    } cases[] = {{384, 384 - 0x8000},      {-1, 0x7FFF},        {INT32_MIN, -0x8000},
                 {INT32_MIN + 0x7FFF, -1}, {INT32_MAX, 0x7FFF}, {0x12345678, -10632}};
    for (const Case& c : cases) {
        ShaftRig rig(1);
        ASSERT_TRUE(rig.start());
        Particle* p = rig.emit({1.0f, 2.0f, 3.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        // Both time slots get the same size, so interpolating between them at the draw moment
        // cannot change it.
        p->mSizeFixed[0] = p->mSizeFixed[1] = c.size;
        const auto tags = rig.draw();
        ASSERT_EQ(tags.size(), 1u) << c.size;
        for (const ShaftVertex& v : rig.shaftVertices(*tags[0]))
            EXPECT_EQ(v.size, c.field) << c.size;
    }
}

TEST(LightShaftSlices, MirrorAndSwapTurnTheCellCorners) {
    // The plain cell runs from 16 to 80 in u and 8 to 40 in v. Mirroring in u maps u to 95 - u (16
    // to 79, 80 to 15), and mirroring in v maps v to 47 - v. The mirrored values sit one texel
    // lower than a pure exchange of edges would give. Flag 0x1000 turns the cell by a quarter:
    // vertex 0 takes the upper right corner and vertex 1 the lower right.
    struct Case {
        uint32_t patternFlags;
        uint16_t uv[4][2];
    } cases[] = {
        {0x100, {{79, 8}, {15, 8}, {79, 40}, {15, 40}}},
        {0x200, {{16, 39}, {80, 39}, {16, 7}, {80, 7}}},
        {0x1000, {{79, 8}, {80, 40}, {16, 8}, {17, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patternFlags);
        ShaftRig rig(1);
        ASSERT_TRUE(rig.start());
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        ParticleDrawKey key;
        // The draw reads the pattern flags from the particle's word0, so they are packed the way a
        // sort key packs them and written over what the birth left there.
        setCommandSortKey(&key, 0, c.patternFlags, 0);
        p->word0 = key.blend;
        const auto tags = rig.draw();
        ASSERT_EQ(tags.size(), 1u);
        const std::vector<ShaftVertex> v = rig.shaftVertices(*tags[0]);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i].u, c.uv[i][0]) << i;
            EXPECT_EQ(v[i].v, c.uv[i][1]) << i;
        }
    }
}

TEST(LightShaftSlices, SlicesOutsideTheDepthRangeAreSkipped) {
    ShaftRig rig(5);
    // Five even slices over 400 units stand at -250, -150, -50, 50 and 150. Axis nibble 4 lays
    // them along the camera's view direction, so depth alone decides which are drawn.
    rig.f32(L::kParamNear, -250.0f).f32(L::kParamFar, 150.0f);
    rig.u32(L::kParamDrawMode, 5u << 16 | 0x600 | 4);  // along +Z
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.emit(), nullptr);
    const std::vector<JxVector3> at = rig.centres();
    // The camera stands at z = -100: the slices at -250 and -150 lie behind it.
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[0].z, -50.0f, 1e-3f);
}

TEST(LightShaftSlices, TheFadedDrawWithoutOwnDirectionsFadesByTheGeneratorsDirection) {
    // A per-particle angle fade (flag 4): full within 0.5 rad of the emission direction, none
    // beyond 1.0 rad. The generator's direction is +Z when it keeps none; the eye looks along
    // +Z from z = -100, so the direction towards the eye is -Z: the fade is complete.
    ShaftRig rig(1);
    std::vector<uint8_t> record(0x30, 0);
    const uint32_t flags = 0x4 | 0x80;
    std::memcpy(record.data(), &flags, 4);
    // The opposed directions are pi apart, well beyond the outer angle of 1.0, so the faded alpha
    // is 0 and no slice is written. From the other side the angle is 0, inside the full range.
    const float angles[2] = {0.5f, 1.0f};
    std::memcpy(record.data() + 0x20, angles, 8);
    const uint32_t at = rig.append(record);
    rig.u16(0x3E, uint16_t(at)).u8(L::kParamFlags, 1);
    ASSERT_TRUE(rig.start());
    ASSERT_EQ(rig.gen.mVertexFormat, L::kFormatSlicesFaded);
    ASSERT_NE(rig.emit(), nullptr);
    ASSERT_EQ(rig.gen.getParticleEmitDirection(rig.gen.getActiveHead()), nullptr);
    EXPECT_TRUE(rig.draw().empty());
    // Seen from the other side the direction faces the eye: drawn.
    rig.camera({0.0f, 0.0f, 100.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(rig.draw().size(), 1u);
}

TEST(LightShaftSlices, EachStepTurnsTheDirectionRecordByTheUniformParticleMatrix) {
    // The joint-span matrix mode with its stretch (matrix-mode bits 0x2 and 0x4): the model form
    // of the particle matrix stretches the travel axis (+Z, nibble 2 of the draw-mode word) by the
    // span length (3) times the stretch factor, the uniform form does not. Birth turns the
    // record's +Z by the model form; every step after it by the uniform one.
    ShaftRig rig(1);
    rig.u32(L::kParamDrawMode, 1u << 16 | 0x600 | 0x2);
    std::vector<uint8_t> angles(16, 0);
    const uint32_t axis = 4u << 8;  // +Z, order 0, no turn
    std::memcpy(angles.data(), &axis, 4);
    const uint32_t at = rig.append(angles);
    rig.u16(0x3E, uint16_t(at)).u16(L::kParamFlags, 0x80 | 0x4);
    rig.joint.mSecondMatrix = JxMatrix44::identity();
    // The translation row of the second matrix puts the joint span at length 3 along +Z, the axis
    // that gets stretched.
    rig.joint.mSecondMatrix.m[3][2] = 3.0f;
    ASSERT_TRUE(rig.start());
    // Puts 0x06, the two matrix-mode bits named above, into bits 16-23 of the seed and leaves the
    // others alone. It has to happen before emit(), because the birth already uses the model form.
    rig.gen.mSeed = (rig.gen.mSeed & ~0x00FF0000u) | 0x06u << 16;
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    const EmitDirection* record = rig.gen.getParticleEmitDirection(p);
    ASSERT_NE(record, nullptr);
    const float stretch = 3.0f * rig.gen.mModelFactor;
    // Were the stretch 1, both matrix forms would give the same vector and the checks below could
    // not tell them apart.
    ASSERT_NE(stretch, 1.0f);
    // Birth fills both time slots, so a draw before the first step interpolates between equal
    // directions.
    for (const JxVector3& w : record->world) EXPECT_NEAR(w.z, stretch, 1e-6f);
    p->beginMove(p->flags & 0xFFFF);
    ASSERT_TRUE(rig.gen.moveParticles());
    const JxVector3& now = record->world[p->currentSlot()];
    EXPECT_NEAR(now.x, 0.0f, 1e-6f);
    EXPECT_NEAR(now.y, 0.0f, 1e-6f);
    // The step starts again from the record's own axis rather than from the last world direction,
    // so the stretch given at birth does not carry over. The previous slot still holds it.
    EXPECT_NEAR(now.z, 1.0f, 1e-6f);
    EXPECT_NEAR(record->world[p->previousSlot()].z, stretch, 1e-6f);
}

// ---- unit mode -----------------------------------------------------------------------------

TEST(LightShaftUnits, UnitModeDrawsNothingAndGivesNoVariation) {
    ShaftRig rig(3);
    rig.u32(L::kParamModeWord, 1u << 16);
    rig.gen.mVariationBase = 0;
    ASSERT_TRUE(rig.start());
    // Set after start(), so that a particle taking the variation base would show 77, as the
    // draw-mode rig below does. In unit mode the byte stays 0.
    rig.gen.mVariationBase = 77;
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((p->flags >> 16) & 0xFF, 0u);
    EXPECT_TRUE(rig.draw().empty());
    // In draw mode the same set-up picks the variation byte.
    ShaftRig drawn(3);
    ASSERT_TRUE(drawn.start());
    drawn.gen.mVariationBase = 77;
    EXPECT_EQ((drawn.emit()->flags >> 16) & 0xFF, 77u);
}

TEST(LightShaftUnits, EachLiveParticleGetsOneUnitFedEveryStep) {
    ShaftRig rig(3);
    rig.u32(L::kParamModeWord, 1u << 16);
    rig.f32(L::kParamNear, 2.0f).f32(L::kParamFar, 12.0f).f32(L::kParamNearSize, 0.75f);
    rig.f32(0x28, 2.0f);                                 // scale 2
    rig.u32(0x48, 0x80FF4000).u32(0x4C, 0x80FF4000);     // alpha 128, red 255, green 64
    rig.f32(0x20, 2.0f);                                 // 8.8 size 512: colours doubled
    ASSERT_TRUE(rig.start());
    rig.owner.setDrawView(0x2A5);
    rig.owner.mDrawMode = 0x1F0F;
    Particle* a = rig.emit({1.0f, 2.0f, 3.0f, 0.0f});
    Particle* b = rig.emit({-1.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(b, nullptr);
    rig.gen.moveExtra();
    ASSERT_EQ(rig.gen.units.size(), 2u);
    rig.gen.moveExtra();
    // The second pass finds the linked units still live and only feeds them again. The texture is
    // therefore set once while the feeds count two.
    EXPECT_EQ(rig.gen.units.size(), 2u);  // kept while they live
    EXPECT_EQ(a->linkedUnit, rig.gen.units[0].get());
    const RecordingShaftUnit& u = *rig.gen.units[0];
    EXPECT_EQ(u.cookieSets, 1u);
    ASSERT_EQ(u.feeds.size(), 2u);
    const LightShaftFeed& f = u.feeds.back();
    EXPECT_EQ(f.position.x, 1.0f);
    EXPECT_EQ(f.position.y, 2.0f);
    EXPECT_EQ(f.position.z, 3.0f);
    EXPECT_FLOAT_EQ(f.nearDistance, 4.0f);
    EXPECT_FLOAT_EQ(f.farDistance, 24.0f);
    EXPECT_FLOAT_EQ(f.fov, 0.75f);
    // Look-at: along the shaft axis (+Y) turned by the particle matrix (scale 2) x (far - near).
    EXPECT_FLOAT_EQ(f.lookAt.x, 1.0f);
    // The scale enters twice: the distances are already doubled (24 - 4 = 20) and the particle
    // matrix doubles the axis again, giving 2 + 40 = 42. The angle, by contrast, is not scaled.
    EXPECT_FLOAT_EQ(f.lookAt.y, 2.0f + 2.0f * 20.0f);
    EXPECT_FLOAT_EQ(f.lookAt.z, 3.0f);
    // Red is 255 / 255 times 512 / 256 = 2, so colours may exceed 1 and are not clamped. The alpha
    // is left out of the size scaling.
    EXPECT_FLOAT_EQ(f.colour[0], 2.0f);
    EXPECT_FLOAT_EQ(f.colour[1], 64.0f / 255.0f * 2.0f);
    EXPECT_FLOAT_EQ(f.colour[2], 0.0f);
    EXPECT_FLOAT_EQ(f.colour[3], 128.0f / 255.0f);
    // The rig's pattern cell as floats.
    const rEffectAnim::PatternRecord* cell = rig.anim->getPattern(0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(f.region[0], cell->u0);
    EXPECT_EQ(f.region[3], cell->v1);
    EXPECT_EQ(f.drawMask, 0x1F0Fu);
    EXPECT_EQ(f.viewMask, 0x2A5u);
    EXPECT_EQ(rig.gen.units[1]->feeds.back().position.x, -1.0f);
}

TEST(LightShaftUnits, NoUnitIsLeftOnceTheParticlesEnd) {
    ShaftRig rig(3);
    rig.u32(L::kParamModeWord, 1u << 16);
    ASSERT_TRUE(rig.start());
    Particle* a = rig.emit();
    rig.emit();
    rig.emit();
    rig.gen.moveExtra();
    EXPECT_EQ(rig.gen.liveUnits(), 3u);
    // Freeing a particle ends its unit at once, without waiting for the next extra pass. Units are
    // made in the order of emission here, so the first one belongs to this particle.
    rig.gen.freeParticle(a);
    EXPECT_EQ(rig.gen.liveUnits(), 2u);
    EXPECT_EQ(rig.gen.units[0]->getState(), uint32_t(cUnit::kStateDying));
    rig.gen.freeAllParticles();
    EXPECT_EQ(rig.gen.liveUnits(), 0u);
}

TEST(LightShaftUnits, AnEndedUnitIsReplacedAtTheNextPass) {
    ShaftRig rig(3);
    rig.u32(L::kParamModeWord, 1u << 16);
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit();
    rig.gen.moveExtra();
    ASSERT_EQ(rig.gen.units.size(), 1u);
    // Ends the unit from outside while its particle lives on. The next pass must check the linked
    // unit's state, not just whether a link exists, and make a new one.
    rig.gen.units[0]->setState(cUnit::kStateDead);
    rig.gen.moveExtra();
    ASSERT_EQ(rig.gen.units.size(), 2u);
    EXPECT_EQ(p->linkedUnit, rig.gen.units[1].get());
}

TEST(LightShaftUnits, AParticleWithoutAUnitIsFreed) {
    ShaftRig rig(3);
    rig.u32(L::kParamModeWord, 1u << 16);
    ASSERT_TRUE(rig.start());
    rig.emit();
    rig.emit();
    // The particles are born normally; the refusal takes effect only when the extra pass asks for
    // units. Both are then freed in the same pass, so the walk over the active list must survive
    // the removal of the particle it stands on.
    rig.gen.refuse = true;
    rig.gen.moveExtra();
    EXPECT_EQ(rig.gen.getActiveHead(), nullptr);
    // The engine's own light-shaft units are not built: the real generator frees its particles.
    billboardtest::RigOf<cParticleGeneratorLightShaft> real;
    real.kind = 21;
    real.u32(L::kParamModeWord, 1u << 16);
    ASSERT_TRUE(real.start());
    real.emit();
    real.gen.lateUpdate();
    EXPECT_EQ(real.gen.getActiveHead(), nullptr);
}

TEST(LightShaftUnits, CullingGroupEightOrNoneOfTheTableTurnsTheCullRecordOff) {
    struct Case {
        uint32_t group;
        bool on;
    } cases[] = {{8, false}, {2, true}, {15, false}};  // 9-15 name no group of the table
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        ShaftRig rig(3);
        rig.u32(L::kParamModeWord, 1u << 16);
        // The pair holds a distance and its square; the feed carries the square, 900.
        rig.effects.mCullDist[2] = {30.0f, 900.0f};
        ASSERT_TRUE(rig.start());
        rig.owner.setStateNibble(4, c.group);
        rig.joint.mMatrix.m[3][0] = 5.0f;
        rig.emit();
        rig.gen.moveExtra();
        ASSERT_EQ(rig.gen.units.size(), 1u);
        const LightShaftFeed& f = rig.gen.units[0]->feeds.back();
        EXPECT_EQ(f.cullOn, c.on);
        if (c.on) {
            EXPECT_EQ(f.cullDistSq, 900.0f);
            EXPECT_EQ(f.cullCentre.x, 5.0f);
        }
    }
}

TEST(LightShaftUnits, DrawModeFeedsNoUnits) {
    ShaftRig rig(3);
    ASSERT_TRUE(rig.start());
    rig.emit();
    // lateUpdate() calls the extra pass in draw mode too. It must leave these particles alone
    // there, since one without a unit would otherwise be freed.
    rig.gen.lateUpdate();
    EXPECT_TRUE(rig.gen.units.empty());
    EXPECT_NE(rig.gen.getActiveHead(), nullptr);
}

}  // namespace

// ---- set-up of real lists --------------------------------------------------------------------

namespace {

// One entry of `kind` (21 or 22) whose particle block (0x200 bytes unless given) ends the list;
// raw offsets of what it names.
std::vector<uint8_t> oneEntryList(uint32_t kind, uint32_t colourCurve, uint32_t rotationCurve, uint32_t angles,
                                  uint32_t blockBytes = 0x200) {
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
    // Last, so that the list ends with the block.
    const uint32_t particle = b.addBlock(blockBytes);
    b.setTexturedPaths(particle, "effect\\tex\\shaft", "", "", "effect\\anim\\shaft");
    b.at(particle)[0] = 1;
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, 1.0f);
    // Zero means the block names nothing, so the field is left as the builder made it. The colour
    // curve and the angles are 16-bit fields, while the rotation curve has 32 bits and can take
    // 0x10000.
    if (colourCurve) b.setU16(particle + L::kParamColourCurve, uint16_t(colourCurve));
    if (rotationCurve) b.setU32(particle + L::kParamRotationCurve, rotationCurve);
    if (angles) b.setU16(particle + L::kParamDirectionAngles, uint16_t(angles));
    // The entry's four words each hold a block's offset above the low byte. The second word's low
    // byte is the generator kind and the fourth's is the motion type.
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | kind);
    b.setU32(8, colour << 8);
    b.setU32(12, motion << 8 | MOVE_FOLLOW);
    return b.build();
}

}  // namespace

TEST(LightShaftAndPointSetUp, BlocksNamingDataOutsideTheListAreRefused) {
    effecttest::StubResources resources;
    sEffect effects;
    sGpuParticle gpu;
    resources.provide(&rTexture::DTI, "effect\\tex\\shaft");
    // The shafts' lists name a pattern resource: their kind needs one.
    auto* anim = static_cast<rEffectAnim*>(resources.provide(&rEffectAnim::DTI, "effect\\anim\\shaft"));
    ASSERT_TRUE(simpletest::fillAnim(*anim, {{{0, 0, 64, 64}}}));
    // Offsets such as 0xFFF0 lie far past the end of these small lists. A block of 0x180 bytes
    // ends the list before the shaft fields from 0x1A0 on, so it is refused although it names
    // nothing.
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t colourCurve, rotationCurve, angles, blockBytes;
        bool ready;
    } cases[] = {
        {"shafts naming nothing", 21, 0, 0, 0, 0x200, true},
        {"shafts with a colour curve past the list", 21, 0xFFF0, 0, 0, 0x200, false},
        {"shafts with a rotation curve past the list", 21, 0, 0x10000, 0, 0x200, false},
        {"shafts with direction angles past the list", 21, 0, 0, 0xFFF0, 0x200, false},
        {"shafts with a block ending before their fields", 21, 0, 0, 0, 0x180, false},
        {"points naming nothing", 22, 0, 0, 0, 0x200, true},
        {"points with a colour curve past the list", 22, 0xFFF0, 0, 0, 0x200, false},
        {"points with direction angles past the list", 22, 0, 0, 0xFFF0, 0x200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rEffectList* list = effecttest::loadList(oneEntryList(c.kind, c.colourCurve, c.rotationCurve, c.angles, c.blockBytes));
        // The list itself loads in every case; a refusal shows only when an effect is started from
        // it and does not become ready.
        ASSERT_NE(list, nullptr);
        auto owner = std::make_unique<uEffect>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_EQ(owner->isReady(), c.ready);
        if (c.ready) {
            ASSERT_NE(owner->getGenerators(), nullptr);
            EXPECT_EQ(owner->getGenerators()->getDTI()->getName(),
                      std::string(c.kind == 21 ? "cParticleGeneratorLightShaft" : "cParticleGeneratorPoint"));
        }
        // The effect goes before the list's reference is released, so its generators are gone
        // while the list they were set up from still exists.
        owner.reset();
        list->release();
    }
}
