/*
 * Checks strip loading, saving, point sampling and model binding against independent
 * double-precision calculations. Source parts are built in memory, packed into a byte buffer,
 * wrapped in a file header and loaded; expected results are then worked out from the source parts
 * rather than read back from the strip. The sampling fixture loads three parts of different sizes,
 * and the binding fixture extends it with a three-joint model, so its setup has to run the base
 * setup first. The oracles treat points as row vectors, which makes matrix products read left to
 * right in order of application.
 */
#include "engine/effect/effect_strip.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_resource_test_support.h"
#include "engine/effect/effect_test_support.h"
#include "engine/model/model_unit.h"

namespace {

using effect_test::putU32;
using Eigen::Matrix4d;
using Eigen::RowVector4d;
using Eigen::Vector3d;

using StripVertex = rEffectStrip::VertexRecord;

// The editable form of one part. Tests keep it beside the loaded strip, because the expected
// positions and normals are computed from these values.
struct StripPart {
    std::vector<StripVertex> vertices;
    // The length has to be a multiple of three: buildBuffer steps by three and reads t + 0 to t +
    // 2, so four entries would make it read past the end.
    std::vector<uint16_t> triangles;  // three per triangle
};

// The parameter buffer of the parts: the offset table, then each part.
std::vector<uint8_t> buildBuffer(const std::vector<StripPart>& parts) {
    // Reserves the offset table before any part is appended, so offsets count from the start of
    // the buffer. For one part of 4 vertices and 2 triangles the part starts at 4, and the buffer
    // is 4 + 8 + 4 * 32 + 2 * 8 = 156 bytes long.
    std::vector<uint8_t> b(parts.size() * 4);
    for (size_t i = 0; i < parts.size(); ++i) {
        const uint32_t offset = uint32_t(b.size());
        // Fills the reserved slot once the part's start is known. The address is taken afresh for
        // each part because the appends below may move the vector's storage.
        std::memcpy(b.data() + 4 * i, &offset, 4);
        putU32(b, uint32_t(parts[i].vertices.size()));
        putU32(b, uint32_t(parts[i].triangles.size() / 3));
        for (const StripVertex& v : parts[i].vertices) {
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            b.insert(b.end(), p, p + sizeof(v));
        }
        for (size_t t = 0; t < parts[i].triangles.size(); t += 3) {
            for (size_t c = 0; c < 3; ++c) effect_test::putU16(b, parts[i].triangles[t + c]);
            // The fourth halfword fills a triangle record up to 8 bytes. Its value is above the
            // vertex counts used here, so a loader that took it for an index would refuse the
            // file.
            effect_test::putU16(b, 0x7777);
        }
    }
    return b;
}

// Packs a header of eight 32-bit words, 32 bytes in all, in front of the buffer. The part and
// joint counts are written as passed and not checked against the buffer, which lets a test claim
// counts that disagree with the contents.
std::vector<uint8_t> buildFile(const std::vector<uint8_t>& buffer, uint32_t parts, uint32_t joints,
                               uint32_t magic = rEffectStrip::kMagic, uint32_t version = rEffectStrip::kVersion) {
    std::vector<uint8_t> f;
    putU32(f, magic);
    putU32(f, version);
    putU32(f, uint32_t(buffer.size()));
    // The reserved word gets a non-zero value so that the tests show load accepts it and save does
    // not carry it over.
    putU32(f, 0xdeadbeef);
    putU32(f, parts);
    putU32(f, joints);
    // These two totals do not match the parts, so a test that reads back 11 and 22 shows that they
    // come from the header and are not counted from the vertices and triangles.
    putU32(f, 11);
    putU32(f, 22);
    f.insert(f.end(), buffer.begin(), buffer.end());
    return f;
}

// The bytes are a local copy that is gone on return. A strip has to own its data by then, since
// the tests go on sampling it after this call.
bool loadFrom(rEffectStrip& strip, std::vector<uint8_t> bytes) {
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
    return strip.load(&in);
}

// Needs at least one vertex, because the index distribution runs from 0 to vertexCount - 1 and an
// inverted range is not allowed. A jointNum of 0 is accepted and gives joint 0 in each slot.
StripPart randomPart(std::mt19937& rng, uint32_t vertexCount, uint32_t triangleCount, uint32_t jointNum) {
    std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
    std::uniform_int_distribution<int> joint(0, jointNum ? int(jointNum) - 1 : 0), weight(0, 80);
    StripPart part;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        StripVertex v{};
        for (float& c : v.pos) c = coord(rng);
        for (float& c : v.normal) c = coord(rng);
        for (uint8_t& j : v.joints) j = uint8_t(joint(rng));
        // Three weights of at most 80 add up to at most 240 of 255, so the primary joint in slot 0
        // is left with 15/255 or more and its share never turns negative.
        for (uint32_t s = 1; s < 4; ++s) v.weights[s] = uint8_t(weight(rng));
        // The primary joint's share is whatever the other three slots leave, so a stored value
        // here must not affect a result.
        v.weights[0] = 99;  // never read
        part.vertices.push_back(v);
    }
    std::uniform_int_distribution<int> index(0, int(vertexCount) - 1);
    for (uint32_t t = 0; t < triangleCount * 3; ++t) part.triangles.push_back(uint16_t(index(rng)));
    return part;
}

Vector3d toEigen(const float p[3]) { return {p[0], p[1], p[2]}; }
Vector3d toEigen(const JxVector3& v) { return {v.x, v.y, v.z}; }

// Copies element for element without transposing, so translation stays in row 3 and points have to
// be multiplied from the left as row vectors.
Matrix4d toEigen(const JxMatrix44& m) {
    Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m.m[r][c];
    return e;
}

