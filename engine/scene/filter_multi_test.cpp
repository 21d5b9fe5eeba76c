// The multi-pass filters: the draw list's order (keys, depth, weight, source words), the draw
// maximum and the order of the draws (the best last), the entry capacity, the life rule (an
// empty frame kills, the first move never does), and the kinds' weights, depths and resource
// handling (radial blur, bloom, colour correction, god rays), with the mend that an entry without its GPU
// resources is not drawn.
#include "engine/scene/filter_multi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/framework/unit.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter2_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using filter2_test::PassFixture;
using Slot = uMultiFilter::DrawList::Slot;

// A kind whose entries carry their weight and depth in the record, and that notes its draws.
class ProbeMultiFilter : public uMultiFilter {
public:
    struct Entry {
        PassRecord record;
        float weight = 0.0f;
        int32_t depth = 0;
    };
    uint32_t allocEntries(uint32_t count) override {
        entries.assign(count, Entry{});
        return count;
    }
    void freeEntries() override { entries.clear(); }
    PassRecord* getEntry(uint32_t i) override { return i < entries.size() ? &entries[i].record : nullptr; }
    float getEntryWeight(const cDraw& d, uint32_t i) override {
        return baseWeight(d, entries[i].record) > 0.0f ? entries[i].weight : 0.0f;
    }
    int32_t getEntryDepth(const float*, uint32_t i) override { return entries[i].depth; }
    void drawEntry(cDraw&, uint32_t i, float strength) override {
        drawn.push_back(i);
        strengths.push_back(strength);
    }
    bool add(uint32_t key1, uint32_t key2, int32_t depth, float weight, uint32_t source,
             uint32_t viewMask = 1) {
        if (mEntry == mDrawNum || !getEntry(mEntry)) return false;
        Entry& e = entries[mEntry++];
        e.record.mViewMask = viewMask;
        e.record.mKey1 = key1;
        e.record.mKey2 = key2;
        e.record.mSource[0] = e.record.mSource[1] = e.record.mSource[2] = source;
        e.record.mStrength[0] = 0.5f + float(source);
        e.weight = weight;
        e.depth = depth;
        return true;
    }
    std::vector<Entry> entries;
    std::vector<uint32_t> drawn;
    std::vector<float> strengths;
};

TEST(MultiFilterList, OrderOfCandidates) {
    struct Case {
        const char* name;
        Slot a, b;
        bool aBetter;
    };
    auto slot = [](uint32_t k1, uint32_t k2, int32_t depth, float w, uint32_t src) {
        Slot s;
        s.index = 0;
        s.key1 = k1;
        s.key2 = k2;
        s.depth = depth;
        s.weight = w;
        s.source[0] = s.source[1] = s.source[2] = src;
        return s;
    };
    const Case cases[] = {
        {"first key", slot(2, 0, 900, 0.1f, 0), slot(1, 9, 1, 9.0f, 9), true},
        {"second key", slot(1, 3, 900, 0.1f, 0), slot(1, 2, 1, 9.0f, 9), true},
        {"nearer whatever the weight", slot(1, 1, 10, 0.1f, 0), slot(1, 1, 20, 9.0f, 9), true},
        {"larger weight at equal depth", slot(1, 1, 10, 0.2f, 0), slot(1, 1, 10, 0.1f, 9), true},
        {"larger source words", slot(1, 1, 10, 0.2f, 5), slot(1, 1, 10, 0.2f, 4), true},
        {"equal is not better", slot(1, 1, 10, 0.2f, 5), slot(1, 1, 10, 0.2f, 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uMultiFilter::DrawList::better(c.a, c.b), c.aBetter);
        if (c.aBetter) {
            EXPECT_FALSE(uMultiFilter::DrawList::better(c.b, c.a));
        }
    }
    EXPECT_TRUE(uMultiFilter::DrawList::better(slot(0, 0, 0, 0, 0), Slot{}));  // empty slot
}

class MultiFilterDraws : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        f.setDrawView(1);
        f.setDrawNum(8);
    }
    ProbeMultiFilter f;
};

