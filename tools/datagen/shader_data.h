// The engine's shader data: the application shader file ("mfx") and the root shader package of
// the shader archive, generated from the entry table (shader_entry_table.h).
//
// Shader file: every index below shader_entry::kEntryCount has an entry; the rows of the table
// keep their names, the other indices get unused structure entries whose names are chosen so
// that no two entries share a 20-bit name hash. Constant buffers carry default data (16-byte
// aligned) and, where the generator's programs read them, member records; render states carry
// their descriptions; techniques their passes; input layouts their elements.
//
// Root package: programs of the software device for the copy and clear passes of the copy
// technique and for the primitive techniques, one record per combination of the draw state the
// program key reads (vertex layout, output encoding, the texture choice of the primitive pixel
// function), keyed as the shader system computes program keys.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/datagen/data_set.h"
#include "tools/datagen/shader_entry_table.h"

namespace datagen {

// Data-set paths: shader files and archives are native resources, under the native folder.
inline constexpr const char* kShaderFilePath = "nativePC\\system\\app_shader\\AppShaderPackage.mfx";
inline constexpr const char* kRootShaderArchivePath = "nativePC\\sa\\DX9\\root.arc";
inline constexpr const char* kRootShaderPackageName = "sc\\DX9\\root";
// The light package, its archive beside the root's: the light volumes' programs.
inline constexpr const char* kLightShaderArchivePath = "nativePC\\sa\\DX9\\light.arc";
inline constexpr const char* kLightShaderPackageName = "sc\\DX9\\light";

// One entry as the shader file holds it.
struct ShaderFileEntry {
    uint16_t index = 0;
    ShaderEntryKind kind = ShaderEntryKind::Structure;
    std::string name;
    uint32_t hash = 0;  // 20-bit name hash
    uint32_t arg = 0;
    std::vector<uint16_t> children;  // functions: called functions first, then the others
    // Annotation records: a name and its 32-bit words.
    std::vector<std::pair<std::string, std::vector<uint32_t>>> annotations;
    uint32_t id() const { return shaderObjectId(hash, index); }
};

// The entries of the shader file, index = position; entry 0 is the unused one.
std::vector<ShaderFileEntry> buildShaderEntries();

struct ShaderFile {
    std::vector<ShaderFileEntry> entries;
    uint32_t stamp = 0;  // header word 8; packages carry it as their version
    std::vector<uint8_t> bytes;
};
ShaderFile buildShaderFile();

// One technique pass: the six stage function ids (vertex, pixel, geometry, hull, domain,
// compute).
using StageIds = std::array<uint32_t, 6>;
// The stage functions of pass `pass` of a technique entry as the shader file lists them.
StageIds techniquePassStages(const std::vector<ShaderFileEntry>& entries, uint16_t technique,
                             uint32_t pass);
uint32_t techniquePassCount(uint16_t technique);

// The program key of the shader system: the words (layouts with their index bits replaced by
// the stream number, the encodings word, the stage functions' words walked through the
// selection), their key hash and their key check. `selection` holds a value word per entry.
struct ProgramKey {
    uint32_t hash = 0;
    uint32_t check = 0;
};
std::vector<uint32_t> programKeyWords(const std::vector<ShaderFileEntry>& entries,
                                      const StageIds& stages,
                                      const std::vector<uint32_t>& selection,
                                      const std::array<uint32_t, 4>& layouts, uint32_t encodings);
ProgramKey programKeyOfWords(std::span<const uint32_t> words);
// The value words of the shader system's own object slots: each function slot holds its index.
std::vector<uint32_t> defaultSelection(const std::vector<ShaderFileEntry>& entries);

// The package files: the root package, and the light package with the light volume technique's
// programs (one package's 16-bit record count does not hold them all). A program key is in one
// of them only. Both empty, with the reason, on failure.
struct ShaderPackages {
    std::vector<uint8_t> root, light;
};
ShaderPackages buildShaderPackages(const ShaderFile& file, std::string* error = nullptr);
// One file of a data archive: its name in the archive, its resource class and its bytes.
struct DataArchiveEntry {
    std::string name;
    const char* className;
    const std::vector<uint8_t>* bytes;
};
// An archive of the entries (stored, not compressed); empty with the reason on failure.
std::vector<uint8_t> buildDataArchive(const std::vector<DataArchiveEntry>& entries,
                                      std::string* error);

// The archive that holds one package under its name ("sc\\DX9\\root", ...).
std::vector<uint8_t> buildShaderArchive(const char* packageName,
                                        const std::vector<uint8_t>& package,
                                        std::string* error = nullptr);

// Generator: writes the shader file and the root and light shader archives.
bool generateShaderData(DataSet& set);

}  // namespace datagen
