/*
 * Tests the language store in three ways: parse on short texts held in memory, load polled on
 * files in the test directory, and the two generated files against the counts and markers the
 * forms index by. The strings helper copies a category into a vector, so the cases can compare it
 * whole. LanguageFileTest gives each case its own file path and removes the file before and after.
 */
#include "servicemode/test_mode_language.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "os/file/file.h"
#include "servicemode/zq_window.h"

namespace {

std::vector<std::string> strings(const CTestModeLanguage& language, const char* name) {
    int32_t count = 0;
    const char* const* s = language.getCategoryByName(name, &count);
    std::vector<std::string> out;
    for (int32_t i = 0; s && i < count; ++i) out.push_back(s[i]);
    return out;
}

TEST(CTestModeLanguage, CategoriesAndTheirLines) {
    CTestModeLanguage language;
    // The text mixes both line ends and holds four category lines: A, one without a tag, a second
    // A, and B. Text after the closing bracket and text before the tag are both passed over, while
    // the empty line and "[Tag:COIN]" count as strings.
    ASSERT_TRUE(
        language.parse("ignored before any category\r\n"
                       "[CATEGORY_START][tag:A] rest ignored\r\n"
                       "one\r\n"
                       "\r\n"
                       "[Tag:COIN]\r\n"
                       "[CATEGORY_START]\n"
                       "unnamed\n"
                       "[CATEGORY_START] x [tag:A]\n"
                       "second A\n"
                       "[CATEGORY_START][tag:B]\n"
                       "last line without end"))
        << language.error();
    EXPECT_EQ(language.categoryCount(), 4);
    EXPECT_EQ(strings(language, "A"), (std::vector<std::string>{"one", "", "[Tag:COIN]"}));
    EXPECT_EQ(language.findCategory("A"), 0);  // the first of two
    EXPECT_EQ(language.categoryName(1), nullptr);
    int32_t count = 0;
    EXPECT_STREQ(language.getCategory(1, &count)[0], "unnamed");
    // The second A is hidden from a search by name, so it is read by position.
    EXPECT_STREQ(language.getCategory(2, &count)[0], "second A");
    EXPECT_EQ(strings(language, "B"), (std::vector<std::string>{"last line without end"}));
    EXPECT_EQ(language.findStringInCategory("A", "[Tag:COIN]"), 2);
    EXPECT_EQ(language.findStringInCategory("A", "two"), -1);
    EXPECT_EQ(language.findString(9, "one"), -1);
    EXPECT_EQ(language.getCategory(4, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(language.getCategory(-1, &count), nullptr);
    EXPECT_EQ(language.findCategory("C"), -1);
}

TEST(CTestModeLanguage, LimitsOfCategoriesAndStrings) {
    std::string text = "[CATEGORY_START][tag:BIG]\n";
    for (int i = 0; i < 300; ++i) text += "line" + std::to_string(i) + "\n";
    // BIG takes index 0 and C1 to C129 follow, 130 categories in all, so each number equals its
    // index and C127 is the last one kept.
    for (int i = 1; i < 130; ++i) text += "[CATEGORY_START][tag:C" + std::to_string(i) + "]\nx\n";
    CTestModeLanguage language;
    ASSERT_TRUE(language.parse(text)) << language.error();
    const std::vector<std::string> big = strings(language, "BIG");
    // Of the 300 lines, line0 to line276 are kept; the categories after them are still read.
    ASSERT_EQ(big.size(), 277u);
    EXPECT_EQ(big.back(), "line276");
    EXPECT_EQ(language.categoryCount(), 128);
    EXPECT_EQ(language.findCategory("C127"), 127);
    EXPECT_EQ(language.findCategory("C128"), -1);
}

// The length 29 is given because a plain literal would end at its NUL: 24 bytes for the category
// line and 5 for "ab", NUL, "c" and the newline. 0xA0 is neither a single byte nor a lead byte,
// and 0x82 is a lead byte with nothing after it.
TEST(CTestModeLanguage, BadFilesAreRefusedWithAReason) {
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"no category at all\n", "no \"[CATEGORY_START]\" line"},
        {"", "no \"[CATEGORY_START]\" line"},
        {std::string("[CATEGORY_START][tag:A]\nab\0c\n", 29),
         "line 2: byte 0x00 is not Shift-JIS text (a NUL byte)"},
        // UTF-8 "メニュー" is not Shift-JIS.
        {"[CATEGORY_START][tag:A]\nok\n\xe3\x83\xa1\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\n",
         "UTF-8 text; the language file is Shift-JIS"},
        {"[CATEGORY_START][tag:A]\nok\n\xa0\n", "line 3: byte 0xA0 is not Shift-JIS text"},
        {"[CATEGORY_START][tag:A]\n\x82", "line 2: byte 0x82 is not Shift-JIS text"},
    };
    for (const auto& c : cases) {
        CTestModeLanguage language;
        EXPECT_FALSE(language.parse(c.text));
        EXPECT_EQ(language.error(), c.reason);
        EXPECT_EQ(language.categoryCount(), 0);
        EXPECT_EQ(language.findCategory("A"), -1);
    }
    // One byte over the limit. The text has no category either, so the message shows that the size
    // is checked first.
    CTestModeLanguage large;
    EXPECT_FALSE(large.parse(std::string(CTestModeLanguage::kMaxFileSize + 1, 'a')));
    EXPECT_EQ(large.error(), "larger than 4 MB");
}

TEST(CTestModeLanguage, HalfWidthKanaAndTwoByteCharactersAreText) {
    CTestModeLanguage language;
    // 0x83 0x65 and 0x88 0x9F are two-byte characters, 0xB1 and 0xB2 single bytes. The 0x5C
    // follows a complete pair, so it stands for itself and must stay in the string.
    ASSERT_TRUE(language.parse("[CATEGORY_START][tag:\x83\x65]\n\xb1\xb2 \x88\x9f\x5c\n"))
        << language.error();
    EXPECT_EQ(strings(language, "\x83\x65"), (std::vector<std::string>{"\xb1\xb2 \x88\x9f\x5c"}));
}

TEST(CTestModeLanguage, AnEmptyCategoryIsThereWithNoStrings) {
    CTestModeLanguage language;
    ASSERT_TRUE(language.parse("[CATEGORY_START][tag:E]\n[CATEGORY_START][tag:F]\nx\n"));
    // Starts at -1 so that the 0 below proves the count was written.
    int32_t count = -1;
    EXPECT_NE(language.getCategoryByName("E", &count), nullptr);  // found, only empty
    EXPECT_EQ(count, 0);
    EXPECT_EQ(language.findStringInCategory("E", "x"), -1);
    EXPECT_EQ(language.findStringInCategory("F", "x"), 0);
}

TEST(CTestModeLanguage, CategoryStringIsEmptyOutsideTheCount) {
    // The array holds a third text, but the count of 2 must keep it out of reach.
    const char* const texts[] = {"a", "b", "past the count"};
    EXPECT_STREQ(categoryString(texts, 2, 1), "b");
    EXPECT_STREQ(categoryString(texts, 2, 2), "");
    EXPECT_STREQ(categoryString(texts, 2, -1), "");
    EXPECT_STREQ(categoryString(nullptr, 2, 0), "");
}

TEST(CTestModeLanguage, FillListFromCategoryTakesWholeRows) {
    CTestModeLanguage language;
    ASSERT_TRUE(language.parse("[CATEGORY_START][tag:L]\na\nb\nc\nd\ne\n"));
    // Four rows of two columns, more than the five strings fill: 5 / 2 gives two rows, "a" "b" and
    // "c" "d".
    zq::ZQTestModeWindowList list(nullptr, 4, 2);
    language.fillListFromCategory(&list, "L", 2);
    EXPECT_STREQ(list.getCellText(1, 1), "d");
    EXPECT_STREQ(list.getCellText(2, 0), "");  // "e" alone is no whole row
    language.fillListFromCategory(&list, "missing", 2);
    EXPECT_STREQ(list.getCellText(0, 0), "a");
}

class LanguageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPath = ::testing::TempDir() + "language_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        // A file left by an earlier run would give the missing-file case something to read.
        std::remove(mPath.c_str());
    }
    void TearDown() override { std::remove(mPath.c_str()); }
    // Polls load as the program does; the number of calls until it reports the end.
    int loadCalls(CTestModeLanguage& language) {
        // setPath changes the path alone and resets nothing, so each case passes a fresh object.
        language.setPath(mPath);
        // Starts at 1 for the call in the loop condition; the limit of 1000 stops a load that does
        // not end.
        int calls = 1;
        while (!language.load() && calls < 1000) ++calls;
        return calls;
    }
    std::string mPath;
};

