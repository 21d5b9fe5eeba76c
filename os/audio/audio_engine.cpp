// audio::Engine and the voice objects: creation, the graph (sends, chains, order) and the
// calls that change a voice. The mixer pass lives in audio_mixer.cpp.
#include "os/audio/audio_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_local.h"

namespace audio {

using detail::Core;
using detail::QueuedBuffer;
using detail::Send;
using detail::VoiceData;

const AdpcmCoefficientPair kStandardAdpcmCoefficients[kMaxAdpcmCoefficients] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// --- formats --------------------------------------------------------------------------------

WaveFormat pcmFormat(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample) {
    WaveFormat f;
    f.formatTag = kFormatPcm;
    f.channels = channels;
    f.sampleRate = sampleRate;
    f.bitsPerSample = bitsPerSample;
    // Whole frames in bytes: two 16-bit channels give 4, and at 44100 Hz that makes 176400 bytes
    // per second. Nothing is checked here; validFormat decides when a voice is created.
    f.blockAlign = uint16_t(channels * bitsPerSample / 8);
    f.bytesPerSecond = sampleRate * f.blockAlign;
    return f;
}

WaveFormat floatFormat(uint16_t channels, uint32_t sampleRate) {
    WaveFormat f = pcmFormat(channels, sampleRate, 32);
    f.formatTag = kFormatFloat;
    return f;
}

// A block opens with 7 header bytes per channel, which already hold two samples, and each further
// byte holds two more. One channel with 70-byte blocks gives 2 + 63 * 2 = 128 samples. A block no
// longer than its header, or zero channels, gives 0 samples and 0 bytes per second instead of a
// division by zero, and validFormat refuses such a format.
WaveFormat adpcmFormat(uint16_t channels, uint32_t sampleRate, uint16_t blockAlign) {
    WaveFormat f;
    f.formatTag = kFormatAdpcm;
    f.channels = channels;
    f.sampleRate = sampleRate;
    f.blockAlign = blockAlign;
    f.bitsPerSample = 4;
    const uint32_t header = 7u * channels;
    f.samplesPerBlock =
        channels && blockAlign > header ? uint16_t(2 + (blockAlign - header) * 2 / channels) : 0;
    f.bytesPerSecond =
        f.samplesPerBlock ? uint32_t(uint64_t(sampleRate) * blockAlign / f.samplesPerBlock) : 0;
    f.coefficientCount = kMaxAdpcmCoefficients;
    std::memcpy(f.coefficients, kStandardAdpcmCoefficients, sizeof(f.coefficients));
    return f;
}

namespace {

// Everything later relies on these checks: framesIn divides by blockAlign, and the ADPCM block
// storage is sized from samplesPerBlock. A format that passes has a nonzero blockAlign.
bool validFormat(const WaveFormat& f) {
    if (f.channels < 1 || f.channels > kMaxChannels) return false;
    if (f.sampleRate < kMinSampleRate || f.sampleRate > kMaxSampleRate) return false;
    switch (f.formatTag) {
        case kFormatPcm:
            if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 &&
                f.bitsPerSample != 32)
                return false;
            return f.blockAlign == f.channels * f.bitsPerSample / 8;
        case kFormatFloat:
            return f.bitsPerSample == 32 && f.blockAlign == f.channels * 4;
        case kFormatAdpcm: {
            if (f.channels > kAdpcmMaxChannels || f.bitsPerSample != 4) return false;
            if (f.blockAlign <= adpcmHeaderBytes(f.channels)) return false;
            const uint32_t most = adpcmSamplesPerBlock(f.blockAlign, f.channels);
            // A block may declare fewer samples than its bytes could hold, but not more, and never
            // fewer than the two in its header.
            if (f.samplesPerBlock < 2 || f.samplesPerBlock > most) return false;
            return f.coefficientCount >= 1 && f.coefficientCount <= kMaxAdpcmCoefficients;
        }
        default:
            return false;
    }
}

// Frames held by `bytes` of data in format `f`; false when the size is not whole frames/blocks.
bool framesIn(const WaveFormat& f, uint32_t bytes, uint32_t* frames) {
    if (f.formatTag != kFormatAdpcm) {
        if (bytes % f.blockAlign) return false;
        *frames = bytes / f.blockAlign;
        return true;
    }
    // The last block may be cut short. With 70-byte blocks of 128 samples, 150 bytes are two full
    // blocks, 256 frames, plus whatever the remaining 10 bytes hold.
    const uint32_t rest = bytes % f.blockAlign;
    const uint32_t partial = adpcmFramesInBlock(rest, f.channels, f.samplesPerBlock);
    if (rest && !partial) return false;  // a last block shorter than its header
    *frames = bytes / f.blockAlign * f.samplesPerBlock + partial;
    return true;
}

// Negative gains pass, which inverts the signal; NaN and infinities do not.
bool validGain(float g) {
    return std::isfinite(g) && std::fabs(g) <= kMaxVolume;
}

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

}  // namespace

