// State of the rasteriser's texel-table path (gpu_raster_texel.cpp) and of its sampled-rows
// path (gpu_raster_rows.cpp); seen by the rasteriser's own sources only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_surface.h"

namespace gpu::raster {

// The words of the texel-table path for one program and its state (TexelTable): what a sum of
// texels shades to, with the key and varyings they were shaded for.
struct TexelTableWords {
    // A pixel's sample takes one texel, or the two or four around it at equal weights, of a
    // channel: their sum s (0 .. 1020) with the weights 2 or 1 along each axis gives it.
    static constexpr uint32_t kSums = 1021;

    // The bits of the word the target stores for the colour of sum s, per channel (blue, green,
    // red, alpha): a pixel's word is the or of its channels' entries.
    uint32_t words[4][kSums] = {};
    // Whether sum s of alpha passes the alpha test; whether every sum does.
    bool alphaPasses[kSums] = {};
    bool allPass = true;
    // Whether every single texel's word is the texel itself (and passes): rows are copied;
    // whether its alpha byte is (and passes).
    bool identity = false;
    bool alphaKept = false;
    // With alpha kept, the byte each channel's value (blue, green, red) becomes; whether the
    // three are one curve.
    uint8_t keptBytes[3][256] = {};
    bool oneCurve = false;
    // The other varyings the words were shaded with, and what else they depend on: they stay
    // valid across draws while the program, its constants and sampler 0's state, the formats and
    // the alpha test stay the same (and no other sampler is bound).
    bool valid = false;
    float varyings[kVaryingCount][4] = {};
    struct Key {
        const PixelProgram* program = nullptr;
        float floats[kPixelConstantRegisters][4] = {};
        int32_t ints[kIntConstantRegisters][4] = {};
        bool bools[kBoolConstantRegisters] = {};
        SamplerState sampler{};
        Format texture = Format::Unknown, target = Format::Unknown;
        bool alphaTest = false;
        Compare alphaFunc = Compare::Always;
        uint32_t alphaRef = 0;
    } key;
};

struct Rasterizer::TexelTable : TexelTableWords {
    // Level 0 of the texture of sampler 0.
    const uint8_t* texels = nullptr;
    uint32_t pitch = 0;
    int32_t width = 0, height = 0;
    Format format = Format::A8R8G8B8;

    // A texture of two rows of 1024 texels, in each texel format the path reads, holds every
    // sum at the points between its texels (x + 1) / 1024, 1 / 2; with a sampler for it the
    // program shades the values of a channel from it.
    static constexpr uint32_t kRampWidth = 1024;
    std::unique_ptr<Texture2D> ramps[2];
    Sampler rampSampler;

    // The surface of the texels, for the blocks.
    const Surface* level = nullptr;
    // The words of a rectangle whose pixels read two or four texels each, kept for the next
    // draw of it: the same texture content (by label), the same first texels, halves, size and
    // addressing, and the same words and passes of the sums. Each pixel's word and whether it
    // passes the alpha test; per row whether all of them pass.
    struct Block {
        const Surface* level = nullptr;
        uint64_t label = 0, used = 0;
        int64_t tx0 = 0, ty0 = 0;
        uint32_t n = 0, rows = 0;
        bool halfX = false, halfY = false;
        TextureAddress addressU = TextureAddress::Wrap, addressV = TextureAddress::Wrap;
        std::vector<uint32_t> sums;  // words, then alphaPasses, of the table
        std::vector<uint32_t> words;
        std::vector<uint8_t> passes, rowPasses;
    };
    static constexpr uint32_t kBlocks = 4;
    static constexpr size_t kBlockPixels = size_t(1) << 18;
    Block blocks[kBlocks];
    uint64_t blockClock = 0;
    // A row's words and passes, for rectangles drawn without a block.
    std::vector<uint32_t> rowWords;
    std::vector<uint8_t> rowPasses;
    // Per pixel of a row its two texel columns (byte offsets), per row its two texel rows: the
    // second ones half way to the next texel, else the same again.
    std::vector<uint32_t> columns, rows;
    // The words shaded for the key before this one: a frame's draws alternate between programs
    // (a screen's correction and the pictures drawn over it).
    TexelTableWords other;
    // Exchanges the current key's words with `other`'s.
    void exchangeOther() { std::swap(static_cast<TexelTableWords&>(*this), other); }
};
// Texel rows filtered along x at the columns of a span of one draw (gpu_raster_rows_filtered.cpp),
// for the spans of later rows: per slot the texel row (-1: none), its texels and the buffer of its
// values (two slots of rows of the same texels share one): the pixels' r, g, b and a (each
// channel a run of the span's length rounded up to 8), and per pixel 0xFF where both its texels
// have alpha 0, else 0. `last` is the latest span whose every pixel passed, with its
// words: a span between texel rows of the same texels, at the same weight and colour, takes them.
// Rows are compared over the columns the span reads, lo .. hi (found with the first span, as is
// whether its columns run in order along the row).
struct FilteredRows {
    bool shaped = false, ordered = false;
    int32_t lo = 0, hi = -1;
    int32_t y[2] = {-1, -1};
    const uint8_t* texels[2] = {};
    uint8_t buffer[2] = {0, 1};
    std::vector<float> values[2];
    std::vector<uint8_t> clear[2];
    struct Span {
        const uint8_t *top = nullptr, *bottom = nullptr;  // null: none kept
        uint32_t fy = 0, colour[4] = {};  // their bits
        std::vector<uint8_t> words;
    } last;

