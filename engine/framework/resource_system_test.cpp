/*
 * Checks sResource from the outside: what it makes of paths, flags and type records, when it
 * shares or rebuilds an instance, and what is left in its table after a failure. Tests write small
 * files under mRoot, create a manager with makeManager, request resources and then compare states,
 * reference counts and the ResTestCounters totals. Because those counts are compared exactly, a
 * find or a repeated request has to be matched by a release. Classes registered at run time must
 * exist before the manager is made, since its type table is built from the class records. The
 * later parts cover the published properties, the archive build and the "resource" property type.
 */
#include "engine/framework/resource_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/crc32.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/framework/archive.h"
#include "engine/core/jx_stream_test_support.h"
#include "engine/framework/resource_test_support.h"

namespace {

// A weak class before a non-weak one of the same extension in table order: parents come before
// their children there.
class rResTestWeakParent : public cResource {
    JX_DECLARE_CLASS(rResTestWeakParent)
public:
    // The weak bit is set on the instance, so the type table can learn it only from an object of
    // the class.
    rResTestWeakParent() { mAttr = kAttrWeakExtension; }
    const char* getExtension() override { return "rtw"; }
};
// getExtension is inherited, so both classes claim "rtw" and a look-up has to choose between them.
class rResTestStrongChild : public rResTestWeakParent {
    JX_DECLARE_CLASS(rResTestStrongChild)
public:
    // The parent's constructor has already run and set the weak bit. Without this reset the child
    // would be weak too, and the look-up would have no non-weak class to prefer.
    rResTestStrongChild() { mAttr = 0; }
};

}  // namespace

JX_DEFINE_CLASS(rResTestWeakParent, cResource, 0);
// Naming the weak class as parent puts this record below it, which lets a look-up restricted to
// rResTestWeakParent still reach the child.
JX_DEFINE_CLASS(rResTestStrongChild, rResTestWeakParent, 0);

