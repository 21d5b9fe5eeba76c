/*
 * Checks a data directory in two grades: a problem that makes the set unusable is returned as one
 * line, and damage the game can run on is appended to the caller's list. checkDataDirectory drives
 * a Checker whose steps share the parsed manifest and the parsed shader file, so the manifest is
 * read first and the shader file before the shader archives. Each archive goes through one path:
 * read whole, check header and table, inflate every entry, then compare entry names with the
 * manifest. The first unusable file ends the run. Textures and music streams are looked at only
 * once all required files have passed.
 */
#include "game/host/data_check.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/type_record.h"
#include "engine/framework/archive.h"
#include "engine/framework/archive_format.h"
#include "engine/framework/resource_system.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_package.h"
#include "engine/sound/sound_stream_request.h"
#include "game/host/data_manifest.h"
#include "game/host/game_data_file.h"
#include "os/file/file.h"

namespace {

// Larger data files than this are not what the generator writes.
constexpr uint64_t kMaxCheckedFileSize = 256u * 1024 * 1024;

// The separator is added only when the directory is not empty and does not end in one, so "data"
// and "data/" both give "data/nativePC/arc/game.arc" for the game archive. Messages use this path
// too, so they show native separators.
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
    // Taken directly after the failed read, before another system call can replace the error.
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

// A data archive as the loader reads it: header, table, and every entry inflated whole. The
// table goes into `entries`.
std::string checkDataArchive(std::vector<uint8_t>& bytes, const EntryCheck& check,
                             std::vector<ArchiveEntry>* table) {
    ArchiveHeader header;
    // The size is compared before the copy, so a file of three bytes is refused without reading
    // past its end.
    if (bytes.size() < sizeof(header)) return "shorter than its header";
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (ArchiveError error = checkArchiveHeader(header)) return error;
    // Whatever else checkArchiveHeader lets through, only this magic goes on to the table.
    if (header.magic != kArchiveMagic) return "not a data archive";
    // The count comes from the file, so it is held against the file's size before it sizes the
    // vector and the copy below. Forty entries of 80 bytes after the 8-byte header need 3208
    // bytes; an archive of 8 bytes claiming them stops here.
    if (archiveTableEnd(header.count) > bytes.size()) return "table past its end";
    std::vector<ArchiveEntry>& entries = *table;
    entries.resize(header.count);
    // An archive of no entries is accepted. The copy is skipped for it because an empty vector's
    // data() may be null, which memcpy must not be given.
    if (header.count)
        std::memcpy(entries.data(), bytes.data() + sizeof(header),
                    entries.size() * sizeof(ArchiveEntry));
    if (ArchiveError error = checkArchiveTable(entries.data(), header.count, bytes.size()))
        return error;
    // The narrowing to 32 bits loses nothing: archive() reads at most kMaxCheckedFileSize, which
    // is 268435456 bytes.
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
        // The caller's check sees an entry only after it has inflated to its full size, and the
        // first problem ends the walk, so later entries are not looked at.
        std::string problem = check(e, path, data);
        if (!problem.empty()) return std::string("entry ") + path + ": " + problem;
    }
    return {};
}

// Compares the last n characters: for "a.TEX" and ".tex" it starts at index 5 - 4 = 1. The casts
// to unsigned char are needed because tolower is undefined for negative values, which a plain char
// above 127 can be.
bool endsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// The folder ("nativePC" or "resource") and extension of a resource class's files, asked of a
// temporary instance; false for a class the program does not know as a resource.
bool classFiles(const JxDTI* type, std::string* folder, std::string* extension) {
    // The kind test is what makes the cast to cResource below valid, and an abstract class has no
    // instance to ask. A null type, as from a failed lookup, simply gives false.
    if (!type || type->isAbstract() || !type->isKindOf(&cResource::DTI)) return false;
    JxObject* object = type->newInstance();
    if (!object) return false;
    auto* resource = static_cast<cResource*>(object);
    *folder = (resource->getAttr() & cResource::kAttrNative) ? "nativePC" : "resource";
    *extension = resource->getExtension() ? resource->getExtension() : "";
    // Both strings are copied out before the temporary instance is released. A class without an
    // extension still gives false, although `folder` has been set by then.
    resource->release();
    return !extension->empty();
}

// A name of exactly ten characters starting with "0x" is a class id in hexadecimal: "0x0000002A"
// looks up id 42. Anything else is searched by name from the root class. classFiles accepts the
// null of a failed lookup.
const JxDTI* classNamed(const std::string& name) {
    if (name.size() == 10 && name.compare(0, 2, "0x") == 0)
        return findDTI(uint32_t(std::strtoul(name.c_str() + 2, nullptr, 16)));
    return findDTIByName(name.c_str(), getRootDTI());
}

