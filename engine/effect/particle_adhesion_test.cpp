// The adhesion generator with recording decal units and a stand-in collision world: start and
// birth flags, when a decal is projected and what it is handed (the box, the filter, the first
// mDivideMax triangles, one projector or one per triangle with the hit triangle first), what
// every pass feeds, the counted limit and culling, one unit per live particle and none left
// after the particles end, and a thread without a slice of the temporary buffer feeding nothing.
#include "engine/effect/particle_adhesion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/collision/system/collision_query.h"
#include "engine/core/jx_test_counting_allocator.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/linked_unit_test_support.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/texture_resource.h"

namespace {

using A = cParticleGeneratorAdhesion;
using linkedtest::RecordingAdhesion;
using linkedtest::RecordingFactory;

constexpr const char* kDecalTexture = "effect\\tex\\decal";

// Triangles of a floor at y = 0, gathered in the given order; a segment cast reports `hit`.
class FloorWorld : public sCollision::World {
public:
    uint32_t checkSegmentHit(const sCollision::Segment& s, uint32_t, sCollision::TriangleInfo* out,
                             const sCollision::Param&) override {
        ++casts;
        lastSegment = s;
        if (!hits) return 0;
        *out = hit;
        return 1;
    }
    uint32_t castSphere(const JxVector3&, const JxVector3&, const sCollision::Sphere&, sCollision::TriangleInfo*,
                        const sCollision::Param&) override {
        return 0;
    }
    uint32_t collectTriangles(const sCollision::Box& box, sCollision::Triangle* out, uint32_t capacity,
                              const sCollision::TriangleFilter& filter) override {
        ++collects;
        lastBox = box;
        lastFilter = filter;
        lastCapacity = capacity;
        const uint32_t n = uint32_t(triangles.size()) < capacity ? uint32_t(triangles.size()) : capacity;
        for (uint32_t i = 0; i < n; ++i) out[i] = triangles[i];
        return n;
    }
    // n cells of a strip along x from -1 to 1 (z from -1 to 1), two triangles each, normals +y.
    void addStrip(uint32_t cells) {
        for (uint32_t i = 0; i < cells; ++i) {
            const float x0 = -1.0f + 2.0f * float(i) / float(cells), x1 = -1.0f + 2.0f * float(i + 1) / float(cells);
            triangles.push_back({{{x0, 0, -1, 0}, {x0, 0, 1, 0}, {x1, 0, -1, 0}}});
            triangles.push_back({{{x1, 0, -1, 0}, {x0, 0, 1, 0}, {x1, 0, 1, 0}}});
        }
    }

    std::vector<sCollision::Triangle> triangles;
    bool hits = true;
    sCollision::TriangleInfo hit;
    uint32_t casts = 0, collects = 0, lastCapacity = 0;
    sCollision::Segment lastSegment{};
    sCollision::Box lastBox{};
    sCollision::TriangleFilter lastFilter;
};

struct AdhesionSpec {
    uint8_t mode = 0;
    uint8_t everyPass = 0;
    float nearDist = 0.0f, depth = 2.0f;
    bool counted = false;
    bool rotationRate = false;
    uint32_t rateAxis = 1;        // the component of the rotation rate that is not 0
    bool rateIntegrated = true;   // the particle's rotation steps by its rate
    uint32_t shape = 0x602;       // plane 2: the quad faces +y and projects down
    bool material = false;
    bool fountain = false;
    uint16_t budget = 4;
    uint32_t seed = 0;
};

constexpr uint32_t kColour = 0xC0406080;
constexpr uint32_t kWord = 0x00001234;

std::vector<uint8_t> adhesionList(const AdhesionSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle =
        particletest::addParticleEntry(
            b, 18, 0x240, s.budget,
            {.on = s.fountain, .seed = s.seed, .hold = 10, .depthPass = false})
            .particle;
    b.setTexturedPaths(particle, kDecalTexture);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    b.setU32(particle + A::kParamWord, kWord);
    if (s.counted) b.setU32(particle + 0x18, 0x40000);
    if (s.rotationRate) {
        if (s.rateIntegrated) p[0x1B] = 0x80;
        b.setF32(particle + A::kParamRotationRate + 8 * s.rateAxis, 0.01f);
    }
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    b.setU32(particle + A::kParamColours, kColour);
    b.setU32(particle + A::kParamColours + 4, kColour);
    b.setU32(particle + A::kParamShape, s.shape);
    b.setF32(particle + A::kParamWidth, 1.0f);
    b.setF32(particle + A::kParamHeight, 0.5f);
    for (uint32_t i = 0; i < 4; ++i) b.setF32(particle + A::kParamCornerScales + 4 * i, 1.0f);
    p[A::kParamMode] = s.mode;
    p[A::kParamEveryPass] = s.everyPass;
    b.setF32(particle + A::kParamNear, s.nearDist);
    b.setF32(particle + A::kParamDepth, s.depth);
    if (s.material) {
        b.setU16(particle + A::kParamMaterial, 0x200);
        b.setU32(particle + 0x204, 2);
        b.setF32(particle + 0x208, 0.25f);
        b.setF32(particle + 0x20C, 0.75f);
        b.setF32(particle + 0x210, 0.3f);
        b.setF32(particle + 0x214, 0.6f);
        b.setF32(particle + 0x218, 0.1f);
    }
    return b.build();
}

// The owner whose colour hook turns colours green.
using HookedEffect = effecttest::HookedOwner;

struct AdhesionGenerator : ::testing::Test {
    effecttest::StubResources resources;
    sEffect effects;
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>();
    RecordingFactory factory;
    FloorWorld world;
    sCollision::World* previousWorld = nullptr;
    std::vector<rEffectList*> lists;
    std::unique_ptr<uEffect> owner;
    AdhesionSpec spec;

