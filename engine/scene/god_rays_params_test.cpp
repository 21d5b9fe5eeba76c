/*
 * Checks the settings block on its own, the render targets it makes for each mode, and the filter
 * that rebuilds them. The plain block tests need no renderer and use made-up pointers; the others
 * run on a render fixture whose screen is 1280 x 720 in gamma-correct rendering. Expected targets
 * are written as name, size, format and flags and compared by one helper. Tests on the filter call
 * moveLate first to clear the dirty mark, so that a later mark can come only from the call under
 * test.
 */
#include "engine/scene/god_rays_params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/core/property_list.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"
#include "engine/scene/filter_test_support.h"

namespace {

// Whether `t` is the named target `name` of `group`: a probe of the same description under that
// name shares its device texture, one under another name of the group does not.
bool isNamed(nDraw::Texture* t, const char* group, const char* name) {
    // An unnamed texture is turned away before the probes, which make sense for named targets
    // alone.
    if (!t || !t->isNamedTarget()) return false;
    // Asks the renderer for a target that differs from the tested one in nothing but the name,
    // then compares device textures rather than wrapper pointers.
    auto probe = [&](const char* n) {
        nDraw::Texture* p = nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
            group, n, t->getWidth(), t->getHeight(), 1, 1, t->getFormat(), 2, t->getMiscFlags()});
        const bool same = p && p->getDeviceTexture().tex2D == t->getDeviceTexture().tex2D;
        // The probe holds a reference of its own, which is given back after the comparison so that
        // no extra one is left.
        if (p) p->release();
        return same;
    };
    // The second probe guards the first: if equal descriptions shared a texture whatever their
    // name, the first would pass for a wrong name too.
    return probe(name) && !probe("NoSuchTarget");
}

// The flag word the renderer keeps for a texture asked for with `flags` (it adds its encoding
// bits in gamma-correct rendering).
uint32_t madeFlags(uint32_t format, uint32_t flags) {
    // Makes a throwaway 1 x 1 texture and reads its flags back, so the expected value follows the
    // renderer's own additions instead of repeating them here.
    nDraw::Texture* t = nDraw::Texture::init2D(1, 1, 1, 1, format, 2, flags, nullptr, nullptr);
    // A failed creation gives all ones instead of reading through a null pointer.
    const uint32_t out = t ? t->getMiscFlags() : 0xFFFFFFFFu;
    if (t) t->release();
    return out;
}

// One row of the target tables. Format and flags are the raw numbers asked for, so a changed
// constant in the header shows up as a failure.
struct Expected {
    const char* name;  // null: unnamed
    uint32_t w, h, format, flags;
};

// The assertion on null leaves this helper only; the calling test goes on to its next texture.
void expectTexture(nDraw::Texture* t, const Expected& e, const char* group) {
    ASSERT_NE(t, nullptr) << (e.name ? e.name : "unnamed");
    SCOPED_TRACE(e.name ? e.name : "unnamed");
    EXPECT_EQ(t->getWidth(), e.w);
    EXPECT_EQ(t->getHeight(), e.h);
    EXPECT_EQ(t->getFormat(), e.format);
    // The flags are compared after both sides have been through the renderer, since the raw
    // request need not equal what a texture reports.
    EXPECT_EQ(t->getMiscFlags(), madeFlags(e.format, e.flags));
    EXPECT_EQ(t->getLevelCount(), 1u);
    if (e.name)
        EXPECT_TRUE(isNamed(t, group, e.name));
    else
        EXPECT_FALSE(t->isNamedTarget());
}