// Assembles the value byte by byte, so the pointer needs no alignment and the host's byte order
// does not matter: 2C 01 00 00 gives 300. The caller must have made sure that four bytes are
// there.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Holds what the steps share. manifest() must run before the archives and textures(), which
// compare against mManifest, and shaderFile() before the two shader archives, which take the stamp
// and entry count from mShaderView.
class Checker {
public:
    Checker(std::string directory, std::vector<std::string>* damage)
        : mDirectory(std::move(directory)), mDamage(damage) {}

    // The manifest, when the set has one; one that cannot be read is told and checks nothing.
    void manifest() {
        const std::string path = joinPath(mDirectory, kDataManifestName);
        std::vector<uint8_t> bytes;
        // A set without a manifest is not damaged, so nothing is told. mManifest then stays empty,
        // which turns entryNames() and textures() into no-ops.
        if (os::getFileAttributes(path.c_str()) == os::kInvalidAttributes) return;
        std::string error;
        if (!os::readWholeFile(path.c_str(), kMaxCheckedFileSize, &bytes))
            error = "it cannot be read whole";
        else if (parseDataManifest(
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     &mManifest, &error))
            return;
        tell("data set manifest \"" + path + "\" is damaged (" + error +
             "): archive entry names and texture checksums go unchecked");
    }

    std::string shaderFile() {
        std::string problem =
            readWhole(mDirectory, kDataShaderFilePath, kMaxCheckedFileSize, &mShaderFile);
        if (!problem.empty()) return problem;
        std::string reason;
        if (!mShaderView.parse(mShaderFile.data(), mShaderFile.size(), &reason))
            return corrupt(mDirectory, kDataShaderFilePath, reason);
        return {};
    }

    // The root archive inflates and holds the root package, the light archive the light
    // package; each package parses against the shader file (shaderFile passed).
    std::string rootArchive() {
        return shaderArchive(kDataRootShaderArchivePath, kDataRootShaderPackage, "root");
    }
    std::string lightArchive() {
        return shaderArchive(kDataLightShaderArchivePath, kDataLightShaderPackage, "light");
    }
    std::string shaderArchive(const char* archivePath, const char* packageName,
                              const std::string& which) {
        char packagePath[cResource::kPathSize];
        // The wanted name and each entry's name are both normalized before they are compared, so
        // differences in spelling that normalizePath evens out do not hide the package.
        sResource::normalizePath(packagePath, packageName);
        bool found = false;
        const EntryCheck package = [&](const ArchiveEntry& e, const char* path,
                                       const std::vector<uint8_t>& data) -> std::string {
            // The boot reads this archive entry by entry and stops at a class it does not know.
            const JxDTI* type = findDTI(e.classId);
            if (!type || type->isAbstract() || !type->isKindOf(&cResource::DTI))
                return "of no resource class the program knows";
            char normalized[cResource::kPathSize];
            // An entry that is not the wanted package passes; it only leaves `found` false. That
            // way an archive may hold other resources, and a renamed package is reported after the
            // walk as missing.
            if (e.classId != rShaderPackage::DTI.getId() ||
                !sResource::normalizePath(normalized, path) ||
                std::strcmp(normalized, packagePath) != 0)
                return {};
            // Set before the parse, so a package that is present but broken is reported by its
            // parse reason and not as missing.
            found = true;
            rShaderPackage parsed;
            std::string reason;
            // The stamp and entry count tie the package to the shader file read earlier; one built
            // for another shader file is refused here.
            if (!parsed.parse(data.data(), data.size(), mShaderView.getStamp(),
                              mShaderView.getEntryCount(), &reason))
                return "the " + which + " shader package does not parse (" + reason + ")";
            return {};
        };
        std::string problem = archive(archivePath, package);
        // Only asked when the archive itself passed, because an earlier problem may have ended the
        // walk before the package was reached.
        if (problem.empty() && !found)
            problem =
                corrupt(mDirectory, archivePath, std::string("no shader package ") + packageName);
        return problem;
    }

