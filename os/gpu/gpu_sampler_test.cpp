/*
 * Checks a software texture sampler in two ways: against colours worked out by hand, and by
 * comparing its batch reads bit for bit with its single-sample read. A typical test creates a
 * texture, writes its texels through a lock, fills a SamplerState, binds both to a Sampler and
 * reads four floats in red, green, blue, alpha order. The early groups pin down what sample2D,
 * sampleCube and sampleVolume return. The later ones take sample2D as the reference for
 * sampleRow2D, sampleSpan2D and sampleRow2DSums, so a wrong sample2D must be caught by the early
 * groups. Tests bind again after they change a state, and the last one also flips a switch outside
 * the sampler, which it has to put back.
 */
#include "os/gpu/gpu_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using gpu::CubeFace;
using gpu::CubeTexture;
using gpu::Format;
using gpu::Sampler;
using gpu::SamplerState;
using gpu::Texture2D;
using gpu::TextureAddress;
using gpu::TextureFilter;
using gpu::VolumeTexture;

// One step of an 8-bit channel is 1/255, about 0.0039, so this margin takes in float rounding but
// never a neighbouring channel value.
constexpr float kTolerance = 1e-6f;

// Writes texels (4-byte ARGB words) row by row into a locked area.
void writeArgb(void* bits, int32_t pitch, uint32_t width, uint32_t height,
               const std::vector<uint32_t>& argb) {
    // The destination advances by the pitch and the source by the width, since a locked row may be
    // longer than its texels while the vector is packed. The vector must hold at least width *
    // height words. Widening y to size_t keeps the offset out of 32-bit arithmetic.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * pitch,
                    argb.data() + size_t(y) * width, width * 4);
}

// Fills one whole level of a texture with 4-byte texels. It returns void because ASSERT_TRUE
// leaves the function with a plain return; a failure here ends the filling but not the calling
// test, which goes on with whatever the level holds.
void fillLevel(Texture2D& texture, uint32_t level, const std::vector<uint32_t>& argb) {
    gpu::LockedRect locked{};
    // No rectangle is passed, so the lock covers the whole level that writeArgb then fills.
    ASSERT_TRUE(texture.lockRect(level, &locked, nullptr));
    // The size comes from the level itself and not from the texture, so the same helper serves
    // smaller mip levels: level 1 of an 8x8 texture takes 16 words, not 64.
    const gpu::Surface* s = texture.level(level);
    writeArgb(locked.bits, locked.pitch, s->width(), s->height(), argb);
    ASSERT_TRUE(texture.unlockRect(level));
}

// Builds a texture with a single level, so mip selection cannot affect what the tests using it
// read. The checks on locking sit in fillLevel, because a function that returns a value cannot use
// the ASSERT macros.
std::unique_ptr<Texture2D> argbTexture(uint32_t width, uint32_t height,
                                       const std::vector<uint32_t>& argb) {
    // The level count is 1 here; passing 0 asks for the full chain instead, as mipTexture does.
    auto texture = Texture2D::create(width, height, 1, Format::A8R8G8B8);
    fillLevel(*texture, 0, argb);
    return texture;
}

// Red channel of an 8-bit value as sampling returns it.
float unit(uint32_t v) {
    // Dividing by 255 and not 256 makes 255 come out as exactly 1. The tests use it for all four
    // channels, not red alone.
    return float(v) / 255.0f;
}

// Uses EXPECT and not ASSERT, so one wrong channel does not hide the others and a swap of channels
// shows up as a pair of failures. The label tells which read went wrong.
void expectColour(const float* got, float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(got[0], r, kTolerance) << what;
    EXPECT_NEAR(got[1], g, kTolerance) << what;
    EXPECT_NEAR(got[2], b, kTolerance) << what;
    EXPECT_NEAR(got[3], a, kTolerance) << what;
}

// Sets one addressing mode on all three axes and leaves the rest of the state at its defaults. The
// tests count on those defaults filtering by point, so a changed default in SamplerState would
// break them.
SamplerState pointState(TextureAddress mode) {
    SamplerState s;
    s.addressU = s.addressV = s.addressW = mode;
    return s;
}

// ---- Addressing ------------------------------------------------------------------------------

// Texels carry red 50, 100, 150, ... so the red channel names the texel read; the border is 250.
constexpr uint32_t kBorderArgb = 0xff'fa'00'00;
// Negative, so it cannot be mistaken for the index of a texel.
constexpr int kBorder = -1;

// One read along the tested axis: a normalised coordinate, where 0 to 1 spans the texture, and the
// index of the texel that must answer.
struct AddressCase {
    TextureAddress mode;
    uint32_t size;
    float coord;
    int texel;  // kBorder for the border colour
};

// The texel is floor(coord * size), then folded by the mode. Wrap, size 4, -0.1: floor(-0.4) is
// -1, which wraps to 3. Mirror at 1.3: floor(5.2) is 5, which reflects to 7 - 5 = 2. MirrorOnce
// reflects about zero and then clamps, so -0.6 gives 2 but 1.3 stays at 3. The rows of size 3 keep
// a shortcut that only holds for powers of two from passing.
const AddressCase kPointAddressCases[] = {
    {TextureAddress::Wrap, 4, 0.0f, 0},           {TextureAddress::Wrap, 4, 0.999f, 3},
    {TextureAddress::Wrap, 4, 1.0f, 0},           {TextureAddress::Wrap, 4, -0.1f, 3},
    {TextureAddress::Wrap, 4, -1.0f, 0},          {TextureAddress::Wrap, 4, 2.55f, 2},
    {TextureAddress::Wrap, 3, -0.1f, 2},          {TextureAddress::Wrap, 3, 1.5f, 1},
    {TextureAddress::Mirror, 4, -0.1f, 0},        {TextureAddress::Mirror, 4, -0.3f, 1},
    {TextureAddress::Mirror, 4, 1.0f, 3},         {TextureAddress::Mirror, 4, 1.3f, 2},
    {TextureAddress::Mirror, 4, 1.99f, 0},        {TextureAddress::Mirror, 4, 2.1f, 0},
    {TextureAddress::Mirror, 3, 1.5f, 1},         {TextureAddress::Mirror, 3, -0.5f, 1},
    {TextureAddress::Mirror, 3, -2.1f, 0},        {TextureAddress::Clamp, 4, -0.1f, 0},
    {TextureAddress::Clamp, 4, 0.5f, 2},          {TextureAddress::Clamp, 4, 1.0f, 3},
    {TextureAddress::Clamp, 4, 7.0f, 3},          {TextureAddress::Border, 4, 0.0f, 0},
    {TextureAddress::Border, 4, 0.999f, 3},       {TextureAddress::Border, 4, 1.0f, kBorder},
    {TextureAddress::Border, 4, -0.01f, kBorder}, {TextureAddress::Border, 3, 1.2f, kBorder},
    {TextureAddress::MirrorOnce, 4, -0.1f, 0},    {TextureAddress::MirrorOnce, 4, -0.3f, 1},
    {TextureAddress::MirrorOnce, 4, -0.6f, 2},    {TextureAddress::MirrorOnce, 4, -1.5f, 3},
    {TextureAddress::MirrorOnce, 4, 1.0f, 3},     {TextureAddress::MirrorOnce, 4, 1.3f, 3},
    {TextureAddress::MirrorOnce, 3, -0.5f, 1},
};

// A texture of size texels along one axis (u when alongU, else v) with the other axis 1 texel.
std::unique_ptr<Texture2D> lineTexture(uint32_t size, bool alongU) {
    // Red is 50 * (i + 1), so the size must stay at 4 or less: a fifth texel would have red 250
    // like the border, and a sixth would spill out of the 8-bit channel. Starting at 50 keeps
    // texel 0 apart from the black an unbound sampler returns.
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < size; ++i) texels.push_back(0xff000000u | (50 * (i + 1)) << 16);
    return alongU ? argbTexture(size, 1, texels) : argbTexture(1, size, texels);
}

// Inverse of the colouring in lineTexture: texel 2 gives 150/255 and the border index gives
// 250/255. The two must change together.
float expectedRed(int texel) {
    return texel == kBorder ? unit(250) : unit(50 * (texel + 1));
}

// Runs the whole table once along u and once along v, so a mode applied to the wrong axis fails.
// The other axis is one texel long and read at its middle, which leaves it no say in the result.
TEST(SamplerAddress, PointPicksTheAddressedTexelOnEachAxis) {
    for (bool alongU : {true, false})
        for (const AddressCase& c : kPointAddressCases) {
            auto texture = lineTexture(c.size, alongU);
            // Both axes start as Clamp and only the tested one gets the mode of the case, so a
            // border or mirror result cannot come from the other axis.
            SamplerState s = pointState(TextureAddress::Clamp);
            (alongU ? s.addressU : s.addressV) = c.mode;
            // Set for every mode, not only Border, so a mode that wrongly reaches for the border
            // returns 250 and is seen.
            s.borderColor = kBorderArgb;
            Sampler sampler;
            sampler.bind(texture.get(), s);
            float out[4];
            if (alongU)
                sampler.sample2D(c.coord, 0.5f, 0.0f, out);
            else
                sampler.sample2D(0.5f, c.coord, 0.0f, out);
            EXPECT_FLOAT_EQ(out[0], expectedRed(c.texel))
                << "mode " << uint32_t(c.mode) << " size " << c.size << " coord " << c.coord
                << " u " << alongU;
        }
}

