// The filter generator: the pass record each particle hands its group (header, and the blur,
// colour-correction, god-rays and bloom blocks from the particle block and the particle's
// interpolated values), when it feeds at all (owner drawn on a drawn line, generator running,
// entry type 0-3), and the effect system's groups giving each viewport of the view mask a filter
// of its own made through the linked-unit factory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/linked_unit_test_support.h"
#include "engine/effect/particle_custom_test_support.h"
#include "engine/effect/particle_filter_generator.h"
#include "engine/effect/particle_generator_family.h"

namespace {

using F = cParticleGeneratorFilter;
using kindtest::KindRig;

// A viewport's multi filter that keeps copies of the passes it is given.
class RecordingFilter : public cUnit, public MultiFilterReceiver {
public:
    // Enters itself in the registry, and the destructor takes it out, so a test can ask whether a
    // stored pointer still refers to a living filter.
    RecordingFilter(linkedtest::UnitRegistry* r, LinkedUnitKind k, bool refuse) : registry(r), kind(k), refuseTable(refuse) {
        setState(kStateBorn);
        registry->live.insert(this);
    }
    ~RecordingFilter() override { registry->live.erase(this); }
    // Returning false plays a filter that cannot make its entry table.
    bool setDrawMax(uint32_t n) override {
        drawMax = n;
        return !refuseTable;
    }
    void setPass(uint32_t p, uint32_t priority) override {
        pass = p;
        passPriority = priority;
    }
    // The record arrives untyped, so its size follows from the filter's kind, with bloom as the
    // remaining case. A copy is needed because the generator rewrites its single record for the
    // next particle.
    void addEntry(const void* record, rTexture* t) override {
        const size_t bytes = kind == LinkedUnitKind::BlurFilter           ? sizeof(BlurPassRecord)
                             : kind == LinkedUnitKind::ColorCorrectFilter ? sizeof(ColorCorrectPassRecord)
                             : kind == LinkedUnitKind::GodRaysFilter      ? sizeof(GodRaysPassRecord)
                                                                          : sizeof(BloomPassRecord);
        std::vector<uint8_t> copy(bytes);
        std::memcpy(copy.data(), record, bytes);
        entries.push_back(copy);
        textures.push_back(t);
    }
    // R must be the record type of this filter's kind, since sizeof(R) bytes are read from a copy
    // of that size. A missing index throws through at() and fails the test.
    template <class R>
    R entry(size_t i) const {
        R r;
        std::memcpy(static_cast<void*>(&r), entries.at(i).data(), sizeof r);
        return r;
    }
    linkedtest::UnitRegistry* registry;
    LinkedUnitKind kind;
    bool refuseTable;
    uint32_t drawMax = 0, pass = 0, passPriority = 0;
    std::vector<std::vector<uint8_t>> entries;
    std::vector<rTexture*> textures;
};

class FilterFactory : public LinkedUnitFactory {
public:
    // Installs itself for the length of a test and puts the previous factory back on destruction,
    // so tests do not affect one another.
    FilterFactory() { previous = setLinkedUnitFactory(this); }
    ~FilterFactory() override { setLinkedUnitFactory(previous); }
    cUnit* create(LinkedUnitKind kind, uEffect*, bool) override {
        // The range test relies on the four filter kinds being neighbours in the enum; other
        // linked units are refused with null.
        if (kind < LinkedUnitKind::BlurFilter || kind > LinkedUnitKind::BloomFilter) return nullptr;
        auto* f = new RecordingFilter(&registry, kind, refuseTables);
        made.push_back(f);
        return f;
    }
    std::vector<RecordingFilter*> liveOf(LinkedUnitKind kind) const {
        std::vector<RecordingFilter*> out;
        // made keeps pointers to filters that have since been deleted. The registry lookup has to
        // stand before f->kind, so that such a pointer is compared but not read through.
        for (RecordingFilter* f : made)
            if (registry.live.count(f) && f->kind == kind) out.push_back(f);
        return out;
    }
    linkedtest::UnitRegistry registry;
    std::vector<RecordingFilter*> made;
    // Read when a filter is created, so it has to be set before the first feed.
    bool refuseTables = false;
    LinkedUnitFactory* previous = nullptr;
};

void put(EffectListBuilder& b, uint32_t at, float v) { b.setF32(at, v); }

struct FilterGenerator : ::testing::Test {
    FilterFactory factory;  // outlives the rig, whose unit system deletes the filters
    KindRig rig;
    // A test's own changes to the particle block. It runs after the defaults in play and can
    // therefore overwrite them.
    std::function<void(EffectListBuilder&, uint32_t)> block;
    uint32_t blendKind = 0;
    static constexpr uint32_t kOwnerLine = 12;

