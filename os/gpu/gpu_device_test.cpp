// The graphics device: resources, state, the per-pixel stages, targets and copies, instancing,
// queries, presentation, the lost device, determinism and a golden image.
#include "os/gpu/gpu_device.h"

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_shader.h"
#include "os/memory/heap_count.h"
#include "os/window/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using gpu::Blend;
using gpu::BlendOp;
using gpu::Compare;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::Rgba8;
using gpu::StencilOp;
using gpu::test::Drawer;
using gpu::test::Vertex;

// Additive blending (one, one) over a black target.
void additive(gpu::Device& d) {
    // Source and destination both count in full, so each later draw adds its colour to what the
    // pixel holds and the sum tells how many draws reached it. With draws of red 0x10 a pixel
    // covered once reads 16 and one covered twice reads 32, which is how the viewport and scissor
    // test counts coverage.
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, uint32_t(Blend::One));
    d.setRenderState(RenderState::DestBlend, uint32_t(Blend::One));
    // The sums start from zero with alpha 255. A clear is confined to the viewport, so this has to
    // run while the viewport still spans the target; the pixels outside a later, smaller viewport
    // then hold a known black.
    d.clear(0, nullptr, gpu::ClearTarget, 0xFF000000, 1.0f, 0);
}

// ASSERT_EQ returns from this helper and not from the test that called it: at the first refused
// state the later pairs are left unset, the failure is recorded, and the caller goes on. The
// helper returns void because ASSERT macros need that. States are applied in list order, so a
// state named twice ends with its last value.
void setStates(gpu::Device& d, std::initializer_list<std::pair<RenderState, uint32_t>> states) {
    for (auto [s, v] : states) ASSERT_EQ(d.setRenderState(s, v), gpu::kOk);
}

// ---- creation and resources ------------------------------------------------------------------

TEST(DeviceCreate, ReportsShaderModelThreeAndNoMultisampling) {
    // The capabilities and the format checks are free functions, answered before a device exists.
    // The test therefore creates none and compares the answers with constants.
    const gpu::Caps caps = gpu::deviceCaps();
    EXPECT_EQ(caps.vertexShaderVersion, 0xFFFE0300u);
    EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0300u);
    EXPECT_EQ(caps.maxStreams, 4u);
    EXPECT_EQ(caps.numSimultaneousRTs, 4u);
    EXPECT_TRUE(caps.devCaps & gpu::DevCapsPureDevice);
    EXPECT_FALSE(caps.textureCaps & gpu::TextureCapsPow2);
    // The same question is put with four samples and with zero, so the refusal is shown to come
    // from the sample count and not from the format or the windowed flag. The null last argument
    // shows that the caller need not take the further answer.
    EXPECT_EQ(gpu::checkDeviceMultiSampleType(Format::A8R8G8B8, true, 4, nullptr), gpu::kErrNotAvailable);
    EXPECT_EQ(gpu::checkDeviceMultiSampleType(Format::A8R8G8B8, true, 0, nullptr), gpu::kOk);
    // The three checks that follow keep the adapter format and vary use, resource type and format:
    // a depth format as a depth surface and a half-float format as a target texture are accepted,
    // while a block-compressed format as a target is refused.
    EXPECT_EQ(gpu::checkDeviceFormat(Format::X8R8G8B8, gpu::UsageDepthStencil, gpu::ResourceType::Surface,
                                     Format::D24S8),
              gpu::kOk);
    EXPECT_EQ(gpu::checkDeviceFormat(Format::X8R8G8B8, gpu::UsageRenderTarget, gpu::ResourceType::Texture,
                                     Format::A16B16G16R16F),
              gpu::kOk);
    EXPECT_EQ(gpu::checkDeviceFormat(Format::X8R8G8B8, gpu::UsageRenderTarget, gpu::ResourceType::Texture,
                                     Format::DXT1),
              gpu::kErrNotAvailable);
    EXPECT_EQ(gpu::checkDeviceFormat(Format::X8R8G8B8, 0, gpu::ResourceType::Surface, gpu::Format(0x52325642)),
              gpu::kErrNotAvailable);  // "R2VB" is not a format here
    gpu::DisplayMode mode{};
    // A count above zero is asserted first because index 0 is read next. Valid indices run from 0
    // to the count less one, so asking for the count itself is the first index past the end and
    // must be refused.
    ASSERT_GT(gpu::adapterModeCount(Format::X8R8G8B8), 0u);
    EXPECT_EQ(gpu::enumAdapterModes(Format::X8R8G8B8, 0, &mode), gpu::kOk);
    EXPECT_EQ(gpu::enumAdapterModes(Format::X8R8G8B8, gpu::adapterModeCount(Format::X8R8G8B8), &mode),
              gpu::kErrInvalidCall);
}

TEST(DeviceCreate, RefusesWhatItCannotMake) {
    // One creation attempt: the parameters handed in and the result wanted. The name is printed
    // with a failure, since the loop below runs every row through the same two expectations.
    struct Case {
        const char* name;
        gpu::PresentParameters params;
        gpu::Result expected;
    };
    gpu::PresentParameters ok;
    ok.backBufferWidth = 16;
    ok.backBufferHeight = 8;
    // Copies the working 16 x 8 parameters and applies one change, so each refused row differs
    // from the accepted "fine" row in a single field and a refusal can be put down to that field.
    // It returns a copy, and the base set stays as it was for the next row.
    auto with = [&](auto change) {
        gpu::PresentParameters p = ok;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"fine", ok, gpu::kOk},
        {"multisampled", with([](auto& p) { p.multiSampleType = 4; }), gpu::kErrNotAvailable},
        {"no size, no window", with([](auto& p) { p.backBufferWidth = 0; }), gpu::kErrInvalidCall},
        {"depth format back buffer", with([](auto& p) { p.backBufferFormat = Format::D24S8; }), gpu::kErrInvalidCall},
        {"unknown format means X8R8G8B8", with([](auto& p) { p.backBufferFormat = Format::Unknown; }), gpu::kOk},
    };
    for (const Case& c : cases) {
        // The result starts as success, so a creation that fails without writing it would be
        // caught by the first expectation. The second ties the pointer to the result: a device
        // comes back exactly when the expected result is kOk.
        gpu::Result r = gpu::kOk;
        auto d = gpu::Device::create(c.params, 0, &r);
        EXPECT_EQ(r, c.expected) << c.name;
        EXPECT_EQ(d != nullptr, c.expected == gpu::kOk) << c.name;
    }
    // The table shows that an unknown back buffer format is accepted; this second device shows
    // which format it turned into. It also leaves out the result pointer, which creation allows.
    auto d = gpu::Device::create(with([](auto& p) { p.backBufferFormat = Format::Unknown; }), 0);
    EXPECT_EQ(d->getBackBuffer()->format(), Format::X8R8G8B8);
}

TEST(DeviceCreate, AutomaticDepthBufferIsBoundAndEnablesZ) {
    gpu::PresentParameters p;
    p.backBufferWidth = 8;
    p.backBufferHeight = 8;
    // The depth format is left at the default of the parameter block, and the test expects D24S8
    // to come of it. The surface has to be bound already, with no call to setDepthStencilSurface,
    // and depth testing has to be on from the start.
    p.enableAutoDepthStencil = true;
    auto d = gpu::Device::create(p, 0);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->getDepthStencilSurface());
    EXPECT_EQ(d->getDepthStencilSurface()->format(), Format::D24S8);
    EXPECT_EQ(d->getRenderState(RenderState::ZEnable), 1u);
}

// Follows one 64-byte buffer through its lock states. The calls build on each other: a refused
// lock must leave the buffer unlocked, or the next lock, which is expected to succeed, would fail.
TEST(DeviceResources, BuffersLockWithinTheirSizeOnce) {
    auto d = gpu::test::makeDevice(4, 4);
    std::shared_ptr<gpu::VertexBuffer> vb;
    ASSERT_EQ(d->createVertexBuffer(64, gpu::UsageDynamic | gpu::UsageWriteOnly, gpu::Pool::Default, &vb), gpu::kOk);
    void* p = nullptr;
    // Offset 60 and size 8 end at byte 68, beyond the 64 the buffer has. The offset alone lies
    // inside, so it is the sum that has to be checked.
    EXPECT_EQ(vb->lock(60, 8, &p, 0), gpu::kErrInvalidCall);  // past the end
    // Size 0 does not mean an empty range: the lock is granted and yields a pointer at the offset,
    // here 16 bytes into the data. The flags are recorded as given and can be read back
    // afterwards.
    ASSERT_EQ(vb->lock(16, 0, &p, gpu::LockDiscard), gpu::kOk);
    EXPECT_EQ(p, vb->data() + 16);
    EXPECT_EQ(vb->lastLockFlags(), uint32_t(gpu::LockDiscard));
    EXPECT_EQ(vb->lock(0, 0, &p, 0), gpu::kErrInvalidCall);  // already locked
    EXPECT_EQ(vb->unlock(), gpu::kOk);
    // A second unlock finds no lock open and is refused, so locks and unlocks have to pair up one
    // to one.
    EXPECT_EQ(vb->unlock(), gpu::kErrInvalidCall);
    std::shared_ptr<gpu::IndexBuffer> ib;
    // A length of zero is refused for an index buffer. The next call asks for 12 bytes of 32-bit
    // indices, and the index size then reads as 4 bytes.
    EXPECT_EQ(d->createIndexBuffer(0, 0, gpu::IndexFormat::Index16, gpu::Pool::Managed, &ib), gpu::kErrInvalidCall);
    ASSERT_EQ(d->createIndexBuffer(12, 0, gpu::IndexFormat::Index32, gpu::Pool::Managed, &ib), gpu::kOk);
    EXPECT_EQ(ib->indexSize(), 4u);
}

TEST(DeviceResources, DeclarationsRejectBadElements) {
    auto d = gpu::test::makeDevice(4, 4);
    std::shared_ptr<gpu::VertexDeclaration> decl;
    using gpu::VertexElement;
    // An element lists its stream, byte offset, type, a method left at 0, its usage and its usage
    // index; kDeclEnd closes the list and is not counted, so three elements are reported. The good
    // list leaves stream 2 out, which shows that streams may be skipped.
    const VertexElement good[] = {{0, 0, 2, 0, 0, 0}, {1, 0, 4, 0, 10, 0}, {3, 4, 15, 0, 5, 1}, gpu::kDeclEnd};
    ASSERT_EQ(d->createVertexDeclaration(good, &decl), gpu::kOk);
    EXPECT_EQ(decl->elements().size(), 3u);
    // Stream 4 is the first past the four the device reports, whose numbers run 0 to 3. The next
    // list fails by its type alone, and the last names usage 5 index 0 twice: the different offset
    // and type do not make the second one acceptable, because a program input is matched by usage
    // and index.
    const VertexElement badStream[] = {{4, 0, 2, 0, 0, 0}, gpu::kDeclEnd};
    const VertexElement badType[] = {{0, 0, 17, 0, 0, 0}, gpu::kDeclEnd};
    const VertexElement repeated[] = {{0, 0, 2, 0, 5, 0}, {0, 12, 1, 0, 5, 0}, gpu::kDeclEnd};
    for (const VertexElement* bad : {badStream, badType, repeated})
        EXPECT_EQ(d->createVertexDeclaration(bad, &decl), gpu::kErrInvalidCall);
}

// Records the input registers the device filled for the first vertex.
class CaptureVS final : public gpu::VertexProgram {
public:
    // The position of a binding in this list is the register number it fills and the row of
    // `captured` it lands in. There are sixteen rows, so no more than sixteen bindings may be
    // given.
    explicit CaptureVS(std::vector<gpu::VertexInputBinding> bindings) : bindings_(std::move(bindings)) {}
    std::span<const gpu::VertexInputBinding> inputs() const override { return bindings_; }
    // No varyings are announced, as the tests look at what went into the program and not at the
    // picture it makes.
    uint32_t outputMask() const override { return 0; }
    void run(const gpu::ProgramContext&, const float (*const* in)[4], uint32_t count,
             gpu::VertexOutput* out) const override {
        // Registers are copied from vertex 0 of the batch, four floats of 16 bytes each. A later
        // run overwrites them, so a test has to look at the capture after each draw and before the
        // next one.
        for (uint32_t r = 0; r < bindings_.size(); ++r) std::memcpy(captured[r], in[0][r], 16);
        // Each vertex in the batch gets w = 1, so that the division by w which follows the vertex
        // stage has a usable divisor.
        for (uint32_t i = 0; i < count; ++i) out[i].position[3] = 1.0f;
    }
    // Mutable because the device calls run through a const interface, while the capture is this
    // program's whole result.
    mutable float captured[16][4] = {};

private:
    std::vector<gpu::VertexInputBinding> bindings_;
};

// Sets a CaptureVS of these inputs and a colour pixel program on d; answers the capture.
std::shared_ptr<CaptureVS> setCaptureShaders(gpu::Device& d, std::vector<gpu::VertexInputBinding> bindings) {
    // The shader object shares ownership of this program, so the pointer handed back refers to the
    // very object the device runs and its capture can be read after a draw. Failures are noted
    // with EXPECT, since ASSERT cannot be used in a function that returns a value.
    auto vs = std::make_shared<CaptureVS>(std::move(bindings));
    std::shared_ptr<gpu::VertexShader> shader;
    std::shared_ptr<gpu::PixelShader> ps;
    EXPECT_EQ(d.createVertexShader(vs, &shader), gpu::kOk);
    EXPECT_EQ(d.createPixelShader(std::make_shared<gpu::test::ColourPS>(), &ps), gpu::kOk);
    d.setVertexShader(shader);
    d.setPixelShader(ps);
    return vs;
}

TEST(DeviceVertexFetch, EveryElementTypeDecodes) {
    // A row gives the element's bytes as they lie in the vertex buffer and the four floats the
    // register must hold. Types with fewer than four components are filled up from (0, 0, 0, 1),
    // so a two-component row ends in 0, 1.
    struct Case {
        gpu::DeclType type;
        std::vector<uint8_t> bytes;
        float expected[4];
    };
    // These two helpers turn numbers into their raw bytes in the machine's own order, the order in
    // which the vertex fetch meets them. Short and half-float rows can then be written as whole
    // 16-bit values: 0xC000 as a half float, for instance, is -2.
    auto f32 = [](std::initializer_list<float> v) {
        std::vector<uint8_t> b(v.size() * 4);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    auto u16 = [](std::initializer_list<uint16_t> v) {
        std::vector<uint8_t> b(v.size() * 2);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    // Three signed ten-bit fields are packed from the lowest bit up: 1023 reads as -1 and 512 as
    // -512. Divided by 511 the second gives about -1.002, and the table expects exactly that, so
    // the decoder must not clamp to -1.
    const uint32_t dec3 = 1023u | 512u << 10 | 5u << 20;  // -1, -512 (below -1), 5
    // Rows ending in N are scaled and the others are not: UByte4 gives 255 as 255.0 while UByte4N
    // gives 1.0. The signed 16-bit types divide by 32767, so 0x8001, which is -32767, comes out as
    // exactly -1.
    const Case cases[] = {
        {gpu::DeclType::Float1, f32({2.5f}), {2.5f, 0, 0, 1}},
        {gpu::DeclType::Float2, f32({2.5f, -1}), {2.5f, -1, 0, 1}},
        {gpu::DeclType::Float3, f32({1, 2, 3}), {1, 2, 3, 1}},
        {gpu::DeclType::Float4, f32({1, 2, 3, 4}), {1, 2, 3, 4}},
        {gpu::DeclType::D3dColor, {0x33, 0x66, 0x99, 0xCC}, {0.6f, 0.4f, 0.2f, 0.8f}},  // B, G, R, A in memory
        {gpu::DeclType::UByte4, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {gpu::DeclType::UByte4N, {0, 51, 102, 255}, {0, 0.2f, 0.4f, 1}},
        {gpu::DeclType::Short2, u16({0xFFFF, 7}), {-1, 7, 0, 1}},
        {gpu::DeclType::Short4, u16({0x8000, 1, 2, 3}), {-32768, 1, 2, 3}},
        {gpu::DeclType::Short2N, u16({32767, 0x8001}), {1, -1, 0, 1}},
        {gpu::DeclType::Short4N, u16({0, 32767, 0, 0}), {0, 1, 0, 0}},
        {gpu::DeclType::UShort2N, u16({65535, 0}), {1, 0, 0, 1}},
        {gpu::DeclType::UShort4N, u16({0, 65535, 0, 65535}), {0, 1, 0, 1}},
        {gpu::DeclType::UDec3, {0xFF, 0x03, 0, 0}, {1023, 0, 0, 1}},
        {gpu::DeclType::Dec3N,
         {uint8_t(dec3), uint8_t(dec3 >> 8), uint8_t(dec3 >> 16), uint8_t(dec3 >> 24)},
         {-1.0f / 511.0f, -512.0f / 511.0f, 5.0f / 511.0f, 1}},
        {gpu::DeclType::Float16x2, u16({0x3C00, 0xC000}), {1, -2, 0, 1}},
        {gpu::DeclType::Float16x4, u16({0x3800, 0, 0x7BFF, 0x3C00}), {0.5f, 0, 65504, 1}},
    };
    auto d = gpu::test::makeDevice(4, 4);
    // Register 0 asks for TEXCOORD3, which each declaration below supplies. Register 1 asks for a
    // normal that none of them has, so one draw checks both a decoded value and the default for an
    // absent input.
    const auto vs = setCaptureShaders(*d, {{gpu::DeclUsage::TexCoord, 3}, {gpu::DeclUsage::Normal, 0}});
    for (const Case& c : cases) {
        std::shared_ptr<gpu::VertexBuffer> vb;
        ASSERT_EQ(d->createVertexBuffer(32, 0, gpu::Pool::Managed, &vb), gpu::kOk);
        void* p = nullptr;
        vb->lock(0, 0, &p, 0);
        // The buffer is zeroed and the element is placed 4 bytes in, matching the offset in the
        // declaration. A fetch that forgot the offset would read zeroes first and miss the
        // expected values. The largest element takes 16 bytes and so ends at byte 20 of the 32.
        std::memset(p, 0, 32);
        std::memcpy(static_cast<uint8_t*>(p) + 4, c.bytes.data(), c.bytes.size());
        vb->unlock();
        // The element sits in stream 1 and not in stream 0, which has nothing set in this test, so
        // the stream number of the declaration has to be honoured as well.
        const gpu::VertexElement elements[] = {{1, 4, uint8_t(c.type), 0, uint8_t(gpu::DeclUsage::TexCoord), 3},
                                               gpu::kDeclEnd};
        std::shared_ptr<gpu::VertexDeclaration> decl;
        ASSERT_EQ(d->createVertexDeclaration(elements, &decl), gpu::kOk);
        d->setVertexDeclaration(decl);
        d->setStreamSource(1, vb, 0, 32);
        // One point is enough to make the vertex program run once; what it leaves on the target is
        // not looked at.
        ASSERT_EQ(d->drawPrimitive(PrimitiveType::PointList, 0, 1), gpu::kOk);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(vs->captured[0][i], c.expected[i]) << int(c.type) << "[" << i << "]";
        // A register the declaration lacks reads (0, 0, 0, 1).
        EXPECT_EQ(vs->captured[1][3], 1.0f);
        EXPECT_EQ(vs->captured[1][0], 0.0f);
    }
}

// Normalised byte elements read every value as the division by 255 rounds it, bit for bit, each
// byte in its own channel (D3DCOLOR's blue, green, red, alpha in memory).
TEST(DeviceVertexFetch, EveryByteValueOfNormalisedBytesReadsAsItsDivision) {
    auto d = gpu::test::makeDevice(4, 4);
    const auto vs = setCaptureShaders(*d, {{gpu::DeclUsage::Color, 0}});
    std::shared_ptr<gpu::VertexBuffer> vb;
    ASSERT_EQ(d->createVertexBuffer(16, 0, gpu::Pool::Managed, &vb), gpu::kOk);
    // Both types are put through the same bytes. They differ in the order in which memory reaches
    // the register, which the expected value below takes into account.
    for (auto type : {gpu::DeclType::D3dColor, gpu::DeclType::UByte4N}) {
        const gpu::VertexElement elements[] = {{0, 0, uint8_t(type), 0, uint8_t(gpu::DeclUsage::Color), 0},
                                               gpu::kDeclEnd};
        std::shared_ptr<gpu::VertexDeclaration> decl;
        ASSERT_EQ(d->createVertexDeclaration(elements, &decl), gpu::kOk);
        d->setVertexDeclaration(decl);
        for (uint32_t v = 0; v < 256; ++v) {
            // Channel k holds value v + 67 k.
            uint8_t bytes[4];
            // The cast wraps at 256, so for v = 200 the bytes are 200, 11, 78 and 145. The steps
            // of 67, 134 and 201 are distinct and not zero, so the four channels hold four
            // different bytes for each v, and a swapped channel cannot pass unnoticed.
            for (uint32_t k = 0; k < 4; ++k) bytes[k] = uint8_t(v + 67 * k);
            void* p = nullptr;
            // The same buffer is rewritten for each value while declaration and shaders stay as
            // they are, so each draw must fetch the bytes that were put in just before it.
            vb->lock(0, 0, &p, 0);
            std::memcpy(p, bytes, 4);
            vb->unlock();
            d->setStreamSource(0, vb, 0, 16);
            ASSERT_EQ(d->drawPrimitive(PrimitiveType::PointList, 0, 1), gpu::kOk);
            // For each register component, the memory byte it comes from: red is byte 2, green
            // byte 1, blue byte 0 and alpha byte 3. UByte4N takes its bytes in memory order and
            // skips this table.
            static constexpr int kD3dColorByte[4] = {2, 1, 0, 3};
            for (int c = 0; c < 4; ++c) {
                const uint8_t byte = bytes[type == gpu::DeclType::D3dColor ? kD3dColorByte[c] : c];
                const volatile float divisor = 255.0f;  // divided as the program runs, not folded
                const float expected = float(byte) / divisor;
                // The bit patterns are compared, not the numbers, so a result off by one unit in
                // the last place fails. That rules out multiplying by a rounded 1 / 255 wherever
                // that gives another last bit than the division.
                EXPECT_EQ(std::bit_cast<uint32_t>(vs->captured[0][c]), std::bit_cast<uint32_t>(expected))
                    << int(type) << " value " << int(byte) << " channel " << c;
            }
        }
    }
}

TEST(DeviceVertexFetch, ReadsPastTheBufferGiveDefaultsAndIndexRangeIsChecked) {
    auto d = gpu::test::makeDevice(4, 4);
    auto vs = std::make_shared<CaptureVS>(std::vector<gpu::VertexInputBinding>{{gpu::DeclUsage::Position, 0}});
    std::shared_ptr<gpu::VertexShader> shader;
    std::shared_ptr<gpu::PixelShader> ps;
    d->createVertexShader(vs, &shader);
    d->createPixelShader(std::make_shared<gpu::test::ColourPS>(), &ps);
    d->setVertexShader(shader);
    d->setPixelShader(ps);
    const gpu::VertexElement elements[] = {{0, 0, uint8_t(gpu::DeclType::Float4), 0, 0, 0}, gpu::kDeclEnd};
    std::shared_ptr<gpu::VertexDeclaration> decl;
    d->createVertexDeclaration(elements, &decl);
    d->setVertexDeclaration(decl);
    std::shared_ptr<gpu::VertexBuffer> vb;
    d->createVertexBuffer(16, 0, gpu::Pool::Managed, &vb);
    d->setStreamSource(0, vb, 0, 16);
    // A value the fetch could not produce here is planted first. If the draw skipped the vertex
    // program, the 9 would still be there, and the zero expected below could not be taken from an
    // earlier state.
    vs->captured[0][0] = 9.0f;
    EXPECT_EQ(d->drawPrimitive(PrimitiveType::PointList, 5, 1), gpu::kOk);  // vertex 5 of a 1-vertex buffer
    EXPECT_EQ(vs->captured[0][0], 0.0f);
    EXPECT_EQ(vs->captured[0][3], 1.0f);
    std::shared_ptr<gpu::IndexBuffer> ib;
    // Six bytes hold three 16-bit indices, exactly one triangle. Starting at index 1 would need
    // indices 1 to 3, one more than there are, and the draw is refused; starting at 0 fits.
    // Vertices past the buffer, by contrast, are allowed and read as defaults.
    d->createIndexBuffer(6, 0, gpu::IndexFormat::Index16, gpu::Pool::Managed, &ib);
    d->setIndices(ib);
    EXPECT_EQ(d->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 1, 1, 1), gpu::kErrInvalidCall);
    EXPECT_EQ(d->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 1, 0, 1), gpu::kOk);
}

// Position moved by c0.xy, COLOR0 times c1.
class OffsetVS final : public gpu::VertexProgram {
public:
    // The inputs are declared in a fixed order, and run reads them by that order: in[i][0] is the
    // position, in[i][1] the colour and in[i][2] the texture coordinate.
    std::span<const gpu::VertexInputBinding> inputs() const override { return kInputs; }
    uint32_t outputMask() const override {
        return gpu::varyingBit(gpu::VaryingColor0) | gpu::varyingBit(gpu::VaryingTexCoord0);
    }
    void run(const gpu::ProgramContext& ctx, const float (*const* in)[4], uint32_t count,
             gpu::VertexOutput* out) const override {
        // The offset is added to the clip position before the division by w. With w = 1 on a
        // target 64 pixels wide, 2/64 of a unit moves a vertex by one pixel, so the offset of
        // 0.125 used below moves the lines by four.
        const float(*c)[4] = ctx.floatConstants;
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(out[i].position, in[i][0], 16);
            out[i].position[0] += c[0][0];
            out[i].position[1] += c[0][1];
            // The tint works on each channel by itself, so a constant of (1, 0.5, 1, 1) halves
            // green and leaves the rest as it is. Both constants shape the output, so vertex
            // results computed with other constants cannot stand in for these.
            for (int k = 0; k < 4; ++k) out[i].varying[gpu::VaryingColor0][k] = in[i][1][k] * c[1][k];
            std::memcpy(out[i].varying[gpu::VaryingTexCoord0], in[i][2], 16);
        }
    }

private:
    static constexpr gpu::VertexInputBinding kInputs[] = {
        {gpu::DeclUsage::Position, 0}, {gpu::DeclUsage::Color, 0}, {gpu::DeclUsage::TexCoord, 0}};
};

