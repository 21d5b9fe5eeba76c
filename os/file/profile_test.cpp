/*
 * Checks the profile functions through real files in a temporary directory and, for the table
 * cases, again through the text-level functions that work on contents in memory. The rows of the
 * reading and writing tables run once by each route, so a row added to a table must hold for both.
 * Cut buffers, lists, refused names, special files and threads have tests of their own that build
 * the file they need. Tests that touch the disk create their own TempDir, so no file passes from
 * one test to another. Result buffers are mostly filled with '#' beforehand, which makes a byte
 * written or left alone visible.
 */
#include "os/file/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/file/file.h"
#include "os/file/file_test_support.h"
#include "os/file/profile_text.h"

namespace {

using os::test::TempDir;

// Must differ from every real contents string in the tables, the empty one included: "" stands for
// an existing file of zero bytes. It is compared by content through std::string, not by pointer.
constexpr const char* kNoFile = "\x01";  // marks a case without a file

// Reads (section, key) from the file "p.ini" of `dir` with a buffer of `size` bytes; the text
// is taken by the answered length, and the NUL after it is checked.
std::string readValue(const TempDir& dir, const char* section, const char* key,
                      const char* defaultValue, uint32_t size = 256, uint32_t* length = nullptr) {
    // One byte more than the function is told about; that last '#' must survive the call.
    std::vector<char> buffer(size + 1, '#');
    uint32_t n = os::getProfileString(section, key, defaultValue, buffer.data(), size,
                                      dir.engine("p.ini").c_str());
    // The answer leaves out the NUL, so even a cut value gives at most size - 1. A `size` of 0
    // cannot be used with this helper, because an answer of 0 would fail here.
    EXPECT_LT(n, size);
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[size], '#') << "write past the buffer";
    if (length) *length = n;
    return std::string(buffer.data(), n);
}

// --- Reading -------------------------------------------------------------------------------

struct ReadCase {
    // Also becomes the test's name, with each character that is not a letter or digit turned into
    // '_'. Two rows must therefore still differ after that replacement, or googletest rejects the
    // suite.
    const char* name;
    const char* file;  // kNoFile: no file at all
    const char* section;
    const char* key;
    // May be null, which has to read as an empty default.
    const char* defaultValue;
    // The answered length is compared with strlen of this text, so it cannot hold an embedded NUL.
    const char* expected;
};

