// Test support for the software-device goldens of the bokeh depth of field, the motion blur and
// the ambient occlusion: float images with the bilinear, clamped read of level 0 that the
// device's samplers make, the roundings of the targets' formats, and the fixture's picture put
// where the scene keeps its colour.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/scene/filter2_golden_support.h"
#include "os/gpu/gpu_format.h"

namespace filter5_test {

using gpu::Rgba8;
using Colour = std::array<float, 4>;

// A float image of w x h texels, read like a linear, clamped sampler at level 0.
struct RefImage {
    uint32_t w = 0, h = 0;
    std::vector<Colour> px;
    RefImage() = default;
    RefImage(uint32_t width, uint32_t height) : w(width), h(height), px(size_t(width) * height, Colour{}) {}
    Colour& at(uint32_t x, uint32_t y) { return px[size_t(y) * w + x]; }
    const Colour& at(uint32_t x, uint32_t y) const { return px[size_t(y) * w + x]; }
    const Colour& clamped(int32_t x, int32_t y) const {
        return at(uint32_t(std::clamp(x, 0, int32_t(w) - 1)), uint32_t(std::clamp(y, 0, int32_t(h) - 1)));
    }
    Colour sample(float u, float v) const {
        const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
        const float fx0 = std::floor(x), fy0 = std::floor(y);
        const float fx = x - fx0, fy = y - fy0;
        const int32_t x0 = int32_t(fx0), y0 = int32_t(fy0);
        Colour out{};
        for (int k = 0; k < 4; ++k)
            out[k] = (1 - fy) * ((1 - fx) * clamped(x0, y0)[k] + fx * clamped(x0 + 1, y0)[k]) +
                     fy * ((1 - fx) * clamped(x0, y0 + 1)[k] + fx * clamped(x0 + 1, y0 + 1)[k]);
        return out;
    }
    Colour point(float u, float v) const {
        return clamped(int32_t(std::floor(u * float(w))), int32_t(std::floor(v * float(h))));
    }
    // Every texel from f(u, v) at its centre.
    template <class F>
    void fill(F&& f) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) at(x, y) = f((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
    }
};

inline float unorm8(float v) {
    return std::round(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f) / 255.0f;
}
inline Colour unorm8(const Colour& c) { return {unorm8(c[0]), unorm8(c[1]), unorm8(c[2]), unorm8(c[3])}; }
inline Colour half4(const Colour& c) {
    Colour out{};
    for (int k = 0; k < 4; ++k) out[k] = gpu::halfToFloat(gpu::floatToHalf(c[k]));
    return out;
}
inline Rgba8 bytesOf(const Colour& c) {
    auto b = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return Rgba8{b(c[0]), b(c[1]), b(c[2]), b(c[3])};
}

// The largest difference of the red, green and blue bytes between a frame and a reference;
// *where (when given) the index of a pixel that has it.
inline int largestColourDifference(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b,
                                   size_t* where = nullptr) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::max({std::abs(int(a[i].r) - int(b[i].r)), std::abs(int(a[i].g) - int(b[i].g)),
                                std::abs(int(a[i].b) - int(b[i].b))});
        if (d > worst && where) *where = i;
        worst = std::max(worst, d);
    }
    return a.size() == b.size() ? worst : 255;
}
// Expects a frame within `tolerance` of a reference in red, green and blue.
inline void expectNearReference(const std::vector<Rgba8>& frame, const std::vector<Rgba8>& ref, uint32_t width,
                                int tolerance) {
    size_t where = 0;
    const int worst = largestColourDifference(frame, ref, &where);
    EXPECT_LE(worst, tolerance) << "at (" << where % width << ", " << where / width << "): frame "
                                << int(frame[where].r) << " " << int(frame[where].g) << " " << int(frame[where].b)
                                << ", reference " << int(ref[where].r) << " " << int(ref[where].g) << " "
                                << int(ref[where].b);
}

// The shared fixture with its picture also in the scene's colour texture (8-bit texels), and the
// picture and depth as reference images.
class Filter5Fixture : public filter2_test::GoldenFixture {
protected:
    void SetUp() override {
        GoldenFixture::SetUp();
        if (HasFatalFailure()) return;
        mPicture = RefImage(kW, kH);
        mDepthImage = RefImage(kW, kH);
        forEachPixel([&](uint32_t x, uint32_t y, const float* c, float z) {
            mPicture.at(x, y) = unorm8(Colour{c ? c[0] : 0.0f, c ? c[1] : 0.0f, c ? c[2] : 0.0f, 1.0f});
            mDepthImage.at(x, y) = Colour{z, z, z, 1.0f};
        });
        setSceneColour(mPicture);
    }
    void TearDown() override {
        if (mScene && mHdr) mScene->mpHDRTarget = mSavedHdr;
        if (mHdr) mHdr->release();
        GoldenFixture::TearDown();
    }
    // The scene's colour texture made of `image` (8-bit texels).
    void setSceneColour(const RefImage& image) {
        std::vector<uint8_t> bytes(size_t(kW) * kH * 4);
        for (size_t i = 0; i < image.px.size(); ++i) {
            const Rgba8 c = bytesOf(image.px[i]);
            bytes[4 * i + 0] = c.b;
            bytes[4 * i + 1] = c.g;
            bytes[4 * i + 2] = c.r;
            bytes[4 * i + 3] = c.a;
        }
        if (mHdr) mHdr->release();
        mHdr = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageManaged, 0,
                                      nullptr, bytes.data());
        ASSERT_NE(mHdr, nullptr);
        if (!mSavedHdr) mSavedHdr = mScene->mpHDRTarget;
        mScene->mpHDRTarget = mHdr;
    }
    static std::vector<Rgba8> bytesOfImage(const RefImage& image) {
        std::vector<Rgba8> out;
        for (const Colour& c : image.px) out.push_back(bytesOf(c));
        return out;
    }
    RefImage mPicture, mDepthImage;
    nDraw::Texture* mHdr = nullptr;
    nDraw::Texture* mSavedHdr = nullptr;
};

}  // namespace filter5_test
