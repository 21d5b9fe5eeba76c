// The service mode's language text file: every text the program shows, in named categories of
// lines, Shift-JIS encoded ("TestModeLaungage/Laungage_jpn_sjis.txt" by default).
//
// Syntax, line by line (a line ends at "\n"; a "\r" before it is dropped): a line beginning with
// "[CATEGORY_START]" opens a category named by the text between the line's first "[tag:" and the
// next "]" (no "[tag:": unnamed, reachable by position only); every other line is the current
// category's next string, whatever it holds (empty lines and marker lines such as "[Tag:COIN]"
// included). Lines before the first category are ignored; the last line needs no line end. At
// most 128 categories are read and 277 strings a category (further ones are dropped).
//
// A file that is not Shift-JIS text (UTF-8 text, a NUL byte, a byte sequence Shift-JIS does not
// have), that is larger than 4 MB or that has no category is refused: the store
// stays empty and error() says why. A missing file leaves the store empty as well; every lookup
// then fails and forms show empty texts.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/file/file.h"

namespace zq {
class ZQTestModeWindowList;
}

class CTestModeLanguage {
public:
    static constexpr int32_t kMaxCategories = 128;
    static constexpr int32_t kMaxStrings = 277;
    static constexpr uint64_t kMaxFileSize = 4u << 20;
    static constexpr const char* kDefaultPath = "TestModeLaungage/Laungage_jpn_sjis.txt";

    CTestModeLanguage() = default;
    CTestModeLanguage(const CTestModeLanguage&) = delete;
    CTestModeLanguage& operator=(const CTestModeLanguage&) = delete;

    // The file `load` reads (default kDefaultPath, relative to the working directory).
    void setPath(std::string path) { mPath = std::move(path); }
    // Forgets what was loaded (texts, error, missing file) so that `load` reads `path` afresh.
    // Not while a read is pending.
    void restart(std::string path);
    const std::string& path() const { return mPath; }

    // Polled: true once loading is over (read and parsed, refused, or no file). The file is
    // read with one overlapped read that later calls complete.
    bool load();
    // Parses a whole file image; false (store empty, error() set) for a refused file.
    bool parse(std::string text);
    void clear();

    bool isParsed() const { return mParsed; }
    bool fileMissing() const { return mMissing; }
    const std::string& error() const { return mError; }

    int32_t categoryCount() const { return int32_t(mCategories.size()); }
    // Index of the first category of that exact name; -1 for none.
    int32_t findCategory(const char* name) const;
    // The category's strings and count; null for an index outside the categories.
    const char* const* getCategory(int32_t index, int32_t* count) const;
    const char* const* getCategoryByName(const char* name, int32_t* count) const;
    // Null for an unnamed category or a bad index.
    const char* categoryName(int32_t index) const;
    // Index of the first string of the category equal to `text`; -1 for none or a bad index.
    int32_t findString(int32_t category, const char* text) const;
    int32_t findStringInCategory(const char* name, const char* text) const;
    // Fills the list's cells row by row, `columns` strings a row, for count / columns rows,
    // stopping at the list's last row.
    void fillListFromCategory(zq::ZQTestModeWindowList* list, const char* name,
                              int32_t columns) const;

private:
    struct Category {
        const char* name = nullptr;
        std::vector<const char*> strings;
    };
    bool refuse(std::string message);

    std::string mPath = kDefaultPath;
    std::string mBuffer;
    std::vector<Category> mCategories;
    std::string mError;
    bool mParsed = false;
    bool mMissing = false;
    // The pending read.
    os::File mFile;
    os::AsyncRequest mRequest;
    bool mPending = false;
};

// The program's text store.
CTestModeLanguage& getTestModeLanguage();
bool loadLanguageFile();
int32_t findCategory(const char* name);
const char* const* getCategory(int32_t index, int32_t* count);
const char* const* getCategoryByName(const char* name, int32_t* count);
int32_t findString(int32_t category, const char* text);
int32_t findStringInCategory(const char* name, const char* text);
void fillListFromCategory(zq::ZQTestModeWindowList* list, const char* name, int32_t columns);
// String `index` of a category's strings; "" when outside the count (or without strings).
const char* categoryString(const char* const* strings, int32_t count, int32_t index);
