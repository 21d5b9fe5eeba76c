// Texture sampling of the software graphics device: filters (point, linear, mip), addressing
// (wrap, mirror, clamp, border, mirror-once) and sRGB reads, with Direct3D 9 numbers and rules
// (texel centres at half-integers, so u = (i + 0.5) / width hits texel i exactly).
//
// A Sampler is bound to one texture and one sampler state; it resolves levels and formats once
// at bind time so that the per-pixel calls do no look-ups. Sampling returns float channels (0..1
// for normalised formats; raw values for float formats), with missing channels as the format
// table says (gpu_format.h). Binding nothing makes every sample (0, 0, 0, 1).
//
// Point sampling reads texel floor(u * width); linear sampling blends the two (four, eight)
// nearest texel centres. Addressing applies to texel indices, per axis, for both filters. Cube
// faces are chosen by the major axis of the direction and read with clamped addressing.
// Block-format textures are read through their decoded RGBA8 copy; depth formats read as
// (d, d, d, 1) with d in 0..1; signed formats as signed normalised values (-1..1). sRGB decoding
// applies to the colour channels of unsigned normalised formats; alpha and the border colour
// are read as they are.
//
// The sampling functions are const and touch no shared state: one bound Sampler may be used by
// several threads at once, and results depend only on the texture, the state and the inputs.
#pragma once

#include <cstdint>

#include "os/gpu/gpu_surface.h"

namespace gpu {

enum class TextureAddress : uint32_t {
    Wrap = 1,
    Mirror = 2,
    Clamp = 3,
    Border = 4,
    MirrorOnce = 5
};

// Direct3D 9 texture filter values (Anisotropic and above filter as Linear here).
enum class TextureFilter : uint32_t { None = 0, Point = 1, Linear = 2, Anisotropic = 3 };

struct SamplerState {
    TextureAddress addressU = TextureAddress::Wrap;
    TextureAddress addressV = TextureAddress::Wrap;
    TextureAddress addressW = TextureAddress::Wrap;
    uint32_t borderColor = 0;  // ARGB
    TextureFilter magFilter = TextureFilter::Point;
    TextureFilter minFilter = TextureFilter::Point;
    TextureFilter mipFilter = TextureFilter::None;
    uint32_t maxAnisotropy = 1;
    uint32_t maxMipLevel = 0;  // most detailed level used
    float mipLodBias = 0.0f;
    bool srgbTexture = false;  // decode sRGB to linear on read
};

namespace sampler_detail {

// Channel look-up tables chosen at bind time: colour channels linear or sRGB-decoding; 8-bit
// formats read without sRGB take the unscaled table (q itself) for every channel.
struct ChannelTables {
    const float* colour8;  // 256 entries
    const float* colour6;  // 64
    const float* colour5;  // 32
    const float* colour4;  // 16
    const float* linear8;  // alpha channels; linear8[255] stands for a constant 1
    const float* linear4;
    bool srgb;  // colour channels of other widths decode sRGB
};

// Reads one texel at p as (r, g, b, a).
using TexelReader = void (*)(const uint8_t* p, const ChannelTables& tables, float out[4]);

// One level (or one cube face of one level) resolved for reading.
struct LevelView {
    const uint8_t* bits = nullptr;   // texel (0, 0) of slice 0
    const Volume* volume = nullptr;  // block-format volumes: each slice has its own decoded copy
    uint32_t pitch = 0;
    uint32_t slicePitch = 0;
    int32_t width = 0, height = 0, depth = 0;
    float fwidth = 0, fheight = 0, fdepth = 0;
};

enum class Kind : uint8_t { None, Texture2D, Cube, Volume };
// Formats with a specialised row loop.
enum class FastFormat : uint8_t {
    Generic,
    A8R8G8B8,
    X8R8G8B8,
    Rgba8,
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    A4R4G4B4,
    A8,  // one byte: alpha (the movie's planes)
    L8,  // one byte: luminance
    R32F,  // one float: red (shadow depths), the other channels 1
};

constexpr uint32_t kMaxLevels = 16;

struct Resolved {
    Kind kind = Kind::None;
    FastFormat fast = FastFormat::Generic;
    TexelReader read = nullptr;
    uint32_t texelBytes = 0;
    ChannelTables tables{};
    TextureAddress address[3]{};
    float scale = 1.0f;  // filtered values are divided by it (255 for unscaled 8-bit reads)
    float border[4]{};   // in filtered units
    uint32_t levelCount = 0;
    float size0[3]{};                  // level 0 width, height, depth (cube: edge, edge, edge)
    LevelView levels[kMaxLevels * 6];  // cube: face * levelCount + level
};

// Texel index i of an axis of n texels under the mode; -1 for the border.
inline int32_t addressIndex(int32_t i, int32_t n, TextureAddress mode) {
    if (uint32_t(i) < uint32_t(n)) return i;
    const bool pow2 = (n & (n - 1)) == 0;
    switch (mode) {
        case TextureAddress::Mirror: {
            const int32_t period = 2 * n;
            int32_t m = pow2 ? i & (period - 1) : i % period;
            if (m < 0) m += period;
            return m < n ? m : period - 1 - m;
        }
        case TextureAddress::Clamp:
            return i < 0 ? 0 : n - 1;
        case TextureAddress::Border:
            return -1;
        case TextureAddress::MirrorOnce: {
            const int32_t m = i < 0 ? -1 - i : i;
            return m < n ? m : n - 1;
        }
        case TextureAddress::Wrap:
        default: {
            if (pow2) return i & (n - 1);
            const int32_t m = i % n;
            return m < 0 ? m + n : m;
        }
    }
}

// Texel position x split into floor(x) and the fraction; NaN reads as 0 and the range is limited
// so that the index and its neighbour fit in 32 bits.
inline void splitTexel(float x, int32_t& index, float& frac) {
    constexpr float kLimit = 1073741824.0f;             // 2^30
    if (!(x > -kLimit)) x = x < 0.0f ? -kLimit : 0.0f;  // NaN compares false both ways
    if (x > kLimit) x = kLimit;
    int32_t i = int32_t(x);
    if (float(i) > x) --i;
    index = i;
    frac = x - float(i);
}

// 16-bit packed formats (without sRGB): each lane keeps its field in place and divides by the
// field's unit times its maximum; (q * 2^k) / (m * 2^k) rounds as q / m does, so the results
// equal the table reads. A lane whose mask is 0 reads its preset value.
struct PackedFormat {
    int32_t mask[4];
    int32_t preset[4];
    float divisor[4];
};
inline constexpr PackedFormat kR5G6B5Packing{
    {0xf800, 0x07e0, 0x001f, 0}, {0, 0, 0, 1}, {31.0f * 2048, 63.0f * 32, 31.0f, 1.0f}};
inline constexpr PackedFormat kX1R5G5B5Packing{
    {0x7c00, 0x03e0, 0x001f, 0}, {0, 0, 0, 1}, {31.0f * 1024, 31.0f * 32, 31.0f, 1.0f}};
inline constexpr PackedFormat kA1R5G5B5Packing{
    {0x7c00, 0x03e0, 0x001f, 0x8000}, {0, 0, 0, 0}, {31.0f * 1024, 31.0f * 32, 31.0f, 32768.0f}};
inline constexpr PackedFormat kA4R4G4B4Packing{
    {0x0f00, 0x00f0, 0x000f, 0xf000}, {0, 0, 0, 0}, {15.0f * 256, 15.0f * 16, 15.0f, 15.0f * 4096}};

}  // namespace sampler_detail

class Sampler {
public:
    Sampler() = default;

