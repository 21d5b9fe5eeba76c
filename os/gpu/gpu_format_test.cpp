/*
 * Checks the format queries, the row converters, the half-float conversions and the DXT block
 * decoders against fixed expected values. One table of known pixels drives two tests: the first
 * compares stored bytes and decoded colours, the second takes just the formats and their pixel
 * sizes from it and checks that re-encoding decoded values reproduces the bytes. The DXT blocks
 * are laid out so that expected pixels follow from their positions.
 */
#include "os/gpu/gpu_dxt.h"
#include "os/gpu/gpu_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

using gpu::Format;
using gpu::Rgba8;

// Encoding the in colour must give the bytes, and decoding the bytes must give the out colour. The
// two colours differ where the format drops a channel or loses precision.
struct PixelCase {
    Format format;
    Rgba8 in;
    std::vector<uint8_t> bytes;
    Rgba8 out;
};

// Has a row for each format the device's table marks as colour; a new one needs a row to be
// tested. In the first R5G6B5 row 0x80 becomes 16, 32 and 16, packed as 0x8410 and stored low byte
// first; widening gives 132, 130 and 132.
const PixelCase kPixelCases[] = {
    {Format::A8R8G8B8, {0x11, 0x22, 0x33, 0x44}, {0x33, 0x22, 0x11, 0x44}, {0x11, 0x22, 0x33, 0x44}},
    {Format::X8R8G8B8, {0x11, 0x22, 0x33, 0x44}, {0x33, 0x22, 0x11, 0xff}, {0x11, 0x22, 0x33, 0xff}},
    {Format::A8B8G8R8, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 0x44}},
    {Format::R5G6B5, {0x80, 0x80, 0x80, 0x00}, {0x10, 0x84}, {132, 130, 132, 255}},
    // 37 x 31 / 255 = 4.498: four, not five
    {Format::R5G6B5, {37, 0, 0, 0}, {0x00, 0x20}, {33, 0, 0, 255}},
    {Format::X1R5G5B5, {255, 0, 255, 0}, {0x1f, 0xfc}, {255, 0, 255, 255}},
    {Format::A1R5G5B5, {255, 0, 0, 200}, {0x00, 0xfc}, {255, 0, 0, 255}},
    {Format::A1R5G5B5, {0, 255, 0, 100}, {0xe0, 0x03}, {0, 255, 0, 0}},
    {Format::A4R4G4B4, {0x11, 0x22, 0x33, 0x44}, {0x23, 0x41}, {0x11, 0x22, 0x33, 0x44}},
    {Format::A8, {1, 2, 3, 0x80}, {0x80}, {0, 0, 0, 0x80}},
    {Format::L8, {0x40, 1, 2, 3}, {0x40}, {0x40, 0x40, 0x40, 0xff}},
    {Format::A8L8, {0x40, 1, 2, 0x90}, {0x40, 0x90}, {0x40, 0x40, 0x40, 0x90}},
    {Format::L16, {0x40, 1, 2, 3}, {0x40, 0x40}, {0x40, 0x40, 0x40, 0xff}},
    {Format::A2B10G10R10, {255, 128, 0, 170}, {0xff, 0x0b, 0x08, 0x80}, {255, 128, 0, 170}},
    {Format::G16R16, {0x12, 0x34, 5, 6}, {0x12, 0x12, 0x34, 0x34}, {0x12, 0x34, 255, 255}},
    {Format::A16B16G16R16, {1, 2, 3, 4}, {1, 1, 2, 2, 3, 3, 4, 4}, {1, 2, 3, 4}},
    {Format::R16F, {51, 0, 0, 0}, {0x66, 0x32}, {51, 255, 255, 255}},
    {Format::G16R16F, {255, 0, 9, 9}, {0x00, 0x3c, 0x00, 0x00}, {255, 0, 255, 255}},
    {Format::A16B16G16R16F, {255, 0, 255, 0}, {0, 0x3c, 0, 0, 0, 0x3c, 0, 0}, {255, 0, 255, 0}},
    {Format::R32F, {255, 0, 0, 0}, {0, 0, 0x80, 0x3f}, {255, 255, 255, 255}},
    {Format::G32R32F, {0, 255, 0, 0}, {0, 0, 0, 0, 0, 0, 0x80, 0x3f}, {0, 255, 255, 255}},
    {Format::A32B32G32R32F, {255, 0, 0, 255}, {0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f},
     {255, 0, 0, 255}},
};

