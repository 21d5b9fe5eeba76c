// Convex hulls: the support walk against brute force over the vertices, the built hulls against
// libqhull's vertex sets, the placement (box, sphere, transform), and the hul file: the layout
// read and written, and every kind of bad file refused with the resource left empty.
#include "engine/collision/resource/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "engine/core/jx_stream.h"
#include "engine/core/jx_stream_save_test_support.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"

namespace {

std::vector<JxVector3> hullTestCloud(uint32_t n, uint32_t seed, bool inside) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::uniform_real_distribution<float> u(0.2f, 1.0f);
    std::vector<JxVector3> out;
    for (uint32_t i = 0; i < n; ++i) {
        float x = g(rng), y = g(rng), z = g(rng);
        const float l = std::sqrt(x * x + y * y + z * z);
        const float r = inside ? u(rng) * 3.0f : 3.0f;
        out.push_back(JxVector3{x / l * r * 1.5f, y / l * r, z / l * r * 0.7f, 0.0f});
    }
    return out;
}

std::vector<JxVector3> hullTestBox() {
    std::vector<JxVector3> v;
    for (int k = 0; k < 8; ++k) v.push_back(JxVector3{k & 4 ? 1.5f : -1.5f, k & 2 ? 0.5f : -0.5f, k & 1 ? 2.0f : -2.0f, 0});
    return v;
}

// The qhull vertex set of a cloud, as indices into it.
std::set<uint32_t> qhullVertices(const std::vector<JxVector3>& cloud) {
    std::vector<coordT> coords;
    for (const JxVector3& p : cloud) coords.insert(coords.end(), {p.x, p.y, p.z});
    qhT qhStorage;
    qhT* qh = &qhStorage;
    QHULL_LIB_CHECK
    qh_zero(qh, nullptr);
    std::set<uint32_t> out;
    char options[] = "qhull Qt";
    const int code = qh_new_qhull(qh, 3, int(cloud.size()), coords.data(), False, options, nullptr, nullptr);
    if (code == 0) {
        vertexT* vertex;
        FORALLvertices out.insert(uint32_t(qh_pointid(qh, vertex->point)));
    }
    qh_freeqhull(qh, !qh_ALL);
    int curlong, totlong;
    qh_memfreeshort(qh, &curlong, &totlong);
    return out;
}

float hullBruteMax(const rConvexHull& r, const JxVector3& d) {
    float best = -3.4e38f;
    for (uint32_t i = 0; i < r.getPointCount(); ++i) {
        const JxVector4& p = r.getPoints()[i];
        best = std::max(best, p.x * d.x + p.y * d.y + p.z * d.z);
    }
    return best;
}

std::vector<uint8_t> hullSaved(rConvexHull& r) {
    JxMemoryStream out;
    EXPECT_TRUE(r.save(&out));
    return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.tell());
}

bool hullLoads(rConvexHull& r, std::vector<uint8_t> bytes) {
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), 1);
    return r.load(&in);
}

void hullPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

// [SECTION] The support walk

TEST(ConvexHullSupport, WalkReachesTheBruteForceMaximumForEveryDirection) {
    struct Case {
        const char* name;
        std::vector<JxVector3> cloud;
    };
    const std::vector<Case> cases = {{"box", hullTestBox()},
                                     {"random 200", hullTestCloud(200, 7, false)},
                                     {"random filled 300", hullTestCloud(300, 11, true)}};
    std::mt19937 rng(99);
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rConvexHull r;
        ASSERT_TRUE(r.buildFromPoints(c.cloud.data(), uint32_t(c.cloud.size())));
        cGeomConvexHull hull;
        hull.setResource(&r);
        uint32_t misses = 0;
        for (int i = 0; i < 100000; ++i) {
            const JxVector3 d{g(rng), g(rng), g(rng), 0.0f};
            JxVector3 s;
            hull.getSupportCore(&s, d);
            const float got = s.x * d.x + s.y * d.y + s.z * d.z;
            const float want = hullBruteMax(r, d);
            if (std::fabs(got - want) > 1e-5f * (1.0f + std::fabs(want))) ++misses;
        }
        EXPECT_EQ(misses, 0u);
        hull.setResource(nullptr);
    }
}

