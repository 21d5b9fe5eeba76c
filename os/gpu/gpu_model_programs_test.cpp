// The model vertex programs against a reference skin computed here in double precision: every
// weight count from 1 to 8 through the program the shader data gives it (1, 2, 4 weights their
// own, 3 the four-weight one, 5-8 the eight-weight one), and the vertex-update pass's points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_model_programs.h"
#include "os/gpu/gpu_program.h"

namespace {

using gpu::VertexOutput;
using gpu::VertexProgram;

const VertexProgram* modelProgram(std::string_view name) {
    for (const gpu::BuiltinProgram& p : gpu::builtinPrograms())
        if (p.name == name && p.vertex) return p.vertex();
    return nullptr;
}

constexpr uint32_t kJoints = 12;
constexpr float kVolume[4] = {-40.0f, -5.0f, -30.0f, 160.0f};  // corner, extent

// Constants of a skinned draw: a view-projection, the volume, and per joint a general 3x4
// transform (rotation, uneven scale, translation) as three world rows.
struct SkinConstants {
    std::vector<std::array<float, 4>> c = std::vector<std::array<float, 4>>(gpu::kVertexConstantRegisters);
    SkinConstants() {
        const float viewProj[4][4] = {{1.2f, 0.1f, 0.0f, 0.0f},
                                      {0.0f, 1.6f, 0.2f, 0.0f},
                                      {0.1f, 0.0f, 0.002f, 1.0f},
                                      {3.0f, -40.0f, 0.5f, 300.0f}};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) c[r][k] = viewProj[r][k];
        for (int k = 0; k < 4; ++k) c[gpu::kModelVolumeRegister][k] = kVolume[k];
        for (uint32_t j = 0; j < kJoints; ++j) {
            const double a = 0.4 * j + 0.3, b = 0.17 * j - 0.5;
            const double s[3] = {1.0 + 0.05 * j, 0.9 + 0.02 * j, 1.1 - 0.03 * j};
            // Rotation about z by a, then about x by b, scaled per axis, then moved.
            const double rz[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
            const double rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
            for (int r = 0; r < 3; ++r) {
                for (int q = 0; q < 3; ++q) {
                    double v = 0;
                    for (int k = 0; k < 3; ++k) v += rx[r][k] * rz[k][q];
                    c[gpu::kSkinMatrixRegister + 3 * j + r][q] = float(v * s[q]);
                }
                c[gpu::kSkinMatrixRegister + 3 * j + r][3] = float(10.0 * j - 30.0 + 7.0 * r);
            }
        }
    }
    const float (*data() const)[4] { return reinterpret_cast<const float(*)[4]>(c.data()); }
};

// One model vertex of up to eight weights as the device hands it over: (x, y, z, nx),
// (ny, nz, u, v), joints 0-3, weights 0-3 (bytes / 255), joints 4-7, weights 4-7, and a texel
// number's four bytes.
struct SkinVertex {
    float regs[7][4] = {};
    double weights[8] = {};
    uint32_t joints[8] = {};
};

SkinVertex makeVertex(uint32_t weights, uint32_t seed) {
    SkinVertex v;
    const float p[3] = {0.3f + 0.01f * seed, 0.55f - 0.02f * seed, 0.4f + 0.015f * seed};
    float n[3] = {0.3f, -0.5f, 0.8f};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& x : n) x /= length;
    const float in[8] = {p[0], p[1], p[2], n[0], n[1], n[2], 0.25f, 0.75f};
    std::memcpy(v.regs[0], in, sizeof(float) * 4);
    std::memcpy(v.regs[1], in + 4, sizeof(float) * 4);
    // Uneven byte weights that sum to 255.
    uint32_t left = 255;
    for (uint32_t k = 0; k < weights; ++k) {
        const uint32_t share = k + 1 == weights ? left : std::min<uint32_t>(left - (weights - 1 - k), 20 + 13 * k);
        left -= share;
        v.joints[k] = (3 * k + seed) % kJoints;
        v.weights[k] = share / 255.0;
        v.regs[2 + 2 * (k / 4)][k % 4] = float(v.joints[k]);
        v.regs[3 + 2 * (k / 4)][k % 4] = float(share) / 255.0f;
    }
    return v;
}

