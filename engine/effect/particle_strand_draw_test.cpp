// The cloth quad writer and the strip billboard writer, read back from a recording batch: one
// command per quad or billboard with its own sort key, vertices in strip order with their
// normals, texture coordinates and corner words, colour fades along strips, and what is left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/effect/particle_quad_kind.h"
#include "engine/effect/particle_strand_draw.h"
#include "engine/render/primitive_test_support.h"

namespace strand_draw_test {
namespace {

// Drives both writers with a real batch and checks the commands and raw vertex bytes they leave
// behind. The fixture supplies a primitive system, a draw context and a particle record. A test
// fills the particle fields and the input points, opens a batch, runs one writer, then copies the
// tags and follows each tag's vertex reference. Tests with several cases call restart() before
// opening the next batch, so the counts cover one case at a time. Expected values come from local
// helpers or from numbers worked out by hand.
JxVector3 pt(float x, float y, float z) { return {x, y, z, 0.0f}; }

// Owns everything a writer call touches, so each test starts with its own particle and scratch.
// The particle's kind record is reached through the same two accessors the writers use, and both
// view the same bytes: a test sets either the cloth or the strip fields, not both.
struct WriterFixture : ::testing::Test {
    prim_test::PrimSystem prim;
    prim_test::PrimContext context;
    particletest::ParticleRecord record;
    // 16384 bytes at 64 per point hold 256 points; the largest grid used here has 9.
    alignas(16) uint8_t scratch[64 * 64 * 4] = {};

