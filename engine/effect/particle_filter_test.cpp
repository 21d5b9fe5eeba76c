/*
 * Checks the particle filter and light steps against values worked out by hand. A test builds a
 * FilterRig, writes the particle block by byte offset, runs init or update steps on the rig's
 * particle and reads the results back through the field accessors. The filter fields keep size,
 * fade and value in two slots: a start step fills both and an update writes the current one, so
 * the multi-frame tests flip the slots before they update. Most expected colours follow one rule:
 * the colour is split into m, its largest channel if above 1, and a normalised rest; the fade
 * blends the rest, then scales it by (m - 1) x + 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/effect_resource_io.h"
#include "engine/effect/particle_filter.h"

namespace {

JxVector3 filterVec(float x, float y, float z, float w) { return {x, y, z, w}; }

// Compares all four components, so a test of a three-channel result must also state the w it
// expects. The label is printed on failure, which matters in the table-driven tests, where many
// cases share one call.
void expectFilterVec(const JxVector3& got, const JxVector3& want, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_NEAR(got.w, want.w, tol) << what;
}

// One particle record with room for the kinds' fields, and a particle block.
struct FilterRig {
    // No Particle constructor runs: these are zeroed, aligned bytes viewed through a cast. Flags,
    // spawn flags and kind fields therefore start at 0, and a block field that a test leaves unset
    // also reads as 0.
    alignas(16) uint8_t record[512] = {};
    std::vector<uint8_t> block = std::vector<uint8_t>(FILTER_BLOCK_SIZE, 0);

    Particle& p() { return *reinterpret_cast<Particle*>(record); }
    FilterParticleFields& f() { return filterFieldsOf(p()); }
    void f32(uint32_t at, float v) { effect_io::writeF32(block.data(), at, v); }
    void u32(uint32_t at, uint32_t v) { effect_io::writeU32(block.data(), at, v); }
    void colour(uint32_t at, const JxVector3& c) {
        f32(at, c.x);
        f32(at + 4, c.y);
        f32(at + 8, c.z);
        f32(at + 12, c.w);
    }
    // Toggles both bits in one step, so the current and previous slots trade places as at the turn
    // of a frame. Two calls restore the first state.
    void flipSlots() { p().flags ^= Particle::kCurrentSlotBit | Particle::kPreviousSlotBit; }
};

// [SECTION] Colour resolution

TEST(FilterColour, ResolvedBySpawnFlags) {
    struct Case {
        uint32_t spawn;
        JxVector3 colour;
        JxVector3 want;
    };
    // The factor is about 1/255, so byte 51 becomes 0.2 and byte 128 about 0.502.
    const float b51 = 51 * 0.003921569f, b128 = 128 * 0.003921569f;
    // For (2, 1, 0.5) m is 2 and the normalised colour (1, 0.5, 0.25). An own intensity of 3 takes
    // the place of m and gives (3, 1.5, 0.75); own colour bytes (1, 0.2, 0) keep the given m and
    // give (2, 0.4, 0). The fourth channel is never scaled: it comes from the given colour or from
    // the fourth byte.
    const Case cases[] = {
        {0, filterVec(2, 1, 0.5f, 0.7f), filterVec(2, 1, 0.5f, 0.7f)},                      // as given
        {FILTER_SPAWN_OWN_INTENSITY, filterVec(2, 1, 0.5f, 0.7f), filterVec(3, 1.5f, 0.75f, 0.7f)},  // normalised x 3
        {FILTER_SPAWN_OWN_COLOUR, filterVec(2, 1, 0.5f, 0.7f), filterVec(2, 2 * b51, 0, b128)},     // bytes x m
        {FILTER_SPAWN_OWN_COLOUR | FILTER_SPAWN_OWN_INTENSITY, filterVec(2, 1, 0.5f, 0.7f), filterVec(3, 3 * b51, 0, b128)},
        {FILTER_SPAWN_OWN_INTENSITY, filterVec(0.5f, 0.25f, 1, 0.3f), filterVec(1.5f, 0.75f, 3, 0.3f)},  // m = 1: kept
    };
    for (const Case& c : cases) {
        FilterRig r;
        r.p().spawnFlags = c.spawn;
        // Intensity and bytes are filled in for every case, so the cases without the matching
        // spawn flag also prove that they are ignored.
        r.f().intensity = 3.0f;
        const uint8_t bytes[4] = {255, 51, 0, 128};
        std::memcpy(r.f().colour, bytes, 4);
        JxVector3 out;
        r.p().resolveFilterColor4(&out, c.colour);
        expectFilterVec(out, c.want, "four channels");
        r.p().resolveFilterColor3(&out, c.colour);
        expectFilterVec(out, filterVec(c.want.x, c.want.y, c.want.z, 0), "three channels");
    }
}

// [SECTION] Filter values

TEST(FilterValue, TypeZeroFadesTowardNoFilter) {
    struct Case {
        uint32_t flags;
        JxVector3 colour;
        float x;
        JxVector3 want;
    };
    const uint32_t fade = FILTER_FADE_COLOUR | FILTER_FADE_FOURTH;
    // Bit 0 of the flags moves the fade's far end from 1 to 0. In the fifth case half of (1, 0.5,
    // 0.25) is (0.5, 0.25, 0.125), times 1.5 gives (0.75, 0.375, 0.1875). The last case lacks the
    // fourth-channel flag, so w stays 0.7 while the other channels fade.
    const Case cases[] = {
        {0, filterVec(0.5f, 0.25f, 1, 0.3f), 0.4f, filterVec(0.5f, 0.25f, 1, 0.3f)},   // channels at most 1 kept
        {0, filterVec(2, 1, 0.5f, 0.7f), 0.4f, filterVec(2, 1, 0.5f, 0.7f)},           // no fade: the colour
        {fade, filterVec(2, 1, 0.5f, 0.7f), 0.0f, filterVec(1, 1, 1, 0)},              // x = 0: no filtering
        {fade, filterVec(2, 1, 0.5f, 0.7f), 1.0f, filterVec(2, 1, 0.5f, 0.7f)},        // x = 1: the colour back
        {fade | 1, filterVec(2, 1, 0.5f, 0.7f), 0.5f, filterVec(0.75f, 0.375f, 0.1875f, 0.35f)},  // toward 0
        {FILTER_FADE_COLOUR, filterVec(2, 1, 0.5f, 0.7f), 0.5f, filterVec(1.5f * 1.0f, 1.5f * 0.75f, 1.5f * 0.625f, 0.7f)},
    };
    for (const Case& c : cases) {
        FilterRig r;
        r.u32(FILTER_FLAGS, c.flags);
        r.colour(FILTER_COLOUR, c.colour);
        JxVector3 out;
        r.p().calcFilterColor(&out, r.block.data(), c.x);
        expectFilterVec(out, c.want, "type 0");
    }
}

TEST(FilterValue, TypeOneMovesTowardTheBlendModesNeutral) {
    struct Case {
        uint8_t mode;
        float x;
        JxVector3 want;
    };
    // Colour (0.2, 0.8, 3): m = 3, normalised (1/15, 4/15, 1).
    const float a = 0.2f / 3, b = 0.8f / 3;
    // The neutral end depends on the mode: 0.5 for modes 0 and 3, 1 for 8 and 9, 0 for 6. At x =
    // 0.5 the scale is 2, so blue in mode 3 is (0.5 + 0.5 / 2) * 2 = 1.5. At x = 1 the neutral
    // drops out and the colour returns.
    const Case cases[] = {
        {0, 0.3f, filterVec(0.5f, 0.5f, 0.5f, 0)},
        {3, 0.5f, filterVec(2 * (0.5f + (a - 0.5f) / 2), 2 * (0.5f + (b - 0.5f) / 2), 2 * 0.75f, 0)},
        {8, 0.5f, filterVec(2 * (1 + (a - 1) / 2), 2 * (1 + (b - 1) / 2), 2.0f, 0)},
        {6, 0.5f, filterVec(2 * a / 2, 2 * b / 2, 1.0f, 0)},
        {9, 0.0f, filterVec(1, 1, 1, 0)},
        {2, 1.0f, filterVec(0.2f, 0.8f, 3, 0)},
    };
    for (const Case& c : cases) {
        FilterRig r;
        // Type 1 lays its block out differently: the colour sits where type 0 keeps its flags, and
        // the mode byte where type 0 keeps its colour. The 9 in the fourth channel must not reach
        // the result, whose w is 0.
        r.colour(FILTER_FLAGS, filterVec(0.2f, 0.8f, 3, 9));
        r.block[FILTER_COLOUR] = c.mode;
        JxVector3 out;
        r.p().calcFilterBlendColor(&out, r.block.data(), c.x);
        expectFilterVec(out, c.want, "type 1");
    }
}

TEST(FilterValue, TypesTwoAndThreeScaleByTheFade) {
    for (uint32_t type : {2u, 3u}) {
        FilterRig r;
        // The two types read their colour from different offsets, yet must give the same result.
        r.colour(type == 2 ? FILTER_COLOUR_2 : FILTER_FLAGS, filterVec(4, 2, 1, 0.6f));
        r.p().initFilterType2(r.block.data(), 0.0f);
        const JxVector3 got = type == 2 ? r.p().updateFilterType2(r.block.data(), 0.5f)
                                        : r.p().updateFilterType3(r.block.data(), 0.5f);
        // m = 4, normalised (1, 0.5, 0.25); x ((m - 1) x + 1) = 1.25.
        expectFilterVec(got, filterVec(1.25f, 0.625f, 0.3125f, 0.3f), "types 2 and 3");
    }
}

// [SECTION] Start and frame update

TEST(FilterParticle, StartFillsBothSlots) {
    // The third value is 2 * 0.25 = 0.5 because its fade flag is set. The colour has no fade flag,
    // so it is stored unchanged even at x = 0.25.
    FilterRig r;
    r.f32(FILTER_SIZE, 1.0f);
    r.f32(FILTER_SIZE + 4, 1.5f);
    r.f32(FILTER_THIRD, 2.0f);
    r.u32(FILTER_FLAGS, FILTER_FADE_THIRD);
    r.colour(FILTER_COLOUR, filterVec(0.5f, 0.5f, 0.5f, 1));
    r.p().initFilterType0(r.block.data(), 0.25f);
    for (int s = 0; s < 2; ++s) {
        expectFilterVec(r.f().size[s], filterVec(1, 1.5f, 0.5f, 0), "size (third value x x)");
        EXPECT_EQ(r.f().fade[s], 0.25f);
        expectFilterVec(r.f().value[s], filterVec(0.5f, 0.5f, 0.5f, 1), "value");
    }
    // Other types take no third value.
    FilterRig t;
    t.f32(FILTER_THIRD, 2.0f);
    t.p().initFilterType3(t.block.data(), 0.25f);
    EXPECT_EQ(t.f().size[0].z, 0.0f);
}

TEST(FilterParticle, GrowthNeverTakesASizeBelowZeroOrBBelowA) {
    FilterRig r;
    r.u32(FILTER_WORD, FILTER_GROWS);
    r.f32(FILTER_SIZE, 1.0f);
    r.f32(FILTER_SIZE + 4, 1.5f);
    r.f32(FILTER_GROWTH, -0.6f);
    r.f32(FILTER_GROWTH + 4, -2.0f);
    r.p().initFilterType1(r.block.data(), 1.0f);
    // In the first frame a = 1 - 0.6 = 0.4, while b = 1.5 - 2 falls below zero and is then raised
    // to a. In the second, a would be -0.2 and stops at 0, and b with it.
    const float wantA[] = {0.4f, 0.0f, 0.0f};
    const float wantB[] = {0.4f, 0.0f, 0.0f};
    for (int frame = 0; frame < 3; ++frame) {
        // The update grows from the previous slot, so without this flip the second frame would
        // start from an outdated size.
        r.flipSlots();
        r.p().updateFilterType1(r.block.data(), 1.0f);
        const uint32_t cur = r.p().currentSlot();
        EXPECT_NEAR(r.f().size[cur].x, wantA[frame], 1e-6) << frame;
        EXPECT_NEAR(r.f().size[cur].y, wantB[frame], 1e-6) << frame;
        EXPECT_GE(r.f().size[cur].y, r.f().size[cur].x);
    }
    // b grows on past a.
    FilterRig g;
    g.u32(FILTER_WORD, FILTER_GROWS);
    g.f32(FILTER_GROWTH, 0.5f);
    g.f32(FILTER_GROWTH + 4, 0.1f);
    g.p().initFilterType1(g.block.data(), 1.0f);
    g.flipSlots();
    g.p().updateFilterType1(g.block.data(), 1.0f);
    // From zero, a reaches 0.5 but b only 0.1, so b is lifted to 0.5.
    const uint32_t cur = g.p().currentSlot();
    EXPECT_NEAR(g.f().size[cur].x, 0.5f, 1e-6);
    EXPECT_NEAR(g.f().size[cur].y, 0.5f, 1e-6);
}

TEST(FilterParticle, UpdateWritesTheCurrentSlotOnly) {
    FilterRig r;
    r.f32(FILTER_THIRD, 4.0f);
    r.u32(FILTER_FLAGS, FILTER_FADE_THIRD | FILTER_FADE_COLOUR);
    r.colour(FILTER_COLOUR, filterVec(2, 1, 0.5f, 0.7f));
    r.f32(FILTER_SIZE, 3.0f);
    r.p().initFilterType0(r.block.data(), 1.0f);
    r.flipSlots();
    // Starting at x = 1 and updating at x = 0 makes the slots differ in fade, value and third
    // size, so a write to the wrong slot shows up below.
    const JxVector3 got = r.p().updateFilterType0(r.block.data(), 0.0f);
    const uint32_t cur = r.p().currentSlot();
    expectFilterVec(got, filterVec(1, 1, 1, 0.7f), "faded out");
    expectFilterVec(r.f().value[cur], got, "stored");
    EXPECT_EQ(r.f().fade[cur], 0.0f);
    EXPECT_EQ(r.f().size[cur].z, 0.0f);
    EXPECT_EQ(r.f().size[cur].x, 3.0f);  // no growth: the size stays
    // The previous slot keeps the start values.
    expectFilterVec(r.f().value[cur ^ 1], filterVec(2, 1, 0.5f, 0.7f), "previous value");
    EXPECT_EQ(r.f().fade[cur ^ 1], 1.0f);
    EXPECT_EQ(r.f().size[cur ^ 1].z, 4.0f);
}

// [SECTION] Light particles

TEST(LightParticle, TypeFlagCodeAndLevel) {
    struct Case {
        uint32_t word;
        uint32_t lightWord;
        uint8_t type, flag;
        uint16_t code;
        float level;
    };
    // The type is bits 8-11 of the light word: 0x1500 gives 5 and 0xF0FF gives 0. The alternate
    // code 66 appears only when the always flag is clear; that flag also sets the light flag and a
    // level of 1.
    const Case cases[] = {
        {LIGHT_ALWAYS, 0xA00, 10, 1, 72, 1.0f},
        {LIGHT_ALWAYS | LIGHT_ALTERNATE_CODE, 0x300, 3, 1, 72, 1.0f},
        {LIGHT_ALTERNATE_CODE, 0xF0FF, 0, 0, 66, 0.0f},
        {0, 0x1500, 5, 0, 72, 0.0f},
    };
    for (const Case& c : cases) {
        FilterRig r;
        r.u32(FILTER_WORD, c.word);
        r.u32(FILTER_LIGHT_WORD, c.lightWord);
        // Fills the light fields with a pattern first, so a field that initLightType fails to
        // write cannot pass by being zero already.
        std::memset(r.record + kParticleKindFields, 0xAB, sizeof(LightParticleFields));
        r.p().initLightType(r.block.data());
        const LightParticleFields& l = lightFieldsOf(r.p());
        EXPECT_EQ(l.lightType, c.type) << c.word;
        EXPECT_EQ(l.lightFlag, c.flag) << c.word;
        EXPECT_EQ(l.lightCode, c.code) << c.word;
        EXPECT_EQ(l.lightLevel, c.level) << c.word;
    }
}

}  // namespace

namespace {

// [SECTION] Where the fields lie

// The filter and light kinds run the shared size, scale, rotation and direction steps on the
// same particles, so their own fields must lie clear of the common body.
TEST(FilterFields, FilterAndLightFieldsLeaveTheCommonBodyAlone) {
    FilterRig r;
    Particle& p = r.p();
    p.mScale[0] = 0.5f;
    p.mScale[1] = 0.75f;
    p.mSizeFixed[0] = p.mSizeFixed[1] = 0x180;
    p.mSize = 1.5f;
    p.mRotation[0] = p.mRotation[1] = filterVec(0.1f, 0.2f, 0.3f, 0.0f);
    p.dir[0] = p.dir[1] = filterVec(0.0f, 1.0f, 0.0f, 0.0f);
    r.f32(FILTER_SIZE, 3.0f);
    r.f32(FILTER_SIZE + 4, 4.0f);
    r.colour(FILTER_COLOUR, filterVec(0.5f, 0.5f, 0.5f, 1.0f));
    // Both kinds are started on one record, so the checks at the end also show that the light's
    // fields leave the filter's size and second fade intact.
    p.initFilterType0(r.block.data(), 0.5f);
    r.u32(FILTER_WORD, LIGHT_ALWAYS);
    p.initLightType(r.block.data());
    EXPECT_EQ(p.mScale[0], 0.5f);
    EXPECT_EQ(p.mScale[1], 0.75f);
    EXPECT_EQ(p.mSizeFixed[0], 0x180);
    EXPECT_EQ(p.mSizeFixed[1], 0x180);
    EXPECT_EQ(p.mSize, 1.5f);
    expectFilterVec(p.mRotation[1], filterVec(0.1f, 0.2f, 0.3f, 0.0f), "rotation");
    expectFilterVec(p.dir[0], filterVec(0.0f, 1.0f, 0.0f, 0.0f), "direction");
    // And the kinds' own fields hold what was written.
    expectFilterVec(r.f().size[0], filterVec(3.0f, 4.0f, 0.0f, 0.0f), "size");
    EXPECT_EQ(r.f().fade[1], 0.5f);
    EXPECT_EQ(lightFieldsOf(p).lightCode, 72);
    EXPECT_EQ(lightFieldsOf(p).lightFlag, 1);
}

}  // namespace