TEST_F(LanguageFileTest, ReadThenParsedThenDone) {
    const std::string text = "[CATEGORY_START][tag:YESNO]\r\nyes\r\nno\r\n";
    ASSERT_TRUE(os::writeFileAtomically(mPath.c_str(), text.data(), text.size()));
    CTestModeLanguage language;
    // The call that starts the read and the call that parses both return false, so the end comes
    // on the third call or later, depending on how long the read takes.
    EXPECT_GE(loadCalls(language), 2);  // one read, then the answer
    EXPECT_TRUE(language.error().empty());
    EXPECT_EQ(strings(language, "YESNO"), (std::vector<std::string>{"yes", "no"}));
    EXPECT_TRUE(language.load());
}

TEST_F(LanguageFileTest, MissingFileEndsAtOnceWithNoTexts) {
    CTestModeLanguage language;
    EXPECT_EQ(loadCalls(language), 1);
    EXPECT_TRUE(language.fileMissing());
    EXPECT_EQ(language.categoryCount(), 0);
}

TEST_F(LanguageFileTest, RefusedFileLeavesTheStoreEmpty) {
    const std::string text =
        "\xef\xbb\xbf[CATEGORY_START][tag:A]\nx\n";  // UTF-8 with a byte-order mark
    ASSERT_TRUE(os::writeFileAtomically(mPath.c_str(), text.data(), text.size()));
    CTestModeLanguage language;
    // load reports the end for a refused file as well, so the outcome has to be taken from
    // error().
    loadCalls(language);
    EXPECT_EQ(language.error(), "UTF-8 text; the language file is Shift-JIS");
    EXPECT_EQ(language.categoryCount(), 0);
}

