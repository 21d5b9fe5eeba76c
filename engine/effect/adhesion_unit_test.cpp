/*
 * Checks the adhesion unit with GoogleTest, from its pools and setters through clipping and face
 * order to the vertices and commands it draws. The pool and clipping tests mostly build a Unit,
 * take an element through mark() and inspect the face list. The drawing tests add a DrawFixture,
 * whose batch 0 receives the commands that tags() and slot() read back. With the identity as the
 * box, world x and y are already box coordinates, so expected points, areas and texture
 * coordinates can be worked out by hand. A random test compares clipped areas with Boost.Geometry.
 */
#include "engine/effect/adhesion_unit.h"

#include <gtest/gtest.h>

// Boost's headers warn about their own deprecated includes and, inlined here, about a variable
// of theirs that g++ cannot prove initialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry.hpp>
#pragma GCC diagnostic pop
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine/core/jx_test_counting_allocator.h"
#include "engine/core/property_list.h"
#include "engine/render/primitive_test_support.h"
#include "engine/render/texture_resource.h"

namespace {

// As a box this covers x and y from -1 to 1 at w = 1, and its inverse is the identity as well.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kUp[3] = {0, 0, 1};

// Three points 16 bytes apart.
struct Triangle {
    // The fourth float of each point is padding for the 16-byte stride that addTriangle expects.
    float p[12];
    Triangle(float x0, float y0, float x1, float y1, float x2, float y2, float z = 0.0f)
        : p{x0, y0, z, 0, x1, y1, z, 0, x2, y2, z, 0} {}
};

std::vector<const uAdhesion::Face*> faces(const uAdhesion& unit) {
    std::vector<const uAdhesion::Face*> out;
    for (const uAdhesion::Face* f = unit.getFaceList(); f; f = f->next) out.push_back(f);
    return out;
}

// Half the cross product of two sides in x and y. The absolute value makes it independent of the
// winding, and a tilt in z is ignored.
float faceArea2D(const uAdhesion::Face& f) {
    const float* a = f.positions[0];
    const float* b = f.positions[1];
    const float* c = f.positions[2];
    return 0.5f * std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

struct Unit {
    // A constructor cannot use the fatal ASSERT macros, which return from the enclosing function,
    // so a failed allocation is reported here and the test goes on.
    explicit Unit(uint32_t elements = 4, uint32_t faceCount = 16) {
        EXPECT_TRUE(unit.allocBuffers(elements, faceCount));
    }
    // Takes an element and sets nothing but its projection: textures stay null, so all such marks
    // share texture key 0 until a test calls setTextures.
    int32_t mark() {
        const int32_t e = unit.allocElement();
        unit.setProjection(e, kIdentity, kUp);
        return e;
    }
    uAdhesion unit;
};

// ---- pools ----------------------------------------------------------------------------------

TEST(Adhesion, ConstructorDefaultsAndProperties) {
    uAdhesion unit;
    EXPECT_EQ(unit.mDrawMode, 7u);
    EXPECT_EQ(unit.mLightGroup, 3u);
    EXPECT_FALSE(unit.mColorBlockEnable);
    EXPECT_EQ(unit.mColorBlock.mode, 0u);
    EXPECT_FLOAT_EQ(unit.mColorBlock.b, 1.0f);
    EXPECT_FLOAT_EQ(unit.mColorBlock.w1, 0.7152f);
    // Before allocBuffers there is no element pool, and the request is refused with -1.
    EXPECT_EQ(unit.allocElement(), -1);
    JxPropertyList list;
    unit.registerProperties(&list);
    const JxProperty* p = list.findPropertyByName("mLightGroup");
    ASSERT_NE(p, nullptr);
    // The property refers to the member itself, so a change made through the list reaches this
    // unit.
    EXPECT_EQ(p->mpData, &unit.mLightGroup);
    EXPECT_NE(list.findPropertyByName("mDrawMode"), nullptr);
    EXPECT_EQ(std::string(unit.getDTI()->getName()), "uAdhesion");
}

TEST(Adhesion, ElementsComeFromTheTopOfTheStackAndResetRefills) {
    // Three elements and eight faces: the fourth allocElement finds its stack empty, and the one
    // triangle inside the box takes a single face, leaving seven.
    Unit u(3, 8);
    EXPECT_EQ(u.unit.allocElement(), 2);
    EXPECT_EQ(u.unit.allocElement(), 1);
    EXPECT_EQ(u.unit.allocElement(), 0);
    EXPECT_EQ(u.unit.allocElement(), -1);
    u.unit.setProjection(0, kIdentity, kUp);
    ASSERT_TRUE(u.unit.addTriangle(0, kIdentity, Triangle(0, 0, 0.5f, 0, 0, 0.5f).p, kUp, 0));
    EXPECT_EQ(u.unit.getFreeFaces(), 7u);
    u.unit.reset();
    EXPECT_EQ(u.unit.getFaceList(), nullptr);
    EXPECT_EQ(u.unit.getFreeFaces(), 8u);
    // The stack is filled in the same order again, so the first element after reset is once more
    // the highest index.
    EXPECT_EQ(u.unit.allocElement(), 2);
}

TEST(Adhesion, FailedAllocationLeavesNoPools) {
    CountingAllocator failing;
    failing.fail = true;
    uAdhesion unit;
    // Succeeds first, so that the failing call below has pools to release. The zero counts
    // afterwards show that the old pools do not survive a failed request.
    ASSERT_TRUE(unit.allocBuffers(2, 4));
    {
        ScopedClassAllocator scope(uAdhesion::DTI, kJxAllocTestUnit, &failing);
        EXPECT_FALSE(unit.allocBuffers(2, 4));
    }
    EXPECT_EQ(unit.getElementCount(), 0u);
    EXPECT_EQ(unit.getFaceCount(), 0u);
    EXPECT_EQ(unit.allocElement(), -1);
    // Elements without faces: triangles cannot be kept.
    ASSERT_TRUE(unit.allocBuffers(1, 0));
    const int32_t e = unit.allocElement();
    EXPECT_EQ(e, 0);
    // The triangle lies inside the box and gives three points, more than the zero free faces, so
    // it is refused.
    EXPECT_FALSE(unit.addTriangle(e, kIdentity, Triangle(0, 0, 0.5f, 0, 0, 0.5f).p, kUp, 0));
}

TEST(Adhesion, AllocElementResetsEveryFieldButTheTextureMatrix) {
    // With one element in the pool, the allocElement after reset returns the same memory, and a
    // field it failed to set would still show the value written below.
    Unit u(1, 4);
    int32_t e = u.mark();
    rTexture texture;
    const uint32_t red = 0x40FF0000u;
    const float a[2] = {0.25f, 0.5f}, b[2] = {0.75f, 1.0f};
    u.unit.setTextures(e, &texture, &texture, &texture);
    u.unit.setColor(e, &red);
    u.unit.setUVRect(e, a, b);
    // Mode 9 is stored as 3. With both tangent bits set by the next call the flags are 0x63,
    // clearly different from the default 1 expected later.
    u.unit.setMaterialParams(e, 1.0f, 9, 2.0f, 1, 2, 3);
    u.unit.setTangentFlags(e, 1, 3);
    u.unit.setParamWord(e, 7);
    u.unit.setParamByte(e, 8);
    u.unit.setParamShort(e, -9);
    u.unit.reset();
    e = u.unit.allocElement();
    const uAdhesion::Element& el = *u.unit.getElement(e);
    EXPECT_EQ(el.textures[0], nullptr);
    EXPECT_EQ(el.textures[1], nullptr);
    EXPECT_EQ(el.color, 0xFFFFFFFFu);
    EXPECT_EQ(el.uvRect[2], 1.0f);
    EXPECT_EQ(el.tex2Params[2], 5.0f);
    EXPECT_EQ(el.lightMask, 0xFFFFFFFFu);
    EXPECT_EQ(el.flags, 1);
    EXPECT_EQ(el.paramByte, 0);
    EXPECT_EQ(el.paramWord, 256);
    EXPECT_EQ(el.paramShort, 0);
    EXPECT_EQ(el.renderWord[0], 0x20u);
    EXPECT_EQ(el.renderWord[1], 0x80u);
    EXPECT_EQ(el.extraUV[3], 1.0f);
    // setProjection = V x bias: the box's centre maps to (0.5, 0.5).
    EXPECT_FLOAT_EQ(el.texMatrix[12], 0.5f);
    EXPECT_FLOAT_EQ(el.texMatrix[5], -0.5f);
}

TEST(Adhesion, SettersStoreTheirFieldsAndIgnoreIndicesOutsideThePool) {
    Unit u(2, 4);
    const int32_t e = u.mark();
    rTexture texture;
    // Called before setTextures so that the clearing of bits 30 and 31 and the setting of bit 7
    // can be seen; in the opposite order these words would overwrite both effects.
    u.unit.setRenderFlags(e, 0xC0000020u, 0);
    u.unit.setTextures(e, &texture, &texture, nullptr);
    const uAdhesion::Element& el = *u.unit.getElement(e);
    EXPECT_EQ(el.renderWord[0], 0x20u);   // bits 30 and 31 cleared
    EXPECT_EQ(el.renderWord[1], 0x80u);   // texture 1 present
    u.unit.setTextures(e, &texture, nullptr, nullptr);
    EXPECT_EQ(el.renderWord[1], 0u);
    u.unit.setMaterialParams(e, 0, 2, 0, 4, 5, 6);
    EXPECT_EQ(el.flags & 0x0F, 2);
    EXPECT_EQ(el.tex2Params[1], 5.0f);
    u.unit.setMaterialParams(e, 0, 77, 0, 4, 5, 6);
    EXPECT_EQ(el.flags & 0x0F, 3);
    // Just the low bit of each argument counts: 3 sets the bitangent flag, 2 leaves the flip flag
    // clear.
    u.unit.setTangentFlags(e, 3, 2);
    EXPECT_EQ(el.flags & 0x60, 0x20);
    const uAdhesion::Element before = el;
    // Differs from the element's colour 0xFFFFFFFF, so a write that landed on element 0 would
    // change the bytes compared below.
    const uint32_t colour = 0;
    // One index below the pool, the first one past its two elements, and one far outside.
    for (const int32_t bad : {-1, 2, 1000}) {
        u.unit.setColor(bad, &colour);
        u.unit.setParamWord(bad, 1);
        u.unit.setProjection(bad, kIdentity, kUp);
        EXPECT_FALSE(u.unit.addTriangle(bad, kIdentity, Triangle(0, 0, 0.5f, 0, 0, 0.5f).p, kUp, 0));
    }
    EXPECT_EQ(std::memcmp(&before, &el, sizeof(el)), 0);
    EXPECT_EQ(u.unit.getFaceList(), nullptr);
}

// ---- clipping -------------------------------------------------------------------------------

TEST(Adhesion, ClippingEdgeCases) {
    // result is the return value of addTriangle and area the summed area of the faces it adds. A
    // triangle that misses the box still returns true, with no faces.
    struct Case {
        const char* what;
        Triangle triangle;
        uint32_t freeFaces;
        bool result;
        uint32_t faceCount;
        float area;
    };
    // Covering the box leaves its four corners, so two faces with area 4. The large triangle with
    // the slanted side x + y = 1.5 holds three box corners and crosses the borders at (1, 0.5) and
    // (0.5, 1): five points, three faces, and 4 - 0.5 x 0.5 / 2 = 3.875. The corner at x = 1
    // counts as inside because the border belongs to the box, so that triangle is kept whole.
    const Case cases[] = {
        {"inside", Triangle(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f), 8, true, 1, 0.5f},
        {"covers the box", Triangle(-10, -10, 10, -10, 0, 10), 8, true, 2, 4.0f},
        {"outside", Triangle(2, 2, 3, 2, 2, 3), 8, true, 0, 0.0f},
        {"beside the box", Triangle(0.9f, 1.2f, 3, 1.1f, 3, 3), 8, true, 0, 0.0f},
        {"corner on the edge x = 1", Triangle(1, 0, 0, 0.5f, 0, -0.5f), 8, true, 1, 0.5f},
        {"five points need five faces", Triangle(-10, -10, 11.5f, -10, -10, 11.5f), 4, false, 0, 0.0f},
        {"five points make three faces", Triangle(-10, -10, 11.5f, -10, -10, 11.5f), 5, true, 3, 3.875f},
    };
    for (const Case& c : cases) {
        // A new unit for each case, so its number of free faces is exactly the one in the table.
        Unit u(1, c.freeFaces);
        const int32_t e = u.mark();
        EXPECT_EQ(u.unit.addTriangle(e, kIdentity, c.triangle.p, kUp, 0), c.result) << c.what;
        const auto list = faces(u.unit);
        EXPECT_EQ(list.size(), c.faceCount) << c.what;
        float area = 0;
        for (const uAdhesion::Face* f : list) area += faceArea2D(*f);
        EXPECT_NEAR(area, c.area, 1e-4f) << c.what;
    }
}

TEST(Adhesion, InsideTriangleKeepsItsCornersMovedByTheOffset) {
    Unit u(1, 4);
    const int32_t e = u.mark();
    // Depth 2 does not matter to the clipping, which looks at x and y alone. The offset 0.25 along
    // z then gives 2.25.
    const Triangle t(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f, 2.0f);
    ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, t.p, kUp, 0.25f));
    const auto list = faces(u.unit);
    ASSERT_EQ(list.size(), 1u);
    // Ordered around corner 0 against the normal: corners 0, 2, 1.
    static constexpr uint32_t kCorner[3] = {0, 2, 1};
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_FLOAT_EQ(list[0]->positions[v][0], t.p[4 * kCorner[v]]);
        EXPECT_FLOAT_EQ(list[0]->positions[v][1], t.p[4 * kCorner[v] + 1]);
        EXPECT_FLOAT_EQ(list[0]->positions[v][2], 2.25f);
        EXPECT_EQ(list[0]->positions[v][3], 0.0f);
    }
    EXPECT_EQ(list[0]->normal[2], 1.0f);
    // U: the box's x axis in the world.
    EXPECT_FLOAT_EQ(list[0]->tangent[0], 1.0f);
    EXPECT_FLOAT_EQ(list[0]->tangent[1], 0.0f);
}

