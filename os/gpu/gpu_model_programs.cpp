#include "os/gpu/gpu_model_programs.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "os/gpu/gpu_material_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_shadow_programs.h"

namespace gpu {
namespace {

constexpr float kHaze[3] = {0.85f, 0.88f, 0.92f};

class SkyProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingColor0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        static const float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float* base = ctx.floatConstants ? ctx.floatConstants[kMaterialColourRegister] : kNone;
        const float* fog = ctx.floatConstants ? ctx.floatConstants[kSkyFogRegister] : kNone;
        const float mul = fog[0], add = fog[1] - 1.0f;
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* vertex = span.values[VaryingColor0][i];
            for (int k = 0; k < 3; ++k)
                colours[i][k] = std::clamp(vertex[k] * base[k] * mul + kHaze[k] * add, 0.0f, 1.0f);
            colours[i][3] = vertex[3] * base[3];
        }
    }
};

constexpr uint32_t kTexCoord1 = VaryingTexCoord0 + 1;
constexpr uint32_t kTexCoord2 = VaryingTexCoord0 + 2;
constexpr VertexInputBinding kRigidInputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0}};
// Skinned model vertices as the device sees the figure's layout: the eight leading floats come
// in two float4 elements, so Position0 = (x, y, z, nx) and Normal0 = (ny, nz, u, v); the
// joint bytes follow as Tangent0 (UByte4, 0..255) and the weight bytes as Binormal0 (0..1).
constexpr VertexInputBinding kSkinnedInputs[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}, {DeclUsage::Binormal, 0}};

// Three world rows (x, y, z of the result; three weights and an offset each), held in vector
// registers.
struct WorldRows {
    __m128 r[3];
};

inline WorldRows loadRows(const float (*rows)[4]) {
    return {{_mm_loadu_ps(rows[0]), _mm_loadu_ps(rows[1]), _mm_loadu_ps(rows[2])}};
}

// The same rows turned into columns (the weights of x, y and z, then the offsets), so that x, y
// and z of a product come out together.
struct WorldColumns {
    __m128 c[4];
};

inline WorldColumns columnsOf(const WorldRows& rows) {
    WorldColumns t{{rows.r[0], rows.r[1], rows.r[2], _mm_setzero_ps()}};
    _MM_TRANSPOSE4_PS(t.c[0], t.c[1], t.c[2], t.c[3]);
    return t;
}

// Lanes 0-2 of x with lane 3 set to `last` (0 or 1).
inline __m128 withLast(__m128 x, float last) {
    const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    return _mm_or_ps(_mm_and_ps(x, keep), _mm_setr_ps(0.0f, 0.0f, 0.0f, last));
}

// The world point and the (unnormalised) world normal of a model vertex through the world rows:
// the point decoded from the model's volume, the normal's x in the position element's w. Each
// lane is summed in the order of the row's own dot product, (r0 p0 + r1 p1) + r2 p2 (+ r3), so
// the values are those of working one lane at a time.
inline void modelWorldOf(const WorldColumns& columns, const float* v, const float* n4, const float* volume, __m128* w,
                         __m128* normal) {
    const __m128 c0 = columns.c[0], c1 = columns.c[1], c2 = columns.c[2], c3 = columns.c[3];
    const __m128 p0 = _mm_set1_ps(volume[0] + v[0] * volume[3]);
    const __m128 p1 = _mm_set1_ps(volume[1] + v[1] * volume[3]);
    const __m128 p2 = _mm_set1_ps(volume[2] + v[2] * volume[3]);
    const __m128 point = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, p0), _mm_mul_ps(c1, p1)), _mm_mul_ps(c2, p2)), c3);
    const __m128 turned = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(v[3])), _mm_mul_ps(c1, _mm_set1_ps(n4[0]))),
                                     _mm_mul_ps(c2, _mm_set1_ps(n4[1])));
    *w = withLast(point, 1.0f);
    *normal = withLast(turned, 0.0f);
}

// The lit-mesh varyings of a world point and normal: the clip position through the
// view-projection rows, four columns at once (each summed in the order of one at a time),
// COLOR0 white.
inline void worldVertexOut(__m128 w, __m128 normal, const float (*viewProj)[4], VertexOutput& o) {
    const __m128 x = _mm_shuffle_ps(w, w, 0x00), y = _mm_shuffle_ps(w, w, 0x55), z = _mm_shuffle_ps(w, w, 0xAA);
    const __m128 clip = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_loadu_ps(viewProj[0])),
                                                         _mm_mul_ps(y, _mm_loadu_ps(viewProj[1]))),
                                              _mm_mul_ps(z, _mm_loadu_ps(viewProj[2]))),
                                   _mm_loadu_ps(viewProj[3]));
    _mm_storeu_ps(o.position, clip);
    _mm_storeu_ps(o.varying[kTexCoord1], normal);
    _mm_storeu_ps(o.varying[VaryingTexCoord0], w);
    _mm_storeu_ps(o.varying[kTexCoord2], clip);
    _mm_storeu_ps(o.varying[VaryingColor0], _mm_set1_ps(1.0f));
}

void worldVertexOut(const float w[4], const float normal[4], const float (*viewProj)[4], VertexOutput& o) {
    worldVertexOut(_mm_loadu_ps(w), _mm_loadu_ps(normal), viewProj, o);
}

// One model vertex through the world rows.
inline void modelVertexOut(const WorldColumns& columns, const float* v, const float* n4, const float* volume,
                           const float (*viewProj)[4], VertexOutput& o) {
    __m128 w, normal;
    modelWorldOf(columns, v, n4, volume, &w, &normal);
    worldVertexOut(w, normal, viewProj, o);
}

