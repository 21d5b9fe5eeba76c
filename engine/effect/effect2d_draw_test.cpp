// Drawing of the 2D generators into a primitive batch: the sprite quads and plain line strips,
// their commands, wrapping, the sort priority and the interpolation helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect/effect2d_test_support.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/render/primitive_test_support.h"

namespace {

using effect2dtest::World;
using Generator = uEffect2D::Generator;

float f32At(const uint8_t* v, uint32_t at) {
    float x;
    std::memcpy(&x, v + at, 4);
    return x;
}
uint32_t u32At(const uint8_t* v, uint32_t at) {
    uint32_t x;
    std::memcpy(&x, v + at, 4);
    return x;
}
int32_t s16At(const uint8_t* v, uint32_t at) {
    int16_t x;
    std::memcpy(&x, v + at, 2);
    return x;
}

class Effect2DDrawTest : public ::testing::Test {
protected:
    Effect2DDrawTest() { EXPECT_EQ(mPrim.system.prepareUnitDraw(&mContext.draw, nullptr, 0, 1), 0); }
    ~Effect2DDrawTest() override {
        mUnit.reset();
        if (mResource) mResource->release();
    }
    // A unit playing the entries, `steps` steps run.
    uEffect2D& play(const std::vector<Effect2DBuilder::Entry>& entries, uint32_t steps = 1) {
        Effect2DBuilder b;
        b.entries = entries;
        b.header.u16(0x18, 1280).u16(0x1a, 720);
        mResource = mWorld.load(b.build());
        EXPECT_NE(mResource, nullptr);
        mUnit = std::make_unique<uEffect2D>();
        mUnit->setState(cUnit::kStateActive);
        mUnit->setSizeAdjustType(0);
        mUnit->setLoopFrame(steps);
        mUnit->setResource(mResource);
        EXPECT_TRUE(mUnit->isSetUp());
        mUnit->moveLate();
        return *mUnit;
    }
    // One sprite of size 2 (64 x 64 pixels of its 32-texel frame) at (x, y).
    static Effect2DBuilder::Entry sprite(float x, float y) {
        Effect2DBuilder::Entry e;
        e.emissionMode = 0;
        e.emission = Effect2DBuilder::emissionBlock(4);
        e.emission.f32(0x10, x).f32(0x14, y).f32(0x18, 0.5f);
        e.kind = Effect2DBuilder::kindBlock(0);
        e.kind.range(0x30, 2.0f).u32(0x20, 0x80402010).u32(0x24, 0x80402010).u16(0x54, 0).u32(0x04, 3);
        return e;
    }
    std::vector<const PrimTag*> tags() {
        std::vector<const PrimTag*> out;
        const cPrimTagList& list = mPrim.system.getBatch(0)->getTagList();
        for (uint32_t i = 0; i < list.getTopCount(); ++i) out.push_back(mPrim.system.resolveTag(list.getTopEntries()[i]));
        return out;
    }
    void draw() { mUnit->draw(&mContext.draw); }

    World mWorld;
    prim_test::PrimSystem mPrim;
    prim_test::PrimContext mContext;
    rEffect2D* mResource = nullptr;
    std::unique_ptr<uEffect2D> mUnit;
};

TEST_F(Effect2DDrawTest, UnrotatedSpriteCoversItsFrameScaledBySize) {
    play({sprite(100, 50)});
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 1u);
    const PrimTag& tag = *t[0];
    EXPECT_EQ(tag.header & 0x1f, 13u);
    EXPECT_EQ((tag.header >> 5) & 0x7ff, 3u);  // the pass's render-state value
    EXPECT_EQ((tag.header >> 16) & 0x3ff, mPrim.system.getBatch(0)->getTextureHandle());
    EXPECT_EQ(tag.flags & 0x400040u, 0x400040u);  // sprites' bit; pass flag bit 0 clear gives 0x40
    EXPECT_EQ(tag.sortKey >> 27, 16u);             // scene pass 16 of draw layer 0
    EXPECT_EQ(tag.vertexCount, 4u);
    EXPECT_EQ(tag.indexCount, 6u);
    const uint8_t* v = mPrim.system.resolveVertices(tag);
    ASSERT_NE(v, nullptr);
    const float corners[4][2] = {{100, 50}, {164, 50}, {100, 114}, {164, 114}};
    const int32_t uv[4][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t* q = v + 32 * k;
        EXPECT_FLOAT_EQ(f32At(q, 0), corners[k][0]) << k;
        EXPECT_FLOAT_EQ(f32At(q, 4), corners[k][1]) << k;
        EXPECT_FLOAT_EQ(f32At(q, 8), 0.5f);
        EXPECT_EQ(u32At(q, 12), 0x80402010u);  // full draw alpha keeps the colour
        EXPECT_EQ(s16At(q, 16), uv[k][0]) << k;
        EXPECT_EQ(s16At(q, 18), uv[k][1]) << k;
        EXPECT_EQ(s16At(q, 22), 256 - 32768);  // full alpha: the alpha value 256
        EXPECT_EQ(u32At(q, 24), 0x80008100u);
        EXPECT_EQ(q[28], 0x80);
        EXPECT_EQ(q[29], 0x80);
        EXPECT_EQ(q[30], 0x90);
    }
}

