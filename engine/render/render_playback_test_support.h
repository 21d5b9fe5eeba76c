// Test and benchmark helpers of the command playback: a shader source whose programs run the
// device's built-in programs, and the resources and recording helpers of small test frames.
// No test framework here: the playback benchmark uses it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/render/render_system.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"

namespace playback_test {

// Techniques the shader source knows. The first is the one clears and copies record their
// quad with.
constexpr uint32_t kQuadTechnique = 0xA583BA66;
constexpr uint32_t kTexturedTechnique = 0x100;  // TransformVS + TexturedPS
constexpr uint32_t kColourTechnique = 0x101;    // TransformVS + VertexColourPS

// Object slots the programs bind.
constexpr uint32_t kSlotMatrix = 4;      // c0-c3 of the vertex stage: pixels to clip space
constexpr uint32_t kSlotSampler = 5;     // sampler state of s0
constexpr uint32_t kSlotTexture = 6;     // texture of s0
constexpr uint32_t kSlotQuadColour = 7;  // c0 of the quad's pixel stage
constexpr uint32_t kEntryCount = 16;

// Primitive types of the draw state.
constexpr uint32_t kTriangleList = 3;
constexpr uint32_t kTriangleStrip = 4;

// Pixel position, colour 0xAARRGGBB, texture coordinate.
struct Vertex {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex) == 28);

// Programs over the device's built-in programs, with hand-written descriptor words.
class BuiltinShaderSource : public cDraw::ShaderSource {
public:
    explicit BuiltinShaderSource(gpu::Device& device) {
        const gpu::VertexElement quadLayout[] = {
            {0, 0, uint8_t(gpu::DeclType::Float4), 0, uint8_t(gpu::DeclUsage::Position), 0}, gpu::kDeclEnd};
        const gpu::VertexElement vertexLayout[] = {
            {0, 0, uint8_t(gpu::DeclType::Float4), 0, uint8_t(gpu::DeclUsage::Position), 0},
            {0, 16, uint8_t(gpu::DeclType::D3dColor), 0, uint8_t(gpu::DeclUsage::Color), 0},
            {0, 20, uint8_t(gpu::DeclType::Float2), 0, uint8_t(gpu::DeclUsage::TexCoord), 0},
            gpu::kDeclEnd};
        device.createVertexDeclaration(quadLayout, &mQuadDeclaration);
        device.createVertexDeclaration(vertexLayout, &mVertexDeclaration);
        mPassThrough = vertexShader(device, gpu::kPassThroughVS);
        mTransform = vertexShader(device, gpu::kTransformVS);
        mConstantColour = pixelShader(device, gpu::kConstantColourPS);
        mTextured = pixelShader(device, gpu::kTexturedPS);
        mVertexColour = pixelShader(device, gpu::kVertexColourPS);

        // Clear and copy quads: pixel c0 from the used list's place 0.
        mQuadSlots[0] = kSlotQuadColour;
        mQuadBindings[0] = floatRange(0, 0, 0, 1);
        mQuad = program(mQuadBindings, 0, 1 | 1u << 12, mPassThrough, mConstantColour,
                        mQuadDeclaration, mQuadSlots, 1);
        // Textured: vertex c0-c3 from place 0; pixel sampler 0 with its state at place 1 and
        // its texture at place 2.
        mTexturedSlots[0] = kSlotMatrix;
        mTexturedSlots[1] = kSlotSampler;
        mTexturedSlots[2] = kSlotTexture;
        mTexturedBindings[0] = floatRange(0, 0, 0, 4);
        mTexturedBindings[1] = 0 | 1u << 12 | 2u << 22;
        mTexturedProgram = program(mTexturedBindings, 1 | 1u << 12, 1 | 1u << 8, mTransform, mTextured,
                                   mVertexDeclaration, mTexturedSlots, 3);
        mColourSlots[0] = kSlotMatrix;
        mColourBindings[0] = floatRange(0, 0, 0, 4);
        mColourProgram = program(mColourBindings, 1 | 1u << 12, 0, mTransform, mVertexColour,
                                 mVertexDeclaration, mColourSlots, 1);
    }

    // A float constant range descriptor.
    static constexpr uint32_t floatRange(uint32_t place, uint32_t wordOffset, uint32_t firstRegister,
                                         uint32_t count) {
        return place << 1 | wordOffset << 6 | firstRegister << 16 | count << 24;
    }

    uint32_t getEntryCount() const override { return kEntryCount; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t techniqueId, uint32_t, const cDraw::ObjectSlot*, const uint32_t*,
                                     uint32_t, uint32_t) override {
        switch (techniqueId) {
        case kQuadTechnique: return &mQuad;
        case kTexturedTechnique: return &mTexturedProgram;
        case kColourTechnique: return &mColourProgram;
        default: return nullptr;
        }
    }

