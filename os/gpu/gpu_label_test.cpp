// Content labels: pending clears, kept copies, and the device skipping clears, copies and draws
// whose targets already hold the result. The ground truth for every skip is a fresh device that
// has nothing to reuse.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_label.h"
#include "os/gpu/gpu_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using gpu::Format;
using gpu::Rgba8;
using gpu::Surface;
using gpu::test::pixelsOf;

std::unique_ptr<Surface> patterned(uint32_t w, uint32_t h, uint32_t seed) {
    auto s = Surface::create(w, h, Format::A8R8G8B8);
    gpu::LockedRect locked;
    EXPECT_TRUE(s->lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 4; ++x)
            static_cast<uint8_t*>(locked.bits)[y * uint32_t(locked.pitch) + x] = uint8_t(seed * 31 + x * 7 + y * 13);
    s->unlockRect();
    return s;
}

// Writes a pattern through bits(), as a draw does, and labels it.
void drawPattern(Surface& s, uint32_t seed, uint64_t key, uint64_t label) {
    uint8_t* bits = s.bits();
    for (uint32_t i = 0; i < s.pitch() * s.height(); ++i) bits[i] = uint8_t(seed + i * 5);
    s.made(key, label);
}

TEST(SurfaceLabels, APendingClearIsWrittenWhenTheBytesAreNextRead) {
    auto eager = patterned(4, 3, 1), later = patterned(4, 3, 1);
    ASSERT_TRUE(eager->clear(nullptr, gpu::ClearTarget, 0xFF204060u, 1.0f, 0));
    later->clearLater(77, gpu::ClearTarget, 0xFF204060u, 1.0f, 0);
    EXPECT_EQ(later->label(), 77u);
    EXPECT_EQ(pixelsOf(*later), pixelsOf(*eager));
    EXPECT_EQ(later->label(), 77u);
}

TEST(SurfaceLabels, AnOperationThatWritesNothingStillGetsItsStartingBytes) {
    auto s = patterned(4, 3, 2), eager = patterned(4, 3, 2);
    eager->clear(nullptr, gpu::ClearTarget, 0xFF0000FFu, 1.0f, 0);
    s->clearLater(5, gpu::ClearTarget, 0xFF0000FFu, 1.0f, 0);
    s->made(9, 10);  // a draw whose pixels all failed a test
    EXPECT_EQ(s->label(), 10u);
    EXPECT_EQ(pixelsOf(*s), pixelsOf(*eager));
}

TEST(SurfaceLabels, ContentThatComesBackIsKeptAndRestoredWhenUsed) {
    auto s = Surface::create(4, 3, Format::A8R8G8B8);
    auto a = Surface::create(4, 3, Format::A8R8G8B8);
    drawPattern(*a, 10, 1, 100);
    drawPattern(*s, 10, 1, 100);
    drawPattern(*s, 20, 2, 200);
    EXPECT_EQ(s->keptCount(), 0u);
    drawPattern(*s, 10, 1, 100);  // back again: kept
    EXPECT_EQ(s->keptCount(), 1u);
    drawPattern(*s, 20, 2, 200);
    EXPECT_TRUE(s->madeBy(1));
    EXPECT_FALSE(s->madeBy(3));
    ASSERT_TRUE(s->adopt(100));
    EXPECT_EQ(s->label(), 100u);
    EXPECT_EQ(pixelsOf(*s), pixelsOf(*a));
    EXPECT_FALSE(s->adopt(300));
    EXPECT_EQ(s->label(), 100u);
}

TEST(SurfaceLabels, AtMostThreeCopiesAreKept) {
    auto s = Surface::create(2, 2, Format::A8R8G8B8);
    for (int round = 0; round < 3; ++round)
        for (uint32_t c = 1; c <= 5; ++c) drawPattern(*s, c, c, 1000 + c);
    EXPECT_EQ(s->keptCount(), 3u);
}

// Contents drawn in a cycle, each adopted when the surface can give it back and drawn otherwise,
// as the device does; the contents each round adopted, checked against a fresh drawing.
uint32_t adoptedInRound(Surface& s, uint32_t first, uint32_t count) {
    uint32_t adopted = 0;
    for (uint32_t c = first; c < first + count; ++c) {
        if (s.adopt(1000 + c, c)) {
            ++adopted;
            auto fresh = Surface::create(s.width(), s.height(), Format::A8R8G8B8);
            drawPattern(*fresh, c, c, 1000 + c);
            EXPECT_EQ(pixelsOf(s), pixelsOf(*fresh)) << "content " << c;
            continue;
        }
        drawPattern(s, c, c, 1000 + c);
    }
    return adopted;
}

// A cycle of more contents than copies keeps the copies it made first, so that each round gives
// three contents back instead of replacing every copy before its return; once the cycle changes,
// the copies no longer used give way to the new contents.
TEST(SurfaceLabels, ACycleLongerThanTheCopiesKeepsCopiesThatComeBack) {
    auto s = Surface::create(3, 2, Format::A8R8G8B8);
    for (int round = 0; round < 3; ++round) adoptedInRound(*s, 1, 8);
    for (int round = 0; round < 6; ++round) EXPECT_EQ(adoptedInRound(*s, 1, 8), 3u) << "round " << round;
    EXPECT_EQ(s->keptCount(), 3u);
    uint32_t last = 0;
    for (int round = 0; round < 20; ++round) last = adoptedInRound(*s, 20, 2);
    EXPECT_EQ(last, 2u);
}

// Content 77 (a clear) made content 500 by writing rect's pixels, `written` of them noted.
void clearAndStep(Surface& s, const gpu::Rect& rect, uint64_t written) {
    s.clearLater(77, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
    uint8_t* bits = s.bits();
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x) bits[size_t(y) * s.pitch() + size_t(x) * 4] = uint8_t(x * 16 + y);
    s.made(5, 500);
    s.noteStep(77, 500, rect, written);
}

