/*
 * Shades a television-style noise effect: a screen picture bent or rolled by a shock, tinted by a
 * tiling noise texture and darkened by a tiling mask. A draw first turns its registers into a
 * TVNoiseSetup, which holds the two colour matrices. Rows then pass through tvNoiseRow, which
 * finds blanked pixels and reads the picture, and end in tvNoiseCombine, which adds noise,
 * multiplies by the mask and clamps. Rectangles without a shock can skip tvNoiseRow and have the
 * picture read in one call, after which tvNoiseCombine works on the output in place. The scratch
 * buffers are thread-local, so the program object itself holds no state between calls.
 */
#include "os/gpu/gpu_filter3_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/gpu/gpu_filter_rows.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

// Stands in for a single register: whatever index filter3Register is asked for without a constant
// block, it answers these same four zeros.
constexpr float kFilter3NoConstants[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The result points into the context's own registers, so whatever keeps it must not outlive the
// context.
const float* filter3Register(const ProgramContext& ctx, uint32_t r) {
    return ctx.floatConstants ? ctx.floatConstants[r] : kFilter3NoConstants;
}

// Level-0 texels of a texture read with wrapped indices: straight from 8-bit ARGB texels, else
// through the sampler at the texel centres.
class WrappedTexels {
public:
    // Without a sampler the size stays 1 x 1 and no bytes are held, but at() and readRow() would
    // still go to the sampler, so callers ask bound() first. Sizes are raised to at least 1
    // because they are divisors in the wrapping.
    explicit WrappedTexels(const Sampler* s) : s_(s) {
        if (!s) return;
        const float* size = s->levelSize();
        w_ = std::max(1, int32_t(size[0]));
        h_ = std::max(1, int32_t(size[1]));
        bits_ = s->plainArgbLevel0(&pitch_, &xrgb_);
    }
    bool bound() const { return s_ != nullptr; }
    // Texel row y (wrapped) of plain 8-bit texels, B, G, R, A bytes; null for other textures.
    const uint8_t* row(int32_t y) const {
        if (!bits_) return nullptr;
        // The % operator keeps the sign of its left side, so a negative row needs h_ added: with 4
        // rows, row -1 gives -1 and then 3.
        y %= h_;
        if (y < 0) y += h_;
        return bits_ + size_t(y) * pitch_;
    }
    bool xrgb() const { return xrgb_; }
    // Every texel of row y (wrapped), through the row reader when the texels are not plain.
    void readRow(int32_t y, float (*out)[4]) const {
        if (const uint8_t* r = row(y)) {
            for (int32_t x = 0; x < w_; ++x) {
                const uint8_t* t = r + size_t(x) * 4;
                out[x][0] = t[2] * (1.0f / 255.0f);
                out[x][1] = t[1] * (1.0f / 255.0f);
                out[x][2] = t[0] * (1.0f / 255.0f);
                out[x][3] = xrgb_ ? 1.0f : t[3] * (1.0f / 255.0f);
            }
            return;
        }
        y %= h_;
        if (y < 0) y += h_;
        // Starting half a texel in and stepping one texel width puts every read on a texel centre,
        // where a filtering sampler has no neighbour to blend in.
        s_->sampleRow2D(0.5f / float(w_), (float(y) + 0.5f) / float(h_), 1.0f / float(w_), 0.0f, uint32_t(w_), out);
    }
    int32_t wrapX(int32_t x) const {
        x %= w_;
        return x < 0 ? x + w_ : x;
    }
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    void at(int32_t x, int32_t y, float out[4]) const {
        x %= w_;
        y %= h_;
        if (x < 0) x += w_;
        if (y < 0) y += h_;
        if (bits_) {
            const uint8_t* t = bits_ + size_t(y) * pitch_ + size_t(x) * 4;
            out[0] = t[2] * (1.0f / 255.0f);
            out[1] = t[1] * (1.0f / 255.0f);
            out[2] = t[0] * (1.0f / 255.0f);
            out[3] = xrgb_ ? 1.0f : t[3] * (1.0f / 255.0f);
            return;
        }
        s_->sample2D((float(x) + 0.5f) / float(w_), (float(y) + 0.5f) / float(h_), 0.0f, out);
    }

private:
    const Sampler* s_ = nullptr;
    int32_t w_ = 1, h_ = 1;
    const uint8_t* bits_ = nullptr;
    size_t pitch_ = 0;
    bool xrgb_ = false;
};

// Limiting the value before the cast keeps it inside int32_t, where an out-of-range cast would be
// undefined. The limit also leaves room for adding a row or column number afterwards. Negative
// values round down: -0.25 gives -1.
int32_t floorIndex(float v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::floor(std::clamp(v, -1.0e8f, 1.0e8f)));
}

