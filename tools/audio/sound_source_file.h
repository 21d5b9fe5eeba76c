// Whole sound-source files as the engine loads them.
//
// ADPCM ("xsew"): a RIFF wave file whose chunks stand in a fixed order, since the loader finds
// them by position: format (the ADPCM record), data, sampler (60 bytes: one loop), time stamp
// (8 bytes: u16 year, bytes month, day, hour, minute, second, one spare), version (u32). No fact
// chunk. The sampler loop end is stored inclusive (the last frame of the loop).
//
// Ogg Vorbis ("sngw"): an Ogg Vorbis stream whose comments carry the version, time stamp, loop
// points, periods and markers (sourceComments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/audio/audio_adpcm.h"
#include "tools/audio/vorbis_encoder.h"

namespace tools {

// A loop over frames [start, end).
struct FrameLoop {
    uint32_t start = 0;
    uint32_t end = 0;
};

// Encodes `frames` interleaved frames with `format` and wraps them as an ADPCM source file.
// Without a loop the sampler loop is stored as 0..0, which reads as "no loop". A loop needs
// start < end and end >= 2 (an inclusive end of 0 would read as "no loop"); the engine plays ADPCM
// loops on block boundaries, so start and end should be multiples of samples per block. Empty
// when the format cannot be encoded, there are no frames or the loop is invalid.
std::vector<uint8_t> makeAdpcmSourceFile(const audio::AdpcmFormat& format, const int16_t* pcm,
                                         size_t frames, std::optional<FrameLoop> loop,
                                         const SourceTags::Time& time, uint32_t version = 1);

// Encodes an Ogg Vorbis source file: the settings' comments are replaced by sourceComments(tags).
bool makeVorbisSourceFile(const int16_t* pcm, size_t frames, VorbisSettings settings,
                          const SourceTags& tags, std::vector<uint8_t>& out,
                          std::string* error = nullptr);

}  // namespace tools
