/*
 * Drives uSimpleEffect through its public calls and compares the result with values worked out by
 * hand or from the random tables. A test usually describes an entry by its parameter offsets, has
 * it built and loaded as an effect list, gives list and vertices to a unit, then moves or draws
 * it. Setting the list selects and checks the entry; setting the vertices makes the particles,
 * which are initialised at once if an entry is ready and otherwise wait for a move. Random values
 * come from tables read at a running index, so a fixed seed makes each particle value predictable.
 * The effect system in the fixture is shared state that some tests change before moving units.
 */
#include "engine/effect/simple_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/simple_effect_test_fixture.h"

namespace {

using simpletest::Entry;
using S = uSimpleEffect;

class SimpleEffectUnit : public simpletest::SimpleEffectFixture {};

// Point i lies at x = i * spacing with y 1 and z 2, so a particle's x tells which vertex it came
// from: row(5) gives 0, 10, 20, 30 and 40.
std::vector<JxVector3> row(uint32_t n, float spacing = 10.0f) {
    std::vector<JxVector3> points;
    for (uint32_t i = 0; i < n; ++i) points.push_back({float(i) * spacing, 1.0f, 2.0f, 0.0f});
    return points;
}

// Follows the mpNext links and ignores mParticleNum, so a test can compare the stored count with
// the real length of the chain.
uint32_t countParticles(const uSimpleEffect& unit) {
    uint32_t n = 0;
    for (const S::Particle* p = unit.getParticleTop(); p; p = p->mpNext) ++n;
    return n;
}

// ---- particles from vertices ----------------------------------------------------------------

TEST_F(SimpleEffectUnit, OneParticlePerVertexNewestFirstAndIdsKeepCounting) {
    uSimpleEffect unit;
    unit.setEffectList(list({Entry{}}));
    unit.setVertices(vertices(row(5)));
    ASSERT_EQ(unit.mParticleNum, 5u);
    EXPECT_EQ(countParticles(unit), 5u);
    EXPECT_EQ(unit.mParticleBuffSize, 5u * sizeof(S::Particle));
    // New particles go to the head of the list, so the walk meets ids 4, 3, 2, 1, 0. On this first
    // fill the ids equal the vertex indices, which is why x can be checked as id * 10.
    uint32_t expectedId = 4;
    const S::Particle* previous = nullptr;
    for (const S::Particle* p = unit.getParticleTop(); p; p = p->mpNext, --expectedId) {
        EXPECT_EQ(p->mId, expectedId);
        // The back link is checked on the same walk: the head must have a null mpPrev, and each
        // later particle must point to the one just visited.
        EXPECT_EQ(p->mpPrev, previous);
        EXPECT_EQ(p->mPos.x, float(expectedId) * 10.0f);
        EXPECT_EQ(p->mPos.y, 1.0f);
        EXPECT_EQ(p->mPos.z, 2.0f);
        EXPECT_TRUE(p->isInitialised());
        previous = p;
    }
    // New vertices replace the old particles, but the id counter runs on: the three new ones get
    // ids 5, 6 and 7, and the creation count ends at 5 + 3 = 8.
    unit.setVertices(vertices(row(3)));
    EXPECT_EQ(unit.mParticleNum, 3u);
    EXPECT_EQ(countParticles(unit), 3u);
    EXPECT_EQ(unit.getParticleTop()->mId, 7u);
    EXPECT_EQ(unit.mParticleCreateNum, 8u);
    // Null vertices are a valid way to empty the unit: count, list head and buffer size all go
    // back to zero.
    unit.setVertices(nullptr);
    EXPECT_EQ(unit.mParticleNum, 0u);
    EXPECT_EQ(unit.getParticleTop(), nullptr);
    EXPECT_EQ(unit.mParticleBuffSize, 0u);
}

TEST_F(SimpleEffectUnit, CreationStopsAtTheLastId) {
    uSimpleEffect unit;
    unit.setEffectList(list({Entry{}}));
    // Starts the counter just below its limit. Ids 0xFFFFFFFE and 0xFFFFFFFF are handed out, then
    // creation stops, so five vertices give two particles and no id wraps round to 0.
    unit.mParticleCreateNum = 0xFFFFFFFEu;
    unit.setVertices(vertices(row(5)));
    EXPECT_EQ(unit.mParticleNum, 2u) << "the particle with id 0xFFFFFFFF is the last one made";
    EXPECT_EQ(unit.getParticleTop()->mId, 0xFFFFFFFFu);
    EXPECT_EQ(countParticles(unit), 2u);
}

TEST_F(SimpleEffectUnit, VerticesBeforeTheListWaitForTheFirstMove) {
    uSimpleEffect unit;
    // Without a list there is no entry to read values from, so the particles are made and linked
    // but stay uninitialised and the unit is marked as pending.
    unit.setVertices(vertices(row(3)));
    EXPECT_TRUE(unit.isReinitPending());
    EXPECT_FALSE(unit.getParticleTop()->isInitialised());
    unit.setEffectList(list({Entry{}}));
    EXPECT_TRUE(unit.isReady());
    // A ready entry does not by itself finish waiting particles. Ready and pending can both be
    // true here, and drawing has to cope with that state until move() clears it.
    EXPECT_TRUE(unit.isReinitPending());
    drawUnit(unit);
    EXPECT_TRUE(tags().empty()) << "nothing is drawn while the particles wait";
    unit.move();
    EXPECT_FALSE(unit.isReinitPending());
    EXPECT_EQ(unit.mParticleNum, 3u);
    for (const S::Particle* p = unit.getParticleTop(); p; p = p->mpNext) EXPECT_TRUE(p->isInitialised());
    drawUnit(unit);
    EXPECT_EQ(tags().size(), 3u);
}

// ---- entries --------------------------------------------------------------------------------

TEST_F(SimpleEffectUnit, ListIndexWrapsAtBothEnds) {
    uSimpleEffect unit;
    // There is no list to bound the index yet, so 9 is not remembered for later.
    unit.setListNo(9);
    EXPECT_EQ(unit.getListNo(), 0u) << "without a list every value gives 0";
    unit.setEffectList(list(std::vector<Entry>(5)));
    unit.setVertices(vertices(row(2)));
    unit.move();
    ASSERT_FALSE(unit.isReinitPending());
    unit.setListNo(0);
    EXPECT_FALSE(unit.isReinitPending()) << "the current value changes nothing";
    // How an index past the end wraps depends on the current one. From 0 it counts as a step
    // backwards and gives entry 4 of 5; from 3, further down, it gives entry 0. A real change of
    // entry also marks the particles for reinitialisation.
    unit.setListNo(5 + 5);
    EXPECT_EQ(unit.getListNo(), 4u) << "past the end from 0: the last entry";
    EXPECT_TRUE(unit.isReinitPending());
    unit.setListNo(3);
    EXPECT_EQ(unit.getListNo(), 3u);
    unit.setListNo(100);
    EXPECT_EQ(unit.getListNo(), 0u) << "past the end from 3: entry 0";
    unit.setListNo(2);
    EXPECT_EQ(unit.getListNo(), 2u);
    EXPECT_TRUE(unit.isReady());
}

// Each case must load as a list and be refused only by the unit, which shows that the unit makes
// checks of its own beyond those of the list loader.
TEST_F(SimpleEffectUnit, EntriesItCannotPlayAreRefused) {
    struct Case {
        const char* name;
        Entry entry;
    };
    std::vector<Case> cases;
    {
        Entry e;
        e.kind = 3;
        cases.push_back({"generator kind 3", e});
    }
    {
        Entry e;
        e.kind = S::kTypePolygon;
        // The builder stores the count of 200 but writes only the seeds that fit the main block,
        // so it is the count that sends the table out of bounds.
        e.seeds.assign(200, 1);  // 0x10 + 800 bytes: beyond the main block and the body
        cases.push_back({"seed table beyond the body", e});
    }
    {
        Entry e;
        e.words[S::kParamFlags] = 0;
        // fadeBlock stays false on purpose: with it set, the builder would write its own offset of
        // 0x200 over this one.
        e.halves[S::kParamFadeBlock] = 0x7000;  // far beyond the body
        cases.push_back({"fade block beyond the body", e});
    }
    {
        Entry e;
        e.halves[0x3c] = 0x7000;  // the draw-flag word's offset, far beyond the body
        cases.push_back({"draw-flag word beyond the body", e});
    }
    for (const Case& c : cases) {
        uSimpleEffect unit;
        rEffectList* l = list({c.entry});
        ASSERT_NE(l, nullptr) << c.name;
        unit.setEffectList(l);
        EXPECT_FALSE(unit.isReady()) << c.name;
        EXPECT_NE(unit.getControl() & S::kErrorNoList, 0u) << c.name;
        EXPECT_EQ(unit.getParam(), nullptr) << c.name;
        // A refused entry does not stop vertices from making particles. They exist, as the
        // dereference below relies on, but even a move must leave them uninitialised and undrawn.
        unit.setVertices(vertices(row(2)));
        unit.move();
        EXPECT_FALSE(unit.getParticleTop()->isInitialised()) << c.name;
        drawUnit(unit);
        EXPECT_TRUE(tags().empty()) << c.name;
    }
}

TEST_F(SimpleEffectUnit, ParameterBlockAtTheBodyEndIsRefusedWhenShort) {
    // The list checks the textured kinds' first 0x170 bytes; polygons read up to 0x1f0.
    EffectListBuilder b(1, 1);
    // Uses the raw builder because the simple-effect builder always makes a parameter block of
    // 0x200 bytes, which would be long enough for a polygon.
    b.setJoint(0);
    const uint32_t main = b.addMainBlock();
    b.at(main)[0x0f] = 1;
    // Long enough for the list's own check but 0x80 bytes short of what a polygon reads, so the
    // list loads and the unit refuses the entry.
    const uint32_t param = b.addBlock(0x170);
    b.setEntry(0, main, 0, param, S::kTypePolygon);
    rEffectList* l = effecttest::loadList(b.build());
    ASSERT_NE(l, nullptr);
    // This list did not come from the fixture's list() helper, so it is added to mLists by hand.
    mLists.push_back(l);
    uSimpleEffect unit;
    unit.setEffectList(l);
    EXPECT_FALSE(unit.isReady());
    EXPECT_NE(unit.getControl() & S::kErrorNoList, 0u);
}

TEST_F(SimpleEffectUnit, SetupPicksDrawKindScenePassAndDrawFlags) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t flags, orientation;
        uint8_t pass;
        bool fade;
        uint16_t fadeFlags;
        uint8_t drawKind, scenePass;
    };
    // The draw kind is a sum: 0, 2 or 4 for billboard, polygon or size billboard, plus 1 for the
    // pivot or facing form, plus 6 when the fade is enabled. A faded facing polygon gives 2 + 1 +
    // 6 = 9. Polygons ignore flag 0x10000 and look at the orientation bits 0x00F00000 instead, and
    // a fade block without the enable bit adds nothing. Pass values 0 to 3 map to scene passes 16,
    // 20, 18 and 14; 4 gives 16 again.
    const Case cases[] = {
        {"billboard", S::kTypeBillboard, 0, 0, 0, false, 0, 0, 16},
        {"billboard pivot", S::kTypeBillboard, 0x10000, 0, 1, false, 0, 1, 20},
        {"polygon", S::kTypePolygon, 0x10000, 0x000F00FF, 2, false, 0, 2, 18},
        {"facing polygon", S::kTypePolygon, 0, 0x00300000, 3, false, 0, 3, 14},
        {"size billboard", S::kTypeSizeBillboard, 0, 0, 4, false, 0, 4, 16},
        {"size billboard pivot", S::kTypeSizeBillboard, 0x10000, 0, 0, false, 0, 5, 16},
        {"faded billboard", S::kTypeBillboard, 0, 0, 0, true, S::kFadeEnable, 6, 16},
        {"fade block not enabled", S::kTypeBillboard, 0x10000, 0, 0, true, S::kFadeNearCut, 1, 16},
        {"faded facing polygon", S::kTypePolygon, 0, 0x00800000, 0, true, 0xE000, 9, 16},
        {"faded size billboard pivot", S::kTypeSizeBillboard, 0x10000, 0, 0, true, S::kFadeEnable, 11, 16},
    };
    for (const Case& c : cases) {
        Entry e;
        e.kind = c.kind;
        e.words[S::kParamFlags] = c.flags;
        // Written for polygons only; for the other kinds the builder leaves this offset untouched.
        if (c.kind == S::kTypePolygon) e.words[S::kParamOrientation] = c.orientation;
        e.bytes[S::kParamPass] = c.pass;
        e.fadeBlock = c.fade;
        e.fadeFlags = c.fadeFlags;
        uSimpleEffect unit;
        unit.setEffectList(list({e}));
        ASSERT_TRUE(unit.isReady()) << c.name;
        EXPECT_EQ(unit.mDrawKind, c.drawKind) << c.name;
        EXPECT_EQ(unit.mScenePass, c.scenePass) << c.name;
        EXPECT_EQ(unit.mParticleType, c.kind) << c.name;
    }

    // Position parameter and texture 2: the draw flags gain 0x80, unless TextureOmitMode.
    Entry e;
    e.words[S::kParamPosition] = 0x1234;
    e.bytes[S::kParamDrawMode] = 0x21;
    uSimpleEffect unit;
    // A leftover bit that must not survive the list set; if it did, the mode would read 0x121.
    unit.mDrawMode = 0x100;
    unit.setEffectList(list({e}));
    EXPECT_EQ(unit.mPositionParam, 0x1234u);
    EXPECT_EQ(unit.mDrawFlags & 0x80, 0x80u);
    // Apart from 0x80, the flags must be exactly what calcDrawFlags() returns, so that bit is
    // added by the setup on top of the calculated value.
    EXPECT_EQ(unit.mDrawFlags & ~0x80u, unit.calcDrawFlags(unit.getParam()));
    EXPECT_EQ(unit.mDrawMode, 0x21u) << "the list set clears the draw mode, the entry ORs its bits in";
    uSimpleEffect omit;
    // The mode has to be on before the list is set, because the position parameter and draw flags
    // are settled during that call.
    omit.setControl(S::kTextureOmitMode, true);
    omit.setEffectList(list({e}));
    EXPECT_EQ(omit.mPositionParam, 0u);
    EXPECT_EQ(omit.mDrawFlags, omit.calcDrawFlags(omit.getParam()));
}