// Hundreds of lines drawn again and again (as the game's scale, frame after frame) from a
// vertex buffer, with what may change between two draws.
struct RepeatedLines {
    // Three hundred lines make 600 vertices. That lies above the 512 from which the device keeps
    // memos of large draws, so the scenes here exercise that reuse.
    static constexpr uint32_t kLines = 300;
    // The device has to be declared before `draw`, which is built from it: members are initialised
    // in the order of declaration and destroyed in the reverse order, so the drawer goes first at
    // the end too.
    std::unique_ptr<gpu::Device> d = gpu::test::makeDevice(64, 64, Format::A8R8G8B8);
    Drawer draw{*d};
    std::shared_ptr<gpu::VertexShader> offset, pass;
    std::vector<Vertex> lines;
    uint32_t first = 0;  // the lines' first vertex in the buffer
    bool indexed = false;  // drawn through an index list, the lines in the other order
    bool rotated = false;  // or from the second line on in order, the first last
    // Row 0 is the offset and row 1 the tint that OffsetVS reads as c0 and c1. The starting values
    // leave position and colour unchanged.
    float constants[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};

    RepeatedLines() {
        EXPECT_EQ(d->createVertexShader(std::make_shared<OffsetVS>(), &offset), gpu::kOk);
        EXPECT_EQ(d->createVertexShader(std::make_shared<gpu::test::PassVS>(), &pass), gpu::kOk);
        d->setVertexShader(offset);
        // The sequence starts from a fixed seed, so each scene built has the same colours as every
        // other one. The tests depend on this: a fresh scene has to be comparable pixel by pixel
        // with one that has been drawn many times.
        uint32_t seed = 5;
        for (uint32_t i = 0; i < kLines; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float y = float(i % 60) + 2.5f, x0 = float(i % 7), x1 = 20.0f + float(i % 40);
            lines.push_back(draw.at(x0, y, seed | 0xFF000000u, 0.25f, 0.5f));
            lines.push_back(draw.at(x1, y, seed | 0xFF000000u, 0.75f, 0.5f));
        }
    }
    // Draws the scene as it stands: clears, uploads the vertices and constants, then draws with or
    // without an index list. A new vertex buffer is made each time, so two equal frames have equal
    // bytes but not the same buffer object.
    void frame() {
        // The whole target cleared, whatever the viewport.
        const gpu::Viewport viewport = d->getViewport();
        EXPECT_EQ(d->setViewport(gpu::Viewport{0, 0, 64, 64, 0.0f, 1.0f}), gpu::kOk);
        EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget, 0xFF000000u, 1.0f, 0), gpu::kOk);
        EXPECT_EQ(d->setViewport(viewport), gpu::kOk);
        // Blank vertices lie before the lines, as many as `first` says, and three more lie after
        // them. Moving `first` therefore shifts the same lines to another place in the buffer
        // without changing what is drawn.
        std::vector<Vertex> bytes(first + lines.size() + 3, Vertex{});
        std::copy(lines.begin(), lines.end(), bytes.begin() + first);
        std::shared_ptr<gpu::VertexBuffer> vb;
        EXPECT_EQ(d->createVertexBuffer(uint32_t(bytes.size() * sizeof(Vertex)), 0, gpu::Pool::Managed, &vb), gpu::kOk);
        void* p = nullptr;
        EXPECT_EQ(vb->lock(0, 0, &p, 0), gpu::kOk);
        std::memcpy(p, bytes.data(), bytes.size() * sizeof(Vertex));
        vb->unlock();
        d->setStreamSource(0, vb, 0, sizeof(Vertex));
        // Both constant registers are sent each frame, whether or not they changed, straight from
        // the two rows of the array.
        d->setVertexShaderConstantF(0, &constants[0][0], 2);
        if (!indexed) {
            EXPECT_EQ(d->drawPrimitive(PrimitiveType::LineList, first, kLines), gpu::kOk);
            return;
        }
        std::vector<uint16_t> order;
        for (uint32_t j = 0; j < kLines; ++j) {
            const uint32_t k = rotated ? (j + 1) % kLines : kLines - 1 - j;
            order.insert(order.end(), {uint16_t(2 * k), uint16_t(2 * k + 1)});
        }
        std::shared_ptr<gpu::IndexBuffer> ib;
        EXPECT_EQ(d->createIndexBuffer(uint32_t(order.size() * 2), 0, gpu::IndexFormat::Index16, gpu::Pool::Managed, &ib),
                  gpu::kOk);
        EXPECT_EQ(ib->lock(0, 0, &p, 0), gpu::kOk);
        std::memcpy(p, order.data(), order.size() * 2);
        ib->unlock();
        d->setIndices(ib);
        // The indices count from the first line and `first` is passed as the base vertex, so the
        // same index list serves wherever the lines lie in the buffer. The vertex range spans all
        // 600 line vertices.
        EXPECT_EQ(d->drawIndexedPrimitive(PrimitiveType::LineList, int32_t(first), 0, 2 * kLines, 0, kLines), gpu::kOk);
    }
};

// The steps build on one another: each is applied to a scene that has had all the steps before it.
// Some change the vertices, some the way they are reached, some the state around them, and those
// that change nothing ask for the same frame again. XOR with a mask flips the chosen colour bytes,
// so the new colour always differs from the old.
const gpu::test::SceneStep<RepeatedLines> kLinesChanges[] = {
    {"nothing", [](RepeatedLines&) {}},
    {"again", [](RepeatedLines&) {}},
    // The last lines lie over the others.
    {"a vertex's colour", [](RepeatedLines& s) { s.lines[581].colour ^= 0x00FFFF00u; }},
    {"the same lines further on in the buffer", [](RepeatedLines& s) { s.first = 37; }},
    {"a vertex moved", [](RepeatedLines& s) { s.lines[590].y -= 2.0f / 64.0f; }},
    {"the lines through an index list", [](RepeatedLines& s) { s.indexed = true; }},
    {"again", [](RepeatedLines&) {}},
    {"a vertex's colour again", [](RepeatedLines& s) { s.lines[5].colour ^= 0x00FF00FFu; }},
    {"the index list in another order", [](RepeatedLines& s) { s.rotated = true; }},
    {"the offset constant", [](RepeatedLines& s) { s.constants[0][0] = 0.125f; }},
    {"the tint constant", [](RepeatedLines& s) { s.constants[1][1] = 0.5f; }},
    {"the viewport", [](RepeatedLines& s) { EXPECT_EQ(s.d->setViewport(gpu::Viewport{8, 4, 48, 40, 0.0f, 1.0f}), gpu::kOk); }},
    {"a pixel program reading the texture coordinate",
     [](RepeatedLines& s) { s.draw.setPixelProgram(std::make_shared<gpu::test::TexCoordPS>()); }},
    {"another vertex program", [](RepeatedLines& s) { s.d->setVertexShader(s.pass); }},
    {"again", [](RepeatedLines&) {}},
};

TEST(DeviceVertexStage, DrawsComingAgainGiveWhatTheyGiveDrawnAlone) {
    // Each step's change made on a device that drew every step before it gives the pixels of a
    // device that drew only this step's state.
    RepeatedLines again;
    // The scene `again` lives through the whole loop and draws at each step, so it carries
    // whatever the device has kept. The scene `alone` is new each time, takes the changes 0 to k
    // without drawing and then draws once, so it has nothing to reuse.
    for (size_t k = 0; k < std::size(kLinesChanges); ++k) {
        kLinesChanges[k].change(again);
        again.frame();
        RepeatedLines alone;
        for (size_t j = 0; j <= k; ++j) kLinesChanges[j].change(alone);
        alone.frame();
        EXPECT_EQ(gpu::test::pixelsOf(*again.d->getBackBuffer()), gpu::test::pixelsOf(*alone.d->getBackBuffer()))
            << kLinesChanges[k].name;
    }
}

TEST(DeviceVertexStage, DrawsThatMissedFrameAfterFrameGiveWhatTheyGiveDrawnAlone) {
    // A large draw that misses the memos frame after frame (its offset moves), then stands still,
    // changes one vertex for a frame and another for good, and moves again: every frame gives the
    // pixels of a device that drew only that frame's state.
    struct Frame {
        // The offset goes into c0.x. The flips are applied to an untouched copy of the lines for
        // each frame, so 0 means the original colour and not the colour of the frame before.
        float offset;
        uint32_t colourFlip;   // XOR-ed into the colour of vertex 581 (0 for none)
        uint32_t colourFlip2;  // of vertex 7
    };
    std::vector<Frame> frames;
    // Forty frames whose offset changes with each frame and comes round again after thirteen, so
    // that no frame equals the one directly before it.
    for (uint32_t k = 0; k < 40; ++k) frames.push_back({float(k % 13) / 64.0f, 0, 0});
    // Forty frames at one offset. Frame 9 of them flips the colour of vertex 581 and frame 10 has
    // it back; from frame 30 on vertex 7 stays flipped. Reuse has to start, give way for a single
    // frame and then settle on the changed vertices.
    for (uint32_t k = 0; k < 40; ++k) frames.push_back({0.25f, k == 9 ? 0x00FFFF00u : 0u, k >= 30 ? 0x00FF00FFu : 0u});
    // The offset moves again, in a cycle of five, with the second flip still in place, so results
    // kept from the standing frames must not be handed out once the constants differ.
    for (uint32_t k = 0; k < 20; ++k) frames.push_back({float(k % 5) / 32.0f, 0, 0x00FF00FFu});
    RepeatedLines again;
    const std::vector<Vertex> lines = again.lines;
    // Starts from the saved lines each time and so makes a scene that depends on the frame alone.
    // Without that, XOR-ing the same vertex in two successive frames would bring its first colour
    // back.
    auto set = [&](RepeatedLines& s, const Frame& f) {
        s.lines = lines;
        s.lines[581].colour ^= f.colourFlip;
        s.lines[7].colour ^= f.colourFlip2;
        s.constants[0][0] = f.offset;
    };
    for (size_t k = 0; k < frames.size(); ++k) {
        set(again, frames[k]);
        again.frame();
        RepeatedLines alone;
        set(alone, frames[k]);
        alone.frame();
        EXPECT_EQ(gpu::test::pixelsOf(*again.d->getBackBuffer()), gpu::test::pixelsOf(*alone.d->getBackBuffer()))
            << "frame " << k;
    }
}

TEST(DeviceVertexStage, DrawsDifferingInAnyRunOfVerticesAreNotTakenForTheDrawBefore) {
    // The second large draw on a new device, the same as the first but for a run of its vertices
    // (run after run along the buffer), gives the pixels it gives drawn alone: the first draw's
    // vertex stage is not taken for it wherever their vertices differ. The run made all zero
    // bytes after every line was drawn, or every vertex but the run's made zero bytes for the
    // first draw and the run too for the second.
    constexpr uint32_t kRun = 16, kVertices = 2 * RepeatedLines::kLines;
    // Two kinds of pair are tried. With false the first draw has all the lines and the second
    // lacks one run; with true the first draw has nothing but the run and the second has nothing
    // at all. In both, the two draws differ in that run and nowhere else.
    for (const bool onlyTheRunFirst : {false, true})
        for (uint32_t from = 0; from < kVertices; from += kRun) {
            // With 600 vertices and runs of 16 the last run starts at 592 and has 8 vertices. The
            // test itself has no upper bound of 600; the loop in `zero` keeps the index below
            // that.
            const auto inRun = [&](uint32_t i) { return i >= from && i < from + kRun; };
            auto zero = [](RepeatedLines& s, auto which) {
                for (uint32_t i = 0; i < kVertices; ++i)
                    if (which(i)) s.lines[i] = Vertex{};
            };
            // Tells which vertices are blank in the second draw: all of them in the
            // onlyTheRunFirst case, otherwise the run. The same rule prepares `alone`, so both
            // devices end on identical vertices.
            const auto second = [&](uint32_t i) { return onlyTheRunFirst || inRun(i); };
            RepeatedLines after;
            if (onlyTheRunFirst) zero(after, [&](uint32_t i) { return !inRun(i); });
            after.frame();
            // Blanking adds to what the first draw had blanked already, which is why the second
            // state can be reached from the first by this one call.
            zero(after, second);
            after.frame();
            RepeatedLines alone;
            zero(alone, second);
            alone.frame();
            EXPECT_EQ(gpu::test::pixelsOf(*after.d->getBackBuffer()), gpu::test::pixelsOf(*alone.d->getBackBuffer()))
                << "vertices from " << from << (onlyTheRunFirst ? ", only the run drawn first" : "");
        }
}

TEST(DeviceVertexStage, LargeDrawsOfAnySizeAllocateNothingOnceTheLargestWasDrawn) {
    // The vertex stage's arrays pass between the device and the memos of large draws: after the
    // largest draw, draws of other sizes that each miss the memos (new constants) take no memory,
    // however the arrays went round.
    if (!os::heapAllocationsCounted()) GTEST_SKIP() << "this build keeps the sanitizer's allocator";
    RepeatedLines lines;
    lines.d->setVertexShader(lines.offset);
    constexpr uint32_t kVertices = 2048;
    // The test fills one buffer of 2048 vertices, 1024 lines, up front. Later draws differ by the
    // part of it they use, so no buffers are created while allocations are being counted.
    std::vector<Vertex> bytes;
    uint32_t seed = 11;
    for (uint32_t i = 0; i < kVertices; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes.push_back(lines.draw.at(float(i % 50), float(i % 60) + 2.5f, seed | 0xFF000000u, 0.5f, 0.5f));
    }
    std::shared_ptr<gpu::VertexBuffer> vb;
    ASSERT_EQ(lines.d->createVertexBuffer(uint32_t(bytes.size() * sizeof(Vertex)), 0, gpu::Pool::Managed, &vb), gpu::kOk);
    void* p = nullptr;
    ASSERT_EQ(vb->lock(0, 0, &p, 0), gpu::kOk);
    std::memcpy(p, bytes.data(), bytes.size() * sizeof(Vertex));
    vb->unlock();
    lines.d->setStreamSource(0, vb, 0, sizeof(Vertex));
    float step = 0;
    auto drawLines = [&](uint32_t count) {
        // The offset grows by 1/64 with each draw and never returns to an earlier value, so no
        // draw can be answered from a memo and each has to go through the vertex stage.
        step += 1.0f / 64;
        const float constants[2][4] = {{step, 0, 0, 0}, {1, 1, 1, 1}};
        lines.d->setVertexShaderConstantF(0, &constants[0][0], 2);
        // Takes the last `count` lines of the buffer: 1024 lines start at vertex 0, and 256 lines
        // start at vertex 1536. Different sizes thus also start at different places.
        EXPECT_EQ(lines.d->drawPrimitive(PrimitiveType::LineList, kVertices - 2 * count, count), gpu::kOk);
    };
    // Sizes from just over a memo's least (256 lines: 512 vertices) to the largest, in no order.
    auto round = [&](uint32_t r) {
        // The remainder lies between 0 and 768, so the counts run from 256 to 1024 lines. For r =
        // 0 the first is 256 and the second 256 + 7919 % 769 = 485. Each round mixes larger and
        // smaller draws in another order.
        for (uint32_t k = 0; k < 12; ++k) drawLines(256 + (k * 7919u + r * 104729u) % 769u);
    };
    // The largest draw comes first, so that the arrays can grow to their final size, and one full
    // round follows to let the arrays go round between device and memos. After that the counter is
    // read, and three more rounds of twelve draws must leave it where it was.
    drawLines(kVertices / 2);
    round(0);
    const uint64_t before = os::threadHeapAllocations();
    for (uint32_t r = 1; r <= 3; ++r) round(r);
    EXPECT_EQ(os::threadHeapAllocations(), before);
}

