// Large draws of triangles shaded by two threads, each taking its own rows of every triangle in
// order: the pictures and the depth equal those of one thread pixel for pixel, for
// the blends of sprites and particles (source over, alpha one over, additive) through the
// general path and the shortcuts alike, with the depth test against a scene before them.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_filter4_programs.h"
#include "os/gpu/gpu_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace row_split_test {

using gpu::Blend;
using gpu::Compare;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kWidth = 320, kHeight = 200;

struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float unit() { return float(next() & 0xFFFF) / 65536.0f; }
};

// A 32 x 32 soft disc of noisy colour whose alpha falls to 0 at its edge; with `levels` 3 a
// 16 x 16 and an 8 x 8 level of other noise (the disc the same).
std::shared_ptr<gpu::Texture2D> discTexture(gpu::Device& d, uint32_t levels = 1) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(32, 32, levels, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    Random random{5};
    for (uint32_t l = 0; l < levels; ++l) {
        gpu::LockedRect locked{};
        texture->lockRect(l, &locked, nullptr);
        const uint32_t size = 32u >> l;
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const float half = float(size) / 2.0f;
                const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
                const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
                const uint32_t word = uint32_t(a * 255.0f + 0.5f) << 24 | (random.next() & 0xFFFFFF);
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, &word, 4);
            }
        texture->unlockRect(l);
    }
    return texture;
}

enum class Mix { Over, OverAlphaOne, Additive };

struct SplitCase {
    const char* name;
    Mix mix;
    bool depthWrite;  // the particles write depth too
    bool shortcuts;   // raster::setExactShortcuts
    bool mips = false;  // the disc has three levels, read with a linear mip filter
};

struct Picture {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
    uint64_t splitDraws = 0;
};

std::vector<uint32_t> depthWords(gpu::Surface& depth) {
    std::vector<uint32_t> words(size_t(kWidth) * kHeight);
    gpu::LockedRect locked{};
    EXPECT_TRUE(depth.lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(words.data() + size_t(y) * kWidth, static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch),
                    kWidth * 4);
    EXPECT_TRUE(depth.unlockRect());
    return words;
}

// Boxes at three depths, then 300 turned, tinted quads of the disc in one draw, some behind the
// boxes, some clipped by the screen's edges.
Picture drawCase(const SplitCase& c, bool split) {
    const bool splitBefore = gpu::raster::setSplitRows(split);
    const bool shortcutsBefore = gpu::raster::setExactShortcuts(c.shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    Drawer draw(*d);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF304050, 1.0f, 0);
    d->setRenderState(RenderState::ZEnable, 1);
    d->setRenderState(RenderState::ZWriteEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(Compare::LessEqual));
    draw.rect(20, 30, 120, 150, 0xFF806040, 0.3f);
    draw.rect(150, 10, 300, 90, 0xFF408060, 0.6f);
    draw.rect(90, 120, 260, 190, 0xFF604080, 0.45f);

    draw.setPixelProgram(std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                                  gpu::findPixelProgram(gpu::kTexturedLinearPS)));
    d->setTexture(0, discTexture(*d, c.mips ? 3 : 1));
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    if (c.mips) d->setSamplerState(0, gpu::SamplerStateType::MipFilter, uint32_t(gpu::TextureFilter::Linear));
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(gpu::TextureAddress::Clamp));
    d->setRenderState(RenderState::ZWriteEnable, c.depthWrite ? 1 : 0);
    d->setRenderState(RenderState::AlphaTestEnable, 1);
    d->setRenderState(RenderState::AlphaFunc, uint32_t(Compare::Greater));
    d->setRenderState(RenderState::AlphaRef, 0);
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(c.mix == Mix::Additive ? Blend::One : Blend::InvSrcAlpha));
    d->setRenderState(RenderState::SrcBlendAlpha, uint32_t(c.mix == Mix::Over       ? Blend::SrcAlpha
                                                           : c.mix == Mix::Additive ? Blend::Zero
                                                                                    : Blend::One));
    d->setRenderState(RenderState::DestBlendAlpha, uint32_t(c.mix == Mix::Additive ? Blend::One : Blend::InvSrcAlpha));
    Random random{77};
    std::vector<Vertex> vertices;
    for (uint32_t q = 0; q < 300; ++q) {
        const float cx = random.unit() * float(kWidth + 40) - 20.0f, cy = random.unit() * float(kHeight + 40) - 20.0f;
        const float size = 6.0f + random.unit() * 30.0f, turn = random.unit() * 6.2831853f;
        const float z = 0.2f + random.unit() * 0.6f;
        const uint32_t tint = (0x40u + (random.next() & 0xBF)) << 24 | (random.next() & 0xFFFFFF);
        Vertex corner[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const float angle = turn + 1.5707963f * float(k);
            corner[k] = draw.at(cx + size * std::cos(angle), cy + size * std::sin(angle), tint, k == 1 || k == 2 ? 1.0f : 0.0f,
                                k >= 2 ? 1.0f : 0.0f, z);
        }
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) vertices.push_back(corner[k]);
    }
    EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, vertices, uint32_t(vertices.size() / 3)), gpu::kOk);
    gpu::raster::setExactShortcuts(shortcutsBefore);
    gpu::raster::setSplitRows(splitBefore);
    Picture picture;
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    picture.depths = depthWords(*depth);
    picture.splitDraws = d->splitDraws();
    return picture;
}

}  // namespace row_split_test

