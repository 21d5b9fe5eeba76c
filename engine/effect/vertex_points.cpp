// The point-set table of a vertex resource and its point operations (see effect_nulls.h).
#include <cstring>

#include "engine/collision/geometry/cubic_curve.h"
#include "engine/core/jx_math.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_resource_io.h"

namespace {

// Record sizes in bytes: a point is eight floats, a triangle is four 16-bit words of which the
// first three are indices, and a set header is the point count followed by the triangle count.
// buildVertexPointSets writes the same layout, so the two must change together.
constexpr uint32_t kPointBytes = 32;
constexpr uint32_t kTriangleBytes = 8;
constexpr uint32_t kSetHeaderBytes = 8;

// One resource point: position and normal (w 0).
struct PointData {
    JxVector3 pos;
    JxVector3 normal;
};

// The memcpy lets a record start at an unaligned address, since set offsets are not checked for
// alignment. Floats 3 and 7 are skipped, so w is 0 whatever the data holds there.
PointData readPoint(const uint8_t* p) {
    float f[8];
    std::memcpy(f, p, sizeof(f));
    return {{f[0], f[1], f[2], 0.0f}, {f[4], f[5], f[6], 0.0f}};
}

JxVector3 scaled(const JxVector3& v, const JxVector3& s) { return {v.x * s.x, v.y * s.y, v.z * s.z, 0.0f}; }

// Weighted sum of up to four vectors.
JxVector3 blend(const JxVector3* v, const float* w, uint32_t n) {
    JxVector3 out{0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < n; ++i) {
        out.x += v[i].x * w[i];
        out.y += v[i].y * w[i];
        out.z += v[i].z * w[i];
    }
    return out;
}

// A view of one set inside the data block.
struct SetView {
    // Both pointers point into the resource's data block and own nothing, so a view must not
    // outlive that block or a new allocation of it.
    const uint8_t* points = nullptr;
    const uint8_t* triangles = nullptr;
    uint32_t pointCount = 0;
    uint32_t triangleCount = 0;
};

// Locates set s and proves that its header, points and triangles lie inside the block before any
// pointer is handed out; on false, out is unchanged. With one set of 5 points and 2 triangles the
// set starts at 8 and ends at 8 + 8 + 160 + 16 = 192, so size must be at least 192. Triangle
// indices are not looked at here.
bool findSet(const uint8_t* data, uint32_t size, uint32_t s, SetView* out) {
    if (!data || size < 4) return false;
    const uint32_t count = effect_file::readU32(data);
    // Tests the table just up to entry s, which is all this lookup reads. checkPointSets tests the
    // whole table.
    if (s >= count || 4 + uint64_t(s + 1) * 4 > size) return false;
    const uint64_t start = effect_file::readU32(data + 4 + 4 * s);
    if (start + kSetHeaderBytes > size) return false;
    const uint32_t points = effect_file::readU32(data + start);
    const uint32_t triangles = effect_file::readU32(data + start + 4);
    // The sums are 64-bit because both counts come from the data: 0x08000000 points of 32 bytes
    // would wrap to 0 in 32 bits and pass the size test.
    const uint64_t end = start + kSetHeaderBytes + uint64_t(points) * kPointBytes + uint64_t(triangles) * kTriangleBytes;
    if (end > size) return false;
    out->points = data + start + kSetHeaderBytes;
    out->triangles = out->points + uint64_t(points) * kPointBytes;
    out->pointCount = points;
    out->triangleCount = triangles;
    return true;
}

// Points idx[0..n) of a set; false when any lies outside it.
bool readPoints(const SetView& set, const uint32_t* idx, uint32_t n, PointData* out) {
    // On false, out may already hold the points before the bad index, so callers pass a local
    // array and drop it.
    for (uint32_t i = 0; i < n; ++i) {
        if (idx[i] >= set.pointCount) return false;
        out[i] = readPoint(set.points + uint64_t(idx[i]) * kPointBytes);
    }
    return true;
}

// Blends the points with the weights: position scaled, normal normalised.
void blendPoints(const PointData* p, const float* w, uint32_t n, const JxVector3& scale, JxVector3* pos,
                 JxVector3* normal) {
    // Room for four points bounds n. The weights are used as given, so they must sum to 1 for the
    // position to be a true average; the normal's length is evened out by the normalising.
    JxVector3 positions[4];
    JxVector3 normals[4];
    for (uint32_t i = 0; i < n; ++i) {
        positions[i] = p[i].pos;
        normals[i] = p[i].normal;
    }
    *pos = scaled(blend(positions, w, n), scale);
    *normal = vecNormalize(blend(normals, w, n));
}

}  // namespace

// The raw count from the first four bytes, or 0 when there are fewer. It is not compared with the
// table size, so a count alone does not mean that the sets can be read.
uint32_t rVertices::getSetCount() const {
    return mData.size() >= 4 ? effect_file::readU32(mData.data()) : 0;
}

// Either output may be null when the caller wants just one of the counts.
bool rVertices::getSetCounts(uint32_t s, uint32_t* points, uint32_t* triangles) const {
    SetView set;
    if (!findSet(mData.data(), mData.size(), s, &set)) return false;
    if (points) *points = set.pointCount;
    if (triangles) *triangles = set.triangleCount;
    return true;
}

