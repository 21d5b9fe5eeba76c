// Property records and property lists.
//
// A class publishes its editable and serialisable fields by adding records to a
// JxPropertyList in registerProperties. A record names a field, gives its type code and either
// points at the data or names accessor functions. Records come from one process-wide pool
// (a static block of 8192, then growth blocks of 1024, with a free list) under one lock, so
// lists on different threads may take and release records at the same time; a single list is
// used by one thread at a time.
//
// Element access. Every typed get and set addresses the element selected by mIndex:
//   - a variable (no attribute 0x80): element address = mpData + mIndex x element size. A
//     single variable (no 0x20) has only element 0; an array variable (0x20) has mCount
//     elements. A null data pointer or an index outside these bounds reads as zero (empty
//     text, null object) and writes nothing;
//   - accessor record (0x80, no 0x20): getter(owner) / setter(owner, value);
//   - indexed accessor record (0x80 and 0x20): getter(owner, index) / setter(owner, value,
//     index); the accessor owns the bounds. A missing getter reads as zero, a missing setter
//     writes nothing.
// Exceptions: a "propertylist" variable's index is a position in the list at mpData; a single
// "class" or "classref" variable ignores the index (getObject); "cstring" is below.
// Each typed operation serves the type codes listed at its declaration; on a record of any
// other type a get answers zero and a set writes nothing.
//
// "cstring" variables: the record's mCount is the character buffer's capacity in bytes and
// mIndex a byte offset into it. Writing copies at most capacity - offset - 1 bytes and a NUL
// (longer texts are cut); with capacity 0 (unknown) or an offset not below it nothing is
// written. Reading starts at the offset (the empty text for an offset not below a known
// capacity).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/property_type.h"
#include "engine/core/property_values.h"
#include "engine/core/type_record.h"

class JxString;

// Any accessor function; cast to its own signature when called. Signatures, with `owner` the
// record's owner and `index` the element index (indexed accessors, attribute 0x20, only):
//   integers, floats, doubles, object pointers (by value), T being uint8_t (bool, u8, s8),
//   uint16_t (u16, s16), uint32_t (u32, s32), uint64_t (u64, s64), float (f32), double (f64)
//   or JxObject* (class, classref):
//     T get(void* owner [, uint32_t index]);  void set(void* owner, T value [, uint32_t index]);
//   every other value (by address; colours, ranges and plane_xz too):
//     const void* get(void* owner, void* buffer [, uint32_t index]);  // returns the value
//     void set(void* owner, const void* value [, uint32_t index]);
//     The buffer has the size of the element layout (property_values.h; a JxProperty for
//     "property" and "propertylist"); the getter fills it or returns storage of its own.
//   "string": get returns const char*; set receives const JxString*.
//   "cstring": get returns const char*; set receives const char*.
//   count: uint32_t getCount(void* owner);  void setCount(void* owner, uint32_t count);
//   custom types (128 + slot): as their handler defines.
//   "event" / "event32" callback (held in the data pointer):
//     void callback(void* owner, uintptr_t argument);
using JxPropertyFn = void (*)();

template <class T>
using JxPropertyGetFn = T (*)(void* owner);
template <class T>
using JxPropertyGetAtFn = T (*)(void* owner, uint32_t index);
template <class T>
using JxPropertySetFn = void (*)(void* owner, T value);
template <class T>
using JxPropertySetAtFn = void (*)(void* owner, T value, uint32_t index);
using JxPropertyGetValueFn = const void* (*)(void* owner, void* buffer);
using JxPropertyGetValueAtFn = const void* (*)(void* owner, void* buffer, uint32_t index);
using JxPropertySetValueFn = void (*)(void* owner, const void* value);
using JxPropertySetValueAtFn = void (*)(void* owner, const void* value, uint32_t index);
using JxPropertyCountFn = uint32_t (*)(void* owner);
using JxPropertySetCountFn = void (*)(void* owner, uint32_t count);
using JxPropertyEventFn = void (*)(void* owner, uintptr_t argument);

inline JxPropertyFn jxPropertyFn(std::nullptr_t) {
    return nullptr;
}
template <class F>
JxPropertyFn jxPropertyFn(F f) {
    return reinterpret_cast<JxPropertyFn>(f);
}