    cDraw::Program& texturedProgram() { return mTexturedProgram; }

private:
    static std::shared_ptr<gpu::VertexShader> vertexShader(gpu::Device& device, std::string_view name) {
        std::vector<uint8_t> blob;
        std::shared_ptr<gpu::VertexShader> shader;
        if (auto writer = gpu::builtinShaderWriter(name); writer && writer->build(blob))
            device.createVertexShader(blob, &shader);
        return shader;
    }
    static std::shared_ptr<gpu::PixelShader> pixelShader(gpu::Device& device, std::string_view name) {
        std::vector<uint8_t> blob;
        std::shared_ptr<gpu::PixelShader> shader;
        if (auto writer = gpu::builtinShaderWriter(name); writer && writer->build(blob))
            device.createPixelShader(blob, &shader);
        return shader;
    }
    static cDraw::Program program(const uint32_t* bindings, uint32_t vertexWord, uint32_t pixelWord,
                                  const std::shared_ptr<gpu::VertexShader>& vs,
                                  const std::shared_ptr<gpu::PixelShader>& ps,
                                  const std::shared_ptr<gpu::VertexDeclaration>& declaration, const uint16_t* slots,
                                  uint32_t slotCount) {
        cDraw::Program p;
        p.bindings = bindings;
        p.vertexCountWord = vertexWord;
        p.pixelCountWord = pixelWord;
        p.vertexShader = vs.get();
        p.pixelShader = ps.get();
        p.declaration = declaration.get();
        p.slots = slots;
        p.slotCount = slotCount;
        return p;
    }

    cDraw::ObjectSlot mDefaults[kEntryCount] = {};
    std::shared_ptr<gpu::VertexDeclaration> mQuadDeclaration, mVertexDeclaration;
    std::shared_ptr<gpu::VertexShader> mPassThrough, mTransform;
    std::shared_ptr<gpu::PixelShader> mConstantColour, mTextured, mVertexColour;
    uint16_t mQuadSlots[1] = {};
    uint16_t mTexturedSlots[3] = {};
    uint16_t mColourSlots[1] = {};
    uint32_t mQuadBindings[1] = {};
    uint32_t mTexturedBindings[2] = {};
    uint32_t mColourBindings[1] = {};
    cDraw::Program mQuad, mTexturedProgram, mColourProgram;
};

// Textures and state objects of the test frames; released with the set.
struct Resources {
    nDraw::Texture* checker = nullptr;      // 8 x 8, two colours
    nDraw::Texture* stripes = nullptr;      // 8 x 8, vertical stripes
    nDraw::SamplerState* point = nullptr;   // point filtering, clamped
    nDraw::BlendState* opaque = nullptr;
    nDraw::BlendState* alpha = nullptr;     // source alpha over
    nDraw::RasterizerState* solid = nullptr;  // no culling, scissor test on

    Resources() {
        std::vector<uint8_t> texels(8 * 8 * 4), lines(8 * 8 * 4);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                uint8_t* p = &texels[(y * 8 + x) * 4];  // B, G, R, A
                const bool on = ((x >> 1) ^ (y >> 1)) & 1;
                p[0] = on ? 40 : 230;
                p[1] = uint8_t(x * 30);
                p[2] = on ? 250 : uint8_t(y * 30);
                p[3] = 255;
                uint8_t* q = &lines[(y * 8 + x) * 4];
                q[0] = (x & 1) ? 255 : 0;
                q[1] = uint8_t(128 + y * 8);
                q[2] = (x & 1) ? 0 : 255;
                q[3] = 255;
            }
        checker = nDraw::Texture::init2D(8, 8, 1, 1, 39, 0, 0, nullptr, texels.data());
        stripes = nDraw::Texture::init2D(8, 8, 1, 1, 39, 0, 0, nullptr, lines.data());
        nDraw::SamplerStateDesc sampler{};
        sampler.mode = 2u << 8 | 2u << 11 | 2u << 14;  // clamp
        point = nDraw::SamplerState::acquire(sampler);
        nDraw::BlendStateDesc blend{};
        blend.writeMask[0] = 0xF;
        opaque = nDraw::BlendState::acquire(blend);
        blend.mode = 1u << 1 | 4u << 9 | 5u << 17;  // source alpha, inverse source alpha, add
        blend.srcAlpha = 1;
        blend.destAlpha = 5;
        alpha = nDraw::BlendState::acquire(blend);
        nDraw::RasterizerStateDesc raster{};
        raster.mode = 1 | 1u << 7 | 1u << 8;
        solid = nDraw::RasterizerState::acquire(raster);
    }
    ~Resources() {
        for (nDraw::Resource* r : std::initializer_list<nDraw::Resource*>{checker, stripes, point, opaque, alpha, solid})
            if (r) r->release();
    }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
};

