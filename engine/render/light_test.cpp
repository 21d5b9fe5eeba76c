// The light units' protocol and math: flags and ordering, the constant blocks each light writes,
// the binding into a draw, the spherical-harmonic contributions, the light volumes' shapes, the
// guards against degenerate settings, and the device programs' lighting of those blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/sh_projection.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/light_area.h"
#include "engine/render/light_global.h"
#include "engine/render/light_local.h"
#include "engine/render/light_test_support.h"
#include "engine/render/light_volume.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_unit.h"
#include "engine/render/texture_resource.h"
#include "os/gpu/gpu_light_programs.h"

namespace {

using gpu::LightShape;

// A shader table of 4096 entries whose light variants carry the handles the lights name.
class LightShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 4096;
    LightShaders() {
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {cDraw::kDefaultObjectTag | i, i};
        const uint32_t handles[] = {0x56272514, 0x705ce515, 0x7253c516, 0x4a0fb517, 0xc1293518,
                                    0xcce50519, 0xf6b6551a, 0xceea251b, 0xbde3451c, 0xfcde251d,
                                    0x56a6451e, 0x6eef251f, 0xafb78520, 0x53349521, 0x6967c522,
                                    0x513bb523, 0x2232d524, 0x32cdf525, 0x98b59526, 0xa0fcf527,
                                    0x50219528, 0x2c113529, 0x233a352a, 0x1969652b, 0x2135152c,
                                    // The light volumes' vertex layout.
                                    0xa0978041};
        for (uint32_t h : handles) mDefaults[h & 0xfff].value = h;
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*,
                                     uint32_t, uint32_t) override {
        return &mProgram;
    }

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    uint16_t mSlots[1] = {519};
    cDraw::Program mProgram{0, nullptr, 0, 0, nullptr, nullptr, nullptr, mSlots, 1};
};

class LightContext : public ::testing::Test {
protected:
    void SetUp() override {
        mDraw.setFrameMemory(&mMemory);
        mDraw.setShaderSource(&mShaders);
        mDraw.begin(mArea.data(), uint32_t(mArea.size()));
    }
    cDraw::ObjectSlot slot(uint32_t index) const { return mDraw.getObjectSlot(index); }
    bool atDefault(uint32_t index) const {
        return slot(index).object == (cDraw::kDefaultObjectTag | index) && slot(index).value == index;
    }
    const float* block(uint32_t index) const { return mDraw.getConstantBlock(index); }

    draw_test::TestFrameMemory mMemory{1u << 20};
    LightShaders mShaders;
    std::vector<cDraw::CommandEntry> mArea = std::vector<cDraw::CommandEntry>(4096);
    cDraw mDraw;
};

bool finite(const float* f, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

void expectFiniteBlocks(uLight& light) {
    EXPECT_TRUE(finite(light.getConstants(), uLight::kConstantFloats));
    EXPECT_TRUE(finite(light.getApproxConstants(), uLight::kConstantFloats));
    EXPECT_TRUE(finite(light.getSphere(), 4));
    EXPECT_TRUE(finite(&light.getAABB()[0].x, 8));
}

void step(uLight& light) {
    light.move();
    light.moveLate();
}

const float* reg(const uLight& light, uint32_t r) { return light.getConstants() + r * 4; }

// --- the base protocol --------------------------------------------------------------------------

TEST_F(LightContext, FreshLightOnlyResetsItsSlots) {
    uHemiSphereLight sky;
    EXPECT_EQ(sky.getShaderKey(), 0u);
    EXPECT_EQ(sky.getApproxShaderKey(), 0u);
    mDraw.setSlotDefault(1286, 1300);
    mDraw.setSlotDefault(1294, 1300);
    sky.apply(&mDraw, 2, false);
    EXPECT_TRUE(atDefault(1286));
    EXPECT_TRUE(atDefault(1294));
    EXPECT_EQ(block(521), nullptr);
    EXPECT_TRUE(atDefault(824));
    EXPECT_TRUE(atDefault(832));
    step(sky);  // the hemisphere never shades directly
    EXPECT_EQ(sky.getShaderKey(), 0u);
    EXPECT_EQ(sky.getVolume(), nullptr);
}

TEST(LightFlags, AttributeKindPriorityAndOrder) {
    uHemiSphereLight sky;  // no kind
    sky.setAttr(0x0b);
    EXPECT_EQ(sky.getAttr(), 0x03u);
    uInfiniteLight sun;
    EXPECT_EQ(sun.getAttr(), uLight::kAttrKindDefault);
    sun.setAttr(0x0c);
    EXPECT_EQ(sun.getAttr(), 0x0cu);
    EXPECT_EQ(sun.getKind(), uLight::kKindInfinite);

    EXPECT_EQ(sun.getPriority(), 127u);
    sun.setPriority(300);
    EXPECT_EQ(sun.getPriority(), 300u);
    EXPECT_EQ(sun.getAttr(), 0x0cu);  // bits 0-16 kept
    uint32_t kind = 9, order = 0;
    sun.getSceneUnitKind(&kind, &order);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(order, 211u);
    sun.setPriority(200);  // all eight low bits count
    sun.getSceneUnitKind(&kind, &order);
    EXPECT_EQ(order, 55u);

    uPointLight point;
    point.getSceneKind(&kind, &order);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(order, 128u);
    uAmbientLight ambient;
    ambient.getSceneKind(&kind, &order);
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(point.getAttr(), 0x48u);
    EXPECT_TRUE(point.isBounded());
    float x, y, z, r;
    EXPECT_FALSE(sun.getBoundingSphere(&x, &y, &z, &r));
    EXPECT_TRUE(point.getBoundingSphere(&x, &y, &z, &r));
}

TEST(LightBlocks, EachFrameWritesOnlyTheCurrentBlock) {
    uPointLight point;
    point.mPos = {1, 2, 3, 0};
    step(point);
    const uint32_t first = point.getBufferIndex();
    std::vector<float> previous(point.getConstants(), point.getConstants() + 48);
    point.mPos = {7, 8, 9, 0};
    step(point);
    EXPECT_NE(point.getBufferIndex(), first);
    EXPECT_EQ(reg(point, 0)[0], 7.0f);
    point.move();  // back to the first block: last frame's values are still there
    EXPECT_EQ(std::vector<float>(point.getConstants(), point.getConstants() + 48), previous);
}

TEST_F(LightContext, ApplyChoosesTheVariant) {
    uPointLight point;
    point.mColor = {0.5f, 0.25f, 1.0f, 0};
    point.mMode = 0;
    step(point);
    ASSERT_EQ(point.getShaderKey(), 0xc1293518u);
    ASSERT_EQ(point.getApproxShaderKey(), 0x53349521u);

    point.apply(&mDraw, 0, true);
    EXPECT_EQ(slot(1284).value, 0x53349521u);
    ASSERT_NE(block(519), nullptr);
    EXPECT_EQ(block(519)[16], 1.0f);  // register 4 of block B
    EXPECT_TRUE(atDefault(1292));     // bounded: no deferred binding

    point.setApproximateDisable(true);
    point.apply(&mDraw, 0, true);
    EXPECT_EQ(slot(1284).value, 0xc1293518u);
    EXPECT_EQ(std::memcmp(block(519), point.getConstants(), 48 * sizeof(float)), 0);

    point.apply(&mDraw, 3, false);
    EXPECT_EQ(slot(1287).value, 0xc1293518u);
    ASSERT_NE(block(522), nullptr);
    EXPECT_EQ(block(522)[8], 0.5f);

    // An unbounded light also binds the deferred function (hybrid lighting, on by default).
    uInfiniteLight sun;
    step(sun);
    sun.apply(&mDraw, 1, false);
    EXPECT_EQ(slot(1285).value, 0x56272514u);
    EXPECT_EQ(slot(1293).value, 0x56272514u);
    ASSERT_NE(block(528), nullptr);
    // The deferred block is the light's own even where the draw takes the approximate variant.
    sun.apply(&mDraw, 2, true);
    EXPECT_EQ(slot(1286).value, 0x53349521u);
    ASSERT_NE(block(529), nullptr);
    EXPECT_EQ(std::memcmp(block(529), sun.getConstants(), 48 * sizeof(float)), 0);
    EXPECT_NE(std::memcmp(block(529), sun.getApproxConstants(), 48 * sizeof(float)), 0);
    // A draw holds lights 0-7: there is no light 8 to bind (its slots would be the next table's).
    sun.apply(&mDraw, 8, false);
    EXPECT_TRUE(atDefault(1292));
    EXPECT_EQ(block(527), nullptr);
}

// A projected 2D texture binds light n's 2D projection slot and a cube texture its cube slot;
// the other slot of the two is unbound. (A bound slot's value carries the texture's low misc
// flags: 0x2 for the 2D texture here, 0x8 for the cube.)
TEST_F(LightContext, TheProjectedTextureTakesTheSlotOfItsKind) {
    uPointLight point;
    step(point);
    const struct {
        const char* name;
        uint32_t misc, arrays;
        uint32_t bound, other;
    } cases[] = {{"2D", nDraw::Texture::kMiscRelativeSize, 1, 823, 831},
                 {"cube", nDraw::Texture::kMiscCube, 6, 831, 823}};
    for (const auto& c : cases) {
        auto* resource = new rTexture;
        resource->setTexture(
            nDraw::Texture::init2D(4, 4, 1, c.arrays, 39, 0, c.misc, nullptr, nullptr));
        ASSERT_NE(resource->getTexture(), nullptr);
        point.setProjectionTexture(resource);  // no resource system: the only count
        point.apply(&mDraw, 1, false);
        EXPECT_EQ(slot(c.bound).value, c.misc) << c.name;
        EXPECT_EQ(slot(c.other).value, 0u) << c.name;
    }
    point.setProjectionTexture(nullptr);
    point.apply(&mDraw, 1, false);
    EXPECT_EQ(slot(823).value, 0u);
    EXPECT_EQ(slot(831).value, 0u);
}

// The back light shines along the negated third column of the context's view matrix.
TEST_F(LightContext, TheBackLightFollowsTheView) {
    // A view turned a quarter about y: its third column is (1, 0, 0).
    const JxMatrix44 view = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}};
    JxMatrix44 projection;
    setPerspectiveFovRH(projection, 10.0f, 1000.0f, 1.0f, 1.0f);
    mDraw.setCamera(view, projection, JxRect{0, 0, 64, 64}, 100.0f);
    uBackLight back;
    back.mColor = {1.0f, 0.5f, 0.25f, 0};
    LightSH sh{};
    const float sphere[4] = {0, 0, 0, 1};
    ASSERT_TRUE(back.addApproximateLighting(&mDraw, sphere, &sh));
    JxSHCoefficients r, g, b;
    shEvalDirectionalLight(JxVector3{-1, 0, 0, 0}, back.mColor, r, g, b);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(sh.c[k], r[k], 1e-6f) << k;
        EXPECT_NEAR(sh.c[24 + k], b[k], 1e-6f) << k;
    }
}

