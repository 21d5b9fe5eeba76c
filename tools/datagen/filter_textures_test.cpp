// The screen filters' default textures: the files load as textures of their sizes and formats
// through the texture resource, the noise is seeded (two builds alike) and spread over the
// bytes, the mask has its three stripes.
#include "tools/datagen/filter_textures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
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
}

}  // namespace
