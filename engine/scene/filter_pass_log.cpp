/*
 * Each call goes straight to the draw context, and with a log attached the slots, textures and
 * constant sizes are also shadowed in maps. A draw, clear or copy then ends in note(), which joins
 * those maps with state read back from the context into one record. State therefore has to be set
 * before the command it belongs to. The maps are not emptied between passes, so a record also
 * carries bindings made for earlier passes through the same object. The functions at the end are
 * plain arithmetic for rectangles and floats.
 */
#include "engine/scene/filter_pass_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/draw_context.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/scene/filter.h"

namespace {

// Vertex layout of the two-vertex tone lines: x, y, u, v, colour.
constexpr uint32_t kLayoutLine = 0x43DAD008;  // entry 8
constexpr uint32_t kFullScreenDepth = 418;
constexpr uint32_t kFullScreenRasterizer = 427;

}  // namespace

// The pointers refer to elements of `passes`, so they dangle once the log grows and reallocates,
// is cleared or is destroyed.
std::vector<const FilterPassRecord*> FilterPassLog::quads() const {
    std::vector<const FilterPassRecord*> out;
    for (const FilterPassRecord& p : passes)
        if (p.kind == FilterPassRecord::kQuad) out.push_back(&p);
    return out;
}

void FilterPasses::slot(uint32_t slot, uint32_t entry) {
    d.setSlotDefault(slot, entry);
    if (mpLog) mSlots[slot] = entry;
}

void FilterPasses::texture(uint32_t slot, nDraw::Texture* texture) {
    d.setTextureSlot(slot, texture);
    if (mpLog) mTextures[slot] = texture;
}

float* FilterPasses::constants(uint32_t slot, uint32_t floats, bool keepDefaults) {
    float* block = d.newConstantBlock(slot, floats);
    if (block && !keepDefaults) std::fill(block, block + floats, 0.0f);
    // Just the size is kept here, because the caller fills the block after this returns; note()
    // reads the values when the pass is recorded.
    if (mpLog && block) mConstantFloats[slot] = floats;
    return block;
}

void FilterPasses::technique(uint32_t id, uint32_t pass) {
    d.setTechnique(id, pass);
}

void FilterPasses::filterShader(uint32_t index) {
    filter::setFilterShader(d, index);
    // The index stays in later records until the next call here; technique() does not reset it.
    mFilterShader = int32_t(index);
}

void FilterPasses::target(nDraw::Texture* texture, uint32_t level, nDraw::DepthStencilView* depth) {
    d.setRenderTarget(texture ? texture->getRenderTargetView(level) : nullptr, depth, 0);
}

void FilterPasses::targetView(nDraw::RenderTargetView* view, nDraw::DepthStencilView* depth) {
    d.setRenderTarget(view, depth, 0);
}

void FilterPasses::viewport(const JxRect& r) {
    d.setViewport(r.left, r.top, r.right, r.bottom);
}

void FilterPasses::states(uint32_t blendSlot) {
    blendFromSlot(blendSlot);
    d.setDepthStencilStateFromSlot(kFullScreenDepth);
    d.setStencilRef(0);
    d.setRasterizerStateFromSlot(kFullScreenRasterizer);
    filter::setScreenQuadDrawState(d);
}

void FilterPasses::blendFromSlot(uint32_t blendSlot) {
    d.setBlendStateFromSlot(blendSlot);
    d.setBlendFactor(0xFFFFFFFFu);
    // states() also comes through here, so both ways of setting the blend state keep the recorded
    // slot current.
    mBlendSlot = blendSlot;
}

void FilterPasses::quad(const JxRect& source, const JxPoint& size) {
    filter::drawFilterQuad(d, source, size);
    note(FilterPassRecord::kQuad, source, size, nullptr, nullptr);
}

void FilterPasses::quadIn(const JxRect& v, const JxRect& source, const JxPoint& size) {
    // Comes before the quad because the quad covers the current viewport and note() reads that
    // viewport back from the context.
    viewport(v);
    quad(source, size);
}

void FilterPasses::screenQuad(const JxRect& v, const JxRect& source, const JxPoint& size) {
    sRender::drawScreenQuad(d, v, source, size, 0, false);
    note(FilterPassRecord::kQuad, source, size, nullptr, nullptr);
}

void FilterPasses::clearBorders(const float colour[4]) {
    d.clearBorders(15, colour, 1.0f, 0);
    note(FilterPassRecord::kClearBorders, {}, {}, colour, nullptr);
}

void FilterPasses::clear(const float colour[4]) {
    d.clear(15, colour, 1.0f, 0);
    note(FilterPassRecord::kClear, {}, {}, colour, nullptr);
}

