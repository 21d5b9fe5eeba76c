// media::Reader: a synchronous reader of Windows Media movies (ASF holding WMV1-3/VC-1 video and
// WMA audio), decoded by FFmpeg.
//
// The reader pulls the file's bytes through a media::Source (read, seek, size) and hands out
// decoded samples one at a time, in file order:
// - video as a Picture: the decoder's own Y, U and V planes (width x height and width/2 x
//   height/2 bytes, rows `stride` apart), shared with it by reference and not copied;
// - audio as interleaved 16-bit PCM at 48000 Hz, with 1, 2 or 6 channels (mono and stereo keep
//   theirs, 3-5 channels are mixed down to 2, more than 6 to 5.1).
// Times and durations count 100 ns units from the start of the movie.
//
// Opening reads the container header through an interrupt check: a set quit flag (or a probe
// that passes kMaxProbeBytes) ends it, so opening never blocks a thread that wants to stop. A
// movie without a decodable video stream, or with an odd or oversized picture, does not open; an
// audio stream that cannot be decoded is left out (the movie is silent).
//
// One thread at a time uses a reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// Where a reader's bytes come from. read answers the bytes read (0 at the end, -1 on an error);
// seek moves to an absolute position (false when it cannot); size is the whole length.
class Source {
public:
    virtual ~Source() = default;
    virtual int64_t read(void* destination, int64_t bytes) = 0;
    virtual bool seek(int64_t position) = 0;
    virtual int64_t size() const = 0;
};

// A source over bytes in memory (not copied: they must outlive the source).
class MemorySource final : public Source {
public:
    MemorySource(const void* data, size_t size);
    int64_t read(void* destination, int64_t bytes) override;
    bool seek(int64_t position) override;
    int64_t size() const override;

private:
    const uint8_t* mData;
    int64_t mSize;
    int64_t mPosition = 0;
};

inline constexpr uint32_t kMaxPictureSide = 4096;
inline constexpr uint32_t kAudioRate = 48000;
inline constexpr uint32_t kAudioBits = 16;
inline constexpr int64_t kMaxProbeBytes = 1 << 20;
inline constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units

// Sample flags.
inline constexpr uint32_t kSampleCleanPoint = 0x1;     // a key frame (every audio sample)
inline constexpr uint32_t kSampleDiscontinuity = 0x2;  // the first sample after open or setRange
inline constexpr uint32_t kSampleDataLoss = 0x4;       // damaged: the data is not the picture

enum class Output : uint32_t { Video = 0, Audio = 1 };

// A decoded picture, read only: planes 0 Y, 1 U, 2 V of a 4:2:0 picture. The planes stay valid
// while a copy of the picture holds them, from any thread; the decoder never writes to them again.
struct Picture {
    uint32_t width = 0, height = 0;
    const uint8_t* planes[3] = {};
    uint32_t strides[3] = {};
    std::shared_ptr<const void> hold;  // what keeps the planes alive

    explicit operator bool() const { return planes[0] != nullptr; }
    // Copies the planes into packed rows: Y width x height bytes, U and V width/2 x height/2.
    void copyTo(uint8_t* y, uint8_t* u, uint8_t* v) const;
    // The picture as packed YV12: Y, then V, then U.
    std::vector<uint8_t> packedYv12() const;
};

struct Sample {
    Output output = Output::Video;
    int64_t time = 0;      // 100 ns
    int64_t duration = 0;  // 100 ns
    uint32_t flags = 0;
    Picture picture;            // video; none (and kSampleDataLoss) when it could not be made
    std::vector<uint8_t> data;  // audio: interleaved 16-bit PCM
};

enum class ReadStatus { Sample, EndOfStream, Error };

struct VideoInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int64_t timePerFrame = 0;  // 100 ns, average
};

struct AudioInfo {
    bool present = false;
    uint32_t sourceChannels = 0;  // as the file holds them
    uint32_t channels = 0;        // as the reader outputs them: 1, 2 or 6
    uint32_t sampleRate = kAudioRate;
    uint32_t bitsPerSample = kAudioBits;
};

class Reader {
public:
    // Opens the movie. `quit`, when given, is polled while FFmpeg waits on the source; setting it
    // makes a pending open or read fail. Null when the bytes are not a playable movie, with why
    // in `why` when given (a sentence after "not played: ": the container, the codec by name,
    // the picture's size against its limit, no video).
    static std::unique_ptr<Reader> open(Source& source, const std::atomic<bool>* quit = nullptr,
                                        std::string* why = nullptr);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const VideoInfo& video() const;
    const AudioInfo& audio() const;
    // The movie's length ("Duration"), 100 ns.
    int64_t duration() const;

    // Settings an output takes: "EnableDiscreteOutput", "SpeakerConfig" and
    // "VideoSampleDurations" are accepted and change nothing (the output formats are fixed);
    // any other name is refused.
    bool setOutputSetting(Output output, const char* name, uint32_t value);

    // Reads from `start` (100 ns) on: samples that end before it are left out, and the next
    // sample is flagged as a discontinuity. `duration` 0 reads to the end; otherwise samples
    // that begin at or after start + duration are not delivered (end of stream instead).
    bool setRange(int64_t start, int64_t duration = 0);

    // The next sample of either output.
    ReadStatus getNextSample(Sample& sample);

private:
    struct State;
    explicit Reader(std::unique_ptr<State> state);
    std::unique_ptr<State> mState;
};

}  // namespace media