// The block under test is separate from the filter, which serves just as the owner whose class
// name becomes the target group. The filter's own block stays without targets, as its moveLate is
// not called here.
class GodRaysTargets : public nDraw::test::RenderFixture {
protected:
    void TearDown() override {
        // The block does not free its textures when it is destroyed, so they are released by hand,
        // and before the base fixture is torn down.
        mBlock.releaseTargets();
        mFilter.reset();
        RenderFixture::TearDown();
    }
    // A block of the given settings with its targets made for a god-rays filter.
    void make(uint32_t mode, uint32_t quality, bool shadow) {
        // Starts from the defaults, which drop the block's pointers without a release; a test that
        // calls this again has to release the targets first.
        mFilter = std::make_unique<uGodRaysFilter>();
        mBlock.setDefaults();
        // Replaces the mode and quality bits and keeps the rest: for mode 0 and quality 1 the
        // default 0x40312 becomes 0x40310. Both values must be below 16 to stay in their fields.
        mBlock.mFlags = (mBlock.mFlags & ~0xFFu) | mode | (quality << 4);
        mBlock.setFlag(GodRaysParams::kUseShadow, shadow);
        mBlock.createTargets(mFilter.get());
    }
    GodRaysParams mBlock;
    std::unique_ptr<uGodRaysFilter> mFilter;
};

TEST(GodRaysBlock, Defaults) {
    GodRaysParams p;
    // Starting from all ones shows that the defaults clear bits and do not merely set them.
    p.mFlags = 0xFFFFFFFFu;
    // A made-up address that must never be followed: the defaults have to overwrite the pointer
    // without releasing it.
    p.mpFinal = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x10));
    p.setDefaults();
    // The mask leaves out bits 21 and up, some of which keep their old values by design.
    EXPECT_EQ(p.mFlags & 0x1FFFFFu, 2u | (1u << 4) | (3u << 8) | (1u << 18));
    EXPECT_EQ(p.getMode(), 2u);
    EXPECT_EQ(p.getQuality(), 1u);
    EXPECT_EQ(p.getIterativeNum(), 3u);
    EXPECT_FALSE(p.hasFlag(GodRaysParams::kUseOcclusionAlpha));
    EXPECT_FALSE(p.hasFlag(GodRaysParams::kAngleFade));
    EXPECT_FALSE(p.hasFlag(GodRaysParams::kEdgeFade));
    EXPECT_FLOAT_EQ(p.mDecay, 0.9f);
    EXPECT_FLOAT_EQ(p.mStartZ, 10000.0f);
    EXPECT_FLOAT_EQ(p.mEndZ, 20000.0f);
    EXPECT_FLOAT_EQ(p.mOcclusionSphereRadius, 0.5f);
    EXPECT_FLOAT_EQ(p.mDirection.y, 1.0f);
    EXPECT_FLOAT_EQ(p.mDirectionLength, 10000.0f);
    EXPECT_EQ(p.mpFinal, nullptr);
}

TEST(GodRaysBlock, AssignKeepsTheEightTextures) {
    GodRaysParams a, b;
    // Stands in for a texture; assign only moves pointers about, so it is not followed.
    auto* fake = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x1000));
    for (auto*& t : a.mpBlur) t = fake;
    a.mpFinal = a.mpTempTexture = a.mpOcclusionFactor = fake;
    b.mDecay = 0.25f;
    b.mFlags = 0x1234;
    b.mColor = {0.5f, 0.25f, 0.125f, 1.0f};
    // Differs from the address in the receiving block, so a pointer copied by mistake would show.
    b.mpFinal = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x2000));
    EXPECT_EQ(&a.assign(b), &a);
    EXPECT_FLOAT_EQ(a.mDecay, 0.25f);
    EXPECT_EQ(a.mFlags, 0x1234u);
    EXPECT_FLOAT_EQ(a.mColor.y, 0.25f);
    for (auto* t : a.mpBlur) EXPECT_EQ(t, fake);
    EXPECT_EQ(a.mpFinal, fake);
    EXPECT_EQ(a.mpTempTexture, fake);
    EXPECT_EQ(a.mpOcclusionFactor, fake);
    EXPECT_TRUE(a.hasTargets());
    // One gap in the middle of the array is enough to make the set incomplete.
    a.mpBlur[3] = nullptr;
    EXPECT_FALSE(a.hasTargets());
}

