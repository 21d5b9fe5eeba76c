// The ambient-occlusion programs' whole-rectangle and whole-span forms (texels read straight
// from the depth, normal, colour and table textures) against the same programs shading one pixel
// at a time through the samplers: the same bits, on depth pictures with a floor, boxes and cleared borders,
// under point and linear reads with clamped and wrapped addressing. The rectangles' eight-pixel
// lane forms (on by default) give the bits of the rectangle forms without them; the cases take
// their row loads, their gathers (texels spread past sixteen columns), their grey-map blur and
// their coordinate checks. The composite's lanes against its one-pixel form likewise.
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
#include "os/gpu/gpu_filter5_programs.h"
#include "os/gpu/gpu_filter6_programs.h"
#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_surface.h"

namespace occlusion_rect_test {
namespace {

const gpu::PixelProgram* occlusionProgram(std::string_view name) {
    for (const gpu::BuiltinProgram& p : gpu::filter6Programs())
        if (p.name == name) return p.pixel();
    return nullptr;
}

template <class Fill>
std::unique_ptr<gpu::Texture2D> makeTexture(uint32_t w, uint32_t h, gpu::Format format, Fill&& fill) {
    auto texture = gpu::Texture2D::create(w, h, 1, format);
    gpu::LockedRect locked{};
    if (!texture || !texture->lockRect(0, &locked, nullptr)) return nullptr;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) fill(x, y, static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + x * 4);
    return texture->unlockRect(0) ? std::move(texture) : nullptr;
}

// Linear depths of a floor seen from above its front edge (nearer at the bottom), two boxes
// standing on it, a far wall, and a cleared border column and row (no depth).
std::unique_ptr<gpu::Texture2D> depthPicture(uint32_t w, uint32_t h, std::mt19937& rng) {
    std::uniform_real_distribution<float> jitter(-0.002f, 0.002f);
    return makeTexture(w, h, gpu::Format::R32F, [&](uint32_t x, uint32_t y, uint8_t* p) {
        const float fy = (float(y) + 0.5f) / float(h), fx = (float(x) + 0.5f) / float(w);
        float d = fy > 0.35f ? 3.0f / (fy - 0.2f) : 20.0f;
        if (fx > 0.2f && fx < 0.45f && fy > 0.3f && fy < 0.7f) d = std::min(d, 6.0f + 2.0f * fx);
        if (fx > 0.6f && fx < 0.8f && fy > 0.45f && fy < 0.8f) d = std::min(d, 4.5f);
        d += jitter(rng);
        if (x == w - 1 || y == 0) d = -3.4028235e38f;
        std::memcpy(p, &d, 4);
    });
}

// The pictures: colours with random green and alpha, normals, and occlusion maps as the
// occlusion writes them: grey and opaque (Grey), now and then a texel that is not (MostlyGrey),
// or grey XRGB texels with any alpha byte (GreyXrgb).
enum class OcclusionMapKind { Colours, Normals, Grey, MostlyGrey, GreyXrgb };

std::unique_ptr<gpu::Texture2D> argbPicture(uint32_t w, uint32_t h, std::mt19937& rng, OcclusionMapKind kind) {
    const gpu::Format format = kind == OcclusionMapKind::GreyXrgb ? gpu::Format::X8R8G8B8 : gpu::Format::A8R8G8B8;
    return makeTexture(w, h, format, [&](uint32_t x, uint32_t y, uint8_t* p) {
        const uint32_t r = rng();
        if (kind == OcclusionMapKind::Grey || kind == OcclusionMapKind::MostlyGrey || kind == OcclusionMapKind::GreyXrgb) {
            // Smooth visibility with steps at box edges.
            const uint8_t v = uint8_t((x * 7 + y * 3) % 97 > 60 ? 150 + (r & 63) : 230 + (r & 15));
            p[0] = p[1] = p[2] = v;
            p[3] = kind == OcclusionMapKind::GreyXrgb ? uint8_t(r >> 24) : 255;
            if (kind == OcclusionMapKind::MostlyGrey && (x * 13 + y * 7) % 29 == 0) p[1] = uint8_t(v ^ 0x10);
            return;
        }
        if (kind == OcclusionMapKind::Normals) {
            // Mostly facing the camera (blue high) with some tilt; now and then a floor normal.
            p[0] = uint8_t(40 + (r & 63));                                        // blue
            p[1] = (x + y) % 7 == 0 ? uint8_t(230) : uint8_t(100 + ((r >> 8) & 63));  // green
            p[2] = uint8_t(96 + ((r >> 16) & 63));                                // red
            p[3] = 255;
        } else {
            // Smooth occlusion values with steps (the blur's edges), or colours.
            const uint8_t v = uint8_t((x * 11 + y * 5) % 256 > 128 ? 200 + (r & 31) : 60 + (r & 31));
            p[0] = v;
            p[1] = uint8_t(r >> 8);
            p[2] = v;
            p[3] = uint8_t(r >> 24);
        }
    });
}

std::unique_ptr<gpu::Texture2D> tablePicture(float deviation) {
    return makeTexture(256, 1, gpu::Format::A8R8G8B8, [&](uint32_t x, uint32_t, uint8_t* p) {
        const uint8_t v = uint8_t(std::lround(255.0f * gpu::occlusionTableValue(x, deviation)));
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
    });
}

struct Case {
    const char* what;
    std::string_view program;
    uint32_t w, h;           // the maps' size
    int32_t x0, x1, y0, y1;  // the rectangle, one pixel per texel
    bool linear;
    gpu::TextureAddress address;
    bool packed = false;  // device depths packed in 8-bit ARGB texels
    OcclusionMapKind blurMap = OcclusionMapKind::Colours;
    float spread = 1.0f;  // the blur's offsets times this
    bool wideRect = false;  // the occlusion's sampling rectangle past the map
};

// The occlusion block of a camera with kx 0.6, ky 0.4, eight occluders, radius 10 pixels, decay
// 2, fall-off 1, maximum radius 0.1, sampling one texel inside the map; or the blur block.
void fillConstants(const Case& c, float (*k)[4]) {
    const bool blur = c.program == gpu::kOcclusionBlurHPS || c.program == gpu::kOcclusionBlurVPS;
    if (blur) {
        const float w = float(c.w), h = float(c.h);
        const float rect[4] = {1.5f / w, 1.5f / h, (w - 1.5f) / w, (h - 1.5f) / h};
        std::memcpy(k[0], rect, sizeof rect);
        const bool vertical = c.program == gpu::kOcclusionBlurVPS;
        const float offsets[5] = {-3.4f, -1.5f, 0.0f, 1.5f, 3.4f};
        const float weights[5] = {0.1f, 0.25f, 0.3f, 0.25f, 0.1f};
        for (int j = 0; j < 5; ++j) {
            k[1 + j][0] = c.spread * offsets[j] / (vertical ? h : w);
            k[12 + j][0] = weights[j];
        }
        return;
    }
    if (c.program == gpu::kOcclusionTablePS) {
        k[0][0] = 0.3f;
        return;
    }
    if (c.program == gpu::kLinearDepthPS || c.program == gpu::kReducedDepthPS) {
        // A left-handed projection with near 1 and far 100.
        k[2][2] = 100.0f / 99.0f;
        k[2][3] = 1.0f;
        k[3][2] = -100.0f / 99.0f;
        return;
    }
    const uint32_t n = 8;
    for (uint32_t i = 0; i < n; ++i) {
        const float t = float(i) / float(n);
        const float e = (60.0f * t + 30.0f) * 3.1415927f / 180.0f, a = 5.0f * 3.1415927f * t;
        k[i][0] = std::cos(a) * std::cos(e);
        k[i][1] = std::sin(e);
        k[i][2] = std::sin(a) * std::cos(e);
        k[i][3] = 1.0f;
    }
    const float kx = 0.6f, ky = 0.4f, p = 2.0f * kx / float(c.w);
    k[33][0] = kx;
    k[33][1] = ky;
    k[33][2] = p;
    k[39][0] = 10.0f;
    k[39][1] = 2.0f;
    k[39][2] = 1.0f;
    k[39][3] = 1.0f / float(n);
    k[40][0] = kx * 0.1f;
    const float rect[4] = {1.0f / float(c.w), 1.0f / float(c.h), float(c.w - 1) / float(c.w), float(c.h - 1) / float(c.h)};
    std::memcpy(k[gpu::kOcclusionRectRegister], rect, sizeof rect);
    if (c.wideRect) {
        // Samples may leave the map: clamped reads there.
        const float wide[4] = {-3.0f, -3.0f, 4.0f, 4.0f};
        std::memcpy(k[gpu::kOcclusionRectRegister], wide, sizeof wide);
    }
}

void compareForms(const Case& c, uint32_t seed) {
    SCOPED_TRACE(c.what);
    const gpu::PixelProgram* program = occlusionProgram(c.program);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->shadesRects());
    std::mt19937 rng(seed);
    const bool blur = c.program == gpu::kOcclusionBlurHPS || c.program == gpu::kOcclusionBlurVPS;
    const bool deviceDepth = c.program == gpu::kLinearDepthPS || c.program == gpu::kReducedDepthPS;
    // The reduced depths read a source twice the size.
    const bool reduced = c.program == gpu::kReducedDepthPS || c.program == gpu::kReducedLinearDepthPS;
    const uint32_t sw = reduced ? 2 * c.w : c.w, sh = reduced ? 2 * c.h : c.h;
    std::unique_ptr<gpu::Texture2D> depth;
    if (blur) {
        depth = argbPicture(sw, sh, rng, c.blurMap);
    } else if (deviceDepth) {
        depth = makeTexture(sw, sh, c.packed ? gpu::Format::A8R8G8B8 : gpu::Format::R32F,
                            [&](uint32_t x, uint32_t y, uint8_t* p) {
                                const float z = 0.9f + 0.1f * float((x * 7 + y * 3) % 97) / 97.0f;
                                if (!c.packed) {
                                    std::memcpy(p, &z, 4);
                                    return;
                                }
                                float texel[4];
                                gpu::packDepth(z, texel);
                                // Memory order b, g, r, a.
                                for (int k = 0; k < 3; ++k) p[2 - k] = uint8_t(std::lround(texel[k] * 255.0f));
                                p[3] = 255;
                            });
    } else {
        depth = depthPicture(sw, sh, rng);
    }
    auto back = depthPicture(c.w, c.h, rng);
    auto normals = argbPicture(c.w, c.h, rng, OcclusionMapKind::Normals);
    auto colour = argbPicture(c.w, c.h, rng, OcclusionMapKind::Colours);
    auto bounceNormals = argbPicture(c.w / 2, c.h / 2, rng, OcclusionMapKind::Normals);
    auto table = tablePicture(0.3f);
    ASSERT_TRUE(depth && back && normals && colour && bounceNormals && table);
    gpu::SamplerState state;
    state.addressU = state.addressV = state.addressW = c.address;
    state.magFilter = state.minFilter = c.linear ? gpu::TextureFilter::Linear : gpu::TextureFilter::Point;
    gpu::Sampler s[5];
    s[0].bind(depth.get(), state);
    s[1].bind(blur ? table.get() : back.get(), state);
    s[2].bind(normals.get(), state);
    s[3].bind(colour.get(), state);
    s[4].bind(bounceNormals.get(), state);
    const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&s[0], &s[1], &s[2], &s[3], &s[4]};
    float k[gpu::kPixelConstantRegisters][4] = {};
    fillConstants(c, k);
    const gpu::ProgramContext ctx{k, nullptr, nullptr, samplers};

    const uint32_t t = gpu::VaryingTexCoord0;
    const float du = 1.0f / float(c.w), dv = 1.0f / float(c.h);
    gpu::PixelRect rect{};
    rect.x0 = c.x0, rect.x1 = c.x1, rect.y0 = c.y0, rect.y1 = c.y1;
    rect.at[t][0] = (float(c.x0) + 0.5f) * du;
    rect.at[t][1] = (float(c.y0) + 0.5f) * dv;
    rect.ddx[t][0] = du;
    rect.ddy[t][1] = dv;
    const uint32_t width = uint32_t(c.x1 - c.x0), height = uint32_t(c.y1 - c.y0);
    std::vector<float> whole(size_t(width) * height * 4, -7.0f);
    ASSERT_TRUE(program->shadeRect(ctx, rect, reinterpret_cast<float(*)[4]>(whole.data())));
    // Without the lanes: the same bits.
    {
        std::vector<float> plain(whole.size(), -9.0f);
        const bool before = gpu::setOcclusionLanes(false);
        const bool shaded = program->shadeRect(ctx, rect, reinterpret_cast<float(*)[4]>(plain.data()));
        gpu::setOcclusionLanes(before);
        ASSERT_TRUE(shaded);
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(std::memcmp(&whole[i], &plain[i], 4), 0) << "value " << i << ": " << whole[i] << " vs " << plain[i];
    }

    std::vector<float> values;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // The rectangle's rows start as the device's spans start them.
            const float v0 = float(double(rect.at[t][1]) + double(dv) * double(y));
            float uv[4] = {rect.at[t][0] + du * float(x), v0, 0.0f, 0.0f};
            gpu::PixelSpan span{};
            span.x = c.x0 + int32_t(x);
            span.y = c.y0 + int32_t(y);
            span.count = 1;
            span.values[t] = reinterpret_cast<const float(*)[4]>(uv);
            span.ddx[t][0] = du;
            span.ddy[t][1] = dv;
            float colour4[4] = {-5.0f, -5.0f, -5.0f, -5.0f};
            uint8_t killed = 0;
            program->shade(ctx, span, reinterpret_cast<float(*)[4]>(colour4), &killed);
            const float* w = &whole[(size_t(y) * width + x) * 4];
            for (int ch = 0; ch < 4; ++ch) {
                // The same bits (NaN nowhere: both forms write finite colours here).
                ASSERT_EQ(std::memcmp(&w[ch], &colour4[ch], 4), 0)
                    << "pixel " << x << ", " << y << " channel " << ch << ": " << w[ch] << " vs " << colour4[ch];
            }
            values.push_back(w[0]);
        }
    // Packed depths keep their 24 bits: the linear depth of the depth itself (red alone would be
    // off by up to 1/255 in device depth, hundreds of units here).
    if (c.packed && c.program == gpu::kLinearDepthPS)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t tx = uint32_t(c.x0) + x, ty = uint32_t(c.y0) + y;
                const float z = 0.9f + 0.1f * float((tx * 7 + ty * 3) % 97) / 97.0f;
                const float expected = gpu::occlusionLinearDepth(k, z);
                ASSERT_NEAR(whole[(size_t(y) * width + x) * 4], expected, 1e-3f * expected) << x << ", " << y;
            }
    // Each row as one span (the straight reads of longer spans) gives the same bits too.
    std::vector<float> row(size_t(width) * 4), coords(size_t(width) * 4, 0.0f);
    for (uint32_t y = 0; y < height; ++y) {
        const float v0 = float(double(rect.at[t][1]) + double(dv) * double(y));
        for (uint32_t x = 0; x < width; ++x) {
            coords[size_t(x) * 4] = rect.at[t][0] + du * float(x);
            coords[size_t(x) * 4 + 1] = v0;
        }
        gpu::PixelSpan span{};
        span.x = c.x0;
        span.y = c.y0 + int32_t(y);
        span.count = width;
        span.values[t] = reinterpret_cast<const float(*)[4]>(coords.data());
        span.ddx[t][0] = du;
        span.ddy[t][1] = dv;
        std::vector<uint8_t> killed(width, 0);
        program->shade(ctx, span, reinterpret_cast<float(*)[4]>(row.data()), killed.data());
        ASSERT_EQ(std::memcmp(row.data(), &whole[size_t(y) * width * 4], row.size() * 4), 0) << "row " << y;
    }
    // The case shows something: its red takes more than one value.
    std::sort(values.begin(), values.end());
    EXPECT_GT(std::unique(values.begin(), values.end()) - values.begin(), 8);
}

