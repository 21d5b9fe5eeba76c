// The second family of screen filters on the software device at 1280 x 768, one thread (the
// device's row split off), over a picture like the golden tests' fixture: boxes at three depths
// over a far background, a bright spot, a stair-step diagonal, its depth in the scene's depth
// texture and its colours in the scene's colour texture.
//
// BM_<filter>: one filter drawn over the frame: bokeh depth of field (near and far fields),
// motion blur under a camera pan, radial blur, god rays (point light), bloom, edge smoothing,
// chromatic aberration, ambient occlusion (the whole draw into the scene's ambient mask), and the multi-pass colour correction
// and radial blur with two entries each. Counter filter_ms: the CPU time of a frame with the
// filter less that of the same frame without it; refused: the filter's draws a frame that found
// no program for their state (passes whose programs are not built yet).
//
// The blurs per pixel-tap against pixman's separable convolution of the same kernel and size:
// BM_BloomBlurPass draws the bloom's 15-tap blur (horizontal then vertical) over a 1280 x 768
// target, BM_OcclusionBlurPass the ambient occlusion's 5-tap two-pass blur over its 1280 x 768
// map; BM_PixmanConvolution15 and BM_PixmanConvolution5 convolve a 1280 x 768 picture with the
// same weights as a 15 x 15 (5 x 5) separable kernel (PIXMAN_FILTER_SEPARABLE_CONVOLUTION,
// evaluated as the kernel's outer product). Counter ns_per_pixel_tap: time over pixels x taps
// read (the filter's blur 2 n taps a pixel, pixman's n x n); vs_pixman: the filter's over
// pixman's (goal at most 1.5). The peers run first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/scene/ambient_occlusion_filter.h"
#include "engine/scene/bloom_filter.h"
#include "engine/scene/chromatic_aberration_filter.h"
#include "engine/scene/filter_bokeh.h"
#include "engine/scene/filter_edge_aa.h"
#include "engine/scene/filter_multi.h"
#include "engine/scene/god_rays_params.h"
#include "engine/scene/motion_blur_filter.h"
#include "engine/scene/radial_blur_filter.h"
#include "os/gpu/gpu_raster.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/filter_textures.h"

#if defined(JX_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

constexpr uint32_t kW = 1280, kH = 768;

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

struct Box {
    float x0, y0, x1, y1;  // fractions of the screen
    float colour[3];
    float depth;
};
// Back to front: background, far, middle and near boxes, the spot.
constexpr Box kBoxes[] = {{0.0f, 0.0f, 1.0f, 1.0f, {0.10f, 0.12f, 0.20f}, 0.999f},
                          {0.08f, 0.11f, 0.42f, 0.54f, {0.20f, 0.30f, 0.85f}, 0.95f},
                          {0.31f, 0.32f, 0.67f, 0.79f, {0.25f, 0.75f, 0.30f}, 0.80f},
                          {0.58f, 0.14f, 0.90f, 0.61f, {0.85f, 0.25f, 0.20f}, 0.40f},
                          {0.73f, 0.71f, 0.77f, 0.79f, {1.0f, 1.0f, 1.0f}, 0.40f}};
constexpr float kStair[3] = {0.90f, 0.85f, 0.30f};