TEST_F(SimpleEffectUnit, SeedsComeFromTheListOrTheEffectSystem) {
    Entry fixed;
    fixed.seeds = {1234};
    uSimpleEffect one;
    one.setEffectList(list({fixed}));
    EXPECT_EQ(one.mRandomIndex, 1234u);
    EXPECT_EQ(one.mSeed, 1234u);

    Entry randomSeed;
    randomSeed.seeds = {-1};
    Entry pair;
    // 70000 does not fit in 16 bits. mRandomIndex keeps it whole while mSeed keeps the low half,
    // 70000 - 65536 = 4464, which is what the cast in the loop checks.
    pair.seeds = {100, 70000};
    rEffectList* randomList = list({randomSeed});
    rEffectList* pairList = list({pair});
    std::set<uint32_t> randoms, picked;
    // Repeats the choice often enough that both listed seeds should turn up and the fresh random
    // values should differ widely.
    for (uint32_t i = 0; i < 40; ++i) {
        uSimpleEffect unit;
        unit.setControl(S::kEventMode, true);
        unit.setEffectList(randomList);
        EXPECT_LE(unit.mRandomIndex, 4095u);
        randoms.insert(unit.mRandomIndex);
        uSimpleEffect other;
        other.setEffectList(pairList);
        picked.insert(other.mRandomIndex);
        EXPECT_EQ(other.mSeed, uint16_t(other.mRandomIndex));
    }
    EXPECT_GT(randoms.size(), 20u) << "a negative seed is a fresh random value each time";
    EXPECT_EQ(picked, (std::set<uint32_t>{100, 70000})) << "one of the listed seeds, each picked at times";
}

