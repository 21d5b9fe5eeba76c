// The static queries' walk over the skinned meshes of the collision system's registry.
#include <cstring>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/resource/skin_mesh_registry.h"
#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/static_query.h"

namespace {

struct SkinWalk {
    TraverseWork* work;
    const JxGeometry* treeShape;  // what the sub-part trees are walked with (segment or box)
    ScrHitLocation base;
    uint32_t part;
    uint32_t sub;
    uint32_t first;
};

// Triangle `item` of sub-part `sub` of part `part` (its list starting at `first`) offered to the
// stage: the corners in the world, the attribute match, the hit filter, then the triangle test.
uint32_t skinOfferTriangle(TraverseWork& work, const ScrHitLocation& base, uint32_t part, uint32_t sub,
                           uint32_t first, uint32_t item) {
    const sCollision::cSkinMeshOwner& mesh = *base.skin;
    const uint32_t meshTriangle = mesh.mppTriangleLists[part][first + item];
    const uint16_t* t = mesh.mpMeshTriangles + size_t{meshTriangle} * 4;
    ScrHitLocation hit = base;
    hit.part = int32_t(part);
    hit.triangle = int32_t(item);
    hit.entry = int32_t(item);
    hit.skinSub = sub;
    hit.skinMeshTriangle = meshTriangle;
    // Offered as (c0, c2, c1): the static triangles' winding for the normal the hit records give
    // an owner triangle, (c2 - c0) x (c1 - c0).
    JxVector3* corners[3] = {&hit.skinCorners.p0, &hit.skinCorners.p2, &hit.skinCorners.p1};
    for (int k = 0; k < 3; ++k) {
        const JxVector4& v = mesh.mpSkinnedVertices[t[k]];
        *corners[k] = JxVector3{v.x, v.y, v.z, 0.0f};
    }
    const ScrTraverseFilter& param = *work.param;
    if (!param.matchAttribute(hit.getAttribute())) return 0;
    if (!param.passHitFilter(hit)) return 0;
    const auto test = work.stages[work.stage].triangleTest;
    return test ? test(work.owner, hit, work.info) : 0u;
}

int32_t skinVisitTriangle(void* user, void*, uint32_t item, uint32_t) {
    SkinWalk& w = *static_cast<SkinWalk*>(user);
    return int32_t(skinOfferTriangle(*w.work, w.base, w.part, w.sub, w.first, item));
}

// Whether the walk takes the mesh at all: ready and live, its filter meeting the masks, neither
// the ignored owner nor the excluded mesh, with the tables the hit records read.
bool skinMeshQueried(sCollision::cSkinMeshOwner& mesh, const ScrTraverseFilter& param) {
    if (!mesh.isReadyForQuery() || (mesh.getOwnerStateWord() & 7u) > 2u) return false;
    if (const nCollision::cScrCommonFilter* f = mesh.getMeshFilter()) {
        if (!(f->mScrType & param.typeMask) || !(f->mScrGroup & param.groupMask)) return false;
    }
    if (mesh.getMeshOwnerObject() && mesh.getMeshOwnerObject() == param.ignoreOwner) return false;
    // The excluded skinned mesh (kind 3), named by its unit or by its mesh face.
    if (param.ignoreKind == 3 && param.ignore &&
        (param.ignore == static_cast<const void*>(&mesh) ||
         param.ignore == static_cast<const void*>(mesh.getMeshUnit())))
        return false;
    return mesh.mppTriangleLists && mesh.mpFirstTriangle && mesh.mpMeshTriangles && mesh.mpSkinnedVertices;
}

uint32_t skinVisitMesh(void*, JxGeometry*, void* object, void* user) {
    TraverseWork& work = *static_cast<TraverseWork*>(user);
    // Leaves hold registration records: a unit that asked for its removal is not touched again.
    const auto* record = static_cast<const sCollision::cSkinMeshRegisterInfo*>(object);
    if (!record->mActive || !record->mpUnit) return 0;
    sCollision::cSkinMeshOwner* mesh = record->mpUnit;
    if (!skinMeshQueried(*mesh, *work.param)) return 0;
    // The corners are in the world: the stage enters the mesh as a resting object.
    SkinWalk w{&work, nullptr, {}, 0, 0, 0};
    w.base.skin = mesh;
    w.base.liveOwner = true;
    w.base.moving = false;
    const JxGeometry* query = traverseQueryShape(work);
    JxGeomAABB box;
    if (query->getType() == kJxGeomLineSegment) {
        w.treeShape = query;
    } else {
        query->getAABB(&box.mAABB);
        box.mAABB.min.w = box.mAABB.max.w = 0.0f;
        w.treeShape = &box;
    }
    const TraverseStage& stage = work.stages[work.stage];
    if (stage.beginStatic) stage.beginStatic(work.owner, nullptr, w.base, work.info);
    uint32_t result = 0;
    for (uint32_t p = 0; p < mesh->getQueryPartCount(); ++p) {
        if (!mesh->isQueryPartActive(p)) continue;
        for (uint32_t s = 0; s < mesh->getQuerySubPartCount(p); ++s) {
            const cBVHCollision* tree = mesh->getQuerySubTree(p, s);
            if (!tree || !tree->getItemCount()) continue;
            w.part = p;
            w.sub = s;
            w.first = mesh->mpFirstTriangle[s * mesh->mPrimitiveCount + p];
            result |= uint32_t(tree->traverse(w.treeShape, &w, skinVisitTriangle, nullptr, work.threadSlot));
        }
    }
    return result;
}

}  // namespace

uint32_t traverseSkinMeshes(TraverseWork& work) {
    const sCollision* system = sCollision::getInstance();
    sCollision::cSbcSkinMesh* registry = system ? system->getSkinMeshes() : nullptr;
    const JxGeometry* query = traverseQueryShape(work);
    if (!registry || !registry->mEnabled || !query || !registry->getTree().hasRoot()) return 0;
    JxGeomAABB box;
    query->getAABB(&box.mAABB);
    box.mAABB.min.w = box.mAABB.max.w = 0.0f;
    // The registry's tree by the query's box; each mesh's own trees by the query shape.
    return registry->getTree().query(query->getType() == kJxGeomLineSegment ? const_cast<JxGeometry*>(query) : &box,
                                     nullptr, skinVisitMesh, &work, 0, int32_t(work.threadSlot));
}

uint32_t retestSkinMeshTriangle(TraverseWork& work, sCollision::cSkinMeshOwner* mesh, int32_t part, uint32_t sub,
                                int32_t triangle) {
    if (!mesh || !work.param || part < 0 || triangle < 0) return 0;
    if (!skinMeshQueried(*mesh, *work.param)) return 0;
    const uint32_t p = uint32_t(part);
    if (p >= mesh->getQueryPartCount() || p >= mesh->mPrimitiveCount || !mesh->isQueryPartActive(p) ||
        sub >= mesh->getQuerySubPartCount(p))
        return 0;
    // The triangle must lie in its sub-part's list, as the sub-part's tree offers them.
    const cBVHCollision* tree = mesh->getQuerySubTree(p, sub);
    if (!tree || uint32_t(triangle) >= tree->getItemCount()) return 0;
    ScrHitLocation base;
    base.skin = mesh;
    base.liveOwner = true;
    base.moving = false;
    const TraverseStage& stage = work.stages[work.stage];
    if (stage.beginStatic) stage.beginStatic(work.owner, nullptr, base, work.info);
    return skinOfferTriangle(work, base, p, sub, mesh->mpFirstTriangle[sub * mesh->mPrimitiveCount + p],
                             uint32_t(triangle));
}
