// The passes of the chain simulation, written once over flat blocks (chain_sim_block.h): the
// spring-network and pose-attraction forces, integration, damping, collider motion, node
// collision with push-out and friction, angle limits and the write-back, plus the rotation
// helpers they share.
//
// Every pass takes a ChainStepBlocks view; owners that keep their blocks elsewhere (their own
// node buffers, their own settings block that starts with ChainSimSettings) fill the view and
// call the same passes. Where owners differ, the pass takes the difference as a parameter
// (the angle limit's distance rule, the obstacles a collision pass tests, the random
// generator of the random air resistance).
//
// Conventions: quaternions (x, y, z, w); matrices row-major for row vectors, translation in
// row 3; kChainEps is compared with squared lengths unless a pass says otherwise.
//
// The passes trust the blocks (chainCheckBlocks in chain_sim_job.h checks a block set). No
// state; a block set belongs to one caller at a time.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/jx_random.h"
#include "engine/core/property_values.h"
#include "engine/model/chain/chain_sim_block.h"

// [SECTION] Rotation helpers

namespace chainmath {

// Quaternion of a rotation matrix's upper 3x3 part: the trace branch when the trace is above
// 0, else the branch of the largest diagonal element (row 1 only when strictly above row 0,
// row 2 only when strictly above the one chosen).
JxVector4 quatFromMatrix(const JxMatrix44& m);
// The 4x4 rotation matrix of a quaternion (row vectors), translation 0, last element 1.
JxMatrix44 matrixFromQuat(const JxVector4& q);
// Spherical interpolation from a (t = 0) to b (t = 1): a negative dot product negates a's
// weight; a dot of 0.9999999 or more blends linearly. Not renormalised.
JxVector4 slerp(const JxVector4& a, const JxVector4& b, float t);
// Hamilton product a b.
JxVector4 quatMul(const JxVector4& a, const JxVector4& b);
// Shortest-arc rotation from unit vector a to unit vector b. With a . b below -0.999 a
// rotation by pi about the normalised a x ref, ref the X axis when |a.x| < 0.01, else Y when
// |a.y| < 0.01, else Z.
JxVector4 shortestArc(const JxVector3& a, const JxVector3& b);
// The rotation matrix of shortestArc(a, b) (4x4, translation 0), for a . b at least -0.999
// built from a x b and a . b without the quaternion (I + [c]x + [c]x^2 / (1 + a . b)); the
// angle-limit pass builds its turns so.
JxMatrix44 shortestArcMatrix(const JxVector3& a, const JxVector3& b);
// Euler angles (x, y, z, 0) rebuilt in the order Z, X, Y: M = Rz(z) Rx(x) Ry(y).
JxMatrix44 rotationZXY(const JxVector4& angles);
// v x the upper 3x3 part of m (w 0).
JxVector3 rotate(const JxMatrix44& m, const JxVector3& v);
// The point v x m with the w divide when the transformed w is not 0.
JxVector3 transformDivide(const JxMatrix44& m, const JxVector3& v);
// m with each of rows 0-2 divided by its length over x, y, z (a zero-length row counts as
// length 1); row 3 left.
JxMatrix44 withoutScale(const JxMatrix44& m);

}  // namespace chainmath

// [SECTION] Block view

struct ChainRunCache;

struct ChainStepBlocks {
    const ChainSimSettings* mpSettings = nullptr;
    const ChainHeader* mpHeader = nullptr;
    ChainNodeState* mpStates = nullptr;
    const uint8_t* mpJointMap = nullptr;
    const ChainJointRecord* mpAnimated = nullptr;
    ChainJointRecord* mpResult = nullptr;
    // Values that stand still through one run, taken once by chainPrepareRun; null: every
    // pass derives them where it needs them (the same numbers either way).
    const ChainRunCache* mpRun = nullptr;

    uint32_t nodeNum() const { return mpHeader->mNodeNum; }
    const ChainNodeParam* params() const {
        return reinterpret_cast<const ChainNodeParam*>(reinterpret_cast<const uint8_t*>(mpHeader) +
                                                       mpHeader->mParamOffset);
    }
    const ChainJointRecord& animated(uint32_t jointNo) const { return mpAnimated[mpJointMap[jointNo & 0xff]]; }
    ChainJointRecord& result(uint32_t jointNo) const { return mpResult[mpJointMap[jointNo & 0xff]]; }
};

// [SECTION] Run constants

