// The draw calls of the GPU particle contexts: sort and scene pass, the particle shader with its
// switches, alpha, depth and blend state, the constant blocks, and one recorded draw of the
// slot's space in the shared buffers (the node context: of its own buffers).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "engine/effect/gpu_particle.h"
#include "engine/render/buffer.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"
#include "engine/render/scene_system.h"
#include "engine/render/texture_resource.h"

namespace {

constexpr bool bit(uint32_t word, uint32_t n) { return (word >> n) & 1u; }

void slot(cDraw& context, uint32_t index, uint32_t from) { context.setSlotDefault(index, from); }

// The object id of a shader-data entry (its index alone without shader data).
uint32_t objectIdOf(const cDraw& context, uint32_t entry) {
    const cDraw::ShaderSource* shaders = context.getShaderSource();
    const uint32_t id = shaders ? shaders->getObjectId(entry) : 0;
    return id ? id : entry;
}

// Alpha test: draw-state bits 3-10 comparison, 11-18 reference, 19 device test, 20 on.
void setAlphaTest(cDraw& context, float clip) {
    uint32_t alpha;
    if (clip > 0.0f) {
        const float scaled = clip * 255.0f;
        const uint32_t reference = scaled >= 255.0f ? 255u : uint32_t(scaled);
        alpha = (1u << 20) | (1u << 19) | (reference << 11) | (4u << 3);
    } else {
        alpha = (1u << 19) | (7u << 3);
    }
    context.setDrawStateBits(0x1FFFF8u, alpha);
}

// The depth-stencil state of key bits 3 and 4 and the primitive batches' default rasterizer
// state, as the primitive system binds them. The node draw takes the same rasterizer: its quads
// face the camera with a winding that the culling state of the batches' flag 0x20000 removes
// under the right-handed cameras' cull flip, so they would never be seen.
void setDepthAndRaster(cDraw& context, uint32_t flags) {
    const sPrimitive* prim = sPrimitive::getInstance();
    const bool b3 = bit(flags, 3), b4 = bit(flags, 4);
    const uint32_t depthSlot = b3 && b4 ? 422 : b3 ? 418 : b4 ? 419 : 421;
    const uint32_t rasterSlot = 443;
    if (!prim) return;
    const nDraw::DepthStencilState* depth = prim->getLink().getDepthStencilState(context, depthSlot);
    context.setDepthStencilState(depth ? depth : prim->getBuiltInDepthStencilState(depthSlot));
    context.setStencilRef(0);
    const nDraw::RasterizerState* raster = prim->getLink().getRasterizerState(context, rasterSlot);
    context.setRasterizerState(raster ? raster : prim->getBuiltInRasterizerState(rasterSlot));
}

void setBlend(cDraw& context, const cBlendState& table, uint32_t mode) {
    const uint32_t index = table.getSlot(mode);
    const sPrimitive* prim = sPrimitive::getInstance();
    if (!prim) return;
    const nDraw::BlendState* state = prim->getLink().getBlendState(context, index);
    context.setBlendState(state ? state : prim->getBuiltInBlendState(index));
    context.setBlendFactor(0x00FFFFFF);
}

// The blend mode of a draw: the key's mode. A key past the blend and fog tables (modes from 34)
// draws nothing; the alternate blend mode's offset (+ 17, applied by setupDraw) may take a mode
// of the table past it, and the blend table then answers mode 1's state.
bool drawBlendMode(const ParticleDrawKey& key, uint32_t* mode) {
    const uint32_t base = (key.blend >> 5) & 0x7FF;
    *mode = base;
    return base < cBlendState::kModeCount;
}

void setDepthBlendBlock(cDraw& context, const sGpuParticle& system) {
    if (float* b = context.newConstantBlock(sGpuParticle::kDepthBlendBlock, 4)) {
        b[0] = system.mNearStart;
        b[1] = system.mNearEnd;
        b[2] = system.mFarStart;
        b[3] = system.mFarEnd;
    }
}

// The sort level of a draw and its scene pass after the reduction test.
struct Sorted {
    uint32_t pass;
    uint32_t level;
    bool fromDepth;
};

Sorted sortOf(const cDraw& context, const sGpuParticle& system, uint32_t pass, const ParticleDrawKey& key,
              int32_t depthPriority, const float* position) {
    Sorted s{pass, 0, depthPriority == 0x7FFF};
    if (s.fromDepth) {
        const JxMatrix44* view = context.getViewMatrix();
        float z = 0.0f;
        if (view && position)
            z = -(position[0] * view->m[0][2] + position[1] * view->m[1][2] + position[2] * view->m[2][2] +
                  view->m[3][2]);
        const int32_t d = z > 0.0f ? (z < 32767.0f ? int32_t(z) : 0x7FFF) : 0;
        s.level = uint32_t(0x7FFF - d) << 12;
    } else {
        s.level = uint32_t(depthPriority & 0x7FFF) << 12;
    }
    const uint32_t mode = (key.blend >> 5) & 0x7FF;
    const bool reduceOK = !bit(key.flags, 1) && (mode == 0 || mode == 1);
    if (pass == 16 && system.mAutoReduction && reduceOK) {
        const uint32_t r = std::min<uint32_t>(system.mReductionDist, 0x7FFF);
        if (s.level > (uint32_t(0x7FFF) - r) << 12) s.pass = 18;
    }
    return s;
}

void setPassWord(cDraw& context, const Sorted& s, uint32_t tag) {
    context.setScenePass(s.pass, false);
    if (s.fromDepth && s.pass != 16 && s.pass != 18 && s.pass != 20)
        context.setScenePassWord(s.pass, ~s.level & 0x7FFFFFF);
    else
        context.setScenePassWord(s.pass, (s.level | (tag & 0xFFF)) & 0x7FFFFFF);
}

}  // namespace

