/*
 * Shades pixels on the CPU for bokeh depth of field, motion blur and occlusion compositing, and
 * publishes the programs in a table looked up by name. A span enters through shade, which hands
 * its texture coordinates to the program's shadeSpan; that fetches whole spans of texels into
 * per-thread scratch buffers and then combines them pixel by pixel. The gathers and the blur split
 * a span into runs of equal circle of confusion or velocity, so that one offset serves a whole
 * run. The occlusion composites can also shade a whole rectangle at once. The programs hold no
 * state of their own, but those on one thread share the scratch, so its contents mean nothing from
 * one span to the next.
 */
#include "os/gpu/gpu_filter5_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "os/gpu/gpu_filter_rows.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

// Stands in for the constant registers when the context has none, so the programs can index any
// register without testing for null. Under it the tap count still comes out as 1, because
// bokehTapCount never returns less.
constexpr float kFilter5NoConstants[kPixelConstantRegisters][4] = {};

const float (*filter5Registers(const ProgramContext& ctx))[4] {
    return ctx.floatConstants ? ctx.floatConstants : kFilter5NoConstants;
}

// Null when the context has no sampler array or slot s is empty. filter5ReadSpan accepts that
// null; code calling a sampler directly has to test for it first.
const Sampler* filter5Sampler(const ProgramContext& ctx, uint32_t s) {
    return ctx.samplers ? ctx.samplers[s] : nullptr;
}

// n reads at the coordinates tc[i][0], tc[i][1] with one level of detail (sample2D's results,
// the level chosen once); (0, 0, 0, 1) without a texture.
void filter5ReadSpan(const Sampler* s, const float (*tc)[4], uint32_t n, float lod, float (*out)[4]) {
    if (!s) {
        for (uint32_t i = 0; i < n; ++i) out[i][0] = out[i][1] = out[i][2] = 0.0f, out[i][3] = 1.0f;
        return;
    }
    // A level of detail computed from bad constants may be infinite or not a number; it falls back
    // to level 0 before it reaches the sampler.
    s->sampleSpan2D(tc, n, std::isfinite(lod) ? lod : 0.0f, out);
}

// Per-thread scratch of a span: coordinates and colours.
struct Filter5Scratch {
    // Buffers in use at the same time must be different members: growing a vector again may move
    // its storage and leave the earlier pointer dangling. The member reads serves as plain floats
    // in the bokeh gathers and as four-float texels in the motion blur.
    std::vector<float> tc, a, b, reads;
    float (*coords(uint32_t n))[4] {
        tc.resize(size_t(n) * 4);
        return reinterpret_cast<float(*)[4]>(tc.data());
    }
    // Makes room for n four-float texels and returns them as rows. Values from an earlier span may
    // remain, so callers write an element before reading it. Capacity is kept when a shorter span
    // follows, which avoids a new allocation for each span.
    static float (*grow(std::vector<float>& v, size_t n))[4] {
        v.resize(n * 4);
        return reinterpret_cast<float(*)[4]>(v.data());
    }
};
// One instance per thread, so threads can shade at the same time without locking.
Filter5Scratch& filter5Scratch() {
    thread_local Filter5Scratch s;
    return s;
}

// The end of the run of pixels from `first` whose key equals the first's.
template <class Key>
uint32_t runEnd(uint32_t first, uint32_t n, Key&& key) {
    // Starts one past first, so a run has at least one pixel and the callers' loops advance even
    // when a key is not a number and compares unequal to itself. Keys 0.5, 0.5, 0.2 from first = 0
    // give 2. The caller keeps first below n.
    uint32_t last = first + 1;
    while (last < n && key(last) == key(first)) ++last;
    return last;
}

