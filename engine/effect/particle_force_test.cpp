// The force generator with recording wind units: set-up refusals, the mode word and the empty
// draw, the fields written into each unit every frame by link mode, one unit per live particle
// and none after the particles end, units ending their particles and particles ending their
// units, and the translate that leaves the line wind's chain in place.
#include "engine/effect/particle_force.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/linked_unit_test_support.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/framework/unit_system.h"
#include "engine/render/texture_resource.h"

// The grass system's wind parameter resource is not part of the engine yet; a force entry names
// one, so the tests stand one in under its name.
class rGrassWind : public cResource {
    JX_DECLARE_CLASS(rGrassWind)
};
JX_DEFINE_CLASS(rGrassWind, cResource, 0);

namespace {

// Written into the block by forceList and offered to the resource stub by the fixture. Both sides
// must use this one string, or the block's path would not lead to the resource that the birth test
// expects in the unit.
constexpr const char* kWindPath = "grass\\wind\\breeze";

using F = cParticleGeneratorForce;
using linkedtest::RecordingFactory;
using linkedtest::RecordingWind;

// The fields that the tests vary in a force block. The defaults describe a point wind that set-up
// accepts, so a test states only what differs. Tests that loop over cases assign {} first, so that
// nothing leaks from one case into the next.
struct ForceSpec {
    uint8_t linkMode = F::kLinkPoint;
    uint8_t chain = 3;
    uint32_t windGroup = 0x5A;
    // The 6 sits in bits 8-11, the travel axis nibble, where it selects no travel axis. Bits 0-3
    // and 4-7 are 0: axis +X and rotation order 0.
    uint32_t modeWord = 0x600;  // axis +X, no travel axis
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float rotationDelta[3] = {0.0f, 0.0f, 0.0f};
    uint32_t rotationCurve = 0;  // raw offsets, 0: none
    uint16_t scaleCurve = 0;
    bool rotationRate = false;   // the rotation advances by its delta
    bool fountain = false;       // emitting, moving particles with a short life
    uint16_t budget = 4;
    uint32_t seed = 0;
};

// Builds a list with one particle entry of kind 24 and fills its block through the header's
// offsets. Values that set-up must refuse are written unchanged, since the refusal tests rely on
// them reaching init.
std::vector<uint8_t> forceList(const ForceSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle =
        particletest::addParticleEntry(
            b, 24, 0x100, s.budget,
            {.on = s.fountain, .seed = s.seed, .hold = 12, .depthPass = false})
            .particle;
    // 0x40 is kParamWindPath.
    b.setPathField(particle + 0x40, kWindPath);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    p[F::kParamLinkMode] = s.linkMode;
    p[F::kParamChainLength] = s.chain;
    b.setU32(particle + F::kParamWindGroup, s.windGroup);
    b.setU32(particle + F::kParamModeWord, s.modeWord);
    // Each component is a (base, range) pair of two floats, hence the stride of 8 bytes. Only the
    // base is written here. For z the rotation base lands at 0x90 + 16 = 0xA0 and the delta base
    // at 0xA8 + 16 = 0xB8, whose range ends exactly at kParamBytes, 0xC0.
    for (uint32_t a = 0; a < 3; ++a) {
        b.setF32(particle + F::kParamRotation + 8 * a, s.rotation[a]);
        b.setF32(particle + F::kParamRotationDelta + 8 * a, s.rotationDelta[a]);
    }
    if (s.rotationCurve) b.setU32(particle + F::kParamRotationCurve, s.rotationCurve);
    if (s.scaleCurve) b.setU16(particle + F::kParamScaleCurve, s.scaleCurve);
    // Sets the top bit of byte 0x1B. The rotation test checks after birth that this arrived as one
    // of the 0x200400 bits of the particle's spawn flags, without which its delta would prove
    // nothing.
    if (s.rotationRate) p[0x1B] = 0x80;
    return b.build();
}

// Holds the systems an effect needs and plays one effect at a time from `spec`. Tests either run
// whole frames, or emit and step particles by hand and then call moveExtra themselves, because a
// hand-made step does not reach lateUpdate.
struct ForceGenerator : ::testing::Test {
    effecttest::StubResources resources;
    sEffect effects;
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>();
    RecordingFactory factory;
    particletest::RecordingBatch rec;
    std::vector<rEffectList*> lists;
    std::unique_ptr<uEffect> owner;
    ForceSpec spec;

    cResource* wind = nullptr;