TEST_F(MultiFilterDraws, DrawMaxAndCapacity) {
    const struct {
        uint32_t in, out;
    } maxima[] = {{0, 1}, {9, 4}, {3, 3}, {1, 1}, {4, 4}};
    for (const auto& m : maxima) {
        f.setDrawMax(m.in);
        EXPECT_EQ(f.mDrawMax, m.out) << m.in;
    }
    ProbeMultiFilter two;
    two.setDrawNum(2);
    EXPECT_EQ(two.mDrawNum, 2u);
    EXPECT_TRUE(two.add(1, 0, 0, 1, 0));
    EXPECT_TRUE(two.add(1, 0, 0, 1, 1));
    EXPECT_FALSE(two.add(1, 0, 0, 1, 2));
    two.setDrawNum(2);  // same count: entries stay
    EXPECT_EQ(two.mEntry, 2u);
    two.setDrawNum(3);
    EXPECT_EQ(two.mEntry, 0u);
    EXPECT_EQ(two.mDrawNum, 3u);
}

// Of five entries the best four stay, in order; with a maximum of 2 the second best is drawn
// first and the best last, each at its view strength.
TEST_F(MultiFilterDraws, BestFourAndDrawOrder) {
    f.setDrawMax(2);
    ASSERT_TRUE(f.add(1, 0, 50, 1.0f, 0));   // 3rd: nearer than entry 3
    ASSERT_TRUE(f.add(2, 0, 900, 0.5f, 1));  // best: first key
    ASSERT_TRUE(f.add(1, 0, 10, 0.5f, 2));   // 2nd: nearest of key 1
    ASSERT_TRUE(f.add(1, 0, 70, 2.0f, 3));   // 4th
    ASSERT_TRUE(f.add(0, 5, 1, 9.0f, 4));    // falls out
    f.draw(&d());
    const auto& list = f.getLastList();
    const int32_t expected[4] = {1, 2, 0, 3};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(list.slots[k].index, expected[k]) << k;
    ASSERT_EQ(f.drawn.size(), 2u);
    EXPECT_EQ(f.drawn[0], 2u);
    EXPECT_EQ(f.drawn[1], 1u);
    EXPECT_FLOAT_EQ(f.strengths[1], 1.5f);  // entry 1's strength word of view 0
    // All four with the maximum raised.
    f.drawn.clear();
    f.setDrawMax(4);
    f.draw(&d());
    EXPECT_EQ(f.drawn, (std::vector<uint32_t>{3, 0, 2, 1}));
}

TEST_F(MultiFilterDraws, ViewMaskWeightAndEmptyList) {
    f.setDrawMax(4);
    ASSERT_TRUE(f.add(1, 0, 0, 1.0f, 0, 2));  // another view only
    ASSERT_TRUE(f.add(1, 0, 0, 0.0f, 1, 1));  // weight 0
    f.draw(&d());
    EXPECT_TRUE(f.drawn.empty());
    EXPECT_EQ(f.getLastList().slots[0].index, -1);
    ASSERT_TRUE(f.add(1, 0, 0, 1.0f, 2, 3));
    f.draw(&d());
    EXPECT_EQ(f.drawn, (std::vector<uint32_t>{2}));
}

TEST_F(MultiFilterDraws, EmptyFrameKillsButNeverTheFirstMove) {
    EXPECT_EQ(f.mEntry, 0u);
    f.setState(cUnit::kStateActive);
    f.move();  // first move: only marks
    EXPECT_EQ(f.getState(), uint32_t(cUnit::kStateActive));
    ASSERT_TRUE(f.add(1, 0, 0, 1, 0));
    f.move();  // entries this frame: reset
    EXPECT_EQ(f.mEntry, 0u);
    EXPECT_EQ(f.getState(), uint32_t(cUnit::kStateActive));
    f.move();  // a frame without entries
    EXPECT_EQ(f.getState(), uint32_t(cUnit::kStateDying));
}

