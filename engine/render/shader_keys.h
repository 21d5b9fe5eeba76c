// Shader keys: the numbers the shader system and the tools that write shader data must agree
// on, with no dependency on the render system.
//
//  - Object ids: (20-bit name hash << 12) | entry index. The name hash is the low 20 bits of the
//    CRC-32 register run over the name from 0xFFFFFFFF, not inverted.
//  - Program keys: a list of at most kMaxKeyWords 32-bit words (layouts, output encodings, the
//    pass's stage functions walked through the bound functions) gives the key hash (an FNV-1
//    style hash) and the key check (CRC-32 of the words fed most significant byte first).
//    Packages store programs under both words; computeProgramKey below is the one walk both
//    sides use.
//  - Names, paths and magic numbers of the shader object file ("mfx"), shader packages
//    ("spkg") and shader caches ("sch").
//  - The entries the engine's code addresses by fixed id (kFixedEntries): a shader object file
//    must hold an entry whose name hashes to the id's upper 20 bits at the id's index.
//
// Everything here is pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shader_keys {

// ---- object ids --------------------------------------------------------------------------------
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kIndexBits = 12;
constexpr uint32_t kIndexMask = 0xFFF;
constexpr uint32_t kHashMask = 0xFFFFF;

constexpr uint32_t makeId(uint32_t nameHash20, uint32_t index) {
    return ((nameHash20 & kHashMask) << kIndexBits) | (index & kIndexMask);
}
constexpr uint32_t idIndex(uint32_t id) { return id & kIndexMask; }
constexpr uint32_t idHash(uint32_t id) { return id >> kIndexBits; }
constexpr uint32_t idWithoutIndex(uint32_t id) { return id & ~kIndexMask; }

// Low 20 bits of the CRC-32 register over the name's bytes, started at 0xFFFFFFFF.
uint32_t nameHash(std::string_view name);
inline uint32_t makeNameId(std::string_view name, uint32_t index) {
    return makeId(nameHash(name), index);
}
// A name that starts with `prefix`, then '_' and lower-case letters, whose name hash is
// `hash20` (for data that must reproduce fixed ids). Deterministic.
std::string nameForHash(std::string_view prefix, uint32_t hash20);

// ---- entry kinds of the shader object file -------------------------------------------------
enum EntryKind : uint32_t {
    kKindConstantBuffer = 0,
    kKindOption = 1,
    kKindFunction = 2,
    kKindSamplerState = 3,
    kKindBlendState = 4,
    kKindDepthStencilState = 5,
    kKindRasterizerState = 6,
    kKindTechnique = 7,
    kKindStructure = 8,
    kKindInputLayout = 9,
    kKindSamplerState2 = 10,
};

// Stage function order inside a pass record.
enum PassStage : uint32_t {
    kStageVertex = 0,
    kStagePixel = 1,
    kStageGeometry = 2,
    kStageHull = 3,
    kStageDomain = 4,
    kStageCompute = 5,
    kStageCount = 6,
};

// ---- program keys ------------------------------------------------------------------------------
constexpr uint32_t kMaxKeyWords = 256;
// Recursion limit of the walk through bound functions (a call cycle in data ends there).
constexpr uint32_t kMaxCallDepth = 32;

// Key hash: start 0x811C9DC5; per word w, x = w ^ 0x14DA14DA, per byte of x from the least
// significant: hash = (hash * 16777619) ^ byte.
uint32_t programKeyHash(const uint32_t* words, size_t count);
// Key check: CRC-32 register from 0xFFFFFFFF over each word's bytes, most significant first.
uint32_t programKeyCheck(const uint32_t* words, size_t count);

// Key word of vertex layout `stream` (0-3): the id with its index bits replaced by the stream.
constexpr uint32_t layoutKeyWord(uint32_t layoutId, uint32_t stream) {
    return idWithoutIndex(layoutId) | (stream & kIndexMask);
}

// What the key walk reads of the shader object file and the current selection.
class KeyGraph {
public:
    virtual ~KeyGraph() = default;
    // Child list of a function entry: the functions it calls (`calls`), then the others it
    // reads (options). False for an entry that is not a function (no children).
    virtual bool getChildren(uint32_t entryIndex, const uint16_t** calls, uint32_t* callCount,
                             const uint16_t** others, uint32_t* otherCount) const = 0;
    // The selection's value word of an entry (bound function id or entry index, option
    // value); 0 for an index beyond the table.
    virtual uint32_t getSelection(uint32_t entryIndex) const = 0;
};

struct ProgramKey {
    uint32_t hash = 0;
    uint32_t check = 0;
    uint32_t wordCount = 0;
    // False when the word list went beyond kMaxKeyWords or the call depth beyond
    // kMaxCallDepth: no program may be looked up with such a key.
    bool valid = false;
};

// The key of a pass: `stages` in pass order (vertex, pixel, geometry, hull, domain, compute;
// 0 for none), the four vertex layout ids (0 for none) and the output encodings word.
// Words: each non-zero layout as layoutKeyWord(id, i); the encodings word; the function words
// of the stage functions in the order vertex, hull, domain, geometry, pixel, compute. Function
// words of a reference r: r without its index when it has bits above the index; then for each
// called function c the function words of the selection's value of c; then for each other
// child o the selection's value of o when it is not 0.
// `words` (kMaxKeyWords, optional) receives the list.
ProgramKey computeProgramKey(const KeyGraph& graph, const uint32_t stages[kStageCount],
                             const uint32_t layouts[4], uint32_t encodings,
                             uint32_t* words = nullptr);

