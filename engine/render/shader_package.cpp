/*
 * Turns a shader package image into programs that can be looked up by key. load reads the stream,
 * parse copies and checks the table block and builds records, used lists and node chains, and
 * createObjects then makes device objects from the code in the body and stores their pointers in
 * the programs. findRecord and findRecordPair walk the chains that parse built. The programs point
 * into the package's own vectors, so they are valid only until the next unload, load or parse.
 */
#include "engine/render/shader_package.h"

#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_system.h"

using namespace shader_keys;

JX_DEFINE_CLASS(rShaderPackage, cResource, 0);

namespace {

// Ends the chains in mBucketFirst and mChainNext. Zero cannot do this as it does in the file,
// because position 0 of mNodes is a real node.
constexpr uint32_t kNoNode = ~0u;

// Returns false in every case so that a caller can report and leave in one statement; `error` may
// be null.
bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Counts of a stage's count word: descriptors, and the sum of its kinds.
uint32_t descriptorCount(uint32_t countWord) { return countWord & 0xFF; }
// Adds the five kind counts. For 0x00001102 these are 1 sampler and 1 float range, and the sum 2
// equals the low byte, as parse requires.
uint32_t kindSum(uint32_t countWord) {
    return ((countWord >> 8) & 0xF) + ((countWord >> 12) & 0x7F) + ((countWord >> 19) & 0xF) +
           ((countWord >> 23) & 0x1F) + (countWord >> 28);
}

// Every used-list place a stage's descriptors name lies below `used`.
bool placesInside(const uint32_t* words, uint32_t countWord, uint32_t used) {
    const uint32_t samplers = (countWord >> 8) & 0xF;
    const uint32_t numeric = ((countWord >> 12) & 0x7F) + ((countWord >> 19) & 0xF) +
                             ((countWord >> 23) & 0x1F);
    const uint32_t sizes = countWord >> 28;
    // Runs on through the three loops, since a stage's words lie as samplers, then numeric ranges,
    // then texture sizes. A sampler word names two places of ten bits each, a numeric word one of
    // five bits, a size word one of seven bits.
    uint32_t i = 0;
    for (uint32_t k = 0; k < samplers; ++k, ++i)
        if (((words[i] >> 12) & 0x3FF) >= used || (words[i] >> 22) >= used) return false;
    for (uint32_t k = 0; k < numeric; ++k, ++i)
        if (((words[i] >> 1) & 0x1F) >= used) return false;
    for (uint32_t k = 0; k < sizes; ++k, ++i) {
        const uint32_t place = (words[i] >> 1) & 0x7F;
        // Place 0 passes even with an empty used list; for the other kinds it must lie inside the
        // list.
        if (place != 0 && place >= used) return false;
    }
    return true;
}

}  // namespace

rShaderPackage::rShaderPackage() { setAttr(kAttrNative); }

rShaderPackage::~rShaderPackage() { rShaderPackage::unload(); }

void rShaderPackage::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    // The list gets the addresses of the header fields, so it shows the header read last. unload
    // does not reset those fields.
    list->addVariable(this, "ShaderNum", kJxPropU16, &mHeader.ShaderNum, 0x0001);
    list->addVariable(this, "VertexShaderNum", kJxPropU16, &mHeader.VertexShaderNum, 0x0001);
    list->addVariable(this, "PixelShaderNum", kJxPropU16, &mHeader.PixelShaderNum, 0x0001);
    list->addVariable(this, "GeometryShaderNum", kJxPropU16, &mHeader.GeometryShaderNum, 0x0001);
    list->addVariable(this, "InputLayoutNum", kJxPropU16, &mHeader.InputLayoutNum, 0x0001);
    list->addVariable(this, "ShaderTableNum", kJxPropU32, &mHeader.ShaderTableNum, 0x0001);
    list->addVariable(this, "BodySize", kJxPropU32, &mHeader.BodySize, 0x0001);
}

