/*
 * Loads a block of 2D effect data from a stream, checks it and turns the names inside it into held
 * resource references. load validates the file and header, allocData makes room for the data and
 * its slots, and setupReferences fills the header references, then the slots, asking entryIsSound
 * before a slot reads its blocks. A bad header fails the load, while a bad entry only marks its
 * slot. Offsets stay relative to the data or to a block, so save writes the data back unchanged.
 * mListNum must be set before allocData, which sizes the slot array from it; mSlotNum counts the
 * slots that exist and drives their release.
 */
#include "engine/effect/effect2d_resource.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/particle_curve.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_resource.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(rEffect2D, cResource, 0);

namespace {

using effect_io::readU16;
using effect_io::readU32;

// Clearing the pointer makes a second call do nothing, so the release paths can overlap without
// giving up the same reference twice.
template <class T>
void releaseRef(T*& r) {
    if (r) r->release();
    r = nullptr;
}

// Null means no manager, no name or nothing obtained, and the callers tell an empty name apart
// themselves where it matters. A non-null result is a reference the caller must release.
cResource* request(JxDTI* type, const char* name, uint32_t flags) {
    sResource* manager = sResource::getInstance();
    if (!manager || !name || name[0] == '\0') return nullptr;
    return manager->getResource(type, name, flags);
}

}  // namespace

namespace effect2d_format {

// Size of the fixed part, which has to lie inside the data before a field in it is read. A result
// of 0 marks a kind whose block is not read at all.
uint32_t kindBlockSize(uint32_t shapeKind) {
    switch (shapeKind) {
    case 0: return 0x1b0;
    case 1: return 0x1b0;
    case 2: return 0x180;
    case 3: return 0x60;
    case 4: return 0x11c;
    default: return 0;
    }
}

// The chain block starts right where the fixed part of kinds 1 to 3 ends, so these values must
// stay equal to kindBlockSize for those kinds.
uint32_t chainBlockOffset(uint32_t shapeKind) {
    return shapeKind == 1 ? 0x1b0 : shapeKind == 2 ? 0x180 : shapeKind == 3 ? 0x60 : 0;
}

uint32_t pointWordOffset(uint32_t shapeKind) {
    return shapeKind == 1 || shapeKind == 2 ? 0x170 : shapeKind == 3 ? 0x50 : 0;
}

// Mode 1 has a 0x40-byte head and 8 bytes per point, so 4 points take 0x60 bytes. The count comes
// from one byte, which caps the result at 0x40 + 8 * 255 = 0x838. Other modes read no chain block.
uint32_t chainBlockSize(uint32_t mode, uint32_t points) {
    return mode == 1 ? 0x40 + 8 * points : mode == 2 ? 0x30 : 0;
}

uint32_t fadeBlockSize(uint32_t fadeKind) {
    switch (fadeKind) {
    case 1: case 2: case 5: case 6: return 0x14;
    case 3: case 4: return 0x08;
    case 7: case 8: return 0x28;
    default: return 0;
    }
}

uint32_t motionBlockSize(uint32_t motionKind) { return motionKind == 1 || motionKind == 2 ? 0x38 : 0; }

// An offset of 0 means the curve is absent, which is accepted. The sum is taken in 64 bits because
// a 32-bit offset from the file could otherwise wrap round to a small, valid-looking position.
bool curveFits(const uint8_t* data, uint32_t size, uint32_t blockOffset, uint32_t offset, uint32_t keySize) {
    if (offset == 0) return true;
    const uint64_t at = uint64_t(blockOffset) + offset;
    // This test must come before the next one: with at below size, size - at cannot underflow.
    if (at % 4 != 0 || at >= size) return false;
    // At least one key: every evaluation reads key 0.
    return checkKeyCurve(data + at, size - at, keySize) && (readU32(data, uint32_t(at)) & 0xff) != 0;
}

namespace {

// One curve field of a block: where its offset is stored, how wide, and the key size.
struct CurveField {
    uint16_t field;
    uint8_t width;
    uint8_t keySize;
};

// block is where the offset fields are stored and base is what the offsets count from. They differ
// for the chain and texture-scroll blocks, whose curves are still measured from the kind block.
// The fields are read without a bounds check, so the caller must already have shown that they lie
// inside the data.
bool curvesFit(const uint8_t* data, uint32_t size, uint32_t block, uint32_t base,
               const CurveField* fields, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = block + fields[i].field;
        const uint32_t offset = fields[i].width == 2 ? readU16(data, at) : readU32(data, at);
        if (!curveFits(data, size, base, offset, fields[i].keySize)) return false;
    }
    return true;
}

// Checks consecutive 64-byte name fields, so that later code can use each one as a C string
// without running past its field.
bool namesEnd(const uint8_t* data, uint32_t size, uint32_t at, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        if (!effect_io::hasPath(data, size, at + k * rEffect2D::kNameSize)) return false;
    }
    return true;
}

