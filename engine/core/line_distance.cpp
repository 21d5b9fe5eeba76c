/*
 * Finds closest points by projection and returns squared distances, so comparing them needs no
 * square root.
 */
#include "engine/core/line_distance.h"

#include <cmath>

#include "engine/core/jx_math.h"

float distSqLineLine(const JxVector3& originA, const JxVector3& dirA, const JxVector3& originB,
                     const JxVector3& dirB, float* tA, float* tB, float tolerance) {
    const JxVector3 w = vecSub(originA, originB);
    const float b = vecDot(dirA, dirB);
    const float d = vecDot(dirA, w);
    const float e = vecDot(dirB, w);
    const float denom = 1.0f - b * b;
    float sA = 0.0f;
    float sB = e;
    // Solves for both gradients being zero; unit directions make the squared lengths 1.
    // Near-parallel lines would divide by almost nothing.
    if (denom > tolerance) {
        sA = (b * e - d) / denom;
        sB = (e - b * d) / denom;
    }
    if (tA) *tA = sA;
    if (tB) *tB = sB;
    const JxVector3 gap = vecSub(vecAdd(w, vecScale(dirA, sA)), vecScale(dirB, sB));
    return vecDot(gap, gap);
}

float distSqSegmentPoint(const JxVector3& p0, const JxVector3& p1, const JxVector3& point,
                         float* length) {
    const JxVector3 d = vecSub(p1, p0);
    const float dd = vecDot(d, d);
    float t = 0.0f;
    if (dd > 0.0f) {
        // For p0 = (0,0,0), p1 = (10,0,0) and point (13,4,0), t is 1.3, clamped to 1: length 10,
        // result 25.
        t = vecDot(vecSub(point, p0), d) / dd;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    if (length) *length = t * std::sqrt(dd);
    const JxVector3 gap = vecSub(point, vecAdd(p0, vecScale(d, t)));
    return vecDot(gap, gap);
}