    AdhesionGenerator() {
        effects.setTempBuffSize(0x1000);
        resources.provide(&rTexture::DTI, kDecalTexture);
        previousWorld = sCollision::setWorld(&world);
        // The box holds the floor about the particle (at y = 1) and the cast meets it below.
        world.hit.position = {0.0f, 0.0f, 0.0f, 0.0f};
        world.hit.normal = {0.0f, 1.0f, 0.0f, 0.0f};
    }
    ~AdhesionGenerator() override {
        owner.reset();
        units->clearAll();
        sCollision::setWorld(previousWorld);
        for (rEffectList* l : lists) l->release();
    }
    // Plays the list of `spec` on `made` (a plain effect when null).
    A* play(std::unique_ptr<uEffect> made = nullptr) {
        return dynamic_cast<A*>(
            particletest::playList(lists, owner, adhesionList(spec), std::move(made)));
    }
    // A new particle one unit above the floor.
    Particle* emit(A* g) {
        Particle* p = g->allocParticle(0);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        EmitContext c;
        if (!g->initParticle(p, &c)) {
            g->freeParticle(p);
            return nullptr;
        }
        p->pos[0] = p->pos[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        return p;
    }
    static RecordingAdhesion* unitOf(const Particle* p) { return static_cast<RecordingAdhesion*>(p->linkedUnit); }
    // One adhesion update with the interpolation at the newer slot.
    static void updateAtTheNewerSlot(A* g) {
        g->mLerpT = 1.0f;
        g->mLerpT256 = 256;
        g->updateAdhesion();
    }
    static uint32_t faceCount(const uAdhesion* u) {
        uint32_t n = 0;
        for (const uAdhesion::Face* f = u->getFaceList(); f; f = f->next) ++n;
        return n;
    }
    static uint32_t usedElements(const uAdhesion* u) { return u->getElementCount() - u->getFreeElements(); }
    uint32_t liveParticles(A* g) const {
        uint32_t n = 0;
        for (Particle* p = g->getActiveHead(); p; p = p->next()) ++n;
        return n;
    }
};

// ---- set-up ----------------------------------------------------------------------------------

TEST_F(AdhesionGenerator, ABlockEndingBeforeTheDecalFieldsIsRefusedAtSetUp) {
    // The particle block last in the list, cut after the polygon's fields or after its own.
    for (const uint32_t size : {uint32_t(cParticleGeneratorPolygon::kParamBytes), uint32_t(A::kParamBytes)}) {
        EffectListBuilder b(1, 1);
        b.setJoint(0);
        const uint32_t main = b.addMainBlock();
        const uint32_t colour = b.addBlock(0x40);
        const uint32_t motion = b.addBlock(0x80);
        const uint32_t particle = b.addBlock(size);
        b.setU32(0, main << 8);
        b.setU32(4, particle << 8 | 18);
        b.setU32(8, colour << 8);
        b.setU32(12, motion << 8 | MOVE_FOLLOW);
        b.setU16(main + 0x0C, 4);
        b.setU32(main + 0x08, 4);
        b.setTexturedPaths(particle, kDecalTexture);
        b.at(particle)[0] = 1;
        rEffectList* list = effecttest::loadList(b.build());
        ASSERT_NE(list, nullptr);
        lists.push_back(list);
        owner = std::make_unique<uEffect>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_EQ(owner->isReady(), size >= A::kParamBytes) << std::hex << size;
    }
}

// ---- start and birth -------------------------------------------------------------------------

TEST_F(AdhesionGenerator, StartTakesTheTriangleLimitAndDrawsNothing) {
    effects.setAdhesionDivideMax(7);
    A* g = play();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mDivideMax, 7u);
    EXPECT_EQ(g->mVertexFormat, A::kFormatAdhesion);
    EXPECT_EQ((g->mModeWord >> 20) & 0xF, 2u);
    EXPECT_EQ(g->mColorPickMode, 0u);
}

TEST_F(AdhesionGenerator, BirthAsksForAProjectionAndEveryPassWhenAskedOrTurning) {
    struct Case {
        const char* name;
        uint8_t everyPass;
        bool rotationRate;
        uint32_t rateAxis;
        bool rateIntegrated;
        uint8_t flags;
    } cases[] = {
        {"once", 0, false, 1, true, A::kProjectNext},
        {"every pass by the block", 1, false, 1, true, A::kProjectNext | A::kProjectEveryPass},
        {"every pass while turning", 0, true, 1, true, A::kProjectNext | A::kProjectEveryPass},
        {"every pass while turning about z alone", 0, true, 2, true, A::kProjectNext | A::kProjectEveryPass},
        {"a rate the rotation does not step by", 0, true, 1, false, A::kProjectNext},
        {"other bits of the byte", 2, false, 1, true, A::kProjectNext},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.everyPass = c.everyPass;
        spec.rotationRate = c.rotationRate;
        spec.rateAxis = c.rateAxis;
        spec.rateIntegrated = c.rateIntegrated;
        A* g = play();
        ASSERT_NE(g, nullptr) << c.name;
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(A::projectFlags(p), c.flags) << c.name;
        EXPECT_EQ(A::decalTriangleCount(p), 0u) << c.name;
        EXPECT_EQ(p->linkedUnit, nullptr) << "the unit comes with the first pass";
    }
}

// ---- projection ------------------------------------------------------------------------------

TEST_F(AdhesionGenerator, ModeZeroLaysOneProjectorOverTheFirstDivideMaxTriangles) {
    world.addStrip(20);  // 40 triangles in the box
    A* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mDivideMax, 16u);
    Particle* p = emit(g);
    updateAtTheNewerSlot(g);
    RecordingAdhesion* u = unitOf(p);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(A::decalTriangleCount(p), 16u);
    EXPECT_EQ(u->getElementCount(), 1u);
    EXPECT_EQ(u->getFaceCount(), 64u);
    EXPECT_EQ(usedElements(u), 1u);
    EXPECT_GT(faceCount(u), 0u);
    // Only faces from the first 16 triangles (x up to -1 + 8 x 0.1).
    for (const uAdhesion::Face* f = u->getFaceList(); f; f = f->next) {
        for (const auto& corner : f->positions) EXPECT_LE(corner[0], -0.2f + 1e-4f);
        // Each triangle's normal is (B - A) x (C - A), normalised: the floor's faces point up.
        EXPECT_NEAR(f->normal[0], 0.0f, 1e-6f);
        EXPECT_NEAR(f->normal[1], 1.0f, 1e-6f);
        EXPECT_NEAR(f->normal[2], 0.0f, 1e-6f);
    }
    // The box: the particle's axes, centred half-way down the range, the quad's half extents.
    const sCollision::Box& box = world.lastBox;
    EXPECT_NEAR(box.centre.y, 0.0f, 1e-6f);
    EXPECT_NEAR(box.half.x, 1.0f, 1e-6f);
    EXPECT_NEAR(box.half.y, 1.0f, 1e-6f);
    EXPECT_NEAR(box.half.z, 0.5f, 1e-6f);
    // Nearly every triangle passes the filter: down the axis with a dot limit of 1.
    EXPECT_TRUE(world.lastFilter.useDirection);
    EXPECT_NEAR(world.lastFilter.direction.y, -1.0f, 1e-6f);
    EXPECT_EQ(world.lastFilter.dotLimit, 1.0f);
    EXPECT_EQ(world.lastFilter.mTypeMask, effects.getAdhesionGroupMask());
    EXPECT_EQ(world.lastFilter.mAttributeMask, effects.getAdhesionAttrMask());
    // The element's setters.
    const uAdhesion::Element* e = u->getElement(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->color, kColour);
    EXPECT_NE(e->textures[0], nullptr);
    EXPECT_EQ(e->paramShort, int32_t(kWord));
    EXPECT_EQ(e->paramWord, 256u);
    EXPECT_EQ(e->renderWord[0], p->word0);
    EXPECT_EQ(e->uvRect[2], 1.0f);
}