// Corners of the first quad drawn, in vertex order (top-left, top-right, bottom-left,
// bottom-right).
struct Quad {
    float pos[4][2];
    int32_t uv[4][2];
};
Quad firstQuad(const uint8_t* v) {
    Quad q{};
    for (uint32_t k = 0; k < 4; ++k) {
        q.pos[k][0] = f32At(v + 32 * k, 0);
        q.pos[k][1] = f32At(v + 32 * k, 4);
        q.uv[k][0] = s16At(v + 32 * k, 16);
        q.uv[k][1] = s16At(v + 32 * k, 18);
    }
    return q;
}

TEST_F(Effect2DDrawTest, SpriteGeometryFollowsPivotTurnAndNominalSize) {
    struct Case {
        const char* name;
        int32_t kx, ky;
        float rotation;
        uint16_t nominalHeight;
    } cases[] = {
        {"pivot", 16, 8, 0.0f, 32},
        {"quarter turn", 0, 0, 1.5707963f, 32},
        {"pivot and quarter turn", 16, 0, 1.5707963f, 32},
        {"tall nominal frame", 0, 0, 0.0f, 64},
    };
    size_t drawn = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect2DBuilder::Entry e = sprite(100, 50);
        e.kind.u32(0x60, uint32_t(c.kx)).u32(0x64, uint32_t(c.ky)).range(0x190, c.rotation);
        play({e});
        auto* anim = static_cast<rEffectAnim*>(mResource->mpSlot[0].reference);
        ASSERT_NE(anim, nullptr);
        rEffectAnim::AnimEntry entry;
        std::memcpy(&entry, anim->getData(), sizeof(entry));
        entry.frameHeight = c.nominalHeight;
        std::memcpy(anim->getData(), &entry, sizeof(entry));
        draw();
        // The batch gathers the commands of every case; this case's quad is the last one.
        const auto t = tags();
        ASSERT_EQ(t.size(), ++drawn);
        const Quad q = firstQuad(mPrim.system.resolveVertices(*t.back()));
        // Size 2 on a 32-texel frame: W = H = 2; sx = 32 W / 32, sy = nominal height x H / 32.
        // The pivot lands on the particle's position (100, 50); the frame corners turn about it
        // by the angle's whole table step (4096 a turn).
        const float sx = 2.0f, sy = float(c.nominalHeight) * 2.0f / 32.0f;
        const float a = float(int32_t(c.rotation * 651.8986f)) * 6.2831853f / 4096.0f;
        const float local[4][2] = {{-c.kx * sx, -c.ky * sy},
                                   {(32 - c.kx) * sx, -c.ky * sy},
                                   {-c.kx * sx, (32 - c.ky) * sy},
                                   {(32 - c.kx) * sx, (32 - c.ky) * sy}};
        for (uint32_t k = 0; k < 4; ++k) {
            const float u = local[k][0], v = local[k][1];
            EXPECT_NEAR(q.pos[k][0], 100.0f + u * std::cos(a) - v * std::sin(a), 2e-3) << k;
            EXPECT_NEAR(q.pos[k][1], 50.0f + u * std::sin(a) + v * std::cos(a), 2e-3) << k;
        }
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

TEST_F(Effect2DDrawTest, SpriteFlipsMirrorTheTexelRectangle) {
    // Frame 0 is the texels (0, 0) to (32, 32). Flip bit 0 runs the columns 31 .. -1, bit 1
    // the rows 31 .. -1; bit 2 turns the corners a quarter.
    struct Case {
        uint16_t flags;  // frame flags: 0x100 bit 0, 0x200 bit 1, 0x1000 bit 2
        int32_t uv[4][2];
    } cases[] = {
        {0x0000, {{0, 0}, {32, 0}, {0, 32}, {32, 32}}},
        {0x0100, {{31, 0}, {-1, 0}, {31, 32}, {-1, 32}}},
        {0x0200, {{0, 31}, {32, 31}, {0, -1}, {32, -1}}},
        {0x1000, {{31, 0}, {32, 32}, {0, 0}, {1, 32}}},
    };
    size_t drawn = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Effect2DBuilder::Entry e = sprite(100, 50);
        e.kind.u16(0x54, c.flags);
        play({e});
        draw();
        // The batch gathers the commands of every case; this case's quad is the last one.
        const auto t = tags();
        ASSERT_EQ(t.size(), ++drawn);
        const Quad q = firstQuad(mPrim.system.resolveVertices(*t.back()));
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(q.uv[k][0], c.uv[k][0]) << k;
            EXPECT_EQ(q.uv[k][1], c.uv[k][1]) << k;
        }
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

TEST_F(Effect2DDrawTest, WrappedSpritesAreDrawnWhereTheyReenter) {
    Effect2DBuilder::Entry left = sprite(-5, 300), right = sprite(1250, 300);
    left.kind.range(0x30, 0.05f);  // 1.6 pixels: inside the screen once wrapped
    left.emission.u32(0x38, 1);
    right.emission.u32(0x38, 1);
    play({left, right});
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_FLOAT_EQ(f32At(mPrim.system.resolveVertices(*t[0]), 0), 1275.0f);
    // The sprite crossing the right edge: its copy one width to the left first, then itself.
    EXPECT_FLOAT_EQ(f32At(mPrim.system.resolveVertices(*t[1]), 0), 1250.0f - 1280.0f);
    EXPECT_FLOAT_EQ(f32At(mPrim.system.resolveVertices(*t[2]), 0), 1250.0f);
}

TEST_F(Effect2DDrawTest, AlphaValueIsInterpolatedBetweenTheCopies) {
    // Alpha curve 1 at age 0 to 0.5 at age 2, every step: after the birth step the older copy
    // holds 256, the newest 192. Half way (t256 = 128): 256 + ((192 - 256) x 128 >> 8) = 224.
    Effect2DBuilder::Entry e = sprite(100, 50);
    e.kind.u16(0x40, uint16_t(e.kind.addCurve(KeyCurveWriter().floatKey(0, 1.0f).floatKey(2, 0.5f))));
    play({e});
    mUnit->mTimeInterpolationRate = 0.5f;
    mUnit->mInterpolation256 = 128;
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 1u);
    const uint8_t* v = mPrim.system.resolveVertices(*t[0]);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(s16At(v + 32 * k, 22), 224 - 32768) << k;
}

