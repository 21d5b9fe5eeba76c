/*
 * Defines the test resource classes and the loader of the pack resource, then checks the behaviour
 * that resources inherit from cResource. The pack loader reads a table of entries and turns each
 * one into a child resource, either through the manager's archive jobs or by unpacking it in
 * place. The tests mostly work on a bare probe subclass and cover its defaults, the packed state
 * word, property access, paths, file times and destruction. The last one needs the manager to be
 * absent, since it checks how reference counting works without one.
 */
#include "engine/framework/resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>

#include "engine/core/jx_file.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource_test_support.h"

// The test resource classes of the resource tests.
JX_DEFINE_CLASS(rResTestText, cResource, 0);
JX_DEFINE_CLASS(rResTestWeakText, cResource, 0);
JX_DEFINE_CLASS(rResTestEmpty, cResource, 0);
JX_DEFINE_CLASS(rResTestNative, cResource, 0);
JX_DEFINE_ABSTRACT_CLASS(rResTestAbstract, cResource, kJxDTIAbstract);
JX_DEFINE_CLASS(rResTestSlow, cResource, 0);
JX_DEFINE_CLASS(rResTestBlob, cResource, 0);
JX_DEFINE_CLASS(rResTestPack, cResource, 0);

// The stream holds a 4-byte count, then for each entry a path of kPathBytes and three 32-bit
// words: offset, packed size and unpacked size. A false return can leave children already created
// in mEntries, where unload() releases them.
bool rResTestPack::load(JxStream* stream) {
    sResource* manager = sResource::getInstance();
    uint32_t count = 0;
    // The cap is tested before the table is allocated: 64 entries pass, 65 fail. A count of zero
    // is valid and gives an empty pack on the synchronous path.
    if (!manager || stream->read(&count, 4) != 4 || count > 64) return false;
    struct Row {
        char path[kPathBytes];
        uint32_t offset, packed, size;
    };
    std::vector<Row> rows(count);
    for (Row& row : rows) {
        if (stream->read(row.path, kPathBytes) != kPathBytes) return false;
        // Forces a terminator, so a path that fills the whole field loses its last byte instead of
        // running past the array.
        row.path[kPathBytes - 1] = '\0';
        uint32_t words[3];
        if (stream->read(words, 12) != 12) return false;
        row.offset = words[0];
        row.packed = words[1];
        row.size = words[2];
    }
    // An asynchronous stream hands the work to the manager. The order matters: beginArchive gets
    // the stream, one job is added per row, and runArchiveJobs then decides the result of the
    // load.
    if (stream->isAsync()) {
        sUsedPipeline = true;
        manager->beginArchive(stream);
        for (const Row& row : rows) {
            cResource* r = manager->addArchiveJob(row.path, &rResTestBlob::DTI, row.offset,
                                                  row.packed, row.size, 2);
            if (!r) return false;
            mEntries.push_back(r);
        }
        return manager->runArchiveJobs(this);
    }
    // Without the pipeline the packed blocks are read one after another and row.offset is ignored,
    // so they must follow the table directly, in row order and without gaps.
    for (const Row& row : rows) {
        std::vector<uint8_t> packed(row.packed);
        std::vector<uint8_t> data(row.size);
        // uncompress takes the buffer capacity in size and writes back the length produced. With
        // row.size 100, a block that expands to 90 bytes returns Z_OK but fails the size
        // comparison, and one that needs 110 fails in uncompress itself.
        uLongf size = row.size;
        if (stream->read(packed.data(), row.packed) != row.packed ||
            uncompress(data.data(), &size, packed.data(), row.packed) != Z_OK || size != row.size)
            return false;
        // The buffer and the stream over it end with this iteration, so the child must take what
        // it needs before createFromStream returns.
        JxMemoryStream memory(data.data(), row.size, JxMemoryStream::kModeRead);
        cResource* r = manager->createFromStream(&memory, &rResTestBlob::DTI, row.path, 2);
        if (!r) return false;
        mEntries.push_back(r);
    }
    return true;
}