// A step is kept once it comes back, when its write covered enough of its rectangle to cost
// more than copying it: then the start becomes the step's content by copying its pixels. (The
// content itself may still come back from a kept copy of the whole.)
TEST(SurfaceLabels, StepsThatComeBackAreKeptUnlessTheyWroteFewPixels) {
    for (const uint64_t written : {uint64_t(12), uint64_t(1)}) {
        SCOPED_TRACE(written);
        auto s = Surface::create(8, 4, Format::A8R8G8B8);
        const gpu::Rect rect{2, 1, 6, 4};  // 12 pixels
        clearAndStep(*s, rect, written);
        EXPECT_EQ(s->keptStepCount(), 0u);  // not back yet
        clearAndStep(*s, rect, written);
        const auto drawn = pixelsOf(*s);
        const bool kept = written * 8 >= 12;
        EXPECT_EQ(s->keptStepCount(), kept ? 1u : 0u);
        if (!kept) continue;
        s->clearLater(77, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
        EXPECT_TRUE(s->adopt(500, 5));
        EXPECT_EQ(pixelsOf(*s), drawn);
    }
}

// A step adopted while a clear is still pending is copied over that clear when the bytes are
// next used: its content must not come back as the bare clear under the step's label.
TEST(SurfaceLabels, AStepAdoptedOverAPendingClearIsWrittenOverIt) {
    auto s = Surface::create(8, 4, Format::A8R8G8B8);
    const gpu::Rect rect{2, 1, 6, 4};
    clearAndStep(*s, rect, UINT64_MAX);
    clearAndStep(*s, rect, UINT64_MAX);
    const auto drawn = pixelsOf(*s);
    ASSERT_EQ(s->keptStepCount(), 1u);
    // Four other contents coming back in turn take the kept copies, the clear's among them.
    for (uint64_t k = 0; k < 60; ++k) {
        const uint64_t c = k % 4;
        if (s->adopt(1000 + c, 900 + c)) continue;
        uint8_t* bits = s->bits();
        bits[0] = uint8_t(c + 1);
        bits[4] = uint8_t(c + 7);
        s->made(900 + c, 1000 + c);
    }
    // The clear is pending (no copy holds it), the step from it adopted over it.
    s->clearLater(77, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
    ASSERT_TRUE(s->adopt(500, 5));
    EXPECT_EQ(s->label(), 500u);
    EXPECT_EQ(pixelsOf(*s), drawn);
    uint32_t word = 0;
    EXPECT_FALSE(s->uniformWord(&word));
    // What is known of held words covers the clear's pixels outside the step alone.
    EXPECT_FALSE(s->holdsWord(rect, 0xFF102030u));
}

TEST(SurfaceLabels, WritesFromOutsideMakeTheLabelUnknownOrFresh) {
    auto s = patterned(2, 2, 3);
    const uint64_t first = s->label();
    EXPECT_NE(first, 0u);
    gpu::LockedRect locked;
    ASSERT_TRUE(s->lockRect(&locked, nullptr));
    EXPECT_EQ(s->label(), 0u);
    s->unlockRect();
    EXPECT_NE(s->label(), 0u);
    EXPECT_NE(s->label(), first);
    s->bits()[0] ^= 1;
    EXPECT_EQ(s->label(), 0u);
    EXPECT_FALSE(s->adopt(first));
}

// Locked surfaces take no pending work and adopt nothing.
TEST(SurfaceLabels, ALockedSurfaceIsLeftAlone) {
    auto s = patterned(2, 2, 4);
    const auto before = pixelsOf(*s);
    gpu::LockedRect locked;
    ASSERT_TRUE(s->lockRect(&locked, nullptr));
    s->clearLater(55, gpu::ClearTarget, 0, 1.0f, 0);
    EXPECT_FALSE(s->adopt(55));
    s->unlockRect();
    EXPECT_EQ(pixelsOf(*s), before);
}

TEST(LabelHash, EqualInputsGiveEqualValuesAndAnyDifferenceChangesThem) {
    // A short run, and runs that take the four-lane steps (with a tail of 16-byte steps and of
    // bytes).
    for (const size_t size : {size_t(21), size_t(64), size_t(211)}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(1 + i);
        const uint64_t base = gpu::LabelHash(1).word(5).bytes(bytes.data(), size).value();
        EXPECT_EQ(base, gpu::LabelHash(1).word(5).bytes(bytes.data(), size).value()) << size;
        EXPECT_NE(base, gpu::LabelHash(2).word(5).bytes(bytes.data(), size).value()) << size;
        EXPECT_NE(base, gpu::LabelHash(1).word(6).bytes(bytes.data(), size).value()) << size;
        EXPECT_NE(base, gpu::LabelHash(1).word(5).bytes(bytes.data(), size - 1).value()) << size;
        for (size_t i = 0; i < size; ++i) {
            std::vector<uint8_t> changed = bytes;
            changed[i] ^= 0x10;
            EXPECT_NE(base, gpu::LabelHash(1).word(5).bytes(changed.data(), size).value()) << size << " " << i;
        }
        // Sixteen bytes moved from one lane to the next.
        for (size_t at = 0; at + 32 <= size; at += 16) {
            std::vector<uint8_t> swapped = bytes;
            std::swap_ranges(swapped.begin() + at, swapped.begin() + at + 16, swapped.begin() + at + 16);
            EXPECT_NE(base, gpu::LabelHash(1).word(5).bytes(swapped.data(), size).value()) << size << " " << at;
        }
    }
    EXPECT_NE(gpu::freshLabel(), gpu::freshLabel());
}

// ---- the device ----------------------------------------------------------------------------

using gpu::PixelProgram;
using gpu::PixelSpan;
using gpu::ProgramContext;
using gpu::RenderState;
using gpu::SamplerStateType;
using gpu::varyingBit;
using gpu::VaryingTexCoord0;

// Sampler 0 at TEXCOORD0 times the constant c0: one of the simple forms, so a quad of it over a
// whole target overwrites it.
class TintPS final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    Form form() const override { return Form::Generic; }
    bool mayDiscard() const override { return false; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            float t[4] = {0, 0, 0, 1};
            if (ctx.samplers[0])
                ctx.samplers[0]->sample2D(span.values[VaryingTexCoord0][i][0], span.values[VaryingTexCoord0][i][1],
                                          0.0f, t);
            for (int c = 0; c < 4; ++c) colours[i][c] = t[c] * ctx.floatConstants[0][c];
        }
    }
};

