// The model generator's batch draw (formats 5 and 30): every particle that passes the LOD mask
// becomes one primitive of the set's model, recorded straight into the draw context the way the
// base model records its primitives: rigid transform with the particle's matrix as the world
// rows (and the model's volume block when its positions are stored over a corner and extent),
// the primitive's material with a copy of its colour block that takes the particle's colour
// times its intensity, the colour's alpha as the context's alpha factor, the primitive's layout,
// topology and buffers, one indexed draw with a depth key of the particle's position.
#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/matrix_facing.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_fade.h"
#include "engine/effect/particle_model_generator.h"
#include "engine/effect/particle_value_math.h"
#include "engine/model/base_model_slots.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_sort_keys.h"
#include "engine/render/draw_context.h"
#include "engine/render/material.h"
#include "engine/render/scene_system.h"

using effect_io::readF32;
using effect_io::readU32;

namespace model_generator_draw {
namespace {

// The binding of the material's colour block (its entry's slot).
constexpr uint32_t kSlotMaterialColour = 0x1F8;
// Floats of the colour block the draws copy.
constexpr uint32_t kColourBlockFloats = 16;
// Pass flags of the shadow and depth passes: the batch draws nothing there.
constexpr uint32_t kShadowDepthPasses = 0x208;
// The lights bound for the model's sphere: the receiver's mode and the most lights a draw takes.
constexpr uint32_t kLightSphereFlags = 7;
constexpr uint32_t kModelLights = 8;
// Draw-parameter flag: each particle fades by its own distance and direction.
constexpr uint32_t kPerParticleFade = 0x4;

// Rows 0-2 of the transpose of `m`: row i = (m[0][i], m[1][i], m[2][i], m[3][i]).
void writeWorldRows(float* out, const JxMatrix44& m) {
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 4; ++r) out[i * 4 + r] = m.m[r][i];
}

JxVector3 unitOf(const JxVector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l >= particle_math::kMinLength ? JxVector3{v.x / l, v.y / l, v.z / l, 0.0f} : v;
}

}  // namespace
}  // namespace model_generator_draw

using namespace model_generator_draw;
using M = cParticleGeneratorModel;

bool M::beginModelDraw(cDraw* context, ModelDraw* out) const {
    out->model = getModel();
    if (!out->model || out->model->getPrimitiveNum() == 0 || !mpParticleBlock || !context) return false;
    if (context->getPassKind() & kShadowDepthPasses) return false;
    const uint8_t* b = mpParticleBlock;
    const uint32_t frameFlags = readU32(b, kParamFrameFlags);
    out->lod = getLODLevel(context) & 3;
    copyEyePosition(&out->eye, context);
    out->facing = (readU32(b, kParamFrameWord) >> 8) & 0xF;
    out->faceEye = (frameFlags & (1u << 30)) != 0;
    out->cameraFirst = (frameFlags & (1u << 29)) != 0;
    out->push = (frameFlags & (1u << 28)) ? readF32(b, kParamPush) * mScale : 0.0f;
    const int64_t bias = int64_t{mpOwner ? mpOwner->mDrawDepthBias : 0} + int32_t(readU32(b, kParamSortBias));
    out->sortBias = int32_t(bias < -0x7FFF0000LL ? -0x7FFF0000LL : bias > 0x7FFF0000LL ? 0x7FFF0000LL : bias);
    if (out->facing) {
        copyCameraMatrix(&out->camera.m[0][0], context);
        out->up = unitOf({out->camera.m[1][0], out->camera.m[1][1], out->camera.m[1][2], 0.0f});
        alignMatrixToAxis(out->camera, out->facing);
    }
    // The lights of the model's sphere: the joint's position, the block's radius, the block's
    // light group.
    if (sScene* scenes = sScene::getInstance()) {
        const float* joint = mpJoint ? mpJoint->mMatrix.m[3] : nullptr;
        const SceneSphere sphere{joint ? joint[0] : 0.0f, joint ? joint[1] : 0.0f, joint ? joint[2] : 0.0f,
                                 readF32(b, kParamDrawRadius)};
        const uint32_t group = readU32(b, kParamDrawWord);
        scenes->applyLightsToSphere(context, group, kLightSphereFlags, sphere);
        scenes->applyLights(context, group, kModelLights, sphere);
    }
    return true;
}