TEST(DevicePrimitives, QuadsJoinedInOneStripEqualTheQuadsDrawnAsAList) {
    // Quads of one strip joined by vertices given twice (triangles of no area between them, as
    // a glyph run is drawn) give the pixels of the same quads drawn as a triangle list: flat and
    // textured, screen-aligned or turned, solid and wireframe.
    struct Case {
        // A row picks what the quads are drawn with. The turned row moves corners so that the
        // edges no longer run along the pixel rows and columns.
        const char* name;
        bool textured, turned;
        gpu::FillMode fill;
    };
    const Case cases[] = {
        {"flat", false, false, gpu::FillMode::Solid},
        {"textured", true, false, gpu::FillMode::Solid},
        {"textured, turned", true, true, gpu::FillMode::Solid},
        {"wireframe", false, false, gpu::FillMode::Wireframe},
    };
    for (const Case& c : cases) {
        std::vector<gpu::Rgba8> pictures[2];
        // Draws the same quads twice on new devices, first as a list and then as a strip; the flag
        // doubles as the index of the picture, so pictures[0] is the list.
        for (const bool strip : {false, true}) {
            auto d = gpu::test::makeDevice(96, 48, Format::A8R8G8B8);
            Drawer draw(*d);
            if (c.textured) {
                draw.setPixelProgram(std::make_shared<gpu::test::TexturedPS>());
                std::shared_ptr<gpu::Texture2D> texture;
                EXPECT_EQ(d->createTexture(8, 8, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
                gpu::LockedRect locked{};
                ASSERT_TRUE(texture->lockRect(0, &locked, nullptr));
                for (uint32_t y = 0; y < 8; ++y)
                    for (uint32_t x = 0; x < 8; ++x) {
                        // Each factor is at most 7, and 7 * 0x1F is 217, so no channel carries
                        // into the next. Red grows with x, green with y and blue follows x ^ y,
                        // which gives each of the 64 texels its own colour and makes a shifted
                        // coordinate visible.
                        const uint32_t texel = 0xFF000000u | (x * 0x1F0000u) | (y * 0x1F00u) | ((x ^ y) * 0x1Fu);
                        // Rows are reached through the pitch the lock reported, because a row may
                        // be longer in memory than its eight texels.
                        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, &texel, 4);
                    }
                texture->unlockRect(0);
                d->setTexture(0, texture);
            }
            d->setRenderState(RenderState::FillMode, uint32_t(c.fill));
            EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget, 0xFF102030u, 1.0f, 0), gpu::kOk);
            std::vector<Vertex> vertices;
            for (uint32_t q = 0; q < 5; ++q) {
                // The quads are 14 wide and set 18 apart, so four pixels of background lie between
                // neighbours, and every second one sits 7 lower. A joining triangle that did draw
                // something would show in these gaps.
                const float x = 4.0f + 18.0f * float(q), y = 6.0f + 7.0f * float(q % 2), lean = c.turned ? 3.0f : 0.0f;
                // The shifted 0x3F lifts one channel from 0x40 to 0x7F, and which one changes from
                // quad to quad, so neighbours never share a colour.
                const uint32_t colour = 0xFF000000u | (0x3F << (8 * (q % 3))) | 0x404040u;
                vertices.push_back(draw.at(x + lean, y, colour, 0, 0));
                vertices.push_back(draw.at(x + 14, y + lean, colour, 1, 0));
                vertices.push_back(draw.at(x, y + 20, colour, 0, 1));
                vertices.push_back(draw.at(x + 14 - lean, y + 20 - lean, colour, 1, 1));
            }
            std::vector<uint16_t> indices;
            for (uint16_t q = 0; q < 5; ++q) {
                const uint16_t v = uint16_t(4 * q);
                if (strip) {
                    // The join: the last of the quad before, then this one's first; the strip
                    // starts with its first vertex twice.
                    indices.push_back(v);
                    // The first quad gives 0, 0, 1, 2, 3, 3 and the next 4, 4, 5, 6, 7, 7. The
                    // repeated indices make triangles with two equal corners. Six indices a quad
                    // is an even number, so every quad starts at the same parity in the strip and
                    // its triangles turn the same way as those of the others.
                    indices.insert(indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 3)});
                    if (q < 4) indices.push_back(uint16_t(v + 3));
                } else {
                    indices.insert(indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3),
                                                   uint16_t(v + 2)});
                }
            }
            // A strip of n indices has n - 2 triangles, those without area included: 29 indices
            // give 27. The list has 30 indices and gives 10.
            const uint32_t count = strip ? uint32_t(indices.size()) - 2 : uint32_t(indices.size()) / 3;
            EXPECT_EQ(draw.drawIndexed(strip ? PrimitiveType::TriangleStrip : PrimitiveType::TriangleList, vertices,
                                       indices, count),
                      gpu::kOk);
            pictures[strip] = gpu::test::pixelsOf(*d->getBackBuffer());
        }
        size_t drawn = 0;
        // Two empty pictures would be equal too, so the pixels differing from the clear colour are
        // counted first. Upright quads cover about 5 * 14 * 20 = 1400 pixels and turned ones about
        // 935, both above 800; a wireframe covers far fewer and has its own bound.
        for (const gpu::Rgba8& p : pictures[0]) drawn += !(p.r == 0x10 && p.g == 0x20 && p.b == 0x30);
        EXPECT_GT(drawn, c.fill == gpu::FillMode::Solid ? 800u : 100u) << c.name;
        EXPECT_EQ(pictures[1], pictures[0]) << c.name;
    }
}

// ---- blending ----------------------------------------------------------------------------------

TEST(DeviceBlend, FactorsAndOperationsMatchHandComputedResults) {
    // Source (0.8, 0.4, 0.2, 0.6) over destination (0.2, 0.6, 1.0, 0.4), blend factor
    // (0.2, 0.4, 0.6, 0.8); results rounded to 8 bits.
    struct Case {
        // A row holds the colour factors and operation, whether alpha has its own, and those alpha
        // settings. The expected bytes come from the values named above: "src alpha" red is 0.8 *
        // 0.6 + 0.2 * 0.4 = 0.56, which is 143 of 255.
        const char* name;
        Blend src, dst;
        BlendOp op;
        bool separate;
        Blend srcA, dstA;
        BlendOp opA;
        Rgba8 expected;
    };
    // Fillers for the alpha columns of rows that do not separate alpha. The last row of the table
    // puts other values there and still expects the plain result, which shows that those columns
    // have no say while the switch is off.
    const Blend x = Blend::Zero;
    const BlendOp add = BlendOp::Add;
    // Results are clamped before they are stored: subtract gives 0.4 - 0.6 in green and ends at 0,
    // and "zero one" with the order reversed swaps which channels do so. The two "both" rows name
    // One as destination factor and yet match the rows for source alpha and its inverse, so that
    // factor is overridden.
    const Case cases[] = {
        {"one zero", Blend::One, Blend::Zero, add, false, x, x, add, {204, 102, 51, 153}},
        {"zero one", Blend::Zero, Blend::One, add, false, x, x, add, {51, 153, 255, 102}},
        {"src alpha", Blend::SrcAlpha, Blend::InvSrcAlpha, add, false, x, x, add, {143, 122, 133, 133}},
        {"src colour", Blend::SrcColor, Blend::InvSrcColor, add, false, x, x, add, {173, 133, 214, 133}},
        {"dest colour", Blend::DestColor, Blend::Zero, add, false, x, x, add, {41, 61, 51, 61}},
        {"dest alpha", Blend::DestAlpha, Blend::InvDestAlpha, add, false, x, x, add, {112, 133, 173, 122}},
        {"inv dest colour", Blend::InvDestColor, Blend::One, add, false, x, x, add, {214, 194, 255, 194}},
        {"src alpha sat", Blend::SrcAlphaSat, Blend::One, add, false, x, x, add, {173, 214, 255, 255}},
        {"blend factor", Blend::BlendFactor, Blend::InvBlendFactor, add, false, x, x, add, {82, 133, 133, 143}},
        {"subtract", Blend::One, Blend::One, BlendOp::Subtract, false, x, x, add, {153, 0, 0, 51}},
        {"reverse subtract", Blend::One, Blend::One, BlendOp::RevSubtract, false, x, x, add, {0, 51, 204, 0}},
        {"min ignores factors", Blend::Zero, Blend::Zero, BlendOp::Min, false, x, x, add, {51, 102, 51, 102}},
        {"max ignores factors", Blend::Zero, Blend::Zero, BlendOp::Max, false, x, x, add, {204, 153, 255, 153}},
        {"both src alpha", Blend::BothSrcAlpha, Blend::One, add, false, x, x, add, {143, 122, 133, 133}},
        {"both inv src alpha", Blend::BothInvSrcAlpha, Blend::One, add, false, x, x, add, {112, 133, 173, 122}},
        {"separate alpha", Blend::One, Blend::Zero, add, true, Blend::Zero, Blend::One, add, {204, 102, 51, 102}},
        {"separate alpha op", Blend::SrcAlpha, Blend::InvSrcAlpha, add, true, Blend::One, Blend::One,
         BlendOp::RevSubtract, {143, 122, 133, 0}},
        {"alpha states without separate", Blend::One, Blend::Zero, add, false, Blend::Zero, Blend::One,
         BlendOp::Max, {204, 102, 51, 153}},
    };
    auto d = gpu::test::makeDevice(4, 4);
    Drawer draw(*d);
    for (const Case& c : cases) {
        d->clear(0, nullptr, gpu::ClearTarget, 0x663399FF, 1.0f, 0);  // (0.2, 0.6, 1.0, 0.4)
        // Each of the blend states is set for each row, so nothing is inherited from the row
        // before and the rows can be reordered freely.
        setStates(*d, {{RenderState::AlphaBlendEnable, 1},
                       {RenderState::SrcBlend, uint32_t(c.src)},
                       {RenderState::DestBlend, uint32_t(c.dst)},
                       {RenderState::BlendOp, uint32_t(c.op)},
                       {RenderState::SeparateAlphaBlendEnable, c.separate},
                       {RenderState::SrcBlendAlpha, uint32_t(c.srcA)},
                       {RenderState::DestBlendAlpha, uint32_t(c.dstA)},
                       {RenderState::BlendOpAlpha, uint32_t(c.opA)},
                       {RenderState::BlendFactor, 0xCC336699}});
        draw.rect(0, 0, 4, 4, 0x99CC6633);
        EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 2, 2), c.expected) << c.name;
    }
    // The saturated source alpha is the lesser of the source alpha and 1 less the destination's:
    // with source alpha 0.2 (the table's source has 0.6, as 1 - 0.4) the factor is 0.2.
    d->clear(0, nullptr, gpu::ClearTarget, 0x663399FF, 1.0f, 0);
    // Red is 0.8 * 0.2 + 0.2 = 0.36, stored as 92. Alpha uses a factor of 1 and not the saturated
    // one: 0.2 + 0.4 = 0.6, stored as 153.
    setStates(*d, {{RenderState::SrcBlend, uint32_t(Blend::SrcAlphaSat)},
                   {RenderState::DestBlend, uint32_t(Blend::One)},
                   {RenderState::BlendOp, uint32_t(BlendOp::Add)},
                   {RenderState::SeparateAlphaBlendEnable, 0}});
    draw.rect(0, 0, 4, 4, 0x33CC6633);
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 2, 2), (Rgba8{92, 173, 255, 153}));
    // Blending off writes the source.
    d->setRenderState(RenderState::AlphaBlendEnable, 0);
    draw.rect(0, 0, 4, 4, 0x99CC6633);
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 2, 2), (Rgba8{204, 102, 51, 153}));
}

TEST(DeviceBlend, WriteMaskKeepsChannelsAndTargetFormatsQuantise) {
    auto d = gpu::test::makeDevice(2, 2);
    Drawer draw(*d);
    d->clear(0, nullptr, gpu::ClearTarget, 0x10203040, 1.0f, 0);
    // Red and alpha take the white of the draw, while green and blue keep 0x30 and 0x40 of the
    // clear. With a mask of 0 the black rectangle after it has to leave all four channels alone.
    d->setRenderState(RenderState::ColorWriteEnable, gpu::ColorWriteRed | gpu::ColorWriteAlpha);
    draw.rect(0, 0, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 0, 0), (Rgba8{255, 0x30, 0x40, 255}));
    d->setRenderState(RenderState::ColorWriteEnable, 0);
    draw.rect(0, 0, 2, 2, 0xFF000000);
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 0, 0), (Rgba8{255, 0x30, 0x40, 255}));

    // Render targets of other formats: values quantise to the format, floats keep their value.
    struct Case {
        // Pairs a target format with a colour chosen to need rounding, an alpha bit or dropped
        // channels in it. Both the drawn and the cleared surface are read back through the same
        // function, so the channels a format lacks are filled in alike.
        Format format;
        uint32_t colour;
    } cases[] = {{Format::R5G6B5, 0xFF8040C0}, {Format::A1R5G5B5, 0x80FF0000}, {Format::A16B16G16R16F, 0x40336699},
                 {Format::R32F, 0xFF336699}, {Format::X8R8G8B8, 0x00123456}};
    for (const Case& c : cases) {
        std::shared_ptr<gpu::Surface> rt;
        ASSERT_EQ(d->createRenderTarget(2, 2, c.format, 0, 0, false, &rt), gpu::kOk) << int(c.format);
        d->setRenderTarget(0, rt);
        // The mask was last set to 0 and would otherwise still block the draws into these targets.
        d->setRenderState(RenderState::ColorWriteEnable, 0xF);
        draw.rect(0, 0, 2, 2, c.colour);
        // The same colour cleared into a surface of the format reads back alike (within rounding).
        auto reference = gpu::Surface::create(1, 1, c.format);
        reference->clear(nullptr, gpu::ClearTarget, c.colour, 0, 0);
        const Rgba8 got = gpu::test::pixelAt(*rt, 1, 1), want = gpu::test::pixelAt(*reference, 0, 0);
        EXPECT_NEAR(got.r, want.r, 1) << int(c.format);
        EXPECT_NEAR(got.g, want.g, 1) << int(c.format);
        EXPECT_NEAR(got.b, want.b, 1) << int(c.format);
        EXPECT_EQ(got.a, want.a) << int(c.format);
    }
    // R32F keeps the full float value.
    std::shared_ptr<gpu::Surface> rt;
    d->createRenderTarget(1, 1, Format::R32F, 0, 0, false, &rt);
    d->setRenderTarget(0, rt);
    // The lowest step of an 8-bit red is used and the stored bits are read directly as a float.
    // Stored as 1/255, the value has gone through no rounding to a coarser format.
    draw.rect(0, 0, 1, 1, 0xFF010000);
    float value = 0;
    std::memcpy(&value, rt->bits(), 4);
    EXPECT_FLOAT_EQ(value, 1.0f / 255.0f);
}

TEST(DeviceBlend, SrgbWriteEncodesTheOutput) {
    auto d = gpu::test::makeDevice(2, 2);
    Drawer draw(*d);
    d->setRenderState(RenderState::SrgbWriteEnable, 1);
    // The encoded value 0.737 times 255 is 188. The one step of tolerance leaves room for the
    // rounding of the curve; without encoding the pixel would read 128, far outside it.
    draw.rect(0, 0, 2, 2, 0xFF808080);  // linear 0.502 -> sRGB 0.737
    EXPECT_NEAR(gpu::test::pixelAt(*d->getBackBuffer(), 0, 0).r, 188, 1);
}

// ---- alpha test, depth, stencil ----------------------------------------------------------------

TEST(DevicePixelTests, AlphaTestComparesWithTheReference) {
    // The three columns say whether an alpha one below, equal to and one above the reference of
    // 128 is drawn. Together the three tell every comparison function from the others.
    struct Case {
        Compare func;
        bool pass127, pass128, pass129;
    } cases[] = {
        {Compare::Never, false, false, false},    {Compare::Less, true, false, false},
        {Compare::Equal, false, true, false},     {Compare::LessEqual, true, true, false},
        {Compare::Greater, false, false, true},   {Compare::NotEqual, true, false, true},
        {Compare::GreaterEqual, false, true, true}, {Compare::Always, true, true, true},
    };
    auto d = gpu::test::makeDevice(3, 1);
    Drawer draw(*d);
    for (const auto& c : cases) {
        // The target is cleared to zero for each function, so a red of 255 means that this draw,
        // and not an earlier one, reached the pixel. The three rectangles carry alpha 0x7F, 0x80
        // and 0x81, which are 127, 128 and 129.
        d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
        setStates(*d, {{RenderState::AlphaTestEnable, 1}, {RenderState::AlphaRef, 128},
                       {RenderState::AlphaFunc, uint32_t(c.func)}});
        draw.rect(0, 0, 1, 1, 0x7FFFFFFF);
        draw.rect(1, 0, 2, 1, 0x80FFFFFF);
        draw.rect(2, 0, 3, 1, 0x81FFFFFF);
        const auto px = gpu::test::pixelsOf(*d->getBackBuffer());
        EXPECT_EQ(px[0].r == 255, c.pass127) << int(c.func);
        EXPECT_EQ(px[1].r == 255, c.pass128) << int(c.func);
        EXPECT_EQ(px[2].r == 255, c.pass129) << int(c.func);
    }
}

// (1, 1, 1, u): an alpha outside 0 .. 1 where the texture coordinate lies outside.
class AlphaFromUPS final : public gpu::PixelProgram {
public:
    // The device is told that the texture coordinate is the one varying this program reads; the
    // values come indexed by varying, then by pixel of the span, then by component.
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingTexCoord0); }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            colours[i][0] = colours[i][1] = colours[i][2] = 1.0f;
            colours[i][3] = span.values[gpu::VaryingTexCoord0][i][0];
        }
    }
};

// The alpha test takes the program's alpha clamped to 0 .. 1, then rounded to 8 bits.
TEST(DevicePixelTests, AlphaTestClampsTheAlphaFirst) {
    // The function and reference are picked so that a missing clamp shows. For -0.5 the clamped
    // alpha is 0, which is not greater than 0; for 1.5 it is 255, which is not less than 255. For
    // 0.5 the product 127.5 has to become 128.
    struct Case {
        float alpha;
        Compare func;
        uint32_t ref;
        bool drawn;
    } cases[] = {
        {-0.5f, Compare::Greater, 0, false},     {-0.5f, Compare::LessEqual, 0, true},
        {1.5f, Compare::Less, 255, false},       {1.5f, Compare::GreaterEqual, 255, true},
        {0.5f, Compare::Equal, 128, true},       {0.5f, Compare::Less, 128, false},  // 127.5 rounds up
    };
    auto d = gpu::test::makeDevice(3, 1);
    Drawer draw(*d);
    draw.setPixelProgram(std::make_shared<AlphaFromUPS>());
    for (const auto& c : cases) {
        d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
        setStates(*d, {{RenderState::AlphaTestEnable, 1}, {RenderState::AlphaRef, c.ref},
                       {RenderState::AlphaFunc, uint32_t(c.func)}});
        // All four corners carry the same u, so interpolation gives that alpha at each of the
        // three pixels and the whole row must be drawn or left alone together.
        draw.draw(PrimitiveType::TriangleStrip,
                  {draw.at(0, 0, ~0u, c.alpha, 0), draw.at(3, 0, ~0u, c.alpha, 0), draw.at(0, 1, ~0u, c.alpha, 0),
                   draw.at(3, 1, ~0u, c.alpha, 0)},
                  2);
        const auto px = gpu::test::pixelsOf(*d->getBackBuffer());
        for (int x = 0; x < 3; ++x) EXPECT_EQ(px[x].r == 255, c.drawn) << c.alpha << " " << int(c.func) << " " << x;
    }
}

