/*
 * Runs a single chain-simulation pass, or a full run, over blocks an owner has put in numbered
 * input and output slots. run() caches the slot pointers in members, blocks() bundles them, and
 * the free chain functions do the arithmetic on that bundle. Collider shapes are copied before use
 * and the copies live until finish(), so a job goes through reset(), run() and finish() in that
 * order. runSideBySide() takes many jobs and steps full runs of one shape together.
 * chainCheckBlocks() can be called beforehand to test a job's blocks against the sizes the owner
 * supplied.
 */
#include "engine/model/chain/chain_sim_job.h"

#include <cstring>
#include <new>

#include "engine/core/property_list.h"
#include "engine/core/property_type.h"

JX_DEFINE_ABSTRACT_CLASS(CoprocessorObject, JxObject, kJxDTIAbstract);

// [SECTION] Work-object base

CoprocessorObject::CoprocessorObject() {
    for (auto& t : mTransfer) {
        t[0] = 0;
        t[1] = 0;
    }
    std::memset(mInput, 0, sizeof(mInput));
    std::memset(mOutput, 0, sizeof(mOutput));
}

// Lists only these two scalars; the transfer, input and output slots are not registered, so a walk
// over the properties does not show them.
void CoprocessorObject::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mBehavior", kJxPropU32, &mBehavior, 0);
    list->addVariable(this, "mSizeLS", kJxPropU32, &mSizeLS, 1);
}

// [SECTION] Job

cChainJob::cChainJob() = default;

// Drops the pointer and frees nothing, so copies from an earlier run must have gone through
// finish() first. The clearing matters because fetchColliders() leaves the pointer alone when the
// count is 0, while collideOver() and freeShapeCopies() take non-null to mean that copies exist.
void cChainJob::reset() { mppShapeCopies = nullptr; }

// A snapshot of the cached pointers, so it must be taken after they are set. mpRun is not filled
// in here; the full runs set it on a second copy of the bundle.
ChainStepBlocks cChainJob::blocks() const {
    ChainStepBlocks b;
    b.mpSettings = mpSettings;
    b.mpHeader = mpHeader;
    b.mpStates = mpStates;
    b.mpJointMap = mpJointMap;
    b.mpAnimated = mpAnimated;
    b.mpResult = mpResult;
    return b;
}

// Each kind caches only the slots it uses, and the other cached pointers keep whatever an earlier
// run left in them.
void cChainJob::run() {
    mpSettings = static_cast<const ChainSimSettings*>(getInput(0));
    mpHeader = static_cast<const ChainHeader*>(getInput(1));
    mpStates = static_cast<ChainNodeState*>(getInput(5));
    switch (mKind) {
    case kForce:
        mpJointMap = static_cast<const uint8_t*>(getInput(2));
        // Output slot 0 is a source here: the passes read the animated matrices from it, hence the
        // const type.
        mpAnimated = static_cast<const ChainJointRecord*>(getOutput(0));
        chainApplyForce(blocks());
        break;
    case kCollide:
        mpColliderAttr = static_cast<const ChainColliderAttr*>(getInput(3));
        mpColliders = static_cast<ChainCollider*>(getInput(4));
        fetchColliders();
        collide();
        break;
    case kLimit:
        mpJointMap = static_cast<const uint8_t*>(getInput(2));
        mpAnimated = static_cast<const ChainJointRecord*>(getOutput(0));
        chainLimitAngles(blocks(), ChainLimitRule::kSquared);
        break;
    case kWriteBack:
        mpJointMap = static_cast<const uint8_t*>(getInput(2));
        mpAnimated = static_cast<const ChainJointRecord*>(getOutput(0));
        mpResult = static_cast<ChainJointRecord*>(getOutput(1));
        chainWriteBack(blocks());
        break;
    case kSimulate:
        beginSimulate();
        simulate();
        break;
    // An unknown kind, such as the initial 0xffffffff, runs no pass and leaves no stale settings,
    // header or states behind.
    default:
        mpSettings = nullptr;
        mpHeader = nullptr;
        mpStates = nullptr;
        break;
    }
}