// Base of the programs: TEXCOORD0 in, one colour out, nothing killed, the position unread. A
// span is shaded a read at a time across all its pixels (each read the sampler's span read).
class Filter5Program : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    bool readsPosition() const override { return false; }
    // Bits 0 to 2, for the samplers 0, 1 and 2, the highest slot used by the programs below. It is
    // a common upper bound: several of them read fewer.
    uint32_t samplersRead() const override { return 7u; }
    // 13 + 2 + 25 = 40 registers, c0 to c39, which reaches the last possible tap. The motion blur
    // and occlusion programs override this with their smaller blocks.
    uint32_t floatConstantsRead() const override { return kBokehTapRegister + 2 + kBokehMaxTaps; }
    // The unnamed last argument is left untouched, in keeping with mayDiscard returning false. An
    // empty span returns before its varyings are looked at.
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        if (span.count) shadeSpan(ctx, span.values[VaryingTexCoord0], span.count, colours);
    }
    // Called with n of at least 1. Implementations may use out as working storage while they run,
    // so its channels hold final values only on return.
    virtual void shadeSpan(const ProgramContext& ctx, const float (*uv)[4], uint32_t n, float (*out)[4]) const = 0;
};

enum class BokehKind { Prefilter, FarGather, FarComposite, NearSpread, NearGather, NearComposite };

