/*
 * Checks the image plane filter in two stages. The first tests call its table look-ups, matrix
 * builder and property list on a bare filter, with no draw context. The ImagePlaneDraw tests then
 * record draws into the context of FilterFixture and read back the pass word, the command kinds,
 * the slots and the recorded render states. Slot contents outlive the pop at the end of a draw, so
 * they can be read afterwards, while the blend state has to be taken from the recorded command.
 */
#include "engine/scene/image_plane_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/property_list.h"
#include "engine/core/xml_serializer.h"
#include "engine/core/xml_test_support.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter_test_support.h"

namespace {

using filter_test::FilterFixture;

// Compares one matrix row within 1e-5, since the rotated entries come from sine, cosine and ratios
// such as 1280/720 that are not exact in float. The trace adds the row number to a failure.
void expectRow(const JxMatrix44& m, int row, float a, float b, float c, float d) {
    SCOPED_TRACE(row);
    EXPECT_NEAR(m.m[row][0], a, 1e-5f);
    EXPECT_NEAR(m.m[row][1], b, 1e-5f);
    EXPECT_NEAR(m.m[row][2], c, 1e-5f);
    EXPECT_NEAR(m.m[row][3], d, 1e-5f);
}

// (u, v) through the texture-coordinate matrix.
JxVector2 apply(const JxMatrix44& m, float u, float v) {
    // The input is (u, v, 0, 1) as a row vector, so row 2 drops out with the zero and row 3 is
    // added whole as the translation.
    return {u * m.m[0][0] + v * m.m[1][0] + m.m[3][0], u * m.m[0][1] + v * m.m[1][1] + m.m[3][1]};
}

TEST(ImagePlaneFilter, Defaults) {
    uImagePlaneFilter f;
    EXPECT_EQ(f.mBlendType, 1);
    EXPECT_EQ(f.mPass, 5);
    EXPECT_EQ(f.mPriority, 1u);
    EXPECT_EQ(f.mDrawMode, 1u);
    EXPECT_EQ(f.mColor.w, 1.0f);
    EXPECT_EQ(f.mpTexture, nullptr);
    EXPECT_EQ(f.mScale.x, 1.0f);
    EXPECT_EQ(uImagePlaneFilter::DTI.getParent(), &uFilter::DTI);
    // Created by name: blend type 1 (blend state 400), not the host's 0.
    JxObject* byName = uImagePlaneFilter::DTI.newInstance();
    // The instance made through the class record must carry the same defaults as one made by the
    // constructor, because loading by class name goes this way.
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(static_cast<uImagePlaneFilter*>(byName)->mBlendType, 1);
    EXPECT_EQ(uImagePlaneFilter::blendStateOf(1), 400u);
    delete byName;
}

TEST(ImagePlaneFilter, BlendTypeTable) {
    // Indexed by blend type. Types 1 to 6 have a blend state of their own; type 0 and types 7 to
    // 16 share 367 and differ in the shader variant instead.
    const uint32_t states[17] = {367, 400, 399, 404, 375, 411, 412, 367, 367,
                                 367, 367, 367, 367, 367, 367, 367, 367};
    for (int32_t t = 0; t <= 16; ++t) {
        EXPECT_EQ(uImagePlaneFilter::blendStateOf(t), states[t]) << t;
        // From type 7 on, the variant is the type plus 2023, so 7 gives 2030 and 16 gives 2039,
        // the last one. Types below 7 use the plain variant 2029.
        EXPECT_EQ(uImagePlaneFilter::variantOf(t), t >= 7 ? uint32_t(2023 + t) : 2029u) << t;
    }
    // One value below the range, the first one above it and one far above: each must fall back to
    // the entries of type 0 rather than index past the table.
    for (int32_t t : {-1, 17, 1000}) {
        EXPECT_EQ(uImagePlaneFilter::blendStateOf(t), 367u) << t;
        EXPECT_EQ(uImagePlaneFilter::variantOf(t), 2029u) << t;
    }
}

TEST(ImagePlaneFilter, TextureCoordinateMatrix) {
    uImagePlaneFilter f;
    // Untransformed: the identity but row 2.
    JxMatrix44 m = f.buildTexCoordMatrix(1280, 720);
    expectRow(m, 0, 1, 0, 0, 0);
    expectRow(m, 1, 0, 1, 0, 0);
    // Row 2 is zero instead of the identity's (0, 0, 1, 0). The quad's third coordinate is 0, so
    // this changes no sampled coordinate.
    expectRow(m, 2, 0, 0, 0, 0);
    expectRow(m, 3, 0, 0, 0, 1);

    f.mAngle = 90.0f;
    m = f.buildTexCoordMatrix(1280, 720);
    // A quarter turn swaps u and v, and the viewport ratio has to come in so that the picture is
    // not sheared: 1280/720 = 1.777778 takes u to v, and 720/1280 = 0.5625 takes v to u.
    expectRow(m, 0, 0, 1.777778f, 0, 0);
    expectRow(m, 1, -0.5625f, 0, 0, 0);
    expectRow(m, 3, 0.78125f, -0.388889f, 0, 1);
    // The rotation is about the middle of the picture, so (0.5, 0.5) must map to itself: u is 0.5
    // * -0.5625 + 0.78125 = 0.5, and v is 0.5 * 1.777778 - 0.388889 = 0.5.
    const JxVector2 centre = apply(m, 0.5f, 0.5f);
    EXPECT_NEAR(centre.x, 0.5f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-6f);

    struct Case {
        const char* what;
        JxVector2 pos, scale;
        float u, v, wantU, wantV;
    } cases[] = {
        {"offset counts in widths", {0.1f, 0.2f}, {1, 1}, 0.3f, 0.6f, 0.2f, 0.6f - 0.355556f},
        {"scale about the centre", {0, 0}, {2, 4}, 0.2f, 0.8f, 0.35f, 0.575f},
        {"zero scale samples the middle column", {0, 0}, {0, 1}, 0.9f, 0.3f, 0.5f, 0.3f}};
    // The offset is subtracted and both its parts are measured in widths: u = 0.3 - 0.1, v = 0.6 -
    // 0.2 * 1280/720 = 0.244444. The scale divides the distance from the centre: (0.2 - 0.5) / 2 +
    // 0.5 = 0.35 and (0.8 - 0.5) / 4 + 0.5 = 0.575. A zero scale must not divide by zero; that
    // axis collapses to 0.5 while the other keeps its 0.3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uImagePlaneFilter g;
        g.mPos = c.pos;
        g.mScale = c.scale;
        const JxVector2 out = apply(g.buildTexCoordMatrix(1280, 720), c.u, c.v);
        EXPECT_NEAR(out.x, c.wantU, 1e-5f);
        EXPECT_NEAR(out.y, c.wantV, 1e-5f);
    }
}