TEST(RasterRowSplit, PicturesAndDepthEqualOneThreads) {
    using row_split_test::Mix;
    const row_split_test::SplitCase cases[] = {
        {"source over", Mix::Over, false, true},
        {"source over, general loops", Mix::Over, false, false},
        {"alpha one over", Mix::OverAlphaOne, false, true},
        {"additive", Mix::Additive, false, true},
        {"additive, general loops", Mix::Additive, false, false},
        {"additive, writing depth", Mix::Additive, true, true},
        {"source over, mip levels", Mix::Over, false, true, true},
        {"additive, writing depth, mip levels", Mix::Additive, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const row_split_test::Picture one = row_split_test::drawCase(c, false);
        const row_split_test::Picture two = row_split_test::drawCase(c, true);
        EXPECT_EQ(one.splitDraws, 0u);
        EXPECT_GT(two.splitDraws, 0u);
        ASSERT_EQ(one.colours.size(), two.colours.size());
        size_t differ = 0;
        for (size_t i = 0; i < one.colours.size(); ++i)
            differ += std::memcmp(&one.colours[i], &two.colours[i], sizeof one.colours[i]) != 0;
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(one.depths, two.depths);
        // The particles are drawn: the picture is not the boxes alone.
        const row_split_test::Picture general = row_split_test::drawCase({c.name, c.mix, c.depthWrite, false, c.mips}, false);
        EXPECT_EQ(std::memcmp(general.colours.data(), two.colours.data(), two.colours.size() * sizeof two.colours[0]), 0)
            << "the shortcuts' pixels differ from the general loops'";
        EXPECT_EQ(general.depths, two.depths) << "the shortcuts' depths differ from the general loops'";
    }
}

// The pictures compared above hold the particles: a tenth of the screen and more lit by them.
TEST(RasterRowSplit, ParticlesShowOverTheBoxes) {
    const row_split_test::Picture p = row_split_test::drawCase({"additive", row_split_test::Mix::Additive, false, true}, true);
    size_t lit = 0;
    for (const gpu::Rgba8& c : p.colours) lit += c.r > 0x60 || c.g > 0x60 || c.b > 0x70;
    EXPECT_GT(lit, size_t(row_split_test::kWidth) * row_split_test::kHeight / 10);
}

namespace row_split_gamma_test {

// The display pass's copy (a picture with runs of repeated rows, onto a target of its size, with
// the pixels on texel centres or corners) by one thread or two: the same bytes.
std::vector<gpu::Rgba8> displayCopy(std::string_view program, float shift, bool split) {
    const bool splitBefore = gpu::raster::setSplitRows(split);
    constexpr uint32_t kW = 320, kH = 200;
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kW, kH, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    EXPECT_TRUE(texture->lockRect(0, &locked, nullptr));
    row_split_test::Random random{31};
    for (uint32_t y = 0; y < kH; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch);
        if (y % 5 != 0) {  // rows repeat, as a picture scaled line by line
            std::memcpy(row, row - locked.pitch, kW * 4);
            continue;
        }
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t word = random.next() | 0xFF000000u;
            std::memcpy(row + x * 4, &word, 4);
        }
    }
    texture->unlockRect(0);
    gpu::test::Drawer draw(*d, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                                        gpu::findPixelProgram(program)));
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    const float gamma[4] = {1.0f / 2.2f, 0, 0, 0};
    d->setPixelShaderConstantF(0, gamma, 1);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
    const float w = float(kW), h = float(kH), u0 = shift / w;
    draw.draw(gpu::PrimitiveType::TriangleStrip,
              {draw.at(0, shift, 0xFFFFFFFF, u0, 0), draw.at(w, shift, 0xFFFFFFFF, 1.0f + u0, 0),
               draw.at(0, h + shift, 0xFFFFFFFF, u0, 1), draw.at(w, h + shift, 0xFFFFFFFF, 1.0f + u0, 1)},
              2);
    EXPECT_EQ(d->splitDraws(), split ? 1u : 0u);
    gpu::raster::setSplitRows(splitBefore);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

}  // namespace row_split_gamma_test

TEST(RasterRowSplit, DisplayCopiesEqualOneThreads) {
    for (std::string_view program : {gpu::kCopyGammaPS, gpu::kCopyGammaSrgbPS})
        for (const float shift : {0.0f, 0.5f}) {
            SCOPED_TRACE(std::string(program) + (shift != 0.0f ? ", on texel corners" : ", on texel centres"));
            const auto one = row_split_gamma_test::displayCopy(program, shift, false);
            const auto two = row_split_gamma_test::displayCopy(program, shift, true);
            EXPECT_EQ(one, two);
            EXPECT_NE(one, std::vector<gpu::Rgba8>(one.size(), one[0]));
        }
}

namespace row_split_volume_test {

// The volume noise's pass (a noise volume and a depth picture read, the noise added over the
// picture) by one thread or two: the same bytes; a volume, never a target, does not keep the
// draw on one thread.
std::vector<gpu::Rgba8> volumeNoise(bool split, uint64_t* splitDraws) {
    const bool splitBefore = gpu::raster::setSplitRows(split);
    constexpr uint32_t kW = 317, kH = 200;
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::VolumeTexture> noise;
    EXPECT_EQ(d->createVolumeTexture(16, 16, 8, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, &noise), gpu::kOk);
    gpu::LockedBox box{};
    EXPECT_TRUE(noise->lockBox(0, &box, nullptr));
    row_split_test::Random random{41};
    for (uint32_t z = 0; z < 8; ++z)
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint32_t word = random.next();
                std::memcpy(static_cast<uint8_t*>(box.bits) + z * size_t(box.slicePitch) + y * size_t(box.rowPitch) + x * 4,
                            &word, 4);
            }
    noise->unlockBox(0);
    std::shared_ptr<gpu::Texture2D> depth;
    EXPECT_EQ(d->createTexture(kW, kH, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, &depth), gpu::kOk);
    gpu::LockedRect locked{};
    EXPECT_TRUE(depth->lockRect(0, &locked, nullptr));
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t word = ((x * 40503u + y * 7919u) << 8) & 0xFFFFFFu;  // packed depths
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, &word, 4);
        }
    depth->unlockRect(0);
    gpu::test::Drawer draw(*d, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                                        gpu::findPixelProgram(gpu::kVolumeNoisePS)));
    d->setTexture(1, depth);
    d->setTexture(2, noise);
    for (uint32_t slot : {1u, 2u}) {
        const bool linear = slot == 2;
        for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
            d->setSamplerState(slot, type, uint32_t(linear ? gpu::TextureFilter::Linear : gpu::TextureFilter::Point));
        for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV, gpu::SamplerStateType::AddressW})
            d->setSamplerState(slot, type, uint32_t(linear ? gpu::TextureAddress::Wrap : gpu::TextureAddress::Clamp));
    }
    const float block[4][4] = {{0.9f, 0.7f, 0.5f, 1.0f}, {0.1f, 0.3f, 0.45f, 2.5f}, {-0.2f, 0.6f, 0, 0}, {0.3f, 0.8f, 0, 0}};
    d->setPixelShaderConstantF(0, &block[0][0], 4);
    // Added by the noise's alpha, the target's alpha kept (the volume noise's blend).
    d->setRenderState(gpu::RenderState::AlphaBlendEnable, 1);
    d->setRenderState(gpu::RenderState::SeparateAlphaBlendEnable, 1);
    d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
    d->setRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::SrcBlendAlpha, uint32_t(gpu::Blend::Zero));
    d->setRenderState(gpu::RenderState::DestBlendAlpha, uint32_t(gpu::Blend::One));
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF203040, 1.0f, 0);
    const float w = float(kW), h = float(kH);
    draw.draw(gpu::PrimitiveType::TriangleStrip,
              {draw.at(0, 0, 0xFFFFFFFF, 0, 0), draw.at(w, 0, 0xFFFFFFFF, 1, 0), draw.at(0, h, 0xFFFFFFFF, 0, 1),
               draw.at(w, h, 0xFFFFFFFF, 1, 1)},
              2);
    *splitDraws = d->splitDraws();
    gpu::raster::setSplitRows(splitBefore);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

}  // namespace row_split_volume_test

