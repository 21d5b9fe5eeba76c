#include "engine/collision/scroll/static_query_system.h"

#include <cmath>

#include "engine/collision/resource/skin_mesh_registry.h"
#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/cell_cast.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/collision/system/result_pool.h"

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
    f.geometryUnits = param.mFlgUseGeometryUnits != 0;
    f.skinMeshes = param.mFlgUseSkinMeshes != 0;
    return f;
}

void toSbcInfo(const ScrHitLocation& hit, sCollision::SbcInfo* out) {
    if (hit.skin) {
        // A skinned mesh's triangle: the mesh, its part, sub-part and the index within it.
        out->setOwnerTriangle(const_cast<sCollision::cSkinMeshOwner*>(hit.skin), hit.part, uint16_t(hit.skinSub),
                              hit.triangle);
        return;
    }
    if (hit.field) {
        // A height-field cell: the field's index, the cell and the triangle met.
        out->clear();
        out->setHeightFieldTriangle(hit.fieldIndex, hit.cellTriangle > 0 ? 1 : 0, hit.cellX, hit.cellZ);
        return;
    }
    const sCollision* system = sCollision::getInstance();
    const int32_t slotValue = getCollisionThreadSlot();
    const uint32_t slot = slotValue < 0 || slotValue >= kCollisionSlotCount ? uint32_t(kCollisionSlotOther)
                                                                             : uint32_t(slotValue);
    if (hit.unit) {
        // A geometry unit's entry: the unit with its move matrix at the thread's slots, and the
        // entry, whose attribute word the record then answers.
        out->setGeometryObject(hit.unit, system ? system->mCurMatrixSlot[slot] : 0u,
                               system ? system->mOldMatrixSlot[slot] : 2u);
        out->mGeometryIndex = hit.entry >= 0 ? uint32_t(hit.entry) : 0u;
        return;
    }
    if (system && hit.sbcIndex >= 0 && hit.part >= 0 && system->mpSbcArray &&
        system->mpSbcArray->getSbc(uint32_t(hit.sbcIndex))) {
        out->setTriangle(hit.sbcIndex, hit.part, system->mCurMatrixSlot[slot], system->mOldMatrixSlot[slot]);
        // A part without a matrix of its own moves with its object.
        const sCollision::Sbc* object = system->mpSbcArray->getSbc(uint32_t(hit.sbcIndex));
        const sCollision::Sbc::Parts* p = object->getPart(uint32_t(hit.part));
        if ((!p || !p->mMoveMatrix.mHasMatrix) && object->mMoveMatrix.mHasMatrix)
            out->takeMoveMatrix(object->mMoveMatrix, system->mCurMatrixSlot[slot], system->mOldMatrixSlot[slot]);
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

uint32_t traverseSystemObjects(TraverseWork& work) {
    const sCollision* system = sCollision::getInstance();
    const JxGeometry* query = traverseQueryShape(work);
    if (!system || !system->mpSbcArray || !query) return 0;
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
            result |= const_cast<cDynamicBVHCollision&>(tree).query(const_cast<JxGeometry*>(query), nullptr, sqsLeaf,
                                                                    &walk, 0, int32_t(work.threadSlot));
        }
    }
    work.sbc = nullptr;
    return result;
}

// [SECTION] Geometry units

namespace {

uint32_t sqsVisitUnit(void*, JxGeometry* shape, void* object, void* user) {
    TraverseWork& work = *static_cast<TraverseWork*>(user);
    auto* unit = static_cast<uScrollCollisionGeometry*>(object);
    if ((unit->mStateWord & 7u) != 2u || !(unit->mStateWord & 0x400u)) return 0;
    if (unit->mpOwner && unit->mpOwner == work.param->ignoreOwner) return 0;
    const auto step = work.stages[work.stage].unitStep;
    return step ? uint32_t(uint8_t(step(work.owner, shape, work, unit, work.info))) : 0u;
}

}  // namespace

