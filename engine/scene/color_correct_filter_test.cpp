/*
 * Exercises colour correction from the arithmetic up to the recorded commands. Plain tests feed
 * corrector records to the matrix builders and compare colours or rows. Fixture tests bind a 64 x
 * 32 scene, set fields of one lazily made filter's block, then either ask evaluateSteps for its
 * decision or draw and inspect the new commands and the shader slots last set. Because the context
 * keeps its commands for a whole test, tests note the tag count before drawing and look only past
 * it. The rest covers block ownership, properties with an XML round trip, and agreement between
 * the device's tone curve and the engine's.
 */
#include "engine/scene/color_correct_filter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "engine/core/ease_curve.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/xml_serializer.h"
#include "engine/core/xml_test_support.h"
#include "engine/render/render_system.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter_test_support.h"
#include "os/gpu/gpu_builtin_programs.h"

namespace {

using filter_test::FilterFixture;
using C = uColorCorrectFilter;
using color_correct::buildCorrectorMatrix;

// Builds a record that is switched on, since mEnable keeps its default of 1. Leaving out factor2
// gives the record's own default of ones, so kinds tested with one factor see the same second
// factor as an untouched corrector.
C::CorrectorParam corrector(uint32_t type, JxVector4 factor, JxVector4 factor2 = {1, 1, 1, 0}) {
    C::CorrectorParam p;
    p.mType = type;
    p.mFactor = factor;
    p.mFactor2 = factor2;
    return p;
}

// The fourth word stays 0, as toParam leaves it, so records built here match those made from
// corrector objects.
JxVector4 v3(float x, float y, float z) {
    return {x, y, z, 0};
}

// (r, g, b, 1) x M.
JxVector4 applyTo(const JxMatrix44& m, float r, float g, float b) {
    // The pointer table lets one loop fill x, y, z and w by column index. Row 3 is added unscaled
    // because the colour's fourth component is taken as 1; that is how Add and the level kinds
    // move a colour.
    JxVector4 o;
    float* out[4] = {&o.x, &o.y, &o.z, &o.w};
    for (int k = 0; k < 4; ++k) *out[k] = r * m.m[0][k] + g * m.m[1][k] + b * m.m[2][k] + m.m[3][k];
    return o;
}

// Compares the first three columns only, so a wrong w column goes unnoticed here. The trace names
// the row when a check fails.
void expectRow(const JxMatrix44& m, int row, float a, float b, float c, float tolerance = 1e-5f) {
    SCOPED_TRACE(row);
    EXPECT_NEAR(m.m[row][0], a, tolerance);
    EXPECT_NEAR(m.m[row][1], b, tolerance);
    EXPECT_NEAR(m.m[row][2], c, tolerance);
}

// Compares bits, not values: a rounding residue or a negative zero already counts as different
// from identity. Kinds expected to be exactly neutral have to produce exact ones and zeros.
bool isIdentity(const JxMatrix44& m) {
    const JxMatrix44 i = JxMatrix44::identity();
    return std::memcmp(&m, &i, sizeof m) == 0;
}

// Pins the matrix entries of selected kinds, including their neutral and degenerate factors.
TEST(ColorCorrect, CorrectorMatricesByKind) {
    // Hue at 0.75 and at the neutral 0.5.
    JxMatrix44 m = buildCorrectorMatrix(corrector(C::Hue, v3(0.75f, 0, 0)));
    // A factor of 0.75 is a quarter turn about the grey axis: the diagonal is 1/3 and the other
    // entries are 1/3 plus or minus 1/sqrt(3), giving 0.910684 and -0.244017. Each row sums to 1
    // and so does each column, so greys stay put.
    expectRow(m, 0, 0.333333f, 0.910684f, -0.244017f);
    expectRow(m, 1, -0.244017f, 0.333333f, 0.910684f);
    expectRow(m, 2, 0.910684f, -0.244017f, 0.333333f);
    m = buildCorrectorMatrix(corrector(C::Hue, v3(0.5f, 0, 0)));
    expectRow(m, 0, 1, 0, 0);
    // The luma kinds keep the conversion matrices as listed: no exact identity at the neutral.
    m = buildCorrectorMatrix(corrector(C::LumaContrast, v3(0.5f, 0.5f, 0.5f)));
    // The narrower tolerance pins the residue itself: -0.00009 and -0.000097 differ by 7e-6, which
    // the default 1e-5 would accept as equal.
    expectRow(m, 0, 0.99991f, -0.00009f, -0.000097f, 2e-6f);
    EXPECT_FALSE(isIdentity(m));
    m = buildCorrectorMatrix(corrector(C::SaturationEven, v3(0.5f, 0.5f, 0.5f)));
    EXPECT_TRUE(isIdentity(m));
    m = buildCorrectorMatrix(corrector(C::SaturationEven, v3(0.75f, 0.5f, 0.5f)));
    // The factor acts as twice its value, here a saturation of 1.5 around equal weights of about
    // 1/3: the diagonal is 1/3 + 2/3 x 1.5 = 1.3333 and the others are (1 - 1.5) / 3 = -0.1667.
    expectRow(m, 0, 1.33334f, -0.166665f, -0.166665f);
    // Gain left at the default factor halves the colour.
    JxVector4 c =
        applyTo(buildCorrectorMatrix(corrector(C::Gain, v3(0.5f, 0.5f, 0.5f))), 0.8f, 0.4f, 1.0f);
    EXPECT_FLOAT_EQ(c.x, 0.4f);
    EXPECT_FLOAT_EQ(c.z, 0.5f);
    m = buildCorrectorMatrix(corrector(C::Monochrome, v3(0.75f, 0.3f, 0.2f)));
    // The weights are divided by their sum, 1.25: 0.75 / 1.25 = 0.6, 0.3 / 1.25 = 0.24 and 0.2 /
    // 1.25 = 0.16. Equal entries across a row give all three outputs the same grey.
    expectRow(m, 0, 0.6f, 0.6f, 0.6f);
    expectRow(m, 1, 0.24f, 0.24f, 0.24f);
    expectRow(m, 2, 0.16f, 0.16f, 0.16f);
    m = buildCorrectorMatrix(corrector(C::Monochrome, v3(0, 0, 0)));
    // Weights that sum to zero have to give black; dividing by that sum would put NaN in the
    // matrix.
    for (int r = 0; r < 3; ++r) expectRow(m, r, 0, 0, 0);
    // A negative weight sum multiplies by the sum: n = f = -0.5.
    m = buildCorrectorMatrix(corrector(C::Monochrome, v3(0.5f, -1.0f, 0.0f)));
    expectRow(m, 0, -0.25f, -0.25f, -0.25f);
    expectRow(m, 1, 0.5f, 0.5f, 0.5f);
    expectRow(m, 2, 0, 0, 0);
}

TEST(ColorCorrect, CorrectorKindsOnColours) {
    struct Case {
        const char* what;
        C::CorrectorParam p;
        JxVector4 in, out;
    } cases[] = {
        {"contrast up", corrector(C::Contrast, v3(0.75f, 0.75f, 0.75f)), v3(0.75f, 0.5f, 0.25f),
         v3(0.875f, 0.5f, 0.125f)},
        {"contrast per channel", corrector(C::Contrast, v3(0.75f, 0.5f, 0.25f)),
         v3(0.75f, 0.5f, 0.25f), v3(0.875f, 0.5f, 0.375f)},
        {"luma contrast up", corrector(C::LumaContrast, v3(0.75f, 0.75f, 0.75f)),
         v3(0.25f, 0.25f, 0.25f), v3(0.125f, 0.125f, 0.125f)},
        {"luma contrast down lifts black", corrector(C::LumaContrast, v3(0.25f, 0, 0)),
         v3(0, 0, 0), v3(0.25f, 0.25f, 0.25f)},
        {"saturation 0 is grey", corrector(C::Saturation, v3(0, 0, 0)), v3(1, 0, 0),
         v3(0.29891f, 0.29891f, 0.29891f)},
        {"brightness up", corrector(C::Brightness, v3(0.75f, 0.5f, 0.25f)), v3(0.5f, 0.5f, 0.5f),
         v3(0.75f, 0.5f, 0.25f)},
        {"gain", corrector(C::Gain, v3(2, 1, 0.5f)), v3(0.25f, 0.5f, 1), v3(0.5f, 0.5f, 0.5f)},
        {"input levels", corrector(C::InputLevels, v3(0.2f, 0.2f, 0.2f), v3(0.6f, 0.6f, 0.6f)),
         v3(0.4f, 0.2f, 0.6f), v3(0.5f, 0, 1)},
        {"input levels of zero range keep the channel",
         corrector(C::InputLevels, v3(0.5f, 0.2f, 0.2f), v3(0.5f, 0.6f, 0.6f)),
         v3(0.3f, 0.4f, 0.4f), v3(0.3f, 0.5f, 0.5f)},
        {"output levels", corrector(C::OutputLevels, v3(0.2f, 0.2f, 0.2f), v3(0.6f, 0.6f, 0.6f)),
         v3(0, 0.5f, 1), v3(0.2f, 0.4f, 0.6f)},
        {"luma output levels",
         corrector(C::LumaOutputLevels, v3(0.2f, 0, 0), v3(0.6f, 0, 0)), v3(0.5f, 0.5f, 0.5f),
         v3(0.4f, 0.4f, 0.4f)},
        {"sepia of white", corrector(C::Sepia, v3(0, 0, 0)), v3(1, 1, 1),
         v3(0.9411765f, 0.78431374f, 0.5686275f)},
        {"warm saturation", corrector(C::WarmSaturation, v3(0.5f, 0, 0)), v3(0.5f, 0.5f, 0.5f),
         v3(0.5f, 0.5f, 0.5f)},
        {"warm saturation 0", corrector(C::WarmSaturation, v3(0, 0, 0)), v3(0, 0, 0),
         v3(0.15686275f, 0, -0.078431375f)},
        {"negative", corrector(C::Negative, v3(9, 9, 9)), v3(0.25f, 0.5f, 1), v3(0.75f, 0.5f, 0)},
        {"mix red", corrector(C::MixRed, v3(0, 1, 0)), v3(0.2f, 0.7f, 0.1f), v3(0.7f, 0.7f, 0.1f)},
        {"mix green", corrector(C::MixGreen, v3(0, 0, 1)), v3(0.2f, 0.7f, 0.1f),
         v3(0.2f, 0.1f, 0.1f)},
        {"mix blue", corrector(C::MixBlue, v3(1, 0, 0)), v3(0.2f, 0.7f, 0.1f),
         v3(0.2f, 0.7f, 0.2f)},
        {"add", corrector(C::Add, v3(0.1f, 0.2f, 0.3f)), v3(0, 0, 0), v3(0.1f, 0.2f, 0.3f)},
        {"subtract", corrector(C::Subtract, v3(0.1f, 0.2f, 0.3f)), v3(0.5f, 0.5f, 0.5f),
         v3(0.4f, 0.3f, 0.2f)},
        {"luma gain keeps grey grey", corrector(C::LumaGain, v3(0.5f, 0, 0)), v3(0.8f, 0.8f, 0.8f),
         v3(0.4f, 0.4f, 0.4f)},
        {"luma negative", corrector(C::LumaNegative, v3(0, 0, 0)), v3(0.25f, 0.25f, 0.25f),
         v3(0.75f, 0.75f, 0.75f)},
        {"kind 0", corrector(0, v3(0, 0, 0)), v3(0.3f, 0.6f, 0.9f), v3(0.3f, 0.6f, 0.9f)},
        {"kind 24", corrector(24, v3(0, 0, 0)), v3(0.3f, 0.6f, 0.9f), v3(0.3f, 0.6f, 0.9f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JxMatrix44 m = buildCorrectorMatrix(c.p);
        const JxVector4 out = applyTo(m, c.in.x, c.in.y, c.in.z);
        // The tolerance is wide because the luma kinds go through conversion matrices that do not
        // invert each other exactly.
        EXPECT_NEAR(out.x, c.out.x, 2e-3f);
        EXPECT_NEAR(out.y, c.out.y, 2e-3f);
        EXPECT_NEAR(out.z, c.out.z, 2e-3f);
        // The colour comparison never reads the w column, so all sixteen entries are checked for
        // infinities and NaN. The input levels case with equal bounds is the one that invites a
        // division by zero.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(m.m[r][k]));
    }
}

// Shows that slot order matters and that a disabled corrector drops out of the product.
TEST(ColorCorrect, CorrectorOrderAndSwitches) {
    C::CorrectorParam stack[16];
    EXPECT_TRUE(isIdentity(color_correct::combineCorrectors(stack, 16)));  // all kind 0
    stack[0] = corrector(C::Add, v3(0.1f, 0.1f, 0.1f));
    stack[1] = corrector(C::Gain, v3(2, 2, 2));
    // Add comes first and is then scaled by the gain: 0.1 x 2 = 0.2 in the translation row.
    EXPECT_NEAR(color_correct::combineCorrectors(stack, 16).m[3][0], 0.2f, 1e-6f);
    std::swap(stack[0], stack[1]);
    // With the gain now in slot 0, the offset is added after scaling and stays 0.1.
    EXPECT_NEAR(color_correct::combineCorrectors(stack, 16).m[3][0], 0.1f, 1e-6f);
    stack[0].mEnable = 0;
    // Slot 0 holds the gain after the swap, so switching it off returns the diagonal from 2 to 1
    // while the add remains.
    EXPECT_NEAR(color_correct::combineCorrectors(stack, 16).m[0][0], 1.0f, 1e-6f);
    stack[1].mEnable = 0;
    EXPECT_TRUE(isIdentity(color_correct::combineCorrectors(stack, 16)));
}

// The switch follows bit patterns, not values: -0.0f equals 0 in a comparison but has its sign bit
// set, so it turns attenuation on.
TEST(ColorCorrect, AttenuationSwitchFollowsTheDistances) {
    C::Param p;
    struct Case {
        float start, end;
        uint32_t on;
    } cases[] = {{0, 0, 0}, {10, 0, 1}, {0, 20, 1}, {-0.0f, 0, 1}, {0, -0.0f, 1}, {10, 20, 1}};
    for (const Case& c : cases) {
        p.setAttenuation(c.start, c.end);
        EXPECT_EQ(p.mAttenuationEnable, c.on) << c.start << " " << c.end;
        // Comparing bits catches a negative zero stored as a positive one, which a float
        // comparison would let through.
        EXPECT_EQ(std::bit_cast<uint32_t>(p.mStartZ), std::bit_cast<uint32_t>(c.start));
    }
}

// Gives each test a recording context with a scene, a camera and a viewport, plus a filter made on
// first use. Checks read the slots last set in the shader source, so they describe the most recent
// draw only.
class ColorCorrectFixture : public FilterFixture {
protected:
    // A scene bound and a camera at the origin.
    void SetUp() override {
        // The base set-up has to come first: d() dereferences the context that the following calls
        // record into.
        FilterFixture::SetUp();
        mScene = new nDraw::Scene(64, 32, 0, 0, 0, 0.0f, 0xFF404040, 1, 3, 0);
        d().beginScene(mScene, 1, "Scene");
        // Identity matrices put the eye at the origin and make world positions equal to clip
        // space, so the fade tests can work out distances, angles and pixels by hand.
        d().setCamera(JxMatrix44::identity(), JxMatrix44::identity(), JxRect{0, 0, 64, 32}, 100.0f);
        // Pass 21 is the number the tests later find in the correction draw's sort key and use to
        // fetch the scene's result.
        d().setScenePass(21, true);
        d().setViewport(0, 0, 64, 32);
    }
    void TearDown() override {
        // The filter's block holds a reference to its tone-curve texture, so the filter goes
        // first, while what the base fixture set up still exists. The scene is released here
        // because SetUp made it with new.
        mFilter.reset();
        mScene->release();
        FilterFixture::TearDown();
    }
    // Made on demand so that a test can reset mFilter, restart the renderer in another colour mode
    // and get a filter built under that mode.
    C& filter() {
        if (!mFilter) mFilter = std::make_unique<C>();
        return *mFilter;
    }
    C::Param& param() { return filter().getParam(); }
    uint32_t tags() const { return d().getTagNum(); }
    // The block last bound to a constant slot; a slot left unbound fails the test and reads as zeros,
    // so the rest of the binary still runs.
    const float* slotBlock(uint32_t slot) {
        // The low four bits of the slot word are not part of the reference, so they are masked off
        // before it is turned into a pointer.
        const auto* bound = static_cast<const float*>(d().fromRef(mShaders.lastSlots[slot].object & ~15u));
        if (bound) return bound;
        ADD_FAILURE() << "constant slot " << slot << " has no block bound";
        // Static, so the returned pointer stays valid after the call; 64 floats cover the indices
        // that the tests read.
        static const float kZeros[64] = {};
        return kZeros;
    }
    const float* currentBlock(uint32_t slot) { return block(slot); }
    cDraw& d() const { return *mDraw; }

    // Holds the reference obtained from new, which TearDown gives back. A test that releases the
    // scene early must put a new one here.
    nDraw::Scene* mScene = nullptr;
    std::unique_ptr<C> mFilter;
};

TEST_F(ColorCorrectFixture, NeutralBlocksRecordNothing) {
    const uint32_t before = tags();
    // All sixteen corrector objects are still kind 0, so move leaves an identity matrix. With
    // gamma 1, default curves, no volume and no fades, no step is left to run.
    filter().move();
    filter().draw(&d());
    EXPECT_EQ(tags(), before);
    // Strength 0 turns a gamma of 0.5 into 1: still nothing.
    param().mGamma = {0.5f, 0.5f, 0.5f, 0};
    drawColorCorrection(d(), filter(), param(), 0.0f);
    EXPECT_EQ(tags(), before);
    // Without a scene the filter draws nothing at all.
    cDraw other;
    other.setFrameMemory(&mMemory);
    other.setShaderSource(&mShaders);
    std::vector<cDraw::CommandEntry> area(64);
    other.begin(area.data(), 64);
    // The block's gamma is still 0.5 and the filter draws at full strength, so the missing scene
    // is the only thing that keeps this context empty.
    filter().draw(&other);
    EXPECT_EQ(other.getTagNum(), 0u);
}

// A gamma of 0.5 alone needs one copy and one quad with the plain pixel shader, and binds only the
// constant block it uses.
TEST_F(ColorCorrectFixture, GameRoadIsOnePlainGammaPass) {
    param().mGamma = {0.5f, 0.5f, 0.5f, 0};
    const uint32_t before = tags();
    filter().draw(&d());
    std::vector<uint32_t> kinds = commandKinds();
    // commandKinds covers the whole context, so the commands recorded before the draw are cut off
    // first.
    kinds.erase(kinds.begin(), kinds.begin() + before);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{cDraw::kCmdCopy, cDraw::kCmdDraw}));
    EXPECT_EQ(mShaders.lastTechnique, color_correct::kShader);
    EXPECT_EQ(mShaders.lastPass, 0u);
    const auto& s = mShaders.lastSlots;
    EXPECT_EQ(s[1195].object, cDraw::kDefaultObjectTag | 1990);
    EXPECT_EQ(s[1195].value, 0x5CBDA7C6u);
    const float* gamma = slotBlock(672);
    ASSERT_NE(gamma, nullptr);
    // The block holds the reciprocal, 1 / 0.5 = 2. The fourth word keeps the fill value of the
    // test shaders, which shows that the draw writes three words only.
    EXPECT_EQ(gamma[0], 2.0f);
    EXPECT_EQ(gamma[1], 2.0f);
    EXPECT_EQ(gamma[2], 2.0f);
    EXPECT_EQ(gamma[3], filter_test::FilterShaders::kDefaultFill);
    // A default tag joined with the slot's own number means nothing was bound. The matrix is
    // identity and the strength is a plain 1, so neither block is needed.
    EXPECT_EQ(s[671].object, cDraw::kDefaultObjectTag | 671);
    EXPECT_EQ(s[673].object, cDraw::kDefaultObjectTag | 673);
    EXPECT_EQ(mMemory.resolveObject(s[790].object), mScene->getPassResult(21));
    // The filter's pass and priority, the opaque blend, the full-screen quad over the viewport.
    EXPECT_EQ(d().getEntries()[tags() - 1].key >> 27, 21u);
    EXPECT_EQ(lastDrawStates().blend, mShaders.stateOf(367));
    EXPECT_EQ(filter().mPriority, 26000u);
    EXPECT_EQ(filter().mPass, 5);
}

// Calls the shared routine directly, because the filter's own draw passes full strength.
TEST_F(ColorCorrectFixture, HalfStrengthHalvesTheGamma) {
    param().mGamma = {0.5f, 0.5f, 0.5f, 0};
    drawColorCorrection(d(), filter(), param(), 0.5f);
    const float* gamma = slotBlock(672);
    ASSERT_NE(gamma, nullptr);
    // Strength moves the gamma towards 1 before the reciprocal is taken: 1 + (0.5 - 1) x 0.5 =
    // 0.75, stored as 1 / 0.75.
    EXPECT_FLOAT_EQ(gamma[0], 1.0f / 0.75f);
    const float* strength = slotBlock(673);
    ASSERT_NE(strength, nullptr);
    EXPECT_EQ(strength[0], 1.0f);
    // The strength travels in the fourth word, with the first three left at 1.
    EXPECT_EQ(strength[3], 0.5f);
}

// The gamma step runs when any one channel's gamma differs from 1, at full strength.
TEST_F(ColorCorrectFixture, GammaOfAnyOneChannelTurnsTheGammaStepOn) {
    const struct {
        JxVector3 gamma;
        bool on;
    } cases[] = {{{1, 1, 1, 0}, false},
                 {{0.5f, 1, 1, 0}, true},
                 {{1, 0.5f, 1, 0}, true},
                 {{1, 1, 0.5f, 0}, true},
                 {{1, 1, 1, 0.5f}, false}};  // the fourth word is no channel
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gamma.x << " " << c.gamma.y << " " << c.gamma.z);
        param().mGamma = c.gamma;
        EXPECT_EQ(color_correct::evaluateSteps(d(), param(), 1.0f).gammaOn, c.on);
    }
}