// One frame: a picture drawn tinted into a target texture, that target copied, the copy drawn
// over the whole back buffer, and a blended, depth-tested rectangle on top.
struct Scene {
    static constexpr uint32_t kW = 16, kH = 8;

    std::unique_ptr<gpu::Device> device = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Texture2D> picture, target, copy;
    std::shared_ptr<gpu::Surface> depth;
    std::unique_ptr<gpu::test::Drawer> tinted, plain;
    std::shared_ptr<gpu::Query> query;

    float tint[4] = {1.0f, 0.5f, 0.75f, 1.0f};
    float rectX = 3;
    uint32_t blendOp = uint32_t(gpu::BlendOp::Add);
    uint32_t filter = uint32_t(gpu::TextureFilter::Point);
    bool scissor = false;
    float depthClear = 0.5f;
    bool counting = false;

    Scene() {
        auto& d = *device;
        EXPECT_EQ(d.createTexture(8, 8, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &picture), gpu::kOk);
        EXPECT_EQ(d.createTexture(kW, kH, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &target),
                  gpu::kOk);
        EXPECT_EQ(d.createTexture(kW, kH, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &copy),
                  gpu::kOk);
        EXPECT_EQ(d.createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
        EXPECT_EQ(d.createQuery(gpu::QueryType::Occlusion, &query), gpu::kOk);
        paintPicture(1);
        tinted = std::make_unique<gpu::test::Drawer>(d, std::make_shared<TintPS>());
        plain = std::make_unique<gpu::test::Drawer>(d);
    }

    void paintPicture(uint32_t seed) {
        gpu::LockedRect locked;
        ASSERT_TRUE(picture->lockRect(0, &locked, nullptr));
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                static_cast<uint8_t*>(locked.bits)[y * uint32_t(locked.pitch) + x] = uint8_t(seed * 17 + x * 9 + y * 29);
        picture->unlockRect(0);
    }

    void set(std::initializer_list<std::pair<RenderState, uint32_t>> states) {
        for (const auto& [s, v] : states) device->setRenderState(s, v);
    }

    // The back buffer after one frame, and the pixels the query counted (0 when not counting).
    std::pair<std::vector<Rgba8>, uint32_t> frame() {
        auto& d = *device;
        // The picture, tinted, into the left half of the cleared target.
        d.setRenderTarget(0, gpu::Device::surfaceLevel(target, 0));
        d.setDepthStencilSurface(nullptr);
        set({{RenderState::ZEnable, 0}, {RenderState::AlphaBlendEnable, 0}, {RenderState::ScissorTestEnable, 0}});
        d.clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
        tinted->bind();
        d.setTexture(0, picture);
        d.setSamplerState(0, SamplerStateType::MagFilter, filter);
        d.setSamplerState(0, SamplerStateType::MinFilter, filter);
        d.setPixelShaderConstantF(0, tint, 1);
        tinted->rect(0, 0, 8, 8, ~0u);
        // A copy of the target.
        EXPECT_EQ(d.stretchRect(*target->level(0), nullptr, *copy->level(0), nullptr, gpu::Filter::None), gpu::kOk);
        // The copy over the whole back buffer.
        d.setRenderTarget(0, d.getBackBuffer());
        d.setDepthStencilSurface(depth);
        d.clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0xFF000000u, depthClear, 0);
        d.setTexture(0, copy);
        const float one[4] = {1, 1, 1, 1};
        d.setPixelShaderConstantF(0, one, 1);
        tinted->rect(0, 0, float(kW), float(kH), ~0u);
        // A translucent rectangle, tested against the depth buffer without writing it.
        plain->bind();
        d.setTexture(0, nullptr);
        set({{RenderState::AlphaBlendEnable, 1}, {RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha)},
             {RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha)}, {RenderState::BlendOp, blendOp},
             {RenderState::ZEnable, 1}, {RenderState::ZWriteEnable, 0}, {RenderState::ZFunc, uint32_t(gpu::Compare::Less)},
             {RenderState::ScissorTestEnable, scissor ? 1u : 0u}});
        d.setScissorRect(gpu::Rect{0, 0, 6, 8});
        if (counting) query->issue(gpu::IssueBegin);
        plain->rect(rectX, 1, rectX + 6, 6, 0x80FF8000u, 0.4f);
        uint32_t counted = 0;
        if (counting) {
            query->issue(gpu::IssueEnd);
            EXPECT_EQ(query->getData(&counted, 4, 0), gpu::kOk);
        }
        return {pixelsOf(*d.getBackBuffer()), counted};
    }
};

TEST(DeviceReuse, AStillPictureIsReusedWholeAndStaysTheSame) {
    Scene scene;
    const auto first = scene.frame().first;
    std::vector<uint64_t> reused;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(scene.frame().first, first) << "frame " << i + 2;
        reused.push_back(scene.device->reusedWork());
    }
    // Within a few frames every operation is reused: the depth clear, both draws into the
    // target, the copy and the rectangle (the colour clears stay pending and are never written).
    EXPECT_EQ(reused[6] - reused[5], 5u);
    EXPECT_EQ(reused[7] - reused[6], 5u);
    // The first frame is what a device with nothing to reuse draws.
    Scene fresh;
    EXPECT_EQ(fresh.frame().first, first);
}

// The alpha test's function and reference changing while the test is off change nothing drawn:
// the picture stays reused whole.
TEST(DeviceReuse, AlphaTestStatesUnderTheTestOffDoNotStopReuse) {
    Scene scene;
    const auto first = scene.frame().first;
    for (int i = 0; i < 7; ++i) scene.frame();
    for (uint32_t i = 0; i < 4; ++i) {
        scene.set({{RenderState::AlphaFunc, uint32_t(i % 2 ? gpu::Compare::Never : gpu::Compare::Less)},
                   {RenderState::AlphaRef, 0x40 + i}});
        const uint64_t before = scene.device->reusedWork();
        EXPECT_EQ(scene.frame().first, first) << i;
        EXPECT_EQ(scene.device->reusedWork() - before, 5u) << i;
    }
}

