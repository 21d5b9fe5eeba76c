#include "os/gpu/gpu_light_programs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "os/gpu/gpu_packed_depth.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_tone_operators.h"
#include "os/gpu/gpu_unit_lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define JX_LIGHT_LANES 1
#endif

namespace gpu {
namespace {

std::atomic<bool> gForwardLightLanes{true};
std::atomic<bool> gDeferredLightLanes{true};

bool deferredLanesAvailable() {
#if JX_LIGHT_LANES
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && gDeferredLightLanes.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

std::atomic<bool> gDeferredLightLanes16{true};

// Whether the deferred lanes' sixteen-pixel forms run (with deferredLanesAvailable).
bool deferredLanes16() {
#if JX_LIGHT_LANES
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512dq");
    return avx512 && gDeferredLightLanes16.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr float kTiny = 1.1920929e-7f;
constexpr uint32_t kLightRegisters = 12;
constexpr uint32_t kAmbientFirst = 12;
constexpr uint32_t kAmbientRegisters = 9;
constexpr uint32_t kInvViewProjFirst = 12;
static_assert(kLightToneMapRegister == kAmbientFirst + kAmbientRegisters);
constexpr uint32_t kTexCoord1 = VaryingTexCoord0 + 1;
constexpr uint32_t kTexCoord2 = VaryingTexCoord0 + 2;
constexpr float kDepthSteps = 16777215.0f;  // 24 bits of packed depth

constexpr const char* kShapeNames[kLightShapeCount] = {
    "Ambient", "Infinite", "Point", "PointRange", "Spot", "SpotRange", "Capsule", "Cuboid"};

const float (*registers(const ProgramContext& ctx, uint32_t first))[4] {
    static const float kNone[32][4] = {};
    return ctx.floatConstants ? ctx.floatConstants + first : kNone;
}

// The tone-map block's register, or null without constants (no tone map).
const float* toneBlock(const ProgramContext& ctx) {
    return ctx.floatConstants ? ctx.floatConstants[kLightToneMapRegister] : nullptr;
}

const Sampler* samplerAt(const ProgramContext& ctx, uint32_t index) {
    return ctx.samplers ? ctx.samplers[index] : nullptr;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float saturate(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Unit vector of v; zero for a vector too short to give a direction.
void normalise(const float* v, float* out) {
    const float length = std::sqrt(dot3(v, v));
    const float inv = length >= kTiny ? 1.0f / length : 0.0f;
    for (int k = 0; k < 3; ++k) out[k] = v[k] * inv;
}

// Distance falloff of c3: 1 before start, 0 at end.
float falloff(const float (*b)[4], float d) { return saturate(1.0f - (d - b[3][0]) * b[3][1]); }

bool insideRange(const float (*b)[4], const float* p) {
    for (int k = 0; k < 3; ++k) {
        const float local = dot3(b[5 + k], p) + b[5 + k][3];
        if (!(std::fabs(local) <= 1.0f)) return false;
    }
    return true;
}

// Light from a point: direction towards it and its falloff.
float fromPoint(const float (*b)[4], const float* source, const float* p, float* towards) {
    const float v[3] = {source[0] - p[0], source[1] - p[1], source[2] - p[2]};
    normalise(v, towards);
    return falloff(b, std::sqrt(dot3(v, v)));
}

float cuboidStrength(const float (*b)[4], const float* p, float* towards) {
    float q[4];
    for (int c = 0; c < 4; ++c)
        q[c] = p[0] * b[8][c] + p[1] * b[9][c] + p[2] * b[10][c] + b[11][c];
    if (!(std::fabs(q[3]) >= kTiny)) return 0.0f;
    const float u = q[0] / q[3], v = q[1] / q[3], z = q[2] / q[3];
    if (!(z >= 0.0f && z <= 1.0f)) return 0.0f;
    // Sides: full strength inside the inner wrap, nothing beyond the outer one.
    const float outer = b[3][0], inner = b[3][1];
    auto side = [&](float t) {
        const float a = std::fabs(2.0f * t - 1.0f);
        if (a <= inner) return 1.0f;
        return outer - inner >= kTiny ? saturate((outer - a) / (outer - inner)) : 0.0f;
    };
    // Ends: rising to the first fraction of the depth, falling after the second.
    const float rise = b[3][2] >= kTiny ? saturate(z / b[3][2]) : 1.0f;
    const float fall = 1.0f - b[3][3] >= kTiny ? saturate((1.0f - z) / (1.0f - b[3][3])) : 1.0f;
    normalise(b[1], towards);
    return side(u) * side(v) * rise * fall;
}

// --- vertex programs --------------------------------------------------------------------------

constexpr VertexInputBinding kMeshInputs[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}};

void worldPoint(const float (*rows)[4], const float* p, float* out) {
    for (int k = 0; k < 3; ++k)
        out[k] = rows[k][0] * p[0] + rows[k][1] * p[1] + rows[k][2] * p[2] + rows[k][3];
}

void clipOf(const float (*m)[4], const float* w, float* out) {
    for (int k = 0; k < 4; ++k) out[k] = w[0] * m[0][k] + w[1] * m[1][k] + w[2] * m[2][k] + m[3][k];
}

#if defined(__SSE2__)
// The mesh programs four components at a time: each lane's sums in the order worldPoint and
// clipOf take them (so the same floats), the world's rows given by their columns.
struct MeshLanes {
    __m128 world[4];     // lane k of column j: world row k's element j (lane 3: 0)
    __m128 viewProj[4];  // the view-projection's rows
    MeshLanes(const float (*world)[4], const float (*viewProj)[4]) {
        for (int j = 0; j < 4; ++j) {
            this->world[j] = _mm_setr_ps(world[0][j], world[1][j], world[2][j], 0.0f);
            this->viewProj[j] = _mm_loadu_ps(viewProj[j]);
        }
    }
    // world.k = row k . (p, 1) in lanes 0-2; lane 3 is not a world component.
    __m128 worldOf(const float* p) const {
        const __m128 a = _mm_mul_ps(world[0], _mm_set1_ps(p[0])), b = _mm_mul_ps(world[1], _mm_set1_ps(p[1]));
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(a, b), _mm_mul_ps(world[2], _mm_set1_ps(p[2]))), world[3]);
    }
    // The clip position of world point w (lanes 0-2).
    __m128 clipOf(__m128 w) const {
        const __m128 a = _mm_mul_ps(_mm_shuffle_ps(w, w, 0x00), viewProj[0]);
        const __m128 b = _mm_mul_ps(_mm_shuffle_ps(w, w, 0x55), viewProj[1]);
        const __m128 c = _mm_mul_ps(_mm_shuffle_ps(w, w, 0xAA), viewProj[2]);
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(a, b), c), viewProj[3]);
    }
};
#endif

// The plain form of the mesh programs, one component at a time (setMeshVertexLanes).
std::atomic<bool> gMeshVertexLanes{true};

class LitMeshProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kMeshInputs; }
    uint32_t outputMask() const override {
        return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0) | varyingBit(kTexCoord1) |
               varyingBit(kTexCoord2);
    }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float(*viewProj)[4] = registers(ctx, 0);
        const float(*world)[4] = registers(ctx, 4);
#if defined(__SSE2__)
        if (gMeshVertexLanes.load(std::memory_order_relaxed)) {
            const MeshLanes lanes(world, viewProj);
            // Lanes 0-2 of a world point, 1 in lane 3; lanes 0-2 of a normal, 0 in lane 3.
            const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
            const __m128 one3 = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
            for (uint32_t i = 0; i < count; ++i) {
                const float* n = inputs[i][1];
                const __m128 w = _mm_or_ps(_mm_and_ps(lanes.worldOf(inputs[i][0]), xyz), one3);
                const __m128 clip = lanes.clipOf(w);
                const __m128 a = _mm_mul_ps(lanes.world[0], _mm_set1_ps(n[0]));
                const __m128 b = _mm_mul_ps(lanes.world[1], _mm_set1_ps(n[1]));
                const __m128 normal = _mm_add_ps(_mm_add_ps(a, b), _mm_mul_ps(lanes.world[2], _mm_set1_ps(n[2])));
                _mm_storeu_ps(out[i].position, clip);
                _mm_storeu_ps(out[i].varying[kTexCoord2], clip);
                _mm_storeu_ps(out[i].varying[kTexCoord1], _mm_and_ps(normal, xyz));
                _mm_storeu_ps(out[i].varying[VaryingTexCoord0], w);
                _mm_storeu_ps(out[i].varying[VaryingColor0], _mm_loadu_ps(inputs[i][2]));
            }
            return;
        }
#endif
        for (uint32_t i = 0; i < count; ++i) {
            float w[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            worldPoint(world, inputs[i][0], w);
            clipOf(viewProj, w, out[i].position);
            const float* n = inputs[i][1];
            float* normal = out[i].varying[kTexCoord1];
            for (int k = 0; k < 3; ++k)
                normal[k] = world[k][0] * n[0] + world[k][1] * n[1] + world[k][2] * n[2];
            normal[3] = 0.0f;
            std::memcpy(out[i].varying[VaryingTexCoord0], w, sizeof(w));
            std::memcpy(out[i].varying[kTexCoord2], out[i].position, sizeof(out[i].position));
            std::memcpy(out[i].varying[VaryingColor0], inputs[i][2], 4 * sizeof(float));
        }
    }
};

constexpr VertexInputBinding kPositionOnly[] = {{DeclUsage::Position, 0}};

class LightVolumeProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kPositionOnly; }
    uint32_t outputMask() const override { return 0; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float(*viewProj)[4] = registers(ctx, 0);
        const float(*world)[4] = registers(ctx, 4);
#if defined(__SSE2__)
        if (gMeshVertexLanes.load(std::memory_order_relaxed)) {
            const MeshLanes lanes(world, viewProj);
            for (uint32_t i = 0; i < count; ++i)
                _mm_storeu_ps(out[i].position, lanes.clipOf(lanes.worldOf(inputs[i][0])));
            return;
        }
#endif
        for (uint32_t i = 0; i < count; ++i) {
            float w[3];
            worldPoint(world, inputs[i][0], w);
            clipOf(viewProj, w, out[i].position);
        }
    }
};

// --- pixel programs ---------------------------------------------------------------------------

constexpr uint32_t kMeshIn =
    varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0) | varyingBit(kTexCoord1);

#if defined(__SSE2__)
// ForwardProgram's shading of the ambient and infinite shapes for whole groups of four pixels,
// a channel of four pixels to a register: normalise, evaluateLight and evaluateAmbient in the
// same float operations in the same order per pixel, so the same colours. The light's direction
// and colour are the draw's: an ambient light gives its colour times zero everywhere, an
// infinite one its colour times the normal's cosine with the direction. Every pixel of the
// span; the count.
template <LightShape Shape>
uint32_t shadeForwardGroups(const float (*b)[4], const float (*a)[4], const PixelSpan& span, float (*colours)[4]) {
    static_assert(Shape == LightShape::Ambient || Shape == LightShape::Infinite);
    float towards[3] = {0.0f, 0.0f, 0.0f};
    if constexpr (Shape == LightShape::Infinite) {
        normalise(b[1], towards);
    }
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(kTiny);
    const __m128 tx = _mm_set1_ps(towards[0]), ty = _mm_set1_ps(towards[1]), tz = _mm_set1_ps(towards[2]);
    __m128 lightColour[3], ambientA[3][4], ambientB[3][4], ambientCross[3];
    for (int k = 0; k < 3; ++k) {
        lightColour[k] = _mm_set1_ps(b[2][k]);
        for (int c = 0; c < 4; ++c) {
            ambientA[k][c] = _mm_set1_ps(a[2 + k][c]);
            ambientB[k][c] = _mm_set1_ps(a[5 + k][c]);
        }
        ambientCross[k] = _mm_set1_ps(a[8][k]);
    }
    auto load4 = [](const float (*rows)[4], uint32_t i, __m128 out[4]) {
        out[0] = _mm_loadu_ps(rows[i]), out[1] = _mm_loadu_ps(rows[i + 1]);
        out[2] = _mm_loadu_ps(rows[i + 2]), out[3] = _mm_loadu_ps(rows[i + 3]);
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
    };
    const float (*normals)[4] = span.values[kTexCoord1];
    const float (*albedos)[4] = span.values[VaryingColor0];
    // A part group at the end goes through the same lanes, its pixels copied into a whole one
    // (lanes past the span repeat its first pixel) and back.
    float partNormals[4][4], partAlbedos[4][4], partColours[4][4];
    for (uint32_t i = 0; i < span.count; i += 4) {
        const float (*groupNormals)[4] = normals, (*groupAlbedos)[4] = albedos;
        float (*out4)[4] = colours + i;
        uint32_t at = i;
        if (i + 4 > span.count) {
            for (uint32_t j = 0; j < 4; ++j) {
                const uint32_t from = i + j < span.count ? i + j : i;
                std::memcpy(partNormals[j], normals[from], sizeof partNormals[j]);
                std::memcpy(partAlbedos[j], albedos[from], sizeof partAlbedos[j]);
            }
            groupNormals = partNormals, groupAlbedos = partAlbedos, out4 = partColours, at = 0;
        }
        __m128 v[4], albedo[4];
        load4(groupNormals, at, v);
        load4(groupAlbedos, at, albedo);
        const __m128 length =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], v[0]), _mm_mul_ps(v[1], v[1])), _mm_mul_ps(v[2], v[2])));
        const __m128 inv = _mm_and_ps(_mm_cmpge_ps(length, tiny), _mm_div_ps(one, length));
        const __m128 n0 = _mm_mul_ps(v[0], inv), n1 = _mm_mul_ps(v[1], inv), n2 = _mm_mul_ps(v[2], inv);
        // std::max(0, x) is x where 0 < x, else 0 (a NaN too): _mm_max_ps(x, 0) picks the same.
        const __m128 cosine =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(n0, tx), _mm_mul_ps(n1, ty)), _mm_mul_ps(n2, tz));
        const __m128 lambert = Shape == LightShape::Infinite ? _mm_mul_ps(_mm_max_ps(cosine, zero), one)
                                                             : _mm_mul_ps(_mm_max_ps(cosine, zero), zero);
        const __m128 n4[4] = {n0, n1, n2, one};
        const __m128 quad[4] = {_mm_mul_ps(n0, n1), _mm_mul_ps(n1, n2), _mm_mul_ps(n2, n2), _mm_mul_ps(n2, n0)};
        const __m128 cross = _mm_sub_ps(_mm_mul_ps(n0, n0), _mm_mul_ps(n1, n1));
        __m128 out[4];
        for (int k = 0; k < 3; ++k) {
            __m128 e = zero;
            for (int c = 0; c < 4; ++c)
                e = _mm_add_ps(e, _mm_add_ps(_mm_mul_ps(ambientA[k][c], n4[c]), _mm_mul_ps(ambientB[k][c], quad[c])));
            const __m128 indirect = _mm_max_ps(_mm_add_ps(e, _mm_mul_ps(ambientCross[k], cross)), zero);
            const __m128 direct = _mm_mul_ps(lightColour[k], lambert);
            out[k] = _mm_mul_ps(albedo[k], _mm_add_ps(direct, indirect));
        }
        out[3] = albedo[3];
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
        for (int j = 0; j < 4; ++j) _mm_storeu_ps(out4[j], out[j]);
        if (out4 == partColours) std::memcpy(colours + i, partColours, sizeof(float[4]) * (span.count - i));
    }
    return span.count;
}
#endif


