/*
 * Checks a single area on its own: its initial values, the archive name made from its class name,
 * the loading and release of its shader archive, and its published properties. Archive tests
 * install a fake resource system through the static link in cArea, which decides which files
 * exist, when loading is done and whether a request succeeds. The fixture takes that link away
 * again, because it is shared by all areas.
 */
#include "engine/framework/area.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/property_list.h"

// An area class of its own record, named as areas are.
class aTestArea : public cArea {
    JX_DECLARE_CLASS(aTestArea)
};
JX_DEFINE_CLASS(aTestArea, cArea, 0);

namespace {

// An area whose class name the test chooses.
class NamedArea : public cArea {
public:
    explicit NamedArea(std::string name) : mName(std::move(name)) {}
    const char* getTypeName() override { return mName.c_str(); }
    std::string mName;
};

TEST(Area, StartsEmpty) {
    NamedArea area("aGame");
    EXPECT_EQ(area.mRno, 0u);
    EXPECT_FALSE(area.mInit);
    EXPECT_EQ(area.mAreaPt, 0);
    EXPECT_EQ(area.getShaderArchive(), nullptr);
    // NamedArea does not override the parent class, so this is the default: directly under the
    // root.
    EXPECT_EQ(area.getParentAreaDTI(), &cArea::DTI);
}

TEST(Area, ArchiveNameFollowsTheClassName) {
    struct Case {
        std::string className;
        std::string archiveName;
    };
    // A leading 'a' goes only when a capital follows, angle brackets become underscores, and the
    // result is cut to 255 characters. "aList<aItem>" first loses its 'a' and then becomes
    // "List_aItem_"; the inner 'a' stays. In ASCII '[' comes right after 'Z', so "a[x" catches a
    // range check that is one too wide.
    const Case cases[] = {
        {"aGame", "Game"}, {"abc", "abc"},  // second character lower-case: the 'a' stays
        {"aB", "B"},       {"a", "a"},
        {"Game", "Game"},  {"aList<aItem>", "List_aItem_"},
        {"a1st", "a1st"},  {"a" + std::string(300, 'X'), std::string(255, 'X')},
        {"aZone", "Zone"}, {"a[x", "a[x"},  // 'Z' is the last upper-case letter
        {"cGame", "cGame"}, {"AGame", "AGame"},  // only a lower-case 'a' is dropped
    };
    for (const Case& c : cases) {
        NamedArea area(c.className);
        EXPECT_EQ(area.getShaderArchiveName(), c.archiveName) << c.className;
    }
    // This class does not override getTypeName, so the same rule is checked on a declared class
    // name.
    aTestArea real;
    EXPECT_STREQ(real.getTypeName(), "aTestArea");
    EXPECT_STREQ(real.getShaderArchiveName(), "TestArea");
}

TEST(Area, ArchiveNameIsCached) {
    NamedArea area("aFirst");
    const char* first = area.getShaderArchiveName();
    area.mName = "aSecond";
    // Both sides are char pointers, so this compares addresses: the name must not be built a
    // second time.
    EXPECT_EQ(area.getShaderArchiveName(), first);
    EXPECT_STREQ(area.getShaderArchiveName(), "First");
}

TEST(Area, WithoutAResourceSystemNoArchiveIsNeeded) {
    cArea::setResourceLink(nullptr);
    NamedArea area("aGame");
    EXPECT_TRUE(area.loadShaderArchive());
    EXPECT_EQ(area.getShaderArchive(), nullptr);
    // Releasing must also work when no archive was obtained and no link is set.
    area.releaseShaderArchive();
}

// A resource system with archive files on a list.
class FakeResources final : public cAreaResourceLink {
public:
    // This name becomes the middle folder of the archive path.
    const char* getShaderPlatformName() override { return "DX9"; }
    bool archiveFileExists(const char* path) override {
        asked.push_back(path);
        return files.count(path) != 0;
    }
    rArchive* requestArchive(const char* path) override {
        requested.push_back(path);
        // The address only serves as a non-null identity to compare. No rArchive object exists
        // behind it, so it must not be dereferenced.
        return giveNothing ? nullptr : reinterpret_cast<rArchive*>(&archiveStorage);
    }
    // One flag answers for any archive, so a test decides when loading counts as finished.
    bool isArchiveDone(rArchive*) override { return done; }
    void releaseArchive(rArchive* archive) override { released.push_back(archive); }