TEST(RasterRowSplit, VolumeNoiseDrawSplitsAndEqualsOneThreads) {
    uint64_t oneSplit = 0, twoSplit = 0;
    const auto one = row_split_volume_test::volumeNoise(false, &oneSplit);
    const auto two = row_split_volume_test::volumeNoise(true, &twoSplit);
    EXPECT_EQ(oneSplit, 0u);
    EXPECT_EQ(twoSplit, 1u);
    EXPECT_EQ(one, two);
    // The noise shows: the picture is not the cleared colour alone.
    size_t changed = 0;
    for (const gpu::Rgba8& c : one) changed += c.r != 0x20 || c.g != 0x30 || c.b != 0x40;
    EXPECT_GT(changed, one.size() / 4);
}

namespace row_split_reuse_test {

struct ReuseCase {
    const char* name;
    std::string_view program;
    gpu::Format target;
    uint32_t repeat;       // the picture's rows come in runs of this many equal rows
    uint32_t textureRows;  // the picture's height (the target's: a copy; fewer: stretched)
    bool linear;           // read with a linear filter (else the nearest texel)
    gpu::Format texels = gpu::Format::A8R8G8B8;
    bool over = false;  // blended source over the cleared target by the texels' alpha
};

struct ReuseResult {
    std::vector<uint8_t> bytes;  // the target's rows as stored
    uint64_t splitDraws = 0;
    uint32_t clearWord = 0;  // a pixel of the target as cleared, before the copy
};

// A picture of runs of equal rows copied or stretched over a whole target of its width, the
// texels' rows read at their centres (rows that read equal texels may take the row before's
// bytes), by one thread or two.
ReuseResult reuseCopy(const ReuseCase& c, bool split) {
    const bool splitBefore = gpu::raster::setSplitRows(split);
    constexpr uint32_t kW = 240, kH = 200;  // rows no longer than a span
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kW, c.textureRows, 1, 0, c.texels, gpu::Pool::Managed, &texture), gpu::kOk);
    const uint32_t texelBytes = c.texels == gpu::Format::R5G6B5 ? 2 : 4;
    gpu::LockedRect locked{};
    EXPECT_TRUE(texture->lockRect(0, &locked, nullptr));
    row_split_test::Random random{53};
    for (uint32_t y = 0; y < c.textureRows; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch);
        if (y % c.repeat != 0) {
            std::memcpy(row, row - locked.pitch, kW * texelBytes);
            continue;
        }
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t word = random.next() | (c.over ? random.next() << 24 : 0xFF000000u);
            std::memcpy(row + x * texelBytes, &word, texelBytes);
        }
    }
    texture->unlockRect(0);
    if (c.over) {
        d->setRenderState(gpu::RenderState::AlphaBlendEnable, 1);
        d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
        d->setRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
    }
    std::shared_ptr<gpu::Surface> target;
    EXPECT_EQ(d->createRenderTarget(kW, kH, c.target, 0, 0, true, &target), gpu::kOk);
    EXPECT_EQ(d->setRenderTarget(0, target), gpu::kOk);
    gpu::test::Drawer draw(
        *d, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(), gpu::findPixelProgram(c.program)));
    d->setTexture(0, texture);
    const auto filter = c.linear ? gpu::TextureFilter::Linear : gpu::TextureFilter::Point;
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(filter));
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(gpu::TextureAddress::Clamp));
    d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
    ReuseResult result;
    EXPECT_TRUE(target->lockRect(&locked, nullptr));
    std::memcpy(&result.clearWord, locked.bits, 4);
    EXPECT_TRUE(target->unlockRect());
    const float w = float(kW), h = float(kH);
    draw.draw(gpu::PrimitiveType::TriangleStrip,
              {draw.at(0, 0, 0xFFFFFFFF, 0, 0), draw.at(w, 0, 0xFFFFFFFF, 1, 0), draw.at(0, h, 0xFFFFFFFF, 0, 1),
               draw.at(w, h, 0xFFFFFFFF, 1, 1)},
              2);
    result.splitDraws = d->splitDraws();
    gpu::raster::setSplitRows(splitBefore);
    EXPECT_TRUE(target->lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < kH; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch);
        result.bytes.insert(result.bytes.end(), row, row + kW * 4);
    }
    EXPECT_TRUE(target->unlockRect());
    return result;
}

}  // namespace row_split_reuse_test

