// The model unit's drawing: skinning matrices into the scene's joint-matrix store once a frame,
// the skinning variant by joint count, the joint-value texture, the morph and root-joint blocks,
// and primitive drawing without per-primitive culling, whose sort centres follow their joints.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/model/model_sort_keys.h"
#include "engine/model/model_unit.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_system.h"
#include "engine/render/shader_system.h"
#include "engine/render/texture.h"

namespace {

// Option slots and entries of the skinning selection (entry = low 12 bits of an identity).
constexpr uint32_t kSkinSlotA = 0x4D7;
constexpr uint32_t kSkinSlotB = 0x4D8;
constexpr uint32_t kSkinMiddleA = 0xF139F4DB & 0xFFF;
constexpr uint32_t kSkinSmallA = 0x20CE04D9 & 0xFFF;
constexpr uint32_t kSkinSmallB = 0xC87D84DA & 0xFFF;
constexpr uint32_t kSlotJointValues = 0x5F5;
constexpr uint32_t kJointValuesOn = 0xF32275F6 & 0xFFF;
constexpr uint32_t kSamplerJointValues = 874;
constexpr uint32_t kSlotMorph = 572;
constexpr uint32_t kSlotRoot = 580;
constexpr uint32_t kMotionBlurPass = 0x20;
constexpr uint32_t kNoUpdatePass = 0x1000;
constexpr uint32_t kCommonView = 9;
constexpr uint32_t kSlotVertexUpdate = 0x5EE;
constexpr uint32_t kVertexUpdateOn = 0xD04F95F4 & 0xFFF;
constexpr uint32_t kSmallSkin = 32;
// The lighting-word flag with which the root block is written.
constexpr uint32_t kRootBlockFlag = 0x400;
// The vertex layout of the position-update stream (one texel number per vertex), by its id in
// the shader table.
constexpr uint32_t kTexelLayoutId = 0x559FE051;

}  // namespace

uint32_t uModel::selectSkinning(uint32_t jointCount, uint32_t border, uint32_t* second) {
    // Up to 32 joints always take their own variant, whatever the border (0 after the
    // device starts).
    if (jointCount <= kSmallSkin) {
        *second = kSkinSmallB;
        return kSkinSmallA;
    }
    *second = kSkinSlotB;
    return jointCount > border ? kSkinSlotA : kSkinMiddleA;
}

void uModel::updateJointValueTexture() {
    const sRender* render = sRender::getInstance();
    const uint32_t k = render ? render->getFrameNumber() & 1u : 0u;
    if (!getShaderAttributes()) {
        if (mpJointValueTexture[k]) mpJointValueTexture[k]->release();
        mpJointValueTexture[k] = nullptr;
        return;
    }
    if (!mpJointValueTexture[k]) mpJointValueTexture[k] = nDraw::Texture::init1D(256, 1, 1, 1, 4, 0, nullptr, nullptr);
    nDraw::Texture* texture = mpJointValueTexture[k];
    if (!texture) return;
    const nDraw::MappedSubresource mapped = texture->map(0, 3, nullptr);
    if (!mapped.pData) return;
    writeJointValues(static_cast<float*>(mapped.pData));
    texture->unmap(0);
}

void uModel::prepareDraw(cDraw* context) {
    uBaseModel::prepareDraw(context);
    cDraw& d = *context;
    // With vertex-update data the later passes read the textures the common pass wrote.
    if ((d.getViewNumber() & 31) != kCommonView && mpModel && mpModel->hasVertexUpdate() &&
        !(d.getPassKind() & (kNoUpdatePass | kMotionBlurPass))) {
        d.setSlotDefault(kSlotVertexUpdate, kVertexUpdateOn);
        d.setTextureSlot(kSamplerPosition, mpVertexUpdateTexture[kUpdatePosition]);
        d.setTextureSlot(kSamplerAuxiliary, mpVertexUpdateTexture[kUpdateAuxiliary]);
        d.setTextureSlot(kSamplerNormal, mpVertexUpdateTexture[kUpdateNormal]);
        return;
    }
    if (mJointCount == 0) return;
    const sRender* render = sRender::getInstance();
    uint32_t second = 0;
    const uint32_t first = selectSkinning(mJointCount, render ? render->mSkinningBorder : 0u, &second);
    d.setSlotDefault(kSkinSlotA, first);
    d.setSlotDefault(kSkinSlotB, second);
    sScene* scene = sScene::getInstance();
    uploadSkinMatrices(scene);
    if (scene) scene->applyApproximateLighting(context, mJointSlot);
    const uint32_t k = render ? render->getFrameNumber() & 1u : 0u;
    if (getShaderAttributes() && mpJointValueTexture[k]) {
        d.setSlotDefault(kSlotJointValues, kJointValuesOn);
        d.setTextureSlot(kSamplerJointValues, mpJointValueTexture[k]);
    } else {
        d.setSlotDefault(kSlotJointValues, kSlotJointValues);
    }
    if (float* morph = d.newConstantBlock(kSlotMorph, 4)) std::memcpy(morph, mMorphWeight, sizeof(mMorphWeight));
    if ((getLightingWord() & kRootBlockFlag) && mpModel) {
        if (float* b = d.newConstantBlock(kSlotRoot, 32)) {
            const JxVector4& lo = mpModel->getBoxMin();
            b[0] = lo.x;
            b[1] = lo.y;
            b[2] = lo.z;
            b[3] = mpModel->mVertexScale;
            float s[12];
            writeSkinMatrix(0, s);
            std::memcpy(b + 4, s, sizeof(s));
            // The inverse of S_0 (identity for a singular one), by its four columns as rows.
            JxMatrix44 m = JxMatrix44::identity();
            for (int col = 0; col < 3; ++col) {
                for (int row = 0; row < 4; ++row) m.m[row][col] = s[4 * col + row];
            }
            const JxMatrix44 inv = inverse(m);
            for (int col = 0; col < 4; ++col) {
                for (int row = 0; row < 4; ++row) b[16 + 4 * col + row] = inv.m[row][col];
            }
        }
    }
}

