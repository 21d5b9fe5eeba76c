// The generated default data loads through the engine where the engine looks for it, and
// nothing is logged while it does.
#include <gtest/gtest.h>

#include "engine/render/texture.h"
#include "os/file/file.h"
#include "tools/datagen/default_data_engine.h"

namespace datagen {
namespace {

using test::DefaultDataEngine;
using test::StderrCapture;

TEST(DefaultDataLoad, ShaderFilePackageAndSystemTexturesLoadSilently) {
    DefaultDataEngine engine;
    std::string error;
    ASSERT_TRUE(engine.generate(&error)) << error;
    // Resources are native: the shader files and textures sit under the native folder.
    for (const char* path :
         {"nativePC/system/app_shader/AppShaderPackage.mfx", "nativePC/sa/DX9/root.arc",
          "nativePC/system/texture/sysfont_AM_NOMIP.tex"})
        EXPECT_TRUE(engine.dir().exists(path)) << path;

    StderrCapture log(engine.dir().native("stderr.txt"));
    ASSERT_TRUE(engine.startSystems(64, 32, &error)) << error;
    ASSERT_TRUE(engine.startShaders(&error)) << error;
    const uint32_t entries = engine.shaders().getEntryCount();
    EXPECT_EQ(entries, uint32_t(shader_entry::kEntryCount));
    EXPECT_NE(engine.shaders().getPackage(0), nullptr);
    // The light package in the first further slot, with no key the root package holds too.
    EXPECT_NE(engine.shaders().getPackage(shader_keys::kLightPackageSlot), nullptr);
    EXPECT_EQ(engine.shaders().getConflictCount(), 0u);
    EXPECT_EQ(engine.shaders().getDuplicatedShaderCount(), 0u);

    struct Expected {
        const char* name;
        uint32_t width, height, kind;
    };
    const Expected textures[] = {
        {"system\\texture\\sysfont_AM_NOMIP", 256, 128, nDraw::Texture::kKind2D},
        {"system\\texture\\DefaultCube_CM", 16, 16, nDraw::Texture::kKindCube},
        {"system\\texture\\compare_BM_NOMIP", 256, 4, nDraw::Texture::kKind2D},
        {"system\\texture\\detail_sysfont_AM_NOMIP", 512, 256, nDraw::Texture::kKind2D},
    };
    for (const Expected& t : textures) {
        SCOPED_TRACE(t.name);
        rTexture* resource = engine.loadTexture(t.name);
        ASSERT_NE(resource, nullptr);
        const nDraw::Texture* texture = resource->getTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), t.width);
        EXPECT_EQ(texture->getHeight(), t.height);
        EXPECT_EQ(texture->getKind(), t.kind);
    }
    // One frame of the render system's own passes: the display copy finds its program.
    engine.plainFrame();
    EXPECT_EQ(engine.render().getPlaybackStats().rejected, 0u);
    EXPECT_GT(engine.render().getPlaybackStats().draws, 0u);
    engine.stop();
    EXPECT_EQ(log.stop(), "");
}

// A data root without the generated files: the shader file is missing, and the check says so
// instead of the engine going on without shaders.
TEST(DefaultDataLoad, MissingDataIsReported) {
    DefaultDataEngine engine;
    std::string error;
    StderrCapture log(engine.dir().native("stderr.txt"));
    ASSERT_TRUE(engine.startSystems(64, 32, &error)) << error;
    EXPECT_EQ(engine.loadShaderFile(), nullptr);
    EXPECT_FALSE(engine.startShaders(&error));
    EXPECT_EQ(engine.loadTexture("system\\texture\\sysfont_AM_NOMIP"), nullptr);
    engine.stop();
    log.stop();
}

// A root or light shader archive that is there but damaged stops the program at the shader
// system's start with a message naming the package and the file, instead of running with no
// programs (and showing nothing, or no deferred light).
TEST(DefaultDataLoadDeath, DamagedShaderArchiveStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [path, message] :
         {std::pair{
              kRootShaderArchivePath,
              "Shader package failed. sc.DX9.root: its archive \".*/nativePC/sa/DX9/root.arc\" "
              "is damaged and does not load"},
          std::pair{
              kLightShaderArchivePath,
              "Shader package failed. sc.DX9.light: its archive \".*/nativePC/sa/DX9/light.arc\" "
              "is damaged and does not load"}}) {
        const std::string relative = os::toNativePath(path);
        for (const char* damage : {"flipped bit in the packed data", "cut"}) {
            SCOPED_TRACE(std::string(path) + ": " + damage);
            DefaultDataEngine engine;
            std::string error;
            ASSERT_TRUE(engine.generate(&error)) << error;
            std::string bytes = engine.dir().read(relative);
            ASSERT_GT(bytes.size(), 200u);
            if (damage[0] == 'f')
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
            else
                bytes.resize(bytes.size() - 3);
            engine.dir().write(relative, bytes);
            ASSERT_TRUE(engine.startSystems(64, 32, &error)) << error;
            EXPECT_EXIT(engine.startShaders(&error), ::testing::ExitedWithCode(1), message);
            engine.stop();
        }
    }
}

}  // namespace
}  // namespace datagen
