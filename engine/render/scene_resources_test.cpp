// The scene system's resources: system textures, the approximate-lighting texture and its
// slots across frames, the unit meshes, the per-frame defaults, texture detail, and the render
// system's frame calling the scene system's frame steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/jx_random.h"
#include "engine/core/jx_registry.h"
#include "engine/core/property_list.h"
#include "engine/framework/app.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/buffer.h"
#include "engine/render/camera_system.h"
#include "engine/render/light_global.h"
#include "engine/render/render_system_test_support.h"
#include "engine/render/scene_system.h"
#include "engine/render/scene_test_support.h"
#include "engine/render/shader_system.h"
#include "engine/render/shader_test_support.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/render/texture_test_support.h"
#include "os/file/file_test_support.h"

namespace {

using nDraw::test::TexFile;
using nDraw::test::writeTex;

// A device, a resource manager over a root holding the scene's texture files, the scene system
// and a context to apply things to.
class SceneResourceTest : public nDraw::test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        TexFile cube;
        cube.kind = 6;
        cube.images = 6;
        writeFile("DefaultCube_CM.tex", writeTex(cube));
        for (const char* name :
             {"sysfont_AM_NOMIP.tex", "compare_BM_NOMIP.tex", "detail_sysfont_AM_NOMIP.tex"})
            writeFile(name, writeTex(TexFile{}));
    }
    void TearDown() override {
        mScene.reset();
        mManager.reset();
        RenderFixture::TearDown();
    }
    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path dir =
            std::filesystem::path(mRoot.path()) / "nativePC" / "system" / "texture";
        std::filesystem::create_directories(dir);
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void removeFile(const std::string& name) {
        std::filesystem::remove(std::filesystem::path(mRoot.path()) / "nativePC" / "system" /
                                "texture" / name);
    }
    void startScene() {
        sResource::Setup setup;
        setup.rootDirectory = mRoot.path().c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        mManager = std::make_unique<sResource>(sResource::kDefaultRingSize, setup);
        mScene = std::make_unique<sScene>(sScene::kDefaultCapacity);
        draw.setFrameMemory(&memory);
        draw.setShaderSource(&shaders);
        draw.begin(area.data(), uint32_t(area.size()));
    }
    // Texel (row, column) of image `image` of a texture, as a 32-bit word.
    uint32_t texel(nDraw::Texture* t, uint32_t image, uint32_t row, uint32_t column) {
        const nDraw::MappedSubresource m = t->map(image, 0, nullptr);
        EXPECT_NE(m.pData, nullptr);
        if (!m.pData) return 0xdeadbeef;
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(m.pData) + size_t(row) * m.RowPitch + column * 4, 4);
        t->unmap(image);
        return v;
    }
    nDraw::Texture* tex(uint32_t index) { return mScene->getSystemTexture(index); }
    const float* block(uint32_t n) const { return draw.getConstantBlock(n); }
    void frame() {
        mScene->beginFrame();
        mScene->switchFrame();
    }

    os::test::TempDir mRoot;
    std::unique_ptr<sResource> mManager;
    std::unique_ptr<sScene> mScene;
    draw_test::TestFrameMemory memory;
    scene_test::SceneTestShaders shaders;
    std::vector<cDraw::CommandEntry> area = std::vector<cDraw::CommandEntry>(1024);
    cDraw draw;
};

// ---- system textures
// -----------------------------------------------------------------------------