// The kind is a template argument, so each program is its own type and the switch below is decided
// by a constant.
template <BokehKind Kind>
class BokehProgram final : public Filter5Program {
public:
    void shadeSpan(const ProgramContext& ctx, const float (*uv)[4], uint32_t n, float (*out)[4]) const override {
        const float(*c)[4] = filter5Registers(ctx);
        const Sampler* s0 = filter5Sampler(ctx, 0);
        const Sampler* s1 = filter5Sampler(ctx, 1);
        // The first two registers of the tap block hold parameters and the tap count, so tap i is
        // register 15 + i.
        const float(*taps)[4] = c + kBokehTapRegister + 2;
        const uint32_t count = bokehTapCount(c);
        const float bias = c[kBokehTapRegister][0], mip = c[kBokehTapRegister][1];
        const float alphaScale = c[kBokehTapRegister][2];
        Filter5Scratch& scratch = filter5Scratch();
        // Holds the latest texture read. The gathers need the centre texels at the same time and
        // keep those in scratch.b.
        float(*tmp)[4] = Filter5Scratch::grow(scratch.a, n);
        switch (Kind) {
            case BokehKind::Prefilter:
            case BokehKind::FarComposite:
                filter5ReadSpan(s0, uv, n, 0.0f, out);
                filter5ReadSpan(s1, uv, n, 0.0f, tmp);
                for (uint32_t p = 0; p < n; ++p) {
                    if (Kind == BokehKind::Prefilter)
                        for (int k = 0; k < 3; ++k) out[p][k] *= c[9][k];
                    // The colour read also filled alpha; the far CoC of the depth in s1 red
                    // replaces it. Both kinds do this, and only the prefilter tints the colour
                    // first.
                    out[p][3] = bokehFarCoc(c, tmp[p][0]);
                }
                return;
            case BokehKind::NearComposite: filter5ReadSpan(s0, uv, n, 0.0f, out); return;
            case BokehKind::NearSpread: {
                float(*tc)[4] = scratch.coords(n);
                // Red carries the running maximum over the taps, starting from 0. Near CoCs of
                // 0.1, 0.4 and 0.2 leave 0.4, which is copied to the other channels after the last
                // tap.
                for (uint32_t p = 0; p < n; ++p) out[p][0] = 0.0f;
                for (uint32_t i = 0; i < count; ++i) {
                    for (uint32_t p = 0; p < n; ++p) {
                        tc[p][0] = uv[p][0] + taps[i][0];
                        tc[p][1] = uv[p][1] + taps[i][1];
                    }
                    filter5ReadSpan(s0, tc, n, 0.0f, tmp);
                    for (uint32_t p = 0; p < n; ++p) out[p][0] = std::max(out[p][0], bokehNearCoc(c, tmp[p][0]));
                }
                for (uint32_t p = 0; p < n; ++p) out[p][1] = out[p][2] = out[p][3] = out[p][0];
                return;
            }
            case BokehKind::FarGather:
            case BokehKind::NearGather: {
                const bool far = Kind == BokehKind::FarGather;
                // The CoC of each pixel: the prefiltered alpha (far) or the spread near CoC.
                float(*centre)[4] = Filter5Scratch::grow(scratch.b, n);
                filter5ReadSpan(far ? s0 : s1, uv, n, 0.0f, centre);
                std::vector<float>& cocs = scratch.reads;
                cocs.resize(n);
                // Saturating also turns a value that is not a number into 0, so the run keys
                // compare equal to themselves and the offsets stay bounded by the taps.
                for (uint32_t p = 0; p < n; ++p) cocs[p] = bokehSaturate(far ? centre[p][3] : centre[p][0]);
                float(*tc)[4] = scratch.coords(n);
                for (uint32_t p = 0; p < n; ++p) out[p][0] = out[p][1] = out[p][2] = out[p][3] = 0.0f;
                // Runs of one CoC read with one level of detail.
                for (uint32_t first = 0; first < n;) {
                    const uint32_t last = runEnd(first, n, [&](uint32_t p) { return cocs[p]; });
                    const uint32_t len = last - first;
                    const float coc = cocs[first];
                    // A wider blur reads a coarser level, as the taps lie further apart. With bias
                    // 0, mip 1.5 and a CoC of 0.5 the level is 1.5. The sampler's span read takes
                    // a single level, which is why the span is split by CoC.
                    const float lod = bias + 2.0f * mip * coc;
                    for (uint32_t i = 0; i < count; ++i) {
                        for (uint32_t p = first; p < last; ++p) {
                            tc[p][0] = uv[p][0] + coc * taps[i][0];
                            tc[p][1] = uv[p][1] + coc * taps[i][1];
                        }
                        filter5ReadSpan(s0, tc + first, len, lod, tmp + first);
                        for (uint32_t p = first; p < last; ++p) {
                            // Far taps count by their own blur: with an alpha scale of 4, a tap
                            // alpha of 0.1 weighs 0.4 and one of 0.5 weighs 1. Near taps all weigh
                            // 1.
                            const float w = far ? bokehSaturate(alphaScale * tmp[p][3]) : 1.0f;
                            for (int k = 0; k < 3; ++k) out[p][k] += w * tmp[p][k];
                            out[p][3] += w;
                        }
                    }
                    first = last;
                }
                for (uint32_t p = 0; p < n; ++p) {
                    // Alpha has held the sum of weights up to here and must be read before the CoC
                    // overwrites it. A far pixel whose taps all weigh 0 takes its centre colour,
                    // avoiding a division by zero; the near mean divides by the tap count, which
                    // is at least 1.
                    const float weight = out[p][3];
                    for (int k = 0; k < 3; ++k)
                        out[p][k] = far ? (weight > 0.0f ? out[p][k] / weight : centre[p][k]) : out[p][k] / float(count);
                    out[p][3] = cocs[p];
                }
                return;
            }
        }
    }
};

enum class MotionKind { Source, Velocity, Blur, Composite };