    F* play(uint32_t type, uint32_t word = 0) {
        kindtest::EntrySpec s;
        s.kind = 9;
        s.blockBytes = 0x100;
        s.blendKind = blendKind;
        // A local copy, so that the lambda holds the function itself and does not read the member
        // through this when it is called.
        auto extra = block;
        s.fill = [=](EffectListBuilder& b, uint32_t at) {
            // Type and option bits share the low half of this word. The priority at 0x42 is its
            // upper half, so it must be written afterwards or this 32-bit write would clear it.
            b.setU32(at + F::kParamWord, type | word);
            b.setU16(at + F::kParamPriority, 0x1234);
            b.setU16(at + F::kParamValueA, 7);
            put(b, at + F::kParamValueB, 2.5f);
            put(b, at + F::kParamOcclusionRadius, 9.0f);
            put(b, at + 80, 100.0f);  // start depth
            put(b, at + 84, 300.0f);  // end depth
            if (extra) extra(b, at);
        };
        F* g = rig.play<F>(s);
        if (!g) return nullptr;
        // The owner drawn in viewports 0 and 2, on a line the unit system draws.
        uEffect& o = *rig.owner;
        o.setDrawFlag(true);
        o.setDraw2Flag(true);
        o.setDrawView(0x5);
        o.setMoveLine(kOwnerLine);
        rig.units->getLine(kOwnerLine)->setDraw(true);
        // Gives the eight views different alphas, 0.125 up to 1.0, so that a mixed-up index would
        // show.
        for (uint32_t v = 0; v < 8; ++v) o.mViewAlpha[v] = 0.125f * float(v + 1);
        return g;
    }
};

TEST_F(FilterGenerator, EffectListsCreateTheKindWhichDrawsNothingOfItsOwn) {
    F* g = play(0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, 52);
}

TEST_F(FilterGenerator, TheHeaderNamesTheViewsTheSourceAndTheParticle) {
    F* g = play(0);
    ASSERT_NE(g, nullptr);
    Particle* a = KindRig::emit(g);
    Particle* b = KindRig::emit(g);
    ASSERT_TRUE(a && b);
    // Two particles for two viewports: each filter should receive both passes, in the order the
    // particles were emitted.
    g->lateUpdate();
    const auto blurs = factory.liveOf(LinkedUnitKind::BlurFilter);
    ASSERT_EQ(blurs.size(), 2u);  // viewports 0 and 2
    for (RecordingFilter* f : blurs) {
        ASSERT_EQ(f->entries.size(), 2u);
        const FilterPassHeader h = f->entry<BlurPassRecord>(1).header;
        EXPECT_EQ(h.viewMask, 0x5u);
        EXPECT_EQ(h.priority, 0x1234u);
        EXPECT_EQ(h.entryCount, -1);  // no fade with a fixed end
        EXPECT_EQ(h.effectSerial, rig.owner->getEffectSerial());
        EXPECT_EQ(h.ordinal, g->mNo);
        EXPECT_EQ(h.particleIndex, b->index);
        EXPECT_EQ(f->entry<BlurPassRecord>(0).header.particleIndex, a->index);
        for (uint32_t v = 0; v < 8; ++v) EXPECT_FLOAT_EQ(h.viewAlpha[v], 0.125f * float(v + 1));
        // The group's pass and priority.
        EXPECT_EQ(f->pass, 5u);
        EXPECT_EQ(f->passPriority, 4100u);
    }
    // Each filter is that viewport's alone.
    std::vector<uint32_t> views;
    for (RecordingFilter* f : blurs) views.push_back(f->getDrawView());
    // Sorted because the order in which the filters were made is not part of what is checked.
    std::sort(views.begin(), views.end());
    EXPECT_EQ(views, (std::vector<uint32_t>{0x1, 0x4}));
}

TEST_F(FilterGenerator, TheEntryCountFollowsAnEnvelopeFade) {
    blendKind = 1;  // fade in 2, hold 6, fade out 2
    F* g = play(0);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g->getEntryCount(p), getFadeEntryCount(*g, g->getFadeRecord(p)));
    // Separates this case from a fade without a fixed end, whose count is -1; the equality above
    // would hold for that one too.
    EXPECT_GT(g->getEntryCount(p), 0);
    g->lateUpdate();
    const auto blurs = factory.liveOf(LinkedUnitKind::BlurFilter);
    ASSERT_FALSE(blurs.empty());
    EXPECT_EQ(blurs[0]->entry<BlurPassRecord>(0).header.entryCount, g->getEntryCount(p));
}