// Draws per particle for each setting: start frame and pattern entry always take one each; the
// flips one per random bit; the shader value one; the colour none, one or four; the variation
// one unless its count is 0 or VBInvalidMode; the type three, six or four.
TEST_F(SimpleEffectUnit, InitialisationDrawsInAFixedCount) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint16_t animFlags;
        uint8_t colorMode;
        uint8_t variations;
        bool vbInvalid;
        uint32_t draws;
    };
    // Each sum follows the order of the draws. For the random flips, 2 fixed draws, 3 flips, 1
    // shader value and 3 for the billboard make 9, so three particles take the index from 500 to
    // 527. The colour modes differ in cost: 0x20 and 0x01 take one draw, 0x11 takes four.
    const Case cases[] = {
        {"plain billboard", S::kTypeBillboard, 0x3, 0, 0, false, 2 + 1 + 3},
        {"random flips", S::kTypeBillboard, 0x3 | 0x10 | 0x400 | 0x800, 0, 0, false, 2 + 3 + 1 + 3},
        {"colour pick", S::kTypeBillboard, 0x3, 0x20, 0, false, 2 + 1 + 1 + 3},
        {"colour blend", S::kTypeBillboard, 0x3, 0x01, 0, false, 2 + 1 + 1 + 3},
        {"per-channel blend", S::kTypeBillboard, 0x3, 0x11, 0, false, 2 + 1 + 4 + 3},
        {"variation", S::kTypeBillboard, 0x3, 0, 4, false, 2 + 1 + 1 + 3},
        {"variation off", S::kTypeBillboard, 0x3, 0, 4, true, 2 + 1 + 3},
        {"polygon", S::kTypePolygon, 0x3, 0, 0, false, 2 + 1 + 6},
        {"size billboard", S::kTypeSizeBillboard, 0x3, 0, 0, false, 2 + 1 + 4},
    };
    for (const Case& c : cases) {
        Entry e;
        e.kind = c.kind;
        e.seeds = {500};
        e.halves[S::kParamAnimFlags] = c.animFlags;
        e.bytes[S::kParamColorMode] = c.colorMode;
        e.bytes[S::kParamVariationCount] = c.variations;
        uSimpleEffect unit;
        unit.setControl(S::kVBInvalidMode, c.vbInvalid);
        unit.setEffectList(list({e}));
        unit.setVertices(vertices(row(3)));
        EXPECT_EQ(unit.mRandomIndex, 500u + 3 * c.draws) << c.name;
        unit.move();  // nothing pending: no draws
        EXPECT_EQ(unit.mRandomIndex, 500u + 3 * c.draws) << c.name;
        // Selecting the current entry changes nothing, so the second round of draws comes from the
        // explicit call below. It continues from the present index and does not return to the
        // seed: a plain billboard goes from 500 to 518 and then 536.
        unit.setListNo(0);
        unit.reinitParticles();
        EXPECT_EQ(unit.mRandomIndex, 500u + 6 * c.draws) << c.name << ": reinitialising draws again";
        EXPECT_EQ(unit.mParticleNum, 3u);
    }
}

