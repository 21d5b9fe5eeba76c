/*
 * Loads a facial pattern file as one block and hands out pointers into it. load reads the stream
 * into a new block, has patternBlockSound check its offsets and counts, and only then stores it in
 * mpData. The getters lean on that check and test little more than indexes. Without a block they
 * return zero counts or null.
 */
#include "engine/model/facial_pattern.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"

JX_DEFINE_CLASS(rFacialPattern, cResource, 0);

namespace {

// Copied with memcpy, so the position needs no alignment; the caller must know that four bytes are
// there.
uint32_t patternWord(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

uint16_t patternHalf(const uint8_t* p, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}

// The whole block checked as the unit will read it.
bool patternBlockSound(const uint8_t* p, uint32_t size) {
    if (size < rFacialPattern::kHeaderBytes) return false;
    if (patternWord(p, 0) != rFacialPattern::kMagic || patternHalf(p, 4) != rFacialPattern::kVersion) return false;
    if (patternWord(p, 12) != size) return false;
    const uint64_t entries = patternHalf(p, 6);
    const uint64_t tableEnd = rFacialPattern::kHeaderBytes + entries * rFacialPattern::kEntryBytes;
    if (tableEnd > size) return false;
    for (uint64_t i = 0; i < entries; ++i) {
        rFacialPattern::Entry e;
        std::memcpy(&e, p + rFacialPattern::kHeaderBytes + i * rFacialPattern::kEntryBytes, sizeof e);
        if (e.mComponent > rFacialPattern::kScale) return false;
        // Guarantees that a loaded entry has a value 0, the base pose that uFacial starts from.
        if (e.mValueNum == 0) return false;
        if (e.mValueOffset % 4 != 0 || e.mValueOffset < tableEnd) return false;
        // The product needs 64 bits: a rotation entry claiming 0x40000000 values takes 2^34 bytes,
        // which would wrap to 0 in 32 bits and pass.
        const uint64_t bytes = uint64_t(e.mValueNum) * e.floatsPerValue() * 4;
        // The offset is tested first so that size minus offset cannot wrap below zero.
        if (e.mValueOffset > size || bytes > size - e.mValueOffset) return false;
    }
    return true;
}

}  // namespace

rFacialPattern::rFacialPattern() {
    setAttr(kAttrNative);
}

rFacialPattern::~rFacialPattern() {
    unload();
}

void rFacialPattern::unload() {
    if (mpData) getAllocator(kJxAllocResource)->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

void rFacialPattern::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addAccessor(
        this, "mEntryNum", kJxPropU32, +[](void* o) -> uint32_t { return static_cast<rFacialPattern*>(o)->getEntryNum(); },
        nullptr, 0x1);
    list->addAccessor(
        this, "mPatternNum", kJxPropU32,
        +[](void* o) -> uint32_t { return static_cast<rFacialPattern*>(o)->getPatternNum(); }, nullptr, 0x1);
}

bool rFacialPattern::load(JxStream* stream) {
    // The old block goes first, so a load that fails leaves the resource empty rather than with
    // its former data.
    unload();
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    const uint32_t size = reader.getRemaining();
    if (size < kHeaderBytes || size > kMaxBytes) return false;
    auto* block = static_cast<uint8_t*>(getAllocator(kJxAllocResource)->allocate(size, 16));
    if (!block) return false;
    if (reader.read(block, size) != size || reader.hasFailed() || !patternBlockSound(block, size)) {
        getAllocator(kJxAllocResource)->free(block);
        return false;
    }
    mpData = block;
    mDataSize = size;
    return true;
}

uint32_t rFacialPattern::getEntryNum() const {
    return mpData ? patternHalf(mpData, 6) : 0;
}

uint32_t rFacialPattern::getPatternNum() const {
    return mpData ? patternWord(mpData, 8) : 0;
}

const rFacialPattern::Entry* rFacialPattern::getEntry(uint32_t index) const {
    if (index >= getEntryNum()) return nullptr;
    return reinterpret_cast<const Entry*>(mpData + kHeaderBytes + index * kEntryBytes);
}

// The entry must come from this resource, as its offset is applied to this block.
const float* rFacialPattern::getValue(const Entry& entry, uint32_t k) const {
    if (!mpData || k >= entry.mValueNum) return nullptr;
    return reinterpret_cast<const float*>(mpData + entry.mValueOffset) + size_t(k) * entry.floatsPerValue();
}
