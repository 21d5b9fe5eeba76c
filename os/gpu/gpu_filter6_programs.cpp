/*
 * Software pixel programs that turn a scene's depth into ambient occlusion or bounced light, plus
 * the blur that smooths such a map. A program derives from Filter6Program and supplies two static
 * functions: prepare, run once per span or rectangle, and shadePixel, run per pixel on the
 * constants and samplers gathered in Filter6Inputs. Both are templates over the way texels are
 * read, so the one body of arithmetic serves the sampler path and the direct path and must give
 * equal bits on both. kFilter6ProgramTable ties the program names to their instances, and
 * addFilter6ProgramConstants declares the constants and samplers for those same names.
 */
#include "os/gpu/gpu_filter6_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

// Stands in when a context carries no float constants, so the programs can index any register
// below kPixelConstantRegisters without a null test.
constexpr float kFilter6NoConstants[kPixelConstantRegisters][4] = {};

// The result points to rows of four floats. It borrows the context's array or the static zeros, so
// it must not outlive the context's constants.
const float (*filter6Registers(const ProgramContext& ctx))[4] {
    return ctx.floatConstants ? ctx.floatConstants : kFilter6NoConstants;
}

// The slot number is not checked here, so the caller must stay within the context's sampler array;
// Filter6Inputs asks for slots 0 to 4. Null is an ordinary result and every read below copes with
// it.
const Sampler* filter6Sampler(const ProgramContext& ctx, uint32_t s) {
    return ctx.samplers ? ctx.samplers[s] : nullptr;
}

// One read; (0, 0, 0, 1) without a texture or at a coordinate that is no number.
void filter6Read(const Sampler* s, float u, float v, float out[4]) {
    if (!s || !std::isfinite(u) || !std::isfinite(v)) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    s->sample2D(u, v, 0.0f, out);
}

float filter6Red(const Sampler* s, float u, float v) {
    float c[4];
    filter6Read(s, u, v, c);
    return c[0];
}

// The reads of one sampler as the programs take them: through the sampler (SamplerReads, the
// pixel-by-pixel form), or straight from the texels of level 0 where the texture is R32F or 8-bit
// ARGB of one level read with point or linear filtering and any addressing but the border
// (TexelReads, the rectangle form; other textures through the sampler). A texel read straight
// takes the operations sample2D takes (the same split of the coordinate, the same addressing,
// a (1 - f) + b f per axis, 8-bit values divided by 255 last), so both give the same bits.
class SamplerReads {
public:
    explicit SamplerReads(const Sampler* s = nullptr) : s_(s) {}
    const Sampler* sampler() const { return s_; }
    const float* levelSize() const { return s_ ? s_->levelSize() : nullptr; }
    float red(float u, float v) const { return filter6Red(s_, u, v); }
    void rgba(float u, float v, float out[4]) const { filter6Read(s_, u, v, out); }
    // The red of a read at the centre of texel (tx, ty) of a level of the given size.
    float centreRed(float tx, float ty, const float* size) const {
        return red((tx + 0.5f) / size[0], (ty + 0.5f) / size[1]);
    }

private:
    const Sampler* s_;
};