// Copies whose rows may repeat the row before's bytes are split between the threads, each
// taking the bytes only of a row it wrote itself: the same bytes as one thread, every row
// written (none left as cleared where the other thread's rows begin).
TEST(RasterRowSplit, CopiesRepeatingRowsSplitAndEqualOneThreads) {
    using gpu::Format;
    const row_split_reuse_test::ReuseCase cases[] = {
        {"linear, sixteen-bit channels, in runs of three", gpu::kTexturedLinearPS, Format::A16B16G16R16, 3, 200, true},
        {"linear, a copy onto ten-bit channels", gpu::kTexturedLinearPS, Format::A2B10G10R10, 5, 200, true},
        {"linear, ten-bit channels, in runs of seven", gpu::kTexturedLinearPS, Format::A2B10G10R10, 7, 200, true},
        {"textured, stretched three times, nearest texels", gpu::kTexturedPS, Format::A2B10G10R10, 2, 67, false},
        {"linear, stretched twice, linear filter", gpu::kTexturedLinearPS, Format::A2B10G10R10, 1, 100, true},
        {"textured onto ten-bit channels", gpu::kTexturedPS, Format::A2B10G10R10, 5, 200, true},
        {"textured onto ten-bit channels, blended over", gpu::kTexturedPS, Format::A2B10G10R10, 5, 200, true,
         Format::A8R8G8B8, true},
        {"textured onto ten-bit channels, stretched, blended over", gpu::kTexturedPS, Format::A2B10G10R10, 1, 90, true,
         Format::A8R8G8B8, true},
        {"textured, sixteen-bit texels onto ten-bit channels, blended over", gpu::kTexturedPS, Format::A2B10G10R10, 3,
         200, true, Format::R5G6B5, true},
        {"textured, blended over", gpu::kTexturedPS, Format::A8R8G8B8, 5, 200, true, Format::A8R8G8B8, true},
        {"textured, stretched, blended over", gpu::kTexturedPS, Format::A8R8G8B8, 1, 90, true, Format::A8R8G8B8, true},
        {"textured, sixteen-bit texels, blended over", gpu::kTexturedPS, Format::A8R8G8B8, 3, 200, true, Format::R5G6B5,
         true},
        {"textured, sixteen-bit texels stretched, blended over", gpu::kTexturedPS, Format::A8R8G8B8, 1, 70, true,
         Format::R5G6B5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto one = row_split_reuse_test::reuseCopy(c, false);
        const auto two = row_split_reuse_test::reuseCopy(c, true);
        EXPECT_EQ(one.splitDraws, 0u);
        EXPECT_EQ(two.splitDraws, 1u);
        ASSERT_EQ(one.bytes.size(), two.bytes.size());
        EXPECT_TRUE(one.bytes == two.bytes);
        // The picture is copied: no row is left as cleared, nor is every row the same.
        const size_t rowBytes = one.bytes.size() / 200;
        std::vector<uint8_t> cleared(rowBytes);
        for (size_t k = 0; k < rowBytes; k += 4) std::memcpy(cleared.data() + k, &two.clearWord, 4);
        size_t clearedRows = 0, distinct = 0;
        for (size_t y = 0; y < 200; ++y) {
            const uint8_t* row = two.bytes.data() + y * rowBytes;
            clearedRows += std::memcmp(row, cleared.data(), rowBytes) == 0;
            distinct += y == 0 || std::memcmp(row, row - rowBytes, rowBytes) != 0;
        }
        EXPECT_EQ(clearedRows, 0u);
        EXPECT_GT(distinct, size_t(200 / 7));
    }
}

namespace rect_additive_test {

// Colours from each pixel's position alone, the same whole or span by span: channels across
// 0..1 and beyond, alphas from 0 to 1, now and then a NaN.
class PositionColourPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    bool shadesRects() const override { return true; }
    static void colour(int32_t x, int32_t y, float out[4]) {
        const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        for (int c = 0; c < 4; ++c) out[c] = float((h >> (c * 8)) & 0xFF) / 200.0f - 0.1f;
        if (h % 97 == 0) out[h % 3] = std::nanf("");
    }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) colour(span.x + int32_t(i), span.y, colours[i]);
    }
    bool shadeRect(const gpu::ProgramContext&, const gpu::PixelRect& r, float (*out)[4]) const override {
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) colour(x, y, out[size_t(y - r.y0) * size_t(r.x1 - r.x0) + size_t(x - r.x0)]);
        return true;
    }
};

// A full-screen rectangle added by source alpha over a picture, the target's alpha kept (or
// written opaquely), through the rectangle's stores (shortcuts on) or the general loops.
std::vector<gpu::Rgba8> addRectangle(bool shortcuts, gpu::Format format, bool additive = true) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    constexpr uint32_t kW = 203, kH = 64;  // rows of an odd length: the stores' tails too
    auto d = gpu::test::makeDevice(kW, kH, format);
    gpu::test::Drawer draw(*d);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
    draw.rect(10, 5, 150, 50, 0xC0E02010, 0.5f);  // a second colour under part of it
    draw.setPixelProgram(std::make_shared<PositionColourPS>());
    d->setRenderState(gpu::RenderState::AlphaBlendEnable, additive ? 1 : 0);
    d->setRenderState(gpu::RenderState::SeparateAlphaBlendEnable, 1);
    d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
    d->setRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::SrcBlendAlpha, uint32_t(gpu::Blend::Zero));
    d->setRenderState(gpu::RenderState::DestBlendAlpha, uint32_t(gpu::Blend::One));
    const float w = float(kW), h = float(kH);
    draw.draw(gpu::PrimitiveType::TriangleStrip,
              {draw.at(0, 0, 0xFFFFFFFF, 0, 0), draw.at(w, 0, 0xFFFFFFFF, 1, 0), draw.at(0, h, 0xFFFFFFFF, 0, 1),
               draw.at(w, h, 0xFFFFFFFF, 1, 1)},
              2);
    gpu::raster::setExactShortcuts(before);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

}  // namespace rect_additive_test

TEST(RasterRectangleStores, AdditiveRowsEqualTheGeneralBlend) {
    for (const gpu::Format format : {gpu::Format::A8R8G8B8, gpu::Format::X8R8G8B8}) {
        SCOPED_TRACE(int(format));
        const auto general = rect_additive_test::addRectangle(false, format);
        const auto stored = rect_additive_test::addRectangle(true, format);
        ASSERT_EQ(general.size(), stored.size());
        size_t differ = 0;
        for (size_t i = 0; i < general.size(); ++i) differ += std::memcmp(&general[i], &stored[i], sizeof general[i]) != 0;
        EXPECT_EQ(differ, 0u);
        // The rectangle was added: most pixels brighter than the cleared picture.
        size_t brighter = 0;
        for (const gpu::Rgba8& c : stored) brighter += c.r + c.g + c.b > 0x40 + 0x60 + 0x80;
        EXPECT_GT(brighter, stored.size() / 2);
    }
}

TEST(RasterRectangleStores, OpaqueRowsEqualTheGeneralLoops) {
    for (const gpu::Format format : {gpu::Format::A8R8G8B8, gpu::Format::X8R8G8B8}) {
        SCOPED_TRACE(int(format));
        const auto general = rect_additive_test::addRectangle(false, format, false);
        const auto stored = rect_additive_test::addRectangle(true, format, false);
        ASSERT_EQ(general.size(), stored.size());
        size_t differ = 0, distinct = 0;
        for (size_t i = 0; i < general.size(); ++i) {
            differ += std::memcmp(&general[i], &stored[i], sizeof general[i]) != 0;
            distinct += i > 0 && std::memcmp(&stored[i], &stored[i - 1], sizeof stored[i]) != 0;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(distinct, stored.size() / 2);  // the position colours, not one colour
    }
}

namespace depth_first_test {

using gpu::Compare;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;

// COLOR0, counting the pixels it shades; it never discards.
class CountingColourPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        shaded += span.count;
        std::memcpy(colours, span.values[gpu::VaryingColor0], sizeof(float) * 4 * span.count);
    }
    bool mayDiscard() const override { return false; }
    // Both threads of a split draw shade through the one program.
    mutable std::atomic<uint64_t> shaded{0};
};