// Follows the rule tested for normalizeStripNormal: a vector shorter than 2^-23 comes back as it
// is, and a longer one is scaled to length 1.
Vector3d unit(const Vector3d& v) { return v.norm() < 1.1920929e-7 ? v : v.normalized(); }

// The tolerance is relative for long vectors and absolute below length 1: with 1e-4, a wanted
// length of 20 allows 0.002 per component, while a length of 0.1 still allows 1e-4. A tolerance of
// 0 asks for exact equality. The w component must be exactly 0 in either case.
void expectNear(const JxVector3& got, const Vector3d& want, double tolerance, const std::string& what) {
    const double scale = std::max(1.0, want.norm());
    EXPECT_NEAR(got.x, want.x(), tolerance * scale) << what;
    EXPECT_NEAR(got.y, want.y(), tolerance * scale) << what;
    EXPECT_NEAR(got.z, want.z(), tolerance * scale) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

// A rotation-and-translation matrix from random angles.
JxMatrix44 randomRigid(std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3.0, 3.0), move(-5.0, 5.0);
    const Eigen::Matrix3d r = (Eigen::AngleAxisd(angle(rng), Vector3d::UnitX()) *
                               Eigen::AngleAxisd(angle(rng), Vector3d::UnitY()) *
                               Eigen::AngleAxisd(angle(rng), Vector3d::UnitZ()))
                                  .toRotationMatrix();
    // Starting from identity keeps the last column at 0, 0, 0, 1. The rotation fills the upper 3x3
    // block and the translation goes into row 3, as row-vector multiplication needs.
    JxMatrix44 m = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.m[i][j] = float(r(i, j));
        m.m[3][i] = float(move(rng));
    }
    return m;
}

// The three factors differ and one is negative, so mixed-up axes or a lost sign change the result.
const JxVector3 kScale = {2.0f, 0.5f, -1.5f, 0.0f};
// Non-zero on each axis, so the tests can tell the calls that add the offset from those that
// ignore it.
const JxVector3 kOffset = {1.0f, -2.0f, 3.0f, 0.0f};

// ---- Loading and saving ---------------------------------------------------------------------

TEST(EffectStripFile, SaveThenLoadGivesTheSameBufferAndCounts) {
    std::mt19937 rng(5);
    // The second part has no triangles, which makes the round trip cover an empty triangle list as
    // well as a part that does not start right after the table.
    const std::vector<uint8_t> buffer = buildBuffer({randomPart(rng, 5, 3, 4), randomPart(rng, 2, 0, 4)});
    rEffectStrip strip;
    ASSERT_TRUE(loadFrom(strip, buildFile(buffer, 2, 4)));
    EXPECT_EQ(strip.mParamBuffSize, buffer.size());
    EXPECT_EQ(strip.mPartsNum, 2u);
    EXPECT_EQ(strip.mJointNum, 4u);
    EXPECT_EQ(strip.mTotalVertexNum, 11u);
    EXPECT_EQ(strip.mTotalIndexNum, 22u);
    EXPECT_EQ(strip.getVertexNum(0), 5u);
    EXPECT_EQ(strip.getTriangleNum(0), 3u);
    EXPECT_EQ(strip.getVertexNum(1), 2u);

    JxMemoryStream out;
    ASSERT_TRUE(strip.save(&out));
    ASSERT_EQ(out.tell(), rEffectStrip::kHeaderSize + buffer.size());
    std::vector<uint8_t> saved(out.getBuffer(), out.getBuffer() + out.tell());
    std::vector<uint8_t> expected = buildFile(buffer, 2, 4);
    std::memset(expected.data() + 12, 0, 4);  // the reserved word is written as 0
    EXPECT_EQ(saved, expected);

    // Loads the saved bytes, not the original file, so the output of save is itself shown to be a
    // file that load accepts.
    rEffectStrip again;
    ASSERT_TRUE(loadFrom(again, saved));
    ASSERT_EQ(again.mParamBuffSize, strip.mParamBuffSize);
    EXPECT_EQ(std::memcmp(again.getParamBuff(), buffer.data(), buffer.size()), 0);
}