// Levels are stored one destination after another: the level from source s to destination d is at
// d * sourceChannels + s. The caller supplies room for sourceChannels * destinationChannels
// floats, all of which are written.
void defaultOutputMatrix(uint32_t sourceChannels, uint32_t destinationChannels, float* levels) {
    const uint32_t sc = sourceChannels, dc = destinationChannels;
    std::fill(levels, levels + size_t(sc) * dc, 0.0f);
    auto at = [&](uint32_t d, uint32_t s) -> float& { return levels[d * sc + s]; };
    constexpr float kHalfPower = 0.70710677f;
    if (sc == dc) {
        for (uint32_t k = 0; k < sc; ++k) at(k, k) = 1.0f;
    } else if (sc == 1) {
        // Mono goes to the first two outputs at full level; further outputs stay silent.
        at(0, 0) = 1.0f;
        if (dc >= 2) at(1, 0) = 1.0f;
    } else if (sc == 2 && dc == 1) {
        at(0, 0) = 0.5f;
        at(0, 1) = 0.5f;
    } else if (sc == 6 && dc == 2) {
        // Channels 0 and 1 pass straight through, channel 2 goes to both sides about 3 dB down,
        // and 4 and 5 go to one side each. Channel 3 has no entry and is dropped.
        at(0, 0) = 1.0f;
        at(1, 1) = 1.0f;
        at(0, 2) = kHalfPower;
        at(1, 2) = kHalfPower;
        at(0, 4) = kHalfPower;
        at(1, 5) = kHalfPower;
    } else {
        // Channels are matched by index and the surplus is left out: 4 into 2 keeps channels 0 and
        // 1, while 2 into 4 leaves outputs 2 and 3 silent.
        for (uint32_t k = 0; k < std::min(sc, dc); ++k) at(k, k) = 1.0f;
    }
}

// --- core: graph ----------------------------------------------------------------------------