TEST_F(SimpleEffectUnit, ParticleValuesFollowTheTables) {
    Entry e;
    e.kind = S::kTypeSizeBillboard;
    // The index moves on before each read, so seed 900 makes 901 the first table position used.
    e.seeds = {900};
    e.halves[S::kParamStartFrame] = 1;
    // This second value is a spread that includes its end, so the modulus is spread + 1: word % 3
    // + 1 gives 1, 2 or 3. The pattern entry works the same way with % 2.
    e.halves[S::kParamStartFrame + 2] = 2;  // start 1-3
    e.bytes[S::kParamPatternEntry] = 0;
    e.bytes[S::kParamPatternEntry + 1] = 1;  // entry 0-1
    e.floats[S::kParamShaderValue] = 2.0f;
    e.floats[S::kParamShaderValue + 4] = 1.0f;
    e.bytes[S::kParamVariationBase] = 250;
    // A count, not a spread, so the modulus is 10 itself. The sums 250 to 259 are cut to a byte,
    // giving 250 to 255 or 0 to 3.
    e.bytes[S::kParamVariationCount] = 10;
    e.words[S::kParamColorA] = 0x80FF0000u;
    e.floats[S::kParamRotation0] = 0.5f;
    e.floats[S::kParamScale] = 2.0f;
    e.floats[S::kParamValue2] = 10.0f;
    e.floats[S::kParamValue2 + 4] = 4.0f;
    e.floats[S::kParamHeight] = 6.0f;
    e.floats[S::kParamPivotFraction] = 0.25f;
    e.floats[S::kParamPivotFraction + 4] = 0.5f;
    e.bytes[S::kParamPriority] = 9;
    uSimpleEffect unit;
    unit.setEffectList(list({e}));
    unit.setVertices(vertices(row(1)));
    const S::Particle& p = *unit.getParticleTop();
    // Draw order: start frame 901, pattern entry 902, shader value 903, variation 904, then
    // rotation 905, scale 906, width 907, height 908.
    const uint32_t start = particleRandomWord(901) % 3 + 1;
    EXPECT_EQ(p.mFrame, float(start));
    EXPECT_EQ(p.mAnim.mEntry, particleRandomWord(902) % 2);
    // The shader value is stored as fixed point with 8 fraction bits, so the base of 2.0 alone
    // would be 512.
    EXPECT_EQ(p.mShaderValue, uint16_t(int32_t((particleRandomFloat(903) * 1.0f + 2.0f) * 256.0f)));
    EXPECT_EQ(p.mVariation, uint8_t(particleRandomWord(904) % 10 + 250));
    EXPECT_TRUE(p.mVariation >= 250 || p.mVariation <= 3);
    EXPECT_EQ(p.mColor, 0x80FF0000u);
    // A spread of zero still uses up its draw. Skipping it would shift the table positions of
    // scale, width and height.
    EXPECT_EQ(p.mRot.z, particleRandomFloat(905) * 0.0f + 0.5f);
    const float s = particleRandomFloat(906) * 0.0f + 2.0f;
    // One scale factor applies to both sides, so the proportions hold. Height has no spread here
    // and comes to 6 * 2 = 12.
    EXPECT_EQ(p.mSize.x, (particleRandomFloat(907) * 4.0f + 10.0f) * s);
    EXPECT_EQ(p.mSize.y, 6.0f * s);
    // For a size billboard, x and y of mRot carry the pivot offset as a fraction of the final
    // scaled size, not angles: with height 12, y is 0.5 * 12 = 6. Only z is the rotation.
    EXPECT_EQ(p.mRot.x, 0.25f * p.mSize.x);
    EXPECT_EQ(p.mRot.y, 0.5f * p.mSize.y);
    // The priority sits above the five low bits of the first key word: 9 << 5 = 288.
    EXPECT_EQ(p.mDrawKey[0], 9u << 5);
    EXPECT_EQ(p.mDrawKey[1], unit.mDrawFlags);
    EXPECT_EQ(p.mAnim.mFlags, 0x3u);
}

