/*
 * Turns Direct3D 9 style shader blobs into shader objects and builds such blobs from descriptions.
 * parseShaderBlob walks the token stream, hands the constant table comment to TableReader and
 * picks up the program name; createShaderFromBlob then resolves that name through the registry.
 * ShaderBlobWriter::build lays out the same format with ByteWriter and runs the result through
 * parseShaderBlob, so a change to the layout has to be made on both sides. The registry is the one
 * piece of shared mutable state; it sits behind a mutex and creates each program on its first
 * look-up. Errors travel as a false or null result plus an optional message.
 */
#include "os/gpu/gpu_shader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_program.h"

namespace gpu {
namespace {

// ---------------------------------------------------------------------------------------------
// Reading.

uint32_t readU32(const uint8_t* p) {
    // The copy through memcpy allows any alignment, which matters because offsets inside a table
    // come from the blob and need not be multiples of four. Bytes are taken in host order, so the
    // little-endian format reads correctly on a little-endian host.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t readU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    // Longer messages are cut to 319 characters, for example when a constant name taken from the
    // blob is very long. Arguments go through C varargs, so every integer printed with %llu has to
    // be cast with ull first.
    char text[320];
    std::snprintf(text, sizeof(text), fmt, args...);
    return text;
}
using ull = unsigned long long;

bool fail(std::string* error, std::string message) {
    // Returns false in every case so that callers can write "return fail(...)"; a null error
    // pointer just drops the text.
    if (error) *error = "shader blob: " + message;
    return false;
}

bool isNameChar(uint8_t c) {
    // Accepts 0x21 to 0x7E. The parameter is unsigned so that bytes from 0x80 up are compared as
    // large values and rejected whatever the signedness of char; callers cast for this reason.
    return c > 0x20 && c < 0x7F;
}

// Number of registers of a set that a stage has. Only the float and sampler files differ between
// the stages.
uint32_t registerLimit(RegisterSet set, ShaderStage stage) {
    switch (set) {
        case RegisterSet::Bool:
            return kBoolConstantRegisters;
        case RegisterSet::Int4:
            return kIntConstantRegisters;
        case RegisterSet::Float4:
            return stage == ShaderStage::Vertex ? kVertexConstantRegisters
                                                : kPixelConstantRegisters;
        case RegisterSet::Sampler:
            return stage == ShaderStage::Vertex ? kVertexSamplers : kPixelSamplers;
    }
    // Reached only for a value outside the enum; a limit of 0 makes the range check in
    // TableReader::read reject every register range.
    return 0;
}

bool isNumericType(ParameterType t) {
    return t == ParameterType::Bool || t == ParameterType::Int || t == ParameterType::Float;
}

// Largest value data a constant may describe; far above any register file.
constexpr uint64_t kMaxConstantBytes = 1u << 20;
// Type records visited per table, members included (shared records count each time), and nesting.
constexpr uint32_t kMaxTypeRecords = 4096;
// The two limits work together: the depth limit ends a structure that refers back to itself, and
// the record limit stops a small table from fanning out into a huge number of visits through
// shared records.
constexpr uint32_t kMaxTypeDepth = 8;

// Reads the constant table of a CTAB comment (data after the four-character code).
class TableReader {
public:
    TableReader(const uint8_t* data, size_t size, size_t blobOffset, ShaderStage stage,
                uint32_t versionToken, std::string* error)
        : data_(data),
          size_(size),
          base_(blobOffset),
          stage_(stage),
          version_(versionToken),
          error_(error) {}

