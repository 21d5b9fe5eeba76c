/*
 * Checks cParticleGenerator from its record layout and particle lists up to set-up, the frame
 * step, culling and emission events. Tests on the fixture build a small effect-list image in
 * memory, start an owner effect on it and let the owner's factory supply a probe kind that logs
 * what the generator hands it. They then call single steps on that generator, or run whole owner
 * frames, and read its fields. The list tests and most of the layout tests need no owner: they use
 * a bare generator and write by hand the fields that set-up would fill. The fixture keeps the
 * loaded lists until its owners are gone.
 */
#include "engine/effect/particle_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/framework/unit.h"
#include "engine/framework/vibration.h"
#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"

namespace {

// A generator kind whose particles live `word0` moves.
class LifetimeKind : public cParticleGenerator {
public:
    // Deliberately not a multiple of 16: the layout rounds 200 up to 208, and the buffer sizes
    // expected further down count on 208 bytes a particle.
    static constexpr uint32_t kWork = 200;
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override {
        // The base set-up runs first because the layout reads the budget and the kind word, which
        // it fills in; a failed base set-up skips the layout and fails the whole generator.
        return cParticleGenerator::init(owner, listIndex, ordinal) && layoutWorkBuffer(kWork, 0);
    }
    // Records what the frame step hands each new particle.
    bool initParticle(Particle* p, EmitContext* c) override {
        // Logged before the base call, so a particle that the base refuses would still leave its
        // entry. The two logs grow together and are not cleared, so entry i of both belongs to the
        // i-th attempt.
        fractions.push_back(c->mFraction);
        emitIndices.push_back(p->emitIndex);
        if (!cParticleGenerator::initParticle(p, c)) return false;
        // Far longer than the few frames the tests run, so emitted particles do not expire by
        // themselves; a test that wants an expiry writes a small word0 into the record.
        p->word0 = 100;
        return true;
    }
    bool moveParticles() override {
        // The base call returns false without particles or while the generator is not running. The
        // loop below only adds to mParticleCount, so it relies on the base call to have reset it.
        if (!cParticleGenerator::moveParticles()) return false;
        // The loop header has no step because the two branches advance differently: freeParticle
        // returns the next active record, while the freed record's own link now belongs to the
        // free list and would lead the walk astray.
        for (Particle* p = mpActiveHead; p;) {
            // Tested before the decrement, so a particle with word0 = 2 is moved and counted twice
            // (2 to 1, 1 to 0) and freed in the third move.
            if (p->word0 == 0) {
                p = freeParticle(p);
                continue;
            }
            --p->word0;
            ++mParticleCount;
            p = p->next();
        }
        // False once the last particle has been freed; a generator that is ending takes this as
        // the sign that it is done.
        return mpActiveHead != nullptr;
    }
    void draw(cDraw*, uint32_t, void*) override {}
    std::vector<float> fractions;
    std::vector<uint32_t> emitIndices;
};

// Gives a LifetimeKind for every entry and ignores both arguments, so the kind number in a list is
// plain data to these tests, and casting getGenerators() to LifetimeKind holds.
class LifetimeOwner : public uEffect {
public:
    cParticleManager* newGenerator(uint32_t, uint32_t) override { return new LifetimeKind(); }
};

// Body offsets of one entry's blocks.
struct Blocks {
    uint32_t main, particle, color, motion;
};

using Customize = std::function<void(EffectListBuilder&, const Blocks&)>;

// A list of one entry (kind 22) with all four blocks; word 2 codes = emission mode | blend << 4,
// word 3 code = base move type.
std::vector<uint8_t> oneEntryList(uint32_t emitMode, uint32_t blendKind, uint32_t moveType,
                                  const Customize& customize = nullptr) {
    EffectListBuilder b(1, 1);
    b.setJoint(0);
    Blocks k;
    k.main = b.addMainBlock();
    k.particle = b.addBlock(0x170);
    k.color = b.addBlock(0x40);
    k.motion = b.addBlock(0xD0);
    // An entry is four words, each with a block's body offset in the upper 24 bits and its codes
    // in the low byte.
    b.setU32(0, k.main << 8);
    b.setU32(4, k.particle << 8 | 22);
    // With emission mode 1 and blend kind 3 the low byte is 0x31. The masks keep a code that is
    // too large from spilling into its neighbour or into the offset.
    b.setU32(8, k.color << 8 | (emitMode & 0xF) | (blendKind & 0xF) << 4);
    b.setU32(12, k.motion << 8 | (moveType & 0xF));
    b.setU16(k.main + 0x0C, 10);
    b.setU32(k.main + 0x08, 4);  // no budget thinning
    // Runs after the defaults and before build, so a test can replace any field. One that rewrites
    // the flags at main + 0x08 must put the 4 back if it wants the budget left whole.
    if (customize) customize(b, k);
    return b.build();
}

class ParticleGeneratorTest : public ::testing::Test {
protected:
    ~ParticleGeneratorTest() override {
        // The owners go first because they were started on these lists. A destructor's body runs
        // before the members are destroyed, so without this line the lists would be released under
        // owners that still exist.
        mOwners.clear();
        for (rEffectList* l : mLists) l->release();
    }
    rEffectList* load(const std::vector<uint8_t>& image) {
        rEffectList* l = effecttest::loadList(image);
        EXPECT_NE(l, nullptr);
        // A failed load is reported but not stored, since the destructor calls release on each
        // stored pointer.
        if (l) mLists.push_back(l);
        return l;
    }
    // An owner set up on the image; its one generator.
    LifetimeKind* setUp(const std::vector<uint8_t>& image, uint32_t particleVolume = 2) {
        // Owners are held by pointer, so adding another one may move the vector's storage but not
        // the owners; generators from earlier calls stay valid.
        mOwners.push_back(std::make_unique<LifetimeOwner>());
        LifetimeOwner& o = *mOwners.back();
        // Has to come before startAt, because the budget is thinned during the set-up that startAt
        // runs. The default volume of 2 keeps the full budget.
        o.setStateNibble(8, particleVolume);
        o.setState(cUnit::kStateActive);
        o.startAt(load(image), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        // Only an expectation, so a failed set-up still reaches the return; callers check the
        // pointer before they use it.
        EXPECT_TRUE(o.isReady());
        return static_cast<LifetimeKind*>(o.getGenerators());
    }

    // Members are built in this order and destroyed in reverse, so the resources and the effect
    // system exist before the first owner and outlast the last one.
    effecttest::StubResources mResources;
    sEffect mEffects;
    std::vector<rEffectList*> mLists;
    std::vector<std::unique_ptr<LifetimeOwner>> mOwners;
};

// A generator not bound to any owner, for the layout rules.
struct LooseGenerator : cParticleGenerator {
    void draw(cDraw*, uint32_t, void*) override {}
};

// Drives layoutWorkBuffer alone. The buffer holds four areas in a row: particle records, motion
// records, fade records and, where asked for, direction records.
TEST(ParticleLayout, BufferPartsFollowTheBudgetMoveTypeAndBlendKind) {
    struct Case {
        uint32_t work, kindArea, budget, baseMove, blend, kind;
        uint16_t particleFlags;
        uint32_t stride, motionOffset, fadeOffset, extraOffset, bufferSize;
    };
    // First row traced: 200 rounds to 208, and 10 x 208 = 2080 is the motion offset; move type 1
    // takes 112 bytes, so the fades start at 2080 + 1120 = 3200; 16-byte fades end the buffer at
    // 3360. Second row: fades of 3 x 4 = 12 bytes round to 16, putting the direction records at
    // 528 + 16 = 544, and 3 x 48 more bytes give 688. An offset of 0 means that there are no
    // direction records.
    const Case cases[] = {
        {200, 0, 10, 1, 3, 0, 0, 208, 2080, 3200, 0, 3360},
        // 4-byte fade records: their area rounds to 16, with per-particle direction records
        // after it or without.
        {112, 0, 3, 0, 0, 0, 0x84, 112, 336, 528, 544, 688},
        {112, 0, 3, 0, 0, 0, 0, 112, 336, 528, 0, 544},
        // Kinds without particles of their own never get direction records.
        {112, 0, 3, 0, 0, 7, 0x84, 112, 336, 528, 0, 544},
        {112, 0, 3, 0, 0, 24, 0x84, 112, 336, 528, 0, 544},
        // Direction records need both particle flags 0x80 and 0x04.
        {112, 0, 3, 0, 0, 0, 0x80, 112, 336, 528, 0, 544},
        // Blend kinds 1-6 keep 16-byte fade records.
        {112, 0, 3, 0, 6, 0, 0, 112, 336, 528, 0, 576},
        {100, 20, 2, 8, 7, 0, 0, 112 + 32, 288, 608, 0, 704},
        {16, 0, 1, 15, 9, 0, 0, 16, 16, 16, 0, 32},
    };
    for (const Case& c : cases) {
        uint8_t block[0x40] = {};
        // The particle flags are the u16 at +0x02 of the particle block. The block is declared
        // before the generator, so it outlives the generator's pointer to it.
        std::memcpy(block + 2, &c.particleFlags, 2);
        LooseGenerator g;
        g.mpParticleBlock = block;
        g.mParticleMax = static_cast<uint16_t>(c.budget);
        // Kind in the low byte, blend kind from bit 12, and the move type twice, from bits 16 and
        // 20. Motion records are sized by the base move type in bits 16-19, which is why other
        // tests set only that nibble.
        g.mKindWord = c.kind | c.blend << 12 | c.baseMove << 16 | c.baseMove << 20;
        ASSERT_TRUE(g.layoutWorkBuffer(c.work, c.kindArea)) << c.work;
        EXPECT_EQ(g.mStride, c.stride) << c.work;
        // The work stride leaves out the kind's own area, while mStride includes it: work 100 with
        // area 20 gives 112 here but 112 + 32 = 144 for the whole record, as each part is rounded
        // to 16 by itself.
        EXPECT_EQ(g.mWorkStride, (c.work + 15) & ~15u) << c.work;
        EXPECT_EQ(g.mMotionOffset, c.motionOffset) << c.work;
        EXPECT_EQ(g.mFadeOffset, c.fadeOffset) << c.work;
        EXPECT_EQ(g.mExtraOffset, c.extraOffset) << c.work;
        EXPECT_EQ(g.mExtraSize, c.extraOffset ? 48u : 0u) << c.work;
        EXPECT_EQ(g.mBufferSize, c.bufferSize) << c.work;
    }
}

TEST(ParticleLayout, ZeroWorkAndOverflowingLayoutsFail) {
    LooseGenerator g;
    g.mParticleMax = 10;
    g.mKindWord = 3 << 12 | 1 << 16;
    // An area for the kind does not make up for a missing particle record: zero work fails
    // whatever the second argument is.
    EXPECT_FALSE(g.layoutWorkBuffer(0, 64));
    EXPECT_EQ(g.mBufferSize, 0u);
    // A stride beyond 16 bits, and a buffer beyond 31 bits, fail instead of wrapping.
    EXPECT_FALSE(g.layoutWorkBuffer(0x10000, 0));
    // Each part fits in 16 bits, but their sum 0x1FFE0 does not, so the check has to be made on
    // the sum.
    EXPECT_FALSE(g.layoutWorkBuffer(0xFFF0, 0xFFF0));
    // The largest budget a u16 can hold, with move type 8 (160 bytes) and blend kind 8 (48 bytes):
    // 208 bytes a particle on top of the stride.
    g.mParticleMax = 0xFFFF;
    g.mKindWord = 8 << 12 | 8 << 16;
    // The largest accepted case here: (32512 + 208) x 65535 = 2144305200, just below 2147483648.
    EXPECT_TRUE(g.layoutWorkBuffer(0x7F00, 0));
    // The stride 0xFFF0 fits in 16 bits, but (65520 + 208) x 65535 = 4307484480 passes even 32
    // bits. Summed in 32 bits it would wrap to 12517184 and look like a modest buffer, so the
    // limit must be tested on a wider total.
    EXPECT_FALSE(g.layoutWorkBuffer(0x8000, 0x7FF0));
    // Only slightly more than the accepted layout: (32752 + 208) x 65535 = 2160033600 passes 31
    // bits but not 32.
    EXPECT_FALSE(g.layoutWorkBuffer(0x7FF0, 0));
    // Still the size of the accepted layout: the two refusals after it must leave the earlier
    // result untouched.
    EXPECT_EQ(g.mBufferSize, 0xFFFFu * 0x7F00u + 0xFFFFu * (160u + 48u));
}

TEST(ParticleLayout, MotionRecordAndKindAreaSizes) {
    // Indexed by move type. Types 9-15 have no motion record, which the tests of the simple move
    // types and of type 12 build on.
    const uint32_t motion[16] = {64, 112, 96, 144, 112, 144, 128, 64, 160, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t t = 0; t < 16; ++t) EXPECT_EQ(getUnitMoveWorkSize(t), motion[t]) << t;
    struct Case {
        uint32_t n, shape, mode, bytes;
    };
    // Columns are count, shape, mode and bytes. No points need no bytes. The mode is varied for
    // shape 5 only, where mode 3 takes 16 bytes for 1 point as for 9, and mode 4 takes none.
    // Shapes 0 and 9 get the same 192 bytes as shape 4.
    const Case cases[] = {{0, 1, 0, 0},   {4, 1, 0, 224},  {4, 2, 0, 240},  {4, 3, 0, 400},  {4, 4, 0, 192},
                          {4, 5, 0, 192}, {4, 5, 1, 96},   {4, 5, 2, 176},  {9, 5, 3, 16},   {1, 5, 3, 16},
                          {4, 5, 4, 0},   {4, 6, 0, 336},  {4, 0, 0, 192},  {4, 9, 0, 192}};
    for (const Case& c : cases)
        EXPECT_EQ(calcExtraBufferSize(c.n, c.shape, c.mode), c.bytes) << c.n << " " << c.shape << " " << c.mode;
}

// A unit that records its end.
class EndingUnit : public cUnit {
public:
    // Does not call the base, so the unit's state stays as the test set it and only the calls are
    // counted.
    void kill() override { ++kills; }
    int kills = 0;
};

TEST(ParticleLists, ABufferForNoParticlesHoldsNoFreeRecords) {
    LooseGenerator g;
    g.mParticleMax = 0;
    std::vector<uint8_t> buffer(64, 0xCD);
    // The buffer is real and large enough to write into, so only the zero budget can keep the free
    // list empty. Building a first record without looking at the budget would hand out a particle
    // that the layout has no room for.
    ASSERT_TRUE(g.setParticleBuffer(buffer.data()));
    ASSERT_EQ(g.getFreeHead(), nullptr);
    EXPECT_EQ(g.allocParticle(0), nullptr);
}

TEST(ParticleLists, AWorkBufferPast31BitsIsRefusedAndNoneNeededIsFine) {
    LooseGenerator g;
    g.mKindWord = 1 << 16;  // base move type 1: no motion data
    EXPECT_TRUE(g.allocWorkBuffer(0));
    EXPECT_EQ(g.mWorkSize, 0u);
    // The first size that needs a 32nd bit. A refusal must leave the size at zero and the pointer
    // null, so that nothing later takes the buffer for allocated.
    EXPECT_FALSE(g.allocWorkBuffer(0x80000000u));
    EXPECT_EQ(g.mWorkSize, 0u);
    EXPECT_EQ(g.mpWorkBuffer, nullptr);
}

TEST(ParticleLists, RecordsMoveBetweenTheListsInFreedOrder) {
    LooseGenerator g;
    g.mParticleMax = 4;
    g.mKindWord = 1 << 16;
    ASSERT_TRUE(g.layoutWorkBuffer(112, 0));
    // The fill pattern makes kept bits visible: whatever setting up or allocating a record does
    // not write still reads 0xCD.
    std::vector<uint8_t> buffer(g.mBufferSize, 0xCD);
    ASSERT_TRUE(g.setParticleBuffer(buffer.data()));
    ASSERT_NE(g.getFreeHead(), nullptr);
    uint32_t index = 0;
    for (Particle* p = g.getFreeHead(); p; p = p->next(), ++index) {
        EXPECT_EQ(p->index, index);
        EXPECT_EQ(p->flags & Particle::kInUse, 0u);
        // Records lie one stride apart in index order; work of 112 is already a multiple of 16, so
        // the stride is 112.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(p), buffer.data() + index * 112);
    }
    EXPECT_EQ(index, 4u);
    // allocParticle copies this stamp into the new record's spawnFlags.
    g.mSpawnStamp = 0x4000;
    Particle* a = g.allocParticle(7);
    Particle* b = g.allocParticle(8);
    Particle* c = g.allocParticle(9);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->index, 0u);
    EXPECT_EQ(a->emitIndex, 7u);
    EXPECT_EQ(a->age, 0u);
    EXPECT_EQ(a->spawnFlags, 0x4000u);
    EXPECT_EQ(a->linkedUnit, nullptr);
    // Bits 16-24 and 27 cleared, 25 and 26 set; the rest kept.
    EXPECT_EQ(a->flags, (0xCDCDCDCDu & ~0x09FF0000u) | Particle::kPreviousSlotBit | Particle::kInUse);
    // With the 0xCD fill the flag word comes out as 0xC600CDCD. The low 16 bits are untouched, and
    // the slot bits start every particle with current slot 0 and previous slot 1, whatever its
    // record held before.
    EXPECT_EQ(a->currentSlot(), 0u);
    EXPECT_EQ(a->previousSlot(), 1u);
    EXPECT_EQ(g.getActiveHead(), a);
    EXPECT_EQ(a->next(), b);
    EXPECT_EQ(c->prev(), b);
    EXPECT_EQ(g.mpActiveTail, c);
    // Free the middle one, then the head: they come back in that order after the last free one.
    EXPECT_EQ(g.freeParticle(b), c);
    EXPECT_EQ(b->flags & Particle::kInUse, 0u);
    EXPECT_EQ(g.freeParticle(a), c);
    EXPECT_EQ(g.getActiveHead(), c);
    EXPECT_EQ(c->prev(), nullptr);
    // Record 3 has not been used yet and goes out first, then b and a in the order they were
    // freed. Freed records join the tail of the free list, so a record just freed is the last to
    // be reused.
    EXPECT_EQ(g.allocParticle(0)->index, 3u);
    EXPECT_EQ(g.allocParticle(0), b);
    EXPECT_EQ(g.allocParticle(0), a);
    EXPECT_EQ(g.allocParticle(0), nullptr);  // budget exhausted
    // All four records are active at this point, so counting four free ones afterwards shows that
    // none is lost or linked twice.
    g.freeAllParticles();
    EXPECT_EQ(g.getActiveHead(), nullptr);
    EXPECT_EQ(g.mpActiveTail, nullptr);
    uint32_t freeCount = 0;
    for (Particle* p = g.getFreeHead(); p; p = p->next()) ++freeCount;
    EXPECT_EQ(freeCount, 4u);
    // A null buffer leaves both lists empty.
    EXPECT_TRUE(g.setParticleBuffer(nullptr));
    // Without the reset, records of the buffer given up here could still be handed out.
    EXPECT_EQ(g.getFreeHead(), nullptr);
    EXPECT_EQ(g.allocParticle(0), nullptr);
}

TEST(ParticleLists, FreeingEndsOnlyALiveLinkedUnit) {
    LooseGenerator g;
    g.mParticleMax = 2;
    ASSERT_TRUE(g.layoutWorkBuffer(112, 0));
    std::vector<uint8_t> buffer(g.mBufferSize);
    g.setParticleBuffer(buffer.data());
    struct Case {
        uint32_t state;
        int kills;
        bool linkKept;
    };
    // States 1 and 2 get one kill and lose the link; for states 0 and 3 the unit is not called and
    // the link stays in the freed record.
    for (const Case& c : {Case{1, 1, false}, Case{2, 1, false}, Case{3, 0, true}, Case{0, 0, true}}) {
        EndingUnit unit;
        unit.setState(c.state);
        Particle* p = g.allocParticle(0);
        ASSERT_NE(p, nullptr);
        p->linkedUnit = &unit;
        g.freeParticle(p);
        EXPECT_EQ(unit.kills, c.kills) << c.state;
        EXPECT_EQ(p->linkedUnit != nullptr, c.linkKept) << c.state;
        // The unit ends with this pass of the loop, and for states 0 and 3 the record in the free
        // list would keep pointing at it.
        p->linkedUnit = nullptr;
    }
}

// A kind that, at every update step, places one particle at emission fraction 1 (so at the
// full emitter-trail offset) and notes where, with the joint's translation in that step.
class TrailProbeKind : public LifetimeKind {
public:
    struct Seen {
        uint16_t step;
        JxVector3 joint;
        JxVector3 placed;
    };
    bool update() override {
        // The particle, its motion record and the emit context are zeroed locals, so placing
        // touches none of the generator's lists. The base update is not called either, which
        // leaves placement as the only thing measured.
        Particle p{};
        MotionWork m{};
        EmitContext c{};
        c.mFraction = 1.0f;
        EXPECT_TRUE(placeParticle(&p, &m, &c));
        // The step index tells the test which of the frame's steps an entry belongs to; the
        // joint's position is read in the same step as the placement, so the two can be compared
        // directly.
        seen.push_back({mpOwner->mStepIndex, mpJoint->getPosition(), p.pos[0]});
        return true;
    }
    std::vector<Seen> seen;
};

class TrailProbeOwner : public LifetimeOwner {
public:
    cParticleManager* newGenerator(uint32_t, uint32_t) override { return new TrailProbeKind(); }
};

// The owner runs two update steps a frame while the joint moves along x at each step. Trail
// mode 1 reaches back to where the joint was when the frame began, other modes to where it
// was after the step before; in a frame's first step the two are the same place.
TEST_F(ParticleGeneratorTest, EmitterTrailReachesTheFrameStartOrThePreviousStep) {
    for (const uint8_t mode : {1, 2}) {
        SCOPED_TRACE(int(mode));
        EffectListBuilder b(1, 1);
        const uint32_t joint = b.setJoint(0, 0, uEffectJoint::kRecordSize);
        b.setF32(joint + 0x08, 1.0f);  // scale 1 on each axis
        b.setF32(joint + 0x10, 1.0f);
        b.setF32(joint + 0x18, 1.0f);
        b.setF32(joint + 0x3c, 1.0f);  // identity rotation
        // Time source 1 (the joint's own frame): x = 10 x frame.
        b.addCurve(joint, 0x6a,
                   KeyCurveWriter(KEY_LINEAR, false, 1)
                       .vec3Key(0, {0, 0, 0, 0})
                       .vec3Key(1000, {10000, 0, 0, 0}));
        const uint32_t main = b.addMainBlock();
        b.setU32(0, main << 8);
        b.setU32(4, b.addBlock(0x170) << 8 | 22);
        b.setU32(8, b.addBlock(0x40) << 8);
        b.setU32(12, b.addBlock(0xD0) << 8);
        b.setU16(main + 0x0C, 4);
        b.setU32(main + 0x08, 4);
        // Byte 0x7B of the main block is the trail mode that placeParticle goes by; the rest of
        // the list is the same in both passes.
        b.at(main)[0x7B] = mode;

        mOwners.push_back(std::make_unique<TrailProbeOwner>());
        LifetimeOwner& o = *mOwners.back();
        o.setStateNibble(8, 2);
        o.setState(cUnit::kStateActive);
        o.mDeltaTimeCoef = 2.0f;  // two update steps a frame
        o.startAt(load(b.build()), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        ASSERT_TRUE(o.isReady());
        auto* g = static_cast<TrailProbeKind*>(o.getGenerators());
        for (int f = 0; f < 6; ++f) effecttest::runFrame(&o);
        const auto& seen = g->seen;
        int secondSteps = 0;
        // Starts at 2 because the frame start of a second step is read two entries back.
        for (size_t k = 2; k < seen.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_NE(seen[k].joint.x, seen[k - 1].joint.x) << "the joint moves at every step";
            // Where the joint was after the step before, and when this frame began.
            const float previous = seen[k - 1].joint.x;
            // With the steps of one frame at k - 1 and k, the joint stood at entry k - 2 when the
            // frame began and at entry k - 1 after the step before. Mode 1 must give the former at
            // step k, mode 2 the latter. In a first step both are entry k - 1.
            const float frameStart = seen[k].step == 0 ? previous : seen[k - 2].joint.x;
            if (seen[k].step == 1) {
                ASSERT_EQ(seen[k - 1].step, 0);
                ++secondSteps;
            } else {
                ASSERT_EQ(seen[k].step, 0);
            }
            EXPECT_FLOAT_EQ(seen[k].placed.x, mode == 1 ? frameStart : previous);
            EXPECT_EQ(seen[k].placed.y, 0.0f);
        }
        // In first steps the two modes expect the same place, so a run without second steps would
        // pass every check above and tell nothing apart.
        EXPECT_GE(secondSteps, 4);
    }
}

// The owner lays the particle buffers of its generators out back to back in one block: each
// generator's records start 16-byte aligned whatever the budget and blend kind before it.
TEST_F(ParticleGeneratorTest, EveryGeneratorsRecordsStartAlignedInTheOwnersBlock) {
    struct Case {
        uint16_t budget;
        uint32_t blendKind;
    };
    // Blend kinds 0 and 9 keep 4-byte fade records; budgets 3 and 1 leave their area unaligned.
    for (const Case& c : {Case{3, 0}, Case{1, 9}, Case{5, 3}, Case{2, 7}}) {
        // Three entries, of which only the first varies: what is tested is whether its size pushes
        // the records of the two behind it off their alignment.
        EffectListBuilder b(3, 1);
        b.setJoint(0);
        for (uint16_t i = 0; i < 3; ++i) {
            const uint32_t main = b.addMainBlock();
            const uint32_t particle = b.addBlock(0x170);
            const uint32_t color = b.addBlock(0x40);
            const uint32_t motion = b.addBlock(0xD0);
            const uint32_t blend = i == 0 ? c.blendKind : 3;
            b.setU32(i * 16u + 0, main << 8);
            b.setU32(i * 16u + 4, particle << 8 | 22);
            b.setU32(i * 16u + 8, color << 8 | blend << 4);
            b.setU32(i * 16u + 12, motion << 8);
            b.setU16(main + 0x0C, i == 0 ? c.budget : 4);
            b.setU32(main + 0x08, 4);
        }
        LifetimeKind* first = setUp(b.build());
        ASSERT_NE(first, nullptr);
        // Budget 3 with blend kind 0 takes 3 x 208 + 3 x 64 + 12 = 828 bytes, which rounds to 832.
        // Left at 828, the next generator's records would start 12 bytes past a 16-byte boundary.
        EXPECT_EQ(first->mBufferSize % 16, 0u) << "budget " << c.budget << " blend " << c.blendKind;
        int n = 0;
        for (cParticleManager* m = first; m; m = m->mpNext, ++n) {
            auto* g = static_cast<LifetimeKind*>(m);
            const auto at = reinterpret_cast<uintptr_t>(g->getParticleAt(0));
            EXPECT_EQ(at % 16, 0u)
                << "generator " << n << ", budget " << c.budget << " blend " << c.blendKind;
            // Its records hold pointers and 16-byte vectors: allocating one writes them in place.
            Particle* p = g->allocParticle(0);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&p->pos[0]) % 16, 0u);
        }
        // Makes sure that the walk met all three generators; a shorter chain would otherwise pass
        // with fewer checks.
        EXPECT_EQ(n, 3);
    }
}

