// Model particles of the 2D effects: the slot's model and its materials at set-up, birth and
// step of the turn, scale, primitive and texture scroll, the world matrix from scale and
// rotation order, and the drawing of one square viewport per particle through the batch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect2d_test_support.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_uv.h"
#include "engine/model/model_resource.h"
#include "engine/model/owned_material_model_test_support.h"
#include "engine/render/material_std.h"
#include "engine/render/material_test_support.h"
#include "engine/render/primitive_test_support.h"
#include "tools/datagen/model_data.h"

namespace {

using effect2dtest::World;
using Particle2D = uEffect2D::Particle;

using TestModel = model_test::OwnedMaterialModel;

// Four primitives of one triangle each, parts numbers 2, 0, 3, 1 (primitive i's first index 3 i),
// one material, standard or plain.
TestModel* partsModel(bool standard) {
    static constexpr uint32_t kParts[4] = {2, 0, 3, 1};
    TestModel* model = model_test::loadModelFile(model_test::trianglePrimitivesFile(
        4, {"A"}, [](uint32_t i, datagen::ModelFilePrimitive& p) { p.partsNo = kParts[i]; }));
    model_test::addWhiteMaterial(*model,
                                 standard ? new nDraw::MaterialStd : new nDraw::Material(0x2222));
    return model;
}

// A model entry: `capacity` particles at (x, y), one a step, of the model "solids".
Effect2DBuilder::Entry modelEntry(uint32_t capacity, float x, float y) {
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(capacity);
    e.emission.f32(0x10, x).f32(0x14, y);
    e.shapeKind = 4;
    e.kind = Effect2DBuilder::kindBlock(4);
    e.kind.name(0x50, "solids");
    return e;
}

class Effect2DModelTest : public ::testing::Test {
protected:
    Effect2DModelTest() {
        mModel = partsModel(true);
        mWorld.resources().provide(mModel, &rModel::DTI, "solids");
        mModel->release();  // the stub keeps it
        EXPECT_EQ(mPrim.system.prepareUnitDraw(&mContext.draw, nullptr, 0, 1), 0);
    }
    ~Effect2DModelTest() override {
        mUnit.reset();
        if (mResource) mResource->release();
    }
    // A unit playing the entries, `steps` steps run; null when its set-up fails.
    uEffect2D* play(const std::vector<Effect2DBuilder::Entry>& entries, uint32_t steps = 1) {
        Effect2DBuilder b;
        b.entries = entries;
        mResource = mWorld.load(b.build());
        EXPECT_NE(mResource, nullptr);
        if (!mResource) return nullptr;
        mUnit = std::make_unique<uEffect2D>();
        mUnit->setState(cUnit::kStateActive);
        mUnit->setSizeAdjustType(0);
        mUnit->setLoopFrame(steps);
        mUnit->setResource(mResource);
        if (!mUnit->isSetUp()) return nullptr;
        mUnit->moveLate();
        return mUnit.get();
    }
    // The viewports of the indexed draws recorded, in record order.
    std::vector<JxRect> drawnViewports() const {
        std::vector<JxRect> out;
        const cDraw& d = mContext.draw;
        for (uint32_t i = 0; i < d.getTagNum(); ++i) {
            const auto* w = static_cast<const uint32_t*>(d.fromRef(d.getEntries()[i].command));
            if (!w || cDraw::headerKind(w[0]) != cDraw::kCmdDrawIndexed) continue;
            const auto* core = static_cast<const uint32_t*>(d.fromRef(w[1]));
            if (!core) continue;
            out.push_back(
                JxRect{int32_t(core[cDraw::kViewport]), int32_t(core[cDraw::kViewport + 1]),
                       int32_t(core[cDraw::kViewport + 2]), int32_t(core[cDraw::kViewport + 3])});
        }
        return out;
    }