struct Result {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
    uint64_t shadedHidden = 0;  // by the draw behind the first
};

// A near rectangle over the first 256 columns (a whole span of every row), then one behind it
// over the whole target, writing depth.
Result drawHidden(bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(row_split_test::kWidth, row_split_test::kHeight);
    auto counting = std::make_shared<CountingColourPS>();
    Drawer draw(*d, counting);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(row_split_test::kWidth, row_split_test::kHeight, Format::D24S8, 0, 0, false,
                                           &depth),
              gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF102030, 1.0f, 0);
    d->setRenderState(RenderState::ZEnable, 1);
    d->setRenderState(RenderState::ZWriteEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(Compare::LessEqual));
    draw.rect(0, 0, float(gpu::raster::kMaxSpan), float(row_split_test::kHeight), 0xFF80C040, 0.3f);
    const uint64_t first = counting->shaded;
    // A slope in depth across the far one, so that its depth words differ pixel by pixel.
    const float w = float(row_split_test::kWidth), h = float(row_split_test::kHeight);
    draw.draw(PrimitiveType::TriangleStrip,
              {draw.at(0, 0, 0xFF4060E0, 0, 0, 0.5f), draw.at(w, 0, 0xFF4060E0, 1, 0, 0.7f),
               draw.at(0, h, 0xFFE06040, 0, 1, 0.6f), draw.at(w, h, 0xFFE06040, 1, 1, 0.8f)},
              2);
    gpu::raster::setExactShortcuts(before);
    Result r;
    r.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    r.depths = row_split_test::depthWords(*depth);
    r.shadedHidden = counting->shaded - first;
    return r;
}

}  // namespace depth_first_test

// A program that cannot discard, drawn without alpha test or stencil, is run only for spans of
// which some pixel passes the depth test: the spans hidden behind a nearer draw are not shaded,
// and the picture and the depth are those of the general order (program first, then the test).
TEST(RasterDepthFirst, HiddenSpansAreNotShadedAndThePictureIsTheSame) {
    const depth_first_test::Result general = depth_first_test::drawHidden(false);
    const depth_first_test::Result first = depth_first_test::drawHidden(true);
    const uint64_t all = uint64_t(row_split_test::kWidth) * row_split_test::kHeight;
    EXPECT_GE(general.shadedHidden, all * 9 / 10);  // every covered pixel
    EXPECT_GT(first.shadedHidden, 0u);
    EXPECT_LE(first.shadedHidden, general.shadedHidden / 2);
    EXPECT_EQ(std::memcmp(general.colours.data(), first.colours.data(), all * sizeof first.colours[0]), 0);
    EXPECT_EQ(general.depths, first.depths);
    // The far draw shows on the right half only.
    EXPECT_NE(std::memcmp(&first.colours[0], &first.colours[row_split_test::kWidth - 1], sizeof first.colours[0]), 0);
}

namespace row_split_clip_test {

// A large draw whose vertices all lie outside one plane of the clip volume (behind the near
// plane here) draws nothing and is not handed to the second thread; one that crosses into the
// volume still is, and draws what one thread draws.
TEST(RasterRowSplit, DrawsWhollyOutsideOnePlaneAreNotSplit) {
    struct Case {
        const char* name;
        float zTop, zBottom;
        bool split;
    };
    const Case cases[] = {
        {"behind the near plane", -0.5f, -0.25f, false},
        {"in the volume", 0.5f, 0.5f, true},
        {"crossing the near plane", -0.5f, 0.5f, true},
    };
    for (const Case& c : cases) {
        std::vector<gpu::Rgba8> pictures[2];
        for (int threads = 1; threads <= 2; ++threads) {
            const bool before = gpu::raster::setSplitRows(threads == 2);
            auto d = gpu::test::makeDevice(320, 200);
            gpu::test::Drawer draw(*d);
            d->clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
            draw.draw(gpu::PrimitiveType::TriangleStrip,
                      {draw.at(0, 0, 0xFFFF8000u, 0, 0, c.zTop), draw.at(320, 0, 0xFFFF8000u, 0, 0, c.zTop),
                       draw.at(0, 200, 0xFFFF8000u, 0, 0, c.zBottom), draw.at(320, 200, 0xFFFF8000u, 0, 0, c.zBottom)},
                      2);
            EXPECT_EQ(d->splitDraws(), threads == 2 && c.split ? 1u : 0u) << c.name;
            pictures[threads - 1] = gpu::test::pixelsOf(*d->getBackBuffer());
            gpu::raster::setSplitRows(before);
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.name;
        const bool drew = std::any_of(pictures[0].begin(), pictures[0].end(),
                                      [](const gpu::Rgba8& p) { return p.r == 0xFF && p.g == 0x80; });
        EXPECT_EQ(drew, c.split) << c.name;
    }
}

}  // namespace row_split_clip_test

namespace row_split_walk_test {

// Long slivers and wedges: edges steep and shallow that cross many bands of rows, starting and
// ending inside bands and on their first rows (corners on whole and half pixels), some clipped
// by the screen's edges; vertex colours and depths varying over each. Drawn by one thread or
// two, with and without a depth test (the per-span path and the fused one).
struct WalkPicture {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
    uint64_t splitDraws = 0;
};

WalkPicture drawWalk(bool depth, bool split) {
    using row_split_test::kHeight;
    using row_split_test::kWidth;
    const bool splitBefore = gpu::raster::setSplitRows(split);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    gpu::test::Drawer draw(*d);
    std::shared_ptr<gpu::Surface> depthSurface;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, gpu::Format::D24S8, 0, 0, false, &depthSurface), gpu::kOk);
    d->setDepthStencilSurface(depthSurface);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF203040, 1.0f, 0);
    d->setRenderState(gpu::RenderState::ZEnable, depth ? 1 : 0);
    d->setRenderState(gpu::RenderState::ZWriteEnable, depth ? 1 : 0);
    d->setRenderState(gpu::RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));
    d->setRenderState(gpu::RenderState::CullMode, uint32_t(gpu::Cull::None));
    row_split_test::Random random{901};
    std::vector<gpu::test::Vertex> vertices;
    auto colour = [&random] { return 0xFF000000u | (random.next() & 0xFFFFFF); };
    auto triangle = [&](float x0, float y0, float x1, float y1, float x2, float y2) {
        vertices.push_back(draw.at(x0, y0, colour(), 0, 0, 0.1f + 0.8f * random.unit()));
        vertices.push_back(draw.at(x1, y1, colour(), 0, 0, 0.1f + 0.8f * random.unit()));
        vertices.push_back(draw.at(x2, y2, colour(), 0, 0, 0.1f + 0.8f * random.unit()));
    };
    const float w = float(kWidth), h = float(kHeight);
    // A fan of thin wedges from beyond the top left corner to the bottom and right edges.
    for (int k = 0; k < 24; ++k) {
        const float t0 = float(k) / 24.0f, t1 = (float(k) + 0.6f) / 24.0f;
        auto edge = [&](float t) { return t < 0.5f ? std::pair{w * 2.0f * t + 10.0f, h + 15.0f} : std::pair{w + 15.0f, h * 2.0f * (1.0f - t)}; };
        const auto [ax, ay] = edge(t0);
        const auto [bx, by] = edge(t1);
        triangle(-30.3f, -17.7f, ax, ay, bx, by);
    }
    // Near-horizontal slivers a pixel or two high, starting on band rows and between them.
    for (int k = 0; k < 20; ++k) {
        const float y = float(k) * 9.5f + (k % 3 == 0 ? 0.0f : 0.37f * float(k % 3));
        triangle(-5.0f, y, w + 5.0f, y + 1.0f + float(k % 2), float(k) * 13.0f, y + 2.5f);
    }
    // Near-vertical slivers the height of the screen, and tall ones from a band's first row
    // (whole-pixel corners: edges through the samples) to inside a later band.
    for (int k = 0; k < 12; ++k) {
        const float x = 7.0f + float(k) * 26.0f;
        triangle(x, -3.0f, x + 2.0f, h + 3.0f, x - 1.5f, h * 0.5f);
        triangle(x + 9.0f, float(8 * k), x + 20.0f, float(8 * k + 8 * (k % 5) + 3), x + 11.0f, float(8 * k + 61));
    }
    EXPECT_EQ(draw.draw(gpu::PrimitiveType::TriangleList, vertices, uint32_t(vertices.size() / 3)), gpu::kOk);
    gpu::raster::setSplitRows(splitBefore);
    WalkPicture picture;
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    picture.depths = row_split_test::depthWords(*depthSurface);
    picture.splitDraws = d->splitDraws();
    return picture;
}

}  // namespace row_split_walk_test

