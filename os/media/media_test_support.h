// Movies of known content for tests: every picture is flat, its luma telling its number, and
// each sound channel is a sine tone of its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "os/media/media_writer.h"

namespace media::test {

struct ClipDesc {
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t frameRate = 30;
    uint32_t frames = 30;
    uint32_t channels = 2;  // 0: silent
    double toneHz[6] = {440.0, 880.0, 660.0, 1100.0, 550.0, 990.0};
    double amplitude = 0.4;
};

// Luma of picture `n`: well apart from its neighbours and inside the limited range.
inline uint8_t clipLuma(uint32_t n) { return uint8_t(32 + (n * 37) % 180); }
inline constexpr uint8_t kClipU = 96;
inline constexpr uint8_t kClipV = 176;

inline std::vector<uint8_t> makeClip(const ClipDesc& desc) {
    WriterSettings settings;
    settings.width = desc.width;
    settings.height = desc.height;
    settings.frameRate = desc.frameRate;
    settings.audioChannels = desc.channels;
    auto writer = Writer::create(settings);
    if (!writer) return {};
    const size_t ySize = size_t(desc.width) * desc.height, cSize = ySize / 4;
    std::vector<uint8_t> y(ySize), u(cSize, kClipU), v(cSize, kClipV);
    const uint32_t perFrame = 48000 / desc.frameRate;
    std::vector<int16_t> pcm(size_t(perFrame) * (desc.channels ? desc.channels : 1));
    for (uint32_t n = 0; n < desc.frames; ++n) {
        std::fill(y.begin(), y.end(), clipLuma(n));
        if (!writer->addPicture(y.data(), u.data(), v.data())) return {};
        if (desc.channels == 0) continue;
        for (uint32_t i = 0; i < perFrame; ++i) {
            const double t = double(n * perFrame + i) / 48000.0;
            for (uint32_t c = 0; c < desc.channels; ++c)
                pcm[size_t(i) * desc.channels + c] = int16_t(
                    std::lround(desc.amplitude * 32767.0 * std::sin(2.0 * M_PI * desc.toneHz[c] * t)));
        }
        if (!writer->addAudio(pcm.data(), perFrame)) return {};
    }
    return writer->finish();
}

// Power of `hz` in `count` samples taken every `step` values from `data` (Goertzel), as the
// amplitude of a sine of that frequency would give it (1 for a full-scale tone).
inline double tonePower(const int16_t* data, size_t count, size_t step, double hz) {
    const double w = 2.0 * M_PI * hz / 48000.0, k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = double(data[i * step]) / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(count);
}

}  // namespace media::test
