// Profile files: text files of "[section]" headings, each followed by "key=value" lines, read
// and written with the platform's profile-file rules.
//
// Reading:
//  - Sections and keys are matched without regard to ASCII case; the names asked for and the
//    names in the file are both taken without surrounding whitespace. Only the first section
//    of a name is searched, and the first key of a name in it wins.
//  - A heading is a line whose first non-blank character is '[' and that holds a ']'; text
//    after the ']' is ignored. A key line holds an '=': the key is the text before the first
//    '=', the value the text after it, both trimmed. A value enclosed in a matching pair of
//    double or single quotes loses them. Lines whose first non-blank character is ';' are
//    comments. Key lines before the first heading and lines without '=' belong to nothing.
//  - Lines end with LF or CR LF; a UTF-8 byte-order mark at the start is skipped. Two-byte
//    (Shift-JIS) characters are compared and scanned whole.
//
// Writing replaces the file atomically (temporary name, flush, rename, directory flush) and
// keeps every other line as it was, comments, order and line-ending style included.
//
// Paths are engine paths ('\' separators allowed, case-insensitive fallback; see file.h).
//
// Threads: any thread; calls in one process are serialised by one lock. Writers in different
// processes are not coordinated: the last one to rename wins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Files larger than this are treated as unreadable.
inline constexpr uint32_t kMaxProfileFileSize = 16u * 1024 * 1024;

// Copies the value of `key` in `section` of the file at `path` into `buffer` (`size` bytes)
// and answers its length. When the file, the section or the key is missing, or the key line
// has no '=', the default is copied instead (null counts as empty; its trailing whitespace is
// dropped). A value longer than size - 1 is cut to size - 1 bytes; the buffer always ends with
// a NUL. `size` 0 or a null buffer answers 0 and writes nothing.
//
// Lists: with a null `section`, the names of all sections; with a null `key`, the keys of the
// section (lines with '='). Each name is followed by a NUL and the list by one more NUL; the
// answer is the length without the final NUL. A list that does not fit is cut to size - 2
// bytes and closed by two NULs, and the answer is size - 2. A missing file or section gives the
// empty list.
uint32_t getProfileString(const char* section, const char* key, const char* defaultValue,
                          char* buffer, uint32_t size, const char* path);

// Sets `key` in `section` to `value`: the existing key line (first section, first key of the
// name) keeps its text up to the value, which is replaced; a missing key is added after the
// last key line of the section; a missing section is added at the end of the file, the file
// being created when missing. A null `value` deletes the key line; a null `key` deletes every
// section of the name (its heading and lines up to its last key line; comments and blank lines
// before the next heading stay). Deleting what is not there succeeds without touching the file.
//
// False, with the platform error in getLastError, when the file exists but cannot be read,
// cannot be replaced, or when the names or the value cannot be written so that they read back:
// a null section or path, a line break in any text, an empty key, a key with '=' or one
// beginning with '[' or ';', a section with ']' (or whose last byte would take the closing ']'
// as the second byte of a two-byte character).
bool writeProfileString(const char* section, const char* key, const char* value,
                        const char* path);

// A line of a profile file as the reader takes it: a heading, a key line, or another line that
// is neither these, a comment nor blank (which the reader passes over).
struct ProfileEntry {
    enum Kind : uint8_t { kSection, kKey, kOther };
    Kind kind = kOther;
    uint32_t line = 0;    // from 1
    std::string section;  // the heading's name; for other lines the section they stand in
                          // ("" before the first heading)
    std::string key;      // key lines
    std::string value;    // key lines: the value as getProfileString answers it
};
// The entries of the file at `path` in file order. False, with the platform error in
// getLastError, when the file exists but cannot be read; a missing file has none.
bool readProfileEntries(const char* path, std::vector<ProfileEntry>* out);

}  // namespace os
