/*
 * Places static collision meshes and their separately movable parts in the world, and keeps
 * registered geometry units as leaves of per-group trees. Boxes start in the mesh's static data,
 * go through the box helpers with the current matrix and, while moving, the previous one, and come
 * out as world bounds. Mesh and part leaves are changed through the broad phase that the collision
 * system owns. For geometry units, add and remove only queue a record; step then applies the adds,
 * the removals and a refresh of each unit, in that order. A record's registered flag, leaf state
 * and group index carry its situation from one call to the next.
 */
#include "engine/collision/scroll/static_object.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/deferred_records.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_thread_slot.h"

JX_DEFINE_CLASS(sCollision::Sbc, JxObject, 0);
JX_DEFINE_CLASS(sCollision::Sbc::Parts, JxObject, 0);
JX_DEFINE_CLASS(sCollision::SbcObject, JxObject, 0);
JX_DEFINE_CLASS(sCollision::SbcObject::cRegisterInfo, JxObject, 0);

// `out` may be the same object as `a`, as sbcMovedBox passes it: each half is computed in full
// before it is stored, and the max half never reads min.
void mergeAABB(JxAABB* out, const JxAABB& a, const JxAABB& b) {
    out->min = {std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z), 0.0f};
    out->max = {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z), 0.0f};
}

JxAABB sbcTransformBox(const JxAABB& box, const JxMatrix44& m) {
    const float c[3] = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const float h[3] = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f};
    float unit[3][3];
    float scale[3];
    for (int r = 0; r < 3; ++r) {
        const float* row = m.m[r];
        const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
        scale[r] = len;
        // A row of length zero becomes a zero row instead of dividing by zero, so that axis adds
        // nothing to the centre or the reach.
        for (int k = 0; k < 3; ++k) unit[r][k] = len > 0.0f ? row[k] / len : 0.0f;
    }
    float centre[3];
    float reach[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = c[0] * unit[0][k] + c[1] * unit[1][k] + c[2] * unit[2][k] + m.m[3][k];
        // The farthest corner along axis k: every scaled row's half extent taken on its side.
        reach[k] = std::fabs(h[0] * scale[0] * unit[0][k]) + std::fabs(h[1] * scale[1] * unit[1][k]) +
                   std::fabs(h[2] * scale[2] * unit[2][k]);
    }
    JxAABB out;
    out.min = {centre[0] - reach[0], centre[1] - reach[1], centre[2] - reach[2], 0.0f};
    out.max = {centre[0] + reach[0], centre[1] + reach[1], centre[2] + reach[2], 0.0f};
    return out;
}

namespace {

JxAABB sbcStaticBox(const rCollision& data) {
    const auto& h = data.getHeader();
    JxAABB box;
    box.min = {h.boundsMin.x, h.boundsMin.y, h.boundsMin.z, 0.0f};
    box.max = {h.boundsMax.x, h.boundsMax.y, h.boundsMax.z, 0.0f};
    return box;
}

// The box through the current matrix and, while moving, the previous one too.
JxAABB sbcMovedBox(const JxAABB& box, const nCollision::cScrCollisionMoveMatrix& mm) {
    JxAABB out = sbcTransformBox(box, *mm.mpMatrix[0]);
    // The union of both placements covers the start and the end of the move; a still object skips
    // the second transform.
    if (!mm.mStill) mergeAABB(&out, out, sbcTransformBox(box, *mm.mpMatrix[2]));
    return out;
}

// Null while no collision system exists, so callers test it and otherwise change only their own
// fields.
sCollision::cSbcArrayBP* sbcBroadPhase() {
    sCollision* system = sCollision::getInstance();
    return system ? system->mpSbcArray : nullptr;
}

}  // namespace

// [SECTION] Parts

uint32_t sCollision::Sbc::Parts::setMatrix(const JxMatrix44* m, bool still) {
    // Only a non-null matrix is refused; a null one still reaches the move matrix of an inactive
    // part, so it can be cleared.
    if (!mActive && m) return 7;
    return mMoveMatrix.update(m, still, true);
}

bool sCollision::Sbc::Parts::getStaticAABB(JxAABB* out) const {
    // The index is checked against the static data because the parts count is set separately and
    // may exceed it. `out` stays untouched on false.
    if (!mpOwner || !mpOwner->mpStaticData || mPartIndex >= mpOwner->mpStaticData->getPartCount()) return false;
    const rCollision::Part& p = mpOwner->mpStaticData->getParts()[mPartIndex];
    out->min = {p.boxMin.x, p.boxMin.y, p.boxMin.z, 0.0f};
    out->max = {p.boxMax.x, p.boxMax.y, p.boxMax.z, 0.0f};
    return true;
}