TEST(OcclusionRect, WholeRectangleMatchesPixelByPixel) {
    using gpu::TextureAddress;
    const Case cases[] = {
        {"occlusion, point, clamped", gpu::kOcclusionPS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp},
        {"occlusion, a part of odd width", gpu::kOcclusionPS, 80, 60, 7, 70, 3, 41, false, TextureAddress::Clamp},
        {"occlusion, linear, wrapped", gpu::kOcclusionPS, 64, 48, 0, 64, 0, 48, true, TextureAddress::Wrap},
        {"occlusion with back faces", gpu::kOcclusionBackFacePS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp},
        {"bounce", gpu::kOcclusionBouncePS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp},
        {"bounce, linear", gpu::kOcclusionBouncePS, 64, 48, 3, 61, 0, 48, true, TextureAddress::Clamp},
        {"normals", gpu::kOcclusionNormalPS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp},
        {"normals, linear", gpu::kOcclusionNormalPS, 70, 50, 5, 66, 2, 47, true, TextureAddress::Mirror},
        {"bounce normals", gpu::kOcclusionBounceMapPS, 48, 32, 0, 48, 0, 32, true, TextureAddress::Clamp},
        {"linear depth", gpu::kLinearDepthPS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp},
        {"reduced depth", gpu::kReducedDepthPS, 48, 32, 0, 48, 0, 32, false, TextureAddress::Clamp},
        {"linear depth, packed", gpu::kLinearDepthPS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp, true},
        {"reduced depth, packed", gpu::kReducedDepthPS, 48, 32, 0, 48, 0, 32, false, TextureAddress::Clamp, true},
        {"reduced linear depth", gpu::kReducedLinearDepthPS, 48, 32, 1, 47, 0, 32, true, TextureAddress::Clamp},
        {"blur along rows", gpu::kOcclusionBlurHPS, 96, 64, 0, 96, 0, 64, true, TextureAddress::Clamp},
        {"blur along rows, point", gpu::kOcclusionBlurHPS, 80, 60, 7, 70, 3, 41, false, TextureAddress::Clamp},
        {"blur along columns", gpu::kOcclusionBlurVPS, 96, 64, 0, 96, 0, 64, true, TextureAddress::Clamp},
        // The lanes' own cases: point reads with clamped addressing, rows with a tail.
        {"blur along rows, grey", gpu::kOcclusionBlurHPS, 96, 64, 0, 93, 0, 64, false, TextureAddress::Clamp, false,
         OcclusionMapKind::Grey},
        {"blur along columns, grey", gpu::kOcclusionBlurVPS, 96, 64, 2, 96, 0, 64, false, TextureAddress::Clamp, false,
         OcclusionMapKind::Grey},
        {"blur along rows, mostly grey", gpu::kOcclusionBlurHPS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp,
         false, OcclusionMapKind::MostlyGrey},
        {"blur along columns, mostly grey", gpu::kOcclusionBlurVPS, 96, 64, 0, 96, 0, 64, false,
         TextureAddress::Clamp, false, OcclusionMapKind::MostlyGrey},
        {"blur along rows, grey XRGB", gpu::kOcclusionBlurHPS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp,
         false, OcclusionMapKind::GreyXrgb},
        {"blur along columns, colours", gpu::kOcclusionBlurVPS, 80, 60, 5, 77, 1, 59, false, TextureAddress::Clamp},
        {"blur along rows, taps spread wide", gpu::kOcclusionBlurHPS, 96, 64, 0, 96, 0, 64, false,
         TextureAddress::Clamp, false, OcclusionMapKind::Grey, 4.0f},
        {"blur along columns, taps spread wide", gpu::kOcclusionBlurVPS, 96, 64, 0, 96, 0, 64, false,
         TextureAddress::Clamp, false, OcclusionMapKind::MostlyGrey, 6.0f},
        {"occlusion, samples past the map", gpu::kOcclusionPS, 96, 64, 0, 96, 0, 64, false, TextureAddress::Clamp,
         false, OcclusionMapKind::Colours, 1.0f, true},
        {"occlusion with back faces, a part", gpu::kOcclusionBackFacePS, 80, 60, 9, 75, 4, 57, false,
         TextureAddress::Clamp},
        {"normals, a part", gpu::kOcclusionNormalPS, 80, 60, 3, 78, 1, 58, false, TextureAddress::Clamp},
        {"reduced depth, a part", gpu::kReducedDepthPS, 40, 30, 1, 38, 2, 29, false, TextureAddress::Clamp},
        {"reduced depth, packed, a part", gpu::kReducedDepthPS, 40, 30, 3, 37, 0, 30, false, TextureAddress::Clamp,
         true},
        {"reduced linear depth, point", gpu::kReducedLinearDepthPS, 48, 32, 0, 45, 0, 32, false, TextureAddress::Clamp},
        {"linear depth, packed, a part", gpu::kLinearDepthPS, 90, 50, 6, 89, 3, 47, false, TextureAddress::Clamp, true},
    };
    uint32_t seed = 11;
    for (const Case& c : cases) compareForms(c, seed++);
}

