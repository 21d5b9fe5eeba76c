/*
 * Exercises the software surfaces, textures, stretch copies and PNG writer by comparing raw bytes
 * and decoded pixels with values worked out by hand or kept in a plain model. The early tests
 * cover locks, clears, filters, mip chains and file output. The later ones cover two mechanisms
 * that avoid work: a whole copy may take the source's bytes and leave the source "lent" until its
 * next use, and a surface remembers which rectangles a clear left holding a single word. How bytes
 * are reached matters throughout, because non-const `bits()` forgets that memory, `bitsWithin`
 * forgets it for one rectangle, and const `bits()` keeps it. Helpers such as `redRow`,
 * `patterned`, `bytesOf` and `HeldModel` build the known contents that the checks start from.
 */
#include "os/gpu/gpu_png.h"
#include "os/gpu/gpu_surface.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using gpu::Format;
using gpu::Rect;
using gpu::Rgba8;
using gpu::Surface;

// Builds rows that all hold the given red values, with full alpha. Blue and green are never
// written and keep the zeros a new surface starts with, so a test can follow the red channel
// alone.
std::unique_ptr<Surface> redRow(std::initializer_list<uint8_t> reds, uint32_t height = 1) {
    auto s = Surface::create(uint32_t(reds.size()), height, Format::A8R8G8B8);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t x = 0;
        for (uint8_t r : reds) {
            // A8R8G8B8 is a little-endian word, so its bytes lie in memory as B, G, R, A: red is
            // byte 2 and alpha byte 3. Rows are stepped by the pitch rather than by width times
            // four.
            uint8_t* p = s->bits() + y * s->pitch() + x++ * 4;
            p[2] = r;
            p[3] = 255;
        }
    }
    return s;
}

// The result is packed by width with no pitch padding, so pixel (x, y) is at index y * width + x.
// The check inside is an EXPECT because a fatal assertion can't be used in a function that returns
// a value.
std::vector<uint8_t> reds(const Surface& s) {
    std::vector<Rgba8> px;
    EXPECT_TRUE(s.readRgba8(px));
    std::vector<uint8_t> out;
    for (Rgba8 c : px) out.push_back(c.r);
    return out;
}

// A screen's bytes start on a large page, so that the passes that sweep it whole find none of it
// on small pages; they start as zeros.
TEST(GpuSurface, ScreensStartOnALargePage) {
    auto screen = Surface::create(1280, 768, Format::X8R8G8B8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(screen->bits()) % os::kLargePageBytes, 0u);
    const uint8_t* bits = screen->bits();
    // The count spans pitch times height, so padding at the ends of rows, if there is any, must be
    // zero as well as the pixels.
    const size_t bytes = size_t(screen->pitch()) * screen->height();
    EXPECT_EQ(std::count(bits, bits + bytes, uint8_t(0)), std::ptrdiff_t(bytes));
}

TEST(GpuSurface, LockOfSubRectangleWritesOnlyThoseBytes) {
    auto s = Surface::create(3, 3, Format::R5G6B5);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pitch(), 8u);  // 6 row bytes rounded up to 4
    gpu::LockedRect locked{};
    // Right and bottom are exclusive: this is columns 1 and 2 of rows 1 and 2, four bytes a row at
    // two bytes a pixel.
    Rect r{1, 1, 3, 3};
    ASSERT_TRUE(s->lockRect(&locked, &r));
    EXPECT_EQ(locked.pitch, 8);
    EXPECT_FALSE(s->lockRect(&locked, nullptr));  // already locked
    // The locked pointer is already at the rectangle's top left pixel, while the pitch stays that
    // of the whole surface. Row y of the rectangle is therefore y * 8 bytes on, with no offset for
    // the column.
    for (int y = 0; y < 2; ++y) std::memset(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, 0xab, 4);
    ASSERT_TRUE(s->unlockRect());
    // A second unlock fails because the first one ended the lock.
    EXPECT_FALSE(s->unlockRect());
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t i = 0; i < 8; ++i) {
            // Columns 1 and 2 take bytes 2 to 5 of a row. Bytes 0 and 1 belong to column 0 and
            // bytes 6 and 7 are padding, so these must still be zero.
            bool inside = y >= 1 && i >= 2 && i < 6;
            EXPECT_EQ(s->bits()[y * 8 + i], inside ? 0xab : 0) << y << "," << i;
        }
}

TEST(GpuSurface, LockRejectsBadRectangles) {
    auto s = Surface::create(6, 6, Format::A8R8G8B8);
    auto dxt = Surface::create(6, 6, Format::DXT1);
    gpu::LockedRect locked{};
    // In order: a negative left, a right of 7 on a width of 6, an empty rectangle whose left
    // equals its right, and an inverted one. Lock refuses them outright instead of clipping as a
    // clear does.
    for (Rect r : {Rect{-1, 0, 2, 2}, Rect{0, 0, 7, 2}, Rect{2, 2, 2, 3}, Rect{3, 0, 1, 1}}) {
        EXPECT_FALSE(s->lockRect(&locked, &r));
        EXPECT_FALSE(dxt->lockRect(&locked, &r));
    }
    // These lie inside the surface but break the 4x4 block grid: the first starts at column 2, the
    // second ends at column 3, which is neither a multiple of four nor the surface's edge.
    for (Rect r : {Rect{2, 0, 6, 4}, Rect{0, 0, 3, 4}}) EXPECT_FALSE(dxt->lockRect(&locked, &r));
    // Ending at 6 is accepted although it isn't a multiple of four, because it is the surface's
    // own edge and the last block is simply cut short.
    Rect edge{4, 4, 6, 6};
    ASSERT_TRUE(dxt->lockRect(&locked, &edge));
    // Six pixels take two blocks across and a DXT1 block is 8 bytes, so a row of blocks is 16
    // bytes. Block (1, 1) starts one block row and one block in.
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits) - dxt->bits(), 16 + 8);
    EXPECT_TRUE(dxt->unlockRect());
}

TEST(GpuSurface, BlockSurfaceDecodesAtUnlock) {
    auto t = gpu::Texture2D::create(8, 4, 1, Format::DXT1);
    ASSERT_TRUE(t);
    gpu::LockedRect locked{};
    // The right half of the texture is one 4x4 block, so the eight bytes copied below fill it
    // exactly.
    Rect right{4, 0, 8, 4};
    ASSERT_TRUE(t->lockRect(0, &locked, &right));
    const uint8_t red[8] = {0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};
    std::memcpy(locked.bits, red, 8);
    // The pixels are read only after the unlock, which is when the block's bytes are decoded.
    ASSERT_TRUE(t->unlockRect(0));
    std::vector<Rgba8> px;
    ASSERT_TRUE(t->level(0)->readRgba8(px));
    // Columns 4 to 7 show the block just written. The left block keeps its initial zero bytes,
    // which read as opaque black rather than as transparent.
    for (uint32_t i = 0; i < px.size(); ++i)
        EXPECT_EQ(px[i], (i % 8 >= 4 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 0, 0, 255})) << i;
}

TEST(GpuSurface, ColourClearIsClipped) {
    auto s = Surface::create(4, 4, Format::A1R5G5B5);
    // The rectangle reaches to 10 on a 4x4 surface and is cut to columns and rows 2 and 3. The
    // depth flag has no effect on a colour surface and doesn't make the clear fail.
    Rect r{2, 2, 10, 10};
    ASSERT_TRUE(s->clear(&r, gpu::ClearTarget | gpu::ClearZBuffer, 0xff00ff00, 1.0f, 0));
    std::vector<Rgba8> px;
    ASSERT_TRUE(s->readRgba8(px));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(px[i], (i % 4 >= 2 && i / 4 >= 2 ? Rgba8{0, 255, 0, 255} : Rgba8{0, 0, 0, 0})) << i;
    // Green at 31 is 0x03e0 and the alpha bit is 0x8000, giving 0x83e0, stored low byte first.
    // Pixel (2, 2) is two rows down and 2 * 2 = 4 bytes in.
    EXPECT_EQ(s->bits()[2 * s->pitch() + 4], 0xe0);
    EXPECT_EQ(s->bits()[2 * s->pitch() + 5], 0x83);
    auto dxt = Surface::create(4, 4, Format::DXT5);
    // A block-compressed surface refuses a colour clear, even of the whole.
    EXPECT_FALSE(dxt->clear(nullptr, gpu::ClearTarget, 0, 0, 0));
}

