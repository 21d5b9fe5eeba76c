// Draw calls: vertex fetch from the declaration, the vertex program, primitive assembly,
// clipping (near and far planes, and a guard band around the target in place of x and y
// clipping), the perspective divide and viewport transform, then the rasteriser.
#include "os/gpu/gpu_device.h"

#include "os/gpu/gpu_clip_codes.h"
#include "os/gpu/gpu_device_local.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu {
namespace {

constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
constexpr uint32_t kBatch = 64;
// Vertex ranges up to this size map vertices to slots through a table; larger ones sort.
constexpr uint64_t kMaxTableRange = 1u << 22;

uint64_t vertexCountFor(PrimitiveType type, uint32_t primitives) {
    const uint64_t n = primitives;
    switch (type) {
        case PrimitiveType::PointList: return n;
        case PrimitiveType::LineList: return 2 * n;
        case PrimitiveType::LineStrip: return n + 1;
        case PrimitiveType::TriangleList: return 3 * n;
        default: return n + 2;  // strips and fans
    }
}

inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Each byte value over 255, as the division rounds it.
constexpr std::array<float, 256> kDrawUnitBytes = [] {
    std::array<float, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) t[v] = float(v) / 255.0f;
    return t;
}();

// Bytes B, G, R, A as (R, G, B, A) / 255.
inline void decodeColour(const uint8_t* p, float* out) {
    out[0] = kDrawUnitBytes[p[2]];
    out[1] = kDrawUnitBytes[p[1]];
    out[2] = kDrawUnitBytes[p[0]];
    out[3] = kDrawUnitBytes[p[3]];
}
inline void decodeUnitBytes(const uint8_t* p, float* out) {
    out[0] = kDrawUnitBytes[p[0]];
    out[1] = kDrawUnitBytes[p[1]];
    out[2] = kDrawUnitBytes[p[2]];
    out[3] = kDrawUnitBytes[p[3]];
}
// (The integers converted four at a time: each is a float exactly.)
inline void decodeBytes(const uint8_t* p, float* out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int32_t(load32(p)));
    _mm_storeu_ps(out, _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
#else
    for (int i = 0; i < 4; ++i) out[i] = float(p[i]);
#endif
}
template <int N>
void decodeShorts(const uint8_t* p, float* out) {
#if defined(__SSE2__)
    static_assert(N == 2 || N == 4);
    __m128i shorts;
    if constexpr (N == 4)
        shorts = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    else
        shorts = _mm_cvtsi32_si128(int32_t(load32(p)));
    const __m128 values = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(shorts, shorts), 16));
    if constexpr (N == 4)
        _mm_storeu_ps(out, values);
    else
        _mm_storel_pi(reinterpret_cast<__m64*>(out), values);
#else
    for (int i = 0; i < N; ++i) out[i] = float(int16_t(load16(p + 2 * i)));
#endif
}

void decodeElement(uint8_t type, const uint8_t* p, float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (DeclType(type)) {
        case DeclType::Float1:
        case DeclType::Float2:
        case DeclType::Float3:
        case DeclType::Float4: std::memcpy(out, p, 4 * (size_t(type) + 1)); break;
        case DeclType::D3dColor: decodeColour(p, out); break;
        case DeclType::UByte4: decodeBytes(p, out); break;
        case DeclType::UByte4N: decodeUnitBytes(p, out); break;
        case DeclType::Short2: decodeShorts<2>(p, out); break;
        case DeclType::Short4: decodeShorts<4>(p, out); break;
        case DeclType::Short2N:
        case DeclType::Short4N:
            for (int i = 0; i < (type == uint8_t(DeclType::Short2N) ? 2 : 4); ++i)
                out[i] = float(int16_t(load16(p + 2 * i))) / 32767.0f;
            break;
        case DeclType::UShort2N:
        case DeclType::UShort4N:
            for (int i = 0; i < (type == uint8_t(DeclType::UShort2N) ? 2 : 4); ++i)
                out[i] = float(load16(p + 2 * i)) / 65535.0f;
            break;
        case DeclType::UDec3: {
            const uint32_t v = load32(p);
            for (int i = 0; i < 3; ++i) out[i] = float((v >> (10 * i)) & 1023);
            break;
        }
        case DeclType::Dec3N: {
            const uint32_t v = load32(p);
            for (int i = 0; i < 3; ++i) {
                int32_t c = int32_t((v >> (10 * i)) & 1023);
                if (c & 512) c -= 1024;
                out[i] = float(c) / 511.0f;
            }
            break;
        }
        case DeclType::Float16x2:
        case DeclType::Float16x4:
            for (int i = 0; i < (type == uint8_t(DeclType::Float16x2) ? 2 : 4); ++i) out[i] = halfToFloat(load16(p + 2 * i));
            break;
        default: break;
    }
}

uint32_t elementSize(uint8_t type) {
    static constexpr uint8_t kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < sizeof kSizes ? kSizes[type] : 0;
}

// Where one input register comes from.
struct Fetch {
    const StreamBinding* stream = nullptr;  // null: the default (0, 0, 0, 1)
    uint32_t offset = 0;
    uint8_t type = 0;
    bool perInstance = false;
    uint32_t divider = 1;
};

Rect intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

using Transform = ClipTransform;

void lerpVertex(const VertexOutput& a, const VertexOutput& b, float t, uint32_t mask, VertexOutput& out) {
    for (int c = 0; c < 4; ++c) out.position[c] = a.position[c] + t * (b.position[c] - a.position[c]);
    for (uint32_t m = mask, v; m; m &= m - 1) {
        v = uint32_t(__builtin_ctz(m));
        for (int c = 0; c < 4; ++c) out.varying[v][c] = a.varying[v][c] + t * (b.varying[v][c] - a.varying[v][c]);
    }
    out.pointSize = a.pointSize + t * (b.pointSize - a.pointSize);
}

// The screen position and 1 / w of a clip position (x, y, z, 1 / w into out); false when w is
// not positive (the vertex cannot be projected).
inline bool projectClip(const float* position, const Transform& t, float out[4]) {
    const float w = position[3];
    if (!(w > 0.0f)) return false;
    const float q = 1.0f / w;
    out[0] = t.vx + (1.0f + position[0] * q) * t.halfW;
    out[1] = t.vy + (1.0f - position[1] * q) * t.halfH;
    out[2] = t.minZ + position[2] * q * t.rangeZ;
    out[3] = q;
    return true;
}

// The screen position, 1 / w and the point size; false when w is not positive (the vertex
// cannot be projected).
inline bool projectPosition(const VertexOutput& in, const Transform& t, raster::RasterVertex& out) {
    float xyzq[4];
    if (!projectClip(in.position, t, xyzq)) return false;
    out.x = xyzq[0];
    out.y = xyzq[1];
    out.z = xyzq[2];
    out.q = xyzq[3];
    out.pointSize = in.pointSize;
    return true;
}

// False when w is not positive (the vertex cannot be projected).
bool project(const VertexOutput& in, const Transform& t, uint32_t mask, raster::RasterVertex& out) {
    if (!projectPosition(in, t, out)) return false;
    for (uint32_t m = mask, v; m; m &= m - 1) {
        v = uint32_t(__builtin_ctz(m));
        std::memcpy(out.varying[v], in.varying[v], sizeof(float) * 4);
    }
    return true;
}

// The varyings of a mask, lowest first: the varyings a vertex record keeps.
struct VaryingList {
    uint32_t count = 0;
    uint8_t index[kVaryingCount] = {};
    explicit VaryingList(uint32_t mask) {
        for (uint32_t m = mask; m; m &= m - 1) index[count++] = uint8_t(__builtin_ctz(m));
    }
};

// Where a vertex record (DeviceCore::records) holds its parts, in floats from its start: x, y,
// z and 1 / w of the projected vertex first, then the clip position, then the varyings kept,
// four floats each, and last the point size when it is kept.
constexpr uint32_t kRecordClip = 4, kRecordVaryings = 8;

// The records of a draw: the varyings the pixel program reads, and the point size for a point
// list (whose squares are sized by it; no other primitive reads it).
struct RecordLayout {
    VaryingList list;
    uint32_t pointSize;  // where the point size lies; 0 when not kept
    uint32_t floats;     // floats a record
    RecordLayout(uint32_t mask, bool points)
        : list(mask), pointSize(points ? kRecordVaryings + 4 * list.count : 0),
          floats(kRecordVaryings + 4 * list.count + (points ? 1 : 0)) {}
};

// The position (x, y) of a vertex inside the clip volume into xy and into the bounds and the
// `far` flag of its batch's box, as the vertex stage keeps them (DeviceCore::screenXY,
// batchBounds).
inline void keepPosition(float x, float y, float* xy, float& x0, float& y0, float& x1, float& y1, bool& far) {
    constexpr float kFar = 65536.0f;
    xy[0] = x;
    xy[1] = y;
    if (!(x >= -kFar && x <= kFar && y >= -kFar && y <= kFar)) far = true;
    x0 = x < x0 ? x : x0;
    x1 = x > x1 ? x : x1;
    y0 = y < y0 ? y : y0;
    y1 = y > y1 ? y : y1;
}

// Clip codes and records of n vertices' outputs into codes and out (n records): clipCode of
// each, its outputs kept, and for a vertex inside every plane its projection (one whose w is not
// positive takes ClipInvalid). A vertex outside has the projection 0, so that a record is a
// function of the outputs alone. In the same pass the positions of the vertices inside into xy
// (two floats a vertex, from the first's) and their box, and whether any lies outside, into
// `box` (keepPosition).
void recordBatch(const VertexOutput* in, uint32_t n, const Transform& tf, const RecordLayout& layout, uint8_t* codes,
                 float* out, float* xy, DeviceCore::VertexBounds& box) {
    const Transform t = tf;
    const RecordLayout l = layout;
#if defined(__SSE2__)
    // The code, the projection and the box four lanes at a time, each lane by the same operations
    // as clipCode, projectClip and keepPosition take: x, y and z of the projection are
    // (vx, vy, minZ) + ((1, 1, -0) + (x, -y, z) q) (halfW, halfH, rangeZ), which is vx + (1 + x q)
    // halfW, vy + (1 - y q) halfH and minZ + z q rangeZ (-0 added keeps z q as it is); lane 3
    // takes q itself.
    const __m128 guard = _mm_loadu_ps(t.guard);
    const __m128 origin = _mm_setr_ps(t.vx, t.vy, t.minZ, 0.0f), scale = _mm_setr_ps(t.halfW, t.halfH, t.rangeZ, 0.0f);
    const __m128 offset = _mm_setr_ps(1.0f, 1.0f, -0.0f, 0.0f);
    const __m128 negateY = _mm_castsi128_ps(_mm_setr_epi32(0, int32_t(0x80000000u), 0, 0));
    const __m128 farHigh = _mm_set1_ps(65536.0f), farLow = _mm_set1_ps(-65536.0f);
    // The box's low (x0, y0) and high (x1, y1) corners in lanes 0 and 1.
    __m128 low = _mm_setr_ps(box.x0, box.y0, 0.0f, 0.0f), high = _mm_setr_ps(box.x1, box.y1, 0.0f, 0.0f);
    bool clipped = box.clipped, far = box.far;
    // (Two varyings, as a textured and tinted program reads, without the loop.)
    const bool two = l.list.count == 2;
    const uint32_t first = l.list.index[0], second = l.list.index[1];
    for (uint32_t i = 0; i < n; ++i, out += l.floats) {
        const VertexOutput& o = in[i];
        const __m128 p = _mm_loadu_ps(o.position);
        uint8_t code = clipCodeLanes(p, guard);
        _mm_storeu_ps(out + kRecordClip, p);
        if (two) {
            std::memcpy(out + kRecordVaryings, o.varying[first], sizeof(float) * 4);
            std::memcpy(out + kRecordVaryings + 4, o.varying[second], sizeof(float) * 4);
        } else {
            for (uint32_t k = 0; k < l.list.count; ++k)
                std::memcpy(out + kRecordVaryings + 4 * k, o.varying[l.list.index[k]], sizeof(float) * 4);
        }
        if (l.pointSize) out[l.pointSize] = o.pointSize;
        if (code == 0 && !(o.position[3] > 0.0f)) code = ClipInvalid;
        if (code) {
            _mm_storeu_ps(out, _mm_setzero_ps());
            clipped = true;
        } else {
            const __m128 q = _mm_div_ps(_mm_set1_ps(1.0f), _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
            const __m128 s =
                _mm_add_ps(origin, _mm_mul_ps(_mm_add_ps(offset, _mm_mul_ps(_mm_xor_ps(p, negateY), q)), scale));
            // (s0, s1, s2, q)
            const __m128 r = _mm_shuffle_ps(s, _mm_unpackhi_ps(s, q), _MM_SHUFFLE(1, 0, 1, 0));
            _mm_storeu_ps(out, r);
            _mm_storel_pi(reinterpret_cast<__m64*>(xy + 2 * size_t(i)), r);
            if ((_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(r, farLow), _mm_cmple_ps(r, farHigh))) & 0x3) != 0x3)
                far = true;
            low = _mm_min_ps(r, low);
            high = _mm_max_ps(r, high);
        }
        codes[i] = code;
    }
    alignas(16) float lo[4], hi[4];
    _mm_store_ps(lo, low);
    _mm_store_ps(hi, high);
    box = DeviceCore::VertexBounds{lo[0], lo[1], hi[0], hi[1], clipped, far};