namespace detail {

// The pointer is only compared, never followed, so one that matches no live voice yields null. The
// caller holds the lock.
VoiceData* Core::findLocked(const Voice* facade) {
    if (!facade) return nullptr;
    for (const auto& v : voices)
        if (v->facade.get() == facade) return v.get();
    return nullptr;
}

// The new list is built in mNextSends and copied over only when every target was accepted, so a
// refusal leaves the old sends working. Success replaces them all, and levels set earlier with
// setOutputMatrix return to the defaults.
bool Core::setSendsLocked(VoiceData* v, const VoiceSends* sends) {
    if (v->kind == VoiceKind::Mastering) return false;
    std::vector<Send>& next = mNextSends;
    next.clear();
    auto add = [&](VoiceData* target) {
        if (!target || target == v || target->kind == VoiceKind::Source) return false;
        // A submix may feed only a submix of a strictly higher stage. That rules out cycles and
        // lets rebuildOrderLocked sort by stage alone.
        if (v->kind == VoiceKind::Submix && target->kind == VoiceKind::Submix &&
            target->stage <= v->stage)
            return false;
        for (const Send& s : next)
            if (s.target == target) return false;
        Send s;
        s.target = target;
        defaultOutputMatrix(v->channels, target->channels, s.matrix.data());
        next.push_back(s);
        return true;
    };
    // No list at all means the mastering voice; a list with a count of 0 means no sends, which is
    // accepted too.
    if (!sends) {
        if (!add(mastering)) return false;
    } else {
        if (sends->count && !sends->sends) return false;
        for (uint32_t i = 0; i < sends->count; ++i)
            if (!add(findLocked(sends->sends[i].voice))) return false;
    }
    v->sends.assign(next.begin(), next.end());
    return true;
}

Send* Core::findSendLocked(VoiceData* v, Voice* destination) {
    // Null stands for the one and only send. With none or several it would be ambiguous, so
    // nothing is found.
    if (!destination) return v->sends.size() == 1 ? &v->sends[0] : nullptr;
    for (Send& s : v->sends)
        if (s.target->facade.get() == destination) return &s;
    return nullptr;
}

// Works in three steps: check the whole list, take the effects that are new, then release those
// that dropped out. Up to the release the old chain is untouched, so a refusal leaves it in force.
// An effect in both chains is neither unlocked nor locked again, so it keeps its internal state,
// such as a reverb tail.
bool Core::setChainLocked(VoiceData* v, const EffectChain* chain) {
    std::vector<EffectSlot>& next = mNextEffects;
    next.clear();
    if (chain && chain->count) {
        if (!chain->effects) return false;
        for (uint32_t i = 0; i < chain->count; ++i) {
            const EffectDescriptor& d = chain->effects[i];
            if (!d.effect || d.outputChannels != v->channels) return false;
            for (const EffectSlot& s : next)
                if (s.effect == d.effect) return false;
            // The owner is the serial of the holding voice, 0 when free. Effects already in this
            // voice's chain pass, so a chain can be reordered or extended.
            const uint64_t owner = d.effect->owner().load();
            if (owner != 0 && owner != v->serial) return false;  // in another voice's chain
            next.push_back({d.effect, d.initialState});
        }
    }
    auto inOld = [&](Effect* e) {
        for (const EffectSlot& s : v->effects)
            if (s.effect == e) return true;
        return false;
    };
    auto inNext = [&](Effect* e) {
        for (const EffectSlot& s : next)
            if (s.effect == e) return true;
        return false;
    };
    // Take the new effects; undo on a refusal.
    std::vector<Effect*>& taken = mTakenEffects;
    taken.clear();
    for (const EffectSlot& s : next) {
        if (inOld(s.effect)) continue;
        uint64_t expected = 0;
        // The lock guards only this engine, and another engine could claim the same effect at the
        // same moment. The compare-exchange lets just one of them win.
        bool ok = s.effect->owner().compare_exchange_strong(expected, v->serial);
        if (ok && !s.effect->lockForProcess(v->channels, kSampleRate)) {
            s.effect->owner().store(0);
            ok = false;
        }
        if (!ok) {
            // Only effects taken in this call are given back; those shared with the old chain are
            // still in use there.
            for (Effect* e : taken) {
                e->unlockForProcess();
                e->owner().store(0);
            }
            return false;
        }
        // Must follow lockForProcess: coefficients depend on the channel count and rate, and a
        // block set before the lock has not been worked into them yet.
        s.effect->takeParameters(true);
        taken.push_back(s.effect);
    }
    for (const EffectSlot& s : v->effects) {
        if (inNext(s.effect)) continue;
        s.effect->unlockForProcess();
        s.effect->owner().store(0);
    }
    // Enabled flags come from the new descriptors, even for effects that stayed. Copying instead
    // of moving leaves the scratch vector its storage for the next call.
    v->effects.assign(next.begin(), next.end());
    return true;
}

void Core::releaseChainLocked(VoiceData* v) {
    for (const EffectSlot& s : v->effects) {
        s.effect->unlockForProcess();
        s.effect->owner().store(0);
    }
    v->effects.clear();
}

// Checks everything before touching the queue, so a refused buffer changes nothing. Only the
// descriptor is copied, not the samples, so the caller must keep the audio data alive while the
// buffer is queued.
bool Core::submitLocked(VoiceData* v, const Buffer& b) {
    if (v->count >= kMaxQueuedBuffers) return false;
    if (!b.audioData || b.audioBytes == 0 || (b.flags & ~kEndOfStream)) return false;
    QueuedBuffer q;
    q.buffer = b;
    if (!framesIn(v->format, b.audioBytes, &q.frames) || q.frames == 0) return false;
    if (b.playBegin >= q.frames) return false;
    // Length 0 means up to the end. The sum is taken in 64 bits so that it cannot wrap: of 1000
    // frames, begin 200 with length 0 ends at 1000, while length 900 would reach 1100 and is
    // refused.
    const uint64_t playEnd = b.playLength ? uint64_t(b.playBegin) + b.playLength : q.frames;
    if (playEnd > q.frames) return false;
    q.playEnd = uint32_t(playEnd);
    if (b.loopCount > kLoopInfinite) return false;
    if (b.loopCount == 0) {
        if (b.loopBegin || b.loopLength) return false;
    } else {
        // The loop must end inside the played range and after playBegin, though it may start
        // before it. With playBegin 500, a loop from 100 of length 300 ends at 400 and is refused,
        // because playback would never reach its end; length 600 ends at 700 and is fine.
        const uint64_t loopEnd = b.loopLength ? uint64_t(b.loopBegin) + b.loopLength : playEnd;
        if (b.loopBegin >= loopEnd || loopEnd > playEnd || loopEnd <= b.playBegin) return false;
        q.loopEnd = uint32_t(loopEnd);
    }
    q.position = b.playBegin;
    // Decoded blocks of earlier data at the same address are stale now.
    for (auto& block : v->adpcm)
        if (block.data == b.audioData) block.data = nullptr;
    // The queue is a ring: the free place follows the last queued buffer and wraps at the array's
    // end. The limit checked at the top keeps it from overwriting the front.
    v->queue[(v->head + v->count) % kMaxQueuedBuffers] = q;
    ++v->count;
    return true;
}

void Core::flushLocked(VoiceData* v) {
    // A started voice keeps the buffer it is playing.
    const uint32_t keep = v->started && v->count && v->front().started ? 1 : 0;
    // The contexts are set aside in flushed before the count drops, because the ring places may be
    // overwritten by the next submit.
    for (uint32_t i = keep; i < v->count; ++i) v->flushed.push_back(v->at(i).buffer.context);
    v->count = keep;
    if (!keep) v->fraction = 0;
    // Forgets the decoded blocks. If a buffer was kept, its block is just decoded again.
    for (auto& block : v->adpcm) block.data = nullptr;
}

// Puts sources first, then submixes by rising stage, then the mastering voice, so each voice comes
// after all those that feed it. Serials are unique, so the order is the same every time even
// though std::sort is not stable.
void Core::rebuildOrderLocked() {
    order.clear();
    for (const auto& v : voices) order.push_back(v.get());
    auto rank = [](const VoiceData* v) {
        return v->kind == VoiceKind::Source ? 0 : v->kind == VoiceKind::Submix ? 1 : 2;
    };
    // Creation order within a stage; std::sort, unlike std::stable_sort, takes no heap buffer.
    std::sort(order.begin(), order.end(), [&](const VoiceData* a, const VoiceData* b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        if (a->stage != b->stage) return a->stage < b->stage;
        return a->serial < b->serial;
    });
    orderDirty = false;
}

// The new record joins the voices list only at the very end, so each early return simply drops it
// and leaves the graph as it was. For a source, channels and sampleRate are ignored in favour of
// the format.
Voice* Core::createVoice(VoiceKind kind, const WaveFormat* format, uint32_t channels,
                         uint32_t sampleRate, uint32_t flags, uint32_t stage, float maxRatio,
                         VoiceCallback* callback, const VoiceSends* sends,
                         const EffectChain* chain) {
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<VoiceData> v;
    // The format is checked here as well so that a bad one does not use up a spare record; the
    // switch below refuses it.
    if (kind == VoiceKind::Source && format && validFormat(*format)) {
        const size_t adpcmFrames = format->formatTag == kFormatAdpcm
                                       ? size_t(format->samplesPerBlock) * format->channels
                                       : 0;
        v = takeSourceRecordLocked(format->channels, adpcmFrames);
    } else {
        v = std::make_unique<VoiceData>();
    }
    v->core = this;
    v->kind = kind;
    v->flags = flags;
    switch (kind) {
        case VoiceKind::Mastering:
            if (mastering) return nullptr;
            // Zero means the engine's own value; anything else must equal it, since this voice
            // does no conversion.
            if ((channels != 0 && channels != kOutputChannels) ||
                (sampleRate != 0 && sampleRate != kSampleRate))
                return nullptr;
            v->channels = kOutputChannels;
            v->facade.reset(new MasteringVoice(v.get()));
            break;
        case VoiceKind::Submix:
            // Submix and source voices need an existing mastering voice, which is also their
            // default target.
            if (!mastering || channels < 1 || channels > kMaxChannels) return nullptr;
            if (sampleRate != 0 && sampleRate != kSampleRate) return nullptr;
            v->channels = channels;
            v->stage = stage;
            v->facade.reset(new SubmixVoice(v.get()));
            break;
        case VoiceKind::Source:
            if (!mastering || !format || !validFormat(*format)) return nullptr;
            if ((flags & kVoiceNoSampleRateConversion) && format->sampleRate != kSampleRate)
                return nullptr;
            // Written as a negated comparison because NaN fails every comparison and so lands here
            // too.
            if (!(maxRatio >= kMinFrequencyRatio)) maxRatio = 1.0f;  // also NaN
            v->format = *format;
            v->channels = format->channels;
            v->sampleRate = format->sampleRate;
            v->callback = callback;
            v->maxRatio = std::min(maxRatio, kMaxFrequencyRatio);
            // Playback starts at normal speed unless the allowed maximum is below 1.
            v->ratio = std::min(1.0f, v->maxRatio);
            if (format->formatTag == kFormatAdpcm) {
                for (auto& block : v->adpcm)
                    block.frames.assign(size_t(format->samplesPerBlock) * format->channels, 0);
                for (uint32_t i = 0; i < format->coefficientCount; ++i) {
                    v->adpcmCoefficients[i][0] = format->coefficients[i].coefficient1;
                    v->adpcmCoefficients[i][1] = format->coefficients[i].coefficient2;
                }
            }
            // Reserved ahead so that filling these lists while rendering need not allocate.
            v->flushed.reserve(kMaxQueuedBuffers);
            v->events.reserve(4 * kMaxQueuedBuffers);
            // A reused record brings its facade along. The facade points to this same record, so
            // it is still correct.
            if (!v->facade) v->facade.reset(new SourceVoice(v.get()));
            break;
    }
    // Has to come before setChainLocked, which writes the serial into each effect as its owner.
    v->serial = nextSerial++;
    v->channelVolumes.fill(1.0f);
    v->buffer.assign(size_t(kQuantumFrames) * v->channels, 0.0f);
    if (kind != VoiceKind::Mastering && !setSendsLocked(v.get(), sends)) return nullptr;
    // The last step that can fail, on purpose: it marks effects as owned by this voice, and a
    // refusal afterwards would leave them claimed by a record that is about to vanish.
    if (!setChainLocked(v.get(), chain)) return nullptr;
    if (kind == VoiceKind::Mastering) mastering = v.get();
    Voice* facade = v->facade.get();
    voices.push_back(std::move(v));
    orderDirty = true;
    return facade;
}

// Unhooks the voice under the lock, then waits for a callback of its own that may still be
// running. The wait can release the lock, so the graph must already be consistent by then: effects
// freed, sends to this voice removed and the mastering pointer cleared.
void Core::destroyVoice(VoiceData* v) {
    std::unique_lock<std::mutex> held(lock);
    if (v->destroyed) return;
    v->destroyed = true;
    releaseChainLocked(v);
    v->count = 0;
    v->flushed.clear();
    v->started = false;
    for (const auto& other : voices) {
        auto& s = other->sends;
        s.erase(std::remove_if(s.begin(), s.end(), [v](const Send& x) { return x.target == v; }),
                s.end());
    }
    if (mastering == v) mastering = nullptr;
    for (auto it = voices.begin(); it != voices.end(); ++it) {
        if (it->get() == v) {
            // The record is moved, not freed, because v is still used below and a running pass may
            // hold pointers to it.
            retired.push_back(std::move(*it));
            voices.erase(it);
            break;
        }
    }
    orderDirty = true;
    waitDeliveryLocked(held, v);
    // While a pass is running, the record stays in retired.
    if (!inPass) releaseRetiredLocked();
}

// Source records are kept for reuse by createVoice; records of other kinds are freed with their
// facades when the list is cleared.
void Core::releaseRetiredLocked() {
    for (auto& r : retired)
        if (r->kind == VoiceKind::Source) spare.push_back(std::move(r));
    retired.clear();
}

// Searches from the most recently retired record for one whose mix buffer and both decoded blocks
// are already large enough. If none fits, the last one is taken and its vectors grow. For formats
// other than ADPCM adpcmFrames is 0, so only the mix buffer counts.
std::unique_ptr<VoiceData> Core::takeSourceRecordLocked(uint32_t channels, size_t adpcmFrames) {
    if (spare.empty()) return std::make_unique<VoiceData>();
    size_t pick = spare.size() - 1;
    for (size_t i = spare.size(); i-- > 0;) {
        const VoiceData& r = *spare[i];
        if (r.buffer.capacity() >= size_t(kQuantumFrames) * channels &&
            r.adpcm[0].frames.capacity() >= adpcmFrames &&
            r.adpcm[1].frames.capacity() >= adpcmFrames) {
            pick = i;
            break;
        }
    }
    std::unique_ptr<VoiceData> v = std::move(spare[pick]);
    spare.erase(spare.begin() + ptrdiff_t(pick));
    // Every field back to a fresh record's value; the facade and the vectors' storage stay.
    VoiceData& d = *v;
    // Assigning a fresh VoiceData would throw away the vectors' storage, so it is moved out first,
    // emptied and moved back afterwards.
    std::unique_ptr<Voice> facade = std::move(d.facade);
    std::vector<Send> sends = std::move(d.sends);
    std::vector<EffectSlot> effects = std::move(d.effects);
    std::vector<float> buffer = std::move(d.buffer);
    std::vector<void*> flushed = std::move(d.flushed);
    std::vector<Event> events = std::move(d.events);
    std::vector<int16_t> blocks[2] = {std::move(d.adpcm[0].frames), std::move(d.adpcm[1].frames)};
    d = VoiceData{};
    sends.clear();
    effects.clear();
    buffer.clear();
    flushed.clear();
    events.clear();
    d.facade = std::move(facade);
    d.sends = std::move(sends);
    d.effects = std::move(effects);
    d.buffer = std::move(buffer);
    d.flushed = std::move(flushed);
    d.events = std::move(events);
    for (int i = 0; i < 2; ++i) {
        blocks[i].clear();
        d.adpcm[i].frames = std::move(blocks[i]);
    }
    return v;
}

void Core::waitDeliveryLocked(std::unique_lock<std::mutex>& held, const void* target) {
    // On the delivering thread itself the wait would be for its own callback to return, which
    // cannot happen, so a voice destroyed from its own callback goes on at once.
    if (delivering != target || deliveringThread == std::this_thread::get_id()) return;
    ++deliveryWaiters;
    // The wait gives up the lock while it sleeps, so voices and queues may have changed when it
    // returns. It ends after one second even if the callback has not.
    const bool done = delivered.wait_for(held, std::chrono::seconds(1),
                                         [&] { return delivering != target; });
    --deliveryWaiters;
    if (!done) {
        std::fprintf(stderr, "audio: a callback is still running after 1 s; going on\n");
        std::fflush(stderr);
    }
}

Core::Core(std::unique_ptr<Sink> s, bool isManual)
    : sink(std::move(s)), manual(isManual), pending(size_t(kQuantumFrames) * kOutputChannels) {
    mPassOrder.reserve(256);
    spare.reserve(256);
    mPassEvents.reserve(4 * kMaxQueuedBuffers);
}

Core::~Core() {
    std::lock_guard<std::mutex> guard(lock);
    // Gives the effects back, so that their owners can destroy them or put them into another
    // engine's voice. Effects still in a chain must therefore be alive here.
    for (const auto& v : voices) {
        v->destroyed = true;
        releaseChainLocked(v.get());
    }
}

}  // namespace detail