TEST_F(SimpleEffectUnit, PatternSpeedStepsModuloTheFrameCount) {
    struct Case {
        float speed;
        float after1, after2;
    };
    // The frame wraps by remainder and keeps its fraction. With four frames, 2.5 goes to 5.0 and
    // wraps to 1.0; a speed of 9 wraps more than once in a single step, to 1 and then 2.
    const Case cases[] = {{2.5f, 2.5f, 1.0f}, {9.0f, 1.0f, 2.0f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Entry e;
        e.floats[S::kParamPatternSpeed] = c.speed;  // entry 0 has four frames
        uSimpleEffect unit;
        unit.setEffectList(list({e}));
        unit.setVertices(vertices(row(2)));
        unit.move();
        EXPECT_FLOAT_EQ(unit.getParticleTop()->mFrame, c.after1) << c.speed;
        unit.move();
        EXPECT_FLOAT_EQ(unit.getParticleTop()->mFrame, c.after2) << c.speed;
        EXPECT_FLOAT_EQ(unit.getParticleTop()->mpNext->mFrame, c.after2) << c.speed;
    }
}

TEST_F(SimpleEffectUnit, AnimationEntryWithoutFramesCountsAsOneFrame) {
    Entry e;
    e.bytes[S::kParamPatternEntry] = 2;  // no frames
    e.floats[S::kParamPatternSpeed] = 2.5f;
    uSimpleEffect unit;
    play(unit, {e}, row(1));
    const S::Particle& p = *unit.getParticleTop();
    // Counting an empty entry as one frame keeps the remainder from dividing by zero, which would
    // make mFrame NaN. A step of 2.5 then leaves 0.5, inside the range checked below.
    EXPECT_EQ(p.mAnim.mCount, 1u);
    for (uint32_t m = 0; m < 3; ++m) {
        unit.move();
        EXPECT_TRUE(std::isfinite(p.mFrame));
        EXPECT_GE(p.mFrame, 0.0f);
        EXPECT_LT(p.mFrame, 1.0f);
    }
}

TEST_F(SimpleEffectUnit, TheEffectSystemCreatesUnitsByTheTypeRecord) {
    uSimpleEffect* unit = mEffects.createSimpleEffect();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getDTI(), &uSimpleEffect::DTI);
    EXPECT_EQ(unit->mParticleType, S::kTypeNone);
    EXPECT_EQ(unit->mScenePass, 16u);
    EXPECT_EQ(unit->mFrameStep, 1.0f);
    EXPECT_FALSE(unit->isReady());
    // The caller owns a unit made by either factory call and deletes it.
    delete unit;
    uSimpleEffect* made = uSimpleEffect::create();
    ASSERT_NE(made, nullptr);
    delete made;
}