#else
    // (The box's bounds each in a register of its own.)
    float x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    bool clipped = box.clipped, far = box.far;
    for (uint32_t i = 0; i < n; ++i, out += l.floats) {
        const VertexOutput& o = in[i];
        uint8_t code = clipCode(o.position, t);
        std::memcpy(out + kRecordClip, o.position, sizeof o.position);
        for (uint32_t k = 0; k < l.list.count; ++k)
            std::memcpy(out + kRecordVaryings + 4 * k, o.varying[l.list.index[k]], sizeof(float) * 4);
        if (l.pointSize) out[l.pointSize] = o.pointSize;
        if (code == 0 && !projectClip(o.position, t, out)) code = ClipInvalid;
        if (code) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            clipped = true;
        } else {
            keepPosition(out[0], out[1], xy + 2 * size_t(i), x0, y0, x1, y1, far);
        }
        codes[i] = code;
    }
    box = DeviceCore::VertexBounds{x0, y0, x1, y1, clipped, far};
#endif
}

// The projected vertex of a record: x, y, z, 1 / w, the varyings kept and the point size when
// kept (the rest of out left as it is).
inline void rasterOf(const float* record, const RecordLayout& l, raster::RasterVertex& out) {
    static_assert(offsetof(raster::RasterVertex, q) == offsetof(raster::RasterVertex, x) + 3 * sizeof(float));
    std::memcpy(&out.x, record, sizeof(float) * 4);
    // (Two varyings, as a textured and tinted program reads, without the loop.)
    if (l.list.count == 2) {
        std::memcpy(out.varying[l.list.index[0]], record + kRecordVaryings, sizeof(float) * 4);
        std::memcpy(out.varying[l.list.index[1]], record + kRecordVaryings + 4, sizeof(float) * 4);
    } else {
        for (uint32_t k = 0; k < l.list.count; ++k)
            std::memcpy(out.varying[l.list.index[k]], record + kRecordVaryings + 4 * k, sizeof(float) * 4);
    }
    if (l.pointSize) out.pointSize = record[l.pointSize];
}

// The outputs of a record: the clip position, the varyings kept (the others 0) and the point
// size (0 when not kept).
inline VertexOutput outputOf(const float* record, const RecordLayout& l) {
    VertexOutput o{};
    std::memcpy(o.position, record + kRecordClip, sizeof o.position);
    for (uint32_t k = 0; k < l.list.count; ++k)
        std::memcpy(o.varying[l.list.index[k]], record + kRecordVaryings + 4 * k, sizeof(float) * 4);
    o.pointSize = l.pointSize ? record[l.pointSize] : 0.0f;
    return o;
}

Blend fixBlend(uint32_t v) { return v >= 1 && v <= 17 ? Blend(v) : Blend::Zero; }

void resolveBoth(raster::BlendChannel& b) {
    if (b.src == Blend::BothSrcAlpha) {
        b.src = Blend::SrcAlpha;
        b.dst = Blend::InvSrcAlpha;
    } else if (b.src == Blend::BothInvSrcAlpha) {
        b.src = Blend::InvSrcAlpha;
        b.dst = Blend::SrcAlpha;
    }
}

// The vertex slots of triangle `prim` of a list, strip or fan.
__attribute__((always_inline)) inline void triangleSlots(PrimitiveType type, uint32_t prim,
                                                        const std::vector<uint32_t>& refs, uint32_t (&slot)[3]) {
    uint32_t i0, i1, i2;
    if (type == PrimitiveType::TriangleList) {
        i0 = 3 * prim, i1 = i0 + 1, i2 = i0 + 2;
    } else if (type == PrimitiveType::TriangleStrip) {
        // Odd triangles of a strip keep the winding of the first.
        i0 = prim + (prim & 1), i1 = prim + 1 - (prim & 1), i2 = prim + 2;
    } else {
        i0 = 0, i1 = prim + 1, i2 = prim + 2;
    }
    slot[0] = refs[i0], slot[1] = refs[i1], slot[2] = refs[i2];
}

// The unique vertices of an indexed draw's count vertices (c.vertexIds, the lowest and highest
// of them other than kNoVertex lo and hi, both 0 when every one is kNoVertex) into c.unique, in
// the order first read, and each index's slot among them into c.refs. (Vertices first read in
// the order lo, lo + 1, ... are mapped without the table as the indices are read,
// mapIndicesInOrder.)
void mapUniqueVertices(DeviceCore& c, uint32_t count, uint32_t lo, uint32_t hi) {
    std::vector<uint32_t>& refs = c.refs;
    std::vector<uint32_t>& unique = c.unique;
    const std::vector<uint32_t>& vertexIds = c.vertexIds;
    unique.clear();
    const uint64_t range = uint64_t(hi) - lo + 1;
    if (range <= kMaxTableRange) {
        if (c.stamp.size() < range) {
            c.stamp.assign(range, 0);
            c.slotOf.resize(range);
            c.generation = 0;
        }
        if (++c.generation == 0) {
            std::fill(c.stamp.begin(), c.stamp.end(), 0u);
            c.generation = 1;
        }
        const uint32_t generation = c.generation;
        uint32_t* stamp = c.stamp.data();
        uint32_t* slotOf = c.slotOf.data();
        uint32_t invalidSlot = kNoVertex;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t v = vertexIds[k];
            if (v == kNoVertex) {
                if (invalidSlot == kNoVertex) {
                    invalidSlot = uint32_t(unique.size());
                    unique.push_back(kNoVertex);
                }
                refs[k] = invalidSlot;
                continue;
            }
            const uint32_t i = v - lo;
            if (stamp[i] != generation) {
                stamp[i] = generation;
                slotOf[i] = uint32_t(unique.size());
                unique.push_back(v);
            }
            refs[k] = slotOf[i];
        }
    } else {
        unique.assign(vertexIds.begin(), vertexIds.end());
        std::sort(unique.begin(), unique.end());
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        for (uint32_t k = 0; k < count; ++k)
            refs[k] = uint32_t(std::lower_bound(unique.begin(), unique.end(), vertexIds[k]) - unique.begin());
    }
}

// An indexed draw's vertices mapped as mapUniqueVertices maps them, in the pass that reads its
// count indices (from index `start` of `data`, of `bytes` each, read by `load`, plus
// baseVertex), when the first index's vertex is the lowest and the vertices are first read in
// the order it, it + 1, ... (as the corners of a list of quads mostly are): every vertex read is
// then one of the first to the highest read so far or the one after it, and its slot is its
// distance from the first. The slots into c.refs, the vertices into c.unique and the lowest and
// highest into lo and hi; false otherwise (with c.refs partly written).
#if defined(__SSE2__)
// mapIndicesInOrder's pass over the first count - count % 8 of `count` 16-bit indices from `at`
// whose vertices (index + baseVertex) all lie below 2^31, eight at a time (AVX2): each index's
// distance from the vertex `first` into slots, and in top the highest distance so far (0 on
// entry), as that pass finds them. False, with slots partly written, where a distance passes the
// highest before it by more than one.
__attribute__((target("avx2"))) bool slotsInOrder16Avx2(const uint8_t* at, uint32_t count, int32_t baseVertex,
                                                        uint32_t first, uint32_t* slots, uint32_t& top) {
    const __m256i offset = _mm256_set1_epi32(int32_t(uint32_t(baseVertex) - first));
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256i by1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6), by2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5),
                  by4 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3), last = _mm256_set1_epi32(7);
    __m256i highest = _mm256_set1_epi32(int32_t(top));
    for (uint32_t k = 0; k + 8 <= count; k += 8) {
        const __m256i slot = _mm256_add_epi32(
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * size_t(k)))), offset);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + k), slot);
        // The highest of the lanes up to each (unsigned; lanes moved in from below the first are 0).
        const __m256i up1 =
            _mm256_max_epu32(slot, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(slot, by1), zero, 0x01));
        const __m256i up2 =
            _mm256_max_epu32(up1, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(up1, by2), zero, 0x03));
        const __m256i up4 =
            _mm256_max_epu32(up2, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(up2, by4), zero, 0x0F));
        // The highest before each lane, and each lane at most one past it.
        const __m256i before =
            _mm256_max_epu32(highest, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(up4, by1), zero, 0x01));
        const __m256i limit = _mm256_add_epi32(before, one);
        const __m256i within = _mm256_cmpeq_epi32(_mm256_max_epu32(slot, limit), limit);
        if (_mm256_movemask_epi8(within) != -1) return false;
        highest = _mm256_permutevar8x32_epi32(_mm256_max_epu32(up4, highest), last);
    }
    top = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(highest)));
    return true;
}
#endif

template <class Load>
bool mapIndicesInOrder(DeviceCore& c, const uint8_t* data, size_t bytes, uint32_t start, uint32_t count,
                       int32_t baseVertex, Load load, uint32_t& lo, uint32_t& hi) {
    const uint8_t* at = data + size_t(start) * bytes;
    auto vertexAt = [&](const uint8_t* p) {
        const int64_t v = int64_t(load(p)) + baseVertex;
        return v < 0 || v >= int64_t(kNoVertex) ? kNoVertex : uint32_t(v);
    };
    if (count == 0) return false;
    const uint32_t first = vertexAt(at);
    if (first == kNoVertex) return false;
    // Each index's distance from the first. One below the first, or with no vertex, takes a slot
    // whose vertex would lie at or past kNoVertex: turned down by the loop or by the check after.
    uint32_t* const slots = c.refs.data();
    uint32_t top = 0;  // the highest slot so far
    uint32_t k = 0;
#if defined(__SSE2__)
    // 16-bit indices whose vertices all lie below 2^31 (none without a vertex), eight at a time.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && bytes == 2 && baseVertex >= 0 && baseVertex < INT32_MAX - 65535 && count >= 8) {
        if (!slotsInOrder16Avx2(at, count, baseVertex, first, slots, top)) return false;
        k = count & ~7u;
        at += size_t(k) * bytes;
    }
#endif
    for (; k < count; ++k, at += bytes) {
        const uint32_t slot = vertexAt(at) - first;
        if (slot > top) {
            if (slot != top + 1) return false;
            top = slot;
        }
        slots[k] = slot;
    }
    if (uint64_t(first) + top >= uint64_t(kNoVertex) - 1) return false;
    lo = first, hi = first + top;
    c.unique.resize(size_t(top) + 1);
    for (uint32_t i = 0; i <= top; ++i) c.unique[i] = first + i;
    return true;
}