TEST_F(ParticleGeneratorTest, InitBindsBlocksKindWordAndThinsTheBudget) {
    struct Case {
        uint32_t volume;
        uint16_t emitBase, emitRange;
        uint32_t mainFlags;
        uint16_t budget;
        uint16_t asked = 10;
    };
    // Volume 0 keeps 5/16 of the budget, volume 1 9/16, rounded down.
    const Case cases[] = {{0, 3, 1, 0, 3}, {0, 3, 0, 0, 10}, {1, 1, 1, 0, 5}, {1, 1, 0, 0, 10},
                          {0, 4, 0, 4, 10}, {2, 9, 9, 0, 10}, {3, 9, 9, 0, 10}, {1, 1, 1, 0, 9, 16},
                          {0, 3, 1, 0, 5, 16}};
    // Rounding down, 10 x 5/16 gives 3 and 10 x 9/16 gives 5, and a budget of 16 gives 5 and 9.
    // The cases sit on both sides of a threshold on base plus range: at volume 0 a sum of 4 is
    // thinned and 3 is not, at volume 1 a sum of 2 is thinned and 1 is not. Main flag 4 keeps the
    // budget even at a sum of 4.
    for (const Case& c : cases) {
        LifetimeKind* g = setUp(oneEntryList(1, 3, 2, [&](EffectListBuilder& b, const Blocks& k) {
                                    b.setU16(k.main + 0x0C, c.asked);
                                    b.setU32(k.main + 0x08, c.mainFlags);
                                    b.setU16(k.main + 0x48, c.emitBase);
                                    b.setU16(k.main + 0x4A, c.emitRange);
                                }),
                                c.volume);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mParticleMax, c.budget) << c.volume << " " << c.emitBase << "+" << c.emitRange;
        EXPECT_EQ(g->getParticleVolume(), c.volume);
        EXPECT_EQ(g->mKindWord & 0xFFFFFFu, 22u | 1u << 8 | 3u << 12 | 2u << 16 | 2u << 20);
        // 208 bytes of record, 96 of motion for move type 2 and 16 of fade for blend kind 3: a
        // budget of 3 gives 960 bytes. No area needs extra rounding because all three sizes are
        // multiples of 16.
        EXPECT_EQ(g->mBufferSize, g->mParticleMax * (208u + 96u + 16u));
        EXPECT_NE(g->mpParticleBlock, nullptr);
        EXPECT_NE(g->mpColorBlock, nullptr);
        EXPECT_NE(g->mpMotionBlock, nullptr);
        // The owner handed the generator its slice after the joints.
        EXPECT_EQ(g->mpParticleBuffer, reinterpret_cast<uint8_t*>(mOwners.back()->getJoints()) + sizeof(uEffect::Joint));
    }
}