TEST(ImagePlaneFilter, PropertiesAndXmlRoundTrip) {
    uImagePlaneFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    const char* names[] = {"mColor", "mpTexture", "mBlendType", "Transform",
                           "mPos",   "mScale",    "mAngle"};
    const uint16_t types[] = {kJxPropVector4, 0,         kJxPropS32, kJxPropGroup, kJxPropFloat2,
                              kJxPropFloat2,  kJxPropF32};
    // The base class registers its entries first, so this class's seven are the last in the list,
    // whatever number the base adds.
    const uint32_t first = list.getCount() - 7;
    for (uint32_t i = 0; i < 7; ++i) {
        const JxProperty* p = list.getAt(first + i);
        EXPECT_STREQ(p->mName, names[i]);
        // A zero in the type table marks the texture entry, whose type is not a fixed constant; it
        // is only required to lie in the custom range, checked after the loop.
        if (types[i]) {
            EXPECT_EQ(p->mType, types[i]) << names[i];
        }
    }
    EXPECT_GE(list.getAt(first + 1)->mType, kJxPropCustom);
    EXPECT_EQ(list.getAt(first + 3)->mAttr, 6);
    EXPECT_STREQ(list.getAt(first - 1)->mName, "");  // the base's group end, no group end after

    // The colour, transform, blend type, pass and priority set here all differ from the defaults,
    // so a property that is lost in saving or loading shows up as a default value in the second
    // filter.
    f.mPass = 6;
    f.mPriority = 5000;
    f.mScreenLayer = 9;
    f.mColor = {0.25f, 0.5f, 0.75f, 0.5f};
    f.mBlendType = 12;
    f.mPos = {0.1f, -0.2f};
    f.mScale = {2.0f, 3.0f};
    f.mAngle = 33.0f;
    xmltest::PieceSink sink;
    JxXmlSerializer saver;
    ASSERT_TRUE(saver.saveXml(&sink, "plane", &f, 0, false));
    std::string text = sink.all();
    EXPECT_NE(text.find("uImagePlaneFilter"), std::string::npos);
    EXPECT_NE(text.find("mAngle"), std::string::npos);

    uImagePlaneFilter g;
    // The stream reads from the string's own memory, so the string must stay alive and unchanged
    // until loading is done.
    JxMemoryStream in(text.data(), uint32_t(text.size()), JxMemoryStream::kModeRead);
    JxXmlSerializer loader;
    // Loading fills the object passed in and returns that same pointer; a different one would mean
    // that a new instance was made and g left untouched.
    ASSERT_EQ(loader.loadXml(&in, "plane", &g, 0, false, &uImagePlaneFilter::DTI), &g);
    EXPECT_EQ(g.mPass, 6);
    EXPECT_EQ(g.mPriority, 5000u);
    EXPECT_EQ(g.mScreenLayer, 9u);
    EXPECT_EQ(g.mColor.y, 0.5f);
    EXPECT_EQ(g.mColor.w, 0.5f);
    EXPECT_EQ(g.mBlendType, 12);
    // Exact equality is intended: -0.2 has no exact binary form, so the text must hold enough
    // digits to give back the same float.
    EXPECT_EQ(g.mPos.y, -0.2f);
    EXPECT_EQ(g.mScale.x, 2.0f);
    EXPECT_EQ(g.mAngle, 33.0f);
    // A filter saved with no texture must load with none.
    EXPECT_EQ(g.mpTexture, nullptr);
}