// ---- platforms and names -----------------------------------------------------------------------
constexpr uint32_t kPlatformLevel = 2;  // Direct3D 9
// "DX9" for levels 0-2, "DX10", "DX101", "DX11", "X360", "PS3" for 3-7, "VITA" for 9,
// "Undefined" otherwise.
const char* platformName(int32_t level);

constexpr const char* kDefaultShaderFile = "system\\shader\\ShaderPackage";
constexpr const char* kAppShaderFile = "system\\app_shader\\AppShaderPackage";
constexpr const char* kRootPackageName = "root";
// The light package: the light volumes' programs, beside the root package's and loaded with it
// into the first further slot.
constexpr const char* kLightPackageName = "light";
constexpr uint32_t kLightPackageSlot = 2;
// Shader archive and the package inside it: (platform, package name).
constexpr const char* kArchiveNameFormat = "sa\\%s\\%s";
constexpr const char* kPackageNameFormat = "sc\\%s\\%s";
// Shader cache resource: (platform, package name, key check, key hash).
constexpr const char* kCacheNameFormat = "sc\\%s\\%s\\%08x%08x";

// Functions the output encodings word selects (nibble n > 0 names encoder n), matched without
// regard to case; and the constant buffers every program source digest takes in.
constexpr uint32_t kOutputEncoderCount = 14;
extern const char* const kOutputEncoderNames[kOutputEncoderCount];
extern const char* const kDigestConstantBuffers[3];

// ---- file formats ------------------------------------------------------------------------------
// Shader object file ("mfx").
constexpr uint32_t kShaderFileMagic = 0x0058464D;  // "MFX\0"
constexpr uint16_t kShaderFileVersion = 0x4035;
constexpr uint16_t kShaderFileFlags = 0x0020;
constexpr uint32_t kShaderFileHeaderSize = 20;
constexpr uint32_t kParameterRecordSize = 28;
constexpr uint32_t kPassRecordSize = 40;
constexpr uint32_t kLayoutElementSize = 8;

// Shader package ("spkg"). The version word is the shader object file's stamp (header word 8).
constexpr uint32_t kPackageMagic = 0x004B5053;  // "SPK\0"
constexpr uint32_t kPackageHeaderSize = 36;
constexpr uint32_t kPackageBuckets = 4096;
constexpr uint32_t kPackageBucketOffset = 0x1C;
constexpr uint32_t kPackageRecordOffset = kPackageBucketOffset + 4 * kPackageBuckets;  // 0x401C
constexpr uint32_t kPackageRecordSize = 36;
constexpr uint32_t kPackageNodeSize = 16;
constexpr uint32_t kPackageShaderEntrySize = 12;
constexpr uint32_t kPackageLayoutEntrySize = 24;
// Shader entries with ids below this hold no shader.
constexpr uint32_t kMinShaderId = 1024;
// Node record index bit: hidden from the look-up by key hash alone.
constexpr uint32_t kPackageHiddenRecord = 0x80000000u;

// Program record words of a package (and of programs built from caches):
//   0 flags (bits 0-7 render-target mask, 0x100 depth output), 1 index of the binding words in
//   word array A (vertex stage's then pixel stage's), 2 vertex count word, 3 pixel count word,
//   4 vertex-shader entry, 5 pixel-shader entry, 6 input-layout entry, 7 index of the used
//   list in word array B, 8 used-list length.
// Count word of a stage: bits 0-7 bindings, 8-11 samplers, 12-18 float, 19-22 integer,
// 23-27 boolean ranges, 28-31 texture-size constants.
constexpr uint32_t kProgramDepthOutput = 0x100;

// Shader cache ("sch").
constexpr uint32_t kCacheMagic = 0x00484353;  // "SCH\0"
constexpr uint16_t kCacheVersion = 0x4035;
constexpr uint16_t kCacheHeaderSize = 36;
constexpr uint32_t kCacheIdsOffset = 0x14;
constexpr uint32_t kCacheTablesOffset = 0x2C;
constexpr uint32_t kCacheTableCount = 6;
constexpr uint32_t kCacheDigestOffset = 0x74;
constexpr uint32_t kCacheRecordOffset = 0x88;
// Tables of a cache: 0 vertex code, 1 pixel code, 2 state block (12-byte descriptors whose
// first two words are a code block's id and code hash).
constexpr uint32_t kCacheVertexCode = 0;
constexpr uint32_t kCachePixelCode = 1;
constexpr uint32_t kCacheStateBlock = 2;
// Request record: key hash, key check, kind (kRequestKind), size, technique id, four layout
// ids, encodings, 0, u16 pass, u16 override count, then {reference, value} overrides.
constexpr uint32_t kRequestKind = 9;
constexpr uint32_t kRequestHeaderSize = 48;
constexpr uint32_t kRequestBaseSize = 56;  // the size word's base (56 + 8 x overrides)

// ---- entries the engine addresses by fixed id ------------------------------------------------
struct FixedEntry {
    uint32_t id;       // (name hash << 12) | index
    const char* user;  // the engine area that addresses it
};
extern const FixedEntry kFixedEntries[];
extern const size_t kFixedEntryCount;
// Object slots the draw context and the systems bind by index alone.
constexpr uint32_t kSlotCamera = 345;
constexpr uint32_t kSlotScreen = 346;
constexpr uint32_t kSlotFrustum = 348;
constexpr uint32_t kSlotAlphaBlock = 0x162;  // 354

}  // namespace shader_keys