// The eye is at the origin; the block's position sets the distance.
TEST_F(ColorCorrectFixture, DistanceAttenuation) {
    // Between the distances the strength falls linearly: at 15 with 10 to 20 it is (20 - 15) / 10
    // = 0.5, and it is held to 0 past the end. With start beyond end there is no ramp: 5 gives 1,
    // while 15 and 25 give 0.
    struct Case {
        float start, end, distance, strength;
    } cases[] = {{10, 20, 5, 1.0f},  {10, 20, 15, 0.5f}, {10, 20, 25, 0.0f}, {10, 20, 20, 0.0f},
                 {20, 10, 15, 0.0f}, {20, 10, 5, 1.0f},  {20, 10, 25, 0.0f}, {0, 30, 15, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        param().setAttenuation(c.start, c.end);
        param().mPos = {0, 0, c.distance, 0};
        param().mGamma = {0.5f, 0.5f, 0.5f, 0};
        const color_correct::Steps s = color_correct::evaluateSteps(d(), param(), 1.0f);
        EXPECT_NEAR(s.strength, c.strength, 1e-6f);
        // Blending follows the attenuation switch, not the strength, so it stays on even in the
        // cases that come out at 1.
        EXPECT_TRUE(s.blend);
        // At strength 0 the effective gamma is 1 and the gamma step switches itself off.
        EXPECT_EQ(s.gammaOn, c.strength > 0.0f);
    }
    // Strength 0 with a colour matrix still runs the pass, at strength 0.
    param().setAttenuation(10, 20);
    param().mPos = {0, 0, 25, 0};
    param().mGamma = {1, 1, 1, 0};
    param().mColorMatrix.m[0][0] = 0.5f;
    const uint32_t before = tags();
    drawColorCorrection(d(), filter(), param(), 1.0f);
    EXPECT_GT(tags(), before);
    EXPECT_EQ(slotBlock(673)[3], 0.0f);
    // The matrix is bound unscaled. Unlike the gamma, it is not pulled towards neutral; the
    // strength of 0 in the other block is what suppresses it.
    EXPECT_EQ(slotBlock(671)[0], 0.5f);
    EXPECT_EQ(mShaders.lastSlots[672].object, cDraw::kDefaultObjectTag | 672);
}

// Tests the two position-based fades one after the other; attenuation stays off, so each strength
// comes from a single fade.
TEST_F(ColorCorrectFixture, ViewAngleAndScreenEdgeFades) {
    param().mGamma = {0.5f, 0.5f, 0.5f, 0};
    param().mDirectionFadeEnable = 1;
    // The angle lies between this axis and the direction from the block's position to the eye.
    // With the position at z = 10 the eye lies along -z, which is angle 0.
    param().mDirectionFadeAxis = {0, 0, -1, 0};
    // The angles are in radians. Up to 0.5 the strength is full and from 1.0 it is the minimum;
    // 0.75 gives (1.0 - 0.75) / 0.5 = 0.5.
    param().mDirectionFadeInner = 0.5f;
    param().mDirectionFadeOuter = 1.0f;
    param().mDirectionFadeMinimum = 0.0f;
    struct Case {
        JxVector3 pos;
        float strength;
    } cases[] = {{{0, 0, 10, 0}, 1.0f},  // the eye straight along the axis
                 {{-10.0f * std::sin(0.75f), 0, 10.0f * std::cos(0.75f), 0}, 0.5f},  // 0.75 rad off
                 {{0, 0, -10, 0}, 0.0f}};                                            // behind
    // The axis measures an angle whatever its length: a long or a short one fades as the unit
    // one does.
    for (const float axisZ : {-1.0f, -2.5f, -0.5f}) {
        param().mDirectionFadeAxis = {0, 0, axisZ, 0};
        for (const Case& c : cases) {
            SCOPED_TRACE(axisZ);
            param().mPos = c.pos;
            EXPECT_NEAR(color_correct::evaluateSteps(d(), param(), 1.0f).strength, c.strength,
                        1e-5f);
        }
    }
    // Switched off so that the strengths below come from the edge fade alone.
    param().mDirectionFadeEnable = 0;
    // Edge fade: the identity camera shows clip space; a point 16 pixels right of the 64-pixel
    // viewport with a margin of 32 fades to half, with minimum 0.2 to 0.6.
    param().mEdgeFadeEnable = 1;
    param().mEdgeFadeWidth = 32.0f;
    param().mEdgeFadeMinimum = 0.2f;
    // Clip x of 1.5 lands on pixel (1.5 + 1) / 2 x 64 = 80, which is 16 past the right edge. Half
    // of the 32-pixel margin is left, so the strength is 0.2 + 0.5 x (1 - 0.2) = 0.6.
    param().mPos = {1.5f, 0, 0.5f, 0};
    EXPECT_NEAR(color_correct::evaluateSteps(d(), param(), 1.0f).strength, 0.6f, 1e-5f);
    param().mPos = {0, 0, 0.5f, 0};
    const color_correct::Steps inside = color_correct::evaluateSteps(d(), param(), 1.0f);
    EXPECT_NEAR(inside.strength, 1.0f, 1e-6f);
    // As with distance, an enabled fade asks for blending even where the strength is 1.
    EXPECT_TRUE(inside.blend);
}

TEST_F(ColorCorrectFixture, ToneCurvesBakeThenLookUp) {
    // The curves are baked into this texture, so the test stops here if it could not be made.
    ASSERT_TRUE(param().hasToneCurveTexture());
    // One changed curve is enough to bake all three channels, as the command list below shows.
    param().mToneCurveG.y[1] = 0.5f;  // only green differs
    const uint32_t before = tags();
    drawColorCorrection(d(), filter(), param(), 1.0f);
    std::vector<uint32_t> kinds = commandKinds();
    kinds.erase(kinds.begin(), kinds.begin() + before);
    // Clear, three channel lines, then the copy and the correction quad.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{cDraw::kCmdClear, cDraw::kCmdDraw, cDraw::kCmdDraw,
                                            cDraw::kCmdDraw, cDraw::kCmdCopy, cDraw::kCmdDraw}));
    // The clear and the three lines carry pass 0 in their sort keys, well ahead of the correction
    // in pass 21, so the lookup row is filled before it is read.
    for (uint32_t i = before; i < before + 4; ++i) EXPECT_EQ(d().getEntries()[i].key >> 27, 0u);
    EXPECT_EQ(mShaders.lastSlots[1195].object, cDraw::kDefaultObjectTag | 1991);
    EXPECT_EQ(mMemory.resolveObject(mShaders.lastSlots[909].object), param().mpToneMap);
    // The blue line is the last bake draw: its curve block holds the blue curve's keys.
    const auto* bakeBlue =
        static_cast<const uint32_t*>(d().fromRef(d().getEntries()[before + 3].command));
    EXPECT_EQ(cDraw::headerKind(bakeBlue[0]), uint32_t(cDraw::kCmdDraw));
}

