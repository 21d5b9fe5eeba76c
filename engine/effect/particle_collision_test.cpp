/*
 * Drives cParticleGenerator::collideParticle and checks its result bits, the corrected position
 * and velocity, and the changes it leaves in the particle's MotionWork. A generator reads its
 * settings as raw bytes, so a test first writes a collision block into the motion block and then
 * sends a displacement through collide(). The flags in that block select a plane at the joint's
 * height or a world query, which goes through the owner effect or on to the installed sCollision
 * world. Owners and worlds that count their calls show which path was taken. MotionWork carries
 * its state from one call to the next, so the order of repeated collide() calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/collision/system/collision_query.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particle_placement_test_support.h"
#include "engine/effect/particle_random_tables.h"

namespace {

using placementtest::expectVec;
using placementtest::Generator;
using placementtest::v;

constexpr uint32_t kBlock = 0x40;  // collision block offset inside the motion block

// A generator whose motion block carries a collision block.
struct CollisionGenerator : Generator {
    // Offset 0x06 of the motion block holds the 16-bit offset of the collision block. Writing it
    // is what switches collision on, since a plain Generator answers 0 for a path through the
    // plane.
    explicit CollisionGenerator(uint8_t flags, uint8_t stopKind = 0) {
        setMotion<uint16_t>(0x06, kBlock);
        mMotion[kBlock + 0] = stopKind;
        mMotion[kBlock + 1] = flags;
    }
    // Offsets are relative to the collision block, so 0x20 lands at 0x60 of the motion block.
    void setBlock(uint32_t offset, float f) { setMotion<float>(kBlock + offset, f); }
};

// Fields not set here are zero, so neither a hold-off nor radius growth is active until a test
// adds it. The low two bits of mState hold the state the tests compare, and 1 is a moving
// particle.
MotionWork movingWork(float radius, uint8_t bounces, float bounce) {
    MotionWork m{};
    m.mState = 1;
    m.mRadius = radius;
    m.mBounces = bounces;
    m.mBounce = bounce;
    return m;
}

struct Step {
    uint32_t bits;
    JxVector3 pos;
    JxVector3 vel;
};

// Position and velocity start out as the free flight, old + disp and disp. A call that leaves them
// alone therefore reports the uncorrected move, which the pass-through case relies on.
Step collide(cParticleGenerator& g, MotionWork& m, const JxVector3& old, const JxVector3& disp) {
    Step s{0, vecAdd(old, disp), disp};
    s.bits = g.collideParticle(&m, old, disp, &s.pos, &s.vel);
    return s;
}

TEST(ParticleCollision, GroundBounceKeepsAShareOfTheSpeedReflected) {
    CollisionGenerator g(ParticleCollisionBlock::kGround);
    g.setBlock(0x20, 1.0f);                // plane at joint y + 1
    g.mJointRecord.mMatrix.m[3][1] = 2.0f;  // plane at y = 3
    MotionWork m = movingWork(0.0f, 2, 0.5f);
    // The fall from y = 4 to 0 meets the plane at y = 3 after a quarter of the way, so the contact
    // is at x = 0.75. The position is then lifted by 0.1 to 3.1. Velocity (3, -4) becomes (1.5,
    // 2): y is reflected and both parts are halved.
    const Step s = collide(g, m, v(0, 4, 0), v(3, -4, 0));
    EXPECT_EQ(s.bits, COLLIDE_HIT | COLLIDE_BOUNCED);
    EXPECT_FLOAT_EQ(s.vel.x, 1.5f);
    EXPECT_FLOAT_EQ(s.vel.y, 2.0f);
    // w is compared exactly, because the reflected vector must not carry anything in its fourth
    // lane.
    EXPECT_EQ(s.vel.w, 0.0f);
    EXPECT_FLOAT_EQ(s.pos.y, 3.1f) << "lifted off the contact";
    EXPECT_FLOAT_EQ(s.pos.x, 0.75f);
    EXPECT_EQ(m.mBounces, 1);
}

TEST(ParticleCollision, StopKindsAndEvents) {
    struct Case {
        const char* what;
        uint8_t stopKind;
        uint8_t events;
        uint8_t state;
        bool moved;
        uint32_t bits;
    };
    // The low two bits of the state must end as 3, 0 or 2 for kinds 0, 1 and 2, and stay 1 for a
    // kind the code does not know. The last three rows repeat kind 1 to show each event bit adding
    // its own result bit.
    const Case cases[] = {
        {"end", 0, 0, 3, true, COLLIDE_HIT},
        {"rest", 1, 0, 0, true, COLLIDE_HIT},
        {"pass through", 2, 0, 2, false, COLLIDE_HIT},
        {"unknown kind changes nothing", 7, 0, 1, false, COLLIDE_HIT},
        {"event 0", 1, 0x1, 0, true, COLLIDE_HIT | COLLIDE_STOP_EVENT_A},
        {"event 1", 1, 0x2, 0, true, COLLIDE_HIT | COLLIDE_STOP_EVENT_B},
        {"event 2", 1, 0x4, 0, true, COLLIDE_HIT | COLLIDE_STOP_RELEASE},
    };
    for (const Case& c : cases) {
        // The event bits share the flags byte with kGround, so they are joined to it here.
        CollisionGenerator g(uint8_t(ParticleCollisionBlock::kGround | c.events), c.stopKind);
        g.mScale = 2.0f;
        // With no bounces left the first contact is already the stop. Radius 0.25 times scale 2
        // gives the lift of 0.5, without the extra 0.1 that a bounce adds.
        MotionWork m = movingWork(0.25f, 0, 0.5f);
        const Step s = collide(g, m, v(1, 2, 0), v(0, -4, 0));
        EXPECT_EQ(s.bits, c.bits) << c.what;
        EXPECT_EQ(m.mState & 3, c.state) << c.what;
        if (c.moved) {
            EXPECT_FLOAT_EQ(s.pos.y, 0.5f) << c.what << ": contact lifted by the scaled radius";
        } else {
            // The free flight 2 - 4 is kept, although the hit is still reported.
            EXPECT_FLOAT_EQ(s.pos.y, -2.0f) << c.what;
        }
    }
}

TEST(ParticleCollision, RadiusGrowthHoldOffAndMisses) {
    {
        CollisionGenerator g(ParticleCollisionBlock::kGround);
        // 0x04 is the growth per frame, 0x08 a factor left at 1, and 0x0C the limit of the change.
        // Growth runs while bit 0x10 of mState is set.
        g.setBlock(0x04, -0.5f);
        g.setBlock(0x08, 1.0f);
        g.setBlock(0x0C, 5.0f);
        MotionWork m = movingWork(1.0f, 0, 0.0f);
        m.mState |= 0x10;
        // The path from y = 9 to 8 stays far from the plane, so these calls show the growth alone.
        EXPECT_EQ(collide(g, m, v(0, 9, 0), v(0, -1, 0)).bits, 0u);
        EXPECT_FLOAT_EQ(m.mRadius, 0.5f);
        // The radius is now exactly 0, which does not yet end the particle. The next step takes it
        // to -0.5, and that does.
        EXPECT_EQ(collide(g, m, v(0, 9, 0), v(0, -1, 0)).bits, 0u);
        EXPECT_EQ(collide(g, m, v(0, 9, 0), v(0, -1, 0)).bits, COLLIDE_END) << "radius below zero ends it";
    }
    {
        CollisionGenerator g(ParticleCollisionBlock::kGround);
        g.setBlock(0x04, 0.5f);
        g.setBlock(0x08, 1.0f);
        g.setBlock(0x0C, 0.75f);
        MotionWork m = movingWork(1.0f, 0, 0.0f);
        m.mState |= 0x10;
        collide(g, m, v(0, 9, 0), v(0, -1, 0));
        EXPECT_FLOAT_EQ(m.mRadius, 1.5f);
        // A second full step would give 2.0, but birth radius 1 plus limit 0.75 stops it at 1.75.
        collide(g, m, v(0, 9, 0), v(0, -1, 0));
        EXPECT_FLOAT_EQ(m.mRadius, 1.75f) << "capped at birth radius + limit";
        EXPECT_EQ(m.mState & 0x10, 0) << "growth ends at the cap";
    }
    {
        CollisionGenerator g(ParticleCollisionBlock::kGround);
        MotionWork m = movingWork(0.0f, 0, 0.0f);
        // Each call uses up one frame of the hold-off and skips the test, even though this path
        // crosses the plane. The third call finds the counter at 0 and reports the hit.
        m.mHoldOff = 2;
        EXPECT_EQ(collide(g, m, v(0, 1, 0), v(0, -2, 0)).bits, 0u);
        EXPECT_EQ(collide(g, m, v(0, 1, 0), v(0, -2, 0)).bits, 0u);
        EXPECT_EQ(m.mHoldOff, 0);
        EXPECT_NE(collide(g, m, v(0, 1, 0), v(0, -2, 0)).bits, 0u) << "tested from the third frame";
    }
    {
        CollisionGenerator g(ParticleCollisionBlock::kGround);
        MotionWork m = movingWork(0.0f, 0, 0.0f);
        // The path does cross y = 0, from 0.0004 to -0.0005, but a vertical move of 0.0009 is too
        // small to be tested against the plane.
        EXPECT_EQ(collide(g, m, v(0, 0.0004f, 0), v(5, -0.0009f, 0)).bits, 0u) << "horizontal to within 0.001";
        EXPECT_EQ(collide(g, m, v(0, 5, 0), v(0, -1, 0)).bits, 0u) << "above the plane";
    }
    {
        CollisionGenerator g(ParticleCollisionBlock::kGround | ParticleCollisionBlock::kSphere);
        MotionWork m = movingWork(1.0f, 0, 0.0f);
        EXPECT_EQ(collide(g, m, v(0, 3, 0), v(9, -0.0009f, 0)).bits, 0u) << "sphere hardly moving vertically";
        // The centre at 0.5 is nearer to the plane than the radius of 1, so contact is found
        // without any vertical movement.
        EXPECT_NE(collide(g, m, v(0, 0.5f, 0), v(9, 0, 0)).bits, 0u) << "unless it already touches";
    }
}

TEST(ParticleCollision, NoCollisionBlockNoTest) {
    Generator g;
    MotionWork m = movingWork(0.0f, 0, 0.0f);
    // The same move would hit the plane y = 0 if a collision block were present.
    EXPECT_EQ(collide(g, m, v(0, 1, 0), v(0, -2, 0)).bits, 0u);
}

// Many particles falling at random slants for many frames: each bounce leaves the particle
// above the plane, in segment and in sphere mode.
TEST(ParticleCollision, BouncedParticlesNeverEndBelowThePlane) {
    const uint8_t modes[] = {ParticleCollisionBlock::kGround,
                             ParticleCollisionBlock::kGround | ParticleCollisionBlock::kSphere};
    for (uint8_t mode : modes) {
        CollisionGenerator g(mode, 1);
        g.setBlock(0x20, -0.5f);  // plane at y = -0.5
        uint32_t bounces = 0;
        for (uint32_t p = 0; p < 200; ++p) {
            // The random inputs depend on the particle index alone, so both modes run the same
            // particles and a failure can be repeated. A budget of 200 bounces outlasts the 60
            // frames, so the particles go on bouncing instead of reaching the stop.
            MotionWork m = movingWork(0.05f + 0.3f * particleRandomFloat(p), 200, 0.3f + 0.6f * particleRandomFloat(p + 7));
            JxVector3 pos = v(0, 1.0f + 4.0f * particleRandomFloat(p + 11), 0);
            JxVector3 vel = v(particleRandomFloat(p + 3) - 0.5f, -2.0f * particleRandomFloat(p + 5), 0);
            for (uint32_t frame = 0; frame < 60 && (m.mState & 3) == 1; ++frame) {
                vel.y -= 0.05f;  // gravity
                // next and out are filled with the free flight first, because a call without a hit
                // must leave something valid to continue from.
                JxVector3 next = vecAdd(pos, vel);
                JxVector3 out = vel;
                const uint32_t bits = g.collideParticle(&m, pos, vel, &next, &out);
                if (bits & COLLIDE_BOUNCED) {
                    ++bounces;
                    ASSERT_GT(next.y, -0.5f) << "particle " << p << " frame " << frame << " mode " << int(mode);
                    // The new velocity is taken over after a bounce; otherwise the particle goes
                    // on falling with its own. The position is taken over in either case.
                    vel = out;
                }
                pos = next;
            }
        }
        // The height is checked inside the bounce branch, so without this count a run with no
        // bounces would pass.
        EXPECT_GT(bounces, 200u) << "the test bounced enough particles";
    }
}

// An owner whose collision world is the plane y = 0, seen through its segment and sphere queries.
struct PlaneWorldEffect : uEffect {
    uint32_t segmentQueries = 0, sphereQueries = 0, bounceNotes = 0, stopNotes = 0;
    uint32_t extra = 0;
    // The extra bits are written before the miss test, so a miss hands them back as well. A hit
    // needs a start at or above the plane and an end at or below it.
    uint32_t castSegment(sCollision::TriangleInfo* hit, uint32_t* extraBits, const JxVector3 s[2], const uint8_t*) override {
        ++segmentQueries;
        *extraBits = extra;
        if (s[0].y < 0.0f || s[1].y > 0.0f) return 0;
        // Fraction of the segment at which y reaches 0: from 1 to -1 it is 1 / 2 = 0.5.
        const float t = s[0].y / (s[0].y - s[1].y);
        hit->kind = 1;
        // A position far from the true contact, so that a result built from it instead of
        // position2 would show at once.
        hit->position = v(99, 99, 99);
        hit->position2 = vecAdd(s[0], vecScale(vecSub(s[1], s[0]), t));
        hit->normal = v(0, 1, 0);
        return 1;
    }
    // Looks at the lowest point of the sphere at the end of the move. On a hit the end is raised
    // until the sphere rests on the plane, with its centre at y = r.
    uint32_t castSphere(sCollision::TriangleInfo* hit, uint32_t*, JxVector3* end, const JxVector3& start, float r,
                        const uint8_t*) override {
        ++sphereQueries;
        if (end->y - r > 0.0f) return 0;
        hit->position = v(start.x, 0, start.z);
        hit->normal = v(0, 1, 0);
        *end = v(end->x, r, end->z);
        return 1;
    }
    uint32_t notifyParticleHit(const uint8_t*, sCollision::TriangleInfo*, uint32_t) override {
        ++bounceNotes;
        return 0;
    }
    uint32_t notifyParticleHitSecond(const uint8_t*, sCollision::TriangleInfo*, uint32_t) override {
        ++stopNotes;
        return 0;
    }
};

TEST(ParticleCollision, WorldQueriesOfTheOwner) {
    PlaneWorldEffect world;
    // With neither kGround nor kSphere set, the segment query of the owner is asked.
    CollisionGenerator g(0x00, 1);
    world.extra = 0x4000;
    g.mpOwner = &world;
    g.mMotion[kBlock + 3] = 0x11;  // both notifications
    MotionWork m = movingWork(0.0f, 1, 1.0f);
    // This contact uses up the single bounce and calls the first notification. The same move
    // afterwards is the stop and calls the second one.
    Step s = collide(g, m, v(0, 1, 0), v(0, -2, 0));
    EXPECT_EQ(s.bits, 0x4000u | COLLIDE_HIT | COLLIDE_BOUNCED) << "the query's extra bits";
    EXPECT_FLOAT_EQ(s.pos.y, 0.1f) << "the second contact point, lifted";
    EXPECT_FLOAT_EQ(s.vel.y, 2.0f);
    EXPECT_EQ(world.bounceNotes, 1u);
    s = collide(g, m, v(0, 1, 0), v(0, -2, 0));
    EXPECT_EQ(s.bits, 0x4000u | COLLIDE_HIT);
    EXPECT_EQ(m.mState & 3, 0) << "rests";
    EXPECT_EQ(world.stopNotes, 1u);
    EXPECT_EQ(world.segmentQueries, 2u);
    // The particle is already at rest, yet the call still runs the query. From y = 5 to 3 nothing
    // is hit, so 0x4000 comes back alone.
    s = collide(g, m, v(0, 5, 0), v(0, -2, 0));
    EXPECT_EQ(s.bits, 0x4000u) << "a miss answers the query's bits";

    CollisionGenerator sphere(ParticleCollisionBlock::kSphere, 1);
    sphere.mpOwner = &world;  // declared after the owner: destroyed first
    MotionWork ms = movingWork(0.5f, 1, 1.0f);
    // The end at y = -1 is raised by the query to 0.5, where the sphere touches, and the bounce
    // adds 0.25. castSphere writes no extra bits, so 0x4000 is absent from the result.
    s = collide(sphere, ms, v(0, 2, 0), v(0, -3, 0));
    EXPECT_EQ(world.sphereQueries, 1u);
    EXPECT_EQ(s.bits, COLLIDE_HIT | COLLIDE_BOUNCED);
    EXPECT_FLOAT_EQ(s.pos.y, 0.75f) << "the query moved the end, then half the radius up";
}

// The collision world y = 0 behind the effect's own segment query: it sees the extended segment
// and the effect system's query parameters; a segment shorter than 2^-23 is not cast.
struct FloorWorld : sCollision::World {
    // Installing remembers the world that was active and the destructor puts it back, so nested
    // worlds must be destroyed in the reverse order of their creation.
    FloorWorld() { previous = sCollision::setWorld(this); }
    ~FloorWorld() override { sCollision::setWorld(previous); }
    uint32_t checkSegmentHit(const sCollision::Segment& s, uint32_t, sCollision::TriangleInfo* hit,
                             const sCollision::Param& param) override {
        // Counted before the hit test, so the number covers misses too and shows when no query was
        // made at all.
        ++queries;
        groupMask = param.mTypeMask;
        if (s.p0.y < 0.0f || s.p1.y > 0.0f) return 0;
        const float t = s.p0.y / (s.p0.y - s.p1.y);
        hit->position = vecAdd(s.p0, vecScale(vecSub(s.p1, s.p0), t));
        hit->normal = v(0, 1, 0);
        return 1;
    }
    uint32_t castSphere(const JxVector3&, const JxVector3&, const sCollision::Sphere&, sCollision::TriangleInfo*,
                        const sCollision::Param&) override {
        return 0;
    }
    sCollision::World* previous = nullptr;
    uint32_t queries = 0, groupMask = 0;
};

TEST(ParticleCollision, WorldHitThroughTheEffectsOwnSegmentQuery) {
    sEffect effects;
    // The first argument comes back as mTypeMask in the query, which shows that these parameters
    // are the ones passed on.
    effects.mAdhesionParam = sCollision::Param(0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    FloorWorld world;
    CollisionGenerator g(0x00, 1);
    g.mScale = 2.0f;
    MotionWork m = movingWork(0.25f, 1, 0.5f);
    // Radius 0.5 in world units: the segment reaches 0.5 beyond both ends along the velocity.
    Step s = collide(g, m, v(1, 1, 0), v(0, -2, 0));
    EXPECT_EQ(world.queries, 1u);
    EXPECT_EQ(world.groupMask, 0x5Au) << "the effect system's query parameters";
    EXPECT_EQ(s.bits, COLLIDE_HIT | COLLIDE_BOUNCED);
    expectVec(s.pos, v(1, 0.6f, 0), "contact lifted by radius + 0.1");
    expectVec(s.vel, v(0, 1, 0), "half the speed, reflected");
    EXPECT_EQ(m.mBounces, 0);
    s = collide(g, m, v(1, 1, 0), v(0, -2, 0));
    EXPECT_EQ(s.bits, COLLIDE_HIT) << "no bounce left: the stop";
    EXPECT_EQ(m.mState & 3, 0) << "rests";
    expectVec(s.pos, v(1, 0.5f, 0), "on the contact, lifted by the radius");
    // A particle standing still, without radius, casts a segment of no length: no query.
    MotionWork still = movingWork(0.0f, 1, 0.5f);
    s = collide(g, still, v(1, 1, 0), v(0, 0, 0));
    EXPECT_EQ(s.bits, 0u);
    // Still the two queries of the moving particle.
    EXPECT_EQ(world.queries, 2u);
}

}  // namespace

namespace {

// An owner that hands out one prepared child for a hit effect.
struct HitOwner : uEffect {
    uEffect child;
    uint32_t created = 0;
    // The child is a member of the owner and the same object is handed out each time, so it must
    // be neither deleted nor used for two effects at once.
    uEffect* createChildInstance() override {
        ++created;
        return &child;
    }
};

TEST(ParticleCollision, StopStartsAHitEffectWithTheRecordsOrTheOwnersValues) {
    struct Case {
        const char* what;
        uint32_t index;
        float value;
        uint8_t ownerLevel;
        bool started;
        uint32_t wantIndex;
        float wantValue;
    };
    // A zero index or value in the record is replaced by the owner's 7 or 2.5. An owner at level 2
    // gets no child, while one at level 1 still gets a child at level 2.
    const Case cases[] = {
        {"the record's index and value", 3, 1.25f, 0, true, 3, 1.25f},
        {"zeros take the owner's own", 0, 0.0f, 1, true, 7, 2.5f},
        {"an owner at the child level limit starts none", 3, 1.25f, 2, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // The owner outlives the generator. Without a resource manager a holder's release is
        // the last: the child effect, once started, ends the list; one never started leaves it
        // to the test.
        auto* list = static_cast<rEffectList*>(rEffectList::DTI.newInstance());
        HitOwner owner;
        owner.mHitEffectIndex = 7;
        owner.mHitEffectValue = 2.5f;
        owner.mUnitLevel = c.ownerLevel;
        CollisionGenerator g(ParticleCollisionBlock::kGround, 1);
        g.mpOwner = &owner;
        g.mSet.childList[1] = list;
        g.mpTextureSet = &g.mSet;
        // Stop record at collision block + 0x30: path, index, value, modes.
        g.setMotion<uint16_t>(kBlock + 0x1E, 0x30);
        g.setMotion<uint32_t>(kBlock + 0x30 + 0x40, c.index);
        g.setMotion<float>(kBlock + 0x30 + 0x44, c.value);
        g.setMotion<uint32_t>(kBlock + 0x30 + 0x48, 0x21);
        MotionWork m = movingWork(0.0f, 0, 0.0f);
        const Step s = collide(g, m, v(0, 1, 0), v(0, -2, 0));
        EXPECT_EQ(s.bits, COLLIDE_HIT) << c.what;
        // The contact itself is reported in all cases; the level limit affects just the creation
        // of the child.
        EXPECT_EQ(owner.created, c.started ? 1u : 0u) << c.what;
        if (c.started) {
            EXPECT_EQ(owner.child.mHitEffectIndex, c.wantIndex) << c.what;
            EXPECT_EQ(owner.child.mHitEffectValue, c.wantValue) << c.what;
            EXPECT_EQ(owner.child.mUnitLevel, c.ownerLevel + 1) << c.what;
            EXPECT_EQ(owner.child.getEffectList(), list) << c.what;
        }
        // The set lives in the generator, which is destroyed at the end of the loop body. Clearing
        // the entry keeps it from still pointing to a list that the next line may have released.
        g.mSet.childList[1] = nullptr;
        if (owner.child.getEffectList() != list) list->release();
    }
}

}  // namespace