// A row whose answer is the default uses a default that differs from any value in the file, so the
// two outcomes cannot be confused. In the two-byte rows 0x61 and 0x5D are second bytes that look
// like 'a' and ']': folding 0x61 to 0x41 would wrongly match a different character, and stopping
// at 0x5D would cut the heading's name in half.
const ReadCase kReadCases[] = {
    {"no file", kNoFile, "A", "k", "dflt", "dflt"},
    {"missing section", "[B]\nk=1\n", "A", "k", "dflt", "dflt"},
    {"missing key", "[A]\nj=1\n", "A", "k", "dflt", "dflt"},
    {"empty value is empty, not the default", "[A]\nk=\n", "A", "k", "dflt", ""},
    {"value found", "[A]\nk=1\n", "A", "k", "dflt", "1"},
    {"section and key without case", "[window]\nsubx=5\n", "WINDOW", "SubX", "", "5"},
    {"whitespace around everything", "  [ A ]  \n\t k \t=  two words \t\n", "A", "k", "", "two words"},
    {"query names trimmed", "[A]\nk=1\n", " A ", "\tk ", "", "1"},
    {"double quotes removed", "[A]\nk=\" padded \"\n", "A", "k", "", " padded "},
    {"single quotes removed", "[A]\nk='x'\n", "A", "k", "", "x"},
    {"unmatched quotes kept", "[A]\nk=\"x'\n", "A", "k", "", "\"x'"},
    {"lone quote kept", "[A]\nk=\"\n", "A", "k", "", "\""},
    {"inner quotes kept", "[A]\nk=a \"b\" c\n", "A", "k", "", "a \"b\" c"},
    {"comment lines ignored", "[A]\n;k=1\n  ; k=2\nk=3\n", "A", "k", "", "3"},
    {"commented heading is no heading", "[A]\n;[B]\nk=1\n", "A", "k", "", "1"},
    {"first duplicate key wins", "[A]\nk=1\nK=2\n", "A", "k", "", "1"},
    {"only the first section of a name", "[A]\nx=1\n[B]\n[a]\nk=2\n", "A", "k", "d", "d"},
    {"value after the first '='", "[A]\nk=a=b==c\n", "A", "k", "", "a=b==c"},
    {"key before any heading belongs to none", "k=1\n[A]\n", "A", "k", "d", "d"},
    {"line without '=' gives the default", "[A]\nk\n", "A", "k", "d", "d"},
    {"text after the heading ignored", "[A] ; note\nk=1\n", "A", "k", "", "1"},
    {"heading without ']' is no heading", "[A]\n[B\nk=1\n", "A", "k", "", "1"},
    {"CR LF lines", "[A]\r\nk=1\r\nj=\r\n", "A", "k", "", "1"},
    {"CR LF empty value", "[A]\r\nk=\r\n", "A", "k", "d", ""},
    {"last line without a break", "[A]\nk=end", "A", "k", "", "end"},
    {"byte-order mark skipped", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "", "1"},
    {"default loses trailing blanks", "[A]\n", "A", "k", "d e \t", "d e"},
    {"null default is empty", "[A]\n", "A", "k", nullptr, ""},
    {"empty file", "", "A", "k", "d", "d"},
    {"section ends at the next heading", "[A]\n[B]\nk=1\n", "A", "k", "d", "d"},
    // Two-byte characters: trail bytes are not folded and a trail ']' does not end a heading.
    {"two-byte trail not folded", "[\x82\x61]\nk=1\n", "\x82\x41", "k", "d", "d"},
    {"two-byte name matches itself", "[\x82\x61]\nk=1\n", "\x82\x61", "k", "d", "1"},
    {"two-byte trail ']' inside heading", "[\x83\x5d]\nk=1\n", "\x83\x5d", "k", "d", "1"},
};

// Holds no state; it exists to carry the row. Both TEST_P bodies on this fixture run for each row
// of kReadCases.
class ProfileReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, AnswersValueOrDefault) {
    const ReadCase& c = GetParam();
    TempDir dir;
    // Without this write the directory stays empty, which is how the "no file" row gets its
    // missing file.
    if (std::string(c.file) != kNoFile) dir.write("p.ini", c.file);
    uint32_t length = 0;
    EXPECT_EQ(readValue(dir, c.section, c.key, c.defaultValue, 256, &length), c.expected);
    // Checks the length apart from the text, since callers may rely on the returned number alone.
    EXPECT_EQ(length, std::strlen(c.expected));
}

// The generator below is needed because googletest accepts only letters, digits and underscores in
// parameter names, while the rows are named in plain sentences.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileReadTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             std::string name;
                             // For example "CR LF lines" becomes "CR_LF_lines". The cast to
                             // unsigned char matters because isalnum is undefined for negative
                             // char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The reader over contents in memory answers as over the file (no file: empty contents).
TEST_P(ProfileReadTest, ContentsInMemoryAnswerAsTheFile) {
    const ReadCase& c = GetParam();
    // Contents in memory have no "missing" state. Empty text stands in for it and must give the
    // same default, as there is no section to find in either.
    const std::string contents = std::string(c.file) == kNoFile ? "" : c.file;
    // 257 bytes for a stated size of 256, so index 256 is the guard byte checked at the end.
    std::vector<char> buffer(257, '#');
    const uint32_t n =
        os::getProfileStringFromText(contents, c.section, c.key, c.defaultValue, buffer.data(), 256);
    EXPECT_EQ(std::string(buffer.data(), n), c.expected);
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[256], '#');
}

TEST(ProfileReadLimits, LongValuesAndDefaultsAreCutToTheBuffer) {
    TempDir dir;
    // Longer than the 255 bytes that a 256-byte buffer can hold beside its NUL, so the read below
    // must drop 45 of them.
    const std::string longValue(300, 'v');
    dir.write("p.ini", "[A]\nk=" + longValue + "\nq=\"abcdef\"\n");
    uint32_t length = 0;
    EXPECT_EQ(readValue(dir, "A", "k", "", 256, &length), std::string(255, 'v'));
    EXPECT_EQ(length, 255u);
    // Quotes go before the cut.
    EXPECT_EQ(readValue(dir, "A", "q", "", 4, &length), "abc");
    // With room for one byte the NUL takes it all: the value is empty and the length 0, although
    // the key exists.
    EXPECT_EQ(readValue(dir, "A", "k", "", 1, &length), "");
    EXPECT_EQ(length, 0u);
    // The default is cut by the same rule as a value: 4 - 1 = 3 bytes of "default" remain.
    EXPECT_EQ(readValue(dir, "A", "missing", "default", 4), "def");
}

