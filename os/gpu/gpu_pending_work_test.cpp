// Work left pending on a surface's bytes: a clear written only where a draw leaves the target,
// and a picture known to hold one word read without its bytes. Each sequence of draws gives the
// same bytes as with every pending clear written before the draw that follows it.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace pending_work_test {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kWidth = 48, kHeight = 32;

// The picture the display pass reads, as it was made before that pass.
enum class Picture {
    Fresh,            // never written: the zeroes it starts with
    Cleared,          // a clear of the whole, still pending
    ClearedThenUsed,  // cleared, its bytes then read (the clear written)
    DrawnOver,        // cleared, then a rectangle drawn into part of it
    Locked,           // written through a lock
    Copied,           // the whole of a cleared picture copied into it
};

// The display pass's draw.
enum class Pass {
    Letterbox,   // a quad over rows 4 .. 28 of the target, the rest left to the target's clear
    Whole,       // a quad over the whole target
    Blended,     // the letterbox quad, blended source-over
    Lines,       // the letterbox as horizontal lines (not one quad)
    Scissored,   // the letterbox quad, the scissor cutting its left columns
};

struct PendingCase {
    const char* name;
    Picture picture;
    Pass pass;
    Format pictureFormat;
    std::string_view program;
};

std::shared_ptr<const gpu::PixelProgram> builtin(std::string_view name) {
    return std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(), gpu::findPixelProgram(name));
}

struct Result {
    std::vector<gpu::Rgba8> target, picture;
};

