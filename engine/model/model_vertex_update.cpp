// The model unit's vertex update on the graphics processor: four textures of the resource's
// update size, the position pass (skinned positions into the position and auxiliary targets)
// and the normal pass (three draws of the normal-update stream into "tt1", copied into the
// normal texture), both in the common pass; later passes fetch positions and normals from the
// textures instead of skinning.
//
// Both passes draw their vertices as points: every vertex of the position pass lands on its own
// texel (its number from the position-update stream), every element of the normal pass on the
// texel of one corner of its triangle; the shader set sums the three draws' normals there.
#include <algorithm>

#include "engine/model/model_unit.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_system.h"
#include "engine/render/texture.h"

namespace {

constexpr uint32_t kUpdateShader = 0xF1CCAA9E;
constexpr uint32_t kCopyShader = 0xA583BA66;
constexpr uint32_t kSlotNormalCopy = 0x3E4;
constexpr uint32_t kSamplerTT1 = 790;
constexpr uint32_t kSlotUpdateStream = 0xA3E;
constexpr uint32_t kUpdateStreamIds[3] = {0xF441EA3E, 0xC6F8BA3F, 0x53E31A40};
constexpr uint32_t kUpdateCommonView = 9;
// Vertex layouts of the two update streams by their ids in the shader table: the texel number of
// each vertex, the three texel numbers of each triangle.
constexpr uint32_t kUpdateTexelLayoutId = 0x559FE051;
constexpr uint32_t kUpdateNormalLayoutId = 0x0C1FC052;
// Topology code of a point list (the codes 1-4 are lines and triangles).
constexpr uint32_t kPointTopology = 0;
constexpr uint32_t kTriangleStrip = 4;
// The normal copy: the screen-quad layout, its stride (x, y, u, v) and the opaque blend entry.
constexpr uint32_t kScreenQuadLayout = 0xABEE5001;
constexpr uint32_t kScreenQuadStride = 16;
constexpr uint32_t kOpaqueBlendSlot = 367;
// The draw-state fields both passes set: compare code 7 (bits 3-10), reference 0 (bits 11-18),
// bit 19 set and the alpha test (bit 20) off, so that no point is dropped for its alpha.
constexpr uint32_t kUpdateStateMask = 0x1FFFF8;
constexpr uint32_t kUpdateStateBits = 7u << 3 | 1u << 19;

uint32_t updateLayoutHandle(uint32_t id) {
    const sShader2* shaders = sShader2::getInstance();
    return shaders ? shaders->findShader(id) : 0;
}

}  // namespace

void uModel::releaseVertexUpdateTargets() {
    for (nDraw::Texture*& t : mpVertexUpdateTexture) {
        if (t) t->release();
        t = nullptr;
    }
}

void uModel::createVertexUpdateTargets() {
    releaseVertexUpdateTargets();
    if (!mpModel || !mpModel->hasVertexUpdate()) return;
    // The common pass draws the unit from now on.
    setDrawView(getDrawView() | (1u << kUpdateCommonView));
    const uint32_t w = mpModel->getUpdateTextureWidth(), h = mpModel->getUpdateTextureHeight();
    mpVertexUpdateTexture[kUpdatePosition] = nDraw::Texture::init2D(w, h, 1, 1, 1, 2, 0, nullptr, nullptr);
    const nDraw::NamedTargetDesc tt1 = {"uModel", "tt1", w, h, 1, 1, 2, 2, 0};
    mpVertexUpdateTexture[kUpdateTT1] = nDraw::Texture::initFromDesc(tt1);
    mpVertexUpdateTexture[kUpdateNormal] = nDraw::Texture::init2D(w, h, 1, 1, 1, 2, 0, nullptr, nullptr);
    mpVertexUpdateTexture[kUpdateAuxiliary] = nDraw::Texture::init2D(w, h, 1, 1, 1, 2, 0, nullptr, nullptr);
}

namespace {

// Opens the tag of an update pass: its entry sorts in scene pass 0 behind what that pass holds
// at the lowest priority (layer bits 1); the pass's commands keep the context's pass word.
void pushUpdateTag(cDraw& d, const char* name) {
    const uint32_t passWord = d.getPassWord();
    d.setScenePassWord(passWord & 31, 1);
    d.setScenePass(0, false);
    d.pushTag(1, name);
    d.setScenePass(0, false);
    d.setScenePassWord(passWord & 31, passWord >> 5);
}

JxRect updateViewport(const rModel& model) {
    return JxRect{0, 0, int32_t(model.getUpdateTextureWidth()), int32_t(model.getUpdateTextureHeight())};
}

// A screen quad over the viewport that reads the same-sized source texel for texel: with pixel
// samples at integer positions, its corners lie half a pixel up and left of the viewport's edges
// so that each sample falls on the middle of its own texel (a quad on the edges would read
// between two texels and blend neighbouring vertices' normals).
void drawTexelQuad(cDraw& d, const JxRect& viewport) {
    const float w = float(std::max(viewport.right - viewport.left, 1));
    const float h = float(std::max(viewport.bottom - viewport.top, 1));
    d.setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
    d.setVertexLayoutId(0, kScreenQuadLayout);
    d.setVertexLayoutId(1, 0);
    d.setPrimitiveType(kTriangleStrip);
    d.beginDraw();
    if (auto* v = static_cast<float*>(d.allocVertices(4, kScreenQuadStride))) {
        const float l = -1.0f - 1.0f / w, r = 1.0f - 1.0f / w;
        const float t = 1.0f + 1.0f / h, b = -1.0f + 1.0f / h;
        const float quad[16] = {l, t, 0.0f, 0.0f, l, b, 0.0f, 1.0f, r, t, 1.0f, 0.0f, r, b, 1.0f, 1.0f};
        std::copy(quad, quad + 16, v);
    }
    d.endDraw();
}

}  // namespace

