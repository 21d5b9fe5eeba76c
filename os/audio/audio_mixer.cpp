// The mixer pass: source voices read and resample their buffers, every voice runs its effects
// and sends through its matrices, the mastering voice's mix goes to the sink. Also the mixer
// thread and manual rendering.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_local.h"

namespace audio::detail {

namespace {

// A play position is a whole frame in QueuedBuffer::position plus a fraction in
// VoiceData::fraction. Adding a step to the fraction in 64 bits leaves the frames to advance in
// the high half and the new fraction in the low half. With a step of 1.5 frames (0x180000000) from
// fraction 0, the first output frame advances 1 and leaves 0x80000000, the second advances 2 and
// leaves 0.
constexpr double kFractionOne = 4294967296.0;  // 2^32

// Source frames advanced per output frame, in 1/2^32 units.
uint64_t stepOf(const VoiceData* v) {
    // The flag fixes only the pitch ratio; a voice whose sample rate differs from kSampleRate is
    // still resampled.
    const double ratio = (v->flags & kVoiceNoPitch) ? 1.0 : double(v->ratio);
    const double step = ratio * double(v->sampleRate) / double(kSampleRate) * kFractionOne;
    // At least one unit, so that a ratio small enough to round to 0 still moves the position.
    return std::max<uint64_t>(1, uint64_t(std::llround(step)));
}

// Copied bytewise because audio data is a plain byte pointer, which need not be aligned for
// int16_t.
int16_t readS16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The decoded block `index` of buffer `b` (the two most recent stay decoded).
const VoiceData::AdpcmBlock& adpcmBlock(VoiceData* v, const QueuedBuffer& b, uint32_t index) {
    const uint8_t* data = b.buffer.audioData;
    if (v->adpcm[0].data == data && v->adpcm[0].index == index) return v->adpcm[0];
    // Slot 0 is the most recent block. The swap brings the other one forward: either it is the
    // block wanted, or it is the older of the two and is decoded over. Interpolating between the
    // last frame of one block and the first of the next thus alternates between the slots without
    // decoding either again.
    std::swap(v->adpcm[0], v->adpcm[1]);
    VoiceData::AdpcmBlock& block = v->adpcm[0];
    if (block.data == data && block.index == index) return block;

    const WaveFormat& f = v->format;
    const uint32_t offset = index * f.blockAlign;
    // The last block of a buffer may be shorter than blockAlign, so the decoder is given only the
    // bytes that are left.
    const uint32_t bytes = std::min<uint32_t>(f.blockAlign, b.buffer.audioBytes - offset);
    uint32_t decoded = 0;
    decodeAdpcmBlock(data + offset, bytes, f.channels, f.samplesPerBlock, v->adpcmCoefficients,
                     f.coefficientCount, block.frames.data(), &decoded);
    // The slot is marked as holding this block even when decoding failed, so while it stays cached
    // its further frames read as silence without a new attempt or another VoiceError.
    block.data = data;
    block.index = index;
    block.ok = decoded != 0;
    // The slot still holds samples of the block it had before; whatever the decoder did not write
    // is zeroed so that they are not heard.
    if (decoded < f.samplesPerBlock)
        std::fill(block.frames.begin() + size_t(decoded) * f.channels, block.frames.end(), 0);
    if (!block.ok) v->events.push_back({EventType::VoiceError, b.buffer.context, kErrorInvalidData});
    return block;
}

// Frame `frame` of buffer `b` as floats, one per channel.
void fetchFrame(VoiceData* v, const QueuedBuffer& b, uint32_t frame, float* out) {
    const WaveFormat& f = v->format;
    const uint32_t ch = f.channels;
    const uint8_t* p = b.buffer.audioData + size_t(frame) * f.blockAlign;
    switch (f.formatTag) {
        case kFormatFloat:
            std::memcpy(out, p, size_t(ch) * 4);
            return;
        case kFormatAdpcm: {
            // Frames are numbered through the whole buffer: with 512 samples per block, frame 1300
            // is frame 276 of block 2.
            const VoiceData::AdpcmBlock& block = adpcmBlock(v, b, frame / f.samplesPerBlock);
            const int16_t* s = block.frames.data() + size_t(frame % f.samplesPerBlock) * ch;
            for (uint32_t c = 0; c < ch; ++c) out[c] = float(s[c]) / 32768.0f;
            return;
        }
        default:
            break;
    }
    switch (f.bitsPerSample) {
        case 8:
            // 8-bit samples are unsigned around 128: 0 gives -1, 128 gives 0 and 255 gives
            // 127/128.
            for (uint32_t c = 0; c < ch; ++c) out[c] = (float(p[c]) - 128.0f) / 128.0f;
            return;
        case 16:
            for (uint32_t c = 0; c < ch; ++c) out[c] = float(readS16(p + 2 * c)) / 32768.0f;
            return;
        case 24:
            for (uint32_t c = 0; c < ch; ++c) {
                const uint8_t* q = p + 3 * c;
                // The three little-endian bytes go to the top of the word, so that the shift back
                // down by 8 extends the sign: bytes 00 00 80 become 0x80000000, then -8388608,
                // then -1.0.
                const uint32_t u = uint32_t(q[0]) << 8 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 24;
                out[c] = float(int32_t(u) >> 8) / 8388608.0f;
            }
            return;
        default:
            for (uint32_t c = 0; c < ch; ++c) {
                int32_t s;
                std::memcpy(&s, p + 4 * c, 4);
                // A double holds any 32-bit integer exactly, so the value is rounded once, on the
                // way to float.
                out[c] = float(double(s) / 2147483648.0);
            }
            return;
    }
}

// The frame after the one playing, through loops and into the next queued buffer; false when
// the queue ends there.
bool peekNext(VoiceData* v, float* out) {
    // Only looks ahead: position, loop count and events stay as they are until consumeOne takes
    // the frame. The loop end is tested before the play end, as in consumeOne, so the frame
    // blended in is the one that will play next.
    const QueuedBuffer* b = &v->front();
    uint32_t p = b->position + 1;
    if (b->loopActive() && p == b->loopEnd) {
        p = b->buffer.loopBegin;
    } else if (p >= b->playEnd) {
        if (v->count < 2) return false;
        b = &v->at(1);
        p = b->position;
    }
    fetchFrame(v, *b, p, out);
    return true;
}

// Called both when rendering reaches a buffer and from consumeOne, since a large step can enter
// and leave a short buffer within one output frame; the flag keeps BufferStart to one per buffer.
void beginBuffer(VoiceData* v, QueuedBuffer& b) {
    if (b.started) return;
    b.started = true;
    v->events.push_back({EventType::BufferStart, b.buffer.context, 0});
}

// Moves past the frame playing, with the loop, buffer and stream events that follow.
void consumeOne(VoiceData* v) {
    QueuedBuffer& b = v->front();
    beginBuffer(v, b);
    ++b.position;
    ++v->samplesPlayed;
    // The loop region is heard loopCount + 1 times: with a count of 1 the first arrival at loopEnd
    // jumps back and makes loopsDone 1, after which loopActive() is false and the second arrival
    // plays on towards playEnd.
    if (b.loopActive() && b.position == b.loopEnd) {
        b.position = b.buffer.loopBegin;
        if (b.buffer.loopCount != kLoopInfinite) ++b.loopsDone;
        v->events.push_back({EventType::LoopEnd, b.buffer.context, 0});
        return;
    }
    if (b.position < b.playEnd) return;
    v->events.push_back({EventType::BufferEnd, b.buffer.context, 0});
    // The stream's end comes after its last buffer's BufferEnd, and the played count starts again
    // from 0 for whatever is queued next.
    if (b.buffer.flags & kEndOfStream) {
        v->events.push_back({EventType::StreamEnd, nullptr, 0});
        v->samplesPlayed = 0;
    }
    // Decoded blocks are recognised by the data's address. Once the buffer has ended, its owner
    // may put other data at the same address, which would otherwise match the old decoded frames.
    for (auto& block : v->adpcm)
        if (block.data == b.buffer.audioData) block.data = nullptr;
    v->head = (v->head + 1) % kMaxQueuedBuffers;
    // With another buffer queued the fraction carries over, so the two join without a gap or a
    // shift in phase; an emptied queue makes the next buffer start exactly on a frame.
    if (--v->count == 0) v->fraction = 0;
}

// Renders up to `room` frames of the buffer playing while no event can occur: both source frames
// lie before `end` (the buffer's next loop end or play end) and the advance stops short of it.
// fetch(frame, out) gives a frame of the buffer as floats. Answers the frames written; the
// arithmetic is the per-frame path's, so the output is the same.
template <class Fetch>
uint32_t renderRun(VoiceData* v, QueuedBuffer& b, uint32_t end, uint64_t step, float* out,
                   uint32_t room, Fetch fetch) {
    const uint32_t ch = v->channels;
    uint32_t p = b.position;
    uint32_t fraction = v->fraction;
    float s0[kMaxChannels], s1[kMaxChannels];
    uint32_t n = 0;
    for (; n < room; ++n) {
        const uint64_t next = uint64_t(fraction) + step;
        // With end 100 and a step of one frame, frame 98 is rendered (99 is the neighbour and also
        // the new position) and frame 99 stops the run. The position therefore never reaches end
        // here, and a run that cannot even start returns 0, which sends the caller to the
        // per-frame path.
        if (uint64_t(p) + 1 >= end || uint64_t(p) + (next >> 32) >= end) break;
        float* o = out + size_t(n) * ch;
        fetch(p, s0);
        // On a whole frame the sample is copied, not interpolated, so a voice at the output rate
        // and ratio 1 keeps its exact values.
        if (fraction == 0) {
            std::copy(s0, s0 + ch, o);
        } else {
            fetch(p + 1, s1);
            const float t = float(double(fraction) / kFractionOne);
            for (uint32_t c = 0; c < ch; ++c) o[c] = s0[c] + (s1[c] - s0[c]) * t;
        }
        p += uint32_t(next >> 32);
        fraction = uint32_t(next);
    }
    // Counted from the old position, so this must come before b.position is updated.
    v->samplesPlayed += p - b.position;
    b.position = p;
    v->fraction = fraction;
    return n;
}

// renderRun with the frame reader of the voice's format.
uint32_t renderRunOf(VoiceData* v, QueuedBuffer& b, uint64_t step, float* out, uint32_t room) {
    const WaveFormat& f = v->format;
    const uint32_t ch = f.channels;
    // A position already past the loop region runs to the play end even though the loop still
    // counts as active.
    uint32_t end = b.loopActive() && b.position < b.loopEnd ? b.loopEnd : b.playEnd;
    if (f.formatTag == kFormatAdpcm) {
        // Within the decoded block of the frame playing.
        const uint32_t index = b.position / f.samplesPerBlock;
        // The reader below indexes this one decoded block directly, so end is capped at the
        // block's end. With 512 samples per block, a run in block 1 has end 1024, and frame 1023,
        // whose neighbour lies in block 2, goes through fetchFrame. No other block is decoded
        // during the run, so the pointer stays valid.
        const int16_t* s = adpcmBlock(v, b, index).frames.data();
        const uint32_t first = index * f.samplesPerBlock;
        end = std::min(end, first + f.samplesPerBlock);
        return renderRun(v, b, end, step, out, room, [s, first, ch](uint32_t frame, float* o) {
            const int16_t* x = s + size_t(frame - first) * ch;
            for (uint32_t c = 0; c < ch; ++c) o[c] = float(x[c]) / 32768.0f;
        });
    }
    if (f.formatTag == kFormatPcm && f.bitsPerSample == 16) {
        const uint8_t* data = b.buffer.audioData;
        return renderRun(v, b, end, step, out, room, [data, ch](uint32_t frame, float* o) {
            const uint8_t* x = data + size_t(frame) * ch * 2;
            for (uint32_t c = 0; c < ch; ++c) o[c] = float(readS16(x + 2 * c)) / 32768.0f;
        });
    }
    return renderRun(v, b, end, step, out, room,
                     [v, &b](uint32_t frame, float* o) { fetchFrame(v, b, frame, o); });
}

}  // namespace

uint32_t Core::bytesRequiredLocked(VoiceData* v) {
    // The source frames one quantum moves over, plus one: at a step of one frame and fraction 0
    // that is kQuantumFrames + 1. The result is what the queue lacks of this, passed to
    // onVoiceProcessingPassStart before the voice renders.
    const uint64_t needed = ((uint64_t(v->fraction) + kQuantumFrames * stepOf(v)) >> 32) + 1;
    uint64_t queued = 0;
    for (uint32_t i = 0; i < v->count && queued < needed; ++i) {
        const QueuedBuffer& b = v->at(i);
        queued += b.playEnd - b.position;
        if (b.loopActive()) {
            // An endless loop never runs dry, so nothing more is required.
            if (b.buffer.loopCount == kLoopInfinite) return 0;
            // Repeats still to come, on top of the straight run to playEnd counted above: a count
            // of 3 with 1 done and a loop of 100 frames adds 200.
            queued += uint64_t(b.buffer.loopCount - b.loopsDone) * (b.loopEnd - b.buffer.loopBegin);
        }
    }
    if (queued >= needed) return 0;
    const uint64_t missing = needed - queued;
    const WaveFormat& f = v->format;
    // ADPCM is asked for in whole blocks, rounded up: 600 missing frames at 512 per block make 2
    // blocks.
    const uint64_t bytes = f.formatTag == kFormatAdpcm
                               ? (missing + f.samplesPerBlock - 1) / f.samplesPerBlock * f.blockAlign
                               : missing * f.blockAlign;
    return uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
}

void Core::renderSourceLocked(VoiceData* v) {
    const uint32_t ch = v->channels;
    float* out = v->buffer.data();
    // Cleared first, so that if the queue runs out within the quantum the rest is silence.
    std::fill(v->buffer.begin(), v->buffer.end(), 0.0f);
    v->bufferValid = false;
    if (!v->started) return;
    const uint64_t step = stepOf(v);
    float s0[kMaxChannels], s1[kMaxChannels];
    for (uint32_t j = 0; j < kQuantumFrames && v->count; ++j) {
        QueuedBuffer& b = v->front();
        beginBuffer(v, b);
        // Runs between events go the short way; the frames at a boundary go one by one.
        if (const uint32_t n = renderRunOf(v, b, step, out + size_t(j) * ch, kQuantumFrames - j)) {
            v->bufferValid = true;
            // The loop's own ++j accounts for the last of the n frames.
            j += n - 1;
            continue;
        }
        fetchFrame(v, b, b.position, s0);
        float* o = out + size_t(j) * ch;
        if (v->fraction == 0) {
            std::copy(s0, s0 + ch, o);
        } else {
            // At the end of the queue the last frame is blended towards silence.
            if (!peekNext(v, s1)) std::fill(s1, s1 + ch, 0.0f);
            const float t = float(double(v->fraction) / kFractionOne);
            for (uint32_t c = 0; c < ch; ++c) o[c] = s0[c] + (s1[c] - s0[c]) * t;
        }
        v->bufferValid = true;
        const uint64_t position = uint64_t(v->fraction) + step;
        // Stored before the frames are consumed, because consumeOne sets the fraction to 0 when
        // the queue empties and that reset must stand.
        v->fraction = uint32_t(position);
        // Frames are consumed singly so that each loop or buffer end crossed by a step above 1
        // gives its event. If the queue empties, the rest of the advance is dropped.
        for (uint64_t n = position >> 32; n && v->count; --n) consumeOne(v);
    }
}

void Core::processVoiceLocked(VoiceData* v, bool valid, float* master) {
    const uint32_t sc = v->channels;
    float* buf = v->buffer.data();
    // Enabled effects run in a silent pass too, with valid telling them there is no input, so that
    // one with a tail can go on sounding.
    for (EffectSlot& slot : v->effects) {
        if (!slot.enabled) continue;
        slot.effect->takeParameters();
        slot.effect->process(buf, kQuantumFrames, sc, valid);
    }
    // A stopped voice is processed only while tails is set; the first pass that ends up without
    // valid output clears it, and mixQuantum then skips the voice.
    if (v->kind == VoiceKind::Source && !v->started && v->tails && !valid) v->tails = false;
    if (!valid) {
        // Silence: nothing to send (the mastering output is zeros already).
    } else if (v->kind == VoiceKind::Mastering) {
        if (master) {
            for (uint32_t f = 0; f < kQuantumFrames; ++f)
                for (uint32_t c = 0; c < kOutputChannels; ++c)
                    master[f * kOutputChannels + c] =
                        buf[f * sc + c] * v->volume * v->channelVolumes[c];
        }
    } else {
        // Matrix, voice volume and channel volume are folded into one factor per channel pair,
        // outside the frame loops. Rows are destination channels: from a stereo voice, source 0 to
        // destination 1 is index 2.
        float gains[kMaxChannels * kMaxChannels];
        for (const Send& send : v->sends) {
            VoiceData* t = send.target;
            const uint32_t dc = t->channels;
            for (uint32_t d = 0; d < dc; ++d)
                for (uint32_t s = 0; s < sc; ++s)
                    gains[d * sc + s] = send.matrix[d * sc + s] * v->volume * v->channelVolumes[s];
            float* dst = t->buffer.data();
            for (uint32_t d = 0; d < dc; ++d) {
                for (uint32_t s = 0; s < sc; ++s) {
                    const float g = gains[d * sc + s];
                    if (g == 0.0f) continue;
                    for (uint32_t f = 0; f < kQuantumFrames; ++f)
                        dst[f * dc + d] += g * buf[f * sc + s];
                }
            }
            // Tells the target, which is processed later in the same pass, that its buffer holds
            // sound.
            t->bufferValid = t->bufferValid || valid;
        }
    }
    // Sends add into these buffers, so they must be zero again before the next pass; a source's
    // buffer is cleared by renderSourceLocked instead.
    if (v->kind != VoiceKind::Source) {
        std::fill(v->buffer.begin(), v->buffer.end(), 0.0f);
        v->bufferValid = false;
    }
}

template <class Alive, class Fn>
bool Core::deliver(std::unique_lock<std::mutex>& held, const void* target, Alive alive, Fn fn) {
    // Evaluated under the lock on both sides of the call, since the callback, or another thread
    // meanwhile, may remove the target. A caller that gets false must not go on with it. The
    // delivering fields let waitDeliveryLocked see which callback is running and on which thread.
    if (!alive()) return false;
    delivering = target;
    deliveringThread = std::this_thread::get_id();
    held.unlock();
    fn();
    held.lock();
    delivering = nullptr;
    if (deliveryWaiters) delivered.notify_all();
    return alive();
}

void Core::mixQuantum(float* out) {
    // Done before the engineStarted test, so a stopped engine delivers silence.
    std::fill(out, out + size_t(kQuantumFrames) * kOutputChannels, 0.0f);
    std::unique_lock<std::mutex> held(lock);
    releaseRetiredLocked();  // nothing refers to them once a pass is over
    if (!engineStarted) return;
    inPass = true;
    if (orderDirty) rebuildOrderLocked();
    // Copies, because the lock is released around callbacks and both lists may change meanwhile; a
    // voice added during the pass is first rendered in the next one.
    mPassOrder.assign(order.begin(), order.end());
    mPassCallbacks = engineCallbacks;

    // Makes the alive test for deliver: an engine callback unregistered since the copy was taken
    // is not called.
    auto registered = [this](EngineCallback* cb) {
        return [this, cb] {
            return std::find(engineCallbacks.begin(), engineCallbacks.end(), cb) !=
                   engineCallbacks.end();
        };
    };
    for (EngineCallback* cb : mPassCallbacks)
        deliver(held, cb, registered(cb), [cb] { cb->onProcessingPassStart(); });

    for (VoiceData* v : mPassOrder) {
        if (v->kind != VoiceKind::Source) break;  // sources come first
        if (v->destroyed) continue;
        auto alive = [v] { return !v->destroyed; };
        VoiceCallback* cb = v->callback;
        // Remembered from before the callbacks, so that a voice stopped during its own pass still
        // gets the pass end matching its pass start.
        const bool running = cb && v->started;
        if (running) {
            const uint32_t bytes = bytesRequiredLocked(v);
            if (!deliver(held, v, alive,
                         [cb, bytes] { cb->onVoiceProcessingPassStart(bytes); }))
                continue;
        }
        v->events.clear();
        // Flushed buffers are reported ahead of the events of this pass's rendering.
        for (void* context : v->flushed) v->events.push_back({EventType::BufferEnd, context, 0});
        v->flushed.clear();
        renderSourceLocked(v);
        if (v->started || v->tails) processVoiceLocked(v, v->bufferValid, nullptr);
        if (!cb) continue;
        mPassEvents.clear();
        // The events are walked with the lock released in between, so they are moved out of the
        // voice first; swapping also hands the vectors' capacity back and forth instead of
        // allocating.
        mPassEvents.swap(v->events);
        for (const Event& e : mPassEvents) {
            bool ok = true;
            switch (e.type) {
                case EventType::BufferStart:
                    ok = deliver(held, v, alive, [&] { cb->onBufferStart(e.context); });
                    break;
                case EventType::LoopEnd:
                    ok = deliver(held, v, alive, [&] { cb->onLoopEnd(e.context); });
                    break;
                case EventType::BufferEnd:
                    ok = deliver(held, v, alive, [&] { cb->onBufferEnd(e.context); });
                    break;
                case EventType::StreamEnd:
                    ok = deliver(held, v, alive, [&] { cb->onStreamEnd(); });
                    break;
                case EventType::VoiceError:
                    ok = deliver(held, v, alive, [&] { cb->onVoiceError(e.context, e.error); });
                    break;
            }
            if (!ok) break;
        }
        if (running) deliver(held, v, alive, [cb] { cb->onVoiceProcessingPassEnd(); });
    }

    // All sources have been mixed by now, and the order runs by stage, so a voice's inputs are
    // complete when its turn comes.
    for (VoiceData* v : mPassOrder) {
        if (v->kind == VoiceKind::Source || v->destroyed) continue;
        processVoiceLocked(v, v->bufferValid, out);
    }
    // Runs on silent output as well, so that the limiter's gain keeps returning to 1 between
    // sounds.
    if (limiting) limiter.process(out, kQuantumFrames);
    inPass = false;  // the callbacks below touch no voice

    for (EngineCallback* cb : mPassCallbacks)
        deliver(held, cb, registered(cb), [cb] { cb->onProcessingPassEnd(); });
    mPassCallbacks.clear();
}

void Core::writeSink(const float* frames, uint32_t count) {
    bool failed = false;
    {
        // This scope ends before Core::lock is taken below: the two locks may be nested only the
        // other way round.
        std::lock_guard<std::mutex> guard(sinkLock);
        if (!sink->write(frames, count)) {
            std::fprintf(stderr, "audio: output \"%s\" failed; sound is off\n", sink->name());
            std::fflush(stderr);
            sink = createNullSink();
            failed = true;
        }
    }
    // Frames a failing sink refused are counted too, so the count follows rendering and not
    // delivery.
    framesRendered.fetch_add(count);
    if (!failed) return;
    std::unique_lock<std::mutex> held(lock);
    const std::vector<EngineCallback*> callbacks = engineCallbacks;
    for (EngineCallback* cb : callbacks) {
        deliver(
            held, cb,
            [this, cb] {
                return std::find(engineCallbacks.begin(), engineCallbacks.end(), cb) !=
                       engineCallbacks.end();
            },
            [cb] { cb->onCriticalError(kErrorOutput); });
    }
}

void Core::renderManual(uint32_t frames) {
    std::lock_guard<std::mutex> guard(renderLock);
    while (frames) {
        // pendingUsed starts at kQuantumFrames, so the first call mixes. What a call leaves over
        // is kept for the next: of three calls for half a quantum each, the first and the third
        // mix.
        if (pendingUsed == kQuantumFrames) {
            mixQuantum(pending.data());
            pendingUsed = 0;
        }
        const uint32_t n = std::min(frames, kQuantumFrames - pendingUsed);
        writeSink(pending.data() + size_t(pendingUsed) * kOutputChannels, n);
        pendingUsed += n;
        frames -= n;
    }
}

// --- the mixer thread -----------------------------------------------------------------------

void Core::startThread(std::shared_ptr<Core> self) {
    mThreadRunning = mThread.create([self]() -> uint32_t {
        self->threadMain();
        return 0;
    });
    if (!mThreadRunning) {
        std::fprintf(stderr, "audio: no mixer thread; sound is off\n");
        std::fflush(stderr);
    }
}

void Core::stopThread() {
    {
        // Set under the thread's lock, so that the mixer cannot test the flag, miss the
        // notification and then go to sleep. The lock is released before the join because the
        // mixer needs it to see the flag.
        std::lock_guard<std::mutex> guard(mThreadLock);
        mThreadStop = true;
    }
    mThreadWake.notify_all();
    if (!mThreadRunning) return;
    if (mThread.join(2000) != os::WaitResult::Signalled) {
        std::fprintf(stderr, "audio: the mixer did not stop within 2 s; leaving it\n");
        std::fflush(stderr);
    }
}

void Core::threadMain() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kQuantum = std::chrono::microseconds(1'000'000 * kQuantumFrames / kSampleRate);
    os::setThreadName("audio mixer");
    std::vector<float> out(size_t(kQuantumFrames) * kOutputChannels);
    Clock::time_point next = Clock::now();
    std::unique_lock<std::mutex> threadLock(mThreadLock);
    while (!mThreadStop) {
        bool paced;
        uint32_t queued, target;
        {
            std::lock_guard<std::mutex> guard(sinkLock);
            paced = sink->pacedByDevice();
            queued = sink->queuedFrames();
            target = sink->targetFrames();
        }
        if (paced) {
            if (queued >= target) {
                // The queue level is polled each millisecond; stopThread's notification ends the
                // wait early and the loop condition then sees the flag.
                mThreadWake.wait_for(threadLock, std::chrono::milliseconds(1));
                continue;
            }
            // Keeps the clock schedule current, so that if the device fails and the null sink
            // takes over, timing goes on from now.
            next = Clock::now();
        } else {
            next += kQuantum;
            const Clock::time_point now = Clock::now();
            // Up to ten quanta late, the deadlines have already passed, so passes run back to back
            // until the schedule is met. Later than that, the schedule restarts from now and the
            // missed quanta are not rendered.
            if (now > next + 10 * kQuantum) next = now;  // fell far behind: catch up at once
            if (mThreadWake.wait_until(threadLock, next, [this] { return mThreadStop; })) break;
        }
        // Released while rendering, so that stopThread can set its flag without waiting for the
        // pass and its callbacks.
        threadLock.unlock();
        mixQuantum(out.data());
        writeSink(out.data(), kQuantumFrames);
        threadLock.lock();
    }
}

}  // namespace audio::detail