TEST_F(SceneResourceTest, LoadedTexturesAreHeldAndSmallTexturesComputed) {
    startScene();
    for (uint32_t i :
         {sScene::kTexFont, sScene::kTexDefaultCube, sScene::kTexCompare, sScene::kTexDetailFont})
        ASSERT_NE(tex(i), nullptr) << i;
    // The light volumes' texture 25 is the compare texture.
    EXPECT_EQ(cDraw::getSystemTextures()->getSystemTexture(25), tex(sScene::kTexCompare));
    EXPECT_EQ(tex(sScene::kTexDefaultCube)->getKind(), uint32_t(nDraw::Texture::kKindCube));
    EXPECT_EQ(texel(tex(sScene::kTexWhite), 0, 0, 0), 0xffffffffu);
    EXPECT_EQ(texel(tex(sScene::kTexGrey), 0, 0, 0), 0xff808080u);
    EXPECT_EQ(texel(tex(sScene::kTexClear), 0, 0, 0), 0u);
    // The dither texture's first row: 8, 200, 56, 248 in every channel.
    const uint32_t firstRow[4] = {8, 200, 56, 248};
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_EQ(texel(tex(sScene::kTexDither), 0, 0, c), firstRow[c] * 0x01010101u);
    EXPECT_EQ(texel(tex(sScene::kTexDither), 0, 3, 3), (16u * 5 + 8) * 0x01010101u);
    // Noise: bits 8-15 of the generator seeded with 12345, texel by texel.
    JxRandom random(12345);
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t b = (random.next() >> 8) & 0xff;
        ASSERT_EQ(texel(tex(sScene::kTexNoise), 0, i / 32, i % 32), b * 0x01010101u) << i;
    }
    // Sphere map: the middle texel points nearest +z (largest blue), x and y near the middle.
    const uint32_t middle = texel(tex(sScene::kTexSphereMap), 0, 127, 127);
    EXPECT_EQ(middle >> 24, 255u);
    EXPECT_EQ(middle & 0xff, 254u);
    EXPECT_EQ((middle >> 16) & 0xff, 126u);
    EXPECT_EQ((middle >> 8) & 0xff, 126u);
    // A corner lies outside the disc: clamped, not garbage.
    EXPECT_EQ(texel(tex(sScene::kTexSphereMap), 0, 0, 0), 0xff7f7f00u);
    // Cubes: one colour per axis, face codes and face coordinates.
    const uint32_t axis[6] = {0x00ff0000, 0x00ff0000, 0x0000ff00,
                              0x0000ff00, 0x000000ff, 0x000000ff};
    for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(texel(tex(sScene::kTexAxisCube), f, 0, 0), axis[f]);
    EXPECT_EQ(texel(tex(sScene::kTexFaceCodeCube), 4, 0, 0), 21845u | (32767u << 16));
    EXPECT_EQ(texel(tex(sScene::kTexFaceCodeCube), 2, 0, 0), 43690u);
    EXPECT_EQ(texel(tex(sScene::kTexFaceCoordCube), 2, 63, 0), 65535u << 16);
    EXPECT_EQ(texel(tex(sScene::kTexFaceCoordCube), 5, 0, 63), 65535u);
    EXPECT_EQ(texel(tex(sScene::kTexFaceCoordCube), 1, 21, 42),
              (42u * 65535 / 63) | ((21u * 65535 / 63) << 16));
    for (uint32_t i : {12u, 24u, 26u, 31u, 32u, 1000u})
        EXPECT_EQ(mScene->getSystemTexture(i), nullptr) << i;
}

TEST_F(SceneResourceTest, AMissingCompareTextureStopsTheSetUp) {
    removeFile("compare_BM_NOMIP.tex");
    startScene();
    EXPECT_NE(tex(sScene::kTexFont), nullptr);
    EXPECT_NE(tex(sScene::kTexDefaultCube), nullptr);
    for (uint32_t i = sScene::kTexDetailFont; i < sScene::kSystemTextureCount; ++i)
        EXPECT_EQ(tex(i), nullptr) << i;
}

TEST_F(SceneResourceTest, FrameDefaultsAreWrittenIntoTheContext) {
    startScene();
    mScene->mTestParam = {1, 2, 3, 4};
    mScene->mTestDirection = {5, 6, 7, 0};
    mScene->mTestType = 8;
    mScene->setupDrawContext(&draw);
    const float* test = block(sScene::kSlotTest);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(std::vector<float>(test, test + 16),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 1, 1, 1, 1, 1, 1}));
    uint32_t flags = 0;
    std::memcpy(&flags, block(sScene::kSlotFrameFlags), 4);
    EXPECT_EQ(flags, 0xffffffffu);
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotTestTexture).object, 0u);
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotAmbientCube).object,
              memory.getObjectRef(tex(sScene::kTexDefaultCube)));
    const uint32_t output =
        mRender->isSrgbMode() ? sScene::kSlotOutputCodeSrgb : sScene::kSlotOutputCode;
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotOutputCode).object, 0x1000u + output);
}