TEST(RasterRowSplit, SliversAcrossManyBandsEqualOneThreads) {
    for (const bool depth : {true, false}) {
        SCOPED_TRACE(depth ? "depth tested and written" : "no depth");
        const auto one = row_split_walk_test::drawWalk(depth, false);
        const auto two = row_split_walk_test::drawWalk(depth, true);
        EXPECT_EQ(one.splitDraws, 0u);
        EXPECT_EQ(two.splitDraws, 1u);
        EXPECT_TRUE(one.colours == two.colours);
        EXPECT_EQ(one.depths, two.depths);
        // Both threads' bands are drawn: every band of rows holds pixels of the triangles.
        const gpu::Rgba8 clear = one.colours[0];
        for (uint32_t band = 0; band < row_split_test::kHeight / 8; ++band) {
            size_t drawn = 0;
            for (uint32_t y = band * 8; y < band * 8 + 8; ++y)
                for (uint32_t x = 0; x < row_split_test::kWidth; ++x)
                    drawn += std::memcmp(&two.colours[size_t(y) * row_split_test::kWidth + x], &clear, sizeof clear) != 0;
            EXPECT_GT(drawn, 0u) << "band " << band;
        }
    }
}

namespace row_split_cut_test {

// A draw of many small quads is cut where about half its work lies above: at a band's edge
// inside the rows the quads cover, wherever on the target they are, and the picture is the one
// thread's.
TEST(RasterRowSplit, ManyQuadsAreCutAtABandEdgeWithHalfTheirWorkAbove) {
    struct Case {
        const char* name;
        float top, bottom;  // the rows the quads' tops spread over
        int64_t least, most;  // where the cut must fall
    };
    const Case cases[] = {
        {"over the whole target", 0.0f, 192.0f, 88, 112},
        {"in the top fifth", 0.0f, 32.0f, 8, 40},
        {"in the bottom third", 130.0f, 192.0f, 144, 184},
    };
    constexpr uint32_t kQuads = 400;
    for (const Case& c : cases) {
        std::vector<gpu::Rgba8> pictures[2];
        int64_t cut = -1;
        for (int threads = 1; threads <= 2; ++threads) {
            const bool before = gpu::raster::setSplitRows(threads == 2);
            auto d = gpu::test::makeDevice(row_split_test::kWidth, row_split_test::kHeight);
            gpu::test::Drawer draw(*d);
            d->clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
            d->setRenderState(gpu::RenderState::AlphaBlendEnable, 1);
            d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
            d->setRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
            std::vector<gpu::test::Vertex> vertices;
            std::vector<uint16_t> indices;
            row_split_test::Random random{uint32_t(c.top) + 11};
            for (uint32_t q = 0; q < kQuads; ++q) {
                const float x = random.unit() * float(row_split_test::kWidth - 8);
                const float y = c.top + random.unit() * (c.bottom - c.top);
                const uint32_t colour = 0x80000000u | (random.next() & 0xFFFFFF);
                const uint16_t base = uint16_t(vertices.size());
                vertices.push_back(draw.at(x, y, colour));
                vertices.push_back(draw.at(x + 8, y, colour));
                vertices.push_back(draw.at(x, y + 8, colour));
                vertices.push_back(draw.at(x + 8, y + 8, colour));
                for (const uint16_t k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(base + k));
            }
            ASSERT_EQ(draw.drawIndexed(gpu::PrimitiveType::TriangleList, vertices, indices, 2 * kQuads), gpu::kOk);
            EXPECT_EQ(d->splitDraws(), threads == 2 ? 1u : 0u) << c.name;
            if (threads == 2) cut = d->lastSplitRow();
            pictures[threads - 1] = gpu::test::pixelsOf(*d->getBackBuffer());
            gpu::raster::setSplitRows(before);
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.name;
        // The quads show, inside their rows only.
        for (uint32_t y = 0; y < row_split_test::kHeight; ++y) {
            const gpu::Rgba8* row = pictures[1].data() + size_t(y) * row_split_test::kWidth;
            const bool drawn = std::any_of(row, row + row_split_test::kWidth,
                                           [&](const gpu::Rgba8& p) { return std::memcmp(&p, &pictures[1][0], sizeof p) != 0; });
            if (float(y) < c.top || float(y) >= c.bottom + 8.0f) {
                EXPECT_FALSE(drawn) << c.name << " row " << y;
            }
            if (float(y) > c.top + 8.0f && float(y) < c.bottom) {
                EXPECT_TRUE(drawn) << c.name << " row " << y;
            }
        }
        EXPECT_EQ(cut % gpu::raster::Rasterizer::kBandRows, 0) << c.name << ": " << cut;
        EXPECT_GE(cut, c.least) << c.name;
        EXPECT_LE(cut, c.most) << c.name;
    }
}

}  // namespace row_split_cut_test

namespace row_split_mesh_test {

// A draw under a small box is handed to the second thread when it has many triangles over
// enough rows (its cost is then mostly per row, not per pixel), or few over a quarter of the
// pixels that split a draw of many, and not otherwise; split or not, the picture is the one
// thread's.
TEST(RasterRowSplit, SmallMeshesOfManyTrianglesAreSplit) {
    struct Case {
        const char* name;
        uint32_t triangles;  // as a strip of thin slices across the box
        float width, height;
        bool split;
    };
    // Every box below is under the pixel count that splits a draw on its own.
    const Case cases[] = {
        {"many triangles, tall", 96, 90.0f, 120.0f, true},
        {"many triangles, exactly four bands", 64, 120.0f, 32.0f, true},
        {"many triangles, short", 96, 300.0f, 24.0f, false},
        // Few triangles split over a quarter of the pixels (their rows taken window by window).
        {"few triangles, tall", 8, 90.0f, 120.0f, true},
        {"few triangles, under a quarter of the pixels", 8, 50.0f, 60.0f, false},
        {"one short of many", 63, 90.0f, 120.0f, false},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.width * c.height, 16384.0f) << c.name;
        std::vector<gpu::Rgba8> pictures[2];
        uint64_t splits[2] = {};
        for (int threads = 1; threads <= 2; ++threads) {
            const bool before = gpu::raster::setSplitRows(threads == 2);
            auto d = gpu::test::makeDevice(320, 200);
            gpu::test::Drawer draw(*d);
            d->clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
            // A strip zigzagging down the box: triangles - 1 ... 0 slices, colours changing
            // along it so that a slice drawn twice or left out shows.
            std::vector<gpu::test::Vertex> strip;
            const float x0 = 40.5f, y0 = 30.25f;
            for (uint32_t k = 0; k < c.triangles + 2; ++k) {
                const float y = y0 + c.height * float(k / 2) / float((c.triangles + 1) / 2);
                const float x = x0 + (k % 2 ? c.width : 0.0f) + float(k % 3);
                const uint32_t colour = 0xFF000000u | (k * 37u % 256u) << 16 | (k * 91u % 256u) << 8 | 0x40u;
                strip.push_back(draw.at(x, y, colour, 0, 0, 0.5f));
            }
            ASSERT_EQ(draw.draw(gpu::PrimitiveType::TriangleStrip, strip, c.triangles), gpu::kOk) << c.name;
            splits[threads - 1] = d->splitDraws();
            pictures[threads - 1] = gpu::test::pixelsOf(*d->getBackBuffer());
            gpu::raster::setSplitRows(before);
        }
        EXPECT_EQ(splits[0], 0u) << c.name;
        EXPECT_EQ(splits[1], c.split ? 1u : 0u) << c.name;
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.name;
        const uint64_t drawn = uint64_t(std::count_if(pictures[0].begin(), pictures[0].end(), [](const gpu::Rgba8& p) {
            return p.b == 0x40;
        }));
        EXPECT_GT(drawn, uint64_t(c.width * c.height / 2)) << c.name;
    }
}

// A mesh added over a dark target, split between the threads: up to 128 triangles (of many
// primitives all the same) it has its rows taken window by window, beyond that it is cut in two;
// either way every row is drawn once, as one thread draws it (a row drawn twice would show
// brighter, one left out dark).
TEST(RasterRowSplit, MeshesOfUpTo128TrianglesTakeWindowsOfRows) {
    struct Case {
        const char* name;
        uint32_t triangles;
        bool windows;
    };
    const Case cases[] = {
        {"a sphere's worth", 128, true},
        {"between few and a sphere's worth", 90, true},
        {"one more than a sphere's worth", 129, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<gpu::Rgba8> pictures[2];
        uint64_t splits = 0, windowed = 0;
        for (int threads = 1; threads <= 2; ++threads) {
            const bool before = gpu::raster::setSplitRows(threads == 2);
            auto d = gpu::test::makeDevice(320, 200);
            gpu::test::Drawer draw(*d);
            d->clear(0, nullptr, gpu::ClearTarget, 0xFF101010u, 1.0f, 0);
            d->setRenderState(gpu::RenderState::ZEnable, 0);
            d->setRenderState(gpu::RenderState::AlphaBlendEnable, 1);
            d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::One));
            d->setRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::One));
            // Slices zigzagging down most of the target, overlapping their neighbours, their
            // colours changing along the strip.
            std::vector<gpu::test::Vertex> strip;
            for (uint32_t k = 0; k < c.triangles + 2; ++k) {
                const float y = 6.25f + 186.0f * float(k / 2) / float((c.triangles + 1) / 2) + float(k % 5);
                const float x = 12.5f + (k % 2 ? 290.0f : float(k % 7) * 9.0f);
                const uint32_t colour = 0xFF000000u | (k * 37u % 96u) << 16 | (k * 91u % 96u) << 8 | 0x30u;
                strip.push_back(draw.at(x, y, colour, 0, 0, 0.5f));
            }
            ASSERT_EQ(draw.draw(gpu::PrimitiveType::TriangleStrip, strip, c.triangles), gpu::kOk);
            if (threads == 2) splits = d->splitDraws(), windowed = d->windowedDraws();
            pictures[threads - 1] = gpu::test::pixelsOf(*d->getBackBuffer());
            gpu::raster::setSplitRows(before);
        }
        EXPECT_EQ(splits, 1u);
        EXPECT_EQ(windowed, c.windows ? 1u : 0u);
        uint32_t differ = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i)
            differ += std::memcmp(&pictures[0][i], &pictures[1][i], sizeof(gpu::Rgba8)) != 0;
        EXPECT_EQ(differ, 0u);
        // Drawn over most rows.
        uint32_t rows = 0;
        for (uint32_t y = 0; y < 200; ++y)
            rows += pictures[0][size_t(y) * 320 + 150].b != 0x10;
        EXPECT_GT(rows, 150u);
    }
}

}  // namespace row_split_mesh_test

