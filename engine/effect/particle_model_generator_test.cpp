// The model generator: its formats, the set's model and the materials batch mode takes; the
// frame step over a model's primitives (backwards rounding, looping, ending or stopping at the
// last frame, frames as parts numbers); the batch draw of one primitive a particle into a draw
// context; the extra records' drift; the scale vector; and unit mode, one model unit per
// particle made through the linked-unit factory and posed each step.
#include "engine/effect/particle_model_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_math.h"
#include "engine/effect/linked_unit_test_support.h"
#include "engine/effect/particle_custom_test_support.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_test_support.h"
#include "engine/model/base_model_slots.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/owned_material_model_test_support.h"
#include "engine/render/material_std.h"
#include "engine/render/material_test_support.h"
#include "tools/datagen/model_data.h"

namespace {

using M = cParticleGeneratorModel;
using kindtest::KindRig;

struct StdModelRelease {
    void operator()(model_test::OwnedMaterialModel* m) const { m->release(); }
};
using StdModelRef = std::unique_ptr<model_test::OwnedMaterialModel, StdModelRelease>;

// Four primitives of one triangle each (primitive i from index 3 i), parts numbers 2, 0, 3, 1,
// over two materials, standard or plain.
StdModelRef frameModel(bool standard) {
    static constexpr uint32_t kParts[4] = {2, 0, 3, 1};
    StdModelRef model(model_test::loadModelFile(model_test::trianglePrimitivesFile(
        4, {"A", "B"}, [](uint32_t i, datagen::ModelFilePrimitive& p) {
            p.partsNo = kParts[i];
            p.materialNo = i & 1;
        })));
    for (uint32_t i = 0; i < 2; ++i)
        model_test::addWhiteMaterial(
            *model, standard ? new nDraw::MaterialStd : new nDraw::Material(0x2222));
    return model;
}

class RecordingModel : public cUnit, public ModelUnitReceiver {
public:
    explicit RecordingModel(linkedtest::UnitRegistry* r) : registry(r) {
        setState(kStateBorn);
        registry->live.insert(this);
    }
    ~RecordingModel() override { registry->live.erase(this); }
    void setupModel(cResource* m, uint32_t word, uint32_t pass, bool mirrored) override {
        model = m;
        drawWord = word;
        (void)pass;
        this->mirrored = mirrored;
        ++setups;
    }
    void poseModel(const ModelPose& pose) override { poses.push_back(pose); }
    linkedtest::UnitRegistry* registry;
    cResource* model = nullptr;
    uint32_t drawWord = 0;
    bool mirrored = false;
    uint32_t setups = 0;
    std::vector<ModelPose> poses;
};

class ModelFactory : public LinkedUnitFactory {
public:
    ModelFactory() { previous = setLinkedUnitFactory(this); }
    ~ModelFactory() override { setLinkedUnitFactory(previous); }
    cUnit* create(LinkedUnitKind kind, uEffect*, bool) override {
        if (refuse || kind != LinkedUnitKind::Model) return nullptr;
        ++made;
        return new RecordingModel(&registry);
    }
    linkedtest::UnitRegistry registry;
    uint32_t made = 0;
    bool refuse = false;
    LinkedUnitFactory* previous = nullptr;
};

struct ModelSpec {
    bool unitMode = false;
    bool faded = false;
    uint32_t frameFlags = 0;
    float frameRate = 0.0f;
    uint32_t frameWord = 0x60;  // no travel axis (6), no facing, frame base 0
    uint16_t uvScroll = 0;       // offset of a UV-scroll block
    uint32_t patternWord = 0;
    bool particleLast = false;
    std::function<void(EffectListBuilder&, uint32_t)> extra;
};

struct ModelGenerator : ::testing::Test {
    ModelFactory factory;  // outlives the rig, whose unit system deletes the units
    KindRig rig;