// Linear filtering reads around x = u * size - 0.5, and each of the two texels it blends goes
// through the addressing mode on its own. Border at u = 0 thus mixes 250 with 50 to give 150,
// while Clamp reads texel 0 twice and gives 50.
TEST(SamplerAddress, LinearAddressesBothTapsAtTheEdges) {
    // At u = 0 the taps are texels -1 and 0 with equal weights; at u = 1 texels 3 and 4.
    struct Case {
        // Indices after addressing: which texel, or kBorder, each of the two reads must end on.
        TextureAddress mode;
        float coord;
        int tap0, tap1;
    };
    const Case cases[] = {
        {TextureAddress::Wrap, 0.0f, 3, 0},         {TextureAddress::Wrap, 1.0f, 3, 0},
        {TextureAddress::Clamp, 0.0f, 0, 0},        {TextureAddress::Clamp, 1.0f, 3, 3},
        {TextureAddress::Border, 0.0f, kBorder, 0}, {TextureAddress::Border, 1.0f, 3, kBorder},
        {TextureAddress::Mirror, 0.0f, 0, 0},       {TextureAddress::Mirror, 1.0f, 3, 3},
        {TextureAddress::MirrorOnce, 0.0f, 0, 0},   {TextureAddress::MirrorOnce, 1.0f, 3, 3},
        {TextureAddress::Mirror, 1.25f, 3, 2},  // x = 4.5: texels 4 and 5 mirror to 3 and 2
    };
    auto texture = lineTexture(4, true);
    for (const Case& c : cases) {
        SamplerState s = pointState(TextureAddress::Clamp);
        s.addressU = c.mode;
        // Setting the magnification filter is enough, because a level of detail of 0 counts as
        // magnification.
        s.magFilter = TextureFilter::Linear;
        s.borderColor = kBorderArgb;
        Sampler sampler;
        sampler.bind(texture.get(), s);
        float out[4];
        sampler.sample2D(c.coord, 0.5f, 0.0f, out);
        // Every coordinate in the table lands half way between two texel centres, so both weights
        // are one half. A case with another fraction would need its own weights here.
        const float expected = expectedRed(c.tap0) * 0.5f + expectedRed(c.tap1) * 0.5f;
        EXPECT_NEAR(out[0], expected, kTolerance)
            << "mode " << uint32_t(c.mode) << " coord " << c.coord;
    }
}

// The four bytes of the border colour differ, so a swapped channel shows. They are packed as
// alpha, red, green, blue from the top byte down, while the output order is red, green, blue,
// alpha.
TEST(SamplerAddress, BorderColourIsReturnedWithAllItsChannels) {
    auto texture = argbTexture(2, 2, {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff});
    SamplerState s = pointState(TextureAddress::Border);
    s.borderColor = 0x80402010;
    Sampler sampler;
    sampler.bind(texture.get(), s);
    float out[4];
    // Only v is outside here; one axis past its edge is enough for the border colour to replace
    // the texel.
    sampler.sample2D(0.5f, -0.2f, 0.0f, out);
    expectColour(out, unit(0x40), unit(0x20), unit(0x10), unit(0x80), "outside v");
    // Half way between the last texel centre and the border.
    s.magFilter = TextureFilter::Linear;
    sampler.bind(texture.get(), s);
    // At width 2, u = 1 gives x = 1.5, so texel 1 and the border weigh one half each. Along v both
    // rows are inside and equally white, so they add nothing to the mix.
    sampler.sample2D(1.0f, 0.5f, 0.0f, out);
    expectColour(out, (1.0f + unit(0x40)) * 0.5f, (1.0f + unit(0x20)) * 0.5f,
                 (1.0f + unit(0x10)) * 0.5f, (1.0f + unit(0x80)) * 0.5f, "linear at the edge");
}

// A coordinate that is not finite, or too large for an integer, cannot simply be converted to a
// texel index: C++ leaves such a conversion undefined. The test fixes NaN to read as coordinate 0,
// and asks of huge and infinite values only that they return some texel of the texture.
TEST(SamplerAddress, NonFiniteAndHugeCoordinatesStayInsideTheTexture) {
    auto texture = lineTexture(4, true);
    Sampler sampler;
    sampler.bind(texture.get(), pointState(TextureAddress::Wrap));
    float atZero[4], out[4];
    sampler.sample2D(0.0f, 0.5f, 0.0f, atZero);
    sampler.sample2D(NAN, 0.5f, 0.0f, out);
    // Exact equality, as both reads must fetch the same texel by the same arithmetic.
    EXPECT_EQ(out[0], atZero[0]);
    for (float u : {1e30f, -1e30f, INFINITY, -INFINITY}) {
        sampler.sample2D(u, 0.5f, 0.0f, out);
        bool isTexel = false;
        // Which texel a huge coordinate wraps to is left open; a blend, the border or black would
        // match none of the four reds.
        for (int i = 0; i < 4; ++i) isTexel |= out[0] == expectedRed(i);
        EXPECT_TRUE(isTexel) << u;
    }
}

// ---- Filters ---------------------------------------------------------------------------------

// 2x2 texture: red 0, 200 on the top row, 100, 40 below; green marks the texel (10, 20, 30, 40).
std::unique_ptr<Texture2D> quadTexture() {
    // Words run left to right, then top to bottom. The four reds are not evenly spaced, so
    // swapping the axes or the weights changes a linear result, and full alpha lets a test check
    // that filtering keeps it at 1.
    return argbTexture(2, 2, {0xff000a00, 0xffc81400, 0xff641e00, 0xff282800});
}

// Linear reads use x = u * 2 - 0.5 and point reads floor(u * 2). For u = 0.375, x is 0.25, so the
// weights are 0.75 on red 0 and 0.25 on red 200, giving 50/255. For v = 0.625, y is 0.75, so the
// lower row weighs 0.75.
TEST(SamplerFilter, PointAndLinearAtKnownCoordinates) {
    struct Case {
        float u, v;
        bool linear;
        float red;
    };
    const Case cases[] = {
        {0.25f, 0.25f, true, unit(0)},   // a texel centre
        {0.75f, 0.75f, true, unit(40)},  // another centre
        {0.5f, 0.5f, true, (unit(0) + unit(200) + unit(100) + unit(40)) * 0.25f},
        {0.375f, 0.25f, true, unit(200) * 0.25f},  // x weights .75 / .25
        {0.5f, 0.625f, true,
         (unit(0) * 0.5f + unit(200) * 0.5f) * 0.25f +
             (unit(100) * 0.5f + unit(40) * 0.5f) * 0.75f},
        {0.375f, 0.25f, false, unit(0)},
        {0.5f, 0.625f, false, unit(40)},  // floor(1.0), floor(1.25)
        {0.49f, 0.51f, false, unit(100)},
    };
    auto texture = quadTexture();
    for (const Case& c : cases) {
        SamplerState s = pointState(TextureAddress::Clamp);
        // Both filters are the same here, which keeps this test independent of where magnification
        // ends and minification begins.
        s.magFilter = s.minFilter = c.linear ? TextureFilter::Linear : TextureFilter::Point;
        Sampler sampler;
        sampler.bind(texture.get(), s);
        float out[4];
        sampler.sample2D(c.u, c.v, 0.0f, out);
        EXPECT_NEAR(out[0], c.red, kTolerance) << c.u << "," << c.v << " linear " << c.linear;
        // Every texel has alpha 1 and the weights add up to 1, so even the linear result must be
        // exact.
        EXPECT_EQ(out[3], 1.0f);
    }
}

// The centre of the quad tells the filters apart: linear averages 0, 200, 100 and 40 to 85, while
// point takes texel (1, 1) and returns 40. The texture has one level, so the level of detail can
// only choose the filter.
TEST(SamplerFilter, MagnificationAndMinificationUseTheirOwnFilter) {
    auto texture = quadTexture();
    SamplerState s = pointState(TextureAddress::Clamp);
    s.magFilter = TextureFilter::Linear;
    s.minFilter = TextureFilter::Point;
    Sampler sampler;
    sampler.bind(texture.get(), s);
    const float average = (unit(0) + unit(200) + unit(100) + unit(40)) * 0.25f;
    float out[4];
    sampler.sample2D(0.5f, 0.5f, -1.0f, out);
    EXPECT_NEAR(out[0], average, kTolerance);
    sampler.sample2D(0.5f, 0.5f, 0.0f, out);  // lod 0 still magnifies
    EXPECT_NEAR(out[0], average, kTolerance);
    sampler.sample2D(0.5f, 0.5f, 1.0f, out);
    EXPECT_EQ(out[0], unit(40));
    // A positive bias turns lod 0 into minification.
    s.mipLodBias = 0.5f;
    sampler.bind(texture.get(), s);
    sampler.sample2D(0.5f, 0.5f, 0.0f, out);
    EXPECT_EQ(out[0], unit(40));
    // Anisotropic filters as linear.
    s.minFilter = TextureFilter::Anisotropic;
    s.maxAnisotropy = 8;
    sampler.bind(texture.get(), s);
    sampler.sample2D(0.5f, 0.5f, 0.0f, out);
    EXPECT_NEAR(out[0], average, kTolerance);
}

// ---- Mip levels ------------------------------------------------------------------------------

// 8x8 with four levels; every texel of level l has red 60 * l.
std::unique_ptr<Texture2D> mipTexture() {
    // A level count of 0 asks for the full chain, here sides 8, 4, 2 and 1. Each level is one flat
    // colour, so the coordinates and the texel filter cannot affect a read; the red alone tells
    // which levels were used and how they were mixed.
    auto texture = Texture2D::create(8, 8, 0, Format::A8R8G8B8);
    // EXPECT because the function returns a value. The loop below depends on this count.
    EXPECT_EQ(texture->levelCount(), 4u);
    for (uint32_t l = 0; l < 4; ++l) {
        const uint32_t side = 8 >> l;
        // The reds are 0, 60, 120 and 180. Equal steps make a blend easy to read back: 75 is a
        // quarter of the way from level 1 to level 2.
        fillLevel(*texture, l, std::vector<uint32_t>(side * side, 0xff000000u | (60 * l) << 16));
    }
    return texture;
}