TEST_F(ParticleGeneratorTest, BlocksTooShortForTheirFieldsFailInit) {
    // which: 0 particle, 1 colour, 2 motion block at the end of the body with only 8 bytes left;
    // 3 all blocks whole. A keyed fade's curve beyond the body fails as well (case 4), and so
    // does a draw-flag word the particle block names beyond the body (case 5).
    for (uint32_t which = 0; which < 6; ++which) {
        EffectListBuilder b(1, 1);
        b.setJoint(0);
        const uint32_t main = b.addMainBlock();
        const uint32_t particle = b.addBlock(0x170);
        const uint32_t color = b.addBlock(0x40);
        const uint32_t motion = b.addBlock(0xD0);
        // Added last, so an entry word that points here leaves only 8 bytes before the body ends,
        // and a field read past them would lie outside the list.
        const uint32_t tail = b.addBlock(8);
        b.setU16(main + 0x0C, 4);
        b.setU32(0, main << 8);
        b.setU32(4, (which == 0 ? tail : particle) << 8 | 22);
        b.setU32(8, (which == 1 ? tail : color) << 8 | 1 << 4);  // envelope fade
        b.setU32(12, (which == 2 ? tail : motion) << 8);
        if (which == 4) {
            b.setU32(8, color << 8 | 3 << 4);
            b.setU32(color + 0x04, 0x40006);
        }
        if (which == 5) b.setU16(particle + 0x3C, 0x7000);
        rEffectList* l = load(b.build());
        ASSERT_NE(l, nullptr) << which;
        // A local owner in place of setUp, which expects every start to succeed. It goes out of
        // scope in each pass, before the fixture releases the list it was started on.
        LifetimeOwner o;
        o.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        // Case 3 changes nothing and must come up ready, which ties each of the other failures to
        // the one field its case alters.
        EXPECT_EQ(o.isReady(), which == 3) << which;
        EXPECT_EQ((o.getControl() & uBaseEffect::kErrorNoList) != 0, which != 3) << which;
    }
}

