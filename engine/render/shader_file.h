// The shader object file ("mfx"): one compiled description of every shader object the renderer
// knows (constant buffers, options, shader functions with their call graph and code trees,
// render states, techniques and passes, structure types, vertex input layouts), and rShader2,
// the resource that loads it.
//
// The file is loaded whole and used in place. Its offsets stay offsets (file offsets from the
// file's start, string offsets from the string pool's start, 0 = none); ShaderFileView checks
// every one of them once, when it is built, and its accessors then answer pointers into the
// block. Nothing past the checks reads outside the file:
//  - header, entry table, entries (the fixed part of each kind) and pass records lie inside;
//  - strings are NUL-terminated inside the file;
//  - parameter records (annotations, members, parameters, pass parameters, function results)
//    lie inside with their sub-records, value data and the strings in that data; structure
//    members name structure entries; nesting is bounded;
//  - code trees of functions lie inside and are acyclic;
//  - child and dependency lists lie inside and name entries of the file;
//  - default data blocks of constant buffers lie inside.
//
// Thread: a loaded view is read-only and may be read from any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/resource.h"
#include "engine/render/shader_keys.h"

// A checked view of an "mfx" image. Entry 0 is never read.
class ShaderFileView {
public:
    // Common part of an entry.
    static constexpr uint32_t kEntryName = 0;
    static constexpr uint32_t kEntryText = 4;
    static constexpr uint32_t kEntryKindWord = 8;
    static constexpr uint32_t kEntryContentHash = 16;
    static constexpr uint32_t kEntryAnnotations = 20;
    static constexpr uint32_t kEntryOwnFields = 24;
    // Nesting of parameter records and structures.
    static constexpr uint32_t kMaxParameterDepth = 16;

    // A 28-byte parameter record.
    struct Parameter {
        const uint8_t* record = nullptr;
        uint32_t word(uint32_t offset) const {
            uint32_t v;
            std::memcpy(&v, record + offset, 4);
            return v;
        }
        // Word 4: bit 15 packed member, bits 19-21 value class, 22-31 size in words.
        uint32_t flags() const { return word(4); }
        // Word 8: base type (bits 0-3), structure entry (bits 0-11), elements (bits 20-31).
        uint32_t typeWord() const { return word(8); }
        uint32_t placeWord() const { return word(16); }
        bool isPacked() const { return (flags() >> 15) & 1; }
        uint32_t valueClass() const { return (flags() >> 19) & 7; }
        uint32_t sizeWords() const { return flags() >> 22; }
        uint32_t elementCount() const { return typeWord() >> 20; }
        // Bits 8-17 of word 16: the value's place in the data block, in words.
        uint32_t position() const { return (placeWord() >> 8) & 0x3FF; }
        uint32_t subCount() const { return placeWord() >> 24; }
    };

    ShaderFileView() = default;

    // Checks an image; false (and `error` says why) when anything lies outside or is malformed.
    // The view keeps a pointer to the bytes, which must outlive it.
    bool parse(const uint8_t* data, size_t size, std::string* error = nullptr);
    bool isValid() const { return mData != nullptr; }

    uint32_t getStamp() const { return u32(8); }
    uint32_t getEntryCount() const { return mEntryCount; }

    // --- entries (index 1 .. count - 1) -----------------------------------------------------------
    uint32_t entryOffset(uint32_t index) const { return u32(20 + 4 * index); }
    uint32_t entryWord(uint32_t index, uint32_t offset) const {
        return u32(entryOffset(index) + offset);
    }
    uint16_t entryHalf(uint32_t index, uint32_t offset) const {
        return u16(entryOffset(index) + offset);
    }
    const uint8_t* entryBytes(uint32_t index, uint32_t offset) const {
        return mData + entryOffset(index) + offset;
    }
    uint32_t getKind(uint32_t index) const { return entryWord(index, kEntryKindWord) & 0x3F; }
    const char* getName(uint32_t index) const { return string(entryWord(index, kEntryName)); }
    uint32_t getContentHash(uint32_t index) const {
        return entryWord(index, kEntryContentHash);
    }

    // Constant buffer: size in words, members and default data (null without data).
    uint32_t getBufferWords(uint32_t index) const { return entryHalf(index, 24); }
    uint32_t getMemberCount(uint32_t index) const;
    Parameter getMember(uint32_t index, uint32_t member) const;
    const uint8_t* getDefaultData(uint32_t index) const;

