// libFuzzer target: random property writes and commands on every constraint unit class. Byte
// 0 picks the class (created by name); then each step picks a property of its list, an element
// index and a value (integers, floats, vectors, matrices, the model or a second unit as a
// reference, or a command), and every few steps the 20-joint model is evaluated and the unit
// moved. Whatever the writes, nothing may crash, read out of bounds or leave a dangling chain.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/model/constraint/cns_fuzz_support.h"

namespace {

#define cnsPropertyCheck(condition) ((condition) ? (void)0 : cns_fuzz::failed("constraint_property_fuzz", __LINE__))

const char* const kUnitClasses[] = {
    "uCnsLookAtEyeball", "uCnsParentN", "uCnsParent",  "uCnsLookAt", "uCnsMatrix",      "uCnsScaleNormalize",
    "uCnsJointOffset",   "uCnsRotateLimit", "uCnsTinyIK", "uCnsIK",  "uCnsGroup",       "uCnsSkeleton",
    "uCnsIK::uCnsJoint", "uCnsGroup::cCnsChild", "uCnsSkeleton::cCnsChild",
};

struct Reader {
    const uint8_t* p;
    size_t left;
    uint8_t u8() {
        if (!left) return 0;
        --left;
        return *p++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
        return v;
    }
    float f32() {
        // Mostly small values, sometimes raw bit patterns (NaN, infinities, huge).
        const uint8_t k = u8();
        if (k & 0x80) {
            const uint32_t bits = u32();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        return float(int8_t(u8())) * 0.5f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    static rModel* shape = cns_fuzz::twentyJointModel();
    cnsPropertyCheck(shape != nullptr);
    Reader in{data, size};
    const char* name = kUnitClasses[in.u8() % (sizeof kUnitClasses / sizeof kUnitClasses[0])];
    JxDTI* record = findDTIByName(name, getRootDTI());
    cnsPropertyCheck(record != nullptr);
    uModel model;
    model.setModelResource(shape);
    model.setState(cUnit::kStateActive);
    uModel other;
    other.setModelResource(shape);
    other.setState(cUnit::kStateActive);
    JxObject* made = record->newInstance();
    cnsPropertyCheck(made && made->getDTI()->isKindOf(&uConstraint::DTI));
    auto* unit = static_cast<uConstraint*>(made);
    unit->setState(cUnit::kStateActive);
    uCnsLookAt second;
    rCnsLookAt resource;
    JxObject* references[] = {nullptr, &model, &other, &second, &resource};
    for (int step = 0; step < 64 && in.left; ++step) {
        JxPropertyList list;
        unit->registerProperties(&list);
        const uint32_t count = list.getCount();
        // The group proxies publish nothing.
        if (count == 0) break;
        JxProperty* p = list.getAt(in.u8() % count);
        cnsPropertyCheck(p != nullptr);
        p->mIndex = in.u8() % 8;
        // Records marked read-only (attribute 0x1: the chain links, counts, status) are not
        // written by editors or documents.
        if (p->mAttr & 0x1) continue;
        switch (p->mType) {
            case kJxPropBool:
                // A bool record stores the byte as it is: documents write 0 or 1.
                p->setU8(in.u8() & 1);
                break;
            case kJxPropU8:
                p->setU8(in.u8());
                break;
            case kJxPropU16:
                p->setU16(uint16_t(in.u32()));
                break;
            case kJxPropU32:
            case kJxPropS32: {
                // Small numbers (joint numbers, counts, codes) most of the time.
                const uint8_t k = in.u8();
                p->setU32(k & 1 ? in.u32() : uint32_t(int8_t(in.u8())) & (k & 2 ? 0xffffffffu : 0x1ffu));
                break;
            }
            case kJxPropF32:
                p->setF32(in.f32());
                break;
            case kJxPropVector3:
                p->setVector3({in.f32(), in.f32(), in.f32(), 0});
                break;
            case kJxPropFloat3:
                p->setFloat3({in.f32(), in.f32(), in.f32()});
                break;
            case kJxPropMatrix44: {
                JxMatrix44 m;
                for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = in.f32();
                p->setMatrix(m);
                break;
            }
            case kJxPropClassRef:
                p->setObject(references[in.u8() % 5]);
                break;
            case kJxPropEvent:
            case kJxPropEvent32:
                p->fireEvent(in.u8());
                break;
            default:
                if (p->mType >= 128) p->setObject(references[in.u8() % 5]);
                break;
        }
        if (step % 8 == 7) {
            other.updateWorldMatrix();
            model.updateWorldMatrix();
            unit->move();
        }
    }
    model.updateWorldMatrix();
    unit->kill();
    unit->remove();
    delete unit;
    second.remove();
    // Nothing may stay in a joint's chain once the units are gone.
    for (uModel* m : {&model, &other}) {
        for (uint32_t j = 0; j < m->getJointNum(); ++j) {
            uModel::Constraint* head = m->getJoint(j).getConstraint();
            cnsPropertyCheck(head == nullptr);
        }
    }
    return 0;
}
