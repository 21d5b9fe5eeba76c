/*
 * Decodes Microsoft ADPCM into interleaved 16-bit samples, and builds, parses and writes the
 * format record that describes such data. decodeAdpcm cuts the data into blocks and hands each to
 * decodeAdpcmBlock, which seeds one AdpcmChannelState per channel from the block header and runs
 * the codes through its step(). No state passes from one block to the next. The size functions
 * share the header size and return 0 for arguments they reject, which the decoder and the parser
 * treat as failure.
 */
#include "os/audio/audio_adpcm.h"

#include <algorithm>

#include "os/audio/audio_bytes.h"

namespace audio {

namespace {

using namespace bytes;

// Returns false so that a caller can set the message and leave in one statement; with a null error
// the message is dropped.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

}  // namespace

uint32_t adpcmSamplesPerBlock(uint32_t blockAlign, uint32_t channels) {
    if (channels < 1 || channels > kAdpcmMaxChannels || blockAlign < adpcmHeaderBytes(channels))
        return 0;
    // Each frame past the two in the header costs 4 bits per channel, and the division drops an
    // incomplete one: 256 bytes mono give 249 * 8 / 4 + 2 = 500.
    return (blockAlign - adpcmHeaderBytes(channels)) * 8 / (4 * channels) + 2;
}

uint32_t adpcmBlockAlign(uint32_t samplesPerBlock, uint32_t channels) {
    if (channels < 1 || channels > kAdpcmMaxChannels || samplesPerBlock < 2) return 0;
    // Widened first, since a large samplesPerBlock times two channels can exceed 32 bits.
    const uint64_t nibbles = uint64_t(samplesPerBlock - 2) * channels;
    // The + 1 rounds an odd nibble count up to a whole byte: 5 frames mono need 3 nibbles, so 2
    // bytes after the header.
    const uint64_t bytes = adpcmHeaderBytes(channels) + (nibbles + 1) / 2;
    return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
}

uint32_t adpcmFramesInBlock(size_t blockBytes, uint32_t channels, uint32_t samplesPerBlock) {
    if (channels < 1 || channels > kAdpcmMaxChannels || samplesPerBlock < 2 ||
        blockBytes < adpcmHeaderBytes(channels))
        return 0;
    const uint64_t nibbles = uint64_t(blockBytes - adpcmHeaderBytes(channels)) * 2;
    // The minimum is taken in 64 bits, so the narrowed result never exceeds samplesPerBlock. A
    // mono block of 8 bytes has 2 nibbles and yields 4 frames.
    return uint32_t(std::min<uint64_t>(samplesPerBlock, 2 + nibbles / channels));
}

bool decodeAdpcmBlock(const uint8_t* block, size_t blockBytes, uint32_t channels,
                      uint32_t samplesPerBlock, const int16_t (*coefs)[2], uint32_t coefCount,
                      int16_t* out, uint32_t* framesDecoded) {
    if (framesDecoded) *framesDecoded = 0;
    const uint32_t frames = adpcmFramesInBlock(blockBytes, channels, samplesPerBlock);
    // A frame count of 0 also covers a bad channel count, so past this line state[] is indexed
    // within its bounds.
    if (!block || !coefs || !out || coefCount == 0 || frames == 0) return false;

    AdpcmChannelState state[kAdpcmMaxChannels];
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t predictor = block[c];
        // Every channel's predictor is checked before the first write to out, which is why a
        // rejected block leaves it untouched.
        if (predictor >= coefCount) return false;
        state[c].coef1 = coefs[predictor][0];
        state[c].coef2 = coefs[predictor][1];
        // In stereo the deltas start at bytes 2 and 4, sample1 at 6 and 8, and sample2 at 10 and
        // 12.
        state[c].delta = readS16(block + channels + 2 * c);
        state[c].sample1 = readS16(block + 3 * channels + 2 * c);
        state[c].sample2 = readS16(block + 5 * channels + 2 * c);
    }
    for (uint32_t c = 0; c < channels; ++c) {
        out[c] = int16_t(state[c].sample2);
        out[channels + c] = int16_t(state[c].sample1);
    }
    const uint8_t* codes = block + adpcmHeaderBytes(channels);
    // Cannot wrap: a nonzero frame count is at least 2.
    const uint32_t nibbleCount = (frames - 2) * channels;
    int16_t* o = out + 2 * channels;
    for (uint32_t k = 0; k < nibbleCount; ++k) {
        const uint8_t byte = codes[k >> 1];
        const int32_t nibble = (k & 1) ? (byte & 0x0f) : (byte >> 4);
        // Sign-extends the nibble: 0xF becomes -1 and 0x8 becomes -8.
        const int32_t code = nibble >= 8 ? nibble - 16 : nibble;
        // Codes must be applied in stream order, because each step changes the prediction and
        // delta for that channel's next one. The nibble order already matches the interleaved
        // output, so k indexes both.
        o[k] = state[k % channels].step(code);
    }
    if (framesDecoded) *framesDecoded = frames;
    return true;
}