TEST(GpuSurface, DepthStencilClearsEachPartOnItsOwn) {
    auto d = Surface::createDepthStencil(3, 2, Format::D24S8);
    ASSERT_TRUE(d);
    // A colour format isn't accepted for a depth surface, and the result is null.
    EXPECT_FALSE(Surface::createDepthStencil(3, 2, Format::A8R8G8B8));
    ASSERT_TRUE(d->clear(nullptr, gpu::ClearZBuffer | gpu::ClearStencil, 0, 1.0f, 0x5a));
    // Depth 1.0 maps to the largest 24-bit value, 2^24 - 1, and not to 2^24, which wouldn't fit.
    EXPECT_EQ(d->depthAt(2, 1), 0xffffffu);
    EXPECT_EQ(d->stencilAt(2, 1), 0x5au);
    Rect left{0, 0, 1, 2};
    // With the stencil flag alone the depth argument of 0.0 must be ignored, so the depth checked
    // next is still that of the first clear.
    ASSERT_TRUE(d->clear(&left, gpu::ClearStencil, 0, 0.0f, 0x11));
    EXPECT_EQ(d->depthAt(0, 1), 0xffffffu);
    EXPECT_EQ(d->stencilAt(0, 1), 0x11u);
    ASSERT_TRUE(d->clear(&left, gpu::ClearZBuffer | gpu::ClearTarget, 0xffffffff, 0.5f, 0x77));
    // 0.5 * 16777215 is 8388607.5, which rounds up to 8388608, or 0x800000. The stencil value 0x77
    // was passed without its flag, so 0x11 stays.
    EXPECT_EQ(d->depthAt(0, 0), 0x800000u);
    EXPECT_EQ(d->stencilAt(0, 0), 0x11u);
    // Column 1 lies just outside `left`, so its depth is still the one from the clear of the whole
    // surface.
    EXPECT_EQ(d->depthAt(1, 0), 0xffffffu);
    auto d16 = Surface::createDepthStencil(2, 2, Format::D16);
    ASSERT_TRUE(d16->clear(nullptr, gpu::ClearZBuffer, 0, 0.25f, 0));
    // 0.25 * 65535 is 16383.75 and rounds to 16384; cutting off the fraction would give 16383.
    EXPECT_EQ(d16->depthAt(1, 1), 16384u);
    std::vector<Rgba8> px;
    // Depth surfaces have no colour to return, so reading one as RGBA fails.
    EXPECT_FALSE(d->readRgba8(px));
}

// Clears of 32-bit formats by words, over a table of rectangles (the whole surface, whole rows,
// rows from an offset, one column, one pixel, reaching past the edges) and words (bytes all
// alike, bytes differing, depth with and without stencil): each pixel inside holds the word
// (the parts a depth-only or stencil-only clear keeps as they were), each outside its byte
// pattern from before, read back after every clear of a run over one surface.
TEST(GpuSurface, WordClearsWriteTheWordInsideAndNothingOutside) {
    // One clear with its expected result. Colour rows use `argb` and depth rows use `z` and
    // `stencil`; an argument whose flag isn't set must leave no trace in the surface.
    struct Clear {
        Rect r;
        Format format;
        uint32_t flags, argb;
        float z;
        uint32_t stencil;
        uint32_t word, keep;  // expected word and the bits it leaves
    };
    const int32_t w = 9, h = 6;
    // In X8R8G8B8 the unused top byte is stored as 0xFF whatever the colour says, so 0x00336699
    // becomes 0xFF336699. In D24S8 the word is depth << 8 | stencil: 0.5 and 0x3c give 0x800000 <<
    // 8 | 0x3c = 0x8000003c. The clears of one format run in table order over the same surface, so
    // each starts from what those before it left.
    const Clear clears[] = {
        {{0, 0, w, h}, Format::A8R8G8B8, gpu::ClearTarget, 0x12345678u, 0, 0, 0x12345678u, 0},
        {{0, 0, w, h}, Format::A8R8G8B8, gpu::ClearTarget, 0x5a5a5a5au, 0, 0, 0x5a5a5a5au, 0},
        {{0, 2, w, 4}, Format::A8R8G8B8, gpu::ClearTarget, 0x80402010u, 0, 0, 0x80402010u, 0},
        {{3, 1, 8, 5}, Format::A8R8G8B8, gpu::ClearTarget, 0xC0FFEE01u, 0, 0, 0xC0FFEE01u, 0},
        {{4, 0, 5, h}, Format::A8R8G8B8, gpu::ClearTarget, 0x01020304u, 0, 0, 0x01020304u, 0},
        {{-3, -2, 2, 1}, Format::A8R8G8B8, gpu::ClearTarget, 0xFF00FF00u, 0, 0, 0xFF00FF00u, 0},
        {{6, 5, 20, 20}, Format::A8R8G8B8, gpu::ClearTarget, 0x00000000u, 0, 0, 0, 0},
        {{0, 0, w, h}, Format::X8R8G8B8, gpu::ClearTarget, 0x00336699u, 0, 0, 0xFF336699u, 0},
        {{1, 1, w, 3}, Format::X8R8G8B8, gpu::ClearTarget, 0x10101010u, 0, 0, 0xFF101010u, 0},
        {{0, 0, w, h}, Format::D24S8, gpu::ClearZBuffer | gpu::ClearStencil, 0, 0.5f, 0x3c, 0x8000003cu, 0},
        {{0, 1, w, 5}, Format::D24S8, gpu::ClearZBuffer, 0, 1.0f, 0x77, 0xffffff00u, 0xffu},
        {{2, 0, 7, h}, Format::D24S8, gpu::ClearStencil, 0, 0.0f, 0x81, 0x81u, 0xffffff00u},
    };
    for (const Format f : {Format::A8R8G8B8, Format::X8R8G8B8, Format::D24S8}) {
        auto s = f == Format::D24S8 ? Surface::createDepthStencil(w, h, f) : Surface::create(w, h, f);
        ASSERT_TRUE(s);
        std::vector<uint32_t> want(size_t(w) * h);
        // Multiplying by an odd number modulo 2^32 maps different inputs to different outputs, so
        // the 54 pixels all start with different words and a stray or shifted write shows.
        for (size_t i = 0; i < want.size(); ++i) want[i] = 0x9E3779B9u * uint32_t(i + 1);
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(s->bits() + size_t(y) * s->pitch(), want.data() + size_t(y) * w, size_t(w) * 4);
        int step = 0;
        for (const Clear& c : clears) {
            if (c.format != f) continue;
            ASSERT_TRUE(s->clear(&c.r, c.flags, c.argb, c.z, c.stencil));
            // The model clips the rectangle by itself: {-3, -2, 2, 1} comes down to columns 0 and
            // 1 of row 0.
            for (int32_t y = std::max(c.r.top, 0); y < std::min(c.r.bottom, h); ++y)
                for (int32_t x = std::max(c.r.left, 0); x < std::min(c.r.right, w); ++x) {
                    uint32_t& p = want[size_t(y) * w + x];
                    // Bits set in `keep` stay from before and the rest come from the word. The
                    // depth-only clear has 0xff there, so each pixel's old stencil byte survives
                    // under the new depth.
                    p = (p & c.keep) | (c.word & ~c.keep);
                }
            // Reading goes through the const overload, because the non-const `bits()` counts as a
            // write and would make the surface forget which rectangles hold a word before the next
            // clear of the run.
            const uint8_t* b = static_cast<const Surface&>(*s).bits();
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    uint32_t got;
                    std::memcpy(&got, b + size_t(y) * s->pitch() + size_t(x) * 4, 4);
                    ASSERT_EQ(got, want[size_t(y) * w + x]) << "format " << int(f) << " clear " << step << " at "
                                                            << x << "," << y;
                }
            ++step;
        }
        // Guards against a format that the table doesn't cover, for which the loop would pass
        // without having tested a clear.
        EXPECT_GE(step, 2);
    }
}

