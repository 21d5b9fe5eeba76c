// Programs of the software graphics device: the C++ code that runs in place of a vertex or pixel
// shader. A shader blob names one program of the registry (gpu_shader.h); the device runs it.
//
// Vertex programs read input registers v0..v15, which the device fills from the bound vertex
// declaration by semantic (usage and usage index, as Direct3D 9 binds them), and write a clip
// space position plus up to kVaryingCount varyings. Pixel programs read the varyings the
// rasteriser interpolated (perspective-correct) for a span of pixels on one row and write one
// colour per pixel; the device then does the alpha test, depth and stencil, blending and the
// write. Programs are stateless: everything they read comes through the context, so one program
// object may run on several threads at once.
#pragma once

#include <cstdint>
#include <span>

namespace gpu {

class Sampler;

// Vertex element usages with their Direct3D 9 values.
enum class DeclUsage : uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};

// Varyings between the stages: COLOR0-1, then TEXCOORD0-7.
enum Varying : uint32_t {
    VaryingColor0 = 0,
    VaryingColor1 = 1,
    VaryingTexCoord0 = 2,
    // TEXCOORD7: when the vertex program does not write it (outputMask), the device gives it
    // each vertex's clip position, so that a pixel program reading it gets the z and w the
    // rasteriser interpolates for the pixel (z / w its depth) whatever vertex program ran.
    // Point sprites leave it as it is.
    VaryingClipPosition = 9,
    kVaryingCount = 10,
};
constexpr uint32_t varyingBit(uint32_t varying) { return 1u << varying; }

constexpr uint32_t kVertexInputRegisters = 16;
constexpr uint32_t kVertexConstantRegisters = 256;
constexpr uint32_t kPixelConstantRegisters = 224;
constexpr uint32_t kIntConstantRegisters = 16;
constexpr uint32_t kBoolConstantRegisters = 16;
constexpr uint32_t kPixelSamplers = 16;
constexpr uint32_t kVertexSamplers = 4;

// What a program may read besides its inputs: the constant registers of its stage and the
// samplers of its stage (null where nothing is bound).
struct ProgramContext {
    const float (*floatConstants)[4];  // kVertexConstantRegisters or kPixelConstantRegisters
    const int32_t (*intConstants)[4];  // kIntConstantRegisters
    const bool* boolConstants;         // kBoolConstantRegisters
    const Sampler* const* samplers;    // kPixelSamplers or kVertexSamplers
};

struct VertexOutput {
    float position[4];  // clip space (x, y, z, w)
    float varying[kVaryingCount][4];
    float pointSize;
};

// One input register of a vertex program: the element of this usage and index fills it. An
// element the declaration lacks reads as (0, 0, 0, 1).
struct VertexInputBinding {
    DeclUsage usage;
    uint8_t usageIndex;
};

class VertexProgram {
public:
    virtual ~VertexProgram() = default;
    // Register r of the inputs is bound by inputs()[r].
    virtual std::span<const VertexInputBinding> inputs() const = 0;
    // Varyings written (varyingBit of each); the others are left (0, 0, 0, 0) by the device.
    virtual uint32_t outputMask() const = 0;
    // Runs count vertices: inputs[i] holds vertex i's registers. Each vertex's outputs depend on
    // its inputs and the context alone: the device may run a draw's batches on two threads at once.
    virtual void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
                     VertexOutput* out) const = 0;
};

// A screen-aligned rectangle of pixels (columns x0 .. x1 - 1 of rows y0 .. y1 - 1) whose
// varyings are affine: varying v at pixel (x, y) is at[v] + ddx[v] (x - x0) + ddy[v] (y - y0).
struct PixelRect {
    int32_t x0, x1, y0, y1;
    float at[kVaryingCount][4];
    float ddx[kVaryingCount][4];
    float ddy[kVaryingCount][4];
};

// One span of pixels on a row, x .. x + count - 1. For each varying the program reads, values
// holds count interpolated float4s, and ddx/ddy its screen-space derivatives for the span (used
// to choose mip levels).
struct PixelSpan {
    int32_t x, y;
    uint32_t count;
    const float (*values[kVaryingCount])[4];
    float ddx[kVaryingCount][4];
    float ddy[kVaryingCount][4];
};

