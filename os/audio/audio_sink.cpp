// Output sinks that need no device: the null sink and the WAV file writer.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "os/audio/audio_local.h"

namespace audio::detail {

namespace {

// Discards the samples and reports success, so a caller needs no special case for running without
// output.
class NullSink final : public Sink {
public:
    const char* name() const override { return "null"; }
    bool write(const float*, uint32_t) override { return true; }
};

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Stores the lowest byte first whatever the host's byte order, as RIFF needs: 44 (0x2C) becomes 2C
// 00 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// RIFF WAVE, stereo at the engine rate. 16-bit PCM: "fmt " of 16 bytes, then "data" (44-byte
// header). 32-bit float: "fmt " of 18 bytes, "fact" with the frame count, then "data" (58-byte
// header). The sizes are written as 0 at open and completed when the file is closed.
class WavSink final : public Sink {
public:
    WavSink(std::FILE* file, bool floatSamples) : mFile(file), mFloat(floatSamples) {}

    // The sink owns mFile. finish() has to come before fclose because it seeks back and rewrites
    // the header with the final mDataBytes.
    ~WavSink() override {
        if (!mFile) return;
        finish();
        std::fclose(mFile);
    }

    const char* name() const override { return "wav"; }

    // Rebuilds the whole header from mDataBytes, so it serves both the opening call and finish().
    // It leaves the file position just after the header, where the first write() must start;
    // called between writes, it would make the next samples overwrite earlier ones.
    bool writeHeader() {
        uint8_t h[58];
        const uint32_t size = headerSize();
        std::memset(h, 0, sizeof(h));
        std::memcpy(h, "RIFF", 4);
        // Counts what follows the first 8 bytes: for PCM 36 plus the data bytes.
        put32(h + 4, size - 8 + mDataBytes);
        std::memcpy(h + 8, "WAVE", 4);
        std::memcpy(h + 12, "fmt ", 4);
        const uint16_t bits = mFloat ? 32 : 16;
        // Bytes per stereo frame: 2 * 16 / 8 = 4 for PCM, 2 * 32 / 8 = 8 for float.
        const uint16_t align = uint16_t(kOutputChannels * bits / 8);
        put32(h + 16, mFloat ? 18 : 16);
        put16(h + 20, mFloat ? kFormatFloat : kFormatPcm);
        put16(h + 22, kOutputChannels);
        put32(h + 24, kSampleRate);
        put32(h + 28, kSampleRate * align);
        put16(h + 32, align);
        put16(h + 34, bits);
        uint8_t* data = h + 36;
        if (mFloat) {
            put16(h + 36, 0);  // no extra format bytes
            std::memcpy(h + 38, "fact", 4);
            put32(h + 42, 4);
            put32(h + 46, mDataBytes / align);
            data = h + 50;
        }
        std::memcpy(data, "data", 4);
        put32(data + 4, mDataBytes);
        return std::fseek(mFile, 0, SEEK_SET) == 0 && std::fwrite(h, 1, size, mFile) == size;
    }

    bool write(const float* frames, uint32_t count) override {
        if (!mFile) return false;
        const size_t samples = size_t(count) * kOutputChannels;
        const uint32_t bytes = uint32_t(samples * (mFloat ? 4 : 2));
        // The size fields hold 32 bits. The sum is taken in 64 so it cannot wrap, and a block that
        // would pass the limit is refused before anything is written.
        if (uint64_t(mDataBytes) + bytes + headerSize() > 0xFFFFFFFFull) return false;
        mScratch.resize(bytes);
        uint8_t* p = mScratch.data();
        for (size_t i = 0; i < samples; ++i) {
            if (mFloat) {
                uint32_t bitsOf;
                std::memcpy(&bitsOf, &frames[i], 4);
                put32(p + 4 * i, bitsOf);
            } else {
                float x = frames[i];
                // NaN is tested first because it fails both comparisons and would reach lrint
                // unchanged. After the clamp 1.0 gives 32767 and -1.0 gives -32767, so -32768 is
                // not produced.
                x = std::isnan(x) ? 0.0f : x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
                put16(p + 2 * i, uint16_t(int16_t(std::lrint(x * 32767.0f))));
            }
        }
        if (std::fwrite(p, 1, bytes, mFile) != bytes) return false;
        mDataBytes += bytes;
        return true;
    }

private:
    uint32_t headerSize() const { return mFloat ? 58 : 44; }

    void finish() {
        const bool ok = writeHeader() && std::fflush(mFile) == 0;
        if (!ok) std::fprintf(stderr, "audio: WAV file not completed: %s\n", std::strerror(errno));
    }

    std::FILE* mFile;
    bool mFloat;
    uint32_t mDataBytes = 0;
    std::vector<uint8_t> mScratch;
};

}  // namespace

std::unique_ptr<Sink> createNullSink() {
    return std::make_unique<NullSink>();
}

std::unique_ptr<Sink> createWavSink(const std::string& path, bool floatSamples,
                                    std::string* error) {
    if (path.empty()) {
        *error = "no file name";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = std::strerror(errno);
        return nullptr;
    }
    // The sink owns the file from here on, so the failure return below closes it through the
    // destructor.
    auto sink = std::make_unique<WavSink>(file, floatSamples);
    if (!sink->writeHeader()) {
        *error = std::strerror(errno);
        return nullptr;
    }
    return sink;
}

}  // namespace audio::detail