TEST_F(SimpleEffectUnit, FrameStepFollowsTheBaseRateAndTheUnitClock) {
    Entry e;
    e.floats[S::kParamPatternSpeed] = 1.0f;
    uSimpleEffect unit;
    unit.setEffectList(list({e}, 30.0f));
    unit.setVertices(vertices(row(1)));
    mEffects.mEffectFps = 60.0f;
    unit.move();
    // The step is the list's base rate divided by the effect rate, so a list made for 30 frames a
    // second advances half a frame per move at 60. The pattern speed of 1 makes mFrame show the
    // step directly.
    EXPECT_FLOAT_EQ(unit.mFrameStep, 30.0f / mEffects.getEffectFps());
    EXPECT_FLOAT_EQ(unit.getParticleTop()->mFrame, unit.mFrameStep);
}

TEST_F(SimpleEffectUnit, KillRangeEndsOrSleepsTheUnit) {
    // With both ends at 1 the range holds a single number, which shows that the ends are included.
    // The third unit keeps its default number and must be left alone.
    mEffects.mKillNoMin = 1;
    mEffects.mKillNoMax = 1;
    uSimpleEffect killed, sleeper, spared;
    for (uSimpleEffect* u : {&killed, &sleeper, &spared}) {
        u->setState(cUnit::kStateActive);
        u->setEffectList(list({Entry{}}));
        u->setVertices(vertices(row(1)));
    }
    killed.mKillNo = 1;
    sleeper.mKillNo = 1;
    // Under the scheduler mode a unit in the range is put to sleep and kept, where it would
    // otherwise go to the dying state.
    sleeper.setControl(S::kSchedulerMode, true);
    for (uSimpleEffect* u : {&killed, &sleeper, &spared}) u->move();
    EXPECT_EQ(killed.getState(), cUnit::kStateDying);
    EXPECT_TRUE(sleeper.isSleep());
    EXPECT_NE(sleeper.getState(), cUnit::kStateDying);
    EXPECT_EQ(spared.getState(), cUnit::kStateActive);
    EXPECT_FALSE(spared.isSleep());
}

