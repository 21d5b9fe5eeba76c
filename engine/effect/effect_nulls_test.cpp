/*
 * Builds small rNulls and rVertices files in memory and checks the loading, saving, unloading and
 * published properties of both resources. nlsFile and vtsFile write a loadable header by default,
 * and their optional arguments falsify one part of it, so a bad case differs from a good file in a
 * known place. The bytes pass through VectorStream, or through BudgetStream where a write has to
 * run short. The damage tests load a good file first, because the rule they check is that a failed
 * load leaves the earlier content in place.
 */
#include "engine/effect/effect_nulls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/jx_test_counting_allocator.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_resource_test_support.h"

namespace {

using namespace effect_test;

// The header takes 12 bytes (4 magic, 2 version, 2 count, 4 type) and the records follow at 240
// bytes each. recordBytes cuts the payload without touching the count: a count of 2 with
// recordBytes 300 promises 480 bytes and carries 300. The value ~0u selects the full payload.
std::vector<uint8_t> nlsFile(uint16_t count, uint32_t type = 9, uint16_t version = rNulls::kVersion,
                             uint32_t recordBytes = ~0u) {
    std::vector<uint8_t> f;
    putU32(f, rNulls::kMagic);
    putU16(f, version);
    putU16(f, count);
    putU32(f, type);
    putBytes(f, recordBytes == ~0u ? count * rNulls::kRecordSize : recordBytes, 3);
    return f;
}

// The header takes 16 bytes: magic, version, payload size, vertex count. n is the number of bytes
// really written after it, while declared is the size the header claims, with ~0u meaning the same
// as n.
std::vector<uint8_t> vtsFile(uint32_t n, uint32_t count, uint32_t declared = ~0u,
                             uint32_t version = rVertices::kVersion) {
    std::vector<uint8_t> f;
    putU32(f, rVertices::kMagic);
    putU32(f, version);
    putU32(f, declared == ~0u ? n : declared);
    putU32(f, count);
    putBytes(f, n, 1);
    return f;
}

// Registers the object into a fresh list and reads one u32, through the getter or straight from
// the field, depending on how the record was registered. An unknown name gives ~0u, since ASSERT
// macros do not compile in a function that returns a value. The cast fits u32 getters, so other
// property types need their own reader.
uint32_t readProperty(JxObject& object, const char* name) {
    JxPropertyList list;
    object.registerProperties(&list);
    const JxProperty* p = list.findPropertyByName(name);
    if (!p) return ~0u;
    if (p->usesAccessors()) return reinterpret_cast<uint32_t (*)(void*)>(p->mGetter)(p->mpOwner);
    return *static_cast<const uint32_t*>(p->mpData);
}

// A failed ASSERT leaves this helper but not the test that called it, so the checks after the call
// still run.
void writeProperty(JxObject& object, const char* name, uint32_t value) {
    JxPropertyList list;
    object.registerProperties(&list);
    const JxProperty* p = list.findPropertyByName(name);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->usesAccessors());
    reinterpret_cast<void (*)(void*, uint32_t)>(p->mSetter)(p->mpOwner, value);
}

// ---- rNulls ---------------------------------------------------------------------------------

TEST(EffectNulls, NewObjectDefaults) {
    rNulls nulls;
    EXPECT_EQ(nulls.getAttr(), 18u);
    EXPECT_EQ(nulls.NullsCount, 0u);
    EXPECT_EQ(nulls.mType, 1u);
    EXPECT_STREQ(nulls.getExtension(), "nls");
    EXPECT_EQ(readProperty(nulls, "NullsCount"), 0u);
    EXPECT_EQ(readProperty(nulls, "mType"), 1u);
}

TEST(EffectNulls, LoadSaveRoundTripIsByteIdentical) {
    // A count of zero is a valid file: the record pointer stays null, and the save still writes
    // the 12 header bytes.
    for (const uint16_t count : {uint16_t(0), uint16_t(1), uint16_t(3)}) {
        const std::vector<uint8_t> file = nlsFile(count, 0x77);
        rNulls nulls;
        VectorStream in(file);
        ASSERT_TRUE(nulls.load(&in)) << count;
        EXPECT_EQ(nulls.NullsCount, count);
        EXPECT_EQ(nulls.mType, 0x77u);
        EXPECT_EQ(nulls.getRecords() == nullptr, count == 0);
        VectorStream out;
        ASSERT_TRUE(nulls.save(&out));
        EXPECT_EQ(out.bytes, file) << count;
    }
}

