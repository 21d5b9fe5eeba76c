// Small stateless helpers of the particle kinds: fade rates from frame counts, UV corners of a
// pattern rectangle, the rows of a subdivided stretched quad, and copies out of a draw
// context's current camera block. The Particle members that read the line and primitive-model
// layouts live with them (particle_draw_data.cpp).
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

class cDraw;

// Fade factor 0..1 of `frame` for fade type 0-4 (other types: 1) between `start` and `end`.
// Frame 0 gives 0. Where the factor would divide by end - start and the two are equal, it is 1.
float calcFadeRate(uint32_t type, uint32_t start, uint32_t end, uint32_t frame);
// The same as an integer 0..256 in signed arithmetic; a frame past the end, or a start past it,
// holds at the nearer bound.
int32_t calcFadeRate256(uint32_t type, int32_t start, int32_t end, int32_t frame);

// Rows (u, v, u + du, v) and (u, v + dv, u + du, v + dv) of a rectangle of four u16.
void makePatternUvCorners(JxVector4* top, JxVector4* bottom, const uint16_t rect[4]);

// Four 64-byte vertex records of the rows `row` and `row` + 1 of a stretched quad: positions on
// the segment's two edges (points at 0x00 -> 0x20 and 0x10 -> 0x30) at row x step, alpha bytes
// (byte 15 of each record) scaled by the fade pair of each edge ({a0, b0, a1, b1}).
void fillStretchRows(uint8_t* out, const float* segment, const int32_t fade[4], uint32_t row, float step);

// The camera matrix of the context's current camera block, its fourth row, and the eye position
// as (x, y, z, 0); zeros without a camera block.
void copyCameraMatrix(float* out, const cDraw* context);
void copyCameraMatrixPosition(float* out, const cDraw* context);
void copyEyePosition(JxVector3* out, const cDraw* context);
