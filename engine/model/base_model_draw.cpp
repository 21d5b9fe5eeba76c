// The base model's drawing: the whole-model view test, the detail level, the five per-pass
// command caches, and one indexed draw per primitive that passes the display, detail, pass and
// view tests, with its sort key.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/model/base_model.h"
#include "engine/model/base_model_slots.h"
#include "engine/model/model_sort_keys.h"
#include "engine/render/command_cache.h"
#include "engine/render/draw_context.h"
#include "engine/render/material.h"
#include "engine/render/scene_system.h"
#include "engine/render/scene_unit.h"

using model_slots::kLitPasses;

namespace {

// The largest row length of rows 0-2 (four components each): how much W scales a radius.
float largestRowScale(const JxMatrix44& w) {
    // The row lengths are compared as squares and the root is taken once at the end. Rows of
    // length 2, 3 and 1 compare as 4, 9 and 1 and give 3.
    float best = 0.0f;
    for (int r = 0; r < 3; ++r) {
        const float s = w.m[r][0] * w.m[r][0] + w.m[r][1] * w.m[r][1] + w.m[r][2] * w.m[r][2] + w.m[r][3] * w.m[r][3];
        best = std::max(best, s);
    }
    return std::sqrt(best);
}

}  // namespace

// The order of the tests decides when several flags are set: 0x1 wins over the caster flags, and
// those win over the receiver flags. The result selects the technique pass in
// openPrimitiveMaterial and whether closePrimitiveMaterial has anything to end.
uint32_t uBaseModel::shadowPassOf(cDraw* context) {
    const uint32_t flags = context->getPassKind();
    if (flags & 0x1) return kNoShadowPass;
    if (flags & model_slots::kCasterPasses) return model_slots::kShadowCasterPass;
    // A receiver pass draws with a shadow bound (its kind block), the lit passes do not count.
    if ((flags & model_slots::kReceiverPasses) && !(flags & kLitPasses) &&
        context->getConstantBlock(model_slots::kShadowKindBlock))
        return model_slots::kShadowReceiverPass;
    return kNoShadowPass;
}

// Asked both while recording and in cullPrimitives. The two must get the same answer for a
// primitive, or the visibility bits shift against the recorded commands.
bool uBaseModel::primitiveMaterialDraws(cDraw* context, const nDraw::Material& material,
                                        uint32_t shadowPass) {
    if (shadowPass == kNoShadowPass) return true;
    return material.getBaseColor().w >= 0.001f && context->getShaderSource() != nullptr;
}

// A false return means nothing was begun, so the caller must neither draw with the material nor
// close it.
bool uBaseModel::openPrimitiveMaterial(cDraw* context, nDraw::Material* material, uint32_t shadowPass) {
    cDraw& d = *context;
    if (shadowPass == kNoShadowPass) {
        d.beginMaterial(material);
        return true;
    }
    // The material's own depth and mask routines take the camera's scene passes only; in the
    // shadow passes the primitives draw through the lit technique's caster and receiver passes.
    if (!primitiveMaterialDraws(context, *material, shadowPass)) return false;
    const JxVector4 colour = material->getBaseColor();
    cDraw::ShaderSource* shaders = d.getShaderSource();
    material->markUsed();
    d.setBlendStateFromSlot(model_slots::kOpaqueBlendState);
    d.setDepthStencilStateFromSlot(model_slots::kDepthTestWriteState);
    d.setRasterizerStateFromSlot(model_slots::kNoCullState);
    d.setTechnique(shaders->getObjectId(model_slots::kLitTechnique), shadowPass);
    if (shadowPass == model_slots::kShadowReceiverPass) {
        // The colour is written only when the block could be had; without one the pass goes on
        // with its technique and textures.
        if (float* block = d.newConstantBlock(model_slots::kMaterialColourBlock, 4)) {
            block[0] = colour.x;
            block[1] = colour.y;
            block[2] = colour.z;
            block[3] = colour.w;
        }
        // The receivers tint the light they add as the material's colour pass tints its albedo.
        material->applyGeneratedTextures(d);
    }
    return true;
}

void uBaseModel::closePrimitiveMaterial(cDraw* context, uint32_t shadowPass) {
    // Only the path without a shadow pass called beginMaterial, so only that one is ended.
    if (shadowPass == kNoShadowPass) context->endMaterial();
}

