/*
 * Reads a model from a stream into one allocated block of arrays plus vertex and index buffers,
 * and later attaches its materials. load checks the header's offsets and counts before allocating,
 * then walks the file strictly forward, checking indices as each block arrives. completeLoad comes
 * after it, since it needs the material names and count that load stored. unload releases what
 * both of them acquired and is also the way out of a failed load, so a refused file leaves no
 * arrays, buffers or counts behind. setJointCount builds a bare skeleton in the same block without
 * a file.
 */
#include "engine/model/model_resource.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/framework/resource_system.h"
#include "engine/render/buffer.h"
#include "engine/render/material.h"
#include "engine/render/material_resource.h"
#include "engine/render/shader_system.h"

// Defines the record behind rModel::DTI. Its allocator supplies the block, the long material list
// and the update offsets, so all three must be freed through it too.
JX_DEFINE_CLASS(rModel, cResource, 0);

namespace {

// Stream sizes are bounded by this when the stream cannot tell its own.
constexpr uint64_t kMaxUnsizedBlock = 256u << 20;

// A block of the TEMPORARY allocator, freed on scope exit.
class ModelTempBlock {
public:
    // A size of zero or one beyond 32 bits gives a null block without asking the allocator, so
    // callers test data() before use.
    explicit ModelTempBlock(uint64_t size)
        : mpData(size != 0 && size <= 0xFFFFFFFFu
                     ? static_cast<uint8_t*>(getAllocator(kJxAllocTemporary)->allocate(size_t(size), 16))
                     : nullptr) {}
    ~ModelTempBlock() {
        if (mpData) getAllocator(kJxAllocTemporary)->free(mpData);
    }
    // A copy would free the same memory a second time.
    ModelTempBlock(const ModelTempBlock&) = delete;
    ModelTempBlock& operator=(const ModelTempBlock&) = delete;
    uint8_t* data() const { return mpData; }

private:
    uint8_t* mpData;
};

// Forward-only walk over the file's blocks: each must start at or after the end of the one
// before and end inside the file.
class ModelBlockCursor {
public:
    // fileSize counts only when sized is true; otherwise the fixed limit stands in for it.
    ModelBlockCursor(uint64_t fileSize, bool sized) : mFileSize(fileSize), mSized(sized) {}
    // False when [offset, offset + bytes) starts before the cursor or runs past the file.
    bool take(uint64_t offset, uint64_t bytes) {
        // Gaps between blocks are allowed, overlaps and steps back are not.
        if (offset < mPosition) return false;
        // The limit applies to where a block ends, not to its length, so an unsized file as a
        // whole stays within 256 MiB.
        const uint64_t limit = mSized ? mFileSize : kMaxUnsizedBlock;
        // Subtracting from the limit avoids an overflow in offset + bytes. With a limit of 100,
        // offset 90 and 20 bytes, 20 > 10 refuses the block.
        if (offset > limit || bytes > limit - offset) return false;
        mPosition = offset + bytes;
        return true;
    }
    uint64_t position() const { return mPosition; }

private:
    uint64_t mFileSize;
    bool mSized;
    // Starts behind the header and the 4-byte bound-record count that follows it, so no block can
    // overlap either of them.
    uint64_t mPosition = rModel::kHeaderBytes + 4;
};

bool readExact(JxStreamReader& reader, void* out, uint64_t bytes) {
    // An empty read succeeds without touching the reader, which lets callers pass a zero count
    // unchecked.
    if (bytes == 0) return true;
    return reader.read(out, uint32_t(bytes)) == bytes && !reader.hasFailed();
}

// Moves the reader forward to a file offset (relative to the start of the model).
bool seekTo(JxStreamReader& reader, uint32_t base, uint64_t offset) {
    const uint64_t at = uint64_t(reader.tell()) - base;
    // The reader cannot go back, so an offset already passed is a failure.
    if (offset < at) return false;
    if (offset > at) reader.skip(uint32_t(offset - at));
    // The position is read again after the skip, and only an exact landing counts as success.
    return uint64_t(reader.tell()) - base == offset;
}

// The largest index of [start, start + count) (count > 0).
uint16_t largestIndex(const uint16_t* indices, uint32_t start, uint32_t count) {
    // With a count of zero this would dereference the end of the range, so load skips primitives
    // without indices before calling it.
    return *std::max_element(indices + start, indices + start + count);
}

// Takes the pointer by reference and clears it, so a repeated unload does not release the buffer
// twice.
void releaseBuffer(nDraw::VertexBuffer*& buffer) {
    if (buffer) buffer->release();
    buffer = nullptr;
}

}  // namespace

