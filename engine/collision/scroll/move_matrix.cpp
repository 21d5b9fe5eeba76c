/*
 * Keeps a movable object's matrix with its midpoint, its previous value and their inverses, and
 * reports how each update changes the still or moving state. update settles the state, then either
 * points all three slots at slot 0's storage or swaps slot 0 into slot 2 before writing the new
 * matrix and the midpoint. mSlotOwned tells which pointers may be written or freed; the others are
 * borrowed from the shared identity or from slot 0.
 */
#include "engine/collision/scroll/move_matrix.h"

#include <cmath>
#include <utility>

namespace nCollision {

// Constant initialization makes the identity ready before a constructor of a static object can
// point at it.
constinit const JxMatrix44 kMoveMatrixIdentity = JxMatrix44::identity();

}  // namespace nCollision

using nCollision::cScrCollisionMoveMatrix;
using nCollision::kMoveMatrixIdentity;

JX_DEFINE_CLASS(nCollision::cScrCollisionMoveMatrix, JxObject, 0);

namespace {

constexpr float kStillTolerance = 1.1920929e-7f;

// Every element within the tolerance; a NaN counts as different.
bool isSameMatrix(const JxMatrix44& a, const JxMatrix44& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Written as a negated less-or-equal because a comparison with NaN is false and so
            // reaches the return.
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= kStillTolerance)) return false;
        }
    }
    return true;
}

// Rigid inverse: the transposed rotation and the translation taken back through it.
void rigidInverse(const JxMatrix44& m, JxMatrix44& out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out.m[r][c] = m.m[c][r];
        out.m[r][3] = 0.0f;
    }
    // Each component is minus the dot product of t with row c of m, which holds only without
    // scale; with no rotation a translation of (1, 2, 3) becomes (-1, -2, -3).
    const float* t = m.m[3];
    for (int c = 0; c < 3; ++c) {
        out.m[3][c] = -(t[0] * m.m[c][0] + t[1] * m.m[c][1] + t[2] * m.m[c][2]);
    }
    out.m[3][3] = 1.0f;
}

}  // namespace

cScrCollisionMoveMatrix::cScrCollisionMoveMatrix() {
    for (uint32_t k = 0; k < kSlots; ++k) mpMatrix[k] = mpInverse[k] = &kMoveMatrixIdentity;
}

cScrCollisionMoveMatrix::~cScrCollisionMoveMatrix() {
    for (uint32_t k = 0; k < kSlots; ++k) freeSlot(k);
}

bool cScrCollisionMoveMatrix::allocSlot(uint32_t k) {
    if (k >= kSlots || mSlotOwned[k]) return false;
    auto* matrix = static_cast<JxMatrix44*>(jxAllocateFor(DTI, sizeof(JxMatrix44), DTI.getId()));
    auto* inverse = static_cast<JxMatrix44*>(jxAllocateFor(DTI, sizeof(JxMatrix44), DTI.getId()));
    // A slot owns both matrices or neither, so one failed allocation gives the other back.
    if (!matrix || !inverse) {
        jxFreeFor(DTI, matrix);
        jxFreeFor(DTI, inverse);
        return false;
    }
    *matrix = JxMatrix44::identity();
    *inverse = JxMatrix44::identity();
    mpMatrix[k] = matrix;
    mpInverse[k] = inverse;
    mSlotOwned[k] = 1;
    return true;
}

void cScrCollisionMoveMatrix::freeSlot(uint32_t k) {
    if (k >= kSlots) return;
    if (mSlotOwned[k]) {
        jxFreeFor(DTI, const_cast<JxMatrix44*>(mpMatrix[k]));
        jxFreeFor(DTI, const_cast<JxMatrix44*>(mpInverse[k]));
        mSlotOwned[k] = 0;
    }
    mpMatrix[k] = mpInverse[k] = &kMoveMatrixIdentity;
}

bool cScrCollisionMoveMatrix::setSlot(const JxMatrix44& m, uint32_t k) {
    if (k >= kSlots) return false;
    // Never write through a slot that does not own its storage (the shared identity).
    if (!mSlotOwned[k] && !allocSlot(k)) return false;
    JxMatrix44 inverse;
    rigidInverse(m, inverse);
    *const_cast<JxMatrix44*>(mpMatrix[k]) = m;
    *const_cast<JxMatrix44*>(mpInverse[k]) = inverse;
    return true;
}

// All slots go together, since slots 1 and 2 may point into slot 0's storage.
void cScrCollisionMoveMatrix::reset() {
    mHasMatrix = 0;
    mStill = 1;
    for (uint32_t k = 0; k < kSlots; ++k) freeSlot(k);
}

uint32_t cScrCollisionMoveMatrix::update(const JxMatrix44* m, bool still, bool compare) {
    if (!m) {
        if (!mHasMatrix) {
            reset();
            return kMotionSame;
        }
        uint32_t code = mStill ? kMotionClearedStill : kMotionClearedMoving;
        reset();
        return code;
    }
    bool nowStill = still;
    bool onlyFirst = false;
    // The first differing matrix uses up the first-update flag. With compare on, A, A, B, B after
    // construction (A unlike the identity) gives set still, same, started, stopped.
    if (compare && !still) {
        bool same = isSameMatrix(*m, *mpMatrix[0]);
        nowStill = same || mFirstUpdateStill;
        onlyFirst = !same && mFirstUpdateStill;
    }
    uint32_t code;
    if (!mHasMatrix) {
        code = nowStill ? kMotionSetStill : kMotionSetMoving;
    } else if ((mStill != 0) == nowStill) {
        code = kMotionSame;
    } else {
        code = nowStill ? kMotionStopped : kMotionStarted;
    }
    mHasMatrix = 1;
    mStill = nowStill ? 1 : 0;
    if (nowStill) {
        if (onlyFirst) mFirstUpdateStill = 0;
        setSlot(*m, 0);
        // Own storage is freed before the pointers are borrowed from slot 0, or it would leak;
        // mSlotOwned stays 0, so slot 0's storage is not freed twice.
        for (uint32_t k = 1; k < kSlots; ++k) {
            freeSlot(k);
            mpMatrix[k] = mpMatrix[0];
            mpInverse[k] = mpInverse[0];
        }
        return code;
    }
    // False can just mean that the slot has storage already, so ownership is tested below instead
    // of the result.
    allocSlot(0);
    allocSlot(2);
    if (mSlotOwned[0] && mSlotOwned[2]) {
        // Slot 2 keeps the matrix that was current.
        std::swap(mpMatrix[0], mpMatrix[2]);
        std::swap(mpInverse[0], mpInverse[2]);
    }
    setSlot(*m, 0);
    JxMatrix44 mid;
    const JxMatrix44& prev = *mpMatrix[2];
    const JxMatrix44& cur = *mpMatrix[0];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) mid.m[r][c] = prev.m[r][c] + (cur.m[r][c] - prev.m[r][c]) * 0.5f;
    }
    setSlot(mid, 1);
    return code;
}