TEST(ConvexHullSupport, TransformedHullSupportIsTheWorldMaximum) {
    const std::vector<JxVector3> cloud = hullTestCloud(200, 3, false);
    rConvexHull r;
    ASSERT_TRUE(r.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    cGeomConvexHull hull;
    hull.setResource(&r);
    JxMatrix44 m;
    setRotationXYZ(m, JxVector3{0.4f, -1.1f, 2.0f, 0}, JxVector3{5, -2, 7, 0});
    hull.setTransform(m);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) {
        const JxVector3 d{g(rng), g(rng), g(rng), 0.0f};
        JxVector3 s;
        hull.getSupportCore(&s, d);
        float want = -3.4e38f;
        for (uint32_t k = 0; k < r.getPointCount(); ++k) {
            const JxVector4& p = r.getPoints()[k];
            const JxVector3 w = transformPoint(m, JxVector3{p.x, p.y, p.z, 0});
            want = std::max(want, w.x * d.x + w.y * d.y + w.z * d.z);
        }
        ASSERT_NEAR(s.x * d.x + s.y * d.y + s.z * d.z, want, 2e-4f * (1.0f + std::fabs(want))) << i;
        ASSERT_EQ(s.w, 0.0f);
    }
    hull.setResource(nullptr);
}

TEST(ConvexHullSupport, WalkRules) {
    // A square: point 0 at the origin with neighbours 1 and 2 improving equally along (1, 1).
    const JxVector3 pts[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
    const uint32_t counts[4] = {2, 2, 2, 2};
    const uint32_t rows[8] = {1, 2, 0, 3, 0, 3, 1, 2};
    rConvexHull r;
    ASSERT_TRUE(r.assign(4, pts, counts, rows, pts[0], pts[3], JxSphere{0.5f, 0.5f, 0, 0.71f}));
    cGeomConvexHull hull;
    hull.setResource(&r);
    // Zero direction: nothing improves, point 0.
    EXPECT_EQ(hull.findSupportIndex(JxVector3{0, 0, 0, 0}), 0u);
    // Along x only the first neighbour improves, then its neighbour 3 does not.
    EXPECT_EQ(hull.findSupportIndex(JxVector3{1, 0, 0, 0}), 1u);
    // Along y the first row entry (1) does not improve, the second (2) does.
    EXPECT_EQ(hull.findSupportIndex(JxVector3{0, 1, 0, 0}), 2u);
    // Equal gains: the first in the row wins, and the walk goes on to 3.
    EXPECT_EQ(hull.findSupportIndex(JxVector3{1, 1, 0, 0}), 3u);
    EXPECT_EQ(hull.findSupportIndex(JxVector3{-1, -1, 0, 0}), 0u);
    // The margin is added along the unit direction by the convex base.
    JxVector3 s;
    hull.getSupport(&s, JxVector3{2, 0, 0, 0});
    EXPECT_FLOAT_EQ(s.x, 1.0f + kJxGeomDefaultMargin);
    hull.setResource(nullptr);
}

TEST(ConvexHullSupport, NoResourceOrNoPointsAnswersZero) {
    cGeomConvexHull hull;
    JxVector3 s{9, 9, 9, 9};
    hull.getSupportCore(&s, JxVector3{1, 2, 3, 0});
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_EQ(s.z, 0.0f);
    JxAABB box{{9, 9, 9, 9}, {9, 9, 9, 9}};
    hull.getAABB(&box);
    EXPECT_EQ(box.min.x, 0.0f);
    EXPECT_EQ(box.max.z, 0.0f);
    JxSphere sphere{9, 9, 9, 9};
    hull.getBoundingSphere(&sphere);
    EXPECT_EQ(sphere.r, 0.0f);
    EXPECT_EQ(sphere.x, 0.0f);
    // A resource of no points keeps its stored box.
    rConvexHull r;
    ASSERT_TRUE(r.assign(0, nullptr, nullptr, nullptr, JxVector3{-1, -2, -3, 0}, JxVector3{1, 2, 3, 0},
                         JxSphere{0, 0, 0, 4}));
    hull.setResource(&r);
    hull.getSupportCore(&s, JxVector3{1, 0, 0, 0});
    EXPECT_EQ(s.x, 0.0f);
    hull.getAABB(&box);
    EXPECT_EQ(box.min.y, -2.0f);
    EXPECT_EQ(box.max.z, 3.0f);
    hull.setResource(nullptr);
}

// [SECTION] Built hulls against libqhull

TEST(ConvexHullBuild, VertexSetAndBoxMatchQhull) {
    struct Case {
        const char* name;
        std::vector<JxVector3> cloud;
    };
    std::vector<Case> cases = {{"box", hullTestBox()},
                               {"random surface 200", hullTestCloud(200, 21, false)},
                               {"random filled 400", hullTestCloud(400, 22, true)},
                               {"filled 60", hullTestCloud(60, 23, true)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rConvexHull r;
        ASSERT_TRUE(r.buildFromPoints(c.cloud.data(), uint32_t(c.cloud.size())));
        const std::set<uint32_t> want = qhullVertices(c.cloud);
        ASSERT_FALSE(want.empty());
        std::set<uint32_t> got;
        for (uint32_t i = 0; i < r.getPointCount(); ++i) {
            const JxVector4& p = r.getPoints()[i];
            for (uint32_t k = 0; k < c.cloud.size(); ++k)
                if (c.cloud[k].x == p.x && c.cloud[k].y == p.y && c.cloud[k].z == p.z) got.insert(k);
        }
        EXPECT_EQ(got, want);
        JxVector3 lo{3e38f, 3e38f, 3e38f, 0}, hi{-3e38f, -3e38f, -3e38f, 0};
        for (uint32_t k : want) {
            const JxVector3& p = c.cloud[k];
            lo = JxVector3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0};
            hi = JxVector3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0};
        }
        cGeomConvexHull hull;
        hull.setResource(&r);
        JxAABB box;
        hull.getAABB(&box);
        EXPECT_EQ(box.min.x, lo.x);
        EXPECT_EQ(box.min.y, lo.y);
        EXPECT_EQ(box.min.z, lo.z);
        EXPECT_EQ(box.max.x, hi.x);
        EXPECT_EQ(box.max.y, hi.y);
        EXPECT_EQ(box.max.z, hi.z);
        // Every vertex inside the stored sphere; every row within the stride and the points.
        for (uint32_t i = 0; i < r.getPointCount(); ++i) {
            const JxVector4& p = r.getPoints()[i];
            const JxSphere& s = r.getSphere();
            EXPECT_LE(std::hypot(p.x - s.x, p.y - s.y, p.z - s.z), s.r);
            EXPECT_LE(r.getNeighbourCounts()[i], r.getNeighbourStride());
            EXPECT_GE(r.getNeighbourCounts()[i], 3u);
        }
        hull.setResource(nullptr);
    }
}