    ForceGenerator() {
        effects.setTempBuffSize(0x1000);
        // Must be in place before a list is loaded, as the block names this resource by path. The
        // pointer is kept so that a test can compare it with what a unit received.
        wind = resources.provide(&rGrassWind::DTI, kWindPath);
    }
    // The order matters. The effect goes first, because its generator still kills the units of
    // live particles. The units go next, while the factory and its registry still exist: members
    // are destroyed in reverse order, so the factory would otherwise go before the unit system.
    // The lists are released last, once no effect plays from them.
    ~ForceGenerator() override {
        owner.reset();
        units->clearAll();
        for (rEffectList* l : lists) l->release();
    }
    // Null when the effect has no generator of this class, which is how the set-up test sees a
    // refusal. Each call puts a new effect into `owner`, so a generator pointer from an earlier
    // call must not be used again.
    F* play() { return dynamic_cast<F*>(particletest::playList(lists, owner, forceList(spec))); }
    // The list of `spec` played by an effect started at `at`.
    F* playAt(const JxVector3& at) {
        rEffectList* list = effecttest::loadList(forceList(spec));
        EXPECT_NE(list, nullptr);
        if (!list) return nullptr;
        // Recorded before the effect starts, so the destructor releases the list even when the
        // effect does not become ready.
        lists.push_back(list);
        owner = std::make_unique<uEffect>();
        owner->setStateNibble(4, 8);
        owner->setStateNibble(8, 2);
        owner->setState(cUnit::kStateActive);
        // The quaternion is the identity, so only the place differs from an unturned effect at the
        // origin.
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, at, 0);
        return owner->isReady() ? dynamic_cast<F*>(owner->getGenerators()) : nullptr;
    }
    // A new particle, born at the effect's place.
    Particle* emit(F* g) {
        Particle* p = g->allocParticle(0);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        EmitContext c;
        // When birth fails the particle is handed back here, by the caller of initParticle. A test
        // that gets null can therefore also expect an empty active list.
        if (!g->initParticle(p, &c)) {
            g->freeParticle(p);
            return nullptr;
        }
        return p;
    }
    // One step with the particle moved to `to` first.
    static bool stepTo(F* g, Particle* p, const JxVector3& to) {
        // This has to come before the write: it turns the position held so far into the previous
        // one. After steps to x = 1 and then x = 5 the particle interpolates from 1 to 5. Writing
        // first would lose the old position as the starting point.
        p->beginMove(p->flags);
        p->current() = to;
        return g->moveParticle(p);
    }
    // The cast holds because the fixture's recording factory makes the units here. It is
    // unchecked, so it must not be used on a unit from another factory.
    static RecordingWind* windOf(const Particle* p) { return static_cast<RecordingWind*>(p->linkedUnit); }
    uint32_t liveParticles(F* g) const {
        uint32_t n = 0;
        for (Particle* p = g->getActiveHead(); p; p = p->next()) ++n;
        return n;
    }
};

void expectNear3(const JxVector3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
    // Compared exactly, not within a tolerance: the vectors checked here are stored with w set to
    // 0, never computed into it.
    EXPECT_EQ(v.w, 0.0f) << what;
}

// ---- set-up ----------------------------------------------------------------------------------

TEST_F(ForceGenerator, BlocksTheGeneratorCannotServeAreRefusedAtSetUp) {
    // A chain length of 0 matters only to the line wind, so the point and direction cases pass
    // with it. 255 is the largest length its byte can hold. An unknown link mode passes set-up
    // too, and fails only when a particle is born and no unit can be made for it.
    struct Case {
        const char* name;
        uint8_t linkMode, chain;
        uint32_t rotationCurve;
        uint16_t scaleCurve;
        bool ready;
    } cases[] = {
        {"point wind", F::kLinkPoint, 0, 0, 0, true},
        {"direction wind", F::kLinkDirection, 0, 0, 0, true},
        {"line wind of one point", F::kLinkLine, 1, 0, 0, true},
        {"line wind of no point", F::kLinkLine, 0, 0, 0, false},
        {"line wind of 255 points", F::kLinkLine, 255, 0, 0, true},
        {"rotation curve past the list", F::kLinkDirection, 0, 0xFFF0, 0, false},
        {"scale curve past the list", F::kLinkPoint, 0, 0, 0xFFF0, false},
        {"unknown link mode", 7, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.linkMode = c.linkMode;
        spec.chain = c.chain;
        spec.rotationCurve = c.rotationCurve;
        spec.scaleCurve = c.scaleCurve;
        EXPECT_EQ(play() != nullptr, c.ready) << c.name;
    }
}

TEST_F(ForceGenerator, KindAreaIsSizedByLinkMode) {
    // The area is what the stride holds beyond the 16-byte aligned record. A direction wind needs
    // five vectors of 16 bytes, 80 in all. A line wind needs three arrays of c vectors, so c = 3
    // gives 3 * 3 * 16 = 144. The chain of 9 in the first two cases shows that other modes ignore
    // the length.
    struct Case {
        uint8_t linkMode, chain;
        uint32_t area;
    } cases[] = {{F::kLinkPoint, 9, 0}, {F::kLinkDirection, 9, 80}, {F::kLinkLine, 1, 48}, {F::kLinkLine, 3, 144},
                 {F::kLinkLine, 5, 240}};
    for (const Case& c : cases) {
        spec = {};
        spec.linkMode = c.linkMode;
        spec.chain = c.chain;
        F* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mWorkStride, F::kRecordSize);
        EXPECT_EQ(g->mStride - g->mWorkStride, c.area) << int(c.linkMode) << "/" << int(c.chain);
    }
}