// The reference: the weighted sum of the joints' transforms of the model-space point and
// normal, then the clip position.
void referenceSkin(const SkinConstants& sc, const SkinVertex& v, uint32_t weights, double world[3],
                   double normal[3], double clip[4]) {
    const double p[3] = {kVolume[0] + double(v.regs[0][0]) * kVolume[3], kVolume[1] + double(v.regs[0][1]) * kVolume[3],
                         kVolume[2] + double(v.regs[0][2]) * kVolume[3]};
    const double n[3] = {v.regs[0][3], v.regs[1][0], v.regs[1][1]};
    for (int r = 0; r < 3; ++r) world[r] = normal[r] = 0.0;
    for (uint32_t k = 0; k < weights; ++k) {
        const double w = weights == 1 ? 1.0 : v.weights[k];
        for (int r = 0; r < 3; ++r) {
            const auto& row = sc.c[gpu::kSkinMatrixRegister + 3 * v.joints[k] + r];
            world[r] += w * (row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3]);
            normal[r] += w * (row[0] * n[0] + row[1] * n[1] + row[2] * n[2]);
        }
    }
    for (int k = 0; k < 4; ++k)
        clip[k] = world[0] * sc.c[0][k] + world[1] * sc.c[1][k] + world[2] * sc.c[2][k] + sc.c[3][k];
}

VertexOutput runOne(const VertexProgram& program, const SkinConstants& sc, const SkinVertex& v) {
    const gpu::ProgramContext ctx{sc.data(), nullptr, nullptr, nullptr};
    const float(*inputs[1])[4] = {v.regs};
    VertexOutput out{};
    program.run(ctx, inputs, 1, &out);
    return out;
}

TEST(ModelPrograms, SkinEveryWeightCountAsTheReference) {
    const SkinConstants sc;
    // The program the shader data draws each weight count with.
    const struct {
        uint32_t weights;
        std::string_view program;
    } cases[] = {{1, gpu::kModelSkin1VS}, {2, gpu::kModelSkin2VS}, {3, gpu::kModelSkin4VS},
                 {4, gpu::kModelSkin4VS}, {5, gpu::kModelSkin8VS}, {6, gpu::kModelSkin8VS},
                 {7, gpu::kModelSkin8VS}, {8, gpu::kModelSkin8VS}};
    for (const auto& c : cases) {
        const VertexProgram* program = modelProgram(c.program);
        ASSERT_NE(program, nullptr) << c.program;
        for (uint32_t seed = 0; seed < 5; ++seed) {
            SCOPED_TRACE(testing::Message() << c.weights << " weights, vertex " << seed);
            const SkinVertex v = makeVertex(c.weights, seed);
            double world[3], normal[3], clip[4];
            referenceSkin(sc, v, c.weights, world, normal, clip);
            const VertexOutput out = runOne(*program, sc, v);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(out.varying[gpu::VaryingTexCoord0][k], world[k], 1e-3) << k;
                EXPECT_NEAR(out.varying[gpu::VaryingTexCoord0 + 1][k], normal[k], 1e-5) << k;
            }
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(out.position[k], clip[k], 2e-3 * std::max(1.0, std::fabs(clip[k])));
        }
    }
}

