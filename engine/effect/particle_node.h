// Particle nodes: the procedural emitters of entry kind 25. A node keeps no particle records:
// particle n (1 to the node's budget) is a pure function of n, the node's running phase and
// four keyed cubic curves of the node block (centre, spread, colour, shape), each four keys of
// four floats blended with a Bezier or a Lagrange basis.
//
// cParticleNode (sub-kind below 16) recomputes every shown particle at each draw and pushes it
// into a billboard-kind GPU context (one record each), then submits the context with the
// texture and the pattern grid. cParticleNodeInfinite (16 or more) pushes its particles once,
// into a node-kind context, when it starts, hands the context its curves and pattern, and then
// only advances the context's clock, matrix and colour keys, so its particles cycle without end.
//
// A node runs a small state machine: created (takes the joint's start delay), waiting, starting,
// running, ending (its particles finish their cycle), restarting after a random delay, culled
// out. It draws in the running and ending states; it fades by its blend kind through one fade
// record kept at the start of its particle buffer.
//
// Threads: init, start and the frame steps run on the owner's thread; draws run on the draw
// contexts' job threads, only read the node and write their own slot of its context.
#pragma once

#include <cstdint>

#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_manager.h"

class cParticleNode : public cParticleManager {
    JX_DECLARE_CLASS(cParticleNode)
public:
    // Node flags: bits 24-27 of the frame word.
    static constexpr uint32_t kNodeEndless = 1u << 24;
    static constexpr uint32_t kNodeStartRunning = 1u << 25;
    static constexpr uint32_t kNodePatternFrames = 1u << 26;
    static constexpr uint32_t kNodeInfinite = 1u << 27;
    // States of mNodeState.
    enum : uint8_t {
        kCreated = 0,
        kWaiting = 1,
        kStarting = 2,
        kRunning = 3,
        kEnding = 5,
        kRestarting = 6,
        kCulledOut = 7,
    };
    // Node block fields.
    enum : uint32_t {
        kNodePriority = 0x03,        // byte
        kNodeRotationOffset = 0x20,  // f32 base, range (x 256)
        kNodeSize = 0x28,            // f32 base, span (infinite: in cell widths)
        kNodePass = 0x50,            // u16: 0x100, 0x200, 0x1000 the mirror and swap bits
        kNodePattern = 0x52,         // byte
        kNodeFrame = 0x54,           // u16: frame (infinite: first frame)
        kNodeFrameRange = 0x56,      // u16 (infinite)
        kNodeMaxFrame = 0x5C,        // f32
        kNodeCurves = 0xE0,          // four curves of 64 bytes: centre, spread, colour, shape
        kNodeFlags = 0x1E0,          // u32: bit 0 start running, bit 1 per-particle frames
        kNodeLoops = 0x1E2,          // s16
        kNodeDuration = 0x1E4,       // u16 (u32 for the infinite push)
        kNodeBasis = 0x1E8,          // byte: 0 Bezier, else Lagrange
        kNodeSpread = 0x1E9,         // byte: 0 box, else ellipsoid
        kNodeRotation = 0x1F0,       // f32 base, range (infinite)
        kNodeBytes = 0x1F8,
    };
    enum Curve : uint32_t { kCentre = 0, kSpreadCurve = 1, kColour = 2, kShape = 3 };

    cParticleNode();

    // False when the manager refuses, the node block or its fields do not lie within the list,
    // or the pattern resource's headers that the node reads do not (a pattern of no columns
    // among them).
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void rewind() override;
    void stop() override;
    void kill(bool forced) override;
    void preUpdate() override;
    uint32_t getParticleMax() const override { return mBudget; }
    uint32_t getParticleCount() const override { return mLiveCount; }
    // A billboard context for the budget; without one the owner records the missing context.
    bool allocBuffers() override;
    void updateScale() override;
    void translate(const JxVector3& displacement) override;
    bool update() override;
    void postUpdate() override { updateScale(); }
    // The phase advance.
    void lateUpdate() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;