TEST_F(ForceGenerator, StartSetsTheDirectionWindModeWordAndDrawsNothing) {
    // `aligned` expects frame flag 0x4000, set only for a direction wind whose travel axis nibble
    // names an axis: 3 does, 6 does not. The last case has the same word as the first but is a
    // point wind, so the flag stays clear.
    struct Case {
        uint8_t linkMode;
        uint32_t modeWord;
        bool aligned;
    } cases[] = {
        {F::kLinkDirection, 0x352, true},
        {F::kLinkDirection, 0x634, false},
        {F::kLinkDirection, 0x6AB, false},  // axis and rotation order above 7 keep all four bits
        {F::kLinkPoint, 0x352, false},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.linkMode = c.linkMode;
        spec.modeWord = c.modeWord;
        F* g = play();
        ASSERT_NE(g, nullptr);
        // Axis (bits 0-3) at 20-23, rotation order (4-7) at 16-19, travel axis (8-11) at 24-27.
        const uint32_t w = c.modeWord;
        if (c.linkMode == F::kLinkDirection) {
            // The nibbles change order as they move. 0x352 has axis 2, rotation order 5 and travel
            // axis 3, which gives 0x200000 | 0x50000 | 0x3000000 = 0x03250000. For 0x6AB the
            // result is 0x06BA0000, which would come out smaller if either low nibble were cut to
            // three bits.
            EXPECT_EQ(g->mModeWord & 0x0FFF0000u, (w & 0xF) << 20 | ((w >> 4) & 0xF) << 16 | ((w >> 8) & 0xF) << 24)
                << std::hex << w;
        } else {
            EXPECT_NE((g->mModeWord >> 16) & 0xFFFu, ((w & 0xF) << 4 | ((w >> 4) & 0xF) | ((w >> 8) & 0xF) << 8))
                << "other modes leave the mode word to the base";
        }
        EXPECT_EQ((g->mFrameFlags & 0x4000) != 0, c.aligned) << std::hex << w;
        EXPECT_EQ(g->mVertexFormat, F::kFormatNone);
        // A live particle is needed for the check below to mean something: without one, any
        // generator would record no draw.
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        rec.prim.system.beginFrameFor(1);
        rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
        g->draw(&rec.context.draw, 256, nullptr);
        EXPECT_TRUE(rec.tags().empty());
    }
}

// ---- units at birth --------------------------------------------------------------------------

TEST_F(ForceGenerator, EachLinkModeMakesItsUnitOnTheWindLine) {
    struct Case {
        uint8_t linkMode;
        LinkedUnitKind kind;
        bool eventMode;
        uint32_t line;
    } cases[] = {
        {F::kLinkPoint, LinkedUnitKind::WindPoint, false, 30},
        {F::kLinkDirection, LinkedUnitKind::WindDirection, false, 30},
        {F::kLinkLine, LinkedUnitKind::WindLine, false, 30},
        {F::kLinkLine, LinkedUnitKind::WindLine, true, 31},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.linkMode = c.linkMode;
        F* g = play();
        ASSERT_NE(g, nullptr);
        owner->setControl(uBaseEffect::kEventMode, c.eventMode);
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        RecordingWind* w = windOf(p);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->kind, c.kind);
        EXPECT_EQ(w->owner, owner.get());
        // Still the born state, since the unit system has not been updated after the unit was
        // added.
        EXPECT_EQ(w->getState(), uint32_t(cUnit::kStateBorn));
        EXPECT_EQ(units->getLine(c.line)->getFirst() != nullptr, true) << c.line;
        // The texture set's wind parameters were handed over once.
        ASSERT_EQ(w->applied.size(), 1u);
        EXPECT_EQ(w->applied[0], wind);
        EXPECT_EQ(w->getWindResource(), wind);
        g->stop();
        units->clearAll();
    }
}

