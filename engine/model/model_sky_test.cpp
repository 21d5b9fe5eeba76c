// The sky, symmetry and clip-plane models: the sky's fog rates and shader around its draw, the
// symmetry model's keys, cull states and shader, and the clip plane following its unit.
#include "engine/model/model_sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/model/base_model_slots.h"
#include "engine/model/base_model_test_support.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/material.h"
#include "engine/render/material_test_support.h"
#include "engine/render/state_object.h"

namespace {

using base_model_test::loadModel;
using base_model_test::ModelRef;

struct SkyContext : base_model_test::ModelContext {
    SkyContext() : ModelContext(0x1) {}
};

// One triangle at the origin of radius 10, drawn in every pass.
datagen::ModelFile oneTriangle(uint32_t materials) {
    datagen::ModelFile f;
    for (uint32_t m = 0; m < materials; ++m) f.materials.push_back("M" + std::to_string(m));
    // Three vertices of stride 16, left zeroed by resize, so the triangle has no extent of its
    // own; the bounds below supply the radius.
    f.vertices.resize(3 * 16);
    // Two runs of three indices, one for each primitive. Primitive 1 starts at index 3, so the
    // data serves at most two materials.
    f.indices = {0, 1, 2, 0, 1, 2};
    for (uint32_t i = 0; i < materials; ++i) {
        datagen::ModelFilePrimitive p;
        p.materialNo = i;
        p.stride = 16;
        p.indexStart = 3 * i;
        p.indexCount = 3;
        // A non-zero order makes its effect visible in the sort keys: the base model adds 9 to its
        // depth and the symmetry model does not.
        p.drawOrder = 9;
        datagen::ModelFileBound b;
        // The radius enters the sort depth: a model 300 units away sorts at 310.
        b.sphere[3] = 10.0f;
        p.bounds.push_back(b);
        f.primitives.push_back(p);
    }
    f.sphere[3] = 10.0f;
    f.lodMidDist = 1000;
    f.lodLowDist = 2000;
    return f;
}

// The caller owns the new material's reference and gives it up with release() at the end of its
// test.
nDraw::Material* plainMaterial(uint32_t shader) {
    auto* m = new nDraw::Material(shader);
    material_test::ParameterSet set;
    set.common({1, 1, 1, 1});
    set.applyTo(*m);
    return m;
}

class ModelSky : public ::testing::Test {
protected:
    base_model_test::ResourceScope mResources;
};

TEST_F(ModelSky, DefaultsAndProperties) {
    uModelSky sky;
    EXPECT_EQ(sky.mFogMulRate, 1.0f);
    EXPECT_EQ(sky.mFogAddRate, 1.0f);
    EXPECT_EQ(sky.mLerp, 0.0f);
    EXPECT_TRUE(sky.getDTI()->isKindOf(&uBaseModel::DTI));
    JxPropertyList list;
    sky.registerProperties(&list);
    std::vector<std::string> names;
    // The base class registers its own records first, so collecting starts at the "BaseMaps"
    // marker and runs to the end of the list. The empty last name is the group-end marker.
    bool in = false;
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i) {
        if (p->mType == kJxPropGroup && std::string(p->mName) == "BaseMaps") in = true;
        if (in) names.push_back(p->mName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"BaseMaps", "mpBaseMap", "mLerp", "Fog", "mFogMulRate", "mFogAddRate", ""}));
    JxProperty* maps = list.findPropertyByName("mpBaseMap");
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->mAttr, 0x20);
    EXPECT_EQ(maps->mCount, 2u);
    // The record holds the member's address, so a write through it must show up in the object.
    list.findPropertyByName("mFogAddRate")->setF32(0.25f);
    EXPECT_EQ(sky.mFogAddRate, 0.25f);
}