    // Any entry that inflates is accepted, whatever its class or name. A wrong name is merely told
    // by entryNames(), since the game can read the loose file in its place.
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
        // The parser's reason does not say which file it means, so it is wrapped here; readWhole's
        // reason above already names the file.
        return problem.empty() ? problem : corrupt(mDirectory, kDataGameDataFilePath, problem);
    }

    // Every texture the manifest gives a checksum against that checksum. A texture of another
    // size is left to the loader, which tells a cut one as not loading.
    void textures() {
        std::vector<uint8_t> bytes;
        for (const DataManifestFile& f : mManifest.files) {
            // A manifest of paths alone has no checksums, so every file is passed over here.
            if (!f.hasDigest || !endsWithNoCase(f.path, ".tex")) continue;
            const std::string path = joinPath(mDirectory, f.path.c_str());
            os::FindData data;
            // The cheap tests come first: a missing file or one of another size is passed over
            // without being read. The size is compared again after the read because the file can
            // change in between. Only a full-length texture with a different checksum reaches the
            // message.
            if (!os::getFileData(path.c_str(), &data) || data.size != f.size ||
                !os::readWholeFile(path.c_str(), kMaxCheckedFileSize, &bytes) ||
                bytes.size() != f.size || dataManifestCrc(bytes.data(), bytes.size()) == f.crc)
                continue;
            tell("texture \"" + path +
                 "\" is damaged (its bytes differ from the data set's checksum): it is drawn as it "
                 "reads");
        }
    }

    // Each stream of the music stream request against the length its record gives. A request
    // that does not read is left to the game, which tells it as not loading.
    void musicStreams() {
        std::vector<uint8_t> bytes;
        if (!readWhole(mDirectory, kDataMusicStreamPath, kMaxCheckedFileSize, &bytes).empty())
            return;
        using Request = rSoundStreamRequest;
        const size_t size = bytes.size();
        const uint8_t* image = bytes.data();
        // The length test must come first, as it keeps the le32 reads inside the file.
        if (size < Request::kHeaderBytes || le32(image) != Request::kMagic ||
            le32(image + 4) != Request::kVersion)
            return;
        const uint32_t streams = le32(image + 8);
        const uint32_t table = le32(image + 32);
        // Offset and count come from the file, so the sum is made in 64 bits. In 32 bits an offset
        // of 0xFFFFFFF0 plus 32 would wrap to 16 and pass. After this test every record in the
        // loop lies within the file.
        if (uint64_t(table) + uint64_t(streams) * Request::kStreamRecordBytes > size) return;
        for (uint32_t i = 0; i < streams; ++i) {
            const uint8_t* record = image + table + size_t(i) * Request::kStreamRecordBytes;
            const uint32_t pathOffset = le32(record);
            const uint32_t expected = le32(record + 4);
            const uint32_t typeId = le32(record + 28);
            if (pathOffset >= size) continue;
            const auto* text = reinterpret_cast<const char*>(image + pathOffset);
            const size_t length = strnlen(text, size - pathOffset);
            // strnlen stops at the file's end, so a length equal to the room left means no
            // terminator was found. With 1000 bytes and a path at 990, a result of 10 is such a
            // case. The record is skipped, as is one with an empty path.
            if (length == size - pathOffset || length == 0) continue;
            std::string folder, extension;
            if (!classFiles(findDTI(typeId), &folder, &extension)) continue;
            // The record holds neither folder nor extension; both come from its class.
            // "sound\bgm\bgm_title" with "nativePC" and "sngw" becomes
            // "nativePC\sound\bgm\bgm_title.sngw".
            const std::string enginePath =
                folder + "\\" + std::string(text, length) + "." + extension;
            const std::string path =
                os::resolvePath(joinPath(mDirectory, enginePath.c_str()).c_str());
            os::FindData data;
            // A stream that is absent or is a directory gets no line here; only a length that
            // differs does.
            if (!os::getFileData(path.c_str(), &data) || (data.attributes & os::kAttrDirectory) ||
                data.size == expected)
                continue;
            const std::string bytesOf = std::to_string(data.size);
            if (data.size < expected)
                tell("music stream \"" + path + "\" is cut short (" + bytesOf + " of the " +
                     std::to_string(expected) +
                     " bytes its stream request gives): it plays up to the cut, then is silent");
            else
                tell("music stream \"" + path + "\" is longer than its stream request gives (" +
                     bytesOf + " bytes, not " + std::to_string(expected) +
                     "): it plays as it decodes");
        }
    }