TEST(Adhesion, TheOffsetMovesEachCornerAlongTheNormal) {
    Unit u(1, 4);
    const int32_t e = u.mark();
    const Triangle t(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f, 2.0f);
    const float normal[3] = {0.6f, 0.0f, 0.8f};
    ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, t.p, normal, 0.25f));
    const auto list = faces(u.unit);
    ASSERT_EQ(list.size(), 1u);
    // Each corner moves by 0.25 x (0.6, 0, 0.8) = (0.15, 0, 0.2).
    for (uint32_t v = 0; v < 3; ++v) {
        // Each face corner may match any of the triangle's corners, so this test does not depend
        // on the order in which the fan lists them.
        bool found = false;
        for (uint32_t k = 0; k < 3; ++k)
            found = found || (std::fabs(list[0]->positions[v][0] - (t.p[4 * k] + 0.15f)) < 1e-6f &&
                              std::fabs(list[0]->positions[v][1] - t.p[4 * k + 1]) < 1e-6f);
        EXPECT_TRUE(found) << "corner " << v << " at " << list[0]->positions[v][0] << ", " << list[0]->positions[v][1];
        EXPECT_FLOAT_EQ(list[0]->positions[v][2], 2.2f);
    }
}

TEST(Adhesion, TheTangentIsTheUnitUDirectionOfAnyBox) {
    // A box twice as wide in x and four times as tall in y as the identity's, moved along x.
    const float box[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // The box maps x to 0.5x + 0.5 and y to 0.25y, so the triangle's corners land at x = -0.25,
    // 0.75 and 0.25 and y = -0.25 and 0.25, all inside. Its centre and the middle of its x = 1
    // side lie at world x = -1 and 1; their difference (2, 0, 0) has to be normalised to give the
    // expected tangent, which the identity box would not show.
    Unit u(1, 4);
    const int32_t e = u.unit.allocElement();
    u.unit.setProjection(e, box, kUp);
    ASSERT_TRUE(u.unit.addTriangle(e, box, Triangle(-1.5f, -1.0f, 0.5f, -1.0f, -0.5f, 1.0f).p, kUp, 0));
    const auto list = faces(u.unit);
    ASSERT_FALSE(list.empty());
    for (const uAdhesion::Face* f : list) {
        EXPECT_NEAR(f->tangent[0], 1.0f, 1e-6f);
        EXPECT_NEAR(f->tangent[1], 0.0f, 1e-6f);
        EXPECT_NEAR(f->tangent[2], 0.0f, 1e-6f);
    }
}

TEST(Adhesion, NearlyVerticalEdgeIsOnlyTestedAgainstTheHorizontalBorders) {
    // The edge (1.00005, -2) -> (1.00009, 2) has |dx| <= 0.0001: it is never cut at x = 1, only at
    // y = 1 and y = -1, where it lies outside the box; the triangle misses the box.
    Unit u(1, 8);
    // The other two edges meet y = 1 and y = -1 near x = 2, outside the box, and the box corners
    // at x = 1 lie just left of the triangle. No point is found, and the call succeeds without
    // adding a face.
    const int32_t e = u.mark();
    ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, Triangle(1.00005f, -2, 1.00009f, 2, 3, 0).p, kUp, 0));
    EXPECT_EQ(u.unit.getFaceList(), nullptr);
}

