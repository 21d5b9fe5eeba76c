// Test helpers for the sound resources: a temporary root with a resource manager, builders of
// ADPCM source files (fixed chunk order), request files and Ogg Vorbis files with chosen comments.
//
// The Ogg encoder takes the encoder set-up entry from the system's libvorbisenc at run time, so
// the library under test needs no link to the encoder.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <stdlib.h>
#include <vorbis/codec.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/resource_system.h"
#include "engine/sound/sound_request.h"
#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_wav.h"

namespace soundtest {

inline void putLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void setLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t getLE32(const std::vector<uint8_t>& in, size_t at) {
    return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 |
           uint32_t(in[at + 3]) << 24;
}

// An ADPCM source file: format, data, sampler (one loop), time stamp, version.
inline std::vector<uint8_t> makeAdpcmFile(const audio::AdpcmFormat& format,
                                          const std::vector<uint8_t>& data, uint32_t loopStart,
                                          uint32_t loopEndInclusive, uint32_t version = 1) {
    std::vector<uint8_t> sampler = audio::makeSamplerChunk(
        format.sampleRate, {audio::WavSampleLoop{0, 0, loopStart, loopEndInclusive, 0, 0}});
    std::vector<uint8_t> stamp = {0xE8, 0x07, 3, 14, 15, 9, 26, 0};  // 2024-03-14 15:09:26
    std::vector<uint8_t> ver;
    putLE32(ver, version);
    return audio::writeWavAdpcm(format, data.data(), data.size(), std::nullopt,
                                {{audio::kChunkSampler, sampler},
                                 {{'t', 'i', 'm', 'e'}, stamp},
                                 {{'v', 'e', 'r', 's'}, ver}});
}

// A request file with one bank path and no speaker tables.
inline std::vector<uint8_t> makeRequest(const std::vector<rSoundRequest::Entry>& entries,
                                        const std::string& bankPath) {
    std::vector<uint8_t> out;
    for (uint32_t w : {rSoundRequest::kMagic, rSoundRequest::kVersion, uint32_t(entries.size()),
                       0u, 0u, 0u, 0u, 0u})
        putLE32(out, w);
    for (int i = 0; i < 4; ++i) putLE32(out, rSoundRequest::kNoRef);
    const auto* p = reinterpret_cast<const uint8_t*>(entries.data());
    out.insert(out.end(), p, p + entries.size() * sizeof(rSoundRequest::Entry));
    setLE32(out, 28, uint32_t(out.size()));
    putLE32(out, uint32_t(out.size() + 4));
    out.insert(out.end(), bankPath.begin(), bankPath.end());
    out.push_back(0);
    while (out.size() % 16) out.push_back(0);
    return out;
}

// One mono block (standard coefficients) of samplesPerBlock frames with the given codes.
inline std::vector<uint8_t> makeMonoBlock(uint8_t predictor, int16_t delta, int16_t sample1,
                                          int16_t sample2, const std::vector<uint8_t>& codeBytes) {
    std::vector<uint8_t> b = {predictor,
                              uint8_t(delta), uint8_t(uint16_t(delta) >> 8),
                              uint8_t(sample1), uint8_t(uint16_t(sample1) >> 8),
                              uint8_t(sample2), uint8_t(uint16_t(sample2) >> 8)};
    for (uint8_t code : codeBytes) b.push_back(code);
    return b;
}

// Ogg Vorbis bytes of `frames` frames of a sine (per channel a different pitch) with comments;
// an amplitude above 1 gives a signal beyond full scale.
inline std::vector<uint8_t> makeOgg(uint32_t channels, uint32_t rate, uint32_t frames,
                                    const std::vector<std::string>& comments, float amplitude = 0.5f) {
    using InitVbr = int (*)(vorbis_info*, long, long, float);
    static InitVbr initVbr = [] {
        void* lib = dlopen("libvorbisenc.so.2", RTLD_NOW | RTLD_LOCAL);
        return lib ? reinterpret_cast<InitVbr>(dlsym(lib, "vorbis_encode_init_vbr")) : nullptr;
    }();
    std::vector<uint8_t> out;
    if (!initVbr) return out;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    if (initVbr(&info, long(channels), long(rate), 0.1f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    for (const std::string& c : comments) vorbis_comment_add(&comment, c.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&stream, 0x4a58);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    auto append = [&]() {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&stream, &page)) append();
    auto drain = [&]() {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) append();
            }
        }
    };
    const uint32_t chunk = 1024;
    for (uint32_t done = 0; done < frames; done += chunk) {
        const uint32_t n = std::min(chunk, frames - done);
        float** buffer = vorbis_analysis_buffer(&dsp, int(n));
        for (uint32_t c = 0; c < channels; ++c) {
            for (uint32_t i = 0; i < n; ++i) {
                buffer[c][i] = amplitude * float(std::sin(double(done + i) * 0.05 * (c + 1)));
            }
        }
        vorbis_analysis_wrote(&dsp, int(n));
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page)) append();
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// A resource manager over a fresh temporary root (the engine's current directory untouched).
class SoundResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/jx_sound_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        sResource::Setup setup;
        setup.rootDirectory = mRoot.c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        mManager = std::make_unique<sResource>(sResource::kMinRingSize, setup);
    }
    void TearDown() override {
        mManager.reset();
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }
    // Writes a file under the native ("nativePC") or resource folder; '\' separators allowed.
    std::string writeFile(std::string relative, const std::vector<uint8_t>& bytes,
                          bool native = true) {
        for (char& c : relative) {
            if (c == '\\') c = '/';
        }
        std::filesystem::path full =
            std::filesystem::path(mRoot) / (native ? "nativePC" : "resource") / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream f(full, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return full.string();
    }

    std::string mRoot;
    std::unique_ptr<sResource> mManager;
};

}  // namespace soundtest
