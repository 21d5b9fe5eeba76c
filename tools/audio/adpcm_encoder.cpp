/*
 * Turns 16-bit PCM into Microsoft ADPCM blocks by trial encoding. For each channel of a block,
 * codeChannel runs codeGreedy over the coefficient pairs and up to three starting deltas, and
 * keeps the attempt with the smallest squared error. encodeAdpcmBlock then writes that winner into
 * the block header and the nibble stream, and encodeAdpcm cuts a whole sound into blocks. Nothing
 * carries over from one block to the next.
 */
#include "tools/audio/adpcm_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tools {

namespace {

using audio::AdpcmChannelState;
using audio::AdpcmFormat;

// Samples whose prediction error sets the initial delta candidates.
constexpr uint32_t kDeltaProbeSamples = 16;

struct ChannelCode {
    uint8_t predictor = 0;
    int32_t delta = audio::kAdpcmMinDelta;
    // Starts at the maximum so that the first attempt is accepted, which guarantees that codes is
    // filled before the block is written.
    uint64_t error = std::numeric_limits<uint64_t>::max();
    std::vector<int8_t> codes;
};

int32_t clampDelta(int64_t d) {
    return int32_t(std::clamp<int64_t>(d, audio::kAdpcmMinDelta, audio::kAdpcmMaxDelta));
}

// Codes x[2..n-1] greedily from the header state; stops early (returning false) once the error
// reaches `limit`.
bool codeGreedy(const int32_t* x, uint32_t n, AdpcmChannelState state, uint64_t limit,
                std::vector<int8_t>& codes, uint64_t& error) {
    // On a false return, codes and error hold a partial attempt and must not be used.
    codes.clear();
    error = 0;
    for (uint32_t i = 2; i < n; ++i) {
        const int32_t diff = x[i] - state.predict();
        int32_t q = diff / state.delta;
        const int32_t r = diff % state.delta;
        // Integer division truncates toward zero, so this rounds to the nearest step, halves away
        // from zero: diff -40 with delta 16 gives q -2, r -8, and then q -3.
        if (2 * std::abs(r) >= state.delta) q += diff < 0 ? -1 : 1;
        q = std::clamp(q, -8, 7);
        int32_t best = q;
        int64_t bestDist = std::abs(int64_t(x[i]) - state.sampleFor(q));
        // The neighbours are compared by the sample they really decode to; only a strictly smaller
        // distance replaces the rounded code.
        for (int32_t c : {q - 1, q + 1}) {
            if (c < -8 || c > 7) continue;
            const int64_t d = std::abs(int64_t(x[i]) - state.sampleFor(c));
            if (d < bestDist) {
                bestDist = d;
                best = c;
            }
        }
        error += uint64_t(bestDist * bestDist);
        if (error >= limit) return false;
        codes.push_back(int8_t(best));
        // Advancing with the chosen code makes the next prediction start from decoded samples, as
        // it will in the decoder, so coding errors don't build up unseen.
        state.step(best);
    }
    return true;
}

// Needs n >= 2, since x[0] and x[1] seed the predictor; canEncodeAdpcm makes sure of that.
ChannelCode codeChannel(const int32_t* x, uint32_t n, const AdpcmFormat& format) {
    ChannelCode best;
    std::vector<int8_t> codes;
    codes.reserve(n);
    for (uint32_t p = 0; p < format.coefCount; ++p) {
        AdpcmChannelState start;
        start.coef1 = format.coefs[p][0];
        start.coef2 = format.coefs[p][1];
        start.sample1 = x[1];
        start.sample2 = x[0];
        // Mean absolute error of the ideal prediction over the first samples.
        int64_t sum = 0;
        uint32_t count = 0;
        for (uint32_t i = 2; i < n && count < kDeltaProbeSamples; ++i, ++count) {
            AdpcmChannelState ideal = start;
            ideal.sample1 = x[i - 1];
            ideal.sample2 = x[i - 2];
            sum += std::abs(int64_t(x[i]) - ideal.predict());
        }
        const int64_t mean = count ? sum / count : 0;
        int32_t deltas[3] = {clampDelta(mean / 4), clampDelta(mean / 2), clampDelta(mean)};
        for (uint32_t k = 0; k < 3; ++k) {
            // The candidates never decrease, so equal ones are adjacent. For silence the mean is 0
            // and all three clamp to one value, which is tried once.
            if (k > 0 && deltas[k] == deltas[k - 1]) continue;
            start.delta = deltas[k];
            uint64_t error = 0;
            if (!codeGreedy(x, n, start, best.error, codes, error)) continue;
            best.predictor = uint8_t(p);
            best.delta = deltas[k];
            best.error = error;
            best.codes = codes;
        }
    }
    return best;
}

// Low byte first, in two's complement: -2 is stored as FE FF.
void putS16(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v & 0xff);
    p[1] = uint8_t((v >> 8) & 0xff);
}

}  // namespace

