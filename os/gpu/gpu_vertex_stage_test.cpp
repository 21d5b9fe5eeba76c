// The vertex stage's shortcuts (rows of a batch read one after another, a draw without indices
// taking its vertices in order, projection by a list of the varyings wanted) give what the general
// loops give: every input register of every vertex bit for bit, and the same pictures and depth,
// over element types, elements the declaration lacks, rows past the end of the buffer, indices
// in order, shuffled and out of range, clipped and invalid positions and instancing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_sprite_test_support.h"

namespace vertex_stage_test {

using gpu::DeclType;
using gpu::DeclUsage;
using gpu::PrimitiveType;
using gpu::RenderState;

constexpr uint32_t kWidth = 96, kHeight = 64;
constexpr uint32_t kStride = 48;    // position (16 bytes), then elements at 16, 32 and 40
constexpr uint32_t kRegisters = 4;  // POSITION0, COLOR0, TEXCOORD0, NORMAL0

// Appends every vertex's registers as it runs (the tests run one thread); the position from v0,
// COLOR0 from v1, TEXCOORD0 from v2, TEXCOORD1 from v3.
class RecordVS final : public gpu::VertexProgram {
public:
    std::span<const gpu::VertexInputBinding> inputs() const override { return kInputs; }
    uint32_t outputMask() const override {
        return gpu::varyingBit(gpu::VaryingColor0) | gpu::varyingBit(gpu::VaryingTexCoord0) |
               gpu::varyingBit(gpu::VaryingTexCoord0 + 1);
    }
    void run(const gpu::ProgramContext&, const float (*const* in)[4], uint32_t count,
             gpu::VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(in[i]);
            recorded.insert(recorded.end(), bytes, bytes + sizeof(float) * 4 * kRegisters);
            std::memcpy(out[i].position, in[i][0], 16);
            std::memcpy(out[i].varying[gpu::VaryingColor0], in[i][1], 16);
            std::memcpy(out[i].varying[gpu::VaryingTexCoord0], in[i][2], 16);
            std::memcpy(out[i].varying[gpu::VaryingTexCoord0 + 1], in[i][3], 16);
        }
    }
    mutable std::vector<uint8_t> recorded;

private:
    static constexpr gpu::VertexInputBinding kInputs[] = {{DeclUsage::Position, 0},
                                                          {DeclUsage::Color, 0},
                                                          {DeclUsage::TexCoord, 0},
                                                          {DeclUsage::Normal, 0}};
};

// Shows the varyings (TEXCOORD2, the device's clip position, among them).
class VaryingsPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override {
        return gpu::varyingBit(gpu::VaryingColor0) | gpu::varyingBit(gpu::VaryingTexCoord0) |
               gpu::varyingBit(gpu::VaryingTexCoord0 + 1) |
               gpu::varyingBit(gpu::VaryingClipPosition);
    }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* c = span.values[gpu::VaryingColor0][i];
            const float* t0 = span.values[gpu::VaryingTexCoord0][i];
            const float* t1 = span.values[gpu::VaryingTexCoord0 + 1][i];
            const float* clip = span.values[gpu::VaryingClipPosition][i];
            colours[i][0] = c[0] * 0.5f + c[2] * 0.001f;
            colours[i][1] = t0[0] * 0.01f + t0[1] * 0.001f;
            colours[i][2] = t1[0] * 0.003f + t1[2] * 0.0001f + clip[2] / clip[3];
            colours[i][3] = c[3] * 0.7f + t0[3] * 0.1f + t1[3] * 0.2f;
        }
    }
};

enum class Indices {
    None,        // drawPrimitive from vertex `first`
    InOrder,     // 0, 1, 2, ... (with the base vertex `first`)
    Shuffled,    // a permutation with repeats, batches partly in order
    OutOfRange,  // base vertex below zero: the first indices name no vertex
    Quads,       // quads' corners, 4 q + 0 1 2 2 1 3: in order, each quad's shared two again
    FirstAbove,  // 1, 0, 2, 3, ...: the first index's vertex not the lowest
    AheadAt      // 0, 1, ... then from index `at` on one more: vertex `at` passed over
};