// Decodes the recorded bake commands down to their vertices. Red and blue get different keys so
// that a mixed-up channel order would show.
TEST_F(ColorCorrectFixture, BakeDrawsOneLinePerChannel) {
    param().mToneCurveR.y[1] = 0.25f;
    param().mToneCurveB.x[1] = 0.5f;
    param().mToneCurveB.y[1] = 0.75f;
    // Follow the bake: each line's curve block and blend state, as its program look-up saw them.
    struct Seen {
        const void* blend;
        float key1[2];
    };
    std::vector<Seen> seen;
    const uint32_t before = tags();
    drawColorCorrection(d(), filter(), param(), 1.0f);
    // Starts one past the clear, which leaves exactly the three line draws.
    for (uint32_t i = before + 1; i < before + 4; ++i) {
        // As read here, word 2 of a draw refers to its states, word 4 to its vertex stream, word 5
        // is the vertex count and word 6 the first vertex. The indices must follow the layout that
        // the context records.
        const auto* w = static_cast<const uint32_t*>(d().fromRef(d().getEntries()[i].command));
        const auto* r = static_cast<const uint32_t*>(d().fromRef(w[2]));
        seen.push_back({mMemory.resolveObject(r[2]), {0, 0}});
        const auto* stream = static_cast<const uint32_t*>(d().fromRef(w[4]));
        EXPECT_EQ(stream[4] & 0xFF, 20u);  // 20-byte vertices
        EXPECT_EQ(w[5], 2u);               // two vertices: one line
        // The stream's byte offset plus first vertex x 20 finds the line's start. A vertex is five
        // words (x, y, u, v, colour), so v[2] is the first u, v[7] the second, and v[0] and v[5]
        // are the two x positions.
        const auto* v =
            reinterpret_cast<const float*>(mMemory.getLockedVertices() + stream[5] + w[6] * 20);
        EXPECT_EQ(v[2], 0.0f);  // u from 0
        EXPECT_EQ(v[7], 1.0f);  // to 1
        EXPECT_LT(v[0], v[5]);
    }
    ASSERT_EQ(seen.size(), 3u);
    // Each state writes a single channel, so the three lines can cover the same row without
    // overwriting one another.
    EXPECT_EQ(seen[0].blend, mShaders.stateOf(387));
    EXPECT_EQ(seen[1].blend, mShaders.stateOf(388));
    EXPECT_EQ(seen[2].blend, mShaders.stateOf(389));
    // The last curve block bound is the blue curve's: rows (x_k, y_k, 0, 0).
    const float* keys = slotBlock(508);
    ASSERT_NE(keys, nullptr);
    // Each key takes a row of four floats, so key 1 starts at index 4.
    EXPECT_EQ(keys[4], 0.5f);
    EXPECT_EQ(keys[5], 0.75f);
    EXPECT_EQ(keys[6], 0.0f);
    EXPECT_EQ(keys[7], 0.0f);
    EXPECT_EQ(mShaders.lastSlots[1195].object, cDraw::kDefaultObjectTag | 1991);
}

