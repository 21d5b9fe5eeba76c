// Converting access of property records (integers, floats, vectors, matrices, text) and
// copying between records.
#include <algorithm>
#include <cstring>

#include "engine/core/jx_string.h"
#include "engine/core/property_list.h"

namespace {

// Truncation toward zero; NaN and values outside the 32-bit range give INT32_MIN.
int32_t truncToInt32(double v) {
    // The open bounds let fractions just past the ends through: 2147483647.5 truncates to
    // 2147483647 and -2147483648.5 to -2147483648. The test is phrased as "inside the range"
    // because NaN fails both comparisons and so takes the INT32_MIN branch. Casting such a value
    // directly would be undefined behaviour.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t wrapAdd(int32_t a, int32_t b) {
    // Unsigned addition wraps modulo 2^32 where signed overflow would be undefined: INT32_MAX plus
    // 1 gives INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Lets setString treat null as empty text. The static string lasts for the program, so the
// returned reference stays valid after the call.
const JxString& orEmpty(const JxString* value) {
    static const JxString empty;
    return value ? *value : empty;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Integers and floats

int32_t JxProperty::getInteger() const {
    switch (mType) {
        case kJxPropBool:
        case kJxPropU8:
            return getU8();
        case kJxPropS8:
            // The signed cast restores the sign: the byte 0xFF gives -1 here but 255 as kJxPropU8.
            return static_cast<int8_t>(getU8());
        case kJxPropU16:
            return getU16();
        case kJxPropS16:
            return static_cast<int16_t>(getU16());
        case kJxPropU32:
        case kJxPropS32:
            return static_cast<int32_t>(getU32());
        case kJxPropU64:
        case kJxPropS64:
            // Keeps the low 32 bits without clamping, so 0x100000005 gives 5. Floats out of range
            // give INT32_MIN instead.
            return static_cast<int32_t>(static_cast<uint32_t>(getU64()));
        case kJxPropF32:
            // Widening a float to double is exact, so the range test sees the stored value
            // unrounded.
            return truncToInt32(getF32());
        case kJxPropF64:
            return truncToInt32(getF64());
        default:
            return 0;
    }
}

void JxProperty::setInteger(int32_t value) {
    switch (mType) {
        case kJxPropBool:
            // Compared with zero before narrowing, because the low byte of 256 is 0 and would turn
            // a true value into false.
            setU8(value != 0 ? 1 : 0);
            break;
        case kJxPropU8:
        case kJxPropS8:
            // Signed and unsigned types share the same low bits: 0x1FF is stored as 0xFF and -2 as
            // 0xFE.
            setU8(static_cast<uint8_t>(value));
            break;
        case kJxPropU16:
        case kJxPropS16:
            setU16(static_cast<uint16_t>(value));
            break;
        case kJxPropU32:
        case kJxPropS32:
            setU32(static_cast<uint32_t>(value));
            break;
        case kJxPropU64:
        case kJxPropS64:
            // The sign is extended to 64 bits first, so -1 fills the whole element. Going through
            // uint32_t would store 0x00000000FFFFFFFF.
            setU64(static_cast<uint64_t>(static_cast<int64_t>(value)));
            break;
        case kJxPropF32:
            // A float holds integers exactly only up to 2^24 in magnitude: 16777217 is stored as
            // 16777216.
            setF32(static_cast<float>(value));
            break;
        case kJxPropF64:
            setF64(static_cast<double>(value));
            break;
        default:
            break;
    }
}

void JxProperty::setReal(float value) {
    // Integer types are not converted: 3.5 sent to a kJxPropU32 record leaves it unchanged.
    if (mType == kJxPropF32)
        setF32(value);
    else if (mType == kJxPropF64)
        setF64(static_cast<double>(value));
}

// ---------------------------------------------------------------------------------------------
// Vectors

JxVector4 JxProperty::getAsVector4() const {
    // Components the type lacks read as 0. A type with no vector form also gives four zeros, so
    // the result alone does not tell it from a stored zero vector.
    switch (mType) {
        case kJxPropColor:
            return unpackColor(getColor());
        case kJxPropVector3: {
            JxVector3 v = getVector3();
            return {v.x, v.y, v.z, 0.0f};
        }
        case kJxPropVector4:
            return getVector4();
        case kJxPropFloat4:
            return getFloat4();
        case kJxPropFloat3: {
            JxFloat3 v = getFloat3();
            return {v.x, v.y, v.z, 0.0f};
        }
        case kJxPropFloat2:
        case kJxPropEaseCurve: {
            float v[2];
            getBytes8(v);
            return {v[0], v[1], 0.0f, 0.0f};
        }
        case kJxPropVector2: {
            JxVector2 v = getVector2();
            return {v.x, v.y, 0.0f, 0.0f};
        }
        case kJxPropSphere:
            // A sphere is four floats like a plane, so the plane reader serves; setFromVector4
            // writes it with setFloat4.
            return getPlane();
        case kJxPropRange: {
            JxRange r = getRange();
            // Ranges are exchanged as start and end, not start and length: start 1 with length 2
            // gives (1, 3). wrapAdd keeps the sum defined when it passes INT32_MAX.
            return {static_cast<float>(r.start), static_cast<float>(wrapAdd(r.start, r.length)),
                    0.0f, 0.0f};
        }
        case kJxPropRangeF: {
            JxRangeF r = getRangeF();
            return {r.start, r.start + r.length, 0.0f, 0.0f};
        }
        case kJxPropRangeU16: {
            JxRangeU16 r = getRangeU16();
            // The 16-bit operands are promoted to int, so the end does not wrap: 65535 + 10 gives
            // 65545.
            return {static_cast<float>(r.start), static_cast<float>(r.start + r.length), 0.0f,
                    0.0f};
        }
        default:
            return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

// Writes the same types that getAsVector4 reads. Components the type has no room for are dropped,
// and other types are left untouched.
void JxProperty::setFromVector4(const JxVector4& v) {
    switch (mType) {
        case kJxPropColor:
            setColor(packColor(v));
            break;
        case kJxPropVector3:
            // The fourth float of the element is written too, as 0; kJxPropFloat3 below has just
            // three floats.
            setVector3({v.x, v.y, v.z, 0.0f});
            break;
        case kJxPropVector4:
            setVector4(v);
            break;
        case kJxPropFloat4:
        case kJxPropSphere:
            setFloat4(v);
            break;
        case kJxPropFloat3:
            setFloat3({v.x, v.y, v.z});
            break;
        case kJxPropFloat2:
        case kJxPropEaseCurve: {
            float f[2] = {v.x, v.y};
            setBytes8(f);
            break;
        }
        case kJxPropVector2:
            setVector2({v.x, v.y});
            break;
        case kJxPropRange: {
            // Truncation comes before ordering: (3.9, 1.2) becomes 3 and 1, stored as start 1 and
            // length 2.
            int32_t a = truncToInt32(v.x);
            int32_t b = truncToInt32(v.y);
            JxRange r;
            r.start = a < b ? a : b;
            // Subtracting as unsigned stays defined when the ends lie more than INT32_MAX apart.
            // From INT32_MIN to INT32_MAX the length is stored as -1, and wrapAdd in getAsVector4
            // still returns the right end.
            r.length =
                static_cast<int32_t>(a < b ? static_cast<uint32_t>(b) - static_cast<uint32_t>(a)
                                           : static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
            setBytes8(&r);
            break;
        }
        case kJxPropRangeF: {
            JxRangeF r;
            // The smaller value becomes the start, so the length does not come out negative for
            // ordered numbers; equal ends give length 0.
            r.start = v.x < v.y ? v.x : v.y;
            r.length = v.x < v.y ? v.y - v.x : v.x - v.y;
            setBytes8(&r);
            break;
        }
        case kJxPropRangeU16: {
            JxRangeU16 r;
            // Each end keeps its low 16 bits before the two are ordered: (70000, 10.9) becomes
            // 4464 and 10, giving start 10 and length 4454.
            r.set(static_cast<uint16_t>(truncToInt32(v.x)),
                  static_cast<uint16_t>(truncToInt32(v.y)));
            // The two 16-bit fields travel as one raw 32-bit word through the 4-byte setter; no
            // colour conversion takes place. memcpy avoids reading the struct through a pointer of
            // another type.
            uint32_t word;
            std::memcpy(&word, &r, sizeof word);
            setColor(word);
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Matrices

uint32_t matrixLayoutFloats(uint16_t type) {
    // A result of 0 marks a type without a matrix form; getMatrix then returns identity and
    // setMatrix writes nothing. kJxPropMatrix33 counts 12 floats, not 9, because its three rows
    // are stored four floats apart.
    switch (type) {
        case kJxPropMatrix44:
        case kJxPropFloat4x4:
        case kJxPropHermiteCurve:
            return 16;
        case kJxPropFloat3x3:
            return 9;
        case kJxPropFloat4x3:
        case kJxPropFloat3x4:
        case kJxPropMatrix33:
            return 12;
        default:
            return 0;
    }
}

JxMatrix44 matrixFromLayout(uint16_t type, const float* f) {
    // Identity supplies what a layout does not store. A kJxPropFloat3x3 gets 0, 0, 0, 1 as its
    // last row and column, and a type without a matrix form returns identity unchanged.
    JxMatrix44 m = JxMatrix44::identity();
    switch (type) {
        case kJxPropMatrix44:
        case kJxPropFloat4x4:
        case kJxPropHermiteCurve:
            std::memcpy(m.m, f, 64);
            break;
        case kJxPropFloat3x3:
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m.m[r][c] = f[r * 3 + c];
            break;
        case kJxPropFloat4x3:
            // Four rows of three: the fourth column keeps identity's 0, 0, 0, 1.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) m.m[r][c] = f[r * 3 + c];
            break;
        case kJxPropFloat3x4:
            // Three rows of four, hence the stride of 4; here the last row is the one kept from
            // identity.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) m.m[r][c] = f[r * 4 + c];
            break;
        case kJxPropMatrix33:
            // The element is a 2D transform, and its third stored row is the translation, which
            // belongs in row 3 of the 4x4 matrix. Floats 2,0,0,0, 0,3,0,0, 5,7,1,0 give scales 2
            // and 3 and translation (5, 7). The other stored floats are ignored and row 2 stays
            // identity.
            m.m[0][0] = f[0];
            m.m[0][1] = f[1];
            m.m[1][0] = f[4];
            m.m[1][1] = f[5];
            m.m[3][0] = f[8];
            m.m[3][1] = f[9];
            break;
        default:
            break;
    }
    return m;
}

// The caller provides room for the layout's floats, 16 at most. The return value is the number
// written, 0 for a type without a matrix form. Matrix elements outside the layout are dropped, and
// matrixFromLayout later puts identity values in their place.
uint32_t matrixToLayout(uint16_t type, const JxMatrix44& m, float* f) {
    const uint32_t n = matrixLayoutFloats(type);
    // Needed for kJxPropMatrix33, which assigns 7 of its 12 floats below; the padding would
    // otherwise reach the element uninitialized.
    std::fill(f, f + n, 0.0f);
    switch (type) {
        case kJxPropMatrix44:
        case kJxPropFloat4x4:
        case kJxPropHermiteCurve:
            std::memcpy(f, m.m, 64);
            break;
        case kJxPropFloat3x3:
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) f[r * 3 + c] = m.m[r][c];
            break;
        case kJxPropFloat4x3:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) f[r * 3 + c] = m.m[r][c];
            break;
        case kJxPropFloat3x4:
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) f[r * 4 + c] = m.m[r][c];
            break;
        case kJxPropMatrix33:
            f[0] = m.m[0][0];
            f[1] = m.m[0][1];
            f[4] = m.m[1][0];
            f[5] = m.m[1][1];
            f[8] = m.m[3][0];
            f[9] = m.m[3][1];
            // The corner of the stored 3x3 is the constant 1, whatever m holds in row 2.
            f[10] = 1.0f;
            break;
        default:
            break;
    }
    return n;
}

JxMatrix44 JxProperty::getMatrix() const {
    const uint32_t n = matrixLayoutFloats(mType);
    if (n == 0) return JxMatrix44::identity();
    // Zeroed so that a read which delivers nothing yields zeros and not uninitialized floats.
    float f[16] = {};
    readValue(f, n * sizeof(float));
    return matrixFromLayout(mType, f);
}

void JxProperty::setMatrix(const JxMatrix44& m) {
    // Needs no initial value: matrixToLayout fills the first n floats, and just those are written.
    float f[16];
    const uint32_t n = matrixToLayout(mType, m, f);
    if (n != 0) writeValue(f, n * sizeof(float));
}

// ---------------------------------------------------------------------------------------------
// Text

const char* JxProperty::getString() const {
    if (mType != kJxPropString && mType != kJxPropCString) return "";
    if (usesAccessors()) {
        if (!mGetter) return "";
        // The stored getter pointer has lost its type, so the cast has to match the real
        // signature: array records pass the index, others do not. A getter returns plain text for
        // both text types, although the setter of a kJxPropString takes a JxString pointer.
        const char* text =
            isArray() ? reinterpret_cast<JxPropertyGetAtFn<const char*>>(mGetter)(mpOwner, mIndex)
                      : reinterpret_cast<JxPropertyGetFn<const char*>>(mGetter)(mpOwner);
        return text ? text : "";
    }
    if (mType == kJxPropString) {
        const void* a = getElementAddress(sizeof(JxString));
        return a ? static_cast<const JxString*>(a)->c_str() : "";
    }
    // For a character buffer mCount is the capacity in bytes and mIndex a byte offset: "abcdef" at
    // index 2 reads "cdef". A count of 0 means the capacity is unknown, so the offset is not
    // compared with it.
    if (!mpData || (mCount != 0 && mIndex >= mCount)) return "";
    return static_cast<const char*>(mpData) + mIndex;
}

void JxProperty::setString(const JxString* value) {
    const JxString& text = orEmpty(value);
    if (mType == kJxPropString) {
        if (usesAccessors()) {
            if (!mSetter) return;
            // An array setter takes the index last, after the value. The text pointer may refer to
            // a local of the caller, as in copyFrom, so a setter that needs the text later has to
            // copy the string and not keep the pointer.
            if (isArray())
                reinterpret_cast<JxPropertySetAtFn<const JxString*>>(mSetter)(mpOwner, &text,
                                                                              mIndex);
            else
                reinterpret_cast<JxPropertySetFn<const JxString*>>(mSetter)(mpOwner, &text);
            return;
        }
        if (void* a = getElementAddress(sizeof(JxString))) {
            JxString* stored = static_cast<JxString*>(a);
            // Storing the handle already held is skipped, so its reference count does not move.
            if (stored->block() != text.block()) *stored = text;
        }
    } else if (mType == kJxPropCString) {
        if (usesAccessors()) {
            if (!mSetter) return;
            if (isArray())
                reinterpret_cast<JxPropertySetAtFn<const char*>>(mSetter)(mpOwner, text.c_str(),
                                                                          mIndex);
            else
                reinterpret_cast<JxPropertySetFn<const char*>>(mSetter)(mpOwner, text.c_str());
            return;
        }
        // Capacity unknown (0) or offset outside the buffer: nothing is written.
        if (!mpData || mIndex >= mCount) return;
        // One byte is kept for the terminator. The check above guarantees mIndex < mCount, so the
        // subtraction cannot wrap. Capacity 6 leaves 5 characters at index 0 and none at index 5,
        // where just the terminator is written.
        uint32_t room = mCount - mIndex - 1;
        uint32_t length = text.length() < room ? text.length() : room;
        char* destination = static_cast<char*>(mpData) + mIndex;
        std::memmove(destination, text.c_str(), length);
        destination[length] = '\0';
    }
}

void JxProperty::setCString(const JxString* value) {
    // setString chooses by the record's type, so both names accept both text types.
    setString(value);
}

// ---------------------------------------------------------------------------------------------
// Copying

uint32_t JxProperty::copyFrom(const JxProperty& source) {
    const uint32_t type = source.mType;
    // Types must match exactly; even kJxPropU32 to kJxPropS32 copies nothing. The source's type is
    // returned on every path, so the result does not tell whether a value was copied.
    if (mType != type || (usesAccessors() && !mSetter)) return type;
    // Sized for the largest raw copy, the 96 bytes of kJxPropLineSegment4 and kJxPropAABB4;
    // smaller cases use the front of it.
    uint8_t bytes[96];
    switch (type) {
        case kJxPropClass:
            // An accessor receives the object pointer. An object embedded in a variable is not
            // assigned, so its contents stay as they were.
            if (usesAccessors()) setObject(source.getObject());
            break;
        case kJxPropBool:
        case kJxPropU8:
        case kJxPropS8:
            setU8(source.getU8());
            break;
        case kJxPropU16:
        case kJxPropS16:
            setU16(source.getU16());
            break;
        case kJxPropU32:
        case kJxPropS32:
            setU32(source.getU32());
            break;
        case kJxPropU64:
        case kJxPropS64:
            setU64(source.getU64());
            break;
        case kJxPropF32:
            setF32(source.getF32());
            break;
        case kJxPropF64:
            setF64(source.getF64());
            break;
        case kJxPropString: {
            // Building a new string from the text means source and target do not share a block,
            // unlike a direct setString.
            JxString text(source.getString());
            setString(&text);
            break;
        }
        case kJxPropCString: {
            // The text is held apart from both buffers before writing, so copying a buffer onto
            // itself keeps it intact.
            JxString text(source.getString());
            setCString(&text);
            break;
        }
        case kJxPropColor:
        case kJxPropPlaneXZ:
            setColor(source.getColor());
            break;
        case kJxPropRangeU16: {
            JxRangeU16 r = source.getRangeU16();
            uint32_t word;
            std::memcpy(&word, &r, sizeof word);
            setColor(word);
            break;
        }
        case kJxPropPoint:
        case kJxPropSize: {
            JxPoint p;
            source.getBytes8(&p);
            setPoint(p);
            break;
        }
        case kJxPropTime:
        case kJxPropFloat2:
        case kJxPropEaseCurve:
        case kJxPropVariable:
            source.getBytes8(bytes);
            setBytes8(bytes);
            break;
        case kJxPropRange: {
            JxRange r = source.getRange();
            setBytes8(&r);
            break;
        }
        case kJxPropRangeF: {
            JxRangeF r = source.getRangeF();
            setBytes8(&r);
            break;
        }
        case kJxPropRect:
            setRect(source.getRect());
            break;
        case kJxPropMatrix44:
        case kJxPropFloat3x3:
        case kJxPropFloat4x3:
        case kJxPropFloat4x4:
        case kJxPropFloat3x4:
        case kJxPropMatrix33:
            // The value passes through a 4x4 matrix, so floats the layout does not carry are
            // normalized: in kJxPropMatrix33 the padding becomes 0 and float 10 becomes 1.
            setMatrix(source.getMatrix());
            break;
        case kJxPropVector3:
            setVector3(source.getVector3());
            break;
        case kJxPropVector4:
        case kJxPropQuaternion:
            setVector4(source.getVector4());
            break;
        case kJxPropRectF: {
            JxRectF r = source.getRectF();
            setVector4({r.left, r.top, r.right, r.bottom});
            break;
        }
        case kJxPropProperty:
            setProperty(source.getProperty());
            break;
        case kJxPropFloat3:
            setFloat3(source.getFloat3());
            break;
        case kJxPropFloat4:
            setFloat4(source.getFloat4());
            break;
        case kJxPropLine:
        case kJxPropLineSegment:
        case kJxPropRay:
            setVector3Pair(source.getVector3Pair());
            break;
        case kJxPropAABB:
        case kJxPropEllipsoid: {
            JxAABB b = source.getAABB();
            setVector3Pair({b.min, b.max});
            break;
        }
        case kJxPropPlane:
            setPlane(source.getPlane());
            break;
        case kJxPropSphere:
            setFloat4(source.getPlane());
            break;
        case kJxPropRayY:
            setPlane(source.getRayY());
            break;
        case kJxPropCapsule:
        case kJxPropCylinder:
            setCapsule(source.getCapsule());
            break;
        case kJxPropOBB:
            setOBB(source.getOBB());
            break;
        case kJxPropTriangle:
            setTriangle(source.getTriangle());
            break;
        case kJxPropCone:
        case kJxPropTorus:
        case kJxPropRect3D:
            source.getBytes32(bytes);
            setBytes32(bytes);
            break;
        case kJxPropHermiteCurve:
            setHermiteCurve(source.getHermiteCurve());
            break;
        case kJxPropLineSegment4:
        case kJxPropAABB4:
            source.getBytes96(bytes);
            setBytes96(bytes);
            break;
        case kJxPropOscillator:
            setOscillator(source.getOscillator());
            break;
        case kJxPropVector2:
            setVector2(source.getVector2());
            break;
        case kJxPropPointF:
        case kJxPropSizeF: {
            JxRangeF r = source.getRangeF();
            // The range type serves as a pair of floats here: start and length are simply the
            // first and second float, and nothing is added.
            setVector2({r.start, r.length});
            break;
        }
        case kJxPropRect3DXZ:
            setRect3DXZ(source.getRect3DXZ());
            break;
        case kJxPropRect3DCollision:
            setRect3DCollision(source.getRect3DCollision());
            break;
        default:
            // Codes below kJxPropCustom that have no case above copy nothing.
            if (type >= kJxPropCustom) {
                JxCustomPropertyType* from = getCustomPropertyType(type);
                JxCustomPropertyType* to = getCustomPropertyType(mType);
                if (!from || !to) break;
                JxPropertyStringPair pairs[JxCustomPropertyType::kMaxPairs] = {};
                uint32_t count = from->toStrings(source, pairs);
                // A handler may fill at most kMaxPairs entries; the clamp keeps a larger returned
                // count from sending fromStrings past the array.
                if (count > JxCustomPropertyType::kMaxPairs)
                    count = JxCustomPropertyType::kMaxPairs;
                to->fromStrings(*this, pairs, count);
            }
            break;
    }
    return type;
}
