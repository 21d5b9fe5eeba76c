#include "engine/effect/effect_anim.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/effect/effect_resource_file.h"

JX_DEFINE_CLASS(rEffectAnim, cResource, 0);

using namespace effect_file;

rEffectAnim::rEffectAnim() { mAttr = kFreshAttr; }

rEffectAnim::~rEffectAnim() { freeData(); }

void rEffectAnim::registerProperties(JxPropertyList* list) { cResource::registerProperties(list); }

void rEffectAnim::freeData() {
    if (mpData) getDTIAllocator(&DTI)->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool rEffectAnim::allocData(uint32_t size) {
    uint8_t* block = allocZeroed(getDTIAllocator(&DTI), size);
    if (!block) return false;
    freeData();
    mpData = block;
    mDataSize = size;
    return true;
}

bool rEffectAnim::load(JxStream* stream) {
    const WholeFile file(stream);
    const uint8_t* p = file.data();
    if (!p || file.size() < kHeaderSize) return false;
    if (readU32(p) != kMagic || readU32(p + 4) != kVersion) return false;
    const uint32_t n = readU32(p + 8);
    if (n > file.size() - kHeaderSize) return false;
    if (!allocData(n)) return false;
    mHeaderWord = (readU32(p + 12) & 0xFFFFFFu) | (p[15] ? 1u << 24 : 0u);
    std::memcpy(mpData, p + kHeaderSize, n);
    setSize(n);
    return true;
}

bool rEffectAnim::save(JxStream* stream) {
    if (!mpData) return false;
    const Image image(mDataSize + kHeaderSize);
    uint8_t* p = image.data();
    if (!p) return false;
    writeU32(p, kMagic);
    writeU32(p + 4, kVersion);
    writeU32(p + 8, mDataSize);
    writeU32(p + 12, (mHeaderWord & 0xFFFFFFu) | ((mHeaderWord >> 24) ? 1u << 24 : 0u));
    std::memcpy(p + kHeaderSize, mpData, mDataSize);
    return image.writeTo(stream);
}

void rEffectAnim::unload() {
    freeData();
    mHeaderWord = 0;
    mAttr = kFreshAttr;
}

const rEffectAnim::AnimEntry* rEffectAnim::getEntry(uint32_t e) const {
    if (!mpData || uint64_t(e) * kEntrySize + kEntrySize > mDataSize) return nullptr;
    return reinterpret_cast<const AnimEntry*>(mpData + size_t(e) * kEntrySize);
}

const rEffectAnim::PatternRecord* rEffectAnim::getPattern(uint32_t e, uint32_t f) const {
    const AnimEntry* entry = getEntry(e);
    if (!entry || f >= entry->frameCount) return nullptr;
    const uint64_t at = uint64_t(entry->patternOffset) + uint64_t(f) * kPatternSize;
    if (at % 4 != 0 || at + kPatternSize > mDataSize) return nullptr;
    return reinterpret_cast<const PatternRecord*>(mpData + at);
}