class DeviceDepthStencil : public ::testing::Test {
protected:
    // Each test starts with a new 8 x 8 device, a bound depth and stencil surface, and known
    // contents: colour 0, depth 0.5, stencil 5. Tests that draw more than once clear again
    // themselves. A failed assertion here keeps the test body from running.
    void SetUp() override {
        device = gpu::test::makeDevice(8, 8);
        ASSERT_EQ(device->createDepthStencilSurface(8, 8, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
        device->setDepthStencilSurface(depth);
        draw = std::make_unique<Drawer>(*device);
        device->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0, 0.5f, 5);
    }
    Rgba8 at(uint32_t x, uint32_t y) { return gpu::test::pixelAt(*device->getBackBuffer(), x, y); }

    // The order matters at the end of a test: `draw` was built from the device and is declared
    // last, so it is destroyed first, while the device still exists.
    std::unique_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Surface> depth;
    std::unique_ptr<Drawer> draw;
};

TEST_F(DeviceDepthStencil, DepthFunctionsCompareWithTheStoredDepth) {
    // The columns say whether a pixel in front of, at and behind the stored depth of 0.5 is drawn.
    // The middle one needs the cleared and the drawn 0.5 to become the same 24-bit number.
    struct Case {
        Compare func;
        bool nearer, same, farther;
    } cases[] = {
        {Compare::Never, false, false, false},   {Compare::Less, true, false, false},
        {Compare::Equal, false, true, false},    {Compare::LessEqual, true, true, false},
        {Compare::Greater, false, false, true},  {Compare::NotEqual, true, false, true},
        {Compare::GreaterEqual, false, true, true}, {Compare::Always, true, true, true},
    };
    for (const auto& c : cases) {
        device->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0, 0.5f, 0);
        // Depth writes are off, so the three rectangles, one pixel each at depths 0.25, 0.5 and
        // 0.75, all meet the cleared depth and do not disturb one another.
        setStates(*device, {{RenderState::ZEnable, 1}, {RenderState::ZWriteEnable, 0},
                            {RenderState::ZFunc, uint32_t(c.func)}});
        draw->rect(0, 0, 1, 1, 0xFFFFFFFF, 0.25f);
        draw->rect(1, 0, 2, 1, 0xFFFFFFFF, 0.5f);
        draw->rect(2, 0, 3, 1, 0xFFFFFFFF, 0.75f);
        EXPECT_EQ(at(0, 0).r == 255, c.nearer) << int(c.func);
        EXPECT_EQ(at(1, 0).r == 255, c.same) << int(c.func);
        EXPECT_EQ(at(2, 0).r == 255, c.farther) << int(c.func);
    }
}

TEST_F(DeviceDepthStencil, DepthWritesOnlyWhenEnabledAndPassing) {
    setStates(*device, {{RenderState::ZEnable, 1}, {RenderState::ZWriteEnable, 1},
                        {RenderState::ZFunc, uint32_t(Compare::Less)}});
    draw->rect(0, 0, 2, 2, 0xFFFF0000, 0.25f);
    // A depth is stored as a 24-bit whole number, rounded to the nearest: 0.25 * 16777215 + 0.5 is
    // 4194304.25, kept as 4194304. The same value is looked for after each later draw, which shows
    // that none of them wrote depth.
    EXPECT_EQ(depth->depthAt(0, 0), uint32_t(0.25 * 16777215.0 + 0.5));
    draw->rect(0, 0, 2, 2, 0xFF00FF00, 0.75f);  // fails: neither colour nor depth change
    EXPECT_EQ(at(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(depth->depthAt(0, 0), uint32_t(0.25 * 16777215.0 + 0.5));
    device->setRenderState(RenderState::ZWriteEnable, 0);
    // Nearer than what is stored, so it passes and its colour lands, yet with depth writes off the
    // stored 0.25 must stay.
    draw->rect(0, 0, 2, 2, 0xFF0000FF, 0.125f);
    EXPECT_EQ(at(0, 0), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(depth->depthAt(0, 0), uint32_t(0.25 * 16777215.0 + 0.5));
    // With z off nothing is tested or written.
    setStates(*device, {{RenderState::ZEnable, 0}, {RenderState::ZWriteEnable, 1}});
    draw->rect(0, 0, 2, 2, 0xFFFFFFFF, 0.9f);
    EXPECT_EQ(at(0, 0), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(depth->depthAt(0, 0), uint32_t(0.25 * 16777215.0 + 0.5));
}

TEST_F(DeviceDepthStencil, DepthBiasMovesTheDepth) {
    // The bias is a float passed through a 32-bit state, so its bit pattern is handed over and not
    // its value. Depth writing is not set here, and the last expectation therefore also relies on
    // its being on by default.
    setStates(*device, {{RenderState::ZEnable, 1}, {RenderState::ZFunc, uint32_t(Compare::Less)},
                        {RenderState::DepthBias, gpu::floatBits(-0.1f)}});
    draw->rect(0, 0, 1, 1, 0xFFFFFFFF, 0.55f);  // 0.45 after the bias: in front of 0.5
    EXPECT_EQ(at(0, 0).r, 255);
    // The biased depth is what gets stored, not just what gets tested. The sum is taken in float
    // and then widened, so the expected number carries the same rounding as a float sum before it
    // is scaled to 24 bits.
    EXPECT_EQ(depth->depthAt(0, 0), uint32_t(double(0.55f - 0.1f) * 16777215.0 + 0.5));
}

TEST_F(DeviceDepthStencil, TwoSidedStencilUsesTheCounterClockwiseOpsForBackFaces) {
    // Runs the same two triangles with the two-sided mode off and on. Off, both faces use the
    // first set of operations and go from 5 to 6; on, the back face uses the second set and goes
    // from 5 to 4.
    for (bool twoSided : {false, true}) {
        device->clear(0, nullptr, gpu::ClearStencil, 0, 1.0f, 5);
        setStates(*device, {{RenderState::StencilEnable, 1},
                            {RenderState::TwoSidedStencilMode, twoSided},
                            {RenderState::StencilFunc, uint32_t(Compare::Always)},
                            {RenderState::StencilPass, uint32_t(StencilOp::Incr)},
                            {RenderState::CcwStencilFunc, uint32_t(Compare::Always)},
                            {RenderState::CcwStencilPass, uint32_t(StencilOp::Decr)}});
        // Clockwise (front) on the left, counter-clockwise (back) on the right.
        draw->draw(PrimitiveType::TriangleList,
                   {draw->at(0, 0), draw->at(4, 0), draw->at(0, 4), draw->at(4, 0), draw->at(4, 4), draw->at(8, 0)}, 2);
        EXPECT_EQ(depth->stencilAt(0, 0), 6u) << twoSided;
        EXPECT_EQ(depth->stencilAt(5, 1), twoSided ? 4u : 6u) << twoSided;
        // The far corner lies outside both triangles and must keep the cleared 5.
        EXPECT_EQ(depth->stencilAt(7, 7), 5u) << twoSided;
    }
}

TEST_F(DeviceDepthStencil, StencilTestMasksReferenceAndOperations) {
    // A row describes one drawn rectangle: the stencil before, the test with its masks, whether
    // depth would pass, and an operation for each of the three outcomes. It expects one of these
    // to have run and tells it by the value left behind.
    struct Case {
        const char* name;
        uint32_t stored;  // cleared stencil
        Compare func;
        uint32_t ref, mask, writeMask;
        bool depthPasses;
        StencilOp fail, zFail, pass;
        bool drawn;
        uint32_t stencil;  // afterwards
    } cases[] = {
        {"equal passes, replace", 5, Compare::Equal, 5, 0xFF, 0xFF, true, StencilOp::Keep, StencilOp::Keep,
         StencilOp::Replace, true, 5},
        {"not equal fails, replace on fail", 5, Compare::Equal, 4, 0xFF, 0xFF, true, StencilOp::Replace,
         StencilOp::Keep, StencilOp::Keep, false, 4},
        {"mask makes them equal", 0x15, Compare::Equal, 0x05, 0x0F, 0xFF, true, StencilOp::Keep, StencilOp::Keep,
         StencilOp::Zero, true, 0},
        {"mask applies to the reference too", 0x15, Compare::Equal, 0x25, 0x0F, 0xFF, true, StencilOp::Keep,
         StencilOp::Keep, StencilOp::Zero, true, 0},
        {"reference is on the left: 3 < 5", 5, Compare::Less, 3, 0xFF, 0xFF, true, StencilOp::Keep,
         StencilOp::Keep, StencilOp::Invert, true, 0xFA},
        {"write mask", 0x50, Compare::Always, 0xF3, 0xFF, 0x0F, true, StencilOp::Keep, StencilOp::Keep,
         StencilOp::Replace, true, 0x53},
        {"depth fails: z-fail op", 5, Compare::Always, 0, 0xFF, 0xFF, false, StencilOp::Keep, StencilOp::IncrSat,
         StencilOp::Zero, false, 6},
        {"saturating decrement stops at 0", 0, Compare::Always, 0, 0xFF, 0xFF, true, StencilOp::Keep,
         StencilOp::Keep, StencilOp::DecrSat, true, 0},
        {"wrapping decrement", 0, Compare::Always, 0, 0xFF, 0xFF, true, StencilOp::Keep, StencilOp::Keep,
         StencilOp::Decr, true, 255},
        {"saturating increment", 255, Compare::Always, 0, 0xFF, 0xFF, true, StencilOp::Keep, StencilOp::Keep,
         StencilOp::IncrSat, true, 255},
        {"wrapping increment", 255, Compare::Always, 0, 0xFF, 0xFF, true, StencilOp::Keep, StencilOp::Keep,
         StencilOp::Incr, true, 0},
    };
    for (const auto& c : cases) {
        device->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0, 0.5f, c.stored);
        setStates(*device, {{RenderState::StencilEnable, 1},
                            {RenderState::ZEnable, 1},
                            {RenderState::ZFunc, uint32_t(Compare::Less)},
                            {RenderState::StencilFunc, uint32_t(c.func)},
                            {RenderState::StencilRef, c.ref},
                            {RenderState::StencilMask, c.mask},
                            {RenderState::StencilWriteMask, c.writeMask},
                            {RenderState::StencilFail, uint32_t(c.fail)},
                            {RenderState::StencilZFail, uint32_t(c.zFail)},
                            {RenderState::StencilPass, uint32_t(c.pass)}});
        // The stored depth is 0.5 under a less test, so 0.25 passes and 0.75 fails. The stencil
        // test comes first, and the choice of depth decides between the pass and the depth-fail
        // operation.
        draw->rect(0, 0, 2, 2, 0xFFFFFFFF, c.depthPasses ? 0.25f : 0.75f);
        EXPECT_EQ(at(1, 1).r == 255, c.drawn) << c.name;
        EXPECT_EQ(depth->stencilAt(1, 1), c.stencil) << c.name;
        // A pixel outside the 2 x 2 rectangle has to keep the stencil it was cleared to, whatever
        // the operation did inside.
        EXPECT_EQ(depth->stencilAt(3, 3), c.stored) << c.name;
    }
}

// ---- targets, copies, clears, viewport and scissor ---------------------------------------------

TEST(DeviceTargets, RenderToTextureThenStretchRectAndSample) {
    auto d = gpu::test::makeDevice(16, 16);
    std::shared_ptr<gpu::Texture2D> texture;
    ASSERT_EQ(d->createTexture(8, 8, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &texture),
              gpu::kOk);
    // The surface is a view of the texture's level 0, so what is drawn into it is what the texture
    // shows when it is bound for sampling further down.
    auto surface = gpu::Device::surfaceLevel(texture, 0);
    ASSERT_EQ(d->setRenderTarget(0, surface), gpu::kOk);
    EXPECT_EQ(d->getViewport().width, 8u);  // the viewport follows target 0
    Drawer draw(*d);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFFFF0000, 1.0f, 0);
    draw.rect(4, 0, 8, 8, 0xFF0000FF);  // right half blue

    ASSERT_EQ(d->setRenderTarget(0, d->getBackBuffer()), gpu::kOk);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF000000, 1.0f, 0);
    // The 8 x 8 source goes into 16 x 8, each column twice. The colour edge between source columns
    // 3 and 4 therefore falls between 7 and 8, and row 8 lies below the copy and stays black.
    const gpu::Rect dst{0, 0, 16, 8};
    ASSERT_EQ(d->stretchRect(*surface, nullptr, *d->getBackBuffer(), &dst, gpu::Filter::Point), gpu::kOk);
    const auto& bb = *d->getBackBuffer();
    EXPECT_EQ(gpu::test::pixelAt(bb, 7, 3), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(gpu::test::pixelAt(bb, 8, 3), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(gpu::test::pixelAt(bb, 8, 8), (Rgba8{0, 0, 0, 255}));

    // The rendered texture sampled in a draw (texel centres at half-integers: u = (x + 0.5) / 16).
    draw.setPixelProgram(std::make_shared<gpu::test::TexturedPS>());
    d->setTexture(0, texture);
    draw.draw(PrimitiveType::TriangleStrip,
              {draw.at(-0.5f, 7.5f, ~0u, 0, 0), draw.at(15.5f, 7.5f, ~0u, 1, 0), draw.at(-0.5f, 15.5f, ~0u, 0, 1),
               draw.at(15.5f, 15.5f, ~0u, 1, 1)},
              2);
    EXPECT_EQ(gpu::test::pixelAt(bb, 0, 12), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(gpu::test::pixelAt(bb, 15, 12), (Rgba8{0, 0, 255, 255}));

    // Reading a target back.
    std::shared_ptr<gpu::Surface> copy;
    // The copy goes to a surface in system memory of the same size and format. The 4 x 8 one after
    // it has the wrong width, and the call refuses it instead of copying a part.
    ASSERT_EQ(d->createOffscreenPlainSurface(8, 8, Format::A8R8G8B8, gpu::Pool::SystemMem, &copy), gpu::kOk);
    ASSERT_EQ(d->getRenderTargetData(*surface, *copy), gpu::kOk);
    EXPECT_EQ(gpu::test::pixelsOf(*copy), gpu::test::pixelsOf(*surface));
    std::shared_ptr<gpu::Surface> wrong;
    d->createOffscreenPlainSurface(4, 8, Format::A8R8G8B8, gpu::Pool::SystemMem, &wrong);
    EXPECT_EQ(d->getRenderTargetData(*surface, *wrong), gpu::kErrInvalidCall);
}

// A target never written holds zeroes under a label of its own, so that work starting from them
// is named: a clear of part of a new target (a shadow atlas's cells) and the copies of it that
// follow, frame after frame, are reused; the copies still show the cleared cells over zeroes.
TEST(DeviceTargets, WorkStartingFromANewTargetsZeroesIsNamedAndReused) {
    // The second case adds a depth surface to the target and to its copy, so there are two copies
    // a frame and twice the reused work.
    struct Case {
        const char* name;
        bool depth;  // the target's depth surface cleared and copied as well
    };
    for (const Case& c : {Case{"colour", false}, Case{"colour and depth", true}}) {
        SCOPED_TRACE(c.name);
        auto d = gpu::test::makeDevice(16, 16);
        std::shared_ptr<gpu::Texture2D> atlas, copy;
        ASSERT_EQ(d->createTexture(8, 4, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &atlas),
                  gpu::kOk);
        ASSERT_EQ(d->createTexture(8, 4, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &copy),
                  gpu::kOk);
        std::shared_ptr<gpu::Texture2D> atlasDepth, copyDepth;
        if (c.depth) {
            ASSERT_EQ(d->createTexture(8, 4, 1, gpu::UsageDepthStencil, Format::D24S8, gpu::Pool::Default, &atlasDepth),
                      gpu::kOk);
            ASSERT_EQ(d->createTexture(8, 4, 1, gpu::UsageDepthStencil, Format::D24S8, gpu::Pool::Default, &copyDepth),
                      gpu::kOk);
        }
        auto source = gpu::Device::surfaceLevel(atlas, 0), target = gpu::Device::surfaceLevel(copy, 0);
        ASSERT_EQ(d->setRenderTarget(0, source), gpu::kOk);
        if (c.depth) {
            ASSERT_EQ(d->setDepthStencilSurface(gpu::Device::surfaceLevel(atlasDepth, 0)), gpu::kOk);
        }
        // The left cell only, colour and depth.
        const gpu::Rect cell{1, 1, 3, 3};
        const uint32_t flags = gpu::ClearTarget | (c.depth ? gpu::ClearZBuffer | gpu::ClearStencil : 0u);
        d->clear(1, &cell, flags, 0xFFFFFFFFu, 0.5f, 7);
        // Label 0 would mean content without a name. The partly cleared target must have one,
        // because later copies of it are matched by the label.
        ASSERT_NE(source->label(), 0u);
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            // The copy is drawn over between copies, so a reused copy must bring its bytes back.
            ASSERT_EQ(d->setRenderTarget(0, target), gpu::kOk);
            if (c.depth) {
                ASSERT_EQ(d->setDepthStencilSurface(gpu::Device::surfaceLevel(copyDepth, 0)), gpu::kOk);
            }
            d->clear(0, nullptr, flags, 0xFF102030u, 1.0f, 0);
            // The counter runs on for the life of the device, so its value before the copies is
            // subtracted and each frame is judged by itself.
            const uint32_t before = uint32_t(d->reusedWork());
            ASSERT_EQ(d->stretchRect(*source, nullptr, *target, nullptr, gpu::Filter::None), gpu::kOk);
            if (c.depth) {
                d->endScene();
                ASSERT_EQ(d->stretchRect(*gpu::Device::surfaceLevel(atlasDepth, 0), nullptr,
                                         *gpu::Device::surfaceLevel(copyDepth, 0), nullptr, gpu::Filter::None),
                          gpu::kOk);
            }
            // The first copies are made; once the same content has come back, the copies are reused.
            if (frame == 0) {
                EXPECT_EQ(uint32_t(d->reusedWork()) - before, 0u);
            }
            // The second frame, number 1, is left unchecked: reuse may start there or a frame
            // later. From frame 2 on, each copy must be reused, the colour one and, where there is
            // one, the depth one.
            if (frame >= 2) {
                EXPECT_EQ(uint32_t(d->reusedWork()) - before, c.depth ? 2u : 1u);
            }
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 8; ++x) {
                    const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
                    EXPECT_EQ(gpu::test::pixelAt(*target, x, y), inside ? (Rgba8{255, 255, 255, 255}) : (Rgba8{0, 0, 0, 0}))
                        << x << "," << y;
                    if (c.depth) {
                        const gpu::Surface& z = *gpu::Device::surfaceLevel(copyDepth, 0);
                        // The expected depth is read from the source inside the cleared cell. The
                        // check that it is above 0x700000 (half the range is about 0x800000) makes
                        // sure that it differs from the zero expected outside.
                        const uint32_t cleared = gpu::Device::surfaceLevel(atlasDepth, 0)->depthAt(1, 1);
                        EXPECT_GT(cleared, 0x700000u);
                        EXPECT_EQ(z.depthAt(x, y), inside ? cleared : 0u) << x << "," << y;
                        EXPECT_EQ(z.stencilAt(x, y), inside ? 7u : 0u) << x << "," << y;
                    }
                }
        }
    }
}

// COLOR0, declared to write every pixel it shades.
class NeverDiscardingColourPS final : public gpu::PixelProgram {
public:
    // Answering that it never discards is a promise the device may build on: a draw of this
    // program over a whole target leaves none of the old pixels, so the old content need not be
    // kept. The killed flags are accordingly left alone.
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    bool mayDiscard() const override { return false; }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i)
            for (int c = 0; c < 4; ++c) colours[i][c] = span.values[gpu::VaryingColor0][i][c];
    }
};

// The copy of a target before a pass that reads the copy and draws the target again (a filter's):
// the copy takes the target's bytes, and a draw over the whole target never writes them back.
TEST(DeviceTargets, WholeTargetCopyIsNeverWrittenBackUnderADrawOverTheWholeTarget) {
    // The last column is the number of times the target had to fetch back bytes that the copy had
    // taken over.
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1;  // the rectangle drawn over the target after the copy
        uint32_t takenBack;
    };
    // The whole rectangle covers all 64 pixels and nothing old is needed. The part covers 4 x 3 =
    // 12, so the other 52 must still show the earlier picture, and the target has to get its bytes
    // back once.
    const Case cases[] = {{"whole target", 0, 0, 8, 8, 0}, {"part of it", 2, 2, 6, 5, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto d = gpu::test::makeDevice(16, 16);
        std::shared_ptr<gpu::Texture2D> target, copy;
        ASSERT_EQ(d->createTexture(8, 8, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &target),
                  gpu::kOk);
        ASSERT_EQ(d->createTexture(8, 8, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &copy),
                  gpu::kOk);
        auto surface = gpu::Device::surfaceLevel(target, 0);
        auto copied = gpu::Device::surfaceLevel(copy, 0);
        ASSERT_EQ(d->setRenderTarget(0, surface), gpu::kOk);
        Drawer draw(*d);
        d->clear(0, nullptr, gpu::ClearTarget, 0xFFFF0000, 1.0f, 0);
        draw.rect(4, 0, 8, 8, 0xFF0000FF);  // right half blue
        setStates(*d, {{RenderState::ZEnable, 0}});  // as a screen filter draws
        draw.setPixelProgram(std::make_shared<NeverDiscardingColourPS>());
        // The target's pixels are recorded before the copy. They are what the copy must show both
        // before and after the next draw, and what the target must still show outside the
        // rectangle.
        const std::vector<Rgba8> before = gpu::test::pixelsOf(*surface);
        ASSERT_EQ(d->stretchRect(*surface, nullptr, *copied, nullptr, gpu::Filter::None), gpu::kOk);
        EXPECT_EQ(gpu::test::pixelsOf(*copied), before);
        draw.rect(k.x0, k.y0, k.x1, k.y1, 0xFF00FF00);
        EXPECT_EQ(surface->takenBack(), k.takenBack);
        EXPECT_EQ(gpu::test::pixelsOf(*copied), before);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const bool inside = x >= k.x0 && x < k.x1 && y >= k.y0 && y < k.y1;
                EXPECT_EQ(gpu::test::pixelAt(*surface, uint32_t(x), uint32_t(y)),
                          inside ? (Rgba8{0, 255, 0, 255}) : before[size_t(y) * 8 + size_t(x)])
                    << x << "," << y;
            }
    }
}