// What the vertex stage of the draw being made reads, into c.vertexKey: the screen transform,
// the varyings wanted and the floats of a record, the vertex program's constants and inputs,
// the vertices (from the lowest, lo, to the highest, hi) and the bytes of their rows. False, for
// a draw not kept, when a vertex texture is bound or an element is read per instance.
bool vertexKeyOf(DeviceCore& c, const Fetch* fetch, uint32_t registers, const Transform& tf, uint32_t mask,
                 uint32_t recordFloats, uint32_t lo, uint32_t hi, uint32_t uniqueCount) {
    for (const Sampler* s : c.vertexSamplerPtrs)
        if (s) return false;
    // Written from the start, grown only where it must be: a key of the size of the one before
    // (the key a memo gave back) takes no zeroing. The rows' bytes are left to copy (keyRows).
    std::vector<uint8_t>& key = c.vertexKey;
    size_t at = 0;
    c.keyRowRuns = 0;
    auto room = [&](size_t bytes) {
        if (key.size() < at + bytes) key.resize(at + bytes);
    };
    auto put = [&](const void* data, size_t bytes) {
        room(bytes);
        std::memcpy(key.data() + at, data, bytes);
        at += bytes;
    };
    put(&mask, sizeof mask);
    put(&recordFloats, sizeof recordFloats);
    put(&tf, sizeof tf);
    put(c.vsFloat, sizeof c.vsFloat);
    put(c.vsInt, sizeof c.vsInt);
    put(c.vsBool, sizeof c.vsBool);
    put(&registers, sizeof registers);
    // Where each element lies: its stream, its rows' stride, its offset and type. Then each
    // stream read, once: its rows from the lowest vertex's, as far as the highest's elements
    // reach. Where the rows start in the buffer is not read: the same bytes elsewhere give the
    // same vertices.
    uint64_t reach[kMaxStreams] = {};
    for (uint32_t reg = 0; reg < registers; ++reg) {
        const Fetch& f = fetch[reg];
        if (f.perInstance) return false;
        const uint32_t stream = f.stream ? uint32_t(f.stream - c.streams) : ~0u;
        const uint32_t words[4] = {f.stream ? f.stream->stride : ~0u, f.offset, uint32_t(f.type), stream};
        put(words, sizeof words);
        if (f.stream) reach[stream] = std::max<uint64_t>(reach[stream], f.offset + elementSize(f.type));
    }
    for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
        if (!reach[stream]) continue;
        const StreamBinding& b = c.streams[stream];
        const uint64_t size = b.buffer->size(), stride = b.stride;
        const uint64_t from = std::min(size, b.offset + uint64_t(lo) * stride);
        const uint64_t to = std::min(size, b.offset + uint64_t(hi) * stride + reach[stream]);
        const uint64_t span[3] = {stream, size - from, to - from};
        put(span, sizeof span);
        if (to > from) {
            const size_t bytes = size_t(to - from);
            room(bytes);
            c.keyRows[c.keyRowRuns++] = DeviceCore::KeyRows{at, b.buffer->data() + from, bytes};
            at += bytes;
        }
    }
    // The vertices relative to the lowest: a word and their count when they run lo, lo + 1, ...
    uint32_t inOrder = c.uniqueInOrder ? uniqueCount : 0;
    while (inOrder < uniqueCount && c.unique[inOrder] == lo + inOrder) ++inOrder;
    const uint32_t order[2] = {inOrder == uniqueCount ? 0u : 1u, uniqueCount};
    put(order, sizeof order);
    if (inOrder != uniqueCount) {
        room(sizeof(uint32_t) * uniqueCount);
        for (uint32_t i = 0; i < uniqueCount; ++i) {
            const uint32_t v = c.unique[i] == kNoVertex ? kNoVertex : c.unique[i] - lo;
            std::memcpy(key.data() + at + sizeof v * i, &v, sizeof v);
        }
        at += sizeof(uint32_t) * uniqueCount;
    }
    key.resize(at);
    return true;
}

}  // namespace

// What a draw writes and the labels its result takes (see gpu_label.h). A draw whose targets
// already hold, or have kept, the content it would make is skipped.
struct DrawLabels {
    bool on = false;  // the outputs take labels after the draw
    uint64_t key = 0;
    uint32_t count = 0;
    Surface* output[kMaxRenderTargets + 1] = {};
    uint64_t label[kMaxRenderTargets + 1] = {};
    Surface* readDepth = nullptr;  // bound and read, not written
    uint64_t readDepthLabel = 0;
    // Per output drawn over (not overwritten whole): its label before, and its changes then.
    uint64_t before[kMaxRenderTargets + 1] = {};
    Surface::Changes prior[kMaxRenderTargets + 1];
};

bool DeviceCore::keyOfMemo(const VertexMemo& m) const {
    if (m.key.size() != vertexKey.size()) return false;
    const uint8_t* const a = m.key.data();
    const uint8_t* const b = vertexKey.data();
    size_t done = 0;
    for (uint32_t i = 0; i < keyRowRuns; ++i) {
        const KeyRows& rows = keyRows[i];
        if (std::memcmp(a + done, b + done, rows.at - done) != 0 ||
            std::memcmp(a + rows.at, rows.from, rows.bytes) != 0)
            return false;
        done = rows.at + rows.bytes;
    }
    return std::memcmp(a + done, b + done, vertexKey.size() - done) == 0;
}

void DeviceCore::copyKeyRows(uint32_t b, uint32_t batches) {
    for (uint32_t i = 0; i < keyRowRuns; ++i) {
        const KeyRows& rows = keyRows[i];
        const size_t from = size_t(uint64_t(rows.bytes) * b / batches);
        const size_t to = size_t(uint64_t(rows.bytes) * (b + 1) / batches);
        std::memcpy(vertexKey.data() + rows.at + from, rows.from + from, to - from);
    }
}

DeviceCore::DrawHistory& DeviceCore::drawHistoryOf(PrimitiveType type, uint32_t uniqueCount, uint32_t recordFloats) {
    auto same = [&](const DrawHistory& h) {
        return h.shader == vertexShader.get() && h.type == uint32_t(type) && h.uniqueCount == uniqueCount &&
               h.recordFloats == recordFloats;
    };
    DrawHistory* history = &drawHistories[0];
    for (DrawHistory& h : drawHistories) {
        if (same(h)) {
            history = &h;
            break;
        }
        if (h.lastUse < history->lastUse) history = &h;
    }
    if (!same(*history)) {
        *history = DrawHistory{};
        history->shader = vertexShader.get();
        history->type = uint32_t(type);
        history->uniqueCount = uniqueCount;
        history->recordFloats = recordFloats;
    }
    history->lastUse = ++vertexMemoClock;
    return *history;
}

bool DeviceCore::overwrittenRect(PrimitiveType type, uint32_t primitiveCount, Rect* out) const {
    const raster::PixelPipeline& p = pipeline;
    if (p.colourCount != 1 || !p.colour[0] || p.blend || p.alphaTest || p.stencil ||
        (p.depthTest && p.depthFunc != Compare::Always) || (p.writeMask[0] & 0xf) != 0xf || p.program->mayDiscard() ||
        primitiveCount != 2 || type == PrimitiveType::PointList || type == PrimitiveType::LineList ||
        type == PrimitiveType::LineStrip)
        return false;
    uint32_t first[3], second[3];
    triangleSlots(type, 0, refs, first);
    triangleSlots(type, 1, refs, second);
    for (uint32_t k = 0; k < 3; ++k)
        if (clipCodes[first[k]] || clipCodes[second[k]]) return false;
    const RecordLayout layout(p.inputMask, false);
    raster::RasterVertex corners[6]{};
    for (uint32_t k = 0; k < 3; ++k) {
        rasterOf(&records[size_t(first[k]) * layout.floats], layout, corners[k]);
        rasterOf(&records[size_t(second[k]) * layout.floats], layout, corners[3 + k]);
    }
    const raster::RasterVertex* a[3] = {&corners[0], &corners[1], &corners[2]};
    const raster::RasterVertex* b[3] = {&corners[3], &corners[4], &corners[5]};
    if (!raster::Rasterizer::coveredRect(p, a, b, out)) return false;
    // Nor does the draw read the target.
    for (uint32_t slot = 0; slot < kPixelSamplers; ++slot) {
        const TextureBinding& t = textures[slot];
        if (!((p.program->samplersRead() >> slot) & 1) || !t.texture2D) continue;
        for (uint32_t l = 0; l < t.texture2D->levelCount(); ++l)
            if (t.texture2D->level(l) == p.colour[0]) return false;
    }
    return true;
}

namespace {

// How long the helper watches for the next split draw, and the caller for the helper's end of
// one, before sleeping: about the gap between split draws of a frame.
constexpr auto kRowHelperWatch = std::chrono::microseconds(150);

// Whether ready() answered true within kRowHelperWatch.
template <class Ready>
bool watchFor(Ready&& ready) {
    if (ready()) return true;
    const auto until = std::chrono::steady_clock::now() + kRowHelperWatch;
    for (uint32_t k = 1;; ++k) {
#if defined(__SSE2__)
        _mm_pause();
#endif
        if (ready()) return true;
        if (k % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
    }
}

}  // namespace

RowHelper::~RowHelper() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        posted_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
    thread_.join();
}

void RowHelper::run(std::function<void()> work) {
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    bool asleep;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = std::move(work);
        busy_ = true;
        finished_.store(false, std::memory_order_relaxed);
        posted_.store(true, std::memory_order_release);
        asleep = helperAsleep_;
    }
    if (asleep) wake_.notify_one();
}

void RowHelper::wait() {
    watchFor([this] { return finished_.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> lock(mutex_);
    callerAsleep_ = true;
    done_.wait(lock, [this] { return !busy_; });
    callerAsleep_ = false;
}

bool RowHelper::withdraw() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!busy_ || !work_) return false;
    work_ = nullptr;
    busy_ = false;
    posted_.store(false, std::memory_order_relaxed);
    finished_.store(true, std::memory_order_release);
    return true;
}

void RowHelper::loop() {
    for (;;) {
        watchFor([this] { return posted_.load(std::memory_order_acquire); });
        std::unique_lock<std::mutex> lock(mutex_);
        helperAsleep_ = true;
        wake_.wait(lock, [this] { return busy_ || quit_; });
        helperAsleep_ = false;
        if (quit_) return;
        posted_.store(false, std::memory_order_relaxed);
        std::function<void()> work = std::move(work_);
        work_ = nullptr;  // started: not withdrawn any more
        lock.unlock();
        work();
        lock.lock();
        busy_ = false;
        finished_.store(true, std::memory_order_release);
        if (callerAsleep_) done_.notify_one();
    }
}