TEST_F(AdhesionGenerator, TheTriangleCapacityIsTheSliceOver52Bytes) {
    effects.setTempBuffSize(1040);
    world.addStrip(20);
    A* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    g->updateAdhesion();
    EXPECT_EQ(world.lastCapacity, 20u);
}

TEST_F(AdhesionGenerator, AStillParticleIsProjectedOnceThenOnlyRecoloured) {
    world.addStrip(2);
    A* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    g->updateAdhesion();
    ASSERT_EQ(world.collects, 1u);
    RecordingAdhesion* u = unitOf(p);
    A::Body* body = A::bodyOf(p);
    body->colour[0] = body->colour[1] = 0xFF00FF00;
    g->updateAdhesion();
    g->updateAdhesion();
    EXPECT_EQ(world.collects, 1u);
    EXPECT_EQ(unitOf(p), u);
    EXPECT_EQ(u->getElement(0)->color, 0xFF00FF00u);
    // A step that changes the particle asks for a new projection.
    A::setProjectFlags(p, A::projectFlags(p) | A::kProjectNext);
    g->updateAdhesion();
    EXPECT_EQ(world.collects, 2u);
}

TEST_F(AdhesionGenerator, AStepThatChangesTheParticleAsksForANewProjection) {
    world.addStrip(2);
    A* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    g->updateAdhesion();
    ASSERT_EQ(world.collects, 1u);
    ASSERT_EQ(A::projectFlags(p) & A::kProjectNext, 0u);
    // Kind bit 29 makes every step rewrite both direction slots, which counts as a change.
    g->mKindWord |= 0x20000000u;
    p->beginMove(p->flags & 0xFFFF);
    ASSERT_TRUE(g->moveParticles());
    ASSERT_NE(p->flags & A::kFlagChanged, 0u);
    EXPECT_NE(A::projectFlags(p) & A::kProjectNext, 0u);
    g->updateAdhesion();
    EXPECT_EQ(world.collects, 2u);
}