uint32_t sCollision::traverseGeometryUnits(TraverseWork& work) {
    const sCollision* system = getInstance();
    SbcObject* registry = system ? system->mpSbcObject : nullptr;
    const JxGeometry* query = traverseQueryShape(work);
    if (!registry || !registry->mEnabled || !query) return 0;
    uint32_t result = 0;
    for (uint32_t i = 0; i < SbcObject::kGroupIndices; ++i) {
        if (!(work.param->groupMask >> i & 1u)) continue;
        JxGeometry* shape = const_cast<JxGeometry*>(query);
        result |= registry->getTree(false, i).query(shape, nullptr, sqsVisitUnit, &work, 0, -1);
        result |= registry->getTree(true, i).query(shape, nullptr, sqsVisitUnit, &work, 0, -1);
    }
    return result;
}

// [SECTION] Re-tests of earlier hits

namespace {

// The filter shape a begin callback fills for a moving object: a segment for a segment query,
// a box otherwise (fourth words 0).
struct SqsFilters {
    JxGeomLineSegment segment;
    JxGeomAABB box;
    SqsFilters() {
        segment.mLineSegment.p0.w = segment.mLineSegment.p1.w = 0.0f;
        box.mAABB.min.w = box.mAABB.max.w = 0.0f;
    }
    JxGeometry* pick(const JxGeometry* query) {
        return query && query->getType() == kJxGeomLineSegment ? static_cast<JxGeometry*>(&segment)
                                                                : static_cast<JxGeometry*>(&box);
    }
};

// A static object's triangle entry named by a record, as the walks would meet it: the view of
// its object (through the part's own matrix when it moves on its own) and the hit location.
struct SqsRecordHit {
    ScrStaticObject view;
    ScrHitLocation hit;
    const sCollision::Sbc* object = nullptr;
    int32_t part = -1;
    uint32_t entry = 0;
};

// False for a slot, part or entry the system no longer holds, a part that is not enabled, or an
// object the work record's filter rejects.
bool sqsResolve(const sCollision& system, const TraverseWork& work, int32_t slot, int32_t part, int32_t entry,
                SqsRecordHit* out) {
    const sCollision::Sbc* o = system.getSbc(slot);
    if (!o || !o->mpStaticData || part < 0 || entry < 0) return false;
    const rCollision& res = *o->mpStaticData;
    if (uint32_t(part) >= res.getPartCount()) return false;
    const uint32_t first = res.getParts()[part].firstItem;
    const uint32_t end = uint32_t(part) + 1 < res.getPartCount() ? res.getParts()[part + 1].firstItem : res.getItemMapCount();
    if (first + uint32_t(entry) >= end) return false;
    const sCollision::Sbc::Parts* p = o->getPart(uint32_t(part));
    if (p && !p->mActive) return false;
    const nCollision::cScrCollisionMoveMatrix& move = p && p->mMoveMatrix.mHasMatrix ? p->mMoveMatrix : o->mMoveMatrix;
    const uint32_t current = system.mCurMatrixSlot[work.threadSlot] % nCollision::cScrCollisionMoveMatrix::kSlots;
    out->view = sqsView(*o, move, current, move.mStill != 0);
    if (!admitObject(work, out->view)) return false;
    out->hit = makeHitLocation(out->view);
    out->hit.part = part;
    out->object = o;
    out->part = part;
    out->entry = uint32_t(entry);
    return true;
}

// The box of the entry's triangle, or of both triangles of a pair, in the part's frame.
JxAABB sqsEntryBox(const rCollision& res, uint32_t part, uint32_t entry) {
    const ScrEntryFields e = scrReadEntry(res.getItemMap()[res.getParts()[part].firstItem + entry]);
    JxAABB box{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 0.0f}};
    auto add = [&](uint32_t local) {
        const uint32_t index = scrTriangleIndex(res, part, local);
        if (index >= res.getTriangleCount()) return;
        const JxTriangle t = scrTriangleVertices(res, part, index);
        for (int k = 0; k < 3; ++k) {
            const JxVector3& v = scrCorner(t, k);
            box.min = JxVector3{std::fmin(box.min.x, v.x), std::fmin(box.min.y, v.y), std::fmin(box.min.z, v.z), 0.0f};
            box.max = JxVector3{std::fmax(box.max.x, v.x), std::fmax(box.max.y, v.y), std::fmax(box.max.z, v.z), 0.0f};
        }
    };
    add(e.first);
    if (e.isPair()) add(e.second);
    return box;
}

