/*
 * Checks the layout builder and the vertex encoder mostly through tables of cases, each built from
 * an element word and compared with literal results. Layout cases go through the constructor and
 * are read back through the getters, with usages compared against usageAt(), which has a test of
 * its own. Encoder cases write into a pre-filled buffer so that bytes outside the element can be
 * checked too. One test also hands a finished declaration to a headless device.
 */
#include "engine/render/input_layout.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/render_test_support.h"

namespace {

using gpu::DeclType;
using gpu::DeclUsage;
using nDraw::makeVertexElementWord;

struct Expected {
    DeclType type;
    uint16_t offset;
};

// One element list with the vertex size and the device elements it must produce, in order; usages
// are left out because they depend on position alone.
struct LayoutCase {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t vertexSize;
    std::vector<Expected> elements;
};

TEST(InputLayoutTest, ElementListsBecomeDeviceElements) {
    const LayoutCase cases[] = {
        {"position normal uv",
         {makeVertexElementWord(1, 3, 0, 0), makeVertexElementWord(11, 1, 1, 12), makeVertexElementWord(2, 2, 6, 16)},
         20,
         {{DeclType::Float3, 0}, {DeclType::UByte4N, 12}, {DeclType::Float16x2, 16}}},
        {"adjacent floats merge", {makeVertexElementWord(1, 2, 0, 0), makeVertexElementWord(1, 2, 2, 8)}, 16,
         {{DeclType::Float4, 0}}},
        {"gap ends a run", {makeVertexElementWord(1, 2, 0, 0), makeVertexElementWord(1, 1, 2, 12)}, 16,
         {{DeclType::Float2, 0}, {DeclType::Float1, 12}}},
        {"six floats", {makeVertexElementWord(1, 6, 0, 0)}, 24, {{DeclType::Float4, 0}, {DeclType::Float2, 16}}},
        {"shorts split 4 + 2", {makeVertexElementWord(3, 6, 0, 0)}, 12, {{DeclType::Short4, 0}, {DeclType::Short2, 8}}},
        {"normalised shorts", {makeVertexElementWord(6, 4, 0, 4)}, 12, {{DeclType::Short4N, 4}}},
        {"byte formats", {makeVertexElementWord(8, 4, 0, 0), makeVertexElementWord(10, 3, 0, 4)}, 8,
         {{DeclType::UByte4, 0}, {DeclType::UByte4N, 4}}},
        {"odd byte count rounds up", {makeVertexElementWord(13, 5, 0, 0)}, 8,
         {{DeclType::UByte4N, 0}, {DeclType::UByte4N, 4}}},
        {"packed groups", {makeVertexElementWord(14, 2, 0, 0)}, 8, {{DeclType::UByte4N, 0}, {DeclType::UByte4N, 4}}},
        {"invalid formats add nothing", {makeVertexElementWord(0, 3, 0, 0), makeVertexElementWord(15, 3, 0, 0)}, 0, {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<nDraw::VertexElementDesc> descs;
        // The key has no effect on the elements, but it is part of the bytes hashed for the CRC
        // checked below.
        for (uint32_t w : c.words) descs.push_back({0x1234, w});
        auto* layout = new nDraw::InputLayout(descs.data(), uint32_t(descs.size()));
        EXPECT_EQ(layout->getVertexSize(), c.vertexSize);
        EXPECT_EQ(layout->getElementCount(), descs.size());
        // Must be an ASSERT: the loop and the end marker check index the device array by the
        // expected count.
        ASSERT_EQ(layout->getDeviceElementCount(), c.elements.size());
        const gpu::VertexElement* e = layout->getDeviceElements();
        for (uint32_t i = 0; i < c.elements.size(); ++i) {
            EXPECT_EQ(e[i].type, uint8_t(c.elements[i].type)) << i;
            EXPECT_EQ(e[i].offset, c.elements[i].offset) << i;
            EXPECT_EQ(e[i].stream, 0);
            EXPECT_EQ(e[i].method, 0);
            uint8_t usage, index;
            nDraw::InputLayout::usageAt(i, &usage, &index);
            EXPECT_EQ(e[i].usage, usage);
            EXPECT_EQ(e[i].usageIndex, index);
        }
        // The marker sits one past the counted elements, so this read is valid although the
        // getter's count excludes it.
        const gpu::VertexElement& end = e[c.elements.size()];
        EXPECT_EQ(end.stream, 0xFF);
        EXPECT_EQ(end.type, uint8_t(DeclType::Unused));
        EXPECT_EQ(layout->getCRC(), nDraw::Resource::descriptorCRC(descs.data(), uint32_t(descs.size() * 8)));
        layout->release();
    }
}

TEST(InputLayoutTest, UsagesByPosition) {
    const std::pair<DeclUsage, uint8_t> expected[] = {
        {DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}, {DeclUsage::Binormal, 0},
        {DeclUsage::TexCoord, 0}, {DeclUsage::TexCoord, 1}};
    for (uint32_t i = 0; i < 6; ++i) {
        uint8_t usage, index;
        nDraw::InputLayout::usageAt(i, &usage, &index);
        EXPECT_EQ(usage, uint8_t(expected[i].first)) << i;
        EXPECT_EQ(index, expected[i].second) << i;
    }
    uint8_t usage, index;
    // 15 is the last position a full declaration of 16 elements can use, and 15 - 4 gives texture
    // coordinate 11.
    nDraw::InputLayout::usageAt(15, &usage, &index);
    EXPECT_EQ(usage, uint8_t(DeclUsage::TexCoord));
    EXPECT_EQ(index, 11);
}

TEST(InputLayoutTest, FlagAndLimits) {
    // The flag comes from the first byte of the last slot.
    const nDraw::VertexElementDesc flagged[] = {{0, makeVertexElementWord(1, 1, 0, 0)},
                                                {0, makeVertexElementWord(8, 4, 0, 4, true)}};
    // The flagged element covers bytes 4 to 7, the second of two slots, so its flag replaces the 0
    // left by the first.
    auto* a = new nDraw::InputLayout(flagged, 2);
    EXPECT_TRUE(a->getFlag());
    a->release();
    // Seventeen separate float elements: no more than 16 device elements, the rest dropped.
    std::vector<nDraw::VertexElementDesc> many;
    // A stride of 8 leaves an empty slot after each float, which keeps the runs apart. Packed at a
    // stride of 4 they would merge into 17 floats and need only five device elements, never
    // reaching the limit.
    for (uint32_t i = 0; i < 17; ++i) {
        many.push_back({0, makeVertexElementWord(1, 1, 0, 8 * i)});
    }
    auto* b = new nDraw::InputLayout(many.data(), uint32_t(many.size()));
    EXPECT_EQ(b->getDeviceElementCount(), 16u);
    EXPECT_TRUE(b->isTruncated());
    b->release();
    // An element running past 256 bytes does not write outside the map.
    const nDraw::VertexElementDesc wide[] = {{0, makeVertexElementWord(1, 4, 0, 250)}};
    auto* c = new nDraw::InputLayout(wide, 1);
    // 250 + 16 is 266, rounded up to 268: the size counts the whole element even though the byte
    // map ends at 256.
    EXPECT_EQ(c->getVertexSize(), 268u);
    c->release();
}

TEST(InputLayoutTest, DeviceAcceptsTheDeclaration) {
    auto device = render_test::makeHeadlessDevice();
    ASSERT_NE(device, nullptr);
    const nDraw::VertexElementDesc elements[] = {{0, makeVertexElementWord(1, 3, 0, 0)},
                                                 {0, makeVertexElementWord(11, 1, 1, 12)},
                                                 {0, makeVertexElementWord(2, 2, 6, 16)}};
    auto* layout = new nDraw::InputLayout(elements, 3);
    std::shared_ptr<gpu::VertexDeclaration> declaration;
    // No count is passed, so the device has to find the end of the array from the marker the
    // layout appended.
    EXPECT_EQ(device->createVertexDeclaration(layout->getDeviceElements(), &declaration), gpu::kOk);
    EXPECT_TRUE(declaration);
    layout->release();
}

// The values sit on the borders between branches: 65504 is the largest finite half and 65536 the
// first power of two beyond it, 2^-24 is the smallest denormal and 2^-14 the smallest normal
// value.
TEST(VertexEncodingTest, HalfFloats) {
    const std::pair<float, uint16_t> cases[] = {
        {1.0f, 0x3C00}, {65536.0f, 0x7C00}, {-1e-10f, 0x0000}, {-2.0f, 0xC000}, {0.5f, 0x3800},
        {65504.0f, 0x7BFF}, {-1e30f, 0xFC00}, {5.9604645e-8f, 0x0001}, {6.1035156e-5f, 0x0400},
        {INFINITY, 0x7C00}, {-INFINITY, 0xFC00},
    };
    for (const auto& [value, bits] : cases) EXPECT_EQ(nDraw::floatToHalf(value), bits) << value;
    // NaN has many bit patterns, so only its defining shape is tested: all exponent bits set and a
    // nonzero mantissa.
    const uint16_t nan = nDraw::floatToHalf(NAN);
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x3FF, 0);
}

// The input holds the whole source array, including floats the source index should skip, such as
// the leading 9s; consumed counts only the floats converted.
struct EncodeCase {
    const char* name;
    uint32_t word;
    std::vector<float> input;
    uint32_t consumed;
    std::vector<uint8_t> bytes;  // at the element's offset
};

// Lays values out in the host's byte order, as the encoder's memcpy does, so 16-bit and float
// cases can be written as numbers rather than bytes.
template <class T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
    std::vector<uint8_t> out;
    for (T v : values) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.insert(out.end(), b, b + sizeof(T));
    }
    return out;
}

