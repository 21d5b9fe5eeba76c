// Type names and sizes, custom property types, counts and events, and the typed element
// accessors of property records.
#include "engine/core/property_type.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/property_list.h"

namespace {

// One row per built-in code. `size` is the figure recorded for a type, not a stride: the element
// accessors below pass the sizeof of their own value type, so "classref" stays 4 here even where a
// pointer takes 8 bytes.
struct TypeInfo {
    const char* name;
    uint32_t size;
};

// Indexed directly by type code, so the rows must keep the order of the enum: row 44 is "Plane"
// because kJxPropPlane is 44. A row left out at the end would have a null name, which
// getPropertyTypeCode would hand to strcmp. Names are compared byte for byte, so the capital in
// "Plane" and the spelling "ellpsoid" are part of the lookup key.
constexpr TypeInfo kTypes[kJxPropBuiltinCount] = {
    {"undefined", 0},     {"class", 4},       {"classref", 4},
    {"bool", 1},          {"u8", 1},          {"u16", 2},
    {"u32", 4},           {"u64", 8},         {"s8", 1},
    {"s16", 2},           {"s32", 4},         {"s64", 8},
    {"f32", 4},           {"f64", 8},         {"string", 4},
    {"color", 4},         {"point", 8},       {"size", 8},
    {"rect", 16},         {"matrix44", 64},   {"vector3", 16},
    {"vector4", 16},      {"quaternion", 16}, {"property", 40},
    {"event", 0},         {"group", 0},       {"pagebegin", 0},
    {"pageend", 0},       {"event32", 0},     {"array", 0},
    {"propertylist", 0},  {"groupend", 0},    {"cstring", 4},
    {"time", 8},          {"float2", 8},      {"float3", 12},
    {"float4", 16},       {"float3x3", 36},   {"float4x3", 48},
    {"float4x4", 64},     {"easecurve", 8},   {"line", 32},
    {"linesegment", 32},  {"ray", 32},        {"Plane", 16},
    {"sphere", 16},       {"capsule", 48},    {"aabb", 32},
    {"obb", 80},          {"cylinder", 48},   {"triangle", 48},
    {"cone", 32},         {"torus", 32},      {"ellpsoid", 32},
    {"range", 8},         {"rangef", 8},      {"rangeu16", 4},
    {"hermitecurve", 64}, {"enumlist", 0},    {"float3x4", 48},
    {"linesegment4", 96}, {"aabb4", 96},      {"oscillator", 48},
    {"variable", 8},      {"vector2", 8},     {"matrix33", 48},
    {"rect3d_xz", 48},    {"rect3d", 32},     {"rect3d_collision", 160},
    {"plane_xz", 4},      {"ray_y", 16},      {"pointf", 8},
    {"sizef", 8},         {"rectf", 16},
};

// Slot i belongs to type code 128 + i. The pointers are borrowed; nothing here deletes a handler.
// constinit makes the table null before any dynamic initialiser runs, so a handler registered from
// another file's static constructor is not wiped afterwards.
constinit JxCustomPropertyType* gCustomTypes[kJxCustomPropertyTypeSlots] = {};

// Answers the lowest slot whose handler reports this exact name, or -1. Empty slots and handlers
// whose getName is null are skipped, so strcmp sees two real strings.
int findCustomSlot(const char* name) {
    if (!name) return -1;
    for (uint32_t i = 0; i < kJxCustomPropertyTypeSlots; ++i) {
        const char* n = gCustomTypes[i] ? gCustomTypes[i]->getName() : nullptr;
        if (n && std::strcmp(n, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// A name no handler carries gives 128, which is also the code of slot 0. The lookup happens once,
// while the record is set up; registering a handler later does not change records that already
// took their code.
uint16_t customCode(const char* typeName) {
    int slot = findCustomSlot(typeName);
    return static_cast<uint16_t>(kJxPropCustom + (slot < 0 ? 0 : slot));
}

// A set of built-in type codes.
struct TypeSet {
    // Bits for codes 0 to 63; `hi` holds codes 64 to 127.
    uint64_t lo = 0;
    uint64_t hi = 0;
    constexpr TypeSet(std::initializer_list<JxPropertyType> codes) {
        // Code 73 (kJxPropRectF) sets bit 73 & 63 = 9 of `hi`. Only codes below 128 may be listed:
        // 128 would fold onto bit 0 of `hi`, the place of code 64.
        for (JxPropertyType c : codes) (c < 64 ? lo : hi) |= uint64_t{1} << (c & 63);
    }
    constexpr bool has(uint32_t code) const {
        // Codes from 128 up answer false before any shift, since shifting a 64-bit value by 64 or
        // more is undefined. Custom types therefore match none of the sets below.
        return code < 64 ? ((lo >> code) & 1) != 0 : code < 128 && ((hi >> (code - 64)) & 1) != 0;
    }
};

// Signed and unsigned types share a set because the accessors move raw bits and leave the sign to
// the caller.
constexpr TypeSet kU8Types{kJxPropBool, kJxPropU8, kJxPropS8};
constexpr TypeSet kU16Types{kJxPropU16, kJxPropS16};
constexpr TypeSet kU32Types{kJxPropU32, kJxPropS32};
constexpr TypeSet kU64Types{kJxPropU64, kJxPropS64};
constexpr TypeSet kF32Types{kJxPropF32};
constexpr TypeSet kF64Types{kJxPropF64};
constexpr TypeSet kObjectTypes{kJxPropClass, kJxPropClassRef};
constexpr TypeSet kGetColorTypes{kJxPropColor, kJxPropPlaneXZ};
// Wider than the read set: a rangeu16 is written here as one 4-byte word but read back through
// getRangeU16.
constexpr TypeSet kSetColorTypes{kJxPropColor, kJxPropPlaneXZ, kJxPropRangeU16};
constexpr TypeSet kRangeU16Types{kJxPropRangeU16};
// The 8-byte read and write sets differ on purpose of their users: points and sizes are read as
// raw bytes but written by setPoint, while the two range types are written as raw bytes but read
// by getRange and getRangeF.
constexpr TypeSet kGetBytes8Types{kJxPropPoint,  kJxPropSize,      kJxPropTime,
                                  kJxPropFloat2, kJxPropEaseCurve, kJxPropVariable};
constexpr TypeSet kSetBytes8Types{kJxPropTime,  kJxPropFloat2, kJxPropEaseCurve,
                                  kJxPropRange, kJxPropRangeF, kJxPropVariable};
constexpr TypeSet kPointTypes{kJxPropPoint, kJxPropSize};
constexpr TypeSet kRangeTypes{kJxPropRange};
constexpr TypeSet kRangeFTypes{kJxPropRangeF, kJxPropPointF, kJxPropSizeF};
constexpr TypeSet kVector2Types{kJxPropVector2, kJxPropPointF, kJxPropSizeF};
constexpr TypeSet kRectTypes{kJxPropRect};
constexpr TypeSet kRectFTypes{kJxPropRectF};
constexpr TypeSet kVector3Types{kJxPropVector3};
constexpr TypeSet kGetVector4Types{kJxPropVector4, kJxPropQuaternion};
// A rectf is written through setVector4 as four floats and read through getRectF.
constexpr TypeSet kSetVector4Types{kJxPropVector4, kJxPropQuaternion, kJxPropRectF};
constexpr TypeSet kFloat3Types{kJxPropFloat3};
constexpr TypeSet kGetFloat4Types{kJxPropFloat4};
// A sphere can be written by setFloat4 or setPlane, but only getPlane reads it.
constexpr TypeSet kSetFloat4Types{kJxPropFloat4, kJxPropSphere};
constexpr TypeSet kGetPlaneTypes{kJxPropPlane, kJxPropSphere};
// A ray_y is written as a plane and read by getRayY.
constexpr TypeSet kSetPlaneTypes{kJxPropPlane, kJxPropSphere, kJxPropRayY};
constexpr TypeSet kRayYTypes{kJxPropRayY};
constexpr TypeSet kGetPairTypes{kJxPropLine, kJxPropLineSegment, kJxPropRay};
// Boxes and ellipsoids are stored as two vectors, so they are written as a pair; reading them goes
// through getAABB.
constexpr TypeSet kSetPairTypes{kJxPropLine, kJxPropLineSegment, kJxPropRay, kJxPropAABB,
                                kJxPropEllipsoid};
constexpr TypeSet kAABBTypes{kJxPropAABB, kJxPropEllipsoid};
constexpr TypeSet kCapsuleTypes{kJxPropCapsule, kJxPropCylinder};
constexpr TypeSet kTriangleTypes{kJxPropTriangle};
constexpr TypeSet kOBBTypes{kJxPropOBB};
constexpr TypeSet kBytes32Types{kJxPropCone, kJxPropTorus, kJxPropRect3D};
constexpr TypeSet kHermiteTypes{kJxPropHermiteCurve};
constexpr TypeSet kBytes96Types{kJxPropLineSegment4, kJxPropAABB4};
constexpr TypeSet kOscillatorTypes{kJxPropOscillator};
constexpr TypeSet kRect3DXZTypes{kJxPropRect3DXZ};
constexpr TypeSet kRect3DCollisionTypes{kJxPropRect3DCollision};
constexpr TypeSet kPropertyTypes{kJxPropProperty, kJxPropPropertyList};

// By-value element access (integers, floats, object pointers).
template <class T>
T getScalar(const JxProperty& p) {
    // The stored function pointer has lost its type, so T must be exactly the type the getter was
    // declared with; calling it through another signature is undefined.
    if (p.usesAccessors()) {
        if (!p.mGetter) return T{};
        // The index goes to the getter unchecked. Only the variable path below compares it with a
        // count.
        if (p.isArray())
            return reinterpret_cast<JxPropertyGetAtFn<T>>(p.mGetter)(p.mpOwner, p.mIndex);
        return reinterpret_cast<JxPropertyGetFn<T>>(p.mGetter)(p.mpOwner);
    }
    const void* a = p.getElementAddress(sizeof(T));
    if (!a) return T{};
    T v;
    // memcpy lets the element sit at an address that is not aligned for T.
    std::memcpy(&v, a, sizeof v);
    return v;
}

// Mirror of getScalar. The record can be const because only the owner or the addressed variable
// changes, not the record itself.
template <class T>
void setScalar(const JxProperty& p, T value) {
    if (p.usesAccessors()) {
        if (!p.mSetter) return;
        // Indexed setters take the value before the index.
        if (p.isArray())
            reinterpret_cast<JxPropertySetAtFn<T>>(p.mSetter)(p.mpOwner, value, p.mIndex);
        else
            reinterpret_cast<JxPropertySetFn<T>>(p.mSetter)(p.mpOwner, value);
        return;
    }
    // A null variable or an index out of range gives a null address, and the write is dropped
    // silently.
    if (void* a = p.getElementAddress(sizeof(T))) std::memcpy(a, &value, sizeof value);
}

// Indexed accessors of some types are asked only while their count getter answers non-zero.
bool indexedAccessorHasElements(const JxProperty& p) {
    // Variables answer true here because getElementAddress or getObject checks their bounds later;
    // single accessors have no count to ask.
    if (!p.usesAccessors() || !p.isArray()) return true;
    // A missing count getter counts as empty. The test is only for non-zero: with a count of 3 and
    // an index of 5 the getter is still called and has to cope itself.
    return p.mCountGetter && reinterpret_cast<JxPropertyCountFn>(p.mCountGetter)(p.mpOwner) != 0;
}

// Drops whatever the fourth float holds, so stray padding does not travel between the caller and
// the element.
JxVector3 flat(const JxVector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Type names, sizes and custom types

const char* getPropertyTypeName(uint32_t code) {
    return code < kJxPropBuiltinCount ? kTypes[code].name : "custom";
}

// 0 stands both for the name "undefined" and for a name not found. Names of registered handlers
// are not searched, so a handler called "resource" is found only by findCustomPropertyType.
uint16_t getPropertyTypeCode(const char* name) {
    if (!name) return kJxPropUndefined;
    for (uint16_t i = 0; i < kJxPropBuiltinCount; ++i)
        if (std::strcmp(kTypes[i].name, name) == 0) return i;
    if (std::strcmp(name, "custom") == 0) return kJxPropCustom;
    return kJxPropUndefined;
}

uint32_t getPropertyTypeSize(uint32_t code) {
    if (code < kJxPropBuiltinCount) return kTypes[code].size;
    return code == kJxPropCustom ? 4 : 0;
}

// Nothing checks whether the handler or its name is already present: a second registration takes
// another slot, and lookups by name then find the lower one. 0 can signal failure because custom
// codes start at 128.
uint16_t registerCustomPropertyType(JxCustomPropertyType* handler) {
    if (!handler) return 0;
    for (uint32_t i = 0; i < kJxCustomPropertyTypeSlots; ++i) {
        if (!gCustomTypes[i]) {
            gCustomTypes[i] = handler;
            return static_cast<uint16_t>(kJxPropCustom + i);
        }
    }
    return 0;
}

// Slots are emptied in place, so the codes of other handlers stay valid. The freed slot goes to a
// later registration, and records that still carry the old code then reach that new handler.
void unregisterCustomPropertyType(JxCustomPropertyType* handler) {
    if (!handler) return;
    // Runs through the whole table so that a handler registered more than once leaves no pointer
    // behind.
    for (JxCustomPropertyType*& slot : gCustomTypes)
        if (slot == handler) slot = nullptr;
}

JxCustomPropertyType* getCustomPropertyType(uint32_t code) {
    // The lower bound is tested first so that the unsigned subtraction below cannot wrap.
    if (code < kJxPropCustom || code >= kJxPropCustom + kJxCustomPropertyTypeSlots) return nullptr;
    return gCustomTypes[code - kJxPropCustom];
}

JxCustomPropertyType* findCustomPropertyType(const char* name) {
    int slot = findCustomSlot(name);
    return slot < 0 ? nullptr : gCustomTypes[slot];
}

// Answers "custom" for a handler's type; the handler's own name comes from
// getCustomPropertyType(mType).
const char* JxProperty::getTypeName() const {
    return getPropertyTypeName(mType);
}
uint32_t JxProperty::getTypeSize() const {
    return getPropertyTypeSize(mType);
}

// The handler must be registered before this call, as the type name itself is not kept in the
// record.
void JxProperty::initCustom(void* owner, const char* name, const char* typeName, void* data,
                            uint16_t attributes, uint32_t count) {
    initVariable(owner, customCode(typeName), name, data, attributes, count);
}

void JxProperty::initCustomAccessor(void* owner, const char* name, const char* typeName,
                                    JxPropertyFn getter, JxPropertyFn setter, uint16_t attributes,
                                    JxPropertyFn countGetter, JxPropertyFn countSetter) {
    initAccessor(owner, customCode(typeName), name, getter, setter, attributes, countGetter,
                 countSetter);
}

// ---------------------------------------------------------------------------------------------
// Counts, events, element addresses

uint32_t JxProperty::getCount() const {
    // An accessor record without a count getter counts as 0. For variables this is the stored
    // number, which for a single variable may be 0 although element 0 exists.
    if (usesAccessors())
        return mCountGetter ? reinterpret_cast<JxPropertyCountFn>(mCountGetter)(mpOwner) : 0;
    return mCount;
}

void JxProperty::setCount(uint32_t n) {
    if (usesAccessors()) {
        if (mCountSetter) reinterpret_cast<JxPropertySetCountFn>(mCountSetter)(mpOwner, n);
        return;
    }
    // A variable array may shrink but not grow, since the memory behind mpData is fixed: from 4,
    // setting 6 is ignored and 2 is taken, after which 4 is refused too. Event records have no
    // elements and use mCount as free storage, so they take any number.
    if (mType == kJxPropEvent || mType == kJxPropEvent32 || n <= mCount) mCount = n;
}

void JxProperty::fireEvent(uintptr_t argument) const {
    // Event records keep their callback in mGetter whether or not the accessor bit is set.
    auto callback = reinterpret_cast<JxPropertyEventFn>(mGetter);
    if (!callback) return;
    if (mType == kJxPropEvent)
        callback(mpOwner, argument);
    else if (mType == kJxPropEvent32)
        callback(mpOwner, mCount);
}

// Null means there is nothing to address: an accessor record, a null variable or an index out of
// range. Callers treat that as "read zero, write nothing".
void* JxProperty::getElementAddress(uint32_t stride) const {
    if (usesAccessors() || !mpData) return nullptr;
    // A single variable has element 0 only and its mCount is not consulted; an array needs mIndex
    // below mCount.
    if (isArray() ? mIndex >= mCount : mIndex != 0) return nullptr;
    // Widened before the multiplication so that index times stride is not cut to 32 bits on a
    // 64-bit target.
    return static_cast<char*>(mpData) + static_cast<size_t>(mIndex) * stride;
}

// Copies one element into `out` and tells whether there was one. Callers clear `out` beforehand,
// because a failed read of a variable leaves it as it was.
bool JxProperty::readValue(void* out, uint32_t size) const {
    const void* source;
    if (usesAccessors()) {
        if (!mGetter) return false;
        // The getter may fill the buffer and return it, or return the address of its own storage;
        // null means no value. It is not told the size, so it must provide at least `size` bytes.
        source = isArray() ? reinterpret_cast<JxPropertyGetValueAtFn>(mGetter)(mpOwner, out, mIndex)
                           : reinterpret_cast<JxPropertyGetValueFn>(mGetter)(mpOwner, out);
    } else {
        source = getElementAddress(size);
    }
    if (!source) return false;
    // Nothing to copy when the getter filled the buffer itself. memmove allows an answer that
    // overlaps it.
    if (source != out) std::memmove(out, source, size);
    return true;
}

// The setter receives an address that is often a local of the calling accessor, so it has to copy
// the value before it returns.
void JxProperty::writeValue(const void* value, uint32_t size) {
    if (usesAccessors()) {
        if (!mSetter) return;
        if (isArray())
            reinterpret_cast<JxPropertySetValueAtFn>(mSetter)(mpOwner, value, mIndex);
        else
            reinterpret_cast<JxPropertySetValueFn>(mSetter)(mpOwner, value);
        return;
    }
    if (void* a = getElementAddress(size)) std::memmove(a, value, size);
}

// ---------------------------------------------------------------------------------------------
// By-value accessors

uint8_t JxProperty::getU8() const {
    // An s8 of -1 comes back as 255; the caller casts it to the signed type.
    return kU8Types.has(mType) ? getScalar<uint8_t>(*this) : 0;
}
void JxProperty::setU8(uint8_t value) {
    if (kU8Types.has(mType)) setScalar(*this, value);
}
uint16_t JxProperty::getU16() const {
    return kU16Types.has(mType) ? getScalar<uint16_t>(*this) : 0;
}
void JxProperty::setU16(uint16_t value) {
    if (kU16Types.has(mType)) setScalar(*this, value);
}
uint32_t JxProperty::getU32() const {
    return kU32Types.has(mType) ? getScalar<uint32_t>(*this) : 0;
}
void JxProperty::setU32(uint32_t value) {
    if (kU32Types.has(mType)) setScalar(*this, value);
}
uint64_t JxProperty::getU64() const {
    return kU64Types.has(mType) ? getScalar<uint64_t>(*this) : 0;
}
void JxProperty::setU64(uint64_t value) {
    if (kU64Types.has(mType)) setScalar(*this, value);
}

float JxProperty::getF32() const {
    // An indexed accessor whose count is 0, or that has no count getter, reads as 0 without its
    // getter being called.
    if (!kF32Types.has(mType) || !indexedAccessorHasElements(*this)) return 0.0f;
    return getScalar<float>(*this);
}
// Differs from getF32 only for indexed accessors, whose getter is asked without looking at the
// count. Variables are still bounds-checked by getElementAddress.
float JxProperty::getF32Unchecked() const {
    return kF32Types.has(mType) ? getScalar<float>(*this) : 0.0f;
}
void JxProperty::setF32(float value) {
    if (kF32Types.has(mType)) setScalar(*this, value);
}
double JxProperty::getF64() const {
    return kF64Types.has(mType) ? getScalar<double>(*this) : 0.0;
}
void JxProperty::setF64(double value) {
    if (kF64Types.has(mType)) setScalar(*this, value);
}

// A class variable is the object itself, a classref variable is a pointer to one, and an accessor
// of either type hands over a pointer by value.
JxObject* JxProperty::getObject() const {
    if (!kObjectTypes.has(mType)) return nullptr;
    if (usesAccessors()) {
        if (!indexedAccessorHasElements(*this)) return nullptr;
        return getScalar<JxObject*>(*this);
    }
    if (!mpData) return nullptr;
    if (mType == kJxPropClass) {
        if (!isArray()) return static_cast<JxObject*>(mpData);
        // An empty array must stop here, because the stride below is read from the first element.
        if (mCount == 0 || mIndex >= mCount) return nullptr;
        // Embedded elements are spaced by the runtime size of the first one, so the whole array
        // has to be of a single class.
        uint32_t stride = static_cast<JxObject*>(mpData)->getDTI()->getSize();
        return reinterpret_cast<JxObject*>(static_cast<char*>(mpData) +
                                           static_cast<size_t>(mIndex) * stride);
    }
    if (!isArray()) return *static_cast<JxObject**>(mpData);
    return mIndex < mCount ? static_cast<JxObject**>(mpData)[mIndex] : nullptr;
}

void JxProperty::setObject(JxObject* object) {
    if (!kObjectTypes.has(mType)) return;
    if (!usesAccessors() && mType == kJxPropClass) return;  // embedded: nothing to store
    // Stores the pointer only; no reference is taken and the previous object is not released.
    setScalar(*this, object);
}

// ---------------------------------------------------------------------------------------------
// By-address accessors

uint32_t JxProperty::getColor() const {
    // The zero is also the answer when the type does not match, the getter is missing or the index
    // is out of range. The by-address getters below follow the same pattern.
    uint32_t v = 0;
    if (kGetColorTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setColor(uint32_t value) {
    if (kSetColorTypes.has(mType)) writeValue(&value, sizeof value);
}
JxRangeU16 JxProperty::getRangeU16() const {
    JxRangeU16 v{};
    if (kRangeU16Types.has(mType)) readValue(&v, sizeof v);
    return v;
}

// Writes 8 bytes to `out` in every case, zeros when there is no value, so the caller need not
// clear it.
void JxProperty::getBytes8(void* out) const {
    uint8_t v[8] = {};
    if (kGetBytes8Types.has(mType)) readValue(v, sizeof v);
    std::memcpy(out, v, sizeof v);
}
void JxProperty::setBytes8(const void* value) {
    if (kSetBytes8Types.has(mType)) writeValue(value, 8);
}
void JxProperty::setPoint(const JxPoint& value) {
    if (kPointTypes.has(mType)) writeValue(&value, sizeof value);
}
JxRange JxProperty::getRange() const {
    JxRange v{};
    if (kRangeTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}
JxRangeF JxProperty::getRangeF() const {
    JxRangeF v{};
    if (kRangeFTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}
JxVector2 JxProperty::getVector2() const {
    JxVector2 v{};
    if (kVector2Types.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setVector2(const JxVector2& value) {
    if (kVector2Types.has(mType)) writeValue(&value, sizeof value);
}
JxRect JxProperty::getRect() const {
    JxRect v{};
    if (kRectTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setRect(const JxRect& value) {
    if (kRectTypes.has(mType)) writeValue(&value, sizeof value);
}
JxRectF JxProperty::getRectF() const {
    JxRectF v{};
    if (kRectFTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}

JxVector3 JxProperty::getVector3() const {
    JxVector3 v{};
    if (kVector3Types.has(mType)) readValue(&v, sizeof v);
    return flat(v);
}
void JxProperty::setVector3(const JxVector3& value) {
    if (!kVector3Types.has(mType)) return;
    // Works on a copy: the element gets a zero fourth word and the caller's vector stays
    // unchanged.
    JxVector3 v = flat(value);
    writeValue(&v, sizeof v);
}
JxVector4 JxProperty::getVector4() const {
    JxVector4 v{};
    if (kGetVector4Types.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setVector4(const JxVector4& value) {
    if (kSetVector4Types.has(mType)) writeValue(&value, sizeof value);
}
JxFloat3 JxProperty::getFloat3() const {
    JxFloat3 v{};
    if (kFloat3Types.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setFloat3(const JxFloat3& value) {
    if (kFloat3Types.has(mType)) writeValue(&value, sizeof value);
}
JxVector4 JxProperty::getFloat4() const {
    JxVector4 v{};
    if (kGetFloat4Types.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setFloat4(const JxVector4& value) {
    if (kSetFloat4Types.has(mType)) writeValue(&value, sizeof value);
}
JxVector4 JxProperty::getPlane() const {
    JxVector4 v{};
    if (kGetPlaneTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setPlane(const JxVector4& value) {
    if (kSetPlaneTypes.has(mType)) writeValue(&value, sizeof value);
}
JxVector4 JxProperty::getRayY() const {
    JxVector4 v{};
    if (kRayYTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}

// Reads the two points of a line, segment or ray with both fourth words cleared.
JxLineSegment JxProperty::getVector3Pair() const {
    JxLineSegment v{};
    if (kGetPairTypes.has(mType)) readValue(&v, sizeof v);
    return {flat(v.p0), flat(v.p1)};
}
void JxProperty::setVector3Pair(const JxLineSegment& value) {
    if (!kSetPairTypes.has(mType)) return;
    JxLineSegment v{flat(value.p0), flat(value.p1)};
    writeValue(&v, sizeof v);
}
JxAABB JxProperty::getAABB() const {
    JxAABB raw{};
    if (kAABBTypes.has(mType)) readValue(&raw, sizeof raw);
    JxAABB v;
    v.assign(raw);
    return v;
}

JxCapsule JxProperty::getCapsule() const {
    JxCapsule raw{};
    if (kCapsuleTypes.has(mType)) readValue(&raw, sizeof raw);
    // Starts from zero because assign leaves the padding alone; the result then has zero padding
    // whatever the element held.
    JxCapsule v{};
    v.assign(raw);
    return v;
}
void JxProperty::setCapsule(const JxCapsule& value) {
    if (!kCapsuleTypes.has(mType)) return;
    JxCapsule v{};
    // For accessor records the address is null, so the setter sees zero padding instead.
    if (void* a = getElementAddress(sizeof v)) std::memcpy(&v, a, sizeof v);  // keeps padding
    v.assign(value);
    writeValue(&v, sizeof v);
}
JxTriangle JxProperty::getTriangle() const {
    JxTriangle v{};
    if (kTriangleTypes.has(mType)) readValue(&v, sizeof v);
    return {flat(v.p0), flat(v.p1), flat(v.p2)};
}
void JxProperty::setTriangle(const JxTriangle& value) {
    if (!kTriangleTypes.has(mType)) return;
    JxTriangle v{flat(value.p0), flat(value.p1), flat(value.p2)};
    writeValue(&v, sizeof v);
}
JxOBB JxProperty::getOBB() const {
    JxOBB raw{};
    if (kOBBTypes.has(mType)) readValue(&raw, sizeof raw);
    JxOBB v;
    v.assign(raw);
    return v;
}
void JxProperty::setOBB(const JxOBB& value) {
    if (!kOBBTypes.has(mType)) return;
    JxOBB v;
    v.assign(value);
    writeValue(&v, sizeof v);
}

void JxProperty::getBytes32(void* out) const {
    uint8_t v[32] = {};
    if (kBytes32Types.has(mType)) readValue(v, sizeof v);
    std::memcpy(out, v, sizeof v);
}
void JxProperty::setBytes32(const void* value) {
    if (kBytes32Types.has(mType)) writeValue(value, 32);
}
JxHermiteCurve JxProperty::getHermiteCurve() const {
    JxHermiteCurve v{};
    if (kHermiteTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setHermiteCurve(const JxHermiteCurve& value) {
    if (kHermiteTypes.has(mType)) writeValue(&value, sizeof value);
}
void JxProperty::getBytes96(void* out) const {
    uint8_t v[96] = {};
    if (kBytes96Types.has(mType)) readValue(v, sizeof v);
    std::memcpy(out, v, sizeof v);
}
void JxProperty::setBytes96(const void* value) {
    if (kBytes96Types.has(mType)) writeValue(value, 96);
}

JxOscillator JxProperty::getOscillator() const {
    JxOscillator v;
    // The default constructor sets up a running oscillator, so the bytes are cleared to make a
    // failed read answer all zeros. The cast tells the compiler that overwriting a class with a
    // constructor is intended.
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    if (kOscillatorTypes.has(mType)) readValue(&v, sizeof v);
    return v;
}
void JxProperty::setOscillator(const JxOscillator& value) {
    if (kOscillatorTypes.has(mType)) writeValue(&value, sizeof value);
}

JxRect3dXZ JxProperty::getRect3DXZ() const {
    JxRect3dXZ v{};
    if (kRect3DXZTypes.has(mType)) readValue(&v, sizeof v);
    // The read copied the whole element including its padding, so this must come after it.
    v.pad[0] = v.pad[1] = v.pad[2] = 0.0f;
    return v;
}
void JxProperty::setRect3DXZ(const JxRect3dXZ& value) {
    if (!kRect3DXZTypes.has(mType)) return;
    JxRect3dXZ v{};
    if (void* a = getElementAddress(sizeof v)) std::memcpy(&v, a, sizeof v);  // keeps padding
    // Only the corners and the height are taken from the caller; the rest of `v` still holds the
    // element's bytes.
    std::memcpy(v.corner, value.corner, sizeof v.corner);
    v.height = value.height;
    writeValue(&v, sizeof v);
}

JxRect3DCollision JxProperty::getRect3DCollision() const {
    JxRect3DCollision raw{};
    if (kRect3DCollisionTypes.has(mType)) readValue(&raw, sizeof raw);
    JxRect3DCollision v{};
    v.assign(raw);
    return v;
}
void JxProperty::setRect3DCollision(const JxRect3DCollision& value) {
    if (!kRect3DCollisionTypes.has(mType)) return;
    JxRect3DCollision v{};
    if (void* a = getElementAddress(sizeof v)) std::memcpy(&v, a, sizeof v);  // keeps unused
    v.assign(value);
    writeValue(&v, sizeof v);
}

// Answers a detached copy. On failure it is an empty record whose name is "", so callers can
// compare the name without a null check.
JxProperty JxProperty::getProperty() const {
    JxProperty v{};
    v.mName = "";
    if (!kPropertyTypes.has(mType)) return v;
    if (usesAccessors()) {
        // The getter works on a separate buffer, so a partly filled one is discarded when it
        // reports no value.
        JxProperty buffer = v;
        if (readValue(&buffer, sizeof buffer)) v = buffer;
    } else if (mType == kJxPropPropertyList) {
        // Here mpData is the list itself and its records act as the elements. The index is checked
        // by getAt, not against mCount.
        if (auto* list = static_cast<JxPropertyList*>(mpData))
            if (JxProperty* r = list->getAt(mIndex)) v = *r;
    } else if (const void* a = getElementAddress(sizeof(JxProperty))) {
        std::memcpy(&v, a, sizeof v);
    }
    // The links belong to the list a record sits in; a copy that kept them would point into that
    // list.
    v.mpNewer = nullptr;
    v.mpOlder = nullptr;
    return v;
}

void JxProperty::setProperty(const JxProperty& value) {
    if (!kPropertyTypes.has(mType)) return;
    JxProperty copy = value;
    // `value` may be a member of some other list, whose links must not reach the target.
    copy.mpNewer = nullptr;
    copy.mpOlder = nullptr;
    if (usesAccessors()) {
        writeValue(&copy, sizeof copy);
    } else if (mType == kJxPropPropertyList) {
        auto* list = static_cast<JxPropertyList*>(mpData);
        if (!list) return;
        if (JxProperty* r = list->getAt(mIndex)) {
            // The overwritten record keeps its own neighbours, so the list stays intact.
            copy.mpNewer = r->mpNewer;
            copy.mpOlder = r->mpOlder;
            *r = copy;
        } else {
            // An index with no record appends instead, however far past the end it is.
            list->addProperty(copy);
        }
    } else if (void* a = getElementAddress(sizeof(JxProperty))) {
        std::memcpy(a, &copy, sizeof copy);
    }
}
