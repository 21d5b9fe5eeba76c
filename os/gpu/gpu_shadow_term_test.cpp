// The screen-space shadow term: over the screen, each pixel's world point from the scene's depth
// looked up in the shadow's map as the receivers look it up, its darkness written into the light
// mask's channels of its shadow group under the larger-of blend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_shadow_programs.h"

namespace shadow_term_test {
namespace {

constexpr uint32_t kW = 8, kH = 4;

// The constants of one term draw: the kind block c0, the receiver block c1-c23, the camera's
// inverse view-projection c24-c27 (identity: the world is clip space).
struct TermConstants {
    float c[gpu::kShadowTermInvViewProjFirst + 4][4] = {};
    TermConstants(float kind, float strength) {
        c[0][0] = kind;
        c[0][1] = 1.0f;
        float* b = c[gpu::kShadowReceiverFirst];
        // World (x, y, z) to map (u, v, depth): u = 0.5 x + 0.5, v = 0.5 - 0.5 y, depth z. Pixel
        // column i of the 8-wide screen lands on map column i, row j on map row j.
        const float rows[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
        std::memcpy(b + 12, rows, sizeof rows);
        b[90] = strength;
        for (int k = 0; k < 4; ++k) c[gpu::kShadowTermInvViewProjFirst + k][k] = 1.0f;
    }
};

std::shared_ptr<gpu::Texture2D> wordTexture(gpu::Device& d, gpu::Format format, const std::vector<uint32_t>& words) {
    std::shared_ptr<gpu::Texture2D> t;
    EXPECT_EQ(d.createTexture(kW, kH, 1, 0, format, gpu::Pool::Managed, &t), gpu::kOk);
    gpu::LockedRect locked{};
    EXPECT_TRUE(t->lockRect(0, &locked, nullptr));
    for (uint32_t y = 0; y < kH; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, words.data() + y * kW, kW * 4);
    EXPECT_TRUE(t->unlockRect(0));
    return t;
}

// The scene's depth packed into 8-bit colour as the deferred passes write it: every surface at
// depth 0.5, the last column the far plane (no surface).
std::vector<uint32_t> sceneDepth() {
    std::vector<uint32_t> words(kW * kH);
    for (uint32_t i = 0; i < words.size(); ++i) {
        float c[4];
        gpu::packDepth(i % kW == kW - 1 ? 1.0f : 0.5f, c);
        auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
        words[i] = 0xFF000000u | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
    }
    return words;
}

// A depth map (R32F) with a caster at depth 0.25 over columns first .. last, nothing (1) elsewhere.
std::vector<uint32_t> casterMap(uint32_t first, uint32_t last) {
    std::vector<uint32_t> words(kW * kH);
    for (uint32_t i = 0; i < words.size(); ++i) {
        const float depth = i % kW >= first && i % kW <= last ? 0.25f : 1.0f;
        std::memcpy(&words[i], &depth, 4);
    }
    return words;
}

struct TermDraw {
    uint32_t group;  // 0: red and blue, 1: green and alpha
    float kind, strength;
    uint32_t first, last;  // the caster's columns
};

// The mask (cleared to 0) after the draws, each a full-screen quad of the hard-filter term under
// the larger-of blend into its group's channels, as the shader data's term states set it.
std::vector<gpu::Rgba8> maskAfter(const std::vector<TermDraw>& draws) {
    auto d = gpu::test::makeDevice(kW, kH);
    if (!d) return {};
    const std::string name = gpu::shadowTermProgram(gpu::ShadowFilter::Hard);
    const gpu::PixelProgram* program = gpu::findPixelProgram(name);
    EXPECT_NE(program, nullptr) << name;
    if (!program) return {};
    gpu::test::Drawer draw(*d, std::shared_ptr<const gpu::PixelProgram>(program, [](const gpu::PixelProgram*) {}));
    d->clear(0, nullptr, gpu::ClearTarget, 0x00000000u, 1.0f, 0);
    const auto depth = wordTexture(*d, gpu::Format::A8R8G8B8, sceneDepth());
    d->setRenderState(gpu::RenderState::ZEnable, 0);
    d->setRenderState(gpu::RenderState::AlphaBlendEnable, 1);
    d->setRenderState(gpu::RenderState::SeparateAlphaBlendEnable, 1);
    d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::BlendOp, uint32_t(gpu::BlendOp::Max));
    d->setRenderState(gpu::RenderState::SrcBlendAlpha, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::DestBlendAlpha, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::BlendOpAlpha, uint32_t(gpu::BlendOp::Max));
    for (uint32_t s = 0; s < 2; ++s) {
        d->setSamplerState(s, gpu::SamplerStateType::MagFilter, uint32_t(gpu::TextureFilter::Point));
        d->setSamplerState(s, gpu::SamplerStateType::MinFilter, uint32_t(gpu::TextureFilter::Point));
    }
    std::vector<std::shared_ptr<gpu::Texture2D>> maps;
    for (const TermDraw& t : draws) {
        maps.push_back(wordTexture(*d, gpu::Format::R32F, casterMap(t.first, t.last)));
        d->setTexture(0, maps.back());
        d->setTexture(1, depth);
        const TermConstants k(t.kind, t.strength);
        d->setPixelShaderConstantF(0, &k.c[0][0], gpu::kShadowTermInvViewProjFirst + 4);
        d->setRenderState(gpu::RenderState::ColorWriteEnable, t.group ? 0xAu : 0x5u);
        EXPECT_EQ(draw.rect(0, 0, float(kW), float(kH), 0xFFFFFFFFu), gpu::kOk);
    }
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

uint8_t byteOf(float v) {
    return uint8_t(std::lround(v * 255.0f));
}

// A light-space shadow's receivers take its full strength: the pixels its caster hides get
// darkness 1 in red and blue (group 0); the lit ones, the far plane's and green and alpha stay 0.
// A spot kind's term is its attenuation (float 90).
TEST(ShadowTerm, ShadowedPixelsTakeTheReceiversStrengthLitOnesNone) {
    const struct {
        const char* name;
        float kind, strength, expected;
    } cases[] = {{"light-space", 0.0f, 0.6f, 1.0f}, {"stable", 1.0f, 0.0f, 1.0f}, {"spot", 3.0f, 0.6f, 0.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<gpu::Rgba8> mask = maskAfter({{0, c.kind, c.strength, 0, 2}});
        ASSERT_EQ(mask.size(), size_t(kW * kH));
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                const gpu::Rgba8 p = mask[y * kW + x];
                const uint8_t dark = x <= 2 ? byteOf(c.expected) : 0;
                EXPECT_NEAR(p.r, dark, 1);
                EXPECT_NEAR(p.b, dark, 1);
                EXPECT_EQ(p.g, 0);
                EXPECT_EQ(p.a, 0);
            }
    }
}

// Group 1's term lands in green and alpha; a second term of group 0 keeps the darker of the two
// where they overlap and adds its own where the first left the mask clear.
TEST(ShadowTerm, GroupsKeepTheirChannelsAndTheDarkerShadowWins) {
    const std::vector<gpu::Rgba8> mask =
        maskAfter({{0, 3.0f, 0.6f, 0, 2}, {1, 0.0f, 1.0f, 1, 3}, {0, 3.0f, 0.3f, 0, 4}});
    ASSERT_EQ(mask.size(), size_t(kW * kH));
    const uint8_t red[kW] = {153, 153, 153, 77, 77, 0, 0, 0}, green[kW] = {0, 255, 255, 255, 0, 0, 0, 0};
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const gpu::Rgba8 p = mask[y * kW + x];
            EXPECT_NEAR(p.r, red[x], 1);
            EXPECT_NEAR(p.b, red[x], 1);
            EXPECT_NEAR(p.g, green[x], 1);
            EXPECT_NEAR(p.a, green[x], 1);
        }
}

// The eight-pixel form (one map, hard or bilinear filter) writes the one-pixel form's values.
TEST(ShadowTerm, EightPixelFormGivesTheOnePixelMask) {
    const std::vector<TermDraw> draws = {{0, 3.0f, 0.45f, 1, 5}, {1, 0.0f, 1.0f, 3, 4}};
    const std::vector<gpu::Rgba8> wide = maskAfter(draws);
    const bool before = gpu::setShadowReceiverWideLanes(false);
    const std::vector<gpu::Rgba8> narrow = maskAfter(draws);
    gpu::setShadowReceiverWideLanes(before);
    ASSERT_EQ(wide.size(), narrow.size());
    bool anyDark = false;
    for (size_t i = 0; i < wide.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wide[i].r, narrow[i].r);
        EXPECT_EQ(wide[i].g, narrow[i].g);
        EXPECT_EQ(wide[i].b, narrow[i].b);
        EXPECT_EQ(wide[i].a, narrow[i].a);
        anyDark = anyDark || narrow[i].r != 0;
    }
    EXPECT_TRUE(anyDark);
}

// Without a map, or with a strength of 0, nothing is written.
TEST(ShadowTerm, NoMapOrNoStrengthKillsEveryPixel) {
    const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::shadowTermProgram(gpu::ShadowFilter::Pcf1));
    ASSERT_NE(program, nullptr);
    auto depthTexture = gpu::Texture2D::create(kW, kH, 1, gpu::Format::A8R8G8B8);
    auto mapTexture = gpu::Texture2D::create(kW, kH, 1, gpu::Format::R32F);
    gpu::Sampler depth, map;
    gpu::SamplerState point{};
    depth.bind(depthTexture.get(), point);
    map.bind(mapTexture.get(), point);
    for (const bool withMap : {false, true}) {
        SCOPED_TRACE(withMap ? "strength 0" : "no map");
        const gpu::Sampler* samplers[gpu::kPixelSamplers] = {withMap ? &map : nullptr, &depth};
        const TermConstants k(3.0f, withMap ? 0.0f : 1.0f);
        gpu::ProgramContext ctx{k.c, nullptr, nullptr, samplers};
        gpu::PixelSpan span{};
        span.count = kW;
        float colours[kW][4] = {};
        uint8_t killed[kW] = {};
        program->shade(ctx, span, colours, killed);
        for (uint32_t i = 0; i < kW; ++i) EXPECT_EQ(killed[i], 1) << i;
    }
}