TEST_F(ModelSky, FogRatesGoToTheSkyShaderAndTheKeptShaderComesBack) {
    ModelRef model = loadModel(oneTriangle(1));
    nDraw::Material* mat = plainMaterial(model_slots::kSkyShader);
    // The first pair equals the defaults. The second uses two different values, which would expose
    // swapped rates.
    for (const auto& [mul, add] : {std::pair{1.0f, 1.0f}, std::pair{0.5f, 2.0f}}) {
        uModelSky sky;
        sky.setModelResource(model.get());
        sky.setMaterial(mat, 0);
        sky.mFogMulRate = mul;
        sky.mFogAddRate = add;
        sky.mPos = {0.0f, 0.0f, -100.0f, 0.0f};
        // No move() runs in this test, so the matrices are built by hand, local before world.
        sky.updateLocalMatrix();
        sky.updateWorldMatrix();
        SkyContext c;
        // Pass 1 differs from the pass 0 that draw selects for the sky shader, so the checks below
        // hold only if both shader and pass are put back.
        c.draw.setTechnique(0x1234, 1);
        sky.draw(&c.draw);
        const float* block = c.draw.getConstantBlock(uModelSky::kFogBlock);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], mul);
        EXPECT_EQ(block[1], add);
        EXPECT_EQ(c.draw.getState().core[cDraw::kTechniqueId], 0x1234u);
        EXPECT_EQ(c.draw.getState().core[cDraw::kTechniquePassWord] >> 16, 1u);
        // The triangle was drawn, with the sky shader.
        ASSERT_FALSE(c.shaders.techniques.empty());
        EXPECT_EQ(c.shaders.techniques.back(), model_slots::kSkyShader);
    }
    mat->release();
}

TEST_F(ModelSky, SymmetryModelsSortByDepthAloneAndDrawWithTheirCullModes) {
    ModelRef model = loadModel(oneTriangle(2));
    nDraw::Material* front = plainMaterial(1);
    nDraw::Material* back = plainMaterial(1);
    nDraw::RasterizerStateDesc desc{};
    // The cull field starts at bit 3: this mode holds 1 there and the next one 2, the two values
    // applySymmetricState acts on.
    desc.mode = 1 | 1 << 3;
    front->setStates(nullptr, nDraw::RasterizerState::acquire(desc), nullptr);
    desc.mode = 1 | 2 << 3;
    back->setStates(nullptr, nDraw::RasterizerState::acquire(desc), nullptr);
    uModelSymmetry sym;
    sym.setModelResource(model.get());
    sym.setMaterial(front, 0);
    sym.setMaterial(back, 1);
    // A priority the symmetry model must ignore; the base model further down uses the same one and
    // shows it in its key.
    sym.setDrawPriority(6);
    sym.mPos = {0.0f, 0.0f, -300.0f, 0.0f};
    sym.updateLocalMatrix();
    sym.updateWorldMatrix();
    SkyContext c;
    // The context's own culling states (distinct from the materials').
    desc.mode = 1 | 1 << 3 | 1 << 6;
    // Bit 6 lies outside the three cull bits but makes the description differ from the material's,
    // so the final comparison can tell the two states apart.
    nDraw::RasterizerState* contextFront = nDraw::RasterizerState::acquire(desc);
    desc.mode = 1 | 2 << 3 | 1 << 6;
    nDraw::RasterizerState* contextBack = nDraw::RasterizerState::acquire(desc);
    // Slots 428 and 441 are the ones applySymmetricState asks for; this table keys them with
    // 0x1000 added.
    c.shaders.slotObjects = {{0x1000 + 428, contextFront}, {0x1000 + 441, contextBack}};
    // The 3 set here reappears as the low bits of the keys expected below.
    c.draw.setScenePassWord(3, 0);
    sym.draw(&c.draw);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < c.draw.getTagNum(); ++i) {
        const auto* w = static_cast<const uint32_t*>(c.draw.fromRef(c.draw.getEntries()[i].command));
        // Entries without a command, or with a command other than an indexed draw, are passed
        // over, leaving one key per primitive.
        if (w && cDraw::headerKind(w[0]) == cDraw::kCmdDrawIndexed) keys.push_back(c.draw.getEntries()[i].key);
    }
    ASSERT_EQ(keys.size(), 2u);
    // Depth 300 + radius 10, no priority and no draw-order offset.
    EXPECT_EQ(keys[0], cDraw::makeKey((310u << 5) | 3u, 0));
    // Both primitives share bounds and position, so equal keys also show that the draw order of 9
    // was left out.
    EXPECT_EQ(keys[1], keys[0]);
    // The primitive-batch shader draws them.
    ASSERT_FALSE(c.shaders.techniques.empty());
    EXPECT_EQ(c.shaders.techniques.back(), model_slots::kPrimitiveBatchShader);
    // The last primitive's material culls back faces: the context's back-culling state.
    EXPECT_EQ(c.draw.getState().rasterizer, contextBack);
    // A base model of the same settings keeps its priority and offset.
    uBaseModel base;
    base.setModelResource(model.get());
    base.setMaterial(front, 0);
    base.setMaterial(back, 1);
    base.setDrawPriority(6);
    base.mPos = sym.mPos;
    base.updateLocalMatrix();
    base.updateWorldMatrix();
    // A fresh context, so that entry 0 belongs to the base model's draw.
    SkyContext b;
    b.draw.setScenePassWord(3, 0);
    base.draw(&b.draw);
    const auto* w = static_cast<const uint32_t*>(b.draw.fromRef(b.draw.getEntries()[0].command));
    ASSERT_NE(w, nullptr);
    // Here priority and order both count: 310 + 9 is 319, which gives 10211 in the low bits once
    // shifted and joined with 3, while priority 6 ends up in the top three bits (24 + 5 = 29).
    EXPECT_EQ(b.draw.getEntries()[0].key, cDraw::makeKey((((6u << 24) | 310u) + 9u) << 5 | 3u, 0));
    // The base model draws with the material's own state.
    EXPECT_NE(b.draw.getState().rasterizer, contextBack);
    // Gives back the references taken by the two acquire calls above.
    contextFront->release();
    contextBack->release();
    front->release();
    back->release();
}

