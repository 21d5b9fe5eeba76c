// rEffectAnim: texture-pattern animations of effects ("ean"). The resource keeps the file's
// data block as it is; readers find the 32-byte animation entries and the 24-byte pattern
// records in it (AnimEntry, PatternRecord). The header's 24-bit value and flag byte are kept and
// written back.
//
// File: magic "EAN\0", version 0x20120224, data size N, 24-bit value, flag byte, N data bytes.
// A load that fails leaves the resource as it was.
//
// Threads: loaded on the loader thread; afterwards only read.
#pragma once

#include <cstdint>

#include "engine/effect/effect_resource_file.h"
#include "engine/framework/resource.h"

class rEffectAnim : public cResource {
    JX_DECLARE_CLASS(rEffectAnim)
public:
    static constexpr uint32_t kMagic = 0x004E4145;
    static constexpr uint32_t kVersion = 0x20120224;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kFreshAttr = 0x16;
    static constexpr uint32_t kEntrySize = 32;
    static constexpr uint32_t kPatternSize = 24;

    // One animation entry of the data block (entry e at 32 x e).
    struct AnimEntry {
        uint32_t patternOffset;  // first pattern record, from the start of the data block
        uint16_t frameCount;
        uint8_t unused[10];
        int32_t gridX, gridY;  // texel position of the first frame's top-left corner
        uint16_t gridColumns, gridFrames;
        uint16_t frameWidth, frameHeight;
    };
    // One pattern record: texel rectangle and normalised texture rectangle of a frame.
    struct PatternRecord {
        uint16_t x, y, w, h;
        float u0, v0, u1, v1;
    };

    rEffectAnim();
    ~rEffectAnim() override;

    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "ean"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // A zero-filled data block of `size` bytes in place of the old one; false (old block kept)
    // when size is 0 or the allocation fails.
    bool allocData(uint32_t size);

    const uint8_t* getData() const { return mData.data(); }
    uint8_t* getData() { return mData.data(); }
    uint32_t getDataSize() const { return mData.size(); }
    // Bits 0-23 the header's 24-bit value, bits 24-31 the flag (0 or 1).
    uint32_t getHeaderWord() const { return mHeaderWord; }
    void setHeaderWord(uint32_t word) { mHeaderWord = word & 0x01FFFFFFu; }

    // Entry e, or null when it does not lie inside the data block.
    const AnimEntry* getEntry(uint32_t e) const;
    // Pattern record f of entry e, or null when either lies outside the data block.
    const PatternRecord* getPattern(uint32_t e, uint32_t f) const;

private:
    effect_file::DataBlock mData{DTI};
    uint32_t mHeaderWord = 0;
};
static_assert(sizeof(rEffectAnim::AnimEntry) == 32);
static_assert(sizeof(rEffectAnim::PatternRecord) == 24);