JxProperty* findProperty(JxPropertyList& list, const char* name) { return list.findPropertyByName(name); }

TEST_F(SimpleEffectUnit, TimerAdvancesUnlessTimerControlled) {
    uSimpleEffect unit;
    unit.setEffectList(list({Entry{}}));
    unit.setVertices(vertices(row(1)));
    // Set before attachEntry(), whose reset makes the next move run this many steps at once; later
    // moves add one.
    unit.setLoopFrame(3);
    unit.attachEntry();
    unit.move();
    EXPECT_EQ(unit.mTimer, 3u) << "the first move after a reset runs mLoopFrame steps";
    unit.move();
    EXPECT_EQ(unit.mTimer, 4u);
    JxPropertyList props;
    unit.registerProperties(&props);
    JxProperty* timer = findProperty(props, "mTimer");
    ASSERT_NE(timer, nullptr);
    // The property setter drops the write without an error while the unit runs its own timer.
    // Under the control mode the roles swap: move() leaves the timer alone and the write goes
    // through.
    timer->setU32(50);
    EXPECT_EQ(unit.mTimer, 4u) << "written only under TimerControlMode";
    unit.setControl(S::kTimerControlMode, true);
    unit.move();
    EXPECT_EQ(unit.mTimer, 4u);
    timer->setU32(50);
    EXPECT_EQ(unit.mTimer, 50u);
}