// An engine at 1280 x 768 with the picture's colour and depth textures in its primary scene.
class BenchScene {
public:
    bool start(std::string* error) {
        gpu::raster::setSplitRows(false);
        if (!engine.startScreen(kW, kH, error, {&datagen::generateFilterTextures})) return false;
        scene = engine.render().getPrimaryScene();
        if (!scene) return false;
        std::vector<float> depth(size_t(kW) * kH);
        std::vector<uint8_t> colour(size_t(kW) * kH * 4);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float* c = nullptr;
                float z = 1.0f;
                for (const Box& b : kBoxes)
                    if (x >= b.x0 * kW && x < b.x1 * kW && y >= b.y0 * kH && y < b.y1 * kH) {
                        c = b.colour;
                        z = b.depth;
                    }
                if (y > kH * 0.55f && x < 2.0f * (y - kH * 0.55f) && x < kW * 0.3f) {
                    c = kStair;
                    z = 0.6f;
                }
                depth[size_t(y) * kW + x] = z;
                uint8_t* t = &colour[(size_t(y) * kW + x) * 4];
                for (int k = 0; k < 3; ++k) t[2 - k] = uint8_t(std::lround(255.0f * c[k]));
                t[3] = 255;
            }
        depthTexture = nDraw::Texture::init2D(kW, kH, 1, 1, 14, nDraw::Buffer::kUsageManaged, 0, nullptr, depth.data());
        colourTexture = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageManaged, 0,
                                               nullptr, colour.data());
        // The ambient mask the occlusion draws into.
        maskTexture = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget,
                                             0, nullptr, nullptr);
        if (!depthTexture || !colourTexture || !maskTexture) return false;
        savedDepth = scene->mpDepthTexture;
        savedColour = scene->mpHDRTarget;
        savedMask = scene->mpAmbientMask;
        scene->mpDepthTexture = depthTexture;
        scene->mpHDRTarget = colourTexture;
        scene->mpAmbientMask = maskTexture;
        return true;
    }
    ~BenchScene() {
        if (scene) {
            scene->mpDepthTexture = savedDepth;
            scene->mpHDRTarget = savedColour;
            scene->mpAmbientMask = savedMask;
        }
        if (maskTexture) maskTexture->release();
        if (depthTexture) depthTexture->release();
        if (colourTexture) colourTexture->release();
        engine.stop();
        gpu::raster::setSplitRows(true);
    }
    // One frame: the picture into scene pass 21, then `draw` over the screen.
    template <class Draw>
    void frame(uint32_t n, Draw&& draw) {
        engine.frame([&](cDraw& d) {
            d.beginScene(scene, 1, "ScreenFilterBench");
            JxMatrix44 view, proj;
            setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
            setPerspectiveFovRH(proj, 10.0f, 10000.0f, 1.0f, float(kW) / float(kH));
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 100.0f);
            d.setScenePass(21, true);
            // The picture changes from frame to frame, as a scene's does.
            const float shade = 0.002f * float(n % 50);
            for (const Box& b : kBoxes) {
                d.setViewport(int32_t(b.x0 * kW), int32_t(b.y0 * kH), int32_t(b.x1 * kW), int32_t(b.y1 * kH));
                const float c[4] = {b.colour[0] + shade, b.colour[1], b.colour[2], 1.0f};
                d.clear(15, c, 1.0f, 0);
            }
            d.setScenePass(21, true);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            draw(d);
            d.endScene();
        });
    }

    datagen::test::DefaultDataEngine engine;
    nDraw::Scene* scene = nullptr;
    nDraw::Texture* depthTexture = nullptr;
    nDraw::Texture* colourTexture = nullptr;
    nDraw::Texture* savedDepth = nullptr;
    nDraw::Texture* savedColour = nullptr;
    nDraw::Texture* maskTexture = nullptr;
    nDraw::Texture* savedMask = nullptr;
};

// Frames with and without `draw`; filter_ms the difference.
template <class Draw>
double runFrames(benchmark::State& state, BenchScene& s, Draw&& draw) {
    double with = 0.0, without = 0.0;
    uint32_t n = 0;
    uint64_t refused = 0;
    for (auto _ : state) {
        const double a = cpuMs();
        s.frame(n++, [&](cDraw& d) {
            const uint32_t before = d.getRefusedDraws();
            draw(d);
            refused += d.getRefusedDraws() - before;
        });
        const double b = cpuMs();
        s.frame(n++, [](cDraw&) {});
        const double c = cpuMs();
        with += b - a;
        without += c - b;
    }
    const double iterations = double(state.iterations());
    const double filterMs = (with - without) / iterations;
    state.counters["frame_ms"] = with / iterations;
    state.counters["filter_ms"] = filterMs;
    state.counters["refused"] = double(refused) / iterations;
    return filterMs;
}

