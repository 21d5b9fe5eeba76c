#include "game/host/data_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/file/file.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/shader_data.h"

namespace {

using os::test::TempDir;

// A directory with the generator's shader data.
class DataCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        datagen::DataSet set(mDir.path());
        ASSERT_TRUE(datagen::generateShaderData(set)) << set.error();
    }
    std::string native(const char* enginePath) const {
        return mDir.native(os::toNativePath(enginePath));
    }
    std::string problem() const { return checkDataDirectory(mDir.path().c_str()); }

    TempDir mDir;
};

TEST_F(DataCheckTest, ChecksTheFilesTheGeneratorWrites) {
    EXPECT_STREQ(kDataShaderFilePath, datagen::kShaderFilePath);
    EXPECT_STREQ(kDataRootShaderArchivePath, datagen::kRootShaderArchivePath);
    EXPECT_EQ(problem(), "");
    // Spelt with a trailing separator, too.
    EXPECT_EQ(checkDataDirectory((mDir.path() + "/").c_str()), "");
}

TEST_F(DataCheckTest, DirectoryThatIsNoneIsNamed) {
    EXPECT_NE(checkDataDirectory(mDir.native("none").c_str()).find("does not exist"),
              std::string::npos);
    mDir.write("plain", "x");
    EXPECT_NE(checkDataDirectory(mDir.native("plain").c_str()).find("is not a directory"),
              std::string::npos);
    EXPECT_NE(checkDataDirectory("").find("empty"), std::string::npos);
    EXPECT_NE(checkDataDirectory(nullptr).find("empty"), std::string::npos);
}

TEST_F(DataCheckTest, MissingOrDamagedFilesAreNamed) {
    const std::string shader = mDir.read(os::toNativePath(kDataShaderFilePath));
    const std::string archive = mDir.read(os::toNativePath(kDataRootShaderArchivePath));
    std::string badMagic = archive;
    badMagic[0] = 'X';
    std::string longTable = archive.substr(0, 8);
    longTable[6] = 40;  // forty entries in an archive of eight bytes
    constexpr bool kRemoved = true;
    struct Case {
        const char* name;
        const char* file;
        std::string contents;
        bool removed;
        const char* expected;
    };
    const Case cases[] = {
        {"no shader file", kDataShaderFilePath, "", kRemoved, "AppShaderPackage.mfx is missing"},
        {"empty shader file", kDataShaderFilePath, "", false, "AppShaderPackage.mfx is corrupt"},
        {"cut shader file", kDataShaderFilePath, shader.substr(0, 64), false,
         "AppShaderPackage.mfx is corrupt"},
        {"text for a shader file", kDataShaderFilePath, "[not a shader file]\n", false,
         "AppShaderPackage.mfx is corrupt"},
        {"no root archive", kDataRootShaderArchivePath, "", kRemoved, "root.arc is missing"},
        {"short root archive", kDataRootShaderArchivePath, "ARC", false, "root.arc is corrupt"},
        {"root archive magic", kDataRootShaderArchivePath, badMagic, false, "root.arc is corrupt"},
        {"root archive table", kDataRootShaderArchivePath, longTable, false, "root.arc is corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string relative = os::toNativePath(c.file);
        const std::string saved = mDir.read(relative);
        if (c.removed) {
            ASSERT_EQ(unlink(native(c.file).c_str()), 0);
        } else {
            mDir.write(relative, c.contents);
        }
        const std::string found = problem();
        EXPECT_NE(found.find(c.expected), std::string::npos) << found;
        EXPECT_NE(found.find(mDir.path()), std::string::npos) << "the directory is named";
        mDir.write(relative, saved);
        ASSERT_EQ(problem(), "");
    }
}

TEST_F(DataCheckTest, FifoInPlaceOfADataFileIsRefusedWithoutWaiting) {
    const std::string path = native(kDataShaderFilePath);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    std::string found;
    EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(path, [&] { found = problem(); }));
    EXPECT_NE(found.find("AppShaderPackage.mfx is not a readable regular file"), std::string::npos)
        << found;
}

}  // namespace