TEST_F(Effect2DDrawTest, SpriteEndingOnTheWrapEdgeIsDrawnOnce) {
    // 64 pixels wide from x = 1216: its right edge is the wrap width itself, not beyond it.
    Effect2DBuilder::Entry e = sprite(1216, 300);
    e.emission.u32(0x38, 1);
    play({e});
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FLOAT_EQ(f32At(mPrim.system.resolveVertices(*t[0]), 0), 1216.0f);
}

TEST_F(Effect2DDrawTest, SizeAdjustFollowsTheViewportByType) {
    play({sprite(0, 0)});
    mUnit->mEffectScale = 2.0f;
    mWorld.effects().mDefaultScreenSize[0] = 1280;
    mWorld.effects().mDefaultScreenSize[1] = 720;
    const Generator* g = mUnit->getGenerator(0);
    struct Case {
        int32_t w, h;
        uint32_t type;
        float px, py, s;
    } cases[] = {
        {640, 1440, 0, 2, 2, 2},  // type 0: the effect scale alone
        {640, 1440, 1, 1, 4, 1},  // rx = 0.5, ry = 2
        {640, 1440, 2, 1, 4, 4},
        {640, 1440, 3, 1, 4, 1},  // the smaller ratio
        {640, 1440, 7, 1, 4, 2},  // other types keep the effect scale for sizes
        {1280, 720, 2, 2, 2, 2},  // the default screen: no adjustment
        {1280, 360, 2, 2, 1, 1},  // only the height differs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " type " + std::to_string(c.type));
        mContext.draw.setViewport(0, 0, c.w, c.h);
        mUnit->setSizeAdjustType(c.type);
        float px = 0, py = 0, sc = 0;
        g->getSizeAdjust(&mContext.draw, &px, &py, &sc);
        EXPECT_FLOAT_EQ(px, c.px);
        EXPECT_FLOAT_EQ(py, c.py);
        EXPECT_FLOAT_EQ(sc, c.s);
        // Lines take the position scales of any non-zero type.
        g->getLineSizeAdjust(&mContext.draw, &px, &py);
        EXPECT_FLOAT_EQ(px, c.px);
        EXPECT_FLOAT_EQ(py, c.py);
    }
}

