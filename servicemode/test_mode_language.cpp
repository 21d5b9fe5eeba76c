/*
 * Reads the service mode's text file and answers lookups by category and string. load is polled:
 * one call starts an asynchronous read, a later one hands the buffer to parse, and the call after
 * that reports the end. parse checks the bytes, then cuts the lines in place, so names and strings
 * are pointers into mBuffer and live only until the next clear, restart or parse. The lookups
 * build on findCategory and getCategory, and the free functions at the end forward to one shared
 * store.
 */
#include "servicemode/test_mode_language.h"

#include <cstdio>
#include <cstring>

#include "engine/core/text_encoding.h"
#include "servicemode/zq_window.h"

namespace {

constexpr char kCategoryStart[] = "[CATEGORY_START]";
constexpr char kTagOpen[] = "[tag:";

bool isLead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool isTrail(uint8_t b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}
bool isSingle(uint8_t b) {
    return (b >= 0x01 && b <= 0x7F) || (b >= 0xA1 && b <= 0xDF);
}

}  // namespace

// Buffer and categories go together, since the categories hold pointers into the buffer. The error
// and the load state stay.
void CTestModeLanguage::clear() {
    mBuffer.clear();
    mCategories.clear();
}

void CTestModeLanguage::restart(std::string path) {
    clear();
    mPath = std::move(path);
    mError.clear();
    mParsed = false;
    mMissing = false;
}

bool CTestModeLanguage::refuse(std::string message) {
    clear();
    mError = std::move(message);
    return false;
}

bool CTestModeLanguage::parse(std::string text) {
    clear();
    mError.clear();
    if (text.size() > kMaxFileSize) return refuse("larger than 4 MB");
    // A text with a NUL skips the encoding check and goes to the scan below, which can name the
    // line of the byte.
    if (text.find('\0') == std::string::npos) {
        const uint32_t encoding = detectEncoding(text.c_str(), int(text.size()));
        if (encoding == kJxEncodingUtf8 || encoding == kJxEncodingUtf8Bom)
            return refuse("UTF-8 text; the language file is Shift-JIS");
    }
    // Shift-JIS throughout, line by line.
    uint32_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t b = uint8_t(text[i]);
        if (b == '\n') ++line;
        if (isSingle(b)) continue;
        // A lead byte counts together with its trail byte; one at the very end, such as a final
        // 0x82, is refused. Trail bytes start at 0x40, so a pair cannot swallow a newline and the
        // line count holds.
        if (isLead(b) && i + 1 < text.size() && isTrail(uint8_t(text[i + 1]))) {
            ++i;
            continue;
        }
        char detail[96];
        std::snprintf(detail, sizeof detail, "line %u: byte 0x%02X is not Shift-JIS text%s", line,
                      b, b == 0 ? " (a NUL byte)" : "");
        return refuse(detail);
    }
    mBuffer = std::move(text);
    mBuffer.push_back('\0');  // ends the last line; the strings point into the buffer from here on
    // Pointers are taken after the push_back, which may move the buffer; end is the added NUL.
    char* p = mBuffer.data();
    char* const end = p + mBuffer.size() - 1;
    Category* current = nullptr;
    while (p < end) {
        char* eol = static_cast<char*>(std::memchr(p, '\n', size_t(end - p)));
        char* next = eol ? eol + 1 : end;
        char* cut = eol ? eol : end;
        if (cut > p && cut[-1] == '\r') --cut;
        if (cut < end) *cut = '\0';
        if (eol) *eol = '\0';
        if (size_t(cut - p) >= sizeof kCategoryStart - 1 &&
            std::memcmp(p, kCategoryStart, sizeof kCategoryStart - 1) == 0) {
            // The 129th category line ends the parse; the 128 read so far are kept and the result
            // is still true.
            if (int32_t(mCategories.size()) >= kMaxCategories) break;
            mCategories.emplace_back();
            // Fetched anew after each emplace_back, which may move the elements.
            current = &mCategories.back();
            if (char* tag = std::strstr(p, kTagOpen)) {
                char* name = tag + sizeof kTagOpen - 1;
                // Without a closing bracket the name stays null, and findCategory passes over the
                // category.
                if (char* close = std::strchr(name, ']')) {
                    *close = '\0';
                    current->name = name;
                }
            }
        } else if (current && int32_t(current->strings.size()) < kMaxStrings) {
            // A 278th string is dropped, but the loop goes on to find the next category line.
            current->strings.push_back(p);
        }
        p = next;
    }
    if (mCategories.empty()) return refuse("no \"[CATEGORY_START]\" line");
    return true;
}

