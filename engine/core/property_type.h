// Property type codes, their names and sizes, and the custom property types.
//
// A record's type code is a built-in code 0-73 or a custom code 128 + slot (slot 0-15 of the
// custom-type table). The names are those of the XML object format. The custom-type table is
// filled during start-up, before other threads read it; lookups take no lock.
#pragma once

#include <cstdint>

struct JxProperty;

// Built-in type codes 0-73; custom types registered by name take 128 + slot.
enum JxPropertyType : uint16_t {
    kJxPropUndefined = 0,
    kJxPropClass = 1,
    kJxPropClassRef = 2,
    kJxPropBool = 3,
    kJxPropU8 = 4,
    kJxPropU16 = 5,
    kJxPropU32 = 6,
    kJxPropU64 = 7,
    kJxPropS8 = 8,
    kJxPropS16 = 9,
    kJxPropS32 = 10,
    kJxPropS64 = 11,
    kJxPropF32 = 12,
    kJxPropF64 = 13,
    kJxPropString = 14,
    kJxPropColor = 15,
    kJxPropPoint = 16,
    kJxPropSize = 17,
    kJxPropRect = 18,
    kJxPropMatrix44 = 19,
    kJxPropVector3 = 20,
    kJxPropVector4 = 21,
    kJxPropQuaternion = 22,
    kJxPropProperty = 23,
    kJxPropEvent = 24,
    kJxPropGroup = 25,
    kJxPropPageBegin = 26,
    kJxPropPageEnd = 27,
    kJxPropEvent32 = 28,
    kJxPropArray = 29,
    kJxPropPropertyList = 30,
    kJxPropGroupEnd = 31,
    kJxPropCString = 32,
    kJxPropTime = 33,
    kJxPropFloat2 = 34,
    kJxPropFloat3 = 35,
    kJxPropFloat4 = 36,
    kJxPropFloat3x3 = 37,
    kJxPropFloat4x3 = 38,
    kJxPropFloat4x4 = 39,
    kJxPropEaseCurve = 40,
    kJxPropLine = 41,
    kJxPropLineSegment = 42,
    kJxPropRay = 43,
    kJxPropPlane = 44,
    kJxPropSphere = 45,
    kJxPropCapsule = 46,
    kJxPropAABB = 47,
    kJxPropOBB = 48,
    kJxPropCylinder = 49,
    kJxPropTriangle = 50,
    kJxPropCone = 51,
    kJxPropTorus = 52,
    kJxPropEllipsoid = 53,
    kJxPropRange = 54,
    kJxPropRangeF = 55,
    kJxPropRangeU16 = 56,
    kJxPropHermiteCurve = 57,
    kJxPropEnumList = 58,
    kJxPropFloat3x4 = 59,
    kJxPropLineSegment4 = 60,
    kJxPropAABB4 = 61,
    kJxPropOscillator = 62,
    kJxPropVariable = 63,
    kJxPropVector2 = 64,
    kJxPropMatrix33 = 65,
    kJxPropRect3DXZ = 66,
    kJxPropRect3D = 67,
    kJxPropRect3DCollision = 68,
    kJxPropPlaneXZ = 69,
    kJxPropRayY = 70,
    kJxPropPointF = 71,
    kJxPropSizeF = 72,
    kJxPropRectF = 73,
    kJxPropBuiltinCount = 74,
    kJxPropCustom = 128,
};

// Attribute bits of a property record.
enum : uint16_t {
    kJxPropAttrNoSave = 0x2,
    kJxPropAttrRefOnly = 0x10,
    kJxPropAttrArray = 0x20,
    kJxPropAttrAccessor = 0x80,
    kJxPropAttrSaveMode1 = 0x100,
    kJxPropAttrSaveMode0 = 0x400,
    kJxPropAttrResourceFlags = 0x1000,
    kJxPropAttrNoBinary = 0x2000,
};

// Name of a type code: the table name for 0-73, "custom" for every code above 73.
const char* getPropertyTypeName(uint32_t code);
// Code whose table name equals `name` exactly (0-73); "custom" gives 128, anything else 0.
uint16_t getPropertyTypeCode(const char* name);
// Element size that binary documents record for a type code: the built-in table, 4 for code
// 128, 0 for every other code from 74 up.
uint32_t getPropertyTypeSize(uint32_t code);

// One {name, value} text pair describing part of a custom-typed element.
struct JxPropertyStringPair {
    const char* mName;
    const char* mValue;
};

// Handler of a custom property type, registered by name.
class JxCustomPropertyType {
public:
    static constexpr uint32_t kMaxPairs = 4;

    virtual ~JxCustomPropertyType() = default;
    // The type's name, e.g. "resource".
    virtual const char* getName() const = 0;
    // Describes the element the record addresses as at most kMaxPairs pairs; answers their
    // number. The texts stay valid until the element or the handler changes.
    virtual uint32_t toStrings(const JxProperty& property, JxPropertyStringPair* pairs) = 0;
    // Sets the element the record addresses from `count` pairs.
    virtual void fromStrings(const JxProperty& property, const JxPropertyStringPair* pairs,
                             uint32_t count) = 0;
};

constexpr uint32_t kJxCustomPropertyTypeSlots = 16;

// Stores the handler in the first free slot and answers its code (128 + slot). With every
// slot taken, or a null handler, nothing is stored and the answer is 0.
uint16_t registerCustomPropertyType(JxCustomPropertyType* handler);
// Frees the handler's slot (for handlers that go away before the program ends).
void unregisterCustomPropertyType(JxCustomPropertyType* handler);
// Handler of slot code - 128 for codes 128-143; null for other codes and empty slots.
JxCustomPropertyType* getCustomPropertyType(uint32_t code);
// The registered handler whose getName equals `name` exactly, or null.
JxCustomPropertyType* findCustomPropertyType(const char* name);