TEST_F(SceneResourceTest, TheAmbientCubeIsTheAmbientLightsOrTheScenesDefault) {
    startScene();
    sUnit units;
    auto* ambient = new uAmbientLight();
    ASSERT_TRUE(units.addUnit(0, ambient));
    scene_test::makeDrawable(ambient);
    ASSERT_NE(ambient->mpEnvCubeTexture, nullptr);
    ambient->mpEnvCubeTexture->release();
    ambient->mpEnvCubeTexture = mManager->getResource(
        &rTexture::DTI, "system\\texture\\sysfont_AM_NOMIP", sResource::kLoadNow);
    mScene->update();
    draw.setViewNumber(0);
    mScene->applyLightsToSphere(&draw, ~0u, 4, {0, 0, 0, 1});
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotAmbientCube).object,
              memory.getObjectRef(tex(sScene::kTexFont)));
    ambient->mpEnvCubeTexture->release();
    ambient->mpEnvCubeTexture = nullptr;
    mScene->applyLightsToSphere(&draw, ~0u, 4, {0, 0, 0, 1});
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotAmbientCube).object,
              memory.getObjectRef(tex(sScene::kTexDefaultCube)));
    // Without flag 4 the parameter is unbound.
    mScene->applyLightsToSphere(&draw, ~0u, 0, {0, 0, 0, 1});
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotAmbientCube).object, 0u);
    delete ambient;
}

// ---- meshes
// --------------------------------------------------------------------------------------

struct MeshReader {
    explicit MeshReader(nDraw::VertexBuffer* vb, uint32_t count) : vb(vb), count(count) {
        data = static_cast<const uint8_t*>(vb ? vb->lock(0) : nullptr);
    }
    ~MeshReader() {
        if (data) vb->unlock();
    }
    JxVector3 position(uint32_t i) const {
        float p[3];
        std::memcpy(p, data + i * 64, 12);
        return {p[0], p[1], p[2], 0};
    }
    float at(uint32_t i, uint32_t offset) const {
        float v;
        std::memcpy(&v, data + i * 64 + offset, 4);
        return v;
    }
    nDraw::VertexBuffer* vb;
    uint32_t count;
    const uint8_t* data;
};

TEST_F(SceneResourceTest, UnitMeshesHaveTheirShapes) {
    startScene();
    const uint32_t counts[sScene::kMeshCount] = {8 * 64 * 3, 8 * 16 * 3, 12 * 256 * 3, 32 * 3, 4};
    for (uint32_t m = 0; m < sScene::kMeshCount; ++m) {
        ASSERT_NE(mScene->getMesh(m), nullptr);
        EXPECT_EQ(mScene->getMeshVertexCount(m), counts[m]) << m;
    }
    {
        MeshReader sphere(mScene->getMesh(sScene::kMeshSphere2),
                          mScene->getMeshVertexCount(sScene::kMeshSphere2));
        ASSERT_NE(sphere.data, nullptr);
        for (uint32_t i = 0; i < sphere.count; ++i) {
            ASSERT_NEAR(vecLength(sphere.position(i)), 1.0f, 1e-5f);
            // Texture coordinates at 40, inside [0, 2) across the seam; colour g = max(0, y) / 2.
            EXPECT_GE(sphere.at(i, 40), 0.0f);
            EXPECT_NEAR(sphere.at(i, 48), 0.5f * std::max(0.0f, sphere.position(i).y), 1e-5f);
        }
    }
    {
        MeshReader cone(mScene->getMesh(sScene::kMeshCone),
                        mScene->getMeshVertexCount(sScene::kMeshCone));
        ASSERT_NE(cone.data, nullptr);
        std::set<std::pair<int, int>> rim;
        for (uint32_t i = 0; i < cone.count; ++i) {
            const JxVector3 p = cone.position(i);
            if (p.z == 1.0f || vecLength(p) == 0.0f) continue;  // apex, centre
            EXPECT_NEAR(p.z, 0.0f, 1e-6f);
            EXPECT_NEAR(vecLength(p), 1.0f, 1e-5f);
            rim.insert({int(std::lround(p.x * 1000)), int(std::lround(p.y * 1000))});
        }
        EXPECT_EQ(rim.size(), 16u);
    }
    {
        MeshReader box(mScene->getMesh(sScene::kMeshBox),
                       mScene->getMeshVertexCount(sScene::kMeshBox));
        for (uint32_t i = 0; i < box.count; ++i) {
            const JxVector3 p = box.position(i);
            ASSERT_NEAR(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 1.0f, 1e-6f);
        }
    }
    MeshReader quad(mScene->getMesh(sScene::kMeshQuad), 4);
    const float expected[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(quad.position(i).x, expected[i][0]);
        EXPECT_EQ(quad.position(i).y, expected[i][1]);
        EXPECT_EQ(quad.at(i, 40), expected[i][2]);
        EXPECT_EQ(quad.at(i, 44), expected[i][3]);
    }
}