// Each change between frames must show in the next frame exactly as a device that never drew
// the earlier frames shows it.
TEST(DeviceReuse, EveryChangedInputReachesThePicture) {
    struct Case {
        const char* what;
        void (*change)(Scene&);
    } cases[] = {
        {"picture rewritten through a lock", [](Scene& s) { s.paintPicture(2); }},
        {"picture written through its bytes",
         [](Scene& s) {
             uint8_t* bits = s.picture->level(0)->bits();
             for (uint32_t i = 0; i < 64; ++i) bits[i] = uint8_t(255 - bits[i]);
         }},
        {"pixel constant", [](Scene& s) { s.tint[1] = 0.25f; }},
        {"vertices", [](Scene& s) { s.rectX = 5; }},
        {"blend operation", [](Scene& s) { s.blendOp = uint32_t(gpu::BlendOp::Subtract); }},
        {"sampler filter", [](Scene& s) { s.filter = uint32_t(gpu::TextureFilter::Linear); }},
        {"scissor", [](Scene& s) { s.scissor = true; }},
        {"depth cleared nearer", [](Scene& s) { s.depthClear = 0.3f; }},
        {"alpha test turned on",
         [](Scene& s) {
             s.set({{RenderState::AlphaTestEnable, 1}, {RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater)},
                    {RenderState::AlphaRef, 0x90}});
         }},
        {"target written through its bytes",
         [](Scene& s) {
             // The target is cleared every frame: a write outside the device is overwritten.
             uint8_t* bits = s.target->level(0)->bits();
             bits[0] = uint8_t(~bits[0]);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene used;
        const auto before = used.frame().first;
        for (int i = 0; i < 4; ++i) used.frame();
        ASSERT_GT(used.device->reusedWork(), 0u);
        c.change(used);
        Scene fresh;
        c.change(fresh);
        const auto expected = fresh.frame().first;
        EXPECT_EQ(used.frame().first, expected);
        EXPECT_EQ(used.frame().first, expected);
        if (std::string(c.what) != "target written through its bytes") {
            EXPECT_NE(expected, before);
        }
    }
}

// A flat colour from c4 alone; declaring c4 its first constant or leaving the first at c0.
class RegisterFourPS final : public PixelProgram {
public:
    explicit RegisterFourPS(bool declaresFirst) : declaresFirst_(declaresFirst) {}
    uint32_t inputMask() const override { return 0; }
    Form form() const override { return Form::Generic; }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 0; }
    uint32_t floatConstantsRead() const override { return 5; }
    uint32_t floatConstantsFirst() const override { return declaresFirst_ ? 4 : 0; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i)
            for (int c = 0; c < 4; ++c) colours[i][c] = ctx.floatConstants[4][c];
    }

private:
    bool declaresFirst_;
};

// A draw whose program names the first constant it reads is drawn again when a constant from
// that one on changes, and reused when only those below it change; a program that names none
// is drawn again for any of them. Each picture is what a device that never drew the frames
// before shows.
TEST(DeviceReuse, ConstantsBelowTheFirstAProgramReadsDoNotStopReuse) {
    struct Frames {
        std::unique_ptr<gpu::Device> device = gpu::test::makeDevice(16, 8);
        std::unique_ptr<gpu::test::Drawer> drawer;
        float constants[5][4] = {{0.1f, 0.2f, 0.3f, 1.0f}, {}, {}, {}, {0.25f, 0.5f, 0.75f, 1.0f}};
        explicit Frames(bool declaresFirst) {
            drawer = std::make_unique<gpu::test::Drawer>(*device, std::make_shared<RegisterFourPS>(declaresFirst));
        }
        std::vector<Rgba8> frame() {
            auto& d = *device;
            d.clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
            d.setPixelShaderConstantF(0, &constants[0][0], 5);
            drawer->rect(2, 1, 11, 6, ~0u);
            return pixelsOf(*d.getBackBuffer());
        }
    };
    for (const bool declaresFirst : {true, false}) {
        SCOPED_TRACE(declaresFirst ? "first c4" : "first c0");
        Frames used(declaresFirst);
        const auto first = used.frame();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(used.frame(), first);
        uint64_t before = used.device->reusedWork();
        EXPECT_EQ(used.frame(), first);
        const uint64_t still = used.device->reusedWork() - before;
        ASSERT_GT(still, 0u);
        // Below c4: the same picture, the draw reused only where the program says so.
        used.constants[0][1] = 0.9f;
        used.constants[3][0] = 0.6f;
        before = used.device->reusedWork();
        EXPECT_EQ(used.frame(), first);
        if (declaresFirst)
            EXPECT_EQ(used.device->reusedWork() - before, still);
        else
            EXPECT_LT(used.device->reusedWork() - before, still);
        // c4 itself: drawn again, as a fresh device draws it.
        used.constants[4][0] = 1.0f;
        Frames fresh(declaresFirst);
        fresh.constants[4][0] = 1.0f;
        const auto expected = fresh.frame();
        EXPECT_NE(expected, first);
        EXPECT_EQ(used.frame(), expected);
        EXPECT_EQ(used.frame(), expected);
    }
}

TEST(DeviceReuse, DrawsUnderAnOcclusionQueryAreNeverSkipped) {
    Scene scene;
    scene.counting = true;
    const auto [picture, counted] = scene.frame();
    ASSERT_GT(counted, 0u);
    for (int i = 0; i < 4; ++i) {
        const auto [again, count] = scene.frame();
        EXPECT_EQ(count, counted);
        EXPECT_EQ(again, picture);
    }
}