#if JX_LIGHT_LANES
// The forward ambient and infinite shapes eight pixels at a time with AVX2, of a span's values or
// of a run (PixelRun: each lane forms the pixel's normal and colour as the device interpolates
// them): each lane does shadeForwardGroups' operations in its order (no fused multiply-add), so
// the same colours.
// Folded where that changes no bit: the ambient polynomial's first sum starts at its first term
// (0 + t is t but for the sign of a zero, and the sum's zero sign goes through the final
// max(e, 0), which gives +0 for either), its constant term is cA.w (cA.w x 1), the ambient
// shape's direct light is the draw's constant colour x +0 (the lambert term is max(cos, 0) x 0,
// +0 for any cosine, a NaN too), and the infinite shape's lambert term max(cos, 0) x 1 is
// max(cos, 0) (never a NaN). The exposure alone (f not 1) is applied in the lanes, as
// applyToneMap's products (x 1 where a form always multiplies: the same bits). Pixels
// 0 .. count - 1; rows of colours from colours[0].
// And by the draw's constants (ForwardFold), where they allow it:
//   Linear: the polynomial's quadratic and cross coefficients (cB, cC) all zero. For a finite
//     normal their products are zeros and each sum with a zero term is the other term but for
//     the sign of a zero result, which max(e, 0) makes +0: e = cA.x nx + cA.y ny + cA.z nz + cA.w,
//     summed in that order. A normal that is not finite has a NaN in some channel, which the
//     kept products cA.k x n.k (taken for zero coefficients too) carry into e as the full sum's
//     do: max(NaN, 0) is +0 for both.
//   NoDirect (ambient shape): the light's colour finite, so its direct light is a zero; the
//     indirect term max(e, 0) is +0 or more, never a NaN, and a zero plus it is it.
// And by the run's normal (runs only, with Linear):
//   AlongY: the normal's starts and steps in x and z zeros of either sign, and the polynomial's
//     x and z coefficients cA.x, cA.z finite. Where w is finite (or the run affine), v.x and v.z
//     ((0 + 0 x k) x w) are zeros: v.x^2 and v.z^2 are +0 and the squared length
//     (+0 + v.y^2) + +0 is v.y^2 (never -0); n.x and n.z are zeros, as are their products with
//     finite coefficients, and a sum with a zero term is the other term but for the sign of a
//     zero result: e = cA.y ny + cA.w and the cosine ny ty differ from the full sums at most in
//     the sign of a zero, which the max with 0 after each makes +0 (a NaN goes through both to +0
//     too). Where w is infinite or NaN, v.y is too (or NaN, x 0): the full length is a NaN and
//     the inverse 0, the folded one's inverse 1 / inf or 0, so ny is a NaN both ways and both
//     maxes give +0 again. The infinite light's towards.x or .z is not finite only for a
//     direction that is not (its length not finite, the inverse 0): towards.y is then a zero or
//     a NaN, the folded cosine a zero or a NaN and the full one a NaN, and the max gives +0 for
//     each.
enum ForwardFold : uint32_t {
    kFoldPerspective = 1u,  // runs: the steps weighted by w
    kFoldLinear = 2u,
    kFoldNoDirect = 4u,
    kFoldExpose = 8u,  // the exposure multiplied in (not 1)
    kFoldScaled = 16u,  // runs: COLOR0 times the colour scale
    kFoldAlongY = 32u,  // runs: the normal's x and z zeros
};

// The draw's constants in lanes.
struct ForwardLanes {
    __m256 towards[3], a[3][4], b[3][4], cross[3], colour[3], direct[3], exposure;
};

// The lanes of one draw's constants, kept by each thread for the next runs and spans of the same
// constants: key the bits of everything they come from (c1 and c2 of the light block, c14-c20 of
// the ambient block, the exposure in the last register's fifth lane), folds the ForwardFold bits
// they allow (but kFoldPerspective and kFoldScaled, the run's).
struct ForwardDraw {
    __m256 key[5];
    bool valid;
    bool alongY;  // kFoldAlongY allowed by the constants (Linear, cA.x and cA.z finite)
    uint32_t folds;
    ForwardLanes lanes;
};

// Fills `draw` with the lanes of the constants b (light block) and a (ambient block) at the
// exposure, their key and folds.
template <LightShape Shape>
__attribute__((target("avx2"), noinline)) void buildForwardDraw(ForwardDraw& draw, const float (*b)[4],
                                                                const float (*a)[4], float exposure) {
    float towards[3] = {0.0f, 0.0f, 0.0f};
    if constexpr (Shape == LightShape::Infinite) {
        normalise(b[1], towards);
    }
    ForwardLanes& l = draw.lanes;
    bool linear = true, noDirect = Shape == LightShape::Ambient, sideFinite = true;
    for (int c = 0; c < 3; ++c) {
        l.towards[c] = _mm256_set1_ps(towards[c]);
        l.colour[c] = _mm256_set1_ps(b[2][c]);
        const float lambert = 0.0f;
        const float direct = b[2][c] * lambert;
        l.direct[c] = _mm256_set1_ps(direct);
        noDirect = noDirect && direct == 0.0f;
        for (int j = 0; j < 4; ++j) {
            l.a[c][j] = _mm256_set1_ps(a[2 + c][j]);
            l.b[c][j] = _mm256_set1_ps(a[5 + c][j]);
            linear = linear && a[5 + c][j] == 0.0f;
        }
        l.cross[c] = _mm256_set1_ps(a[8][c]);
        linear = linear && a[8][c] == 0.0f;
        sideFinite = sideFinite && std::isfinite(a[2 + c][0]) && std::isfinite(a[2 + c][2]);
    }
    l.exposure = _mm256_set1_ps(exposure);
    draw.key[0] = _mm256_loadu_ps(b[1]);
    draw.key[1] = _mm256_loadu_ps(a[2]);
    draw.key[2] = _mm256_loadu_ps(a[4]);
    draw.key[3] = _mm256_loadu_ps(a[6]);
    draw.key[4] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a[8])), _mm_set_ss(exposure), 1);
    draw.folds = (linear ? kFoldLinear : 0u) | (noDirect ? kFoldNoDirect : 0u) | (exposure != 1.0f ? kFoldExpose : 0u);
    draw.alongY = linear && sideFinite;
    draw.valid = true;
}

// The lanes of the constants b and a at the exposure, kept in the calling thread's ForwardDraw
// (rebuilt when any bit of them differs from the kept one's).
template <LightShape Shape>
__attribute__((target("avx2"), always_inline)) inline const ForwardDraw& forwardDraw(const float (*b)[4],
                                                                                     const float (*a)[4],
                                                                                     float exposure) {
    static thread_local ForwardDraw draw;
    const __m256 last = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a[8])), _mm_set_ss(exposure), 1);
    const __m256 differ =
        _mm256_or_ps(_mm256_or_ps(_mm256_xor_ps(_mm256_loadu_ps(b[1]), draw.key[0]),
                                  _mm256_xor_ps(_mm256_loadu_ps(a[2]), draw.key[1])),
                     _mm256_or_ps(_mm256_or_ps(_mm256_xor_ps(_mm256_loadu_ps(a[4]), draw.key[2]),
                                               _mm256_xor_ps(_mm256_loadu_ps(a[6]), draw.key[3])),
                                  _mm256_xor_ps(last, draw.key[4])));
    if (!draw.valid || !_mm256_testz_si256(_mm256_castps_si256(differ), _mm256_castps_si256(differ)))
        buildForwardDraw<Shape>(draw, b, a, exposure);
    return draw;
}

// Eight pixels' colours as rows (pixel pairs 0 1, 2 3, 4 5, 6 7) from their normals' and albedos'
// channels, the lanes in pixel order or, with PairOrder, in pair order (pairOrderRowsAvx2).
template <LightShape Shape, uint32_t Folds, bool PairOrder = false>
__attribute__((target("avx2"), always_inline)) inline void forwardEight(const ForwardLanes& l, __m256 v0, __m256 v1,
                                                                        __m256 v2, const __m256 albedo[4],
                                                                        __m256 rows[4]) {
    constexpr bool linear = (Folds & kFoldLinear) != 0, expose = (Folds & kFoldExpose) != 0;
    constexpr bool noDirect = Shape == LightShape::Ambient && (Folds & kFoldNoDirect) != 0;
    // (Along y, v0 and v2 are not read.)
    constexpr bool alongY = (Folds & kFoldAlongY) != 0;
    static_assert(!alongY || linear);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), tiny = _mm256_set1_ps(kTiny);
    const __m256 length =
        alongY ? _mm256_sqrt_ps(_mm256_mul_ps(v1, v1))
               : _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v0, v0), _mm256_mul_ps(v1, v1)),
                                              _mm256_mul_ps(v2, v2)));
    const __m256 inv = _mm256_and_ps(_mm256_cmp_ps(length, tiny, _CMP_GE_OQ), _mm256_div_ps(one, length));
    const __m256 n1 = _mm256_mul_ps(v1, inv);
    const __m256 n0 = alongY ? zero : _mm256_mul_ps(v0, inv), n2 = alongY ? zero : _mm256_mul_ps(v2, inv);
    __m256 lambert = zero;
    if constexpr (Shape == LightShape::Infinite) {
        const __m256 cosine =
            alongY ? _mm256_mul_ps(n1, l.towards[1])
                   : _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, l.towards[0]), _mm256_mul_ps(n1, l.towards[1])),
                                   _mm256_mul_ps(n2, l.towards[2]));
        lambert = _mm256_max_ps(cosine, zero);
    }
    __m256 q0 = zero, q1 = zero, q2 = zero, q3 = zero, cr = zero;
    if constexpr (!linear) {
        q0 = _mm256_mul_ps(n0, n1), q1 = _mm256_mul_ps(n1, n2), q2 = _mm256_mul_ps(n2, n2), q3 = _mm256_mul_ps(n2, n0);
        cr = _mm256_sub_ps(_mm256_mul_ps(n0, n0), _mm256_mul_ps(n1, n1));
    }
    __m256 out[4];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        __m256 indirect;
        if constexpr (alongY) {
            indirect = _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(l.a[c][1], n1), l.a[c][3]), zero);
        } else if constexpr (linear) {
            __m256 e = _mm256_add_ps(_mm256_mul_ps(l.a[c][0], n0), _mm256_mul_ps(l.a[c][1], n1));
            e = _mm256_add_ps(e, _mm256_mul_ps(l.a[c][2], n2));
            indirect = _mm256_max_ps(_mm256_add_ps(e, l.a[c][3]), zero);
        } else {
            __m256 e = _mm256_add_ps(_mm256_mul_ps(l.a[c][0], n0), _mm256_mul_ps(l.b[c][0], q0));
            e = _mm256_add_ps(e, _mm256_add_ps(_mm256_mul_ps(l.a[c][1], n1), _mm256_mul_ps(l.b[c][1], q1)));
            e = _mm256_add_ps(e, _mm256_add_ps(_mm256_mul_ps(l.a[c][2], n2), _mm256_mul_ps(l.b[c][2], q2)));
            e = _mm256_add_ps(e, _mm256_add_ps(l.a[c][3], _mm256_mul_ps(l.b[c][3], q3)));
            indirect = _mm256_max_ps(_mm256_add_ps(e, _mm256_mul_ps(l.cross[c], cr)), zero);
        }
        __m256 light = indirect;
        if constexpr (Shape == LightShape::Infinite)
            light = _mm256_add_ps(_mm256_mul_ps(l.colour[c], lambert), indirect);
        else if constexpr (!noDirect)
            light = _mm256_add_ps(l.direct[c], indirect);
        out[c] = _mm256_mul_ps(albedo[c], light);
        if constexpr (expose) out[c] = _mm256_mul_ps(out[c], l.exposure);
    }
    out[3] = albedo[3];
    if constexpr (PairOrder) {
        packed_depth_detail::pairOrderRowsAvx2(out[0], out[1], out[2], out[3], rows);
        return;
    }
    // Channels of eight pixels to eight pixels' rows.
    packed_depth_detail::pixelOrderRowsAvx2(out[0], out[1], out[2], out[3], rows);
}

// The run form with the folds Folds (ForwardFold): pixels 0 .. count - 1 of the run.
template <LightShape Shape, uint32_t Folds>
__attribute__((target("avx2"))) void forwardRunLanes(const ForwardLanes& l, const PixelRun& run, uint32_t count,
                                                    float (*colours)[4]) {
    static_assert(Shape == LightShape::Ambient || Shape == LightShape::Infinite);
    constexpr bool perspective = (Folds & kFoldPerspective) != 0, scaled = (Folds & kFoldScaled) != 0;
    constexpr bool alongY = (Folds & kFoldAlongY) != 0;  // (v.x and v.z not stepped)
    const float* nAt = run.at[kTexCoord1];
    const float* nStep = run.step[kTexCoord1];
    const float* cAt = run.at[VaryingColor0];
    const float* cStep = run.step[VaryingColor0];
    __m256 nA[3], nS[3], cA[4], cS[4], scale[4];
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        if (c < 3) nA[c] = _mm256_set1_ps(nAt[c]), nS[c] = _mm256_set1_ps(nStep[c]);
        cA[c] = _mm256_set1_ps(cAt[c]), cS[c] = _mm256_set1_ps(cStep[c]);
        if constexpr (scaled) scale[c] = _mm256_set1_ps(run.colourScale[c]);
    }
    // float(first + i) of each lane in pair order (packed_depth_detail::pairOrderRowsAvx2), stepped
    // by eight (exact: pixel indices stay far below 2^24).
    __m256 k = _mm256_add_ps(_mm256_set1_ps(float(run.first)), _mm256_setr_ps(0, 2, 4, 6, 1, 3, 5, 7));
    const __m256 eight = _mm256_set1_ps(8.0f);
    const float* weight = run.w;
    // Eight pixels from weight[0] and colours[0] on, of which `left` are the run's (their weights
    // alone read).
    const auto group = [&](uint32_t left) __attribute__((always_inline, target("avx2"))) {
        __m256 w = _mm256_setzero_ps();
        if constexpr (perspective) {
            w = left >= 8 ? _mm256_loadu_ps(weight)
                          : _mm256_maskload_ps(weight, raster::store::firstLanes8(int32_t(left)));
            w = _mm256_permutevar8x32_ps(w, packed_depth_detail::pairOrderAvx2());
        }
        auto value = [&](__m256 at, __m256 step) __attribute__((always_inline, target("avx2"))) {
            const __m256 v = _mm256_add_ps(at, _mm256_mul_ps(step, k));
            return perspective ? _mm256_mul_ps(v, w) : v;
        };
        __m256 albedo[4];
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            albedo[c] = value(cA[c], cS[c]);
            if constexpr (scaled) albedo[c] = _mm256_mul_ps(albedo[c], scale[c]);
        }
        __m256 rows[4];
        if constexpr (alongY)
            forwardEight<Shape, Folds, true>(l, _mm256_setzero_ps(), value(nA[1], nS[1]), _mm256_setzero_ps(), albedo,
                                             rows);
        else
            forwardEight<Shape, Folds, true>(l, value(nA[0], nS[0]), value(nA[1], nS[1]), value(nA[2], nS[2]), albedo,
                                             rows);
        packed_depth_detail::storePixelRowsAvx2(rows, colours, left);
    };
    uint32_t left = count;
    for (; left >= 8; left -= 8, weight += 8, colours += 8, k = _mm256_add_ps(k, eight)) group(8);
    if (left) group(left);
}