struct StageCase {
    const char* name;
    uint8_t colour, texCoord, normal;  // element types; kAbsent: the declaration lacks it
    Indices indices;
    uint32_t first = 0;  // start vertex, or the base vertex (negative: 0 - first)
    bool negativeBase = false;
    uint32_t shortBy = 0;       // bytes the buffer lacks at its end
    uint32_t streamOffset = 0;  // where the stream's rows start in the buffer
    bool instanced = false;     // NORMAL0 from a second stream, a row per instance, 3 instances
    uint32_t at = 0;            // AheadAt's first index past the order
};

constexpr uint8_t kAbsent = 0xFF;
constexpr uint32_t kVertices = 150;  // two whole batches of 64 and 22 more
constexpr uint32_t kTriangles = 50;

struct Result {
    std::vector<uint8_t> recorded;
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
};

using Random = gpu::test::SpriteRandom;

// The buffer's rows: clip positions mostly within the target, some beyond the guard band, behind
// the eye, past the far plane, with w 0 or not finite; the elements' bytes at random.
std::vector<uint8_t> rowsOf(uint32_t rows, uint32_t seed) {
    std::vector<uint8_t> bytes(size_t(rows) * kStride);
    Random random{seed};
    for (uint8_t& b : bytes) b = uint8_t(random.next());
    for (uint32_t v = 0; v < rows; ++v) {
        float p[4] = {2.4f * random.unit() - 1.2f, 2.4f * random.unit() - 1.2f,
                      1.2f * random.unit() - 0.1f, 0.5f + 1.5f * random.unit()};
        switch (v % 23) {
            case 3:
                p[0] = 1e6f;
                break;
            case 7:
                p[2] = -0.5f;
                break;
            case 11:
                p[2] = 3.0f;
                break;
            case 13:
                p[0] = p[1] = p[2] = p[3] = 0.0f;
                break;
            case 17:
                p[1] = std::numeric_limits<float>::quiet_NaN();
                break;
            case 19:
                p[3] = std::numeric_limits<float>::infinity();
                break;
            case 21:
                p[3] = -1.0f;
                break;
            default:
                break;
        }
        std::memcpy(&bytes[size_t(v) * kStride], p, sizeof p);
    }
    return bytes;
}