TEST(Adhesion, FacesStayGroupedByTextureAndElement) {
    Unit u(3, 16);
    // Elements come off the stack from the top, so the names match the indices 2, 1 and 0.
    // Elements 0 and 2 share the texture with the lower key, which puts both before element 1.
    const int32_t e2 = u.mark(), e1 = u.mark(), e0 = u.mark();
    ASSERT_EQ(e2, 2);
    ASSERT_EQ(e0, 0);
    rTexture low, high;
    low.setID(5);
    high.setID(9);
    u.unit.setTextures(e2, &low, nullptr, nullptr);
    u.unit.setTextures(e1, &high, nullptr, nullptr);
    u.unit.setTextures(e0, &low, nullptr, nullptr);
    const Triangle t(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f);
    // The order of the calls exercises both ways of searching. The second, third and last faces
    // have a lower key than the face placed before them and are searched from the head; the fourth
    // and fifth start at the face placed last.
    for (const int32_t e : {e1, e2, e0, e2, e1, e0})
        ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, t.p, kUp, 0));
    std::vector<int32_t> order;
    for (const uAdhesion::Face* f : faces(u.unit)) order.push_back(u.unit.getElementIndex(f->element));
    EXPECT_EQ(order, (std::vector<int32_t>{0, 0, 2, 2, 1, 1}));
    // The links agree both ways.
    const auto list = faces(u.unit);
    for (size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i]->prev, list[i - 1]);
}