    World mWorld;
    TestModel* mModel = nullptr;
    prim_test::PrimSystem mPrim;
    prim_test::PrimContext mContext;
    rEffect2D* mResource = nullptr;
    std::unique_ptr<uEffect2D> mUnit;
};

TEST_F(Effect2DModelTest, TheSlotTakesItsModelAndSetUpWantsStandardMaterials) {
    ASSERT_NE(play({modelEntry(2, 100, 100)}), nullptr);
    EXPECT_EQ(mResource->mpSlot[0].flags, 0u);
    EXPECT_EQ(mResource->mpSlot[0].reference, mModel);
    EXPECT_EQ(mUnit->getGenerator(0)->getModel(), mModel);
    mUnit.reset();
    mResource->release();
    mResource = nullptr;
    // A model with a material that is not a standard one: the set-up fails.
    TestModel* plain = partsModel(false);
    mWorld.resources().provide(plain, &rModel::DTI, "plain");
    plain->release();
    Effect2DBuilder::Entry e = modelEntry(2, 100, 100);
    e.kind.name(0x50, "plain");
    EXPECT_EQ(play({e}), nullptr);
    EXPECT_TRUE(mUnit->getControl() & uEffect2D::kErrorGenerator);
}

TEST_F(Effect2DModelTest, BirthRangesTheTurnAndScaleAndPicksThePrimitiveOfItsFrame) {
    Effect2DBuilder::Entry e = modelEntry(1, 100, 100);
    // Scale (2, 3, 4), turn (0.1, 0.2, 0.3) advancing by (0.01, 0.02, 0.03) a step, start frame
    // 3: parts number 3 is primitive 2. Rotation order 4 in the drawing byte.
    e.kind.range(0x90, 2.0f).range(0x98, 3.0f).range(0xa0, 4.0f);
    e.kind.range(0xc0, 0.1f).range(0xc8, 0.2f).range(0xd0, 0.3f);
    e.kind.range(0xd8, 0.01f)
        .range(0xe0, 0.02f)
        .range(0xe8, 0.03f)
        .u32(0xf0, 0x20 | 4)
        .rangeU16(0xfc, 3);
    uEffect2D* unit = play({e});
    ASSERT_NE(unit, nullptr);
    uEffect2D::Generator* g = unit->getGenerator(0);
    Particle2D* p = g->firstLive();
    ASSERT_NE(p, nullptr);
    const auto& d = g->kindData<uEffect2D::ModelData>(p);
    EXPECT_EQ(d.primitive, 2u);
    EXPECT_EQ(d.drawingByte, 4u);
    const uint32_t o = p->older();
    EXPECT_FLOAT_EQ(d.scale[o][0], 2.0f);
    EXPECT_FLOAT_EQ(d.scale[o][1], 3.0f);
    EXPECT_FLOAT_EQ(d.scale[o][2], 4.0f);
    EXPECT_FLOAT_EQ(d.scale[o][3], 1.0f);  // the size
    // The birth step turns the newest copy once; five steps more, six speeds on.
    EXPECT_FLOAT_EQ(d.rotation[o][0], 0.1f);
    EXPECT_NEAR(d.rotation[p->newest()][0], 0.11f, 1e-6f);
    for (int i = 0; i < 5; ++i) effect2dtest::frame(*unit);
    ASSERT_EQ(unit->mTimer, 6u);
    const uint32_t n = p->newest();
    EXPECT_NEAR(d.rotation[n][0], 0.1f + 6 * 0.01f, 1e-5f);
    EXPECT_NEAR(d.rotation[n][1], 0.2f + 6 * 0.02f, 1e-5f);
    EXPECT_NEAR(d.rotation[n][2], 0.3f + 6 * 0.03f, 1e-5f);
    EXPECT_FLOAT_EQ(d.scale[n][2], 4.0f);
}

TEST_F(Effect2DModelTest, TurnAndScaleCurvesReplaceTheRangesAndSpeeds) {
    Effect2DBuilder::Entry e = modelEntry(1, 100, 100);
    // A constant turn (1, 2, 3) although rotation speeds are on; a scale growing from 2 to 4 over
    // the curve's span.
    e.kind.range(0xd8, 0.5f).range(0xe0, 0.5f).range(0xe8, 0.5f).u32(0xf0, 0x20);
    e.kind.u32(0x108, e.kind.addCurve(
                          KeyCurveWriter().vec3Key(0, {1, 2, 3, 0}).vec3Key(100000, {1, 2, 3, 0})));
    e.kind.u32(0x10c, e.kind.addCurve(
                          KeyCurveWriter().vec3Key(0, {2, 2, 2, 0}).vec3Key(2000, {4, 4, 4, 0})));
    uEffect2D* unit = play({e});
    ASSERT_NE(unit, nullptr);
    uEffect2D::Generator* g = unit->getGenerator(0);
    Particle2D* p = g->firstLive();
    ASSERT_NE(p, nullptr);
    const auto& d = g->kindData<uEffect2D::ModelData>(p);
    float last = 0.0f;
    for (int step = 0; step < 8; ++step) {
        const uint32_t n = p->newest();
        EXPECT_FLOAT_EQ(d.rotation[n][0], 1.0f) << step;
        EXPECT_FLOAT_EQ(d.rotation[n][1], 2.0f) << step;
        EXPECT_FLOAT_EQ(d.rotation[n][2], 3.0f) << step;
        EXPECT_GE(d.scale[n][0], 2.0f) << step;
        EXPECT_LE(d.scale[n][0], 4.0f) << step;
        EXPECT_FLOAT_EQ(d.scale[n][0], d.scale[n][2]) << step;
        if (step > 0) {
            EXPECT_GT(d.scale[n][0], last) << step;
        }
        last = d.scale[n][0];
        effect2dtest::frame(*unit);
    }
    // A scale curve taken at birth only gives the start scale; the speeds then apply.
    mUnit.reset();
    mResource->release();
    mResource = nullptr;
    Effect2DBuilder::Entry once = modelEntry(1, 100, 100);
    once.kind.range(0xa8, 0.25f).range(0xb0, 0.25f).range(0xb8, 0.25f);
    once.kind.u32(0x10c,
                  once.kind.addCurve(KeyCurveWriter().flags(0x80000000u).vec3Key(0, {3, 3, 3, 0})));
    unit = play({once});
    ASSERT_NE(unit, nullptr);
    g = unit->getGenerator(0);
    p = g->firstLive();
    ASSERT_NE(p, nullptr);
    const auto& o = g->kindData<uEffect2D::ModelData>(p);
    EXPECT_FLOAT_EQ(o.scale[p->older()][1], 3.0f);
    EXPECT_FLOAT_EQ(o.scale[p->newest()][1], 3.25f);
}

TEST_F(Effect2DModelTest, ThePrimitiveFrameRunsOverThePartsLoopsStopsOrEnds) {
    // The model's primitives 0-3 have parts numbers 2, 0, 3, 1: four frames.
    struct Case {
        const char* what;
        uint16_t flags;  // bit 0 running, 1 loop, 2 backwards, 3 end at the last frame
        uint16_t start;
        uint32_t steps;  // steps run in all (the birth step counted)
        bool alive;
        float frame;
        uint32_t primitive;
        float rate = 1.0f;
    };
    const Case cases[] = {
        {"still", 0x0, 2, 3, true, 2.0f, 0},
        {"forwards", 0x1, 0, 2, true, 2.0f, 0},
        {"forwards, looping past the last", 0x3, 2, 2, true, 0.0f, 1},
        {"forwards, stopping at the last", 0x1, 2, 3, true, 3.0f, 2},
        {"forwards, ending at the last", 0x9, 2, 2, false, 0.0f, 0},
        {"backwards, looping past the first", 0x7, 1, 2, true, 3.0f, 2},
        {"backwards, stopping at the first", 0x5, 1, 3, true, 0.0f, 1},
        // 2, 3.5, then 5 wraps by the four frames to 1 (parts 1: primitive 3).
        {"forwards, looping by a rate of 1.5", 0x3, 2, 2, true, 1.0f, 3, 1.5f},
    };
    for (const Case& k : cases) {
        Effect2DBuilder::Entry e = modelEntry(1, 100, 100);
        e.kind.u16(0xf2, k.flags).f32(0xf4, k.rate).rangeU16(0xfc, k.start);
        uEffect2D* unit = play({e});
        ASSERT_NE(unit, nullptr) << k.what;
        for (uint32_t i = 1; i < k.steps; ++i) effect2dtest::frame(*unit);
        ASSERT_EQ(unit->mTimer, k.steps) << k.what;
        uEffect2D::Generator* g = unit->getGenerator(0);
        Particle2D* p = g->firstLive();
        // The pool's one particle was emitted at the first step; an ended one is gone.
        EXPECT_EQ(p != nullptr, k.alive) << k.what;
        if (p && k.alive) {
            const auto& d = g->kindData<uEffect2D::ModelData>(p);
            EXPECT_FLOAT_EQ(d.frame[0], k.frame) << k.what;
            EXPECT_EQ(d.primitive, k.primitive) << k.what;
        }
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
    // A frame curve gives the frame, limited to the kind block's largest frame.
    for (const float largest : {3.0f, 2.0f}) {
        Effect2DBuilder::Entry e = modelEntry(1, 100, 100);
        e.kind.f32(0xf8, largest)
            .u16(0x46, uint16_t(e.kind.addCurve(
                           KeyCurveWriter().floatKey(0, 2.6f).floatKey(100000, 2.6f))));
        uEffect2D* unit = play({e});
        ASSERT_NE(unit, nullptr);
        uEffect2D::Generator* g = unit->getGenerator(0);
        ASSERT_NE(g->firstLive(), nullptr);
        // The birth frame (now the older copy) is limited the same way.
        EXPECT_FLOAT_EQ(g->kindData<uEffect2D::ModelData>(g->firstLive()).frame[1], std::fmin(2.6f, largest));
        effect2dtest::frame(*unit);
        const auto& d = g->kindData<uEffect2D::ModelData>(g->firstLive());
        EXPECT_FLOAT_EQ(d.frame[0], std::fmin(2.6f, largest));
        EXPECT_EQ(d.primitive, largest == 3.0f ? 2u : 0u);  // parts 3, else parts 2
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

TEST_F(Effect2DModelTest, RotationSpeedsTakeARandomSignOnlyWhenAsked) {
    for (const bool signed_ : {true, false}) {
        SCOPED_TRACE(signed_);
        uint32_t negative = 0, positive = 0;
        for (uint32_t start = 0; start < 32; ++start) {
            Effect2DBuilder::Entry e = modelEntry(1, 100, 100);
            e.emissionMode = 0;
            e.emission.u32(0x0c, start * 37);
            e.kind.u32(0xf0, signed_ ? 0x60 : 0x20).range(0xd8, 1.0f).range(0xe0, 2.0f).range(0xe8, 3.0f);
            uEffect2D* unit = play({e});
            ASSERT_NE(unit, nullptr);
            uEffect2D::Generator* g = unit->getGenerator(0);
            ASSERT_NE(g->firstLive(), nullptr);
            const float* speed = g->kindData<uEffect2D::ModelData>(g->firstLive()).rotationSpeed;
            // One sign for all three.
            EXPECT_EQ(std::fabs(speed[0]), 1.0f);
            EXPECT_EQ(speed[1], 2.0f * speed[0]);
            EXPECT_EQ(speed[2], 3.0f * speed[0]);
            (speed[0] < 0.0f ? negative : positive) += 1;
            mUnit.reset();
            mResource->release();
            mResource = nullptr;
        }
        EXPECT_GT(positive, 0u);
        if (signed_) {
            EXPECT_GT(negative, 0u);
        } else {
            EXPECT_EQ(negative, 0u);
        }
    }
}

TEST_F(Effect2DModelTest, AScaleThatReachesZeroEndsTheParticle) {
    // Scale x 1 with speed -0.5: 0.5 after the birth step, then exactly 0.
    Effect2DBuilder::Entry e = modelEntry(1, 100, 100);
    e.emissionMode = 0;
    e.kind.range(0x90, 1.0f).range(0x98, 1.0f).range(0xa0, 1.0f).range(0xa8, -0.5f);
    uEffect2D* unit = play({e});
    ASSERT_NE(unit, nullptr);
    uEffect2D::Generator* g = unit->getGenerator(0);
    ASSERT_EQ(g->liveCount, 1);
    Particle2D* p = g->firstLive();
    EXPECT_FLOAT_EQ(g->kindData<uEffect2D::ModelData>(p).scale[p->newest()][0], 0.5f);
    g->step();
    EXPECT_EQ(g->liveCount, 0);
}

TEST_F(Effect2DModelTest, TheTextureScrollRunsDampsAndWraps) {
    Effect2DBuilder::Entry e = modelEntry(1, 100, 100);
    // u from 1.5 at 0.2 a step damped by 0.5: 1.7, 1.8, 1.85 ...; v from -1.9 at -0.3: -2.2
    // then both copies below -2 come back up by 2.
    Effect2DBlock scroll(0x40);
    scroll.range(0x00, 1.5f)
        .range(0x08, -1.9f)
        .range(0x10, 0.2f)
        .range(0x18, -0.3f)
        .f32(0x20, 0.5f);
    e.kind.u32(0x118, e.kind.append(scroll.bytes()));
    uEffect2D* unit = play({e});
    ASSERT_NE(unit, nullptr);
    uEffect2D::Generator* g = unit->getGenerator(0);
    Particle2D* p = g->firstLive();
    ASSERT_NE(p, nullptr);
    const auto& d = g->kindData<uEffect2D::ModelData>(p);
    ASSERT_NE(d.extraOffset, 0u);
    const auto* r = reinterpret_cast<const UvScrollRecord*>(reinterpret_cast<const uint8_t*>(p) +
                                                            d.extraOffset);
    // The birth step: the older copy holds the start values, the newest one speed on.
    EXPECT_FLOAT_EQ(r->mUv[2 * p->older()], 1.5f);
    EXPECT_NEAR(r->mUv[2 * p->newest()], 1.7f, 1e-5f);
    EXPECT_NEAR(r->mUv[2 * p->newest() + 1], -2.2f, 1e-5f);  // the older -1.9 is not below -2
    effect2dtest::frame(*unit);
    EXPECT_NEAR(r->mUv[2 * p->newest()], 1.8f, 1e-5f);
    // -2.2 - 0.15 = -2.35 with the older -2.2: both below -2, both raised by 2.
    EXPECT_NEAR(r->mUv[2 * p->newest() + 1], -0.35f, 1e-5f);
    EXPECT_NEAR(r->mUv[2 * p->older() + 1], -0.2f, 1e-5f);
    // The drawing's offset lies between the copies.
    const UvOffset half = lerpUvScroll(*r, p->newest(), 0.5f, UvOffset{0.0f, 0.0f});
    EXPECT_NEAR(half.u, 1.75f - 2.0f, 1e-5f);  // wrapped into [-1, 1]
}

TEST_F(Effect2DModelTest, ScrollCurvesSetTheValueOrAddToTheOlderOne) {
    Effect2DBuilder::Entry e = modelEntry(1, 100, 100);
    // u follows a constant curve of 0.5 (its speed 0.3 unused); v adds a constant 0.1 a step to
    // its ranged start -0.4.
    const uint32_t uCurve =
        e.kind.addCurve(KeyCurveWriter().floatKey(0, 0.5f).floatKey(100000, 0.5f));
    const uint32_t vCurve =
        e.kind.addCurve(KeyCurveWriter().floatKey(0, 0.1f).floatKey(100000, 0.1f));
    Effect2DBlock scroll(0x40);
    scroll.range(0x00, 0.9f).range(0x08, -0.4f).range(0x10, 0.3f).f32(0x20, 1.0f);
    scroll.u32(0x30, uCurve).u32(0x34, vCurve).u32(0x3c, 1);
    e.kind.u32(0x118, e.kind.append(scroll.bytes()));
    uEffect2D* unit = play({e});
    ASSERT_NE(unit, nullptr);
    uEffect2D::Generator* g = unit->getGenerator(0);
    Particle2D* p = g->firstLive();
    ASSERT_NE(p, nullptr);
    const auto& d = g->kindData<uEffect2D::ModelData>(p);
    const auto* r = reinterpret_cast<const UvScrollRecord*>(reinterpret_cast<const uint8_t*>(p) +
                                                            d.extraOffset);
    EXPECT_FLOAT_EQ(r->mUv[2 * p->older()], 0.5f);
    EXPECT_FLOAT_EQ(r->mUv[2 * p->older() + 1], -0.4f);
    for (int step = 1; step <= 4; ++step) {
        EXPECT_FLOAT_EQ(r->mUv[2 * p->newest()], 0.5f) << step;
        EXPECT_NEAR(r->mUv[2 * p->newest() + 1], -0.4f + 0.1f * float(step), 1e-5f) << step;
        effect2dtest::frame(*unit);
    }
    // A curve offset past the data damages the entry.
    Effect2DBuilder::Entry bad = modelEntry(1, 0, 0);
    Effect2DBlock far(0x40);
    far.u32(0x34, 0x7ffff0);
    bad.kind.u32(0x118, bad.kind.append(far.bytes()));
    Effect2DBuilder b;
    b.entries = {bad};
    rEffect2D* r2 = mWorld.load(b.build());
    ASSERT_NE(r2, nullptr);
    EXPECT_TRUE(r2->mpSlot[0].flags & rEffect2D::kSlotDamaged);
    r2->release();
}

TEST(Effect2DModelMatrix, TheScaleTimesTheRotationInTheParticlesOrder) {
    // A quarter turn about z in order 0 (x goes to y) with scale (2, 3, 4): rows (0, 2, 0),
    // (-3, 0, 0), (0, 0, 4) by hand.
    const float q = 1.5707963f;
    const JxMatrix44 m = buildModelMatrix(JxVector3{2, 3, 4, 0}, JxVector3{0, 0, q, 0}, 0);
    const float expected[3][3] = {{0, 2, 0}, {-3, 0, 0}, {0, 0, 4}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], expected[i][j], 1e-5f) << i << j;
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][0], 0.0f);
    // Every order: row i of the rotation of that order times scale i; orders differ.
    const JxVector3 turn = {0.3f, -0.7f, 1.1f, 0};
    JxMatrix44 previous{};
    for (uint32_t order = 0; order < 6; ++order) {
        JxMatrix44 r;
        makeEulerRotationMatrix(r, turn, order);
        const JxMatrix44 s = buildModelMatrix(JxVector3{2, 3, 4, 0}, turn, order);
        const float k[3] = {2, 3, 4};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.m[i][j], r.m[i][j] * k[i], 1e-5f) << order;
        if (order > 0) {
            EXPECT_GT(
                std::fabs(s.m[0][1] - previous.m[0][1]) + std::fabs(s.m[2][0] - previous.m[2][0]),
                1e-3f);
        }
        previous = s;
    }
}