const uint8_t sGpuParticle::kFogTable[cBlendState::kModeCount] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1,
                                                                  3, 3, 2, 1, 3, 3, 3, 2, 2, 3, 3, 3,
                                                                  1, 1, 3, 3, 0, 0, 0, 0, 0, 0};

void sGpuParticle::Context::bindFogSwitches(cDraw* context, bool fogOn, uint32_t blendMode) {
    if (!context) return;
    if (!fogOn || blendMode >= cBlendState::kModeCount) {
        slot(*context, 2352, 2352);
        slot(*context, 2356, 2356);
        return;
    }
    if (sScene* scene = sScene::getInstance()) scene->applyFog(context, 1);
    switch (kFogTable[blendMode]) {
        case 2:
            slot(*context, 2352, 2354);
            slot(*context, 2356, 2356);
            break;
        case 3:
            slot(*context, 2352, 2355);
            slot(*context, 2356, 2356);
            break;
        default:
            slot(*context, 2352, 2353);
            slot(*context, 2356, 2357);
            break;
    }
}

void sGpuParticle::Context::applyTone(cDraw* context, const DrawSlot& s, uint32_t keyFlags, bool toneB) {
    if (!bit(keyFlags, 29)) {
        slot(*context, 2360, 2360);
        return;
    }
    if (float* b = context->newConstantBlock(kToneBlock, 8)) {
        b[0] = s.toneWeights[0];
        b[1] = s.toneWeights[1];
        b[2] = s.toneWeights[2];
        b[4] = s.toneA;
        b[5] = toneB ? s.toneB : s.toneA;
        b[6] = float(s.toneMode);
    }
    slot(*context, 2360, s.toneMode < 0 ? 2362 : s.toneMode == 0 ? 2361 : 2363);
}

bool sGpuParticle::Context::setupDraw(cDraw* context, uint32_t pass, const ParticleDrawKey& key,
                                      int32_t depthPriority, const float* sortPosition, const DrawSetup& setup) {
    sGpuParticle& system = *sGpuParticle::getInstance();
    uint32_t mode = 0;
    if (!drawBlendMode(key, &mode)) return false;
    const Sorted sorted = sortOf(*context, system, pass, key, depthPriority, sortPosition);
    setPassWord(*context, sorted, mTag);
    context->setTechnique(objectIdOf(*context, setup.shader), 0);
    context->setVertexLayoutId(0, objectIdOf(*context, setup.layout));
    context->setPrimitiveType(setup.primitive);
    if (setup.switch2332) {
        slot(*context, 2332, setup.switch2332);
        slot(*context, 2336, 2337);
        slot(*context, 2358, setup.switch2358);
    }
    setAlphaTest(*context, system.mAlphaClip);
    setDepthAndRaster(*context, key.flags);
    const uint32_t alternate =
        mode + (bit(context->getPassKind(), 1) ? cBlendState::kAlternateOffset : 0);
    setBlend(*context, system.getBlendTable(), alternate < cBlendState::kModeCount ? alternate : 1);
    return true;
}