bool DeviceCore::splitsRows(PrimitiveType type, uint32_t uniqueCount, uint32_t primitiveCount) const {
    // Below this many pixels under the vertices' box a draw is not worth waking the helper for
    // (a quarter of it for a draw of few primitives, whose windows of rows keep both threads
    // busy to the end)...
    constexpr int64_t kSplitPixels = 16384;
    // A draw whose rectangles may be of one colour blends their pixels in a fraction of a
    // nanosecond each, and sets each window's colour up again: only a large one is split.
    constexpr int64_t kConstantSplitPixels = 131072;
    const bool constant = rasterizer.mayDrawConstantRectangles();
    const int64_t leastPixels = constant                                ? kConstantSplitPixels
                                : primitiveCount <= kWindowedPrimitives ? kSplitPixels / 4
                                                                        : kSplitPixels;
    // ...unless it has this many triangles over this many rows: a small mesh of many triangles
    // costs mostly its rows (each row's setup, depth test and program call), which the threads
    // share out even when the pixels are few.
    constexpr uint32_t kSplitTriangles = 64;
    constexpr float kSplitTriangleRows = 4.0f * float(raster::Rasterizer::kBandRows);
    const raster::PixelPipeline& p = pipeline;
    if (!raster::splitRows() || p.fill != FillMode::Solid || type == PrimitiveType::PointList ||
        type == PrimitiveType::LineList || type == PrimitiveType::LineStrip || !rasterizer.rowsSplittable())
        return false;
    // A sampler reading a target of the draw would read rows the other thread writes.
    for (uint32_t slot = 0; slot < kPixelSamplers; ++slot) {
        const TextureBinding& t = textures[slot];
        if (!t.bound() || !((p.program->samplersRead() >> slot) & 1)) continue;
        // A volume is never a target: both threads may read it.
        if (t.volume) continue;
        if (!t.texture2D) return false;
        for (uint32_t l = 0; l < t.texture2D->levelCount(); ++l) {
            const Surface* level = t.texture2D->level(l);
            if (level == p.depth) return false;
            for (uint32_t c = 0; c < p.colourCount; ++c)
                if (level == p.colour[c]) return false;
        }
    }
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    auto enough = [&] {
        const float w = std::min(x1, float(p.clip.right)) - std::max(x0, float(p.clip.left));
        const float h = std::min(y1, float(p.clip.bottom)) - std::max(y0, float(p.clip.top));
        if (!(w > 0.0f && h > 0.0f)) return false;
        return double(w) * double(h) >= double(leastPixels) ||
               (!constant && primitiveCount >= kSplitTriangles && h >= kSplitTriangleRows);
    };
    // Every vertex inside the clip volume (no batch's box says one is not): the box of the
    // vertices is that of the batches' boxes, which the vertex stage kept, without a pass over
    // the clip codes and positions of every vertex.
    VertexBounds batches{INFINITY, INFINITY, -INFINITY, -INFINITY, false, false};
    for (size_t b = 0, n = (size_t(uniqueCount) + kBatch - 1) / kBatch; b < n && !batches.clipped; ++b)
        batches.add(batchBounds[b]);
    if (uniqueCount && !batches.clipped) {
        x0 = batches.x0, y0 = batches.y0, x1 = batches.x1, y1 = batches.y1;
        return enough();
    }
    // Vertices all outside one plane of the clip volume draw nothing: no rows to split (the
    // triangles are each refused as wholly outside).
    uint8_t common = 0xff & ~uint8_t(ClipInvalid);
    bool anyOutside = false;
    for (uint32_t i = 0; i < uniqueCount; ++i) {
        if (clipCodes[i] & ClipInvalid) continue;
        common &= clipCodes[i];
        anyOutside = anyOutside || clipCodes[i] != 0;
    }
    if (common && anyOutside) return false;
    // The box of the vertices inside the clip volume (any outside: the whole clip).
    if (anyOutside) return int64_t(p.clip.right - p.clip.left) * (p.clip.bottom - p.clip.top) >= leastPixels;
    // The box clipped only grows vertex by vertex: once it is large enough, the rest cannot
    // make it smaller (checked every few vertices).
    for (uint32_t i = 0; i < uniqueCount; ++i) {
        // Every vertex but those not finite is inside the clip volume here.
        if (!(clipCodes[i] & ClipInvalid)) {
            x0 = std::min(x0, screenXY[2 * size_t(i)]);
            x1 = std::max(x1, screenXY[2 * size_t(i)]);
            y0 = std::min(y0, screenXY[2 * size_t(i) + 1]);
            y1 = std::max(y1, screenXY[2 * size_t(i) + 1]);
        }
        if (i % 64 == 63 && enough()) return true;
    }
    return enough();
}

void DeviceCore::takeTargetRows() {
    const raster::PixelPipeline& p = pipeline;
    targetRowCount = 0;
    auto take = [&](Surface* s) {
        if (s && s->takePendingRows(&targetRows[targetRowCount])) ++targetRowCount;
    };
    for (uint32_t t = 0; t < p.colourCount; ++t) take(p.colour[t]);
    take(p.depth);
}

constexpr int64_t kRowSetup = 16;  // a row's set-up, in pixels' worth of work

bool DeviceCore::readyRowBalance(uint32_t primitiveCount) {
    const Rect& clip = pipeline.clip;
    const int64_t height = int64_t(clip.bottom) - clip.top;
    primitiveRows.clear();
    if (height <= raster::Rasterizer::kBandRows) return false;
    rowWork.assign(size_t(height) + 1, 0);
    rowWorkShare.assign(size_t(height) + 1, 0);
    primitiveRows.resize(size_t(primitiveCount) * 2);
    return true;
}

void DeviceCore::balanceRows(PrimitiveType type, uint32_t from, uint32_t to, int64_t* work) {
    const Rect& clip = pipeline.clip;
    const int64_t top = clip.top;
    int32_t* const rows = primitiveRows.data();
    const uint8_t* const codes = clipCodes.data();
    const float* const xy = screenXY.data();
    const int64_t bottom = clip.bottom, clipWidth = int64_t(clip.right) - clip.left;
    // floor(y) of a position within the guard band (which fits 32 bits).
    auto rowOf = [](float y) {
        const int32_t i = int32_t(y);
        return float(i) > y ? i - 1 : i;
    };
    for (uint32_t prim = from; prim < to; ++prim) {
        uint32_t slot[3];
        triangleSlots(type, prim, refs, slot);
        // A triangle that draws nothing (as the row walk passes it over: a vertex twice, as at
        // the joins of strips, one not finite, or all outside one plane): no rows, no work.
        int32_t* const out = rows + 2 * size_t(prim);
        out[0] = INT32_MAX;
        out[1] = INT32_MIN;
        if (slot[0] == slot[1] || slot[1] == slot[2] || slot[0] == slot[2]) continue;
        const uint8_t ca = codes[slot[0]], cb = codes[slot[1]], cc = codes[slot[2]];
        if (((ca | cb | cc) & ClipInvalid) || (ca & cb & cc)) continue;
        int64_t y0 = top, y1 = bottom - 1, width = clipWidth;
        if (!(ca | cb | cc)) {
            const float* a = xy + 2 * size_t(slot[0]);
            const float* b = xy + 2 * size_t(slot[1]);
            const float* c = xy + 2 * size_t(slot[2]);
            const int32_t low = rowOf(std::min({a[1], b[1], c[1]}));
            const int32_t high = rowOf(std::max({a[1], b[1], c[1]}));
            out[0] = low;
            out[1] = high + 1;
            y0 = std::max<int64_t>(top, low);
            y1 = std::min<int64_t>(bottom - 1, high);
            width = int64_t(std::max({a[0], b[0], c[0]}) - std::min({a[0], b[0], c[0]}));
        } else {
            // Unknown rows (a vertex outside the clip volume): every row.
            out[0] = INT32_MIN;
            out[1] = INT32_MAX;
        }
        if (y0 > y1) continue;
        work[size_t(y0 - top)] += width + kRowSetup;
        work[size_t(y1 - top) + 1] -= width + kRowSetup;
    }
}

int64_t DeviceCore::splitRowOfWork() {
    constexpr int64_t kBand = raster::Rasterizer::kBandRows;
    const Rect& clip = pipeline.clip;
    const int64_t top = clip.top, height = int64_t(clip.bottom) - clip.top;
    int64_t total = 0, running = 0;
    for (int64_t y = 0; y < height; ++y) total += (running += rowWork[size_t(y)] + rowWorkShare[size_t(y)]);
    // The first band edge at or past half the work.
    int64_t sum = 0;
    running = 0;
    for (int64_t y = 0; y < height; ++y) {
        sum += (running += rowWork[size_t(y)] + rowWorkShare[size_t(y)]);
        if (2 * sum >= total) {
            const int64_t row = top + y + 1;
            return (row + kBand - 1) / kBand * kBand;
        }
    }
    return clip.bottom;
}

int64_t DeviceCore::balancedSplitRow(PrimitiveType type, uint32_t primitiveCount) {
    if (!readyRowBalance(primitiveCount)) return pipeline.clip.bottom;
    balanceRows(type, 0, primitiveCount, rowWork.data());
    return splitRowOfWork();
}

void DeviceCore::writeTargetRows(uint32_t band) {
    // The rasterisers' bands (Rasterizer::setRowBand with two of them).
    for (uint32_t i = 0; i < targetRowCount; ++i)
        Surface::writePendingRows(targetRows[i], band, 2, raster::Rasterizer::kBandRows);
}

void DeviceCore::writeTargetRowRange(int64_t top, int64_t bottom) {
    for (uint32_t i = 0; i < targetRowCount; ++i) Surface::writePendingRowRange(targetRows[i], top, bottom);
}

void DeviceCore::writeTargetsShared() {
    constexpr size_t kSharedBytes = size_t(1) << 20;
    const raster::PixelPipeline& p = pipeline;
    size_t bytes = 0;
    for (uint32_t t = 0; t < p.colourCount; ++t)
        if (p.colour[t]) bytes += size_t(p.colour[t]->pitch()) * p.colour[t]->height();
    if (p.depth) bytes += size_t(p.depth->pitch()) * p.depth->height();
    if (bytes < kSharedBytes) return;
    takeTargetRows();
    if (!targetRowCount) return;
    rowHelper.run([this] { writeTargetRows(1); });
    writeTargetRows(0);
    if (rowHelper.withdraw())
        writeTargetRows(1);
    else
        rowHelper.wait();
    dropTargetRows();
}

void DeviceCore::dropTargetRows() {
    for (uint32_t i = 0; i < targetRowCount; ++i) {
        targetRows[i].given.reset();
        targetRows[i].steps.clear();
        targetRows[i].bytes = nullptr;
    }
    targetRowCount = 0;
}

// After the vertices of a draw are run and projected: true when the draw can be skipped.
bool DeviceCore::reuseDraw(PrimitiveType type, uint32_t primitiveCount, uint32_t count, uint32_t uniqueCount,
                           DrawLabels& d, DrawHistory* history, bool hashed) {
    const raster::PixelPipeline& p = pipeline;
    d = DrawLabels{};
    const bool depthWritten = p.depth && ((p.depthTest && p.depthWrite) || p.stencil);
    if (p.depth && !depthWritten) {
        d.readDepth = p.depth;
        d.readDepthLabel = p.depth->label();
    }
    // A quad over the whole target, written whatever the target held: the old content is not
    // part of the result.
    Rect covered{};
    const bool overwrites = overwrittenRect(type, primitiveCount, &covered) && covered.left == 0 && covered.top == 0 &&
                            uint32_t(covered.right) == p.colour[0]->width() &&
                            uint32_t(covered.bottom) == p.colour[0]->height();

    // Work pending for the target's old content is dropped even when the labels are not followed.
    auto notReused = [&] {
        if (overwrites) p.colour[0]->willOverwrite();
        return false;
    };
    if (!openQueries.empty()) return notReused();

    // The alpha test's function and reference are read only while the test is on: a stale pair
    // left by earlier draws must not name the same work as new.
    uint32_t states[kRenderStateCount];
    std::memcpy(states, renderStates, sizeof states);
    if (!p.alphaTest) states[uint32_t(RenderState::AlphaFunc)] = states[uint32_t(RenderState::AlphaRef)] = 0;
    // The float constants the program reads, from the first of them.
    const uint32_t constantsEnd = std::min(p.program->floatConstantsRead(), kPixelConstantRegisters);
    const uint32_t constantsFirst = std::min(p.program->floatConstantsFirst(), constantsEnd);
    LabelHash key(0x64726177ull);
    key.bytes(states, sizeof states)
        .bytes(samplerStates, sizeof(samplerStates[0]) * kPixelSamplers)
        .word(constantsFirst)
        .bytes(psFloat + constantsFirst, sizeof(psFloat[0]) * (constantsEnd - constantsFirst))
        .bytes(psInt, sizeof psInt)
        .bytes(psBool, sizeof psBool)
        .bytes(&viewport, sizeof viewport)
        .bytes(&p.clip, sizeof p.clip)
        .word(pixelShader->serial())
        .word(uint64_t(type) << 32 | primitiveCount)
        .word(uint64_t(count) << 32 | uniqueCount);
    const uint32_t read = p.program->samplersRead();
    for (uint32_t slot = 0; slot < kPixelSamplers; ++slot) {
        if (!((read >> slot) & 1)) continue;
        const TextureBinding& t = textures[slot];
        if (t.cube || t.volume) return notReused();
        if (!t.texture2D) continue;
        for (uint32_t l = 0; l < t.texture2D->levelCount(); ++l) {
            const uint64_t label = t.texture2D->level(l)->label();
            if (!label) return notReused();
            key.word(label);
        }
    }
    if (d.readDepth && (p.depthTest || p.stencil)) {
        if (!d.readDepthLabel) return notReused();
        key.word(d.readDepthLabel);
    }

    auto addOutput = [&](Surface* s, bool whole) {
        const uint64_t before = whole ? 0 : s->label();
        if (!whole && !before) return false;
        key.word(before).word(uint64_t(s->width()) << 32 | s->height()).word(uint64_t(s->format()) << 8 | d.count);
        d.before[d.count] = before;
        if (const Surface::Changes* c = s->changes()) d.prior[d.count] = *c;
        d.output[d.count++] = s;
        return true;
    };
    for (uint32_t i = 0; i < p.colourCount; ++i)
        if (p.colour[i] && !addOutput(p.colour[i], overwrites)) return false;
    if (depthWritten && !addOutput(p.depth, false)) return false;
    if (!d.count) return false;
    d.on = true;
    d.key = key.value();

    bool seen = false;
    for (uint32_t i = 0; i < d.count; ++i) seen = seen || d.output[i]->madeBy(d.key);
    if (!seen || !hashed) {
        // The first of its kind: named uniquely, and hashed in full only when it comes again.
        // (So is one left unhashed while it keeps missing.)
        for (uint32_t i = 0; i < d.count; ++i) d.label[i] = freshLabel();
    } else {
        LabelHash full(d.key);
        full.bytes(refs.data(), sizeof(uint32_t) * count).bytes(clipCodes.data(), uniqueCount);
        // The vertices' records, by the hashes of their batches: each vertex's clip position, its
        // varyings read and a point's size (and its projection, which they and the draw's key
        // give).
        full.bytes(recordHashes.data(), sizeof(uint64_t) * ((uniqueCount + kBatch - 1) / kBatch));
        const uint64_t made = full.value();
        bool all = true;
        for (uint32_t i = 0; i < d.count; ++i) {
            d.label[i] = LabelHash(made).word(i).value();
            all = all && d.output[i]->canAdopt(d.label[i]);
        }
        if (history) history->reuse.record(all);
        if (all) {
            for (uint32_t i = 0; i < d.count; ++i) d.output[i]->adopt(d.label[i], d.key);
            ++reusedWork;
            return true;
        }
    }
    if (overwrites) d.output[0]->willOverwrite();
    return false;
}

