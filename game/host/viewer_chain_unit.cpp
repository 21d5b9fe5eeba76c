/*
 * Drives a figure whose tail and scarf are simulated by a separate chain unit, and draws both
 * along with a swinging sphere. The first move() that finds joints calls bind(), which creates the
 * chain unit and hands it to the unit system; later moves turn the figure, pose it, place the
 * sphere from the new hips position and register it for the collider search. moveLate() then
 * rebuilds the meshes from the joint matrices, and draw() only shows them. mFrame ties the turn
 * and the swing to the same frame, and mpChain is rechecked against its line each move because
 * this class does not own the unit.
 */
#include "game/host/viewer_chain_unit.h"

#include <cmath>

#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_system.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"
#include "game/host/viewer_chains.h"

JX_DEFINE_CLASS(uViewerChainUnit, uModel, 0);

namespace viewer_chain_unit {

// The sideways sine runs once per period while the height runs twice, so both ends are high. At
// frame 30 of 120, a is a quarter circle: the offset is 22 sideways and -30 + 6 * 2 = -18 in
// height, against 0 and -30 at frame 0.
JxVector3 swingAt(uint32_t frame, const JxVector3& hips, const JxMatrix44& figure) {
    const float a = 6.2831853f * float(frame % kSwingPeriod) / float(kSwingPeriod);
    // A pendulum's arc behind the hips: side to side, highest at the ends.
    const float l[3] = {kSwingReach * std::sin(a), -30.0f + 6.0f * (1.0f - std::cos(2.0f * a)),
                        -14.0f};
    // Only the rotation rows of the matrix are used: hips is already a world position, so adding
    // row 3 would apply the figure's translation twice.
    JxVector3 c = hips;
    for (int k = 0; k < 3; ++k) {
        c.x += l[k] * figure.m[k][0];
        c.y += l[k] * figure.m[k][1];
        c.z += l[k] * figure.m[k][2];
    }
    return c;
}

}  // namespace viewer_chain_unit

namespace {

constexpr float kUnitTailColour[4] = {0.85f, 0.45f, 0.15f, 1.0f};
constexpr float kUnitScarfColour[4] = {0.80f, 0.12f, 0.15f, 1.0f};
constexpr float kUnitShapeColour[4] = {0.55f, 0.75f, 0.95f, 1.0f};
constexpr float kUnitSwingColour[4] = {0.85f, 0.90f, 0.70f, 1.0f};

}  // namespace

uViewerChainUnit::uViewerChainUnit() {
    // Parked far below until move() has joints to place it from.
    mSwing.mSphere = {0.0f, -1000.0f, 0.0f, viewer_chain_unit::kSwingRadius};
    // The node is given the sphere's address, so move() only has to rewrite mSwing.mSphere to move
    // the collider.
    mSwingNode.addGeometryWithUserData(&mSwing, 0xffffffffu, 0xffffffffu, nullptr, false, false);
}

uViewerChainUnit::~uViewerChainUnit() {
    // A unit still on its line is detached from the figure and ended; the unit system deletes
    // it. (When the system clears its lines it deletes it before the figure.)
    if (mpChain && viewer_chains::unitOnLine(mpChain, mChainLine)) {
        // The chain unit can outlive this object until the unit system deletes it, so its pointers
        // back to the figure are cleared before kill().
        mpChain->setColliderCollision(false);
        mpChain->mpTargetModel = nullptr;
        mpChain->mpColModel = nullptr;
        mpChain->kill();
    }
    mpChain = nullptr;
    // Members are destroyed in reverse order, mSwing before mSwingNode, so the node lets go of the
    // sphere's address here first.
    mSwingNode.clearGeometries();
    mHeld.releaseAll();
}

bool uViewerChainUnit::bind() {
    // One attempt only: a failed bind is remembered too, and later calls return the same result.
    if (mTried) return mBound;
    mTried = true;
    sUnit* units = sUnit::getInstance();
    const uint32_t line = viewer_chains::chainLine(getMoveLine());
    if (!units || line >= units->getLineCount()) return false;
    // bind() runs ahead of uModel::move(), so the matrices are refreshed here from the turn just
    // stored in mQuat.
    updateLocalMatrix();
    updateWorldMatrix();
    cResource* chainRes = mHeld.take(&rChainSetting::DTI, viewer_chains::kChainPath);
    cResource* shapes = mHeld.take(&rChainShape::DTI, viewer_chain_unit::kShapePath);
    // Born: this frame's move phase has passed its line, so the unit system starts it in the
    // phase after (its first move registers its collider node for this frame's search), and
    // its late pass settles and steps it.
    auto* chain = new uChain;
    chain->mCP.mRandomDumpingFlag = 0;
    chain->mpTargetModel = this;
    chain->mpColModel = this;
    chain->setChainResource(chainRes);
    chain->setCollisionResource(shapes);
    chain->setColliderCollision(true);
    chain->mScrCollision = 1;
    chain->setPendingStabilize(uChain::kStabilizeDemoSteps);
    // Ownership passes to the unit system only when addUnit() succeeds; on failure the chain is
    // still ours to delete.
    if (!units->addUnit(line, chain)) {
        chain->setColliderCollision(false);
        delete chain;
        chain = nullptr;
    }
    mpChain = chain;
    mChainLine = line;
    // Bound means both resources were obtained and the setting gave exactly two chains, tail and
    // scarf. mpChain can be set while this is false, and then the sphere is not registered.
    mBound = chain && chainRes && shapes && chain->getChainCount() == 2;
    return mBound;
}