// ---- shared-buffer kinds -----------------------------------------------------------------------

struct sGpuParticle::Context::KindTable {
    uint32_t layout;
    uint32_t primitive;
    uint32_t switch2332;
    uint32_t switch2358;
    bool textured;
    uint32_t textureOption;
    bool toneB;
};

namespace {

using KindTable = sGpuParticle::Context::KindTable;

constexpr KindTable kBillboard{sGpuParticle::kLayoutA, 4, 2333, 2359, true, 2340, true};
constexpr KindTable kPoint{sGpuParticle::kLayoutA, 0, 2332, 2359, false, 0, false};
constexpr KindTable kLine{sGpuParticle::kLayoutB, 1, 2334, 2358, false, 0, false};
constexpr KindTable kPolyline{sGpuParticle::kLayoutC, 4, 2335, 2358, true, 2341, false};
constexpr KindTable kPolylineRibbon{sGpuParticle::kLayoutE, 4, 2335, 2358, true, 2341, false};

// Steps 12-16 and 18 of a shared-buffer draw: texture and depth-blend constants, texture and
// the switches of the key, colour tone, fog.
void bindSharedState(cDraw& context, const sGpuParticle::Context::DrawSlot& s, const KindTable& kind,
                     const ParticleDrawKey& key) {
    const sGpuParticle& system = *sGpuParticle::getInstance();
    const rTexture* texture = kind.textured ? s.texture : nullptr;
    if (kind.textured) {
        if (float* b = context.newConstantBlock(sGpuParticle::kTextureBlock, 9)) {
            if (texture) {
                b[0] = float(texture->getWidth());
                b[1] = float(texture->getHeight());
                b[2] = texture->getInvWidth();
                b[3] = texture->getInvHeight();
            }
            b[4] = float(s.pattern[0]);
            b[5] = float(s.pattern[1]);
            b[6] = float(s.patternCounts[0]);
            b[7] = float(s.patternCounts[1]);
            b[8] = float(s.patternCounts[2]);
        }
    }
    setDepthBlendBlock(context, system);
    if (texture) {
        context.setTextureSlot(sGpuParticle::kTextureSampler, texture->getTexture());
        slot(context, 2338, kind.textureOption);
        slot(context, 2342, bit(key.flags, 2) ? 2344 : 2345);
    } else {
        slot(context, 2338, 2339);
        slot(context, 2342, 2343);
    }
    slot(context, 2346, bit(key.flags, 18) ? 2348 : 2347);
    slot(context, 2349, bit(key.flags, 8) ? 2351 : 2350);
}

}  // namespace

namespace {

// Steps 19-22: copy the assembled bytes into the slot's shared space, bind, record.
// Quads past what 16-bit indices reach go in runs of BillboardContext::kQuadsPerDraw, each
// drawn from its own vertex offset with the indices of the first run.
bool recordShared(cDraw& context, const sGpuParticle::Context::DrawSlot& s, uint32_t vertexBytes,
                  uint32_t indexBytes, bool indexed, uint32_t drawCount, uint32_t quads) {
    sGpuParticle& system = *sGpuParticle::getInstance();
    constexpr uint32_t kRun = sGpuParticle::BillboardContext::kQuadsPerDraw;
    if (s.direct)
        _mm_sfence();  // the streamed quads are in memory before the device reads them
    else if (s.vertexPointer && s.tempVertices)
        std::memcpy(s.vertexPointer, s.tempVertices, vertexBytes);
    if (quads > kRun) indexBytes = (6 * kRun - 1) * 2;
    if (indexed && s.indexPointer && s.tempIndices) std::memcpy(s.indexPointer, s.tempIndices, indexBytes);
    for (uint32_t done = 0;;) {
        const uint32_t run = quads > done + kRun ? kRun : quads - done;
        const uint32_t count = quads ? 6 * run - 1 : drawCount;
        const uint32_t offset = s.vertexOffset + done * 4 * sGpuParticle::kVertexBytes;
        if (!context.setStreamBuffers(system.getCurrentVertexBuffer(), sGpuParticle::kVertexBytes, offset,
                                      indexed ? system.getCurrentIndexBuffer() : nullptr))
            return false;
        context.beginDraw();
        context.recordStreamDraw(indexed, count, indexed ? s.indexOffset / 2 : 0);
        context.endDraw();
        done += run;
        if (done >= quads) return true;
    }
}

}  // namespace

