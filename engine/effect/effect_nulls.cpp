/*
 * Loads, saves and releases two effect resources. rNulls reads its header and records itself and
 * owns the raw record buffer, while rVertices leaves the file work to the shared block helpers and
 * its DataBlock. Both loaders check the input before changing their own counts, so a refused file
 * does not disturb them. After unload the two differ: rNulls keeps its count and type word,
 * rVertices clears its count.
 */
#include "engine/effect/effect_nulls.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_resource_file.h"

JX_DEFINE_CLASS(rNulls, cResource, 0);
JX_DEFINE_CLASS(rVertices, cResource, 0);

using namespace effect_file;

namespace {

constexpr uint16_t kReadOnly = 1;

// One read may return fewer bytes than asked, so reading continues from where it stopped until n
// bytes are in. A read of 0 ends the loop and makes the result false.
bool readExactly(JxStream* stream, void* buffer, uint32_t n) {
    uint32_t got = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (got < n) {
        const uint32_t step = stream->read(bytes + got, n - got);
        if (step == 0) break;
        got += step;
    }
    return got == n;
}

}  // namespace

// ---- rNulls ---------------------------------------------------------------------------------

rNulls::rNulls() { mAttr = kFreshAttr; }

rNulls::~rNulls() { freeRecords(); }

void rNulls::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "NullsCount", kJxPropU32, &NullsCount, kReadOnly);
    list->addVariable(this, "mType", kJxPropU32, &mType, kReadOnly);
}

void rNulls::freeRecords() {
    if (mpRecords) getDTIAllocator(&DTI)->free(mpRecords);
    // Clearing the pointer lets unload, a later load and the destructor each call this without
    // freeing twice, and makes getRecordBytes return 0.
    mpRecords = nullptr;
}

bool rNulls::load(JxStream* stream) {
    uint8_t header[kHeaderSize];
    if (!stream || !readExactly(stream, header, kHeaderSize)) return false;
    if (readU32(header) != kMagic || readU16(header + 4) != kVersion) return false;
    const uint32_t count = readU16(header + 6);
    // The count is 16 bits wide, so the product is at most 65535 * 240 = 15,728,400 and cannot
    // overflow.
    const uint32_t bytes = count * kRecordSize;
    uint8_t* records = nullptr;
    if (count > 0) {
        // A stream that knows its size must hold the records before they are allocated.
        const uint32_t end = stream->getSize(), position = stream->tell();
        // A size of 0 counts as unknown and skips the check. Testing end < position first keeps
        // the unsigned subtraction from wrapping. Two records after the 12-byte header need 480
        // bytes, so an end of 492 passes and 491 fails.
        if (end != 0 && (end < position || end - position < bytes)) return false;
        records = allocZeroed(getDTIAllocator(&DTI), bytes);
        if (!records) return false;
        if (!readExactly(stream, records, bytes)) {
            getDTIAllocator(&DTI)->free(records);
            return false;
        }
    }
    // The old records go only once the new ones are fully read; every failure above returns with
    // the resource untouched. A count of 0 arrives here with a null buffer and still succeeds.
    freeRecords();
    mpRecords = records;
    NullsCount = count;
    mType = readU32(header + 8);
    setSize(bytes);
    return true;
}

bool rNulls::save(JxStream* stream) {
    // A count without its records (after unload) would write a file that cannot load.
    if (!stream || (NullsCount > 0 && !mpRecords)) return false;
    uint8_t header[kHeaderSize];
    writeU32(header, kMagic);
    writeU16(header + 4, kVersion);
    writeU16(header + 6, uint16_t(NullsCount));
    writeU32(header + 8, mType);
    if (stream->write(header, kHeaderSize) != kHeaderSize) return false;
    const uint32_t bytes = getRecordBytes();
    // With no records the header alone is a complete file.
    return bytes == 0 || stream->write(mpRecords, bytes) == bytes;
}

void rNulls::unload() { freeRecords(); }

// ---- rVertices ------------------------------------------------------------------------------

namespace {

uint32_t propResourceSize(void* owner) { return static_cast<rVertices*>(owner)->getResourceSize(); }
uint32_t propVertexNum(void* owner) { return static_cast<rVertices*>(owner)->getVertexNum(); }
void propIgnore(void*, uint32_t) {}

}  // namespace

rVertices::rVertices() { mAttr = kFreshAttr; }

rVertices::~rVertices() = default;

void rVertices::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addAccessor(this, "mResourceSize", kJxPropU32, propResourceSize, propIgnore, 0);
    list->addAccessor(this, "mVertexNum", kJxPropU32, propVertexNum, propIgnore, 0);
}

// Replaces only the block; mVertexNum keeps its value.
bool rVertices::allocData(uint32_t size) { return mData.alloc(size); }

bool rVertices::load(JxStream* stream) {
    // The vertices the count names must lie inside the data block.
    const auto fits = [](uint32_t size, uint32_t count) { return uint64_t(count) * kVertexSize <= size; };
    effect_file::BlockHeader header{kMagic, kVersion, 0};
    // The fits check multiplies in 64 bits: a count of 0x10000000 times 16 would wrap to 0 in 32
    // bits and pass for any block size. The count comes back in header.word.
    if (!effect_file::loadBlockFile(stream, header, mData, fits)) return false;
    mVertexNum = header.word;
    setSize(mData.size());
    return true;
}

bool rVertices::save(JxStream* stream) {
    return effect_file::saveBlockFile(stream, effect_file::BlockHeader{kMagic, kVersion, mVertexNum}, mData);
}

void rVertices::unload() {
    mData.release();
    // The count goes with the data, so the vertex count never names vertices of a released block.
    mVertexNum = 0;
    mAttr = kFreshAttr;
}
