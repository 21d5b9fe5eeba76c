/*
 * Keeps the registered static collision objects in an array indexed by handle, and keeps their
 * leaves in the tree that fits their matrix state and group index. registerSbc fills a slot and
 * puts the first leaf in group 0; the apply functions then carry out move and reset records,
 * updating the matrix first and the leaf after it. A leaf can only be destroyed through the tree
 * that made it, and that tree is found again from the stored leaf state and the group index, so
 * these fields must change together with the leaf. Part leaves gained or lost are reported to
 * onPartLeafChanged, whose count decides whether the whole-object leaf exists.
 */
#include "engine/collision/scroll/broad_phase.h"

#include <cstring>

#include "engine/collision/scroll/deferred_records.h"
#include "engine/collision/scroll/static_collision_file.h"

JX_DEFINE_CLASS(sCollision::cSbcArrayBP, sCollision::cColArray, 0);
JX_DEFINE_CLASS(sCollision::cSbcArrayBP::cDBVTMaster, JxObject, 0);

namespace {

// Whole-object leaf state to tree group: -1 group 0, 1 group 1, 0 group 2.
uint32_t bpWholeGroup(int32_t state) { return state == -1 ? 0u : state == 1 ? 1u : 2u; }
// Part leaf state to tree group: 0 group 3, 1 group 4.
uint32_t bpPartGroup(int32_t state) { return state == 0 ? 3u : 4u; }

// Bounds from the data's header, with no matrix applied, so they fit an object that has not been
// moved.
JxAABB bpStaticBox(const rCollision& data) {
    const auto& h = data.getHeader();
    JxAABB box;
    box.min = {h.boundsMin.x, h.boundsMin.y, h.boundsMin.z, 0.0f};
    box.max = {h.boundsMax.x, h.boundsMax.y, h.boundsMax.z, 0.0f};
    return box;
}

}  // namespace

sCollision::cSbcArrayBP::cSbcArrayBP() { setAutoDelete(true); }

// The registered objects remove their leaves while the trees still exist.
sCollision::cSbcArrayBP::~cSbcArrayBP() { clearObjects(); }

void sCollision::cSbcArrayBP::clearObjects() {
    for (uint32_t i = 0; i < mLength; ++i) {
        JxObject* o = mpArray[i];
        // The entry is nulled before the delete, so getSbc answers null for this slot while the
        // object's destructor runs. The array storage itself is freed only after the last object
        // is gone.
        mpArray[i] = nullptr;
        if (o && mAutoDelete) delete o;
    }
    mLength = 0;
    if (mpArray) JxArray::freeStorage(mpArray);
    mpArray = nullptr;
    mCapacity = 0;
}

// Neither changes mLength nor deletes an object already stored at the index. The cast is
// unchecked, so the value must be an Sbc.
void sCollision::cSbcArrayBP::setAt(JxObject* value, uint32_t index) {
    if (value) static_cast<Sbc*>(value)->mHandle = index;
    if (index < mCapacity) mpArray[index] = value;
}

void sCollision::cSbcArrayBP::reserveTreeNodes(const cSystemInitializeParam& params) {
    for (uint32_t i = 0; i < kGroupIndices; ++i)
        for (uint32_t g = 0; g < kGroups; ++g) {
            const uint32_t n = params.getReservedNodes(g, i);
            if (n) mTrees[g][i].reserveNodes(n);
        }
}

void sCollision::cSbcArrayBP::resetTrees() {
    for (uint32_t i = 0; i < kGroupIndices; ++i) {
        mTrees[0][i].reset();
        mTrees[3][i].reset();
        mTrees[4][i].reset();
    }
}

// Growth is linear: a full array of 16 entries becomes 32, then 48. On a failed allocation the old
// block, length and capacity stay as they were, so the existing handles remain valid.
bool sCollision::cSbcArrayBP::growStorage() {
    const uint32_t capacity = mCapacity + kGrowStep;
    auto** block = static_cast<JxObject**>(JxArray::allocStorage(sizeof(JxObject*) * capacity));
    if (!block) return false;
    std::memset(block, 0, sizeof(JxObject*) * capacity);
    if (mpArray) {
        std::memcpy(block, mpArray, sizeof(JxObject*) * mLength);
        JxArray::freeStorage(mpArray);
    }
    mpArray = block;
    mCapacity = capacity;
    return true;
}