TEST(DeviceReuse, ClearsOfTargetsAlreadyClearedAreReused) {
    auto d = gpu::test::makeDevice(8, 4);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF336699u, 1.0f, 0);
    const uint64_t before = d->reusedWork();
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF336699u, 1.0f, 0);
    EXPECT_EQ(d->reusedWork(), before + 1);
    // A part cleared after a whole clear, twice: the second time the target already holds it.
    const gpu::Rect part{2, 1, 5, 3};
    d->clear(1, &part, gpu::ClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF336699u, 1.0f, 0);
    d->clear(1, &part, gpu::ClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    EXPECT_EQ(d->reusedWork(), before + 2);
    const auto px = pixelsOf(*d->getBackBuffer());
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(px[y * 8 + x].b, inside ? 0xFF : 0x99) << x << "," << y;
        }
    // Another colour is cleared, not reused.
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(d->reusedWork(), before + 2);
    EXPECT_EQ(pixelsOf(*d->getBackBuffer())[0].b, 0);
}

}  // namespace

namespace {

// A copy into a destination holding the copy of where the source's changes start copies only the
// changed rectangles: bytes of the destination outside them are not written.
TEST(SurfaceChanges, AWholeCopyOfAChangedSourceCopiesOnlyTheChangedRectangles) {
    auto src = patterned(16, 8, 1);
    src->made(3, gpu::freshLabel());
    auto dst = Surface::create(16, 8, Format::A8R8G8B8);
    ASSERT_TRUE(gpu::stretchRect(*src, nullptr, *dst, nullptr, gpu::Filter::None));
    const uint64_t base = src->label();
    ASSERT_NE(src->changes(), nullptr);
    EXPECT_EQ(src->changes()->base, base);
    // The source changed inside [2, 5) x [1, 3), labelled as a draw labels it.
    uint8_t* bits = src->bits();
    for (uint32_t y = 1; y < 3; ++y)
        for (uint32_t x = 2 * 4; x < 5 * 4; ++x) bits[y * src->pitch() + x] ^= 0xFF;
    src->made(1, gpu::freshLabel());
    Surface::Changes changes;
    changes.of = src->label();
    changes.base = base;
    changes.add(gpu::Rect{2, 1, 5, 3});
    src->setChanges(changes);
    // A byte outside the rectangle, changed behind the label's back, stays: it is not copied.
    uint8_t* behind = const_cast<uint8_t*>(dst->storage());
    behind[7 * dst->pitch() + 40] ^= 0x55;
    ASSERT_TRUE(gpu::stretchRect(*src, nullptr, *dst, nullptr, gpu::Filter::None));
    const uint8_t* a = std::as_const(*src).bits();
    const uint8_t* b = std::as_const(*dst).bits();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t want = y == 7 && x == 40 ? uint8_t(a[y * src->pitch() + x] ^ 0x55) : a[y * src->pitch() + x];
            EXPECT_EQ(b[y * dst->pitch() + x], want) << x << "," << y;
        }
    // The copy starts the source's changes afresh.
    ASSERT_NE(src->changes(), nullptr);
    EXPECT_EQ(src->changes()->count, 0u);
    EXPECT_EQ(src->changes()->base, src->label());
}

TEST(SurfaceChanges, ADestinationHoldingOtherContentIsCopiedWhole) {
    auto src = patterned(16, 8, 1);
    auto dst = Surface::create(16, 8, Format::A8R8G8B8);
    ASSERT_TRUE(gpu::stretchRect(*src, nullptr, *dst, nullptr, gpu::Filter::None));
    const uint64_t base = src->label();
    drawPattern(*src, 9, 1, gpu::freshLabel());
    Surface::Changes changes;
    changes.of = src->label();
    changes.base = base;
    changes.add(gpu::Rect{0, 0, 1, 1});
    src->setChanges(changes);
    // The destination is written since the first copy: it no longer holds that copy.
    dst->bits()[0] ^= 1;
    dst->made(2, gpu::freshLabel());
    ASSERT_TRUE(gpu::stretchRect(*src, nullptr, *dst, nullptr, gpu::Filter::None));
    EXPECT_EQ(pixelsOf(*dst), pixelsOf(*src));
}

TEST(SurfaceChanges, RectanglesBeyondTheLimitAreMergedIntoOneThatCoversThem) {
    Surface::Changes c;
    const gpu::Rect rects[] = {{0, 0, 2, 2}, {10, 0, 12, 2}, {0, 10, 2, 12}, {10, 10, 12, 12}, {11, 11, 14, 13}, {0, 0, 0, 5}};
    for (const gpu::Rect& r : rects) c.add(r);
    ASSERT_EQ(c.count, Surface::kChangeRects);
    for (const gpu::Rect& r : rects) {
        if (r.left >= r.right || r.top >= r.bottom) continue;
        bool covered = false;
        for (uint32_t i = 0; i < c.count; ++i)
            covered = covered || (c.rects[i].left <= r.left && c.rects[i].top <= r.top && c.rects[i].right >= r.right &&
                                  c.rects[i].bottom >= r.bottom);
        EXPECT_TRUE(covered) << r.left << "," << r.top;
    }
    EXPECT_EQ(c.rects[3].left, 10);
    EXPECT_EQ(c.rects[3].right, 14);
}