void rShaderPackage::unload() {
    // The programs go first because they hold raw pointers into the shaders, declarations, table
    // and used lists cleared after them. Calling this on an empty package does nothing further, so
    // parse and load both start with it.
    mPrograms.clear();
    mVertexShaders.clear();
    mPixelShaders.clear();
    mDeclarations.clear();
    mTable.clear();
    mTableBytes = 0;
    mVertexEntries.clear();
    mPixelEntries.clear();
    mLayouts.clear();
    mRecords.clear();
    mNodes.clear();
    mBucketFirst.clear();
    mChainNext.clear();
    mUsedLists.clear();
}

uint32_t rShaderPackage::tableWord(uint32_t position) const {
    uint32_t v;
    // `position` is a byte offset from the end of the file header. The copy allows unaligned
    // offsets, but nothing is range-checked here: callers must have proved that the four bytes lie
    // inside the table.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(mTable.data()) + position, 4);
    return v;
}

bool rShaderPackage::parse(const uint8_t* data, size_t size, uint32_t stamp,
                           uint32_t entryCount, std::string* error) {
    // Works without a device, as the body is not read here. `stamp` must match the package's
    // version word, and `entryCount` bounds the entries that used lists may name.
    unload();
    // Failures below leave through this, so a refused image leaves no half-built tables for the
    // look-ups to find.
    auto reject = [&](std::string why) {
        unload();
        return fail(error, std::move(why));
    };
    if (!data || size < kPackageHeaderSize) return reject("short header");
    std::memcpy(&mHeader, data, sizeof(mHeader));
    const Header& h = mHeader;
    if (h.magic != kPackageMagic) return reject("bad magic");
    if (h.version != stamp) return reject("built for another shader file");
    if (h.headerSize != kPackageHeaderSize) return reject("bad header size");
    // tableSize counts the file header too. The sum is taken in 64 bits so that two large sizes
    // cannot wrap round to the real file size.
    if (h.tableSize < kPackageHeaderSize || uint64_t(h.tableSize) + h.BodySize != size)
        return reject("file size differs from table size + body size");

    mTableBytes = h.tableSize - kPackageHeaderSize;
    // Covers the seven offsets, the bucket heads and the records, which are then read without
    // further checks. Ten records need 0x401C + 360 = 16772 bytes.
    if (mTableBytes < kPackageRecordOffset + uint64_t(kPackageRecordSize) * h.ShaderNum)
        return reject("table block too small");
    // Rounded up to whole words, with any spare bytes zero. Word storage also lets programs point
    // straight at their binding words.
    mTable.assign((mTableBytes + 3) / 4, 0);
    std::memcpy(mTable.data(), data + kPackageHeaderSize, mTableBytes);
    auto inside = [&](uint64_t offset, uint64_t bytes) { return offset + bytes <= mTableBytes; };

    uint32_t offsets[7];
    for (uint32_t i = 0; i < 7; ++i) {
        offsets[i] = tableWord(4 * i);
        // Shows only that the start lies inside; each array's extent is checked where its count is
        // known. Offset 0 stands for an absent array.
        if (offsets[i] >= mTableBytes) return reject("offset outside the table");
    }
    const uint32_t arrayA = offsets[0], arrayB = offsets[1], layouts = offsets[2];
    const uint32_t vertexShaders = offsets[3], pixelShaders = offsets[4], nodes = offsets[6];

    // Shader and layout entries.
    auto readEntries = [&](uint32_t at, uint32_t count, std::vector<ShaderEntry>& out) {
        if (count && (at == 0 || !inside(at, uint64_t(kPackageShaderEntrySize) * count)))
            return false;
        out.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = {tableWord(at + 12 * i), tableWord(at + 12 * i + 4), tableWord(at + 12 * i + 8)};
            // The offset counts from the start of the body. It is not checked for ids that hold no
            // shader, and createObjects skips those entries as well.
            if (out[i].id >= kMinShaderId && out[i].offset >= h.BodySize) return false;
        }
        return true;
    };
    if (!readEntries(vertexShaders, h.VertexShaderNum, mVertexEntries))
        return reject("bad vertex-shader entries");
    if (!readEntries(pixelShaders, h.PixelShaderNum, mPixelEntries))
        return reject("bad pixel-shader entries");
    if (h.InputLayoutNum &&
        (layouts == 0 || !inside(layouts, uint64_t(kPackageLayoutEntrySize) * h.InputLayoutNum)))
        return reject("bad input-layout entries");
    mLayouts.resize(h.InputLayoutNum);
    for (uint32_t i = 0; i < h.InputLayoutNum; ++i) {
        for (uint32_t k = 0; k < 4; ++k) mLayouts[i].ids[k] = tableWord(layouts + 24 * i + 4 * k);
        mLayouts[i].fifth = tableWord(layouts + 24 * i + 16);
    }

    // Records.
    mRecords.resize(h.ShaderNum);
    mUsedLists.resize(h.ShaderNum);
    for (uint32_t r = 0; r < h.ShaderNum; ++r) {
        RecordInfo& record = mRecords[r];
        for (uint32_t w = 0; w < 9; ++w)
            record.words[w] = tableWord(kPackageRecordOffset + kPackageRecordSize * r + 4 * w);
        const uint32_t* w = record.words;
        const std::string which = "record " + std::to_string(r) + ": ";
        const uint32_t vertexCount = descriptorCount(w[2]);
        const uint32_t bindings = vertexCount + descriptorCount(w[3]);
        // placesInside steps by the kind counts while the range check below uses the descriptor
        // counts. They must agree, or the walk could leave the checked words.
        if (kindSum(w[2]) != vertexCount || kindSum(w[3]) != descriptorCount(w[3]))
            return reject(which + "count words disagree");
        // Array A must be word-aligned because it is used through a word pointer. Array B is read
        // with tableWord and may start at any byte.
        if (bindings && (arrayA == 0 || arrayA % 4 != 0 ||
                         !inside(arrayA + 4ull * w[1], 4ull * bindings)))
            return reject(which + "bindings outside the table");
        if (w[8] && (arrayB == 0 || !inside(arrayB + 4ull * w[7], 4ull * w[8])))
            return reject(which + "used list outside the table");
        if (w[8] > kMaxEntries) return reject(which + "used list too long");
        std::vector<uint16_t>& used = mUsedLists[r];
        used.resize(w[8]);
        for (uint32_t k = 0; k < w[8]; ++k) {
            const uint32_t entry = tableWord(arrayB + 4 * (w[7] + k));
            if (entry >= entryCount) return reject(which + "used list names no entry");
            used[k] = uint16_t(entry);
        }
        if (bindings) {
            // w[1] counts words, not bytes: with array A at 0x5000 and w[1] = 10, the bindings
            // start at table word 5120 + 10 = 5130. The pixel stage's words follow the vertex
            // stage's.
            const uint32_t* words = mTable.data() + arrayA / 4 + w[1];
            if (!placesInside(words, w[2], w[8]) ||
                !placesInside(words + vertexCount, w[3], w[8]))
                return reject(which + "binding names a place beyond the used list");
        }
        // createObjects and sameProgram index by these words without testing them again. A program
        // without one of the shaders must therefore still name an entry, one whose id is below
        // kMinShaderId.
        if (w[4] >= h.VertexShaderNum || w[5] >= h.PixelShaderNum || w[6] >= h.InputLayoutNum)
            return reject(which + "entry index out of range");
    }

    // Chains: every node inside, every chain ending, no node in two places.
    const uint64_t nodeCapacity = nodes ? (mTableBytes - nodes) / kPackageNodeSize : 0;
    // Shared by all the buckets, so it catches both a chain that loops and two chains that join,
    // and it bounds the walk by the table's size.
    std::vector<bool> seen(size_t(nodeCapacity), false);
    mBucketFirst.assign(kPackageBuckets, kNoNode);
    for (uint32_t bucket = 0; bucket < kPackageBuckets; ++bucket) {
        uint32_t node = tableWord(kPackageBucketOffset + 4 * bucket);
        uint32_t previous = kNoNode;
        // Index 0 ends a chain in the file, so node 0 of the array cannot be reached.
        while (node != 0) {
            if (node >= nodeCapacity || seen[node]) return reject("bad node chain");
            seen[node] = true;
            const uint32_t at = nodes + kPackageNodeSize * node;
            // Words 0, 1 and 3 of the node; word 2 is the index of the next node, read at the end
            // of the loop.
            const Node entry{tableWord(at), tableWord(at + 4), tableWord(at + 12)};
            if ((entry.recordIndex & ~kPackageHiddenRecord) >= h.ShaderNum)
                return reject("node names no record");
            // Nodes are renumbered in the order they are met, so the chains link positions in
            // mNodes and look-ups no longer touch the table.
            const uint32_t position = uint32_t(mNodes.size());
            mNodes.push_back(entry);
            mChainNext.push_back(kNoNode);
            if (previous == kNoNode)
                mBucketFirst[bucket] = position;
            else
                mChainNext[previous] = position;
            previous = position;
            node = tableWord(at + 8);
        }
    }

    // Programs without device objects.
    mPrograms.resize(h.ShaderNum);
    for (uint32_t r = 0; r < h.ShaderNum; ++r) {
        const uint32_t* w = mRecords[r].words;
        cDraw::Program& p = mPrograms[r];
        p.flags = w[0];
        p.bindings = arrayA ? mTable.data() + arrayA / 4 + w[1] : nullptr;
        p.vertexCountWord = w[2];
        p.pixelCountWord = w[3];
        p.slots = mUsedLists[r].data();
        p.slotCount = w[8];
    }
    return true;
}