// With both a volume and a changed curve, the correction pass picks a volume entry, and the entry
// depends on the renderer's colour mode.
TEST_F(ColorCorrectFixture, VolumeWinsOverToneCurves) {
    rTexture* volume = new rTexture;
    volume->setTexture(nDraw::Texture::init3D(4, 4, 4, 1, 1, nDraw::kFormatA8R8G8B8,
                                              nDraw::Buffer::kUsageManaged, 0, nullptr, nullptr));
    // Assigned directly, without setVolumeTexture, so the block takes no reference of its own and
    // the test keeps the only one it made.
    param().mpVolumeColorCorrect = volume;
    param().mToneCurveR.y[1] = 0.5f;
    const uint32_t before = tags();
    drawColorCorrection(d(), filter(), param(), 1.0f);
    // Clear, three lines, copy and quad, though the pass that follows looks up the volume and not
    // the curves.
    EXPECT_EQ(tags() - before, 6u);  // the bake still runs
    const auto& s = mShaders.lastSlots;
    const bool linear = sRender::getInstance()->isSrgbMode();
    EXPECT_EQ(s[1195].object, cDraw::kDefaultObjectTag | (linear ? 1995u : 1994u));
    EXPECT_EQ(mMemory.resolveObject(s[793].object), volume->getTexture());
    // Quality 0 leaves the sampling slot at its default entry; quality 1 below switches it to
    // entry 1992.
    EXPECT_EQ(s[1993].object, cDraw::kDefaultObjectTag | 1993);
    EXPECT_EQ(s[1993].value, 1993u);
    param().mVolumeInterpolateQuality = 1;
    // Back to the default curve, so the second draw has a volume but no bake.
    param().mToneCurveR = color_correct::kDefaultToneCurve;
    drawColorCorrection(d(), filter(), param(), 1.0f);
    EXPECT_EQ(mShaders.lastSlots[1993].object, cDraw::kDefaultObjectTag | 1992);
    EXPECT_EQ(mShaders.lastSlots[1993].value, 0xC85AA7C8u);
    // The block drops its volume reference when it is destroyed. Clearing the pointer first keeps
    // it from dropping one it never took, since the release below gives up the test's own.
    param().mpVolumeColorCorrect = nullptr;
    volume->release();
}