// A null bits_ is the one sign that direct reading is off: red and rgba then go through s_. It is
// therefore set only once the format has been accepted. The object borrows the texture's memory
// and copies nothing, so it is good only while the texture stays in place, which is why one is
// built anew for a span or rectangle.
class TexelReads {
public:
    TexelReads() = default;
    const Sampler* sampler() const { return s_; }
    // s_ is stored before any early return, so a texture turned down here can still be read
    // through its sampler.
    explicit TexelReads(const Sampler* s) : s_(s) {
        if (!s || s->levelCount() != 1) return;
        const SamplerState& st = s->state();
        // Border addressing can yield a colour that is in no texel, which an index into the
        // level's memory cannot express.
        if (st.addressU == TextureAddress::Border || st.addressV == TextureAddress::Border) return;
        size_t pitch = 0;
        bool xrgb = false;
        // The float format is tried first and the 8-bit one only if that fails; argb_ records
        // which of the two bits_ points to and so how each 4-byte texel is decoded.
        const uint8_t* bits = s->plainR32FLevel0(&pitch);
        if (!bits) {
            bits = s->plainArgbLevel0(&pitch, &xrgb);
            if (!bits) return;
            argb_ = true;
            xrgb_ = xrgb;
        }
        bits_ = bits;
        pitch_ = pitch;
        const float* size = s->levelSize();
        size_[0] = size[0];
        size_[1] = size[1];
        w_ = int32_t(size[0]);
        h_ = int32_t(size[1]);
        // An empty level has no texel for any index to land on, so direct reading is switched off
        // again.
        if (w_ <= 0 || h_ <= 0) {
            bits_ = nullptr;
            return;
        }
        au_ = st.addressU;
        av_ = st.addressV;
        // The filter is settled once for all reads: the minifying one when the level bias is above
        // 0, the magnifying one otherwise. Filters numbered at or above Linear are all treated as
        // linear.
        linear_ = uint32_t(st.mipLodBias > 0.0f ? st.minFilter : st.magFilter) >= uint32_t(TextureFilter::Linear);
    }
    const float* levelSize() const { return s_ ? s_->levelSize() : nullptr; }
    // A point read at a texel's centre takes that texel (the centre's coordinate times the size
    // floors to the index for any index below 2^22): read straight by its index.
    [[gnu::always_inline]] float centreRed(float tx, float ty, const float* size) const {
        // The tests are written as negated comparisons so that a NaN index also takes the slow
        // way; converting a NaN or a huge float to int32_t is undefined. Linear filtering goes the
        // slow way too. For a width of 4, tx = 2 gives (2 + 0.5) / 4 = 0.625, and 0.625 * 4 = 2.5
        // floors back to texel 2.
        if (!bits_ || linear_ || !(std::fabs(tx) < 4194304.0f) || !(std::fabs(ty) < 4194304.0f))
            return red((tx + 0.5f) / size[0], (ty + 0.5f) / size[1]);
        const int32_t x = sampler_detail::addressIndex(int32_t(tx), w_, au_);
        const int32_t y = sampler_detail::addressIndex(int32_t(ty), h_, av_);
        // Bytes lie in memory as blue, green, red, alpha, so red is byte 2. An R32F texel is one
        // float and ignores the byte number.
        return argb_ ? texel<1>(x, y, 2) / 255.0f : texel<0>(x, y, 0);
    }
    // Whether packedAt below applies: point reads of 8-bit ARGB texels.
    bool pointBytes() const { return bits_ && !linear_ && argb_; }
    // unpackDepth of such a read: its red, green and blue bytes as one 24-bit number.
    [[gnu::always_inline]] float packedAt(float u, float v) const {
        if (!std::isfinite(u) || !std::isfinite(v)) return 0.0f;
        int32_t x, y;
        float f;
        sampler_detail::splitTexel(u * size_[0], x, f);
        sampler_detail::splitTexel(v * size_[1], y, f);
        const uint8_t* p = bits_ + size_t(uint32_t(sampler_detail::addressIndex(y, h_, av_))) * pitch_ +
                           size_t(uint32_t(sampler_detail::addressIndex(x, w_, au_))) * 4;
        // Red is the high byte and blue the low one. Bytes b = 0, g = 0, r = 128 give 128 * 65536
        // = 8388608, and divided by 2^24 - 1 that is just over 0.5.
        const uint32_t e = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
        return float(e) / 16777215.0f;
    }
    // Whether depthAt below applies: point reads of R32F texels.
    bool pointFloats() const { return bits_ && !linear_ && !argb_; }
    // filter6DepthAt's blend for such reads, the same operations with the texels read by index.
    [[gnu::always_inline]] float depthAt(float u, float v, bool* done) const {
        // Taking off half a texel makes whole numbers fall on texel centres. With a width of 4, u
        // = 0.4375 gives x = 1.75 - 0.5 = 1.25, so x0 = 1 and fx = 0.25: texel 1 weighs 0.75 and
        // texel 2 weighs 0.25.
        const float x = u * size_[0] - 0.5f, y = v * size_[1] - 0.5f;
        const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
        // NaN, infinite and very large coordinates fail here, before the conversion to int32_t
        // below. done = false tells filter6DepthAt to run its general loop, so the 0 returned with
        // it is not a depth.
        if (!(std::fabs(x0) < 4194304.0f) || !(std::fabs(y0) < 4194304.0f)) {
            *done = false;
            return 0.0f;
        }
        *done = true;
        const int32_t ix = int32_t(x0), iy = int32_t(y0);
        // Clamp is worked out in place and the other modes go to addressIndex. Border cannot
        // occur, since the constructor leaves bits_ null for it.
        auto index = [](int32_t i, int32_t n, TextureAddress mode) {
            if (mode == TextureAddress::Clamp) return i < 0 ? 0 : i >= n ? n - 1 : i;
            return sampler_detail::addressIndex(i, n, mode);
        };
        // Each neighbour is addressed on its own, because ix + 1 may pass the edge while ix does
        // not.
        const int32_t xs[2] = {index(ix, w_, au_), index(ix + 1, w_, au_)};
        const int32_t ys[2] = {index(iy, h_, av_), index(iy + 1, h_, av_)};
        float sum = 0.0f, weight = 0.0f;
        // Bit 0 of j picks the column and bit 1 the row. The order of the additions matches the
        // loop in filter6DepthAt; changing one without the other can change the rounded result.
        for (int j = 0; j < 4; ++j) {
            const float w = ((j & 1) ? fx : 1.0f - fx) * ((j >> 1) ? fy : 1.0f - fy);
            const float d = texel<0>(xs[j & 1], ys[j >> 1], 0);
            if (!(d > 0.0f) || !std::isfinite(d) || !(w > 0.0f)) continue;
            sum += w * d;
            weight += w;
        }
        // Dividing by the weight really used keeps skipped texels from lowering the depth. A depth
        // of 10 at weight 0.75 beside an empty texel at 0.25 gives 7.5 / 0.75 = 10, not 7.5.
        return weight > 0.0f ? sum / weight : 0.0f;
    }
    float red(float u, float v) const {
        if (!bits_) return filter6Red(s_, u, v);
        if (!std::isfinite(u) || !std::isfinite(v)) return 0.0f;
        return argb_ ? sample<1>(u, v, 2) : sample<0>(u, v, 0);
    }
    void rgba(float u, float v, float out[4]) const {
        if (!bits_) return filter6Read(s_, u, v, out);
        if (!std::isfinite(u) || !std::isfinite(v)) {
            out[0] = out[1] = out[2] = 0.0f;
            out[3] = 1.0f;
            return;
        }
        if (!argb_) {
            // A one-channel texture fills only red; the other channels read as 1.
            out[0] = sample<0>(u, v, 0);
            out[1] = out[2] = out[3] = 1.0f;
            return;
        }
        float c[4];
        sampleArgb(u, v, c);
        // sampleArgb keeps the memory order b, g, r, a, so red and blue change places here.
        out[0] = c[2];
        out[1] = c[1];
        out[2] = c[0];
        // In the format without alpha the fourth byte carries no meaning, so alpha is given as 1
        // whatever the byte holds.
        out[3] = xrgb_ ? 1.0f : c[3];
    }

private:
    // Channel `byte` of an ARGB texel (Argb 1, as its unscaled value) or the float (Argb 0).
    template <int Argb>
    [[gnu::always_inline]] float texel(int32_t x, int32_t y, int byte) const {
        // The indices must already have been through addressIndex: nothing here checks them
        // against the level's size.
        const uint8_t* p = bits_ + size_t(uint32_t(y)) * pitch_;
        if (Argb) return float(p[size_t(uint32_t(x)) * 4 + size_t(byte)]);
        float f;
        // memcpy reads the float from a byte pointer without breaking the aliasing or alignment
        // rules.
        std::memcpy(&f, p + size_t(uint32_t(x)) * 4, 4);
        return f;
    }
    template <int Argb>
    [[gnu::always_inline]] float sample(float u, float v, int byte) const {
        using sampler_detail::addressIndex;
        using sampler_detail::splitTexel;
        float value;
        // A point read takes the texel the coordinate falls in, with no half-texel shift; the
        // fraction from splitTexel is not used.
        if (!linear_) {
            int32_t x, y;
            float f;
            splitTexel(u * size_[0], x, f);
            splitTexel(v * size_[1], y, f);
            value = texel<Argb>(addressIndex(x, w_, au_), addressIndex(y, h_, av_), byte);
        } else {
            int32_t x0, y0;
            float fx, fy;
            splitTexel(u * size_[0] - 0.5f, x0, fx);
            splitTexel(v * size_[1] - 0.5f, y0, fy);
            // The right and lower neighbours are addressed separately so that each mode treats the
            // edge properly. At u = 0 the split gives x0 = -1 and fx = 0.5; under Clamp both
            // columns become 0 and the blend is the edge texel itself.
            const int32_t xa = addressIndex(x0, w_, au_), xb = addressIndex(x0 + 1, w_, au_);
            const int32_t ya = addressIndex(y0, h_, av_), yb = addressIndex(y0 + 1, h_, av_);
            const float top = texel<Argb>(xa, ya, byte) * (1.0f - fx) + texel<Argb>(xb, ya, byte) * fx;
            const float bottom = texel<Argb>(xa, yb, byte) * (1.0f - fx) + texel<Argb>(xb, yb, byte) * fx;
            value = top * (1.0f - fy) + bottom * fy;
        }
        return Argb ? value / 255.0f : value;
    }
    // The four bytes' channels of an ARGB read (b, g, r, a order), each as sample<1> gives it.
    [[gnu::always_inline]] void sampleArgb(float u, float v, float out[4]) const {
        using sampler_detail::addressIndex;
        using sampler_detail::splitTexel;
        if (!linear_) {
            int32_t x, y;
            float f;
            splitTexel(u * size_[0], x, f);
            splitTexel(v * size_[1], y, f);
            const uint8_t* p = bits_ + size_t(uint32_t(addressIndex(y, h_, av_))) * pitch_ +
                               size_t(uint32_t(addressIndex(x, w_, au_))) * 4;
            for (int k = 0; k < 4; ++k) out[k] = float(p[k]) / 255.0f;
            return;
        }
        int32_t x0, y0;
        float fx, fy;
        splitTexel(u * size_[0] - 0.5f, x0, fx);
        splitTexel(v * size_[1] - 0.5f, y0, fy);
        const int32_t xa = addressIndex(x0, w_, au_), xb = addressIndex(x0 + 1, w_, au_);
        const int32_t ya = addressIndex(y0, h_, av_), yb = addressIndex(y0 + 1, h_, av_);
        const uint8_t* ra = bits_ + size_t(uint32_t(ya)) * pitch_;
        const uint8_t* rb = bits_ + size_t(uint32_t(yb)) * pitch_;
        const size_t ca = size_t(uint32_t(xa)) * 4, cb = size_t(uint32_t(xb)) * 4;
        // Row and column offsets are worked out once and shared by the four channels. The products
        // and sums keep the order used in sample, which is what keeps red and rgba in agreement.
        for (int k = 0; k < 4; ++k) {
            const float top = float(ra[ca + k]) * (1.0f - fx) + float(ra[cb + k]) * fx;
            const float bottom = float(rb[ca + k]) * (1.0f - fx) + float(rb[cb + k]) * fx;
            out[k] = (top * (1.0f - fy) + bottom * fy) / 255.0f;
        }
    }

