// Frame cost of the software graphics device on one core: the game's 384 x 224 surface filled
// with 1024 alpha-blended, textured 32 x 32 sprites (A8R8G8B8 texture and target, point
// sampling, alpha test), then scaled to the 1280 x 768 back buffer with bilinear filtering and
// gamma (CopyGammaPS). The target is 4 ms per frame or less. The scale is also run with each kernel
// of its gamma row pass forced, and beside it pixman's bilinear scale of the same surface
// without gamma (when pixman is found): compare the medians of one run. The scale's own cases
// take a game frame (200 pixel-art sprites over a pixel-art stage: flat areas and edges, as the
// game draws) and noise (no two texels alike: the cost of the pixels no shortcut applies to).
//
// Every frame differs from the one before, as the game's do: the sprites move a pixel to the
// right a frame (the stage stands still), the noise is new noise. The device keeps the result of
// a clear or draw repeated over the same content and skips it, so a repeated frame would time
// next to nothing; the rows named "Unchanged" time that case (BM_GameFrame200Unchanged,
// BM_ScaleWithGammaUnchanged), and reused/frame counts the work the device kept. The scale rows
// make each frame's picture outside the timed part; pixman's row gets the same pictures.
// Measured pinned to one core, peer and ours interleaved:
//   taskset -c N gpu_device_bench --benchmark_filter='ScaleWithGamma|GameFrame200|Pixman'
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// BM_TranslucentBox times the card overlay's network-error box alone (see there).
//
// Counters: frames/s, and Mpixel/s as pixels shaded per second (1024 x 32 x 32 sprite pixels
// plus 1280 x 768 scaled pixels a frame; each part alone counts its own pixels). Sprites and scale
// are also measured apart. Shaders are made from blobs, as the renderer makes them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(JX_HAVE_PIXMAN)
#include <pixman.h>
#endif

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_shader.h"

namespace {

using namespace gpu;

constexpr uint32_t kGameWidth = 384, kGameHeight = 224;
constexpr uint32_t kScreenWidth = 1280, kScreenHeight = 768;
constexpr uint32_t kSprites = 1024, kSpriteSize = 32;
constexpr float kGamma = 1.0f / 1.2f;
constexpr double kSpritePixels = double(kSprites) * kSpriteSize * kSpriteSize;
constexpr double kScalePixels = double(kScreenWidth) * kScreenHeight;

struct Vertex {
    float position[4];  // clip space
    uint32_t colour;    // ARGB
    float uv[2];
};

// A quad over target pixels [x0, x1) x [y0, y1) of a width x height target, texels mapped onto
// pixels (corners on pixel edges, half a pixel off the centres).
void quad(std::vector<Vertex>& v, float x0, float y0, float x1, float y1, float width, float height,
          uint32_t colour) {
    auto clipX = [&](float x) { return (x - 0.5f) * 2.0f / width - 1.0f; };
    auto clipY = [&](float y) { return 1.0f - (y - 0.5f) * 2.0f / height; };
    const float xs[2] = {clipX(x0), clipX(x1)}, ys[2] = {clipY(y0), clipY(y1)};
    for (int corner = 0; corner < 4; ++corner) {
        const int i = corner & 1, j = corner >> 1;
        v.push_back(Vertex{{xs[i], ys[j], 0.5f, 1.0f}, colour, {float(i), float(j)}});
    }
}

std::vector<uint8_t> blob(std::string_view program) {
    std::vector<uint8_t> out;
    builtinShaderWriter(program)->build(out);
    return out;
}

class Scene {
public:
    // Empty when everything was made; else what failed.
    std::string error;

