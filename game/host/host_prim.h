// Screen-space primitives of the game host's units through the primitive system: a texture
// handle for a draw texture or a texture resource, and textured strips and lines of the
// primitive system's 32-byte vertices. Coordinates are pixels of the bound target; texture
// coordinates are texels of the texture for strips, 1/4096 of the texture for lines.
#pragma once

#include <cstdint>

class cPrim;
class rTexture;
namespace nDraw {
class Texture;
}

namespace host_prim {

inline constexpr uint32_t kStrip = 10;  // screen-space triangle strip
inline constexpr uint32_t kLine = 9;    // screen-space line strip
inline constexpr uint32_t kOpaque = 11;
inline constexpr uint32_t kAlpha = 1;

struct Corner {
    float x, y;
    int16_t u, v;
};

// The batch's handle of a texture set holding one draw texture / texture resource (0: none).
uint32_t textureHandle(cPrim& batch, nDraw::Texture* texture);
uint32_t textureHandle(cPrim& batch, rTexture* texture);

// Appends one strip of four corners in strip order (0 and 1 share an edge, 2 and 3 the other),
// colour 0xAARRGGBB, in `mode`; false when the batch is full.
bool addQuad(cPrim& batch, uint32_t mode, uint32_t texture, const Corner corners[4],
             uint32_t colour, uint32_t sortKey);
// One line from a to b (texture coordinates in 1/4096 of the texture).
bool addLine(cPrim& batch, uint32_t mode, uint32_t texture, const Corner& a, const Corner& b,
             uint32_t colour, uint32_t sortKey);

}  // namespace host_prim