// The TV noise's settings of one draw, with the colour round trip folded into two matrices:
// rgb = A p + B (n - 0.5), A = M^-1 diag(Y scale, chroma scale, chroma scale) M and B = M^-1
// diag(2P, 2Q, 2Q) (M the YCbCr matrix of the header).
struct TVNoiseSetup {
    // These point at the registers themselves, not at copies, so a setup lives no longer than the
    // draw's context.
    const float *c0, *c1, *c2, *c3, *c4, *c5;
    float a[3][3], b[3][3];
    float texel[2] = {0.0f, 0.0f};
    uint32_t step = 1;
    float lines = 1.0f;
    explicit TVNoiseSetup(const ProgramContext& ctx, const Sampler* picture)
        : c0(filter3Register(ctx, 0)), c1(filter3Register(ctx, 1)), c2(filter3Register(ctx, 2)),
          c3(filter3Register(ctx, 3)), c4(filter3Register(ctx, 4)), c5(filter3Register(ctx, 5)) {
        static constexpr float m[3][3] = {{0.299f, 0.587f, 0.114f},
                                          {0.564f * -0.299f, 0.564f * -0.587f, 0.564f * (1.0f - 0.114f)},
                                          {0.713f * (1.0f - 0.299f), 0.713f * -0.587f, 0.713f * -0.114f}};
        static constexpr float inv[3][3] = {{1.0f, 0.0f, 1.402f}, {1.0f, -0.344f, -0.714f}, {1.0f, 1.772f, 0.0f}};
        const float scale[3] = {c1[2], c1[3], c1[3]}, noise[3] = {2.0f * c1[0], 2.0f * c1[1], 2.0f * c1[1]};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // One entry of inv x diag(scale) x m. With both scales 1 the product is close to
                // the identity but not exact, since the rounded constants give for instance 1.402
                // x 0.713 = 0.9996 for the red difference.
                float sum = 0.0f;
                for (int k = 0; k < 3; ++k) sum += inv[r][k] * scale[k] * m[k][c];
                a[r][c] = sum;
                b[r][c] = inv[r][c] * noise[c];
            }
        if (picture) {
            const float* size = picture->levelSize();
            texel[0] = 1.0f / std::max(1.0f, size[0]);
            texel[1] = 1.0f / std::max(1.0f, size[1]);
        }
        // Turns the detail value into a block width: 2.4 gives lround(3.4) = 3 columns, while 0.3
        // gives 1, which means no blocks. The upper bound is 64 columns, and zero, negative or
        // non-finite values keep the default of 1.
        if (std::isfinite(c3[2]) && c3[2] > 0.0f) step = uint32_t(std::clamp(std::lround(1.0f + c3[2]), 1l, 64l));
        // A divisor in tvNoiseCombine, hence never below 1. A size of 2 makes each mask texel
        // cover two pixels.
        lines = std::max(1.0f, std::isfinite(c2[2]) ? c2[2] : 1.0f);
    }
    bool shocked() const { return c3[0] != 0.0f || c3[1] != 0.0f || step > 1; }
    // The extra texel in the span makes up for c0 lying half a texel inside at both ends. For a
    // 4-texel picture with c0 from 0.125 to 0.875 the span is 0.75 + 0.25 = 1, so x = 0.25, the
    // second pixel's left edge, lands on 0.375, the centre of texel 1.
    float mapU(float x) const { return c0[0] + x * (c0[2] - c0[0] + texel[0]); }
    float mapV(float y) const { return c0[1] + y * (c0[3] - c0[1] + texel[1]); }
};