// Each derivative is scaled by the size of level 0, its length is taken, and the base-2 logarithm
// of the longer one is the level of detail. In the second case 0.25 * 16 is 4 texels along x and
// 0.25 * 4 is 1 along y, so the result is log2(4) = 2. The unequal sides show up a scale taken
// from the wrong axis.
TEST(SamplerMip, LodFromDerivativesUsesTheLongerFootprintInLevelZeroTexels) {
    auto texture = Texture2D::create(16, 4, 1, Format::A8R8G8B8);
    Sampler sampler;
    const float ones[3] = {1, 1, 1};
    // An unbound sampler has no size to scale by and must answer 0, not fail.
    EXPECT_EQ(sampler.lodFromDerivatives(ones, ones), 0.0f);  // unbound
    sampler.bind(texture.get(), SamplerState{});
    struct Case {
        float ddx[3], ddy[3];
        float lod;
    };
    const Case cases[] = {
        {{1.0f / 16, 0, 0}, {0, 0.25f, 0}, 0.0f},  // one texel each way
        {{0.25f, 0, 0}, {0, 0.25f, 0}, 2.0f},      // 4 texels along x, 1 along y
        {{1.0f / 16, 0, 0}, {0, 1.0f, 0}, 2.0f},   // the longer one wins
        {{3.0f / 16, 1.0f, 5.0f},
         {0, 0, 0},
         std::log2(5.0f)},  // 3 and 4 texels: length 5; w ignored
        {{-0.5f, 0, 0}, {0, -0.5f, 0}, 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(sampler.lodFromDerivatives(c.ddx, c.ddy), c.lod, 1e-5f) << c.lod;
    const float zero[3] = {0, 0, 0};
    // A footprint of length zero gives log2(0), minus infinity. It is passed on as it is, and the
    // level selection test below shows that sampling accepts it.
    EXPECT_EQ(sampler.lodFromDerivatives(zero, zero), -INFINITY);
}

// The bias is added first, then the result is held between maxMipLevel and the last level. Point
// mips then round to the nearest level and linear mips blend the two around the value: a lod of
// 2.0 with bias 0.5 gives 2.5, half of 120 and half of 180, so 150.
TEST(SamplerMip, LevelSelectionBiasAndMaxMipLevel) {
    struct Case {
        TextureFilter mip;
        // Despite the name, this is the lowest level index that may be read, so a larger value
        // means less detail. At 9, past the end of the chain, the last level is used.
        uint32_t maxMipLevel;
        float bias;
        float lod;
        float red;  // in 8-bit units
    };
    // Minus infinity, which lodFromDerivatives can return, and NaN must both end on the most
    // detailed level, not on an index outside the chain.
    const Case cases[] = {
        {TextureFilter::None, 0, 0.0f, 2.0f, 0},  // no mips: the most detailed allowed level
        {TextureFilter::None, 2, 0.0f, 0.0f, 120},
        {TextureFilter::None, 9, 0.0f, 0.0f, 180},  // max mip level beyond the chain
        {TextureFilter::Point, 0, 0.0f, -2.0f, 0},
        {TextureFilter::Point, 0, 0.0f, 1.4f, 60},
        {TextureFilter::Point, 0, 0.0f, 1.6f, 120},
        {TextureFilter::Point, 0, 0.0f, 0.55f, 60},  // the nearest level: just past half way
        {TextureFilter::Point, 0, 0.0f, 1.45f, 60},
        {TextureFilter::Point, 0, 0.0f, 1.55f, 120},
        {TextureFilter::Point, 0, 0.0f, 10.0f, 180},
        {TextureFilter::Point, 0, 2.0f, 0.0f, 120},  // bias
        {TextureFilter::Point, 0, -5.0f, 2.0f, 0},
        {TextureFilter::Point, 2, 0.0f, 0.0f, 120},  // max mip level clamps the detail
        {TextureFilter::Point, 2, 0.0f, 3.0f, 180},
        {TextureFilter::Linear, 0, 0.0f, 1.25f, 75},  // .75 * 60 + .25 * 120
        {TextureFilter::Linear, 0, 0.0f, 0.5f, 30},
        {TextureFilter::Linear, 0, 0.5f, 2.0f, 150},  // bias moves between levels 2 and 3
        {TextureFilter::Linear, 0, 0.0f, 5.0f, 180},  // beyond the last level
        {TextureFilter::Linear, 1, 0.0f, 0.5f, 60},   // clamped up to level 1
        {TextureFilter::Linear, 0, 0.0f, -INFINITY, 0},
        {TextureFilter::Linear, 0, 0.0f, NAN, 0},
    };
    auto texture = mipTexture();
    for (const Case& c : cases) {
        SamplerState s = pointState(TextureAddress::Wrap);
        s.mipFilter = c.mip;
        s.maxMipLevel = c.maxMipLevel;
        s.mipLodBias = c.bias;
        Sampler sampler;
        sampler.bind(texture.get(), s);
        float out[4];
        // The position is arbitrary, as every level is a single colour.
        sampler.sample2D(0.3f, 0.7f, c.lod, out);
        // The expected red is a float while unit takes an integer, so one 8-bit step is scaled
        // instead.
        EXPECT_NEAR(out[0], unit(1) * c.red, 1e-5f)
            << "mip " << uint32_t(c.mip) << " max " << c.maxMipLevel << " bias " << c.bias
            << " lod " << c.lod;
    }
}

// A point-sampled read at level of detail 0 that takes level 0 alone hands out that level's
// rows, the rows its row sources name; reads that filter linearly, take another level (maximum
// level, bias) or blend levels hand out none.
TEST(SamplerMip, PointLevelZeroRowsAreTheRowSourcesRows) {
    // The last field tells whether the read can be served straight from the rows of level 0. A
    // bias of -3 still can, because the level is held at 0, and so can linear mips at exactly 0,
    // where nothing of level 1 enters.
    struct Case {
        TextureFilter filter, mip;
        uint32_t maxMipLevel;
        float bias;
        bool rows;
    };
    const Case cases[] = {
        {TextureFilter::Point, TextureFilter::None, 0, 0.0f, true},
        {TextureFilter::Point, TextureFilter::Point, 0, 0.0f, true},
        {TextureFilter::Point, TextureFilter::Point, 0, -3.0f, true},
        {TextureFilter::Point, TextureFilter::Linear, 0, 0.0f, true},
        {TextureFilter::Point, TextureFilter::None, 2, 0.0f, false},   // level 2 read
        {TextureFilter::Point, TextureFilter::Point, 0, 1.0f, false},  // the bias picks level 1
        {TextureFilter::Point, TextureFilter::Linear, 0, 0.5f, false}, // blends levels 0 and 1
        {TextureFilter::Linear, TextureFilter::None, 0, 0.0f, false},
    };
    auto texture = mipTexture();
    for (const Case& c : cases) {
        SamplerState s = pointState(TextureAddress::Clamp);
        s.minFilter = s.magFilter = c.filter;
        s.mipFilter = c.mip;
        s.maxMipLevel = c.maxMipLevel;
        s.mipLodBias = c.bias;
        Sampler sampler;
        sampler.bind(texture.get(), s);
        size_t pitch = 0, bytes = 0;
        // Returns the first row or null, and reports through its arguments the distance between
        // rows and the bytes of texels in one.
        const uint8_t* rows = sampler.pointLevel0(&pitch, &bytes);
        const std::string what = "filter " + std::to_string(int(c.filter)) + " mip " + std::to_string(int(c.mip)) +
                                 " max " + std::to_string(c.maxMipLevel) + " bias " + std::to_string(c.bias);
        ASSERT_EQ(rows != nullptr, c.rows) << what;
        // The refusal has been checked by now, and without rows there is nothing to compare.
        if (!rows) continue;
        // The texel bytes of a row of 8, without any padding; that is why the pitch is reported
        // separately.
        EXPECT_EQ(bytes, 8u * 4u) << what;
        for (int32_t y = 0; y < 8; ++y) {
            Sampler::RowSource source{};
            // The added half puts v on the centre of row y, so each of the eight rows is asked for
            // once and must be found at y pitches from the start.
            ASSERT_TRUE(sampler.rowSource((float(y) + 0.5f) / 8.0f, 0.0f, source)) << what;
            EXPECT_EQ(source.rows[0], rows + size_t(y) * pitch) << what << " row " << y;
            EXPECT_EQ(source.bytes, bytes) << what;
        }
    }
    // Without a texture there are no rows to hand out, so the answer must be null.
    Sampler unbound;
    size_t pitch = 0, bytes = 0;
    EXPECT_EQ(unbound.pointLevel0(&pitch, &bytes), nullptr);
}

// Mixes within a level first, then between levels. At u = 0.375 level 0 gives a quarter of 200,
// which is 50/255; the lod of 0.25 then takes 0.75 of that and 0.25 of level 1's red of 1, about
// 0.397 in all.
TEST(SamplerMip, TrilinearBlendsTheBilinearResultsOfTwoLevels) {
    // Level 0 (2x2) as the quad texture, level 1 (1x1) red 255.
    auto texture = Texture2D::create(2, 2, 2, Format::A8R8G8B8);
    fillLevel(*texture, 0, {0xff000a00, 0xffc81400, 0xff641e00, 0xff282800});
    fillLevel(*texture, 1, {0xffff0000});
    SamplerState s = pointState(TextureAddress::Clamp);
    // The lod of 0.25 is above zero, so the minification filter does the work; with point there,
    // level 0 would give red 0.
    s.magFilter = s.minFilter = TextureFilter::Linear;
    s.mipFilter = TextureFilter::Linear;
    Sampler sampler;
    sampler.bind(texture.get(), s);
    float out[4];
    sampler.sample2D(0.375f, 0.25f, 0.25f, out);
    EXPECT_NEAR(out[0], unit(200) * 0.25f * 0.75f + 1.0f * 0.25f, kTolerance);
}

// ---- Formats ---------------------------------------------------------------------------------

std::vector<uint8_t> le16(std::initializer_list<uint16_t> values) {
    // Writes the low byte first whatever the host's byte order, so a table entry means the same
    // texel bytes everywhere.
    std::vector<uint8_t> out;
    for (uint16_t v : values) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    return out;
}
std::vector<uint8_t> le32(std::initializer_list<uint32_t> values) {
    // The 32-bit counterpart of le16: 0x1000ffff becomes ff, ff, 00, 10, so the low half of the
    // word lands in the first two bytes.
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    return out;
}
std::vector<uint8_t> halves(std::initializer_list<float> values) {
    // The conversion relies on gpu::floatToHalf. The values the table passes, such as 2.5 or -0.5,
    // fit a half exactly, so the expected colour needs no rounding.
    std::vector<uint8_t> out;
    for (float v : values) {
        const uint16_t h = gpu::floatToHalf(v);
        out.insert(out.end(), {uint8_t(h), uint8_t(h >> 8)});
    }
    return out;
}
std::vector<uint8_t> floats(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float v : values) {
        uint8_t b[4];
        // Copies the float's own bytes, so unlike le32 the order is the host's.
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// One texel as it lies in memory and the colour it must read as. The byte count has to match the
// format, which the test checks before copying.
struct FormatCase {
    Format format;
    std::vector<uint8_t> texel;
    float rgba[4];
};

// Covers the rules a reader cannot guess from a format's bits: which byte feeds which channel,
// what absent channels read as, and how whole numbers become fractions. It also runs each case
// with linear filtering, which must not alter a read on a texel centre.
TEST(SamplerFormat, EachFormatReadsItsChannels) {
    // Absent colour channels read as 1 in the float and two-channel formats, but A8 gives black,
    // and a luminance is copied to all three colours. Signed bytes divide by 127 and stop at -1,
    // so 0x81 (-127) and 0x80 (-128) both read as -1. D24S8 takes its upper 24 bits as depth and
    // ignores the low 8.
    const FormatCase cases[] = {
        {Format::A8R8G8B8,
         {0x10, 0x20, 0x30, 0x40},
         {unit(0x30), unit(0x20), unit(0x10), unit(0x40)}},
        {Format::X8R8G8B8, {0x10, 0x20, 0x30, 0x00}, {unit(0x30), unit(0x20), unit(0x10), 1}},
        {Format::A8B8G8R8,
         {0x10, 0x20, 0x30, 0x40},
         {unit(0x10), unit(0x20), unit(0x30), unit(0x40)}},
        {Format::R5G6B5, le16({31 << 11 | 32 << 5 | 1}), {1, 32.0f / 63, 1.0f / 31, 1}},
        {Format::X1R5G5B5, le16({1 << 10 | 2 << 5 | 3}), {1.0f / 31, 2.0f / 31, 3.0f / 31, 1}},
        {Format::A1R5G5B5, le16({1 << 10 | 2 << 5 | 3}), {1.0f / 31, 2.0f / 31, 3.0f / 31, 0}},
        {Format::A1R5G5B5, le16({0x8000 | 31 << 10 | 30}), {1, 0, 30.0f / 31, 1}},
        {Format::A4R4G4B4, le16({0x4321}), {3.0f / 15, 2.0f / 15, 1.0f / 15, 4.0f / 15}},
        {Format::A8, {0x80}, {0, 0, 0, unit(0x80)}},
        {Format::L8, {0x40}, {unit(0x40), unit(0x40), unit(0x40), 1}},
        {Format::A8L8, {0x40, 0x80}, {unit(0x40), unit(0x40), unit(0x40), unit(0x80)}},
        {Format::L16, le16({0x8000}), {32768.0f / 65535, 32768.0f / 65535, 32768.0f / 65535, 1}},
        {Format::A2B10G10R10,
         le32({1023u | 0u << 10 | 512u << 20 | 2u << 30}),
         {1, 0, 512.0f / 1023, 2.0f / 3}},
        {Format::G16R16, le32({0x1000ffffu}), {1, 4096.0f / 65535, 1, 1}},
        {Format::A16B16G16R16,
         le16({0, 65535, 32768, 16384}),
         {0, 1, 32768.0f / 65535, 16384.0f / 65535}},
        {Format::R16F, halves({2.5f}), {2.5f, 1, 1, 1}},
        {Format::G16R16F, halves({-0.5f, 3.0f}), {-0.5f, 3, 1, 1}},
        {Format::A16B16G16R16F, halves({0.25f, 0.5f, 0.75f, 2.0f}), {0.25f, 0.5f, 0.75f, 2}},
        {Format::R32F, floats({7.25f}), {7.25f, 1, 1, 1}},
        {Format::G32R32F, floats({1.5f, -2.0f}), {1.5f, -2, 1, 1}},
        {Format::A32B32G32R32F, floats({1, 2, 3, 4}), {1, 2, 3, 4}},
        {Format::Q8W8V8U8, {0x7f, 0x81, 0x80, 0x00}, {1, -1, -1, 0}},
        {Format::V16U16, le16({0x7fff, 0xc000}), {1, -16384.0f / 32767, 1, 1}},
        {Format::Q16W16V16U16, le16({0x8001, 0x8000, 0x4000, 0}), {-1, -1, 16384.0f / 32767, 0}},
        {Format::D24S8,
         le32({0x800000u << 8 | 0x55}),
         {8388608.0f / 16777215, 8388608.0f / 16777215, 8388608.0f / 16777215, 1}},
        {Format::D16, le16({0xffff}), {1, 1, 1, 1}},
    };
    for (const FormatCase& c : cases) {
        const char* name = gpu::formatInfo(c.format)->name;
        // Must be fatal: a texel of the wrong size would make the copy below write too much or
        // leave part of the texel unset.
        ASSERT_EQ(c.texel.size(), gpu::formatInfo(c.format)->bytesPerPixel) << name;
        // 2x1: texel 0 under test, texel 1 zero; point and linear at the centre of texel 0.
        auto texture = Texture2D::create(2, 1, 1, c.format);
        ASSERT_TRUE(texture) << name;
        // Writes the first texel straight to the start of the level. writeArgb would not do, as it
        // deals in 4-byte texels and these run from 1 to 16 bytes.
        std::memcpy(texture->level(0)->bits(), c.texel.data(), c.texel.size());
        for (TextureFilter filter : {TextureFilter::Point, TextureFilter::Linear}) {
            SamplerState s = pointState(TextureAddress::Clamp);
            s.magFilter = filter;
            Sampler sampler;
            sampler.bind(texture.get(), s);
            float out[4];
            // With a width of 2, u = 0.25 is the centre of texel 0, so the linear read gives texel
            // 1 a weight of zero.
            sampler.sample2D(0.25f, 0.5f, 0.0f, out);
            expectColour(out, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3], name);
        }
    }
}

// Compressed levels are written as blocks, not texels: 8 bytes of DXT1 or 16 of DXT5 stand for 4x4
// texels. That is why the raw block is copied to the start of the lock instead of going through
// fillLevel.
TEST(SamplerFormat, BlockFormatsReadTheirDecodedTexels) {
    // DXT1: endpoints red and blue, texel (1, 0) picks blue, the rest red.
    auto dxt1 = Texture2D::create(4, 4, 1, Format::DXT1);
    gpu::LockedRect locked{};
    ASSERT_TRUE(dxt1->lockRect(0, &locked, nullptr));
    const uint8_t block1[8] = {0x00, 0xf8, 0x1f, 0x00, 0x04, 0x00, 0x00, 0x00};
    std::memcpy(locked.bits, block1, 8);
    ASSERT_TRUE(dxt1->unlockRect(0));
    // DXT5: alpha endpoints 255 and 0, texel (0, 1) picks alpha 0; colour white.
    auto dxt5 = Texture2D::create(4, 4, 1, Format::DXT5);
    // The same lock record is used again, which works because the first texture has been unlocked
    // and its pointer is no longer needed.
    ASSERT_TRUE(dxt5->lockRect(0, &locked, nullptr));
    const uint8_t block5[16] = {0xff, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,
                                0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(locked.bits, block5, 16);
    ASSERT_TRUE(dxt5->unlockRect(0));

    Sampler sampler;
    float out[4];
    sampler.bind(dxt1.get(), pointState(TextureAddress::Clamp));
    // At a width of 4, 0.125 is the centre of texel 0 and 0.375 the centre of texel 1, so each
    // read stays on one decoded texel.
    sampler.sample2D(0.125f, 0.125f, 0.0f, out);
    expectColour(out, 1, 0, 0, 1, "DXT1 texel 0");
    sampler.sample2D(0.375f, 0.125f, 0.0f, out);
    expectColour(out, 0, 0, 1, 1, "DXT1 texel 1");
    sampler.bind(dxt5.get(), pointState(TextureAddress::Clamp));
    sampler.sample2D(0.125f, 0.125f, 0.0f, out);
    expectColour(out, 1, 1, 1, 1, "DXT5 texel 0");
    sampler.sample2D(0.125f, 0.375f, 0.0f, out);
    expectColour(out, 1, 1, 1, 0, "DXT5 texel (0, 1)");
}

// Colour goes through the sRGB curve and alpha keeps its plain fraction. Both pieces of the curve
// are met: 10/255 is 0.039, below the limit, so it is divided by 12.92, while 128/255 takes the
// power and gives about 0.216.
TEST(SamplerFormat, SrgbDecodesColourButNotAlpha) {
    // Reference values from c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055)^2.4.
    const float srgb128 = 0.2158605f, srgb10 = 0.0030352698f, srgb32of63 = 0.2214607f,
                srgb1of31 = 0.0024967542f;
    struct Case {
        Format format;
        std::vector<uint8_t> texel;
        float rgba[4];
    };
    // The first case has 0x80 in both green and alpha: green must read as 0.2158605 and alpha as
    // 128/255, about 0.502. The A8 case shows that the missing colour stays 0 and the alpha is
    // untouched.
    const Case cases[] = {
        {Format::A8R8G8B8, {0xff, 0x80, 0x0a, 0x80}, {srgb10, srgb128, 1, unit(0x80)}},
        {Format::R5G6B5, le16({0u << 11 | 32 << 5 | 1}), {0, srgb32of63, srgb1of31, 1}},
        {Format::A1R5G5B5, le16({0x8000 | 31 << 10 | 1}), {1, 0, srgb1of31, 1}},
        {Format::L16, le16({0x8000}), {0.2140482f, 0.2140482f, 0.2140482f, 1}},
        {Format::A8, {0x80}, {0, 0, 0, unit(0x80)}},
    };
    for (const Case& c : cases) {
        auto texture = Texture2D::create(1, 1, 1, c.format);
        std::memcpy(texture->level(0)->bits(), c.texel.data(), c.texel.size());
        SamplerState s = pointState(TextureAddress::Clamp);
        s.srgbTexture = true;
        Sampler sampler;
        sampler.bind(texture.get(), s);
        float out[4];
        sampler.sample2D(0.5f, 0.5f, 0.0f, out);
        expectColour(out, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3],
                     gpu::formatInfo(c.format)->name);
    }
}

// ---- Cube and volume -------------------------------------------------------------------------

TEST(SamplerCube, MajorAxisChoosesTheFaceAndFaceCoordinatesTheTexel) {
    // Edge 2; face f texel (x, y) has red 40 * f + 10 and green 60 * (y * 2 + x).
    auto cube = CubeTexture::create(2, 1, Format::A8R8G8B8);
    // Reds run from 10 on face 0 to 210 on face 5 and greens from 0 to 180, so all fit in 8 bits.
    // No red is 0, which keeps face 0 apart from the black of a failed read.
    for (uint32_t f = 0; f < 6; ++f) {
        gpu::LockedRect locked{};
        ASSERT_TRUE(cube->lockRect(CubeFace(f), 0, &locked, nullptr));
        std::vector<uint32_t> texels;
        for (uint32_t i = 0; i < 4; ++i)
            texels.push_back(0xff000000u | (40 * f + 10) << 16 | (60 * i) << 8);
        writeArgb(locked.bits, locked.pitch, 2, 2, texels);
        ASSERT_TRUE(cube->unlockRect(CubeFace(f), 0));
    }
    struct Case {
        float x, y, z;
        CubeFace face;
        uint32_t tx, ty;
    };
    // The axis with the largest magnitude picks the face, and the other two, divided by it, give
    // the position. For (1, 0.5, 0.5) on +X, u is (-0.5 + 1) / 2 = 0.25 and v is the same, so the
    // texel is (0, 0). On ties z is preferred to y and y to x, as the last rows show.
    const Case cases[] = {
        {1, 0.5f, 0.5f, CubeFace::PositiveX, 0, 0},  {1, -0.5f, -0.5f, CubeFace::PositiveX, 1, 1},
        {-1, 0.5f, 0.5f, CubeFace::NegativeX, 1, 0}, {-1, -0.5f, -0.5f, CubeFace::NegativeX, 0, 1},
        {0.5f, 1, 0.5f, CubeFace::PositiveY, 1, 1},  {-0.5f, 1, -0.5f, CubeFace::PositiveY, 0, 0},
        {0.5f, -1, 0.5f, CubeFace::NegativeY, 1, 0}, {-0.5f, -1, -0.5f, CubeFace::NegativeY, 0, 1},
        {0.5f, 0.5f, 1, CubeFace::PositiveZ, 1, 0},  {-0.5f, -0.5f, 1, CubeFace::PositiveZ, 0, 1},
        {0.5f, 0.5f, -1, CubeFace::NegativeZ, 0, 0}, {-0.5f, -0.5f, -2, CubeFace::NegativeZ, 1, 1},
        {1, 1, 0, CubeFace::PositiveY, 1, 1},        {1, 0, -1, CubeFace::NegativeZ, 0, 1},  // ties
        {0, 0, 0, CubeFace::PositiveZ, 1, 1},  // no direction: centre of +Z
    };
    Sampler sampler;
    sampler.bind(cube.get(), pointState(TextureAddress::Wrap));
    for (const Case& c : cases) {
        float out[4];
        sampler.sampleCube(c.x, c.y, c.z, 0.0f, out);
        EXPECT_FLOAT_EQ(out[0], unit(40 * uint32_t(c.face) + 10))
            << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(out[1], unit(60 * (c.ty * 2 + c.tx))) << c.x << "," << c.y << "," << c.z;
    }
    // A face spans 2 units of a direction: 4 units along x cover 4 texels of an edge of 2.
    const float ddx[3] = {4, 0, 0}, ddy[3] = {0, 0, 0};
    EXPECT_FLOAT_EQ(sampler.lodFromDerivatives(ddx, ddy), 2.0f);
    // Linear filtering at a face corner stays on the face (clamped, whatever the state says).
    SamplerState s = pointState(TextureAddress::Wrap);
    s.magFilter = TextureFilter::Linear;
    sampler.bind(cube.get(), s);
    float out[4];
    // All three axes tie, so +Z answers. Clamped, each of the four reads lands on texel (1, 0)
    // with green 60; wrapped, they would reach all four texels and average to 90.
    sampler.sampleCube(1, 1, 1, 0.0f, out);  // +Z, u = 1, v = 0
    EXPECT_FLOAT_EQ(out[0], unit(4 * 40 + 10));
    EXPECT_FLOAT_EQ(out[1], unit(60));
}

// Each step in x, y and z adds a different amount of red (10, 20 and 40), so a read from the wrong
// axis or slice gives another number. The second level is a single texel of red 240.
TEST(SamplerVolume, PointLinearAndAddressingOverW) {
    // 2x2x2; texel (x, y, z) has red 20 + 10 * (x + 2y + 4z).
    auto volume = VolumeTexture::create(2, 2, 2, 2, Format::A8R8G8B8);
    gpu::LockedBox box{};
    ASSERT_TRUE(volume->lockBox(0, &box, nullptr));
    for (uint32_t z = 0; z < 2; ++z) {
        std::vector<uint32_t> texels;
        // i runs over one slice as x + 2y, and each slice adds 4 to it.
        for (uint32_t i = 0; i < 4; ++i)
            texels.push_back(0xff000000u | (20 + 10 * (i + 4 * z)) << 16);
        // Slices lie slicePitch apart and rows within a slice rowPitch apart; both come from the
        // lock and need not equal the packed sizes.
        writeArgb(static_cast<uint8_t*>(box.bits) + z * box.slicePitch, box.rowPitch, 2, 2, texels);
    }
    ASSERT_TRUE(volume->unlockBox(0));
    ASSERT_TRUE(volume->lockBox(1, &box, nullptr));
    writeArgb(box.bits, box.rowPitch, 1, 1, {0xfff00000});
    ASSERT_TRUE(volume->unlockBox(1));

    struct Case {
        TextureAddress modeW;
        bool linear;
        TextureFilter mip;
        float u, v, w, lod;
        float red;  // 8-bit units
    };
    // The first case reads texel (0, 1, 1): 20 + 10 * 6 = 80. At w = 0.625 the depth position is
    // 0.625 * 2 - 0.5 = 0.75, so slice 1 weighs 0.75 and the red is 50. At w = 1.25 the index is
    // 2, which wraps to slice 0 and mirrors to slice 1.
    const Case cases[] = {
        {TextureAddress::Clamp, false, TextureFilter::None, 0.25f, 0.75f, 0.75f, 0, 20 + 10 * 6},
        {TextureAddress::Clamp, true, TextureFilter::None, 0.5f, 0.5f, 0.5f, 0,
         20 + 10 * 3.5f},  // all eight
        {TextureAddress::Clamp, true, TextureFilter::None, 0.25f, 0.25f, 0.5f, 0,
         20 + 10 * 2},  // z 0 and 1
        {TextureAddress::Clamp, true, TextureFilter::None, 0.25f, 0.25f, 0.625f, 0,
         20 + 10 * 4 * 0.75f},
        {TextureAddress::Wrap, false, TextureFilter::None, 0.25f, 0.25f, 1.25f, 0, 20},
        {TextureAddress::Mirror, false, TextureFilter::None, 0.25f, 0.25f, 1.25f, 0, 20 + 40},
        {TextureAddress::Border, false, TextureFilter::None, 0.25f, 0.25f, 1.25f, 0, 250},
        {TextureAddress::Clamp, false, TextureFilter::Point, 0.25f, 0.25f, 0.25f, 1, 240},
        {TextureAddress::Clamp, false, TextureFilter::Linear, 0.25f, 0.25f, 0.25f, 0.5f,
         (20 + 240) * 0.5f},
    };
    for (const Case& c : cases) {
        SamplerState s = pointState(TextureAddress::Clamp);
        s.addressW = c.modeW;
        // The table has lods on both sides of the switch from magnification to minification, so
        // both filters must be set.
        s.magFilter = s.minFilter = c.linear ? TextureFilter::Linear : TextureFilter::Point;
        s.mipFilter = c.mip;
        s.borderColor = kBorderArgb;
        Sampler sampler;
        sampler.bind(volume.get(), s);
        float out[4];
        sampler.sampleVolume(c.u, c.v, c.w, c.lod, out);
        EXPECT_NEAR(out[0], c.red / 255.0f, 1e-5f)
            << c.u << "," << c.v << "," << c.w << " lod " << c.lod;
    }
    // A step of 1 along w crosses both slices, a footprint of 2 texels and so a lod of 1. On a 2D
    // texture the third component is ignored.
    const float ddx[3] = {0, 0, 1}, ddy[3] = {0, 0, 0};
    Sampler sampler;
    sampler.bind(volume.get(), SamplerState{});
    EXPECT_FLOAT_EQ(sampler.lodFromDerivatives(ddx, ddy), 1.0f);  // depth counts in volumes
}

// Each slice holds one block of its own. A reader that decoded only the first slice, or stepped by
// the wrong pitch, would return red for both.
TEST(SamplerVolume, BlockFormatSlicesReadTheirOwnDecodedTexels) {
    auto volume = VolumeTexture::create(4, 4, 2, 1, Format::DXT1);
    gpu::LockedBox box{};
    ASSERT_TRUE(volume->lockBox(0, &box, nullptr));
    const uint8_t red[8] = {0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};
    const uint8_t green[8] = {0xe0, 0x07, 0xe0, 0x07, 0, 0, 0, 0};
    std::memcpy(box.bits, red, 8);
    // The second slice starts one slicePitch in, although a slice of 4x4 texels takes just 8
    // bytes.
    std::memcpy(static_cast<uint8_t*>(box.bits) + box.slicePitch, green, 8);
    ASSERT_TRUE(volume->unlockBox(0));
    Sampler sampler;
    sampler.bind(volume.get(), pointState(TextureAddress::Clamp));
    float out[4];
    // With a depth of 2, w = 0.25 and w = 0.75 are the centres of slices 0 and 1.
    sampler.sampleVolume(0.5f, 0.5f, 0.25f, 0.0f, out);
    expectColour(out, 1, 0, 0, 1, "slice 0");
    sampler.sampleVolume(0.5f, 0.5f, 0.75f, 0.0f, out);
    expectColour(out, 0, 1, 0, 1, "slice 1");
}

// ---- Binding and the row path ----------------------------------------------------------------

TEST(SamplerBind, UnboundAndMismatchedCallsReturnOpaqueBlack) {
    // A read that cannot be served must still write its whole output, as opaque black, so a caller
    // never goes on with stale values.
    auto texture = quadTexture();
    Sampler sampler;
    EXPECT_FALSE(sampler.isBound());
    // Starts from values no result can have, so a call that returned without writing would fail
    // the check.
    float out[4] = {9, 9, 9, 9};
    sampler.sample2D(0.5f, 0.5f, 0, out);
    expectColour(out, 0, 0, 0, 1, "unbound");
    sampler.bind(texture.get(), SamplerState{});
    EXPECT_TRUE(sampler.isBound());
    sampler.sampleCube(1, 0, 0, 0, out);
    expectColour(out, 0, 0, 0, 1, "cube call on a 2D texture");
    sampler.sampleVolume(0.5f, 0.5f, 0.5f, 0, out);
    expectColour(out, 0, 0, 0, 1, "volume call on a 2D texture");
    float row[2][4];
    // The cast names the texture type, because bind also takes cube and volume textures and a bare
    // nullptr would fit each of them.
    sampler.bind(static_cast<const Texture2D*>(nullptr), SamplerState{});
    EXPECT_FALSE(sampler.isBound());
    sampler.sampleRow2D(0, 0, 0.1f, 0, 2, row);
    // Looks at the second sample, to show that the whole row is filled and not only its first
    // entry.
    expectColour(row[1], 0, 0, 0, 1, "row unbound");
    sampler.bind(texture.get(), SamplerState{});
    sampler.unbind();
    EXPECT_FALSE(sampler.isBound());
}

// Deterministic texel bytes.
void fillPattern(Texture2D& texture, uint32_t seed) {
    // Fills every level with bytes from a linear congruential sequence, which wraps modulo 2^32 by
    // the rules of unsigned arithmetic. One sequence runs on through all levels, so they differ
    // from each other. The seed is a copy; callers advance their own to get another pattern.
    for (uint32_t l = 0; l < texture.levelCount(); ++l) {
        gpu::Surface& s = *texture.level(l);
        gpu::LockedRect locked{};
        ASSERT_TRUE(s.lockRect(&locked, nullptr));
        // Bytes and rows are counted as stored, which matters for compressed formats: an 8x8 DXT1
        // level has two rows of blocks, not eight of texels. Padding up to the pitch is left
        // alone.
        const uint32_t bytes = gpu::rowBytes(s.format(), s.width());
        for (uint32_t y = 0; y < gpu::rowCount(s.format(), s.height()); ++y)
            for (uint32_t i = 0; i < bytes; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Takes the top byte, because the low bits of such a sequence repeat after very
                // few steps.
                static_cast<uint8_t*>(locked.bits)[y * locked.pitch + i] = uint8_t(seed >> 24);
            }
        ASSERT_TRUE(s.unlockRect());
    }
}

TEST(SamplerRow, MatchesSample2DExactly) {
    // A level count of 0 gives a full mip chain. Those textures are the ones on which the mip
    // variants below really read other levels.
    struct Tex {
        Format format;
        uint32_t width, height, levels;
    };
    const Tex textures[] = {
        {Format::A8R8G8B8, 8, 4, 1}, {Format::A8R8G8B8, 8, 8, 0},      {Format::X8R8G8B8, 3, 3, 1},
        {Format::A8B8G8R8, 4, 4, 1}, {Format::DXT1, 8, 8, 1},          {Format::A1R5G5B5, 5, 3, 1},
        {Format::R5G6B5, 4, 4, 1},   {Format::X1R5G5B5, 4, 2, 1},      {Format::A4R4G4B4, 2, 5, 1},
        {Format::L8, 3, 3, 1},       {Format::A16B16G16R16F, 3, 2, 1}, {Format::A8, 5, 3, 1},
        {Format::L8, 6, 4, 0},       {Format::R32F, 5, 4, 1},          {Format::R32F, 8, 8, 0},
    };
    // Sample i of a row lies at (u + i * du, v + i * dv).
    struct Row {
        float u, v, du, dv;
    };
    // These include negative starts, slanted and leftward rows, and a dv of -0.0, which equals
    // zero but has other bits, so a test for level rows must accept it too.
    const Row rows[] = {{0.01f, 0.3f, 0.037f, 0.0f},
                        {0.2f, -0.2f, 0.05f, 0.0f},
                        {-0.5f, 1.1f, 0.06f, -0.0f},
                        {-1.3f, 2.2f, 0.11f, -0.07f},
                        {0.5f, 0.5f, -0.013f, 0.021f}};
    const TextureAddress modes[] = {TextureAddress::Wrap, TextureAddress::Mirror,
                                    TextureAddress::Clamp, TextureAddress::Border,
                                    TextureAddress::MirrorOnce};
    uint32_t seed = 1;
    for (const Tex& t : textures) {
        auto texture = Texture2D::create(t.width, t.height, t.levels, t.format);
        fillPattern(*texture, seed++);
        for (TextureAddress mode : modes)
            for (TextureFilter filter : {TextureFilter::Point, TextureFilter::Linear})
                for (int variant = 0; variant < 4; ++variant) {
                    // The four variants are plain, sRGB, a blend of mip levels, and a raised
                    // minimum level.
                    SamplerState s;
                    s.addressU = mode;
                    // V never uses Border, so any border texel in a row comes from u.
                    s.addressV = mode == TextureAddress::Border ? TextureAddress::Wrap
                                                                : TextureAddress::Clamp;
                    s.magFilter = filter;
                    // Matters for variant 2: its bias makes the read a minifying one, so it
                    // filters by point whatever the loop's filter is.
                    s.minFilter = TextureFilter::Point;
                    s.borderColor = 0x80ff4020;
                    s.srgbTexture = variant == 1;
                    if (variant == 2) {  // two levels blended where there are mips
                        s.mipFilter = TextureFilter::Linear;
                        s.mipLodBias = 0.5f;
                    }
                    if (variant == 3) s.maxMipLevel = 1;  // level 1 where there are mips
                    Sampler sampler;
                    sampler.bind(texture.get(), s);
                    // Rows through texel centres (a 1:1 copy), and by halves from a centre.
                    const float w = float(t.width), h = float(t.height);
                    // The fixed rows are copied to a list because the ones added next depend on
                    // the texture's size.
                    std::vector<Row> all(std::begin(rows), std::end(rows));
                    all.push_back({0.5f / w, 1.5f / h, 1.0f / w, 0.0f});
                    all.push_back({-1.5f / w, 0.5f / h, 1.0f / w, 0.0f});
                    all.push_back({0.5f / w, 0.5f / h, 0.5f / w, 0.0f});
                    // Half a texel off on both axes, one to one (neighbours share a column),
                    // leftwards, and magnified (neighbours share both columns).
                    all.push_back({0.0f, 1.0f / h, 1.0f / w, 0.0f});
                    all.push_back({3.0f / w, 2.0f / h, -1.0f / w, 0.0f});
                    all.push_back({0.1f / w, 0.5f / h, 0.4f / w, 0.0f});
                    // Each row twice: the second time its columns are the ones kept.
                    const size_t once = all.size();
                    // Reserving first keeps the vector from moving while its own elements are
                    // being appended.
                    all.reserve(2 * once);
                    for (size_t k = 0; k < once; ++k) all.push_back(all[k]);
                    for (const Row& r : all) {
                        // Longer than the widest texture: at one texel per sample, 40 samples
                        // cross a width of 8 five times, so every mode folds repeatedly.
                        constexpr uint32_t n = 40;
                        float row[n][4];
                        sampler.sampleRow2D(r.u, r.v, r.du, r.dv, n, row);
                        for (uint32_t i = 0; i < n; ++i) {
                            float one[4];
                            // The position is computed as start plus step times index. A running
                            // sum would round differently, and since the bits are compared,
                            // sampleRow2D has to use the same form.
                            sampler.sample2D(r.u + r.du * float(i), r.v + r.dv * float(i), 0.0f,
                                             one);
                            // Comparing memory tells -0 from 0 and lets a NaN equal itself when
                            // its bits agree, neither of which == would do; the random half-float
                            // texels may well hold NaNs.
                            ASSERT_EQ(std::memcmp(one, row[i], sizeof one), 0)
                                << gpu::formatInfo(t.format)->name << " mode " << uint32_t(mode)
                                << " filter " << uint32_t(filter) << " variant " << variant
                                << " sample " << i;
                        }
                    }
                }
    }
}

// R32F rows read through their own reader must give sample2D's bits for stored values a filter
// does not give back unchanged when weighed by 0 (infinities, NaN, -0, negative and subnormal
// values beside ordinary ones): rows through texel centres, half a texel off, magnified and
// leftwards, every addressing mode, point and linear.
TEST(SamplerRow, FloatTexelsMatchSample2DExactlyWhateverTheirValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // In a blend 0 * infinity is NaN, 0 * NaN is NaN, and -0 + 0 is +0. A shortcut that skips a
    // texel of zero weight therefore returns other bits than the full sum. 1e-40 is below the
    // smallest normal float and would vanish if subnormals were flushed to zero.
    const float values[] = {0.25f, inf, -0.0f, 0.5f, nan, -inf, 1e-40f, -3.0f, 0.75f, 2.0f, -0.0f, 0.125f,
                            nan, 0.0f, 1.0f, -inf, 0.3f, inf, 0.9f, -1e-40f, 0.6f, 7.0f, 0.0f, -0.5f};
    // The product must equal the number of values, 24, as the copy below reads kH rows of kW
    // floats.
    constexpr uint32_t kW = 6, kH = 4;
    auto texture = Texture2D::create(kW, kH, 1, Format::R32F);
    {
        gpu::Surface& level = *texture->level(0);
        gpu::LockedRect locked{};
        ASSERT_TRUE(level.lockRect(&locked, nullptr));
        // Copied row by row for the pitch; each value stays bit for bit as written.
        for (uint32_t y = 0; y < kH; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, values + y * kW, kW * 4);
        ASSERT_TRUE(level.unlockRect());
    }
    struct Row {
        float u, v, du, dv;
    };
    const float w = float(kW), h = float(kH);
    // The first two rows keep to texel centres, where the second texel of each pair has weight
    // zero and a shortcut would be tempting. The last one steps a whole texel on both axes.
    const Row rows[] = {{0.5f / w, 0.5f / h, 1.0f / w, 0.0f},  {0.5f / w, 2.5f / h, 1.0f / w, 0.0f},
                        {0.0f, 1.0f / h, 1.0f / w, 0.0f},      {3.0f / w, 2.0f / h, -1.0f / w, 0.0f},
                        {0.1f / w, 0.5f / h, 0.4f / w, 0.0f},  {-1.5f / w, 1.5f / h, 0.5f / w, 0.0f},
                        {0.2f, 0.3f, 0.037f, 0.011f},          {0.5f / w, 0.5f / h, 1.0f / w, 1.0f / h}};
    const TextureAddress modes[] = {TextureAddress::Wrap, TextureAddress::Mirror, TextureAddress::Clamp,
                                    TextureAddress::Border, TextureAddress::MirrorOnce};
    for (TextureAddress mode : modes)
        for (TextureFilter filter : {TextureFilter::Point, TextureFilter::Linear}) {
            SamplerState s;
            s.addressU = s.addressV = mode;
            s.magFilter = s.minFilter = filter;
            s.borderColor = 0x80ff4020;
            Sampler sampler;
            sampler.bind(texture.get(), s);
            for (const Row& r : rows) {
                // More than three widths of the texture, and no multiple of four or eight, so a
                // reader that works in groups has a remainder to handle.
                constexpr uint32_t n = 19;
                float row[n][4];
                sampler.sampleRow2D(r.u, r.v, r.du, r.dv, n, row);
                for (uint32_t i = 0; i < n; ++i) {
                    float one[4];
                    sampler.sample2D(r.u + r.du * float(i), r.v + r.dv * float(i), 0.0f, one);
                    // Bits compared, but a NaN's sign and payload, which the order a compiler
                    // gives a commutative operation's operands decides (on either path).
                    for (int c = 0; c < 4; ++c) {
                        // Skips the pair only when both are NaN; a NaN on one path against a
                        // number on the other still fails.
                        if (std::isnan(one[c]) && std::isnan(row[i][c])) continue;
                        ASSERT_EQ(std::memcmp(&one[c], &row[i][c], 4), 0)
                            << "mode " << uint32_t(mode) << " filter " << uint32_t(filter) << " row u " << r.u
                            << " v " << r.v << " sample " << i << " channel " << c << ": " << one[c] << " against "
                            << row[i][c];
                    }
                }
            }
        }
}

// A span's samples at scattered coordinates with one level of detail are sample2D's bit for bit,
// whatever the format, addressing, filters (magnified and minified) and mip levels.
TEST(SamplerSpan, MatchesSample2DExactly) {
    struct Tex {
        Format format;
        uint32_t width, height, levels;
    };
    const Tex textures[] = {
        {Format::A8R8G8B8, 8, 4, 1}, {Format::A8R8G8B8, 8, 8, 0}, {Format::X8R8G8B8, 3, 3, 1},
        {Format::A8B8G8R8, 4, 4, 1}, {Format::DXT1, 8, 8, 1},     {Format::R5G6B5, 4, 4, 1},
        {Format::L8, 6, 4, 0},       {Format::A16B16G16R16F, 3, 2, 1},
    };
    const TextureAddress modes[] = {TextureAddress::Wrap, TextureAddress::Mirror, TextureAddress::Clamp,
                                    TextureAddress::Border};
    uint32_t seed = 7;
    // Every texture gets its own pattern and is read with every combination of mode, filter, level
    // of detail and sRGB setting.
    for (const Tex& t : textures) {
        auto texture = Texture2D::create(t.width, t.height, t.levels, t.format);
        fillPattern(*texture, seed++);
        for (TextureAddress mode : modes)
            for (TextureFilter filter : {TextureFilter::Point, TextureFilter::Linear})
                for (float lod : {-1.0f, 0.0f, 0.7f, 1.5f})
                    for (bool srgb : {false, true}) {
                        SamplerState s;
                        s.addressU = mode;
                        s.addressV = TextureAddress::Clamp;
                        s.magFilter = filter;
                        // The minification filter is the opposite of the other one, so a span that
                        // picks the wrong side fails. Lods of -1 and 0 use the first filter, 0.7
                        // and 1.5 the second.
                        s.minFilter = filter == TextureFilter::Point ? TextureFilter::Linear : TextureFilter::Point;
                        s.mipFilter = TextureFilter::Linear;
                        s.borderColor = 0x80ff4020;
                        s.srgbTexture = srgb;
                        Sampler sampler;
                        sampler.bind(texture.get(), s);
                        constexpr uint32_t n = 37;
                        float coords[n][4], span[n][4];
                        for (uint32_t i = 0; i < n; ++i) {
                            seed = seed * 1664525u + 1013904223u;
                            // After the shift the value has 24 bits, so the cast cannot make it
                            // negative. The result runs from -1 to just under 2, one texture width
                            // beyond either edge.
                            coords[i][0] = float(int32_t(seed >> 8) % 3000) / 1000.0f - 1.0f;
                            seed = seed * 1664525u + 1013904223u;
                            coords[i][1] = float(int32_t(seed >> 8) % 3000) / 1000.0f - 1.0f;
                            // Each coordinate takes four floats, of which sample2D is given only
                            // the first two; the others are zeroed so that no unset value is
                            // passed in.
                            coords[i][2] = coords[i][3] = 0.0f;
                        }
                        sampler.sampleSpan2D(coords, n, lod, span);
                        for (uint32_t i = 0; i < n; ++i) {
                            float one[4];
                            sampler.sample2D(coords[i][0], coords[i][1], lod, one);
                            ASSERT_EQ(std::memcmp(one, span[i], sizeof one), 0)
                                << gpu::formatInfo(t.format)->name << " mode " << uint32_t(mode) << " filter "
                                << uint32_t(filter) << " lod " << lod << " srgb " << srgb << " sample " << i;
                        }
                    }
    }
}

// Spans and rows over a texture large enough that whole groups of neighbouring samples lie
// inside it (read four at a time) and others cross its edges, hold NaN or huge coordinates
// (read one by one): every sample is sample2D's bit for bit. Rows of one start and step but of
// different lengths, taken one after another (a longer row's columns hold a shorter one's),
// each read as sample2D reads them.
TEST(SamplerSpan, GroupedReadsInsideAndAcrossEdgesMatchSample2D) {
    const Format formats[] = {Format::A8R8G8B8, Format::X8R8G8B8, Format::A8B8G8R8, Format::R5G6B5};
    const TextureAddress modes[] = {TextureAddress::Wrap, TextureAddress::Mirror, TextureAddress::Clamp,
                                    TextureAddress::Border};
    uint32_t seed = 11;
    for (Format format : formats) {
        // At 64x24 there is room for long runs of samples whose texels all lie inside.
        auto texture = Texture2D::create(64, 24, 1, format);
        fillPattern(*texture, seed++);
        for (TextureAddress mode : modes) {
            SamplerState s;
            s.addressU = mode;
            s.addressV = mode == TextureAddress::Border ? TextureAddress::Border : TextureAddress::Clamp;
            s.magFilter = s.minFilter = TextureFilter::Linear;
            s.borderColor = 0x80ff4020;
            Sampler sampler;
            sampler.bind(texture.get(), s);
            constexpr uint32_t n = 96;
            float coords[n][4], span[n][4];
            for (uint32_t i = 0; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Mostly inside, a band across each edge.
                const bool across = (i / 8) % 3 == 2;
                // Inside values run from 0.05 to 0.95. On the short axis that is y = 0.05 * 24 -
                // 0.5 = 0.7 up to 22.3, so both rows of a linear read exist. The others run from
                // -0.1 to 1.1.
                const float reach = across ? 1.2f : 0.9f, base = across ? -0.1f : 0.05f;
                coords[i][0] = base + reach * float((seed >> 8) % 10000) / 10000.0f;
                seed = seed * 1664525u + 1013904223u;
                coords[i][1] = base + reach * float((seed >> 8) % 10000) / 10000.0f;
                coords[i][2] = coords[i][3] = 0.0f;
            }
            // The odd values sit in the middle of groups, so one bad sample must not disturb its
            // neighbours. 3.0e9 is beyond a 32-bit signed integer even before it is scaled by the
            // texture's size.
            coords[41][0] = std::numeric_limits<float>::quiet_NaN();
            coords[66][1] = 3.0e9f;
            coords[70][0] = -3.0e9f;
            sampler.sampleSpan2D(coords, n, 0.0f, span);
            for (uint32_t i = 0; i < n; ++i) {
                float one[4];
                sampler.sample2D(coords[i][0], coords[i][1], 0.0f, one);
                ASSERT_EQ(std::memcmp(one, span[i], sizeof one), 0)
                    << gpu::formatInfo(format)->name << " mode " << uint32_t(mode) << " sample " << i;
            }
            struct Row {
                float u, v, du;
            };
            const Row rows[] = {{0.5f / 64.0f, 3.5f / 24.0f, 1.0f / 64.0f},  // a 1:1 copy from the left edge
                                {-0.3f, 0.4f, 0.013f},                        // in from outside
                                {0.9f, 0.7f, 0.0061f},                        // out across the right edge
                                {0.2f, 0.5f, -0.0047f},                       // leftwards
                                {0.1f, 0.2f, 1.0e9f}};                        // beyond the plain range
            for (const Row& r : rows)
                for (uint32_t length : {40u, 13u, 70u, 3u, 40u, 70u}) {
                    // Holds the longest length in the list above; a longer one needs a larger
                    // array.
                    float row[70][4];
                    sampler.sampleRow2D(r.u, r.v, r.du, 0.0f, length, row);
                    for (uint32_t i = 0; i < length; ++i) {
                        float one[4];
                        sampler.sample2D(r.u + r.du * float(i), r.v, 0.0f, one);
                        ASSERT_EQ(std::memcmp(one, row[i], sizeof one), 0)
                            << gpu::formatInfo(format)->name << " mode " << uint32_t(mode) << " row from "
                            << r.u << " length " << length << " sample " << i;
                    }
                }
        }
    }
}

// Rows read by halves between texel centres (as a screen-sized quad drawn over a texture of the
// screen's size reads them, every coordinate half a texel off): sampleRow2DSums gives, for each
// sample, either the whole sums whose quarters over 255 are sampleRow2D's colours bit for bit,
// or sampleRow2D's colours themselves; rows whose weights are not halves or zero are refused.
TEST(SamplerRow, SumsAreTheRowsColoursExactly) {
    struct Case {
        Format format;
        uint32_t width, height;
        TextureAddress mode;
        float u, v, du;
        // What the call may do with the row. For 2 it must accept the row, but how many samples
        // come as sums is left open.
        int sums;  // 0: no sample takes the sums; 1: most do; 2: the call is taken
    };
    // Whole sums need weights of 0 or 1/2 on both axes. In the first case x is i - 0.5 and y is
    // 2/6 * 6 - 0.5 = 1.5, both halves. With v = 0.4 and height 8, y is 2.7 and its weight of 0.7
    // rules sums out, as do border addressing and the 16-bit format.
    const Case cases[] = {
        {Format::A8R8G8B8, 1280, 6, TextureAddress::Clamp, 0.0f, 2.0f / 6.0f, 1.0f / 1280.0f, 1},
        {Format::A8R8G8B8, 1280, 6, TextureAddress::Clamp, 0.6f, 3.0f / 6.0f, 1.0f / 1280.0f, 1},
        {Format::X8R8G8B8, 640, 4, TextureAddress::Wrap, 0.2f, 0.0f, 1.0f / 640.0f, 1},
        {Format::A8R8G8B8, 16, 8, TextureAddress::Mirror, -0.25f, 0.5f / 8.0f, 0.5f / 16.0f, 1},
        {Format::A8R8G8B8, 16, 8, TextureAddress::Clamp, 0.01f, 0.5f / 8.0f, 0.37f / 16.0f, 2},
        {Format::A8R8G8B8, 16, 8, TextureAddress::Clamp, 0.0f, 0.4f, 1.0f / 16.0f, 0},
        {Format::A8R8G8B8, 16, 8, TextureAddress::Border, 0.0f, 2.0f / 8.0f, 1.0f / 16.0f, 0},
        {Format::R5G6B5, 16, 8, TextureAddress::Clamp, 0.0f, 2.0f / 8.0f, 1.0f / 16.0f, 0},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        auto texture = Texture2D::create(c.width, c.height, 1, c.format);
        fillPattern(*texture, seed++);
        SamplerState s;
        s.addressU = s.addressV = c.mode;
        s.magFilter = s.minFilter = TextureFilter::Linear;
        Sampler sampler;
        sampler.bind(texture.get(), s);
        // At one texel per sample this covers a fifth of the 1280 texture and goes sixteen times
        // round the 16 wide ones.
        constexpr uint32_t n = 256;
        float row[n][4], others[n][4];
        uint16_t sums[n][4];
        sampler.sampleRow2D(c.u, c.v, c.du, 0.0f, n, row);
        // Returns whether the row was taken. If so, each sample is in one of the two arrays, and
        // the first channel of its sum tells which.
        const bool taken = sampler.sampleRow2DSums(c.u, c.v, c.du, 0.0f, n, sums, others);
        const std::string what = std::string(gpu::formatInfo(c.format)->name) + " u " + std::to_string(c.u);
        if (c.sums == 0) {
            bool anySum = false;
            // The test of taken comes first in the condition, so the sums of a refused row, which
            // may be unset, are not read.
            for (uint32_t i = 0; taken && i < n; ++i) anySum |= sums[i][0] != Sampler::kNoSum;
            EXPECT_FALSE(anySum) << what;
            continue;
        }
        ASSERT_TRUE(taken) << what;
        uint32_t summed = 0;
        for (uint32_t i = 0; i < n; ++i) {
            float got[4];
            // The marker stands in channel 0 alone; where it is found, the finished colour is in
            // the other array.
            if (sums[i][0] == Sampler::kNoSum) {
                std::memcpy(got, others[i], sizeof got);
            } else {
                ++summed;
                for (int k = 0; k < 4; ++k) {
                    // With half weights the four texels count a quarter each, so the sum is at
                    // most 4 * 255 = 1020.
                    ASSERT_LE(sums[i][k], 1020) << what;
                    // The quarter is an exact step in binary, so the division by 255 is the only
                    // rounding. Texels 10, 20, 30 and 41 sum to 101 and give 25.25/255.
                    got[k] = float(sums[i][k]) * 0.25f / 255.0f;
                }
            }
            ASSERT_EQ(std::memcmp(got, row[i], sizeof got), 0) << what << " sample " << i;
        }
        // Without this the test would still pass if every sample came back as a plain colour and
        // the sums were never used.
        if (c.sums == 1) {
            EXPECT_GT(summed, n / 2) << what;
        }
    }
}

}  // namespace

namespace {

// The 8-bit reads' AVX2 lanes (four linear reads at once in sampleSpan2D, eight texel centres at
// once in sampleRow2D) against the plain loops they replace, bit for bit: a picture of the
// viewer's kind (every byte value, full alpha and none) read at scattered points inside it and
// across its edges, and along rows on texel centres of every length up to a few runs, from each
// column near the edges; the same reads with the lanes off, and each also as sample2D reads it.
TEST(SamplerSpan, ByteLanesMatchThePlainLoopsBitForBit) {
    // The formats whose channels are whole bytes, which is what the lanes work on.
    const Format formats[] = {Format::A8R8G8B8, Format::X8R8G8B8, Format::A8B8G8R8};
    uint32_t seed = 23;
    for (Format format : formats)
        for (TextureAddress mode : {TextureAddress::Clamp, TextureAddress::Wrap, TextureAddress::Border}) {
            auto texture = Texture2D::create(80, 36, 1, format);
            fillPattern(*texture, seed++);
            SamplerState s;
            s.addressU = s.addressV = mode;
            s.magFilter = s.minFilter = TextureFilter::Linear;
            s.borderColor = 0x80ff4020;
            Sampler sampler;
            sampler.bind(texture.get(), s);
            // 203 leaves three samples over after groups of four or eight, so the tail is read as
            // well.
            constexpr uint32_t n = 203;
            float coords[n][4];
            for (uint32_t i = 0; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Every fourth block of twelve samples reaches past the edges, so several groups
                // of four in a row fall on each side.
                const bool across = (i / 12) % 4 == 3;
                const float reach = across ? 1.3f : 0.98f, base = across ? -0.15f : 0.01f;
                coords[i][0] = base + reach * float((seed >> 8) % 100000) / 100000.0f;
                seed = seed * 1664525u + 1013904223u;
                coords[i][1] = base + reach * float((seed >> 8) % 100000) / 100000.0f;
                // Some on texel centres and half way between (weights 0 and 1/2).
                if (i % 7 == 0) coords[i][0] = (float(i % 80) + 0.5f) / 80.0f;
                if (i % 11 == 0) coords[i][1] = float(i % 36) / 36.0f;
                coords[i][2] = coords[i][3] = 0.0f;
            }
            float lanes[n][4], plain[n][4];
            // The switch is a free function, so it is not tied to this sampler, and it returns the
            // earlier setting, which is kept to be put back.
            const bool before = gpu::setSamplerByteLanes(true);
            sampler.sampleSpan2D(coords, n, 0.0f, lanes);
            gpu::setSamplerByteLanes(false);
            sampler.sampleSpan2D(coords, n, 0.0f, plain);
            // Restored before the comparison, because a failing ASSERT leaves the function at once
            // and would pass the changed switch on to later tests.
            gpu::setSamplerByteLanes(before);
            ASSERT_EQ(std::memcmp(lanes, plain, sizeof lanes), 0) << gpu::formatInfo(format)->name;
            for (uint32_t i = 0; i < n; ++i) {
                float one[4];
                // Both paths could share one mistake, so the lanes are also held against the
                // single read.
                sampler.sample2D(coords[i][0], coords[i][1], 0.0f, one);
                ASSERT_EQ(std::memcmp(one, lanes[i], sizeof one), 0) << gpu::formatInfo(format)->name << " sample " << i;
            }
            // Rows on a texel row's centres: a 1:1 copy from column x0, one stepping two texels
            // (no run of eight in a row), one off the centres by a quarter (no centre at all);
            // and rows between two texel rows, one to one and shrinking (columns shared).
            for (uint32_t x0 : {0u, 1u, 5u, 60u, 71u, 79u})
                for (uint32_t length : {1u, 7u, 8u, 9u, 17u, 33u, 80u})
                    for (int kind = 0; kind < 5; ++kind) {
                        // Kinds 0 to 2 lie on the centres of texel row 13 and differ in step and
                        // start. Kinds 3 and 4 use v = 13.2/36, so y is 12.7 and rows 12 and 13
                        // weigh about 0.3 and 0.7; the step of 0.37 makes neighbouring samples
                        // share columns.
                        const float du = (kind == 1 ? 2.0f : kind == 4 ? 0.37f : 1.0f) / 80.0f;
                        const float u = (float(x0) + (kind == 2 ? 0.75f : 0.5f)) / 80.0f;
                        const float v = (kind >= 3 ? 13.2f : 13.5f) / 36.0f;
                        // Sized for the longest row in the list of lengths.
                        float rowLanes[80][4], rowPlain[80][4];
                        gpu::setSamplerByteLanes(true);
                        sampler.sampleRow2D(u, v, du, 0.0f, length, rowLanes);
                        gpu::setSamplerByteLanes(false);
                        sampler.sampleRow2D(u, v, du, 0.0f, length, rowPlain);
                        // Put back after every pair of reads, again ahead of the ASSERT, so a
                        // failure cannot leave the lanes off.
                        gpu::setSamplerByteLanes(before);
                        // Compares only the samples asked for; the rest of the arrays was never
                        // set.
                        ASSERT_EQ(std::memcmp(rowLanes, rowPlain, sizeof(float) * 4 * length), 0)
                            << gpu::formatInfo(format)->name << " row from " << x0 << " length " << length;
                        for (uint32_t i = 0; i < length; ++i) {
                            float one[4];
                            sampler.sample2D(u + du * float(i), v, 0.0f, one);
                            ASSERT_EQ(std::memcmp(one, rowLanes[i], sizeof one), 0)
                                << gpu::formatInfo(format)->name << " row from " << x0 << " sample " << i;
                        }
                    }
        }
}

}  // namespace