class ModelVertexProgram : public VertexProgram {
public:
    uint32_t outputMask() const override {
        return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0) | varyingBit(kTexCoord1) |
               varyingBit(kTexCoord2);
    }
};

class RigidProgram final : public ModelVertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kRigidInputs; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        static const float kNone[8][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        const WorldColumns columns = columnsOf(loadRows(c + 4));
        for (uint32_t i = 0; i < count; ++i)
            modelVertexOut(columns, inputs[i][0], inputs[i][1], c[kModelVolumeRegister], c, out[i]);
    }
};

// Inputs of the skinned programs: up to four weights in the figure's layout, five to eight in
// the eight-weight layout (joint bytes 4-7 as TexCoord0, weight bytes 4-7 as TexCoord1).
constexpr VertexInputBinding kSkinned8Inputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0},
                                                  {DeclUsage::Tangent, 0},  {DeclUsage::Binormal, 0},
                                                  {DeclUsage::TexCoord, 0}, {DeclUsage::TexCoord, 1}};
template <uint32_t Weights>
constexpr std::span<const VertexInputBinding> skinnedInputs() {
    if constexpr (Weights <= 4)
        return kSkinnedInputs;
    else
        return kSkinned8Inputs;
}

// The joints' skinning matrices turned into columns (as columnsOf turns world rows), each the
// first time the run needs its joint: the matrices are the same for every vertex of the run.
// `Single` keeps each joint's rows as the one-weight blend gives them, 0 + 1 x the row, so that a
// one-weight vertex takes its columns as they are; otherwise the columns are the rows' own
// values, blended per vertex. One bit a joint marks the blocks made.
template <bool Single>
class JointColumns {
public:
    static_assert(kSkinMatrixJoints <= 128);
    // A block of zero columns past the joints' blocks: what a joint of weight 0 adds, for paths
    // that blend every weight instead of skipping the zero ones.
    static constexpr uint32_t kZeroBlock = kSkinMatrixJoints;
    explicit JointColumns(const float (*c)[4]) : c_(c) {
        for (float& x : columns_[kZeroBlock]) x = 0.0f;
    }
    // The four columns of `joint` (below kSkinMatrixJoints), 16 floats.
    const float* of(size_t joint) {
        const uint64_t bit = uint64_t(1) << (joint % 64);
        if (!(made_[joint / 64] & bit)) {
            turn(joint);
            made_[joint / 64] |= bit;
        }
        return columns_[joint];
    }
    // Makes the blocks of the joints in a set not made yet: bit j of word j / 64 for joint j.
    void make(const uint64_t (&joints)[2]) {
        for (uint32_t word = 0; word < 2; ++word) {
            uint64_t missing = joints[word] & ~made_[word];
            made_[word] |= missing;
            for (; missing; missing &= missing - 1) turn(64 * word + uint32_t(std::countr_zero(missing)));
        }
    }
    // The blocks as bytes: block j starts at byte 64 j (kBlockBytes j).
    static constexpr uint32_t kBlockBytes = sizeof(float) * 16;
    const char* bytes() const { return reinterpret_cast<const char*>(columns_); }

private:
    void turn(size_t joint) {
        WorldRows rows = loadRows(c_ + kSkinMatrixRegister + 3 * joint);
        if constexpr (Single)
            for (__m128& r : rows.r) r = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_set1_ps(1.0f), r));
        const WorldColumns t = columnsOf(rows);
        for (int q = 0; q < 4; ++q) _mm_store_ps(columns_[joint] + 4 * q, t.c[q]);
    }

    const float (*c_)[4];
    uint64_t made_[2] = {};
    alignas(32) float columns_[kSkinMatrixJoints + 1][16];
};

template <uint32_t Weights>
using JointColumnsOf = JointColumns<Weights == 1>;

// The joint a joint value names: the value truncated toward zero, where a number past the last
// joint, a value outside -1 .. 2^31 or not a number names the last joint (as converting four at
// once to 32-bit integers and keeping the unsigned least with the last joint gives).
inline size_t jointNamed(float x) {
    constexpr uint32_t kLast = kSkinMatrixJoints - 1;
    return x > -1.0f && x < 2147483648.0f ? std::min(uint32_t(int32_t(x)), kLast) : kLast;
}

// The joint of weight k of a vertex (joints 0-3 register 2, 4-7 register 4).
inline size_t jointOf(const float (*in)[4], uint32_t k) {
    return jointNamed(in[2 + 2 * (k / 4)][k % 4]);
}

// The skinning columns of one vertex: the first `Weights` joints' matrices blended by the
// vertex's weights (registers 3 and 5 for weights 0-3 and 4-7), each element summed from zero
// weight by weight in order, a weight of 0 skipping its joint; one weight takes its joint whole.
// Blending columns gives the elements that blending rows and turning the sum would.
template <uint32_t Weights>
inline WorldColumns skinColumns(JointColumnsOf<Weights>& joints, const float (*in)[4]) {
    WorldColumns sum;
    if constexpr (Weights == 1) {
        const float* m = joints.of(jointOf(in, 0));
        for (int q = 0; q < 4; ++q) sum.c[q] = _mm_load_ps(m + 4 * q);
    } else {
        __m128 c0 = _mm_setzero_ps(), c1 = c0, c2 = c0, c3 = c0;
#pragma GCC unroll 8
        for (uint32_t k = 0; k < Weights; ++k) {
            const float weight = in[3 + 2 * (k / 4)][k % 4];
            if (weight == 0.0f) continue;
            const float* m = joints.of(jointOf(in, k));
            const __m128 wk = _mm_set1_ps(weight);
            c0 = _mm_add_ps(c0, _mm_mul_ps(wk, _mm_load_ps(m)));
            c1 = _mm_add_ps(c1, _mm_mul_ps(wk, _mm_load_ps(m + 4)));
            c2 = _mm_add_ps(c2, _mm_mul_ps(wk, _mm_load_ps(m + 8)));
            c3 = _mm_add_ps(c3, _mm_mul_ps(wk, _mm_load_ps(m + 12)));
        }
        sum = {{c0, c1, c2, c3}};
    }
    return sum;
}