TEST(ProfileReadLimits, ZeroSizeOrNullBufferWritesNothing) {
    TempDir dir;
    dir.write("p.ini", "[A]\nk=1\n");
    // Filled with a mark so that a stray NUL written for size 0 would be seen.
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(os::getProfileString("A", "k", "d", buffer, 0, dir.engine("p.ini").c_str()), 0u);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(os::getProfileString("A", "k", "d", nullptr, 4, dir.engine("p.ini").c_str()), 0u);
    // A null or empty path reads as a missing file.
    EXPECT_EQ(os::getProfileString("A", "k", "d", buffer, 4, nullptr), 1u);
    EXPECT_STREQ(buffer, "d");
    // The default changes from "d" to "e" so that text left in the buffer by the call before
    // cannot pass for this answer.
    EXPECT_EQ(os::getProfileString("A", "k", "e", buffer, 4, ""), 1u);
    EXPECT_STREQ(buffer, "e");
}

TEST(ProfileReadLimits, DirectoryOrOversizedFileReadsAsMissing) {
    TempDir dir;
    // A directory takes the file's name, so the path exists but has no contents to read.
    ASSERT_EQ(mkdir(dir.native("p.ini").c_str(), 0755), 0);
    EXPECT_EQ(readValue(dir, "A", "k", "d"), "d");
    // A second directory is needed because "p.ini" in the first one is already a directory.
    TempDir big;
    std::string huge = "[A]\nk=1\n";
    // Pads with blanks to one byte over the limit. The key at the front would still be found if
    // the contents were used, so getting the default shows that the size alone rules the file out.
    huge.resize(os::kMaxProfileFileSize + 1, ' ');
    big.write("p.ini", huge);
    EXPECT_EQ(readValue(big, "A", "k", "d"), "d");
}

TEST(ProfileReadLimits, PathUsesBackslashesAndCaseFallback) {
    TempDir dir;
    // Stored in mixed case and asked for in lower case, so an exact match on a case-sensitive file
    // system would miss it.
    dir.write("Config.INI", "[A]\nk=found\n");
    char buffer[16];
    EXPECT_EQ(os::getProfileString("A", "k", "", buffer, sizeof(buffer),
                                   dir.engine("config.ini").c_str()),
              5u);
    EXPECT_STREQ(buffer, "found");
}

// --- Lists ---------------------------------------------------------------------------------

std::string readList(const TempDir& dir, const char* section, uint32_t size, uint32_t* length) {
    // The list helper passes a non-null default, "ignored", which must not turn up in a list, not
    // even in an empty one.
    std::vector<char> buffer(size + 1, '#');
    *length = os::getProfileString(section, nullptr, "ignored", buffer.data(), size,
                                   dir.engine("p.ini").c_str());
    // The text returned below includes one byte past the answered length, so the closing NUL is
    // compared along with the names. The limit at `size` keeps that within the part the function
    // may write.
    EXPECT_EQ(buffer[size], '#') << "write past the buffer";
    // The list and its closing NUL.
    return std::string(buffer.data(), std::min<size_t>(*length + 1, size));
}