TEST_F(SimpleEffectUnit, OriginShiftMovesUnitAndParticles) {
    uSimpleEffect unit;
    play(unit, {Entry{}}, row(3));
    unit.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    unit.shiftOrigin({10.0f, 20.0f, 30.0f, 0.0f}, 0);
    EXPECT_EQ(unit.mPos.x, 11.0f);
    EXPECT_EQ(unit.mPos.z, 33.0f);
    // Particles hold positions of their own, not relative to the unit, so the shift has to be
    // added to each. The newest comes first, so the index starts at 2 and its x goes from 20 to
    // 30.
    uint32_t i = 2;
    for (const S::Particle* p = unit.getParticleTop(); p; p = p->mpNext, --i) {
        EXPECT_EQ(p->mPos.x, float(i) * 10.0f + 10.0f);
        EXPECT_EQ(p->mPos.y, 21.0f);
        EXPECT_EQ(p->mPos.z, 32.0f);
    }
}

TEST_F(SimpleEffectUnit, PropertiesInRegistrationOrder) {
    uSimpleEffect unit;
    JxPropertyList base, props;
    // The qualified call registers the base class properties alone. Their count is where the
    // unit's own properties start in the full list.
    unit.cUnit::registerProperties(&base);
    unit.registerProperties(&props);
    std::vector<std::string> names;
    for (uint32_t i = base.getCount(); i < props.getCount(); ++i) names.push_back(props.getAt(i)->mName);
    // Order matters as well as content, so a property added to the unit must be added here at the
    // same place.
    const std::vector<std::string> expected = {
        "Coord", "mPos", "",
        "Mode", "SleepMode", "SchedulerMode", "EventMode", "TimerControlMode", "TextureOmitMode", "VBInvalidMode",
        "NoFogMode", "OfsInvalidMode", "",
        "Flag", "",
        "VFR", "mDeltaTimeCoef", "mDeltaTimeRate", "mTimeInterpolationRate", "mBaseFps", "",
        "Control", "mTimer", "mLoopFrame", "mKillNo", "mCullingGroup", "",
        "Resource", "mpEffectList", "mListNo", "mpVertices", "",
        "Particle", "mParticleNum", "mParticleCreateNum", "mParticleBuffSize", ""};
    EXPECT_EQ(names, expected);
    for (const char* readOnly : {"mDeltaTimeRate", "mBaseFps", "mParticleNum", "mParticleBuffSize"})
        EXPECT_EQ(findProperty(props, readOnly)->mAttr & 0x1, 0x1) << readOnly;

    JxProperty* loop = findProperty(props, "mLoopFrame");
    // A value above 600 is not clamped to the limit but falls back to 1; 600 itself is accepted.
    loop->setU32(601);
    EXPECT_EQ(unit.mLoopFrame, 1u);
    loop->setU32(600);
    EXPECT_EQ(unit.mLoopFrame, 600u);
    JxProperty* group = findProperty(props, "mCullingGroup");
    // 0x1c is binary 11100; keeping the low four bits leaves 1100, which is 0xc.
    group->setU32(0x1c);
    EXPECT_EQ(group->getU32(), 0xcu) << "four bits kept";
    findProperty(props, "OfsInvalidMode")->setU8(1);
    EXPECT_TRUE(unit.isOfsInvalidMode());
}

TEST_F(SimpleEffectUnit, PlacementOffsetJoinsTheBasePositionUnlessIgnored) {
    Entry e;
    e.placement = {5.0f, -5.0f, 1.0f, 0.0f};
    uSimpleEffect unit;
    unit.setEffectList(list({e}));
    // The position is set after the list and still counts, so the offset is joined when
    // getBasePosition() is called: 1 + 5 = 6 and 1 - 5 = -4. Turning the offset off therefore
    // works at once, without setting the list again.
    unit.mPos = {1.0f, 1.0f, 1.0f, 0.0f};
    EXPECT_EQ(unit.getBasePosition().x, 6.0f);
    EXPECT_EQ(unit.getBasePosition().y, -4.0f);
    unit.setOfsInvalidMode(true);
    EXPECT_EQ(unit.getBasePosition().x, 1.0f);
}

}  // namespace