// Draws over a target between two whole copies of it: after each copy the copy holds the target's
// bytes exactly, whatever the draws wrote and wherever.
TEST(DeviceChanges, ACopyAfterDrawsOverTheSourceEqualsTheSource) {
    using gpu::PrimitiveType;
    using gpu::RenderState;
    struct Case {
        const char* what;
        void (*draw)(gpu::Device&, gpu::test::Drawer&);
    } cases[] = {
        {"one small rectangle", [](gpu::Device&, gpu::test::Drawer& p) { p.rect(3, 2, 6, 5, 0xFF00FF00u); }},
        {"rectangles at the edges",
         [](gpu::Device&, gpu::test::Drawer& p) {
             p.rect(0, 0, 2, 16, 0xFF0000FFu);
             p.rect(30, 0, 32, 16, 0xFFFF0000u);
             p.rect(0, 15, 32, 16, 0xFF00FFFFu);
         }},
        {"more rectangles than are kept",
         [](gpu::Device&, gpu::test::Drawer& p) {
             for (int i = 0; i < 7; ++i) p.rect(float(i * 4), float(i * 2), float(i * 4 + 3), float(i * 2 + 2), 0xFF808080u + i);
         }},
        {"a triangle", [](gpu::Device&, gpu::test::Drawer& p) {
             p.draw(PrimitiveType::TriangleList, {p.at(1.3f, 1.7f, 0xFF112233u), p.at(29.6f, 3.2f, 0xFF445566u), p.at(9.5f, 14.9f, 0xFF778899u)}, 1);
         }},
        {"a triangle crossing the edges", [](gpu::Device&, gpu::test::Drawer& p) {
             p.draw(PrimitiveType::TriangleList, {p.at(-20, -5, 0xFF123456u), p.at(60, 4, 0xFF654321u), p.at(10, 40, 0xFFABCDEFu)}, 1);
         }},
        {"lines", [](gpu::Device&, gpu::test::Drawer& p) {
             p.draw(PrimitiveType::LineList, {p.at(0.5f, 0.5f, 0xFFFF00FFu), p.at(31.5f, 15.5f, 0xFFFF00FFu), p.at(3.5f, 12.5f), p.at(20.5f, 1.5f)}, 2);
         }},
        {"points", [](gpu::Device& d, gpu::test::Drawer& p) {
             d.setRenderState(RenderState::PointSize, 0x40800000u);  // 4.0f
             p.draw(PrimitiveType::PointList, {p.at(5, 5, 0xFFFFFFFFu), p.at(27, 11, 0xFF00FF00u)}, 2);
         }},
        {"wireframe and point-filled triangles", [](gpu::Device& d, gpu::test::Drawer& p) {
             d.setRenderState(RenderState::PointSize, 0x40A00000u);  // 5.0f
             d.setRenderState(RenderState::FillMode, uint32_t(gpu::FillMode::Wireframe));
             p.draw(PrimitiveType::TriangleList, {p.at(2.5f, 2.5f, 0xFF00FF00u), p.at(20.5f, 3.5f), p.at(6.5f, 13.5f)}, 1);
             d.setRenderState(RenderState::FillMode, uint32_t(gpu::FillMode::Point));
             p.draw(PrimitiveType::TriangleList, {p.at(24, 4, 0xFFFF0000u), p.at(28, 4), p.at(26, 12)}, 1);
             d.setRenderState(RenderState::FillMode, uint32_t(gpu::FillMode::Solid));
         }},
        {"blended", [](gpu::Device& d, gpu::test::Drawer& p) {
             d.setRenderState(RenderState::AlphaBlendEnable, 1);
             d.setRenderState(RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
             d.setRenderState(RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
             p.rect(4, 4, 20, 12, 0x80FF8000u);
             d.setRenderState(RenderState::AlphaBlendEnable, 0);
         }},
        {"scissored", [](gpu::Device& d, gpu::test::Drawer& p) {
             d.setRenderState(RenderState::ScissorTestEnable, 1);
             d.setScissorRect(gpu::Rect{8, 2, 12, 10});
             p.rect(0, 0, 32, 16, 0xFF0F0F0Fu);
             d.setRenderState(RenderState::ScissorTestEnable, 0);
         }},
        {"a part cleared", [](gpu::Device& d, gpu::test::Drawer& p) {
             p.rect(1, 1, 3, 3, 0xFF00FF00u);
             const gpu::Rect part{20, 4, 26, 9};
             d.clear(1, &part, gpu::ClearTarget, 0xFFABCDEFu, 1.0f, 0);
         }},
        {"written through its bytes", [](gpu::Device& d, gpu::test::Drawer& p) {
             p.rect(1, 1, 3, 3, 0xFF00FF00u);
             d.getRenderTarget(0)->bits()[200] ^= 0xFF;
             p.rect(5, 5, 7, 7, 0xFF00FF00u);
         }},
        {"the whole target, then a part", [](gpu::Device&, gpu::test::Drawer& p) {
             p.rect(0, 0, 32, 16, 0xFF204060u);
             p.rect(17, 3, 19, 9, 0xFF0000FFu);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = gpu::test::makeDevice(32, 16);
        std::shared_ptr<gpu::Texture2D> source, copy;
        ASSERT_EQ(d->createTexture(32, 16, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &source), gpu::kOk);
        ASSERT_EQ(d->createTexture(32, 16, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &copy), gpu::kOk);
        gpu::test::Drawer plain(*d);
        d->setRenderTarget(0, gpu::Device::surfaceLevel(source, 0));
        d->setRenderState(RenderState::ZEnable, 0);
        d->clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
        plain.rect(2, 2, 30, 14, 0xFF908070u);
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(d->stretchRect(*source->level(0), nullptr, *copy->level(0), nullptr, gpu::Filter::None), gpu::kOk);
            EXPECT_EQ(pixelsOf(*copy->level(0)), pixelsOf(*source->level(0))) << "round " << round;
            c.draw(*d, plain);
            if (round == 1) plain.rect(10, 6, 12, 8, 0xFF0000FFu);
        }
        ASSERT_EQ(d->stretchRect(*source->level(0), nullptr, *copy->level(0), nullptr, gpu::Filter::None), gpu::kOk);
        EXPECT_EQ(pixelsOf(*copy->level(0)), pixelsOf(*source->level(0)));
        EXPECT_NE(pixelsOf(*copy->level(0)), std::vector<Rgba8>(32 * 16, pixelsOf(*copy->level(0))[0]));
    }
}

}  // namespace

// ---- runs of draws over one start --------------------------------------------------------------

namespace {

// A still scene of more draws than a surface keeps copies: a clear of colour and depth, then
// overlapping depth-tested rectangles, as a lit scene draws its shapes after its clear. Each
// frame's back buffer and depth are compared with a device that draws the same frame alone.
struct StillScene {
    static constexpr uint32_t kW = 80, kH = 48, kDraws = 7;
    // A scene may be given up to this many draws (a figure of many parts among a few shapes).
    static constexpr uint32_t kMaxDraws = 20;

    std::unique_ptr<gpu::Device> device = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Surface> depth;
    std::unique_ptr<gpu::test::Drawer> drawer, quad;
    uint32_t clearColour = 0xFF203040u;
    float x[kMaxDraws], z[kMaxDraws];
    uint32_t colour[kMaxDraws];
    uint32_t draws = kDraws;
    float drawWidth = 12, drawHeight = 14;
    // The run's start: a clear, or an opaque quad over the whole target. After the run, lines
    // of small draws that change every frame (a status line's figures), each frame's own.
    bool quadStart = false;
    uint32_t changingDraws = 0, frameNumber = 0;
    // Before the run, whole pictures of their own drawn into the same target (other passes
    // using it in between).
    uint32_t otherPictures = 0;

    StillScene() {
        EXPECT_EQ(device->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
        // The quad's program writes its vertex colour whatever the target holds.
        quad = std::make_unique<gpu::test::Drawer>(
            *device, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                              gpu::findPixelProgram(gpu::kVertexColourPS)));
        drawer = std::make_unique<gpu::test::Drawer>(*device);
        for (uint32_t k = 0; k < kMaxDraws; ++k) {
            x[k] = float(k * 5 % 68);
            z[k] = 0.9f - 0.1f * float(k % 4);
            colour[k] = 0xFF000000u | (k * 0x2F5A13u & 0xFFFFFFu);
        }
    }

    std::pair<std::vector<Rgba8>, std::vector<uint32_t>> frame() {
        auto& d = *device;
        d.setRenderTarget(0, d.getBackBuffer());
        d.setDepthStencilSurface(depth);
        d.clear(0, nullptr, (quadStart ? 0u : gpu::ClearTarget) | gpu::ClearZBuffer | gpu::ClearStencil, clearColour,
                1.0f, 0);
        for (uint32_t k = 0; k < otherPictures; ++k) {
            quad->bind();
            d.setRenderState(RenderState::ZEnable, 0);
            quad->rect(0, 0, float(kW), float(kH), 0xFF000000u | (0x406080u + k * 0x101010u));
        }
        if (quadStart) {
            quad->bind();
            d.setRenderState(RenderState::ZEnable, 0);
            quad->rect(0, 0, float(kW), float(kH), clearColour);
        }
        drawer->bind();
        d.setRenderState(RenderState::ZEnable, 1);
        d.setRenderState(RenderState::ZWriteEnable, 1);
        d.setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::Less));
        for (uint32_t k = 0; k < draws; ++k)
            drawer->rect(x[k], float(k % 3) * 4, x[k] + drawWidth, float(k % 3) * 4 + drawHeight, colour[k], z[k]);
        ++frameNumber;
        d.setRenderState(RenderState::ZEnable, 0);
        for (uint32_t k = 0; k < changingDraws; ++k)
            drawer->rect(float(k * 3), float(kH - 3), float(k * 3 + 2), float(kH - 1),
                         0xFF000000u | (frameNumber * 0x010203u + k * 0x30405u));
        std::vector<uint32_t> depths;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t c = 0; c < kW; ++c) depths.push_back(depth->depthAt(c, y));
        return {pixelsOf(*d.getBackBuffer()), depths};
    }
};

}  // namespace

