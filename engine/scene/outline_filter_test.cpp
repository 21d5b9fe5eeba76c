// The outline filter: its constant blocks (with zero for the reciprocals of equal bounds), its
// work textures by outline type, the filter and composite functions, and what a draw records.
#include "engine/scene/outline_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"
#include "engine/scene/filter_test_support.h"
#include "engine/scene/filter_unit_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

// Fills the blocks twice from one filter. The second half builds on the settings of the first, so
// the order of the steps matters.
TEST(OutlineBlocks, DefaultsColoursThicknessAndEqualBounds) {
    uOutlineFilter f;
    EXPECT_EQ(f.mPriority, 0u);
    EXPECT_EQ(f.getOutlineType(), 0);
    float b[uOutlineFilter::kBlockFloats], flags[8];
    f.mColor[0] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Must stay invisible while mMultiColor is off; the loop over the four greens below would read
    // 0 for element 2 if it leaked through.
    f.mColor[2] = {1.0f, 0.0f, 0.0f, 1.0f};
    f.fillBlocks(b, flags, 720.0f, 1.5f);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(b[4 * i], 0.0f);
        EXPECT_FLOAT_EQ(b[4 * i + 1], 1.0f);
        EXPECT_FLOAT_EQ(b[4 * i + 2], 0.0f);
        // The default depth range is 0 to 300, and float 3 of each group holds its reciprocal.
        EXPECT_FLOAT_EQ(b[4 * i + 3], 1.0f / 300.0f);
        EXPECT_EQ(b[16 + i], 0.0f);
        EXPECT_EQ(flags[i], 0.0f);  // kind 0: off
        EXPECT_EQ(flags[4 + i], 0.0f);
    }
    for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(b[21 + 4 * k], 0.5f) << k;  // element 0 x4
    // Thickness 2 at height 720 and p11 1.5: 2 x 2 / (720 x 1.5).
    EXPECT_FLOAT_EQ(b[39], 4.0f / 1080.0f);
    EXPECT_FLOAT_EQ(b[37], 1.0f / 10000.0f);
    f.mMultiColor = true;
    f.mDetector[1].mType = 2;
    f.mDetector[2].mType = 4;
    // No case handles 9; it stands for a type outside the list.
    f.mDetector[3].mType = 9;
    // Equal bounds would divide by zero, so the expected reciprocal is 0; the fade bounds below
    // are made equal for the same reason.
    f.mDetector[0].mDepthEnd = f.mDetector[0].mDepthStart;
    f.mFadeEnd = f.mFadeStart;
    f.fillBlocks(b, flags, 720.0f, 1.5f);
    // Colours start at float 20 with four floats each, so element 2 starts at 20 + 4 x 2 = 28.
    EXPECT_FLOAT_EQ(b[28], 1.0f);  // element 2's red
    EXPECT_FLOAT_EQ(b[17], 0.01f);
    // Detector 2 still holds the default bias 0.01, but type 4 does not use it, so the block must
    // carry 0.
    EXPECT_EQ(b[18], 0.0f);
    EXPECT_EQ(flags[1], 1.0f);
    EXPECT_EQ(flags[2], 1.0f);
    // The geometry flags follow the four enable flags, which puts detector 2 at 4 + 2.
    EXPECT_EQ(flags[6], 1.0f);
    EXPECT_EQ(flags[3], 1.0f);  // an unknown kind counts as on
    EXPECT_EQ(b[3], 0.0f);
    EXPECT_EQ(b[37], 0.0f);
    for (float x : b) EXPECT_TRUE(std::isfinite(x));
}