// Caches all the slots itself, even the three run() has just read, because runSimulateSide() calls
// it without going through run().
void cChainJob::beginSimulate() {
    mpSettings = static_cast<const ChainSimSettings*>(getInput(0));
    mpHeader = static_cast<const ChainHeader*>(getInput(1));
    mpStates = static_cast<ChainNodeState*>(getInput(5));
    mpJointMap = static_cast<const uint8_t*>(getInput(2));
    mpColliderAttr = static_cast<const ChainColliderAttr*>(getInput(3));
    mpColliders = static_cast<ChainCollider*>(getInput(4));
    mpAnimated = static_cast<const ChainJointRecord*>(getOutput(0));
    mpResult = static_cast<ChainJointRecord*>(getOutput(1));
    fetchColliders();
}

void cChainJob::finish() {
    // Only these kinds fetch copies. mKind must still hold the value the run used, or the copies
    // stay allocated.
    if (mKind == kCollide || mKind == kSimulate) freeShapeCopies();
}

void cChainJob::fetchColliders() {
    const uint32_t count = mpSettings->mColInfoNum;
    mShapeCopyCount = 0;
    if (count == 0) return;
    mppShapeCopies = static_cast<void**>(jxGlobalAlloc(sizeof(void*) * count));
    // Without the pointer array the count stays 0, so the collision pass sees no obstacles and the
    // run goes on.
    if (!mppShapeCopies) return;
    ++mShapeCopyBlocks;
    mShapeCopyCount = count;
    for (uint32_t k = 0; k < count; ++k) {
        const ChainCollider& c = mpColliders[k];
        const uint32_t size = chainShapeBlockSize(c.mShapeKind);
        void* copy = nullptr;
        if (size != 0 && c.mpShape) {
            copy = jxGlobalAlloc(size);
            if (copy) {
                std::memcpy(copy, c.mpShape, size);
                ++mShapeCopyBlocks;
            }
        }
        // A collider with no shape, a block size of 0 or a failed allocation still gets its entry,
        // as null, so index k means the same collider in both arrays.
        mppShapeCopies[k] = copy;
    }
}

// Undoes fetchColliders() count for count: three colliders, one without a shape, add one array and
// two copies, and the same three are taken off here. Clearing the pointer makes a second call do
// nothing.
void cChainJob::freeShapeCopies() {
    if (!mppShapeCopies) return;
    for (uint32_t k = 0; k < mShapeCopyCount; ++k) {
        if (mppShapeCopies[k]) {
            jxGlobalFree(mppShapeCopies[k]);
            --mShapeCopyBlocks;
        }
    }
    jxGlobalFree(mppShapeCopies);
    --mShapeCopyBlocks;
    mppShapeCopies = nullptr;
    mShapeCopyCount = 0;
}

namespace chainjob {

struct ObstacleContext {
    const ChainCollider* mpColliders;
    void* const* mppShapes;
};

// Pairs the collider's current record with its private shape copy, which may be null, rather than
// with the shape the record points to.
ChainObstacle placeCopy(const void* context, uint32_t k) {
    const auto* c = static_cast<const ObstacleContext*>(context);
    return chainPlaceCollider(c->mpColliders[k], c->mppShapes[k]);
}

}  // namespace chainjob

// Builds the obstacles in raw storage that must hold kPlacedMax of them. No destructor is run and
// later sub-steps build over the old ones, so ChainObstacle must not own anything. Sixteen
// colliders are placed; seventeen return false and leave the storage untouched.
bool cChainJob::placeColliders(ChainObstacle* out) const {
    const uint32_t count = mppShapeCopies ? mShapeCopyCount : 0;
    if (count == 0 || count > kPlacedMax) return false;
    for (uint32_t k = 0; k < count; ++k) new (&out[k]) ChainObstacle(chainPlaceCollider(mpColliders[k], mppShapeCopies[k]));
    return true;
}