// A particle wider and taller than the wrap area shows on both sides of both axes: the two x
// copies, the two y copies, the four diagonal ones, then itself, each minus the offset.
TEST_F(Effect2DDrawTest, ParticleLargerThanTheWrapAreaGetsEveryCopy) {
    Effect2DBuilder::Entry e = sprite(0, 0);
    e.emission.u32(0x38, 3);
    uEffect2D& unit = play({e});
    const Generator& g = *unit.getGenerator(0);
    const float position[2] = {600, 300}, offset[2] = {10, 20}, wrap[2] = {1280, 720};
    const float rect[4] = {-100, -50, 1400, 800};
    float out[Generator::kMaxWrapPositions][2];
    ASSERT_EQ(g.getWrapCopies(position, offset, wrap, rect, out), 9u);
    const float expected[9][2] = {{1880, 300}, {-680, 300}, {600, 1020}, {600, -420}, {1880, 1020},
                                  {1880, -420}, {-680, 1020}, {-680, -420}, {600, 300}};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(out[i][0], expected[i][0] - 10) << i;
        EXPECT_FLOAT_EQ(out[i][1], expected[i][1] - 20) << i;
    }
    // One side of each axis: one copy each and the diagonal between them.
    const float corner[4] = {-100, -50, 200, 100};
    ASSERT_EQ(g.getWrapCopies(position, offset, wrap, corner, out), 4u);
    EXPECT_FLOAT_EQ(out[2][0], 1880 - 10);
    EXPECT_FLOAT_EQ(out[2][1], 1020 - 20);
}

TEST_F(Effect2DDrawTest, SpriteLargerThanTheScreenIsDrawnNineTimes) {
    Effect2DBuilder::Entry big = sprite(640, 360);
    big.kind.range(0x30, 70.0f).u32(0x60, 16).u32(0x64, 16);  // 2240 pixels square about its centre
    big.emission.u32(0x38, 3);
    play({big});
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 9u);
    // The last quad is the sprite itself, centred where it was placed.
    const uint8_t* own = mPrim.system.resolveVertices(*t[8]);
    EXPECT_FLOAT_EQ(f32At(own, 0), 640.0f - 1120.0f);
    EXPECT_FLOAT_EQ(f32At(own, 4), 360.0f - 1120.0f);
    // The first diagonal copy: one wrap width and height down and to the right.
    const uint8_t* diagonal = mPrim.system.resolveVertices(*t[4]);
    EXPECT_FLOAT_EQ(f32At(diagonal, 0), 640.0f - 1120.0f + 1280.0f);
    EXPECT_FLOAT_EQ(f32At(diagonal, 4), 360.0f - 1120.0f + 720.0f);
}