    // Checks the header, then each constant record with its name, register range, type and default
    // value, and last the uniqueness of names. out is assigned only after everything has passed,
    // so a failure leaves it as it was.
    bool read(ConstantTable& out) {
        if (size_ < kConstantTableHeaderSize)
            return bad("is %llu bytes, shorter than its 28-byte header", ull(size_));
        if (readU32(data_) != kConstantTableHeaderSize)
            return bad("header size is %llu, not 28", ull(readU32(data_)));
        std::string creator, target;
        if (!string(readU32(data_ + 4), "creator", creator, false)) return false;
        uint32_t version = readU32(data_ + 8);
        // The table repeats the blob's version token, so a table made for another stage or version
        // is rejected here.
        if (version != version_)
            return bad("version 0x%08llX differs from the version token 0x%08llX", ull(version),
                       ull(version_));
        // Count and offset are widened to 64 bits so that the bounds check below cannot wrap: a
        // count of 0xFFFFFFFF times 20 would not fit 32 bits. Two constants at offset 28 need a
        // table of at least 68 bytes.
        uint64_t count = readU32(data_ + 12);
        uint64_t infoOffset = readU32(data_ + 16);
        uint32_t flags = readU32(data_ + 20);
        if (!string(readU32(data_ + 24), "target", target, false)) return false;
        if (infoOffset + count * 20 > size_)
            return bad("%llu constant records at offset %llu run past its end (%llu bytes)",
                       ull(count), ull(infoOffset), ull(size_));

        std::vector<ConstantDesc> constants;
        // Comes after the bounds check, which limits the count to what the table's own bytes can
        // hold; the allocation cannot be driven by a made-up count.
        constants.reserve(count);
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* rec = data_ + infoOffset + i * 20;
            ConstantDesc c;
            if (!string(readU32(rec), "constant name", c.name, true)) return false;
            uint16_t set = readU16(rec + 4);
            // The raw number is checked before the cast, so the switch in registerLimit sees only
            // named enumerators.
            if (set > uint16_t(RegisterSet::Sampler))
                return bad("constant '%s' has unknown register set %llu", c.name.c_str(), ull(set));
            c.registerSet = RegisterSet(set);
            c.registerIndex = readU16(rec + 6);
            c.registerCount = readU16(rec + 8);
            uint32_t limit = registerLimit(c.registerSet, stage_);
            // The end of the range is exclusive: index 4 with count 3 uses registers 4 to 6 and
            // passes with a limit of 7. An empty range is refused.
            if (c.registerCount == 0 || uint32_t(c.registerIndex) + c.registerCount > limit)
                return bad("constant '%s' registers %llu..+%llu are outside the register file",
                           c.name.c_str(), ull(c.registerIndex), ull(c.registerCount));
            // The type has to be read before the default value, because the default's length in
            // the table is derived from it.
            if (!type(readU32(rec + 12), 0, c.type)) return false;
            uint64_t bytes = constantTypeBytes(c.type);
            // Has to precede the narrowing to 32 bits and the allocation of the default value,
            // both of which rely on this bound.
            if (bytes > kMaxConstantBytes)
                return bad("constant '%s' is too large (%llu bytes)", c.name.c_str(), ull(bytes));
            c.bytes = uint32_t(bytes);
            uint64_t defaultOffset = readU32(rec + 16);
            // Zero can stand for "no default" because offset 0 is the table header.
            if (defaultOffset != 0) {
                if (defaultOffset + bytes > size_)
                    return bad("default value of '%s' at offset %llu runs past its end",
                               c.name.c_str(), ull(defaultOffset));
                // Each scalar component and each object counts 4 bytes, so the division is exact.
                // The words are kept as raw bits, not converted to the type of the constant.
                c.defaultValue.resize(bytes / 4);
                for (size_t w = 0; w < c.defaultValue.size(); ++w)
                    c.defaultValue[w] = readU32(data_ + defaultOffset + w * 4);
            }
            constants.push_back(std::move(c));
        }
        // Sorting views instead of the constants keeps the table order intact and brings equal
        // names next to each other. The views point into constants, so they must not be used once
        // it is moved into out.
        std::vector<std::string_view> names;
        for (const ConstantDesc& c : constants) names.push_back(c.name);
        std::sort(names.begin(), names.end());
        auto twice = std::adjacent_find(names.begin(), names.end());
        if (twice != names.end())
            return bad("constant '%s' appears twice", std::string(*twice).c_str());
        out = ConstantTable(std::move(creator), std::move(target), version, flags,
                            std::move(constants));
        return true;
    }

private:
    template <typename... Args>
    bool bad(const char* fmt, Args... args) {
        // Prefixes the table's position in the blob. Offsets inside the message itself count from
        // the start of the table, so the two have to be added to find a byte in the blob.
        return fail(error_,
                    format("constant table at byte %llu ", ull(base_)) + format(fmt, args...));
    }