// ---- approximate-lighting slots
// ------------------------------------------------------------------

TEST_F(SceneResourceTest, SlotsAreTakenRowByRowAndFreed) {
    startScene();
    const uint32_t two = mScene->allocLightingSlots(13);
    EXPECT_EQ(two, (2u << 24) | 0u);
    mScene->freeLightingSlots(two);
    EXPECT_EQ(mScene->getSlotBits(0), 0u);
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < 28; ++i) handles.push_back(mScene->allocLightingSlots(12));
    EXPECT_EQ(handles[27], (1u << 24) | (27u << 12));
    EXPECT_EQ(mScene->getSlotBits(0), sScene::kRowFull);
    EXPECT_EQ(mScene->allocLightingSlots(12), (1u << 24) | 1u);  // row 1
    // A gap of two in row 0 takes a two-slot request; a gap of one does not.
    mScene->freeLightingSlots(handles[5]);
    mScene->freeLightingSlots(handles[6]);
    mScene->freeLightingSlots(handles[9]);
    EXPECT_EQ(mScene->allocLightingSlots(24), (2u << 24) | (5u << 12));
    EXPECT_EQ(mScene->allocLightingSlots(30), (3u << 24) | (1u << 12) | 1u);
    EXPECT_EQ(mScene->allocLightingSlots(12), (1u << 24) | (9u << 12));
}

TEST_F(SceneResourceTest, SlotCountsAndHandlesAreBounded) {
    startScene();
    EXPECT_EQ(mScene->allocLightingSlots(0), sScene::kNoSlot);
    EXPECT_EQ(mScene->allocLightingSlots(12 * 28 + 1), sScene::kNoSlot);
    EXPECT_EQ(mScene->allocLightingSlots(12 * 28), 28u << 24);
    // Handles outside the bitmap change nothing and give nothing.
    for (uint32_t bogus : {(1u << 24) | 20u, (5u << 24) | (26u << 12), 0u, sScene::kNoSlot}) {
        mScene->freeLightingSlots(bogus);
        EXPECT_EQ(mScene->getSlotBits(0), sScene::kRowFull);
        EXPECT_EQ(mScene->lockLightingSlot(bogus), nullptr);
    }
    // Every row full: no room.
    for (uint32_t row = 1; row < sScene::kLightingRows; ++row) mScene->allocLightingSlots(12 * 28);
    EXPECT_EQ(mScene->allocLightingSlots(1), sScene::kNoSlot);
}