TEST_F(Effect2DDrawTest, FaintSpritesDrawNothing) {
    Effect2DBuilder::Entry faint = sprite(10, 10);
    faint.kind.u32(0x20, 0x01ffffff).u32(0x24, 0x01ffffff);
    uEffect2D& unit = play({faint, sprite(20, 20)});
    unit.mAlphaRate = 0.5f;  // alpha byte 1 x 128 >> 8 = 0
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(u32At(mPrim.system.resolveVertices(*t[0]), 12), 0x40402010u);
    EXPECT_EQ((t[0]->sortKey >> 12) & 0x7fff, 1u);  // ordinal 1
}

// A sprite whose pass asks for the shader-parameter record sends record words 2, 3, 1, 4, 5, 6;
// without a range curve words 2 and 3 are the ones stored in the record. Record word 0 picks
// the pass bit: 1 gives 0x20000000, anything else 0x40000000.
TEST_F(Effect2DDrawTest, ParameterRecordWithoutRangeCurveSendsItsStoredRange) {
    std::vector<Effect2DBuilder::Entry> entries;
    for (const uint32_t selector : {1u, 2u}) {
        Effect2DBuilder::Entry e = sprite(100, 50);
        Effect2DBlock record(32);
        const uint32_t words[8] = {
            selector, 0x11, 0x3e800000 + selector, 0x3f400000 + selector, 0x44, 0x55, 0x66, 0};
        for (uint32_t i = 0; i < 8; ++i) record.u32(4 * i, words[i]);
        const uint32_t at = e.kind.append(record.bytes());
        e.kind.u16(0x48, uint16_t(at)).u32(0x00, 0x20);  // pass 0 flag bit 5: use the record
        entries.push_back(e);
    }
    play(entries);
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 2u);
    for (const uint32_t selector : {1u, 2u}) {
        const PrimTag& tag = *t[selector - 1];
        EXPECT_EQ(tag.flags & 0x60000000u, selector == 1 ? 0x20000000u : 0x40000000u);
        ASSERT_NE(tag.state, 0u);
        const auto* state = static_cast<const uint32_t*>(mContext.draw.fromRef(tag.state));
        ASSERT_NE(state, nullptr);
        const auto* block = static_cast<const uint32_t*>(mContext.draw.fromRef(state[6]));
        ASSERT_NE(block, nullptr);
        const uint32_t expected[6] = {
            0x3e800000 + selector, 0x3f400000 + selector, 0x11, 0x44, 0x55, 0x66};
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(block[i], expected[i]) << selector << " word " << i;
    }
}

TEST_F(Effect2DDrawTest, SortPriorityRules) {
    uEffect2D& unit = play({sprite(0, 0), sprite(0, 0)});
    struct Case {
        uint32_t drawPriority;
        int32_t first, second;
    };
    for (const Case c : {Case{0, 0, 1}, Case{0x7ffe, 0x7ffe, 0}, Case{0x7ffd, 0x7ffd, 0x7ffe},
                         Case{0xffffffff, -1, 0}, Case{0x9000, 0x7ffe, 0x7ffe}}) {
        unit.mDrawPriority = c.drawPriority;
        EXPECT_EQ(unit.getGenerator(0)->getSortPriority(), c.first) << c.drawPriority;
        EXPECT_EQ(unit.getGenerator(1)->getSortPriority(), c.second) << c.drawPriority;
    }
}

TEST_F(Effect2DDrawTest, PlainLinesDrawOneStripPerChain) {
    Effect2DBuilder::Entry e;
    e.emissionMode = 0;
    e.emission = Effect2DBuilder::emissionBlock(2);
    e.emission.f32(0x10, 40).f32(0x14, 30);
    e.shapeKind = 3;
    e.kind = Effect2DBuilder::kindBlock(3, 0x0402);  // 4 points on a straight line
    e.kind.range(0x30, 3.0f).u32(0x20, 0xff00ff00);
    Effect2DBuilder::Entry single = e;
    single.kind = Effect2DBuilder::kindBlock(3, 0x0102);
    play({e, single});
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 1u);  // a chain of one point is not a line
    EXPECT_EQ(t[0]->header & 0x1f, 9u);
    EXPECT_EQ((t[0]->header >> 16) & 0x3ff, 0u);
    EXPECT_EQ(t[0]->vertexCount, 4u);
    EXPECT_EQ(t[0]->indexCount, 6u);
    const uint8_t* v = mPrim.system.resolveVertices(*t[0]);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(f32At(v + 32 * k, 0), 40.0f + float(k)) << k;
        EXPECT_FLOAT_EQ(f32At(v + 32 * k, 4), 30.0f);
        EXPECT_EQ(u32At(v + 32 * k, 12), 0xff00ff00u);
    }
}