bool canEncodeAdpcm(const AdpcmFormat& f) {
    const uint32_t need = audio::adpcmBlockAlign(f.samplesPerBlock, f.channels);
    return need != 0 && f.blockAlign >= need && f.coefCount >= 1 &&
           f.coefCount <= audio::kAdpcmMaxCoefs;
}

bool encodeAdpcmBlock(const AdpcmFormat& format, const int16_t* frames, uint8_t* block) {
    if (!canEncodeAdpcm(format) || !frames || !block) return false;
    const uint32_t channels = format.channels;
    const uint32_t n = format.samplesPerBlock;
    // The codes are ORed in below, so the block has to start out as zeros.
    std::fill(block, block + format.blockAlign, uint8_t(0));
    std::vector<int32_t> x(n);
    uint8_t* codes = block + audio::adpcmHeaderBytes(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t i = 0; i < n; ++i) x[i] = frames[size_t(i) * channels + c];
        const ChannelCode code = codeChannel(x.data(), n, format);
        block[c] = code.predictor;
        // Header fields are grouped by kind, not by channel: in stereo the predictors are at 0,
        // the deltas at 2, the newer samples at 6 and the older ones at 10.
        putS16(block + channels + 2 * c, code.delta);
        putS16(block + 3 * channels + 2 * c, x[1]);
        putS16(block + 5 * channels + 2 * c, x[0]);
        for (uint32_t i = 0; i + 2 < n; ++i) {
            const uint32_t k = i * channels + c;  // position in the nibble stream
            const uint8_t nibble = uint8_t(code.codes[i] & 0x0f);
            // Even positions take the high nibble. In stereo that puts left high and right low in
            // each byte; in mono, frame 2 is high and frame 3 low.
            codes[k >> 1] |= (k & 1) ? nibble : uint8_t(nibble << 4);
        }
    }
    return true;
}

std::vector<uint8_t> encodeAdpcm(const AdpcmFormat& format, const int16_t* pcm, size_t frames) {
    if (!canEncodeAdpcm(format) || !pcm || frames == 0) return {};
    const uint32_t channels = format.channels;
    const uint32_t n = format.samplesPerBlock;
    const size_t blocks = (frames + n - 1) / n;
    std::vector<uint8_t> out(blocks * format.blockAlign);
    std::vector<int16_t> padded(size_t(n) * channels);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t first = b * n;
        const size_t count = std::min<size_t>(n, frames - first);
        const int16_t* src = pcm + first * channels;
        // A short tail is copied out first, because encodeAdpcmBlock reads n full frames and would
        // run past the end of pcm.
        if (count < n) {
            std::fill(padded.begin(), padded.end(), int16_t(0));
            std::copy(src, src + count * channels, padded.begin());
            src = padded.data();
        }
        encodeAdpcmBlock(format, src, out.data() + b * format.blockAlign);
    }
    return out;
}

}  // namespace tools
