// uChain: the unit that swings chains of a model's joints (tails, hair, straps) after the model's
// own animation. It is a joint animator (joint_animator.h): every late move it captures the
// target model's animated joints, simulates each chain of its chain resource ("chs",
// rChainSetting) with the flat-block passes of chain_sim_step.h on its own buffers, and writes
// the chain joints back, blended toward the animation by "mCP.mMotionBlendRatio".
//
// Obstacles, each switched by its own property:
//   - collision shapes ("mpCollision", an rChainShape "csh") carried by joints of a second model
//     ("mpColModel"), moved smoothly from last frame's pose to this frame's over the sub-steps;
//   - colliders ("mColliderCollision"): the unit's own collision node (its geometry the box
//     round its nodes) registered with the collision system every move; the geometries the
//     system reports against it (at most 8 a frame) are pushed out of;
//   - the static world ("mScrCollision"): the collision system's triangles in the box, swept.
// "Stabilize" runs 64 steps of step time 1 at once; "StabilizeForDemo" runs 16 at the next
// late move.
//
// Per chain the unit keeps a copy of the chain's header and node parameters in the passes'
// layout (ChainHeader, ChainNodeParam) and a node-state buffer (ChainNodeState); the settings
// block mCP starts with the passes' ChainSimSettings.
//
// Sound behaviour where the plain rules fail:
//   - at take, a chain with a node of more than 4 links is skipped (not simulated, not written);
//     a chain whose node joints the target lacks is skipped at set-up; a link to a joint that is
//     no node of the chain is dropped; a shape entry of a type outside 0-3 makes no shape; a
//     shape count of 14128182 or more is refused (the unit goes invalid);
//   - the chains are set up at the first frame all is ready (a target first seen before its
//     joints were computed included), and set up again when the target's joint count changes;
//   - at most 64 sub-steps a frame; zero-length joint rows count as length 1;
//   - the random forces and random air resistance draw from a generator of the unit's own
//     (seed 4357), never from the engine's shared one;
//   - without a collision system the collider, scroll and bounds queries are skipped;
//   - a target or collision model set through the property list that is no model unit is
//     dropped, and a collider node written there is neither registered nor deleted.
// Kept as the rules give them: the ninth and later collider hits of a frame replace the eighth;
// a later obstacle's push-out of a node replaces an earlier one's.
//
// Collider order: the hit list holds what the collision system's collider search reported since
// the last late move, and the late move that steps empties it; the box is taken in the move and
// again after the step. So a search between the move and the late move, and a search after the
// late move (the game's frame order: its hits meet the next late move), both see the box round
// the nodes as they stand and feed a late move.
//
// Threads: move (bounds, collider registration) on the unit's move thread; late move (capture,
// step, write-back) on the game thread; the collider callback in the collision system's
// collider pass, outside both.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/query_params.h"
#include "engine/collision/system/result_pool.h"
#include "engine/core/jx_random.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_sim_job.h"
#include "engine/model/chain/chain_sim_step.h"
#include "engine/model/chain/joint_animator.h"

// The unit's settings block: the passes' settings, then the model rotation.
struct ChainUnitSettings : ChainSimSettings {
    JxMatrix44 mModelRot = JxMatrix44::identity();  // 144: rotation of the target's mQuat
};
static_assert(sizeof(ChainSimSettings) == 144 && sizeof(ChainUnitSettings) == 208);

class uChain : public uJointAnimator {
    JX_DECLARE_CLASS(uChain)
public:
    static constexpr uint32_t kMaxHits = 8;
    static constexpr uint32_t kMaxSubSteps = 64;
    static constexpr uint32_t kMaxLinks = 4;
    // Shape counts at or above this would overflow the record allocation's size word.
    static constexpr uint32_t kShapeCountLimit = 14128182;
    static constexpr uint32_t kStabilizeSteps = 64;
    static constexpr uint32_t kStabilizeDemoSteps = 16;

    uChain();
    ~uChain() override;

    // cUnit and uJointAnimator slots.
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void moveLate() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void applyJoints() override;
    virtual void simulateAll();

    // Resources ("mpChain", "mpCollision"): only the two chain resource classes are taken.
    void setChainResource(cResource* resource);
    void setCollisionResource(cResource* resource);
    rChainSetting* getChainResource() const { return mpChain; }
    rChainShape* getCollisionResource() const { return mpCollision; }
    void setColliderCollision(bool on);
    bool getColliderCollision() const { return mColliderPresent != 0; }