    M* play(const ModelSpec& m) {
        kindtest::EntrySpec s;
        s.kind = 5;
        s.blockBytes = 0x200;
        s.particleLast = m.particleLast;
        s.fill = [m](EffectListBuilder& b, uint32_t at) {
            b.at(at)[M::kParamFlags] = m.faded ? 1 : 0;
            b.at(at)[M::kParamPriority] = 0x21;
            b.setU32(at + M::kParamDrawWord, 0xABCD);
            if (m.unitMode) b.setU32(at + 0x18, 1u << 16);
            b.setU32(at + M::kParamColours, 0x80FF8040u);
            b.setU32(at + M::kParamColours + 4, 0x80FF8040u);
            for (uint32_t k = 0; k < 3; ++k) b.setF32(at + M::kParamScale3 + 8 * k, 1.0f);
            b.setU32(at + M::kParamFrameWord, m.frameWord);
            b.setF32(at + M::kParamFrameRate, m.frameRate);
            b.setU32(at + M::kParamFrameFlags, m.frameFlags);
            b.setF32(at + M::kParamValue, 0.25f);
            b.setF32(at + M::kParamStretch, 0.5f);
            b.setU16(at + M::kParamUvScroll, m.uvScroll);
            b.setU32(at + M::kParamPatternWord, m.patternWord);
            if (m.extra) m.extra(b, at);
        };
        // The loader marks a set without a model path as not ready; the tests run the
        // generator on such a set made ready, as no model can load yet.
        return rig.play<M>(s, nullptr, clearStatus);
    }
    uint32_t clearStatus = rEffectList::kStatusModelEmpty;
};

TEST_F(ModelGenerator, EffectListsCreateTheKindInItsThreeFormats) {
    ModelSpec m;
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, 5);
    EXPECT_FLOAT_EQ(g->mModelFactor, 0.5f);
    m.faded = true;
    ASSERT_NE(g = play(m), nullptr);
    EXPECT_EQ(g->mVertexFormat, 30);
    m.unitMode = true;
    ASSERT_NE(g = play(m), nullptr);
    EXPECT_EQ(g->mVertexFormat, 55);
}

TEST_F(ModelGenerator, ASetMustNameALoadedModel) {
    // As loaded: a model path names a model that cannot load (no model is stubbed), no path
    // leaves the set without one; neither set is ready.
    clearStatus = 0;
    ModelSpec named;
    named.extra = [](EffectListBuilder& b, uint32_t at) { b.setPathField(at + 0x50, "model\\cube"); };
    EXPECT_EQ(play(named), nullptr);
    EXPECT_NE(rig.lists.back()->getSet(0)->status & rEffectList::kStatusModel, 0u);
    EXPECT_EQ(play(ModelSpec{}), nullptr);
    EXPECT_NE(rig.lists.back()->getSet(0)->status & rEffectList::kStatusModelEmpty, 0u);
    // A ready set that holds a resource other than a model is refused by the generator itself;
    // one that holds a model is taken.
    clearStatus = rEffectList::kStatusModelEmpty;
    M* g = play(ModelSpec{});
    ASSERT_NE(g, nullptr);
    cResource stand;
    g->mpTextureSet->model = &stand;
    EXPECT_FALSE(g->init(rig.owner.get(), 0, 0));
    StdModelRef model = frameModel(true);
    g->mpTextureSet->model = model.get();
    EXPECT_TRUE(g->init(rig.owner.get(), 0, 0));
    EXPECT_EQ(g->getModel(), model.get());
    g->mpTextureSet->model = nullptr;
    EXPECT_TRUE(g->init(rig.owner.get(), 0, 0));
    EXPECT_EQ(g->getModel(), nullptr);
}

// Batch mode draws only models whose materials are all standard materials; unit mode leaves
// the materials to its units.
TEST_F(ModelGenerator, BatchModeTakesOnlyStandardMaterials) {
    struct Case {
        bool standard, unitMode, ready;
    } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "standard " << c.standard << " unit mode " << c.unitMode);
        StdModelRef model = frameModel(c.standard);
        rig.model = model.get();
        ModelSpec m;
        m.unitMode = c.unitMode;
        M* g = play(m);
        EXPECT_EQ(g != nullptr, c.ready);
        if (g) {
            EXPECT_EQ(g->getModel(), model.get());
        }
        rig.owner.reset();
        rig.model = nullptr;
    }
}

// Frames are parts numbers: the frame's primitive is the first with that number (0 when none
// has it), and an animated frame runs through the model's primitive count.
TEST_F(ModelGenerator, FramesPickThePrimitiveOfTheirPartsNumber) {
    StdModelRef model = frameModel(true);
    rig.model = model.get();
    ModelSpec m;
    m.frameFlags = M::kFrameAnimate | M::kFrameLoop;
    m.frameRate = 1.0f;
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getPrimitiveCount(), 4u);
    // Parts numbers 2, 0, 3, 1 of primitives 0-3.
    const uint32_t byKey[] = {1, 3, 0, 2};
    for (uint32_t key = 0; key < 4; ++key) EXPECT_EQ(g->findPrimitiveIndex(key), byKey[key]) << key;
    EXPECT_EQ(g->findPrimitiveIndex(9), 0u);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(M::bodyOf(p)->word & 0xFF, byKey[0]);
    ASSERT_TRUE(KindRig::step(g));  // the first step after birth is skipped
    for (uint32_t f = 1; f <= 5; ++f) {
        ASSERT_TRUE(KindRig::step(g));
        EXPECT_FLOAT_EQ(M::bodyOf(p)->frame, float(f % 4)) << f;
        EXPECT_EQ(M::bodyOf(p)->word & 0xFF, byKey[f % 4]) << f;
    }
    rig.owner.reset();
    rig.model = nullptr;
}

