// Areas reach their shader archives through the resource system.
#include "engine/framework/archive.h"
#include "engine/framework/archive_tool.h"
#include "engine/framework/area.h"
#include "engine/framework/resource_test_support.h"

namespace {

// An area whose type name is chosen by each test, which in turn chooses the archive file that
// loadShaderArchive looks for.
class ArchiveArea : public cArea {
public:
    explicit ArchiveArea(std::string name) : mName(std::move(name)) {}
    const char* getTypeName() override { return mName.c_str(); }
    std::string mName;
};

class AreaArchiveLinkTest : public ResourceManagerTest {
protected:
    // Packs one text resource into nativePC\sa\DX9\<name>.arc.
    void writeShaderArchive(const std::string& name, const std::string& text) {
        // The entry file lies under pack, the root given to createArchive, so its entry path is
        // shader\entry without the pack folder.
        mRoot.write("pack/shader/entry.rtt", text);
        std::filesystem::create_directories(mRoot.path() + "/nativePC/sa/DX9");
        std::string error;
        ASSERT_TRUE(createArchive(mRoot.path() + "/nativePC/sa/DX9/" + name + ".arc", mRoot.path() + "/pack",
                                  {{"rResTestText", "shader/entry.rtt", 2}}, &error, nullptr))
            << error;
    }
    // Calls loadShaderArchive until it answers true (bounded).
    bool waitForStart(cArea& area) {
        // One call is not enough when the file exists, because the archive loads in the
        // background; each further call polls the archive already requested.
        return resWaitUntil([&] { return area.loadShaderArchive(); });
    }
};

TEST_F(AreaArchiveLinkTest, LinkExistsOnlyWhileAResourceSystemDoes) {
    EXPECT_EQ(cArea::getResourceLink(), nullptr);
    makeManager();
    ASSERT_NE(cArea::getResourceLink(), nullptr);
    EXPECT_STREQ(cArea::getResourceLink()->getShaderPlatformName(), "DX9");
    // Destroying the manager has to take the link away as well, or areas would go on asking a
    // resource system that is gone.
    mManager.reset();
    EXPECT_EQ(cArea::getResourceLink(), nullptr);
}

// "aTitle" leads to sa\DX9\Title, which no test step writes, so the very first call must answer
// true without polling.
TEST_F(AreaArchiveLinkTest, AreaWithoutArchiveFileStartsAtOnce) {
    makeManager();
    ArchiveArea area("aTitle");
    EXPECT_TRUE(area.loadShaderArchive());
    EXPECT_EQ(area.getShaderArchive(), nullptr);
}

TEST_F(AreaArchiveLinkTest, AreaWaitsForItsArchiveThenHoldsItUntilReleased) {
    writeShaderArchive("Game", "RTT shader");
    makeManager();
    ArchiveArea area("aGame");
    ASSERT_TRUE(waitForStart(area));
    rArchive* archive = area.getShaderArchive();
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->isLoaded());
    // The packed resource is now known to the manager.
    cResource* entry = mManager->getResource(&rResTestText::DTI, "shader\\entry", sResource::kLookUpOnly);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(static_cast<rResTestText*>(entry)->mData, "RTT shader");
    // Pairs with the getResource call above; the area's hold on the archive is separate and ends
    // with releaseShaderArchive.
    mManager->release(entry);
    area.releaseShaderArchive();
    EXPECT_EQ(area.getShaderArchive(), nullptr);
}

// A failed archive counts as done, yet the area still holds it, so the pointer is not null and has
// to be released like a loaded one.
TEST_F(AreaArchiveLinkTest, FailedArchiveLetsTheAreaStart) {
    mRoot.write("nativePC/sa/DX9/Broken.arc", "not an archive at all");
    makeManager();
    ArchiveArea area("aBroken");
    ASSERT_TRUE(waitForStart(area));
    ASSERT_NE(area.getShaderArchive(), nullptr);
    EXPECT_TRUE(area.getShaderArchive()->isFailed());
    area.releaseShaderArchive();
}

}  // namespace
