// Profile-file reader and writer.
#include "os/file/profile.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os/file/file.h"
#include "os/file/profile_text.h"

namespace os {

namespace {

std::mutex gProfileLock;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

// Lead byte of a two-byte Shift-JIS character.
bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}

// Second byte of a two-byte Shift-JIS character.
bool isTrailByte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7e) || (c >= 0x80 && c <= 0xfc);
}

// True when a two-byte character starts at s[i].
bool isPairAt(std::string_view s, size_t i) {
    return i + 1 < s.size() && isLeadByte(static_cast<unsigned char>(s[i])) &&
           isTrailByte(static_cast<unsigned char>(s[i + 1]));
}

unsigned char foldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Equal without regard to ASCII case; two-byte characters compare byte for byte.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (isPairAt(a, i)) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (foldAscii(x) != foldAscii(y)) return false;
    }
    return true;
}

// First `c` outside two-byte characters, or npos.
size_t findChar(std::string_view s, char c) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (isPairAt(s, i)) {
            ++i;
            continue;
        }
        if (s[i] == c) return i;
    }
    return std::string_view::npos;
}

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

struct Line {
    size_t begin = 0;  // first byte
    size_t end = 0;    // end of the text, before any CR LF or LF
    size_t next = 0;   // start of the following line
    LineKind kind = LineKind::kBlank;
    std::string_view name;  // section name or key, trimmed
    std::string_view value;  // key value, trimmed
    size_t valueStart = 0;   // key lines: offset just after '=' and the blanks that follow it
};

// A profile file's text split into classified lines. The views point into the text, which
// must outlive this.
class ProfileText {
public:
    explicit ProfileText(std::string_view contents) : mText(contents) { parse(); }
    ProfileText(const ProfileText&) = delete;
    ProfileText& operator=(const ProfileText&) = delete;

    std::string_view text() const { return mText; }
    const std::vector<Line>& lines() const { return mLines; }