// The batch draw records one indexed draw a particle: the primitive of its frame, the rigid
// transform with the particle's matrix as world rows, the material's colour block taken over by
// the colour times the intensity. Alpha 0 and the shadow and depth passes draw nothing.
TEST_F(ModelGenerator, TheBatchDrawRecordsEachParticlesPrimitivePosedAndTinted) {
    base_model_test::ResourceScope resources;  // the model's buffers
    StdModelRef model = frameModel(true);
    rig.model = model.get();
    for (const bool faded : {false, true}) {
        SCOPED_TRACE(faded ? "format 30" : "format 5");
        ModelSpec m;
        m.faded = faded;
        // Format 30: each particle fades by its distance from the eye, whole to 120, gone from 150.
        if (faded)
            m.extra = [](EffectListBuilder& b, uint32_t at) {
                b.setU16(at + 0x3E, 0x180);
                b.setU32(at + 0x180, 0x4 | ParticleDrawParam::kDistanceFade);
                b.setF32(at + 0x180 + 0x18, 120.0f);
                b.setF32(at + 0x180 + 0x1C, 150.0f);
            };
        M* g = play(m);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->mVertexFormat, faded ? M::kFormatBatchFaded : M::kFormatBatch);
        // The test context's shader table serves plain materials only: once set up, the model
        // draws with plain materials of the same colour block.
        StdModelRef plain = frameModel(false);
        std::swap(plain->materials, model->materials);
        Particle* near = KindRig::emit(g, {0.0f, 0.0f, -100.0f, 0.0f});
        Particle* far = KindRig::emit(g, {10.0f, 5.0f, -200.0f, 0.0f});
        ASSERT_TRUE(near && far);
        M::bodyOf(far)->word = (M::bodyOf(far)->word & ~0xFFu) | 2;  // primitive 2
        base_model_test::ModelContext context(0x1);
        g->draw(&context.draw, 256, nullptr);
        std::vector<uint32_t> firsts = base_model_test::recordedFirsts(context.draw);
        std::sort(firsts.begin(), firsts.end());
        // Frame 0 is primitive 1 (first index 3); primitive 2 starts at 6. Faded by distance,
        // the far particle (200 from the eye) is not drawn.
        EXPECT_EQ(firsts, (faded ? std::vector<uint32_t>{3} : std::vector<uint32_t>{3, 6}));
        // The last particle drawn leaves its world rows and colour block bound.
        const Particle* last = nullptr;
        for (const Particle* p = g->getActiveHead(); p; p = p->next())
            if (!faded || p == near) last = p;
        ASSERT_NE(last, nullptr);
        const JxVector3 at = last->lerpPosition(1.0f);
        const float* rows = context.draw.getConstantBlock(model_slots::kSlotWorldRows);
        ASSERT_NE(rows, nullptr);
        EXPECT_FLOAT_EQ(rows[3], at.x);
        EXPECT_FLOAT_EQ(rows[7], at.y);
        EXPECT_FLOAT_EQ(rows[11], at.z);
        const float* colour = context.draw.getConstantBlock(0x1F8);
        ASSERT_NE(colour, nullptr);
        const float k = float(last->lerpSize(256)) / 256.0f / 255.0f;
        EXPECT_FLOAT_EQ(colour[0], 255.0f * k);  // colour 0x80FF8040
        EXPECT_FLOAT_EQ(colour[1], 128.0f * k);
        EXPECT_FLOAT_EQ(colour[2], 64.0f * k);
        // Nothing at draw alpha 0, nothing in a depth pass.
        base_model_test::ModelContext dark(0x1);
        g->draw(&dark.draw, 0, nullptr);
        EXPECT_TRUE(base_model_test::recordedFirsts(dark.draw).empty());
        base_model_test::ModelContext depth(0x8);
        g->draw(&depth.draw, 256, nullptr);
        EXPECT_TRUE(base_model_test::recordedFirsts(depth.draw).empty());
        std::swap(plain->materials, model->materials);
        rig.owner.reset();
    }
    rig.model = nullptr;
}