// --- Voice ----------------------------------------------------------------------------------

namespace {
using Guard = std::lock_guard<std::mutex>;
}

Voice::Voice(VoiceData* data) : mData(data) {}
Voice::~Voice() = default;

VoiceKind Voice::kind() const {
    // Read without the lock: createVoice sets kind, channels and stage, and no setter changes
    // them. The sample rate can change, so its getter takes the lock.
    return mData->kind;
}
uint32_t Voice::channels() const {
    return mData->channels;
}
uint32_t Voice::sampleRate() const {
    Guard g(mData->core->lock);
    return mData->sampleRate;
}
uint32_t Voice::stage() const {
    return mData->stage;
}

bool Voice::setOutputVoices(const VoiceSends* sends) {
    // The pattern of the setters below: take the lock, refuse a destroyed voice, then change it.
    // The mixer works under the same lock and so never sees a half-made change.
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    return mData->core->setSendsLocked(mData, sends);
}

bool Voice::setEffectChain(const EffectChain* chain) {
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    return mData->core->setChainLocked(mData, chain);
}

bool Voice::enableEffect(uint32_t index) {
    Guard g(mData->core->lock);
    if (mData->destroyed || index >= mData->effects.size()) return false;
    mData->effects[index].enabled = true;
    return true;
}