#define JX_START_SCENE(s)                      \
    BenchScene s;                              \
    {                                          \
        std::string error;                     \
        if (!s.start(&error)) {                \
            state.SkipWithError(error.c_str()); \
            return;                            \
        }                                      \
    }

template <class F>
void runUnit(benchmark::State& state, BenchScene& s, F& f) {
    f.moveAfter();
    f.moveLate();
    runFrames(state, s, [&](cDraw& d) { f.draw(&d); });
}

void BM_Bokeh(benchmark::State& state) {
    JX_START_SCENE(s);
    uBokehFilter f;
    f.setFocal(50.0f);
    f.setNear(20.0f);
    f.setFar(400.0f);
    f.mScale = 0.03f;
    f.mDisableNear = false;
    runUnit(state, s, f);
}

void BM_MotionBlur(benchmark::State& state) {
    JX_START_SCENE(s);
    uMotionBlurFilter f;
    f.mStretchBlur = false;
    f.moveAfter();
    JxMatrix44 view, proj;
    const float yaw = 0.03f;
    setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{std::sin(yaw), 0, -std::cos(yaw), 0}, JxVector3{0, 1, 0, 0});
    setPerspectiveFovRH(proj, 10.0f, 10000.0f, 1.0f, float(kW) / float(kH));
    const JxMatrix44 previous = multiply(view, proj);
    runFrames(state, s, [&](cDraw& d) {
        if (float* b = d.newConstantBlock(uMotionBlurFilter::kSlotCamera, 48))
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) b[4 * r + c] = previous.m[r][c];
        f.draw(&d);
    });
}

void BM_RadialBlur(benchmark::State& state) {
    JX_START_SCENE(s);
    uRadialBlurFilter f;
    runUnit(state, s, f);
}

void BM_GodRays(benchmark::State& state) {
    JX_START_SCENE(s);
    uGodRaysFilter f;
    f.setMode(2);
    f.setUsePoint(true);
    uGodRaysFilter::Param& p = f.getParams();
    const float t = std::tan(0.5f), aspect = float(kW) / float(kH);
    p.mPoint = {0.5f * t * aspect * 1000.0f, -0.5f * t * 1000.0f, -1000.0f, 0};
    p.mStartZ = 5000.0f;
    p.mEndZ = 6000.0f;
    p.mThreshold = 0.5f;
    runUnit(state, s, f);
}

void BM_Bloom(benchmark::State& state) {
    JX_START_SCENE(s);
    uBloomFilter f;
    f.getParams().mBloomThrethold = 0.6f;
    runUnit(state, s, f);
}

void BM_EdgeAntiAliasing(benchmark::State& state) {
    JX_START_SCENE(s);
    uEdgeAntiAliasingFilter f;
    runUnit(state, s, f);
}

void BM_ChromaticAberration(benchmark::State& state) {
    JX_START_SCENE(s);
    uChromaticAberrationFilter f;
    runUnit(state, s, f);
}

void BM_AmbientOcclusion(benchmark::State& state) {
    JX_START_SCENE(s);
    uAmbientOcclusionFilter f;
    runUnit(state, s, f);
}

void BM_MultiColourCorrection(benchmark::State& state) {
    JX_START_SCENE(s);
    uMultiColorCorrectFilter f;
    f.setDrawView(1);
    f.mPass = 5;
    f.setDrawNum(2);
    f.setDrawMax(2);
    runFrames(state, s, [&](cDraw& d) {
        f.mEntry = 0;
        for (uint32_t i = 0; i < 2; ++i) {
            uMultiFilter::PassRecord r;
            r.mViewMask = 1;
            r.mKey1 = i + 1;
            r.mSource[0] = 10 + i;
            r.mStrength[0] = 1.0f;
            uColorCorrectFilter::Param p;
            f.addEntry(r, p);
            f.entryAt(i)->params.mColorMatrix.m[1][1] = 0.8f - 0.2f * float(i);
        }
        f.draw(&d);
    });
}

