/*
 * Runs a model whose joints are driven by constraints loaded from resources, along with a second
 * model held by one of them. Each move tries to bind until the one attempt is spent, aims the
 * look-at constraints at a point computed from the frame count, then moves constraints, figure and
 * prop in that order. Drawing merges the ball into the steps' mesh and reuses what the last move
 * left.
 */
#include "game/host/viewer_constraints.h"

#include <cmath>

#include "engine/framework/resource_system.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/model/model_resource.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"

JX_DEFINE_CLASS(uViewerConstraints, uModel, 0);

namespace viewer_constraints {

JxVector3 ballAt(uint32_t frame) {
    // One loop in about six seconds: x swings 70 each side, y crosses twice as often.
    const float t = float(frame) * 0.018f;
    // At frame 0 this gives (0, 160, 70); near frame 87, t is about 1.57, so x peaks near 70 while
    // y is back near 160.
    return {70.0f * std::sin(t), 160.0f + 18.0f * std::sin(2.0f * t), 70.0f, 0.0f};
}

}  // namespace viewer_constraints

namespace {
constexpr float kBallColour[4] = {0.95f, 0.55f, 0.10f, 1.0f};
}  // namespace

// The prop exists from construction, so later code tests its joint count, not its pointer.
uViewerConstraints::uViewerConstraints() : mProp(std::make_unique<uModel>()) {}

uViewerConstraints::~uViewerConstraints() {
    // Constraints go first: they point at this model, at the prop and at held resources, which are
    // let go only afterwards.
    for (uCnsIK& leg : mLeg) leg.remove();
    mEyes.remove();
    mHeadLook.remove();
    mNeckLimit.remove();
    mChest.remove();
    for (uCnsJointOffset& lid : mLids) lid.remove();
    mPropHold.remove();
    mPropDrop.remove();
    mProp.reset();
    mHeld.releaseAll();
}

bool uViewerConstraints::bind() {
    using namespace viewer_constraints;
    if (mTried) return mBound;
    // Set before any loading, so a failed bind is not retried and later calls return the stored
    // result.
    mTried = true;
    for (uint32_t side = 0; side < 2; ++side) {
        mLeg[side].setup(this, mHeld.take(&rCnsIK::DTI, kLegPath[side]));
        mLeg[side].update();
    }
    mEyes.setModel(this);
    mEyes.applyResource(mHeld.take(&rCnsLookAtEyeball::DTI, kEyesPath));
    mEyes.setState(cUnit::kStateActive);
    mEyes.update();
    mHeadLook.setup(this, mHeld.take(&rCnsLookAt::DTI, kHeadPath), nullptr);
    mHeadLook.update();
    mNeckLimit.setModel(this);
    mNeckLimit.applyResource(mHeld.take(&rCnsRotateLimit::DTI, kNeckPath));
    mNeckLimit.update();
    mChest.setModel(this);
    mChest.applyResource(mHeld.take(&rCnsJointOffset::DTI, kChestPath));
    // The lids close at scale 1 in y: mostly open.
    for (uint32_t side = 0; side < 2; ++side) {
        mLids[side].setModel(this);
        mLids[side].mScl = {1.0f, 0.25f, 1.0f, 0.0f};
        mLids[side].setJoint(kLids[side]);
    }
    if (cResource* hat = mHeld.take(&rModel::DTI, kHatPath)) {
        mProp->setModelResource(static_cast<rModel*>(hat));
        mProp->setState(cUnit::kStateActive);
        // Draw mode and view are copied once here; later changes on the figure do not reach the
        // prop.
        mProp->mDrawMode = mDrawMode;
        mProp->setDrawView(getDrawView());
        mPropHold.setModel(mProp.get());
        mPropHold.applyResource(mHeld.take(&rCnsParent::DTI, kPropPath));
        mPropHold.mpParentModel = this;
        mPropHold.update();
        // The hat's crown sits 29 above its joint: lowered into the hand, after the hold.
        mPropDrop.setModel(mProp.get());
        mPropDrop.mTrans = {0.0f, -29.0f, 0.0f, 0.0f};
        mPropDrop.setPriority(1001);
        mPropDrop.setJoint(0);
    }
    // The neck limit, chest and lids are not part of this result.
    mBound = mLeg[0].mpParentJnt && mLeg[1].mpParentJnt && mEyes.mLEyeLookAt.mpParentJnt && mHeadLook.mpParentJnt &&
             mPropHold.mpParentJnt;
    return mBound;
}

void uViewerConstraints::move() {
    // Joints must exist first, because bind gets a single attempt.
    if (getModel() && getJointNum() > 0) {
        mStairs.attach();
        bind();
    }
    mBall = viewer_constraints::ballAt(mFrame);
    mEyes.setTargetPos(mBall);
    mHeadLook.mTargetPos = mBall;
    // Advanced after the ball is placed, so getFrame is one ahead of the frame shown.
    ++mFrame;
    for (uConstraint* c : {static_cast<uConstraint*>(&mLeg[0]), static_cast<uConstraint*>(&mLeg[1]),
                           static_cast<uConstraint*>(&mEyes), static_cast<uConstraint*>(&mHeadLook),
                           static_cast<uConstraint*>(&mNeckLimit), static_cast<uConstraint*>(&mChest),
                           static_cast<uConstraint*>(&mLids[0]), static_cast<uConstraint*>(&mLids[1]),
                           static_cast<uConstraint*>(&mPropHold), static_cast<uConstraint*>(&mPropDrop)}) {
        c->move();
    }
    uModel::move();
    // After the figure, so the hold can follow this frame's hand.
    if (mProp->getJointNum() > 0) mProp->move();
    mBallMesh.assign(1, viewer_meshes::ball(mBall, 6.0f, kBallColour, 10, 6));
}

void uViewerConstraints::draw(cDraw* context) {
    // The steps and the ball as one mesh in one lit draw.
    mScenery = mStairs.getMeshes();
    // Without steps, a blank mesh keeps index 0 valid for the ball.
    if (mScenery.empty()) mScenery.resize(1);
    for (const lit_mesh::Mesh& m : mBallMesh)
        mScenery[0].vertices.insert(mScenery[0].vertices.end(), m.vertices.begin(), m.vertices.end());
    if ((context->getViewNumber() & 31) != sCamera::kCommonView) viewer_meshes::drawFacing(context, mScenery, mOrder, mVisible);
    uModel::draw(context);
    if ((context->getViewNumber() & 31) == sCamera::kCommonView) return;
    if (mProp->getJointNum() > 0) mProp->draw(context);
}