    const Sampler* s_ = nullptr;
    const uint8_t* bits_ = nullptr;
    size_t pitch_ = 0;
    float size_[2] = {0.0f, 0.0f};
    int32_t w_ = 0, h_ = 0;
    TextureAddress au_ = TextureAddress::Clamp, av_ = TextureAddress::Clamp;
    bool linear_ = false, argb_ = false, xrgb_ = false;
};

// Level-0 texel size of a texture's reads (1 x 1 without one).
template <class R>
void filter6Texel(const R& s, float* du, float* dv) {
    const float* size = s.levelSize();
    *du = size && size[0] > 0.0f ? 1.0f / size[0] : 1.0f;
    *dv = size && size[1] > 0.0f ? 1.0f / size[1] : 1.0f;
}

// The depth at (u, v) blended from the four nearest texels (point reads at their centres) that
// hold a depth (above 0 and finite): texels never drawn or cleared to no depth do not pull the
// blend towards the camera. 0 when none of them holds one.
template <class R>
float filter6DepthAt(const R& s, float u, float v) {
    // This has to be a compile-time test, since SamplerReads has no pointFloats or depthAt. When
    // depthAt reports that it did not finish, control falls through to the general loop.
    if constexpr (std::is_same_v<R, TexelReads>) {
        if (s.pointFloats()) {
            bool done = false;
            const float d = s.depthAt(u, v, &done);
            if (done) return d;
        }
    }
    const float* size = s.levelSize();
    // Without a usable size there are no texel centres to aim at, so one plain read at (u, v)
    // stands for the blend.
    if (!size || !(size[0] > 0.0f) || !(size[1] > 0.0f)) return s.red(u, v);
    const float x = u * size[0] - 0.5f, y = v * size[1] - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
    float sum = 0.0f, weight = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const float tx = x0 + float(j & 1), ty = y0 + float(j >> 1);
        const float w = ((j & 1) ? fx : 1.0f - fx) * ((j >> 1) ? fy : 1.0f - fy);
        const float d = s.centreRed(tx, ty, size);
        // The negated comparisons also drop a NaN depth or weight, which would otherwise spread
        // through the whole sum.
        if (!(d > 0.0f) || !std::isfinite(d) || !(w > 0.0f)) continue;
        sum += w * d;
        weight += w;
    }
    return weight > 0.0f ? sum / weight : 0.0f;
}