    WriterFixture() { restart(); }
    // A new frame of the primitive system, the context's camera mapping depth to z / 10.
    void restart() {
        prim.system.beginFrameFor(1);
        EXPECT_EQ(prim.system.prepareUnitDraw(&context.draw, nullptr, 0, 1), 0);
        JxMatrix44 proj = JxMatrix44::identity();
        // With an identity view and w left at 1, z from 0 to 10 maps to depth 0 to 1, which the
        // depth range test relies on.
        proj.m[2][2] = 0.1f;  // depth = z / 10
        context.draw.setCamera(JxMatrix44::identity(), proj, JxRect{0, 0, 64, 64}, 0.0f);
    }
    // The default pass of 16 puts a set bit at the top of the sort word, so a lost pass shows up
    // in the comparison.
    cPrim* begin(uint32_t pass = 16) { return prim.system.beginPrim(context.draw, pass, 0); }
    Particle* particle() { return record.get(); }
    StrandDrawFields& fields() { return *strandDrawFields(record.get()); }
    StripBillboardFields& strip() { return *stripFields(record.get()); }
    // Returns copies in the order the tag list stores them. The tests index into this as the order
    // in which the writer appended.
    std::vector<PrimTag> tags(cPrim* batch) {
        std::vector<PrimTag> out;
        const PrimTagFrame& f = batch->getTagList().getTopFrame();
        for (uint32_t i = 0; i < f.count; ++i) out.push_back(f.tagStart[i]);
        return out;
    }
    // The tag's vertex reference is used as a byte offset from the start of vertex memory. Nothing
    // checks that V fits the tag's format, so the caller must name the vertex type of the writer
    // it ran.
    template <typename V>
    std::vector<V> vertices(const PrimTag& tag) {
        std::vector<V> out(tag.vertexCount);
        std::memcpy(out.data(), prim.system.getVertexManager()->getStart() + tag.vertices, out.size() * sizeof(V));
        return out;
    }
    // A cloth grid of C x R points: point (i, j) at (i, -j, z(i, j)).
    ClothGrid grid(uint32_t C, uint32_t R, float bend = 0.0f) {
        // The points go into the scratch through the same layout the writer rebuilds later. That
        // works because columns and rows are stored in the particle's record here; with other
        // counts the writer would read the points at wrong indices.
        ClothGrid g = ClothGrid::over(scratch, C, R);
        for (uint32_t i = 0; i < C; ++i)
            for (uint32_t j = 0; j < R; ++j) g.point(i, j) = pt(float(i), -float(j), 2.0f + bend * float(i * j));
        fields().columns = uint8_t(C);
        fields().rows = uint8_t(R);
        fields().patternSign = 1.0f;
        return g;
    }
};

// Has no guard for short vectors, so the tests must pass it vectors of real length.
JxVector3 unit(const JxVector3& a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return pt(a.x / l, a.y / l, a.z / l);
}
JxVector3 crossOf(const JxVector3& a, const JxVector3& b) {
    return pt(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
JxVector3 minus(const JxVector3& a, const JxVector3& b) { return pt(a.x - b.x, a.y - b.y, a.z - b.z); }
// The plain cast does not saturate, so the argument has to stay within -1 .. 1.
uint8_t byteOf(float n) { return uint8_t(int32_t(n * 127.5f + 128.0f)); }

// ---- cloth ------------------------------------------------------------------------------------

TEST_F(WriterFixture, TwoByTwoClothDrawsOneQuadLitByItsTwoTriangles) {
    // The bend puts the last corner at z = 2.8 and the others at 2. The first triangle then faces
    // (0, 0, 1) and the second (-0.8, 0.8, 1) before normalising, so a mix-up of the two changes
    // the bytes.
    ClothGrid g = grid(2, 2, 0.8f);
    const JxVector3 A = g.point(0, 0), B = g.point(1, 0), D = g.point(0, 1), E = g.point(1, 1);
    const JxVector3 n1 = unit(crossOf(minus(D, B), minus(B, A)));
    const JxVector3 n2 = unit(crossOf(minus(B, D), minus(D, E)));
    const JxVector3 both = unit(pt(n1.x + n2.x, n1.y + n2.y, n1.z + n2.z));
    particle()->flags |= 0x5A0000;  // variation byte
    particle()->mSizeFixed[0] = 0x100;
    particle()->mSizeFixed[1] = 0x300;  // previous slot: 1, current 0 -> blended by the weight
    // The blend word has bits set in the fields the writer replaces. Masked it leaves 0x10005660,
    // and with the low bits 0x10005663 plus the texture handle.
    fields().key = {0x12345678u, 0x00000080u};
    cPrim* batch = begin();
    ASSERT_NE(batch, nullptr);
    // The vertex word has a non-zero upper half to show that just 0x1234 is stored. The weight of
    // 128 is what blends the size.
    const ClothDrawInfo info{0x80FF8040u, 100, 0xBEEF1234u, 0.5f, 128, 1};
    particle()->writePolygonVertices(batch, scratch, nullptr, info);
    const std::vector<PrimTag> t = tags(batch);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].header, (0x12345678u & 0xFC00FFE3u) | (batch->getTextureHandle() & 0x3FF) << 16 | 3);
    EXPECT_EQ(t[0].flags, 0x80u);
    EXPECT_EQ(t[0].sortKey, (16u << 15 | 100u) << 12);
    EXPECT_EQ(t[0].vertexCount, 4u);
    EXPECT_EQ(t[0].indexCount, 6u);
    const std::vector<ClothVertex> v = vertices<ClothVertex>(t[0]);
    const JxVector3 order[4] = {A, B, D, E};
    // The first corner belongs to the first triangle and the last to the second, so they keep
    // those normals; the two middle corners lie on the shared diagonal and get the pair.
    const JxVector3 normals[4] = {n1, both, both, n2};
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(v[c].x, order[c].x) << c;
        EXPECT_EQ(v[c].y, order[c].y) << c;
        EXPECT_EQ(v[c].z, order[c].z) << c;
        EXPECT_EQ(v[c].color, 0x80FF8040u);
        EXPECT_EQ(uint16_t(v[c].word), 0x1234u);
        // The blend gives 0x200, stored as 512 - 32768 = -32256.
        EXPECT_EQ(v[c].size, int16_t(0x300 + ((0x100 - 0x300) * 128 >> 8) - 32768)) << c;
        EXPECT_EQ(v[c].normal[0], byteOf(normals[c].x)) << c;
        EXPECT_EQ(v[c].normal[1], byteOf(normals[c].y)) << c;
        EXPECT_EQ(v[c].normal[2], byteOf(normals[c].z)) << c;
        EXPECT_EQ(v[c].mirror, 128);
        EXPECT_EQ(v[c].variation, 0x5A);
    }
    // Without a pattern frame the texture spans the cloth once.
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[0].v, 0);
    EXPECT_EQ(v[3].u, 4096);
    EXPECT_EQ(v[3].v, 4096);
}

