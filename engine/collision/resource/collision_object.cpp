/*
 * Reads, holds and writes collision objects. load wraps the stream in a reader for readBody, which
 * checks the header, has reset allocate the records and parts, then lets each part read its own
 * header, words and shapes; save goes through writeBody in the same order. A read that fails
 * midway can leave finished parts and shapes in place, because load then empties the whole
 * resource.
 */
#include "engine/collision/resource/collision_object.h"

#include <cstring>

#include "engine/collision/system/collision_util.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(rCollisionObj, cResource, 0);
// Inside cPartsData the plain name DTI means this object, so a part's word table is allocated and
// freed under it, while the record block and part table go under the resource's own DTI.
constinit JxDTI rCollisionObj::cPartsData::DTI{"rCollisionObj::cPartsData", &JxObject::DTI,
                                               sizeof(rCollisionObj::cPartsData), 0, 0, 0};
static JxDTIRegistrar gCollisionObjPartRegistrar(rCollisionObj::cPartsData::DTI,
                                                 &jxCreateInstance<rCollisionObj::cPartsData>);

namespace {

// The length is 64-bit so that a count times its element size arrives unwrapped: 0x40000000 words
// make 0x100000000 bytes, which is refused here instead of being cut to 0. A short read also
// counts as failure.
bool obcRead(JxStreamReader* reader, void* out, uint64_t n) {
    return n <= UINT32_MAX && reader->read(out, uint32_t(n)) == n;
}

}  // namespace

// [SECTION] Parts

rCollisionObj::cPartsData::cPartsData() { mGeometries.setAutoDelete(true); }

rCollisionObj::cPartsData::~cPartsData() { clear(); }

// Leaves mPartWord and the box as they were; read overwrites them from the header.
void rCollisionObj::cPartsData::clear() {
    mGeometries.deleteAll(true);
    if (mpGeometryWords) jxFreeFor(DTI, mpGeometryWords);
    mpGeometryWords = nullptr;
    mWordCapacity = 0;
    for (void*& p : mpExtra) {
        if (p) jxFreeFor(DTI, p);
        p = nullptr;
    }
}

// On false the shape has not been added and stays with the caller, as in read, which deletes a
// shape whose push fails.
bool rCollisionObj::cPartsData::addGeometry(JxGeometry* shape, uint32_t word) {
    const uint32_t n = mGeometries.getLength();
    // The table grows by 16 words from whatever size it has: 0, 16, 32 when built by hand, but 5
    // to 21 after reading a part of five shapes.
    if (n == mWordCapacity) {
        const uint32_t capacity = mWordCapacity + 16;
        auto* words = static_cast<uint32_t*>(jxAllocateFor(DTI, size_t(capacity) * 4));
        if (!words) return false;
        if (mpGeometryWords) {
            std::memcpy(words, mpGeometryWords, size_t(n) * 4);
            jxFreeFor(DTI, mpGeometryWords);
        }
        mpGeometryWords = words;
        mWordCapacity = capacity;
    }
    if (!mGeometries.push(shape)) return false;
    // n was taken before the push, so it is the new shape's index and keeps word and shape paired.
    mpGeometryWords[n] = word;
    return true;
}

bool rCollisionObj::cPartsData::read(JxStreamReader* reader) {
    clear();
    uint32_t head[10];
    if (!obcRead(reader, head, sizeof head)) return false;
    const uint32_t g = head[0];
    mPartWord = head[1];
    float box[8];
    std::memcpy(box, &head[2], sizeof box);
    mBoxMin = JxVector3{box[0], box[1], box[2], box[3]};
    mBoxMax = JxVector3{box[4], box[5], box[6], box[7]};
    // Each shape takes its word and at least its type: a count the file cannot hold is refused
    // before the word table is allocated.
    if (reader->getStream()->getSize() && uint64_t(g) * 8 > reader->getRemaining()) return false;
    if (g) {
        mpGeometryWords = static_cast<uint32_t*>(jxAllocateFor(DTI, size_t(g) * 4));
        if (!mpGeometryWords) return false;
        mWordCapacity = g;
        if (!obcRead(reader, mpGeometryWords, uint64_t(g) * 4)) return false;
        if (!mGeometries.reserve(g)) return false;
    }
    for (uint32_t i = 0; i < g; ++i) {
        uint32_t type = 0;
        if (!obcRead(reader, &type, 4) || !isAcceptedShapeType(type)) return false;
        JxGeometry* shape = createGeometry(type);
        if (!shape) return false;
        // Until the push succeeds the array does not own the shape, so it is deleted here; the
        // shapes already pushed go with the next clear.
        if (!shape->read(reader) || reader->hasFailed() || !mGeometries.push(shape)) {
            delete shape;
            return false;
        }
    }
    return true;
}

void rCollisionObj::cPartsData::write(JxStreamWriter* writer) const {
    const uint32_t g = mGeometries.getLength();
    writer->writeU32(g);
    writer->writeU32(mPartWord);
    const float box[8] = {mBoxMin.x, mBoxMin.y, mBoxMin.z, mBoxMin.w, mBoxMax.x, mBoxMax.y, mBoxMax.z, mBoxMax.w};
    writer->write(box, sizeof box);
    if (g) writer->write(mpGeometryWords, g * 4);
    for (uint32_t i = 0; i < g; ++i) {
        const JxGeometry* shape = getGeometry(i);
        writer->writeU32(shape->getType());
        shape->write(writer);
    }
}

