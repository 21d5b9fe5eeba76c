// The movie shader: turns a movie's three YV12 planes (dynamic A8 textures) into colour, BT.601
// limited range, over the whole bound target. Its technique, pixel function and three texture
// slots are entries of the generated shader data (tools/datagen/shader_entry_table.h).
#pragma once

#include <cstdint>

class cDraw;
namespace nDraw {
class Texture;
}

namespace movie_shader {

inline constexpr uint32_t kTechnique = 2697;
inline constexpr uint32_t kSlotLuma = 797;
inline constexpr uint32_t kSlotChromaU = 798;
inline constexpr uint32_t kSlotChromaV = 799;

// One quad of (x, y, u, v) vertices over the viewport (texture coordinates half a pixel in, so
// that pixels read texel centres), the planes on the shader's samplers.
void drawPlanes(cDraw& context, nDraw::Texture* y, nDraw::Texture* u, nDraw::Texture* v);

}  // namespace movie_shader