// A run of pixels of one row given by its varyings' steps instead of their values (see
// PixelProgram::shadeRun): pixel i (0 .. count - 1) holds, for each component c of varying v,
// (at[v][c] + step[v][c] x float(first + i)) x w[i] when perspective, at[v][c] + step[v][c] x
// float(first + i) otherwise, each operation rounded to float as written: the values the
// device's span interpolation gives. w holds count values, readable (whatever they hold) up to
// four past the last. colourScale, when not null, multiplies COLOR0 channel by channel.
struct PixelRun {
    int32_t x, y;  // the run's first pixel
    uint32_t first, count;
    bool perspective;
    const float* w;
    const float* colourScale;
    float at[kVaryingCount][4];
    float step[kVaryingCount][4];
};

class PixelProgram {
public:
    virtual ~PixelProgram() = default;
    // Varyings read (varyingBit of each); only these are interpolated.
    virtual uint32_t inputMask() const = 0;
    // Writes one colour (r, g, b, a) per pixel of the span. Sets killed[i] to 1 for a pixel the
    // program discards. killed starts 0 but for pixels already known not to be written (a depth
    // test run first): those start 1, stay unwritten whatever the program does, and a program
    // may leave their colours unset.
    virtual void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
                       uint8_t* killed) const = 0;

    // Optional: programs that write more than oC0 (multiple render targets) answer how many
    // outputs they write and override shadeTargets, which writes colours[t] for each output t.
    // Targets beyond the outputs are left untouched by draws.
    virtual uint32_t colourOutputCount() const { return 1; }
    virtual void shadeTargets(const ProgramContext& ctx, const PixelSpan& span, float (*const* colours)[4],
                              uint8_t* killed) const {
        shade(ctx, span, colours[0], killed);
    }

    // Optional: a program that computes one of these simple forms says so, and the device may
    // then run it fused with blending and the write in integer arithmetic, without calling shade
    // (only for 8-bit targets, level-0 sampling of 8-bit textures and affine spans; results
    // match shade within one step of rounding per channel). Sampling is that of ctx.samplers[0]
    // at TEXCOORD0.xy; colour is the varying COLOR0.
    enum class Form : uint8_t {
        Generic,             // only shade computes it
        Colour,              // COLOR0
        Texture,             // sample(s0, TEXCOORD0.xy)
        TextureTimesColour,  // sample(s0, TEXCOORD0.xy) * COLOR0
        TextureGamma,        // sample(s0, TEXCOORD0.xy) with rgb raised to the power c0.x
        TextureGammaSrgb,    // TextureGamma, then rgb encoded from linear to sRGB
        // sample(s0, TEXCOORD0.xy) * COLOR0, the rgb of both decoded from sRGB to linear first
        TextureTimesColourLinear,
    };
    virtual Form form() const { return Form::Generic; }
    // Whether shade may set killed for some pixel. The simple forms never do.
    virtual bool mayDiscard() const { return form() == Form::Generic; }
    // Optional: true when, for the constants of ctx, shade (and every other way of shading the
    // program offers) kills every pixel whatever its varyings, position and samples. A draw that
    // writes depth or stencil only where the program passes a pixel then changes nothing, and
    // the device may skip it.
    virtual bool killsEveryPixel(const ProgramContext&) const { return false; }
    // The samplers shade may read (bit s for sampler s): the simple forms read sampler 0 at
    // most; others are assumed to read any.
    virtual uint32_t samplersRead() const {
        return form() == Form::Generic ? 0xFFFFu : form() == Form::Colour ? 0u : 1u;
    }
    // shade reads float constants c0 .. c(n-1) at most: the gamma forms c0, the other simple
    // forms none; others are assumed to read them all.
    virtual uint32_t floatConstantsRead() const {
        switch (form()) {
            case Form::Generic: return kPixelConstantRegisters;
            case Form::TextureGamma:
            case Form::TextureGammaSrgb: return 1;
            default: return 0;
        }
    }
    // Optional: shade reads no float constant below c(first) either: c(first) .. c(n-1) of
    // floatConstantsRead are all its colours depend on (what the device compares to tell a draw
    // it drew before). 0 unless a program says otherwise.
    virtual uint32_t floatConstantsFirst() const { return 0; }

    // Optional: false for a program whose colours depend only on the varyings, constants and
    // textures, not on the pixel's position (PixelSpan x and y); the device may then reuse the
    // colours of one span for another span with the same varyings in the same draw.
    virtual bool readsPosition() const { return true; }

    // Optional: true for a program that does not read the position and reads TEXCOORD0 only as
    // the coordinates of 2D samples of sampler 0. Spans with the same other varyings whose
    // samples take the same texels with the same weights then get the same colours, and the
    // device may copy a row of a rectangle from the row before.
    virtual bool rowsFollowSampler0() const { return false; }

    // Optional: true when, for the constants of ctx and with every varying but TEXCOORD0 the
    // same at all pixels, each channel of the colour is a function of the same channel of the
    // sample of sampler 0 at TEXCOORD0.xy alone, and no pixel is killed. The device may then
    // shade the values of a channel once and give the pixels of a rectangle whose samples take
    // single texels (or the two or four around a point half way between them) their colours.
    virtual bool channelsFollowSampler0(const ProgramContext&) const { return false; }

    // Optional: true for a program that writes one colour, kills no pixel and gives each pixel
    // exactly the float products, channel by channel, of sampler 0's sample at TEXCOORD0.xy and
    // COLOR0: the sample of a span whose TEXCOORD0 steps evenly as Sampler::sampleRow2D takes
    // it from the span's first pixel and its steps, of other spans as sample2D takes it at the
    // span's level of detail. The device may then compute such spans itself.
    virtual bool shadesSampleTimesColour() const { return false; }

    // Optional: true for a program that writes one colour, kills no pixel and gives a pixel
    // whose sample of sampler 0 at TEXCOORD0.xy has alpha 0 the alpha 0 (its alpha is the
    // sample's times a finite value of its own). Blended source over, such a pixel keeps the
    // target's bytes, which the device may then leave.
    virtual bool shadesClearSamplesClear() const { return false; }

    // Optional: a program that writes one colour and kills no pixel may shade whole rectangles
    // at once (shadesRects true): shadeRect writes the colours of every pixel of the rectangle,
    // row after row (x1 - x0 a row), as shade gives them within float rounding, and answers
    // true; or writes nothing and answers false, and the device shades the rectangle's spans.
    // The device then does the tests, the blend and the write as for spans.
    virtual bool shadesRects() const { return false; }
    virtual bool shadeRect(const ProgramContext&, const PixelRect&, float (*)[4]) const { return false; }
    // Optional: true for a program that reads neither the span's derivatives (PixelSpan ddx,
    // ddy) nor the values of pixels that start killed. When such a program draws with a depth
    // test run first, the device may test a span's depth before interpolating its varyings, skip
    // spans no pixel of which passes, and interpolate only from the first passing pixel to the
    // last, leaving the derivatives and the other pixels' values as they were.
    virtual bool readsPassedPixelsOnly() const { return false; }
    // Optional, for such a program: shades a run of pixels from its varyings' steps (killed and
    // colours from the run's first pixel, as shade takes them), computing only the values it
    // reads, and answers true, the colours and kills exactly those shade gives for the values
    // the run describes; or writes nothing and answers false, and the device interpolates the
    // values and calls shade.
    virtual bool shadeRun(const ProgramContext&, const PixelRun&, float (*)[4], uint8_t*) const { return false; }
};

// fmax(0, a) and fmin(1, b) as the C library gives them here, without its calls, for the
// programs' clamps of values that are not signalling NaNs, as no arithmetic result is: a NaN
// gives the other operand, and of two zeros the second, so that fmax(0, -0) is -0.
inline float maxWithZero(float a) {
    return a != a || 0.0f > a ? 0.0f : a;
}
inline float minWithOne(float b) {
    return b != b || 1.0f < b ? 1.0f : b;
}

}  // namespace gpu
