// Shadow receivers drawn with the depth test first and only the passing pixels interpolated
// (PixelProgram::readsPassedPixelsOnly) against the same programs through the general span path:
// random receiver triangles over random occluders, every byte of the target compared, for each
// filter and each kind of map.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_model_programs.h"
#include "os/gpu/gpu_shadow_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {


// Clip position, colour, world position (TEXCOORD0) and normal (TEXCOORD1).
struct ReceiverVertex {
    float x, y, z, w;
    uint32_t colour;
    float p[3], n[3];
};

constexpr gpu::VertexElement kReceiverElements[] = {
    {0, 0, uint8_t(gpu::DeclType::Float4), 0, uint8_t(gpu::DeclUsage::Position), 0},
    {0, 16, uint8_t(gpu::DeclType::D3dColor), 0, uint8_t(gpu::DeclUsage::Color), 0},
    {0, 20, uint8_t(gpu::DeclType::Float3), 0, uint8_t(gpu::DeclUsage::TexCoord), 0},
    {0, 32, uint8_t(gpu::DeclType::Float3), 0, uint8_t(gpu::DeclUsage::TexCoord), 1},
    gpu::kDeclEnd,
};

class ReceiverVS final : public gpu::VertexProgram {
public:
    std::span<const gpu::VertexInputBinding> inputs() const override { return kInputs; }
    uint32_t outputMask() const override {
        return gpu::varyingBit(gpu::VaryingColor0) | gpu::varyingBit(gpu::VaryingTexCoord0) |
               gpu::varyingBit(gpu::VaryingTexCoord0 + 1);
    }
    void run(const gpu::ProgramContext&, const float (*const* in)[4], uint32_t count,
             gpu::VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(out[i].position, in[i][0], 16);
            std::memcpy(out[i].varying[gpu::VaryingColor0], in[i][1], 16);
            std::memcpy(out[i].varying[gpu::VaryingTexCoord0], in[i][2], 16);
            std::memcpy(out[i].varying[gpu::VaryingTexCoord0 + 1], in[i][3], 16);
        }
    }

private:
    static constexpr gpu::VertexInputBinding kInputs[] = {{gpu::DeclUsage::Position, 0},
                                                          {gpu::DeclUsage::Color, 0},
                                                          {gpu::DeclUsage::TexCoord, 0},
                                                          {gpu::DeclUsage::TexCoord, 1}};
};

// A receiver program as it is, or hidden behind a wrapper that answers everything but
// readsPassedPixelsOnly as the receiver does: the general span path.
class GeneralReceiver final : public gpu::PixelProgram {
public:
    explicit GeneralReceiver(const gpu::PixelProgram* inner) : inner_(inner) {}
    uint32_t inputMask() const override { return inner_->inputMask(); }
    void shade(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        inner_->shade(ctx, span, colours, killed);
    }
    uint32_t samplersRead() const override { return inner_->samplersRead(); }
    uint32_t floatConstantsRead() const override { return inner_->floatConstantsRead(); }
    bool mayDiscard() const override { return inner_->mayDiscard(); }
    bool readsPosition() const override { return inner_->readsPosition(); }

private:
    const gpu::PixelProgram* inner_;
};

// The same with readsPassedPixelsOnly answered as the receiver does but no run shaded from its
// varyings' steps (PixelProgram::shadeRun): the passed pixels' values interpolated by the device.
class PassedSpanReceiver final : public gpu::PixelProgram {
public:
    explicit PassedSpanReceiver(const gpu::PixelProgram* inner) : inner_(inner) {}
    uint32_t inputMask() const override { return inner_->inputMask(); }
    void shade(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        inner_->shade(ctx, span, colours, killed);
    }
    uint32_t samplersRead() const override { return inner_->samplersRead(); }
    uint32_t floatConstantsRead() const override { return inner_->floatConstantsRead(); }
    bool mayDiscard() const override { return inner_->mayDiscard(); }
    bool readsPosition() const override { return inner_->readsPosition(); }
    bool readsPassedPixelsOnly() const override { return inner_->readsPassedPixelsOnly(); }

private:
    const gpu::PixelProgram* inner_;
};

// How the receivers are drawn: as they are (runs shaded from their steps), their passed spans'
// values interpolated by the device, or the general span path.
enum class ReceiverPath { AsItIs, PassedSpans, General };

enum class MapKind { Directional, Spot, TwoCascades, ThreeCascades, Cube };

struct ReceiverCase {
    std::string_view program;
    gpu::ShadowFilter filter;
    MapKind map;
    gpu::Compare depthFunc;
    // How far the receiver matrices spread world -1..1 over the map about its middle (0.45: just
    // inside; more: past its sides, whose texels the filters' windows then clamp to).
    float reach = 0.45f;
    // Where the spot's and cube's fade ends (3: past every receiver; less: the far receivers out
    // of the light's reach).
    float fadeEnd = 3.0f;
    // Orthographic receiver matrices (w exactly 1: their last column (0, 0, 0, 1)), as a sun's
    // light camera gives them.
    bool orthographic = false;
    // The spot's cone cosines (outer, inner): the default lights nearly every receiver; a narrow
    // cone leaves whole groups of pixels outside it, and equal cosines make a hard cone edge.
    float coneOuter = 0.2f, coneInner = 0.9f;
    // The spot kinds' shadow strength (0: the map is not read, the light left as it is).
    float strength = 0.8f;
    // As an alternate (drawReceivers): the first case's block itself with this case's cube near
    // clip, fade and cone, the lowest bit of its float b[flipBit] flipped where flipBit >= 0,
    // rather than a block of its own.
    bool copiesFirst = false;
    int flipBit = -1;
    // The cube's near clip.
    float cubeNear = 0.05f;
};

