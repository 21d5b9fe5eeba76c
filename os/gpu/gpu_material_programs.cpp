/*
 * Shades spans of pixels on the CPU with a material's colour, light, ambient and tone map, and
 * lists the programs that do so by name. The lit and unlit variants come from one template whose
 * branches are settled at compile time; separate classes cover the deferred combine, the albedo
 * alone and the blur. In the colour programs linear colour is built up pixel by pixel, then
 * tone-mapped once for the whole span. The program objects hold no data of their own: what they
 * read arrives in the context and the span. A second function writes the constant table for a
 * name, and its registers must agree with those the shaders read.
 */
#include "os/gpu/gpu_material_programs.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_packed_depth.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_tone_operators.h"

namespace gpu {
namespace {

constexpr uint32_t kTexCoord1 = VaryingTexCoord0 + 1;
// The ambient block starts where the twelve light registers end, and its nine registers run up to
// c20, just below the base colour in c21. A change to one of these sizes moves the blocks after
// it.
constexpr uint32_t kAmbientFirst = 12;
constexpr uint32_t kLightRegisters = 12;
constexpr uint32_t kAmbientRegisters = 9;
constexpr uint32_t kInputs =
    varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0) | varyingBit(kTexCoord1);

// Picks the branches of MaterialProgram at compile time, so the pixel loop holds no run-time test
// of the variant.
enum class Variant { Std, Detail, BentNormal, Estimated, Constant, Subsurface };

// Without constants this returns the start of a zero block, whatever the first register asked for,
// so callers can index without a null test. The block's 32 rows cover the longest one read through
// here, the light's twelve. A base colour read from it is zero, which makes the albedo and its
// alpha zero too.
const float (*registers(const ProgramContext& ctx, uint32_t first))[4] {
    static const float kNone[32][4] = {};
    return ctx.floatConstants ? ctx.floatConstants + first : kNone;
}

// Scales a vector to length one: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A vector
// shorter than the float epsilon becomes zero instead of being divided by almost nothing. The
// length is taken before the first write, so both pointers may name the same array.
void unit(const float* v, float* out) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float inv = length >= 1.1920929e-7f ? 1.0f / length : 0.0f;
    for (int k = 0; k < 3; ++k) out[k] = v[k] * inv;
}