TEST_F(ParticleGeneratorTest, StartDrawsTheRandomScalesFromCounterA) {
    LifetimeKind* g = setUp(oneEntryList(0, 0, 1, [](EffectListBuilder& b, const Blocks& k) {
        b.setU32(k.main + 0x0C, 10);
        b.setU32(k.main + 0x10, 77);  // the one seed
        b.setF32(k.main + 0x40, 2.0f);
        b.setF32(k.main + 0x44, 1.0f);
        b.setF32(k.main + 0x88, 1.0f);
        b.setF32(k.main + 0x8C, 0.5f);
        b.setF32(k.main + 0x90, 3.0f);
        b.setF32(k.main + 0x94, 0.25f);
        b.setF32(k.main + 0x98, -1.0f);
        b.setU32(k.main + 0xA0, 0x1234);
        b.at(k.main + 0x78)[0] = 5;
        b.at(k.main + 0x79)[0] = 6;
        b.at(k.main + 0x30)[0] = 0x43;
        b.at(k.main + 0x7B)[0] = 9;
        b.at(k.particle)[0] = 0x5;  // view mask
        b.at(k.particle + 1)[0] = 2;
        b.setU32(k.particle + 0x18, 0x7 | 1u << 16 | 1u << 17 | 1u << 18);
        // Byte 0x1B is the top byte of the little-endian word at 0x18 written just before, so the
        // order matters: the other way round, the word would clear the matrix mode again.
        b.at(k.particle + 0x1B)[0] = 0x3C;
        b.setF32(k.particle + 0x20, 4.0f);
        b.setF32(k.particle + 0x24, 0.25f);
        b.at(k.motion + 0x05)[0] = 0x23;
        b.setU32(k.motion, 0x10);
    }));
    ASSERT_NE(g, nullptr);
    // start re-runs from the rewound counters: the same four draws.
    g->mRandomA = g->mRandomB = g->mSeed & 0xFFFF;
    // The seed is the low 16 bits of mSeed. A draw advances the counter before it reads, so the
    // first value comes from s + 1.
    const uint32_t s = g->mRandomA;
    g->start();
    EXPECT_FLOAT_EQ(g->mRandomScale, 2.0f + particleRandomFloat(s + 1));
    EXPECT_FLOAT_EQ(g->mRandomAxisScale.x, 1.0f + 0.5f * particleRandomFloat(s + 2));
    EXPECT_FLOAT_EQ(g->mRandomAxisScale.y, 3.0f + 0.25f * particleRandomFloat(s + 3));
    EXPECT_FLOAT_EQ(g->mRandomAxisScale.z, -1.0f);
    // Scale, x, y and z take s + 1 to s + 4. The z axis has no range but still uses up its draw,
    // so later draws do not shift with the data.
    EXPECT_EQ(g->mRandomA, s + 4);
    EXPECT_EQ(g->mBirthParam, 0x1234u);
    EXPECT_EQ(g->mBirthKind, 5u);
    EXPECT_EQ(g->mBirthFlags, 6u);
    EXPECT_EQ(g->mLodWord, 9u | 4u << 8 | 3u << 12 | 4u << 16 | 6u << 20 | 6u << 24);
    EXPECT_EQ(g->mViewMask, 5u);
    EXPECT_EQ(g->mScenePass, 18u);
    EXPECT_EQ((g->mKindWord >> 24) & 0xF, 7u);
    EXPECT_NE(g->mKindWord & cParticleManager::kKindBlock18Bit17, 0u);
    EXPECT_EQ(g->getMatrixMode(), 0x3Cu);
    EXPECT_NE(g->mGenFlags & cParticleGenerator::kGenFreeOnDestroy, 0u);
    EXPECT_NE(g->mEmitFlags & (1u << 28), 0u);
    EXPECT_FLOAT_EQ(g->mBlockPairA, 4.0f);
    EXPECT_FLOAT_EQ(g->mBlockPairB, 0.25f);
    // The pair's values are copied into the generator, while this pointer goes into the list's own
    // block, so the list must outlive the generator.
    EXPECT_EQ(g->mpBlockPair, g->mpParticleBlock + 0x20);
    EXPECT_EQ(g->mGenFlags & 0xFFu, 0x2u | 0x3u << 4);
    EXPECT_EQ(g->mFrameFlags & 0x200u, 0x200u);
    EXPECT_EQ(g->mGenFlags & 0x300u, cParticleGenerator::kGenPreviousSlot);
    for (uint32_t c : {g->mFirstColorA, g->mFirstColorB, g->mSecondColorA, g->mSecondColorB}) EXPECT_EQ(c, 0x00FFFFFFu);
    EXPECT_EQ(g->mpFirstColors, nullptr);
}

