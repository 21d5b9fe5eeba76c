#include "engine/collision/scroll/static_collision_file.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"

JX_DEFINE_CLASS(rCollision, cResource, 0);

namespace {

constexpr uint64_t sbcRound16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

bool sbcIsTreeKind(uint32_t kind) { return kind == 0 || kind == 1; }

// Reads exactly n bytes; a short stream is a failure.
bool sbcReadExact(JxStreamReader* reader, void* out, uint64_t n) {
    return n <= UINT32_MAX && reader->read(out, uint32_t(n)) == n;
}

}  // namespace

rCollision::rCollision() { setAttr(0x16); }

rCollision::~rCollision() { unload(); }

bool rCollision::load(JxStream* stream) {
    if (!stream) return false;
    uint64_t available = UINT64_MAX;
    const uint32_t size = stream->getSize();
    const uint32_t at = stream->tell();
    if (size && at <= size) available = size - at;
    JxStreamReader reader(stream, 4096);
    return readSbc(&reader, available);
}

void rCollision::unload() {
    for (uint32_t p = 0; mpParts && p < mHeader.partCount; ++p) {
        Part& part = mpParts[p];
        if (part.bvh) part.bvh->~cBVHCollision();
        part.bvh = nullptr;
        part.grid = nullptr;
        part.gridItems = nullptr;
    }
    if (mpGlobalBVH) mpGlobalBVH->~cBVHCollision();
    mpGlobalBVH = nullptr;
    jxFreeFor(DTI, mpParts);
    jxFreeFor(DTI, mpExtraBuffer);
    mpExtraBuffer = nullptr;
    mpParts = nullptr;
    mpAttributes = nullptr;
    mpItemMap = nullptr;
    mpTriangles = nullptr;
    mpVertices = nullptr;
    mLoadBlockSize = 0;
    std::memset(&mHeader, 0, sizeof mHeader);
}

bool rCollision::refuse() {
    unload();
    return false;
}

bool rCollision::allocLoadBlock(uint64_t blockSize, LoadCursor* cursor) {
    if (mHeader.partCount || mHeader.attributeCount || mHeader.itemMapCount || mHeader.triangleCount ||
        mHeader.vertexCount)
        return false;
    if (blockSize > UINT32_MAX) return false;
    // A file without any array still owns a (minimal) block, so a loaded resource always has one.
    void* block = jxAllocateFor(DTI, size_t(blockSize ? blockSize : 16));
    if (!block) return false;
    std::memset(block, 0, size_t(blockSize));
    cursor->base = static_cast<uint8_t*>(block);
    cursor->offset = 0;
    cursor->size = uint32_t(blockSize);
    mpParts = static_cast<Part*>(block);
    mLoadBlockSize = cursor->size;
    return true;
}

bool rCollision::readSbc(JxStreamReader* reader, uint64_t available) {
    unload();
    if (!reader) return false;
    Header file{};
    if (!sbcReadExact(reader, &file, sizeof file)) return false;
    if (file.magic[0] != 'S' || file.magic[1] != 'B' || file.magic[2] != 'C') return false;
    if (file.version / 100 * 100 != kVersionBase) return false;
    // Grid blocks are not read yet: a file that needs them is refused whole.
    if (file.globalKind == kKindGrid || file.partKind == kKindGrid) return false;
    uint32_t dataSize = 0;
    if (!sbcReadExact(reader, &dataSize, sizeof dataSize)) return false;

    const uint64_t parts = file.partCount;
    const uint64_t fileBytes = parts * kPartFileSize + (uint64_t(file.attributeCount) + file.triangleCount) * 32 +
                               uint64_t(file.vertexCount) * 16 + uint64_t(file.itemMapCount) * 10 + dataSize;
    // The arrays and the structures' data all come from the stream after the size word.
    if (available != UINT64_MAX &&
        (available < sizeof file + sizeof dataSize || fileBytes > available - (sizeof file + sizeof dataSize)))
        return false;
    const uint64_t treeObject = sbcRound16(sizeof(cBVHCollision));
    uint64_t blockSize = parts * sizeof(Part) + (uint64_t(file.attributeCount) + file.triangleCount) * 32 +
                         uint64_t(file.vertexCount) * 16 + uint64_t(file.itemMapCount) * 10 + dataSize;
    if (sbcIsTreeKind(file.partKind)) blockSize += parts * treeObject;
    if (sbcIsTreeKind(file.globalKind)) blockSize += treeObject;

    LoadCursor cursor;
    if (!allocLoadBlock(blockSize, &cursor)) return false;
    if (!cursor.take(parts * sizeof(Part))) return refuse();
    mHeader.partCount = file.partCount;
    for (uint32_t p = 0; p < parts; ++p) {
        uint8_t bytes[kPartFileSize];
        if (!sbcReadExact(reader, bytes, sizeof bytes)) return refuse();
        Part& part = mpParts[p];
        std::memcpy(&part.boxMin, bytes + 0x00, 16);
        std::memcpy(&part.boxMax, bytes + 0x10, 16);
        std::memcpy(&part.firstItem, bytes + 0x2c, 4);
        std::memcpy(&part.gridItemCount, bytes + 0x30, 2);
        std::memcpy(&part.reserved32, bytes + 0x32, 2);
        std::memcpy(&part.firstTriangle, bytes + 0x34, 4);
        std::memcpy(&part.reserved38, bytes + 0x38, 4);
        std::memcpy(&part.firstVertex, bytes + 0x3c, 4);
        std::memcpy(part.reserved40, bytes + 0x40, 16);
    }

    auto readTree = [&](cBVHCollision** out) {
        void* room = cursor.take(treeObject);
        if (!room) return false;
        *out = new (room) cBVHCollision();
        return (*out)->read(reader, &cursor);
    };
    if (sbcIsTreeKind(file.partKind))
        for (uint32_t p = 0; p < parts; ++p)
            if (!readTree(&mpParts[p].bvh)) return refuse();
    if (sbcIsTreeKind(file.globalKind) && !readTree(&mpGlobalBVH)) return refuse();

    auto readArray = [&](auto** out, uint64_t count, uint64_t elementSize) {
        *out = nullptr;
        if (!count) return true;
        void* at = cursor.take(count * elementSize);
        if (!at || !sbcReadExact(reader, at, count * elementSize)) return false;
        *out = static_cast<std::remove_pointer_t<decltype(out)>>(at);
        return true;
    };
    if (!readArray(&mpTriangles, file.triangleCount, sizeof(Triangle)) ||
        !readArray(&mpVertices, file.vertexCount, sizeof(JxVector4)) ||
        !readArray(&mpAttributes, file.attributeCount, sizeof(Attribute)) ||
        !readArray(&mpItemMap, file.itemMapCount, sizeof(ItemMapEntry)))
        return refuse();

    std::memcpy(mHeader.magic, file.magic, sizeof file.magic);
    mHeader.version = file.version;
    mHeader.globalKind = file.globalKind;
    mHeader.partKind = file.partKind;
    mHeader.attributeCount = file.attributeCount;
    mHeader.itemMapCount = file.itemMapCount;
    mHeader.triangleCount = file.triangleCount;
    mHeader.vertexCount = file.vertexCount;
    mHeader.word20 = file.word20;
    mHeader.boundsMin = file.boundsMin;
    mHeader.boundsMax = file.boundsMax;
    mHeader.boundsMin.w = 0.0f;
    mHeader.boundsMax.w = 0.0f;
    if (!checkIndices()) return refuse();
    return true;
}

