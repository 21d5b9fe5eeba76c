// Test support of the billboard generator: a generator on hand-built blocks (particle block of
// 0x200 bytes, curves appended after it), one joint at the origin, an owner effect, a pattern
// resource, and a recording primitive system and draw context with a camera; a recording GPU
// billboard context.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/primitive_test_support.h"

namespace billboardtest {

using simpletest::Frame;

// One vertex as the builders write it.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    uint16_t u, v;
    uint16_t word;
    int16_t size;   // 8.8 size - 0x8000
    int16_t scale;  // scale x 256 - 0x8000
    int16_t turn;   // 1/4096 turns (12 bits) - 0x8000
    uint8_t cornerX, cornerY, factor, variation;
};
static_assert(sizeof(Vertex) == 32);

// The rig of one billboard kind (`kind` its entry kind).
template <class Gen>
class RigOf {
public:
    // Entry 0 of the pattern: the given frames; entry 1 a 64 x 32 frame at (16, 8).
    explicit RigOf(uint32_t budget = 8, const std::vector<Frame>& frames = {{16, 8, 64, 32}})
        : mPrim(1u << 20, 48 * 4096), mContext(1u << 20), mMain(0xC0), mParticle(0x200), mColour(0x40), mMotion(0x80) {
        // Curves are appended before start; the block never moves once the generator reads it.
        mParticle.reserve(0x1000);
        EXPECT_EQ(mPrim.system.prepareUnitDraw(&mContext.draw, nullptr, 0, 1), 0);
        anim = static_cast<rEffectAnim*>(rEffectAnim::DTI.newInstance());
        EXPECT_TRUE(simpletest::fillAnim(*anim, {frames, {{16, 8, 64, 32}}}));
        set = {};
        set.anim = anim;
        joint = {};
        joint.mMatrix = JxMatrix44::identity();
        joint.mScale = joint.mScaleFactor = {1.0f, 1.0f, 1.0f, 0.0f};
        mMain[0x30] = 0x60;  // no LOD thinning by distance
        u16(0x0C, uint16_t(budget), mMain);
        f32(0x20, 1.0f);     // size 1.0
        f32(0x28, 1.0f);     // scale 1.0
        u32(0x48, 0xFF808080);
        u32(0x4C, 0xFF808080);
        mParticle[0x00] = 1;  // view 0
        gen.mParticleMax = uint16_t(budget);
        camera({0.0f, 0.0f, -100.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    }
    ~RigOf() {
        gen.freeAllParticles();
        if (anim) anim->release();
    }
    RigOf(const RigOf&) = delete;
    RigOf& operator=(const RigOf&) = delete;

    // Particle block setters.
    RigOf& u8(uint32_t at, uint8_t v) { mParticle[at] = v; return *this; }
    RigOf& u16(uint32_t at, uint16_t v) { return u16(at, v, mParticle); }
    RigOf& u32(uint32_t at, uint32_t v) { std::memcpy(mParticle.data() + at, &v, 4); return *this; }
    RigOf& f32(uint32_t at, float v) { std::memcpy(mParticle.data() + at, &v, 4); return *this; }
    // Appends bytes to the particle block; their offset from its start.
    uint32_t append(const std::vector<uint8_t>& bytes) {
        while (mParticle.size() % 4) mParticle.push_back(0);
        const uint32_t at = uint32_t(mParticle.size());
        mParticle.insert(mParticle.end(), bytes.begin(), bytes.end());
        return at;
    }
    std::vector<uint8_t>& mainBlock() { return mMain; }

    // Binds the generator to the blocks, lays out its particles, starts it and allocates its
    // buffers; the answer of allocBuffers.
    bool start(uint32_t blendKind = 0) {
        startWithoutBuffers(blendKind);
        return gen.allocBuffers();
    }
    // The same up to the rewind: the generator's own buffers are not yet allocated.
    void startWithoutBuffers(uint32_t blendKind = 0) {
        gen.mpOwner = &owner;
        gen.mpJoint = &joint;
        gen.mpMainBlock = mMain.data();
        gen.mpParticleBlock = mParticle.data();
        gen.mpColorBlock = mColour.data();
        gen.mpMotionBlock = mMotion.data();
        gen.mpTextureSet = &set;
        gen.mKindWord = (blendKind & 0xF) << 12 | kind;  // follow move
        gen.mStateFlags = cParticleManager::kStateAlive;
        EXPECT_TRUE(gen.layoutWorkBuffer(Gen::kRecordSize, 0));
        mBuffer.assign(gen.mBufferSize + 16, 0);
        const auto at = reinterpret_cast<uintptr_t>(mBuffer.data());
        gen.setParticleBuffer(mBuffer.data() + ((16 - (at & 15)) & 15));
        gen.start();
        gen.rewind();
    }
    // A particle born at `at` through the kind's initialiser.
    Particle* emit(const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}) {
        Particle* p = gen.allocParticle(0);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        EmitContext c;
        EXPECT_TRUE(gen.initParticle(p, &c));
        p->pos[0] = p->pos[1] = {at.x, at.y, at.z, 0.0f};
        return p;
    }
    // One step of one particle as the frame step runs it: slots swapped, then the kind's step.
    bool step(Particle* p) {
        p->beginMove(p->flags & 0xFFFF);
        return gen.moveParticle(p);
    }

    void camera(const JxVector3& eye, const JxVector3& target) {
        JxMatrix44 view, proj;
        simpletest::cameraMatrices(eye, target, view, proj);
        mContext.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
    }
    cDraw& context() { return mContext.draw; }
    cPrim& batch() { return *mPrim.system.getBatch(0); }
    // Draws the generator into an emptied batch; its commands.
    std::vector<const PrimTag*> draw(uint32_t alpha = 256) {
        batch().getTagList().reset();
        gen.draw(&mContext.draw, alpha, nullptr);
        return tags();
    }
    std::vector<const PrimTag*> tags() {
        std::vector<const PrimTag*> out;
        const cPrimTagList& l = batch().getTagList();
        for (uint32_t i = 0; i < l.getTopCount(); ++i) out.push_back(mPrim.system.resolveTag(l.getTopEntries()[i]));
        return out;
    }
    std::vector<Vertex> vertices(const PrimTag& tag) {
        std::vector<Vertex> out(4);
        std::memcpy(out.data(), mPrim.system.resolveVertices(tag), 4 * sizeof(Vertex));
        return out;
    }
    // Takes every window of command memory the context can get.
    void exhaustCommandMemory() {
        while (mContext.draw.allocCommand(4096)) {
        }
    }

    sEffect effects;
    uEffect owner;
    uEffectJoint joint{};
    rEffectAnim* anim = nullptr;
    rEffectList::TextureSet set{};
    Gen gen;
    uint32_t kind = 0;  // the entry kind, set before start

private:
    RigOf& u16(uint32_t at, uint16_t v, std::vector<uint8_t>& block) {
        std::memcpy(block.data() + at, &v, 2);
        return *this;
    }

    prim_test::PrimSystem mPrim;
    prim_test::PrimContext mContext;
    std::vector<uint8_t> mMain;
    std::vector<uint8_t> mParticle;
    std::vector<uint8_t> mColour;
    std::vector<uint8_t> mMotion;
    std::vector<uint8_t> mBuffer;
};

using Rig = RigOf<cParticleGeneratorBillboard>;

using effecttest::HookedOwner;

// A particle of the rig's kind born and stepped once under a hooked owner, with the kind word's
// colour-hook nibble clear and set: only when it is set does the hook run at birth (both slots
// taking its colour and size) and again after the step. `colourOf(p, slot)` reads a slot's
// colour; the block's own colour is black.
template <class Gen, class ColourOf>
void expectColourHookWhenAsked(uint32_t kind, ColourOf colourOf) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        HookedOwner hook;  // outlives the rig's generator
        RigOf<Gen> rig;
        rig.kind = kind;
        rig.f32(0x180, 1.0f).f32(0x190, 1.0f);  // no kind ends a particle of width or height 1
        ASSERT_TRUE(rig.start());
        rig.gen.mpOwner = &hook;
        if (asked) rig.gen.mKindWord |= 0x3000000;
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hook.calls, asked ? 1u : 0u);
        for (uint32_t slot : {0u, 1u}) {
            EXPECT_EQ(colourOf(p, slot) == HookedOwner::kColour, asked) << slot;
            EXPECT_EQ(p->mSizeFixed[slot] == HookedOwner::kSize, asked) << slot;
        }
        p->beginMove(p->flags & 0xFFFF);
        ASSERT_TRUE(rig.gen.moveParticles());
        EXPECT_EQ(hook.calls, asked ? 2u : 0u);
        EXPECT_EQ(hook.lastCount, asked ? 1u : 0u);
        // The step put the block's colour back; the hook turned it green again.
        EXPECT_EQ(colourOf(p, p->currentSlot()) == HookedOwner::kColour, asked);
    }
}