TEST_F(SceneResourceTest, WithNoSlotNothingIsMappedAndOnlyTexturesAndCoordinatesAreBound) {
    startScene();
    frame();
    EXPECT_FALSE(mScene->isLightingMapped());
    const uint32_t handle = (1u << 24) | (3u << 12) | 2u;  // never allocated
    EXPECT_EQ(mScene->lockLightingSlot(handle), nullptr);
    mScene->applyApproximateLighting(&draw, handle);
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotLightingCurrent).object,
              memory.getObjectRef(mScene->getLightingTexture(0)));
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotLightingPrevious).object,
              memory.getObjectRef(mScene->getLightingTexture(1)));
    const float* coords = block(sScene::kSlotLightingCoords);
    ASSERT_NE(coords, nullptr);
    EXPECT_EQ(std::vector<float>(coords, coords + 3),
              (std::vector<float>{3.0f / 1024, 3 * 12 * 0.0029296875f, 2.0f / 16}));
    for (uint32_t s :
         {sScene::kSlotLightingData, sScene::kSlotLightingPrevData, sScene::kSlotLightingData2})
        EXPECT_EQ(block(s), nullptr);
    mScene->endFrame();
}

TEST_F(SceneResourceTest, SlotDataReachesTheDrawThisFrameAndAsPreviousDataNext) {
    startScene();
    mScene->allocLightingSlots(12);
    const uint32_t handle = mScene->allocLightingSlots(20);  // two slots from position 1
    ASSERT_EQ(handle, (2u << 24) | (1u << 12));
    auto fill = [&](float base) {
        float* data = mScene->lockLightingSlot(handle);
        EXPECT_NE(data, nullptr);
        if (!data) return;
        for (uint32_t i = 0; i < 2 * sScene::kLightingTexelsPerSlot * 4; ++i)
            data[i] = base + float(i);
        // Once a frame.
        EXPECT_EQ(mScene->lockLightingSlot(handle), nullptr);
    };
    auto expectBlock = [&](uint32_t slot, float base) {
        const float* b = block(slot);
        ASSERT_NE(b, nullptr) << slot;
        for (uint32_t i = 0; i < 2 * sScene::kLightingTexelsPerSlot * 4; ++i)
            ASSERT_EQ(b[i], base + float(i)) << slot;
        // Register count (2 x 36 + 15) / 16 in the low bits.
        EXPECT_EQ(draw.getObjectSlot(slot).object & 15u, 5u);
    };
    frame();
    ASSERT_TRUE(mScene->isLightingMapped());
    nDraw::Texture* first = mScene->getLightingTexture(0);
    fill(100.0f);
    mScene->applyApproximateLighting(&draw, handle);
    expectBlock(sScene::kSlotLightingData, 100.0f);
    expectBlock(sScene::kSlotLightingData2, 100.0f);
    EXPECT_EQ(block(sScene::kSlotLightingPrevData), nullptr);
    mScene->endFrame();
    EXPECT_FALSE(mScene->isLightingMapped());

    frame();
    // The textures turned: last frame's current is now the previous one.
    EXPECT_EQ(mScene->getLightingTexture(1), first);
    fill(5000.0f);
    mScene->applyApproximateLighting(&draw, handle);
    expectBlock(sScene::kSlotLightingData, 5000.0f);
    expectBlock(sScene::kSlotLightingPrevData, 100.0f);
    mScene->endFrame();
}

TEST_F(SceneResourceTest, PausedFramesKeepThePreviousTexture) {
    startScene();
    sCamera camera;
    mScene->allocLightingSlots(1);
    frame();
    mScene->endFrame();
    nDraw::Texture* previous = mScene->getLightingTexture(1);
    nDraw::Texture* current = mScene->getLightingTexture(0);
    camera.mPause = true;
    frame();
    EXPECT_EQ(mScene->getLightingTexture(1), previous);
    EXPECT_NE(mScene->getLightingTexture(0), current);
    mScene->endFrame();
    camera.mPause = false;
    frame();
    EXPECT_NE(mScene->getLightingTexture(1), previous);
    mScene->endFrame();
}

