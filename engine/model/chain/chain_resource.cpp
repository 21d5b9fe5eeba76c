/*
 * Loads, checks and holds the chain settings and the collision shapes. Both loads empty the object
 * first, then check a fixed header before allocating by the size it gives. A settings block,
 * whether read from a stream or copied by setBlock, passes through adopt, so both sources meet the
 * same checks. The members describe new data only once every step that can fail is over. The stamp
 * comes last, from one counter that both classes share.
 */
#include "engine/model/chain/chain_resource.h"

#include <atomic>
#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/type_record.h"

JX_DEFINE_CLASS(rChainSetting, cResource, 0);
JX_DEFINE_CLASS(rChainShape, cResource, 0);

namespace {

std::atomic<uint32_t> gChainStamp{0};

// Exactly n bytes from the stream, or false.
bool readExact(JxStream* stream, void* out, uint32_t n) {
    auto* p = static_cast<uint8_t*>(out);
    uint32_t got = 0;
    while (got < n) {
        const uint32_t r = stream->read(p + got, n - got);
        // A stream may return fewer bytes than asked, so the loop goes on until n are in. Zero
        // means no progress, and a count above the request would carry got past n.
        if (r == 0 || r > n - got) return false;
        got += r;
    }
    return true;
}

// The stream's remaining bytes are fewer than n (when it can tell its size).
bool streamTooShort(JxStream* stream, uint32_t n) {
    const uint32_t size = stream->getSize();
    // A size of 0 is taken as unknown, which leaves a short file to be caught by readExact.
    if (size == 0) return false;
    const uint32_t at = stream->tell();
    // The position is compared first because size - at would wrap. With size 100, position 16 and
    // n 92, only 84 bytes remain, so the stream is too short.
    return at > size || size - at < n;
}

}  // namespace

namespace chain_resource {

uint32_t nextStamp() {
    // fetch_add returns the old value, so the first stamp is 1. When the counter wraps to 0
    // another is drawn, which keeps 0 for an object that has not yet loaded. Relaxed order is
    // enough, as only distinct values matter.
    uint32_t s = gChainStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    if (s == 0) s = gChainStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    return s;
}

rChainSetting* asChainSetting(cResource* resource) {
    // static_cast checks nothing at run time, so the type record has to be asked first.
    if (!resource || !resource->getDTI()->isKindOf(&rChainSetting::DTI)) return nullptr;
    return static_cast<rChainSetting*>(resource);
}

rChainShape* asChainShape(cResource* resource) {
    if (!resource || !resource->getDTI()->isKindOf(&rChainShape::DTI)) return nullptr;
    return static_cast<rChainShape*>(resource);
}

}  // namespace chain_resource

// rChainSetting

// The chain files live under the native folder.
rChainSetting::rChainSetting() { setAttr(kAttrNative); }

rChainSetting::~rChainSetting() { rChainSetting::unload(); }

// mpChains and mppNodes point into mpBlock, so there is one allocation to free and all of them
// must be cleared with it. The stamp is kept. Calling this again does no harm.
void rChainSetting::unload() {
    if (mpBlock) jxFreeFor(DTI, mpBlock);
    mpBlock = nullptr;
    mBlockSize = 0;
    mpChains = nullptr;
    mChainNum = 0;
    std::memset(mppNodes, 0, sizeof mppNodes);
}

void rChainSetting::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mChainNum", kJxPropU32, &mChainNum, 0x1);
    list->addVariable(this, "mStamp", kJxPropU32, &mStamp, 0x1);
}

const ChainNodeInfoRecord* rChainSetting::getNode(uint32_t chain, uint32_t node) const {
    if (chain >= mChainNum || node >= mpChains[chain].nodeNum) return nullptr;
    return &mppNodes[chain][node];
}