class MultiKinds : public PassFixture {
protected:
    // A record of view 1 drawing one source at one strength.
    static uMultiFilter::PassRecord oneSource(uint32_t source, float strength) {
        uMultiFilter::PassRecord r;
        r.mViewMask = 1;
        r.mSource[0] = source;
        r.mStrength[0] = strength;
        return r;
    }
};

TEST_F(MultiKinds, BloomEntriesKeepTheirResourcesForTheSameSource) {
    uMultiBloomFilter f;
    f.setDrawView(1);
    f.setDrawNum(2);
    ASSERT_NE(f.entryAt(0), nullptr);
    EXPECT_EQ(f.entryAt(0)->record.mSource[0], 0xFFFFFFFFu);  // matches no source
    uMultiFilter::PassRecord r;
    r.mViewMask = 1;
    r.mSource[0] = 7;
    r.mSource[1] = 8;
    r.mStrength[0] = 1.0f;
    BloomParams p;
    p.mBloomThrethold = 0.5f;
    ASSERT_TRUE(f.addEntry(r, p));
    ASSERT_TRUE(f.entryAt(0)->params.hasTargets());
    nDraw::Texture* level0 = f.entryAt(0)->params.mpRTBloom[0];
    EXPECT_FLOAT_EQ(f.entryAt(0)->params.mBloomThrethold, 0.5f);
    f.move();
    f.move();
    ASSERT_TRUE(f.addEntry(r, p));
    EXPECT_EQ(f.entryAt(0)->params.mpRTBloom[0], level0);
    // Weight: the distance fade of the block's position.
    f.entryAt(0)->params.mFadePosition = {0, 0, -150, 0};
    f.entryAt(0)->params.mFadeNear = 100;
    f.entryAt(0)->params.mFadeFar = 200;
    EXPECT_NEAR(f.getEntryWeight(d(), 0), 0.5f, 1e-5f);
    // Depth: the distance along the view direction.
    float plane[4] = {0, 0, 1, 0};
    EXPECT_EQ(f.getEntryDepth(plane, 0), 150);
    // Without its textures an entry draws nothing.
    f.entryAt(0)->params.releaseTargets();
    const uint32_t before = d().getTagNum();
    f.drawEntry(d(), 0, 1.0f);
    EXPECT_EQ(d().getTagNum(), before);
}

TEST_F(MultiKinds, ColourCorrectionWeightNeedsItsDistances) {
    uMultiColorCorrectFilter f;
    f.setDrawView(1);
    f.setDrawNum(1);
    const uMultiFilter::PassRecord r = oneSource(1, 1.0f);
    uColorCorrectFilter::Param p;
    p.mPos = {0, 0, -10, 0};
    ASSERT_TRUE(f.addEntry(r, p));
    EXPECT_TRUE(f.entryAt(0)->params.hasToneCurveTexture());
    EXPECT_FLOAT_EQ(f.getEntryWeight(d(), 0), 0.0f);  // start and end 0: weight 0
    f.entryAt(0)->params.mPos = {0, 0, 0, 0};          // at the eye
    EXPECT_FLOAT_EQ(f.getEntryWeight(d(), 0), 1.0f);
    f.entryAt(0)->params.mPos = {0, 0, -10, 0};
    f.entryAt(0)->params.mEndZ = 20.0f;  // halfway between start 0 and end 20
    EXPECT_FLOAT_EQ(f.getEntryWeight(d(), 0), 0.5f);
    f.entryAt(0)->params.mStartZ = 10.0f;  // within the start
    EXPECT_FLOAT_EQ(f.getEntryWeight(d(), 0), 1.0f);
    // Each entry's matrix follows its own records at moveLate.
    f.entryAt(0)->params.mCorrector[0].mType = uColorCorrectFilter::Negative;
    f.moveLate();
    EXPECT_FLOAT_EQ(f.entryAt(0)->params.mColorMatrix.m[0][0], -1.0f);
}