    std::set<std::string> files;
    std::vector<std::string> asked;
    std::vector<std::string> requested;
    std::vector<rArchive*> released;
    bool done = false;
    bool giveNothing = false;
    int archiveStorage = 0;
};

class AreaArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { cArea::setResourceLink(&mResources); }
    // Areas local to a test body are destroyed before this runs, so their releases still reach the
    // fake.
    void TearDown() override { cArea::setResourceLink(nullptr); }
    FakeResources mResources;
};

TEST_F(AreaArchiveTest, MissingArchiveFileLetsTheAreaStartAtOnce) {
    NamedArea area("aGame");
    EXPECT_TRUE(area.loadShaderArchive());
    // The path is the folder "sa", the platform name and the archive name, joined by backslashes,
    // with no extension.
    EXPECT_EQ(mResources.asked, (std::vector<std::string>{"sa\\DX9\\Game"}));
    EXPECT_TRUE(mResources.requested.empty());
    EXPECT_EQ(area.getShaderArchive(), nullptr);
}

TEST_F(AreaArchiveTest, ExistingArchiveIsRequestedOnceAndAwaited) {
    mResources.files.insert("sa\\DX9\\Game");
    {
        // The inner block ends the area's life while the fake can still be inspected.
        NamedArea area("aGame");
        EXPECT_FALSE(area.loadShaderArchive());
        // The second call must ask about the archive it already holds and not request another.
        EXPECT_FALSE(area.loadShaderArchive());
        EXPECT_EQ(mResources.requested.size(), 1u);
        EXPECT_NE(area.getShaderArchive(), nullptr);
        mResources.done = true;  // loaded, or failed: both let the area start
        EXPECT_TRUE(area.loadShaderArchive());
        EXPECT_EQ(mResources.requested.size(), 1u);
    }
    // The destructor releases the archive.
    ASSERT_EQ(mResources.released.size(), 1u);
    EXPECT_EQ(mResources.released[0], reinterpret_cast<rArchive*>(&mResources.archiveStorage));
}

TEST_F(AreaArchiveTest, ReleaseDropsTheArchive) {
    mResources.files.insert("sa\\DX9\\Game");
    NamedArea area("aGame");
    area.loadShaderArchive();
    area.releaseShaderArchive();
    EXPECT_EQ(area.getShaderArchive(), nullptr);
    EXPECT_EQ(mResources.released.size(), 1u);
    // The first release cleared the pointer, so a second one has nothing to give back.
    area.releaseShaderArchive();
    EXPECT_EQ(mResources.released.size(), 1u);
}

TEST_F(AreaArchiveTest, ARequestThatGivesNothingIsRetried) {
    mResources.files.insert("sa\\DX9\\Game");
    mResources.giveNothing = true;
    // With done already true, the false results below can come only from the missing archive and
    // not from waiting.
    mResources.done = true;
    NamedArea area("aGame");
    EXPECT_FALSE(area.loadShaderArchive());
    EXPECT_FALSE(area.loadShaderArchive());
    EXPECT_EQ(mResources.requested.size(), 2u);
    mResources.giveNothing = false;
    // The third request returns an archive that counts as done, so the same call already lets the
    // area start.
    EXPECT_TRUE(area.loadShaderArchive());
}

TEST(Area, PropertiesArePublishedInOrder) {
    NamedArea area("aGame");
    JxPropertyList list;
    area.registerProperties(&list);
    struct Row {
        const char* name;
        uint16_t type;
        uint16_t attributes;
    };
    const Row rows[] = {
        {"Area", kJxPropGroup, kJxPropAttrNoSave},
        {"mInit", kJxPropBool, 1},
        {"mRno", kJxPropU32, 1},
        {"mAreaPt", kJxPropS32, 1},
        {"mpShaderArchive", 0, 2},  // the custom "resource" type (checked below)
        {"", kJxPropGroupEnd, kJxPropAttrNoSave},
    };
    ASSERT_EQ(list.getCount(), std::size(rows));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const JxProperty* p = list.getAt(i);
        EXPECT_STREQ(p->mName, rows[i].name);
        // Type 0 marks a row whose exact type is not compared, as custom types have no fixed
        // number here.
        if (rows[i].type) {
            EXPECT_EQ(p->mType, rows[i].type) << rows[i].name;
        }
        EXPECT_EQ(p->mAttr, rows[i].attributes) << rows[i].name;
    }
    EXPECT_GE(list.getAt(4)->mType, kJxPropCustom);
    // The value changes after registration, which shows that the property reads the field itself
    // and not a copy.
    area.mRno = 7;
    EXPECT_EQ(list.findPropertyByName("mRno")->getU32(), 7u);
    list.releaseAll();
}

}  // namespace