TEST(Adhesion, ALaterFaceOfAnElementFollowsAllItsEarlierOnes) {
    Unit u(2, 16);
    // The first mark gets index 1 and the second index 0, so with a shared texture the faces of a
    // come before those of b.
    const int32_t b = u.mark(), a = u.mark();
    rTexture texture;
    texture.setID(5);
    u.unit.setTextures(a, &texture, nullptr, nullptr);
    u.unit.setTextures(b, &texture, nullptr, nullptr);
    // Element a gets faces at depths 1 and 2, then b one at 9, then a one at 3.
    const std::pair<int32_t, float> adds[] = {{a, 1.0f}, {a, 2.0f}, {b, 9.0f}, {a, 3.0f}};
    // Depth serves as a label, since it is neither clipped nor part of the key. When the last face
    // is added, the face placed before it belongs to b, so the search starts at the head and must
    // pass both earlier faces of a before it stops in front of depth 9.
    for (const auto& [e, z] : adds)
        ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, Triangle(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f, z).p, kUp, 0));
    std::vector<float> depths;
    for (const uAdhesion::Face* f : faces(u.unit)) depths.push_back(f->positions[0][2]);
    EXPECT_EQ(depths, (std::vector<float>{1.0f, 2.0f, 3.0f, 9.0f}));
}