// Clears of rows long enough for the lanes (groups of four and eight words, four groups a step)
// write the word into every pixel of the rectangle and nothing outside it, whatever the start
// and the width: every start from 0 to 9, widths from none to past two full steps and to the
// surface's end, whole surfaces (one joined run), depth clears that keep the stencil byte or the
// depth bits.
TEST(GpuSurface, LongWordClearsWriteEveryPixelOfTheRectangleAndNothingElse) {
    // The expected word isn't in the table because the arguments change from clear to clear; it is
    // worked out beside each one.
    struct Kind {
        Format format;
        uint32_t flags, argb;
        float z;
        uint32_t stencil;
        uint32_t keep;  // the bits of each word the clear leaves
    };
    const Kind kinds[] = {
        {Format::A8R8G8B8, gpu::ClearTarget, 0x80402010u, 0, 0, 0},
        {Format::X8R8G8B8, gpu::ClearTarget, 0x00C0FFEEu, 0, 0, 0},
        {Format::D24S8, gpu::ClearZBuffer | gpu::ClearStencil, 0, 0.25f, 0x3c, 0},
        {Format::D24S8, gpu::ClearZBuffer, 0, 1.0f, 0x77, 0xffu},
        {Format::D24S8, gpu::ClearStencil, 0, 0.0f, 0x81, 0xffffff00u},
    };
    // The widths sit on and next to multiples of 4, 8 and 32, where a loop over groups hands over
    // to the leftover pixels. Width 0 gives an empty rectangle, for which the clear must succeed
    // and change nothing.
    const int32_t widths[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 31, 32, 33, 40, 63, 64, 65, 97};
    // 128 is a multiple of 32, so a whole-surface clear has no leftover pixels in a row, while
    // each row of 131 leaves three.
    for (const uint32_t w : {131u, 128u})
        for (const Kind& k : kinds) {
            const uint32_t h = 5;
            auto s = k.format == Format::D24S8 ? Surface::createDepthStencil(w, h, k.format) : Surface::create(w, h, k.format);
            ASSERT_TRUE(s);
            std::vector<uint32_t> want(size_t(w) * h);
            uint32_t seed = w;
            // A running pseudo-random sequence seeded with the width fills the pixels, so a
            // failure repeats exactly from run to run.
            for (uint32_t& p : want) p = seed = seed * 1664525u + 1013904223u;
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(s->bits() + size_t(y) * s->pitch(), want.data() + size_t(y) * w, size_t(w) * 4);
            std::vector<Rect> rects;
            // The top row cycles through 1, 2 and 3, and an odd width takes two rows where an even
            // one takes one. Start 5 with width 7 gives columns 5 to 11 of rows 3 and 4. The
            // bottom never passes 5 and the right never passes 106, so these rectangles stay
            // inside both surfaces.
            for (int32_t left = 0; left < 10; ++left)
                for (const int32_t width : widths) rects.push_back(Rect{left, 1 + left % 3, left + width, 2 + left % 3 + width % 2});
            rects.push_back(Rect{5, 0, int32_t(w), int32_t(h)});  // to the end of each row
            rects.push_back(Rect{0, 0, int32_t(w), int32_t(h)});  // whole: one run
            uint32_t step = 0;
            for (const Rect& r : rects) {
                // A changed word each clear, so that no clear finds its word held already.
                const uint32_t argb = k.argb ^ (step * 0x01030507u & 0x00ffffffu);
                // Depth goes through a quarter, a half, three quarters and all of the kind's
                // value. A value of 0 stays 0; that is the stencil-only kind, whose depth argument
                // isn't used.
                const float z = k.z == 0.0f ? 0.0f : k.z * float(step % 4 + 1) / 4.0f;
                const uint32_t stencil = (k.stencil + step) & 0xff;
                // The depth is scaled in double: 16777215 already needs all 24 bits of a float's
                // precision, so the added half could be lost there. The word carries both depth
                // and stencil even for a clear of one part, since `keep` masks the other out
                // below.
                const uint32_t word = k.format == Format::D24S8    ? uint32_t(double(z) * 16777215.0 + 0.5) << 8 | stencil
                                      : k.format == Format::X8R8G8B8 ? argb | 0xFF000000u
                                                                     : argb;
                ASSERT_TRUE(s->clear(&r, k.flags, argb, z, stencil));
                // No lower clip is needed because no rectangle here has a negative left or top.
                for (int32_t y = r.top; y < std::min(r.bottom, int32_t(h)); ++y)
                    for (int32_t x = r.left; x < std::min(r.right, int32_t(w)); ++x) {
                        uint32_t& p = want[size_t(y) * w + x];
                        p = (p & k.keep) | (word & ~k.keep);
                    }
                const uint8_t* b = static_cast<const Surface&>(*s).bits();
                // Rows are compared one at a time so that padding between rows is left out, and
                // whole rows rather than the rectangle so that writes on either side are caught.
                for (uint32_t y = 0; y < h; ++y)
                    ASSERT_EQ(std::memcmp(b + size_t(y) * s->pitch(), want.data() + size_t(y) * w, size_t(w) * 4), 0)
                        << "format " << int(k.format) << ", width " << w << ", clear " << step << " (" << r.left << ","
                        << r.top << ")-(" << r.right << "," << r.bottom << "), row " << y;
                ++step;
            }
        }
}

// Colour formats of four bytes a pixel besides the 8-bit ones (the shadow maps' R32F and
// G16R16 among them) clear a rectangle to the pixel the colour encodes to, and nothing outside it;
// a clear again after the rectangle was written writes it again; a clear without the target flag
// writes nothing.
TEST(GpuSurface, FourByteColourFormatsClearToTheEncodedPixel) {
    const Format formats[] = {Format::R32F, Format::G16R16, Format::G16R16F, Format::A2B10G10R10, Format::A8B8G8R8};
    const uint32_t colours[] = {0xFFFFFFFFu, 0x80402010u, 0x00000000u};
    for (Format f : formats)
        for (uint32_t argb : colours) {
            auto s = Surface::create(7, 5, f);
            ASSERT_TRUE(s) << int(f);
            // 28 bytes are the seven pixels of a row. This background is what the pixels outside
            // the rectangle must still hold.
            for (uint32_t y = 0; y < 5; ++y) std::memset(s->bits() + y * s->pitch(), 0xAB, 28);
            // The expected bytes come from the same encoder that pixel conversion uses, so the
            // test ties the clear to `encodePixels` rather than to constants written out for each
            // format.
            const Rgba8 c = gpu::rgbaFromArgb(argb);
            uint8_t want[4];
            ASSERT_TRUE(gpu::encodePixels(f, &c, 1, want));
            const Rect r{1, 2, 6, 5};
            // Compares byte by byte, as the formats divide their four bytes differently. A fatal
            // failure in here leaves only the lambda, so the lines after the call still run.
            const auto check = [&](const char* when) {
                const uint8_t* b = static_cast<const Surface&>(*s).bits();
                for (int32_t y = 0; y < 5; ++y)
                    for (int32_t x = 0; x < 7; ++x) {
                        const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                        for (int k = 0; k < 4; ++k)
                            ASSERT_EQ(b[size_t(y) * s->pitch() + size_t(x) * 4 + k], in ? want[k] : 0xAB)
                                << when << " format " << int(f) << " colour " << argb << " at " << x << "," << y;
                    }
            };
            // A colour surface accepts a clear that has only the depth flag: the call reports
            // success.
            ASSERT_TRUE(s->clear(&r, gpu::ClearZBuffer, argb, 0.5f, 0));
            ASSERT_TRUE(s->clear(&r, gpu::ClearTarget, argb, 0.0f, 0));
            check("first clear");
            // Byte 8 of row 3 is the first byte of column 2, and an XOR with a nonzero value is
            // sure to change it. Taking the bytes through non-const `bits()` also drops the record
            // of the first clear, so the second one can't be skipped as already done.
            s->bits()[3 * s->pitch() + 8] ^= 0x5A;  // (2, 3), inside the rectangle
            ASSERT_TRUE(s->clear(&r, gpu::ClearTarget, argb, 0.0f, 0));
            check("clear after a write");
        }
}

TEST(GpuStretchRect, PointFilter) {
    auto up = Surface::create(4, 1, Format::A8R8G8B8);
    ASSERT_TRUE(gpu::stretchRect(*redRow({10, 20}), nullptr, *up, nullptr, gpu::Filter::Point));
    // Each target pixel takes the texel under its centre. The four centres fall at 0.25, 0.75,
    // 1.25 and 1.75 in the source, hence texels 0, 0, 1 and 1.
    EXPECT_EQ(reds(*up), (std::vector<uint8_t>{10, 10, 20, 20}));
    auto down = Surface::create(2, 1, Format::A8R8G8B8);
    ASSERT_TRUE(gpu::stretchRect(*redRow({10, 20, 30, 40}), nullptr, *down, nullptr, gpu::Filter::None));
    // Halving puts the centres at exactly 1.0 and 3.0, on the border between two texels, and the
    // right-hand one is taken: texels 1 and 3. `Filter::None` samples in the same way as point.
    EXPECT_EQ(reds(*down), (std::vector<uint8_t>{20, 40}));
}

TEST(GpuStretchRect, LinearFilter) {
    auto wide = Surface::create(4, 1, Format::A8R8G8B8);
    ASSERT_TRUE(gpu::stretchRect(*redRow({0, 255}), nullptr, *wide, nullptr, gpu::Filter::Linear));
    // Measured from texel centres the samples lie at -0.25, 0.25, 0.75 and 1.25. The outer two are
    // clamped to the edge texels, and the inner two give 63.75 and 191.25, rounded to 64 and 191.
    EXPECT_EQ(reds(*wide), (std::vector<uint8_t>{0, 64, 191, 255}));
    auto src = redRow({0, 0}, 2);
    // One row down, one pixel of four bytes in, then the red byte: a single bright texel in a 2x2
    // source.
    src->bits()[src->pitch() + 4 + 2] = 255;  // bottom right
    auto big = Surface::create(4, 4, Format::A8R8G8B8);
    ASSERT_TRUE(gpu::stretchRect(*src, nullptr, *big, nullptr, gpu::Filter::Linear));
    std::vector<uint8_t> r = reds(*big);
    EXPECT_EQ(r[0], 0);
    // The weights of the two directions multiply: 0.25 * 0.25 * 255 is 15.9 and gives 16, and in
    // the next check 0.75 * 0.75 * 255 is 143.4 and gives 143.
    EXPECT_EQ(r[1 * 4 + 1], 16);
    EXPECT_EQ(r[2 * 4 + 2], 143);
    EXPECT_EQ(r[3 * 4 + 3], 255);
    // Three from four: the centres land 1/6, 1.5 and 2 5/6 texels into the source, so 240 / 6, 240 / 2 and 0.
    auto three = Surface::create(3, 1, Format::A8R8G8B8);
    ASSERT_TRUE(gpu::stretchRect(*redRow({0, 240, 0, 0}), nullptr, *three, nullptr, gpu::Filter::Linear));
    EXPECT_EQ(reds(*three), (std::vector<uint8_t>{40, 120, 0}));
}