void rResTestPack::unload() {
    // Gives back the one reference held per entry. Clearing the list afterwards makes a second
    // unload harmless.
    for (cResource* r : mEntries) r->release();
    mEntries.clear();
}

namespace {

// A concrete subclass without overrides, needed because cResource is abstract and cannot be
// created itself.
class rResBaseProbe : public cResource {
    JX_DECLARE_CLASS(rResBaseProbe)
public:
    void setRefCountForTest(int32_t n) { mRefCount = n; }
};

}  // namespace

JX_DEFINE_CLASS(rResBaseProbe, cResource, 0);

namespace {

TEST(ResourceBase, FreshResourceHasQualityTwoStateZeroTagZeroAndOneReference) {
    rResBaseProbe r;
    EXPECT_EQ(r.getObjectTag(), cResource::kAliveTag);
    EXPECT_TRUE(r.isAlive());
    EXPECT_STREQ(r.getPath(), "");
    EXPECT_EQ(r.getRefCount(), 1);
    EXPECT_EQ(r.getAttr(), 0u);
    // The state is in bits 0 to 7, the quality in bits 8 to 10 and the tag from bit 11 up, so
    // quality 2 alone gives 2 << 8 = 0x200.
    EXPECT_EQ(r.getStateWord(), 0x200u);
    EXPECT_EQ(r.getState(), 0u);
    EXPECT_EQ(r.getQuality(), 2u);
    EXPECT_EQ(r.getTag(), 0u);
    EXPECT_EQ(r.getSize(), 0u);
    EXPECT_EQ(r.getID(), 0u);
    EXPECT_FALSE(r.isLoaded());
    EXPECT_TRUE(r.isGood());
}

TEST(ResourceBase, BaseOperationsFailExceptCompletion) {
    rResBaseProbe r;
    EXPECT_STREQ(r.getExtension(), "");
    EXPECT_FALSE(r.reservedA(1));
    EXPECT_FALSE(r.createEmpty());
    EXPECT_TRUE(r.completeLoad());
    JxMemoryStream stream;
    EXPECT_FALSE(r.load(&stream));
    EXPECT_FALSE(r.save(&stream));
    EXPECT_FALSE(r.reservedB(1));
    EXPECT_FALSE(r.reservedC(1, 0));
    EXPECT_EQ(r.open(5), 0);
    EXPECT_TRUE(r.isActive());
    EXPECT_TRUE(cResource::DTI.isAbstract());
    EXPECT_EQ(cResource::DTI.newInstance(), nullptr);
}

TEST(ResourceBase, DestructionClearsTheObjectTag) {
    // The test owns the memory, so the bytes can still be inspected once the object in it has been
    // destroyed.
    alignas(16) unsigned char storage[sizeof(rResBaseProbe)];
    auto* r = new (storage) rResBaseProbe;
    // Locate the tag word (after the vtable) by its value while alive.
    size_t tagOffset = sizeof(storage);
    for (size_t i = sizeof(void*); i + 4 <= sizeof(storage); i += 4) {
        uint32_t word;
        memcpy(&word, storage + i, 4);
        if (word == cResource::kAliveTag) {
            tagOffset = i;
            break;
        }
    }
    ASSERT_LT(tagOffset, sizeof(storage));
    r->~rResBaseProbe();
    // Starts as all ones, so a zero can only come from the storage.
    uint32_t after = 0xffffffffu;
    memcpy(&after, storage + tagOffset, 4);
    EXPECT_EQ(after, 0u);
}

TEST(ResourceBase, StateWordChangesKeepTheOtherFields) {
    struct Case {
        const char* what;
        void (*change)(cResource&);
        uint32_t expected;  // from 0x12345 << 11 | 3 << 8 | 0x41
    };
    // Every field starts non-zero, so damage to a neighbour shows up. The word is 0x91A2B41.
    // Quality keeps three bits: 9 (binary 1001) becomes 1, and 0xfc becomes 4.
    const uint32_t start = (0x12345u << 11) | (3u << 8) | 0x41u;
    const Case cases[] = {
        {"setState", [](cResource& r) { r.setState(0x1ff); }, (0x12345u << 11) | (3u << 8) | 0xff},
        {"addStateBits", [](cResource& r) { r.addStateBits(0x10); }, start | 0x10},
        {"clearStateBits", [](cResource& r) { r.clearStateBits(0x40); },
         (0x12345u << 11) | (3u << 8) | 0x01},
        {"setQuality 9 keeps 1", [](cResource& r) { r.setQuality(9); },
         (0x12345u << 11) | (1u << 8) | 0x41},
        {"setTag", [](cResource& r) { r.setTag(7); }, (7u << 11) | (3u << 8) | 0x41},
        // Bits beyond a field never reach its neighbours.
        {"setState with every bit", [](cResource& r) { r.setState(0xffffffffu); },
         (0x12345u << 11) | (3u << 8) | 0xff},
        {"addStateBits above the state", [](cResource& r) { r.addStateBits(0xffff0010u); },
         start | 0x10},
        {"clearStateBits above the state", [](cResource& r) { r.clearStateBits(0xffff0040u); },
         (0x12345u << 11) | (3u << 8) | 0x01},
        {"setQuality 0xfc keeps 4", [](cResource& r) { r.setQuality(0xfc); },
         (0x12345u << 11) | (4u << 8) | 0x41},
    };
    for (const Case& c : cases) {
        // A new probe for each case keeps one change from leaking into the next.
        rResBaseProbe r;
        r.setStateWord(start);
        c.change(r);
        EXPECT_EQ(r.getStateWord(), c.expected) << c.what;
    }
}

TEST(ResourceBase, PropertiesInOrderWithTheirAttributes) {
    rResBaseProbe r;
    r.setPath("tex\\a");
    r.setID(0x1122334455667788ull);
    r.setSize(99);
    r.setAttr(0x84);
    r.setStateWord((5u << 11) | (4u << 8) | 0x11);
    JxPropertyList list;
    r.registerProperties(&list);
    struct Row {
        const char* name;
        uint16_t type;
        uint16_t attributes;
    };
    const Row rows[] = {
        {"mPath", kJxPropCString, 0x0083}, {"Desc", kJxPropGroup, 0x0002},
        {"mID", kJxPropU64, 0x0003},       {"mRefCount", kJxPropS32, 0x0003},
        {"mSize", kJxPropU32, 0x0003},     {"mAttr", kJxPropU32, 0x0003},
        {"mTag", kJxPropU32, 0x0083},      {"mState", kJxPropU32, 0x0083},
        {"mQuality", kJxPropU32, 0x0091},  {"", kJxPropGroupEnd, 0x0002},
    };
    // The group start and its nameless end count as properties too. This must stop the test on a
    // mismatch, because the loop below indexes the list by row.
    ASSERT_EQ(list.getCount(), std::size(rows));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const JxProperty* p = list.getAt(i);
        EXPECT_STREQ(p->mName, rows[i].name);
        EXPECT_EQ(p->mType, rows[i].type) << rows[i].name;
        EXPECT_EQ(p->mAttr, rows[i].attributes) << rows[i].name;
    }
    // The properties read and write the live resource, not a snapshot, so r has to outlive their
    // use.
    EXPECT_STREQ(list.findPropertyByName("mPath")->getString(), "tex\\a");
    EXPECT_EQ(list.findPropertyByName("mID")->getU64(), 0x1122334455667788ull);
    EXPECT_EQ(list.findPropertyByName("mRefCount")->getU32(), 1u);
    EXPECT_EQ(list.findPropertyByName("mSize")->getU32(), 99u);
    EXPECT_EQ(list.findPropertyByName("mAttr")->getU32(), 0x84u);
    EXPECT_EQ(list.findPropertyByName("mTag")->getU32(), 5u);
    EXPECT_EQ(list.findPropertyByName("mState")->getU32(), 0x11u);
    EXPECT_EQ(list.findPropertyByName("mQuality")->getU32(), 4u);