// Checks three outer points of a 3 x 3 grid, which together show the direction of U and V along
// both axes, with the tangent and mirror byte that go with each flag set.
TEST_F(WriterFixture, ClothTextureFollowsTheMirrorAndSwapFlags) {
    struct Case {
        const char* what;
        uint16_t flags;
        uint8_t mirrorOdd;
        float sign;
        // u and v of points (0, 0), (2, 0), (0, 2) in 4096ths
        int16_t u00, v00, u20, v20, u02, v02;
        int8_t tangentX;  // sign of the tangent's x at point (0, 0) (grid runs +x across columns)
    } cases[] = {{"plain", 0, 0, 1.0f, 0, 0, 4096, 0, 0, 4096, 1},
                 {"mirror U", 0x100, 1, -1.0f, 4096, 0, 0, 0, 4096, 4096, -1},
                 {"mirror U and V", 0x300, 0, -1.0f, 4096, 4096, 0, 4096, 4096, 0, -1},
                 {"swapped: V across, U down from uEnd", 0x1000, 0, 1.0f, 4096, 0, 4096, 4096, 0, 0, 0}};
    for (const Case& c : cases) {
        restart();
        grid(3, 3);
        // The flags, the mirror byte and the sign are separate fields that the writer does not
        // derive from one another, so each case sets the three together. With both mirrors the
        // byte is 0 while the sign stays -1.
        fields().patternFlags = c.flags;
        fields().mirrorOdd = c.mirrorOdd;
        fields().patternSign = c.sign;
        cPrim* batch = begin();
        particle()->writePolygonVertices(batch, scratch, nullptr, ClothDrawInfo{0xFFFFFFFFu, 10, 0, 0, 0, 1});
        const std::vector<PrimTag> t = tags(batch);
        // Stops the test before t[0] to t[2] are indexed below.
        ASSERT_EQ(t.size(), 4u) << c.what;
        // Quads column by column: 0 (0,0)-(1,1), 1 (0,1)-(1,2), 2 (1,0)-(2,1), 3 (1,1)-(2,2).
        const ClothVertex p00 = vertices<ClothVertex>(t[0])[0];
        // Corner 1 of a quad is the next column on the upper row, so quad 2, which starts at point
        // (1, 0), yields point (2, 0). Corner 2 is the next row in the same column.
        const ClothVertex p20 = vertices<ClothVertex>(t[2])[1];
        const ClothVertex p02 = vertices<ClothVertex>(t[1])[2];
        const ClothVertex p11 = vertices<ClothVertex>(t[0])[3];
        EXPECT_EQ(p00.u, c.u00) << c.what;
        EXPECT_EQ(p00.v, c.v00) << c.what;
        EXPECT_EQ(p20.u, c.u20) << c.what;
        EXPECT_EQ(p20.v, c.v20) << c.what;
        EXPECT_EQ(p02.u, c.u02) << c.what;
        EXPECT_EQ(p02.v, c.v02) << c.what;
        EXPECT_EQ(p11.u + p11.v, 4096) << c.what;  // the middle is (0.5, 0.5)
        EXPECT_EQ(p00.mirror, 128 + c.mirrorOdd) << c.what;
        // A tangent along +x packs to 255 and one along -x to 0. The swapped case has no x part
        // and is checked on y instead.
        if (c.tangentX) EXPECT_EQ(p00.tangent[0], byteOf(float(c.tangentX))) << c.what;
        else EXPECT_EQ(p00.tangent[1], byteOf(1.0f)) << c.what;  // swapped: toward the row above (+y)
    }
}

