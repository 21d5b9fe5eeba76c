#include "game/host/viewer_chains.h"

#include <cmath>

#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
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

bool unitOnLine(const cUnit* unit, uint32_t line) {
    sUnit* units = sUnit::getInstance();
    sUnit::MoveLine* l = units && unit ? units->getLine(line) : nullptr;
    if (!l) return false;
    for (const cUnit* u = l->getFirst(); u; u = u->getNext())
        if (u == unit) return u->getState() == cUnit::kStateBorn || u->getState() == cUnit::kStateActive;
    return false;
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
    // Units still on their line are detached from the figure and ended; the unit system
    // deletes them. (When the system clears its lines it deletes them before the figure.)
    const uint32_t line = mChainLine;
    if (mpChain && viewer_chains::unitOnLine(mpChain, line)) {
        mpChain->releaseChildren();
        mpChain->mpColModel = nullptr;
        mpChain->setModel(nullptr);
        mpChain->kill();
    }
    if (mpHair && viewer_chains::unitOnLine(mpHair, line)) {
        mpHair->remove();
        mpHair->setModel(nullptr);
        mpHair->kill();
    }
    mpChain = nullptr;
    mpHair = nullptr;
    mHeld.releaseAll();
}

bool uViewerChains::bind() {
    using namespace viewer_chains;
    if (mTried) return mBound;
    mTried = true;
    sUnit* units = sUnit::getInstance();
    const uint32_t line = chainLine(getMoveLine());
    if (!units || line >= units->getLineCount()) return false;
    // The chains are laid out from the joints: their matrices must be computed first, from
    // the unit's own turn of this frame.
    updateLocalMatrix();
    updateWorldMatrix();
    cResource* chainRes = mHeld.take(&rChainSetting::DTI, kChainPath);
    cResource* shapes = mHeld.take(&rChainShape::DTI, kShapePath);
    cResource* hairRes = mHeld.take(&rCnsTinyChain::DTI, kHairPath);
    // Made running (not born), so that the unit system's later phases of this frame do not
    // start them with a move of their own after the figure's joint pass.
    auto* chain = new uCnsChain;
    chain->setState(cUnit::kStateActive);
    chain->mpColModel = this;
    chain->setCollisionResource(shapes);
    chain->setChainResource(chainRes);
    chain->bindModel(this);
    // Its first move at once, as a scene that spawns it would run it: the chain lays itself out
    // again from the rest pose (it recomputes the joints twice) before the hair is bound, so the
    // hair takes no step in that pose, and this frame's joint pass already steps it.
    chain->move();
    auto* hair = new uCnsTinyChain;
    hair->setState(cUnit::kStateActive);
    hair->setModelColRes(shapes);
    hair->setBlendImmediately(true);
    hair->applyResource(hairRes);
    // Late calculation: the hair steps in the unit system's late pass, once the figure is posed.
    hair->mAttr |= uCnsTinyChain::kAttrLateCalc;
    hair->mWindNum = 2;
    for (uint32_t k = 0; k < 2; ++k) {
        hair->mWindAmp[k] = {kWindAmp[k][0], kWindAmp[k][1], kWindAmp[k][2], 0.0f};
        hair->mWindCycle[k] = kWindCycle[k];
    }
    hair->bindModel(this);
    // The chain constraint first: its move then comes before the hair's, as the figure moved
    // them by hand before.
    if (!units->addUnit(line, chain)) {
        chain->releaseChildren();
        chain->remove();
        delete chain;
        chain = nullptr;
    }
    if (!units->addUnit(line, hair)) {
        hair->remove();
        delete hair;
        hair = nullptr;
    }
    mpChain = chain;
    mpHair = hair;
    mChainLine = line;
    mBound = chain && hair && chainRes && shapes && hairRes && hair->mGroupNum == 2 && hair->mpChainGroups[0]->mAttached;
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
    if (mpChain && !unitOnLine(mpChain, mChainLine)) mpChain = nullptr;
    if (mpHair && !unitOnLine(mpHair, mChainLine)) mpHair = nullptr;
    // The hair's wind follows the unit's own frame count.
    if (mpHair) {
        mpHair->mLocalFrame = mFrame;
        mpHair->mFrameSecondsOverride = 1.0f / 60.0f;
    }
    ++mFrame;
    uModel::move();
}

void uViewerChains::moveLate() {
    uModel::moveLate();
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
    if (rChainShape* shapes = mpChain ? mpChain->getCollisionResource() : nullptr) {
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