Result runCase(const PendingCase& c, bool deferred) {
    const bool before = gpu::raster::setDeferredWork(deferred);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kWidth, kHeight - 8, 1, gpu::UsageRenderTarget, c.pictureFormat, gpu::Pool::Default,
                               &texture),
              gpu::kOk);
    auto picture = gpu::Device::surfaceLevel(texture, 0);
    Drawer draw(*d);
    switch (c.picture) {
        case Picture::Fresh: break;
        case Picture::Cleared:
        case Picture::ClearedThenUsed:
        case Picture::DrawnOver:
            d->setRenderTarget(0, picture);
            d->clear(0, nullptr, gpu::ClearTarget, 0x80405060, 1.0f, 0);
            if (c.picture == Picture::ClearedThenUsed) (void)gpu::test::pixelAt(*picture, 3, 3);
            if (c.picture == Picture::DrawnOver) draw.rect(5, 3, 17, 9, 0xFFC08020);
            break;
        case Picture::Locked: {
            gpu::LockedRect locked{};
            EXPECT_TRUE(picture->lockRect(&locked, nullptr));
            for (uint32_t y = 0; y < picture->height(); ++y)
                std::memset(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch), 0x30 + int(y), kWidth * 4);
            EXPECT_TRUE(picture->unlockRect());
            break;
        }
        case Picture::Copied: {
            std::shared_ptr<gpu::Texture2D> source;
            EXPECT_EQ(d->createTexture(kWidth, kHeight - 8, 1, gpu::UsageRenderTarget, c.pictureFormat,
                                       gpu::Pool::Default, &source),
                      gpu::kOk);
            auto from = gpu::Device::surfaceLevel(source, 0);
            d->setRenderTarget(0, from);
            d->clear(0, nullptr, gpu::ClearTarget, 0xFF102030, 1.0f, 0);
            EXPECT_EQ(d->stretchRect(*from, nullptr, *picture, nullptr, gpu::Filter::None), gpu::kOk);
            break;
        }
    }
    d->setRenderTarget(0, d->getBackBuffer());
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF203040, 1.0f, 0);
    draw.setPixelProgram(builtin(c.program));
    const float gamma[4] = {1.0f / 2.2f, 0, 0, 0};
    d->setPixelShaderConstantF(0, gamma, 1);
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(gpu::TextureAddress::Clamp));
    if (c.pass == Pass::Blended) {
        d->setRenderState(RenderState::AlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
        d->setRenderState(RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
    }
    if (c.pass == Pass::Scissored) {
        d->setRenderState(RenderState::ScissorTestEnable, 1);
        d->setScissorRect(gpu::Rect{5, 0, int32_t(kWidth), int32_t(kHeight)});
    }
    // The picture onto its own pixels: sample centres on texel centres.
    const float top = c.pass == Pass::Whole ? 0.0f : 4.0f, bottom = c.pass == Pass::Whole ? float(kHeight) : 28.0f;
    if (c.pass == Pass::Lines) {
        std::vector<Vertex> lines;
        for (float y = top; y < bottom; y += 1.0f) {
            const float v = (y - top + 0.5f) / (bottom - top);
            lines.push_back(draw.at(-0.5f, y, 0xFFFFFFFF, 0.0f, v));
            lines.push_back(draw.at(float(kWidth) - 0.5f, y, 0xFFFFFFFF, 1.0f, v));
        }
        draw.draw(PrimitiveType::LineList, lines, uint32_t(lines.size() / 2));
    } else {
        draw.draw(PrimitiveType::TriangleStrip,
                  {draw.at(-0.5f, top - 0.5f, 0xFFFFFFFF, 0, 0), draw.at(float(kWidth) - 0.5f, top - 0.5f, 0xFFFFFFFF, 1, 0),
                   draw.at(-0.5f, bottom - 0.5f, 0xFFFFFFFF, 0, 1),
                   draw.at(float(kWidth) - 0.5f, bottom - 0.5f, 0xFFFFFFFF, 1, 1)},
                  2);
    }
    Result result;
    result.target = gpu::test::pixelsOf(*d->getBackBuffer());
    result.picture = gpu::test::pixelsOf(*picture);
    gpu::raster::setDeferredWork(before);
    return result;
}

// The tests sit in the file's namespace too, so that its names stay out of the unity batch.

TEST(GpuPendingWork, DisplayPassesEqualThoseAfterEveryClearIsWritten) {
    const auto srgb = gpu::kCopyGammaSrgbPS, copy = gpu::kCopyGammaPS, plain = gpu::kTexturedPS;
    const Format argb = Format::A8R8G8B8, xrgb = Format::X8R8G8B8;
    const PendingCase cases[] = {
        {"fresh picture, letterbox", Picture::Fresh, Pass::Letterbox, argb, srgb},
        {"cleared picture, letterbox", Picture::Cleared, Pass::Letterbox, argb, srgb},
        {"cleared opaque picture, letterbox", Picture::Cleared, Pass::Letterbox, xrgb, srgb},
        {"cleared picture whose clear was written", Picture::ClearedThenUsed, Pass::Letterbox, argb, copy},
        {"cleared picture drawn over", Picture::DrawnOver, Pass::Letterbox, argb, srgb},
        {"picture written through a lock", Picture::Locked, Pass::Letterbox, argb, srgb},
        {"copy of a cleared picture", Picture::Copied, Pass::Letterbox, argb, srgb},
        {"cleared picture over the whole target", Picture::Cleared, Pass::Whole, argb, srgb},
        {"cleared picture, blended", Picture::Cleared, Pass::Blended, argb, srgb},
        {"cleared picture as lines", Picture::Cleared, Pass::Lines, argb, copy},
        {"cleared picture, scissored", Picture::Cleared, Pass::Scissored, argb, srgb},
        {"cleared picture times white", Picture::Cleared, Pass::Letterbox, argb, plain},
        {"picture drawn over, times white, scissored", Picture::DrawnOver, Pass::Scissored, xrgb, plain},
    };
    for (const PendingCase& c : cases) {
        const auto kept = pending_work_test::runCase(c, true);
        const auto written = pending_work_test::runCase(c, false);
        const auto [worst, at] = gpu::test::largestDifference(kept.target, written.target);
        EXPECT_EQ(worst, 0) << c.name << " at pixel " << at % pending_work_test::kWidth << ","
                            << at / pending_work_test::kWidth;
        EXPECT_EQ(gpu::test::largestDifference(kept.picture, written.picture).largest, 0) << c.name;
        // The target holds the picture's pass, and around the letterbox its clear.
        const gpu::Rgba8 clear{0x20, 0x30, 0x40, 0xFF};
        EXPECT_NE(written.target[16 * pending_work_test::kWidth + 24], clear) << c.name;
        if (c.pass != Pass::Whole) {
            EXPECT_EQ(written.target.front(), clear) << c.name;
        }
    }
}

TEST(GpuPendingWork, UniformContentIsKnownUntilTheBytesAreWritten) {
    auto fresh = gpu::Surface::create(8, 4, Format::A8R8G8B8);
    uint32_t word = 1;
    ASSERT_TRUE(fresh->uniformWord(&word));
    EXPECT_EQ(word, 0u);
    fresh->clearLater(7, gpu::ClearTarget, 0x11223344, 1.0f, 0);
    ASSERT_TRUE(fresh->uniformWord(&word));
    EXPECT_EQ(word, 0x11223344u);
    // Settling writes that word; the bytes hold it.
    std::vector<gpu::Rgba8> pixels;
    ASSERT_TRUE(fresh->readRgba8(pixels));
    EXPECT_EQ(pixels[31], (gpu::Rgba8{0x22, 0x33, 0x44, 0x11}));
    EXPECT_TRUE(fresh->uniformWord(&word));

    auto opaque = gpu::Surface::create(8, 4, Format::X8R8G8B8);
    ASSERT_TRUE(opaque->clear(nullptr, gpu::ClearTarget, 0x00ABCDEF, 1.0f, 0));
    ASSERT_TRUE(opaque->uniformWord(&word));
    EXPECT_EQ(word, 0xFFABCDEFu);
    // A partial clear, a write, a lock: not known any more.
    const gpu::Rect part{0, 0, 4, 4};
    ASSERT_TRUE(opaque->clear(&part, gpu::ClearTarget, 0x00102030, 1.0f, 0));
    EXPECT_FALSE(opaque->uniformWord(&word));
    ASSERT_TRUE(fresh->clear(nullptr, gpu::ClearTarget, 0x01020304, 1.0f, 0));
    fresh->bits()[0] = 9;
    EXPECT_FALSE(fresh->uniformWord(&word));

    // A copy that takes the bytes takes what is known of them; the source keeps it.
    auto a = gpu::Surface::create(8, 4, Format::A8R8G8B8);
    auto b = gpu::Surface::create(8, 4, Format::A8R8G8B8);
    a->clearLater(9, gpu::ClearTarget, 0x55667788, 1.0f, 0);
    b->bits()[5] = 1;
    ASSERT_TRUE(b->takeContentOf(*a));
    ASSERT_TRUE(b->uniformWord(&word));
    EXPECT_EQ(word, 0x55667788u);
    EXPECT_TRUE(a->uniformWord(&word));
    // Formats other than 8-bit ARGB words are never known to be uniform.
    auto small = gpu::Surface::create(8, 4, Format::R5G6B5);
    EXPECT_FALSE(small->uniformWord(&word));
    ASSERT_TRUE(small->clear(nullptr, gpu::ClearTarget, 0xFFFFFFFF, 1.0f, 0));
    EXPECT_FALSE(small->uniformWord(&word));
}

TEST(GpuPendingWork, AClearLeftToAnOverwriteIsWrittenAroundIt) {
    const gpu::Rect inner{2, 1, 6, 3};
    for (const gpu::Rect& covered : {inner, gpu::Rect{0, 0, 8, 2}, gpu::Rect{3, 0, 8, 4}}) {
        auto s = gpu::Surface::create(8, 4, Format::A8R8G8B8);
        s->clearLater(5, gpu::ClearTarget, 0xFF0000FF, 1.0f, 0);
        s->willOverwrite(covered);
        EXPECT_EQ(s->label(), 0u);
        uint8_t* bits = s->bits();
        for (int32_t y = covered.top; y < covered.bottom; ++y)
            std::memset(bits + size_t(y) * s->pitch() + size_t(covered.left) * 4, 0x7F,
                        size_t(covered.right - covered.left) * 4);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const bool in = int32_t(x) >= covered.left && int32_t(x) < covered.right && int32_t(y) >= covered.top &&
                                int32_t(y) < covered.bottom;
                const gpu::Rgba8 expected = in ? gpu::Rgba8{0x7F, 0x7F, 0x7F, 0x7F} : gpu::Rgba8{0, 0, 0xFF, 0xFF};
                EXPECT_EQ(gpu::test::pixelAt(*s, x, y), expected) << x << "," << y;
            }
    }
}