TEST_F(SceneResourceTest, ASlotInARowAllocatedAfterTheMapIsNotHandedOut) {
    startScene();
    const uint32_t early = mScene->allocLightingSlots(12);
    frame();
    std::vector<uint32_t> later;
    for (uint32_t i = 0; i < 28; ++i) later.push_back(mScene->allocLightingSlots(12));
    ASSERT_EQ(later.back() & 0xfff, 1u);  // row 1, outside this frame's mapping
    EXPECT_NE(mScene->lockLightingSlot(early), nullptr);
    EXPECT_EQ(mScene->lockLightingSlot(later.back()), nullptr);
    mScene->applyApproximateLighting(&draw, later.back());
    EXPECT_EQ(block(sScene::kSlotLightingData), nullptr);
    mScene->endFrame();
    frame();
    ASSERT_NE(mScene->lockLightingSlot(later.back()), nullptr);
    // Last frame mapped row 0 only: row 1 has no previous data.
    mScene->applyApproximateLighting(&draw, later.back());
    EXPECT_NE(block(sScene::kSlotLightingData), nullptr);
    EXPECT_EQ(block(sScene::kSlotLightingPrevData), nullptr);
    mScene->endFrame();
}

// ---- texture detail
// ------------------------------------------------------------------------------

TEST_F(SceneResourceTest, TheTextureLoaderTakesTheScenesDetailSetting) {
    TexFile big;
    big.width = 512;
    big.height = 512;
    big.levels = 2;
    writeFile("big0.tex", writeTex(big));
    writeFile("big1.tex", writeTex(big));
    startScene();
    EXPECT_EQ(mScene->getTextureDetail("anything"), 0u);
    EXPECT_EQ(mScene->getTextureMipLimit("anything"), 1u);
    auto widthOf = [&](const char* path) {
        cResource* r = mManager->getResource(&rTexture::DTI, path, sResource::kLoadNow);
        EXPECT_NE(r, nullptr);
        if (!r) return 0u;
        const uint32_t w = static_cast<rTexture*>(r)->getTexture()->getWidth();
        r->release();
        return w;
    };
    EXPECT_EQ(widthOf("system\\texture\\big0"), 512u);
    mScene->mTextureDetail = 1;
    EXPECT_EQ(mScene->getTextureDetail("system\\texture\\big1"), 1u);
    EXPECT_EQ(widthOf("system\\texture\\big1"), 256u);
}

TEST_F(SceneResourceTest, TheTextureOptionsAreRegisteredWithTheApplication) {
    const std::string saved = getRegistry().getPath();
    ASSERT_TRUE(getRegistry().setPath((mRoot.path() + "/config.ini").c_str()));
    {
        sApp app;
        startScene();
        sApp::Item* detail = nullptr;
        sApp::Item* mipLimit = nullptr;
        for (uint32_t i = 0; i < app.getItemCount(); ++i) {
            sApp::Item* item = app.getItem(i);
            if (std::string(item->getName()) == "TextureDetail") detail = item;
            if (std::string(item->getName()) == "TextureMipLimite") mipLimit = item;
        }
        ASSERT_NE(detail, nullptr);
        ASSERT_NE(mipLimit, nullptr);
        EXPECT_EQ(detail->mSections, sApp::kSectionGraphics);
        EXPECT_EQ(detail->getChoiceCount(), 5u);
        EXPECT_STREQ(detail->getChoice(4).name, "LOWEST");
        EXPECT_EQ(mipLimit->getChoiceCount(), 6u);
        EXPECT_STREQ(mipLimit->getChoiceName(), "2");
        detail->parseValue("LOW");
        EXPECT_EQ(mScene->getTextureDetail("any"), 3u);
        mipLimit->setInteger(5);
        EXPECT_EQ(mScene->getTextureMipLimit("any"), 5u);
        mScene.reset();
    }
    getRegistry().setPath(saved.c_str());
}

// ---- texture infos and properties ---------------------------------------------------------------