TEST(ModelPrograms, EveryWeightCounts) {
    // Dropping any one weight of an eight-weight vertex moves it: the program reads all eight.
    const SkinConstants sc;
    const VertexProgram* skin8 = modelProgram(gpu::kModelSkin8VS);
    const VertexProgram* skin4 = modelProgram(gpu::kModelSkin4VS);
    ASSERT_TRUE(skin8 && skin4);
    const SkinVertex full = makeVertex(8, 2);
    const VertexOutput whole = runOne(*skin8, sc, full);
    for (uint32_t k = 0; k < 8; ++k) {
        SkinVertex cut = full;
        cut.regs[3 + 2 * (k / 4)][k % 4] = 0.0f;
        const VertexOutput o = runOne(*skin8, sc, cut);
        double moved = 0;
        for (int a = 0; a < 3; ++a)
            moved += std::fabs(o.varying[gpu::VaryingTexCoord0][a] - whole.varying[gpu::VaryingTexCoord0][a]);
        EXPECT_GT(moved, 0.01) << k;
    }
    // The four-weight program leaves weights 4-7 alone (the figure's layout has none).
    const VertexOutput four = runOne(*skin4, sc, full);
    SkinVertex firstFour = full;
    for (uint32_t k = 4; k < 8; ++k) firstFour.regs[5][k % 4] = 0.0f;
    const VertexOutput same = runOne(*skin8, sc, firstFour);
    for (int a = 0; a < 4; ++a) EXPECT_EQ(four.position[a], same.position[a]) << a;
}

// The texel number's bytes in an input register.
void putTexel(float* reg, uint32_t t) {
    for (int k = 0; k < 4; ++k) reg[k] = float((t >> (8 * k)) & 0xFF);
}

// The programs' sums in scalar floats, one operation at a time in the order the programs keep:
// each element of the skinning rows summed from zero weight by weight (a zero weight skipping
// its joint, one weight taken as 1), the model-space point from the volume, each world lane
// ((m0 p0 + m1 p1) + m2 p2) + m3, the normal's lanes without the offset, and each clip lane
// ((x r0 + y r1) + z r2) + r3.
struct ExactOutputs {
    float world[4], normal[4], clip[4];
};

ExactOutputs exactSkin(const float (*c)[4], const float (*in)[4], uint32_t weights) {
    float m[3][4] = {};
    for (uint32_t k = 0; k < weights; ++k) {
        const float w = weights == 1 ? 1.0f : in[3 + 2 * (k / 4)][k % 4];
        if (w == 0.0f) continue;
        const uint32_t joint = std::min(uint32_t(in[2 + 2 * (k / 4)][k % 4]), gpu::kSkinMatrixJoints - 1);
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 4; ++q) m[r][q] = m[r][q] + w * c[gpu::kSkinMatrixRegister + 3 * joint + r][q];
    }
    const float* volume = c[gpu::kModelVolumeRegister];
    float p[3];
    for (int k = 0; k < 3; ++k) p[k] = volume[k] + in[0][k] * volume[3];
    const float n[3] = {in[0][3], in[1][0], in[1][1]};
    ExactOutputs o;
    for (int r = 0; r < 3; ++r) {
        o.world[r] = ((m[r][0] * p[0] + m[r][1] * p[1]) + m[r][2] * p[2]) + m[r][3];
        o.normal[r] = (m[r][0] * n[0] + m[r][1] * n[1]) + m[r][2] * n[2];
    }
    o.world[3] = 1.0f;
    o.normal[3] = 0.0f;
    for (int k = 0; k < 4; ++k)
        o.clip[k] = ((o.world[0] * c[0][k] + o.world[1] * c[1][k]) + o.world[2] * c[2][k]) + c[3][k];
    return o;
}

// Float bits, so that -0 and 0 (and NaNs) tell apart.
std::array<uint32_t, 4> bitsOf(const float* x) {
    return {std::bit_cast<uint32_t>(x[0]), std::bit_cast<uint32_t>(x[1]), std::bit_cast<uint32_t>(x[2]),
            std::bit_cast<uint32_t>(x[3])};
}