template <Variant V, ToneOperator Op>
class MaterialProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return kInputs; }
    // The last parameter, the kill flags, is unnamed because no variant drops a pixel.
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const float(*light)[4] = registers(ctx, 0);
        const float(*ambient)[4] = registers(ctx, kAmbientFirst);
        const float* base = registers(ctx, kMaterialColourRegister)[0];
        // The generated tint, where the material binds one: one value over the whole surface.
        const Sampler* tintSampler = ctx.samplers ? ctx.samplers[kMaterialTintSampler] : nullptr;
        float tint[4] = {1, 1, 1, 1};
        // The coordinates are fixed, so one read before the loop serves the whole span.
        if (tintSampler) tintSampler->sample2D(0.5f, 0.5f, 0.0f, tint);
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* vertex = span.values[VaryingColor0][i];
            const float* p = span.values[VaryingTexCoord0][i];
            float albedo[4];
            for (int k = 0; k < 4; ++k) albedo[k] = vertex[k] * base[k];
            if (tintSampler)
                for (int k = 0; k < 3; ++k) albedo[k] *= tint[k];
            // The unlit variant skips only the rest of the loop body; its colours still pass
            // through the tone map below.
            if constexpr (V == Variant::Constant) {
                for (int k = 0; k < 4; ++k) colours[i][k] = albedo[k];
                continue;
            }
            float n[3];
            // Interpolating between vertices shortens a normal, so it is brought back to length
            // one before lighting.
            unit(span.values[kTexCoord1][i], n);
            if constexpr (V == Variant::BentNormal) {
                // World y sways the normal's x and world x sways its z, each by at most 0.35. At
                // the origin a normal of (0, 1, 0) becomes (0, 1, 0.35), and the second
                // normalisation gives about (0, 0.944, 0.330).
                const float bent[3] = {n[0] + 0.35f * std::sin(p[1] * 0.12f), n[1],
                                       n[2] + 0.35f * std::cos(p[0] * 0.12f)};
                unit(bent, n);
            }
            if constexpr (V == Variant::Detail) {
                const float d =
                    std::sin(p[0] * 0.1f) * std::sin(p[1] * 0.1f) * std::sin(p[2] * 0.1f);
                // The product of sines lies between -1 and 1, so the factor lies between 0.75 and
                // 1, and is 0.875 where a sine is zero. Alpha is left out.
                for (int k = 0; k < 3; ++k) albedo[k] *= 0.875f + 0.125f * d;
            }
            float direct[3], indirect[3];
            evaluateLight(LightShape::Infinite, light, p, n, direct);
            evaluateAmbient(ambient, n, indirect);
            // Only the direct term is halved. With albedo 0.5, direct 0.8 and ambient 0.1 the
            // result is 0.5 x (0.4 + 0.1) = 0.25, against 0.45 at full strength.
            const float directScale = V == Variant::Estimated ? 0.5f : 1.0f;
            for (int k = 0; k < 3; ++k)
                colours[i][k] = albedo[k] * (direct[k] * directScale + indirect[k]);
            if constexpr (V == Variant::Subsurface) {
                // The same light is evaluated again for the opposite normal, which gives what
                // falls on the far side; ambient is not counted a second time.
                const float back[3] = {-n[0], -n[1], -n[2]};
                float through[3];
                evaluateLight(LightShape::Infinite, light, p, back, through);
                constexpr float kTint[3] = {1.0f, 0.35f, 0.25f};
                // This adds to the colour stored above, so it must follow that assignment and
                // precede the tone map. With albedo 0.6 and through 1 in each channel it adds 0.2
                // red, 0.07 green and 0.05 blue.
                for (int k = 0; k < 3; ++k)
                    colours[i][k] += albedo[k] * through[k] * kTint[k] / 3.0f;
            }
            // Alpha is vertex alpha times base alpha, untouched by light, tint or detail.
            colours[i][3] = albedo[3];
        }
        // Runs once after the loop, when each pixel holds its full sum of light. Without constants
        // it is handed null, not the zero block that the other registers fall back to.
        applyToneMap(Op, ctx.floatConstants ? ctx.floatConstants[kMaterialToneMapRegister] : nullptr, colours,
                     span.count);
    }
};

// The standard material's colour pass over deferred light: the albedo times the light that the
// light volumes accumulated (s0 at the pixel) plus the ambient term.
template <ToneOperator Op>
class MaterialCombineProgram final : public PixelProgram {
public:
    // The world position is not asked for: the light is already accumulated in s0, and the ambient
    // term needs only the normal.
    uint32_t inputMask() const override { return varyingBit(VaryingColor0) | varyingBit(kTexCoord1); }
    uint32_t samplersRead() const override { return 1u; }
    // It kills no pixel and reads no derivative: the device may test depth first and shade only
    // from the first passing pixel of a span to the last.
    bool mayDiscard() const override { return false; }
    bool readsPassedPixelsOnly() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        // The base colour times each channel as the pixels are combined (the same products).
        combineAccumulatedLight(ctx.samplers ? ctx.samplers[0] : nullptr, registers(ctx, kAmbientFirst), span,
                                colours, registers(ctx, kMaterialColourRegister)[0]);
        applyToneMap(Op, ctx.floatConstants ? ctx.floatConstants[kMaterialToneMapRegister] : nullptr, colours,
                     span.count);
    }
    // A run from its steps, as shade combines the values it describes.
    bool shadeRun(const ProgramContext& ctx, const PixelRun& run, float (*colours)[4], uint8_t*) const override {
        // A run that the helper declines is reported as false before the tone map is applied.
        if (!combineAccumulatedLightRun(ctx.samplers ? ctx.samplers[0] : nullptr, registers(ctx, kAmbientFirst), run,
                                        colours, registers(ctx, kMaterialColourRegister)[0]))
            return false;
        // The same operator and register as in shade, so that a surface does not change colour
        // with the path taken.
        applyToneMap(Op, ctx.floatConstants ? ctx.floatConstants[kMaterialToneMapRegister] : nullptr, colours,
                     run.count);
        return true;
    }
};