// The batch draw's matrix: the particle's interpolated position in row 3 (w 1), pushed away
// from the eye by the block's push distance x the generator scale when frame flag 28 asks for it.
TEST_F(ModelGenerator, TheDrawMatrixStandsAtTheParticlePushedAwayFromTheEye) {
    base_model_test::ResourceScope resources;
    StdModelRef model = frameModel(true);
    rig.model = model.get();
    for (const bool pushed : {false, true}) {
        SCOPED_TRACE(pushed ? "pushed" : "not pushed");
        ModelSpec m;
        m.frameFlags = pushed ? 1u << 28 : 0u;
        m.extra = [](EffectListBuilder& b, uint32_t at) { b.setF32(at + M::kParamPush, 5.0f); };
        M* g = play(m);
        ASSERT_NE(g, nullptr);
        g->mScale = 2.0f;
        Particle* p = KindRig::emit(g, {30.0f, 0.0f, -40.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        base_model_test::ModelContext context(0x1);  // the eye at the origin
        M::ModelDraw draw;
        ASSERT_TRUE(g->beginModelDraw(&context.draw, &draw));
        EXPECT_FLOAT_EQ(draw.push, pushed ? 10.0f : 0.0f);
        const JxMatrix44 w = g->modelDrawMatrix(p, draw);
        // 50 from the eye along (0.6, 0, -0.8): pushed by 10 to 60.
        const float k = pushed ? 60.0f / 50.0f : 1.0f;
        EXPECT_NEAR(w.m[3][0], 30.0f * k, 1e-4f);
        EXPECT_NEAR(w.m[3][1], 0.0f, 1e-4f);
        EXPECT_NEAR(w.m[3][2], -40.0f * k, 1e-4f);
        EXPECT_EQ(w.m[3][3], 1.0f);
        // The scale vector (1, 1, 1) x the uniform scale 1: unit rows.
        for (int r = 0; r < 3; ++r) {
            const float l = std::sqrt(w.m[r][0] * w.m[r][0] + w.m[r][1] * w.m[r][1] + w.m[r][2] * w.m[r][2]);
            EXPECT_NEAR(l, 1.0f, 1e-5f) << r;
        }
        rig.owner.reset();
    }
    rig.model = nullptr;
}

// A facing type turns the drawn model: with frame flag 30 toward the eye (type 9: row 2 along
// the line from the eye through the particle), else by the camera's rotation aligned by the
// type. The position row stays the particle's.
TEST_F(ModelGenerator, AFacingTypeTurnsTheDrawnModel) {
    base_model_test::ResourceScope resources;
    StdModelRef model = frameModel(true);
    rig.model = model.get();
    struct Case {
        const char* what;
        uint32_t facing, frameFlags;
        float lookZ;
        float rows[3][3];
    } cases[] = {
        {"no facing", 0, 0, 1.0f, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"camera turned half round Y", 3, 0, 1.0f, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"toward the eye", 9, 1u << 30, -1.0f, {{0, 0, 0}, {0, 0, 0}, {0.6f, 0.0f, -0.8f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelSpec m;
        m.frameWord = 0x60 | c.facing << 8;
        m.frameFlags = c.frameFlags;
        M* g = play(m);
        ASSERT_NE(g, nullptr);
        Particle* p = KindRig::emit(g, {30.0f, 0.0f, -40.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        base_model_test::ModelContext context(0x1);
        base_model_test::ModelContext::lookAlong(context.draw, c.lookZ);
        M::ModelDraw draw;
        ASSERT_TRUE(g->beginModelDraw(&context.draw, &draw));
        EXPECT_EQ(draw.facing, c.facing);
        const JxMatrix44 w = g->modelDrawMatrix(p, draw);
        const bool rowTwoOnly = c.facing == 9;
        for (int r = rowTwoOnly ? 2 : 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(w.m[r][k], c.rows[r][k], 1e-5f) << r << "," << k;
        for (int r = 0; r < 3; ++r) {
            const float l = std::sqrt(w.m[r][0] * w.m[r][0] + w.m[r][1] * w.m[r][1] + w.m[r][2] * w.m[r][2]);
            EXPECT_NEAR(l, 1.0f, 1e-5f) << r;
        }
        EXPECT_NEAR(w.m[3][0], 30.0f, 1e-4f);
        EXPECT_NEAR(w.m[3][1], 0.0f, 1e-4f);
        EXPECT_NEAR(w.m[3][2], -40.0f, 1e-4f);
        EXPECT_EQ(w.m[3][3], 1.0f);
        rig.owner.reset();
    }
    rig.model = nullptr;
}

TEST_F(ModelGenerator, BadOffsetsOfTheBlockAreRefused) {
    // The block ends the list, so that records reaching past it reach past the list.
    struct Case {
        const char* what;
        uint16_t uv;
        uint32_t patternWord;
        uint16_t extraRecords;
        bool ready;
    } cases[] = {
        {"nothing named", 0, 0, 0, true},
        {"UV block inside", 0x140, 0, 0, true},
        {"UV block past the list", 0x1E0, 0, 0, false},
        {"pattern record inside", 0, 0x1A0, 0, true},
        {"pattern record past the list", 0, 0x1C0, 0, false},
        {"extra records inside", 0x140, 2u << 24, 0x180, true},
        {"extra records past the list", 0x140, 3u << 24, 0x1A0, false},
    };
    for (const Case& c : cases) {
        ModelSpec m;
        m.particleLast = true;
        m.uvScroll = c.uv;
        m.patternWord = c.patternWord;
        const uint16_t extra = c.extraRecords;
        m.extra = [extra](EffectListBuilder& b, uint32_t at) { b.setU16(at + M::kParamExtraRecords, extra); };
        EXPECT_EQ(play(m) != nullptr, c.ready) << c.what;
    }
}

TEST_F(ModelGenerator, BirthSetsTheDrawKeyValueColourAndScaleVector) {
    ModelSpec m;
    m.frameFlags = 0x00F00000;  // frame flags 20-23 into the particle
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    const M::Body* b = M::bodyOf(p);
    EXPECT_EQ(p->word0, 0x21u << 5);
    EXPECT_EQ(p->word1, g->mDrawFlags);
    EXPECT_FLOAT_EQ(b->value, 0.25f);
    EXPECT_EQ((b->word >> 12) & 0xF, 0xFu);
    EXPECT_EQ(b->colour[0], 0x80FF8040u);
    EXPECT_FLOAT_EQ(b->scale3[0].x, 1.0f);
    EXPECT_FLOAT_EQ(b->scale3[1].z, 1.0f);
    EXPECT_NE(p->spawnFlags & (M::kStepFrameChanged | M::kStepColourChanged), 0u);
}

// A particle whose frame runs at `rate` from `frame` over `count` primitives.
struct FrameCase {
    float frame, rate;
    uint32_t flags, count;
    float wantFrame;
    uint32_t wantKey;
    bool wantAlive, wantMoving;
};

TEST_F(ModelGenerator, TheFrameStepRoundsBackwardsWrapsEndsOrStops) {
    const FrameCase cases[] = {
        // Backwards to 2.95: the fraction above 0.1 rounds the key up to 3.
        {3.05f, 0.1f, M::kFrameBackwards, 4, 2.95f, 3, true, true},
        // The same over three primitives: rounding past c - 1 selects key 0.
        {3.05f, 0.1f, M::kFrameBackwards, 3, 2.95f, 0, true, true},
        // Forwards with loop from c - 0.5 at rate 1: 0.5.
        {3.5f, 1.0f, M::kFrameLoop, 4, 0.5f, 0, true, true},
        // Without loop and without end-at-last: held at c - 1, no longer animating.
        {3.5f, 1.0f, 0, 4, 3.0f, 3, true, false},
        // End at the last frame ends the particle.
        {3.5f, 1.0f, M::kFrameEndAtLast, 4, 0.0f, 0, false, false},
        // Backwards below 0 with loop wraps by + c.
        {0.2f, 0.5f, M::kFrameBackwards | M::kFrameLoop, 4, 3.7f, 0, true, true},
        // Backwards below 0 without loop: held at 0.
        {0.2f, 0.5f, M::kFrameBackwards, 4, 0.0f, 0, true, false},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " by " << c.rate << " flags " << c.flags << " of " << c.count);
        ModelSpec m;
        m.frameFlags = M::kFrameAnimate | c.flags;
        m.frameRate = c.rate;
        M* g = play(m);
        ASSERT_NE(g, nullptr);
        Particle* p = KindRig::emit(g);
        ASSERT_NE(p, nullptr);
        M::Body* b = M::bodyOf(p);
        ASSERT_NE(p->spawnFlags & M::kStepFrameMoves, 0u);
        ASSERT_NE(p->flags & Particle::kPatternRunning, 0u);
        // The first step after birth is skipped.
        EXPECT_TRUE(g->stepFrame(p, c.count));
        EXPECT_FLOAT_EQ(b->frame, 0.0f);
        b->frame = c.frame;
        b->frameKey = uint16_t(c.frame);
        p->spawnFlags &= ~M::kStepFrameChanged;
        const bool alive = g->stepFrame(p, c.count);
        EXPECT_EQ(alive, c.wantAlive);
        if (!alive) continue;
        EXPECT_NEAR(b->frame, c.wantFrame, 1e-5f);
        EXPECT_EQ(b->frameKey, c.wantKey);
        EXPECT_EQ((p->spawnFlags & M::kStepFrameMoves) != 0, c.wantMoving);
        EXPECT_NE(p->spawnFlags & M::kStepFrameChanged, 0u);
    }
}

TEST_F(ModelGenerator, WithoutAModelTheFrameDoesNotMove) {
    ModelSpec m;
    m.frameFlags = M::kFrameAnimate | M::kFrameLoop;
    m.frameRate = 1.0f;
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(KindRig::step(g));
    EXPECT_FLOAT_EQ(M::bodyOf(p)->frame, 0.0f);
    EXPECT_EQ(KindRig::live(g), 1u);
}

TEST_F(ModelGenerator, TheModelFrameIsPickedFromBaseAndRange) {
    ModelSpec m;
    m.frameWord = 0x60 | 5u << 12 | 3u << 22;  // frames 5 to 8
    std::vector<uint32_t> seen(16, 0);
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 200; ++i) {
        const uint32_t f = g->pickModelFrame();
        ASSERT_GE(f, 5u);
        ASSERT_LE(f, 8u);
        ++seen[f];
    }
    for (uint32_t f = 5; f <= 8; ++f) EXPECT_GT(seen[f], 0u) << f;
}

TEST_F(ModelGenerator, ExtraRecordsDriftingPastTwoInBothSlotsShiftTogether) {
    ModelSpec m;
    m.uvScroll = 0x140;
    m.patternWord = 1u << 24;  // one extra record, stepped every frame
    m.extra = [](EffectListBuilder& b, uint32_t at) {
        b.setU16(at + M::kParamExtraRecords, 0x180);
        b.setF32(at + 0x180 + 0, 1.5f);   // A base
        b.setF32(at + 0x180 + 16, 0.4f);  // rate A
        b.setF32(at + 0x180 + 32, 1.0f);  // damping
    };
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mStride - g->mWorkStride, 64u);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    M::ExtraRecord* r = g->getExtraRecord(p, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->flags & M::kExtraMovesA, 0u);
    EXPECT_EQ(r->flags & M::kExtraMovesB, 0u);
    // 1.5 -> 1.9 -> 2.3 (the other slot 1.9: kept) -> 2.7 with 2.3: both lose 2 -> 0.7 and 0.3.
    std::vector<std::pair<float, float>> seen;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(KindRig::step(g));
        seen.push_back({M::extraValue(r, 0, p->currentSlot()), M::extraValue(r, 0, p->previousSlot())});
    }
    EXPECT_NEAR(seen[0].first, 1.9f, 1e-5f);
    EXPECT_NEAR(seen[1].first, 2.3f, 1e-5f);
    EXPECT_NEAR(seen[1].second, 1.9f, 1e-5f);
    EXPECT_NEAR(seen[2].first, 0.7f, 1e-5f);
    EXPECT_NEAR(seen[2].second, 0.3f, 1e-5f);
}

// Below -2.0 in both slots both gain 2.0; both rates of a record shrink by its damping each step.
TEST_F(ModelGenerator, ExtraRecordsDriftingBelowMinusTwoShiftTogetherAndDamp) {
    ModelSpec m;
    m.uvScroll = 0x140;
    m.patternWord = 1u << 24;
    m.extra = [](EffectListBuilder& b, uint32_t at) {
        b.setU16(at + M::kParamExtraRecords, 0x180);
        b.setF32(at + 0x180 + 0, -1.5f);   // A base
        b.setF32(at + 0x180 + 16, -0.4f);  // rate A
        b.setF32(at + 0x180 + 24, 0.25f);  // rate B
        b.setF32(at + 0x180 + 32, 0.5f);   // damping
    };
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    M::ExtraRecord* r = g->getExtraRecord(p, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->flags & M::kExtraMovesB, 0u);
    // A: -1.5 -> -1.9 -> -2.1 (the other slot -1.9: kept) -> -2.2 with -2.1: both gain 2.
    // B: 0 -> 0.25 -> 0.375 -> 0.4375.
    const float wantA[3][2] = {{-1.9f, -1.5f}, {-2.1f, -1.9f}, {-0.2f, -0.1f}};
    const float wantB[3] = {0.25f, 0.375f, 0.4375f};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(KindRig::step(g));
        EXPECT_NEAR(M::extraValue(r, 0, p->currentSlot()), wantA[i][0], 1e-5f) << i;
        EXPECT_NEAR(M::extraValue(r, 0, p->previousSlot()), wantA[i][1], 1e-5f) << i;
        EXPECT_NEAR(M::extraValue(r, 1, p->currentSlot()), wantB[i], 1e-5f) << i;
    }
    EXPECT_NEAR(r->rateA, -0.05f, 1e-6f);
}

TEST_F(ModelGenerator, TheScaleVectorAdvancesByItsRateDampedPerAxis) {
    ModelSpec m;
    m.frameFlags = 1u << 31;  // damp the rate
    m.extra = [](EffectListBuilder& b, uint32_t at) {
        b.setF32(at + M::kParamScale3Rate + 0, 0.5f);
        b.setF32(at + M::kParamScale3Rate + 8, 1.0f);
        b.setF32(at + M::kParamScale3Damping + 0, 0.5f);
        b.setF32(at + M::kParamScale3Damping + 4, 1.0f);
    };
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(KindRig::step(g));
    ASSERT_TRUE(KindRig::step(g));
    const JxVector3& s = M::bodyOf(p)->scale3[p->currentSlot()];
    EXPECT_FLOAT_EQ(s.x, 1.75f);  // + 0.5, + 0.25
    EXPECT_FLOAT_EQ(s.y, 3.0f);   // + 1, + 1
    EXPECT_FLOAT_EQ(s.z, 1.0f);
}

// Per-particle direction records (flag word bits 2 and 7). At birth the record's local axis is
// turned by the particle's rotation and uniform scale only: a scale vector of (2, 1, 1) leaves
// the +X axis at length 1. A block that names no direction parameters gives a zero record
// whatever the slot held before.
TEST_F(ModelGenerator, ParticleDirectionRecordsAtBirthTakeTheUniformScale) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "direction parameters named" : "none named");
        ModelSpec m;
        m.extra = [named](EffectListBuilder& b, uint32_t at) {
            b.setU16(at + M::kParamFlags, 0x84);
            b.setF32(at + M::kParamScale3, 2.0f);  // scale vector x base
            if (named) b.setU16(at + 0x3E, 0x180);  // axis +X, no angles
        };
        M* g = play(m);
        ASSERT_NE(g, nullptr);
        for (uint32_t i = 0; i < g->mParticleMax; ++i) {
            EmitDirection* record = g->getParticleEmitDirection(g->getParticleAt(i));
            ASSERT_NE(record, nullptr);
            std::memset(static_cast<void*>(record), 0x3F, sizeof *record);
        }
        Particle* p = KindRig::emit(g);
        ASSERT_NE(p, nullptr);
        ASSERT_FLOAT_EQ(M::bodyOf(p)->scale3[p->currentSlot()].x, 2.0f);
        const EmitDirection* record = g->getParticleEmitDirection(p);
        const float x = named ? 1.0f : 0.0f;
        EXPECT_EQ(record->local.x, x);
        for (const JxVector3* v : {&record->world[0], &record->world[1]}) {
            EXPECT_NEAR(v->x, x, 1e-6f);
            EXPECT_NEAR(v->y, 0.0f, 1e-6f);
            EXPECT_NEAR(v->z, 0.0f, 1e-6f);
        }
        rig.owner.reset();
    }
}