TEST(GodRaysBlock, Sizes) {
    const struct {
        uint32_t q;
        // The first three rows halve 1280 x 720 once, twice and three times. Quality 3 is the
        // first without a size and 15 the largest the field can hold.
        int32_t w, h, pw, ph;
    } rows[] = {{0, 640, 360, 1024, 1024}, {1, 320, 180, 1024, 512}, {2, 160, 90, 512, 256},
                {3, 0, 0, 0, 0},         {15, 0, 0, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.q);
        const JxPoint s = GodRaysParams::shiftedSize(1280, 720, r.q);
        EXPECT_EQ(s.x, r.w);
        EXPECT_EQ(s.y, r.h);
        const JxPoint p = GodRaysParams::polarSize(r.q);
        EXPECT_EQ(p.x, r.pw);
        EXPECT_EQ(p.y, r.ph);
    }
}

// The render-target table at 1280 x 720 in gamma-correct rendering.
TEST_F(GodRaysTargets, ModeTwoQualityOne) {
    // Quality 1 gives 1280 >> 2 = 320 by 720 >> 2 = 180 for the work targets and twice that for
    // the result.
    make(2, 1, false);
    const char* g = "uGodRaysFilter";
    expectTexture(mBlock.mpBlur[0], {"TempTexture00", 320, 180, 40, 0x408002}, g);
    expectTexture(mBlock.mpBlur[1], {"TempTexture01", 320, 180, 40, 0x408002}, g);
    expectTexture(mBlock.mpTempTexture, {"TempTexture02", 320, 180, 40, 0x408002}, g);
    expectTexture(mBlock.mpFinal, {nullptr, 640, 360, 40, 0x408002}, g);
    // Mode 2 works with two blur targets, so the other three must stay null and the full set is
    // never complete.
    for (int i = 2; i < 5; ++i) EXPECT_EQ(mBlock.mpBlur[i], nullptr);
    EXPECT_EQ(mBlock.mpOcclusionFactor, nullptr);
    EXPECT_FALSE(mBlock.hasTargets());
}

TEST_F(GodRaysTargets, ModeTwoWithShadow) {
    // Sizes, names and formats match the case without shadow; the flags alone change, from
    // 0x408002 to 2.
    make(2, 1, true);
    const char* g = "uGodRaysFilter";
    expectTexture(mBlock.mpBlur[0], {"TempTexture00", 320, 180, 40, 2}, g);
    expectTexture(mBlock.mpBlur[1], {"TempTexture01", 320, 180, 40, 2}, g);
    expectTexture(mBlock.mpTempTexture, {"TempTexture02", 320, 180, 40, 2}, g);
    expectTexture(mBlock.mpFinal, {nullptr, 640, 360, 40, 2}, g);
}

TEST_F(GodRaysTargets, ModeOneQualityZero) {
    make(1, 0, false);
    const char* g = "uGodRaysFilter";
    // The gathering target has format 2 where its neighbours have 40, and flags of 2 even without
    // shadow.
    expectTexture(mBlock.mpBlur[0], {"TempTexture00", 640, 360, 2, 2}, g);
    expectTexture(mBlock.mpTempTexture, {"TempTexture01", 640, 360, 40, 0x408002}, g);
    // At quality 0 the doubled work size is the whole screen again: 640 x 2 by 360 x 2.
    expectTexture(mBlock.mpFinal, {nullptr, 1280, 720, 40, 2}, g);
    EXPECT_EQ(mBlock.mpBlur[1], nullptr);
}

