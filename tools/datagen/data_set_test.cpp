#include "tools/datagen/data_set.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "os/file/file_test_support.h"
#include "tools/datagen/generators.h"

namespace datagen {
namespace {

// The whole file in one read (a byte-by-byte stream iterator cost more than comparing the data
// set's megabytes); empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return bytes;
}

TEST(DataSetPath, OnlyRelativePathsUnderTheRootAreWritten) {
    struct Case {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        {"system\\app_shader\\AppShaderPackage.mfx", true},
        {"sound/se/se.sbkr", true},
        {"a", true},
        {"", false},
        {"\\abs", false},
        {"/abs", false},
        {"C:\\x", false},
        {"a\\..\\..\\b", false},
        {"a\\.\\b", false},
        {"a\\\\b", false},
        {"a\\", false},
        {"a\\b\x01", false},
    };
    os::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isSafeEnginePath(c.path), c.safe);
        DataSet set(dir.path());
        EXPECT_EQ(set.write(c.path, "x", 1), c.safe);
        EXPECT_EQ(set.error().empty(), c.safe);
    }
}

TEST(DataSetWrite, CreatesDirectoriesAndLeavesEqualFilesUntouched) {
    os::test::TempDir dir;
    DataSet set(dir.path());
    ASSERT_TRUE(set.write("sound\\se\\se.bin", "abc", 3));
    const std::string path = dir.path() + "/sound/se/se.bin";
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{'a', 'b', 'c'}));

    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // Age the file, then write the same bytes: the time stamp stays.
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_TRUE(set.write("sound\\se\\se.bin", "abc", 3));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000);

    ASSERT_TRUE(set.write("sound\\se\\se.bin", "abcd", 4));
    EXPECT_EQ(readFile(path).size(), 4u);
    EXPECT_EQ(set.written().size(), 3u);
}

TEST(DataSetWrite, AFileInThePlaceOfADirectoryFailsWithAMessage) {
    os::test::TempDir dir;
    DataSet set(dir.path());
    ASSERT_TRUE(set.write("a", "x", 1));
    EXPECT_FALSE(set.write("a\\b", "y", 1));
    EXPECT_NE(set.error().find("a"), std::string::npos);
}

// A FIFO where a data file goes is neither waited on nor kept: the file is written in its place.
TEST(DataSetWrite, AFifoInThePlaceOfAFileIsReplacedWithoutWaiting) {
    os::test::TempDir dir;
    const std::string path = dir.path() + "/data.bin";
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    DataSet set(dir.path());
    bool written = false;
    EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(
        path, [&] { written = set.write("data.bin", "abc", 3); }));
    EXPECT_TRUE(written) << set.error();
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// Running the generators again gives, in every file, the bytes the build's own run of the
// generator program wrote into the build tree's data set (another process, at another time).
TEST(DataSetGenerators, AreDeterministic) {
    os::test::TempDir again;
    DataSet a(again.path());
    ASSERT_TRUE(generateAll(a)) << a.error();
    ASSERT_FALSE(a.written().empty());
    for (const std::string& path : a.written()) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = readFile(a.hostPath(path));
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, readFile(DataSet(JX_DATA_DIR).hostPath(path)));
    }
}

}  // namespace
}  // namespace datagen
