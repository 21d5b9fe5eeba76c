/*
 * Builds the point lists of trails and lines by interpolating a particle's stored offsets between
 * its previous and current slot, then optionally cuts out the moving stretch and smooths it with
 * cubic curves. The shared routines take the record size as a stride, and thin wrappers fix it at
 * 16, 32 or 64 bytes. Smoothing reads from packed points placed behind the largest possible result
 * in the caller's own buffer, so that buffer must hold both. gatherLinePoints64 chooses among
 * these routines, and getTrailSegmentRange tells which recorded steps the drawn points stand for.
 */
#include "engine/effect/particle_trail_points.h"

#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_point_chain.h"

namespace {

JxVector3 trailLerp(const JxVector3& a, const JxVector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// x, y, z of record k of a buffer of `stride`-byte records; a 16-byte point also gets w = 0.
void putTrailPoint(void* out, uint32_t stride, uint32_t k, const JxVector3& v) {
    // Widened before the multiplication so that the byte offset is not computed in 32 bits. For
    // 32- and 64-byte records the bytes after the position are left as they are.
    float* f = reinterpret_cast<float*>(static_cast<uint8_t*>(out) + size_t{k} * stride);
    f[0] = v.x;
    f[1] = v.y;
    f[2] = v.z;
    if (stride == 16) f[3] = 0.0f;
}

JxVector3 getTrailPoint(const void* in, uint32_t stride, uint32_t k) {
    const float* f = reinterpret_cast<const float*>(static_cast<const uint8_t*>(in) + size_t{k} * stride);
    return {f[0], f[1], f[2], 0.0f};
}

// Writes m + r x (m - 1) records for three or more points: 4 points with r = 3 give 13. `q` must
// not overlap the output, because inputs are still read after many more records have been written.
uint32_t subdivideCubic(void* out, uint32_t stride, const JxVector3* q, uint32_t m, uint32_t r) {
    if (m == 0) return 0;
    // A single point, and two points (no neighbour to fit the curve through), go out unchanged.
    if (m < 3) {
        for (uint32_t k = 0; k < m; ++k) putTrailPoint(out, stride, k, q[k]);
        return m;
    }
    const float step = 1.0f / float(r + 1);
    CubicCurve3 curve;
    uint32_t written = 0;
    for (uint32_t i = 0; i + 1 < m; ++i) {
        if (i == 0) {
            // The first segment has no point before it, so one is made by reflecting q[1] through
            // q[0]: 2 and 5 give -1. The last segment does the same at its far end.
            const JxVector3 mirrored = vecSub(vecScale(q[0], 2.0f), q[1]);
            fitCubicThroughPoints(&curve, mirrored, q[0], q[1], q[2]);
        } else if (i == m - 2) {
            const JxVector3 mirrored = vecSub(vecScale(q[i + 1], 2.0f), q[i]);
            fitCubicThroughPoints(&curve, q[i - 1], q[i], q[i + 1], mirrored);
        } else {
            // i lies between 1 and m - 3 here, so the four points from i - 1 to i + 2 all exist.
            fitCubicThroughFourPoints(&curve, q + i - 1);
        }
        // The given point itself is written, not a curve value, so the smoothed trail passes
        // exactly through its input.
        putTrailPoint(out, stride, written++, q[i]);
        // The segment lies between the second and third fitted points, where the parameter runs
        // from 1 to 2. With r = 3 the curve is sampled at 1.25, 1.5 and 1.75.
        float u = 1.0f;
        for (uint32_t k = 1; k <= r; ++k) {
            u += step;
            putTrailPoint(out, stride, written++, curve.evaluate(u));
        }
    }
    // The loop writes only the start of each segment, so the final point is still due.
    putTrailPoint(out, stride, written++, q[m - 1]);
    return written;
}

// Lengthens a run of two or three points in `run` to four (the array has room for four).
uint32_t lengthenRun(JxVector3* run, uint32_t b) {
    if (b == 2) {
        // Copied first because the array is rewritten in place. Points at 0 and 3 become 0, 1, 2,
        // 3.
        const JxVector3 r0 = run[0], r1 = run[1];
        run[1] = trailLerp(r0, r1, 0.33333334f);
        run[2] = trailLerp(r0, r1, 0.6666667f);
        run[3] = r1;
        return 4;
    }
    if (b == 3) {
        const JxVector3 r0 = run[0], r1 = run[1], r2 = run[2];
        // The middle point gives way to two points, each two thirds of the way toward it from its
        // own end: 0, 3, 6 become 0, 2, 4, 6.
        run[1] = trailLerp(r0, r1, 0.6666667f);
        run[2] = trailLerp(r2, r1, 0.6666667f);
        run[3] = r2;
        return 4;
    }
    return b;
}

}  // namespace

void fitCubicThroughPoints(CubicCurve3* curve, const JxVector3& q0, const JxVector3& q1, const JxVector3& q2,
                           const JxVector3& q3) {
    const JxVector3 q[4] = {q0, q1, q2, q3};
    buildCubicCurve3(curve, q);
}

void fitCubicThroughFourPoints(CubicCurve3* curve, const JxVector3* q) {
    buildCubicCurve3(curve, q);
}

uint32_t subdivideCubic64(void* out, const JxVector3* in, uint32_t m, uint32_t r) {
    return subdivideCubic(out, 64, in, m, r);
}

uint32_t subdivideCubic32(void* out, const JxVector3* in, uint32_t m, uint32_t r) {
    return subdivideCubic(out, 32, in, m, r);
}

// `m` counts segments, so m + 1 points are read. On success out holds the first long segment and
// the first short one after it, or m if there is none; the run then covers the points out[0] to
// out[1] inclusive.
bool findPointBreakStride(const uint8_t* points, uint32_t stride, uint32_t m, float scale, uint32_t out[2]) {
    // Compared with squared lengths, which saves the root. At scale 2 the limit is 0.4, a length
    // of about 0.63.
    const float limit = 0.1f * scale * scale;
    auto isLong = [&](uint32_t i) {
        const JxVector3 d = vecSub(getTrailPoint(points, stride, i + 1), getTrailPoint(points, stride, i));
        return vecDot(d, d) > limit;
    };
    uint32_t i = 0;
    while (i < m && !isLong(i)) ++i;
    if (i == m) {
        out[0] = m;
        out[1] = 0;
        return false;
    }
    // Only the first run counts; later movement after a standstill is ignored.
    uint32_t j = i + 1;
    while (j < m && isLong(j)) ++j;
    out[0] = i;
    out[1] = j;
    return true;
}

// [SECTION] Interpolated points of the relative arrays

namespace {

// Interpolated point k of a particle whose relative arrays start at `area` (n points a slot).
JxVector3 lerpRelativePoint(const Particle* p, const uint8_t* area, uint32_t n, uint32_t k, float t) {
    const auto* arrays = reinterpret_cast<const JxVector3*>(area);
    // The slots lie one after another with n points each, so n must be the count the area was laid
    // out with. A smaller n would address the wrong points in every slot but the first.
    const JxVector3& prevOffset = arrays[size_t{p->previousSlot()} * n + k];
    const JxVector3& curOffset = arrays[size_t{p->currentSlot()} * n + k];
    return trailLerp(vecAdd(prevOffset, p->previous()), vecAdd(curOffset, p->current()), t);
}

}  // namespace

void cParticleGenerator::lerpPointsInto(const Particle* p, void* out, uint32_t stride, uint32_t n) const {
    const uint8_t* area = getKindArea(p);
    for (uint32_t k = 0; k < n; ++k) putTrailPoint(out, stride, k, lerpRelativePoint(p, area, n, k, mLerpT));
}

void cParticleGenerator::lerpParticlePoints12(const Particle* p, void* out, uint32_t n) const {
    // Only the 12 bytes of position are written in each 64-byte record.
    lerpPointsInto(p, out, 64, n);
}

void cParticleGenerator::lerpParticlePoints16(const Particle* p, JxVector3* out, uint32_t n) const {
    lerpPointsInto(p, out, 16, n);
}

void cParticleGenerator::lerpParticlePoints32(const Particle* p, void* out, uint32_t n) const {
    lerpPointsInto(p, out, 32, n);
}

void cParticleGenerator::copyStoredPoints64(const Particle* p, void* out, uint32_t n) const {
    const PointTableEntry* e = getPointTableEntry(p);
    // Leaves `out` untouched, so the caller has to know beforehand that the particle has an entry.
    if (!e) return;
    for (uint32_t k = 0; k < n; ++k) putTrailPoint(out, 64, k, e->points[k]);
}

// [SECTION] Trail points

bool cParticleGenerator::findPointBreak(const void* points, uint32_t m, uint32_t out[2]) const {
    return findPointBreakStride(static_cast<const uint8_t*>(points), 64, m, mScale, out);
}

bool cParticleGenerator::findPointBreak16(const JxVector3* points, uint32_t m, uint32_t out[2]) const {
    return findPointBreakStride(reinterpret_cast<const uint8_t*>(points), 16, m, mScale, out);
}

bool cParticleGenerator::findPointBreak32(const void* points, uint32_t m, uint32_t out[2]) const {
    return findPointBreakStride(static_cast<const uint8_t*>(points), 32, m, mScale, out);
}

// Interpolates all n points into `out` first and then shortens them there. A result of 0 therefore
// still means that the buffer was overwritten.
uint32_t cParticleGenerator::buildTrailPointsInto(const Particle* p, void* out, uint32_t stride, uint32_t n) const {
    lerpPointsInto(p, out, stride, n);
    if (n < 2) return 0;
    uint32_t run[2];
    if (!findPointBreakStride(static_cast<const uint8_t*>(out), stride, n - 1, mScale, run)) return 0;
    // Moves the run to the front: for {2, 5}, points 2 to 5 land at 0 to 3 and 4 is returned.
    // Going upward is required, since source and target may overlap and the target is never ahead.
    for (uint32_t k = run[0]; k <= run[1]; ++k) putTrailPoint(out, stride, k - run[0], getTrailPoint(out, stride, k));
    return run[1] - run[0] + 1;
}

uint32_t cParticleGenerator::buildTrailPoints12(const Particle* p, void* out, uint32_t n) const {
    return buildTrailPointsInto(p, out, 64, n);
}

uint32_t cParticleGenerator::buildTrailPoints16(const Particle* p, JxVector3* out, uint32_t n) const {
    return buildTrailPointsInto(p, out, 16, n);
}

uint32_t cParticleGenerator::buildTrailPoints32(const Particle* p, void* out, uint32_t n) const {
    return buildTrailPointsInto(p, out, 32, n);
}

// [SECTION] Smoothed points

namespace {

JxVector3* scratchAfter(void* out, uint32_t stride, uint32_t n, uint32_t r) {
    // Sized for all n points, so a trail shortened by the cut also stays clear of this area.
    return reinterpret_cast<JxVector3*>(static_cast<uint8_t*>(out) + size_t{smoothedPointCount(n, r)} * stride);
}

}  // namespace

uint32_t cParticleGenerator::buildSmoothPointsInto(const Particle* p, void* out, uint32_t stride, uint32_t n,
                                                   uint32_t r) const {
    // Short trails skip the curve and the scratch area and go straight to the output.
    if (n < 4) {
        lerpPointsInto(p, out, stride, n);
        return n;
    }
    JxVector3* scratch = scratchAfter(out, stride, n, r);
    lerpPointsInto(p, scratch, 16, n);
    return subdivideCubic(out, stride, scratch, n, r);
}

uint32_t cParticleGenerator::buildSmoothPoints12(const Particle* p, void* out, uint32_t n, uint32_t r) const {
    return buildSmoothPointsInto(p, out, 64, n, r);
}

uint32_t cParticleGenerator::buildSmoothPoints16(const Particle* p, JxVector3* out, uint32_t n, uint32_t r) const {
    return buildSmoothPointsInto(p, out, 16, n, r);
}

uint32_t cParticleGenerator::buildSmoothPoints32(const Particle* p, void* out, uint32_t n, uint32_t r) const {
    return buildSmoothPointsInto(p, out, 32, n, r);
}

uint32_t cParticleGenerator::buildSmoothTrailInto(const Particle* p, void* out, uint32_t stride, uint32_t n,
                                                  uint32_t r) const {
    if (n < 4) return buildTrailPointsInto(p, out, stride, n);
    JxVector3* scratch = scratchAfter(out, stride, n, r);
    const uint32_t b = buildTrailPointsInto(p, scratch, 16, n);
    if (b < 2) return 0;
    // A cut run of two or three points is lengthened to four first. The scratch has room, as n is
    // at least 4 here. A run of 3 with r = 3 thus gives 13 points.
    return subdivideCubic(out, stride, scratch, lengthenRun(scratch, b), r);
}

uint32_t cParticleGenerator::buildSmoothTrailPoints(const Particle* p, void* out, uint32_t n, uint32_t r) const {
    return buildSmoothTrailInto(p, out, 64, n, r);
}

uint32_t cParticleGenerator::buildSmoothTrailPoints32(const Particle* p, void* out, uint32_t n, uint32_t r) const {
    return buildSmoothTrailInto(p, out, 32, n, r);
}

uint32_t cParticleGenerator::buildSmoothStoredPoints(const Particle* p, void* out, uint32_t n, uint32_t r) const {
    const PointTableEntry* e = getPointTableEntry(p);
    if (!e) return 0;
    // Stored points are taken as they are, without interpolation between slots, and three of them
    // are already enough for a curve.
    return subdivideCubic(out, 64, e->points, n, r);
}

// [SECTION] Trail step range

void Particle::getTrailSegmentRange(uint16_t out[2], uint32_t drawn, uint32_t rows) const {
    const TrailStepWords w = trailStepWords();
    const uint32_t a = w.steps;
    const uint32_t d = w.stepsPerPoint ? w.stepsPerPoint : 1;
    const uint32_t e = w.capacity;
    // Index of the newest point, counted from the start of recording. Once the capacity is
    // exceeded, g is the oldest index still held. With 23 steps, 4 per point and capacity 5: f =
    // 6, g = 2 and m = 5.
    const uint32_t f = a / d + 1;
    const uint32_t g = e <= f ? f - e + 1 : 0;
    const uint32_t m = f - g + 1;
    // A trail without capacity holds no point: it covers no step.
    if (m == 0) {
        out[0] = out[1] = 0;
        return;
    }
    // Steps from the oldest held point to now: 23 - 2 x 4 = 15 in that example.
    const uint32_t h = a - g * d;
    const uint32_t total = m + rows * (m - 1);
    // Points missing from the full trail were cut at the young end, so their share of the steps
    // becomes the start. Drawing 3 of 5 points over 15 steps gives start 6 and a length of 9.
    uint64_t start = uint64_t{total - drawn} * h / total;
    // If more points are drawn than the trail holds, the unsigned difference wraps to a huge
    // value; the range then begins at 0.
    if (start > h) start = 0;
    out[0] = static_cast<uint16_t>(start);
    out[1] = static_cast<uint16_t>(h - start);
}

// `produced` is set before the first return, so it is valid even when no points come back. It is
// true if the points were smoothed, or cut from the interpolated ones; `cut` has no effect on
// stored points.
uint32_t cParticleGenerator::gatherLinePoints64(const Particle* p, void* out, uint32_t n, uint32_t rows, bool stored,
                                                bool cut, bool* produced) const {
    *produced = rows != 0 || (!stored && cut);
    if (stored) {
        // Without point tables (no chain shape, or no line mode) nothing is stored to draw.
        if (!getPointTableEntry(p)) return 0;
        if (rows != 0) return buildSmoothStoredPoints(p, out, n, rows);
        copyStoredPoints64(p, out, n);
        return n;
    }
    // A chain keeps no offset arrays in its kind area (the line modes build its points into the
    // point tables, which only the stored kinds read): unstored, it has no points to draw.
    if (getShapeKind(p->shapeWord) == SHAPE_CHAIN) return 0;
    // `rows` is tested first because the smoothing routines do the cutting themselves, before the
    // curve is laid.
    if (rows != 0) return cut ? buildSmoothTrailPoints(p, out, n, rows) : buildSmoothPoints12(p, out, n, rows);
    if (cut) return buildTrailPoints12(p, out, n);
    lerpParticlePoints12(p, out, n);
    return n;
}
