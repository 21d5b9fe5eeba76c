// libFuzzer target: the limb-solver pass over a fuzzed joint block and fuzzed joint values. The
// input picks a skeleton of 1-12 joints (numbers, then parents of any value, cycles and
// out-of-range ones included), each joint's limb-solver type, attribute bits, rest offset,
// length, rotation and translation (from a palette of NaN, infinities, 1e30, zero and tiny
// values, or plain values), the model's limb matrix and its waist and blend settings. One to
// three passes must end without reading outside the model (the sanitizers watch), leave the
// joint block (count, numbers, parents) as it was, and, when every value was finite with unit
// rotations and magnitudes up to 1e4, leave every rotation and translation finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/model_data.h"

namespace {

void limbFuzzFailed(int line) {
    std::fprintf(stderr, "limb_solver_fuzz: check at line %d failed\n", line);
    std::abort();
}
#define limbFuzzCheck(condition) ((condition) ? (void)0 : limbFuzzFailed(__LINE__))

class LimbFuzzBytes {
public:
    LimbFuzzBytes(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}
    uint32_t byte() { return mAt < mSize ? mpData[mAt++] : 0u; }
    uint32_t word() { return byte() | (byte() << 8) | (byte() << 16) | (byte() << 24); }
    // A value from the palette of hard ones, or a plain value in [-bound, bound].
    float value(float bound, bool& wellFormed) {
        const uint32_t kind = byte();
        switch (kind) {
            case 0: wellFormed = false; return std::nanf("");
            case 1: wellFormed = false; return INFINITY;
            case 2: wellFormed = false; return -INFINITY;
            case 3: wellFormed = false; return 1e30f;
            case 4: wellFormed = false; return -1e30f;
            case 5: return 0.0f;
            case 6: return 1e-30f;
            case 7: return -1.1920929e-07f;
            default: break;
        }
        const float unit = float(int32_t(word() & 0xffffffu) - 0x800000) / float(0x800000);
        return unit * bound;
    }
    // A rotation: unit length unless the palette gave a hard value.
    JxVector4 quat(bool& wellFormed) {
        bool ok = true;
        JxVector4 q = {value(1.0f, ok), value(1.0f, ok), value(1.0f, ok), value(1.0f, ok)};
        if (!ok) {
            wellFormed = false;
            return q;
        }
        const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (l < 1e-3f) return {0.0f, 0.0f, 0.0f, 1.0f};
        return {q.x / l, q.y / l, q.z / l, q.w / l};
    }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
};

// The types worth hitting most: the 41 solver types and a few without one.
uint8_t limbFuzzType(uint32_t b) {
    if (b < 200) return uint8_t(3 + b % 49);
    return uint8_t(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sResource* manager = new sResource;  // so the unit's references count
    (void)manager;
    LimbFuzzBytes in(data, size);
    const uint32_t count = 1 + in.byte() % 12;
    const uint8_t firstNo = uint8_t(in.byte());
    std::vector<uint8_t> chain;
    for (uint32_t i = 0; i < count; ++i) chain.push_back(i == 0 ? 255 : uint8_t(i - 1));
    datagen::ModelFile file;
    for (uint32_t i = 0; i < count; ++i) {
        datagen::ModelFileJoint joint;
        joint.no = uint8_t(firstNo + i);
        joint.parent = chain[i];
        joint.length = 1.0f;
        file.joints.push_back(joint);
    }
    std::vector<uint8_t> bytes = datagen::buildModelFile(file);
    rModel* resource = new rModel;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    if (!resource->load(&stream) || !resource->completeLoad()) std::abort();

    uModel model;
    model.setModelResource(resource);
    limbFuzzCheck(model.getJointNum() == count);
    bool wellFormed = true;
    std::vector<uint8_t> parents(count), numbers(count);
    for (uint32_t i = 0; i < count; ++i) {
        uModel::Joint& j = model.getJoint(i);
        const uint32_t p = in.byte();
        // Mostly the chain, sometimes anything (cycles, itself, outside the array).
        j.mParent = p < 160 ? chain[i] : (p < 230 ? uint8_t(p % (count + 2)) : uint8_t(p));
        j.mType = limbFuzzType(in.byte());
        j.mAttr = uint8_t(in.byte());
        j.mOffset = {in.value(1e4f, wellFormed), in.value(1e4f, wellFormed), in.value(1e4f, wellFormed), 0.0f};
        j.mLength = in.value(1e4f, wellFormed);
        j.mQuat = in.quat(wellFormed);
        j.mTrans = {in.value(1e4f, wellFormed), in.value(1e4f, wellFormed), in.value(1e4f, wellFormed), 0.0f};
        parents[i] = j.mParent;
        numbers[i] = j.mNo;
    }
    const JxVector4 mq = in.quat(wellFormed);
    JxMatrix44 m = JxMatrix44::identity();
    {
        const float x = mq.x, y = mq.y, z = mq.z, w = mq.w;
        const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                               {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                               {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) m.m[a][b] = r[a][b];
            m.m[3][a] = in.value(1e4f, wellFormed);
        }
    }
    model.mBasePlane = {in.value(2.0f, wellFormed), in.value(2.0f, wellFormed), in.value(2.0f, wellFormed), 0.0f};
    model.mWaistAdjustFactor = in.value(100.0f, wellFormed);
    model.mWaistOffset = in.value(100.0f, wellFormed);
    model.mWaistAdjustSpeed = in.value(100.0f, wellFormed);
    model.mRotInverseWeight = in.value(1.0f, wellFormed);
    model.mWaistAdjustCurve = {in.value(1.0f, wellFormed), in.value(1.0f, wellFormed)};
    const uint32_t passes = 1 + in.byte() % 3;
    for (uint32_t k = 0; k < passes; ++k) {
        model.mLocalMatrix = m;
        model.solveLimbs();
    }
    limbFuzzCheck(model.getJointNum() == count);
    for (uint32_t i = 0; i < count; ++i) {
        const uModel::Joint& j = model.getJoint(i);
        limbFuzzCheck(j.mParent == parents[i] && j.mNo == numbers[i]);
        if (!wellFormed) continue;
        const float v[7] = {j.mQuat.x, j.mQuat.y, j.mQuat.z, j.mQuat.w, j.mTrans.x, j.mTrans.y, j.mTrans.z};
        for (float f : v) limbFuzzCheck(std::isfinite(f));
    }
    model.setModelResource(nullptr);
    resource->release();
    return 0;
}
