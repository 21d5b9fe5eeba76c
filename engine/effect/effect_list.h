// rEffectList: the effect list resource ("efl"): a list of particle-generator entries, each
// with its blocks of parameters, and optionally a unit generator, kept in one body of bytes as
// authored. Blocks refer to each other by offsets from the body's start; the list never turns
// them into pointers.
//
// File: a 48-byte header (magic "EFL\0", version 0x20120306, body size, base fps, entry and joint
// counts, flags, reserved, the unit generator's main, move and joint-record offsets and the extra
// record's offset) followed by the body. The body starts with the entry table (16 bytes an entry)
// and the joint table (a u32 offset per joint).
//
// Loading checks every offset and extent the list and its users read against the body, so the
// users may read the blocks an entry names without checking again (see the check helpers). The
// paths the blocks name are resolved into one TextureSet per entry (plus one for the unit
// generator), holding a reference to each resource; a name that cannot be had sets a status bit.
//
// Loaded on the resource loader thread; read-only for its users afterwards.
#pragma once

#include <cstdint>

#include "engine/framework/resource.h"

class JxPropertyList;
class JxStream;
class rTexture;

class rEffectList : public cResource {
    JX_DECLARE_CLASS(rEffectList)
public:
    static constexpr uint32_t kMagic = 0x004C4645;  // "EFL\0"
    static constexpr uint32_t kVersion = 0x20120306;
    static constexpr uint32_t kHeaderSize = 48;
    static constexpr uint32_t kEntrySize = 16;
    static constexpr uint32_t kPathSize = 64;
    static constexpr uint32_t kFreshAttr = 0x16;
    static constexpr uint32_t kKindCount = 27;   // generator kinds 0-26 carry resources
    static constexpr uint32_t kMoveTypeCount = 9;  // move types 0-8

    // One entry of the entry table: four words, each (body offset << 8) | code.
    struct GeneratorEntry {
        uint32_t main;   // code: joint number
        uint32_t param;  // code: generator kind
        uint32_t extra;  // not read by the list
        uint32_t move;   // code: bits 0-3 move type, bits 4-7 variant

        static uint32_t offsetOf(uint32_t word) { return word >> 8; }
        static uint32_t codeOf(uint32_t word) { return word & 0xff; }
        // A word below 256 names no block.
        static bool names(uint32_t word) { return word >= 0x100; }
        uint32_t getJointNo() const { return codeOf(main); }
        uint32_t getKind() const { return codeOf(param); }
        uint32_t getMoveType() const { return codeOf(move) & 0xf; }
        uint32_t getMoveVariant() const { return codeOf(move) >> 4; }
    };
    static_assert(sizeof(GeneratorEntry) == kEntrySize);

    // Failure bits of a set.
    enum Status : uint32_t {
        kStatusTexture0 = 0x1,
        kStatusTexture1 = 0x2,
        kStatusTexture2 = 0x4,
        kStatusAnim = 0x8,
        kStatusModel = 0x10,
        kStatusMainStrip = 0x20,
        kStatusMoveStrip = 0x40,
        kStatusChildList1 = 0x80,
        kStatusChildList2 = 0x100,
        kStatusVibration = 0x200,
        kStatusSoundRequest = 0x400,
        kStatusGrassWind = 0x800,
        kStatusAnimEmpty = 0x1000,
        kStatusModelEmpty = 0x2000,
        kStatusMoveStripEmpty = 0x4000,
        kStatusGrassWindEmpty = 0x8000,
        kStatusTexture0Missing = 0x10000,
        kStatusReadyMask = 0xfffff,
        kStatusRenderTarget0 = 0x1000000,  // + texture index
    };
    // Trait bits of an entry (the exclusion traits of the effect system).
    enum Trait : uint32_t {
        kTraitLight = 0x1,
        kTraitAdhesion = 0x2,
        kTraitOption400 = 0x4,
        kTraitChild = 0x8,
        kTraitForce = 0x10,
    };

    // The resources one entry (or the unit generator) names, each held by one reference.
    struct TextureSet {
        uint32_t status;
        uint32_t traits;
        rTexture* textures[3];  // rTexture or rRenderTargetTexture
        cResource* anim;         // rEffectAnim
        cResource* model;        // rModel
        cResource* mainStrip;    // rEffectStrip
        cResource* moveStrip;    // rEffectStrip
        rEffectList* childList[2];
        cResource* vibration;    // rVibration
        cResource* soundRequest; // rSoundRequest
        cResource* grassWind;    // rGrassWind
        cResource* vertices;     // rVertices: the points particles are placed on; no list field names it
        float texture2Param[3];

