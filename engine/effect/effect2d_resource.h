// rEffect2D ("e2d"): the resource behind the screen-space 2D effect unit. One data block: a
// 0x1c0-byte data header (draw settings, three render-target and three background texture
// names), an entry table of four packed words per generator ((block offset << 8) | kind byte)
// and the parameter blocks the entries point to. Right after loading every name becomes a held
// resource reference, one slot per entry.
//
// File: a 32-byte header (magic "E2D\0", version 0x20120306, data size, entry count, base frame
// rate, 12 reserved bytes), then the data block.
//
// The load checks what the format leaves open: the data block and the entry table lie inside
// the file, header names end within 64 bytes. An entry whose blocks, fields, curves or names
// leave the data block, or whose capacity does not fit a 16-bit count, gets the slot flag
// kSlotDamaged and is never built into a generator.
//
// Threads: loaded on the loader thread; afterwards only read.
#pragma once

#include <cstdint>

#include "engine/effect/effect_resource_file.h"
#include "engine/framework/resource.h"

class rTexture;
class rRenderTargetTexture;

class rEffect2D : public cResource {
    JX_DECLARE_CLASS(rEffect2D)
public:
    static constexpr uint32_t kMagic = 0x00443245;
    static constexpr uint32_t kVersion = 0x20120306;
    static constexpr uint32_t kFileHeaderSize = 32;
    static constexpr uint32_t kDataHeaderSize = 0x1c0;
    static constexpr uint32_t kEntrySize = 16;
    static constexpr uint32_t kNameSize = 64;
    static constexpr uint32_t kFreshAttr = 22;
    static constexpr uint32_t kTargets = 3;

    // Data-header offsets.
    enum : uint32_t {
        kHeaderDrawMode = 0x00,
        kHeaderLayer = 0x01,
        kHeaderFlags = 0x02,
        kHeaderPriority = 0x04,
        kHeaderBaseColor = 0x08,
        kHeaderNormalColor = 0x0c,
        kHeaderFilterConst = 0x10,
        kHeaderBlendConst = 0x14,
        kHeaderWrapWidth = 0x18,
        kHeaderWrapHeight = 0x1a,
        kHeaderFilterKind = 0x1c,
        kHeaderMaskAlpha = 0x1d,
        kHeaderViewMask = 0x1e,
        kHeaderNear = 0x30,
        kHeaderNearFull = 0x34,
        kHeaderFarFull = 0x38,
        kHeaderFar = 0x3c,
        kHeaderTargetNames = 0x40,
        kHeaderBackNames = 0x100,
    };
    // Data-header flag bits.
    static constexpr uint16_t kFlagDistanceFade = 0x1;
    static constexpr uint16_t kFlagViewMask = 0x2;
    static constexpr uint16_t kFlagNoNear = 0x400;
    static constexpr uint16_t kFlagNoFar = 0x800;

    // Slot failure flags.
    static constexpr uint32_t kSlotNoTexture0 = 0x1;  // bit j: texture j named, not obtained
    static constexpr uint32_t kSlotNoAnim = 0x8;
    static constexpr uint32_t kSlotNoModel = 0x10;
    static constexpr uint32_t kSlotNoAnimName = 0x1000;
    static constexpr uint32_t kSlotNoModelName = 0x2000;
    static constexpr uint32_t kSlotNoTextures = 0x4000;
    static constexpr uint32_t kSlotDamaged = 0x8000;

    // The resources of one entry.
    struct Slot {
        uint32_t flags;
        rTexture* textures[3];
        // The effect animation of shape kinds 0-2, the model (rModel) of kind 4.
        cResource* reference;

        bool isValid() const { return (flags & 0xffff) == 0; }
        void releaseAll();
        // Textures, animation or model of the entry's kind block.
        void loadReferences(const uint8_t* kindBlock, uint32_t shapeKind);
        void loadTexture(uint32_t j, const char* name);
        void loadModel(const char* name);
    };

    // One decoded entry word.
    struct Word {
        uint32_t offset;  // block offset from the data start; 0 = no block
        uint8_t kind;
    };

    rEffect2D();
    ~rEffect2D() override;

    // The cResource properties, then "mResourceSize" and "mListNum" (read-only u32).
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "e2d"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // A zero-filled data block of `size` bytes and `mListNum` cleared slots (releaseAll first);
    // false when either allocation fails.
    bool allocData(uint32_t size);
    void releaseAll();
    // References of the header and of every slot from the names in the data block.
    void setupReferences();

    // Word w (0-3) of entry i; {0, 0} outside the table.
    Word getWord(uint32_t i, uint32_t w) const;
    // Block of a word, or null.
    const uint8_t* getBlock(const Word& word) const { return word.offset ? mpData + word.offset : nullptr; }
    uint8_t* getBlock(const Word& word) { return word.offset ? mpData + word.offset : nullptr; }
    // Memory held: data block, slots and the object.
    uint32_t getResourceSize() const;

    float mBaseFps = 0.0f;
    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    uint32_t mListNum = 0;
    Slot* mpSlot = nullptr;
    uint32_t mSlotNum = 0;
    rRenderTargetTexture* mpRenderTarget[kTargets] = {};
    uint32_t mRenderTargetNum = 0;
    rTexture* mpBackTexture[kTargets] = {};

private:
    effect_file::DataBlock mData{DTI};
};

// Extent rules of the entry blocks, shared by the load's checks and the particle code.
namespace effect2d_format {

// Emission block bytes read.
inline constexpr uint32_t kEmissionBlockSize = 0x70;
// Kind-block bytes read for shape kinds 0-4 before the chain block (0 for other kinds).
uint32_t kindBlockSize(uint32_t shapeKind);
// Offset of the chain block in the kind block of kinds 1-3 (0 for others).
uint32_t chainBlockOffset(uint32_t shapeKind);
// Offset of the point word in the kind block of kinds 1-3 (0 for others).
uint32_t pointWordOffset(uint32_t shapeKind);
// Chain-block bytes read for a storage mode and point count.
uint32_t chainBlockSize(uint32_t mode, uint32_t points);
uint32_t fadeBlockSize(uint32_t fadeKind);
uint32_t motionBlockSize(uint32_t motionKind);
// Key sizes of the curve value types.
enum CurveType : uint32_t { kCurveU16 = 8, kCurveFloat = 12, kCurveColor = 12, kCurveVec2 = 20, kCurveVec3 = 28 };
// True when a curve with keys of `keySize` bytes at `offset` from `blockOffset` lies inside a
// data block of `size` bytes (at least one key).
bool curveFits(const uint8_t* data, uint32_t size, uint32_t blockOffset, uint32_t offset, uint32_t keySize);
// True when entry i of a data block of `size` bytes (entry table already inside) only reads
// inside the block and has a capacity of 1-65535.
bool entryIsSound(const uint8_t* data, uint32_t size, uint32_t entry);

}  // namespace effect2d_format