TEST(Adhesion, MatchesBoostGeometryOn100000RandomTriangles) {
    namespace bg = boost::geometry;
    using Point = bg::model::d2::point_xy<double>;
    using Shape = bg::model::polygon<Point>;
    // The box in its own coordinates, as a closed clockwise ring, which is the default ring form
    // of Boost's polygon model.
    Shape square;
    bg::read_wkt("POLYGON((-1 -1,-1 1,1 1,1 -1,-1 -1))", square);
    std::mt19937 random(20261220);
    std::uniform_real_distribution<float> coordinate(-2.5f, 2.5f), angle(0.0f, 6.2831853f),
        scale(0.5f, 2.0f);
    // As many faces as a polygon can have points, so after each reset a triangle cannot be refused
    // for lack of free faces.
    Unit u(1, uAdhesion::kMaxPolygonPoints);
    uint32_t worst = 0;
    double worstError = 0;
    for (uint32_t n = 0; n < 100000; ++n) {
        // A rotated, scaled box with a shifted centre; the triangle tilted in depth.
        const float r = angle(random), s = scale(random);
        const float c = std::cos(r) * s, si = std::sin(r) * s;
        // The third row has no x or y part, so depth does not move a point sideways in the box.
        // That is why the tilted triangle can be compared with a reference made from x and y
        // alone.
        const float box[16] = {c, si, 0, 0, -si, c, 0, 0, 0, 0, 0.5f, 0, 0.3f, -0.2f, 0.1f, 1};
        float pts[3][2];
        for (auto& p : pts) {
            p[0] = coordinate(random);
            p[1] = coordinate(random);
        }
        const float z[3] = {coordinate(random), coordinate(random), coordinate(random)};
        const Triangle t(pts[0][0], pts[0][1], pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
        Triangle tilted = t;
        for (uint32_t v = 0; v < 3; ++v) tilted.p[4 * v + 2] = z[v];
        float e1[3], e2[3], normal[3];
        for (uint32_t k = 0; k < 3; ++k) {
            e1[k] = tilted.p[4 + k] - tilted.p[k];
            e2[k] = tilted.p[8 + k] - tilted.p[k];
        }
        // Left unnormalised: with offset 0 its length does not move the faces, and the ordering of
        // the points uses just the sign of a dot product with it.
        normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
        normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
        normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
        u.unit.reset();
        const int32_t e = u.mark();
        ASSERT_TRUE(u.unit.addTriangle(e, box, tilted.p, normal, 0)) << n;
        // The reference: the triangle in the box's coordinates against the square.
        Shape triangle;
        // Runs to 3 with v % 3 to repeat the first point, because the ring has to be closed.
        for (uint32_t v = 0; v <= 3; ++v) {
            const float* p = pts[v % 3];
            bg::append(triangle.outer(), Point(double(p[0]) * box[0] + double(p[1]) * box[4] + box[12],
                                               double(p[0]) * box[1] + double(p[1]) * box[5] + box[13]));
        }
        // Random corners come in either winding; this reverses the ring where needed, so that the
        // intersection and its area are computed on a valid polygon.
        bg::correct(triangle);
        std::vector<Shape> pieces;
        bg::intersection(triangle, square, pieces);
        double expected = 0;
        for (const Shape& piece : pieces) expected += bg::area(piece);
        double got = 0;
        for (const uAdhesion::Face* f : faces(u.unit)) {
            // Face corners are taken back to box coordinates with the same matrix, so both areas
            // are measured in the box, whose full area is 4. A lost polygon corner would make this
            // sum too small.
            double q[3][2];
            for (uint32_t v = 0; v < 3; ++v) {
                const float* p = f->positions[v];
                q[v][0] = double(p[0]) * box[0] + double(p[1]) * box[4] + double(p[2]) * box[8] + box[12];
                q[v][1] = double(p[0]) * box[1] + double(p[1]) * box[5] + double(p[2]) * box[9] + box[13];
            }
            got += 0.5 * std::fabs((q[1][0] - q[0][0]) * (q[2][1] - q[0][1]) -
                                   (q[1][1] - q[0][1]) * (q[2][0] - q[0][0]));
        }
        const double error = std::fabs(got - expected);
        // Keeps the largest error and its triangle, so one failure message at the end names the
        // worst case instead of reporting each one.
        if (error > worstError) {
            worstError = error;
            worst = n;
        }
    }
    EXPECT_LE(worstError, 1e-4) << "triangle " << worst;
}

TEST(Adhesion, FoldsAPointOntoThePlaneAboutTheHinge) {
    struct Case {
        float plane[4], direction[3], point[3], expected[3];
    };
    const Case cases[] = {
        // Hinge where y = 0 meets z = 5: (2, 3, 5) swings down to (2, 0, 2).
        {{0, 1, 0, 0}, {0, 0, 1}, {2, 3, 5}, {2, 0, 2}},
        // The same with an unnormalised direction and a shifted plane y = 1.
        {{0, 1, 0, -1}, {0, 0, 4}, {2, 3, 5}, {2, 1, 3}},
        // A direction shorter than 1 is normalised too.
        {{0, 1, 0, 0}, {0, 0, 0.5f}, {2, 3, 5}, {2, 0, 2}},
        // Direction along the normal: the point stays.
        {{0, 0, 1, 0}, {0, 0, 1}, {2, 3, 5}, {2, 3, 5}},
    };
    for (const Case& c : cases) {
        // Filled with 9 to show that all four values are written, also on the early return for a
        // direction along the normal.
        float out[4] = {9, 9, 9, 9};
        EXPECT_EQ(foldPointOntoPlane(out, c.plane, c.direction, c.point), out);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << i;
        EXPECT_EQ(out[3], 0.0f);
    }
}

// ---- drawing --------------------------------------------------------------------------------

struct DrawFixture {
    // Runs before a unit draws, so that batch 0 is ready to be begun by drawFaces.
    DrawFixture() { EXPECT_EQ(prim.system.prepareUnitDraw(&context.draw, nullptr, 0, 1), 0); }
    cPrim& batch() { return *prim.system.getBatch(0); }
    // Resolves the entries of the batch's tag list to the commands themselves, one for each face
    // that was drawn.
    std::vector<const PrimTag*> tags() {
        std::vector<const PrimTag*> out;
        const cPrimTagList& list = batch().getTagList();
        for (uint32_t i = 0; i < list.getTopCount(); ++i)
            out.push_back(prim.system.resolveTag(list.getTopEntries()[i]));
        return out;
    }
    // Follows two references: tag.state leads to the state record, and entry i of that record to
    // the parameter block of slot i. Null when the command has no record to resolve.
    const uint32_t* slot(const PrimTag& tag, uint32_t i) {
        const auto* record = static_cast<const uint32_t*>(context.draw.fromRef(tag.state));
        return record ? static_cast<const uint32_t*>(context.draw.fromRef(record[i])) : nullptr;
    }
    prim_test::PrimSystem prim;
    prim_test::PrimContext context;
};

TEST(Adhesion, EmptyFaceListDrawsNothing) {
    DrawFixture f;
    uAdhesion unit;
    unit.draw(&f.context.draw);
    EXPECT_TRUE(f.tags().empty());
    // draw tests the face list before it asks for a batch.
    EXPECT_EQ(f.batch().getContext(), nullptr);  // no batch was begun
}

TEST(Adhesion, FaceVerticesAndCommand) {
    DrawFixture f;
    Unit u(1, 4);
    const int32_t e = u.mark();
    rTexture t0, t1;
    u.unit.setTextures(e, &t0, &t1, nullptr);
    u.unit.setTangentFlags(e, 1, 1);
    const uint32_t colour = 0x80102030u;
    u.unit.setColor(e, &colour);
    u.unit.setParamShort(e, -5);
    u.unit.setParamWord(e, 300);
    u.unit.setParamByte(e, 77);
    // All bits of word 0 are set, so the header shows which ones drawFace replaces. Word 1 is
    // given bit 7 again, because this call overwrites what setTextures stored.
    u.unit.setRenderFlags(e, 0xFFFFFFFFu, 0x80);
    // Written directly, as no setter covers it. With the default light group 3 the block below
    // gets 0xF6 & 3 = 2.
    u.unit.getElement(e)->lightMask = 0xF6;
    const Triangle t(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f, -3.0f);
    ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, t.p, kUp, 0));
    // Factor 128 halves the alpha: (0x80 x 128) >> 8 = 0x40, the top byte of the colour read back
    // below.
    u.unit.drawFaces(&f.context.draw, 128);
    const auto tags = f.tags();
    ASSERT_EQ(tags.size(), 1u);
    const PrimTag& tag = *tags[0];
    EXPECT_EQ(tag.header & 0x1F, 3u);
    EXPECT_EQ(tag.header & 0xC0000000u, 0u);
    // The mask covers bits 5-15 and 26-29, which come from render word 0 unchanged.
    EXPECT_EQ(tag.header & 0x3C00FFE0u, 0x3C00FFE0u);  // render word 0 kept where not replaced
    EXPECT_EQ((tag.header >> 16) & 0x3FF, f.batch().getTextureHandle());
    EXPECT_EQ(tag.flags, 0x80u);
    EXPECT_EQ(tag.sortKey >> 27, 14u);
    EXPECT_EQ(tag.vertexCount, 3u);
    EXPECT_EQ(tag.indexCount, 6u);
    EXPECT_EQ(tag.start, 0u);
    const PrimTextureHandle& binding = f.batch().getTextureRecord();
    EXPECT_EQ(binding.flags, 5u);
    EXPECT_EQ(binding.textures[1], &t1);
    // The position block: position 0 and the light mask AND the light group.
    const uint32_t* position = f.slot(tag, 0);
    ASSERT_NE(position, nullptr);
    float x;
    std::memcpy(&x, position, 4);
    EXPECT_EQ(x, -0.5f);
    EXPECT_EQ(position[3], 0x2u);
    const uint8_t* v = f.prim.system.resolveVertices(tag);
    ASSERT_NE(v, nullptr);
    uint32_t c;
    std::memcpy(&c, v + 12, 4);
    EXPECT_EQ(c, 0x40102030u);
    int16_t s[4];
    std::memcpy(s, v + 16, 8);
    // Corner 0 (-0.5, -0.5) lies at u = 0.25, v = 0.75 of the box.
    EXPECT_EQ(s[0], 1024);
    EXPECT_EQ(s[1], 3072);
    EXPECT_EQ(s[2], -5);
    EXPECT_EQ(s[3], 300 - 32768);
    EXPECT_EQ(v[24], 128);  // normal (0, 0, 1)
    EXPECT_EQ(v[26], 255);
    EXPECT_EQ(v[27], 129);  // bitangent flag
    EXPECT_EQ(v[28], 0);    // tangent (1, 0, 0) negated
    EXPECT_EQ(v[29], 128);
    EXPECT_EQ(v[31], 77);
    float z;
    // Vertices are 32 bytes apart, so 64 + 8 is the z of the third one.
    std::memcpy(&z, v + 64 + 8, 4);
    EXPECT_EQ(z, -3.0f);
}