// [SECTION] The resource

rCollisionObj::rCollisionObj() { setAttr(22); }

rCollisionObj::~rCollisionObj() { unload(); }

// Asked before createGeometry, so a type outside this list is refused without trying to build it.
bool rCollisionObj::isAcceptedShapeType(uint32_t type) {
    return type == kJxGeomSphere || type == kJxGeomCapsule || type == kJxGeomAABB || type == kJxGeomOBB ||
           type == kJxGeomTriangle;
}

void rCollisionObj::registerProperties(JxPropertyList* list) {
    if (!list) return;
    // The file's own words come first, the resource base's properties after them.
    list->addVariable(this, "mMagic", kJxPropU32, &mMagic, 0);
    list->addVariable(this, "mVersion", kJxPropU32, &mVersion, 0);
    list->addVariable(this, "mPartsNum", kJxPropU32, &mPartsNum, 0);
    cResource::registerProperties(list);
}

// Can be called repeatedly, since the pointers and counts are reset. mMagic and mVersion are left
// alone.
void rCollisionObj::unload() {
    if (mpParts) {
        for (uint32_t i = 0; i < mPartsNum; ++i) delete mpParts[i];
        jxFreeFor(DTI, mpParts);
    }
    mpParts = nullptr;
    mPartsNum = 0;
    if (mpRecords) jxFreeFor(DTI, mpRecords);
    mpRecords = nullptr;
    mRecordNum = 0;
}

bool rCollisionObj::reset(uint32_t magic, uint32_t partCount, uint32_t recordCount) {
    unload();
    mMagic = magic;
    mVersion = kVersion;
    // Keeps both byte sizes within 32 bits: 0x07FFFFFF records give 0xFFFFFFE0 bytes and pass, one
    // more is refused. writeBody relies on this when it multiplies mRecordNum by 32.
    if (uint64_t(recordCount) * 32 > UINT32_MAX || uint64_t(partCount) * sizeof(void*) > UINT32_MAX) return false;
    // A count of zero still allocates 16 bytes, so a null pointer below can only mean that memory
    // ran out.
    mpRecords = static_cast<uint8_t*>(jxAllocateFor(DTI, recordCount ? size_t(recordCount) * 32 : 16));
    mpParts = static_cast<cPartsData**>(jxAllocateFor(DTI, partCount ? size_t(partCount) * sizeof(void*) : 16));
    if (!mpRecords || !mpParts) {
        unload();
        return false;
    }
    std::memset(mpRecords, 0, recordCount ? size_t(recordCount) * 32 : 16);
    mRecordNum = recordCount;
    for (uint32_t i = 0; i < partCount; ++i) {
        mpParts[i] = new cPartsData();
        if (!mpParts[i]) {
            unload();
            return false;
        }
        // The count rises only once a part exists, so unload after a failure never deletes a table
        // entry that has not been filled.
        mPartsNum = i + 1;
    }
    return true;
}

bool rCollisionObj::readBody(JxStreamReader* reader) {
    unload();
    if (!reader) return false;
    uint32_t head[4];
    if (!obcRead(reader, head, 8)) return false;
    mMagic = head[0];
    mVersion = head[1];
    if (mVersion != kVersion) return false;
    if (!obcRead(reader, &head[2], 8)) return false;
    const uint32_t r = head[2], p = head[3];
    // The records and every part's fixed header must be in the file before anything is
    // allocated.
    if (reader->getStream()->getSize() && uint64_t(r) * 32 + uint64_t(p) * 40 > reader->getRemaining()) return false;
    if (!reset(mMagic, p, r)) return false;
    if (!obcRead(reader, mpRecords, uint64_t(r) * 32)) return false;
    for (uint32_t i = 0; i < p; ++i)
        if (!mpParts[i]->read(reader)) return false;
    return true;
}

bool rCollisionObj::writeBody(JxStreamWriter* writer) {
    if (!writer) return false;
    writer->writeU32(mMagic);
    writer->writeU32(mVersion);
    // The magic and version have already gone to the writer when a foreign version is refused.
    if (mVersion != kVersion) return false;
    writer->writeU32(mRecordNum);
    writer->writeU32(mPartsNum);
    if (mRecordNum) writer->write(mpRecords, mRecordNum * 32);
    for (uint32_t i = 0; i < mPartsNum; ++i) mpParts[i]->write(writer);
    return true;
}

bool rCollisionObj::load(JxStream* stream) {
    if (!stream) return false;
    bool ok;
    {
        JxStreamReader reader(stream, 4096);
        ok = readBody(&reader);
    }
    if (!ok) unload();
    return ok;
}

bool rCollisionObj::save(JxStream* stream) {
    if (!stream) return false;
    JxStreamWriter writer(stream, 4096, 4096);
    const bool ok = writeBody(&writer);
    // Flushing comes before hasFailed because a stream may refuse the bytes still buffered only at
    // this point.
    writer.flush();
    return ok && !writer.hasFailed();
}