// The albedo alone, from COLOR0 and the base colour: every variant's alpha (and the sky's), for
// the packed-depth form, which needs no other varying.
class AlbedoProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingColor0); }
    // The base colour alone: the light and ambient blocks below it do not change its colours.
    uint32_t floatConstantsFirst() const override { return kMaterialColourRegister; }
    // One past the last register read: with the first at 21 and this at 22, the range holds c21
    // alone. Reading another register in shade means widening it.
    uint32_t floatConstantsRead() const override { return kMaterialColourRegister + 1; }
    uint32_t samplersRead() const override { return 0; }
    bool readsPosition() const override { return false; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const float* base = registers(ctx, kMaterialColourRegister)[0];
        const float(*vertex)[4] = span.values[VaryingColor0];
#if defined(__SSE2__)
        // Four channels at a time: the same four products.
        const __m128 b = _mm_loadu_ps(base);
        // The unaligned load and store are needed because float arrays promise only four-byte
        // alignment.
        for (uint32_t i = 0; i < span.count; ++i) _mm_storeu_ps(colours[i], _mm_mul_ps(_mm_loadu_ps(vertex[i]), b));
#else
        for (uint32_t i = 0; i < span.count; ++i)
            for (int k = 0; k < 4; ++k) colours[i][k] = vertex[i][k] * base[k];
#endif
    }
};

// One axis of the scattering blur: five taps `Spacing` texels apart along u (or v).
template <bool AlongV, uint32_t Spacing>
class ScatterBlurProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    // The weights are compile-time constants, so the blur reads no registers.
    uint32_t floatConstantsRead() const override { return 0; }
    uint32_t samplersRead() const override { return 1u; }
    bool readsPosition() const override { return false; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float* size = source ? source->levelSize() : nullptr;
        // Entry 0 of the level size is used for steps along u and entry 1 for steps along v.
        const float extent = size ? size[AlongV ? 1 : 0] : 0.0f;
        // Turns a spacing in texels into texture coordinates: 2 texels over an extent of 256 is
        // 0.0078125, so the outer taps lie 0.015625 to each side. With no source or no extent the
        // step is zero, which avoids a division by zero.
        const float step = extent > 0.0f ? float(Spacing) / extent : 0.0f;
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* uv = span.values[VaryingTexCoord0][i];
            float sum[4] = {0, 0, 0, 0};
            for (int k = -2; k <= 2; ++k) {
                // With no source bound each tap keeps this value, and the weighted sum comes out
                // as opaque black.
                float texel[4] = {0, 0, 0, 1};
                const float offset = float(k) * step;
                if (source)
                    source->sample2D(AlongV ? uv[0] : uv[0] + offset, AlongV ? uv[1] + offset : uv[1], 0.0f, texel);
                // Shifts k from -2 .. 2 to the weight indices 0 .. 4, so the centre tap gets the
                // largest weight.
                const float w = kScatterBlurWeights[k + 2];
                for (int c = 0; c < 4; ++c) sum[c] += texel[c] * w;
            }
            // Dividing by the sum of the weights keeps an even area as it was: five taps of 0.5
            // add up to 8, and 8 / 16 is 0.5.
            for (int c = 0; c < 4; ++c) colours[i][c] = sum[c] / kScatterBlurWeightSum;
        }
    }
};

// A variant's programs by tone-map operator: "<Name>PS", then "<Name>Tone1PS" .. "<Name>Tone4PS".
#define JX_MATERIAL_BY_OPERATOR(NAME, VARIANT)                                                              \
    {NAME "PS", ShaderStage::Pixel, nullptr, &pixelSingleton<MaterialProgram<Variant::VARIANT, ToneOperator::Exposure>>}, \
        {NAME "Tone1PS", ShaderStage::Pixel, nullptr,                                                       \
         &pixelSingleton<MaterialProgram<Variant::VARIANT, ToneOperator::Clamp>>},                          \
        {NAME "Tone2PS", ShaderStage::Pixel, nullptr,                                                       \
         &pixelSingleton<MaterialProgram<Variant::VARIANT, ToneOperator::Reinhard>>},                       \
        {NAME "Tone3PS", ShaderStage::Pixel, nullptr,                                                       \
         &pixelSingleton<MaterialProgram<Variant::VARIANT, ToneOperator::Exponential>>},                    \
        {NAME "Tone4PS", ShaderStage::Pixel, nullptr,                                                       \
         &pixelSingleton<MaterialProgram<Variant::VARIANT, ToneOperator::Filmic>>}