// Every float of both blocks for four detectors of four kinds, several colours and a fade, with
// the values worked out by hand.
TEST(OutlineBlocks, EveryFloatOfBothBlocks) {
    uOutlineFilter f;
    // Types 1 to 4 appear once each, and every row has its own ranges and bias, so a value taken
    // from the wrong detector shows up.
    const struct {
        int32_t type;
        uint32_t idStart, idEnd;
        float depthStart, depthEnd, bias;
    } detectors[4] = {{1, 10, 200, 50.0f, 250.0f, 0.02f},
                      {2, 0, 255, 0.0f, 300.0f, 0.03f},
                      {3, 51, 102, 100.0f, 600.0f, 0.04f},
                      {4, 5, 6, 0.0f, 1000.0f, 0.05f}};
    for (uint32_t i = 0; i < 4; ++i) {
        uOutlineFilter::Detector& d = f.mDetector[i];
        d.mType = detectors[i].type;
        d.mIDStart = detectors[i].idStart;
        d.mIDEnd = detectors[i].idEnd;
        d.mDepthStart = detectors[i].depthStart;
        d.mDepthEnd = detectors[i].depthEnd;
        d.mDepthBias = detectors[i].bias;
        // The values differ by channel as well as by detector: element 1 is (0.2, 0.4, 0.1, 0.9),
        // so swapped channels or elements fail.
        f.mColor[i] = {0.1f * float(i + 1), 0.2f * float(i + 1), 0.05f * float(i + 1),
                       1.0f - 0.1f * float(i)};
    }
    f.mMultiColor = true;
    f.mFadeStart = 100.0f;
    f.mFadeEnd = 600.0f;
    f.mFadeLimite = 0.25f;
    f.mGeometryThick = 3.0f;
    f.mGeometryIDTest = true;
    // Type 1 sets the geometry marker in float 41 and creates no work textures, so this test needs
    // no render fixture.
    f.setOutlineType(1);
    float b[uOutlineFilter::kBlockFloats], flags[8];
    f.fillBlocks(b, flags, 480.0f, 2.0f);
    // One row per detector: id start, id end, depth start and the reciprocal of the depth range.
    // The first range is 250 - 50, hence 1/200; in the third row 51 / 255 and 102 / 255 come to
    // 0.2 and 0.4.
    const float ids[16] = {10.0f / 255, 200.0f / 255, 50.0f, 1.0f / 200.0f,
                           0.0f,        1.0f,         0.0f,  1.0f / 300.0f,
                           0.2f,        0.4f,         100.0f, 1.0f / 500.0f,
                           5.0f / 255,  6.0f / 255,   0.0f,  1.0f / 1000.0f};
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(b[k], ids[k]) << k;
    const float bias[4] = {0.0f, 0.03f, 0.04f, 0.0f};  // kinds 2 and 3 only
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b[16 + i], bias[i]) << i;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(b[20 + 4 * i], 0.1f * float(i + 1)) << i;
        EXPECT_FLOAT_EQ(b[21 + 4 * i], 0.2f * float(i + 1)) << i;
        EXPECT_FLOAT_EQ(b[22 + 4 * i], 0.05f * float(i + 1)) << i;
        EXPECT_FLOAT_EQ(b[23 + 4 * i], 1.0f - 0.1f * float(i)) << i;
    }
    EXPECT_FLOAT_EQ(b[36], 100.0f);
    EXPECT_FLOAT_EQ(b[37], 1.0f / 500.0f);
    EXPECT_FLOAT_EQ(b[38], 0.25f);
    EXPECT_FLOAT_EQ(b[39], 6.0f / 960.0f);  // 2 x 3 / (480 x 2)
    EXPECT_EQ(b[40], 1.0f);
    EXPECT_EQ(b[41], 1.0f);
    // All four types are non-zero, so all four enable flags are set, but only the last detector
    // has type 4.
    const float wantFlags[8] = {1, 1, 1, 1, 0, 0, 0, 1};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(flags[k], wantFlags[k]) << k;

    // The geometry marker only for the geometry outline, the id test as 0 when off, and a
    // kind past 4 is no geometry shell.
    f.mGeometryIDTest = false;
    f.mDetector[3].mType = 5;
    // Type 3 asks for work textures on the way. Where no render system exists they come out null,
    // which does not matter because fillBlocks never reads them.
    for (int32_t type : {2, 3, 0}) {
        f.setOutlineType(type);
        f.fillBlocks(b, flags, 480.0f, 2.0f);
        EXPECT_EQ(b[40], 0.0f) << type;
        EXPECT_EQ(b[41], 0.0f) << type;
        EXPECT_EQ(flags[3], 1.0f) << type;
        EXPECT_EQ(flags[7], 0.0f) << type;
    }
}

// Level 5 must act like level 2, and types -1, 0 and 5 have no chain, so both results are 0
// whatever the level.
TEST(OutlineFunctions, FilterAndCompositeTables) {
    const struct {
        int32_t type;
        uint32_t level, first, second;
    } rows[] = {{0, 0, 0, 0},       {1, 0, 1633, 0},    {1, 1, 1635, 1634}, {1, 5, 1637, 1636},
                {2, 0, 1638, 0},    {3, 1, 1639, 1640}, {4, 2, 1641, 1642}, {5, 0, 0, 0},
                {-1, 1, 0, 0}};
    for (const auto& r : rows) {
        // Both start at 1, so an expected 0 proves that the function writes its outputs instead of
        // leaving them alone.
        uint32_t first = 1, second = 1;
        uOutlineFilter::filterFunctions(r.type, r.level, &first, &second);
        EXPECT_EQ(first, r.first) << r.type << "/" << r.level;
        EXPECT_EQ(second, r.second) << r.type << "/" << r.level;
    }
    EXPECT_EQ(uOutlineFilter::compositeFunction(0), 1647u);
    EXPECT_EQ(uOutlineFilter::compositeFunction(4), 1645u);
    EXPECT_EQ(uOutlineFilter::compositeFunction(3), 1644u);
}

// Gives the tests a render system, without which setOutlineType could not create the work
// textures. The sizes expected below rest on its 1280 x 720 screen.
class OutlineTextures : public nDraw::test::RenderFixture {};

