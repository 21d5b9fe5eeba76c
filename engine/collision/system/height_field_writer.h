// Writes height fields in the "sbch" form rCollisionHeightField reads: a grid of width x height
// quads over (width + 1) x (height + 1) corner heights, each quad listed by the packed cell
// under it, its triangles' normals computed from the corners, its box around its corners.
#pragma once
#include <cstdint>
#include <vector>

struct SbchWriterField {
    uint16_t width = 0, height = 0;  // cells along x and z
    float originX = 0.0f, originZ = 0.0f;
    float cellX = 1.0f, cellZ = 1.0f;
    std::vector<float> heights;        // corner (x, z) at x + z x (width + 1)
    std::vector<uint32_t> attributes;  // attribute words
    // Per quad (x + z x width), optional: the diagonal (0 along A-D, 1 along B-C) and the two
    // triangles' attribute records; missing entries take 0.
    std::vector<uint8_t> diagonals;
    std::vector<uint16_t> attribute0, attribute1;
    uint8_t gridFormat = 1;  // 16-bit cell items (0: 32-bit)
};

std::vector<uint8_t> writeSbch(const SbchWriterField& field);