// An entry's view-angle fade measures the direction from its position to the eye against its
// axis, whatever the axis's length: straight along it full weight, 0.75 rad off half (the fade
// runs from 0.5 to 1 rad), from behind the minimum 0.
TEST_F(MultiKinds, ColourCorrectionDirectionFadeTakesAnAxisOfAnyLength) {
    uMultiColorCorrectFilter f;
    f.setDrawView(1);
    f.setDrawNum(1);
    const uMultiFilter::PassRecord r = oneSource(1, 1.0f);
    uColorCorrectFilter::Param p;
    p.mStartZ = 100.0f;
    p.mEndZ = 200.0f;
    p.mDirectionFadeEnable = 1;
    p.mDirectionFadeInner = 0.5f;
    p.mDirectionFadeOuter = 1.0f;
    p.mDirectionFadeMinimum = 0.0f;
    ASSERT_TRUE(f.addEntry(r, p));
    uColorCorrectFilter::Param& q = f.entryAt(0)->params;
    const struct {
        JxVector3 pos;
        float weight;
    } cases[] = {{{0, 0, 10, 0}, 1.0f},
                 {{-10.0f * std::sin(0.75f), 0, 10.0f * std::cos(0.75f), 0}, 0.5f},
                 {{0, 0, -10, 0}, 0.0f}};
    for (const float axisZ : {-1.0f, -2.5f, -0.5f}) {
        q.mDirectionFadeAxis = {0, 0, axisZ, 0};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "axis " << axisZ << " pos x " << c.pos.x << " z " << c.pos.z);
            q.mPos = c.pos;
            EXPECT_NEAR(f.getEntryWeight(d(), 0), c.weight, 1e-5f);
        }
    }
}

TEST_F(MultiKinds, GodRaysWeightAndDepth) {
    using P = uGodRaysFilter::Param;
    uMultiGodRaysFilter f;
    f.setDrawView(1);
    f.setDrawNum(1);
    const uMultiFilter::PassRecord r = oneSource(3, 0.75f);
    P p;
    p.setDefaults();
    ASSERT_TRUE(f.addEntry(r, p));
    // Directional (mode 2): no fade, the strength word.
    EXPECT_FLOAT_EQ(f.getEntryWeight(d(), 0), 0.75f);
    float plane[4] = {0, 0, 1, 0};
    EXPECT_EQ(f.getEntryDepth(plane, 0), 0);
    // Light at the eye in mode 2: 0.
    f.entryAt(0)->params.mDirectionLength = 0.0f;
    EXPECT_FLOAT_EQ(f.getEntryWeight(d(), 0), 0.0f);
    // Point light: world fade and a depth.
    P& q = f.entryAt(0)->params;
    q.setFlag(P::kUsePoint, true);
    q.mPoint = {0, 0, -15000, 0};
    EXPECT_NEAR(f.getEntryWeight(d(), 0), 0.75f * 0.5f, 1e-4f);
    EXPECT_EQ(f.getEntryDepth(plane, 0), 15000);
    // Another view: weight 0.
    f.setDrawView(2);
    EXPECT_FLOAT_EQ(f.getEntryWeight(d(), 0), 0.0f);
}