// std::clamp would hand a NaN straight back. Here positive infinity becomes 1, while NaN and
// negative infinity become 0.
float filter6Saturate(float x) {
    return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : (x > 0.0f ? 1.0f : 0.0f);
}

// Must agree with samplersRead, whose mask 31 has the bits of slots 0 to 4 set.
constexpr uint32_t kFilter6Inputs = 5;

// What a program reads: the constants and its samplers' reads.
template <class R>
struct Filter6Inputs {
    const float (*c)[4];
    R s[kFilter6Inputs];
    // Builds all five readers whichever the program uses. With TexelReads that means five format
    // checks, a cost worth paying once for many pixels but not for each one.
    explicit Filter6Inputs(const ProgramContext& ctx) : c(filter6Registers(ctx)) {
        for (uint32_t k = 0; k < kFilter6Inputs; ++k) s[k] = R(filter6Sampler(ctx, k));
    }
};

// Base of the programs: shade of a single pixel runs the arithmetic through the samplers (the
// pixel-by-pixel form); shade of a longer span and shadeRect run the same arithmetic with the
// texels read straight (prepared once a span or rectangle), so all give the same bits.
template <class Derived>
class Filter6Program : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    bool readsPosition() const override { return false; }
    // One answer serves the whole family, so it also names slots that some programs leave alone;
    // the table program, for one, reads no sampler.
    uint32_t samplersRead() const override { return 31u; }
    // This is a count and not an index, hence the + 1: the rectangle's register is the last one
    // read. The blur programs override it with their own count.
    uint32_t floatConstantsRead() const override { return kOcclusionRectRegister + 1; }
    // The unnamed last argument is left untouched, in keeping with mayDiscard returning false.
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        if (span.count > 1) {
            // Several pixels: the texels read straight, as a rectangle reads them.
            const Filter6Inputs<TexelReads> in(ctx);
            const auto prepared = Derived::prepare(in);
            for (uint32_t p = 0; p < span.count; ++p)
                Derived::shadePixel(in, prepared, uv[p][0], uv[p][1], colours[p]);
            return;
        }
        const Filter6Inputs<SamplerReads> in(ctx);
        const auto prepared = Derived::prepare(in);
        for (uint32_t p = 0; p < span.count; ++p)
            Derived::shadePixel(in, prepared, uv[p][0], uv[p][1], colours[p]);
    }
    bool shadesRects() const override { return true; }
    // x1 and y1 are exclusive. Results are packed row by row with no gaps: in a rectangle 8 wide,
    // the pixel 3 right of and 2 below the corner is out[2 * 8 + 3] = out[19].
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const uint32_t t = VaryingTexCoord0;
        const Filter6Inputs<TexelReads> in(ctx);
        const auto prepared = Derived::prepare(in);
        const uint32_t width = uint32_t(rect.x1 - rect.x0);
        for (int32_t y = rect.y0; y < rect.y1; ++y) {
            // Each row as the span interpolation steps it: its start, then ddx a pixel.
            const double dy = double(y - rect.y0);
            // The row start is computed in double and rounded once, while the step along the row
            // is in float. Each pixel is worked out from the row start and not from its neighbour,
            // so rounding errors do not pile up; carrying a running sum instead would change the
            // bits.
            const float u0 = float(double(rect.at[t][0]) + double(rect.ddy[t][0]) * dy);
            const float v0 = float(double(rect.at[t][1]) + double(rect.ddy[t][1]) * dy);
            for (uint32_t i = 0; i < width; ++i) {
                const float u = u0 + rect.ddx[t][0] * float(i), v = v0 + rect.ddx[t][1] * float(i);
                Derived::shadePixel(in, prepared, u, v, out[size_t(y - rect.y0) * width + i]);
            }
        }
        return true;
    }
};

void filter6Splat(float out[4], float x, float a) {
    out[0] = out[1] = out[2] = x;
    out[3] = a;
}

struct NothingPrepared {};

// Fills a 256-entry lookup table, one entry per column, from the shape value in c0.x. It depends
// on u alone, so every row comes out the same.
class OcclusionTableProgram final : public Filter6Program<OcclusionTableProgram> {
public:
    template <class R>
    static NothingPrepared prepare(const Filter6Inputs<R>&) {
        return {};
    }
    template <class R>
    static void shadePixel(const Filter6Inputs<R>& in, NothingPrepared, float u, float, float out[4]) {
        const float s = in.c[0][0];
        // The centre of column 128 is 128.5 / 256, which floors back to 128. The clamp keeps u = 1
        // at entry 255, and the finite test keeps a NaN away from the conversion to uint32_t.
        const float t = std::isfinite(u) ? std::clamp(std::floor(u * 256.0f), 0.0f, 255.0f) : 0.0f;
        filter6Splat(out, occlusionTableValue(uint32_t(t), s), 1.0f);
    }
};

// Linear converts one device depth per pixel. The reduced kinds keep the nearest of four reads:
// ReducedDevice converts each read first, ReducedLinear takes a source that is already linear.
enum class DepthKind { Linear, ReducedDevice, ReducedLinear };

