/*
 * Exercises property records laid over plain memory, over accessor functions and over a registered
 * custom type. Most tests build a record with the variable helper, read or write through it and
 * compare the memory behind it, often with a marker value after the element to catch a write that
 * runs too far. The records point at locals of the test, which therefore have to outlive them. The
 * last test changes the shared registry of custom types and removes its handler again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_string.h"
#include "engine/core/property_list.h"

namespace {

// Builds a record without an owner over the given memory. For a character buffer the count is its
// capacity in bytes, and 0 means unknown; for an array it is the number of elements.
JxProperty variable(uint16_t type, void* data, uint16_t attributes = 0, uint32_t count = 0) {
    JxProperty r;
    r.initVariable(nullptr, type, "v", data, attributes, count);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Integers and floats

TEST(PropertyInteger, GetIntegerWidensByTypeAndTruncatesFloats) {
    struct Case {
        uint16_t type;
        uint64_t bits;  // stored little-endian from the element's first byte
        int32_t expected;
    };
    // Copies the bit pattern, not the numeric value, so that floats and integers fit in one table
    // column.
    auto f32 = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return uint64_t{b};
    };
    auto f64 = [](double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        return b;
    };
    // 0xffffffff00000007 reads 7 because the low 32 bits alone survive. 2147483647.5 lies above
    // INT32_MAX but truncates into range, while 3e9 and NaN give INT32_MIN. The last three types
    // have no integer form and read 0.
    const Case cases[] = {
        {kJxPropBool, 1, 1},
        {kJxPropU8, 0xff, 255},
        {kJxPropS8, 0xff, -1},
        {kJxPropU16, 0xfffe, 65534},
        {kJxPropS16, 0xfffe, -2},
        {kJxPropU32, 0xffffffff, -1},
        {kJxPropS32, 0x80000000, INT32_MIN},
        {kJxPropU64, 0x100000005ull, 5},
        {kJxPropS64, 0xffffffff00000007ull, 7},
        {kJxPropF32, f32(-2.7f), -2},
        {kJxPropF32, f32(2.9999f), 2},
        {kJxPropF32, f32(std::nanf("")), INT32_MIN},
        {kJxPropF32, f32(3e9f), INT32_MIN},
        {kJxPropF64, f64(-123456.9), -123456},
        {kJxPropF64, f64(2147483647.5), 2147483647},
        {kJxPropVector3, f32(5.0f), 0},
        {kJxPropColor, 0x12345678, 0},
        {kJxPropString, 0, 0},
    };
    for (const Case& c : cases) {
        // Aligned to 16 so the same memory can also serve as a vector element.
        alignas(16) uint8_t memory[16] = {};
        // Copying all eight bytes works for narrow types too: in little-endian order the low bytes
        // come first, and a narrow getter reads just those.
        std::memcpy(memory, &c.bits, sizeof c.bits);
        JxProperty r = variable(c.type, memory);
        EXPECT_EQ(r.getInteger(), c.expected)
            << "type " << c.type << " bits " << std::hex << c.bits;
    }
}

TEST(PropertyInteger, SetIntegerStoresInTheTypesOwnWidth) {
    struct Case {
        uint16_t type;
        int32_t value;
        uint64_t expectedBits;
        uint32_t size;
    };
    auto f32 = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return uint64_t{b};
    };
    auto f64 = [](double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        return b;
    };
    // 0x12345 keeps its low 16 bits, 0x2345. The value 256 has a zero low byte and must still
    // store a Bool of 1. 1 << 30 is exact as a double.
    const Case cases[] = {
        {kJxPropU16, -1, 0xffff, 2},
        {kJxPropS16, 0x12345, 0x2345, 2},
        {kJxPropBool, -1, 1, 1},
        {kJxPropBool, 256, 1, 1},
        {kJxPropBool, 0, 0, 1},
        {kJxPropU8, 0x1ff, 0xff, 1},
        {kJxPropS8, -2, 0xfe, 1},
        {kJxPropU32, -1, 0xffffffff, 4},
        {kJxPropS64, -1, 0xffffffffffffffffull, 8},
        {kJxPropU64, 5, 5, 8},
        {kJxPropF32, -7, f32(-7.0f), 4},
        {kJxPropF64, 1 << 30, f64(1073741824.0), 8},
    };
    for (const Case& c : cases) {
        alignas(16) uint8_t memory[16];
        // The fill makes a stray write visible: the byte right after the element must still be
        // 0xAA.
        std::memset(memory, 0xAA, sizeof memory);
        JxProperty r = variable(c.type, memory);
        r.setInteger(c.value);
        // Starts at zero because the copy below fills just the element's own bytes.
        uint64_t bits = 0;
        std::memcpy(&bits, memory, c.size);
        EXPECT_EQ(bits, c.expectedBits) << "type " << c.type;
        EXPECT_EQ(memory[c.size], 0xAA) << "wrote past the element, type " << c.type;
    }
}

TEST(PropertyInteger, SetIntegerAndSetRealLeaveOtherTypesUnchanged) {
    JxString text("keep");
    JxProperty s = variable(kJxPropString, &text);
    // A raw integer write would land on the string object itself, so intact text shows that the
    // type is checked first.
    s.setInteger(-1);
    s.setReal(1.5f);
    EXPECT_STREQ(text.c_str(), "keep");

    float v3[4] = {1, 2, 3, 0};
    JxProperty vec = variable(kJxPropVector3, v3);
    vec.setInteger(9);
    vec.setReal(9.5f);
    EXPECT_EQ(v3[0], 1.0f);

    uint32_t word = 77;
    JxProperty u = variable(kJxPropU32, &word);
    // There is no conversion to integer types, so 3.5 does not become 3.
    u.setReal(3.5f);
    EXPECT_EQ(word, 77u);
}

TEST(PropertyInteger, SetRealStoresFloatsAndWidensToDouble) {
    float f = 0;
    double d = 0;
    variable(kJxPropF32, &f).setReal(0.1f);
    JxProperty rd = variable(kJxPropF64, &d);
    rd.setReal(0.1f);
    EXPECT_EQ(f, 0.1f);
    // 0.1f widened to double differs from the double 0.1, so the expected value has to be widened
    // from the float as well.
    EXPECT_EQ(d, static_cast<double>(0.1f));
}

// ---------------------------------------------------------------------------------------------
// Vectors

TEST(PropertyVector, RangesAreWrittenFromTheSmallerEnd) {
    // The starting values of 99 show that both fields are overwritten.
    JxRange range{99, 99};
    JxProperty r = variable(kJxPropRange, &range);
    // Truncated to 3 and 1, then ordered: start 1, length 2. Reading back gives start and end, 1
    // and 3, without the lost fractions.
    r.setFromVector4({3.9f, 1.2f, 0, 0});
    EXPECT_EQ(range.start, 1);
    EXPECT_EQ(range.length, 2);
    JxVector4 back = r.getAsVector4();
    EXPECT_EQ(back.x, 1.0f);
    EXPECT_EQ(back.y, 3.0f);
    EXPECT_EQ(back.z, 0.0f);
    EXPECT_EQ(back.w, 0.0f);

    JxRangeF rangef{};
    JxProperty rf = variable(kJxPropRangeF, &rangef);
    rf.setFromVector4({3.9f, 1.2f, 0, 0});
    EXPECT_FLOAT_EQ(rangef.start, 1.2f);
    // Float ranges are ordered but not truncated: 3.9 - 1.2.
    EXPECT_FLOAT_EQ(rangef.length, 2.7f);
    EXPECT_FLOAT_EQ(rf.getAsVector4().y, 3.9f);

    JxRangeU16 r16{};
    JxProperty ru = variable(kJxPropRangeU16, &r16);
    ru.setFromVector4({70000.0f, 10.9f, 0, 0});  // 70000 keeps its low 16 bits: 4464
    EXPECT_EQ(r16.start, 10);
    // 4464 - 10: the ends are narrowed to 16 bits before they are ordered, so 70000 itself plays
    // no part. Reading adds 10 and 4454 back to 4464.
    EXPECT_EQ(r16.length, 4454);
    EXPECT_EQ(ru.getAsVector4().y, 4464.0f);
}

TEST(PropertyVector, ColoursPackAndUnpack) {
    uint32_t colour = 0x80FF0000;  // red 0, green 0, blue 255, alpha 128
    JxProperty r = variable(kJxPropColor, &colour);
    JxVector4 v = r.getAsVector4();
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 1.0f, 1e-6f);
    // 128 / 255 is about 0.50196.
    EXPECT_NEAR(v.w, 0.502f, 1e-3f);
    // The red value 1.5 is limited to 1 and gives 0xFF in the low byte; alpha 1 gives 0xFF in the
    // high byte.
    r.setFromVector4({1.5f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(colour, 0xFF0000FFu);
}

TEST(PropertyVector, EachVectorTypeRoundTripsThroughItsLayout) {
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t size;
        JxVector4 written;
        std::vector<float> stored;  // the element's floats after writing
        JxVector4 read;
    };
    const JxVector4 in{1.5f, 2.5f, 3.5f, 4.5f};
    // The sizes are in bytes: a vector3 takes 16 and stores 0 in its fourth float, while a float3
    // takes 12. The rangef row stores the length 2.5 - 1.5 = 1.0 and reads the end 2.5 back.
    const Case cases[] = {
        {"vector3", kJxPropVector3, 16, in, {1.5f, 2.5f, 3.5f, 0.0f}, {1.5f, 2.5f, 3.5f, 0.0f}},
        {"vector4", kJxPropVector4, 16, in, {1.5f, 2.5f, 3.5f, 4.5f}, in},
        {"float4", kJxPropFloat4, 16, in, {1.5f, 2.5f, 3.5f, 4.5f}, in},
        {"sphere", kJxPropSphere, 16, in, {1.5f, 2.5f, 3.5f, 4.5f}, in},
        {"float3", kJxPropFloat3, 12, in, {1.5f, 2.5f, 3.5f}, {1.5f, 2.5f, 3.5f, 0.0f}},
        {"float2", kJxPropFloat2, 8, in, {1.5f, 2.5f}, {1.5f, 2.5f, 0.0f, 0.0f}},
        {"vector2", kJxPropVector2, 8, in, {1.5f, 2.5f}, {1.5f, 2.5f, 0.0f, 0.0f}},
        {"easecurve", kJxPropEaseCurve, 8, in, {1.5f, 2.5f}, {1.5f, 2.5f, 0.0f, 0.0f}},
        {"rangef", kJxPropRangeF, 8, in, {1.5f, 1.0f}, {1.5f, 2.5f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // The largest element here has four floats, so the fifth is left for the marker.
        alignas(16) float memory[5];
        for (float& f : memory) f = -9.0f;
        JxProperty r = variable(c.type, memory);
        r.setFromVector4(c.written);
        for (size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_EQ(memory[i], c.stored[i]) << c.name << " word " << i;
        // Size divided by 4 is the index of the first float after the element: 2 for the 8-byte
        // types, 4 for the 16-byte ones.
        EXPECT_EQ(memory[c.size / 4], -9.0f) << c.name << " wrote past its element";
        JxVector4 v = r.getAsVector4();
        EXPECT_EQ(v.x, c.read.x) << c.name;
        EXPECT_EQ(v.y, c.read.y) << c.name;
        EXPECT_EQ(v.z, c.read.z) << c.name;
        EXPECT_EQ(v.w, c.read.w) << c.name;
    }
}

TEST(PropertyVector, OtherTypesReadZeroAndAreNotWritten) {
    // kJxPropQuaternion and kJxPropPlane also hold four floats, yet they have no vector conversion
    // and belong in this list.
    for (uint16_t type : {kJxPropU32, kJxPropQuaternion, kJxPropPlane, kJxPropRect, kJxPropMatrix44,
                          kJxPropGroup, kJxPropCustom}) {
        alignas(16) float memory[16];
        // Nonzero contents make the zero result meaningful: it cannot come from the memory.
        for (int i = 0; i < 16; ++i) memory[i] = static_cast<float>(i + 1);
        JxProperty r = variable(type, memory);
        JxVector4 v = r.getAsVector4();
        EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0) << "type " << type;
        r.setFromVector4({-1, -1, -1, -1});
        for (int i = 0; i < 16; ++i) EXPECT_EQ(memory[i], static_cast<float>(i + 1)) << type;
    }
}

TEST(PropertyVector, AccessorsReceiveTheTypesOwnLayout) {
    // Serves as the owner. Its setters copy the bytes during the call, because the value pointer
    // may refer to a temporary.
    struct Captured {
        uint8_t bytes[16] = {};
        int calls = 0;
    } captured;
    // The unary plus turns the captureless lambda into a plain function pointer, which
    // jxPropertyFn can take.
    auto set3 = +[](void* o, const void* v) {
        auto* c = static_cast<Captured*>(o);
        // Three floats make 12 bytes; the fourth component passed below, 4, is dropped before the
        // setter is called.
        std::memcpy(c->bytes, v, 12);
        ++c->calls;
    };
    JxProperty r;
    r.initAccessor(&captured, kJxPropFloat3, "f3", nullptr, jxPropertyFn(set3), 0, nullptr,
                   nullptr);
    r.setFromVector4({1, 2, 3, 4});
    EXPECT_EQ(captured.calls, 1);
    float f[3];
    std::memcpy(f, captured.bytes, 12);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[2], 3.0f);

    auto setColour =
        +[](void* o, const void* v) { std::memcpy(static_cast<Captured*>(o)->bytes, v, 4); };
    // Initializing the record again replaces both its type and its setter.
    r.initAccessor(&captured, kJxPropColor, "c", nullptr, jxPropertyFn(setColour), 0, nullptr,
                   nullptr);
    // The colour is packed before the setter runs, so the setter sees a 4-byte word and not four
    // floats.
    r.setFromVector4({1, 0, 0, 1});
    uint32_t word;
    std::memcpy(&word, captured.bytes, 4);
    EXPECT_EQ(word, 0xFF0000FFu);
}

// ---------------------------------------------------------------------------------------------
// Matrices

void expectRow(const JxMatrix44& m, int row, float a, float b, float c, float d) {
    EXPECT_EQ(m.m[row][0], a) << "row " << row;
    EXPECT_EQ(m.m[row][1], b) << "row " << row;
    EXPECT_EQ(m.m[row][2], c) << "row " << row;
    EXPECT_EQ(m.m[row][3], d) << "row " << row;
}

TEST(PropertyMatrix, Float3x3ExtendsToFourByFourAndShrinksIntoFloat4x3) {
    float m33[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    JxMatrix44 m = variable(kJxPropFloat3x3, m33).getMatrix();
    expectRow(m, 0, 1, 2, 3, 0);
    expectRow(m, 1, 4, 5, 6, 0);
    expectRow(m, 2, 7, 8, 9, 0);
    // Nothing in the nine floats supplies this row; it comes from the identity matrix the
    // conversion starts with.
    expectRow(m, 3, 0, 0, 0, 1);

    // Twelve floats for the element and one marker.
    float m43[13];
    for (float& f : m43) f = -1.0f;
    variable(kJxPropFloat4x3, m43).setMatrix(m);
    // The last three zeros are the translation row, which a 3x3 source does not have. The matrix's
    // fourth column, including its 1, is not stored.
    const float expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m43[i], expected[i]) << i;
    EXPECT_EQ(m43[12], -1.0f);

    // Nine floats for the element and one marker, set below.
    float back[10];
    back[9] = -1.0f;
    variable(kJxPropFloat3x3, back).setMatrix(m);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(back[i], m33[i]);
    EXPECT_EQ(back[9], -1.0f);
}

// Both layouts hold 12 floats but cut the matrix differently: Float4x3 lacks the fourth column and
// Float3x4 the fourth row, and identity values fill whichever is absent.
TEST(PropertyMatrix, Float4x3AndFloat3x4ReadAsAffineMatrices) {
    float m43[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    JxMatrix44 a = variable(kJxPropFloat4x3, m43).getMatrix();
    expectRow(a, 0, 1, 2, 3, 0);
    expectRow(a, 3, 10, 11, 12, 1);

    float m34[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    JxMatrix44 b = variable(kJxPropFloat3x4, m34).getMatrix();
    expectRow(b, 0, 1, 2, 3, 4);
    expectRow(b, 2, 9, 10, 11, 12);
    expectRow(b, 3, 0, 0, 0, 1);
    float out[12] = {};
    b.m[3][0] = 99.0f;  // row 3 is not stored
    variable(kJxPropFloat3x4, out).setMatrix(b);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], m34[i]);
}

TEST(PropertyMatrix, Matrix33IsATwoDimensionalAffineTransform) {
    // Three rows of four floats: scales 2 and 3, then the translation 5, 7 and a corner of 1 at
    // index 10. getMatrix moves the translation into row 3 of the 4x4 matrix.
    float m33[12] = {2, 0, 0, 0, 0, 3, 0, 0, 5, 7, 1, 0};
    JxProperty r = variable(kJxPropMatrix33, m33);
    JxMatrix44 m = r.getMatrix();
    expectRow(m, 0, 2, 0, 0, 0);
    expectRow(m, 1, 0, 3, 0, 0);
    expectRow(m, 2, 0, 0, 1, 0);
    expectRow(m, 3, 5, 7, 0, 1);

    float written[12];
    // The fill shows that all 12 floats are written, including the padding, which has to become 0.
    for (float& f : written) f = -1.0f;
    m.m[0][2] = 42.0f;  // not part of the element
    variable(kJxPropMatrix33, written).setMatrix(m);
    const float expected[12] = {2, 0, 0, 0, 0, 3, 0, 0, 5, 7, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(written[i], expected[i]) << i;
}

TEST(PropertyMatrix, FullMatricesCopyAndOtherTypesAreIdentity) {
    for (uint16_t type : {kJxPropMatrix44, kJxPropFloat4x4, kJxPropHermiteCurve}) {
        float data[16];
        for (int i = 0; i < 16; ++i) data[i] = static_cast<float>(i);
        JxMatrix44 m = variable(type, data).getMatrix();
        EXPECT_EQ(std::memcmp(m.m, data, 64), 0) << type;
        // Row 1, column 1 is float 5 of the element, since rows lie four floats apart.
        m.m[1][1] = -5.0f;
        float out[16] = {};
        variable(type, out).setMatrix(m);
        EXPECT_EQ(out[5], -5.0f) << type;
        EXPECT_EQ(out[15], 15.0f) << type;
    }
    // All zeros, so an identity written by mistake would show up as ones.
    float data[16] = {};
    for (uint16_t type : {kJxPropVector4, kJxPropU32, kJxPropOBB}) {
        JxProperty r = variable(type, data);
        JxMatrix44 m = r.getMatrix();
        const JxMatrix44 identity = JxMatrix44::identity();
        EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0) << type;
        r.setMatrix(identity);
        for (float f : data) EXPECT_EQ(f, 0.0f) << type;
    }
}

// ---------------------------------------------------------------------------------------------
// Text

class PropertyText : public ::testing::Test {};

TEST_F(PropertyText, GetStringReadsHandlesAndBuffers) {
    JxString texts[2] = {JxString("zero"), JxString()};
    JxProperty s = variable(kJxPropString, texts, kJxPropAttrArray, 2);
    EXPECT_STREQ(s.getString(), "zero");
    s.mIndex = 1;
    EXPECT_STREQ(s.getString(), "");
    // Index 2 lies past the count and reads as empty text instead of touching memory after the
    // array.
    s.mIndex = 2;
    EXPECT_STREQ(s.getString(), "");

    char buffer[8] = "abcdef";
    // Here the count is the buffer's capacity, so the indexes below are byte offsets: 2 skips
    // "ab", and 8 is already outside.
    JxProperty c = variable(kJxPropCString, buffer, 0, sizeof buffer);
    EXPECT_STREQ(c.getString(), "abcdef");
    c.mIndex = 2;
    EXPECT_STREQ(c.getString(), "cdef");
    c.mIndex = 8;
    EXPECT_STREQ(c.getString(), "");

    EXPECT_STREQ(variable(kJxPropCString, nullptr).getString(), "");
    EXPECT_STREQ(variable(kJxPropString, nullptr).getString(), "");
    EXPECT_STREQ(variable(kJxPropU32, buffer).getString(), "");
}

TEST_F(PropertyText, SetStringSharesTheHandleAndCountsReferences) {
    JxString stored("old");
    JxString incoming("new");
    JxProperty r = variable(kJxPropString, &stored);
    const JxString::Block* oldBlock = stored.block();
    JxString keepOld = stored;  // holds the old block so its count can be read
    // The two references are stored and keepOld.
    EXPECT_EQ(oldBlock->refCount, 2);

    r.setString(&incoming);
    // Storing shares the block and copies no characters, so incoming and stored now hold one
    // reference each.
    EXPECT_EQ(stored.block(), incoming.block());
    EXPECT_EQ(incoming.block()->refCount, 2);
    // stored has let go of the old block and keepOld alone still holds it.
    EXPECT_EQ(oldBlock->refCount, 1);

    r.setString(&incoming);  // the handle already stored: no reference changes
    EXPECT_EQ(incoming.block()->refCount, 2);

    // Null counts as empty text, and replacing the handle releases its reference to the shared
    // block.
    r.setString(nullptr);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(incoming.block()->refCount, 1);
}

TEST_F(PropertyText, SetCStringTruncatesToTheBufferCapacity) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    JxProperty r = variable(kJxPropCString, buffer, 0, 6);  // capacity 6 of the 8 bytes
    JxString longText("abcdefghij");
    r.setCString(&longText);
    // Five characters and the terminator fill the capacity of 6; the last two bytes of the array
    // are beyond it.
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(buffer[6], '#');
    EXPECT_EQ(buffer[7], '#');

    JxString shortText("xy");
    // At offset 3 there is room for 6 - 3 - 1 = 2 characters, exactly the new text.
    r.mIndex = 3;
    r.setCString(&shortText);
    EXPECT_STREQ(buffer, "abcxy");

    r.mIndex = 4;
    r.setCString(&shortText);  // room for one character
    // Byte 4 is now 'x' and byte 5 the terminator; the 'x' at byte 3 remains from the previous
    // write.
    EXPECT_STREQ(buffer, "abcxx");

    r.mIndex = 6;  // offset at the capacity: nothing written
    r.setCString(&shortText);
    EXPECT_STREQ(buffer, "abcxx");

    r.mIndex = 0;
    // Null writes just the terminator at offset 0.
    r.setCString(nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST_F(PropertyText, CStringOfUnknownCapacityIsNeverWritten) {
    char buffer[4] = "abc";
    // With a count of 0 writes are refused, because nothing limits their length. Reading still
    // works, as it relies on the terminator.
    JxProperty r = variable(kJxPropCString, buffer, 0, 0);
    JxString text("a long text that would not fit");
    r.setCString(&text);
    r.setString(&text);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_STREQ(r.getString(), "abc");
}

TEST_F(PropertyText, BothSettersServeBothTextTypes) {
    JxString text("shared");
    char buffer[16] = {};
    variable(kJxPropCString, buffer, 0, sizeof buffer).setString(&text);
    EXPECT_STREQ(buffer, "shared");

    JxString stored;
    variable(kJxPropString, &stored).setCString(&text);
    // The handle is shared even through setCString, because the record's type decides and not the
    // name of the setter.
    EXPECT_EQ(stored.block(), text.block());

    uint32_t other = 5;
    variable(kJxPropU32, &other).setString(&text);
    EXPECT_EQ(other, 5u);
}

// Owner object for the accessor test: its getter hands out the text, and its setters note what
// they were given.
struct TextOwner {
    std::string text = "from getter";
    std::string received;
    // Just the address is kept, so it may be compared while the string passed in still exists.
    const JxString* handle = nullptr;
    // Starts at a value the test does not use as an index, so a setter call is noticeable.
    uint32_t index = ~0u;
};

TEST_F(PropertyText, AccessorsExchangeTextAndHandles) {
    TextOwner owner;
    // Returns plain characters although the record is a kJxPropString; just the setter of that
    // type deals in handles.
    auto get = +[](void* o) -> const char* { return static_cast<TextOwner*>(o)->text.c_str(); };
    // An array's setter receives the index as its last argument.
    auto setText = +[](void* o, const char* t, uint32_t i) {
        static_cast<TextOwner*>(o)->received = t;
        static_cast<TextOwner*>(o)->index = i;
    };
    auto setHandle = +[](void* o, const JxString* s) { static_cast<TextOwner*>(o)->handle = s; };
    auto nullGet = +[](void*, uint32_t) -> const char* {
        return nullptr;
    };  // an array's getter takes the index

    JxProperty c;
    // The array attribute decides which signature the record casts to, so it has to agree with
    // functions that take an index.
    c.initAccessor(&owner, kJxPropCString, "c", jxPropertyFn(nullGet), jxPropertyFn(setText),
                   kJxPropAttrArray, nullptr, nullptr);
    c.mIndex = 4;
    JxString text("to setter");
    c.setCString(&text);
    EXPECT_EQ(owner.received, "to setter");
    EXPECT_EQ(owner.index, 4u);
    c.setCString(nullptr);
    // The setter was given empty text and not null, which it could not have assigned to a
    // std::string.
    EXPECT_EQ(owner.received, "");
    EXPECT_STREQ(c.getString(), "");  // a null text from the getter reads as empty

    JxProperty s;
    s.initAccessor(&owner, kJxPropString, "s", jxPropertyFn(get), jxPropertyFn(setHandle), 0,
                   nullptr, nullptr);
    EXPECT_STREQ(s.getString(), "from getter");
    s.setString(&text);
    // The caller's own string is passed through by address, without a copy in between.
    EXPECT_EQ(owner.handle, &text);
}

// ---------------------------------------------------------------------------------------------
// Copying

TEST(PropertyCopy, DifferentTypesOrAMissingSetterCopyNothing) {
    uint32_t from = 7;
    int32_t to = 1;
    JxProperty source = variable(kJxPropU32, &from);
    JxProperty target = variable(kJxPropS32, &to);
    // The result is the source's type code, here that of kJxPropU32, even though nothing was
    // copied.
    EXPECT_EQ(target.copyFrom(source), 6u);
    EXPECT_EQ(to, 1);

    int gets = 0;
    JxProperty noSetter;
    // Neither getter nor setter is present, so copyFrom has to return before it tries to store
    // anything.
    noSetter.initAccessor(&gets, kJxPropU32, "n", nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(noSetter.copyFrom(source), static_cast<uint32_t>(kJxPropU32));

    JxProperty same = variable(kJxPropU32, &to);
    EXPECT_EQ(same.copyFrom(source), static_cast<uint32_t>(kJxPropU32));
    EXPECT_EQ(to, 7);
}

// Every fixed-layout type copies its element word for word (words the layout keeps 0, or
// never copies, are 0 in the sample).
TEST(PropertyCopy, EveryFixedLayoutTypeCopiesBetweenVariables) {
    struct Case {
        uint16_t type;
        uint32_t size;
        std::vector<int> zeroWords;
        // Words the copy replaces with a constant, as index and value, so the sample has to hold
        // the same constant.
        std::vector<std::pair<int, float>> fixedWords;
    };
    // kJxPropMatrix33 passes through a 4x4 matrix that takes 6 of its 12 floats; words 2, 3, 6, 7
    // and 11 come back as 0 and word 10 as 1.
    const Case cases[] = {
        {kJxPropBool, 1, {}, {}},
        {kJxPropU8, 1, {}, {}},
        {kJxPropS8, 1, {}, {}},
        {kJxPropU16, 2, {}, {}},
        {kJxPropS16, 2, {}, {}},
        {kJxPropU32, 4, {}, {}},
        {kJxPropS32, 4, {}, {}},
        {kJxPropU64, 8, {}, {}},
        {kJxPropS64, 8, {}, {}},
        {kJxPropF32, 4, {}, {}},
        {kJxPropF64, 8, {}, {}},
        {kJxPropColor, 4, {}, {}},
        {kJxPropPlaneXZ, 4, {}, {}},
        {kJxPropRangeU16, 4, {}, {}},
        {kJxPropPoint, 8, {}, {}},
        {kJxPropSize, 8, {}, {}},
        {kJxPropTime, 8, {}, {}},
        {kJxPropFloat2, 8, {}, {}},
        {kJxPropEaseCurve, 8, {}, {}},
        {kJxPropVariable, 8, {}, {}},
        {kJxPropRange, 8, {}, {}},
        {kJxPropRangeF, 8, {}, {}},
        {kJxPropRect, 16, {}, {}},
        {kJxPropMatrix44, 64, {}, {}},
        {kJxPropFloat3x3, 36, {}, {}},
        {kJxPropFloat4x3, 48, {}, {}},
        {kJxPropFloat4x4, 64, {}, {}},
        {kJxPropFloat3x4, 48, {}, {}},
        {kJxPropMatrix33, 48, {2, 3, 6, 7, 11}, {{10, 1.0f}}},
        {kJxPropVector3, 16, {3}, {}},
        {kJxPropVector4, 16, {}, {}},
        {kJxPropQuaternion, 16, {}, {}},
        {kJxPropRectF, 16, {}, {}},
        {kJxPropFloat3, 12, {}, {}},
        {kJxPropFloat4, 16, {}, {}},
        {kJxPropLine, 32, {3, 7}, {}},
        {kJxPropLineSegment, 32, {3, 7}, {}},
        {kJxPropRay, 32, {3, 7}, {}},
        {kJxPropAABB, 32, {3, 7}, {}},
        {kJxPropEllipsoid, 32, {3, 7}, {}},
        {kJxPropPlane, 16, {}, {}},
        {kJxPropSphere, 16, {}, {}},
        {kJxPropRayY, 16, {}, {}},
        {kJxPropCapsule, 48, {3, 7, 9, 10, 11}, {}},
        {kJxPropCylinder, 48, {3, 7, 9, 10, 11}, {}},
        {kJxPropOBB, 80, {19}, {}},
        {kJxPropTriangle, 48, {3, 7, 11}, {}},
        {kJxPropCone, 32, {}, {}},
        {kJxPropTorus, 32, {}, {}},
        {kJxPropRect3D, 32, {}, {}},
        {kJxPropHermiteCurve, 64, {}, {}},
        {kJxPropLineSegment4, 96, {}, {}},
        {kJxPropAABB4, 96, {}, {}},
        {kJxPropOscillator, 48, {}, {}},
        {kJxPropVector2, 8, {}, {}},
        {kJxPropPointF, 8, {}, {}},
        {kJxPropSizeF, 8, {}, {}},
        {kJxPropRect3DXZ, 48, {9, 10, 11}, {}},
        {kJxPropRect3DCollision, 160, {3, 7, 11, 15, 23, 27, 30, 31, 35, 39}, {}},
    };
    for (const Case& c : cases) {
        // The largest element is 160 bytes, or 40 floats; the last float is for the marker.
        alignas(16) float source[41] = {};
        // Each word gets a different value, so exchanged or shifted words are noticed and not just
        // missing ones.
        for (uint32_t w = 0; w < c.size / 4; ++w) source[w] = 1.25f + static_cast<float>(w);
        // Elements below four bytes get nothing from the loop above. A first byte of 1 also suits
        // a Bool.
        if (c.size < 4) reinterpret_cast<uint8_t*>(source)[0] = 1;
        for (int w : c.zeroWords) source[w] = 0.0f;
        for (auto [w, f] : c.fixedWords) source[w] = f;
        alignas(16) float target[41] = {};
        // Rounded up to whole floats: a 1-byte element puts the marker at index 1, a 160-byte one
        // at index 40.
        target[(c.size + 3) / 4] = -3.0f;

        JxProperty from = variable(c.type, source);
        JxProperty to = variable(c.type, target);
        EXPECT_EQ(to.copyFrom(from), c.type);
        EXPECT_EQ(std::memcmp(source, target, c.size), 0)
            << getPropertyTypeName(c.type) << " not copied";
        EXPECT_EQ(target[(c.size + 3) / 4], -3.0f) << getPropertyTypeName(c.type) << " overran";
    }
}

TEST(PropertyCopy, CopiesBetweenAccessorsAndVariables) {
    struct Owner {
        JxVector4 v{1, 2, 3, 4};
        uint16_t u = 0;
    } owner;
    // The getter returns the address of the value and leaves its second argument unused.
    auto getV = +[](void* o, void*) -> const void* { return &static_cast<Owner*>(o)->v; };
    auto setU = +[](void* o, uint16_t value) { static_cast<Owner*>(o)->u = value; };

    JxProperty vecAccessor;
    // A missing setter does not matter here, because the record is used just as a source.
    vecAccessor.initAccessor(&owner, kJxPropVector4, "v", jxPropertyFn(getV), nullptr, 0, nullptr,
                             nullptr);
    JxVector4 target{};
    JxProperty vecVariable = variable(kJxPropVector4, &target);
    vecVariable.copyFrom(vecAccessor);
    EXPECT_EQ(target.w, 4.0f);
    EXPECT_EQ(target.x, 1.0f);

    // The high bit is set, so a wrong width or a sign extension on the way would change the value.
    uint16_t source = 0xBEEF;
    JxProperty u16Accessor;
    u16Accessor.initAccessor(&owner, kJxPropU16, "u", nullptr, jxPropertyFn(setU), 0, nullptr,
                             nullptr);
    u16Accessor.copyFrom(variable(kJxPropU16, &source));
    EXPECT_EQ(owner.u, 0xBEEF);
}

TEST(PropertyCopy, TextCopiesMakeNewStringsAndRespectCapacity) {
    JxString from("copied text");
    JxString to;
    JxProperty s = variable(kJxPropString, &to);
    s.copyFrom(variable(kJxPropString, &from));
    EXPECT_STREQ(to.c_str(), "copied text");
    // Equal text in a different block: copyFrom builds a new string where setString would share
    // the handle.
    EXPECT_NE(to.block(), from.block());

    char source[16] = "0123456789";
    char target[6];
    std::memset(target, 'z', sizeof target);
    // Capacity 4 of the 6 bytes leaves room for three characters and the terminator.
    JxProperty c = variable(kJxPropCString, target, 0, 4);
    c.copyFrom(variable(kJxPropCString, source, 0, sizeof source));
    EXPECT_STREQ(target, "012");
    EXPECT_EQ(target[4], 'z');

    // A buffer copied onto itself stays intact.
    JxProperty self = variable(kJxPropCString, source, 0, sizeof source);
    // copyFrom takes the text into a string of its own before it writes, so the buffer is not read
    // while it changes.
    self.copyFrom(self);
    EXPECT_STREQ(source, "0123456789");
}

// A small reflected class whose value shows whether a copy reached an object's contents.
class Thing : public JxObject {
    JX_DECLARE_CLASS(Thing)
public:
    int mValue = 0;
};
JX_DEFINE_CLASS(Thing, JxObject, 0);

TEST(PropertyCopy, ClassValuesReachOnlyAccessorSetters) {
    Thing embeddedSource;
    Thing embeddedTarget;
    embeddedSource.mValue = 3;
    JxProperty source = variable(kJxPropClass, &embeddedSource);
    JxProperty variableTarget = variable(kJxPropClass, &embeddedTarget);
    variableTarget.copyFrom(source);
    // For a kJxPropClass variable the record's memory is the object itself, so getObject returns
    // that address.
    EXPECT_EQ(variableTarget.getObject(), &embeddedTarget);
    EXPECT_EQ(embeddedTarget.mValue, 0);

    JxObject* received = nullptr;
    // The owner is the address of a pointer variable, and the setter stores the object's address
    // there; the object itself is not copied.
    auto set = +[](void* o, JxObject* object) { *static_cast<JxObject**>(o) = object; };
    JxProperty accessorTarget;
    accessorTarget.initAccessor(&received, kJxPropClass, "c", nullptr, jxPropertyFn(set), 0,
                                nullptr, nullptr);
    accessorTarget.copyFrom(source);
    EXPECT_EQ(received, &embeddedSource);
}

TEST(PropertyCopy, ReferencesListsMarkersAndUndefinedAreNotCopied) {
    Thing a, b;
    JxObject* refSource = &a;
    JxObject* refTarget = &b;
    // This record lies over a pointer to an object, unlike kJxPropClass above. The copy reports
    // the type but leaves the pointer alone.
    JxProperty target = variable(kJxPropClassRef, &refTarget);
    EXPECT_EQ(target.copyFrom(variable(kJxPropClassRef, &refSource)),
              static_cast<uint32_t>(kJxPropClassRef));
    EXPECT_EQ(refTarget, &b);

    JxPropertyList listA, listB;
    // One entry in the source list, so a copy would be seen as a count other than 0.
    listA.addVariable(nullptr, "x", kJxPropU8, nullptr, 0);
    JxProperty lists = variable(kJxPropPropertyList, &listB, kJxPropAttrArray);
    lists.copyFrom(variable(kJxPropPropertyList, &listA, kJxPropAttrArray));
    EXPECT_EQ(listB.getCount(), 0u);

    uint32_t word = 1, other = 2;
    // The two words differ, so a copy would change the 1.
    for (uint16_t type : {kJxPropUndefined, kJxPropGroup, kJxPropEvent, kJxPropEnumList}) {
        JxProperty t = variable(type, &word);
        EXPECT_EQ(t.copyFrom(variable(type, &other)), type);
        EXPECT_EQ(word, 1u);
    }
}

// A custom type over a pair of ints, described as two text pairs.
class PairType : public JxCustomPropertyType {
public:
    // initCustom is given this same name, which ties a record to the handler.
    const char* getName() const override { return "int_pair_test"; }
    uint32_t toStrings(const JxProperty& p, JxPropertyStringPair* pairs) override {
        // The size passed is that of one whole element, two ints. Without an address no pairs are
        // reported.
        const int* v = static_cast<const int*>(p.getElementAddress(2 * sizeof(int)));
        if (!v) return 0;
        mText[0] = std::to_string(v[0]);
        mText[1] = std::to_string(v[1]);
        // The pairs receive pointers into mText, which is a member so that the text is still there
        // after this call returns.
        pairs[0] = {"a", mText[0].c_str()};
        pairs[1] = {"b", mText[1].c_str()};
        return 2;
    }
    void fromStrings(const JxProperty& p, const JxPropertyStringPair* pairs,
                     uint32_t count) override {
        int* v = static_cast<int*>(p.getElementAddress(2 * sizeof(int)));
        // Counted before the checks, so the test sees a call even if nothing is stored.
        ++calls;
        // Both numbers are needed; with fewer than two pairs the element keeps its old contents.
        if (!v || count < 2) return;
        v[0] = std::stoi(pairs[0].mValue);
        v[1] = std::stoi(pairs[1].mValue);
    }
    std::string mText[2];
    int calls = 0;
};

TEST(PropertyCopy, CustomTypesCopyThroughTheirTextPairs) {
    PairType handler;
    // Registration comes before initCustom, whose records then carry the code returned here. The
    // handler is passed by address and has to live until it is unregistered.
    const uint16_t code = registerCustomPropertyType(&handler);
    ASSERT_NE(code, 0);

    int source[2] = {12, -34};
    int target[2] = {0, 0};
    JxProperty from, to;
    from.initCustom(nullptr, "from", "int_pair_test", source, 0, 0);
    to.initCustom(nullptr, "to", "int_pair_test", target, 0, 0);
    // 12 and -34 travel as the texts "12" and "-34" and are parsed back into the target.
    EXPECT_EQ(to.copyFrom(from), code);
    EXPECT_EQ(target[0], 12);
    EXPECT_EQ(target[1], -34);

    // The records keep their type code after this, but the lookup finds no handler. copyFrom still
    // returns the code, the target stays 0 and the handler's call count stays at 1.
    unregisterCustomPropertyType(&handler);
    target[0] = 0;
    EXPECT_EQ(to.copyFrom(from), code);  // no handler: nothing copied
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(handler.calls, 1);
}

}  // namespace