// A joint turned a quarter about Y (row-vector convention: +Z goes to +X, +X to -Z).
inline JxMatrix44 quarterTurnAboutY() {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = 0.0f;
    m.m[0][2] = -1.0f;
    m.m[2][0] = 1.0f;
    m.m[2][2] = 0.0f;
    return m;
}

// A particle of the rig's kind with a direction record of its own (+Z from the block) born on
// an unturned joint: after the joint turns, one step turns this step's world direction with it
// (+X), the previous step's keeps the birth direction.
template <class Gen>
void expectDirectionRecordsTurnWithTheJoint(uint32_t kind) {
    RigOf<Gen> rig;
    rig.kind = kind;
    rig.f32(0x180, 1.0f).f32(0x190, 1.0f);
    std::vector<uint8_t> angles(16, 0);
    const uint32_t axis = 4u << 8;  // +Z, rotation order 0, no turn
    std::memcpy(angles.data(), &axis, 4);
    const uint32_t at = rig.append(angles);
    rig.u16(0x3E, uint16_t(at)).u16(cParticleGeneratorBillboard::kParamFlags, 0x80 | 0x4);
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    const EmitDirection* record = rig.gen.getParticleEmitDirection(p);
    ASSERT_NE(record, nullptr);
    for (const JxVector3& w : record->world) EXPECT_NEAR(w.z, 1.0f, 1e-6f);
    rig.joint.mMatrix = quarterTurnAboutY();
    p->beginMove(p->flags & 0xFFFF);
    ASSERT_TRUE(rig.gen.moveParticles());
    const JxVector3& now = record->world[p->currentSlot()];
    EXPECT_NEAR(now.x, 1.0f, 1e-6f);
    EXPECT_NEAR(now.y, 0.0f, 1e-6f);
    EXPECT_NEAR(now.z, 0.0f, 1e-6f);
    EXPECT_NEAR(record->world[p->previousSlot()].z, 1.0f, 1e-6f);
}