// Each case starts from a well-formed file and breaks one property. The buffer of 4 vertices and 2
// triangles is 156 bytes long: table at 0, part header at 4, vertices at 12 and triangles at 140.
TEST(EffectStripFile, DamagedFilesAreRefusedAndKeepNothing) {
    std::mt19937 rng(6);
    const StripPart part = randomPart(rng, 4, 2, 2);
    const std::vector<uint8_t> good = buildBuffer({part});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"other version", buildFile(good, 1, 2, rEffectStrip::kMagic, 0x20080913)});
    cases.push_back({"other magic", buildFile(good, 1, 2, 0x00534646)});
    cases.push_back({"empty", {}});
    {
        std::vector<uint8_t> f = buildFile(good, 1, 2);
        // One byte less than the 32-byte header.
        f.resize(31);
        cases.push_back({"shorter than the header", f});
    }
    {
        std::vector<uint8_t> f = buildFile(good, 1, 2);
        f.pop_back();
        cases.push_back({"shorter than header plus size", f});
    }
    cases.push_back({"zero buffer size", buildFile({}, 0, 0)});
    // 156 / 4 + 1 is 40 parts, whose table would need 160 bytes of a 156-byte buffer.
    cases.push_back({"part table beyond the buffer", buildFile(good, uint32_t(good.size() / 4 + 1), 2)});
    {
        std::vector<uint8_t> b = good;
        // Offset 152 lies inside the buffer but leaves 4 bytes for an 8-byte part header, so
        // checking the offset alone would not catch it.
        const uint32_t offset = uint32_t(b.size() - 4);
        std::memcpy(b.data(), &offset, 4);
        cases.push_back({"part header beyond the buffer", buildFile(b, 1, 2)});
    }
    {
        std::vector<uint8_t> b = good;
        const uint32_t v = 5;  // one vertex more than stored
        std::memcpy(b.data() + 4, &v, 4);
        cases.push_back({"vertices beyond the buffer", buildFile(b, 1, 2)});
    }
    {
        std::vector<uint8_t> b = good;
        // 32 * 0x08000001 is 0x100000020, which is cut to 32 in 32 bits. The sum would then be 40
        // and seem to fit in 156 bytes, so the size check has to use wider arithmetic or bound the
        // count first.
        const uint32_t v = 0x08000001;  // 8 + 32V wraps in 32 bits
        std::memcpy(b.data() + 4, &v, 4);
        cases.push_back({"vertex count that wraps", buildFile(b, 1, 2)});
    }
    {
        std::vector<uint8_t> b = good;
        // Three triangles need 24 bytes where 16 are left after the vertices.
        const uint32_t t = 3;
        std::memcpy(b.data() + 8, &t, 4);
        cases.push_back({"triangles beyond the buffer", buildFile(b, 1, 2)});
    }
    {
        StripPart bad = part;
        // The vertices are numbered 0 to 3, so 4 is the smallest index that must be refused.
        bad.triangles[4] = 4;  // == V
        cases.push_back({"triangle index not below V", buildFile(buildBuffer({bad}), 1, 2)});
    }
    for (const Case& c : cases) {
        // A new strip for each case, so the empty state checked below cannot be left over from
        // another one. A refused load must leave no buffer, a size of 0 and the attribute of a
        // fresh strip.
        rEffectStrip strip;
        EXPECT_FALSE(loadFrom(strip, c.file)) << c.name;
        EXPECT_EQ(strip.getParamBuff(), nullptr) << c.name;
        EXPECT_EQ(strip.mParamBuffSize, 0u) << c.name;
        EXPECT_EQ(strip.getAttr(), rEffectStrip::kFreshAttr) << c.name;
    }
    // The undamaged file has to load, otherwise the refusals above could all stem from a mistake
    // in the shared buffer.
    rEffectStrip strip;
    EXPECT_TRUE(loadFrom(strip, buildFile(good, 1, 2)));
}

TEST(EffectStripFile, SaveFailsWithoutABufferOrOnAShortWrite) {
    rEffectStrip strip;
    JxMemoryStream out;
    // Nothing has been loaded yet, so there is no buffer to write.
    EXPECT_FALSE(strip.save(&out));
    std::mt19937 rng(7);
    const std::vector<uint8_t> buffer = buildBuffer({randomPart(rng, 3, 1, 1)});
    ASSERT_TRUE(loadFrom(strip, buildFile(buffer, 1, 1)));
    // The buffer is 4 + 8 + 3 * 32 + 8 = 116 bytes and the file 148. A budget of 147 has to fail
    // and one of 148 has to pass, which pins the failure to the last byte.
    effect_test::BudgetStream cut(uint32_t(rEffectStrip::kHeaderSize + buffer.size() - 1));
    EXPECT_FALSE(strip.save(&cut));
    effect_test::BudgetStream enough(uint32_t(rEffectStrip::kHeaderSize + buffer.size()));
    EXPECT_TRUE(strip.save(&enough));
}

TEST(EffectStripFile, UnloadAndAllocClearAndCopyTheCounts) {
    std::mt19937 rng(8);
    rEffectStrip strip;
    ASSERT_TRUE(loadFrom(strip, buildFile(buildBuffer({randomPart(rng, 3, 1, 1)}), 1, 3)));
    // Overwrites the attribute so that the check after unload tests whether unload itself puts
    // kFreshAttr back.
    strip.setAttr(0);
    strip.unload();
    EXPECT_EQ(strip.getParamBuff(), nullptr);
    EXPECT_EQ(strip.mParamBuffSize + strip.mPartsNum + strip.mJointNum + strip.mTotalVertexNum + strip.mTotalIndexNum, 0u);
    EXPECT_EQ(strip.getAttr(), rEffectStrip::kFreshAttr);

    // A size of 0 is refused, here together with a null header.
    EXPECT_FALSE(strip.allocParamBuffer(0, nullptr));
    // Bytes 16, 20, 24 and 28 are the low bytes of the words that buildFile writes for parts,
    // joints and the two totals. The size word at byte 8 stays 0, so the 40 expected below can
    // come only from the argument.
    uint8_t header[32] = {};
    header[16] = 7;
    header[20] = 6;
    header[24] = 5;
    header[28] = 4;
    ASSERT_TRUE(strip.allocParamBuffer(40, header));
    EXPECT_EQ(strip.mParamBuffSize, 40u);
    EXPECT_EQ(strip.mPartsNum, 7u);
    EXPECT_EQ(strip.mJointNum, 6u);
    EXPECT_EQ(strip.mTotalVertexNum, 5u);
    EXPECT_EQ(strip.mTotalIndexNum, 4u);
    // The new buffer has to be zero-filled, as allocation copies counts from the header but no
    // contents.
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(strip.getParamBuff()[i], 0) << i;
    EXPECT_FALSE(strip.createEmpty());
    EXPECT_TRUE(strip.completeLoad());
    EXPECT_STREQ(strip.getExtension(), "efs");
}