// A chain entry of shape kind 1-3 whose polygon points are `points` (scale 1, size 1, still).
Effect2DBuilder::Entry polygonChain(uint8_t shapeKind, uint32_t subdivisions, const std::vector<float>& points,
                                    bool trimmed) {
    Effect2DBuilder::Entry e;
    e.emissionMode = 0;
    e.emission = Effect2DBuilder::emissionBlock(2);
    e.shapeKind = shapeKind;
    const uint32_t count = uint32_t(points.size() / 2);
    e.kind = Effect2DBuilder::kindBlock(shapeKind, count << 8 | subdivisions << 4 | 1);
    e.kind.u32(0x18, trimmed ? 0x20000 : 0).u32(0x20, 0xffffffff).u16(0x54, 0);
    const uint32_t chain = effect2d_format::chainBlockOffset(shapeKind);
    for (uint32_t i = 0; i < points.size(); ++i) e.kind.f32(chain + 0x40 + 4 * i, points[i]);
    return e;
}

TEST_F(Effect2DDrawTest, RibbonOfFivePointsAndThreeSubdivisionsPassesThroughEveryPoint) {
    const std::vector<float> points = {0, 0, 10, 5, 20, 0, 30, 5, 40, 0};
    play({polygonChain(1, 3, points, false), polygonChain(1, 3, {0, 0, 10, 5, 20, 0}, false)});
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->header & 0x1f, 10u);
    EXPECT_EQ(t[0]->vertexCount, 34u);
    EXPECT_EQ(t[0]->indexCount, 36u);
    const uint8_t* v = mPrim.system.resolveVertices(*t[0]);
    for (uint32_t i = 0; i < 5; ++i) {
        // Input point i is drawn point 4i: vertices 8i (A) and 8i + 1 (B), widened apart.
        for (uint32_t side = 0; side < 2; ++side) {
            const uint8_t* q = v + 32 * (8 * i + side);
            EXPECT_NEAR(f32At(q, 0), points[2 * i], 1e-4) << i;
            EXPECT_NEAR(f32At(q, 4), points[2 * i + 1], 1e-4) << i;
            EXPECT_EQ(s16At(q, 24), side ? 16 : -16) << i;  // width 1
        }
    }
    // Texel rows of the frame (0, 0, 32, 32): A down the left edge, B down the right.
    EXPECT_EQ(s16At(v, 16), 0);
    EXPECT_EQ(s16At(v + 32, 16), 32);
    EXPECT_EQ(s16At(v + 32 * 32, 18), 32);
    // Three points are not subdivided.
    EXPECT_EQ(t[1]->vertexCount, 6u);
    // Each point carries the direction along the chain (to the next point from the previous
    // one, at the ends from or to the end point) as bytes (d + 1) x 127.5.
    const uint8_t* w = mPrim.system.resolveVertices(*t[1]);
    const float dirs[3][2] = {{0.89442719f, 0.44721360f}, {1.0f, 0.0f}, {0.89442719f, -0.44721360f}};
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint8_t* q = w + 32 * (2 * k + side);
            EXPECT_EQ(q[28], uint8_t((dirs[k][0] + 1.0f) * 127.5f)) << k;
            EXPECT_EQ(q[29], uint8_t((dirs[k][1] + 1.0f) * 127.5f)) << k;
        }
    }
}