// The width and format of the lookup row are fixed when the texture is made, so the renderer is
// restarted to see the other mode.
TEST_F(ColorCorrectFixture, ToneCurveTextureByColourMode) {
    ASSERT_NE(param().mpToneMap, nullptr);
    EXPECT_EQ(param().mpToneMap->getWidth(), 1024u);  // linear-colour mode by default
    EXPECT_EQ(param().mpToneMap->getHeight(), 1u);
    EXPECT_EQ(param().mpToneMap->getKind(), uint32_t(nDraw::Texture::kKind1D));
    EXPECT_EQ(param().mpToneMap->getFormat(), int32_t(nDraw::kFormatA8R8G8B8Srgb));
    // Filter, scene and context belong to the running renderer and are all let go before stop.
    mFilter.reset();
    mScene->release();
    mDraw.reset();
    stop();
    startWith(sRender::kCreateNoSrgb);
    // The former scene was released above; TearDown releases whatever mScene points to, so it
    // needs a live one.
    mScene = new nDraw::Scene(64, 32, 0, 0, 0, 0.0f, 0xFF404040, 1, 3, 0);
    ASSERT_NE(param().mpToneMap, nullptr);
    EXPECT_EQ(param().mpToneMap->getWidth(), 256u);
    EXPECT_EQ(param().mpToneMap->getFormat(), int32_t(nDraw::kFormatA8R8G8B8));
    // A block made twice keeps its texture; release drops it.
    nDraw::Texture* t = param().mpToneMap;
    // A second call must return the same pointer: the existing texture is kept instead of being
    // replaced.
    param().createToneCurveTexture();
    EXPECT_EQ(param().mpToneMap, t);
    param().releaseResources();
    EXPECT_FALSE(param().hasToneCurveTexture());
}