TEST_F(AdhesionGenerator, TheOwnersColourHookRunsAtBirthAndAfterEveryStepWhenTheKindAsks) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        auto made = std::make_unique<HookedEffect>();
        HookedEffect* hook = made.get();
        A* g = play(std::move(made));
        ASSERT_NE(g, nullptr);
        hook->calls = 0;
        if (asked) g->mKindWord |= 0x1000000;
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hook->calls, asked ? 1u : 0u);
        p->beginMove(p->flags & 0xFFFF);
        ASSERT_TRUE(g->moveParticles());
        EXPECT_EQ(hook->calls, asked ? 2u : 0u);
        // The step put the block's colour back; the hook turned it green again.
        EXPECT_EQ(A::bodyOf(p)->colour[p->currentSlot()] == HookedEffect::kColour, asked);
        EXPECT_EQ(p->mSizeFixed[p->currentSlot()] == 512, asked);
    }
}

TEST_F(AdhesionGenerator, TheEveryPassBitProjectsAtEveryPass) {
    world.addStrip(2);
    spec.everyPass = 1;
    A* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    for (int i = 0; i < 3; ++i) g->updateAdhesion();
    EXPECT_EQ(world.collects, 3u);
}

TEST_F(AdhesionGenerator, OtherModesLayOneProjectorATriangleWithTheHitTriangleFirst) {
    world.addStrip(3);
    world.hit.corners[0] = world.triangles[4].corners[0];
    world.hit.corners[1] = world.triangles[4].corners[1];
    world.hit.corners[2] = world.triangles[4].corners[2];
    spec.mode = 1;
    A* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    g->updateAdhesion();
    RecordingAdhesion* u = unitOf(p);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(A::decalTriangleCount(p), 6u);
    EXPECT_EQ(u->getElementCount(), 6u);
    EXPECT_EQ(usedElements(u), 6u);
    EXPECT_EQ(world.lastFilter.dotLimit, 0.0f);
    EXPECT_NEAR(world.lastBox.half.x, 0.70710677f, 1e-6f);
    // The order list behind the six records: the hit triangle, then the rest in query order.
    const auto* order = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(effects.getTempBufferSlice(0)) +
                                                          6 * sizeof(sCollision::Triangle));
    const uint32_t expected[6] = {4, 0, 1, 2, 3, 5};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(order[i], expected[i]) << i;
    // With a hit of a kind the gathering never collects, the query order stands.
    world.hit.skip = 1;
    A::setProjectFlags(p, A::kProjectNext);
    g->updateAdhesion();
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(order[i], i) << i;
}

// The projector a decal element gets, against the textbook right-handed look-at view and
// orthographic projection followed by the texture bias (u = (x + 1) / 2, v = (1 - y) / 2).
struct Projector {
    JxVector3 eye, x, y, z;  // the view's origin and axes (z points back at the eye)
    float width, height, nearZ, farZ;
};