constexpr int kReceiverWidth = 300, kReceiverHeight = 120;

// The receiver block and kind for a map kind: matrices taking world -1..1 onto the map (w
// varying a little, so that depth divides), the light and the spot's and cube's terms.
void receiverConstants(const ReceiverCase& rc, std::mt19937& rng, float (&c)[25][4]) {
    const MapKind map = rc.map;
    const float reach = rc.reach, fadeEnd = rc.fadeEnd;
    std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
    std::memset(c, 0, sizeof c);
    float* b = c[1];
    c[0][0] = map == MapKind::Spot ? 3.0f : map == MapKind::Cube ? 4.0f : map == MapKind::Directional ? 2.0f : 0.0f;
    c[0][1] = map == MapKind::TwoCascades ? 2.0f : map == MapKind::ThreeCascades ? 3.0f : 1.0f;
    const uint32_t matrices = map == MapKind::TwoCascades ? 2 : map == MapKind::ThreeCascades ? 3 : 1;
    for (uint32_t k = 0; k < matrices; ++k) {
        float* m = b + 12 + 16 * k;
        const float scale = reach / float(k + 1);
        const float band = 1.0f / float(matrices);
        m[0] = scale + jitter(rng);
        m[1] = jitter(rng);
        m[5] = (scale + jitter(rng)) * band;
        m[4] = jitter(rng);
        m[10] = 0.4f + jitter(rng);
        m[3] = jitter(rng);
        m[7] = jitter(rng);
        if (rc.orthographic) m[3] = m[7] = 0.0f;
        m[12] = 0.5f;
        m[13] = (float(k) + 0.5f) * band;
        m[14] = 0.5f;
        m[15] = 1.0f;
    }
    b[0] = 0.2f + jitter(rng), b[1] = 1.5f, b[2] = -0.3f;  // light position
    b[5] = 0.3f, b[6] = -1.0f, b[7] = 0.2f + jitter(rng);  // light direction
    b[8] = 4.0f;                                          // cube far
    b[91] = rc.cubeNear;                                  // cube near
    b[60] = std::min(1.0f, 0.5f * fadeEnd), b[61] = fadeEnd;  // spot fade
    b[62] = rc.coneInner, b[63] = rc.coneOuter;           // spot cone cosines
    b[64] = 0.01f, b[65] = 0.01f, b[66] = 1.0f / 3.0f - 0.02f, b[67] = 0.5f - 0.02f;
    b[68] = 64, b[69] = 64, b[70] = 1.0f / 64, b[71] = 1.0f / 64;
    b[87] = 1.0e-4f, b[88] = 1.5f;  // VSM epsilon and power
    b[90] = rc.strength;            // strength
    // The models' tint.
    c[gpu::kModelShadowColourRegister][0] = 0.9f, c[gpu::kModelShadowColourRegister][1] = 0.7f;
    c[gpu::kModelShadowColourRegister][2] = 0.5f, c[gpu::kModelShadowColourRegister][3] = 1.0f;
}

// A 64 x 64 map of random depths (R32F) or moments (G16R16).
std::shared_ptr<gpu::Texture2D> randomMap(gpu::Device& d, bool moments, std::mt19937& rng) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(64, 64, 1, 0, moments ? gpu::Format::G16R16 : gpu::Format::R32F, gpu::Pool::Managed, &texture),
              gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    std::uniform_real_distribution<float> depth(0.2f, 0.9f);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* px = static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch + size_t(x) * 4;
            const float z = depth(rng);
            if (moments) {
                const uint16_t m[2] = {uint16_t(z * 65535.0f), uint16_t(std::min(1.0f, z * z + 0.01f) * 65535.0f)};
                std::memcpy(px, m, 4);
            } else {
                std::memcpy(px, &z, 4);
            }
        }
    texture->unlockRect(0);
    return texture;
}

ReceiverVertex randomVertex(std::mt19937& rng, uint32_t colour, float zLo, float zHi) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), wOf(0.6f, 1.8f), zOf(zLo, zHi);
    ReceiverVertex v{};
    const float w = wOf(rng);
    v.x = unit(rng) * 1.2f * w;
    v.y = unit(rng) * 1.2f * w;
    v.z = zOf(rng) * w;
    v.w = w;
    v.colour = colour;
    for (float& p : v.p) p = unit(rng);
    v.n[0] = unit(rng), v.n[1] = 1.0f, v.n[2] = unit(rng);
    return v;
}