// Assign copies settings while each block goes on owning its own textures. Copying the pointer
// would leave two blocks dropping one reference.
TEST_F(ColorCorrectFixture, AssignKeepsTheTargetsTextures) {
    C other;
    other.getParam().mGamma = {0.25f, 0.5f, 0.75f, 0};
    other.getParam().mToneCurveB.y[2] = 0.3f;
    other.getParam().mEdgeFadeEnable = 1;
    other.getParam().mCorrector[3].mType = C::Sepia;
    other.getParam().mCorrector[3].mFactor = v3(0.2f, 0, 0);
    nDraw::Texture* mine = param().mpToneMap;
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(other.getParam().mpToneMap, mine);
    param().assign(other.getParam());
    EXPECT_EQ(param().mpToneMap, mine);
    EXPECT_EQ(param().mGamma.z, 0.75f);
    EXPECT_EQ(param().mToneCurveB.y[2], 0.3f);
    EXPECT_EQ(param().mEdgeFadeEnable, 1);
    EXPECT_EQ(param().mCorrector[3].mType, uint32_t(C::Sepia));
    // updateMatrix builds from the block's own records.
    param().updateMatrix();
    // The sepia record arrived through assign and the filter's corrector objects are still kind 0,
    // so a matrix other than identity proves that the block's own records were used.
    EXPECT_FALSE(isIdentity(param().mColorMatrix));
}