uint32_t sGpuParticle::Context::drawShared(cDraw* context, uint32_t pass, DrawSlot& s, const KindTable& kind,
                                          const ParticleDrawKey& key, int32_t depthPriority, uint32_t quads,
                                          uint32_t vertexBytes, uint32_t indexBytes, bool indexed, uint32_t drawCount,
                                          uint32_t drawn) {
    const DrawSetup setup{kind.layout, kind.primitive, kind.switch2332, kind.switch2358, kParticleShader};
    const uint8_t* assembled = s.direct ? s.vertexPointer : s.tempVertices;
    if (!setupDraw(context, pass, key, depthPriority, reinterpret_cast<const float*>(assembled), setup))
        return kRefused;
    bindSharedState(*context, s, kind, key);
    applyTone(context, s, key.flags, kind.toneB);
    if (quads)
        BillboardContext::writeIndices(reinterpret_cast<uint16_t*>(s.tempIndices),
                                       quads < BillboardContext::kQuadsPerDraw ? quads : BillboardContext::kQuadsPerDraw);
    bindFogSwitches(context, !bit(key.flags, 12), (key.blend >> 5) & 0x7FF);
    recordShared(*context, s, vertexBytes, indexBytes, indexed, drawCount, quads);
    s.drawn += drawn;
    s.count = 0;
    s.vertexPointer = s.indexPointer = nullptr;
    s.direct = false;
    s.state = kIdle;
    return kOk;
}

uint32_t sGpuParticle::BillboardContext::draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                                              int32_t depthPriority) {
    sGpuParticle* system = sGpuParticle::getInstance();
    DrawSlot& s = slotOf(context);
    const int32_t n = std::min<int64_t>(count, s.count);
    if (!system || !system->mDrawParticle) return kOk;
    if (s.state != kBegun) return kRefused;
    if (n <= 0) return kNothingToDraw;
    if (depthPriority < 0) return kNegativePriority;
    const uint32_t indices = 6 * uint32_t(n) - 1;
    return drawShared(context, pass, s, kBillboard, *key, depthPriority, uint32_t(n), uint32_t(n) * 128, indices * 2,
                      true, indices, uint32_t(n));
}

uint32_t sGpuParticle::PointContext::draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                                          int32_t depthPriority) {
    sGpuParticle* system = sGpuParticle::getInstance();
    DrawSlot& s = slotOf(context);
    const int32_t n = std::min<int64_t>(count, s.count);
    if (!system || !system->mDrawParticle) return kOk;
    if (s.state != kBegun) return kRefused;
    if (n <= 0) return kNothingToDraw;
    if (depthPriority < 0) return kNegativePriority;
    return drawShared(context, pass, s, kPoint, *key, depthPriority, 0, uint32_t(n) * 32, 0, false, uint32_t(n),
                      uint32_t(n));
}

uint32_t sGpuParticle::LineContext::draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                                         int32_t depthPriority) {
    sGpuParticle* system = sGpuParticle::getInstance();
    DrawSlot& s = slotOf(context);
    const int32_t n = std::min<int64_t>(count, s.count);
    if (!system || !system->mDrawParticle) return kOk;
    if (s.state != kBegun) return kRefused;
    if (n <= 0) return kNothingToDraw;
    if (depthPriority < 0) return kNegativePriority;
    return drawShared(context, pass, s, kLine, *key, depthPriority, 0, uint32_t(n) * 64, 0, false, 2 * uint32_t(n),
                      uint32_t(n));
}