JxMatrix44 M::modelDrawMatrix(const Particle* p, const ModelDraw& draw) const {
    const float t = mLerpT;
    JxVector3 rotation, direction;
    p->lerpRotation(&rotation, t);
    p->lerpDirection(&direction, t);
    JxMatrix44 m;
    buildParticleMatrixModel(m, p->flags & 0xFFFF, rotation, direction, lerpModelScaledSize(p));
    JxVector3 at = p->lerpPosition(t);
    if (draw.push != 0.0f) {
        const JxVector3 away = unitOf({at.x - draw.eye.x, at.y - draw.eye.y, at.z - draw.eye.z, 0.0f});
        at = {at.x + away.x * draw.push, at.y + away.y * draw.push, at.z + away.z * draw.push, 0.0f};
    }
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    m.m[3][3] = 1.0f;
    if (draw.facing) {
        if (draw.faceEye) {
            faceMatrixToPoint(m, draw.eye, draw.up, draw.facing);
        } else {
            JxMatrix44 rotationOnly = m;
            rotationOnly.m[3][0] = rotationOnly.m[3][1] = rotationOnly.m[3][2] = 0.0f;
            JxMatrix44 camera = draw.camera;
            camera.m[3][0] = camera.m[3][1] = camera.m[3][2] = 0.0f;
            camera.m[0][3] = camera.m[1][3] = camera.m[2][3] = 0.0f;
            camera.m[3][3] = 1.0f;
            JxMatrix44 turned = draw.cameraFirst ? multiply(camera, rotationOnly) : multiply(rotationOnly, camera);
            turned.m[3][0] = at.x;
            turned.m[3][1] = at.y;
            turned.m[3][2] = at.z;
            turned.m[3][3] = 1.0f;
            m = turned;
        }
    }
    return m;
}

bool M::drawModelPrimitive(cDraw* context, const ModelDraw& draw, uint32_t primitive, const JxMatrix44& m,
                           uint32_t colour, uint32_t intensity) const {
    using namespace model_slots;
    rModel* model = draw.model;
    if (primitive >= model->getPrimitiveNum()) return false;
    const rModel::Primitive& prim = model->getPrimitive(primitive);
    // The particle's matrix stands for the skeleton: skinned primitives have no pose here.
    if (prim.getWeightCode() != 0) return false;
    const uint32_t materialNo = prim.getMaterialNo();
    nDraw::Material* material = materialNo < model->getMaterialNum() ? model->getMaterial(materialNo) : nullptr;
    if (!material) return false;
    cDraw& d = *context;
    d.setSlotDefault(kSlotTransform, kTransformRigid);
    if (float* rows = d.newConstantBlock(kSlotWorldRows, 12)) writeWorldRows(rows, m);
    const bool relative = model->mVertexScale != 1.0f || model->mVertexOffset.x != 0.0f ||
                          model->mVertexOffset.y != 0.0f || model->mVertexOffset.z != 0.0f;
    if (relative) {
        if (float* v = d.newConstantBlock(kSlotVolume, 28)) {
            v[0] = model->mVertexOffset.x;
            v[1] = model->mVertexOffset.y;
            v[2] = model->mVertexOffset.z;
            v[3] = model->mVertexScale;
            writeWorldRows(v + 4, m);
            writeWorldRows(v + 16, inverse(m));
        }
    }
    d.setAlphaFactor(float(colour >> 24) / 255.0f);
    if (d.beginMaterial(material) == 0) {
        d.endMaterial();
        return false;
    }
    // The material's colour block, its colour replaced by the particle's.
    if (float* c = d.newConstantBlock(kSlotMaterialColour, kColourBlockFloats, true)) {
        const float k = float(intensity) / 256.0f / 255.0f;
        c[0] = float((colour >> 16) & 0xFF) * k;
        c[1] = float((colour >> 8) & 0xFF) * k;
        c[2] = float(colour & 0xFF) * k;
    }
    const uint32_t pass = d.getScenePass();
    nDraw::Scene* scene = d.getScene();
    if (scene && (prim.mDrawMode & 0x104))
        d.setSlotDefault(kSlotTechnique, pass == 16 ? kTechniqueTranslucent : kTechniquePlain);
    else
        d.setSlotDefault(kSlotTechnique, kSlotTechnique);
    d.setVertexLayoutId(0, prim.mVertexLayout);
    d.setPrimitiveType(prim.getTopology());
    const bool layoutConstants = prim.mVertexLayout == kLayoutWithConstantsA || prim.mVertexLayout == kLayoutWithConstantsB;
    d.setSlotDefault(kSlotLayoutConstants, layoutConstants ? kLayoutConstantsOn : kSlotLayoutConstants);
    const uint32_t stride = prim.getStride();
    d.setStreamBuffers(model->getVertexBuffer(), stride, prim.mVertexOffset + prim.mBaseVertex * stride,
                       model->getIndexBuffer());
    // Sorted by the depth of the particle's position (and the sort bias); others by the
    // primitive's order over that depth.
    const JxMatrix44* view = d.getViewMatrix();
    const float z = view ? model_sort::viewDepth(*view, m.m[3][0], m.m[3][1], m.m[3][2]) : 0.0f;
    const bool depthSorted = pass == 14 || pass == 16;
    const uint32_t key = depthSorted ? model_sort::transparentKey(z + float(draw.sortBias)) + prim.getDrawOrderOffset()
                                     : (3u << 24 | uint32_t(model_sort::clampDepth(z, 16777215))) + prim.getDrawOrderOffset();
    d.setScenePassWord(pass, key);
    d.beginDraw();
    const bool recorded = d.recordStreamDraw(true, prim.mIndexCount, prim.mIndexStart);
    d.endDraw();
    d.endMaterial();
    return recorded;
}