// The texel times COLOR0, declared as such so that the fused path draws it.
class TextureTimesColourPS final : public gpu::PixelProgram {
public:
    // Both the colour and the texture coordinate are asked for, since the product needs each of
    // them.
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0) | gpu::varyingBit(gpu::VaryingTexCoord0); }
    // The form tells the device what shade computes, so that it can draw without calling it. The
    // two have to agree: a change to shade that the form does not describe would make the result
    // depend on the path taken.
    Form form() const override { return Form::TextureTimesColour; }
    void shade(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        gpu::test::TexturedPS().shade(ctx, span, colours, nullptr);
    }
};

// A quad drawing a texture of the target's size one texel a pixel over the whole target, in
// white: the target takes the texture's bytes, and the texture has its own back when read.
TEST(DeviceTargets, OneToOneQuadOverTheWholeTargetTakesTheTexturesBytes) {
    // The last column says whether the source is expected to have lent its bytes to the target
    // after the draw. The other columns describe the quad that decides it.
    struct Case {
        const char* name;
        gpu::TextureFilter filter;
        float x0, y0, x1, y1;  // the quad's corners in pixels
        float u1;              // the texture coordinate of its right edge
        uint32_t colour;
        bool lent;
    };
    // Corners at -0.5 and 7.5 put the pixel centres on texel centres, so linear filtering reads
    // single texels just as point filtering does. The last three rows each break one condition:
    // the tint changes the values, the shift leaves column 0 uncovered, and the half quad leaves
    // the right side.
    const Case cases[] = {
        {"point filtered", gpu::TextureFilter::Point, -0.5f, -0.5f, 7.5f, 7.5f, 1.0f, 0xFFFFFFFF, true},
        {"linear filtered", gpu::TextureFilter::Linear, -0.5f, -0.5f, 7.5f, 7.5f, 1.0f, 0xFFFFFFFF, true},
        {"tinted", gpu::TextureFilter::Linear, -0.5f, -0.5f, 7.5f, 7.5f, 1.0f, 0xFF808080, false},
        {"moved by a pixel", gpu::TextureFilter::Point, 0.5f, -0.5f, 8.5f, 7.5f, 1.0f, 0xFFFFFFFF, false},
        {"part of the target", gpu::TextureFilter::Point, -0.5f, -0.5f, 3.5f, 7.5f, 0.5f, 0xFFFFFFFF, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto d = gpu::test::makeDevice(16, 16);
        std::shared_ptr<gpu::Texture2D> picture, target;
        ASSERT_EQ(d->createTexture(8, 8, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &picture),
                  gpu::kOk);
        ASSERT_EQ(d->createTexture(8, 8, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, &target),
                  gpu::kOk);
        auto source = gpu::Device::surfaceLevel(picture, 0);
        auto drawn = gpu::Device::surfaceLevel(target, 0);
        Drawer draw(*d);
        ASSERT_EQ(d->setRenderTarget(0, source), gpu::kOk);
        // The picture has three regions with alphas 0x80, 0xFF and 0x40, so the comparison also
        // catches an alpha that was changed or set to full on the way.
        d->clear(0, nullptr, gpu::ClearTarget, 0x80FF0000, 1.0f, 0);
        draw.rect(4, 0, 8, 8, 0xFF0000FF);
        draw.rect(0, 5, 8, 6, 0x4000FF00);
        const std::vector<Rgba8> texels = gpu::test::pixelsOf(*source);
        ASSERT_EQ(d->setRenderTarget(0, drawn), gpu::kOk);
        d->clear(0, nullptr, gpu::ClearTarget, 0xFF000000, 1.0f, 0);
        // What the target held before the quad is kept, since pixels the quad does not cover must
        // still show it.
        const std::vector<Rgba8> cleared = gpu::test::pixelsOf(*drawn);
        setStates(*d, {{RenderState::ZEnable, 0}});
        d->setSamplerState(0, gpu::SamplerStateType::MagFilter, uint32_t(k.filter));
        d->setSamplerState(0, gpu::SamplerStateType::MinFilter, uint32_t(k.filter));
        d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(gpu::TextureAddress::Clamp));
        d->setSamplerState(0, gpu::SamplerStateType::AddressV, uint32_t(gpu::TextureAddress::Clamp));
        draw.setPixelProgram(std::make_shared<TextureTimesColourPS>());
        d->setTexture(0, picture);
        draw.draw(PrimitiveType::TriangleStrip,
                  {draw.at(k.x0, k.y0, k.colour, 0, 0), draw.at(k.x1, k.y0, k.colour, k.u1, 0),
                   draw.at(k.x0, k.y1, k.colour, 0, 1), draw.at(k.x1, k.y1, k.colour, k.u1, 1)},
                  2);
        EXPECT_EQ(source->lent(), k.lent);
        // Each pixel the texel under it (the column left of the quad stays cleared), tinted by
        // half with the grey.
        const int32_t shift = k.x0 > 0.0f ? 1 : 0, right = int32_t(k.x1 + 0.5f);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const size_t at = size_t(y) * 8 + size_t(x);
                Rgba8 want = x < shift || x >= right ? cleared[at] : texels[at - size_t(shift)];
                // The grey is 128 of 255, and adding 127 before the division rounds to the
                // nearest: a full channel gives (255 * 128 + 127) / 255 = 128. Alpha is multiplied
                // by a full 255 and stays. One step of difference is allowed in the tinted case
                // alone.
                if (k.colour != 0xFFFFFFFF && x >= shift && x < right)
                    want = Rgba8{uint8_t((want.r * 128 + 127) / 255), uint8_t((want.g * 128 + 127) / 255),
                                 uint8_t((want.b * 128 + 127) / 255), want.a};
                const Rgba8 got = gpu::test::pixelAt(*drawn, uint32_t(x), uint32_t(y));
                EXPECT_NEAR(got.r, want.r, k.colour == 0xFFFFFFFF ? 0 : 1) << x << "," << y;
                EXPECT_NEAR(got.g, want.g, k.colour == 0xFFFFFFFF ? 0 : 1) << x << "," << y;
                EXPECT_NEAR(got.b, want.b, k.colour == 0xFFFFFFFF ? 0 : 1) << x << "," << y;
                EXPECT_EQ(got.a, want.a) << x << "," << y;
            }
        // The texture's own content, read again, and kept when the target is drawn on.
        ASSERT_EQ(d->setRenderTarget(0, drawn), gpu::kOk);
        d->setTexture(0, nullptr);
        draw.setPixelProgram(std::make_shared<gpu::test::ColourPS>());
        draw.rect(0, 0, 2, 2, 0xFFFFFFFF);
        EXPECT_EQ(gpu::test::pixelsOf(*source), texels);
        EXPECT_FALSE(source->lent());
        EXPECT_EQ(source->takenBack(), k.lent ? 1u : 0u);
        EXPECT_EQ(gpu::test::pixelAt(*drawn, 1, 1), (Rgba8{255, 255, 255, 255}));
    }
}

// A screen filter's sequence: a picture drawn one texel a pixel over the whole screen (the screen
// takes the picture's bytes), the screen copied whole (the copy takes them on), the screen drawn
// over whole. Each keeps its own content through it, the picture's read again through the
// binding it had when its bytes moved, after the copy is drawn on in part.
TEST(DeviceTargets, ContentTakenOnByAWholeCopyKeepsEveryOwnersPicture) {
    auto d = gpu::test::makeDevice(16, 16);
    std::shared_ptr<gpu::Texture2D> picture, screen, copy, other;
    // The four surfaces are alike in size, format and use, so that whole contents can pass from
    // one to the next.
    for (auto* t : {&picture, &screen, &copy, &other})
        ASSERT_EQ(d->createTexture(8, 8, 1, gpu::UsageRenderTarget, Format::A8R8G8B8, gpu::Pool::Default, t), gpu::kOk);
    auto source = gpu::Device::surfaceLevel(picture, 0);
    auto shown = gpu::Device::surfaceLevel(screen, 0);
    auto copied = gpu::Device::surfaceLevel(copy, 0);
    auto elsewhere = gpu::Device::surfaceLevel(other, 0);
    Drawer draw(*d);
    ASSERT_EQ(d->setRenderTarget(0, source), gpu::kOk);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFFFF0000, 1.0f, 0);
    draw.rect(4, 0, 8, 8, 0xFF0000FF);
    draw.rect(0, 5, 8, 6, 0xFF00FF00);
    // The reference picture, taken while the source still holds its own bytes. The later
    // comparisons for the copy, the picture and the fourth target go back to it.
    const std::vector<Rgba8> texels = gpu::test::pixelsOf(*source);
    setStates(*d, {{RenderState::ZEnable, 0}});
    d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(gpu::TextureAddress::Clamp));
    d->setSamplerState(0, gpu::SamplerStateType::AddressV, uint32_t(gpu::TextureAddress::Clamp));
    // Draws the bound texture one texel to a pixel over an 8 x 8 target, with the corners half a
    // pixel out as in the test before.
    auto whole = [&](uint32_t colour) {
        return draw.draw(PrimitiveType::TriangleStrip,
                         {draw.at(-0.5f, -0.5f, colour, 0, 0), draw.at(7.5f, -0.5f, colour, 1, 0),
                          draw.at(-0.5f, 7.5f, colour, 0, 1), draw.at(7.5f, 7.5f, colour, 1, 1)},
                         2);
    };
    ASSERT_EQ(d->setRenderTarget(0, shown), gpu::kOk);
    draw.setPixelProgram(std::make_shared<TextureTimesColourPS>());
    d->setTexture(0, picture);
    ASSERT_EQ(whole(0xFFFFFFFF), gpu::kOk);
    // The rest of the test stands on this state, so it is asserted. The bytes now sit in the
    // screen, and the copy that follows passes them on; the count of 0 after it shows that they
    // did not go back to the picture in between.
    ASSERT_TRUE(source->lent());
    ASSERT_EQ(d->stretchRect(*shown, nullptr, *copied, nullptr, gpu::Filter::None), gpu::kOk);
    EXPECT_EQ(source->takenBack(), 0u);
    // The screen drawn over whole in one colour.
    draw.setPixelProgram(std::make_shared<NeverDiscardingColourPS>());
    // Covers the whole screen, so its old content may be dropped. The copy and the picture must
    // nevertheless both still read as the first picture.
    draw.rect(0, 0, 8, 8, 0xFF808080);
    EXPECT_EQ(gpu::test::pixelsOf(*copied), texels);
    EXPECT_EQ(gpu::test::pixelsOf(*source), texels);
    // The copy drawn on in part, then the picture read again into another target.
    ASSERT_EQ(d->setRenderTarget(0, copied), gpu::kOk);
    // A partial draw changes nine pixels of the copy. The picture shares its history with these
    // bytes and must not pick up the yellow corner.
    draw.rect(0, 0, 3, 3, 0xFFFFFF00);
    ASSERT_EQ(d->setRenderTarget(0, elsewhere), gpu::kOk);
    draw.setPixelProgram(std::make_shared<TextureTimesColourPS>());
    // The picture is still bound from the first draw and is not set again. Half the width with u
    // up to 0.5 keeps one texel to a pixel and fills columns 0 to 3.
    ASSERT_EQ(draw.draw(PrimitiveType::TriangleStrip,
                        {draw.at(-0.5f, -0.5f, ~0u, 0, 0), draw.at(3.5f, -0.5f, ~0u, 0.5f, 0),
                         draw.at(-0.5f, 7.5f, ~0u, 0, 1), draw.at(3.5f, 7.5f, ~0u, 0.5f, 1)},
                        2),
              gpu::kOk);
    // The picture's texels in the left half, wherever its bytes are now.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(gpu::test::pixelAt(*elsewhere, x, y), texels[y * 8 + x]) << x << "," << y;
    EXPECT_EQ(gpu::test::pixelsOf(*shown), std::vector<Rgba8>(64, Rgba8{128, 128, 128, 255}));
    // The copy's expected picture is the first one with the nine yellow pixels put in, which also
    // shows that the partial draw kept the other 55.
    std::vector<Rgba8> changed = texels;
    for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < 3; ++x) changed[y * 8 + x] = Rgba8{255, 255, 0, 255};
    EXPECT_EQ(gpu::test::pixelsOf(*copied), changed);
}

TEST(DeviceTargets, TargetRulesAndMultipleTargets) {
    auto d = gpu::test::makeDevice(8, 8);
    // Target 0 can be replaced but not removed. A depth surface is refused as a colour target and
    // a colour surface as a depth target, and these refusals leave the bindings usable for what
    // follows.
    EXPECT_EQ(d->setRenderTarget(0, nullptr), gpu::kErrInvalidCall);
    std::shared_ptr<gpu::Surface> depth, second, small;
    d->createDepthStencilSurface(8, 8, Format::D24S8, 0, 0, false, &depth);
    EXPECT_EQ(d->setRenderTarget(0, depth), gpu::kErrInvalidCall);
    EXPECT_EQ(d->setDepthStencilSurface(d->getBackBuffer()), gpu::kErrInvalidCall);
    d->createRenderTarget(8, 8, Format::A8R8G8B8, 0, 0, false, &second);
    d->createRenderTarget(4, 4, Format::A8R8G8B8, 0, 0, false, &small);
    ASSERT_EQ(d->setRenderTarget(1, second), gpu::kOk);
    Drawer draw(*d);
    // A program without extra outputs leaves target 1 alone.
    draw.rect(0, 0, 8, 8, 0xFF00FF00);
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 3, 3).g, 255);
    // The second target has never been written, so its alpha of 0 shows that the opaque green went
    // to target 0 alone.
    EXPECT_EQ(gpu::test::pixelAt(*second, 3, 3).a, 0);
    // A clear reaches every bound target.
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF123456, 1.0f, 0);
    EXPECT_EQ(gpu::test::pixelAt(*second, 3, 3), (Rgba8{0x12, 0x34, 0x56, 0xFF}));
    // Targets of different sizes cannot be drawn to together.
    d->setRenderTarget(1, small);
    EXPECT_EQ(draw.rect(0, 0, 8, 8, 0xFF00FF00), gpu::kErrInvalidCall);
}

// Writes COLOR0 to oC0 and its inverse to oC1.
class TwoOutputsPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    // The count tells the device to hand out two colour arrays and to call shadeTargets. With one
    // output, shade alone would do.
    uint32_t colourOutputCount() const override { return 2; }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        // The colours of a span lie one after another, four floats to a pixel, so a single copy of
        // 16 bytes a pixel moves them all.
        std::memcpy(colours, span.values[gpu::VaryingColor0], 16 * span.count);
    }
    void shadeTargets(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*const* colours)[4],
                      uint8_t* killed) const override {
        // Output 0 is left to shade, so both entry points give the same first colour; colours[1]
        // is the array for the second target.
        shade(ctx, span, colours[0], killed);
        for (uint32_t i = 0; i < span.count; ++i)
            for (int c = 0; c < 4; ++c) colours[1][i][c] = 1.0f - span.values[gpu::VaryingColor0][i][c];
    }
};

TEST(DeviceTargets, ProgramsWithSeveralOutputsWriteEachTarget) {
    auto d = gpu::test::makeDevice(4, 4);
    std::shared_ptr<gpu::Surface> second;
    d->createRenderTarget(4, 4, Format::A8R8G8B8, 0, 0, false, &second);
    d->setRenderTarget(1, second);
    Drawer draw(*d, std::make_shared<TwoOutputsPS>());
    // This mask belongs to target 1, and target 0 keeps its full one. The inverse of (0, 255,
    // 0x40, 255) is (255, 0, 0xBF, 0); blue is masked, so the second target shows 0 there and not
    // 0xBF.
    d->setRenderState(RenderState::ColorWriteEnable1, gpu::ColorWriteRed | gpu::ColorWriteGreen);
    draw.rect(0, 0, 4, 4, 0xFF00FF40);
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 1, 1), (Rgba8{0, 255, 0x40, 255}));
    EXPECT_EQ(gpu::test::pixelAt(*second, 1, 1), (Rgba8{255, 0, 0, 0}));
}

TEST(DeviceClip, ViewportAndScissorLimitDrawsAndClears) {
    auto d = gpu::test::makeDevice(16, 16);
    Drawer draw(*d);
    additive(*d);
    ASSERT_EQ(d->setViewport({4, 4, 8, 8, 0.0f, 1.0f}), gpu::kOk);
    // Column 12 plus 8 ends at 20 on a target of 16. The refused viewport must leave the earlier
    // one in force, since the counts below are those of the 8 x 8 area.
    EXPECT_EQ(d->setViewport({12, 4, 8, 8, 0.0f, 1.0f}), gpu::kErrInvalidCall);  // beyond the target
    // A triangle larger than the viewport is cut to it.
    draw.draw(PrimitiveType::TriangleList, {draw.at(-20, -20, 0xFF100000), draw.at(60, -20, 0xFF100000),
                                            draw.at(-20, 60, 0xFF100000)},
              1);
    // Counts the pixels of a rectangle whose red is exactly the given value. Asking once for the
    // expected area and once for the whole target shows both that the area is full and that
    // nothing lies outside it.
    auto count = [&](const gpu::Rect& r, uint8_t red) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += gpu::test::pixelAt(*d->getBackBuffer(), x, y).r == red;
        return n;
    };
    EXPECT_EQ(count({4, 4, 12, 12}, 16), 64);
    EXPECT_EQ(count({0, 0, 16, 16}, 16), 64);

    // The scissor spans columns 6 to 9 and rows 2 to 8, the viewport starts at row 4, and 4
    // columns by 5 rows make 20 pixels. They have now been drawn twice and read 16 + 16 = 32.
    ASSERT_EQ(d->setScissorRect({6, 2, 10, 9}), gpu::kOk);
    d->setRenderState(RenderState::ScissorTestEnable, 1);
    draw.rect(-100, -100, 100, 100, 0xFF100000);
    EXPECT_EQ(count({6, 4, 10, 9}, 32), 20);  // scissor and viewport together
    EXPECT_EQ(count({0, 0, 16, 16}, 32), 20);

    // Clears: the viewport and, with the test on, the scissor rectangle; rectangles inside them.
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF300000, 1.0f, 0);
    EXPECT_EQ(count({0, 0, 16, 16}, 0x30), 20);
    d->setRenderState(RenderState::ScissorTestEnable, 0);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF400000, 1.0f, 0);
    EXPECT_EQ(count({0, 0, 16, 16}, 0x40), 64);
    // Each rectangle overlaps the viewport in a 2 x 2 corner: columns and rows 4 and 5 for the
    // first, 10 and 11 for the second. That makes the 8 pixels counted.
    const gpu::Rect rects[] = {{0, 0, 6, 6}, {10, 10, 16, 16}};
    d->clear(2, rects, gpu::ClearTarget, 0xFF500000, 1.0f, 0);
    EXPECT_EQ(count({0, 0, 16, 16}, 0x50), 8);
    // A count of one with no rectangles behind it is refused, as the pointer would have to be
    // read.
    EXPECT_EQ(d->clear(1, nullptr, gpu::ClearTarget, 0, 1.0f, 0), gpu::kErrInvalidCall);
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearZBuffer, 0, 1.0f, 0), gpu::kErrInvalidCall);  // no depth bound
}

// ---- instancing ------------------------------------------------------------------------------

// v0 position, v1 (TEXCOORD1) per-instance offset in clip units and colour.
class InstanceVS final : public gpu::VertexProgram {
public:
    std::span<const gpu::VertexInputBinding> inputs() const override { return kInputs; }
    uint32_t outputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    void run(const gpu::ProgramContext&, const float (*const* in)[4], uint32_t count,
             gpu::VertexOutput* out) const override {
        // The instance register carries three numbers in one: x and y of the shift, and red. Depth
        // is fixed at 0.5 and w at 1, so the shift in clip units is also the shift on the screen.
        for (uint32_t i = 0; i < count; ++i) {
            out[i].position[0] = in[i][0][0] + in[i][1][0];
            out[i].position[1] = in[i][0][1] + in[i][1][1];
            out[i].position[2] = 0.5f;
            out[i].position[3] = 1.0f;
            out[i].varying[gpu::VaryingColor0][0] = in[i][1][2];
            out[i].varying[gpu::VaryingColor0][3] = 1.0f;
        }
    }

private:
    static constexpr gpu::VertexInputBinding kInputs[] = {{gpu::DeclUsage::Position, 0},
                                                          {gpu::DeclUsage::TexCoord, 1}};
};

