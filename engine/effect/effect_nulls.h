// rNulls ("nls"): a set of null points, 240-byte records with a type word, loaded and saved as
// they are. rVertices ("vts"): a vertex list, one 16-byte record (x, y, z, unused word) per
// vertex, from which the simple effect makes its particles.
//
// Files (little-endian):
//   nls: magic "NLS\0", u16 version 5, u16 record count c, u32 type word, c x 240 bytes.
//   vts: magic "VTS\0", u32 version 0x20080811, u32 data size N, u32 vertex count, N bytes.
// A load that fails leaves the resource as it was; a "vts" whose vertex count needs more than
// its N bytes is refused.
//
// Threads: loaded on the loader thread; afterwards only read.
#pragma once

#include <cstdint>

#include "engine/effect/effect_resource_file.h"
#include "engine/framework/resource.h"

class rNulls : public cResource {
    JX_DECLARE_CLASS(rNulls)
public:
    static constexpr uint32_t kMagic = 0x00534C4E;
    static constexpr uint16_t kVersion = 5;
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kRecordSize = 240;
    static constexpr uint32_t kFreshAttr = 18;

    rNulls();
    ~rNulls() override;

    // The cResource properties, then "NullsCount" and "mType" (read-only u32).
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "nls"; }
    bool load(JxStream* stream) override;
    // Header and records as two writes; true only when every byte was written. False, nothing
    // written, when the count names records that are not loaded.
    bool save(JxStream* stream) override;
    // Frees the records; the count and the type word stay.
    void unload() override;

    const uint8_t* getRecords() const { return mpRecords; }
    uint32_t getRecordBytes() const { return mpRecords ? NullsCount * kRecordSize : 0; }

    uint32_t NullsCount = 0;
    uint32_t mType = 1;

private:
    void freeRecords();

    uint8_t* mpRecords = nullptr;
};

class rVertices : public cResource {
    JX_DECLARE_CLASS(rVertices)
public:
    static constexpr uint32_t kMagic = 0x00535456;
    static constexpr uint32_t kVersion = 0x20080811;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kVertexSize = 16;
    static constexpr uint32_t kFreshAttr = 0x16;

    rVertices();
    ~rVertices() override;

    // The cResource properties, then "mResourceSize" and "mVertexNum" (getters; the setters do
    // nothing).
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "vts"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // A zero-filled data block of `size` bytes in place of the old one; false (old block kept)
    // when size is 0 or the allocation fails.
    bool allocData(uint32_t size);

    const uint8_t* getData() const { return mData.data(); }
    uint8_t* getData() { return mData.data(); }
    uint32_t getDataSize() const { return mData.size(); }
    uint32_t getVertexNum() const { return mVertexNum; }
    // The data size plus the size of the object itself.
    uint32_t getResourceSize() const { return mData.size() + uint32_t(sizeof(rVertices)); }

private:
    effect_file::DataBlock mData{DTI};
    uint32_t mVertexNum = 0;
};