// The rectangle starts at byte 8 of the frame. In 4096ths, 0.25, 0.5, 0.75 and 1 become 1024,
// 2048, 3072 and 4096, four different values, so an exchanged pair of floats would be noticed.
TEST_F(WriterFixture, ClothPatternFrameGivesTheRectangle) {
    grid(2, 2);
    cPrim* batch = begin();
    uint8_t frame[24] = {};
    const float rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(frame + 8, rect, sizeof(rect));
    particle()->writePolygonVertices(batch, scratch, frame, ClothDrawInfo{0xFFFFFFFFu, 10, 0, 0, 0, 0});
    const std::vector<ClothVertex> v = vertices<ClothVertex>(tags(batch).at(0));
    EXPECT_EQ(v[0].u, 1024);
    EXPECT_EQ(v[0].v, 2048);
    EXPECT_EQ(v[3].u, 3072);
    EXPECT_EQ(v[3].v, 4096);
}

TEST_F(WriterFixture, UnlitClothLeavesTheNormalBytesAsTheyWere) {
    grid(2, 3);
    uint8_t* memory = prim.system.getVertexManager()->getStart();
    // The fill comes before the writer runs, so a byte that still reads 0xCD was not written. The
    // 2 x 3 grid yields two quads, 256 bytes in total, well within the 4096 filled.
    std::memset(memory, 0xCD, 4096);
    cPrim* batch = begin();
    particle()->flags |= 0x330000;
    particle()->writePolygonVertices(batch, scratch, nullptr, ClothDrawInfo{0xFFFFFFFFu, 10, 0, 0, 0, 0});
    for (const PrimTag& t : tags(batch))
        for (const ClothVertex& v : vertices<ClothVertex>(t)) {
            for (uint8_t b : {v.normal[0], v.normal[1], v.normal[2], v.mirror, v.tangent[0], v.tangent[1], v.tangent[2]})
                EXPECT_EQ(b, 0xCD);
            // The variation byte shares its four bytes with the tangent but is written for unlit
            // cloth too.
            EXPECT_EQ(v.variation, 0x33);
        }
}

// Each quad takes its key from its first corner. Point (1, 0) also belongs to quad 0, yet its
// depth does not save that quad, because point (0, 0) decides.
TEST_F(WriterFixture, DepthSortedQuadsBehindTheSortPlaneDisappearAlone) {
    ClothGrid g = grid(3, 2);
    g.point(0, 0).z = 5.0f;   // first vertex of quad 0: in front of the sort plane (key < 0)
    g.point(1, 0).z = -5.0f;  // quad 1
    // Pass 0 leaves the top bits of the sort word clear, so the expected word below is just the
    // key shifted by 12.
    cPrim* batch = begin(0);
    particle()->writePolygonVertices(batch, scratch, nullptr, ClothDrawInfo{0xFFFFFFFFu, 0x7FFF, 0, 0, 0, 1});
    const std::vector<PrimTag> t = tags(batch);
    ASSERT_EQ(t.size(), 1u);
    // The x of the first vertex tells which quad survived: quad 1 starts at column 1.
    EXPECT_EQ(vertices<ClothVertex>(t[0])[0].x, 1.0f);
    const float at[3] = {1.0f, 0.0f, -5.0f};
    EXPECT_EQ(t[0].sortKey, (uint32_t(batch->getSortKey(at)) & 0x7FFF) << 12);
}

// A grid one point wide or high has no cells, and its texture step would divide by zero, so the
// writer has to return before that.
TEST_F(WriterFixture, ClothOfOneColumnOrRowDrawsNothing) {
    for (auto [C, R] : {std::pair{1u, 4u}, std::pair{4u, 1u}}) {
        restart();
        grid(C, R);
        cPrim* batch = begin();
        particle()->writePolygonVertices(batch, scratch, nullptr, ClothDrawInfo{0xFFFFFFFFu, 10, 0, 0, 0, 1});
        EXPECT_TRUE(tags(batch).empty()) << C << "x" << R;
    }
}