// Picks the slot in three steps: with reuse 0, an object that already holds the same data is
// answered unchanged; otherwise the first slot that is empty or whose object has no data is taken;
// otherwise the array is extended by one. With slots 0 and 2 in use and slot 1 without data, the
// new handle is 1. Answers 0xffffffff when the storage cannot grow.
uint32_t sCollision::cSbcArrayBP::registerSbc(rCollision* data, int32_t typeValue, uint8_t groupIndex, uint8_t reuse,
                                              uint8_t partsActive) {
    // Null data is kept out of this search, since it would match any object that has no data.
    if (!reuse && data) {
        for (uint32_t i = 0; i < mLength; ++i)
            if (Sbc* o = getSbc(i); o && o->mpStaticData == data) return i;
    }
    uint32_t slot = mLength;
    Sbc* object = nullptr;
    for (uint32_t i = 0; i < mLength; ++i) {
        Sbc* o = getSbc(i);
        // An object without data counts as free and is used again in place, so its handle stays
        // the same and no second Sbc is made.
        if (!o || !o->mpStaticData) {
            slot = i;
            object = o;
            break;
        }
    }
    if (slot == mLength) {
        if (mLength == mCapacity && !growStorage()) return 0xffffffffu;
        ++mLength;
        // The slot is within the length from here on, so it must read as null until setAt stores
        // the object.
        mpArray[slot] = nullptr;
    }
    if (!object) {
        object = new Sbc();
        if (!object) return 0xffffffffu;
        setAt(object, slot);
    }
    object->mFilter.mScrType = uint32_t(typeValue);
    object->mHandle = slot;
    const uint32_t oldIndex = object->mFilter.mScrGroupIndex;
    object->mFilter.setGroupIndex(groupIndex);
    moveGroupIndex(object, oldIndex, object->mFilter.mScrGroupIndex);
    ++object->mRegistCount;
    object->mActive = 1;
    object->mPartsActive = partsActive;
    if (object->mpStaticData) {
        if (object->mHoldsDataRef) object->mpStaticData->release();
        object->mHoldsDataRef = 0;
    }
    object->mpStaticData = data;
    if (data) {
        // Remembers whether addRef succeeded, so that release is called only for a reference that
        // was really taken.
        object->mHoldsDataRef = data->addRef() ? 1 : 0;
        object->setPartsCount(data->getPartCount());
    } else {
        object->setPartsCount(0);
        removeWholeLeaf(object);
    }
    if (object->mpStaticData && !object->mpLeaf) {
        object->mpLeaf = mTrees[0][object->mFilter.mScrGroupIndex & 31].createLeaf(bpStaticBox(*data), object);
        object->mLeafState = -1;
    }
    return slot;
}

// Does nothing if a whole leaf already exists, so an object never gets two. States other than -1,
// 0 and 1 are refused, because bpWholeGroup would send them all to group 2.
void sCollision::cSbcArrayBP::addWholeLeaf(Sbc* object, int32_t state) {
    if (!object->mpStaticData || object->mpLeaf) return;
    if (state != -1 && state != 0 && state != 1) return;
    object->mpLeaf = getTree(bpWholeGroup(state), object->mFilter.mScrGroupIndex)
                         .createLeaf(bpStaticBox(*object->mpStaticData), object);
    object->mLeafState = state;
}

void sCollision::cSbcArrayBP::removeWholeLeaf(Sbc* object) {
    if (!object->mpLeaf) return;
    // The tree is looked up before mLeafState is cleared; with the state already -1, a leaf of
    // group 1 or 2 would be looked for in group 0.
    getTree(bpWholeGroup(object->mLeafState), object->mFilter.mScrGroupIndex).destroyLeaf(object->mpLeaf);
    object->mpLeaf = nullptr;
    object->mLeafState = -1;
}

// Each group index has its own tree, so a leaf cannot be carried over: it is destroyed in the old
// tree and made anew in the new one. Going from index 3 to 7, a leaf of state 0 leaves
// mTrees[2][3] for mTrees[2][7]. The state stays the same, so the count of parts with leaves is
// not touched.
void sCollision::cSbcArrayBP::moveGroupIndex(Sbc* object, uint32_t oldIndex, uint32_t newIndex) {
    if (oldIndex == newIndex || !object->mpStaticData) return;
    if (object->mpLeaf) {
        const uint32_t g = bpWholeGroup(object->mLeafState);
        // Copied by value, because the leaf that holds the box is destroyed before the new one is
        // made.
        const JxAABB box = object->mpLeaf->mAABB;
        getTree(g, oldIndex).destroyLeaf(object->mpLeaf);
        object->mpLeaf = getTree(g, newIndex).createLeaf(box, object);
    }
    for (uint32_t i = 0; i < object->mPartsCount; ++i) {
        Sbc::Parts& p = object->mpParts[i];
        if (!p.mpLeaf || (p.mLeafState != 0 && p.mLeafState != 1)) continue;
        const uint32_t g = bpPartGroup(p.mLeafState);
        const JxAABB box = p.mpLeaf->mAABB;
        getTree(g, oldIndex).destroyLeaf(p.mpLeaf);
        p.mpLeaf = getTree(g, newIndex).createLeaf(box, &p);
    }
}