// Reads is the number of samples along the velocity and matters to the Blur kind alone. It must be
// at least 2, since the spacing divides by Reads - 1, and even for the median, which averages the
// two middle values.
template <MotionKind Kind, uint32_t Reads = 2, bool Median = false>
class MotionBlurProgram final : public Filter5Program {
public:
    uint32_t floatConstantsRead() const override { return 5; }
    void shadeSpan(const ProgramContext& ctx, const float (*uv)[4], uint32_t n, float (*out)[4]) const override {
        const float(*c)[4] = filter5Registers(ctx);
        Filter5Scratch& scratch = filter5Scratch();
        switch (Kind) {
            case MotionKind::Source:
            case MotionKind::Composite:
                filter5ReadSpan(filter5Sampler(ctx, 0), uv, n, 0.0f, out);
                for (uint32_t p = 0; p < n; ++p) out[p][3] = 1.0f;
                return;
            case MotionKind::Velocity: {
                float(*z)[4] = Filter5Scratch::grow(scratch.a, n);
                filter5ReadSpan(filter5Sampler(ctx, 1), uv, n, 0.0f, z);
                for (uint32_t p = 0; p < n; ++p) {
                    float vel[2];
                    motionBlurVelocity(c, uv[p][0], uv[p][1], z[p][0], vel);
                    // Moves a signed velocity into the 0 to 1 range of a colour channel. The limit
                    // of 0.125 maps to 1 and -0.05 maps to 0.3; Blur undoes this with the same
                    // constant, so the two must change together.
                    out[p][0] = 0.5f + kVelocityEncoding * vel[0];
                    out[p][1] = 0.5f + kVelocityEncoding * vel[1];
                    out[p][2] = 0.0f;
                    out[p][3] = 1.0f;
                }
                return;
            }
            case MotionKind::Blur: {
                const Sampler* s0 = filter5Sampler(ctx, 0);
                const Sampler* s2 = filter5Sampler(ctx, 2);
                float(*e)[4] = Filter5Scratch::grow(scratch.a, n);
                if (s2) {
                    s2->sampleSpan2D(uv, n, 0.0f, e);
                } else {
                    // 0.5 is the encoding of no motion. The black that filter5ReadSpan gives
                    // without a texture would decode to -0.125 on both axes and smear the picture,
                    // so this case is handled here.
                    for (uint32_t p = 0; p < n; ++p) e[p][0] = e[p][1] = 0.5f;
                }
                // The factor 4 makes a c0.w of 0.25 span the whole decoded velocity. A value that
                // is not finite gives length 0, and every read then falls on the pixel itself.
                const float length = 4.0f * (std::isfinite(c[0][3]) ? c[0][3] : 0.0f);
                // The reads are all kept, not summed as they arrive, because the median needs a
                // pixel's values together.
                float(*reads)[4] = Filter5Scratch::grow(scratch.reads, size_t(Reads) * n);
                float(*tc)[4] = scratch.coords(n);
                // Runs of one velocity; read j of each pixel at reads[j n + p].
                for (uint32_t first = 0; first < n;) {
                    const uint32_t last = runEnd(first, n, [&](uint32_t p) {
                        return std::pair<float, float>(e[p][0], e[p][1]);
                    });
                    // A stored 0.7 decodes to 0.2 / 4 = 0.05 texture units, then scaled by the
                    // length. The run shares its first pixel's value because its stored red and
                    // green are equal throughout.
                    const float vx = (e[first][0] - 0.5f) / kVelocityEncoding * length;
                    const float vy = (e[first][1] - 0.5f) / kVelocityEncoding * length;
                    for (uint32_t j = 0; j < Reads; ++j) {
                        // Runs from -0.5 to 0.5, so the reads are centred on the pixel. With 8
                        // reads the step is 1/7, and as the count is even none lands exactly on
                        // the centre.
                        const float f = float(j) / float(Reads - 1) - 0.5f;
                        for (uint32_t p = first; p < last; ++p) {
                            tc[p][0] = uv[p][0] + vx * f;
                            tc[p][1] = uv[p][1] + vy * f;
                        }
                        filter5ReadSpan(s0, tc + first, last - first, 0.0f, reads + size_t(j) * n + first);
                    }
                    first = last;
                }
                for (uint32_t p = 0; p < n; ++p) {
                    for (int k = 0; k < 3; ++k) {
                        if (Median) {
                            float ch[Reads];
                            for (uint32_t j = 0; j < Reads; ++j) ch[j] = reads[size_t(j) * n + p][k];
                            // A partial sort is enough: it puts the upper middle value at Reads /
                            // 2 with nothing larger before it, so the largest of the front half is
                            // the lower middle one. For 3, 1, 4, 1, 5, 9, 2, 6 these are 4 and 3,
                            // giving 3.5.
                            std::nth_element(ch, ch + Reads / 2, ch + Reads);
                            const float hi = ch[Reads / 2];
                            const float lo = *std::max_element(ch, ch + Reads / 2);
                            out[p][k] = 0.5f * (lo + hi);
                        } else {
                            float sum = 0.0f;
                            for (uint32_t j = 0; j < Reads; ++j) sum += reads[size_t(j) * n + p][k];
                            out[p][k] = sum / float(Reads);
                        }
                    }
                    out[p][3] = 1.0f;
                }
                return;
            }
        }
    }
};