// The target's bytes after random occluders (a colour pass writing depth) and then random
// receiver triangles drawn with the sum blend, the program as it is or through the general path.
// With an alternate case, each receiver draw is followed by the same draw with the alternate's
// constants (its own block, jittered from seed + 1, or the first's: ReceiverCase::copiesFirst),
// the first case's set again before the next.
std::vector<gpu::Rgba8> drawReceivers(const ReceiverCase& c, ReceiverPath path, uint32_t seed,
                                      const ReceiverCase* alternate = nullptr) {
    std::mt19937 rng(seed);
    auto d = gpu::test::makeDevice(kReceiverWidth, kReceiverHeight);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kReceiverWidth, kReceiverHeight, gpu::Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF102030, 1.0f, 0), gpu::kOk);
    std::shared_ptr<gpu::VertexDeclaration> decl;
    std::shared_ptr<gpu::VertexShader> vs;
    EXPECT_EQ(d->createVertexDeclaration(kReceiverElements, &decl), gpu::kOk);
    EXPECT_EQ(d->createVertexShader(std::make_shared<ReceiverVS>(), &vs), gpu::kOk);
    d->setVertexDeclaration(decl);
    d->setVertexShader(vs);
    d->setRenderState(gpu::RenderState::CullMode, uint32_t(gpu::Cull::None));
    d->setRenderState(gpu::RenderState::ZEnable, 1);

    std::shared_ptr<gpu::VertexBuffer> vb;
    constexpr uint32_t kMaxVertices = 3 * 40;
    EXPECT_EQ(d->createVertexBuffer(kMaxVertices * sizeof(ReceiverVertex), gpu::UsageWriteOnly, gpu::Pool::Managed, &vb),
              gpu::kOk);
    auto drawList = [&](const std::vector<ReceiverVertex>& vertices) {
        void* p = nullptr;
        EXPECT_EQ(vb->lock(0, 0, &p, 0), gpu::kOk);
        std::memcpy(p, vertices.data(), vertices.size() * sizeof(ReceiverVertex));
        vb->unlock();
        d->setStreamSource(0, vb, 0, sizeof(ReceiverVertex));
        EXPECT_EQ(d->drawPrimitive(gpu::PrimitiveType::TriangleList, 0, uint32_t(vertices.size() / 3)), gpu::kOk);
    };

    // The occluders: a colour pass that writes depth.
    std::shared_ptr<gpu::PixelShader> colourPs;
    EXPECT_EQ(d->createPixelShader(std::make_shared<gpu::test::ColourPS>(), &colourPs), gpu::kOk);
    d->setPixelShader(colourPs);
    d->setRenderState(gpu::RenderState::ZWriteEnable, 1);
    d->setRenderState(gpu::RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));
    std::vector<ReceiverVertex> occluders;
    for (int k = 0; k < 8 * 3; ++k) occluders.push_back(randomVertex(rng, 0xFF404040u + uint32_t(k) * 0x030201u, 0.1f, 0.9f));
    drawList(occluders);

    // The receivers: no depth write, the sum blend.
    const gpu::PixelProgram* builtIn = gpu::findPixelProgram(c.program);
    EXPECT_NE(builtIn, nullptr);
    if (!builtIn) return {};
    EXPECT_TRUE(builtIn->readsPassedPixelsOnly());
    std::shared_ptr<const gpu::PixelProgram> program =
        path == ReceiverPath::General       ? std::shared_ptr<const gpu::PixelProgram>(std::make_shared<GeneralReceiver>(builtIn))
        : path == ReceiverPath::PassedSpans ? std::shared_ptr<const gpu::PixelProgram>(std::make_shared<PassedSpanReceiver>(builtIn))
                                            : std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(), builtIn);
    std::shared_ptr<gpu::PixelShader> receiverPs;
    EXPECT_EQ(d->createPixelShader(program, &receiverPs), gpu::kOk);
    d->setPixelShader(receiverPs);
    float constants[25][4];
    receiverConstants(c, rng, constants);
    d->setPixelShaderConstantF(0, &constants[0][0], 25);
    float alternateConstants[25][4];
    if (alternate && alternate->copiesFirst) {
        std::memcpy(alternateConstants, constants, sizeof constants);
        float* b = alternateConstants[1];
        b[91] = alternate->cubeNear;
        b[60] = std::min(1.0f, 0.5f * alternate->fadeEnd), b[61] = alternate->fadeEnd;
        b[62] = alternate->coneInner, b[63] = alternate->coneOuter;
        if (alternate->flipBit >= 0) {
            uint8_t* bytes = reinterpret_cast<uint8_t*>(alternateConstants) + 4 * (4 + alternate->flipBit);
            uint32_t bits;
            std::memcpy(&bits, bytes, 4);
            bits ^= 1u;
            std::memcpy(bytes, &bits, 4);
        }
    } else if (alternate) {
        std::mt19937 alternateRng(seed + 1);
        receiverConstants(*alternate, alternateRng, alternateConstants);
    }
    // A receiver draw, then (with an alternate) the same with the alternate's constants.
    auto drawReceiverList = [&](const std::vector<ReceiverVertex>& vertices) {
        drawList(vertices);
        if (!alternate) return;
        d->setPixelShaderConstantF(0, &alternateConstants[0][0], 25);
        drawList(vertices);
        d->setPixelShaderConstantF(0, &constants[0][0], 25);
    };
    auto map = randomMap(*d, c.filter == gpu::ShadowFilter::Vsm, rng);
    d->setTexture(0, map);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Point));
    d->setRenderState(gpu::RenderState::ZWriteEnable, 0);
    d->setRenderState(gpu::RenderState::ZFunc, uint32_t(c.depthFunc));
    d->setRenderState(gpu::RenderState::AlphaBlendEnable, 1);
    d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::SeparateAlphaBlendEnable, 1);
    d->setRenderState(gpu::RenderState::SrcBlendAlpha, uint32_t(gpu::Blend::Zero));
    d->setRenderState(gpu::RenderState::DestBlendAlpha, uint32_t(gpu::Blend::One));
    // The occluders drawn again as receivers (equal depths pass less-equal), then new triangles
    // partly behind them.
    drawReceiverList(occluders);
    std::vector<ReceiverVertex> receivers;
    for (int k = 0; k < 30 * 3; ++k) receivers.push_back(randomVertex(rng, 0xFFFFFFFFu - uint32_t(k) * 0x010203u, 0.0f, 1.0f));
    drawReceiverList(receivers);
    // And triangles of one w (no perspective division).
    std::vector<ReceiverVertex> flat;
    for (int k = 0; k < 10 * 3; ++k) {
        ReceiverVertex v = randomVertex(rng, 0xFFF0E0D0u - uint32_t(k) * 0x010101u, 0.0f, 1.0f);
        v.x /= v.w, v.y /= v.w, v.z /= v.w, v.w = 1.0f;
        flat.push_back(v);
    }
    drawReceiverList(flat);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