// Walks one filter through types 3, 4, 4 again, 2 and 5, covering creation, replacement, an
// unchanged value, release and a change made through the property list.
TEST_F(OutlineTextures, ExistWhileTheTypeIsThreeOrMore) {
    uOutlineFilter f;
    EXPECT_EQ(f.mpTemp1, nullptr);
    f.setOutlineType(3);
    ASSERT_NE(f.mpTemp1, nullptr);
    ASSERT_NE(f.mpTempMini2, nullptr);
    EXPECT_EQ(f.mpTemp1->getWidth(), 1280u);
    EXPECT_EQ(f.mpTemp2->getHeight(), 720u);
    EXPECT_EQ(f.mpTempMini1->getWidth(), 640u);
    EXPECT_EQ(f.mpTempMini2->getHeight(), 360u);
    // Both full-size textures at the render size, both small ones at half of it.
    for (nDraw::Texture* t : {f.mpTemp1, f.mpTemp2, f.mpTempMini1, f.mpTempMini2}) ASSERT_NE(t, nullptr);
    for (nDraw::Texture* t : {f.mpTemp1, f.mpTemp2}) {
        EXPECT_EQ(t->getWidth(), 1280u);
        EXPECT_EQ(t->getHeight(), 720u);
    }
    for (nDraw::Texture* t : {f.mpTempMini1, f.mpTempMini2}) {
        EXPECT_EQ(t->getWidth(), 640u);
        EXPECT_EQ(t->getHeight(), 360u);
    }
    // The number a target reports when it was asked for with kFormatA8R8G8B8.
    EXPECT_EQ(f.mpTemp1->getFormat(), 39u);
    EXPECT_TRUE(f.mpTemp1->isNamedTarget());
    f.setOutlineType(4);
    EXPECT_NE(f.mpTemp1, nullptr);
    // Taken after the change from 3 to 4, because that change releases the old textures and makes
    // new ones.
    nDraw::Texture* kept = f.mpTemp1;
    // The same value returns early, so the pointer must not move.
    f.setOutlineType(4);
    EXPECT_EQ(f.mpTemp1, kept);
    f.setOutlineType(2);
    EXPECT_EQ(f.mpTemp1, nullptr);
    EXPECT_EQ(f.mpTempMini2, nullptr);
    JxPropertyList list;
    f.registerProperties(&list);
    JxProperty* type = list.findPropertyByName("mOutlineType");
    ASSERT_NE(type, nullptr);
    // Writing through the property has to reach setOutlineType, not just the member; the texture
    // checked below exists only if the setter ran.
    type->setU32(5);
    EXPECT_EQ(f.getOutlineType(), 5);
    EXPECT_NE(f.mpTemp2, nullptr);
    for (const char* name : {"mGeometryThick", "mGeometryIDTest", "mDetector", "mFadeEnable",
                             "mFadeStart", "mFadeEnd", "mFadeLimite", "mFilterType",
                             "mFilterLevel", "mCompositeType", "mMultiColor", "mColor"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    list.releaseAll();
}

TEST_F(OutlineTextures, PropertyTypesAttributesAndMembers) {
    uOutlineFilter f;
    // The rows follow the order of registration. The last value is the address of the member
    // behind a record; mOutlineType has none listed because it works through accessors.
    filter_test::expectPublishedAfterBase(
        f, {{"Outline", kJxPropGroup, 6},
            {"mOutlineType", kJxPropS32, kJxPropAttrAccessor},
            {"mGeometryThick", kJxPropF32, 0, &f.mGeometryThick},
            {"mGeometryIDTest", kJxPropBool, 0, &f.mGeometryIDTest},
            {"Detector", kJxPropGroup, 6},
            {"mDetector", kJxPropClass, kJxPropAttrArray, f.mDetector},
            {"Fade", kJxPropGroup, 6},
            {"mFadeEnable", kJxPropBool, 0, &f.mFadeEnable},
            {"mFadeStart", kJxPropF32, 0, &f.mFadeStart},
            {"mFadeEnd", kJxPropF32, 0, &f.mFadeEnd},
            {"mFadeLimite", kJxPropF32, 0, &f.mFadeLimite},
            {"Filtering", kJxPropGroup, 6},
            {"mFilterType", kJxPropS32, 0, &f.mFilterType},
            {"mFilterLevel", kJxPropU32, 0, &f.mFilterLevel},
            {"Composite", kJxPropGroup, 6},
            {"mCompositeType", kJxPropS32, 0, &f.mCompositeType},
            {"mMultiColor", kJxPropBool, 0, &f.mMultiColor},
            {"mColor", kJxPropVector4, kJxPropAttrArray, f.mColor}});
    JxPropertyList list;
    f.registerProperties(&list);
    for (const char* name : {"mDetector", "mColor"}) {
        const JxProperty* p = list.findPropertyByName(name);
        ASSERT_NE(p, nullptr);
        // The count has to match the length of the member arrays, or an edit by index would miss
        // elements or run past the end.
        EXPECT_EQ(p->mCount, 4u) << name;
    }
    list.releaseAll();
    // The detector's own records, no base ones.
    uOutlineFilter::Detector& det = f.mDetector[1];
    // Element 1 is used, so the addresses expected below differ from those of the first detector.
    JxPropertyList own;
    det.registerProperties(&own);
    const struct {
        const char* name;
        uint16_t type;
        const void* data;
    } rows[] = {{"mType", kJxPropS32, &det.mType},           {"mIDStart", kJxPropU32, &det.mIDStart},
                {"mIDEnd", kJxPropU32, &det.mIDEnd},         {"mDepthStart", kJxPropF32, &det.mDepthStart},
                {"mDepthEnd", kJxPropF32, &det.mDepthEnd},   {"mDepthBias", kJxPropF32, &det.mDepthBias}};
    // An exact count proves that the detector adds nothing beyond its own six members.
    ASSERT_EQ(own.getCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        const JxProperty* p = own.getAt(i);
        EXPECT_STREQ(p->mName, rows[i].name);
        EXPECT_EQ(p->mType, rows[i].type) << rows[i].name;
        EXPECT_EQ(p->mpData, rows[i].data) << rows[i].name;
    }
    own.releaseAll();
}

// A scene with a readable depth texture, recorded with the stand-in shader source (every
// function has a program, so every pass records).
class OutlineDraw : public filter_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        // The depth flag matters: drawScreenOutline returns at once when the scene has no depth
        // texture. The 64 x 48 size is the divisor behind the texture rectangles checked in the
        // later tests.
        mScene = new nDraw::Scene(64, 48, 0, 0, nDraw::Scene::kFlagReadableDepth, 0.0f, 0, 1, 3, 0);
    }
    void TearDown() override {
        // The scene goes before the base fixture is torn down. The null check covers a set-up that
        // stopped before creating it.
        if (mScene) mScene->release();
        FilterFixture::TearDown();
    }
    // Records one draw of the filter in a scene of its own. The inspector runs before endScene,
    // while the recorded entries and constant blocks can still be read, and gets the entry count
    // from before the draw so it can skip what the set-up recorded.
    template <class Inspect>
    void run(uOutlineFilter& f, Inspect inspect) {
        d().beginScene(mScene, 1, "Outline");
        d().setScenePass(21, true);
        d().setViewport(0, 0, 64, 48);
        const uint32_t before = d().getTagNum();
        f.draw(&d());
        inspect(d(), before);
        d().endScene();
    }
    // Entries of a kind from `from` on, those inside branches included.
    static uint32_t kinds(const cDraw& d, uint32_t from, uint32_t kind) {
        uint32_t n = 0;
        // A lambda cannot name itself, so it receives itself as an argument to descend into
        // branches.
        auto count = [&](const cDraw::CommandEntry* e, uint32_t num, auto& self) -> void {
            for (uint32_t i = 0; i < num; ++i) {
                const auto* w = static_cast<const uint32_t*>(d.fromRef(e[i].command));
                if (!w) continue;
                if (cDraw::headerKind(w[0]) == kind) ++n;
                // A branch stores the offset of its own entries within the entry area, so without
                // this step the commands recorded inside branches would not be counted.
                if (cDraw::headerKind(w[0]) == cDraw::kCmdBranch) {
                    const auto* b = reinterpret_cast<const cDraw::BranchCommand*>(w);
                    self(d.getEntryArea() + b->entries, b->count, self);
                }
            }
        };
        count(d.getEntries() + from, d.getTagNum() - from, count);
        return n;
    }
    nDraw::Scene* mScene = nullptr;
};