void expectProjector(const uAdhesion::Element* e, const Projector& v, const char* name) {
    ASSERT_NE(e, nullptr) << name;
    const float points[3][3] = {{0.5f, 0.0f, 0.25f}, {-0.25f, 0.5f, -0.5f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& q : points) {
        const float in[4] = {q[0], q[1], q[2], 1.0f};
        float out[4];
        for (uint32_t c = 0; c < 4; ++c)
            out[c] = in[0] * e->texMatrix[c] + in[1] * e->texMatrix[4 + c] + in[2] * e->texMatrix[8 + c] +
                     in[3] * e->texMatrix[12 + c];
        const float d[3] = {q[0] - v.eye.x, q[1] - v.eye.y, q[2] - v.eye.z};
        const float xv = d[0] * v.x.x + d[1] * v.x.y + d[2] * v.x.z;
        const float yv = d[0] * v.y.x + d[1] * v.y.y + d[2] * v.y.z;
        const float zv = d[0] * v.z.x + d[1] * v.z.y + d[2] * v.z.z;
        const float u = 0.5f + xv / v.width, w = 0.5f - yv / v.height;
        const float depth = (zv + v.nearZ) / (v.nearZ - v.farZ);
        ASSERT_NE(out[3], 0.0f) << name;
        EXPECT_NEAR(out[0] / out[3], u, 1e-4f) << name << " u at " << q[0] << "," << q[1] << "," << q[2];
        EXPECT_NEAR(out[1] / out[3], w, 1e-4f) << name << " v at " << q[0] << "," << q[1] << "," << q[2];
        EXPECT_NEAR(out[2] / out[3], depth, 1e-4f) << name << " depth at " << q[0] << "," << q[1] << "," << q[2];
    }
}

TEST_F(AdhesionGenerator, ModeZeroLooksDownTheQuadAxisWithTheReferenceAxisUp) {
    // The particle sits at (0, 1, 0) unturned; the quad is 2 x 1 (half-width 1, half-height 0.5).
    // The projector looks from the particle along minus the quad's axis with +Z up for axes
    // 0 to 3 and +Y up for 4 to 6; near 1, far n + depth.
    struct Case {
        const char* name;
        uint32_t shape;
        float nearDist, depth;
        Projector view;
        float boxCentreY, boxHalfY;
    } cases[] = {
        {"+Y axis", 0x602, 0.0f, 2.0f, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 2, 1, 1, 2}, 0.0f, 1.0f},
        {"+Y axis from half a unit", 0x602, 0.5f, 2.0f,
         {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 2, 1, 1, 2.5f}, -0.5f, 1.0f},
        {"-Y axis", 0x603, 0.0f, 2.0f, {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, 2, 1, 1, 2}, 2.0f, 1.0f},
        {"+Z axis", 0x604, 0.0f, 2.0f, {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 2, 1, 1, 2}, 1.0f, 1.0f},
        {"axis 6 is +Z", 0x606, 0.0f, 2.0f, {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 2, 1, 1, 2}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        world = FloorWorld();
        world.addStrip(1);
        world.hit.normal = {0.0f, 1.0f, 0.0f, 0.0f};
        spec = {};
        spec.shape = c.shape;
        spec.nearDist = c.nearDist;
        spec.depth = c.depth;
        A* g = play();
        ASSERT_NE(g, nullptr) << c.name;
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr) << c.name;
        updateAtTheNewerSlot(g);
        RecordingAdhesion* u = unitOf(p);
        ASSERT_NE(u, nullptr) << c.name;
        ASSERT_EQ(usedElements(u), 1u) << c.name;
        expectProjector(u->getElement(0), c.view, c.name);
        // The query box spans the range from n to n + depth down the projection direction.
        EXPECT_NEAR(world.lastBox.centre.y, c.boxCentreY, 1e-6f) << c.name;
        EXPECT_NEAR(world.lastBox.half.y, c.boxHalfY, 1e-6f) << c.name;
    }
}