TEST_F(Effect2DDrawTest, TrimmingDropsCoincidentPoints) {
    play({polygonChain(3, 0, {5, 5, 5, 5, 5, 5, 5, 5}, true), polygonChain(3, 0, {5, 5, 5, 5, 5, 5, 5, 5}, false),
          polygonChain(1, 1, {0, 0, 10, 0, 10, 0, 10, 0, 10, 0}, true)});
    draw();
    const auto t = tags();
    // The still chain is drawn only untrimmed; the ribbon trimmed to 2 points makes 4, then 7.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->header & 0x1f, 9u);
    EXPECT_EQ(t[0]->vertexCount, 4u);
    EXPECT_EQ(t[1]->vertexCount, 14u);
    const uint8_t* v = mPrim.system.resolveVertices(*t[1]);
    for (uint32_t k = 0; k < 7; ++k) {
        EXPECT_NEAR(f32At(v + 64 * k, 0), 10.0f * float(k) / 6.0f, 1e-4) << k;
        EXPECT_NEAR(f32At(v + 64 * k, 4), 0.0f, 1e-4) << k;
    }
}

TEST_F(Effect2DDrawTest, LineTextureRunsDownTheFrame) {
    play({polygonChain(2, 0, {0, 0, 0, 10, 0, 20, 0, 30}, false)});
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->header & 0x1f, 9u);
    EXPECT_EQ(t[0]->vertexCount, 4u);
    const uint8_t* v = mPrim.system.resolveVertices(*t[0]);
    const float rows[4] = {0.25f, 0.25f + 0.5f / 3, 0.25f + 1.0f / 3, 0.75f};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s16At(v + 32 * k, 16), 0) << k;
        EXPECT_EQ(s16At(v + 32 * k, 18), int32_t(rows[k] * 4096.0f)) << k;
    }
}

TEST_F(Effect2DDrawTest, LineTextureRunsAlongTheBottomRowOrReversed) {
    // Frame 0 spans (0, 0.25) - (0.25, 0.75). Flag 0x1000: along the bottom row from u 0 to
    // 0.25, reversed by 0x100; without it down the column from v 0.25 to 0.75, reversed by 0x200.
    struct Case {
        uint16_t flags;
        float u0, u1, v0, v1;
    } cases[] = {
        {0x1000, 0.0f, 0.25f, 0.75f, 0.75f},
        {0x1100, 0.25f, 0.0f, 0.75f, 0.75f},
        {0x0200, 0.0f, 0.0f, 0.75f, 0.25f},
    };
    size_t drawn = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Effect2DBuilder::Entry e = polygonChain(2, 0, {0, 0, 10, 0, 20, 0, 30, 0}, false);
        e.kind.u16(0x54, c.flags);
        play({e});
        draw();
        const auto t = tags();
        ASSERT_EQ(t.size(), ++drawn);
        const uint8_t* v = mPrim.system.resolveVertices(*t.back());
        for (uint32_t k = 0; k < 4; ++k) {
            const float f = float(k) / 3.0f;
            EXPECT_EQ(s16At(v + 32 * k, 16), int32_t((c.u0 + (c.u1 - c.u0) * f) * 4096.0f)) << k;
            EXPECT_EQ(s16At(v + 32 * k, 18), int32_t((c.v0 + (c.v1 - c.v0) * f) * 4096.0f)) << k;
        }
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

TEST_F(Effect2DDrawTest, GradientsRunFromHeadToTail) {
    // A plain line whose head is transparent and whose own tail is opaque red: drawn, fading in.
    Effect2DBuilder::Entry line = polygonChain(3, 0, {0, 0, 1, 0, 2, 0, 3, 0}, false);
    line.kind.u32(0x20, 0x00ff0000).u32(0x24, 0x00ff0000).u16(0x52, 1).u32(0x58, 0xff0000ff).u32(0x5c, 0xff0000ff);
    // A ribbon whose width runs from 3 at the head to 1 at the tail.
    Effect2DBuilder::Entry ribbon = polygonChain(1, 0, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0}, false);
    ribbon.kind.range(0x180, 3.0f).u32(0x174, 0x10000).range(0x190, 1.0f);
    play({line, ribbon});
    draw();
    const auto t = tags();
    ASSERT_EQ(t.size(), 2u);
    const uint8_t* v = mPrim.system.resolveVertices(*t[0]);
    const int32_t fades[4] = {0, 85, 170, 256};  // fade type 1 over 3 segments
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(u32At(v + 32 * k, 12), lerpColor(0x00ff0000, 0xff0000ff, fades[k])) << k;
    EXPECT_EQ(u32At(v, 12) >> 24, 0u);
    EXPECT_EQ(u32At(v + 96, 12), 0xff0000ffu);
    const uint8_t* r = mPrim.system.resolveVertices(*t[1]);
    for (uint32_t k = 0; k < 5; ++k) {
        const float width = 3.0f - 2.0f * float(k) / 4.0f;
        EXPECT_EQ(s16At(r + 64 * k, 24), int32_t(width * -16.0f)) << k;
        EXPECT_EQ(s16At(r + 64 * k + 32, 24), int32_t(width * 16.0f)) << k;
    }
}