    // The curve `c` at life fraction f, all four channels.
    void evalCurve(uint32_t c, float f, float out[4]) const;
    // The cubic of four key values at f by the basis (Bezier or Lagrange).
    static float evalCubic(const float keys[4], float f, bool lagrange);
    // Life fraction of particle n (1-based) at the current phase; false when it does not show.
    bool lifeOf(uint32_t n, bool steady, float* fraction) const;
    // The writer of the draw: pushes the shown ones of particles count..1 into the context;
    // the number pushed (0 when the context refused to begin).
    uint32_t writeParticles(cDraw* context, float alpha, uint32_t count);
    // The particle's position in the node's space (before the node matrix).
    JxVector3 spreadPosition(uint32_t n, const JxVector3& centre, const JxVector3& spread) const;
    // The unit ellipsoid's point of the four table entries from `at` (every second one), the
    // shell factors taken from the engine's sine table.
    JxVector3 ellipsoidPoint(uint32_t at) const;
    // The table entry of the particle tables at the node's seed + i.
    float tableAt(uint32_t i) const { return particleRandomFloatAt((mSeed & 0xFFFF) + i); }
    bool isSteady() const;
    float viewFactor(uint32_t view) const { return view < 8 ? mViewFactors[view] : 1.0f; }
    void* fadeRecord() const;
    FadeEnvelope* fadeData() const;

    float mCurves[4][4][4] = {};
    JxMatrix44 mNodeMatrix = JxMatrix44::identity();
    uint32_t mCommandTemplate = 0;
    uint32_t mNodeDrawFlags = 0;
    uint16_t mBudget = 0;
    uint16_t mLiveCount = 0;
    float mFadeValue = 1.0f;
    float mRandomScale = 1.0f;
    float mScale = 1.0f;
    float mPhaseRate = 1.0f;
    float mPhase = -1.0f;
    int32_t mPatternOrigin[2] = {0, 0};
    uint16_t mCellWidth = 0;
    uint16_t mColumns = 0;
    uint32_t mFrameWord = kNodeEndless;
    uint16_t mFrameDuration = 0;
    uint16_t mLoopCount = 0;
    uint16_t mLoopsLeft = 0;
    int16_t mDelay = 0;
    int16_t mRotationOffset = 0;
    uint8_t mBasis = 0;
    uint8_t mWriterBits = 0;
    uint8_t mSpreadShape = 0;
    uint8_t mNodeState = kCreated;
    float mViewFactors[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const uint8_t* mpBlock2 = nullptr;

protected:
    // The start both classes share: random scale and rotation offset, curves, command words,
    // duration, writer bits, spread and the pattern without a resource.
    void setUp();
    void loopReset();
    void endlessLoop();
    void initFade();
    // The fade step; false when the node stops emitting.
    bool stepFade();
    // The pattern's 32-byte header of entry `entry`, or null.
    const uint8_t* patternHeader(uint32_t entry) const;
    // The draw gate both classes share: the particle count to draw, 0 for none.
    uint32_t drawCount(cDraw* context) const;
    // Draw priority 0-32766 from the node's view depth and the owner's depth bias.
    int32_t depthPriority(const cDraw* context) const;
    uint32_t fadeBytes() const;
    // The state machine both classes run; `upload` is the infinite class's one-time push.
    bool runStates(bool infinite);
    virtual void upload() {}
};

class cParticleNodeInfinite : public cParticleNode {
    JX_DECLARE_CLASS(cParticleNodeInfinite)
public:
    cParticleNodeInfinite();
    void start() override;
    void rewind() override;
    void stop() override;
    // A node-kind context for the budget.
    bool allocBuffers() override;
    bool update() override;
    // The phase advance, then the context's clock and matrix.
    void lateUpdate() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;

protected:
    // State 2: the particles pushed once into the node context with the curves and pattern.
    void upload() override;
};
static_assert(sizeof(cParticleNodeInfinite) == sizeof(cParticleNode));
