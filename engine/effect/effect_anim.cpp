/*
 * Loading and saving hand the block to the effect_file helpers, and this code adds the magic, the
 * version and the packing of the header word, whose flag is reduced to 0 or 1 in both directions.
 * Readers get pointers straight into the block, with getPattern building on getEntry, so a pointer
 * is good only until the block is replaced or released.
 */
#include "engine/effect/effect_anim.h"

JX_DEFINE_CLASS(rEffectAnim, cResource, 0);

rEffectAnim::rEffectAnim() { mAttr = kFreshAttr; }

rEffectAnim::~rEffectAnim() = default;

void rEffectAnim::registerProperties(JxPropertyList* list) { cResource::registerProperties(list); }

bool rEffectAnim::allocData(uint32_t size) { return mData.alloc(size); }

bool rEffectAnim::load(JxStream* stream) {
    effect_file::BlockHeader header{kMagic, kVersion, 0};
    // Header word and size are set only past this return, so a failed load cannot pair new values
    // with the old block.
    if (!effect_file::loadBlockFile(stream, header, mData, nullptr)) return false;
    // Bits 0-23 the 24-bit value, the flag byte as 0 or 1.
    mHeaderWord = (header.word & 0xFFFFFFu) | ((header.word >> 24) ? 1u << 24 : 0u);
    setSize(mData.size());
    return true;
}

bool rEffectAnim::save(JxStream* stream) {
    const effect_file::BlockHeader header{kMagic, kVersion,
                                          (mHeaderWord & 0xFFFFFFu) | ((mHeaderWord >> 24) ? 1u << 24 : 0u)};
    return effect_file::saveBlockFile(stream, header, mData);
}

void rEffectAnim::unload() {
    mData.release();
    mHeaderWord = 0;
    mAttr = kFreshAttr;
}

const rEffectAnim::AnimEntry* rEffectAnim::getEntry(uint32_t e) const {
    // The sum is 64-bit because a large e would wrap in 32 bits and pass. In a 160-byte block
    // entry 4 ends at 160 and passes, while entry 5 would end at 192.
    if (!getData() || uint64_t(e) * kEntrySize + kEntrySize > getDataSize()) return nullptr;
    return reinterpret_cast<const AnimEntry*>(getData() + size_t(e) * kEntrySize);
}

const rEffectAnim::PatternRecord* rEffectAnim::getPattern(uint32_t e, uint32_t f) const {
    const AnimEntry* entry = getEntry(e);
    if (!entry || f >= entry->frameCount) return nullptr;
    const uint64_t at = uint64_t(entry->patternOffset) + uint64_t(f) * kPatternSize;
    // The offset comes from the file, so it may be odd; the record's floats need 4-byte alignment.
    if (at % 4 != 0 || at + kPatternSize > getDataSize()) return nullptr;
    return reinterpret_cast<const PatternRecord*>(getData() + at);
}
