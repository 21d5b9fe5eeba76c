/*
 * Reads, checks, writes and copies in the arrays of a skinned collision mesh. There are two ways
 * in: load parses a stream through readFile, and assign copies a caller's arrays; both start from
 * unload and succeed only once checkIndices has passed. On a failure both call unload again, which
 * frees whatever had been allocated by then, so the member counts and pointers must be fit for
 * unload at every early return. save writes the sections in the order readFile consumes them, so a
 * change to one needs the same change in the other.
 */
#include "engine/collision/resource/dynamic_sbc.h"

#include <cstring>
#include <new>

#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(rDynamicSbc, cResource, 0);

namespace {

// A block of n bytes from the resource's allocator (16 bytes for none, so a loaded array is
// never null); null when the size does not fit in 32 bits.
void* dsbcAllocate(uint64_t bytes) {
    // For example, 268435456 vertices at 16 bytes each come to 4294967296, one more than
    // UINT32_MAX, and are refused.
    if (bytes > UINT32_MAX) return nullptr;
    return jxAllocateFor(rDynamicSbc::DTI, size_t(bytes ? bytes : 16));
}

// A short read counts as failure. The size is tested before it is narrowed, since 4294967300 would
// otherwise turn into a read of 4 bytes.
bool dsbcRead(JxStreamReader& reader, void* out, uint64_t n) {
    return n <= UINT32_MAX && reader.read(out, uint32_t(n)) == n;
}

// Takes the pointer by reference and nulls it, which is what lets unload run repeatedly on the
// same object.
template <class T>
void dsbcFree(T*& p) {
    if (p) jxFreeFor(rDynamicSbc::DTI, p);
    p = nullptr;
}

}  // namespace

rDynamicSbc::rDynamicSbc() {
    setAttr(0x12);
    // 0xff marks a joint without a bone. The entries are single bytes, so memset sets each one
    // exactly.
    std::memset(mJointMap, 0xff, sizeof mJointMap);
}

rDynamicSbc::~rDynamicSbc() { unload(); }

void rDynamicSbc::unload() {
    // mPartCount is left out here because the loop below still needs it to find the parts' lists.
    mVertexCount = mTriangleCount = mBoneCount = mAttributeCount = 0;
    dsbcFree(mpBoneIndices);
    dsbcFree(mpTriangles);
    dsbcFree(mpPositions);
    dsbcFree(mpWeights);
    dsbcFree(mpBones);
    dsbcFree(mpAttributes);
    if (mpParts) {
        // Each part owns its triangle list, so the lists go before the array that holds their
        // pointers.
        for (uint32_t i = 0; i < mPartCount; ++i) dsbcFree(mpParts[i].triangles);
        dsbcFree(mpParts);
    }
    mPartCount = 0;
}

bool rDynamicSbc::load(JxStream* stream) {
    unload();
    if (readFile(stream) && checkIndices()) return true;
    unload();
    // A refused file leaves no part of itself behind, the joint map included.
    std::memset(mJointMap, 0xff, sizeof mJointMap);
    return false;
}