TEST(Adhesion, TheUVRectangleMapsTheBoxOntoItsOwnPartOfTheTexture) {
    DrawFixture f;
    Unit u(1, 4);
    const int32_t e = u.mark();
    // a becomes the texture coordinate at the box's left and upper border and b the one at its
    // right and lower border, so the box shows a part half as wide and half as high.
    const float a[2] = {0.25f, 0.5f}, b[2] = {0.75f, 1.0f};
    u.unit.setUVRect(e, a, b);
    ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, Triangle(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f).p, kUp, 0));
    u.unit.drawFaces(&f.context.draw, 256);
    const auto tags = f.tags();
    ASSERT_EQ(tags.size(), 1u);
    const uint8_t* v = f.prim.system.resolveVertices(*tags[0]);
    ASSERT_NE(v, nullptr);
    int16_t s[2];
    std::memcpy(s, v + 16, 4);
    // Corner 0 at (0.25, 0.75) of the box: u = 0.25 + 0.25 x 0.5, v = 0.5 + 0.75 x 0.5, in 4096ths.
    EXPECT_EQ(s[0], 1536);
    EXPECT_EQ(s[1], 3584);
}

TEST(Adhesion, AlphaScalingAndSkippedFaces) {
    struct Case {
        uint32_t colour;
        int32_t factor;
        uint32_t tags;
        uint32_t alpha;
    };
    // 0x01 at factor 128 gives 128 >> 8 = 0, so a face that is not fully transparent by itself can
    // still be skipped; 0xFF at factor 256 stays 0xFF.
    for (const Case& c : {Case{0x80FFFFFFu, 128, 1, 0x40}, Case{0x01FFFFFFu, 128, 0, 0},
                          Case{0xFFFFFFFFu, 256, 1, 0xFF}, Case{0x80FFFFFFu, 0, 0, 0}}) {
        DrawFixture f;
        Unit u(1, 4);
        const int32_t e = u.mark();
        u.unit.setColor(e, &c.colour);
        ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, Triangle(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f).p, kUp, 0));
        u.unit.drawFaces(&f.context.draw, c.factor);
        const auto tags = f.tags();
        ASSERT_EQ(tags.size(), c.tags) << std::hex << c.colour;
        // A skipped face leaves no command, so there are no vertices to look at.
        if (!c.tags) continue;
        // The colour starts at byte 12 of the vertex, and on a little-endian machine its alpha,
        // bits 24-31, is byte 15.
        EXPECT_EQ(f.prim.system.resolveVertices(*tags[0])[15], c.alpha);
    }
}

