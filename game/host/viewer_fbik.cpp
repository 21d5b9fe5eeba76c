#include "game/host/viewer_fbik.h"

#include <cmath>

#include "engine/framework/resource_system.h"
#include "engine/model/fullbodyik/fbik_setting.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"

JX_DEFINE_CLASS(uViewerFullbodyIK, uModel, 0);

namespace viewer_fbik {

JxVector3 markerAt(uint32_t k, uint32_t frame, const JxVector3& rightFoot, const JxVector3& leftFoot) {
    const float t = float(frame) * 0.02f;
    switch (k) {
        case 0:  // right hand: a loop well beyond the arm's reach on the figure's right
            return {-80.0f + 14.0f * std::cos(t), 150.0f + 18.0f * std::sin(t), 25.0f + 12.0f * std::sin(0.5f * t), 0.0f};
        case 1:  // left hand: a small loop in front, within reach
            return {28.0f + 8.0f * std::cos(1.3f * t), 118.0f + 10.0f * std::sin(1.3f * t), 32.0f, 0.0f};
        case 2:
            return rightFoot;
        case 3:
            return leftFoot;
        case 4: {  // hips: down below the waist limit and up again
            const float s = 0.5f - 0.5f * std::cos(0.7f * t);
            return {4.0f * std::sin(t), 95.0f - 75.0f * s, 6.0f * s, 0.0f};
        }
        default:  // the look point circles in front of the head
            return {90.0f * std::sin(0.8f * t), 165.0f + 12.0f * std::cos(1.6f * t), 90.0f + 20.0f * std::cos(0.8f * t), 0.0f};
    }
}

}  // namespace viewer_fbik

namespace {

constexpr float kFbikOn[4] = {0.95f, 0.95f, 0.95f, 1.0f};
constexpr float kFbikOff[4] = {0.90f, 0.15f, 0.12f, 1.0f};
constexpr float kFbikLook[4] = {0.95f, 0.55f, 0.10f, 1.0f};
constexpr float kFbikFloor[4] = {0.55f, 0.57f, 0.60f, 1.0f};
// Effector nodes of markers 0-5, and the figure's joint each limb marker is for.
constexpr uint32_t kFbikMarkerNode[viewer_fbik::kMarkers] = {3, 6, 9, 12, 0, 25};
constexpr uint8_t kFbikMarkerJoint[4] = {23, 13, 42, 32};

JxVector3 fbikViewerPos(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }

}  // namespace

uViewerFullbodyIK::uViewerFullbodyIK() = default;

uViewerFullbodyIK::~uViewerFullbodyIK() {
    // The unit lets go of the figure's joints before the figure goes.
    mIK.reset();
    if (mpSetting) mpSetting->release();
    mpSetting = nullptr;
}

bool uViewerFullbodyIK::bind() {
    if (mTried) return mIK != nullptr;
    mTried = true;
    sResource* resources = sResource::getInstance();
    cResource* r = resources ? resources->getResource(&rFullbodyIKSetting::DTI, viewer_fbik::kSettingPath, 1) : nullptr;
    if (r && (!r->isLoaded() || !r->isGood())) {
        r->release();
        r = nullptr;
    }
    mpSetting = r;
    // The unit moves after the figure: a higher move line.
    if (getMoveLine() > 100) setMoveLine(100);
    mIK = std::make_unique<uFullbodyIKHuman2>();
    mIK->setMoveLine(getMoveLine() + 1);
    mIK->setState(cUnit::kStateActive);
    uModel::updateWorldMatrix();
    mIK->setup(this, mpSetting);
    for (uint32_t side = 0; side < 2; ++side) {
        if (Joint* foot = findJoint(kFbikMarkerJoint[2 + side])) {
            const JxVector3 p = fbikViewerPos(foot->mWorldMat);
            // The markers are the soles (the record's foot offset lies 6 below the ankle).
            mRestFoot[side] = {p.x, p.y - 6.0f, p.z, 0.0f};
        }
    }
    for (uint32_t k = 0; k < viewer_fbik::kMarkers; ++k) {
        mMarker[k].setState(cUnit::kStateActive);
        uFullbodyIKHuman2::Node& n = mIK->node(kFbikMarkerNode[k]);
        n.mActive = true;
        n.mBlend = 1.0f;
        n.mpEffTgtModel = &mMarker[k];
        n.mEffTgtJntNo = uFullbodyIKHuman2::kNoJoint;
        n.mEffTgtAlign = false;
        n.mEff = JxMatrix44::identity();
    }
    return true;
}

void uViewerFullbodyIK::move() {
    if (getModel() && getJointNum() > 0) bind();
    for (uint32_t k = 0; k < viewer_fbik::kMarkers; ++k) {
        const JxVector3 p = viewer_fbik::markerAt(k, mFrame, mRestFoot[0], mRestFoot[1]);
        mMarker[k].mWorldMatrix = JxMatrix44::identity();
        mMarker[k].mWorldMatrix.m[3][0] = p.x;
        mMarker[k].mWorldMatrix.m[3][1] = p.y;
        mMarker[k].mWorldMatrix.m[3][2] = p.z;
    }
    ++mFrame;
    uModel::move();
    if (mIK) mIK->move();
    buildMeshes();
}

bool uViewerFullbodyIK::isOnMarker(uint32_t k) {
    if (k >= 4 || !mIK) return false;
    Joint* end = findJoint(kFbikMarkerJoint[k]);
    if (!end) return false;
    const uFullbodyIKHuman2::Node& n = mIK->node(kFbikMarkerNode[k]);
    // The limb end's goal: the marker less the effector offset (the markers carry no turn).
    const JxVector3& o = n.mEffOffset;
    const JxMatrix44& t = mMarker[k].mWorldMatrix;
    const JxMatrix44& m = end->mWorldMat;
    const float dx = m.m[3][0] - (t.m[3][0] - o.x), dy = m.m[3][1] - (t.m[3][1] - o.y), dz = m.m[3][2] - (t.m[3][2] - o.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= viewer_fbik::kOnMarker;
}

void uViewerFullbodyIK::buildMeshes() {
    mMeshes.clear();
    mMeshes.push_back(lit_mesh::box({0.0f, -1.0f, 10.0f, 0.0f}, {60.0f, 1.0f, 50.0f, 0.0f}, kFbikFloor));
    for (uint32_t k = 0; k < viewer_fbik::kMarkers; ++k) {
        const JxVector3 p = fbikViewerPos(mMarker[k].mWorldMatrix);
        const float* colour = k == 5 ? kFbikLook : (k < 4 ? (isOnMarker(k) ? kFbikOn : kFbikOff) : kFbikOn);
        mMeshes.push_back(viewer_meshes::ball(p, k == 4 ? 3.0f : 2.5f, colour, 10, 6));
    }
    viewer_meshes::merge(mMeshes);
}

void uViewerFullbodyIK::draw(cDraw* context) {
    uModel::draw(context);
    if ((context->getViewNumber() & 31) == sCamera::kCommonView) return;
    if (!mMeshes.empty()) viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}