uint32_t sGpuParticle::PolylineContext::draw(cDraw* context, uint32_t pass, int32_t, const ParticleDrawKey* key,
                                             int32_t depthPriority) {
    sGpuParticle* system = sGpuParticle::getInstance();
    DrawSlot& s = slotOf(context);
    PolylineSlot& p = polylineSlotOf(context);
    if (s.count < 1) return kRefused;
    if (!system || !system->mDrawParticle) return kOk;
    if (s.state != kBegun) return kRefused;
    if (p.indexCount == 0) return kNothingToDraw;
    if (depthPriority < 0) return kNegativePriority;
    const uint32_t result = drawShared(context, pass, s, p.ribbons ? kPolylineRibbon : kPolyline, *key, depthPriority, 0,
                                       p.vertexCount * 32,
                                       p.indexCount * 2, true, p.indexCount, s.count);
    if (result != kOk) return result;
    DrawSlot* owner = p.slot;
    p = PolylineSlot{0, 0, 0, 0, 0, owner};
    return kOk;
}

// ---- node context --------------------------------------------------------------------------------

uint32_t sGpuParticle::NodeContext::draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                                         int32_t depthPriority) {
    sGpuParticle* system = sGpuParticle::getInstance();
    if (!system || !system->mDrawParticle) return kOk;
    if (mIndexCount == 0 || count <= 0 || !mpBuffers) return kNothingToDraw;
    uint32_t indexCount = 6 * uint32_t(count) - 1;
    const uint32_t start = 0;
    if (start + indexCount > mIndexCount) indexCount = mIndexCount - start;
    uint32_t mode = 0;
    if (!drawBlendMode(*key, &mode)) return kRefused;
    // The upload frees the staging copies: the frame's later pushes are refused.
    if (mpBuffers->vertexStaging || mpBuffers->indexStaging) {
        mpBuffers->upload();
        mUploaded = true;
    }
    const DrawSetup setup{kLayoutD, 4, 0, 0, kNodeShader};
    if (!setupDraw(context, pass, *key, depthPriority, mNodeMatrix[3], setup))
        return kRefused;
    if (mSelectorA <= 1) slot(*context, 2640, mSelectorA == 0 ? 2641 : 2642);
    if (mSelectorB <= 4) slot(*context, 2643, 2643 + mSelectorB);
    slot(*context, 2656, 2657);
    bindFogSwitches(context, !bit(key->flags, 12), mode);
    if (float* b = context->newConstantBlock(kNodeBlock, 68)) {
        std::memcpy(b, mNodeMatrix, 64);
        std::memcpy(b + 16, mKeyRows, 64);
        std::memcpy(b + 32, mNodeValues, 12);
        b[35] = mSelectorA == 1 ? 1.0f : 0.0f;  // the program's basis: 1 Bezier, else Lagrange
        std::memcpy(b + 36, mSizeRows, 64);
        std::memcpy(b + 52, mColourRows, 64);
    }
    if (mpPatternTexture) {
        if (mSelectorC <= 2) slot(*context, 2653, 2653 + mSelectorC);
        slot(*context, 2651, 2652);
        slot(*context, 2649, 2650);
        slot(*context, 2342, bit(key->flags, 2) ? 2344 : 2345);
        context->setTextureSlot(kTextureSampler, mpPatternTexture->getTexture());
        if (auto* b = reinterpret_cast<uint32_t*>(context->newConstantBlock(kNodePatternBlock, 12))) {
            const float size[4] = {float(mpPatternTexture->getWidth()), float(mpPatternTexture->getHeight()),
                                   mpPatternTexture->getInvWidth(), mpPatternTexture->getInvHeight()};
            std::memcpy(b, size, 16);
            std::memcpy(b + 4, mPatternRect, 16);
            b[8] = mPatternColumns;
            b[9] = mPatternRows;
            b[10] = mPatternFrames;
            b[11] = mExtraWord;
        }
    } else {
        slot(*context, 2651, 2651);
        slot(*context, 2649, 2649);
    }
    slot(*context, 2346, bit(key->flags, 18) ? 2348 : 2347);
    slot(*context, 2638, mOptionFlag ? 2639 : 2638);
    applyTone(context, mSlots[0], key->flags, true);
    if (context->setStreamBuffers(mpBuffers->vertexBuffer, kVertexBytes, 0, mpBuffers->indexBuffer)) {
        context->beginDraw();
        context->recordStreamDraw(true, indexCount, start);
        context->endDraw();
    }
    return kOk;
}
