// The base model unit: its defaults and properties, the packed words' fields, model and
// material binding, the parts display, the world-matrix bits and bounds, the sort position and
// the per-view draw bookkeeping.
#include "engine/model/base_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/render/camera_system.h"
#include "engine/render/material.h"
#include "engine/render/material_resource.h"
#include "engine/model/base_model_test_support.h"
#include "tools/datagen/model_data.h"

namespace {

using base_model_test::loadModel;
using base_model_test::ModelRef;
using datagen::ModelFile;
using datagen::ModelFileBound;
using datagen::ModelFilePrimitive;

// A model with the given parts numbers, `materials` materials, bounds centred on (10, 20, 30)
// with radius 5 and the box (8, 16, 24) - (12, 24, 36).
ModelFile boundsModel(std::vector<uint32_t> parts, uint32_t materials) {
    // Builds one triangle with a single bound, enough for a model that loads. The sphere centre is
    // also the middle of the box, so tests can use one point for both. The mid distance of 250 and
    // the low distance of 750 differ from a unit's defaults, which shows when binding has copied
    // them.
    ModelFile f;
    f.parts = std::move(parts);
    for (uint32_t m = 0; m < materials; ++m) f.materials.push_back("Mat" + std::to_string(m));
    // Three vertices of 16 bytes, matching the stride and the index count below.
    f.vertices.resize(3 * 16);
    f.indices = {0, 1, 2};
    ModelFilePrimitive p;
    p.stride = 16;
    p.indexCount = 3;
    ModelFileBound b;
    b.sphere[3] = 1.0f;
    p.bounds.push_back(b);
    f.primitives.push_back(p);
    f.sphere[0] = 10.0f;
    f.sphere[1] = 20.0f;
    f.sphere[2] = 30.0f;
    f.sphere[3] = 5.0f;
    f.boxMin[0] = 8.0f;
    f.boxMin[1] = 16.0f;
    f.boxMin[2] = 24.0f;
    f.boxMax[0] = 12.0f;
    f.boxMax[1] = 24.0f;
    f.boxMax[2] = 36.0f;
    f.lodMidDist = 250;
    f.lodLowDist = 750;
    return f;
}

// The scope is a member of the fixture, so it exists before the test body starts and goes away
// after the units and models local to the test. The three fixtures below hold the same member and
// serve to group the tests by subject.
class BaseModelBinding : public ::testing::Test {
protected:
    base_model_test::ResourceScope mResources;
};

class BaseModelMatrix : public ::testing::Test {
protected:
    base_model_test::ResourceScope mResources;
};

class BaseModelSort : public ::testing::Test {
protected:
    base_model_test::ResourceScope mResources;
};

class BaseModelTypeName : public ::testing::Test {
protected:
    base_model_test::ResourceScope mResources;
};

// Reports a missing name but still returns null, since ASSERT cannot be used in a function with a
// result. Callers that loop over names test the pointer, so that one missing property does not
// hide the rest.
JxProperty* findNamed(JxPropertyList& list, const char* name) {
    JxProperty* p = list.findPropertyByName(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
}

// Checks the defaults twice, as packed words and through the published properties, so that a
// getter reading the wrong bits shows even when the word is right.
TEST(BaseModelProperties, ANewUnitHasTheDocumentedDefaults) {
    uBaseModel m;
    EXPECT_EQ(m.mDrawMode, 7u);
    // 0xA0 is a multi-shadow limit of 1 for each group: 0x20 at bit 5 and 0x80 at bit 7.
    EXPECT_EQ(m.getLightingWord(), 0xA0u);
    // The word adds up from its fields: cull level 3 in the low bits, LOD type -1 as 0x1E00,
    // shader quality -1 as 0x01E00000 and a light limit of 8 at bit 25 as 0x10000000.
    EXPECT_EQ(m.getRenderWord(), 0x11E01E03u);
    JxPropertyList list;
    m.registerProperties(&list);
    struct Case {
        const char* name;
        int32_t value;
    };
    const Case integers[] = {{"mLightGroup", 1},    {"mLightAttr", 0},       {"mMaxLightNum", 8},
                             {"mMultiShadowReceive", 0}, {"mMaxNumGroup0MultiShadowReceive", 1},
                             {"mMaxNumGroup1MultiShadowReceive", 1}, {"mVFCullLevel", 3},
                             {"mLODType", -1},      {"mZPrepassDist", 2000}, {"mDrawPriority", 3},
                             {"mPriorityBias", 0},  {"mShaderQuality", -1},  {"mDissolveEnable", 0},
                             {"mFixPosition", 0},   {"mShaderAttributes", 0}, {"mCacheMode", 0},
                             {"mDebugFlags", 0},    {"mViewDraw", 0}};
    for (const Case& c : integers) {
        JxProperty* p = findNamed(list, c.name);
        if (p) {
            EXPECT_EQ(p->getInteger(), c.value) << c.name;
        }
    }
    const std::pair<const char*, float> reals[] = {
        {"mTransparency", 1.0f}, {"mLODLowDist", 1000.0f}, {"mLODMidDist", 3000.0f}, {"LightReciver", 100.0f}};
    for (const auto& [name, value] : reals) {
        JxProperty* p = findNamed(list, name);
        if (p) {
            EXPECT_EQ(p->getF32(), value) << name;
        }
    }
    const JxVector4 ambient = findNamed(list, "mAmbientMask")->getVector4();
    EXPECT_EQ(ambient.x, 1.0f);
    EXPECT_EQ(ambient.y + ambient.z + ambient.w, 0.0f);
    const float* sphere = m.getWorldSphere();
    EXPECT_EQ(sphere[3], 100.0f);
    EXPECT_EQ(m.getWorldBox().extent.x, 1.0f);
    EXPECT_EQ(m.getWorldBox().extent.z, 1.0f);
    // -1 stands for a cache without an owner.
    for (uint32_t k = 0; k < uBaseModel::kCacheKinds; ++k) EXPECT_EQ(m.getCacheOwner(k), -1);
    for (uint32_t i = 0; i < uBaseModel::kPartsBits; ++i) ASSERT_TRUE(m.getPartsDisp(i)) << i;
    // Without a model there is no bounding sphere: the call answers false, and here it accepts
    // null for all four outputs.
    EXPECT_EQ(m.getBoundingSphere(nullptr, nullptr, nullptr, nullptr), false);
}

// Compares the whole sequence of names, so that a property added, dropped or moved in this group
// makes the test fail.
TEST(BaseModelProperties, RegistrationOrderAfterTheTransformUnits) {
    uBaseModel m;
    JxPropertyList list;
    m.registerProperties(&list);
    std::vector<std::string> names;
    bool in = false;
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i) {
        // Properties of the base units come first in the list; collecting starts at the group
        // named ModelData and then takes everything to the end.
        if (p->mType == kJxPropGroup && std::string(p->mName) == "ModelData") in = true;
        if (in) names.push_back(p->mName);
    }
    const std::vector<std::string> expected = {
        "ModelData", "mpModel", "mpMaterialData", "mViewDraw", "Parts", "AllOn", "AllOff", "PartsDisp",
        "Lighting", "mLightGroup", "mLightAttr", "mMaxLightNum", "LightReciver", "Shadow",
        "mMultiShadowReceive", "mMaxNumGroup0MultiShadowReceive", "mMaxNumGroup1MultiShadowReceive",
        "AmbientMask", "mAmbientMask", "Render", "mVFCullLevel", "mLODType", "mZPrepassDist", "mLODLowDist",
        "mLODMidDist", "mDrawPriority", "mPriorityBias", "mShaderQuality", "mTransparency", "mDissolveEnable",
        "mFixPosition", "mShaderAttributes", "mCacheMode", "Clear Cache", "Debug", "mDebugFlags", "Material",
        "mpMaterials", "", "Reset All Material"};
    EXPECT_EQ(names, expected);
    // Types and attributes of a few that the object files depend on.
    EXPECT_EQ(findNamed(list, "PartsDisp")->mAttr, 0xA0);
    // The published count is 128, although a unit has more parts bits than that; the others are
    // reached through setPartsDisp.
    EXPECT_EQ(findNamed(list, "PartsDisp")->getCount(), 128u);
    EXPECT_EQ(findNamed(list, "mpMaterials")->mAttr, 0xA3);
    EXPECT_EQ(findNamed(list, "mViewDraw")->mAttr, 0x83);
    EXPECT_EQ(findNamed(list, "AllOn")->mType, kJxPropEvent32);
    EXPECT_EQ(findNamed(list, "Clear Cache")->mType, kJxPropEvent);
    EXPECT_GE(findNamed(list, "mpModel")->mType, 128);
}

// Each bit-field setter writes its bits only, and the signed getters sign-extend.
TEST(BaseModelProperties, BitFieldsReplaceOnlyTheirBits) {
    struct Case {
        const char* name;
        bool lighting;  // else the render word
        uint32_t shift, width;
        int32_t set;      // value written
        int32_t readBack; // value read
    };
    // Some values are too wide for their field on purpose. Writing 6 to a two-bit field keeps 2,
    // and 0x13 in four bits keeps 3. In the signed fields the top bit is the sign: 9 in four bits
    // reads back as -7, and 8 as -8.
    const Case cases[] = {
        {"mLightAttr", true, 0, 4, 0x1F, 0xF},        {"mMultiShadowReceive", true, 4, 1, 1, 1},
        {"mMaxNumGroup0MultiShadowReceive", true, 5, 2, 3, 3},
        {"mMaxNumGroup1MultiShadowReceive", true, 7, 2, 6, 2},
        {"mVFCullLevel", false, 0, 6, -2, -2},        {"mVFCullLevel", false, 0, 6, 31, 31},
        {"mLODType", false, 9, 4, 5, 5},              {"mLODType", false, 9, 4, 9, -7},
        {"mDebugFlags", false, 13, 8, 0x81, int32_t(0xFFFFFF81)},
        {"mShaderQuality", false, 21, 4, 7, 7},       {"mShaderQuality", false, 21, 4, 8, -8},
        {"mMaxLightNum", false, 25, 4, 0x13, 3},      {"mShaderAttributes", false, 29, 1, 1, 1},
        {"mDissolveEnable", false, 30, 1, 1, 1},      {"mFixPosition", false, 31, 1, 1, 1},
    };
    for (const Case& c : cases) {
        uBaseModel m;
        JxPropertyList list;
        m.registerProperties(&list);
        // Both words are noted after registration and before the write, so the comparisons below
        // see the effect of the setter alone.
        const uint32_t beforeL = m.getLightingWord(), beforeR = m.getRenderWord();
        JxProperty* p = findNamed(list, c.name);
        ASSERT_NE(p, nullptr);
        p->setInteger(c.set);
        EXPECT_EQ(p->getInteger(), c.readBack) << c.name << " " << c.set;
        // The mask covers just the field: width 4 at shift 9 gives 0xF shifted to 0x1E00.
        const uint32_t mask = ((1u << c.width) - 1u) << c.shift;
        const uint32_t after = c.lighting ? m.getLightingWord() : m.getRenderWord();
        const uint32_t before = c.lighting ? beforeL : beforeR;
        // Three things have to hold: the bits around the field are unchanged, the field holds the
        // low bits of the value, and the other packed word is not touched.
        EXPECT_EQ(after & ~mask, before & ~mask) << c.name;
        EXPECT_EQ(after & mask, (uint32_t(c.set) << c.shift) & mask) << c.name;
        EXPECT_EQ(c.lighting ? m.getRenderWord() : m.getLightingWord(), c.lighting ? beforeR : beforeL);
    }
}

// The bias is limited to plus or minus 2147418112, which is 0x7FFF0000. A value on the limit and a
// small one pass unchanged.
TEST(BaseModelProperties, PriorityBiasIsClamped) {
    const std::pair<int32_t, int32_t> cases[] = {{2147483647, 2147418112},
                                                 {-2147483647 - 1, -2147418112},
                                                 {2147418112, 2147418112},
                                                 {-100, -100}};
    for (const auto& [in, out] : cases) {
        uBaseModel m;
        JxPropertyList list;
        m.registerProperties(&list);
        findNamed(list, "mPriorityBias")->setInteger(in);
        EXPECT_EQ(m.getPriorityBias(), out) << in;
    }
}

// Parts can be switched through three ways that have to agree: the events for all bits, the
// published elements chosen by index, and the direct setter, which also reaches bits past the
// published 128.
TEST(BaseModelParts, PublishedElementsAndEventsOverAllFiveHundredTwelveBits) {
    uBaseModel m;
    JxPropertyList list;
    m.registerProperties(&list);
    // A new unit shows all parts, so they are switched off first; otherwise the single bits set
    // below could not be seen.
    findNamed(list, "AllOff")->fireEvent(0);
    for (uint32_t i = 0; i < uBaseModel::kPartsBits; ++i) ASSERT_FALSE(m.getPartsDisp(i)) << i;
    JxProperty* disp = findNamed(list, "PartsDisp");
    // The index on the property picks the element that the following setU8 and getU8 work on.
    disp->mIndex = 77;
    disp->setU8(1);
    EXPECT_TRUE(m.getPartsDisp(77));
    // The neighbour stays off, so the write touched one bit and not a whole byte or word.
    EXPECT_FALSE(m.getPartsDisp(76));
    EXPECT_EQ(disp->getU8(), 1);
    // The count setter changes nothing.
    disp->setCount(512);
    EXPECT_EQ(disp->getCount(), 128u);
    m.setPartsDisp(500, true);
    EXPECT_TRUE(m.getPartsDisp(500));
    findNamed(list, "AllOn")->fireEvent(0);
    for (uint32_t i = 0; i < uBaseModel::kPartsBits; ++i) ASSERT_TRUE(m.getPartsDisp(i)) << i;
    // 511 is the last bit and tests the upper end of the mask.
    m.setPartsDisp(511, false);
    EXPECT_FALSE(m.getPartsDisp(511));
}

// Binding a model sizes the used-parts mask and takes over the model's LOD distances; unbinding
// has to bring both back to the state of a new unit.
TEST_F(BaseModelBinding, UsedMaskSizeAndDistancesFollowTheModel) {
    struct Case {
        std::vector<uint32_t> parts;
        uint32_t size;
    };
    // The size is in bytes and follows the highest part number, in words of 32 bits: part 31 fits
    // one word, so 4 bytes, part 32 needs a second, so 8, and part 100 lies in the fourth, so 16.
    // The last case lists its highest part first, as the order must not matter. A model without
    // parts still gets one word.
    const Case cases[] = {{{}, 4}, {{0, 31}, 4}, {{32}, 8}, {{5, 100}, 16}, {{511}, 64}, {{480, 3}, 64}};
    for (const Case& c : cases) {
        ModelRef model = loadModel(boundsModel(c.parts, 1));
        uBaseModel m;
        m.setModelResource(model.get());
        EXPECT_EQ(m.getUsedMaskSize(), c.size) << (c.parts.empty() ? 0 : c.parts.back());
        EXPECT_EQ(m.mLODLowDist, 750.0f);
        EXPECT_EQ(m.mLODMidDist, 250.0f);
        EXPECT_EQ(m.getModelResource(), model.get());
        m.setModelResource(nullptr);
        EXPECT_EQ(m.getUsedMaskSize(), 0u);
        // These are the defaults of a new unit, not the 750 and 250 of the model that was just
        // released.
        EXPECT_EQ(m.mLODLowDist, 1000.0f);
        EXPECT_EQ(m.mLODMidDist, 3000.0f);
        EXPECT_EQ(m.getMaterialNum(), 0u);
    }
}

TEST_F(BaseModelBinding, TheUnitHoldsOneReferenceAndRebindingTheSameModelDoesNothing) {
    ModelRef model = loadModel(boundsModel({0}, 2));
    // Noted instead of assumed, since a manager may hold references of its own to the model.
    const int32_t refs = model->getRefCount();
    {
        uBaseModel m;
        m.setModelResource(model.get());
        EXPECT_EQ(model->getRefCount(), refs + 1);
        // A marker: a real rebind would copy 750 from the model over it, so finding 5 afterwards
        // proves that the second call returned early.
        m.mLODLowDist = 5.0f;
        m.setModelResource(model.get());
        EXPECT_EQ(model->getRefCount(), refs + 1);
        EXPECT_EQ(m.mLODLowDist, 5.0f);
        EXPECT_EQ(m.getMaterialNum(), 2u);
    }
    // The unit went out of scope without an unbind, so its destructor has to give the reference
    // back.
    EXPECT_EQ(model->getRefCount(), refs);
}


// Without a resource manager no reference can be taken, so the unit must not drop one either:
// the resource outlives the unit and its owner's own release is the last.
TEST(BaseModelBindingWithoutManager, TheUnitDropsOnlyTheReferencesItTook) {
    // The test has a meaning only while no manager exists, so it stops at once if another test
    // left one behind.
    ASSERT_EQ(sResource::getInstance(), nullptr);
    ModelRef model = loadModel(boundsModel({0}, 2));
    ASSERT_EQ(model->getRefCount(), 1);
    {
        // Two ways of letting go are covered: m is destroyed while still bound, and rebound is
        // unbound first. A release without a matching reference would lower the count of 1 and
        // free the model while the test still uses it.
        uBaseModel m;
        m.setModelResource(model.get());
        EXPECT_EQ(m.getModelResource(), model.get());
        EXPECT_EQ(m.getMaterialNum(), 2u);
        uBaseModel rebound;
        rebound.setModelResource(model.get());
        rebound.setModelResource(nullptr);
        EXPECT_EQ(model->getRefCount(), 1);
    }
    EXPECT_EQ(model->getRefCount(), 1);
}
// The property setters take a plain cResource pointer, so the type has to be checked inside the
// setter: a resource of the wrong kind must leave the binding empty, never be taken as the right
// one.
TEST_F(BaseModelBinding, OnlyModelAndMaterialResourcesGoInThroughTheProperties) {
    ModelRef model = loadModel(boundsModel({0}, 1));
    auto* materials = new rMaterial;
    uBaseModel m;
    JxPropertyList list;
    m.registerProperties(&list);
    using Setter = void (*)(void*, cResource*);
    using Getter = cResource* (*)(void*);
    JxProperty* pm = findNamed(list, "mpModel");
    JxProperty* pd = findNamed(list, "mpMaterialData");
    // The list stores its functions without their types, so they are cast back before the call,
    // and the owner kept in the property is passed as the object.
    reinterpret_cast<Setter>(pm->mSetter)(pm->mpOwner, model.get());
    EXPECT_EQ(m.getModelResource(), model.get());
    EXPECT_EQ(reinterpret_cast<Getter>(pm->mGetter)(pm->mpOwner), model.get());
    // A material resource is not a model: the model property unbinds instead of taking it.
    reinterpret_cast<Setter>(pm->mSetter)(pm->mpOwner, materials);
    EXPECT_EQ(m.getModelResource(), nullptr);
    // The same rule the other way round: a model offered to the material property leaves it empty.
    reinterpret_cast<Setter>(pd->mSetter)(pd->mpOwner, model.get());
    EXPECT_EQ(m.getMaterialData(), nullptr);
    reinterpret_cast<Setter>(pd->mSetter)(pd->mpOwner, materials);
    EXPECT_EQ(m.getMaterialData(), materials);
    // Unbinds before the test gives up its own reference, so that the unit does not point at a
    // freed resource.
    m.setMaterialData(nullptr);
    materials->release();
}

// A material class of its own, to see copies and references.
class CountedMaterial : public nDraw::Material {
public:
    CountedMaterial() : nDraw::Material(0x1234) {}
};

TEST_F(BaseModelBinding, MaterialsAreTheUnitsOwnAndMoreThanFourAreHeldOutsideTheRoom) {
    // Counts on both sides of the limit: 4 still fits in the unit, 5 is the first that does not.
    for (uint32_t count : {1u, 4u, 5u, 9u}) {
        ModelRef model = loadModel(boundsModel({0}, count));
        uBaseModel m;
        m.setModelResource(model.get());
        ASSERT_EQ(m.getMaterialNum(), count);
        // The model has no materials bound: every entry is empty until set.
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(m.getMaterial(i), nullptr);
        auto* mat = new nDraw::Material(7);
        // The last entry is used because with 5 or 9 materials it lies beyond the first four.
        m.setMaterial(mat, count - 1);
        EXPECT_EQ(m.getMaterial(count - 1), mat);
        // One reference belongs to the test and one to the unit; unbinding the model has to drop
        // the unit's.
        EXPECT_EQ(mat->getRefCount(), 2);
        m.setModelResource(nullptr);
        EXPECT_EQ(mat->getRefCount(), 1);
        mat->release();
    }
}

// A model read but not completed has no material list yet: binding it gives empty entries
// instead of reading through a missing list.
TEST_F(BaseModelBinding, AModelBeforeItsCompletionGivesNoMaterials) {
    // Loads the file by hand instead of through loadModel, so that the model stays in the state
    // between reading and completion.
    std::vector<uint8_t> bytes = datagen::buildModelFile(boundsModel({0}, 3));
    ModelRef model(new rModel);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    ASSERT_TRUE(model->load(&stream));
    EXPECT_EQ(model->getMaterial(0), nullptr);
    uBaseModel m;
    m.setModelResource(model.get());
    // The number comes from the file that was read, so it is already known while the materials
    // themselves are not.
    ASSERT_EQ(m.getMaterialNum(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m.getMaterial(i), nullptr);
}

TEST_F(BaseModelBinding, AMaterialResourceWithoutTheNameGivesANullMaterial) {
    ModelRef model = loadModel(boundsModel({0}, 2));
    // An empty material resource, so neither of the model's names, Mat0 and Mat1, can be found in
    // it.
    auto* materials = new rMaterial;
    uBaseModel m;
    m.setModelResource(model.get());
    m.setMaterialData(materials);
    for (uint32_t i = 0; i < 2; ++i) {
        // Stops here on null, because the next line goes through the pointer.
        ASSERT_NE(m.getMaterial(i), nullptr);
        EXPECT_TRUE(m.getMaterial(i)->getDTI()->isKindOf(&nDraw::MaterialNull::DTI)) << i;
    }
    // Dropping the material resource goes back to the model's own (none here).
    m.setMaterialData(nullptr);
    EXPECT_EQ(m.getMaterial(0), nullptr);
    materials->release();
}

// The matrix update notes in the render word what kind of transform the unit has: 0xC0 for a
// rotation or a scale, 0x100 for a translation, and 0x1C0 when both apply.
TEST_F(BaseModelMatrix, RenderWordBitsFollowRotationScaleAndTranslation) {
    struct Case {
        JxVector3 pos;
        JxVector4 quat;
        JxVector3 scale;
        uint32_t bits;  // of 0x1C0
    };
    // The sine and cosine of 45 degrees, so a quaternion with this value in one axis and in w is a
    // quarter turn.
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}, 0},
        {{3, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}, 0x100},
        {{0, 0, 0, 0}, {0, s, 0, s}, {1, 1, 1, 0}, 0xC0},
        {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 2, 1, 0}, 0xC0},
        {{0, -1, 0, 0}, {0, 0, s, s}, {1, 1, 1, 0}, 0x1C0},
    };
    for (const Case& c : cases) {
        uBaseModel m;
        m.mPos = c.pos;
        m.mQuat = c.quat;
        m.mScale = c.scale;
        m.updateLocalMatrix();
        m.updateWorldMatrix();
        EXPECT_EQ(m.getRenderWord() & 0x1C0u, c.bits);
        // The update may change just these three bits; the rest of the word must still hold the
        // defaults.
        EXPECT_EQ(m.getRenderWord() & ~0x1C0u, 0x11E01E03u & ~0x1C0u);
    }
}