// ---- Work taken off a surface and written band by band -----------------------------------------

// 13 x 21: the last band of rows is a part one.
constexpr uint32_t kBandedWidth = 13, kBandedHeight = 21;

std::vector<uint8_t> storedBytes(const gpu::Surface& s) {
    return std::vector<uint8_t>(s.storage(), s.storage() + size_t(s.pitch()) * s.height());
}

// Writes a pattern over every byte through bits(), as a draw does, and labels it.
void drawWhole(gpu::Surface& s, uint32_t seed, uint64_t key, uint64_t label) {
    uint8_t* bits = s.bits();
    for (size_t i = 0; i < size_t(s.pitch()) * s.height(); ++i)
        bits[i] = uint8_t(seed + i * 7 + i / 11);
    s.made(key, label);
}

// Writes a pattern over r, labels it and notes it as a step from `from`.
void drawStep(gpu::Surface& s, const gpu::Rect& r, uint32_t seed, uint64_t key, uint64_t label,
              uint64_t from) {
    uint8_t* bits = s.bits();
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left * 4; x < r.right * 4; ++x)
            bits[size_t(y) * s.pitch() + size_t(x)] = uint8_t(seed + x * 3 + y);
    s.made(key, label);
    s.noteStep(from, label, r);
}

// Contents 101-103 kept whole, and steps 103 -> 109 -> 110 of two overlapping rectangles that
// reach the last rows (kept: the copies were all used lately, so 109 and 110 are not kept whole).
void keepCopiesAndSteps(gpu::Surface& s) {
    for (int round = 0; round < 2; ++round)
        for (uint32_t c = 1; c <= 3; ++c) drawWhole(s, c * 40, c, 100 + c);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(s.adopt(103, 3));
        drawStep(s, gpu::Rect{2, 3, 11, 17}, 60, 9, 109, 103);
        drawStep(s, gpu::Rect{0, 6, 7, 21}, 90, 10, 110, 109);
    }
    EXPECT_EQ(s.keptCount(), 3u);
    EXPECT_EQ(s.keptStepCount(), 2u);
    drawWhole(s, 7, 7, 107);  // the bytes hold other content
}