    // Writing "mQuality" keeps the low three bits; "mTag" leaves state and quality alone;
    // "mState" stores the low byte; "mPath" cannot be written.
    list.findPropertyByName("mQuality")->setU32(9);
    EXPECT_EQ(r.getQuality(), 1u);
    list.findPropertyByName("mTag")->setU32(0x1234);
    EXPECT_EQ(r.getTag(), 0x1234u);
    EXPECT_EQ(r.getState(), 0x11u);
    EXPECT_EQ(r.getQuality(), 1u);
    list.findPropertyByName("mState")->setU32(0x301);
    EXPECT_EQ(r.getState(), 0x01u);
    EXPECT_EQ(r.getTag(), 0x1234u);
    JxString other("other");
    list.findPropertyByName("mPath")->setCString(&other);
    EXPECT_STREQ(r.getPath(), "tex\\a");
    list.releaseAll();
}

TEST(ResourceBase, PathKeepsAtMostSixtyThreeCharacters) {
    rResBaseProbe r;
    std::string longPath(100, 'x');
    r.setPath(longPath.c_str());
    EXPECT_EQ(strlen(r.getPath()), 63u);
    // A null path is stored as an empty string and replaces the earlier one.
    r.setPath(nullptr);
    EXPECT_STREQ(r.getPath(), "");
}