// Uses a turn, an uneven scale and a translation at once, so that a step left out or taken in the
// wrong order moves the expected centre.
TEST_F(BaseModelMatrix, WorldBoundsFromTheModelsBounds) {
    ModelRef model = loadModel(boundsModel({0}, 1));
    uBaseModel m;
    m.setModelResource(model.get());
    m.mPos = {100.0f, 0.0f, -50.0f, 0.0f};
    const float s = std::sqrt(0.5f);
    m.mQuat = {0.0f, s, 0.0f, s};  // a quarter turn about y: x -> -z
    m.mScale = {2.0f, 3.0f, 1.0f, 0.0f};
    m.updateLocalMatrix();
    m.updateWorldMatrix();
    const JxMatrix44& w = m.mWorldMatrix;
    // Works the transform out by hand, with the point as a row vector: the rows of the matrix are
    // weighted by x, y and z, and row 3 adds the translation.
    auto moved = [&](float x, float y, float z) {
        return JxVector3{x * w.m[0][0] + y * w.m[1][0] + z * w.m[2][0] + w.m[3][0],
                         x * w.m[0][1] + y * w.m[1][1] + z * w.m[2][1] + w.m[3][1],
                         x * w.m[0][2] + y * w.m[1][2] + z * w.m[2][2] + w.m[3][2], 0.0f};
    };
    const JxVector3 c = moved(10.0f, 20.0f, 30.0f);
    EXPECT_NEAR(m.getWorldSphere()[0], c.x, 1e-3f);
    EXPECT_NEAR(m.getWorldSphere()[1], c.y, 1e-3f);
    EXPECT_NEAR(m.getWorldSphere()[2], c.z, 1e-3f);
    // 5 x 3 = 15. The scales are 2, 3 and 1, and taking the largest keeps the whole model inside
    // the sphere.
    EXPECT_FLOAT_EQ(m.getWorldSphere()[3], 15.0f);  // radius x the largest scale
    EXPECT_NEAR(m.getLightReceiver()[0], c.x, 1e-3f);
    // The receiver follows the model's centre but keeps its own radius, which does not come from
    // the model.
    EXPECT_EQ(m.getLightReceiver()[3], 100.0f);
    const JxOBB& box = m.getWorldBox();
    // The first three rows are copied with their scale still in them, which is why the extents
    // below stay unscaled: applying the scale to both would count it twice.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(box.frame.m[r][k], w.m[r][k]);
    const JxVector3 bc = moved(10.0f, 20.0f, 30.0f);  // the box centre is the sphere centre here
    EXPECT_NEAR(box.frame.m[3][0], bc.x, 1e-3f);
    EXPECT_NEAR(box.frame.m[3][2], bc.z, 1e-3f);
    EXPECT_EQ(box.frame.m[3][3], 1.0f);
    // Half the size of the box in the model's own space: (12 - 8) / 2 = 2, (24 - 16) / 2 = 4 and
    // (36 - 24) / 2 = 6.
    EXPECT_EQ(box.extent.x, 2.0f);
    EXPECT_EQ(box.extent.y, 4.0f);
    EXPECT_EQ(box.extent.z, 6.0f);
    float x, y, z, r;
    ASSERT_TRUE(m.getBoundingSphere(&x, &y, &z, &r));
    EXPECT_EQ(r, 15.0f);
}