// move reads the filter's corrector objects, not the records in the block, and overwrites the
// block's matrix.
TEST_F(ColorCorrectFixture, MoveBuildsTheMatrixFromTheCorrectorObjects) {
    filter().mCorrector[3].mType = C::Add;
    filter().mCorrector[3].mFactor = {0.1f, 0.2f, 0.3f, 0};
    filter().mCorrector[7].mType = C::Gain;
    filter().mCorrector[7].mFactor = {2, 2, 2, 0};
    filter().mCorrector[9].mType = C::Negative;
    filter().mCorrector[9].mEnable = false;
    filter().mCorrector[5].mType = 0;  // enabled, kind 0: no effect
    filter().move();
    const JxMatrix44 expected = multiply(buildCorrectorMatrix(filter().mCorrector[3].toParam()),
                                         buildCorrectorMatrix(filter().mCorrector[7].toParam()));
    // Compared bit for bit, so the result has to be exactly slot 3 times slot 7, with the disabled
    // and kind 0 slots contributing nothing.
    EXPECT_EQ(std::memcmp(&param().mColorMatrix, &expected, sizeof expected), 0);
    // The blue offset is added first and then doubled: 0.3 x 2 = 0.6.
    EXPECT_NEAR(param().mColorMatrix.m[3][2], 0.6f, 1e-6f);
}

// Pins the property order, names and attribute words, then the accessor behaviour, then a save and
// load through XML.
TEST_F(ColorCorrectFixture, PropertiesAndXmlRoundTrip) {
    JxPropertyList list;
    filter().registerProperties(&list);
    const char* names[] = {"LinearCorrector",
                           "mCorrector",
                           "ToneCurve",
                           "ToneCurveRGB",
                           "mGamma",
                           "mpToneMap",
                           "ChannelToneCurve",
                           "mToneCurveR",
                           "mToneCurveG",
                           "mToneCurveB",
                           "VolumeColorCorrect",
                           "mVolumeInterpolateQuality",
                           "mpVolumeColorCorrect",
                           "3D",
                           "mPos",
                           "mStartZ",
                           "mEndZ",
                           "mAttenuationEnable"};
    const uint16_t attrs[] = {6, 0x20, 6, 0x82, 0, 3, 2, 0, 0, 0, 2, 0, 0, 6, 1, 0x80, 0x80, 1};
    // The filter's own 18 entries are the last ones in the list, after those registered by its
    // base. A property added to the filter shifts this start, so the count and both tables have to
    // change together.
    const uint32_t first = list.getCount() - 18;
    for (uint32_t i = 0; i < 18; ++i) {
        const JxProperty* p = list.getAt(first + i);
        EXPECT_STREQ(p->mName, names[i]);
        EXPECT_EQ(p->mAttr, attrs[i]) << names[i];
    }
    EXPECT_EQ(list.getAt(first + 1)->mCount, 16u);

    // "ToneCurveRGB" writes all three curves and reads the red one.
    JxProperty* rgb = list.findPropertyByName("ToneCurveRGB");
    JxHermiteCurve s = {{0, 0.5f, 1, 1, 1, 1, 1, 1}, {0, 0.7f, 1, 1, 1, 1, 1, 1}};
    rgb->setHermiteCurve(s);
    EXPECT_EQ(param().mToneCurveB.y[1], 0.7f);
    // Only red is changed, so reading 0.2 back shows that the combined property returns the red
    // curve and not the curve last written through it.
    param().mToneCurveR.y[1] = 0.2f;
    EXPECT_EQ(rgb->getHermiteCurve().y[1], 0.2f);
    // The distance accessors keep the switch.
    JxProperty* start = list.findPropertyByName("mStartZ");
    JxProperty* end = list.findPropertyByName("mEndZ");
    // Writing one distance passes the other one through unchanged, so the switch is worked out
    // from the pair: 0 and 30 give 1, 0 and 0 give 0, and the -0.0f below gives 1 again.
    end->setF32(30.0f);
    EXPECT_EQ(param().mAttenuationEnable, 1u);
    start->setF32(0.0f);
    EXPECT_EQ(param().mAttenuationEnable, 1u);
    end->setF32(0.0f);
    EXPECT_EQ(param().mAttenuationEnable, 0u);
    start->setF32(-0.0f);
    EXPECT_EQ(param().mAttenuationEnable, 1u);

    // Sets a value in each kind of place: a base-class property, array elements at both low and
    // last index, curves, vectors and the distances behind accessors.
    filter().mPriority = 123;
    filter().mCorrector[2].mType = C::Hue;
    filter().mCorrector[2].mFactor = {0.75f, 0.1f, 0.2f, 0};
    filter().mCorrector[2].mEnable = false;
    filter().mCorrector[15].mFactor2 = {0.3f, 0.4f, 0.5f, 0};
    param().mGamma = {0.5f, 0.6f, 0.7f, 0};
    param().mToneCurveG.y[3] = 0.33f;
    param().mVolumeInterpolateQuality = 2;
    param().mPos = {1, 2, 3, 0};
    filter().setStartZ(5.0f);
    filter().setEndZ(50.0f);
    xmltest::PieceSink sink;
    JxXmlSerializer saver;
    ASSERT_TRUE(saver.saveXml(&sink, "cc", &filter(), 0, false));
    std::string text = sink.all();
    EXPECT_EQ(text.find("ToneCurveRGB"), std::string::npos);  // not saved
    EXPECT_EQ(text.find("mpToneMap"), std::string::npos);

    // A fresh filter starts from defaults, so values found in it after loading must have come from
    // the text.
    C g;
    JxMemoryStream in(text.data(), uint32_t(text.size()), JxMemoryStream::kModeRead);
    JxXmlSerializer loader;
    // Loading fills the given object and returns that same pointer; it does not create another
    // filter.
    ASSERT_EQ(loader.loadXml(&in, "cc", &g, 0, false, &C::DTI), &g);
    EXPECT_EQ(g.mPriority, 123u);
    EXPECT_EQ(g.mCorrector[2].mType, uint32_t(C::Hue));
    EXPECT_FALSE(g.mCorrector[2].mEnable);
    EXPECT_EQ(g.mCorrector[2].mFactor.x, 0.75f);
    EXPECT_EQ(g.mCorrector[15].mFactor2.z, 0.5f);
    EXPECT_EQ(g.getParam().mGamma.y, 0.6f);
    EXPECT_EQ(g.getParam().mToneCurveG.y[3], 0.33f);
    // The red key set to 0.2 through the block survives next to the green key of 0.33, so the
    // three curves are stored separately.
    EXPECT_EQ(g.getParam().mToneCurveR.y[1], 0.2f);
    EXPECT_EQ(g.getParam().mVolumeInterpolateQuality, 2u);
    EXPECT_EQ(g.getParam().mPos.z, 3.0f);
    EXPECT_EQ(g.getStartZ(), 5.0f);
    EXPECT_EQ(g.getEndZ(), 50.0f);
    EXPECT_EQ(g.getParam().mAttenuationEnable, 1u);
    EXPECT_NE(g.getParam().mpToneMap, nullptr);  // its own, untouched
    EXPECT_NE(g.getParam().mpToneMap, param().mpToneMap);
}