TEST(EffectStripFile, PropertiesFollowTheResourceBase) {
    rEffectStrip strip;
    // Five different values in declaration order, so that a property bound to the wrong field
    // reads back a number other than i + 1.
    strip.mParamBuffSize = 1;
    strip.mPartsNum = 2;
    strip.mJointNum = 3;
    strip.mTotalVertexNum = 4;
    strip.mTotalIndexNum = 5;
    JxPropertyList base, list;
    // The qualified call bypasses the strip's override and lists the base properties alone. Their
    // count is where the strip's own five must begin.
    strip.cResource::registerProperties(&base);
    strip.registerProperties(&list);
    ASSERT_EQ(list.getCount(), base.getCount() + 5);
    const char* names[] = {"mParamBuffSize", "mPartsNum", "mJointNum", "mTotalVertexNum", "mTotalIndexNum"};
    const JxProperty* mSize = base.findPropertyByName("mSize");
    ASSERT_NE(mSize, nullptr);
    for (uint32_t i = 0; i < 5; ++i) {
        const JxProperty* p = list.getAt(base.getCount() + i);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->mName, names[i]);
        EXPECT_EQ(p->mType, kJxPropU32);
        EXPECT_EQ(p->mAttr, mSize->mAttr);
        EXPECT_EQ(p->getU32(), i + 1);
    }
}

// ---- Unbound sampling -----------------------------------------------------------------------

class EffectStripSampling : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(11);
        // The parts have 6, 7 and 8 vertices. With at least 6, the neighbours a, a + 1, a + 2 and
        // a + 3 modulo the count are distinct vertices.
        for (uint32_t i = 0; i < 3; ++i) parts.push_back(randomPart(rng, 6 + i, 4, 3));
        ASSERT_TRUE(loadFrom(strip, buildFile(buildBuffer(parts), 3, 3)));
    }
    Vector3d scaledPos(uint32_t part, uint32_t v) const {
        return toEigen(parts[part].vertices[v].pos).cwiseProduct(Vector3d(kScale.x, kScale.y, kScale.z));
    }
    // Unbound normals are expected without the scale, unlike positions.
    Vector3d normal(uint32_t part, uint32_t v) const { return toEigen(parts[part].vertices[v].normal); }

    std::vector<StripPart> parts;
    rEffectStrip strip;
};

// The third point only sets the end tangent and is not reached by the curve. For the values 0, 1
// and 3 at t = 0.5 the tangents are 1 and 2, and the result is 0.5 * 0 + 0.5 * 1 + 0.125 * 1 -
// 0.125 * 2 = 0.375.
static Vector3d hermiteOracle(const Vector3d& a, const Vector3d& b, const Vector3d& c, double t) {
    // The cubic with value a at 0, b at 1, tangent b - a at 0 and c - b at 1.
    Eigen::Matrix4d basis;
    // The rows belong to t cubed, t squared, t and 1, and the columns to a, b, the start tangent
    // and the end tangent. The rows of g and the order of ts have to change along with them.
    basis << 2, -2, 1, 1, -3, 3, -2, -1, 0, 0, 1, 0, 1, 0, 0, 0;
    Eigen::Matrix<double, 4, 3> g;
    g.row(0) = a;
    g.row(1) = b;
    g.row(2) = b - a;
    g.row(3) = c - b;
    const Eigen::RowVector4d ts(t * t * t, t * t, t, 1);
    return (ts * basis * g).transpose();
}

TEST_F(EffectStripSampling, VerticesLinesHermiteAndTrianglesMatchEigen) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> frac(0.0f, 1.0f);
    for (uint32_t part = 0; part < 3; ++part) {
        const uint32_t n = strip.getVertexNum(part);
        for (uint32_t round = 0; round < 20; ++round) {
            const uint32_t a = rng() % n, b = (a + 1) % n, c = (a + 2) % n;
            const float t = frac(rng);
            JxVector3 pos, nor;
            strip.getVertex(part, a, pos, nor, kScale);
            expectNear(pos, scaledPos(part, a), 1e-6, "vertex");
            // Zero tolerance: a single vertex returns its stored normal untouched, neither scaled
            // nor normalised, whereas the blended normals below are normalised after blending.
            expectNear(nor, normal(part, a), 0, "stored normal");

            strip.getLinePoint(part, a, b, t, pos, nor, kScale);
            expectNear(pos, scaledPos(part, a) + (scaledPos(part, b) - scaledPos(part, a)) * t, 1e-5, "line");
            expectNear(nor, unit(normal(part, a) + (normal(part, b) - normal(part, a)) * t), 1e-5, "line normal");

            strip.getHermitePoint(part, a, b, c, t, pos, nor, kScale);
            expectNear(pos, hermiteOracle(scaledPos(part, a), scaledPos(part, b), scaledPos(part, c), t), 1e-5, "hermite");
            expectNear(nor, unit(hermiteOracle(normal(part, a), normal(part, b), normal(part, c), t)), 1e-4,
                       "hermite normal");

            const uint32_t tri = rng() % strip.getTriangleNum(part);
            const uint16_t* ids = &parts[part].triangles[tri * 3];
            // The first two weights are at most 0.5 each, so the third does not fall below zero
            // and the point stays within the triangle.
            const float b0 = frac(rng) * 0.5f, b1 = frac(rng) * 0.5f, b2 = 1.0f - b0 - b1;
            strip.getTrianglePoint(part, tri, b0, b1, b2, pos, nor, kScale);
            Eigen::Matrix3d corners, normals;
            for (int k = 0; k < 3; ++k) {
                corners.col(k) = scaledPos(part, ids[k]);
                normals.col(k) = normal(part, ids[k]);
            }
            const Vector3d w(b0, b1, b2);
            expectNear(pos, corners * w, 1e-5, "triangle");
            expectNear(nor, unit(normals * w), 1e-5, "triangle normal");
        }
    }
}