// The span form with the folds Folds, eight pixels at a time from the span's values (rows of
// four floats a pixel).
template <LightShape Shape, uint32_t Folds>
__attribute__((target("avx2"))) void forwardSpanLanes(const ForwardLanes& l, const PixelSpan& span, uint32_t count,
                                                     float (*colours)[4]) {
    static_assert(Shape == LightShape::Ambient || Shape == LightShape::Infinite);
    // Eight rows (lanes past the span repeat the last pixel) as four channels.
    auto channels = [](const float (*rows)[4], uint32_t left, __m256 out[4]) __attribute__((always_inline, target("avx2"))) {
        auto row = [&](uint32_t j) { return _mm_loadu_ps(rows[j < left ? j : left - 1]); };
        __m256 r[4];
        for (uint32_t j = 0; j < 4; ++j) r[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(row(j)), row(j + 4), 1);
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        out[0] = _mm256_shuffle_ps(t0, t2, 0x44), out[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
        out[2] = _mm256_shuffle_ps(t1, t3, 0x44), out[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
    };
    const float (*normals)[4] = span.values[kTexCoord1];
    const float (*albedos)[4] = span.values[VaryingColor0];
    for (uint32_t i = 0; i < count; i += 8) {
        __m256 v[4], albedo[4], rows[4];
        channels(normals + i, count - i, v);
        channels(albedos + i, count - i, albedo);
        forwardEight<Shape, Folds>(l, v[0], v[1], v[2], albedo, rows);
        packed_depth_detail::storePixelRowsAvx2(rows, colours + i, count - i);
    }
}

// The forms by folds: runs by every combination of the perspective, linear, no-direct and
// expose bits (the infinite shape's no-direct bit ignored), then the two scaled forms (affine,
// perspective), which fold nothing of the draw's and multiply the exposure in always, then the
// linear forms along y by the perspective, no-direct and expose bits (alongYForm); spans by the
// linear and no-direct bits, the exposure multiplied in always.
using ForwardRunForm = void (*)(const ForwardLanes&, const PixelRun&, uint32_t, float (*)[4]);
using ForwardSpanForm = void (*)(const ForwardLanes&, const PixelSpan&, uint32_t, float (*)[4]);
constexpr uint32_t kRunForms = 26, kAlongYForms = 18;

// The form along y of the folds (kFoldLinear among them).
constexpr uint32_t alongYForm(uint32_t folds) {
    return kAlongYForms + (folds & kFoldPerspective) + ((folds & kFoldNoDirect) ? 2u : 0u) +
           ((folds & kFoldExpose) ? 4u : 0u);
}

template <LightShape Shape>
constexpr uint32_t runFolds(uint32_t form) {
    if (form >= kAlongYForms) {
        const uint32_t f = form - kAlongYForms;
        const uint32_t noDirect = Shape == LightShape::Infinite || !(f & 2u) ? 0u : kFoldNoDirect;
        return kFoldAlongY | kFoldLinear | (f & 1u ? kFoldPerspective : 0u) | noDirect | (f & 4u ? kFoldExpose : 0u);
    }
    if (form >= 16) return kFoldScaled | kFoldExpose | (form & kFoldPerspective);
    return Shape == LightShape::Infinite ? form & ~kFoldNoDirect : form;
}

template <LightShape Shape, uint32_t... Form>
constexpr std::array<ForwardRunForm, sizeof...(Form)> runForms(std::integer_sequence<uint32_t, Form...>) {
    return {&forwardRunLanes<Shape, runFolds<Shape>(Form)>...};
}

template <LightShape Shape, uint32_t... Form>
constexpr std::array<ForwardSpanForm, sizeof...(Form)> spanForms(std::integer_sequence<uint32_t, Form...>) {
    return {&forwardSpanLanes<Shape, (Shape == LightShape::Infinite ? Form & ~kFoldNoDirect : Form) | kFoldExpose>...};
}

// Pixels 0 .. count - 1 of a run shaded with the lanes of the constants b and a at the exposure.
template <LightShape Shape>
__attribute__((target("avx2"))) void shadeForwardRunWide(const float (*b)[4], const float (*a)[4], float exposure,
                                                        const PixelRun& run, uint32_t count, float (*colours)[4]) {
    static constexpr std::array<ForwardRunForm, kRunForms> kForms =
        runForms<Shape>(std::make_integer_sequence<uint32_t, kRunForms>{});
    const ForwardDraw& draw = forwardDraw<Shape>(b, a, exposure);
    const uint32_t perspective = run.perspective ? kFoldPerspective : 0u;
    uint32_t form = run.colourScale ? 16u + perspective : draw.folds | perspective;
    if (!run.colourScale && draw.alongY) {
        // The normal's starts and steps in x and z all zeros of either sign: no bit but the signs set.
        const __m128i both =
            _mm_castps_si128(_mm_or_ps(_mm_loadu_ps(run.at[kTexCoord1]), _mm_loadu_ps(run.step[kTexCoord1])));
        if (_mm_testz_si128(both, _mm_setr_epi32(0x7fffffff, 0, 0x7fffffff, 0))) form = alongYForm(form);
    }
    kForms[form](draw.lanes, run, count, colours);
}

// The same of a span's pixels 0 .. count - 1.
template <LightShape Shape>
__attribute__((target("avx2"))) void shadeForwardSpanWide(const float (*b)[4], const float (*a)[4], float exposure,
                                                         const PixelSpan& span, uint32_t count, float (*colours)[4]) {
    static constexpr std::array<ForwardSpanForm, 8> kForms = spanForms<Shape>(std::make_integer_sequence<uint32_t, 8>{});
    const ForwardDraw& draw = forwardDraw<Shape>(b, a, exposure);
    kForms[draw.folds & (kFoldLinear | kFoldNoDirect)](draw.lanes, span, count, colours);
}

// Whether every pixel of a span has the first one's normal and colour, bit for bit.
bool spanInputsConstant(const PixelSpan& span) {
    const float (*normals)[4] = span.values[kTexCoord1];
    const float (*albedos)[4] = span.values[VaryingColor0];
    for (uint32_t i = 1; i < span.count; ++i)
        if (std::memcmp(normals[i], normals[0], sizeof(float[3])) || std::memcmp(albedos[i], albedos[0], sizeof(float[4])))
            return false;
    return true;
}

inline bool forwardLanesAvailable() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && gForwardLightLanes.load(std::memory_order_relaxed);
}

// Whether every pixel of a run gets the same normal and colour: an affine run whose steps of
// both are zero (step x float(k) is then the same signed zero for every k >= 0).
bool runInputsConstant(const PixelRun& run) {
    if (run.perspective) return false;
    for (int c = 0; c < 4; ++c)
        if (run.step[VaryingColor0][c] != 0.0f || (c < 3 && run.step[kTexCoord1][c] != 0.0f)) return false;
    return true;
}
#endif

template <LightShape Shape, ToneOperator Op>
class ForwardProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return kMeshIn; }
    uint32_t samplersRead() const override { return 0; }
    uint32_t floatConstantsRead() const override { return kLightToneMapRegister + 1; }
    bool mayDiscard() const override { return false; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const float(*light)[4] = registers(ctx, 0);
        const float(*ambient)[4] = registers(ctx, kAmbientFirst);
        uint32_t i = 0;
#if JX_LIGHT_LANES
        // Eight-pixel lanes (AVX2), the exposure alone applied in them; a span whose normal and
        // colour are the same at every pixel shaded once and filled.
        if constexpr (Shape == LightShape::Ambient || Shape == LightShape::Infinite) {
            if (forwardLanesAvailable() && span.count) {
                const float* block = toneBlock(ctx);
                const bool exposureAlone = Op == ToneOperator::Exposure;
                const uint32_t shaded = spanInputsConstant(span) ? 1u : span.count;
                shadeForwardSpanWide<Shape>(light, ambient, exposureAlone ? toneExposure(block) : 1.0f, span, shaded,
                                            colours);
                if (!exposureAlone) applyToneMap(Op, block, colours, shaded);
                for (uint32_t j = shaded; j < span.count; ++j) std::memcpy(colours[j], colours[0], sizeof(float[4]));
                return;
            }
        }
#endif
#if defined(__SSE2__)
        if constexpr (Shape == LightShape::Ambient || Shape == LightShape::Infinite)
            i = shadeForwardGroups<Shape>(light, ambient, span, colours);
#endif
        for (; i < span.count; ++i) {
            const float* albedo = span.values[VaryingColor0][i];
            float n[3], direct[3], indirect[3];
            normalise(span.values[kTexCoord1][i], n);
            evaluateLight(Shape, light, span.values[VaryingTexCoord0][i], n, direct);
            evaluateAmbient(ambient, n, indirect);
            for (int k = 0; k < 3; ++k) colours[i][k] = albedo[k] * (direct[k] + indirect[k]);
            colours[i][3] = albedo[3];
        }
        applyToneMap(Op, toneBlock(ctx), colours, span.count);
    }
    // shade reads neither the derivatives nor the position, nor killed pixels' values.
    bool readsPassedPixelsOnly() const override { return true; }
    bool readsPosition() const override { return false; }
    // The ambient and infinite shapes from the run's steps, eight pixels at a time (AVX2); a run
    // whose normal and colour are the same at every pixel shaded once and filled.
    bool shadeRun(const ProgramContext& ctx, const PixelRun& run, float (*colours)[4], uint8_t*) const override {
#if JX_LIGHT_LANES
        if constexpr (Shape == LightShape::Ambient || Shape == LightShape::Infinite) {
            if (!forwardLanesAvailable() || run.count == 0) return false;
            const float* block = toneBlock(ctx);
            const bool exposureAlone = Op == ToneOperator::Exposure;
            const uint32_t shaded = runInputsConstant(run) ? 1u : run.count;
            shadeForwardRunWide<Shape>(registers(ctx, 0), registers(ctx, kAmbientFirst),
                                       exposureAlone ? toneExposure(block) : 1.0f, run, shaded, colours);
            if (!exposureAlone) applyToneMap(Op, block, colours, shaded);
            for (uint32_t i = shaded; i < run.count; ++i) std::memcpy(colours[i], colours[0], sizeof(float[4]));
            return true;
        }
#endif
        (void)ctx, (void)run, (void)colours;
        return false;
    }
};

#if JX_LIGHT_LANES
uint32_t gbufferLanes(const PixelSpan& span, float (*colours)[4]);
uint32_t gbufferRunLanes(const PixelRun& run, float (*colours)[4]);
uint32_t gbufferRunLanes16(const PixelRun& run, float (*colours)[4]);
bool deferredLanes16();
uint32_t depthCopyLanes(const uint8_t* row, uint32_t count, float (*colours)[4]);
#endif

class GBufferProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(kTexCoord1); }
    uint32_t samplersRead() const override { return 0; }
    uint32_t floatConstantsRead() const override { return 0; }
    // It kills no pixel and reads no derivative: the device may test depth first.
    bool mayDiscard() const override { return false; }
    bool readsPassedPixelsOnly() const override { return true; }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        uint32_t i = 0;
#if JX_LIGHT_LANES
        if (span.count >= 8 && deferredLanesAvailable()) i = gbufferLanes(span, colours);
#endif
        for (; i < span.count; ++i) {
            float n[3];
            normalise(span.values[kTexCoord1][i], n);
            for (int k = 0; k < 3; ++k) colours[i][k] = n[k] * 0.5f + 0.5f;
            colours[i][3] = 1.0f;
        }
    }
    // A run from its steps, as shade writes the normals it describes; declined with the lanes off.
    bool shadeRun(const ProgramContext&, const PixelRun& run, float (*colours)[4], uint8_t*) const override {
#if JX_LIGHT_LANES
        if (!deferredLanesAvailable()) return false;
        uint32_t i = 0;
        if (run.count >= 16 && deferredLanes16())
            i = gbufferRunLanes16(run, colours);
        else if (run.count >= 8)
            i = gbufferRunLanes(run, colours);
        for (; i < run.count; ++i) {
            const float k = float(run.first + i);
            float v[4], n[3];
            for (int c = 0; c < 4; ++c) {
                v[c] = run.at[kTexCoord1][c] + run.step[kTexCoord1][c] * k;
                if (run.perspective) v[c] *= run.w[i];
            }
            normalise(v, n);
            for (int c = 0; c < 3; ++c) colours[i][c] = n[c] * 0.5f + 0.5f;
            colours[i][3] = 1.0f;
        }
        return true;
#else
        (void)run, (void)colours;
        return false;
#endif
    }
};

// The normal into output 0 as GBufferProgram writes it, the packed depth of the pixel's clip
// position into output 1.
class GBufferDepthProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(kTexCoord1) | varyingBit(VaryingClipPosition); }
    uint32_t samplersRead() const override { return 0; }
    uint32_t floatConstantsRead() const override { return 0; }
    bool mayDiscard() const override { return false; }
    uint32_t colourOutputCount() const override { return 2; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t* killed) const override {
        pixelSingleton<GBufferProgram>()->shade(ctx, span, colours, killed);
    }
    void shadeTargets(const ProgramContext& ctx, const PixelSpan& span, float (*const* colours)[4],
                      uint8_t* killed) const override {
        shade(ctx, span, colours[0], killed);
        packClipDepths(span.values[VaryingClipPosition], span.count, colours[1], false);
    }
};

// Depth z / w packed into 24 bits of red, green and blue (most significant in red).
// The pixel's clip position as the device gives it, whatever vertex program ran.
class DepthProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingClipPosition); }
    uint32_t samplersRead() const override { return 0; }
    uint32_t floatConstantsRead() const override { return 0; }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        // clipDepth is this pixel's z / w saturated, 1 for w near 0.
        packClipDepths(span.values[VaryingClipPosition], span.count, colours, false);
    }
};

// Texel of a 2D sampler at the centre of pixel (x, y), the target covering the texture.
void readAtPixel(const Sampler* s, int32_t x, int32_t y, float out[4]) {
    const float* size = s ? s->levelSize() : nullptr;
    if (!size || size[0] <= 0.0f || size[1] <= 0.0f) {
        std::memcpy(out, kZero, sizeof(kZero));
        return;
    }
    s->sample2D((float(x) + 0.5f) / size[0], (float(y) + 0.5f) / size[1], 0.0f, out);
}

// Output 0 zero (no surface), output 1 the depth map's depth at the pixel, packed. One target
// bound: output 0 alone. A depth map of 8-bit colour texels already holds the depth packed (the
// scene's readable depth pass): its red, green and blue are copied as they are, all 24 bits of
// it; any other map (a depth-stencil texture) holds the depth itself in its first channel.
class DepthCopyProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return 0; }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 0; }
    bool mayDiscard() const override { return false; }
    uint32_t colourOutputCount() const override { return 2; }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        // (Every channel +0.)
        std::memset(colours, 0, sizeof(float[4]) * span.count);
    }
    void shadeTargets(const ProgramContext& ctx, const PixelSpan& span, float (*const* colours)[4],
                      uint8_t* killed) const override {
        shade(ctx, span, colours[0], killed);
        const Sampler* depth = samplerAt(ctx, 0);
        const PixelTexels packed(depth);
        // A packed texel's red, green and blue as they are, each byte's float (b / 255) from a
        // table.
        static const std::array<float, 256> kByte = [] {
            std::array<float, 256> t{};
            for (uint32_t b = 0; b < 256; ++b) t[b] = float(b) / 255.0f;
            return t;
        }();
        const auto copy = [](const uint8_t* p, float* out) {
            out[0] = kByte[p[2]];
            out[1] = kByte[p[1]];
            out[2] = kByte[p[0]];
            out[3] = 1.0f;
        };
        // A span inside the map: its bytes read along the row at once.
        if (const uint8_t* row = packed.rowBytes(span.x, span.y, span.count)) {
            uint32_t i = 0;
#if JX_LIGHT_LANES
            if (span.count >= 8 && deferredLanesAvailable()) i = depthCopyLanes(row, span.count, colours[1]);
#endif
            for (; i < span.count; ++i) copy(row + size_t(i) * 4, colours[1][i]);
            return;
        }
        for (uint32_t i = 0; i < span.count; ++i) {
            float* out = colours[1][i];
            if (const uint8_t* p = packed.bytes(span.x + int32_t(i), span.y)) {
                copy(p, out);
                continue;
            }
            float texel[4];
            readAtPixel(depth, span.x + int32_t(i), span.y, texel);
            packDepth(texel[0], out);
        }
    }
};