// Ties each name to the one shared instance of its class. The macro joins NAME to its suffixes as
// adjacent string literals, so it must be given a literal. A new program with other registers also
// needs its own branch in addMaterialProgramConstants.
constexpr BuiltinProgram kPrograms[] = {
    JX_MATERIAL_BY_OPERATOR("MaterialStd", Std),
    JX_MATERIAL_BY_OPERATOR("MaterialStdDM", Detail),
    JX_MATERIAL_BY_OPERATOR("MaterialStdPN", BentNormal),
    JX_MATERIAL_BY_OPERATOR("MaterialStdEst", Estimated),
    JX_MATERIAL_BY_OPERATOR("MaterialConstant", Constant),
    JX_MATERIAL_BY_OPERATOR("MaterialSSS", Subsurface),
    {kMaterialStdCombinePS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<MaterialCombineProgram<ToneOperator::Exposure>>},
    {"MaterialStdCombineTone1PS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<MaterialCombineProgram<ToneOperator::Clamp>>},
    {"MaterialStdCombineTone2PS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<MaterialCombineProgram<ToneOperator::Reinhard>>},
    {"MaterialStdCombineTone3PS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<MaterialCombineProgram<ToneOperator::Exponential>>},
    {"MaterialStdCombineTone4PS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<MaterialCombineProgram<ToneOperator::Filmic>>},
    {kPackedDepthMaterialPS, ShaderStage::Pixel, nullptr, &pixelSingleton<PackedDepthOf<AlbedoProgram>>},
    {kScatterBlurFirstXPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ScatterBlurProgram<false, 1>>},
    {kScatterBlurFirstYPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ScatterBlurProgram<true, 1>>},
    {kScatterBlurXPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ScatterBlurProgram<false, 2>>},
    {kScatterBlurYPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ScatterBlurProgram<true, 2>>},
};
#undef JX_MATERIAL_BY_OPERATOR

}  // namespace

// The span views a static table, so it stays valid for the life of the program.
std::span<const BuiltinProgram> materialPrograms() {
    return kPrograms;
}

// The special cases come first because their names are in kPrograms as well: the loop at the end
// would match them and give them the full lit table.
bool addMaterialProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kPackedDepthMaterialPS) {
        w.addConstant(floatConstant("MaterialColour", kMaterialColourRegister, 1, 4));
        return true;
    }
    // A test for the start of the name, so one branch serves the plain combine program and its
    // four Tone forms.
    if (name.rfind("MaterialStdCombine", 0) == 0) {
        // Sampler 0 holds the accumulated light here, whereas the other colour programs read their
        // tint from it.
        w.addConstant(samplerConstant("LightAccumulation", 0));
        w.addConstant(floatConstant("AmbientBlock", kAmbientFirst, 1, 4, kAmbientRegisters));
        w.addConstant(floatConstant("MaterialColour", kMaterialColourRegister, 1, 4));
        w.addConstant(floatConstant("ToneMap", kMaterialToneMapRegister, 1, 4));
        return true;
    }
    for (std::string_view blur : kScatterBlurPrograms) {
        if (name != blur) continue;
        w.addConstant(samplerConstant("Source", 0));
        return true;
    }
    for (const BuiltinProgram& p : kPrograms) {
        if (p.name != name) continue;
        // What is left are the MaterialProgram forms, which share one table; the unlit one gets
        // the light and ambient entries too.
        w.addConstant(floatConstant("LightBlock", 0, 1, 4, kLightRegisters));
        w.addConstant(floatConstant("AmbientBlock", kAmbientFirst, 1, 4, kAmbientRegisters));
        w.addConstant(floatConstant("MaterialColour", kMaterialColourRegister, 1, 4));
        w.addConstant(floatConstant("ToneMap", kMaterialToneMapRegister, 1, 4));
        w.addConstant(samplerConstant("GeneratedTint", kMaterialTintSampler));
        return true;
    }
    // For an unknown name the writer has not been touched.
    return false;
}

std::string materialProgram(std::string_view name, ToneOperator op) {
    // Cuts the last two characters without checking that they are "PS", so the name must end that
    // way and carry no operator yet. The size test stops the unsigned subtraction from wrapping; a
    // shorter name leaves an empty stem.
    std::string out(name.substr(0, name.size() >= 2 ? name.size() - 2 : 0));
    return out.append(toneOperatorSuffix(op)).append("PS");
}

}  // namespace gpu