// A part has to sort at the place of the topmost unit, so that an assembled object is drawn
// together and not split up by the distances of its parts.
TEST_F(BaseModelSort, PartsSortWithTheTopOfTheirParentChain) {
    ModelRef model = loadModel(boundsModel({0}, 1));
    uBaseModel top, middle, leaf;
    for (uBaseModel* u : {&top, &middle, &leaf}) {
        u->setState(cUnit::kStateActive);
        u->setModelResource(model.get());
    }
    // The top is updated before the others because a child's world matrix builds on that of its
    // parent; for the same reason middle comes before leaf in the loop below.
    top.mPos = {1000.0f, 0.0f, 0.0f, 0.0f};
    top.updateLocalMatrix();
    top.updateWorldMatrix();
    middle.setParent(&top, -1);
    leaf.setParent(&middle, -1);
    // Moves the leaf's own centre well away in y, so that an answer taken from the leaf would fail
    // the comparison.
    leaf.mPos = {0.0f, 500.0f, 0.0f, 0.0f};
    for (uBaseModel* u : {&middle, &leaf}) {
        u->updateLocalMatrix();
        u->updateWorldMatrix();
    }
    const JxVector4 p = leaf.getSortPosition();
    EXPECT_EQ(p.x, top.getWorldSphere()[0]);
    EXPECT_EQ(p.y, top.getWorldSphere()[1]);
    // The fourth component is 0 here, although the sphere it is taken from keeps its radius there.
    EXPECT_EQ(p.w, 0.0f);
    // Without a parent, the unit's own centre.
    const JxVector4 own = top.getSortPosition();
    // The position of 1000 plus the model's centre at x = 10.
    EXPECT_EQ(own.x, 1010.0f);
}