TEST_F(ParticleGeneratorTest, ScenePassByPassType) {
    // Pairs of pass type and scene pass. Types 4 and 255 stand for values outside the known ones,
    // which fall back to 16 like type 0.
    const uint8_t pass[][2] = {{0, 16}, {1, 22}, {2, 18}, {3, 14}, {4, 16}, {255, 16}};
    for (const auto& c : pass) {
        LifetimeKind* g = setUp(oneEntryList(0, 0, 0, [&](EffectListBuilder& b, const Blocks& k) { b.at(k.particle + 1)[0] = c[0]; }));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mScenePass, c[1]) << int(c[0]);
    }
}

TEST_F(ParticleGeneratorTest, RewindAndStopRestartBothStreamsAtTheSeed) {
    LifetimeKind* g = setUp(oneEntryList(0, 0, 0));
    ASSERT_NE(g, nullptr);
    // Places the seed one short of the 0x1000-entry tables' end: the first draw after a rewind is
    // number 0x1000, and the second, 0x1001, must wrap to table entry 1.
    g->mSeed = (g->mSeed & ~0xFFFFu) | 0x0FFF;
    // These two draws move both counters off the seed, so that the rewind has something to undo.
    g->randomFloatA();
    g->randomWordB();
    g->rewind();
    EXPECT_EQ(g->randomFloatA(), particleRandomFloat(0x1000));
    EXPECT_EQ(g->randomWordB(), particleRandomWord(0x1000));
    EXPECT_EQ(g->randomWordB(), getParticleRandomWords()[1]);
    g->mEmitState = 4;
    g->mStateFlags = cParticleManager::kStateEnding;
    g->stop();
    // stop leaves only the alive flag: the ending mark set above goes, the emission state returns
    // to 0 and both counters return to the seed.
    EXPECT_EQ(g->mStateFlags, cParticleManager::kStateAlive);
    EXPECT_EQ(g->mEmitState, 0u);
    EXPECT_EQ(g->mRandomA, 0x0FFFu);
    EXPECT_EQ(g->mRandomB, 0x0FFFu);
}

TEST_F(ParticleGeneratorTest, KillsByForceAndMainFlags) {
    struct Case {
        uint32_t mainFlags;
        bool forced;
        uint8_t emitState;
        bool ending, flagged;
    };
    // Without main flag 2, or when forced, the kill leads to emission state 5 and marks the
    // generator as ending. Flag 2 turns an unforced kill into state 6 with no ending mark. An
    // unforced kill with flag 1 sets the kill flag as well, whichever of the two states it
    // reaches.
    const Case cases[] = {{0, true, 5, true, false}, {0, false, 5, true, false}, {2, false, 6, false, false},
                          {2, true, 5, true, false}, {1, false, 5, true, true},  {3, false, 6, false, true}};
    for (const Case& c : cases) {
        LifetimeKind* g = setUp(oneEntryList(0, 0, 0, [&](EffectListBuilder& b, const Blocks& k) {
            b.setU32(k.main + 0x08, 4 | c.mainFlags);
        }));
        ASSERT_NE(g, nullptr);
        // Set by hand so that its loss can be seen: only a forced kill clears the hold.
        g->mKindWord |= cParticleManager::kKindHold;
        // Cleared first because an ending kill must switch running back on; the expectation below
        // ties the two flags together.
        g->mStateFlags &= ~cParticleManager::kStateRunning;
        g->kill(c.forced);
        EXPECT_EQ(g->mEmitState, c.emitState) << c.mainFlags << c.forced;
        EXPECT_EQ((g->mStateFlags & cParticleManager::kStateEnding) != 0, c.ending) << c.mainFlags << c.forced;
        EXPECT_EQ((g->mStateFlags & cParticleManager::kStateRunning) != 0, c.ending) << c.mainFlags << c.forced;
        EXPECT_EQ((g->mStateFlags & cParticleManager::kStateKillFlagged) != 0, c.flagged) << c.mainFlags;
        EXPECT_EQ((g->mKindWord & cParticleManager::kKindHold) == 0, c.forced) << c.mainFlags << c.forced;
    }
    // A forced kill clears the hold bit even on a manager that never started.
    LooseGenerator fresh;
    fresh.mKindWord |= cParticleManager::kKindHold;
    fresh.kill(true);
    EXPECT_EQ(fresh.mKindWord & cParticleManager::kKindHold, 0u);
}

TEST_F(ParticleGeneratorTest, FrameStepFlipsTheSlotsAndEndsAfterTheLastParticleOfAHardKill) {
    LifetimeKind* g = setUp(oneEntryList(0, 0, 0));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->currentSlotBit(), 0u);
    for (int f = 0; f < 5; ++f) {
        EXPECT_TRUE(g->update());
        EXPECT_NE(g->currentSlotBit(), g->previousSlotBit());
        // Slots alternate from 0, so the current slot is 1 after the first update, 0 after the
        // second, and so on.
        EXPECT_EQ(g->currentSlotBit(), (f + 1) % 2u);
    }
    Particle* p = g->allocParticle(0);
    ASSERT_NE(p, nullptr);
    // Lasts for two of the three updates below and is freed in the third, which is the one that
    // ends the generator.
    p->word0 = 2;
    g->kill(true);
    // Both flags are raised by hand to show that the next update clears them.
    g->mStateFlags |= cParticleManager::kStateReleased | cParticleManager::kStateKillFlagged;
    EXPECT_TRUE(g->update());  // moved and counted
    EXPECT_EQ(g->getParticleCount(), 1u);
    EXPECT_EQ(g->mStateFlags & (cParticleManager::kStateReleased | cParticleManager::kStateKillFlagged), 0u);
    EXPECT_TRUE(g->update());
    EXPECT_FALSE(g->update());  // the move counted none
    EXPECT_EQ(g->mStateFlags & cParticleManager::kStateAlive, 0u);
    EXPECT_EQ(g->getActiveHead(), nullptr);
}

TEST_F(ParticleGeneratorTest, FrameStepEmitsIntoFreeRecordsWithFractionsAndEmitIndices) {
    struct Case {
        const char* name;
        uint16_t budget, perFrame;
        bool frameIndex;  // main block 0x7A bit 0: one emit index per emitting frame
        int frames;
        std::vector<float> fractions;
        std::vector<uint32_t> emitIndices;
        uint32_t emitted, emitFrames;
    };
    const Case cases[] = {
        // Four asked for, two records free: the first two take fractions 0 and 1/4, the rest
        // find no record; the frame still counts as an emitting one.
        {"full budget", 2, 4, false, 1, {0.0f, 0.25f}, {0, 1}, 2, 1},
        // With nothing free at all the frame still counts.
        {"no record left", 2, 4, false, 2, {0.0f, 0.25f}, {0, 1}, 2, 2},
        {"index by particle",
         6,
         3,
         false,
         2,
         {0.0f, 1.0f / 3, 2.0f / 3, 0.0f, 1.0f / 3, 2.0f / 3},
         {0, 1, 2, 3, 4, 5},
         6,
         2},
        {"index by frame",
         6,
         3,
         true,
         2,
         {0.0f, 1.0f / 3, 2.0f / 3, 0.0f, 1.0f / 3, 2.0f / 3},
         {0, 0, 0, 1, 1, 1},
         6,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LifetimeKind* g = setUp(oneEntryList(0, 0, 0, [&c](EffectListBuilder& b, const Blocks& k) {
            b.setU16(k.main + 0x0C, c.budget);
            b.setU16(k.main + 0x48, c.perFrame);  // per frame, no range
            // Cycles of one frame without a pause make every update an emitting one, so the number
            // of updates equals the number of emission frames.
            b.setU16(k.main + 0x50, 1);           // endless cycles of one frame, no interval
            b.setU16(k.main + 0x7A, c.frameIndex ? 1 : 0);
        }));
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->getParticleMax(), c.budget);
        for (int f = 0; f < c.frames; ++f) EXPECT_TRUE(g->update());
        // Asserted, not just expected, because the loop below indexes the log by the expected
        // length.
        ASSERT_EQ(g->fractions.size(), c.fractions.size());
        for (size_t i = 0; i < c.fractions.size(); ++i)
            EXPECT_FLOAT_EQ(g->fractions[i], c.fractions[i]) << i;
        EXPECT_EQ(g->emitIndices, c.emitIndices);
        // mEmitted counts particles that really got a record, mEmitFrames the frames that tried:
        // the second frame of the "no record left" case raises only the latter.
        EXPECT_EQ(g->mEmitted, c.emitted);
        EXPECT_EQ(g->mEmitFrames, c.emitFrames);
    }
}

TEST_F(ParticleGeneratorTest, MoversAndFadesRunOnlyWhileRunningWithParticles) {
    // Move type 12 has a motion record of zero bytes, so a record taken straight from
    // allocParticle can be moved with nothing but its word0 filled in.
    LifetimeKind* g = setUp(oneEntryList(0, 0, 12));
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->moveParticles());
    Particle* p = g->allocParticle(0);
    p->word0 = 100;
    EXPECT_TRUE(g->moveParticles());
    EXPECT_EQ(g->getParticleCount(), 1u);
    // The particle is still there, so the refusal can only come from the missing running flag;
    // word0 stays at 99 from the one real move.
    g->mStateFlags &= ~cParticleManager::kStateRunning;
    EXPECT_FALSE(g->moveParticles());
    EXPECT_EQ(g->getParticleCount(), 0u);
    EXPECT_EQ(p->word0, 99u);  // not moved
}