// ---- strips -----------------------------------------------------------------------------------

StripDrawInfo stripInfo(uint32_t start, uint32_t end) {
    // Shared inputs whose packed forms are easy to follow: scale 1.5 becomes 384, angle 0.25
    // becomes 162 and param 2 becomes 160. The priority is a fixed key, so the depth of a
    // billboard does not influence its sort word. The vertex word has a bit above the low 16 that
    // must not reach the vertices.
    StripDrawInfo i{};
    i.scale = 1.5f;
    i.angle = 0.25f;
    i.param = 2.0f;
    i.startColor = start;
    i.endColor = end;
    i.size = 0x180;
    i.priority = 50;
    i.vertexWord = 0x10077;
    return i;
}

// The points lie 3 apart, so two billboards in each gap fall on whole x values and the seven
// commands should sit at x = 0 to 6. The steps of 1/3 are not exact in floats, hence the
// tolerance.
TEST_F(WriterFixture, SubdividedStripPutsBillboardsBetweenItsPoints) {
    const JxVector3 points[3] = {pt(0, 0, 1), pt(3, 0, 1), pt(6, 0, 1)};
    // Reading the whole word instead of its low byte would ask for 770 billboards per gap.
    strip().subdivision = 0x302;  // n = 2 (low byte)
    const uint16_t rect[4] = {0, 0, 64, 64};
    cPrim* batch = begin();
    particle()->writeStripBillboards(batch, points, 3, rect, stripInfo(0xFF000000u, 0xFF000000u));
    const std::vector<PrimTag> t = tags(batch);
    ASSERT_EQ(t.size(), 7u);
    for (uint32_t k = 0; k < 7; ++k) {
        const std::vector<StripVertex> v = vertices<StripVertex>(t[k]);
        for (const StripVertex& c : v) EXPECT_NEAR(c.x, float(k), 1e-5f) << k;
    }
}