TEST(DeviceInstancing, IndexedAndInstanceStreamsCombine) {
    auto d = gpu::test::makeDevice(16, 4);
    // A 4x4 pixel square at the left edge; instances move it right by 4 pixels (0.5 clip units).
    const float quad[] = {-1.0f, 1.0f, -0.5f, 1.0f, -1.0f, -1.0f, -0.5f, -1.0f};
    // Four records of three floats. The draw asks for three instances, so the fourth record, which
    // would fill columns 12 to 15, must not appear.
    const float instances[] = {0.0f, 0.0f, 0.25f, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 1.5f, 0.0f, 0.0f};  // x, y, red
    std::shared_ptr<gpu::VertexBuffer> geometry, perInstance;
    d->createVertexBuffer(sizeof quad, 0, gpu::Pool::Managed, &geometry);
    d->createVertexBuffer(sizeof instances, 0, gpu::Pool::Managed, &perInstance);
    void* p = nullptr;
    geometry->lock(0, 0, &p, 0);
    std::memcpy(p, quad, sizeof quad);
    geometry->unlock();
    perInstance->lock(0, 0, &p, 0);
    std::memcpy(p, instances, sizeof instances);
    perInstance->unlock();
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    std::shared_ptr<gpu::IndexBuffer> ib;
    d->createIndexBuffer(sizeof indices, 0, gpu::IndexFormat::Index16, gpu::Pool::Managed, &ib);
    ib->lock(0, 0, &p, 0);
    std::memcpy(p, indices, sizeof indices);
    ib->unlock();
    const gpu::VertexElement elements[] = {
        {0, 0, uint8_t(gpu::DeclType::Float2), 0, uint8_t(gpu::DeclUsage::Position), 0},
        {1, 0, uint8_t(gpu::DeclType::Float3), 0, uint8_t(gpu::DeclUsage::TexCoord), 1},
        gpu::kDeclEnd};
    std::shared_ptr<gpu::VertexDeclaration> decl;
    std::shared_ptr<gpu::VertexShader> vs;
    std::shared_ptr<gpu::PixelShader> ps;
    d->createVertexDeclaration(elements, &decl);
    d->createVertexShader(std::make_shared<InstanceVS>(), &vs);
    d->createPixelShader(std::make_shared<gpu::test::ColourPS>(), &ps);
    d->setVertexDeclaration(decl);
    d->setVertexShader(vs);
    d->setPixelShader(ps);
    d->setRenderState(RenderState::CullMode, uint32_t(gpu::Cull::None));
    // The strides match the records: two floats for a corner, three for an instance.
    d->setStreamSource(0, geometry, 0, 8);
    d->setStreamSource(1, perInstance, 0, 12);
    d->setIndices(ib);
    // The low part of the number on stream 0 is how many instances to draw, and on stream 1 how
    // many instances share one record. The two flags exclude each other, and the refused third
    // call leaves the setting before it in force.
    ASSERT_EQ(d->setStreamSourceFreq(0, gpu::kStreamIndexedData | 3), gpu::kOk);
    ASSERT_EQ(d->setStreamSourceFreq(1, gpu::kStreamInstanceData | 1), gpu::kOk);
    EXPECT_EQ(d->setStreamSourceFreq(1, gpu::kStreamInstanceData | gpu::kStreamIndexedData | 1), gpu::kErrInvalidCall);
    ASSERT_EQ(d->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), gpu::kOk);
    const auto& bb = *d->getBackBuffer();
    // Each square shows the red of its own record: 0.25 is 64 of 255, 0.5 is 128 and 1 is 255.
    // Squares with swapped or repeated records would show the wrong step.
    EXPECT_NEAR(gpu::test::pixelAt(bb, 1, 1).r, 64, 1);
    EXPECT_EQ(gpu::test::pixelAt(bb, 5, 1).r, 128);
    EXPECT_EQ(gpu::test::pixelAt(bb, 9, 1).r, 255);
    EXPECT_EQ(gpu::test::pixelAt(bb, 13, 1).a, 0);  // no fourth instance

    // Frequency 1 again: one instance, and stream 1 is read per vertex.
    d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
    d->setStreamSourceFreq(0, 1);
    d->setStreamSourceFreq(1, 1);
    // One record to each of the four corners now, all without a shift and with full red. One
    // square appears at the left edge, and column 5, where the second instance stood, stays empty.
    const float perVertex[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    perInstance->lock(0, 0, &p, 0);
    std::memcpy(p, perVertex, sizeof perVertex);
    perInstance->unlock();
    ASSERT_EQ(d->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), gpu::kOk);
    EXPECT_EQ(gpu::test::pixelAt(bb, 1, 1).r, 255);
    EXPECT_EQ(gpu::test::pixelAt(bb, 5, 1).a, 0);
}

// Depth tests at the ends of the range: the nearest depth less or equal and the farthest greater
// or equal pass every stored depth (writing none unless depth writes are on), less and greater
// there fail where the stored depth is that end; the pixel path's pictures, depths and counts.
TEST(DeviceDepth, TestsAtTheEndsOfTheRangePassAsTheyCompare) {
    struct Case {
        // A row is a comparison at one end of the range and the number of pixels of the three
        // bands that pass. Less at 0 fails against the 16 pixels stored at 0 and leaves 48;
        // greater at 1 fails against the 32 stored at 1 and leaves 32.
        const char* name;
        Compare func;
        float z;
        bool write;
        uint32_t passing;  // of the 8 x 8: rows 0-1 stored at 0, 2-3 at 0.5, 4-7 at 1
    };
    const Case cases[] = {
        {"nearest, less or equal", Compare::LessEqual, 0.0f, false, 64},
        {"farthest, greater or equal", Compare::GreaterEqual, 1.0f, false, 64},
        {"nearest, less", Compare::Less, 0.0f, false, 48},
        {"farthest, greater", Compare::Greater, 1.0f, false, 32},
        {"nearest, less or equal, written", Compare::LessEqual, 0.0f, true, 64},
        {"always", Compare::Always, 0.5f, false, 64},
    };
    // Switches the rasteriser's shortcuts off for the whole process and returns the former
    // setting, which is put back at the end so that later tests run as they would have.
    const bool before = gpu::raster::setExactShortcuts(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = gpu::test::makeDevice(8, 8);
        std::shared_ptr<gpu::Surface> depth;
        ASSERT_EQ(d->createDepthStencilSurface(8, 8, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
        d->setDepthStencilSurface(depth);
        d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF000000, 1.0f, 0);
        Drawer draw(*d);
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ZFunc, uint32_t(Compare::Always));
        // Lays down the bands with an always-passing test and depth writes on; rows 4 to 7 keep
        // the 1.0 of the clear. The black colour keeps these pixels apart from the white of the
        // draw being tested.
        draw.rect(0, 0, 8, 2, 0xFF000000, 0.0f);
        draw.rect(0, 2, 8, 4, 0xFF000000, 0.5f);
        std::vector<uint32_t> stored(64);
        // Reads the depth surface as raw 32-bit words, row by row because a row in memory may be
        // longer than its pixels. The words include the stencil byte, so a change to that would be
        // noticed too.
        const auto words = [&] {
            std::vector<uint32_t> w(64);
            for (uint32_t y = 0; y < 8; ++y) std::memcpy(&w[y * 8], depth->bits() + y * depth->pitch(), 32);
            return w;
        };
        stored = words();
        d->setRenderState(RenderState::ZWriteEnable, c.write ? 1 : 0);
        d->setRenderState(RenderState::ZFunc, uint32_t(c.func));
        std::shared_ptr<gpu::Query> q;
        ASSERT_EQ(d->createQuery(gpu::QueryType::Occlusion, &q), gpu::kOk);
        q->issue(gpu::IssueBegin);
        draw.rect(0, 0, 8, 8, 0xFFFFFFFF, c.z);
        q->issue(gpu::IssueEnd);
        uint32_t pixels = 0;
        ASSERT_EQ(q->getData(&pixels, 4, gpu::kGetDataFlush), gpu::kOk);
        EXPECT_EQ(pixels, c.passing);
        const std::vector<uint32_t> after = words();
        uint32_t white = 0;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const bool drawn = gpu::test::pixelAt(*d->getBackBuffer(), x, y).r == 255;
                white += drawn;
                // The depth fills the upper 24 bits of the word and the stencil, here 0, the lower
                // 8. Where depth was not written, or the pixel not drawn, the word must be the one
                // read before the draw.
                const uint32_t expected = c.write && drawn ? gpu::raster::quantiseDepth(c.z, true) << 8 : stored[y * 8 + x];
                EXPECT_EQ(after[y * 8 + x], expected) << x << "," << y;
            }
        // The number of white pixels has to agree with the query's count, so picture and count are
        // checked separately against the same figure.
        EXPECT_EQ(white, c.passing);
    }
    gpu::raster::setExactShortcuts(before);
}

namespace {

// COLOR0, discarding the pixels of odd columns; counts the pixels it is handed already killed.
class OddColumnsDiscardPS final : public gpu::PixelProgram {
public:
    // The colour is the one varying it reads; answering that it may discard obliges the device to
    // look at the killed flags after the call.
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    bool mayDiscard() const override { return true; }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            // The flags arrive as 0 or 1, so adding them counts the pixels marked before the
            // program ran. This has to come before the program sets its own flags, or its own
            // discards would be counted as well.
            prekilled_ += killed[i];
            std::memcpy(colours[i], span.values[gpu::VaryingColor0][i], 16);
            // The column on the target is the span's start plus the position in it, so the pattern
            // does not depend on where a span happens to begin.
            if ((span.x + int32_t(i)) & 1) killed[i] = 1;
        }
    }
    mutable uint32_t prekilled_ = 0;
};

}  // namespace

// A program that discards pixels, drawn with a depth test: a pixel is written (and counted, and
// its depth stored when depth writes are on) only where it passes the test and is not discarded,
// whether the test runs before the program or after it.
TEST(DeviceDepth, DiscardingProgramsWriteOnlyPixelsPassingTheDepthTest) {
    // The four combinations cover both settings of the shortcuts with depth writing on and off.
    // Each must give the same picture, count and depths; only the number of pixels marked in
    // advance may differ.
    for (const bool exact : {true, false})
        for (const bool write : {false, true}) {
            SCOPED_TRACE(std::string(exact ? "shortcuts" : "no shortcuts") + (write ? ", writing depth" : ""));
            const bool before = gpu::raster::setExactShortcuts(exact);
            auto d = gpu::test::makeDevice(40, 6);
            std::shared_ptr<gpu::Surface> depth;
            ASSERT_EQ(d->createDepthStencilSurface(40, 6, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
            d->setDepthStencilSurface(depth);
            d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF000000, 1.0f, 0);
            Drawer draw(*d);
            d->setRenderState(RenderState::ZEnable, 1);
            d->setRenderState(RenderState::ZWriteEnable, 1);
            d->setRenderState(RenderState::ZFunc, uint32_t(Compare::Always));
            // Columns 0-15 nearer than the quad, the rest at the far end.
            draw.rect(0, 0, 16, 6, 0xFF000000, 0.2f);
            // The depth words are saved after the near block is drawn and before the tested draw:
            // 40 words of 4 bytes, 160 bytes a row.
            std::vector<uint32_t> stored(240);
            for (uint32_t y = 0; y < 6; ++y) std::memcpy(&stored[y * 40], depth->bits() + y * depth->pitch(), 160);
            auto program = std::make_shared<OddColumnsDiscardPS>();
            draw.setPixelProgram(program);
            d->setRenderState(RenderState::ZWriteEnable, write ? 1 : 0);
            d->setRenderState(RenderState::ZFunc, uint32_t(Compare::LessEqual));
            std::shared_ptr<gpu::Query> q;
            ASSERT_EQ(d->createQuery(gpu::QueryType::Occlusion, &q), gpu::kOk);
            q->issue(gpu::IssueBegin);
            draw.rect(0, 0, 40, 6, 0xFFFFFFFF, 0.5f);
            q->issue(gpu::IssueEnd);
            uint32_t pixels = 0;
            ASSERT_EQ(q->getData(&pixels, 4, gpu::kGetDataFlush), gpu::kOk);
            // Columns 16 to 39 pass the test and half of them are even, so 12 pixels remain in
            // each of the 6 rows.
            EXPECT_EQ(pixels, 12u * 6u);
            for (uint32_t y = 0; y < 6; ++y)
                for (uint32_t x = 0; x < 40; ++x) {
                    const bool expected = x >= 16 && x % 2 == 0;
                    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), x, y).r == 255, expected) << x << "," << y;
                    uint32_t word = 0;
                    std::memcpy(&word, depth->bits() + y * depth->pitch() + x * 4, 4);
                    // A discarded pixel must not leave its depth behind, even though it passed the
                    // test. That is why the program has to run before the depth is stored when
                    // depth writing is on.
                    EXPECT_EQ(word, write && expected ? gpu::raster::quantiseDepth(0.5f, true) << 8 : stored[y * 40 + x])
                        << x << "," << y;
                }
            // Without depth writes the test runs first: the pixels it refused (16 a row) reach the
            // program marked discarded. Otherwise the program runs first and sees none marked.
            EXPECT_EQ(program->prekilled_, exact && !write ? 16u * 6u : 0u);
            gpu::raster::setExactShortcuts(before);
        }
}

// A depth target cleared, a triangle's depth written into part of it, then a triangle over the
// whole target tested against it without writing: each pixel is drawn exactly as its stored
// depth compares, those under the first triangle and those still holding the cleared depth
// alike, whether the draws are split between threads or not and whether the clear was one of
// the whole (left pending) or of parts. (The device passes over spans of pixels it knows to
// hold the cleared depth when that depth fails the test: a record of them that took in too
// few of the first triangle's pixels would leave some of them undrawn.)
TEST(DeviceDepth, TestsOverAClearedDepthPartlyWrittenCompareWithEveryStoredDepth) {
    // clearZ fills the target, writeZ is left by the first triangle and readZ is tested by the
    // second. For the first row 0.6 >= 0.3 passes under the triangle and 0.6 >= 1.0 fails
    // elsewhere.
    struct Case {
        const char* name;
        Compare func;
        float clearZ, writeZ, readZ;
        bool passUnder, passCleared;  // under the first triangle, and elsewhere
    };
    const Case cases[] = {
        {"greater or equal, in front of what was written", Compare::GreaterEqual, 1.0f, 0.3f, 0.6f, true, false},
        {"greater or equal, at the cleared depth", Compare::GreaterEqual, 1.0f, 0.3f, 1.0f, true, true},
        {"greater or equal, behind what was written", Compare::GreaterEqual, 1.0f, 0.7f, 0.6f, false, false},
        {"greater, at the cleared depth", Compare::Greater, 1.0f, 0.3f, 1.0f, true, false},
        {"greater, short of a cleared depth", Compare::Greater, 0.8f, 0.3f, 0.6f, true, false},
        {"less or equal, at the cleared depth", Compare::LessEqual, 0.0f, 0.7f, 0.0f, true, true},
        {"less or equal, beyond the cleared depth", Compare::LessEqual, 0.0f, 0.7f, 0.4f, true, false},
        {"less, at the cleared depth", Compare::Less, 0.0f, 0.7f, 0.0f, true, false},
    };
    constexpr uint32_t kW = 200, kH = 120;
    for (const Case& c : cases)
        for (const bool split : {true, false})
            for (const bool whole : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (split ? ", split" : ", one thread") +
                             (whole ? ", cleared whole" : ", cleared in parts"));
                // Chooses whether a draw's rows may be shared between threads and returns the
                // former choice, restored after each combination.
                const bool before = gpu::raster::setSplitRows(split);
                auto d = gpu::test::makeDevice(kW, kH);
                std::shared_ptr<gpu::Surface> depth;
                ASSERT_EQ(d->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
                d->setDepthStencilSurface(depth);
                d->clear(0, nullptr, gpu::ClearTarget, 0xFF000000, 1.0f, 0);
                if (whole) {
                    d->clear(0, nullptr, gpu::ClearZBuffer | gpu::ClearStencil, 0, c.clearZ, 1);
                } else {
                    // The two rectangles meet at row 60 and together cover the target, so the
                    // depths are the same as after one whole clear, although the device is told of
                    // them in another way. The triangle below reaches from row 9 to row 111 and so
                    // crosses the seam.
                    const gpu::Rect halves[2] = {{0, 0, int32_t(kW), int32_t(kH / 2)},
                                                 {0, int32_t(kH / 2), int32_t(kW), int32_t(kH)}};
                    for (const gpu::Rect& r : halves)
                        d->clear(1, &r, gpu::ClearZBuffer | gpu::ClearStencil, 0, c.clearZ, 1);
                }
                Drawer draw(*d);
                d->setRenderState(RenderState::ZEnable, 1);
                d->setRenderState(RenderState::ZWriteEnable, 1);
                d->setRenderState(RenderState::ZFunc, uint32_t(Compare::Always));
                // A triangle across both halves, its pixels reaching its vertices' bounds.
                ASSERT_EQ(draw.draw(PrimitiveType::TriangleList,
                                    {draw.at(31.0f, 9.5f, 0xFF0000FF, 0, 0, c.writeZ),
                                     draw.at(170.5f, 52.0f, 0xFF0000FF, 0, 0, c.writeZ),
                                     draw.at(58.0f, 111.0f, 0xFF0000FF, 0, 0, c.writeZ)},
                                    1),
                          gpu::kOk);
                // The map is taken from the picture and not computed: the first draw always passes
                // and writes depth with its blue, so a blue pixel is exactly one whose depth was
                // written. The triangle's area is about 6500 pixels, and the bound of 3000 makes
                // sure that it was really drawn.
                std::vector<bool> under(kW * kH);
                uint32_t written = 0;
                for (uint32_t y = 0; y < kH; ++y)
                    for (uint32_t x = 0; x < kW; ++x)
                        written += under[y * kW + x] = gpu::test::pixelAt(*d->getBackBuffer(), x, y).b == 255;
                ASSERT_GT(written, 3000u);
                d->setRenderState(RenderState::ZWriteEnable, 0);
                d->setRenderState(RenderState::ZFunc, uint32_t(c.func));
                // The long side of this triangle passes beyond the corner at 199, 119, so all
                // pixels of the target are covered and each gets tested. White sets red to 255,
                // which neither the black clear nor the blue triangle has.
                ASSERT_EQ(draw.draw(PrimitiveType::TriangleList,
                                    {draw.at(-10.0f, -10.0f, 0xFFFFFFFF, 0, 0, c.readZ),
                                     draw.at(float(2 * kW + 20), -10.0f, 0xFFFFFFFF, 0, 0, c.readZ),
                                     draw.at(-10.0f, float(2 * kH + 20), 0xFFFFFFFF, 0, 0, c.readZ)},
                                    1),
                          gpu::kOk);
                uint32_t wrong = 0;
                for (uint32_t y = 0; y < kH; ++y)
                    for (uint32_t x = 0; x < kW; ++x) {
                        const bool lit = gpu::test::pixelAt(*d->getBackBuffer(), x, y).r == 255;
                        const bool expected = under[y * kW + x] ? c.passUnder : c.passCleared;
                        // Every wrong pixel is counted, but no more than five are named, so a
                        // broken run does not bury the log under thousands of lines.
                        if (lit != expected && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
                    }
                EXPECT_EQ(wrong, 0u);
                gpu::raster::setSplitRows(before);
            }
}

// A draw that writes stencil (and not depth) over part of a cleared depth target: a clear to the
// same depth and stencil afterwards writes the stencil back there, however the draw's rows ran.
TEST(DeviceDepth, StencilWrittenOverAClearedDepthTargetIsClearedAgain) {
    constexpr uint32_t kW = 200, kH = 120;
    for (const bool split : {true, false}) {
        SCOPED_TRACE(split ? "split" : "one thread");
        const bool before = gpu::raster::setSplitRows(split);
        auto d = gpu::test::makeDevice(kW, kH);
        std::shared_ptr<gpu::Surface> depth;
        ASSERT_EQ(d->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
        d->setDepthStencilSurface(depth);
        d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0xFF000000, 1.0f, 1);
        Drawer draw(*d);
        // Depth always passes and is not written, and the stencil is replaced by 7 on each covered
        // pixel. The word of such a pixel then differs from the cleared one in its stencil byte
        // alone, which a record that follows depth writes only would miss.
        setStates(*d, {{RenderState::ZEnable, 1},
                       {RenderState::ZWriteEnable, 0},
                       {RenderState::ZFunc, uint32_t(Compare::Always)},
                       {RenderState::StencilEnable, 1},
                       {RenderState::StencilFunc, uint32_t(Compare::Always)},
                       {RenderState::StencilPass, uint32_t(StencilOp::Replace)},
                       {RenderState::StencilRef, 7},
                       {RenderState::StencilMask, 0xFF},
                       {RenderState::StencilWriteMask, 0xFF}});
        ASSERT_EQ(draw.draw(PrimitiveType::TriangleList,
                            {draw.at(31.0f, 9.5f), draw.at(170.5f, 52.0f), draw.at(58.0f, 111.0f)}, 1),
                  gpu::kOk);
        // Shows that the draw did write its stencil at a pixel inside the triangle. Without that
        // the clear below would have nothing to undo and the test would pass for no reason.
        ASSERT_EQ(depth->stencilAt(60, 50), 7u);
        // Cleared in two parts: each writes only what is not known to hold the word already.
        d->setRenderState(RenderState::StencilEnable, 0);
        const gpu::Rect halves[2] = {{0, 0, int32_t(kW / 2), int32_t(kH)}, {int32_t(kW / 2), 0, int32_t(kW), int32_t(kH)}};
        // If the device still took the drawn pixels for cleared ones, it would pass them over here
        // and the 7 would remain. The expected word is stencil 1 and a depth of 0xFFFFFF, the
        // largest 24-bit value, for 1.0.
        for (const gpu::Rect& r : halves) d->clear(1, &r, gpu::ClearZBuffer | gpu::ClearStencil, 0, 1.0f, 1);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                if ((depth->stencilAt(x, y) != 1u || depth->depthAt(x, y) != 0xFFFFFFu) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(wrong, 0u);
        gpu::raster::setSplitRows(before);
    }
}

namespace {

// COLOR0, every pixel killed while c0.x is not 0; `says` whether it answers so when asked.
class KillsWhenToldPS final : public gpu::PixelProgram {
public:
    // The flag changes the answer to killsEveryPixel and nothing else. Two programs that differ in
    // it kill the same pixels, one saying so in advance and one just doing it.
    explicit KillsWhenToldPS(bool says) : says_(says) {}
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    bool mayDiscard() const override { return true; }
    // One float register, c0, is read, which is where the order to kill comes from.
    uint32_t floatConstantsRead() const override { return 1; }
    // Asked before any pixel is shaded, so it may answer true only if shade would kill all pixels
    // with the same constants. Both go through told, which keeps them in step.
    bool killsEveryPixel(const gpu::ProgramContext& ctx) const override { return says_ && told(ctx); }
    void shade(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            std::memcpy(colours[i], span.values[gpu::VaryingColor0][i], 16);
            if (told(ctx)) killed[i] = 1;
        }
    }

private:
    // With no constants at hand the answer is no, and the pixels are kept.
    static bool told(const gpu::ProgramContext& ctx) { return ctx.floatConstants && ctx.floatConstants[0][0] != 0.0f; }
    bool says_;
};

}  // namespace

// A program that answers that it kills every pixel leaves the targets, the depth and stencil and
// a query's count exactly as the same program drawn pixel by pixel leaves them, whatever the
// depth and stencil states (a draw whose stencil or depth writes do not wait for the program is
// drawn as ever); told to keep its pixels, it draws them.
TEST(DevicePixelTests, ProgramsKillingEveryPixelLeaveWhatTheirPixelsLeave) {
    struct Case {
        // The states are applied after the common ones, so a row can replace them: the stencil row
        // sets the depth function to less, where the others keep less or equal.
        const char* name;
        std::vector<std::pair<RenderState, uint32_t>> states;
    };
    const Case cases[] = {
        {"no depth", {{RenderState::ZEnable, 0}}},
        {"depth tested", {{RenderState::ZEnable, 1}, {RenderState::ZWriteEnable, 0}}},
        {"depth written", {{RenderState::ZEnable, 1}, {RenderState::ZWriteEnable, 1}}},
        {"stencil replaced on every outcome",
         {{RenderState::ZEnable, 1},
          {RenderState::ZWriteEnable, 0},
          {RenderState::ZFunc, uint32_t(Compare::Less)},
          {RenderState::StencilEnable, 1},
          {RenderState::StencilFunc, uint32_t(Compare::Always)},
          {RenderState::StencilFail, uint32_t(StencilOp::Replace)},
          {RenderState::StencilZFail, uint32_t(StencilOp::Replace)},
          {RenderState::StencilPass, uint32_t(StencilOp::Replace)},
          {RenderState::StencilRef, 9}}},
    };
    constexpr uint32_t kW = 64, kH = 48;
    // Everything a draw can leave behind: the colour bytes, the depth bytes with the stencil in
    // them, and the number of pixels the query counted.
    struct Result {
        std::vector<uint8_t> colour, depth;
        uint32_t counted = 0;
    };
    // Draws one triangle on a new device and collects the outcome. `says` picks the program that
    // announces its killing, and `told` is the value of c0.x that makes it kill.
    const auto drawWith = [&](const Case& c, bool says, float told) {
        Result out;
        auto d = gpu::test::makeDevice(kW, kH);
        std::shared_ptr<gpu::Surface> depth;
        EXPECT_EQ(d->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
        d->setDepthStencilSurface(depth);
        d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0xFF102030, 0.5f, 3);
        Drawer draw(*d, std::make_shared<KillsWhenToldPS>(says));
        const float c0[4] = {told, 0, 0, 0};
        d->setPixelShaderConstantF(0, c0, 1);
        d->setRenderState(RenderState::ZFunc, uint32_t(Compare::LessEqual));
        for (const auto& [state, value] : c.states) EXPECT_EQ(d->setRenderState(state, value), gpu::kOk);
        std::shared_ptr<gpu::Query> q;
        EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, &q), gpu::kOk);
        q->issue(gpu::IssueBegin);
        // Half nearer than the stored depth, half beyond it.
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleList,
                            {draw.at(2.0f, 3.0f, 0xFFFFFFFF, 0, 0, 0.2f), draw.at(60.0f, 5.0f, 0xFFFFFFFF, 0, 0, 0.8f),
                             draw.at(20.0f, 45.0f, 0xFFFFFFFF, 0, 0, 0.2f)},
                            1),
                  gpu::kOk);
        q->issue(gpu::IssueEnd);
        EXPECT_EQ(q->getData(&out.counted, 4, gpu::kGetDataFlush), gpu::kOk);
        const gpu::Surface& back = *d->getBackBuffer();
        const gpu::Surface& ds = *depth;
        for (uint32_t y = 0; y < kH; ++y) {
            // Copies the 4 bytes of each pixel in the row and stops there, so bytes that pad out
            // the pitch do not enter the comparison.
            out.colour.insert(out.colour.end(), back.bits() + y * back.pitch(), back.bits() + y * back.pitch() + kW * 4);
            out.depth.insert(out.depth.end(), ds.bits() + y * ds.pitch(), ds.bits() + y * ds.pitch() + kW * 4);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With c0.x = 1 both programs kill everything, and the one that announces it must leave
        // the same bytes as the one that does not. With c0.x = 0 neither kills; the picture must
        // then differ from the killed one, which shows that the equality above was not between two
        // untouched draws.
        const Result pixelByPixel = drawWith(c, false, 1.0f), skipped = drawWith(c, true, 1.0f);
        EXPECT_TRUE(pixelByPixel.colour == skipped.colour);
        EXPECT_TRUE(pixelByPixel.depth == skipped.depth);
        EXPECT_EQ(pixelByPixel.counted, skipped.counted);
        EXPECT_EQ(skipped.counted, 0u);
        // Not told: its pixels are drawn.
        const Result drawn = drawWith(c, true, 0.0f), reference = drawWith(c, false, 0.0f);
        EXPECT_GT(drawn.counted, 200u);
        EXPECT_TRUE(drawn.colour == reference.colour);
        EXPECT_TRUE(drawn.colour != skipped.colour);
    }
}

