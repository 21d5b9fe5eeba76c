// The second family of screen filters records its passes through FilterPasses: a thin front of
// the draw context that forwards every call and, when a FilterPassLog is attached, notes each
// recorded draw, clear and copy with the state it plays with (scene pass and priority, colour
// and depth targets, viewport, technique, the slots, textures and constant blocks the filter
// set). Tests read the log as the table of passes; without a log nothing is noted.
//
// Threads: one FilterPasses per draw, on the thread of its context.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/property_values.h"

class cDraw;
namespace nDraw {
class Texture;
class RenderTargetView;
class DepthStencilView;
}  // namespace nDraw

struct FilterPassRecord {
    enum Kind : uint8_t { kQuad, kClear, kClearBorders, kCopy, kLine };
    Kind kind = kQuad;
    uint32_t scenePass = 0;
    uint32_t priority = 0;
    const nDraw::RenderTargetView* target = nullptr;
    const nDraw::DepthStencilView* depthTarget = nullptr;
    JxRect viewport = {};
    JxRect source = {};
    JxPoint size = {};
    uint32_t technique = 0;
    uint32_t techniquePass = 0;
    int32_t filterShader = -1;   // index given to setFilterShader, -1 when none
    uint32_t blendSlot = 0;      // slot the blend state last came from
    float colour[4] = {};        // clears
    const nDraw::Texture* copyTarget = nullptr;  // copies
    std::map<uint32_t, uint32_t> slots;          // slot -> shader-system entry
    std::map<uint32_t, const nDraw::Texture*> textures;
    std::map<uint32_t, std::vector<float>> constants;
};

struct FilterPassLog {
    std::vector<FilterPassRecord> passes;
    // The quads alone, in order.
    std::vector<const FilterPassRecord*> quads() const;
};

class FilterPasses {
public:
    FilterPasses(cDraw& context, FilterPassLog* log) : d(context), mpLog(log) {}

    cDraw& d;

    // Slot <- the default object of shader-system entry `entry`.
    void slot(uint32_t slot, uint32_t entry);
    // Texture slot (none for null).
    void texture(uint32_t slot, nDraw::Texture* texture);
    // A new constant block of `floats` floats, zeroed (or, with `keepDefaults`, holding the
    // shader system's default contents); null when command memory is exhausted.
    float* constants(uint32_t slot, uint32_t floats, bool keepDefaults = false);
    void technique(uint32_t id, uint32_t pass);
    void filterShader(uint32_t index);
    // Level `level` of the texture as colour target (none when null).
    void target(nDraw::Texture* texture, uint32_t level = 0, nDraw::DepthStencilView* depth = nullptr);
    void targetView(nDraw::RenderTargetView* view, nDraw::DepthStencilView* depth = nullptr);
    void viewport(const JxRect& rect);
    // The three draw-state objects from `blendSlot`, 418 and 427 and the filter draw-state word.
    void states(uint32_t blendSlot);
    void blendFromSlot(uint32_t blendSlot);
    // A filter quad over the viewport, texture coordinates source / size.
    void quad(const JxRect& source, const JxPoint& size);
    // The quad with its viewport set first.
    void quadIn(const JxRect& viewport, const JxRect& source, const JxPoint& size);
    // The renderer's screen quad over `viewport` showing `source` of a texture of `size`.
    void screenQuad(const JxRect& viewport, const JxRect& source, const JxPoint& size);
    void clearBorders(const float colour[4]);
    void clear(const float colour[4]);
    void copyToTexture(nDraw::Texture* texture);
    void copyRect(const JxRect& rect, nDraw::Texture* texture);
    // A two-vertex line list (x, y, u, v, colour) as the tone-curve bake draws it.
    void line(const float (*vertices)[4], uint32_t colour);

private:
    void note(FilterPassRecord::Kind kind, const JxRect& source, const JxPoint& size,
              const float* colour, const nDraw::Texture* copy);

    FilterPassLog* mpLog;
    std::map<uint32_t, uint32_t> mSlots;
    std::map<uint32_t, const nDraw::Texture*> mTextures;
    std::map<uint32_t, uint32_t> mConstantFloats;
    int32_t mFilterShader = -1;
    uint32_t mBlendSlot = 0;
};

namespace filter2 {

// The rectangle of a viewport scaled from a (cw x ch) target onto a (tw x th) one: edges
// truncated toward zero (or floor / ceil for the outer edges with `outward`).
JxRect scaledRect(const JxRect& v, uint32_t tw, uint32_t th, uint32_t cw, uint32_t ch,
                  bool outward = false);
// 1 / d with |d| kept at least 1e-5 (sign kept, 0 counts as positive); NaN gives 1e5.
float keptReciprocal(float d);
// A finite float: NaN and infinities become `fallback`.
float finiteOr(float value, float fallback);

}  // namespace filter2