namespace row_split_test {

struct TextDrawn {
    std::vector<gpu::Rgba8> colours;
    uint32_t passed = 0;
    uint64_t shaded = 0;
    uint64_t splitDraws = 0, windowedDraws = 0;
};

// Text over a picture, blended source over: a large quad of a texture whose rows are clear
// (alpha 0) but for bands of ink, so that the clear rows keep the target unshaded. Every
// pixel of the quad passes and is counted by the query, clear or not.
TextDrawn drawText(bool split) {
    const bool before = gpu::raster::setSplitRows(split);
    const bool shortcuts = gpu::raster::setExactShortcuts(true);
    constexpr uint32_t kW = 320, kH = 200, kTexture = 64;
    auto d = gpu::test::makeDevice(kW, kH);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF204060, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kTexture, kTexture, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    uint32_t seed = 11;
    for (uint32_t y = 0; y < kTexture; ++y)
        for (uint32_t x = 0; x < kTexture; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* texel = static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4;
            std::memcpy(texel, &seed, 3);
            const bool ink = (y % 16 >= 5 && y % 16 < 9) && (x / 3 + y) % 4 != 0;
            texel[3] = ink ? uint8_t(seed >> 24 | 0x40) : 0;
        }
    texture->unlockRect(0);
    // Behind a wrapper, the general paths (the clear rows among them) take the program.
    auto program = std::make_shared<gpu::test::CountedPS>(gpu::kTexturedPS);
    Drawer text(*d, program);
    d->setTexture(0, texture);
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
    std::shared_ptr<gpu::Query> query;
    EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, &query), gpu::kOk);
    query->issue(gpu::IssueBegin);
    // Texel centres on pixel centres: 256 x 128 pixels, the texture twice across and down.
    const float x0 = 20.5f, y0 = 30.5f, x1 = x0 + 256.0f, y1 = y0 + 128.0f;
    const Vertex tl = text.at(x0, y0, 0xFFFFFFFF, 0, 0), tr = text.at(x1, y0, 0xFFFFFFFF, 4, 0);
    const Vertex bl = text.at(x0, y1, 0xFFFFFFFF, 0, 2), br = text.at(x1, y1, 0xFFFFFFFF, 4, 2);
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(gpu::TextureAddress::Wrap));
    EXPECT_EQ(text.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2), gpu::kOk);
    query->issue(gpu::IssueEnd);
    TextDrawn out;
    EXPECT_EQ(query->getData(&out.passed, 4, gpu::kGetDataFlush), gpu::kOk);
    out.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    out.splitDraws = d->splitDraws();
    out.windowedDraws = d->windowedDraws();
    out.shaded = program->shaded;
    gpu::raster::setExactShortcuts(shortcuts);
    gpu::raster::setSplitRows(before);
    return out;
}

}  // namespace row_split_test