// ---- queries ---------------------------------------------------------------------------------

TEST(DeviceQueries, OcclusionCountsPassingPixels) {
    auto d = gpu::test::makeDevice(8, 8);
    std::shared_ptr<gpu::Surface> depth;
    d->createDepthStencilSurface(8, 8, Format::D24S8, 0, 0, false, &depth);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearZBuffer, 0, 0.5f, 0);
    Drawer draw(*d);
    // Depth writes are off, so the stored 0.5 stays and each rectangle is judged against the same
    // depth, however many came before.
    setStates(*d, {{RenderState::ZEnable, 1}, {RenderState::ZWriteEnable, 0}, {RenderState::ZFunc, uint32_t(Compare::Less)}});
    EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, nullptr), gpu::kOk);  // support test
    std::shared_ptr<gpu::Query> q;
    ASSERT_EQ(d->createQuery(gpu::QueryType::Occlusion, &q), gpu::kOk);
    uint32_t pixels = 99;
    // A query that has not been issued answers kFalse even when told to flush, as there is nothing
    // to wait for.
    EXPECT_EQ(q->getData(&pixels, 4, gpu::kGetDataFlush), gpu::kFalse);  // never issued
    q->issue(gpu::IssueBegin);
    draw.rect(0, 0, 4, 4, ~0u, 0.25f);  // 16 pass
    draw.rect(0, 0, 8, 8, ~0u, 0.75f);  // all fail the depth test
    draw.rect(4, 4, 6, 5, ~0u, 0.25f);  // 2 pass
    EXPECT_EQ(q->getData(&pixels, 4, 0), gpu::kFalse);  // still open
    q->issue(gpu::IssueEnd);
    ASSERT_EQ(q->getData(&pixels, 4, 0), gpu::kOk);
    // Sixteen pixels of the first rectangle, none of the second and 2 x 1 of the third make 18.
    // The count is final once the query has ended and can be read as often as wanted.
    EXPECT_EQ(pixels, 18u);
    draw.rect(0, 0, 4, 4, ~0u, 0.25f);  // after the end: not counted
    ASSERT_EQ(q->getData(&pixels, 4, 0), gpu::kOk);
    EXPECT_EQ(pixels, 18u);

    std::shared_ptr<gpu::Query> event;
    ASSERT_EQ(d->createQuery(gpu::QueryType::Event, &event), gpu::kOk);
    // An event has an end and no beginning, so this is refused. After its end the query answers 1
    // for done.
    EXPECT_EQ(event->issue(gpu::IssueBegin), gpu::kErrInvalidCall);
    event->issue(gpu::IssueEnd);
    uint32_t done = 0;
    EXPECT_EQ(event->getData(&done, 4, gpu::kGetDataFlush), gpu::kOk);
    EXPECT_EQ(done, 1u);
}

// ---- shaders from blobs ------------------------------------------------------------------------

TEST(DeviceShaders, BlobsRunTheirNamedBuiltInPrograms) {
    auto d = gpu::test::makeDevice(8, 8);
    std::vector<uint8_t> vsBlob, psBlob;
    // The blobs are built here from the built-in writers and then handed to the device as plain
    // bytes, the way a shader loaded from a file would arrive.
    ASSERT_TRUE(gpu::builtinShaderWriter(gpu::kScreenVS)->build(vsBlob));
    ASSERT_TRUE(gpu::builtinShaderWriter(gpu::kVertexColourPS)->build(psBlob));
    std::shared_ptr<gpu::VertexShader> vs;
    std::shared_ptr<gpu::PixelShader> ps;
    std::string error;
    ASSERT_EQ(d->createVertexShader(vsBlob, &vs, &error), gpu::kOk) << error;
    ASSERT_EQ(d->createPixelShader(psBlob, &ps, &error), gpu::kOk) << error;
    ASSERT_TRUE(vs->blob());
    EXPECT_TRUE(vs->blob()->constants().findByName("ScreenTransform"));
    std::shared_ptr<gpu::PixelShader> wrongStage;
    // A blob carries its stage, and a vertex blob offered as a pixel shader is refused. Four
    // arbitrary bytes are refused as well, and the vertex shader is created anew after that so
    // that the draw does not depend on what the failed call left in the pointer.
    EXPECT_EQ(d->createPixelShader(vsBlob, &wrongStage, &error), gpu::kErrInvalidCall);
    std::vector<uint8_t> garbage = {1, 2, 3, 4};
    EXPECT_EQ(d->createVertexShader(garbage, &vs, &error), gpu::kErrInvalidCall);
    ASSERT_EQ(d->createVertexShader(vsBlob, &vs, &error), gpu::kOk);

    // Pre-transformed positions in pixels: a square from (2, 2) to (6, 6).
    struct ScreenVertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const ScreenVertex v[] = {{2, 2, 0.5f, 1, 0xFFFF8000}, {6, 2, 0.5f, 1, 0xFFFF8000}, {2, 6, 0.5f, 1, 0xFFFF8000},
                              {6, 6, 0.5f, 1, 0xFFFF8000}};
    std::shared_ptr<gpu::VertexBuffer> vb;
    d->createVertexBuffer(sizeof v, 0, gpu::Pool::Managed, &vb);
    void* p = nullptr;
    vb->lock(0, 0, &p, 0);
    std::memcpy(p, v, sizeof v);
    vb->unlock();
    const gpu::VertexElement elements[] = {
        {0, 0, uint8_t(gpu::DeclType::Float4), 0, uint8_t(gpu::DeclUsage::PositionT), 0},
        {0, 16, uint8_t(gpu::DeclType::D3dColor), 0, uint8_t(gpu::DeclUsage::Color), 0},
        gpu::kDeclEnd};
    std::shared_ptr<gpu::VertexDeclaration> decl;
    d->createVertexDeclaration(elements, &decl);
    d->setVertexDeclaration(decl);
    d->setVertexShader(vs);
    d->setPixelShader(ps);
    d->setStreamSource(0, vb, 0, sizeof(ScreenVertex));
    // Scale in the first two numbers and shift in the last two take pixels to clip units: x = 2
    // becomes 2 * 0.25 - 1 = -0.5 and y = 2 becomes 1 - 0.5 = 0.5, with y turned over because rows
    // count downwards.
    const float transform[4] = {2.0f / 8, -2.0f / 8, -1.0f, 1.0f};
    d->setVertexShaderConstantF(0, transform, 1);
    d->setRenderState(RenderState::CullMode, uint32_t(gpu::Cull::None));
    ASSERT_EQ(d->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), gpu::kOk);
    const auto& bb = *d->getBackBuffer();
    // The pixels at 2 and 5 are inside and those at 1 and 6 are not, so the square takes its left
    // and top edge and leaves out its right and bottom one, four pixels each way.
    EXPECT_EQ(gpu::test::pixelAt(bb, 2, 2), (Rgba8{255, 128, 0, 255}));
    EXPECT_EQ(gpu::test::pixelAt(bb, 5, 5), (Rgba8{255, 128, 0, 255}));
    EXPECT_EQ(gpu::test::pixelAt(bb, 6, 5).a, 0);
    EXPECT_EQ(gpu::test::pixelAt(bb, 1, 2).a, 0);
}

TEST(DeviceShaders, DrawsWithoutAShaderOrDeclarationFail) {
    auto d = gpu::test::makeDevice(4, 4);
    // Nothing has been set on this device yet, so the first draw fails for want of shaders. The
    // Drawer then supplies them, which leaves the unknown primitive type as the cause of the
    // second refusal and the removed declaration as that of the third.
    EXPECT_EQ(d->drawPrimitive(PrimitiveType::TriangleList, 0, 1), gpu::kErrInvalidCall);
    Drawer draw(*d);
    EXPECT_EQ(d->drawPrimitive(PrimitiveType(7), 0, 1), gpu::kErrInvalidCall);
    d->setVertexDeclaration(nullptr);
    EXPECT_EQ(d->drawPrimitive(PrimitiveType::TriangleList, 0, 1), gpu::kErrInvalidCall);
}

// ---- presentation ----------------------------------------------------------------------------

TEST(DevicePresent, FrontBufferKeepsTheFrameThroughTheGammaRamp) {
    gpu::PresentParameters p;
    p.backBufferWidth = 4;
    p.backBufferHeight = 2;
    // A full-screen device, because the gamma ramp takes effect in that mode; no window is given,
    // so the frame can be looked at only through the front buffer.
    p.windowed = false;
    gpu::Result created = gpu::kOk;
    auto d = gpu::Device::create(p, gpu::CreateHardwareVertexProcessing, &created);
    ASSERT_EQ(created, gpu::kOk);
    std::vector<Rgba8> frame;
    // Before the first present there is no frame to read, and the call says so instead of handing
    // out an empty picture.
    EXPECT_FALSE(d->readFrontBuffer(frame, nullptr, nullptr));
    d->clear(0, nullptr, gpu::ClearTarget, 0x00204080, 1.0f, 0);
    ASSERT_EQ(d->present(), gpu::kOk);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(d->readFrontBuffer(frame, &w, &h));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(frame[0], (Rgba8{0x20, 0x40, 0x80, 255}));  // the display has no alpha

    gpu::GammaRamp ramp{};
    // Multiplying by 257 spreads 0 to 255 over the full 16 bits, 255 becoming 65535. Each channel
    // has a curve of its own, so a ramp applied to the wrong channel would show: red is turned
    // over, green squared and blue left as it is.
    for (uint32_t i = 0; i < 256; ++i) {
        ramp.red[i] = uint16_t((255 - i) * 257);  // inverted
        ramp.green[i] = uint16_t(65535 * std::pow(i / 255.0, 2.0));
        ramp.blue[i] = uint16_t(i * 257);
    }
    d->setGammaRamp(0, 0, ramp);
    gpu::GammaRamp back{};
    d->getGammaRamp(0, &back);
    EXPECT_EQ(back.red[3], ramp.red[3]);
    ASSERT_EQ(d->present(), gpu::kOk);
    ASSERT_TRUE(d->readFrontBuffer(frame, &w, &h));
    // Red 0x20 is 32 and becomes 223. Blue passes through its straight line unchanged at 0x80.
    EXPECT_EQ(frame[0], (Rgba8{255 - 0x20, 16, 0x80, 255}));  // 0x40 / 255 squared -> 16
    // The back buffer is untouched.
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 0, 0).r, 0x20);

    // A present between beginScene and endScene is refused. The scene is closed again at once, so
    // that the screenshot is taken from a device in its normal state.
    d->beginScene();
    EXPECT_EQ(d->present(), gpu::kErrInvalidCall);
    d->endScene();

    // The file goes to the test's temporary directory and is removed at the end. What it contains
    // is not examined here, just that something was written.
    const std::string path = ::testing::TempDir() + "gpu_device_screenshot.png";
    std::string error;
    ASSERT_TRUE(d->saveScreenshot(path, &error)) << error;
    EXPECT_TRUE(std::filesystem::file_size(path) > 0);
    std::filesystem::remove(path);
}

// Frames presented with nothing drawn between them (a headless run draws only the frames it
// reads) show the frame before; what a later frame draws over part of the back buffer lands on
// that content.
TEST(DevicePresent, APresentWithNothingDrawnShowsTheFrameBefore) {
    auto d = gpu::test::makeDevice(4, 2);
    d->clear(0, nullptr, gpu::ClearTarget, 0x00204080, 1.0f, 0);
    ASSERT_EQ(d->present(), gpu::kOk);
    std::vector<Rgba8> frame;
    // Three presents follow with no draw in between. Each must show the frame again and not an
    // empty or older buffer, and alpha reads 255 although the clear gave 0.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(d->present(), gpu::kOk);
        ASSERT_TRUE(d->readFrontBuffer(frame, nullptr, nullptr));
        ASSERT_EQ(frame.size(), 8u);
        for (const Rgba8& p : frame) EXPECT_EQ(p, (Rgba8{0x20, 0x40, 0x80, 255})) << i;
    }
    // Columns 2 and 3 are cleared to red and the rest is left alone, so the blue half can come
    // only from content that survived the presents before. The second present then checks that the
    // mixed frame stays too.
    const gpu::Rect right{2, 0, 4, 2};
    d->clear(1, &right, gpu::ClearTarget, 0x00FF0000, 1.0f, 0);
    ASSERT_EQ(d->present(), gpu::kOk);
    ASSERT_EQ(d->present(), gpu::kOk);
    ASSERT_TRUE(d->readFrontBuffer(frame, nullptr, nullptr));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(frame[y * 4 + x], x < 2 ? (Rgba8{0x20, 0x40, 0x80, 255}) : (Rgba8{0xFF, 0, 0, 255})) << x << " " << y;
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 0, 0).r, 0x20);
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 3, 1).r, 0xFF);
}

