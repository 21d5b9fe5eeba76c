// Models in the shadow passes, drawn through the generated shader data on the headless device:
// a model's primitives reach the caster pass only when the unit and the primitive both carry a
// caster bit; a receiving model's primitives find the receiver program of the bound shadow's
// filter for every kind, over the vertex program of their weight count; and the figure, posed
// by joints of 1, 2 and 4 weights beside a crate, under a point light whose shadow falls on the
// floor and on the figure itself, matches its golden image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/shadow/shadow_test_backend.h"
#include "engine/framework/unit_system.h"
#include "engine/model/base_model.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/constraint_unit.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/material.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/point_shadow.h"
#include "engine/scene/shadow/shadow_filter.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_model_programs.h"
#include "os/gpu/gpu_shader.h"
#include "os/gpu/gpu_shadow_programs.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/motion_data.h"
#include "tools/datagen/shader_data.h"
#include "tools/datagen/shader_entry_table.h"

namespace {

namespace se = datagen::shader_entry;
using gpu::Rgba8;

constexpr uint32_t kModelShadowW = 192, kModelShadowH = 128;

using ModelShadowBackend = shadow_test::UnitBackend;

// A floor of lit meshes: it casts and receives, and draws its ambient pass in scene pass 11.
class ModelShadowFloor : public cUnit {
public:
    ModelShadowFloor() {
        mDrawMode = 1 | uShadow::kCasterBit0 | uShadow::kReceiverBit0;
        setDrawView(1);
        const float grey[4] = {0.8f, 0.8f, 0.78f, 1.0f};
        mMeshes.push_back(lit_mesh::box({0, -10, 0, 0}, {400, 10, 400, 0}, grey));
    }
    void draw(cDraw* context) override {
        cDraw& d = *context;
        const uint32_t kind = d.getPassKind();
        if (kind & uShadow::kCasterBit0) {
            lit_mesh::drawMeshes(d, mMeshes, lit_mesh::kShadowCasterPass);
        } else if (kind & uShadow::kReceiverBit0) {
            lit_mesh::drawMeshes(d, mMeshes, lit_mesh::kShadowReceiverPass);
        } else {
            d.setScenePass(11, false);
            d.setSlotDefault(1284, 1284);
            lit_mesh::drawMeshes(d, mMeshes, lit_mesh::kForwardPass);
        }
    }
    std::vector<lit_mesh::Mesh> mMeshes;
};

// A unit system with the figure, a crate and the floor, drawn through one context in scene pass
// 11 (the receivers add their shadow's light in pass 12).
class ModelShadowScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kModelShadowW, kModelShadowH, &error,
                                        {&datagen::generateModelData, &datagen::generateMotionData}))
            << error;
        sUnit::setDrawBackend(&mBackend);
        mScene = std::make_unique<sScene>(sScene::kDefaultCapacity);
        mUnits = std::make_unique<sUnit>();
        setLookAtRH(mView, {150, 210, 330, 0}, {0, 75, 0, 0}, {0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 10.0f, 5000.0f, 0.75f, float(kModelShadowW) / float(kModelShadowH));
        mFigureModel = model(datagen::kFigureModelPath);
        mCrateModel = model(datagen::kCrateModelPath);
    }
    void TearDown() override {
        mPoses.clear();
        mUnits.reset();
        mScene.reset();
        for (rModel* m : {mFigureModel, mCrateModel})
            if (m) m->release();
        sUnit::setDrawBackend(nullptr);
        mEngine.stop();
    }
    rModel* model(const char* path) {
        cResource* r = mEngine.resources().getResource(&rModel::DTI, path, 1);
        EXPECT_TRUE(r && r->isLoaded() && r->isGood()) << path;
        return static_cast<rModel*>(r);
    }
    template <class T>
    T* add(T* unit) {
        EXPECT_TRUE(mUnits->addUnit(0, unit));
        return unit;
    }
    // A model unit at (x, z), drawn at its near detail level without view culling.
    template <class T = uBaseModel>
    T* addModel(rModel* m, float x, float z, uint32_t drawMode) {
        T* u = add(new T);
        u->setModelResource(m);
        u->mPos = {x, 0.0f, z, 0.0f};
        u->setLODType(1);
        u->setVFCullLevel(0);
        u->mDrawMode = drawMode;
        u->setDrawView(1);
        return u;
    }
    void pose(uModel* figure, int32_t no, float x, float y, float z) {
        auto c = std::make_unique<uPoseConstraint>();
        c->setModel(figure);
        c->mJointNo = no;
        c->mAngle = {x, y, z, 0.0f};
        ASSERT_TRUE(c->update()) << no;
        mPoses.push_back(std::move(c));
    }
    // One frame: the units' moves (joint passes, the shadows' light), then their draws.
    std::vector<Rgba8> frame() {
        mScene->beginFrame();
        mScene->switchFrame();
        mUnits->update();
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            ASSERT_NE(scene, nullptr);
            d.beginScene(scene, 1, "Model shadows");
            d.setViewNumber(0);
            d.setScenePass(11, true);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(kModelShadowW), int32_t(kModelShadowH)}, 400.0f);
            const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
            d.clear(31, clear, 1.0f, 0);
            lit_mesh::writeAmbientBlock(d, nullptr, JxVector3{0.16f, 0.16f, 0.19f, 0.0f});
            mUnits->drawUnits(&d);
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }
    // Level 0 of an R32F map.
    static std::vector<float> readMap(nDraw::Texture* map) {
        std::vector<float> out(size_t(map->getWidth()) * map->getHeight());
        nDraw::MappedSubresource m = map->map(0, 1, nullptr);
        EXPECT_NE(m.pData, nullptr);
        if (!m.pData) return out;
        for (uint32_t y = 0; y < map->getHeight(); ++y)
            std::memcpy(&out[size_t(y) * map->getWidth()], static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch,
                        map->getWidth() * 4);
        map->unmap(0);
        return out;
    }

    datagen::test::DefaultDataEngine mEngine;
    ModelShadowBackend mBackend;
    std::unique_ptr<sScene> mScene;
    std::unique_ptr<sUnit> mUnits;
    JxMatrix44 mView = JxMatrix44::identity(), mProj = JxMatrix44::identity();
    rModel* mFigureModel = nullptr;
    rModel* mCrateModel = nullptr;
    std::vector<std::unique_ptr<uPoseConstraint>> mPoses;
};