struct BandedCase {
    const char* name;
    Format format;
    // Leaves work pending on s; other is a second surface of the same size and format.
    void (*prepare)(gpu::Surface& s, gpu::Surface& other,
                    std::shared_ptr<os::LargePageBytes>& given);
};

const BandedCase kBandedCases[] = {
    {"clear of a colour target", Format::A8R8G8B8,
     [](gpu::Surface& s, gpu::Surface&, std::shared_ptr<os::LargePageBytes>&) {
         drawWhole(s, 3, 1, 11);
         s.clearLater(50, gpu::ClearTarget, 0x80C04020u, 1.0f, 0);
     }},
    {"clear of depth and stencil", Format::D24S8,
     [](gpu::Surface& s, gpu::Surface&, std::shared_ptr<os::LargePageBytes>&) {
         drawWhole(s, 5, 1, 11);
         s.clearLater(51, gpu::ClearZBuffer | gpu::ClearStencil, 0, 0.25f, 0x5A);
     }},
    {"clear of depth keeping the stencil", Format::D24S8,
     [](gpu::Surface& s, gpu::Surface&, std::shared_ptr<os::LargePageBytes>&) {
         drawWhole(s, 9, 1, 11);
         s.clearLater(52, gpu::ClearZBuffer, 0, 0.75f, 0);
     }},
    {"clear of a float map", Format::R32F,
     [](gpu::Surface& s, gpu::Surface&, std::shared_ptr<os::LargePageBytes>&) {
         drawWhole(s, 11, 1, 11);
         s.clearLater(53, gpu::ClearTarget, 0xFF8040C0u, 1.0f, 0);
     }},
    {"kept copy restored", Format::A8R8G8B8,
     [](gpu::Surface& s, gpu::Surface&, std::shared_ptr<os::LargePageBytes>&) {
         keepCopiesAndSteps(s);
         EXPECT_TRUE(s.adopt(102, 2));
     }},
    {"kept copy restored, then two steps", Format::A8R8G8B8,
     [](gpu::Surface& s, gpu::Surface&, std::shared_ptr<os::LargePageBytes>&) {
         keepCopiesAndSteps(s);
         EXPECT_TRUE(s.adopt(103, 3));
         EXPECT_TRUE(s.adopt(109, 9));
         EXPECT_TRUE(s.adopt(110, 10));
     }},
    {"two steps over the bytes as they are", Format::A8R8G8B8,
     [](gpu::Surface& s, gpu::Surface&, std::shared_ptr<os::LargePageBytes>&) {
         keepCopiesAndSteps(s);
         EXPECT_TRUE(s.adopt(103, 3));
         (void)s.bits();
         s.restoreLabel(103);
         EXPECT_TRUE(s.adopt(109, 9));
         EXPECT_TRUE(s.adopt(110, 10));
     }},
    {"content lent to another surface", Format::A8R8G8B8,
     [](gpu::Surface& s, gpu::Surface& other, std::shared_ptr<os::LargePageBytes>&) {
         drawWhole(s, 13, 1, 11);
         drawWhole(other, 17, 2, 12);
         EXPECT_TRUE(other.takeContentOf(s));
         EXPECT_TRUE(s.lent());
     }},
    {"bytes given away", Format::A8R8G8B8,
     [](gpu::Surface& s, gpu::Surface&, std::shared_ptr<os::LargePageBytes>& given) {
         drawWhole(s, 19, 1, 11);
         given =
             std::make_shared<os::LargePageBytes>(size_t(s.pitch()) * s.height(), uint8_t(0xA5));
         EXPECT_TRUE(s.giveBytes(given));
         EXPECT_TRUE(s.holdsGiven(given.get()));
     }},
};

