// Shader blobs of the software graphics device and the registry of the programs they name.
//
// A blob keeps the Direct3D 9 bytecode container: a version token (vs/ps 2.0, 2.x or 3.0), any
// number of comment blocks (low word 0xFFFE, length in dwords in bits 16-30), instructions that
// are skipped, and the end token 0x0000FFFF. Two comments are read:
//  - "CTAB": the constant table in the D3DX layout. All offsets count from the first byte after
//    the four-character code; every offset, count, string and register range is checked.
//  - "JXPG": the name of the program (gpu_program.h) that runs in place of the bytecode, as a
//    NUL-terminated string of 1-63 printable characters without spaces, padded with zeros.
// Bytes after the end token are ignored, so a blob may be given with the rest of its file behind
// it. A blob without a CTAB comment has an empty constant table.
//
// Constant table layout (little-endian):
//   header (28 bytes): size (28), creator (string offset), version (the version token),
//     constant count, constant-info offset, flags, target (string offset)
//   constant info (20 bytes): name, u16 register set, u16 register index, u16 register count,
//     u16 reserved, type-info offset, default-value offset (0: none; ConstantDesc::bytes bytes)
//   type info (16 bytes): u16 class, type, rows, columns, elements, struct members,
//     u32 member-info offset
//   member info (8 bytes): name, type-info offset
// Register ranges must lie within the register files of the stage (gpu_program.h).
//
// Parsing and writing are pure and thread-safe. The program registry is guarded by a lock; the
// programs it hands out live for the whole process. Built-in programs (gpu_builtin_programs.h)
// are present from the first call; other subsystems add theirs with registerVertexProgram /
// registerPixelProgram or a static ProgramRegistration, before any blob that names them is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/gpu/gpu_format.h"

namespace gpu {

class VertexProgram;
class PixelProgram;

enum class ShaderStage : uint8_t { Vertex, Pixel };

constexpr uint32_t kShaderEndToken = 0x0000FFFF;
constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kMaxCommentDwords = 0x7FFF;
constexpr uint32_t kConstantTableTag = makeFourCc('C', 'T', 'A', 'B');
constexpr uint32_t kProgramNameTag = makeFourCc('J', 'X', 'P', 'G');
constexpr size_t kMaxProgramNameLength = 63;
constexpr uint32_t kConstantTableHeaderSize = 28;

// 0xFFFE0300 for vs_3_0, 0xFFFF0300 for ps_3_0.
constexpr uint32_t shaderVersionToken(ShaderStage stage, uint32_t major, uint32_t minor) {
    return (stage == ShaderStage::Vertex ? 0xFFFE0000u : 0xFFFF0000u) | (major & 0xFF) << 8 |
           (minor & 0xFF);
}
constexpr uint32_t commentToken(uint32_t dwords) {
    return kCommentOpcode | (dwords & kMaxCommentDwords) << 16;
}

// D3DX register sets, parameter classes and parameter types, with their numeric values.
enum class RegisterSet : uint16_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };
enum class ParameterClass : uint16_t {
    Scalar = 0,
    Vector = 1,
    MatrixRows = 2,
    MatrixColumns = 3,
    Object = 4,
    Struct = 5
};
enum class ParameterType : uint16_t {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
    PixelShader = 15,
    VertexShader = 16,
    PixelFragment = 17,
    VertexFragment = 18,
    Unsupported = 19,
};

struct StructMember;

// Type of a constant. Numeric classes (scalar, vector, matrix) have rows and columns 1-4 and type
// Bool, Int or Float; objects have a texture, sampler, string or shader type; structures have type
// Void and at least one member. elements is the array length (0 and 1 both mean no array).
struct ConstantType {
    ParameterClass cls = ParameterClass::Scalar;
    ParameterType type = ParameterType::Float;
    uint16_t rows = 1;
    uint16_t columns = 1;
    uint16_t elements = 1;
    std::vector<StructMember> members;
    friend bool operator==(const ConstantType&, const ConstantType&) = default;
};
struct StructMember {
    std::string name;
    ConstantType type;
    friend bool operator==(const StructMember&, const StructMember&) = default;
};

// Data size of a value of the type: 4 bytes per component of a numeric type, 4 per object, the
// members' sizes for a structure, times the element count.
uint64_t constantTypeBytes(const ConstantType& type);

// One constant of a table (GetConstantDesc). bytes is constantTypeBytes(type); defaultValue holds
// bytes / 4 words, or nothing when the constant has no default.
struct ConstantDesc {
    std::string name;
    RegisterSet registerSet = RegisterSet::Float4;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 1;
    ConstantType type;
    uint32_t bytes = 4;
    std::vector<uint32_t> defaultValue;
    friend bool operator==(const ConstantDesc&, const ConstantDesc&) = default;
};

// Descriptions for the usual constants.
ConstantDesc floatConstant(std::string name, uint16_t registerIndex, uint16_t rows,
                           uint16_t columns, uint16_t elements = 1);
ConstantDesc samplerConstant(std::string name, uint16_t samplerIndex,
                             ParameterType type = ParameterType::Sampler2D);

class ConstantTable {
public:
    ConstantTable() = default;
    ConstantTable(std::string creator, std::string target, uint32_t version, uint32_t flags,
                  std::vector<ConstantDesc> constants);

