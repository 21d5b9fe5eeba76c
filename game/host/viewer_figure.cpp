/*
 * Moves an animated figure in two stages: the motion slots and the turning unit pose the whole
 * skeleton, then a two-bone solve bends each leg so its foot stands on the collision under it. The
 * solve works on the joints' world matrices, so it must run after the base model's move, and the
 * next frame's move poses the legs afresh. Thigh, shin and foot are read before the ground cast
 * shifts the foot, because both the old and the new leg shape are needed to find the turns. The
 * small vector and matrix helpers use row vectors, with a position in row 3.
 */
#include "game/host/viewer_figure.h"

#include <cmath>

#include "engine/framework/resource_system.h"
#include "engine/model/motion_list.h"
#include "engine/model/motion_math.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"

namespace {

JxVector3 figV(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxVector3 figSub(const JxVector3& a, const JxVector3& b) { return figV(a.x - b.x, a.y - b.y, a.z - b.z); }
JxVector3 figAdd(const JxVector3& a, const JxVector3& b) { return figV(a.x + b.x, a.y + b.y, a.z + b.z); }
JxVector3 figScale(const JxVector3& a, float s) { return figV(a.x * s, a.y * s, a.z * s); }
float figDot(const JxVector3& a, const JxVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
JxVector3 figCross(const JxVector3& a, const JxVector3& b) {
    return figV(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float figLength(const JxVector3& a) { return std::sqrt(figDot(a, a)); }
// A vector too short to have a direction comes back unchanged, not divided by a length near zero.
JxVector3 figUnit(const JxVector3& a) {
    const float l = figLength(a);
    return l > 1e-6f ? figScale(a, 1.0f / l) : a;
}
JxVector3 figPosition(const JxMatrix44& m) { return figV(m.m[3][0], m.m[3][1], m.m[3][2]); }

// The row-vector rotation taking unit a onto unit b (the shorter way; none for opposite ones).
JxMatrix44 figTurn(const JxVector3& a, const JxVector3& b) {
    const JxVector3 c = figCross(a, b);
    const float d = figDot(a, b);
    JxMatrix44 r = JxMatrix44::identity();
    // Near opposite directions 1 + d approaches zero and the turning axis is undefined, so the
    // bone is left unturned.
    if (d < -0.9999f) return r;
    // Rodrigues: v' = v d + (k x v) + k (k . v) / (1 + d) with k = a x b; as rows of p' = p x R.
    const float f = 1.0f / (1.0f + d);
    const float k[3] = {c.x, c.y, c.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float cross = (i == 0 && j == 1) ? k[2] : (i == 1 && j == 0) ? -k[2]
                              : (i == 1 && j == 2) ? k[0] : (i == 2 && j == 1) ? -k[0]
                              : (i == 2 && j == 0) ? k[1] : (i == 0 && j == 2) ? -k[1] : 0.0f;
            // For a = +x and b = +y, c is (0, 0, 1) and d is 0, so row 0 becomes (0, 1, 0): x
            // times R gives y, while row 2 stays (0, 0, 1).
            r.m[i][j] = (i == j ? d : 0.0f) + cross + k[i] * k[j] * f;
        }
    }
    return r;
}

// The matrix's axes turned by r, its position set to p.
void figTurnRows(JxMatrix44& m, const JxMatrix44& r, const JxVector3& p) {
    JxMatrix44 out = m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = m.m[i][0] * r.m[0][j] + m.m[i][1] * r.m[1][j] + m.m[i][2] * r.m[2][j];
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
    m = out;
}

}  // namespace

JX_DEFINE_CLASS(uViewerFigure, uModel, 0);

uViewerFigure::uViewerFigure() { mHeelHeight = kHeel; }

uViewerFigure::~uViewerFigure() = default;

void uViewerFigure::move() {
    if (!mStarted && getModel() && getJointNum() > 0) {
        // Set before the load, so a missing list is asked for once and not every frame; slot 0
        // then stays empty and the figure neither turns nor waves.
        mStarted = true;
        sResource* resources = sResource::getInstance();
        cResource* list = resources ? resources->getResource(&rMotionList::DTI, kMotionListPath, 1) : nullptr;
        if (list && list->isLoaded() && list->isGood()) {
            setMotionList(0, list);
            setMotion(0, kWalkMotion, 0.0f, 0.0f, 1.0f, 0);
        }
        // The model holds its own reference.
        if (list) list->release();
    }
    if (getMotion(0).mMotionNo != Motion::kNoMotion) {
        // The wave, laid over the walk at its frames (each start fades in over 6 frames).
        if (mFrame % kWaveEvery == kWaveEvery / 4) setMotion(1, kWaveMotion, 6.0f, 0.0f, 1.0f, Motion::kAttrAdditive);
        // A quaternion holds the half angle. At 0.022 radians a frame a full circle takes about
        // 286 frames.
        const float h = kTurnPerFrame * 0.5f;
        mQuat = motion_math::normalize(motion_math::mul(mQuat, {0.0f, std::sin(h), 0.0f, std::cos(h)}));
    }
    ++mFrame;
    uModel::move();
    // Comes before the feet are cast, so the ground is already there on the first frame. Until a
    // collision system exists this tries again each frame.
    mGround.attach();
    placeFeet();
    if (mDress.attach(this)) mDress.move(mFrame);
}

uint32_t uViewerFigure::placeFeet() {
    uint32_t standing = 0;
    for (uint32_t side = 0; side < 2; ++side) {
        const uint8_t* leg = kLegJoints[side];
        Joint* thigh = findJoint(leg[0]);
        Joint* shin = findJoint(leg[1]);
        Joint* foot = findJoint(leg[2]);
        // Cleared first, so a missing joint or a cast that finds no ground leaves the foot
        // ungrounded and the leg in its animated pose.
        mGrounded[side] = false;
        if (!thigh || !shin || !foot) continue;
        const JxVector3 hip = figPosition(thigh->mWorldMat);
        const JxVector3 knee = figPosition(shin->mWorldMat);
        const JxVector3 ankle = figPosition(foot->mWorldMat);
        // Straight down through the ankle from the hips' height.
        const JxVector3 from = figV(ankle.x, hip.y, ankle.z);
        if (!adjustJointToGround(foot, from)) continue;
        mGrounded[side] = true;
        ++standing;
        reachFoot(leg, hip, knee, ankle, figPosition(foot->mWorldMat));
    }
    return standing;
}

void uViewerFigure::reachFoot(const uint8_t* leg, const JxVector3& hip, const JxVector3& knee,
                              const JxVector3& ankle, const JxVector3& target) {
    Joint* thigh = findJoint(leg[0]);
    Joint* shin = findJoint(leg[1]);
    Joint* foot = findJoint(leg[2]);
    Joint* toe = findJoint(leg[3]);
    const float upper = figLength(figSub(knee, hip)), lower = figLength(figSub(ankle, knee));
    const JxVector3 toTarget = figSub(target, hip);
    const float reach = figLength(toTarget);
    if (upper < 1e-3f || lower < 1e-3f || reach < 1e-3f) return;
    if (figLength(figSub(target, ankle)) > 1e-4f) {
        // Keeps the hip-ankle distance one that the two bones can form, just short of fully
        // straight or fully folded. With bones of 42 and 41 it stays within 1.001 to 82.999.
        const float d = std::fmin(std::fmax(reach, std::fabs(upper - lower) + 1e-3f), upper + lower - 1e-3f);
        const JxVector3 u = figScale(toTarget, 1.0f / reach);
        // The knee's side of the hip-ankle line, kept.
        const JxVector3 bent = figSub(figSub(knee, hip), figScale(figUnit(figSub(ankle, hip)),
                                                                   figDot(figSub(knee, hip), figUnit(figSub(ankle, hip)))));
        // Removes the part along the new hip-ankle line, so the knee's offset is at right angles
        // to it, as the triangle below needs.
        JxVector3 side = figSub(bent, figScale(u, figDot(bent, u)));
        // A straight leg bends its knee forward (the model faces its +z).
        if (figLength(side) < 1e-4f) side = figV(mWorldMatrix.m[2][0], mWorldMatrix.m[2][1], mWorldMatrix.m[2][2]);
        side = figUnit(side);
        // Law of cosines: how far along the hip-ankle line the knee lies, then how far out from
        // it. With bones 42 and 41 and d = 80, along is about 40.5 and out about 11.1.
        const float along = (upper * upper - lower * lower + d * d) / (2.0f * d);
        const float out = std::sqrt(std::fmax(upper * upper - along * along, 0.0f));
        const JxVector3 newKnee = figAdd(hip, figAdd(figScale(u, along), figScale(side, out)));
        const JxVector3 newAnkle = figAdd(hip, figScale(u, d));
        const JxMatrix44 r1 = figTurn(figUnit(figSub(knee, hip)), figUnit(figSub(newKnee, hip)));
        figTurnRows(thigh->mWorldMat, r1, hip);
        // The shin turned with the thigh, then onto the foot.
        JxVector3 shinDir = figUnit(figSub(ankle, knee));
        // Row vector times r1, written as dot products with its columns.
        shinDir = figV(figDot(shinDir, figV(r1.m[0][0], r1.m[1][0], r1.m[2][0])),
                       figDot(shinDir, figV(r1.m[0][1], r1.m[1][1], r1.m[2][1])),
                       figDot(shinDir, figV(r1.m[0][2], r1.m[1][2], r1.m[2][2])));
        const JxMatrix44 r2 = figTurn(shinDir, figUnit(figSub(newAnkle, newKnee)));
        // r2 was measured from the shin's direction after r1, so r1 has to be applied first.
        figTurnRows(shin->mWorldMat, r1, newKnee);
        figTurnRows(shin->mWorldMat, r2, newKnee);
        // The foot goes to the solved ankle, which falls short of the target when that is out of
        // reach. Only its position changes, so the turn onto the surface stays.
        foot->mWorldMat.m[3][0] = newAnkle.x;
        foot->mWorldMat.m[3][1] = newAnkle.y;
        foot->mWorldMat.m[3][2] = newAnkle.z;
    }
    // Done even when the ankle hardly moved, since the ground adjustment may have turned the foot.
    if (toe) calcJointWorldMatrix(*toe);
}

void uViewerFigure::draw(cDraw* context) {
    // Draws nothing when another figure placed the same ground, since only the placing one builds
    // meshes.
    mGround.draw(context);
    uModel::draw(context);
    // The common view only renders the update textures of a figure with a vertex-update block.
    if ((context->getViewNumber() & 31) != sCamera::kCommonView) mDress.draw(context);
}
