// The vertex the screen-space primitive layouts read, for tests and benches that write
// primitives by hand: position, colour bytes (red first), texel coordinates and the alpha word
// (alpha x 256 - 32768).
#pragma once

#include <cstdint>

namespace datagen::test {

struct PrimVertex {
    float x, y, z;
    uint8_t rgba[4];
    int16_t u, v, zero, alpha;
    uint32_t pad[2];
};
static_assert(sizeof(PrimVertex) == 32);

// A vertex at depth 0.5, colour 0xRRGGBBAA, fully opaque alpha word.
inline PrimVertex primVertex(float x, float y, uint32_t rgba, int16_t u = 0, int16_t v = 0) {
    PrimVertex p{};
    p.x = x;
    p.y = y;
    p.z = 0.5f;
    for (int i = 0; i < 4; ++i) p.rgba[i] = uint8_t(rgba >> (24 - 8 * i));
    p.u = u;
    p.v = v;
    p.alpha = int16_t(256 - 32768);
    return p;
}

}  // namespace datagen::test