namespace {

// Frames of a still scene after its first, each checked against the first: the device's count
// of reused work after each. A draw is named by what it is made from once it comes again, after
// the draw before it, so a run of n draws is known after about 2n frames.
std::vector<uint64_t> stillFramesAfter(StillScene& scene,
                                       const std::pair<std::vector<Rgba8>, std::vector<uint32_t>>& first) {
    const int frames = 2 * int(scene.draws) + 4;
    std::vector<uint64_t> reused;
    for (int i = 0; i < frames; ++i) {
        EXPECT_TRUE(scene.frame() == first) << "frame " << i + 2;
        reused.push_back(scene.device->reusedWork());
    }
    return reused;
}

}  // namespace

// A still run of more draws than kept copies, and one of more draws into one target than a
// frame's sixteen writes (a figure drawn part by part among the shapes, with the clears, the
// passes before and the status line): every draw of the last frames is taken from the steps
// kept, besides the clears.
TEST(DeviceReuse, AStillSceneIsReusedDrawByDraw) {
    for (const uint32_t draws : {StillScene::kDraws, StillScene::kMaxDraws}) {
        SCOPED_TRACE(draws);
        StillScene scene;
        scene.draws = draws;
        const auto first = scene.frame();
        const std::vector<uint64_t> reused = stillFramesAfter(scene, first);
        const size_t n = reused.size();
        EXPECT_GE(reused[n - 1] - reused[n - 2], uint64_t(draws));
        EXPECT_GE(reused[n - 2] - reused[n - 3], uint64_t(draws));
        StillScene fresh;
        fresh.draws = draws;
        EXPECT_TRUE(fresh.frame() == first);
    }
}

// A run of draws whose steps together need far more room than a surface gives them: the steps
// made first stay, so that every frame takes the same part of the run from them (and draws the
// rest), instead of each new step pushing out the one the next frame needs first.
TEST(DeviceReuse, AStillRunLongerThanTheRoomForStepsKeepsItsFirstSteps) {
    StillScene scene;
    scene.draws = StillScene::kMaxDraws;
    scene.drawWidth = 40;
    scene.drawHeight = 40;
    const std::vector<uint64_t> reused = stillFramesAfter(scene, scene.frame());
    const size_t n = reused.size();
    // Besides the two clears, at least one draw a frame, and the same number each frame.
    const uint64_t last = reused[n - 1] - reused[n - 2];
    EXPECT_GE(last, 3u);
    EXPECT_LT(last, uint64_t(scene.draws));
    EXPECT_EQ(reused[n - 2] - reused[n - 3], last);
}