void DeviceCore::labelDrawn(const DrawLabels& d) {
    if (d.readDepth) d.readDepth->restoreLabel(d.readDepthLabel);
    if (!d.on) return;
    for (uint32_t i = 0; i < d.count; ++i) d.output[i]->made(d.key, d.label[i]);
}

void DeviceCore::noteChanges(const DrawLabels& d, uint32_t uniqueCount, const VertexBounds* bounds,
                             uint64_t written) {
    if (!d.on) return;
    const Rect& clip = pipeline.clip;
    const Rect r = drawnRect(uniqueCount, bounds);
    for (uint32_t i = 0; i < d.count; ++i) {
        if (d.output[i]->label() != d.label[i]) continue;
        // An output written whole (no content before it) is a step from any content.
        d.output[i]->noteStep(d.before[i], d.label[i], d.before[i] ? r : clip, written);
        if (!d.before[i]) continue;
        Surface::Changes c = d.prior[i].of == d.before[i] ? d.prior[i] : Surface::Changes{};
        if (c.of != d.before[i]) c.base = d.before[i];
        c.of = d.label[i];
        c.add(r);
        d.output[i]->setChanges(c);
    }
}

Rect DeviceCore::drawnRect(uint32_t uniqueCount, const VertexBounds* bounds) const {
    const Rect& clip = pipeline.clip;
    if (!bounds || bounds->far) return clip;
    if (!uniqueCount) return Rect{};
    // Every pixel of a triangle has its centre inside the vertices' bounds; two pixels of margin
    // on each side.
    const VertexBounds& b = *bounds;
    return Rect{std::max(clip.left, int32_t(std::floor(b.x0)) - 2), std::max(clip.top, int32_t(std::floor(b.y0)) - 2),
                std::min(clip.right, int32_t(std::ceil(b.x1)) + 2), std::min(clip.bottom, int32_t(std::ceil(b.y1)) + 2)};
}

bool DeviceCore::boundsOfDraw(PrimitiveType type, uint32_t instances, VertexBounds* out) const {
    // Filled triangles whose vertices are all inside the clip volume.
    bool bounded = instances == 1 && pipeline.fill == FillMode::Solid && type != PrimitiveType::PointList &&
                   type != PrimitiveType::LineList && type != PrimitiveType::LineStrip;
    VertexBounds all{INFINITY, INFINITY, -INFINITY, -INFINITY, false, false};
    for (uint32_t i = 0; i < batchBounds.size() && bounded; ++i) {
        all.add(batchBounds[i]);
        bounded = !all.clipped;
    }
    *out = all;
    return bounded;
}

bool DeviceCore::buildPipeline() {
    raster::PixelPipeline& p = pipeline;
    auto rs = [&](RenderState s) { return renderStates[uint32_t(s)]; };
    p = raster::PixelPipeline{};
    const Surface* first = targets[0].get();
    for (uint32_t t = 0; t < kMaxRenderTargets; ++t) {
        if (!targets[t]) continue;
        if (targets[t]->width() != first->width() || targets[t]->height() != first->height()) return false;
        p.colour[t] = targets[t].get();
        p.colourCount = t + 1;
    }
    p.writeMask[0] = rs(RenderState::ColorWriteEnable);
    p.writeMask[1] = rs(RenderState::ColorWriteEnable1);
    p.writeMask[2] = rs(RenderState::ColorWriteEnable2);
    p.writeMask[3] = rs(RenderState::ColorWriteEnable3);
    if (depth && depth->width() >= first->width() && depth->height() >= first->height()) p.depth = depth.get();

    Rect clip{int32_t(viewport.x), int32_t(viewport.y), int32_t(viewport.x + viewport.width),
              int32_t(viewport.y + viewport.height)};
    clip = intersect(clip, Rect{0, 0, int32_t(first->width()), int32_t(first->height())});
    if (rs(RenderState::ScissorTestEnable)) clip = intersect(clip, scissor);
    p.clip = clip;

    p.cull = Cull(rs(RenderState::CullMode));
    p.fill = FillMode(rs(RenderState::FillMode));
    p.lastPixel = rs(RenderState::LastPixel) != 0;
    p.alphaTest = rs(RenderState::AlphaTestEnable) != 0;
    p.alphaFunc = Compare(rs(RenderState::AlphaFunc));
    p.alphaRef = rs(RenderState::AlphaRef) & 0xff;
    p.depthTest = p.depth && rs(RenderState::ZEnable) != 0;
    p.depthWrite = rs(RenderState::ZWriteEnable) != 0;
    p.depthFunc = Compare(rs(RenderState::ZFunc));
    p.depthBias = bitsFloat(rs(RenderState::DepthBias));
    p.slopeScaleDepthBias = bitsFloat(rs(RenderState::SlopeScaleDepthBias));
    if (!std::isfinite(p.depthBias)) p.depthBias = 0.0f;
    if (!std::isfinite(p.slopeScaleDepthBias)) p.slopeScaleDepthBias = 0.0f;
    p.stencil = p.depth && rs(RenderState::StencilEnable) != 0;
    p.twoSided = rs(RenderState::TwoSidedStencilMode) != 0;
    p.front = {Compare(rs(RenderState::StencilFunc)), StencilOp(rs(RenderState::StencilFail)),
               StencilOp(rs(RenderState::StencilZFail)), StencilOp(rs(RenderState::StencilPass))};
    p.back = {Compare(rs(RenderState::CcwStencilFunc)), StencilOp(rs(RenderState::CcwStencilFail)),
              StencilOp(rs(RenderState::CcwStencilZFail)), StencilOp(rs(RenderState::CcwStencilPass))};
    p.stencilRef = rs(RenderState::StencilRef);
    p.stencilMask = rs(RenderState::StencilMask);
    p.stencilWriteMask = rs(RenderState::StencilWriteMask);

    p.blend = rs(RenderState::AlphaBlendEnable) != 0;
    p.colourBlend = {fixBlend(rs(RenderState::SrcBlend)), fixBlend(rs(RenderState::DestBlend)),
                     BlendOp(rs(RenderState::BlendOp))};
    resolveBoth(p.colourBlend);
    if (rs(RenderState::SeparateAlphaBlendEnable)) {
        p.alphaBlend = {fixBlend(rs(RenderState::SrcBlendAlpha)), fixBlend(rs(RenderState::DestBlendAlpha)),
                        BlendOp(rs(RenderState::BlendOpAlpha))};
        resolveBoth(p.alphaBlend);
    } else {
        p.alphaBlend = p.colourBlend;
    }
    const Rgba8 k = rgbaFromArgb(rs(RenderState::BlendFactor));
    p.blendFactor[0] = float(k.r) / 255.0f;
    p.blendFactor[1] = float(k.g) / 255.0f;
    p.blendFactor[2] = float(k.b) / 255.0f;
    p.blendFactor[3] = float(k.a) / 255.0f;
    p.srgbWrite = rs(RenderState::SrgbWriteEnable) != 0;

    p.program = &pixelShader->program();
    p.context = ProgramContext{psFloat, psInt, psBool, pixelSamplerPtrs};
    p.inputMask = p.program->inputMask() & ((1u << kVaryingCount) - 1);
    p.countPixels = !openQueries.empty();
    p.texture0 = textures[0].texture2D.get();
    p.sampler0 = samplerState(0);
    return true;
}

Result Device::drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    return core_->draw(type, false, 0, startVertex, primitiveCount);
}

Result Device::drawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                    uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
    // The vertex range is a hint; vertices are fetched by the indices themselves.
    (void)minVertexIndex;
    (void)numVertices;
    return core_->draw(type, true, baseVertexIndex, startIndex, primitiveCount);
}