// The screen fade of screen-placed radial blurs: the centre's distance from the middle of the
// screen against the horizontal (W) and vertical (H) ranges; empty ranges weigh 0 past their
// start.
TEST(MultiBlurScreenFade, Cases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y, startW, endW, startH, endH, expected;
    } cases[] = {
        {0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0f},    // the defaults, centred
        {0.9f, 0.5f, 0.2f, 0.6f, 0.5f, 1.0f, 0.5f},    // dx 0.4 halfway through 0.2-0.6
        {0.5f, 0.1f, 0.5f, 1.0f, 0.3f, 0.5f, 0.5f},    // dy 0.4 halfway through 0.3-0.5
        {0.9f, 0.1f, 0.2f, 0.6f, 0.3f, 0.5f, 0.25f},   // both halves
        {0.9f, 0.5f, 0.2f, 0.3f, 0.5f, 1.0f, 0.0f},    // past the horizontal end
        {0.5f, 0.95f, 0.5f, 1.0f, 0.2f, 0.4f, 0.0f},   // past the vertical end
        {0.6f, 0.5f, 0.3f, 0.2f, 0.5f, 1.0f, 1.0f},    // start past the end, inside both
        {0.5f, 0.75f, 0.5f, 1.0f, 0.3f, 0.2f, 0.0f},   // past the end of such a range
        {0.6f, 0.6f, 0.2f, 0.2f, 0.2f, 0.2f, 1.0f},    // empty ranges, inside both starts
        {nan, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 0.0f},     // a centre that is not a number
        {0.5f, 0.5f, 0.5f, nan, 0.5f, 1.0f, 0.0f},     // a range that is not a number
    };
    for (const Case& c : cases) {
        RadialBlurParams p;
        p.setDefaults();
        p.mCenter = {c.x, c.y, 0, 0};
        p.mStartW = c.startW;
        p.mEndW = c.endW;
        p.mStartH = c.startH;
        p.mEndH = c.endH;
        EXPECT_NEAR(uMultiBlurFilter::screenFade(p, 1.0f), c.expected, 1e-5f)
            << c.x << "," << c.y << " W " << c.startW << "-" << c.endW << " H " << c.startH << "-"
            << c.endH;
    }
}

TEST_F(MultiKinds, BlurWeightsByModeAndDepth) {
    uMultiBlurFilter f;
    f.setDrawView(1);
    f.setDrawNum(1);
    const uMultiFilter::PassRecord r = oneSource(5, 0.8f);
    RadialBlurParams p;
    p.setDefaults();
    p.mWPos = {0, 0, -150, 0};
    p.mStartZ = 100.0f;
    p.mEndZ = 200.0f;
    p.mCenter = {0.9f, 0.5f, 0, 0};
    p.mStartW = 0.2f;
    p.mEndW = 0.6f;
    ASSERT_TRUE(f.addEntry(r, p, nullptr));
    RadialBlurParams& q = f.entryAt(0)->params;
    ASSERT_TRUE(uMultiBlurFilter::hasResources(q));
    float plane[4] = {0, 0, 1, 0};
    struct Case {
        uint8_t mode;
        float weight;
        int32_t depth;
    } cases[] = {{0, 0.4f, 0}, {3, 0.4f, 0},       // screen fade, no depth
                 {1, 0.4f, 150}, {2, 0.4f, 150},   // world fade halfway
                 {4, 0.4f, 150}, {5, 0.4f, 150},
                 {6, 0.0f, 150}, {255, 0.0f, 150}};  // no such mode
    for (const Case& c : cases) {
        q.mMode = c.mode;
        EXPECT_NEAR(f.getEntryWeight(d(), 0), c.weight, 1e-5f) << int(c.mode);
        EXPECT_EQ(f.getEntryDepth(plane, 0), c.depth) << int(c.mode);
    }
    // The world modes also take the view-angle fade: facing away from the axis, the minimum.
    q.mMode = 1;
    q.mAngleFade = 1;
    q.mFadeDirection = {0, 0, -1, 0};  // the camera lies along +z from the point
    q.mAngleFadeStart = 0.1f;
    q.mAngleFadeEnd = 0.2f;
    q.mAngleFadeMin = 0.25f;
    EXPECT_NEAR(f.getEntryWeight(d(), 0), 0.4f * 0.25f, 1e-5f);
    // Another view: weight 0.
    f.setDrawView(2);
    EXPECT_FLOAT_EQ(f.getEntryWeight(d(), 0), 0.0f);
}