// Each kind of pending work, taken off the surface and written in parts by writeInParts, leaves
// the bytes and the surface as writing it whole does; what it copied from is left as it was.
template <class Write>
void expectPartsEqualWhole(Write writeInParts) {
    for (const BandedCase& c : kBandedCases) {
        SCOPED_TRACE(c.name);
        auto whole = gpu::Surface::create(kBandedWidth, kBandedHeight, c.format);
        auto banded = gpu::Surface::create(kBandedWidth, kBandedHeight, c.format);
        auto wholeOther = gpu::Surface::create(kBandedWidth, kBandedHeight, c.format);
        auto bandedOther = gpu::Surface::create(kBandedWidth, kBandedHeight, c.format);
        std::shared_ptr<os::LargePageBytes> wholeGiven, bandedGiven;
        c.prepare(*whole, *wholeOther, wholeGiven);
        c.prepare(*banded, *bandedOther, bandedGiven);
        ASSERT_EQ(storedBytes(*whole), storedBytes(*banded));
        const std::vector<uint8_t> before = storedBytes(*whole);

        const uint8_t* wholeBits = whole->bits();
        gpu::Surface::PendingRows work;
        const uint8_t* bandedBits = banded->takePendingRows(&work);
        ASSERT_NE(bandedBits, nullptr);
        EXPECT_EQ(bandedBits, banded->storage());
        writeInParts(work);
        EXPECT_EQ(banded->bits(), bandedBits);  // nothing left pending

        const std::vector<uint8_t> settled = storedBytes(*whole);
        EXPECT_NE(settled, before) << "the pending work writes nothing";
        EXPECT_EQ(storedBytes(*banded), settled);
        EXPECT_EQ(wholeBits, whole->storage());
        EXPECT_EQ(banded->label(), whole->label());
        EXPECT_EQ(banded->lent(), whole->lent());
        EXPECT_EQ(banded->takenBack(), whole->takenBack());
        EXPECT_EQ(banded->keptCount(), whole->keptCount());
        EXPECT_EQ(banded->keptStepCount(), whole->keptStepCount());
        EXPECT_EQ(storedBytes(*bandedOther), storedBytes(*wholeOther));
        if (bandedGiven) {
            EXPECT_EQ(std::vector<uint8_t>(bandedGiven->begin(), bandedGiven->end()),
                      std::vector<uint8_t>(wholeGiven->begin(), wholeGiven->end()));
            EXPECT_FALSE(banded->holdsGiven(bandedGiven.get()));
        }
        // Written once more, the rows change nothing: each row holds its work's final bytes.
        gpu::Surface::writePendingRowRange(work, 0, 9);
        gpu::Surface::writePendingRows(work, 0, 2, gpu::raster::Rasterizer::kBandRows);
        EXPECT_EQ(storedBytes(*banded), settled);
        // A surface with nothing pending gives nothing to write.
        gpu::Surface::PendingRows none;
        EXPECT_EQ(banded->takePendingRows(&none), nullptr);
    }
}

// Band by band, the second band first.
TEST(GpuPendingWork, WorkWrittenBandByBandEqualsWorkWrittenWhole) {
    expectPartsEqualWhole([](const gpu::Surface::PendingRows& work) {
        for (const uint32_t band : {1u, 0u})
            gpu::Surface::writePendingRows(work, band, 2, gpu::raster::Rasterizer::kBandRows);
    });
}