// A run that starts from a quad over the whole target (a clear drawn as a quad) is taken from
// the steps kept as well, with draws that change every frame after it (a status line over a
// still scene), so that the target's content at the end of a frame is never seen again, and
// other pictures drawn whole into the same target before it, more than the copies kept.
TEST(DeviceReuse, AStillSceneUnderChangingDrawsIsReusedFromAQuadStart) {
    StillScene scene;
    scene.quadStart = true;
    scene.changingDraws = 3;
    scene.otherPictures = 3;
    constexpr int kFrames = 2 * int(StillScene::kDraws) + 6;
    uint64_t before = 0;
    for (int i = 1; i <= kFrames; ++i) {
        before = scene.device->reusedWork();
        StillScene alone;
        alone.quadStart = true;
        alone.changingDraws = 3;
        alone.otherPictures = 3;
        alone.frameNumber = scene.frameNumber;  // the same figures as this frame's
        EXPECT_TRUE(scene.frame() == alone.frame()) << "frame " << i;
    }
    // The other pictures, the start and every draw of the run, besides the depth clear.
    EXPECT_GE(scene.device->reusedWork() - before, uint64_t(StillScene::kDraws) + 4);
    // More changing draws a frame than the latest writes remember: the run stays known by the
    // steps kept.
    scene.changingDraws = 24;
    for (int i = 1; i <= 4; ++i) {
        before = scene.device->reusedWork();
        StillScene alone;
        alone.quadStart = true;
        alone.changingDraws = 24;
        alone.otherPictures = 3;
        alone.frameNumber = scene.frameNumber;
        EXPECT_TRUE(scene.frame() == alone.frame()) << "frame " << i << " with more changing draws";
    }
    EXPECT_GE(scene.device->reusedWork() - before, uint64_t(StillScene::kDraws) + 1);
}

// A change at any draw of the run, or of its start, shows as a device that drew only the
// changed frame shows it: the steps before the change are copied, the rest drawn.
TEST(DeviceReuse, AStillSceneChangedAtAnyDrawShowsTheChange) {
    struct Case {
        const char* what;
        void (*change)(StillScene&);
    } cases[] = {
        {"clear colour", [](StillScene& s) { s.clearColour = 0xFF405060u; }},
        {"first draw's colour", [](StillScene& s) { s.colour[0] = 0xFFFFFFFFu; }},
        {"a middle draw moved", [](StillScene& s) { s.x[3] += 2; }},
        {"the last draw nearer", [](StillScene& s) { s.z[StillScene::kDraws - 1] = 0.1f; }},
        {"one draw fewer", [](StillScene& s) { s.draws = StillScene::kDraws - 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StillScene used;
        const auto before = used.frame();
        for (uint32_t i = 0; i < 2 * StillScene::kDraws + 2; ++i) used.frame();
        const uint64_t reused = used.device->reusedWork();
        used.frame();
        ASSERT_GE(used.device->reusedWork() - reused, uint64_t(StillScene::kDraws));
        c.change(used);
        StillScene fresh;
        c.change(fresh);
        const auto expected = fresh.frame();
        EXPECT_FALSE(expected == before);
        EXPECT_TRUE(used.frame() == expected);
        EXPECT_TRUE(used.frame() == expected);
        // And back to the first scene.
        StillScene again;
        used.clearColour = again.clearColour;
        used.draws = again.draws;
        for (uint32_t k = 0; k < StillScene::kDraws; ++k)
            used.x[k] = again.x[k], used.z[k] = again.z[k], used.colour[k] = again.colour[k];
        EXPECT_TRUE(used.frame() == before);
    }
}

// A light program reads no sampler (the forward ones) or only its own (the deferred ones read
// the G-buffer and depth): a texture left bound in a slot it does not read, rewritten every
// frame (a movie's picture), leaves its draw reused; one it reads reaches the picture.
TEST(DeviceReuse, LightDrawsAreKeyedByTheSamplersTheyRead) {
    for (const char* name : {"LightForwardInfinitePS", "LightDeferredInfinitePS"}) {
        SCOPED_TRACE(name);
        const bool readsSampler0 = std::string(name).find("Deferred") != std::string::npos;
        const gpu::PixelProgram* program = gpu::findPixelProgram(name);
        ASSERT_NE(program, nullptr);
        auto run = [&](uint32_t firstFrame, uint32_t lastFrame, uint64_t* reusedLast) {
            auto d = gpu::test::makeDevice(16, 8);
            std::shared_ptr<gpu::Texture2D> texture;
            EXPECT_EQ(d->createTexture(16, 8, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
            gpu::test::Drawer drawer(*d, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(), program));
            // The light: an infinite one from above, white; the ambient block's constant term.
            float constants[24][4] = {};
            constants[1][1] = -1.0f;
            constants[2][0] = constants[2][1] = constants[2][2] = 1.0f;
            for (uint32_t r = 12; r < 24; ++r) constants[r][3] = 0.25f;
            d->setPixelShaderConstantF(0, &constants[0][0], 24);
            std::vector<Rgba8> last;
            uint64_t before = 0;
            for (uint32_t f = firstFrame; f <= lastFrame; ++f) {
                gpu::LockedRect locked;
                EXPECT_TRUE(texture->lockRect(0, &locked, nullptr));
                for (uint32_t y = 0; y < 8; ++y)
                    for (uint32_t x = 0; x < 64; ++x)
                        static_cast<uint8_t*>(locked.bits)[y * uint32_t(locked.pitch) + x] = uint8_t(f * 40 + x * 3 + y);
                texture->unlockRect(0);
                d->setTexture(0, texture);
                before = d->reusedWork();
                d->clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0);
                drawer.rect(2, 1, 14, 7, 0xFFC08040u);
                last = pixelsOf(*d->getBackBuffer());
            }
            *reusedLast = d->reusedWork() - before;
            return last;
        };
        uint64_t reused = 0, unused = 0;
        const auto longRun = run(1, 6, &reused);
        const auto alone = run(6, 6, &unused);
        EXPECT_TRUE(longRun == alone) << "the last frame as a device that drew it alone";
        // The draw is taken from the target's bytes (the clear before it is then never written)
        // only where the texture is not read.
        EXPECT_EQ(reused, readsSampler0 ? 0u : 1u);
    }
}
