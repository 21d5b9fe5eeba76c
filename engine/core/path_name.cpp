/*
 * Turns path text into a normalised full path and its parts, and refuses relative paths from data
 * that could climb out of their root. makeDataPath runs checkDataPath, joins the text to the root
 * and hands it to makeFullPath, which normalises a local copy and lets splitPath fill the record.
 * Every scan for a separator, colon or dot steps over two-byte characters whole, because their
 * second byte can equal one of those characters.
 */
#include "engine/core/path_name.h"

#include <cstring>
#include <string>

#include "engine/core/jx_file.h"
#include "os/file/file.h"

namespace {

// The cast matters where char is signed: byte 0x81 would be negative there and fail the
// comparison.
bool isLead(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Copies at most size - 1 bytes of [text, text + length) and a NUL.
void copyCut(char* out, uint32_t size, const char* text, size_t length) {
    // The size must be at least 1, since size - 1 is unsigned and would wrap at 0.
    if (length > size - 1) length = size - 1;
    memcpy(out, text, length);
    out[length] = '\0';
}

// Position of the last '\' in [text, text + length) that is not the second byte of a
// two-byte character, or -1.
long lastBackslash(const char* text, size_t length) {
    long last = -1;
    for (size_t i = 0; i < length;) {
        if (isLead(text[i])) {
            // A lead byte right before the NUL counts as one byte, so the scan does not step over
            // the terminator.
            i += text[i + 1] ? 2 : 1;
            continue;
        }
        if (text[i] == '\\') last = static_cast<long>(i);
        ++i;
    }
    return last;
}

// First `c` in the text outside two-byte characters, or null.
const char* findChar(const char* text, char c) {
    for (const char* p = text; *p;) {
        if (isLead(*p)) {
            p += p[1] ? 2 : 1;
            continue;
        }
        if (*p == c) return p;
        ++p;
    }
    return nullptr;
}

bool isAbsoluteText(const char* text) {
    return text[0] == '\\' || text[0] == '/' || findChar(text, ':') != nullptr;
}

}  // namespace

void JxFilePath::clear() {
    fullPath[0] = directory[0] = drive[0] = fileName[0] = baseName[0] = extension[0] = '\0';
}

// Works in place because no step writes more than it reads, so the output position stays at or
// behind the input position.
char* normalizePath(char* path) {
    if (!path) return nullptr;
    char* p = path;
    while (*p == '\\') ++p;
    char* const base = p;  // the output never goes back before this
    char* o = p;
    bool componentStart = true;
    while (*p) {
        if (isLead(*p)) {
            *o++ = *p++;
            // The second byte is copied without a look at its value; a 0x5C here is part of the
            // character, not a separator.
            if (*p) *o++ = *p++;
            componentStart = false;
            continue;
        }
        // A '/' is written out each time and not merged with its neighbours, so `a//b` becomes
        // `a\\b`.
        if (*p == '/') {
            *o++ = '\\';
            ++p;
            componentStart = true;
            continue;
        }
        if (*p == '\\' && p[1] == '\\') {
            // Skips all but the last backslash of a run; that last one is copied below and starts
            // the next component.
            ++p;
            continue;
        }
        if (componentStart && p[0] == '.' && p[1] == '.' && p[2] == '\\') {
            // Drop the output's last directory name: back to the backslash before it.
            long before = o > base ? lastBackslash(base, static_cast<size_t>(o - base) - 1) : -1;
            // The search left out the output's closing backslash, so `a\b\` is cut to `a\`; with
            // no earlier backslash the output starts again at base. componentStart stays true,
            // which lets a second `..\` right after this one work too.
            o = before < 0 ? base : base + before + 1;
            p += 3;
            while (*p == '\\') ++p;
            continue;
        }
        componentStart = *p == '\\';
        *o++ = *p++;
    }
    *o = '\0';
    return o;
}

void splitPath(JxFilePath* record, const char* path) {
    // When the path is the record's own field the copy is skipped, as memcpy must not be given
    // overlapping buffers.
    if (path != record->fullPath) {
        copyCut(record->fullPath, JxFilePath::kFullPathSize, path, strlen(path));
    }
    const char* full = record->fullPath;
    size_t length = strlen(full);

    if (full[0] == '\\' && full[1] == '\\') {
        copyCut(record->drive, JxFilePath::kDriveSize, "\\\\", 2);
    } else if (const char* colon = findChar(full, ':')) {
        copyCut(record->drive, JxFilePath::kDriveSize, full, static_cast<size_t>(colon - full));
    } else {
        record->drive[0] = '\0';
    }

    long slash = lastBackslash(full, length);
    const char* name;
    if (slash >= 0) {
        // The backslash itself is left out, so a file directly under a leading backslash, such as
        // `\f`, has an empty directory.
        copyCut(record->directory, JxFilePath::kDirectorySize, full, static_cast<size_t>(slash));
        name = full + slash + 1;
    } else {
        record->directory[0] = '\0';
        const char* colon = findChar(full, ':');
        name = colon ? colon + 1 : full;
    }
    copyCut(record->fileName, JxFilePath::kFileNameSize, name, strlen(name));

    // Works on the file name as already cut to its field. The first dot divides it:
    // `archive.tar.gz` gives `archive` and `tar.gz`, and `.hidden` gives an empty base name.
    const char* dot = findChar(record->fileName, '.');
    if (dot) {
        copyCut(record->baseName, JxFilePath::kBaseNameSize, record->fileName,
                static_cast<size_t>(dot - record->fileName));
        copyCut(record->extension, JxFilePath::kExtensionSize, dot + 1, strlen(dot + 1));
    } else {
        copyCut(record->baseName, JxFilePath::kBaseNameSize, record->fileName,
                strlen(record->fileName));
        record->extension[0] = '\0';
    }
}

// The text is copied into a local string before the record is written, so it may point into the
// record itself.
JxFilePath* makeFullPath(JxFilePath* record, const char* text) {
    if (!text) return record;
    std::string full;
    if (isAbsoluteText(text)) {
        full = text;
    } else {
        const char* current = JxFile::getCurrentDirectory();
        full = current[0] ? std::string(current) : os::getCurrentDirectory();
        full += '\\';
        full += text;
    }
    full.push_back('\0');
    char* end = normalizePath(full.data());
    size_t length = static_cast<size_t>(end - full.data());
    // Tested after normalising, so a longer text that shrinks enough still fits. The limit leaves
    // room for the NUL: 259 bytes pass, 260 do not.
    if (length >= JxFilePath::kFullPathSize) {
        record->clear();
        return record;
    }
    memcpy(record->fullPath, full.data(), length + 1);
    splitPath(record, record->fullPath);
    return record;
}

JxPathError checkDataPath(const char* path) {
    if (!path || !path[0]) return JxPathError::kEmpty;
    // Measures the relative path alone; the length with its root is known only once makeDataPath
    // has joined them.
    if (strlen(path) >= JxFilePath::kFullPathSize) return JxPathError::kTooLong;
    if (path[0] == '\\' || path[0] == '/') return JxPathError::kAbsolute;
    if (findChar(path, ':')) return JxPathError::kDrive;
    const char* component = path;
    for (const char* p = path;;) {
        bool end = *p == '\0';
        if (end || *p == '\\' || *p == '/') {
            // Compares whole components, so `a..b` passes while `..` is refused anywhere, even in
            // `a\..\b`. normalizePath resolves only `..\`, so `../` or a final `..` would
            // otherwise remain in the full path.
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return JxPathError::kParent;
            if (end) break;
            component = ++p;
            continue;
        }
        p += isLead(*p) && p[1] ? 2 : 1;
    }
    return JxPathError::kNone;
}

const char* describePathError(JxPathError error) {
    switch (error) {
        case JxPathError::kNone:
            return "path accepted";
        case JxPathError::kEmpty:
            return "path is empty";
        case JxPathError::kAbsolute:
            return "path is absolute; a relative path was expected";
        case JxPathError::kDrive:
            return "path names a drive or stream (':')";
        case JxPathError::kParent:
            return "path leaves its root (..)";
        case JxPathError::kTooLong:
            return "path is too long";
    }
    // Reached only by a value that is none of the enumerators.
    return "path refused";
}

bool makeDataPath(JxFilePath* record, const char* root, const char* path, JxPathError* error) {
    JxPathError result = checkDataPath(path);
    if (result == JxPathError::kNone) {
        // Only the relative path is checked; the root is used as the caller gave it.
        if (root && root[0]) {
            std::string joined = root;
            joined += '\\';
            joined += path;
            makeFullPath(record, joined.c_str());
        } else {
            makeFullPath(record, path);
        }
        // An empty full path is how makeFullPath reports a result that did not fit.
        if (!record->fullPath[0]) result = JxPathError::kTooLong;
    }
    // After a refusal by checkDataPath the record still holds its earlier contents, which a caller
    // could mistake for the new path.
    if (result != JxPathError::kNone) record->clear();
    if (error) *error = result;
    return result == JxPathError::kNone;
}