// Move types 9-11 are the simple variants the remap picks for base types 1, 2 and 8; named
// directly by the data they have no motion record (its size is 0), so their movers have nothing
// to read or write: the particles stay where they were born and the bytes after the particle
// records are left alone.
TEST_F(ParticleGeneratorTest, SimpleMoveTypesNamedByTheDataMoveNothing) {
    for (uint32_t type : {9u, 10u, 11u}) {
        LifetimeKind* g = setUp(oneEntryList(0, 0, type));
        ASSERT_NE(g, nullptr) << type;
        EXPECT_EQ(g->getMoveType(), type);
        EXPECT_EQ(g->mMotionSize, 0u);
        Particle* p = g->allocParticle(0);
        ASSERT_NE(p, nullptr);
        p->word0 = 100;
        p->pos[0] = {1.0f, 2.0f, 3.0f, 1.0f};
        // Both position slots get the same value, so the check on slot 0 does not depend on which
        // slot is current.
        p->pos[1] = p->pos[0];
        const uint8_t* buffer = static_cast<const uint8_t*>(g->mpParticleBuffer);
        // With no motion area the copy starts at the fade records: 10 x 208 = 2080 up to 2128. A
        // mover that wrote a motion record anyway would land there and change the fades.
        const std::vector<uint8_t> before(buffer + g->mMotionOffset, buffer + g->mBufferSize);
        for (int frame = 0; frame < 3; ++frame) g->moveParticles();
        EXPECT_EQ(std::vector<uint8_t>(buffer + g->mMotionOffset, buffer + g->mBufferSize), before) << type;
        EXPECT_FLOAT_EQ(p->pos[0].x, 1.0f) << type;
        EXPECT_FLOAT_EQ(p->pos[0].y, 2.0f) << type;
        EXPECT_FLOAT_EQ(p->pos[0].z, 3.0f) << type;
    }
}

TEST_F(ParticleGeneratorTest, ScaleAndWorldMatrixFollowTheJoint) {
    LifetimeKind* g = setUp(oneEntryList(0, 0, 0, [](EffectListBuilder& b, const Blocks& k) {
        b.setF32(k.main + 0x40, 2.0f);
    }));
    ASSERT_NE(g, nullptr);
    uEffect* owner = g->mpOwner;
    owner->mParticleScale = 3.0f;
    owner->mParticle3DScale = {1.0f, 2.0f, 4.0f, 0.0f};
    uEffectJoint& j = *g->mpJoint;
    j.mMatrix = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    j.mScale = {2.0f, 3.0f, 5.0f, 0.0f};
    j.mMaxScale = 5.0f;
    g->mRandomScale = 2.0f;
    g->updateScale();
    // Owner scale 3 times random scale 2 is 6, times the joint's largest axis 5 gives 30. By axis,
    // the owner's 1, 2, 4 and the joint's 2, 3, 5 give 12, 36 and 120.
    EXPECT_FLOAT_EQ(g->mScale, 6.0f * 5.0f);
    EXPECT_FLOAT_EQ(g->mScale3.x, 6.0f * 2.0f);
    EXPECT_FLOAT_EQ(g->mScale3.y, 12.0f * 3.0f);
    EXPECT_FLOAT_EQ(g->mScale3.z, 24.0f * 5.0f);
    // Each matrix row is the joint's row times that axis's scale: (0, 1, 0) x 12 puts 12 at
    // [0][1], and (-1, 0, 0) x 36 puts -36 at [1][0]. The position row is taken unscaled.
    EXPECT_FLOAT_EQ(g->mMatrix.m[0][1], 12.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[1][0], -36.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[2][2], 120.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[3][2], 7.0f);
    EXPECT_NE(g->mStateFlags & cParticleManager::kStateScaled, 0u);
    // Unit axes, and a joint whose scale mode ignores its scale.
    g->mGenFlags |= cParticleGenerator::kGenUnitAxes;
    // With this mode bit the joint's 2, 3, 5 drop out, leaving 6 and 12 on the first two axes, and
    // the unit axes replace the joint's turned rows. The position still comes from the joint, so
    // the translate below starts from 5, 6, 7.
    j.mMode |= 1u << 20;
    g->updateScale();
    EXPECT_FLOAT_EQ(g->mScale, 6.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[0][0], 6.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[0][1], 0.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[1][1], 12.0f);
    g->translate({1.0f, 2.0f, 3.0f, 0.0f});
    EXPECT_FLOAT_EQ(g->mMatrix.m[3][0], 6.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[3][1], 8.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[3][2], 10.0f);
}

TEST_F(ParticleGeneratorTest, PreUpdateCopiesTheFrameValues) {
    LifetimeKind* g = setUp(oneEntryList(0, 0, 0, [](EffectListBuilder& b, const Blocks& k) {
        b.at(k.particle + 0x16)[0] = 3;
        b.at(k.particle + 0x17)[0] = 4;
    }));
    ASSERT_NE(g, nullptr);
    // The w of 9 has to be dropped on the way, as the check for a zero w shows.
    mEffects.mForceVec = {1.0f, 2.0f, 3.0f, 9.0f};
    g->mpOwner->mTimeInterpolationRate = 0.25f;
    g->mpOwner->mInterpolation = 64;
    // Format 50 takes the variation bytes from the particle block, format 51 gets zeros.
    g->mVertexFormat = 50;
    g->preUpdate();
    EXPECT_FLOAT_EQ(g->mLerpT, 0.25f);
    EXPECT_EQ(g->mLerpT256, 64u);
    EXPECT_FLOAT_EQ(g->mForce.z, 3.0f);
    EXPECT_FLOAT_EQ(g->mForce.w, 0.0f);
    EXPECT_EQ(g->mVariationBase, 3u);
    EXPECT_EQ(g->mVariationRange, 4u);
    EXPECT_NE(g->mStateFlags & cParticleManager::kStatePreUpdated, 0u);
    g->mVertexFormat = 51;
    g->preUpdate();
    EXPECT_EQ(g->mVariationBase, 0u);
    // Back to the format that passes the bytes on, so that the zero range below comes from the
    // owner's control bit alone.
    g->mVertexFormat = 50;
    g->mpOwner->setControl(uBaseEffect::kVBInvalidMode, true);
    g->preUpdate();
    EXPECT_EQ(g->mVariationRange, 0u);
}

TEST_F(ParticleGeneratorTest, DirectionsFromTravelAndLateFrameFlags) {
    LifetimeKind* g = setUp(oneEntryList(0, 0, 1));
    ASSERT_NE(g, nullptr);
    Particle* a = g->allocParticle(0);
    Particle* b = g->allocParticle(1);
    // Length 5, so the direction becomes (0.6, 0, 0.8); the 7 in w must neither count towards the
    // length nor reach the result.
    g->getMotionWork(a)->mTravel = {3.0f, 0.0f, 4.0f, 7.0f};
    // Below the normalising limit, so it is copied as it is instead of being divided by a length
    // near zero. The 1e-4 of particle c lies above the limit and becomes -1.
    g->getMotionWork(b)->mTravel = {1e-8f, 0.0f, 0.0f, 0.0f};
    Particle* c = g->allocParticle(2);
    g->getMotionWork(c)->mTravel = {0.0f, -1e-4f, 0.0f, 0.0f};
    g->alignDirectionsToVelocity();
    EXPECT_FLOAT_EQ(c->dir[0].y, -1.0f);  // short, but long enough to normalise
    // Both slots get the direction, so blending between the frames does not swing from an old one.
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_FLOAT_EQ(a->dir[s].x, 0.6f);
        EXPECT_FLOAT_EQ(a->dir[s].z, 0.8f);
        EXPECT_FLOAT_EQ(a->dir[s].w, 0.0f);
        EXPECT_FLOAT_EQ(b->dir[s].x, 1e-8f);  // too short to normalise
    }
    g->mFrameFlags = 0x1234;
    // All 16 low bits are set first, so the result 0x1234 proves that the frame flags replace them
    // and are not merged in; the bits above, such as the in-use bit, must survive.
    a->flags |= 0xFFFF;
    g->updateParticleExtra(a);
    EXPECT_EQ(a->flags & 0xFFFFu, 0x1234u);
    EXPECT_NE(a->flags & Particle::kInUse, 0u);
    // The late step hands every live particle the frame flags.
    g->mStateFlags |= cParticleManager::kStateRunning;
    g->mFrameFlags = 0x0F0F;
    g->postUpdate();
    EXPECT_EQ(a->flags & 0xFFFFu, 0x0F0Fu);
    EXPECT_EQ(b->flags & 0xFFFFu, 0x0F0Fu);
}

