// The base model's shader set-up: the bindings each step sets on a draw context (transform and
// skinning variants, shadow samplers, layout constants, dissolve, technique reset), the world,
// volume and ambient constants, and the noise animation of noise materials.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/model/base_model.h"
#include "engine/model/base_model_slots.h"
#include "engine/model/base_model_test_support.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/material.h"
#include "engine/render/material_test_support.h"

namespace {

using namespace model_slots;
using base_model_test::loadModel;
using base_model_test::ModelRef;

// A context of the given pass flags over the test shader table.
using ShadingContext = base_model_test::ModelContext;

// Packs the weight code into bits 3 to 7 and the topology into bits 24 to 29 of the flags. The
// draw mode has its low sixteen bits set, so the model's own mode decides what is drawn.
rModel::Primitive primitiveWith(uint32_t weightCode, uint32_t layout, uint32_t topology = 3) {
    rModel::Primitive p{};
    p.mDrawMode = 0xFFFF;
    p.mFlags = 1u | (weightCode & 0x1F) << 3 | (topology & 0x3F) << 24;
    p.mVertexLayout = layout;
    return p;
}

// Covers both transform paths on one unit: the rigid one, which writes the world rows, and the
// fixed one, which must leave them alone.
TEST(BaseModelShading, TransformVariantAndWorldRows) {
    uBaseModel m;
    m.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    m.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
    m.updateLocalMatrix();
    m.updateWorldMatrix();
    {
        ShadingContext c(0x1);
        m.prepareDraw(&c.draw);
        EXPECT_EQ(c.entryAt(kSlotTransform), kTransformRigid);
        const float* rows = c.draw.getConstantBlock(kSlotWorldRows);
        ASSERT_NE(rows, nullptr);
        // The position (1, 2, 3) stands in the fourth column and the x scale of 2 in the first
        // float, as the rows are those of the transposed matrix.
        const float expected[12] = {2, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(rows[i], expected[i]) << i;
    }
    m.setFixPosition(true);
    {
        ShadingContext c(0x1);
        // Taken before prepareDraw, so that the comparison below shows that no new block was
        // bound, whatever a fresh context starts with.
        const float* before = c.draw.getConstantBlock(kSlotWorldRows);
        m.prepareDraw(&c.draw);
        EXPECT_EQ(c.entryAt(kSlotTransform), kSlotTransform);
        EXPECT_EQ(c.draw.getConstantBlock(kSlotWorldRows), before);
        // A skinned primitive still takes its variant.
        m.setupPrimitiveShader(&c.draw, primitiveWith(2, 0));
        EXPECT_EQ(c.entryAt(kSlotTransform), kTransformWeights2);
        EXPECT_EQ(c.entryAt(kSlotSkinCompanion), kCompanionWeights2);
    }
}

// Runs prepareDraw and then setupPrimitiveShader as a draw does. The row with weight code 0
// expects the rigid entry from the first call to survive the second, and the last two rows differ
// in layout to show that layout A holds the variant at four weights.
TEST(BaseModelShading, SkinningVariantsByWeightCodeAndLayout) {
    struct Case {
        uint32_t weights, layout, transform, companion;
    };
    const Case cases[] = {
        {0, 0, kTransformRigid, kSlotSkinCompanion},
        {1, 0, kTransformWeights1, kCompanionWeights1},
        {2, 0, kTransformWeights2, kCompanionWeights2},
        {3, 0, kTransformWeights4, kCompanionWeights4},
        {4, 0, kTransformWeights4, kCompanionWeights4},
        {5, 0, kTransformWeightsMore, kCompanionWeightsMore},
        {8, kLayoutWithConstantsB, kTransformWeightsMore, kCompanionWeightsMore},
        {5, kLayoutWithConstantsA, kTransformWeights4, kCompanionWeights4},
    };
    for (const Case& k : cases) {
        // A new unit and context for each row, so that a skinning entry bound by one case cannot
        // pass for the result of the next.
        uBaseModel m;
        ShadingContext c(0x1);
        m.prepareDraw(&c.draw);
        m.setupPrimitiveShader(&c.draw, primitiveWith(k.weights, k.layout, 4));
        EXPECT_EQ(c.entryAt(kSlotTransform), k.transform) << k.weights;
        EXPECT_EQ(c.entryAt(kSlotSkinCompanion), k.companion) << k.weights;
        const bool constants = k.layout == kLayoutWithConstantsA || k.layout == kLayoutWithConstantsB;
        EXPECT_EQ(c.entryAt(kSlotLayoutConstants), constants ? kLayoutConstantsOn : kSlotLayoutConstants);
        EXPECT_EQ(c.draw.getState().core[cDraw::kLayoutIds], k.layout);
        // The topology of 4 given to the primitive has to come back from bit 21 upwards of the
        // draw state word.
        EXPECT_EQ((c.draw.getState().core[cDraw::kDrawStateWord] >> 21) & 0xFF, 4u);
        // Without a scene the technique binding is reset.
        EXPECT_EQ(c.entryAt(kSlotTechnique), kSlotTechnique);
    }
}

// The single sampler takes entry A if either group has both its bits, whereas a multi-shadow
// sampler looks at its own group. With 0x0C and multi-shadow on, samplers 0 and 1 get A while 2
// and 3 get B. 0x104 has one bit from each group and so gives B throughout.
TEST(BaseModelShading, ShadowSamplersByDrawMode) {
    struct Case {
        uint32_t drawMode;
        bool multi;
        uint32_t single, multi0, multi2;
    };
    const Case cases[] = {
        {0x0C, false, kShadowEntryA, kSlotMultiShadow0, kSlotMultiShadow2},
        {0x04, false, kShadowEntryB, kSlotMultiShadow0, kSlotMultiShadow2},
        {0x300, false, kShadowEntryA, kSlotMultiShadow0, kSlotMultiShadow2},
        {0x0C, true, kShadowEntryA, kShadowEntryA, kShadowEntryB},
        {0x30C, true, kShadowEntryA, kShadowEntryA, kShadowEntryA},
        {0x104, true, kShadowEntryB, kShadowEntryB, kShadowEntryB},
    };
    for (const Case& k : cases) {
        uBaseModel m;
        m.mDrawMode = k.drawMode;
        m.setMultiShadowReceive(k.multi);
        ShadingContext c(0x1);
        // No scene: no shadow is applied and nothing is culled under a shadow camera.
        EXPECT_EQ(m.setupShading(&c.draw), -1);
        EXPECT_EQ(c.entryAt(kSlotShadowSampler), k.single) << k.drawMode;
        EXPECT_EQ(c.entryAt(kSlotMultiShadow0), k.multi0) << k.drawMode;
        // Samplers 0 and 1 belong to the same group and have to agree. With multi-shadow off,
        // every sampler is bound to its own number instead, so the expected value differs between
        // the two.
        EXPECT_EQ(c.entryAt(kSlotMultiShadow1), k.multi ? k.multi0 : kSlotMultiShadow1) << k.drawMode;
        EXPECT_EQ(c.entryAt(kSlotMultiShadow2), k.multi2) << k.drawMode;
        EXPECT_EQ(c.entryAt(kSlotMultiShadow3), k.multi ? k.multi2 : kSlotMultiShadow3) << k.drawMode;
        // Without a scene target for the ambient mask, the mask goes out as zero.
        const float* mask = c.draw.getConstantBlock(kSlotAmbientMask);
        ASSERT_NE(mask, nullptr);
        // A new unit has the mask (1, 0, 0, 0), so a sum of 0 shows that the mask was held back
        // and not that it was empty to begin with.
        EXPECT_EQ(mask[0] + mask[1] + mask[2] + mask[3], 0.0f);
    }
}

// The unit is the same for the three pass flags, so any difference in the dissolve bindings comes
// from the pass. The transparency has to reach the alpha block in all three.
TEST(BaseModelShading, TransparencyAndDissolveByPass) {
    for (uint32_t flags : {0x1u, 0x8u, 0x200u}) {
        uBaseModel m;
        m.mTransparency = 0.25f;
        m.setDissolveEnable(true);
        ShadingContext c(flags);
        m.prepareDraw(&c.draw);
        const float* alpha = c.draw.getConstantBlock(cDraw::kSlotAlpha);
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha[4], 0.25f);
        const bool dissolves = flags == 0x1;
        EXPECT_EQ(c.entryAt(kSlotDissolve), dissolves ? kDissolveOn : kSlotDissolve) << flags;
        EXPECT_EQ(c.draw.getConstantBlock(kSlotDissolveBlock) != nullptr, dissolves) << flags;
        // After the primitives the draw puts the dissolve binding back.
        m.restoreShaderBindings(&c.draw);
        // Holds for all three flags, including those where prepareDraw bound no dissolve entry,
        // because the restore step depends on the property alone.
        EXPECT_EQ(c.entryAt(kSlotDissolve), kSlotDissolve);
        EXPECT_EQ(c.draw.getObjectSlot(kSlotClear889).object, 0u);
        EXPECT_EQ(c.entryAt(kSlotReset1335), kSlotReset1335);
    }
}

// A model whose material list is given by the test.
class GivenMaterialsModel : public rModel {
public:
    // Gives null past the end of the list. The pointers are plain ones without a reference, so a
    // material has to stay alive until the unit has bound the model.
    nDraw::Material* getMaterial(uint32_t index) const override { return index < given.size() ? given[index] : nullptr; }
    std::vector<nDraw::Material*> given;
};

// The file names one material, so the unit makes one entry, which the override above then fills.
// The load is checked with EXPECT because ASSERT needs a function that returns nothing.
std::unique_ptr<GivenMaterialsModel, base_model_test::ResourceRelease> modelWithMaterial(nDraw::Material* material) {
    datagen::ModelFile f;
    f.materials = {"Given"};
    f.boxMin[0] = -1.0f;
    f.boxMin[1] = 2.0f;
    f.boxMin[2] = -3.0f;
    f.boxMax[0] = 4.0f;
    f.boxMax[1] = 6.0f;
    f.boxMax[2] = 3.0f;
    std::vector<uint8_t> bytes = datagen::buildModelFile(f);
    std::unique_ptr<GivenMaterialsModel, base_model_test::ResourceRelease> model(new GivenMaterialsModel);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    EXPECT_TRUE(model->load(&stream)) << model->getError();
    model->given = {material};
    return model;
}

// A material whose kind entry names `shader`, with extra blocks.
nDraw::Material* kindMaterial(uint32_t shader, const material_test::ParameterSet& extra) {
    // The caller owns the returned reference and has to release it.
    auto* mat = new nDraw::Material(1);
    material_test::ParameterSet set = extra;
    set.common({1, 1, 1, 1});
    nDraw::Material::Entry kind{};
    // 0x612 is the low twelve bits of 0x5E6C5612, the id under which the kind test looks the
    // shader up.
    kind.word = nDraw::Material::Entry::make(nDraw::Material::kEntryObject, 0x612);
    kind.id = shader;
    set.entries.push_back(kind);
    set.applyTo(*mat);
    return mat;
}

// Binding the model sets a bit in the lighting word according to the shader its material names; a
// shader outside the known ones sets neither. The mask 0x600 covers the noise and the volume bit
// together.
TEST(BaseModelShading, MaterialKindsByTheirShader) {
    base_model_test::ResourceScope resources;
    struct Case {
        uint32_t shader, bits;
    };
    const Case cases[] = {{0x3F76561C, uBaseModel::kNoiseMaterialBit},
                          {0xE1EE161D, uBaseModel::kNoiseMaterialBit},
                          {0xB872261F, uBaseModel::kVolumeMaterialBit},
                          {0x12345612, 0}};
    for (const Case& k : cases) {
        nDraw::Material* mat = kindMaterial(k.shader, {});
        ASSERT_EQ(mat->getShaderObjectId(0x5E6C5612), k.shader);
        auto model = modelWithMaterial(mat);
        uBaseModel m;
        m.setModelResource(model.get());
        EXPECT_EQ(m.getLightingWord() & 0x600u, k.bits) << std::hex << k.shader;
        // The entry is the unit's own copy.
        EXPECT_NE(m.getMaterial(0), mat);
        EXPECT_EQ(m.getMaterial(0)->getShaderObjectId(0x5E6C5612), k.shader);
        m.setModelResource(nullptr);
        // The bits stay once set.
        EXPECT_EQ(m.getLightingWord() & 0x600u, k.bits);
        mat->release();
    }
}

// The model's corner is 0 and its extent 1, so it is the volume bit alone that makes prepareDraw
// write this block.
TEST(BaseModelShading, VolumeConstantsForVolumeMaterials) {
    base_model_test::ResourceScope resources;
    nDraw::Material* mat = kindMaterial(0xB872261F, {});
    auto model = modelWithMaterial(mat);
    uBaseModel m;
    m.setModelResource(model.get());
    m.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    m.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    m.updateLocalMatrix();
    m.updateWorldMatrix();
    ShadingContext c(0x1);
    m.prepareDraw(&c.draw);
    const float* b = c.draw.getConstantBlock(kSlotVolume);
    ASSERT_NE(b, nullptr);
    // A model without joints keeps its positions as they are: corner 0, extent 1.
    const float expected[28] = {0, 0, 0, 1,
                                2, 0, 0, 5, 0, 2, 0, 0, 0, 0, 2, 0,
                                0.5f, 0, 0, -2.5f, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0};
    // The last twelve floats undo the world matrix. It doubles and then moves x by 5, so the
    // inverse scales by 0.5 and moves by -5 x 0.5 = -2.5.
    for (int i = 0; i < 28; ++i) EXPECT_FLOAT_EQ(b[i], expected[i]) << i;
    mat->release();
}

// Builds the sum octave by octave beside the function and compares after each one, so a wrong
// frequency or amplitude step shows at the first octave it touches.
TEST(BaseModelNoise, FractalNoiseSumsAbsoluteOctaves) {
    const JxVector4 p = {123.0f, 861.0f, 123.0f, 0.0f};
    EXPECT_EQ(modelFractalNoise(p, 0, 2.0f, 0.5f), 0.0f);
    float sum = 0.0f, f = 1.0f, a = 1.0f;
    for (uint32_t n = 1; n <= 5; ++n) {
        // The products are taken in another order than in modelFractalNoise, so rounding may
        // differ slightly; hence the comparison with a tolerance.
        const JxVector4 q = {p.x * f * 0.01f, p.y * f * 0.01f, p.z * f * 0.01f, 0.0f};
        sum += std::fabs(modelNoise(q)) * a;
        f *= 2.0f;
        a *= 0.5f;
        EXPECT_FLOAT_EQ(modelFractalNoise(p, n, 2.0f, 0.5f), sum) << n;
    }
    // The noise lies in [0, 1) and differs between points.
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < 200; ++i) {
        const float v = modelNoise(JxVector4{float(i) * 0.37f, float(i) * 1.3f, float(i) * 0.11f, 0.0f});
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // A constant would pass the range checks above; the spread rules that out.
    EXPECT_GT(hi - lo, 0.5f);
}

// A noise material: the offsets and period, and the result block.
nDraw::Material* noiseMaterial(float period, float offset0) {
    material_test::ParameterSet set;
    // 44 floats leave room for the period at index 41.
    std::vector<float> source(44, 0.0f);
    source[0] = offset0;
    source[41] = period;
    set.block(0xCEB0F241, source);
    // The result starts at -1, a value the noise cannot produce because it sums absolute values.
    set.block(0x65BA7243, std::vector<float>(16, -1.0f));
    return kindMaterial(0x3F76561C, set);
}

// Reads the block from the unit's own material, as that is the one updateNoiseMaterials writes,
// not the material the test built. The unit needs a noise material at index 0, since the block
// pointer is used without a test.
std::vector<float> noiseValuesAt(uBaseModel& m, uint32_t frame) {
    m.updateNoiseMaterials(frame);
    const float* out = m.getMaterial(0)->findParameterBlock(0x65BA7243);
    return std::vector<float>(out, out + 16);
}

TEST(BaseModelNoise, ValuesStepOncePerPeriodAndABadPeriodCountsAsTheDefault) {
    // The four bad periods must behave like 120, so the same frames serve for all five. Zero,
    // negative and NaN fail the test for a positive period; infinity passes that one and is caught
    // by the test for a finite value.
    for (float period : {120.0f, 0.0f, -5.0f, NAN, INFINITY}) {
        base_model_test::ResourceScope resources;
        nDraw::Material* mat = noiseMaterial(period, 0.0f);
        auto model = modelWithMaterial(mat);
        uBaseModel m;
        m.setModelResource(model.get());
        // The unit already holds its own copy, so the test's reference can go before the updates.
        mat->release();
        ASSERT_NE(m.getLightingWord() & uBaseModel::kNoiseMaterialBit, 0u);
        const std::vector<float> at0 = noiseValuesAt(m, 0);
        for (float v : at0) ASSERT_TRUE(std::isfinite(v)) << period;
        // Frame 119 is the last of the first period and 120 the first of the next: equal values
        // here and different ones below place the step exactly.
        EXPECT_EQ(noiseValuesAt(m, 119), at0) << period;
        const std::vector<float> at120 = noiseValuesAt(m, 120);
        EXPECT_NE(at120, at0) << period;
        EXPECT_EQ(noiseValuesAt(m, 239), at120) << period;
        EXPECT_NE(noiseValuesAt(m, 240), at120) << period;
        // Value 2t comes from A = (k u, 7 k u, k u), value 2t + 1 from B = (7 k u, k u, 7 k u).
        const float u = 2.0f;  // frame 240 over 120
        const std::vector<float> at240 = noiseValuesAt(m, 240);
        for (uint32_t t = 0; t < 8; ++t) {
            const float k = float(t + 1);
            EXPECT_EQ(at240[2 * t], modelFractalNoise({k * u, 7 * k * u, k * u, 0}, 4, 2.0f, 0.5f));
            EXPECT_EQ(at240[2 * t + 1], modelFractalNoise({7 * k * u, k * u, 7 * k * u, 0}, 4, 2.0f, 0.5f));
        }
    }
}

}  // namespace