rModel::rModel() {
    // A byte fill is enough because the table holds one byte per joint number.
    std::memset(mJointNoTable, kNoJoint, sizeof(mJointNoTable));
    setAttr(kAttrNative);
}

rModel::~rModel() {
    unload();
}

void rModel::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mJointNum", kJxPropU32, &mJointNum, 1);
    list->addVariable(this, "mPrimitiveNum", kJxPropU32, &mPrimitiveNum, 1);
    list->addVariable(this, "mPolygonNum", kJxPropU32, &mPolygonNum, 1);
    list->addVariable(this, "mVertexNum", kJxPropU32, &mVertexNum, 1);
    list->addVariable(this, "mIndexNum", kJxPropU32, &mIndexNum, 1);
    list->addVariable(this, "mMaterialNum", kJxPropU32, &mMaterialNum, 1);
}

// Formats the message, unloads the partly read model, then stores and prints the text. It returns
// false in every case, so load can leave with a single return statement and needs no cleanup of
// its own. Text beyond 255 characters is cut.
bool rModel::fail(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message = text;
    unload();
    mError = std::move(message);
    std::fprintf(stderr, "rModel %s: %s\n", getPath(), mError.c_str());
    return false;
}

// Lays all arrays out in one block. Those with element sizes that are multiples of 16 come first,
// so each starts 16-byte aligned; the 24-byte joint infos and the names follow. With 2 joints, 1
// bound record, 1 part, 1 primitive and no materials the size is 304 + 144 + 32 + 48 = 528, and
// the joint infos start at 480. The caller must unload first, or the old block is lost.
bool rModel::allocateBlock(uint32_t joints, uint32_t bounds, uint32_t parts, uint32_t primitives,
                           uint32_t materials) {
    // 152 bytes per joint are two 64-byte matrices and one 24-byte info. The products are 64-bit,
    // so large counts cannot wrap to a small size.
    const uint64_t size = 152ull * joints + 144ull * bounds + 32ull * parts + 48ull * primitives +
                          uint64_t(kMaterialNameBytes) * materials;
    if (size > 0xFFFFFFFFu) return false;
    // One byte at least, so an empty model still owns a block.
    mpBlock = getDTIAllocator(&DTI)->allocate(size_t(std::max<uint64_t>(size, 16)), 16);
    if (!mpBlock) return false;
    // setJointCount relies on this zero fill for the joint fields it does not set.
    std::memset(mpBlock, 0, size_t(size));
    auto* p = static_cast<uint8_t*>(mpBlock);
    mpLocalBind = reinterpret_cast<JxMatrix44*>(p);
    p += 64ull * joints;
    mpInverseBind = reinterpret_cast<JxMatrix44*>(p);
    p += 64ull * joints;
    mpBounds = reinterpret_cast<BoundRecord*>(p);
    p += 144ull * bounds;
    mpParts = reinterpret_cast<PartsInfo*>(p);
    p += 32ull * parts;
    mpPrimitives = reinterpret_cast<Primitive*>(p);
    p += 48ull * primitives;
    mpJointInfo = reinterpret_cast<JointInfo*>(p);
    p += 24ull * joints;
    mpMaterialNames = reinterpret_cast<char*>(p);
    // Counts are set only once the block exists, so they never describe arrays that were not
    // allocated.
    mJointNum = joints;
    mBoundNum = bounds;
    mPartsNum = parts;
    mPrimitiveNum = primitives;
    mMaterialNum = materials;
    return true;
}

