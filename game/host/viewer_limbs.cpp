/*
 * Poses a figure and a second, rig model each frame, and turns the rig's joints and targets into
 * one lit mesh. The first move with a bound model loads the motions and the rig; each move then
 * runs the figure, the rig and the mesh build in that order. The rig's solver override records
 * target positions and end joint numbers, which are later compared with the posed joints to choose
 * marker colours. Drawing uses the mesh left by the last move, so the rig appears only after one.
 */
#include "game/host/viewer_limbs.h"

#include <cmath>

#include "engine/framework/resource_system.h"
#include "engine/model/motion_list.h"
#include "engine/render/draw_context.h"

namespace {

// Row-vector convention: p times m, with the translation in row 3.
JxVector3 limbsPoint(const JxVector3& p, const JxMatrix44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

// With row vectors the product applies a first, then b, so a child's matrix goes on the left of
// its parent's.
JxMatrix44 limbsMul(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 o;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            o.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return o;
}

JxVector3 limbsPosition(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }

// Takes a resource of a type by path; null unless loaded and good.
cResource* limbsResource(JxDTI* type, const char* path) {
    sResource* resources = sResource::getInstance();
    cResource* r = resources ? resources->getResource(type, path, 1) : nullptr;
    if (r && (!r->isLoaded() || !r->isGood())) {
        // A resource that failed to load still carries a reference, given back here; on success
        // the caller owns it and must release it.
        r->release();
        return nullptr;
    }
    return r;
}

constexpr float kLimbsBone[4] = {0.30f, 0.55f, 0.85f, 1.0f};
constexpr float kLimbsJoint[4] = {0.95f, 0.80f, 0.30f, 1.0f};
constexpr float kLimbsReached[4] = {0.95f, 0.95f, 0.95f, 1.0f};
constexpr float kLimbsMissed[4] = {0.90f, 0.15f, 0.12f, 1.0f};

}  // namespace

JX_DEFINE_CLASS(uViewerLimbRig, uModel, 0);
JX_DEFINE_CLASS(uViewerLimbs, uModel, 0);

void uViewerLimbRig::solveLimbs() {
    // Each limb's upper joint is number 21 + 10 i; its target as its solver will read it.
    JxMatrix44 m = mLocalMatrix;
    for (uint32_t i = 0; i < kLimbs; ++i) {
        // Runs from 21 for limb 0 to 111 for limb 9, so it fits a uint8_t.
        const uint8_t n = uint8_t(21 + 10 * i);
        Joint* upper = findJoint(n);
        if (!upper) continue;
        const uint8_t type = upper->mType;
        // The limb base: L(parent) x L(grandparent) x ... x M (the rig's chains are short and
        // acyclic).
        JxMatrix44 chain = JxMatrix44::identity();
        // Walks from the nearest parent outward, multiplying each ancestor on the right. An upper
        // joint without a parent leaves the identity, and the base is then the rig's own matrix.
        for (Joint* a = upper->getParent(); a; a = a->getParent()) {
            JxMatrix44 l;
            chain = limbsMul(chain, a->getMatrix(l));
        }
        const JxMatrix44 p = limbsMul(chain, m);
        Target& t = mTargets[i];
        // These types have their end three joints below the upper one, the others two: for limb 0,
        // joint 24 instead of 23.
        const bool fourth = type == 15 || type == 16 || type == 11 || type == 12 || type == 13 || type == 14 ||
                            (type >= 29 && type <= 34);
        t.carrierNo = uint8_t(n + (fourth ? 3 : 2));
        Joint* carrier = findJoint(t.carrierNo);
        // The four-joint hint solver's end joint carries the effector's target.
        Joint* source = (type == 3 || type == 4) ? findJoint(uint8_t(n + 2)) : carrier;
        // For types 3 and 4 the target is read from one joint and reach is measured at the next:
        // for limb 0, 23 and 24.
        if (type == 3 || type == 4) t.carrierNo = uint8_t(n + 3);
        // A limb skipped here keeps the position noted on an earlier pass, or zero if there was
        // none.
        if (!carrier || !source) continue;
        const JxVector3 base = limbsPosition(p);
        // Here mTrans is an offset from the limb base in units of mLength, along world axes:
        // length 40 and (0, -0.5, 0) put the target 20 below the base.
        if (type == 21 || type == 22 || type == 15 || type == 16) {
            t.position = {base.x + source->mLength * source->mTrans.x, base.y + source->mLength * source->mTrans.y,
                          base.z + source->mLength * source->mTrans.z, 0.0f};
        } else if (type == 17 || type == 18) {
            // Same form, but the scale is the length of the joint's offset: (0, -3, 4) gives 5.
            const JxVector3& o = source->mOffset;
            const float l2 = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
            t.position = {base.x + l2 * source->mTrans.x, base.y + l2 * source->mTrans.y, base.z + l2 * source->mTrans.z,
                          0.0f};
        } else {
            // Otherwise mTrans is a point in the rig's space, independent of the limb base.
            t.position = limbsPoint(source->mTrans, m);
        }
    }
    uModel::solveLimbs();
}

uViewerLimbs::uViewerLimbs() = default;

uViewerLimbs::~uViewerLimbs() {
    // The rig goes first, while this unit still holds the reference to the model the rig was
    // given.
    mRig.reset();
    if (mpRigModel) mpRigModel->release();
}

void uViewerLimbs::move() {
    if (!mStarted && getModel() && getJointNum() > 0) {
        // Set before loading, so a missing resource is not asked for again every frame; without
        // the rig model the figure runs alone.
        mStarted = true;
        if (cResource* list = limbsResource(&rMotionList::DTI, kFigureMotionPath)) {
            setMotionList(0, list);
            setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0);
            list->release();
        }
        mpRigModel = limbsResource(&rModel::DTI, kRigModelPath);
        if (mpRigModel) {
            mRig = std::make_unique<uViewerLimbRig>();
            mRig->setModelResource(static_cast<rModel*>(mpRigModel));
            mRig->setState(cUnit::kStateActive);
            mRig->mDrawMode = mDrawMode;
            mRig->setDrawView(getDrawView());
            mRig->mFootAdjust = false;
            mRig->mPos = {0.0f, 0.0f, kRigZ, 0.0f};
            if (cResource* list = limbsResource(&rMotionList::DTI, kRigMotionPath)) {
                mRig->setMotionList(0, list);
                mRig->setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0);
                list->release();
            }
        }
    }
    // The ramp must be in place before the figure moves, as its feet are cast onto it.
    mGround.attach();
    uModel::move();
    if (mRig) {
        mRig->move();
        // Must follow the rig's move, since it reads the joint matrices and targets.
        buildRigMeshes();
    }
}