void cChainJob::collide() { collideOver(blocks(), nullptr); }

void cChainJob::collideOver(const ChainStepBlocks& b, const ChainObstacle* placed) {
    if (!mCollision) return;
    // The context and the storage below are locals, so the obstacle set is valid only until this
    // call returns.
    chainjob::ObstacleContext context{mpColliders, mppShapeCopies};
    ChainObstacleSet set;
    set.mCount = mppShapeCopies ? mShapeCopyCount : 0;
    // Colliders do not move during a pass: placing them once gives the same obstacles.
    alignas(ChainObstacle) unsigned char bytes[sizeof(ChainObstacle) * kPlacedMax];
    // If this fails too, as with more than kPlacedMax colliders, mpPlaced stays null and the set
    // offers the obstacles through mGet alone.
    if (!placed && placeColliders(reinterpret_cast<ChainObstacle*>(bytes))) placed = reinterpret_cast<ChainObstacle*>(bytes);
    set.mpPlaced = placed;
    set.mGet = &chainjob::placeCopy;
    set.mpContext = &context;
    // The collider attribute block is optional; a null slot is passed on as a null attribute
    // pointer.
    chainCollide(b, set, &mLastHitAttr, mpColliderAttr ? &mpColliderAttr->mAttribute : nullptr);
}

// Works on the owner's records in input slot 4, not on copies, so what changes there outlasts the
// run.
void cChainJob::moveColliders() {
    if (mMoveColliders && mpColliders) chainMoveColliders(mpColliders, mpSettings->mColInfoNum);
}

void cChainJob::simulate() {
    const ChainStepBlocks b = blocks();
    const float dt = mpSettings->mStepTime * mpHeader->mTimeScale;
    const uint32_t subSteps = mpSettings->mSolve;
    const uint32_t n = mpHeader->mNodeNum;
    const float h = chainIterationTime(dt, subSteps, n);
    // The animated pose, the parameters and the external forces stand still through the run,
    // the colliders through a sub-step: what derives from them is taken once there.
    ChainRunCache run;
    chainPrepareRun(b, run);
    ChainStepBlocks rb = b;
    rb.mpRun = &run;
    alignas(ChainObstacle) unsigned char bytes[sizeof(ChainObstacle) * kPlacedMax];
    auto* placed = reinterpret_cast<ChainObstacle*>(bytes);
    for (uint32_t s = 0; s < subSteps; ++s) {
        moveColliders();
        // Has to follow moveColliders(), since the obstacles are placed from the records as they
        // stand after the move.
        const bool havePlaced = mCollision && placeColliders(placed);
        // There are as many iterations as nodes: 5 nodes and 2 sub-steps make 10 rounds of these
        // four passes. runSimulateSide() repeats this order for each job, so a change here must be
        // made there as well.
        for (uint32_t k = 0; k < n; ++k) {
            chainApplyForce(rb);
            collideOver(rb, havePlaced ? placed : nullptr);
            chainLimitAngles(rb, ChainLimitRule::kSquared);
            chainIntegrate(rb, h);
        }
    }
    // Damping is applied once over the whole dt, not per iteration, and gets a generator only when
    // mRandomDumpingFlag is set.
    chainDamp(b, dt, mpSettings->mRandomDumpingFlag ? getRandom() : nullptr);
    chainWriteBack(b);
}

// One job's full run in parts, for runs side by side: simulate()'s state.
struct cChainJob::SimulateRun {
    ChainStepBlocks mBlocks;
    // mRunBlocks.mpRun points at mCache in this same object, so a prepared SimulateRun must not be
    // copied or moved.
    ChainStepBlocks mRunBlocks;
    ChainRunCache mCache;
    alignas(ChainObstacle) unsigned char mPlacedBytes[sizeof(ChainObstacle) * kPlacedMax];
    bool mHavePlaced = false;
    uint32_t mSubSteps = 0;
    uint32_t mNodes = 0;
    float mDt = 0.0f;
    float mIterationTime = 0.0f;
    ChainObstacle* placed() { return reinterpret_cast<ChainObstacle*>(mPlacedBytes); }
};