namespace {

using ResourceSystem = ResourceManagerTest;

// --- paths and keys ----------------------------------------------------------------------------------

TEST(ResourceSystemPath, NormalisationSkipsOneLeadingAndDoubledBackslashes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The inputs are C literals, so "\\\\tex\\\\\\a" is two backslashes, tex, three backslashes
    // and a; it shrinks to tex, one backslash and a. In the 0x81 cases the first backslash after
    // that byte belongs to the character, so of three backslashes one is text, one is the
    // separator and one is dropped. A hex escape swallows any hex digits after it, so do not put a
    // letter from a to f directly behind \x81.
    const Case cases[] = {
        {"tex\\a", "tex\\a"},
        {"\\tex\\a", "tex\\a"},
        {"tex\\\\a", "tex\\a"},
        {"\\\\tex\\\\\\a", "tex\\a"},
        {"Tex\\A", "Tex\\A"},  // letter case is kept
        // A byte of 0x80 or above starts a two-byte character: its second byte is no
        // separator, so the backslash after it is not a doubled one.
        {"tex\\\x81\\\\a", "tex\\\x81\\\\a"},
        {"tex\\\x81\\\\\\a", "tex\\\x81\\\\a"},
        {"tex\\a\x81", "tex\\a\x81"},  // a lead byte at the end stands alone
    };
    for (const Case& c : cases) {
        char out[cResource::kPathSize];
        ASSERT_TRUE(sResource::normalizePath(out, c.in)) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(ResourceSystemPath, PathsLeavingTheRootOrTooLongAreRefused) {
    // 63 characters and the terminator fill a buffer of kPathSize bytes exactly; the 64th
    // character would leave no room for the terminator.
    const std::string longest(63, 'a');
    const std::string tooLong(64, 'a');
    // A ".." component is refused wherever it stands and is not resolved: "a\\.." would end at the
    // root itself and is still turned down. The entries with '/' show that forward slashes do not
    // hide an absolute path or a parent step.
    const char* refused[] = {
        "",          "..\\x",       "a\\..\\..\\b", "a\\..",     "C:\\x",    "c:x",
        "/etc/passwd", "a/../../b", "\\..\\x",      tooLong.c_str(), nullptr,
    };
    for (const char* path : refused) {
        // The buffer starts with text in it, so the empty string expected below proves that a
        // refusal clears the output and does not merely leave it alone.
        char out[cResource::kPathSize] = "junk";
        EXPECT_FALSE(sResource::normalizePath(out, path)) << (path ? path : "(null)");
        EXPECT_STREQ(out, "") << (path ? path : "(null)");
    }
    char out[cResource::kPathSize];
    EXPECT_TRUE(sResource::normalizePath(out, longest.c_str()));
    EXPECT_TRUE(sResource::normalizePath(out, "a..b\\..c"));  // dots inside names are fine
}

TEST(ResourceSystemPath, KeyIsClassIdAndPathCrc) {
    // makeKey expects a path that is already normalised; a different spelling of the separators
    // would give a different CRC and so a different key.
    const uint64_t key = sResource::makeKey(&rResTestText::DTI, "tex\\a");
    EXPECT_EQ(uint32_t(key >> 32), rResTestText::DTI.getId());
    // The low word is the CRC of the path started from all ones. Letter case enters the CRC, so
    // "tex\\A" is another resource, and the class id in the high word separates two classes that
    // use one path.
    EXPECT_EQ(uint32_t(key), crc32Update("tex\\a", 0xFFFFFFFFu));
    EXPECT_NE(key, sResource::makeKey(&rResTestText::DTI, "tex\\A"));
    EXPECT_NE(key, sResource::makeKey(&rResTestBlob::DTI, "tex\\a"));
}

TEST(ResourceSystemPath, QualityComesFromTheHighestQualityFlag) {
    struct Case {
        uint32_t flags;
        uint32_t quality;
    };
    // Quality 2 has no flag of its own and is the answer for 0. With several flags the highest
    // wins: 0x9000 holds 0x1000 and 0x8000 and gives 4, while 0x7001 holds the flags for 0, 1 and
    // 3 plus kLoadNow and gives 3.
    const Case cases[] = {{0, 2},      {0x1000, 0}, {0x2000, 1}, {0x4000, 3},
                          {0x8000, 4}, {0x3000, 1}, {0x9000, 4}, {0x7001, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(sResource::qualityFromFlags(c.flags), c.quality) << std::hex << c.flags;
    }
}

// --- construction ---------------------------------------------------------------------------------------

TEST_F(ResourceSystem, ConstructionPublishesPathsAndSettings) {
    sResource& m = makeManager(4);
    EXPECT_EQ(sResource::getInstance(), &m);
    std::string root = mRoot.path();
    // The manager keeps its paths in the engine's spelling with backslashes, so the expected root
    // is converted before it is compared.
    for (char& c : root) {
        if (c == '/') c = '\\';
    }
    EXPECT_STREQ(m.getRootDirectory(), root.c_str());
    EXPECT_STREQ(m.getResourcePath(), (root + "\\resource").c_str());
    EXPECT_STREQ(m.getNativePath(), (root + "\\nativePC").c_str());
    EXPECT_FALSE(m.mForceBackGround);
    EXPECT_FALSE(m.mForceHDDCache);
    // The member's initialiser is true, but a constructed manager reports false; buildArchives
    // sets it to true when it has run.
    EXPECT_FALSE(m.mBuildComplete);
    EXPECT_TRUE(m.mAutoUpdate);
    EXPECT_TRUE(m.mOptimizeEnable);
    EXPECT_TRUE(m.mRemoteConvert);
    EXPECT_TRUE(m.isLocking());
    // Destroying the manager must clear the published instance pointer. It is done here, before
    // the second manager below is constructed, because there is one pointer for the whole process.
    mManager.reset();
    EXPECT_EQ(sResource::getInstance(), nullptr);

    // Separators ending the root directory are dropped.
    const std::string slashed = mRoot.path() + "/\\/";
    sResource::Setup setup;
    // Setup holds a bare pointer, so the string behind it has to live at least until the
    // constructor has returned.
    setup.rootDirectory = slashed.c_str();
    setup.processorCount = 2;
    setup.setEngineDirectory = false;
    sResource trailing(sResource::kDefaultRingSize, setup);
    EXPECT_STREQ(trailing.getRootDirectory(), root.c_str());
    EXPECT_STREQ(trailing.getResourcePath(), (root + "\\resource").c_str());
    EXPECT_STREQ(trailing.getNativePath(), (root + "\\nativePC").c_str());
}

TEST_F(ResourceSystem, TypeTableListsConcreteClassesWithTheirExtensions) {
    sResource& m = makeManager();
    const sResource::TypeInfo* text = m.findTypeInfo(&rResTestText::DTI);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->mExt, "rtt");
    EXPECT_EQ(text->mAttr, 0u);
    const sResource::TypeInfo* empty = m.findTypeInfo(&rResTestEmpty::DTI);
    ASSERT_NE(empty, nullptr);
    // The attribute comes from what the class's own instances carry, so the table can answer for a
    // class before a resource of it has been requested.
    EXPECT_EQ(empty->mAttr, cResource::kAttrAllowEmpty);
    // No entry exists for an abstract class, for the base class cResource itself, or for a class
    // outside the resource tree.
    EXPECT_EQ(m.findTypeInfo(&rResTestAbstract::DTI), nullptr);
    EXPECT_EQ(m.findTypeInfo(&cResource::DTI), nullptr);
    EXPECT_EQ(m.findTypeInfo(&JxStream::DTI), nullptr);
    // Every entry is a concrete resource class, each listed once; temporary instances are gone.
    for (uint32_t i = 0; i < m.getTypeCount(); ++i) {
        const JxDTI* t = m.getTypeInfo(i).mpType;
        EXPECT_TRUE(t->isKindOf(&cResource::DTI));
        EXPECT_FALSE(t->isAbstract());
        // Comparing each entry with those after it covers every pair once, which is enough to show
        // that no class is listed twice.
        for (uint32_t j = i + 1; j < m.getTypeCount(); ++j) EXPECT_NE(t, m.getTypeInfo(j).mpType);
    }
}

// A wide and deep hierarchy below one abstract class: kWideClasses concrete children, the last
// of which heads a chain of kDeepClasses more. Registered on first use; their instances come
// from no creator, so they have no extension and never answer an extension look-up.
constexpr uint32_t kWideClasses = 300;
constexpr uint32_t kDeepClasses = 40;
// The records are created on the first call and stay registered for the rest of the process, so
// managers made by later tests list them too. Together with the 70 probe classes further down that
// makes 410 added entries, which must fit into kMaxTypes (1024) beside the ordinary classes.
const std::vector<JxDTI*>& wideClasses() {
    struct Records {
        // The name texts sit beside the records so that they live as long as the records that were
        // given them.
        char names[kWideClasses + kDeepClasses][32];
        JxDTI base{"rResTestWideBase", &cResource::DTI, sizeof(cResource), 0, kJxDTIAbstract, 0};
        JxDTI records[kWideClasses + kDeepClasses];
        std::vector<JxDTI*> all;
        Records() {
            // The base is registered ahead of its children. It is abstract and so gets no table
            // entry itself, but the walk through the hierarchy has to pass through it to reach
            // them.
            base.registerRecord();
            for (uint32_t n = 0; n < kWideClasses + kDeepClasses; ++n) {
                snprintf(names[n], sizeof(names[n]), "rResTestWide%03u", n);
                // Records 0 to 299 hang directly below the base. Record 300 has record 299 as its
                // parent, 301 has 300, and so on up to 339, which makes the chain 40 levels deep.
                JxDTI* parent = n < kWideClasses ? &base : &records[n - 1];
                // The record is constructed in place in the array, so its address stays fixed.
                // That matters because children refer to their parent by pointer and the returned
                // list holds these addresses.
                new (&records[n]) JxDTI(names[n], parent, sizeof(cResource), 0, 0, 0);
                records[n].registerRecord();
                all.push_back(&records[n]);
            }
        }
    };
    // The object is deliberately left allocated: the registered records must remain valid for as
    // long as anything can walk the class tree.
    static Records* records = new Records;
    return records->all;
}

TEST_F(ResourceSystem, TypeTableHoldsEveryClassOfAWideAndDeepHierarchy) {
    // This call has to come before makeManager, otherwise the type table would be built without
    // these classes on a first run.
    const std::vector<JxDTI*>& classes = wideClasses();
    sResource& m = makeManager();
    for (const JxDTI* type : classes) {
        const sResource::TypeInfo* info = m.findTypeInfo(type);
        ASSERT_NE(info, nullptr) << type->getName();
        // EXPECT_STREQ accepts null only against null, so this tells a class that could not be
        // asked for its extension from one that answered an empty string.
        EXPECT_STREQ(info->mExt, nullptr);
    }
    // The classes the tests define keep their entries too.
    for (const JxDTI* type : {&rResTestText::DTI, &rResTestBlob::DTI, &rResTestPack::DTI})
        EXPECT_NE(m.findTypeInfo(type), nullptr) << type->getName();
    // Parents come before their children, siblings in their order.
    auto position = [&](const JxDTI* type) {
        for (uint32_t i = 0; i < m.getTypeCount(); ++i)
            if (m.getTypeInfo(i).mpType == type) return i;
        // A missing class gets the position behind the last entry. A missing child would therefore
        // pass the order checks below, which is why the loop above first asserts that every class
        // has an entry.
        return m.getTypeCount();
    };
    // The loop starts at the first chain record, so the first pair compared is 299 and 300, where
    // the chain leaves the row of siblings.
    for (uint32_t n = kWideClasses; n < classes.size(); ++n)
        EXPECT_LT(position(classes[n - 1]), position(classes[n])) << n;
    EXPECT_LT(position(classes[0]), position(classes[1]));
}

TEST_F(ResourceSystem, ExtensionLookupIgnoresCaseAndPrefersNonWeakClasses) {
    sResource& m = makeManager();
    struct Case {
        const char* ext;
        bool native;
        const JxDTI* base;
        const JxDTI* expected;
    };
    // Three things have to agree: the extension without regard to case, the native bit, and
    // descent from the base class where one is given. "rte" is refused below rResTestText although
    // another class owns that extension.
    const Case cases[] = {
        {"rtt", false, nullptr, &rResTestText::DTI},
        {"RTT", false, nullptr, &rResTestText::DTI},
        {"rtt", false, &rResTestWeakText::DTI, &rResTestWeakText::DTI},  // the only one below
        {"rtn", true, nullptr, &rResTestNative::DTI},
        {"rtn", false, nullptr, nullptr},  // native class, non-native file
        {"rte", false, &rResTestText::DTI, nullptr},
        {"none", false, nullptr, nullptr},
        // The weak class comes first but only counts when nothing else matches.
        {"rtw", false, nullptr, &rResTestStrongChild::DTI},
        {"RTW", false, &rResTestWeakParent::DTI, &rResTestStrongChild::DTI},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.findTypeByExtension(c.ext, c.native, c.base), c.expected) << c.ext;
    }
}

TEST_F(ResourceSystem, FileNamesUseTheFolderPathAndExtension) {
    sResource& m = makeManager();
    JxString name;
    EXPECT_TRUE(m.makeFilePathForType(&name, &rResTestText::DTI, "tex\\a"));
    EXPECT_STREQ(name.c_str(), (std::string(m.getResourcePath()) + "\\tex\\a.rtt").c_str());
    // The class's native bit selects the folder: rResTestNative files are looked for under the
    // native path, other classes' files under the resource path.
    EXPECT_TRUE(m.makeFilePathForType(&name, &rResTestNative::DTI, "n"));
    EXPECT_STREQ(name.c_str(), (std::string(m.getNativePath()) + "\\n.rtn").c_str());
    // On failure this function leaves the output as it was, both for a class without an entry and
    // for a refused path. makeFilePath behaves differently and empties its output, as the last two
    // checks show.
    JxString untouched("keep");
    EXPECT_FALSE(m.makeFilePathForType(&untouched, &rResTestAbstract::DTI, "x"));
    EXPECT_FALSE(m.makeFilePathForType(&untouched, &rResTestText::DTI, "..\\x"));
    EXPECT_STREQ(untouched.c_str(), "keep");
    EXPECT_FALSE(m.makeFilePathForType(nullptr, &rResTestText::DTI, "x"));
    EXPECT_FALSE(m.makeFilePath(&name, nullptr));
    EXPECT_TRUE(name.empty());
}

// --- direct loads -----------------------------------------------------------------------------------------

TEST_F(ResourceSystem, LoadNowLoadsOnceAndSharesByKey) {
    sResource& m = makeManager();
    writeResource("tex/a.rtt", "RTT hello");
    cResource* a = m.getResource(&rResTestText::DTI, "tex\\a", sResource::kLoadNow);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getState(), cResource::kStateLoaded);
    // The serial counter starts at 1 and is advanced before it is stored, so the first load of a
    // manager writes 2 and smaller tags mean that no load has ended well.
    EXPECT_GE(a->getTag(), 2u);
    EXPECT_EQ(a->getSize(), 9u);
    EXPECT_STREQ(a->getPath(), "tex\\a");
    EXPECT_EQ(a->getID(), sResource::makeKey(&rResTestText::DTI, "tex\\a"));
    EXPECT_EQ(static_cast<rResTestText*>(a)->mData, "RTT hello");
    // With kLoadNow the completion step runs on the requesting thread too, not on the loader
    // thread.
    EXPECT_EQ(ResTestCounters::completeThread.load(), os::currentThreadId());

    // Same resource whatever the spelling of the separators; one load.
    cResource* b = m.getResource(&rResTestText::DTI, "\\tex\\\\a", sResource::kLoadNow);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(ResTestCounters::loads.load(), 1);
    // find hands out a reference of its own. The count goes from 2 to 3, and that is why three
    // releases follow before the object is destroyed.
    EXPECT_EQ(m.find(a->getID()), a);
    EXPECT_EQ(a->getRefCount(), 3);
    m.release(a);
    m.release(a);
    m.release(a);
    EXPECT_EQ(ResTestCounters::destroyed.load(), 1);
}

TEST_F(ResourceSystem, EachLoadGetsALargerSerial) {
    sResource& m = makeManager();
    writeResource("a.rtt", "RTT a");
    writeResource("b.rtt", "RTT b");
    cResource* a = m.getResource(&rResTestText::DTI, "a", sResource::kLoadNow);
    cResource* b = m.getResource(&rResTestText::DTI, "b", sResource::kLoadNow);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The tag orders loads in time: a resource loaded later carries the larger number.
    EXPECT_GT(b->getTag(), a->getTag());
    a->release();
    b->release();
}

TEST_F(ResourceSystem, ReleasingTheLastReferenceForgetsTheResource) {
    sResource& m = makeManager();
    writeResource("a.rtt", "RTT a");
    cResource* a = m.getResource(&rResTestText::DTI, "a", sResource::kLoadNow);
    ASSERT_NE(a, nullptr);
    // The key is copied now because the object is deleted by the last release and must not be read
    // after it.
    const uint64_t key = a->getID();
    // The count goes to 2, so the first release below only lowers it to 1 and destroys nothing;
    // the second removes the table entry and deletes the object.
    EXPECT_TRUE(a->addRef());
    a->release();
    EXPECT_EQ(ResTestCounters::destroyed.load(), 0);
    a->release();
    EXPECT_EQ(ResTestCounters::destroyed.load(), 1);
    EXPECT_EQ(m.find(key), nullptr);
    cResource* again = m.getResource(&rResTestText::DTI, "a", sResource::kLoadNow);
    ASSERT_NE(again, nullptr);
    // The second request finds no entry and reads the file again, hence two loads in total.
    EXPECT_EQ(ResTestCounters::loads.load(), 2);
    again->release();
}

TEST_F(ResourceSystem, FailedLoadsAnswerNullAndLeaveNothingInTheTable) {
    sResource& m = makeManager();
    writeResource("empty.rtt", "");
    writeResource("bad.rtt", "XYZ not a text");
    writeResource("nocomplete.rtt", "RTTnocomplete");
    // The four cases fail at different points: there is no file, the file has no bytes, or the
    // class turns the content down. The caller sees null in each case and no key stays behind.
    const char* paths[] = {"missing", "empty", "bad", "nocomplete"};
    for (const char* path : paths) {
        EXPECT_EQ(m.getResource(&rResTestText::DTI, path, sResource::kLoadNow), nullptr) << path;
        EXPECT_EQ(m.find(sResource::makeKey(&rResTestText::DTI, path)), nullptr) << path;
    }
    // Every instance built for them was deleted.
    EXPECT_EQ(ResTestCounters::destroyed.load(), 4);
}

// A file that is there but does not load says so once, naming the file, however often it is
// asked for (at once or through the loader thread); a missing file is no damage and says nothing.
TEST_F(ResourceSystem, DamagedFilesAreReportedOnceEachAndMissingOnesNot) {
    sResource& m = makeManager();
    writeResource("empty.rtt", "");
    writeResource("bad.rtt", "XYZ not a text");
    writeResource("sub/nocomplete.rtt", "RTTnocomplete");
    writeResource("good.rtt", "RTT good");
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        for (const char* path : {"missing", "empty", "bad", "sub\\nocomplete"})
            EXPECT_EQ(m.getResource(&rResTestText::DTI, path, sResource::kLoadNow), nullptr);
        // A queued request answers an object before its load has been tried, so failure shows in
        // the state and not as null. The requester still owns a reference and has to release it.
        cResource* queued = m.getResource(&rResTestText::DTI, "bad", sResource::kLoadQueue);
        ASSERT_NE(queued, nullptr);
        EXPECT_TRUE(resWaitUntil([&] { return queued->isFailed(); }));
        queued->release();
        cResource* good = m.getResource(&rResTestText::DTI, "good", sResource::kLoadNow);
        ASSERT_NE(good, nullptr);
        good->release();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    auto count = [&](const std::string& text) {
        size_t n = 0;
        // The search resumes one character behind each hit, so every occurrence is counted.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    // Three files are damaged and each gives one line. "bad.rtt" is asked for six times, three
    // directly and three through the queue, and must still appear once; the total also rules out
    // any other output.
    EXPECT_EQ(count("\n"), 3u) << log;
    for (const char* file :
         {"/resource/empty.rtt\"", "/resource/bad.rtt\"", "/resource/sub/nocomplete.rtt\""})
        EXPECT_EQ(count(mRoot.path() + file + " is damaged and does not load"), 1u) << file << log;
    EXPECT_EQ(count("missing"), 0u) << log;
    EXPECT_EQ(count("good"), 0u) << log;
}

TEST_F(ResourceSystem, RefusedPathsAndTypesCreateNothing) {
    sResource& m = makeManager();
    // This file really exists one level above the resource folder, so a path that escaped through
    // ".." would find something to load and the test would notice.
    mRoot.write("outside.rte", "x");
    const char* paths[] = {"..\\outside", "C:\\x", "/etc/passwd", "a\\..\\..\\outside"};
    for (const char* path : paths) {
        // 0x41 is kLoadNow with kCreateIfMissing, the combination that would create directories
        // and an empty resource if the path were accepted.
        EXPECT_EQ(m.getResource(&rResTestEmpty::DTI, path, 0x41), nullptr) << path;
        EXPECT_EQ(m.createNamed(&rResTestEmpty::DTI, path, 0, 2), nullptr) << path;
    }
    EXPECT_EQ(m.getResource(&rResTestAbstract::DTI, "x", sResource::kLoadNow), nullptr);
    EXPECT_EQ(m.getResource(&JxStream::DTI, "x", sResource::kLoadNow), nullptr);
    EXPECT_EQ(m.getResource(nullptr, "x", sResource::kLoadNow), nullptr);
    // No directory was made for them (flag 0x40 creates directories only under the root).
    EXPECT_FALSE(mRoot.exists("resource"));
}

TEST_F(ResourceSystem, CreateIfMissingBuildsEmptyResourcesOnlyWhenAllowedAndBuilt) {
    sResource& m = makeManager();
    // Allowed class, flag 0x41: created empty, loaded, its directories made under the root.
    cResource* e = m.getResource(&rResTestEmpty::DTI, "sub\\dir\\e", 0x41);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getState(), cResource::kStateLoaded);
    EXPECT_GE(e->getTag(), 2u);
    EXPECT_TRUE(mRoot.exists("resource/sub/dir"));
    e->release();
    // Without flag 0x40, or for a class that does not allow it: failed.
    EXPECT_EQ(m.getResource(&rResTestEmpty::DTI, "e2", sResource::kLoadNow), nullptr);
    // rResTestText does not carry kAttrAllowEmpty, so the create flag alone does not turn a
    // missing file into an empty resource. Both the flag and the attribute are required.
    EXPECT_EQ(m.getResource(&rResTestText::DTI, "e3", 0x41), nullptr);
    // A class whose createEmpty fails is not reported loaded.
    rResTestEmpty::sCreateEmptyResult = false;
    // An instance whose createEmpty answers false must end like any failed load: null for the
    // caller and no entry under its key.
    EXPECT_EQ(m.getResource(&rResTestEmpty::DTI, "e4", 0x41), nullptr);
    EXPECT_EQ(m.find(sResource::makeKey(&rResTestEmpty::DTI, "e4")), nullptr);
}

TEST_F(ResourceSystem, LookUpOnlyNeverCreates) {
    sResource& m = makeManager();
    writeResource("a.rtt", "RTT a");
    // The file is there and would load, yet the request answers null because the table has no
    // entry. After a normal load the same request answers the shared object with one more
    // reference.
    EXPECT_EQ(m.getResource(&rResTestText::DTI, "a", sResource::kLookUpOnly), nullptr);
    EXPECT_EQ(ResTestCounters::loads.load(), 0);
    cResource* a = m.getResource(&rResTestText::DTI, "a", sResource::kLoadNow);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(m.getResource(&rResTestText::DTI, "a", sResource::kLookUpOnly), a);
    EXPECT_EQ(a->getRefCount(), 2);
    a->release();
    a->release();
}

TEST_F(ResourceSystem, RequestFlagsSetTheirAttributeBits) {
    sResource& m = makeManager();
    writeResource("a.rtt", "RTT a");
    writeResource("b.rtt", "RTT b");
    cResource* a = m.getResource(&rResTestText::DTI, "a",
                                 sResource::kLoadNow | sResource::kMark | sResource::kHDDCache |
                                     sResource::kQuality4);
    ASSERT_NE(a, nullptr);
    // The comparison is exact: kLoadNow and the quality flag leave no trace in the attributes, and
    // the class adds none of its own.
    EXPECT_EQ(a->getAttr(), cResource::kAttrMarked | cResource::kAttrHDDCache);
    EXPECT_EQ(a->getQuality(), 4u);
    // This setting acts like kHDDCache on every request made while it is on, so the next one
    // carries the attribute without asking for it.
    m.mForceHDDCache = true;
    cResource* b = m.getResource(&rResTestText::DTI, "b", sResource::kLoadNow);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getAttr(), cResource::kAttrHDDCache);
    a->release();
    b->release();
}