    void bind(const Texture2D* texture, const SamplerState& state);
    void bind(const CubeTexture* texture, const SamplerState& state);
    void bind(const VolumeTexture* texture, const SamplerState& state);
    void unbind();
    bool isBound() const;
    // Whether the bound texture is a volume.
    bool isVolumeBound() const { return r_.kind == sampler_detail::Kind::Volume; }
    // Reads the levels' byte pointers again: a surface's bytes move when it exchanges them with
    // another's (Surface::takeContentOf).
    void refreshLevels();
    const SamplerState& state() const { return state_; }
    // Width, height and depth of level 0 of the bound texture (zeros when nothing is bound).
    const float* levelSize() const { return r_.size0; }
    // Levels of the bound texture (0 when none is bound).
    uint32_t levelCount() const { return r_.levelCount; }

    // Level of detail from the derivatives of the (normalised) coordinates along screen x and y,
    // before bias and clamping: log2 of the longer footprint in texels of level 0 (-infinity for
    // a zero footprint, 0 when nothing is bound). A cube map takes the derivatives of a direction
    // whose major axis has length 1, so a face spans 2 units.
    float lodFromDerivatives(const float ddx[3], const float ddy[3]) const;
    // The level reads at `lod` take (bias, the max mip level, the level count and the mip filter
    // applied as sample2D applies them), the weight of the next level blended with it (0 reads
    // the level alone) and whether they filter linearly.
    struct Levels {
        bool linear;
        uint32_t level;
        float nextWeight;
    };
    Levels levelsAt(float lod) const;

