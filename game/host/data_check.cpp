#include "game/host/data_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/framework/archive_format.h"
#include "engine/render/shader_file.h"
#include "os/file/file.h"

namespace {

// Larger data files than this are not what the generator writes.
constexpr uint64_t kMaxCheckedFileSize = 256u * 1024 * 1024;

std::string joinPath(const std::string& directory, const char* enginePath) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + os::toNativePath(enginePath);
}

// Reads a whole data file; else a reason.
std::string readWhole(const std::string& path, const char* name, std::vector<uint8_t>* out) {
    if (os::readWholeFile(path.c_str(), kMaxCheckedFileSize, out)) return {};
    const uint32_t error = os::getLastError();
    if (error == os::kErrorFileNotFound || error == os::kErrorPathNotFound)
        return std::string(name) + " is missing";
    if (error == os::kErrorAccessDenied) return std::string(name) + " is not a readable regular file";
    if (error == os::kErrorNotEnoughMemory) return std::string(name) + " has no usable size";
    if (error == os::kErrorReadFault) return std::string(name) + " cannot be read whole";
    return std::string(name) + " cannot be opened (error " + std::to_string(error) + ")";
}

std::string checkShaderFile(const std::string& directory) {
    std::vector<uint8_t> bytes;
    std::string problem =
        readWhole(joinPath(directory, kDataShaderFilePath), kDataShaderFilePath, &bytes);
    if (!problem.empty()) return problem;
    ShaderFileView view;
    std::string reason;
    if (!view.parse(bytes.data(), bytes.size(), &reason))
        return std::string(kDataShaderFilePath) + " is corrupt (" + reason + ")";
    return {};
}

std::string checkRootArchive(const std::string& directory) {
    std::vector<uint8_t> bytes;
    std::string problem = readWhole(joinPath(directory, kDataRootShaderArchivePath),
                                    kDataRootShaderArchivePath, &bytes);
    if (!problem.empty()) return problem;
    const std::string corrupt = std::string(kDataRootShaderArchivePath) + " is corrupt (";
    ArchiveHeader header;
    if (bytes.size() < sizeof(header)) return corrupt + "shorter than its header)";
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (ArchiveError error = checkArchiveHeader(header)) return corrupt + error + ")";
    if (header.magic != kArchiveMagic) return corrupt + "not a data archive)";
    if (archiveTableEnd(header.count) > bytes.size()) return corrupt + "table past its end)";
    std::vector<ArchiveEntry> entries(header.count);
    if (header.count)
        std::memcpy(entries.data(), bytes.data() + sizeof(header),
                    entries.size() * sizeof(ArchiveEntry));
    if (ArchiveError error = checkArchiveTable(entries.data(), header.count, bytes.size()))
        return corrupt + error + ")";
    return {};
}

}  // namespace

std::string checkDataDirectory(const char* directory) {
    const std::string dir = directory ? directory : "";
    const std::string named = "data directory \"" + dir + "\"";
    if (dir.empty()) return "the data directory is empty text";
    const uint32_t attributes = os::getFileAttributes(dir.c_str());
    if (attributes == os::kInvalidAttributes) return named + " does not exist";
    if (!(attributes & os::kAttrDirectory)) return named + " is not a directory";
    for (std::string (*check)(const std::string&) : {&checkShaderFile, &checkRootArchive}) {
        std::string problem = check(dir);
        if (!problem.empty())
            return named + " holds no usable data set: " + problem +
                   " (the build generates one in its data directory)";
    }
    return {};
}
