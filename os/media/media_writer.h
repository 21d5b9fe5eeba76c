// media::Writer: encodes a Windows Media movie (ASF) in memory with FFmpeg: WMV8 video
// (libavcodec's wmv2) and WMA2 sound (wmav2, mono or stereo) or, for other channel counts,
// 16-bit PCM. Used by the data generator and by tests that need movies of known content.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

struct WriterSettings {
    uint32_t width = 320;  // even
    uint32_t height = 240; // even
    uint32_t frameRate = 30;
    uint32_t audioChannels = 2;  // 0: no sound
    uint32_t audioRate = 48000;
    uint32_t audioBitRate = 128000;
    // Quantiser of every picture (2: finest, 31: coarsest).
    uint32_t videoQuantiser = 2;
};

class Writer {
public:
    // Null for settings the encoders refuse.
    static std::unique_ptr<Writer> create(const WriterSettings& settings);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // One picture as packed planes: Y (width x height), U and V (width/2 x height/2 each).
    bool addPicture(const uint8_t* y, const uint8_t* u, const uint8_t* v);
    // Interleaved 16-bit frames of audioChannels channels at audioRate.
    bool addAudio(const int16_t* frames, size_t count);
    // Flushes the encoders and answers the file's bytes (empty on a failure).
    std::vector<uint8_t> finish();

private:
    struct State;
    explicit Writer(std::unique_ptr<State> state);
    std::unique_ptr<State> mState;
};

}  // namespace media