// Each step turns a particle's direction record by the matrix of its rotation and its scale
// vector x uniform scale; the joint-span stretch of the model draws (stretch factor x span
// length on the travel axis) does not reach the record.
TEST_F(ModelGenerator, ParticleDirectionRecordsFollowTheScaleVectorEachStep) {
    ModelSpec m;
    m.frameWord = 0x40;  // travel axis +Z, no facing
    m.extra = [](EffectListBuilder& b, uint32_t at) {
        b.setU16(at + M::kParamFlags, 0x84);
        b.setF32(at + M::kParamScale3 + 16, 3.0f);  // scale vector z base
    };
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mpJoint, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    // The span from the joint to its second transform runs 4 along +Z; stretch factor 0.5.
    g->mSeed = (g->mSeed & ~0x00FF0000u) | 0x06u << 16;
    g->mpJoint->mMatrix = JxMatrix44::identity();
    g->mpJoint->mSecondMatrix = JxMatrix44::identity();
    g->mpJoint->mSecondMatrix.m[3][2] = 4.0f;
    EmitDirection* record = g->getParticleEmitDirection(p);
    ASSERT_NE(record, nullptr);
    record->local = {0.0f, 0.0f, 1.0f, 0.0f};
    ASSERT_TRUE(KindRig::step(g));
    const JxVector3& w = record->world[p->currentSlot()];
    EXPECT_NEAR(w.x, 0.0f, 1e-5f);
    EXPECT_NEAR(w.y, 0.0f, 1e-5f);
    EXPECT_NEAR(w.z, 3.0f, 1e-5f);  // the scale vector's 3, not 3 x 4 x 0.5
}