    Scene() {
        PresentParameters pp;
        pp.backBufferWidth = kScreenWidth;
        pp.backBufferHeight = kScreenHeight;
        Result r = kOk;
        device = Device::create(pp, CreateHardwareVertexProcessing, &r);
        if (!device) {
            fail("device", r);
            return;
        }
        backBuffer = device->getBackBuffer();
        check(device->createTexture(kGameWidth, kGameHeight, 1, UsageRenderTarget, Format::A8R8G8B8,
                                    Pool::Default, &gameTexture),
              "game surface");
        check(device->createTexture(kSpriteSize, kSpriteSize, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                    &spriteTexture),
              "sprite texture");
        check(device->createTexture(kSpriteSize, kSpriteSize, 1, 0, Format::A8R8G8B8, Pool::Managed, &artTexture),
              "pixel-art sprite texture");
        check(device->createTexture(kGameWidth, kGameHeight, 1, 0, Format::A8R8G8B8, Pool::Managed, &stageTexture),
              "stage texture");
        if (!error.empty()) return;
        gameSurface = Device::surfaceLevel(gameTexture, 0);
        fillSprite();
        fillArtSprite();
        fillStage();

        const VertexElement elements[] = {
            {0, 0, uint8_t(DeclType::Float4), 0, uint8_t(DeclUsage::Position), 0},
            {0, 16, uint8_t(DeclType::D3dColor), 0, uint8_t(DeclUsage::Color), 0},
            {0, 20, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 0},
            kDeclEnd,
        };
        check(device->createVertexDeclaration(elements, &declaration), "declaration");
        std::string why;
        check(device->createVertexShader(blob(kPassThroughVS), &vertexShader, &why),
              "vertex shader " + why);
        check(device->createPixelShader(blob(kTexturedPS), &texturedShader, &why),
              "textured shader " + why);
        check(device->createPixelShader(blob(kCopyGammaPS), &gammaShader, &why),
              "gamma shader " + why);

        // Sprites at pseudo-random places and tints (moveSprites moves them); then the screen quad.
        std::vector<Vertex> v;
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (uint32_t s = 0; s < kSprites; ++s) {
            const float x = float(next() >> 8 & 0xFFFF) / 65536.0f * (kGameWidth - kSpriteSize);
            const float y = float(next() >> 8 & 0xFFFF) / 65536.0f * (kGameHeight - kSpriteSize);
            const uint32_t colour = 0xFF000000u | (next() >> 8 & 0x00FFFFFF) | 0x00404040u;
            sprites.push_back(Placed{uint32_t(x), uint32_t(y), colour});
        }
        spriteQuads(v, 0, kSprites);
        quad(v, 0, 0, kScreenWidth, kScreenHeight, kScreenWidth, kScreenHeight, 0xFFFFFFFF);
        quad(v, 0, 0, kGameWidth, kGameHeight, kGameWidth, kGameHeight, 0xFFFFFFFF);  // the stage
        std::vector<uint16_t> indices;
        for (uint16_t q = 0; q < kSprites; ++q)
            for (uint16_t k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(q * 4 + k));
        check(device->createVertexBuffer(uint32_t(v.size() * sizeof(Vertex)), UsageWriteOnly,
                                         Pool::Managed, &vertices),
              "vertex buffer");
        check(device->createIndexBuffer(uint32_t(indices.size() * 2), UsageWriteOnly,
                                        IndexFormat::Index16, Pool::Managed, &indexBuffer),
              "index buffer");
        if (!error.empty()) return;
        void* p = nullptr;
        check(vertices->lock(0, 0, &p, 0), "vertex lock");
        if (p) std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        check(vertices->unlock(), "vertex unlock");
        check(indexBuffer->lock(0, 0, &p, 0), "index lock");
        if (p) std::memcpy(p, indices.data(), indices.size() * 2);
        check(indexBuffer->unlock(), "index unlock");
    }

    // Frame `frame` of a moving picture: the first `count` sprites each one pixel further right
    // than the frame before (wrapping round the surface), written into the vertex buffer as the
    // game writes its own every frame. Every frame then differs from the one before, so the
    // device has no unchanged draw to keep.
    void moveSprites(uint32_t frame, uint32_t count) {
        std::vector<Vertex> v;
        spriteQuads(v, frame, count);
        void* p = nullptr;
        check(vertices->lock(0, uint32_t(v.size() * sizeof(Vertex)), &p, 0), "vertex lock");
        if (p) std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        check(vertices->unlock(), "vertex unlock");
    }

    // The number of a frame no row has drawn before, so that no row starts with a picture the
    // device kept from the row before it.
    uint32_t nextFrame() { return ++frames_; }

    void drawSprites(uint32_t count = kSprites) {
        device->setRenderTarget(0, gameSurface);
        device->clear(0, nullptr, ClearTarget, 0xFF102030, 1.0f, 0);
        drawSpriteQuads(spriteTexture, count);
    }