TEST_F(AdhesionGenerator, OtherModesLookDownEachSurfaceFromNineTenthsOfTheFarDistance) {
    // A 45-degree slope, n = (0.5, sqrt 2 / 2, 0.5): the particle's axis +Y turns onto n about
    // k = (1, 0, -1) / sqrt 2, and so does the up axis +Z: R Z = (-0.14645, -0.5, 0.85355) is the
    // view's y axis and -R X = (-0.85355, 0.5, 0.14645) its x axis. The eye stands 0.9 x 2 along n
    // from the hit point, the projection keeps the quad's full size (2 x 1) in every mode.
    const float h = 0.70710678f;
    const JxVector3 n = {0.5f, h, 0.5f, 0.0f};
    const JxVector3 x = {-0.85355339f, 0.5f, 0.14644661f, 0.0f}, y = {-0.14644661f, -0.5f, 0.85355339f, 0.0f};
    struct Case {
        const char* name;
        JxVector3 normal;
        Projector view;
    } cases[] = {
        {"a floor", {0, 1, 0, 0}, {{0, 1.8f, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 2, 1, 1, 2}},
        {"a slope", n, {{0.9f, 1.8f * h, 0.9f, 0}, x, y, n, 2, 1, 1, 2}},
        // Exactly against the axis: a half turn about -Z (the axis at right angles to +Y found
        // first), which keeps the up axis +Z.
        {"a ceiling", {0, -1, 0, 0}, {{0, -1.8f, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, 2, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        world = FloorWorld();
        // One triangle through the origin at right angles to the normal, wound to face along it.
        const JxVector3& m = c.normal;
        const JxVector3 e1 = std::fabs(m.y) > 0.99f ? JxVector3{1, 0, 0, 0} : JxVector3{-x.x, -x.y, -x.z, 0};
        const JxVector3 e2 = {m.y * e1.z - m.z * e1.y, m.z * e1.x - m.x * e1.z, m.x * e1.y - m.y * e1.x, 0};
        const sCollision::Triangle t = {{{-e1.x, -e1.y, -e1.z, 0}, {e1.x, e1.y, e1.z, 0}, {e2.x, e2.y, e2.z, 0}}};
        world.triangles.push_back(t);
        world.hit.corners[0] = t.corners[0];
        world.hit.corners[1] = t.corners[1];
        world.hit.corners[2] = t.corners[2];
        world.hit.position = {0.0f, 0.0f, 0.0f, 0.0f};
        world.hit.normal = c.normal;
        spec = {};
        spec.mode = 1;
        A* g = play();
        ASSERT_NE(g, nullptr) << c.name;
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr) << c.name;
        updateAtTheNewerSlot(g);
        RecordingAdhesion* u = unitOf(p);
        ASSERT_NE(u, nullptr) << c.name;
        ASSERT_EQ(usedElements(u), 1u) << c.name;
        expectProjector(u->getElement(0), c.view, c.name);
    }
}

TEST_F(AdhesionGenerator, OtherModesProjectEachFurtherTriangleAlongItsOwnNormal) {
    // The hit lies on a floor triangle; a second triangle stands upright, facing +x. The
    // projector of each looks along its own normal: points along that normal share u and v.
    world.triangles.push_back({{{-1, 0, -1, 0}, {-1, 0, 1, 0}, {1, 0, -1, 0}}});
    world.triangles.push_back({{{0.5f, 0, -1, 0}, {0.5f, 1, 0, 0}, {0.5f, 0, 1, 0}}});
    world.hit.corners[0] = world.triangles[0].corners[0];
    world.hit.corners[1] = world.triangles[0].corners[1];
    world.hit.corners[2] = world.triangles[0].corners[2];
    spec.mode = 1;
    A* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    g->updateAdhesion();
    RecordingAdhesion* u = unitOf(p);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(usedElements(u), 2u);
    // The direction the texture matrix does not see: u and v columns crossed.
    auto blind = [](const uAdhesion::Element* e) {
        const float* m = e->texMatrix;
        const JxVector3 a = {m[0], m[4], m[8], 0}, b = {m[1], m[5], m[9], 0};
        JxVector3 c = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
        const float l = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        return JxVector3{c.x / l, c.y / l, c.z / l, 0};
    };
    bool floor = false, wall = false;
    for (uint32_t j = 0; j < 2; ++j) {
        const JxVector3 d = blind(u->getElement(int32_t(j)));
        floor = floor || std::fabs(std::fabs(d.y) - 1.0f) < 1e-4f;
        wall = wall || std::fabs(std::fabs(d.x) - 1.0f) < 1e-4f;
    }
    EXPECT_TRUE(floor) << "the hit triangle's projector looks down";
    EXPECT_TRUE(wall) << "the upright triangle's projector looks along x";
}

TEST_F(AdhesionGenerator, EachPassFeedsTheInterpolatedSizeSwappedUVsAndTheVariationByte) {
    world.addStrip(1);
    A* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    A::Body* body = A::bodyOf(p);
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    body->width[before] = 1.0f;
    body->width[now] = 3.0f;
    body->height[before] = body->height[now] = 0.5f;
    body->patternFlags = uint16_t((body->patternFlags & ~0x300u) | 0x100u);
    p->flags = (p->flags & ~0x00FF0000u) | 0x005A0000u;
    g->mLerpT = 0.5f;
    g->mLerpT256 = 128;
    g->updateAdhesion();
    // Half-width half-way from 1 to 3.
    EXPECT_NEAR(world.lastBox.half.x, 2.0f, 1e-6f);
    RecordingAdhesion* u = unitOf(p);
    ASSERT_NE(u, nullptr);
    const uAdhesion::Element* e = u->getElement(0);
    ASSERT_NE(e, nullptr);
    // 0x100 swaps U0 and U1.
    EXPECT_EQ(e->uvRect[0], 1.0f);
    EXPECT_EQ(e->uvRect[1], 0.0f);
    EXPECT_EQ(e->uvRect[2], 0.0f);
    EXPECT_EQ(e->uvRect[3], 1.0f);
    EXPECT_EQ(e->paramByte, 0x5Au);
    // 0x200 swaps V0 and V1; a pass without a projection still hands the rectangle over.
    body->patternFlags = uint16_t((body->patternFlags & ~0x300u) | 0x200u);
    g->updateAdhesion();
    EXPECT_EQ(world.collects, 1u);
    EXPECT_EQ(e->uvRect[0], 0.0f);
    EXPECT_EQ(e->uvRect[1], 1.0f);
    EXPECT_EQ(e->uvRect[2], 1.0f);
    EXPECT_EQ(e->uvRect[3], 0.0f);
}

TEST_F(AdhesionGenerator, ASurfaceFacingAgainstTheAxisIsProjectedWithAHalfTurn) {
    // The floor's triangles and the hit face down, exactly against the particle's axis (+y).
    world.triangles.push_back({{{-1, 0, -1, 0}, {1, 0, -1, 0}, {-1, 0, 1, 0}}});
    world.triangles.push_back({{{1, 0, -1, 0}, {1, 0, 1, 0}, {-1, 0, 1, 0}}});
    world.hit.normal = {0.0f, -1.0f, 0.0f, 0.0f};
    spec.mode = 1;
    A* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    g->updateAdhesion();
    RecordingAdhesion* u = unitOf(p);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(usedElements(u), 2u);
    for (uint32_t j = 0; j < 2; ++j) {
        const uAdhesion::Element* e = u->getElement(int32_t(j));
        for (float v : e->texMatrix) ASSERT_TRUE(std::isfinite(v)) << "element " << j;
    }
    // The half turn about an axis at right angles to +y keeps the up axis +z: the texture's
    // rows stay in the xz plane.
    EXPECT_GT(faceCount(u), 0u);
}

TEST_F(AdhesionGenerator, OtherModesWithoutASegmentHitLeaveTheUnitEmpty) {
    struct Case {
        const char* name;
        bool hits;
        float nearDist, depth;
        uint32_t casts;
    } cases[] = {
        {"the segment meets nothing", false, 0.0f, 2.0f, 1},
        {"near and far equal: no cast", true, 0.5f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        world = FloorWorld();
        world.addStrip(2);
        world.hits = c.hits;
        spec = {};
        spec.mode = 1;
        spec.nearDist = c.nearDist;
        spec.depth = c.depth;
        A* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        g->updateAdhesion();
        RecordingAdhesion* u = unitOf(p);
        ASSERT_NE(u, nullptr) << c.name;
        EXPECT_EQ(world.casts, c.casts) << c.name;
        EXPECT_EQ(A::decalTriangleCount(p), 4u) << c.name;
        EXPECT_EQ(usedElements(u), 0u) << c.name;
        EXPECT_EQ(faceCount(u), 0u) << c.name;
    }
}

TEST_F(AdhesionGenerator, NoTrianglesKeepThePreviousDecalAndAFailedAllocationEmptiesIt) {
    world.addStrip(2);
    spec.everyPass = 1;
    A* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    g->updateAdhesion();
    RecordingAdhesion* u = unitOf(p);
    const uint32_t faces = faceCount(u);
    ASSERT_GT(faces, 0u);
    world.triangles.clear();
    g->updateAdhesion();
    EXPECT_EQ(faceCount(u), faces);
    EXPECT_EQ(A::decalTriangleCount(p), 4u);
    // More triangles than the pools hold, and no memory for bigger ones.
    world.addStrip(8);
    CountingAllocator failing;
    failing.fail = true;
    {
        ScopedClassAllocator scope(uAdhesion::DTI, kJxAllocTestUnit, &failing);
        g->updateAdhesion();
    }
    EXPECT_EQ(A::decalTriangleCount(p), 0u);
    EXPECT_EQ(faceCount(u), 0u);
    EXPECT_EQ(u->getElementCount(), 0u);
}

// ---- every pass ------------------------------------------------------------------------------

TEST_F(AdhesionGenerator, EveryPassHandsOverMasksAlphasMaterialAndCulling) {
    struct Case {
        const char* name;
        uint32_t cullGroup;
        bool material;
    } cases[] = {{"no culling", 8, false}, {"culling group 2", 2, true}};
    for (const Case& c : cases) {
        spec = {};
        spec.material = c.material;
        effects.setCullDist(2, 300.0f);
        A* g = play();
        ASSERT_NE(g, nullptr);
        owner->setStateNibble(4, c.cullGroup);
        owner->mViewAlpha[3] = 0.25f;
        owner->mDrawMode = 0x00FF;
        owner->setDrawView(0x5);
        Particle* p = emit(g);
        g->updateAdhesion();
        RecordingAdhesion* u = unitOf(p);
        ASSERT_NE(u, nullptr) << c.name;
        EXPECT_EQ(u->mDrawMask, 0x00EFu) << c.name;
        EXPECT_EQ(u->mViewMask, 0x5u) << c.name;
        EXPECT_EQ(u->mViewAlpha[3], 0.25f) << c.name;
        EXPECT_EQ(u->mCullEnable, c.cullGroup != 8) << c.name;
        if (c.cullGroup != 8) {
            EXPECT_EQ(u->mCullDistSq, 90000.0f) << c.name;
        }
        EXPECT_EQ(u->mColorBlockEnable, c.material) << c.name;
        if (c.material) {
            EXPECT_EQ(u->mColorBlock.mode, 2u);
            EXPECT_EQ(u->mColorBlock.a, 0.25f);
            EXPECT_EQ(u->mColorBlock.w1, 0.6f);
        }
    }
}

TEST_F(AdhesionGenerator, CountedUnitsStopAtTheLimitAndTheirParticlesAreReleased) {
    spec.counted = true;
    effects.setAdhesionLimitMax(2);
    A* g = play();
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 3; ++i) emit(g);
    g->updateAdhesion();
    EXPECT_EQ(liveParticles(g), 2u);
    EXPECT_EQ(effects.mAdhesionLimitCount, 2u);
    for (cUnit* u : factory.registry.live) EXPECT_TRUE(static_cast<uLinkedAdhesion*>(u)->isCounted());
    // Units end, the count drops with them and new particles get units again.
    g->stop();
    units->killAll();
    units->update();
    units->update();
    EXPECT_EQ(effects.mAdhesionLimitCount, 0u);
    emit(g);
    g->updateAdhesion();
    EXPECT_EQ(liveParticles(g), 1u);
}

TEST_F(AdhesionGenerator, WithoutAUnitTheParticleIsReleasedAtItsFirstPass) {
    factory.refuse = true;
    A* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    emit(g);
    g->updateAdhesion();
    EXPECT_EQ(g->getActiveHead(), nullptr);
    EXPECT_EQ(factory.requests, 2u);
}

TEST_F(AdhesionGenerator, AThreadWithoutABufferSliceFeedsNothing) {
    world.addStrip(2);
    spec.everyPass = 1;
    A* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    g->updateAdhesion();
    RecordingAdhesion* u = unitOf(p);
    const uint32_t faces = faceCount(u);
    ASSERT_GT(faces, 0u);
    Particle* later = emit(g);
    A::Body* body = A::bodyOf(p);
    body->colour[0] = body->colour[1] = 0xFF0000FF;
    sMain main;
    std::thread([&] { g->updateAdhesion(); }).join();
    EXPECT_EQ(world.collects, 1u);
    EXPECT_EQ(faceCount(u), faces);
    EXPECT_EQ(u->getElement(0)->color, kColour);
    EXPECT_EQ(later->linkedUnit, nullptr);
    // On the game thread the pass runs again: both particles are projected.
    g->updateAdhesion();
    EXPECT_EQ(world.collects, 3u);
    EXPECT_NE(later->linkedUnit, nullptr);
}

// ---- lifetimes -------------------------------------------------------------------------------

TEST_F(AdhesionGenerator, OneUnitPerLiveParticleAndNoneLeftAfterTheyEnd) {
    world.addStrip(4);
    spec.fountain = true;
    spec.budget = 12;
    spec.seed = 31;
    A* g = play();
    ASSERT_NE(g, nullptr);
    uint32_t peak = 0;
    for (int f = 0; f < 40; ++f) {
        effecttest::runFrame(owner.get());
        units->update();
        const uint32_t n = liveParticles(g);
        peak = std::max(peak, n);
        // Units of ended particles live on until they end themselves; every live particle has
        // its own.
        std::set<cUnit*> seen;
        for (Particle* p = g->getActiveHead(); p; p = p->next()) {
            ASSERT_NE(p->linkedUnit, nullptr) << "frame " << f;
            EXPECT_TRUE(seen.insert(p->linkedUnit).second);
            EXPECT_EQ(unitOf(p)->getElementCount() > 0, A::decalTriangleCount(p) > 0);
        }
    }
    EXPECT_GT(peak, 4u);
    g->kill(false);
    for (int f = 0; f < 40 && liveParticles(g); ++f) effecttest::runFrame(owner.get());
    ASSERT_EQ(liveParticles(g), 0u);
    units->update();
    units->update();
    EXPECT_TRUE(factory.registry.live.empty()) << factory.registry.live.size() << " units left";
}

TEST_F(AdhesionGenerator, OneSeedFeedsTheSameDecalsTwiceAndAnotherSeedDoesNot) {
    world.addStrip(4);
    auto run = [&](uint32_t seed) {
        spec = {};
        spec.fountain = true;
        spec.budget = 12;
        spec.seed = seed;
        spec.everyPass = 1;
        A* g = play();
        EXPECT_NE(g, nullptr);
        std::vector<float> fed;
        for (int f = 0; g && f < 30; ++f) {
            effecttest::runFrame(owner.get());
            for (Particle* p = g->getActiveHead(); p; p = p->next()) {
                const RecordingAdhesion* u = unitOf(p);
                fed.push_back(float(A::decalTriangleCount(p)));
                for (const uAdhesion::Face* face = u->getFaceList(); face; face = face->next)
                    for (const auto& corner : face->positions) fed.insert(fed.end(), corner, corner + 3);
                if (const uAdhesion::Element* e = u->getElement(0)) fed.push_back(float(e->color >> 24));
            }
        }
        g->stop();
        units->clearAll();
        return fed;
    };
    const std::vector<float> first = run(41);
    EXPECT_GT(first.size(), 200u);
    EXPECT_EQ(run(41), first);
    EXPECT_NE(run(97), first);
}

TEST(BoundShapeCopy, OnlyValidPartsAreCopiedWithWZero) {
    BoundShape source{};
    source.centre = {1, 2, 3, 9};
    source.radius = 4;
    source.segmentStart = {5, 6, 7, 9};
    source.segmentEnd = {8, 9, 10, 9};
    source.pointValue = 11;
    source.group = 3;
    source.sphereValid = 1;
    BoundShape target{};
    target.segmentValid = target.pointValid = 1;
    target.segmentStart = {-1, -1, -1, -1};
    target.copyFrom(source);
    EXPECT_EQ(target.sphereValid, 1);
    EXPECT_EQ(target.segmentValid, 0);
    EXPECT_EQ(target.pointValid, 0);
    EXPECT_EQ(target.group, 3);
    EXPECT_EQ(target.centre.z, 3.0f);
    EXPECT_EQ(target.centre.w, 0.0f);
    EXPECT_EQ(target.radius, 4.0f);
    EXPECT_EQ(target.segmentStart.x, -1.0f);
    source.segmentValid = source.pointValid = 1;
    target.copyFrom(source);
    EXPECT_EQ(target.segmentEnd.z, 10.0f);
    EXPECT_EQ(target.segmentEnd.w, 0.0f);
    EXPECT_EQ(target.pointValue, 11.0f);
    EXPECT_EQ(target.pointValid, 1);
}

}  // namespace