void cChainJob::runSideBySide(cChainJob* const* jobs, uint32_t count) {
    // The full runs of a window of jobs, grouped by node count (then sub-step count), up to
    // eight a group: each four runs of one shape take the angle-limit pass in SIMD lanes. Jobs
    // share nothing they write, so the order the groups run in leaves each job's bytes those of its
    // own run.
    constexpr uint32_t kWindow = 256;
    cChainJob* pending[kWindow];
    uint32_t k = 0;
    while (k < count) {
        uint32_t waiting = 0;
        while (k < count && waiting < kWindow) {
            cChainJob* job = jobs[k++];
            // Other kinds run at once, ahead of full runs that came earlier in the list, and take
            // no place in the window.
            if (job->mKind != kSimulate) {
                job->run();
                continue;
            }
            pending[waiting++] = job;
        }
        // The shape key of a pending job: node count, then sub-steps.
        auto shapeOf = [](const cChainJob* job) {
            const cChainJob& j = *job;
            const auto* header = static_cast<const ChainHeader*>(j.getInput(1));
            const auto* settings = static_cast<const ChainSimSettings*>(j.getInput(0));
            const uint64_t nodes = header ? header->mNodeNum : 0u;
            const uint64_t steps = settings ? settings->mSolve : 0u;
            // The node count fills the upper half: 5 nodes and 2 sub-steps give 0x500000002, so
            // equal keys mean both counts match.
            return (nodes << 32) | steps;
        };
        uint64_t shapes[kWindow];
        for (uint32_t j = 0; j < waiting; ++j) shapes[j] = shapeOf(pending[j]);
        uint8_t taken[kWindow] = {};
        for (uint32_t a = 0; a < waiting; ++a) {
            if (taken[a]) continue;
            // The first job not yet run and up to seven more of its shape.
            cChainJob* side[kChainSideBySideMax] = {pending[a]};
            uint32_t m = 1;
            taken[a] = 1;
            // Ten pending jobs of one shape become a group of eight and a group of two. Groups do
            // not reach across windows.
            for (uint32_t b = a + 1; b < waiting && m < kChainSideBySideMax; ++b) {
                if (taken[b] || shapes[b] != shapes[a]) continue;
                side[m++] = pending[b];
                taken[b] = 1;
            }
            runSimulateSide(side, m);
        }
    }
}