bool sCollision::Sbc::Parts::getAABB(JxAABB* out) const {
    JxAABB box;
    if (!getStaticAABB(&box)) return false;
    if (!mMoveMatrix.mHasMatrix) {
        *out = box;
        return true;
    }
    box = sbcMovedBox(box, mMoveMatrix);
    // The margin applies only to a part that holds a matrix; without one the stored box is
    // returned exactly.
    box.min = {box.min.x - 1.0f, box.min.y - 1.0f, box.min.z - 1.0f, 0.0f};
    box.max = {box.max.x + 1.0f, box.max.y + 1.0f, box.max.z + 1.0f, 0.0f};
    *out = box;
    return true;
}

// [SECTION] Objects

sCollision::Sbc::Sbc() = default;

sCollision::Sbc::~Sbc() { unregister(); }

void sCollision::Sbc::unregister() {
    if (mpStaticData) {
        // The pointer is kept in a local because the member is cleared before the release, while
        // the parts are reset with the static data still attached.
        rCollision* data = mpStaticData;
        // Parts go first: resetting them may bring the whole-object leaf back.
        setPartsCount(0);
        mpStaticData = nullptr;
        // Gives back a reference only if one was taken, and the flag is cleared so that a second
        // call releases nothing.
        if (mHoldsDataRef) data->release();
        mHoldsDataRef = 0;
    } else {
        setPartsCount(0);
    }
    if (cSbcArrayBP* bp = sbcBroadPhase())
        bp->removeWholeLeaf(this);
    else
        mpLeaf = nullptr, mLeafState = -1;
}

void sCollision::Sbc::setGroupMask(uint32_t mask) {
    // The old index is read before the filter overwrites it, since the broad phase needs it to
    // find the leaves in their present group.
    const uint32_t old = mFilter.mScrGroupIndex;
    mFilter.setGroupMask(mask);
    if (cSbcArrayBP* bp = sbcBroadPhase()) bp->moveGroupIndex(this, old, mFilter.mScrGroupIndex);
}

void sCollision::Sbc::destroyParts() {
    if (!mpParts) return;
    // The parts were built by placement new in one raw block, so each destructor is run by hand
    // before the block is freed.
    for (uint32_t i = 0; i < mPartsCount; ++i) mpParts[i].~Parts();
    jxFreeFor(Parts::DTI, mpParts);
    mpParts = nullptr;
    mPartsCount = 0;
}

bool sCollision::Sbc::setPartsCount(uint32_t n) {
    cSbcArrayBP* bp = sbcBroadPhase();
    if (n != mPartsCount || !mpParts) {
        // Each part is reset through the broad phase while its memory still exists, so that no
        // leaf is left for a part about to be destroyed.
        for (uint32_t i = 0; i < mPartsCount; ++i) {
            cSbcMoveResetReserveInfo reset;
            reset.mpTargetSbc = this;
            reset.mpTargetPart = &mpParts[i];
            if (bp) bp->applyPartReset(reset);
        }
        destroyParts();
        mPartsWithLeaf = 0;
        if (n > 0) {
            void* block = jxAllocateFor(Parts::DTI, sizeof(Parts) * n);
            // On failure the object is left with no parts and a count of 0, because destroyParts
            // has already run.
            if (!block) return false;
            mpParts = static_cast<Parts*>(block);
            for (uint32_t i = 0; i < n; ++i) new (&mpParts[i]) Parts();
        }
        mPartsCount = n;
    }
    // Runs for an unchanged count too, so an existing part is made active again and its leaf
    // fields are cleared.
    for (uint32_t i = 0; i < mPartsCount; ++i) {
        Parts& p = mpParts[i];
        p.mpLeaf = nullptr;
        p.mLeafState = -1;
        p.mActive = 1;
        p.mpOwner = this;
        p.mPartIndex = i;
    }
    if (mPartsActive && bp) {
        for (uint32_t i = 0; i < mPartsCount; ++i) {
            cSbcMoveReserveInfo move;
            move.mpTargetSbc = this;
            move.mpTargetPart = &mpParts[i];
            move.mStillFlag = 1;
            move.mMoveMatrix = JxMatrix44::identity();
            bp->applyPartMove(move);
        }
    }
    return true;
}

