/*
 * Checks the height-field resource and its table by building fields in memory with writeSbch,
 * loading the bytes through hfLoad and comparing the answers with values worked out by hand or by
 * brute force. Refusal cases patch bytes at offsets added up from the file layout, so a change of
 * that layout has to be carried into those sums. Walk tests lean on the stamps a query leaves in
 * the quads: walks on one slot follow one another, while threads running together take different
 * slots.
 */
#include "engine/collision/system/height_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/system/height_field_writer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_stream_save_test_support.h"

namespace {

// A small field: 3 x 2 cells of size 2 x 1 from (-1, 5), heights rising with x and z,
// alternating diagonals, two attribute words.
SbchWriterField hfSmallField() {
    // Quad q is cell (q % 3, q / 3), so the lists of six below run along x first. Other tests
    // count on the sizes given here: 6 quads, 2 attribute records and 4 x 3 = 12 heights.
    SbchWriterField f;
    f.width = 3;
    f.height = 2;
    f.originX = -1.0f;
    f.originZ = 5.0f;
    f.cellX = 2.0f;
    f.cellZ = 1.0f;
    // Corners outnumber cells by one each way, hence the <= bounds. The height of corner (x, z)
    // lands at index x + 4z; corner (3, 2) gets 1.5 + 1.0 = 2.5. The squared z gives the two rows
    // of cells different slopes, so a shifted row shows up.
    for (uint32_t z = 0; z <= 2; ++z)
        for (uint32_t x = 0; x <= 3; ++x) f.heights.push_back(0.5f * float(x) + 0.25f * float(z * z));
    f.attributes = {0x1, 0x4};
    f.diagonals = {0, 1, 0, 1, 0, 1};
    f.attribute0 = {0, 1, 0, 0, 1, 0};
    f.attribute1 = {1, 1, 0, 0, 0, 1};
    return f;
}

// The buffer dies on return, so what callers check afterwards rests on the resource holding its
// own copy of what it read. Taking the bytes by value lets callers pass const vectors and
// temporaries although the stream is given a writable pointer.
bool hfLoad(rCollisionHeightField& res, std::vector<uint8_t> bytes) {
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
    return res.load(&stream);
}

// Pointers and counts are tested together: a count left behind with a null table would let
// getEntry index from null.
void hfExpectEmpty(const rCollisionHeightField& res) {
    EXPECT_EQ(res.getGrid(), nullptr);
    EXPECT_EQ(res.getQuads(), nullptr);
    EXPECT_EQ(res.getAttributes(), nullptr);
    EXPECT_EQ(res.getHeights(), nullptr);
    EXPECT_EQ(res.getQuadNum(), 0u);
    EXPECT_EQ(res.getAttributeNum(), 0u);
    EXPECT_EQ(res.getHeightNum(), 0u);
}

JxVector4 hfPoint(float x, float y, float z) { return {x, y, z, 0.0f}; }

void hfExpectPoint(const JxVector4& got, const JxVector4& want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

TEST(HeightField, LoadsTheWrittenFieldAndSavesTheSameBytes) {
    const std::vector<uint8_t> bytes = writeSbch(hfSmallField());
    rCollisionHeightField res;
    EXPECT_EQ(std::string(res.getExtension()), "sbch");
    EXPECT_EQ(res.getAttr(), 18u);
    ASSERT_TRUE(hfLoad(res, bytes));
    EXPECT_EQ(res.getMagic(), rCollisionHeightField::kMagic);
    EXPECT_EQ(res.getVersion(), rCollisionHeightField::kVersion);
    EXPECT_EQ(res.getQuadNum(), 6u);
    EXPECT_EQ(res.getAttributeNum(), 2u);
    EXPECT_EQ(res.getHeightNum(), 12u);
    ASSERT_NE(res.getGrid(), nullptr);
    EXPECT_FALSE(res.getGrid()->isBorrowed());
    EXPECT_EQ(res.getAttributes()[1].word, 0x4u);
    EXPECT_EQ(res.getQuads()[4].mItem.stamps[0], 0u);
    EXPECT_EQ(res.getQuads()[4].mX0, 1);
    EXPECT_EQ(res.getQuads()[4].mZ1, 2);

    JxMemoryStream out;
    ASSERT_TRUE(res.save(&out));
    ASSERT_EQ(out.tell(), bytes.size());
    EXPECT_EQ(std::memcmp(out.getBuffer(), bytes.data(), bytes.size()), 0);

    // A query leaves stamps in the quads; they are not saved.
    cBVHCollision::createQueryStacks();
    JxAABB all;
    all.min = {-100, -100, -100, 0};
    all.max = {100, 100, 100, 0};
    JxGeomAABB box(all);
    auto count = [](void* user, void*, uint32_t, uint32_t) {
        ++*static_cast<int*>(user);
        return 1;
    };
    int quads = 0;
    EXPECT_EQ(res.traverseQuads(&box, &quads, count, nullptr, 0), 1);
    EXPECT_EQ(quads, 6);
    cBVHCollision::destroyQueryStacks();
    JxMemoryStream again;
    ASSERT_TRUE(res.save(&again));
    EXPECT_EQ(std::memcmp(again.getBuffer(), bytes.data(), bytes.size()), 0);

    res.unload();
    hfExpectEmpty(res);
    JxMemoryStream none;
    EXPECT_FALSE(res.save(&none));
    EXPECT_EQ(none.tell(), 0u);
}

// A stream that takes the file only in part (a fixed block too small, as a full disk): the save
// says it failed.
TEST(HeightField, ASaveTheStreamDoesNotTakeWholeFails) {
    const std::vector<uint8_t> bytes = writeSbch(hfSmallField());
    rCollisionHeightField res;
    ASSERT_TRUE(hfLoad(res, bytes));
    EXPECT_TRUE(savesOnlyWhole(bytes, 19u, [&](JxStream* s) { return res.save(s); }));
}

TEST(HeightField, TrianglesFollowTheDiagonalAndNormalsComeFromTheFile) {
    std::vector<uint8_t> bytes = writeSbch(hfSmallField());
    // Quad 1 (cell (1, 0), diagonal 1): replace triangle 1's normal in the file.
    const size_t quads = rCollisionHeightField::kHeaderSize + cGridCollision::kHeaderSize + 6 * 8 + 4 + 6 * 2;
    // One 69-byte record skips quad 0, and 16 more bytes skip quad 1's first normal (12) and its
    // two attribute indices (2 + 2). A normal of (0, 0, 1) cannot follow from the corners, so
    // reading it back below shows that normals are taken from the file and not computed.
    const float odd[3] = {0.0f, 0.0f, 1.0f};
    std::memcpy(bytes.data() + quads + rCollisionHeightField::kQuadFileSize + 16, odd, 12);
    rCollisionHeightField res;
    ASSERT_TRUE(hfLoad(res, bytes));
    // Repeats the height formula of hfSmallField, so both have to change together; h(1, 1) is 0.5
    // + 0.25 = 0.75.
    auto h = [](int x, int z) { return 0.5f * float(x) + 0.25f * float(z * z); };
    // Quad 0: cell (0, 0), corners at x -1 and 1, z 5 and 6, diagonal 0.
    const JxVector4 A = hfPoint(-1, h(0, 0), 5), B = hfPoint(-1, h(0, 1), 6), C = hfPoint(1, h(1, 0), 5),
                    D = hfPoint(1, h(1, 1), 6);
    JxVector4 t0[3], t1[3], a, b, c, d;
    ASSERT_TRUE(res.getCellTriangles(t0, t1, &a, &b, &c, &d, 0));
    // The order of the corners matters, not just which ones they are: (second - first) x (third -
    // first) points up for both triangles. Diagonal 0 splits the quad along A-D, diagonal 1 along
    // B-C.
    const JxVector4 want0[3] = {A, D, C}, want1[3] = {A, B, D};
    for (int k = 0; k < 3; ++k) {
        hfExpectPoint(t0[k], want0[k], "diagonal 0, triangle 0");
        hfExpectPoint(t1[k], want1[k], "diagonal 0, triangle 1");
    }
    hfExpectPoint(a, A, "A");
    hfExpectPoint(b, B, "B");
    hfExpectPoint(c, C, "C");
    hfExpectPoint(d, D, "D");
    // Quad 1: cell (1, 0), diagonal 1.
    const JxVector4 A1 = hfPoint(1, h(1, 0), 5), B1 = hfPoint(1, h(1, 1), 6), C1 = hfPoint(3, h(2, 0), 5),
                    D1 = hfPoint(3, h(2, 1), 6);
    JxVector4 one[3];
    ASSERT_TRUE(res.getCellTriangle(one, 1, 1));
    const JxVector4 wantB[3] = {B1, D1, C1};
    for (int k = 0; k < 3; ++k) hfExpectPoint(one[k], wantB[k], "diagonal 1, triangle 1");
    ASSERT_TRUE(res.getCellTriangle(one, 1, 0));
    const JxVector4 wantA[3] = {B1, C1, A1};
    for (int k = 0; k < 3; ++k) hfExpectPoint(one[k], wantA[k], "diagonal 1, triangle 0");

    const float* n = res.getCellNormal(1, 0, 1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n[2], 1.0f);
    EXPECT_EQ(n[1], 0.0f);
    // Triangle 0 of the same quad kept its written normal. It rises 0.25 per unit in x and in z,
    // so the y part is 1 / sqrt(1.125), about 0.943.
    const float* up = res.getCellNormal(1, 0, 0);
    ASSERT_NE(up, nullptr);
    EXPECT_GT(up[1], 0.9f);
    // Attributes by triangle: quad 4 (cell (1, 1)) names record 1 then 0.
    ASSERT_NE(res.getCellAttribute(1, 1, 0), nullptr);
    EXPECT_EQ(res.getCellAttribute(1, 1, 0)->word, 0x4u);
    EXPECT_EQ(res.getCellAttribute(1, 1, 1)->word, 0x1u);
    EXPECT_EQ(res.getGridCellItem(2, 1), 5u);
}

TEST(HeightField, LookupsOutsideTheGridOrPastTheCountsFindNothing) {
    rCollisionHeightField res;
    EXPECT_EQ(res.getGridCellItem(0, 0), rCollisionHeightField::kNoCell);  // nothing loaded
    EXPECT_EQ(res.getEntry(0), nullptr);
    ASSERT_TRUE(hfLoad(res, writeSbch(hfSmallField())));
    const GridStampInfo stamp{1, 0, 0};
    // Cell (3, 0) is the telling case: 3 + 0 * 3 = 3 is a real quad number, so each axis has to be
    // tested on its own and not just the combined index. Cutting 70000 to 16 bits would give 4464,
    // another wrong column.
    const int32_t cells[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {3, 2}, {-32768, 5}, {70000, 0}};
    for (const auto& c : cells) {
        EXPECT_EQ(res.getGridCellItem(c[0], c[1]), rCollisionHeightField::kNoCell) << c[0] << " " << c[1];
        EXPECT_EQ(res.getCellNormal(c[0], c[1], 0), nullptr);
        EXPECT_EQ(res.getCellAttribute(c[0], c[1], 1), nullptr);
        EXPECT_FALSE(res.isCellUnvisited(c[0], c[1], stamp));
    }
    EXPECT_EQ(res.getEntry(6), nullptr);
    EXPECT_NE(res.getEntry(5), nullptr);
    EXPECT_EQ(res.getCellNormal(0, 0, 2), nullptr);
    JxVector4 t[3];
    EXPECT_FALSE(res.getCellTriangle(t, 6, 0));
    EXPECT_FALSE(res.getCellTriangle(t, 0, 2));
    EXPECT_TRUE(res.isCellUnvisited(2, 1, stamp));
    EXPECT_FALSE(res.isCellUnvisited(2, 1, GridStampInfo{0, 0, 0}));  // quads start with stamp 0
    EXPECT_FALSE(res.isCellUnvisited(2, 1, GridStampInfo{1, 41, 0}));
}

// Returns 2 and not 1, so a walk's result shows the visitor's own value carried through the OR.
// user has to point at a vector of uint32_t; quads are appended in visiting order without dropping
// repeats, which lets the callers detect them.
int32_t hfRecordQuad(void* user, uint32_t, uint32_t, uint32_t quad, void*, const GridStampInfo*) {
    static_cast<std::vector<uint32_t>*>(user)->push_back(quad);
    return 2;
}

TEST(HeightField, AQuadSeveralCellsListIsReportedOncePerQuery) {
    // Two cells, both listing quad 0; quad 1 listed by none.
    SbchWriterField f;
    f.width = 2;
    f.height = 1;
    f.heights = {0, 0, 0, 0, 0, 0};
    f.attributes = {1};
    std::vector<uint8_t> bytes = writeSbch(f);
    // The cells' items (16-bit) follow the two packed cells and the item count: make both 0.
    const size_t items = rCollisionHeightField::kHeaderSize + cGridCollision::kHeaderSize + 2 * 8 + 4;
    // Cell 1's item is the second 16-bit value, stored low byte first. Its high byte is already 0,
    // so this one byte turns quad 1 into quad 0.
    bytes[items + 2] = 0;
    rCollisionHeightField res;
    ASSERT_TRUE(hfLoad(res, bytes));
    EXPECT_EQ(res.getGridCellItem(1, 0), 0u);
    JxAABB b;
    b.min = {0.5f, -1, 0.2f, 0};
    b.max = {1.5f, 1, 0.8f, 0};
    JxGeomAABB box(b);
    // The second pass shows that a stamp counts for one query only: quad 0 still carries the first
    // query's mark, yet has to be reported again. The depth check shows that a finished walk
    // leaves nothing open on slot 5.
    for (int query = 0; query < 2; ++query) {
        std::vector<uint32_t> quads;
        EXPECT_EQ(res.traverse(&box, &quads, hfRecordQuad, nullptr, 5), 2);
        EXPECT_EQ(quads, std::vector<uint32_t>{0}) << "query " << query;
        EXPECT_EQ(res.getGrid()->getDepth(5), 0u);
    }
    // Slot -1 is the calling thread's.
    std::vector<uint32_t> quads;
    EXPECT_EQ(res.traverse(&box, &quads, hfRecordQuad, nullptr, -1), 2);
    EXPECT_EQ(quads, std::vector<uint32_t>{0});
    // The sphere is centred where the box is, yet this walk answers 0 for it, so a result of 0
    // need not mean that the shape misses the ground.
    JxGeomSphere sphere;
    sphere.mSphere = {1, 0, 0.5f, 3};
    EXPECT_EQ(res.traverse(&sphere, &quads, hfRecordQuad, nullptr, 5), 0);
}

TEST(HeightField, LyingOrShortFilesAreRefusedAndLeaveTheResourceEmpty) {
    const std::vector<uint8_t> clean = writeSbch(hfSmallField());
    const size_t grid = rCollisionHeightField::kHeaderSize;
    const size_t quads = grid + cGridCollision::kHeaderSize + 6 * 8 + 4 + 6 * 2;
    // Overwrites as many bytes as the value's type has, so the casts in the rows decide the width.
    // An attribute record takes 32 bytes, so the count 0x10000000 asks for 2^33 bytes, which
    // becomes 0 in 32-bit arithmetic; the loader's size check has to hold for such products.
    auto poke = [](std::vector<uint8_t>& b, size_t at, auto value) { std::memcpy(b.data() + at, &value, sizeof value); };
    // Within a quad record, offset 12 is the first attribute index and 60 to 67 hold x0, z0, x1
    // and z1. So quads + 64 is x1 of quad 0, where 4 is past the last corner column 3, and quads +
    // 69 + 62 is z0 of quad 1. The last row also trims the file to match its count, leaving 11
    // heights for 12 corners as the only fault.
    struct Row {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> lie;
    } rows[] = {
        {"tag", [&](auto& b) { b[3] = 'X'; }},
        {"version one above", [&](auto& b) { poke(b, 4, uint32_t(2010092901)); }},
        {"version one below", [&](auto& b) { poke(b, 4, uint32_t(2010092899)); }},
        {"quad count beyond the file", [&](auto& b) { poke(b, 8, uint32_t(0x7fffffff)); }},
        {"attribute count beyond the file", [&](auto& b) { poke(b, 12, uint32_t(0x10000000)); }},
        {"height count beyond the file", [&](auto& b) { poke(b, 16, uint32_t(0xffffffff)); }},
        {"grid block version", [&](auto& b) { poke(b, grid + 4, uint32_t(1)); }},
        {"grid with list cells", [&](auto& b) { b[grid + 45] = 0; }},
        {"grid without cell items", [&](auto& b) { b[grid + 44] = 2; }},
        {"cell naming a quad past the count", [&](auto& b) { poke(b, quads - 2, uint16_t(6)); }},
        {"quad attribute past the records", [&](auto& b) { poke(b, quads + 12, uint16_t(2)); }},
        {"quad corner past the grid", [&](auto& b) { poke(b, quads + 64, int16_t(4)); }},
        {"quad corner negative", [&](auto& b) { poke(b, quads + 69 + 62, int16_t(-1)); }},
        {"fewer heights than corners", [&](auto& b) {
             poke(b, 16, uint32_t(11));
             b.resize(b.size() - 4);
         }},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> bytes = clean;
        row.lie(bytes);
        ASSERT_NE(bytes, clean) << row.what;
        rCollisionHeightField res;
        ASSERT_TRUE(hfLoad(res, clean));  // a loaded resource, then the lying file
        EXPECT_FALSE(hfLoad(res, bytes)) << row.what;
        hfExpectEmpty(res);
    }
    // Tries each proper prefix, from no bytes up to one byte short, so cuts fall inside the
    // sections as well as between them. The full length is left out because it loads.
    for (size_t n = 0; n < clean.size(); ++n) {
        rCollisionHeightField res;
        EXPECT_FALSE(hfLoad(res, std::vector<uint8_t>(clean.begin(), clean.begin() + long(n)))) << n;
        hfExpectEmpty(res);
    }
}

TEST(HeightField, TheTableOwnsItsEntriesAndAnswersNullPastTheCount) {
    cSbcHeightField table;
    EXPECT_EQ(std::string(cSbcHeightField::DTI.getName()), "sCollision::cSbcHeightField");
    EXPECT_EQ(std::string(cSbcHeightField::cHeightField::DTI.getName()), "sCollision::cSbcHeightField::cHeightField");
    EXPECT_EQ(table.getHeightFieldCount(), 0u);
    EXPECT_EQ(table.getHeightField(0), nullptr);
    auto* entry = new cSbcHeightField::cHeightField();
    EXPECT_EQ(entry->mActive, 1);
    EXPECT_EQ(entry->mFilter.mScrType, 0xffffffffu);
    EXPECT_EQ(entry->mFilter.mScrGroup, 1u);
    EXPECT_EQ(entry->getResource(), nullptr);
    // The entry holds the resource's only reference and lets it go when deleted.
    auto* res = new rCollisionHeightField();
    ASSERT_TRUE(hfLoad(*res, writeSbch(hfSmallField())));
    // setResource takes over the creator's reference without adding one, which is why the count
    // below is 1. After clear() the entry is deleted and that last reference released, so neither
    // pointer may be used again.
    entry->setResource(res);
    EXPECT_EQ(entry->getResource(), res);
    ASSERT_TRUE(table.add(entry));
    ASSERT_TRUE(table.add(new cSbcHeightField::cHeightField()));
    EXPECT_EQ(table.getHeightFieldCount(), 2u);
    EXPECT_EQ(table.getHeightField(0), entry);
    EXPECT_EQ(table.getHeightField(2), nullptr);
    EXPECT_EQ(table.getHeightField(0xffffffffu), nullptr);
    EXPECT_EQ(res->getRefCount(), 1);
    table.clear();
    EXPECT_EQ(table.getHeightFieldCount(), 0u);
}

// Walks over a field of hills against brute force over every quad: traverseQuads reports
// exactly the quads whose boxes the shape's own box test passes, each once, and the first-hit
// walk stops at its target; the plain walk reports each quad it visits once.
TEST(HeightField, WalksAgreeWithBruteForceOverEveryQuad) {
    SbchWriterField f;
    f.width = 24;
    f.height = 17;
    f.originX = -10.0f;
    f.originZ = 3.0f;
    f.cellX = 0.75f;
    f.cellZ = 1.25f;
    for (uint32_t z = 0; z <= f.height; ++z)
        for (uint32_t x = 0; x <= f.width; ++x)
            f.heights.push_back(2.0f * std::sin(0.4f * float(x)) * std::cos(0.3f * float(z)) + (x > 15 ? 4.0f : 0.0f));
    f.attributes = {1};
    for (uint32_t q = 0; q < 24u * 17u; ++q) f.diagonals.push_back(uint8_t(q % 3 == 0));
    rCollisionHeightField res;
    ASSERT_TRUE(hfLoad(res, writeSbch(f)));
    std::vector<JxAABB> boxes;
    for (uint32_t q = 0; q < res.getQuadNum(); ++q) {
        const auto& item = res.getQuads()[q].mItem;
        JxAABB b;
        b.min = {item.boxMin[0], item.boxMin[1], item.boxMin[2], 0};
        b.max = {item.boxMax[0], item.boxMax[1], item.boxMax[2], 0};
        boxes.push_back(b);
    }
    struct Walk {
        std::vector<uint32_t> quads;
        uint32_t target = UINT32_MAX;
    };
    // One callback serves both walks. Without a target it returns 1 each time, so the OR tells
    // whether anything was reported. With a target it returns 0 until that quad and 9 on it, so
    // the first-hit walk has to pass over earlier quads and stop at a known one.
    auto item = [](void* user, void*, uint32_t quad, uint32_t extra) {
        auto* w = static_cast<Walk*>(user);
        EXPECT_EQ(extra, 0u);
        w->quads.push_back(quad);
        return w->target == UINT32_MAX ? 1 : (quad == w->target ? 9 : 0);
    };
    // The field covers x -10 to 8 and z 3 to 24.25. Start points are drawn from beyond it on each
    // side, so misses are tested too, and the fixed seed repeats the generator's sequence on each
    // run.
    std::mt19937 rng(873);
    std::uniform_real_distribution<float> x(-13.0f, 11.0f), z(0.0f, 27.0f), y(-4.0f, 8.0f), span(0.0f, 3.0f), dir(-1.0f, 1.0f);
    JxGeomAABB box;
    JxGeomLineSegment segment;
    JxGeomRay ray;
    JxGeomRayY rayY;
    const JxGeometry* shapes[] = {&box, &segment, &ray, &rayY};
    size_t reported = 0;
    for (int q = 0; q < 20000; ++q) {
        const int kind = q % 4;
        const JxVector3 p = {x(rng), y(rng), z(rng), 0};
        if (kind == 0) {
            box.mAABB.min = p;
            box.mAABB.max = {p.x + span(rng), p.y + span(rng), p.z + span(rng), 0};
        } else if (kind == 1) {
            segment.mLineSegment.p0 = p;
            segment.mLineSegment.p1 = {p.x + 8 * dir(rng), p.y + 8 * dir(rng), p.z + 8 * dir(rng), 0};
        } else if (kind == 2) {
            ray.mRay.from = p;
            ray.mRay.dir = {dir(rng), dir(rng), dir(rng), 0};
        } else {
            // Bit 3 of q switches the sign: q = 3 gives 1 and q = 11 gives -1.
            rayY.mRayY = {p.x, p.y, p.z, (q & 8) ? -1.0f : 1.0f};
        }
        std::set<uint32_t> want;
        for (uint32_t t = 0; t < boxes.size(); ++t)
            if (shapes[kind]->isHitAABB(boxes[t])) want.insert(t);
        // 4 and 41 share no factor, so over the 20000 queries each kind of shape meets each slot.
        // The walks of one query use the slot in turn, and each needs a fresh stamp, or the later
        // ones would take the quads for visited.
        const uint32_t slot = uint32_t(q % 41);
        Walk all;
        const int32_t orAll = res.traverseQuads(shapes[kind], &all, item, nullptr, int32_t(slot));
        ASSERT_EQ(std::set<uint32_t>(all.quads.begin(), all.quads.end()).size(), all.quads.size()) << "query " << q;
        ASSERT_EQ(std::set<uint32_t>(all.quads.begin(), all.quads.end()), want) << "query " << q;
        ASSERT_EQ(orAll, want.empty() ? 0 : 1);
        reported += want.size();
        if (!want.empty()) {
            Walk first;
            first.target = *std::next(want.begin(), long(rng() % want.size()));
            EXPECT_EQ(res.traverseQuadsFirst(shapes[kind], &first, item, nullptr, int32_t(slot)), 9);
            // The target being last shows that nothing was called after the first non-zero result.
            EXPECT_EQ(first.quads.back(), first.target);
        }
        std::vector<uint32_t> visited;
        res.traverse(shapes[kind], &visited, hfRecordQuad, nullptr, int32_t(slot));
        const std::set<uint32_t> seen(visited.begin(), visited.end());
        ASSERT_EQ(seen.size(), visited.size()) << "a quad visited twice, query " << q;
        // Only inclusion is asked of the plain walk: it goes by grid cells and may visit quads
        // whose boxes the shape misses.
        ASSERT_TRUE(std::includes(seen.begin(), seen.end(), want.begin(), want.end())) << "query " << q;
    }
    EXPECT_GT(reported, 5000u);  // the queries did meet the hills
}

// Threads on slots of their own walk one field at once: each reports exactly what the same
// queries report one after the other on slot 0.
TEST(HeightField, ThreadsOnTheirOwnSlotsWalkOneFieldAtOnce) {
    SbchWriterField f;
    f.width = f.height = 20;
    for (uint32_t z = 0; z <= 20; ++z)
        for (uint32_t x = 0; x <= 20; ++x) f.heights.push_back(std::sin(0.5f * float(x)) + std::cos(0.4f * float(z)));
    f.attributes = {1};
    rCollisionHeightField res;
    ASSERT_TRUE(hfLoad(res, writeSbch(f)));
    std::mt19937 rng(874);
    std::uniform_real_distribution<float> at(-1.0f, 21.0f), span(0.0f, 4.0f);
    std::vector<JxGeomAABB> boxes(400);
    for (JxGeomAABB& b : boxes) {
        b.mAABB.min = {at(rng), -1.0f, at(rng), 0};
        b.mAABB.max = {b.mAABB.min.x + span(rng), 0.5f, b.mAABB.min.z + span(rng), 0};
    }
    // Appends one list per box, so out has to be empty at the start. Each list is sorted because
    // the comparison is about which quads are reported, not in which order.
    auto run = [&](int32_t slot, std::vector<std::vector<uint32_t>>* out) {
        for (const JxGeomAABB& b : boxes) {
            std::vector<uint32_t> quads;
            res.traverse(&b, &quads, hfRecordQuad, nullptr, slot);
            std::sort(quads.begin(), quads.end());
            out->push_back(quads);
        }
    };
    std::vector<std::vector<uint32_t>> want;
    run(0, &want);
    // Sized before the threads start, so the outer vector does not move while they write; thread t
    // touches got[t] alone.
    std::vector<std::vector<std::vector<uint32_t>>> got(8);
    std::vector<std::thread> threads;
    // t is captured by value because the loop variable goes on changing while the threads run.
    // They use slots 1 to 8, and clearing before each pass leaves just the fifth pass's 400 lists
    // to compare.
    for (int32_t t = 0; t < 8; ++t) threads.emplace_back([&, t] {
        for (int pass = 0; pass < 5; ++pass) {
            got[size_t(t)].clear();
            run(t + 1, &got[size_t(t)]);
        }
    });
    for (std::thread& t : threads) t.join();
    for (int32_t t = 0; t < 8; ++t) EXPECT_EQ(got[size_t(t)], want) << "slot " << t + 1;
}

}  // namespace