// A node's angle limits in the form the angle-limit pass compares and rebuilds with. The pass
// turns the node's rest direction onto its direction in the parent frame (the turn's matrix m)
// and clamps the Z, X, Y angles of that turn, X = -asin(m[2][1]), Y = atan2(a, b) with
// (a, b) = (m[2][0], m[2][2]) and Z = atan2(m[0][1], m[1][1]) (at m[2][1] = +-1: X a quarter
// turn, Y = 0 and Z = atan2(-m[1][0], m[0][0])). It does so without taking the angles: an X
// side is a threshold on m[2][1] (asin is monotonic); a Y or Z side turns (a, b) back by the
// limit L, whose (cos L, sin L) it holds, and reads the side from the signs; the rebuild takes
// the sine and cosine of an angle inside its limits from m itself and those of a limit from
// here. The geometric result is that of extracting, clamping and rebuilding the angles.
struct ChainLimitConsts {
    // X below its minimum while m[2][1] > -sin(min), above its maximum while
    // m[2][1] < -sin(max); each threshold t as a float pair (t = [0] + [1], the compare taken
    // as m[2][1] - [0] against [1]) so that near a quarter turn, where the floats next to 1 lie
    // far apart in angle, the compare keeps the limit's own resolution. Infinities: never or
    // always.
    float mXBelow[2];
    float mXAbove[2];
    // Sides 0-3: Y minimum, Y maximum, Z minimum, Z maximum. A maximum side holds when the
    // angle lies above L, a minimum side when it lies below, that is when the negated angle,
    // atan2(-a, b), lies above -L. Per side (cos, sin) of the limit it tests (L or -L), and
    // masks (0 or all bits): the side is tested, the side always holds, that limit is at or
    // above 0 (the form of the test).
    float mTurn[4][2];
    uint32_t mUse[4];
    uint32_t mAlways[4];
    uint32_t mPositive[4];
    // Per side: the side's test reads the sign of the turned a alone while the angle's b is at
    // least 1e-6 (the side is not tested, or its limit lies within 1.5 of 0 and is 0 or at least
    // 1e-20 from it: the general test then gives the same answer).
    uint32_t mSimple[4];
    // (sin, cos) of X min, X max, Y min, Y max, Z min, Z max.
    float mSinCos[6][2];
};
// The constants of a node's limits. Limits not numbers never clamp; a minimum above its
// maximum always clamps to the maximum (the angle is first raised to the minimum, then lowered
// to the maximum).
void chainLimitConsts(const ChainNodeParam& p, ChainLimitConsts& out);


// What the passes read again and again within one run although it cannot change during it:
// the animated pose, the parameters, the settings and the external forces stand still while
// the sub-steps and iterations move the nodes. For chains of at most kMaxNodes nodes.
struct ChainRunCache {
    static constexpr uint32_t kMaxNodes = 64;
    bool mValid = false;
    // Pose attraction: whether there is a centroid to pull toward; per node its animated
    // position, the external force plus the weighted wind, and the pull factor (softness and
    // falloff).
    bool mPoseReady = false;
    bool mPosePull = false;
    JxVector3 mPoseTarget[kMaxNodes];
    JxVector3 mPoseBase[kMaxNodes];
    float mPoseGain[kMaxNodes];
    // Angle limits: per node whether its parent frame is the parent's animated matrix, and then
    // that frame without its scale.
    uint8_t mAnimParent[kMaxNodes];
    JxMatrix44 mAnimParentRot[kMaxNodes];
    // Angle limits: per limited node the constants of its limits (chainLimitConsts).
    ChainLimitConsts mLimit[kMaxNodes];
};
// Fills the cache for the blocks' chain (left invalid for longer chains).
void chainPrepareRun(const ChainStepBlocks& b, ChainRunCache& cache);

// [SECTION] Forces, integration, damping

// Spring network: gravity, link springs (loose links with their dead zone), bend attraction
// and relative-velocity damping, plus the external force, into the force of every free node.
void chainApplySpringForce(const ChainStepBlocks& b);
// Pose attraction toward the animated positions, weighted by the falloff from the fixed nodes'
// centroid, with wind and gravity. Without a fixed node there is no centroid: no pull, falloff
// 1. With every animated position on the centroid the falloff is 1.
void chainApplyPoseForce(const ChainStepBlocks& b);
// The force pass of the chain's force mode; none for other modes.
void chainApplyForce(const ChainStepBlocks& b);
// Every free node: velocity += force h / m (m <= 0 as 1), position += velocity h.
void chainIntegrate(const ChainStepBlocks& b, float h);
// Velocity damping and air resistance of every node for step time dt. With a generator the
// air resistance of each node is scaled by (next AND 0xFFFF) / 65536 drawn from it.
void chainDamp(const ChainStepBlocks& b, float dt, JxRandom* random);
// The iteration time dt / (subSteps x nodes) (product as unsigned, then float).
float chainIterationTime(float dt, uint32_t subSteps, uint32_t nodes);

// [SECTION] Colliders and node collision

// Advances every moving collider by one sub-step: position and t, orientation interpolated
// from the start to the end quaternion, matrix rebuilt.
void chainMoveColliders(ChainCollider* colliders, uint32_t count);