// A new filter draws nothing but leaves its blocks and function slots in the context.
TEST_F(OutlineDraw, NewFilterLeavesItsSettings) {
    uOutlineFilter f;
    run(f, [&](cDraw& d, uint32_t before) {
        // Type 0 takes none of the three paths, so no entry may be added, although draw has
        // already stored the settings.
        EXPECT_EQ(d.getTagNum(), before);
        const float* b = d.getConstantBlock(uOutlineFilter::kSlotBlock);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b[3], 1.0f / 300.0f);
        const float* flags = d.getConstantBlock(uOutlineFilter::kSlotFlags);
        ASSERT_NE(flags, nullptr);
        EXPECT_EQ(flags[0], 0.0f);
        // Composite type 0 with a single colour is row 0, column 0 of the composite table.
        EXPECT_TRUE(holds(uOutlineFilter::kSlotComposite, 1624));
        EXPECT_TRUE(holds(uOutlineFilter::kSlotKind, uOutlineFilter::kKindNone));
    });
}

// Screen outline with every detector off: the detect target is cleared; with one on, a detect
// pass and a composite are drawn.
TEST_F(OutlineDraw, ScreenOutlineClearOrDetect) {
    uOutlineFilter f;
    f.setOutlineType(3);
    uint32_t clears = 0, draws = 0;
    bool hasDepth = false;
    run(f, [&](cDraw& d, uint32_t before) {
        // Read inside the scene and kept, because the skip below has to happen outside the lambda.
        hasDepth = d.getScene()->mpDepthTexture != nullptr;
        clears = kinds(d, before, cDraw::kCmdClear);
        draws = kinds(d, before, cDraw::kCmdDraw);
    });
    if (!hasDepth) GTEST_SKIP() << "the primary scene has no depth texture";
    EXPECT_GE(clears, 1u);
    EXPECT_EQ(draws, 1u);  // the composite only
    // One enabled detector is enough to replace the clear by a detect quad.
    f.mDetector[0].mType = 1;
    run(f, [&](cDraw& d, uint32_t before) {
        clears = kinds(d, before, cDraw::kCmdClear);
        draws = kinds(d, before, cDraw::kCmdDraw);
    });
    EXPECT_EQ(draws, 2u);  // detect and composite
    // The level is still 0, so the chain has one filter pass after the reduction and no second
    // one.
    f.mFilterType = 3;
    run(f, [&](cDraw& d, uint32_t before) { draws = kinds(d, before, cDraw::kCmdDraw); });
    EXPECT_EQ(draws, 5u);  // detect, first pass, reduction, one filter pass, composite
}