// Fixture with a 128 x 72 picture and a 1280 x 720 viewport. The two have the same 16:9 shape, and
// tests replace the picture or the filter's settings as they need.
class ImagePlaneDraw : public FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        mPicture = new rTexture;
        mPicture->setTexture(nDraw::Texture::init2D(128, 72, 1, 1, nDraw::kFormatA8R8G8B8,
                                                    nDraw::Buffer::kUsageRenderTarget, 0, nullptr,
                                                    nullptr));
        ASSERT_NE(mPicture->getTexture(), nullptr);
        // Assigned directly, not through setTexture, so the filter takes no reference of its own
        // and the fixture keeps the only one it made.
        mFilter.mpTexture = mPicture;
        d().setViewport(0, 0, 1280, 720);
    }
    void TearDown() override {
        // The filter's destructor releases whatever texture it still holds. Clearing the borrowed
        // pointer first keeps it from releasing the reference that the next line gives up.
        mFilter.mpTexture = nullptr;
        mPicture->release();
        FilterFixture::TearDown();
    }
    bool bound(uint32_t slot, const nDraw::Texture* t) {
        // The slot stores a reference into the draw memory, so it is resolved to an object before
        // the pointers are compared. The parameter hides the fixture's method of the same name,
        // hence this->.
        return mMemory.resolveObject(this->slot(slot).object) == t;
    }

    rTexture* mPicture = nullptr;
    uImagePlaneFilter mFilter;
};

TEST_F(ImagePlaneDraw, HostSetUpDrawsTheTextureOpaquely) {
    mFilter.mBlendType = 0;
    mFilter.mPriority = 5000;
    mFilter.draw(&d());
    // The low five bits hold the pass and the priority starts at bit 5. The filter's default pass
    // 5 is recorded as 21, which is 16 more.
    EXPECT_EQ(passWord(), 21u | (5000u << 5));
    EXPECT_EQ(blendState(), nullptr);  // popped with the draw state
    EXPECT_EQ(d().getStackDepth(), 0u);
    ASSERT_EQ(commandKinds(), std::vector<uint32_t>{cDraw::kCmdDraw});
    // The recorded draw's state: read back through the slots, which the pop keeps.
    EXPECT_TRUE(bound(uImagePlaneFilter::kSlotPicture, mPicture->getTexture()));
    EXPECT_TRUE(holds(2029, 2029));
    EXPECT_EQ(slot(2029).value, 2029u);
    EXPECT_TRUE(holds(507, 356));
    EXPECT_TRUE(holds(1193, 1193));
    const float* b = block(678);
    ASSERT_NE(b, nullptr);
    // The first four floats are mColor, the other sixteen the texture-coordinate matrix row by
    // row: the identity with its third row zero.
    const float expected[20] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(b[i], expected[i]) << i;
}

