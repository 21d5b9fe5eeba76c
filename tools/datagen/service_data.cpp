#include "tools/datagen/service_data.h"

#include <cmath>
#include <cstdio>
#include <deque>

#include "os/audio/audio_wav.h"
#include "servicemode/test_mode_texts.h"

namespace datagen {

std::vector<uint8_t> makeServiceMusic(uint32_t track) {
    // Four notes a bar, two bars, a scale step per track; soft square-ish tones.
    constexpr uint32_t kRate = 22050;
    constexpr uint32_t kNoteFrames = kRate / 4;
    static const int kMelody[8] = {0, 4, 7, 12, 7, 4, 2, 5};
    std::vector<int16_t> pcm(size_t(kNoteFrames) * 8);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const size_t note = i / kNoteFrames, at = i % kNoteFrames;
        const double hertz = 220.0 * std::pow(2.0, (kMelody[note] + int(track % 10)) / 12.0);
        const double envelope =
            std::min(1.0, double(kNoteFrames - at) / 800.0) * std::min(1.0, double(at) / 80.0);
        const double t = double(i) / kRate;
        const double wave =
            std::sin(6.283185307 * hertz * t) + 0.3 * std::sin(6.283185307 * 2 * hertz * t);
        pcm[i] = int16_t(wave * 7000.0 * envelope);
    }
    return audio::writeWavPcm16(1, kRate, pcm.data(), pcm.size());
}

bool generateServiceData(DataSet& set) {
    const std::string japanese = serviceLanguageText(true),
                      english = serviceLanguageText(false);
    if (japanese.empty() || english.empty())
        return set.fail("service-mode texts do not encode as Shift-JIS");
    if (!set.write(kServiceLanguageJapanesePath, japanese.data(), japanese.size()) ||
        !set.write(kServiceLanguageEnglishPath, english.data(), english.size()))
        return false;
    for (uint32_t track = 0; track < 10; ++track) {
        char path[32];
        std::snprintf(path, sizeof path, "testBGM%02u.wav", track);
        if (!set.write(path, makeServiceMusic(track))) return false;
    }
    return true;
}

}  // namespace datagen