TEST(EffectNulls, VersionIsSixteenBits) {
    // Bytes 4-7 = 05 00 01 00: version 5 and one record.
    rNulls nulls;
    // Taken as one 32-bit version, these bytes would read 0x00010005 and not match version 5.
    VectorStream in(nlsFile(1));
    EXPECT_EQ(in.bytes[4], 5);
    EXPECT_EQ(in.bytes[6], 1);
    ASSERT_TRUE(nulls.load(&in));
    EXPECT_EQ(nulls.NullsCount, 1u);
}

TEST(EffectNulls, DamagedFilesFailAndChangeNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> badMagic = nlsFile(1);
    badMagic[3] = 1;
    // Versions 4 and 6 lie on either side of the accepted 5. The last case claims 60000 records,
    // or 14,400,000 bytes, over a payload of a single record.
    const Case cases[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(8, 0)},
        {"version 4", nlsFile(1, 9, 4)},
        {"version 6", nlsFile(1, 9, 6)},
        {"bad magic", badMagic},
        {"records cut short", nlsFile(2, 9, rNulls::kVersion, 300)},
        {"count far beyond the file", nlsFile(60000, 9, rNulls::kVersion, 240)},
    };
    for (const Case& c : cases) {
        rNulls nulls;
        VectorStream good(nlsFile(2, 0x55));
        ASSERT_TRUE(nulls.load(&good));
        // Comparing the pointer, not the contents, shows that a failed load did not even swap the
        // block for an equal one.
        const uint8_t* before = nulls.getRecords();
        VectorStream in(c.file);
        EXPECT_FALSE(nulls.load(&in)) << c.what;
        EXPECT_EQ(nulls.getRecords(), before) << c.what;
        EXPECT_EQ(nulls.NullsCount, 2u) << c.what;
        EXPECT_EQ(nulls.mType, 0x55u) << c.what;
    }
}

TEST(EffectNulls, SaveReportsShortWrites) {
    rNulls nulls;
    VectorStream in(nlsFile(2));
    ASSERT_TRUE(nulls.load(&in));
    // Two records make a file of 12 + 480 = 492 bytes. The budgets end before the first byte, one
    // byte short of the header, right after the header, and one byte short of the whole.
    for (const uint32_t budget : {0u, 11u, 12u, 491u}) {
        BudgetStream out(budget);
        EXPECT_FALSE(nulls.save(&out)) << budget;
    }
    BudgetStream enough(492);
    EXPECT_TRUE(nulls.save(&enough));
}

TEST(EffectNulls, UnloadFreesRecordsAndKeepsCountAndType) {
    rNulls nulls;
    VectorStream in(nlsFile(2, 4));
    ASSERT_TRUE(nulls.load(&in));
    nulls.unload();
    EXPECT_EQ(nulls.getRecords(), nullptr);
    EXPECT_EQ(nulls.NullsCount, 2u);
    EXPECT_EQ(nulls.mType, 4u);
    // The count without its records would make a file that cannot load: nothing is written.
    VectorStream out;
    EXPECT_FALSE(nulls.save(&out));
    EXPECT_TRUE(out.bytes.empty());
}

// ---- rVertices ------------------------------------------------------------------------------