// Needs a successful parse first, and `body` must stay readable for the whole call. Returns false
// only when there is no shader system.
bool rShaderPackage::createObjects(const uint8_t* body, uint32_t bodySize) {
    sShader2* system = sShader2::getInstance();
    if (!system) return false;
    auto code = [&](const ShaderEntry& e) {
        sShader2::CodeBlock block;
        block.id = e.id;
        block.hash = e.hash;
        if (e.id >= kMinShaderId && e.offset < bodySize) {
            block.bytes = body + e.offset;
            // Entries store no code size, so a block reaches from its offset to the end of the
            // body.
            block.size = bodySize - e.offset;
        }
        return block;
    };
    mDeclarations.resize(mLayouts.size());
    for (size_t i = 0; i < mLayouts.size(); ++i) {
        // Replaces the file's ids in place with what findShader returns, leaving 0 as it is. A
        // second run without a new parse would pass findShader its own results.
        for (uint32_t& id : mLayouts[i].ids) id = id ? system->findShader(id) : 0;
        mDeclarations[i] = system->createVertexDeclaration(mLayouts[i].ids);
    }
    mVertexShaders.resize(mVertexEntries.size());
    // Entries that hold no shader keep their empty slot, so the indices still match the records
    // and the programs get a null pointer there.
    for (size_t i = 0; i < mVertexEntries.size(); ++i)
        if (mVertexEntries[i].id >= kMinShaderId)
            mVertexShaders[i] = system->createVertexShader(code(mVertexEntries[i]));
    mPixelShaders.resize(mPixelEntries.size());
    for (size_t i = 0; i < mPixelEntries.size(); ++i)
        if (mPixelEntries[i].id >= kMinShaderId)
            mPixelShaders[i] = system->createPixelShader(code(mPixelEntries[i]));
    for (size_t r = 0; r < mPrograms.size(); ++r) {
        const uint32_t* w = mRecords[r].words;
        mPrograms[r].vertexShader = mVertexShaders[w[4]].get();
        mPrograms[r].pixelShader = mPixelShaders[w[5]].get();
        mPrograms[r].declaration = mDeclarations[w[6]].get();
    }
    return true;
}