struct ReceiverProgram {
    std::string_view name;
    gpu::ShadowFilter filter;
};

constexpr ReceiverProgram kReceiverPrograms[] = {{gpu::kShadowReceiveHardPS, gpu::ShadowFilter::Hard},
                                {gpu::kShadowReceivePcf1PS, gpu::ShadowFilter::Pcf1},
                                {gpu::kShadowReceivePcf2PS, gpu::ShadowFilter::Pcf2},
                                {gpu::kShadowReceiveWidePS, gpu::ShadowFilter::Wide},
                                {gpu::kShadowReceiveVsmPS, gpu::ShadowFilter::Vsm},
                                {gpu::kModelShadowReceiveHardPS, gpu::ShadowFilter::Hard},
                                {gpu::kModelShadowReceivePcf1PS, gpu::ShadowFilter::Pcf1},
                                {gpu::kModelShadowReceivePcf2PS, gpu::ShadowFilter::Pcf2},
                                {gpu::kModelShadowReceiveWidePS, gpu::ShadowFilter::Wide},
                                {gpu::kModelShadowReceiveVsmPS, gpu::ShadowFilter::Vsm}};
constexpr MapKind kMapKinds[] = {MapKind::Directional, MapKind::Spot, MapKind::TwoCascades, MapKind::ThreeCascades,
                                 MapKind::Cube};

TEST(RasterReceiverRows, PassedPixelsOnlyGiveTheGeneralPathsBytesForEveryFilterAndMap) {
    const auto& programs = kReceiverPrograms;
    const auto& maps = kMapKinds;
    uint32_t seed = 7;
    for (const ReceiverProgram& p : programs)
        for (MapKind map : maps)
            for (gpu::Compare func : {gpu::Compare::LessEqual, gpu::Compare::Less}) {
                const ReceiverCase c{p.name, p.filter, map, func};
                SCOPED_TRACE(std::string(p.name) + " map " + std::to_string(int(map)) +
                             (func == gpu::Compare::Less ? " less" : " less-equal"));
                ++seed;
                const std::vector<gpu::Rgba8> fast = drawReceivers(c, ReceiverPath::PassedSpans, seed);
                const std::vector<gpu::Rgba8> general = drawReceivers(c, ReceiverPath::General, seed);
                ASSERT_EQ(fast.size(), size_t(kReceiverWidth * kReceiverHeight));
                ASSERT_EQ(general.size(), fast.size());
                // The occluders' colours (the red channel 0x40 and up) with light added or not.
                const gpu::Rgba8 cleared{0x10, 0x20, 0x30, 0xFF};
                size_t differing = 0, lit = 0;
                for (size_t i = 0; i < fast.size(); ++i) {
                    differing += !(fast[i] == general[i]);
                    lit += !(fast[i] == cleared);
                }
                EXPECT_EQ(differing, 0u);
                // The draws covered much of the target, or the comparison would show little.
                EXPECT_GT(lit, fast.size() / 4);
            }
}

// The receivers' four-pixel lanes (coordinates, cascade and face choice, hard and bilinear
// comparisons) against one pixel at a time: every byte alike for every program and map kind,
// over passing and refused pixels, spans of every length and spans that end inside a group of four.
TEST(RasterReceiverRows, FourPixelLanesGiveTheOnePixelBytesForEveryFilterAndMap) {
    uint32_t seed = 101;
    for (const ReceiverProgram& p : kReceiverPrograms)
        for (MapKind map : kMapKinds)
            for (gpu::Compare func : {gpu::Compare::LessEqual, gpu::Compare::Less}) {
                const ReceiverCase c{p.name, p.filter, map, func};
                SCOPED_TRACE(std::string(p.name) + " map " + std::to_string(int(map)) +
                             (func == gpu::Compare::Less ? " less" : " less-equal"));
                ++seed;
                const bool before = gpu::setShadowReceiverLanes(true);
                const std::vector<gpu::Rgba8> lanes = drawReceivers(c, ReceiverPath::PassedSpans, seed);
                gpu::setShadowReceiverLanes(false);
                const std::vector<gpu::Rgba8> single = drawReceivers(c, ReceiverPath::PassedSpans, seed);
                gpu::setShadowReceiverLanes(before);
                ASSERT_EQ(lanes.size(), size_t(kReceiverWidth * kReceiverHeight));
                ASSERT_EQ(single.size(), lanes.size());
                const gpu::Rgba8 cleared{0x10, 0x20, 0x30, 0xFF};
                size_t differing = 0, lit = 0;
                for (size_t i = 0; i < lanes.size(); ++i) {
                    differing += !(lanes[i] == single[i]);
                    lit += !(lanes[i] == cleared);
                }
                EXPECT_EQ(differing, 0u);
                EXPECT_GT(lit, lanes.size() / 4);
            }
}

