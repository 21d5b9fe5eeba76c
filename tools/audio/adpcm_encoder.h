// Microsoft ADPCM encoder for the data generator (the decoder and block layout live in
// os/audio/audio_adpcm.h).
//
// Each block and channel is coded independently: the first two frames go into the header as
// they are; for every coefficient pair of the format and a few initial deltas derived from the
// block's prediction error, the remaining frames are coded greedily (each code the one whose
// decoded sample is nearest), and the pair and delta with the least squared error win (ties: the
// lower coefficient index, then the smaller delta). The output is a pure function of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/audio/audio_adpcm.h"

namespace tools {

// True when the format can be encoded: 1 or 2 channels, samples per block at least 2, block align
// at least audio::adpcmBlockAlign(samplesPerBlock, channels), 1 to kAdpcmMaxCoefs coefficients.
bool canEncodeAdpcm(const audio::AdpcmFormat& format);

// Encodes samplesPerBlock interleaved frames into one block of format.blockAlign bytes (bytes past
// the codes are zero). Returns false, writing nothing, when the format cannot be encoded.
bool encodeAdpcmBlock(const audio::AdpcmFormat& format, const int16_t* frames, uint8_t* block);

// Encodes `frames` interleaved frames into whole blocks; the last block is padded with silence.
// Empty when the format cannot be encoded or there are no frames.
std::vector<uint8_t> encodeAdpcm(const audio::AdpcmFormat& format, const int16_t* pcm,
                                 size_t frames);

}  // namespace tools
