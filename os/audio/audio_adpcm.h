// Microsoft ADPCM: 4-bit adaptive differential PCM in self-contained blocks of 1 or 2 channels.
//
// Block layout (little-endian), with C channels:
//   C predictor indexes (u8), C deltas (s16), C "sample1" values (s16), C "sample2" values (s16),
//   then 4-bit codes. Header fields stand channel after channel within each field.
// Frames: frame 0 is sample2, frame 1 is sample1 (the newer one), then one code per channel per
// frame, in a single stream of nibbles (channel 0 first within each frame), the high nibble of
// each byte before its low nibble. A full block of blockAlign bytes holds
//   samplesPerBlock = (blockAlign - 7 C) * 8 / (4 C) + 2 frames
// (blockAlign 70 mono or 140 stereo: 128 frames).
// Each code n (a signed 4-bit value, -8..7) decodes as
//   predicted = (sample1 * coef1 + sample2 * coef2) >> 8        (arithmetic shift)
//   sample    = clamp(predicted + n * delta, -32768, 32767)
//   delta     = max(16, adaptation[n & 15] * delta >> 8)          (then at most 32767)
// and the new sample becomes sample1, the old sample1 sample2. The coefficient pair comes from the
// block header's predictor index into the format's table, whose first seven entries are the
// standard set.
//
// Pure functions over caller memory; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

inline constexpr uint16_t kWaveFormatAdpcm = 2;
inline constexpr uint32_t kAdpcmMaxChannels = 2;
inline constexpr uint32_t kAdpcmMaxCoefs = 256;
inline constexpr uint32_t kAdpcmStandardCoefCount = 7;
inline constexpr int32_t kAdpcmMinDelta = 16;
inline constexpr int32_t kAdpcmMaxDelta = 32767;

// The standard coefficient pairs {coef1 (for sample1), coef2 (for sample2)}.
inline constexpr int16_t kAdpcmStandardCoefs[kAdpcmStandardCoefCount][2] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// Delta scale factors (/256) by code nibble.
inline constexpr int16_t kAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                                 768, 614, 512, 409, 307, 230, 230, 230};

// Decoding state of one channel within a block.
struct AdpcmChannelState {
    int32_t coef1 = 0;
    int32_t coef2 = 0;
    int32_t delta = kAdpcmMinDelta;
    int32_t sample1 = 0;
    int32_t sample2 = 0;

    int32_t predict() const {
        return int32_t((int64_t(sample1) * coef1 + int64_t(sample2) * coef2) >> 8);
    }
    // The sample code (-8..7) gives, without changing the state.
    int32_t sampleFor(int32_t code) const {
        const int64_t s = int64_t(predict()) + int64_t(code) * delta;
        return int32_t(s < -32768 ? -32768 : (s > 32767 ? 32767 : s));
    }
    // Applies one code (-8..7) and returns the new sample.
    int16_t step(int32_t code) {
        const int32_t s = sampleFor(code);
        sample2 = sample1;
        sample1 = s;
        int32_t d = (int32_t(kAdpcmAdaptation[code & 15]) * delta) >> 8;
        delta = d < kAdpcmMinDelta ? kAdpcmMinDelta : (d > kAdpcmMaxDelta ? kAdpcmMaxDelta : d);
        return int16_t(s);
    }
};

// Bytes of a block header: 7 per channel.
constexpr uint32_t adpcmHeaderBytes(uint32_t channels) { return 7 * channels; }

// Frames a full block of blockAlign bytes holds; 0 when channels is not 1 or 2 or blockAlign is
// smaller than the header.
uint32_t adpcmSamplesPerBlock(uint32_t blockAlign, uint32_t channels);

// The smallest block that holds samplesPerBlock frames (7 C + ceil((samplesPerBlock - 2) C / 2));
// 0 when channels is not 1 or 2 or samplesPerBlock is below 2.
uint32_t adpcmBlockAlign(uint32_t samplesPerBlock, uint32_t channels);

// Frames that a block of blockBytes bytes yields: the two header frames plus one frame per C
// whole nibbles present, at most samplesPerBlock. A short final block thus decodes the frames it
// holds; a frame whose nibbles are only partly present (stereo: never) is dropped. Bytes beyond
// a full block are ignored. 0 when the block cannot hold its header or the arguments are invalid.
uint32_t adpcmFramesInBlock(size_t blockBytes, uint32_t channels, uint32_t samplesPerBlock);

// Decodes one block into `out`, interleaved by channel: adpcmFramesInBlock(blockBytes, channels,
// samplesPerBlock) frames; `out` must have room for samplesPerBlock x channels samples. Reads
// nothing at or past block + blockBytes. Returns false, writing nothing, when channels is not 1
// or 2, samplesPerBlock is below 2, the block is shorter than its header, a pointer is null,
// coefCount is 0, or a predictor index is not below coefCount. `framesDecoded`, when given,
// receives the frame count (0 on failure).
bool decodeAdpcmBlock(const uint8_t* block, size_t blockBytes, uint32_t channels,
                      uint32_t samplesPerBlock, const int16_t (*coefs)[2], uint32_t coefCount,
                      int16_t* out, uint32_t* framesDecoded = nullptr);

// The wave-format record of ADPCM data: the common wave-format fields plus samples per block and
// the coefficient table.
struct AdpcmFormat {
    uint16_t channels = 1;
    uint32_t sampleRate = 48000;
    uint32_t avgBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 4;
    uint16_t samplesPerBlock = 0;
    uint16_t coefCount = 0;
    int16_t coefs[kAdpcmMaxCoefs][2] = {};
};

// A format with the standard coefficients: blockAlign = adpcmBlockAlign(samplesPerBlock,
// channels), average bytes per second = sampleRate x blockAlign / samplesPerBlock (truncated).
// Channels must be 1 or 2 and samplesPerBlock at least 2 (else blockAlign is 0).
AdpcmFormat makeAdpcmFormat(uint16_t channels, uint32_t sampleRate, uint16_t samplesPerBlock);

// Bytes of the serialized format record: 18 common bytes, then u16 samples per block, u16
// coefficient count and the coefficient pairs (the extra-size field counts those last bytes).
inline constexpr size_t kAdpcmFormatCommonBytes = 18;
constexpr size_t adpcmFormatBytes(uint32_t coefCount) {
    return kAdpcmFormatCommonBytes + 4 + 4 * size_t(coefCount);
}

// Parses a serialized format record (the body of a wave file's format chunk). Checks: at least 18
// bytes; format tag ADPCM; 1 or 2 channels; sample rate not 0; 4 bits per sample; the extra bytes
// (their size field and the bytes present) hold samples per block, the count and every pair;
// 1 to kAdpcmMaxCoefs coefficients; samples per block at least 2 and within what blockAlign
// holds. On failure returns false and, when error is given, a message.
bool parseAdpcmFormat(const uint8_t* bytes, size_t size, AdpcmFormat& out,
                      std::string* error = nullptr);

// The serialized record, adpcmFormatBytes(format.coefCount) bytes.
std::vector<uint8_t> serializeAdpcmFormat(const AdpcmFormat& format);

// Decodes whole data, block after block (the last one may be short, as for
// adpcmFramesInBlock; a tail shorter than a block header is ignored), appending at most maxFrames
// frames to `out`. Returns false on a bad block or an invalid format (out then holds the frames
// of the blocks before it).
bool decodeAdpcm(const uint8_t* data, size_t bytes, const AdpcmFormat& format,
                 std::vector<int16_t>& out, uint32_t maxFrames = UINT32_MAX);

}  // namespace audio