TEST_F(ResourceSystem, NamedEntriesAreEmptyAndShared) {
    sResource& m = makeManager();
    // 0x8000 is kQuality4, but a request for a named entry does not pass its quality flags on, so
    // the entry keeps quality 2.
    cResource* n = m.getResource(&rResTestText::DTI, "named", sResource::kCreateNamed | 0x8000);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getState(), 0u);
    EXPECT_EQ(n->getQuality(), 2u);  // named entries keep the default quality
    EXPECT_EQ(n->getSize(), 0u);
    EXPECT_EQ(n->getAttr(), cResource::kAttrNamed);
    EXPECT_EQ(ResTestCounters::loads.load(), 0);
    // The leading backslash is dropped, so this is the same key and the existing entry is
    // answered. Size 77 and quality 3 count only for an entry that has to be made, as "sized"
    // shows.
    cResource* same = m.createNamed(&rResTestText::DTI, "\\named", 77, 3);
    EXPECT_EQ(same, n);
    EXPECT_EQ(n->getRefCount(), 2);
    cResource* sized = m.createNamed(&rResTestText::DTI, "sized", 77, 3);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->getSize(), 77u);
    EXPECT_EQ(sized->getQuality(), 3u);
    n->release();
    n->release();
    sized->release();
}

TEST_F(ResourceSystem, FailedEntryFoundLaterIsUnlinkedAndLoadedAnew) {
    sResource& m = makeManager();
    cResource* old = m.createNamed(&rResTestText::DTI, "a", 0, 2);
    ASSERT_NE(old, nullptr);
    // Marking an entry failed does not take it out of the table. The next request that meets it
    // unlinks it, after which a new object can be entered under the same key.
    m.markFailed(old);
    writeResource("a.rtt", "RTT a");
    cResource* fresh = m.getResource(&rResTestText::DTI, "a", sResource::kLoadNow);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(fresh->isLoaded());
    // The holder of the failed one still holds a valid object.
    EXPECT_TRUE(old->isAlive());
    EXPECT_EQ(old->getRefCount(), 1);
    // This look-up takes a reference as well, so the fresh object is released twice and the old
    // one once.
    EXPECT_EQ(m.find(fresh->getID()), fresh);
    fresh->release();
    fresh->release();
    old->release();
}

