// RIFF wave files: reading (chunk walk with bounds checks) and writing of 16-bit PCM and ADPCM.
//
// A file is "RIFF", u32 size, "WAVE", then chunks {4-byte id, u32 body size, body, one pad byte
// after an odd-sized body}. The reader walks every chunk and keeps the format ("fmt "), data,
// fact and sampler ("smpl") chunks; the writer puts "fmt ", then "fact" when asked, then "data",
// then any further chunks in the order given. Files that are read with their chunks in a fixed
// order (format, data, sampler, ...) are written without a fact chunk.
//
// The reader's spans point into the caller's buffer, which must outlive them. Pure functions;
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/audio/audio_adpcm.h"

namespace audio {

inline constexpr uint16_t kWaveFormatPcm = 1;

using FourCC = std::array<char, 4>;

inline constexpr FourCC kChunkFormat = {'f', 'm', 't', ' '};
inline constexpr FourCC kChunkData = {'d', 'a', 't', 'a'};
inline constexpr FourCC kChunkFact = {'f', 'a', 'c', 't'};
inline constexpr FourCC kChunkSampler = {'s', 'm', 'p', 'l'};

// One loop record of a sampler chunk. `end` is the last frame inside the loop (inclusive).
struct WavSampleLoop {
    uint32_t cuePointId = 0;
    uint32_t type = 0;  // 0 forward
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t fraction = 0;
    uint32_t playCount = 0;  // 0 endless
};

// Sampler chunk layout: a 36-byte header (manufacturer, product, sample period in ns, MIDI unity
// note, pitch fraction, SMPTE format, SMPTE offset, loop count, sampler-data size), then 24 bytes
// per loop; with one loop the body is 60 bytes, its start at byte 44 and its end at byte 48.
inline constexpr size_t kSamplerHeaderBytes = 36;
inline constexpr size_t kSamplerLoopBytes = 24;

// A chunk as found in a file: its id and where its body lies (offset from the file start).
struct WavChunkSpan {
    FourCC id{};
    size_t offset = 0;
    size_t size = 0;
};

struct WavInfo {
    // Common fields of the format chunk.
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t avgBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // The whole format chunk body (ADPCM: parse with parseAdpcmFormat).
    const uint8_t* formatBytes = nullptr;
    size_t formatSize = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    std::optional<uint32_t> factFrames;  // frame count of the fact chunk
    std::vector<WavSampleLoop> loops;    // of the sampler chunk
    std::vector<WavChunkSpan> chunks;    // every chunk, in file order
};

// Reads a RIFF WAVE image. Fails when the RIFF header is wrong, a chunk runs past the end of the
// RIFF body (the smaller of its stated size and the bytes given), the format or data chunk is
// missing or repeated, the format chunk is shorter than 16 bytes or says 0 channels, 0 sample
// rate or 0 block align, a fact chunk is shorter than 4 bytes, or a sampler chunk does not hold
// the loops it counts. A missing pad byte after the last chunk is accepted.
bool readWav(const uint8_t* bytes, size_t size, WavInfo& out, std::string* error = nullptr);

// The sound as interleaved 16-bit samples: 16-bit PCM as stored (whole frames), ADPCM decoded
// and cut to the fact chunk's frame count when there is one. Other formats fail.
bool readWavPcm16(const WavInfo& info, std::vector<int16_t>& out, std::string* error = nullptr);

// A chunk to write after the data chunk.
struct WavExtraChunk {
    FourCC id{};
    std::vector<uint8_t> body;
};

// A sampler chunk body with the given loops (sample period from the rate, unity note 60).
std::vector<uint8_t> makeSamplerChunk(uint32_t sampleRate, const std::vector<WavSampleLoop>& loops);

// A 16-bit PCM file of `frames` interleaved frames. Empty when the file would exceed 4 GB or
// channels is 0.
std::vector<uint8_t> writeWavPcm16(uint16_t channels, uint32_t sampleRate, const int16_t* pcm,
                                   size_t frames, const std::vector<WavExtraChunk>& extra = {});

// An ADPCM file: the serialized format record, a fact chunk when factFrames is given, the data
// bytes as they are, then the extra chunks. Empty when the file would exceed 4 GB.
std::vector<uint8_t> writeWavAdpcm(const AdpcmFormat& format, const uint8_t* data,
                                   size_t dataBytes, std::optional<uint32_t> factFrames,
                                   const std::vector<WavExtraChunk>& extra = {});

}  // namespace audio