bool sCollision::Sbc::getAABB(JxAABB* out, bool withParts) const {
    if (!mpStaticData) return false;
    const JxAABB box = sbcStaticBox(*mpStaticData);
    // False here does not mean failure: `out` holds the static box. Without static data the result
    // is also false, but `out` is not written.
    if (!mMoveMatrix.mHasMatrix) {
        *out = box;
        return false;
    }
    JxAABB result = sbcMovedBox(box, mMoveMatrix);
    // Moved parts widen the whole box only while no part has a leaf of its own. Each part box
    // merged here already includes its margin of 1.
    if (withParts && mPartsWithLeaf == 0) {
        for (uint32_t i = 0; i < mPartsCount; ++i) {
            JxAABB partBox;
            if (mpParts[i].mMoveMatrix.mHasMatrix && mpParts[i].getAABB(&partBox)) mergeAABB(&result, result, partBox);
        }
    }
    *out = result;
    return true;
}

// [SECTION] Geometry-unit registry

namespace {

int32_t sbcRegistrySlot() {
    const int32_t s = getCollisionThreadSlot();
    // A thread without a valid slot number falls back to the shared "other" slot, so the result
    // always indexes the queue arrays.
    return s >= 0 && s < kCollisionSlotCount ? s : kCollisionSlotOther;
}

}  // namespace

sCollision::SbcObject::SbcObject() = default;

sCollision::SbcObject::~SbcObject() {
    // The trees go first (their destructors), the infos here: the registered ones, those whose
    // add was never applied and those a purge dropped. Removal queues hold registered infos.
    // A unit that outlives the registry forgets its record.
    auto drop = [](cRegisterInfo* info) {
        // The unit's pointer is cleared only if it still names this record; a unit that has since
        // taken another keeps it.
        if (info->mpUnit && info->mpUnit->mpRegisterInfo == info) info->mpUnit->mpRegisterInfo = nullptr;
        delete info;
    };
    for (cRegisterInfo* info : mRegistered) drop(info);
    for (auto& queue : mAddQueues)
        for (cRegisterInfo* info : queue) drop(info);
    for (cRegisterInfo* info : mDropped) drop(info);
}

bool sCollision::SbcObject::isMoving(const uScrollCollisionGeometry& unit) {
    // A unit without a matrix counts as still.
    return unit.mMoveMatrix.mHasMatrix && !unit.mMoveMatrix.mStill;
}

sCollision::SbcObject::cRegisterInfo* sCollision::SbcObject::add(uScrollCollisionGeometry* unit) {
    const int32_t slot = sbcRegistrySlot();
    auto* info = new cRegisterInfo();
    if (!info) return nullptr;
    info->mpUnit = unit;
    // The record stays unregistered until flushAdds takes it in, so remove and update ignore it
    // until then.
    append16(mAddQueues[slot], info);
    mPendingAdds.fetch_add(1);
    return info;
}

void sCollision::SbcObject::remove(cRegisterInfo* info) {
    if (!info || !info->mRegistered) return;
    const int32_t slot = sbcRegistrySlot();
    // Cleared before queueing, so a second request returns at the guard above. Queued twice, the
    // record would be deleted twice by flushRemoves.
    info->mRegistered = 0;
    append16(mRemoveQueues[slot], info);
    mPendingRemoves.fetch_add(1);
}

void sCollision::SbcObject::detach(cRegisterInfo* info) {
    if (!info) return;
    destroyLeaf(info);
    // With no unit, a record still waiting in an add queue is deleted by flushAdds instead of
    // being registered.
    info->mpUnit = nullptr;
    // Still registered: its removal deletes the record at the next step.
    if (info->mRegistered) remove(info);
}

void sCollision::SbcObject::destroyLeaf(cRegisterInfo* info) {
    // The tree is found from the record's own state and index, not the unit's, which may have
    // changed or gone. Resetting the state to -1 afterwards makes a later call skip the tree, as
    // when flushRemoves meets a detached record.
    if (info->mLeafState == 0 || info->mLeafState == 1) {
        cDynamicBVHCollision& tree = getTree(info->mLeafState == 1, info->mGroupIndex);
        tree.destroyLeaf(info->mpLeaf);
        if (mPurge) tree.deleteRecycledNodes();
    }
    info->mpLeaf = nullptr;
    info->mLeafState = -1;
}

void sCollision::SbcObject::flushAdds() {
    if (mPendingAdds.load() <= 0) return;
    mPendingAdds.store(0);
    for (auto& queue : mAddQueues) {
        for (cRegisterInfo* info : queue) {
            uScrollCollisionGeometry* unit = info->mpUnit;
            if (!unit) {
                // The unit went away before its registration was taken in.
                delete info;
                continue;
            }
            info->mRegistered = 1;
            append16(mRegistered, info);
            // The bounds must be current before createLeaf reads them.
            unit->updateBounds();
            const bool moving = isMoving(*unit);
            // The mask keeps the index within the 32 trees of each kind: 33 becomes 1.
            info->mGroupIndex = unit->ScrollCollisionFilter.mScrGroupIndex & 31;
            info->mpLeaf = getTree(moving, info->mGroupIndex).createLeaf(unit->mAABB, unit);
            // If no leaf could be made the state is -1, and the next update of the unit tries
            // again.
            info->mLeafState = info->mpLeaf ? (moving ? 1 : 0) : -1;
        }
        queue.clear();
    }
    mPurge = 0;
}