TEST_F(ResourceSystem, DroppedEntriesAreNotHandedOut) {
    sResource& m = makeManager();
    cResource* r = m.createNamed(&rResTestText::DTI, "d", 0, 2);
    ASSERT_NE(r, nullptr);
    r->addStateBits(cResource::kStateDropped);
    EXPECT_TRUE(r->isDropped());
    // The dropped object is still valid for its holder but is no longer given out. Finding it also
    // unlinks it, so the request below can enter a new object under the key.
    EXPECT_EQ(m.find(r->getID()), nullptr);
    cResource* other = m.createNamed(&rResTestText::DTI, "d", 0, 2);
    EXPECT_NE(other, r);
    other->release();
    r->release();
}

TEST_F(ResourceSystem, AddRefOnADeadResourceIsAnErrorNotARevival) {
    sResource& m = makeManager();
    // The object lives on the stack and its count is forced to 0. If release treated it as a last
    // reference it would delete memory that was never allocated.
    rResTestText dead;
    dead.forceRefCount(0);
    EXPECT_FALSE(m.addRef(&dead));
    EXPECT_EQ(dead.getRefCount(), 0);
    EXPECT_FALSE(dead.addRef());
    m.release(&dead);  // nothing to drop: not deleted a second time
    EXPECT_EQ(dead.getRefCount(), 0);
    EXPECT_FALSE(m.addRef(nullptr));
}