void BM_MultiRadialBlur(benchmark::State& state) {
    JX_START_SCENE(s);
    uMultiBlurFilter f;
    f.setDrawView(1);
    f.mPass = 5;
    f.setDrawNum(2);
    f.setDrawMax(2);
    runFrames(state, s, [&](cDraw& d) {
        f.mEntry = 0;
        for (uint32_t i = 0; i < 2; ++i) {
            uMultiFilter::PassRecord r;
            r.mViewMask = 1;
            r.mKey1 = i + 1;
            r.mSource[0] = 20 + i;
            r.mStrength[0] = 1.0f;
            RadialBlurParams p;
            p.setDefaults();
            p.mCenter = {0.4f + 0.2f * float(i), 0.5f, 0.0f, 0.0f};
            f.addEntry(r, p, nullptr);
        }
        f.draw(&d);
    });
}

// ---- the blurs per pixel-tap -------------------------------------------------------------------

constexpr uint32_t kBloomTaps = 2 * BloomParams::kWeights - 1;  // 15
constexpr uint32_t kOcclusionTaps = 5;

// The Gaussian weights of a blur of n taps (n odd) with deviation sigma, summing to 1.
std::vector<float> gaussian(uint32_t n, float sigma) {
    std::vector<float> w(n);
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float x = float(int32_t(i) - int32_t(n / 2));
        w[i] = std::exp(-0.5f * x * x / (sigma * sigma));
        sum += w[i];
    }
    for (float& v : w) v /= sum;
    return w;
}

double gPixman15 = 0.0, gPixman5 = 0.0;  // ns per pixel-tap

void perPixelTap(benchmark::State& state, double ms, double tapsPerPixel, double peer) {
    const double ns = ms * 1e6 / (double(kW) * kH * tapsPerPixel);
    state.counters["ns_per_pixel_tap"] = ns;
    if (peer > 0.0) state.counters["vs_pixman"] = ns / peer;
}

void BM_BloomBlurPass(benchmark::State& state) {
    JX_START_SCENE(s);
    nDraw::Texture* source = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8,
                                                    nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
    nDraw::Texture* glare = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8,
                                                   nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
    if (!source || !glare || !source->getRenderTargetView(0) || !glare->getRenderTargetView(0)) {
        state.SkipWithError("no render targets");
        return;
    }
    float weights[BloomParams::kWeights];
    bloom::levelWeights(8.0f, 0, weights);
    auto blurInto = [&](cDraw& d, nDraw::Texture* to, nDraw::Texture* from, float dx, float dy) {
        d.setRenderTarget(to->getRenderTargetView(0), nullptr, 0);
        d.setViewport(0, 0, int32_t(kW), int32_t(kH));
        if (float* b = d.newConstantBlock(bloom::kSlotTaps, bloom::kTapFloats)) {
            std::fill(b, b + bloom::kTapFloats, 0.0f);
            for (uint32_t j = 1; j < BloomParams::kWeights; ++j) {
                b[4 * (j - 1)] = float(j) * dx;
                b[4 * (j - 1) + 1] = float(j) * dy;
            }
            for (uint32_t j = 0; j < BloomParams::kWeights; ++j) b[28 + j] = weights[j];
        }
        d.setTechnique(bloom::kShader, bloom::kTechBlur);
        d.setTextureSlot(bloom::kSlotSource, from);
        filter::setFullScreenState(d);
        filter::setOpaqueBlend(d);
        filter::drawFilterQuad(d, JxRect{0, 0, int32_t(kW), int32_t(kH)}, JxPoint{int32_t(kW), int32_t(kH)});
    };
    // The picture into the source once.
    s.frame(0, [&](cDraw& d) {
        d.copyTargetToTexture(source, 0, 0);
    });
    const double ms = runFrames(state, s, [&](cDraw& d) {
        d.pushState(false);
        blurInto(d, glare, source, 1.0f / float(kW), 0.0f);
        blurInto(d, source, glare, 0.0f, 1.0f / float(kH));
        d.popState(false);
    });
    perPixelTap(state, ms, 2.0 * kBloomTaps, gPixman15);
    source->release();
    glare->release();
}