TEST(GpuStretchRect, RectanglesAndFormatConversion) {
    auto src = redRow({10, 20, 30, 40});
    auto dst = Surface::create(4, 2, Format::R5G6B5);
    // Source columns 1 and 2, with reds 20 and 30, go to columns 2 and 3 of the lower row at the
    // same size, so only the format changes.
    Rect s{1, 0, 3, 1}, d{2, 1, 4, 2};
    ASSERT_TRUE(gpu::stretchRect(*src, &s, *dst, &d, gpu::Filter::Point));
    // Four pixels of two bytes make an 8-byte row, and there are two rows. The zeros stand for the
    // pixels the copy mustn't touch.
    std::vector<uint8_t> expect(16, 0);
    Rgba8 from[2] = {{20, 0, 0, 255}, {30, 0, 0, 255}};
    // The encoded pair starts 8 bytes down for row 1 and 4 bytes in for column 2.
    gpu::encodePixels(Format::R5G6B5, from, 2, expect.data() + 8 + 4);
    EXPECT_EQ(std::vector<uint8_t>(dst->bits(), dst->bits() + 16), expect);
}

TEST(GpuStretchRect, UnscaledCopiesKeepEveryByteUnderEveryFilter) {
    for (Format format : {Format::A8R8G8B8, Format::A8B8G8R8}) {
        for (gpu::Filter filter : {gpu::Filter::None, gpu::Filter::Point, gpu::Filter::Linear}) {
            auto src = Surface::create(5, 3, format);
            auto dst = Surface::create(6, 4, format);
            ASSERT_TRUE(src && dst);
            // The source bytes run from 1 to 60, all different and none zero, so a copied byte can
            // be told from the target's zeros and from its neighbours. Alpha takes odd values too,
            // which would show a change made by blending or conversion.
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 20; ++x) src->bits()[y * src->pitch() + x] = uint8_t(y * 20 + x + 1);
            // Both rectangles are 3x2, so nothing is scaled and even the linear filter must give
            // exact bytes. The pixel at (x, y) in the target comes from (x - 1, y + 1) in the
            // source.
            Rect s{1, 1, 4, 3}, d{2, 0, 5, 2};
            ASSERT_TRUE(gpu::stretchRect(*src, &s, *dst, &d, filter));
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 6; ++x)
                    for (uint32_t b = 0; b < 4; ++b) {
                        const bool inside = x >= 2 && x < 5 && y < 2;
                        const uint8_t want =
                            inside ? src->bits()[(y + 1) * src->pitch() + (x - 1) * 4 + b] : 0;
                        EXPECT_EQ(dst->bits()[y * dst->pitch() + x * 4 + b], want) << x << "," << y;
                    }
        }
    }
}

TEST(GpuStretchRect, Refusals) {
    auto a = Surface::create(4, 4, Format::A8R8G8B8);
    auto dxt = Surface::create(4, 4, Format::DXT1);
    auto depth = Surface::createDepthStencil(4, 4, Format::D24S8);
    auto depth2 = Surface::createDepthStencil(4, 4, Format::D24S8);
    // `r1` and `r2` share pixel (1, 1), while `r1` and `r3` only meet at a corner and share none.
    // The first two rectangles are invalid by themselves.
    Rect outside{0, 0, 5, 4}, empty{1, 1, 1, 2}, r1{0, 0, 2, 2}, r2{1, 1, 3, 3}, r3{2, 2, 4, 4};
    EXPECT_FALSE(gpu::stretchRect(*a, &outside, *a, nullptr, gpu::Filter::Point));
    EXPECT_FALSE(gpu::stretchRect(*a, &empty, *dxt, nullptr, gpu::Filter::Point));
    EXPECT_FALSE(gpu::stretchRect(*a, nullptr, *dxt, nullptr, gpu::Filter::Point));
    // Within one surface a copy between overlapping rectangles is refused, because the source
    // could be overwritten while it is being read. Rectangles that don't overlap are fine, as the
    // next line shows.
    EXPECT_FALSE(gpu::stretchRect(*a, &r1, *a, &r2, gpu::Filter::Point));
    EXPECT_TRUE(gpu::stretchRect(*a, &r1, *a, &r3, gpu::Filter::Point));
    EXPECT_FALSE(gpu::stretchRect(*depth, nullptr, *a, nullptr, gpu::Filter::Point));
    // Depth surfaces copy only to depth surfaces and only whole: a part is refused here, and the
    // copy without rectangles at the end of this test succeeds.
    EXPECT_FALSE(gpu::stretchRect(*depth, &r1, *depth2, nullptr, gpu::Filter::Point));
    gpu::LockedRect locked{};
    ASSERT_TRUE(a->lockRect(&locked, nullptr));
    // A locked surface can't be the target of a copy.
    EXPECT_FALSE(gpu::stretchRect(*dxt, nullptr, *a, nullptr, gpu::Filter::Point));
    a->unlockRect();
    ASSERT_TRUE(depth->clear(nullptr, gpu::ClearZBuffer | gpu::ClearStencil, 0, 1.0f, 3));
    // Depth and stencil travel together in a whole depth copy.
    ASSERT_TRUE(gpu::stretchRect(*depth, nullptr, *depth2, nullptr, gpu::Filter::Point));
    EXPECT_EQ(depth2->depthAt(3, 3), 0xffffffu);
    EXPECT_EQ(depth2->stencilAt(3, 3), 3u);
}

TEST(GpuTexture, ChainsFacesAndSlices) {
    auto t = gpu::Texture2D::create(1024, 512, 0, Format::A8R8G8B8);
    ASSERT_TRUE(t);
    // A level count of 0 asks for the full chain. 1024 halves down to 1 in ten steps, which makes
    // eleven levels; the height reaches 1 one level earlier and stays there.
    EXPECT_EQ(t->levelCount(), 11u);
    EXPECT_EQ(t->level(1)->width(), 512u);
    EXPECT_EQ(t->level(10)->height(), 1u);
    EXPECT_EQ(t->level(11), nullptr);
    // A 4x4 texture has just three levels, 4, 2 and 1, so asking for four fails.
    EXPECT_FALSE(gpu::Texture2D::create(4, 4, 4, Format::A8));
    EXPECT_FALSE(gpu::Texture2D::create(4, 4, 1, Format(29)));
    auto cube = gpu::CubeTexture::create(8, 2, Format::X8R8G8B8);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->face(gpu::CubeFace::NegativeZ, 1)->width(), 4u);
    // The faces of a cube are separate surfaces, even at the same level and size.
    EXPECT_NE(cube->face(gpu::CubeFace::NegativeZ, 1), cube->face(gpu::CubeFace::PositiveZ, 1));
    EXPECT_EQ(cube->face(gpu::CubeFace::PositiveX, 2), nullptr);

    auto v = gpu::VolumeTexture::create(4, 4, 4, 0, Format::A8);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->levelCount(), 3u);
    gpu::LockedBox box{};
    // The fields run left, top, right, bottom, front, back, so this is the 2x2x2 block from 1 to 3
    // in each direction.
    gpu::Box b{1, 1, 3, 3, 1, 3};
    ASSERT_TRUE(v->lockBox(0, &box, &b));
    EXPECT_EQ(box.rowPitch, 4);
    // A8 takes one byte a pixel, so a row is 4 bytes and a slice of four rows 16. Both are the
    // volume's steps and not those of the locked box.
    EXPECT_EQ(box.slicePitch, 16);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            std::memset(static_cast<uint8_t*>(box.bits) + z * box.slicePitch + y * box.rowPitch, 0x80, 2);
    // A level that is already locked refuses a second lock, like a surface.
    EXPECT_FALSE(v->lockBox(0, &box, nullptr));
    ASSERT_TRUE(v->unlockBox(0));
    for (uint32_t z = 0; z < 4; ++z) {
        std::vector<Rgba8> px;
        // Each slice is read back as a surface of its own, so bytes written through the box must
        // appear in the right slice as well as in the right place within it.
        ASSERT_TRUE(v->level(0)->slice(z)->readRgba8(px));
        for (uint32_t i = 0; i < 16; ++i) {
            bool inside = z >= 1 && z < 3 && i % 4 >= 1 && i % 4 < 3 && i / 4 >= 1 && i / 4 < 3;
            EXPECT_EQ(px[i].a, inside ? 0x80 : 0) << z << "," << i;
        }
    }
}