// Whether the entry's box passes the test shape (no shape: no test).
bool sqsEntryPasses(const SqsRecordHit& r, const JxGeometry* tester) {
    if (!tester) return true;
    return tester->isHitAABB(sqsEntryBox(*r.object->mpStaticData, uint32_t(r.part), r.entry));
}

// The shape a record's entry box is tested with: the alternate filter when in use, the filter
// a moving object's begin filled (in the object's frame), the query shape for a resting one.
const JxGeometry* sqsTester(const TraverseWork& work, const SqsRecordHit& r, const JxGeometry* filter,
                            const JxGeometry* shape) {
    if (work.useAlternate) return work.alternateFilter;
    if (r.hit.moving) return work.stages[work.stage].beginMoving ? filter : nullptr;
    return shape;
}

// A geometry unit's hit location: the unit and its current matrices.
ScrHitLocation sqsUnitHit(const sCollision& system, const TraverseWork& work, uScrollCollisionGeometry* unit) {
    ScrHitLocation h;
    h.unit = unit;
    const nCollision::cScrCollisionMoveMatrix& m = unit->mMoveMatrix;
    h.moving = m.mHasMatrix != 0;
    if (h.moving) {
        const uint32_t current = system.mCurMatrixSlot[work.threadSlot] % nCollision::cScrCollisionMoveMatrix::kSlots;
        h.matrix = m.mpMatrix[current];
        h.inverse = m.mpInverse[current];
    }
    return h;
}

void sqsBeginUnit(TraverseWork& work, ScrHitLocation& hit, JxGeometry* filter) {
    const TraverseStage& stage = work.stages[work.stage];
    if (hit.moving) {
        if (stage.beginMoving) stage.beginMoving(work.owner, work.useAlternate ? nullptr : filter, hit, work.info);
    } else if (stage.beginStatic) {
        stage.beginStatic(work.owner, nullptr, hit, work.info);
    }
}

uint32_t sqsUnitStep(TraverseWork& work, const JxGeometry* shape, uScrollCollisionGeometry* unit) {
    const auto step = work.stages[work.stage].unitStep;
    const JxGeometry* s = work.useAlternate ? work.alternateFilter : shape;
    return step ? uint32_t(uint8_t(step(work.owner, s, work, unit, work.info))) : 0u;
}

// The bit of the cell triangle an entry names (bit 0 triangle 0, bit 1 triangle 1); none for
// any other selector.
uint32_t sqsCellTriangleBit(const sCollision::SbcInfoEntry& e) {
    return e.mCellTriangle == 0 ? 1u : (e.mCellTriangle == 1 ? 2u : 0u);
}

bool sqsSameCell(const sCollision::SbcInfoEntry& a, const sCollision::SbcInfoEntry& b) {
    return !b.mGeometryRef && b.mHeightFieldIndex == a.mHeightFieldIndex && b.mCellX == a.mCellX &&
           b.mCellZ == a.mCellZ;
}

void sqsStart(const JxGeometry* shape, TraverseWork& work) {
    const int32_t slot = getCollisionThreadSlot();
    work.threadSlot = uint32_t(slot < 0 || slot >= kCollisionSlotCount ? kCollisionSlotOther : slot);
    if (shape) shape->getAABB(&work.bounds);
    work.shape = shape;
    work.hit = nullptr;
}

}  // namespace