TEST_F(ForceGenerator, WithoutAUnitTheParticleIsFreed) {
    struct Case {
        const char* name;
        uint8_t linkMode;
        bool refuse;
        bool noUnitSystem;
    } cases[] = {
        {"factory makes none", F::kLinkPoint, true, false},
        {"unknown link mode", 3, false, false},
        {"no unit system to join", F::kLinkPoint, false, true},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.linkMode = c.linkMode;
        factory.refuse = c.refuse;
        // Destroys the unit system before the effect plays, so that a unit has nowhere to register
        // at birth.
        if (c.noUnitSystem) units.reset();
        F* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(emit(g), nullptr) << c.name;
        EXPECT_EQ(g->getActiveHead(), nullptr) << c.name;
        // Nothing may be left behind, whether the factory made no unit or made one that could not
        // be registered.
        EXPECT_TRUE(factory.registry.live.empty()) << c.name;
        // Later cases need a unit system again, and so does the fixture's destructor, which calls
        // clearAll on it.
        if (!units) units = std::make_unique<sUnit>();
    }
}

TEST_F(ForceGenerator, SetWindResourceHoldsOneReferenceToTheCurrentResource) {
    // Any resource class will do, because only the reference counts are looked at.
    cResource* a = resources.provide(&rTexture::DTI, "effect\\wind_a");
    cResource* b = resources.provide(&rTexture::DTI, "effect\\wind_b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The stub may hold references of its own, so the test compares against these starting counts
    // and not against fixed numbers.
    const int32_t a0 = a->getRefCount(), b0 = b->getRefCount();
    {
        // Declared before the unit so that it outlives it: the unit is destroyed first at the end
        // of this block, and that must give back the reference to `b`.
        linkedtest::UnitRegistry registry;
        RecordingWind w(&registry, LinkedUnitKind::WindPoint, nullptr);
        w.setWindResource(a);
        EXPECT_EQ(a->getRefCount(), a0 + 1);
        w.setWindResource(b);
        EXPECT_EQ(a->getRefCount(), a0);
        EXPECT_EQ(b->getRefCount(), b0 + 1);
        EXPECT_EQ(w.getWindResource(), b);
        ASSERT_EQ(w.applied.size(), 2u);
        EXPECT_EQ(w.applied[1], b);
    }
    EXPECT_EQ(b->getRefCount(), b0);
}

// ---- fields written each frame ---------------------------------------------------------------

TEST_F(ForceGenerator, PointWindTakesTheInterpolatedPositionAndTheWindGroup) {
    F* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(stepTo(g, p, {1.0f, 2.0f, 3.0f, 0.0f}));
    // The second step gives the two position slots different values. At t = 0.25 the point is then
    // x = 1 + 0.25 * 4 = 2 and z = 3 - 0.25 * 4 = 2.
    ASSERT_TRUE(stepTo(g, p, {5.0f, 2.0f, -1.0f, 0.0f}));
    g->mLerpT = 0.25f;
    g->moveExtra();
    expectNear3(windOf(p)->mPoint, 2.0f, 2.0f, 2.0f, "a quarter of the way");
    EXPECT_EQ(windOf(p)->mWindGroup, 0x5Au);
    g->mLerpT = 1.0f;
    g->moveExtra();
    expectNear3(windOf(p)->mPoint, 5.0f, 2.0f, -1.0f, "the whole way");
}

TEST_F(ForceGenerator, LineWindSpansTheLastChainPositions) {
    spec.linkMode = F::kLinkLine;
    spec.chain = 3;
    F* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    g->mLerpT = 1.0f;
    g->moveExtra();
    expectNear3(windOf(p)->mHeadPoint, 0, 0, 0, "head at birth");
    expectNear3(windOf(p)->mTailPoint, 0, 0, 0, "tail at birth");
    // Four steps are one more than the chain holds, so both the birth place and x = 1 have been
    // pushed out of the current chain by the end.
    const float xs[] = {1.0f, 3.0f, 6.0f, 10.0f};
    for (float x : xs) ASSERT_TRUE(stepTo(g, p, {x, 0.0f, 0.0f, 0.0f}));
    // Kept: 10 (newest), 6, 3.
    g->moveExtra();
    expectNear3(windOf(p)->mHeadPoint, 10, 0, 0, "head");
    expectNear3(windOf(p)->mTailPoint, 3, 0, 0, "tail");
    // Half-way between the previous frame's chain (6 .. 1) and this one's (10 .. 3).
    g->mLerpT = 0.5f;
    g->moveExtra();
    expectNear3(windOf(p)->mHeadPoint, 8, 0, 0, "head half-way");
    expectNear3(windOf(p)->mTailPoint, 2, 0, 0, "tail half-way");
    EXPECT_EQ(windOf(p)->mWindGroup, 0x5Au);
}

TEST_F(ForceGenerator, LineWindChainStartsWithEveryPointAtTheBirthPlace) {
    spec.linkMode = F::kLinkLine;
    spec.chain = 3;
    // Away from the origin on purpose: at the origin, points filled with the birth place could not
    // be told from points merely set to zero.
    F* g = playAt({1.0f, 2.0f, 5.0f, 0.0f});
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    expectNear3(p->current(), 1, 2, 5, "birth place");
    // Array 2 holds the absolute points, arrays 0 and 1 the relative ones of each slot. At birth
    // the chain has no extent, so the relative points are 0 even though the effect is not at the
    // origin.
    const JxVector3* abs = g->linePoints(p, 2);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectNear3(abs[i], 1, 2, 5, "absolute point");
        expectNear3(g->linePoints(p, 0)[i], 0, 0, 0, "relative point, slot 0");
        expectNear3(g->linePoints(p, 1)[i], 0, 0, 0, "relative point, slot 1");
    }
    // Still there when the particle moves on: the oldest point is the birth place after one step.
    ASSERT_TRUE(stepTo(g, p, {4.0f, 2.0f, 5.0f, 0.0f}));
    g->mLerpT = 1.0f;
    g->moveExtra();
    expectNear3(windOf(p)->mHeadPoint, 4, 2, 5, "head");
    expectNear3(windOf(p)->mTailPoint, 1, 2, 5, "tail");
}