// A billboard context that keeps what the builders give it; begin answers `beginResult`, push
// refuses past the capacity.
class RecordingContext : public sGpuParticle::Context {
public:
    struct Params {
        rTexture* texture;
        int32_t pattern[2];
        uint32_t counts[3];
    };
    struct Draw {
        uint32_t pass;
        int32_t count;
        ParticleDrawKey key;
        int32_t priority;
    };
    explicit RecordingContext(uint32_t capacity = 64) : Context(kKindShared, capacity, 0) {}

    uint32_t setDrawParams(cDraw*, rTexture* texture, const int32_t* pattern, uint32_t a, uint32_t b,
                           uint32_t c) override {
        calls.push_back("params");
        params.push_back({texture, {pattern[0], pattern[1]}, {a, b, c}});
        return 0;
    }
    uint32_t begin(cDraw*) override {
        calls.push_back("begin");
        return beginResult;
    }
    uint32_t push(cDraw*, const GpuParticleVertex& record) override {
        calls.push_back("push");
        if (records.size() >= getCapacity()) return 1;
        records.push_back(record);
        return 0;
    }
    uint32_t draw(cDraw*, uint32_t pass, int32_t count, const ParticleDrawKey* key, int32_t priority) override {
        calls.push_back("draw");
        draws.push_back({pass, count, *key, priority});
        return 0;
    }

    uint32_t beginResult = 0;
    std::vector<std::string> calls;
    std::vector<Params> params;
    std::vector<GpuParticleVertex> records;
    std::vector<Draw> draws;
};

// A rig of kind `Gen` with a GPU particle system; after start its generator draws into `recorder`
// instead of the context the system gave it, which it gets back before it goes.
template <class Gen>
struct GpuRigOf {
    explicit GpuRigOf(uint32_t budget = 8) : rig(budget) {}
    ~GpuRigOf() {
        if (made) rig.gen.mpGpuContext = made;
    }
    GpuRigOf(const GpuRigOf&) = delete;
    GpuRigOf& operator=(const GpuRigOf&) = delete;
    bool start() {
        const bool ok = rig.start();
        made = rig.gen.mpGpuContext;
        if (made) rig.gen.mpGpuContext = &recorder;
        return ok;
    }
    void draw(uint32_t alpha = 256) { rig.gen.draw(&rig.context(), alpha, nullptr); }
    std::vector<std::string> calls() const { return recorder.calls; }

    sGpuParticle system;  // outlives the rig, whose generator releases its context
    RigOf<Gen> rig;
    RecordingContext recorder;
    void* made = nullptr;
};

// A draw-parameter record of a distance fade in from 0 to 50, full to 150 and out by 250, with
// `flags` besides.
inline ParticleDrawParam distanceFadeRecord(uint32_t flags) {
    ParticleDrawParam d{};
    d.flags = ParticleDrawParam::kDistanceFade | flags;
    d.nearEnd = 50.0f;
    d.farStart = 150.0f;
    d.farEnd = 250.0f;
    return d;
}
// A record's bytes, to append to a particle block.
inline std::vector<uint8_t> recordBytes(const ParticleDrawParam& d) {
    std::vector<uint8_t> bytes(ParticleDrawParam::kRecordSize);
    std::memcpy(bytes.data(), &d, bytes.size());
    return bytes;
}

// The LOD level of a GPU rig's distance band thins its particles by index: all of eight, every
// other, every fourth.
template <class GpuRig>
void expectLodThinsByIndex() {
    struct Case {
        float start, length;
        std::vector<float> drawn;
    } cases[] = {
        {1e6f, 1e6f, {0, 1, 2, 3, 4, 5, 6, 7}}, {0.0f, 1e6f, {0, 2, 4, 6}}, {0.0f, 1.0f, {0, 4}}};
    for (const Case& c : cases) {
        GpuRig g;
        g.rig.mainBlock()[0x30] = 0x00;  // LOD type 0
        ASSERT_TRUE(g.start());
        for (int i = 0; i < 8; ++i) ASSERT_NE(g.rig.emit({float(i), 0.0f, 0.0f, 0.0f}), nullptr);
        g.rig.effects.setLODRange(0, JxVector2{c.start, c.length});
        g.draw();
        std::vector<float> drawn;
        for (const GpuParticleVertex& r : g.recorder.records) drawn.push_back(r.position[0]);
        EXPECT_EQ(drawn, c.drawn) << "band from " << c.start;
    }
}

}  // namespace billboardtest