TEST(ModelPlaneClip, NormalOffsetAndDistance) {
    uModelPlaneClip m;
    EXPECT_FALSE(m.mEnableClip);
    EXPECT_EQ(m.getPlane().y, 1.0f);
    EXPECT_EQ(m.getPlane().w, 0.0f);
    EXPECT_TRUE(m.getDTI()->isKindOf(&uModel::DTI));
    JxPropertyList list;
    m.registerProperties(&list);
    JxProperty* normal = list.findProperty(kJxPropVector3, "mPlaneNormal");
    JxProperty* offset = list.findProperty(kJxPropVector3, "mPlaneOffset");
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(offset, nullptr);
    // Sets the world translation directly, without move(). The offset setter must pick it up by
    // itself: 5 + 1 gives w = -6.
    m.mWorldMatrix.m[3][1] = 5.0f;
    offset->setVector3({0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(m.getPlane().w, -6.0f);
    // A new normal is normalised and keeps the old distance.
    normal->setVector3({0.0f, 2.0f, 0.0f, 0.0f});
    EXPECT_EQ(m.getPlaneNormal().y, 1.0f);
    EXPECT_EQ(m.getPlane().w, -6.0f);
    // Length 5, so the stored normal reads back as 3/5 and 4/5.
    normal->setVector3({3.0f, 0.0f, 4.0f, 0.0f});
    EXPECT_FLOAT_EQ(normal->getVector3().x, 0.6f);
    EXPECT_FLOAT_EQ(normal->getVector3().z, 0.8f);
    // Too short to normalise: stored as given.
    normal->setVector3({1e-8f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(m.getPlaneNormal().x, 1e-8f);
}

TEST(ModelPlaneClip, ThePlaneFollowsTheUnitOnlyWhileEnabled) {
    for (bool enabled : {true, false}) {
        uModelPlaneClip m;
        m.mEnableClip = enabled;
        m.move();
        // At the origin the formula yields negative zero, which compares equal to 0.0f, so this
        // holds whether or not the clip is enabled.
        EXPECT_EQ(m.getPlane().w, 0.0f);
        // The model unit's move builds the world matrix from the position.
        m.mPos.y = 3.0f;
        m.move();
        // With normal (0, 1, 0) and height 3, w is -3 when enabled. When disabled, the value
        // computed by the constructor stays.
        EXPECT_EQ(m.getPlane().w, enabled ? -3.0f : 0.0f) << enabled;
    }
}

}  // namespace