bool rDynamicSbc::readFile(JxStream* stream) {
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    uint32_t head[7];
    if (!dsbcRead(reader, head, 4) || head[0] != kMagic) return false;
    if (!dsbcRead(reader, &head[1], 4) || head[1] != kVersion) return false;
    // Five counts of four bytes each, which completes the 28-byte header.
    if (!dsbcRead(reader, &head[2], 20)) return false;
    const uint32_t v = head[2], t = head[3], b = head[4], a = head[5], p = head[6];
    // Every fixed section and eight bytes per part must be in the file before any allocation.
    const uint64_t fixed = uint64_t(v) * 36 + uint64_t(t) * 8 + uint64_t(b) * 80 + uint64_t(a) * 32 +
                           kJointMapSize + uint64_t(p) * 8;
    // A vertex takes 36 bytes: 4 of bone indices, 16 of position and 16 of weights. With one of
    // everything the sum is 36 + 8 + 80 + 32 + 256 + 8 = 420. A stream that reports size 0 skips
    // this test and relies on dsbcRead failing when the data runs out.
    if (stream->getSize() && fixed > reader.getRemaining()) return false;
    mpBoneIndices = static_cast<BoneIndices*>(dsbcAllocate(uint64_t(v) * 4));
    mpTriangles = static_cast<Triangle*>(dsbcAllocate(uint64_t(t) * 8));
    mpPositions = static_cast<JxVector4*>(dsbcAllocate(uint64_t(v) * 16));
    mpWeights = static_cast<JxVector4*>(dsbcAllocate(uint64_t(v) * 16));
    mpBones = static_cast<Bone*>(dsbcAllocate(uint64_t(b) * 80));
    mpAttributes = static_cast<Attribute*>(dsbcAllocate(uint64_t(a) * 32));
    mpParts = static_cast<Part*>(dsbcAllocate(uint64_t(p) * sizeof(Part)));
    if (!mpBoneIndices || !mpTriangles || !mpPositions || !mpWeights || !mpBones || !mpAttributes || !mpParts)
        return false;
    // The parts get null lists before mPartCount is set, so unload never walks raw memory, even if
    // a later read fails.
    for (uint32_t i = 0; i < p; ++i) new (&mpParts[i]) Part();
    mVertexCount = v;
    mTriangleCount = t;
    mBoneCount = b;
    mAttributeCount = a;
    mPartCount = p;
    if (!dsbcRead(reader, mpBoneIndices, uint64_t(v) * 4) || !dsbcRead(reader, mpPositions, uint64_t(v) * 16) ||
        !dsbcRead(reader, mpWeights, uint64_t(v) * 16) || !dsbcRead(reader, mpTriangles, uint64_t(t) * 8) ||
        !dsbcRead(reader, mpBones, uint64_t(b) * 80) || !dsbcRead(reader, mpAttributes, uint64_t(a) * 32) ||
        !dsbcRead(reader, mJointMap, kJointMapSize))
        return false;
    for (uint32_t i = 0; i < p; ++i) {
        uint32_t pair[2];
        if (!dsbcRead(reader, pair, 8)) return false;
        // The list must be in the file, and the rest of the parts' headers after it.
        const uint64_t need = uint64_t(pair[1]) * 4 + uint64_t(p - 1 - i) * 8;
        // With three parts, a first list of 10 triangles needs 40 bytes plus 16 for the two
        // headers still to come, 56 in all.
        if (stream->getSize() && need > reader.getRemaining()) return false;
        Part& part = mpParts[i];
        part.number = pair[0];
        part.triangles = static_cast<uint32_t*>(dsbcAllocate(uint64_t(pair[1]) * 4));
        if (!part.triangles) return false;
        part.count = pair[1];
        if (!dsbcRead(reader, part.triangles, uint64_t(pair[1]) * 4)) return false;
    }
    return true;
}

// Needs the counts and arrays already in place. All four bone slots of a vertex are checked
// whatever their weights, so an unused slot must still name an existing bone, and a mesh with
// vertices needs at least one. Repeated part numbers or repeated triangles in a list are accepted.
bool rDynamicSbc::checkIndices() const {
    for (uint32_t i = 0; i < mTriangleCount; ++i) {
        const Triangle& t = mpTriangles[i];
        for (uint16_t k : t.vertex)
            if (k >= mVertexCount) return false;
        if (t.attribute >= mAttributeCount) return false;
    }
    for (uint32_t i = 0; i < mVertexCount; ++i)
        for (uint8_t k : mpBoneIndices[i].bone)
            if (k >= mBoneCount) return false;
    for (uint8_t k : mJointMap)
        if (k != 0xff && k >= mBoneCount) return false;
    for (uint32_t i = 0; i < mPartCount; ++i) {
        const Part& p = mpParts[i];
        if (p.number >= 256) return false;
        for (uint32_t k = 0; k < p.count; ++k)
            if (p.triangles[k] >= mTriangleCount) return false;
    }
    return true;
}

