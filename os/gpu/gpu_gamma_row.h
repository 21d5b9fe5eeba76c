// Gamma of linearly filtered values, and the last pass of a row scaled with linear filtering and
// gamma.
//
// Filtered values are 8.15 fixed point (0 .. 255 << 15). The gamma table is indexed by the top
// bits of the value's float: kGammaMantissaBits bits of mantissa per octave, so that its steps
// are relative (fine in dark colours, where the curve is steep) and it stays small; entry 0 also
// holds 0. Each entry is the mean of the curve at the first and last value of its step, so a
// looked-up byte is within one of the rounded curve. A table is three rows of kGammaTableSize
// words: the bytes, the bytes << 8 and the bytes << 16 (blue, green and red of an ARGB word, one
// curve), then kGammaOctaveWords words holding the bytes of the octaves 15 .. 22 (the values from
// 1 up), 256 an octave, four to a word, for kernels that look up by permuting bytes.
//
// The row pass blends two texel rows already filtered along x (8.7 fixed point, filterPairs) with
// the vertical weight to 8.15 values, rgb then through the table, alpha rounded to 8 bits.
// Kernels for SSE2, AVX2 and AVX-512 give the same lanes and words as the general ones; the
// fastest the processor runs is chosen once.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace gpu::raster {

constexpr uint32_t kGammaFractionBits = 15;
constexpr uint32_t kGammaMaxValue = 255u << kGammaFractionBits;
constexpr uint32_t kGammaMantissaBits = 8;
// Octaves 0 .. 22.
constexpr uint32_t kGammaTableSize = 23u << kGammaMantissaBits;

constexpr uint32_t kGammaFirstOctave = 15, kGammaOctaves = 8;
constexpr uint32_t kGammaOctaveWords = kGammaOctaves * 256 / 4;

// The table index of an 8.15 value (0 .. kGammaMaxValue).
inline uint32_t gammaIndex(uint32_t value) {
    const float f = float(value);  // exact below 2^24
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const int32_t index = int32_t(bits >> (23 - kGammaMantissaBits)) - int32_t(127u << kGammaMantissaBits);
    return index < 0 ? 0 : uint32_t(index);
}

// The table of x^gamma for x = value / kGammaMaxValue, sRGB-encoded with `srgb`.
void buildGammaTable(float gamma, bool srgb, std::vector<uint32_t>& table);

// Appends the octaves' bytes to a table of three rows (their blue row).
void appendGammaOctaves(std::vector<uint32_t>& table);

// Avx512: AVX-512 with byte permutes (VBMI) for the table lookups, AVX2 elsewhere.
enum class GammaRowPath : uint8_t { General, Sse2, Avx2, Avx512 };

// How a texel row's 4-byte texels hold their channels: ARGB words, XRGB words (alpha read as
// 255) or R G B A bytes.
enum class RowTexels : uint8_t { Argb, Xrgb, Rgba };

// Filters n pixels of a texel row along x: pixel k weighs texels pairX[k] and pairX[k] + 1 of
// `row` by weights[8k + 2c] and weights[8k + 2c + 1] for its channel c (b g r a) and writes the
// sum >> 1 to out[4k + c]. The weights of a pixel sum to 256; the rows pass gammaPixels.
void filterPairs(const uint8_t* row, const int32_t* pairX, const int16_t* weights, uint32_t n, RowTexels kind,
                 int16_t* out);

// Writes n ARGB words to out: pixel k's channels are top[4k + c] (256 - fy) + bottom[4k + c] fy,
// c = b g r a, the lanes at most 255 << 7 and fy 0 .. 256. Alpha is or'ed with `opaque`.
void gammaPixels(const int16_t* top, const int16_t* bottom, int32_t fy, uint32_t n, const uint32_t* table,
                 uint32_t opaque, uint8_t* out);

// The pixels of scaled rows whose four texels (two columns of two rows) are one texel ("flat"),
// kept across the rows of one draw. Whatever the weights, such a pixel's lanes are the texel's
// bytes << 15, so its word is the texel through the table: it is read from the texels of the
// row mapped once (a lookup a texel instead of about eleven pixels' worth of filtering and
// lookups). Pixels are checked per pair of texel rows in groups of kGroup; groups with any other
// ("rough") pixel are left to filterPairs and gammaGroups.
// The general kernel leaves every pixel: it is the reference the others match.
class FlatPixels {
public:
    static constexpr uint32_t kGroup = 8;

