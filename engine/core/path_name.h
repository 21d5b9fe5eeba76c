// Path names: normalising, splitting into parts, and building absolute paths.
//
// Paths are in the engine's multibyte encoding, in which a byte of 0x80 or above starts a
// two-byte character; separators are '\' (a '/' is turned into one by normalizePath). A path
// that begins with a separator is absolute, as is one that begins with two backslashes or
// holds a drive colon.
//
// Paths taken from data files or the wire must be relative and stay under their root:
// checkDataPath tells why one is refused, and makeDataPath builds one under a root.
#pragma once

#include <cstdint>

// The parts of a normalised full path.
struct JxFilePath {
    static constexpr uint32_t kFullPathSize = 260;
    static constexpr uint32_t kDirectorySize = 256;
    static constexpr uint32_t kDriveSize = 3;
    static constexpr uint32_t kFileNameSize = 256;
    static constexpr uint32_t kBaseNameSize = 256;
    static constexpr uint32_t kExtensionSize = 256;

    char fullPath[kFullPathSize];
    char directory[kDirectorySize];  // everything before the last backslash, drive included
    char drive[kDriveSize];          // "C:"-style drive without the colon, or two backslashes
    char fileName[kFileNameSize];    // after the last backslash
    char baseName[kBaseNameSize];    // file name up to its first '.'
    char extension[kExtensionSize];  // file name after its first '.'

    // Empties every part.
    void clear();
};

// Normalises a path in place: leading backslashes stay; every '/' becomes '\'; a run of
// backslashes in the input becomes one; a component ".." followed by '\' removes the output's
// last directory name (never reaching before the leading backslashes). Two-byte characters are
// copied whole. Answers the end of the result (its NUL). Null gives null.
char* normalizePath(char* path);

// Fills the parts from a normalised full path (the full path field is copied from `path`
// unless `path` is that field). Parts longer than their fields are cut. A path without a
// backslash has an empty directory, and the text after a drive colon as its file name.
void splitPath(JxFilePath* record, const char* path);

// Builds the full path of `text`: a text beginning with a separator or holding a colon is taken
// as it is; any other text is put behind the engine's current directory
// (JxFile::getCurrentDirectory, or the process's current directory while that is empty) and
// one backslash. The result is normalised and split. A null text leaves the record unchanged;
// a result that does not fit the full-path field empties every part. Answers the record.
JxFilePath* makeFullPath(JxFilePath* record, const char* text);

// Why a path from data is refused.
enum class JxPathError : uint32_t {
    kNone = 0,
    kEmpty,     // null or empty
    kAbsolute,  // begins with '\' or '/'
    kDrive,     // holds a ':' (drive letter or stream name)
    kParent,    // holds a ".." component
    kTooLong,   // does not fit a full path
};

// Checks a relative path taken from data: kNone when it may be resolved under a root.
JxPathError checkDataPath(const char* path);
// A readable description of a refusal, e.g. "path leaves its root (..)".
const char* describePathError(JxPathError error);

// Builds the full path of a relative path from data under `root` (null: the current directory
// as makeFullPath uses it). A refused path empties the record, stores the reason in *error
// (when given) and answers false.
bool makeDataPath(JxFilePath* record, const char* root, const char* path,
                  JxPathError* error = nullptr);