// A collider placed in world space for the contact tests.
struct ChainObstacle {
    uint32_t mKind = 0xffffffffu;  // shape kind; any other value never hits
    JxSphere mSphere = {};
    JxCapsule mCapsule = {};
    JxAABB mBox = {};
    JxOBB mObb = {};
    // A sphere around the shape; bodies clearly outside it skip the contact test.
    JxSphere mBound = {0.0f, 0.0f, 0.0f, -1.0f};
    // A box around the shape (set with the sphere); bodies clearly outside it skip the test too.
    JxVector3 mBoxLo = {};
    JxVector3 mBoxHi = {};
};
// Sets the obstacle's bounding sphere from its shape (radius -1: none, always tested).
void chainBoundObstacle(ChainObstacle& obstacle);
// Places a collider's shape block (sphere, capsule, box or oriented box by the collider's
// kind) by its matrix and scale.
ChainObstacle chainPlaceCollider(const ChainCollider& collider, const void* shape);

// A node body: a sphere or a capsule from the node toward a linked node.
struct ChainBody {
    bool mCapsule = false;
    JxSphere mSphere = {};
    JxCapsule mCapsuleShape = {};
};
// Contact of a body with an obstacle; the body's record only. False for other kinds.
bool chainTestBody(const ChainBody& body, const ChainObstacle& obstacle, JxContact* bodyRecord);

// Obstacles of a collision pass: count and a placement callback.
struct ChainObstacleSet {
    uint32_t mCount = 0;
    // Obstacle k in world space.
    ChainObstacle (*mGet)(const void* context, uint32_t k) = nullptr;
    const void* mpContext = nullptr;
    // The obstacles already placed (mCount of them), read in place instead of through mGet.
    const ChainObstacle* mpPlaced = nullptr;
};
// Collision of every free node with the obstacles in order: bodies, contacts, friction
// (F . n > 0), push-out p' = body start + n d with the displacement added to the velocity.
// Every hit writes *attribute to *lastHit (when both are given). Returns the hit count.
uint32_t chainCollide(const ChainStepBlocks& b, const ChainObstacleSet& obstacles, uint32_t* lastHit,
                      const uint32_t* attribute);

// [SECTION] Angle limits and write-back

// How a node too close to its parent is skipped: squared distance at or below kChainEps, or
// distance below kChainEps.
enum class ChainLimitRule : uint8_t { kSquared, kLength };
void chainLimitAngles(const ChainStepBlocks& b, ChainLimitRule rule);
// chainLimitAngles of several chains (whose blocks share nothing they write), their nodes
// interleaved: node i of every chain, then node i + 1, so that the chains' serial node frames
// overlap. Each chain's bytes are those of its own pass. Up to kChainSideBySideMax chains are
// interleaved (more run one after another).
constexpr uint32_t kChainSideBySideMax = 8;
void chainLimitAnglesSideBySide(const ChainStepBlocks* const* blocks, uint32_t count, ChainLimitRule rule);
// `iterations` iterations of one sub-step without collisions (chainApplyForce, chainLimitAngles,
// chainIntegrate with step h[k] for chain k) of four chains whose blocks share nothing they
// write, node by node in SIMD lanes (one chain a lane), each lane's numbers those of its own
// passes. Needs the run constants (chainPrepareRun) and four chains alike: one node count (at
// most 16), one force mode (spring without slack, or pose), the same node kinds and links.
// False, with nothing done, when they are not.
bool chainSubStepSideBySide(const ChainStepBlocks* const* blocks, const float* h,
                            uint32_t iterations, ChainLimitRule rule);
// chainSubStepSideBySide of chains 0-3 and 4-7 (with their steps h[0..7]); when both fours
// share one node count and force mode their nodes are stepped in turn (node i of the one, then
// of the other), so that the two fours' serial node frames overlap. Answers which fours ran
// (bit 0: chains 0-3, bit 1: chains 4-7); each chain's bytes are those of its own passes.
uint32_t chainSubStepSideBySideEight(const ChainStepBlocks* const* blocks, const float* h, uint32_t iterations,
                                     ChainLimitRule rule);
// Rotates and places the simulated nodes' joints into the result matrices and node world
// matrices (blended toward the animation by the settings' blend ratio), previous positions
// stored.
void chainWriteBack(const ChainStepBlocks& b);
// chainWriteBack of several chains whose blocks share nothing they write, their nodes
// interleaved (node i of every chain, then node i + 1); each chain's bytes those of its own pass.
void chainWriteBackSideBySide(const ChainStepBlocks* const* blocks, uint32_t count);

// [SECTION] Set-up helpers for owners

// Sorts a node's links by ascending depth: a stable exchange sort in which two neighbours
// swap only when the later one is strictly shallower. `depth` maps joint numbers to depths.
void chainSortLinks(uint16_t* jointNo, uint32_t count, const uint8_t* depth);