        // Width or height of the first texture present; 0 without one.
        float getWidth() const;
        float getHeight() const;
        // Bits 0-19 of the status clear.
        bool isReady() const { return (status & kStatusReadyMask) == 0; }
        rTexture* getTexture(uint32_t i) const { return i < 3 ? textures[i] : nullptr; }
        // Status and traits 0, every held resource released (the texture-2 parameters kept).
        void clear();
        // Resolves texture i from a path (see the lookup order in the source).
        void loadTexture(uint32_t i, const char* path);
    };

    rEffectList();
    ~rEffectList() override;

    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "efl"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // True for kinds 0-26 except 7, 10, 11 and 24.
    static bool hasParticleParam(uint32_t kind);

    // Back to the fresh state (counts 0, joint share 1, mAttr 0x16).
    void init();
    // Releases what the list holds and allocates the sets and a zeroed body of `size` bytes.
    bool allocate(uint32_t size);
    // Resolves the names of every entry into its set, and the child list.
    void resolve();
    // Releases every set, the body and the child list. Named apart from cResource::release,
    // which drops a reference of the list itself.
    void releaseData();

    float getBaseFps() const { return mBaseFps; }
    const uint8_t* getBody() const { return mpBody; }
    uint32_t getBodySize() const { return mBodySize; }
    uint16_t getListNum() const { return mListNum; }
    uint16_t getJointNum() const { return mJointNum; }
    uint16_t getSetCount() const { return mSetCount; }
    uint32_t getFlags() const { return mFlags; }
    uint32_t getUnitGeneratorType() const { return mFlags & 0xf; }
    uint32_t getUnitMoveType() const { return (mFlags >> 4) & 0xf; }
    bool getJointShare() const { return ((mFlags >> 8) & 0xf) != 0; }
    uint32_t getUnitGeneratorMain() const { return mUnitGeneratorMain; }
    uint32_t getUnitGeneratorMove() const { return mUnitGeneratorMove; }
    uint32_t getUnitGeneratorJoint() const { return mUnitGeneratorJoint; }
    uint32_t getExtraRecord() const { return mExtraRecord; }
    rEffectList* getChildList() const { return mpChildList; }
    // Entry i (< mListNum); the body holds the whole entry table.
    const GeneratorEntry& getEntry(uint32_t i) const;
    // Set i (< set count); the unit generator's set is at index mListNum.
    TextureSet* getSet(uint32_t i) const;
    // Body offset of joint record j (< mJointNum).
    uint32_t getJointRecord(uint32_t j) const;
    // The body at offset `offset`; null when offset 0 or beyond the body.
    const uint8_t* at(uint32_t offset) const;

    // Bytes of each block that a load checks lie within the body; readers stay within them.
    static constexpr uint32_t kMainBlockSize = 0xc0;         // masks at 0, path offsets 0xb8-0xbd
    static constexpr uint32_t kMoveBlockSize = 0x08;         // child record offset at 6
    static constexpr uint32_t kStripMoveBlockSize = 0xc0;    // move type 3: strip path at 0x80
    static constexpr uint32_t kChildRecordSize = 0x20;       // path offsets at 0x1c, 0x1e
    static constexpr uint32_t kExtraRecordSize = 0x0c;       // flags, view word, two offsets
    static constexpr uint32_t kBoundaryShapeSize = 40;       // ten floats
    static constexpr uint32_t kChildEffectRecordSize = 0x50; // path, masks, placement, countdown, index
    static constexpr uint32_t kJointRecordSize = 0x70;       // transforms, seed, delay, curve offsets
    // Bytes of a parameter block of kind `kind` that a load checks.
    static uint32_t getParamBlockSize(uint32_t kind);
    // Bytes of a move block of move type `moveType` that a load checks.
    static uint32_t getMoveBlockSize(uint32_t moveType) { return moveType == 3 ? kStripMoveBlockSize : kMoveBlockSize; }

    float mBaseFps;

private:
    // Releases the held child list.
    void releaseChildList();
    void resolveMain(TextureSet& set, uint32_t offset);
    void resolveMove(TextureSet& set, uint32_t offset, uint32_t moveType);
    void resolveParam(TextureSet& set, uint32_t offset, uint32_t kind);
    void resolveChildList();

    uint8_t* mpBody;
    uint32_t mBodySize;
    TextureSet* mpSets;
    uint16_t mListNum;
    uint16_t mJointNum;
    uint16_t mSetCount;
    uint16_t mEntryTableSize;
    uint32_t mFlags;
    rEffectList* mpChildList;
    uint32_t mUnitGeneratorMain;
    uint32_t mUnitGeneratorMove;
    uint32_t mUnitGeneratorJoint;
    uint32_t mExtraRecord;
};
