#include "os/gpu/gpu_normal_map_programs.h"

#include <cmath>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

enum class NormalFilter { Height, Sobel, Engrave, SobelEngrave, Renormalise };

void encodeNormal(float x, float y, float z, float* out) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length >= 1.1920929e-7f)) {
        x = 0.0f, y = 0.0f, z = 1.0f;
    } else {
        x /= length, y /= length, z /= length;
    }
    out[0] = x * 0.5f + 0.5f;
    out[1] = y * 0.5f + 0.5f;
    out[2] = z * 0.5f + 0.5f;
}

// (s / 4) / 255 for each whole s from 0 to 1020: a channel of a filtered 8-bit read whose sum is s
// (Sampler::sampleRow2DSums), as the sampler divides it.
const float* quarterUnits() {
    static const struct Table {
        float v[1021];
        Table() {
            for (uint32_t s = 0; s < 1021; ++s) v[s] = float(s) * 0.25f / 255.0f;
        }
    } table;
    return table.v;
}

// The reads of a run whose pixels step one texel along a row: the three tap columns of pixel i
// are samples i, i + 1 and i + 2 of a row of n + 2 samples from u - du in steps of du, so each of
// the three tap rows is one such row read once and shared by the pixels' taps. Per row, the
// height (r + g + b) / 3 of each sample, and the alpha of the middle row's. False when the
// coordinates are not such a row (checked on the very values the taps would read) or the sampler
// cannot read it so; the taps are then read one by one.
template <uint32_t Run>
bool sharedTapRows(const Sampler& source, const float (*uv)[4], uint32_t n, float du, float dv,
                   float (*heights)[Run + 2], float* alpha) {
    const float u0 = uv[0][0] + float(-1) * du;
    const float v = uv[0][1];
    for (uint32_t i = 0; i < n; ++i) {
        if (!(uv[i][1] == v)) return false;
        for (uint32_t c = 0; c < 3; ++c)
            if (!(uv[i][0] + float(int32_t(c) - 1) * du == u0 + du * float(i + c))) return false;
    }
    const float* units = quarterUnits();
    uint16_t sums[Run + 2][4];
    float others[Run + 2][4];
    for (int r = 0; r < 3; ++r) {
        if (!source.sampleRow2DSums(u0, v + float(r - 1) * dv, du, 0.0f, n + 2, sums, others)) return false;
        for (uint32_t j = 0; j < n + 2; ++j) {
            float t[4];
            if (sums[j][0] == Sampler::kNoSum) {
                for (int k = 0; k < 4; ++k) t[k] = others[j][k];
            } else {
                for (int k = 0; k < 4; ++k) t[k] = units[sums[j][k]];
            }
            heights[r][j] = (t[0] + t[1] + t[2]) / 3.0f;
            if (r == 1 && j >= 1 && j <= n) alpha[j - 1] = t[3];
        }
    }
    return true;
}

// A program that reads s0 at TEXCOORD0 and the first `Constants` float constants.
template <uint32_t Constants>
class SourceProgram : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return Constants; }
    bool mayDiscard() const override { return false; }
};

template <NormalFilter F>
class NormalMapProgram final : public SourceProgram<1> {
public:
    // The span goes in runs of up to kRun pixels. A run whose pixels step one texel along a row
    // (a quad over a target of the source's size) reads its three tap rows once each
    // (sharedTapRows); any other run reads each of its ten taps (the centre and the 3 x 3
    // neighbourhood) with one sampleSpan2D over the run. Both give what sample2D gives each tap.
    static constexpr uint32_t kRun = 64;

    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float k = ctx.floatConstants ? ctx.floatConstants[0][0] : 0.0f;
        const float* size = source ? source->levelSize() : nullptr;
        const float du = size && size[0] > 0.0f ? 1.0f / size[0] : 0.0f;
        const float dv = size && size[1] > 0.0f ? 1.0f / size[1] : 0.0f;
        float tc[kRun][4];
        float centre[kRun][4];
        // Heights of the 3 x 3 neighbourhood, h[row * 3 + column][pixel] with row 0 above.
        float h[9][kRun];
        float texel[kRun][4];
        // Shared reads: the heights of each tap row's n + 2 samples and the centres' alphas.
        float rows[3][kRun + 2];
        float alpha[kRun];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = span.count - base < kRun ? span.count - base : kRun;
            const float(*uv)[4] = span.values[VaryingTexCoord0] + base;
            if constexpr (F != NormalFilter::Renormalise) {
                if (source && sharedTapRows<kRun>(*source, uv, n, du, dv, rows, alpha)) {
                    for (uint32_t i = 0; i < n; ++i) {
                        for (int r = 0; r < 3; ++r)
                            for (int c = 0; c < 3; ++c) h[r * 3 + c][i] = rows[r][i + c];
                        centre[i][3] = alpha[i];
                    }
                    writeNormals(h, centre, n, k, colours + base);
                    continue;
                }
            }
            for (uint32_t i = 0; i < n; ++i) {
                tc[i][0] = uv[i][0], tc[i][1] = uv[i][1], tc[i][2] = 0.0f, tc[i][3] = 0.0f;
                centre[i][0] = 0.5f, centre[i][1] = 0.5f, centre[i][2] = 1.0f, centre[i][3] = 1.0f;
            }
            if (source) source->sampleSpan2D(tc, n, 0.0f, centre);
            if constexpr (F == NormalFilter::Renormalise) {
                for (uint32_t i = 0; i < n; ++i) {
                    colours[base + i][3] = centre[i][3];
                    encodeNormal(centre[i][0] * 2.0f - 1.0f, centre[i][1] * 2.0f - 1.0f, centre[i][2] * 2.0f - 1.0f,
                                 colours[base + i]);
                }
                continue;
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    for (uint32_t i = 0; i < n; ++i) {
                        tc[i][0] = uv[i][0] + float(c - 1) * du, tc[i][1] = uv[i][1] + float(r - 1) * dv;
                        texel[i][0] = texel[i][1] = texel[i][2] = 0.0f, texel[i][3] = 1.0f;
                    }
                    if (source) source->sampleSpan2D(tc, n, 0.0f, texel);
                    for (uint32_t i = 0; i < n; ++i) h[r * 3 + c][i] = (texel[i][0] + texel[i][1] + texel[i][2]) / 3.0f;
                }
            }
            writeNormals(h, centre, n, k, colours + base);
        }
    }

