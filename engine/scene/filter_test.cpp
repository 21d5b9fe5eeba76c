/*
 * Checks the screen-filter base class and the free functions in the filter namespace that the
 * filters share. The fixture tests call a helper on a recording context, then read back what it
 * left there: object slots, state words, the viewport or the vertices of the last draw. The plain
 * tests need no context and compare returned or written numbers with values worked out by hand.
 * Many cases sit at limits, such as zero sizes, counts past the maximum, points behind the eye and
 * non-finite constants.
 */
#include "engine/scene/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/scene/filter_test_support.h"

namespace {

using filter_test::FilterFixture;

// Adds nothing to uFilter; it gives the tests a concrete class of their own, as the base's type
// record is abstract and its newInstance returns null.
class PlainFilter : public uFilter {};

// The four vertices of the draw command recorded last, as floats of `stride` bytes each.
std::vector<float> lastVertices(const cDraw& d, const draw_test::TestFrameMemory& memory,
                                uint32_t stride) {
    // The last entry must be a draw, and at least one must exist, because the index is the entry
    // count minus one.
    const auto* cmd =
        static_cast<const uint32_t*>(d.fromRef(d.getEntries()[d.getTagNum() - 1].command));
    const auto* stream = static_cast<const uint32_t*>(d.fromRef(cmd[4]));
    // The vertices start at the stream's byte offset, stream[5], plus the first vertex, cmd[6],
    // times the stride.
    const auto* v =
        reinterpret_cast<const float*>(memory.getLockedVertices() + stream[5] + cmd[6] * stride);
    // cmd[5] is the vertex count, so a quad gives 4 * 16 / 4 = 16 floats with the plain layout and
    // 4 * 28 / 4 = 28 with the extended one.
    return std::vector<float>(v, v + cmd[5] * stride / 4);
}

TEST(Filter, NewFilterDefaults) {
    PlainFilter f;
    EXPECT_EQ(f.mPass, 5);
    EXPECT_EQ(f.mPriority, 1u);
    EXPECT_EQ(f.mScreenLayer, 0u);
    EXPECT_EQ(f.mDrawMode, 1u);
    EXPECT_EQ(f.getSystemGroup(), 1u);
    EXPECT_EQ(f.getScenePass(), 21u);
    EXPECT_TRUE(uFilter::DTI.isAbstract());
    EXPECT_EQ(uFilter::DTI.newInstance(), nullptr);
    EXPECT_EQ(uFilter::DTI.getParent(), &cUnit::DTI);
}

TEST(Filter, PropertiesFollowTheUnitsOnes) {
    PlainFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    JxPropertyList unitOnly;
    // The qualified call bypasses the virtual override, so this list holds the unit's properties
    // alone and its count tells where the filter's five rows begin.
    f.cUnit::registerProperties(&unitOnly);
    const uint32_t base = unitOnly.getCount();
    ASSERT_EQ(list.getCount(), base + 5);
    struct Row {
        const char* name;
        uint16_t type, attr;
        const void* data;
    } rows[] = {{"DisplayLevel", kJxPropGroup, 6, nullptr},
                {"mPass", kJxPropU16, 0, &f.mPass},
                {"mPriority", kJxPropU32, 0, &f.mPriority},
                {"mScreenLayer", kJxPropU32, 0, &f.mScreenLayer},
                {"", kJxPropGroupEnd, 2, nullptr}};
    for (uint32_t i = 0; i < 5; ++i) {
        const JxProperty* p = list.getAt(base + i);
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(p->mName, rows[i].name);
        EXPECT_EQ(p->mType, rows[i].type);
        EXPECT_EQ(p->mAttr, rows[i].attr);
        // The group's opening and closing rows have no member behind them, so their data pointer
        // is not compared.
        if (rows[i].data) {
            EXPECT_EQ(p->mpData, rows[i].data);
        }
    }
}

TEST_F(FilterFixture, DrawPassFromThePassTable) {
    // The word holds the scene pass in bits 0-4 and the sort priority above them. Pass 6 sorts by
    // screen layer: layer 3 in scene pass 22 gives 3 * 32 + 22 = 118. Pass 5 with the same layer
    // sorts by priority 7 instead. The priority 0x7FFFFFF fills all 27 upper bits, and passes 9
    // and 0xFFFF fall back to scene pass 21.
    struct Case {
        uint16_t pass;
        uint32_t priority, layer, scenePass, sortPriority;
    } cases[] = {{6, 7, 3, 22, 3},
                 {5, 7, 3, 21, 7},
                 {3, 9, 0, 16, 9},
                 {4, 9, 0, 16, 9},
                 {0, 2, 0, 1, 2},
                 {8, 1, 0, 20, 1},
                 {7, 0x7FFFFFF, 0, 23, 0x7FFFFFF},
                 {9, 4, 0, 21, 4},
                 {0xFFFF, 4, 0, 21, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        PlainFilter f;
        f.mPass = c.pass;
        f.mPriority = c.priority;
        f.mScreenLayer = c.layer;
        f.applyDrawPass(d());
        EXPECT_EQ(passWord() & 31, c.scenePass);
        EXPECT_EQ(passWord() >> 5, c.sortPriority);
    }
}

TEST_F(FilterFixture, FilterShaderByCount) {
    // The shader's entry is 1160 plus the count, with the count limited to 32: 5 gives 1165, while
    // 32 and 1000 both give 1192.
    filter::setFilterShader(d(), 5);
    EXPECT_TRUE(holds(filter::kSlotFilterShader, 1165));
    filter::setFilterShader(d(), 0);
    EXPECT_TRUE(holds(filter::kSlotFilterShader, 1160));
    EXPECT_EQ(slot(1160).value, 0x00000488u);
    for (uint32_t n : {32u, 1000u}) {
        filter::setFilterShader(d(), n);
        EXPECT_TRUE(holds(filter::kSlotFilterShader, 1192));
        // The expected value follows from the ids that FilterShaders gives entries 1160 and 1192.
        // 0x42C8B488 xor 0x30AB74A8 is 0x7263C020; its upper 20 bits joined to the entry index
        // 0x4A8 (1192) make 0x7263C4A8. Changing either id in the support header changes this
        // number.
        EXPECT_EQ(slot(1160).value, 0x7263C4A8u);
    }
    // Asking again for the shader in place records nothing new.
    const uint32_t entries = d().getTagNum();
    // A count of 40 is limited to 32, the shader already set. The returned reference is the
    // context itself, so calls can be chained.
    EXPECT_EQ(&filter::setFilterShader(d(), 40), &d());
    EXPECT_EQ(d().getTagNum(), entries);
}

TEST_F(FilterFixture, FilterQuadCoversTheViewport) {
    filter::drawFilterQuadInViewport(d(), JxRect{0, 0, 1280, 720}, JxRect{0, 0, 640, 360},
                                     JxPoint{1280, 720});
    ASSERT_EQ(d().getTagNum(), 1u);
    EXPECT_EQ(d().getState().core[cDraw::kLayoutIds], filter::kLayoutFilter);
    EXPECT_EQ((d().getState().core[cDraw::kDrawStateWord] >> 21) & 0xFF, 4u);
    const std::vector<float> v = lastVertices(d(), mMemory, 16);
    // Half a pixel up and left of the viewport's edges, so that pixel centres meet texel centres.
    const float l = -1 - 1.0f / 1280, r = 1 - 1.0f / 1280, t = 1 + 1.0f / 720, b = -1 + 1.0f / 720;
    // Vertices run left top, left bottom, right top, right bottom, with x, y, u, v in each. Clip
    // space is 2 wide, so half of a 1280th of it is 1 / 1280. The 640 x 360 source in a 1280 x 720
    // texture ends at 0.5 on both axes.
    const std::vector<float> expected = {l, t, 0,    0, l, b, 0,    0.5f,
                                         r, t, 0.5f, 0, r, b, 0.5f, 0.5f};
    EXPECT_EQ(v, expected);
    const JxRect vp = d().getViewport();
    EXPECT_EQ(vp.right, 1280);
    EXPECT_EQ(vp.bottom, 720);
}

TEST_F(FilterFixture, ZeroTextureSizeDoesNotDivideByZero) {
    filter::drawFilterQuad(d(), JxRect{0, 0, 4, 2}, JxPoint{0, 0});
    const std::vector<float> v = lastVertices(d(), mMemory, 16);
    for (float x : v) EXPECT_TRUE(std::isfinite(x));
    // A zero texture size acts as 1, so the last vertex keeps the source's right and bottom edges,
    // 4 and 2, as its u and v.
    EXPECT_EQ(v[14], 4.0f);
    EXPECT_EQ(v[15], 2.0f);
}

TEST_F(FilterFixture, ExtendedQuadsCarrySecondCoordinatesAndColour) {
    filter::drawFilterQuadEx(d(), JxRect{0, 0, 100, 50}, JxRect{0, 0, 100, 50}, JxPoint{200, 100},
                             0x11223344u, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(d().getState().core[cDraw::kLayoutIds], filter::kLayoutFilterEx);
    // A vertex here is 28 bytes, seven floats wide: position, first coordinates, second
    // coordinates and a packed colour.
    std::vector<float> v = lastVertices(d(), mMemory, 28);
    ASSERT_EQ(v.size(), 28u);
    const float st[4][2] = {{0.1f, 0.2f}, {0.1f, 0.4f}, {0.3f, 0.2f}, {0.3f, 0.4f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[7 * i + 4], st[i][0]);
        EXPECT_EQ(v[7 * i + 5], st[i][1]);
        uint32_t colour;
        // The colour is stored as raw bits in a float's place, so its bytes are copied out and
        // compared as an integer.
        std::memcpy(&colour, &v[7 * i + 6], 4);
        EXPECT_EQ(colour, 0x11223344u);
    }
    EXPECT_EQ(v[2 * 7 + 2], 0.5f);  // u of the right edge: 100 / 200
    // Placed like the plain quad: half a pixel of the 100 x 50 viewport up and left.
    EXPECT_FLOAT_EQ(v[0], -1 - 1.0f / 100);
    EXPECT_FLOAT_EQ(v[1], 1 + 1.0f / 50);
    EXPECT_FLOAT_EQ(v[3 * 7 + 0], 1 - 1.0f / 100);
    EXPECT_FLOAT_EQ(v[3 * 7 + 1], -1 + 1.0f / 50);

    // The offset quad: half a pixel left and up in a 1280 x 720 viewport.
    d().setViewport(0, 0, 1280, 720);
    // This quad is given its offsets directly instead of a rectangle, in clip units: 1 / 1280 is
    // half a pixel at this width. The viewport has to be set first because the quad above left it
    // at 100 x 50.
    filter::drawFilterQuadOffset(d(), 1.0f / 1280, 1.0f / 720, 0xFFFFFFFFu, 0, 0, 1, 1);
    v = lastVertices(d(), mMemory, 28);
    EXPECT_FLOAT_EQ(v[0], -1 - 1.0f / 1280);
    EXPECT_FLOAT_EQ(v[1], 1 + 1.0f / 720);
    EXPECT_FLOAT_EQ(v[7 * 3 + 0], 1 - 1.0f / 1280);
    EXPECT_FLOAT_EQ(v[7 * 3 + 1], 1.0f / 720 - 1);
    EXPECT_EQ(v[7 * 3 + 2], 1.0f);
    EXPECT_EQ(v[7 * 3 + 3], 1.0f);
    const JxRect vp = d().getViewport();
    EXPECT_EQ(vp.right, 1280);
}

// Camera whose clip space is the world itself and whose w is the world z: points at z = 1 are
// in front of the eye, points at z < 0 behind it.
void setPlainCamera(cDraw& d) {
    // Vectors multiply from the left, so column 3 produces w. With m[2][3] = 1 and m[3][3] = 0, w
    // equals z; clearing m[2][2] makes clip z zero.
    JxMatrix44 proj = JxMatrix44::identity();
    proj.m[3][3] = 0.0f;
    proj.m[2][3] = 1.0f;
    proj.m[2][2] = 0.0f;
    d.setCamera(JxMatrix44::identity(), proj, JxRect{0, 0, 1280, 720}, 100.0f);
}

TEST_F(FilterFixture, ScreenEdgeFade) {
    setPlainCamera(d());
    // Turns a pixel of the 1280 x 720 view into a world point at depth z. Multiplying by z cancels
    // the later division by w, so the point lands on the same pixel at other depths.
    auto at = [](float px, float py, float z = 1.0f) {
        return JxVector3{(px / 640.0f - 1.0f) * z, (1.0f - py / 360.0f) * z, z, 0.0f};
    };
    // The fade falls from 1 at the edge to the minimum 0.2 at 100 pixels outside. At 50 pixels
    // half the range is left: 0.2 + 0.8 * 0.5 = 0.6. Outside on two axes the factors multiply: 0.2
    // + 0.8 * 0.25 = 0.4. Beyond 100 the minimum holds, but behind the eye the result is 0, below
    // that minimum.
    struct Case {
        const char* what;
        JxVector3 point;
        float expected;
    } cases[] = {{"inside", at(640, 360), 1.0f},
                 {"50 left", at(-50, 360), 0.6f},
                 {"50 left and above", at(-50, -50), 0.4f},
                 {"150 right", at(1280 + 150, 360), 0.2f},
                 {"50 below", at(640, 770), 0.6f},
                 {"behind the eye", at(640, 360, -1.0f), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(filter::computeScreenEdgeFade(d(), 0.2f, 100.0f, c.point), c.expected, 1e-4f);
    }
}

TEST(Filter, ViewAngleFade) {
    const JxVector3 reference{1, 0, 0, 0};
    auto dir = [](float angle, float length = 1.0f) {
        return JxVector3{std::cos(angle) * length, std::sin(angle) * length, 0, 0};
    };
    // The fade is 1 up to 0.5 radians and reaches the minimum at 1.0, so 0.75 gives 0.5. With both
    // set, the opposite direction is measured too: for a reversed vector one side gives 0 and the
    // other 1, and smaller selects which is returned.
    struct Case {
        const char* what;
        float minimum;
        bool both, smaller;
        JxVector3 direction;
        float expected;
    } cases[] = {{"inside the start", 0, false, false, dir(0.25f), 1.0f},
                 {"between", 0, false, false, dir(0.75f), 0.5f},
                 {"unnormalised", 0, false, false, dir(0.75f, 40.0f), 0.5f},
                 {"beyond the end", 0, false, false, dir(2.0f), 0.0f},
                 {"beyond the end, minimum", 0.3f, false, false, dir(2.0f), 0.3f},
                 {"opposite, larger side", 0, true, false, JxVector3{-1, 0, 0, 0}, 1.0f},
                 {"opposite, smaller side", 0, true, true, JxVector3{-1, 0, 0, 0}, 0.0f},
                 {"tiny direction kept", 0, false, false, JxVector3{1e-8f, 0, 0, 0}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tiny direction shows that very short vectors are not normalised: its dot product
        // stays near 0, an angle of about 1.57, past the end. Normalised, it would match the
        // reference and give 1.
        EXPECT_NEAR(filter::computeViewAngleFade(c.minimum, 0.5f, 1.0f, c.both, c.smaller,
                                                 reference, c.direction),
                    c.expected, 1e-5f);
    }
}

TEST(Filter, GaussianWeights) {
    float offsets[8], weights[8];
    filter::buildGaussianWeights(5, offsets, weights, 640, 1.0f, 1.0f);
    float sum = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(offsets[i], float(i - 2) / 640.0f);
        sum += weights[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(weights[0], weights[4]);
    EXPECT_FLOAT_EQ(weights[1], weights[3]);
    EXPECT_GT(weights[2], weights[1]);
    EXPECT_GT(weights[1], weights[0]);
    // One step from the centre at deviation 1 the Gaussian is exp(-1 / 2) of its peak; the ratio
    // is used because normalising leaves it unchanged.
    EXPECT_NEAR(weights[1] / weights[2], std::exp(-0.5f), 1e-5f);

    // Even counts run from -(n/2) to n/2 - 1.
    filter::buildGaussianWeights(4, offsets, weights, 4, 2.0f, 1.0f);
    // An offset is the step from the centre times the spread over the size: -2 * 2 / 4 = -1 for
    // the first and 1 * 2 / 4 = 0.5 for the last.
    EXPECT_FLOAT_EQ(offsets[0], -1.0f);
    EXPECT_FLOAT_EQ(offsets[3], 0.5f);

    // Count 0 writes nothing; a zero size or deviation stays finite.
    float untouched[2] = {9, 9};
    filter::buildGaussianWeights(0, untouched, untouched, 640, 1.0f, 1.0f);
    EXPECT_EQ(untouched[0], 9.0f);
    // Size 0 collapses the offsets to 0, and deviation 0 puts the whole weight on the centre tap.
    filter::buildGaussianWeights(3, offsets, weights, 0, 1.0f, 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(offsets[i], 0.0f);
    EXPECT_EQ(weights[0], 0.0f);
    EXPECT_EQ(weights[1], 1.0f);
    EXPECT_EQ(weights[2], 0.0f);
}

TEST_F(FilterFixture, FullScreenStateTurnsTheAlphaTestOff) {
    // Starts with the alpha test on, a function of 4 and a reference of 0x80, so that the checks
    // below see real changes and not a state that was already clear.
    d().setDrawStateBits(0x1FFFF8, 0x100000 | (4u << 3) | (0x80u << 11));
    filter::setFullScreenState(d());
    const uint32_t word = d().getState().core[cDraw::kDrawStateWord];
    EXPECT_EQ(word & 0x100000, 0u);
    // Bits 3-10 now hold 7, as 7 << 3 is 0x38, and the reference in bits 11-18 is back to 0.
    EXPECT_EQ(word & 0x7F8, 0x38u);
    EXPECT_EQ(word & 0x7F800, 0u);
    EXPECT_NE(word & 0x80000, 0u);
    EXPECT_EQ(d().getState().depthStencil, mShaders.stateOf(418));
    EXPECT_EQ(d().getState().rasterizer, mShaders.stateOf(427));
    EXPECT_EQ(d().getState().core[cDraw::kRenderStateWord] & 0xFF, 0u);
}

}  // namespace

namespace {

TEST(FilterConstants, NonFiniteValuesBecomeZero) {
    float b[6] = {1.5f, NAN, INFINITY, -INFINITY, -2.0f, 0.0f};
    filter::zeroNonFinite(b, 6);
    const float expected[6] = {1.5f, 0.0f, 0.0f, 0.0f, -2.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], expected[i]) << i;
    // A null block must be accepted even with a count above zero; reaching the end of the test is
    // the check.
    filter::zeroNonFinite(nullptr, 3);
}

// The blur and depth-of-field iterations: as asked up to the limit, never more.
TEST(FilterBlurIterations, LimitedCount) {
    const struct {
        // The last request, 4000000000, does not fit a signed 32-bit integer, so a limit computed
        // in signed arithmetic would see it as negative and miss 32.
        uint32_t requested, drawn;
    } rows[] = {{0, 0}, {1, 1}, {2, 2}, {32, 32}, {33, 32}, {4000000000u, 32}};
    for (const auto& r : rows) EXPECT_EQ(filter::blurIterations(r.requested), r.drawn) << r.requested;
}

}  // namespace