#if JX_LIGHT_LANES
// Eight pixels' colours (rows of four) from their four channels.
__attribute__((target("avx2"), always_inline)) inline void storeRowsEight(const __m256 c[4], float (*rows)[4]) {
    const __m256 t0 = _mm256_unpacklo_ps(c[0], c[1]), t1 = _mm256_unpackhi_ps(c[0], c[1]);
    const __m256 t2 = _mm256_unpacklo_ps(c[2], c[3]), t3 = _mm256_unpackhi_ps(c[2], c[3]);
    // Each register the rows of two pixels: p0 of pixels 0 and 4, p1 of 1 and 5, and so on.
    const __m256 p0 = _mm256_shuffle_ps(t0, t2, 0x44), p1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 p2 = _mm256_shuffle_ps(t1, t3, 0x44), p3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    float* out = rows[0];
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(p0, p1, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(p2, p3, 0x20));
    _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(p0, p1, 0x31));
    _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(p2, p3, 0x31));
}

// The eight-lane steps the G-buffer and combining kernels share, each lane the one-pixel form's
// operations in its order.

// The unit vector of v (0 where its length is below kTiny).
__attribute__((target("avx2"), always_inline)) inline void unitEight(const __m256 v[3], __m256 n[3]) {
    const __m256 one = _mm256_set1_ps(1.0f), tiny = _mm256_set1_ps(kTiny);
    const __m256 length = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])), _mm256_mul_ps(v[2], v[2])));
    const __m256 inv = _mm256_and_ps(_mm256_cmp_ps(length, tiny, _CMP_GE_OQ), _mm256_div_ps(one, length));
    for (int c = 0; c < 3; ++c) n[c] = _mm256_mul_ps(v[c], inv);
}

// GBufferProgram's colours of eight normals: the unit vector biased into 0..1, alpha 1.
__attribute__((target("avx2"), always_inline)) inline void gbufferEight(const __m256 v[3], __m256 out[4]) {
    const __m256 half = _mm256_set1_ps(0.5f);
    __m256 n[3];
    unitEight(v, n);
    for (int c = 0; c < 3; ++c) out[c] = _mm256_add_ps(_mm256_mul_ps(n[c], half), half);
    out[3] = _mm256_set1_ps(1.0f);
}

// Components [0, count) of a run's varying at eight pixels k (their indices as floats): at +
// step x k, times w where the run is in perspective.
__attribute__((target("avx2"), always_inline)) inline void runValuesEight(const __m256* at, const __m256* step,
                                                                         int count, __m256 k, bool perspective,
                                                                         __m256 w, __m256* out) {
    for (int c = 0; c < count; ++c) {
        out[c] = _mm256_add_ps(at[c], _mm256_mul_ps(step[c], k));
        if (perspective) out[c] = _mm256_mul_ps(out[c], w);
    }
}

// The combining's constants in eight lanes: the ambient block's rows and a material's scale.
struct CombineEight {
    __m256 ca[3][4], cb[3][4], cc[3], times[4];
    bool scaled;
};
__attribute__((target("avx2"), always_inline)) inline void combineConstantsEight(const float (*a)[4], const float* scale,
                                                                                CombineEight& k) {
    for (int j = 0; j < 3; ++j) {
        for (int c = 0; c < 4; ++c) k.ca[j][c] = _mm256_set1_ps(a[2 + j][c]), k.cb[j][c] = _mm256_set1_ps(a[5 + j][c]);
        k.cc[j] = _mm256_set1_ps(a[8][j]);
    }
    for (int c = 0; c < 4; ++c) k.times[c] = _mm256_set1_ps(scale ? scale[c] : 1.0f);
    k.scaled = scale != nullptr;
}

// CombineProgram's colours of eight pixels: their normals v (not yet unit), albedos and the
// accumulated light's bytes; normalise, evaluateAmbient and the sum, then the scale.
__attribute__((target("avx2"), always_inline)) inline void combineEight(const CombineEight& k, const __m256 v[3],
                                                                       const __m256 albedo[4], __m256i texels,
                                                                       __m256 out[4]) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    __m256 n[3];
    unitEight(v, n);
    const __m256 n4[4] = {n[0], n[1], n[2], one};
    const __m256 quad[4] = {_mm256_mul_ps(n[0], n[1]), _mm256_mul_ps(n[1], n[2]), _mm256_mul_ps(n[2], n[2]),
                            _mm256_mul_ps(n[2], n[0])};
    const __m256 cross = _mm256_sub_ps(_mm256_mul_ps(n[0], n[0]), _mm256_mul_ps(n[1], n[1]));
    const __m256 lit[3] = {byteOverMaxAvx2<16>(texels), byteOverMaxAvx2<8>(texels), byteOverMaxAvx2<0>(texels)};
    for (int j = 0; j < 3; ++j) {
        __m256 e = zero;
        for (int c = 0; c < 4; ++c)
            e = _mm256_add_ps(e, _mm256_add_ps(_mm256_mul_ps(k.ca[j][c], n4[c]), _mm256_mul_ps(k.cb[j][c], quad[c])));
        const __m256 indirect = _mm256_max_ps(_mm256_add_ps(e, _mm256_mul_ps(k.cc[j], cross)), zero);
        out[j] = _mm256_mul_ps(albedo[j], _mm256_add_ps(lit[j], indirect));
    }
    out[3] = albedo[3];
    if (k.scaled)
        for (int c = 0; c < 4; ++c) out[c] = _mm256_mul_ps(out[c], k.times[c]);
}

// Eight pixels' rows of four floats from `rows` as four channel registers (lane k pixel k).
__attribute__((target("avx2"), always_inline)) inline void channelsEight(const float (*rows)[4], __m256 out[4]) {
    __m256 r[4];
    for (uint32_t j = 0; j < 4; ++j)
        r[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[j])), _mm_loadu_ps(rows[j + 4]), 1);
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    out[0] = _mm256_shuffle_ps(t0, t2, 0x44), out[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    out[2] = _mm256_shuffle_ps(t1, t3, 0x44), out[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// GBufferProgram's colours of the pixels of a span of eight or more in groups of eight: the
// normal normalised and biased in the one-pixel form's operations and order per lane, so the
// same floats. Answers the pixels shaded (all).
__attribute__((target("avx2"))) uint32_t gbufferLanes(const PixelSpan& span, float (*colours)[4]) {
    const float(*normals)[4] = span.values[kTexCoord1];
    for (uint32_t i = 0; i < span.count; i += 8) {
        // The last group ends at the span's end (its first pixels shaded again alike).
        if (i + 8 > span.count) i = span.count - 8;
        __m256 v[4], out[4];
        channelsEight(normals + i, v);
        gbufferEight(v, out);
        storeRowsEight(out, colours + i);
    }
    return span.count;
}

// GBufferProgram's colours of a run of eight pixels or more, eight at a time: each group's
// normal made in lanes from the run's steps as the span interpolation makes it, then
// gbufferLanes' operations, so the same floats. Answers the pixels shaded (all).
__attribute__((target("avx2"))) uint32_t gbufferRunLanes(const PixelRun& run, float (*colours)[4]) {
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    __m256 at[3], step[3];
    for (int c = 0; c < 3; ++c)
        at[c] = _mm256_set1_ps(run.at[kTexCoord1][c]), step[c] = _mm256_set1_ps(run.step[kTexCoord1][c]);
    for (uint32_t i = 0; i < run.count; i += 8) {
        // The last group ends at the run's end (its first pixels shaded again alike).
        if (i + 8 > run.count) i = run.count - 8;
        const __m256 k = _mm256_add_ps(_mm256_set1_ps(float(run.first + i)), lane);
        const __m256 w = run.perspective ? _mm256_loadu_ps(run.w + i) : _mm256_set1_ps(1.0f);
        __m256 v[3], out[4];
        runValuesEight(at, step, 3, k, run.perspective, w, v);
        gbufferEight(v, out);
        storeRowsEight(out, colours + i);
    }
    return run.count;
}

// DepthCopyProgram's copies of the packed depths of a row of eight texels or more in groups of
// eight: each byte over 255 (the table's quotient, the same float), alpha 1. Answers the pixels
// copied (all).
__attribute__((target("avx2"))) uint32_t depthCopyLanes(const uint8_t* row, uint32_t count, float (*colours)[4]) {
    for (uint32_t i = 0; i < count; i += 8) {
        // The last group ends at the row's end (its first pixels copied again alike).
        if (i + 8 > count) i = count - 8;
        const __m256i texels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(i) * 4));
        const __m256 channels[4] = {byteOverMaxAvx2<16>(texels), byteOverMaxAvx2<8>(texels), byteOverMaxAvx2<0>(texels),
                                    _mm256_set1_ps(1.0f)};
        storeRowsEight(channels, colours + i);
    }
    return count;
}

// CombineProgram's colours (before the tone map) of the pixels of a span of eight or more in
// groups of eight, the accumulated light from its bytes: normalise, evaluateAmbient and the sum
// in their operations and order per lane (no fused multiply-add), so the same floats; each
// channel then times scale's where it is given. Answers the pixels shaded (all).
__attribute__((target("avx2"))) uint32_t combineLanes(const float (*a)[4], const uint8_t* light, const PixelSpan& span,
                                                      float (*colours)[4], const float* scale) {
    CombineEight k;
    combineConstantsEight(a, scale, k);
    const float(*normals)[4] = span.values[kTexCoord1];
    const float(*albedos)[4] = span.values[VaryingColor0];
    for (uint32_t i = 0; i < span.count; i += 8) {
        // The last group ends at the span's end (its first pixels shaded again alike).
        if (i + 8 > span.count) i = span.count - 8;
        __m256 v[4], albedo[4], out[4];
        channelsEight(normals + i, v);
        channelsEight(albedos + i, albedo);
        combineEight(k, v, albedo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(light + size_t(i) * 4)), out);
        storeRowsEight(out, colours + i);
    }
    return span.count;
}

// GCC 12's AVX-512 intrinsics start from undefined registers, which -Wuninitialized reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The AVX-512 forms below: F for the lanes, BW for byte shuffles, DQ for the halves' moves.
#define JX_LANES16 __attribute__((target("avx2,avx512f,avx512bw,avx512dq")))

// byteOverMaxAvx2 of sixteen words: the byte spread into the three low bytes of its word, over
// 2^24 - 1 by overMax24Avx2's operations (the scaled conversion, one added to the bits of a
// word above 0).
template <int Shift>
JX_LANES16 __attribute__((always_inline)) inline __m512 byteOverMax16(__m512i words) {
    static_assert(Shift == 0 || Shift == 8 || Shift == 16 || Shift == 24);
    constexpr char k = char(Shift / 8), z = char(0x80), s = char(Shift / 8 + 4), t = char(Shift / 8 + 8),
                   u = char(Shift / 8 + 12);
    const __m512i spread = _mm512_broadcast_i32x4(_mm_setr_epi8(k, k, k, z, s, s, s, z, t, t, t, z, u, u, u, z));
    const __m512i a = _mm512_shuffle_epi8(words, spread);
    const __m512i scaled = _mm512_castps_si512(_mm512_mul_ps(_mm512_cvtepi32_ps(a), _mm512_set1_ps(0x1p-24f)));
    const __mmask16 above = _mm512_cmpgt_epi32_mask(a, _mm512_setzero_si512());
    return _mm512_castsi512_ps(_mm512_mask_add_epi32(scaled, above, scaled, _mm512_set1_epi32(1)));
}

JX_LANES16 __attribute__((always_inline)) inline __m512 one16() { return _mm512_set1_ps(1.0f); }

// Sixteen pixels' rows of four floats from `rows` as four channel registers in pixel order
// (lane k pixel k), each half by the eight-pixel turn.
JX_LANES16 __attribute__((always_inline)) inline void channels16(const float (*rows)[4], __m512 out[4]) {
    __m256 half[2][4];
    for (int h = 0; h < 2; ++h) {
        const float(*r8)[4] = rows + 8 * h;
        __m256 r[4];
        for (uint32_t j = 0; j < 4; ++j)
            r[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(r8[j])), _mm_loadu_ps(r8[j + 4]), 1);
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        half[h][0] = _mm256_shuffle_ps(t0, t2, 0x44), half[h][1] = _mm256_shuffle_ps(t0, t2, 0xEE);
        half[h][2] = _mm256_shuffle_ps(t1, t3, 0x44), half[h][3] = _mm256_shuffle_ps(t1, t3, 0xEE);
    }
    for (int c = 0; c < 4; ++c) out[c] = _mm512_insertf32x8(_mm512_castps256_ps512(half[0][c]), half[1][c], 1);
}

// Sixteen pixels' four channel registers (pixel order) as rows of four from `rows` on.
JX_LANES16 __attribute__((always_inline)) inline void storeRows16(const __m512 c[4], float (*rows)[4]) {
    const __m256 low[4] = {_mm512_castps512_ps256(c[0]), _mm512_castps512_ps256(c[1]), _mm512_castps512_ps256(c[2]),
                           _mm512_castps512_ps256(c[3])};
    const __m256 high[4] = {_mm512_extractf32x8_ps(c[0], 1), _mm512_extractf32x8_ps(c[1], 1),
                            _mm512_extractf32x8_ps(c[2], 1), _mm512_extractf32x8_ps(c[3], 1)};
    storeRowsEight(low, rows);
    storeRowsEight(high, rows + 8);
}

// The sixteen-lane steps of the G-buffer and combining kernels, as their eight-lane ones.

// The unit vector of v (0 where its length is below kTiny: a zeroing mask in place of the and
// with the comparison, both +0).
JX_LANES16 __attribute__((always_inline)) inline void unit16(const __m512 v[3], __m512 n[3]) {
    const __m512 one = _mm512_set1_ps(1.0f), tiny = _mm512_set1_ps(kTiny);
    const __m512 length = _mm512_sqrt_ps(
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(v[0], v[0]), _mm512_mul_ps(v[1], v[1])), _mm512_mul_ps(v[2], v[2])));
    const __m512 inv = _mm512_maskz_div_ps(_mm512_cmp_ps_mask(length, tiny, _CMP_GE_OQ), one, length);
    for (int c = 0; c < 3; ++c) n[c] = _mm512_mul_ps(v[c], inv);
}

JX_LANES16 __attribute__((always_inline)) inline void runValues16(const __m512* at, const __m512* step, int count,
                                                                  __m512 k, bool perspective, __m512 w, __m512* out) {
    for (int c = 0; c < count; ++c) {
        out[c] = _mm512_add_ps(at[c], _mm512_mul_ps(step[c], k));
        if (perspective) out[c] = _mm512_mul_ps(out[c], w);
    }
}

struct Combine16 {
    __m512 ca[3][4], cb[3][4], cc[3], times[4];
    bool scaled;
};
JX_LANES16 __attribute__((always_inline)) inline void combineConstants16(const float (*a)[4], const float* scale,
                                                                         Combine16& k) {
    for (int j = 0; j < 3; ++j) {
        for (int c = 0; c < 4; ++c) k.ca[j][c] = _mm512_set1_ps(a[2 + j][c]), k.cb[j][c] = _mm512_set1_ps(a[5 + j][c]);
        k.cc[j] = _mm512_set1_ps(a[8][j]);
    }
    for (int c = 0; c < 4; ++c) k.times[c] = _mm512_set1_ps(scale ? scale[c] : 1.0f);
    k.scaled = scale != nullptr;
}

JX_LANES16 __attribute__((always_inline)) inline void combine16(const Combine16& k, const __m512 v[3],
                                                                const __m512 albedo[4], __m512i texels, __m512 out[4]) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    __m512 n[3];
    unit16(v, n);
    const __m512 n4[4] = {n[0], n[1], n[2], one};
    const __m512 quad[4] = {_mm512_mul_ps(n[0], n[1]), _mm512_mul_ps(n[1], n[2]), _mm512_mul_ps(n[2], n[2]),
                            _mm512_mul_ps(n[2], n[0])};
    const __m512 cross = _mm512_sub_ps(_mm512_mul_ps(n[0], n[0]), _mm512_mul_ps(n[1], n[1]));
    const __m512 lit[3] = {byteOverMax16<16>(texels), byteOverMax16<8>(texels), byteOverMax16<0>(texels)};
    for (int j = 0; j < 3; ++j) {
        __m512 e = zero;
        for (int c = 0; c < 4; ++c)
            e = _mm512_add_ps(e, _mm512_add_ps(_mm512_mul_ps(k.ca[j][c], n4[c]), _mm512_mul_ps(k.cb[j][c], quad[c])));
        const __m512 indirect = _mm512_max_ps(_mm512_add_ps(e, _mm512_mul_ps(k.cc[j], cross)), zero);
        out[j] = _mm512_mul_ps(albedo[j], _mm512_add_ps(lit[j], indirect));
    }
    out[3] = albedo[3];
    if (k.scaled)
        for (int c = 0; c < 4; ++c) out[c] = _mm512_mul_ps(out[c], k.times[c]);
}