TEST_F(ForceGenerator, LineWindOfOnePointHasHeadAndTailAtTheParticle) {
    spec.linkMode = F::kLinkLine;
    spec.chain = 1;
    F* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    // With one point, the newest and the oldest are the same array element, so both ends must
    // follow the particle and not stay at the birth place.
    ASSERT_TRUE(stepTo(g, p, {4.0f, 1.0f, 0.0f, 0.0f}));
    g->mLerpT = 1.0f;
    g->moveExtra();
    expectNear3(windOf(p)->mHeadPoint, 4, 1, 0, "head");
    expectNear3(windOf(p)->mTailPoint, 4, 1, 0, "tail");
}

TEST_F(ForceGenerator, DirectionWindTurnsItsAxisByTheParticleRotation) {
    struct Case {
        const char* name;
        uint32_t axis;
        float rz;
        float x, y, z;
    } cases[] = {
        {"+X unturned", 0, 0.0f, 1, 0, 0},
        {"+X a quarter turn about z", 0, 1.5707964f, 0, 1, 0},
        {"-Y a quarter turn about z", 3, 1.5707964f, 1, 0, 0},
        {"+Z a quarter turn about z", 4, 1.5707964f, 0, 0, 1},
        {"axis 7 is no axis", 7, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.linkMode = F::kLinkDirection;
        // The 6 keeps the travel axis out of play, so the particle's rotation alone turns the wind
        // axis. By the cases below, 0 is +X, 3 is -Y and 4 is +Z. A quarter turn about z takes (0,
        // -1, 0) to (1, 0, 0) and leaves +Z where it is.
        spec.modeWord = 0x600 | c.axis;
        spec.rotation[2] = c.rz;
        F* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        expectNear3(g->directionArea(p)->rotation[0], 0, 0, c.rz, c.name);
        g->mLerpT = 1.0f;
        g->moveExtra();
        expectNear3(windOf(p)->mDirection, c.x, c.y, c.z, c.name);
        EXPECT_EQ(windOf(p)->mWindGroup, 0x5Au);
    }
}

TEST_F(ForceGenerator, DirectionWindRotationAdvancesByItsDeltaAndIsInterpolated) {
    spec.linkMode = F::kLinkDirection;
    spec.modeWord = 0x600;  // +X
    spec.rotationDelta[2] = 0.5f;
    spec.rotationRate = true;
    F* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->spawnFlags & 0x200400u, 0u);
    expectNear3(g->directionArea(p)->delta, 0, 0, 0.5f, "delta");
    // Two steps take z from 0 over 0.5 to 1.0, which leaves 0.5 in the previous slot and 1.0 in
    // the current one. The position is kept, so only the rotation changes.
    ASSERT_TRUE(stepTo(g, p, p->current()));
    ASSERT_TRUE(stepTo(g, p, p->current()));
    EXPECT_NEAR(g->directionArea(p)->rotation[p->currentSlot()].z, 1.0f, 1e-6f);
    EXPECT_NEAR(g->directionArea(p)->rotation[p->previousSlot()].z, 0.5f, 1e-6f);
    g->mLerpT = 0.5f;
    g->moveExtra();
    // The angles are interpolated and the axis is turned afterwards, so the result at 0.75 rad has
    // length 1. Blending the two finished directions would give a length of cos(0.25), about
    // 0.969, and fail here.
    expectNear3(windOf(p)->mDirection, std::cos(0.75f), std::sin(0.75f), 0.0f, "between 0.5 and 1.0 rad");
}

