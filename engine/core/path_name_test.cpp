/*
 * Checks path normalising, splitting, full-path building and the refusal of paths from data,
 * mostly through tables of input and expected text. The tests of makeFullPath share a fixture,
 * because the result depends on two current directories that outlive a test: the engine's and the
 * process's. Several tests fill a record first and then make a call fail, to show that the old
 * parts are really emptied.
 */
#include "engine/core/path_name.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/jx_file.h"
#include "os/file/file.h"

namespace {

TEST(NormalizePathTest, SeparatorsAndParentComponents) {
    // In the first row the '/' becomes a backslash, the double backslash after `data` becomes one,
    // and `sub\` is dropped by the `..\` behind it.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:/data\\\\sub\\..\\file.txt", "C:\\data\\file.txt"},
        {"C:/a//b", "C:\\a\\\\b"},
        {"\\\\server\\\\share", "\\\\server\\share"},
        {"a\\b\\c\\..\\..\\d", "a\\d"},
        {"a\\..\\..\\b", "b"},          // never before the start
        {"\\..\\x", "\\x"},             // leading backslashes stay
        {"a\\.\\b", "a\\.\\b"},         // a single dot is kept
        {"a\\b\\../c", "a\\b\\..\\c"},  // "../" is not special
        {"x..\\y", "x..\\y"},           // ".." only as a whole component
        {"\x81\\\\x", "\x81\\\\x"},     // a two-byte character is copied whole
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        // normalizePath writes into its argument, so each case gets a writable copy whose NUL is
        // part of the string's contents.
        text.push_back('\0');
        char* end = normalizePath(text.data());
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
        // The answer must point at the NUL of the shortened text, not at the end of the input;
        // makeFullPath takes its length from it.
        EXPECT_EQ(end, text.data() + strlen(c.out));
    }
    EXPECT_EQ(normalizePath(nullptr), nullptr);
}

TEST(SplitPathTest, PartsOfFullPaths) {
    // The rows cover a drive letter, a double-backslash start, a single leading backslash, a drive
    // without a directory, and a bare name. Empty expected parts matter as much as filled ones.
    struct Case {
        const char* path;
        const char* drive;
        const char* directory;
        const char* fileName;
        const char* baseName;
        const char* extension;
    } cases[] = {
        {"D:\\game\\data\\a.bin", "D", "D:\\game\\data", "a.bin", "a", "bin"},
        {"D:\\x\\archive.tar.gz", "D", "D:\\x", "archive.tar.gz", "archive", "tar.gz"},
        {"\\\\server\\share\\f", "\\\\", "\\\\server\\share", "f", "f", ""},
        {"\\tmp\\.hidden", "", "\\tmp", ".hidden", "", "hidden"},
        {"C:name.txt", "C", "", "name.txt", "name", "txt"},
        {"noslash", "", "", "noslash", "noslash", ""},
    };
    for (const Case& c : cases) {
        // Left uninitialised on purpose of the check: splitPath has to write every part itself,
        // including the empty ones.
        JxFilePath record;
        splitPath(&record, c.path);
        EXPECT_STREQ(record.fullPath, c.path);
        EXPECT_STREQ(record.drive, c.drive) << c.path;
        EXPECT_STREQ(record.directory, c.directory) << c.path;
        EXPECT_STREQ(record.fileName, c.fileName) << c.path;
        EXPECT_STREQ(record.baseName, c.baseName) << c.path;
        EXPECT_STREQ(record.extension, c.extension) << c.path;
    }
}

// Saves both current directories before each test and puts them back afterwards, so that a test
// may change either without affecting the next.
class MakeFullPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedCwd = os::getCurrentDirectory();
        // Kept as a string copy, because the tests go on to change the directory this text was
        // read from.
        mSavedBuffer = JxFile::getCurrentDirectory();
    }
    // The framework also calls this after a failed check, so a failing test does not leave its
    // directory behind.
    void TearDown() override {
        JxFile::setCurrentDirectory(mSavedBuffer.c_str());
        os::setCurrentDirectory(mSavedCwd.c_str());
    }
    std::string mSavedCwd;
    std::string mSavedBuffer;
};

TEST_F(MakeFullPathTest, RelativeTextGoesBehindTheCurrentDirectory) {
    // Given as plain text to join with; the expected results hold this directory, not that of the
    // running process.
    JxFile::setCurrentDirectory("D:\\game");
    JxFilePath record;
    EXPECT_EQ(makeFullPath(&record, "data\\a.bin"), &record);
    EXPECT_STREQ(record.fullPath, "D:\\game\\data\\a.bin");
    EXPECT_STREQ(record.drive, "D");
    EXPECT_STREQ(record.directory, "D:\\game\\data");
    EXPECT_STREQ(record.fileName, "a.bin");
    EXPECT_STREQ(record.baseName, "a");
    EXPECT_STREQ(record.extension, "bin");

    // The `..` is followed by '/' in the input, so it is kept although that '/' comes out as a
    // backslash. The same path with backslashes, below, is resolved.
    makeFullPath(&record, "sub/../b.txt");  // slashes normalised, "../" kept
    EXPECT_STREQ(record.fullPath, "D:\\game\\sub\\..\\b.txt");
    makeFullPath(&record, "sub\\..\\b.txt");
    EXPECT_STREQ(record.fullPath, "D:\\game\\b.txt");
}