void cChainJob::runSimulateSide(cChainJob* const* side, uint32_t m) {
    {
        SimulateRun runs[kChainSideBySideMax];
        uint32_t steps = 0;
        for (uint32_t j = 0; j < m; ++j) {
            cChainJob& job = *side[j];
            SimulateRun& r = runs[j];
            job.beginSimulate();
            // simulate()'s start.
            r.mBlocks = job.blocks();
            r.mDt = job.mpSettings->mStepTime * job.mpHeader->mTimeScale;
            r.mSubSteps = job.mpSettings->mSolve;
            r.mNodes = job.mpHeader->mNodeNum;
            r.mIterationTime = chainIterationTime(r.mDt, r.mSubSteps, r.mNodes);
            chainPrepareRun(r.mBlocks, r.mCache);
            r.mRunBlocks = r.mBlocks;
            r.mRunBlocks.mpRun = &r.mCache;
            // The outer loop runs to the largest sub-step count, and runs with fewer drop out
            // through the checks on mSubSteps.
            steps = r.mSubSteps > steps ? r.mSubSteps : steps;
        }
        bool laned[kChainSideBySideMax] = {};
        for (uint32_t s = 0; s < steps; ++s) {
            uint32_t nodes = 0;
            for (uint32_t j = 0; j < m; ++j) {
                SimulateRun& r = runs[j];
                if (s >= r.mSubSteps) continue;
                // Done for lane-stepped runs too, so their collider records end up where
                // simulate() would leave them.
                side[j]->moveColliders();
                r.mHavePlaced = side[j]->mCollision && side[j]->placeColliders(r.placed());
                nodes = r.mNodes > nodes ? r.mNodes : nodes;
            }
            // Four runs alike without collisions: all their sub-steps' iterations (a sub-step's
            // start moves and places colliders they do not read) in SIMD lanes.
            bool alike[2] = {false, false};
            const ChainStepBlocks* eight[kChainSideBySideMax];
            float eh[kChainSideBySideMax];
            // Lanes are tried only before the first sub-step, since they cover the entire run. A
            // remainder of fewer than four jobs is left to the loop below.
            for (uint32_t g = 0; s == 0 && g + 4 <= m; g += 4) {
                bool same = true;
                for (uint32_t l = 0; l < 4 && same; ++l) {
                    const SimulateRun& r = runs[g + l];
                    // A mismatch stops the scan and leaves this four's eight and eh entries partly
                    // unset; they are not read unless alike is true.
                    same = r.mSubSteps == runs[g].mSubSteps && r.mNodes == runs[g].mNodes && !side[g + l]->mCollision;
                    eight[g + l] = &r.mRunBlocks;
                    eh[g + l] = r.mIterationTime;
                }
                alike[g / 4] = same;
            }
            if (alike[0] && alike[1] && runs[4].mSubSteps == runs[0].mSubSteps && runs[4].mNodes == runs[0].mNodes) {
                // Both fours in step.
                const uint32_t done =
                    chainSubStepSideBySideEight(eight, eh, runs[0].mNodes * runs[0].mSubSteps, ChainLimitRule::kSquared);
                // Bit 0 of done stands for runs 0-3 and bit 1 for runs 4-7, so a value of 2 marks
                // only the second four as finished.
                for (uint32_t l = 0; l < 8; ++l) laned[l] = (done >> (l / 4)) & 1u;
            } else {
                for (uint32_t g = 0; g < 2; ++g)
                    if (alike[g] && chainSubStepSideBySide(eight + 4 * g, eh + 4 * g,
                                                           runs[4 * g].mNodes * runs[4 * g].mSubSteps,
                                                           ChainLimitRule::kSquared))
                        for (uint32_t l = 0; l < 4; ++l) laned[4 * g + l] = true;
            }
            for (uint32_t it = 0; it < nodes; ++it) {
                const ChainStepBlocks* blocks[kChainSideBySideMax];
                float h[kChainSideBySideMax];
                uint32_t active = 0;
                for (uint32_t j = 0; j < m; ++j) {
                    SimulateRun& r = runs[j];
                    // Gathers only the runs still to be stepped; when the lanes took them all,
                    // active is 0 for each iteration.
                    if (laned[j] || s >= r.mSubSteps || it >= r.mNodes) continue;
                    chainApplyForce(r.mRunBlocks);
                    side[j]->collideOver(r.mRunBlocks, r.mHavePlaced ? r.placed() : nullptr);
                    blocks[active] = &r.mRunBlocks;
                    h[active] = r.mIterationTime;
                    ++active;
                }
                chainLimitAnglesSideBySide(blocks, active, ChainLimitRule::kSquared);
                for (uint32_t q = 0; q < active; ++q) chainIntegrate(*blocks[q], h[q]);
            }
        }
        // Each run's damping, then the write-backs interleaved node by node.
        const ChainStepBlocks* ends[kChainSideBySideMax];
        for (uint32_t j = 0; j < m; ++j) {
            cChainJob& job = *side[j];
            // Jobs are damped in group order, so two jobs handed the same generator would draw in
            // an order that depends on the grouping. Each needs its own.
            chainDamp(runs[j].mBlocks, runs[j].mDt, job.mpSettings->mRandomDumpingFlag ? job.getRandom() : nullptr);
            ends[j] = &runs[j].mBlocks;
        }
        chainWriteBackSideBySide(ends, m);
    }
}