// A parent chain that loops back on itself must still give an answer: the walk stops after
// 64 parents.
TEST_F(BaseModelSort, AParentCycleEndsTheWalk) {
    ModelRef model = loadModel(boundsModel({0}, 1));
    uBaseModel a, b;
    a.setModelResource(model.get());
    b.setModelResource(model.get());
    a.mPos = {7.0f, 0.0f, 0.0f, 0.0f};
    b.mPos = {4.0f, 0.0f, 0.0f, 0.0f};
    for (uBaseModel* u : {&a, &b}) {
        u->updateLocalMatrix();
        u->updateWorldMatrix();
    }
    // The loop is closed by hand after the matrices are done, so that no update has to run with
    // the cycle in place.
    a.mpParent = &b;
    b.mpParent = &a;
    // The 64th parent from a is a itself again: a's sphere.
    const JxVector4 p = a.getSortPosition();
    // With two units in the loop an even number of steps ends where it began: 7 + 10 = 17 for a,
    // and 4 + 10 = 14 for b.
    EXPECT_EQ(p.x, 17.0f);
    EXPECT_EQ(b.getSortPosition().x, 14.0f);
}

// The name depends on the binding: without a model it is the class name, with one it is the last
// part of the model's path.
TEST_F(BaseModelTypeName, TheModelsFileNameOrTheClassName) {
    uBaseModel m;
    EXPECT_STREQ(m.getTypeName(), "uBaseModel");
    ModelRef model = loadModel(boundsModel({0}, 1));
    // The path has folders in it, so the test also shows that everything up to the last backslash
    // is left out.
    model->setPath("model\\props\\crate");
    m.setModelResource(model.get());
    EXPECT_STREQ(m.getTypeName(), "crate");
}

}  // namespace
