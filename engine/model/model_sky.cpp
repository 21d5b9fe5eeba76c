/*
 * Implements three small model variants that each wrap their base class with a little extra state.
 * The sky variant brackets the base draw between a technique switch and its restoration, and hands
 * two fog rates to the shader through a constant block. The symmetry variant passes its primitives
 * to the base recorder with a flag set, and the base-class helper beside it picks a cull state and
 * shader from a material. The clip variant keeps a world plane whose w depends on the normal, the
 * offset and the world matrix, so w has to be recomputed after the matrix is rebuilt.
 */
#include "engine/model/model_sky.h"

#include <cmath>

#include "engine/core/property_list.h"
#include "engine/framework/resource.h"
#include "engine/model/base_model_slots.h"
#include "engine/render/draw_context.h"
#include "engine/render/material.h"
#include "engine/render/state_object.h"

JX_DEFINE_CLASS(uModelSky, uBaseModel, 0);
JX_DEFINE_CLASS(uModelSymmetry, uBaseModel, 0);
JX_DEFINE_CLASS(uModelPlaneClip, uModel, 0);

namespace {

// Rasterizer states the material cull modes select (front culling, back culling).
constexpr uint32_t kFrontCullingSlot = 428;
constexpr uint32_t kBackCullingSlot = 441;

void addSkyMarker(JxPropertyList* list, const char* name, uint16_t type, uint16_t attributes) {
    // addMarker can yield null; the attributes are then simply not set.
    if (JxProperty* marker = list->addMarker(name, type)) marker->mAttr = attributes;
}

}  // namespace

// --- sky --------------------------------------------------------------------------------------

uModelSky::uModelSky() = default;

uModelSky::~uModelSky() {
    // Iterating by reference lets the loop clear the member itself, not a copy of the pointer.
    for (cResource*& map : mpBaseMap) {
        if (map) map->release();
        map = nullptr;
    }
}

void uModelSky::registerProperties(JxPropertyList* list) {
    uBaseModel::registerProperties(list);
    addSkyMarker(list, "BaseMaps", kJxPropGroup, 0x6);
    JxProperty maps;
    // One record covers both maps: the last argument is the element count.
    maps.initCustom(this, "mpBaseMap", "resource", mpBaseMap, 0x20, 2);
    list->addProperty(maps);
    list->addVariable(this, "mLerp", kJxPropF32, &mLerp, 0);
    addSkyMarker(list, "Fog", kJxPropGroup, 0x6);
    list->addVariable(this, "mFogMulRate", kJxPropF32, &mFogMulRate, 0);
    list->addVariable(this, "mFogAddRate", kJxPropF32, &mFogAddRate, 0);
    addSkyMarker(list, "", kJxPropGroupEnd, 0x2);
}

void uModelSky::draw(cDraw* context) {
    // Both values must be read before setTechnique overwrites them. The pass sits in the upper 16
    // bits of its word.
    const uint32_t keptShader = context->getState().core[cDraw::kTechniqueId];
    const uint32_t keptPass = context->getState().core[cDraw::kTechniquePassWord] >> 16;
    if (keptShader != model_slots::kSkyShader) context->setTechnique(model_slots::kSkyShader, 0);
    // Without command memory the block is null: the model draws all the same.
    if (float* block = context->newConstantBlock(kFogBlock, kFogBlockFloats)) {
        // Two of the block's four floats are written. They go in before the base draw, so the
        // block is current when the primitives are recorded.
        block[0] = mFogMulRate;
        block[1] = mFogAddRate;
    }
    uBaseModel::draw(context);
    context->setTechnique(keptShader, keptPass);
}

// --- symmetry ---------------------------------------------------------------------------------

uModelSymmetry::uModelSymmetry() = default;
uModelSymmetry::~uModelSymmetry() = default;

void uModelSymmetry::drawPrimitives(cDraw* context, rModel* model, nDraw::Material* const* materials,
                                    const JxVector4& sortPosition, int32_t mask, int32_t) {
    recordPrimitives(context, model, materials, sortPosition, mask, true);
}

void uBaseModel::applySymmetricState(cDraw* context, const nDraw::Material* material) {
    const nDraw::RasterizerState* state = material ? material->getRasterizerState() : nullptr;
    // The cull mode is the three bits from bit 3. A mode of 1 | 2 << 3 is 17; 17 >> 3 is 2, which
    // selects the back-culling slot. A missing material or state gives 0 and leaves the current
    // rasterizer state alone.
    const uint32_t cull = state ? (state->getDesc().mode >> 3) & 7 : 0;
    if (cull == 1) context->setRasterizerStateFromSlot(kFrontCullingSlot);
    if (cull == 2) context->setRasterizerStateFromSlot(kBackCullingSlot);
    if (context->getState().core[cDraw::kTechniqueId] != model_slots::kPrimitiveBatchShader)
        context->setTechnique(model_slots::kPrimitiveBatchShader, 0);
}

// --- clip plane -------------------------------------------------------------------------------

uModelPlaneClip::uModelPlaneClip() { updateDistance(); }

uModelPlaneClip::~uModelPlaneClip() = default;

void uModelPlaneClip::registerProperties(JxPropertyList* list) {
    uModel::registerProperties(list);
    addSkyMarker(list, "ClipPlane", kJxPropGroup, 0x6);
    list->addVariable(this, "mEnableClip", kJxPropBool, &mEnableClip, 0);
    list->addAccessor(
        this, "mPlaneNormal", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector3*>(buffer) = static_cast<uModelPlaneClip*>(o)->getPlaneNormal();
            return buffer;
        },
        +[](void* o, const void* v) { static_cast<uModelPlaneClip*>(o)->setPlaneNormal(*static_cast<const JxVector3*>(v)); },
        0x80);
    list->addAccessor(
        this, "mPlaneOffset", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector3*>(buffer) = static_cast<uModelPlaneClip*>(o)->getPlaneOffset();
            return buffer;
        },
        +[](void* o, const void* v) { static_cast<uModelPlaneClip*>(o)->setPlaneOffset(*static_cast<const JxVector3*>(v)); },
        0x80);
    addSkyMarker(list, "", kJxPropGroupEnd, 0x2);
}

// w is not touched here. When both change, set the normal first: setPlaneOffset then derives w
// from the new normal.
void uModelPlaneClip::setPlaneNormal(const JxVector3& n) {
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Guards the division: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8), while a zero vector
    // is copied unchanged.
    if (length >= 1.1920929e-07f) {
        mPlane.x = n.x / length;
        mPlane.y = n.y / length;
        mPlane.z = n.z / length;
    } else {
        mPlane.x = n.x;
        mPlane.y = n.y;
        mPlane.z = n.z;
    }
}

void uModelPlaneClip::setPlaneOffset(const JxVector3& offset) {
    mPlaneOffset = {offset.x, offset.y, offset.z, 0.0f};
    updateDistance();
}

// The plane passes through offset plus world translation (row 3 of the matrix). With normal (0, 1,
// 0), offset y 1 and world y 5, the point has y 6 and w becomes -6.
void uModelPlaneClip::updateDistance() {
    const float px = mPlaneOffset.x + mWorldMatrix.m[3][0];
    const float py = mPlaneOffset.y + mWorldMatrix.m[3][1];
    const float pz = mPlaneOffset.z + mWorldMatrix.m[3][2];
    mPlane.w = -(mPlane.x * px + mPlane.y * py + mPlane.z * pz);
}

void uModelPlaneClip::move() {
    uModel::move();
    // Must follow uModel::move, which rebuilds the world matrix read here. While disabled, w keeps
    // its last value.
    if (mEnableClip) updateDistance();
}