// A spot shadow looking down on the origin with a depth map: what reaches it is what the caster
// pass drew.
uSpotShadow* lookDown(uSpotShadow* s) {
    s->mLightPos = {0, 600, 1, 0};
    s->mLightDir = {0, -1, 0, 0};
    s->mShadowViewDistance = 1200;
    s->setShadowMapType(0);
    s->setMapSize(128);
    return s;
}

// Texels of a depth map nearer than the cleared 1.
uint32_t writtenTexels(const std::vector<float>& map) {
    return uint32_t(std::count_if(map.begin(), map.end(), [](float d) { return d < 0.999f; }));
}

// The caster pass draws a model's primitive when the unit's draw attributes and the primitive's
// draw-mode word both hold the shadow group's caster bit, for rigid and skinned models alike.
TEST_F(ModelShadowScene, CasterPassRecordsOnlyModelsAndPrimitivesThatCast) {
    ASSERT_NE(mFigureModel, nullptr);
    ASSERT_NE(mCrateModel, nullptr);
    // The figure with every primitive's draw mode but the caster bit.
    datagen::ModelFile file = datagen::figureModelFile(false);
    for (datagen::ModelFilePrimitive& p : file.primitives) p.drawMode &= ~uShadow::kCasterBit0;
    base_model_test::ModelRef noCasterPrimitives = base_model_test::loadModel(file);
    const struct {
        const char* name;
        bool figure;      // the figure (skinned) or the crate (rigid)
        bool unitCasts;   // the unit's caster bit
        bool primitives;  // the primitives' caster bit
        uint32_t group;   // the shadow's group
        bool expected;
    } cases[] = {
        {"crate casting", false, true, true, 0, true},
        {"crate not casting", false, false, true, 0, false},
        {"figure casting", true, true, true, 0, true},
        {"figure not casting", true, false, true, 0, false},
        {"figure casting, primitives not", true, true, false, 0, false},
        {"figure casting into group 0, shadow of group 1", true, true, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mUnits = std::make_unique<sUnit>();
        const uint32_t mode = 1 | uShadow::kReceiverBit0 | (c.unitCasts ? uShadow::kCasterBit0 : 0u);
        if (c.figure) {
            uModel* figure = addModel<uModel>(c.primitives ? mFigureModel : noCasterPrimitives.get(), 0, 0, mode);
            for (uint32_t m = 0; m < figure->getMaterialNum(); ++m)
                if (!figure->getMaterial(m)) figure->setMaterial(mFigureModel->getMaterial(m), m);
        } else {
            addModel(mCrateModel, 0, 0, mode);
        }
        uSpotShadow* s = add(lookDown(new uSpotShadow));
        s->mShadowGroup = c.group;
        frame();
        ASSERT_NE(s->mpDepthMap, nullptr);
        const uint32_t written = writtenTexels(readMap(s->mpDepthMap));
        if (c.expected)
            EXPECT_GT(written, 100u);
        else
            EXPECT_EQ(written, 0u);
    }
}

// The package's program of a key: the shader data's lookup table, as the device's shader system
// reads it.
struct ModelShadowPackage {
    static uint32_t le32(const std::vector<uint8_t>& b, uint32_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    const std::vector<uint8_t>& b;
    uint32_t offset(uint32_t field) const { return 36 + le32(b, 36 + field); }
    int64_t find(uint32_t hash) const {
        const uint32_t nodes = offset(0x18);
        for (uint32_t node = le32(b, 36 + 0x1C + 4 * (hash & 0xFFF)); node; node = le32(b, nodes + 16 * node + 8))
            if (le32(b, nodes + 16 * node) == hash) return le32(b, nodes + 16 * node + 12);
        return -1;
    }
    std::string program(uint32_t entriesField, uint32_t record, uint32_t word) const {
        const uint32_t entry = le32(b, 36 + 0x401C + 36 * record + 4 * word);
        const uint32_t at = le32(b, 0x20) + le32(b, offset(entriesField) + 12 * entry + 8);
        gpu::ShaderBlob blob;
        if (!gpu::parseShaderBlob(std::span(b).subspan(at), blob)) return "";
        return blob.programName;
    }
};

// Each shadow kind binds its receiver ids; a skinned model primitive in the receiver pass then
// finds the model receiver of the kind's filter (map type and PCF mode; the point kind by its
// own choice) over the vertex program of its weight count.
TEST_F(ModelShadowScene, ReceiverProgramFollowsTheBoundShadowsFilterAndTheWeights) {
    static const datagen::ShaderFile file = datagen::buildShaderFile();
    static const std::vector<uint8_t> package = datagen::buildShaderPackages(file).root;
    ASSERT_FALSE(package.empty());
    const ModelShadowPackage view{package};
    const auto& e = file.entries;
    const struct {
        const char* name;
        uShadow* (*make)();
        uint32_t mapType, pcf;
        std::string_view expected;
    } kinds[] = {
        {"uniform pcf 0", [] { return static_cast<uShadow*>(new uUniformShadow); }, 0, 0, gpu::kModelShadowReceiveHardPS},
        {"uniform pcf 1", [] { return static_cast<uShadow*>(new uUniformShadow); }, 0, 1, gpu::kModelShadowReceivePcf1PS},
        {"uniform pcf 2", [] { return static_cast<uShadow*>(new uUniformShadow); }, 0, 2, gpu::kModelShadowReceivePcf2PS},
        {"uniform pcf 3", [] { return static_cast<uShadow*>(new uUniformShadow); }, 0, 3, gpu::kModelShadowReceiveWidePS},
        {"uniform vsm", [] { return static_cast<uShadow*>(new uUniformShadow); }, 1, 1, gpu::kModelShadowReceiveVsmPS},
        {"spot pcf 1", [] { return static_cast<uShadow*>(new uSpotShadow); }, 0, 1, gpu::kModelShadowReceivePcf1PS},
        {"spot vsm", [] { return static_cast<uShadow*>(new uSpotShadow); }, 1, 1, gpu::kModelShadowReceiveVsmPS},
        {"stable pcf 2", [] { return static_cast<uShadow*>(new uStableShadow); }, 0, 2, gpu::kModelShadowReceivePcf2PS},
        {"light space pcf 0", [] { return static_cast<uShadow*>(new uLightSpaceShadow); }, 0, 0,
         gpu::kModelShadowReceiveHardPS},
        {"point pcf 0", [] { return static_cast<uShadow*>(new uPointShadow); }, 0, 0, gpu::kModelShadowReceiveHardPS},
        {"point pcf 1", [] { return static_cast<uShadow*>(new uPointShadow); }, 0, 1, gpu::kModelShadowReceivePcf1PS},
        {"point pcf 2", [] { return static_cast<uShadow*>(new uPointShadow); }, 0, 2, gpu::kModelShadowReceivePcf2PS},
        {"point vsm", [] { return static_cast<uShadow*>(new uPointShadow); }, 1, 1, gpu::kModelShadowReceiveVsmPS},
    };
    const struct {
        uint16_t variant;
        std::string_view vertex;
    } weights[] = {{se::kTransformRigid, gpu::kModelRigidVS},
                   {se::kTransformWeights1, gpu::kModelSkin1VS},
                   {se::kTransformWeights2, gpu::kModelSkin2VS},
                   {se::kTransformWeights4, gpu::kModelSkin4VS}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<uShadow> shadow(k.make());
        shadow->mPCFType = k.pcf;
        shadow->setShadowMapType(k.mapType);
        std::vector<uint32_t> selection = datagen::defaultSelection(e);
        mEngine.frame([&](cDraw& d) {
            d.pushState(true);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(kModelShadowW), int32_t(kModelShadowH)}, 400.0f);
            shadow->bindShadow(&d, 0, 1);
            for (uint32_t slot : {uint32_t(se::kShadowFilter), uint32_t(se::kShadowPointFilter)})
                selection[slot] = d.getObjectSlot(slot).value;
            d.popState(true);
        });
        for (const auto& w : weights) {
            SCOPED_TRACE(w.vertex);
            std::vector<uint32_t> s = selection;
            s[se::kTransformVariant] = e[w.variant].id();
            for (uint16_t layout : {se::kModelSkinnedLayout, se::kModelSkinned8Layout}) {
                const datagen::ProgramKey key = datagen::programKeyOfWords(datagen::programKeyWords(
                    e, datagen::techniquePassStages(e, se::kLitTechnique, se::kLitReceiverPass), s,
                    {e[layout].id(), 0, 0, 0}, 5));
                const int64_t r = view.find(key.hash);
                ASSERT_GE(r, 0) << layout;
                EXPECT_EQ(view.program(0x0C, uint32_t(r), 4), w.vertex);
                EXPECT_EQ(view.program(0x10, uint32_t(r), 5), k.expected);
                // The caster pass of the same primitive: the model's vertices, the caster's depth.
                const datagen::ProgramKey caster = datagen::programKeyOfWords(datagen::programKeyWords(
                    e, datagen::techniquePassStages(e, se::kLitTechnique, se::kLitCasterPass), s,
                    {e[layout].id(), 0, 0, 0}, 5));
                const int64_t rc = view.find(caster.hash);
                ASSERT_GE(rc, 0) << layout;
                EXPECT_EQ(view.program(0x0C, uint32_t(rc), 4), w.vertex);
                EXPECT_EQ(view.program(0x10, uint32_t(rc), 5), gpu::kShadowCasterPS);
            }
        }
    }
}