TEST_F(WriterFixture, StripColoursFadeAlongThePoints) {
    // Both colours are opaque, so no billboard is dropped for its alpha and the list length
    // depends on the point count and n alone.
    const uint32_t start = 0xFF000000u, end = 0xFF0000F0u;
    std::vector<JxVector3> points;
    for (int k = 0; k < 5; ++k) points.push_back(pt(float(k), 0, 1));
    const uint16_t rect[4] = {0, 0, 8, 8};
    struct Case {
        uint32_t type, startIndex, n;
        std::vector<uint32_t> red;  // low byte of every billboard's colour
    } cases[] = {
        {2, 2, 0, {0x00, 0x78, 0xF0, 0x78, 0x00}},  // in to point 2, out to the last
        {2, 2, 1, {0x00, 0x3C, 0x78, 0xB4, 0xF0, 0xB4, 0x78, 0x3C, 0x00}},
        {1, 0, 0, {0x00, 0x3C, 0x78, 0xB4, 0xF0}},
        {3, 1, 0, {0x00, 0x00, 0x50, 0xA0, 0xF0}},
        {4, 2, 0, {0x00, 0x78, 0xF0, 0xF0, 0xF0}},
        {0, 0, 0, {0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        restart();
        // The fade type sits in bits 24 to 27 and the start index in bits 16 to 23, where the
        // writer reads them.
        particle()->shapeWord = c.type << 24 | c.startIndex << 16;
        strip().subdivision = c.n;
        cPrim* batch = begin();
        particle()->writeStripBillboards(batch, points.data(), 5, rect, stripInfo(start, end));
        const std::vector<PrimTag> t = tags(batch);
        ASSERT_EQ(t.size(), c.red.size()) << c.type;
        for (uint32_t k = 0; k < t.size(); ++k) {
            const uint32_t colour = vertices<StripVertex>(t[k])[0].color;
            // The tolerance covers truncation. A rate of 1/3 becomes weight 85, and 240 x 85 >> 8
            // is 79 where the table lists 0x50, which is 80.
            EXPECT_NEAR(double(colour & 0xFF), double(c.red[k]), 1.0) << "type " << c.type << " n " << c.n << " #" << k;
            EXPECT_EQ(colour >> 24, 0xFFu);
        }
    }
}

// One opaque-enough point gives one billboard, so each packed word can be compared directly. The
// frame has x = 0 to make the mirrored U end wrap to 65535, while y = 16 keeps the mirrored V end
// at 15.
TEST_F(WriterFixture, StripVerticesCarryTheirCornerWords) {
    const JxVector3 points[1] = {pt(1, 2, 3)};
    const uint16_t rect[4] = {0, 16, 64, 32};
    struct Case {
        uint32_t blendBits;
        uint16_t u[4], v[4];
    } cases[] = {{0, {0, 64, 0, 64}, {16, 16, 48, 48}},
                 {ParticleDrawKey::kMirrorU, {63, 65535, 63, 65535}, {16, 16, 48, 48}},
                 {ParticleDrawKey::kMirrorV, {0, 64, 0, 64}, {47, 47, 15, 15}},
                 {ParticleDrawKey::kSwapUV, {63, 64, 0, 1}, {16, 48, 16, 48}}};
    for (const Case& c : cases) {
        restart();
        // Clears the variation bits before setting them and leaves the remaining flag bits as the
        // record had them.
        particle()->flags = (particle()->flags & ~0xFF0000u) | 0x7E0000;
        // Sets the texture bits and the low five bits as well, to show that the writer replaces
        // them: the low five must come out as 4 whatever they held, while the 7 in bits 5 to 7
        // must survive.
        particle()->word0 = c.blendBits | 0x3FF001Fu | (7u << 5);
        particle()->word1 = 0x20u;
        cPrim* batch = begin();
        particle()->writeStripBillboards(batch, points, 1, rect, stripInfo(0x80112233u, 0));
        const std::vector<PrimTag> t = tags(batch);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].header, (c.blendBits | (7u << 5) | 0x4u) | (batch->getTextureHandle() & 0x3FF) << 16 | 4);
        EXPECT_EQ(t[0].flags, 0x20u | 0x400000u);
        EXPECT_EQ(t[0].sortKey, (16u << 15 | 50u) << 12);
        const std::vector<StripVertex> v = vertices<StripVertex>(t[0]);
        // An eighth of 64 is 8 and an eighth of 32 is 4, added to or taken from 128. The first two
        // corners lie on the +y side.
        const uint8_t ox[4] = {120, 136, 120, 136}, oy[4] = {132, 132, 124, 124};
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(v[k].u, c.u[k]) << c.blendBits << " " << k;
            EXPECT_EQ(v[k].v, c.v[k]) << c.blendBits << " " << k;
            EXPECT_EQ(v[k].cornerX, ox[k]);
            EXPECT_EQ(v[k].cornerY, oy[k]);
            EXPECT_EQ(v[k].x, 1.0f);
            EXPECT_EQ(v[k].z, 3.0f);
            EXPECT_EQ(v[k].color, 0x80112233u);
            EXPECT_EQ(v[k].word, 0x0077);
            EXPECT_EQ(v[k].size, 0x180 - 32768);
            EXPECT_EQ(v[k].scale, int16_t(384 - 32768));
            // 0.25 x 651.8986 truncates to 162, stored as 162 - 32768 = -32606.
            EXPECT_EQ(v[k].angle, int16_t(int32_t(0.25f * 651.8986f) - 32768));
            EXPECT_EQ(v[k].param, 128 + 32);
            EXPECT_EQ(v[k].variation, 0x7E);
        }
    }
}