// combineLanes sixteen pixels at a time (a span of sixteen or more): each lane the same
// operations in the same order, the unit vector's zero lanes (a length below kTiny) by a
// zeroing mask in place of the and with the comparison (both +0), so the same floats.
JX_LANES16 uint32_t combineLanes16(const float (*a)[4], const uint8_t* light, const PixelSpan& span,
                                   float (*colours)[4], const float* scale) {
    Combine16 k;
    combineConstants16(a, scale, k);
    const float(*normals)[4] = span.values[kTexCoord1];
    const float(*albedos)[4] = span.values[VaryingColor0];
    for (uint32_t i = 0; i < span.count; i += 16) {
        // The last group ends at the span's end (its first pixels shaded again alike).
        if (i + 16 > span.count) i = span.count - 16;
        __m512 v[4], albedo[4], out[4];
        channels16(normals + i, v);
        channels16(albedos + i, albedo);
        combine16(k, v, albedo, _mm512_loadu_si512(light + size_t(i) * 4), out);
        storeRows16(out, colours + i);
    }
    return span.count;
}

// The combining of a run (PixelRun) of eight pixels or more, eight at a time: each group's
// normals and colours made in lanes from the run's steps as the device's span interpolation
// makes them ((at + step x float(first + i)) x w[i], each operation rounded), then
// combineLanes' operations, so the same floats as shade gives for the values the run describes.
// `light` the accumulation's bytes of the run's pixels. Answers the pixels shaded (all).
__attribute__((target("avx2"))) uint32_t combineRunLanes(const float (*a)[4], const uint8_t* light, const PixelRun& run,
                                                         float (*colours)[4], const float* scale) {
    CombineEight k;
    combineConstantsEight(a, scale, k);
    __m256 nAt[3], nStep[3], cAt[4], cStep[4];
    for (int c = 0; c < 3; ++c)
        nAt[c] = _mm256_set1_ps(run.at[kTexCoord1][c]), nStep[c] = _mm256_set1_ps(run.step[kTexCoord1][c]);
    for (int c = 0; c < 4; ++c)
        cAt[c] = _mm256_set1_ps(run.at[VaryingColor0][c]), cStep[c] = _mm256_set1_ps(run.step[VaryingColor0][c]);
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t i = 0; i < run.count; i += 8) {
        // The last group ends at the run's end (its first pixels shaded again alike).
        if (i + 8 > run.count) i = run.count - 8;
        // float(first + i + lane) exactly (pixel indices far below 2^24).
        const __m256 at = _mm256_add_ps(_mm256_set1_ps(float(run.first + i)), lane);
        const __m256 w = run.perspective ? _mm256_loadu_ps(run.w + i) : _mm256_set1_ps(1.0f);
        __m256 v[3], albedo[4], out[4];
        runValuesEight(nAt, nStep, 3, at, run.perspective, w, v);
        runValuesEight(cAt, cStep, 4, at, run.perspective, w, albedo);
        combineEight(k, v, albedo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(light + size_t(i) * 4)), out);
        storeRowsEight(out, colours + i);
    }
    return run.count;
}

// gbufferRunLanes sixteen pixels at a time (a run of sixteen or more).
JX_LANES16 uint32_t gbufferRunLanes16(const PixelRun& run, float (*colours)[4]) {
    const __m512 one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
    const __m512 lane = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512 at[3], step[3];
    for (int c = 0; c < 3; ++c)
        at[c] = _mm512_set1_ps(run.at[kTexCoord1][c]), step[c] = _mm512_set1_ps(run.step[kTexCoord1][c]);
    for (uint32_t i = 0; i < run.count; i += 16) {
        if (i + 16 > run.count) i = run.count - 16;
        const __m512 k = _mm512_add_ps(_mm512_set1_ps(float(run.first + i)), lane);
        const __m512 w = run.perspective ? _mm512_loadu_ps(run.w + i) : one;
        __m512 v[3], n[3], out[4];
        runValues16(at, step, 3, k, run.perspective, w, v);
        unit16(v, n);
        for (int c = 0; c < 3; ++c) out[c] = _mm512_add_ps(_mm512_mul_ps(n[c], half), half);
        out[3] = one;
        storeRows16(out, colours + i);
    }
    return run.count;
}

// combineRunLanes sixteen pixels at a time (a run of sixteen or more), combineLanes16's
// operations on the lanes made from the steps.
JX_LANES16 uint32_t combineRunLanes16(const float (*a)[4], const uint8_t* light, const PixelRun& run,
                                      float (*colours)[4], const float* scale) {
    Combine16 k;
    combineConstants16(a, scale, k);
    __m512 nAt[3], nStep[3], cAt[4], cStep[4];
    for (int c = 0; c < 3; ++c)
        nAt[c] = _mm512_set1_ps(run.at[kTexCoord1][c]), nStep[c] = _mm512_set1_ps(run.step[kTexCoord1][c]);
    for (int c = 0; c < 4; ++c)
        cAt[c] = _mm512_set1_ps(run.at[VaryingColor0][c]), cStep[c] = _mm512_set1_ps(run.step[VaryingColor0][c]);
    const __m512 lane = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (uint32_t i = 0; i < run.count; i += 16) {
        if (i + 16 > run.count) i = run.count - 16;
        const __m512 at = _mm512_add_ps(_mm512_set1_ps(float(run.first + i)), lane);
        const __m512 w = run.perspective ? _mm512_loadu_ps(run.w + i) : _mm512_set1_ps(1.0f);
        __m512 v[3], albedo[4], out[4];
        runValues16(nAt, nStep, 3, at, run.perspective, w, v);
        runValues16(cAt, cStep, 4, at, run.perspective, w, albedo);
        combine16(k, v, albedo, _mm512_loadu_si512(light + size_t(i) * 4), out);
        storeRows16(out, colours + i);
    }
    return run.count;
}
#pragma GCC diagnostic pop
#endif

template <ToneOperator Op>
class CombineProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingColor0) | varyingBit(kTexCoord1); }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return kLightToneMapRegister + 1; }
    // It kills no pixel and reads no derivative: the device may test depth first and shade only
    // from the first passing pixel of a span to the last.
    bool mayDiscard() const override { return false; }
    bool readsPassedPixelsOnly() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        combineAccumulatedLight(samplerAt(ctx, 0), registers(ctx, kAmbientFirst), span, colours);
        applyToneMap(Op, toneBlock(ctx), colours, span.count);
    }
    bool shadeRun(const ProgramContext& ctx, const PixelRun& run, float (*colours)[4], uint8_t*) const override {
        if (!combineAccumulatedLightRun(samplerAt(ctx, 0), registers(ctx, kAmbientFirst), run, colours)) return false;
        applyToneMap(Op, toneBlock(ctx), colours, run.count);
        return true;
    }
};

template <LightShape Shape>
class DeferredProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return 0; }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return kInvViewProjFirst + 4; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        const Sampler* gbuffer = samplerAt(ctx, 0);
        const Sampler* depth = samplerAt(ctx, 1);
        const float(*light)[4] = registers(ctx, 0);
        const float(*inv)[4] = registers(ctx, kInvViewProjFirst);
        const DeferredSurface surface(gbuffer, depth);
        surface.light(Shape, light, inv, span.x, span.y, span.count, colours, nullptr, killed);
    }
};

template <LightShape S>
constexpr BuiltinProgram deferred(std::string_view name) {
    return {name, ShaderStage::Pixel, nullptr, &pixelSingleton<DeferredProgram<S>>};
}

// A deferred light read through the light mask: the light at the pixel, then the mask's factors
// of the groups its shadow weights choose.
template <LightShape Shape, LightMaskGroups Groups>
class DeferredMaskedProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return 0; }
    uint32_t samplersRead() const override { return 7u; }
    uint32_t floatConstantsRead() const override { return kInvViewProjFirst + 4; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t* killed) const override {
        const float(*light)[4] = registers(ctx, 0);
        const DeferredSurface surface(samplerAt(ctx, 0), samplerAt(ctx, 1));
        surface.lightMasked(Shape, Groups, light, registers(ctx, kInvViewProjFirst), samplerAt(ctx, 2), span.x, span.y,
                            span.count, colours, killed);
    }
};

template <LightShape S, LightMaskGroups G>
constexpr BuiltinProgram masked(std::string_view name) {
    return {name, ShaderStage::Pixel, nullptr, &pixelSingleton<DeferredMaskedProgram<S, G>>};
}

#define JX_DEFERRED_MASKED(KIND, SHAPE)                                                     \
    masked<LightShape::SHAPE, LightMaskGroups::Group0>("LightDeferred" KIND "Mask0PS"),     \
        masked<LightShape::SHAPE, LightMaskGroups::Group1>("LightDeferred" KIND "Mask1PS"), \
        masked<LightShape::SHAPE, LightMaskGroups::Both>("LightDeferred" KIND "Mask01PS")

// The forward and combining programs by operator ("" and "Tone1" .. "Tone4", as
// toneOperatorSuffix names them).
#define JX_LIT_BY_OPERATOR(KIND, SHAPE)                                                                      \
    {"LightForward" KIND "PS", ShaderStage::Pixel, nullptr,                                                  \
     &pixelSingleton<ForwardProgram<LightShape::SHAPE, ToneOperator::Exposure>>},                            \
        {"LightForward" KIND "Tone1PS", ShaderStage::Pixel, nullptr,                                         \
         &pixelSingleton<ForwardProgram<LightShape::SHAPE, ToneOperator::Clamp>>},                           \
        {"LightForward" KIND "Tone2PS", ShaderStage::Pixel, nullptr,                                         \
         &pixelSingleton<ForwardProgram<LightShape::SHAPE, ToneOperator::Reinhard>>},                        \
        {"LightForward" KIND "Tone3PS", ShaderStage::Pixel, nullptr,                                         \
         &pixelSingleton<ForwardProgram<LightShape::SHAPE, ToneOperator::Exponential>>},                     \
        {"LightForward" KIND "Tone4PS", ShaderStage::Pixel, nullptr,                                         \
         &pixelSingleton<ForwardProgram<LightShape::SHAPE, ToneOperator::Filmic>>}

// Constant-initialised: the registry may read it while other files are being initialised.
constexpr BuiltinProgram kPrograms[] = {
    {kLitMeshVS, ShaderStage::Vertex, &vertexSingleton<LitMeshProgram>, nullptr},
    {kLightVolumeVS, ShaderStage::Vertex, &vertexSingleton<LightVolumeProgram>, nullptr},
    {kLightGBufferPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GBufferProgram>},
    {kLightGBufferDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GBufferDepthProgram>},
    {kLightDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<DepthProgram>},
    {kLightDepthCopyPS, ShaderStage::Pixel, nullptr, &pixelSingleton<DepthCopyProgram>},
    {kLightCombinePS, ShaderStage::Pixel, nullptr, &pixelSingleton<CombineProgram<ToneOperator::Exposure>>},
    {"LightCombineTone1PS", ShaderStage::Pixel, nullptr, &pixelSingleton<CombineProgram<ToneOperator::Clamp>>},
    {"LightCombineTone2PS", ShaderStage::Pixel, nullptr, &pixelSingleton<CombineProgram<ToneOperator::Reinhard>>},
    {"LightCombineTone3PS", ShaderStage::Pixel, nullptr, &pixelSingleton<CombineProgram<ToneOperator::Exponential>>},
    {"LightCombineTone4PS", ShaderStage::Pixel, nullptr, &pixelSingleton<CombineProgram<ToneOperator::Filmic>>},
    JX_LIT_BY_OPERATOR("Ambient", Ambient),
    JX_LIT_BY_OPERATOR("Infinite", Infinite),
    JX_LIT_BY_OPERATOR("Point", Point),
    JX_LIT_BY_OPERATOR("PointRange", PointRange),
    JX_LIT_BY_OPERATOR("Spot", Spot),
    JX_LIT_BY_OPERATOR("SpotRange", SpotRange),
    JX_LIT_BY_OPERATOR("Capsule", Capsule),
    JX_LIT_BY_OPERATOR("Cuboid", Cuboid),
    deferred<LightShape::Infinite>("LightDeferredInfinitePS"),
    deferred<LightShape::Point>("LightDeferredPointPS"),
    deferred<LightShape::PointRange>("LightDeferredPointRangePS"),
    deferred<LightShape::Spot>("LightDeferredSpotPS"),
    deferred<LightShape::SpotRange>("LightDeferredSpotRangePS"),
    deferred<LightShape::Capsule>("LightDeferredCapsulePS"),
    deferred<LightShape::Cuboid>("LightDeferredCuboidPS"),
    JX_DEFERRED_MASKED("Infinite", Infinite),
    JX_DEFERRED_MASKED("Point", Point),
    JX_DEFERRED_MASKED("PointRange", PointRange),
    JX_DEFERRED_MASKED("Spot", Spot),
    JX_DEFERRED_MASKED("SpotRange", SpotRange),
    JX_DEFERRED_MASKED("Capsule", Capsule),
    JX_DEFERRED_MASKED("Cuboid", Cuboid),
};
#undef JX_LIT_BY_OPERATOR
#undef JX_DEFERRED_MASKED

}  // namespace

bool setForwardLightLanes(bool on) { return gForwardLightLanes.exchange(on); }
bool setMeshVertexLanes(bool on) { return gMeshVertexLanes.exchange(on); }

std::string lightForwardProgram(LightShape shape, ToneOperator op) {
    return std::string("LightForward") + kShapeNames[uint32_t(shape) % kLightShapeCount] +
           toneOperatorSuffix(op) + "PS";
}

std::string lightCombineProgram(ToneOperator op) {
    return std::string("LightCombine") + toneOperatorSuffix(op) + "PS";
}

std::string lightDeferredProgram(LightShape shape) {
    return std::string("LightDeferred") + kShapeNames[uint32_t(shape) % kLightShapeCount] + "PS";
}

std::string lightDeferredMaskedProgram(LightShape shape, LightMaskGroups groups) {
    static constexpr const char* kGroups[kLightMaskGroupsCount] = {"Mask0", "Mask1", "Mask01"};
    return std::string("LightDeferred") + kShapeNames[uint32_t(shape) % kLightShapeCount] +
           kGroups[uint32_t(groups) % kLightMaskGroupsCount] + "PS";
}

std::span<const BuiltinProgram> lightPrograms() { return kPrograms; }

void combineAccumulatedLight(const Sampler* light, const float (*ambient)[4], const PixelSpan& span,
                             float (*colours)[4], const float* scale) {
    const PixelTexels accumulation(light);
    uint32_t i = 0;
#if JX_LIGHT_LANES
    if (span.count >= 8 && deferredLanesAvailable())
        if (const uint8_t* bytes = accumulation.rowBytes(span.x, span.y, span.count))
            i = span.count >= 16 && deferredLanes16() ? combineLanes16(ambient, bytes, span, colours, scale)
                                                       : combineLanes(ambient, bytes, span, colours, scale);
#endif
    for (; i < span.count; ++i) {
        const float* albedo = span.values[VaryingColor0][i];
        float n[3], indirect[3], texel[4];
        normalise(span.values[kTexCoord1][i], n);
        evaluateAmbient(ambient, n, indirect);
        accumulation.read(span.x + int32_t(i), span.y, texel);
        for (int k = 0; k < 3; ++k) colours[i][k] = albedo[k] * (texel[k] + indirect[k]);
        colours[i][3] = albedo[3];
        if (scale)
            for (int k = 0; k < 4; ++k) colours[i][k] *= scale[k];
    }
}