// Runs shaded from their varyings' steps (PixelProgram::shadeRun, the models' tint applied to
// the steps' colour) against the device's interpolated values of the same passed pixels: every
// byte alike for every program and map kind, and against the general span path.
TEST(RasterReceiverRows, RunsFromTheirStepsGiveTheInterpolatedValuesBytesForEveryFilterAndMap) {
    uint32_t seed = 211;
    for (const ReceiverProgram& p : kReceiverPrograms)
        for (MapKind map : kMapKinds)
            for (gpu::Compare func : {gpu::Compare::LessEqual, gpu::Compare::Less}) {
                const ReceiverCase c{p.name, p.filter, map, func};
                SCOPED_TRACE(std::string(p.name) + " map " + std::to_string(int(map)) +
                             (func == gpu::Compare::Less ? " less" : " less-equal"));
                ++seed;
                const std::vector<gpu::Rgba8> runs = drawReceivers(c, ReceiverPath::AsItIs, seed);
                const std::vector<gpu::Rgba8> spans = drawReceivers(c, ReceiverPath::PassedSpans, seed);
                const std::vector<gpu::Rgba8> general = drawReceivers(c, ReceiverPath::General, seed);
                ASSERT_EQ(runs.size(), size_t(kReceiverWidth * kReceiverHeight));
                ASSERT_EQ(spans.size(), runs.size());
                ASSERT_EQ(general.size(), runs.size());
                const gpu::Rgba8 cleared{0x10, 0x20, 0x30, 0xFF};
                size_t differing = 0, differingGeneral = 0, lit = 0;
                for (size_t i = 0; i < runs.size(); ++i) {
                    differing += !(runs[i] == spans[i]);
                    differingGeneral += !(runs[i] == general[i]);
                    lit += !(runs[i] == cleared);
                }
                EXPECT_EQ(differing, 0u);
                EXPECT_EQ(differingGeneral, 0u);
                EXPECT_GT(lit, runs.size() / 4);
            }
}

// Runs whose light terms and map coordinates are taken eight pixels at a time (AVX2, where the
// processor has it) against runs of four-pixel groups and against one pixel at a time: every
// byte alike for every program and map kind, over refused pixels and runs ending inside a group.
TEST(RasterReceiverRows, EightPixelRunsGiveTheFourPixelAndOnePixelBytesForEveryFilterAndMap) {
    uint32_t seed = 307;
    for (const ReceiverProgram& p : kReceiverPrograms)
        for (MapKind map : kMapKinds)
            for (gpu::Compare func : {gpu::Compare::LessEqual, gpu::Compare::Less}) {
                const ReceiverCase c{p.name, p.filter, map, func};
                SCOPED_TRACE(std::string(p.name) + " map " + std::to_string(int(map)) +
                             (func == gpu::Compare::Less ? " less" : " less-equal"));
                ++seed;
                const bool wideBefore = gpu::setShadowReceiverWideLanes(true);
                const bool lanesBefore = gpu::setShadowReceiverLanes(true);
                const std::vector<gpu::Rgba8> wide = drawReceivers(c, ReceiverPath::AsItIs, seed);
                gpu::setShadowReceiverWideLanes(false);
                const std::vector<gpu::Rgba8> four = drawReceivers(c, ReceiverPath::AsItIs, seed);
                gpu::setShadowReceiverLanes(false);
                const std::vector<gpu::Rgba8> single = drawReceivers(c, ReceiverPath::AsItIs, seed);
                gpu::setShadowReceiverLanes(lanesBefore);
                gpu::setShadowReceiverWideLanes(wideBefore);
                ASSERT_EQ(wide.size(), size_t(kReceiverWidth * kReceiverHeight));
                ASSERT_EQ(four.size(), wide.size());
                ASSERT_EQ(single.size(), wide.size());
                const gpu::Rgba8 cleared{0x10, 0x20, 0x30, 0xFF};
                size_t differingFour = 0, differingSingle = 0, lit = 0;
                for (size_t i = 0; i < wide.size(); ++i) {
                    differingFour += !(wide[i] == four[i]);
                    differingSingle += !(wide[i] == single[i]);
                    lit += !(wide[i] == cleared);
                }
                EXPECT_EQ(differingFour, 0u);
                EXPECT_EQ(differingSingle, 0u);
                EXPECT_GT(lit, wide.size() / 4);
            }
}

// Receivers spread past the map's sides, so that many filter windows cross a side and take its
// texels clamped: the four- and eight-pixel forms against one pixel at a time, every byte alike
// for every program on a single map, a spot's and stacked cascades.
TEST(RasterReceiverRows, WindowsCrossingTheMapsSidesGiveTheOnePixelBytes) {
    uint32_t seed = 401;
    for (const ReceiverProgram& p : kReceiverPrograms)
        for (MapKind map : {MapKind::Directional, MapKind::Spot, MapKind::TwoCascades})
            for (float reach : {0.56f, 0.7f}) {
                const ReceiverCase c{p.name, p.filter, map, gpu::Compare::LessEqual, reach};
                SCOPED_TRACE(std::string(p.name) + " map " + std::to_string(int(map)) + " reach " + std::to_string(reach));
                ++seed;
                const bool wideBefore = gpu::setShadowReceiverWideLanes(true);
                const bool lanesBefore = gpu::setShadowReceiverLanes(true);
                const std::vector<gpu::Rgba8> wide = drawReceivers(c, ReceiverPath::AsItIs, seed);
                gpu::setShadowReceiverWideLanes(false);
                const std::vector<gpu::Rgba8> four = drawReceivers(c, ReceiverPath::AsItIs, seed);
                gpu::setShadowReceiverLanes(false);
                const std::vector<gpu::Rgba8> single = drawReceivers(c, ReceiverPath::PassedSpans, seed);
                gpu::setShadowReceiverLanes(lanesBefore);
                gpu::setShadowReceiverWideLanes(wideBefore);
                ASSERT_EQ(wide.size(), size_t(kReceiverWidth * kReceiverHeight));
                ASSERT_EQ(four.size(), wide.size());
                ASSERT_EQ(single.size(), wide.size());
                const gpu::Rgba8 cleared{0x10, 0x20, 0x30, 0xFF};
                size_t differingFour = 0, differingSingle = 0, lit = 0;
                for (size_t i = 0; i < wide.size(); ++i) {
                    differingFour += !(wide[i] == four[i]);
                    differingSingle += !(wide[i] == single[i]);
                    lit += !(wide[i] == cleared);
                }
                EXPECT_EQ(differingFour, 0u);
                EXPECT_EQ(differingSingle, 0u);
                EXPECT_GT(lit, wide.size() / 4);
            }
}