    // A game frame: the stage, then `count` pixel-art sprites over it.
    void drawGameFrame(uint32_t count) {
        device->setRenderTarget(0, gameSurface);
        setSpriteStates(stageTexture);
        device->setRenderState(RenderState::AlphaTestEnable, 0);
        device->setRenderState(RenderState::AlphaBlendEnable, 0);
        device->beginScene();
        check(device->drawPrimitive(PrimitiveType::TriangleStrip, (kSprites + 1) * 4, 2), "stage draw");
        device->endScene();
        drawSpriteQuads(artTexture, count);
    }

    // The game surface as noise: no texel equal to its neighbours; each frame other noise.
    void fillNoise(uint32_t frame) {
        LockedRect lr{};
        if (!gameSurface->lockRect(&lr, nullptr)) return fail("game surface lock", kErrFail);
        uint32_t seed = 99 + frame * 7919u;
        for (uint32_t y = 0; y < kGameHeight; ++y)
            for (uint32_t x = 0; x < kGameWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t texel = 0xFF000000u | seed >> 8;
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &texel, 4);
            }
        gameSurface->unlockRect();
    }

    void scaleToScreen() {
        device->setRenderTarget(0, backBuffer);
        device->setVertexDeclaration(declaration);
        device->setStreamSource(0, vertices, 0, sizeof(Vertex));
        device->setVertexShader(vertexShader);
        device->setPixelShader(gammaShader);
        const float c0[4] = {kGamma, 0, 0, 0};
        device->setPixelShaderConstantF(0, c0, 1);
        device->setTexture(0, gameTexture);
        device->setSamplerState(0, SamplerStateType::MagFilter, uint32_t(TextureFilter::Linear));
        device->setSamplerState(0, SamplerStateType::MinFilter, uint32_t(TextureFilter::Linear));
        device->setSamplerState(0, SamplerStateType::AddressU, uint32_t(TextureAddress::Clamp));
        device->setSamplerState(0, SamplerStateType::AddressV, uint32_t(TextureAddress::Clamp));
        device->setRenderState(RenderState::AlphaTestEnable, 0);
        device->setRenderState(RenderState::AlphaBlendEnable, 0);
        device->beginScene();
        check(device->drawPrimitive(PrimitiveType::TriangleStrip, kSprites * 4, 2), "scale draw");
        device->endScene();
        device->setTexture(0, nullptr);  // the game surface is drawn to again next frame
    }

    std::unique_ptr<Device> device;
    std::shared_ptr<Surface> backBuffer, gameSurface;
    std::shared_ptr<Texture2D> gameTexture, spriteTexture, artTexture, stageTexture;
    std::shared_ptr<VertexDeclaration> declaration;
    std::shared_ptr<VertexBuffer> vertices;
    std::shared_ptr<IndexBuffer> indexBuffer;
    std::shared_ptr<VertexShader> vertexShader;
    std::shared_ptr<PixelShader> texturedShader, gammaShader;

private:
    struct Placed {
        uint32_t x, y, colour;
    };
    std::vector<Placed> sprites;
    uint32_t frames_ = 0;

    // The quads of the first `count` sprites as placed in frame `frame`: a pixel to the right a
    // frame, and a pixel down each time they come round, so that frames repeat only after
    // (384 - 32) x (224 - 32) of them.
    void spriteQuads(std::vector<Vertex>& v, uint32_t frame, uint32_t count) const {
        constexpr uint32_t kRangeX = kGameWidth - kSpriteSize, kRangeY = kGameHeight - kSpriteSize;
        for (uint32_t i = 0; i < count; ++i) {
            const Placed& p = sprites[i];
            const float x = float((p.x + frame) % kRangeX), y = float((p.y + frame / kRangeX) % kRangeY);
            quad(v, x, y, x + kSpriteSize, y + kSpriteSize, kGameWidth, kGameHeight, p.colour);
        }
    }

    void fail(const std::string& what, Result r) {
        if (error.empty()) error = what + " failed (" + std::to_string(r) + ")";
    }
    void check(Result r, const std::string& what) {
        if (failed(r)) fail(what, r);
    }

