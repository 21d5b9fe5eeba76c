// The depth haze and volume noise programs' whole-rectangle forms (depth rows, haze strengths and
// fades four pixels at a time) against the same programs shading one pixel at a time, on random
// depth pictures, noise volumes and parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_filter4_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_surface.h"

namespace {

const gpu::PixelProgram* filter4Program(std::string_view name) {
    for (const gpu::BuiltinProgram& p : gpu::filter4Programs())
        if (p.name == name) return p.pixel();
    return nullptr;
}

std::unique_ptr<gpu::Texture2D> randomTexture(uint32_t w, uint32_t h, std::mt19937& rng, bool smooth) {
    auto texture = gpu::Texture2D::create(w, h, 1, gpu::Format::A8R8G8B8);
    gpu::LockedRect locked{};
    if (!texture || !texture->lockRect(0, &locked, nullptr)) return nullptr;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A depth ramp with noise in its low bits (packed depths), or plain noise.
            uint32_t v = rng();
            if (smooth) v = (((x * 97 + y * 211) << 12) + (v & 0xFFF)) & 0xFFFFFFu;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4, &v, 4);
        }
    return texture->unlockRect(0) ? std::move(texture) : nullptr;
}

std::unique_ptr<gpu::VolumeTexture> randomVolume(uint32_t w, uint32_t h, uint32_t d, std::mt19937& rng) {
    auto volume = gpu::VolumeTexture::create(w, h, d, 1, gpu::Format::A8R8G8B8);
    gpu::LockedBox box{};
    if (!volume || !volume->lockBox(0, &box, nullptr)) return nullptr;
    for (uint32_t z = 0; z < d; ++z)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = rng();
                std::memcpy(static_cast<uint8_t*>(box.bits) + size_t(z) * box.slicePitch + size_t(y) * box.rowPitch + x * 4,
                            &v, 4);
            }
    return volume->unlockBox(0) ? std::move(volume) : nullptr;
}

struct Case {
    const char* what;
    std::string_view program;
    uint32_t texW, texH;
    int32_t x0, x1, y0, y1;  // rectangle of the target, one pixel per texel
    float c[8][4];
};