// Whether a depth source holds packed 24-bit depths in 8-bit ARGB texels (the software device's
// readable scene depth; red the high byte) rather than one depth a texel.
bool filter6PackedDepth(const Sampler* s) {
    size_t pitch = 0;
    bool xrgb = false;
    return s && s->plainArgbLevel0(&pitch, &xrgb) != nullptr;
}

template <DepthKind Kind>
class LinearDepthProgram final : public Filter6Program<LinearDepthProgram<Kind>> {
public:
    struct Prepared {
        bool packed;
    };
    template <class R>
    static Prepared prepare(const Filter6Inputs<R>& in) {
        // ReducedLinear reads red as it stands, so it never asks for unpacking. The format is
        // looked up once here and not for every read.
        return {Kind != DepthKind::ReducedLinear && filter6PackedDepth(in.s[0].sampler())};
    }
    // The device depth at (u, v): the red channel, or the packed depth decoded.
    template <class R>
    static float deviceDepth(const R& s, bool packed, float u, float v) {
        if (!packed) return s.red(u, v);
        if constexpr (std::is_same_v<R, TexelReads>) {
            // Only point reads can take the bytes directly. With linear filtering the channels are
            // blended first and unpackDepth works on the blended colour, on both paths.
            if (s.pointBytes()) return s.packedAt(u, v);
        }
        float texel[4];
        s.rgba(u, v, texel);
        return unpackDepth(texel);
    }
    template <class R>
    static void shadePixel(const Filter6Inputs<R>& in, Prepared prepared, float u, float v, float out[4]) {
        const float(*proj)[4] = in.c;
        const R& s0 = in.s[0];
        if (Kind == DepthKind::Linear) {
            filter6Splat(out, occlusionLinearDepth(proj, deviceDepth(s0, prepared.packed, u, v)), 1.0f);
            return;
        }
        float du = 0.0f, dv = 0.0f;
        filter6Texel(s0, &du, &dv);
        float nearest = INFINITY;
        for (int j = 0; j < 4; ++j) {
            // The reads sit half a source texel to each side. When the target is half the source's
            // size they hit four texel centres: for a source 8 wide and a target 4 wide, target
            // pixel 1 has u = 0.375, source position 3, and the reads at 2.5 and 3.5 are the
            // centres of texels 2 and 3.
            const float tu = u + ((j & 1) ? 0.5f : -0.5f) * du, tv = v + ((j & 2) ? 0.5f : -0.5f) * dv;
            const float d = Kind == DepthKind::ReducedDevice
                                ? occlusionLinearDepth(proj, deviceDepth(s0, prepared.packed, tu, tv))
                                : s0.red(tu, tv);
            // A NaN never compares less, so it cannot become the nearest. If no read gives a
            // finite value, the 0 written below is what the occlusion programs take as no depth.
            if (d < nearest) nearest = d;
        }
        filter6Splat(out, std::isfinite(nearest) ? nearest : 0.0f, 1.0f);
    }
};

// The occlusion constants of the block.
struct OcclusionView {
    float kx, ky, pixel, radius, decay, invFallOff, maxRadius;
    uint32_t count;
    float rect[4];
    const float (*kernel)[4];
    // The sample distances' factors ((i + 1) / n)^e, i < n.
    float factor[32];
    explicit OcclusionView(const float (*c)[4]) {
        kx = c[33][0];
        ky = c[33][1];
        pixel = std::fabs(c[33][2]);  // kx is negative for a camera looking along -z
        radius = c[39][0];
        decay = c[39][1] > 0.0f && std::isfinite(c[39][1]) ? c[39][1] : 1.0f;
        // 0 means no fall-off at all, and a negative or non-finite value is brought to that.
        invFallOff = std::isfinite(c[39][2]) ? std::max(c[39][2], 0.0f) : 0.0f;
        const float inv = c[39][3];
        // The register holds one over the sample count: 0.0625 gives 16. The cap of 32 is the size
        // of factor, and it also keeps the kernel rows, registers 0 to 31, clear of the settings
        // that start at register 33. A zero, negative or non-finite value gives no samples.
        count = inv > 0.0f && std::isfinite(inv) ? uint32_t(std::min(32.0f, std::round(1.0f / inv))) : 0u;
        // c40.x = kx x the largest radius as a share of the screen's half width: times the depth,
        // that radius in view units.
        maxRadius = std::isfinite(c[40][0]) ? std::fabs(c[40][0]) : 0.0f;
        for (int k = 0; k < 4; ++k) rect[k] = c[kOcclusionRectRegister][k];
        kernel = c;
        // With n = 4 and e = 2 the factors are 1/16, 1/4, 9/16 and 1. The last is 1 for any
        // exponent, so one sample goes out to the full reach, and an exponent above 1 draws the
        // others in towards the point.
        for (uint32_t i = 0; i < count; ++i) factor[i] = std::pow(float(i + 1) / float(count), decay);
    }
    // Turns a map position and its linear depth into a view-space point. v runs down the map while
    // y runs up, hence the reversed sign: (0.5, 0.5) lies on the view axis and v = 0 at y = ky *
    // d.
    void position(float u, float v, float d, float p[3]) const {
        p[0] = (2.0f * u - 1.0f) * kx * d;
        p[1] = (1.0f - 2.0f * v) * ky * d;
        p[2] = d;
    }
    // The inverse of position. At u = 0.75, position gives x = 0.5 * kx * d, and here 0.5 + 0.5 *
    // kx * d / (2 * kx * d) is 0.75 again. Points at or behind the camera and zero scales are
    // turned away before the division; on false, u and v may hold unusable values.
    bool project(const float s[3], float* u, float* v) const {
        if (!(s[2] > 0.0f) || kx == 0.0f || ky == 0.0f) return false;
        *u = 0.5f + s[0] / (2.0f * kx * s[2]);
        *v = 0.5f - s[1] / (2.0f * ky * s[2]);
        if (!std::isfinite(*u) || !std::isfinite(*v)) return false;
        // Off the map nothing is known: such a sample occludes nothing.
        if (rect[2] > rect[0] && (*u < rect[0] || *u > rect[2])) return false;
        if (rect[3] > rect[1] && (*v < rect[1] || *v > rect[3])) return false;
        return true;
    }
};