// The settings a draw leaves in the context: detector kinds, composite variant and blend, fade;
// values outside the lists leave what the context held.
TEST_F(OutlineDraw, KindCompositeAndFadeSettings) {
    uOutlineFilter f;
    // Type 4 is expected to select kKindNone, just as type 0 does, since its edges come from
    // redrawn units.
    const int32_t kinds[4] = {1, 2, 3, 4};
    for (uint32_t i = 0; i < 4; ++i) f.mDetector[i].mType = kinds[i];
    f.mCompositeType = 1;
    f.mMultiColor = true;
    f.mFadeEnable = true;
    // The scene is opened by hand instead of through run, because the later draws must see what
    // the earlier ones left in the same context.
    d().beginScene(mScene, 1, "Outline");
    d().setScenePass(21, true);
    d().setViewport(0, 0, 64, 48);
    f.draw(&d());
    const uint32_t want[4] = {uOutlineFilter::kKindA, uOutlineFilter::kKindB,
                              uOutlineFilter::kKindC, uOutlineFilter::kKindNone};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(holds(uOutlineFilter::kSlotKind + i, want[i])) << i;
    // Row 1 of the composite table with several colours, so column 1.
    EXPECT_TRUE(holds(uOutlineFilter::kSlotComposite, 1628));
    EXPECT_EQ(blendState(), mShaders.stateOf(588));
    EXPECT_TRUE(holds(uOutlineFilter::kSlotFade, uOutlineFilter::kFadeOn));
    // Type 7 matches no case in draw, so the slots must still hold the kinds of the first draw;
    // composite type 3 is past the table in the same way.
    for (uint32_t i = 0; i < 4; ++i) f.mDetector[i].mType = 7;
    f.mCompositeType = 3;
    f.mFadeEnable = false;
    f.draw(&d());
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(holds(uOutlineFilter::kSlotKind + i, want[i])) << i;
    EXPECT_TRUE(holds(uOutlineFilter::kSlotComposite, 1628));
    EXPECT_EQ(blendState(), mShaders.stateOf(588));
    // Unlike the kinds, the fade slot is written on every draw, so switching the fade off does
    // take effect.
    EXPECT_TRUE(holds(uOutlineFilter::kSlotFade, uOutlineFilter::kSlotFade));
    f.mCompositeType = 0;
    f.mMultiColor = false;
    f.draw(&d());
    EXPECT_TRUE(holds(uOutlineFilter::kSlotComposite, 1624));
    EXPECT_EQ(blendState(), mShaders.stateOf(587));
    f.mCompositeType = 2;
    f.mMultiColor = true;
    f.draw(&d());
    // Type 2 with several colours reaches the last entry of the table.
    EXPECT_TRUE(holds(uOutlineFilter::kSlotComposite, 1629));
    d().endScene();
}

// Float 39 takes the viewport's height and the projection's [1][1].
TEST_F(OutlineDraw, ThicknessFromTheViewportHeightAndProjection) {
    uOutlineFilter f;
    f.mGeometryThick = 2.0f;
    JxMatrix44 view, proj;
    setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
    setPerspectiveFovRH(proj, 10.0f, 10000.0f, 1.0f, 2.0f);  // [0][0] is half of [1][1]
    // Guards the test itself: were the two elements equal, reading [0][0] by mistake would pass
    // unnoticed.
    ASSERT_NE(proj.m[0][0], proj.m[1][1]);
    d().beginScene(mScene, 1, "Outline");
    d().setCamera(view, proj, JxRect{0, 0, 64, 48}, 100.0f);
    d().setScenePass(21, true);
    d().setViewport(0, 0, 64, 48);
    f.draw(&d());
    const float* b = d().getConstantBlock(uOutlineFilter::kSlotBlock);
    ASSERT_NE(b, nullptr);
    // 2 x 2 over the viewport height 48 times [1][1]. The viewport is set after the camera, and
    // draw reads both from the context.
    EXPECT_FLOAT_EQ(b[39], 4.0f / (48.0f * proj.m[1][1]));
    d().endScene();
}

// Outline types past 5 draw nothing; detectors of kinds outside the list count as enabled, so
// the detect pass runs instead of the clear.
TEST_F(OutlineDraw, TypesPastFiveAndUnknownKinds) {
    uOutlineFilter f;
    f.setOutlineType(6);
    // The detector is on, so a draw count of 0 can only come from the outline type.
    f.mDetector[0].mType = 1;
    uint32_t draws = 0, clears = 0;
    run(f, [&](cDraw& d, uint32_t before) { draws = kinds(d, before, cDraw::kCmdDraw); });
    EXPECT_EQ(draws, 0u);
    f.setOutlineType(5);
    // A negative type is not 0, so it counts as enabled, which gives a detect quad and no clear.
    for (auto& det : f.mDetector) det.mType = -1;
    run(f, [&](cDraw& d, uint32_t before) {
        draws = kinds(d, before, cDraw::kCmdDraw);
        clears = kinds(d, before, cDraw::kCmdClear);
    });
    EXPECT_EQ(draws, 2u);  // detect and composite
    EXPECT_EQ(clears, 0u);
}

