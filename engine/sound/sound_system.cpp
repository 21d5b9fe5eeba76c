#include "engine/sound/sound_system.h"

#include <array>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// Level correction: 0.105 x sin(pi i / 128) for i < 127, entry 127 = 0.
const std::array<float, sSound::kCorrectionTableSize>& correctionTable() {
    static const std::array<float, sSound::kCorrectionTableSize> table = [] {
        std::array<float, sSound::kCorrectionTableSize> t{};
        for (uint32_t i = 0; i + 1 < sSound::kCorrectionTableSize; ++i)
            t[i] = 0.105f * std::sin(kPi * float(i) / 128.0f);
        t[sSound::kCorrectionTableSize - 1] = 0.0f;
        return t;
    }();
    return table;
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
float clampFloat(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

sSound::sSound() {
    for (auto& v : mMasterVolume) v.store(1.0f);
    setSpeakerAngles(0.1666667f, 0.1666667f, 0.611111f, 0.611111f);
    mpInstance = this;
}

sSound::~sSound() {
    if (mpInstance == this) mpInstance = nullptr;
}

float sSound::getCategoryGain(uint32_t category) const {
    if (category > 5) return 0.0f;
    return mMasterVolume[kMasterTotal].load() * mMasterVolume[kMasterSe + category].load();
}

void sSound::setSpeakerAngles(float leftFront, float rightFront, float leftRear, float rightRear) {
    // NaN falls to the low end of each range.
    auto clampNan = [](float v, float lo, float hi) { return v >= lo ? clampFloat(v, lo, hi) : lo; };
    leftFront = clampNan(leftFront, 0.0f, 0.5f);
    rightFront = clampNan(rightFront, 0.0f, 0.5f);
    leftRear = clampNan(leftRear, 0.5f, 1.0f);
    rightRear = clampNan(rightRear, 0.5f, 1.0f);
    mSpeakerFraction[0] = leftFront;
    mSpeakerFraction[1] = rightFront;
    mSpeakerFraction[2] = leftRear;
    mSpeakerFraction[3] = rightRear;
    mSpeakerAngle[0] = clampInt(-1024 - int32_t((1.0f - leftFront) * -2048.0f), 0, 1023);
    mSpeakerAngle[1] = clampInt(1024 - int32_t(rightFront * -2048.0f), 1025, 2047);
    mSpeakerAngle[2] = clampInt(3072 - int32_t((1.0f - leftRear) * -2048.0f), 3072, 4095);
    mSpeakerAngle[3] = clampInt(1024 - int32_t(rightRear * -2048.0f), 2048, 3071);
}

void sSound::getSpeakerPairWeights(float* levels, int32_t a) const {
    const int32_t lf = mSpeakerAngle[0], rf = mSpeakerAngle[1];
    const int32_t lr = mSpeakerAngle[2], rr = mSpeakerAngle[3];
    if (lf < a && a <= 1024) {
        const float t = float(a - lf) / float(1024 - lf);
        levels[kCentre] = t;
        levels[kFrontLeft] = 1.0f - t;
    } else if (1024 < a && a <= rf) {
        const float t = float(a - 1024) / float(rf - 1024);
        levels[kFrontRight] = t;
        levels[kCentre] = 1.0f - t;
    } else if (rf < a && a <= rr) {
        const float t = float(a - rf) / float(rr - rf);
        levels[kSurroundRight] = t;
        levels[kFrontRight] = 1.0f - t;
    } else if (rr < a && a <= lr) {
        const float t = float(a - rr) / float(lr - rr);
        levels[kSurroundLeft] = t;
        levels[kSurroundRight] = 1.0f - t;
    } else {
        auto shift = [](int32_t x) { return (x - 1024) & 0xFFF; };
        const float t = float(shift(a) - shift(lf)) / float(shift(lr) - shift(lf));
        levels[kSurroundLeft] = t;
        levels[kFrontLeft] = 1.0f - t;
    }
}

float sSound::correctionFor(float level) {
    const float scaled = level * 127.0f;
    // Levels outside 0-1 (and non-finite ones) read the table's ends.
    if (!(scaled >= 0.0f)) return correctionTable()[0];
    if (scaled >= float(kCorrectionTableSize - 1)) return correctionTable()[kCorrectionTableSize - 1];
    return correctionTable()[uint32_t(scaled)];
}

void sSound::correctLevels(float* levels, uint32_t percent, float ratio) const {
    if (!mCorrectVolume) return;
    const float k = levels[kCentre] == 0.0f ? 1.0f : (1.0f - float(percent) * 0.01f) * 0.18f + 0.82f;
    for (uint32_t i = 0; i < 6; ++i) {
        levels[i] = levels[i] + correctionFor(levels[i]) * ratio;
        if (i <= kCentre) levels[i] *= k;
    }
}