void uModel::updatePosition(cDraw* context) {
    cDraw& d = *context;
    pushUpdateTag(d, "uModel-updatePosition");
    const JxMatrix44 id = JxMatrix44::identity();
    d.setCamera(id, id, updateViewport(*mpModel), 100.0f);
    nDraw::Texture* position = mpVertexUpdateTexture[kUpdatePosition];
    nDraw::Texture* auxiliary = mpVertexUpdateTexture[kUpdateAuxiliary];
    nDraw::RenderTargetView* targets[2] = {position ? position->getRenderTargetView(0) : nullptr,
                                           auxiliary ? auxiliary->getRenderTargetView(0) : nullptr};
    d.setRenderTargets(2, targets, nullptr, 0);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    d.clear(15, black, 1.0f, 0);
    prepareDraw(context);
    d.setTechnique(kUpdateShader, 0);
    d.setDrawStateBits(kUpdateStateMask, kUpdateStateBits);
    nDraw::VertexBuffer* texels = mpModel->getPositionUpdateStream();
    d.setVertexLayoutId(1, texels ? updateLayoutHandle(kUpdateTexelLayoutId) : 0);
    for (uint32_t i = 0; i < mpModel->getPrimitiveNum(); ++i) {
        const rModel::Primitive& prim = mpModel->getPrimitive(i);
        if (prim.isOutOfVertexUpdate() || !getPartsDisp(prim.getPartsNo()) || !prim.isEnabled()) continue;
        setupPrimitiveShader(context, prim);
        d.setPrimitiveType(kPointTopology);
        const uint32_t stride = prim.getStride();
        // The base vertex moves both streams, as a draw's base vertex would.
        d.setStreamBuffers(mpModel->getVertexBuffer(), stride, prim.mVertexOffset + prim.mBaseVertex * stride,
                           mpModel->getIndexBuffer(), texels, rModel::kPositionUpdateStride,
                           mpModel->getPositionUpdateOffset(i) + prim.mBaseVertex * rModel::kPositionUpdateStride);
        d.beginDraw();
        d.recordStreamDraw(true, prim.mIndexCount, prim.mIndexStart);
        d.endDraw();
    }
    d.setVertexLayoutId(1, 0);
    d.popTag();
}

void uModel::drawUpdateStream(cDraw* context, uint32_t id) {
    cDraw& d = *context;
    d.setSlotDefault(kSlotUpdateStream, id & 0xFFF);
    d.beginDraw();
    d.recordStreamDraw(false, mpModel->getNormalUpdateCount(), 0);
    d.endDraw();
}

void uModel::updateNormal(cDraw* context) {
    cDraw& d = *context;
    pushUpdateTag(d, "uModel-updateNormal");
    const JxMatrix44 id = JxMatrix44::identity();
    const JxRect viewport = updateViewport(*mpModel);
    d.setCamera(id, id, viewport, 100.0f);
    nDraw::Texture* tt1 = mpVertexUpdateTexture[kUpdateTT1];
    d.setRenderTarget(tt1 ? tt1->getRenderTargetView(0) : nullptr, nullptr, 0);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    d.clear(15, black, 1.0f, 0);
    // The normal pass's own blending stays inside it.
    const bool pushed = d.pushState(false);
    d.setStreamBuffers(mpModel->getNormalUpdateStream(), rModel::kNormalUpdateStride, 0, nullptr);
    d.setVertexLayoutId(0, updateLayoutHandle(kUpdateNormalLayoutId));
    d.setVertexLayoutId(1, 0);
    d.setPrimitiveType(kPointTopology);
    d.setTextureSlot(kSamplerPosition, mpVertexUpdateTexture[kUpdatePosition]);
    d.setTechnique(kUpdateShader, 2);
    d.setDrawStateBits(kUpdateStateMask, kUpdateStateBits);
    for (uint32_t streamId : kUpdateStreamIds) drawUpdateStream(context, streamId);
    if (pushed) d.popState(false);
    nDraw::Texture* normal = mpVertexUpdateTexture[kUpdateNormal];
    if (normal && normal != tt1) {
        d.setRenderTarget(normal->getRenderTargetView(0), nullptr, 0);
        d.setTechnique(kCopyShader, 0);
        d.setBlendStateFromSlot(kOpaqueBlendSlot);
        d.setSlotDefault(kSlotNormalCopy, kSlotNormalCopy);
        d.setTextureSlot(kSamplerTT1, tt1);
        drawTexelQuad(d, viewport);
    }
    d.popTag();
}