// The colours of the rectangle shaded whole and pixel by pixel: equal within float rounding of
// the noise coordinates (far below an 8-bit step).
void compareForms(const Case& c, uint32_t seed) {
    SCOPED_TRACE(c.what);
    const gpu::PixelProgram* program = filter4Program(c.program);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->shadesRects());
    std::mt19937 rng(seed);
    auto picture = randomTexture(c.texW, c.texH, rng, false);
    auto depth = randomTexture(c.texW, c.texH, rng, true);
    auto noise = randomVolume(16, 8, 4, rng);
    ASSERT_TRUE(picture && depth && noise);
    gpu::SamplerState linear;
    linear.addressU = linear.addressV = linear.addressW = gpu::TextureAddress::Clamp;
    linear.magFilter = linear.minFilter = gpu::TextureFilter::Linear;
    gpu::SamplerState point = linear;
    point.magFilter = point.minFilter = gpu::TextureFilter::Point;
    gpu::SamplerState wrap = linear;
    wrap.addressU = wrap.addressV = wrap.addressW = gpu::TextureAddress::Wrap;
    gpu::Sampler pictureS, depthS, noiseS;
    pictureS.bind(picture.get(), linear);
    depthS.bind(depth.get(), point);
    noiseS.bind(noise.get(), wrap);
    const bool haze = c.program != gpu::kVolumeNoisePS;
    const gpu::Sampler* samplers[3] = {&pictureS, haze ? &noiseS : &depthS, haze ? &depthS : &noiseS};
    const gpu::ProgramContext ctx{c.c, nullptr, nullptr, samplers};

    const uint32_t t = gpu::VaryingTexCoord0;
    const float du = 1.0f / float(c.texW), dv = 1.0f / float(c.texH);
    gpu::PixelRect rect{};
    rect.x0 = c.x0, rect.x1 = c.x1, rect.y0 = c.y0, rect.y1 = c.y1;
    rect.at[t][0] = (float(c.x0) + 0.5f) * du;
    rect.at[t][1] = (float(c.y0) + 0.5f) * dv;
    rect.ddx[t][0] = du;
    rect.ddy[t][1] = dv;
    const uint32_t width = uint32_t(c.x1 - c.x0), height = uint32_t(c.y1 - c.y0);
    std::vector<float> whole(size_t(width) * height * 4, -7.0f);
    ASSERT_TRUE(program->shadeRect(ctx, rect, reinterpret_cast<float(*)[4]>(whole.data())));
    // The eight-lane rows and the sampler's 8-bit lanes give the four-lane loops' bytes exactly.
    {
        std::vector<float> plain(whole.size(), -9.0f);
        const bool rowsBefore = gpu::setNoiseRowLanes(false), bytesBefore = gpu::setSamplerByteLanes(false);
        const bool shaded = program->shadeRect(ctx, rect, reinterpret_cast<float(*)[4]>(plain.data()));
        gpu::setNoiseRowLanes(rowsBefore);
        gpu::setSamplerByteLanes(bytesBefore);
        ASSERT_TRUE(shaded);
        ASSERT_EQ(std::memcmp(plain.data(), whole.data(), whole.size() * sizeof(float)), 0);
    }

    double worst = 0.0, total = 0.0;
    uint32_t lit = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float uv[4] = {rect.at[t][0] + du * float(x), rect.at[t][1] + dv * float(y), 0.0f, 0.0f};
            gpu::PixelSpan span{};
            span.x = c.x0 + int32_t(x);
            span.y = c.y0 + int32_t(y);
            span.count = 1;
            span.values[t] = reinterpret_cast<const float(*)[4]>(uv);
            span.ddx[t][0] = du;
            span.ddy[t][1] = dv;
            float colour[4] = {-5.0f, -5.0f, -5.0f, -5.0f};
            uint8_t killed = 0;
            program->shade(ctx, span, reinterpret_cast<float(*)[4]>(colour), &killed);
            const float* w = &whole[(size_t(y) * width + x) * 4];
            for (int ch = 0; ch < 4; ++ch) {
                ASSERT_TRUE(std::isfinite(w[ch])) << "pixel " << x << ", " << y;
                const double d = std::fabs(double(w[ch]) - colour[ch]);
                worst = std::max(worst, d);
                ASSERT_LE(d, 1.0e-3) << "pixel " << x << ", " << y << " channel " << ch;
                total += w[ch];
            }
            if (w[0] != 0.0f) ++lit;
        }
    // The case shows something: not a blank picture.
    EXPECT_GT(lit, width * height / 10) << "worst " << worst;
    EXPECT_GT(total, 0.0);
}