TEST_F(ForceGenerator, DirectionSlotsTakeTheUnitTravelDirection) {
    spec.linkMode = F::kLinkDirection;
    F* g = play();
    ASSERT_NE(g, nullptr);
    // Birth fills both slots, whatever the record held before.
    Particle* p = g->allocParticle(0);
    ASSERT_NE(p, nullptr);
    F::DirectionArea* area = g->directionArea(p);
    std::memset(static_cast<void*>(area->direction), 0x7F, sizeof area->direction);
    EmitContext c;
    ASSERT_TRUE(g->initParticle(p, &c));
    // A reference into the particle's motion work: the assignments below change what the generator
    // reads at its next update or step.
    JxVector3& travel = g->getMotionWork(p)->mTravel;
    {
        const float x = travel.x, y = travel.y, z = travel.z;
        const float length = std::sqrt(x * x + y * y + z * z);
        // A travel shorter than the float epsilon is expected unscaled, which avoids a division by
        // zero for a particle that does not move at birth.
        const float k = length >= 1.1920929e-7f ? 1.0f / length : 1.0f;
        expectNear3(area->direction[0], x * k, y * k, z * k, "slot 0 at birth");
        expectNear3(area->direction[1], x * k, y * k, z * k, "slot 1 at birth");
    }
    // After the generator's update both slots follow the travel.
    travel = {0.0f, 0.0f, 4.0f, 0.0f};
    g->postUpdate();
    expectNear3(area->direction[0], 0, 0, 1, "slot 0 after the update");
    expectNear3(area->direction[1], 0, 0, 1, "slot 1 after the update");
    // A step renews this frame's slot and keeps the previous one.
    travel = {3.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(stepTo(g, p, p->current()));
    expectNear3(area->direction[p->currentSlot()], 1, 0, 0, "this frame");
    expectNear3(area->direction[p->previousSlot()], 0, 0, 1, "the previous frame");
    // Kind bit 29 and joint bit 7 each make a step write both slots.
    g->mKindWord |= 0x20000000u;
    travel = {0.0f, 2.0f, 0.0f, 0.0f};
    ASSERT_TRUE(stepTo(g, p, p->current()));
    expectNear3(area->direction[p->currentSlot()], 0, 1, 0, "kind bit: this frame");
    expectNear3(area->direction[p->previousSlot()], 0, 1, 0, "kind bit: the previous frame");
    // Cleared again so that the joint bit below is the only reason left for a step to write both
    // slots.
    g->mKindWord &= ~0x20000000u;
    ASSERT_NE(g->mpJoint, nullptr);
    g->mpJoint->mFlags |= 0x80;
    travel = {0.0f, 0.0f, -5.0f, 0.0f};
    ASSERT_TRUE(stepTo(g, p, p->current()));
    expectNear3(area->direction[p->currentSlot()], 0, 0, -1, "joint bit: this frame");
    expectNear3(area->direction[p->previousSlot()], 0, 0, -1, "joint bit: the previous frame");
}

TEST_F(ForceGenerator, DirectionWindFollowsTheTravelAxisAndTheScale) {
    spec.linkMode = F::kLinkDirection;
    spec.modeWord = 0x202;  // wind axis +Y, travel axis +Y
    F* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    // The direction is taken as a world direction.
    p->flags |= 0x180;
    // No step is made in this test, so the slots stay as they are and both ends of the
    // interpolation can be written by hand.
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    F::DirectionArea* area = g->directionArea(p);
    area->direction[before] = {0.0f, 0.0f, 1.0f, 0.0f};
    area->direction[now] = {1.0f, 0.0f, 0.0f, 0.0f};
    p->mScale[before] = 1.0f;
    p->mScale[now] = 3.0f;
    // The travel axis is turned onto the travel direction and carries the wind axis with it, and
    // the matrix's scale stays in the wind's direction.
    g->mLerpT = 0.0f;
    g->moveExtra();
    expectNear3(windOf(p)->mDirection, 0, 0, 1, "the previous frame");
    // At t = 1 the travel direction is +X and the scale 3. Wind axis and travel axis are both +Y,
    // so the wind lands on +X with length 3. At t = 0 the previous slot's scale of 1 leaves a unit
    // vector along +Z.
    g->mLerpT = 1.0f;
    g->moveExtra();
    expectNear3(windOf(p)->mDirection, 3, 0, 0, "this frame");
}

TEST_F(ForceGenerator, StoreVectorPairFillsBothRotationSlotsAndTheDelta) {
    F::DirectionArea area;
    // All bits set makes every float a NaN, which fails each comparison, so a field that was not
    // written cannot pass by chance. The inputs carry w = 9 to show that w is stored as 0 and not
    // copied.
    std::memset(&area, 0xFF, sizeof area);
    F::storeVectorPair(&area, {1.0f, 2.0f, 3.0f, 9.0f}, {4.0f, 5.0f, 6.0f, 9.0f});
    expectNear3(area.rotation[0], 1, 2, 3, "slot 0");
    expectNear3(area.rotation[1], 1, 2, 3, "slot 1");
    expectNear3(area.delta, 4, 5, 6, "delta");
}

// ---- lifetimes -------------------------------------------------------------------------------

TEST_F(ForceGenerator, OneUnitPerLiveParticleAndNoneLeftAfterTheParticlesEnd) {
    const uint8_t modes[] = {F::kLinkPoint, F::kLinkDirection, F::kLinkLine};
    for (uint8_t mode : modes) {
        SCOPED_TRACE(int(mode));
        spec = {};
        spec.linkMode = mode;
        spec.fountain = true;
        spec.budget = 12;
        spec.seed = 77;
        F* g = play();
        ASSERT_NE(g, nullptr);
        uint32_t peak = 0;
        for (int f = 0; f < 40; ++f) {
            effecttest::runFrame(owner.get());
            // The units are updated after the effect, so each count below sees the units as they
            // stand at the end of a whole frame.
            units->update();
            const uint32_t n = liveParticles(g);
            peak = std::max(peak, n);
            uint32_t alive = 0;
            for (cUnit* u : factory.registry.live)
                if (u->getState() == cUnit::kStateBorn || u->getState() == cUnit::kStateActive) ++alive;
            ASSERT_EQ(alive, n) << "frame " << f;
            // Each live particle's unit was written this frame: a point wind at its position.
            for (Particle* p = g->getActiveHead(); p; p = p->next()) {
                ASSERT_NE(p->linkedUnit, nullptr);
                EXPECT_EQ(windOf(p)->mWindGroup, 0x5Au);
                if (mode == F::kLinkPoint) {
                    const JxVector3 at = p->lerpPosition(g->mLerpT);
                    // Exact equality is meant: the unit must hold the result of the same
                    // interpolation at the same factor, and a value from an earlier frame would
                    // differ for a moving particle.
                    EXPECT_EQ(windOf(p)->mPoint.x, at.x);
                    EXPECT_EQ(windOf(p)->mPoint.y, at.y);
                }
            }
        }
        // Keeps the loop above from passing on an effect that emitted few particles or none, where
        // the two counts would agree trivially.
        EXPECT_GT(peak, 4u);
        g->kill(false);
        for (int f = 0; f < 40 && liveParticles(g); ++f) {
            effecttest::runFrame(owner.get());
            units->update();
        }
        ASSERT_EQ(liveParticles(g), 0u);
        // Units killed with the last particles are only dying at this point. The updates let the
        // unit system dispose of them before the registry is checked.
        units->update();
        units->update();
        EXPECT_TRUE(factory.registry.live.empty()) << factory.registry.live.size() << " units left";
    }
}

TEST_F(ForceGenerator, OneSeedWritesTheSameUnitFieldsTwiceAndAnotherSeedDoesNot) {
    auto run = [&](uint32_t seed) {
        spec = {};
        spec.linkMode = F::kLinkLine;
        spec.fountain = true;
        spec.budget = 12;
        spec.seed = seed;
        F* g = play();
        EXPECT_NE(g, nullptr);
        std::vector<float> fields;
        // Records head and tail of each live particle in list order, so the births, their order
        // and the motion must all repeat for two runs to match, not only the values. Each particle
        // adds 6 floats per frame, so more than 100 floats means at least 17 samples.
        for (int f = 0; g && f < 30; ++f) {
            effecttest::runFrame(owner.get());
            for (Particle* p = g->getActiveHead(); p; p = p->next()) {
                const RecordingWind* w = windOf(p);
                for (const JxVector3* v : {&w->mHeadPoint, &w->mTailPoint}) {
                    fields.push_back(v->x);
                    fields.push_back(v->y);
                    fields.push_back(v->z);
                }
            }
        }
        g->stop();
        // Removes the dying units, so the next run starts with an empty unit system.
        units->clearAll();
        return fields;
    };
    const std::vector<float> first = run(500);
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(run(500), first);
    EXPECT_NE(run(613), first);
}

TEST_F(ForceGenerator, AUnitEndedElsewhereEndsItsParticleAtTheNextStep) {
    F* g = play();
    ASSERT_NE(g, nullptr);
    Particle* a = emit(g);
    Particle* b = emit(g);
    ASSERT_NE(b, nullptr);
    RecordingWind* wa = windOf(a);
    wa->kill();
    // The step reports the end and drops the pointer to the unit, so that the particle no longer
    // refers to a unit that the unit system is about to dispose of. Particle `b` shows that its
    // neighbour is not affected.
    EXPECT_FALSE(stepTo(g, a, a->current()));
    EXPECT_EQ(a->linkedUnit, nullptr);
    EXPECT_TRUE(stepTo(g, b, b->current()));
    // A protected unit ignores the kill and keeps its particle.
    windOf(b)->setFixFlag(true);
    windOf(b)->kill();
    EXPECT_TRUE(stepTo(g, b, b->current()));
}

TEST_F(ForceGenerator, StoppingFreesEveryParticleAndKillsItsUnit) {
    spec.linkMode = F::kLinkLine;
    F* g = play();
    ASSERT_NE(g, nullptr);
    std::vector<RecordingWind*> winds;
    // The unit pointers are collected before the stop, as the particles that lead to them are
    // freed by it. The units themselves can still be read afterwards: they are dying, and no unit
    // update has run to remove them.
    for (int i = 0; i < 3; ++i) winds.push_back(windOf(emit(g)));
    g->stop();
    EXPECT_EQ(g->getActiveHead(), nullptr);
    for (RecordingWind* w : winds) EXPECT_EQ(w->getState(), uint32_t(cUnit::kStateDying));
}

TEST_F(ForceGenerator, UnitsOfLiveParticlesAreKilledWhenTheEffectGoes) {
    F* g = play();
    ASSERT_NE(g, nullptr);
    RecordingWind* w = windOf(emit(g));
    ASSERT_NE(w, nullptr);
    // Here the particles are freed by the generator's destruction, without a stop before it. The
    // unit belongs to the unit system and so outlives the effect long enough to be inspected.
    owner.reset();
    EXPECT_EQ(w->getState(), uint32_t(cUnit::kStateDying));
}

TEST_F(ForceGenerator, TranslateMovesPositionsButNotTheLineWindChain) {
    spec.linkMode = F::kLinkLine;
    spec.chain = 2;
    F* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(stepTo(g, p, {2.0f, 0.0f, 0.0f, 0.0f}));
    // Both position slots must move together, or the next interpolation would sweep across the
    // displacement. The chain of two, with x = 2 newest and the birth place oldest, keeps y = 0.
    g->translate({0.0f, 10.0f, 0.0f, 0.0f});
    EXPECT_EQ(p->pos[0].y, 10.0f);
    EXPECT_EQ(p->pos[1].y, 10.0f);
    const JxVector3* abs = g->linePoints(p, 2);
    expectNear3(abs[0], 2, 0, 0, "newest chain point");
    expectNear3(abs[1], 0, 0, 0, "oldest chain point");
}

}  // namespace