    // Index of the first heading named `name`, or -1.
    long findSection(std::string_view name, size_t from = 0) const {
        for (size_t i = from; i < mLines.size(); ++i)
            if (mLines[i].kind == LineKind::kSection && equalNoCase(mLines[i].name, name))
                return static_cast<long>(i);
        return -1;
    }
    // Index just past the last line of the section headed at `header`.
    size_t sectionEnd(size_t header) const {
        size_t i = header + 1;
        while (i < mLines.size() && mLines[i].kind != LineKind::kSection) ++i;
        return i;
    }
    // Last heading, key or other line of the section (the heading itself when it has none).
    size_t lastContentLine(size_t header) const {
        size_t last = header;
        const size_t end = sectionEnd(header);
        for (size_t i = header + 1; i < end; ++i)
            if (mLines[i].kind == LineKind::kKey || mLines[i].kind == LineKind::kOther) last = i;
        return last;
    }
    // Index of the first key `key` in the section headed at `header`, or -1.
    long findKey(size_t header, std::string_view key) const {
        const size_t end = sectionEnd(header);
        for (size_t i = header + 1; i < end; ++i)
            if (mLines[i].kind == LineKind::kKey && equalNoCase(mLines[i].name, key))
                return static_cast<long>(i);
        return -1;
    }
    // The line break the file uses: that of its first line, LF for a file without one.
    const char* newline() const {
        size_t lf = mText.find('\n');
        return (lf != std::string_view::npos && lf > 0 && mText[lf - 1] == '\r') ? "\r\n" : "\n";
    }

private:
    void parse() {
        size_t pos = 0;
        if (mText.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
        while (pos < mText.size()) {
            Line line;
            line.begin = pos;
            size_t lf = mText.find('\n', pos);
            line.end = lf == std::string_view::npos ? mText.size() : lf;
            line.next = lf == std::string_view::npos ? mText.size() : lf + 1;
            if (line.end > line.begin && mText[line.end - 1] == '\r') --line.end;
            classify(&line, mText.substr(line.begin, line.end - line.begin));
            mLines.push_back(line);
            pos = line.next;
        }
    }

    void classify(Line* line, std::string_view raw) {
        std::string_view body = trim(raw);
        if (body.empty()) return;
        if (body[0] == ';') {
            line->kind = LineKind::kComment;
            return;
        }
        if (body[0] == '[') {
            size_t close = findChar(body.substr(1), ']');
            if (close != std::string_view::npos) {
                line->kind = LineKind::kSection;
                line->name = trim(body.substr(1, close));
                return;
            }
        }
        size_t equals = findChar(raw, '=');
        if (equals == std::string_view::npos) {
            line->kind = LineKind::kOther;
            return;
        }
        line->kind = LineKind::kKey;
        line->name = trim(raw.substr(0, equals));
        line->value = trim(raw.substr(equals + 1));
        size_t start = equals + 1;
        while (start < raw.size() && (raw[start] == ' ' || raw[start] == '\t')) ++start;
        line->valueStart = line->begin + start;
    }

    std::string_view mText;
    std::vector<Line> mLines;
};

enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole file at `path`; a missing file or directory on the way is kMissing.
ReadResult readWholeFile(const char* path, std::string* out) {
    out->clear();
    File file;
    if (!file.open(path, kAccessRead, kShareRead | kShareWrite, kOpenExisting)) {
        uint32_t error = getLastError();
        return (error == kErrorFileNotFound || error == kErrorPathNotFound) ? ReadResult::kMissing
                                                                             : ReadResult::kFailed;
    }
    uint64_t size = 0;
    if (!file.getSize(&size)) return ReadResult::kFailed;
    if (size > kMaxProfileFileSize) {
        setLastError(kErrorNotEnoughMemory);
        return ReadResult::kFailed;
    }
    out->resize(static_cast<size_t>(size));
    uint32_t done = 0;
    if (size > 0 && !file.read(out->data(), static_cast<uint32_t>(size), &done))
        return ReadResult::kFailed;
    out->resize(done);  // the file may have shrunk since its size was taken
    return ReadResult::kRead;
}

// Copies `text` cut to size - 1 bytes and a NUL; answers the bytes copied.
uint32_t copyCut(char* buffer, uint32_t size, std::string_view text) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n) std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Copies a list of NUL-ended names and the closing NUL (see getProfileString).
uint32_t copyList(char* buffer, uint32_t size, const std::string& list) {
    if (list.size() + 1 <= size) {
        if (!list.empty()) std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        if (list.empty() && size >= 2) buffer[1] = '\0';
        return static_cast<uint32_t>(list.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

std::string_view stripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
        value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names and a value that writeProfileString can write so that they read back.
bool isWritable(const char* section, const char* key, const char* value) {
    if (!section) return false;
    const std::string_view sectionName = trim(section);
    // The heading must close at the ']' written after the name (a trailing lead byte would
    // take it as its second byte).
    const std::string heading = std::string(sectionName) + "]";
    if (hasLineBreak(sectionName) || findChar(heading, ']') != sectionName.size()) return false;
    if (key) {
        const std::string_view keyName = trim(key);
        if (keyName.empty() || hasLineBreak(keyName) || keyName[0] == '[' || keyName[0] == ';' ||
            findChar(keyName, '=') != std::string_view::npos)
            return false;
    }
    return !value || !hasLineBreak(value);
}

bool invalid() {
    setLastError(kErrorInvalidParameter);
    return false;
}

}  // namespace

uint32_t getProfileStringFromText(std::string_view contents, const char* section,
                                  const char* key, const char* defaultValue, char* buffer,
                                  uint32_t size) {
    if (!buffer || size == 0) return 0;
    const ProfileText profile(contents);
    const std::vector<Line>& lines = profile.lines();
    if (!section || !key) {
        std::string list;
        if (!section) {
            for (const Line& line : lines) {
                if (line.kind != LineKind::kSection) continue;
                list.append(line.name);
                list.push_back('\0');
            }
        } else {
            long header = profile.findSection(trim(section));
            if (header >= 0) {
                size_t end = profile.sectionEnd(static_cast<size_t>(header));
                for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
                    if (lines[i].kind != LineKind::kKey) continue;
                    list.append(lines[i].name);
                    list.push_back('\0');
                }
            }
        }
        return copyList(buffer, size, list);
    }

    long header = profile.findSection(trim(section));
    if (header >= 0) {
        long line = profile.findKey(static_cast<size_t>(header), trim(key));
        if (line >= 0)
            return copyCut(buffer, size, stripQuotes(lines[static_cast<size_t>(line)].value));
    }
    std::string_view fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && isBlank(fallback.back())) fallback.remove_suffix(1);
    return copyCut(buffer, size, fallback);
}

