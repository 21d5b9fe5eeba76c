#include "engine/collision/scroll/static_query_system.h"

#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_thread_slot.h"

namespace {

// The tree groups of the broad phase and what their leaves are.
enum : uint32_t {
    kSqsResting = 0,       // whole objects without a matrix
    kSqsWholeMoving = 1,   // whole objects whose last update moved
    kSqsWholeStill = 2,    // whole objects with a matrix, still at their last update
    kSqsPartStill = 3,     // parts on their own leaves, still
    kSqsPartMoving = 4,    // parts on their own leaves, moving
};

struct SqsWalk {
    TraverseWork* work;
    const sCollision* system;
    uint32_t group;
};

// The view of an object the traversal reads, with the current matrix slot of the calling
// thread when it carries a transform (`move`, the object's or a part's).
ScrStaticObject sqsView(const sCollision::Sbc& o, const nCollision::cScrCollisionMoveMatrix& move, uint32_t current,
                        bool still) {
    ScrStaticObject v;
    v.resource = o.mpStaticData;
    v.active = o.mActive != 0;
    v.typeBits = o.mFilter.mScrType;
    v.groupBits = o.mFilter.mScrGroup;
    v.groupNumber = o.mFilter.mScrGroupIndex;
    v.owner = o.mpOwner;
    v.identity = &o;
    v.sbcIndex = int32_t(o.mHandle);
    v.moving = move.mHasMatrix != 0;
    v.kind = still;
    if (v.moving) {
        v.matrix = *move.mpMatrix[current];
        v.inverse = *move.mpInverse[current];
        v.matrixStore = move.mpMatrix[current];
        v.inverseStore = move.mpInverse[current];
    }
    if (o.mpParts && o.mPartsCount) {
        v.partEnabled = &o.mpParts[0].mActive;
        v.partStride = uint32_t(sizeof(sCollision::Sbc::Parts));
        v.partContext = &o;
        v.partWithObject = [](const ScrStaticObject& view, uint32_t part) {
            const auto& owner = *static_cast<const sCollision::Sbc*>(view.partContext);
            const sCollision::Sbc::Parts* p = owner.getPart(part);
            return p && p->mpLeaf == nullptr;
        };
    }
    return v;
}

uint32_t sqsLeaf(void*, JxGeometry*, void* object, void* user) {
    SqsWalk& walk = *static_cast<SqsWalk*>(user);
    TraverseWork& work = *walk.work;
    const uint32_t current = walk.system->mCurMatrixSlot[work.threadSlot] % nCollision::cScrCollisionMoveMatrix::kSlots;
    if (walk.group <= kSqsWholeStill) {
        const auto& o = *static_cast<const sCollision::Sbc*>(object);
        const ScrStaticObject v = sqsView(o, o.mMoveMatrix, current, walk.group != kSqsWholeMoving);
        if (!admitObject(work, v)) return 0;
        return traverseObject(work, v);
    }
    const auto& part = *static_cast<const sCollision::Sbc::Parts*>(object);
    if (!part.mpOwner || !part.mActive) return 0;
    const sCollision::Sbc& o = *part.mpOwner;
    const nCollision::cScrCollisionMoveMatrix& move = part.mMoveMatrix.mHasMatrix ? part.mMoveMatrix : o.mMoveMatrix;
    ScrStaticObject v = sqsView(o, move, current, walk.group == kSqsPartStill);
    if (!admitObject(work, v)) return 0;
    const ScrTraverseFilter& param = *work.param;
    if (param.ignoreKind == 1 && param.ignore == &o && param.ignorePart == int32_t(part.mPartIndex)) return 0;
    return traverseObject(work, v, int32_t(part.mPartIndex));
}

bool sqsMatch(const void* context, uint32_t word, uint32_t mask) {
    (void)context;
    const sCollision* system = sCollision::getInstance();
    if (!system) return (word & mask & sCollision::kAttributeBits) != 0;
    return system->isAttributeMatch(mask, &word);
}

uint32_t sqsClassify(const void* context, uint32_t word, const JxVector3& normal) {
    const auto& param = *static_cast<const sCollision::Param*>(context);
    const sCollision* system = sCollision::getInstance();
    if (!system) return normal.y > 0.5f ? 1u : (normal.y < -0.5f ? 8u : 4u);
    return system->classifySurface(param.mClassMode & 0xffffu, normal, word);
}

bool sqsFilter(void* object, const ScrHitLocation& hit, uint32_t word) {
    const auto& param = *static_cast<const sCollision::Param*>(object);
    sCollision::SbcInfo record;
    toSbcInfo(hit, &record);
    return param.mFilter(param.mpFilterObject, &record, word);
}

}  // namespace