TEST_F(ParticleGeneratorTest, CycleFadeRecordFromTheColourBlock) {
    LifetimeKind* g = setUp(oneEntryList(0, 7, 0, [](EffectListBuilder& b, const Blocks& k) {
        for (uint32_t i = 0; i < 32; ++i) b.at(k.color)[i] = static_cast<uint8_t>(i + 1);
        b.setU16(k.color + 0x20, 40);
        b.setU16(k.color + 0x22, 9);
        b.setU16(k.color + 0x24, 12);
        b.setU16(k.color + 0x26, 0);
    }));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mFadeSize, 48u);
    g->mpOwner->setStateNibble(16, 2);  // frame counts unchanged
    FadeCycle f;
    // Filled with a pattern so that each field checked below has to be written by initFadeCycle
    // and cannot pass on leftover zeros.
    std::memset(&f, 0xEE, sizeof(f));
    const uint32_t s = g->mRandomA;
    g->initFadeCycle(nullptr, &f);
    EXPECT_EQ(g->mRandomA, s + 2);  // both draws advance, even with a zero range
    // The range 9 is inclusive, hence the remainder by 10: periods run from 40 to 49.
    EXPECT_EQ(f.mPeriod, 40 + particleRandomWord(s + 1) % 10);
    EXPECT_EQ(f.mFadeOut, 12u);
    EXPECT_EQ(f.mCounter, 12u);
    EXPECT_EQ(f.mTime, 0u);
    EXPECT_EQ(f.mPhase, 2u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(f.mCurve[i], i + 1);
    // The owner's life-frame volume shortens the counts: 0 by a quarter, 1 by half.
    for (const auto& [volume, fadeOut] : {std::pair{0u, 3u}, std::pair{1u, 6u}, std::pair{2u, 12u}}) {
        g->mpOwner->setStateNibble(16, volume);
        // The count of 12 is scaled by 1/4, 1/2 and 1 for volumes 0, 1 and 2, giving 3, 6 and 12,
        // and the counter always starts at the scaled value.
        g->initFadeCycle(nullptr, &f);
        EXPECT_EQ(f.mFadeOut, fadeOut) << volume;
        EXPECT_EQ(f.mCounter, fadeOut) << volume;
    }
}

TEST_F(ParticleGeneratorTest, InitParticleWritesTheFadeValueOfBlendKindsWithoutARecord) {
    for (uint32_t blend : {0u, 9u, 15u}) {
        LifetimeKind* g = setUp(oneEntryList(0, blend, 0));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mFadeSize, 4u);
        Particle* p = g->allocParticle(0);
        EmitContext c;
        // Starts at a value other than the expected one, so the 1.0 in the context as well as in
        // the record must come from initParticle.
        c.mFade = 0.5f;
        ASSERT_TRUE(g->initParticle(p, &c));
        float v;
        std::memcpy(&v, g->getFadeRecord(p), 4);
        EXPECT_FLOAT_EQ(v, 1.0f);
        EXPECT_FLOAT_EQ(c.mFade, 1.0f);
    }
}

TEST_F(ParticleGeneratorTest, MoveTypeRemapKeepsTheBaseMotionRecordSize) {
    struct Case {
        uint32_t base;
        uint32_t word0;
        uint32_t moveType;
    };
    // Bit 24 of the motion block's first word turns move types 1, 2 and 8 into 9, 10 and 11. Type
    // 0 has no simple variant and ignores the bit; without the bit type 2 stays as it is.
    for (const Case& c : {Case{1, 1u << 24, 9}, Case{2, 1u << 24, 10}, Case{8, 1u << 24, 11}, Case{2, 0, 2},
                          Case{0, 1u << 24, 0}}) {
        LifetimeKind* g = setUp(oneEntryList(0, 0, c.base, [&](EffectListBuilder& b, const Blocks& k) {
            b.setU32(k.motion, c.word0);
        }));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->getMoveType(), c.moveType) << c.base;
        EXPECT_EQ(g->getBaseMoveType(), c.base);
        // The remap changes which mover runs, not the layout: base type 1 runs as 9 but keeps its
        // 112-byte record. Sized by the remapped type the record would be 0 bytes, as it is when
        // the data names type 9 itself.
        EXPECT_EQ(g->mMotionSize, getUnitMoveWorkSize(c.base));
    }
}

TEST_F(ParticleGeneratorTest, WorkBufferHoldsDirectionRecordAndRandomVector) {
    LifetimeKind* g = setUp(oneEntryList(0, 0, 6, [](EffectListBuilder& b, const Blocks& k) {
        b.setU16(k.particle + 0x02, 0x40);
        b.setF32(k.motion + 0x50, 1.0f);
        b.setF32(k.motion + 0x54, 0.5f);
        b.setF32(k.motion + 0x58, 2.0f);
        b.setF32(k.motion + 0x60, 3.0f);
        b.setF32(k.motion + 0x68, 2.0f);
        b.setF32(k.motion + 0x6C, 1.0f);
    }));
    ASSERT_NE(g, nullptr);
    // Particle flag 0x40 asks for the 48-byte direction record, which lies first, and the random
    // vector takes the 32 bytes after it.
    EXPECT_EQ(g->mWorkSize, 48u + 32u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(g->mpEmitDirection), g->mpWorkBuffer);
    ASSERT_EQ(g->mpMotionData, g->mpWorkBuffer + 48);
    float v[8];
    std::memcpy(v, g->mpMotionData, sizeof(v));
    // Values 4-6 are the drawn components and 7 the drawn magnitude; values 0-2 are their products
    // and 3 is zero. Y has no range, so it is 2, and its scaled value lies between 4 and 6.
    EXPECT_GT(v[4], 1.0f);  // x takes its range
    EXPECT_LE(v[4], 1.5f);
    EXPECT_FLOAT_EQ(v[5], 2.0f);
    EXPECT_FLOAT_EQ(v[6], 3.0f);
    EXPECT_GT(v[7], 2.0f);
    EXPECT_LT(v[7], 3.0f);
    EXPECT_FLOAT_EQ(v[0], v[4] * v[7]);
    EXPECT_FLOAT_EQ(v[2], v[6] * v[7]);
    EXPECT_FLOAT_EQ(v[3], 0.0f);
    // The frame step turns the record's local direction by the joint's rows.
    g->mpEmitDirection->local = {0.0f, 1.0f, 0.0f, 0.0f};
    g->mpJoint->mMatrix = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    g->update();
    // The local direction (0, 1, 0) picks the joint's second row, (-1, 0, 0). The slot is asked
    // for after the update because the update flips it.
    const JxVector3& world = g->mpEmitDirection->world[g->currentSlotBit()];
    EXPECT_FLOAT_EQ(world.x, -1.0f);
    EXPECT_FLOAT_EQ(world.y, 0.0f);
    EXPECT_FLOAT_EQ(world.w, 0.0f);
    // Base move type 5 without its position curve fails the set-up.
    LifetimeOwner o;
    o.startAt(load(oneEntryList(0, 0, 5)), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    EXPECT_FALSE(o.isReady());
}

}  // namespace