// The geometry outline has the units draw in scene pass 11 under the outline draw mask with the
// cull direction inverted, and puts the direction back.
TEST_F(OutlineDraw, GeometryOutlineDrawsTheUnitsInvertedInPassEleven) {
    // Registers a probe among the units, so that sUnit::drawUnits reaches it and the test can look
    // at the context at that moment.
    filter_test::UnitProbe units;
    ASSERT_TRUE(units.added());
    // Repeats the bit of the filter's own constant, which sits in an unnamed namespace and cannot
    // be used from here.
    constexpr uint32_t kCullFlip = 1u << 8;
    uint32_t pass = 0, kind = 0, cull = 0, priority = 0;
    // The state has to be captured during the unit's draw, because the filter has restored it by
    // the time draw returns.
    units.probe->look = [&](cDraw& c) {
        pass = c.getScenePass();
        // The priority sits above the low five bits of the pass word, so the shift brings it down.
        priority = c.getPassWord() >> 5;
        kind = c.getPassKind();
        cull = c.getState().core[cDraw::kRenderStateWord] & kCullFlip;
    };
    uOutlineFilter f;
    f.setOutlineType(1);
    f.mPriority = 7;
    d().beginScene(mScene, 1, "Outline");
    d().setScenePass(21, true);
    d().setViewport(0, 0, 64, 48);
    // Taken before the draw, so both the flip and the restoration are measured against the same
    // starting value.
    const uint32_t cullBefore = d().getState().core[cDraw::kRenderStateWord] & kCullFlip;
    f.draw(&d());
    ASSERT_EQ(units.probe->draws, 1);
    EXPECT_EQ(pass, 11u);
    EXPECT_EQ(kind, uOutlineFilter::kModelDrawMask);
    EXPECT_EQ(priority, 7u);  // the filter's priority, taken over from pass 16
    EXPECT_EQ(cull, cullBefore ^ kCullFlip);
    EXPECT_EQ(d().getState().core[cDraw::kRenderStateWord] & kCullFlip, cullBefore);
    d().endScene();
}

// The screen outline's geometry pass runs only for a detector of kind 4, with the units drawn
// inverted in pass 11 into the detect target.
TEST_F(OutlineDraw, ScreenOutlineGeometryPassOnlyForKindFour) {
    if (!mScene->mpDepthTexture) GTEST_SKIP() << "no depth texture";
    filter_test::UnitProbe units;
    ASSERT_TRUE(units.added());
    constexpr uint32_t kCullFlip = 1u << 8;
    uint32_t pass = 0, cull = 0;
    units.probe->look = [&](cDraw& c) {
        pass = c.getScenePass();
        cull = c.getState().core[cDraw::kRenderStateWord] & kCullFlip;
    };
    uOutlineFilter f;
    f.setOutlineType(3);
    f.mDetector[0].mType = 1;
    f.mDetector[1].mType = 2;
    f.mDetector[2].mType = 3;
    // Types 1 to 3 are all edges found in screen space, so the units must not be drawn. The
    // recorded entries do not matter here, only the probe's count.
    run(f, [&](cDraw&, uint32_t) {});
    EXPECT_EQ(units.probe->draws, 0);
    f.mDetector[3].mType = 4;
    uint32_t cullBefore = 0;
    d().beginScene(mScene, 1, "Outline");
    d().setScenePass(21, true);
    d().setViewport(0, 0, 64, 48);
    // Read inside the new scene, so it is the direction that this draw actually starts from.
    cullBefore = d().getState().core[cDraw::kRenderStateWord] & kCullFlip;
    f.draw(&d());
    // The direction is put back after the units (the composite and what follows keep it).
    EXPECT_EQ(d().getState().core[cDraw::kRenderStateWord] & kCullFlip, cullBefore);
    d().endScene();
    // The first run added nothing, so one draw in total belongs to the detector of type 4.
    ASSERT_EQ(units.probe->draws, 1);
    EXPECT_EQ(pass, 11u);
    EXPECT_EQ(cull, cullBefore ^ kCullFlip);
}