TEST_F(MakeFullPathTest, AbsoluteTextIsTakenAsItIs) {
    // Set so that a wrongly joined result would show `D:\game` in front of the expected text.
    JxFile::setCurrentDirectory("D:\\game");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"E:\\other\\f", "E:\\other\\f"},
        {"\\\\server\\share\\f", "\\\\server\\share\\f"},
        {"/usr/share/f", "\\usr\\share\\f"},
        {"\\tmp\\f", "\\tmp\\f"},
    };
    for (const Case& c : cases) {
        JxFilePath record;
        makeFullPath(&record, c.in);
        EXPECT_STREQ(record.fullPath, c.out) << c.in;
    }
    JxFilePath record;
    makeFullPath(&record, "\\keep");
    // Null must keep the record from the call before, unlike a result that is too long, which
    // empties it.
    makeFullPath(&record, nullptr);
    EXPECT_STREQ(record.fullPath, "\\keep");
}

TEST_F(MakeFullPathTest, EmptyBufferUsesTheProcessDirectory) {
    // An empty engine directory is what makes makeFullPath ask for the process's directory.
    JxFile::setCurrentDirectory("");
    os::setCurrentDirectory(mSavedCwd.c_str());
    JxFilePath record;
    makeFullPath(&record, "f.bin");
    std::string expected = mSavedCwd + "/f.bin";
    // The process's directory may be written with '/', which normalizePath turns into backslashes,
    // so the expected text is converted in the same way.
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(record.fullPath), expected);
}

TEST_F(MakeFullPathTest, ATooLongResultEmptiesTheRecord) {
    JxFilePath record;
    // Fills the parts first, so that the empty ones below must come from the failed call.
    makeFullPath(&record, "\\short");
    makeFullPath(&record, ("\\" + std::string(300, 'a')).c_str());
    EXPECT_STREQ(record.fullPath, "");
    EXPECT_STREQ(record.fileName, "");
    EXPECT_STREQ(record.directory, "");
    // 259 characters still fit.
    makeFullPath(&record, ("\\" + std::string(258, 'b')).c_str());
    // One backslash and 258 letters make 259 bytes, which with the NUL exactly fill the 260-byte
    // field.
    EXPECT_EQ(strlen(record.fullPath), 259u);
    // The name has 258 letters, but its field holds 255 and a NUL; the full path keeps them all.
    EXPECT_EQ(strlen(record.fileName), 255u);  // cut to its field
}

TEST(DataPathTest, OnlyRelativePathsUnderTheRootPass) {
    // The parent rows put `..` at the start, in the middle and at the end, with both separators.
    // `a..b\c` and `.\a` show that dots alone are no reason to refuse.
    struct Case {
        const char* path;
        JxPathError error;
    } cases[] = {
        {"data\\a.bin", JxPathError::kNone},
        {"data/sub/a.bin", JxPathError::kNone},
        {"a..b\\c", JxPathError::kNone},
        {".\\a", JxPathError::kNone},
        {"", JxPathError::kEmpty},
        {"\\etc\\passwd", JxPathError::kAbsolute},
        {"/etc/passwd", JxPathError::kAbsolute},
        {"C:\\x", JxPathError::kDrive},
        {"c:x", JxPathError::kDrive},
        {"..\\x", JxPathError::kParent},
        {"a\\..\\..\\x", JxPathError::kParent},
        {"a/..", JxPathError::kParent},
        {"..", JxPathError::kParent},
    };
    for (const Case& c : cases) EXPECT_EQ(checkDataPath(c.path), c.error) << c.path;
    EXPECT_EQ(checkDataPath(nullptr), JxPathError::kEmpty);
    EXPECT_EQ(checkDataPath(std::string(400, 'a').c_str()), JxPathError::kTooLong);
    EXPECT_STREQ(describePathError(JxPathError::kParent), "path leaves its root (..)");
}

TEST(DataPathTest, BuildsUnderTheRootOrRefuses) {
    JxFilePath record;
    // Starts as an error so that the kNone below proves that success is stored too.
    JxPathError error = JxPathError::kEmpty;
    EXPECT_TRUE(makeDataPath(&record, "\\srv\\data", "sounds\\bank.snd", &error));
    EXPECT_EQ(error, JxPathError::kNone);
    EXPECT_STREQ(record.fullPath, "\\srv\\data\\sounds\\bank.snd");
    EXPECT_STREQ(record.extension, "snd");

    EXPECT_FALSE(makeDataPath(&record, "\\srv\\data", "..\\..\\etc\\passwd", &error));
    EXPECT_EQ(error, JxPathError::kParent);
    // The successful call above left a full path here, so this shows that a refusal clears it.
    EXPECT_STREQ(record.fullPath, "");
    EXPECT_FALSE(makeDataPath(&record, "\\srv\\data", "\\etc\\passwd", &error));
    EXPECT_EQ(error, JxPathError::kAbsolute);
    // 258 letters pass checkDataPath by themselves, but with `\srv\` in front they make 263 bytes,
    // so the error comes from the joined path.
    EXPECT_FALSE(makeDataPath(&record, "\\srv", std::string(258, 'x').c_str(), &error));
    EXPECT_EQ(error, JxPathError::kTooLong);
}

}  // namespace
