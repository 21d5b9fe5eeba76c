#include "game/host/viewer_chains.h"

#include <cmath>

#include "engine/framework/resource_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"

JX_DEFINE_CLASS(uViewerChains, uModel, 0);

namespace viewer_chains {

float yawAt(uint32_t frame) {
    const uint32_t turns = frame / kTurnPeriod;
    const uint32_t in = frame % kTurnPeriod;
    const float part = in >= kTurnFrames ? 1.0f : float(in) / float(kTurnFrames);
    // From a side view (a quarter turn back), so the first turn shows the back.
    return 1.5707964f * (float(turns) + part - 1.0f);
}

}  // namespace viewer_chains

namespace {

constexpr float kTailColour[4] = {0.85f, 0.45f, 0.15f, 1.0f};
constexpr float kScarfColour[4] = {0.80f, 0.12f, 0.15f, 1.0f};
constexpr float kHairColour[4] = {0.30f, 0.18f, 0.08f, 1.0f};
constexpr float kShapeColour[4] = {0.55f, 0.75f, 0.95f, 1.0f};

}  // namespace

uViewerChains::uViewerChains() = default;

uViewerChains::~uViewerChains() {
    mChain.releaseChildren();
    mChain.remove();
    mChain.setChainResource(nullptr);
    mChain.setCollisionResource(nullptr);
    mHair.remove();
    mHair.setModelColRes(nullptr);
    mHair.applyResource(nullptr);
    mHeld.releaseAll();
}

bool uViewerChains::bind() {
    using namespace viewer_chains;
    if (mTried) return mBound;
    mTried = true;
    // The chains are laid out from the joints: their matrices must be computed first, from
    // the unit's own turn of this frame.
    updateLocalMatrix();
    updateWorldMatrix();
    cResource* chain = mHeld.take(&rChainSetting::DTI, kChainPath);
    cResource* shapes = mHeld.take(&rChainShape::DTI, kShapePath);
    cResource* hair = mHeld.take(&rCnsTinyChain::DTI, kHairPath);
    mChain.setState(cUnit::kStateActive);
    mChain.mpColModel = this;
    mChain.setCollisionResource(shapes);
    mChain.setChainResource(chain);
    mChain.bindModel(this);
    // The chain lays itself out again from the rest pose in its first move (it recomputes the
    // joints twice): done here, before the hair is bound, so the hair takes no step in that pose.
    mChain.move();
    mHair.setState(cUnit::kStateActive);
    mHair.setModelColRes(shapes);
    mHair.setBlendImmediately(true);
    mHair.applyResource(hair);
    mHair.mWindNum = 2;
    for (uint32_t k = 0; k < 2; ++k) {
        mHair.mWindAmp[k] = {kWindAmp[k][0], kWindAmp[k][1], kWindAmp[k][2], 0.0f};
        mHair.mWindCycle[k] = kWindCycle[k];
    }
    mHair.bindModel(this);
    mBound = chain && shapes && hair && mHair.mGroupNum == 2 && mHair.mpChainGroups[0]->mAttached;
    return mBound;
}

void uViewerChains::move() {
    using namespace viewer_chains;
    // The turn first: the chains are laid out in the pose of the first frame.
    const float yaw = yawAt(mFrame);
    mQuat = {0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)};
    if (getModel() && getJointNum() > 0) {
        mGround.attach();
        bind();
    }
    // The hair's wind follows the unit's own frame count.
    mHair.mLocalFrame = mFrame;
    mHair.mFrameSecondsOverride = 1.0f / 60.0f;
    ++mFrame;
    mChain.move();
    mHair.move();
    uModel::move();
    mHair.moveLate();
    buildMeshes();
}

void uViewerChains::buildMeshes() {
    using namespace viewer_chains;
    mMeshes.clear();
    auto strand = [&](uint8_t parent, uint8_t first, uint32_t count, float radius, const float colour[4]) {
        JxVector3 prev = viewerJointPosition(*this, parent);
        for (uint32_t i = 0; i < count; ++i) {
            const JxVector3 p = viewerJointPosition(*this, uint32_t(first + i));
            mMeshes.push_back(viewer_meshes::tube(prev, p, radius * 0.6f, colour, 8));
            mMeshes.push_back(viewer_meshes::ball(p, radius, colour, 10, 6));
            prev = p;
        }
    };
    if (getJointNum() == 0) return;
    strand(kHips, kTailFirst, kTailJoints, 2.6f, kTailColour);
    strand(kNeck, kScarfFirst, kScarfJoints, 2.2f, kScarfColour);
    for (uint8_t first : kHairFirst) strand(kHead, first, kHairJoints, 1.4f, kHairColour);
    // The body's shapes, thin: the head sphere's equator ring and the capsules' axes.
    if (rChainShape* shapes = mChain.getCollisionResource()) {
        for (uint32_t k = 0; k < shapes->getShapeNum(); ++k) {
            const ChainShapeInfoRecord& e = *shapes->getShape(k);
            if (e.kind != 1) continue;
            uModel::Joint* j = findJoint(e.jointNo);
            uModel::Joint* j2 = findJoint(e.jointNo2);
            if (!j) continue;
            const JxMatrix44& a = j->mWorldMat;
            const JxMatrix44& b = j2 ? j2->mWorldMat : a;
            auto map = [](const JxMatrix44& m, const float p[3]) {
                return JxVector3{p[0] * m.m[0][0] + p[1] * m.m[1][0] + p[2] * m.m[2][0] + m.m[3][0],
                                 p[0] * m.m[0][1] + p[1] * m.m[1][1] + p[2] * m.m[2][1] + m.m[3][1],
                                 p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2] + m.m[3][2], 0};
            };
            mMeshes.push_back(viewer_meshes::tube(map(a, e.point1), map(j2 ? b : a, e.point2), 0.5f, kShapeColour, 6));
        }
    }
    viewer_meshes::merge(mMeshes);
}

void uViewerChains::draw(cDraw* context) {
    mGround.draw(context);
    // The chains first: the figure's faces in front of them then hide them.
    if ((context->getViewNumber() & 31) != sCamera::kCommonView) viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
    uModel::draw(context);
}