    // Rows of n pixels, pixel k reading texel columns pairX[k] and pairX[k] + 1 (below `width`).
    // Forgets the rows held: called for each draw.
    void setColumns(const int32_t* pairX, uint32_t n, uint32_t width);

    // Writes the groups of flat pixels of the row between texel rows `top` (row y0) and `bottom`
    // (row y1; top again when its weight is 0), alpha or'ed with `opaque`, and puts the groups
    // with rough pixels (pixels k of group g: g kGroup <= k < (g + 1) kGroup) in `left`, for
    // gammaGroups.
    void write(const uint8_t* top, int32_t y0, const uint8_t* bottom, int32_t y1, RowTexels kind,
               const uint32_t* table, uint32_t opaque, uint8_t* out, std::vector<uint32_t>& left);

    // Pixels written so far (tests and benchmarks).
    uint64_t written = 0;

private:
    void mapTexelsOf(const uint8_t* row, RowTexels kind, int32_t from, int32_t to);
    void mapGroups(const uint8_t* row, RowTexels kind);
    bool chooseWords(RowTexels kind, const uint32_t* table, uint32_t opaque);

    uint32_t n_ = 0, width_ = 0;
    std::vector<int32_t> pairX_;
    std::vector<int32_t> first_, last_;  // per group: its pixels' first and last left texel
    std::vector<uint32_t> roughWord_;    // per group: the word of rough_ its blocks begin in
    std::vector<uint64_t> roughMasks_;   // per group: its blocks' bits in that word and the next
    std::vector<int32_t> offset_;        // per pixel: pairX - its group's first (narrow groups)
    std::vector<uint8_t> narrow_;        // per group: its pixels read from the 8 texels at first
    int32_t roughY_[2] = {-1, -1};       // texel rows of rough_
    std::vector<uint64_t> rough_;        // bit x: the block of columns x, x + 1 is not one texel
    bool mapped_ = false;                // words_ holds the texels of the flat groups of rough_
    std::vector<uint32_t> words_;        // texels of the top row through the table (8 spare)
    const uint32_t* table_ = nullptr;    // of byteWords_
    uint32_t opaque_ = 0;
    RowTexels kind_ = RowTexels::Argb;
    uint32_t byteWords_[3][256] = {};    // blue, green, red bytes through the table
    uint8_t byteOf_[256] = {};           // and the bytes alone (one curve)
    std::vector<uint32_t> roughGroups_;  // of the texel rows of rough_: roughCount_ of them
    std::vector<uint32_t> flatGroups_;   // and the others: flatCount_, of flatPixels_ pixels
    uint32_t roughCount_ = 0, flatCount_ = 0, flatPixels_ = 0;
};

// gammaPixels for the pixels of groups groups[0 .. count) of FlatPixels::kGroup pixels of a row of
// n (its last group may be shorter).
void gammaGroups(const int16_t* top, const int16_t* bottom, int32_t fy, const uint32_t* groups, uint32_t count,
                 uint32_t n, const uint32_t* table, uint32_t opaque, uint8_t* out);

// count texels through the 256-byte curve `byteOf` (blue, green and red alike), alpha kept (255
// for Xrgb texels), or'ed with `opaque`, into `out`, by byte permutes: only where gammaRowPath()
// is Avx512. `out` may be `texels`. With stream, out's whole cache lines are written past the
// caches (non-temporal stores): the writer fences them (_mm_sfence) before another thread reads.
void mapTexelBytes(const uint8_t* texels, uint32_t count, const uint8_t* byteOf, RowTexels kind, uint32_t opaque,
                   uint32_t* out, bool stream = false);

// The kernel gammaPixels and filterPairs run.
GammaRowPath gammaRowPath();
// For tests and benchmarks: runs `path` from now on. False, changing nothing, when this
// processor cannot run it.
bool forceGammaRowPath(GammaRowPath path);
// Back to the fastest path this processor runs.
void resetGammaRowPath();

}  // namespace gpu::raster
