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
    const bool haze = c.program == gpu::kHazeDepthPS;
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
    };
    uint32_t seed = 7;
    for (const Case& c : cases) compareForms(c, seed++);
}

}  // namespace