    // Frame flow.
    bool prepare();
    void restart();
    void stabilize(uint32_t count);
    void setPendingStabilize(uint32_t count) { mCP.mPendingStabilize = count; }

    // Set-up and step of the chains.
    void initChains();
    void simulateChain(uint32_t chain);
    void applySpringForce(uint32_t chain) { chainApplySpringForce(blocks(chain)); }
    void applyPoseForce(uint32_t chain) { chainApplyPoseForce(blocks(chain)); }
    void limitAngles(uint32_t chain) { chainLimitAngles(blocks(chain), ChainLimitRule::kLength); }
    void writeBack(uint32_t chain) { chainWriteBack(blocks(chain)); }

    // Collision.
    // The box round the nodes (the collider node's shape), then the static hits in it.
    void updateBounds();
    // The box alone; false (the box untouched) when neither collider nor scroll collision is on.
    bool takeBounds();
    void createColliderNode();
    static void* onColliderHit(JxObject* user, uint32_t message,
                               nCollision::cCollisionNodeObject* node,
                               nCollision::cCollisionNodeObject* other, JxContact* contact,
                               uint32_t userValue, uint32_t v5, uint32_t v6, uint32_t entry,
                               uint32_t v8);
    void buildCollisionShapes();
    void updateCollisionShapeTargets();
    void beginCollisionShapes();
    void stepCollisionShapes();
    void snapCollisionShapes();
    // The collider and shape passes; `placed`: the obstacles as placeHits / placeShapes placed
    // them (null: placed here).
    void collideColliders(uint32_t chain, const ChainObstacle* placed = nullptr);
    void collideShapes(uint32_t chain, const ChainObstacle* placed = nullptr);
    void collideScroll(uint32_t chain);
    // Places the hit list's geometries / the collision shapes for a chain's passes (at most
    // kPlacedShapes shapes); false when there is nothing to place or too much.
    static constexpr uint32_t kPlacedShapes = 16;
    bool placeHits(uint32_t chain, ChainObstacle* out) const;
    bool placeShapes(uint32_t chain, ChainObstacle* out) const;
    // Appends a geometry to the hit list (the eighth entry replaced once full).
    void addHit(JxGeometry* geometry);

    // The frame step (moveLate) of each unit, units of this class (no subclass) up to eight at
    // a time with their chains run side by side: chain c of the units together, their angle-limit
    // passes and write-backs interleaved node by node so that the serial chains of node frames
    // overlap; four runs alike without collision passes take their iterations in SIMD lanes
    // (chainSubStepSideBySide). Each unit's bytes are those of its own moveLate (the units share
    // nothing they write).
    static void moveLateUnits(uChain* const* units, uint32_t count);
    // The unit system's batched late move (entered for this class): the units in the order
    // given, consecutive ones that share no model (target or collision model) through
    // moveLateUnits, a unit that shares one with an earlier unit of the same batch after it.
    static void moveLateBatch(cUnit* const* units, uint32_t count);

    // One chain's run (simulateChain in parts): the blocks with the run's constants, the placed
    // obstacles, the sub-step count and iteration time.
    struct ChainRun {
        ChainStepBlocks mBlocks;
        ChainStepBlocks mRunBlocks;
        ChainRunCache mCache;
        // Raw storage: placing constructs only the obstacles there are.
        alignas(ChainObstacle) unsigned char mHitBytes[sizeof(ChainObstacle) * kMaxHits];
        alignas(ChainObstacle) unsigned char mShapeBytes[sizeof(ChainObstacle) * kPlacedShapes];
        bool mHitsPlaced = false;
        bool mShapesPlaced = false;
        uint32_t mChain = 0;
        uint32_t mNodes = 0;
        uint32_t mSteps = 0;
        float mDt = 0.0f;
        float mIterationTime = 0.0f;
        ChainObstacle* hits() { return reinterpret_cast<ChainObstacle*>(mHitBytes); }
        ChainObstacle* shapes() { return reinterpret_cast<ChainObstacle*>(mShapeBytes); }
    };
    // simulateChain's parts: the run's start (false: the chain is not simulated), a sub-step's
    // start (the shapes moved and placed), an iteration's forces and collision passes (the angle
    // limits and the integration follow), the run's end (damping, write-back).
    bool beginRun(uint32_t chain, ChainRun& run);
    void beginSubStep(ChainRun& run);
    void iterateForcesAndCollisions(ChainRun& run);
    void endRun(ChainRun& run);
    // endRun's damping (the write-back and the step count follow).
    void dampRun(ChainRun& run);
    // moveLate's parts: 0 nothing more this frame, 1 the end only, 2 the chains are due
    // (simulateAll), then the end (endLate with true).
    uint32_t beginLate();
    void endLate(bool simulated);