inline uint32_t refOf(cDraw& d, const void* object) { return d.getFrameMemory()->getObjectRef(object); }

// Constant data in frame memory for an object slot (16-byte block reference).
inline void setConstants(cDraw& d, uint32_t slot, const float* values, uint32_t count) {
    auto* block = static_cast<float*>(d.allocCommand(count * 4));
    if (!block) return;
    std::memcpy(block, values, count * 4);
    d.setObjectSlot(slot, d.toRef(block), slot);
}

// Binds one colour target (and optionally a depth target) of w x h with the whole target as
// viewport and scissor, and the matrix that maps pixels to clip space.
inline void bindScreen(cDraw& d, const void* colourView, uint32_t w, uint32_t h, const void* depthView = nullptr) {
    const uint32_t colour = refOf(d, colourView);
    d.setTargets(&colour, 1, refOf(d, depthView), w, h, 0);
    d.setViewport(0, 0, int32_t(w), int32_t(h));
    d.setScissor(0, 0, int32_t(w), int32_t(h));
    // Columns of the row-vector matrix: clip = (2x/w - 1, 1 - 2y/h, z, w).
    const float m[16] = {2.0f / float(w), 0, 0, -1, 0, -2.0f / float(h), 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    setConstants(d, kSlotMatrix, m, 16);
}

// The colour the clear quad draws with (it is not the clear colour: tests tell the two apart).
inline void setQuadColour(cDraw& d, float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    setConstants(d, kSlotQuadColour, c, 4);
}

inline void setStates(cDraw& d, const Resources& res, const nDraw::BlendState* blend) {
    d.setBlendState(blend);
    d.setRasterizerState(res.solid);
}

inline Vertex vertex(float x, float y, uint32_t colour, float u = 0, float v = 0) { return Vertex{x, y, 0.5f, 1.0f, colour, u, v}; }

// A textured rectangle (strip of 4 vertices).
inline bool texturedQuad(cDraw& d, const Resources& res, const nDraw::Texture* texture, float x0, float y0, float x1,
                         float y1, uint32_t colour, const nDraw::BlendState* blend) {
    setStates(d, res, blend);
    d.setTechnique(kTexturedTechnique, 0);
    d.setPrimitiveType(kTriangleStrip);
    d.setObjectSlot(kSlotSampler, refOf(d, res.point), kSlotSampler);
    d.setObjectSlot(kSlotTexture, refOf(d, texture), kSlotTexture);
    d.beginDraw();
    auto* v = static_cast<Vertex*>(d.allocVertices(4, sizeof(Vertex)));
    if (v) {
        v[0] = vertex(x0, y0, colour, 0, 0);
        v[1] = vertex(x1, y0, colour, 1, 0);
        v[2] = vertex(x0, y1, colour, 0, 1);
        v[3] = vertex(x1, y1, colour, 1, 1);
    }
    d.endDraw();
    return v != nullptr;
}

// A flat-coloured triangle.
inline bool colourTriangle(cDraw& d, const Resources& res, const Vertex (&corners)[3], const nDraw::BlendState* blend) {
    setStates(d, res, blend);
    d.setTechnique(kColourTechnique, 0);
    d.setPrimitiveType(kTriangleList);
    d.beginDraw();
    auto* v = static_cast<Vertex*>(d.allocVertices(3, sizeof(Vertex)));
    if (v) std::memcpy(v, corners, sizeof corners);
    d.endDraw();
    return v != nullptr;
}

// The test scene: a clear and a textured quad, a translucent triangle over them.
inline void recordScene(cDraw& d, const Resources& res, const void* target, uint32_t w, uint32_t h) {
    bindScreen(d, target, w, h);
    setQuadColour(d, 0, 1, 0, 1);
    const float exactColour[4] = {32.0f / 255.0f, 48.0f / 255.0f, 96.0f / 255.0f, 1.0f};
    d.clear(1, exactColour, 1.0f, 0);
    texturedQuad(d, res, res.checker, float(w) * 0.125f, float(h) * 0.125f, float(w) * 0.75f, float(h) * 0.875f,
                 0xFFFFFFFF, res.opaque);
    const Vertex tri[3] = {vertex(float(w) * 0.5f, 2, 0x80FF4020), vertex(float(w) - 2, float(h) * 0.6f, 0x8020FF40),
                           vertex(float(w) * 0.3f, float(h) - 2, 0x804020FF)};
    colourTriangle(d, res, tri, res.alpha);
}

// The presented frame.
inline std::vector<gpu::Rgba8> frontBuffer(const sRender& render, uint32_t* w = nullptr, uint32_t* h = nullptr) {
    std::vector<gpu::Rgba8> pixels;
    if (render.getDevice()) render.getDevice()->readFrontBuffer(pixels, w, h);
    return pixels;
}

}  // namespace playback_test
