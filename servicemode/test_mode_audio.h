// The service mode's sound output: one looping music file at a time, short generated beeps and
// the program's own output volume (two 16-bit channel levels, left in the high word, right in the
// low word, 0xFFFF full), all through the audio engine (SDL output; with no device the engine
// runs silent after one warning).
//
// Window thread only (the engine mixes on its own thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {
class Engine;
class MasteringVoice;
class SourceVoice;
}  // namespace audio

class TestModeAudio {
public:
    // Beep kinds: default, hand (stop), question, exclamation, asterisk.
    enum Beep : int32_t { kBeepDefault, kBeepHand, kBeepQuestion, kBeepExclamation, kBeepAsterisk };

    // `output`: an audio engine output name ("sdl", "null", "memory"; empty: the engine's choice).
    explicit TestModeAudio(const std::string& output = {});
    ~TestModeAudio();
    TestModeAudio(const TestModeAudio&) = delete;
    TestModeAudio& operator=(const TestModeAudio&) = delete;

    bool isOpen() const { return mMaster != nullptr; }
    audio::Engine* engine() const { return mEngine.get(); }

    // Plays a RIFF wave file (16-bit PCM or ADPCM) in a loop, replacing what plays. False (and
    // nothing plays) when it cannot be read.
    bool playLoop(const std::string& path);
    void stop();
    bool isPlaying() const { return mMusic != nullptr; }
    void beep(int32_t kind);

    uint32_t getVolume() const { return mVolume; }
    void setVolume(uint32_t volume);

private:
    void playPcm(std::vector<int16_t> pcm, uint16_t channels, uint32_t rate, bool loop,
                 audio::SourceVoice** voice);

    std::unique_ptr<audio::Engine> mEngine;
    audio::MasteringVoice* mMaster = nullptr;
    audio::SourceVoice* mMusic = nullptr;
    audio::SourceVoice* mBeep = nullptr;
    std::vector<int16_t> mMusicData;
    std::vector<int16_t> mBeepData;
    uint32_t mVolume = 0xFFFFFFFFu;
};