Result drawCase(const StageCase& c, bool shortcuts) {
    const bool splitBefore = gpu::raster::setSplitRows(false);
    const bool shortcutsBefore = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    auto vs = std::make_shared<RecordVS>();
    std::shared_ptr<gpu::VertexShader> shader;
    std::shared_ptr<gpu::PixelShader> ps;
    EXPECT_EQ(d->createVertexShader(vs, &shader), gpu::kOk);
    EXPECT_EQ(d->createPixelShader(std::make_shared<VaryingsPS>(), &ps), gpu::kOk);
    d->setVertexShader(shader);
    d->setPixelShader(ps);
    d->setRenderState(RenderState::CullMode, uint32_t(gpu::Cull::None));
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(
        d->createDepthStencilSurface(kWidth, kHeight, gpu::Format::D24S8, 0, 0, false, &depth),
        gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF102030, 1.0f, 0);
    d->setRenderState(RenderState::ZEnable, 1);
    d->setRenderState(RenderState::ZWriteEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));

    std::vector<gpu::VertexElement> elements = {
        {0, 0, uint8_t(DeclType::Float4), 0, uint8_t(DeclUsage::Position), 0}};
    if (c.colour != kAbsent) elements.push_back({0, 16, c.colour, 0, uint8_t(DeclUsage::Color), 0});
    if (c.texCoord != kAbsent)
        elements.push_back({0, 32, c.texCoord, 0, uint8_t(DeclUsage::TexCoord), 0});
    if (c.normal != kAbsent)
        elements.push_back({uint16_t(c.instanced ? 1 : 0), uint16_t(c.instanced ? 0 : 40), c.normal,
                            0, uint8_t(DeclUsage::Normal), 0});
    elements.push_back(gpu::kDeclEnd);
    std::shared_ptr<gpu::VertexDeclaration> decl;
    EXPECT_EQ(d->createVertexDeclaration(elements.data(), &decl), gpu::kOk);
    d->setVertexDeclaration(decl);

    const uint32_t rows = kVertices + c.first + c.streamOffset / kStride;
    const std::vector<uint8_t> bytes = rowsOf(rows, 77 + rows);
    const uint32_t size = uint32_t(bytes.size()) - c.shortBy;
    std::shared_ptr<gpu::VertexBuffer> vb;
    EXPECT_EQ(d->createVertexBuffer(size, 0, gpu::Pool::Managed, &vb), gpu::kOk);
    void* p = nullptr;
    EXPECT_EQ(vb->lock(0, 0, &p, 0), gpu::kOk);
    std::memcpy(p, bytes.data(), size);
    vb->unlock();
    d->setStreamSource(0, vb, c.streamOffset, kStride);
    std::shared_ptr<gpu::VertexBuffer> perInstance;
    if (c.instanced) {
        // Three rows of 16 random bytes.
        EXPECT_EQ(d->createVertexBuffer(48, 0, gpu::Pool::Managed, &perInstance), gpu::kOk);
        EXPECT_EQ(perInstance->lock(0, 0, &p, 0), gpu::kOk);
        std::memcpy(p, bytes.data() + 16, 48);
        perInstance->unlock();
        d->setStreamSource(1, perInstance, 0, 16);
        EXPECT_EQ(d->setStreamSourceFreq(0, gpu::kStreamIndexedData | 3), gpu::kOk);
        EXPECT_EQ(d->setStreamSourceFreq(1, gpu::kStreamInstanceData | 1), gpu::kOk);
    }

    if (c.indices == Indices::None) {
        EXPECT_EQ(d->drawPrimitive(PrimitiveType::TriangleList, c.first, kTriangles), gpu::kOk);
    } else {
        std::vector<uint16_t> indices(3 * kTriangles);
        Random random{c.first + 5};
        for (uint32_t k = 0; k < indices.size(); ++k) {
            uint32_t index = k;
            // Shuffled: the first batch's vertices in order, then any, some repeated.
            if (c.indices == Indices::Shuffled && k >= 70) index = random.next() % kVertices;
            if (c.indices == Indices::Quads) index = 4 * (k / 6) + "\0\1\2\2\1\3"[k % 6];
            if (c.indices == Indices::FirstAbove && k < 2) index = 1 - k;
            if (c.indices == Indices::AheadAt && k >= c.at) index = k + 1;
            indices[k] = uint16_t(index);
        }
        std::shared_ptr<gpu::IndexBuffer> ib;
        EXPECT_EQ(d->createIndexBuffer(uint32_t(indices.size() * 2), 0, gpu::IndexFormat::Index16,
                                       gpu::Pool::Managed, &ib),
                  gpu::kOk);
        EXPECT_EQ(ib->lock(0, 0, &p, 0), gpu::kOk);
        std::memcpy(p, indices.data(), indices.size() * 2);
        ib->unlock();
        d->setIndices(ib);
        const int32_t base = c.negativeBase ? -int32_t(c.first) : int32_t(c.first);
        EXPECT_EQ(
            d->drawIndexedPrimitive(PrimitiveType::TriangleList, base, 0, kVertices, 0, kTriangles),
            gpu::kOk);
    }
    gpu::raster::setExactShortcuts(shortcutsBefore);
    gpu::raster::setSplitRows(splitBefore);
    Result result;
    result.recorded = std::move(vs->recorded);
    result.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    result.depths.resize(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            result.depths[size_t(y) * kWidth + x] = depth->depthAt(x, y);
    return result;
}