// The quad's vertices as a lit mesh's receivers take them: COLOR0 the vertex colour, TEXCOORD0
// the world point (0, 0, 0), TEXCOORD1 the normal (1, 0, 0).
class ReceiverQuadVS final : public gpu::VertexProgram {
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
            const float origin[4] = {0, 0, 0, 1}, normal[4] = {1, 0, 0, 0};
            std::memcpy(out[i].varying[gpu::VaryingTexCoord0], origin, 16);
            std::memcpy(out[i].varying[gpu::VaryingTexCoord0 + 1], normal, 16);
        }
    }

private:
    static constexpr gpu::VertexInputBinding kInputs[] = {{gpu::DeclUsage::Position, 0}, {gpu::DeclUsage::Color, 0}};
};

// Once the term is drawn (the deferred-term flag c26.x set), the receivers add nothing: every
// pixel of a receiver draw keeps the target's colour; with the flag clear they are written.
TEST(ShadowTerm, ReceiversDrawNothingOnceTheirTermIsTaken) {
    for (const std::string_view name : {gpu::kShadowReceiveHardPS, gpu::kShadowReceivePcf1PS, gpu::kShadowReceiveVsmPS})
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (taken ? " taken" : " not taken"));
            auto d = gpu::test::makeDevice(kW, kH);
            ASSERT_NE(d, nullptr);
            const gpu::PixelProgram* program = gpu::findPixelProgram(name);
            ASSERT_NE(program, nullptr);
            gpu::test::Drawer draw(*d,
                                   std::shared_ptr<const gpu::PixelProgram>(program, [](const gpu::PixelProgram*) {}));
            std::shared_ptr<gpu::VertexShader> vs;
            ASSERT_EQ(d->createVertexShader(std::make_shared<ReceiverQuadVS>(), &vs), gpu::kOk);
            d->setVertexShader(vs);
            constexpr uint32_t kMarker = 0x80402010u;
            d->clear(0, nullptr, gpu::ClearTarget, kMarker, 1.0f, 0);
            d->setRenderState(gpu::RenderState::ZEnable, 0);
            float c[gpu::kShadowTermTakenRegister + 1][4] = {};
            c[gpu::kShadowTermTakenRegister][0] = taken ? 1.0f : 0.0f;
            c[gpu::kShadowToneMapRegister][3] = 1.0f;
            // A directional light travelling along -x onto surfaces facing +x: lit, no map bound.
            c[gpu::kShadowReceiverFirst + 1][1] = -1.0f;
            d->setPixelShaderConstantF(0, &c[0][0], gpu::kShadowTermTakenRegister + 1);
            EXPECT_EQ(draw.rect(0, 0, float(kW), float(kH), 0xFFFFFFFFu), gpu::kOk);
            uint32_t kept = 0;
            for (const gpu::Rgba8& p : gpu::test::pixelsOf(*d->getBackBuffer()))
                kept += p.r == 0x40 && p.g == 0x20 && p.b == 0x10 && p.a == 0x80;
            EXPECT_EQ(kept, taken ? kW * kH : 0u);
        }
}

