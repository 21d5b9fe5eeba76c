// The endless-node vertex program: a particle's life fraction from the clock, its offset and
// its length, its place on the centre and spread curves (Bezier or Lagrange), its colour on the
// colour keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_particle_programs.h"

namespace gpu {
namespace {

const VertexProgram* nodeProgram() {
    for (const BuiltinProgram& p : gpuParticlePrograms())
        if (p.name == kGpuNodeVS && p.vertex) return p.vertex();
    return nullptr;
}

// Identity view and projection, a node matrix that moves by (100, 0, 0), no pattern.
struct NodeRig {
    float constants[kVertexConstantRegisters][4] = {};
    int32_t ints[16][4] = {};
    bool bools[16] = {};

    NodeRig() {
        for (uint32_t r = 0; r < 4; ++r) {
            constants[kGpuParticleViewRegister + r][r] = 1.0f;
            constants[kGpuParticleProjRegister + r][r] = 1.0f;
            constants[kGpuNodeBlockRegister + r][r] = 1.0f;
        }
        constants[kGpuNodeBlockRegister + 3][0] = 100.0f;
        values()[0] = 65535.0f;
        values()[2] = 1.0f;
    }
    float* values() { return constants[kGpuNodeBlockRegister + 8]; }
    void key(uint32_t firstRow, uint32_t k, float a, float b, float c, float d) {
        float* row = constants[kGpuNodeBlockRegister + firstRow + k];
        row[0] = a, row[1] = b, row[2] = c, row[3] = d;
    }
    // One vertex: direction (-1..1 as i16), white, corner 0, life `length`, start `offset`.
    VertexOutput run(float length, float offset, const float direction[3]) {
        float in[5][4] = {};
        for (int k = 0; k < 3; ++k) in[0][k] = direction[k] * 32767.0f;
        in[1][0] = in[1][1] = in[1][2] = 1.0f;
        in[2][3] = length > 32767.0f ? length - 65536.0f : length;
        in[3][1] = 127.5f;  // rotation 0
        in[4][0] = offset - 32768.0f;
        const float (*inputs[1])[4] = {in};
        ProgramContext ctx{constants, ints, bools, nullptr};
        VertexOutput out{};
        nodeProgram()->run(ctx, inputs, 1, &out);
        return out;
    }
};

constexpr float kNoDirection[3] = {0.0f, 0.0f, 0.0f};

TEST(GpuNodeProgram, TheLifeFractionComesFromTheClockTheOffsetAndTheLength) {
    ASSERT_NE(nodeProgram(), nullptr);
    NodeRig rig;
    rig.values()[3] = 1.0f;  // Bezier
    // Keys on a line, evenly spaced: the Bezier centre moves 90 units along x over a life.
    for (uint32_t k = 0; k < 4; ++k) rig.key(4, k, 30.0f * float(k), 0.0f, 0.0f, 0.0f);
    const struct {
        float clock, offset, length, x;
    } cases[] = {
        {0.0f, 0.0f, 200.0f, 100.0f},    // f = 0
        {50.0f, 0.0f, 200.0f, 122.5f},   // f = 0.25
        {50.0f, 50.0f, 200.0f, 145.0f},  // f = 0.5: the offset starts it later in its life
        {450.0f, 0.0f, 200.0f, 122.5f},  // two lives and a quarter: a quarter
        {300.0f, 0.0f, 400.0f, 167.5f},  // f = 0.75 of a longer life
        {5.0f, 0.0f, 0.0f, 100.0f},      // no length: one clock unit, always at its start
    };
    for (const auto& c : cases) {
        rig.values()[1] = c.clock;
        const VertexOutput out = rig.run(c.length, c.offset, kNoDirection);
        EXPECT_NEAR(out.position[0], c.x, 1e-3) << c.clock << " " << c.offset << " " << c.length;
        EXPECT_NEAR(out.position[1], 0.0f, 1e-4);
    }
}

TEST(GpuNodeProgram, TheBasisSwitchPicksBezierOrTheLagrangeCubicThroughTheKeys) {
    NodeRig rig;
    // y keys 0, 1, 8, 27: the Lagrange cubic through them at 0, 1/3, 2/3, 1 is (3f)^3.
    rig.key(4, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    rig.key(4, 1, 0.0f, 1.0f, 0.0f, 0.0f);
    rig.key(4, 2, 0.0f, 8.0f, 0.0f, 0.0f);
    rig.key(4, 3, 0.0f, 27.0f, 0.0f, 0.0f);
    rig.values()[1] = 100.0f;  // f = 0.5 of a 200-unit life
    rig.values()[3] = 0.0f;
    EXPECT_NEAR(rig.run(200.0f, 0.0f, kNoDirection).position[1], 3.375f, 1e-4);
    rig.values()[3] = 1.0f;  // Bezier: 3/8 + 3 + 27/8
    EXPECT_NEAR(rig.run(200.0f, 0.0f, kNoDirection).position[1], 6.75f, 1e-4);
}

TEST(GpuNodeProgram, TheSpreadCurveScalesTheParticlesDirectionAboutTheCentre) {
    NodeRig rig;
    rig.values()[3] = 1.0f;
    for (uint32_t k = 0; k < 4; ++k) {
        rig.key(4, k, 0.0f, 10.0f, 0.0f, 0.0f);
        rig.key(9, k, 4.0f + 4.0f * float(k), 2.0f, 6.0f, 0.0f);  // x spread 4 .. 16
    }
    rig.values()[1] = 100.0f;  // f = 0.5: x spread 10
    const float direction[3] = {0.5f, -1.0f, 1.0f};
    const VertexOutput out = rig.run(200.0f, 0.0f, direction);
    EXPECT_NEAR(out.position[0], 100.0f + 0.5f * 10.0f, 1e-2);
    EXPECT_NEAR(out.position[1], 10.0f - 2.0f, 1e-2);
    EXPECT_NEAR(out.position[2], 6.0f, 1e-2);
}

TEST(GpuNodeProgram, TheColourFollowsTheColourKeysClampedAndTintedByTheVertex) {
    NodeRig rig;
    rig.values()[3] = 1.0f;
    // Red falls 255 -> 0 along a line, green stays above 255 (clamped), alpha rises 0 -> 255.
    for (uint32_t k = 0; k < 4; ++k)
        rig.key(13, k, 255.0f - 85.0f * float(k), 400.0f, 51.0f, 85.0f * float(k));
    const struct {
        float clock, red, alpha;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {100.0f, 0.5f, 0.5f}, {150.0f, 0.25f, 0.75f}};
    for (const auto& c : cases) {
        rig.values()[1] = c.clock;
        const VertexOutput out = rig.run(200.0f, 0.0f, kNoDirection);
        const float* colour = out.varying[VaryingColor0];
        EXPECT_NEAR(colour[0], c.red, 1e-4) << c.clock;
        EXPECT_NEAR(colour[1], 1.0f, 1e-6);
        EXPECT_NEAR(colour[2], 0.2f, 1e-4);
        EXPECT_NEAR(colour[3], c.alpha, 1e-4);
    }
}

}  // namespace
}  // namespace gpu
