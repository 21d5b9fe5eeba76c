// The two resources of the chain units.
//
// rChainSetting ("chs"): the chains of a chain unit. File (little-endian):
//   u32 magic 0x00534843 ("CHS"), u32 version 1, u32 chain count (0-255), u32 block size,
//   then the block: chain count ChainInfo records (32 bytes each) from offset 0, and the
//   NodeInfo records (92 bytes each) that each chain's node offset names, counted from the
//   start of that chain's record. The block is kept as read; the loader resolves every chain's
//   node offset into a record pointer.
// rChainShape ("csh"): collision shapes carried by joints of a model. File: u32 magic
//   0x00485343 ("CSH"), u32 version 1, u32 entry count (0-4096), then count ChainShapeInfo
//   entries of 64 bytes.
//
// A load reads the header, checks it, then reads exactly the size the header gives and no byte
// more. A file is refused (load false, the resource left empty) when the magic or version is
// wrong, a count is above its limit, the file is shorter than the header says, a chain's node
// records lie outside the block or are not 4-byte aligned, a node has more than 4 links, or a
// link names a joint that no other node of the same chain carries. A successful load bumps the
// change stamp (a process-wide counter, never 0), which the chain unit compares with the stamp
// it took.
//
// Threads: load runs on the resource loader; the accessors read what the last load left.
#pragma once

#include <cstdint>

#include "engine/framework/resource.h"

#pragma pack(push, 1)
// One chain (32 bytes).
struct ChainInfoRecord {
    uint8_t nodeNum;      // 0: node count (0-255)
    uint8_t forceModel;   // 1: 1 spring chain, 2 follow chain, other: no force pass
    uint8_t reserved0[2];
    uint32_t nodeOffset;  // 4: byte offset from this record to its first node record
    uint8_t reserved1[8];
    float gravityScale;   // 16
    float timeScale;      // 20
    float dampingScale;   // 24
    uint8_t reserved2[4];
};
// One node of a chain (92 bytes).
struct ChainNodeInfoRecord {
    uint8_t flags;        // 0: bit 0 fixed node, bit 2 the joint keeps its animated rotation
    uint8_t reserved0[3];
    uint16_t jointNo;     // 4
    uint8_t linkNum;      // 6: at most 4
    uint8_t reserved1[9];
    float angleMin[3];    // 16: radians
    float spring;         // 28
    float angleMax[3];    // 32
    float linkDamping;    // 44
    float mass;           // 48
    uint8_t angleLimit;   // 52: non-zero: the angle-limit pass treats the node
    uint8_t shape;        // 53: 2 capsules toward the linked nodes, else a sphere
    uint8_t reserved2[2];
    float radius;         // 56
    float damping;        // 60
    uint8_t linkJointNo[4];  // 64
    float friction;       // 68
    float follow;         // 72
    float bend;           // 76
    uint8_t reserved3[12];
};
// One collision shape (64 bytes).
struct ChainShapeInfoRecord {
    uint32_t flags;       // 0: bit 0 active (carried by its joint)
    uint16_t jointNo;     // 4
    uint16_t jointNo2;    // 6: capsules; low 12 bits 0xFFF = none
    uint8_t kind;         // 8: 0 sphere, 1 capsule, 2 box, 3 rotated box
    uint8_t reserved0[7];
    float point1[3];      // 16: sphere centre, capsule first end, box centre
    float reserved1;
    float point2[3];      // 32: capsule second end, box size
    float radius;         // 44
    float angles[3];      // 48: radians (kind 3)
    float reserved2;
};
#pragma pack(pop)
static_assert(sizeof(ChainInfoRecord) == 32);
static_assert(sizeof(ChainNodeInfoRecord) == 92);
static_assert(sizeof(ChainShapeInfoRecord) == 64);

class rChainSetting : public cResource {
    JX_DECLARE_CLASS(rChainSetting)
public:
    static constexpr uint32_t kMagic = 0x00534843;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMaxChains = 255;
    static constexpr uint32_t kMaxLinks = 4;
    static constexpr uint32_t kMaxBlock = 1u << 24;
    static constexpr uint32_t kHeaderSize = 16;

    rChainSetting();
    ~rChainSetting() override;
    const char* getExtension() override { return "chs"; }
    bool load(JxStream* stream) override;
    void unload() override;
    // "mChainNum" (u32, read only) and "mStamp" (u32, read only).
    void registerProperties(JxPropertyList* list) override;

    // Takes a copy of a block laid out as the file's (for tools and tests); the same checks
    // as a load. False leaves the resource empty.
    bool setBlock(const void* block, uint32_t size, uint32_t chainNum);

    uint32_t getChainNum() const { return mChainNum; }
    const ChainInfoRecord* getChains() const { return mpChains; }
    const ChainInfoRecord* getChain(uint32_t i) const { return i < mChainNum ? &mpChains[i] : nullptr; }
    // The first node record of chain i (null for a bad index).
    const ChainNodeInfoRecord* getNodes(uint32_t i) const { return i < mChainNum ? mppNodes[i] : nullptr; }
    const ChainNodeInfoRecord* getNode(uint32_t chain, uint32_t node) const;
    uint32_t getStamp() const { return mStamp; }

    uint32_t mChainNum = 0;
    ChainInfoRecord* mpChains = nullptr;
    uint32_t mStamp = 0;

private:
    bool adopt(uint8_t* block, uint32_t size, uint32_t chainNum);
    uint8_t* mpBlock = nullptr;
    uint32_t mBlockSize = 0;
    const ChainNodeInfoRecord* mppNodes[kMaxChains] = {};
};

class rChainShape : public cResource {
    JX_DECLARE_CLASS(rChainShape)
public:
    static constexpr uint32_t kMagic = 0x00485343;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMaxShapes = 4096;
    static constexpr uint32_t kHeaderSize = 12;

    rChainShape();
    ~rChainShape() override;
    const char* getExtension() override { return "csh"; }
    bool load(JxStream* stream) override;
    void unload() override;
    // "mShapeNum" (u32, read only) and "mStamp" (u32, read only).
    void registerProperties(JxPropertyList* list) override;

    // Takes a copy of the entries (for tools and tests). False above the limit.
    bool setShapes(const ChainShapeInfoRecord* shapes, uint32_t count);

    uint32_t getShapeNum() const { return mShapeNum; }
    const ChainShapeInfoRecord* getShapes() const { return mpShapes; }
    const ChainShapeInfoRecord* getShape(uint32_t i) const { return i < mShapeNum ? &mpShapes[i] : nullptr; }
    uint32_t getStamp() const { return mStamp; }

    uint32_t mShapeNum = 0;
    ChainShapeInfoRecord* mpShapes = nullptr;
    uint32_t mStamp = 0;
};

namespace chain_resource {
// The next change stamp (process-wide, never 0).
uint32_t nextStamp();
// The resource as a chain setting or a chain shape when its type record is that class or
// derives from it; null for anything else (and for null).
rChainSetting* asChainSetting(cResource* resource);
rChainShape* asChainShape(cResource* resource);
// A resource counts as changed when its state word has bit 0x02 or 0x20.
inline bool stateSaysChanged(const cResource* r) { return (r->getStateWord() & 0x22u) != 0; }
}  // namespace chain_resource
