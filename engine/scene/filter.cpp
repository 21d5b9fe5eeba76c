/*
 * Sends a filter's draws to a scene pass with a sort priority, and supplies the steps that screen
 * filters share for building such a draw. The helpers keep no state of their own: render state,
 * shader choice and vertices all go into the cDraw they are given. State, shader and viewport have
 * to be set before a quad is drawn, since the quad helpers only add layout, topology and four
 * vertices, and most of them size their half-pixel shift from the viewport in force. The fade and
 * weight functions at the end are plain arithmetic whose results the caller puts to use.
 */
#include "engine/scene/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"

JX_DEFINE_ABSTRACT_CLASS(uFilter, cUnit, kJxDTIAbstract);

uFilter::uFilter() {
    mDrawMode = 1;
}

uFilter::~uFilter() = default;

// Each entry binds a member by address with an explicit type, so the type constant must match the
// member's width: mPass is 16 bits, the other two are 32. The empty marker at the end closes the
// DisplayLevel group.
void uFilter::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("DisplayLevel", kJxPropGroup, 6);
    list->addVariable(this, "mPass", kJxPropU16, &mPass, 0);
    list->addVariable(this, "mPriority", kJxPropU32, &mPriority, 0);
    list->addVariable(this, "mScreenLayer", kJxPropU32, &mScreenLayer, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
}

uint32_t uFilter::getScenePass() const {
    // The range test comes before the lookup, so an mPass of 9 or more reads entry 5 and yields
    // scene pass 21 instead of reading past the table.
    return kPassTable[mPass < kPassTableSize ? mPass : kDefaultPass];
}

void uFilter::applyDrawPass(cDraw& context) const {
    context.setScenePass(getScenePass(), false);
    // Read after setScenePass, so that the low five bits handed back below are those of the pass
    // just selected and only the priority changes.
    const uint32_t word = context.getState().core[cDraw::kPassWord];
    context.setScenePassWord(word & 31, getDrawPriority());
}

