#include "game/host/viewer_figure_ground.h"

#include <cmath>

#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_system.h"
#include "engine/framework/resource_system.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_area.h"
#include "game/host/viewer_meshes.h"

namespace {

// Part colours: the plate stone grey, the platform light wood, the ramp moss green.
constexpr float kGroundColours[3][4] = {
    {0.26f, 0.26f, 0.24f, 1.0f}, {0.42f, 0.30f, 0.18f, 1.0f}, {0.20f, 0.32f, 0.20f, 1.0f}};

}  // namespace

ViewerFigureGround::ViewerFigureGround(const char* path) : mPath(path) {}

ViewerFigureGround::~ViewerFigureGround() {
    sCollision* collision = sCollision::getInstance();
    if (collision && mSlot != kNoSlot && collision->getSbcObject(int32_t(mSlot)) == mpCollision)
        collision->releaseSbc(int32_t(mSlot));
    if (mpCollision) mpCollision->release();
}

bool ViewerFigureGround::attach() {
    if (mSlot != kNoSlot || mShared) return true;
    sCollision* collision = sCollision::getInstance();
    if (mTried || !collision) return false;
    mTried = true;
    sResource* resources = sResource::getInstance();
    cResource* r = resources ? resources->getResource(&rCollision::DTI, mPath, 1) : nullptr;
    if (!r) return false;
    if (!r->isLoaded() || !r->isGood() || !r->getDTI()->isKindOf(&rCollision::DTI)) {
        r->release();
        return false;
    }
    mpCollision = static_cast<rCollision*>(r);
    // Several figures walk one ground: the first places and draws it, the others stand on it.
    for (uint32_t i = 0; i < collision->getSbcCount(); ++i) {
        if (collision->getSbcObject(int32_t(i)) == mpCollision) {
            mShared = true;
            return true;
        }
    }
    mSlot = collision->registerSbc(mpCollision, 1, 0, 1, 0);
    if (mSlot == kNoSlot) return false;
    buildMeshes();
    return true;
}

void ViewerFigureGround::buildMeshes() {
    lit_mesh::Mesh mesh;
    const rCollision& c = *mpCollision;
    for (uint32_t part = 0; part < c.getPartCount(); ++part) {
        const rCollision::Part& p = c.getParts()[part];
        const uint32_t end =
            part + 1 < c.getPartCount() ? c.getParts()[part + 1].firstTriangle : c.getTriangleCount();
        const float* colour = kGroundColours[part % 3];
        for (uint32_t t = p.firstTriangle; t < end; ++t) {
            const rCollision::Triangle& tri = c.getTriangles()[t];
            const JxVector3 n = {tri.normal[0], tri.normal[1], tri.normal[2], 0.0f};
            for (int k = 0; k < 3; ++k) {
                const JxVector4& v = c.getVertices()[p.firstVertex + tri.vertex[k]];
                mesh.vertices.push_back(lit_mesh::vertexOf({v.x, v.y, v.z, 0.0f}, n, colour));
            }
        }
    }
    mMeshes.assign(1, std::move(mesh));
}

void ViewerFigureGround::draw(cDraw* context) {
    if (mMeshes.empty() || !context) return;
    // In a shadow map's caster pass and a shadow's receiver pass (the figure's own shadow bits)
    // the ground casts and receives as the lit meshes do.
    const uint32_t kind = context->getPassKind();
    if (!(kind & 0x1) && (kind & (0x8 | 0x4))) {
        if (context->getShaderSource())
            lit_mesh::drawMeshes(*context, mMeshes,
                                 (kind & 0x8) ? lit_mesh::kShadowCasterPass : lit_mesh::kShadowReceiverPass);
        return;
    }
    // Only the faces turned toward the camera, nearest first: the platform's hidden sides cost
    // nothing and the plate under it fails the depth test before it is lit. Under shadows the
    // ground's own light is dimmed as the shapes' is, the receiver passes adding the shadowed
    // lights over it.
    viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible,
                              uViewerShapes::sceneHasShadows() ? uViewerShapes::kShadowedBaseLight : 1.0f);
}
