// Material files: curve textures, the sample file of the generated data set, and files that must
// be refused.
#include "engine/render/material_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/type_record.h"
#include "engine/render/material.h"
#include "engine/render/material_animation.h"
#include "engine/render/material_std.h"
#include "engine/render/material_test_support.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_system.h"
#include "engine/render/texture.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/material_data.h"
#include "tools/datagen/shader_data.h"

namespace {

// One row of the curve table. The texel list holds width / 2 samples followed by width / 2 forward
// differences, so its length must equal width. The meaning of p depends on the kind: in the table
// it is the value of the constant row, the exponent of the power row and the end value of the
// falloff row.
struct CurveCase {
    const char* name;
    uint32_t kind, format, width;
    float a, b, p;
    std::vector<float> texels;
};

class CurveTextures : public ::testing::TestWithParam<CurveCase> {};

// Each row is built into a curve description and evaluated by computeCurve. For the scaled row,
// width 4 and range 2 to 4 give samples 2 and 3 at x = 0 and 0.5, then differences 3 - 2 = 1 and 4
// - 3 = 1. The last difference runs to the value at x = 1, which is not itself stored as a sample.
TEST_P(CurveTextures, SamplesThenForwardDifferences) {
    const CurveCase& c = GetParam();
    const datagen::MaterialFileTexture t =
        datagen::curveTexture(c.kind, c.format, c.width, c.a, c.b, c.p);
    const std::vector<float> texels = rMaterial::computeCurve(t.curve.data());
    // The sizes must match before the loop indexes both lists. This also checks that an unknown
    // kind or another format still yields a full width of zeros, not an empty list.
    ASSERT_EQ(texels.size(), c.texels.size());
    for (size_t i = 0; i < texels.size(); ++i) EXPECT_NEAR(texels[i], c.texels[i], 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CurveTextures,
    ::testing::Values(
        CurveCase{"linear", 1, 14, 8, 0, 1, 0, {0, 0.25f, 0.5f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f}},
        CurveCase{"constantClamped", 0, 14, 4, 0.2f, 0.9f, 2.0f, {0.9f, 0.9f, 0, 0}},
        CurveCase{"power", 2, 14, 4, 0, 1, 2.0f, {0, 0.25f, 0.25f, 0.75f}},
        CurveCase{"falloff", 4, 14, 4, 0, 1, 0.5f, {1, 0.515625f, -0.484375f, -0.015625f}},
        CurveCase{"scaled", 1, 14, 4, 2, 4, 0, {2, 3, 1, 1}},
        CurveCase{"unknownKind", 9, 14, 4, 0, 1, 0, {0, 0, 0, 0}},
        CurveCase{"otherFormat", 1, 16, 4, 0, 1, 0, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<CurveCase>& info) { return info.param.name; });

// The keys are written straight into the curve bytes, because the a, b and p arguments cannot
// express them. The test fixes only the end values and that the middle sample lies strictly
// between them, so it does not depend on the exact tangents.
TEST(CurveTextureKeys, TheHermiteKindFollowsItsKeys) {
    datagen::MaterialFileTexture t = datagen::curveTexture(5, 14, 4, 0, 1, 0);
    // Keys (0, 0), (1, 1) and the rest at the end: a rising curve.
    const uint16_t x[8] = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const uint16_t y[8] = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // Eight 16-bit x keys fill bytes 32-47, and the y keys start right behind them at byte 48.
    // 0xFFFF stands for 1.0, as the expected end value shows.
    std::memcpy(t.curve.data() + 32, x, sizeof x);
    std::memcpy(t.curve.data() + 48, y, sizeof y);
    const std::vector<float> texels = rMaterial::computeCurve(t.curve.data());
    EXPECT_FLOAT_EQ(texels[0], 0.0f);
    EXPECT_GT(texels[1], 0.0f);
    EXPECT_LT(texels[1], 1.0f);
    EXPECT_FLOAT_EQ(texels[1] + texels[3], 1.0f);  // the last difference reaches the end value
}

// Starts a full engine on generated data for each test, since googletest builds a new fixture
// object every time. The three steps build on one another: data first, then the systems, then the
// shaders. A failed step ends SetUp and skips the test body, but TearDown still runs, so stop()
// must cope with a partial start.
class MaterialFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        ASSERT_TRUE(mEngine.startSystems(32, 32, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
    }
    void TearDown() override { mEngine.stop(); }

    // Runs both halves of a load without the resource system and returns false if either fails;
    // completeLoad is not tried after a failed load. The bytes come by value, so every caller can
    // pass a temporary, and an empty vector makes a stream of length 0.
    static bool loadBytes(rMaterial& m, std::vector<uint8_t> bytes) {
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
        return m.load(&stream) && m.completeLoad();
    }

    datagen::test::DefaultDataEngine mEngine;
};

TEST_F(MaterialFiles, TheSampleFileLoadsThroughTheResourceSystem) {
    // The reference obtained here is given back by the release() at the end of the test. The
    // static_cast below relies on the request having named rMaterial::DTI.
    cResource* r = mEngine.resources().getResource(&rMaterial::DTI, datagen::kSampleMaterialPath,
                                                   sResource::kLoadNow);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->isLoaded());
    auto* file = static_cast<rMaterial*>(r);
    EXPECT_EQ(file->getMaterialCount(), 3u);
    EXPECT_EQ(file->getTextureCount(), 3u);

    nDraw::Material* std = file->findMaterial("Std");
    ASSERT_NE(std, nullptr);
    EXPECT_EQ(std->getDTI(), &nDraw::MaterialStd::DTI);
    EXPECT_EQ(std, file->getMaterial(0));
    // Index 3 is one past the last of the three materials. Lookup by index answers null here,
    // unlike lookup by name, which falls back to the null material.
    EXPECT_EQ(file->getMaterial(3), nullptr);
    const JxVector4 base = std->getBaseColor();
    EXPECT_FLOAT_EQ(base.x, 0.95f);
    EXPECT_FLOAT_EQ(base.w, 1.0f);
    EXPECT_NE(std->getBlendState(), nullptr);
    EXPECT_NE(std->getRasterizerState(), nullptr);
    EXPECT_NE(std->getDepthStencilState(), nullptr);
    EXPECT_EQ(std->getDefaultScenePass(), 11u);
    EXPECT_TRUE(std->getStateWord() & nDraw::Material::kStateFog);

    // Unknown names give the shader system's null material, never null.
    EXPECT_EQ(file->findMaterial("Nothing"), mEngine.shaders().getNullMaterial());

    // The animated material plays its auto-play track: red at frame 30.
    nDraw::Material* pulse = file->findMaterial("Pulse");
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->getID(), 7u);
    ASSERT_NE(pulse->getAnimation(), nullptr);
    // Nothing in the test has started a track, so track 0 in slot 0 shows that loading alone put
    // the auto-play track there.
    EXPECT_EQ(pulse->getAnimationSlot(0).track, 0);
    // An update evaluates at the current time and only then advances. The first call therefore
    // evaluates at 0 and moves to 15, the second evaluates at 15 and moves to 30, and the later
    // call with a delta of 0 shows frame 30 without moving on.
    pulse->updateAnimation(15.0f);
    pulse->updateAnimation(15.0f);
    const JxVector4 red = pulse->getBaseColor();
    EXPECT_FLOAT_EQ(red.x, 1.0f);
    EXPECT_FLOAT_EQ(red.y, 0.5f);  // evaluated at 15, halfway to red
    pulse->updateAnimation(0.0f);
    EXPECT_FLOAT_EQ(pulse->getBaseColor().y, 0.0f);  // at 30

    // The constant material: alpha test, its curve texture and its sampler.
    nDraw::Material* ramp = file->findMaterial("Ramp");
    ASSERT_NE(ramp, nullptr);
    const uint32_t state = ramp->getStateWord();
    EXPECT_TRUE(state & nDraw::Material::kStateAlphaTest);
    // The shifts pick bits 9-12 and bits 14-21 of the state word, two fields that the sample
    // material sets to 4 and 16.
    EXPECT_EQ((state >> 9) & 0xF, 4u);
    EXPECT_EQ((state >> 14) & 0xFF, 16u);
    // Material parameters are keyed by shader entry id, so the shader file is built again just to
    // read those ids. They must agree with the ids of the shader data the engine has loaded.
    const datagen::ShaderFile shaders = datagen::buildShaderFile();
    const nDraw::Material::Entry* texture = ramp->findEntry(
        nDraw::Material::kEntryTexture, shaders.entries[datagen::shader_entry::kBaseMap].id());
    ASSERT_NE(texture, nullptr);
    // The parameter must point at the file's own texture object, not merely at one with equal
    // contents.
    EXPECT_EQ(texture->object, file->getTexture(0));
    ASSERT_NE(file->getTexture(0), nullptr);
    EXPECT_EQ(file->getTexture(0)->getWidth(), 64u);
    EXPECT_NE(ramp->findEntry(nDraw::Material::kEntrySampler,
                              shaders.entries[datagen::shader_entry::kLinearClampSampler].id()),
              nullptr);
    ASSERT_NE(file->getTexture(2), nullptr);  // the font of the system textures
    EXPECT_GT(file->getTexture(2)->getWidth(), 0u);
    r->release();
}

// A case edits the description of a good file before it is turned into bytes, so the rest of the
// file stays well formed and only the edited value can cause the refusal.
struct BadFileCase {
    const char* name;
    std::function<void(datagen::MaterialFile&)> change;
    bool keepsFirstMaterial;  // the failure comes after the first material was made
};

// MaterialFiles already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BadMaterialFiles : public MaterialFiles, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadMaterialFiles, AreRefusedWithAMessage) {
    datagen::MaterialFile file = datagen::sampleMaterialFile();
    {
        // The unchanged sample has to load first. Otherwise a broken sample would make every
        // refusal below pass for the wrong reason.
        rMaterial good;
        ASSERT_TRUE(loadBytes(good, datagen::buildMaterialFile(file))) << good.getError();
    }
    GetParam().change(file);
    rMaterial m;
    EXPECT_FALSE(loadBytes(m, datagen::buildMaterialFile(file)));
    EXPECT_FALSE(m.getError().empty());
    // The first material shows how far the load came: errors in the header or the textures leave
    // none, while errors in material 1 or 2 leave material 0 in place.
    EXPECT_EQ(m.getMaterial(0) != nullptr, GetParam().keepsFirstMaterial);
}