// Returns a bit mask that is tested against each primitive's detail mask. A fixed type is used as
// that mask directly, so 3 takes the primitives of both the near and the mid level. Without an eye
// position the distance stays 0.
uint32_t uBaseModel::selectLOD(cDraw* context, const JxVector4& p) const {
    const int32_t type = getLODType();
    if (type >= 0) return uint32_t(type);
    const float* eye = context->getEyePosition();
    float d = 0.0f;
    if (eye) {
        const float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
        d = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The distance is cut to whole units, and the cap keeps the conversion within int32_t. With a
    // mid distance of 1000, 1000.9 becomes 1000, which is not beyond it, and the near level holds.
    d = float(int32_t(std::min(d, 2.0e9f)));
    if (d > mLODLowDist) return kLODFar;
    if (d > mLODMidDist) return kLODMid;
    return kLODNear;
}

// A negative result means outside and makes draw stop; kInside means no further view tests.
// Another positive value is the mask of planes still undecided: the sphere test yields it, the box
// test narrows it, and the primitives are tested against what remains.
int32_t uBaseModel::cullModel(cDraw* context) {
    const int32_t level = getVFCullLevel();
    if (level == 0) return kInside;
    const JxVector3 centre = {mWorldSphere[0], mWorldSphere[1], mWorldSphere[2], 0.0f};
    int32_t m = context->cullSphere(centre, mWorldSphere[3]);
    if (m <= 0) return m;
    if (m != kInside) m = context->cullOrientedBoxMasked(mWorldBox.frame, mWorldBox.extent, uint32_t(m));
    // Level 1 tests the model as a whole, so a model that straddles the view is reported as inside
    // and its primitives are not tested one by one.
    if (m > 0 && level == 1) return kInside;
    return m;
}

// The first matching flag picks the cache, so flags 0x9 give cache 0, not 2. kNoCache also serves
// draw as the upper bound of the valid indices.
uint32_t uBaseModel::cacheKindOf(const cDraw* context) const {
    if (!mCacheMode) return kNoCache;
    const uint32_t flags = context->getPassKind();
    if (flags & 0x1) return 0;
    if (flags & 0x8) return 2;
    if (flags & 0x200) return 4;
    if (flags & 0x4) return 1;
    if (flags & 0x100) return 3;
    return kNoCache;
}

void uBaseModel::draw(cDraw* context) {
    const bool viewPass = (context->getPassKind() & 0x1) != 0;
    const uint32_t view = context->getViewNumber() & 31;
    // The view's bit is cleared before the early returns and set again at the end, so a model that
    // is transparent or outside stays out of the drawn views.
    if (viewPass) markViewDrawn(view, false);
    if (!mpModel || mTransparency == 0.0f) return;
    const int32_t mask = cullModel(context);
    if (mask < 0) return;
    const JxVector4 p = getSortPosition();
    prepareDraw(context);
    const int32_t shading = setupShading(context);
    const uint32_t kind = cacheKindOf(context);
    bool drawn = false;
    if (kind < kNoCache) {
        const int32_t me = int32_t(context->getThreadIndex());
        int32_t none = -1;
        // The first context to arrive claims this cache by swapping -1 for its thread index. If
        // thread 1 came first, thread 0 fails the swap, reads 1 as the owner and draws directly
        // below. The owner may come back in the same frame and still matches.
        mCacheOwner[kind].compare_exchange_strong(none, me, std::memory_order_acq_rel);
        if (mCacheOwner[kind].load(std::memory_order_acquire) == me) {
            const uint32_t level = selectLOD(context, p);
            if (level != mCacheLOD[kind]) {
                // Another detail level selects other primitives, so the commands recorded for the
                // old one are dropped.
                mCacheLOD[kind] = level;
                releaseCache(kind);
            }
            const cDraw::StateBlock& state = context->getState();
            if (mpCommandCache[kind] &&
                !mpCommandCache[kind]->isCurrent(state.slots.data(), uint32_t(state.slots.size())))
                releaseCache(kind);
            if (!mpCommandCache[kind]) {
                context->beginCommandCache();
                // Recorded as if wholly in view, so the cache also holds primitives that are
                // outside now. Passing the real mask would leave them missing when the view turns
                // and the cache is replayed.
                drawPrimitives(context, mpModel, mppMaterials, p, kInside, shading);
                mpCommandCache[kind] = context->endCommandCache();
            }
            if (nDraw::CommandCache* cache = mpCommandCache[kind]) {
                if (getVFCullLevel() > 1) cullPrimitives(context, cache, mpModel, mask, mCacheLOD[kind]);
                if (!context->replayCommandCache(cache)) releaseCache(kind);
            }
            drawn = true;
        }
    }
    // Taken in passes without a cache and by contexts that do not own it. The real mask is passed,
    // so the view tests run inside the recording loop.
    if (!drawn) drawPrimitives(context, mpModel, mppMaterials, p, mask, shading);
    // No return lies between prepareDraw and here, so cached and direct draws both restore the
    // bindings.
    restoreShaderBindings(context);
    if (viewPass) markViewDrawn(view, true);
}

void uBaseModel::drawPrimitives(cDraw* context, rModel* model, nDraw::Material* const* materials,
                                const JxVector4& p, int32_t mask, int32_t) {
    recordPrimitives(context, model, materials, p, mask, false);
}

void uBaseModel::recordPrimitives(cDraw* context, rModel* model, nDraw::Material* const* materials,
                                  const JxVector4& p, int32_t mask, bool symmetric) {
    cDraw& d = *context;
    const uint32_t flags = d.getPassKind();
    if ((flags & 0x20) || !model || model->getPrimitiveNum() == 0) return;
    const uint32_t level = selectLOD(context, p);
    const JxMatrix44* view = d.getViewMatrix();
    const float z = view ? model_sort::viewDepth(*view, p.x, p.y, p.z) : 0.0f;
    // The radius is added to the depth in the model-wide keys. For an opaque pass, priority 5,
    // depth 500 and radius 4000 give 5 << 24 | 4500; the clamp to 24 bits keeps the depth out of
    // the priority.
    const float r = mWorldSphere[3];
    // Farther models get smaller keys. Depth 100, bias -4000 and radius 4000 leave 100, which
    // gives (32767 - 100) << 12.
    const uint32_t kt = model_sort::transparentKey(z + float(mPriorityBias) + r);
    // The symmetric models sort by depth alone, over a wider range.
    const uint32_t ko = symmetric ? uint32_t(model_sort::clampDepth(z + r, 0x7FFFFFF))
                                  : (mDrawPriority << 24) | uint32_t(model_sort::clampDepth(z + r, 16777215));
    // For models that are not symmetric the cache mode itself is tested, so a cached model gets no
    // lights per primitive even in a pass that has no cache.
    const bool primitiveLights = (mLightingWord & 1) && (flags & kLitPasses) && (symmetric || mCacheMode == 0);
    const uint32_t scenePass = d.getScenePass();
    const bool depthSorted = scenePass == 14 || scenePass == 16;
    const float radiusScale = largestRowScale(mWorldMatrix);
    sScene* scenes = sScene::getInstance();
    const uint32_t shadowPass = shadowPassOf(context);
    nDraw::Material* open = nullptr;
    uint32_t openIndex = ~0u;
    const nDraw::VertexBuffer* boundBuffer = nullptr;
    uint32_t boundOffset = ~0u, boundStride = ~0u;
    for (uint32_t i = 0; i < model->getPrimitiveNum(); ++i) {
        const rModel::Primitive& prim = model->getPrimitive(i);
        // These tests do not depend on the view. cullPrimitives repeats them, and a change here
        // must be made there too.
        if (!getPartsDisp(prim.getPartsNo()) || !prim.isEnabled() || !(prim.getLODMask() & level) ||
            !(prim.mDrawMode & flags))
            continue;
        // Tested ahead of the material switch, so a hidden primitive does not open a material.
        if (mask != kInside && isPrimitiveVisible(context, prim, mask) < 0) continue;
        const uint32_t materialNo = prim.getMaterialNo();
        // Neighbouring primitives with the same material share one opening. The index is
        // remembered even when the material is missing or refused, so those that follow are
        // skipped without another attempt.
        if (materialNo != openIndex) {
            if (open) closePrimitiveMaterial(context, shadowPass);
            openIndex = materialNo;
            open = materialNo < mMaterialNum ? materials[materialNo] : nullptr;
            if (open && !openPrimitiveMaterial(context, open, shadowPass)) open = nullptr;
        }
        // A primitive whose material lies outside the list has nothing to draw with.
        if (!open) continue;
        setupPrimitiveShader(context, prim);
        if (symmetric) applySymmetricState(context, open);
        const uint32_t stride = prim.getStride();
        // The base vertex goes into the byte offset, since the draw call takes just an index count
        // and start. Offset 64, base vertex 100 and stride 16 give 1664.
        const uint32_t offset = prim.mVertexOffset + prim.mBaseVertex * stride;
        if (model->getVertexBuffer() != boundBuffer || offset != boundOffset || stride != boundStride) {
            boundBuffer = model->getVertexBuffer();
            boundOffset = offset;
            boundStride = stride;
            d.setStreamBuffers(boundBuffer, stride, offset, model->getIndexBuffer());
        }
        const rModel::BoundRecord& b = model->getPrimitiveBound(i);
        const JxVector3 c = transformPoint(mWorldMatrix, JxVector3{b.mSphere[0], b.mSphere[1], b.mSphere[2], 0.0f});
        uint32_t key;
        // Such a primitive sorts by the depth of its own centre, without the model's radius that
        // kt includes.
        if (depthSorted && prim.sortsByOwnCentre()) {
            const float depth = view ? model_sort::viewDepth(*view, c.x, c.y, c.z) : 0.0f;
            key = model_sort::transparentKey(depth + float(mPriorityBias)) + prim.getDrawOrderOffset();
        } else {
            key = depthSorted ? kt + prim.getDrawOrderOffset() : symmetric ? ko : ko + prim.getDrawOrderOffset();
        }
        d.setScenePassWord(scenePass, key);
        if (primitiveLights && scenes)
            scenes->applyLights(context, mLightGroup, getMaxLightNum(),
                                SceneSphere{c.x, c.y, c.z, b.mSphere[3] * radiusScale});
        d.beginDraw();
        d.recordStreamDraw(true, prim.mIndexCount, prim.mIndexStart);
        d.endDraw();
    }
    // The loop closes a material when the index changes, so the last one is still open here.
    if (open) closePrimitiveMaterial(context, shadowPass);
}

// Bit n belongs to the nth recorded command, not to the nth primitive. If primitives 0, 3 and 5
// pass the static tests and the pass refuses 0's material, bit 0 is for 3 and bit 1 for 5.
void uBaseModel::cullPrimitives(cDraw* context, nDraw::CommandCache* cache, rModel* model, int32_t mask,
                                uint32_t level) {
    const uint32_t flags = context->getPassKind();
    const uint32_t shadowPass = shadowPassOf(context);
    uint32_t n = 0;
    for (uint32_t i = 0; i < model->getPrimitiveNum(); ++i) {
        const rModel::Primitive& prim = model->getPrimitive(i);
        if (!getPartsDisp(prim.getPartsNo()) || !prim.isEnabled() || !(prim.getLODMask() & level) ||
            !(prim.mDrawMode & flags))
            continue;
        // The drawing records nothing for a primitive without a material, nor for one whose
        // material the pass refuses.
        const uint32_t materialNo = prim.getMaterialNo();
        if (materialNo >= mMaterialNum || !mppMaterials[materialNo]) continue;
        if (!primitiveMaterialDraws(context, *mppMaterials[materialNo], shadowPass)) continue;
        const bool visible = mask == kInside || isPrimitiveVisible(context, prim, mask) >= 0;
        // The counter advances for hidden primitives too, because they were recorded as well.
        cache->setVisible(n++, visible);
    }
}

int32_t uBaseModel::isPrimitiveVisible(cDraw* context, const rModel::Primitive& prim, int32_t mask) {
    if (mask == kInside) return kInside;
    const rModel::BoundRecord& b = mpModel->getBoundRecord(prim.mBoundRef);
    const JxMatrix44& w = mWorldMatrix;
    int32_t result;
    // Without rotation or scale the model-space box stays aligned to the axes, so shifting its
    // corners is enough. Otherwise the sphere is tested, with its radius enlarged by the largest
    // row scale.
    if (!(mRenderWord & kRotateScaleBits)) {
        JxVector3 lo = {b.mMin[0], b.mMin[1], b.mMin[2], 0.0f}, hi = {b.mMax[0], b.mMax[1], b.mMax[2], 0.0f};
        if (mRenderWord & kTranslateBit) {
            const JxVector3 t = {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
            lo = {lo.x + t.x, lo.y + t.y, lo.z + t.z, 0.0f};
            hi = {hi.x + t.x, hi.y + t.y, hi.z + t.z, 0.0f};
        }
        result = context->cullBoxMasked(lo, hi, uint32_t(mask));
    } else {
        const JxVector3 c = transformPoint(w, JxVector3{b.mSphere[0], b.mSphere[1], b.mSphere[2], 0.0f});
        result = context->cullSphereMasked(c, b.mSphere[3] * largestRowScale(w), uint32_t(mask));
    }
    // Level 3 adds the oriented box, and only for a primitive that is neither outside nor wholly
    // inside. It is tested just against the planes the first test left undecided.
    if (getVFCullLevel() != 3) return result;
    if (result < 1 || result == kInside) return result;
    JxMatrix44 box;
    std::memcpy(&box, b.mOBB, sizeof box);
    if (mRenderWord & (kRotateScaleBits | kTranslateBit)) box = multiply(box, w);
    return context->cullOrientedBoxMasked(box, JxVector3{b.mExtent[0], b.mExtent[1], b.mExtent[2], 0.0f},
                                          uint32_t(result));
}