TEST_F(GodRaysTargets, ModeZeroQualityOneAndItsOcclusionTexture) {
    make(0, 1, false);
    const char* g = "uGodRaysFilter";
    // Half the screen, taken from the screen and not from the quality; the polar targets below do
    // not follow the screen.
    expectTexture(mBlock.mpFinal, {nullptr, 640, 360, 40, 0x408002}, g);
    expectTexture(mBlock.mpTempTexture, {"TempTexture01", 1024, 512, 40, 0x408002}, g);
    // The width stays at 1024 while the height runs from 512 >> 1 = 256 to 512 >> 5 = 16. These
    // flags lack the 2 that the other two targets carry.
    const Expected chain[5] = {{"TempTexture02", 1024, 256, 40, 0x408000},
                               {"TempTexture03", 1024, 128, 40, 0x408000},
                               {"TempTexture04", 1024, 64, 40, 0x408000},
                               {"TempTexture05", 1024, 32, 40, 0x408000},
                               {"TempTexture06", 1024, 16, 40, 0x408000}};
    for (int i = 0; i < 5; ++i) expectTexture(mBlock.mpBlur[i], chain[i], g);
    EXPECT_FALSE(mBlock.hasTargets());
    // With an occlusion flag the 1 x 1 texture completes the set.
    mBlock.releaseTargets();
    mBlock.setFlag(GodRaysParams::kUseOcclusionAlpha, true);
    mBlock.createTargets(mFilter.get());
    // Format 39, not 40: the occlusion texture keeps the plain format in gamma-correct rendering
    // too.
    expectTexture(mBlock.mpOcclusionFactor, {nullptr, 1, 1, 39, 0}, g);
    EXPECT_TRUE(mBlock.hasTargets());
    // No flag: the occlusion texture goes even without a release first.
    mBlock.setFlag(GodRaysParams::kUseOcclusionAlpha, false);
    mBlock.createTargets(mFilter.get());
    EXPECT_EQ(mBlock.mpOcclusionFactor, nullptr);
}

// A quality above 2 asks for empty sizes: no texture is made for them.
TEST_F(GodRaysTargets, QualityAboveTwoMakesNoEmptyTargets) {
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        make(mode, 3, false);
        for (auto* t : mBlock.mpBlur) EXPECT_EQ(t, nullptr);
        EXPECT_EQ(mBlock.mpTempTexture, nullptr);
        // In mode 0 the result is sized from the screen, so it exists even at quality 3 and is
        // left out of this check.
        if (mode != 0) {
            EXPECT_EQ(mBlock.mpFinal, nullptr);
        }
        EXPECT_FALSE(mBlock.hasTargets());
        // Needed before the next round, because make resets the pointers without releasing them.
        mBlock.releaseTargets();
    }
    // Modes above 2 make the occlusion texture alone.
    make(5, 1, false);
    // The flag is set after make, which starts from defaults with both occlusion flags off, so the
    // targets are created a second time.
    mBlock.setFlag(GodRaysParams::kUseOcclusionBlurWidth, true);
    mBlock.createTargets(mFilter.get());
    EXPECT_NE(mBlock.mpOcclusionFactor, nullptr);
    EXPECT_EQ(mBlock.mpFinal, nullptr);
    EXPECT_EQ(mBlock.mpBlur[0], nullptr);
}