struct JxProperty {
    const char* mName;
    uint16_t mType;
    uint16_t mAttr;
    void* mpOwner;
    union {
        void* mpData;
        JxPropertyFn mGetter;
    };
    union {
        uint32_t mCount;  // elements of an array; the buffer capacity of a cstring
        JxPropertyFn mCountGetter;
    };
    JxPropertyFn mSetter;
    JxPropertyFn mCountSetter;
    uint32_t mIndex;
    JxProperty* mpNewer;
    JxProperty* mpOlder;

    // Fills the record for an accessor property (attribute 0x80 added; index and links 0).
    void initAccessor(void* owner, uint16_t type, const char* name, JxPropertyFn getter,
                      JxPropertyFn setter, uint16_t attributes, JxPropertyFn countGetter,
                      JxPropertyFn countSetter);
    // Fills the record for a variable (attribute 0x80 removed; setters, index and links 0).
    void initVariable(void* owner, uint16_t type, const char* name, void* data, uint16_t attributes,
                      uint32_t count);
    // The same for a custom type named `typeName`: code 128 + the slot of the handler with
    // that name, 128 when no handler has it.
    void initCustom(void* owner, const char* name, const char* typeName, void* data,
                    uint16_t attributes, uint32_t count);
    void initCustomAccessor(void* owner, const char* name, const char* typeName,
                            JxPropertyFn getter, JxPropertyFn setter, uint16_t attributes,
                            JxPropertyFn countGetter, JxPropertyFn countSetter);

    bool usesAccessors() const { return (mAttr & kJxPropAttrAccessor) != 0; }
    bool isArray() const { return (mAttr & kJxPropAttrArray) != 0; }

    // getPropertyTypeName / getPropertyTypeSize of the record's type code.
    const char* getTypeName() const;
    uint32_t getTypeSize() const;

    // Accessor records: the count getter's result (0 without one); variables: mCount.
    uint32_t getCount() const;
    // Accessor records: the count setter (nothing without one). Variables: "event" and
    // "event32" store n; others store n only when it is not above the stored count.
    void setCount(uint32_t n);
    // "event": callback(owner, argument); "event32": callback(owner, mCount); else nothing.
    void fireEvent(uintptr_t argument) const;

    // Address of the addressed element of a variable whose elements are `stride` bytes; null
    // for accessor records, a null data pointer or an index outside the bounds.
    void* getElementAddress(uint32_t stride) const;

    // Typed element access (see the file comment). Types served are listed per operation.
    uint8_t getU8() const;  // bool, u8, s8
    void setU8(uint8_t value);
    uint16_t getU16() const;  // u16, s16
    void setU16(uint16_t value);
    uint32_t getU32() const;  // u32, s32
    void setU32(uint32_t value);
    uint64_t getU64() const;  // u64, s64
    void setU64(uint64_t value);
    // f32. An indexed accessor is asked only when its count getter exists and answers
    // non-zero; getF32Unchecked asks it without consulting the count.
    float getF32() const;
    float getF32Unchecked() const;
    void setF32(float value);
    double getF64() const;  // f64
    void setF64(double value);
    // class, classref. Variables: a single "class" is the embedded object at the data
    // pointer; a "class" array steps by the embedded class's instance size; "classref" holds
    // pointers. An indexed accessor is asked only when its count getter answers non-zero.
    JxObject* getObject() const;
    // class, classref: stores the pointer ("classref" variables and accessor setters; an
    // embedded "class" variable is left unchanged).
    void setObject(JxObject* object);