void sCollision::SbcObject::flushRemoves() {
    if (mPendingRemoves.load() <= 0) return;
    mPendingRemoves.store(0);
    for (auto& queue : mRemoveQueues) {
        for (cRegisterInfo* info : queue) {
            destroyLeaf(info);
            auto it = std::find(mRegistered.begin(), mRegistered.end(), info);
            if (it != mRegistered.end()) mRegistered.erase(it);
            // Done before the delete, so the unit is not left pointing at a freed record.
            if (info->mpUnit && info->mpUnit->mpRegisterInfo == info) info->mpUnit->mpRegisterInfo = nullptr;
            delete info;
        }
        queue.clear();
    }
}

void sCollision::SbcObject::update(cRegisterInfo* info) {
    if (!info || !info->mRegistered || !info->mpUnit) return;
    const uScrollCollisionGeometry& unit = *info->mpUnit;
    const bool moving = isMoving(unit);
    const int32_t state = moving ? 1 : 0;
    const uint32_t index = unit.ScrollCollisionFilter.mScrGroupIndex & 31;
    // A still unit in group 3 that starts to move has state 0 against a wanted 1, so its leaf
    // leaves tree A at 3 and a new one is made in tree B at 3.
    if (info->mLeafState != state || info->mGroupIndex != index || !info->mpLeaf) {
        // Into the other tree (or, when the unit changed its group, the tree of its new index).
        destroyLeaf(info);
        // Stored only after destroyLeaf, which needs the old index to reach the right tree.
        info->mGroupIndex = index;
        info->mpLeaf = getTree(moving, index).createLeaf(unit.mAABB, info->mpUnit);
        info->mLeafState = info->mpLeaf ? state : -1;
        return;
    }
    getTree(moving, index).updateLeaf(unit.mAABB, info->mpLeaf, 2);
}

void sCollision::SbcObject::step() {
    flushAdds();
    flushRemoves();
    // A refresh may move leaves but never changes the list.
    for (size_t i = 0; i < mRegistered.size(); ++i)
        if (uScrollCollisionGeometry* unit = mRegistered[i]->mpUnit) unit->update();
    // destroyLeaf reads this flag during the removals, so it is cleared at the end; flushAdds
    // clears it sooner when it has adds to apply.
    mPurge = 0;
}

void sCollision::SbcObject::shiftOrigin(const JxVector3& o) {
    auto placed = [&](const JxMatrix44& m) {
        JxMatrix44 r = m;
        // The translation is replaced, not added to, so each unit ends up at the same `o`; only
        // the upper rows are kept.
        r.m[3][0] = o.x;
        r.m[3][1] = o.y;
        r.m[3][2] = o.z;
        r.m[3][3] = 1.0f;
        return r;
    };
    for (size_t i = 0; i < mRegistered.size(); ++i) {
        uScrollCollisionGeometry* unit = mRegistered[i]->mpUnit;
        if (!unit) continue;
        // Both matrices are copied before the first reserveMatrix call, which may change what the
        // pointers show.
        const JxMatrix44 cur = placed(*unit->mMoveMatrix.mpMatrix[0]);
        const JxMatrix44 prev = placed(*unit->mMoveMatrix.mpMatrix[2]);
        if (isMoving(*unit)) {
            // The previous placement goes in first and the current one after it, each followed by
            // an update, so the order of the motion is kept.
            unit->reserveMatrix(prev, false);
            unit->update();
            unit->reserveMatrix(cur, false);
            unit->update();
        } else {
            unit->reserveMatrix(cur, true);
            unit->update();
        }
    }
}

void sCollision::SbcObject::purge() {
    for (auto& tree : mTreesA) tree.deleteRecycledNodes();
    for (auto& tree : mTreesB) tree.deleteRecycledNodes();
    for (auto& queue : mAddQueues) {
        // Nothing else owns a record whose add is dropped, so it is kept here for the destructor
        // to delete.
        for (cRegisterInfo* info : queue) mDropped.push_back(info);
        queue.clear();
    }
    // A dropped removal leaves its info registered again, so that it can be asked once more.
    for (auto& queue : mRemoveQueues) {
        for (cRegisterInfo* info : queue) info->mRegistered = 1;
        queue.clear();
    }
    // The flush methods test these counts before looking at the queues, so they must return to
    // zero with them.
    mPendingAdds.store(0);
    mPendingRemoves.store(0);
}