// Inputs are picked to show truncation, clamping and the source offset. In the packed normal case,
// source 1 skips three floats, then 1, -1 and 0 become 254, 0 and 127 through (v + 1) * 127,
// followed by the constant 255.
TEST(VertexEncodingTest, FormatsConvertAndReportUsedFloats) {
    const EncodeCase cases[] = {
        {"float", makeVertexElementWord(1, 2, 1, 4), {9, 1.5f, -2.0f}, 2, bytesOf<float>({1.5f, -2.0f})},
        {"half", makeVertexElementWord(2, 2, 0, 0), {1.0f, -2.0f}, 2, bytesOf<uint16_t>({0x3C00, 0xC000})},
        {"short clamps", makeVertexElementWord(3, 2, 0, 0), {40000.0f, -7.9f}, 2, bytesOf<int16_t>({32767, -7})},
        {"short biased", makeVertexElementWord(4, 2, 0, 0), {40000.0f, 0.0f}, 2, bytesOf<int16_t>({7232, -32768})},
        {"short normalised", makeVertexElementWord(5, 2, 0, 0), {0.5f, -3.0f}, 2, bytesOf<int16_t>({16383, -32767})},
        {"short centred", makeVertexElementWord(6, 2, 0, 0), {1.0f, 0.25f}, 2, bytesOf<int16_t>({32767, -16383})},
        {"byte biased", makeVertexElementWord(7, 4, 0, 0), {-128.0f, 0.0f, 127.9f, 500.0f}, 4, {0, 128, 255, 255}},
        {"byte", makeVertexElementWord(8, 4, 0, 0), {-1.0f, 1.9f, 255.0f, 300.0f}, 4, {0, 1, 255, 255}},
        {"byte signed unit", makeVertexElementWord(9, 3, 0, 0), {-1.0f, 0.0f, 1.0f}, 3, {0, 127, 254}},
        {"byte unit", makeVertexElementWord(10, 3, 0, 0), {0.5f, 2.0f, NAN}, 3, {127, 255, 0}},
        {"packed normal", makeVertexElementWord(11, 1, 1, 0), {9, 9, 9, 1.0f, -1.0f, 0.0f}, 3, {254, 0, 127, 255}},
        {"packed unit", makeVertexElementWord(12, 1, 0, 0), {1.0f, 0.5f, -1.0f}, 3, {255, 127, 0, 255}},
        {"tone mapped", makeVertexElementWord(13, 2, 0, 0), {1.0f, 0.0f}, 2, {127, 0}},
        {"four bytes", makeVertexElementWord(14, 1, 1, 0), {0, 0, 0, 0, 1.0f, 0.0f, 0.5f, 2.0f}, 4, {255, 0, 127, 255}},
        {"invalid format", makeVertexElementWord(15, 2, 0, 0), {1.0f, 1.0f}, 0, {}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to hold one byte more than the furthest element, because the byte after it is read
        // as well; the float case reaches furthest, ending at byte 12.
        uint8_t vertex[64];
        // A known fill makes a stray write visible; zeros could hide one, since several formats
        // produce 0.
        std::memset(vertex, 0xCD, sizeof(vertex));
        EXPECT_EQ(nDraw::encodeVertexElement(vertex, c.word, c.input.data()), c.consumed);
        const uint32_t offset = (c.word >> 22) & 511u;
        for (uint32_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(vertex[offset + i], c.bytes[i]) << i;
        // For the invalid format the byte list is empty, so this checks that the first byte at the
        // offset was left alone.
        EXPECT_EQ(vertex[offset + c.bytes.size()], 0xCD);  // nothing written past the element
        // At offset 0 there is no byte before the element, and the unsigned subtraction would
        // wrap.
        if (offset > 0) {
            EXPECT_EQ(vertex[offset - 1], 0xCD);
        }
    }
}

}  // namespace