#if defined(__SSE2__)
// Skinning columns held two to a 256-bit register: columns 0 and 1, then 2 and 3.
struct ColumnPairs {
    __m256 c01, c23;
};

// The joint numbers of a register's four joints (jointNamed of each).
__attribute__((target("avx2"), always_inline)) inline __m128i jointNumbersAvx2(const float* joints) {
    return _mm_min_epu32(_mm_cvttps_epi32(_mm_loadu_ps(joints)), _mm_set1_epi32(int32_t(kSkinMatrixJoints - 1)));
}

// The byte offsets of the blocks a register's four joints blend (jointNamed of each, times the
// block's size), where a weight equal to 0 (either zero, the portable path's test) takes the
// zero block instead. A weight of 0 then adds 0 x 0, a zero, to a sum that is never -0 (it
// starts at +0, and only -0 + -0 gives -0): the sum keeps its bits as if the joint were
// skipped, and no branch waits on the weight. One weight takes its joint whole, whatever the
// weight, so its offsets keep every joint.
template <uint32_t Weights>
__attribute__((target("avx2"), always_inline)) inline __m128i blockOffsetsAvx2(__m128i numbers, const float* weights) {
    using Columns = JointColumnsOf<Weights>;
    const __m128i offsets = _mm_slli_epi32(numbers, std::countr_zero(Columns::kBlockBytes));
    if constexpr (Weights == 1) {
        return offsets;
    } else {
        const __m128i zero = _mm_castps_si128(_mm_cmpeq_ps(_mm_loadu_ps(weights), _mm_setzero_ps()));
        return _mm_blendv_epi8(offsets, _mm_set1_epi32(int32_t(Columns::kZeroBlock * Columns::kBlockBytes)), zero);
    }
}

// skinColumns with the columns blended two at a time in 256-bit registers: the same sums. The
// vertex's blocks are given by their byte offsets (blockOffsetsAvx2), made before.
template <uint32_t Weights>
__attribute__((target("avx2"), always_inline)) inline ColumnPairs skinPairsAvx2(const JointColumnsOf<Weights>& joints,
                                                                                const float (*in)[4],
                                                                                const uint32_t* offsets) {
    const char* blocks = joints.bytes();
    if constexpr (Weights == 1) {
        const float* m = reinterpret_cast<const float*>(blocks + offsets[0]);
        return {_mm256_load_ps(m), _mm256_load_ps(m + 8)};
    } else {
        __m256 c01 = _mm256_setzero_ps(), c23 = c01;
#pragma GCC unroll 8
        for (uint32_t k = 0; k < Weights; ++k) {
            const float* m = reinterpret_cast<const float*>(blocks + offsets[k]);
            const __m256 wk = _mm256_broadcast_ss(&in[3 + 2 * (k / 4)][k % 4]);
            c01 = _mm256_add_ps(c01, _mm256_mul_ps(wk, _mm256_load_ps(m)));
            c23 = _mm256_add_ps(c23, _mm256_mul_ps(wk, _mm256_load_ps(m + 8)));
        }
        return {c01, c23};
    }
}

// The world point and normal of modelWorldOf from column pairs, worked side by side: the point
// in the low half (lane 3 set to 1) and the normal in the high one (lane 3 set to 0), each lane
// summed as modelWorldOf sums it. The columns are doubled across the halves ([c0 | c0], ...),
// multiplied by each half's own coordinate, and the offset is [c3 | -0]: x + -0 is x for every
// x, so the normal keeps its bits as if no offset were added.
__attribute__((target("avx2"), always_inline)) inline __m256 pairedWorldAvx2(const ColumnPairs& m,
                                                                             const float (*in)[4],
                                                                             const float* volume) {
    const float* v = in[0];
    // (p0, p1, p2, -) the model-space point, (n0, n1, n2, -) the normal from the position's w on.
    const __m128 p = _mm_add_ps(_mm_loadu_ps(volume), _mm_mul_ps(_mm_loadu_ps(v), _mm_broadcast_ss(volume + 3)));
    const __m256 pn = _mm256_insertf128_ps(_mm256_castps128_ps256(p), _mm_loadu_ps(v + 3), 1);
    const __m256 c00 = _mm256_permute2f128_ps(m.c01, m.c01, 0x00), c11 = _mm256_permute2f128_ps(m.c01, m.c01, 0x11);
    const __m256 c22 = _mm256_permute2f128_ps(m.c23, m.c23, 0x00);
    const __m256 offset = _mm256_permute2f128_ps(m.c23, _mm256_set1_ps(-0.0f), 0x21);
    const __m256 sum = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c00, _mm256_permute_ps(pn, 0x00)),
                                    _mm256_mul_ps(c11, _mm256_permute_ps(pn, 0x55))),
                      _mm256_mul_ps(c22, _mm256_permute_ps(pn, 0xAA))),
        offset);
    return _mm256_blend_ps(sum, _mm256_setr_ps(0, 0, 0, 1.0f, 0, 0, 0, 0), 0x88);
}

