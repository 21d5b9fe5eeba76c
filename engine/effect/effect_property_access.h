// Accessor functions of the effect units' properties over plain fields: integers of any width
// published as u32, floats, vectors (w read and written as 0) and 32-element bit masks. Each is
// instantiated with the owner class and a pointer to the member.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/core/property_list.h"
#include "engine/core/vector_types.h"

namespace effectprop {

template <class T, auto Field>
uint32_t getU32(void* o) {
    return static_cast<uint32_t>(static_cast<T*>(o)->*Field);
}
template <class T, auto Field>
void setU32(void* o, uint32_t v) {
    auto& field = static_cast<T*>(o)->*Field;
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
}
template <class T, auto Field>
float getF32(void* o) {
    return static_cast<T*>(o)->*Field;
}
template <class T, auto Field>
void setF32(void* o, float v) {
    static_cast<T*>(o)->*Field = v;
}
template <class T, auto Field>
const void* getVec3(void* o, void* buffer) {
    const JxVector3& v = static_cast<T*>(o)->*Field;
    *static_cast<JxVector3*>(buffer) = {v.x, v.y, v.z, 0.0f};
    return buffer;
}
template <class T, auto Field>
void setVec3(void* o, const void* value) {
    const auto* v = static_cast<const JxVector3*>(value);
    static_cast<T*>(o)->*Field = {v->x, v->y, v->z, 0.0f};
}
// Element i of a mask: bit (i & 31).
template <class T, auto Mask>
uint8_t getMaskBit(void* o, uint32_t i) {
    return ((static_cast<T*>(o)->*Mask >> (i & 31)) & 1) ? 1 : 0;
}
template <class T, auto Mask>
void setMaskBit(void* o, uint8_t v, uint32_t i) {
    uint32_t& mask = static_cast<T*>(o)->*Mask;
    const uint32_t bit = 1u << (i & 31);
    mask = v ? (mask | bit) : (mask & ~bit);
}
// The fixed element count of a mask.
inline uint32_t getMaskCount(void*) {
    return 32;
}
inline void setMaskCount(void*, uint32_t) {}

// The time-scale members every effect unit publishes, in its "VFR" group.
template <class T>
void addTimeScaleFields(JxPropertyList* list, T* self) {
    list->addAccessor(self, "mDeltaTimeCoef", kJxPropF32, getF32<T, &T::mDeltaTimeCoef>,
                      setF32<T, &T::mDeltaTimeCoef>, 0);
    list->addVariable(self, "mDeltaTimeRate", kJxPropF32, &self->mDeltaTimeRate, 0x1);
    list->addVariable(self, "mTimeInterpolationRate", kJxPropF32, &self->mTimeInterpolationRate, 0x1);
    list->addVariable(self, "mBaseFps", kJxPropF32, &self->mBaseFps, 0x1);
}

}  // namespace effectprop