ScrTraverseFilter makeTraverseFilter(const sCollision::Param& param, const sCollision*) {
    ScrTraverseFilter f;
    f.typeMask = param.mTypeMask;
    f.groupMask = param.mGroupMask;
    f.attributeMask = param.mAttributeMask;
    f.kindFlags = param.mKindFlags;
    f.ignoreOwner = param.mpIgnoreOwner;
    f.ignoreKind = param.mIgnoreKind;
    f.ignore = param.mpIgnore;
    f.ignorePart = -1;
    if (param.mIgnoreKind == 1 && param.mpIgnore2)
        f.ignorePart = int32_t(static_cast<const sCollision::Sbc::Parts*>(param.mpIgnore2)->mPartIndex);
    if (param.mpFilterObject && param.mFilter) {
        // The block's own filter on a hit record, through the block.
        f.filterObject = const_cast<sCollision::Param*>(&param);
        f.filter = sqsFilter;
        f.filterWord = param.mFilterWord;
    }
    f.context = &param;
    f.attributeMatch = sqsMatch;
    f.classify = sqsClassify;
    f.rejectBehind = param.mFlgRejectBehind != 0;
    return f;
}

void toSbcInfo(const ScrHitLocation& hit, sCollision::SbcInfo* out) {
    const sCollision* system = sCollision::getInstance();
    const int32_t slotValue = getCollisionThreadSlot();
    const uint32_t slot = slotValue < 0 || slotValue >= kCollisionSlotCount ? uint32_t(kCollisionSlotOther)
                                                                             : uint32_t(slotValue);
    if (system && hit.sbcIndex >= 0 && hit.part >= 0 && system->mpSbcArray &&
        system->mpSbcArray->getSbc(uint32_t(hit.sbcIndex))) {
        out->setTriangle(hit.sbcIndex, hit.part, system->mCurMatrixSlot[slot], system->mOldMatrixSlot[slot]);
    } else {
        out->clear();
        if (hit.resource && hit.part >= 0) {
            out->mPartIndex = hit.part;
            out->mpPartData = &hit.resource->getParts()[hit.part];
            out->mpVertices = hit.resource->getVertices() + out->mpPartData->firstVertex;
        }
    }
    if (!hit.resource || hit.part < 0 || hit.triangle < 0) return;
    const rCollision::Part& part = hit.resource->getParts()[hit.part];
    out->mPrimIndex = hit.entry;
    out->mTriangleIndex = hit.triangle - int32_t(part.firstTriangle);
    out->mpTriangle = &hit.resource->getTriangles()[hit.triangle];
    const uint16_t a = out->mpTriangle->attribute;
    out->mpAttribute = a < hit.resource->getAttributeCount() ? &hit.resource->getAttributes()[a] : nullptr;
}

uint32_t traverseSystemObjects(const JxGeometry* shape, TraverseWork& work) {
    const sCollision* system = sCollision::getInstance();
    if (!system || !system->mpSbcArray || !shape) return 0;
    const sCollision::cSbcArrayBP& array = *system->mpSbcArray;
    const uint32_t groupMask = work.param->groupMask;
    uint32_t result = 0;
    // Resting objects, the whole objects that move (still, then moving), then the parts on
    // leaves of their own.
    const uint32_t order[5] = {kSqsResting, kSqsWholeStill, kSqsWholeMoving, kSqsPartStill, kSqsPartMoving};
    for (uint32_t group : order) {
        SqsWalk walk{&work, system, group};
        for (uint32_t i = 0; i < 32; ++i) {
            if (!(groupMask >> i & 1u)) continue;
            const cDynamicBVHCollision& tree = array.getTree(group, i);
            if (!tree.hasRoot()) continue;
            result |= const_cast<cDynamicBVHCollision&>(tree).query(const_cast<JxGeometry*>(shape), nullptr, sqsLeaf,
                                                                    &walk, 0, int32_t(work.threadSlot));
        }
    }
    work.sbc = nullptr;
    return result;
}

bool sweepSphereSbcTriangle(sCollision::SbcInfo& hit, const JxVector3& offset, const JxVector3& motion,
                            const JxSphere& sphere, JxContact& contact, bool* edge, JxTriangle* triangle,
                            float* planeDistance) {
    const sCollision* system = sCollision::getInstance();
    if (!system || !system->mpSbcArray || hit.mDataSbcIndex < 0 || hit.mPartIndex < 0) return false;
    const sCollision::Sbc* object = system->mpSbcArray->getSbc(uint32_t(hit.mDataSbcIndex));
    if (!object || !object->mpStaticData) return false;
    const rCollision& res = *object->mpStaticData;
    if (uint32_t(hit.mPartIndex) >= res.getPartCount()) return false;
    ScrEntryHit entry;
    if (!sweepSphereSbcEntry(res, uint32_t(hit.mPartIndex), uint32_t(hit.mPrimIndex), offset, motion, sphere, contact,
                             entry))
        return false;
    const rCollision::Part& part = res.getParts()[hit.mPartIndex];
    hit.mTriangleIndex = int32_t(entry.triangle - part.firstTriangle);
    hit.mpTriangle = &res.getTriangles()[entry.triangle];
    if (edge) *edge = entry.edge;
    if (triangle) *triangle = entry.vertices;
    if (planeDistance) *planeDistance = entry.planeDistance;
    return true;
}
