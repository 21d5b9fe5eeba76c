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
#include "tests/support/property_fuzz.h"

namespace {

#define cnsPropertyCheck(condition) ((condition) ? (void)0 : cns_fuzz::failed("constraint_property_fuzz", __LINE__))

const char* const kUnitClasses[] = {
    "uCnsLookAtEyeball", "uCnsParentN", "uCnsParent",  "uCnsLookAt", "uCnsMatrix",      "uCnsScaleNormalize",
    "uCnsJointOffset",   "uCnsRotateLimit", "uCnsTinyIK", "uCnsIK",  "uCnsGroup",       "uCnsSkeleton",
    "uCnsIK::uCnsJoint", "uCnsGroup::cCnsChild", "uCnsSkeleton::cCnsChild",
};

using Reader = property_fuzz::Bytes;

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
    for (int step = 0; step < 64 && in.left(); ++step) {
        JxPropertyList list;
        unit->registerProperties(&list);
        const uint32_t count = list.getCount();
        // The group proxies publish nothing.
        if (count == 0) break;
        JxProperty* p = list.getAt(in.u8() % count);
        cnsPropertyCheck(p != nullptr);
        property_fuzz::writeShaped(p, in, property_fuzz::Shape{}, references, 5);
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