// Checks that a corrector can be made from its class descriptor alone, with the defaults and the
// four properties that the filter's array entries use.
TEST(ColorCorrect, CorrectorObject) {
    EXPECT_STREQ(C::Corrector::DTI.getName(), "uColorCorrectFilter::Corrector");
    EXPECT_EQ(C::Corrector::DTI.getParent(), &JxObject::DTI);
    JxObject* made = C::Corrector::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    auto* c = static_cast<C::Corrector*>(made);
    EXPECT_TRUE(c->mEnable);
    EXPECT_EQ(c->mType, 0u);
    EXPECT_EQ(c->mFactor.x, 0.5f);
    EXPECT_EQ(c->mFactor2.z, 1.0f);
    JxPropertyList list;
    c->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 4u);
    const char* names[] = {"mEnable", "mType", "mFactor", "mFactor2"};
    const uint16_t types[] = {kJxPropBool, kJxPropU32, kJxPropVector3, kJxPropVector3};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(list.getAt(i)->mName, names[i]);
        EXPECT_EQ(list.getAt(i)->mType, types[i]);
    }
    // The test owns the instance returned by newInstance and deletes it through the base pointer.
    delete made;
    EXPECT_STREQ(C::DTI.getName(), "uColorCorrectFilter");
    EXPECT_EQ(C::DTI.getParent(), &uFilter::DTI);
}

}  // namespace

namespace {

// The device's bake evaluates the curves as the engine does.
TEST(ColorCorrect, DeviceToneCurveMatchesTheEngineCurve) {
    // Besides the default, the set holds a rising curve, a falling one, one whose keys start at
    // 0.1 with heights going up and down, and one with two keys at x = 0.5, where the segment has
    // no width and a slope would divide by zero.
    const JxHermiteCurve curves[] = {
        color_correct::kDefaultToneCurve,
        {{0, 0.25f, 0.75f, 1, 1, 1, 1, 1}, {0, 0.1f, 0.9f, 1, 1, 1, 1, 1}},
        {{0, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {{0.1f, 0.2f, 0.3f, 0.5f, 0.6f, 0.8f, 0.9f, 1},
         {0.2f, 0.9f, 0.1f, 0.5f, 0.5f, 1.0f, 0.0f, 0.7f}},
        {{0, 0.5f, 0.5f, 1, 1, 1, 1, 1}, {0, 0.2f, 0.8f, 1, 1, 1, 1, 1}},
    };
    for (const JxHermiteCurve& c : curves) {
        // Lays the keys out as rows (x, y, 0, 0), the form in which the bake binds its curve
        // block.
        float keys[8][4];
        for (int k = 0; k < 8; ++k) {
            keys[k][0] = c.x[k];
            keys[k][1] = c.y[k];
            keys[k][2] = keys[k][3] = 0.0f;
        }
        // Runs from -2/256 to 258/256, so values before the first key and after the last are
        // compared as well.
        for (int i = -2; i <= 258; ++i) {
            const float x = float(i) / 256.0f;
            // Exact equality, not a tolerance: the two evaluators have to round alike, so a change
            // to the arithmetic of one needs the same change in the other.
            EXPECT_EQ(gpu::toneCurveValue(keys, x), getValue(c, x)) << x;
        }
    }
}

}  // namespace