TEST(DevicePresent, WindowedPresentationIgnoresTheGammaRamp) {
    auto d = gpu::test::makeDevice(4, 2);
    ASSERT_TRUE(d->presentParameters().windowed);
    gpu::GammaRamp ramp{};
    // All three channels are turned over. Had the ramp been used, the frame would read DF, BF, 7F
    // instead of 20, 40, 80.
    for (uint32_t i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t((255 - i) * 257);
    d->setGammaRamp(0, 0, ramp);
    d->clear(0, nullptr, gpu::ClearTarget, 0x00204080, 1.0f, 0);
    ASSERT_EQ(d->present(), gpu::kOk);
    std::vector<Rgba8> frame;
    ASSERT_TRUE(d->readFrontBuffer(frame, nullptr, nullptr));
    EXPECT_EQ(frame[0], (Rgba8{0x20, 0x40, 0x80, 255}));
    // The ramp is kept for a later full-screen mode.
    gpu::GammaRamp back{};
    d->getGammaRamp(0, &back);
    EXPECT_EQ(back.red[0], 65535);
}

TEST(DevicePresent, AdditionalSwapChainsPresentTheirOwnBackBuffer) {
    auto d = gpu::test::makeDevice(4, 4);
    gpu::PresentParameters p;
    p.backBufferWidth = 3;
    p.backBufferHeight = 2;
    std::shared_ptr<gpu::SwapChain> chain;
    ASSERT_EQ(d->createAdditionalSwapChain(p, &chain), gpu::kOk);
    // The chain counts as one object of the default pool, and the count returns to 0 when it is
    // gone. Such objects matter to a reset, which is refused while they live.
    EXPECT_EQ(d->liveDefaultPoolObjects(), 1u);
    ASSERT_EQ(d->setRenderTarget(0, chain->backBuffer()), gpu::kOk);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(chain->present(), gpu::kOk);
    // The device's own buffer is bound again before the chain is released, so that the binding
    // does not keep the chain's back buffer in use when the count is read.
    d->setRenderTarget(0, d->getBackBuffer());
    chain.reset();
    EXPECT_EQ(d->liveDefaultPoolObjects(), 0u);
}

TEST(DevicePresent, PresentsIntoAnSdlWindow) {
    if (!os::initVideo("offscreen", true)) GTEST_SKIP() << "no offscreen video";
    // Declared before the window and the device, so its destructor runs after theirs and also when
    // an assertion leaves the test early. Video must not stop while a device still presents to a
    // window.
    struct Quit {
        ~Quit() { os::quitVideo(); }
    } quit;
    os::WindowDesc desc;
    desc.width = 32;
    desc.height = 16;
    const os::WindowHandle window = os::createWindow(desc);
    ASSERT_NE(window, 0u);
    os::showWindow(window, os::ShowCommand::Normal);
    gpu::PresentParameters p;
    // No size is set in the parameters. With a window given this is allowed, and the back buffer
    // takes the window's 32 x 16.
    p.deviceWindow = window;  // size from the window
    p.presentationInterval = gpu::kPresentIntervalImmediate;
    auto d = gpu::Device::create(p, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getBackBuffer()->width(), 32u);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFFFF0000, 1.0f, 0);
    EXPECT_EQ(d->present(), gpu::kOk);
    // Presenting has to work without a readable copy of the frame as well. Keeping is switched on
    // again before the next present, because the check at the end reads the front buffer.
    d->setKeepFrontBuffer(false);
    EXPECT_EQ(d->present(), gpu::kOk);
    // A present from another thread is shown at the next flush on the window thread.
    d->setKeepFrontBuffer(true);
    // The thread is joined on the same line, so its present has finished before the flush and the
    // test does not depend on timing.
    std::thread([&] { EXPECT_EQ(d->present(), gpu::kOk); }).join();
    d->flushWindow();
    std::vector<Rgba8> frame;
    ASSERT_TRUE(d->readFrontBuffer(frame, nullptr, nullptr));
    EXPECT_EQ(frame[0], (Rgba8{255, 0, 0, 255}));
    // The device goes before the window it was created for.
    d.reset();
    os::destroyWindow(window);
}

// A window on the offscreen back-end and a device presenting to it; video stops at the end.
class WindowDevice {
public:
    // Returns false when there is no offscreen video, and the tests then skip themselves. In that
    // case the window stays 0 and the device null, and the destructor passes over both.
    bool start() {
        if (!os::initVideo("offscreen", true)) return false;
        os::WindowDesc desc;
        desc.width = 32;
        desc.height = 16;
        window = os::createWindow(desc);
        os::showWindow(window, os::ShowCommand::Normal);
        gpu::PresentParameters p;
        p.deviceWindow = window;
        p.presentationInterval = gpu::kPresentIntervalImmediate;
        device = gpu::Device::create(p, 0);
        // The window's own messages (shown, activated) are taken, and the wake they gave.
        os::Message m;
        // Takes out the messages the new window caused, and the zero wait after the loop uses up a
        // wake they may have left without blocking. A later wait can then be ended only by
        // something new, which is what the wake test has to show.
        while (os::peekMessage(&m, true)) {
        }
        os::waitMessage(0);
        return window && device;
    }
    ~WindowDevice() {
        // The device is released first, then its window, and video stops last; each still needs
        // the one after it.
        device.reset();
        if (window) os::destroyWindow(window);
        os::quitVideo();
    }
    os::WindowHandle window = 0;
    std::unique_ptr<gpu::Device> device;
};

// A present off the window thread hands its frame over and wakes the window thread, which shows
// it at its flush.
TEST(DevicePresent, APresentFromAnotherThreadWakesTheWindowThread) {
    WindowDevice w;
    if (!w.start()) GTEST_SKIP() << "no offscreen video";
    w.device->clear(0, nullptr, gpu::ClearTarget, 0xFF00FF00, 1.0f, 0);
    std::thread presenter([&] { EXPECT_EQ(w.device->present(), gpu::kOk); });
    // Woken by the present, not by the bound. A back-end whose native events are looked for
    // answers every millisecond until something arrives, however late the presenting thread runs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop goes on until a wait reports a wake or the limit has passed, so a wait that returns
    // early with nothing does not fail the test.
    bool woken = false;
    while (!woken && std::chrono::steady_clock::now() < limit) woken = os::waitMessage(30000);
    EXPECT_TRUE(woken);
    // Joining first makes sure that the present has returned, so the flush after it finds the
    // whole frame handed over.
    presenter.join();
    w.device->flushWindow();
    std::vector<Rgba8> frame;
    ASSERT_TRUE(w.device->readFrontBuffer(frame, nullptr, nullptr));
    EXPECT_EQ(frame[0], (Rgba8{0, 255, 0, 255}));
}

// Presents from another thread while the window thread shows and reads frames: every frame read
// is one whole presented frame, and the last one read is the last presented.
TEST(DevicePresent, FramesHandedToTheWindowThreadAreNeverMixed) {
    WindowDevice w;
    if (!w.start()) GTEST_SKIP() << "no offscreen video";
    constexpr uint32_t kFrames = 200;
    // The one thing the two threads of this test share outside the device. It is atomic, so the
    // window thread may read it while the presenter sets it.
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        for (uint32_t i = 0; i < kFrames; ++i) {
            // Frames alternate between blue for even numbers and red for odd ones, each in one
            // colour all over. A frame put together from two neighbours would hold both colours.
            // The last is number 199, odd and so red, as the final check expects.
            w.device->clear(0, nullptr, gpu::ClearTarget, 0xFF000000u | (i & 1 ? 0xFF0000u : 0x0000FFu), 1.0f, 0);
            w.device->present();
        }
        done = true;
    });
    std::vector<Rgba8> frame;
    uint32_t mixed = 0, reads = 0;
    while (!done.load()) {
        w.device->flushWindow();
        // Until the first frame has arrived there is nothing to read, and the loop just tries
        // again.
        if (!w.device->readFrontBuffer(frame, nullptr, nullptr)) continue;
        ++reads;
        // A frame counts as mixed if one of its pixels differs from the first. Which of the two
        // colours it has does not matter here, as frames may be skipped when the presenter is
        // faster.
        mixed += !std::all_of(frame.begin(), frame.end(), [&](const Rgba8& p) { return p == frame[0]; });
    }
    presenter.join();
    EXPECT_EQ(mixed, 0u) << "of " << reads;
    ASSERT_TRUE(w.device->readFrontBuffer(frame, nullptr, nullptr));
    EXPECT_EQ(frame[0], (Rgba8{255, 0, 0, 255}));
}

// ---- lost device -------------------------------------------------------------------------------

TEST(DeviceLost, LostUntilResetAndResetNeedsDefaultPoolReleased) {
    auto d = gpu::test::makeDevice(8, 8);
    std::shared_ptr<gpu::Surface> rt;
    ASSERT_EQ(d->createRenderTarget(8, 8, Format::A8R8G8B8, 0, 0, false, &rt), gpu::kOk);
    std::shared_ptr<gpu::Texture2D> managed;
    ASSERT_EQ(d->createTexture(4, 4, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &managed), gpu::kOk);
    // The render target lies in the default pool and is counted; the managed texture is not, so
    // the count is 1.
    EXPECT_EQ(d->liveDefaultPoolObjects(), 1u);
    Drawer draw(*d);
    d->setRenderState(RenderState::AlphaBlendEnable, 1);

    // The number says how many checks still answer that the device is lost; from the third on it
    // can be reset. Other calls do not wait for that: present reports the loss until a reset has
    // succeeded.
    d->forceLost(2);
    EXPECT_EQ(d->testCooperativeLevel(), gpu::kErrDeviceLost);
    EXPECT_EQ(d->testCooperativeLevel(), gpu::kErrDeviceLost);
    EXPECT_EQ(d->testCooperativeLevel(), gpu::kErrDeviceNotReset);
    EXPECT_EQ(d->present(), gpu::kErrDeviceLost);
    // Draws and clears succeed and do nothing while lost.
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget, 0xFFFFFFFF, 1.0f, 0), gpu::kOk);
    EXPECT_EQ(draw.rect(0, 0, 8, 8, 0xFFFFFFFF), gpu::kOk);
    // Both the clear and the rectangle answered success, but the pixel still has alpha 0, so
    // neither of them reached the back buffer.
    EXPECT_EQ(gpu::test::pixelAt(*d->getBackBuffer(), 1, 1).a, 0);

    gpu::PresentParameters p = d->presentParameters();
    p.backBufferWidth = 12;
    // A refused reset changes nothing: the device still waits for one, and the same parameters are
    // accepted as soon as what stood in the way has been released.
    EXPECT_EQ(d->reset(p), gpu::kErrInvalidCall);  // the render target still lives
    EXPECT_EQ(d->testCooperativeLevel(), gpu::kErrDeviceNotReset);
    rt.reset();
    // getBackBuffer hands out a share in the buffer. As long as it is held, the buffer cannot be
    // replaced by one of the new width, which is why callers must let go of it before a reset.
    auto oldBackBuffer = d->getBackBuffer();
    EXPECT_EQ(d->reset(p), gpu::kErrInvalidCall);  // an outside reference to the back buffer
    oldBackBuffer.reset();
    ASSERT_EQ(d->reset(p), gpu::kOk);
    EXPECT_EQ(d->testCooperativeLevel(), gpu::kOk);
    EXPECT_EQ(d->getBackBuffer()->width(), 12u);
    // After the reset the viewport follows the new back buffer and blending, switched on before
    // the loss, is off again, so a caller has to set its states anew.
    EXPECT_EQ(d->getViewport().width, 12u);
    EXPECT_EQ(d->getRenderState(RenderState::AlphaBlendEnable), 0u);  // states back to defaults
    EXPECT_EQ(d->present(), gpu::kOk);
    EXPECT_TRUE(managed);  // managed resources survive
}

// ---- determinism and the golden image ------------------------------------------------------------

// Textured, blended, clipped primitives on a 64x64 target.
std::vector<Rgba8> drawScene() {
    auto d = gpu::test::makeDevice(64, 64);
    std::shared_ptr<gpu::Texture2D> checker;
    EXPECT_EQ(d->createTexture(8, 8, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &checker), gpu::kOk);
    gpu::LockedRect locked{};
    checker->lockRect(0, &locked, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The bytes of a texel lie as blue, green, red, alpha. Blue alternates between 255 and
            // 40 as a checkerboard, green rises with x and red with y, so filtering and a turned
            // or shifted texture both show in the picture.
            uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
            const bool on = (x ^ y) & 1;
            p[0] = on ? 255 : 40;
            p[1] = uint8_t(x * 32);
            p[2] = uint8_t(y * 32);
            p[3] = 255;
        }
    checker->unlockRect(0);
    std::shared_ptr<gpu::Surface> depth;
    d->createDepthStencilSurface(64, 64, Format::D24S8, 0, 0, false, &depth);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF202830, 1.0f, 0);
    Drawer draw(*d, std::make_shared<gpu::test::TexturedPS>());
    d->setTexture(0, checker);
    d->setSamplerState(0, gpu::SamplerStateType::MagFilter, uint32_t(gpu::TextureFilter::Linear));
    d->setSamplerState(0, gpu::SamplerStateType::MinFilter, uint32_t(gpu::TextureFilter::Linear));
    setStates(*d, {{RenderState::ZEnable, 1}, {RenderState::ZFunc, uint32_t(Compare::LessEqual)}});
    // A textured quad in perspective, tinted.
    Vertex a = draw.at(6, 40, 0xFFFFFFFF, 0, 1, 0.3f), b = draw.at(58, 40, 0xFFFFC0C0, 2, 1, 0.3f);
    Vertex c = draw.at(20, 8, 0xFFC0FFC0, 0, 0, 0.9f), e = draw.at(44, 8, 0xFFC0C0FF, 2, 0, 0.9f);
    // All four coordinates of the two far corners are multiplied by 2.5. After the division by w
    // they land on the same pixels and depth as before, but their w is now 2.5 against 1 in front,
    // which makes the texture run in perspective.
    for (Vertex* v : {&c, &e}) {
        v->x *= 2.5f, v->y *= 2.5f, v->z *= 2.5f, v->w *= 2.5f;
    }
    draw.draw(PrimitiveType::TriangleStrip, {a, b, c, e}, 2);
    // A translucent triangle over it, partly beyond the left and bottom edges.
    draw.setPixelProgram(std::make_shared<gpu::test::ColourPS>());
    // Depth testing is switched off along with turning blending on, so the translucent shapes lie
    // over the quad in the order they are drawn.
    setStates(*d, {{RenderState::AlphaBlendEnable, 1},
                   {RenderState::SrcBlend, uint32_t(Blend::SrcAlpha)},
                   {RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha)},
                   {RenderState::ZEnable, 0}});
    draw.draw(PrimitiveType::TriangleList,
              {draw.at(-30, 70, 0x80FF2000), draw.at(40, 30, 0x8000A0FF), draw.at(10, 100, 0x80FFFF00)}, 1);
    // A triangle crossing the near plane.
    draw.draw(PrimitiveType::TriangleList,
              {draw.at(40, 50, 0xC0FFFFFF, 0, 0, -0.5f), draw.at(63, 44, 0xC000FF00, 0, 0, 0.5f),
               draw.at(60, 63, 0xC0FF00FF, 0, 0, 0.5f)},
              1);
    // Lines and points.
    d->setRenderState(RenderState::AlphaBlendEnable, 0);
    // Lines and points are drawn opaque, with blending off again, and at full alpha, so their
    // colours land unchanged.
    draw.draw(PrimitiveType::LineStrip, {draw.at(2, 2, 0xFFFFFFFF), draw.at(62, 6, 0xFFFF0000), draw.at(30, 20, 0xFF00FF00)},
              2);
    // The size is a float state, so its bits are passed and not its value.
    d->setRenderState(RenderState::PointSize, gpu::floatBits(2.0f));
    draw.draw(PrimitiveType::PointList, {draw.at(4, 60, 0xFFFFFF00), draw.at(10, 60, 0xFF00FFFF)}, 2);
    EXPECT_EQ(d->present(), gpu::kOk);
    // The picture is read from the front buffer after a present, so the determinism and golden
    // tests also cover that last step.
    std::vector<Rgba8> frame;
    EXPECT_TRUE(d->readFrontBuffer(frame, nullptr, nullptr));
    return frame;
}

TEST(DeviceDeterminism, SameCommandsGiveIdenticalPixels) {
    // The two scenes come from two devices, so neither can profit from what the other kept. They
    // are compared exactly, with no tolerance; the size check before it rules out two empty
    // pictures.
    const auto first = drawScene();
    const auto second = drawScene();
    ASSERT_EQ(first.size(), 64u * 64u);
    EXPECT_TRUE(first == second);
}

TEST(DeviceGolden, SceneMatchesTheGoldenImage) {
    // Tolerance: 2 per channel (filtering and blending rounding may move by one or two steps).
    gpu::test::expectMatchesGolden("gpu_device_scene.png", drawScene(), 64, 64, 2);
}

}  // namespace

namespace {

// The target's and the depth buffer's bytes after two draws of the same sloped triangles over
// random bytes: colour added one plus one with the target's alpha kept, depth tested by `func`
// (written or not), the depths running from before the near plane to past the far one; the
// second draw meets every depth the first stored.
struct SumBytes {
    // Both hold the target's and the depth buffer's rows in turn, taken before and after the
    // draws. The start allows the test to tell changed bytes from kept ones.
    std::vector<uint8_t> start, end;
};
SumBytes sumOverRandomDepth(bool exact, Compare func, bool write) {
    const bool before = gpu::raster::setExactShortcuts(exact);
    // The width is 9 * 4 + 1, so work done four pixels at a time leaves one pixel at the end of a
    // row, and the handling of that remainder is compared as well.
    constexpr uint32_t kW = 37, kH = 9;
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF000000, 1.0f, 0);
    uint32_t seed = 12345;
    auto next = [&] {
        // A fixed seed gives both calls of a comparison the same starting bytes; without that
        // their results could not be held against each other.
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    gpu::Surface& target = *d->getBackBuffer();
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t c = next(), z = next();
            // The words are written straight into the surfaces, after the clear. Each pixel so
            // gets its own depth and stencil byte, which no draw could set up as simply.
            std::memcpy(target.bits() + y * target.pitch() + x * 4, &c, 4);
            std::memcpy(depth->bits() + y * depth->pitch() + x * 4, &z, 4);
        }
    // For each row first the colour bytes and then the depth bytes, 37 * 4 of each, so 9 rows give
    // 2664 bytes. Padding after the pixels is left out.
    auto bytesNow = [&] {
        std::vector<uint8_t> bytes;
        for (uint32_t y = 0; y < kH; ++y) {
            bytes.insert(bytes.end(), target.bits() + y * target.pitch(), target.bits() + y * target.pitch() + kW * 4);
            bytes.insert(bytes.end(), depth->bits() + y * depth->pitch(), depth->bits() + y * depth->pitch() + kW * 4);
        }
        return bytes;
    };
    SumBytes out;
    out.start = bytesNow();
    Drawer draw(*d);
    // Colour is source plus target. Alpha has its own factors, zero for the source and one for the
    // target, so the target's alpha passes through unchanged.
    setStates(*d, {{RenderState::ZEnable, 1},
                   {RenderState::ZWriteEnable, write ? 1u : 0u},
                   {RenderState::ZFunc, uint32_t(func)},
                   {RenderState::AlphaBlendEnable, 1},
                   {RenderState::SrcBlend, uint32_t(Blend::One)},
                   {RenderState::DestBlend, uint32_t(Blend::One)},
                   {RenderState::BlendOp, uint32_t(BlendOp::Add)},
                   {RenderState::SeparateAlphaBlendEnable, 1},
                   {RenderState::SrcBlendAlpha, uint32_t(Blend::Zero)},
                   {RenderState::DestBlendAlpha, uint32_t(Blend::One)},
                   {RenderState::BlendOpAlpha, uint32_t(BlendOp::Add)}});
    // The corners lie one pixel outside the target, so its edges are covered too. The depths run
    // from -0.2 to 1.2 across the two triangles, which share the diagonal with equal depths.
    const std::vector<gpu::test::Vertex> quad = {
        draw.at(-1, -1, 0x80402010, 0, 0, -0.2f), draw.at(float(kW) + 1, -1, 0x20C08040, 0, 0, 0.6f),
        draw.at(-1, float(kH) + 1, 0x10FF2080, 0, 0, 0.4f), draw.at(float(kW) + 1, -1, 0x20C08040, 0, 0, 0.6f),
        draw.at(float(kW) + 1, float(kH) + 1, 0x60106030, 0, 0, 1.2f), draw.at(-1, float(kH) + 1, 0x10FF2080, 0, 0, 0.4f)};
    // The second pass brings the same depths as the first. Where the first one stored them, each
    // pixel meets its own depth: refused by less, accepted by less or equal.
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, quad, 2), gpu::kOk);
    out.end = bytesNow();
    gpu::raster::setExactShortcuts(before);
    return out;
}

}  // namespace

// The depth test of four pixels at a time and the one-plus-one blend leave the bytes the general
// loops leave, stencil bytes and all, for depths below 0, above 1 and equal to the stored ones.
TEST(DeviceDepth, FourPixelTestsAndSumBlendingLeaveTheGeneralLoopsBytes) {
    // Both comparison functions are tried with and without depth writing, and each combination is
    // drawn once with the shortcuts and once without. The former setting is restored inside
    // sumOverRandomDepth.
    for (const Compare func : {Compare::Less, Compare::LessEqual})
        for (const bool write : {false, true}) {
            SCOPED_TRACE(std::string(func == Compare::Less ? "less" : "less or equal") + (write ? ", writing" : ""));
            const SumBytes fast = sumOverRandomDepth(true, func, write);
            const SumBytes general = sumOverRandomDepth(false, func, write);
            ASSERT_EQ(fast.end.size(), general.end.size());
            size_t differing = 0, changed = 0;
            for (size_t i = 0; i < fast.end.size(); ++i) {
                differing += fast.end[i] != general.end[i];
                changed += fast.end[i] != fast.start[i];
            }
            EXPECT_EQ(differing, 0u);
            // Some pixels passed and were changed, others were refused and kept.
            EXPECT_GT(changed, fast.end.size() / 8);
            EXPECT_LT(changed, fast.end.size() - fast.end.size() / 8);
        }
}