// A screen-placed blur entry with its targets records passes; without them, or without a
// scene, nothing.
TEST_F(MultiKinds, BlurEntryDrawsOnlyWithItsTargets) {
    uMultiBlurFilter f;
    f.setDrawView(1);
    f.setDrawNum(1);
    const uMultiFilter::PassRecord r = oneSource(2, 1.0f);
    RadialBlurParams p;
    p.setDefaults();
    ASSERT_TRUE(f.addEntry(r, p, nullptr));
    ASSERT_TRUE(uMultiBlurFilter::hasResources(f.entryAt(0)->params));
    uint32_t before = d().getTagNum();
    f.draw(&d());
    EXPECT_EQ(f.getLastList().slots[0].index, 0);
    EXPECT_GT(d().getTagNum(), before);
    f.entryAt(0)->params.releaseTargets();
    EXPECT_FALSE(uMultiBlurFilter::hasResources(f.entryAt(0)->params));
    before = d().getTagNum();
    f.drawEntry(d(), 0, 1.0f);
    EXPECT_EQ(d().getTagNum(), before);
}

// The mask is held by one reference per entry: the same mask again adds none, another swaps
// them, and freeing the entries drops the last; a record from the same source keeps the
// block's targets.
class MultiBlurMask : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(64, 48, &error)) << error;
    }
    void TearDown() override { mEngine.stop(); }
    datagen::test::DefaultDataEngine mEngine;
};

TEST_F(MultiBlurMask, EntriesHoldTheirMaskAndKeepTheirTargets) {
    auto* a = new rTexture;
    auto* b = new rTexture;
    const int32_t countA = a->getRefCount(), countB = b->getRefCount();
    uMultiFilter::PassRecord r;
    r.mViewMask = 1;
    r.mSource[0] = 7;
    r.mSource[1] = 8;
    r.mStrength[0] = 1.0f;
    RadialBlurParams p;
    p.setDefaults();
    p.mSamples = 9;
    {
        uMultiBlurFilter f;
        f.setDrawView(1);
        f.setDrawNum(2);
        ASSERT_NE(f.entryAt(1), nullptr);
        EXPECT_EQ(f.entryAt(1)->record.mSource[2], 0xFFFFFFFFu);
        ASSERT_TRUE(f.addEntry(r, p, a));
        EXPECT_EQ(f.entryAt(0)->params.MaskTexture, a);
        EXPECT_EQ(f.entryAt(0)->params.mSamples, 9);
        EXPECT_EQ(a->getRefCount(), countA + 1);
        nDraw::Texture* occlusion = f.entryAt(0)->params.mpOcclusionFactor;
        ASSERT_NE(occlusion, nullptr);
        ASSERT_TRUE(f.addEntry(r, p, b));   // second slot
        EXPECT_FALSE(f.addEntry(r, p, b));  // capacity 2
        EXPECT_EQ(b->getRefCount(), countB + 1);
        f.move();
        f.move();  // a new frame
        ASSERT_TRUE(f.addEntry(r, p, a));  // same mask again
        EXPECT_EQ(a->getRefCount(), countA + 1);
        EXPECT_EQ(f.entryAt(0)->params.mpOcclusionFactor, occlusion);
        ASSERT_TRUE(f.addEntry(r, p, a));  // slot 1: b swapped for a
        EXPECT_EQ(b->getRefCount(), countB);
        EXPECT_EQ(a->getRefCount(), countA + 2);
        ASSERT_TRUE(f.entryAt(1)->params.mpOcclusionFactor != nullptr);
    }
    EXPECT_EQ(a->getRefCount(), countA);
    a->release();
    b->release();
}

}  // namespace