private:
    // The normals of n pixels from their heights (h[row * 3 + column][pixel]) and alphas.
    static void writeNormals(const float (*h)[kRun], const float (*centre)[4], uint32_t n, float k,
                             float (*colours)[4]) {
        for (uint32_t i = 0; i < n; ++i) {
            float dx, dy;
            if constexpr (F == NormalFilter::Sobel || F == NormalFilter::SobelEngrave) {
                dx = ((h[2][i] + 2.0f * h[5][i] + h[8][i]) - (h[0][i] + 2.0f * h[3][i] + h[6][i])) / 8.0f;
                dy = ((h[6][i] + 2.0f * h[7][i] + h[8][i]) - (h[0][i] + 2.0f * h[1][i] + h[2][i])) / 8.0f;
            } else {
                dx = (h[5][i] - h[3][i]) / 2.0f;
                dy = (h[7][i] - h[1][i]) / 2.0f;
            }
            const float sign = F == NormalFilter::Engrave || F == NormalFilter::SobelEngrave ? -1.0f : 1.0f;
            colours[i][3] = centre[i][3];
            encodeNormal(-sign * k * dx, sign * k * dy, 1.0f, colours[i]);
        }
    }
};

// The reads of a run along a row at even steps as one sampleRow2D, when that reads the level and
// filter sample2D reads at `lod` and the steps land on the very coordinates of the run: the same
// values as sample2D at each. False (nothing written) otherwise.
bool evenRowReads(const Sampler& source, const float (*uv)[4], uint32_t n, float lod, float (*out)[4]) {
    if (n < 2) return false;
    const Sampler::Levels at = source.levelsAt(lod), row = source.levelsAt(0.0f);
    if (at.level != row.level || at.linear != row.linear || at.nextWeight != 0.0f || row.nextWeight != 0.0f)
        return false;
    const float u0 = uv[0][0], v = uv[0][1], du = uv[1][0] - uv[0][0];
    for (uint32_t i = 0; i < n; ++i)
        if (!(uv[i][1] == v) || !(u0 + du * float(i) == uv[i][0])) return false;
    source.sampleRow2D(u0, v, du, 0.0f, n, out);
    return true;
}

class TargetMipProgram final : public SourceProgram<3> {
public:
    // The span goes in runs of up to kRun pixels, each read as one row where it can be
    // (evenRowReads), else pixel by pixel.
    static constexpr uint32_t kRun = 64;

    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        static const float kNoConstants[3][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNoConstants;
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float t = c[2][0];
        float read[kRun][4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = span.count - base < kRun ? span.count - base : kRun;
            const float(*uv)[4] = span.values[VaryingTexCoord0] + base;
            if (!source || !evenRowReads(*source, uv, n, c[0][0], read)) {
                for (uint32_t i = 0; i < n; ++i) {
                    read[i][0] = read[i][1] = read[i][2] = 0.0f, read[i][3] = 1.0f;
                    if (source) source->sample2D(uv[i][0], uv[i][1], c[0][0], read[i]);
                }
            }
            for (uint32_t i = 0; i < n; ++i) {
                const float* s = read[i];
                float* out = colours[base + i];
                if (!(t > 0.0f)) {
                    for (int k = 0; k < 4; ++k) out[k] = s[k];
                    continue;
                }
                float v[3];
                for (int k = 0; k < 3; ++k) {
                    const float d = s[k] * 2.0f - 1.0f;
                    v[k] = d + (c[1][k] - d) * t;
                }
                encodeNormal(v[0], v[1], v[2], out);
                out[3] = s[3] + (c[1][3] - s[3]) * t;
            }
        }
    }
};

template <NormalFilter F>
constexpr BuiltinProgram program(std::string_view name) {
    return {name, ShaderStage::Pixel, nullptr, &pixelSingleton<NormalMapProgram<F>>};
}

constexpr BuiltinProgram kPrograms[] = {
    program<NormalFilter::Height>(kNormalMapHeightPS),
    program<NormalFilter::Sobel>(kNormalMapSobelPS),
    program<NormalFilter::Engrave>(kNormalMapEngravePS),
    program<NormalFilter::SobelEngrave>(kNormalMapSobelEngravePS),
    program<NormalFilter::Renormalise>(kNormalMapRenormalisePS),
    {kTargetMipPS, ShaderStage::Pixel, nullptr, &pixelSingleton<TargetMipProgram>},
};

}  // namespace

std::span<const BuiltinProgram> normalMapPrograms() { return kPrograms; }

bool addNormalMapProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kPrograms) {
        if (p.name != name) continue;
        w.addConstant(samplerConstant("Source", 0));
        if (name == kTargetMipPS) {
            w.addConstant(floatConstant("MipSourceLevel", 0, 1, 4));
            w.addConstant(floatConstant("MipBlendColour", 1, 1, 4));
            w.addConstant(floatConstant("MipBlendFactor", 2, 1, 4));
        } else {
            w.addConstant(floatConstant("NormalMapFilter", 0, 1, 4));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