// Some cases use values that are valid elsewhere: stateOfAnotherKind puts a real blend id where a
// rasterizer id belongs, and notAMaterialClass names an existing class of the wrong family. The
// stamp is flipped with an exclusive or, so it differs whatever its value was. The texture index
// case writes 4 while the sample has three textures.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMaterialFiles,
    ::testing::Values(
        BadFileCase{"magic", [](datagen::MaterialFile& f) { f.magic = 0x004C524E; }, false},
        BadFileCase{"version", [](datagen::MaterialFile& f) { f.version = 31; }, false},
        BadFileCase{"otherShaderData", [](datagen::MaterialFile& f) { f.stamp ^= 1; }, false},
        BadFileCase{"unknownTextureClass",
                    [](datagen::MaterialFile& f) { f.textures[2].typeId = 0x1234567; }, false},
        BadFileCase{"curveTooWide",
                    [](datagen::MaterialFile& f) {
                        f.textures[0] = datagen::curveTexture(1, 14, 513, 0, 1, 0);
                    },
                    false},
        BadFileCase{"unknownBlend",
                    [](datagen::MaterialFile& f) { f.materials[2].blendId = 0xFFFFF001; }, true},
        BadFileCase{
            "stateOfAnotherKind",
            [](datagen::MaterialFile& f) { f.materials[2].rasterizerId = f.materials[2].blendId; },
            true},
        BadFileCase{"unknownParameter",
                    [](datagen::MaterialFile& f) { f.materials[2].entries[0].id = 0xFFFFF001; },
                    true},
        BadFileCase{"textureIndexAboveCount",
                    [](datagen::MaterialFile& f) { f.materials[2].entries[1].value = 4; }, true},
        BadFileCase{"unknownSampler",
                    [](datagen::MaterialFile& f) { f.materials[2].entries[2].value = 0xFFFFF001; },
                    true},
        BadFileCase{"unknownMaterialClass",
                    [](datagen::MaterialFile& f) { f.materials[2].typeId = 0x1234567; }, true},
        BadFileCase{"notAMaterialClass",
                    [](datagen::MaterialFile& f) { f.materials[2].typeId = makeDTIId("rTexture"); },
                    true},
        BadFileCase{"unknownAnimationId",
                    [](datagen::MaterialFile& f) { f.materials[1].animation[7] = 0xFFFFF001; },
                    true}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.name; });