// The ambient-mask composite over a picture four times its maps' size: its rectangle (the
// lanes, the last pixels of each row one at a time) against one pixel at a time through the
// samplers, bit for bit; the depth's cleared rows (red 255) give 1, drawn ones the maps' product.
TEST(OcclusionRect, CompositeRectangleMatchesPixelByPixel) {
    const gpu::PixelProgram* program = nullptr;
    for (const gpu::BuiltinProgram& p : gpu::filter5Programs())
        if (p.name == gpu::kOcclusionCompositePS) program = p.pixel();
    ASSERT_NE(program, nullptr);
    struct CompositeCase {
        const char* what;
        uint32_t mw, mh;  // the maps
        int32_t x0, x1, y0, y1;
        bool linearMaps;
    };
    const CompositeCase cases[] = {
        {"bilinear maps, whole picture", 24, 16, 0, 96, 0, 64, true},
        {"bilinear maps, a part of odd width", 24, 16, 3, 90, 5, 61, true},
        {"point maps", 20, 12, 0, 80, 0, 48, false},
    };
    for (const CompositeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(77);
        const uint32_t pw = 4 * c.mw, ph = 4 * c.mh;
        auto local = argbPicture(c.mw, c.mh, rng, OcclusionMapKind::Grey);
        auto global = argbPicture(c.mw, c.mh, rng, OcclusionMapKind::MostlyGrey);
        // Packed device depths; the top rows cleared (red 255: nothing drawn).
        auto depth = makeTexture(pw, ph, gpu::Format::A8R8G8B8, [&](uint32_t x, uint32_t y, uint8_t* p) {
            p[0] = uint8_t(x * 3);
            p[1] = uint8_t(y * 5);
            p[2] = y < ph / 3 ? 255 : uint8_t(200 + (x + y) % 50);
            p[3] = 255;
        });
        ASSERT_TRUE(local && global && depth);
        gpu::SamplerState maps, point;
        maps.addressU = maps.addressV = point.addressU = point.addressV = gpu::TextureAddress::Clamp;
        maps.magFilter = maps.minFilter = c.linearMaps ? gpu::TextureFilter::Linear : gpu::TextureFilter::Point;
        gpu::Sampler s[3];
        s[0].bind(local.get(), maps);
        s[1].bind(global.get(), maps);
        s[2].bind(depth.get(), point);
        const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&s[0], &s[1], &s[2]};
        float k[gpu::kPixelConstantRegisters][4] = {};
        k[0][0] = 2.0f;  // the viewer's doubled composite
        const gpu::ProgramContext ctx{k, nullptr, nullptr, samplers};
        const uint32_t t = gpu::VaryingTexCoord0;
        const float du = 1.0f / float(pw), dv = 1.0f / float(ph);
        gpu::PixelRect rect{};
        rect.x0 = c.x0, rect.x1 = c.x1, rect.y0 = c.y0, rect.y1 = c.y1;
        rect.at[t][0] = (float(c.x0) + 0.5f) * du;
        rect.at[t][1] = (float(c.y0) + 0.5f) * dv;
        rect.ddx[t][0] = du;
        rect.ddy[t][1] = dv;
        const uint32_t width = uint32_t(c.x1 - c.x0), height = uint32_t(c.y1 - c.y0);
        std::vector<float> whole(size_t(width) * height * 4, -7.0f);
        ASSERT_TRUE(program->shadeRect(ctx, rect, reinterpret_cast<float(*)[4]>(whole.data())));
        size_t open = 0, shaded = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const float v0 = float(double(rect.at[t][1]) + double(dv) * double(y));
                float uv[4] = {rect.at[t][0] + du * float(x), v0, 0.0f, 0.0f};
                gpu::PixelSpan span{};
                span.x = c.x0 + int32_t(x);
                span.y = c.y0 + int32_t(y);
                span.count = 1;
                span.values[t] = reinterpret_cast<const float(*)[4]>(uv);
                float colour4[4] = {-5.0f, -5.0f, -5.0f, -5.0f};
                uint8_t killed = 0;
                program->shade(ctx, span, reinterpret_cast<float(*)[4]>(colour4), &killed);
                const float* w = &whole[(size_t(y) * width + x) * 4];
                ASSERT_EQ(std::memcmp(w, colour4, 16), 0) << "pixel " << x << ", " << y << ": " << w[0] << " vs " << colour4[0];
                const bool cleared = uint32_t(c.y0) + y < ph / 3;
                if (cleared) {
                    EXPECT_EQ(w[0], 1.0f) << x << ", " << y;
                }
                open += cleared;
                shaded += !cleared && w[0] < 1.0f;
            }
        EXPECT_GT(open, 0u);
        EXPECT_GT(shaded, size_t(width) * height / 4);
    }
}

}  // namespace
}  // namespace occlusion_rect_test
