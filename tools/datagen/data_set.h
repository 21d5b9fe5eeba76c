// DataSet: the output of the default data generator.
//
// Generators hand over files by their engine path ("sound\se\se.sbkr"); the set writes them
// under its root with '/' separators. Paths must be relative and stay under the root. Writing
// the same bytes again leaves the file untouched, so a rebuild does not change time stamps.
// Every file goes to a temporary name first and is renamed over the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace datagen {

class DataSet {
public:
    explicit DataSet(std::string root);

    // Writes one file. False (and an error message) for a bad path or a failed write.
    bool write(std::string_view enginePath, const void* data, size_t size);
    bool write(std::string_view enginePath, const std::vector<uint8_t>& bytes) {
        return write(enginePath, bytes.data(), bytes.size());
    }

    // The file system path of an engine path under the root ("" for a bad path).
    std::string hostPath(std::string_view enginePath) const;

    const std::string& root() const { return mRoot; }
    // Engine paths written so far, in order.
    const std::vector<std::string>& written() const { return mWritten; }
    const std::string& error() const { return mError; }
    // Records a failure of a generator; the first one is kept.
    bool fail(std::string message);

private:
    std::string mRoot;
    std::vector<std::string> mWritten;
    std::string mError;
};

// Whether an engine path is relative, has no empty, "." or ".." component and no drive letter.
bool isSafeEnginePath(std::string_view enginePath);

}  // namespace datagen