uint32_t sCollision::retestHits(const JxGeometry* shape, TraverseWork& work) {
    const cResultBuffer* list = work.retestList;
    const sCollision* system = getInstance();
    if (!list || list->mOverflow || !system) return traverseAll(shape, work);
    sqsStart(shape, work);
    const TraverseStage& stage = work.stages[work.stage];
    SqsFilters filters;
    JxGeometry* filter = filters.pick(shape);
    enum { kNone, kMoving, kStatic } lastBegin = kNone;
    const Sbc* begunObject = nullptr;
    int32_t begunPart = -1;
    const uScrollCollisionGeometry* lastUnit = nullptr;
    uint32_t result = 0;
    bool skinned = false;
    for (uint32_t i = 0; i < list->mCount; ++i) {
        const SbcInfoEntry& e = *list->getEntry(i);
        if (e.mGeometryRef) {
            auto* unit = static_cast<uScrollCollisionGeometry*>(system->fromRef(e.mGeometryRef));
            if (!unit) continue;
            if (unit != lastUnit) {
                ScrHitLocation hit = sqsUnitHit(*system, work, unit);
                sqsBeginUnit(work, hit, filter);
                lastUnit = unit;
                lastBegin = hit.moving ? kMoving : kStatic;
                begunObject = nullptr;
            }
            if (sqsUnitStep(work, shape, unit)) result |= 0x20u;
            continue;
        }
        if (e.mHeightFieldIndex >= 0) {
            // A height-field triangle: its cell as the field walk meets it, with only the
            // triangles the list names (the two of one cell usually follow one another).
            uint32_t triangles = sqsCellTriangleBit(e);
            while (i + 1 < list->mCount && sqsSameCell(e, *list->getEntry(i + 1)))
                triangles |= sqsCellTriangleBit(*list->getEntry(++i));
            result |=
                visitHeightFieldTriangles(e.mHeightFieldIndex, e.mCellX, e.mCellZ, triangles, work);
            // The cell was entered in the world frame on a record of its own.
            lastBegin = kNone;
            begunObject = nullptr;
            lastUnit = nullptr;
            continue;
        }
        // Skinned meshes move every step, so a list that names one has the skinned meshes
        // walked again whole.
        if (e.mOwnerRef) {
            skinned = true;
            continue;
        }
        SqsRecordHit r;
        if (!sqsResolve(*system, work, e.mDataSbcIndex, e.mPartIndex, e.mPrimIndex, &r)) continue;
        // One begin per object and part: a moving one is entered whenever another pair was
        // entered since, resting ones share the world frame and are entered once in a row.
        if (r.hit.moving) {
            if (lastBegin != kMoving || begunObject != r.object || begunPart != r.part) {
                if (stage.beginMoving) stage.beginMoving(work.owner, work.useAlternate ? nullptr : filter, r.hit, work.info);
                lastBegin = kMoving;
                begunObject = r.object;
                begunPart = r.part;
            }
        } else if (lastBegin != kStatic) {
            if (stage.beginStatic) stage.beginStatic(work.owner, nullptr, r.hit, work.info);
            lastBegin = kStatic;
            begunObject = r.object;
            begunPart = r.part;
        }
        lastUnit = nullptr;
        if (!sqsEntryPasses(r, sqsTester(work, r, filter, shape))) continue;
        work.sbc = &r.view;
        work.hit = &r.hit;
        result |= traverseTestEntry(work, r.entry);
        work.hit = nullptr;
        work.sbc = nullptr;
    }
    work.shape = shape;
    if (skinned && work.param->skinMeshes) result |= traverseSkinMeshes(work);
    return result;
}