TEST(GpuPng, WrittenImageReadsBackEqual) {
    // Alpha goes from 0 to 255 and the pixels have different colours, so a writer that multiplied
    // colour by alpha or dropped alpha would not get these values back.
    const Rgba8 pixels[6] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0},
                             {1, 2, 3, 4},     {250, 251, 252, 253}, {9, 8, 7, 6}};
    const std::string path = testing::TempDir() + "gpu_png_test.png";
    std::string error;
    ASSERT_TRUE(gpu::writePng(path, 3, 2, pixels, 3, &error)) << error;
    png_image image;
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call, or it refuses to read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    // The format is set between the two calls: beginning the read fills in the file's own format,
    // and finishing converts to whatever stands here, in this case the four bytes of an `Rgba8`.
    image.format = PNG_FORMAT_RGBA;
    std::vector<Rgba8> back(6);
    // A row stride of 0 means tightly packed rows, which matches the vector of six pixels.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, std::vector<Rgba8>(pixels, pixels + 6));
    std::remove(path.c_str());

    auto depth = Surface::createDepthStencil(2, 2, Format::D16);
    EXPECT_FALSE(gpu::writePng(path, *depth, &error));
    EXPECT_FALSE(gpu::writePng("/nonexistent-dir/x.png", 3, 2, pixels, 3, &error));
    // A failed write must also leave a message for the caller.
    EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {
namespace taken {

// Byte x of row y is seed + 31 * y + 7 * x, modulo 256. Two surfaces of equal size with different
// seeds differ in every byte, so content from the wrong one can't pass unnoticed. Rows are filled
// as width times four bytes, so the format has to have four bytes a pixel.
std::unique_ptr<Surface> patterned(uint32_t w, uint32_t h, uint8_t seed, Format format = Format::A8R8G8B8) {
    auto s = Surface::create(w, h, format);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 4; ++x) s->bits()[y * s->pitch() + x] = uint8_t(seed + y * 31 + x * 7);
    return s;
}

// Copies pitch times height bytes, any padding included. Although it reads through the const
// overload, doing so on a lent surface brings that surface's bytes back.
std::vector<uint8_t> bytesOf(const Surface& s) {
    const uint8_t* b = s.bits();
    return std::vector<uint8_t>(b, b + size_t(s.pitch()) * s.height());
}

// What follows a whole copy, and what both surfaces must then hold, compared with copies of their
// bytes taken before: each step changes the source or the destination the way the device does.
struct Step {
    // `run` gets the owning pointers rather than the surfaces so that a step can destroy one of
    // them.
    const char* name;
    void (*run)(std::unique_ptr<Surface>& src, std::unique_ptr<Surface>& dst);
    // The first byte changed in either surface (-1 for none), how many, and their new value.
    int32_t srcByte, dstByte;
    uint32_t count;
    uint8_t value;
    // These skip the comparison with the original content. Besides a destroyed surface, that
    // applies to the copy that is overwritten whole, since nothing of the original is left in it.
    bool srcGone, dstGone;
};

// The lambdas capture nothing, which lets them become plain function pointers. An assertion that
// fails inside one leaves only the lambda, so the test checks for a fatal failure after the step.
const Step kSteps[] = {
    {"nothing", [](auto&, auto&) {}, -1, -1, 0, 0, false, false},
    {"source written", [](auto& s, auto&) { s->bits()[5] = 0xEE; }, 5, -1, 1, 0xEE, false, false},
    {"copy written", [](auto&, auto& d) { d->bits()[9] = 0xEE; }, -1, 9, 1, 0xEE, false, false},
    {"copy cleared in part",
     [](auto&, auto& d) {
         const Rect r{0, 0, 1, 1};
         ASSERT_TRUE(d->clear(&r, gpu::ClearTarget, 0xEEEEEEEEu, 0, 0));
     },
     -1, 0, 4, 0xEE, false, false},
    {"source cleared in part",
     [](auto& s, auto&) {
         const Rect r{0, 0, 1, 1};
         ASSERT_TRUE(s->clear(&r, gpu::ClearTarget, 0xEEEEEEEEu, 0, 0));
     },
     0, -1, 4, 0xEE, false, false},
    {"copy locked and written",
     [](auto&, auto& d) {
         gpu::LockedRect l{};
         ASSERT_TRUE(d->lockRect(&l, nullptr));
         static_cast<uint8_t*>(l.bits)[3] = 0xEE;
         ASSERT_TRUE(d->unlockRect());
     },
     -1, 3, 1, 0xEE, false, false},
    {"copy destroyed", [](auto&, auto& d) { d.reset(); }, -1, -1, 0, 0, false, true},
    {"source destroyed", [](auto& s, auto&) { s.reset(); }, -1, -1, 0, 0, true, false},
    {"copy overwritten whole",
     [](auto&, auto& d) {
         // `willOverwrite` gives up the current content, so every byte has to be written
         // afterwards, as the fill on the next line does.
         d->willOverwrite();
         std::memset(d->bits(), 0xEE, size_t(d->pitch()) * d->height());
         d->bits()[0] = 0x11;
     },
     -1, 0, 1, 0x11, false, true},
};

TEST(GpuStretchRect, WholeCopyKeepsBothContentsThroughEveryLaterUse) {
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        auto src = patterned(7, 5, 3);
        auto dst = patterned(7, 5, 100);
        const std::vector<uint8_t> original = bytesOf(*src);
        ASSERT_TRUE(gpu::stretchRect(*src, nullptr, *dst, nullptr, gpu::Filter::None));
        // Size and format match and both copies are whole, so the target took the source's bytes
        // instead of duplicating them, and the source has to get its content back later.
        EXPECT_TRUE(src->lent());
        step.run(src, dst);
        if (::testing::Test::HasFatalFailure()) return;
        if (!step.srcGone) {
            std::vector<uint8_t> want = original;
            if (step.srcByte >= 0) std::fill_n(want.begin() + step.srcByte, step.count, step.value);
            // This read is what brings the bytes back in steps that haven't already done so. The
            // checks of `lent()` and of the count must therefore follow it.
            EXPECT_EQ(bytesOf(*src), want);
            EXPECT_FALSE(src->lent());
            // Exactly once, whichever came first: the step's own use of either surface or the read
            // above.
            EXPECT_EQ(src->takenBack(), 1u);
        }
        if (!step.dstGone) {
            std::vector<uint8_t> want = original;
            if (step.dstByte >= 0) std::fill_n(want.begin() + step.dstByte, step.count, step.value);
            // The source was read first, so this also shows that the copy keeps its content after
            // the source has taken its own back.
            EXPECT_EQ(bytesOf(*dst), want);
        }
    }
}

TEST(GpuStretchRect, SourceOverwrittenWholeNeverTakesItsBytesBack) {
    auto src = patterned(4, 3, 9);
    auto dst = patterned(4, 3, 50);
    const std::vector<uint8_t> original = bytesOf(*src);
    ASSERT_TRUE(gpu::stretchRect(*src, nullptr, *dst, nullptr, gpu::Filter::Point));
    // The source promises to replace all its bytes, so there is nothing to bring back. It stops
    // being lent at once, and the count stays 0 through the write that follows.
    src->willOverwrite();
    EXPECT_FALSE(src->lent());
    std::memset(src->bits(), 0x42, size_t(src->pitch()) * src->height());
    EXPECT_EQ(src->takenBack(), 0u);
    // The target keeps the content after the source has let go of it, and writing the source
    // doesn't reach it.
    EXPECT_EQ(bytesOf(*dst), original);
    EXPECT_EQ(bytesOf(*src), std::vector<uint8_t>(original.size(), 0x42));
}

TEST(GpuStretchRect, ChainedWholeCopiesEachHoldTheirContent) {
    auto a = patterned(6, 2, 1);
    auto b = patterned(6, 2, 60);
    auto c = patterned(6, 2, 120);
    const std::vector<uint8_t> first = bytesOf(*a);
    ASSERT_TRUE(gpu::stretchRect(*a, nullptr, *b, nullptr, gpu::Filter::None));
    a->bits()[0] = 0x77;  // a's own bytes back, then changed
    // At this point `b` still holds the first content, although `a` has changed since, and it
    // passes that content on to `c`.
    ASSERT_TRUE(gpu::stretchRect(*b, nullptr, *c, nullptr, gpu::Filter::None));
    // Copies over `b` while its earlier content is lent to `c`. `c` must keep the first content,
    // and `b` must now show the byte changed in `a`.
    ASSERT_TRUE(gpu::stretchRect(*a, nullptr, *b, nullptr, gpu::Filter::None));
    std::vector<uint8_t> changed = first;
    changed[0] = 0x77;
    EXPECT_EQ(bytesOf(*c), first);
    EXPECT_EQ(bytesOf(*b), changed);
    EXPECT_EQ(bytesOf(*a), changed);
}