// The cubic through (0, p0) .. (3, p3) at u, by solving the Vandermonde system.
static Vector3d cubicOracle(const Vector3d p[4], double u) {
    Eigen::Matrix4d v;
    // Row i holds 1, i, i squared and i cubed. Row 0 depends on pow(0, 0) being 1, which makes it
    // 1, 0, 0, 0 and ties the constant coefficient to p[0].
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) v(i, k) = std::pow(double(i), k);
    Eigen::Matrix<double, 4, 3> values;
    for (int i = 0; i < 4; ++i) values.row(i) = p[i];
    const Eigen::Matrix<double, 4, 3> c = v.fullPivLu().solve(values);
    // The coefficients come out in rising powers, so u runs from 1 to u cubed here, the reverse of
    // the order in hermiteOracle.
    return (Eigen::RowVector4d(1, u, u * u, u * u * u) * c).transpose();
}

TEST_F(EffectStripSampling, CubicPointsMatchEigen) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> frac(0.0f, 1.0f);
    for (uint32_t part = 0; part < 3; ++part) {
        const uint32_t n = strip.getVertexNum(part);
        for (uint32_t round = 0; round < 20; ++round) {
            // The four vertices may repeat. That is harmless, because the curve places them at 0,
            // 1, 2 and 3 by their slot and not by their vertex number.
            const uint32_t ids[4] = {uint32_t(rng() % n), uint32_t(rng() % n), uint32_t(rng() % n), uint32_t(rng() % n)};
            const uint32_t seg = rng() % 3;
            const float t = frac(rng);
            JxVector3 pos, nor;
            strip.getCubicPoint(part, ids[0], ids[1], ids[2], ids[3], seg, t, pos, nor, kScale);
            Vector3d p[4], nn[4];
            for (int k = 0; k < 4; ++k) {
                p[k] = scaledPos(part, ids[k]);
                nn[k] = normal(part, ids[k]);
            }
            // The segment and the fraction add up to one curve parameter: segment 2 with t = 0.25
            // is evaluated at u = 2.25.
            expectNear(pos, cubicOracle(p, seg + t), 1e-4, "cubic");
            // Normalising divides by the length of the blend, which magnifies rounding errors when
            // that length is small, so normals get a wider tolerance than positions.
            expectNear(nor, unit(cubicOracle(nn, seg + t)), 1e-3, "cubic normal");
        }
    }
}

TEST_F(EffectStripSampling, CubicSegmentEndsAreTheVertices) {
    JxVector3 pos, nor;
    strip.getCubicPoint(0, 0, 1, 2, 3, 1, 0.0f, pos, nor, kScale);
    expectNear(pos, scaledPos(0, 1), 1e-5, "s = 1, t = 0: the second vertex");
    strip.getCubicPoint(0, 0, 1, 2, 3, 2, 1.0f, pos, nor, kScale);
    expectNear(pos, scaledPos(0, 3), 1e-5, "s = 2, t = 1: the fourth vertex");
}

TEST_F(EffectStripSampling, HermiteEndsAreItsFirstTwoVertices) {
    JxVector3 pos, nor;
    // Only vertices 2 and 3 are end points; vertex 4 shapes the tangent at t = 1 and must not show
    // up in either result.
    strip.getHermitePoint(1, 2, 3, 4, 0.0f, pos, nor, kScale);
    expectNear(pos, scaledPos(1, 2), 1e-6, "t = 0");
    strip.getHermitePoint(1, 2, 3, 4, 1.0f, pos, nor, kScale);
    expectNear(pos, scaledPos(1, 3), 1e-6, "t = 1");
}

TEST_F(EffectStripSampling, ListsWriteOneVectorPerIndexInOrder) {
    // Out of order and with a repeat, so the output has to follow the position in the list, not
    // the vertex number, and 3 has to be written twice.
    const uint32_t ids[4] = {5, 0, 3, 3};
    JxVector3 pos[4], nor[4];
    strip.getVertices(2, pos, nor, ids, 4, kScale);
    for (uint32_t i = 0; i < 4; ++i) {
        expectNear(pos[i], scaledPos(2, ids[i]), 1e-6, "list position");
        expectNear(nor[i], normal(2, ids[i]), 0, "list normal");
    }
}

TEST(EffectStripNormal, ShortBlendsStayUnnormalised) {
    // The incoming w of 5 must neither count towards the length nor survive: if it counted, the
    // vector would be long enough to be normalised.
    const JxVector3 tiny = normalizeStripNormal({1e-8f, 0.0f, 0.0f, 5.0f});
    EXPECT_EQ(tiny.x, 1e-8f);
    EXPECT_EQ(tiny.w, 0.0f);
    // A length of exactly 2^-23 is long enough.
    const JxVector3 edge = normalizeStripNormal({0.0f, 1.1920929e-7f, 0.0f, 0.0f});
    EXPECT_EQ(edge.y, 1.0f);
    // The largest float below the limit. Together with the case above it fixes the comparison as
    // strictly less than.
    const float under = std::nextafter(1.1920929e-7f, 0.0f);
    const JxVector3 below = normalizeStripNormal({0.0f, under, 0.0f, 0.0f});
    EXPECT_EQ(below.y, under);
    const JxVector3 longer = normalizeStripNormal({3.0f, 0.0f, 4.0f, 0.0f});
    EXPECT_FLOAT_EQ(longer.x, 0.6f);
    EXPECT_FLOAT_EQ(longer.z, 0.8f);

    // Two opposite normals blend to zero at the midpoint and come back unnormalised.
    StripPart part;
    // The added vertices are zero-initialised, so only the two normals set below differ from zero.
    part.vertices.resize(2);
    part.vertices[0].normal[1] = 1.0f;
    part.vertices[1].normal[1] = -1.0f;
    rEffectStrip strip;
    ASSERT_TRUE(loadFrom(strip, buildFile(buildBuffer({part}), 1, 0)));
    JxVector3 pos, nor;
    strip.getLinePoint(0, 0, 1, 0.5f, pos, nor, kScale);
    // A division by the zero length would give NaN, which does not compare equal to 0.
    EXPECT_EQ(nor.y, 0.0f);
}