bool Voice::disableEffect(uint32_t index) {
    Guard g(mData->core->lock);
    if (mData->destroyed || index >= mData->effects.size()) return false;
    mData->effects[index].enabled = false;
    return true;
}

bool Voice::isEffectEnabled(uint32_t index) const {
    Guard g(mData->core->lock);
    return !mData->destroyed && index < mData->effects.size() && mData->effects[index].enabled;
}

bool Voice::setEffectParameters(uint32_t index, const void* block, uint32_t bytes) {
    Guard g(mData->core->lock);
    if (mData->destroyed || index >= mData->effects.size()) return false;
    // Under the lock, so the effect cannot leave the chain (and be deleted) meanwhile.
    return mData->effects[index].effect->setParameters(block, bytes);
}

bool Voice::getEffectParameters(uint32_t index, void* block, uint32_t bytes) const {
    Guard g(mData->core->lock);
    if (mData->destroyed || index >= mData->effects.size()) return false;
    return mData->effects[index].effect->getParameters(block, bytes);
}

bool Voice::setVolume(float volume) {
    if (!validGain(volume)) return false;
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    mData->volume = volume;
    return true;
}

float Voice::volume() const {
    Guard g(mData->core->lock);
    return mData->volume;
}

bool Voice::setChannelVolumes(uint32_t count, const float* volumes) {
    if (!volumes || count != mData->channels) return false;
    // All values are checked before one is stored, so a single bad level leaves the old volumes in
    // force.
    for (uint32_t i = 0; i < count; ++i)
        if (!validGain(volumes[i])) return false;
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    std::copy(volumes, volumes + count, mData->channelVolumes.begin());
    return true;
}