// modelWorldOf of two vertices side by side, vertex a in the low halves and b in the high ones:
// their points (lane 3 set to 1) and their normals (lane 3 set to 0), each lane summed as
// modelWorldOf sums it.
__attribute__((target("avx2"), always_inline)) inline void twoWorldsAvx2(const ColumnPairs& ma, const ColumnPairs& mb,
                                                                         const float (*a)[4], const float (*b)[4],
                                                                         const float* volume, __m256* points,
                                                                         __m256* normals) {
    const __m256 c0 = _mm256_permute2f128_ps(ma.c01, mb.c01, 0x20), c1 = _mm256_permute2f128_ps(ma.c01, mb.c01, 0x31);
    const __m256 c2 = _mm256_permute2f128_ps(ma.c23, mb.c23, 0x20), c3 = _mm256_permute2f128_ps(ma.c23, mb.c23, 0x31);
    // The model-space points, then the normals from the positions' w on.
    const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a[0])), _mm_loadu_ps(b[0]), 1);
    const __m256 p = _mm256_add_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(volume)),
                                   _mm256_mul_ps(v, _mm256_broadcast_ss(volume + 3)));
    const __m256 n = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a[0] + 3)), _mm_loadu_ps(b[0] + 3), 1);
    const __m256 point = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c0, _mm256_permute_ps(p, 0x00)),
                                    _mm256_mul_ps(c1, _mm256_permute_ps(p, 0x55))),
                      _mm256_mul_ps(c2, _mm256_permute_ps(p, 0xAA))),
        c3);
    const __m256 turned = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c0, _mm256_permute_ps(n, 0x00)),
                                                      _mm256_mul_ps(c1, _mm256_permute_ps(n, 0x55))),
                                        _mm256_mul_ps(c2, _mm256_permute_ps(n, 0xAA)));
    *points = _mm256_blend_ps(point, _mm256_set1_ps(1.0f), 0x88);
    *normals = _mm256_blend_ps(turned, _mm256_setzero_ps(), 0x88);
}

// The clip positions of two world points, one a half, through the view-projection rows: each
// lane summed as worldVertexOut sums it.
__attribute__((target("avx2"), always_inline)) inline __m256 clipOfTwoAvx2(__m256 w, const float (*viewProj)[4]) {
    const auto row = [viewProj](int k) __attribute__((always_inline, target("avx2"))) {
        return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(viewProj[k]));
    };
    const __m256 x = _mm256_permute_ps(w, 0x00), y = _mm256_permute_ps(w, 0x55), z = _mm256_permute_ps(w, 0xAA);
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, row(0)), _mm256_mul_ps(y, row(1))), _mm256_mul_ps(z, row(2))),
        row(3));
}

// The lit-mesh varyings of a world point, its normal and its clip position.
__attribute__((target("avx2"), always_inline)) inline void storeAvx2(__m128 w, __m128 normal, __m128 clip,
                                                                     VertexOutput& o) {
    _mm_storeu_ps(o.position, clip);
    _mm_storeu_ps(o.varying[kTexCoord1], normal);
    _mm_storeu_ps(o.varying[VaryingTexCoord0], w);
    _mm_storeu_ps(o.varying[kTexCoord2], clip);
    _mm_storeu_ps(o.varying[VaryingColor0], _mm_set1_ps(1.0f));
}

// The joints of a group gathered into a set as JointColumns::make takes it, bit j of word 0 for
// a joint j below 64 and bit j - 64 of word 1 for the others, in 64-bit lanes: each lane shifts
// a 1 by a joint number (less 64 in the lanes of word 1), a shift of 64 or more giving 0, so that
// a number lands in its own word only. One or two weights take one register, lanes 0 and 1 for
// word 0 and 2 and 3 for word 1; more take a register per word.
template <uint32_t Weights>
struct JointSetAvx2 {
    static constexpr uint32_t kRegisters = Weights <= 2 ? 1 : 2 * ((Weights + 3) / 4);
    __m256i lanes[kRegisters];