// The term program itself over rows of mixed scene depths (the far plane among them) and a map
// of mixed caster depths: eight pixels at a time, its world positions and darkness are the
// one-pixel loop's bit for bit and it kills the same pixels, from any pixel of a row, for spans
// shorter than eight and past it.
TEST(ShadowTerm, EightPixelPositionsGiveTheOnePixelTerm) {
    // Wide enough for rows of several stretches of the program's lanes, whole and part ones.
    constexpr uint32_t kWide = 150, kRows = 3;
    auto texture = [](gpu::Format format, auto word) {
        auto t = gpu::Texture2D::create(kWide, kRows, 1, format);
        gpu::LockedRect locked{};
        EXPECT_TRUE(t->lockRect(0, &locked, nullptr));
        for (uint32_t y = 0; y < kRows; ++y)
            for (uint32_t x = 0; x < kWide; ++x) {
                const uint32_t w = word(x, y);
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &w, 4);
            }
        EXPECT_TRUE(t->unlockRect(0));
        return t;
    };
    auto mix = [](uint32_t x, uint32_t y, uint32_t salt) {
        uint32_t h = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return h ^ (h >> 15);
    };
    // Every seventh pixel the far plane; the others any depth.
    auto depth = texture(gpu::Format::A8R8G8B8, [&](uint32_t x, uint32_t y) {
        return (x + 2 * y) % 7 == 0 ? 0xFFFFFFFFu : 0xFF000000u | (mix(x, y, 1) & 0x00ffffffu);
    });
    auto map = texture(gpu::Format::R32F, [&](uint32_t x, uint32_t y) {
        const float d = float(mix(x, y, 2) % 1000) / 1000.0f;
        uint32_t w;
        std::memcpy(&w, &d, 4);
        return w;
    });
    gpu::SamplerState state;
    state.addressU = state.addressV = gpu::TextureAddress::Clamp;
    state.magFilter = state.minFilter = gpu::TextureFilter::Point;
    gpu::Sampler mapSampler, depthSampler;
    mapSampler.bind(map.get(), state);
    depthSampler.bind(depth.get(), state);
    const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&mapSampler, &depthSampler};
    TermConstants k(0.0f, 1.0f);
    // A camera whose inverse turns and scales: world points off the map's grid.
    const float inv[4][4] = {{0.9f, 0.1f, 0.0f, 0.0f}, {-0.2f, 1.1f, 0.05f, 0.0f}, {0.0f, 0.0f, 0.8f, 0.3f},
                             {0.02f, -0.03f, 0.1f, 1.0f}};
    std::memcpy(k.c[gpu::kShadowTermInvViewProjFirst], inv, sizeof inv);
    float registers[gpu::kPixelConstantRegisters][4] = {};
    std::memcpy(registers, k.c, sizeof k.c);
    const gpu::ProgramContext ctx{registers, nullptr, nullptr, samplers};
    for (const gpu::ShadowFilter filter : {gpu::ShadowFilter::Hard, gpu::ShadowFilter::Pcf1}) {
        const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::shadowTermProgram(filter));
        ASSERT_NE(program, nullptr);
        size_t dark = 0, killed = 0;
        for (const auto& [x0, count] :
             {std::pair{0, kWide}, {0, 40u}, {3, 29u}, {5, 7u}, {kWide - 9, 9u}, {16, 8u}, {6, 136u}, {70, 80u}})
            for (uint32_t y = 0; y < kRows; ++y) {
                SCOPED_TRACE(testing::Message() << "from " << x0 << " + " << count << " row " << y);
                gpu::PixelSpan span{};
                span.x = int32_t(x0), span.y = int32_t(y), span.count = count;
                auto shade = [&](bool wide) {
                    const bool was = gpu::setShadowReceiverWideLanes(wide);
                    std::vector<float> colours(span.count * 4, -1.0f);
                    std::vector<uint8_t> kills(span.count, 0);
                    program->shade(ctx, span, reinterpret_cast<float(*)[4]>(colours.data()), kills.data());
                    gpu::setShadowReceiverWideLanes(was);
                    return std::pair{colours, kills};
                };
                const auto [wideColours, wideKills] = shade(true);
                const auto [colours, kills] = shade(false);
                EXPECT_EQ(wideKills, kills);
                for (uint32_t i = 0; i < count; ++i) {
                    if (kills[i]) {
                        ++killed;
                        continue;
                    }
                    dark += colours[i * 4] > 0.0f;
                    EXPECT_EQ(std::memcmp(&wideColours[i * 4], &colours[i * 4], 16), 0) << "pixel " << i;
                }
            }
        // Both dark and unwritten pixels (far, lit or off the map) among them.
        EXPECT_GT(dark, 20u);
        EXPECT_GT(killed, 20u);
    }
}

}  // namespace
}  // namespace shadow_term_test
