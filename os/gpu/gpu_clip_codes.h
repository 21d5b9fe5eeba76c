// Clip codes of the vertex stage: which planes of the clip volume (near, far and the guard band
// around the target in place of the left, right, top and bottom of the view) a clip position lies
// outside, and its distances from them, as the clipper cuts triangles and lines by them.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu {

// Bit k of a clip code is plane k of planeDistance. Top and bottom are the target's: y grows
// upward in clip space, so the top's limit is the higher y / w.
enum ClipBits : uint8_t {
    ClipNear = 1,       // z < 0
    ClipFar = 2,        // z > w
    ClipLeft = 4,       // x / w below guard[0] (beyond the guard band)
    ClipRight = 8,      // x / w above guard[1]
    ClipBottom = 16,    // y / w below guard[2]
    ClipTop = 32,       // y / w above guard[3]
    ClipInvalid = 128,  // not finite: the primitive is dropped
};
// clipCodeLanes sets the bits by these places.
static_assert(ClipNear == 1 && ClipFar == 2 && ClipLeft == 4 && ClipRight == 8 && ClipBottom == 16 && ClipTop == 32);

// Screen positions are kept within this many pixels of the origin by clipping.
constexpr double kGuardBand = 32768.0;

// Screen transform and guard-band planes of one draw.
struct ClipTransform {
    float vx, vy, halfW, halfH, minZ, rangeZ;
    float guard[4];  // x/w low and high, y/w low and high limits
};

// The transform of a viewport at (x, y) of width by height pixels and depths minZ to maxZ.
inline ClipTransform clipTransform(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float minZ, float maxZ) {
    ClipTransform t;
    t.vx = float(x);
    t.vy = float(y);
    t.halfW = float(width) * 0.5f;
    t.halfH = float(height) * 0.5f;
    t.minZ = minZ;
    t.rangeZ = maxZ - minZ;
    t.guard[0] = float((-kGuardBand - x) * 2.0 / width - 1.0);
    t.guard[1] = float((kGuardBand - x) * 2.0 / width - 1.0);
    t.guard[2] = float(1.0 - (kGuardBand - y) * 2.0 / height);
    t.guard[3] = float(1.0 - (-kGuardBand - y) * 2.0 / height);
    return t;
}

// The planes a clip position p (x, y, z, w) lies outside; ClipInvalid alone when any of the
// four is not finite.
inline uint8_t clipCode(const float* p, const ClipTransform& t) {
    const float x = p[0], y = p[1], z = p[2], w = p[3];
#if defined(__SSE2__)
    // Not finite: all exponent bits set, in any of the four.
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128i bits = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), exponent);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, exponent))) return ClipInvalid;
#else
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) return ClipInvalid;
#endif
    uint8_t code = 0;
    if (z < 0.0f) code |= ClipNear;
    if (z > w) code |= ClipFar;
    if (x < t.guard[0] * w) code |= ClipLeft;
    if (x > t.guard[1] * w) code |= ClipRight;
    if (y < t.guard[2] * w) code |= ClipBottom;
    if (y > t.guard[3] * w) code |= ClipTop;
    return code;
}

#if defined(__SSE2__)
// clipCode of the position p (x, y, z, w) held in a register, with the guard limits (guard[0]
// to guard[3]) in another: the four bands' comparisons at once, and the near and far planes'
// two. The same bits as clipCode, for every p.
inline uint8_t clipCodeLanes(__m128 p, __m128 guard) {
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(p), exponent), exponent))) return ClipInvalid;
    // (guard[0] w, guard[1] w, guard[2] w, guard[3] w) against (x, x, y, y): x below the first is
    // left, above the second right; y below the third bottom, above the fourth top.
    const __m128 limits = _mm_mul_ps(guard, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 xxyy = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 0, 0));
    const int bands =
        (_mm_movemask_ps(_mm_cmplt_ps(xxyy, limits)) & 0x5) | (_mm_movemask_ps(_mm_cmpgt_ps(xxyy, limits)) & 0xA);
    // (z, w) below (0, z): before the near plane, past the far one.
    const __m128 zw = _mm_movehl_ps(p, p);
    const int depth = _mm_movemask_ps(_mm_cmplt_ps(zw, _mm_unpacklo_ps(_mm_setzero_ps(), zw))) & 0x3;
    return uint8_t(depth | bands << 2);
}
#endif

// The distance of p from plane `plane` (bit `plane` of a clip code), positive inside.
inline float planeDistance(int plane, const float* p, const ClipTransform& t) {
    switch (plane) {
        case 0: return p[2];
        case 1: return p[3] - p[2];
        case 2: return p[0] - t.guard[0] * p[3];
        case 3: return t.guard[1] * p[3] - p[0];
        case 4: return p[1] - t.guard[2] * p[3];
        default: return t.guard[3] * p[3] - p[1];
    }
}

}  // namespace gpu
