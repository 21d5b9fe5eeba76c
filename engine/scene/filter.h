// uFilter: base of the screen filters, the units whose draw records full-screen passes into the
// draw context of each drawn scene; and the drawing helpers every filter shares (filter quads,
// the n-sample filter shader, the view-angle and screen-edge fades, Gaussian weights).
//
// A filter's passes go into the scene pass that mPass selects through the filter pass table and
// sort by mPriority within it (mScreenLayer when mPass is 6). Every filter belongs to the system
// unit group "SystemFilter" (group bit 0).
//
// Threads: draws run on the job thread of the context they are given and write only that
// context; the members are written by property edits on the game thread between draws.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class cDraw;
namespace nDraw {
class Scene;
}

class uFilter : public cUnit {
    JX_DECLARE_CLASS(uFilter)
public:
    static constexpr uint32_t kPassTableSize = 9;
    // Scene pass of each mPass value.
    static constexpr uint8_t kPassTable[kPassTableSize] = {1, 11, 14, 16, 16, 21, 22, 23, 20};
    // mPass values past the table record like the default.
    static constexpr uint16_t kDefaultPass = 5;
    // The group mask of "SystemFilter".
    static constexpr uint64_t kSystemFilterGroup = 1;

    uFilter();
    ~uFilter() override;

    void registerProperties(JxPropertyList* list) override;
    uint64_t getSystemGroup() override { return kSystemFilterGroup; }

    // Scene pass of mPass (out-of-table values as kDefaultPass).
    uint32_t getScenePass() const;
    // The sort priority of the filter's passes: mScreenLayer for mPass 6, else mPriority.
    uint32_t getDrawPriority() const { return mPass == 6 ? mScreenLayer : mPriority; }
    // Puts the context into the filter's scene pass, with the priority in the pass word's
    // upper 27 bits.
    void applyDrawPass(cDraw& context) const;

    uint16_t mPass = kDefaultPass;
    uint32_t mPriority = 1;
    uint32_t mScreenLayer = 0;
};

namespace filter {

// Shader-system entries the filter helpers address.
inline constexpr uint32_t kSlotFilterShader = 1160;  // the filter shader table, 33 entries
inline constexpr uint32_t kFilterShaderCount = 33;
inline constexpr uint32_t kLayoutFilter = 0xD6C17009;    // entry 9: x, y, u, v
inline constexpr uint32_t kLayoutFilterEx = 0x97C15006;  // entry 6: x, y, u, v, s, t, colour
inline constexpr uint32_t kSlotOpaqueBlend = 367;
inline constexpr uint32_t kSlotScreenDepth = 418;
inline constexpr uint32_t kSlotScreenRasterizer = 427;
inline constexpr uint32_t kPrimitiveLineList = 1;
inline constexpr uint32_t kPrimitiveTriangleStrip = 4;

// Separable blur iterations a filter draws for a requested count: at most kMaxBlurIterations
// (a count from data never turns one draw into billions of passes).
inline constexpr uint32_t kMaxBlurIterations = 32;
inline constexpr uint32_t blurIterations(uint32_t requested) {
    return requested < kMaxBlurIterations ? requested : kMaxBlurIterations;
}

// Replaces every value of a written constant block that is not finite (a setting from data of
// NaN or infinity, or a quotient of such) by 0, so that no pass hands the shaders a NaN.
inline void zeroNonFinite(float* block, uint32_t floats) {
    if (!block) return;
    for (uint32_t i = 0; i < floats; ++i)
        if (!(block[i] - block[i] == 0.0f)) block[i] = 0.0f;
}

// Full-screen state: depth-stencil 418 with stencil reference 0, rasterizer 427, alpha test off.
void setFullScreenState(cDraw& context);
// Opaque blend: blend state 367 with a white blend factor.
void setOpaqueBlend(cDraw& context);
// The screen-quad form of the draw-state word (alpha test off, comparison always).
void setScreenQuadDrawState(cDraw& context);

// The size of a scene pass's result texture; the scene's target size (at least 1 x 1) when the
// pass table names none (the textures of such a pass share the main target's size).
JxPoint scenePassSize(const nDraw::Scene& scene, uint32_t pass);

// Selects the filter pixel shader for `samples` samples (above 32: the 32-sample one).
cDraw& setFilterShader(cDraw& context, uint32_t samples);

// One quad of filter vertices over the current viewport, texture coordinates = source / size.
// A zero size counts as 1.
void drawFilterQuad(cDraw& context, const JxRect& source, const JxPoint& textureSize);
void drawFilterQuadInViewport(cDraw& context, const JxRect& viewport, const JxRect& source,
                              const JxPoint& textureSize);
// A quad of extended filter vertices: second coordinates (a, b) at the top-left corner to
// (c, d) at the bottom-right one, every vertex with `colour`.
void drawFilterQuadEx(cDraw& context, const JxRect& viewport, const JxRect& source,
                      const JxPoint& textureSize, uint32_t colour, float a, float b, float c,
                      float d);
// A whole-texture quad of extended filter vertices shifted by (-dx, +dy) in clip space; the
// viewport stays.
void drawFilterQuadOffset(cDraw& context, float dx, float dy, uint32_t colour, float a, float b,
                          float c, float d);

// 1 while the projected point lies inside the viewport, falling to `minimum` over `margin`
// pixels outside it; 0 for a point behind the eye.
float computeScreenEdgeFade(const cDraw& context, float minimum, float margin,
                            const JxVector3& position);
// 1 up to `start` radians between the reference and the (normalised) direction, `minimum` from
// `end`, linear between; with both sides the opposite direction counts too, keeping the smaller
// or the larger factor.
float computeViewAngleFade(float minimum, float start, float end, bool bothSides, bool takeSmaller,
                           const JxVector3& reference, const JxVector3& direction);
// `count` offsets (steps of scale / size about the middle) and normalised Gaussian weights of
// deviation `sigma`. A zero size gives zero offsets; a zero deviation puts the whole weight on
// the middle sample.
void buildGaussianWeights(uint32_t count, float* offsets, float* weights, uint32_t size,
                          float scale, float sigma);

}  // namespace filter