bool CTestModeLanguage::load() {
    if (mParsed) return true;
    if (mPending) {
        uint32_t transferred = 0;
        if (!mFile.getAsyncResult(&mRequest, &transferred, false)) {
            if (os::getLastError() == os::kErrorIoIncomplete) return false;
            transferred = 0;
        }
        mFile.close();
        mPending = false;
        // Cuts off the spare byte and whatever was not read; a zero left in the text would be
        // refused as a NUL. The move into parse's by-value parameter then takes the text out of
        // mBuffer before parse clears it.
        mBuffer.resize(transferred);
        parse(std::move(mBuffer));
        // Set for a refused text too: the reason is in mError, and load does not read again until
        // restart.
        mParsed = true;
        return false;  // the next call reports the end
    }
    if (!mFile.open(mPath.c_str(), os::kAccessRead, os::kShareRead, os::kOpenExisting,
                    os::kFileFlagOverlapped)) {
        mMissing = true;
        mParsed = true;
        return true;
    }
    uint64_t size = 0;
    if (!mFile.getSize(&size) || size > kMaxFileSize) {
        mFile.close();
        mError = size > kMaxFileSize ? "larger than 4 MB" : "cannot be read";
        mParsed = true;
        return true;
    }
    // Buffer and request are members because the read goes on after this call returns; neither may
    // be touched while mPending is set.
    mBuffer.assign(size_t(size) + 1, '\0');
    mRequest = os::AsyncRequest();
    if (!mFile.readAsync(mBuffer.data(), uint32_t(size), &mRequest, nullptr)) {
        mFile.close();
        mBuffer.clear();
        mError = "cannot be read";
        mParsed = true;
        return true;
    }
    mPending = true;
    return false;
}

int32_t CTestModeLanguage::findCategory(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < mCategories.size(); ++i)
        if (mCategories[i].name && std::strcmp(mCategories[i].name, name) == 0) return int32_t(i);
    return -1;
}

// A bad index gives null and a count of 0; an empty category gives a valid pointer to one empty
// string, also with a count of 0. Null therefore means that there is no such category.
const char* const* CTestModeLanguage::getCategory(int32_t index, int32_t* count) const {
    if (index < 0 || index >= int32_t(mCategories.size())) {
        if (count) *count = 0;
        return nullptr;
    }
    const Category& c = mCategories[size_t(index)];
    if (count) *count = int32_t(c.strings.size());
    static const char* const kNone[1] = {""};
    return c.strings.empty() ? kNone : c.strings.data();
}

const char* const* CTestModeLanguage::getCategoryByName(const char* name, int32_t* count) const {
    return getCategory(findCategory(name), count);
}

const char* CTestModeLanguage::categoryName(int32_t index) const {
    return index >= 0 && index < int32_t(mCategories.size()) ? mCategories[size_t(index)].name
                                                             : nullptr;
}

int32_t CTestModeLanguage::findString(int32_t category, const char* text) const {
    if (category < 0 || category >= int32_t(mCategories.size()) || !text) return -1;
    const std::vector<const char*>& s = mCategories[size_t(category)].strings;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::strcmp(s[i], text) == 0) return int32_t(i);
    return -1;
}

int32_t CTestModeLanguage::findStringInCategory(const char* name, const char* text) const {
    return findString(findCategory(name), text);
}

void CTestModeLanguage::fillListFromCategory(zq::ZQTestModeWindowList* list, const char* name,
                                             int32_t columns) const {
    int32_t count = 0;
    const char* const* strings = getCategoryByName(name, &count);
    // A null list, an unknown category or columns below 1 leaves the list as it was. The division
    // drops an incomplete last row: 5 strings in 2 columns fill 2 rows.
    if (!list || !strings || columns < 1) return;
    list->fillRows(0, count / columns, strings);
}

// --- the program's store -------------------------------------------------------------------------

CTestModeLanguage& getTestModeLanguage() {
    static CTestModeLanguage language;
    return language;
}

bool loadLanguageFile() {
    return getTestModeLanguage().load();
}
int32_t findCategory(const char* name) {
    return getTestModeLanguage().findCategory(name);
}
const char* const* getCategory(int32_t index, int32_t* count) {
    return getTestModeLanguage().getCategory(index, count);
}
const char* const* getCategoryByName(const char* name, int32_t* count) {
    return getTestModeLanguage().getCategoryByName(name, count);
}
int32_t findString(int32_t category, const char* text) {
    return getTestModeLanguage().findString(category, text);
}
int32_t findStringInCategory(const char* name, const char* text) {
    return getTestModeLanguage().findStringInCategory(name, text);
}
void fillListFromCategory(zq::ZQTestModeWindowList* list, const char* name, int32_t columns) {
    getTestModeLanguage().fillListFromCategory(list, name, columns);
}

const char* categoryString(const char* const* strings, int32_t count, int32_t index) {
    return strings && index >= 0 && index < count ? strings[index] : "";
}