// The skin constants with three marked joints: row 1 of joint 3 all -0 (a one-weight vertex
// takes 0 + 1 x -0 = +0, so its world y is +0 where the bare row would give -0), joint 5
// infinite (named only under zero weights: skipped, it leaves no NaN), and the last joint,
// which joint numbers past it name.
SkinConstants markedConstants() {
    SkinConstants sc;
    for (float& x : sc.c[gpu::kSkinMatrixRegister + 3 * 3 + 1]) x = -0.0f;
    sc.c[gpu::kSkinMatrixRegister + 3 * 5][0] = INFINITY;
    for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 4; ++q)
            sc.c[gpu::kSkinMatrixRegister + 3 * (gpu::kSkinMatrixJoints - 1) + r][q] = 0.3f * float(q - r) + 0.7f;
    return sc;
}

// Runs the skinning programs' fastest path on this processor, then that of processors without
// AVX2, and leaves the fastest set.
struct EachSkinPath {
    ~EachSkinPath() { gpu::forcePortableSkinning(false); }
    static constexpr bool kPortable[2] = {false, true};
};

TEST(ModelPrograms, SkinKeepsTheScalarSumsBitForBit) {
    SkinConstants sc = markedConstants();
    const struct {
        uint32_t weights;
        std::string_view program;
        uint32_t texelRegister;
    } cases[] = {{1, gpu::kModelSkin1VS, 4}, {2, gpu::kModelSkin2VS, 4}, {3, gpu::kModelSkin4VS, 4},
                 {4, gpu::kModelSkin4VS, 4}, {5, gpu::kModelSkin8VS, 6}, {8, gpu::kModelSkin8VS, 6},
                 {1, gpu::kModelUpdateSkin1VS, 4}, {2, gpu::kModelUpdateSkin2VS, 4},
                 {4, gpu::kModelUpdateSkin4VS, 4}, {8, gpu::kModelUpdateSkin8VS, 6}};
    constexpr uint32_t kCount = 41;
    const EachSkinPath paths;
    for (const bool portable : paths.kPortable)
        for (const auto& c : cases) {
            gpu::forcePortableSkinning(portable);
            const VertexProgram* program = modelProgram(c.program);
            ASSERT_NE(program, nullptr) << c.program;
            const bool update = c.program.starts_with("ModelUpdate");
            const uint32_t weights = c.weights == 3 ? 4 : c.weights == 5 ? 8 : c.weights;
            // A run of vertices naming joints again and again, a few of them the -0 joint whole, some
            // with a zero weight (0 or -0) on the infinite joint, some naming joints past the last, and
            // the last vertex a joint no vertex before it names.
            std::vector<SkinVertex> vertices;
            for (uint32_t i = 0; i < kCount; ++i) {
                SkinVertex v = makeVertex(c.weights, i % 7);
                v.regs[2][0] = float(i % 4 == 1 ? 3 : i % 9);
                if (i % 5 == 2 && c.weights > 1) {
                    v.regs[3][1] = i % 10 == 2 ? -0.0f : 0.0f;
                    v.regs[2][1] = 5.0f;
                }
                if (i % 11 == 4) v.regs[2 + 2 * ((c.weights - 1) / 4)][(c.weights - 1) % 4] = 200.0f;
                if (i + 1 == kCount) v.regs[2][0] = 10.0f;
                putTexel(v.regs[c.texelRegister], i);
                vertices.push_back(v);
            }
            std::vector<const float(*)[4]> inputs;
            for (const SkinVertex& v : vertices) inputs.push_back(v.regs);
            // Twice, the joints moved between the runs: each run reads its own matrices.
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1)
                    for (uint32_t j = 0; j < kJoints; ++j) sc.c[gpu::kSkinMatrixRegister + 3 * j + 2][3] += 4.5f;
                const gpu::ProgramContext ctx{sc.data(), nullptr, nullptr, nullptr};
                std::vector<VertexOutput> out(kCount);
                program->run(ctx, inputs.data(), kCount, out.data());
                for (uint32_t i = 0; i < kCount; ++i) {
                    SCOPED_TRACE(testing::Message() << c.program << ", " << c.weights << " weights, pass " << pass
                                                    << ", vertex " << i << (portable ? ", portable path" : ""));
                    const ExactOutputs e = exactSkin(sc.data(), vertices[i].regs, weights);
                    EXPECT_EQ(bitsOf(out[i].varying[gpu::VaryingTexCoord0]), bitsOf(e.world));
                    EXPECT_EQ(bitsOf(out[i].varying[gpu::VaryingTexCoord0 + 1]), bitsOf(e.normal));
                    if (update) continue;
                    EXPECT_EQ(bitsOf(out[i].position), bitsOf(e.clip));
                    EXPECT_EQ(bitsOf(out[i].varying[gpu::VaryingTexCoord0 + 2]), bitsOf(e.clip));
                    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                    EXPECT_EQ(bitsOf(out[i].varying[gpu::VaryingColor0]), bitsOf(white));
                }
            }
        }
}