    // Forgets the rows and the span held (another draw, other columns).
    void forget() {
        shaped = false;
        y[0] = y[1] = -1;
        last.top = nullptr;
    }
};

// Texel formats of the sampled-rows path.
enum class SampledTexels : uint8_t { Argb, Xrgb, A1rgb555, Xrgb555, Rgb565 };

// The bytes a one-texel sample of an A1R5G5B5 texel stores for one COLOR0 (the bits of its
// floats), as the 16-bit spans compute them: per 5-bit value of red, green and blue the channel's
// byte, per alpha bit the alpha byte; and whether alpha bit 0 gives alpha exactly 0 and bit 1
// exactly 1 (blending source-over then keeps the target or stores the source).
struct Span16Words {
    bool valid = false, alphaZeroOrOne = false;
    uint32_t colour[4] = {};
    uint8_t bytes[3][32] = {};  // red, green, blue
    uint8_t alpha[2] = {};
};

// Horizontal lines of the sampled-rows path stored straight to the target, whole (every pixel
// passing), kept per target row: a line drawn again there from the same vertices, draw state and
// texel rows leaves each of its spans as it stands where the target shows that nothing else
// wrote its pixels since (Surface::owns, under the number of the SampledRows).
struct KeptLines {
    // What the spans are made from besides the vertices and the texel rows (set with memset, so
    // that memcmp compares it).
    struct Key {
        const Surface* target;
        const uint8_t* texels;
        uint32_t pitch;
        int32_t width, height;
        uint32_t rowBytes;
        TextureAddress addressU, addressV;
        uint32_t alphaBits[8];
        uint8_t kind, opaque, shortcuts, path;
    };
    Key key{};
    uint64_t id = 0, ids = 0;  // the key's number, the numbers given
    uint64_t draw = 1;         // the draw's number (texel rows are compared once a draw)
    uint64_t keyDraw = 0;      // the draw the key was last taken for
    // Per texel row: its bytes when last compared, the draw of that, and how often it changed.
    std::vector<std::vector<uint8_t>> texels;
    std::vector<uint64_t> checked;
    std::vector<uint32_t> version;
    struct Line {
        uint64_t id = 0;  // 0: none
        RasterVertex a{}, b{};
        int64_t k0 = 0, k1 = -1;
        int32_t ya = 0, yb = 0;
        uint32_t va = 0, vb = 0;
        // The bytes the line last wrote at its last pixels, from tailFrom (-1: none): they put
        // back pixels another write took since (a clear one pixel past the band).
        static constexpr uint32_t kTailPixels = 8;
        int64_t tailFrom = -1;
        uint8_t tail[kTailPixels * 4] = {};
    };
    std::vector<Line> lines;  // per target row
    // Whether the horizontal line memo's bytes are a whole line of this path.
    bool memoWhole = false;
};

struct Rasterizer::SampledRows {
    // Level 0 of the texture of sampler 0.
    SampledTexels kind = SampledTexels::Argb;
    const uint8_t* texels = nullptr;
    uint32_t pitch = 0;
    int32_t width = 0, height = 0;
    TextureAddress addressU = TextureAddress::Wrap, addressV = TextureAddress::Wrap;
    bool alphaPasses[256] = {};  // the alpha test's result for each value it compares
    uint32_t alphaBits[8] = {};  // the same as bits, value q at bit q % 32 of word q / 32
    // The alpha test both are of (function and reference only when on).
    struct AlphaTest {
        bool known = false, on = false;
        Compare func = Compare::Always;
        uint32_t ref = 0;
    };
    AlphaTest alphaTest;
    // Pixels written straight to an A8R8G8B8 or X8R8G8B8 target (opaque), stored or blended
    // source-over (alpha's source factor one with alphaOne), instead of through the general
    // write: without depth, stencil, other targets or a write mask.
    enum class Direct : uint8_t { None, Store, Over };
    Direct direct = Direct::None;
    bool opaque = false, alphaOne = false;
    // The target's bytes for the spans written straight, taken at the draw's first such span
    // (each taking them again would find no work left to finish), and its pitch.
    uint8_t* targetBits = nullptr;
    size_t targetPitch = 0;
    // Per pixel of a span its two texel columns (left, right) and the weight of the right one,
    // as the sampler splits them, for the last spans' starts, steps and lengths: the rows of a
    // rectangle, and the lines of a picture drawn line by line, share them. Forgotten per draw.
    struct Columns {
        bool valid = false;
        uint32_t u0 = 0, du = 0, n = 0;  // the bits of the floats
        std::vector<int32_t> x;
        std::vector<float> weights;
        // The first `stepped` pixels' columns are x[0] + step * k and the one after it (step 1
        // or -1).
        int32_t step = 1;
        uint32_t stepped = 0;
        FilteredRows filtered;  // at these columns
    };
    Columns columns[8];
    uint32_t nextColumns = 0;
    uint32_t lastColumns = 0;  // the entry of the last span
    std::vector<float> u;  // kMaxSpan: the u of each pixel of a span
    // The start, step and length (the bits of the floats) that sampledSpan last filled u from,
    // and whether those u stepped evenly: the rows of a quad repeat them. Forgotten per draw
    // and wherever u is filled otherwise.
    struct EvenSpan {
        bool valid = false, even = false;
        uint32_t u0 = 0, step = 0, n = 0;
    };
    EvenSpan evenSpan;
    bool lastEven = false;  // sampledColours found its u stepping evenly
    // 15-bit texels of the kind splitKind: the float4 of their low ten bits (green and blue) and
    // of their high six (red and alpha), whose sum is the texel's value.
    SampledTexels splitKind = SampledTexels::Argb;
    std::vector<float> low, high;
    // Every texel of a 16-bit level the same, of channels 0 or 1 (whose samples at any weights
    // are the texel's own value): that value, and whether its alpha is 0.
    bool uniform = false, uniformClear = false;
    float uniformTexel[4] = {};
    // The bytes that blending that texel times COLOR0 `colour` (the bits of its floats) source-
    // over makes of each byte value of a target pixel, per byte of the pixel (in memory order).
    struct UniformBlend {
        bool valid = false, opaque = false, alphaOne = false;
        uint32_t colour[4] = {};
        uint8_t bytes[4][256] = {};
    };
    UniformBlend uniformBlend;
    Span16Words words16;  // of the last COLOR0 of a 16-bit span
    // The first texel row of the span before in this draw (null at its start): the rows of a
    // rectangle step through the level by the same number of bytes.
    const uint8_t* lastRow0 = nullptr;
    KeptLines kept;
};

// Each byte of n 4-byte pixels of `row` through the 256-byte table of its place in the pixel
// (bytes[0] for the first byte in memory), in place; where the processor has AVX-512 VBMI
// (GammaRowPath::Avx512).
void mapPixelBytesAvx512(uint8_t* row, uint32_t n, const uint8_t (*bytes)[256]);

// What the lines of the draw being made are made from besides their vertices and texel rows,
// taken once a draw: another key than the last one's leaves no line kept so far standing.
void keepKey(KeptLines& kept, const KeptLines::Key& key);
// The line of target row y (pixels k0 .. k1) from vertices a, b at texture v, of a draw whose
// key was taken (keepKey) and whose spans are written straight (SampledRows::direct Store):
// answers whether the record kept for row y stands for it (its spans then stand where the
// target's record of keptOwner covers them). When it does not, the row's record becomes this
// line's, standing for nothing until keepLine finds the line drawn.
bool keptLine(KeptLines& kept, const RasterVertex& a, const RasterVertex& b, int64_t k0, int64_t k1, int32_t y,
              float v);
// The record of target row y after drawing the line keptLine was asked of: standing when every
// pixel was drawn by the path (whole), else none.
void keepLine(KeptLines& kept, Surface& target, int32_t y, bool whole);
inline uint64_t keptOwner(const KeptLines& kept) { return uint64_t(reinterpret_cast<uintptr_t>(&kept)); }

// The sampled-rows path's stores of a span between two texel rows (y0, y1 of their addresses)
// of 4-byte texels (xrgb: alpha 255) with a vertical weight fy other than 0: each texel row is
// filtered along the span's columns once and kept in `rows` for the spans of later rows; then per
// pixel the rows are blended with fy, times colour, alpha tested (passes, and the same as bits in
// passBits, SampledRows::alphaBits) and the pixels that pass stored to `out` as sampleSpanRow
// stores them (alpha or'ed with 255 for an opaque target). With skipClear, pixels whose four
// texels have alpha 0 fail. The span's n pixels read texel columns x[2k], x[2k + 1] at weight
// weights[k] of the second, of rows of `width` texels. Answers the pixels that pass.
uint32_t storeFilteredRows(FilteredRows& rows, const int32_t* x, const float* weights, uint32_t n,
                           int32_t width, const uint8_t* row0, int32_t y0, const uint8_t* row1,
                           int32_t y1, float fy, const float colour[4], const bool* passes,
                           const uint32_t* passBits, bool skipClear, bool xrgb, bool opaque,
                           uint8_t* out);

// A span of the sampled-rows path between texel rows row0 and row1 (weight fy of the second) of
// texels of `kind`, its pixel k at texel columns x[2k], x[2k + 1] at weight weights[k] of the
// second, times colour, alpha tested (passes, and the same as bits in passBits,
// SampledRows::alphaBits); with skipClear, pixels whose texels all have alpha 0 fail unfiltered.
// low, high: SampledRows' tables of 15-bit texels. Without a target, each pixel's colour and
// whether it passes go to out[k] and live[k] (0 and 0 for those skipped); with one (A8R8G8B8, or
// X8R8G8B8: opaque), those that pass are stored there, or blended source-over (alphaOne:
// alpha's source factor one).
struct SpanRow {
    SampledTexels kind;
    const uint8_t *row0, *row1;
    float fy;
    const int32_t* x;
    const float* weights;
    uint32_t n;
    const float* colour;
    const bool* passes;
    const uint32_t* passBits;
    bool skipClear;
    const float *low, *high;
    float (*out)[4];
    uint8_t* live;
    uint8_t* target;
    bool over, opaque, alphaOne;
};
// Span s one pixel at a time, or with lanes (the processor has AVX2) a span of 4-byte texels on
// one texel row (fy 0: at texel centres along y, as a copy samples) eight pixels at a time, the
// same floats and bytes; answers how many pass the alpha test.
uint32_t sampleSpanRowOf(const SpanRow& s, bool lanes);

// A span of the sampled-rows path of 16-bit texels between texel rows row0 and row1 (weight fy
// of the second), its pixel k at texel columns x[2k], x[2k + 1] (x[0] + step * k and the one
// after it for k < stepped) at weight weights[k] of the second,
// written straight to an A8R8G8B8 or X8R8G8B8 target (opaque) at `out`: stored or blended
// source-over (alphaOne: alpha's source factor one) as sampleSpanRow writes them.
struct Span16 {
    const uint8_t *row0, *row1;
    float fy;
    const int32_t* x;
    const float* weights;
    int32_t step;
    uint32_t stepped, n;
    const float* colour;       // COLOR0
    const uint32_t* passBits;  // SampledRows::alphaBits
    bool over, opaque, alphaOne;
    uint8_t* out;
    // The end of the bytes past the span that may be read and written back unchanged: the
    // target's, or its row's where another thread writes the rows after.
    const uint8_t* outEnd;
    Span16Words* words;  // kept bytes of one-texel samples, remade for another COLOR0
};

// Per pixel k of a span of n pixels at u = u0 + du * k in a level `width` texels wide: its two
// texel columns x[2k], x[2k + 1] (addressed as `address` takes them) and the weight of the
// second, as the sampler splits u * width - 0.5. Eight pixels a step with AVX2.
void sampledColumns(float u0, float du, uint32_t n, int32_t width, TextureAddress address, int32_t* x,
                    float* weights);

// The first *done pixels of span s (all of them; none without AVX2 or with COLOR0 not finite)
// written as sampleSpanRow writes them; answers how many of them pass the alpha test.
uint32_t sampleSpan16(const Span16& s, SampledTexels kind, uint32_t* done);

// Whether sampleSpan16 takes every pixel of a span of COLOR0 `colour` (AVX2, COLOR0 finite).
bool sampleRows16Possible(const float colour[4]);

// A row of a rectangle drawn by sampleRows16: its texel rows, vertical weight and target pixels.
struct Row16 {
    const uint8_t *row0, *row1;
    float fy;
    uint8_t* out;
    const uint8_t* outEnd;  // as Span16's, for this row
};

// The rows of a rectangle whose spans are s but for their texel rows, vertical weights and
// target pixels (rows[0 .. count)), each written as sampleSpan16 writes it, where
// sampleRows16Possible; answers how many pixels pass the alpha test.
uint32_t sampleRows16(const Span16& s, SampledTexels kind, const Row16* rows, uint32_t count);

}  // namespace gpu::raster