bool rModel::load(JxStream* stream) {
    unload();
    mError.clear();
    if (!stream) return fail("no stream");
    JxStreamReader reader(stream, 0x10000);
    // The model may begin part-way into the stream; the offsets in the header count from this
    // position.
    const uint32_t base = reader.tell();
    const uint32_t streamSize = stream->getSize();
    // A stream that reports no size beyond the start position is treated as unsized. A size of
    // 5000 with a base of 1000 gives a file of 4000 bytes.
    const bool sized = streamSize > base;
    const uint64_t fileSize = sized ? streamSize - base : 0;

    // 1-2. Header and bound-record count.
    Header h;
    if (!readExact(reader, &h, sizeof h)) return fail("the header is cut short");
    // A different magic or version is turned down without fail, so nothing is printed and mError
    // stays empty.
    if (h.magic != kMagic || h.version != kVersion) {
        unload();
        return false;
    }
    const uint32_t boundNum = reader.readU32();
    if (reader.hasFailed()) return fail("the bound-record count is cut short");

    const uint32_t J = h.jointNum, N = h.primitiveNum, M = h.materialNum, P = h.partsNum;
    const uint32_t V = h.vertexDataSize, I = h.indexNum, B = boundNum;
    if (J > kMaxJoints) return fail("%u joints (at most %u)", J, kMaxJoints);

    // Every block lies at its offset, in file order, inside the file: checked before anything
    // is allocated, so counts cannot ask for more than the file holds.
    ModelBlockCursor blocks(fileSize, sized);
    // Empty blocks are not checked, so their offsets may hold anything. The joint number table
    // lies directly behind the joint arrays and is counted with them.
    if (J > 0 && !blocks.take(h.jointOffset, 152ull * J + kJointTableBytes))
        return fail("the joint block at 0x%x is out of order or past the file", h.jointOffset);
    if (P > 0 && !blocks.take(h.partsOffset, 32ull * P))
        return fail("the parts block at 0x%x is out of order or past the file", h.partsOffset);
    if (M > 0 && !blocks.take(h.materialOffset, uint64_t(kMaterialNameBytes) * M))
        return fail("the material names at 0x%x are out of order or past the file", h.materialOffset);
    // Primitives and bound records share one offset and are claimed as a single run.
    if ((N > 0 || B > 0) && !blocks.take(h.primitiveOffset, 48ull * N + 144ull * B))
        return fail("the primitives at 0x%x are out of order or past the file", h.primitiveOffset);
    if (V > 0 && !blocks.take(h.vertexOffset, V))
        return fail("the vertex data at 0x%x is out of order or past the file", h.vertexOffset);
    if (I > 0 && !blocks.take(h.indexOffset, 2ull * I))
        return fail("the indices at 0x%x are out of order or past the file", h.indexOffset);
    // Each file needs this block, if only for its 4-byte flag. The update streams are claimed
    // later, when their sizes are known.
    if (!blocks.take(h.updateOffset, 4))
        return fail("the vertex-update block at 0x%x is out of order or past the file", h.updateOffset);

    // 3. The data block.
    if (!allocateBlock(J, B, P, N, M)) {
        unload();
        return false;
    }
    mPolygonNum = h.polygonNum;
    mVertexNum = h.vertexNum;
    mIndexNum = I;
    mVertexDataSize = V;
    std::memcpy(mSphere, h.sphere, sizeof mSphere);
    mBoxMin = {h.boxMin[0], h.boxMin[1], h.boxMin[2], 0.0f};
    mBoxMax = {h.boxMax[0], h.boxMax[1], h.boxMax[2], 0.0f};
    mLODMidDist = h.lodMidDist;
    mLODLowDist = h.lodLowDist;
    mExtra[0] = h.extra[0];
    mExtra[1] = h.extra[1];

    // 4. Joints, with the extent and corner of the stored vertices.
    if (J > 0) {
        // One scale serves all three axes: the largest maximum minus the smallest minimum. A box
        // from (-1, 0, -2) to (1, 3, 2) gives 3 - (-2) = 5, with the offset at (-1, 0, -2).
        mVertexScale = std::max({mBoxMax.x, mBoxMax.y, mBoxMax.z}) - std::min({mBoxMin.x, mBoxMin.y, mBoxMin.z});
        mVertexOffset = {mBoxMin.x, mBoxMin.y, mBoxMin.z, 0.0f};
        // The file stores infos, local matrices, inverse matrices and then the table, which is not
        // the order in memory.
        if (!seekTo(reader, base, h.jointOffset) || !readExact(reader, mpJointInfo, 24ull * J) ||
            !readExact(reader, mpLocalBind, 64ull * J) || !readExact(reader, mpInverseBind, 64ull * J) ||
            !readExact(reader, mJointNoTable, kJointTableBytes))
            return fail("the joint block is cut short");
        // After this loop an entry is either kNoJoint or a valid index into the joint arrays.
        for (uint32_t n = 0; n < kJointTableBytes; ++n) {
            if (mJointNoTable[n] != kNoJoint && mJointNoTable[n] >= J)
                return fail("joint number %u names index %u of %u joints", n, mJointNoTable[n], J);
        }
        // Parents must be known to be in range before the next loop follows them.
        for (uint32_t j = 0; j < J; ++j) {
            const JointInfo& info = mpJointInfo[j];
            if (info.mParent != kNoJoint && info.mParent >= J)
                return fail("joint %u has parent %u of %u joints", j, info.mParent, J);
            if (info.mSymmetry != kNoJoint && info.mSymmetry >= J)
                return fail("joint %u has mirror partner %u of %u joints", j, info.mSymmetry, J);
        }
        // A chain of parents longer than the joint count goes round in a circle.
        for (uint32_t j = 0; j < J; ++j) {
            // With 3 joints a proper chain takes at most 2 steps to its root. A circle keeps going
            // until steps reaches 4, which ends the walk and fails the test below.
            uint32_t k = j, steps = 0;
            while (mpJointInfo[k].mParent != kNoJoint && steps <= J) {
                k = mpJointInfo[k].mParent;
                ++steps;
            }
            if (steps > J) return fail("joint %u is its own ancestor", j);
        }
    } else {
        // Neutral values, used whatever the box in the header says.
        mVertexScale = 1.0f;
        mVertexOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    }

    // 5. Parts.
    if (P > 0) {
        if (!seekTo(reader, base, h.partsOffset) || !readExact(reader, mpParts, 32ull * P))
            return fail("the parts block is cut short");
        for (uint32_t p = 0; p < P; ++p) {
            if (mpParts[p].mNo >= kMaxPartsNo)
                return fail("parts record %u has parts number %u (below %u)", p, mpParts[p].mNo, kMaxPartsNo);
        }
    }

    // 6. Material names, each kept zero-terminated.
    if (M > 0) {
        if (!seekTo(reader, base, h.materialOffset) || !readExact(reader, mpMaterialNames, uint64_t(kMaterialNameBytes) * M))
            return fail("the material names are cut short");
        // The last byte is overwritten whatever it held, so a name that fills its slot loses its
        // final character but cannot run into the next one.
        for (uint32_t m = 0; m < M; ++m) mpMaterialNames[size_t(m) * kMaterialNameBytes + kMaterialNameBytes - 1] = 0;
    }

    // 7-9. Primitives, their state groups, then the bound records behind them.
    if (N > 0 || B > 0) {
        // With bound records but no primitives this reads nothing and leaves the reader at the
        // first bound record.
        if (!seekTo(reader, base, h.primitiveOffset) || !readExact(reader, mpPrimitives, 48ull * N))
            return fail("the primitives are cut short");
    }
    // Groups count up from 1 and compare neighbours only: states A, A, B, A give 1, 1, 2, 3. The
    // layouts compared are the file's values, so this has to run before step 10 replaces them.
    uint16_t group = 1;
    for (uint32_t i = 0; i < N; ++i) {
        Primitive& p = mpPrimitives[i];
        if (i > 0) {
            const Primitive& q = mpPrimitives[i - 1];
            if (p.mVertexLayout != q.mVertexLayout || p.mVertexOffset != q.mVertexOffset ||
                p.getMaterialNo() != q.getMaterialNo() || p.getTopology() != q.getTopology() ||
                p.getStride() != q.getStride())
                ++group;
        }
        p.mStateGroup = group;
        // Keeps each material number a valid index into the list that completeLoad fills. A model
        // with primitives therefore needs at least one material.
        if (p.getMaterialNo() >= M) return fail("primitive %u uses material %u of %u", i, p.getMaterialNo(), M);
        if (p.getPartsNo() >= kMaxPartsNo) return fail("primitive %u has parts number %u", i, p.getPartsNo());
        // The sum is taken in 64 bits, so a huge start cannot wrap round and pass.
        if (uint64_t(p.mIndexStart) + p.mIndexCount > I)
            return fail("primitive %u draws indices %u+%u of %u", i, p.mIndexStart, p.mIndexCount, I);
    }
    // No seek is needed, as the reader already stands behind the primitives.
    if (B > 0 && !readExact(reader, mpBounds, 144ull * B)) return fail("the bound records are cut short");

    // 10. Resolved layouts and bound-record references.
    const sShader2* shaders = sShader2::getInstance();
    // Hands the bound records out in primitive order: counts of 2, 1 and 3 give references 0, 2
    // and 3.
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < N; ++i) {
        Primitive& p = mpPrimitives[i];
        // The first test refuses even a primitive with no records of its own once they are used
        // up, so mpBounds[cursor] below exists. With 3 records and the cursor at 2, a count of 2
        // fails because 2 > 1.
        if (cursor >= B || p.mBoundNum > B - cursor)
            return fail("primitive %u's bound records run past the %u records", i, B);
        if (p.sortsByOwnCentre() && J > 0 && mpBounds[cursor].mJoint >= J)
            return fail("primitive %u sorts by joint %u of %u", i, mpBounds[cursor].mJoint, J);
        // From here on the field holds the result of the shader lookup instead of the file's
        // value, or 0 without a shader system.
        p.mVertexLayout = shaders ? shaders->findShader(p.mVertexLayout) : 0;
        p.mBoundRef = cursor;
        cursor += p.mBoundNum;
    }

    // 11. Vertex data.
    if (V > 0) {
        if (!seekTo(reader, base, h.vertexOffset)) return fail("the vertex data is cut short");
        mpVertexBuffer = new nDraw::VertexBuffer(V, nDraw::Buffer::kUsageManaged, nullptr);
        void* memory = mpVertexBuffer ? mpVertexBuffer->lock(3) : nullptr;
        bool complete;
        if (memory) {
            complete = readExact(reader, memory, V);
            mpVertexBuffer->unlock();
        } else {
            // With no memory to fill, the data is still skipped, so a file that ends too early is
            // noticed here as well.
            reader.skip(V);
            complete = uint64_t(reader.tell()) - base == uint64_t(h.vertexOffset) + V;
        }
        if (!complete) return fail("the vertex data is cut short");
    }

    // 12. Indices, checked against the vertex data they reach.
    ModelTempBlock indices(2ull * I);
    if (I > 0) {
        if (!indices.data()) return fail("no memory for %u indices", I);
        if (!seekTo(reader, base, h.indexOffset) || !readExact(reader, indices.data(), 2ull * I))
            return fail("the indices are cut short");
    }
    // Null when there are no indices. Step 7 then allows only primitives with a count of zero, and
    // the loop skips those before reading.
    const auto* index16 = reinterpret_cast<const uint16_t*>(indices.data());
    std::vector<uint64_t> vertexEnd(N, 0);  // one past the last vertex each primitive reaches
    for (uint32_t i = 0; i < N; ++i) {
        const Primitive& p = mpPrimitives[i];
        // Even a primitive that draws nothing binds its stream at its offset.
        if (p.mVertexOffset > V) return fail("primitive %u starts past the %u bytes of vertex data", i, V);
        if (p.mIndexCount == 0) continue;
        // With base vertex 100 and largest index 23 the end is 124. At stride 32 and offset 64 the
        // primitive needs 64 + 124 * 32 = 4032 bytes. The end is kept because step 13 tests the
        // update positions with it.
        vertexEnd[i] = uint64_t(p.mBaseVertex) + largestIndex(index16, p.mIndexStart, p.mIndexCount) + 1;
        if (uint64_t(p.mVertexOffset) + vertexEnd[i] * p.getStride() > V)
            return fail("primitive %u reads vertices past the %u bytes of vertex data", i, V);
    }
    // Created even without indices, with size 0 and no initial data.
    mpIndexBuffer = new nDraw::IndexBuffer(2 * I, nDraw::Buffer::kUsageManaged, I > 0 ? indices.data() : nullptr);

    // 13. The vertex-update block.
    if (!seekTo(reader, base, h.updateOffset)) return fail("the vertex-update block is cut short");
    // Any value other than zero means that update data follows.
    const uint32_t present = reader.readU32();
    if (reader.hasFailed()) return fail("the vertex-update block is cut short");
    if (present) {
        const uint16_t width = reader.readU16();
        const uint16_t height = reader.readU16();
        if (reader.hasFailed()) return fail("the vertex-update block is cut short");
        if (width > kMaxUpdateTextureSize || height > kMaxUpdateTextureSize)
            return fail("update textures of %ux%u (at most %u)", width, height, kMaxUpdateTextureSize);
        if (N > 0) {
            // Lies outside the model's block, so unload has to free it separately.
            mpUpdateOffsets = static_cast<uint32_t*>(getDTIAllocator(&DTI)->allocate(4ull * N, 16));
            if (!mpUpdateOffsets) return fail("no memory for the update offsets");
            if (!readExact(reader, mpUpdateOffsets, 4ull * N)) return fail("the update offsets are cut short");
        }
        uint32_t sizes[2];
        // The order is that of the file, so sizes[0] belongs to the normals and sizes[1] to the
        // positions. Each size stands directly before its bytes.
        nDraw::VertexBuffer** streams[2] = {&mpNormalUpdate, &mpPositionUpdate};
        for (int s = 0; s < 2; ++s) {
            sizes[s] = reader.readU32();
            if (reader.hasFailed()) return fail("the update stream sizes are cut short");
            // Checked before the temporary block is requested, so a false size cannot ask for more
            // memory than the file could fill. An empty stream passes and leaves its buffer null.
            if (!blocks.take(uint64_t(reader.tell()) - base, sizes[s])) return fail("an update stream runs past the file");
            if (sizes[s] == 0) continue;
            ModelTempBlock data(sizes[s]);
            if (!data.data()) return fail("no memory for an update stream of %u bytes", sizes[s]);
            if (!readExact(reader, data.data(), sizes[s])) return fail("an update stream is cut short");
            *streams[s] = new nDraw::VertexBuffer(sizes[s], nDraw::Buffer::kUsageManaged, data.data());
        }
        for (uint32_t i = 0; i < N; ++i) {
            // An offset equal to the stream's size is accepted, but only a primitive that draws
            // nothing can keep it.
            if (mpUpdateOffsets[i] > sizes[1])
                return fail("primitive %u starts past the %u bytes of the update positions", i, sizes[1]);
            if (mpPrimitives[i].mIndexCount == 0) continue;
            if (uint64_t(mpUpdateOffsets[i]) + vertexEnd[i] * kPositionUpdateStride > sizes[1])
                return fail("primitive %u reads update positions past the %u bytes of the stream", i, sizes[1]);
        }
        // Stored after the checks, so a nonzero mUpdatePresent goes with offsets that have been
        // tested against the positions.
        mUpdateWidth = width;
        mUpdateHeight = height;
        mNormalUpdateSize = sizes[0];
        mPositionUpdateSize = sizes[1];
        mUpdatePresent = present;
    }
    return true;
}