// Works from the outside in: the fixed part is proved to fit first, then the offsets stored there
// are followed to the shader record, the curves and the chain block. Each step reads only what an
// earlier one has covered, so the order matters.
bool kindBlockIsSound(const uint8_t* data, uint32_t size, uint32_t kb, uint32_t kind) {
    const uint32_t fixed = kindBlockSize(kind);
    if (fixed == 0) return true;  // unknown kinds read nothing
    if (kb % 4 != 0 || !effect_io::fits(size, kb, fixed)) return false;
    // Shader-parameter record and its range curve.
    const uint32_t record = readU16(data, kb + 0x48);
    // The record is optional. Its last word, at 28, holds a curve offset that counts from the kind
    // block and not from the record, hence kb as the base.
    if (record != 0) {
        if ((kb + record) % 4 != 0 || !effect_io::fits(size, uint64_t(kb) + record, 32)) return false;
        if (!curveFits(data, size, kb, readU32(data, kb + record + 28), kCurveFloat)) return false;
    }
    static constexpr CurveField common[] = {
        {0x40, 2, kCurveFloat}, {0x42, 2, kCurveColor}, {0x44, 2, kCurveFloat}, {0x46, 2, kCurveFloat}};
    if (kind == 4) {
        // The alpha, colour, size and frame curves, the turn and scale curves and the
        // texture-scroll block.
        static constexpr CurveField turn[] = {{0x108, 4, kCurveVec3}, {0x10c, 4, kCurveVec3}};
        if (!namesEnd(data, size, kb + 0x50, 1) || !curvesFit(data, size, kb, kb, common, 4) ||
            !curvesFit(data, size, kb, kb, turn, 2))
            return false;
        const uint32_t scroll = readU32(data, kb + 0x118);
        if (scroll == 0) return true;
        if ((kb + uint64_t(scroll)) % 4 != 0 || !effect_io::fits(size, uint64_t(kb) + scroll, 0x40))
            return false;
        // The u and v curves, by offsets from the kind block.
        static constexpr CurveField uv[] = {{0x30, 4, kCurveFloat}, {0x34, 4, kCurveFloat}};
        return curvesFit(data, size, kb + scroll, kb, uv, 2);
    }
    // Kind 3 checks just the first three common fields; its word at 0x46 is not treated as a curve
    // offset.
    if (!curvesFit(data, size, kb, kb, common, kind == 3 ? 3 : 4)) return false;
    // The four names at 0x70, 0xb0, 0xf0 and 0x130 are the three textures and the animation that
    // loadReferences reads for these kinds.
    if (kind <= 2 && !namesEnd(data, size, kb + 0x70, 4)) return false;
    if (kind == 0) {
        static constexpr CurveField sprite[] = {{0x1a8, 4, kCurveVec2}, {0x1ac, 4, kCurveFloat}};
        return curvesFit(data, size, kb, kb, sprite, 2);
    }
    if (kind == 1) {
        static constexpr CurveField ribbon[] = {
            {0x1a0, 4, kCurveColor}, {0x1a4, 4, kCurveFloat}, {0x1a8, 4, kCurveFloat}};
        if (!curvesFit(data, size, kb, kb, ribbon, 3)) return false;
    } else {
        const CurveField tail[] = {{uint16_t(kind == 2 ? 0x174 : 0x54), 4, kCurveColor}};
        if (!curvesFit(data, size, kb, kb, tail, 1)) return false;
    }
    // The low four bits select the storage mode and bits 8 to 15 hold the point count: 0x0401 is
    // mode 1 with 4 points. The chain block must fit before the curve fields in its head are read
    // below.
    const uint32_t point = readU32(data, kb + pointWordOffset(kind));
    const uint32_t mode = point & 0xf, count = (point >> 8) & 0xff;
    const uint32_t chain = kb + chainBlockOffset(kind);
    if (!effect_io::fits(size, chain, chainBlockSize(mode, count))) return false;
    if (mode == 1) {
        static constexpr CurveField polygon[] = {{0x38, 4, kCurveVec2}, {0x3c, 4, kCurveFloat}};
        return curvesFit(data, size, chain, kb, polygon, 2);
    }
    if (mode == 2) {
        static constexpr CurveField straight[] = {{0x28, 4, kCurveFloat}, {0x2c, 4, kCurveFloat}};
        return curvesFit(data, size, chain, kb, straight, 2);
    }
    return true;
}

}  // namespace