bool rShaderPackage::load(JxStream* stream) {
    unload();
    mLoadError.clear();
    sShader2* system = sShader2::getInstance();
    // The shader file must be present first, since parse compares the package with its stamp and
    // entry count.
    if (!stream || !system || !system->getFileView()) {
        mLoadError = "no shader system";
        return false;
    }
    std::vector<uint8_t> image;
    if (!readStreamRest(*stream, image)) {
        mLoadError = "short read";
        return false;
    }
    if (!parse(image.data(), image.size(), system->getFileStamp(), system->getEntryCount(),
               &mLoadError))
        return false;
    // The body begins at tableSize because that size includes the header. `image` is freed on
    // return, which is fine for the programs since parse copied the table they point into.
    return createObjects(image.data() + mHeader.tableSize, mHeader.BodySize);
}

const rShaderPackage::Node* rShaderPackage::findNode(uint32_t id) const {
    if (mBucketFirst.empty()) return nullptr;
    // The low 12 bits of the id choose the bucket: 0x12345678 is looked for in bucket 0x678. The
    // first node with the id is returned whatever its check word or hidden bit.
    for (uint32_t at = mBucketFirst[id & 0xFFF]; at != kNoNode; at = mChainNext[at])
        if (mNodes[at].id == id) return &mNodes[at];
    return nullptr;
}