// The clear rows of text are each counted once, by the thread whose rows they are.
TEST(RasterRowSplit, ClearRowsOfASplitDrawAreCountedOnce) {
    const auto one = row_split_test::drawText(false);
    const auto two = row_split_test::drawText(true);
    EXPECT_EQ(one.splitDraws, 0u);
    EXPECT_EQ(two.splitDraws, 1u);
    EXPECT_EQ(two.windowedDraws, 1u);
    EXPECT_EQ(one.passed, 256u * 128u);
    EXPECT_EQ(two.passed, one.passed);
    EXPECT_TRUE(one.colours == two.colours);
    // The clear rows are left unshaded (a quarter of the texture's rows hold ink).
    EXPECT_LT(one.shaded, one.passed / 2);
    EXPECT_EQ(two.shaded, one.shaded);
    // The ink shows: the quad is not all clear.
    EXPECT_NE(std::memcmp(&one.colours[size_t(30 + 6) * 320 + 40], &one.colours[size_t(30 + 1) * 320 + 40],
                          sizeof(gpu::Rgba8)),
              0);
}

namespace row_split_box_test {

// A large draw of small triangles over many vertex batches is shared by rows when the box of all
// its vertices, from the first batch's to the last's, holds enough pixels or rows, and not when
// it does not; a vertex outside the clip volume makes the box the whole clip. Each draws what
// one thread draws.
TEST(RasterRowSplit, LargeDrawsAreSplitByTheBoxOfAllTheirVertices) {
    struct Case {
        const char* name;
        bool spread;   // the last triangles at the far corner from the first
        bool outside;  // one triangle's corner behind the near plane
        bool split;
    };
    const Case cases[] = {
        {"every triangle in one strip of 100 x 20 pixels", false, false, false},
        {"the last triangles at the far corner", true, false, true},
        {"one corner outside the clip volume", false, true, true},
    };
    constexpr uint32_t kTriangles = 200;  // 600 vertices: ten batches of the vertex stage
    for (const Case& c : cases) {
        std::vector<gpu::Rgba8> pictures[2];
        for (int threads = 1; threads <= 2; ++threads) {
            const bool before = gpu::raster::setSplitRows(threads == 2);
            auto d = gpu::test::makeDevice(320, 200);
            gpu::test::Drawer draw(*d);
            d->clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
            std::vector<gpu::test::Vertex> vertices;
            for (uint32_t t = 0; t < kTriangles; ++t) {
                float x = 10.0f + float(t % 25) * 4.0f, y = 10.0f + float(t / 25) * 2.0f;
                if (c.spread && t >= kTriangles - 5) x += 200.0f, y += 160.0f;
                const uint32_t colour = 0xFF000000u | (t * 0x010F1Fu);
                const float z = c.outside && t == kTriangles / 2 ? -0.5f : 0.5f;
                vertices.push_back(draw.at(x, y, colour, 0, 0, z));
                vertices.push_back(draw.at(x + 3.0f, y, colour));
                vertices.push_back(draw.at(x, y + 2.5f, colour));
            }
            EXPECT_EQ(draw.draw(gpu::PrimitiveType::TriangleList, vertices, kTriangles), gpu::kOk);
            EXPECT_EQ(d->splitDraws(), threads == 2 && c.split ? 1u : 0u) << c.name;
            pictures[threads - 1] = gpu::test::pixelsOf(*d->getBackBuffer());
            gpu::raster::setSplitRows(before);
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.name;
    }
}

}  // namespace row_split_box_test
