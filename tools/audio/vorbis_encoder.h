// Ogg Vorbis encoding for the data generator (libvorbisenc), and the comment fields the engine's
// music sources read: version, time stamp, loop points, pitch periods and markers.
//
// Output is a pure function of the input and settings on a given libvorbis build: the stream
// serial number is fixed by the settings and the encoder uses no randomness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct VorbisSettings {
    uint32_t channels = 2;
    uint32_t sampleRate = 48000;
    // Average bit rate in bits per second (managed mode); 0 selects variable bit rate at `quality`.
    int32_t nominalBitrate = 0;
    float quality = 0.4f;  // -0.1 .. 1.0
    int32_t serialNumber = 0x4a58;
    std::vector<std::string> comments;  // user comments, "KEY=value", in order
};

// Encodes `frames` interleaved frames. On failure returns false and, when error is given, a
// message.
bool encodeVorbis(const int16_t* pcm, size_t frames, const VorbisSettings& settings,
                  std::vector<uint8_t>& out, std::string* error = nullptr);

// The engine's comment fields of a music source.
struct SourceTags {
    uint32_t version = 1;  // "Ver=" four hex digits
    struct Time {
        uint16_t year;
        uint8_t month, day, hour, minute, second;
    };
    std::optional<Time> time;            // "Time=YYYYMMDDhhmmss"
    std::optional<uint32_t> loopStart;   // "LoopStart=" decimal, in frames
    std::optional<uint32_t> loopEnd;     // "LoopEnd=" decimal, in frames (exclusive)
    struct Period {
        uint32_t position;  // frame
        uint32_t length;    // period length in samples
    };
    std::vector<Period> periods;  // "PeriodNum=" decimal, then "P=position,length" each
    struct Marker {
        uint8_t id;
        uint32_t position;  // frame
    };
    std::vector<Marker> markers;  // "MarkerNum=" four hex digits, then "M=" id (2) position (8)
};

// The comments for the tags, in the order they must be read: version first, each count before
// its entries. Hex digits are upper case.
std::vector<std::string> sourceComments(const SourceTags& tags);

}  // namespace tools