// State -1 stands for no leaf, so only changes from or to -1 alter the count; a part going between
// still and moving passes through without effect. With three parts, the third one to gain a leaf
// raises the count to 3 and the whole leaf is removed. When one of them is reset, the count drops
// to 2 and the whole leaf returns, in the group that the object's own matrix state calls for.
void sCollision::cSbcArrayBP::onPartLeafChanged(Sbc* object, int32_t newState, int32_t oldState) {
    if (newState == oldState) return;
    if (oldState == -1) {
        if (++object->mPartsWithLeaf >= object->mPartsCount) removeWholeLeaf(object);
    } else if (newState == -1) {
        if (object->mPartsWithLeaf > 0) --object->mPartsWithLeaf;
        if (object->mPartsWithLeaf < object->mPartsCount && !object->mpLeaf && object->mpStaticData) {
            const uint32_t i = object->mFilter.mScrGroupIndex;
            if (!object->mMoveMatrix.mHasMatrix) {
                object->mpLeaf = getTree(0, i).createLeaf(bpStaticBox(*object->mpStaticData), object);
                object->mLeafState = -1;
            } else if (object->mMoveMatrix.mStill) {
                addWholeLeaf(object, 0);
            } else {
                object->mpLeaf = getTree(1, i).createLeaf(bpStaticBox(*object->mpStaticData), object);
                object->mLeafState = 1;
            }
        }
    }
}

void sCollision::cSbcArrayBP::applyPartMove(const cSbcMoveReserveInfo& record) {
    Sbc* object = record.mpTargetSbc;
    Sbc::Parts* part = record.mpTargetPart;
    if (!object || !part || !object->mpStaticData || !object->mActive) return;
    // The matrix is set before the box and the still flag are read, so both describe the new
    // placement.
    if (part->setMatrix(&record.mMoveMatrix, record.mStillFlag != 0) == 7) return;
    JxAABB box;
    if (!part->getAABB(&box)) return;
    const bool stillAfter = part->mMoveMatrix.mStill != 0;
    const uint32_t i = object->mFilter.mScrGroupIndex;
    // Taken before the branches below overwrite mLeafState; onPartLeafChanged needs the earlier
    // value to tell a new leaf from a moved one.
    const int32_t oldState = part->mpLeaf ? part->mLeafState : -1;
    if (!part->mpLeaf) {
        part->mpLeaf = getTree(stillAfter ? 3 : 4, i).createLeaf(box, part);
        part->mLeafState = stillAfter ? 0 : 1;
    } else if (stillAfter && oldState == 0) {
        // While the state is unchanged the leaf stays in its tree and only its box is updated. A
        // change between still and moving needs a destroy in one group and a create in the other.
        getTree(3, i).updateLeaf(box, part->mpLeaf, 2);
    } else if (stillAfter) {
        getTree(4, i).destroyLeaf(part->mpLeaf);
        part->mpLeaf = getTree(3, i).createLeaf(box, part);
        part->mLeafState = 0;
    } else if (oldState == 0) {
        getTree(3, i).destroyLeaf(part->mpLeaf);
        part->mpLeaf = getTree(4, i).createLeaf(box, part);
        part->mLeafState = 1;
    } else {
        getTree(4, i).updateLeaf(box, part->mpLeaf, 2);
    }
    onPartLeafChanged(object, part->mLeafState, oldState);
}

// A part without a matrix is left alone, so resetting twice does not lower the count twice.
void sCollision::cSbcArrayBP::resetPart(Sbc* object, Sbc::Parts* part) {
    if (!part->mMoveMatrix.mHasMatrix) return;
    if (!object->mpStaticData || object->mActive) part->mMoveMatrix.update(nullptr, false, true);
    const int32_t oldState = part->mpLeaf ? part->mLeafState : -1;
    if (part->mpLeaf) {
        getTree(bpPartGroup(oldState), object->mFilter.mScrGroupIndex).destroyLeaf(part->mpLeaf);
        part->mpLeaf = nullptr;
        part->mLeafState = -1;
    }
    onPartLeafChanged(object, -1, oldState);
}

