// cChainJob: the chain-simulation work object. An owner points its slots at flat blocks
// (chain_sim_block.h), sets the job kind and the two flags, and calls reset, run and finish:
//
//   kind 0  force pass              inputs 0 settings, 1 header, 2 joint map, 5 node states;
//                                   output 0 animated matrices
//   kind 1  collision pass          inputs 0, 1, 3 collider attribute, 4 colliders, 5
//   kind 2  angle-limit pass        inputs 0, 1, 2, 5; output 0
//   kind 3  write-back              inputs 0, 1, 2, 5; outputs 0, 1 result matrices
//   kind 4  full run                inputs 0-5; outputs 0, 1
//   other   nothing
//
// Kinds 1 and 4 copy the collider shape blocks first (finish frees the copies). The job has no
// type record of its own: getDTI answers CoprocessorObject's, so it is never made by name; an
// owner builds it in place and publishes it as a property.
//
// The random air resistance draws from the generator the owner hands in (setRandom); without
// one it draws from the job's own generator (seed 4357), never from the engine's shared one,
// so runs on job threads neither race nor depend on which thread ran first.
//
// chainCheckBlocks tests the guarantees the passes rely on, for owners whose blocks come from
// outside data. Threads: one run at a time per job; jobs over separate blocks run in parallel.
#pragma once

#include <cstdint>

#include "engine/core/jx_random.h"
#include "engine/model/chain/chain_sim_block.h"
#include "engine/model/chain/chain_sim_step.h"

class cChainJob : public CoprocessorObject {
public:
    enum Kind : uint32_t { kForce = 0, kCollide = 1, kLimit = 2, kWriteBack = 3, kSimulate = 4 };

    // The base constructor; the kind is set by the owner before each run.
    cChainJob();
    ~cChainJob() override = default;

    void reset() override;
    void run() override;
    void finish() override;

    // The full run over the cached blocks (kind 4 after the fetch).
    void simulate();
    // run() of each job, the full runs (kind 4) of up to eight jobs at a time side by side: their
    // sub-steps and iterations in step, the angle-limit passes interleaved node by node
    // (chainLimitAnglesSideBySide); other kinds run alone. The jobs' blocks must share nothing
    // any of them writes; each job's bytes are then those of its own run. Each job is reset
    // before and finished after, as for run().
    // Full runs of one node count and sub-step count are grouped, so the order in which the
    // jobs run may differ from the order given.
    static void runSideBySide(cChainJob* const* jobs, uint32_t count);
    // The passes over the cached blocks.
    void applySpringForce() { chainApplySpringForce(blocks()); }
    void applyPoseForce() { chainApplyPoseForce(blocks()); }
    // Moving colliders one sub-step on (only with the move-colliders flag).
    void moveColliders();
    // Nodes against the fetched collider copies (only with the collision flag).
    void collide();
    void limitAngles() { chainLimitAngles(blocks(), ChainLimitRule::kSquared); }
    void writeBack() { chainWriteBack(blocks()); }
    // Copies the collider shape blocks (GLOBAL allocator, 16-byte aligned); nothing when the
    // settings count no colliders.
    void fetchColliders();

    void setRandom(JxRandom* random) { mpRandom = random; }
    JxRandom* getRandom() { return mpRandom ? mpRandom : &mOwnRandom; }
    // Allocations made by fetchColliders and not yet freed.
    uint32_t getShapeCopyBlocks() const { return mShapeCopyBlocks; }

    uint32_t mKind = 0xffffffffu;
    uint8_t mMoveColliders = 0;
    uint8_t mCollision = 0;
    uint32_t mLastHitAttr = 0;
    uint32_t mReserved3[2] = {};

    // Blocks cached at the start of a run.
    const ChainSimSettings* mpSettings = nullptr;
    const ChainHeader* mpHeader = nullptr;
    ChainNodeState* mpStates = nullptr;
    const uint8_t* mpJointMap = nullptr;
    const ChainJointRecord* mpAnimated = nullptr;
    ChainJointRecord* mpResult = nullptr;
    const ChainColliderAttr* mpColliderAttr = nullptr;
    ChainCollider* mpColliders = nullptr;
    // One private shape block per collider, or null.
    void** mppShapeCopies = nullptr;

private:
    struct SimulateRun;
    // The full runs of up to kChainSideBySideMax jobs side by side.
    static void runSimulateSide(cChainJob* const* side, uint32_t m);
    // run()'s slot caching and collider fetch of kind 4.
    void beginSimulate();
    ChainStepBlocks blocks() const;
    void freeShapeCopies();
    // The collision pass over blocks `b`, the colliders placed by placeColliders (or placed here
    // when `placed` is null).
    void collideOver(const ChainStepBlocks& b, const ChainObstacle* placed);
    // Places the fetched colliders (at most kPlacedMax); false when there are none or too many.
    static constexpr uint32_t kPlacedMax = 16;
    bool placeColliders(ChainObstacle* out) const;

    JxRandom* mpRandom = nullptr;
    JxRandom mOwnRandom;
    uint32_t mShapeCopyCount = 0;
    uint32_t mShapeCopyBlocks = 0;
};

// What a block set must satisfy before a run. Sizes are what the owner supplied.
struct ChainBlockLimits {
    uint32_t mStateNum = 0;      // node-state records supplied
    uint32_t mMatrixNum = 0;     // matrix records in each matrix array
    uint32_t mHeaderBytes = 0;   // bytes of the header block (parameters included)
    uint32_t mColliderNum = 0;   // collider records supplied
    uint32_t mMaxSubSteps = 64;  // sub-steps a run may take (each costs N^2 passes)
};
enum class ChainBlockError : uint8_t {
    kNone,
    kMissingBlock,     // a block the kind reads is null
    kParamsOutside,    // the parameter array runs past the header block
    kTooManyNodes,     // more nodes than states
    kLinkCount,        // a node with more than four links
    kLinkIndex,        // a link names a node outside the chain
    kJointMap,         // a joint number maps outside the matrix arrays
    kColliderCount,    // more colliders counted than supplied
    kShapeKind,        // a collider with a kind outside 0-3 or without a shape block
    kSubSteps,         // more sub-steps than the limit
};
// Checks the blocks a job of this kind would read; kNone when a run is safe.
ChainBlockError chainCheckBlocks(const cChainJob& job, const ChainBlockLimits& limits);