uint32_t sCollision::retestPreviousHit(const JxGeometry* shape, TraverseWork& work) {
    SbcInfo* previous = work.previousHit;
    const sCollision* system = getInstance();
    if (!previous || !system) return traverseAll(shape, work);
    sqsStart(shape, work);
    SqsFilters filters;
    JxGeometry* filter = filters.pick(shape);
    uint32_t result = 0;
    if (previous->mpGeometryObject) {
        ScrHitLocation hit = sqsUnitHit(*system, work, previous->mpGeometryObject);
        sqsBeginUnit(work, hit, filter);
        result = sqsUnitStep(work, shape, previous->mpGeometryObject);
    } else if (previous->mHeightFieldIndex >= 0) {
        // The previous cell, both its triangles, as the field walk offers a cell (it enters the
        // cell itself); a field the walk would skip gives nothing.
        result = visitHeightFieldTriangles(previous->mHeightFieldIndex, previous->mCellX, previous->mCellZ, 3u, work);
    } else if (previous->mpOwnerMesh) {
        // The previous skinned triangle while its owner lives, in a query that takes skinned
        // meshes; otherwise the full walk.
        if (work.param && work.param->skinMeshes && previous->hasLiveOwner())
            result = retestSkinMeshTriangle(work, previous->mpOwnerMesh, previous->mPartIndex, previous->mOwnerSubIndex,
                                            previous->mTriangleIndex);
    } else {
        SqsRecordHit r;
        if (sqsResolve(*system, work, previous->mDataSbcIndex, previous->mPartIndex, previous->mPrimIndex, &r)) {
            const TraverseStage& stage = work.stages[work.stage];
            if (r.hit.moving) {
                if (stage.beginMoving) stage.beginMoving(work.owner, work.useAlternate ? nullptr : filter, r.hit, work.info);
            } else if (stage.beginStatic) {
                stage.beginStatic(work.owner, nullptr, r.hit, work.info);
            }
            if (sqsEntryPasses(r, sqsTester(work, r, filter, shape))) {
                // The caller's record is brought up to date in place: the object's data and
                // the calling thread's matrices.
                ScrHitLocation again = r.hit;
                again.entry = int32_t(r.entry);
                again.triangle = int32_t(r.object->mpStaticData->getParts()[r.part].firstTriangle) + previous->mTriangleIndex;
                if (uint32_t(again.triangle) < r.object->mpStaticData->getTriangleCount()) toSbcInfo(again, previous);
                work.sbc = &r.view;
                work.hit = &r.hit;
                result = traverseTestEntry(work, r.entry);
                work.hit = nullptr;
                work.sbc = nullptr;
            }
        }
    }
    work.shape = shape;
    if (result) return result;
    return traverseAll(shape, work);
}

bool sweepSphereSbcTriangle(sCollision::SbcInfo& hit, const JxVector3& offset, const JxVector3& motion,
                            const JxSphere& sphere, JxContact& contact, bool* edge, JxTriangle* triangle,
                            float* planeDistance) {
    const sCollision* system = sCollision::getInstance();
    if (!system || !system->mpSbcArray || hit.mDataSbcIndex < 0 || hit.mPartIndex < 0) return false;
    const sCollision::Sbc* object = system->mpSbcArray->getSbc(uint32_t(hit.mDataSbcIndex));
    if (!object || !object->mpStaticData) return false;
    const rCollision& res = *object->mpStaticData;
    if (uint32_t(hit.mPartIndex) >= res.getPartCount() || hit.mPrimIndex < 0) return false;
    // The entry must lie in its part's run of the item map, as the retests require of a record.
    const uint32_t partIndex = uint32_t(hit.mPartIndex);
    const uint32_t first = res.getParts()[partIndex].firstItem;
    const uint32_t end = partIndex + 1 < res.getPartCount()
                             ? res.getParts()[partIndex + 1].firstItem
                             : res.getItemMapCount();
    if (end <= first || uint32_t(hit.mPrimIndex) >= end - first) return false;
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