// Spot and cube lights whose fade ends among the receivers, so that whole groups of eight pixels
// lie past the light's reach next to groups partly within it: the four- and eight-pixel forms
// against one pixel at a time, every byte alike for every program; the same receivers with a
// shorter reach light fewer pixels.
TEST(RasterReceiverRows, PixelsPastTheLightsReachGiveTheOnePixelBytes) {
    uint32_t seed = 503;
    for (const ReceiverProgram& p : kReceiverPrograms)
        for (MapKind map : {MapKind::Spot, MapKind::Cube}) {
            ++seed;
            size_t previousLit = size_t(kReceiverWidth * kReceiverHeight) + 1;
            for (float fadeEnd : {2.4f, 1.8f, 1.2f}) {
                ReceiverCase c{p.name, p.filter, map, gpu::Compare::LessEqual};
                c.fadeEnd = fadeEnd;
                SCOPED_TRACE(std::string(p.name) + " map " + std::to_string(int(map)) + " fade end " +
                             std::to_string(fadeEnd));
                const bool wideBefore = gpu::setShadowReceiverWideLanes(true);
                const bool lanesBefore = gpu::setShadowReceiverLanes(true);
                const std::vector<gpu::Rgba8> wide = drawReceivers(c, ReceiverPath::AsItIs, seed);
                gpu::setShadowReceiverWideLanes(false);
                const std::vector<gpu::Rgba8> four = drawReceivers(c, ReceiverPath::AsItIs, seed);
                gpu::setShadowReceiverLanes(false);
                const std::vector<gpu::Rgba8> single = drawReceivers(c, ReceiverPath::PassedSpans, seed);
                gpu::setShadowReceiverLanes(lanesBefore);
                gpu::setShadowReceiverWideLanes(wideBefore);
                ASSERT_EQ(wide.size(), size_t(kReceiverWidth * kReceiverHeight));
                ASSERT_EQ(four.size(), wide.size());
                ASSERT_EQ(single.size(), wide.size());
                const gpu::Rgba8 cleared{0x10, 0x20, 0x30, 0xFF};
                size_t differingFour = 0, differingSingle = 0, lit = 0;
                for (size_t i = 0; i < wide.size(); ++i) {
                    differingFour += !(wide[i] == four[i]);
                    differingSingle += !(wide[i] == single[i]);
                    lit += !(wide[i] == cleared);
                }
                EXPECT_EQ(differingFour, 0u);
                EXPECT_EQ(differingSingle, 0u);
                EXPECT_GT(lit, 0u);
                EXPECT_LT(lit, previousLit);
                previousLit = lit;
            }
        }
}

// The four- and eight-pixel forms of one case against one pixel at a time: every byte alike;
// answers how many pixels the case lit.
size_t expectLanesGiveOnePixelBytes(const ReceiverCase& c, uint32_t seed) {
    const bool wideBefore = gpu::setShadowReceiverWideLanes(true);
    const bool lanesBefore = gpu::setShadowReceiverLanes(true);
    const std::vector<gpu::Rgba8> wide = drawReceivers(c, ReceiverPath::AsItIs, seed);
    gpu::setShadowReceiverWideLanes(false);
    const std::vector<gpu::Rgba8> four = drawReceivers(c, ReceiverPath::AsItIs, seed);
    gpu::setShadowReceiverLanes(false);
    const std::vector<gpu::Rgba8> single = drawReceivers(c, ReceiverPath::PassedSpans, seed);
    gpu::setShadowReceiverLanes(lanesBefore);
    gpu::setShadowReceiverWideLanes(wideBefore);
    EXPECT_EQ(wide.size(), size_t(kReceiverWidth * kReceiverHeight));
    if (four.size() != wide.size() || single.size() != wide.size()) {
        ADD_FAILURE() << "pictures of different sizes";
        return 0;
    }
    const gpu::Rgba8 cleared{0x10, 0x20, 0x30, 0xFF};
    size_t differingFour = 0, differingSingle = 0, lit = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        differingFour += !(wide[i] == four[i]);
        differingSingle += !(wide[i] == single[i]);
        lit += !(wide[i] == cleared);
    }
    EXPECT_EQ(differingFour, 0u);
    EXPECT_EQ(differingSingle, 0u);
    return lit;
}