// A context recording every program look-up, with an id texture in the scene's stencil slot.
class OutlinePasses : public OutlineDraw {
protected:
    void SetUp() override {
        OutlineDraw::SetUp();
        // Keeps the slots of every program look-up. A quad makes one look-up, so history entry i
        // belongs to draw i, which the helpers below rely on.
        mShaders.keepHistory = true;
        std::vector<uint32_t> texels(64 * 48, 0xFF010000u);
        mIds = nDraw::Texture::init2D(64, 48, 1, 1, nDraw::kFormatA8R8G8B8,
                                      nDraw::Buffer::kUsageManaged, 0, nullptr, texels.data());
        ASSERT_NE(mIds, nullptr);
        // The scene's own texture is set aside so that TearDown can put it back before the scene
        // is released.
        mSavedIds = mScene->mpStencil;
        mScene->mpStencil = mIds;
    }
    void TearDown() override {
        // The order matters: the scene gets its own texture back first, then the test's texture is
        // released, and only after that does the base release the scene.
        if (mScene) mScene->mpStencil = mSavedIds;
        if (mIds) mIds->release();
        OutlineDraw::TearDown();
    }
    // The draw commands from `from` on, those inside branches included, in order.
    std::vector<const uint32_t*> drawCommands(uint32_t from) const {
        // Goes through branches as kinds does, but keeps the commands themselves, so a test can
        // match the order of the quads and read their vertices.
        std::vector<const uint32_t*> out;
        const cDraw& c = *mDraw;
        auto walk = [&](const cDraw::CommandEntry* e, uint32_t num, auto& self) -> void {
            for (uint32_t i = 0; i < num; ++i) {
                const auto* w = static_cast<const uint32_t*>(c.fromRef(e[i].command));
                if (!w) continue;
                if (cDraw::headerKind(w[0]) == cDraw::kCmdDraw) out.push_back(w);
                if (cDraw::headerKind(w[0]) == cDraw::kCmdBranch) {
                    const auto* b = reinterpret_cast<const cDraw::BranchCommand*>(w);
                    self(c.getEntryArea() + b->entries, b->count, self);
                }
            }
        };
        walk(c.getEntries() + from, c.getTagNum() - from, walk);
        return out;
    }
    // The texture rectangle of a filter quad: (uL, vT, uR, vB).
    std::vector<float> texRect(const uint32_t* cmd) const {
        // Word 4 of the command refers to its vertex stream, whose word 5 is the byte offset of
        // the vertices, and word 6 is the first vertex. A vertex has 16 bytes, four floats with
        // the texture coordinates last.
        const auto* stream = static_cast<const uint32_t*>(mDraw->fromRef(cmd[4]));
        const auto* v = reinterpret_cast<const float*>(mMemory.getLockedVertices() + stream[5] +
                                                       cmd[6] * 16);
        // Vertex 0 gives left and top at 2 and 3, vertex 2 gives the right at 8 + 2, and vertex 1
        // gives the bottom at 4 + 3.
        return {v[2], v[3], v[10], v[7]};
    }
    uint32_t entryIn(size_t draw, uint32_t slot) const {
        // The tag marks a slot that holds a default entry; removing it leaves the entry number.
        return mShaders.history[draw][slot].object & ~cDraw::kDefaultObjectTag;
    }
    const void* textureIn(size_t draw, uint32_t slot) {
        return mMemory.resolveObject(mShaders.history[draw][slot].object);
    }
    const float* blockIn(size_t draw, uint32_t slot) const {
        // Drops the low four bits to get the reference of the block.
        return static_cast<const float*>(
            mDraw->fromRef(mShaders.history[draw][slot].object & ~15u));
    }
    static void expectRect(const std::vector<float>& got, float l, float t, float r, float b) {
        ASSERT_EQ(got.size(), 4u);
        EXPECT_FLOAT_EQ(got[0], l);
        EXPECT_FLOAT_EQ(got[1], t);
        EXPECT_FLOAT_EQ(got[2], r);
        EXPECT_FLOAT_EQ(got[3], b);
    }
    nDraw::Texture* mIds = nullptr;
    nDraw::Texture* mSavedIds = nullptr;
};