// [SECTION] Block check

ChainBlockError chainCheckBlocks(const cChainJob& job, const ChainBlockLimits& limits) {
    const uint32_t kind = job.mKind;
    // run() reads no blocks through such a kind, so there is nothing to check.
    if (kind > cChainJob::kSimulate) return ChainBlockError::kNone;
    const auto* settings = static_cast<const ChainSimSettings*>(job.getInput(0));
    const auto* header = static_cast<const ChainHeader*>(job.getInput(1));
    const auto* states = static_cast<const ChainNodeState*>(job.getInput(5));
    if (!settings || !header || !states) return ChainBlockError::kMissingBlock;
    const bool usesMap = kind != cChainJob::kCollide;
    const bool usesColliders = kind == cChainJob::kCollide || kind == cChainJob::kSimulate;
    const auto* map = static_cast<const uint8_t*>(job.getInput(2));
    if (usesMap && (!map || !job.getOutput(0))) return ChainBlockError::kMissingBlock;
    if ((kind == cChainJob::kWriteBack || kind == cChainJob::kSimulate) && !job.getOutput(1)) {
        return ChainBlockError::kMissingBlock;
    }
    // Comes before any read of the header's fields, which could otherwise lie beyond the supplied
    // bytes.
    if (limits.mHeaderBytes < sizeof(ChainHeader)) return ChainBlockError::kParamsOutside;
    if (kind == cChainJob::kSimulate && settings->mSolve > limits.mMaxSubSteps) return ChainBlockError::kSubSteps;
    const uint32_t n = header->mNodeNum;
    // Summed in 64 bits because an offset such as 0xFFFFFFF0 plus the array size could wrap in 32
    // bits and appear to fit.
    const uint64_t end = uint64_t(header->mParamOffset) + uint64_t(n) * sizeof(ChainNodeParam);
    if (end > limits.mHeaderBytes || (header->mParamOffset & 3u) != 0) return ChainBlockError::kParamsOutside;
    // Keeps states[i] in the loop below within the supplied records.
    if (n > limits.mStateNum) return ChainBlockError::kTooManyNodes;
    const auto* params = reinterpret_cast<const ChainNodeParam*>(reinterpret_cast<const uint8_t*>(header) +
                                                                 header->mParamOffset);
    for (uint32_t i = 0; i < n; ++i) {
        // Tested before the links are read, as j indexes mLinkNode.
        if (params[i].mLinkNum > 4) return ChainBlockError::kLinkCount;
        for (uint32_t j = 0; j < params[i].mLinkNum; ++j) {
            if (states[i].mLinkNode[j] >= n) return ChainBlockError::kLinkIndex;
        }
        // Only the low byte of the joint number picks the map entry, so 0x105 reads entry 5. The
        // limits hold no size for the map, so the owner must supply an entry for each index used.
        if (usesMap && map[states[i].mJointNo & 0xff] >= limits.mMatrixNum) return ChainBlockError::kJointMap;
    }
    // With a count of 0 the collider slot may be null, because fetchColliders() returns before
    // reading it.
    if (usesColliders && settings->mColInfoNum != 0) {
        const auto* colliders = static_cast<const ChainCollider*>(job.getInput(4));
        if (!colliders) return ChainBlockError::kMissingBlock;
        if (settings->mColInfoNum > limits.mColliderNum) return ChainBlockError::kColliderCount;
        for (uint32_t k = 0; k < settings->mColInfoNum; ++k) {
            if (colliders[k].mShapeKind > kChainShapeOBB || !colliders[k].mpShape) return ChainBlockError::kShapeKind;
        }
    }
    return ChainBlockError::kNone;
}
