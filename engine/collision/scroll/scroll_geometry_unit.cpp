#include "engine/collision/scroll/scroll_geometry_unit.h"

#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collision_system.h"

JX_DEFINE_CLASS(uScrollCollisionGeometry, JxObject, 0);

void uScrollCollisionGeometry::updateBounds() {
    if (mEntries.empty()) return;
    JxAABB local = mEntries[0].box;
    for (const Entry& e : mEntries) mergeAABB(&local, local, e.box);
    if (!mMoveMatrix.mHasMatrix) {
        mergeAABB(&mAABB, local, local);
        return;
    }
    JxAABB world = sbcTransformBox(local, *mMoveMatrix.mpMatrix[0]);
    if (!mMoveMatrix.mStill) mergeAABB(&world, world, sbcTransformBox(local, *mMoveMatrix.mpMatrix[2]));
    mAABB = world;
}

void uScrollCollisionGeometry::reserveMatrix(const JxMatrix44& m, bool still) {
    mReserveMatrix = m;
    mFlgReserveMatrixSet = 1;
    mFlgUpdateOnce = 1;
    mFlgReserveResetSet = still ? 1 : 0;
}

void uScrollCollisionGeometry::refresh() {
    if (mFlgReserveMatrixSet) {
        mMoveMatrix.update(&mReserveMatrix, mFlgReserveResetSet != 0, true);
        mFlgReserveMatrixSet = 0;
    }
    if (!mFlgUpdateOnce) return;
    mFlgUpdateOnce = 0;
    updateBounds();
    if (sCollision* system = sCollision::getInstance()) system->updateGeometryUnit(mpRegisterInfo);
}