// Window by window, out of order, of uneven heights, the last past the bytes' rows; empty and
// wholly outside windows write nothing.
TEST(GpuPendingWork, WorkWrittenWindowByWindowEqualsWorkWrittenWhole) {
    static_assert(kBandedHeight > 16 && kBandedHeight < 40);
    expectPartsEqualWhole([](const gpu::Surface::PendingRows& work) {
        const int64_t windows[][2] = {{12, 16}, {-8, 0}, {5, 12}, {16, 40}, {9, 9}, {0, 5}, {100, 120}};
        for (const auto& w : windows) gpu::Surface::writePendingRowRange(work, w[0], w[1]);
    });
}

// ---- A draw split by rows over targets with work pending ------------------------------------

constexpr uint32_t kSplitWidth = 320, kSplitHeight = 203;

struct Frames {
    std::vector<std::vector<gpu::Rgba8>> colours;
    std::vector<std::vector<uint8_t>> depths;
    uint64_t splitDraws = 0, windowedDraws = 0, reused = 0;
};

// The grids drawn, and the viewport's height (the target's when 0).
struct Layout {
    const char* name;
    uint32_t rows, columns;
    float step;  // from one quad to the next; each is two pixels smaller
    uint32_t viewportHeight;
};
// Many small quads (the rows cut in two between the threads), and few large ones (windows of
// rows as each thread comes free), also with the rows below the viewport left to the pending
// work alone.
const Layout kLayouts[] = {
    {"many quads", 9, 14, 22.0f, 0},
    {"few quads", 2, 3, 98.0f, 0},
    {"few quads in a shorter viewport", 2, 3, 60.0f, 130},
};

// A grid of quads of many colours over most of the target, at depth z, shifted by `shift` pixels.
std::vector<Vertex> quadGrid(const Drawer& draw, const Layout& layout, float shift, float z, uint32_t seed) {
    std::vector<Vertex> vertices;
    const float size = layout.step - 2.0f;
    for (uint32_t row = 0; row < layout.rows; ++row)
        for (uint32_t column = 0; column < layout.columns; ++column) {
            const float x0 = 6.0f + shift + float(column) * layout.step, y0 = 4.0f + float(row) * layout.step;
            const uint32_t colour =
                0xFF000000u | ((seed + column * 37 + row * 91) * 2654435761u >> 8);
            const float zq = z + 0.01f * float((column + row) % 5);
            const Vertex a = draw.at(x0, y0, colour, 0, 0, zq),
                         b = draw.at(x0 + size, y0 + 1.0f, colour, 0, 0, zq);
            const Vertex c = draw.at(x0 - 1.0f, y0 + size, colour, 0, 0, zq),
                         e = draw.at(x0 + size + 1.0f, y0 + size + 1.0f, colour, 0, 0, zq);
            for (const Vertex& v : {a, b, c, b, e, c}) vertices.push_back(v);
        }
    return vertices;
}

// Frames of a clear, the same grid (drawn over the pending clear; from the fourth frame on its
// result is kept and taken back instead, which leaves a kept copy to restore) and a grid that
// moves frame by frame (drawn over that restore).
Frames drawFrames(bool split, const Layout& layout) {
    const bool before = gpu::raster::setSplitRows(split);
    auto d = gpu::test::makeDevice(kSplitWidth, kSplitHeight);
    Drawer draw(*d);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(
        d->createDepthStencilSurface(kSplitWidth, kSplitHeight, Format::D24S8, 0, 0, false, &depth),
        gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->setRenderState(RenderState::ZEnable, 1);
    d->setRenderState(RenderState::ZWriteEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));
    Frames frames;
    for (uint32_t frame = 0; frame < 5; ++frame) {
        d->setViewport(gpu::Viewport{0, 0, kSplitWidth, kSplitHeight, 0.0f, 1.0f});
        d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0xFF203040,
                 0.9f, 0x11);
        if (layout.viewportHeight)
            d->setViewport(gpu::Viewport{0, 0, kSplitWidth, layout.viewportHeight, 0.0f, 1.0f});
        const auto still = quadGrid(draw, layout, 0.0f, 0.5f, 1);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, still, uint32_t(still.size() / 3)),
                  gpu::kOk);
        const auto moving = quadGrid(draw, layout, 3.0f * float(frame) - 5.0f, 0.3f, 7 + frame);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, moving, uint32_t(moving.size() / 3)),
                  gpu::kOk);
        frames.colours.push_back(gpu::test::pixelsOf(*d->getBackBuffer()));
        frames.depths.push_back(storedBytes(*depth));
    }
    frames.splitDraws = d->splitDraws();
    frames.windowedDraws = d->windowedDraws();
    frames.reused = d->reusedWork();
    gpu::raster::setSplitRows(before);
    return frames;
}