// Follows the four words of an entry: emission, kind, fade and motion block, in that order. A word
// with offset 0 has no block and passes, whatever its kind byte says. The caller must have checked
// that the entry table lies inside the data, since the words are read straight away.
bool entryIsSound(const uint8_t* data, uint32_t size, uint32_t entry) {
    const uint32_t at = rEffect2D::kDataHeaderSize + entry * rEffect2D::kEntrySize;
    uint32_t offsets[4];
    uint8_t kinds[4];
    for (uint32_t w = 0; w < 4; ++w) {
        const uint32_t word = readU32(data, at + 4 * w);
        // The offset has 24 bits, so adding the small field offsets used here cannot overflow 32
        // bits.
        offsets[w] = word >> 8;
        kinds[w] = uint8_t(word);
        if (offsets[w] != 0 && (offsets[w] % 4 != 0 || offsets[w] >= size)) return false;
    }
    if (const uint32_t e = offsets[0]) {
        if (!effect_io::fits(size, e, kEmissionBlockSize)) return false;
        const uint32_t capacity = readU32(data, e + 0x08);
        if (capacity == 0 || capacity > 0xffff) return false;
        static constexpr CurveField emission[] = {{0x60, 4, kCurveU16}, {0x64, 4, kCurveVec2}};
        if (!curvesFit(data, size, e, e, emission, 2)) return false;
    }
    if (offsets[1] && !kindBlockIsSound(data, size, offsets[1], kinds[1])) return false;
    if (const uint32_t f = offsets[2]) {
        if (!effect_io::fits(size, f, fadeBlockSize(kinds[2]))) return false;
        const uint32_t fade = kinds[2];
        if (fade == 1 || fade == 2 || fade == 5 || fade == 6) {
            // Only bits 1 to 15 of this word form the curve offset, so 0x00030015 gives 0x0014.
            // Bit 0 and the upper half are masked off before the check.
            if (!curveFits(data, size, f, readU32(data, f + 0x0c) & 0xfffe, kCurveU16)) return false;
        } else if (fade == 3 || fade == 4) {
            if (!curveFits(data, size, f, readU32(data, f + 0x04), kCurveFloat)) return false;
        }
    }
    if (const uint32_t m = offsets[3]) {
        if (!effect_io::fits(size, m, motionBlockSize(kinds[3]))) return false;
        // Kind 2 has the same block size, but only kind 1 has its curve offsets checked.
        if (kinds[3] == 1) {
            static constexpr CurveField motion[] = {{0x20, 4, kCurveFloat}, {0x24, 4, kCurveFloat}, {0x28, 4, kCurveVec2}};
            if (!curvesFit(data, size, m, m, motion, 3)) return false;
        }
    }
    return true;
}

}  // namespace effect2d_format

// ---- slots ----------------------------------------------------------------------------------

void rEffect2D::Slot::releaseAll() {
    flags = 0;
    for (rTexture*& t : textures) releaseRef(t);
    releaseRef(reference);
}

// An empty name leaves the texture null without a flag, because not every texture has to be named.
// The look-up comes first, and a load is requested only when it finds nothing. For a named texture
// that cannot be obtained, j picks the flag bit: j = 1 sets 0x2.
void rEffect2D::Slot::loadTexture(uint32_t j, const char* name) {
    if (name[0] == '\0') return;
    cResource* r = request(&rTexture::DTI, name, sResource::kLookUpOnly);
    if (!r) r = request(&rTexture::DTI, name, sResource::kLoadNow);
    if (r) {
        textures[j] = static_cast<rTexture*>(r);
    } else {
        flags |= kSlotNoTexture0 << j;
    }
}

void rEffect2D::Slot::loadModel(const char* name) {
    if (name[0] == '\0') {
        flags |= kSlotNoModelName;
        return;
    }
    reference = request(&rModel::DTI, name, sResource::kLoadNow);
    if (!reference) flags |= kSlotNoModel;
}