// Walks the whole block once: table, extent of each set, then each triangle corner against its own
// set's point count. A count of 0 passes. The point getters do not rely on it, as they repeat the
// checks for what they read.
bool rVertices::checkPointSets() const {
    const uint32_t count = getSetCount();
    if (mData.size() < 4 || 4 + uint64_t(count) * 4 > mData.size()) return false;
    for (uint32_t s = 0; s < count; ++s) {
        SetView set;
        if (!findSet(mData.data(), mData.size(), s, &set)) return false;
        for (uint32_t k = 0; k < set.triangleCount; ++k) {
            const uint8_t* tri = set.triangles + uint64_t(k) * kTriangleBytes;
            for (uint32_t c = 0; c < 3; ++c)
                if (effect_file::readU16(tri + 2 * c) >= set.pointCount) return false;
        }
    }
    return true;
}

// Returns the normal exactly as stored, while the blending getters below normalise theirs. Like
// them, it writes the outputs after the last check, so a failed call leaves them alone.
bool rVertices::getPoint(uint32_t s, uint32_t i, const JxVector3& scale, JxVector3* pos, JxVector3* normal) const {
    SetView set;
    PointData p;
    if (!findSet(mData.data(), mData.size(), s, &set) || !readPoints(set, &i, 1, &p)) return false;
    *pos = scaled(p.pos, scale);
    *normal = p.normal;
    return true;
}

bool rVertices::getEdgePoint(uint32_t s, uint32_t a, uint32_t b, float t, const JxVector3& scale, JxVector3* pos,
                             JxVector3* normal) const {
    SetView set;
    PointData p[2];
    const uint32_t idx[2] = {a, b};
    if (!findSet(mData.data(), mData.size(), s, &set) || !readPoints(set, idx, 2, p)) return false;
    // a + (b - a) t, component by component.
    const auto lerp = [t](const JxVector3& u, const JxVector3& v) {
        return JxVector3{u.x + (v.x - u.x) * t, u.y + (v.y - u.y) * t, u.z + (v.z - u.z) * t, 0.0f};
    };
    *pos = scaled(lerp(p[0].pos, p[1].pos), scale);
    *normal = vecNormalize(lerp(p[0].normal, p[1].normal));
    return true;
}

// A Hermite segment from a to b whose tangents are b - a at the start and c - b at the end. Point
// c thus bends the curve without lying on this segment.
bool rVertices::getHermitePoint(uint32_t s, uint32_t a, uint32_t b, uint32_t c, float t, const JxVector3& scale,
                                JxVector3* pos, JxVector3* normal) const {
    SetView set;
    PointData p[3];
    const uint32_t idx[3] = {a, b, c};
    if (!findSet(mData.data(), mData.size(), s, &set) || !readPoints(set, idx, 3, p)) return false;
    const float t2 = t * t;
    const float t3 = t2 * t;
    // At t = 0 the weights h00, h01, h10, h11 are 1, 0, 0, 0, giving a; at t = 1 they are 0, 1, 0,
    // 0, giving b. At 0.5 they are 0.5, 0.5, 0.125, -0.125.
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h11 = t3 - t2;
    // h00 a + h01 b + h10 (b - a) + h11 (c - b).
    const auto curve = [&](const JxVector3& u, const JxVector3& v, const JxVector3& w) {
        const auto one = [&](float a0, float b0, float c0) {
            return h00 * a0 + h01 * b0 + h10 * (b0 - a0) + h11 * (c0 - b0);
        };
        return JxVector3{one(u.x, v.x, w.x), one(u.y, v.y, w.y), one(u.z, v.z, w.z), 0.0f};
    };
    *pos = scaled(curve(p[0].pos, p[1].pos, p[2].pos), scale);
    *normal = vecNormalize(curve(p[0].normal, p[1].normal, p[2].normal));
    return true;
}

bool rVertices::getCubicPoint(uint32_t s, const uint32_t q[4], uint32_t j, float t, const JxVector3& scale,
                              JxVector3* pos, JxVector3* normal) const {
    SetView set;
    PointData p[4];
    if (!findSet(mData.data(), mData.size(), s, &set) || !readPoints(set, q, 4, p)) return false;
    // The curve meets the four points at parameters 0, 1, 2 and 3, so j picks the span and t the
    // place in it: j = 1, t = 0.25 evaluates at 1.25, between q[1] and q[2].
    const float e = float(j) + t;
    JxCubicCurve3 curve;
    initCubicCurve3(&curve, p[0].pos, p[1].pos, p[2].pos, p[3].pos);
    *pos = scaled(curve.evaluate(e), scale);
    // The same curve object is set up again for the normals, so the position has to be evaluated
    // before this.
    initCubicCurve3(&curve, p[0].normal, p[1].normal, p[2].normal, p[3].normal);
    *normal = vecNormalize(curve.evaluate(e));
    return true;
}

// The weights belong to the corners in stored order. Corner indices go through readPoints, so one
// outside the set gives false even if checkPointSets was not run.
bool rVertices::getTrianglePoint(uint32_t s, uint32_t k, const float w[3], const JxVector3& scale, JxVector3* pos,
                                 JxVector3* normal) const {
    SetView set;
    if (!findSet(mData.data(), mData.size(), s, &set) || k >= set.triangleCount) return false;
    const uint8_t* tri = set.triangles + uint64_t(k) * kTriangleBytes;
    const uint32_t idx[3] = {effect_file::readU16(tri), effect_file::readU16(tri + 2), effect_file::readU16(tri + 4)};
    PointData p[3];
    if (!readPoints(set, idx, 3, p)) return false;
    blendPoints(p, w, 3, scale, pos, normal);
    return true;
}