// The camera is inside a volume when the box around its near plane (10 x 10 x 10 for a field
// of view of 90 degrees and a near plane at 10) meets the volume's shape.
TEST_F(LightContext, TheCameraIsInsideWhenItsNearBoxMeetsTheShape) {
    JxMatrix44 projection;
    setPerspectiveFovRH(projection, 10.0f, 10000.0f, 90.0f * light_test::kDegree, 1.0f);
    auto inside = [&](uLight& light, const JxVector3& eye) {
        JxMatrix44 view;  // looking down -z: the camera's axes are the world's
        setLookAtRH(view, eye, vecAdd(eye, JxVector3{0, 0, -1, 0}), JxVector3{0, 1, 0, 0});
        mDraw.setCamera(view, projection, JxRect{0, 0, 64, 64}, 100.0f);
        auto* volume = dynamic_cast<cLightVolumeBounded*>(light.getVolume());
        return volume && volume->isCameraInside(&mDraw);
    };
    // A point light of end 100: a sphere of 108.23922.
    uPointLight point;
    point.mEnd = 100.0f;
    step(point);
    EXPECT_TRUE(inside(point, JxVector3{113.0f, 0, 0, 0}));
    EXPECT_FALSE(inside(point, JxVector3{125.0f, 0, 0, 0}));
    EXPECT_FALSE(inside(point, JxVector3{-125.0f, 0, 0, 0}));
    EXPECT_TRUE(inside(point, JxVector3{0, 0, 0, 0}));
    // A capsule along x of reach 20: a box of half sizes 70 along x and 20 across.
    uCapsuleLight capsule;
    capsule.mPos0 = {-50, 0, 0, 0};
    capsule.mPos1 = {50, 0, 0, 0};
    capsule.mEnd = 20.0f;
    step(capsule);
    EXPECT_TRUE(inside(capsule, JxVector3{0, 25.0f, 0, 0}));
    EXPECT_FALSE(inside(capsule, JxVector3{0, 35.0f, 0, 0}));
    EXPECT_TRUE(inside(capsule, JxVector3{75.0f, 0, 0, 0}));
    EXPECT_FALSE(inside(capsule, JxVector3{-85.0f, 0, 0, 0}));
    // A spot light down -z with a cone of 90 and end 100: its frustum starts at the light.
    uSpotLight spot;
    spot.mDir = {0, 0, -1, 0};
    spot.mCone = 90.0f;
    spot.mEnd = 100.0f;
    step(spot);
    EXPECT_TRUE(inside(spot, JxVector3{0, 0, -50.0f, 0}));
    EXPECT_TRUE(inside(spot, JxVector3{0, 0, -5.0f, 0}));
    EXPECT_TRUE(inside(spot, JxVector3{0, 0, 5.0f, 0}));
    EXPECT_FALSE(inside(spot, JxVector3{0, 0, 30.0f, 0}));
    EXPECT_FALSE(inside(spot, JxVector3{0, 0, -130.0f, 0}));
    EXPECT_FALSE(inside(spot, JxVector3{90.0f, 0, -50.0f, 0}));
    // The same along -x.
    uSpotLight across;
    across.mDir = {-1, 0, 0, 0};
    across.mCone = 90.0f;
    across.mEnd = 100.0f;
    step(across);
    EXPECT_TRUE(inside(across, JxVector3{-50.0f, 0, 0, 0}));
    EXPECT_TRUE(inside(across, JxVector3{5.0f, 0, 0, 0}));
    EXPECT_FALSE(inside(across, JxVector3{30.0f, 0, 0, 0}));
}

