/*
 * Tests the scene texture's size rule, its defaults and a full trip through a stream. The last
 * test saves a screen-relative description, loads the bytes into a second object and looks at the
 * scene made from them. It depends on the render fixture, since loading creates a real scene.
 */
#include "engine/render/shader_scene_texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_test_support.h"

namespace {

TEST(SceneTexture, ScreenRelativeSizeTruncatesThenRoundsUpToFour) {
    const struct {
        int32_t screen;
        float rate;
        uint32_t expected;
    } cases[] = {{1280, 0.5f, 640}, {720, 0.5f, 360}, {1278, 0.3f, 384}, {1280, 1.0f, 1280},
                 {1280, 0.0f, 0},   {1280, -1.0f, 0}, {1, 0.5f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(rSceneTexture::screenRelativeSize(c.screen, c.rate), c.expected)
            << c.screen << " x " << c.rate;
}

TEST(SceneTexture, Defaults) {
    rSceneTexture texture;
    EXPECT_EQ(texture.getAttr(), rSceneTexture::kDefaultAttr);
    EXPECT_STREQ(texture.getExtension(), "stex");
    const rSceneTexture::Desc& d = texture.getDesc();
    EXPECT_EQ(d.mWidth, 1280u);
    EXPECT_EQ(d.mHeight, 720u);
    EXPECT_EQ(d.mClearColor, 0xFF000000u);
    EXPECT_EQ(d.mWidthRate, 1.0f);
}

using SceneTextureFile = render_test::RenderFixture;

TEST_F(SceneTextureFile, SavedRatesFollowTheSizeAndLoadMakesTheScene) {
    // The bare render system's screen is 1280 x 720.
    rSceneTexture source;
    rSceneTexture::Desc desc;
    desc.mAttributes = rSceneTexture::kAttrScreenRelative;
    desc.mWidth = 640;
    desc.mHeight = 360;
    desc.mClearColor = 0xFF102030;
    source.copyDesc(desc);
    JxMemoryStream out;
    ASSERT_TRUE(source.save(&out));
    // The rates come from save itself, which writes them back into the source: 640 / 1280 and 360
    // / 720 both give 0.5.
    EXPECT_FLOAT_EQ(source.getDesc().mWidthRate, 0.5f);
    EXPECT_FLOAT_EQ(source.getDesc().mHeightRate, 0.5f);
    std::vector<uint8_t> bytes(out.getBuffer(), out.getBuffer() + out.tell());

    rSceneTexture loaded;
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
    ASSERT_TRUE(loaded.load(&in));
    // These sizes are computed again on load from the rates, trunc(1280 x 0.5) = 640, and not
    // merely read back.
    EXPECT_EQ(loaded.getDesc().mWidth, 640u);
    EXPECT_EQ(loaded.getDesc().mHeight, 360u);
    EXPECT_EQ(loaded.getDesc().mClearColor, 0xFF102030u);
    ASSERT_NE(loaded.getScene(), nullptr);
    uint32_t w = 0, h = 0;
    // Asks the scene itself, to show that the computed size reached the render target.
    loaded.getScene()->getTargetSize(&w, &h);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 360u);
    loaded.unload();
    EXPECT_EQ(loaded.getScene(), nullptr);
    EXPECT_EQ(loaded.getTexture(), nullptr);

    // Sixteen equal bytes do not form a valid document, so load must report failure instead of
    // building a scene.
    std::vector<uint8_t> garbage(16, 0x5A);
    JxMemoryStream bad(garbage.data(), uint32_t(garbage.size()), JxMemoryStream::kModeRead);
    EXPECT_FALSE(loaded.load(&bad));
}

}  // namespace
