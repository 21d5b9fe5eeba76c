// Trail points and smoothing: the chain of points a line-type particle draws this frame.
//
// The draw code of the line kinds asks, per particle, for its points interpolated between the
// previous and the current frame (cParticleGenerator::lerpParticlePoints*), for the part of a
// trail that has spread out (buildTrailPoints*: the first run of long segments), or for either
// smoothed into a curve with r extra rows between stored points (buildSmooth*). Every helper
// writes positions only (x, y, z) into the caller's vertex-like records of 16, 32 or 64 bytes;
// 16-byte points also get w = 0. The caller fills the rest of each record afterwards.
//
// Smoothing fits one cubic per segment through the neighbouring points (the end points mirrored)
// and samples it evenly between the segment's two points: m points with r rows become
// m + r (m - 1). The smoothed builders use the caller's output buffer as scratch: the 16-byte
// input points go right after the n + r (n - 1) output records, so the buffer must hold that
// many records plus n 16-byte points.
//
// Pure functions over the caller's buffers, or const reads of one generator's particles; any
// thread that may read the generator.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/cubic_curve.h"
#include "engine/core/vector_types.h"

// A cubic per axis, c0 + c1 u + c2 u^2 + c3 u^3 (w of every coefficient 0): the geometry code's
// three-component curve.
using CubicCurve3 = JxCubicCurve3;

// The cubic through q[0] .. q[3] at u = 0, 1, 2, 3.
void fitCubicThroughFourPoints(CubicCurve3* curve, const JxVector3* q);
void fitCubicThroughPoints(CubicCurve3* curve, const JxVector3& q0, const JxVector3& q1, const JxVector3& q2,
                           const JxVector3& q3);

// Smooths the m 16-byte points `in` into records of 64 or 32 bytes (x, y, z written): each
// stored point, then r points of its segment's curve evenly between it and the next one.
// Answers the points written, m + r (m - 1). Two points have no neighbour to fit a curve
// through and are written unchanged (answer 2); so is a single point.
uint32_t subdivideCubic64(void* out, const JxVector3* in, uint32_t m, uint32_t r);
uint32_t subdivideCubic32(void* out, const JxVector3* in, uint32_t m, uint32_t r);

// The first stretch of consecutive long segments among the m segments of `points` (stride 64,
// 16 or 32 bytes); a segment is long when its squared length exceeds 0.1 s^2. True with
// out = (first point, last point) of the stretch; false with out = (m, 0) when none is long.
bool findPointBreakStride(const uint8_t* points, uint32_t stride, uint32_t m, float scale, uint32_t out[2]);

// The smoothed output size of n points with r rows (the start of the smoothed builders'
// scratch, in output records).
inline uint32_t smoothedPointCount(uint32_t n, uint32_t r) { return n == 0 ? 0 : n + r * (n - 1); }