private:
    // Without a list the line is dropped, but the checks run just the same.
    void tell(std::string line) {
        if (mDamage) mDamage->push_back(std::move(line));
    }

    std::string archive(const char* name, const EntryCheck& check) {
        std::vector<uint8_t> bytes;
        std::string problem = readWhole(mDirectory, name, kMaxCheckedFileSize, &bytes);
        if (!problem.empty()) return problem;
        std::vector<ArchiveEntry> table;
        problem = checkDataArchive(bytes, check, &table);
        if (!problem.empty()) return corrupt(mDirectory, name, problem);
        // Names are compared only after the table has passed. entryNames() relies on that: it
        // makes strings from each entry's path, which needs the terminator checkArchiveTable has
        // found.
        entryNames(name, table);
        return {};
    }

    // The archive's entry names against the manifest's: each listed name it lacks is told with
    // the name in its place and the loose file the game reads for it, if any.
    void entryNames(const char* name, const std::vector<ArchiveEntry>& table) {
        const std::vector<const DataManifestEntry*> listed = mManifest.entriesOf(name);
        // Without this return, a set with no manifest would have every entry told as one it does
        // not have.
        if (listed.empty()) return;
        std::set<std::string> held, wanted;
        for (const ArchiveEntry& e : table) held.insert(e.path);
        for (const DataManifestEntry* e : listed) wanted.insert(e->path);
        const std::string file = "archive \"" + joinPath(mDirectory, name) + "\"";
        // Table positions already told as a damaged name, so that the last loop does not tell the
        // same entry again as a surplus one.
        std::set<size_t> paired;
        for (size_t i = 0; i < listed.size(); ++i) {
            const std::string& missing = listed[i]->path;
            if (held.count(missing)) continue;
            std::string line;
            // Lists are matched by position. If A, B, C are listed and the table has A, X, C, then
            // B is missing and X stands in its place: a damaged name. If the table has A, C,
            // position 1 holds C, which is itself wanted, so B is told as lacking.
            if (i < table.size() && !wanted.count(table[i].path)) {
                line = file + " holds an entry \"" + table[i].path +
                       "\" where the data set has \"" + missing + "\" (a damaged name)";
                paired.insert(i);
            } else {
                line = file + " lacks its entry \"" + missing + "\"";
            }
            std::string folder, extension;
            std::string loose;
            // The loose file's folder and extension follow from the class the manifest gives. If
            // that class is unknown, `loose` stays empty and the line says no loose file holds the
            // name.
            if (classFiles(classNamed(listed[i]->className), &folder, &extension)) {
                loose = os::resolvePath(
                    joinPath(mDirectory, (folder + "\\" + missing + "." + extension).c_str())
                        .c_str());
                os::FindData data;
                if (!os::getFileData(loose.c_str(), &data) ||
                    (data.attributes & os::kAttrDirectory))
                    loose.clear();
            }
            if (!loose.empty())
                line +=
                    ": \"" + missing + "\" is read from the loose file \"" + loose + "\" instead";
            else
                line += ": no loose file holds \"" + missing + "\", so the game goes without it";
            tell(line);
        }
        // What remains are entries neither listed nor paired: with A, B listed and A, B, X in the
        // table, X is told here.
        for (size_t i = 0; i < table.size(); ++i)
            if (!wanted.count(table[i].path) && !paired.count(i))
                tell(file + " holds an entry \"" + std::string(table[i].path) +
                     "\" the data set does not have: it is loaded besides the others");
    }

    std::string mDirectory;
    // Not owned, and null when the caller wants no damage lines.
    std::vector<std::string>* mDamage;
    DataManifest mManifest;
    // Kept as a member so that the bytes mShaderView was parsed from last as long as the view.
    std::vector<uint8_t> mShaderFile;
    ShaderFileView mShaderView;
};

}  // namespace

// `damage` is appended to and not cleared. It can hold lines even when the set is refused, because
// the manifest and the archives' names are told before a later file fails.
std::string checkDataDirectory(const char* directory, std::vector<std::string>* damage) {
    const std::string dir = directory ? directory : "";
    const std::string named = "data directory \"" + dir + "\"";
    if (dir.empty()) return "the data directory is empty text";
    const uint32_t attributes = os::getFileAttributes(dir.c_str());
    if (attributes == os::kInvalidAttributes) return named + " does not exist";
    if (!(attributes & os::kAttrDirectory)) return named + " is not a directory";
    Checker checker(dir, damage);
    checker.manifest();
    // The order matters: the shader archives need the shader file parsed before them. The first
    // problem returns, so one message names one file even when several are bad.
    for (std::string (Checker::*check)() :
         {&Checker::shaderFile, &Checker::rootArchive, &Checker::lightArchive,
          &Checker::gameArchive, &Checker::gameDataFile}) {
        std::string problem = (checker.*check)();
        if (!problem.empty())
            return named + " holds no usable data set: " + problem +
                   " (the build generates one in its data directory)";
    }
    checker.textures();
    checker.musicStreams();
    return {};
}