TEST(GpuVertexStage, ShortcutsReadAndProjectEveryVertexAsTheGeneralLoops) {
    constexpr auto t = [](DeclType type) { return uint8_t(type); };
    const StageCase cases[] = {
        {"floats", t(DeclType::Float4), t(DeclType::Float2), t(DeclType::Float3), Indices::None},
        {"bytes and shorts", t(DeclType::D3dColor), t(DeclType::Short2), t(DeclType::UByte4N),
         Indices::None, 7},
        {"shorts four and one float", t(DeclType::Short4), t(DeclType::Float1), t(DeclType::UByte4),
         Indices::None},
        {"normalised shorts", t(DeclType::Short4N), t(DeclType::UShort2N), t(DeclType::Short2N),
         Indices::None},
        {"packed and halves", t(DeclType::UDec3), t(DeclType::Float16x4), t(DeclType::Dec3N),
         Indices::None},
        {"more halves", t(DeclType::UShort4N), t(DeclType::Float16x2), t(DeclType::Float2),
         Indices::InOrder, 3},
        {"elements lacking", kAbsent, t(DeclType::Float2), kAbsent, Indices::None},
        {"only the position", kAbsent, kAbsent, kAbsent, Indices::InOrder},
        {"rows past the end", t(DeclType::Float4), t(DeclType::Float2), t(DeclType::Float2),
         Indices::None, 0, false, 20},
        {"rows past the end, indexed", t(DeclType::D3dColor), t(DeclType::Short2),
         t(DeclType::Float2), Indices::InOrder, 2, false, 9},
        {"stream offset", t(DeclType::Float4), t(DeclType::Float2), t(DeclType::Float3),
         Indices::None, 4, false, 0, 2 * kStride},
        {"shuffled", t(DeclType::Float4), t(DeclType::Short2), t(DeclType::Float3),
         Indices::Shuffled, 1},
        {"shuffled past the end", t(DeclType::D3dColor), t(DeclType::Float2), t(DeclType::Float3),
         Indices::Shuffled, 0, false, 30},
        {"indices out of range", t(DeclType::Float4), t(DeclType::Float2), t(DeclType::UByte4N),
         Indices::InOrder, 5, true},
        {"shuffled out of range", t(DeclType::UByte4N), t(DeclType::Float2), t(DeclType::Float3),
         Indices::Shuffled, 9, true},
        {"quads' corners", t(DeclType::D3dColor), t(DeclType::Float2), t(DeclType::Float3), Indices::Quads, 3},
        {"the first above the lowest", t(DeclType::Float4), t(DeclType::Short2), t(DeclType::Float3),
         Indices::FirstAbove, 2},
        {"instanced", t(DeclType::Float4), t(DeclType::Float2), t(DeclType::Float4),
         Indices::InOrder, 0, false, 0, 0, true},
        {"instanced, shuffled", t(DeclType::D3dColor), t(DeclType::Short2), t(DeclType::D3dColor),
         Indices::Shuffled, 0, false, 0, 0, true},
    };
    std::vector<StageCase> all(std::begin(cases), std::end(cases));
    // A vertex passed over at each place of the first groups of eight indices, and of the last.
    for (const uint32_t at : {1u, 2u, 5u, 7u, 8u, 11u, 15u, 16u, 23u, 143u, 146u, 149u}) {
        StageCase c{"a vertex passed over", t(DeclType::D3dColor), t(DeclType::Float2),
                    t(DeclType::Float3),    Indices::AheadAt,      0};
        c.first = at % 3;
        c.at = at;
        all.push_back(c);
    }
    for (const StageCase& c : all) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.at));
        const Result general = drawCase(c, false), shortcut = drawCase(c, true);
        ASSERT_FALSE(general.recorded.empty());
        ASSERT_EQ(shortcut.recorded.size(), general.recorded.size());
        for (size_t at = 0; at < general.recorded.size(); at += 16)
            ASSERT_EQ(std::memcmp(&shortcut.recorded[at], &general.recorded[at], 16), 0)
                << "vertex " << at / (16 * kRegisters) << " register " << at / 16 % kRegisters;
        EXPECT_EQ(shortcut.colours, general.colours);
        EXPECT_EQ(shortcut.depths, general.depths);
        // The draw covers pixels: the pictures show the projection.
        size_t drawn = 0;
        for (uint32_t z : general.depths) drawn += z != 0xFFFFFFu;
        EXPECT_GT(drawn, size_t(kWidth) * kHeight / 20);
    }
}

}  // namespace vertex_stage_test