bool rDynamicSbc::save(JxStream* stream) {
    if (!stream) return false;
    JxStreamWriter writer(stream, 4096, 4096);
    const uint32_t head[7] = {kMagic, kVersion, mVertexCount, mTriangleCount, mBoneCount, mAttributeCount, mPartCount};
    writer.write(head, sizeof head);
    // The 32-bit products cannot wrap: dsbcAllocate accepted these same sizes when the arrays were
    // made.
    writer.write(mpBoneIndices, mVertexCount * 4);
    writer.write(mpPositions, mVertexCount * 16);
    writer.write(mpWeights, mVertexCount * 16);
    writer.write(mpTriangles, mTriangleCount * 8);
    writer.write(mpBones, mBoneCount * 80);
    writer.write(mpAttributes, mAttributeCount * 32);
    writer.write(mJointMap, kJointMapSize);
    for (uint32_t i = 0; i < mPartCount; ++i) {
        writer.writeU32(mpParts[i].number);
        writer.writeU32(mpParts[i].count);
        writer.write(mpParts[i].triangles, mpParts[i].count * 4);
    }
    // Single write results are not looked at; failure is asked for once, after the flush.
    writer.flush();
    return !writer.hasFailed();
}

bool rDynamicSbc::assign(const Source& s) {
    // The old arrays are freed first, so the source must not point into this resource's own data.
    unload();
    const uint64_t v = s.vertexCount, t = s.triangleCount;
    mpBoneIndices = static_cast<BoneIndices*>(dsbcAllocate(v * 4));
    mpTriangles = static_cast<Triangle*>(dsbcAllocate(t * 8));
    mpPositions = static_cast<JxVector4*>(dsbcAllocate(v * 16));
    mpWeights = static_cast<JxVector4*>(dsbcAllocate(v * 16));
    mpBones = static_cast<Bone*>(dsbcAllocate(uint64_t(s.boneCount) * 80));
    mpAttributes = static_cast<Attribute*>(dsbcAllocate(uint64_t(s.attributeCount) * 32));
    mpParts = static_cast<Part*>(dsbcAllocate(uint64_t(s.partCount) * sizeof(Part)));
    if (!mpBoneIndices || !mpTriangles || !mpPositions || !mpWeights || !mpBones || !mpAttributes || !mpParts) {
        unload();
        return false;
    }
    mVertexCount = s.vertexCount;
    mTriangleCount = s.triangleCount;
    mBoneCount = s.boneCount;
    mAttributeCount = s.attributeCount;
    // Source pointers may be null where their count is 0, so memcpy is skipped for empty arrays.
    if (v) {
        std::memcpy(mpBoneIndices, s.boneIndices, v * 4);
        std::memcpy(mpPositions, s.positions, v * 16);
        std::memcpy(mpWeights, s.weights, v * 16);
    }
    if (t) std::memcpy(mpTriangles, s.triangles, t * 8);
    if (s.boneCount) std::memcpy(mpBones, s.bones, size_t(s.boneCount) * 80);
    if (s.attributeCount) std::memcpy(mpAttributes, s.attributes, size_t(s.attributeCount) * 32);
    if (s.jointMap)
        std::memcpy(mJointMap, s.jointMap, kJointMapSize);
    else
        std::memset(mJointMap, 0xff, kJointMapSize);
    // As in readFile, all parts are constructed before the count is set. If the second of three
    // lists cannot be allocated, unload frees the first and passes over the null ones.
    for (uint32_t i = 0; i < s.partCount; ++i) new (&mpParts[i]) Part();
    mPartCount = s.partCount;
    for (uint32_t i = 0; i < s.partCount; ++i) {
        Part& p = mpParts[i];
        p.number = s.partNumbers[i];
        p.triangles = static_cast<uint32_t*>(dsbcAllocate(uint64_t(s.partCounts[i]) * 4));
        if (!p.triangles) {
            unload();
            return false;
        }
        p.count = s.partCounts[i];
        if (p.count) std::memcpy(p.triangles, s.partTriangles[i], size_t(p.count) * 4);
    }
    if (checkIndices()) return true;
    unload();
    return false;
}
