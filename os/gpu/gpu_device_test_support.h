// Test programs and helpers shared by the graphics device tests.
#pragma once

#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace gpu::test {

// x, y, z, w in clip space; colour 0xAARRGGBB; one texture coordinate.
struct Vertex {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex) == 28);

constexpr VertexElement kVertexElements[] = {
    {0, 0, uint8_t(DeclType::Float4), 0, uint8_t(DeclUsage::Position), 0},
    {0, 16, uint8_t(DeclType::D3dColor), 0, uint8_t(DeclUsage::Color), 0},
    {0, 20, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 0},
    kDeclEnd,
};

// v0 position (clip space), v1 colour, v2 texture coordinate -> COLOR0, TEXCOORD0.
class PassVS final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kInputs; }
    uint32_t outputMask() const override { return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0); }
    void run(const ProgramContext&, const float (*const* in)[4], uint32_t count, VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(out[i].position, in[i][0], 16);
            std::memcpy(out[i].varying[VaryingColor0], in[i][1], 16);
            std::memcpy(out[i].varying[VaryingTexCoord0], in[i][2], 16);
        }
    }

private:
    static constexpr VertexInputBinding kInputs[] = {
        {DeclUsage::Position, 0}, {DeclUsage::Color, 0}, {DeclUsage::TexCoord, 0}};
};

class ColourPS final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingColor0); }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        std::memcpy(colours, span.values[VaryingColor0], sizeof(float) * 4 * span.count);
    }
};

// (u, v, 0, 1): shows the interpolated texture coordinate.
class TexCoordPS final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            colours[i][0] = span.values[VaryingTexCoord0][i][0];
            colours[i][1] = span.values[VaryingTexCoord0][i][1];
            colours[i][2] = 0.0f;
            colours[i][3] = 1.0f;
        }
    }
};

// Sampler 0 at TEXCOORD0.xy (level 0) times COLOR0.
class TexturedPS final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            float t[4] = {0, 0, 0, 1};
            if (ctx.samplers[0])
                ctx.samplers[0]->sample2D(span.values[VaryingTexCoord0][i][0], span.values[VaryingTexCoord0][i][1], 0.0f, t);
            for (int c = 0; c < 4; ++c) colours[i][c] = t[c] * span.values[VaryingColor0][i][c];
        }
    }
};

// The same program with and without its form: the device runs the first through the fused path
// and the second through shade.
class FormOf final : public PixelProgram {
public:
    FormOf(std::shared_ptr<const PixelProgram> inner, bool declare) : inner_(std::move(inner)), declare_(declare) {}
    uint32_t inputMask() const override { return inner_->inputMask(); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t* killed) const override {
        inner_->shade(ctx, span, colours, killed);
    }
    Form form() const override { return declare_ ? form_ : Form::Generic; }
    Form form_ = Form::TextureTimesColour;

private:
    std::shared_ptr<const PixelProgram> inner_;
    bool declare_;
};

// Sampler 0 with rgb raised to the power c0.x.
class GammaPS final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) {
            ctx.samplers[0]->sample2D(span.values[VaryingTexCoord0][i][0], span.values[VaryingTexCoord0][i][1], 0.0f,
                                      colours[i]);
            for (int c = 0; c < 3; ++c) colours[i][c] = std::pow(colours[i][c], ctx.floatConstants[0][0]);
        }
    }
};

// Sampler 0 alone.
class TexturePS final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i)
            ctx.samplers[0]->sample2D(span.values[VaryingTexCoord0][i][0], span.values[VaryingTexCoord0][i][1], 0.0f,
                                      colours[i]);
    }
};

inline std::unique_ptr<Device> makeDevice(uint32_t width, uint32_t height, Format format = Format::A8R8G8B8) {
    PresentParameters p;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.backBufferFormat = format;
    Result r = kOk;
    auto device = Device::create(p, CreateHardwareVertexProcessing, &r);
    EXPECT_EQ(r, kOk);
    return device;
}

// Draws from vertices in pixel coordinates of the current viewport (converted to clip space
// with w = 1 unless given) through the pass-through vertex program.
class Drawer {
public:
    explicit Drawer(Device& device, std::shared_ptr<const PixelProgram> ps = std::make_shared<ColourPS>())
        : device_(device) {
        EXPECT_EQ(device.createVertexDeclaration(kVertexElements, &decl_), kOk);
        EXPECT_EQ(device.createVertexShader(std::make_shared<PassVS>(), &vs_), kOk);
        setPixelProgram(std::move(ps));
        bind();
    }
    void setPixelProgram(std::shared_ptr<const PixelProgram> ps) {
        EXPECT_EQ(device_.createPixelShader(std::move(ps), &ps_), kOk);
        device_.setPixelShader(ps_);
    }
    void bind() {
        device_.setVertexDeclaration(decl_);
        device_.setVertexShader(vs_);
        device_.setPixelShader(ps_);
        device_.setRenderState(RenderState::CullMode, uint32_t(Cull::None));
    }

    // A vertex at pixel position (x, y) of the viewport.
    Vertex at(float x, float y, uint32_t colour = 0xFFFFFFFF, float u = 0, float v = 0, float z = 0.5f) const {
        const Viewport vp = device_.getViewport();
        const float cx = (x - float(vp.x)) / float(vp.width) * 2.0f - 1.0f;
        const float cy = 1.0f - (y - float(vp.y)) / float(vp.height) * 2.0f;
        return Vertex{cx, cy, z, 1.0f, colour, u, v};
    }