// Orthographic receiver matrices (w exactly 1, whose divisions the eight-pixel coordinates leave
// out) for a single map and two and three stacked cascades, inside the map and past its sides:
// every byte alike for every program.
TEST(RasterReceiverRows, OrthographicMapsGiveTheOnePixelBytes) {
    uint32_t seed = 601;
    for (const ReceiverProgram& p : kReceiverPrograms)
        for (MapKind map : {MapKind::Directional, MapKind::TwoCascades, MapKind::ThreeCascades})
            for (float reach : {0.45f, 0.7f}) {
                ReceiverCase c{p.name, p.filter, map, gpu::Compare::LessEqual, reach};
                c.orthographic = true;
                SCOPED_TRACE(std::string(p.name) + " map " + std::to_string(int(map)) + " reach " + std::to_string(reach));
                EXPECT_GT(expectLanesGiveOnePixelBytes(c, ++seed), size_t(kReceiverWidth * kReceiverHeight) / 4);
            }
}

// Spot lights whose cone leaves whole groups of eight pixels outside it next to groups partly
// inside (a soft edge and a hard one, where the cosines are equal), over a fade that ends among
// the receivers or past them: the four- and eight-pixel forms against one pixel at a time, every
// byte alike for every program; the narrower cone lights fewer pixels.
TEST(RasterReceiverRows, PixelsOutsideTheSpotsConeGiveTheOnePixelBytes) {
    uint32_t seed = 701;
    for (const ReceiverProgram& p : kReceiverPrograms)
        for (float fadeEnd : {3.0f, 1.8f}) {
            // The same receivers under each cone.
            ++seed;
            size_t previousLit = size_t(kReceiverWidth * kReceiverHeight) + 1;
            for (const auto& cone : {std::pair{0.2f, 0.9f}, std::pair{0.93f, 0.97f}, std::pair{0.97f, 0.97f}}) {
                ReceiverCase c{p.name, p.filter, MapKind::Spot, gpu::Compare::LessEqual};
                c.fadeEnd = fadeEnd;
                c.coneOuter = cone.first;
                c.coneInner = cone.second;
                SCOPED_TRACE(std::string(p.name) + " fade end " + std::to_string(fadeEnd) + " cone " +
                             std::to_string(cone.first) + " " + std::to_string(cone.second));
                const size_t lit = expectLanesGiveOnePixelBytes(c, seed);
                EXPECT_GT(lit, 0u);
                EXPECT_LT(lit, previousLit);
                previousLit = lit;
            }
        }
}

// The eight-pixel shares of the hard, bilinear and VSM receivers (a part's light terms, then its
// shares, then its refusals and colours) over a table of maps and lights whose groups end up
// refused by the depth test, dark past a fade or outside a cone, unread at no strength, split
// between cascades or reading texels clamped at the map's sides: the four- and eight-pixel
// forms against one pixel at a time, every byte alike.
TEST(RasterReceiverRows, EightPixelSharesGiveTheOnePixelBytesOverATableOfGroups) {
    struct GroupCase {
        MapKind map;
        gpu::Compare depthFunc;
        float reach, fadeEnd;
        bool orthographic;
        float coneOuter, coneInner, strength;
    };
    constexpr GroupCase kCases[] = {
        {MapKind::Directional, gpu::Compare::LessEqual, 0.45f, 3.0f, false, 0.2f, 0.9f, 0.8f},
        {MapKind::Directional, gpu::Compare::Less, 0.7f, 3.0f, true, 0.2f, 0.9f, 0.8f},
        {MapKind::Spot, gpu::Compare::LessEqual, 0.45f, 3.0f, false, 0.2f, 0.9f, 0.8f},
        {MapKind::Spot, gpu::Compare::Less, 0.7f, 1.2f, false, 0.2f, 0.9f, 0.8f},
        {MapKind::Spot, gpu::Compare::LessEqual, 0.45f, 1.8f, false, 0.93f, 0.97f, 0.8f},
        {MapKind::Spot, gpu::Compare::LessEqual, 0.45f, 3.0f, false, 0.97f, 0.97f, 0.8f},
        {MapKind::Spot, gpu::Compare::LessEqual, 0.45f, 3.0f, false, 0.2f, 0.9f, 0.0f},
        {MapKind::TwoCascades, gpu::Compare::LessEqual, 0.7f, 3.0f, true, 0.2f, 0.9f, 0.8f},
        {MapKind::ThreeCascades, gpu::Compare::Less, 0.45f, 3.0f, false, 0.2f, 0.9f, 0.8f},
        {MapKind::ThreeCascades, gpu::Compare::LessEqual, 0.7f, 3.0f, true, 0.2f, 0.9f, 0.8f},
        {MapKind::Cube, gpu::Compare::LessEqual, 0.45f, 3.0f, false, 0.2f, 0.9f, 0.8f},
        {MapKind::Cube, gpu::Compare::Less, 0.45f, 1.8f, false, 0.2f, 0.9f, 0.8f},
    };
    uint32_t seed = 801;
    for (const ReceiverProgram& p : kReceiverPrograms) {
        if (p.filter != gpu::ShadowFilter::Hard && p.filter != gpu::ShadowFilter::Pcf1 && p.filter != gpu::ShadowFilter::Vsm)
            continue;
        for (const GroupCase& g : kCases) {
            ReceiverCase c{p.name, p.filter, g.map, g.depthFunc, g.reach, g.fadeEnd, g.orthographic, g.coneOuter,
                           g.coneInner, g.strength};
            SCOPED_TRACE(std::string(p.name) + " case " + std::to_string(&g - kCases));
            EXPECT_GT(expectLanesGiveOnePixelBytes(c, ++seed), 0u);
        }
    }
}

