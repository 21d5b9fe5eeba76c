// The strip path length tables of base move type 3: cumulative arc lengths along a strip of the
// path resource, and the search that turns a travelled distance into a table position.
#include <cmath>
#include <cstring>

#include "engine/collision/geometry/cubic_curve.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_strip.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/model/model_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_strand.h"
#include "engine/framework/main_system.h"

namespace {

float distance(const JxVector3& a, const JxVector3& b) {
    const float x = b.x - a.x, y = b.y - a.y, z = b.z - a.z;
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

// Walks the curve from a to b in s straight chords and stores the running length after each one,
// so table receives s entries that continue from sum. The tangents are b - a at the start and c -
// b at the end, which is why the point after the segment is needed. The returned total is the sum
// to pass in for the next segment.
float hermiteSegmentLengths(float* table, const JxVector3& a, const JxVector3& b, const JxVector3& c, float sum,
                            uint32_t s) {
    if (s == 0) return sum;
    const JxVector3 m0 = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const JxVector3 m1 = {c.x - b.x, c.y - b.y, c.z - b.z, 0.0f};
    JxVector3 previous = a;
    for (uint32_t k = 1; k < s; ++k) {
        const float u = float(k) / float(s);
        const JxVector3 q = {hermite(a.x, b.x, m0.x, m1.x, u), hermite(a.y, b.y, m0.y, m1.y, u),
                             hermite(a.z, b.z, m0.z, m1.z, u), 0.0f};
        sum += distance(previous, q);
        table[k - 1] = sum;
        previous = q;
    }
    // The last chord goes to b itself rather than to an evaluated point, so the next segment
    // starts exactly where this one ended.
    sum += distance(previous, b);
    table[s - 1] = sum;
    return sum;
}

// Same contract as hermiteSegmentLengths, for the stretch between w[interval] and w[interval + 1]
// of one curve through four points. The curve parameter runs from interval to interval + 1; an
// interval above 2 has no end point in w and leaves table untouched.
float cubicSegmentLengths(float* table, const JxVector3 w[4], uint32_t interval, float sum, uint32_t s) {
    if (s == 0 || interval > 2) return sum;
    JxCubicCurve3 curve;
    initCubicCurve3(&curve, w[0], w[1], w[2], w[3]);
    JxVector3 previous = w[interval];
    for (uint32_t k = 1; k < s; ++k) {
        const JxVector3 q = curve.evaluate(float(interval) + float(k) / float(s));
        sum += distance(previous, q);
        table[k - 1] = sum;
        previous = q;
    }
    sum += distance(previous, w[interval + 1]);
    table[s - 1] = sum;
    return sum;
}

// Returns entry index plus fraction. With table {2, 5, 9}, d = 6 and start = 0, entries 0 and 1
// are passed and the result is 2 + (6 - 5) / (9 - 5) = 2.25. The search only moves forward, so
// start must not lie beyond the entry that holds d, nor beyond end. A distance at or past the last
// entry gives end.
float findPathParameter(const float* table, uint32_t end, float d, float start) {
    uint32_t k = start > 0.0f ? uint32_t(start) : 0;
    float previous = k == 0 ? 0.0f : table[k - 1];
    while (k < end) {
        // The strict comparison steps over entries of no length, so with d at or above previous
        // the divisor is positive.
        if (d < table[k]) return float(k) + (d - previous) / (table[k] - previous);
        previous = table[k];
        ++k;
    }
    return float(end);
}

// An open strip has one segment fewer than points, a closed one as many: 4 points at 8 samples
// give 24 or 32 entries.
uint32_t pathTableEntries(uint32_t p, uint32_t s, bool closed) {
    if (p == 0) return 0;
    return s * (closed ? p : p - 1);
}

void fillPathLengthTable(float* table, const JxVector3* P, uint32_t p, uint32_t pathType, uint32_t s, bool closed) {
    if (p == 0) return;
    float sum = 0.0f;
    switch (pathType) {
        // Straight segments take one entry each and ignore s.
        case PATH_STRAIGHT:
            for (uint32_t k = 0; k + 1 < p; ++k) {
                sum += distance(P[k], P[k + 1]);
                table[k] = sum;
            }
            if (closed) table[p - 1] = (p >= 2 ? table[p - 2] : 0.0f) + distance(P[p - 1], P[0]);
            break;
        case PATH_HERMITE:
            if (s == 0) break;
            for (uint32_t k = 0; k + 2 < p; ++k)
                sum = hermiteSegmentLengths(table + k * s, P[k], P[k + 1], P[k + 2], sum, s);
            // The last open segment has no following point to give an end tangent, so it is
            // measured as a straight line in s equal steps. A closed strip wraps round to P[0] and
            // P[1] instead and adds the closing segment.
            if (p >= 2) {
                float* last = table + (p - 2) * s;
                if (closed) {
                    sum = hermiteSegmentLengths(last, P[p - 2], P[p - 1], P[0], sum, s);
                    sum = hermiteSegmentLengths(last + s, P[p - 1], P[0], P[1 % p], sum, s);
                } else {
                    const float step = distance(P[p - 2], P[p - 1]) / float(s);
                    for (uint32_t k = 0; k < s; ++k) {
                        sum += step;
                        last[k] = sum;
                    }
                }
            } else if (closed) {
                // One point closed on itself: a segment of no length.
                for (uint32_t k = 0; k < s; ++k) table[k] = 0.0f;
            }
            break;
        case PATH_CUBIC:
            if (s == 0) break;
            if (closed) {
                for (uint32_t k = 0; k < p; ++k) {
                    // Adding p before subtracting 1 keeps the unsigned index from wrapping at k =
                    // 0.
                    const JxVector3 w[4] = {P[(k + p - 1) % p], P[k], P[(k + 1) % p], P[(k + 2) % p]};
                    sum = cubicSegmentLengths(table + k * s, w, 1, sum, s);
                }
            } else if (p >= 2) {
                for (uint32_t k = 0; k + 1 < p; ++k) {
                    // The window is shifted at the ends so that it stays on the strip. With 5
                    // points, segments 0 and 1 both use points 0 to 3 (intervals 0 and 1), and
                    // segments 2 and 3 use points 1 to 4 (intervals 1 and 2).
                    const uint32_t i = k == 0 ? 0 : k + 2 == p ? 2 : 1;
                    // Four points starting at k - i; a strip of fewer than four points repeats
                    // its ends.
                    JxVector3 w[4];
                    for (uint32_t j = 0; j < 4; ++j) {
                        const int64_t at = int64_t(k) - int64_t(i) + int64_t(j);
                        // With 3 points, segment 0 gets points 0, 1, 2, 2 and segment 1 gets 0, 0,
                        // 1, 2.
                        w[j] = P[at < 0 ? 0 : at >= int64_t(p) ? p - 1 : at];
                    }
                    sum = cubicSegmentLengths(table + k * s, w, i, sum, s);
                }
            }
            break;
        default:
            break;
    }
}

namespace {

// What the generator's strip path reads from its motion block and the path resource.
struct StripPathShape {
    const rEffectStrip* strip = nullptr;
    uint32_t number = 0;
    // Stays 0 without a strip resource or when number is out of range, so a nonzero count also
    // means strip can be used.
    uint32_t points = 0;
    uint32_t samples = 0;
    uint32_t pathType = 0;
    bool closed = false;
    // True only when the owner has a parent and its state marks that parent as a model;
    // updateStripPath relies on this for its cast to uModel.
    bool followed = false;
};

StripPathShape stripPathShape(const cParticleGenerator& g) {
    StripPathShape s;
    const uint8_t* mb = g.mpMotionBlock;
    if (!mb) return s;
    uint32_t w78, w7c;
    uint16_t number;
    std::memcpy(&w78, mb + 0x78, 4);
    std::memcpy(&number, mb + 0x7A, 2);
    std::memcpy(&w7c, mb + 0x7C, 4);
    s.pathType = w78 & 0xFF;
    s.closed = (w78 & (1u << 11)) != 0;
    s.samples = w7c;
    s.number = number;
    s.strip = g.mpTextureSet ? static_cast<const rEffectStrip*>(g.mpTextureSet->moveStrip) : nullptr;
    if (s.strip && s.number < s.strip->mPartsNum) s.points = s.strip->getVertexNum(s.number);
    s.followed = g.mpOwner && g.mpOwner->mpParent && (w78 & (1u << 14)) &&
                 (g.mpOwner->getStateWord() & uBaseEffect::kStateParentModel);
    return s;
}

// Bytes of the table (align16) and of the kept points.
uint64_t tableBytes(const StripPathShape& s) {
    // For example, 4 open points at 3 samples need 36 bytes, rounded up to 48. The kept points
    // start right after, so the rounding keeps their offset a multiple of 16.
    return (uint64_t{4} * s.samples * (s.closed ? s.points : (s.points ? s.points - 1 : 0)) + 15) & ~uint64_t{15};
}

}  // namespace

// Excludes the 32 bytes that precede the table in the motion data; callers add them.
uint64_t stripPathDataBytes(const cParticleGenerator& g) {
    const StripPathShape s = stripPathShape(g);
    return tableBytes(s) + (s.followed ? uint64_t{16} * s.points : 0);
}

const float* cParticleGenerator::getStripLengthTable() const {
    if (!mpMotionData || getBaseMoveType() != 3) return nullptr;
    return reinterpret_cast<const float*>(mpMotionData + 32);
}

uint32_t cParticleGenerator::getStripLengthEntries() const {
    if (!getStripLengthTable()) return 0;
    const StripPathShape s = stripPathShape(*this);
    return s.pathType == PATH_STRAIGHT ? (s.closed ? s.points : (s.points ? s.points - 1 : 0))
                                       : pathTableEntries(s.points, s.samples, s.closed);
}

const JxVector3* cParticleGenerator::getStripKeptPoints() const {
    if (!getStripLengthTable()) return nullptr;
    const StripPathShape s = stripPathShape(*this);
    if (!s.followed) return nullptr;
    return reinterpret_cast<const JxVector3*>(mpMotionData + 32 + tableBytes(s));
}

// Followed points are rebuilt on each call because the parent model can move them; otherwise the
// table is rebuilt only when full is set.
void cParticleGenerator::updateStripPath(bool full) {
    float* table = const_cast<float*>(getStripLengthTable());
    if (!table) return;
    const StripPathShape s = stripPathShape(*this);
    // The motion data was sized for this shape; a buffer made for less holds no table.
    if (32 + stripPathDataBytes(*this) > mWorkSize || s.points == 0 || s.samples == 0) return;
    JxVector3* points = nullptr;
    if (s.followed) {
        points = const_cast<JxVector3*>(getStripKeptPoints());
    } else {
        if (!full) return;
        const sEffect* effects = sEffect::getInstance();
        sMain* main = sMain::getInstance();
        const int32_t thread = main ? main->getJobThreadIndex() : 0;
        // Points that are not kept go into a scratch buffer chosen by job thread, needed only
        // until the table is filled.
        points = effects ? static_cast<JxVector3*>(effects->getTempBuffer(thread > 0 ? uint32_t(thread) : 0,
                                                                          16 * s.points))
                         : nullptr;
        if (!points) {
            // In a zeroed table, findPathParameter passes every entry for a distance of zero or
            // more and returns the end.
            std::memset(table, 0, size_t(tableBytes(s)));
            return;
        }
    }
    const JxVector3 one = {1.0f, 1.0f, 1.0f, 0.0f};
    uModel* model = s.followed ? static_cast<uModel*>(mpOwner->mpParent) : nullptr;
    s.strip->getBoundPartPositions(s.number, points, model, mAttachJoint, one);
    float offset[3];
    std::memcpy(offset, mpMotionData, sizeof(offset));
    // Shifting all points alike leaves the lengths as they were, apart from rounding; the offset
    // matters for the positions read back through getStripKeptPoints.
    for (uint32_t k = 0; k < s.points; ++k) {
        points[k].x += offset[0];
        points[k].y += offset[1];
        points[k].z += offset[2];
        points[k].w = 0.0f;
    }
    fillPathLengthTable(table, points, s.points, s.pathType, s.samples, s.closed);
}