// a copied whole into b, b into c: c holds the bytes of a's and b's content. Each keeps its
// content through what any of the three does next.
TEST(GpuStretchRect, CopyOfACopyKeepsEachContentThroughEveryLaterUse) {
    // The surfaces are numbered 0 for the source, 1 for the first copy and 2 for the last, and the
    // three indexes below use those numbers.
    struct Case {
        const char* name;
        void (*run)(std::unique_ptr<Surface> (&s)[3]);
        int32_t changed;  // the surface whose first byte is now 0x55 (-1 for none)
        int32_t whole;    // the surface overwritten whole with 0x66 (-1 for none)
        int32_t gone;     // the surface destroyed (-1 for none)
    };
    const Case cases[] = {
        {"the last copy written in part", [](auto& s) { s[2]->bits()[0] = 0x55; }, 2, -1, -1},
        {"the first copy written in part", [](auto& s) { s[1]->bits()[0] = 0x55; }, 1, -1, -1},
        {"the source written in part", [](auto& s) { s[0]->bits()[0] = 0x55; }, 0, -1, -1},
        {"the last copy overwritten whole",
         [](auto& s) {
             s[2]->willOverwrite();
             std::memset(s[2]->bits(), 0x66, size_t(s[2]->pitch()) * s[2]->height());
         },
         -1, 2, -1},
        {"the first copy overwritten whole",
         [](auto& s) {
             s[1]->willOverwrite();
             std::memset(s[1]->bits(), 0x66, size_t(s[1]->pitch()) * s[1]->height());
         },
         -1, 1, -1},
        {"the last copy destroyed", [](auto& s) { s[2].reset(); }, -1, -1, 2},
        {"the last copy cleared whole later",
         [](auto& s) {
             // The clear is only noted here and takes effect when the surface is next used, so the
             // read further down must already show 0x66 in every byte.
             s[2]->clearLater(0x1234, gpu::ClearTarget, 0x66666666u, 0, 0);
         },
         -1, 2, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Three different seeds, so a surface that kept its own old bytes instead of the copied
        // ones would fail the comparison.
        std::unique_ptr<Surface> s[3] = {patterned(5, 4, 3), patterned(5, 4, 80), patterned(5, 4, 160)};
        const std::vector<uint8_t> original = bytesOf(*s[0]);
        ASSERT_TRUE(gpu::stretchRect(*s[0], nullptr, *s[1], nullptr, gpu::Filter::None));
        ASSERT_TRUE(gpu::stretchRect(*s[1], nullptr, *s[2], nullptr, gpu::Filter::None));
        EXPECT_TRUE(s[0]->lent());
        // The first copy is lent in its turn, even though the bytes it passed on had come from the
        // source.
        EXPECT_TRUE(s[1]->lent());
        k.run(s);
        // The surfaces are read from source to last copy, so each one brings its content back
        // while the later ones haven't been compared yet.
        for (int32_t i = 0; i < 3; ++i) {
            if (i == k.gone) continue;
            std::vector<uint8_t> want = original;
            if (i == k.changed) want[0] = 0x55;
            if (i == k.whole) want.assign(want.size(), 0x66);
            EXPECT_EQ(bytesOf(*s[i]), want) << i;
        }
        // Each taken back once at most, by whatever use came first.
        for (int32_t i = 0; i < 2; ++i) {
            // Only surfaces 0 and 1 have given content away; the last copy has nothing to take
            // back.
            if (i == k.gone) continue;
            EXPECT_LE(s[i]->takenBack(), 1u) << i;
        }
    }
}

TEST(GpuStretchRect, CopiesThatCannotTakeTheBytesStillCopy) {
    struct Case {
        uint32_t dw, dh;
        Format format;
        bool partial;
    };
    // Each row breaks one condition for handing bytes over: same format, same size, both surfaces
    // whole. The copy must then succeed the ordinary way and leave the source as it was.
    const Case cases[] = {
        {7, 5, Format::X8R8G8B8, false},  // converted through RGBA8
        {8, 5, Format::A8R8G8B8, false},  // another size
        {7, 5, Format::A8R8G8B8, true},   // part of the source
    };
    for (const Case& k : cases) {
        auto src = patterned(7, 5, 11);
        auto dst = Surface::create(k.dw, k.dh, k.format);
        ASSERT_TRUE(dst);
        const Rect part{1, 1, 4, 3};
        ASSERT_TRUE(gpu::stretchRect(*src, k.partial ? &part : nullptr, *dst, k.partial ? &part : nullptr,
                                     gpu::Filter::None));
        // Must be checked before the source is read, because the read would end a loan and hide
        // it.
        EXPECT_FALSE(src->lent());
        const std::vector<uint8_t> after = bytesOf(*src);
        EXPECT_EQ(after, bytesOf(*patterned(7, 5, 11)));
    }
}

// Bytes given away (as a present gives a frame the back buffer's): the given bytes keep the
// content whatever the surface does next, and the surface reads it back unless overwritten whole.
TEST(GpuSurface, GivenBytesHoldTheContentAndTheSurfaceKeepsItThroughEveryLaterUse) {
    // A case sets either `byte`, `count` and `value` for a partial change, or `whole` for a
    // surface filled with one value.
    struct Case {
        const char* name;
        void (*run)(Surface& s);
        int32_t byte;  // the first byte changed in the surface (-1 for none), and how many
        uint32_t count;
        uint8_t value;
        bool whole;  // every byte the value
    };
    const Case cases[] = {
        {"nothing", [](Surface&) {}, -1, 0, 0, false},
        {"written", [](Surface& s) { s.bits()[6] = 0xEE; }, 6, 1, 0xEE, false},
        {"cleared in part",
         [](Surface& s) {
             const Rect r{0, 0, 1, 1};
             ASSERT_TRUE(s.clear(&r, gpu::ClearTarget, 0xEEEEEEEEu, 0, 0));
         },
         0, 4, 0xEE, false},
        {"overwritten whole",
         [](Surface& s) {
             s.willOverwrite();
             std::memset(s.bits(), 0x33, size_t(s.pitch()) * s.height());
         },
         -1, 0, 0x33, true},
        {"cleared later", [](Surface& s) { s.clearLater(0x1234, gpu::ClearTarget, 0x55555555u, 0, 0); }, -1, 0,
         0x55, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = patterned(5, 3, 21);
        const std::vector<uint8_t> original = bytesOf(*s);
        // The buffer has exactly the surface's size and starts with a filler value, so the
        // comparison after the call shows that the content really arrived in it.
        auto given = std::make_shared<os::LargePageBytes>(original.size(), uint8_t(0x99));
        ASSERT_TRUE(s->giveBytes(given));
        EXPECT_EQ(std::vector<uint8_t>(given->begin(), given->end()), original);
        k.run(*s);
        if (::testing::Test::HasFatalFailure()) return;
        std::vector<uint8_t> want = k.whole ? std::vector<uint8_t>(original.size(), k.value) : original;
        if (k.byte >= 0) std::fill_n(want.begin() + k.byte, k.count, k.value);
        // If the surface still relies on the given buffer, this read makes it fetch its content
        // back. The use count below is checked only after that.
        EXPECT_EQ(bytesOf(*s), want);
        // Whatever was done to the surface, the given bytes still hold what it contained when they
        // were handed over.
        EXPECT_EQ(std::vector<uint8_t>(given->begin(), given->end()), original);
        // The surface no longer reads from them: they may be reused.
        EXPECT_EQ(given.use_count(), 1);
    }
}

TEST(GpuSurface, BytesOfAnotherSizeOrOfADepthSurfaceAreNotTaken) {
    auto s = patterned(4, 2, 5);
    const std::vector<uint8_t> original = bytesOf(*s);
    // One pixel short. The refusal must leave both sides alone: the buffer keeps its zeros, the
    // surface its content, and no extra reference to the buffer is held.
    auto shorter = std::make_shared<os::LargePageBytes>(original.size() - 4, uint8_t(0));
    EXPECT_FALSE(s->giveBytes(shorter));
    EXPECT_EQ(shorter.use_count(), 1);
    EXPECT_EQ(std::vector<uint8_t>(shorter->begin(), shorter->end()), std::vector<uint8_t>(original.size() - 4, uint8_t(0)));
    EXPECT_EQ(bytesOf(*s), original);
    EXPECT_FALSE(s->giveBytes(nullptr));
    auto depth = Surface::createDepthStencil(4, 2, Format::D24S8);
    // The size is right this time, so it is the depth format alone that makes the surface refuse.
    auto bytes = std::make_shared<os::LargePageBytes>(size_t(depth->pitch()) * depth->height(), uint8_t(0));
    EXPECT_FALSE(depth->giveBytes(bytes));
}

// Content lent by a whole copy goes back to its owner before the holder gives its bytes away.
TEST(GpuSurface, GivingLentBytesFirstReturnsThemToTheirOwner) {
    auto src = patterned(6, 2, 40);
    auto dst = patterned(6, 2, 90);
    const std::vector<uint8_t> original = bytesOf(*src);
    ASSERT_TRUE(gpu::stretchRect(*src, nullptr, *dst, nullptr, gpu::Filter::None));
    ASSERT_TRUE(src->lent());
    auto given = std::make_shared<os::LargePageBytes>(original.size(), uint8_t(0));
    ASSERT_TRUE(dst->giveBytes(given));
    // Nothing has read the source since the copy, so it was `giveBytes` on the target that ended
    // the loan.
    EXPECT_FALSE(src->lent());
    EXPECT_EQ(bytesOf(*src), original);
    EXPECT_EQ(std::vector<uint8_t>(given->begin(), given->end()), original);
    // One content now has three holders: the source, the target and the given buffer, each reading
    // it back complete.
    EXPECT_EQ(bytesOf(*dst), original);
}

}  // namespace taken
}  // namespace