bool Voice::getChannelVolumes(uint32_t count, float* volumes) const {
    if (!volumes || count != mData->channels) return false;
    Guard g(mData->core->lock);
    std::copy(mData->channelVolumes.begin(), mData->channelVolumes.begin() + count, volumes);
    return true;
}

bool Voice::setOutputMatrix(Voice* destination, uint32_t sourceChannels,
                            uint32_t destinationChannels, const float* levels) {
    if (!levels || sourceChannels != mData->channels) return false;
    for (uint32_t i = 0; i < sourceChannels * destinationChannels; ++i)
        if (!validGain(levels[i])) return false;
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    Send* s = mData->core->findSendLocked(mData, destination);
    // The counts must match the real target; this also keeps the copy within the send's matrix,
    // which was filled for the same two channel counts.
    if (!s || s->target->channels != destinationChannels) return false;
    std::copy(levels, levels + sourceChannels * destinationChannels, s->matrix.begin());
    return true;
}

bool Voice::getOutputMatrix(Voice* destination, uint32_t sourceChannels,
                            uint32_t destinationChannels, float* levels) const {
    if (!levels || sourceChannels != mData->channels) return false;
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    Send* s = mData->core->findSendLocked(mData, destination);
    if (!s || s->target->channels != destinationChannels) return false;
    std::copy(s->matrix.begin(), s->matrix.begin() + sourceChannels * destinationChannels,
              levels);
    return true;
}