TEST_F(SceneResourceTest, TextureInfosListTheNamedTextureParametersUpTo128) {
    shader_test::MfxBuilder file;
    file.addConstantBuffer("CBFirst", 4, {{"gValue", 0, 4}});
    for (uint32_t i = 0; i < 130; ++i) {
        file.addOption("Tex" + std::to_string(i));
        if (i == 3) file.addFunction("FBetween");
    }
    sShader2 shaders(shader_test::loadShaderFile(file.build()));
    startScene();
    ASSERT_EQ(mScene->getTextureInfoCount(), sScene::kMaxTextureInfos);
    EXPECT_STREQ(mScene->getTextureInfo(0).mName, "Tex0");
    EXPECT_EQ(mScene->getTextureInfo(0).mIndex, 2u);
    EXPECT_STREQ(mScene->getTextureInfo(4).mName, "Tex4");
    EXPECT_EQ(mScene->getTextureInfo(4).mIndex, 7u);
    EXPECT_STREQ(mScene->getTextureInfo(127).mName, "Tex127");
    EXPECT_TRUE(mScene->getTextureInfo(127).mEnable);
    JxPropertyList list;
    mScene->registerProperties(&list);
    JxProperty* infos = list.findPropertyByName("mTextureInfos");
    ASSERT_NE(infos, nullptr);
    mScene.reset();  // before the shader system whose names it lists
}

TEST_F(SceneResourceTest, PropertiesComeInTheirOrder) {
    startScene();
    JxPropertyList list;
    mScene->registerProperties(&list);
    std::vector<std::string> names;
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i)
        names.push_back(p->mName ? p->mName : "");
    const std::vector<std::string> expected = {"Optimize",      "mUseApproximateLighting",
                                               "Objects",       "mShowLightTree",
                                               "mShowWindTree", "mUnitNum",
                                               "mUseBVH",       "Test",
                                               "mDebugView",    "mTestParam",
                                               "mTestPosition", "mTestDirection",
                                               "mTestColor",    "mTestType",
                                               "mDummyColor",   "mpTestTexture",
                                               "mWireFrame",    "TextureInfos",
                                               "mTextureInfos", "mUberWindThreshold"};
    EXPECT_EQ(names, expected);
    // The test texture: a texture resource is held with a reference and bound each frame.
    cResource* font = mManager->getResource(&rTexture::DTI, "system\\texture\\sysfont_AM_NOMIP",
                                            sResource::kLoadNow);
    ASSERT_NE(font, nullptr);
    mScene->setTestTexture(static_cast<rTexture*>(font));
    font->release();
    mScene->setupDrawContext(&draw);
    EXPECT_EQ(draw.getObjectSlot(sScene::kSlotTestTexture).object,
              memory.getObjectRef(tex(sScene::kTexFont)));
    mScene->setTestTexture(nullptr);
}

// ---- the render system's frame
// -------------------------------------------------------------------

class StepScene : public sScene {
public:
    void clearWrittenSlots() override {
        steps += "clear,";
        sScene::clearWrittenSlots();
    }
    void beginApproximateLighting() override {
        steps += "begin,";
        sScene::beginApproximateLighting();
    }
    void endApproximateLighting() override {
        steps += "end,";
        sScene::endApproximateLighting();
    }
    void beginFrameDraw(cDraw* context) override {
        steps += context ? "draw," : "null,";
        sScene::beginFrameDraw(context);
    }
    std::string steps;
};

using SceneFrameTest = render_system_test::FullRenderFixture;

TEST_F(SceneFrameTest, TheFrameRunsTheScenesStepsInOrder) {
    start();
    settle();
    StepScene scene;
    const uint32_t handle = scene.allocLightingSlots(12);
    mRender->beginFrame();
    EXPECT_EQ(scene.steps, "clear,begin,");
    EXPECT_TRUE(scene.isLightingMapped());
    EXPECT_NE(scene.lockLightingSlot(handle), nullptr);
    mRender->recordFrame();
    EXPECT_EQ(scene.steps, "clear,begin,draw,");
    mRender->present();
    EXPECT_EQ(scene.steps, "clear,begin,draw,end,");
    EXPECT_FALSE(scene.isLightingMapped());
}

}  // namespace