    __attribute__((target("avx2"), always_inline)) void clear() {
        for (__m256i& x : lanes) x = _mm256_setzero_si256();
    }
    // The numbers of register r of the vertex's joints (jointNamed of each).
    __attribute__((target("avx2"), always_inline)) void add(uint32_t r, __m128i numbers) {
        const __m256i one = _mm256_set1_epi64x(1);
        if constexpr (Weights <= 2) {
            const __m256i wide = _mm256_cvtepu32_epi64(_mm_shuffle_epi32(numbers, Weights == 1 ? 0x00 : 0x44));
            lanes[0] = _mm256_or_si256(
                lanes[0], _mm256_sllv_epi64(one, _mm256_sub_epi64(wide, _mm256_setr_epi64x(0, 0, 64, 64))));
        } else {
            const __m256i wide = _mm256_cvtepu32_epi64(numbers);
            lanes[2 * r] = _mm256_or_si256(lanes[2 * r], _mm256_sllv_epi64(one, wide));
            lanes[2 * r + 1] = _mm256_or_si256(lanes[2 * r + 1],
                                               _mm256_sllv_epi64(one, _mm256_sub_epi64(wide, _mm256_set1_epi64x(64))));
        }
    }
    __attribute__((target("avx2"), always_inline)) static uint64_t orOf(__m128i x) {
        return uint64_t(_mm_cvtsi128_si64(_mm_or_si128(x, _mm_unpackhi_epi64(x, x))));
    }
    __attribute__((target("avx2"), always_inline)) void words(uint64_t (&set)[2]) const {
        if constexpr (Weights <= 2) {
            set[0] = orOf(_mm256_castsi256_si128(lanes[0]));
            set[1] = orOf(_mm256_extracti128_si256(lanes[0], 1));
        } else {
            for (uint32_t w = 0; w < 2; ++w) {
                __m256i x = lanes[w];
                if constexpr (kRegisters == 4) x = _mm256_or_si256(x, lanes[2 + w]);
                set[w] = orOf(_mm_or_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
            }
        }
    }
};

// The skinned vertices a group at a time: first the group's joint numbers decoded and gathered
// into one set, the blocks of the set made, then the blends and outputs, which wait on no
// decoding and test no block.
template <uint32_t Weights>
__attribute__((target("avx2"))) void runSkinnedAvx2(const float (*c)[4], const float (*const* inputs)[4],
                                                    uint32_t count, VertexOutput* out) {
    constexpr uint32_t kGroup = 32, kRegisters = Weights > 4 ? 2 : 1;
    JointColumnsOf<Weights> joints(c);
    alignas(16) uint32_t offsets[kGroup][4 * kRegisters];
    for (uint32_t first = 0; first < count; first += kGroup) {
        const uint32_t n = std::min(kGroup, count - first);
        const float(*const* group)[4] = inputs + first;
        VertexOutput* o = out + first;
        JointSetAvx2<Weights> named;
        named.clear();
#pragma GCC unroll 4
        for (uint32_t i = 0; i < n; ++i) {
            const float(*in)[4] = group[i];
#pragma GCC unroll 2
            for (uint32_t r = 0; r < kRegisters; ++r) {
                const __m128i j = jointNumbersAvx2(in[2 + 2 * r]);
                _mm_store_si128(reinterpret_cast<__m128i*>(offsets[i] + 4 * r),
                                blockOffsetsAvx2<Weights>(j, in[3 + 2 * r]));
                named.add(r, j);
            }
        }
        uint64_t set[2];
        named.words(set);
        joints.make(set);
        // Two vertices at a time, their blends side by side and their clip positions in one
        // register.
        const uint32_t(*blocks)[4 * kRegisters] = offsets;
        for (const float(*const* end)[4] = group + (n & ~1u); group != end; group += 2, o += 2, blocks += 2) {
            const float(*a)[4] = group[0];
            const float(*b)[4] = group[1];
            const ColumnPairs ma = skinPairsAvx2<Weights>(joints, a, blocks[0]);
            const ColumnPairs mb = skinPairsAvx2<Weights>(joints, b, blocks[1]);
            if constexpr (Weights == 2) {
                // Each vertex's point and normal side by side, as a single vertex has them: the
                // faster form for two weights as measured, the other one for the others.
                const __m256 wa = pairedWorldAvx2(ma, a, c[kModelVolumeRegister]);
                const __m256 wb = pairedWorldAvx2(mb, b, c[kModelVolumeRegister]);
                const __m256 clips = clipOfTwoAvx2(_mm256_permute2f128_ps(wa, wb, 0x20), c);
                storeAvx2(_mm256_castps256_ps128(wa), _mm256_extractf128_ps(wa, 1), _mm256_castps256_ps128(clips),
                          o[0]);
                storeAvx2(_mm256_castps256_ps128(wb), _mm256_extractf128_ps(wb, 1), _mm256_extractf128_ps(clips, 1),
                          o[1]);
            } else {
                __m256 points, normals;
                twoWorldsAvx2(ma, mb, a, b, c[kModelVolumeRegister], &points, &normals);
                const __m256 clips = clipOfTwoAvx2(points, c);
                storeAvx2(_mm256_castps256_ps128(points), _mm256_castps256_ps128(normals),
                          _mm256_castps256_ps128(clips), o[0]);
                storeAvx2(_mm256_extractf128_ps(points, 1), _mm256_extractf128_ps(normals, 1),
                          _mm256_extractf128_ps(clips, 1), o[1]);
            }
        }
        if (n & 1) {
            const float(*in)[4] = group[0];
            const __m256 w =
                pairedWorldAvx2(skinPairsAvx2<Weights>(joints, in, blocks[0]), in, c[kModelVolumeRegister]);
            storeAvx2(_mm256_castps256_ps128(w), _mm256_extractf128_ps(w, 1),
                      _mm256_castps256_ps128(clipOfTwoAvx2(w, c)), o[0]);
        }
    }
}
#endif

// Set by tests to run the skinning programs' path for processors without AVX2.
std::atomic<bool> gPortableSkinning{false};

template <uint32_t Weights>
class SkinnedProgram final : public ModelVertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return skinnedInputs<Weights>(); }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        static const float kNone[kVertexConstantRegisters][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
#if defined(__SSE2__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && !gPortableSkinning.load(std::memory_order_relaxed))
            return runSkinnedAvx2<Weights>(c, inputs, count, out);
#endif
        JointColumnsOf<Weights> joints(c);
        for (uint32_t i = 0; i < count; ++i)
            modelVertexOut(skinColumns<Weights>(joints, inputs[i]), inputs[i][0], inputs[i][1], c[kModelVolumeRegister],
                           c, out[i]);
    }
};

// ---- GPU vertex update ----------------------------------------------------------------------

// A texel number from its four bytes (UByte4 values 0-255, low byte first).
uint32_t texelNumberOf(const float* bytes) {
    uint32_t t = 0;
    for (int k = 3; k >= 0; --k) t = t << 8 | (uint32_t(std::clamp(bytes[k], 0.0f, 255.0f)) & 0xFF);
    return t;
}

// The clip position of the centre of texel t in a target `width` texels wide and `height`
// high (pixel centres at integer screen coordinates). Texels beyond the target clip away.
void texelClip(uint32_t t, float width, float height, float out[4]) {
    const uint32_t w = width >= 1.0f ? uint32_t(width) : 1u;
    const float h = height >= 1.0f ? height : 1.0f;
    out[0] = 2.0f * float(t % w) / float(w) - 1.0f;
    out[1] = 1.0f - 2.0f * float(t / w) / h;
    out[2] = 0.0f;
    out[3] = 1.0f;
}