// Culling leaves the light-depth constant: (fade, z - radius, z + radius) with z the view-space
// depth of the light's sphere.
TEST_F(LightContext, CullingGivesTheDepthRangeOfTheLight) {
    JxMatrix44 projection, view;
    setPerspectiveFovRH(projection, 10.0f, 10000.0f, 90.0f * light_test::kDegree, 1.0f);
    setLookAtRH(view, JxVector3{0, 0, 200, 0}, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
    mDraw.setCamera(view, projection, JxRect{0, 0, 64, 64}, 100.0f);
    uPointLight point;
    point.mPos = {0, 0, -300, 0};
    point.mEnd = 100.0f;
    step(point);
    ASSERT_NE(point.getVolume(), nullptr);
    EXPECT_FALSE(point.getVolume()->cull(&mDraw, &point));
    ASSERT_NE(block(628), nullptr);
    EXPECT_FLOAT_EQ(block(628)[0], 1.0f);
    EXPECT_FLOAT_EQ(block(628)[1], 400.0f);
    EXPECT_FLOAT_EQ(block(628)[2], 600.0f);
    // Behind the camera the light is culled.
    point.mPos = {0, 0, 400, 0};
    step(point);
    EXPECT_TRUE(point.getVolume()->cull(&mDraw, &point));
}

TEST(LightBlocks, RangeBoxTransform) {
    uPointLight point;
    point.setLimitRangeEnable(true);
    float box[20] = {};
    const JxMatrix44 frame = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    std::memcpy(box, &frame, sizeof(frame));
    box[16] = 2.0f;
    box[17] = 4.0f;
    box[18] = 8.0f;
    point.setRangeOBB(box);
    step(point);
    EXPECT_EQ(point.getShaderKey(), 0xbde3451cu);
    // Row k = (rotation row k / extent k, -(t . rotation row k) / extent k).
    EXPECT_FLOAT_EQ(reg(point, 5)[1], 0.5f);
    EXPECT_FLOAT_EQ(reg(point, 5)[3], -10.0f);
    EXPECT_FLOAT_EQ(reg(point, 6)[0], -0.25f);
    EXPECT_FLOAT_EQ(reg(point, 6)[3], 2.5f);
    EXPECT_FLOAT_EQ(reg(point, 7)[2], 0.125f);
    EXPECT_FLOAT_EQ(reg(point, 7)[3], -3.75f);
    float out[20];
    ASSERT_TRUE(point.getRangeOBB(out));
    EXPECT_EQ(std::memcmp(out, box, sizeof(box)), 0);

    // Clearing the limit keeps the registers as they were (of the block written then).
    point.setLimitRangeEnable(false);
    EXPECT_FALSE(point.getRangeOBB(out));
    point.move();
    point.move();
    point.moveLate();
    EXPECT_EQ(point.getShaderKey(), 0xc1293518u);
    EXPECT_FLOAT_EQ(reg(point, 7)[3], -3.75f);
}

// Without a shader handle there is no shading for a range box to limit: registers 5-7 stay as
// they were, and an approximate-only capsule has no handle and no volume.
TEST(LightBlocks, ApproximateOnlyLightsWriteNoRangeBox) {
    uPointLight point;
    point.setAttr(uLight::kAttrApproximateOnly | uLight::kAttrLimitRange);
    float box[20] = {};
    const JxMatrix44 id = JxMatrix44::identity();
    std::memcpy(box, &id, sizeof(id));
    box[16] = box[17] = box[18] = 2.0f;
    point.setRangeOBB(box);
    step(point);
    EXPECT_EQ(point.getShaderKey(), 0u);
    for (uint32_t i = 20; i < 32; ++i) EXPECT_EQ(point.getConstants()[i], 0.0f) << i;
    uCapsuleLight capsule;
    capsule.setAttr(uLight::kAttrApproximateOnly);
    step(capsule);
    EXPECT_EQ(capsule.getShaderKey(), 0u);
    EXPECT_EQ(capsule.getVolume(), nullptr);
}

// A range box with an extent of zero admits nothing instead of dividing by zero.
TEST(LightGuards, ZeroExtentRangeBox) {
    uSpotLight spot;
    spot.setLimitRangeEnable(true);
    float box[20] = {};
    const JxMatrix44 id = JxMatrix44::identity();
    std::memcpy(box, &id, sizeof(id));
    box[16] = 0.0f;
    box[17] = 1.0f;
    box[18] = 1.0f;
    spot.setRangeOBB(box);
    step(spot);
    expectFiniteBlocks(spot);
    float out[3];
    const float p[3] = {0, 0, 50}, n[3] = {0, 0, -1};
    gpu::evaluateLight(LightShape::SpotRange, reinterpret_cast<const float(*)[4]>(spot.getConstants()), p,
                       n, out);
    EXPECT_EQ(out[0], 0.0f);
}

// --- infinite, ambient, hemisphere, back and cube-map lights -------------------------------------

TEST(InfiniteLight, BlocksAndHandles) {
    uInfiniteLight sun;
    sun.mDir = {0, -1, 0, 0};
    sun.mColor = {0.8f, 0.6f, 0.4f, 0};
    sun.mBalance = 0.5f;
    sun.mShadowWeight1 = 0.25f;
    const struct {
        int32_t mode;
        uint32_t handle;
        float scale;
    } modes[] = {{0, 0x56272514, 1.0f}, {1, 0x4a0fb517, 1.0f}, {2, 0x7253c516, 1.0f},
                 {3, 0x705ce515, 0.75f}, {7, 0x56272514, 1.0f}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        sun.mMode = m.mode;
        step(sun);
        EXPECT_EQ(sun.getShaderKey(), m.handle);
        EXPECT_EQ(sun.getApproxShaderKey(), 0x53349521u);
        EXPECT_FLOAT_EQ(reg(sun, 1)[1], -1.0f);
        EXPECT_FLOAT_EQ(reg(sun, 1)[3], 0.25f);
        EXPECT_FLOAT_EQ(reg(sun, 2)[0], 0.8f * m.scale);
        EXPECT_FLOAT_EQ(reg(sun, 2)[3], 1.5f);
        const float* b = sun.getApproxConstants();
        EXPECT_FLOAT_EQ(b[1], -1.0e9f);
        EXPECT_EQ(b[5], 0.0f);
        EXPECT_EQ(b[14], -8.0f);
        EXPECT_EQ(b[15], 1.0f);
        EXPECT_EQ(b[16], 1.0f);
    }
    // Block B: the untransformed direction 1.0e9 away and no direction of its own.
    uInfiniteLight slant;
    slant.mDir = {0.6f, 0.0f, -0.8f, 0};
    step(slant);
    EXPECT_FLOAT_EQ(reg(slant, 1)[0], 0.6f);
    EXPECT_FLOAT_EQ(reg(slant, 1)[2], -0.8f);
    const float* sb = slant.getApproxConstants();
    EXPECT_FLOAT_EQ(sb[0], 0.6e9f);
    EXPECT_EQ(sb[1], 0.0f);
    EXPECT_FLOAT_EQ(sb[2], -0.8e9f);
    for (int i = 4; i < 7; ++i) EXPECT_EQ(sb[i], 0.0f) << i;
    // A negative light negates the colour of both blocks, not its harmonics.
    sun.mMode = 0;
    sun.setAttr(sun.getAttr() | uLight::kAttrNegative);
    step(sun);
    EXPECT_FLOAT_EQ(reg(sun, 2)[0], -0.8f);
    EXPECT_FLOAT_EQ(sun.getApproxConstants()[8], -0.8f);
    LightSH sh{};
    const float sphere[4] = {0, 0, 0, 1};
    ASSERT_TRUE(sun.addApproximateLighting(nullptr, sphere, &sh));
    JxSHCoefficients r, g, b;
    shEvalDirectionalLight(sun.mDir, sun.mColor, r, g, b);
    EXPECT_FLOAT_EQ(sh.c[0], r[0]);
    EXPECT_FLOAT_EQ(sh.c[12 + 1], g[1]);
    EXPECT_FLOAT_EQ(sh.c[24 + 2], b[2]);
    // Approximate only: no handles; camera-relative without a camera keeps mDir.
    sun.setAttr(uLight::kAttrApproximateOnly | uLight::kAttrCameraRelative);
    step(sun);
    EXPECT_EQ(sun.getShaderKey(), 0u);
    EXPECT_EQ(sun.getApproxShaderKey(), 0u);
    EXPECT_FLOAT_EQ(reg(sun, 1)[1], -1.0f);
}

// A camera-relative direction is given in the view of viewport 0's camera: the camera's forward
// becomes (0, 0, -1), its right (1, 0, 0); block B keeps the direction as given.
TEST(InfiniteLight, ACameraRelativeDirectionTurnsWithTheView) {
    sCamera cameras;
    light_test::LookAtCamera camera;
    camera.mCameraPos = {0, 0, 0, 0};
    camera.mTargetPos = {1, -1, -1, 0};
    camera.mCameraUp = {0, 1, 0, 0};
    cameras.getViewport(0).mpCamera = &camera;
    const float k = 1.0f / std::sqrt(3.0f), h = 1.0f / std::sqrt(2.0f);
    const struct {
        JxVector3 dir, view;
    } cases[] = {{{k, -k, -k, 0}, {0, 0, -1, 0}}, {{h, 0, h, 0}, {1, 0, 0, 0}}};
    for (const auto& c : cases) {
        uInfiniteLight sun;
        sun.mDir = c.dir;
        sun.setAttr(uLight::kAttrKindDefault | uLight::kAttrCameraRelative);
        step(sun);
        EXPECT_NEAR(reg(sun, 1)[0], c.view.x, 1e-5f);
        EXPECT_NEAR(reg(sun, 1)[1], c.view.y, 1e-5f);
        EXPECT_NEAR(reg(sun, 1)[2], c.view.z, 1e-5f);
        EXPECT_FLOAT_EQ(sun.getApproxConstants()[0], c.dir.x * 1.0e9f);
        // Without the flag the direction is the world's.
        sun.setAttr(uLight::kAttrKindDefault | uLight::kAttrNegative);
        step(sun);
        EXPECT_FLOAT_EQ(reg(sun, 1)[0], c.dir.x);
        EXPECT_FLOAT_EQ(reg(sun, 1)[2], c.dir.z);
    }
    cameras.getViewport(0).mpCamera = nullptr;
}

TEST(InfiniteLight, ZeroDirectionStaysFinite) {
    uInfiniteLight sun;
    sun.mDir = {0, 0, 0, 0};
    step(sun);
    expectFiniteBlocks(sun);
    float out[3];
    const float p[3] = {0, 0, 0}, n[3] = {0, 1, 0};
    gpu::evaluateLight(LightShape::Infinite, reinterpret_cast<const float(*)[4]>(sun.getConstants()), p, n,
                       out);
    EXPECT_EQ(out[0], 0.0f);
}

TEST(ApproximateLights, HemisphereBackAndAmbient) {
    uHemiSphereLight sky;
    EXPECT_EQ(sky.getAttr(), uLight::kAttrApproximateOnly);
    LightSH sh{};
    const float sphere[4] = {0, 0, 0, 1};
    ASSERT_TRUE(sky.addApproximateLighting(nullptr, sphere, &sh));
    JxSHCoefficients r, g, b;
    shEvalHemisphereLight(JxVector3{0, 1, 0, 0}, JxVector3{1, 1, 1, 0}, JxVector3{0, 0, 0, 0}, r, g, b);
    for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(sh.c[k], r[k]) << k;
    const uint32_t buffer = sky.getBufferIndex();
    sky.move();
    EXPECT_EQ(sky.getBufferIndex(), buffer);

    // The back light shines along the negated third column of the context's view matrix.
    uBackLight back;
    back.mColor = {1, 1, 1, 0};
    ASSERT_TRUE(back.addApproximateLighting(nullptr, sphere, &sh));
    shEvalDirectionalLight(JxVector3{0, 0, -1, 0}, back.mColor, r, g, b);
    EXPECT_FLOAT_EQ(sh.c[2], r[2]);

    uAmbientLight ambient;
    EXPECT_EQ(ambient.mColor.x, 0.0f);
    EXPECT_EQ(ambient.mEnvMapAtten, 0.75f);
    std::memset(&sh, 0x5a, sizeof(sh));
    const LightSH before = sh;
    EXPECT_TRUE(ambient.addApproximateLighting(nullptr, sphere, &sh));
    EXPECT_EQ(std::memcmp(&sh, &before, sizeof(sh)), 0);
    step(ambient);
    EXPECT_EQ(ambient.getShaderKey(), 0u);
}

// The spherical harmonics of one light, turned into the ambient polynomial, light a surface
// facing the light fully and one facing away hardly; the hemisphere blends its two colours.
TEST(ApproximateLights, HarmonicsThroughTheAmbientPolynomial) {
    auto irradiance = [](const LightSH& sh, const float n[3]) {
        light_test::AmbientBlock block{};
        light_test::ambientBlockOf(&sh, JxVector3{0, 0, 0, 0}, block.f);
        float out[3];
        gpu::evaluateAmbient(reinterpret_cast<const float(*)[4]>(block.f), n, out);
        return out[0];
    };
    uPointLight point;
    point.mPos = {0, 0, 500, 0};
    point.mColor = {1, 1, 1, 0};
    step(point);
    LightSH sh{};
    const float sphere[4] = {0, 0, 0, 10};
    ASSERT_TRUE(point.addApproximateLighting(nullptr, sphere, &sh));
    const float towards[3] = {0, 0, 1}, away[3] = {0, 0, -1}, side[3] = {1, 0, 0};
    // At 490 beyond the receiver's radius the falloff of (100, 3000) leaves 0.8655.
    const float f = uPointLight::distanceFalloff(490.0f, 100.0f, 3000.0f);
    EXPECT_NEAR(irradiance(sh, towards), f, 0.01f);
    EXPECT_LT(irradiance(sh, away), 0.1f * f);

    uHemiSphereLight sky;
    sky.mColor = {0.8f, 0.8f, 0.8f, 0};
    sky.mRevColor = {0.2f, 0.2f, 0.2f, 0};
    ASSERT_TRUE(sky.addApproximateLighting(nullptr, sphere, &sh));
    const float up[3] = {0, 1, 0}, down[3] = {0, -1, 0};
    const float eUp = irradiance(sh, up), eDown = irradiance(sh, down), eSide = irradiance(sh, side);
    EXPECT_GT(eUp, eSide);
    EXPECT_GT(eSide, eDown);
    EXPECT_NEAR(eSide, (eUp + eDown) * 0.5f, 1e-4f);
    EXPECT_NEAR(eUp - eDown, 0.6f, 1e-3f);
}

TEST(ApproximateLights, CubeMapWithoutTextureGivesNothing) {
    uCubeMapLight cube;
    EXPECT_EQ(cube.getAttr(), uLight::kAttrApproximateOnly);
    EXPECT_EQ(uBackLight().getAttr(), uLight::kAttrApproximateOnly);
    LightSH sh{};
    const float sphere[4] = {0, 0, 0, 1};
    EXPECT_FALSE(cube.addApproximateLighting(nullptr, sphere, &sh));
    cube.setCubeMap(nullptr);
    EXPECT_EQ(cube.getCubeMap(), nullptr);
    uPointCubeMapLight local;
    EXPECT_FALSE(local.addApproximateLighting(nullptr, sphere, &sh));
}

// --- point and spot lights ------------------------------------------------------------------

TEST(PointLight, BlocksBoundsAndHandles) {
    uPointLight point;
    point.mPos = {10, 20, 30, 0};
    point.mStart = 100.0f;
    point.mEnd = 300.0f;
    point.mColor = {1.0f, 0.5f, 0.25f, 0};
    point.mBalance = -0.5f;
    step(point);
    EXPECT_EQ(point.getSphere()[3], 300.0f);
    const JxVector3* aabb = point.getAABB();
    const float corners[6] = {aabb[0].x, aabb[0].y, aabb[0].z, aabb[1].x, aabb[1].y, aabb[1].z};
    const float expectedCorners[6] = {-290, -280, -270, 310, 320, 330};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(corners[i], expectedCorners[i]) << i;
    EXPECT_EQ(reg(point, 0)[2], 30.0f);
    EXPECT_EQ(reg(point, 0)[3], 1.0f);
    EXPECT_EQ(reg(point, 2)[3], 0.5f);
    EXPECT_FLOAT_EQ(reg(point, 3)[1], 1.0f / 200.0f);
    EXPECT_EQ(reg(point, 3)[2], -8.0f);
    EXPECT_EQ(reg(point, 8)[0], 1.0f);  // projection rotation of (0, 0, 0)
    // Block B: no direction, the spot form's edge, colour scaled by the balance in every mode.
    const float* b = point.getApproxConstants();
    EXPECT_EQ(b[16], 1.0f);
    EXPECT_FLOAT_EQ(b[8], 0.75f);
    const struct {
        int32_t mode;
        bool limited;
        uint32_t handle;
    } cases[] = {{0, false, 0xc1293518}, {1, false, 0xf6b6551a}, {2, false, 0xceea251b},
                 {3, false, 0xcce50519}, {0, true, 0xbde3451c},  {1, true, 0x56a6451e},
                 {2, true, 0x6eef251f},  {3, true, 0xfcde251d},  {9, true, 0xbde3451c}};
    for (const auto& c : cases) EXPECT_EQ(uPointLight::handleOfMode(c.mode, c.limited), c.handle);
}

TEST(PointLight, FalloffAndHarmonics) {
    const struct {
        float d, expected;
    } ramp[] = {{0, 1}, {99.9f, 1}, {100, 1}, {200, 0.5f}, {300, 0}, {301, 0}};
    for (const auto& r : ramp) EXPECT_FLOAT_EQ(uPointLight::distanceFalloff(r.d, 100, 300), r.expected) << r.d;

    uPointLight point;
    point.mStart = 100.0f;
    point.mEnd = 300.0f;
    step(point);
    LightSH sh{};
    // The receiver touches the end exactly: still lit (by nothing, at the end of the ramp).
    const float touching[4] = {400, 0, 0, 100};
    EXPECT_TRUE(point.addApproximateLighting(nullptr, touching, &sh));
    const float beyond[4] = {401, 0, 0, 100};
    EXPECT_FALSE(point.addApproximateLighting(nullptr, beyond, &sh));
    // A receiver at the light takes the direction (1, 0, 0).
    const float at[4] = {0, 0, 0, 5};
    ASSERT_TRUE(point.addApproximateLighting(nullptr, at, &sh));
    JxSHCoefficients r, g, b;
    shEvalDirectionalLight(JxVector3{1, 0, 0, 0}, point.mColor, r, g, b);
    EXPECT_FLOAT_EQ(sh.c[3], r[3]);
}

// A falloff of no length (start = end) is a hard edge, never a division by zero.
TEST(LightGuards, ZeroRange) {
    EXPECT_EQ(uPointLight::distanceFalloff(100, 100, 100), 1.0f);
    EXPECT_EQ(uPointLight::distanceFalloff(100.5f, 100, 100), 0.0f);
    uPointLight point;
    point.mStart = point.mEnd = 0.0f;
    uSpotLight spot;
    spot.mStart = spot.mEnd = 0.0f;
    uCapsuleLight capsule;
    capsule.mStart = capsule.mEnd = 50.0f;
    for (uLight* light : std::initializer_list<uLight*>{&point, &spot, &capsule}) {
        step(*light);
        expectFiniteBlocks(*light);
        LightSH sh{};
        const float sphere[4] = {0, 0, 0, 0};
        light->addApproximateLighting(nullptr, sphere, &sh);
        EXPECT_TRUE(finite(sh.c, 36));
    }
    // The device's falloff 1 - (d - start) y is gone a hair past the start.
    EXPECT_LE(1.0f - 0.001f * reg(point, 3)[1], 0.0f);
    EXPECT_LE(1.0f - 0.001f * reg(spot, 3)[1], 0.0f);
}

TEST(SpotLight, BlocksAndBounds) {
    uSpotLight spot;
    spot.mPos = {0, 100, 0, 0};
    spot.mDir = {0, -1, 0, 0};
    spot.mCone = 90.0f;
    spot.mSpread = 30.0f;
    spot.mEnd = 100.0f;
    spot.mStart = 20.0f;
    spot.mFalloff = 2.0f;
    step(spot);
    const float t = std::tan(45.0f * light_test::kDegree);
    EXPECT_FLOAT_EQ(spot.getSphere()[1], 50.0f);
    EXPECT_FLOAT_EQ(spot.getSphere()[3], 100.0f * std::sqrt(t * t + 0.25f));
    EXPECT_FLOAT_EQ(reg(spot, 1)[1], -1.0f);
    EXPECT_FLOAT_EQ(reg(spot, 3)[2], std::cos(45.0f * light_test::kDegree));
    EXPECT_FLOAT_EQ(reg(spot, 3)[3], 1.0f / (std::cos(30.0f * light_test::kDegree) -
                                             std::cos(45.0f * light_test::kDegree)));
    EXPECT_EQ(reg(spot, 4)[0], 2.0f);
    EXPECT_EQ(reg(spot, 8)[0], 1.0f);  // identity without a projected texture
    EXPECT_EQ(spot.getShaderKey(), 0xafb78520u);
    EXPECT_EQ(uSpotLight::handleOfMode(3, false), 0x53349521u);
    EXPECT_EQ(uSpotLight::handleOfMode(2, true), 0xa0fcf527u);
    // Target mode aiming at its own position keeps the zero direction.
    spot.mTargetMode = true;
    spot.mTargetPos = spot.mPos;
    step(spot);
    EXPECT_EQ(spot.getWorldDirection().x, 0.0f);
    EXPECT_EQ(spot.getWorldDirection().y, 0.0f);
    expectFiniteBlocks(spot);
}

TEST(SpotLight, ConeAndHarmonics) {
    const struct {
        float k, expected;
    } cone[] = {{0.5f, 0}, {0.8f, 0}, {0.85f, 0.5f}, {0.9f, 1}, {1.0f, 1}};
    for (const auto& c : cone) EXPECT_NEAR(uSpotLight::coneFactor(c.k, 0.8f, 0.9f), c.expected, 1e-5f) << c.k;
    EXPECT_EQ(uSpotLight::coneFactor(0.85f, 0.85f, 0.85f), 1.0f);  // no soft edge

    uSpotLight spot;
    spot.mPos = {0, 0, 0, 0};
    spot.mDir = {0, 0, 1, 0};
    spot.mCone = 60.0f;
    spot.mSpread = 20.0f;
    spot.mStart = 100.0f;
    spot.mEnd = 1000.0f;
    step(spot);
    LightSH sh{};
    const float ahead[4] = {0, 0, 500, 10};
    ASSERT_TRUE(spot.addApproximateLighting(nullptr, ahead, &sh));
    JxSHCoefficients r, g, b;
    const float f = uPointLight::distanceFalloff(490, 100, 1000);
    shEvalDirectionalLight(JxVector3{0, 0, -1, 0}, vecScale(spot.mColor, f), r, g, b);
    EXPECT_NEAR(sh.c[2], r[2], 1e-5f);
    const float aside[4] = {500, 0, 100, 10};
    EXPECT_FALSE(spot.addApproximateLighting(nullptr, aside, &sh));
    // A receiver touching the end still answers; one past it does not.
    const float touching[4] = {0, 0, 1010, 10}, past[4] = {0, 0, 1011, 10};
    EXPECT_TRUE(spot.addApproximateLighting(nullptr, touching, &sh));
    EXPECT_FALSE(spot.addApproximateLighting(nullptr, past, &sh));
    // In the soft edge (25 degrees off the axis, between the inner 20 and the outer 30) the
    // cone factor (k - outer) / (inner - outer) scales the distance falloff.
    const float off = 25.0f * light_test::kDegree;
    const float edge[4] = {500 * std::sin(off), 0, 500 * std::cos(off), 10};
    ASSERT_TRUE(spot.addApproximateLighting(nullptr, edge, &sh));
    const float outer = std::cos(30.0f * light_test::kDegree);
    const float inner = std::cos(20.0f * light_test::kDegree);
    const float fe = f * (std::cos(off) - outer) / (inner - outer);
    const JxVector3 towards = {-std::sin(off), 0, -std::cos(off), 0};
    shEvalDirectionalLight(towards, vecScale(spot.mColor, fe), r, g, b);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(sh.c[k], r[k], 1e-5f) << k;
}

// The projected texture: registers 8-11 take a world point (as a row) to texture coordinates;
// the cone's axis is the texture's centre, its edge the texture's edge scaled by the wrap, the
// world's up the top of the texture.
TEST(SpotLight, TheProjectedTextureFollowsTheConeAndTheWrap) {
    uSpotLight spot;
    spot.mPos = {0, 0, 0, 0};
    spot.mDir = {1, 0, 0, 0};
    spot.mCone = 60.0f;
    spot.mEnd = 1000.0f;
    spot.mProjectionWrap = 2.0f;
    spot.setProjectionTexture(new rTexture);  // no resource system: the light holds the only count
    step(spot);
    const float* m = reg(spot, 8);
    auto uv = [&](float x, float y, float z) {
        const float u = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float v = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
        return std::pair<float, float>{u / w, v / w};
    };
    const float edge = 500.0f * std::tan(30.0f * light_test::kDegree);
    const auto axis = uv(500, 0, 0), top = uv(500, edge, 0), side = uv(500, 0, edge);
    EXPECT_NEAR(axis.first, 0.5f, 1e-4f);
    EXPECT_NEAR(axis.second, 0.5f, 1e-4f);
    EXPECT_NEAR(top.first, 0.5f, 1e-4f);
    EXPECT_NEAR(top.second, 0.5f - 0.5f * 2.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(side.first - 0.5f), 0.5f * 2.0f, 1e-4f);
    EXPECT_NEAR(side.second, 0.5f, 1e-4f);
}

// A cone of no width and an end at the projection's near plane give finite matrices.
TEST(LightGuards, ZeroConeAngle) {
    uSpotLight spot;
    spot.mCone = 0.0f;
    spot.mSpread = 0.0f;
    spot.mEnd = 10.0f;
    auto* texture = new rTexture;
    spot.setProjectionTexture(texture);  // no resource system: the light holds the only count
    step(spot);
    expectFiniteBlocks(spot);
    EXPECT_FLOAT_EQ(reg(spot, 3)[3], 1.0f / kJxEpsilon);
    auto* volume = dynamic_cast<cLightVolumeCone*>(spot.getVolume());
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(finite(&volume->getShapeMatrix().m[0][0], 16));
    EXPECT_TRUE(finite(&volume->getFrustum()[0].x, 24));
    LightSH sh{};
    const float ahead[4] = {0, 0, 5, 1};
    spot.addApproximateLighting(nullptr, ahead, &sh);
    EXPECT_TRUE(finite(sh.c, 36));
}

TEST(PointLight, ParentsAndOriginShift) {
    uLight::setJointSource([](cUnit*, int32_t joint, JxMatrix44* out) {
        *out = JxMatrix44::identity();
        out->m[3][0] = float(joint) * 100.0f;
        return true;
    });
    light_test::LookAtCamera parent;
    parent.setState(cUnit::kStateActive);
    uPointLight point;
    point.mPos = {1, 2, 3, 0};
    point.mpParent = &parent;
    point.mParentNo = 2;
    step(point);
    EXPECT_EQ(point.getWorldPosition().x, 201.0f);
    point.shiftOrigin(JxVector3{5, 5, 5, 0}, 0);
    EXPECT_EQ(point.mPos.x, 1.0f);  // hangs on a parent: stays
    parent.setState(cUnit::kStateDying);
    step(point);
    EXPECT_EQ(point.mpParent, nullptr);
    EXPECT_EQ(point.getWorldPosition().x, 1.0f);
    point.shiftOrigin(JxVector3{5, 5, 5, 0}, 0);
    EXPECT_EQ(point.mPos.x, 6.0f);

    uSpotLight spot;
    spot.mpParent = &parent;
    spot.shiftOrigin(JxVector3{1, 1, 1, 0}, 0);
    EXPECT_EQ(spot.mPos.x, 0.0f);
    EXPECT_EQ(spot.mTargetPos.z, 2.0f);

    uCapsuleLight capsule;
    capsule.shiftOrigin(JxVector3{1, 2, 3, 0}, 0);
    EXPECT_EQ(capsule.mPos0.z, 3.0f);
    EXPECT_EQ(capsule.mPos1.x, 2.0f);
    capsule.mpParent = &parent;
    capsule.shiftOrigin(JxVector3{1, 2, 3, 0}, 0);
    EXPECT_EQ(capsule.mPos0.z, 3.0f);
    uCuboidLight cuboid;
    cuboid.shiftOrigin(JxVector3{1, 2, 3, 0}, 0);
    EXPECT_EQ(cuboid.mPos.x, 1.0f);
    EXPECT_EQ(cuboid.mPos.y, 1002.0f);
    uLight::setJointSource(nullptr);
}

// A parent joint turns the spot light's direction (without its translation, normalised against
// its scale); a target whose unit ended is dropped even when the light does not aim at it.
TEST(SpotLight, AParentTurnsTheDirectionAndAnEndedTargetIsDropped) {
    uLight::setJointSource([](cUnit*, int32_t, JxMatrix44* out) {
        // A quarter turn about y, scaled by 2, moved up by 100.
        *out = JxMatrix44{{{0, 0, -2, 0}, {0, 2, 0, 0}, {2, 0, 0, 0}, {0, 100, 0, 1}}};
        return true;
    });
    light_test::LookAtCamera parent, target;
    parent.setState(cUnit::kStateActive);
    target.setState(cUnit::kStateDying);
    uSpotLight spot;
    spot.mPos = {0, 0, 0, 0};
    spot.mDir = {0, 0, 1, 0};
    spot.mpParent = &parent;
    spot.mpTarget = &target;
    step(spot);
    EXPECT_FLOAT_EQ(spot.getWorldPosition().y, 100.0f);
    EXPECT_NEAR(spot.getWorldDirection().x, 1.0f, 1e-6f);
    EXPECT_NEAR(spot.getWorldDirection().y, 0.0f, 1e-6f);
    EXPECT_NEAR(spot.getWorldDirection().z, 0.0f, 1e-6f);
    EXPECT_EQ(spot.mpTarget, nullptr);
    EXPECT_EQ(spot.mpParent, &parent);
    uLight::setJointSource(nullptr);
}

// --- capsule, cuboid and local cube-map lights ------------------------------------------------

TEST(CapsuleLight, BlocksAndBounds) {
    uCapsuleLight capsule;
    capsule.mPos0 = {0, 0, 0, 0};
    capsule.mPos1 = {100, 0, 0, 0};
    capsule.mEnd = 50.0f;
    capsule.mStart = 10.0f;
    capsule.mColor = {1, 1, 1, 0};
    capsule.mBalance = 1.0f;
    for (int32_t mode : {0, 1, 3}) {
        capsule.mMode = mode;
        step(capsule);
        EXPECT_FLOAT_EQ(reg(capsule, 2)[0], 0.5f) << mode;
        EXPECT_EQ(capsule.getShaderKey(), 0x50219528u);
        EXPECT_EQ(capsule.getApproxShaderKey(), 0u);
    }
    EXPECT_EQ(capsule.getAABB()[0].x, -50.0f);
    EXPECT_EQ(capsule.getAABB()[1].x, 150.0f);
    EXPECT_FLOAT_EQ(capsule.getSphere()[3], std::sqrt(100.0f * 100.0f + 2 * 50.0f * 50.0f));
    EXPECT_EQ(reg(capsule, 1)[0], 100.0f);
    EXPECT_FLOAT_EQ(reg(capsule, 3)[1], 1.0f / 40.0f);
    // The device's capsule distance: the closest point of the segment.
    const float n[3] = {0, 1, 0};
    float near[3], far[3], end[3];
    const auto* block = reinterpret_cast<const float(*)[4]>(capsule.getConstants());
    const float above[3] = {50, 5, 0}, aboveFar[3] = {50, 30, 0}, pastEnd[3] = {130, 5, 0};
    gpu::evaluateLight(LightShape::Capsule, block, above, n, near);
    gpu::evaluateLight(LightShape::Capsule, block, aboveFar, n, far);
    gpu::evaluateLight(LightShape::Capsule, block, pastEnd, n, end);
    EXPECT_FLOAT_EQ(near[0], 0.0f);  // the light is below the surface's normal... from above
    const float below[3] = {50, -5, 0}, belowFar[3] = {50, -30, 0};
    gpu::evaluateLight(LightShape::Capsule, block, below, n, near);
    gpu::evaluateLight(LightShape::Capsule, block, belowFar, n, far);
    EXPECT_FLOAT_EQ(near[0], 0.5f);  // within the start, straight up
    EXPECT_FLOAT_EQ(far[0], 0.5f * 0.5f);
    EXPECT_LT(end[0], 1e-6f);
}

// Ends that coincide: the box of the volume stands along z, the light acts as a point.
TEST(LightGuards, DegenerateCapsule) {
    uCapsuleLight capsule;
    capsule.mPos0 = capsule.mPos1 = {10, 10, 10, 0};
    capsule.mEnd = 100.0f;
    step(capsule);
    expectFiniteBlocks(capsule);
    auto* volume = dynamic_cast<cLightVolumeCapsule*>(capsule.getVolume());
    ASSERT_NE(volume, nullptr);
    JxVector3 extent;
    const JxMatrix44& box = volume->getBox(&extent);
    EXPECT_TRUE(finite(&box.m[0][0], 16));
    EXPECT_FLOAT_EQ(box.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(extent.z, 100.0f);
    float out[3];
    const float p[3] = {10, 60, 10}, n[3] = {0, -1, 0};
    gpu::evaluateLight(LightShape::Capsule, reinterpret_cast<const float(*)[4]>(capsule.getConstants()), p,
                       n, out);
    EXPECT_TRUE(finite(out, 3));
    EXPECT_GT(out[0], 0.0f);
}

TEST(CuboidLight, BlocksAndRamps) {
    uCuboidLight cuboid;
    step(cuboid);
    EXPECT_EQ(cuboid.getAttr(), 0x40u);
    EXPECT_EQ(cuboid.getShaderKey(), 0x2c113529u);
    EXPECT_EQ(cuboid.getApproxShaderKey(), 0x233a352au);
    EXPECT_FLOAT_EQ(cuboid.getSphere()[2], 1525.0f);
    EXPECT_FLOAT_EQ(cuboid.getSphere()[3], std::sqrt(500.0f * 500.0f * 2 + 1475.0f * 1475.0f));
    EXPECT_FLOAT_EQ(reg(cuboid, 1)[2], -1.0f);
    EXPECT_FLOAT_EQ(reg(cuboid, 3)[1], 0.8f);
    EXPECT_FLOAT_EQ(reg(cuboid, 3)[2], 50.0f / 2950.0f);
    EXPECT_FLOAT_EQ(reg(cuboid, 3)[3], 1950.0f / 2950.0f);
    const struct {
        float d, expected;
    } ramp[] = {{0, 0}, {50, 0}, {75, 0.5f}, {100, 1}, {1000, 1}, {2500, 0.5f}, {3000, 0}, {3100, 0}};
    for (const auto& r : ramp) EXPECT_NEAR(cuboid.rampAt(r.d), r.expected, 1e-5f) << r.d;
    EXPECT_FALSE(cuboid.getShadowFrame(nullptr, nullptr));
    cuboid.mProjectionWrap = 2.0f;
    step(cuboid);
    EXPECT_FLOAT_EQ(reg(cuboid, 3)[0], 2.0f);
    EXPECT_FLOAT_EQ(reg(cuboid, 3)[1], 1.6f);
    cuboid.mProjectionWrap = 1.0f;
    step(cuboid);

    // The device: full inside the box away from its sides, soft at the side, nothing outside.
    const auto* block = reinterpret_cast<const float(*)[4]>(cuboid.getConstants());
    const float n[3] = {0, 0, -1};
    float centre[3], edge[3], outside[3], tooFar[3];
    const float pc[3] = {0, 1000, 1000}, pe[3] = {450, 1000, 1000}, po[3] = {600, 1000, 1000},
                pf[3] = {0, 1000, 3100};
    gpu::evaluateLight(LightShape::Cuboid, block, pc, n, centre);
    gpu::evaluateLight(LightShape::Cuboid, block, pe, n, edge);
    gpu::evaluateLight(LightShape::Cuboid, block, po, n, outside);
    gpu::evaluateLight(LightShape::Cuboid, block, pf, n, tooFar);
    EXPECT_NEAR(centre[0], 1.0f, 1e-4f);
    EXPECT_NEAR(edge[0], 0.5f, 1e-3f);
    EXPECT_EQ(outside[0], 0.0f);
    EXPECT_EQ(tooFar[0], 0.0f);
}

// A box of no depth, width or height, or an up vector along the light, stays finite.
TEST(LightGuards, DegenerateCuboid) {
    uCuboidLight cuboid;
    cuboid.mIncreaseStart = cuboid.mIncreaseEnd = cuboid.mDecreaseStart = cuboid.mDecreaseEnd = 100.0f;
    cuboid.mWidth = 0.0f;
    cuboid.mHeight = 0.0f;
    cuboid.mUpDir = cuboid.mDir;
    cuboid.mSpread = 0.0f;
    step(cuboid);
    expectFiniteBlocks(cuboid);
    auto* volume = dynamic_cast<cLightVolumeCuboid*>(cuboid.getVolume());
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(finite(&volume->getShapeMatrix().m[0][0], 16));
    float out[3];
    const float p[3] = {0, 1000, 100}, n[3] = {0, 0, -1};
    gpu::evaluateLight(LightShape::Cuboid, reinterpret_cast<const float(*)[4]>(cuboid.getConstants()), p, n,
                       out);
    EXPECT_TRUE(finite(out, 3));
}

TEST(CuboidCubeMapLight, CentreAnglesAndDecay) {
    uCuboidCubeMapLight box;
    box.setAngle(JxVector3{0.0f, 0.0f, kJxHalfPi, 0.0f});  // a quarter turn about z
    box.mTopFace = 600.0f;
    box.mBottomFace = 400.0f;
    const JxVector3 expected = box.getTrueCenter();
    box.adjustCenter();
    EXPECT_NEAR(box.mCenter.x, expected.x, 1e-3f);
    EXPECT_NEAR(std::fabs(box.mCenter.x) + std::fabs(box.mCenter.y), 100.0f, 1e-3f);
    EXPECT_EQ(box.mTopFace, 500.0f);
    EXPECT_EQ(box.mBottomFace, 500.0f);
    const JxVector3 angles = box.getAngle();
    EXPECT_NEAR(angles.z, kJxHalfPi, 1e-4f);
    EXPECT_GE(box.mQuat.w, 0.0f);

    step(box);
    EXPECT_FLOAT_EQ(box.getSphere()[3], std::sqrt(3.0f) * 500.0f);
    // A zero face pair cannot be inverted: the identity stands in.
    box.mLeftFace = box.mRightFace = 0.0f;
    box.mDecayStart = {1.0f, 1.0f, 1.0f, 0.0f};
    step(box);
    const JxMatrix44 id = JxMatrix44::identity();
    EXPECT_EQ(std::memcmp(&box.getInverseBoxMatrix(), &id, sizeof(id)), 0);
    expectFiniteBlocks(box);
    // A fade starting at the faces is a hard edge: full inside, finite on the face itself.
    box.setCubeMap(new rTexture);  // no resource system: the light holds the only count
    box.FactorR[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    LightSH sh{};
    const float inside[4] = {0.25f, 0.25f, 0.25f, 0.0f}, onFace[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(box.addApproximateLighting(nullptr, inside, &sh));
    EXPECT_FLOAT_EQ(sh.c[0], 1.0f);
    ASSERT_TRUE(box.addApproximateLighting(nullptr, onFace, &sh));
    EXPECT_TRUE(finite(sh.c, 36));
}

// The faces place the box (right +x, top +y, back +z) and its turn; the inverse box matrix takes
// the world to the unit box, and the fade starts at the decay start of each half size.
TEST(CuboidCubeMapLight, FacesPlaceTheBoxAndTheFadeStartsAtTheDecay) {
    uCuboidCubeMapLight box;
    box.mCenter = {10, 20, 30, 0};
    box.mRightFace = 700.0f;
    box.mLeftFace = 300.0f;
    box.mTopFace = 600.0f;
    box.mBottomFace = 400.0f;
    box.mBackFace = 800.0f;
    box.mFrontFace = 200.0f;
    const JxVector3 centre = box.getTrueCenter();
    EXPECT_FLOAT_EQ(centre.x, 210.0f);
    EXPECT_FLOAT_EQ(centre.y, 120.0f);
    EXPECT_FLOAT_EQ(centre.z, 330.0f);

    // A quarter turn about z: the box's x axis runs along world +y, its y axis along world -x.
    box.setAngle(JxVector3{0.0f, 0.0f, kJxHalfPi, 0.0f});
    box.mRightFace = box.mLeftFace = 200.0f;
    box.mTopFace = box.mBottomFace = 100.0f;
    box.mBackFace = box.mFrontFace = 50.0f;
    box.mDecayStart = {0.5f, 0.5f, 0.5f, 0.0f};
    step(box);
    const struct {
        JxVector3 world, local;
    } corners[] = {{{10, 220, 30, 0}, {1, 0, 0, 0}},
                   {{-90, 20, 30, 0}, {0, 1, 0, 0}},
                   {{10, 20, 80, 0}, {0, 0, 1, 0}}};
    for (const auto& c : corners) {
        const JxVector3 l = transformPoint(box.getInverseBoxMatrix(), c.world);
        EXPECT_NEAR(l.x, c.local.x, 1e-4f);
        EXPECT_NEAR(l.y, c.local.y, 1e-4f);
        EXPECT_NEAR(l.z, c.local.z, 1e-4f);
    }
    box.setCubeMap(new rTexture);  // no resource system: the light holds the only count
    box.FactorR[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    LightSH sh{};
    // Three quarters out along the box's x axis: 1 - 2 (0.75 - 0.5).
    const float fading[4] = {10.0f, 20.0f + 0.75f * 200.0f, 30.0f, 0.0f};
    ASSERT_TRUE(box.addApproximateLighting(nullptr, fading, &sh));
    EXPECT_NEAR(sh.c[0], 0.5f, 1e-4f);
}

// The angle setter builds the same rotation as the point light's projection angles, through
// each branch of the quaternion's construction.
TEST(CuboidCubeMapLight, TheAnglesGiveThePointLightsRotation) {
    const JxVector3 angles[] = {{0.3f, 0.2f, 0.1f, 0}, {3.0f, 0.1f, 0.2f, 0},
                                {0.2f, 3.0f, 0.1f, 0}, {0.1f, 0.2f, 3.0f, 0}};
    for (const JxVector3& a : angles) {
        uPointLight point;
        point.mProjectionAngle = a;
        step(point);
        uCuboidCubeMapLight box;
        box.setAngle(a);
        step(box);
        const JxMatrix44& m = box.getBoxMatrix();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(m.m[r][c] / 500.0f, reg(point, 8 + r)[c], 1e-5f)
                    << a.x << " " << a.y << " " << a.z << " row " << r << " column " << c;
    }
}

// Local cube maps fade with the distance from the receiver's sphere to their point or segment.
TEST(ApproximateLights, LocalCubeMapsFadeWithTheDistanceToTheirShape) {
    uPointCubeMapLight point;
    point.mStart = 100.0f;
    point.mEnd = 1000.0f;
    point.setCubeMap(new rTexture);  // no resource system: the light holds the only count
    point.FactorR[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    uCapsuleCubeMapLight capsule;
    capsule.mPosB = {0, 0, 400, 0};
    capsule.mStart = 100.0f;
    capsule.mEnd = 1000.0f;
    capsule.setCubeMap(new rTexture);
    capsule.FactorR[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    LightSH sh{};
    const float half[4] = {600, 0, 200, 50};  // 550 from the segment: 1 - 450 / 900
    ASSERT_TRUE(capsule.addApproximateLighting(nullptr, half, &sh));
    EXPECT_NEAR(sh.c[0], 0.5f, 1e-5f);
    const float pointHalf[4] = {600, 0, 0, 50};
    ASSERT_TRUE(point.addApproximateLighting(nullptr, pointHalf, &sh));
    EXPECT_NEAR(sh.c[0], 0.5f, 1e-5f);
    // Touching the end still answers (with nothing); past it there is no contribution.
    const float touching[4] = {1050, 0, 0, 50}, past[4] = {1051, 0, 0, 50};
    EXPECT_TRUE(point.addApproximateLighting(nullptr, touching, &sh));
    EXPECT_EQ(sh.c[0], 0.0f);
    EXPECT_FALSE(point.addApproximateLighting(nullptr, past, &sh));
    // The point's bounds: its position widened by the end on each axis.
    point.mPos = {10, 20, 30, 0};
    step(point);
    const JxVector3* aabb = point.getAABB();
    const float corners[6] = {aabb[0].x, aabb[0].y, aabb[0].z, aabb[1].x, aabb[1].y, aabb[1].z};
    const float expectedCorners[6] = {-990, -980, -970, 1010, 1020, 1030};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(corners[i], expectedCorners[i]) << i;
    EXPECT_EQ(point.getSphere()[3], 1000.0f);
}


// --- light volumes ----------------------------------------------------------------------------

TEST(LightVolumes, ClassesAndShapes) {
    uInfiniteLight sun;
    step(sun);
    EXPECT_NE(dynamic_cast<cLightVolumeQuad*>(sun.getVolume()), nullptr);
    // Hybrid lighting (on without a renderer) keeps the quad out of the deferred passes.
    EXPECT_EQ(sun.mDrawMode & uLight::kDrawPassBits, 0u);

    uPointLight point;
    point.mEnd = 1000.0f;
    point.mPos = {1, 2, 3, 0};
    step(point);
    auto* sphere = dynamic_cast<cLightVolumeSphere*>(point.getVolume());
    ASSERT_NE(sphere, nullptr);
    EXPECT_FLOAT_EQ(sphere->getShapeMatrix().m[0][0], 1082.3922f);
    EXPECT_EQ(sphere->getShapeMatrix().m[3][2], 3.0f);
    EXPECT_EQ(point.mDrawMode & uLight::kDrawPassBits, uLight::kDrawPassBits);

    uSpotLight spot;
    spot.mCone = 90.0f;
    spot.mEnd = 100.0f;
    spot.mDir = {0, 0, -1, 0};
    step(spot);
    auto* cone = dynamic_cast<cLightVolumeCone*>(spot.getVolume());
    ASSERT_NE(cone, nullptr);
    EXPECT_NEAR(cone->getShapeMatrix().m[0][0], 108.23922f, 1e-3f);
    EXPECT_FLOAT_EQ(cone->getShapeMatrix().m[2][2], 100.0f);
    EXPECT_FLOAT_EQ(cone->getShapeMatrix().m[3][2], -100.0f);

    // Along +z the cone turns half about y: its base lies ahead, at +end.
    uSpotLight ahead;
    ahead.mCone = 90.0f;
    ahead.mEnd = 100.0f;
    ahead.mDir = {0, 0, 1, 0};
    step(ahead);
    auto* aheadCone = dynamic_cast<cLightVolumeCone*>(ahead.getVolume());
    ASSERT_NE(aheadCone, nullptr);
    const JxMatrix44& aheadShape = aheadCone->getShapeMatrix();
    EXPECT_NEAR(aheadShape.m[0][0], -108.23922f, 1e-3f);
    EXPECT_FLOAT_EQ(aheadShape.m[2][2], -100.0f);
    EXPECT_FLOAT_EQ(aheadShape.m[3][2], 100.0f);

    uCapsuleLight capsule;
    capsule.mPos0 = {0, 0, 0, 0};
    capsule.mPos1 = {100, 0, 0, 0};
    capsule.mEnd = 50.0f;
    step(capsule);
    auto* tube = dynamic_cast<cLightVolumeCapsule*>(capsule.getVolume());
    ASSERT_NE(tube, nullptr);
    JxVector3 tubeExtent;
    const JxMatrix44& tubeBox = tube->getBox(&tubeExtent);
    EXPECT_FLOAT_EQ(tubeExtent.x, 50.0f);
    EXPECT_FLOAT_EQ(tubeExtent.z, 100.0f);  // half the length and the reach
    EXPECT_NEAR(tubeBox.m[2][0], 1.0f, 1e-6f);  // the box's z along the segment
    EXPECT_FLOAT_EQ(tubeBox.m[3][0], 50.0f);
    uCuboidLight cuboid;
    step(cuboid);
    auto* box = dynamic_cast<cLightVolumeCuboid*>(cuboid.getVolume());
    ASSERT_NE(box, nullptr);
    JxVector3 extent;
    const JxMatrix44& frame = box->getBox(&extent);
    EXPECT_FLOAT_EQ(extent.z, 1475.0f);
    EXPECT_FLOAT_EQ(frame.m[3][2], 1525.0f);
    // The frame's axes are those of the inverse of the light's look-at view.
    JxMatrix44 view;
    setLookAtRH(view, cuboid.mPos, vecAdd(cuboid.mPos, cuboid.mDir), cuboid.mUpDir);
    const JxMatrix44 axes = inverse(view);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.m[r][c], axes.m[r][c], 1e-6f) << r << c;

    // A box volume covers the light's world box.
    auto* aabb = new cLightVolumeBox;
    aabb->update(&point);
    const JxMatrix44& cover = aabb->getShapeMatrix();
    EXPECT_FLOAT_EQ(cover.m[0][0], 1000.0f);
    EXPECT_FLOAT_EQ(cover.m[2][2], 1000.0f);
    EXPECT_FLOAT_EQ(cover.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(cover.m[3][2], 3.0f);
    delete aabb;

    // A light that stops shading leaves the deferred passes.
    point.setAttr(uLight::kAttrApproximateOnly);
    step(point);
    EXPECT_EQ(point.mDrawMode & uLight::kDrawPassBits, 0u);

    // Approximate-only lights never get a volume.
    uPointLight quiet;
    quiet.setAttr(uLight::kAttrApproximateOnly);
    step(quiet);
    EXPECT_EQ(quiet.getVolume(), nullptr);
}

TEST_F(LightContext, BlackOrGrouplessLightsAreNotDrawn) {
    auto* scene = new nDraw::Scene(0, 0, 0, 0, nDraw::Scene::kFlagDeferred, 0.0f, 0, 1, 3, 0);
    mDraw.beginScene(scene, 1, "Lights");
    const JxMatrix44 id = JxMatrix44::identity();
    mDraw.setCamera(id, id, JxRect{0, 0, 64, 64}, 100.0f);
    auto recorded = [&](uLight& light) {
        const uint32_t before = mDraw.getTagNum();
        light.draw(&mDraw);
        return mDraw.getTagNum() - before;
    };
    uPointLight point;
    point.mEnd = 0.5f;
    step(point);
    point.mGroup = 0x105;
    EXPECT_GT(recorded(point), 0u);
    // The light-group constant holds the group's low byte / 255; light 0 is the light.
    ASSERT_NE(block(517), nullptr);
    EXPECT_FLOAT_EQ(block(517)[0], 5.0f * 0.003921569f);
    EXPECT_EQ(slot(1284).value, 0xc1293518u);
    point.mGroup = 0x80;  // the whole low byte
    EXPECT_GT(recorded(point), 0u);
    EXPECT_FLOAT_EQ(block(517)[0], 128.0f * 0.003921569f);
    point.mColor = {0, 0, 0, 0};
    EXPECT_EQ(recorded(point), 0u);
    point.mColor = {0, 0, 0.5f, 0};  // one channel is enough
    EXPECT_GT(recorded(point), 0u);
    point.mColor = {1, 1, 1, 0};
    point.setDraw2Flag(false);  // the unit's draw bit is off
    EXPECT_EQ(recorded(point), 0u);
    point.setDraw2Flag(true);
    point.mGroup = 0;
    EXPECT_EQ(recorded(point), 0u);
    mDraw.endScene();
    scene->release();
}

// Two accumulation targets take the second technique pass of each shape: 5 for bounded
// volumes (else 4), 9 for the full-screen quad (else 8).
TEST_F(LightContext, TheAccumulationModeChoosesTheTechniquePass) {
    auto* scene = new nDraw::Scene(0, 0, 0, 0, nDraw::Scene::kFlagDeferred, 0.0f, 0, 1, 3, 0);
    mDraw.beginScene(scene, 1, "Lights");
    const JxMatrix44 id = JxMatrix44::identity();
    mDraw.setCamera(id, id, JxRect{0, 0, 64, 64}, 100.0f);
    auto passOf = [&](uLight& light) {
        mDraw.setTechnique(0, 0);
        light.draw(&mDraw);
        EXPECT_EQ(mDraw.getState().core[cDraw::kTechniqueId], cLightVolume::kTechnique);
        return mDraw.getState().core[cDraw::kTechniquePassWord] >> 16;
    };
    uPointLight point;
    point.mEnd = 0.5f;
    step(point);
    uInfiniteLight sun;
    step(sun);
    const struct {
        int32_t mode;
        uint32_t bounded, quad;
    } cases[] = {{1, 4, 8}, {2, 5, 9}, {0, 4, 8}};
    for (const auto& c : cases) {
        scene->mLightAccumulationMode = c.mode;
        EXPECT_EQ(passOf(point), c.bounded) << c.mode;
        EXPECT_EQ(passOf(sun), c.quad) << c.mode;
    }
    mDraw.endScene();
    scene->release();
}

// --- the light's own shadow in the deferred passes ----------------------------------------------

// What a light volume sees when it draws: the shadow-variant, light-mask, translucent-variant,
// sampler and filter slots of the context at that moment.
struct VolumeSight {
    bool translucent;
    cDraw::ObjectSlot variant, mask, transVariant, sampler, filter;
    uint32_t layout;  // of vertex stream 0
};

class RecordingVolume : public cLightVolume {
public:
    explicit RecordingVolume(std::vector<VolumeSight>* sights) : mpSights(sights) {}
    void update(uLight* light) override { light->mDrawMode |= uLight::kDrawPassBits; }
    void draw(cDraw* context, uLight*, bool translucent) override {
        mpSights->push_back({translucent, context->getObjectSlot(kSlotShadowVariant),
                             context->getObjectSlot(kSlotLightMask), context->getObjectSlot(1741),
                             context->getObjectSlot(1653), context->getObjectSlot(1691),
                             context->getState().core[cDraw::kLayoutIds]});
    }

private:
    std::vector<VolumeSight>* mpSights;
};

// A point light that draws through a recording volume.
class uRecordedPointLight : public uPointLight {
public:
    void recordInto(std::vector<VolumeSight>* sights) {
        delete mpVolume;
        mpVolume = new RecordingVolume(sights);
    }
};

// A shadow that records its bindings; whether light 0 was bound when it was.
class RecordingShadow : public cSceneShadow {
public:
    uint32_t getShadowType() const override { return 0; }
    bool isShadowDisabled() const override { return false; }
    uint32_t getShadowPriority() const override { return 0; }
    bool acceptsReceiver(const void*) override { return true; }
    void bindShadow(cDraw* context, uint32_t slot, uint32_t flag) override {
        binds.push_back({slot, flag});
        lightBoundFirst = context->getObjectSlot(1284).value != 1284;
    }
    void bindShadowSlot(cDraw*, uint32_t) override { ++slotBinds; }
    bool isMappedToLight(const cUnit*) const override { return true; }
    bool isLightShadow() const override { return true; }
    std::vector<std::pair<uint32_t, uint32_t>> binds;
    bool lightBoundFirst = false;
    int slotBinds = 0;
};

// Answers one shadow for one light; counts the questions.
class ShadowLink : public uLight::SceneLink {
public:
    void addSceneUnit(cUnit*) override {}
    void removeSceneUnit(cUnit*) override {}
    void removeTreeNode(uLight::TreeHandle*) override {}
    cSceneShadow* findLightShadow(const cDraw*, const uLight* light) override {
        ++questions;
        return light == forLight ? shadow : nullptr;
    }
    const uLight* forLight = nullptr;
    cSceneShadow* shadow = nullptr;
    int questions = 0;
};

class LightShadowContext : public LightContext {
protected:
    void SetUp() override {
        LightContext::SetUp();
        mPrevious = uLight::getSceneLink();
        uLight::setSceneLink(&mLink);
    }
    void TearDown() override { uLight::setSceneLink(mPrevious); }
    // Slot `s` names the shader system's entry `entry` (its default object word).
    bool names(const cDraw::ObjectSlot& s, uint32_t entry) const {
        return s.object == (cDraw::kDefaultObjectTag | entry);
    }
    bool isDefault(const cDraw::ObjectSlot& s, uint32_t entry) const {
        return names(s, entry) && s.value == entry;
    }

    ShadowLink mLink;
    uLight::SceneLink* mPrevious = nullptr;
};

TEST_F(LightShadowContext, AMappedShadowIsBoundAsTheMainShadowBeforeTheLight) {
    struct Case {
        const char* name;
        bool mapped;
        float weight0, weight1;
        uint32_t opaqueVariant;  // entry of 1737 in the opaque pass (1737 itself: default)
    };
    // Mapped: 0x994986d2 (entry 0x6d2 = 1746) for group 0, else 0xea40e6d3 (0x6d3 = 1747) for
    // group 1. Unmapped: the mask variants 0xe466f6cc (0x6cc = 1740), 0x783d16ca (0x6ca = 1738),
    // 0x0b3476cb (0x6cb = 1739).
    const Case cases[] = {
        {"mapped, group 0", true, 1.0f, 0.0f, 1746},
        {"mapped, both groups: group 0 wins", true, 0.5f, 2.0f, 1746},
        {"mapped, group 1", true, 0.0f, 1.0f, 1747},
        {"mapped, no weight", true, 0.0f, 0.0f, 1737},
        {"mapped, negative weights", true, -1.0f, -1.0f, 1737},
        {"unmapped, both", false, 1.0f, 1.0f, 1740},
        {"unmapped, group 0", false, 1.0f, 0.0f, 1738},
        {"unmapped, group 1", false, 0.0f, 1.0f, 1739},
        {"unmapped, none", false, 0.0f, 0.0f, 1737},
    };
    auto* scene = new nDraw::Scene(0, 0, 0, 0, nDraw::Scene::kFlagDeferred, 0.0f, 0, 1, 3, 0);
    mDraw.beginScene(scene, 1, "Lights");
    const JxMatrix44 id = JxMatrix44::identity();
    mDraw.setCamera(id, id, JxRect{0, 0, 64, 64}, 100.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VolumeSight> sights;
        uRecordedPointLight light;
        light.mEnd = 0.5f;
        step(light);
        light.recordInto(&sights);
        light.mShadowWeight0 = c.weight0;
        light.mShadowWeight1 = c.weight1;
        RecordingShadow shadow;
        mLink.forLight = c.mapped ? &light : nullptr;
        mLink.shadow = &shadow;
        // Another light's shadow filter and sampler: a mapped shadow puts them back.
        mDraw.setSlotDefault(1653, 7);
        mDraw.setSlotDefault(1691, 9);
        mDraw.setSlotDefault(1284, 1284);
        light.draw(&mDraw);
        ASSERT_EQ(sights.size(), 1u);
        EXPECT_FALSE(sights[0].translucent);
        EXPECT_TRUE(names(sights[0].variant, c.opaqueVariant));
        if (c.mapped) {
            EXPECT_EQ(shadow.binds, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
            EXPECT_FALSE(shadow.lightBoundFirst);
            EXPECT_EQ(shadow.slotBinds, 0);
            EXPECT_TRUE(isDefault(sights[0].sampler, 1653));
            // 0x6710c8e5: entry 0x8e5 = 2277.
            EXPECT_TRUE(names(sights[0].filter, 2277));
        } else {
            EXPECT_TRUE(shadow.binds.empty());
            EXPECT_TRUE(names(sights[0].sampler, 7));
            EXPECT_TRUE(names(sights[0].filter, 9));
        }
        // Light 0 is the light either way, and the variant ends at its default.
        EXPECT_EQ(slot(1284).value, 0xc1293518u);
        EXPECT_TRUE(atDefault(1737));
    }
    mDraw.endScene();
    scene->release();
}

// The shapes draw in the vertex layout drawLight makes the context's (one three-float position,
// the shader system's id of 0xa0978041), whatever layout the context held before, with or
// without a mapped shadow.
TEST_F(LightShadowContext, TheShapesDrawInThePositionLayout) {
    auto* scene = new nDraw::Scene(0, 0, 0, 0, nDraw::Scene::kFlagDeferred, 0.0f, 0, 1, 3, 0);
    mDraw.beginScene(scene, 1, "Lights");
    const JxMatrix44 id = JxMatrix44::identity();
    mDraw.setCamera(id, id, JxRect{0, 0, 64, 64}, 100.0f);
    ASSERT_EQ(mShaders.getObjectId(cLightVolume::kPositionLayout & 0xfff), 0xa0978041u);
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "unmapped");
        std::vector<VolumeSight> sights;
        uRecordedPointLight light;
        light.mEnd = 0.5f;
        step(light);
        light.recordInto(&sights);
        RecordingShadow shadow;
        mLink.forLight = mapped ? &light : nullptr;
        mLink.shadow = &shadow;
        // Another draw's layout (the lit meshes', say) left on the context.
        mDraw.setVertexLayoutId(0, 0x1234500a);
        light.draw(&mDraw);
        ASSERT_EQ(sights.size(), 1u);
        EXPECT_EQ(sights[0].layout, 0xa0978041u);
    }
    mDraw.endScene();
    scene->release();
}

TEST_F(LightShadowContext, NoShadowIsSoughtForALightThatIsNotDrawn) {
    auto* scene = new nDraw::Scene(0, 0, 0, 0, nDraw::Scene::kFlagDeferred, 0.0f, 0, 1, 3, 0);
    mDraw.beginScene(scene, 1, "Lights");
    const JxMatrix44 id = JxMatrix44::identity();
    mDraw.setCamera(id, id, JxRect{0, 0, 64, 64}, 100.0f);
    std::vector<VolumeSight> sights;
    uRecordedPointLight light;
    light.mEnd = 0.5f;
    step(light);
    light.recordInto(&sights);
    RecordingShadow shadow;
    mLink.forLight = &light;
    mLink.shadow = &shadow;
    light.mColor = {0, 0, 0, 0};
    light.draw(&mDraw);
    light.mColor = {1, 1, 1, 0};
    light.mGroup = 0;
    light.draw(&mDraw);
    EXPECT_EQ(mLink.questions, 0);
    EXPECT_TRUE(shadow.binds.empty());
    EXPECT_TRUE(sights.empty());
    light.mGroup = 1;
    light.draw(&mDraw);
    EXPECT_EQ(mLink.questions, 1);
    EXPECT_EQ(shadow.binds.size(), 1u);
    EXPECT_EQ(sights.size(), 1u);
    mDraw.endScene();
    scene->release();
}

TEST_F(LightShadowContext, AMappedShadowLeavesTheTranslucentVariantAlone) {
    struct Case {
        const char* name;
        bool mapped;
        int32_t transMode;
        uint32_t transVariant;   // entry of 1741 after the light
        uint32_t opaqueVariant;  // entry of 1737 in the opaque pass
    };
    // Weights (0, 1). Mapped: 1741 stays as it was (entry 5 here) and 1737 is 0xea40e6d3
    // (0x6d3 = 1747). Unmapped: 1741 is 0xd321f6ce (0x6ce = 1742) unless the translucent mode
    // is 2 (its default); 1737 is 0x0b3476cb (0x6cb = 1739) in the opaque pass.
    const Case cases[] = {
        {"mapped", true, 0, 5, 1747},
        {"mapped, mode 2", true, 2, 5, 1747},
        {"unmapped", false, 0, 1742, 1739},
        {"unmapped, mode 2", false, 2, 1741, 1739},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a device the scene has no targets: the translucent pass is set up but not
        // drawn, the opaque pass is.
        auto* scene = new nDraw::Scene(0, 0, 0, 0,
                                       nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagTranslucent,
                                       0.0f, 0, 1, 3, c.transMode);
        mDraw.beginScene(scene, 1, "Lights");
        const JxMatrix44 id = JxMatrix44::identity();
        mDraw.setCamera(id, id, JxRect{0, 0, 64, 64}, 100.0f);
        std::vector<VolumeSight> sights;
        uRecordedPointLight light;
        light.mEnd = 0.5f;
        step(light);
        light.recordInto(&sights);
        light.mShadowWeight0 = 0.0f;
        light.mShadowWeight1 = 1.0f;
        RecordingShadow shadow;
        mLink.forLight = c.mapped ? &light : nullptr;
        mLink.shadow = &shadow;
        mDraw.setSlotDefault(1741, 5);
        light.draw(&mDraw);
        ASSERT_EQ(sights.size(), 1u);
        EXPECT_FALSE(sights[0].translucent);
        EXPECT_TRUE(names(sights[0].transVariant, c.transVariant));
        EXPECT_TRUE(names(sights[0].variant, c.opaqueVariant));
        EXPECT_EQ(shadow.binds.size(), c.mapped ? 1u : 0u);
        mDraw.endScene();
        scene->release();
    }
}

}  // namespace