    uint32_t getColor() const;       // color, plane_xz
    void setColor(uint32_t value);   // color, plane_xz, rangeu16 (its two u16 words)
    JxRangeU16 getRangeU16() const;  // rangeu16
    // Eight bytes as two words. get: point, size, time, float2, easecurve, variable;
    // set: time, float2, easecurve, range, rangef, variable.
    void getBytes8(void* out) const;
    void setBytes8(const void* value);
    void setPoint(const JxPoint& value);  // point, size
    JxRange getRange() const;             // range
    JxRangeF getRangeF() const;           // rangef, pointf, sizef
    JxVector2 getVector2() const;         // vector2, pointf, sizef
    void setVector2(const JxVector2& value);
    JxRect getRect() const;  // rect
    void setRect(const JxRect& value);
    JxRectF getRectF() const;      // rectf
    JxVector3 getVector3() const;  // vector3; the fourth word reads and writes as 0
    void setVector3(const JxVector3& value);
    JxVector4 getVector4() const;             // vector4, quaternion
    void setVector4(const JxVector4& value);  // vector4, quaternion, rectf
    JxFloat3 getFloat3() const;               // float3
    void setFloat3(const JxFloat3& value);
    JxVector4 getFloat4() const;             // float4
    void setFloat4(const JxVector4& value);  // float4, sphere
    JxVector4 getPlane() const;              // Plane, sphere
    void setPlane(const JxVector4& value);   // Plane, sphere, ray_y
    JxVector4 getRayY() const;               // ray_y
    // Two 3-vectors with fourth words 0. get: line, linesegment, ray; set: also aabb,
    // ellpsoid.
    JxLineSegment getVector3Pair() const;
    void setVector3Pair(const JxLineSegment& value);
    JxAABB getAABB() const;        // aabb, ellpsoid
    JxCapsule getCapsule() const;  // capsule, cylinder (JxCapsule::assign rules)
    void setCapsule(const JxCapsule& value);
    JxTriangle getTriangle() const;  // triangle; fourth words 0
    void setTriangle(const JxTriangle& value);
    JxOBB getOBB() const;  // obb (JxOBB::assign rules)
    void setOBB(const JxOBB& value);
    void getBytes32(void* out) const;  // cone, torus, rect3d
    void setBytes32(const void* value);
    JxHermiteCurve getHermiteCurve() const;  // hermitecurve
    void setHermiteCurve(const JxHermiteCurve& value);
    void getBytes96(void* out) const;  // linesegment4, aabb4
    void setBytes96(const void* value);
    JxOscillator getOscillator() const;  // oscillator (all 48 bytes)
    void setOscillator(const JxOscillator& value);
    JxRect3dXZ getRect3DXZ() const;  // rect3d_xz: the nine floats (padding reads as 0)
    void setRect3DXZ(const JxRect3dXZ& value);
    // rect3d_collision, copied by JxRect3DCollision::assign rules.
    JxRect3DCollision getRect3DCollision() const;
    void setRect3DCollision(const JxRect3DCollision& value);
    // property: element [index] of an array of records; propertylist: the index-th record
    // of the JxPropertyList at the data pointer in order of addition. A copy carries no list
    // links. Setting a list index not below its length adds a copy as its newest record;
    // setting an existing list record keeps its links.
    JxProperty getProperty() const;
    void setProperty(const JxProperty& value);

    // Converting access.
    // bool, u8, u16 zero-extended; s8, s16 sign-extended; u32, s32 as stored; u64, s64 their
    // low 32 bits; f32, f64 truncated toward zero (NaN and values outside the 32-bit range
    // give INT32_MIN); 0 for other types.
    int32_t getInteger() const;
    // bool: 1 for non-zero; u8/s8, u16/s16 the low bits; u32/s32 as is; u64/s64 sign-extended;
    // f32/f64 converted. Other types unchanged.
    void setInteger(int32_t value);
    // f32 stores it, f64 widened; other types unchanged.
    void setReal(float value);
    // Vector-like types as four floats; (0, 0, 0, 0) for other types.
    JxVector4 getAsVector4() const;
    void setFromVector4(const JxVector4& value);
    // matrix44, float4x4, hermitecurve, float3x3, float4x3, float3x4, matrix33 as a 4x4
    // matrix; the identity for other types.
    JxMatrix44 getMatrix() const;
    void setMatrix(const JxMatrix44& value);
    // Text of a "string" or "cstring" element; the empty text for other types, a missing
    // getter or a null data pointer. Never null.
    const char* getString() const;
    // Stores the text of `value` (null: the empty text) in a "string" element (sharing the
    // handle; no reference changes when it is the stored one) or a "cstring" element (copied,
    // bounded as in the file comment). Both operations serve both types; other types are
    // unchanged. Accessor setters receive the JxString* ("string") or its text ("cstring").
    void setString(const JxString* value);
    void setCString(const JxString* value);
    // Copies the source's addressed element into this record's addressed element through the
    // typed accessors of the type. Nothing is copied when the type codes differ or when this
    // record uses accessors and has no setter. Answers the source's type code.
    uint32_t copyFrom(const JxProperty& source);

private:
    // Raw element of `size` bytes by address (buffer getter / value setter or the variable).
    bool readValue(void* out, uint32_t size) const;
    void writeValue(const void* value, uint32_t size);
};