TEST_F(ResourceSystem, CreateFromStreamLoadsOnceAndSharesWithoutReading) {
    sResource& m = makeManager();
    char text[] = "RTT from memory";
    JxMemoryStream stream(text, uint32_t(strlen(text)), JxMemoryStream::kModeRead);
    cResource* r = m.createFromStream(&stream, &rResTestText::DTI, "mem", 3);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isLoaded());
    EXPECT_EQ(r->getSize(), strlen(text));
    // Resources built from a stream are marked as named, since no file of their own stands behind
    // them.
    EXPECT_EQ(r->getAttr(), cResource::kAttrNamed);
    EXPECT_EQ(r->getQuality(), 3u);
    JxMemoryStream again(text, uint32_t(strlen(text)), JxMemoryStream::kModeRead);
    EXPECT_EQ(m.createFromStream(&again, &rResTestText::DTI, "mem", 3), r);
    // The stream position is still 0: the key is checked before any data is read. An archive
    // loader that shares an entry must therefore skip its bytes itself.
    EXPECT_EQ(again.tell(), 0u);
    EXPECT_EQ(ResTestCounters::loads.load(), 1);

    char bad[] = "nope";
    JxMemoryStream badStream(bad, 4, JxMemoryStream::kModeRead);
    EXPECT_EQ(m.createFromStream(&badStream, &rResTestText::DTI, "bad", 2), nullptr);
    EXPECT_EQ(m.find(sResource::makeKey(&rResTestText::DTI, "bad")), nullptr);
    JxMemoryStream emptyStream(bad, 0, JxMemoryStream::kModeRead);
    EXPECT_EQ(m.createFromStream(&emptyStream, &rResTestText::DTI, "zero", 2), nullptr);
    r->release();
    r->release();
}