// Bounce selects the light composite, which uses two maps and c0.y; otherwise the visibility
// composite uses the depth as well and c0.x. Arithmetic changed in shadeRect must change in
// shadeSpan too, or the two paths will disagree.
template <bool Bounce>
class OcclusionCompositeProgram final : public Filter5Program {
public:
    uint32_t floatConstantsRead() const override { return 1; }
    // Whole rectangles: each map's reads taken by the separable row sampler (the same samples
    // within float rounding), then the composite a pixel at a time.
    bool shadesRects() const override { return true; }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const float(*c)[4] = filter5Registers(ctx);
        // x1 and y1 are exclusive: x from 10 to 14 and y from 2 to 5 make 12 pixels. The buffers
        // are packed without gaps, so one index p addresses the same pixel in each.
        const size_t n = size_t(rect.x1 - rect.x0) * size_t(rect.y1 - rect.y0);
        Filter5Scratch& scratch = filter5Scratch();
        float(*local)[4] = Filter5Scratch::grow(scratch.a, n);
        float(*global)[4] = Filter5Scratch::grow(scratch.b, n);
        const uint32_t t = VaryingTexCoord0;
        // If the row sampler declines a map, the method returns false without compositing, and the
        // rectangle has not been shaded.
        if (!filter_rows::sampleRect(filter5Sampler(ctx, 0), rect, t, local) ||
            !filter_rows::sampleRect(filter5Sampler(ctx, 1), rect, t, global))
            return false;
        if (Bounce) {
            const float bounce = std::isfinite(c[0][1]) ? std::max(c[0][1], 0.0f) : 0.0f;
            for (size_t p = 0; p < n; ++p) {
                // The mean of the two maps times the strength: 0.8 with light of 0.5 and 0.25
                // gives 0.3.
                for (int k = 0; k < 3; ++k) out[p][k] = bounce * 0.5f * (local[p][k] + global[p][k]);
                out[p][3] = 1.0f;
            }
            return true;
        }
        // The depth is read into out to spare a third buffer. The loop passes out's red on as the
        // depth before overwriting it, so that order must stay.
        if (!filter_rows::sampleRect(filter5Sampler(ctx, 2), rect, t, out)) return false;
        for (size_t p = 0; p < n; ++p) {
            // With intensity 1 and both visibilities 0.5 the result is 0.25; a depth of 1 or more
            // gives 1 whatever the maps hold.
            const float a = occlusionCompositeValue(local[p][0], global[p][0], out[p][0], c[0][0]);
            out[p][0] = out[p][1] = out[p][2] = out[p][3] = a;
        }
        return true;
    }
    void shadeSpan(const ProgramContext& ctx, const float (*uv)[4], uint32_t n, float (*out)[4]) const override {
        const float(*c)[4] = filter5Registers(ctx);
        Filter5Scratch& scratch = filter5Scratch();
        float(*local)[4] = Filter5Scratch::grow(scratch.a, n);
        float(*global)[4] = Filter5Scratch::grow(scratch.b, n);
        filter5ReadSpan(filter5Sampler(ctx, 0), uv, n, 0.0f, local);
        filter5ReadSpan(filter5Sampler(ctx, 1), uv, n, 0.0f, global);
        if (Bounce) {
            // The bounce's strength (not a number or below 0: none).
            const float bounce = std::isfinite(c[0][1]) ? std::max(c[0][1], 0.0f) : 0.0f;
            for (uint32_t p = 0; p < n; ++p) {
                for (int k = 0; k < 3; ++k) out[p][k] = bounce * 0.5f * (local[p][k] + global[p][k]);
                out[p][3] = 1.0f;
            }
            return;
        }
        // As in shadeRect, out briefly holds the depth, and each pixel's red is used before the
        // result replaces it.
        filter5ReadSpan(filter5Sampler(ctx, 2), uv, n, 0.0f, out);
        for (uint32_t p = 0; p < n; ++p) {
            const float a = occlusionCompositeValue(local[p][0], global[p][0], out[p][0], c[0][0]);
            out[p][0] = out[p][1] = out[p][2] = out[p][3] = a;
        }
    }
};