TEST_F(FilterGenerator, ScreenSpaceBlurModesFillTheCentreAndRangesAndLeaveTheWorldFieldsZero) {
    // Covers both screen-space modes (0 and 3) and both world modes (1 and 2) with the same block,
    // so that only the mode decides which fields are filled.
    for (uint8_t mode : {0, 3, 1, 2}) {
        block = [mode](EffectListBuilder& b, uint32_t at) {
            b.at(at)[96] = 4;     // blend state
            b.at(at)[97] = 12;    // samples
            b.at(at)[98] = mode;
            put(b, at + 100, 0.3f);
            put(b, at + 104, 0.1f);
            put(b, at + 108, 5.0f);  // blur width
            put(b, at + 112, 1.0f);
            put(b, at + 116, 2.0f);
            put(b, at + 120, 3.0f);
            put(b, at + 124, 4.0f);
            put(b, at + 144, 0.25f);
            put(b, at + 148, 0.75f);
        };
        rig.owner.reset();
        F* g = play(0);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(KindRig::emit(g, {1.0f, 2.0f, 3.0f, 0.0f}), nullptr);
        BlurPassRecord r;
        g->buildBlur(&r, g->getActiveHead());
        const BlurPassParams& q = r.params;
        EXPECT_EQ(q.mMode, mode);
        EXPECT_EQ(q.mBlendStateType, 4);
        EXPECT_FLOAT_EQ(q.mBlurStart, 0.1f);
        EXPECT_FLOAT_EQ(q.mBrightThreshold, 0.3f);
        EXPECT_FLOAT_EQ(q.mBlurWidth, 5.0f);
        EXPECT_FLOAT_EQ(q.mIntensity, 1.0f);
        if (mode == 0 || mode == 3) {
            EXPECT_FLOAT_EQ(q.mCenter.x, 0.25f);
            EXPECT_FLOAT_EQ(q.mCenter.y, 0.75f);
            // Width comes from offsets 112 and 116, height from 120 and 124. Four different
            // numbers reveal a swapped pair.
            EXPECT_FLOAT_EQ(q.mStartW, 1.0f);
            EXPECT_FLOAT_EQ(q.mEndW, 2.0f);
            EXPECT_FLOAT_EQ(q.mStartH, 3.0f);
            EXPECT_FLOAT_EQ(q.mEndH, 4.0f);
            // Compared exactly, since these fields are never written in this branch and must still
            // be zero from the reset.
            EXPECT_EQ(q.mWPos.x, 0.0f);
            EXPECT_EQ(q.mWPos.z, 0.0f);
            EXPECT_EQ(q.mStartZ, 0.0f);
            EXPECT_EQ(q.mEndZ, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(q.mWPos.x, 1.0f);
            EXPECT_FLOAT_EQ(q.mWPos.z, 3.0f);
            EXPECT_FLOAT_EQ(q.mStartZ, 100.0f);
            EXPECT_FLOAT_EQ(q.mEndZ, 300.0f);
            // The block holds 0.25 and 0.75 here as well, so the zeros show that a world mode
            // ignores them.
            EXPECT_EQ(q.mCenter.x, 0.0f);
            EXPECT_EQ(q.mCenter.y, 0.0f);
            EXPECT_EQ(q.mStartW, 0.0f);
            EXPECT_EQ(q.mEndH, 0.0f);
        }
    }
}

TEST_F(FilterGenerator, TheBlurSampleCountFollowsTheOwnersQualityLevel) {
    struct Case {
        uint8_t samples;
        uint32_t quality;
        // Worked out: 3 >> 2 is 0 and becomes 2, 1 is kept at level 2, 16 >> 2 is 4, 9 >> 1 is 4,
        // 3 >> 1 is 1 and becomes 2, and 40 is kept. Level 5 stands for the levels other than 0
        // and 2.
        uint32_t want;
    } cases[] = {{3, 0, 2}, {1, 2, 1}, {16, 0, 4}, {9, 1, 4}, {3, 5, 2}, {40, 2, 40}};
    for (const Case& c : cases) {
        block = [&](EffectListBuilder& b, uint32_t at) { b.at(at)[97] = c.samples; };
        F* g = play(0);
        ASSERT_NE(g, nullptr);
        // Writes the four bits from bit 12 up, which is the field that reducedSamples reads.
        rig.owner->setStateNibble(12, c.quality);
        EXPECT_EQ(g->reducedSamples(), c.want) << int(c.samples) << " at " << c.quality;
    }
}

TEST_F(FilterGenerator, ValuePairAndOcclusionOptionsOfTheBlur) {
    struct Case {
        uint32_t word;
        uint8_t options;
        float pair0, radius, offset, scale;
    } cases[] = {
        {0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {F::kValuePair, 1, 7.0f, 0.0f, 0.0f, 0.0f},
        {F::kOcclusionAlpha, 4, 0.0f, 9.0f, 0.0f, 1.0f},
        {F::kOcclusionAlpha | F::kOcclusionBlurWidth, 6, 0.0f, 9.0f, 0.5f, 1.5f},
        {F::kOcclusionBlurWidth, 0, 0.0f, 0.0f, 0.0f, 0.0f},  // looked at only with occlusion alpha
    };
    // Both width values are present in every case, so an expected 0 or 1 shows that the builder
    // did not read them without the option bits.
    block = [](EffectListBuilder& b, uint32_t at) {
        put(b, at + 152, 0.5f);
        put(b, at + 156, 1.5f);
    };
    for (const Case& c : cases) {
        F* g = play(0, c.word);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(KindRig::emit(g), nullptr);
        BlurPassRecord r;
        g->buildBlur(&r, g->getActiveHead());
        EXPECT_EQ(r.params.mOptions, c.options) << c.word;
        EXPECT_FLOAT_EQ(r.params.mValuePair[0], c.pair0) << c.word;
        // pair0 also tells whether the pair is expected at all: where it is 0, the second value
        // must be 0 as well, although the block always holds 2.5.
        EXPECT_FLOAT_EQ(r.params.mValuePair[1], c.pair0 ? 2.5f : 0.0f) << c.word;
        EXPECT_FLOAT_EQ(r.params.mOcclusionSphereRadius, c.radius) << c.word;
        EXPECT_FLOAT_EQ(r.params.mOcclusionBlurWidthOffset, c.offset) << c.word;
        EXPECT_FLOAT_EQ(r.params.mOcclusionBlurWidthScale, c.scale) << c.word;
    }
}

TEST_F(FilterGenerator, ColourCorrectionMixesTheFadeIntoTwoCorrectors) {
    block = [](EffectListBuilder& b, uint32_t at) {
        // The type-1 colour (0.2, 0.4, 0.6) and blend mode 1, corrector type 3, full mix.
        put(b, at + 96, 0.2f);
        put(b, at + 100, 0.4f);
        put(b, at + 104, 0.6f);
        b.at(at)[128] = 3;
        b.at(at)[129] = 255;
        put(b, at + 112, 2.0f);
        put(b, at + 116, 0.5f);
        put(b, at + 120, 1.0f);
    };
    F* g = play(1);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g, {4.0f, 5.0f, 6.0f, 0.0f}, 1.0f), nullptr);
    ColorCorrectPassRecord r;
    g->buildColorCorrect(&r, g->getActiveHead());
    const auto& q = r.params;
    // Fade 1, mix 255: corrector 0 takes factor 0 (type 8), corrector 1 the full colour.
    EXPECT_EQ(q.mCorrector[0].mType, 8);
    EXPECT_NEAR(q.mCorrector[0].mFactor.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.mCorrector[0].mFactor.z, 0.0f, 1e-6f);
    EXPECT_EQ(q.mCorrector[1].mType, 3);
    // The expected colour is read from the particle itself, so the check covers what the builder
    // does with it and not how the particle derives it from the block.
    const JxVector3 c = F::bodyOf(g->getActiveHead())->fields.value[0];
    EXPECT_NEAR(q.mCorrector[1].mFactor.x, c.x, 1e-6f);
    EXPECT_NEAR(q.mCorrector[1].mFactor.y, c.y, 1e-6f);
    EXPECT_NEAR(q.mCorrector[1].mFactor.z, c.z, 1e-6f);
    EXPECT_EQ(q.mCorrector[1].mFactor.w, 0.0f);
    // The other correctors keep their defaults.
    EXPECT_EQ(q.mCorrector[2].mEnable, 1);
    // An enabled corrector with factor 0.5 shows that the builder restores the defaults and does
    // not fill the parameters with zeros.
    EXPECT_EQ(q.mCorrector[2].mType, 0);
    EXPECT_FLOAT_EQ(q.mCorrector[2].mFactor.x, 0.5f);
    EXPECT_FLOAT_EQ(q.mCorrector[2].mFactor2.y, 1.0f);
    EXPECT_FLOAT_EQ(q.mMatrix.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(q.mPosition.y, 5.0f);
    // Gain at full fade is the parameter gain.
    EXPECT_FLOAT_EQ(q.mGain.x, 2.0f);
    EXPECT_FLOAT_EQ(q.mGain.y, 0.5f);
    EXPECT_FLOAT_EQ(q.mGain.z, 1.0f);
    EXPECT_FLOAT_EQ(q.mStartZ, 100.0f);
    EXPECT_FLOAT_EQ(q.mEndZ, 300.0f);
    // On because the default block carries depths of 100 and 300.
    EXPECT_EQ(q.mDepthOn, 1);
}

TEST_F(FilterGenerator, WithoutAMixCorrectorZeroTakesTheColour) {
    block = [](EffectListBuilder& b, uint32_t at) {
        put(b, at + 96, 0.2f);
        put(b, at + 100, 0.4f);
        put(b, at + 104, 0.6f);
        b.at(at)[128] = 6;
        b.at(at)[129] = 0;
        b.at(at)[0x80] = 6;  // same byte: the blend mode of the type-1 colour
    };
    F* g = play(1);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    ColorCorrectPassRecord r;
    g->buildColorCorrect(&r, g->getActiveHead());
    const JxVector3 c = F::bodyOf(g->getActiveHead())->fields.value[0];
    EXPECT_EQ(r.params.mCorrector[0].mType, 6);
    EXPECT_NEAR(r.params.mCorrector[0].mFactor.x, c.x, 1e-6f);
    // Type 0 and factor 0.5 are the defaults: without a mix the second corrector is left alone.
    EXPECT_EQ(r.params.mCorrector[1].mType, 0);
    EXPECT_FLOAT_EQ(r.params.mCorrector[1].mFactor.x, 0.5f);
}

TEST_F(FilterGenerator, GodRaysWithAPointWriteThePointAndDepthsAndLeaveTheDirectionZero) {
    // The block contains a direction and a length in both runs. With a point they must not reach
    // the record, and without one the particle's position and depths must not.
    for (bool point : {true, false}) {
        block = [point](EffectListBuilder& b, uint32_t at) {
            put(b, at + 96, 0.5f);
            put(b, at + 104, 0.9f);
            put(b, at + 116, 0.8f);
            put(b, at + 124, 70.0f);
            put(b, at + 128, 0.0f);
            put(b, at + 132, -1.0f);
            put(b, at + 136, 0.0f);
            // The second byte becomes 9 with a point (1 for the point, 8 for LDR) and 8 without;
            // the third byte becomes 6. Codes 1 and 1 map to mode 1 and quality 1, hence 0x11
            // below.
            b.setU32(at + 160, 0x1 | 0x10 | (point ? 0x0900 : 0x0800) | 0x060000);  // mode 1, quality 1, LDR, 6 iterations
        };
        F* g = play(2);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(KindRig::emit(g, {7.0f, 8.0f, 9.0f, 0.0f}), nullptr);
        GodRaysPassRecord r;
        g->buildGodRays(&r, g->getActiveHead());
        const auto& q = r.params;
        EXPECT_EQ(q.mModeWord & 0xFF, 0x11u);
        EXPECT_EQ((q.mModeWord >> 8) & 0xFF, 6u);
        EXPECT_NE(q.mModeWord & GodRaysPassParams::kUseLDR, 0u);
        EXPECT_EQ((q.mModeWord & GodRaysPassParams::kUsePoint) != 0, point);
        EXPECT_FLOAT_EQ(q.mMaskRadius, 0.5f);
        EXPECT_FLOAT_EQ(q.mDecay, 0.9f);
        // The block's 0.8 times a fade of 1.
        EXPECT_FLOAT_EQ(q.mShadowFactor, 0.8f);  // at full fade
        EXPECT_FLOAT_EQ(q.mScale, 1.0f);
        if (point) {
            EXPECT_FLOAT_EQ(q.mPoint.x, 7.0f);
            EXPECT_FLOAT_EQ(q.mPoint.z, 9.0f);
            EXPECT_FLOAT_EQ(q.mStartZ, 100.0f);
            EXPECT_FLOAT_EQ(q.mEndZ, 300.0f);
            EXPECT_EQ(q.mDirection.y, 0.0f);
            EXPECT_EQ(q.mDirectionLength, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(q.mDirection.y, -1.0f);
            EXPECT_FLOAT_EQ(q.mDirectionLength, 70.0f);
            EXPECT_EQ(q.mPoint.x, 0.0f);
            EXPECT_EQ(q.mStartZ, 0.0f);
            EXPECT_EQ(q.mEndZ, 0.0f);
        }
    }
}

TEST_F(FilterGenerator, GodRaysModeAndQualityCodes) {
    struct Case {
        uint32_t code;
        uint32_t mode, quality;
    } cases[] = {{0x00, 2, 0}, {0x01, 1, 0}, {0x05, 0, 0}, {0x10, 2, 1}, {0x30, 2, 2}, {0xF2, 0, 2}};
    for (const Case& c : cases) {
        block = [&](EffectListBuilder& b, uint32_t at) { b.setU32(at + 160, c.code); };
        F* g = play(2);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(KindRig::emit(g), nullptr);
        GodRaysPassRecord r;
        g->buildGodRays(&r, g->getActiveHead());
        EXPECT_EQ(r.params.mModeWord & 0xF, c.mode) << c.code;
        EXPECT_EQ((r.params.mModeWord >> 4) & 0xF, c.quality) << c.code;
    }
}

TEST_F(FilterGenerator, BloomPremultipliesItsColourAndKeepsItsDefaults) {
    block = [](EffectListBuilder& b, uint32_t at) {
        // Type-3 colour (2, 1, 0.5, 0.5): brightest 2, so (1, 0.5, 0.25) x ...; cone filter off.
        put(b, at + 96, 2.0f);
        put(b, at + 100, 1.0f);
        put(b, at + 104, 0.5f);
        put(b, at + 108, 0.5f);
        put(b, at + 112, 6.0f);
        put(b, at + 116, 0.7f);
        b.at(at)[120] = 0;
    };
    F* g = play(3);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    BloomPassRecord r;
    g->buildBloom(&r, g->getActiveHead());
    const JxVector3 c = F::bodyOf(g->getActiveHead())->fields.value[0];
    // With w at 0 all the expected products would be 0, and the comparisons below would say
    // nothing about the colour.
    ASSERT_GT(c.w, 0.0f);
    EXPECT_NEAR(r.params.mBloomColor.x, c.x * c.w, 1e-6f);
    EXPECT_NEAR(r.params.mBloomColor.y, c.y * c.w, 1e-6f);
    EXPECT_NEAR(r.params.mBloomColor.z, c.z * c.w, 1e-6f);
    EXPECT_FLOAT_EQ(r.params.mBloomDispersion, 6.0f);
    EXPECT_FLOAT_EQ(r.params.mBloomThrethold, 0.7f);
    // A default of -1 would be lost if the builder cleared the parameters to zero.
    EXPECT_EQ(r.params.mStencilID, -1);
    EXPECT_EQ(r.params.mLegacy, 0);
    EXPECT_EQ(r.params.mConeFilter, 0);
    EXPECT_EQ(r.params.mDepthOn, 1);
}

TEST_F(FilterGenerator, DepthsOfZeroLeaveTheAttenuationOff) {
    ColorCorrectPassParams cc;
    cc.setDepth(0.0f, 0.0f);
    EXPECT_EQ(cc.mDepthOn, 0);
    cc.setDepth(-0.0f, 0.0f);  // another bit pattern than +0.0
    EXPECT_EQ(cc.mDepthOn, 1);
    BloomPassParams bloom;
    // One non-zero bound is enough, even with a start of 0.
    bloom.setDepth(0.0f, 2.0f);
    EXPECT_EQ(bloom.mDepthOn, 1);
}

TEST_F(FilterGenerator, AHiddenOwnerOrAnUnknownTypeFeedsNothingWhileParticlesMove) {
    struct Case {
        const char* what;
        uint32_t type;
        // Each of the first three cases breaks one condition of isFeeding. The last one passes it
        // and ends in the default branch of moveExtra.
        bool hide, lineOff, stopped;
    } cases[] = {
        {"draw bits cleared", 0, true, false, false},
        {"line not drawn", 1, false, true, false},
        {"generator not running", 2, false, false, true},
        {"entry type 4", 4, false, false, false},
    };
    for (const Case& c : cases) {
        F* g = play(c.type);
        ASSERT_NE(g, nullptr) << c.what;
        ASSERT_NE(KindRig::emit(g), nullptr);
        // Only the second draw flag is cleared, so this also shows that the owner needs both to
        // count as drawn.
        if (c.hide) rig.owner->setDraw2Flag(false);
        if (c.lineOff) rig.units->getLine(kOwnerLine)->setDraw(false);
        if (c.stopped) g->mStateFlags &= ~cParticleManager::kStateDrawable;
        g->lateUpdate();
        // Filters are made when a pass is requested, so an empty list means that no request with a
        // viewport was made.
        EXPECT_TRUE(factory.made.empty()) << c.what;
        // Moving does not depend on feeding: the particle goes through its step and stays alive
        // while hidden.
        EXPECT_TRUE(KindRig::step(g)) << c.what;
        EXPECT_EQ(KindRig::live(g), 1u) << c.what;
    }
}

TEST_F(FilterGenerator, AViewMaskOfOnlyBitsEightAndNineReachesNoViewport) {
    F* g = play(3);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    // The draw flags and the line stay on, so it is the mask alone that keeps the pass from a
    // filter: views are numbered 0 to 7, and bits 8 and 9 name none of them.
    rig.owner->setDrawView(0x300);
    g->lateUpdate();
    EXPECT_TRUE(factory.made.empty());
}

TEST_F(FilterGenerator, AViewportKeepsItsFilterAndGetsANewOneWhenItEnded) {
    F* g = play(2);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    rig.owner->setDrawView(0x1);
    g->lateUpdate();
    // The second feed must reuse the filter of the first, which then holds one entry from each.
    g->lateUpdate();
    ASSERT_EQ(factory.made.size(), 1u);
    RecordingFilter* first = factory.made[0];
    EXPECT_EQ(first->entries.size(), 2u);
    first->setState(cUnit::kStateDead);
    g->lateUpdate();
    // made lists the old filter and its replacement. The new one holds only the pass of the third
    // feed.
    ASSERT_EQ(factory.made.size(), 2u);
    EXPECT_EQ(factory.made[1]->entries.size(), 1u);
    EXPECT_EQ(factory.made[1]->getDrawView(), 0x1u);
}

// The unit system deletes the units it let go of: a viewport's filter gone from the filters'
// line is forgotten without being read, and the viewport gets a new one.
TEST_F(FilterGenerator, AFilterTheUnitSystemDeletedIsReplacedWithoutBeingRead) {
    F* g = play(2);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    rig.owner->setDrawView(0x1);
    g->lateUpdate();
    ASSERT_EQ(factory.made.size(), 1u);
    RecordingFilter* first = factory.made[0];
    // Taken off its line before the delete, so that the unit system keeps no pointer to it.
    ASSERT_TRUE(rig.units->removeUnit(first));
    delete first;
    // Drops the dangling pointer, so that index 0 below is the replacement.
    factory.made.clear();
    g->lateUpdate();
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(factory.made[0]->entries.size(), 1u);
    EXPECT_EQ(factory.made[0]->getDrawView(), 0x1u);
}

TEST_F(FilterGenerator, AFilterWhoseEntryTableCannotBeMadeIsKilledAndTakesNoPass) {
    // Set before the first feed, because the factory passes it to each filter as it is created.
    factory.refuseTables = true;
    F* g = play(1);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    g->lateUpdate();
    // One refused filter for each of the two viewports in the owner's mask.
    ASSERT_EQ(factory.made.size(), 2u);
    for (RecordingFilter* f : factory.made) {
        EXPECT_TRUE(f->entries.empty());
        // The filter is left dying and not yet dead: ending it was requested, and the unit still
        // exists to be looked at here.
        EXPECT_EQ(f->getState(), uint32_t(cUnit::kStateDying));
    }
}

TEST_F(FilterGenerator, TheBlurPassCarriesTheSetsTexture) {
    F* g = play(0);
    ASSERT_NE(g, nullptr);
    // A made-up address that is only passed along and compared, never read through.
    rTexture* texture = reinterpret_cast<rTexture*>(uintptr_t{0x1000});
    g->mpTextureSet->textures[0] = texture;
    ASSERT_NE(KindRig::emit(g), nullptr);
    g->lateUpdate();
    // Taken out again before the rig is torn down, so that nothing treats the made-up address as a
    // real texture.
    g->mpTextureSet->textures[0] = nullptr;
    ASSERT_FALSE(factory.made.empty());
    EXPECT_EQ(factory.made[0]->textures.at(0), texture);
}

TEST_F(FilterGenerator, MovingDepthsFollowTheirRatesWithTheEndNeverBeforeTheStart) {
    block = [](EffectListBuilder& b, uint32_t at) {
        put(b, at + 88, -60.0f);
        put(b, at + 92, -150.0f);
    };
    F* g = play(0, 0x200);
    // 0x200 switches on the moving depths; the floats at 88 and 92 are then the change of the
    // start and end depth per step.
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(KindRig::step(g));
    const FilterParticleFields& f = F::bodyOf(p)->fields;
    // Read through currentSlot because the slot being written changes from step to step. The first
    // step gives 100 - 60 = 40 and 300 - 150 = 150.
    EXPECT_FLOAT_EQ(f.size[p->currentSlot()].x, 40.0f);
    EXPECT_FLOAT_EQ(f.size[p->currentSlot()].y, 150.0f);
    ASSERT_TRUE(KindRig::step(g));
    // 40 - 60 would be -20 and is held at 0, while the end reaches 150 - 150 = 0 and so does not
    // fall below the start.
    EXPECT_FLOAT_EQ(f.size[p->currentSlot()].x, 0.0f);
    EXPECT_FLOAT_EQ(f.size[p->currentSlot()].y, 0.0f);
}

}  // namespace