// Expects a block that entryIsSound has accepted, because the names are used as C strings without
// another length check. Kind 3 and unknown kinds request nothing and keep their flags at 0, as
// does an entry without a kind block.
void rEffect2D::Slot::loadReferences(const uint8_t* kindBlock, uint32_t shapeKind) {
    if (!kindBlock) return;
    auto name = [&](uint32_t at) { return reinterpret_cast<const char*>(kindBlock + at); };
    if (shapeKind <= 2) {
        if (name(0x130)[0] != '\0') {
            reference = request(&rEffectAnim::DTI, name(0x130), sResource::kLoadNow);
            if (!reference) flags |= kSlotNoAnim;
        } else {
            flags |= kSlotNoAnimName;
        }
        for (uint32_t j = 0; j < 3; ++j) loadTexture(j, name(0x70 + 64 * j));
        // This also applies when textures were named but not obtained, so a slot whose only name
        // is a missing texture 0 ends with 0x4001.
        if (!textures[0] && !textures[1] && !textures[2]) flags |= kSlotNoTextures;
    } else if (shapeKind == 4) {
        loadModel(name(0x50));
    }
}

// ---- resource -------------------------------------------------------------------------------

rEffect2D::rEffect2D() { mAttr = kFreshAttr; }

rEffect2D::~rEffect2D() {
    releaseAll();
    mListNum = 0;
}

// The setters are empty, so writing through either property changes nothing. The getters receive
// the object as a void pointer because plain function pointers cannot capture this.
void rEffect2D::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addAccessor(
        this, "mResourceSize", kJxPropU32,
        +[](void* o) -> uint32_t { return static_cast<rEffect2D*>(o)->getResourceSize(); },
        +[](void*, uint32_t) {}, 0x1);
    list->addAccessor(
        this, "mListNum", kJxPropU32, +[](void* o) -> uint32_t { return static_cast<rEffect2D*>(o)->mListNum; },
        +[](void*, uint32_t) {}, 0x1);
}

uint32_t rEffect2D::getResourceSize() const {
    return mDataSize + mSlotNum * uint32_t(sizeof(Slot)) + uint32_t(sizeof(rEffect2D));
}

// Expects mListNum to hold the new entry count; releaseAll leaves it alone for that reason. After
// a failure mpData is null, and any slots already made stay owned until the next releaseAll.
bool rEffect2D::allocData(uint32_t size) {
    releaseAll();
    JxAllocator* allocator = getDTIAllocator(&DTI);
    if (!allocator) return false;
    if (mListNum != 0) {
        const uint64_t bytes = uint64_t(mListNum) * sizeof(Slot);
        if (bytes > 0x7fffffff) return false;
        mpSlot = static_cast<Slot*>(allocator->allocate(uint32_t(bytes), 16));
        if (!mpSlot) return false;
        // Zeroed slots have null references and no flags, so releaseAll can run on them before
        // setupReferences has filled them.
        std::memset(static_cast<void*>(mpSlot), 0, size_t(bytes));
        // Set only once the array exists, so a failed allocation never leaves a count that
        // releaseAll would walk.
        mSlotNum = mListNum;
    }
    if (!mData.alloc(size)) return false;
    mpData = mData.data();
    mDataSize = size;
    return true;
}

// Slots live in raw memory and have no destructor run, so their references must be released before
// the array is freed. The loop uses mSlotNum because mListNum may already hold the count of the
// next file. Calling this twice is harmless, and mListNum and mBaseFps keep their values.
void rEffect2D::releaseAll() {
    for (rRenderTargetTexture*& t : mpRenderTarget) releaseRef(t);
    mRenderTargetNum = 0;
    for (rTexture*& t : mpBackTexture) releaseRef(t);
    for (uint32_t i = 0; i < mSlotNum; ++i) mpSlot[i].releaseAll();
    if (mpSlot) getDTIAllocator(&DTI)->free(mpSlot);
    mpSlot = nullptr;
    mSlotNum = 0;
    mData.release();
    mpData = nullptr;
    mDataSize = 0;
}