bool combineAccumulatedLightRun(const Sampler* light, const float (*ambient)[4], const PixelRun& run,
                                float (*colours)[4], const float* scale) {
#if JX_LIGHT_LANES
    if (!deferredLanesAvailable() || run.colourScale) return false;
    const PixelTexels accumulation(light);
    const uint8_t* bytes = run.count >= 8 ? accumulation.rowBytes(run.x, run.y, run.count) : nullptr;
    if (bytes) {
        if (run.count >= 16 && deferredLanes16())
            combineRunLanes16(ambient, bytes, run, colours, scale);
        else
            combineRunLanes(ambient, bytes, run, colours, scale);
        return true;
    }
    // Short runs and runs whose texels are not read from their bytes: each pixel's values from
    // the steps, then the pixel-by-pixel combining.
    for (uint32_t i = 0; i < run.count; ++i) {
        const float k = float(run.first + i);
        float n[4], albedo[4];
        for (int c = 0; c < 4; ++c) {
            n[c] = run.at[kTexCoord1][c] + run.step[kTexCoord1][c] * k;
            albedo[c] = run.at[VaryingColor0][c] + run.step[VaryingColor0][c] * k;
            if (run.perspective) n[c] *= run.w[i], albedo[c] *= run.w[i];
        }
        float unitNormal[3], indirect[3], texel[4];
        normalise(n, unitNormal);
        evaluateAmbient(ambient, unitNormal, indirect);
        accumulation.read(run.x + int32_t(i), run.y, texel);
        for (int c = 0; c < 3; ++c) colours[i][c] = albedo[c] * (texel[c] + indirect[c]);
        colours[i][3] = albedo[3];
        if (scale)
            for (int c = 0; c < 4; ++c) colours[i][c] *= scale[c];
    }
    return true;
#else
    (void)light, (void)ambient, (void)run, (void)colours, (void)scale;
    return false;
#endif
}

bool addLightProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kLitMeshVS || name == kLightVolumeVS) {
        w.addConstant(floatConstant("CameraViewProj", 0, 4, 4));
        w.addConstant(floatConstant("WorldRows", 4, 3, 4));
        return true;
    }
    if (name == kLightGBufferPS || name == kLightGBufferDepthPS || name == kLightDepthPS) return true;
    if (name == kLightDepthCopyPS) {
        w.addConstant(samplerConstant("DepthMap", 0));
        return true;
    }
    if (name.rfind("LightCombine", 0) == 0) {
        w.addConstant(samplerConstant("LightAccumulation", 0));
        w.addConstant(floatConstant("AmbientBlock", kAmbientFirst, 1, 4, kAmbientRegisters));
        w.addConstant(floatConstant("ToneMap", kLightToneMapRegister, 1, 4));
        return true;
    }
    if (name.rfind("LightForward", 0) == 0) {
        w.addConstant(floatConstant("LightBlock", 0, 1, 4, kLightRegisters));
        w.addConstant(floatConstant("AmbientBlock", kAmbientFirst, 1, 4, kAmbientRegisters));
        w.addConstant(floatConstant("ToneMap", kLightToneMapRegister, 1, 4));
        return true;
    }
    if (name.rfind("LightDeferred", 0) == 0) {
        w.addConstant(samplerConstant("GBuffer", 0));
        w.addConstant(samplerConstant("DepthMap", 1));
        if (name.find("Mask") != std::string_view::npos) w.addConstant(samplerConstant("LightMask", 2));
        w.addConstant(floatConstant("LightBlock", 0, 1, 4, kLightRegisters));
        w.addConstant(floatConstant("CameraInvViewProj", kInvViewProjFirst, 4, 4));
        return true;
    }
    return false;
}

void evaluateLight(LightShape shape, const float (*b)[4], const float* p, const float* n,
                   float out[3]) {
    float towards[3] = {0.0f, 0.0f, 0.0f};
    float strength = 0.0f;
    switch (shape) {
        case LightShape::Ambient: break;
        case LightShape::Infinite: {
            normalise(b[1], towards);
            strength = 1.0f;
            break;
        }
        case LightShape::Point:
        case LightShape::PointRange:
        case LightShape::Spot:
        case LightShape::SpotRange: {
            strength = fromPoint(b, b[0], p, towards);
            // The spot form: a point light has a cone cosine every direction passes.
            float axis[3];
            normalise(b[1], axis);
            const float k = -dot3(towards, axis);
            strength *= saturate((k - b[3][2]) * b[3][3]);
            const bool limited = shape == LightShape::PointRange || shape == LightShape::SpotRange;
            if (limited && !insideRange(b, p)) strength = 0.0f;
            break;
        }
        case LightShape::Capsule: {
            const float* a = b[0];
            const float e[3] = {b[1][0] - a[0], b[1][1] - a[1], b[1][2] - a[2]};
            const float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
            const float len2 = dot3(e, e);
            // A capsule whose ends coincide lights as a point.
            const float t = len2 >= kTiny ? std::clamp(dot3(ap, e) / len2, 0.0f, 1.0f) : 0.0f;
            const float closest[3] = {a[0] + e[0] * t, a[1] + e[1] * t, a[2] + e[2] * t};
            strength = fromPoint(b, closest, p, towards);
            break;
        }
        case LightShape::Cuboid: strength = cuboidStrength(b, p, towards); break;
    }
    const float lambert = std::max(0.0f, dot3(n, towards)) * strength;
    for (int k = 0; k < 3; ++k) out[k] = b[2][k] * lambert;
}

PixelTexels::PixelTexels(const Sampler* s) : sampler_(s) {
    const float* size = s ? s->levelSize() : nullptr;
    width_ = size && size[0] > 0.0f ? int32_t(size[0]) : 0;
    height_ = size && size[1] > 0.0f ? int32_t(size[1]) : 0;
    base_ = s && width_ > 0 && height_ > 0 ? s->plainArgbLevel0(&pitch_, &xrgb_) : nullptr;
}

const uint8_t* PixelTexels::bytes(int32_t x, int32_t y) const {
    if (!base_) return nullptr;
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    return base_ + pitch_ * size_t(y) + size_t(x) * 4;
}

void PixelTexels::read(int32_t x, int32_t y, float out[4]) const {
    if (const uint8_t* p = bytes(x, y)) {
        out[0] = float(p[2]) / 255.0f;
        out[1] = float(p[1]) / 255.0f;
        out[2] = float(p[0]) / 255.0f;
        out[3] = xrgb_ ? 1.0f : float(p[3]) / 255.0f;
        return;
    }
    readAtPixel(sampler_, x, y, out);
}

bool DeferredSurface::at(const float (*inv)[4], int32_t x, int32_t y, float position[3], float normal[3]) const {
    const int32_t w = gbuffer_.width(), h = gbuffer_.height();
    if (w <= 0 || h <= 0) return false;
    float g[4];
    gbuffer_.read(x, y, g);
    if (!(g[3] > 0.0f)) return false;
    float depth;
    if (const uint8_t* p = depth_.bytes(x, y)) {
        depth = packedDepthOfBytes(p);
    } else {
        float z[4];
        depth_.read(x, y, z);
        depth = unpackDepth(z);
    }
    // The device samples pixel (x, y) at the integer screen point (x, y) (Direct3D 9's pixel
    // centres): that point's place in the viewport, whose edges are at -1 and 1. (The texels
    // are read at their own centres above.)
    const float ndc[4] = {float(x) / float(w) * 2.0f - 1.0f, 1.0f - float(y) / float(h) * 2.0f, depth, 1.0f};
    float q[4];
    for (int c = 0; c < 4; ++c) q[c] = ndc[0] * inv[0][c] + ndc[1] * inv[1][c] + ndc[2] * inv[2][c] + inv[3][c];
    if (!(std::fabs(q[3]) >= kTiny)) return false;
    for (int k = 0; k < 3; ++k) position[k] = q[k] / q[3];
    const float encoded[3] = {g[0] * 2.0f - 1.0f, g[1] * 2.0f - 1.0f, g[2] * 2.0f - 1.0f};
    normalise(encoded, normal);
    return true;
}

namespace {

// The shapes the deferred lanes compute (the others go pixel by pixel).
constexpr bool deferredLaneShape(LightShape shape) {
    return shape == LightShape::Point || shape == LightShape::PointRange || shape == LightShape::Spot ||
           shape == LightShape::SpotRange || shape == LightShape::Capsule;
}

#if JX_LIGHT_LANES
// One pixel of eight lanes written out: its colour, kill and position.
struct DeferredEight {
    alignas(32) float colour[3][8];
    alignas(32) float position[3][8];
    alignas(32) uint32_t alive[8];
};

// Eight pixels (x .. x + 7 of a row) of a deferred light from the G-buffer's and the packed
// depth's bytes: DeferredSurface::at and evaluateLight's operations in their order, each lane
// a pixel (no fused multiply-add), so the same floats. ndcY is the row's ndc y, ndcYRow its
// products with the inverse's second row; towards the light's normalised axis (the spot form),
// edge and edgeLength2 the capsule's segment and its squared length.
struct DeferredConstants {
    PackedDepthUnproject8 unproject;
    const float* columns;  // the ndc x of the row's columns (packedDepthColumnsNdc)
    __m256 source[3], colour[3], fall[2], cone[2], axis[3];
    __m256 range[3][4];
    __m256 edge[3];
    bool segment;  // the capsule's ends apart (else it lights as a point at its first end)
    __m256 edgeLength2;
};

template <LightShape Shape>
__attribute__((target("avx2"))) void deferredEight(const DeferredConstants& k, const uint8_t* gbuffer,
                                                   const uint8_t* depth, bool opaque, int32_t x, DeferredEight& out) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    const __m256 tiny = _mm256_set1_ps(kTiny);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gbuffer));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth));
    const __m256 gr = byteOverMaxAvx2<16>(g), gg = byteOverMaxAvx2<8>(g), gb = byteOverMaxAvx2<0>(g);
    const __m256 ga = opaque ? one : byteOverMaxAvx2<24>(g);
    __m256 alive = _mm256_cmp_ps(ga, zero, _CMP_GT_OQ);
    __m256 z, q[4];
    unprojectPackedDepth8At(k.unproject, d, _mm256_loadu_ps(k.columns + x), z, q);
    alive = _mm256_and_ps(alive, _mm256_cmp_ps(_mm256_and_ps(q[3], absMask), tiny, _CMP_GE_OQ));
    const __m256 p[3] = {_mm256_div_ps(q[0], q[3]), _mm256_div_ps(q[1], q[3]), _mm256_div_ps(q[2], q[3])};
    // The source: the light's position, or the capsule's point nearest the pixel.
    __m256 source[3] = {k.source[0], k.source[1], k.source[2]};
    if constexpr (Shape == LightShape::Capsule) {
        if (k.segment) {
            const __m256 ap[3] = {_mm256_sub_ps(p[0], k.source[0]), _mm256_sub_ps(p[1], k.source[1]),
                                  _mm256_sub_ps(p[2], k.source[2])};
            const __m256 along =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ap[0], k.edge[0]), _mm256_mul_ps(ap[1], k.edge[1])),
                              _mm256_mul_ps(ap[2], k.edge[2]));
            const __m256 v = _mm256_div_ps(along, k.edgeLength2);
            // std::clamp(v, 0, 1): 0 below 0, 1 above 1, v itself otherwise (a NaN too).
            __m256 t = _mm256_blendv_ps(v, one, _mm256_cmp_ps(one, v, _CMP_LT_OQ));
            t = _mm256_blendv_ps(t, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
            for (int c = 0; c < 3; ++c) source[c] = _mm256_add_ps(k.source[c], _mm256_mul_ps(k.edge[c], t));
        } else {
            for (int c = 0; c < 3; ++c) source[c] = _mm256_add_ps(k.source[c], _mm256_mul_ps(k.edge[c], zero));
        }
    }
    const __m256 v[3] = {_mm256_sub_ps(source[0], p[0]), _mm256_sub_ps(source[1], p[1]),
                         _mm256_sub_ps(source[2], p[2])};
    // (unit's length.)
    const __m256 distance = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])), _mm256_mul_ps(v[2], v[2])));
    // saturate(x): x above 0 and below 1, else its bound (0 for a NaN).
    auto saturate8 = [&](__m256 s) __attribute__((always_inline, target("avx2"))) {
        return _mm256_min_ps(_mm256_max_ps(s, zero), one);
    };
    __m256 strength = saturate8(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(distance, k.fall[0]), k.fall[1])));
    for (int c = 0; c < 3; ++c) _mm256_store_ps(out.position[c], p[c]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.alive), _mm256_castps_si256(alive));
    if (!_mm256_movemask_ps(_mm256_and_ps(alive, _mm256_cmp_ps(strength, zero, _CMP_GT_OQ)))) {
        // Every surface beyond the light's reach: its falloff +0, so that whatever the cone, the
        // range and the normal's cosine (at least +0 and finite), the Lambert term is +0 and the
        // colour the light's times +0.
        for (int c = 0; c < 3; ++c) _mm256_store_ps(out.colour[c], _mm256_mul_ps(k.colour[c], zero));
        return;
    }
    __m256 towards[3];
    {
        const __m256 inv = _mm256_and_ps(_mm256_cmp_ps(distance, tiny, _CMP_GE_OQ), _mm256_div_ps(one, distance));
        for (int c = 0; c < 3; ++c) towards[c] = _mm256_mul_ps(v[c], inv);
    }
    if constexpr (Shape != LightShape::Capsule) {
        const __m256 along =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(towards[0], k.axis[0]), _mm256_mul_ps(towards[1], k.axis[1])),
                          _mm256_mul_ps(towards[2], k.axis[2]));
        const __m256 cosine = _mm256_xor_ps(along, _mm256_set1_ps(-0.0f));
        strength = _mm256_mul_ps(strength, saturate8(_mm256_mul_ps(_mm256_sub_ps(cosine, k.cone[0]), k.cone[1])));
        if constexpr (Shape == LightShape::PointRange || Shape == LightShape::SpotRange) {
            __m256 inside = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
            for (int r = 0; r < 3; ++r) {
                const __m256 local = _mm256_add_ps(
                    _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k.range[r][0], p[0]), _mm256_mul_ps(k.range[r][1], p[1])),
                                  _mm256_mul_ps(k.range[r][2], p[2])),
                    k.range[r][3]);
                inside = _mm256_and_ps(inside, _mm256_cmp_ps(_mm256_and_ps(local, absMask), one, _CMP_LE_OQ));
            }
            strength = _mm256_and_ps(strength, inside);
        }
    }
    const __m256 encoded[3] = {_mm256_sub_ps(_mm256_mul_ps(gr, two), one), _mm256_sub_ps(_mm256_mul_ps(gg, two), one),
                               _mm256_sub_ps(_mm256_mul_ps(gb, two), one)};
    __m256 n[3];
    unitEight(encoded, n);
    const __m256 cosine = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n[0], towards[0]), _mm256_mul_ps(n[1], towards[1])),
                                        _mm256_mul_ps(n[2], towards[2]));
    const __m256 lambert = _mm256_mul_ps(_mm256_max_ps(cosine, zero), strength);
    for (int c = 0; c < 3; ++c) _mm256_store_ps(out.colour[c], _mm256_mul_ps(k.colour[c], lambert));
}

// The light mask as the lanes read it: the row's texels (A8R8G8B8 words, pixel x first), the
// groups read and the light block's weights.
struct MaskLanes {
    const uint8_t* texels;
    bool first, second;
    float weight0, weight1;
};