TEST(GpuPendingWork, DrawsSplitByRowsOverPendingWorkEqualOneThreads) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const Frames one = drawFrames(false, layout), two = drawFrames(true, layout);
        EXPECT_EQ(one.splitDraws, 0u);
        EXPECT_GE(two.splitDraws, 8u);  // every draw but those taken back
        EXPECT_EQ(two.windowedDraws, layout.rows * layout.columns <= 16 ? two.splitDraws : 0u);
        // The still grid is taken back from the fourth frame on, in both.
        EXPECT_GE(one.reused, 2u);
        EXPECT_EQ(two.reused, one.reused);
        ASSERT_EQ(two.colours.size(), one.colours.size());
        for (size_t f = 0; f < one.colours.size(); ++f) {
            SCOPED_TRACE(f);
            const auto [worst, at] = gpu::test::largestDifference(one.colours[f], two.colours[f]);
            EXPECT_EQ(worst, 0) << "at pixel " << at % kSplitWidth << "," << at / kSplitWidth;
            EXPECT_EQ(two.depths[f], one.depths[f]);
            // The clear shows between the quads and below them, and the grids over it.
            EXPECT_EQ(one.colours[f][size_t(kSplitHeight - 1) * kSplitWidth],
                      (gpu::Rgba8{0x20, 0x30, 0x40, 0xFF}));
            EXPECT_NE(one.colours[f][size_t(15) * kSplitWidth + 40],
                      (gpu::Rgba8{0x20, 0x30, 0x40, 0xFF}));
        }
    }
}

// A draw too small to split, over targets large enough that the clear pending on them is written
// half by the second thread first: frame by frame (each with its own clear) the same bytes as
// one thread's.
TEST(GpuPendingWork, SmallDrawsOverLargePendingClearsEqualOneThreads) {
    constexpr uint32_t kWidth = 640, kHeight = 480;
    std::vector<std::vector<gpu::Rgba8>> colours[2];
    std::vector<std::vector<uint8_t>> depths[2];
    for (const bool split : {false, true}) {
        const bool before = gpu::raster::setSplitRows(split);
        auto d = gpu::test::makeDevice(kWidth, kHeight);
        Drawer draw(*d);
        std::shared_ptr<gpu::Surface> depth;
        EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
        d->setDepthStencilSurface(depth);
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        for (uint32_t frame = 0; frame < 3; ++frame) {
            d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0xFF102030u + frame * 0x10203u,
                     0.25f * float(frame + 1), uint8_t(frame));
            EXPECT_EQ(draw.rect(30.0f + float(frame) * 7.0f, 40.0f, 90.0f, 95.0f, 0xFFC08040u, 0.1f), gpu::kOk);
            colours[split].push_back(gpu::test::pixelsOf(*d->getBackBuffer()));
            depths[split].push_back(storedBytes(*depth));
        }
        EXPECT_EQ(d->splitDraws(), 0u);
        gpu::raster::setSplitRows(before);
    }
    for (uint32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(colours[1][frame] == colours[0][frame]);
        EXPECT_TRUE(depths[1][frame] == depths[0][frame]);
        // Each frame's clear shows in every band of rows, and the quad over it.
        const gpu::Rgba8 clear{uint8_t(0x10 + frame), uint8_t(0x20 + 2 * frame), uint8_t(0x30 + 3 * frame), 0xFF};
        for (const uint32_t y : {0u, 9u, 200u, kHeight - 1})
            EXPECT_EQ(colours[1][frame][size_t(y) * kWidth + 300], clear) << "row " << y;
        EXPECT_EQ(colours[1][frame][size_t(60) * kWidth + 60], (gpu::Rgba8{0xC0, 0x80, 0x40, 0xFF}));
    }
}

}  // namespace pending_work_test