// A period above 1 leaves a gap between 1 and the period that callers treat as blank. With period
// 1.1, a = -0.05 becomes 1.05 and is blank, and a = 1.15 becomes 0.05 and is picture again. With a
// period of 1 or less the value is clamped, so it can't land in a blank.
float tvWrap(float a, float period) {
    if (!(period > 1.0f) || !std::isfinite(a)) return std::clamp(std::isfinite(a) ? a : 0.0f, 0.0f, 1.0f);
    return a - period * std::floor(a / period);
}

// One row of n pixels: the picture colours p (may be out), the blank marks, the noise and
// mask texels of the target row y from column x0, the mask column from s0 stepping ds. Per
// row, each noise texel's term B (n - 0.5) and each mask texel's factor are tabled first.
void tvNoiseCombine(const TVNoiseSetup& t, const WrappedTexels& noise, const WrappedTexels& mask, int32_t x0,
                    int32_t y, float s0, float ds, float tRow, uint32_t n, const float (*p)[4], const uint8_t* blank,
                    float (*out)[4]) {
    // The noise offsets are fractions of the texture size, floored to whole texels so that the
    // noise is moved without being blended.
    const int32_t ox = noise.bound() ? floorIndex(t.c2[0] * float(noise.width())) : 0;
    const int32_t oy = noise.bound() ? floorIndex(t.c2[1] * float(noise.height())) : 0;
    const float alpha = t.c2[3], keep = 1.0f - alpha;
    // The half added before the division keeps a coordinate that lies a rounding error below a
    // texel edge from falling into the texel before. With 4 mask rows and lines = 2, rows at t =
    // 0, 0.25, 0.5 and 0.75 pick mask rows 0, 0, 1 and 1.
    const int32_t my = mask.bound() ? floorIndex((tRow * float(mask.height()) + 0.5f) / t.lines) : 0;
    const int32_t nw = noise.bound() ? noise.width() : 1, mw = mask.bound() ? mask.width() : 1;
    // One buffer holds both tables, the noise part first. The table pointers are taken after the
    // resize because growing the vector can move its storage.
    thread_local std::vector<float> tables;
    tables.resize(size_t(nw + mw) * 4);
    float(*noiseTerm)[4] = reinterpret_cast<float(*)[4]>(tables.data());
    float(*maskFactor)[4] = noiseTerm + nw;
    if (noise.bound())
        noise.readRow(y + oy, noiseTerm);
    else
        noiseTerm[0][0] = noiseTerm[0][1] = noiseTerm[0][2] = 0.5f;
    for (int32_t x = 0; x < nw; ++x) {
        const float* c = noiseTerm[x];
        // The differences are copied out first because the next line writes its results over the
        // very texel they come from.
        const float d[3] = {c[0] - 0.5f, c[1] - 0.5f, c[2] - 0.5f};
        for (int r = 0; r < 3; ++r) noiseTerm[x][r] = t.b[r][0] * d[0] + t.b[r][1] * d[1] + t.b[r][2] * d[2];
        // A zero term here and a factor of 1 in the mask table let the four-lane code run alpha
        // through the same sum and product without changing it.
        noiseTerm[x][3] = 0.0f;
    }
    for (int32_t x = 0; x < mw; ++x) {
        float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (mask.bound()) {
            mask.at(x, my, c);
            // Alpha 0 leaves the factor at 1 whatever the mask holds, and alpha 1 uses the mask
            // texel alone. With alpha 0.5 a black mask texel gives 0.5.
            for (int k = 0; k < 3; ++k) c[k] = keep + alpha * c[k];
        }
        std::copy(c, c + 3, maskFactor[x]);
        maskFactor[x][3] = 1.0f;
    }
    // The noise column steps by one texel a pixel, the mask's by its own step: both kept
    // wrapped as they go.
    int32_t nx = noise.bound() ? noise.wrapX(x0 + ox) : 0;
    const float invLines = 1.0f / t.lines;
    // The mask column is the same formula as the mask row above, split into a start and a step per
    // pixel.
    const float mBase = (s0 * float(mw) + 0.5f) * invLines, mStep = ds * float(mw) * invLines;
    int32_t mLast = floorIndex(mBase);
    int32_t mx = mask.bound() ? mask.wrapX(mLast) : 0;
    // When no index can be negative or large, a plain cast gives the same result as floorIndex and
    // is cheaper. A NaN in the base or step fails these comparisons and so takes the careful path.
    const bool plainSteps = mBase >= 0.0f && mStep >= 0.0f && mStep <= 1.0f && mBase + mStep * float(n) < 1.0e7f;
#if defined(__SSE2__)
    const __m128 a0 = _mm_setr_ps(t.a[0][0], t.a[1][0], t.a[2][0], 0.0f);
    const __m128 a1 = _mm_setr_ps(t.a[0][1], t.a[1][1], t.a[2][1], 0.0f);
    const __m128 a2 = _mm_setr_ps(t.a[0][2], t.a[1][2], t.a[2][2], 0.0f);
    const __m128 a3 = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
#endif
    for (uint32_t i = 0; i < n; ++i) {
        if (i) {
            if (++nx == nw) nx = 0;
            const int32_t idx = plainSteps ? int32_t(mBase + mStep * float(i)) : floorIndex(mBase + mStep * float(i));
            // Only the change of the unwrapped index is added, so the wrapped column follows it
            // with the small loops below instead of a division per pixel.
            mx += idx - mLast;
            mLast = idx;
            while (mx >= mw) mx -= mw;
            while (mx < 0) mx += mw;
        }
        float* o = out[i];
        // Blanked pixels get neither noise nor mask and p is not read for them. The test sits
        // after the column stepping, so the pixels behind a blank still meet their own noise and
        // mask texels.
        if (blank && blank[i]) {
            const bool vertical = blank[i] == 2;
            for (int k = 0; k < 3; ++k) o[k] = vertical ? std::clamp(t.c5[k], 0.0f, 1.0f) : 0.0f;
            o[3] = 1.0f;
            continue;
        }
#if defined(__SSE2__)
        // The whole pixel is loaded before anything is stored, which is what allows p and out to
        // be the same memory.
        const __m128 c = _mm_loadu_ps(p[i]);
        // Each shuffle spreads one channel over the four lanes and multiplies it by a column of
        // the matrix. The fourth column is (0, 0, 0, 1), so alpha passes through alone.
        __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, _mm_shuffle_ps(c, c, 0x00)), _mm_mul_ps(a1, _mm_shuffle_ps(c, c, 0x55))),
                              _mm_add_ps(_mm_mul_ps(a2, _mm_shuffle_ps(c, c, 0xAA)), _mm_mul_ps(a3, _mm_shuffle_ps(c, c, 0xFF))));
        v = _mm_mul_ps(_mm_add_ps(v, _mm_loadu_ps(noiseTerm[nx])), _mm_loadu_ps(maskFactor[mx]));
        // max(0, v) first: a NaN comes out 0.
        _mm_storeu_ps(o, _mm_min_ps(one, _mm_max_ps(v, zero)));