void sCollision::cSbcArrayBP::applyPartReset(const cSbcMoveResetReserveInfo& record) {
    if (record.mpTargetSbc && record.mpTargetPart) resetPart(record.mpTargetSbc, record.mpTargetPart);
}

void sCollision::cSbcArrayBP::applyWholeMove(const cSbcMoveReserveInfoAll& record) {
    Sbc* object = record.mpTargetSbc;
    if (!object || !object->mpStaticData) return;
    if (object->mActive) object->mMoveMatrix.update(&record.mMoveMatrix, record.mStillFlag != 0, true);
    // Moving the whole object drops the placements of its single parts. This comes after the
    // object's matrix update because a whole leaf brought back here is placed by that matrix. If
    // both of two parts had leaves and the move is still, the first reset creates the whole leaf
    // in group 2 with the static bounds, and the state 0 branch below then gives it the moved box.
    for (uint32_t p = 0; p < object->mPartsCount; ++p) resetPart(object, &object->mpParts[p]);
    JxAABB box;
    object->getAABB(&box, false);
    const bool stillNow = object->mMoveMatrix.mStill != 0;
    const uint32_t i = object->mFilter.mScrGroupIndex;
    if (!object->mpLeaf) return;
    // The leaf's own state names its tree: a part reset above may just have brought the leaf
    // back, already placed by the new still/moving state rather than by the one before.
    const int32_t state = object->mLeafState;
    if (state == -1) {
        getTree(0, i).destroyLeaf(object->mpLeaf);
        object->mpLeaf = getTree(stillNow ? 2 : 1, i).createLeaf(box, object);
        object->mLeafState = stillNow ? 0 : 1;
    } else if (stillNow && state == 0) {
        getTree(2, i).updateLeaf(box, object->mpLeaf, 2);
    } else if (stillNow) {
        getTree(1, i).destroyLeaf(object->mpLeaf);
        object->mpLeaf = getTree(2, i).createLeaf(box, object);
        object->mLeafState = 0;
    } else if (state == 0) {
        getTree(2, i).destroyLeaf(object->mpLeaf);
        object->mpLeaf = getTree(1, i).createLeaf(box, object);
        object->mLeafState = 1;
    } else {
        getTree(1, i).updateLeaf(box, object->mpLeaf, 2);
    }
}

void sCollision::cSbcArrayBP::applyWholeReset(const cSbcMoveResetReserveInfoAll& record) {
    Sbc* object = record.mpTargetSbc;
    if (!object) return;
    for (uint32_t p = 0; p < object->mPartsCount; ++p) resetPart(object, &object->mpParts[p]);
    // Without a matrix of its own the object is finished here: a whole leaf brought back by the
    // part resets is already in group 0.
    if (!object->mMoveMatrix.mHasMatrix) return;
    object->mMoveMatrix.update(nullptr, false, true);
    // A leaf of state -1 already lies in group 0 with the static bounds, so only leaves of groups
    // 1 and 2 are replaced.
    if (object->mpLeaf && (object->mLeafState == 0 || object->mLeafState == 1)) {
        const uint32_t i = object->mFilter.mScrGroupIndex;
        getTree(bpWholeGroup(object->mLeafState), i).destroyLeaf(object->mpLeaf);
        object->mpLeaf = object->mpStaticData ? getTree(0, i).createLeaf(bpStaticBox(*object->mpStaticData), object)
                                              : nullptr;
        object->mLeafState = -1;
    }
}

void sCollision::cSbcArrayBP::applyRegist(cSbcRegistReserveInfo& record) {
    sCollision* system = sCollision::getInstance();
    if (!system || !system->mpSbcArray) return;
    // Passes reuse 1, so the same data may be registered again as a separate object with its own
    // handle.
    const uint32_t handle = system->mpSbcArray->registerSbc(record.mpStaticData, record.mScrTypeValue,
                                                            record.mScrGroupIndexValue, 1, 0);
    // Comes after registerSbc, which has by then called addRef for the object, so the data is held
    // without a gap.
    record.releaseData();
    // The out value is also written when registration fails, so the receiver must be ready for
    // 0xffffffff.
    if (record.mpHandleOut) *record.mpHandleOut = handle;
}