void M::drawModels(cDraw* context, uint32_t alpha) { drawModelBatch(context, alpha, false); }
void M::drawModelsFaded(cDraw* context, uint32_t alpha) { drawModelBatch(context, alpha, true); }

void M::drawModelBatch(cDraw* context, uint32_t alpha, bool faded) {
    if (!context) return;
    ParticleDrawParam record{};
    if (faded && !fetchDrawParam(&record, nullptr)) return;
    ModelDraw draw;
    if (!beginModelDraw(context, &draw)) return;
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;
    const bool perParticle = faded && (record.flags & kPerParticleFade) != 0;
    uint32_t shared = alpha;
    if (faded && !perParticle) {
        const float* joint = mpJoint ? mpJoint->mMatrix.m[3] : nullptr;
        const JxVector3 at = joint ? JxVector3{joint[0], joint[1], joint[2], 0.0f} : JxVector3{};
        const JxVector3 toEye = {draw.eye.x - at.x, draw.eye.y - at.y, draw.eye.z - at.z, 0.0f};
        const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
        JxVector3 emit;
        getEmitDirection(&emit, t);
        shared = scaleAlphaByFade(record, distance, unitOf(toEye), emit, alpha);
        if (shared == 0) return;
    }
    bool drew = false;
    Particle* first = getActiveHead();
    if (first && (first->index & draw.lod)) first = first->nextUnmasked(draw.lod);
    for (Particle* p = first; p; p = p->nextUnmasked(draw.lod)) {
        uint32_t a = shared;
        if (perParticle) {
            const JxVector3 at = p->lerpPosition(t);
            const JxVector3 toEye = {draw.eye.x - at.x, draw.eye.y - at.y, draw.eye.z - at.z, 0.0f};
            const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
            JxVector3 emit;
            if (const EmitDirection* own = getParticleEmitDirection(p))
                emit = particle_math::lerpVec(own->world[p->previousSlot()], own->world[p->currentSlot()], t);
            else
                getEmitDirection(&emit, t);  // no records of their own: the generator's direction
            a = scaleAlphaByFade(record, distance, unitOf(toEye), emit, alpha);
            if (a == 0) continue;
        }
        uint32_t colour = lerpModelColor(p);
        const uint32_t faded8 = ((colour >> 24) * a) >> 8;
        if (faded8 == 0) continue;
        colour = (colour & 0x00FFFFFFu) | faded8 << 24;
        const uint32_t intensity = p->lerpSize(t256);
        drew |= drawModelPrimitive(context, draw, bodyOf(p)->word & 0xFF, modelDrawMatrix(p, draw), colour, intensity);
    }
    if (drew) {
        // What the base model's draws put back.
        context->setSlotDefault(model_slots::kSlotTransform, model_slots::kSlotTransform);
        context->setSlotDefault(model_slots::kSlotTechnique, model_slots::kSlotTechnique);
        context->setSlotDefault(model_slots::kSlotLayoutConstants, model_slots::kSlotLayoutConstants);
        context->setAlphaFactor(1.0f);
    }
}