bool rCollision::checkIndices() const {
    const Header& h = mHeader;
    for (uint32_t t = 0; t < h.triangleCount; ++t)
        if (mpTriangles[t].attribute >= h.attributeCount) return false;
    for (uint32_t p = 0; p < h.partCount; ++p) {
        const Part& part = mpParts[p];
        if (part.firstItem > h.itemMapCount || part.firstTriangle > h.triangleCount ||
            part.firstVertex > h.vertexCount)
            return false;
        const cBVHCollision* tree = part.bvh;
        if (!tree) continue;
        // Kind 0 blocks carry no nodes, so their items are never reached.
        if (tree->getKind() != cBVHCollision::kKindWide4 && tree->getKind() != cBVHCollision::kKindTwoBox)
            continue;
        const uint32_t items = tree->getItemCount();
        if (items > h.itemMapCount - part.firstItem) return false;
        for (uint32_t i = 0; i < items; ++i) {
            const uint64_t t = uint64_t(part.firstTriangle) + mpItemMap[part.firstItem + i].triangle;
            if (t >= h.triangleCount) return false;
            for (uint16_t v : mpTriangles[t].vertex)
                if (uint64_t(part.firstVertex) + v >= h.vertexCount) return false;
        }
    }
    if (mpGlobalBVH && (mpGlobalBVH->getKind() == cBVHCollision::kKindWide4 ||
                        mpGlobalBVH->getKind() == cBVHCollision::kKindTwoBox) &&
        mpGlobalBVH->getItemCount() > h.partCount)
        return false;
    return true;
}

namespace {

template <bool kFirst>
int32_t sbcWalkParts(const rCollision& res, const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                     uint32_t slot) {
    if (!shape || !callback) return 0;
    if (res.getPartCount() == 1) {
        const rCollision::Part& part = res.getParts()[0];
        JxAABB box;
        box.min = part.boxMin;
        box.max = part.boxMax;
        box.min.w = box.max.w = 0.0f;
        return shape->isHitAABB(box) ? callback(user, info, 0, 0) : 0;
    }
    const cBVHCollision* tree = res.getGlobalBVH();
    if (!tree) return 0;
    return kFirst ? tree->traverseFirst(shape, user, callback, info, slot)
                  : tree->traverse(shape, user, callback, info, slot);
}

template <bool kFirst>
int32_t sbcWalkPart(const rCollision& res, uint32_t part, const JxGeometry* shape, void* user,
                    ScrItemCallback callback, void* info, uint32_t slot) {
    if (!shape || part >= res.getPartCount()) return 0;
    const cBVHCollision* tree = res.getParts()[part].bvh;
    if (!tree) return 0;
    return kFirst ? tree->traverseFirst(shape, user, callback, info, slot)
                  : tree->traverse(shape, user, callback, info, slot);
}

}  // namespace

int32_t rCollision::traverseParts(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                  uint32_t slot) const {
    return sbcWalkParts<false>(*this, shape, user, callback, info, slot);
}

int32_t rCollision::traversePartsFirst(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                       uint32_t slot) const {
    return sbcWalkParts<true>(*this, shape, user, callback, info, slot);
}

int32_t rCollision::traversePart(uint32_t part, const JxGeometry* shape, void* user, ScrItemCallback callback,
                                 void* info, uint32_t slot) const {
    return sbcWalkPart<false>(*this, part, shape, user, callback, info, slot);
}

int32_t rCollision::traversePartFirst(uint32_t part, const JxGeometry* shape, void* user, ScrItemCallback callback,
                                      void* info, uint32_t slot) const {
    return sbcWalkPart<true>(*this, part, shape, user, callback, info, slot);
}