    Result draw(PrimitiveType type, const std::vector<Vertex>& vertices, uint32_t primitives) {
        upload(vertices);
        return device_.drawPrimitive(type, 0, primitives);
    }
    Result drawIndexed(PrimitiveType type, const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices,
                       uint32_t primitives) {
        upload(vertices);
        std::shared_ptr<IndexBuffer> ib;
        EXPECT_EQ(device_.createIndexBuffer(uint32_t(indices.size() * 2), UsageWriteOnly, IndexFormat::Index16,
                                            Pool::Managed, &ib),
                  kOk);
        void* p = nullptr;
        EXPECT_EQ(ib->lock(0, 0, &p, 0), kOk);
        std::memcpy(p, indices.data(), indices.size() * 2);
        ib->unlock();
        device_.setIndices(ib);
        return device_.drawIndexedPrimitive(type, 0, 0, uint32_t(vertices.size()), 0, primitives);
    }
    // A rectangle [x0, x1) x [y0, y1) as two triangles.
    Result rect(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f) {
        return draw(PrimitiveType::TriangleStrip,
                    {at(x0, y0, colour, 0, 0, z), at(x1, y0, colour, 1, 0, z), at(x0, y1, colour, 0, 1, z),
                     at(x1, y1, colour, 1, 1, z)},
                    2);
    }

    std::shared_ptr<VertexBuffer> vertexBuffer() const { return vb_; }

private:
    void upload(const std::vector<Vertex>& vertices) {
        EXPECT_EQ(device_.createVertexBuffer(uint32_t(vertices.size() * sizeof(Vertex)), UsageWriteOnly, Pool::Managed,
                                             &vb_),
                  kOk);
        void* p = nullptr;
        EXPECT_EQ(vb_->lock(0, 0, &p, 0), kOk);
        std::memcpy(p, vertices.data(), vertices.size() * sizeof(Vertex));
        vb_->unlock();
        device_.setStreamSource(0, vb_, 0, sizeof(Vertex));
    }

    Device& device_;
    std::shared_ptr<VertexDeclaration> decl_;
    std::shared_ptr<VertexShader> vs_;
    std::shared_ptr<PixelShader> ps_;
    std::shared_ptr<VertexBuffer> vb_;
};

// A named change to a test scene, for tables of what may come between two draws.
template <typename Scene>
struct SceneStep {
    const char* name;
    void (*change)(Scene& s);
};

inline std::vector<Rgba8> pixelsOf(const Surface& s) {
    std::vector<Rgba8> out;
    EXPECT_TRUE(s.readRgba8(out));
    return out;
}

inline Rgba8 pixelAt(const Surface& s, uint32_t x, uint32_t y) {
    Rgba8 c{};
    EXPECT_TRUE(s.readRgba8(x, y, 1, 1, &c));
    return c;
}

// Every byte of the surface's pixels from a fixed sequence that starts at `seed`.
inline void fillWithNoise(Surface& s, uint32_t seed) {
    LockedRect locked{};
    EXPECT_TRUE(s.lockRect(&locked, nullptr));
    const uint32_t bytes = formatInfo(s.format())->bytesPerPixel * s.width();
    for (uint32_t y = 0; y < s.height(); ++y)
        for (uint32_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            static_cast<uint8_t*>(locked.bits)[y * locked.pitch + i] = uint8_t(seed >> 24);
        }
    EXPECT_TRUE(s.unlockRect());
}

// Rows of the surface as text, one character per pixel: '.' where the red channel is 0, else
// '1'-'9' for multiples of 16 of it (over 9 multiples shows '#').
inline std::string redMap(const Surface& s) {
    std::string out;
    const auto px = pixelsOf(s);
    for (uint32_t y = 0; y < s.height(); ++y) {
        for (uint32_t x = 0; x < s.width(); ++x) {
            const uint32_t r = px[y * s.width() + x].r;
            out += r == 0 ? '.' : (r / 16 <= 9 && r % 16 == 0 ? char('0' + r / 16) : '#');
        }
        out += '\n';
    }
    return out;
}

// The largest difference of any channel between two pixels.
inline int channelDifference(Rgba8 a, Rgba8 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// The largest channel difference between two images of equal size, and where it is.
struct PixelDifference {
    int largest = 0;
    size_t at = 0;
};
inline PixelDifference largestDifference(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
    PixelDifference result;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (const int d = channelDifference(a[i], b[i]); d > result.largest) result = {d, i};
    return result;
}

// A built-in program behind a wrapper, counting the pixels it shades: the rasteriser takes it
// through the general paths, not the built-in programs' own.
class CountedPS final : public PixelProgram {
public:
    explicit CountedPS(std::string_view name) : inner_(*findPixelProgram(name)) {}
    uint32_t inputMask() const override { return inner_.inputMask(); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t* killed) const override {
        shaded += span.count;
        inner_.shade(ctx, span, colours, killed);
    }
    bool readsPosition() const override { return false; }
    bool shadesClearSamplesClear() const override { return inner_.shadesClearSamplesClear(); }
    mutable std::atomic<uint64_t> shaded{0};

private:
    const PixelProgram& inner_;
};

}  // namespace gpu::test
