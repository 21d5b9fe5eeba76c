// The screen filters' default textures: the files load as textures of their sizes and formats
// through the texture resource, the noise is seeded (two builds alike) and spread over the
// bytes, the mask has its three stripes.
#include "tools/datagen/filter_textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "os/gpu/gpu_surface.h"
#include "tools/datagen/default_data_engine.h"

namespace {

TEST(FilterTextures, NoiseIsSeededAndSpread) {
    const datagen::TextureImage a = datagen::makeTVNoiseImage(), b = datagen::makeTVNoiseImage();
    EXPECT_EQ(a.images, b.images);
    ASSERT_EQ(a.images[0].size(), 256u * 256u);
    std::set<uint32_t> reds;
    uint64_t sum = 0;
    for (uint32_t t : a.images[0]) {
        reds.insert((t >> 16) & 0xFF);
        sum += (t >> 8) & 0xFF;
        EXPECT_EQ(t >> 24, 0xFFu);
    }
    EXPECT_EQ(reds.size(), 256u);
    EXPECT_NEAR(double(sum) / 65536.0, 127.5, 2.0);
}

TEST(FilterTextures, MaskStripes) {
    const datagen::TextureImage m = datagen::makeTVMaskImage();
    ASSERT_EQ(m.width, 6u);
    ASSERT_EQ(m.height, 4u);
    EXPECT_EQ(m.images[0][0], 0xFFFF0000u);
    EXPECT_EQ(m.images[0][3], 0xFF00FF00u);
    EXPECT_EQ(m.images[0][5], 0xFF0000FFu);
    EXPECT_EQ(m.images[0][3 * 6], 0xFF7F0000u);
}

// The volume is seeded, uses the byte range on every channel, and tiles: the step across a face
// (last slice to first, last column to first) is no larger than the steps inside.
TEST(FilterTextures, VolumeNoiseIsSeededSmoothAndTiles) {
    const datagen::VolumeImage a = datagen::makeVolumeNoiseImage(), b = datagen::makeVolumeNoiseImage();
    EXPECT_EQ(a.texels, b.texels);
    const uint32_t n = datagen::kVolumeNoiseSize;
    ASSERT_EQ(a.texels.size(), size_t(n) * n * n);
    auto channel = [&](uint32_t x, uint32_t y, uint32_t z, int k) {
        return int((a.texels[(size_t(z % n) * n + y % n) * n + x % n] >> (8 * k)) & 0xFF);
    };
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        int lo = 255, hi = 0, inner = 0, across = 0;
        for (uint32_t z = 0; z < n; ++z)
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x) {
                    const int v = channel(x, y, z, k);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                    for (uint32_t axis = 0; axis < 3; ++axis) {
                        const int w = channel(x + (axis == 0), y + (axis == 1), z + (axis == 2), k);
                        const bool wraps = (axis == 0 ? x : axis == 1 ? y : z) == n - 1;
                        int& worst = wraps ? across : inner;
                        worst = std::max(worst, std::abs(w - v));
                    }
                }
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 255);
        EXPECT_LT(inner, 96);  // smooth: no texel jumps by much of the range
        EXPECT_LE(across, inner);
    }
    // Channels are independent fields.
    int same = 0;
    for (size_t i = 0; i < a.texels.size(); ++i) same += ((a.texels[i] >> 16) & 0xFF) == ((a.texels[i] >> 8) & 0xFF);
    EXPECT_LT(same, int(a.texels.size() / 8));
}

TEST(FilterTextures, LoadThroughTheResourceSystem) {
    datagen::test::DefaultDataEngine engine;
    std::string error;
    ASSERT_TRUE(engine.startScreen(64, 48, &error, {&datagen::generateFilterTextures})) << error;
    for (const auto& [name, w, h] : {std::tuple{"system\\filter\\TVNoise_LIN", 256u, 256u},
                                     std::tuple{"system\\filter\\TVMask_LIN", 6u, 4u}}) {
        SCOPED_TRACE(name);
        rTexture* r = engine.loadTexture(name);
        ASSERT_NE(r, nullptr);
        const nDraw::Texture* t = r->getTexture();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getWidth(), w);
        EXPECT_EQ(t->getHeight(), h);
        EXPECT_EQ(t->getFormat(), 39u);
    }
    // The noise volume loads as a volume texture of 32^3 texels.
    rTexture* r = engine.loadTexture("system\\filter\\VolumeNoise_LIN");
    ASSERT_NE(r, nullptr);
    const nDraw::Texture* t = r->getTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->getDeviceTexture().volume, nullptr);
    EXPECT_EQ(t->getWidth(), 32u);
    EXPECT_EQ(t->getHeight(), 32u);
    EXPECT_EQ(t->getFormat(), 39u);
    // Its texels are the generated ones.
    const datagen::VolumeImage image = datagen::makeVolumeNoiseImage();
    const gpu::Volume* level = t->getDeviceTexture().volume ? t->getDeviceTexture().volume->level(0) : nullptr;
    ASSERT_NE(level, nullptr);
    for (uint32_t z : {0u, 7u, 31u})
        for (uint32_t y : {0u, 13u, 31u})
            for (uint32_t x : {0u, 5u, 31u}) {
                const uint8_t* p = level->slice(z)->bits() + size_t(y) * level->rowPitch() + size_t(x) * 4;
                uint32_t word = 0;
                for (int k = 0; k < 4; ++k) word |= uint32_t(p[k]) << (8 * k);
                EXPECT_EQ(word, image.texels[(size_t(z) * 32 + y) * 32 + x]) << x << " " << y << " " << z;
            }
}

}  // namespace