namespace {

// A surface's bytes against a plain model of them, over a run of clears and writes of every
// kind a surface takes, in a fixed pseudo-random order: clears that the record of cleared
// rectangles lets write less must still leave each pixel what a full clear leaves.
struct HeldModel {
    // Small enough that random rectangles overlap often, so clears keep meeting areas that earlier
    // steps cleared, wrote or half covered.
    static constexpr int32_t kW = 13, kH = 9;
    std::unique_ptr<Surface> s = Surface::create(kW, kH, Format::A8R8G8B8);
    // All zeros, the same as the bytes of a new surface, so model and surface agree before the
    // first step.
    std::vector<uint32_t> want = std::vector<uint32_t>(size_t(kW) * kH, 0);
    uint32_t next = 12345;

    // The result comes from the upper half of the state, as the low bits of such a generator
    // repeat after short cycles. `n` must not be zero.
    uint32_t random(uint32_t n) {
        next = next * 1103515245u + 12345u;
        return (next >> 16) % n;
    }
    Rect randomRect() {
        const int32_t l = int32_t(random(kW)), t = int32_t(random(kH));
        // The rectangle is never empty and never leaves the surface: with l at 12 the only
        // possible right edge is 13. The values in braces are drawn from left to right, which
        // keeps the sequence the same everywhere.
        return Rect{l, t, l + 1 + int32_t(random(uint32_t(kW - l))), t + 1 + int32_t(random(uint32_t(kH - t)))};
    }
    void fill(const Rect& r, uint32_t word) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) want[size_t(y) * kW + x] = word;
    }
    // The surface's pixels of r set to `word` through bytes at `bits`.
    void write(uint8_t* bits, const Rect& r, uint32_t word) {
        // `bits` is the first byte of the whole surface, also when it comes from `bitsWithin`, so
        // rows and columns are counted from the surface's corner and not from the rectangle's.
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) std::memcpy(bits + size_t(y) * s->pitch() + x * 4, &word, 4);
        fill(r, word);
    }
    std::vector<uint32_t> held() const {
        std::vector<uint32_t> out(want.size());
        const uint8_t* b = static_cast<const Surface&>(*s).bits();  // reading forgets nothing
        for (int32_t y = 0; y < kH; ++y) std::memcpy(out.data() + size_t(y) * kW, b + size_t(y) * s->pitch(), kW * 4);
        return out;
    }
};

TEST(GpuSurface, ClearsOfRectanglesKnownToHoldTheirWordLeaveWhatFullClearsLeave) {
    HeldModel m;
    // With just two words to choose from, a clear often finds its word already in place over part
    // of its rectangle, which is the case where it may write less.
    const uint32_t words[] = {0, 0xFF102030u};
    for (int step = 0; step < 4000; ++step) {
        const Rect r = m.randomRect();
        // `other` is new at every step and equals neither clear word, so a pixel that a clear
        // wrongly skips keeps a value that gives it away.
        const uint32_t word = words[m.random(2)], other = 0x01020304u + uint32_t(step);
        switch (m.random(8)) {
            case 0:
            case 1:
            case 2:
                ASSERT_TRUE(m.s->clear(&r, gpu::ClearTarget, word, 0.0f, 0));
                m.fill(r, word);
                break;
            // The bytes are taken for `r` and only `r` is written. Writing outside it would change
            // pixels that the surface still believes to hold a cleared word.
            case 3: m.write(m.s->bitsWithin(r), r, other); break;
            case 4: m.write(m.s->bits(), r, other); break;
            case 5: {
                gpu::LockedRect lock;
                ASSERT_TRUE(m.s->lockRect(&lock, nullptr));
                m.write(static_cast<uint8_t*>(lock.bits), r, other);
                ASSERT_TRUE(m.s->unlockRect());
                break;
            }
            case 6: {
                // A whole copy onto it, whose source is then written.
                auto from = taken::patterned(HeldModel::kW, HeldModel::kH, uint8_t(step));
                // The model takes the new content before the copy, while the source is still
                // untouched and owns its bytes.
                for (int32_t y = 0; y < HeldModel::kH; ++y)
                    std::memcpy(m.want.data() + size_t(y) * HeldModel::kW, from->bits() + size_t(y) * from->pitch(),
                                HeldModel::kW * 4);
                ASSERT_TRUE(gpu::stretchRect(*from, nullptr, *m.s, nullptr, gpu::Filter::None));
                // The write makes the source take its content back while `m.s` keeps the copy. The
                // source is then destroyed at the end of the case, and neither event may alter
                // `m.s`.
                from->bits()[0] ^= 0xFF;
                break;
            }
            default: {
                // Copied whole onto another surface, which is then written.
                auto to = Surface::create(HeldModel::kW, HeldModel::kH, Format::A8R8G8B8);
                // Here `m.s` is the one that lends. The model isn't changed, since neither the
                // write to the copy nor its destruction may show in the source.
                ASSERT_TRUE(gpu::stretchRect(*m.s, nullptr, *to, nullptr, gpu::Filter::None));
                to->bits()[0] ^= 0xFF;
                break;
            }
        }
        // Compared after every step, so a failure names the operation that first went wrong rather
        // than a later one.
        ASSERT_EQ(m.held(), m.want) << "step " << step;
    }
}

TEST(GpuSurface, ClearOfRectanglesHoldingTheWordWritesOnlyWhatWasWrittenSince) {
    // The borders around a band cleared, the band written, the borders cleared again: only the
    // pixels of the borders written since are cleared (bytes put behind the surface's back in
    // the rest stay, as nothing writes them).
    auto s = Surface::create(10, 8, Format::X8R8G8B8);
    // Top, bottom, left and right, overlapping in the corners. The middle, columns 2 to 7 of rows
    // 2 to 5, isn't covered by any of them.
    const Rect borders[4] = {{0, 0, 10, 2}, {0, 6, 10, 8}, {0, 0, 2, 8}, {8, 0, 10, 8}};
    for (const Rect& b : borders) ASSERT_TRUE(s->clear(&b, gpu::ClearTarget, 0, 0.0f, 0));
    // The clear asked for 0, but X8R8G8B8 stores its top byte as 0xFF, and the record is kept in
    // terms of the stored word.
    for (const Rect& b : borders) EXPECT_TRUE(s->holdsWord(b, 0xFF000000u));
    // The whole surface doesn't count as holding the word: its middle was never cleared.
    EXPECT_FALSE(s->holdsWord(Rect{0, 0, 10, 8}, 0xFF000000u));
    // The band's rows and one more below it, one column more to the right.
    const Rect band{2, 2, 9, 7};
    uint8_t* bits = s->bitsWithin(band);
    // Byte 8 is column 2 and 28 bytes are seven columns, so exactly the band is written.
    for (int32_t y = band.top; y < band.bottom; ++y) std::memset(bits + size_t(y) * s->pitch() + 8, 0x55, 28);
    EXPECT_TRUE(s->holdsWord(Rect{0, 0, 10, 2}, 0xFF000000u));
    // The band takes row 6 from the bottom border and column 8 from the right one, so neither
    // holds its word as a whole any more. Row 7 and column 9 lie outside the band and still do.
    EXPECT_FALSE(s->holdsWord(Rect{0, 6, 10, 8}, 0xFF000000u));
    EXPECT_FALSE(s->holdsWord(Rect{8, 0, 10, 8}, 0xFF000000u));
    EXPECT_TRUE(s->holdsWord(Rect{0, 7, 10, 8}, 0xFF000000u));
    EXPECT_TRUE(s->holdsWord(Rect{9, 0, 10, 8}, 0xFF000000u));
    // `storage()` gives the bytes without telling the surface of a write. Marks placed through it
    // survive a clear only where that clear skips the pixels as already holding the word.
    uint8_t* behind = const_cast<uint8_t*>(s->storage());
    behind[0] = 0x77;                         // (0, 0), in the top border
    behind[7 * s->pitch() + 36] = 0x77;       // (9, 7)
    behind[6 * s->pitch() + 32] = 0x66;       // (8, 6): written since, in the bottom border
    for (const Rect& b : borders) ASSERT_TRUE(s->clear(&b, gpu::ClearTarget, 0, 0.0f, 0));
    const uint8_t* b = static_cast<const Surface&>(*s).bits();
    // Both marks lie where the record still stood, so the repeated clears passed over them.
    EXPECT_EQ(b[0], 0x77);
    EXPECT_EQ(b[7 * s->pitch() + 36], 0x77);
    for (int32_t y = 2; y < 7; ++y) {
        uint32_t word;
        std::memcpy(&word, b + size_t(y) * s->pitch() + 32, 4);  // column 8, cleared again
        // Rows 2 to 6 of column 8 were inside the band. In row 6 this also replaces the mark of
        // 0x66, since the record there had been forgotten.
        EXPECT_EQ(word, 0xFF000000u) << y;
    }
    for (int32_t x = 2; x < 9; ++x) {
        uint32_t word;
        std::memcpy(&word, b + 6 * s->pitch() + size_t(x) * 4, 4);  // row 6
        EXPECT_EQ(word, 0xFF000000u) << x;
    }
    // Any other write forgets the record; so does a clear to another word.
    s->bits();
    // Calling `bits()` is enough: nothing was written through it, but the surface has to assume
    // that something was.
    EXPECT_FALSE(s->holdsWord(Rect{0, 0, 10, 2}, 0xFF000000u));
    ASSERT_TRUE(s->clear(&borders[0], gpu::ClearTarget, 0, 0.0f, 0));
    ASSERT_TRUE(s->clear(&borders[2], gpu::ClearTarget, 0x00FFFFFFu, 0.0f, 0));
    // The two clears overlap in the corner (0, 0) to (2, 2), where the later word won. The rest of
    // the top border keeps the earlier one, and the left border holds the new word throughout.
    EXPECT_FALSE(s->holdsWord(Rect{0, 0, 2, 2}, 0xFF000000u));
    EXPECT_TRUE(s->holdsWord(Rect{2, 0, 10, 2}, 0xFF000000u));
    EXPECT_TRUE(s->holdsWord(borders[2], 0xFFFFFFFFu));
}