    // Samples at normalised coordinates with the given level of detail (bias, the max mip level
    // and the level count are applied here; lod <= 0 magnifies). Without a mip filter the max
    // mip level is read; point takes the nearest level, linear blends the two around the lod. A
    // call that does not match the bound texture's kind returns (0, 0, 0, 1).
    void sample2D(float u, float v, float lod, float out[4]) const;
    void sampleCube(float x, float y, float z, float lod, float out[4]) const;
    void sampleVolume(float u, float v, float w, float lod, float out[4]) const;
    // sample2D at each of n coordinates (tc[i][0], tc[i][1]) with one lod, the level chosen
    // once and the texels read without a call each: the same results.
    void sampleSpan2D(const float (*tc)[4], uint32_t n, float lod, float (*out)[4]) const;

    // Fast path for the common case: a 2D texture whose level 0 is read with point or linear
    // filtering and no mips; n samples along a line starting at (u, v) stepping (du, dv), written
    // as float4s: sample i is at (u + du * i, v + dv * i). Same results as sample2D with lod 0
    // (any state is accepted; states that blend two levels take the general path).
    void sampleRow2D(float u, float v, float du, float dv, uint32_t n, float (*out)[4]) const;

    // The texels a 2D read at v takes along a row of one level, the same through sample2D with
    // `lod` and through sampleRow2D: the two texel rows (null for the border) and the weight of
    // the second (0 with point filtering, where both are the row read). False when the reads
    // blend two levels or the two ways would read different levels or filters.
    struct RowSource {
        const uint8_t* rows[2];
        float weight;
        size_t bytes;  // of one texel row
    };
    bool rowSource(float v, float lod, RowSource& out) const;

    // sampleRow2D's samples of an 8-bit texture (A8R8G8B8, X8R8G8B8) read with linear filtering
    // along rows whose weight between texel rows is 0 or 1/2. Where the weight between columns
    // is 0 or 1/2 too, each channel's filtered value is exactly s / 4 of a whole s from 0 to 1020,
    // and sums[i] holds s of sample i's r, g, b and a (the colour being (s / 4) / 255 as
    // sampleRow2D gives it); elsewhere sums[i][0] is kNoSum and others[i] holds the colour as
    // sampleRow2D gives it. False, with both unspecified, for other reads.
    static constexpr uint16_t kNoSum = 0xFFFF;
    bool sampleRow2DSums(float u, float v, float du, float dv, uint32_t n, uint16_t (*sums)[4],
                         float (*others)[4]) const;

    // Level 0 of a bound 2D texture whose texels are A8R8G8B8 or X8R8G8B8 read without sRGB
    // decoding (xrgb true for X8R8G8B8, whose alpha reads 1): its first texel row, texel rows
    // pitch bytes apart; null for other textures.
    const uint8_t* plainArgbLevel0(size_t* pitch, bool* xrgb) const;
    // Level 0 of a bound volume texture of A8R8G8B8 or X8R8G8B8 texels read without sRGB
    // decoding: texel (0, 0) of slice 0, rows pitch and slices slicePitch bytes apart; null for
    // other textures.
    const uint8_t* plainArgbVolumeLevel0(size_t* pitch, size_t* slicePitch, bool* xrgb) const;
    // The same for a level 0 of A2B10G10R10 texels read without sRGB decoding.
    const uint8_t* plainA2B10G10R10Level0(size_t* pitch) const;
    // The same for a level 0 of R32F texels (one float each, read as (f, 1, 1, 1)).
    const uint8_t* plainR32FLevel0(size_t* pitch) const;
    // Level 0 of a bound 2D texture when a read at level of detail 0 takes it alone with point
    // filtering (so that rowSource at lod 0 hands out its rows, row y for v = (y + 0.5) / height):
    // its first texel row, texel rows pitch bytes apart of rowBytes bytes each; null otherwise.
    const uint8_t* pointLevel0(size_t* pitch, size_t* rowBytes) const;

private:
    void resolveCommon(Format format);

    SamplerState state_{};
    const Texture2D* texture2D_ = nullptr;
    const CubeTexture* cube_ = nullptr;
    const VolumeTexture* volume_ = nullptr;
    sampler_detail::Resolved r_{};
};

// Test switch: the AVX2 forms of the 8-bit reads (sampleSpan2D's linear reads, sampleRow2D's reads
// on texel centres) on (the default) or off, for tests that compare them with the plain loops
// bit for bit. Answers the previous setting.
bool setSamplerByteLanes(bool on);

}  // namespace gpu