// Texel t of a bound vertex texture, or zero when none is bound.
void fetchTexel(const Sampler* s, uint32_t t, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!s || !s->isBound()) return;
    const float* size = s->levelSize();
    const uint32_t w = size[0] >= 1.0f ? uint32_t(size[0]) : 1u;
    const float h = size[1] >= 1.0f ? size[1] : 1.0f;
    s->sample2D((float(t % w) + 0.5f) / float(w), (float(t / w) + 0.5f) / h, 0.0f, out);
}

const Sampler* vertexSampler(const ProgramContext& ctx, uint32_t n) {
    return ctx.samplers ? ctx.samplers[n] : nullptr;
}

constexpr VertexInputBinding kUpdateRigidInputs[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}, {DeclUsage::Binormal, 0},
    {DeclUsage::TexCoord, 0}};
constexpr VertexInputBinding kUpdate8Inputs[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Normal, 0},   {DeclUsage::Tangent, 0},  {DeclUsage::Binormal, 0},
    {DeclUsage::TexCoord, 0}, {DeclUsage::TexCoord, 1}, {DeclUsage::TexCoord, 2}};

// The position pass: each vertex (drawn as a point) lands on its own texel, carrying its world
// point to target 0 and its skinned normal to target 1. Weights 0 is the rigid transform by the
// world rows c4-c6.
template <uint32_t Weights>
class UpdatePositionProgram final : public VertexProgram {
public:
    static constexpr uint32_t kTexelInput = Weights <= 4 ? 4 : 6;
    std::span<const VertexInputBinding> inputs() const override {
        if constexpr (Weights <= 4)
            return kUpdateRigidInputs;
        else
            return kUpdate8Inputs;
    }
    uint32_t outputMask() const override { return varyingBit(VaryingTexCoord0) | varyingBit(kTexCoord1); }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        static const float kNone[kVertexConstantRegisters][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        const float* target = c[kUpdateTargetRegister];
        const WorldColumns rigid = columnsOf(loadRows(c + 4));
        JointColumnsOf<Weights> joints(c);
        for (uint32_t i = 0; i < count; ++i) {
            const float(*in)[4] = inputs[i];
            WorldColumns columns = rigid;
            if constexpr (Weights != 0) columns = skinColumns<Weights>(joints, in);
            __m128 w, normal;
            modelWorldOf(columns, in[0], in[1], c[kModelVolumeRegister], &w, &normal);
            _mm_storeu_ps(out[i].varying[VaryingTexCoord0], w);
            _mm_storeu_ps(out[i].varying[kTexCoord1], normal);
            texelClip(texelNumberOf(in[kTexelInput]), target[0], target[1], out[i].position);
        }
    }
};

class UpdatePositionPixelProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0) | varyingBit(kTexCoord1); }
    uint32_t colourOutputCount() const override { return 2; }
    bool readsPosition() const override { return false; }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) std::memcpy(colours[i], span.values[VaryingTexCoord0][i], 16);
    }
    void shadeTargets(const ProgramContext&, const PixelSpan& span, float (*const* colours)[4],
                      uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            std::memcpy(colours[0][i], span.values[VaryingTexCoord0][i], 16);
            std::memcpy(colours[1][i], span.values[kTexCoord1][i], 16);
        }
    }
};

// The unit normal of the triangle a, b, c (the cross product of b - a and c - a), zero for a
// degenerate one.
void faceNormal(const float* a, const float* b, const float* c, float* n) {
    const float e0[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e1[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float x[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2], e0[0] * e1[1] - e0[1] * e1[0]};
    const float length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const float scale = length > 1.1920929e-7f ? 1.0f / length : 0.0f;
    for (int k = 0; k < 3; ++k) n[k] = x[k] * scale;
    n[3] = 0.0f;
}

constexpr VertexInputBinding kUpdateNormalInputs[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}};

// The normal pass: one element per triangle (its three texel numbers); draw `Corner` puts the
// triangle's unit normal, from the three world points of the position texture (vertex sampler
// 0), on the texel of that corner. Added up over the three draws, each texel holds the sum of
// the unit normals of the triangles that use it. A degenerate triangle adds nothing.
template <uint32_t Corner>
class UpdateNormalProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kUpdateNormalInputs; }
    uint32_t outputMask() const override { return varyingBit(VaryingTexCoord0); }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const Sampler* positions = vertexSampler(ctx, 0);
        const float* size = positions && positions->isBound() ? positions->levelSize() : nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            float p[3][4];
            uint32_t texel[3];
            for (uint32_t k = 0; k < 3; ++k) {
                texel[k] = texelNumberOf(inputs[i][k]);
                fetchTexel(positions, texel[k], p[k]);
            }
            float* n = out[i].varying[VaryingTexCoord0];
            faceNormal(p[0], p[1], p[2], n);
            texelClip(texel[Corner], size ? size[0] : 1.0f, size ? size[1] : 1.0f, out[i].position);
        }
    }
};

class UpdateNormalPixelProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool readsPosition() const override { return false; }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) std::memcpy(colours[i], span.values[VaryingTexCoord0][i], 16);
    }
};

// Model vertices drawn from the update textures: the world point of the vertex's texel in the
// position texture (vertex sampler 0), its normal from the normal texture (sampler 1), or, where
// no triangle gave it one, its skinned normal from the auxiliary texture (sampler 2). The texel
// number follows the model vertex's own elements: TexCoord0 after the figure's layout,
// TexCoord2 after the eight-weight layout.
template <uint32_t TexelInput>
class UpdatedVertexProgram final : public ModelVertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override {
        if constexpr (TexelInput == 4)
            return kUpdateRigidInputs;
        else
            return kUpdate8Inputs;
    }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        static const float kNone[8][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t t = texelNumberOf(inputs[i][TexelInput]);
            float w[4], n[4], aux[4];
            fetchTexel(vertexSampler(ctx, 0), t, w);
            fetchTexel(vertexSampler(ctx, 1), t, n);
            w[3] = 1.0f;
            n[3] = 0.0f;
            if (!(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 1e-12f)) {
                fetchTexel(vertexSampler(ctx, 2), t, aux);
                std::memcpy(n, aux, sizeof(float) * 3);
            }
            worldVertexOut(w, n, c, out[i]);
        }
    }
};