TEST(GpuSurface, ClearTakenAsPendingRowsIsKnownToHoldItsWordWhereNothingWroteSince) {
    // A clear of the whole left pending, then taken to be written row by row: once taken the
    // surface is known to hold the clear's word everywhere, but only when the clear writes every
    // bit of it; a write inside a rectangle then forgets that rectangle alone.
    struct Case {
        const char* name;
        uint32_t flags;
        bool known;
    };
    const Case cases[] = {
        {"depth and stencil", gpu::ClearZBuffer | gpu::ClearStencil, true},
        {"depth alone", gpu::ClearZBuffer, false},
        {"stencil alone", gpu::ClearStencil, false},
    };
    constexpr uint32_t kW = 16, kH = 40;
    const Rect all{0, 0, int32_t(kW), int32_t(kH)};
    const uint32_t word = 0xFFFFFF00u | 0x21u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Surface::createDepthStencil(kW, kH, Format::D24S8);
        // Gives both parts known values first, so that after a clear of one part the other can be
        // checked: 0.25 becomes depth 0x400000.
        ASSERT_TRUE(d->clear(nullptr, gpu::ClearZBuffer | gpu::ClearStencil, 0, 0.25f, 0x42));
        d->clearLater(0x1234, c.flags, 0, 1.0f, 0x21);
        // While the clear is only pending, the bytes don't hold its word yet and the surface
        // mustn't claim that they do.
        EXPECT_FALSE(d->holdsWord(all, word));
        Surface::PendingRows work;
        // Taking the work hands over the duty to write it: the surface counts as cleared from here
        // on, so the bands must be written before its pixels are read.
        ASSERT_NE(d->takePendingRows(&work), nullptr);
        EXPECT_EQ(d->holdsWord(all, word), c.known);
        // The work is split in two and both shares have to be written. The pixel checks below
        // cover all 40 rows, so a row left out by either share would show.
        for (uint32_t band = 0; band < 2; ++band) Surface::writePendingRows(work, band, 2, 8);
        // The part whose flag is missing must still have the value from the first clear.
        const uint32_t depth = c.flags & gpu::ClearZBuffer ? 0xFFFFFFu : 0x400000u;
        const uint32_t stencil = c.flags & gpu::ClearStencil ? 0x21u : 0x42u;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                ASSERT_EQ(d->depthAt(x, y), depth) << x << "," << y;
                ASSERT_EQ(d->stencilAt(x, y), stencil) << x << "," << y;
            }
        const Rect written{2, 3, 10, 20};
        // Called only for its effect on the record. Asking for the bytes of a rectangle counts as
        // writing it, even though nothing is changed here.
        d->bitsWithin(written);
        EXPECT_FALSE(d->holdsWord(written, word));
        // The last pixel inside the rectangle, as right and bottom are exclusive. The three areas
        // checked next lie directly below, to the right and to the left, and must not be affected.
        EXPECT_FALSE(d->holdsWord(Rect{9, 19, 10, 20}, word));
        EXPECT_EQ(d->holdsWord(Rect{0, 20, int32_t(kW), int32_t(kH)}, word), c.known);
        EXPECT_EQ(d->holdsWord(Rect{10, 0, int32_t(kW), int32_t(kH)}, word), c.known);
        EXPECT_EQ(d->holdsWord(Rect{0, 0, 2, int32_t(kH)}, word), c.known);
        // The rectangles listed lie outside the written one and hold the word.
        Rect rects[16];
        uint32_t words[16];
        const uint32_t n = d->heldWords(rects, words, 16);
        EXPECT_EQ(n > 0, c.known);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(words[i], word);
            // Two rectangles are apart if one ends at or before the start of the other in either
            // direction. Edges that touch are allowed, because the ends are exclusive.
            const Rect& r = rects[i];
            EXPECT_TRUE(r.right <= written.left || r.left >= written.right || r.bottom <= written.top ||
                        r.top >= written.bottom)
                << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
        // Any write through the whole bytes forgets everything.
        d->bits();
        EXPECT_EQ(d->heldWords(rects, words, 16), 0u);
    }
}

TEST(GpuSurface, BytesTakenForAWriteOverAPendingClearForgetItsWordWhereTheyMayChange) {
    // A clear of the whole left pending, then the bytes taken for a write, which writes the clear
    // first: what the clear made known of its word stays only outside what the write may change.
    struct Case {
        // Each case is one way of getting at the bytes, together with the area the surface must
        // then treat as possibly changed.
        const char* name;
        void (*take)(Surface& s);
        Rect written;  // empty: nothing of the word is known after
    };
    constexpr uint32_t kW = 16, kH = 40;
    const Case cases[] = {
        {"every byte", [](Surface& s) { s.bits(); }, Rect{}},
        {"locked whole",
         [](Surface& s) {
             gpu::LockedRect locked{};
             ASSERT_TRUE(s.lockRect(&locked, nullptr));
             ASSERT_TRUE(s.unlockRect());
         },
         Rect{}},
        {"locked in part",
         [](Surface& s) {
             // A lock of a part still makes the surface forget everything, unlike `bitsWithin`
             // with the same rectangle in the next case.
             gpu::LockedRect locked{};
             const Rect part{2, 3, 10, 20};
             ASSERT_TRUE(s.lockRect(&locked, &part));
             ASSERT_TRUE(s.unlockRect());
         },
         Rect{}},
        {"bytes within a rectangle", [](Surface& s) { s.bitsWithin(Rect{2, 3, 10, 20}); }, Rect{2, 3, 10, 20}},
    };
    const uint32_t word = 0xFFFFFF00u | 0x21u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Surface::createDepthStencil(kW, kH, Format::D24S8);
        d->clearLater(0x1234, gpu::ClearZBuffer | gpu::ClearStencil, 0, 1.0f, 0x21);
        c.take(*d);
        // The clear was written.
        EXPECT_EQ(d->depthAt(kW - 1, kH - 1), 0xFFFFFFu);
        EXPECT_EQ(d->stencilAt(0, 0), 0x21u);
        Rect rects[16];
        uint32_t words[16];
        const uint32_t n = d->heldWords(rects, words, 16);
        const Rect& w = c.written;
        // An empty rectangle marks the cases where nothing may remain known, so not even a single
        // pixel may be reported.
        if (w.left >= w.right) {
            EXPECT_EQ(n, 0u);
            EXPECT_FALSE(d->holdsWord(Rect{0, 0, 1, 1}, word));
            continue;
        }
        // Guards the loop below, which would pass without checking anything if the surface had
        // simply forgotten the whole clear.
        EXPECT_GT(n, 0u);
        EXPECT_TRUE(d->holdsWord(Rect{0, 0, int32_t(kW), w.top}, word));
        EXPECT_FALSE(d->holdsWord(w, word));
        for (uint32_t i = 0; i < n; ++i) {
            const Rect& r = rects[i];
            EXPECT_TRUE(r.right <= w.left || r.left >= w.right || r.bottom <= w.top || r.top >= w.bottom)
                << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
}

TEST(GpuSurface, PartialDepthClearsKeepNoRecordOfAWord) {
    // A clear of the stencil alone keeps the depth bits: it must not make the surface known
    // to hold one word, and a later full clear writes every bit.
    auto d = Surface::createDepthStencil(4, 4, Format::D24S8);
    ASSERT_TRUE(d->clear(nullptr, gpu::ClearZBuffer | gpu::ClearStencil, 0, 0.5f, 0x11));
    Rect r{0, 0, 4, 4};
    ASSERT_TRUE(d->clear(&r, gpu::ClearStencil, 0, 0.0f, 0x22));
    EXPECT_EQ(d->stencilAt(1, 1), 0x22u);
    // This has the same word as the first clear. Had the stencil-only clear left the old record in
    // place, this one could be skipped as already done and the stencil would still read 0x22.
    ASSERT_TRUE(d->clear(&r, gpu::ClearZBuffer | gpu::ClearStencil, 0, 0.5f, 0x11));
    EXPECT_EQ(d->stencilAt(1, 1), 0x11u);
    EXPECT_EQ(d->depthAt(1, 1), 0x800000u);
}

}  // namespace