// The upper 24 bits are the offset and the low byte is the kind: 0x00024007 gives offset 0x240 and
// kind 7.
rEffect2D::Word rEffect2D::getWord(uint32_t i, uint32_t w) const {
    if (!mpData || i >= mListNum || w > 3) return {0, 0};
    const uint32_t word = readU32(mpData, kDataHeaderSize + i * kEntrySize + 4 * w);
    return {word >> 8, uint8_t(word)};
}

// Needs the data block in place and its header names checked. Old references are released before
// they are replaced, so a repeated call does not leak them. An empty or unobtainable header name
// leaves a null pointer and does not fail the load.
void rEffect2D::setupReferences() {
    mRenderTargetNum = 0;
    for (uint32_t k = 0; k < kTargets; ++k) {
        releaseRef(mpRenderTarget[k]);
        const char* name = reinterpret_cast<const char*>(mpData + kHeaderTargetNames + k * kNameSize);
        mpRenderTarget[k] = static_cast<rRenderTargetTexture*>(request(&rRenderTargetTexture::DTI, name, sResource::kLoadNow));
        if (mpRenderTarget[k]) ++mRenderTargetNum;
    }
    for (uint32_t k = 0; k < kTargets; ++k) {
        releaseRef(mpBackTexture[k]);
        const char* name = reinterpret_cast<const char*>(mpData + kHeaderBackNames + k * kNameSize);
        mpBackTexture[k] = static_cast<rTexture*>(request(&rTexture::DTI, name, sResource::kLoadNow));
    }
    for (uint32_t i = 0; i < mSlotNum; ++i) {
        Slot& slot = mpSlot[i];
        slot.releaseAll();
        // The check has to precede loadReferences, which reads the kind block without bounds. A
        // damaged slot holds no references and no other flag.
        if (!effect2d_format::entryIsSound(mpData, mDataSize, i)) {
            slot.flags = kSlotDamaged;
            continue;
        }
        const Word kind = getWord(i, 1);
        slot.loadReferences(getBlock(kind), kind.kind);
    }
}

// The checks run before any member changes, so a rejected file leaves the resource as it was. Only
// a failed allocation comes after the old content has been dropped.
bool rEffect2D::load(JxStream* stream) {
    const effect_file::WholeFile file(stream);
    const uint8_t* p = file.data();
    if (!p || file.size() < kFileHeaderSize) return false;
    if (readU32(p, 0) != kMagic || readU32(p, 4) != kVersion) return false;
    const uint32_t size = readU32(p, 8), count = readU32(p, 12);
    // The subtraction cannot underflow, because the file is already known to hold the 32-byte
    // header.
    if (size > file.size() - kFileHeaderSize) return false;
    // The product needs 64 bits: 0x10000000 entries of 16 bytes would wrap to 0 in 32. With a
    // count of 0 this still demands the full data header, which the name checks below rely on.
    if (uint64_t(kDataHeaderSize) + uint64_t(count) * kEntrySize > size) return false;
    const uint8_t* data = p + kFileHeaderSize;
    // One loop covers both name groups because they are adjacent: three 64-byte names from 0x40
    // end at 0x100, where the background names begin.
    for (uint32_t k = 0; k < 2 * kTargets; ++k) {
        if (!effect_io::hasPath(data, size, kHeaderTargetNames + k * kNameSize)) return false;
    }
    mBaseFps = effect_io::readF32(p, 16);
    mListNum = count;
    if (!allocData(size)) return false;
    std::memcpy(mpData, data, size);
    setupReferences();
    setSize(getResourceSize());
    return true;
}

// Slots and references are not written, since load rebuilds them from the names in the data.
// Without a data block it fails before touching the stream.
bool rEffect2D::save(JxStream* stream) {
    if (!mpData) return false;
    const effect_file::Image image(kFileHeaderSize + mDataSize);
    uint8_t* p = image.data();
    if (!p) return false;
    effect_io::writeU32(p, 0, kMagic);
    effect_io::writeU32(p, 4, kVersion);
    effect_io::writeU32(p, 8, mDataSize);
    effect_io::writeU32(p, 12, mListNum);
    effect_io::writeF32(p, 16, mBaseFps);
    std::memcpy(p + kFileHeaderSize, mpData, mDataSize);
    return image.writeTo(stream);
}

// Goes further than releaseAll by also clearing the rate, the count and the attributes, after
// which the same object can be loaded again.
void rEffect2D::unload() {
    releaseAll();
    mBaseFps = 0.0f;
    mListNum = 0;
    mAttr = kFreshAttr;
}