// Eight pixels' light channels darkened by their mask texels: each lane maskFactor's operations on
// the byte over 255 as PixelTexels::read gives it, each channel multiplied by the first group's
// factor and then the second's, as applyLightMask's one-pixel form does. Texels without darkness
// in the channels read leave the light as it is (a factor of 1 each).
__attribute__((target("avx2"), always_inline)) inline void maskLanesEight(const MaskLanes& m, const uint8_t* texels,
                                                                          float (*colour)[8]) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels));
    const __m256i read = _mm256_set1_epi32(int32_t((m.first ? 0x00ff0000u : 0u) | (m.second ? 0x0000ff00u : 0u)));
    if (_mm256_testz_si256(t, read)) return;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    // saturate: max(x, 0) takes 0 for a NaN or a zero of either sign, as the one-pixel form does.
    auto darken = [&](float weight, __m256 darkness) __attribute__((always_inline, target("avx2"))) {
        const __m256 f = _mm256_sub_ps(
            one, _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_set1_ps(weight), darkness), zero), one));
        for (int c = 0; c < 3; ++c) _mm256_store_ps(colour[c], _mm256_mul_ps(_mm256_load_ps(colour[c]), f));
    };
    if (m.first) darken(m.weight0, byteOverMaxAvx2<16>(t));
    if (m.second) darken(m.weight1, byteOverMaxAvx2<8>(t));
}

// Pixels x .. x + count - 1 (eight or more) of row y in groups of eight, darkened by the light
// mask where it is given. Answers the pixels shaded (all).
template <LightShape Shape>
__attribute__((target("avx2"))) uint32_t deferredLanes(const float (*b)[4], const float (*inv)[4],
                                                       const uint8_t* gbuffer, const uint8_t* depth, bool opaque,
                                                       int32_t width, int32_t height, int32_t x, int32_t y,
                                                       uint32_t count, float (*colours)[4], float (*positions)[3],
                                                       uint8_t* killed, const MaskLanes* mask,
                                                       DeferredStretch* stretch) {
    DeferredConstants k;
    setPackedDepthUnproject8(k.unproject, inv, 1.0f - float(y) / float(height) * 2.0f, float(width));
    // (The rows read lie inside the target: x + count <= width.)
    k.columns = packedDepthColumnsNdc(float(width), uint32_t(width));
    float axis[3];
    normalise(b[1], axis);
    const float edge[3] = {b[1][0] - b[0][0], b[1][1] - b[0][1], b[1][2] - b[0][2]};
    const float edgeLength2 = dot3(edge, edge);
    k.segment = edgeLength2 >= kTiny;
    k.edgeLength2 = _mm256_set1_ps(edgeLength2);
    for (int c = 0; c < 3; ++c) {
        k.source[c] = _mm256_set1_ps(b[0][c]);
        k.colour[c] = _mm256_set1_ps(b[2][c]);
        k.axis[c] = _mm256_set1_ps(axis[c]);
        k.edge[c] = _mm256_set1_ps(edge[c]);
        for (int j = 0; j < 4; ++j) k.range[c][j] = _mm256_set1_ps(b[5 + c][j]);
    }
    for (int j = 0; j < 2; ++j) {
        k.fall[j] = _mm256_set1_ps(b[3][j]);
        k.cone[j] = _mm256_set1_ps(b[3][2 + j]);
    }
    DeferredEight eight;
    for (uint32_t i = 0; i < count; i += 8) {
        // The last group ends at the row's end (its first pixels shaded again alike).
        if (i + 8 > count) i = count - 8;
        // Eight pixels the G-buffer holds nothing for (alpha 0, as read over 255) are only killed.
        if (!opaque) {
            const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gbuffer + size_t(i) * 4));
            if (_mm256_testz_si256(g, _mm256_set1_epi32(int32_t(0xff000000u)))) {
                if (!stretch) {
                    std::memset(killed + i, 1, 8);
                    continue;
                }
                const __m256 zero = _mm256_setzero_ps();
                for (int c = 0; c < 3; ++c) {
                    _mm256_storeu_ps(stretch->colour[c] + i, zero);
                    _mm256_storeu_ps(stretch->position[c] + i, zero);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(stretch->surface + i), _mm256_setzero_si256());
                continue;
            }
        }
        deferredEight<Shape>(k, gbuffer + size_t(i) * 4, depth + size_t(i) * 4, opaque, x + int32_t(i), eight);
        if (stretch) {
            for (int c = 0; c < 3; ++c) {
                _mm256_storeu_ps(stretch->colour[c] + i, _mm256_load_ps(eight.colour[c]));
                _mm256_storeu_ps(stretch->position[c] + i, _mm256_load_ps(eight.position[c]));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(stretch->surface + i),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(eight.alive)));
            continue;
        }
        if (mask) maskLanesEight(*mask, mask->texels + size_t(i) * 4, eight.colour);
        if (!positions && _mm256_testc_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(eight.alive)),
                                             _mm256_set1_epi32(-1))) {
            // All eight lit: the channels as rows.
            const __m256 channels[4] = {_mm256_load_ps(eight.colour[0]), _mm256_load_ps(eight.colour[1]),
                                        _mm256_load_ps(eight.colour[2]), _mm256_set1_ps(1.0f)};
            storeRowsEight(channels, colours + i);
            continue;
        }
        for (uint32_t j = 0; j < 8; ++j) {
            if (!eight.alive[j]) {
                killed[i + j] = 1;
                continue;
            }
            float* c = colours[i + j];
            c[0] = eight.colour[0][j], c[1] = eight.colour[1][j], c[2] = eight.colour[2][j], c[3] = 1.0f;
            if (positions)
                for (int a = 0; a < 3; ++a) positions[i + j][a] = eight.position[a][j];
        }
    }
    return count;
}

using DeferredLaneForm = uint32_t (*)(const float (*)[4], const float (*)[4], const uint8_t*, const uint8_t*, bool,
                                      int32_t, int32_t, int32_t, int32_t, uint32_t, float (*)[4], float (*)[3],
                                      uint8_t*, const MaskLanes*, DeferredStretch*);

DeferredLaneForm deferredLaneForm8(LightShape shape) {
    switch (shape) {
        case LightShape::Point:
            return &deferredLanes<LightShape::Point>;
        case LightShape::PointRange:
            return &deferredLanes<LightShape::PointRange>;
        case LightShape::Spot:
            return &deferredLanes<LightShape::Spot>;
        case LightShape::SpotRange:
            return &deferredLanes<LightShape::SpotRange>;
        case LightShape::Capsule:
            return &deferredLanes<LightShape::Capsule>;
        default:
            return nullptr;
    }
}

// (The AVX-512 intrinsics' undefined registers, as above.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// deferredEight's constants in sixteen lanes.
struct DeferredConstants16 {
    __m512 inv0[4], ndcYRow[4], inv2[4], inv3[4];
    const float* columns;
    __m512 source[3], colour[3], fall[2], cone[2], axis[3];
    __m512 range[3][4];
    __m512 edge[3];
    bool segment;
    __m512 edgeLength2;
};

// Sixteen pixels of a deferred light written out, as DeferredEight holds eight.
struct DeferredSixteen {
    alignas(64) float colour[3][16];
    alignas(64) float position[3][16];
    alignas(64) uint32_t alive[16];
};

// deferredEight of sixteen pixels (x .. x + 15): each lane the same operations in the same order,
// the comparisons' lanes as masks (a zeroing mask where the eight-pixel form ands with a
// comparison, a blend where it blends, both giving the same bits), so the same floats.
template <LightShape Shape>
JX_LANES16 __attribute__((always_inline)) inline void deferredSixteen(const DeferredConstants16& k,
                                                                      const uint8_t* gbuffer, const uint8_t* depth,
                                                                      bool opaque, int32_t x, DeferredSixteen& out) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), two = _mm512_set1_ps(2.0f);
    const __m512 tiny = _mm512_set1_ps(kTiny);
    const __m512i g = _mm512_loadu_si512(gbuffer);
    const __m512i d = _mm512_loadu_si512(depth);
    const __m512 gr = byteOverMax16<16>(g), gg = byteOverMax16<8>(g), gb = byteOverMax16<0>(g);
    const __m512 ga = opaque ? one : byteOverMax16<24>(g);
    __mmask16 alive = _mm512_cmp_ps_mask(ga, zero, _CMP_GT_OQ);
    // unprojectPackedDepth8At's depth (overMax24Avx2's operations) and point.
    const __m512i a24 = _mm512_and_si512(d, _mm512_set1_epi32(0xffffff));
    const __m512i scaled = _mm512_castps_si512(_mm512_mul_ps(_mm512_cvtepi32_ps(a24), _mm512_set1_ps(0x1p-24f)));
    const __m512 z = _mm512_castsi512_ps(_mm512_mask_add_epi32(
        scaled, _mm512_cmpgt_epi32_mask(a24, _mm512_setzero_si512()), scaled, _mm512_set1_epi32(1)));
    const __m512 nx = _mm512_loadu_ps(k.columns + x);
    __m512 q[4];
    for (int c = 0; c < 4; ++c)
        q[c] = _mm512_add_ps(
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(nx, k.inv0[c]), k.ndcYRow[c]), _mm512_mul_ps(z, k.inv2[c])),
            k.inv3[c]);
    alive &= _mm512_cmp_ps_mask(_mm512_abs_ps(q[3]), tiny, _CMP_GE_OQ);
    const __m512 p[3] = {_mm512_div_ps(q[0], q[3]), _mm512_div_ps(q[1], q[3]), _mm512_div_ps(q[2], q[3])};
    __m512 source[3] = {k.source[0], k.source[1], k.source[2]};
    if constexpr (Shape == LightShape::Capsule) {
        if (k.segment) {
            const __m512 ap[3] = {_mm512_sub_ps(p[0], k.source[0]), _mm512_sub_ps(p[1], k.source[1]),
                                  _mm512_sub_ps(p[2], k.source[2])};
            const __m512 along =
                _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(ap[0], k.edge[0]), _mm512_mul_ps(ap[1], k.edge[1])),
                              _mm512_mul_ps(ap[2], k.edge[2]));
            const __m512 v = _mm512_div_ps(along, k.edgeLength2);
            // std::clamp(v, 0, 1): 0 below 0, 1 above 1, v itself otherwise (a NaN too).
            __m512 t = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(one, v, _CMP_LT_OQ), v, one);
            t = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, zero, _CMP_LT_OQ), t, zero);
            for (int c = 0; c < 3; ++c) source[c] = _mm512_add_ps(k.source[c], _mm512_mul_ps(k.edge[c], t));
        } else {
            for (int c = 0; c < 3; ++c) source[c] = _mm512_add_ps(k.source[c], _mm512_mul_ps(k.edge[c], zero));
        }
    }
    const __m512 v[3] = {_mm512_sub_ps(source[0], p[0]), _mm512_sub_ps(source[1], p[1]),
                         _mm512_sub_ps(source[2], p[2])};
    const __m512 distance = _mm512_sqrt_ps(
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(v[0], v[0]), _mm512_mul_ps(v[1], v[1])), _mm512_mul_ps(v[2], v[2])));
    auto saturate16 = [&](__m512 s) __attribute__((always_inline, target("avx2,avx512f,avx512bw,avx512dq"))) {
        return _mm512_min_ps(_mm512_max_ps(s, zero), one);
    };
    __m512 strength = saturate16(_mm512_sub_ps(one, _mm512_mul_ps(_mm512_sub_ps(distance, k.fall[0]), k.fall[1])));
    for (int c = 0; c < 3; ++c) _mm512_store_ps(out.position[c], p[c]);
    _mm512_store_si512(out.alive, _mm512_movm_epi32(alive));
    if (!(alive & _mm512_cmp_ps_mask(strength, zero, _CMP_GT_OQ))) {
        for (int c = 0; c < 3; ++c) _mm512_store_ps(out.colour[c], _mm512_mul_ps(k.colour[c], zero));
        return;
    }
    __m512 towards[3];
    {
        const __m512 inv = _mm512_maskz_div_ps(_mm512_cmp_ps_mask(distance, tiny, _CMP_GE_OQ), one, distance);
        for (int c = 0; c < 3; ++c) towards[c] = _mm512_mul_ps(v[c], inv);
    }
    if constexpr (Shape != LightShape::Capsule) {
        const __m512 along =
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(towards[0], k.axis[0]), _mm512_mul_ps(towards[1], k.axis[1])),
                          _mm512_mul_ps(towards[2], k.axis[2]));
        const __m512 cosine = _mm512_castsi512_ps(
            _mm512_xor_si512(_mm512_castps_si512(along), _mm512_set1_epi32(int32_t(0x80000000u))));
        strength = _mm512_mul_ps(strength, saturate16(_mm512_mul_ps(_mm512_sub_ps(cosine, k.cone[0]), k.cone[1])));
        if constexpr (Shape == LightShape::PointRange || Shape == LightShape::SpotRange) {
            __mmask16 inside = 0xffff;
            for (int r = 0; r < 3; ++r) {
                const __m512 local = _mm512_add_ps(
                    _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(k.range[r][0], p[0]), _mm512_mul_ps(k.range[r][1], p[1])),
                                  _mm512_mul_ps(k.range[r][2], p[2])),
                    k.range[r][3]);
                inside &= _mm512_cmp_ps_mask(_mm512_abs_ps(local), one, _CMP_LE_OQ);
            }
            strength = _mm512_maskz_mov_ps(inside, strength);
        }
    }
    const __m512 encoded[3] = {_mm512_sub_ps(_mm512_mul_ps(gr, two), one), _mm512_sub_ps(_mm512_mul_ps(gg, two), one),
                               _mm512_sub_ps(_mm512_mul_ps(gb, two), one)};
    __m512 n[3];
    unit16(encoded, n);
    const __m512 cosine = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(n[0], towards[0]), _mm512_mul_ps(n[1], towards[1])),
                                        _mm512_mul_ps(n[2], towards[2]));
    const __m512 lambert = _mm512_mul_ps(_mm512_max_ps(cosine, zero), strength);
    for (int c = 0; c < 3; ++c) _mm512_store_ps(out.colour[c], _mm512_mul_ps(k.colour[c], lambert));
}

// maskLanesEight of sixteen pixels.
JX_LANES16 __attribute__((always_inline)) inline void maskLanesSixteen(const MaskLanes& m, const uint8_t* texels,
                                                                       float (*colour)[16]) {
    const __m512i t = _mm512_loadu_si512(texels);
    const __m512i read = _mm512_set1_epi32(int32_t((m.first ? 0x00ff0000u : 0u) | (m.second ? 0x0000ff00u : 0u)));
    if (!_mm512_test_epi32_mask(t, read)) return;
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    auto darken = [&](float weight, __m512 darkness) __attribute__((always_inline, target("avx2,avx512f,avx512bw,avx512dq"))) {
        const __m512 f = _mm512_sub_ps(
            one, _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(_mm512_set1_ps(weight), darkness), zero), one));
        for (int c = 0; c < 3; ++c) _mm512_store_ps(colour[c], _mm512_mul_ps(_mm512_load_ps(colour[c]), f));
    };
    if (m.first) darken(m.weight0, byteOverMax16<16>(t));
    if (m.second) darken(m.weight1, byteOverMax16<8>(t));
}