TEST(GpuFormat, PixelsEncodeToKnownBytesAndDecodeBack) {
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(gpu::formatInfo(c.format)->name);
        ASSERT_EQ(gpu::formatInfo(c.format)->bytesPerPixel, c.bytes.size());
        std::vector<uint8_t> bytes(c.bytes.size(), 0xcd);
        ASSERT_TRUE(gpu::encodePixels(c.format, &c.in, 1, bytes.data()));
        EXPECT_EQ(bytes, c.bytes);
        Rgba8 out{};
        // Decodes the expected bytes, not the encoded ones, so that a failing encoder does not
        // disturb this check.
        ASSERT_TRUE(gpu::decodePixels(c.format, c.bytes.data(), 1, &out));
        EXPECT_EQ(out, c.out) << int(out.r) << "," << int(out.g) << "," << int(out.b) << "," << int(out.a);
    }
}

// A value that went through a format once must come back with the same bytes.
TEST(GpuFormat, EveryColourFormatRoundTripsItsOwnValues) {
    // 7 and 13 are odd, so i x 7 and i x 13 modulo 256 pass through all 256 values as i does, and
    // each channel is covered completely.
    std::vector<Rgba8> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back(Rgba8{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(i * 13)});
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(gpu::formatInfo(c.format)->name);
        const size_t bpp = c.bytes.size();
        std::vector<uint8_t> first(bpp * colours.size()), second(first.size());
        std::vector<Rgba8> decoded(colours.size());
        ASSERT_TRUE(gpu::encodePixels(c.format, colours.data(), uint32_t(colours.size()), first.data()));
        ASSERT_TRUE(gpu::decodePixels(c.format, first.data(), uint32_t(colours.size()), decoded.data()));
        ASSERT_TRUE(gpu::encodePixels(c.format, decoded.data(), uint32_t(colours.size()), second.data()));
        // Bytes are compared because colours may change on the first pass: in R5G6B5 red 37 is
        // stored as 4 and read as 33, which is stored as 4 again.
        EXPECT_EQ(first, second);
    }
}

// 16-bit channels to 8 bits round to nearest: q / 257 with 128 / 257 = 0.498 and 129 / 257 = 0.502.
TEST(GpuFormat, SixteenBitChannelsRoundToNearest) {
    struct Case {
        uint16_t q;
        uint8_t want;
    };
    for (const Case& c : {Case{128, 0}, Case{129, 1}, Case{65406, 254}, Case{65407, 255}, Case{0x4040, 0x40}}) {
        SCOPED_TRACE(c.q);
        const uint8_t bytes[8] = {uint8_t(c.q), uint8_t(c.q >> 8), uint8_t(c.q), uint8_t(c.q >> 8),
                                  uint8_t(c.q), uint8_t(c.q >> 8), uint8_t(c.q), uint8_t(c.q >> 8)};
        Rgba8 out{};
        ASSERT_TRUE(gpu::decodePixels(Format::L16, bytes, 1, &out));
        EXPECT_EQ(out, (Rgba8{c.want, c.want, c.want, 255}));
        ASSERT_TRUE(gpu::decodePixels(Format::A16B16G16R16, bytes, 1, &out));
        EXPECT_EQ(out, (Rgba8{c.want, c.want, c.want, c.want}));
    }
}

TEST(GpuFormat, SizesAndKinds) {
    EXPECT_EQ(gpu::rowBytes(Format::A8R8G8B8, 3), 12u);
    EXPECT_EQ(gpu::rowBytes(Format::DXT1, 5), 16u);
    EXPECT_EQ(gpu::rowBytes(Format::DXT5, 5), 32u);
    EXPECT_EQ(gpu::rowCount(Format::DXT3, 5), 2u);
    EXPECT_EQ(gpu::rowCount(Format::L8, 5), 5u);
    EXPECT_EQ(uint32_t(Format::DXT1), 0x31545844u);
    EXPECT_FALSE(gpu::isKnownFormat(Format(29)));
    EXPECT_EQ(gpu::rowBytes(Format(29), 4), 0u);
    Rgba8 c{};
    uint8_t bytes[16] = {};
    // Depth, block and signed formats have table entries, so they must be refused by their colour
    // flag; Unknown is refused by the failed lookup.
    for (Format f : {Format::D24S8, Format::D16, Format::DXT1, Format::Q8W8V8U8, Format::Unknown}) {
        EXPECT_FALSE(gpu::decodePixels(f, bytes, 1, &c));
        EXPECT_FALSE(gpu::encodePixels(f, &c, 1, bytes));
    }
}

