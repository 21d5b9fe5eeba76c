#include "game/host/data_check.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/type_record.h"
#include "engine/framework/archive.h"
#include "engine/framework/archive_format.h"
#include "engine/framework/resource_system.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_package.h"
#include "game/host/game_data_file.h"
#include "os/file/file.h"

namespace {

// Larger data files than this are not what the generator writes.
constexpr uint64_t kMaxCheckedFileSize = 256u * 1024 * 1024;

std::string joinPath(const std::string& directory, const char* enginePath) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + os::toNativePath(enginePath);
}

// Reads a whole data file; else a reason, naming the file as it was opened.
std::string readWhole(const std::string& directory, const char* enginePath, uint64_t maxSize,
                      std::vector<uint8_t>* out) {
    const std::string path = joinPath(directory, enginePath);
    if (os::readWholeFile(path.c_str(), maxSize, out)) return {};
    const uint32_t error = os::getLastError();
    const char* name = path.c_str();
    if (error == os::kErrorFileNotFound || error == os::kErrorPathNotFound)
        return std::string(name) + " is missing";
    if (error == os::kErrorAccessDenied) return std::string(name) + " is not a readable regular file";
    if (error == os::kErrorNotEnoughMemory) return std::string(name) + " has no usable size";
    if (error == os::kErrorReadFault) return std::string(name) + " cannot be read whole";
    return std::string(name) + " cannot be opened (error " + std::to_string(error) + ")";
}

std::string corrupt(const std::string& directory, const char* enginePath,
                    const std::string& reason) {
    return joinPath(directory, enginePath) + " is corrupt (" + reason + ")";
}

// What an archive entry's bytes must pass besides inflating whole: empty, or a reason.
using EntryCheck =
    std::function<std::string(const ArchiveEntry&, const char* path, const std::vector<uint8_t>&)>;

// A data archive as the loader reads it: header, table, and every entry inflated whole.
std::string checkDataArchive(std::vector<uint8_t>& bytes, const EntryCheck& check) {
    ArchiveHeader header;
    if (bytes.size() < sizeof(header)) return "shorter than its header";
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (ArchiveError error = checkArchiveHeader(header)) return error;
    if (header.magic != kArchiveMagic) return "not a data archive";
    if (archiveTableEnd(header.count) > bytes.size()) return "table past its end";
    std::vector<ArchiveEntry> entries(header.count);
    if (header.count)
        std::memcpy(entries.data(), bytes.data() + sizeof(header),
                    entries.size() * sizeof(ArchiveEntry));
    if (ArchiveError error = checkArchiveTable(entries.data(), header.count, bytes.size()))
        return error;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
    rArchive::DecompressStream reader(&stream, nullptr, 0);
    if (!reader.isValid()) return "no memory to inflate it";
    std::vector<uint8_t> data;
    for (const ArchiveEntry& e : entries) {
        // checkArchiveTable saw a terminator within the field.
        const char* path = e.path;
        if (!reader.readEntry(e, &data))
            return std::string("entry ") + path + " does not inflate to its " +
                   std::to_string(e.getSize()) + " bytes";
        std::string problem = check(e, path, data);
        if (!problem.empty()) return std::string("entry ") + path + ": " + problem;
    }
    return {};
}

class Checker {
public:
    explicit Checker(std::string directory) : mDirectory(std::move(directory)) {}

    std::string shaderFile() {
        std::string problem =
            readWhole(mDirectory, kDataShaderFilePath, kMaxCheckedFileSize, &mShaderFile);
        if (!problem.empty()) return problem;
        std::string reason;
        if (!mShaderView.parse(mShaderFile.data(), mShaderFile.size(), &reason))
            return corrupt(mDirectory, kDataShaderFilePath, reason);
        return {};
    }

    // The root archive inflates and holds the root package, which parses against the shader
    // file (shaderFile passed).
    std::string rootArchive() {
        char packagePath[cResource::kPathSize];
        sResource::normalizePath(packagePath, kDataRootShaderPackage);
        bool found = false;
        const EntryCheck package = [&](const ArchiveEntry& e, const char* path,
                                       const std::vector<uint8_t>& data) -> std::string {
            // The boot reads this archive entry by entry and stops at a class it does not know.
            const JxDTI* type = findDTI(e.classId);
            if (!type || type->isAbstract() || !type->isKindOf(&cResource::DTI))
                return "of no resource class the program knows";
            char normalized[cResource::kPathSize];
            if (e.classId != rShaderPackage::DTI.getId() ||
                !sResource::normalizePath(normalized, path) ||
                std::strcmp(normalized, packagePath) != 0)
                return {};
            found = true;
            rShaderPackage parsed;
            std::string reason;
            if (!parsed.parse(data.data(), data.size(), mShaderView.getStamp(),
                              mShaderView.getEntryCount(), &reason))
                return "the root shader package does not parse (" + reason + ")";
            return {};
        };
        std::string problem = archive(kDataRootShaderArchivePath, package);
        if (problem.empty() && !found)
            problem = corrupt(mDirectory, kDataRootShaderArchivePath,
                              std::string("no shader package ") + kDataRootShaderPackage);
        return problem;
    }

    std::string gameArchive() {
        return archive(kDataGameArchivePath,
                       [](const ArchiveEntry&, const char*, const std::vector<uint8_t>&) {
                           return std::string();
                       });
    }

    std::string gameDataFile() {
        std::vector<uint8_t> bytes;
        std::string problem =
            readWhole(mDirectory, kDataGameDataFilePath, kGameDataMaxBytes, &bytes);
        if (!problem.empty()) return problem;
        std::vector<GameDataEntry> entries;
        problem = parseGameDataFile(bytes.data(), bytes.size(), &entries);
        return problem.empty() ? problem : corrupt(mDirectory, kDataGameDataFilePath, problem);
    }

private:
    std::string archive(const char* name, const EntryCheck& check) {
        std::vector<uint8_t> bytes;
        std::string problem = readWhole(mDirectory, name, kMaxCheckedFileSize, &bytes);
        if (!problem.empty()) return problem;
        problem = checkDataArchive(bytes, check);
        return problem.empty() ? problem : corrupt(mDirectory, name, problem);
    }

    std::string mDirectory;
    std::vector<uint8_t> mShaderFile;
    ShaderFileView mShaderView;
};

}  // namespace

std::string checkDataDirectory(const char* directory) {
    const std::string dir = directory ? directory : "";
    const std::string named = "data directory \"" + dir + "\"";
    if (dir.empty()) return "the data directory is empty text";
    const uint32_t attributes = os::getFileAttributes(dir.c_str());
    if (attributes == os::kInvalidAttributes) return named + " does not exist";
    if (!(attributes & os::kAttrDirectory)) return named + " is not a directory";
    Checker checker(dir);
    for (std::string (Checker::*check)() : {&Checker::shaderFile, &Checker::rootArchive,
                                            &Checker::gameArchive, &Checker::gameDataFile}) {
        std::string problem = (checker.*check)();
        if (!problem.empty())
            return named + " holds no usable data set: " + problem +
                   " (the build generates one in its data directory)";
    }
    return {};
}