// The stencil outline: one quad with the stencil function over the ids, every detector enabled
// in block 590, the viewport's rectangle of the main target.
TEST_F(OutlinePasses, StencilOutline) {
    uOutlineFilter f;
    f.setOutlineType(2);
    d().beginScene(mScene, 1, "Outline");
    d().setScenePass(21, true);
    // A viewport away from the origin shows that the quad reads the matching part of the id
    // texture and not all of it.
    d().setViewport(8, 4, 40, 28);
    const uint32_t before = d().getTagNum();
    mShaders.history.clear();
    f.draw(&d());
    const auto draws = drawCommands(before);
    ASSERT_EQ(draws.size(), 1u);
    // A single look-up keeps index 0 below tied to the one quad.
    ASSERT_EQ(mShaders.history.size(), 1u);
    EXPECT_EQ(entryIn(0, uOutlineFilter::kSlotChoice), uOutlineFilter::kChoiceStencil);
    EXPECT_EQ(textureIn(0, uOutlineFilter::kSlotSource), mIds);
    // The detectors are left at type 0, so these ones can only come from the block that the
    // stencil path writes over draw's own.
    const float* flags = blockIn(0, uOutlineFilter::kSlotFlags);
    ASSERT_NE(flags, nullptr);
    const float all[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(flags[k], all[k]) << k;
    // The scene pass is held from bit 27 of an entry's key upwards.
    EXPECT_EQ(draws[0] ? (d().getEntries()[before].key >> 27) : 0u, 21u);
    expectRect(texRect(draws[0]), 8.0f / 64, 4.0f / 48, 40.0f / 64, 28.0f / 48);
    d().endScene();
}

// The screen outline's chain, pass by pass, for the three shapes of chain: functions, inputs,
// sampling and the rectangles read (R, or R/2 of Z/2 at half size) in a viewport away from the
// origin.
TEST_F(OutlinePasses, ScreenOutlineChains) {
    if (!mScene->mpDepthTexture) GTEST_SKIP() << "no depth texture";
    uOutlineFilter f;
    f.setOutlineType(3);
    f.mDetector[0].mType = 1;
    ASSERT_NE(f.mpTempMini2, nullptr);
    nDraw::Texture* D = mScene->mpDepthTexture;
    nDraw::Texture* picture = mScene->getPassResult(21);
    const uint32_t def = 1195;  // the choice slot's own default: the reduction
    // What tells one pass from another: the function in the choice slot and the texture it reads.
    // The source also shows where the pass before it wrote.
    struct Pass {
        uint32_t choice;
        const void* source;
    };
    // Type 4 at level 2 is the longest chain: detect, first filter, reduction, two filter passes
    // and composite. Type 3 at level 0 leaves out the second filter pass, type 2 stays at full
    // size, and type 0 composites mpTemp1 directly and ignores its level of 1.
    struct Case {
        int32_t type;
        uint32_t level;
        std::vector<Pass> passes;  // detect .. composite
        bool half;
    } cases[] = {
        {4, 2,
         {{1648, mIds}, {1643, f.mpTemp1}, {def, f.mpTemp2}, {1641, f.mpTempMini2},
          {1642, f.mpTempMini1}, {1645, f.mpTempMini2}},
         true},
        {3, 0,
         {{1648, mIds}, {1643, f.mpTemp1}, {def, f.mpTemp2}, {1638, f.mpTempMini2},
          {1644, f.mpTempMini1}},
         true},
        {2, 1,
         {{1648, mIds}, {1643, f.mpTemp1}, {1639, f.mpTemp2}, {1640, f.mpTemp1},
          {1644, f.mpTemp2}},
         false},
        {0, 1, {{1648, mIds}, {1647, f.mpTemp1}}, false},
    };
    for (const Case& c : cases) {
        // Puts type and level into one number for failure messages: 42 is type 4, level 2.
        SCOPED_TRACE(c.type * 10 + int32_t(c.level));
        f.mFilterType = c.type;
        f.mFilterLevel = c.level;
        d().beginScene(mScene, 1, "Outline");
        d().setScenePass(21, true);
        // All four sides are even, so halving them loses nothing and the half-size rectangle is
        // exact.
        d().setViewport(2, 4, 62, 46);
        const uint32_t before = d().getTagNum();
        // Cleared after the scene is set up, so that look-up i is pass i of this case.
        mShaders.history.clear();
        f.draw(&d());
        const auto draws = drawCommands(before);
        ASSERT_EQ(draws.size(), c.passes.size());
        ASSERT_EQ(mShaders.history.size(), c.passes.size());
        for (size_t i = 0; i < c.passes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(entryIn(i, uOutlineFilter::kSlotChoice), c.passes[i].choice);
            EXPECT_EQ(textureIn(i, uOutlineFilter::kSlotSource), c.passes[i].source);
        }
        EXPECT_EQ(textureIn(0, uOutlineFilter::kSlotDepth), D);
        // Without a filter, draw 1 is already the composite, which is checked below.
        if (c.type != 0) EXPECT_EQ(textureIn(1, uOutlineFilter::kSlotDepth), D);
        const size_t last = c.passes.size() - 1;
        EXPECT_EQ(textureIn(last, uOutlineFilter::kSlotDepth), D);
        EXPECT_EQ(textureIn(last, uOutlineFilter::kSlotPicture), picture);
        // The composite must sample the way the reduced texture needs, so it follows the same
        // types as the reduction.
        EXPECT_EQ(entryIn(last, uOutlineFilter::kSlotSampling), c.half ? 357u : 356u);
        if (c.type == 4) {
            // mpTemp2 still holds the full-size output of the first filter pass, since the later
            // passes write to the small textures.
            EXPECT_EQ(textureIn(last, uOutlineFilter::kSlotSecond), f.mpTemp2);
        }
        // R = (2, 4, 62, 46) of Z = 64 x 48; at half size (1, 2, 31, 23) of 32 x 24.
        expectRect(texRect(draws[0]), 2.0f / 64, 4.0f / 48, 62.0f / 64, 46.0f / 48);
        if (c.half) {
            // The reduction draws into the small texture but still reads a full-size one, so its
            // rectangle is the full one.
            EXPECT_EQ(entryIn(2, uOutlineFilter::kSlotSampling), 357u);
            expectRect(texRect(draws[2]), 2.0f / 64, 4.0f / 48, 62.0f / 64, 46.0f / 48);
            // The composite is included: it draws over the full viewport but reads the small
            // result, so it uses the halved rectangle and size.
            for (size_t i = 3; i <= last; ++i)
                expectRect(texRect(draws[i]), 1.0f / 32, 2.0f / 24, 31.0f / 32, 23.0f / 24);
        } else {
            for (size_t i = 1; i <= last; ++i)
                expectRect(texRect(draws[i]), 2.0f / 64, 4.0f / 48, 62.0f / 64, 46.0f / 48);
        }
        d().endScene();
    }
}

}  // namespace