// ---- Model-bound sampling -------------------------------------------------------------------

class EffectStripBinding : public EffectStripSampling {
protected:
    void SetUp() override {
        EffectStripSampling::SetUp();
        std::mt19937 rng(21);
        ASSERT_NE(resource = static_cast<rModel*>(resources.provide(&rModel::DTI, "model")), nullptr);
        // The local name hides the member, so the initialiser has to go through this to reach the
        // pointer.
        rModel& resource = *this->resource;
        resource.setJointCount(3);
        // Joint numbers 10, 11, 12 are joints 2, 0, 1; the strip's joint numbers 0-2 map
        // through the resource table too.
        resource.mJointNoTable[0] = 1;
        // The mapping 0 to 1, 1 to 2 and 2 to 0 leaves no number in place, so code that skipped
        // the table would pick the wrong joint whichever slot it read.
        resource.mJointNoTable[1] = 2;
        resource.mJointNoTable[2] = 0;
        resource.mVertexOffset = {0.5f, -1.0f, 2.0f, 0.0f};
        resource.mVertexScale = 2.0f;
        // The model reads the resource's own table.
        resource.mJointNoTable[10] = 2;
        resource.mJointNoTable[11] = 0;
        resource.mJointNoTable[12] = 1;
        for (uint32_t j = 0; j < 3; ++j) resource.jointMatrix(j) = randomRigid(rng);
        // The joint count asserted next comes from the resource, so the model must have it before
        // the joints' world matrices are filled in.
        model.setModel(&resource);
        ASSERT_EQ(model.getJointNum(), 3u);
        for (uint32_t j = 0; j < 3; ++j) model.getJoint(j).mWorldMat = randomRigid(rng);
        // The unit's matrix is drawn separately from the joints', so binding to the unit instead
        // of a joint gives a visibly different point.
        model.mWorldMatrix = randomRigid(rng);
    }
    void TearDown() override { model.setModel(nullptr); }

    // Builds the blended matrix of one vertex: each joint contributes weight * joint matrix *
    // world matrix, and the primary joint takes the rest. With weights 51, 0 and 102 in slots 1 to
    // 3 the shares are 0.2, 0 and 0.4, which leaves 0.4 for slot 0.
    Matrix4d skinOracle(uint32_t part, uint32_t v) const {
        const StripVertex& sv = parts[part].vertices[v];
        Matrix4d k = Matrix4d::Zero();
        double used = 0;
        for (int slot = 1; slot < 4; ++slot) {
            if (sv.weights[slot] == 0) continue;
            const double w = sv.weights[slot] / 255.0;
            const uint8_t j = resource->mJointNoTable[sv.joints[slot]];
            k += w * toEigen(resource->getJointMatrix(j)) * toEigen(model.getJoint(j).mWorldMat);
            used += w;
        }
        const uint8_t j0 = resource->mJointNoTable[sv.joints[0]];
        k += (1 - used) * toEigen(resource->getJointMatrix(j0)) * toEigen(model.getJoint(j0).mWorldMat);
        // The scale is multiplied on last, so it acts along the world axes after skinning.
        // homogeneous() appends a 1 to the diagonal, which keeps w unscaled.
        return k * Vector3d(kScale.x, kScale.y, kScale.z).homogeneous().asDiagonal();
    }
    Vector3d skinnedPos(uint32_t part, uint32_t v) const {
        // Undoes the model's vertex offset and scale before the matrices apply. With offset 0.5
        // and scale 2, a stored x of 4.5 becomes 2.
        const Vector3d q = (toEigen(parts[part].vertices[v].pos) - toEigen(resource->mVertexOffset)) / resource->mVertexScale;
        return (q.transpose().homogeneous() * skinOracle(part, v)).head<3>().transpose();
    }
    Vector3d skinnedNormal(uint32_t part, uint32_t v) const {
        // Uses the 3x3 block only, so translation has no effect. The scale is part of that block,
        // which means skinned normals are scaled before being normalised, unlike those of rigid
        // binding.
        return unit((normal(part, v).transpose() * skinOracle(part, v).topLeftCorner<3, 3>()).transpose());
    }
    static Vector3d through(const JxMatrix44& m, const Vector3d& p) {
        return (p.transpose().homogeneous() * toEigen(m)).head<3>().transpose();
    }

    // Declared before the model so that it is destroyed after it; TearDown has already detached
    // the resource by then.
    effecttest::StubResources resources;
    rModel* resource = nullptr;
    uModel model;
};