// The state the draw recorded: the render-state block of the draw command.
TEST_F(ImagePlaneDraw, BlendTypesChooseStatesVariantsAndTechniques) {
    // Each row gives the scene pass and blend type, then what the draw must choose. Type 12 in
    // pass 5 takes variant 2023 + 12 = 2035, technique 2 and a copy of the target; the same type
    // in pass 1, or the unknown type 99, draws like type 0.
    struct Case {
        uint16_t pass;
        int32_t blendType;
        uint32_t variant, selector, technique;
        bool copies;
    } cases[] = {{5, 0, 2029, 356, 0, false},
                 {5, 1, 2029, 356, 0, false},
                 {5, 12, 2035, 360, 2, true},
                 {1, 12, 2029, 356, 0, false},
                 {5, 99, 2029, 356, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blendType);
        // Every case starts a new recording and its own scene, so that slots and commands of the
        // case before cannot satisfy the checks.
        d().begin(mArea.data(), uint32_t(mArea.size()));
        nDraw::Scene* scene = new nDraw::Scene(64, 32, 0, 0, 0, 0.0f, 0xFF404040, 1, 3, 0);
        d().beginScene(scene, 1, "Scene");
        // Taken after beginScene, so that commands recorded by opening the scene are not counted
        // as the filter's.
        const uint32_t before = d().getTagNum();
        mFilter.mPass = c.pass;
        mFilter.mBlendType = c.blendType;
        mFilter.draw(&d());
        EXPECT_EQ(mShaders.lastPass, c.technique);
        EXPECT_TRUE(holds(2029, c.variant));
        if (c.variant != 2029) {
            EXPECT_EQ(slot(2029).value, valueOf(c.variant));
        }
        EXPECT_TRUE(holds(507, c.selector));
        std::vector<uint32_t> kinds;
        for (uint32_t i = before; i < d().getTagNum(); ++i) {
            const auto* w = static_cast<const uint32_t*>(d().fromRef(d().getEntries()[i].command));
            kinds.push_back(cDraw::headerKind(w[0]));
        }
        // The copy must come before the draw, because the shader samples the picture as it was
        // before this filter wrote to it.
        const std::vector<uint32_t> expected =
            c.copies ? std::vector<uint32_t>{cDraw::kCmdCopy, cDraw::kCmdDraw}
                     : std::vector<uint32_t>{cDraw::kCmdDraw};
        EXPECT_EQ(kinds, expected);
        // Slot 811 must hold the result of pass 21 exactly in the cases that copy. This needs the
        // scene, so it is released only after the check.
        EXPECT_EQ(bound(811, scene->getPassResult(21)), c.copies);
        d().endScene();
        scene->release();
    }
}

TEST_F(ImagePlaneDraw, DrawsWithTheBlendStateOfItsType) {
    // Type 7 is included as the first that leaves the blend state at 367 and takes technique 2
    // instead; types 1 to 6 stay on technique 0.
    const uint32_t states[8] = {367, 400, 399, 404, 375, 411, 412, 367};
    for (int32_t t = 0; t < 8; ++t) {
        SCOPED_TRACE(t);
        mFilter.mBlendType = t;
        mFilter.draw(&d());
        const DrawStates s = lastDrawStates();
        EXPECT_EQ(s.blend, mShaders.stateOf(states[t]));
        EXPECT_EQ(s.blendFactor, 0xFFFFFFFFu);
        EXPECT_EQ(s.depthStencil, mShaders.stateOf(418));
        EXPECT_EQ(s.rasterizer, mShaders.stateOf(427));
        EXPECT_EQ(mShaders.lastTechnique, uImagePlaneFilter::kShader);
        EXPECT_EQ(mShaders.lastPass, t == 7 ? 2u : 0u);
    }
    // Scene pass 11 draws opaquely whatever the type.
    mFilter.mPass = 1;
    // In pass 5 type 3 would use state 404, so finding 367 here shows that the pass overrides the
    // type.
    mFilter.mBlendType = 3;
    mFilter.draw(&d());
    EXPECT_EQ(lastDrawStates().blend, mShaders.stateOf(367));
    EXPECT_EQ(mShaders.lastPass, 0u);
}

