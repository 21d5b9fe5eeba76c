// Decodes a whole Ogg Vorbis image in memory (vorbisfile), for checking the generator's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct VorbisContent {
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    long nominalBitrate = 0;
    int64_t totalFrames = 0;            // as the stream states it
    std::vector<std::string> comments;  // user comments of the first link, in order
    std::vector<int16_t> pcm;           // interleaved, every link
};

// On failure returns false and, when error is given, a message.
bool decodeVorbis(const uint8_t* bytes, size_t size, VorbisContent& out,
                  std::string* error = nullptr);

}  // namespace tools