TEST(Effect2DDrawHelpers, MovingRangeAndSubdivision) {
    struct Case {
        std::vector<float> points;
        std::vector<float> kept;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, {}},
        {{0, 0, 1, 0, 2, 0}, {0, 0, 1, 0, 2, 0}},
        {{0, 0, 0, 0.1f, 1, 0, 2, 0, 2, 0}, {0, 0.1f, 1, 0, 2, 0}},
        {{0, 0, 1, 0, 1, 0, 5, 0}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> p = c.points;
        const uint32_t n = findMovingRange(p.data(), uint32_t(p.size() / 2));
        ASSERT_EQ(n, c.kept.size() / 2) << c.points.size();
        EXPECT_EQ(std::vector<float>(p.begin(), p.begin() + 2 * n), c.kept);
    }
    // Points on a straight line stay on it, evenly: the mirrors continue the line.
    const float line[8] = {0, 0, 3, 3, 6, 6, 9, 9};
    float out[2 * 10];
    ASSERT_EQ(subdividePoints(out, line, 4, 2), 10u);
    for (uint32_t k = 0; k < 10; ++k) {
        EXPECT_NEAR(out[2 * k], float(k), 1e-4) << k;
        EXPECT_NEAR(out[2 * k + 1], float(k), 1e-4) << k;
    }
}

TEST_F(Effect2DDrawTest, DepthRangeOfTheBoundContext) {
    JxMatrix44 proj = JxMatrix44::identity();
    proj.m[2][2] = 0.1f;  // depth = z / 10
    mContext.draw.setCamera(JxMatrix44::identity(), proj, JxRect{0, 0, 64, 64}, 0.0f);
    cPrim* batch = mPrim.system.beginPrim(mContext.draw, 16, 0);
    ASSERT_NE(batch, nullptr);
    struct Case {
        float z;
        bool outside;
    };
    for (const Case c : {Case{-1, true}, Case{0, false}, Case{5, false}, Case{9.99f, false}, Case{10.5f, true}})
        EXPECT_EQ(isOutsideDepthRange(batch, {0, 0, c.z, 0}), c.outside) << c.z;
    EXPECT_FALSE(isOutsideDepthRange(nullptr, {0, 0, -1, 0}));
}

TEST(Effect2DDrawHelpers, WrapCoordinate) {
    struct Case {
        float v, m, out;
    };
    for (const Case c : {Case{-5, 1280, 1275}, Case{1280, 1280, 1280}, Case{-1280, 1280, 1280}, Case{1300, 1280, 20},
                         Case{12.5f, 1280, 12.5f}, Case{-0.5f, 1280, -0.5f}, Case{-1285.25f, 1280, 1274.75f}}) {
        EXPECT_FLOAT_EQ(wrapCoordinate(c.v, c.m), c.out) << c.v;
    }
}

TEST(Effect2DDrawHelpers, LerpColorPerByteWithArithmeticShift) {
    EXPECT_EQ(lerpColor(0x00000000, 0xff804020, 128), 0x7f402010u);
    EXPECT_EQ(lerpColor(0xff804020, 0x00000000, 128), 0x7f402010u);  // (-255 x 128) >> 8 = -128
    EXPECT_EQ(lerpColor(0x10203040, 0x10203040, 77), 0x10203040u);
    EXPECT_EQ(lerpColor(0x000000ff, 0x00000000, 1), 0x000000feu);  // -1 >> 8 rounds down
    EXPECT_EQ(lerpColor(0x01020304, 0xffffffff, 256), 0xffffffffu);
}

}  // namespace