TEST_F(EffectStripBinding, SkinnedPointsMatchEigen) {
    std::mt19937 rng(22);
    std::uniform_real_distribution<float> frac(0.0f, 1.0f);
    for (uint32_t part = 0; part < 3; ++part) {
        const uint32_t n = strip.getVertexNum(part);
        for (uint32_t v = 0; v < n; ++v) {
            JxVector3 pos, nor;
            EXPECT_TRUE(strip.getBoundVertex(part, v, pos, nor, kOffset, &model, 0, kScale));
            expectNear(pos, skinnedPos(part, v), 1e-4, "skinned vertex (the offset is not used)");
            expectNear(nor, skinnedNormal(part, v), 1e-4, "skinned normal");
            JxVector3 only;
            EXPECT_TRUE(strip.getBoundVertexPosition(part, v, only, &model, 0, kScale));
            // Exact equality: the position-only call has to give the same bits as the call that
            // also returns a normal.
            EXPECT_EQ(only.x, pos.x);
        }
        // The call is given no count, so the array must have room for each vertex of the part.
        std::vector<JxVector3> all(n);
        EXPECT_TRUE(strip.getBoundPartPositions(part, all.data(), &model, 0, kScale));
        for (uint32_t v = 0; v < n; ++v) expectNear(all[v], skinnedPos(part, v), 1e-4, "part positions");

        const uint32_t a = rng() % n, b = (a + 1) % n, c = (a + 2) % n;
        const float t = frac(rng);
        JxVector3 pos, nor;
        EXPECT_TRUE(strip.getBoundHermitePoint(part, a, b, c, t, pos, nor, kOffset, &model, 0, kScale));
        // The vertices are skinned first and the curve is then run through the skinned points.
        expectNear(pos, hermiteOracle(skinnedPos(part, a), skinnedPos(part, b), skinnedPos(part, c), t), 1e-4,
                   "skinned hermite");
        // Normals are normalised twice: once for each skinned vertex and again after the blend.
        // Leaving out the first step would let longer normals pull the blend their way.
        expectNear(nor,
                   unit(hermiteOracle(skinnedNormal(part, a), skinnedNormal(part, b), skinnedNormal(part, c), t)),
                   1e-4, "skinned hermite normal");
        EXPECT_TRUE(strip.getBoundLinePoint(part, a, b, t, pos, nor, kOffset, &model, 0, kScale));
        expectNear(pos, skinnedPos(part, a) + (skinnedPos(part, b) - skinnedPos(part, a)) * t, 1e-4, "skinned line");
        expectNear(nor, unit(skinnedNormal(part, a) + (skinnedNormal(part, b) - skinnedNormal(part, a)) * t), 1e-4,
                   "skinned line normal");

        const uint32_t d = (a + 3) % n;
        const Vector3d sp[4] = {skinnedPos(part, a), skinnedPos(part, b), skinnedPos(part, c), skinnedPos(part, d)};
        EXPECT_TRUE(strip.getBoundCubicPoint(part, a, b, c, d, 1, t, pos, nor, kOffset, &model, 0, kScale));
        expectNear(pos, cubicOracle(sp, 1 + t), 1e-4, "skinned cubic");
        const Vector3d sn[4] = {skinnedNormal(part, a), skinnedNormal(part, b), skinnedNormal(part, c),
                                skinnedNormal(part, d)};
        expectNear(nor, unit(cubicOracle(sn, 1 + t)), 1e-4, "skinned cubic normal");
        JxVector3 only;
        EXPECT_TRUE(strip.getBoundCubicPosition(part, a, b, c, d, 1, t, only, &model, 0, kScale));
        EXPECT_EQ(only.x, pos.x);
        EXPECT_EQ(only.z, pos.z);

        const uint32_t tri = rng() % strip.getTriangleNum(part);
        const uint16_t* ids = &parts[part].triangles[tri * 3];
        // Three different weights, so corners taken in the wrong order give a different point.
        EXPECT_TRUE(strip.getBoundTrianglePoint(part, tri, 0.2f, 0.3f, 0.5f, pos, nor, kOffset, &model, 0, kScale));
        expectNear(pos, 0.2 * skinnedPos(part, ids[0]) + 0.3 * skinnedPos(part, ids[1]) + 0.5 * skinnedPos(part, ids[2]),
                   1e-4, "skinned triangle");
        expectNear(nor,
                   unit(0.2 * skinnedNormal(part, ids[0]) + 0.3 * skinnedNormal(part, ids[1]) +
                        0.5 * skinnedNormal(part, ids[2])),
                   1e-4, "skinned triangle normal");
    }
}

TEST_F(EffectStripBinding, ZeroWeightsSkinEntirelyToThePrimaryJoint) {
    const StripVertex& v = parts[0].vertices[0];
    StripPart single;
    single.vertices.push_back(v);
    // With slots 1 to 3 at zero the primary joint's share is 255/255. This also clears the unused
    // value in slot 0.
    std::memset(single.vertices[0].weights, 0, 4);
    rEffectStrip one;
    ASSERT_TRUE(loadFrom(one, buildFile(buildBuffer({single}), 1, 3)));
    JxVector3 pos, nor;
    ASSERT_TRUE(one.getBoundVertex(0, 0, pos, nor, kOffset, &model, 0, kScale));
    const uint8_t j = resource->mJointNoTable[v.joints[0]];
    const Matrix4d k = toEigen(resource->getJointMatrix(j)) * toEigen(model.getJoint(j).mWorldMat) *
                       Vector3d(kScale.x, kScale.y, kScale.z).homogeneous().asDiagonal();
    const Vector3d q = (toEigen(v.pos) - toEigen(resource->mVertexOffset)) / resource->mVertexScale;
    expectNear(pos, (q.transpose().homogeneous() * k).head<3>().transpose(), 1e-4, "primary joint only");
}