// Undoes the 0.5 + 0.5 * n encoding the programs write. Filtering shortens a normal, hence the
// rescaling. Where the length is tiny or NaN the result is (0, 0, -1), facing the camera, so the
// caller always gets a direction.
void decodeNormal(const float c[4], float n[3]) {
    for (int k = 0; k < 3; ++k) n[k] = 2.0f * c[k] - 1.0f;
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 1e-6f) {
        for (int k = 0; k < 3; ++k) n[k] /= l;
    } else {
        n[0] = n[1] = 0.0f;
        n[2] = -1.0f;
    }
}

// A vector too short to scale is left as it is, so callers must be ready for a zero result.
void normalize3(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 1e-20f)
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

// out must not be the same array as a or b, since it is written while they are still being read.
void cross3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Rebuilds a normal per pixel from linear depth alone, as the cross product of the steps to a
// neighbour across and a neighbour down.
class OcclusionNormalProgram final : public Filter6Program<OcclusionNormalProgram> {
public:
    template <class R>
    static OcclusionView prepare(const Filter6Inputs<R>& in) {
        return OcclusionView(in.c);
    }
    template <class R>
    static void shadePixel(const Filter6Inputs<R>& in, const OcclusionView& view, float u, float v, float out[4]) {
        const R& s0 = in.s[0];
        const float d = s0.red(u, v);
        if (!(d > 0.0f) || !std::isfinite(d)) {
            // This is (0, 0, -1) encoded, the same direction decodeNormal falls back to.
            out[0] = out[1] = 0.5f;
            out[2] = 0.0f;
            out[3] = 1.0f;
            return;
        }
        float du = 0.0f, dv = 0.0f;
        filter6Texel(s0, &du, &dv);
        float p[3], dx[3], dy[3];
        view.position(u, v, d, p);
        // The neighbour on each axis whose depth differs least.
        auto side = [&](float su, float sv, float delta[3]) {
            const float a = s0.red(u + su, v + sv), b = s0.red(u - su, v - sv);
            // Stepping to the closer depth keeps the difference on one surface. With 10 on the
            // left, 10.1 here and 50 on the right, the left is taken, so the jump to 50 does not
            // tilt the normal. A tie goes forward, as does a backward neighbour without a depth.
            const bool forward = std::fabs(a - d) <= std::fabs(b - d) || !(b > 0.0f);
            float q[3];
            view.position(forward ? u + su : u - su, forward ? v + sv : v - sv, forward ? a : b, q);
            // A backward step is negated so that delta points towards growing u or v either way;
            // otherwise the cross product would change sign with the side chosen.
            const float sign = forward ? 1.0f : -1.0f;
            for (int k = 0; k < 3; ++k) delta[k] = sign * (q[k] - p[k]);
        };
        side(du, 0.0f, dx);
        side(0.0f, dv, dy);
        float n[3];
        cross3(dy, dx, n);
        normalize3(n);
        // Towards the camera at the origin: N . P <= 0.
        if (n[0] * p[0] + n[1] * p[1] + n[2] * p[2] > 0.0f)
            for (float& x : n) x = -x;
        // Parallel or zero steps give no normal, and a neighbour that is not finite gives NaN;
        // adding the three components tests them all at once.
        if (!std::isfinite(n[0] + n[1] + n[2]) || (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)) {
            n[0] = n[1] = 0.0f;
            n[2] = -1.0f;
        }
        for (int k = 0; k < 3; ++k) out[k] = 0.5f + 0.5f * n[k];
        out[3] = 1.0f;
    }
};

// Averages four normals around each pixel, half a texel to each side, and encodes the rescaled
// sum. Each one is decoded before adding, so each counts with unit length.
class OcclusionBounceMapProgram final : public Filter6Program<OcclusionBounceMapProgram> {
public:
    template <class R>
    static NothingPrepared prepare(const Filter6Inputs<R>&) {
        return {};
    }
    template <class R>
    static void shadePixel(const Filter6Inputs<R>& in, NothingPrepared, float u, float v, float out[4]) {
        const R& s2 = in.s[2];
        float du = 0.0f, dv = 0.0f;
        filter6Texel(s2, &du, &dv);
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 4; ++j) {
            float c[4], n[3];
            s2.rgba(u + ((j & 1) ? 0.5f : -0.5f) * du, v + ((j & 2) ? 0.5f : -0.5f) * dv, c);
            decodeNormal(c, n);
            for (int k = 0; k < 3; ++k) sum[k] += n[k];
        }
        // If the four cancel out exactly, the sum stays zero and is stored as 0.5 in each channel,
        // which decodeNormal later reads as facing the camera.
        normalize3(sum);
        for (int k = 0; k < 3; ++k) out[k] = 0.5f + 0.5f * sum[k];
        out[3] = 1.0f;
    }
};

// Plain and BackFace write how open a point is, 1 being fully open. BackFace also leaves out
// samples lying behind the occluder's far side. Bounce writes the light gathered from the
// occluders instead.
enum class OcclusionKind { Plain, BackFace, Bounce };