    // A NUL-terminated string at an offset; names must be non-empty printable text.
    bool string(uint64_t offset, const char* what, std::string& out, bool isName) {
        // Guarantees at least one byte for the search below, which is limited to the rest of the
        // table and so never runs into the tokens behind it.
        if (offset >= size_)
            return bad("%s offset %llu is outside it (%llu bytes)", what, ull(offset), ull(size_));
        const void* end = std::memchr(data_ + offset, 0, size_ - offset);
        if (!end) return bad("%s at offset %llu has no terminating NUL", what, ull(offset));
        out.assign(reinterpret_cast<const char*>(data_ + offset),
                   static_cast<const uint8_t*>(end) - (data_ + offset));
        if (isName) {
            if (out.empty()) return bad("%s at offset %llu is empty", what, ull(offset));
            for (char ch : out)
                if (!isNameChar(uint8_t(ch)))
                    return bad("%s at offset %llu holds a space or a non-printable character", what,
                               ull(offset));
        }
        return true;
    }

    // Reads one type record and, for a structure, its members by calling itself. Depth starts at 0
    // for the type of a constant, so types at depths 0 to 8 are accepted and depth 9 fails.
    bool type(uint64_t offset, uint32_t depth, ConstantType& out) {
        if (depth > kMaxTypeDepth)
            return bad("nests structure types deeper than %llu", ull(kMaxTypeDepth));
        // The counter belongs to the reader and is not reset between constants, so the limit
        // covers the table as a whole.
        if (++typeRecords_ > kMaxTypeRecords)
            return bad("has more than %llu type records", ull(kMaxTypeRecords));
        if (offset + 16 > size_)
            return bad("type record at offset %llu runs past its end", ull(offset));
        const uint8_t* rec = data_ + offset;
        uint16_t cls = readU16(rec), t = readU16(rec + 2);
        // Both numbers are checked against the last enumerator before the casts below; this relies
        // on the enums having no gaps.
        if (cls > uint16_t(ParameterClass::Struct))
            return bad("type at offset %llu has class %llu", ull(offset), ull(cls));
        if (t > uint16_t(ParameterType::Unsupported))
            return bad("type at offset %llu has type %llu", ull(offset), ull(t));
        out.cls = ParameterClass(cls);
        out.type = ParameterType(t);
        out.rows = readU16(rec + 4);
        out.columns = readU16(rec + 6);
        out.elements = readU16(rec + 8);
        uint64_t memberCount = readU16(rec + 10);
        uint64_t memberOffset = readU32(rec + 12);
        out.members.clear();
        switch (out.cls) {
            case ParameterClass::Scalar:
            case ParameterClass::Vector:
            case ParameterClass::MatrixRows:
            case ParameterClass::MatrixColumns:
                // Together with the cap on rows and columns, one element of a numeric type is at
                // most 4 * 4 * 4 = 64 bytes.
                if (!isNumericType(out.type) || out.rows < 1 || out.rows > 4 || out.columns < 1 ||
                    out.columns > 4)
                    return bad("numeric type at offset %llu has a bad type or shape", ull(offset));
                if (memberCount) return bad("numeric type at offset %llu has members", ull(offset));
                return true;
            case ParameterClass::Object:
                if (isNumericType(out.type) || out.type == ParameterType::Void)
                    return bad("object type at offset %llu has a numeric type", ull(offset));
                if (memberCount) return bad("object type at offset %llu has members", ull(offset));
                return true;
            case ParameterClass::Struct:
                break;
        }
        if (out.type != ParameterType::Void || memberCount == 0)
            return bad("structure type at offset %llu has type %llu or no members", ull(offset),
                       ull(t));
        // Bounds the whole member array at once, so the loop needs no check per record; the
        // strings and types the records point to are checked by their own readers.
        if (memberOffset + memberCount * 8 > size_)
            return bad("members of the type at offset %llu run past its end", ull(offset));
        out.members.resize(memberCount);
        for (uint64_t i = 0; i < memberCount; ++i) {
            const uint8_t* m = data_ + memberOffset + i * 8;
            if (!string(readU32(m), "member name", out.members[i].name, true)) return false;
            if (!type(readU32(m + 4), depth + 1, out.members[i].type)) return false;
        }
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    // Position of the table in the blob, used only for error messages.
    size_t base_;
    ShaderStage stage_;
    uint32_t version_;
    std::string* error_;
    // Type records visited so far, compared with kMaxTypeRecords.
    uint32_t typeRecords_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Writing.

class ByteWriter {
public:
    size_t size() const { return bytes_.size(); }
    // The reference and pointers into it go stale when a later write makes the vector grow, so
    // fetch it again after each append.
    std::vector<uint8_t>& bytes() { return bytes_; }
    void u32(uint32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes_.insert(bytes_.end(), b, b + 4);
    }
    void u16(uint16_t v) {
        uint8_t b[2];
        std::memcpy(b, &v, 2);
        bytes_.insert(bytes_.end(), b, b + 2);
    }
    // Overwrites four bytes that must already exist; it does not extend the buffer. The pointer is
    // taken inside the call, so an argument that appends to the same writer has finished growing
    // the buffer by then.
    void patch32(size_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
    void pad() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    // A NUL-terminated string, padded to a dword; returns its offset.
    uint32_t string(std::string_view s) {
        uint32_t at = uint32_t(bytes_.size());
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0);
        pad();
        return at;
    }
    void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }

private:
    std::vector<uint8_t> bytes_;
};

// Appends a type record, followed by its member array and then the names and types of the members,
// and returns the record's offset. Offsets count from the start of the writer, so the writer must
// hold the table from its first byte.
uint32_t writeType(ByteWriter& w, const ConstantType& t) {
    uint32_t at = uint32_t(w.size());
    w.u16(uint16_t(t.cls));
    w.u16(uint16_t(t.type));
    w.u16(t.rows);
    w.u16(t.columns);
    w.u16(t.elements);
    w.u16(uint16_t(t.members.size()));
    // Placeholder for the member offset, 12 bytes into the record; it stays 0 for a type without
    // members.
    w.u32(0);
    if (!t.members.empty()) {
        uint32_t members = uint32_t(w.size());
        w.patch32(at + 12, members);
        // The array is reserved in one piece because the reader steps through it in strides of 8,
        // while names and nested types vary in length and go behind it. For a structure record at
        // 100 with two members, the array takes 116 to 131 and the first name starts at 132.
        w.zeros(t.members.size() * 8);
        for (size_t i = 0; i < t.members.size(); ++i) {
            uint32_t name = w.string(t.members[i].name);
            uint32_t type = writeType(w, t.members[i].type);
            w.patch32(members + i * 8, name);
            w.patch32(members + i * 8 + 4, type);
        }
    }
    return at;
}

// A comment block: token, four-character code, payload padded to dwords.
bool appendComment(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& payload,
                   std::string* error) {
    // The length counts the tag as well as the rounded-up payload. A payload of 5 bytes gives 1 +
    // 2 = 3 dwords, and the resize below adds 3 zero bytes.
    size_t dwords = 1 + (payload.size() + 3) / 4;
    if (dwords > kMaxCommentDwords)
        return fail(error,
                    format("comment of %llu dwords is longer than a comment can be", ull(dwords)));
    ByteWriter w;
    w.u32(commentToken(uint32_t(dwords)));
    w.u32(tag);
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    out.insert(out.end(), payload.begin(), payload.end());
    out.resize(out.size() + (dwords - 1) * 4 - payload.size(), 0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Registry.

template <typename Program>
struct Entry {
    const Program* (*factory)() = nullptr;
    const Program* program = nullptr;
    // Kept apart from program so that a factory that returned null is remembered and not called
    // again.
    bool made = false;
};

// Holds the programs of both stages under one lock. The maps are public only so that the free
// functions below can pick one and pass it to add or find, which take the lock before touching it.
class Registry {
public:
    static Registry& instance() {
        // A function-local static is built on first use and by one thread only, so registrations
        // from static constructors in other source files work whatever order those run in.
        static Registry registry;
        return registry;
    }

    template <typename Program>
    bool add(std::map<std::string, Entry<Program>, std::less<>>& map, std::string_view name,
             const Program* (*factory)()) {
        if (!factory || !isValidProgramName(name)) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace leaves an existing entry alone and reports false, so the first registration of a
        // name wins, built-in programs included.
        return map.emplace(std::string(name), Entry<Program>{factory, nullptr, false}).second;
    }

    template <typename Program>
    const Program* find(std::map<std::string, Entry<Program>, std::less<>>& map,
                        std::string_view name) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The transparent comparator std::less<> lets the map be searched with a string_view
        // without building a std::string.
        auto it = map.find(name);
        if (it == map.end()) return nullptr;
        if (!it->second.made) {
            // The factory runs with the lock held, which keeps it to a single call even when
            // threads look up the same name together. It must therefore not call any registry
            // function, since the mutex is not recursive.
            it->second.program = it->second.factory();
            it->second.made = true;
        }
        return it->second.program;
    }

    std::vector<std::string> names(ShaderStage stage) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        // The names are copied out under the lock, and the map's ordering is what makes the result
        // sorted.
        if (stage == ShaderStage::Vertex)
            for (const auto& [name, entry] : vertex) out.push_back(name);
        else
            for (const auto& [name, entry] : pixel) out.push_back(name);
        return out;
    }

    std::map<std::string, Entry<VertexProgram>, std::less<>> vertex;
    std::map<std::string, Entry<PixelProgram>, std::less<>> pixel;

private:
    Registry() {
        // Runs during the initialisation of the static in instance(), before any other caller can
        // get the object, so no lock is needed.
        for (const BuiltinProgram& p : builtinPrograms()) {
            if (p.stage == ShaderStage::Vertex)
                vertex.emplace(std::string(p.name), Entry<VertexProgram>{p.vertex, nullptr, false});
            else
                pixel.emplace(std::string(p.name), Entry<PixelProgram>{p.pixel, nullptr, false});
        }
    }
    std::mutex mutex_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Constant tables.

uint64_t constantTypeBytes(const ConstantType& type) {
    uint64_t one = 0;
    switch (type.cls) {
        case ParameterClass::Scalar:
        case ParameterClass::Vector:
        case ParameterClass::MatrixRows:
        case ParameterClass::MatrixColumns:
            one = 4ull * type.rows * type.columns;
            break;
        case ParameterClass::Object:
            one = 4;
            break;
        case ParameterClass::Struct:
            for (const StructMember& m : type.members) {
                one += constantTypeBytes(m.type);
                // The element count is skipped on this path, so the result is not the true size;
                // it only tells the caller that the limit is exceeded, and an enclosing structure
                // stops in the same way.
                if (one > kMaxConstantBytes) return one;  // keeps the sum far from overflow
            }
            break;
    }
    // Both 0 and 1 elements mean a single value.
    return one * std::max<uint64_t>(type.elements, 1);
}

ConstantDesc floatConstant(std::string name, uint16_t registerIndex, uint16_t rows,
                           uint16_t columns, uint16_t elements) {
    ConstantDesc c;
    c.name = std::move(name);
    c.registerSet = RegisterSet::Float4;
    c.registerIndex = registerIndex;
    // Any type with more than one row is described as a column-major matrix. With 4 rows, 3
    // columns and 2 elements it takes 3 * 2 = 6 registers and 4 * 4 * 3 * 2 = 96 bytes.
    c.type.cls = rows > 1      ? ParameterClass::MatrixColumns
                 : columns > 1 ? ParameterClass::Vector
                               : ParameterClass::Scalar;
    c.type.type = ParameterType::Float;
    c.type.rows = rows;
    c.type.columns = columns;
    c.type.elements = elements;
    // A column-major matrix takes one register per column; vectors and scalars one per element.
    uint32_t perElement = c.type.cls == ParameterClass::MatrixColumns ? columns : 1;
    c.registerCount = uint16_t(perElement * std::max<uint16_t>(elements, 1));
    c.bytes = uint32_t(constantTypeBytes(c.type));
    return c;
}

ConstantDesc samplerConstant(std::string name, uint16_t samplerIndex, ParameterType type) {
    ConstantDesc c;
    c.name = std::move(name);
    c.registerSet = RegisterSet::Sampler;
    c.registerIndex = samplerIndex;
    c.registerCount = 1;
    c.type.cls = ParameterClass::Object;
    c.type.type = type;
    c.bytes = uint32_t(constantTypeBytes(c.type));
    return c;
}

ConstantTable::ConstantTable(std::string creator, std::string target, uint32_t version,
                             uint32_t flags, std::vector<ConstantDesc> constants)
    : creator_(std::move(creator)),
      target_(std::move(target)),
      version_(version),
      flags_(flags),
      constants_(std::move(constants)) {}

const ConstantDesc* ConstantTable::findByName(std::string_view name) const {
    for (const ConstantDesc& c : constants_)
        if (c.name == name) return &c;
    return nullptr;
}

const ConstantDesc* ConstantTable::findByRegister(RegisterSet set, uint32_t reg) const {
    // A linear search in table order, so with overlapping ranges the earlier constant is returned.
    // The pointer refers into the table and lasts only as long as the table does.
    for (const ConstantDesc& c : constants_)
        if (c.registerSet == set && reg >= c.registerIndex &&
            reg < uint32_t(c.registerIndex) + c.registerCount)
            return &c;
    return nullptr;
}

int32_t ConstantTable::samplerIndex(std::string_view name) const {
    const ConstantDesc* c = findByName(name);
    // A constant that exists but lives in another register set also gives -1.
    return c && c->registerSet == RegisterSet::Sampler ? c->registerIndex : -1;
}

// ---------------------------------------------------------------------------------------------
// Parsing.

bool parseShaderBlob(std::span<const uint8_t> bytes, ShaderBlob& out, std::string* error) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size < 4) return fail(error, format("%llu bytes hold no version token", ull(size)));
    // Everything is collected in a local blob and moved to out at the end, so a failed parse
    // leaves out unchanged.
    ShaderBlob blob;
    blob.versionToken = readU32(data);
    // The high word selects the stage and the two low bytes are the version: 0xFFFE0300 gives kind
    // 0xFFFE, major 3, minor 0. Version 2.x is stored as 2.1.
    uint32_t kind = blob.versionToken >> 16;
    blob.majorVersion = uint8_t(blob.versionToken >> 8);
    blob.minorVersion = uint8_t(blob.versionToken);
    bool knownVersion = (blob.majorVersion == 2 && blob.minorVersion <= 1) ||
                        (blob.majorVersion == 3 && blob.minorVersion == 0);
    if ((kind != 0xFFFE && kind != 0xFFFF) || !knownVersion)
        return fail(error, format("version token 0x%08llX is not a vs/ps 2.0, 2.x or 3.0 token",
                                  ull(blob.versionToken)));
    blob.stage = kind == 0xFFFE ? ShaderStage::Vertex : ShaderStage::Pixel;