// Looks for a material resource under the model's own path and resolves each material name in it.
// Call it once after a successful load: a second call without unload would overwrite pointers that
// still hold references.
bool rModel::completeLoad() {
    sResource* resources = sResource::getInstance();
    cResource* found = resources ? resources->getResource(&rMaterial::DTI, getPath(), 1) : nullptr;
    // A material file that is missing or failed to load counts as none.
    const bool usable = found && found->getDTI()->isKindOf(&rMaterial::DTI) && found->isLoaded() && found->isGood();
    mpMaterialResource = usable ? static_cast<rMaterial*>(found) : nullptr;
    // The lookup's reference is given back at once here; a usable resource keeps it until unload.
    if (found && !usable) found->release();
    // Short lists use the room inside the object, longer ones are allocated. unload tells them
    // apart by comparing the pointer with mMaterialRoom.
    if (mMaterialNum <= kMaterialRoom) {
        mpMaterials = mMaterialRoom;
    } else {
        mpMaterials = static_cast<nDraw::Material**>(
            getDTIAllocator(&DTI)->allocate(sizeof(nDraw::Material*) * mMaterialNum, 16));
        if (!mpMaterials) {
            // The primitives name materials beyond the room: the model cannot be drawn.
            mError = "no memory for the material list";
            std::fprintf(stderr, "rModel %s: %s\n", getPath(), mError.c_str());
            // Returns without unloading, so the loaded arrays and buffers stay until unload is
            // called.
            return false;
        }
    }
    const sShader2* shaders = sShader2::getInstance();
    nDraw::Material* nullMaterial = shaders ? shaders->getNullMaterial() : nullptr;
    for (uint32_t i = 0; i < mMaterialNum; ++i) {
        // A name that is not found falls back to the null material. The entry itself becomes null
        // if there is no null material or the reference is refused, so users of the list must
        // expect null entries.
        nDraw::Material* m = mpMaterialResource ? mpMaterialResource->findMaterial(getMaterialName(i)) : nullptr;
        if (!m) m = nullMaterial;
        if (m && !m->tryAddRef()) m = nullptr;
        mpMaterials[i] = m;
    }
    return true;
}