    const std::string& creator() const { return creator_; }
    const std::string& target() const { return target_; }
    uint32_t version() const { return version_; }
    uint32_t flags() const { return flags_; }

    // All constants in table order.
    std::span<const ConstantDesc> constants() const { return constants_; }
    size_t size() const { return constants_.size(); }
    bool empty() const { return constants_.empty(); }
    // Null when there is no constant of that name (GetConstantByName; names are case-sensitive).
    const ConstantDesc* findByName(std::string_view name) const;
    // The constant whose range of the register set holds the register, or null.
    const ConstantDesc* findByRegister(RegisterSet set, uint32_t reg) const;
    // The sampler register of a sampler constant, or -1 (GetSamplerIndex).
    int32_t samplerIndex(std::string_view name) const;

private:
    std::string creator_;
    std::string target_;
    uint32_t version_ = 0;
    uint32_t flags_ = 0;
    std::vector<ConstantDesc> constants_;
};

// What a blob says, before its program is looked up.
struct ShaderBlob {
    ShaderStage stage = ShaderStage::Vertex;
    uint32_t versionToken = 0;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    std::string programName;
    ConstantTable constants;
    size_t byteSize = 0;  // from the version token up to and including the end token
};

// Parses and checks a blob. On failure returns false and, when error is given, says what is wrong
// and where (byte offsets from the start of the blob).
bool parseShaderBlob(std::span<const uint8_t> bytes, ShaderBlob& out, std::string* error = nullptr);

// A blob with its program resolved: what the device keeps for a vertex or pixel shader object.
struct Shader {
    ShaderBlob blob;
    const VertexProgram* vertexProgram = nullptr;  // set for vertex shaders
    const PixelProgram* pixelProgram = nullptr;    // set for pixel shaders
    std::vector<uint8_t> bytes;                    // the blob's bytes (byteSize of them)

    ShaderStage stage() const { return blob.stage; }
    const ConstantTable& constants() const { return blob.constants; }
    // Output semantics of a pixel shader: bit k for each COLORk its program writes (the first
    // colourOutputCount() of them); 0 for vertex shaders. Programs write no depth.
    uint32_t colourOutputMask() const;
    bool writesDepth() const { return false; }
};

// Parses a blob and looks its program up among the programs of its stage. Null (and the error)
// for a bad blob or a program name nobody registered.
std::unique_ptr<Shader> createShaderFromBlob(std::span<const uint8_t> bytes,
                                             std::string* error = nullptr);

// Builds blobs: the version token, the program name comment, the constant table comment (when
// there are constants) and the end token.
class ShaderBlobWriter {
public:
    ShaderBlobWriter(ShaderStage stage, std::string programName);

    ShaderBlobWriter& setVersion(uint8_t major, uint8_t minor);
    ShaderBlobWriter& setCreator(std::string creator);
    // Target text of the table; "vs_3_0" style from the stage and version when not set.
    ShaderBlobWriter& setTarget(std::string target);
    ShaderBlobWriter& setFlags(uint32_t flags);
    // bytes is recomputed from the type when the blob is built.
    ShaderBlobWriter& addConstant(ConstantDesc constant);

    ShaderStage stage() const { return stage_; }
    const std::string& programName() const { return programName_; }
    std::vector<ConstantDesc>& constants() { return constants_; }
    const std::vector<ConstantDesc>& constants() const { return constants_; }

    // Writes the blob and checks it with parseShaderBlob; false (out emptied) with the parser's
    // error when it would not load, or when a table part does not fit a comment.
    bool build(std::vector<uint8_t>& out, std::string* error = nullptr) const;

private:
    ShaderStage stage_;
    std::string programName_;
    uint8_t major_ = 3;
    uint8_t minor_ = 0;
    std::string creator_ = "jx shader blob writer";
    std::string target_;
    uint32_t flags_ = 0;
    std::vector<ConstantDesc> constants_;
};

// ---------------------------------------------------------------------------------------------
// Program registry.

// Factories hand out one program object each, alive for the whole process.
using VertexProgramFactory = const VertexProgram* (*)();
using PixelProgramFactory = const PixelProgram* (*)();

// True for 1-63 printable ASCII characters without spaces.
bool isValidProgramName(std::string_view name);

// Adds a program under a name. False, keeping what was there, for an invalid name, a null
// factory or a name the stage already has. The factory is called once, on the first look-up.
bool registerVertexProgram(std::string_view name, VertexProgramFactory factory);
bool registerPixelProgram(std::string_view name, PixelProgramFactory factory);

// Null for a name not registered (or whose factory gave null).
const VertexProgram* findVertexProgram(std::string_view name);
const PixelProgram* findPixelProgram(std::string_view name);

// Registered names of a stage, sorted.
std::vector<std::string> registeredProgramNames(ShaderStage stage);

// Registers a program when constructed; for a namespace-scope object in a file that the program
// otherwise refers to (an object file that nothing refers to may be left out of the link).
struct ProgramRegistration {
    ProgramRegistration(std::string_view name, VertexProgramFactory factory)
        : registered(registerVertexProgram(name, factory)) {}
    ProgramRegistration(std::string_view name, PixelProgramFactory factory)
        : registered(registerPixelProgram(name, factory)) {}
    bool registered;
};

}  // namespace gpu
