// libFuzzer target: a chain job over blocks cut from arbitrary bytes (settings, a header block
// with its node parameters, node states, joint map, matrix records, colliders and their shape
// blocks), with a fuzzed kind and flags. chainCheckBlocks either refuses the set or the job
// runs up to seven frames over it; every shape copy a run fetched is freed by its finish.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/model/chain/chain_sim_job.h"

namespace {

class ChainFuzzBytes {
public:
    ChainFuzzBytes(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    // Copies n bytes (zero past the end).
    void take(void* out, size_t n) {
        std::memset(out, 0, n);
        const size_t k = mPos < mSize ? (mSize - mPos < n ? mSize - mPos : n) : 0;
        if (k) std::memcpy(out, mData + mPos, k);
        mPos += k;
    }
    uint8_t u8() {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    uint16_t u16() {
        uint16_t v = 0;
        take(&v, 2);
        return v;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

void chainFuzzCheck(bool condition, int line) {
    if (!condition) {
        std::fprintf(stderr, "chain_sim_job_fuzz: check failed at line %d\n", line);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    ChainFuzzBytes in(data, size);
    ChainSimSettings settings;
    in.take(&settings, sizeof(settings));
    const uint32_t headerBytes = 32u + in.u16() % 2048u;
    std::vector<uint32_t> header((headerBytes + 3) / 4);
    in.take(header.data(), headerBytes);
    const uint32_t stateNum = in.u8();
    std::vector<ChainNodeState> states(stateNum ? stateNum : 1);
    in.take(states.data(), sizeof(ChainNodeState) * stateNum);
    uint8_t jointMap[256];
    in.take(jointMap, sizeof(jointMap));
    const uint32_t matrixNum = 1u + in.u8() % 64u;
    std::vector<ChainJointRecord> animated(matrixNum);
    in.take(animated.data(), sizeof(ChainJointRecord) * matrixNum);
    std::vector<ChainJointRecord> result = animated;
    const uint32_t colliderNum = in.u8() % 9u;
    std::vector<ChainCollider> colliders(colliderNum ? colliderNum : 1);
    std::vector<ChainShapeOBB> shapes(colliderNum ? colliderNum : 1);
    for (uint32_t k = 0; k < colliderNum; ++k) {
        in.take(&colliders[k], sizeof(ChainCollider));
        in.take(&shapes[k], sizeof(ChainShapeOBB));
        colliders[k].mpShape = (in.u8() & 0x80) ? nullptr : &shapes[k];
    }
    ChainColliderAttr attr;
    in.take(&attr, sizeof(attr));
    const uint8_t control = in.u8();
    const uint32_t frames = 1u + (control >> 5);

    cChainJob job;
    job.setBehavior(1);
    job.setInput(0, &settings);
    job.setInput(1, header.data());
    job.setInput(2, jointMap);
    job.setInput(3, &attr);
    job.setInput(4, colliderNum ? colliders.data() : nullptr);
    job.setInput(5, states.data());
    job.setOutput(0, animated.data());
    job.setOutput(1, result.data());
    job.mKind = control % 6u;
    job.mMoveColliders = (control >> 3) & 1u;
    job.mCollision = (control >> 4) & 1u;
    JxRandom random(control);
    job.setRandom(&random);
    // Keep a run within a fuzzing budget: few sub-steps.
    ChainBlockLimits limits{stateNum, matrixNum, headerBytes, colliderNum, 4};
    if (chainCheckBlocks(job, limits) != ChainBlockError::kNone) return 0;
    for (uint32_t f = 0; f < frames; ++f) {
        job.reset();
        job.run();
        job.finish();
        chainFuzzCheck(job.getShapeCopyBlocks() == 0, __LINE__);
        chainFuzzCheck(job.mppShapeCopies == nullptr, __LINE__);
    }
    return 0;
}