TEST(ProfileListTest, SectionAndKeyNamesAsDoubleNulLists) {
    TempDir dir;
    // "One" and "one" are the same section to a lookup but are listed separately, as written. A
    // lookup of "ONE" stops at the first of them, so "z" must not be among its keys.
    dir.write("p.ini", "top=0\n[One]\na=1\n;c=2\nnoequals\nB = 2\n[ Two ]\n[one]\nz=9\n");
    uint32_t length = 0;
    // The length is spelled out because a std::string built from the literal alone would stop at
    // the first NUL. Three names of 3 letters and a NUL give 12, plus the final NUL makes 13; the
    // answer leaves that last one out.
    EXPECT_EQ(readList(dir, nullptr, 64, &length), std::string("One\0Two\0one\0\0", 13));
    EXPECT_EQ(length, 12u);
    // The comment, the line without '=' and the key above the first heading are all left out. "a"
    // and "B" with their NULs give a length of 4.
    EXPECT_EQ(readList(dir, "ONE", 64, &length), std::string("a\0B\0\0", 5));
    EXPECT_EQ(length, 4u);
    // Without a key line or a section: the empty list.
    EXPECT_EQ(readList(dir, "Two", 64, &length), std::string("\0", 1));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(readList(dir, "None", 64, &length), std::string("\0", 1));
    EXPECT_EQ(length, 0u);
}

TEST(ProfileEntries, LinesAsTheReaderTakesThem) {
    TempDir dir;
    dir.write("p.ini",
              "\xEF\xBB\xBFtop=0\r\n[One]\r\n;c=2\r\n\r\nnoequals\r\nB = 'q v'\r\n[ Two ]x\r\n");
    std::vector<os::ProfileEntry> entries;
    ASSERT_TRUE(os::readProfileEntries(dir.engine("p.ini").c_str(), &entries));
    struct Expected {
        os::ProfileEntry::Kind kind;
        uint32_t line;
        const char* section;
        const char* key;
        const char* value;
    };
    // The section column follows the latest heading, and is empty for "top", which stands above
    // the first one. Names and values are expected trimmed and without quotes, and the 'x' after
    // "[ Two ]" is dropped.
    const Expected expected[] = {
        {os::ProfileEntry::kKey, 1, "", "top", "0"},
        {os::ProfileEntry::kSection, 2, "One", "", ""},
        {os::ProfileEntry::kOther, 5, "One", "", ""},
        {os::ProfileEntry::kKey, 6, "One", "B", "q v"},
        {os::ProfileEntry::kSection, 7, "Two", "", ""},
    };
    // An ASSERT, because the loop below indexes `expected` by the number of entries and would run
    // past its end if there were more.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, expected[i].kind) << i;
        EXPECT_EQ(entries[i].line, expected[i].line) << i;
        EXPECT_EQ(entries[i].section, expected[i].section) << i;
        EXPECT_EQ(entries[i].key, expected[i].key) << i;
        EXPECT_EQ(entries[i].value, expected[i].value) << i;
    }
    // A missing file has none; one that cannot be read is a failure.
    EXPECT_TRUE(os::readProfileEntries(dir.engine("none.ini").c_str(), &entries));
    // The vector still held the five entries from the call before, so this also shows that a
    // missing file empties it and does not merely leave it alone.
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(mkdir(dir.native("d.ini").c_str(), 0755), 0);
    EXPECT_FALSE(os::readProfileEntries(dir.engine("d.ini").c_str(), &entries));
}

TEST(ProfileListTest, ListThatDoesNotFitEndsWithTwoNuls) {
    TempDir dir;
    dir.write("p.ini", "[Alpha]\n[Beta]\n");
    uint32_t length = 0;
    // "Alpha\0Beta\0\0" needs 12 bytes.
    EXPECT_EQ(readList(dir, nullptr, 12, &length), std::string("Alpha\0Beta\0\0", 12));
    // An exact fit is not a cut: 6 bytes for "Alpha" and 5 for "Beta" make 11, and the final NUL
    // fills the twelfth.
    EXPECT_EQ(length, 11u);
    // Cut to size - 2 bytes, then two NULs.
    std::vector<char> buffer(10, '#');
    // One byte less than the buffer has. The cut keeps 9 - 2 = 7 bytes, "Alpha", its NUL and 'B',
    // so a name may end in the middle; the two NULs fill bytes 7 and 8, and byte 9 keeps its '#'.
    EXPECT_EQ(os::getProfileString(nullptr, nullptr, "", buffer.data(), 9,
                                   dir.engine("p.ini").c_str()),
              7u);
    EXPECT_EQ(std::string(buffer.data(), 10), std::string("Alpha\0B\0\0#", 10));
    // Size 1 cannot hold two NULs, and size - 2 would wrap around in unsigned arithmetic. The
    // answer is 0 with a single NUL.
    EXPECT_EQ(os::getProfileString(nullptr, nullptr, "", buffer.data(), 1,
                                   dir.engine("p.ini").c_str()),
              0u);
    EXPECT_EQ(buffer[0], '\0');
}