    // Function: child list (calls first, then others) and dependency list, as u16 indices.
    uint32_t getCallCount(uint32_t index) const { return mFunctions[index].calls; }
    uint32_t getOtherChildCount(uint32_t index) const { return mFunctions[index].others; }
    const uint16_t* getChildList(uint32_t index) const { return mFunctions[index].children.data(); }
    uint32_t getDependencyCount(uint32_t index) const {
        return uint32_t(mFunctions[index].dependencies.size());
    }
    const uint16_t* getDependencies(uint32_t index) const {
        return mFunctions[index].dependencies.data();
    }

    // State description (sampler, blend, depth-stencil, rasterizer) from offset 24.
    const uint8_t* getStateDesc(uint32_t index) const { return entryBytes(index, 24); }

    // Technique: passes and the area-package flag.
    uint32_t getPassCount(uint32_t index) const { return entryHalf(index, 24); }
    uint32_t getTechniqueFlags(uint32_t index) const { return entryHalf(index, 26); }
    // Stage function id of a pass (shader_keys::PassStage order).
    uint32_t getPassStage(uint32_t index, uint32_t pass, uint32_t stage) const {
        return entryWord(index, 28 + shader_keys::kPassRecordSize * pass + 4 * stage);
    }
    // The pass's state word: entry indices of its blend (bits 0-9), rasterizer (10-19) and
    // depth-stencil (20-31) slots, 0 for none.
    uint32_t getPassStateWord(uint32_t index, uint32_t pass) const {
        return entryWord(index, 28 + shader_keys::kPassRecordSize * pass + 24);
    }
    const char* getPassName(uint32_t index, uint32_t pass) const {
        return string(entryWord(index, 28 + shader_keys::kPassRecordSize * pass + 32));
    }

    // Input layout: elements {semantic string offset, element word}.
    uint32_t getLayoutElementCount(uint32_t index) const { return entryHalf(index, 24); }
    uint32_t getLayoutElementWord(uint32_t index, uint32_t element, uint32_t word) const {
        return entryWord(index, 32 + shader_keys::kLayoutElementSize * element + 4 * word);
    }

    // Structure type: members.
    uint32_t getStructMemberCount(uint32_t index) const {
        return (entryWord(index, 24) >> 10) & 0xFFF;
    }
    Parameter getStructMember(uint32_t index, uint32_t member) const;

    // A string by its string offset; "" for 0.
    const char* string(uint32_t offset) const {
        return offset ? reinterpret_cast<const char*>(mData + mStringPool + offset) : "";
    }
    const uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }

private:
    struct FunctionLists {
        std::vector<uint16_t> children;  // calls, then others
        uint32_t calls = 0;
        uint32_t others = 0;
        std::vector<uint16_t> dependencies;
    };

    uint32_t u32(size_t offset) const {
        uint32_t v;
        std::memcpy(&v, mData + offset, 4);
        return v;
    }
    uint16_t u16(size_t offset) const {
        uint16_t v;
        std::memcpy(&v, mData + offset, 2);
        return v;
    }
    // Checks against the image being parsed.
    bool inside(uint64_t offset, uint64_t bytes) const { return offset + bytes <= mSize; }
    bool checkString(uint32_t offset) const;
    bool checkParameters(uint32_t offset, uint32_t count, uint32_t depth) const;
    bool checkValueData(const Parameter& p, uint32_t dataOffset, uint32_t base,
                        uint32_t depth) const;
    bool checkStructData(uint32_t structIndex, uint32_t dataOffset, uint32_t base,
                         uint32_t words, uint32_t depth) const;
    bool checkCodeTree(uint32_t root) const;
    bool checkEntry(uint32_t index, std::string* why);
    bool readList(uint32_t offset, uint32_t count, std::vector<uint16_t>& out) const;

    const uint8_t* mData = nullptr;
    size_t mSize = 0;
    uint32_t mEntryCount = 0;
    uint32_t mStringPool = 0;
    std::vector<FunctionLists> mFunctions;
    mutable std::vector<bool> mCodeSeen;  // code-tree nodes met while parsing
};

// Reads the rest of `stream` (its position up to its size) into `out`; false on a short read.
bool readStreamRest(JxStream& stream, std::vector<uint8_t>& out);

// rShader2: the "mfx" resource. Native; keeps the file block and its checked view.
class rShader2 : public cResource {
    JX_DECLARE_CLASS(rShader2)
public:
    rShader2();
    ~rShader2() override;

    const char* getExtension() override { return "mfx"; }
    // Reads the whole stream and checks it (ShaderFileView::parse). False leaves nothing.
    bool load(JxStream* stream) override;
    void unload() override;

    const ShaderFileView& getView() const { return mView; }
    uint32_t getEntryCount() const { return mView.getEntryCount(); }
    // Why the last load failed, empty after a successful one.
    const std::string& getLoadError() const { return mLoadError; }

private:
    std::vector<uint8_t> mBlock;
    ShaderFileView mView;
    std::string mLoadError;
};