void Voice::destroyVoice() {
    mData->core->destroyVoice(mData);
}

// --- SourceVoice ----------------------------------------------------------------------------

bool SourceVoice::start(uint32_t flags) {
    if (flags) return false;
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    mData->started = true;
    // The voice is running again, so the state left by a stop with kPlayTails ends.
    mData->tails = false;
    return true;
}

bool SourceVoice::stop(uint32_t flags) {
    if (flags & ~kPlayTails) return false;
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    // Has to be read before started is cleared below: tails are kept only for a voice that was
    // running. The queue and the play position stay, so start resumes where it stopped.
    mData->tails = mData->started && (flags & kPlayTails);
    mData->started = false;
    return true;
}

bool SourceVoice::submitSourceBuffer(const Buffer& buffer) {
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    return mData->core->submitLocked(mData, buffer);
}

bool SourceVoice::flushSourceBuffers() {
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    mData->core->flushLocked(mData);
    return true;
}

bool SourceVoice::discontinuity() {
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    // Marks the last queued buffer as the end of the stream, as if it had been submitted with that
    // flag. With an empty queue nothing happens and the call still succeeds.
    if (mData->count) mData->at(mData->count - 1).buffer.flags |= kEndOfStream;
    return true;
}

bool SourceVoice::exitLoop() {
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    // Affects only the front buffer; loops of buffers queued behind it are untouched.
    if (mData->count) mData->front().exitLoop = true;
    return true;
}

VoiceState SourceVoice::getState() const {
    Guard g(mData->core->lock);
    VoiceState s;
    // A destroyed voice reports the default state.
    if (mData->destroyed) return s;
    s.buffersQueued = mData->count;
    s.currentBufferContext = mData->count ? mData->front().buffer.context : nullptr;
    s.samplesPlayed = mData->samplesPlayed;
    return s;
}

bool SourceVoice::setFrequencyRatio(float ratio) {
    // NaN is refused because std::clamp would let it through. Other values are pulled into range,
    // not refused: with a maximum of 2, a ratio of 5 becomes 2.
    if (std::isnan(ratio) || (mData->flags & kVoiceNoPitch)) return false;
    Guard g(mData->core->lock);
    if (mData->destroyed) return false;
    mData->ratio = std::clamp(ratio, kMinFrequencyRatio, mData->maxRatio);
    return true;
}

float SourceVoice::frequencyRatio() const {
    Guard g(mData->core->lock);
    return mData->ratio;
}

bool SourceVoice::setSourceSampleRate(uint32_t sampleRate) {
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) return false;
    if ((mData->flags & kVoiceNoSampleRateConversion) && sampleRate != kSampleRate) return false;
    Guard g(mData->core->lock);
    // Allowed only while nothing is queued, so the rate cannot change under a buffer.
    if (mData->destroyed || mData->count) return false;
    mData->sampleRate = sampleRate;
    mData->format.sampleRate = sampleRate;
    return true;
}

bool SourceVoice::isStarted() const {
    Guard g(mData->core->lock);
    return mData->started;
}

// --- Engine ---------------------------------------------------------------------------------

Engine::Engine(std::shared_ptr<Core> core) : mCore(std::move(core)) {}

// The output name comes from the settings, then from JX_AUDIO, then defaults to "sdl", in any
// letter case. An output that cannot be opened is replaced by the null sink, so the program runs
// on without sound; only an unknown name returns null.
std::unique_ptr<Engine> Engine::create(const EngineSettings& settings) {
    std::string name = settings.output;
    if (name.empty()) {
        const char* env = std::getenv("JX_AUDIO");
        name = env && *env ? env : "sdl";
    }
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));

    std::unique_ptr<detail::Sink> sink;
    std::string error;
    if (name == "null") {
        sink = detail::createNullSink();
    } else if (name == "memory") {
        sink = std::make_unique<detail::MemorySink>();
    } else if (name == "wav") {
        std::string path = settings.wavPath;
        bool floatSamples = settings.wavFloat;
        if (path.empty()) {
            const char* env = std::getenv("JX_AUDIO_WAV");
            path = env ? env : "";
            const char* format = std::getenv("JX_AUDIO_WAV_FLOAT");
            // The variable is looked at only when the settings give no path. It can switch float
            // samples on but not off, and an empty value or "0" counts as not set.
            floatSamples = floatSamples || (format && *format && std::strcmp(format, "0") != 0);
        }
        sink = detail::createWavSink(path, floatSamples, &error);
        if (!sink) {
            warn("audio: cannot write \"%s\" (%s); sound is off\n", path.c_str(),
                 error.c_str());
            sink = detail::createNullSink();
        }
    } else if (name == "sdl") {
        sink = detail::createSdlSink(settings.sdlDriver, &error);
        if (!sink) {
            warn("audio: no output device (%s); sound is off\n", error.c_str());
            sink = detail::createNullSink();
        }
    } else {
        warn("audio: no output named \"%s\"\n", name.c_str());
        return nullptr;
    }
    auto core = std::make_shared<Core>(std::move(sink), settings.manual);
    // Set before the thread starts, so no lock is needed here.
    core->limiting = settings.limiter;
    if (!settings.manual) core->startThread(core);
    return std::unique_ptr<Engine>(new Engine(std::move(core)));
}