TEST(ConvexHullBuild, FlatOrTinyCloudsAreRefused) {
    const JxVector3 flat[5] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {0.5f, 0, 0.5f, 0}};
    rConvexHull r;
    EXPECT_FALSE(r.buildFromPoints(flat, 5));
    EXPECT_EQ(r.getPointCount(), 0u);
    EXPECT_FALSE(r.buildFromPoints(flat, 3));
    EXPECT_FALSE(r.buildFromPoints(nullptr, 0));
}

// [SECTION] Placement

TEST(ConvexHullPlacement, BoxSphereAndDivisionByW) {
    const std::vector<JxVector3> cloud = hullTestBox();
    rConvexHull r;
    ASSERT_TRUE(r.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    cGeomConvexHull hull;
    hull.setResource(&r);
    // Untransformed: the stored box as it is.
    JxAABB box;
    hull.getAABB(&box);
    EXPECT_EQ(box.min.x, -1.5f);
    EXPECT_EQ(box.max.z, 2.0f);
    EXPECT_EQ(box.min.w, 0.0f);
    // Scale 2 and a move: box and sphere follow; the sphere's radius scales by the row length.
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    m.m[3][0] = 10.0f;
    hull.setTransform(m);
    hull.getAABB(&box);
    EXPECT_FLOAT_EQ(box.min.x, 7.0f);
    EXPECT_FLOAT_EQ(box.max.x, 13.0f);
    JxSphere s;
    hull.getBoundingSphere(&s);
    EXPECT_FLOAT_EQ(s.x, 10.0f);
    EXPECT_FLOAT_EQ(s.r, 2.0f * r.getSphere().r);
    // A fourth column that is not (0, 0, 0, 1): box and support divide by w, the sphere not.
    JxMatrix44 p = JxMatrix44::identity();
    p.m[3][3] = 2.0f;
    hull.setTransform(p);
    hull.getAABB(&box);
    EXPECT_FLOAT_EQ(box.max.z, 1.0f);
    JxVector3 sup;
    hull.getSupportCore(&sup, JxVector3{0, 0, 1, 0});
    EXPECT_FLOAT_EQ(sup.z, 1.0f);
    p.m[0][3] = 1.0f;  // row 0 now (1, 0, 0, 1): the radius counts it
    hull.setTransform(p);
    hull.getBoundingSphere(&s);
    EXPECT_FLOAT_EQ(s.r, std::sqrt(2.0f) * r.getSphere().r);
    // A singular transform keeps an identity inverse.
    JxMatrix44 zero{};
    hull.setTransform(zero);
    EXPECT_EQ(hull.getInverse().m[1][1], 1.0f);
    hull.getSupportCore(&sup, JxVector3{1, 0, 0, 0});
    EXPECT_EQ(sup.x, 0.0f);  // every point maps to w 0: the zero vector
    hull.setResource(nullptr);
}

TEST(ConvexHullPlacement, TransformCopyFromAndProperties) {
    const std::vector<JxVector3> cloud = hullTestBox();
    rConvexHull a, b;
    ASSERT_TRUE(a.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    ASSERT_TRUE(b.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    cGeomConvexHull one, two;
    one.setResource(&a);
    two.setResource(&b);
    JxMatrix44 m = JxMatrix44::identity();
    m.m[3][1] = 3.0f;
    one.setTransform(m);
    two.copyFrom(one);
    EXPECT_EQ(two.getResource(), &b);  // only the placement is copied
    JxMatrix44 got;
    EXPECT_EQ(two.getTransform(&got)->m[3][1], 3.0f);
    EXPECT_EQ(two.getInverse().m[3][1], -3.0f);
    // transform: the source's placement times the matrix.
    JxMatrix44 k = JxMatrix44::identity();
    k.m[3][1] = 1.0f;
    two.transform(one, k);
    EXPECT_EQ(two.getTransform(&got)->m[3][1], 4.0f);
    // A shape of another class changes nothing.
    JxGeomSphere sphere;
    two.copyFrom(sphere);
    two.transform(sphere, k);
    EXPECT_EQ(two.getTransform(&got)->m[3][1], 4.0f);
    // Only "Transform" and "Resource", "Transform" first.
    JxPropertyList list;
    one.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 2u);
    EXPECT_STREQ(list.getHead()->mName, "Transform");
    EXPECT_STREQ(list.getLast()->mName, "Resource");
    EXPECT_EQ(one.getType(), uint32_t(kJxGeomConvexHull));
    EXPECT_FLOAT_EQ(one.getMargin(), 0.04f);
    one.setResource(nullptr);
    two.setResource(nullptr);
}

// [SECTION] The hul file

// A stream that takes the file only in part (a fixed block too small, as a full disk): the save
// says it failed.
TEST(ConvexHullFile, ASaveTheStreamDoesNotTakeWholeFails) {
    const std::vector<JxVector3> cloud = hullTestCloud(50, 31, true);
    rConvexHull r;
    ASSERT_TRUE(r.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    const std::vector<uint8_t> bytes = hullSaved(r);
    EXPECT_TRUE(savesOnlyWhole(bytes, 11u, [&](JxStream* s) { return r.save(s); }));
}

TEST(ConvexHullFile, LayoutSaveAndReload) {
    const std::vector<JxVector3> cloud = hullTestCloud(50, 31, true);
    rConvexHull r;
    ASSERT_TRUE(r.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    const std::vector<uint8_t> bytes = hullSaved(r);
    const uint32_t n = r.getPointCount();
    uint64_t c = 0;
    for (uint32_t i = 0; i < n; ++i) c += r.getNeighbourCounts()[i];
    ASSERT_EQ(bytes.size(), 56 + 16 * n + 4 * c);
    EXPECT_EQ(bytes[0], 0x48);
    EXPECT_EQ(bytes[1], 0x55);
    EXPECT_EQ(bytes[2], 0x4C);
    EXPECT_EQ(bytes[3], 0x00);
    // The maximum corner first.
    float maxX, minX;
    std::memcpy(&maxX, bytes.data() + 16 + 16 * n + 4 * c, 4);
    std::memcpy(&minX, bytes.data() + 28 + 16 * n + 4 * c, 4);
    EXPECT_EQ(maxX, r.getBoxMax().x);
    EXPECT_EQ(minX, r.getBoxMin().x);
    rConvexHull back;
    ASSERT_TRUE(hullLoads(back, bytes));
    EXPECT_EQ(back.getPointCount(), n);
    EXPECT_EQ(back.getNeighbourStride(), r.getNeighbourStride());
    EXPECT_EQ(hullSaved(back), bytes);
    cGeomConvexHull hull;
    hull.setResource(&back);
    JxAABB box;
    hull.getAABB(&box);
    EXPECT_EQ(box.min.x, r.getBoxMin().x);
    EXPECT_EQ(box.max.x, r.getBoxMax().x);
    hull.setResource(nullptr);
}

TEST(ConvexHullFile, VersionLowByteDecides) {
    const std::vector<JxVector3> cloud = hullTestBox();
    rConvexHull r;
    ASSERT_TRUE(r.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    std::vector<uint8_t> bytes = hullSaved(r);
    hullPut32(bytes, 4, 0x102);
    rConvexHull back;
    EXPECT_TRUE(hullLoads(back, bytes));
    EXPECT_EQ(back.getVersion(), 2u);
    hullPut32(bytes, 4, 0x003);
    EXPECT_FALSE(hullLoads(back, bytes));
    EXPECT_EQ(back.getVersion(), 3u);  // the stored field holds what was read
    EXPECT_EQ(back.getPointCount(), 0u);
}

TEST(ConvexHullFile, BadFilesAreRefusedAndLeaveTheResourceEmpty) {
    const std::vector<JxVector3> cloud = hullTestBox();
    rConvexHull r;
    ASSERT_TRUE(r.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    const std::vector<uint8_t> good = hullSaved(r);
    const uint32_t n = r.getPointCount();
    const size_t countsAt = 12 + 12 * size_t(n), strideAt = 12 + 16 * size_t(n), rowsAt = strideAt + 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto edit = [&](const char* name, auto f) {
        std::vector<uint8_t> b = good;
        f(b);
        cases.push_back({name, b});
    };
    edit("wrong magic", [](auto& b) { b[0] = 'X'; });
    edit("empty file", [](auto& b) { b.clear(); });
    edit("header only", [](auto& b) { b.resize(8); });
    edit("cut in the points", [&](auto& b) { b.resize(40); });
    edit("cut in the rows", [&](auto& b) { b.resize(rowsAt + 6); });
    edit("cut in the bounds", [&](auto& b) { b.resize(b.size() - 5); });
    edit("huge point count", [](auto& b) { hullPut32(b, 8, 0x40000000u); });
    edit("count above the stride", [&](auto& b) { hullPut32(b, countsAt, r.getNeighbourStride() + 1); });
    edit("index past the points", [&](auto& b) { hullPut32(b, rowsAt, n); });
    edit("huge index", [&](auto& b) { hullPut32(b, rowsAt + 4, 0xffffffffu); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rConvexHull back;
        EXPECT_FALSE(hullLoads(back, c.bytes));
        EXPECT_EQ(back.getPointCount(), 0u);
        EXPECT_EQ(back.getPoints(), nullptr);
        EXPECT_EQ(back.getNeighbourCounts(), nullptr);
        EXPECT_EQ(back.getBoxMax().x, 0.0f);
    }
    // A stride far above every count breaks nothing: the rows are kept packed, the file saves
    // back as it was and the walk still finds the farthest point.
    {
        std::vector<uint8_t> wide = good;
        hullPut32(wide, strideAt, 0x7fffffffu);
        rConvexHull back;
        ASSERT_TRUE(hullLoads(back, wide));
        EXPECT_EQ(back.getNeighbourStride(), 0x7fffffffu);
        EXPECT_EQ(hullSaved(back), wide);
        cGeomConvexHull shape;
        shape.setResource(&back);
        JxVector3 s;
        shape.getSupportCore(&s, JxVector3{1, 1, 1, 0});
        EXPECT_EQ(s.x, 1.5f);
        EXPECT_EQ(s.y, 0.5f);
        EXPECT_EQ(s.z, 2.0f);
        shape.setResource(nullptr);
    }
    // A loaded hull that then meets a bad file is emptied.
    rConvexHull back;
    ASSERT_TRUE(hullLoads(back, good));
    EXPECT_FALSE(hullLoads(back, cases[7].bytes));
    EXPECT_EQ(back.getPointCount(), 0u);
}

TEST(ConvexHullFile, UnloadClearsEverything) {
    const std::vector<JxVector3> cloud = hullTestBox();
    rConvexHull r;
    ASSERT_TRUE(r.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    r.unload();
    EXPECT_EQ(r.getPointCount(), 0u);
    EXPECT_EQ(r.getNeighbourStride(), 0u);
    EXPECT_EQ(r.getPoints(), nullptr);
    EXPECT_EQ(r.getSphere().r, 0.0f);
    EXPECT_EQ(r.getBoxMin().x, 0.0f);
    EXPECT_EQ(hullSaved(r).size(), 56u);
    EXPECT_STREQ(r.getExtension(), "hul");
    EXPECT_EQ(r.getAttr(), 0x16u);
}

// [SECTION] The hull as a shape of the collision primitives

TEST(ConvexHullShape, PairTestsReachTheHullThroughItsSupport) {
    const std::vector<JxVector3> cloud = hullTestBox();  // half extents 1.5, 0.5, 2
    rConvexHull r;
    ASSERT_TRUE(r.buildFromPoints(cloud.data(), uint32_t(cloud.size())));
    cGeomConvexHull hull;
    hull.setResource(&r);
    hull.setMargin(0.0f);
    JxMatrix44 m = JxMatrix44::identity();
    m.m[3][0] = 10.0f;  // centred at x = 10
    hull.setTransform(m);
    struct Case {
        float x;
        bool hit;
    };
    // A cube of half size 0.5 along +x from the hull's centre: the face lies at x = 11.5.
    // (The shared solver reads faces 0.1 apart on the +x side as touching, an oriented box in
    // the hull's place alike, so the gaps here are 0.2 and more.)
    const Case cases[] = {{11.9f, true},  {12.2f, false}, {12.6f, false}, {13.5f, false}, {10.0f, true},
                          {7.9f, true},   {7.7f, false},  {7.0f, false}};
    for (const Case& c : cases) {
        // A box of half size 0.5 (exact supports; its margin off like the hull's).
        JxGeomAABB box(JxAABB{{c.x - 0.5f, -0.5f, -0.5f, 0}, {c.x + 0.5f, 0.5f, 0.5f, 0}});
        box.setMargin(0.0f);
        EXPECT_EQ(box.isHit(hull), c.hit) << c.x;
    }
    hull.setResource(nullptr);
}
