// libFuzzer target: byte 0 picks one of the eleven constraint resource kinds, the rest is its
// file. A load either fails (the resource reset: no arrays) or succeeds with arrays that match
// their counts; a loaded resource is applied to a unit of its kind on a 20-joint model that is
// then evaluated and moved for three frames.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/constraint/cns_fuzz_support.h"

namespace {

#define cnsResourceCheck(condition) ((condition) ? (void)0 : cns_fuzz::failed("constraint_resource_fuzz", __LINE__))

// Pairs the factory of a resource class with the factory of the unit that takes it. A null
// makeUnit means the kind is only loaded and checked, never applied.
struct Kind {
    cResource* (*makeResource)();
    uConstraint* (*makeUnit)();
};

template <class R>
cResource* makeR() {
    return new R;
}
template <class U>
uConstraint* makeU() {
    return new U;
}

const Kind kKinds[] = {
    {makeR<rCnsLookAtEyeball>, makeU<uCnsLookAtEyeball>}, {makeR<rCnsTinyChain>, nullptr},
    {makeR<rCnsParentN>, makeU<uCnsParentN>},             {makeR<rCnsParent>, makeU<uCnsParent>},
    {makeR<rCnsLookAt>, makeU<uCnsLookAt>},               {makeR<rCnsScaleNormalize>, makeU<uCnsScaleNormalize>},
    {makeR<rCnsRotateLimit>, makeU<uCnsRotateLimit>},     {makeR<rCnsMatrix>, makeU<uCnsMatrix>},
    {makeR<rCnsJointOffset>, makeU<uCnsJointOffset>},     {makeR<rCnsTinyIK>, makeU<uCnsTinyIK>},
    {makeR<rCnsIK>, makeU<uCnsIK>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is needed to pick the kind, so empty input is turned away. Input above 65536
    // bytes is skipped too.
    if (size < 1 || size > (1u << 16)) return 0;
    static rModel* shape = cns_fuzz::twentyJointModel();
    cnsResourceCheck(shape != nullptr);
    // The modulo lets every byte value name a table row: with eleven rows, byte 12 gives 12 % 11 =
    // 1, the rCnsTinyChain row.
    const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    std::vector<uint8_t> bytes(data + 1, data + size);
    cResource* res = kind.makeResource();
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    const bool loaded = res->load(&stream);
    if (auto* chain = dynamic_cast<rCnsTinyChain*>(res)) {
        if (!loaded) cnsResourceCheck(!chain->mpGroups && !chain->mpNodes);
        if (loaded) {
            cnsResourceCheck(chain->mChain.groupNum <= kCnsMaxFileGroups && chain->mChain.nodeNum <= kCnsMaxFileNodes);
            cnsResourceCheck((chain->mChain.groupNum == 0) == (chain->mpGroups == nullptr));
            uint64_t sum = 0;
            // The node counts come straight from the input, so they are added in 64 bits, where
            // 255 groups of 32-bit counts cannot wrap into a false match.
            for (uint32_t g = 0; g < chain->mChain.groupNum; ++g) sum += chain->mpGroups[g].nodeNum;
            cnsResourceCheck(sum == chain->mChain.nodeNum);
        }
    }
    if (auto* pan = dynamic_cast<rCnsParentN*>(res)) {
        // Both halves matter: a count left behind without its array would send a later reader
        // through a null pointer.
        if (!loaded) cnsResourceCheck(!pan->mpJointNo && pan->mData.jointNum == 0);
        if (loaded) cnsResourceCheck(pan->mData.jointNum <= kCnsMaxFileNodes && (pan->mData.jointNum == 0) == (pan->mpJointNo == nullptr));
    }
    if (loaded && kind.makeUnit) {
        uModel model;
        model.setModelResource(shape);
        model.setState(cUnit::kStateActive);
        uConstraint* unit = kind.makeUnit();
        unit->setState(cUnit::kStateActive);
        unit->bindModel(&model);
        unit->applyResource(res);
        unit->update();
        for (int frame = 0; frame < 3; ++frame) {
            // The model is shifted on each pass, so the unit runs against changed matrices; frame
            // 2 places it at x 2.0, z 1.0.
            model.mPos = {float(frame), 0.0f, float(frame) * 0.5f, 0.0f};
            model.updateWorldMatrix();
            unit->move();
        }
        // The unit is taken out, detached from the resource and deleted while the model and the
        // resource still exist. The model leaves scope after that, and the resource is released
        // last.
        unit->remove();
        unit->applyResource(nullptr);
        delete unit;
    }
    res->release();
    return 0;
}