void FilterPasses::copyToTexture(nDraw::Texture* texture) {
    // With a null texture nothing is copied, yet the pass is still noted, with a null copyTarget.
    if (texture) d.copyTargetToTexture(texture, 0, 0);
    note(FilterPassRecord::kCopy, {}, {}, nullptr, texture);
}

void FilterPasses::copyRect(const JxRect& r, nDraw::Texture* texture) {
    const int32_t rect[4] = {r.left, r.top, r.right, r.bottom};
    if (texture) d.copyTargetRect(rect, r.left, r.top, texture, 0, 0);
    note(FilterPassRecord::kCopy, r, {}, nullptr, texture);
}

void FilterPasses::line(const float (*v)[4], uint32_t colour) {
    struct LineVertex {
        float x, y, u, v;
        uint32_t colour;
    };
    // Four 4-byte floats and a 4-byte colour; padding would change the stride handed to
    // allocVertices.
    static_assert(sizeof(LineVertex) == 20);
    const LineVertex line[2] = {{v[0][0], v[0][1], v[0][2], v[0][3], colour},
                                {v[1][0], v[1][1], v[1][2], v[1][3], colour}};
    d.setVertexLayoutId(0, kLayoutLine);
    d.setPrimitiveType(filter::kPrimitiveLineList);
    d.beginDraw();
    // If no vertex memory is returned the fill is skipped, but endDraw still closes beginDraw and
    // the line is still noted.
    if (void* out = d.allocVertices(2, sizeof(LineVertex))) std::memcpy(out, line, sizeof line);
    d.endDraw();
    note(FilterPassRecord::kLine, {}, {}, nullptr, nullptr);
}

void FilterPasses::note(FilterPassRecord::Kind kind, const JxRect& source, const JxPoint& size,
                        const float* colour, const nDraw::Texture* copy) {
    if (!mpLog) return;
    FilterPassRecord r;
    r.kind = kind;
    r.scenePass = d.getScenePass();
    // The low five bits of the pass word are dropped: 672 >> 5 gives 21.
    r.priority = d.getPassWord() >> 5;
    r.target = d.getColourTarget(0);
    r.depthTarget = d.getDepthTarget();
    r.viewport = d.getViewport();
    r.source = source;
    r.size = size;
    r.technique = d.getState().core[cDraw::kTechniqueId];
    r.techniquePass = d.getState().core[cDraw::kTechniquePassWord] >> 16;
    r.filterShader = mFilterShader;
    r.blendSlot = mBlendSlot;
    if (colour) std::copy(colour, colour + 4, r.colour);
    r.copyTarget = copy;
    r.slots = mSlots;
    r.textures = mTextures;
    // Values are copied out, so the record does not depend on the block's lifetime. The length is
    // the one last requested through constants(), so a block bound directly through `d` must not
    // be shorter. Slots without a block are left out.
    for (const auto& [slot, floats] : mConstantFloats)
        if (const float* block = d.getConstantBlock(slot))
            r.constants[slot].assign(block, block + floats);
    mpLog->passes.push_back(std::move(r));
}

namespace filter2 {

JxRect scaledRect(const JxRect& v, uint32_t tw, uint32_t th, uint32_t cw, uint32_t ch,
                  bool outward) {
    // Multiplied before dividing: a scale taken first (31 / 1920, then x 1920) can land a hair
    // above or below a whole edge and round it a pixel out or in.
    const double w = double(cw ? cw : 1), h = double(ch ? ch : 1);
    // Halving from 1920 to 960 wide, left 31 becomes 15.5 and then 15, right 33 becomes 16.5 and
    // then 17, so partly covered pixels are included.
    if (outward)
        return {int32_t(std::floor(double(tw) * v.left / w)),
                int32_t(std::floor(double(th) * v.top / h)),
                int32_t(std::ceil(double(tw) * v.right / w)),
                int32_t(std::ceil(double(th) * v.bottom / h))};
    // Truncation moves negative edges toward zero: -15.5 becomes -15, where floor would give -16.
    const auto t = [](double x) { return int32_t(std::trunc(x)); };
    return {t(double(tw) * v.left / double(cw ? cw : 1)), t(double(th) * v.top / double(ch ? ch : 1)),
            t(double(tw) * v.right / double(cw ? cw : 1)),
            t(double(th) * v.bottom / double(ch ? ch : 1))};
}

float keptReciprocal(float d) {
    // Tested first because a NaN fails the comparison below and would come out as NaN.
    if (std::isnan(d)) return 1e5f;
    // Bounds the result to about 1e5 in magnitude: -1e-6 gives -1e5, while 0 and -0 both give 1e5.
    if (std::fabs(d) < 1e-5f) d = d < 0.0f ? -1e-5f : 1e-5f;
    return 1.0f / d;
}

// The fallback is returned unchecked, so it must itself be finite for the result to be.
float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace filter2