TEST(HazeNoiseRect, WholeRectangleMatchesPixelByPixel) {
    const float kDepthHaze[8][4] = {
        {0.1f, 2.0f, -0.4f, 1.5f},           // depth range 0.1 .. 0.6, height range -0.4 .. 0.27
        {0.13f, 0.71f, 0.25f, 1.7f},         // noise offset, scale
        {0.04f, 0.0f, 0.0f, 0.0f},           // haze scale
        {1.1f, 0.2f, -0.1f, 0.05f},          // inverse view-projection rows
        {0.1f, 0.9f, 0.2f, 0.1f},
        {0.3f, -0.2f, 1.4f, -0.5f},
        {0.05f, 0.1f, 0.2f, 0.9f},
        {0.0f, 0.3f, -0.2f, 0.0f}};          // eye
    // w crosses 0 over the picture: pixels with no usable point and points far away.
    const float kDepthHazeFlat[8][4] = {
        {0.0f, 0.8f, -2.0f, 0.3f},
        {0.5f, 0.25f, 0.75f, 2.3f},
        {0.08f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 1.2f},
        {0.0f, 1.0f, 0.0f, 0.1f},
        {0.0f, 0.0f, 1.0f, -0.5f},
        {0.0f, 0.0f, 0.0f, 0.3f},
        {0.1f, 0.1f, 0.1f, 0.0f}};
    const float kNoise[8][4] = {
        {0.9f, 0.8f, 0.7f, 0.6f},     // colour
        {0.2f, 0.4f, 0.6f, 1.3f},     // noise offset, scale
        {-0.1f, 0.45f, 0.0f, 0.0f},   // bias, depth centre
        {0.3f, 0.8f, 0.0f, 0.0f}};    // ease
    const float kNoiseSteep[8][4] = {
        {1.0f, 0.5f, 0.25f, 1.0f},
        {0.9f, 0.1f, 0.3f, 0.6f},
        {0.2f, 0.12f, 0.0f, 0.0f},
        {1.5f, -0.4f, 0.0f, 0.0f}};
    float kDepthHazeWide[8][4], kNoiseWide[8][4];
    std::memcpy(kDepthHazeWide, kDepthHaze, sizeof kDepthHaze);
    std::memcpy(kNoiseWide, kNoise, sizeof kNoise);
    kDepthHazeWide[1][3] = 0.21f;
    kDepthHazeWide[2][0] = 0.09f;
    kNoiseWide[1][3] = 0.3f;
    auto make = [](const char* what, std::string_view program, uint32_t tw, uint32_t th, int32_t x0, int32_t x1,
                   int32_t y0, int32_t y1, const float (&c)[8][4]) {
        Case k{what, program, tw, th, x0, x1, y0, y1, {}};
        std::memcpy(k.c, c, sizeof k.c);
        return k;
    };
    const Case cases[] = {
        make("depth haze over the whole picture", gpu::kHazeDepthPS, 96, 64, 0, 96, 0, 64, kDepthHaze),
        make("depth haze, a part of odd width", gpu::kHazeDepthPS, 80, 60, 7, 70, 3, 41, kDepthHaze),
        make("depth haze where w crosses 0", gpu::kHazeDepthPS, 64, 48, 0, 63, 0, 48, kDepthHazeFlat),
        make("volume noise over the whole picture", gpu::kVolumeNoisePS, 96, 64, 0, 96, 0, 64, kNoise),
        make("volume noise, a part of odd width", gpu::kVolumeNoisePS, 70, 50, 5, 66, 2, 47, kNoise),
        make("volume noise with a steep ease", gpu::kVolumeNoisePS, 64, 48, 1, 62, 0, 48, kNoiseSteep),
        // Noise stretched over the picture (eight pixels mostly between the same two columns),
        // haze strength from a texture, plain and inverted.
        make("depth haze, stretched noise", gpu::kHazeDepthPS, 90, 40, 0, 90, 0, 40, kDepthHazeWide),
        make("texture haze, stretched noise", gpu::kHazeSourcePS, 90, 40, 3, 89, 0, 40, kDepthHazeWide),
        make("inverted texture haze", gpu::kHazeSourceInvertedPS, 77, 30, 0, 77, 1, 29, kDepthHaze),
        make("volume noise, stretched", gpu::kVolumeNoisePS, 88, 40, 0, 85, 0, 40, kNoiseWide),
    };
    uint32_t seed = 7;
    for (const Case& c : cases) compareForms(c, seed++);
}

}  // namespace