    void setSpriteStates(const std::shared_ptr<Texture2D>& texture) {
        device->setVertexDeclaration(declaration);
        device->setStreamSource(0, vertices, 0, sizeof(Vertex));
        device->setIndices(indexBuffer);
        device->setVertexShader(vertexShader);
        device->setPixelShader(texturedShader);
        device->setTexture(0, texture);
        device->setSamplerState(0, SamplerStateType::MagFilter, uint32_t(TextureFilter::Point));
        device->setSamplerState(0, SamplerStateType::MinFilter, uint32_t(TextureFilter::Point));
        device->setSamplerState(0, SamplerStateType::AddressU, uint32_t(TextureAddress::Clamp));
        device->setSamplerState(0, SamplerStateType::AddressV, uint32_t(TextureAddress::Clamp));
        device->setRenderState(RenderState::CullMode, uint32_t(Cull::None));
        device->setRenderState(RenderState::ZEnable, 0);
    }

    void drawSpriteQuads(const std::shared_ptr<Texture2D>& texture, uint32_t count) {
        setSpriteStates(texture);
        device->setRenderState(RenderState::AlphaTestEnable, 1);
        device->setRenderState(RenderState::AlphaRef, 0);
        device->setRenderState(RenderState::AlphaFunc, uint32_t(Compare::Greater));
        device->setRenderState(RenderState::AlphaBlendEnable, 1);
        device->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
        device->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
        device->beginScene();
        check(device->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, count * 4, 0, count * 2),
              "sprite draw");
        device->endScene();
    }

    // Writes width x height texels of `texture`'s level 0 as texel(x, y).
    template <class TexelFn>
    void fill(const std::shared_ptr<Texture2D>& texture, uint32_t width, uint32_t height, TexelFn texel) {
        LockedRect lr{};
        if (!texture->lockRect(0, &lr, nullptr)) return fail("texture lock", kErrFail);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t t = texel(x, y);
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &t, 4);
            }
        texture->unlockRect(0);
    }

    // Pixel art: a ball in three flat shades with a dark outline and a highlight, transparent
    // around it.
    void fillArtSprite() {
        fill(artTexture, kSpriteSize, kSpriteSize, [](uint32_t x, uint32_t y) -> uint32_t {
            const int dx = int(x) - 15, dy = int(y) - 15, d2 = dx * dx + dy * dy;
            if (d2 >= 15 * 15) return 0;
            if (d2 >= 13 * 13) return 0xFF201018;
            if (dx >= -7 && dx <= -4 && dy >= -8 && dy <= -6) return 0xFFF8F0E0;
            return dx + dy < -6 ? 0xFFE0A070 : dx + dy < 8 ? 0xFFB07048 : 0xFF784030;
        });
    }

    // A pixel-art stage: sky in dithered bands, two ranges of hills, houses with windows, a
    // floor of tiles with speckles, two life bars.
    void fillStage() {
        fill(stageTexture, kGameWidth, kGameHeight, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t hash = (x * 73856093u ^ y * 19349663u) * 2654435761u;
            if (y >= 8 && y < 16 && ((x >= 16 && x < 176) || (x >= 208 && x < 368)))
                return y == 8 || y == 15 || x == 16 || x == 175 || x == 208 || x == 367 ? 0xFF000000u
                       : x < 150 || x >= 234                                               ? 0xFFF0D020u
                                                                                           : 0xFF802010u;
            if (y >= 176) {  // tiles of 32 x 16 with grout lines and a speckle here and there
                if (y % 16 == 0 || (x + (y / 16 % 2) * 16) % 32 == 0) return 0xFF403028u;
                return hash >> 28 == 0 ? 0xFF605040u : (x / 32 + y / 16) % 2 ? 0xFF806850u : 0xFF7A6248u;
            }
            const uint32_t far = 96 + (x * 7 / 5 % 40 < 20 ? x * 7 / 5 % 40 : 40 - x * 7 / 5 % 40);
            const uint32_t near = 128 + (x % 64 < 32 ? x % 64 : 64 - x % 64) / 2;
            if (y >= 140 && x % 96 >= 20 && x % 96 < 76) {  // houses
                const uint32_t wx = x % 96 - 20, wy = y - 140;
                if (wx % 8 >= 3 && wx % 8 < 6 && wy % 12 >= 4 && wy % 12 < 8) return 0xFFF0E090u;
                return wx == 0 || wy == 0 ? 0xFF302020u : 0xFFA05040u;
            }
            if (y >= near) return 0xFF305828u;
            if (y >= far) return y == far ? 0xFF6080A0u : 0xFF506888u;
            // Sky: bands of 12 rows, the boundary row dithered.
            const uint32_t band = y / 12, colour = 0xFF2040A0u + band * 0x00080C08u;
            return y % 12 == 11 && (x + y) % 2 ? colour + 0x00080C08u : colour;
        });
    }

    // A disc of opaque texels with a soft, half-transparent rim; transparent corners.
    void fillSprite() {
        LockedRect lr{};
        if (!spriteTexture->lockRect(0, &lr, nullptr)) {
            fail("sprite lock", kErrFail);
            return;
        }
        for (uint32_t y = 0; y < kSpriteSize; ++y)
            for (uint32_t x = 0; x < kSpriteSize; ++x) {
                const float dx = float(x) - 15.5f, dy = float(y) - 15.5f, d2 = dx * dx + dy * dy;
                const uint32_t alpha = d2 < 12 * 12 ? 0xFF : d2 < 16 * 16 ? 0x80 : 0x00;
                const uint32_t texel = alpha << 24 | (x * 8) << 16 | (y * 8) << 8 | 0xC0;
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &texel, 4);
            }
        spriteTexture->unlockRect(0);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void setCounters(benchmark::State& state, double pixels) {
    state.counters["frames/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The sprites must have drawn something and the scale must have reached the screen.
bool frameLooksDrawn(Scene& s, std::string& why) {
    std::vector<Rgba8> game, screen;
    if (!s.gameSurface->readRgba8(game) || !s.backBuffer->readRgba8(screen)) {
        why = "read-back failed";
        return false;
    }
    size_t spritePixels = 0, screenLit = 0;
    for (const Rgba8& p : game) spritePixels += !(p.r == 0x10 && p.g == 0x20 && p.b == 0x30);
    for (const Rgba8& p : screen) screenLit += p.r | p.g | p.b ? 1 : 0;
    if (spritePixels < game.size() / 2 || screenLit < screen.size() / 2) {
        why = "frame not drawn: " + std::to_string(spritePixels) + " sprite pixels, " +
              std::to_string(screenLit) + " lit screen pixels";
        return false;
    }
    return true;
}

// The device's reuse in a row's timed work: clears and draws it skipped because their target
// already held (or had kept) the result, counted a frame (counter reused/frame). The rows of a
// changing picture show 0 (the game frame 1: its stage stands still, as while the camera rests,
// and the device keeps that draw); the rows named "Unchanged" show what the reuse saves.
class Reuse {
public:
    explicit Reuse(Scene& s) : s_(s) {}
    void start() { before_ = s_.device->reusedWork(); }
    void stop() { count_ += s_.device->reusedWork() - before_; }
    uint64_t count() const { return count_; }
    void report(benchmark::State& state) const {
        state.counters["reused/frame"] = benchmark::Counter(double(count_), benchmark::Counter::kAvgIterations);
    }

private:
    Scene& s_;
    uint64_t before_ = 0, count_ = 0;
};

void BM_Frame(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    s.moveSprites(0, kSprites);
    s.drawSprites();
    s.scaleToScreen();
    std::string why;
    if (!s.error.empty() || !frameLooksDrawn(s, why))
        return state.SkipWithError((s.error + why).c_str());
    Reuse reuse(s);
    reuse.start();
    for (auto _ : state) {
        s.moveSprites(s.nextFrame(), kSprites);
        s.drawSprites();
        s.scaleToScreen();
    }
    reuse.stop();
    reuse.report(state);
    setCounters(state, kSpritePixels + kScalePixels);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

void BM_Sprites(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    Reuse reuse(s);
    reuse.start();
    for (auto _ : state) {
        s.moveSprites(s.nextFrame(), kSprites);
        s.drawSprites();
    }
    reuse.stop();
    reuse.report(state);
    setCounters(state, kSpritePixels);
}
BENCHMARK(BM_Sprites)->Unit(benchmark::kMillisecond);

// The pictures the scale is measured with.
enum Picture : int64_t { kGameFrame = 0, kNoise = 1 };

// Frame `frame` of the picture: the game frame with its sprites moved, or other noise.
void drawPicture(Scene& s, int64_t picture, uint32_t frame) {
    if (picture == kNoise) {
        s.fillNoise(frame);
    } else {
        s.moveSprites(frame, 200);
        s.drawGameFrame(200);
    }
}

// The scale of a picture that changes every frame; the picture is made outside the timed part.
// A scale the device skipped would time nothing: the row then stops with an error.
void timeScale(benchmark::State& state, Scene& s, int64_t picture) {
    Reuse reuse(s);
    for (auto _ : state) {
        state.PauseTiming();
        drawPicture(s, picture, s.nextFrame());
        state.ResumeTiming();
        reuse.start();
        s.scaleToScreen();
        reuse.stop();
    }
    reuse.report(state);
    if (reuse.count()) state.SkipWithError("the device kept a scale of a changed picture");
}

void BM_ScaleWithGamma(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    timeScale(state, s, state.range(0));
    setCounters(state, kScalePixels);
}
BENCHMARK(BM_ScaleWithGamma)->ArgName("picture")->Arg(kGameFrame)->Arg(kNoise)->Unit(benchmark::kMillisecond);

// The same picture scaled again and again: the device keeps the screen it made and skips the scale.
void BM_ScaleWithGammaUnchanged(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    drawPicture(s, state.range(0), 0);
    Reuse reuse(s);
    reuse.start();
    for (auto _ : state) s.scaleToScreen();
    reuse.stop();
    reuse.report(state);
    setCounters(state, kScalePixels);
}
BENCHMARK(BM_ScaleWithGammaUnchanged)->ArgName("picture")->Arg(kGameFrame)->Unit(benchmark::kMillisecond);

// A game frame of 200 sprites over the stage, the sprites one pixel further each frame, drawn and
// presented (scaled with gamma), with the gamma row pass's general kernel (path:0) and the one
// chosen for this processor (path:-1). The stage stands still; the device may keep its draw, but
// a kept sprite draw or scale would leave the row timing less than a frame: it then stops with
// an error.
void BM_GameFrame200(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    if (state.range(0) >= 0) raster::forceGammaRowPath(raster::GammaRowPath(state.range(0)));
    Reuse reuse(s);
    reuse.start();
    for (auto _ : state) {
        s.moveSprites(s.nextFrame(), 200);
        s.drawGameFrame(200);
        s.scaleToScreen();
    }
    reuse.stop();
    reuse.report(state);
    raster::resetGammaRowPath();
    if (reuse.count() > uint64_t(state.iterations())) state.SkipWithError("the device kept more than the stage");
    setCounters(state, 200.0 * kSpriteSize * kSpriteSize + kScalePixels);
}
BENCHMARK(BM_GameFrame200)->ArgName("path")->Arg(-1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same frame drawn and presented again and again, nothing moving: what the device's keeping
// of unchanged draws leaves of a frame's cost.
void BM_GameFrame200Unchanged(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    s.moveSprites(0, 200);
    Reuse reuse(s);
    reuse.start();
    for (auto _ : state) {
        s.drawGameFrame(200);
        s.scaleToScreen();
    }
    reuse.stop();
    reuse.report(state);
    setCounters(state, 200.0 * kSpriteSize * kSpriteSize + kScalePixels);
}
BENCHMARK(BM_GameFrame200Unchanged)->Unit(benchmark::kMillisecond);

// The colour correction of the presented screen: ColourCorrectPS over 1280 x 768 pixels sampled
// bilinearly from the game surface, gamma 1/1.2 on every channel, with the identity matrix
// (matrix:0) or a mixing one (matrix:1). The program alone, span by span, as the rasteriser calls it.
void BM_ColourCorrectScreen(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    s.drawSprites();
    const PixelProgram* program = findPixelProgram(kColourCorrectPS);
    if (!program) return state.SkipWithError("no ColourCorrectPS");
    SamplerState linear;
    linear.addressU = linear.addressV = TextureAddress::Clamp;
    linear.magFilter = linear.minFilter = TextureFilter::Linear;
    Sampler source;
    source.bind(s.gameTexture.get(), linear);
    const Sampler* samplers[kPixelSamplers] = {&source};
    static float constants[kPixelConstantRegisters][4];
    const float mixing[4][4] = {{0.9f, 0.05f, 0.05f, 0}, {0.05f, 0.9f, 0.05f, 0},
                                {0.05f, 0.05f, 0.9f, 0}, {0.02f, 0.01f, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) constants[r][k] = state.range(0) ? mixing[r][k] : r == k ? 1.0f : 0.0f;
    for (int k = 0; k < 3; ++k) constants[4][k] = kGamma;
    constants[4][3] = 1.0f;
    constants[5][3] = 1.0f;
    const int32_t ints[kIntConstantRegisters][4] = {};
    const bool bools[kBoolConstantRegisters] = {};
    const ProgramContext ctx{constants, ints, bools, samplers};
    std::vector<float> tex(size_t(kScreenWidth) * 4);
    std::vector<float> out(size_t(kScreenWidth) * 4);
    std::vector<uint8_t> killed(kScreenWidth);
    PixelSpan span{};
    span.count = kScreenWidth;
    span.values[VaryingTexCoord0] = reinterpret_cast<const float(*)[4]>(tex.data());
    span.ddx[VaryingTexCoord0][0] = 1.0f / kScreenWidth;
    span.ddy[VaryingTexCoord0][1] = 1.0f / kScreenHeight;
    for (auto _ : state) {
        for (uint32_t y = 0; y < kScreenHeight; ++y) {
            span.y = int32_t(y);
            for (uint32_t x = 0; x < kScreenWidth; ++x) {
                tex[4 * x] = (float(x) + 0.5f) / kScreenWidth;
                tex[4 * x + 1] = (float(y) + 0.5f) / kScreenHeight;
            }
            program->shade(ctx, span, reinterpret_cast<float(*)[4]>(out.data()), killed.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, kScalePixels);
}
BENCHMARK(BM_ColourCorrectScreen)->ArgName("matrix")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The scale with each kernel of the gamma row pass forced (those this processor runs), of each
// picture, changing every frame.
void BM_ScaleWithGammaPath(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    if (!raster::forceGammaRowPath(raster::GammaRowPath(state.range(0))))
        return state.SkipWithError("this processor cannot run the path");
    timeScale(state, s, state.range(1));
    raster::resetGammaRowPath();
    setCounters(state, kScalePixels);
}
BENCHMARK(BM_ScaleWithGammaPath)
    ->ArgNames({"path", "picture"})
    ->ArgsProduct({{int(raster::GammaRowPath::General), int(raster::GammaRowPath::Sse2), int(raster::GammaRowPath::Avx2),
                    int(raster::GammaRowPath::Avx512)},
                   {kGameFrame, kNoise}})
    ->Unit(benchmark::kMillisecond);

#if defined(JX_HAVE_PIXMAN)
// The peer: pixman's bilinear scale of the same game surface to the screen, without gamma, the
// picture changing every frame as for BM_ScaleWithGamma (pixman keeps nothing between calls; the
// change keeps the caches as cold as ours find them).
void BM_PixmanBilinearScale(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    std::vector<uint32_t> game(size_t(kGameWidth) * kGameHeight), screen(size_t(kScreenWidth) * kScreenHeight);
    auto copyGame = [&] {
        LockedRect lr{};
        if (!s.gameSurface->lockRect(&lr, nullptr)) return false;
        for (uint32_t y = 0; y < kGameHeight; ++y)
            std::memcpy(&game[size_t(y) * kGameWidth], static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
                        kGameWidth * 4);
        s.gameSurface->unlockRect();
        return true;
    };
    drawPicture(s, kGameFrame, 0);
    if (!copyGame()) return state.SkipWithError("game surface lock");
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kGameWidth, kGameHeight, game.data(), int(kGameWidth * 4));
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kScreenWidth, kScreenHeight, screen.data(), int(kScreenWidth * 4));
    pixman_transform_t scale;
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(kGameWidth) / kScreenWidth),
                                pixman_double_to_fixed(double(kGameHeight) / kScreenHeight));
    pixman_image_set_transform(src, &scale);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        state.PauseTiming();
        drawPicture(s, kGameFrame, s.nextFrame());
        copyGame();
        state.ResumeTiming();
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kScreenWidth, kScreenHeight);
        benchmark::DoNotOptimize(screen.data());
    }
    size_t lit = 0;
    for (uint32_t p : screen) lit += (p & 0xFFFFFF) != 0;
    pixman_image_unref(src);
    pixman_image_unref(dst);
    if (lit < screen.size() / 2) return state.SkipWithError("pixman drew nothing");
    setCounters(state, kScalePixels);
}
BENCHMARK(BM_PixmanBilinearScale)->Unit(benchmark::kMillisecond);
#endif

// The card overlay's network-error box (VertexColourLinearPS, as the overlay draws it): one
// translucent colour (alpha 0xA0 and about it) over 960 x 675 pixels of the 1280 x 768 back
// buffer at the nearest depth, tested less or equal against a cleared depth buffer, as the
// overlay draws it over the whole game. Each iteration finds another picture under it (noise,
// written outside the timed part) and a box of another alpha, so that no iteration repeats the
// one before. Counters: Mpixel/s of box pixels.
void BM_TranslucentBox(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    Device& d = *s.device;
    std::shared_ptr<Surface> depth;
    std::shared_ptr<VertexBuffer> box;
    std::shared_ptr<PixelShader> colourShader;
    std::string why;
    if (failed(d.createDepthStencilSurface(kScreenWidth, kScreenHeight, Format::D24S8, 0, 0, false, &depth)) ||
        failed(d.createVertexBuffer(4 * sizeof(Vertex), UsageWriteOnly, Pool::Managed, &box)) ||
        failed(d.createPixelShader(blob(kVertexColourLinearPS), &colourShader, &why)))
        return state.SkipWithError(("box set-up failed " + why).c_str());
    constexpr float kBoxW = 960, kBoxH = 675;
    const float x0 = (kScreenWidth - kBoxW) / 2, y0 = (kScreenHeight - kBoxH) / 2;
    uint32_t frame = 0, seed = 4321;
    uint64_t shaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++frame;
        LockedRect lr{};
        if (!s.backBuffer->lockRect(&lr, nullptr)) return state.SkipWithError("back buffer lock failed");
        for (uint32_t y = 0; y < kScreenHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch);
            for (uint32_t x = 0; x < kScreenWidth; ++x) row[x] = 0xFF000000u | (seed = seed * 1664525u + 1013904223u) >> 8;
        }
        s.backBuffer->unlockRect();
        d.setRenderTarget(0, s.backBuffer);
        d.setDepthStencilSurface(depth);
        d.clear(0, nullptr, ClearZBuffer | ClearStencil, 0, 1.0f, 0);
        depth->bits();  // the clear written before the timed part
        std::vector<Vertex> v;
        quad(v, x0, y0, x0 + kBoxW, y0 + kBoxH, kScreenWidth, kScreenHeight, (0x90u + frame % 32) << 24);
        for (Vertex& corner : v) corner.position[2] = 0.0f;  // the nearest depth, as the overlay's
        void* p = nullptr;
        if (failed(box->lock(0, 0, &p, 0)) || !p) return state.SkipWithError("box lock failed");
        std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
        box->unlock();
        d.setVertexDeclaration(s.declaration);
        d.setStreamSource(0, box, 0, sizeof(Vertex));
        d.setVertexShader(s.vertexShader);
        d.setPixelShader(colourShader);
        d.setTexture(0, nullptr);
        d.setRenderState(RenderState::ZEnable, 1);
        d.setRenderState(RenderState::ZWriteEnable, 0);
        d.setRenderState(RenderState::ZFunc, uint32_t(Compare::LessEqual));
        d.setRenderState(RenderState::AlphaTestEnable, 0);
        d.setRenderState(RenderState::AlphaBlendEnable, 1);
        d.setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
        d.setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
        d.setRenderState(RenderState::CullMode, uint32_t(Cull::None));
        state.ResumeTiming();
        d.beginScene();
        if (failed(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2))) return state.SkipWithError("box draw failed");
        d.endScene();
        shaded += uint64_t(kBoxW * kBoxH);
    }
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setDepthStencilSurface(nullptr);
    // The box's middle pixel is darker than white noise allows only when it was drawn.
    Rgba8 middle{};
    if (!s.backBuffer->readRgba8(kScreenWidth / 2, kScreenHeight / 2, 1, 1, &middle) || middle.r > 0x70 ||
        middle.g > 0x70 || middle.b > 0x70)
        return state.SkipWithError("the box did not darken the picture");
    setCounters(state, kBoxW * kBoxH);
    (void)shaded;
}
BENCHMARK(BM_TranslucentBox)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