TEST_F(ModelGenerator, BatchModeAsksTheOwnerForEachParticlesValue) {
    class ValueOwner : public uEffect {
    public:
        float filterModelValue(cParticleManager*, Particle* p, float value) override { return value + float(p->index); }
    };
    kindtest::EntrySpec s;
    M* g = play(ModelSpec{});
    ASSERT_NE(g, nullptr);
    auto owner = std::make_unique<ValueOwner>();
    uEffect* old = g->mpOwner;
    g->mpOwner = owner.get();
    Particle* a = KindRig::emit(g);
    Particle* b = KindRig::emit(g);
    ASSERT_TRUE(a && b);
    g->lateUpdate();
    g->mpOwner = old;
    EXPECT_FLOAT_EQ(M::bodyOf(a)->value, 0.25f + float(a->index));
    EXPECT_FLOAT_EQ(M::bodyOf(b)->value, 0.25f + float(b->index));
    EXPECT_EQ(factory.made, 0u);
}

TEST_F(ModelGenerator, UnitModeMakesOneUnitPerParticleAndPosesItEachStep) {
    ModelSpec m;
    m.unitMode = true;
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    rig.owner->setDrawView(0x3);
    Particle* p = KindRig::emit(g, {1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    g->lateUpdate();
    ASSERT_EQ(factory.made, 1u);
    auto* unit = dynamic_cast<RecordingModel*>(p->linkedUnit);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->drawWord, 0xABCDu);
    ASSERT_EQ(unit->poses.size(), 1u);
    const ModelPose& pose = unit->poses[0];
    EXPECT_FLOAT_EQ(pose.position.x, 1.0f);
    EXPECT_FLOAT_EQ(pose.position.z, 3.0f);
    EXPECT_NEAR(pose.alpha, 128.0f / 255.0f, 1e-6f);
    EXPECT_TRUE(pose.frameChanged);
    EXPECT_TRUE(pose.colourChanged);
    EXPECT_EQ(pose.drawNumber, 0x3u);
    // Unit scale and no rotation: an identity pose.
    EXPECT_NEAR(pose.scale.x, 1.0f, 1e-5f);
    EXPECT_NEAR(pose.scale.y, 1.0f, 1e-5f);
    EXPECT_NEAR(pose.rotation.w, 1.0f, 1e-5f);
    // Intensity 1 (size 1.0): the colour / 255.
    EXPECT_NEAR(pose.colour.x, 1.0f, 1e-5f);
    EXPECT_NEAR(pose.colour.y, 128.0f / 255.0f, 1e-5f);
    EXPECT_FALSE(pose.lightOn);
    // The next pass keeps the unit; the change marks were consumed.
    g->lateUpdate();
    EXPECT_EQ(factory.made, 1u);
    ASSERT_EQ(unit->poses.size(), 2u);
    EXPECT_FALSE(unit->poses[1].frameChanged);
    EXPECT_FALSE(unit->poses[1].colourChanged);
    // The draw slot draws nothing even with particles alive.
    particletest::RecordingBatch rec;
    g->draw(&rec.context.draw, 256, nullptr);
    EXPECT_TRUE(rec.tags().empty());
    // Freeing the particle kills its unit.
    g->freeParticle(p);
    EXPECT_EQ(unit->getState(), uint32_t(cUnit::kStateDying));
}

// A unit's pose splits the particle's matrix: the scale is the lengths of its rows (the scale
// vector x uniform scale), the rotation the quaternion of the normalised rows, which is the
// quaternion of the particle's Euler angles.
TEST_F(ModelGenerator, UnitPosesSplitTheMatrixIntoRowLengthsAndAQuaternion) {
    ModelSpec m;
    m.unitMode = true;
    m.frameWord = 0x60;  // rotation order 0, no travel axis, no facing
    m.extra = [](EffectListBuilder& b, uint32_t at) {
        const float scale[3] = {2.0f, 3.0f, 0.5f}, angles[3] = {0.3f, -0.4f, 1.0f};
        for (uint32_t k = 0; k < 3; ++k) {
            b.setF32(at + M::kParamScale3 + 8 * k, scale[k]);
            b.setF32(at + M::kParamRotation + 8 * k, angles[k]);
        }
    };
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    p->mScale[0] = p->mScale[1] = 2.0f;
    g->lateUpdate();
    auto* unit = dynamic_cast<RecordingModel*>(p->linkedUnit);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->poses.size(), 1u);
    const ModelPose& pose = unit->poses[0];
    EXPECT_NEAR(pose.scale.x, 4.0f, 1e-5f);
    EXPECT_NEAR(pose.scale.y, 6.0f, 1e-5f);
    EXPECT_NEAR(pose.scale.z, 1.0f, 1e-5f);
    const JxVector3& angles = p->mRotation[p->currentSlot()];
    ASSERT_NE(angles.z, 0.0f);
    const JxVector4 want = eulerToQuaternion(angles, 0);
    const JxVector4& q = pose.rotation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(q.x * want.x + q.y * want.y + q.z * want.z + q.w * want.w), 1.0f, 1e-5f);
}

TEST_F(ModelGenerator, UnitModeFreesAParticleWhoseUnitCannotBeMade) {
    ModelSpec m;
    m.unitMode = true;
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    factory.refuse = true;
    g->lateUpdate();
    EXPECT_EQ(KindRig::live(g), 0u);
}

TEST_F(ModelGenerator, TheSortBiasIsClamped) {
    ModelSpec m;
    m.unitMode = true;
    m.extra = [](EffectListBuilder& b, uint32_t at) { b.setU32(at + M::kParamSortBias, 0x7FFFFFF0u); };
    M* g = play(m);
    ASSERT_NE(g, nullptr);
    rig.owner->mDrawDepthBias = 0x100000;
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    g->lateUpdate();
    auto* unit = dynamic_cast<RecordingModel*>(p->linkedUnit);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->poses.at(0).sortBias, 0x7FFF0000);
}

}  // namespace