TEST_F(GodRaysTargets, FilterRebuildsOnlyWhenATargetSettingChanges) {
    uGodRaysFilter f;
    EXPECT_EQ(f.mPriority, 1024u);
    EXPECT_TRUE(f.isTargetsDirty());
    EXPECT_EQ(f.getParams().mpFinal, nullptr);
    // The first update builds the default setup: mode 2, quality 1, a result of 320 x 2 = 640
    // pixels in width.
    f.moveLate();
    EXPECT_FALSE(f.isTargetsDirty());
    ASSERT_NE(f.getParams().mpFinal, nullptr);
    EXPECT_EQ(f.getParams().mpFinal->getWidth(), 640u);

    // Table of accessor calls and whether each marks the targets dirty.
    const struct {
        // The lambdas capture nothing, which lets them be stored as plain function pointers. The
        // rows are a sequence, not independent cases: each starts from the state the rows before
        // it left, so moving one can change the expected mark of another.
        const char* what;
        void (*apply)(uGodRaysFilter&);
        bool dirty;
    } cases[] = {
        {"mode unchanged", [](uGodRaysFilter& g) { g.setMode(2); }, false},
        {"mode 18 = 2", [](uGodRaysFilter& g) { g.setMode(18); }, false},
        {"mode 1", [](uGodRaysFilter& g) { g.setMode(1); }, true},
        {"quality 0", [](uGodRaysFilter& g) { g.setQuality(0); }, true},
        {"quality unchanged", [](uGodRaysFilter& g) { g.setQuality(0); }, false},
        {"iterations", [](uGodRaysFilter& g) { g.setIterativeNum(300); }, false},
        {"point", [](uGodRaysFilter& g) { g.setUsePoint(true); }, false},
        {"ldr", [](uGodRaysFilter& g) { g.setUseLDR(true); }, false},
        {"cutoff", [](uGodRaysFilter& g) { g.setCutoff(false); }, false},
        {"gray", [](uGodRaysFilter& g) { g.setUseGray(true); }, false},
        {"shadow", [](uGodRaysFilter& g) { g.setUseShadow(true); }, true},
        {"shadow again", [](uGodRaysFilter& g) { g.setUseShadow(true); }, false},
        {"occlusion alpha", [](uGodRaysFilter& g) { g.setUseOcclusionAlpha(true); }, true},
        {"width with alpha set", [](uGodRaysFilter& g) { g.setUseOcclusionBlurWidth(true); }, false},
        {"alpha off, width on", [](uGodRaysFilter& g) { g.setUseOcclusionAlpha(false); }, true},
        {"width off", [](uGodRaysFilter& g) { g.setUseOcclusionBlurWidth(false); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.apply(f);
        EXPECT_EQ(f.isTargetsDirty(), c.dirty);
        // Clears the mark so that the next row is judged on its own call.
        f.moveLate();
        EXPECT_FALSE(f.isTargetsDirty());
    }
    EXPECT_EQ(f.getMode(), 1u);
    EXPECT_EQ(f.getQuality(), 0u);
    // The count is kept in eight bits, so 300 reads back as 44.
    EXPECT_EQ(f.getIterativeNum(), 300u & 0xFF);
    EXPECT_TRUE(f.getUsePoint());
    EXPECT_TRUE(f.getUseLDR());
    EXPECT_FALSE(f.getCutoff());
    EXPECT_TRUE(f.getUseGray());
    EXPECT_TRUE(f.getUseShadow());
    // The last rebuild: mode 1, quality 0, with shadow.
    ASSERT_NE(f.getParams().mpBlur[0], nullptr);
    // Shadow is on by now, so mode 1 uses the ordinary format 40 here and not the float format 2.
    EXPECT_EQ(f.getParams().mpBlur[0]->getFormat(), 40u);
    EXPECT_EQ(f.getParams().mpBlur[0]->getWidth(), 640u);
    // The last two rows switched both occlusion flags off, and the rebuild dropped the texture
    // with them.
    EXPECT_EQ(f.getParams().mpOcclusionFactor, nullptr);
}

// Clearing one occlusion flag while the other is set marks the targets dirty (the value differs
// from "either flag before").
TEST_F(GodRaysTargets, OcclusionFlagsCompareWithEitherFlag) {
    uGodRaysFilter f;
    f.moveLate();
    f.setUseOcclusionBlurWidth(true);
    f.moveLate();
    f.setUseOcclusionAlpha(false);  // false against "either" = true
    EXPECT_TRUE(f.isTargetsDirty());
    // Clearing the alpha flag must leave the other bit alone, even though both go through the same
    // helper.
    EXPECT_TRUE(f.getUseOcclusionBlurWidth());
}

TEST_F(GodRaysTargets, PropertiesReachTheFlagWord) {
    uGodRaysFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    JxProperty* mode = list.findPropertyByName("mMode");
    JxProperty* iterations = list.findPropertyByName("mIterativeNum");
    JxProperty* point = list.findPropertyByName("mUsePoint");
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(iterations, nullptr);
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(mode->usesAccessors());
    // Brings the mark down first, so that finding it set below proves the property edit went
    // through the filter's setter.
    f.moveLate();
    mode->setU32(0);
    EXPECT_EQ(f.getMode(), 0u);
    EXPECT_TRUE(f.isTargetsDirty());
    iterations->setU32(7);
    EXPECT_EQ(f.getIterativeNum(), 7u);
    point->setU8(1);
    EXPECT_TRUE(f.getUsePoint());
    // The low byte holds mode 0 and the untouched quality 1, which gives 0x10: neither the mode
    // edit nor the iteration count spilled into the quality bits.
    EXPECT_EQ(f.getParams().mFlags & 0xFFu, 0x10u);
    for (const char* name : {"mDecay", "mColor", "mPoint", "mShadowFactor", "mpFinal", "mpBlur"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    // The properties refer to the filter's fields, so they are released while the filter still
    // exists.
    list.releaseAll();
}

// The published list after the filter base's: six groups, each closed, in the order and with
// the attributes editors and saved files see (0x80: through the flag-word accessors).
TEST_F(GodRaysTargets, PropertyGroupsOrderAndAttributes) {
    uGodRaysFilter f;
    // Checked entry by entry, so adding, moving or renaming a property means changing this table
    // too. The single textures carry 3 and the array 0x23, the difference being the array
    // attribute.
    filter_test::expectPublishedAfterBase(f, {{"mode", kJxPropGroup, 6},
                                              {"mMode", kJxPropU32, 0x80},
                                              {"mQuality", kJxPropU32, 0x80},
                                              {"mCutoff", kJxPropBool, 0x80},
                                              {"mUseLDR", kJxPropBool, 0x80},
                                              {"mUseShadow", kJxPropBool, 0x80},
                                              {"mIterativeNum", kJxPropU32, 0x80},
                                              {"mUseGray", kJxPropBool, 0x80},
                                              {"", kJxPropGroupEnd, 2},
                                              {"light source", kJxPropGroup, 6},
                                              {"mDecay", kJxPropF32, 0},
                                              {"mScale", kJxPropF32, 0},
                                              {"mUsePoint", kJxPropBool, 0x80},
                                              {"mDirection", kJxPropVector3, 0},
                                              {"mDirectionLength", kJxPropF32, 0},
                                              {"mPoint", kJxPropVector3, 0},
                                              {"mOcclusionSphereRadius", kJxPropF32, 0},
                                              {"", kJxPropGroupEnd, 2},
                                              {"occlusion", kJxPropGroup, 6},
                                              {"mUseOcclusionBlurWidth", kJxPropBool, 0x80},
                                              {"mUseOcclusionAlpha", kJxPropBool, 0x80},
                                              {"mOcclusionBlurWidthScale", kJxPropF32, 0},
                                              {"mOcclusionBlurWidthOffset", kJxPropF32, 0},
                                              {"", kJxPropGroupEnd, 2},
                                              {"preprocess", kJxPropGroup, 6},
                                              {"mMaskWeight", kJxPropF32, 0},
                                              {"mMaskRadius", kJxPropF32, 0},
                                              {"mThreshold", kJxPropF32, 0},
                                              {"mShadowThreshold", kJxPropF32, 0},
                                              {"mStartZ", kJxPropF32, 0},
                                              {"mEndZ", kJxPropF32, 0},
                                              {"", kJxPropGroupEnd, 2},
                                              {"postprocess", kJxPropGroup, 6},
                                              {"mShadowFactor", kJxPropF32, 0},
                                              {"mGamma", kJxPropF32, 0},
                                              {"mColor", kJxPropVector4, 0},
                                              {"", kJxPropGroupEnd, 2},
                                              {"texture", kJxPropGroup, 6},
                                              {"mpFinal", kJxPropClassRef, 3},
                                              {"mpOcclusionFactor", kJxPropClassRef, 3},
                                              {"mpTempTexture", kJxPropClassRef, 3},
                                              {"mpBlur", kJxPropClassRef, 0x23},
                                              {"", kJxPropGroupEnd, 2}});
    JxPropertyList list;
    f.registerProperties(&list);
    // The table above does not hold array lengths, so the count of five is checked on a list of
    // its own.
    EXPECT_EQ(list.findPropertyByName("mpBlur")->mCount, GodRaysParams::kBlurCount);
    list.releaseAll();
}

}  // namespace