template <OcclusionKind Kind>
class OcclusionProgram final : public Filter6Program<OcclusionProgram<Kind>> {
public:
    template <class R>
    static OcclusionView prepare(const Filter6Inputs<R>& in) {
        return OcclusionView(in.c);
    }
    template <class R>
    static void shadePixel(const Filter6Inputs<R>& in, const OcclusionView& view, float u, float v, float out[4]) {
        const R& depth = in.s[0];
        const float d = depth.red(u, v);
        const bool bounce = Kind == OcclusionKind::Bounce;
        // Without a depth there is no surface, so the pixel counts as open, or as receiving no
        // light. Testing the count here also keeps the division by it below from being by zero.
        if (!(d > 0.0f) || !std::isfinite(d) || view.count == 0) {
            if (bounce)
                out[0] = out[1] = out[2] = 0.0f, out[3] = 1.0f;
            else
                filter6Splat(out, 1.0f, 1.0f);
            return;
        }
        float p[3], nc[4], n[3];
        view.position(u, v, d, p);
        in.s[2].rgba(u, v, nc);
        decodeNormal(nc, n);
        // A frame around the normal: T and B across it.
        float t[3], b[3];
        // The helper axis must not run along the normal, or the cross product vanishes. For n =
        // (0, 1, 0) it switches from y to x.
        const float up[3] = {std::fabs(n[1]) < 0.9f ? 0.0f : 1.0f, std::fabs(n[1]) < 0.9f ? 1.0f : 0.0f, 0.0f};
        cross3(up, n, t);
        normalize3(t);
        // n and t are unit length and at right angles, so b needs no rescaling.
        cross3(n, t, b);
        // Both terms grow with depth, so the reach keeps its size on screen. With radius 20, pixel
        // 0.002 and d = 10 it is 0.4, and a maxRadius of 0.03 cuts that to 0.3. A maxRadius of 0
        // means no limit.
        const float reach = std::min(view.radius * view.pixel * d, view.maxRadius > 0.0f ? view.maxRadius * d : INFINITY);
        float occluded = 0.0f, light[3] = {0.0f, 0.0f, 0.0f};
        for (uint32_t i = 0; i < view.count; ++i) {
            const float* k = view.kernel[i];
            float dir[3], s[3];
            // The kernel's y runs along the normal, and its x and z across the surface.
            for (int j = 0; j < 3; ++j) dir[j] = t[j] * k[0] + n[j] * k[1] + b[j] * k[2];
            const float r = reach * view.factor[i];
            if (!(r > 0.0f) || !std::isfinite(r)) continue;
            for (int j = 0; j < 3; ++j) s[j] = p[j] + r * dir[j];
            float su = 0.0f, sv = 0.0f;
            // Skipped samples still count in the final division, so they weigh as open space.
            if (!view.project(s, &su, &sv)) continue;
            const float scene = filter6DepthAt(depth, su, sv);
            // The scene must lie in front of the sample by more than a thousandth of its depth,
            // which keeps a surface from shading itself through rounding: at sample depth 10 it
            // has to be nearer than 9.99.
            if (!(scene > 0.0f) || !(scene < s[2] - 0.001f * s[2])) continue;
            if (Kind == OcclusionKind::BackFace) {
                const float back = in.s[1].red(su, sv);
                // A back face nearer than the sample means the occluder ends before reaching it,
                // leaving the sample in open space. A value of 0 means no back face is known, and
                // the sample then counts.
                if (back > 0.0f && back < s[2]) continue;
            }
            const float gap = s[2] - scene;
            // An occluder up to r in front of the sample counts in full; beyond that it fades.
            // With r = 0.5, a gap of 0.75 and invFallOff = 1 the result is 1 - 0.25 / 0.5 = 0.5.
            // Without a fall-off, distant occluders count in full too.
            const float o = gap <= r ? 1.0f : (view.invFallOff > 0.0f ? filter6Saturate(1.0f - (gap - r) * view.invFallOff / r) : 1.0f);
            occluded += o;
            if (bounce) {
                float oc[4], on[3], colour[4];
                in.s[4].rgba(su, sv, oc);
                decodeNormal(oc, on);
                // Only surfaces turned back towards the point send it light: the more the
                // occluder's normal opposes the sample direction, the closer this is to 1, and it
                // is 0 for one facing away.
                const float facing = std::max(0.0f, -(on[0] * dir[0] + on[1] * dir[1] + on[2] * dir[2]));
                in.s[3].rgba(su, sv, colour);
                for (int j = 0; j < 3; ++j) light[j] += o * facing * colour[j];
            }
        }
        const float inv = 1.0f / float(view.count);
        if (bounce) {
            for (int j = 0; j < 3; ++j) out[j] = filter6Saturate(light[j] * inv);
            out[3] = 1.0f;
            return;
        }
        // With 16 samples of which 4 are fully occluded, the pixel gets 1 - 4 / 16 = 0.75.
        filter6Splat(out, filter6Saturate(1.0f - occluded * inv), 1.0f);
    }
};

// The blur's taps: the used offsets and weights and the intensity table's 256 values.
struct OcclusionBlurTaps {
    uint32_t count = 0;
    float offset[11], weight[11];
    float table[256];
    bool hasTable = false;
};