TEST(Adhesion, ColourTextureTwoAndExtraUVBlocks) {
    DrawFixture f;
    Unit u(1, 4);
    u.unit.mColorBlockEnable = true;
    // Listed in member order, which starts with the mode, whereas the block places a and b first
    // and the mode third; the index 2 checked below follows the block.
    u.unit.mColorBlock = {2, 0.25f, 0.5f, 0.1f, 0.2f, 0.3f};
    const int32_t e = u.mark();
    rTexture t0, t2;
    u.unit.setTextures(e, &t0, nullptr, &t2);
    u.unit.setMaterialParams(e, 0, 0, 0, 1.5f, 2.5f, 3.5f);
    // The flag and the values are set on the element itself, since no setter covers them. drawFace
    // fills slot 3 only when this flag is set.
    u.unit.getElement(e)->flags |= uAdhesion::kFlagExtraUV;
    u.unit.getElement(e)->extraUV[2] = 7.0f;
    // Word 1 with a bit of the state flags (bit 31), so the state record goes with the command.
    u.unit.setRenderFlags(e, 0x20, 0x80000000u);
    ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, Triangle(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f).p, kUp, 0));
    u.unit.drawFaces(&f.context.draw, 256);
    const auto tags = f.tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(f.batch().getTextureRecord().flags, 9u);
    const uint32_t* colour = f.slot(*tags[0], 7);
    ASSERT_NE(colour, nullptr);
    float a, w2;
    std::memcpy(&a, colour, 4);
    std::memcpy(&w2, colour + 5, 4);
    EXPECT_EQ(a, 0.25f);
    EXPECT_EQ(colour[2], 2u);
    EXPECT_EQ(w2, 0.3f);
    EXPECT_EQ(colour[6], 0u);  // the last 8 bytes are zero
    EXPECT_EQ(colour[7], 0u);
    const uint32_t* tex2 = f.slot(*tags[0], 2);
    ASSERT_NE(tex2, nullptr);
    float y;
    std::memcpy(&y, tex2 + 1, 4);
    EXPECT_EQ(y, 2.5f);
    const uint32_t* extra = f.slot(*tags[0], 3);
    ASSERT_NE(extra, nullptr);
    float uvB;
    std::memcpy(&uvB, extra + 2, 4);
    EXPECT_EQ(uvB, 7.0f);
}

TEST(Adhesion, WithoutStateFlagsTheCommandCarriesNoStateRecord) {
    DrawFixture f;
    Unit u(1, 4);
    const int32_t e = u.mark();
    // Replaces the default 0x80 in word 1 with a bit outside the batch's parameter flags, so
    // drawFace writes 0 as the state reference even though it filled the position slot.
    u.unit.setRenderFlags(e, 0x20, 0x00000001u);
    ASSERT_TRUE(u.unit.addTriangle(e, kIdentity, Triangle(-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f).p, kUp, 0));
    u.unit.drawFaces(&f.context.draw, 256);
    const auto tags = f.tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]->state, 0u);
}

}  // namespace