TEST_F(Effect2DModelTest, EachParticleDrawsIntoASquareOfItsOwnEvenWhenTheyOverlap) {
    // Three particles at the same place, squares of 64: three draws, each with the square
    // (68, 18) - (132, 82) as its viewport, and the context's viewport back afterwards.
    mContext.draw.setViewport(0, 0, 640, 480);
    uEffect2D* unit = play({modelEntry(3, 100, 50)}, 3);
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < 2; ++i) effect2dtest::frame(*unit);
    ASSERT_EQ(unit->getGenerator(0)->liveCount, 3u);
    unit->draw(&mContext.draw);
    const std::vector<JxRect> viewports = drawnViewports();
    ASSERT_EQ(viewports.size(), 3u);
    for (const JxRect& v : viewports) {
        EXPECT_EQ(v.left, 100 - 32);
        EXPECT_EQ(v.top, 50 - 32);
        EXPECT_EQ(v.right, 100 + 32);
        EXPECT_EQ(v.bottom, 50 + 32);
    }
    const JxRect back = mContext.draw.getViewport();
    EXPECT_EQ(back.right, 640);
    EXPECT_EQ(back.bottom, 480);
}

TEST_F(Effect2DModelTest, FaintParticlesAndPassesWithoutThemDrawNothing) {
    // Alpha byte 1 at a draw alpha of 255: (1 x 255) >> 8 = 0, skipped; at 256 it is 1, drawn.
    Effect2DBuilder::Entry e = modelEntry(2, 100, 50);
    e.kind.u32(0x20, 0x01ffffff).u32(0x24, 0x01ffffff);
    uEffect2D* unit = play({e}, 2);
    ASSERT_NE(unit, nullptr);
    effect2dtest::frame(*unit);
    uEffect2D::Generator* g = unit->getGenerator(0);
    ASSERT_EQ(g->liveCount, 2u);
    cPrim* batch = mPrim.system.beginPrim(mContext.draw, 16, 0);
    ASSERT_NE(batch, nullptr);
    g->draw(&mContext.draw, batch, 255, 0, nullptr);
    EXPECT_TRUE(drawnViewports().empty());
    g->draw(&mContext.draw, batch, 256, 0, nullptr);
    EXPECT_EQ(drawnViewports().size(), 2u);
}

TEST_F(Effect2DModelTest, AKindBlockWhoseScrollBlockOrCurvesRunPastTheFileIsDamaged) {
    const auto damaged = [&](const Effect2DBuilder::Entry& e) {
        Effect2DBuilder b;
        b.entries = {e};
        rEffect2D* r = mWorld.load(b.build());
        EXPECT_NE(r, nullptr);
        const bool out = r && (r->mpSlot[0].flags & rEffect2D::kSlotDamaged) != 0;
        if (r) r->release();
        return out;
    };
    EXPECT_FALSE(damaged(modelEntry(1, 0, 0)));
    Effect2DBuilder::Entry scroll = modelEntry(1, 0, 0);
    scroll.kind.u32(0x118, 0x7ffff0);
    EXPECT_TRUE(damaged(scroll));
    Effect2DBuilder::Entry alpha = modelEntry(1, 0, 0);
    alpha.kind.u16(0x40, 0xfff0);
    EXPECT_TRUE(damaged(alpha));
}

}  // namespace