// --- Writing -------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    const char* before;  // kNoFile: no file
    const char* section;
    // Null asks for every section of the name to be deleted.
    const char* key;
    // Null asks for a deletion; "" is a real value that leaves "k=" in the file.
    const char* value;
    const char* after;  // kNoFile: still no file
};

// The `after` text is the whole file, so a row also proves that the other lines were left alone. A
// new section is set off by one blank line, which is not doubled when the file already ends with
// one. Deleting a section takes its heading up to its last key line: from "[A]", "x=1", "; keep"
// the first two go and the comment stays. In the row ending in a lone CR, that CR is not a line
// break, so a full CR LF is added after it.
const WriteCase kWriteCases[] = {
    {"creates the file", kNoFile, "Window", "SubX", "10", "[Window]\nSubX=10\n"},
    {"updates in place", "; settings\n[A]\nk=1\nj=2\n", "A", "k", "5",
     "; settings\n[A]\nk=5\nj=2\n"},
    {"keeps key spelling and spacing", "[a]\n  SubX = 1  \n", "A", "subx", "22",
     "[a]\n  SubX = 22\n"},
    {"keeps CR LF", "[A]\r\nk=1\r\nj=2\r\n", "A", "k", "abc", "[A]\r\nk=abc\r\nj=2\r\n"},
    {"empty value", "[A]\nk=1\n", "A", "k", "", "[A]\nk=\n"},
    {"updates the first duplicate", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
    {"first section of the name", "[A]\nx=1\n[A]\nk=2\n", "A", "k", "3",
     "[A]\nx=1\nk=3\n[A]\nk=2\n"},
    {"adds key after the section's last key", "[A]\nx=1\n\n; about B\n[B]\ny=2\n", "A", "k", "v",
     "[A]\nx=1\nk=v\n\n; about B\n[B]\ny=2\n"},
    {"adds key under a bare heading", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
    {"adds key after a heading without a break", "[A]", "A", "k", "v", "[A]\nk=v\n"},
    {"adds key in a CR LF file", "[A]\r\nx=1\r\n", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
    {"adds key after a last line ending in CR", "[A]\r\nx=1\r", "A", "k", "v",
     "[A]\r\nx=1\r\r\nk=v\r\n"},
    {"adds section at the end", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
    {"adds section after a file without a break", "[A]\nx=1", "B", "k", "v",
     "[A]\nx=1\n\n[B]\nk=v\n"},
    {"adds section after a blank line", "[A]\nx=1\n\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
    {"adds section in a CR LF file", "[A]\r\nx=1\r\n", "B", "k", "v",
     "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
    {"adds section to an empty file", "", "B", "k", "v", "[B]\nk=v\n"},
    {"keeps the byte-order mark", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2",
     "\xEF\xBB\xBF[A]\nk=2\n"},
    {"names written trimmed", kNoFile, " B ", " k ", "v", "[B]\nk=v\n"},
    {"deletes a key", "[A]\nk=1\nj=2\n", "A", "k", nullptr, "[A]\nj=2\n"},
    {"deletes a last key without a break", "[A]\nj=2\nk=1", "A", "K", nullptr, "[A]\nj=2\n"},
    {"deleting a missing key changes nothing", "[A]\nj=2", "A", "k", nullptr, "[A]\nj=2"},
    {"deleting in a missing file creates none", kNoFile, "A", "k", nullptr, kNoFile},
    {"deletes every section of the name",
     "[A]\nx=1\n; keep\n[B]\ny=2\n\n[a]\nz=3\n; tail\n", "A", nullptr, nullptr,
     "; keep\n[B]\ny=2\n\n; tail\n"},
    {"deleting a missing section changes nothing", "[A]\n", "B", nullptr, nullptr, "[A]\n"},
};

// Carries one row of kWriteCases to the file test and to the in-memory test.
class ProfileWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, ChangesOnlyWhatIsAsked) {
    const WriteCase& c = GetParam();
    TempDir dir;
    if (std::string(c.before) != kNoFile) dir.write("p.ini", c.before);
    // Every row must succeed, deletions of absent names included, since finding nothing to delete
    // is not an error.
    ASSERT_TRUE(os::writeProfileString(c.section, c.key, c.value, dir.engine("p.ini").c_str()));
    if (std::string(c.after) == kNoFile) {
        // A deletion must not leave an empty file behind where there was none.
        EXPECT_FALSE(dir.exists("p.ini"));
    } else {
        EXPECT_EQ(dir.read("p.ini"), c.after);
    }
    // A written value reads back.
    if (c.key) {
        EXPECT_EQ(readValue(dir, c.section, c.key, "<none>"), c.value ? c.value : "<none>");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWriteTest, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The editor over contents in memory makes the file's new contents; deleting what is not there
// leaves nothing to write.
TEST_P(ProfileWriteTest, ContentsInMemoryEditAsTheFile) {
    const WriteCase& c = GetParam();
    const bool hadFile = std::string(c.before) != kNoFile;
    const std::string before = hadFile ? c.before : "";
    // Only a deletion can leave nothing to write. The first half of the test covers a file that
    // was missing and stays so, where `after` holds the marker and not contents.
    const bool unchanged = !c.value && (std::string(c.after) == kNoFile || before == c.after);
    // Starts with text so that the check for "" below shows the editor clears its output even when
    // it reports no change.
    std::string out = "stale";
    const os::ProfileEdit edit = os::editProfileText(before, c.section, c.key, c.value, &out);
    if (unchanged) {
        EXPECT_EQ(edit, os::ProfileEdit::kUnchanged);
        EXPECT_EQ(out, "");
    } else {
        EXPECT_EQ(edit, os::ProfileEdit::kChanged);
        EXPECT_EQ(out, c.after);
    }
}

TEST(ProfileWriteErrors, RefusesTextThatWouldNotReadBack) {
    // The rows cover a null section, line breaks in each of the three texts, a ']' in the section,
    // and keys that are empty, blank, hold '=' or begin like a heading or comment. "a\nb=1" shows
    // why breaks are refused: written out, it would become a second key line.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {nullptr, "k", "v"},   {"A\nB", "k", "v"}, {"A]", "k", "v"},  {"A", "k\rj", "v"},
        {"A", "k=j", "v"},     {"A", "", "v"},     {"A", "  ", "v"},  {"A", "[k", "v"},
        {"A", ";k", "v"},      {"A", "k", "a\nb=1"}, {"A", "k", "x\r"},
    };
    TempDir dir;
    const std::string before = "[A]\nk=1\n";
    dir.write("p.ini", before);
    for (const Case& c : cases) {
        EXPECT_FALSE(os::writeProfileString(c.section, c.key, c.value, dir.engine("p.ini").c_str()))
            << (c.section ? c.section : "(null)") << " / " << c.key << " / " << c.value;
        EXPECT_EQ(os::getLastError(), os::kErrorInvalidParameter);
        std::string out;
        // Clears the code left by writeProfileString, so the check below can pass only if
        // editProfileText sets the error itself.
        os::setLastError(0);
        EXPECT_EQ(os::editProfileText(before, c.section, c.key, c.value, &out),
                  os::ProfileEdit::kInvalid);
        EXPECT_EQ(os::getLastError(), os::kErrorInvalidParameter);
    }
    EXPECT_FALSE(os::writeProfileString("A", "k", "v", nullptr));
    EXPECT_FALSE(os::writeProfileString("A", "k", "v", ""));
    // Compared once after all the refusals: had any of them written something, the contents would
    // differ by now.
    EXPECT_EQ(dir.read("p.ini"), before);
}

TEST(ProfileWriteErrors, UnreadableTargetOrMissingDirectoryFails) {
    TempDir dir;
    // The path exists but cannot be read as a file, so the write must fail and not treat it as
    // missing and create it.
    ASSERT_EQ(mkdir(dir.native("p.ini").c_str(), 0755), 0);
    EXPECT_FALSE(os::writeProfileString("A", "k", "v", dir.engine("p.ini").c_str()));
    struct stat st;
    ASSERT_EQ(stat(dir.native("p.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the directory was replaced";
    // Creating a missing file does not extend to its directory: the write fails and "none" is not
    // made.
    EXPECT_FALSE(os::writeProfileString("A", "k", "v", dir.engine("none\\p.ini").c_str()));
    EXPECT_FALSE(dir.exists("none"));
}

// A settings file that is a FIFO must not hang the program: reads answer the default and
// writes fail, at once, and the FIFO stays.
TEST(ProfileWriteErrors, FifoIsNeitherWaitedOnNorReplaced) {
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears, and opening it for
    // writing until a reader does, so a plain open could hang here.
    ASSERT_EQ(mkfifo(dir.native("p.ini").c_str(), 0644), 0);
    std::string value;
    // These start with values that differ from the expected ones, so a call that did not run or
    // answered nothing cannot pass.
    std::string sections = "unset";
    bool written = true;
    EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(dir.native("p.ini"), [&] {
        value = readValue(dir, "A", "k", "dflt");
        // The first two bytes are not NUL, so finding two NULs there later shows that the call
        // wrote both for the empty list.
        char list[16] = {'x', 'x'};
        os::getProfileString(nullptr, nullptr, nullptr, list, sizeof(list),
                             dir.engine("p.ini").c_str());
        // Copied by count, because assigning from the pointer alone would stop at the first NUL.
        sections.assign(list, 2);
        written = os::writeProfileString("A", "k", "v", dir.engine("p.ini").c_str());
    }));
    EXPECT_EQ(value, "dflt");
    EXPECT_EQ(sections, std::string(2, '\0'));
    EXPECT_FALSE(written);
    struct stat st;
    // lstat looks at the name itself without following a link, so the type seen is that of the
    // directory entry.
    ASSERT_EQ(lstat(dir.native("p.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

TEST(ProfileWriteAtomic, ReplacesTheFileAndLeavesNoTemporary) {
    TempDir dir;
    dir.write("Config.ini", "[A]\nk=1\n");
    // Engine spelling: backslashes, other case; the existing file is the one updated.
    const std::string path = dir.engine("CONFIG.INI");
    // The second write starts from the result of the first, so the contents below hold both
    // changes only if the two calls found the same file.
    ASSERT_TRUE(os::writeProfileString("A", "k", "2", path.c_str()));
    ASSERT_TRUE(os::writeProfileString("B", "j", "3", path.c_str()));
    EXPECT_EQ(dir.read("Config.ini"), "[A]\nk=2\n\n[B]\nj=3\n");
    os::FileFinder finder;
    os::FindData data;
    std::vector<std::string> names;
    // findFirst already fills `data` with an entry, which is why the loop handles it before asking
    // for the next.
    ASSERT_TRUE(finder.findFirst(dir.engine("*").c_str(), &data));
    do
        if (!(data.attributes & os::kAttrDirectory)) names.push_back(data.name);
    while (finder.findNext(&data));
    // A leftover temporary would show up as an extra name, and so would a new file spelled
    // "CONFIG.INI" beside the old one.
    EXPECT_EQ(names, std::vector<std::string>{"Config.ini"});
}

// A write reads the whole file, edits it and replaces it. If two such rounds overlapped, the later
// rename would drop the other's key, so the lock has to cover the full round.
TEST(ProfileWriteAtomic, ConcurrentWritersInOneProcessLoseNothing) {
    TempDir dir;
    const std::string path = dir.engine("p.ini");
    constexpr int kThreads = 3;
    constexpr int kKeys = 12;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it. The references to `path`
        // stay valid since the threads are joined before it goes out of scope.
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
                // Threads 0 and 2 share "Even" while thread 1 uses "Odd", so there is contention
                // within one section and between two. No file exists at first, so its creation is
                // raced for as well.
                EXPECT_TRUE(os::writeProfileString(t % 2 ? "Odd" : "Even", key.c_str(),
                                                   std::to_string(k).c_str(), path.c_str()));
            }
        });
    }
    // Joining first means the reads below see the final file, with all 3 * 12 = 36 keys due to be
    // there.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
            // "lost" can never equal a number, so a dropped key fails with a telling message.
            EXPECT_EQ(readValue(dir, t % 2 ? "Odd" : "Even", key.c_str(), "lost"),
                      std::to_string(k));
        }
}

}  // namespace