TEST_F(WriterFixture, StripParamByteWrapsLikeItsOffsetBytes) {
    const JxVector3 points[1] = {pt(0, 0, 1)};
    const uint16_t rect[4] = {0, 0, 8, 8};
    // The byte is the low byte of 128 + trunc(param x 16); a factor past the integers counts as
    // the largest or smallest of them (the sum with 128 must not overflow on the way).
    struct Case {
        float param;
        uint8_t byte;
    } cases[] = {{2.0f, 160},  {-8.0f, 0},    {7.9f, 254},   {8.0f, 0},      {-8.0625f, 255},
                 {1e9f, 0x7F}, {-1e9f, 0x80}, {3e38f, 0x7F}, {-3e38f, 0x80}, {std::nanf(""), 128}};
    for (const Case& c : cases) {
        restart();
        StripDrawInfo info = stripInfo(0xFF000000u, 0);
        info.param = c.param;
        cPrim* batch = begin();
        particle()->writeStripBillboards(batch, points, 1, rect, info);
        const std::vector<PrimTag> t = tags(batch);
        ASSERT_EQ(t.size(), 1u) << c.param;
        for (const StripVertex& v : vertices<StripVertex>(t[0]))
            EXPECT_EQ(v.param, c.byte) << c.param;
    }
}

TEST_F(WriterFixture, WidePatternFramesWrapTheirOffsetBytes) {
    const JxVector3 points[1] = {pt(0, 0, 1)};
    // An eighth of these sizes is 136 and 260. Added to 128 they pass 255 and wrap to 8 and 132.
    const uint16_t rect[4] = {0, 0, 1024 + 64, 2048 + 32};
    cPrim* batch = begin();
    particle()->writeStripBillboards(batch, points, 1, rect, stripInfo(0xFF000000u, 0));
    // Corner 1 has a positive offset on both axes, so one vertex shows both wraps.
    const StripVertex v = vertices<StripVertex>(tags(batch).at(0))[1];
    EXPECT_EQ(v.cornerX, uint8_t(128 + 136));
    EXPECT_EQ(v.cornerY, uint8_t(128 + 260));
}

TEST_F(WriterFixture, StripBillboardsOutsideTheDepthRangeOrTransparentAreLeftOut) {
    // Depth is z / 10, so the first and fifth points fall just outside 0 .. 1 and the second and
    // fourth lie exactly on its ends, which still count as inside. The last point shows that the
    // loop goes on after a rejected one.
    const JxVector3 points[6] = {pt(0, 0, -0.01f), pt(1, 0, 0), pt(2, 0, 5), pt(3, 0, 10), pt(4, 0, 10.5f),
                                 pt(5, 0, 1)};
    const uint16_t rect[4] = {0, 0, 8, 8};
    cPrim* batch = begin();
    particle()->writeStripBillboards(batch, points, 6, rect, stripInfo(0xFF000000u, 0));
    const std::vector<PrimTag> t = tags(batch);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(vertices<StripVertex>(t[0])[0].x, 1.0f);  // on the near plane
    // The survivors are points 1, 2, 3 and 5, so index 2 is the point at z = 10.
    EXPECT_EQ(vertices<StripVertex>(t[2])[0].x, 3.0f);  // on the far plane
    // A strip colour without alpha draws nothing.
    restart();
    batch = begin();
    // The colour is white with alpha 0, so the alpha test alone decides, even for points inside
    // the depth range.
    particle()->writeStripBillboards(batch, points, 6, rect, stripInfo(0x00FFFFFFu, 0));
    EXPECT_TRUE(tags(batch).empty());
}

TEST_F(WriterFixture, StripOfOnePointDrawsOneBillboardAndOfNoneNothing) {
    const JxVector3 points[2] = {pt(0, 0, 1), pt(1, 0, 1)};
    const uint16_t rect[4] = {0, 0, 8, 8};
    // A subdivision of 3 must have no effect here: one point has no neighbour to fill toward.
    strip().subdivision = 3;
    cPrim* batch = begin();
    particle()->writeStripBillboards(batch, points, 1, rect, stripInfo(0xFF000000u, 0));
    EXPECT_EQ(tags(batch).size(), 1u);
    restart();
    batch = begin();
    // With a count of 0 the writer must return before it computes count - 1, even though the point
    // array itself is valid.
    particle()->writeStripBillboards(batch, points, 0, rect, stripInfo(0xFF000000u, 0));
    EXPECT_TRUE(tags(batch).empty());
}

}  // namespace
}  // namespace strand_draw_test