Result DeviceCore::draw(PrimitiveType type, bool indexed, int32_t baseVertex, uint32_t start,
                        uint32_t primitiveCount) {
    if (uint32_t(type) < 1 || uint32_t(type) > 6) return kErrInvalidCall;
    if (!vertexShader || !pixelShader || !declaration || !targets[0]) return kErrInvalidCall;
    if (primitiveCount > deviceCaps().maxPrimitiveCount) return kErrInvalidCall;
    const uint64_t count64 = vertexCountFor(type, primitiveCount);
    if (indexed) {
        if (!indices) return kErrInvalidCall;
        if (uint64_t(start) + count64 > indices->size() / indices->indexSize()) return kErrInvalidCall;
    } else if (uint64_t(start) + count64 > 0xFFFFFFFFull) {
        return kErrInvalidCall;
    }
    if (primitiveCount == 0 || lost) return kOk;
    if (!buildPipeline()) return kErrInvalidCall;
    if (pipeline.clip.left >= pipeline.clip.right || pipeline.clip.top >= pipeline.clip.bottom) return kOk;
    // A program that kills every pixel draws nothing, nor counts any for a query. (Draws that
    // may write depth or stencil are left to the rasteriser's own order of the tests and the
    // program.)
    if (!pipeline.stencil && !(pipeline.depthTest && pipeline.depthWrite) &&
        pipeline.program->killsEveryPixel(pipeline.context))
        return kOk;
    bindSamplers();
    const uint32_t count = uint32_t(count64);

    // Unique vertices: each is fetched and run once per instance. A draw without indices reads
    // vertices start, start + 1, ... once each (none beyond kNoVertex, by the check above): slot k
    // is vertex start + k.
    // (The plain mapping below, when the exact shortcuts are off, for tests to compare.)
    const bool shortcuts = raster::exactShortcuts();
    refs.resize(count);
    uint32_t lo, hi;
    uniqueInOrder = false;
    if (!indexed && shortcuts) {
        unique.resize(count);
        for (uint32_t k = 0; k < count; ++k) {
            refs[k] = k;
            unique[k] = start + k;
        }
        lo = start, hi = start + (count - 1);
        uniqueInOrder = true;
    } else if (indexed && shortcuts &&
               (indices->format() == IndexFormat::Index32
                    ? mapIndicesInOrder(*this, indices->data(), 4, start, count, baseVertex,
                                        [](const uint8_t* p) { return load32(p); }, lo, hi)
                    : mapIndicesInOrder(*this, indices->data(), 2, start, count, baseVertex,
                                        [](const uint8_t* p) { return uint32_t(load16(p)); }, lo, hi))) {
        // Mapped as the indices were read: the slots' vertices run lo, lo + 1, ... (none of them
        // kNoVertex: the mapping turns down a highest vertex at or past it).
        uniqueInOrder = true;
    } else {
        // The vertex of each index, and the lowest and highest of them (both 0 when none is a
        // vertex).
        vertexIds.resize(count);
        if (indexed) {
            const uint8_t* data = indices->data();
            uint32_t* ids = vertexIds.data();
            uint32_t low = kNoVertex, high = 0;
            auto fetchAll = [&](auto load, size_t bytes) {
                const uint8_t* at = data + size_t(start) * bytes;
                for (uint32_t k = 0; k < count; ++k, at += bytes) {
                    const int64_t v = int64_t(load(at)) + baseVertex;
                    const uint32_t id = v < 0 || v >= int64_t(kNoVertex) ? kNoVertex : uint32_t(v);
                    ids[k] = id;
                    if (id != kNoVertex) {
                        low = std::min(low, id);
                        high = std::max(high, id);
                    }
                }
            };
            if (indices->format() == IndexFormat::Index32)
                fetchAll([](const uint8_t* p) { return load32(p); }, 4);
            else
                fetchAll([](const uint8_t* p) { return uint32_t(load16(p)); }, 2);
            lo = low == kNoVertex ? 0 : low;
            hi = low == kNoVertex ? 0 : high;
        } else {
            for (uint32_t k = 0; k < count; ++k) vertexIds[k] = start + k;
            lo = start, hi = start + (count - 1);
        }
        mapUniqueVertices(*this, count, lo, hi);
    }
    const uint32_t uniqueCount = uint32_t(unique.size());

    // Where each input register comes from; instancing.
    const VertexProgram& vp = vertexShader->program();
    const auto bindings = vp.inputs();
    const uint32_t registers = std::min<uint32_t>(uint32_t(bindings.size()), kVertexInputRegisters);
    uint32_t instances = 1;
    bool instancing = false;
    for (const StreamBinding& s : streams)
        if (s.frequency & kStreamIndexedData) {
            instancing = true;
            instances = std::max(instances, s.frequency & 0x3FFFFFFFu);
        }
    Fetch fetch[kVertexInputRegisters];
    for (uint32_t r = 0; r < registers; ++r) {
        for (const VertexElement& e : declaration->elements()) {
            if (e.usage != uint8_t(bindings[r].usage) || e.usageIndex != bindings[r].usageIndex) continue;
            const StreamBinding& s = streams[e.stream];
            if (!s.buffer) break;
            fetch[r].stream = &s;
            fetch[r].offset = e.offset;
            fetch[r].type = e.type;
            fetch[r].perInstance = instancing && (s.frequency & kStreamInstanceData);
            fetch[r].divider = std::max(1u, s.frequency & 0x3FFFFFFFu);
            break;
        }
    }

    const Transform tf =
        clipTransform(viewport.x, viewport.y, viewport.width, viewport.height, viewport.minZ, viewport.maxZ);

    const uint32_t mask = pipeline.inputMask;
    const RecordLayout layout(mask, type == PrimitiveType::PointList);
    recordFloats = layout.floats;
    raster::Rasterizer& r = rasterizer;
    r.resetPassedPixels();
    const ProgramContext vsContext{vsFloat, vsInt, vsBool, vertexSamplerPtrs};

    // A large draw's vertex stage is kept by what it reads: the same inputs again take its
    // outputs (the memo's arrays are the draw's until it ends) instead of running it.
    VertexMemo* memo = nullptr;
    bool memoHit = false;
    DrawHistory* const history =
        instances == 1 && uniqueCount >= kMemoVertices ? &drawHistoryOf(type, uniqueCount, layout.floats) : nullptr;
    bool keyed = history != nullptr;
    if (keyed && history->memo.rests()) keyed = false;
    // Whether the records are hashed for the draw's label (a draw of several instances takes none).
    bool hashed = instances == 1;
    if (history && history->reuse.rests()) hashed = false;
    if (keyed && vertexKeyOf(*this, fetch, registers, tf, mask, layout.floats, lo, hi, uniqueCount)) {
        for (VertexMemo& m : vertexMemos)
            if (m.shader == vertexShader && keyOfMemo(m)) {
                memo = &m;
                memoHit = true;
                break;
            }
        history->memo.record(memoHit);
        if (!memo) {
            memo = &vertexMemos[0];
            for (VertexMemo& m : vertexMemos)
                if (m.lastUse < memo->lastUse) memo = &m;
        }
        memo->lastUse = ++vertexMemoClock;
        if (memoHit) {
            records.swap(memo->records);
            clipCodes.swap(memo->clipCodes);
        }
    }
    // When the draw ends, however it ends: the memo's arrays go back, or a new memo takes the
    // outputs just made.
    struct MemoScope {
        DeviceCore& core;
        VertexMemo* memo;
        bool hit;
        ~MemoScope() {
            if (!memo) return;
            core.records.swap(memo->records);
            core.clipCodes.swap(memo->clipCodes);
            if (hit) return;
            memo->key.swap(core.vertexKey);
            memo->shader = core.vertexShader;
        }
    } memoScope{*this, memo, memoHit};
    inputRegisters.resize(size_t(kBatch) * kVertexInputRegisters * 4);
    inputPointers.resize(kBatch);
    batchOutputs.resize(kBatch);
    // A vertex stage of this many vertices or more is shared with the helper thread, which runs
    // the vertex program at the same time as this one: programs keep no state of their own, each
    // vertex's outputs being a function of its inputs and the constants alone. (The 960-vertex
    // meshes of the shadow scenes take about 40 us alone, 24 us shared.)
    constexpr uint32_t kShareVertices = 256;
    const bool sharesVertices = !memoHit && raster::splitRows() && uniqueCount >= kShareVertices;
    if (sharesVertices) {
        helperInputRegisters.resize(inputRegisters.size());
        helperInputPointers.resize(kBatch);
        helperBatchOutputs.resize(kBatch);
    }
    // Grown only: a shrink and a regrowth would value-initialise the entries again, draw after
    // draw, though every entry read is written first. Grown to the largest draw's size, so that
    // arrays taken back from a memo are not grown again draw by draw.
    largestUnique = std::max(largestUnique, uniqueCount);
    largestRecords = std::max(largestRecords, size_t(uniqueCount) * layout.floats);
    if (records.size() < size_t(uniqueCount) * layout.floats) records.resize(largestRecords);
    if (clipCodes.size() < uniqueCount) clipCodes.resize(largestUnique);
    if (screenXY.size() < 2 * size_t(uniqueCount)) screenXY.resize(2 * size_t(largestUnique));
    // The positions of the batch's vertices from `base` on, n of them, into screenXY, and their
    // box into batchBounds, from their records (for records taken from a memo: the vertex stage
    // keeps them as it makes the records, recordBatch).
    batchBounds.resize((uniqueCount + kBatch - 1) / kBatch);
    auto keepXY = [this, &layout](uint32_t base, uint32_t n) {
        VertexBounds b{INFINITY, INFINITY, -INFINITY, -INFINITY, false, false};
        for (uint32_t i = base; i < base + n; ++i) {
            if (clipCodes[i]) {
                b.clipped = true;
                continue;
            }
            const float* xy = &records[size_t(i) * layout.floats];
            keepPosition(xy[0], xy[1], &screenXY[2 * size_t(i)], b.x0, b.y0, b.x1, b.y1, b.far);
        }
        batchBounds[base / kBatch] = b;
    };
    // The hash of the records of the batch from vertex `base` on (n vertices) into recordHashes,
    // for the draw's label; a draw of several instances takes none.
    recordHashes.resize((uniqueCount + kBatch - 1) / kBatch);
    auto hashRecords = [this, &layout](uint32_t base, uint32_t n) {
        const float* first = &records[size_t(base) * layout.floats];
        recordHashes[base / kBatch] = LabelHash(0x7265636Fu).bytes(first, sizeof(float) * layout.floats * n).value();
    };
    if (memoHit)
        for (uint32_t base = 0; base < uniqueCount; base += kBatch) {
            keepXY(base, std::min(kBatch, uniqueCount - base));
            if (hashed) hashRecords(base, std::min(kBatch, uniqueCount - base));
        }
    const uint32_t pointSizeState = renderStates[uint32_t(RenderState::PointSize)];
    const float pointMin = bitsFloat(renderStates[uint32_t(RenderState::PointSizeMin)]);
    const float pointMax = std::min(bitsFloat(renderStates[uint32_t(RenderState::PointSizeMax)]), 256.0f);
    const bool pointSprite = renderStates[uint32_t(RenderState::PointSpriteEnable)] != 0;

    DrawLabels labels;
    bool split = false;  // splitsRows
    int64_t splitRow = 0;  // of a split draw of many primitives: the helper's rows begin here
    // A split draw of few primitives has its rows taken a window at a time by whichever thread
    // is free (each window walks every primitive again), so that neither waits for the other's
    // last band; so has a mesh of up to kWindowedMeshPrimitives whose triangles' rows are known,
    // each window passing over those off its rows. A larger one is cut in two at a band's edge,
    // about half its work above (balancedSplitRow), each thread walking every primitive once and
    // setting up those that reach its rows.
    const bool windowed = primitiveCount <= kWindowedPrimitives;
    bool windows = windowed;  // the split draw's rows taken a window at a time
    // A large draw of filled triangles is most likely split: once its vertices are made, the
    // helper finds the rows and work of the first triangles for its split row (balanceRows,
    // which reads only the vertices' slots, clip codes and positions) while this thread labels
    // and configures the draw, then takes the rest. Taken back or waited for before the helper
    // is given anything else, and before the draw ends however it ends.
    struct BalanceAhead {
        RowHelper* helper = nullptr;  // while the helper may be running it
        bool started = false;         // the helper was given the first triangles...
        bool ready = false;           // ...of arrays made ready (else the split is the clip's bottom)
        uint32_t cut = 0;             // the triangles before it the helper's
        // Whether the helper ran its part.
        bool finish() {
            if (!helper) return false;
            const bool withdrawn = helper->withdraw();
            if (!withdrawn) helper->wait();
            helper = nullptr;
            return !withdrawn;
        }
        ~BalanceAhead() { finish(); }
    } balanceAhead;
    // The box of the draw's vertices, once its vertex stage ran (boundsOfDraw; the same for
    // every instance, of which it takes only one).
    VertexBounds drawBounds{};
    bool drawBounded = false;
    for (uint32_t instance = 0; instance < instances; ++instance) {
        // Fetch, run the vertex program and project, a batch at a time (its outputs stay in the
        // cache from the first write to the last read).
        // Varyings the pixel program reads but the vertex program leaves are (0, 0, 0, 0).
        const uint32_t unwritten = mask & ~vp.outputMask();
        // Vertex i of a batch has its registers in registersIn from i x kVertexInputRegisters on.
        auto pointTo = [](float* registersIn, const float (**pointers)[4]) {
            for (uint32_t i = 0; i < kBatch; ++i)
                pointers[i] = reinterpret_cast<float(*)[4]>(registersIn + size_t(i) * kVertexInputRegisters * 4);
        };
        // The batch from vertex `base` on, its inputs in registersIn through `pointers` and its
        // outputs in batchOut (each thread its own, pointing as pointTo sets them); every record
        // is written by its vertex's index.
        auto batch = [&](uint32_t base, float* registersIn, const float (**pointers)[4], VertexOutput* batchOut) {
            const uint32_t n = std::min(kBatch, uniqueCount - base);
#if defined(__SSE2__)
            {
                // The batch's records asked for at once, while its inputs are fetched and its
                // program runs: they are written whole, and the lines of a large draw's records
                // lie in no cache of this core by now.
                const char* at = reinterpret_cast<const char*>(&records[size_t(base) * layout.floats]);
                const char* const end = at + sizeof(float) * size_t(n) * layout.floats;
                for (; at < end; at += 64) _mm_prefetch(at, _MM_HINT_T0);
            }
#endif
            // (The clip position, when unwritten, is copied after the program runs.)
            const uint32_t zeroed = unwritten & ~varyingBit(VaryingClipPosition);
            for (uint32_t i = 0; i < n; ++i) {
                VertexOutput& o = batchOut[i];
                o.pointSize = 0.0f;
                for (uint32_t m = zeroed, var; m; m &= m - 1) {
                    var = uint32_t(__builtin_ctz(m));
                    std::memset(o.varying[var], 0, sizeof(float) * 4);
                }
            }
            // Whether the batch reads vertices first, first + 1, ... (none of them kNoVertex).
            const uint32_t first = unique[base];
            bool consecutive = (!indexed && shortcuts) || uniqueInOrder;
            if (!consecutive && indexed && shortcuts && uint64_t(first) + n <= kNoVertex) {
                consecutive = true;
                for (uint32_t i = 1; i < n && consecutive; ++i) consecutive = unique[base + i] == first + i;
            }
#if defined(__SSE2__)
            // The rows of the streams read, asked for at once before the registers are decoded one
            // by one (each register's pass would reach the next row's line only as it reads it).
            if (consecutive)
                for (uint32_t reg = 0, asked = 0; reg < registers; ++reg) {
                    const Fetch& f = fetch[reg];
                    if (!f.stream || f.perInstance) continue;
                    const uint32_t bit = 1u << uint32_t(f.stream - streams);
                    if (asked & bit) continue;
                    asked |= bit;
                    const uint64_t size = f.stream->buffer->size(), stride = f.stream->stride;
                    const uint64_t from = uint64_t(f.stream->offset) + uint64_t(first) * stride;
                    const uint64_t to = std::min(size, from + uint64_t(n) * stride);
                    const char* const data = reinterpret_cast<const char*>(f.stream->buffer->data());
                    for (uint64_t at = from; at < to; at += 64) _mm_prefetch(data + at, _MM_HINT_T0);
                }
#endif
            // Register by register, each element type decoded in a loop of its own.
            for (uint32_t reg = 0; reg < registers; ++reg) {
                const Fetch& f = fetch[reg];
                float* const regOut = registersIn + size_t(reg) * 4;
                constexpr size_t kStep = size_t(kVertexInputRegisters) * 4;
                auto fetchAll = [&](auto decode) {
                    const uint64_t size = f.stream ? f.stream->buffer->size() : 0, bytes = elementSize(f.type);
                    const uint8_t* data = f.stream ? f.stream->buffer->data() : nullptr;
                    const uint64_t stride = f.stream ? f.stream->stride : 0;
                    const uint64_t offset = f.stream ? uint64_t(f.stream->offset) + f.offset : 0;
                    // Rows first .. first + n - 1 all within the buffer (rows rise with the
                    // vertex): decoded one after another, stepping by the stride.
                    if (f.stream && !f.perInstance && consecutive &&
                        offset + (uint64_t(first) + (n - 1)) * stride + bytes <= size) {
                        const uint8_t* p = data + offset + uint64_t(first) * stride;
                        float* out = regOut;
                        for (uint32_t i = 0; i < n; ++i, p += stride, out += kStep) {
                            out[0] = out[1] = out[2] = 0.0f;
                            out[3] = 1.0f;
                            decode(p, out);
                        }
                        return;
                    }
                    for (uint32_t i = 0; i < n; ++i) {
                        float* out = regOut + i * kStep;
                        out[0] = out[1] = out[2] = 0.0f;
                        out[3] = 1.0f;
                        if (!f.stream) continue;
                        const uint32_t v = unique[base + i];
                        const uint64_t row = f.perInstance ? instance / f.divider : v;
                        if (!f.perInstance && v == kNoVertex) continue;
                        const uint64_t at = offset + row * stride;
                        if (at + bytes > size) continue;
                        decode(data + at, out);
                    }
                };
                switch (f.stream ? DeclType(f.type) : DeclType::Unused) {
                    case DeclType::Float2: fetchAll([](const uint8_t* p, float* out) { std::memcpy(out, p, 8); }); break;
                    case DeclType::Float3: fetchAll([](const uint8_t* p, float* out) { std::memcpy(out, p, 12); }); break;
                    case DeclType::Float4: fetchAll([](const uint8_t* p, float* out) { std::memcpy(out, p, 16); }); break;
                    case DeclType::D3dColor: fetchAll(decodeColour); break;
                    case DeclType::UByte4: fetchAll(decodeBytes); break;
                    case DeclType::UByte4N: fetchAll(decodeUnitBytes); break;
                    case DeclType::Short2: fetchAll(decodeShorts<2>); break;
                    case DeclType::Short4: fetchAll(decodeShorts<4>); break;
                    default: fetchAll([&](const uint8_t* p, float* out) { decodeElement(f.type, p, out); }); break;
                }
            }
            vp.run(vsContext, pointers, n, batchOut);
            if (unwritten & varyingBit(VaryingClipPosition))
                for (uint32_t i = 0; i < n; ++i)
                    std::memcpy(batchOut[i].varying[VaryingClipPosition], batchOut[i].position, sizeof(float) * 4);
            VertexBounds& box = batchBounds[base / kBatch];
            box = VertexBounds{INFINITY, INFINITY, -INFINITY, -INFINITY, false, false};
            recordBatch(batchOut, n, tf, layout, clipCodes.data() + base, &records[size_t(base) * layout.floats],
                        &screenXY[2 * size_t(base)], box);
            if (memo) copyKeyRows(base / kBatch, (uniqueCount + kBatch - 1) / kBatch);
            if (hashed) hashRecords(base, n);
        };
        if (!memoHit) {
            const uint32_t batches = (uniqueCount + kBatch - 1) / kBatch;
            if (sharesVertices) {
                // Both threads take the batches in turn; the caller takes back the helper's part if
                // the helper has not woken by the time the caller has run out of batches.
                std::atomic<uint32_t> next{0};
                auto share = [&](float* registersIn, const float (**pointers)[4], VertexOutput* batchOut) {
                    pointTo(registersIn, pointers);
                    for (uint32_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < batches;)
                        batch(b * kBatch, registersIn, pointers, batchOut);
                };
                rowHelper.run([&] {
                    share(helperInputRegisters.data(), helperInputPointers.data(), helperBatchOutputs.data());
                });
                share(inputRegisters.data(), inputPointers.data(), batchOutputs.data());
                if (!rowHelper.withdraw()) rowHelper.wait();
            } else {
                pointTo(inputRegisters.data(), inputPointers.data());
                for (uint32_t b = 0; b < batches; ++b)
                    batch(b * kBatch, inputRegisters.data(), inputPointers.data(), batchOutputs.data());
            }
        }
        if (instance == 0) {
            if (instances == 1 && !windowed && raster::splitRows() && uniqueCount >= kShareVertices &&
                pipeline.fill == FillMode::Solid && type != PrimitiveType::PointList &&
                type != PrimitiveType::LineList && type != PrimitiveType::LineStrip) {
                // The helper starts at once, this thread once it has labelled and configured the
                // draw: the helper takes the larger part while this thread hashes the draw's
                // slots for its label, half when the label is a fresh one.
                balanceAhead.started = true;
                balanceAhead.ready = readyRowBalance(primitiveCount);
                if (balanceAhead.ready) {
                    const uint32_t cut = balanceAhead.cut = uint32_t(uint64_t(primitiveCount) * (hashed ? 5 : 4) / 8);
                    rowHelper.run([this, type, cut] { balanceRows(type, 0, cut, rowWork.data()); });
                    balanceAhead.helper = &rowHelper;
                }
            }
            if (instances == 1 && reuseDraw(type, primitiveCount, count, uniqueCount, labels, history, hashed))
                return kOk;
            // A clear pending on the target is written only where the draw leaves it.
            Rect covered{};
            if (instances == 1 && raster::deferredWork() && overwrittenRect(type, primitiveCount, &covered))
                pipeline.colour[0]->willOverwrite(covered);
            // The pixel samplers, and the rasteriser's choice of paths, read the levels' bytes
            // from here on; the fused paths may read sampler 0's level in their own way.
            const bool keep0 = raster::Rasterizer::mayReadSampler0Unsettled(pipeline);
            for (uint32_t slot = 0; slot < kPixelSamplers; ++slot) {
                if (slot != 0 || !keep0) textures[slot].settle();
                if (textures[slot].bound()) samplers[slot].refreshLevels();
            }
            r.configure(pipeline);
            if (keep0 && !r.leavesSampler0Unsettled()) {
                textures[0].settle();
                samplers[0].refreshLevels();
            }
            // The pixels whose depth or stencil the draw may write.
            drawBounded = boundsOfDraw(type, instances, &drawBounds);
            Rect depthWrites{};
            if (pipeline.stencil || (pipeline.depthTest && pipeline.depthWrite))
                depthWrites = drawnRect(uniqueCount, drawBounded ? &drawBounds : nullptr);
            split = instances == 1 && splitsRows(type, uniqueCount, primitiveCount);
            if (split) {
                ++splitDraws;
                helperRasterizer.configure(pipeline);
                helperRasterizer.resetPassedPixels();
                takeTargetRows();
                r.holdTargets(depthWrites);
                helperRasterizer.holdTargets(depthWrites);
                if (!windowed) {
                    if (!balanceAhead.started) {
                        splitRow = balancedSplitRow(type, primitiveCount);
                    } else if (balanceAhead.ready) {
                        balanceRows(type, balanceAhead.cut, primitiveCount, rowWorkShare.data());
                        if (!balanceAhead.finish()) balanceRows(type, 0, balanceAhead.cut, rowWork.data());
                        splitRow = splitRowOfWork();
                    } else {
                        splitRow = pipeline.clip.bottom;
                    }
                    // A mesh of few enough triangles whose rows are known takes windows of rows
                    // too: each window passes over the triangles off its rows at a glance, and
                    // neither thread waits for the other where the work of the rows differs from
                    // what the triangles' widths say (a light lit pixel by pixel over a surface
                    // that its reach leaves dark in part).
                    windows = primitiveCount <= kWindowedMeshPrimitives && pipeline.fill == FillMode::Solid &&
                              primitiveRows.size() == size_t(primitiveCount) * 2;
                    if (!windows) {
                        lastSplitRow = splitRow;
                        r.setRowWindow(INT64_MIN, splitRow);
                        helperRasterizer.setRowWindow(splitRow, INT64_MAX);
                    }
                }
            } else if (raster::splitRows()) {
                balanceAhead.finish();
                writeTargetsShared();
            }
            if (!split) r.holdDepth(depthWrites);
        }

        // Primitives.
        switch (type) {
            case PrimitiveType::PointList:
                for (uint32_t k = 0; k < count; ++k) {
                    const uint32_t s = refs[k];
                    if (clipCodes[s]) continue;
                    const float* record = &records[size_t(s) * layout.floats];
                    const float pointSize = record[layout.pointSize];
                    float size = pointSize > 0.0f ? pointSize : bitsFloat(pointSizeState);
                    size = std::clamp(size, std::max(pointMin, 0.0f), std::max(pointMax, 0.0f));
                    if (!(size > 0.0f)) continue;
                    raster::RasterVertex centre{};
                    rasterOf(record, layout, centre);
                    raster::RasterVertex corners[4];
                    const float half = size * 0.5f;
                    for (int c = 0; c < 4; ++c) {
                        corners[c] = centre;
                        corners[c].x += c == 1 || c == 2 ? half : -half;
                        corners[c].y += c >= 2 ? half : -half;
                        if (pointSprite)
                            for (uint32_t var = VaryingTexCoord0; var < VaryingClipPosition; ++var) {
                                corners[c].varying[var][0] = c == 1 || c == 2 ? 1.0f : 0.0f;
                                corners[c].varying[var][1] = c >= 2 ? 1.0f : 0.0f;
                            }
                    }
                    r.pointSprite(corners);
                }
                break;
            case PrimitiveType::LineList:
            case PrimitiveType::LineStrip: {
                const bool list = type == PrimitiveType::LineList;
                for (uint32_t prim = 0; prim < primitiveCount; ++prim) {
                    const uint32_t a = refs[list ? 2 * prim : prim], b = refs[list ? 2 * prim + 1 : prim + 1];
                    const uint8_t ca = clipCodes[a], cb = clipCodes[b];
                    if (((ca | cb) & ClipInvalid) || (ca & cb)) continue;
                    const float* recordA = &records[size_t(a) * layout.floats];
                    const float* recordB = &records[size_t(b) * layout.floats];
                    if (!(ca | cb)) {
                        raster::RasterVertex pa{}, pb{};
                        rasterOf(recordA, layout, pa);
                        rasterOf(recordB, layout, pb);
                        r.line(pa, pb);
                        continue;
                    }
                    VertexOutput va = outputOf(recordA, layout), vb = outputOf(recordB, layout);
                    bool visible = true;
                    for (int plane = 0; plane < 6 && visible; ++plane) {
                        if (!(((ca | cb) >> plane) & 1)) continue;
                        const float da = planeDistance(plane, va.position, tf), db = planeDistance(plane, vb.position, tf);
                        if (da < 0.0f && db < 0.0f) {
                            visible = false;
                        } else if (da < 0.0f) {
                            VertexOutput t;
                            lerpVertex(va, vb, da / (da - db), mask, t);
                            va = t;
                        } else if (db < 0.0f) {
                            VertexOutput t;
                            lerpVertex(vb, va, db / (db - da), mask, t);
                            vb = t;
                        }
                    }
                    raster::RasterVertex pa, pb;
                    if (visible && project(va, tf, mask, pa) && project(vb, tf, mask, pb)) r.line(pa, pb);
                }
                break;
            }
            default: {
                // Each triangle's rows, when balancedSplitRow found them for this draw.
                const bool rowsKnown = split && !windowed && pipeline.fill == FillMode::Solid &&
                                       primitiveRows.size() == size_t(primitiveCount) * 2;
                // Every triangle of the draw through rasteriser r, in order.
                auto triangles = [&](raster::Rasterizer& r) {
                    auto corners = [&](uint32_t prim, uint32_t (&slot)[3]) { triangleSlots(type, prim, refs, slot); };
                    auto recordOf = [&](uint32_t slot) { return &records[size_t(slot) * layout.floats]; };
                    // The projected vertices of a triangle and of the next one, when it is tried
                    // with it as a rectangle (the varyings not read stay 0).
                    raster::RasterVertex v[6]{};
                    for (uint32_t prim = 0; prim < primitiveCount; ++prim) {
                        // A triangle wholly above or below this thread's rows draws nothing
                        // here: neither alone nor with the next as a rectangle (whose rows are
                        // its own). Passed over, the next one is tried for a rectangle with the
                        // one after it instead: that changes only which of the triangles with
                        // none of these rows are paired. (Nor has a triangle that draws nothing
                        // any rows: it is passed over below too.)
                        // (In a loop of their own, which stores nothing: its bounds stay in
                        // registers.)
                        if (rowsKnown) {
                            const int32_t* const rows = primitiveRows.data();
                            while (prim < primitiveCount &&
                                   r.rowsOutsideWindow(rows[2 * size_t(prim)], rows[2 * size_t(prim) + 1]))
                                ++prim;
                            if (prim == primitiveCount) break;
                        }
                        uint32_t slot[3];
                        corners(prim, slot);
                        const uint32_t a = slot[0], b = slot[1], c = slot[2];
#if defined(__SSE2__)
                        // The projected vertices of a triangle a few ahead on this thread's rows,
                        // asked for while this one is drawn (the vertex stage wrote them on
                        // either thread, and they lie far apart).
                        // Two of them: a triangle drawn with the next as a rectangle passes
                        // over the next's turn, which would ask for the one after the next's
                        // (the fourth corner of a quad ahead).
                        constexpr uint32_t kAhead = 16;
                        for (uint32_t t = prim + kAhead; t < prim + kAhead + 2; ++t) {
                            if (!rowsKnown || t >= primitiveCount ||
                                r.rowsOutsideWindow(primitiveRows[2 * size_t(t)], primitiveRows[2 * size_t(t) + 1]))
                                continue;
                            uint32_t ahead[3];
                            corners(t, ahead);
                            for (uint32_t k = 0; k < 3; ++k) {
                                const char* at = reinterpret_cast<const char*>(recordOf(ahead[k]));
                                _mm_prefetch(at, _MM_HINT_T0);
                                _mm_prefetch(at + sizeof(float) * (layout.floats - 1), _MM_HINT_T0);
                            }
                            // And the target's bytes under it, from the positions the vertex stage
                            // kept (rows known: its vertices lie inside the clip volume).
                            const int32_t first = primitiveRows[2 * size_t(t)], last = primitiveRows[2 * size_t(t) + 1];
                            if (first != INT32_MIN && last != INT32_MAX && first < last) {
                                const float* const xy = screenXY.data();
                                const float xa = xy[2 * size_t(ahead[0])], xb = xy[2 * size_t(ahead[1])],
                                            xc = xy[2 * size_t(ahead[2])];
                                r.prefetchTargetRows(std::min({xa, xb, xc}), std::max({xa, xb, xc}), first, last - 1);
                            }
                        }
#endif
                        const uint8_t ca = clipCodes[a], cb = clipCodes[b], cc = clipCodes[c];
                        if ((ca | cb | cc) & ClipInvalid) continue;
                        if (ca & cb & cc) continue;
                        // A vertex twice (the join of two strips) makes no area: nothing is drawn.
                        auto joins = [](const uint32_t (&s)[3]) { return s[0] == s[1] || s[1] == s[2] || s[0] == s[2]; };
                        if (joins(slot)) continue;
                        if (!(ca | cb | cc)) {
                            rasterOf(recordOf(a), layout, v[0]);
                            rasterOf(recordOf(b), layout, v[1]);
                            rasterOf(recordOf(c), layout, v[2]);
                            // A screen-aligned quad of two triangles is drawn as one rectangle.
                            if (prim + 1 < primitiveCount) {
                                uint32_t next[3];
                                corners(prim + 1, next);
                                if (!(clipCodes[next[0]] | clipCodes[next[1]] | clipCodes[next[2]]) && !joins(next)) {
                                    // The corners the triangles share are the same vertices
                                    // (which the rasteriser snaps once).
                                    const raster::RasterVertex* first[3] = {&v[0], &v[1], &v[2]};
                                    const raster::RasterVertex* second[3];
                                    for (uint32_t k = 0; k < 3; ++k) {
                                        const uint32_t m =
                                            next[k] == a ? 0 : next[k] == b ? 1 : next[k] == c ? 2 : 3 + k;
                                        if (m > 2) rasterOf(recordOf(next[k]), layout, v[m]);
                                        second[k] = &v[m];
                                    }
                                    r.setSoleQuad(primitiveCount == 2 && instances == 1);
                                    if (r.rectangle(first, second)) {
                                        ++prim;
                                        continue;
                                    }
                                }
                            }
                            r.triangle(v[0], v[1], v[2]);
                            continue;
                        }
                        // Clip the polygon against the planes the vertices cross.
                        VertexOutput bufA[12], bufB[12];
                        VertexOutput* in = bufA;
                        VertexOutput* out = bufB;
                        in[0] = outputOf(recordOf(a), layout);
                        in[1] = outputOf(recordOf(b), layout);
                        in[2] = outputOf(recordOf(c), layout);
                        uint32_t n = 3;
                        const uint8_t codes = ca | cb | cc;
                        for (int plane = 0; plane < 6 && n >= 3; ++plane) {
                            if (!((codes >> plane) & 1)) continue;
                            uint32_t m = 0;
                            for (uint32_t k = 0; k < n; ++k) {
                                const VertexOutput& p0 = in[k];
                                const VertexOutput& p1 = in[(k + 1) % n];
                                const float d0 = planeDistance(plane, p0.position, tf);
                                const float d1 = planeDistance(plane, p1.position, tf);
                                if (d0 >= 0.0f) out[m++] = p0;
                                if ((d0 >= 0.0f) != (d1 >= 0.0f)) {
                                    // Interpolate from the inside vertex so both edges' new points agree.
                                    if (d0 >= 0.0f)
                                        lerpVertex(p0, p1, d0 / (d0 - d1), mask, out[m++]);
                                    else
                                        lerpVertex(p1, p0, d1 / (d1 - d0), mask, out[m++]);
                                }
                            }
                            n = m;
                            std::swap(in, out);
                        }
                        if (n < 3) continue;
                        raster::RasterVertex poly[12];
                        bool ok = true;
                        for (uint32_t k = 0; k < n && ok; ++k) ok = project(in[k], tf, mask, poly[k]);
                        if (!ok) continue;
                        double area = 0.0;
                        for (uint32_t k = 0; k < n; ++k) {
                            const raster::RasterVertex& p0 = poly[k];
                            const raster::RasterVertex& p1 = poly[(k + 1) % n];
                            area += double(p0.x) * p1.y - double(p1.x) * p0.y;
                        }
                        if (area == 0.0) continue;
                        const int orientation = area > 0.0 ? 1 : -1;
                        for (uint32_t k = 1; k + 1 < n; ++k) r.triangle(poly[0], poly[k], poly[k + 1], orientation);
                    }
                };
                if (split && windows) {
                    ++windowedDraws;
                    // Windows of bands from the top down, each as large as a sixth of the bands
                    // left (at most eight, at least one), so that the last are small. Each thread
                    // first writes the work left pending on the window's rows of the targets,
                    // which covers every row of them, inside the clip or not.
                    constexpr uint32_t kBand = raster::Rasterizer::kBandRows;
                    int64_t rows = pipeline.clip.bottom;
                    for (uint32_t i = 0; i < targetRowCount; ++i) rows = std::max<int64_t>(rows, targetRows[i].height);
                    const uint32_t bands = uint32_t((rows + kBand - 1) / kBand);
                    std::atomic<uint32_t> nextBand{0};
                    auto take = [&](raster::Rasterizer& rr) {
                        uint32_t at = nextBand.load(std::memory_order_relaxed), n;
                        for (;;) {
                            do {
                                if (at >= bands) return;
                                n = std::clamp<uint32_t>((bands - at) / 6, 1, 8);
                            } while (!nextBand.compare_exchange_weak(at, at + n, std::memory_order_relaxed));
                            const int64_t top = int64_t(at) * kBand, bottom = int64_t(at + n) * kBand;
                            writeTargetRowRange(top, bottom);
                            if (top < pipeline.clip.bottom && bottom > pipeline.clip.top) {
                                rr.setRowWindow(top, bottom);
                                triangles(rr);
                            }
                            at = nextBand.load(std::memory_order_relaxed);
                        }
                    };
                    rowHelper.run([&] { take(helperRasterizer); });
                    take(r);
                    // Every window taken: the helper's part is nothing if it has not started.
                    if (!rowHelper.withdraw()) rowHelper.wait();
                    dropTargetRows();
                } else if (split) {
                    // This thread takes the rows above the split, the helper the rest; each
                    // first writes the work left pending on its rows of the targets.
                    rowHelper.run([&] {
                        writeTargetRowRange(splitRow, INT64_MAX);
                        triangles(helperRasterizer);
                    });
                    writeTargetRowRange(INT64_MIN, splitRow);
                    triangles(r);
                    rowHelper.wait();
                    dropTargetRows();
                } else {
                    triangles(r);
                }
                break;
            }
        }
    }
    r.finishPrimitives();
    if (split) helperRasterizer.finishPrimitives();
    const uint64_t passed = r.passedPixels() + (split ? helperRasterizer.passedPixels() : 0);

    labelDrawn(labels);
    noteChanges(labels, uniqueCount, drawBounded ? &drawBounds : nullptr, passed);
    for (auto& q : openQueries) q->counted_ += uint32_t(std::min<uint64_t>(passed, 0xFFFFFFFFu - q->counted_));
    return kOk;
}

}  // namespace gpu
