/*
 * Turns wave files and computed tones into 16-bit samples and plays them through one audio engine.
 * Both routes end in the same helper, which keeps one voice and sample buffer for music and
 * another pair for beeps, so a beep does not cut the music. Without a mastering voice nothing is
 * played, but the volume is still remembered.
 */
#include "servicemode/test_mode_audio.h"

#include <algorithm>
#include <cmath>

#include "os/audio/audio_engine.h"
#include "os/audio/audio_wav.h"
#include "os/file/file.h"

TestModeAudio::TestModeAudio(const std::string& output) {
    audio::EngineSettings settings;
    settings.output = output;
    mEngine = audio::Engine::create(settings);
    if (mEngine) mMaster = mEngine->createMasteringVoice();
    setVolume(mVolume);
}

TestModeAudio::~TestModeAudio() {
    stop();
    // Voices go before the engine that created them; resetting the engine first would leave these
    // calls on dead pointers.
    if (mBeep) mBeep->destroyVoice();
    mBeep = nullptr;
    mEngine.reset();
}

void TestModeAudio::playPcm(std::vector<int16_t> pcm, uint16_t channels, uint32_t rate, bool loop,
                            audio::SourceVoice** voice) {
    // The old voice must go before its sample vector is replaced below, because it was handed a
    // raw pointer into that vector.
    if (*voice) {
        (*voice)->destroyVoice();
        *voice = nullptr;
    }
    std::vector<int16_t>& data = voice == &mMusic ? mMusicData : mBeepData;
    data = std::move(pcm);
    if (!mMaster || data.empty()) return;
    audio::SourceVoice* v = mEngine->createSourceVoice(audio::pcmFormat(channels, rate, 16));
    if (!v) return;
    audio::Buffer buffer;
    buffer.audioBytes = uint32_t(data.size() * sizeof(int16_t));
    buffer.audioData = reinterpret_cast<const uint8_t*>(data.data());
    buffer.flags = audio::kEndOfStream;
    if (loop) buffer.loopCount = audio::kLoopInfinite;
    // On failure *voice stays null, so isPlaying() does not report music that never started.
    if (!v->submitSourceBuffer(buffer) || !v->start()) {
        v->destroyVoice();
        return;
    }
    *voice = v;
}

bool TestModeAudio::playLoop(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!os::readWholeFile(os::toNativePath(path.c_str()).c_str(), 64u << 20, &bytes)) return false;
    audio::WavInfo info;
    std::vector<int16_t> pcm;
    if (!audio::readWav(bytes.data(), bytes.size(), info) || !audio::readWavPcm16(info, pcm) ||
        info.channels < 1 || info.channels > 2 || pcm.empty())
        return false;
    playPcm(std::move(pcm), info.channels, info.sampleRate, true, &mMusic);
    return true;
}

void TestModeAudio::stop() {
    if (mMusic) mMusic->destroyVoice();
    mMusic = nullptr;
}

void TestModeAudio::beep(int32_t kind) {
    // A short tone a kind: pitch and length tell them apart.
    static const struct {
        float hertz;
        uint32_t ms;
    } kTones[] = {{880, 120}, {220, 250}, {660, 150}, {440, 200}, {1320, 100}};
    if (kind < 0 || kind > kBeepAsterisk) kind = kBeepDefault;
    const uint32_t frames = audio::kSampleRate * kTones[kind].ms / 1000;
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // The last 480 frames fade out linearly to avoid a click: 240 frames before the end the
        // factor is 0.5.
        const float fade = std::min(1.0f, float(frames - i) / 480.0f);
        pcm[i] = int16_t(std::sin(6.2831853f * kTones[kind].hertz * float(i) / audio::kSampleRate) *
                         8000.0f * fade);
    }
    playPcm(std::move(pcm), 1, audio::kSampleRate, false, &mBeep);
}

void TestModeAudio::setVolume(uint32_t volume) {
    mVolume = volume;
    if (!mMaster) return;
    // For example, 0x8000FFFF gives about 0.5 left and 1.0 right.
    const float levels[2] = {float(volume >> 16) / 65535.0f, float(volume & 0xFFFF) / 65535.0f};
    mMaster->setChannelVolumes(2, levels);
}