// Vertices whose sums are easy to get wrong when zero weights are not skipped, when the sum
// does not start from +0, or when vertices are taken in pairs, each compared bit for bit with
// the scalar sums over runs of several lengths, so that every vertex falls at every place of a
// pair and of a group, and a run's last vertex stands alone.
TEST(ModelPrograms, SkinOddVerticesKeepTheScalarSumsBitForBit) {
    const SkinConstants sc = markedConstants();
    constexpr float kNeg0 = -0.0f;
    const struct {
        const char* what;
        float joints[4], weights[4];
    } kinds[] = {
        {"every weight 0", {1, 2, 5, 7}, {0.0f, kNeg0, 0.0f, kNeg0}},
        {"the first weight -0 on the infinite joint", {5, 2, 6, 7}, {kNeg0, 0.5f, 0.25f, 0.25f}},
        {"the last weight 0 on the infinite joint", {1, 2, 6, 5}, {0.5f, 0.25f, 0.25f, 0.0f}},
        {"weights summing past 1", {4, 8, 9, 10}, {0.7f, 0.6f, 0.45f, 1.5f}},
        {"negative weights", {4, 8, 9, 10}, {1.25f, -0.5f, 0.5f, -0.25f}},
        {"one joint four times", {6, 6, 6, 6}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"two joints twice", {2, 9, 2, 9}, {0.3f, 0.2f, 0.3f, 0.2f}},
        {"the -0 row four times", {3, 3, 3, 3}, {0.25f, 0.5f, 0.125f, 0.125f}},
        {"the -0 row under -0 weights", {3, 5, 3, 5}, {0.5f, kNeg0, 0.5f, 0.0f}},
        {"a tiny weight", {1, 11, 0, 4}, {1e-30f, 0.999f, 1e-38f, 0.001f}},
        {"joints past the last", {300, 71, 72, 1e9f}, {0.25f, 0.25f, 0.25f, 0.25f}},
    };
    constexpr uint32_t kKinds = sizeof kinds / sizeof kinds[0];
    const struct {
        uint32_t weights;
        std::string_view program;
    } programs[] = {{1, gpu::kModelSkin1VS}, {2, gpu::kModelSkin2VS},       {4, gpu::kModelSkin4VS},
                    {8, gpu::kModelSkin8VS}, {2, gpu::kModelUpdateSkin2VS}, {4, gpu::kModelUpdateSkin4VS}};
    const EachSkinPath paths;
    for (const bool portable : paths.kPortable)
        for (const auto& p : programs) {
            gpu::forcePortableSkinning(portable);
            const VertexProgram* program = modelProgram(p.program);
            ASSERT_NE(program, nullptr) << p.program;
            const bool update = p.program.starts_with("ModelUpdate");
            for (const uint32_t count : {1u, 2u, 3u, 31u, 33u, 34u, 67u, 301u}) {
                // Vertex i is of kind i + count (mod the kinds), so each count ends on another kind;
                // weights 4-7 of the eight-weight program take the kind after.
                std::vector<SkinVertex> vertices(count);
                for (uint32_t i = 0; i < count; ++i) {
                    SkinVertex& v = vertices[i] = makeVertex(p.weights, i % 5);
                    for (uint32_t r = 0; r < (p.weights > 4 ? 2u : 1u); ++r) {
                        const auto& kind = kinds[(i + count + r) % kKinds];
                        for (int k = 0; k < 4; ++k) {
                            v.regs[2 + 2 * r][k] = kind.joints[k];
                            v.regs[3 + 2 * r][k] = kind.weights[k];
                        }
                    }
                    putTexel(v.regs[p.weights > 4 ? 6 : 4], i);
                }
                std::vector<const float(*)[4]> inputs;
                for (const SkinVertex& v : vertices) inputs.push_back(v.regs);
                const gpu::ProgramContext ctx{sc.data(), nullptr, nullptr, nullptr};
                std::vector<VertexOutput> out(count);
                program->run(ctx, inputs.data(), count, out.data());
                for (uint32_t i = 0; i < count; ++i) {
                    SCOPED_TRACE(testing::Message()
                                 << p.program << ", " << count << " vertices, vertex " << i << ": "
                                 << kinds[(i + count) % kKinds].what << (portable ? ", portable path" : ""));
                    const ExactOutputs e = exactSkin(sc.data(), vertices[i].regs, p.weights);
                    EXPECT_EQ(bitsOf(out[i].varying[gpu::VaryingTexCoord0]), bitsOf(e.world));
                    EXPECT_EQ(bitsOf(out[i].varying[gpu::VaryingTexCoord0 + 1]), bitsOf(e.normal));
                    if (update) continue;
                    EXPECT_EQ(bitsOf(out[i].position), bitsOf(e.clip));
                    EXPECT_EQ(bitsOf(out[i].varying[gpu::VaryingTexCoord0 + 2]), bitsOf(e.clip));
                }
            }
        }
}