TEST_F(EffectStripBinding, SkinnedPositionsAreDividedByTheVertexScale) {
    // One vertex on its primary joint alone, through identity matrices: the position is
    // (P - vertex offset) / vertex scale, each component rounded once. With P - offset =
    // (5, 1, 7) and scale 3: 5/3 rounds to 0x1.aaaaaap+0 and 7/3 to 0x1.2aaaaap+1, where a
    // product with the rounded 1/3 would give 0x1.aaaaacp+0 and 0x1.2aaaacp+1.
    resource->mVertexOffset = {1.0f, 0.0f, 1.0f, 0.0f};
    // A scale of 3 has no exact reciprocal in binary, which is what separates a division from a
    // multiplication by the reciprocal.
    resource->mVertexScale = 3.0f;
    // The vertex below is zero-initialised, so its primary joint is 0, and the table turns that
    // into the joint whose matrices are set to identity here.
    const uint8_t j = resource->mJointNoTable[0];
    resource->jointMatrix(j) = JxMatrix44::identity();
    model.getJoint(j).mWorldMat = JxMatrix44::identity();
    StripPart single;
    StripVertex v{};
    v.pos[0] = 6.0f;
    v.pos[1] = 1.0f;
    v.pos[2] = 8.0f;
    v.normal[1] = 1.0f;
    single.vertices.push_back(v);
    rEffectStrip one;
    // The joint count of 1 is non-zero and within the model's 3, which selects skinning instead of
    // rigid binding.
    ASSERT_TRUE(loadFrom(one, buildFile(buildBuffer({single}), 1, 1)));
    const JxVector3 unitScale = {1.0f, 1.0f, 1.0f, 0.0f};
    JxVector3 pos, nor;
    ASSERT_TRUE(one.getBoundVertex(0, 0, pos, nor, kOffset, &model, 0, unitScale));
    EXPECT_EQ(pos.x, 0x1.aaaaaap+0f);
    // This component is 1/3 under either method, so only x and z tell the two apart.
    EXPECT_EQ(pos.y, 0x1.555556p-2f);
    EXPECT_EQ(pos.z, 0x1.2aaaaap+1f);
    ASSERT_TRUE(one.getBoundVertexPosition(0, 0, pos, &model, 0, unitScale));
    EXPECT_EQ(pos.x, 0x1.aaaaaap+0f);
    EXPECT_EQ(pos.z, 0x1.2aaaaap+1f);
}

TEST_F(EffectStripBinding, RigidBindingUsesTheJointOrTheUnitMatrix) {
    // Sets up the mask case below: 0x18A keeps 0x8A in its low eight bits and maps to joint 0,
    // while a seven-bit mask would leave 10 and pick joint 2.
    resource->mJointNoTable[0x8A] = 0;
    struct Case {
        const char* name;
        uint32_t stripJoints;  // the file's mJointNum
        uint32_t jointNo;
        const JxMatrix44* matrix;
    };
    // A strip with no joints, or with more joints than the model, is bound as a whole to one
    // matrix. The joint number is cut to eight bits and looked up in the table: 0x10c becomes 12
    // and then joint 1. Only the joint's world matrix is applied, without the resource's joint
    // matrix.
    const Case cases[] = {
        {"no skinning: joint number 10", 0, 10, &model.getJoint(2).mWorldMat},
        {"no skinning: low 8 bits of the joint number", 0, 0x10c, &model.getJoint(1).mWorldMat},
        {"no skinning: table entry 255 binds to the unit", 0, 77, &model.mWorldMatrix},
        {"no skinning: all eight low bits count", 0, 0x18A, &model.getJoint(0).mWorldMat},
        {"model with fewer joints than the strip", 4, 11, &model.getJoint(0).mWorldMat},
    };
    for (const Case& c : cases) {
        rEffectStrip rigid;
        ASSERT_TRUE(loadFrom(rigid, buildFile(buildBuffer(parts), 3, c.stripJoints)));
        JxVector3 pos, nor;
        // True is expected for the fallback to the unit's matrix as well, so the result does not
        // tell whether a joint was found.
        EXPECT_TRUE(rigid.getBoundVertex(1, 2, pos, nor, kOffset, &model, c.jointNo, kScale)) << c.name;
        // The offset is added after the scale and before the matrix, so it turns with the joint.
        // The resource's vertex offset and scale play no part here.
        const Vector3d local = scaledPos(1, 2) + toEigen(kOffset);
        expectNear(pos, through(*c.matrix, local), 1e-4, c.name);
        expectNear(nor, unit((normal(1, 2).transpose() * toEigen(*c.matrix).topLeftCorner<3, 3>()).transpose()), 1e-4,
                   c.name);
        EXPECT_TRUE(rigid.getBoundVertexPosition(1, 2, pos, &model, c.jointNo, kScale));
        // The position-only calls take no offset, so their points differ from the one above by the
        // rotated offset.
        expectNear(pos, through(*c.matrix, scaledPos(1, 2)), 1e-4, c.name);
        EXPECT_TRUE(rigid.getBoundLinePosition(1, 2, 3, 0.25f, pos, &model, c.jointNo, kScale));
        // Blending before the matrix gives the same point as blending after it, because the matrix
        // is affine and the weights 0.75 and 0.25 add up to 1.
        expectNear(pos, through(*c.matrix, scaledPos(1, 2) + 0.25 * (scaledPos(1, 3) - scaledPos(1, 2))), 1e-4, c.name);
    }
}

TEST_F(EffectStripBinding, WithoutAModelPointsStayInStripSpace) {
    JxVector3 pos, nor;
    // False means that no model was bound, not that the call failed: the outputs are still written
    // and have to hold the unbound point.
    EXPECT_FALSE(strip.getBoundVertex(0, 1, pos, nor, kOffset, nullptr, 0, kScale));
    expectNear(pos, toEigen(kOffset) + scaledPos(0, 1), 1e-6, "offset + scale x position");
    expectNear(nor, normal(0, 1), 0, "stored normal, not normalised");
    EXPECT_FALSE(strip.getBoundVertexPosition(0, 1, pos, nullptr, 0, kScale));
    expectNear(pos, scaledPos(0, 1), 1e-6, "position-only ignores the offset");
    // In descending order, so the first output has to be vertex 3.
    const uint32_t ids[2] = {3, 1};
    JxVector3 list[2];
    EXPECT_FALSE(strip.getBoundVertexPositions(0, list, ids, 2, nullptr, 0, kScale));
    expectNear(list[0], scaledPos(0, 3), 1e-6, "list position");
    EXPECT_FALSE(strip.getBoundHermitePosition(0, 0, 1, 2, 1.0f, pos, nullptr, 0, kScale));
    expectNear(pos, scaledPos(0, 1), 1e-5, "hermite position at t = 1");
}

}  // namespace