// deferredLanes sixteen pixels at a time (sixteen or more of them), the last group ending at the
// row's end.
template <LightShape Shape>
JX_LANES16 uint32_t deferredLanes16(const float (*b)[4], const float (*inv)[4], const uint8_t* gbuffer,
                                    const uint8_t* depth, bool opaque, int32_t width, int32_t height, int32_t x,
                                    int32_t y, uint32_t count, float (*colours)[4], float (*positions)[3],
                                    uint8_t* killed, const MaskLanes* mask, DeferredStretch* stretch) {
    DeferredConstants16 k;
    // setPackedDepthUnproject8's rows.
    const float ndcY = 1.0f - float(y) / float(height) * 2.0f;
    for (int c = 0; c < 4; ++c) {
        k.inv0[c] = _mm512_set1_ps(inv[0][c]);
        k.ndcYRow[c] = _mm512_set1_ps(ndcY * inv[1][c]);
        k.inv2[c] = _mm512_set1_ps(inv[2][c]);
        k.inv3[c] = _mm512_set1_ps(inv[3][c]);
    }
    k.columns = packedDepthColumnsNdc(float(width), uint32_t(width));
    float axis[3];
    normalise(b[1], axis);
    const float edge[3] = {b[1][0] - b[0][0], b[1][1] - b[0][1], b[1][2] - b[0][2]};
    const float edgeLength2 = dot3(edge, edge);
    k.segment = edgeLength2 >= kTiny;
    k.edgeLength2 = _mm512_set1_ps(edgeLength2);
    for (int c = 0; c < 3; ++c) {
        k.source[c] = _mm512_set1_ps(b[0][c]);
        k.colour[c] = _mm512_set1_ps(b[2][c]);
        k.axis[c] = _mm512_set1_ps(axis[c]);
        k.edge[c] = _mm512_set1_ps(edge[c]);
        for (int j = 0; j < 4; ++j) k.range[c][j] = _mm512_set1_ps(b[5 + c][j]);
    }
    for (int j = 0; j < 2; ++j) {
        k.fall[j] = _mm512_set1_ps(b[3][j]);
        k.cone[j] = _mm512_set1_ps(b[3][2 + j]);
    }
    DeferredSixteen sixteen;
    for (uint32_t i = 0; i < count; i += 16) {
        if (i + 16 > count) i = count - 16;
        // Sixteen pixels the G-buffer holds nothing for (alpha 0) are only killed.
        if (!opaque &&
            !_mm512_test_epi32_mask(_mm512_loadu_si512(gbuffer + size_t(i) * 4), _mm512_set1_epi32(int32_t(0xff000000u)))) {
            if (!stretch) {
                std::memset(killed + i, 1, 16);
                continue;
            }
            const __m512 zero = _mm512_setzero_ps();
            for (int c = 0; c < 3; ++c) {
                _mm512_storeu_ps(stretch->colour[c] + i, zero);
                _mm512_storeu_ps(stretch->position[c] + i, zero);
            }
            _mm512_storeu_si512(stretch->surface + i, _mm512_setzero_si512());
            continue;
        }
        deferredSixteen<Shape>(k, gbuffer + size_t(i) * 4, depth + size_t(i) * 4, opaque, x + int32_t(i), sixteen);
        if (stretch) {
            for (int c = 0; c < 3; ++c) {
                _mm512_storeu_ps(stretch->colour[c] + i, _mm512_load_ps(sixteen.colour[c]));
                _mm512_storeu_ps(stretch->position[c] + i, _mm512_load_ps(sixteen.position[c]));
            }
            _mm512_storeu_si512(stretch->surface + i, _mm512_load_si512(sixteen.alive));
            continue;
        }
        if (mask) maskLanesSixteen(*mask, mask->texels + size_t(i) * 4, sixteen.colour);
        if (!positions &&
            _mm512_cmpeq_epi32_mask(_mm512_load_si512(sixteen.alive), _mm512_set1_epi32(-1)) == 0xffff) {
            const __m512 channels[4] = {_mm512_load_ps(sixteen.colour[0]), _mm512_load_ps(sixteen.colour[1]),
                                        _mm512_load_ps(sixteen.colour[2]), one16()};
            storeRows16(channels, colours + i);
            continue;
        }
        for (uint32_t j = 0; j < 16; ++j) {
            if (!sixteen.alive[j]) {
                killed[i + j] = 1;
                continue;
            }
            float* c = colours[i + j];
            c[0] = sixteen.colour[0][j], c[1] = sixteen.colour[1][j], c[2] = sixteen.colour[2][j], c[3] = 1.0f;
            if (positions)
                for (int a = 0; a < 3; ++a) positions[i + j][a] = sixteen.position[a][j];
        }
    }
    return count;
}

// The sixteen-pixel forms by shape (null for the shapes the lanes do not compute).
DeferredLaneForm deferredLaneForm16(LightShape shape) {
    switch (shape) {
        case LightShape::Point:
            return &deferredLanes16<LightShape::Point>;
        case LightShape::PointRange:
            return &deferredLanes16<LightShape::PointRange>;
        case LightShape::Spot:
            return &deferredLanes16<LightShape::Spot>;
        case LightShape::SpotRange:
            return &deferredLanes16<LightShape::SpotRange>;
        case LightShape::Capsule:
            return &deferredLanes16<LightShape::Capsule>;
        default:
            return nullptr;
    }
}

#pragma GCC diagnostic pop

// The form for `count` pixels of the shape: sixteen at a time where they run and the pixels are
// sixteen or more, else eight at a time.
DeferredLaneForm deferredLaneForm(LightShape shape, uint32_t count) {
    return count >= 16 && deferredLanes16() ? deferredLaneForm16(shape) : deferredLaneForm8(shape);
}

// DeferredStretch::store's whole groups of eight with a surface in every pixel, as rows at once,
// the other groups pixel by pixel. Answers the pixels stored (whole groups).
__attribute__((target("avx2"))) uint32_t storeStretchRows(const DeferredStretch& s, uint32_t count, float (*colours)[4],
                                                          uint8_t* killed) {
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i surface = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.surface + i));
        if (_mm256_testc_si256(surface, _mm256_set1_epi32(-1))) {
            const __m256 channels[4] = {_mm256_load_ps(s.colour[0] + i), _mm256_load_ps(s.colour[1] + i),
                                        _mm256_load_ps(s.colour[2] + i), _mm256_set1_ps(1.0f)};
            storeRowsEight(channels, colours + i);
            continue;
        }
        for (uint32_t j = i; j < i + 8; ++j) {
            if (!s.surface[j]) {
                killed[j] = 1;
                continue;
            }
            float* c = colours[j];
            c[0] = s.colour[0][j], c[1] = s.colour[1][j], c[2] = s.colour[2][j], c[3] = 1.0f;
        }
    }
    return i;
}
#endif

}  // namespace

bool setDeferredLightLanes(bool on) {
    return gDeferredLightLanes.exchange(on);
}

bool setDeferredLightLanes16(bool on) {
    return gDeferredLightLanes16.exchange(on);
}

const uint8_t* PixelTexels::rowBytes(int32_t x, int32_t y, uint32_t count) const {
    if (!base_ || x < 0 || y < 0 || y >= height_ || int64_t(x) + int64_t(count) > int64_t(width_)) return nullptr;
    return base_ + pitch_ * size_t(y) + size_t(x) * 4;
}

bool DeferredSurface::lightStretch(LightShape shape, const float (*block)[4], const float (*inv)[4], int32_t x,
                                   int32_t y, uint32_t count, DeferredStretch& out) const {
#if JX_LIGHT_LANES
    if (count < 8 || count > DeferredStretch::kPixels || !deferredLaneShape(shape) || !deferredLanesAvailable() ||
        gbuffer_.width() <= 0 || gbuffer_.height() <= 0)
        return false;
    const uint8_t* g = gbuffer_.rowBytes(x, y, count);
    const uint8_t* d = depth_.rowBytes(x, y, count);
    if (!g || !d) return false;
    deferredLaneForm(shape, count)(block, inv, g, d, gbuffer_.opaque(), gbuffer_.width(), gbuffer_.height(), x, y, count,
                            nullptr, nullptr, nullptr, nullptr, &out);
    // The lanes past the end up to the next group of eight: no surface.
    for (uint32_t i = count; i % 8; ++i) {
        for (int c = 0; c < 3; ++c) out.colour[c][i] = out.position[c][i] = 0.0f;
        out.surface[i] = 0;
    }
    return true;
#else
    (void)shape, (void)block, (void)inv, (void)x, (void)y, (void)count, (void)out;
    return false;
#endif
}

void DeferredStretch::store(uint32_t count, float (*colours)[4], uint8_t* killed) const {
    uint32_t i = 0;
#if JX_LIGHT_LANES
    if (deferredLanesAvailable()) i = storeStretchRows(*this, count, colours, killed);
#endif
    for (; i < count; ++i) {
        if (!surface[i]) {
            killed[i] = 1;
            continue;
        }
        float* c = colours[i];
        c[0] = colour[0][i], c[1] = colour[1][i], c[2] = colour[2][i], c[3] = 1.0f;
    }
}

void DeferredSurface::light(LightShape shape, const float (*block)[4], const float (*inv)[4], int32_t x, int32_t y,
                            uint32_t count, float (*colours)[4], float (*positions)[3], uint8_t* killed) const {
    uint32_t i = 0;
#if JX_LIGHT_LANES
    if (count >= 8 && deferredLaneShape(shape) && deferredLanesAvailable() && gbuffer_.width() > 0 &&
        gbuffer_.height() > 0) {
        const uint8_t* g = gbuffer_.rowBytes(x, y, count);
        const uint8_t* d = depth_.rowBytes(x, y, count);
        if (g && d)
            i = deferredLaneForm(shape, count)(block, inv, g, d, gbuffer_.opaque(), gbuffer_.width(), gbuffer_.height(), x, y,
                                        count, colours, positions, killed, nullptr, nullptr);
    }
#endif
    for (; i < count; ++i) {
        float p[3], n[3];
        if (!at(inv, x + int32_t(i), y, p, n)) {
            killed[i] = 1;
            continue;
        }
        evaluateLight(shape, block, p, n, colours[i]);
        colours[i][3] = 1.0f;
        if (positions) std::memcpy(positions[i], p, sizeof p);
    }
}

namespace {

// The mask's factor of one group: 1 - saturate(weight x darkness).
float maskFactor(float weight, float darkness) {
    return 1.0f - saturate(weight * darkness);
}

#if JX_LIGHT_LANES
// Eight pixels' lights darkened by their eight mask texels (A8R8G8B8 words): each lane
// maskFactor's operations on the byte over 255 as PixelTexels::read gives it, each colour
// channel multiplied by the first group's factor and then the second's as the one-pixel form
// does. Killed pixels take a factor of 1 (left as they are), and eight texels without darkness
// in the channels read leave all eight as they are.
__attribute__((target("avx2"))) void maskEight(const uint8_t* texels, float weight0, float weight1, bool first,
                                               bool second, float (*colours)[4], const uint8_t* killed) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels));
    const __m256i read = _mm256_set1_epi32(int32_t((first ? 0x00ff0000u : 0u) | (second ? 0x0000ff00u : 0u)));
    if (_mm256_testz_si256(t, read)) return;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 alive = _mm256_castsi256_ps(_mm256_cmpeq_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(killed))), _mm256_setzero_si256()));
    // saturate: max(x, 0) takes 0 for a NaN or a zero of either sign, as the one-pixel form does.
    auto factor = [&](float weight, __m256 darkness) __attribute__((always_inline, target("avx2"))) {
        const __m256 f = _mm256_sub_ps(
            one, _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_set1_ps(weight), darkness), zero), one));
        return _mm256_blendv_ps(one, f, alive);
    };
    float* rows = colours[0];
    __m256 c[4];
    for (int p = 0; p < 4; ++p) c[p] = _mm256_loadu_ps(rows + 8 * p);
    // Pixels 2p and 2p + 1 in register p: their factors in the colour lanes, 1 in the alpha ones.
    auto darken = [&](__m256 f) __attribute__((always_inline, target("avx2"))) {
        for (int p = 0; p < 4; ++p) {
            const __m256i at =
                _mm256_setr_epi32(2 * p, 2 * p, 2 * p, 2 * p, 2 * p + 1, 2 * p + 1, 2 * p + 1, 2 * p + 1);
            c[p] = _mm256_mul_ps(c[p], _mm256_blend_ps(_mm256_permutevar8x32_ps(f, at), one, 0x88));
        }
    };
    if (first) darken(factor(weight0, byteOverMaxAvx2<16>(t)));
    if (second) darken(factor(weight1, byteOverMaxAvx2<8>(t)));
    for (int p = 0; p < 4; ++p) _mm256_storeu_ps(rows + 8 * p, c[p]);
}
#endif

}  // namespace

void applyLightMask(LightMaskGroups groups, const float (*b)[4], const Sampler* maskSampler, int32_t x, int32_t y,
                    uint32_t count, float (*colours)[4], const uint8_t* killed) {
    const PixelTexels mask(maskSampler);
    // No mask bound: every read is 0, the light as it is.
    if (mask.width() <= 0 || mask.height() <= 0) return;
    const bool first = groups != LightMaskGroups::Group1, second = groups != LightMaskGroups::Group0;
    const float w0 = b[0][3], w1 = b[1][3];
    auto darken = [&](float* c, float f0, float f1) {
        if (first)
            for (int k = 0; k < 3; ++k) c[k] *= f0;
        if (second)
            for (int k = 0; k < 3; ++k) c[k] *= f1;
    };
    uint32_t i = 0;
#if JX_LIGHT_LANES
    if (count >= 8 && deferredLanesAvailable())
        if (const uint8_t* row = mask.rowBytes(x, y, count)) {
            for (; i + 8 <= count; i += 8)
                maskEight(row + size_t(i) * 4, w0, w1, first, second, colours + i, killed + i);
        }
#endif
    for (; i < count; ++i) {
        if (killed[i]) continue;
        float t[4];
        mask.read(x + int32_t(i), y, t);
        darken(colours[i], maskFactor(w0, t[0]), maskFactor(w1, t[1]));
    }
}

void DeferredSurface::lightMasked(LightShape shape, LightMaskGroups groups, const float (*block)[4],
                                  const float (*inv)[4], const Sampler* mask, int32_t x, int32_t y, uint32_t count,
                                  float (*colours)[4], uint8_t* killed) const {
#if JX_LIGHT_LANES
    if (count >= 8 && deferredLaneShape(shape) && deferredLanesAvailable() && gbuffer_.width() > 0 &&
        gbuffer_.height() > 0) {
        const PixelTexels texels(mask);
        const uint8_t* g = gbuffer_.rowBytes(x, y, count);
        const uint8_t* d = depth_.rowBytes(x, y, count);
        const uint8_t* m = texels.rowBytes(x, y, count);
        if (g && d && m) {
            const MaskLanes lanes{m, groups != LightMaskGroups::Group1, groups != LightMaskGroups::Group0, block[0][3],
                                  block[1][3]};
            deferredLaneForm(shape, count)(block, inv, g, d, gbuffer_.opaque(), gbuffer_.width(), gbuffer_.height(), x, y,
                                    count, colours, nullptr, killed, &lanes, nullptr);
            return;
        }
    }
#endif
    light(shape, block, inv, x, y, count, colours, nullptr, killed);
    applyLightMask(groups, block, mask, x, y, count, colours, killed);
}

void packDepth(float depth, float out[4]) {
    const uint32_t e = uint32_t(std::lround(saturate(depth) * kDepthSteps));
    out[0] = float(e >> 16) / 255.0f;
    out[1] = float((e >> 8) & 0xff) / 255.0f;
    out[2] = float(e & 0xff) / 255.0f;
    out[3] = 1.0f;
}

float unpackDepth(const float texel[4]) {
    auto byteOf = [](float v) { return uint32_t(std::lround(saturate(v) * 255.0f)); };
    const uint32_t e = byteOf(texel[0]) << 16 | byteOf(texel[1]) << 8 | byteOf(texel[2]);
    return float(e) / kDepthSteps;
}

void evaluateAmbient(const float (*a)[4], const float* n, float out[3]) {
    const float n4[4] = {n[0], n[1], n[2], 1.0f};
    const float quad[4] = {n[0] * n[1], n[1] * n[2], n[2] * n[2], n[2] * n[0]};
    const float cross = n[0] * n[0] - n[1] * n[1];
    for (int k = 0; k < 3; ++k) {
        const float* ca = a[2 + k];
        const float* cb = a[5 + k];
        float e = 0.0f;
        for (int c = 0; c < 4; ++c) e += ca[c] * n4[c] + cb[c] * quad[c];
        out[k] = std::max(0.0f, e + a[8][k] * cross);
    }
}

}  // namespace gpu