namespace {

// The volume noise with no depth fade (centre 0), white, no bias: each pixel is the noise's red
// at (u s + o.x, v s + o.y, o.z), read here straight from the volume's bytes with
// wrappedTrilinear: the rows of noise columns and the steps along them give the same values
// (within the float rounding of the coordinates), over volumes of several sizes and offsets
// that wrap.
TEST(HazeNoiseRect, VolumeNoiseEqualsTheTrilinearReadOfTheBytes) {
    struct NoiseCase {
        uint32_t w, h, d;
        float scale, ox, oy, oz;
        gpu::Format format;
    };
    const NoiseCase cases[] = {
        {32, 32, 32, 1.5f, 0.3f, -0.7f, 0.41f, gpu::Format::A8R8G8B8},
        {16, 8, 4, 3.0f, -0.95f, 0.2f, -0.6f, gpu::Format::X8R8G8B8},
        {12, 10, 6, 0.8f, 0.55f, 0.9f, 0.99f, gpu::Format::A8R8G8B8},  // widths not powers of two
    };
    const gpu::PixelProgram* program = filter4Program(gpu::kVolumeNoisePS);
    ASSERT_NE(program, nullptr);
    std::mt19937 rng(99);
    for (const NoiseCase& k : cases) {
        SCOPED_TRACE(k.w);
        auto volume = gpu::VolumeTexture::create(k.w, k.h, k.d, 1, k.format);
        gpu::LockedBox box{};
        ASSERT_TRUE(volume && volume->lockBox(0, &box, nullptr));
        std::vector<uint8_t> bytes(size_t(k.w) * k.h * k.d * 4);
        for (auto& b : bytes) b = uint8_t(rng());
        for (uint32_t z = 0; z < k.d; ++z)
            for (uint32_t y = 0; y < k.h; ++y)
                std::memcpy(static_cast<uint8_t*>(box.bits) + z * size_t(box.slicePitch) + y * size_t(box.rowPitch),
                            &bytes[(size_t(z) * k.h + y) * k.w * 4], k.w * 4);
        ASSERT_TRUE(volume->unlockBox(0));
        gpu::SamplerState wrap;
        wrap.addressU = wrap.addressV = wrap.addressW = gpu::TextureAddress::Wrap;
        wrap.magFilter = wrap.minFilter = gpu::TextureFilter::Linear;
        gpu::Sampler noiseS;
        noiseS.bind(volume.get(), wrap);
        const gpu::Sampler* samplers[3] = {nullptr, nullptr, &noiseS};
        const float c[8][4] = {{1, 1, 1, 1}, {k.ox, k.oy, k.oz, k.scale}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        const gpu::ProgramContext ctx{c, nullptr, nullptr, samplers};
        constexpr uint32_t kW = 75, kH = 40;
        const uint32_t t = gpu::VaryingTexCoord0;
        gpu::PixelRect rect{};
        rect.x0 = 0, rect.x1 = kW, rect.y0 = 0, rect.y1 = kH;
        rect.at[t][0] = 0.5f / kW;
        rect.at[t][1] = 0.5f / kH;
        rect.ddx[t][0] = 1.0f / kW;
        rect.ddy[t][1] = 1.0f / kH;
        std::vector<float> out(size_t(kW) * kH * 4);
        ASSERT_TRUE(program->shadeRect(ctx, rect, reinterpret_cast<float(*)[4]>(out.data())));
        float lowest = 2.0f, highest = -1.0f;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float u = (float(x) + 0.5f) / kW, v = (float(y) + 0.5f) / kH;
                float ref[4];
                gpu::wrappedTrilinear(
                    [&](int32_t tx, int32_t ty, int32_t tz, float texel[4]) {
                        const uint8_t* p = &bytes[((size_t(tz) * k.h + size_t(ty)) * k.w + size_t(tx)) * 4];
                        texel[0] = p[2] / 255.0f, texel[1] = p[1] / 255.0f, texel[2] = p[0] / 255.0f;
                        texel[3] = p[3] / 255.0f;
                    },
                    int32_t(k.w), int32_t(k.h), int32_t(k.d), u * k.scale + k.ox, v * k.scale + k.oy, k.oz, ref);
                const float* got = &out[(size_t(y) * kW + x) * 4];
                for (int ch = 0; ch < 4; ++ch) {
                    const double dd = std::fabs(double(got[ch]) - std::clamp(ref[0], 0.0f, 1.0f));
                    ASSERT_LE(dd, 2.0e-4) << "pixel " << x << ", " << y << " channel " << ch;
                }
                lowest = std::min(lowest, got[0]);
                highest = std::max(highest, got[0]);
            }
        // The noise varies over the picture: the case is no flat read.
        EXPECT_GT(highest - lowest, 0.2f);
    }
}

}  // namespace