bool uViewerLimbs::isReached(uint32_t i) const {
    if (!mRig) return false;
    const uViewerLimbRig::Target& t = mRig->getTarget(i);
    Joint* carrier = mRig->findJoint(t.carrierNo);
    if (!carrier) return false;
    // Targets and joint matrices are both world positions (the rig has no parent).
    const JxVector3 at = limbsPosition(carrier->mWorldMat);
    const float dx = at.x - t.position.x, dy = at.y - t.position.y, dz = at.z - t.position.z;
    // An offset of (0.3, 0.3, 0.2) is about 0.47 long and counts as reached; (0.4, 0.4, 0), about
    // 0.57, does not.
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= kReached;
}

void uViewerLimbs::buildRigMeshes() {
    mMeshes.clear();
    for (uint32_t j = 0; j < mRig->getJointNum(); ++j) {
        const Joint& joint = mRig->getJoint(j);
        const JxVector3 at = limbsPosition(joint.mWorldMat);
        // mParent is an index into the joint array, not a joint number. Children of joint 0 get a
        // cube but no bar.
        if (joint.mParent != rModel::kNoJoint && joint.mParent != 0 && joint.mParent < mRig->getJointNum()) {
            const JxVector3 from = limbsPosition(mRig->getJoint(joint.mParent).mWorldMat);
            const float dx = at.x - from.x, dy = at.y - from.y, dz = at.z - from.z;
            // Compares squared length, so joints within 0.1 of each other get no bar.
            if (dx * dx + dy * dy + dz * dz > 0.01f) mMeshes.push_back(viewer_meshes::bar(from, at, 1.6f, kLimbsBone));
        }
        // Joints as small cubes: a ball's hundred-odd faces per joint cost the frame rate.
        if (joint.mParent != rModel::kNoJoint) mMeshes.push_back(lit_mesh::box(at, {2.0f, 2.0f, 2.0f, 0.0f}, kLimbsJoint));
    }
    for (uint32_t i = 0; i < uViewerLimbRig::kLimbs; ++i) {
        const JxVector3 p = mRig->getTarget(i).position;
        const JxVector3 world = {p.x, p.y, p.z, 0.0f};
        mMeshes.push_back(lit_mesh::box(world, {2.6f, 2.6f, 2.6f, 0.0f}, isReached(i) ? kLimbsReached : kLimbsMissed));
    }
    // drawFacing sorts and culls only the first mesh, so everything has to be merged into it.
    viewer_meshes::merge(mMeshes);
}

void uViewerLimbs::draw(cDraw* context) {
    mGround.draw(context);
    uModel::draw(context);
    // Empty until a rig has moved; mOrder and mVisible are scratch refilled on each draw.
    if (!mMeshes.empty()) viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}