// Draws of one program object whose receiver blocks take turns (the constants kept per thread
// for the eight-pixel groups must follow each change): other map kinds and lights, other
// jitter, and blocks that differ from the first in the lowest bit of one float (a matrix entry,
// the light's position and direction, the fade's end, the cone's outer cosine, the cube's far
// plane and cells), and alternates whose cube near clip, fade or cone alone differ visibly (the
// depth terms, fade length and cone edge kept with the block). Runs drawn as they are against the
// passed pixels' interpolated values (whose groups keep no block), every byte alike; where the
// alternate's terms differ visibly, the pictures differ from those of the first block drawn twice.
TEST(RasterReceiverRows, DrawsWhoseConstantsTakeTurnsGiveTheInterpolatedValuesBytes) {
    struct TurnCase {
        MapKind map, alternateMap;
        int flipBit;
        bool visible;
        // The first block with only these changed (where copied and not flipped).
        bool copied = false;
        float alternateNear = 0.05f, alternateFadeEnd = 3.0f, alternateConeOuter = 0.2f;
    };
    constexpr TurnCase kCases[] = {
        {MapKind::Directional, MapKind::TwoCascades, -1, true},
        {MapKind::ThreeCascades, MapKind::Directional, -1, true},
        {MapKind::Spot, MapKind::Cube, -1, true},
        {MapKind::Cube, MapKind::Spot, -1, true},
        {MapKind::Spot, MapKind::Spot, -1, true},
        {MapKind::TwoCascades, MapKind::TwoCascades, -1, true},
        {MapKind::Directional, MapKind::Directional, 12, false},
        {MapKind::TwoCascades, MapKind::TwoCascades, 29, false},
        {MapKind::Directional, MapKind::Directional, 7, false},
        {MapKind::Spot, MapKind::Spot, 0, false},
        {MapKind::Spot, MapKind::Spot, 61, false},
        {MapKind::Spot, MapKind::Spot, 63, false},
        {MapKind::Cube, MapKind::Cube, 8, false},
        {MapKind::Cube, MapKind::Cube, 64, false},
        {MapKind::Cube, MapKind::Cube, 67, false},
        {MapKind::Cube, MapKind::Cube, 91, false},
        {MapKind::Spot, MapKind::Spot, 60, false},
        {MapKind::Spot, MapKind::Spot, 62, false},
        {MapKind::Cube, MapKind::Cube, -1, true, true, 0.6f},
        {MapKind::Spot, MapKind::Spot, -1, true, true, 0.05f, 1.4f},
        {MapKind::Spot, MapKind::Spot, -1, true, true, 0.05f, 3.0f, 0.8f},
    };
    uint32_t seed = 901;
    for (const ReceiverProgram& p : kReceiverPrograms)
        for (const TurnCase& t : kCases) {
            const ReceiverCase c{p.name, p.filter, t.map, gpu::Compare::LessEqual};
            ReceiverCase alternate{p.name, p.filter, t.alternateMap, gpu::Compare::LessEqual};
            alternate.copiesFirst = t.flipBit >= 0 || t.copied;
            alternate.flipBit = t.flipBit;
            alternate.cubeNear = t.alternateNear;
            alternate.fadeEnd = t.alternateFadeEnd;
            alternate.coneOuter = t.alternateConeOuter;
            SCOPED_TRACE(std::string(p.name) + " case " + std::to_string(&t - kCases));
            ++seed;
            const bool wideBefore = gpu::setShadowReceiverWideLanes(true);
            const bool lanesBefore = gpu::setShadowReceiverLanes(true);
            const std::vector<gpu::Rgba8> runs = drawReceivers(c, ReceiverPath::AsItIs, seed, &alternate);
            const std::vector<gpu::Rgba8> spans = drawReceivers(c, ReceiverPath::PassedSpans, seed, &alternate);
            gpu::setShadowReceiverLanes(lanesBefore);
            gpu::setShadowReceiverWideLanes(wideBefore);
            ASSERT_EQ(runs.size(), size_t(kReceiverWidth * kReceiverHeight));
            ASSERT_EQ(spans.size(), runs.size());
            size_t differing = 0;
            for (size_t i = 0; i < runs.size(); ++i) differing += !(runs[i] == spans[i]);
            EXPECT_EQ(differing, 0u);
            if (t.visible) {
                ReceiverCase same = c;
                same.copiesFirst = true;
                const std::vector<gpu::Rgba8> twice = drawReceivers(c, ReceiverPath::AsItIs, seed, &same);
                ASSERT_EQ(twice.size(), runs.size());
                size_t changed = 0;
                for (size_t i = 0; i < runs.size(); ++i) changed += !(runs[i] == twice[i]);
                EXPECT_GT(changed, runs.size() / 20);
            }
        }
}

// The receiver programs (and the models' ones over them) declare that they read only passing pixels; a program that does not
// say so keeps the general path (its default).
TEST(RasterReceiverRows, OnlyTheReceiversDeclareTheyReadPassedPixelsOnly) {
    for (std::string_view name : {gpu::kShadowReceiveHardPS, gpu::kShadowReceivePcf1PS, gpu::kShadowReceivePcf2PS,
                                  gpu::kShadowReceiveWidePS, gpu::kShadowReceiveVsmPS, gpu::kModelShadowReceiveHardPS,
                                  gpu::kModelShadowReceiveVsmPS}) {
        const gpu::PixelProgram* p = gpu::findPixelProgram(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->readsPassedPixelsOnly()) << name;
    }
    for (std::string_view name : {gpu::kShadowCasterPS, gpu::kShadowBlurHorizontalPS, gpu::kProjectionTexturePS}) {
        const gpu::PixelProgram* p = gpu::findPixelProgram(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_FALSE(p->readsPassedPixelsOnly()) << name;
    }
}

}  // namespace