// Returns the model to its empty state and may be called again on an empty one. The materials go
// first because their loop needs mMaterialNum, which is zeroed further down. mError, the sphere,
// the box and the LOD distances keep their values.
void rModel::unload() {
    if (mpMaterials) {
        for (uint32_t i = 0; i < mMaterialNum; ++i) {
            if (mpMaterials[i]) mpMaterials[i]->release();
            mpMaterials[i] = nullptr;
        }
        if (mpMaterials != mMaterialRoom) getDTIAllocator(&DTI)->free(mpMaterials);
        mpMaterials = nullptr;
    }
    releaseBuffer(mpVertexBuffer);
    if (mpIndexBuffer) mpIndexBuffer->release();
    mpIndexBuffer = nullptr;
    if (mpMaterialResource) mpMaterialResource->release();
    mpMaterialResource = nullptr;
    // This one call frees all the arrays laid out by allocateBlock, so each pointer into the block
    // has to be cleared with it.
    if (mpBlock) getDTIAllocator(&DTI)->free(mpBlock);
    mpBlock = nullptr;
    mpJointInfo = nullptr;
    mpLocalBind = mpInverseBind = nullptr;
    mpPrimitives = nullptr;
    mpBounds = nullptr;
    mpParts = nullptr;
    mpMaterialNames = nullptr;
    // With the counts at zero, loops such as the one in findPrimitiveIndex end before they touch a
    // null array.
    mJointNum = mPrimitiveNum = mMaterialNum = mPartsNum = mBoundNum = 0;
    mIndexNum = mVertexNum = mPolygonNum = mVertexDataSize = 0;
    mUpdatePresent = 0;
    mUpdateWidth = mUpdateHeight = 0;
    mNormalUpdateSize = mPositionUpdateSize = 0;
    releaseBuffer(mpNormalUpdate);
    releaseBuffer(mpPositionUpdate);
    if (mpUpdateOffsets) getDTIAllocator(&DTI)->free(mpUpdateOffsets);
    mpUpdateOffsets = nullptr;
    std::memset(mJointNoTable, kNoJoint, sizeof(mJointNoTable));
    mVertexOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    mVertexScale = 1.0f;
}