// The figure posed by test constraints turning joints whose boxes take 1, 2 and 4 weights, a
// crate beside it, both on a floor, under a point light in front and above: the figure's
// shadow falls on the floor behind it and its raised arm's on its own body.
TEST_F(ModelShadowScene, FigurePosedWith1To4WeightsUnderAPointLightsShadow) {
    ASSERT_NE(mFigureModel, nullptr);
    const uint32_t casts = 1 | uShadow::kCasterBit0 | uShadow::kReceiverBit0;
    add(new ModelShadowFloor);
    uModel* figure = addModel<uModel>(mFigureModel, 0, 0, casts);
    uBaseModel* crate = addModel(mCrateModel, -130, -90, casts);
    crate->mScale = {0.6f, 0.6f, 0.6f, 0.0f};
    pose(figure, 11, 0.0f, 0.0f, 1.3f);
    pose(figure, 13, 0.0f, 0.0f, 0.8f);
    pose(figure, 1, 0.35f, 0.0f, 0.0f);
    pose(figure, 40, -0.6f, 0.0f, 0.0f);
    uPointShadow* lamp = add(new uPointShadow);
    lamp->mLightPos = {130, 250, 160, 0};
    lamp->mShadowViewDistance = 900;
    lamp->setShadowMapType(0);
    lamp->setMapSize(256);
    lamp->mPCFType = 1;
    lamp->mShadowDepthBias = 0.00005f;
    lamp->mShadowSlopeScaledDepthBias = 2.0f;
    const std::vector<Rgba8> lit = frame();
    gpu::test::expectMatchesGolden("model_figure_point_shadow.png", lit, kModelShadowW, kModelShadowH, 1);

    // Without the figure casting, the floor behind it and the figure's own shadowed parts
    // brighten; without it receiving, the figure loses the lamp's light altogether.
    figure->mDrawMode = 1 | uShadow::kReceiverBit0;
    const std::vector<Rgba8> noCaster = frame();
    figure->mDrawMode = 1 | uShadow::kCasterBit0;
    const std::vector<Rgba8> noReceiver = frame();
    auto luma = [](const Rgba8& c) { return int(c.r) + int(c.g) + int(c.b); };
    uint32_t brighter = 0, darker = 0, other = 0;
    for (size_t i = 0; i < lit.size(); ++i) {
        brighter += luma(noCaster[i]) > luma(lit[i]) + 30;
        other += luma(noCaster[i]) < luma(lit[i]) - 30;
        darker += luma(noReceiver[i]) < luma(lit[i]) - 30;
    }
    EXPECT_GT(brighter, 300u);
    EXPECT_EQ(other, 0u);
    EXPECT_GT(darker, 300u);
    mPoses.clear();
}

}  // namespace