TEST(EffectVertices, NewObjectDefaultsAndProperties) {
    rVertices empty;
    EXPECT_EQ(empty.getAttr(), 22u);
    EXPECT_STREQ(empty.getExtension(), "vts");
    EXPECT_EQ(readProperty(empty, "mVertexNum"), 0u);
    rVertices loaded;
    VectorStream in(vtsFile(1600, 100));
    ASSERT_TRUE(loaded.load(&in));
    // The empty object's size serves as the baseline, so the check holds whatever fixed part the
    // property counts in.
    EXPECT_EQ(readProperty(loaded, "mResourceSize"), readProperty(empty, "mResourceSize") + 1600);
    EXPECT_EQ(readProperty(loaded, "mVertexNum"), 100u);
    // Both properties have setters that accept the write and change nothing.
    writeProperty(loaded, "mVertexNum", 7);
    writeProperty(loaded, "mResourceSize", 7);
    EXPECT_EQ(readProperty(loaded, "mVertexNum"), 100u);
    EXPECT_EQ(loaded.getDataSize(), 1600u);
}

TEST(EffectVertices, LoadSaveRoundTripIsByteIdentical) {
    const std::vector<uint8_t> file = vtsFile(160, 10);
    rVertices vertices;
    VectorStream in(file);
    ASSERT_TRUE(vertices.load(&in));
    EXPECT_EQ(vertices.getVertexNum(), 10u);
    EXPECT_EQ(std::memcmp(vertices.getData(), file.data() + 16, 160), 0);
    VectorStream out;
    ASSERT_TRUE(vertices.save(&out));
    EXPECT_EQ(out.bytes, file);
    // The file is 16 + 160 = 176 bytes, so this budget is one byte short.
    BudgetStream tight(175);
    EXPECT_FALSE(vertices.save(&tight));
}

TEST(EffectVertices, DamagedFilesFailAndChangeNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> badMagic = vtsFile(16, 1);
    badMagic[0] = 'W';
    // A vertex takes 16 bytes, so 3 vertices need 48 and do not fit in 32. For 0x10000001 the
    // product is 0x100000010, which cut to 32 bits is 16 and would seem to fit, so the size check
    // must not wrap. Unlike an rNulls file without records, a vertex file with N 0 is refused.
    const Case cases[] = {
        {"empty", {}},
        {"header only, N 0", vtsFile(0, 0)},
        {"bad version", vtsFile(16, 1, ~0u, 0x20080812)},
        {"bad magic", badMagic},
        {"N beyond the file", vtsFile(16, 1, 17)},
        {"count needs more than N", vtsFile(32, 3)},
        {"count overflowing 32 bits", vtsFile(32, 0x10000001)},
    };
    for (const Case& c : cases) {
        rVertices vertices;
        VectorStream good(vtsFile(48, 3));
        ASSERT_TRUE(vertices.load(&good));
        const uint8_t* before = vertices.getData();
        VectorStream in(c.file);
        EXPECT_FALSE(vertices.load(&in)) << c.what;
        EXPECT_EQ(vertices.getData(), before) << c.what;
        EXPECT_EQ(vertices.getDataSize(), 48u) << c.what;
        EXPECT_EQ(vertices.getVertexNum(), 3u) << c.what;
    }
}

TEST(EffectVertices, FailedAllocationKeepsTheOldBlockAndUnloadEmpties) {
    rVertices vertices;
    VectorStream first(vtsFile(32, 2));
    ASSERT_TRUE(vertices.load(&first));
    // Declared outside the inner block so that it outlives the scope object that is given its
    // address.
    CountingAllocator failing;
    failing.fail = true;
    {
        ScopedClassAllocator scope(rVertices::DTI, kJxAllocTestUnit, &failing);
        VectorStream second(vtsFile(64, 4));
        EXPECT_FALSE(vertices.load(&second));
    }
    EXPECT_EQ(vertices.getVertexNum(), 2u);
    EXPECT_EQ(vertices.getDataSize(), 32u);
    EXPECT_FALSE(vertices.allocData(0));
    EXPECT_EQ(vertices.getDataSize(), 32u);
    // Clearing the attribute first means the 22 read below has to come from unload, which here
    // also resets the count, unlike rNulls.
    vertices.setAttr(0);
    vertices.unload();
    EXPECT_EQ(vertices.getData(), nullptr);
    EXPECT_EQ(vertices.getVertexNum(), 0u);
    EXPECT_EQ(vertices.getAttr(), 22u);
    VectorStream out;
    EXPECT_FALSE(vertices.save(&out));
    EXPECT_TRUE(out.bytes.empty());
}

}  // namespace