Engine::~Engine() {
    // The render thread is stopped before the engine lets go of its share of the core.
    mCore->stopThread();
}

const char* Engine::outputName() const {
    Guard g(mCore->sinkLock);
    return mCore->sink->name();
}

bool Engine::isManual() const {
    return mCore->manual;
}

void Engine::startEngine() {
    Guard g(mCore->lock);
    mCore->engineStarted = true;
}

void Engine::stopEngine() {
    Guard g(mCore->lock);
    mCore->engineStarted = false;
}

bool Engine::isEngineStarted() const {
    Guard g(mCore->lock);
    return mCore->engineStarted;
}

bool Engine::registerForCallbacks(EngineCallback* callback) {
    if (!callback) return false;
    Guard g(mCore->lock);
    auto& list = mCore->engineCallbacks;
    // Registering the same callback twice keeps one entry, so it is called once per event and one
    // unregister removes it.
    if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
    return true;
}

void Engine::unregisterForCallbacks(EngineCallback* callback) {
    std::unique_lock<std::mutex> held(mCore->lock);
    auto& list = mCore->engineCallbacks;
    list.erase(std::remove(list.begin(), list.end(), callback), list.end());
    // Removal alone does not stop a call already under way. After this wait the caller can
    // normally delete the callback, except when called from inside it or when the one-second limit
    // ran out.
    mCore->waitDeliveryLocked(held, callback);
}

MasteringVoice* Engine::createMasteringVoice(uint32_t channels, uint32_t sampleRate,
                                             uint32_t flags, uint32_t device,
                                             const EffectChain* chain) {
    if (device != 0) return nullptr;
    // The cast matches the facade type createVoice builds for this kind, and a null result stays
    // null.
    return static_cast<MasteringVoice*>(mCore->createVoice(VoiceKind::Mastering, nullptr,
                                                           channels, sampleRate, flags, 0, 1.0f,
                                                           nullptr, nullptr, chain));
}

SubmixVoice* Engine::createSubmixVoice(uint32_t channels, uint32_t sampleRate, uint32_t flags,
                                       uint32_t stage, const VoiceSends* sends,
                                       const EffectChain* chain) {
    return static_cast<SubmixVoice*>(mCore->createVoice(
        VoiceKind::Submix, nullptr, channels, sampleRate, flags, stage, 1.0f, nullptr, sends,
        chain));
}

SourceVoice* Engine::createSourceVoice(const WaveFormat& format, uint32_t flags,
                                       float maxFrequencyRatio, VoiceCallback* callback,
                                       const VoiceSends* sends, const EffectChain* chain) {
    return static_cast<SourceVoice*>(mCore->createVoice(VoiceKind::Source, &format, 0, 0, flags,
                                                        0, maxFrequencyRatio, callback, sends,
                                                        chain));
}

void Engine::renderQuantum() {
    render(kQuantumFrames);
}

void Engine::render(uint32_t frames) {
    // Does nothing when the engine runs its own thread; only a manual engine is rendered by its
    // caller.
    if (mCore->manual) mCore->renderManual(frames);
}

uint64_t Engine::framesRendered() const {
    return mCore->framesRendered.load();
}

Engine::OutputStats Engine::outputStats() const {
    Guard g(mCore->sinkLock);
    const detail::Sink& sink = *mCore->sink;
    // Without a device to set the pace, every rendered frame counts as taken and there can be no
    // underruns.
    if (!sink.pacedByDevice()) return {mCore->framesRendered.load(), 0};
    return {sink.framesTaken(), sink.underruns()};
}

std::vector<float> Engine::takeMemoryOutput() {
    Guard g(mCore->sinkLock);
    std::vector<float> out;
    // The swap leaves the sink empty, so each call returns only what was added since the last one.
    // With another kind of sink the result is empty.
    if (auto* memory = dynamic_cast<detail::MemorySink*>(mCore->sink.get()))
        out.swap(memory->data);
    return out;
}

}  // namespace audio