// Empty data is never offered to a class's load, even one that would take it.
TEST_F(ResourceSystem, EmptyDataFailsWithoutALoad) {
    sResource& m = makeManager();
    writeResource("e/empty.rtb", "");
    EXPECT_EQ(m.getResource(&rResTestBlob::DTI, "e\\empty", sResource::kLoadNow), nullptr);
    // An array needs at least one element in C++; the stream is given length 0, so the byte is
    // never part of the data.
    char none[1] = {};
    JxMemoryStream empty(none, 0, JxMemoryStream::kModeRead);
    EXPECT_EQ(m.createFromStream(&empty, &rResTestBlob::DTI, "e\\stream", 2), nullptr);
    // The load counter is the real check here. A null answer alone could also come from a class
    // that looked at the empty data and refused it.
    EXPECT_EQ(ResTestCounters::loads.load(), 0);
    EXPECT_EQ(m.find(sResource::makeKey(&rResTestBlob::DTI, "e\\stream")), nullptr);
    EXPECT_EQ(m.find(sResource::makeKey(&rResTestBlob::DTI, "e\\empty")), nullptr);
}

TEST_F(ResourceSystem, RequestsByFileNameMapExtensionsToClasses) {
    sResource& m = makeManager();
    writeResource("tex/a.rtt", "RTT by file");
    mRoot.write("nativePC/n.rtn", "native");
    mRoot.write("elsewhere/c.rtt", "RTT copied");
    const std::string root = mRoot.path();

    // No class is named: the extension selects it, and the path is what remains once the resource
    // folder and the extension are taken off.
    cResource* a = m.getResourceByFile((root + "/resource/tex/a.rtt").c_str(), nullptr,
                                       sResource::kLoadNow);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getDTI(), &rResTestText::DTI);
    EXPECT_STREQ(a->getPath(), "tex\\a");

    cResource* n = m.getResourceByFile((root + "/nativePC/n.rtn").c_str(), nullptr,
                                       sResource::kLoadNow);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getDTI(), &rResTestNative::DTI);

    // The file lies outside both folders, so it is first copied to the "temp" folder under the
    // resource path. The resource is then known as "temp\\c", and the original place plays no part
    // in its key.
    cResource* c = m.getResourceByFile((root + "/elsewhere/c.rtt").c_str(), nullptr,
                                       sResource::kLoadNow);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getPath(), "temp\\c");
    EXPECT_TRUE(mRoot.exists("resource/temp/c.rtt"));
    EXPECT_EQ(static_cast<rResTestText*>(c)->mData, "RTT copied");

    // A folder whose name only begins like the resource folder's is elsewhere too.
    mRoot.write("resourceX/tex/d.rtt", "RTT beside");
    cResource* d = m.getResourceByFile((root + "/resourceX/tex/d.rtt").c_str(), nullptr,
                                       sResource::kLoadNow);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->getPath(), "temp\\d");
    d->release();

    // A name without an extension, an extension that no class claims and a null name all end in
    // null, because no class can be chosen for them.
    EXPECT_EQ(m.getResourceByFile((root + "/resource/noext").c_str(), nullptr, 1), nullptr);
    EXPECT_EQ(m.getResourceByFile((root + "/resource/x.unknown").c_str(), nullptr, 1), nullptr);
    EXPECT_EQ(m.getResourceByFile(nullptr, nullptr, 1), nullptr);
    a->release();
    n->release();
    c->release();
}

// A resource that finds no free slot in its 68 probe slots works but is not shared. Keys that
// differ only in the class id share every probe bucket, so 69 classes fill them.
constexpr uint32_t kProbeClasses = 70;
// The records differ only in name and class id, and all of them create rResTestText objects. Keys
// are built from the record that was requested and not from the object made, so one path gives 70
// different keys.
JxDTI* probeClass(uint32_t i) {
    struct Records {
        char names[kProbeClasses][32];
        JxDTI records[kProbeClasses];
        Records() {
            for (uint32_t n = 0; n < kProbeClasses; ++n) {
                snprintf(names[n], sizeof(names[n]), "rResTestProbe%02u", n);
                new (&records[n]) JxDTI(names[n], &rResTestText::DTI, sizeof(rResTestText), 0,
                                        0, 0);
                records[n].registerRecord();
                // The creator makes these classes usable in createNamed; without one no instance
                // could be built.
                records[n].setCreator(&jxCreateInstance<rResTestText>);
            }
        }
    };
    static Records* records = new Records;
    return &records->records[i];
}

TEST_F(ResourceSystem, FullProbeLeavesTheResourceOutsideTheTable) {
    // All records are registered before the manager builds its type table.
    for (uint32_t i = 0; i < kProbeClasses; ++i) probeClass(i);
    sResource& m = makeManager();
    std::vector<cResource*> held;
    // 17 probes of 4 slots give 68 places. A bucket number takes 11 bits and the largest shift is
    // 16, so only key bits 0 to 26 matter and the class id from bit 32 up has no influence. The
    // path must have a CRC whose 17 shifts name different buckets: if the low 27 bits were zero,
    // all probes would hit bucket 0 and the fifth entry would already be left out.
    for (uint32_t i = 0; i < sResource::kProbeCount * sResource::kBucketSlots; ++i) {
        cResource* r = m.createNamed(probeClass(i), "same", 0, 2);
        ASSERT_NE(r, nullptr);
        held.push_back(r);
        EXPECT_EQ(m.find(r->getID()), r) << i;
        // Gives back the reference taken by find, so each held entry is left with exactly one.
        r->release();
    }
    // Index 68 is the first class that finds all its slots taken.
    const uint32_t last = sResource::kProbeCount * sResource::kBucketSlots;
    cResource* outside = m.createNamed(probeClass(last), "same", 0, 2);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(m.find(outside->getID()), nullptr);
    // The first object could not be entered, so this request does not find it and builds another
    // one with the same key.
    cResource* second = m.createNamed(probeClass(last), "same", 0, 2);
    EXPECT_NE(second, outside);
    // Releasing the outsiders touches no slot of another resource.
    outside->release();
    second->release();
    for (cResource* r : held) {
        // An outsider's release must not clear a slot merely because it lies on its probe path.
        // Each entry is looked up again to prove that it survived, and that extra reference is
        // returned at once.
        EXPECT_EQ(m.find(r->getID()), r);
        r->release();
    }
    for (cResource* r : held) r->release();
}