#else
        const float c[4] = {p[i][0], p[i][1], p[i][2], p[i][3]};
        for (int r = 0; r < 3; ++r) {
            const float v = (t.a[r][0] * c[0] + t.a[r][1] * c[1] + t.a[r][2] * c[2] + noiseTerm[nx][r]) * maskFactor[mx][r];
            // The argument order matters: std::max(0, v) returns its first argument when the
            // comparison with a NaN fails, so a NaN ends as 0.
            o[r] = std::min(1.0f, std::max(0.0f, v));
        }
        o[3] = std::min(1.0f, std::max(0.0f, c[3]));
#endif
    }
}

// One row segment: the quad's coordinates tc at its first pixel (target column x0, row y) and
// their step along the row.
void tvNoiseRow(const TVNoiseSetup& t, const Sampler* picture, const WrappedTexels& noise, const WrappedTexels& mask,
                const float tc[4], const float step[4], int32_t x0, int32_t y, uint32_t n, float (*out)[4]) {
    thread_local std::vector<float> scratch;
    thread_local std::vector<uint8_t> marks;
    scratch.resize(size_t(n) * 4);
    marks.assign(n, 0);
    float(*p)[4] = reinterpret_cast<float(*)[4]>(scratch.data());
    constexpr float kTwoPi = 6.28318530718f;
    // The bend is worked out once from the first pixel's v, so v has to be constant along the
    // segment. Testing the strength first keeps a non-finite phase in c3[3] from turning an unused
    // shock into NaN.
    const float shift = t.c3[0] != 0.0f ? t.c3[0] * std::sin(kTwoPi * (4.0f * tc[1] + t.c3[3])) : 0.0f;
    // A result above 1 puts the entire row in the vertical blank. The picture buffer is then left
    // unfilled, which works because every mark is 2 and tvNoiseCombine skips p for marked pixels.
    const float py = tvWrap(tc[1] + t.c3[1], t.c4[1]);
    if (py > 1.0f) {
        marks.assign(n, 2);
        tvNoiseCombine(t, noise, mask, x0, y, tc[2], step[2], tc[3], n, p, marks.data(), out);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const float x = tc[0] + step[0] * float(i) + shift;
        if ((x < 0.0f || x > 1.0f) && tvWrap(x, t.c4[0]) > 1.0f) marks[i] = 1;
    }
    const float v = t.mapV(py);
    if (!picture) {
        for (uint32_t i = 0; i < n; ++i) p[i][0] = p[i][1] = p[i][2] = 0.0f, p[i][3] = 1.0f;
    } else if (t.step == 1) {
        // The step is scaled by the same span as in mapU, because the mapping is affine and a
        // constant step in u stays constant in the picture.
        picture->sampleRow2D(t.mapU(tc[0] + shift), v, step[0] * (t.c0[2] - t.c0[0] + t.texel[0]), 0.0f, n, p);
    } else {
        // Blocks of `step` target columns take the colour of their first column: the first
        // columns read along the row, one texel read a block.
        const int32_t s = int32_t(t.step);
        // Rounds x0 down to a multiple of s, for negative columns too: x0 = 5 with s = 4 gives 4,
        // and x0 = -3 gives -4. Blocks are therefore fixed to the target's columns, wherever a
        // segment happens to start.
        const int32_t first = x0 - ((x0 % s) + s) % s;
        // Rounds up so that a partly covered last block counts. Columns 5 to 10 with s = 4 give (5
        // + 6 - 4 + 3) / 4 = 2, the blocks 4-7 and 8-11.
        const uint32_t blocks = uint32_t((x0 + int32_t(n) - first + s - 1) / s);
        thread_local std::vector<float> blockScratch;
        blockScratch.resize(size_t(blocks) * 4);
        float(*b)[4] = reinterpret_cast<float(*)[4]>(blockScratch.data());
        const float ku = t.c0[2] - t.c0[0] + t.texel[0];
        // The first block can begin left of the segment, so the start coordinate is moved back by
        // first - x0 pixels. Two segments sharing a block thus read the same colour for it.
        picture->sampleRow2D(t.mapU(tc[0] + step[0] * float(first - x0) + shift), v, step[0] * float(s) * ku, 0.0f,
                             blocks, b);
        for (uint32_t i = 0; i < n; ++i) std::copy(b[(x0 + int32_t(i) - first) / s], b[(x0 + int32_t(i) - first) / s] + 4, p[i]);
    }
    tvNoiseCombine(t, noise, mask, x0, y, tc[2], step[2], tc[3], n, p, marks.data(), out);
}

class TVNoiseProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 7u; }
    uint32_t floatConstantsRead() const override { return 6; }
    bool shadesRects() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        if (span.count == 0) return;
        const Sampler* picture = ctx.samplers ? ctx.samplers[0] : nullptr;
        const TVNoiseSetup t(ctx, picture);
        const WrappedTexels noise(ctx.samplers ? ctx.samplers[1] : nullptr);
        const WrappedTexels mask(ctx.samplers ? ctx.samplers[2] : nullptr);
        const float(*tc)[4] = span.values[VaryingTexCoord0];
        const uint32_t last = span.count - 1;
        float step[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The per-pixel step is taken from the two ends of the span, and a single pixel gets 0
        // instead of a division by zero.
        for (int k = 0; k < 4; ++k) step[k] = last ? (tc[last][k] - tc[0][k]) / float(last) : 0.0f;
        tvNoiseRow(t, picture, noise, mask, tc[0], step, span.x, span.y, span.count, colours);
    }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const uint32_t tcv = VaryingTexCoord0;
        // Rows must keep v and t, columns u and s.
        if (rect.ddx[tcv][1] != 0.0f || rect.ddx[tcv][3] != 0.0f || rect.ddy[tcv][0] != 0.0f ||
            rect.ddy[tcv][2] != 0.0f)
            return false;
        const Sampler* picture = ctx.samplers ? ctx.samplers[0] : nullptr;
        const TVNoiseSetup t(ctx, picture);
        const WrappedTexels noise(ctx.samplers ? ctx.samplers[1] : nullptr);
        const WrappedTexels mask(ctx.samplers ? ctx.samplers[2] : nullptr);
        const uint32_t w = uint32_t(rect.x1 - rect.x0), h = uint32_t(rect.y1 - rect.y0);
        if (!t.shocked() && picture) {
            // The whole picture at once through the row reader: the quad's coordinates mapped
            // onto the viewport's texels (an affine map of TEXCOORD0).
            PixelRect mapped = rect;
            // The same mapping as mapU and mapV, written as a factor on the start and the
            // gradients so the whole rectangle can be sampled in one call.
            const float ku = t.c0[2] - t.c0[0] + t.texel[0], kv = t.c0[3] - t.c0[1] + t.texel[1];
            mapped.at[tcv][0] = t.c0[0] + rect.at[tcv][0] * ku;
            mapped.ddx[tcv][0] = rect.ddx[tcv][0] * ku;
            mapped.at[tcv][1] = t.c0[1] + rect.at[tcv][1] * kv;
            mapped.ddy[tcv][1] = rect.ddy[tcv][1] * kv;
            // If the reader declines, control falls through to the row loop below, which writes
            // every row itself.
            if (filter_rows::sampleRect(picture, mapped, tcv, out)) {
                for (uint32_t r = 0; r < h; ++r) {
                    const float tRow = rect.at[tcv][3] + rect.ddy[tcv][3] * float(r);
                    tvNoiseCombine(t, noise, mask, rect.x0, rect.y0 + int32_t(r), rect.at[tcv][2], rect.ddx[tcv][2],
                                   tRow, w, out + size_t(r) * w, nullptr, out + size_t(r) * w);
                }
                return true;
            }
        }
        // The v and t entries are 0 because the test at the top has already refused rectangles
        // where they change along a row.
        const float step[4] = {rect.ddx[tcv][0], 0.0f, rect.ddx[tcv][2], 0.0f};
        for (uint32_t r = 0; r < h; ++r) {
            float tc[4];
            for (int k = 0; k < 4; ++k) tc[k] = rect.at[tcv][k] + rect.ddy[tcv][k] * float(r);
            tvNoiseRow(t, picture, noise, mask, tc, step, rect.x0, rect.y0 + int32_t(r), w, out + size_t(r) * w);
        }
        return true;
    }
};

constexpr BuiltinProgram kFilter3ProgramTable[] = {
    {kTVNoisePS, ShaderStage::Pixel, nullptr, &pixelSingleton<TVNoiseProgram>},
};

}  // namespace

// The span refers to a table with static storage, so it stays valid for the whole run.
std::span<const BuiltinProgram> filter3Programs() {
    return kFilter3ProgramTable;
}

bool addFilter3ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kTVNoisePS) {
        w.addConstant(samplerConstant("Source", 0));
        w.addConstant(samplerConstant("Noise", 1));
        w.addConstant(samplerConstant("Mask", 2));
        w.addConstant(floatConstant("BlurTaps", 0, 1, 4));
        // Five registers from c1 on, which together with c0 make up the six that
        // floatConstantsRead reports.
        w.addConstant(floatConstant("TVNoise", 1, 1, 4, 5));
        return true;
    }
    return false;
}

}  // namespace gpu
