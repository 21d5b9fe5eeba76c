/*
 * Fills and copies the request records for deferred moves, resets and registrations. Each init
 * finishes its checks before writing a field, so a refused record keeps what it held. The copy
 * constructors run through these assignment operators, so a field left out of one does not reach
 * the queue. Only the registration record counts a reference; the others carry bare pointers.
 */
#include "engine/collision/scroll/deferred_records.h"

#include "engine/collision/scroll/static_collision_file.h"

JX_DEFINE_CLASS(sCollision::cSbcMoveReserveInfo, JxObject, 0);
JX_DEFINE_CLASS(sCollision::cSbcMoveReserveInfoAll, JxObject, 0);
JX_DEFINE_CLASS(sCollision::cSbcMoveResetReserveInfo, JxObject, 0);
JX_DEFINE_CLASS(sCollision::cSbcMoveResetReserveInfoAll, JxObject, 0);
JX_DEFINE_CLASS(sCollision::cSbcRegistReserveInfo, JxObject, 0);

sCollision::cSbcMoveReserveInfo& sCollision::cSbcMoveReserveInfo::operator=(const cSbcMoveReserveInfo& o) {
    mpTargetSbc = o.mpTargetSbc;
    mpTargetPart = o.mpTargetPart;
    mStillFlag = o.mStillFlag;
    mMoveMatrix = o.mMoveMatrix;
    return *this;
}

bool sCollision::cSbcMoveReserveInfo::init(Sbc* object, Sbc::Parts* part, const JxMatrix44& matrix, bool still) {
    if (!object || !part || !object->mpStaticData || !object->mActive || !part->mActive) return false;
    // The box is read only as a test; its contents are dropped.
    JxAABB box;
    if (!part->getAABB(&box)) return false;
    mpTargetSbc = object;
    mpTargetPart = part;
    mMoveMatrix = matrix;
    mStillFlag = still ? 1 : 0;
    return true;
}

sCollision::cSbcMoveReserveInfoAll& sCollision::cSbcMoveReserveInfoAll::operator=(const cSbcMoveReserveInfoAll& o) {
    mpTargetSbc = o.mpTargetSbc;
    mStillFlag = o.mStillFlag;
    mMoveMatrix = o.mMoveMatrix;
    return *this;
}

bool sCollision::cSbcMoveReserveInfoAll::init(Sbc* object, const JxMatrix44& matrix, bool still) {
    if (!object || !object->mpStaticData || !object->mActive) return false;
    mpTargetSbc = object;
    mMoveMatrix = matrix;
    mStillFlag = still ? 1 : 0;
    return true;
}

sCollision::cSbcMoveResetReserveInfo& sCollision::cSbcMoveResetReserveInfo::operator=(
    const cSbcMoveResetReserveInfo& o) {
    mpTargetSbc = o.mpTargetSbc;
    mpTargetPart = o.mpTargetPart;
    return *this;
}

bool sCollision::cSbcMoveResetReserveInfo::init(Sbc* object, Sbc::Parts* part) {
    // Unlike a move, a reset does not require the object or part to be active.
    if (!object || !part || !part->mMoveMatrix.mHasMatrix) return false;
    mpTargetSbc = object;
    mpTargetPart = part;
    return true;
}

sCollision::cSbcMoveResetReserveInfoAll& sCollision::cSbcMoveResetReserveInfoAll::operator=(
    const cSbcMoveResetReserveInfoAll& o) {
    mpTargetSbc = o.mpTargetSbc;
    return *this;
}

sCollision::cSbcRegistReserveInfo::~cSbcRegistReserveInfo() { releaseData(); }

void sCollision::cSbcRegistReserveInfo::releaseData() {
    // Only a successful addRef is paid back; clearing both fields makes a second call do nothing.
    if (mpStaticData && mHoldsRef) mpStaticData->release();
    mpStaticData = nullptr;
    mHoldsRef = 0;
}

void sCollision::cSbcRegistReserveInfo::setStaticData(rCollision* data) {
    // Data already held must not reach releaseData, which could drop its last reference before a
    // new one is taken. The same pointer without a reference goes on and tries addRef again.
    if (data == mpStaticData && mHoldsRef) return;
    releaseData();
    mpStaticData = data;
    mHoldsRef = data && data->addRef() ? 1 : 0;
}

sCollision::cSbcRegistReserveInfo& sCollision::cSbcRegistReserveInfo::operator=(const cSbcRegistReserveInfo& o) {
    if (this == &o) return *this;
    // mHoldsRef is set by a new addRef, not copied: a copied flag would give two releases for one
    // reference.
    setStaticData(o.mpStaticData);
    mpHandleOut = o.mpHandleOut;
    mScrTypeValue = o.mScrTypeValue;
    mScrGroupIndexValue = o.mScrGroupIndexValue;
    return *this;
}