// ---- shadow receivers -----------------------------------------------------------------------

// The shadow program of a receiver filter, by name from the shadow programs' table.
const PixelProgram* shadowReceiverOf(std::string_view name) {
    for (const BuiltinProgram& p : shadowPrograms())
        if (p.name == name && p.pixel) return p.pixel();
    return nullptr;
}

// A model receiving a shadow: the shadow program of its filter, run over the model's varyings
// with COLOR0 (white from the model vertex programs) tinted by the material's base colour and
// generated tint.
template <ShadowFilter F>
class ModelShadowReceiveProgram final : public PixelProgram {
public:
    static constexpr std::string_view shadowName() {
        switch (F) {
            case ShadowFilter::Hard: return kShadowReceiveHardPS;
            case ShadowFilter::Pcf1: return kShadowReceivePcf1PS;
            case ShadowFilter::Pcf2: return kShadowReceivePcf2PS;
            case ShadowFilter::Wide: return kShadowReceiveWidePS;
            case ShadowFilter::Vsm: return kShadowReceiveVsmPS;
        }
        return kShadowReceiveWidePS;
    }
    ModelShadowReceiveProgram() : shadow_(shadowReceiverOf(shadowName())) {}
    uint32_t inputMask() const override { return shadow_ ? shadow_->inputMask() | varyingBit(VaryingColor0) : 0u; }
    uint32_t samplersRead() const override { return 1u | 1u << kModelShadowTintSampler; }
    // The tint, and the shadow program's tone-map register and deferred-term flag after it.
    uint32_t floatConstantsRead() const override { return kShadowTermTakenRegister + 1; }
    bool mayDiscard() const override { return true; }
    bool readsPosition() const override { return false; }
    // The tint is kept only where the shadow program keeps its pixel.
    bool readsPassedPixelsOnly() const override { return shadow_ && shadow_->readsPassedPixelsOnly(); }
    // The shadow program kills every pixel, or there is none.
    bool killsEveryPixel(const ProgramContext& ctx) const override { return !shadow_ || shadow_->killsEveryPixel(ctx); }
    // A run: the shadow program's own, COLOR0 scaled by the tint.
    bool shadeRun(const ProgramContext& ctx, const PixelRun& run, float (*colours)[4], uint8_t* killed) const override {
        if (!shadow_ || run.colourScale) return false;
        float scale[4];
        materialColour(ctx, scale);
        PixelRun tinted = run;
        tinted.colourScale = scale;
        return shadow_->shadeRun(ctx, tinted, colours, killed);
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        if (!shadow_) {
            for (uint32_t i = 0; i < span.count; ++i) killed[i] = 1;
            return;
        }
        float base[4];
        materialColour(ctx, base);
        constexpr uint32_t kChunk = 64;
        float tinted[kChunk][4];
        for (uint32_t first = 0; first < span.count; first += kChunk) {
            const uint32_t n = std::min(kChunk, span.count - first);
            PixelSpan part = span;
            part.x = span.x + int32_t(first);
            part.count = n;
            for (uint32_t v = 0; v < kVaryingCount; ++v)
                if (span.values[v]) part.values[v] = span.values[v] + first;
            const float(*colour)[4] = span.values[VaryingColor0];
            for (uint32_t i = 0; i < n; ++i)
                for (int k = 0; k < 4; ++k) tinted[i][k] = (colour ? colour[first + i][k] : 1.0f) * base[k];
            part.values[VaryingColor0] = tinted;
            shadow_->shade(ctx, part, colours + first, killed + first);
        }
    }

private:
    // The base colour, its rgb times the tint where one is bound.
    static void materialColour(const ProgramContext& ctx, float out[4]) {
        for (int k = 0; k < 4; ++k)
            out[k] = ctx.floatConstants ? ctx.floatConstants[kModelShadowColourRegister][k] : 1.0f;
        const Sampler* tint = ctx.samplers ? ctx.samplers[kModelShadowTintSampler] : nullptr;
        if (!tint) return;
        float t[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        tint->sample2D(0.5f, 0.5f, 0.0f, t);
        for (int k = 0; k < 3; ++k) out[k] *= t[k];
    }
    const PixelProgram* shadow_;
};

constexpr BuiltinProgram kPrograms[] = {
    {kModelRigidVS, ShaderStage::Vertex, &vertexSingleton<RigidProgram>, nullptr},
    {kModelSkin1VS, ShaderStage::Vertex, &vertexSingleton<SkinnedProgram<1>>, nullptr},
    {kModelSkin2VS, ShaderStage::Vertex, &vertexSingleton<SkinnedProgram<2>>, nullptr},
    {kModelSkin4VS, ShaderStage::Vertex, &vertexSingleton<SkinnedProgram<4>>, nullptr},
    {kModelSkin8VS, ShaderStage::Vertex, &vertexSingleton<SkinnedProgram<8>>, nullptr},
    {kModelUpdateRigidVS, ShaderStage::Vertex, &vertexSingleton<UpdatePositionProgram<0>>, nullptr},
    {kModelUpdateSkin1VS, ShaderStage::Vertex, &vertexSingleton<UpdatePositionProgram<1>>, nullptr},
    {kModelUpdateSkin2VS, ShaderStage::Vertex, &vertexSingleton<UpdatePositionProgram<2>>, nullptr},
    {kModelUpdateSkin4VS, ShaderStage::Vertex, &vertexSingleton<UpdatePositionProgram<4>>, nullptr},
    {kModelUpdateSkin8VS, ShaderStage::Vertex, &vertexSingleton<UpdatePositionProgram<8>>, nullptr},
    {kModelUpdatePositionPS, ShaderStage::Pixel, nullptr, &pixelSingleton<UpdatePositionPixelProgram>},
    {kModelUpdateNormal0VS, ShaderStage::Vertex, &vertexSingleton<UpdateNormalProgram<0>>, nullptr},
    {kModelUpdateNormal1VS, ShaderStage::Vertex, &vertexSingleton<UpdateNormalProgram<1>>, nullptr},
    {kModelUpdateNormal2VS, ShaderStage::Vertex, &vertexSingleton<UpdateNormalProgram<2>>, nullptr},
    {kModelUpdateNormalPS, ShaderStage::Pixel, nullptr, &pixelSingleton<UpdateNormalPixelProgram>},
    {kModelUpdatedVS, ShaderStage::Vertex, &vertexSingleton<UpdatedVertexProgram<4>>, nullptr},
    {kModelUpdated8VS, ShaderStage::Vertex, &vertexSingleton<UpdatedVertexProgram<6>>, nullptr},
    {kModelSkyPS, ShaderStage::Pixel, nullptr, &pixelSingleton<SkyProgram>},
    {kModelShadowReceiveHardPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ModelShadowReceiveProgram<ShadowFilter::Hard>>},
    {kModelShadowReceivePcf1PS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ModelShadowReceiveProgram<ShadowFilter::Pcf1>>},
    {kModelShadowReceivePcf2PS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ModelShadowReceiveProgram<ShadowFilter::Pcf2>>},
    {kModelShadowReceiveWidePS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ModelShadowReceiveProgram<ShadowFilter::Wide>>},
    {kModelShadowReceiveVsmPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ModelShadowReceiveProgram<ShadowFilter::Vsm>>},
};

}  // namespace