TEST(GpuFormat, HalfFloats) {
    EXPECT_EQ(gpu::floatToHalf(1.0f), 0x3c00);
    EXPECT_EQ(gpu::floatToHalf(-2.0f), 0xc000);
    EXPECT_EQ(gpu::floatToHalf(65504.0f), 0x7bff);
    EXPECT_EQ(gpu::floatToHalf(1e6f), 0x7c00);
    EXPECT_EQ(gpu::floatToHalf(100000.0f), 0x7c00);   // exponent just past the largest: infinity, not NaN
    EXPECT_EQ(gpu::floatToHalf(-70000.0f), 0xfc00);
    EXPECT_EQ(gpu::floatToHalf(std::ldexp(1.0f, -24)), 0x0001);
    EXPECT_EQ(gpu::floatToHalf(std::ldexp(1.0f, -25)), 0x0000);        // tie to even
    EXPECT_EQ(gpu::floatToHalf(std::ldexp(3.0f, -25)), 0x0002);        // tie to even
    EXPECT_EQ(gpu::floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3c00);  // tie to even
    EXPECT_TRUE(std::isnan(gpu::halfToFloat(gpu::floatToHalf(NAN))));
    // A NaN whose payload lies below the half's mantissa bits stays a NaN, not infinity.
    EXPECT_TRUE(std::isnan(gpu::halfToFloat(gpu::floatToHalf(std::bit_cast<float>(0x7f800001u)))));
    // Covers each finite half, with subnormals and both zeros. Exponent 31 is skipped because a
    // NaN without bit 0x200 comes back with it set.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        if (((h >> 10) & 0x1f) == 0x1f) continue;
        ASSERT_EQ(gpu::floatToHalf(gpu::halfToFloat(uint16_t(h))), h) << h;
    }
}

// ---- DXT ----

void expectPixel(Rgba8 got, Rgba8 want, int i) {
    // EXPECT lets a calling loop go on and list each wrong pixel. The casts print numbers, since a
    // uint8_t would be streamed as a character.
    EXPECT_EQ(got, want) << "pixel " << i << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                         << int(got.a);
}

