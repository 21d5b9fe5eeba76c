// Model primitives drawn through a primitive batch: the technique and the pass word of opaque
// and depth-sorted draws, sort keys and the sort bias, UV offsets, the 2D view's pass words and
// camera, the depth-stencil and fog-blend objects, and the flat path of shadow and depth passes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/model/base_model_slots.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/owned_material_model_test_support.h"
#include "engine/render/material.h"
#include "engine/render/material_test_support.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/state_object.h"
#include "tools/datagen/model_data.h"

namespace {

using base_model_test::ModelContext;

constexpr uint32_t kSlotDepthTexture = 0x318;
constexpr uint32_t kSlotFogBlend = 0x4B1;
constexpr uint32_t kSlotShadowSampler = 0x675;

// A plain material that notes the technique word (the low five bits of the sort word) the
// context holds when the material chooses its passes.
class SpyMaterial : public nDraw::Material {
public:
    SpyMaterial() : nDraw::Material(0x2222) {}
    uint32_t beginMaterial(cDraw& draw, uint32_t scenePass) override {
        techniques.push_back(draw.getState().core[cDraw::kSortWord] & 31);
        return nDraw::Material::beginMaterial(draw, scenePass);
    }
    std::vector<uint32_t> techniques;
};

struct TestModelRelease {
    void operator()(model_test::OwnedMaterialModel* m) const { m->release(); }
};
using TestModelRef = std::unique_ptr<model_test::OwnedMaterialModel, TestModelRelease>;

// Three primitives of one triangle each: 0 (order byte 5), 1 (flagged out of shadow and depth
// passes, order byte 6), 2 (order byte 7); first indices 0, 3, 6.
TestModelRef threePrimitives() {
    TestModelRef model(model_test::loadModelFile(model_test::trianglePrimitivesFile(
        3, {"A"}, [](uint32_t i, datagen::ModelFilePrimitive& p) {
            p.drawOrder = 5 + i;
            p.noVertexUpdate = i == 1;
        })));
    model_test::addWhiteMaterial(*model, new SpyMaterial);
    return model;
}

JxMatrix44 at(float x, float y, float z) {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Bytes r, g, b from the low byte up, then alpha.
constexpr uint32_t colourOf(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

class PrimModelDraw : public ::testing::Test {
protected:
    void SetUp() override {
        model = threePrimitives();
        batch.mSortPriority = 7;
    }
    SpyMaterial& spy() const { return *static_cast<SpyMaterial*>(model->materials[0]); }
    // One colour-pass draw of primitive 0 at view depth `depth` (the context's camera looks down
    // -z from the origin); the pass word the draw leaves.
    uint32_t drawAt(ModelContext& c, float depth, uint32_t alpha,
                    const uint32_t header[2] = kPlain) {
        batch.setModel(&c.draw, model.get(), SceneSphere{0, 0, -depth, 10}, 0, 0, bias, nullptr);
        batch.drawModelPrimitive(&c.draw, 0, at(0, 0, -depth), colourOf(255, 128, 64, alpha), 256,
                                 header, 0.0f, 1.0f, nullptr, nullptr);
        return c.draw.getPassWord();
    }
    static constexpr uint32_t kPlain[2] = {1u << 5, 0};

    base_model_test::ResourceScope resources;
    TestModelRef model;
    cPrim batch;
    int32_t bias = 0;
};

TEST_F(PrimModelDraw, OpaqueDrawsOrderByPriorityAndTranslucentOnesByDepth) {
    struct Case {
        const char* what;
        uint32_t alpha;
        uint32_t technique;
        uint32_t passWord;
    };
    // Pass 11, priority 7, depth 10: opaque (7 << 5) | 11 with technique 24; at alpha 254 the
    // material moves the part into the translucent pass 16, keyed by (32767 - 10) << 12 with the
    // priority, technique 16.
    const Case cases[] = {
        {"opaque", 255, 24, (7u << 5) | 11},
        {"alpha 254", 254, 16, ((32757u << 12 | 7) << 5) | 16},
    };
    for (const Case& k : cases) {
        ModelContext c(0x1);
        spy().techniques.clear();
        EXPECT_EQ(drawAt(c, 10.0f, k.alpha), k.passWord) << k.what;
        EXPECT_EQ(spy().techniques, std::vector<uint32_t>{k.technique}) << k.what;
        // One indexed draw keyed by that pass word; the technique word is 24 again after it.
        const std::vector<uint32_t> keys = base_model_test::recordedKeys(c.draw);
        ASSERT_EQ(keys.size(), 1u) << k.what;
        EXPECT_EQ(keys[0], cDraw::makeKey(k.passWord, 0x18)) << k.what;
        EXPECT_EQ(c.draw.getState().core[cDraw::kSortWord] & 31, 24u) << k.what;
    }
}

TEST_F(PrimModelDraw, SortedKeysFallWithDepthAndSaturateWithTheBias) {
    struct Case {
        float depth;
        int32_t bias;
        uint32_t key;
    };
    const Case cases[] = {
        {10.0f, 0, 32757u << 12},
        {20.0f, 0, 32747u << 12},
        {10.0f, 0x7FFF0000, 0x7FFF000},
        {20.0f, 0x7FFFFFFF, 0x7FFF000},  // limited to 0x7FFF0000 first
        {40000.0f, 0, 0},                // beyond 32767: key 0
        {10.0f, -0x7FFFFFFF, 0},         // a bias below everything: 0
    };
    for (const Case& k : cases) {
        ModelContext c(0x1);
        bias = k.bias;
        batch.mSortPriority = 0;
        const uint32_t word = drawAt(c, k.depth, 200);
        EXPECT_EQ(word & 31, 16u);  // below full alpha: the translucent pass
        EXPECT_EQ(word >> 5, k.key) << k.depth << " " << k.bias;
    }
    // The nearer primitive gets the larger key.
    ModelContext c(0x1);
    bias = 0;
    const uint32_t near = drawAt(c, 10.0f, 200), far = drawAt(c, 20.0f, 200);
    EXPECT_GT(near, far);
    EXPECT_EQ(batch.getModelSortBias(), 0);
    batch.setModel(&c.draw, model.get(), SceneSphere{0, 0, 0, 10}, 0, 0, -0x7FFFFFFF, nullptr);
    EXPECT_EQ(batch.getModelSortBias(), -0x7FFF0000);
}

TEST_F(PrimModelDraw, TheColourBlockTakesTheColourAndTheUsedUvSetsOnly) {
    ModelContext c(0x1);
    cPrim::ModelUvRecord uv{{0.25f, 0.5f, 0.75f, 1.25f, 9.0f, 9.0f}, 2};
    batch.setModel(&c.draw, model.get(), SceneSphere{0, 0, -10, 10}, 0, 0, 0, nullptr);
    batch.drawModelPrimitive(&c.draw, 0, at(0, 0, -10), colourOf(255, 51, 0, 255), 128, kPlain,
                             0.0f, 2.0f, &uv, nullptr);
    const float* block = c.draw.getConstantBlock(model_slots::kMaterialColourBlock);
    ASSERT_NE(block, nullptr);
    ASSERT_GE(c.draw.getConstantBlockFloats(model_slots::kMaterialColourBlock), 32u);
    // Colour / 255 times the intensity 128 / 256.
    EXPECT_FLOAT_EQ(block[0], 0.5f);
    EXPECT_FLOAT_EQ(block[1], 0.1f);
    EXPECT_FLOAT_EQ(block[2], 0.0f);
    EXPECT_FLOAT_EQ(block[11], 0.25f);
    EXPECT_FLOAT_EQ(block[15], 0.5f);
    EXPECT_FLOAT_EQ(block[19], 0.75f);
    EXPECT_FLOAT_EQ(block[23], 1.25f);
    // Set 2 is not used: its floats keep what the block had.
    EXPECT_FLOAT_EQ(block[27], 0.0f);
    EXPECT_FLOAT_EQ(block[31], 0.0f);
    // The world matrix's first three columns as rows.
    const float* rows = c.draw.getConstantBlock(model_slots::kSlotWorldRows);
    ASSERT_NE(rows, nullptr);
    EXPECT_FLOAT_EQ(rows[0], 1.0f);
    EXPECT_FLOAT_EQ(rows[11], -10.0f);
    EXPECT_EQ(c.entryAt(model_slots::kSlotTransform), model_slots::kTransformRigid);
}

TEST(PrimModelTables, TheViewPassWordOfEachCase) {
    // Depth 500, priority 3: depth word = (((0xFFFFF000 - (500 << 12)) | 3) & 0xFFFF) + 0x100000,
    // shifted by 5; u = 9 for v = 9, u = 0x7FFF for v = 0x12345.
    const uint32_t depthWord = ((((0xFFFFF000u - (500u << 12)) | 3u) & 0xFFFFu) + 0x100000u) << 5;
    const uint32_t nine = (0xFFFFFFFFu - 9u) << 17, top = (0xFFFFFFFFu - 0x7FFFu) << 17;
    struct Case {
        const char* what;
        uint32_t v, pass;
        bool opaque;
        uint32_t word, depthSlot;
    };
    const Case cases[] = {
        {"opaque 12 by depth", 0x7FFF, 12, true, 0x180000C, 0x1A3},
        {"opaque 12 ordered", 9, 12, true, nine | 0x18C, 0x1A3},
        {"opaque 14 by depth", 0x7FFF, 14, true, ((0x85 & 0x7F) + 0x700) << 14 | 14, 0x1A5},
        {"opaque 14 ordered", 9, 14, true, nine | 0x1CE, 0x1A5},
        {"opaque 16 by depth", 0x7FFF, 16, true, depthWord | 16, 0x1A5},
        {"opaque 16 ordered", 9, 16, true, nine | 0x210, 0x1A5},
        {"opaque 11 by depth", 0x7FFF, 11, true, 11 | 0x1600000, 0x1A3},
        {"opaque 11 ordered", 9, 11, true, nine | 11 | 0x160, 0x1A3},
        {"translucent 11 by depth", 0x7FFF, 11, false, depthWord | 11, 0x1A5},
        {"translucent 11 ordered", 9, 11, false, nine | 11 | 0x200, 0x1A5},
        {"translucent, a value past 0x7FFF", 0x12345, 16, false, top | 16 | 0x200, 0x1A5},
    };
    for (const Case& k : cases) {
        uint32_t slot = 0;
        EXPECT_EQ(cPrim::modelViewPassWord(k.v, 500, k.pass, k.opaque, 0x85, 3, &slot), k.word)
            << k.what;
        EXPECT_EQ(slot, k.depthSlot) << k.what;
    }
    // A larger draw value gives a smaller pass word.
    EXPECT_LT(cPrim::modelViewPassWord(10, 0, 11, true, 0, 0, nullptr),
              cPrim::modelViewPassWord(9, 0, 11, true, 0, 0, nullptr));
}

TEST(PrimModelTables, FogBlendKeysByBlendMode) {
    const uint32_t a = 0x08A9F7AF, b = 0xDC2DD7B0;
    const uint32_t expected[34] = {a, 0, b, b, b, a, a, b, b, b, 0, 0, b, b, b, b, 0,
                                   a, 0, b, b, b, a, a, b, b, b, 0, 0, b, b, b, b, 0};
    for (uint32_t mode = 0; mode < 34; ++mode)
        EXPECT_EQ(cPrim::modelFogBlendKey(mode), expected[mode]) << mode;
    // Modes outside the table are mode 1.
    EXPECT_EQ(cPrim::modelFogBlendKey(34), 0u);
    EXPECT_EQ(cPrim::modelFogBlendKey(0x7FF), 0u);
}

TEST_F(PrimModelDraw, SortedDrawsTakeTheDepthStencilObjectOfTheirFlags) {
    struct Case {
        uint32_t flags;
        uint32_t slot;
    };
    const Case cases[] = {
        {1u << 4, 0x1A3}, {1u << 4 | 1u << 3, 0x1A6}, {0, 0x1A5}, {1u << 3, 0x1A2}};
    static const int kObjects[4] = {};
    for (const Case& k : cases) {
        EXPECT_EQ(cPrim::modelSortedDepthSlot(k.flags), k.slot) << k.flags;
        ModelContext c(0x1);
        const uint32_t slots[4] = {0x1A3, 0x1A6, 0x1A5, 0x1A2};
        for (uint32_t i = 0; i < 4; ++i)
            c.shaders.slotObjects.push_back({0x1000 + slots[i], &kObjects[i]});
        const uint32_t header[2] = {1u << 5, k.flags};
        drawAt(c, 10.0f, 128, header);
        const void* expected = nullptr;
        for (uint32_t i = 0; i < 4; ++i)
            if (slots[i] == k.slot) expected = &kObjects[i];
        EXPECT_EQ(static_cast<const void*>(c.draw.getState().depthStencil), expected) << k.flags;
    }
}

TEST_F(PrimModelDraw, TheFogBlendObjectFollowsTheBlendModeUnlessFogIsOff) {
    struct Case {
        const char* what;
        uint32_t mode, flags;
        uint32_t entry, key;
    };
    const Case cases[] = {
        {"mode 0", 0, 0, 0x7AF, ((0x08A9F7AFu ^ 0xB37ADFFFu) & 0xFFFFF000u) | 0x7AF},
        {"mode 2", 2, 0, 0x7B0, ((0xDC2DD7B0u ^ 0xB37ADFFFu) & 0xFFFFF000u) | 0x7B0},
        {"mode 1: none", 1, 0, kSlotFogBlend, kSlotFogBlend},
        {"mode 0 without fog", 0, 1u << 12, kSlotFogBlend, kSlotFogBlend},
    };
    for (const Case& k : cases) {
        ModelContext c(0x1);
        const uint32_t header[2] = {k.mode << 5, k.flags};
        drawAt(c, 10.0f, 255, header);
        EXPECT_EQ(c.entryAt(kSlotFogBlend), k.entry) << k.what;
        EXPECT_EQ(c.draw.getObjectSlot(kSlotFogBlend).value, k.key) << k.what;
    }
}

TEST_F(PrimModelDraw, TheTwoDViewDrawsInItsRectangleAndGivesTheCameraBack) {
    ModelContext c(0x1);
    const JxMatrix44 view = *c.draw.getViewMatrix();
    const JxMatrix44 projection = *c.draw.getProjMatrix();
    const cPrim::ModelCamera camera = {{0, 0, -500, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, 1.0f,
                                       1000.0f,         45.0f};
    ASSERT_EQ(batch.beginModelDraw(&c.draw, model.get(), SceneSphere{0, 0, 0, 100}, 0, camera, 9),
              0);
    EXPECT_EQ(batch.getModelDrawValue(), 9u);
    EXPECT_EQ(batch.getCurrentModel(), model.get());
    const JxRect square{10, 20, 74, 84};
    batch.drawModelPrimitiveInView(&c.draw, square, 2, JxMatrix44::identity(),
                                   colourOf(255, 255, 255, 255), 256, kPlain, 0, 0, nullptr, false);
    // Drawn with the view's camera into the square: the eye 500 in front of the origin.
    const JxRect v = c.draw.getViewport();
    EXPECT_EQ(v.left, 10);
    EXPECT_EQ(v.top, 20);
    EXPECT_EQ(v.right, 74);
    EXPECT_EQ(v.bottom, 84);
    EXPECT_EQ(c.draw.getState().core[cDraw::kScissor + 2], 74u);
    EXPECT_NEAR(c.draw.getEyePosition()[2], -500.0f, 1e-3f);
    EXPECT_EQ(c.draw.getPassWord(), ((0xFFFFFFFFu - 9u) << 17) | 0x160 | 11);
    EXPECT_EQ(spy().techniques.back(), 22u);
    EXPECT_EQ(base_model_test::recordedFirsts(c.draw), std::vector<uint32_t>{6});
    ASSERT_EQ(batch.applySavedCamera(&c.draw), 0);
    const JxRect back = c.draw.getViewport();
    EXPECT_EQ(back.left, 0);
    EXPECT_EQ(back.right, 256);
    EXPECT_EQ(back.bottom, 256);
    EXPECT_EQ(c.draw.getState().core[cDraw::kScissor + 2], 256u);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_FLOAT_EQ(c.draw.getViewMatrix()->m[i][j], view.m[i][j]);
            EXPECT_FLOAT_EQ(c.draw.getProjMatrix()->m[i][j], projection.m[i][j]);
        }
}

TEST_F(PrimModelDraw, ADepthClearComesBeforeEachPartItIsAskedFor) {
    ModelContext c(0x1);
    const cPrim::ModelCamera camera = {{0, 0, -500, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, 1.0f,
                                       1000.0f,         45.0f};
    batch.beginModelDraw(&c.draw, model.get(), SceneSphere{0, 0, 0, 100}, 0, camera, 0);
    for (const bool clear : {true, false, true})
        batch.drawModelPrimitiveInView(&c.draw, JxRect{0, 0, 32, 32}, 0, JxMatrix44::identity(),
                                       colourOf(255, 255, 255, 255), 256, kPlain, 0, 0, nullptr,
                                       clear);
    std::vector<uint32_t> kinds;
    for (uint32_t i = 0; i < c.draw.getTagNum(); ++i) {
        const auto* w =
            static_cast<const uint32_t*>(c.draw.fromRef(c.draw.getEntries()[i].command));
        ASSERT_NE(w, nullptr);
        kinds.push_back(cDraw::headerKind(w[0]));
    }
    using K = cDraw::CommandKind;
    EXPECT_EQ(kinds, (std::vector<uint32_t>{K::kCmdClear, K::kCmdDrawIndexed, K::kCmdDrawIndexed,
                                            K::kCmdClear, K::kCmdDrawIndexed}));
    // Each clear keeps the key of its part, so the sort leaves it in front of the part.
    EXPECT_EQ(c.draw.getEntries()[0].key, c.draw.getEntries()[1].key);
}

TEST_F(PrimModelDraw, ShadowAndDepthPassesDrawFlatAndSkipFlaggedPrimitives) {
    for (const uint32_t flags : {0x8u, 0x200u}) {
        ModelContext c(flags);
        batch.setModel(&c.draw, model.get(), SceneSphere{0, 0, 0, 10}, 0, 0, 0, nullptr);
        for (uint32_t i = 0; i < 3; ++i)
            batch.drawModelPrimitive(&c.draw, i, at(0, 0, -10), colourOf(255, 255, 255, 100), 256,
                                     kPlain, 0.0f, 1.0f, nullptr, nullptr);
        EXPECT_EQ(c.entryAt(kSlotShadowSampler), 0x676u) << flags;
        // Primitive 1 is flagged out of these passes; the others order by their order byte.
        EXPECT_EQ(base_model_test::recordedFirsts(c.draw), (std::vector<uint32_t>{0, 6})) << flags;
        const std::vector<uint32_t> keys = base_model_test::recordedKeys(c.draw);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[1], cDraw::makeKey((7u << 5) | 11, 0x18)) << flags;
    }
    // A colour pass draws every primitive, with the lit sampler.
    ModelContext c(0x1);
    batch.setModel(&c.draw, model.get(), SceneSphere{0, 0, 0, 10}, 0, 0, 0, nullptr);
    for (uint32_t i = 0; i < 3; ++i)
        batch.drawModelPrimitive(&c.draw, i, at(0, 0, -10), colourOf(255, 255, 255, 255), 256,
                                 kPlain, 0.0f, 1.0f, nullptr, nullptr);
    EXPECT_EQ(base_model_test::recordedFirsts(c.draw), (std::vector<uint32_t>{0, 3, 6}));
    EXPECT_EQ(c.entryAt(kSlotShadowSampler), 0x678u);
}

TEST_F(PrimModelDraw, DistortionBindsTheSceneDepthVariantAndScalesNothingElse) {
    ModelContext c(0x1);
    batch.setModel(&c.draw, model.get(), SceneSphere{0, 0, -10, 10}, 0, 0, 0, nullptr);
    batch.drawModelPrimitive(&c.draw, 0, at(0, 0, -10), colourOf(255, 255, 255, 255), 256, kPlain,
                             0.5f, 1.0f, nullptr, nullptr);
    // A distorting draw is sorted (technique 16), with the distortion variant and its amount.
    EXPECT_EQ(spy().techniques.back(), 16u);
    EXPECT_EQ(c.entryAt(0x7A6), 0x7A7u);
    EXPECT_EQ(c.draw.getObjectSlot(kSlotDepthTexture).object, 0u);  // no scene: cleared
    const float* block = c.draw.getConstantBlock(model_slots::kMaterialColourBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_FLOAT_EQ(block[7], 0.5f);
    // The flagged variant goes back after the draw.
    EXPECT_EQ(c.entryAt(0x5B3), 0x5B3u);
}

TEST_F(PrimModelDraw, EffectModesAndExtraConstantsPickTheirObjects) {
    struct Case {
        uint32_t mode;
        uint32_t entry;
    };
    for (const Case& k :
         {Case{1, 0x7A2}, Case{2, 0x7A3}, Case{3, 0x7A4}, Case{4, 0x7A5}, Case{5, 0x7A1}}) {
        ModelContext c(0x1);
        const cPrim::ModelEffectRecord effect{k.mode, 0x11, 0x22};
        batch.setModel(&c.draw, model.get(), SceneSphere{0, 0, -10, 10}, 0, 0, 0, &effect);
        batch.drawModelPrimitive(&c.draw, 0, at(0, 0, -10), colourOf(255, 255, 255, 255), 256,
                                 kPlain, 0.0f, 1.0f, nullptr, nullptr);
        EXPECT_EQ(c.entryAt(0x7A1), k.entry) << k.mode;
        // Any mode but 0 sorts the draw; the parameters go into the effect block.
        EXPECT_EQ(spy().techniques.back(), 16u) << k.mode;
        const float* block = c.draw.getConstantBlock(0x295);
        ASSERT_NE(block, nullptr);
        uint32_t words[2];
        std::memcpy(words, block, 8);
        EXPECT_EQ(words[0], 0x11u);
        EXPECT_EQ(words[1], 0x22u);
    }
    struct Extra {
        uint32_t flags;
        int32_t c;
        uint32_t entry;
    };
    const cPrim::ModelExtraConstants record{1.0f, 2.0f, 0, 4.0f, 5.0f, 6.0f};
    for (const Extra& k :
         {Extra{1u << 29, -1, 0x7AA}, Extra{1u << 29, 0, 0x7A9}, Extra{1u << 29, 3, 0x7AB},
          Extra{1u << 30, -1, 0x7AD}, Extra{1u << 30, 0, 0x7AC}, Extra{1u << 30, 3, 0x7AE},
          Extra{0, 3, 0x7A8}}) {
        ModelContext c(0x1);
        cPrim::ModelExtraConstants extra = record;
        extra.c = k.c;
        batch.setModelExtraConstants(&extra);
        const uint32_t header[2] = {1u << 5, k.flags};
        drawAt(c, 10.0f, 255, header);
        EXPECT_EQ(c.entryAt(0x7A8), k.entry) << k.flags << " " << k.c;
        if (k.flags) {
            const float* e = c.draw.getConstantBlock(0x292);
            ASSERT_NE(e, nullptr);
            EXPECT_FLOAT_EQ(e[0], 4.0f);
            EXPECT_FLOAT_EQ(e[2], 6.0f);
            EXPECT_FLOAT_EQ(e[4], 1.0f);
            EXPECT_FLOAT_EQ(e[6], float(k.c));
        }
    }
    batch.setModelExtraConstants(nullptr);
}

TEST_F(PrimModelDraw, TheOwnCullFlagTakesTheMaterialsCullMode) {
    struct Case {
        const char* what;
        uint32_t cull;  // the material rasterizer's cull field
        uint32_t flags;
        uint32_t slot;  // the rasterizer slot the context then holds, 0: the material's own
    };
    const Case cases[] = {
        {"front, own cull", 1, 1u << 5, 0x1AC},
        {"back, own cull", 2, 1u << 5, 0x1B9},
        {"none, own cull", 0, 1u << 5, 0},
        {"back, without the flag", 2, 0, 0},
    };
    // The shader data's own front- and back-culling states, which the draw then reads as states.
    nDraw::RasterizerStateDesc frontDesc{}, backDesc{};
    frontDesc.mode = 1 | 1u << 3;
    backDesc.mode = 1 | 2u << 3;
    const nDraw::RasterizerState kFront(frontDesc), kBack(backDesc);
    for (const Case& k : cases) {
        nDraw::RasterizerStateDesc desc{};
        desc.mode = 1 | k.cull << 3;
        nDraw::RasterizerState own(desc);
        spy().setStates(nullptr, &own, nullptr);
        ModelContext c(0x1);
        c.shaders.slotObjects.push_back({0x1000 + 0x1AC, &kFront});
        c.shaders.slotObjects.push_back({0x1000 + 0x1B9, &kBack});
        const uint32_t header[2] = {1u << 5, k.flags};
        drawAt(c, 10.0f, 255, header);
        const void* expected = k.slot == 0x1AC   ? static_cast<const void*>(&kFront)
                               : k.slot == 0x1B9 ? static_cast<const void*>(&kBack)
                                                 : static_cast<const void*>(&own);
        EXPECT_EQ(static_cast<const void*>(c.draw.getState().rasterizer), expected) << k.what;
        EXPECT_EQ(c.entryAt(0x5EE), k.flags ? 0x5F3u : 0x5EEu) << k.what;
        spy().setStates(nullptr, nullptr, nullptr);
    }
}

// The material's alpha test (here: on, greater than 128) is switched off for the part: draw-state
// bits 3-20 become comparison 7 with bit 19 and nothing else, except in scene pass 12, where the
// material's own bits stay. Both the lit and the 2D-view part draw do so.
TEST_F(PrimModelDraw, PartsDrawWithoutTheMaterialsAlphaTestOutsidePass12) {
    const uint32_t materialBits = 1u << 20 | 4u << 3 | 128u << 11 | 1u << 19;
    const uint32_t off = 7u << 3 | 1u << 19;
    struct Case {
        const char* what;
        bool twoD;
        uint32_t pass;
        uint32_t bits;
    };
    const Case cases[] = {
        {"lit, pass 11", false, 11, off},
        {"lit, pass 12", false, 12, materialBits},
        {"2D view, pass 11", true, 11, off},
        {"2D view, pass 12", true, 12, materialBits},
    };
    const uint32_t initial = spy().getStateWord();
    const cPrim::ModelCamera camera = {{0, 0, -500, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, 1.0f,
                                       1000.0f,         45.0f};
    for (const Case& k : cases) {
        // Alpha test on (bit 8), comparison 4 (bits 9-12), reference 128 (bits 14-21), bit 13.
        const uint32_t test = 1u << 8 | 4u << 9 | 1u << 13 | 128u << 14;
        spy().setStateWord((initial & ~(0x3FFFu << 8)) | test);
        ModelContext c(0x1);
        c.draw.setScenePassWord(k.pass, 0);
        if (k.twoD) {
            batch.beginModelDraw(&c.draw, model.get(), SceneSphere{0, 0, 0, 100}, 0, camera, 9);
            batch.drawModelPrimitiveInView(&c.draw, JxRect{0, 0, 32, 32}, 0, JxMatrix44::identity(),
                                           colourOf(255, 255, 255, 255), 256, kPlain, 0, 0, nullptr,
                                           false);
        } else {
            drawAt(c, 10.0f, 255);
        }
        EXPECT_EQ(c.draw.getScenePass(), k.pass) << k.what;
        ASSERT_EQ(base_model_test::recordedKeys(c.draw).size(), 1u) << k.what;
        EXPECT_EQ(c.draw.getState().core[cDraw::kDrawStateWord] & 0x1FFFF8u, k.bits) << k.what;
    }
    spy().setStateWord(initial);
}

TEST_F(PrimModelDraw, ANewModelForgetsTheMaterialIndexAndBeginForgetsTheModel) {
    ModelContext c(0x1);
    drawAt(c, 10.0f, 255);
    EXPECT_EQ(batch.getModelMaterialIndex(), 0);
    TestModelRef other = threePrimitives();
    batch.setModel(&c.draw, other.get(), SceneSphere{0, 0, 0, 10}, 0, 0, 0, nullptr);
    EXPECT_EQ(batch.getCurrentModel(), other.get());
    EXPECT_EQ(batch.getModelMaterialIndex(), -1);
    batch.pushFrame(0);
    batch.begin(&c.draw, nullptr);
    EXPECT_EQ(batch.getCurrentModel(), nullptr);
    // Without a model nothing is drawn.
    const uint32_t before = c.draw.getTagNum();
    batch.drawModelPrimitive(&c.draw, 0, at(0, 0, -10), colourOf(255, 255, 255, 255), 256, kPlain,
                             0.0f, 1.0f, nullptr, nullptr);
    EXPECT_EQ(c.draw.getTagNum(), before);
    batch.popFrame();
}

}  // namespace