// Returns the first primitive with this parts number. The result 0 also stands for no match and
// for an empty model, so a caller that must tell them apart has to check the count and the parts
// number itself.
uint32_t rModel::findPrimitiveIndex(uint32_t partsNo) const {
    for (uint32_t i = 0; i < mPrimitiveNum; ++i) {
        if (mpPrimitives[i].getPartsNo() == partsNo) return i;
    }
    return 0;
}

// Replaces whatever was loaded with joints alone. Counts above kMaxJoints are reduced to it, and
// if the allocation fails the model stays empty.
void rModel::setJointCount(uint32_t count) {
    unload();
    count = std::min(count, kMaxJoints);
    if (!allocateBlock(count, 0, 0, 0, 0)) return;
    for (uint32_t j = 0; j < count; ++j) {
        // Each joint becomes a root with identity matrices and no mirror partner. Joint number j
        // maps to index j: a count of 3 fills entries 0, 1 and 2, and the rest keep the kNoJoint
        // that unload wrote.
        mpLocalBind[j] = JxMatrix44::identity();
        mpInverseBind[j] = JxMatrix44::identity();
        mpJointInfo[j].mNo = uint8_t(j);
        mpJointInfo[j].mParent = kNoJoint;
        mpJointInfo[j].mSymmetry = kNoJoint;
        mJointNoTable[j] = uint8_t(j);
    }
}
