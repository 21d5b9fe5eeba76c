#include "engine/sound/sound_movie_shader.h"

#include <cstring>

#include "engine/render/draw_context.h"
#include "engine/scene/filter.h"

namespace movie_shader {

void drawPlanes(cDraw& d, nDraw::Texture* y, nDraw::Texture* u, nDraw::Texture* v) {
    d.pushState(false);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    d.setTextureSlot(kSlotLuma, y);
    d.setTextureSlot(kSlotChromaU, u);
    d.setTextureSlot(kSlotChromaV, v);
    d.setTechnique(kTechnique, 0);
    d.setVertexLayoutId(0, filter::kLayoutFilter);
    d.setPrimitiveType(filter::kPrimitiveTriangleStrip);
    d.beginDraw();
    static constexpr float kStrip[4][4] = {
        {-1.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, -1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {1.0f, -1.0f, 1.0f, 1.0f}};
    if (void* vertices = d.allocVertices(4, 16)) std::memcpy(vertices, kStrip, sizeof kStrip);
    d.endDraw();
    d.popState(false);
}

}  // namespace movie_shader
