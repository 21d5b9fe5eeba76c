// rFacialPattern: the facial pattern resource ("fpt"): the base pose of a face's joints and the
// pose of each facial pattern, as the facial unit (uFacial) reads them. The file is the data
// block itself, kept whole in one RESOURCE block:
//
//   0 magic "FPT\0" (0x00545046)   4 version (u16, 1)   6 entry count E (u16)
//   8 pattern count (u32)          12 block size in bytes (u32, the file's size)
//  16-23 zero
//  24 E entries of 16 bytes:
//     0 value kind (u8): 3 for a rotation entry or 1 for a translation or scale entry means one
//       value per pattern (value 0 the base pose, value k pattern k); anything else one value
//       shared by all patterns
//     1 component (u8): 0 rotation, 1 translation, 2 scale
//     2 zero            3 joint number (u8)
//     4 value count (u32)   8 zero   12 offset of the values from the block's start (u32)
//  values: a rotation value is four f32 (x, y, z, w), a translation or scale value three f32.
//
// Entries hold offsets and counts, not addresses: the block is position-free. load checks the
// whole file before it keeps anything: magic, version, the size word against the file, every
// entry's component, count (at least one value) and value range inside the block past the
// entry table, 4-byte aligned. A damaged file fails with nothing held.
//
// The files live under the native folder (like the models).
//
// Threads: load runs on the resource system's loading thread; facial units only read.
#pragma once

#include <cstdint>

#include "engine/framework/resource.h"

class JxPropertyList;
class JxStream;

class rFacialPattern : public cResource {
    JX_DECLARE_CLASS(rFacialPattern)
public:
    static constexpr uint32_t kMagic = 0x00545046;  // "FPT\0"
    static constexpr uint16_t kVersion = 1;
    static constexpr uint32_t kHeaderBytes = 24;
    static constexpr uint32_t kEntryBytes = 16;
    static constexpr uint32_t kMaxBytes = 16u << 20;

    enum Component : uint8_t { kRotation = 0, kTranslation = 1, kScale = 2 };

    struct Entry {
        uint8_t mKind;
        uint8_t mComponent;
        uint8_t mReserved;
        uint8_t mJointNo;
        uint32_t mValueNum;
        uint32_t mReserved2;
        uint32_t mValueOffset;
        // One value per pattern (else one shared value).
        bool perPattern() const { return mComponent == kRotation ? mKind == 3 : mKind == 1; }
        // Floats of one value: 4 for rotations, 3 otherwise.
        uint32_t floatsPerValue() const { return mComponent == kRotation ? 4 : 3; }
    };
    static_assert(sizeof(Entry) == kEntryBytes);

    rFacialPattern();
    ~rFacialPattern() override;

    // cResource: the base's properties, then "mEntryNum" and "mPatternNum" (read only).
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "fpt"; }
    bool load(JxStream* stream) override;
    void unload() override;

    // The data block (null when none is loaded) and its size.
    const uint8_t* getData() const { return mpData; }
    uint32_t getDataSize() const { return mDataSize; }
    uint32_t getEntryNum() const;
    uint32_t getPatternNum() const;
    const Entry* getEntry(uint32_t index) const;
    // Value `k` of an entry (its floats), null at or past the entry's value count.
    const float* getValue(const Entry& entry, uint32_t k) const;

private:
    // First field after the resource part: the data block.
    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
};
