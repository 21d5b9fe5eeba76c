// Output through an SDL2 audio device (float, 48000 Hz, stereo).
//
// The mixer thread renders quanta into a single-producer single-consumer ring; SDL's callback
// only copies from it (silence when it runs dry). So voice callbacks and effects never run on
// SDL's audio thread or under its device lock, every sink shares one mixer thread model, and
// a slow pass costs an underrun instead of stalling the device.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "os/audio/audio_local.h"

namespace audio::detail {

namespace {

// The device asks for kDeviceFrames at a time (about 5 ms); the mixer keeps a device period
// and kMarginFrames queued, rendering a quantum whenever the queue falls below that. With the
// margin at most twice the period less a quantum, the device takes two periods at most before
// the next quantum is rendered and one more before that quantum's first frame (about 16 ms from
// a request, 21 ms with a margin of a quarter quantum). The ring holds twice what is ever queued.
constexpr uint32_t kDeviceFrames = 256;
constexpr uint32_t kMarginFrames = 32;
static_assert(kMarginFrames <= 2 * kDeviceFrames - kQuantumFrames);

class SdlSink final : public Sink {
public:
    SdlSink() = default;

    ~SdlSink() override {
        if (mDevice) SDL_CloseAudioDevice(mDevice);  // returns once the callback has ended
        if (mInitialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(const std::string& driver, std::string* error) {
        if (driver.empty())
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);  // SDL's choice (SDL_AUDIODRIVER when set)
        else
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *error = SDL_GetError();
            return false;
        }
        mInitialised = true;
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = int(kSampleRate);
        want.format = AUDIO_F32SYS;
        want.channels = uint8_t(kOutputChannels);
        want.samples = uint16_t(kDeviceFrames);
        want.callback = &SdlSink::callback;
        want.userdata = this;
        SDL_AudioSpec have;
        mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts as needed
        if (mDevice == 0) {
            *error = SDL_GetError();
            return false;
        }
        mDeviceFrames = have.samples ? have.samples : kDeviceFrames;
        mRingFrames = 1024;  // a power of two
        while (mRingFrames < 2 * (targetFrames() + kQuantumFrames)) mRingFrames *= 2;
        mRing.assign(size_t(mRingFrames) * kOutputChannels, 0.0f);
        SDL_PauseAudioDevice(mDevice, 0);
        return true;
    }

    const char* name() const override { return "sdl"; }

    bool write(const float* frames, uint32_t count) override {
        const uint64_t w = mWrite.load(std::memory_order_relaxed);
        const uint64_t r = mRead.load(std::memory_order_acquire);
        const uint32_t room = mRingFrames - uint32_t(w - r);
        const uint32_t n = std::min(count, room);  // a full ring drops the rest
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = size_t((w + i) % mRingFrames) * kOutputChannels;
            std::memcpy(&mRing[at], frames + size_t(i) * kOutputChannels,
                        sizeof(float) * kOutputChannels);
        }
        mWrite.store(w + n, std::memory_order_release);
        return true;
    }

    bool pacedByDevice() const override { return true; }
    uint32_t queuedFrames() const override {
        return uint32_t(mWrite.load(std::memory_order_acquire) -
                        mRead.load(std::memory_order_acquire));
    }
    // One device period plus the margin ahead.
    uint32_t targetFrames() const override { return mDeviceFrames + kMarginFrames; }
    uint64_t framesTaken() const override { return mRead.load(std::memory_order_acquire); }
    uint64_t underruns() const override { return mUnderruns.load(std::memory_order_relaxed); }

private:
    static void SDLCALL callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlSink*>(user);
        float* out = reinterpret_cast<float*>(stream);
        const uint32_t wanted = uint32_t(len) / (sizeof(float) * kOutputChannels);
        const uint64_t r = self->mRead.load(std::memory_order_relaxed);
        const uint64_t w = self->mWrite.load(std::memory_order_acquire);
        const uint32_t n = std::min<uint32_t>(wanted, uint32_t(w - r));
        if (n < wanted && w != 0) self->mUnderruns.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = size_t((r + i) % self->mRingFrames) * kOutputChannels;
            std::memcpy(out + size_t(i) * kOutputChannels, &self->mRing[at],
                        sizeof(float) * kOutputChannels);
        }
        std::memset(out + size_t(n) * kOutputChannels, 0,
                    size_t(len) - size_t(n) * sizeof(float) * kOutputChannels);
        self->mRead.store(r + n, std::memory_order_release);
    }

    std::vector<float> mRing;
    std::atomic<uint64_t> mWrite{0};  // frames written (mixer)
    std::atomic<uint64_t> mRead{0};   // frames read (device callback)
    std::atomic<uint64_t> mUnderruns{0};
    SDL_AudioDeviceID mDevice = 0;
    bool mInitialised = false;
    uint32_t mDeviceFrames = kDeviceFrames;
    uint32_t mRingFrames = 0;
};

}  // namespace

std::unique_ptr<Sink> createSdlSink(const std::string& driver, std::string* error) {
    auto sink = std::make_unique<SdlSink>();
    if (!sink->open(driver, error)) return nullptr;
    return sink;
}

}  // namespace audio::detail