AdpcmFormat makeAdpcmFormat(uint16_t channels, uint32_t sampleRate, uint16_t samplesPerBlock) {
    AdpcmFormat f;
    f.channels = channels;
    f.sampleRate = sampleRate;
    f.samplesPerBlock = samplesPerBlock;
    const uint32_t align = adpcmBlockAlign(samplesPerBlock, channels);
    // A size beyond the 16-bit field becomes 0, which decodeAdpcm refuses; the byte rate below is
    // then 0 too.
    f.blockAlign = align > 0xffff ? 0 : uint16_t(align);
    f.avgBytesPerSecond =
        samplesPerBlock ? uint32_t(uint64_t(sampleRate) * f.blockAlign / samplesPerBlock) : 0;
    f.bitsPerSample = 4;
    f.coefCount = kAdpcmStandardCoefCount;
    for (uint32_t i = 0; i < kAdpcmStandardCoefCount; ++i) {
        f.coefs[i][0] = kAdpcmStandardCoefs[i][0];
        f.coefs[i][1] = kAdpcmStandardCoefs[i][1];
    }
    return f;
}

// Fields are collected in a local record and copied at the end, so out keeps its old value on
// failure.
bool parseAdpcmFormat(const uint8_t* bytes, size_t size, AdpcmFormat& out, std::string* error) {
    if (!bytes || size < kAdpcmFormatCommonBytes) return fail(error, "format record too short");
    AdpcmFormat f;
    if (readU16(bytes) != kWaveFormatAdpcm) return fail(error, "format tag is not ADPCM");
    f.channels = readU16(bytes + 2);
    f.sampleRate = readU32(bytes + 4);
    f.avgBytesPerSecond = readU32(bytes + 8);
    f.blockAlign = readU16(bytes + 12);
    f.bitsPerSample = readU16(bytes + 14);
    const uint32_t extraSize = readU16(bytes + 16);
    if (f.channels < 1 || f.channels > kAdpcmMaxChannels)
        return fail(error, "ADPCM needs 1 or 2 channels");
    if (f.sampleRate == 0) return fail(error, "sample rate is 0");
    if (f.bitsPerSample != 4) return fail(error, "ADPCM needs 4 bits per sample");
    // Taking the smaller of the declared and the actual size makes the checks below enforce both.
    // The subtraction cannot wrap after the size check at the top.
    const size_t extraPresent = std::min<size_t>(extraSize, size - kAdpcmFormatCommonBytes);
    if (extraPresent < 4) return fail(error, "format record lacks samples per block");
    const uint8_t* extra = bytes + kAdpcmFormatCommonBytes;
    f.samplesPerBlock = readU16(extra);
    f.coefCount = readU16(extra + 2);
    if (f.coefCount < 1 || f.coefCount > kAdpcmMaxCoefs)
        return fail(error, "coefficient count out of range");
    if (extraPresent < 4 + 4 * size_t(f.coefCount))
        return fail(error, "format record lacks coefficients");
    for (uint32_t i = 0; i < f.coefCount; ++i) {
        f.coefs[i][0] = readS16(extra + 4 + 4 * i);
        f.coefs[i][1] = readS16(extra + 6 + 4 * i);
    }
    if (f.samplesPerBlock < 2) return fail(error, "samples per block below 2");
    // Also rejects a blockAlign smaller than the header, for which the function returns 0.
    if (f.samplesPerBlock > adpcmSamplesPerBlock(f.blockAlign, f.channels))
        return fail(error, "block align too small for samples per block");
    out = f;
    return true;
}

std::vector<uint8_t> serializeAdpcmFormat(const AdpcmFormat& f) {
    // The clamp keeps the loop inside coefs, and the same count feeds both size fields so the
    // record stays consistent.
    const uint32_t count = std::min<uint32_t>(f.coefCount, kAdpcmMaxCoefs);
    std::vector<uint8_t> v;
    v.reserve(adpcmFormatBytes(count));
    putU16(v, kWaveFormatAdpcm);
    putU16(v, f.channels);
    putU32(v, f.sampleRate);
    putU32(v, f.avgBytesPerSecond);
    putU16(v, f.blockAlign);
    putU16(v, f.bitsPerSample);
    putU16(v, 4 + 4 * count);
    putU16(v, f.samplesPerBlock);
    putU16(v, count);
    for (uint32_t i = 0; i < count; ++i) {
        putU16(v, uint16_t(f.coefs[i][0]));
        putU16(v, uint16_t(f.coefs[i][1]));
    }
    return v;
}

bool decodeAdpcm(const uint8_t* data, size_t bytes, const AdpcmFormat& format,
                 std::vector<int16_t>& out, uint32_t maxFrames) {
    const uint32_t channels = format.channels;
    if (format.blockAlign == 0 || format.samplesPerBlock < 2 || channels < 1 ||
        channels > kAdpcmMaxChannels || format.coefCount == 0 || format.coefCount > kAdpcmMaxCoefs)
        return false;
    if (bytes > 0 && !data) return false;
    std::vector<int16_t> block(size_t(format.samplesPerBlock) * channels);
    uint64_t done = 0;
    // blockAlign was checked to be nonzero, so the position always advances.
    for (size_t pos = 0; pos < bytes && done < maxFrames; pos += format.blockAlign) {
        const size_t n = std::min<size_t>(format.blockAlign, bytes - pos);
        if (n < adpcmHeaderBytes(channels)) break;  // a tail without a whole header holds no frame
        uint32_t frames = 0;
        if (!decodeAdpcmBlock(data + pos, n, channels, format.samplesPerBlock, format.coefs,
                              format.coefCount, block.data(), &frames))
            return false;
        // Limits the last block taken: with 6-frame blocks and maxFrames 13, the blocks contribute
        // 6, 6 and 1 frames.
        const uint32_t take = uint32_t(std::min<uint64_t>(frames, maxFrames - done));
        out.insert(out.end(), block.begin(), block.begin() + size_t(take) * channels);
        done += take;
    }
    return true;
}

}  // namespace audio