    // Views for tests, tools and the viewer.
    uint32_t getChainCount() const { return mChainCount; }
    // Whether chain c was taken and set up (skipped chains are neither simulated nor written).
    bool isChainActive(uint32_t c) const {
        return c < mChainCount && mpChainOk && mpChainOk[c] == 3;
    }
    bool isChainTaken(uint32_t c) const {
        return c < mChainCount && mpChainOk && (mpChainOk[c] & 1);
    }
    ChainNodeState* getNodeStates(uint32_t c) const {
        return c < mChainCount && mppNodes ? mppNodes[c] : nullptr;
    }
    ChainHeader* getChainHeader(uint32_t c) const {
        return c < mChainCount && mppHeaders ? mppHeaders[c] : nullptr;
    }
    ChainStepBlocks blocks(uint32_t chain) const;
    ChainCollider* getCollisionShapes() const { return mpColShapes; }
    uint32_t getHitCount() const { return mHitNum; }
    JxGeometry* getHit(uint32_t k) const { return k < kMaxHits ? mpHits[k] : nullptr; }
    const JxGeomAABB& getBounds() const { return mBounds; }
    bool areChainsReady() const { return mChainsReady; }
    JxRandom& getRandom() { return mRandom; }
    // Sub-steps a frame runs: mSolve, at most kMaxSubSteps.
    uint32_t subSteps() const { return mCP.mSolve < kMaxSubSteps ? mCP.mSolve : kMaxSubSteps; }

    rChainSetting* mpChain = nullptr;
    uint32_t mChainStamp = 0;
    ChainUnitSettings mCP;
    uint8_t mScrCollision = 0;
    uint8_t mColliderPresent = 0;
    uint32_t mSbcType = 0x7fffffff;
    uint32_t mSbcFilter = 0x3fffffff;
    sCollision::cResultBuffer mScrResult;
    uint32_t mColliderType = 1;
    uint32_t mColliderFilter = 0x3fffffff;
    uModel* mpColModel = nullptr;
    uModel* mpPrevColModel = nullptr;
    rChainShape* mpCollision = nullptr;
    uint32_t mColStamp = 0;
    // mColInfoNum records after a 16-byte header holding the count; mpShape holds the record's
    // shape object (a JxGeometry) or null.
    ChainCollider* mpColShapes = nullptr;
    uint8_t mStaticColEnable = 0;
    JxGeomAABB mBounds;
    sCollision::Node* mpColliderNode = nullptr;
    JxGeometry* mpHits[kMaxHits] = {};
    uint32_t mHitNum = 0;
    cChainJob mChainJob;
    // Counters of the work done (tests and the viewer read them).
    uint32_t mStepsRun = 0;

private:
    void releaseChains();
    void releaseCollisionShapes();
    bool takeChain(uint32_t c);
    bool setupChain(uint32_t c, const uint8_t* depth);
    void beginFrame();
    // Drops a target or collision model that is no model unit (property writes store any object).
    void dropForeignModels();

    uint32_t mChainCount = 0;
    // Per chain: the header and parameters copy, the node states, and a state byte (bit 0 the
    // take checks passed, bit 1 set up on the current target).
    ChainHeader** mppHeaders = nullptr;
    ChainNodeState** mppNodes = nullptr;
    uint8_t* mpChainOk = nullptr;
    // Whether the chains were set up on the current target (the step never runs on raw states).
    bool mChainsReady = false;
    JxRandom mRandom;
    sCollision::Param mScrParam{0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1};
    bool mChainCounted = false;
    bool mColCounted = false;
    // The node the unit made; "mpColliderNode" is published and may be overwritten through
    // the property list, so only this one is registered and deleted. Once made it lasts as long
    // as the unit (the collider may hold it until its next search), turning collider collision
    // off and on again included.
    sCollision::Node* mpOwnColliderNode = nullptr;
};
