#include "engine/sound/sound_movie_shader.h"

#include <algorithm>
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
    // The technique's entry has no fixed name hash: its object id comes from the shader data.
    cDraw::ShaderSource* shaders = d.getShaderSource();
    d.setTechnique(shaders ? shaders->getObjectId(kTechnique) : kTechnique, 0);
    d.setVertexLayoutId(0, filter::kLayoutFilter);
    d.setPrimitiveType(filter::kPrimitiveTriangleStrip);
    d.beginDraw();
    // Pixel centres fall on whole coordinates of the viewport, so the texture coordinates move by
    // half a pixel: each pixel then reads its texel's centre instead of the edge between two.
    const JxRect viewport = d.getViewport();
    const float w = float(std::max(1, viewport.right - viewport.left));
    const float h = float(std::max(1, viewport.bottom - viewport.top));
    const float du = 0.5f / w, dv = 0.5f / h;
    const float strip[4][4] = {{-1.0f, 1.0f, du, dv},
                               {-1.0f, -1.0f, du, 1.0f + dv},
                               {1.0f, 1.0f, 1.0f + du, dv},
                               {1.0f, -1.0f, 1.0f + du, 1.0f + dv}};
    if (void* vertices = d.allocVertices(4, 16)) std::memcpy(vertices, strip, sizeof strip);
    d.endDraw();
    d.popState(false);
}

}  // namespace movie_shader