TEST_F(ImagePlaneDraw, NoTextureOnlySetsThePass) {
    mFilter.mpTexture = nullptr;
    mFilter.mPass = 7;
    mFilter.draw(&d());
    // The mask drops the priority bits; pass 7 is recorded as 7 + 16 = 23 even though nothing is
    // drawn.
    EXPECT_EQ(passWord() & 31, 23u);
    EXPECT_EQ(d().getTagNum(), 0u);
    // The picture slot still holds its default object, so the early exit happens before any slot
    // is written.
    EXPECT_EQ(slot(790).object, mShaders.getDefaultSlots()[790].object);
}

TEST_F(ImagePlaneDraw, CubeTextureTurnsWithTheCamera) {
    rTexture* cube = new rTexture;
    cube->setTexture(nDraw::Texture::init2D(16, 16, 1, 6, nDraw::kFormatA8R8G8B8,
                                            nDraw::Buffer::kUsageManaged, nDraw::Texture::kMiscCube,
                                            nullptr, nullptr));
    ASSERT_NE(cube->getTexture(), nullptr);
    ASSERT_EQ(cube->getTexture()->getKind(), uint32_t(nDraw::Texture::kKindCube));
    mFilter.mpTexture = cube;
    mFilter.mBlendType = 0;
    // A camera at (1, 2, 3) looking down -z with y up: the camera matrix is a translation.
    JxMatrix44 view = JxMatrix44::identity();
    // The view matrix carries the negated position; its inverse, the camera matrix, carries (1, 2,
    // 3) in row 3.
    view.m[3][0] = -1;
    view.m[3][1] = -2;
    view.m[3][2] = -3;
    d().setCamera(view, JxMatrix44::identity(), JxRect{0, 0, 1280, 720}, 100.0f);
    mFilter.draw(&d());
    // Technique 1 is the cube form of technique 0, and 3 the cube form of 2, which the second draw
    // below reaches through blend type 12.
    EXPECT_EQ(mShaders.lastPass, 1u);
    EXPECT_TRUE(bound(791, cube->getTexture()));
    EXPECT_FALSE(bound(790, cube->getTexture()));
    EXPECT_TRUE(holds(507, 357));
    ASSERT_NE(block(678), nullptr);
    // Rows: the first three columns of the look-at view from the eye along the camera's z axis
    // (x axis (-1, 0, 0), z axis (0, 0, -1)), the first negated.
    ASSERT_FALSE(mShaders.lastSlots.empty());
    auto rows = [&] {
        // The low four bits of the slot word are not part of the reference and are masked off. The
        // rows are fetched again after each draw, since the recorded slots change with it.
        return static_cast<const float*>(d().fromRef(mShaders.lastSlots[349].object & ~15u));
    };
    const float* r = rows();
    ASSERT_NE(r, nullptr);
    // The fourth numbers are minus the dot product of the eye (1, 2, 3) with the x, y and z axes:
    // 1, -2 and 3.
    const float lookAt[12] = {1, 0, 0, 1, 0, 1, 0, -2, 0, 0, -1, 3};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(r[i], lookAt[i]) << i;
    // With render-state flag 0x100 the rows are the camera matrix's first three columns.
    d().setRenderStateBits(0x100, 0x100);
    mFilter.mBlendType = 12;  // another program look-up for the probe
    mFilter.draw(&d());
    r = rows();
    ASSERT_NE(r, nullptr);
    // Here the translation is the camera position itself, so the fourth numbers are 1, 2 and 3,
    // and the z axis keeps its sign.
    const float columns[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(r[i], columns[i]) << i;
    EXPECT_EQ(mShaders.lastPass, 3u);
    // The filter must stop pointing at the cube before the test gives up its reference.
    mFilter.mpTexture = mPicture;
    cube->release();
}

}  // namespace