TEST(GpuDxt, Dxt1FourColourMode) {
    // The endpoints are 0xf800 and 0x001f, low byte first. Each 0xe4 is one row of 2-bit indices,
    // lowest bits first: 0, 1, 2, 3, hence palette[i % 4]. The larger endpoint standing first
    // selects four colours.
    const uint8_t block[8] = {0x00, 0xf8, 0x1f, 0x00, 0xe4, 0xe4, 0xe4, 0xe4};  // red > blue
    const Rgba8 palette[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
    Rgba8 out[16];
    gpu::decodeDxt1Block(block, out);
    for (int i = 0; i < 16; ++i) expectPixel(out[i], palette[i % 4], i);
}

TEST(GpuDxt, Dxt1ThreeColourModeHasTransparentBlack) {
    // The same endpoints swapped: the smaller one first selects three colours, where index 2 is
    // the midpoint, 127.5 rounded to 128, and index 3 is transparent.
    const uint8_t block[8] = {0x1f, 0x00, 0x00, 0xf8, 0xe4, 0xe4, 0xe4, 0xe4};  // blue < red
    const Rgba8 palette[4] = {{0, 0, 255, 255}, {255, 0, 0, 255}, {128, 0, 128, 255}, {0, 0, 0, 0}};
    Rgba8 out[16];
    gpu::decodeDxt1Block(block, out);
    for (int i = 0; i < 16; ++i) expectPixel(out[i], palette[i % 4], i);
    const uint8_t equal[8] = {0x10, 0x84, 0x10, 0x84, 0xff, 0, 0, 0};  // equal endpoints: three colours too
    gpu::decodeDxt1Block(equal, out);
    expectPixel(out[0], Rgba8{0, 0, 0, 0}, 0);
    expectPixel(out[4], Rgba8{132, 130, 132, 255}, 4);
}

TEST(GpuDxt, Dxt1EndpointWideningAndRounding) {
    const uint8_t block[8] = {0x10, 0x84, 0x00, 0x00, 0xe4, 0, 0, 0};
    Rgba8 out[16];
    gpu::decodeDxt1Block(block, out);
    expectPixel(out[0], Rgba8{132, 130, 132, 255}, 0);
    expectPixel(out[1], Rgba8{0, 0, 0, 255}, 1);
    // Two thirds of the widened endpoint: green 32 widens to 130, and 130 x 2 / 3 = 86.67 gives
    // 87. Interpolating the unrounded 129.52 would give 86.
    expectPixel(out[2], Rgba8{88, 87, 88, 255}, 2);
    expectPixel(out[3], Rgba8{44, 43, 44, 255}, 3);
}

TEST(GpuDxt, Dxt3ExplicitAlphaAndAlwaysFourColours) {
    // Alpha nibbles run low half first, so pixel i holds the value i, widened to i x 17. The
    // smaller colour endpoint stands first, which in DXT1 would mean three colours; here index 2
    // must still be one third red and two thirds blue.
    const uint8_t block[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                               0x1f, 0x00, 0x00, 0xf8, 0xe4, 0xe4, 0xe4, 0xe4};
    const Rgba8 palette[4] = {{0, 0, 255, 0}, {255, 0, 0, 0}, {85, 0, 170, 0}, {170, 0, 85, 0}};
    Rgba8 out[16];
    gpu::decodeDxt3Block(block, out);
    for (int i = 0; i < 16; ++i) {
        Rgba8 want = palette[i % 4];
        want.a = uint8_t(i * 17);
        expectPixel(out[i], want, i);
    }
}

TEST(GpuDxt, Dxt5AlphaModes) {
    struct Case {
        uint8_t a0, a1;
        uint8_t values[8];
    };
    // For 200 and 100, index 2 is (6 x 200 + 100) / 7 = 185.7, so 186; for 10 and 21 it is (4 x 10
    // + 21) / 5 = 12.2, so 12.
    const Case cases[] = {
        {200, 100, {200, 100, 186, 171, 157, 143, 129, 114}},  // eight interpolated values
        {10, 21, {10, 21, 12, 14, 17, 19, 0, 255}},            // six values plus 0 and 255
        {50, 50, {50, 50, 50, 50, 50, 50, 0, 255}},            // equal ends: the six-value mode too
    };
    for (const Case& c : cases) {
        // The bytes 0x88, 0xc6, 0xfa hold the 3-bit indices 0 to 7, lowest bits first, and are
        // repeated for the second eight pixels. Both colour endpoints are the same red, so only
        // alpha varies.
        const uint8_t block[16] = {c.a0, c.a1, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa,
                                   0x00, 0xf8, 0x00, 0xf8, 0x00, 0x00, 0x00, 0x00};
        Rgba8 out[16];
        gpu::decodeDxt5Block(block, out);
        for (int i = 0; i < 16; ++i) expectPixel(out[i], Rgba8{255, 0, 0, c.values[i % 8]}, i);
    }
}

TEST(GpuDxt, RegionDropsPixelsBeyondTheImage) {
    // 6x5 DXT1: 2x2 blocks; block k has endpoint colour k+1 in blue and index 0 everywhere.
    uint8_t data[2 * 16] = {};
    // Sets the low byte of the first endpoint, whose low five bits are blue; the index bytes stay
    // 0 and select that endpoint.
    for (int k = 0; k < 4; ++k) data[(k / 2) * 16 + (k % 2) * 8] = uint8_t(k + 1);
    std::vector<Rgba8> image(6 * 5, Rgba8{9, 9, 9, 9});
    ASSERT_TRUE(gpu::decodeDxtRegion(Format::DXT1, data, 16, 6, 5, 0, 0, 6, 5, image.data(), 6));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            int k = (y / 4) * 2 + x / 4;
            // Widening repeats the top bits instead of rounding: 3 gives 24, where rounding 3 x
            // 255 / 31 = 24.7 would give 25.
            uint8_t b = uint8_t((k + 1) << 3 | (k + 1) >> 2);
            expectPixel(image[y * 6 + x], Rgba8{0, 0, b, 255}, y * 6 + x);
        }
    EXPECT_FALSE(gpu::decodeDxtRegion(Format::DXT1, data, 16, 6, 5, 0, 0, 7, 5, image.data(), 6));
    EXPECT_FALSE(gpu::decodeDxtRegion(Format::A8R8G8B8, data, 16, 6, 5, 0, 0, 6, 5, image.data(), 6));
}

}  // namespace