namespace {

// Shaded with no float constants (a context without constant registers), every program of the
// family reads its registers as 0: it gives, bit for bit, what it gives with a block of zero
// registers as long as the pixel stage has, over the same pictures. The outline programs read
// registers up to c16.
TEST(HazeNoiseRect, NoConstantsReadAsZeroRegisters) {
    std::mt19937 rng(11);
    auto picture0 = randomTexture(32, 24, rng, false);
    auto picture1 = randomTexture(32, 24, rng, false);
    auto picture2 = randomTexture(32, 24, rng, false);
    auto volume = randomVolume(8, 8, 4, rng);
    ASSERT_TRUE(picture0 && picture1 && picture2 && volume);
    gpu::SamplerState state;
    state.addressU = state.addressV = state.addressW = gpu::TextureAddress::Wrap;
    state.magFilter = state.minFilter = gpu::TextureFilter::Point;

    // A row of pixels whose texture coordinates cross the pictures in uneven steps.
    constexpr uint32_t kCount = 29;
    float uv[kCount][4];
    for (uint32_t i = 0; i < kCount; ++i) {
        uv[i][0] = 0.013f + 0.037f * float(i);
        uv[i][1] = 0.31f + 0.011f * float(i);
        uv[i][2] = 0.0f;
        uv[i][3] = 1.0f;
    }
    const uint32_t t = gpu::VaryingTexCoord0;
    gpu::PixelSpan span{};
    span.x = 3;
    span.y = 5;
    span.count = kCount;
    span.values[t] = uv;
    span.ddx[t][0] = 0.037f;
    span.ddy[t][1] = 1.0f / 24.0f;

    static const float kZeroRegisters[gpu::kPixelConstantRegisters][4] = {};
    std::vector<std::string_view> shaded;
    for (const gpu::BuiltinProgram& p : gpu::filter4Programs()) {
        if (!p.pixel) continue;
        const gpu::PixelProgram* program = p.pixel();
        ASSERT_NE(program, nullptr) << p.name;
        SCOPED_TRACE(p.name);
        shaded.push_back(p.name);
        // The haze programs take their noise volume as s1, the volume noise as s2.
        const bool haze =
            p.name == gpu::kHazeSourcePS || p.name == gpu::kHazeSourceInvertedPS || p.name == gpu::kHazeDepthPS;
        gpu::Sampler samplers[3];
        samplers[0].bind(picture0.get(), state);
        samplers[1].bind(picture1.get(), state);
        samplers[2].bind(picture2.get(), state);
        if (haze) samplers[1].bind(volume.get(), state);
        if (p.name == gpu::kVolumeNoisePS) samplers[2].bind(volume.get(), state);
        const gpu::Sampler* bound[3] = {&samplers[0], &samplers[1], &samplers[2]};

        const gpu::ProgramContext none{nullptr, nullptr, nullptr, bound};
        const gpu::ProgramContext zeros{kZeroRegisters, nullptr, nullptr, bound};
        float withNone[kCount][4], withZeros[kCount][4];
        uint8_t killedNone[kCount] = {}, killedZeros[kCount] = {};
        std::memset(withNone, 0x5A, sizeof withNone);
        std::memset(withZeros, 0x5A, sizeof withZeros);
        program->shade(none, span, withNone, killedNone);
        program->shade(zeros, span, withZeros, killedZeros);
        EXPECT_EQ(std::memcmp(withNone, withZeros, sizeof withNone), 0);
        EXPECT_EQ(std::memcmp(killedNone, killedZeros, sizeof killedNone), 0);
    }
    // Among the programs shaded, those that read the high registers (the outline flags and
    // projection) and the camera block.
    for (std::string_view name : {gpu::kOutlineDetectPS, gpu::kOutlineCompositePS, gpu::kOutlineCompositeFadePS,
                                  gpu::kHazeDepthPS, gpu::kVolumeNoisePS})
        EXPECT_NE(std::find(shaded.begin(), shaded.end(), name), shaded.end()) << name;
}

}  // namespace