// Checks the block and takes it over (freed on failure).
bool rChainSetting::adopt(uint8_t* block, uint32_t size, uint32_t chainNum) {
    auto fail = [&] {
        if (block) jxFreeFor(DTI, block);
        return false;
    };
    // The chain table must fit in the block before any record in it is read.
    if (chainNum > kMaxChains || uint64_t(chainNum) * sizeof(ChainInfoRecord) > size) return fail();
    auto* chains = reinterpret_cast<ChainInfoRecord*>(block);
    const ChainNodeInfoRecord* nodes[kMaxChains] = {};
    for (uint32_t c = 0; c < chainNum; ++c) {
        const ChainInfoRecord& ci = chains[c];
        // Offsets count from the chain's own record: chain 1 with nodeOffset 100 starts at 32 +
        // 100 = 132, and two nodes end at 316. The sums are 64-bit, so a huge offset cannot wrap
        // back into range.
        const uint64_t start = uint64_t(c) * sizeof(ChainInfoRecord) + ci.nodeOffset;
        const uint64_t end = start + uint64_t(ci.nodeNum) * sizeof(ChainNodeInfoRecord);
        // A record is 92 bytes, a multiple of 4, so aligning the first node aligns the rest.
        if ((start & 3) != 0 || end > size) return fail();
        const auto* n = reinterpret_cast<const ChainNodeInfoRecord*>(block + start);
        for (uint32_t i = 0; i < ci.nodeNum; ++i) {
            // Must precede the link loop, since linkJointNo has just four entries.
            if (n[i].linkNum > kMaxLinks) return fail();
            for (uint32_t j = 0; j < n[i].linkNum; ++j) {
                // A link names a joint another node of the same chain carries.
                bool found = false;
                for (uint32_t k = 0; k < ci.nodeNum && !found; ++k) {
                    // A node cannot satisfy its own link. Links are single bytes, so only the low
                    // byte of jointNo counts: 0x0110 matches link 0x10.
                    found = k != i && (n[k].jointNo & 0xff) == n[i].linkJointNo[j];
                }
                if (!found) return fail();
            }
        }
        nodes[c] = n;
    }
    unload();
    mpBlock = block;
    mBlockSize = size;
    mpChains = chains;
    mChainNum = chainNum;
    std::memcpy(mppNodes, nodes, sizeof nodes);
    mStamp = chain_resource::nextStamp();
    return true;
}

// The old contents go first, so a refused block also loses what was held before.
bool rChainSetting::setBlock(const void* block, uint32_t size, uint32_t chainNum) {
    unload();
    if (size > kMaxBlock || (size != 0 && !block)) return false;
    // An empty block still gets 16 bytes, so that a null pointer can only mean the allocation
    // failed.
    auto* copy = static_cast<uint8_t*>(jxAllocateFor(DTI, size ? size : 16));
    if (!copy) return false;
    if (size) std::memcpy(copy, block, size);
    return adopt(copy, size, chainNum);
}

bool rChainSetting::load(JxStream* stream) {
    unload();
    if (!stream) return false;
    uint32_t header[4] = {};
    if (!readExact(stream, header, sizeof header)) return false;
    if (header[0] != kMagic || header[1] != kVersion || header[2] > kMaxChains || header[3] > kMaxBlock) {
        return false;
    }
    // Spares an allocation of up to 16 MiB for a truncated file.
    if (streamTooShort(stream, header[3])) return false;
    auto* block = static_cast<uint8_t*>(jxAllocateFor(DTI, header[3] ? header[3] : 16));
    if (!block) return false;
    if (header[3] && !readExact(stream, block, header[3])) {
        jxFreeFor(DTI, block);
        return false;
    }
    // Adopt now owns the block and frees it on refusal, so nothing is freed here.
    return adopt(block, header[3], header[2]);
}

// rChainShape

rChainShape::rChainShape() { setAttr(kAttrNative); }

rChainShape::~rChainShape() { rChainShape::unload(); }

void rChainShape::unload() {
    if (mpShapes) jxFreeFor(DTI, mpShapes);
    mpShapes = nullptr;
    mShapeNum = 0;
}

void rChainShape::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mShapeNum", kJxPropU32, &mShapeNum, 0x1);
    list->addVariable(this, "mStamp", kJxPropU32, &mStamp, 0x1);
}

// A count of 0 succeeds with a null array and still takes a new stamp.
bool rChainShape::setShapes(const ChainShapeInfoRecord* shapes, uint32_t count) {
    unload();
    if (count > kMaxShapes || (count && !shapes)) return false;
    if (count) {
        mpShapes = static_cast<ChainShapeInfoRecord*>(jxAllocateFor(DTI, count * sizeof(ChainShapeInfoRecord)));
        if (!mpShapes) return false;
        std::memcpy(mpShapes, shapes, count * sizeof(ChainShapeInfoRecord));
    }
    mShapeNum = count;
    mStamp = chain_resource::nextStamp();
    return true;
}

bool rChainShape::load(JxStream* stream) {
    unload();
    if (!stream) return false;
    uint32_t header[3] = {};
    if (!readExact(stream, header, sizeof header)) return false;
    if (header[0] != kMagic || header[1] != kVersion || header[2] > kMaxShapes) return false;
    // Cannot overflow: at most 4096 * 64 = 262144 bytes.
    const uint32_t bytes = header[2] * uint32_t(sizeof(ChainShapeInfoRecord));
    if (streamTooShort(stream, bytes)) return false;
    if (header[2]) {
        // Held in a local until the read is complete, so a failure leaves the resource empty.
        auto* shapes = static_cast<ChainShapeInfoRecord*>(jxAllocateFor(DTI, bytes));
        if (!shapes) return false;
        if (!readExact(stream, shapes, bytes)) {
            jxFreeFor(DTI, shapes);
            return false;
        }
        mpShapes = shapes;
    }
    mShapeNum = header[2];
    mStamp = chain_resource::nextStamp();
    return true;
}