std::span<const BuiltinProgram> modelPrograms() {
    return kPrograms;
}

bool addModelProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kModelRigidVS) {
        w.addConstant(floatConstant("CameraViewProj", 0, 4, 4));
        w.addConstant(floatConstant("WorldRows", 4, 3, 4));
        w.addConstant(floatConstant("ModelVolume", kModelVolumeRegister, 1, 4));
        return true;
    }
    if (name == kModelSkin1VS || name == kModelSkin2VS || name == kModelSkin4VS || name == kModelSkin8VS) {
        w.addConstant(floatConstant("CameraViewProj", 0, 4, 4));
        w.addConstant(floatConstant("ModelVolume", kModelVolumeRegister, 1, 4));
        w.addConstant(floatConstant("SkinMatrices", kSkinMatrixRegister, 1, 4, 3 * kSkinMatrixJoints));
        return true;
    }
    if (name == kModelUpdateRigidVS || name == kModelUpdateSkin1VS || name == kModelUpdateSkin2VS ||
        name == kModelUpdateSkin4VS || name == kModelUpdateSkin8VS) {
        w.addConstant(floatConstant("ScreenTarget", kUpdateTargetRegister, 1, 4));
        w.addConstant(floatConstant("WorldRows", 4, 3, 4));
        w.addConstant(floatConstant("ModelVolume", kModelVolumeRegister, 1, 4));
        w.addConstant(floatConstant("SkinMatrices", kSkinMatrixRegister, 1, 4, 3 * kSkinMatrixJoints));
        return true;
    }
    if (name == kModelUpdateNormal0VS || name == kModelUpdateNormal1VS || name == kModelUpdateNormal2VS) {
        w.addConstant(samplerConstant("UpdatePosition", 0));
        return true;
    }
    if (name == kModelUpdatedVS || name == kModelUpdated8VS) {
        w.addConstant(floatConstant("CameraViewProj", 0, 4, 4));
        w.addConstant(samplerConstant("UpdatePosition", 0));
        w.addConstant(samplerConstant("UpdateNormal", 1));
        w.addConstant(samplerConstant("UpdateAuxiliary", 2));
        return true;
    }
    if (name == kModelUpdatePositionPS || name == kModelUpdateNormalPS) return true;
    if (name == kModelShadowReceiveHardPS || name == kModelShadowReceivePcf1PS || name == kModelShadowReceivePcf2PS ||
        name == kModelShadowReceiveWidePS || name == kModelShadowReceiveVsmPS) {
        w.addConstant(floatConstant("ShadowKind", 0, 1, 4));
        w.addConstant(floatConstant("ShadowReceiver", kShadowReceiverFirst, 1, 4, kShadowReceiverRegisters));
        w.addConstant(floatConstant("MaterialColour", kModelShadowColourRegister, 1, 4));
        w.addConstant(floatConstant("ToneMap", kShadowToneMapRegister, 1, 4));
        w.addConstant(floatConstant("ShadowDeferred", kShadowTermTakenRegister, 1, 4));
        w.addConstant(samplerConstant("ShadowMap", 0));
        return true;
    }
    if (name != kModelSkyPS) return false;
    w.addConstant(floatConstant("MaterialColour", kMaterialColourRegister, 1, 4));
    w.addConstant(floatConstant("SkyFog", kSkyFogRegister, 1, 4));
    return true;
}

void forcePortableSkinning(bool portable) {
    gPortableSkinning.store(portable, std::memory_order_relaxed);
}

}  // namespace gpu
