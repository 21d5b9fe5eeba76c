// rShaderPackage: a precompiled shader package ("spkg"): the vertex and pixel shaders of one set
// of materials and effects, the vertex declarations they are drawn with, and the program
// records the shader system looks up by key (shader_keys.h has the layout).
//
// File: a 36-byte header, the table block (seven offsets, 4096 bucket heads, the program
// records, then word arrays, shader and layout entries and chain nodes wherever the offsets
// say) and the body (shader bytecode). Loading checks everything against the file before any
// object is made: the header (magic, version = the shader file's stamp, sizes), that the file
// is exactly table size + body size long, every offset, count and index (entries, arrays,
// records, nodes, bytecode offsets), that every bucket chain ends, and that used lists name
// entries of the shader file. Then the device objects are made and every record becomes a
// cDraw::Program whose pointers lead into this package's memory.
//
// Chains: bucket (id & 0xFFF) holds nodes {id, check, next, record index}; a record index with
// bit 31 is a placeholder that the look-up by id alone does not see.
//
// Threads: loaded on the loader thread; the shader system reads it only after the load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/resource.h"
#include "engine/render/draw_context.h"

class ShaderFileView;
namespace gpu {
class Device;
}

class rShaderPackage : public cResource {
    JX_DECLARE_CLASS(rShaderPackage)
public:
    struct Header {
        uint32_t magic;
        uint32_t version;
        uint16_t headerSize;
        uint16_t ShaderNum;
        uint16_t VertexShaderNum;
        uint16_t PixelShaderNum;
        uint16_t GeometryShaderNum;
        uint16_t InputLayoutNum;
        uint32_t ShaderTableNum;
        uint32_t reserved;
        uint32_t BodySize;
        uint32_t tableSize;
    };
    static_assert(sizeof(Header) == 36);

    // One chain node as the look-ups and the conflict list see it.
    struct Node {
        uint32_t id;
        uint32_t check;
        uint32_t recordIndex;  // bit 31: placeholder
    };

    rShaderPackage();
    ~rShaderPackage() override;

    // The resource base's properties, then "ShaderNum", "VertexShaderNum", "PixelShaderNum",
    // "GeometryShaderNum", "InputLayoutNum", "ShaderTableNum" and "BodySize".
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "spkg"; }
    // Needs the shader system (its stamp, ids, declarations and device); false without it.
    bool load(JxStream* stream) override;
    void unload() override;

    // The program of the first node with this id, or null (id 0, none, or a placeholder).
    const cDraw::Program* findRecord(uint32_t id) const;
    // The program of the first node with both keys (placeholders too), or null; null for 0, 0.
    const cDraw::Program* findRecordPair(uint32_t id, uint32_t check) const;
    // The first node with this id (placeholders too), or null.
    const Node* findNode(uint32_t id) const;

    // Every node, in bucket order.
    const std::vector<Node>& getNodes() const { return mNodes; }
    uint32_t getProgramCount() const { return uint32_t(mPrograms.size()); }
    const cDraw::Program& getProgram(uint32_t index) const { return mPrograms[index]; }
    // True when two records describe the same program: flags, count words, binding words,
    // used lists, the shaders' ids and code hashes and the layout ids.
    static bool sameProgram(const rShaderPackage& a, uint32_t ra, const rShaderPackage& b,
                            uint32_t rb);
    const Header& getHeader() const { return mHeader; }
    // Why the last load failed, empty after a successful one.
    const std::string& getLoadError() const { return mLoadError; }

    // The checks and relocation without device objects or a shader system: `stamp` is the
    // version to expect, `entryCount` the shader file's entry count (used lists must stay
    // below it). Used by load and by tools.
    bool parse(const uint8_t* data, size_t size, uint32_t stamp, uint32_t entryCount,
               std::string* error);

private:
    struct ShaderEntry {
        uint32_t id;
        uint32_t hash;
        uint32_t offset;  // in the body
    };
    struct LayoutEntry {
        uint32_t ids[4];
        uint32_t fifth;
    };
    struct RecordInfo {
        uint32_t words[9];
    };

    bool createObjects(const uint8_t* body, uint32_t bodySize);
    uint32_t tableWord(uint32_t position) const;

    Header mHeader{};
    std::vector<uint32_t> mTable;  // the table block as words (zero padded)
    uint32_t mTableBytes = 0;
    std::vector<ShaderEntry> mVertexEntries;
    std::vector<ShaderEntry> mPixelEntries;
    std::vector<LayoutEntry> mLayouts;
    std::vector<RecordInfo> mRecords;
    std::vector<Node> mNodes;        // in bucket order
    std::vector<uint32_t> mBucketFirst;  // index into mNodes per bucket, ~0 for none
    std::vector<uint32_t> mChainNext;   // per mNodes entry: next position in mNodes or ~0
    std::vector<std::vector<uint16_t>> mUsedLists;
    std::vector<cDraw::Program> mPrograms;
    std::vector<std::shared_ptr<gpu::VertexShader>> mVertexShaders;
    std::vector<std::shared_ptr<gpu::PixelShader>> mPixelShaders;
    std::vector<std::shared_ptr<gpu::VertexDeclaration>> mDeclarations;
    std::string mLoadError;
};