TEST(ModelPrograms, UpdatePointsLandOnTheirTexelsWithTheSkinnedPoint) {
    SkinConstants sc;
    const float width = 64.0f, height = 9.0f;
    sc.c[gpu::kUpdateTargetRegister] = {width, height, 1.0f / width, 1.0f / height};
    const struct {
        uint32_t weights;
        std::string_view skin, update;
        uint32_t texelRegister;
    } cases[] = {{1, gpu::kModelSkin1VS, gpu::kModelUpdateSkin1VS, 4},
                 {2, gpu::kModelSkin2VS, gpu::kModelUpdateSkin2VS, 4},
                 {4, gpu::kModelSkin4VS, gpu::kModelUpdateSkin4VS, 4},
                 {8, gpu::kModelSkin8VS, gpu::kModelUpdateSkin8VS, 6}};
    for (const auto& c : cases) {
        const VertexProgram* skin = modelProgram(c.skin);
        const VertexProgram* update = modelProgram(c.update);
        ASSERT_TRUE(skin && update) << c.update;
        for (const uint32_t texel : {0u, 63u, 64u, 300u, 575u}) {
            SCOPED_TRACE(testing::Message() << c.update << " texel " << texel);
            SkinVertex v = makeVertex(c.weights, texel % 5);
            putTexel(v.regs[c.texelRegister], texel);
            const VertexOutput skinned = runOne(*skin, sc, v);
            const VertexOutput point = runOne(*update, sc, v);
            // The same world point, bit for bit, and the same skinned normal.
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(point.varying[gpu::VaryingTexCoord0][k], skinned.varying[gpu::VaryingTexCoord0][k]);
                EXPECT_EQ(point.varying[gpu::VaryingTexCoord0 + 1][k], skinned.varying[gpu::VaryingTexCoord0 + 1][k]);
            }
            // Screen position (pixel centres at integers) = the texel's column and row.
            ASSERT_EQ(point.position[3], 1.0f);
            EXPECT_FLOAT_EQ((point.position[0] + 1.0f) * width / 2.0f, float(texel % 64));
            EXPECT_FLOAT_EQ((1.0f - point.position[1]) * height / 2.0f, float(texel / 64));
            EXPECT_GE(point.position[2], 0.0f);
        }
    }
}

}  // namespace