void uModel::drawPrimitives(cDraw* context, rModel* model, nDraw::Material* const* materials,
                            const JxVector4& position, int32_t mask, int32_t shading) {
    if (mJointCount == 0) {
        uBaseModel::drawPrimitives(context, model, materials, position, mask, shading);
        return;
    }
    cDraw& d = *context;
    const uint32_t flags = d.getPassKind();
    const JxMatrix44* view = d.getViewMatrix();
    const float depth = view ? model_sort::viewDepth(*view, position.x, position.y, position.z) : 0.0f;
    if ((flags & kMotionBlurPass) && depth > mMotionBlurDist) return;
    if (!model || model->getPrimitiveNum() == 0) return;
    const uint32_t level = selectLOD(context, position);
    const float r = mWorldSphere[3];
    const uint32_t kt = model_sort::transparentKey(depth + float(mPriorityBias) + r);
    const uint32_t ko = (mDrawPriority << 24) | uint32_t(model_sort::clampDepth(depth + r, 16777215));
    const uint32_t scenePass = d.getScenePass();
    const bool depthSorted = scenePass == 14 || scenePass == 16;
    // With vertex-update data (outside the passes that go without it) each primitive's vertices
    // also read their texel numbers from the position-update stream.
    nDraw::VertexBuffer* texels = nullptr;
    if (model->hasVertexUpdate() && !(flags & (kNoUpdatePass | kMotionBlurPass))) {
        texels = model->getPositionUpdateStream();
        const sShader2* shaders = sShader2::getInstance();
        d.setVertexLayoutId(1, texels && shaders ? shaders->findShader(kTexelLayoutId) : 0);
    }
    const uint32_t shadowPass = shadowPassOf(context);
    nDraw::Material* open = nullptr;
    uint32_t openIndex = ~0u;
    for (uint32_t i = 0; i < model->getPrimitiveNum(); ++i) {
        const rModel::Primitive& prim = model->getPrimitive(i);
        if (!getPartsDisp(prim.getPartsNo()) || !prim.isEnabled() || !(prim.getLODMask() & level) ||
            !(prim.mDrawMode & flags))
            continue;
        const uint32_t materialNo = prim.getMaterialNo();
        if (materialNo != openIndex) {
            if (open) closePrimitiveMaterial(context, shadowPass);
            openIndex = materialNo;
            open = materialNo < mMaterialNum ? materials[materialNo] : nullptr;
            if (open && !openPrimitiveMaterial(context, open, shadowPass)) open = nullptr;
        }
        if (!open) continue;
        setupPrimitiveShader(context, prim);
        const uint32_t stride = prim.getStride();
        d.setStreamBuffers(model->getVertexBuffer(), stride, prim.mVertexOffset + prim.mBaseVertex * stride,
                           model->getIndexBuffer(), texels, rModel::kPositionUpdateStride,
                           // The base vertex moves both streams, as a draw's base vertex would.
                           texels ? model->getPositionUpdateOffset(i) + prim.mBaseVertex * rModel::kPositionUpdateStride
                                  : 0);
        uint32_t key;
        if (depthSorted && prim.sortsByOwnCentre()) {
            // The centre of the primitive's bound record, moved by the joint the record names.
            const rModel::BoundRecord& b = model->getPrimitiveBound(i);
            const JxMatrix44& w = b.mJoint < mJointCount ? mpJoint[b.mJoint].mWorldMat : mWorldMatrix;
            const JxVector3 c = transformPoint(w, JxVector3{b.mSphere[0], b.mSphere[1], b.mSphere[2], 0.0f});
            const float z = view ? model_sort::viewDepth(*view, c.x, c.y, c.z) : 0.0f;
            key = model_sort::transparentKey(z + float(mPriorityBias)) + prim.getDrawOrderOffset();
        } else {
            key = (depthSorted ? kt : ko) + prim.getDrawOrderOffset();
        }
        d.setScenePassWord(scenePass, key);
        d.beginDraw();
        d.recordStreamDraw(true, prim.mIndexCount, prim.mIndexStart);
        d.endDraw();
    }
    if (open) closePrimitiveMaterial(context, shadowPass);
    if (texels) d.setVertexLayoutId(1, 0);
}

void uModel::cullPrimitives(cDraw* context, nDraw::CommandCache* cache, rModel* model, int32_t mask,
                            uint32_t level) {
    // A skinned model is never culled per primitive: the cache's bits stay as they are.
    if (mJointCount == 0) uBaseModel::cullPrimitives(context, cache, model, mask, level);
}

void uModel::draw(cDraw* context) {
    if ((context->getViewNumber() & 31) == kCommonView) {
        if (mpModel && mpModel->hasVertexUpdate()) {
            updatePosition(context);
            updateNormal(context);
        }
        return;
    }
    context->pushState(false);
    uBaseModel::draw(context);
    context->popState(false);
}