namespace filter {
namespace {

constexpr uint32_t kFilterVertexStride = 16;
constexpr uint32_t kFilterVertexExStride = 28;
constexpr float kMinLength = 1.1920929e-7f;

struct Coordinates {
    float uL, vT, uR, vB;
};

Coordinates coordinatesOf(const JxRect& source, const JxPoint& size) {
    const float w = float(size.x != 0 ? size.x : 1);
    const float h = float(size.y != 0 ? size.y : 1);
    return {float(source.left) / w, float(source.top) / h, float(source.right) / w,
            float(source.bottom) / h};
}

// Copied byte for byte into the vertex buffer, so the field order is the vertex format and padding
// would break the stride; the assertion below holds it to 28 bytes.
struct VertexEx {
    float x, y, u, v, s, t;
    uint32_t colour;
};
static_assert(sizeof(VertexEx) == kFilterVertexExStride);

void drawStripEx(cDraw& context, const VertexEx (&quad)[4]) {
    context.setVertexLayoutId(0, kLayoutFilterEx);
    context.setPrimitiveType(kPrimitiveTriangleStrip);
    context.beginDraw();
    // The allocation may return null; the copy is then skipped, but endDraw still runs to pair
    // with beginDraw.
    if (void* v = context.allocVertices(4, kFilterVertexExStride))
        std::memcpy(v, quad, sizeof quad);
    context.endDraw();
}

// Linear fall from 1 at start to 0 at end: with 0.5 and 1.5, an angle of 1.0 gives 0.5. When end
// is not above start, one of the two early returns takes every ordinary angle, so the division
// never sees a zero span.
float angleFactor(float angle, float start, float end) {
    if (angle <= start) return 1.0f;
    if (angle >= end) return 0.0f;
    return 1.0f - (angle - start) / (end - start);
}

}  // namespace

JxPoint scenePassSize(const nDraw::Scene& scene, uint32_t pass) {
    if (const nDraw::Texture* t = scene.getPassResult(pass))
        return JxPoint{int32_t(t->getWidth()), int32_t(t->getHeight())};
    uint32_t w = 0, h = 0;
    scene.getTargetSize(&w, &h);
    return JxPoint{int32_t(std::max(1u, w)), int32_t(std::max(1u, h))};
}

void setFullScreenState(cDraw& context) {
    context.setDepthStencilStateFromSlot(kSlotScreenDepth);
    context.setStencilRef(0);
    context.setRasterizerStateFromSlot(kSlotScreenRasterizer);
    setScreenQuadDrawState(context);
}

void setOpaqueBlend(cDraw& context) {
    context.setBlendStateFromSlot(kSlotOpaqueBlend);
    context.setBlendFactor(0xFFFFFFFFu);
}

void setScreenQuadDrawState(cDraw& context) {
    const uint32_t word = context.getState().core[cDraw::kDrawStateWord];
    const bool plain =
        !(word & 0x100000) && (word & 0x7F8) == 0x38 && !(word & 0x7F800) && (word & 0x80000);
    if (plain) return;
    // The mask clears bits 6 to 18 and bit 20, then the OR sets bits 0, 3 to 5 and 19. Bits 1, 2
    // and 21 to 31 keep what other code put there.
    context.setDrawStateBits(0xFFFFFFFFu, (word & 0xFFE8003Fu) | 0x80039u);
}

cDraw& setFilterShader(cDraw& context, uint32_t samples) {
    // The sample count is the index into the table: 8 samples pick entry 1168, and 40 are capped
    // to entry 1192.
    const uint32_t entry = kSlotFilterShader + std::min(samples, kFilterShaderCount - 1);
    cDraw::ShaderSource* shaders = context.getShaderSource();
    if (!shaders || entry >= shaders->getEntryCount()) return context;
    const uint32_t object = shaders->getDefaultSlots()[entry].object;
    // Leaves early when the slot already holds this object, so repeated passes with one sample
    // count do not mark the program again.
    if (context.getObjectSlot(kSlotFilterShader).object == object) return context;
    // The value word names the entry relative to the slot's own id.
    const uint32_t id = shaders->getObjectId(entry);
    const uint32_t own = shaders->getObjectId(kSlotFilterShader);
    // The upper 20 bits carry the XOR of the two ids and the low 12 bits carry the chosen entry's
    // own.
    context.setObjectSlot(kSlotFilterShader, object, ((id ^ own) & 0xFFFFF000u) | (id & 0xFFFu));
    context.markProgram();
    return context;
}

void drawFilterQuad(cDraw& context, const JxRect& source, const JxPoint& textureSize) {
    const Coordinates c = coordinatesOf(source, textureSize);
    // Pixel centres lie at whole coordinates: the quad moves half a pixel up and left, so that
    // a 1:1 copy samples texel centres.
    const JxRect vp = context.getViewport();
    // Clip space spans 2 across the viewport, so 1 / width is half a pixel: 1/1280 for 1280
    // pixels. An empty viewport gives no shift rather than a division by zero.
    const float dx = vp.right > vp.left ? 1.0f / float(vp.right - vp.left) : 0.0f;
    const float dy = vp.bottom > vp.top ? 1.0f / float(vp.bottom - vp.top) : 0.0f;
    const float l = -1 - dx, r = 1 - dx, t = 1 + dy, b = -1 + dy;
    context.setVertexLayoutId(0, kLayoutFilter);
    context.setPrimitiveType(kPrimitiveTriangleStrip);
    context.beginDraw();
    if (auto* v = static_cast<float*>(context.allocVertices(4, kFilterVertexStride))) {
        // Strip order is top left, bottom left, top right, bottom right; v grows downwards while
        // clip y grows upwards.
        const float quad[16] = {l, t, c.uL, c.vT, l, b, c.uL, c.vB,
                                r, t, c.uR, c.vT, r, b, c.uR, c.vB};
        std::memcpy(v, quad, sizeof quad);
    }
    context.endDraw();
}

void drawFilterQuadInViewport(cDraw& context, const JxRect& viewport, const JxRect& source,
                              const JxPoint& textureSize) {
    context.setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
    drawFilterQuad(context, source, textureSize);
}

void drawFilterQuadEx(cDraw& context, const JxRect& viewport, const JxRect& source,
                      const JxPoint& textureSize, uint32_t colour, float a, float b, float c,
                      float d) {
    context.setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
    const Coordinates t = coordinatesOf(source, textureSize);
    // Placed as drawFilterQuad places its quad: half a pixel up and left, so that both kinds of
    // quad sample the same texels.
    const JxRect vp = context.getViewport();
    const float dx = vp.right > vp.left ? 1.0f / float(vp.right - vp.left) : 0.0f;
    const float dy = vp.bottom > vp.top ? 1.0f / float(vp.bottom - vp.top) : 0.0f;
    const float l = -1 - dx, r = 1 - dx, top = 1 + dy, bottom = -1 + dy;
    const VertexEx quad[4] = {{l, top, t.uL, t.vT, a, b, colour},
                              {l, bottom, t.uL, t.vB, a, d, colour},
                              {r, top, t.uR, t.vT, c, b, colour},
                              {r, bottom, t.uR, t.vB, c, d, colour}};
    drawStripEx(context, quad);
}

// The caller supplies the shift, since the viewport is not consulted here; 1 / width and 1 /
// height give the same placement as the other quads.
void drawFilterQuadOffset(cDraw& context, float dx, float dy, uint32_t colour, float a, float b,
                          float c, float d) {
    const VertexEx quad[4] = {{-1 - dx, 1 + dy, 0, 0, a, b, colour},
                              {-1 - dx, dy - 1, 0, 1, a, d, colour},
                              {1 - dx, 1 + dy, 1, 0, c, b, colour},
                              {1 - dx, dy - 1, 1, 1, c, d, colour}};
    drawStripEx(context, quad);
}

float computeScreenEdgeFade(const cDraw& context, float minimum, float margin,
                            const JxVector3& position) {
    // The context clamps w before its division; the unclamped w tells a point behind the eye.
    const JxMatrix44* viewProj = context.getViewProjMatrix();
    const JxMatrix44 m = viewProj ? *viewProj : JxMatrix44::identity();
    const float w =
        position.x * m.m[0][3] + position.y * m.m[1][3] + position.z * m.m[2][3] + m.m[3][3];
    // Written as a negated comparison so that a NaN w is also rejected. The result is 0 here, not
    // `minimum`.
    if (!(w > 0.0f)) return 0.0f;
    JxVector4 screen{};
    context.worldToScreen(&screen, position);
    const JxRect v = context.getViewport();
    const float width = float(v.right - v.left), height = float(v.bottom - v.top);
    // Pixels beyond the nearer edge, 0 inside; the point is measured from the viewport's corner,
    // so only width and height matter.
    const float ex = screen.x < 0.0f ? -screen.x : screen.x > width ? screen.x - width : 0.0f;
    const float ey = screen.y < 0.0f ? -screen.y : screen.y > height ? screen.y - height : 0.0f;
    float f = 1.0f;
    // The two axes multiply: 10 pixels out sideways and 20 out vertically with a margin of 40 give
    // 0.75 * 0.5 = 0.375, and a minimum of 0.2 lifts that to 0.5. A margin of 0 fails the
    // comparison, so it never divides.
    if (ex > 0.0f) f = margin > ex ? 1.0f - ex / margin : 0.0f;
    if (ey > 0.0f) f = margin > ey ? f * (1.0f - ey / margin) : 0.0f;
    return minimum + (1.0f - minimum) * f;
}

// Only `direction` is normalised; `reference` must arrive with unit length for the angle to be
// true. A direction too short to normalise is used as it stands, which puts the dot product near 0
// and the angle near a right angle.
float computeViewAngleFade(float minimum, float start, float end, bool bothSides, bool takeSmaller,
                           const JxVector3& reference, const JxVector3& direction) {
    JxVector3 n = direction;
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                   direction.z * direction.z);
    if (length >= kMinLength)
        n = {direction.x / length, direction.y / length, direction.z / length, 0.0f};
    const float dot = reference.x * n.x + reference.y * n.y + reference.z * n.z;
    // Rounding can push the dot product of unit vectors slightly past 1, where acos would return
    // NaN, hence the clamp.
    float f = angleFactor(std::acos(std::clamp(dot, -1.0f, 1.0f)), start, end);
    if (bothSides) {
        const float f2 = angleFactor(std::acos(std::clamp(-dot, -1.0f, 1.0f)), start, end);
        f = takeSmaller ? std::min(f, f2) : std::max(f, f2);
    }
    return minimum + (1.0f - minimum) * f;
}

void buildGaussianWeights(uint32_t count, float* offsets, float* weights, uint32_t size,
                          float scale, float sigma) {
    if (count == 0) return;
    const float step = size != 0 ? scale / float(size) : 0.0f;
    // An odd count is symmetric, 5 giving -2 to 2; an even one has an extra sample on the negative
    // side, 4 giving -2 to 1. Index 0 is present for every nonzero count.
    const int32_t first = -int32_t(count / 2);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t j = first + int32_t(i);
        offsets[i] = float(j) * step;
        // Handled apart because the Gaussian would divide by zero at this deviation.
        if (sigma == 0.0f) {
            weights[i] = j == 0 ? 1.0f : 0.0f;
        } else {
            const float s2 = sigma * sigma;
            weights[i] = std::exp(-float(j * j) / (2.0f * s2)) / std::sqrt(6.2831855f * s2);
        }
        sum += weights[i];
    }
    // Dividing by the sum makes the weights add up to 1, so a blur keeps overall brightness
    // although the tails are cut off. A zero sum, as when a huge deviation overflows once squared,
    // leaves them undivided.
    if (sum > 0.0f)
        for (uint32_t i = 0; i < count; ++i) weights[i] /= sum;
}

}  // namespace filter