void BM_OcclusionBlurPass(benchmark::State& state) {
    JX_START_SCENE(s);
    uAmbientOcclusionFilter f;
    f.setResolution(0);  // the local maps at the screen's size
    f.mIntensityDispersion = 0.0f;  // the plain Gaussian
    f.mBlurTapNum = kOcclusionTaps;
    if (!f.mpLocalSpaceMap || !f.mpLocalTempMap || f.mpLocalSpaceMap->getWidth() != kW) {
        state.SkipWithError("no occlusion maps at the screen's size");
        return;
    }
    const double ms = runFrames(state, s, [&](cDraw& d) {
        d.pushState(false);
        d.setViewport(0, 0, int32_t(kW), int32_t(kH));
        f.blurOcclusion(d, f.mpLocalSpaceMap, f.mpLocalTempMap);
        d.popState(false);
    });
    perPixelTap(state, ms, 2.0 * kOcclusionTaps, gPixman5);
}

#if defined(JX_HAVE_PIXMAN)
// pixman's separable convolution of a 1280 x 768 picture with the n-tap weights in both
// directions, one composite a frame (identity transform, source copied).
double pixmanConvolution(benchmark::State& state, const std::vector<float>& w) {
    const uint32_t n = uint32_t(w.size());
    std::vector<uint32_t> src(size_t(kW) * kH), dst(size_t(kW) * kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            src[size_t(y) * kW + x] = 0xFF000000u | ((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    std::vector<pixman_fixed_t> params(4 + 2 * n);
    params[0] = pixman_int_to_fixed(int(n));
    params[1] = pixman_int_to_fixed(int(n));
    params[2] = pixman_int_to_fixed(0);
    params[3] = pixman_int_to_fixed(0);
    for (uint32_t i = 0; i < n; ++i) {
        params[4 + i] = pixman_double_to_fixed(w[i]);
        params[4 + n + i] = pixman_double_to_fixed(w[i]);
    }
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(kW), int(kH), src.data(), int(kW * 4));
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(kW), int(kH), dst.data(), int(kW * 4));
    pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    double total = 0.0;
    uint32_t frame = 0;
    for (auto _ : state) {
        src[frame++ % src.size()] ^= 0x10;  // the picture changes from frame to frame
        const double a = cpuMs();
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, int(kW), int(kH));
        total += cpuMs() - a;
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    const double ms = total / double(state.iterations());
    state.counters["pass_ms"] = ms;
    const double ns = ms * 1e6 / (double(kW) * kH * double(n) * double(n));
    state.counters["ns_per_pixel_tap"] = ns;
    return ns;
}

void BM_PixmanConvolution15(benchmark::State& state) {
    float weights[BloomParams::kWeights];
    bloom::levelWeights(8.0f, 0, weights);
    std::vector<float> w(kBloomTaps);
    for (uint32_t j = 0; j < BloomParams::kWeights; ++j) w[7 + j] = w[7 - j] = weights[j];
    gPixman15 = pixmanConvolution(state, w);
}

void BM_PixmanConvolution5(benchmark::State& state) {
    gPixman5 = pixmanConvolution(state, gaussian(kOcclusionTaps, 2.0f));
}

BENCHMARK(BM_PixmanConvolution15)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_PixmanConvolution5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(20);
#endif
BENCHMARK(BM_BloomBlurPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(20);
BENCHMARK(BM_OcclusionBlurPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(20);
BENCHMARK(BM_Bokeh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_MotionBlur)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_RadialBlur)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_GodRays)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_Bloom)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_EdgeAntiAliasing)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_ChromaticAberration)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_AmbientOcclusion)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_MultiColourCorrection)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_MultiRadialBlur)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