// One axis of an edge-keeping blur: each tap's weight is scaled by a table value looked up by how
// far the tap's red differs from the centre's.
template <bool Vertical>
class OcclusionBlurProgram final : public Filter6Program<OcclusionBlurProgram<Vertical>> {
public:
    uint32_t floatConstantsRead() const override { return kOcclusionBlurRegisters; }
    template <class R>
    static OcclusionBlurTaps prepare(const Filter6Inputs<R>& in) {
        OcclusionBlurTaps taps;
        const float(*c)[4] = in.c;
        for (uint32_t j = 0; j < 11; ++j) {
            const float w = c[12 + j][0];
            // Unused taps are dropped here and the rest moved together, so the pixel loop does no
            // work for them. Register 0 is the rectangle, 1 to 11 the offsets and 12 to 22 the
            // weights, with offset and weight paired by position.
            if (!(w > 0.0f) || !std::isfinite(w)) continue;
            taps.offset[taps.count] = std::isfinite(c[1 + j][0]) ? c[1 + j][0] : 0.0f;
            taps.weight[taps.count++] = w;
        }
        // The table read at each texel's centre, as every tap reads it.
        taps.hasTable = in.s[1].levelSize() != nullptr;
        // Reading all 256 entries up front spares a texture read per tap and pixel.
        for (uint32_t i = 0; i < 256 && taps.hasTable; ++i) taps.table[i] = in.s[1].red((float(i) + 0.5f) / 256.0f, 0.5f);
        return taps;
    }
    template <class R>
    static void shadePixel(const Filter6Inputs<R>& in, const OcclusionBlurTaps& taps, float u, float v, float out[4]) {
        const float(*c)[4] = in.c;
        const R& s0 = in.s[0];
        float centre[4];
        s0.rgba(u, v, centre);
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f}, total = 0.0f;
        for (uint32_t j = 0; j < taps.count; ++j) {
            const float off = taps.offset[j];
            float tu = u, tv = v;
            // Taps past the rectangle repeat its edge, so nothing from outside bleeds in. An axis
            // whose upper bound is not above its lower one is not limited, which also meets
            // std::clamp's demand for ordered bounds.
            if (Vertical)
                tv = c[0][3] > c[0][1] ? std::clamp(v + off, c[0][1], c[0][3]) : v + off;
            else
                tu = c[0][2] > c[0][0] ? std::clamp(u + off, c[0][0], c[0][2]) : u + off;
            float tap[4];
            s0.rgba(tu, tv, tap);
            // Red differences become table steps rounded to the nearest: 0.5 against 0.3 is 0.2 *
            // 255 = 51, so entry 51. The cap keeps values beyond the 0 to 1 range inside the
            // table.
            const float diff = std::min(255.0f, std::floor(std::fabs(tap[0] - centre[0]) * 255.0f + 0.5f));
            // A difference that is not a number reads the table off its texture: 0.
            const float range = !taps.hasTable ? 1.0f : diff >= 0.0f ? taps.table[uint32_t(diff)] : 0.0f;
            const float weight = taps.weight[j] * range;
            for (int k = 0; k < 4; ++k) sum[k] += weight * tap[k];
            total += weight;
        }
        // If every tap was weighted away, the pixel keeps its own colour instead of dividing by
        // zero.
        if (!(total > 0.0f)) {
            for (int k = 0; k < 4; ++k) out[k] = centre[k];
            return;
        }
        // Dividing by the weights actually applied keeps flat areas at their own level, whether or
        // not the constants add up to 1.
        for (int k = 0; k < 4; ++k) out[k] = sum[k] / total;
    }
};

// Both functions below search or return this table, so a program becomes known by being entered
// here.
constexpr BuiltinProgram kFilter6ProgramTable[] = {
    {kOcclusionTablePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionTableProgram>},
    {kLinearDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<LinearDepthProgram<DepthKind::Linear>>},
    {kReducedDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<LinearDepthProgram<DepthKind::ReducedDevice>>},
    {kReducedLinearDepthPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<LinearDepthProgram<DepthKind::ReducedLinear>>},
    {kOcclusionNormalPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionNormalProgram>},
    {kOcclusionBounceMapPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionBounceMapProgram>},
    {kOcclusionPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionProgram<OcclusionKind::Plain>>},
    {kOcclusionBackFacePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionProgram<OcclusionKind::BackFace>>},
    {kOcclusionBouncePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionProgram<OcclusionKind::Bounce>>},
    {kOcclusionBlurHPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionBlurProgram<false>>},
    {kOcclusionBlurVPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionBlurProgram<true>>},
};

}  // namespace

// The span refers to a static table and stays valid for the life of the program.
std::span<const BuiltinProgram> filter6Programs() {
    return kFilter6ProgramTable;
}

// Returns false and leaves the writer untouched when the name is not in the table, so a caller can
// go on to try another set of programs.
bool addFilter6ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kFilter6ProgramTable) {
        if (p.name != name) continue;
        if (name == kOcclusionTablePS) {
            // These register numbers must match what the shadePixel and prepare functions index,
            // since nothing else ties the two together.
            w.addConstant(floatConstant("OcclusionTable", 0, 1, 4));
        } else if (name == kLinearDepthPS || name == kReducedDepthPS || name == kReducedLinearDepthPS) {
            w.addConstant(samplerConstant("DepthMap", 0));
            w.addConstant(floatConstant("CameraProj", 0, 4, 4));
        } else if (name == kOcclusionBlurHPS || name == kOcclusionBlurVPS) {
            w.addConstant(samplerConstant("Source", 0));
            w.addConstant(samplerConstant("IntensityTable", 1));
            w.addConstant(floatConstant("BlurTaps", 0, 1, 4, kOcclusionBlurRegisters));
        } else {
            // Every name not matched above ends up here: the normal, bounce map and three
            // occlusion programs share one layout, though each reads only some of it. A new table
            // entry with other constants needs its own branch before this one.
            w.addConstant(samplerConstant("DepthMap", 0));
            w.addConstant(samplerConstant("BackFaceDepth", 1));
            w.addConstant(samplerConstant("NormalMap", 2));
            w.addConstant(samplerConstant("Source", 3));
            w.addConstant(samplerConstant("BounceMap", 4));
            w.addConstant(floatConstant("OcclusionBlock", 0, 1, 4, kOcclusionBlockRegisters));
            // The rectangle has a register of its own, the one OcclusionView copies into rect.
            w.addConstant(floatConstant("BlurTaps", kOcclusionRectRegister, 1, 4));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