const cDraw::Program* rShaderPackage::findRecord(uint32_t id) const {
    if (id == 0) return nullptr;
    const Node* node = findNode(id);
    // Only the first node with this id counts: if it is hidden the answer is null, and the rest of
    // the chain is not searched.
    if (!node || (node->recordIndex & kPackageHiddenRecord)) return nullptr;
    return &mPrograms[node->recordIndex];
}

const cDraw::Program* rShaderPackage::findRecordPair(uint32_t id, uint32_t check) const {
    if ((id == 0 && check == 0) || mBucketFirst.empty()) return nullptr;
    // Matching both words also finds hidden records, so the hidden bit has to be masked off before
    // indexing.
    for (uint32_t at = mBucketFirst[id & 0xFFF]; at != kNoNode; at = mChainNext[at])
        if (mNodes[at].id == id && mNodes[at].check == check)
            return &mPrograms[mNodes[at].recordIndex & ~kPackageHiddenRecord];
    return nullptr;
}

// Compares contents rather than positions, so the same program may sit at different indices in the
// two packages. Record indices may carry the hidden bit; one out of range gives false.
bool rShaderPackage::sameProgram(const rShaderPackage& a, uint32_t ra, const rShaderPackage& b,
                                 uint32_t rb) {
    ra &= ~kPackageHiddenRecord;
    rb &= ~kPackageHiddenRecord;
    if (ra >= a.mPrograms.size() || rb >= b.mPrograms.size()) return false;
    const cDraw::Program& pa = a.mPrograms[ra];
    const cDraw::Program& pb = b.mPrograms[rb];
    if (pa.flags != pb.flags || pa.vertexCountWord != pb.vertexCountWord ||
        pa.pixelCountWord != pb.pixelCountWord || pa.slotCount != pb.slotCount)
        return false;
    // The count words were found equal above, so the lengths taken from `a` hold for `b` too.
    const uint32_t bindings = descriptorCount(pa.vertexCountWord) + descriptorCount(pa.pixelCountWord);
    if (bindings && std::memcmp(pa.bindings, pb.bindings, 4 * bindings) != 0) return false;
    if (pa.slotCount && std::memcmp(pa.slots, pb.slots, 2 * pa.slotCount) != 0) return false;
    const uint32_t* wa = a.mRecords[ra].words;
    const uint32_t* wb = b.mRecords[rb].words;
    const ShaderEntry& va = a.mVertexEntries[wa[4]];
    const ShaderEntry& vb = b.mVertexEntries[wb[4]];
    const ShaderEntry& qa = a.mPixelEntries[wa[5]];
    const ShaderEntry& qb = b.mPixelEntries[wb[5]];
    // Shader code is compared by id and code hash; the code bytes are not kept after loading.
    if (va.id != vb.id || va.hash != vb.hash || qa.id != qb.id || qa.hash != qb.hash) return false;
    // The 16 bytes are the four layout ids; the fifth word is left out. createObjects rewrites
    // these ids, so both packages should have reached the same stage of loading.
    return std::memcmp(a.mLayouts[wa[6]].ids, b.mLayouts[wb[6]].ids, 16) == 0;
}