    bool haveTable = false, haveName = false;
    size_t pos = 4;
    for (;;) {
        // pos never exceeds size, because the length check below covers each step before it is
        // taken; the subtraction therefore cannot wrap.
        if (size - pos < 4)
            return fail(error, format("no end token: the blob stops at byte %llu", ull(size)));
        uint32_t token = readU32(data + pos);
        if (token == kShaderEndToken) {
            pos += 4;
            break;
        }
        // In this bytecode the high bit marks parameter tokens, so finding one where an
        // instruction is expected means the walk has lost its place.
        if (token & 0x80000000u)
            return fail(error, format("token 0x%08llX at byte %llu is not an instruction",
                                      ull(token), ull(pos)));
        // Comments carry their length in bits 16-30, instructions (2.0 and later) in bits 24-27.
        bool comment = (token & 0xFFFF) == kCommentOpcode;
        // The length leaves out the token itself. For the comment token 0x0003FFFE it is 3 dwords,
        // so the next token is 16 bytes further on.
        size_t dwords = comment ? (token >> 16) & kMaxCommentDwords : (token >> 24) & 0xF;
        if (dwords * 4 > size - pos - 4)
            return fail(error, format("%s at byte %llu (%llu dwords) runs past the end of the blob",
                                      comment ? "comment" : "instruction", ull(pos), ull(dwords)));
        // A comment with no content has no tag to read. Comments with other tags fall through both
        // branches and are skipped like instructions.
        if (comment && dwords >= 1) {
            const uint8_t* body = data + pos + 8;
            size_t bodySize = (dwords - 1) * 4;
            uint32_t tag = readU32(data + pos + 4);
            if (tag == kConstantTableTag) {
                if (haveTable)
                    return fail(error, format("a second constant table at byte %llu", ull(pos)));
                // The table starts 8 bytes after the comment token, behind the token and the tag;
                // that position is passed along for the reader's messages.
                TableReader reader(body, bodySize, pos + 8, blob.stage, blob.versionToken, error);
                if (!reader.read(blob.constants)) return false;
                haveTable = true;
            } else if (tag == kProgramNameTag) {
                if (haveName)
                    return fail(error, format("a second program name at byte %llu", ull(pos)));
                // The search stays within the comment, and whatever follows the NUL is ignored as
                // padding.
                const void* end = std::memchr(body, 0, bodySize);
                if (!end)
                    return fail(error, format("program name at byte %llu has no terminating NUL",
                                              ull(pos + 8)));
                blob.programName.assign(reinterpret_cast<const char*>(body),
                                        static_cast<const uint8_t*>(end) - body);
                if (!isValidProgramName(blob.programName))
                    return fail(
                        error,
                        format("program name at byte %llu is empty, too long or not printable",
                               ull(pos + 8)));
                haveName = true;
            }
        }
        pos += 4 + dwords * 4;
    }
    if (!haveName) return fail(error, "no program name comment (JXPG)");
    // pos is now just behind the end token, so bytes that follow the blob are not counted.
    blob.byteSize = pos;
    out = std::move(blob);
    return true;
}

std::unique_ptr<Shader> createShaderFromBlob(std::span<const uint8_t> bytes, std::string* error) {
    auto shader = std::make_unique<Shader>();
    if (!parseShaderBlob(bytes, shader->blob, error)) return nullptr;
    const std::string& name = shader->blob.programName;
    if (shader->blob.stage == ShaderStage::Vertex)
        shader->vertexProgram = findVertexProgram(name);
    else
        shader->pixelProgram = findPixelProgram(name);
    // At most one pointer can be set, since only the map of the blob's own stage was searched. A
    // name known only to the other stage fails here too.
    if (!shader->vertexProgram && !shader->pixelProgram) {
        fail(error, std::string("no ") +
                        (shader->blob.stage == ShaderStage::Vertex ? "vertex" : "pixel") +
                        " program named '" + name + "'");
        return nullptr;
    }
    // Keeps its own copy, cut to the blob itself, so the shader does not depend on the caller's
    // buffer.
    shader->bytes.assign(bytes.begin(), bytes.begin() + shader->blob.byteSize);
    return shader;
}

uint32_t Shader::colourOutputMask() const {
    if (!pixelProgram) return 0;
    // Three outputs give (1 << 3) - 1 = 7. The cap at 8 also keeps the shift well below the width
    // of the type.
    const uint32_t count = std::min<uint32_t>(pixelProgram->colourOutputCount(), 8);
    return (1u << count) - 1;
}

// ---------------------------------------------------------------------------------------------
// Writing.

ShaderBlobWriter::ShaderBlobWriter(ShaderStage stage, std::string programName)
    : stage_(stage), programName_(std::move(programName)) {}

ShaderBlobWriter& ShaderBlobWriter::setVersion(uint8_t major, uint8_t minor) {
    // Any pair is stored; a version other than 2.0, 2.1 or 3.0 shows up as an error only when
    // build parses its result.
    major_ = major;
    minor_ = minor;
    return *this;
}
ShaderBlobWriter& ShaderBlobWriter::setCreator(std::string creator) {
    creator_ = std::move(creator);
    return *this;
}
ShaderBlobWriter& ShaderBlobWriter::setTarget(std::string target) {
    target_ = std::move(target);
    return *this;
}
ShaderBlobWriter& ShaderBlobWriter::setFlags(uint32_t flags) {
    flags_ = flags;
    return *this;
}
ShaderBlobWriter& ShaderBlobWriter::addConstant(ConstantDesc constant) {
    constants_.push_back(std::move(constant));
    return *this;
}

bool ShaderBlobWriter::build(std::vector<uint8_t>& out, std::string* error) const {
    // Cleared first and filled only after the final check, so every failure leaves it empty.
    out.clear();
    const uint32_t version = shaderVersionToken(stage_, major_, minor_);
    std::vector<uint8_t> blob;
    ByteWriter head;
    head.u32(version);
    blob = head.bytes();

    std::vector<uint8_t> name(programName_.begin(), programName_.end());
    name.push_back(0);
    if (!appendComment(blob, kProgramNameTag, name, error)) return false;

    // Without constants no table is written, and the creator, target and flags then do not appear
    // in the blob.
    if (!constants_.empty()) {
        ByteWriter t;
        std::string target = target_;
        if (target.empty()) {
            // Version 2.1 is spelled "2_x" in target names; other versions use their digits, such
            // as "ps_3_0" for a pixel shader with version 3.0.
            if (major_ == 2 && minor_ == 1)
                target = stage_ == ShaderStage::Vertex ? "vs_2_x" : "ps_2_x";
            else
                target = std::string(stage_ == ShaderStage::Vertex ? "vs_" : "ps_") +
                         char('0' + major_ % 10) + "_" + char('0' + minor_ % 10);
        }
        t.u32(kConstantTableHeaderSize);
        t.u32(0);  // creator
        t.u32(version);
        t.u32(uint32_t(constants_.size()));
        // The constant records follow the header directly, so their offset equals the header size.
        t.u32(kConstantTableHeaderSize);
        t.u32(flags_);
        t.u32(0);  // target
        // All records are reserved before any string is appended, because the reader expects them
        // side by side. Two constants fill bytes 28 to 67 and the first string lands at 68. Zeros
        // also give each default value offset its "none" setting.
        t.zeros(constants_.size() * 20);
        t.patch32(4, t.string(creator_));
        t.patch32(24, t.string(target));
        for (size_t i = 0; i < constants_.size(); ++i) {
            const ConstantDesc& c = constants_[i];
            size_t rec = kConstantTableHeaderSize + i * 20;
            t.patch32(rec, t.string(c.name));
            uint8_t words[8];
            uint16_t fields[4] = {uint16_t(c.registerSet), c.registerIndex, c.registerCount, 0};
            std::memcpy(words, fields, 8);
            // Fills bytes 4 to 11 of the record: register set, index, count and the reserved word.
            // The buffer pointer is fetched here, after the name was appended, since that may have
            // moved the storage.
            std::memcpy(t.bytes().data() + rec + 4, words, 8);
            t.patch32(rec + 12, writeType(t, c.type));
            if (!c.defaultValue.empty()) {
                // Checked here because the format stores no length for a default value: the parser
                // takes as many bytes as the type needs and could not notice a list that is too
                // long. The size comes from the type, not from the bytes field.
                if (c.defaultValue.size() * 4 != constantTypeBytes(c.type))
                    return fail(error, "default value of '" + c.name +
                                           "' does not match the size of its type");
                // The offset is the end of the table so far, so it has to be recorded before the
                // values are appended.
                t.patch32(rec + 16, uint32_t(t.size()));
                for (uint32_t v : c.defaultValue) t.u32(v);
            }
        }
        if (!appendComment(blob, kConstantTableTag, t.bytes(), error)) return false;
    }
    ByteWriter end;
    end.u32(kShaderEndToken);
    blob.insert(blob.end(), end.bytes().begin(), end.bytes().end());

    ShaderBlob check;
    // Names, register ranges, type shapes and the version are not checked while writing; this pass
    // catches them by the same rules that apply when a blob is loaded.
    if (!parseShaderBlob(blob, check, error)) return false;
    out = std::move(blob);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Registry.

bool isValidProgramName(std::string_view name) {
    // Applied both when a program is registered and when a blob is parsed, so the two sides agree
    // on which names can exist.
    if (name.empty() || name.size() > kMaxProgramNameLength) return false;
    for (char c : name)
        if (!isNameChar(uint8_t(c))) return false;
    return true;
}

bool registerVertexProgram(std::string_view name, VertexProgramFactory factory) {
    Registry& r = Registry::instance();
    return r.add(r.vertex, name, factory);
}

bool registerPixelProgram(std::string_view name, PixelProgramFactory factory) {
    Registry& r = Registry::instance();
    return r.add(r.pixel, name, factory);
}

const VertexProgram* findVertexProgram(std::string_view name) {
    Registry& r = Registry::instance();
    // The first look-up of a name may run its factory, so it can take longer than later ones.
    return r.find(r.vertex, name);
}

const PixelProgram* findPixelProgram(std::string_view name) {
    Registry& r = Registry::instance();
    return r.find(r.pixel, name);
}

std::vector<std::string> registeredProgramNames(ShaderStage stage) {
    return Registry::instance().names(stage);
}

}  // namespace gpu