namespace {

// Identity view and projection: eye at the origin, view volume x, y in -1..1 and z in 0..1.
struct UnitCamera {
    UnitCamera() { f.draw.setCamera(JxMatrix44::identity(), JxMatrix44::identity(), JxRect{0, 0, 100, 100}, 100.0f); }
    draw_test::ContextFixture f;
};

TEST_F(ParticleGeneratorTest, CullingByDistanceSphereAndBox) {
    struct Case {
        const char* name;
        uint32_t group;      // owner's culling group (8: no distance test)
        uint32_t shape;      // cull shape bits
        uint32_t boundary;   // owner's boundary type
        JxVector3 joint;
        bool culled;
    };
    // Shape bit 1 is the sphere, 2 the box and 4 the distance bound. With sphere and box together
    // a generator is culled only if both lie outside: at x = 5 the sphere covers 4 to 6, but the
    // box covers -0.5 to 5.5 and still meets the view volume.
    const Case cases[] = {
        {"far, group 8, no shape", 8, 0, 0, {500, 0, 0.5f, 0}, false},
        {"beyond the group's distance", 0, 0, 0, {20, 0, 0.5f, 0}, true},
        {"within the group's distance", 0, 0, 0, {5, 0, 0.5f, 0}, false},
        {"distance bound, near", 8, 4, 0, {5, 0, 0.5f, 0}, false},
        {"distance bound, far", 8, 4, 0, {10, 0, 0.5f, 0}, true},
        {"sphere inside", 8, 1, 0, {0, 0, 0.5f, 0}, false},
        {"sphere outside", 8, 1, 0, {5, 0, 0.5f, 0}, true},
        {"sphere outside, box inside", 8, 3, 0, {5, 0, 0.5f, 0}, false},
        {"both outside", 8, 3, 0, {50, 0, 0.5f, 0}, true},
        {"boundary type 2 skips the shapes", 8, 3, 2, {50, 0, 0.5f, 0}, false},
    };
    UnitCamera camera;
    // Compared with a squared distance: a joint at x = 20 is about 400 away and culled, one at x =
    // 5 about 25 and kept. The bound of 50 set below works alike, with 5 inside and 10 outside.
    mEffects.mCullDist[0].dist = 100.0f;
    for (const Case& c : cases) {
        LifetimeKind* g = setUp(oneEntryList(0, 0, 0));
        ASSERT_NE(g, nullptr);
        g->mpOwner->setStateNibble(4, c.group);
        g->mpOwner->setStateNibble(20, c.boundary);
        // The cull shape sits in bits 24-27 of mSeed; the mask leaves the seed in the low 16 bits
        // alone.
        g->mSeed = (g->mSeed & ~0x0F000000u) | c.shape << 24;
        g->mBoundRadius = 1.0f;
        g->mBoundDistSq = 50.0f;
        // The box reaches back from x = joint - 5.5 to joint + 0.5.
        g->mBoundMin = {-5.5f, -0.2f, -0.2f, 0};
        g->mBoundMax = {0.5f, 0.2f, 0.2f, 0};
        g->mpJoint->mMatrix = JxMatrix44::identity();
        g->mpJoint->mMatrix.m[3][0] = c.joint.x;
        g->mpJoint->mMatrix.m[3][1] = c.joint.y;
        g->mpJoint->mMatrix.m[3][2] = c.joint.z;
        g->mpJoint->mScale = {1, 1, 1, 0};
        g->mpJoint->mMaxScale = 1.0f;
        EXPECT_EQ(g->isCulled(&camera.f.draw), c.culled) << c.name;
        // Drawn only with particles, in a view of the view mask, and not culled.
        g->mViewMask = 1;
        // No particle has been allocated yet, so even a generator that is not culled stays
        // invisible.
        EXPECT_FALSE(g->isVisible(&camera.f.draw)) << c.name;
        g->allocParticle(0);
        EXPECT_EQ(g->isVisible(&camera.f.draw), !c.culled) << c.name;
        // A mask without the bit of the camera's view hides the generator even with live
        // particles.
        g->mViewMask = 2;
        EXPECT_FALSE(g->isVisible(&camera.f.draw)) << c.name;
    }
}

// A pattern resource whose entry 1 has a pad and a camera part.
rVibration* shakePattern(effecttest::StubResources& resources) {
    auto* r = static_cast<rVibration*>(resources.provide(&rVibration::DTI, "effect\\shake"));
    // The data is two list entries, then the pad record, then the camera record, so both offsets
    // count from the start of the data.
    const uint32_t pad = 2 * kVibEntrySize, camera = pad + kVibRecordSize;
    // The size is set before anything is written, because the copy below goes straight into the
    // resource's data.
    if (!r || !r->setDataSize(camera + kVibRecordSize)) return nullptr;
    r->setListNum(2);
    const uint32_t words[2] = {1u | pad << 8, 1u | camera << 8};
    std::memcpy(r->getData() + kVibEntrySize, words, sizeof words);
    return r;
}

// Vibration modes 1-3: pattern u16 0x38, argument word 0x34 and the parameter from bytes 0x32 (pad
// mask, low 16 bits) and 0x33 (viewport mask, bits 16-23); plain, at the joint's position, or on
// the owner's parent unit at the joint's number (at the position without a parent).
TEST_F(ParticleGeneratorTest, EmissionVibrationModes) {
    struct Case {
        const char* what;
        uint8_t mode;
        bool parent;
        uint8_t stopFlag;  // main block byte 0x3A
        uint32_t sourceMode;
    };
    const Case cases[] = {
        {"mode 1: plain", 1, false, 1, sVibration::kModeNone},
        {"mode 1 with a parent: still plain", 1, true, 1, sVibration::kModeNone},
        {"mode 2: at the joint's position", 2, true, 1, sVibration::kModeFixed},
        {"mode 3: on the parent unit's joint", 3, true, 1, sVibration::kModeUnit},
        {"mode 3 without a parent: at the joint's position", 3, false, 1, sVibration::kModeFixed},
        {"kept running at the finish", 2, false, 0, sVibration::kModeFixed},
    };
    rVibration* pattern = shakePattern(mResources);
    ASSERT_NE(pattern, nullptr);
    mEffects.mVibrationEnable = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case so that no slot is left over from the one before, and ahead of
        // startEvents, which reaches the vibration system without being handed it.
        sVibration vibration;
        LifetimeKind* g = setUp(oneEntryList(0, 0, 0, [&c](EffectListBuilder& b, const Blocks& k) {
            b.at(k.main + 0x31)[0] = c.mode;
            b.at(k.main + 0x32)[0] = 0x05;
            b.at(k.main + 0x33)[0] = 0x03;
            b.setU32(k.main + 0x34, 7);
            b.setU16(k.main + 0x38, 1);
            b.at(k.main + 0x3A)[0] = c.stopFlag;
        }));
        ASSERT_NE(g, nullptr);
        cUnit parent;
        parent.setState(cUnit::kStateActive);
        g->mpOwner->mpParent = c.parent ? &parent : nullptr;
        g->mpTextureSet->vibration = pattern;
        g->mpJoint->mMatrix.m[3][0] = 1.0f;
        g->mpJoint->mMatrix.m[3][1] = 2.0f;
        g->mpJoint->mMatrix.m[3][2] = 3.0f;
        g->mpJoint->mParentNo = 4;
        g->startEvents();
        // A negative id means that no vibration was started, so the slot search below would have
        // nothing to match.
        ASSERT_GE(g->mVibration, 0);
        const sVibration::Slot* slot = nullptr;
        for (uint32_t i = 0; i < sVibration::kSlotCount; ++i)
            if (vibration.getSlot(i).isRunning() && vibration.getSlot(i).mId == g->mVibration) slot = &vibration.getSlot(i);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->mpResource, pattern);
        EXPECT_EQ(slot->mListNo, 1u);
        EXPECT_EQ(slot->mPriority, 7u);
        EXPECT_EQ(slot->mPadMask, 0x05);
        EXPECT_EQ(slot->mViewportMask, 0x03);
        EXPECT_EQ(slot->mSourceMode, c.sourceMode);
        if (c.sourceMode == sVibration::kModeFixed) {
            EXPECT_EQ(slot->mSourcePos.x, 1.0f);
            EXPECT_EQ(slot->mSourcePos.y, 2.0f);
            EXPECT_EQ(slot->mSourcePos.z, 3.0f);
        }
        if (c.sourceMode == sVibration::kModeUnit) {
            EXPECT_EQ(slot->mpSourceUnit, &parent);
            EXPECT_EQ(slot->mSourceJoint, 4);
        }
        EXPECT_NE(g->mStateFlags & cParticleManager::kStateVibration, 0u);
        // Byte 0x3A is turned into a flag at the start, and finishEvents goes by it: if set, the
        // vibration ends and the id returns to -1; if clear, the vibration runs on and the id
        // stays.
        EXPECT_EQ((g->mStateFlags & cParticleManager::kStateVibrationStop) != 0, c.stopFlag != 0);
        // The finish stops the vibration only when byte 0x3A asks for it.
        g->finishEvents();
        EXPECT_EQ(vibration.getPadVibrationNum(), c.stopFlag ? 0u : 1u);
        EXPECT_EQ(g->mVibration, c.stopFlag ? -1 : slot->mId);
        EXPECT_EQ(g->mStateFlags & (cParticleManager::kStateVibration | cParticleManager::kStateVibrationStop), 0u);
        // The pattern and the parent were put in by the test, so they are taken out before the
        // owner is torn down. That happens inside the loop, while the parent unit and the
        // vibration system of this case still exist.
        g->mpTextureSet->vibration = nullptr;
        g->mpOwner->mpParent = nullptr;
        mOwners.clear();
    }
    // With vibration off in the effect system nothing is requested.
    sVibration vibration;
    LifetimeKind* g = setUp(oneEntryList(0, 0, 0, [](EffectListBuilder& b, const Blocks& k) {
        b.at(k.main + 0x31)[0] = 1;
        b.setU16(k.main + 0x38, 1);
    }));
    ASSERT_NE(g, nullptr);
    g->mpTextureSet->vibration = pattern;
    // Mode and pattern are valid, so the switch is the only thing that can hold the request back.
    mEffects.mVibrationEnable = false;
    g->startEvents();
    g->mpTextureSet->vibration = nullptr;
    EXPECT_EQ(g->mVibration, -1);
    EXPECT_EQ(vibration.getPadVibrationNum(), 0u);
}

TEST_F(ParticleGeneratorTest, EmissionEventsStartOnlyWhatTheDataAsksFor) {
    LifetimeKind* g = setUp(oneEntryList(0, 0, 0, [](EffectListBuilder& b, const Blocks& k) {
        b.at(k.main + 0x31)[0] = 4;  // no such vibration mode
        b.setU16(k.main + 0x3C, 12);
        b.setU16(k.main + 0x3E, 3);
    }));
    ASSERT_NE(g, nullptr);
    mEffects.mVibrationEnable = true;
    // Sound numbers are set in the data but there is no sound resource yet, so neither the flag
    // nor the numbers may be taken over.
    g->startEvents();
    EXPECT_EQ(g->mVibration, -1);
    EXPECT_EQ(g->mStateFlags & (cParticleManager::kStateVibration | cParticleManager::kStateVibrationStop |
                                cParticleManager::kStateSound),
              0u);
    EXPECT_EQ(g->mSeNo, 0u);
    // With a sound resource the sound numbers are taken and the flag set until the finish.
    cResource sound;
    g->mpTextureSet->soundRequest = &sound;
    g->startEvents();
    // The resource is a local and the owner outlives the test body, so the pointer is removed as
    // soon as startEvents has used it; the flag and the numbers stay in the generator.
    g->mpTextureSet->soundRequest = nullptr;
    EXPECT_NE(g->mStateFlags & cParticleManager::kStateSound, 0u);
    EXPECT_EQ(g->mSeNo, 12u);
    EXPECT_EQ(g->mSeParam, 3u);
    g->finishEvents();
    EXPECT_EQ(g->mStateFlags & cParticleManager::kStateSound, 0u);
}

}  // namespace