ProfileEdit editProfileText(std::string_view contents, const char* section, const char* key,
                            const char* value, std::string* out) {
    out->clear();
    if (!isWritable(section, key, value)) {
        invalid();
        return ProfileEdit::kInvalid;
    }
    const std::string_view sectionName = trim(section);
    const std::string_view keyName = key ? trim(key) : std::string_view();
    const ProfileText profile(contents);
    const std::string_view text = profile.text();
    const std::vector<Line>& lines = profile.lines();
    const char* nl = profile.newline();

    if (!key) {
        // Delete every section of the name: heading through its last key line.
        size_t copied = 0;
        for (long header = profile.findSection(sectionName); header >= 0;
             header = profile.findSection(sectionName, static_cast<size_t>(header) + 1)) {
            const Line& first = lines[static_cast<size_t>(header)];
            const Line& last = lines[profile.lastContentLine(static_cast<size_t>(header))];
            out->append(text, copied, first.begin - copied);
            copied = last.next;
        }
        if (copied == 0) return ProfileEdit::kUnchanged;
        out->append(text, copied, std::string_view::npos);
        return ProfileEdit::kChanged;
    }
    long header = profile.findSection(sectionName);
    long found = header >= 0 ? profile.findKey(static_cast<size_t>(header), keyName) : -1;
    if (!value) {
        if (found < 0) return ProfileEdit::kUnchanged;
        const Line& line = lines[static_cast<size_t>(found)];
        out->append(text, 0, line.begin);
        out->append(text, line.next, std::string_view::npos);
    } else if (found >= 0) {
        // Keep the key and '=' as written; replace what follows up to the line break.
        const Line& line = lines[static_cast<size_t>(found)];
        out->append(text, 0, line.valueStart);
        out->append(value);
        out->append(text, line.end, std::string_view::npos);
    } else if (header >= 0) {
        const Line& last = lines[profile.lastContentLine(static_cast<size_t>(header))];
        out->append(text, 0, last.next);
        if (text[last.next - 1] != '\n') out->append(nl);  // last line, without a break
        out->append(keyName).append("=").append(value).append(nl);
        out->append(text, last.next, std::string_view::npos);
    } else {
        out->assign(text);
        if (!lines.empty()) {
            if (out->back() != '\n') out->append(nl);
            if (lines.back().kind != LineKind::kBlank) out->append(nl);  // one blank line between
        }
        out->append("[").append(sectionName).append("]").append(nl);
        out->append(keyName).append("=").append(value).append(nl);
    }
    return ProfileEdit::kChanged;
}

uint32_t getProfileString(const char* section, const char* key, const char* defaultValue,
                          char* buffer, uint32_t size, const char* path) {
    if (!buffer || size == 0) return 0;
    std::lock_guard<std::mutex> lock(gProfileLock);
    std::string contents;
    // A missing or unreadable file reads as an empty one.
    if (!path || !path[0] || readWholeFile(path, &contents) != ReadResult::kRead) contents.clear();
    return getProfileStringFromText(contents, section, key, defaultValue, buffer, size);
}

bool readProfileEntries(const char* path, std::vector<ProfileEntry>* out) {
    out->clear();
    if (!path || !path[0]) return invalid();
    std::lock_guard<std::mutex> lock(gProfileLock);
    std::string contents;
    const ReadResult read = readWholeFile(path, &contents);
    if (read == ReadResult::kFailed) return false;
    if (read == ReadResult::kMissing) return true;
    const ProfileText profile(contents);
    std::string section;
    uint32_t number = 0;
    for (const Line& line : profile.lines()) {
        ++number;
        ProfileEntry entry;
        entry.line = number;
        switch (line.kind) {
        case LineKind::kBlank:
        case LineKind::kComment: continue;
        case LineKind::kSection:
            entry.kind = ProfileEntry::kSection;
            section = line.name;
            break;
        case LineKind::kKey:
            entry.kind = ProfileEntry::kKey;
            entry.key = line.name;
            entry.value = stripQuotes(line.value);
            break;
        case LineKind::kOther: break;
        }
        entry.section = section;
        out->push_back(std::move(entry));
    }
    return true;
}

bool writeProfileString(const char* section, const char* key, const char* value,
                        const char* path) {
    if (!section || !path || !path[0] || !isWritable(section, key, value)) return invalid();
    std::lock_guard<std::mutex> lock(gProfileLock);
    std::string contents;
    ReadResult read = readWholeFile(path, &contents);
    if (read == ReadResult::kFailed) return false;
    std::string out;
    switch (editProfileText(contents, section, key, value, &out)) {
    case ProfileEdit::kInvalid: return false;
    case ProfileEdit::kUnchanged: return true;
    case ProfileEdit::kChanged: break;
    }
    return writeFileAtomically(path, out.data(), out.size());
}

}  // namespace os