// Takes a record from the pool; its contents are whatever they were. Null only when a growth
// block cannot be allocated.
JxProperty* allocProperty();
// Frees every growth block of the pool. Records of growth blocks still held by lists become
// invalid, so every list must have been released first; the pool stays usable afterwards
// (the static block and its released records, then new growth blocks).
void releasePropertyPool();

// A snapshot of the pool, for diagnostics and tests.
struct JxPropertyPoolStats {
    uint32_t staticUsed;            // records of the static block handed out at least once
    uint32_t staticCapacity;        // 8192
    uint32_t growthBlocks;          // growth blocks allocated
    uint32_t freeRecords;           // records in the free list
    const JxProperty* staticBegin;  // address range of the static block
    const JxProperty* staticEnd;
};
JxPropertyPoolStats getPropertyPoolStats();

class JxPropertyList : public JxObject {
    JX_DECLARE_CLASS(JxPropertyList)
public:
    JxPropertyList() = default;
    ~JxPropertyList() override;
    JxPropertyList(const JxPropertyList&) = delete;
    JxPropertyList& operator=(const JxPropertyList&) = delete;

    // A pooled copy of the record, linked as the new head. Null (list unchanged) when the pool
    // cannot grow.
    JxProperty* addProperty(const JxProperty& record);
    // The oldest record (the first added), null for an empty list.
    JxProperty* getLast() const;
    JxProperty* getHead() const { return mpHead; }
    uint32_t getCount() const;
    // Record at position n in order of addition (0 = oldest), null when the list is shorter;
    // `steps` gets the steps taken towards it (the smaller of n and the list's length).
    JxProperty* getAt(uint32_t n, uint32_t* steps = nullptr) const;
    // First record from the newest with this type and exactly this name (case-sensitive).
    JxProperty* findProperty(uint16_t type, const char* name) const;
    JxProperty* findPropertyByName(const char* name) const;
    // A pooled copy placed right after `position` in order of addition (null: before the
    // oldest). `position` must be a record of this list; when it is the head (or the list is
    // empty) the copy becomes the new head.
    JxProperty* insertCopy(const JxProperty& record, JxProperty* position);
    // Copies the source's records in order, each right after the previous copy, the first
    // right after `position` (placement as insertCopy); answers the last copy (`position`
    // when the source is empty). The source may be this list.
    JxProperty* copyAll(const JxPropertyList& source, JxProperty* position);
    // Returns every record to the pool.
    void releaseAll();

    // Conveniences for registerProperties.
    JxProperty* addVariable(void* owner, const char* name, uint16_t type, void* data,
                            uint16_t attributes, uint32_t count = 0);
    // A "cstring" variable over a buffer of `capacity` bytes (kept as the record's count).
    JxProperty* addCString(void* owner, const char* name, char* buffer, uint32_t capacity,
                           uint16_t attributes);
    template <class G, class S>
    JxProperty* addAccessor(void* owner, const char* name, uint16_t type, G getter, S setter,
                            uint16_t attributes) {
        JxProperty r;
        r.initAccessor(owner, type, name, jxPropertyFn(getter), jxPropertyFn(setter), attributes,
                       nullptr, nullptr);
        return addProperty(r);
    }
    // An indexed accessor array (attributes 0x80 and 0x20).
    template <class G, class S, class CG, class CS>
    JxProperty* addArrayAccessor(void* owner, const char* name, uint16_t type, G getter, S setter,
                                 CG countGetter, CS countSetter, uint16_t attributes) {
        JxProperty r;
        r.initAccessor(owner, type, name, jxPropertyFn(getter), jxPropertyFn(setter),
                       attributes | kJxPropAttrArray, jxPropertyFn(countGetter),
                       jxPropertyFn(countSetter));
        return addProperty(r);
    }
    // A marker record (group, page begin/end, group end); never saved unless the attributes
    // say otherwise.
    JxProperty* addMarker(const char* name, uint16_t type, uint16_t attributes = kJxPropAttrNoSave);

private:
    // Links a pooled record right after `position` (null: before the oldest).
    void linkAfter(JxProperty* record, JxProperty* position);

    JxProperty* mpHead = nullptr;
};

// Matrix types in their element layout: the number of floats of the layout (0 for a type that
// is not a matrix), and conversions between the layout and a 4x4 matrix.
uint32_t matrixLayoutFloats(uint16_t type);
JxMatrix44 matrixFromLayout(uint16_t type, const float* layout);
uint32_t matrixToLayout(uint16_t type, const JxMatrix44& m, float* layout);
