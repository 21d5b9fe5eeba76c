// Test helpers for a sound system whose mixer renders into memory: the system itself and a
// virtual clock installed for a scope.
#pragma once

#include <memory>

#include "engine/sound/sound_native.h"
#include "engine/sound/sound_system.h"
#include "os/audio/audio_engine.h"
#include "os/time/clock.h"

namespace soundtest {

// A sound system on the mixer's memory sink, rendered and stepped by hand unless `threads`;
// volume correction off. `engine` keeps the mixer settings and must outlive the system.
inline std::unique_ptr<sSound> makeMemorySound(audio::EngineSettings& engine, bool threads = false,
                                               bool createNative = true) {
    engine.output = "memory";
    engine.manual = !threads;
    sSound::Setup setup;
    setup.startThreads = threads;
    setup.createNative = createNative;
    setup.engine = &engine;
    auto sound = std::make_unique<sSound>(setup);
    sound->mCorrectVolume = false;
    return sound;
}

// The native system of `sound` when it is ready to render, else null.
inline sSound::NativeSystemAudio* readyNative(sSound& sound) {
    auto* native = static_cast<sSound::NativeSystemAudio*>(sound.getNativeSystem());
    return native && native->isReady() ? native : nullptr;
}

// A virtual clock that is the process clock while this lives.
struct ScopedVirtualClock {
    ScopedVirtualClock() { os::setClock(&clock); }
    ~ScopedVirtualClock() { os::setClock(nullptr); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

    os::VirtualClock clock;
};

}  // namespace soundtest