void uViewerChainUnit::move() {
    using namespace viewer_chains;
    const float yaw = yawAt(mFrame);
    // A rotation about y, stored as the sine and cosine of half the angle. At frame 0 the yaw is
    // -pi/2, giving about (0, -0.707, 0, 0.707).
    mQuat = {0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)};
    if (getModel() && getJointNum() > 0) {
        mGround.attach();
        bind();
    }
    // unitOnLine() compares addresses before it reads any state, so a pointer to a unit already
    // deleted can be passed to it; it must be dropped before the uses below.
    if (mpChain && !unitOnLine(mpChain, mChainLine)) mpChain = nullptr;
    // The joints of this frame (the chain unit steps and writes its joints in the late pass).
    uModel::move();
    if (getJointNum() > 0) {
        // Must follow uModel::move(), so that the hips and world matrix belong to this frame, and
        // precede the increment, so that the swing uses the same frame number as the yaw.
        const JxVector3 c =
            viewer_chain_unit::swingAt(mFrame, viewerJointPosition(*this, kHips), mWorldMatrix);
        mSwing.mSphere = {c.x, c.y, c.z, viewer_chain_unit::kSwingRadius};
    }
    ++mFrame;
    // The swinging collider for this frame's collider search.
    if (mBound && mpChain) {
        sCollision* system = sCollision::getInstance();
        if (system && system->mpCollider) system->mpCollider->addNode(&mSwingNode, mpChain->mColliderType);
    }
}

void uViewerChainUnit::moveLate() {
    uModel::moveLate();
    buildMeshes();
}

void uViewerChainUnit::buildMeshes() {
    using namespace viewer_chains;
    mMeshes.clear();
    // Each joint gets a ball and a rod from the joint before it, the first rod starting at the
    // parent. Six tail joints of radius 2.6 give six balls and six rods of radius 1.56.
    auto strand = [&](uint8_t parent, uint8_t first, uint32_t count, float radius,
                      const float colour[4]) {
        JxVector3 prev = viewerJointPosition(*this, parent);
        for (uint32_t i = 0; i < count; ++i) {
            const JxVector3 p = viewerJointPosition(*this, uint32_t(first + i));
            mMeshes.push_back(viewer_meshes::tube(prev, p, radius * 0.6f, colour, 8));
            mMeshes.push_back(viewer_meshes::ball(p, radius, colour, 10, 6));
            prev = p;
        }
    };
    if (getJointNum() == 0) return;
    strand(kHips, kTailFirst, kTailJoints, 2.6f, kUnitTailColour);
    strand(kNeck, kScarfFirst, kScarfJoints, 2.2f, kUnitScarfColour);
    // The shapes are read through the chain unit, so once it is gone the rods disappear while the
    // strands and the ball are still built.
    if (rChainShape* shapes = mpChain ? mpChain->getCollisionResource() : nullptr) {
        for (uint32_t k = 0; k < shapes->getShapeNum(); ++k) {
            const ChainShapeInfoRecord& e = *shapes->getShape(k);
            if (e.kind != 1) continue;
            uModel::Joint* j = findJoint(e.jointNo);
            if (!j) continue;
            const JxMatrix44& a = j->mWorldMat;
            // Shape points are local to their joint: a row vector times the matrix, with the
            // translation in row 3.
            auto map = [](const JxMatrix44& m, const float p[3]) {
                return JxVector3{p[0] * m.m[0][0] + p[1] * m.m[1][0] + p[2] * m.m[2][0] + m.m[3][0],
                                 p[0] * m.m[0][1] + p[1] * m.m[1][1] + p[2] * m.m[2][1] + m.m[3][1],
                                 p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2] + m.m[3][2],
                                 0};
            };
            mMeshes.push_back(
                viewer_meshes::tube(map(a, e.point1), map(a, e.point2), 0.5f, kUnitShapeColour, 6));
        }
    }
    const JxSphere& s = mSwing.mSphere;
    mMeshes.push_back(viewer_meshes::ball({s.x, s.y, s.z, 0.0f}, s.r, kUnitSwingColour, 16, 10));
    viewer_meshes::merge(mMeshes);
}

void uViewerChainUnit::draw(cDraw* context) {
    mGround.draw(context);
    // Only the low five bits of the view number are compared. In the common view the chain meshes
    // are skipped, while the ground and figure draws still run.
    if ((context->getViewNumber() & 31) != sCamera::kCommonView)
        viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
    uModel::draw(context);
}