TEST(ResourceBase, FileTimeIsCreationForNativeAndLastWriteOtherwise) {
    ResTempRoot root;
    ASSERT_FALSE(root.path().empty());
    root.write("a.bin", "x");
    const std::string native = root.path() + "/a.bin";
    // An old last-write time, so it differs from the creation time where that is known.
    std::filesystem::last_write_time(
        native, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    JxFile::FileInfo info;
    ASSERT_TRUE(JxFile::FileInfo::find(&info, native.c_str()));
    const uint64_t creation = uint64_t(info.mCreation.getValue());
    const uint64_t lastWrite = uint64_t(info.mLastWrite.getValue());

    rResBaseProbe plain;
    rResBaseProbe nativeResource;
    nativeResource.setAttr(cResource::kAttrNative);
    EXPECT_EQ(plain.getFileTime(native.c_str()), lastWrite);
    EXPECT_EQ(nativeResource.getFileTime(native.c_str()), creation);
    // The two times may be equal where no separate creation time is available, so the difference
    // is checked only when there is one.
    if (creation != lastWrite) {
        EXPECT_NE(plain.getFileTime(native.c_str()), nativeResource.getFileTime(native.c_str()));
    }
    // A missing file and a null path both give time 0 rather than an error.
    EXPECT_EQ(plain.getFileTime((root.path() + "/missing.bin").c_str()), 0u);
    EXPECT_EQ(nativeResource.getFileTime(nullptr), 0u);
}

TEST(ResourceBase, WithoutManagerAddRefFailsAndLastReleaseDeletes) {
    // A manager left over from another test would change the outcome, so the test stops here if
    // one exists.
    ASSERT_EQ(sResource::getInstance(), nullptr);
    ResTestCounters::reset();
    auto* r = static_cast<rResTestText*>(rResTestText::DTI.newInstance());
    ASSERT_NE(r, nullptr);
    // The failed addRef leaves the count at 1, so the single release below reaches zero and
    // deletes the object; r must not be used after it.
    EXPECT_FALSE(r->addRef());
    EXPECT_EQ(r->getRefCount(), 1);
    r->release();
    EXPECT_EQ(ResTestCounters::destroyed.load(), 1);
}

}  // namespace