// A sampler-switch channel hands its key's state id to the material, which takes the state
// object the loaded shader data keeps under that id.
TEST_F(MaterialFiles, ASamplerSwitchSetsTheSamplerStateOfItsKey) {
    const sShader2* shaders = sShader2::getInstance();
    ASSERT_NE(shaders, nullptr);
    const ShaderFileView* view = shaders->getFileView();
    ASSERT_NE(view, nullptr);
    // Collects the indices of sampler states that have a live object, leaving out entry 0. Entries
    // without an object could not be told apart by the pointer comparisons below.
    std::vector<uint32_t> samplers;
    for (uint32_t i = 1; i < view->getEntryCount(); ++i)
        if (view->getKind(i) == shader_keys::kKindSamplerState && shaders->getEntryObject(i))
            samplers.push_back(i);
    ASSERT_GE(samplers.size(), 2u);
    const uint32_t first = samplers[0], second = samplers[1];
    // With one shared object the checks would pass even if no switch took place.
    ASSERT_NE(shaders->getEntryObject(first), shaders->getEntryObject(second));

    // The same id must stand in the parameter set, in the channel and in the lookup, since it is
    // what ties the key to the entry.
    constexpr uint32_t kParameter = 0x12345abc;
    nDraw::Material m;
    material_test::ParameterSet p;
    // The parameter starts on the first state, so that the key at 0, which names the second, makes
    // a visible change.
    p.object(nDraw::Material::kEntrySampler, kParameter,
             const_cast<void*>(shaders->getEntryObject(first)));
    p.applyTo(m);
    // Keys at 0 (the second state) and 50 (the first).
    material_test::AnimationBlock::Channel channel{
        kParameter,
        nDraw::Animation::kSamplerSwitch | 2u << 8,
        0,
        {0, shaders->makeId(second), 50, shaders->makeId(first)}};
    const std::vector<uint32_t> words = material_test::AnimationBlock().build(
        {{100, nDraw::Animation::kTrackAutoPlay, "switch", {}, {channel}}});
    auto* animation = new nDraw::Animation(words.data(), uint32_t(words.size() * 4));
    m.setAnimation(animation);
    // Gives up the test's own reference. The material goes on using the animation, so this relies
    // on setAnimation holding a reference of its own.
    animation->release();

    m.updateAnimation(60.0f);  // evaluated at 0, then advanced to 60
    const nDraw::Material::Entry* entry = m.findEntry(nDraw::Material::kEntrySampler, kParameter);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->object, shaders->getEntryObject(second));
    // A delta of 0 evaluates at time 60, which is past the key at 50 and still inside the track of
    // length 100. The entry pointer from above is read again, so the switch must change the entry
    // in place.
    m.updateAnimation(0.0f);  // at 60
    EXPECT_EQ(entry->object, shaders->getEntryObject(first));
}

TEST_F(MaterialFiles, TruncatedFilesAreRefused) {
    const std::vector<uint8_t> bytes = datagen::buildMaterialFile(datagen::sampleMaterialFile());
    // The cuts range from an empty stream through two early ones to a file that lacks just its
    // last 8 bytes. Each size gets a new rMaterial, so nothing left by one failed load can affect
    // the next.
    for (size_t size : {size_t(0), size_t(20), size_t(100), bytes.size() - 8}) {
        rMaterial m;
        EXPECT_FALSE(
            loadBytes(m, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(size))))
            << size;
    }
}

}  // namespace