// Also the list of names that addFilter5ProgramConstants accepts. A new row needs a matching
// constant layout there, since a name that is neither an occlusion composite nor begins with Bokeh
// gets the motion blur's.
constexpr BuiltinProgram kFilter5ProgramTable[] = {
    {kOcclusionCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionCompositeProgram<false>>},
    {kBounceCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionCompositeProgram<true>>},
    {kBokehPrefilterPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::Prefilter>>},
    {kBokehFarGatherPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::FarGather>>},
    {kBokehFarCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::FarComposite>>},
    {kBokehNearSpreadPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::NearSpread>>},
    {kBokehNearGatherPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::NearGather>>},
    {kBokehNearCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::NearComposite>>},
    {kMotionBlurSourcePS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Source>>},
    {kMotionBlurVelocityPS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Velocity>>},
    {kMotionBlur8PS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Blur, 8, false>>},
    {kMotionBlurMedian8PS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Blur, 8, true>>},
    {kMotionBlur16PS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Blur, 16, false>>},
    {kMotionBlurMedian16PS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<MotionBlurProgram<MotionKind::Blur, 16, true>>},
    {kMotionBlurCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Composite>>},
};

}  // namespace

// The view refers to a constant table with static storage, so it stays valid for the life of the
// program.
std::span<const BuiltinProgram> filter5Programs() {
    return kFilter5ProgramTable;
}

bool addFilter5ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kFilter5ProgramTable) {
        // The table decides first, so an unknown name that merely begins with Bokeh adds nothing
        // to w and returns false.
        if (p.name != name) continue;
        if (name == kOcclusionCompositePS || name == kBounceCompositePS) {
            w.addConstant(samplerConstant("LocalMap", 0));
            w.addConstant(samplerConstant("GlobalMap", 1));
            w.addConstant(samplerConstant("DepthMap", 2));
            w.addConstant(floatConstant("OcclusionComposite", 0, 1, 4));
            return true;
        }
        w.addConstant(samplerConstant("Source", 0));
        if (name.starts_with("Bokeh")) {
            w.addConstant(samplerConstant("Second", 1));
            // The 13 registers here end at c12 and the tap block follows with 2 + 25 = 27, up to
            // c39, matching the 40 that floatConstantsRead reports. The bokeh programs share this
            // layout, including those that sample s0 alone.
            w.addConstant(floatConstant("DofBlock", 0, 1, 4, 13));
            w.addConstant(floatConstant("BokehTaps", kBokehTapRegister, 1, 4, 2 + kBokehMaxTaps));
        } else {
            w.addConstant(samplerConstant("DepthMap", 1));
            w.addConstant(samplerConstant("Velocity", 2));
            w.addConstant(floatConstant("MotionBlock", 0, 1, 4, 5));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