// --- properties ----------------------------------------------------------------------------------------------

TEST_F(ResourceSystem, PropertiesPublishGroupsPathsAndTheTypeTable) {
    sResource& m = makeManager();
    JxPropertyList list;
    m.registerProperties(&list);
    // An empty name closes the group opened before it, so the order of this list is part of what
    // is checked. "RemoteResourceConvert" is opened and closed with nothing in between.
    const char* names[] = {"Load",          "mAutoUpdate",    "mOptimizeEnable",
                           "mForceHDDCache", "mForceBackGround", "",
                           "BuildResource", "Build Archive",  "mBuildComplete",
                           "",              "Path",           "mRootDirectory",
                           "mResourceFolder", "mNativeFolder", "mResourcePath",
                           "mNativePath",   "",               "RemotePC",
                           "mRemoteConvert", "",              "RemoteResourceConvert",
                           "",              "TypeInfo",       "mTypeInfo",
                           ""};
    // Asserted, not just expected: the loop below indexes the list by position and must not run
    // past its end.
    ASSERT_EQ(list.getCount(), std::size(names));
    for (uint32_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(list.getAt(i)->mName, names[i]);
    const JxProperty* types = list.findPropertyByName("mTypeInfo");
    EXPECT_EQ(types->mAttr, 0x0023);
    EXPECT_EQ(types->mCount, m.getTypeCount());
    EXPECT_STREQ(list.findPropertyByName("mResourceFolder")->getString(), "resource");
    EXPECT_STREQ(list.findPropertyByName("mNativeFolder")->getString(), "nativePC");
    EXPECT_EQ(list.findPropertyByName("Build Archive")->mAttr, 0x000a);
    list.releaseAll();

    const sResource::TypeInfo* info = m.findTypeInfo(&rResTestNative::DTI);
    ASSERT_NE(info, nullptr);
    JxPropertyList typeList;
    // registerProperties is not const while the table is given out read-only, hence the cast; the
    // values are only read here.
    const_cast<sResource::TypeInfo*>(info)->registerProperties(&typeList);
    EXPECT_EQ(typeList.findPropertyByName("mAttr")->getU32(), cResource::kAttrNative);
    EXPECT_STREQ(typeList.findPropertyByName("mExt")->getString(), "rtn");
    EXPECT_STREQ(typeList.findPropertyByName("mName")->getString(), "rResTestNative");
    EXPECT_STREQ(typeList.findPropertyByName("mSuper")->getString(), "cResource");
    EXPECT_EQ(typeList.findPropertyByName("mSize")->getU32(), sizeof(rResTestNative));
    typeList.releaseAll();
}

// --- archive building -----------------------------------------------------------------------------------

// A data archive of test blobs named "<prefix>\\<n>" with n bytes each, n from 1 to count.
std::vector<uint8_t> makeBlobArchive(const std::string& prefix, uint32_t count) {
    // The archive is built in memory, so the caller can write the same kind of file to any place
    // it wants to test.
    VectorStream out;
    ArchiveWriter writer;
    EXPECT_EQ(writer.begin(&out, count), nullptr);
    // Counting starts at 1 because an entry of 0 bytes would fail to load, as empty data does
    // everywhere else.
    for (uint32_t n = 1; n <= count; ++n) {
        const std::vector<uint8_t> data = makeTestBytes(n, n);
        EXPECT_EQ(writer.add((prefix + "\\" + std::to_string(n)).c_str(), rResTestBlob::DTI.getId(),
                             2, data.data(), n),
                  nullptr);
    }
    EXPECT_EQ(writer.finish(), nullptr);
    return out.bytes;
}

// Every "*.arc.xml" below the resource folder, in sub-folders too and in any letter case,
// names an archive of the native folder; building loads each once and keeps none. Files of
// other kinds and folders or files starting with '.' are passed over.
TEST_F(ResourceSystem, BuildArchiveLoadsEveryDescribedArchiveOnce) {
    struct Archive {
        const char* description;  // under the resource folder; null for none
        const char* path;         // the archive's path
        uint32_t entries;
        bool built;
    };
    // The entry counts are picked so that the total gives the culprit away. Only 2 and 3 add up to
    // the expected 5; any archive loaded by mistake adds at least 4, and no other selection from
    // these sizes gives 5.
    const Archive archives[] = {
        {"top.arc.xml", "top", 2, true},
        {"stage/s01/deep.ARC.XML", "stage\\s01\\deep", 3, true},
        {"stage/two.arc.xml.bak", "stage\\two", 4, false},
        {"stage/three.arc", "stage\\three", 10, false},  // not the built entries' sum
        {nullptr, "none", 6, false},
        {".hidden/h.arc.xml", ".hidden\\h", 7, false},
        {"stage/.dot.arc.xml", "stage\\.dot", 8, false},
        {"a.b.arc.xml", "a", 9, false},  // "b.arc.xml" follows the first '.'
    };
    uint32_t expected = 0;
    // Every archive is written to the native folder, including those that must not be built. A
    // wrong match on its description would therefore load real entries and raise the counter.
    for (const Archive& a : archives) {
        if (a.description) writeResource(a.description, "<archive/>");
        std::string file = std::string("nativePC/") + a.path + ".arc";
        const std::vector<uint8_t> bytes =
            makeBlobArchive(std::string("blob\\") + a.path, a.entries);
        mRoot.write(file, bytes.data(), bytes.size());
        if (a.built) expected += a.entries;
    }
    sResource& m = makeManager();
    JxPropertyList list;
    m.registerProperties(&list);
    const JxProperty* build = list.findPropertyByName("Build Archive");
    ASSERT_NE(build, nullptr);
    // Firing the property's event runs the build just as a direct call to buildArchives does.
    build->fireEvent(0);
    EXPECT_TRUE(m.mBuildComplete);
    EXPECT_EQ(uint32_t(ResTestCounters::loads.load()), expected);
    // As many entries were destroyed as were loaded, so the build holds on to none of them; the
    // look-ups that follow confirm that the archives are gone as well.
    EXPECT_EQ(uint32_t(ResTestCounters::destroyed.load()), expected);
    for (const Archive& a : archives)
        EXPECT_EQ(m.getResource(&rArchive::DTI, a.path, sResource::kLookUpOnly), nullptr) << a.path;

    // Built again, the archives load again.
    m.mBuildComplete = false;
    m.buildArchives();
    EXPECT_TRUE(m.mBuildComplete);
    // Nothing was kept from the first run, so the same 5 entries are read again and the count
    // reaches 10. Had a reference been left over, the second run would have shared it and loaded
    // less.
    EXPECT_EQ(uint32_t(ResTestCounters::loads.load()), 2 * expected);
    list.releaseAll();
}

TEST(ResourceSystemRemoteInfo, NamesAreCutAtSixtyThreeCharacters) {
    sResource::RemoteInfo info;
    EXPECT_FALSE(info.mEnable);
    EXPECT_STREQ(info.mFileName, "remote.xml");
    EXPECT_EQ(info.mFileNameLength, 10u);
    JxPropertyList list;
    info.registerProperties(&list);
    const std::string longName(80, 'p');
    JxString value(longName.c_str());
    // Setting the property goes through setPCName, which copies at most 63 of the 80 characters,
    // ends the text and stores the shortened length.
    list.findPropertyByName("mPCName")->setCString(&value);
    EXPECT_EQ(info.mPCNameLength, 63u);
    EXPECT_EQ(std::string(info.mPCName), longName.substr(0, 63));
    JxString folder("share");
    list.findPropertyByName("mFolderName")->setCString(&folder);
    EXPECT_STREQ(list.findPropertyByName("mFolderName")->getString(), "share");
    EXPECT_EQ(info.mFolderNameLength, 5u);
    list.releaseAll();
}

// The "resource" property type: written as class name and path, read by requesting.
struct ResourceHolder {
    cResource* plain = nullptr;
    // Reached through get and set, unlike plain, which the property type writes directly. The two
    // differ in who owns the reference.
    cResource* viaSetter = nullptr;
    // Answers the pointer without adding a reference, so the caller must not release it.
    static cResource* get(void* owner) { return static_cast<ResourceHolder*>(owner)->viaSetter; }
    static void set(void* owner, cResource* r) {
        auto* h = static_cast<ResourceHolder*>(owner);
        // The new reference is taken before the old one is dropped. If the same resource is set
        // again with a count of 1, the opposite order would delete it before it could be kept.
        if (r) r->addRef();
        if (h->viaSetter) h->viaSetter->release();
        h->viaSetter = r;
    }
};

TEST_F(ResourceSystem, ResourcePropertyTypeWritesClassAndPathAndReadsByRequest) {
    makeManager();
    writeResource("a.rtt", "RTT a");
    writeResource("b.rtt", "RTT b");
    // The handler is looked up after makeManager because the manager owns the "resource" property
    // type.
    JxCustomPropertyType* handler = findCustomPropertyType("resource");
    ASSERT_NE(handler, nullptr);

    ResourceHolder holder;
    JxProperty plain;
    plain.initCustom(&holder, "plain", "resource", &holder.plain, 0, 0);
    JxPropertyStringPair pairs[JxCustomPropertyType::kMaxPairs];
    // An empty pointer is still written as two pairs, with "null" as the class and an empty path.
    ASSERT_EQ(handler->toStrings(plain, pairs), 2u);
    EXPECT_STREQ(pairs[0].mName, "rtype");
    EXPECT_STREQ(pairs[0].mValue, "null");
    EXPECT_STREQ(pairs[1].mValue, "");

    JxPropertyStringPair readA[] = {{"rtype", "rResTestText"}, {"path", "a"}};
    handler->fromStrings(plain, readA, 2);
    ASSERT_NE(holder.plain, nullptr);
    cResource* a = holder.plain;
    // A directly written pointer takes over the reference of the request, so the count is 1 and
    // the holder has to release it in the end.
    EXPECT_EQ(a->getRefCount(), 1);
    ASSERT_EQ(handler->toStrings(plain, pairs), 2u);
    EXPECT_STREQ(pairs[0].mValue, "rResTestText");
    EXPECT_STREQ(pairs[1].mValue, "a");
    // Reading another drops the held one's reference.
    JxPropertyStringPair readB[] = {{"rtype", "rResTestText"}, {"path", "b"}};
    handler->fromStrings(plain, readB, 2);
    // The first resource has been deleted by now, so its pointer is only compared and not
    // followed.
    EXPECT_NE(holder.plain, a);
    EXPECT_EQ(ResTestCounters::destroyed.load(), 1);
    // Classes outside the resource tree are not created.
    JxPropertyStringPair readStream[] = {{"rtype", "JxMemoryStream"}, {"path", "b"}};
    handler->fromStrings(plain, readStream, 2);
    // A refused class still replaces the value: the held resource is released and the pointer
    // becomes null.
    EXPECT_EQ(holder.plain, nullptr);

    // Accessor records: the setter keeps its own reference, the request's is dropped.
    JxProperty accessor;
    accessor.initCustomAccessor(&holder, "viaSetter", "resource",
                                jxPropertyFn(&ResourceHolder::get),
                                jxPropertyFn(&ResourceHolder::set), 0, nullptr, nullptr);
    handler->fromStrings(accessor, readA, 2);
    ASSERT_NE(holder.viaSetter, nullptr);
    // The request brings one reference, the setter adds a second, and the handler then drops the
    // first, leaving the setter's own.
    EXPECT_EQ(holder.viaSetter->getRefCount(), 1);
    ASSERT_EQ(handler->toStrings(accessor, pairs), 2u);
    EXPECT_STREQ(pairs[1].mValue, "a");
    // Setting null releases the reference kept by the setter, since the holder has no destructor
    // that would do it.
    ResourceHolder::set(&holder, nullptr);

    // Attribute 0x1000 requests with 0x41: a fileless class is created empty.
    JxProperty create;
    create.initCustom(&holder, "create", "resource", &holder.plain, kJxPropAttrResourceFlags, 0);
    JxPropertyStringPair readE[] = {{"rtype", "rResTestEmpty"}, {"path", "new\\e"}};
    handler->fromStrings(create, readE, 2);
    ASSERT_NE(holder.plain, nullptr);
    EXPECT_TRUE(holder.plain->isLoaded());
    // The holder was written directly, so the test itself gives the last reference back.
    holder.plain->release();
}

}  // namespace