// The generated files hold every category the program reads, with the counts it relies on.
TEST(GeneratedLanguageFile, HasTheCategoriesTheProgramReads) {
    for (const char* name : {"Laungage_jpn_sjis.txt", "Laungage_eng_sjis.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(JX_DATA_DIR) + "/TestModeLaungage/" + name;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(os::readWholeFile(path.c_str(), CTestModeLanguage::kMaxFileSize, &bytes))
            << path;
        CTestModeLanguage language;
        ASSERT_TRUE(language.parse(std::string(bytes.begin(), bytes.end()))) << language.error();
        // Exact counts, because the forms index by position. MAIN_OTHER_NETWORK has 20 strings: 2
        // titles and 2 lines for each of the 9 items in MAIN_ITEM_NETWORK.
        const struct {
            const char* category;
            size_t count;
        } counts[] = {{"YESNO", 2},
                      {"MAIN_ITEM_NETWORK", 9},
                      {"MAIN_OTHER_NETWORK", 20},
                      {"SOUNDTEST_ITEM", 6},
                      {"SYSTEMSETTING_ITEM", 12},
                      {"GAMESETTING_ITEM", 16},
                      {"NETWORKSETTING_ITEM", 14},
                      {"NETWORKTEST_ITEM", 4},
                      {"SAVE", 6},
                      {"FACTORYSETTING_OTHER", 8},
                      {"MONITORTEST_OTHER", 8},
                      {"IOTEST_ITEM", 75},
                      {"IOTEST_OTHER", 5},
                      {"NETWORKTEST_INFORMATION", 26},
                      {"NETWORKTEST_INFORMATION_VALUE", 5}};
        for (const auto& c : counts)
            EXPECT_EQ(strings(language, c.category).size(), c.count) << c.category;
        // The category after each item category: titles and two lines an item.
        for (const auto& [items, rows] :
             std::vector<std::pair<const char*, int32_t>>{{"SOUNDTEST_ITEM", 3},
                                                          {"SYSTEMSETTING_ITEM", 6},
                                                          {"GAMESETTING_ITEM", 8},
                                                          {"NETWORKSETTING_ITEM", 7},
                                                          {"NETWORKTEST_ITEM", 2}}) {
            int32_t count = 0;
            // Found by position, right after the item category. An unknown name would give -1 + 1
            // and so category 0, but the counts above already cover these names.
            ASSERT_NE(language.getCategory(language.findCategory(items) + 1, &count), nullptr)
                << items;
            // For SOUNDTEST_ITEM, 3 rows give 2 + 6 = 8 strings; its 6 item strings are two for
            // each row.
            EXPECT_EQ(count, 2 + 2 * rows) << items;
        }
        // Explanation groups: a marker and 12 strings each.
        const int32_t explane = language.findCategory("EXPLANE");
        int32_t explaneCount = 0;
        language.getCategory(explane, &explaneCount);
        for (const char* group : {"SELECTION", "VALUE_SELECTION", "NULL", "EXIT_ANY_KEY", "EXIT",
                                  "COLORBAR", "WHITE", "RED", "GREEN", "BLUE", "CROSS"}) {
            // The comparison is exact, so case counts: these markers are spelled "[tag:" as
            // setExplanation builds them, the value markers below "[Tag:".
            const int32_t at =
                language.findString(explane, (std::string("[tag:") + group + "]").c_str());
            ASSERT_GE(at, 0) << group;
            // Marker and strings take the 13 places from at to at + 12, the strings being the 12
            // cells that CTestModeForm_BottomText shows.
            EXPECT_LE(at + 13, explaneCount) << group;
        }
        // Value names after each marker, as many as the values.
        const struct {
            const char* category;
            const char* marker;
            int32_t values;
        } markers[] = {{"SYSTEMSETTING_VALUE", "[Tag:COIN]", 11},
                       {"SYSTEMSETTING_VALUE", "[Tag:COIN_TYPE]", 2},
                       {"SYSTEMSETTING_VALUE", "[Tag:COIN_SHOOT_TYPE]", 2},
                       {"SYSTEMSETTING_VALUE", "[Tag:ONOFF]", 2},
                       {"GAMESETTING_VALUE", "[Tag:DIFFICULTY]", 8},
                       {"GAMESETTING_VALUE", "[Tag:DAMAGE_LEVEL]", 4},
                       {"GAMESETTING_VALUE", "[Tag:TIME_LIMIT]", 4},
                       {"GAMESETTING_VALUE", "[Tag:BATTLE_NUMBER]", 4},
                       {"GAMESETTING_VALUE", "[Tag:EVENT_MODE]", 2},
                       {"GAMESETTING_VALUE", "[Tag:BONUS_GAME]", 2},
                       {"NETWORKSETTING_VALUE", "[Tag:OnOff]", 2}};
        for (const auto& m : markers) {
            const std::vector<std::string> values = strings(language, m.category);
            const int32_t at = language.findStringInCategory(m.category, m.marker);
            ASSERT_GE(at, 0) << m.marker;
            // The last value's index must lie inside the vector before the loop below reads it.
            // size() - 1 cannot wrap, as a marker was found.
            ASSERT_LE(size_t(at + m.values), values.size() - 1) << m.marker;
            for (int32_t v = 1; v <= m.values; ++v) {
                EXPECT_FALSE(values[size_t(at + v)].empty()) << m.marker << " " << v;
                // rfind from position 0 tests the beginning alone: a value that starts with
                // "[Tag:" belongs to the next group, so this one is short.
                EXPECT_NE(values[size_t(at + v)].rfind("[Tag:", 0), 0u) << m.marker << " " << v;
            }
        }
    }
}

}  // namespace
