// Writes the point-set table of a vertex resource (layout in effect_nulls.h) for the default
// data and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/vector_types.h"

struct VertexPointSetDesc {
    // Position and normal of each point (w not written).
    struct Point {
        JxVector3 pos;
        JxVector3 normal;
    };
    std::vector<Point> points;
    std::vector<std::array<uint16_t, 3>> triangles;
};

// The data block: set count, set offsets, then the sets in order.
std::vector<uint8_t> buildVertexPointSets(const std::vector<VertexPointSetDesc>& sets);

// A w x h grid of points in the x-z plane, `step` apart from the origin, normals +Y, with two
// triangles per grid cell.
VertexPointSetDesc makeVertexPointGrid(uint32_t w, uint32_t h, float step);
