/*
 * Carries a movie's sound from the caller's PCM blocks through a ring buffer to an engine source
 * voice. The sSound operations at the end take the voice's lock, compare the caller with the
 * registered source and hand the work to the record, which forwards it to its native half.
 * Registration comes first because it resets record and ring; channels and volume follow, and
 * blocks may be queued before or after the start. Both halves share mState: 0 stopped, 1 sounding,
 * 2 paused. Their own methods take no lock, so the caller has to hold it.
 */
#include "engine/sound/sound_movie_voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sound/sound_native.h"

// --- sSound::MovieVoice ------------------------------------------------------------------------

sSound::MovieVoice::MovieVoice(sSound& sound) : Voice(sound, 2, 0) { reset(); }

sSound::MovieVoice::~MovieVoice() = default;

void sSound::MovieVoice::reset() {
    Voice::reset();
    mCategory = 1;
    mBits = 16;
    mSampleRate = 48000;
    mChannels = 1;
    mpSource = nullptr;
}

void sSound::MovieVoice::release() {
    if (auto* n = native()) {
        // Has to run while the two halves are still bound: through the binding it sets the
        // record's state to 0.
        n->stopAndFlush();
        n->reset();
    }
    mpNative = nullptr;
    reset();
}

sSound::NativeSystemAudio::MovieSourceVoice* sSound::MovieVoice::native() const {
    return static_cast<NativeSystemAudio::MovieSourceVoice*>(mpNative);
}

bool sSound::MovieVoice::bindNative() {
    // The record is reset before the pool is asked, so after a false return the former owner,
    // channels and bits are gone as well.
    reset();
    mpNative = nullptr;
    NativeVoicePool* pool = mSound.getVoicePool();
    NativeVoice* n = pool ? pool->getVoice(2, 0) : nullptr;
    if (!n) return false;
    n->reset();
    n->bind(this);
    mpNative = n;
    return true;
}

void sSound::MovieVoice::start() {
    if (auto* n = native()) n->start();
}

void sSound::MovieVoice::stop() {
    if (auto* n = native()) n->stopAndFlush();
}

void sSound::MovieVoice::update() {
    // State 2 passes too, so a volume set while paused reaches the engine voice at the next
    // update.
    if (auto* n = native(); n && mState != 0) {
        n->takeLevels(*this);
        n->applyMatrix();
    }
}

void sSound::MovieVoice::pause() {
    if (auto* n = native()) n->pause();
}

void sSound::MovieVoice::resume() {
    if (auto* n = native()) n->resume();
}

// --- sSound::NativeSystemAudio::MovieSourceVoice -----------------------------------------------

using MovieNative = sSound::NativeSystemAudio::MovieSourceVoice;

MovieNative::MovieSourceVoice(NativeSystemAudio& system) : mSystem(system) {
    // If the allocation fails the pointer stays null; submitData then refuses each block and start
    // does nothing.
    mpBuffer = static_cast<uint8_t*>(jxAllocateFor(sSound::DTI, kRingBytes));
    if (mpBuffer) std::memset(mpBuffer, 0, kRingBytes);
}

MovieNative::~MovieSourceVoice() {
    destroySourceVoices();
    if (mpBuffer) jxFreeFor(sSound::DTI, mpBuffer);
}

// Leaves the engine voice alone. That voice reads its buffers in place from the ring, so it has to
// be gone before the ring is zeroed; stopAndFlush keeps this order.
int32_t MovieNative::reset() {
    if (mpBuffer) std::memset(mpBuffer, 0, kRingBytes);
    mWritePos = 0;
    mMark = 0;
    mBits = 16;
    mQueued.clear();
    mUnqueued = 0;
    mSubmittedSizes.clear();
    return 0;
}

void MovieNative::bind(sSound::Voice* voice) {
    mpVoice = static_cast<sSound::MovieVoice*>(voice);
    if (mpVoice) mpVoice->mpNative = this;
}

void MovieNative::destroySourceVoices() {
    if (!mpSourceVoice) return;
    mpSourceVoice->destroyVoice();
    mpSourceVoice = nullptr;
}

void MovieNative::start() {
    audio::Engine* engine = mSystem.getEngine();
    if (!engine || !mSystem.isReady() || !mpVoice || mpVoice->mState != 0 || !mpBuffer) return;
    destroySourceVoices();
    // The engine voice gets its format at creation, so bits and channels are copied from the
    // record here, and applyMatrix sizes its matrix by this copy.
    mBits = mpVoice->mBits;
    mChannels = mpVoice->mChannels;
    const audio::WaveFormat format =
        audio::pcmFormat(uint16_t(mChannels), audio::kSampleRate, uint16_t(mBits));
    mpSourceVoice = engine->createSourceVoice(format, 0, 2.0f);
    if (!mpSourceVoice) return;
    mpSourceVoice->stop();
    mpSourceVoice->flushSourceBuffers();
    // The voice's only send: external equaliser n, else the output (the 6-to-2 fold of a
    // six-channel movie in stereo output mode goes straight to the mastering voice).
    const int32_t eq = mSystem.getOwner().mExternalEQNo;
    audio::Voice* destination = nullptr;
    if (eq >= 0 && eq <= 3) destination = mSystem.getExternalEqSubmix(eq);
    else if (mSystem.getOutputMode() == 2 && mChannels == 6) destination = mSystem.getMasteringVoice();
    else destination = mSystem.getOutputSubmix();
    if (destination) {
        audio::SendDescriptor send{0, destination};
        audio::VoiceSends sends{1, &send};
        mpSourceVoice->setOutputVoices(&sends);
    }
    mQueued.clear();
    // Bytes written before the start lie in one piece from offset 0: reset put the write position
    // there and submitData refused to wrap. Two blocks of 1920 bytes become one buffer of 3840.
    if (mUnqueued > 0) queueRegion(0, mUnqueued);
    mUnqueued = 0;
    // Mark and write position start out equal, so padSilence finds a distance of 0 until more is
    // written.
    mMark = mWritePos;
    // Levels and matrix are set before the voice starts, so the first frames already play at the
    // record's volume.
    takeLevels(*mpVoice);
    applyMatrix();
    mpSourceVoice->start();
    mpVoice->mState = 1;
}

void MovieNative::stopAndFlush() {
    // State 0 lets another source register. The record keeps its owner, channels and bits, so the
    // same caller can queue and start again without registering.
    if (mpVoice) mpVoice->mState = 0;
    if (mpSourceVoice) {
        mpSourceVoice->stop();
        mpSourceVoice->flushSourceBuffers();
    }
    destroySourceVoices();
    reset();
}

void MovieNative::pause() {
    // State 2 still counts as sounding in submitData, which tests for nonzero, so blocks offered
    // during a pause go to the engine's queue.
    if (mpVoice && mpVoice->mState == 1) mpVoice->mState = 2;
}

void MovieNative::resume() {
    if (mpVoice && mpVoice->mState == 2) mpVoice->mState = 1;
}

void MovieNative::takeLevels(const sSound::Voice& voice) {
    // Clearing first means a channel count other than 1, 2 or 6 ends in silence, and a mono movie
    // has its volume in the centre slot alone.
    std::fill(std::begin(mLevels), std::end(mLevels), 0.0f);
    const uint32_t channels = voice.mChannels;
    if (channels == 1) {
        mLevels[sSound::kCentre] = voice.mVolume;
    } else if (channels == 2) {
        mLevels[sSound::kFrontLeft] = mLevels[sSound::kFrontRight] = voice.mVolume;
    } else if (channels == 6) {
        std::fill(std::begin(mLevels), std::end(mLevels), voice.mVolume);
    }
}

void MovieNative::applyMatrix() {
    if (!mpSourceVoice) return;
    const uint32_t channels = mChannels;
    const sSound& sound = mSystem.getOwner();
    audio::Voice* destination = nullptr;
    const int32_t eq = sound.mExternalEQNo;
    // Has to pick the same destination as start, because the matrix is set for the send made
    // there.
    destination = eq >= 0 && eq <= 3 ? static_cast<audio::Voice*>(mSystem.getExternalEqSubmix(eq))
                  : mSystem.getOutputMode() == 2 && channels == 6
                      ? static_cast<audio::Voice*>(mSystem.getMasteringVoice())
                      : static_cast<audio::Voice*>(mSystem.getOutputSubmix());
    if (!destination) return;
    const uint32_t outputs = destination->channels();
    // Ordered by destination channel, then source channel: the gain from s to d is at d * channels
    // + s. Stereo into six outputs fills entry 0 and entry 3 (1 * 2 + 1); the rest stay zero.
    float matrix[6 * 6] = {};
    const float* l = mLevels;
    if (mSystem.getOutputMode() == 2 && channels == 6) {
        const float c = sound.mCenterGain.load(), lfe = sound.mLFEGain.load();
        const float ls = sound.mLsGain.load(), rs = sound.mRsGain.load();
        // Left and right of the fold; any further destination channels stay silent.
        float* left = matrix + 0 * channels;
        float* right = matrix + 1 * channels;
        // At volume 0.5 this gain is 0.3 * 0.5 = 0.15. Centre and LFE go into both rows, each
        // surround into its own side.
        left[0] = 0.3f * l[0];
        left[2] = 0.3f * c * l[2];
        left[3] = 0.3f * lfe * l[3];
        left[4] = 0.3f * ls * l[4];
        right[1] = 0.3f * l[1];
        right[2] = 0.3f * c * l[2];
        right[3] = 0.3f * lfe * l[3];
        right[5] = 0.3f * rs * l[5];
    } else if (channels == 1) {
        // With one source channel the matrix is a single column, so the destination channel is
        // itself the index.
        for (uint32_t d = 0; d < outputs && d < 6; ++d) matrix[d] = l[d];
    } else {
        for (uint32_t k = 0; k < channels && k < outputs; ++k) matrix[k * channels + k] = l[k];
    }
    mpSourceVoice->setOutputMatrix(destination, channels, outputs, matrix);
}

bool MovieNative::isIdle() { return !isPlaying(); }

bool MovieNative::isPlaying() {
    // Blocks written before the start do not count, since no engine voice holds them yet.
    return mpSourceVoice && mpSourceVoice->getState().buffersQueued > 0;
}

void MovieNative::prune() {
    if (!mpSourceVoice) {
        mQueued.clear();
        return;
    }
    // Relies on buffers finishing in the order they were queued: with three regions recorded and
    // one buffer left, the two oldest go. A half-played buffer is still queued, so its whole
    // region stays reserved.
    const uint32_t queued = mpSourceVoice->getState().buffersQueued;
    while (mQueued.size() > queued) mQueued.pop_front();
}

void MovieNative::queueRegion(uint32_t offset, uint32_t bytes) {
    audio::Buffer buffer;
    buffer.audioData = mpBuffer + offset;
    buffer.audioBytes = bytes;
    if (!mpSourceVoice->submitSourceBuffer(buffer)) return;
    // Recorded after the engine has accepted the buffer, which keeps mQueued in step with the
    // count prune compares it to.
    mQueued.push_back({offset, bytes});
    mSubmittedSizes.push_back(bytes);
    while (mSubmittedSizes.size() > 16) mSubmittedSizes.pop_front();
}

bool MovieNative::submitData(const void* data, uint32_t bytes) {
    if (!mpBuffer || !data || bytes == 0 || bytes > kRingBytes) return false;
    const bool sounding = mpVoice && mpVoice->mState != 0 && mpSourceVoice;
    prune();
    // Blocks follow one another round the ring, so the free space is one stretch from the write
    // position to the oldest unplayed byte, and a sum of sizes tells whether the block fits.
    uint32_t occupied = mUnqueued;
    for (const Region& r : mQueued) occupied += r.bytes;
    if (occupied + bytes > kRingBytes) return false;
    // From write position 1048536, a block of 100 bytes splits into 40 at the ring's end and 60 at
    // its start, and the position becomes (1048536 + 100) % 1048576 = 60.
    const uint32_t first = std::min(bytes, kRingBytes - mWritePos);
    const bool wraps = first < bytes;
    // Before the start the whole written span is queued as one buffer from the ring start, so
    // it may not wrap.
    if (!sounding && wraps) return false;
    // A wrapped block needs two places in the queue; both are checked before anything is copied,
    // so half a block is not queued for lack of room.
    if (sounding && mQueued.size() + (wraps ? 2u : 1u) > audio::kMaxQueuedBuffers) return false;
    const auto* src = static_cast<const uint8_t*>(data);
    const uint32_t at = mWritePos;
    std::memcpy(mpBuffer + at, src, first);
    if (wraps) std::memcpy(mpBuffer, src + first, bytes - first);
    mWritePos = (at + bytes) % kRingBytes;
    if (!sounding) {
        mUnqueued += bytes;
        return true;
    }
    queueRegion(at, first);
    if (wraps) {
        queueRegion(0, bytes - first);
        // A wrap brings the mark up to the write position, which sets padSilence's distance back
        // to 0.
        mMark = mWritePos;
    }
    return true;
}

bool MovieNative::canQueue(uint32_t count) {
    if (!mSystem.isReady()) return false;
    if (!mpSourceVoice) return true;
    return mpSourceVoice->getState().buffersQueued < count;
}

void MovieNative::padSilence() {
    // Bytes the write position must still advance to reach the mark. Mark 1920 and position 3840
    // give (1920 + 1048576 - 3840) % 1048576 = 1046656, above 262143, so silence is added. Adding
    // the ring size first keeps the unsigned difference from going below zero.
    const uint32_t distance = (mMark + kRingBytes - mWritePos) % kRingBytes;
    if (distance <= kPadDistance) return;
    // 2880 bytes are whole frames in each accepted format, for example 120 frames of six 32-bit
    // channels, so the channels stay in step.
    static constexpr uint8_t kSilence[kPadBytes] = {};
    submitData(kSilence, kPadBytes);
}

// --- sSound's movie operations -----------------------------------------------------------------

namespace {

// The movie voice's native half when `source` is the registered caller.
MovieNative* movieNativeOf(sSound::MovieVoice* voice, const void* source) {
    // Null is refused before the comparison: an unclaimed voice has a null mpSource, which a null
    // caller would match.
    if (!voice || !source || voice->mpSource != source) return nullptr;
    return voice->native();
}

}  // namespace

bool sSound::registerMovieSource(const void* source, uint32_t bits) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v || !source) return false;
    os::ScopedLock lock(v->mLock);
    // bindNative resets the record, so owner and bits are stored after it; asking for 20 bits
    // leaves the 16 from that reset. While the state is 0 another source can take the voice over,
    // which discards blocks queued but not started.
    if (v->mState != 0 || !v->bindNative()) return false;
    v->mpSource = source;
    if (bits == 16 || bits == 24 || bits == 32) v->mBits = bits;
    return true;
}

bool sSound::canQueueMovieAudio(const void* source, uint32_t count) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v) return true;
    os::ScopedLock lock(v->mLock);
    // A stranger is told true, but an owner without a native voice false. movieNativeOf returns
    // null for both, so it cannot serve here.
    if (v->mpSource != source || !source) return true;
    MovieNative* n = v->native();
    return n ? n->canQueue(count) : false;
}

void sSound::setMovieChannels(const void* source, uint32_t channels) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v) return;
    os::ScopedLock lock(v->mLock);
    if (!movieNativeOf(v, source)) return;
    // Other counts are ignored. The call belongs after registering, which sets one channel, and
    // before starting, which copies the count.
    if (channels == 1 || channels == 2 || channels == 6) v->mChannels = channels;
}

void sSound::setMovieVolume(const void* source, float value, bool isDecibel) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v) return;
    os::ScopedLock lock(v->mLock);
    if (!source || v->mpSource != source) return;
    // -6 dB gives 10^(-0.3), about 0.501, while -96 dB and below give exactly 0. A linear value is
    // stored as it is, even above 1. The native half picks it up at the next start or update.
    v->mVolume = isDecibel ? (value <= -96.0f ? 0.0f : std::pow(10.0f, value / 20.0f)) : value;
}

void sSound::startMovieAudio(const void* source) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v) return;
    os::ScopedLock lock(v->mLock);
    if (movieNativeOf(v, source)) v->start();
}

void sSound::stopMovieAudio(const void* source) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v) return;
    os::ScopedLock lock(v->mLock);
    if (movieNativeOf(v, source)) v->stop();
}

bool sSound::queueMovieAudio(const void* source, const void* data, uint32_t bytes) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v) return false;
    os::ScopedLock lock(v->mLock);
    MovieNative* n = movieNativeOf(v, source);
    return n && n->submitData(data, bytes);
}

void sSound::padMovieAudio(const void* source) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v) return;
    os::ScopedLock lock(v->mLock);
    if (MovieNative* n = movieNativeOf(v, source)) n->padSilence();
}

bool sSound::isMovieAudioPlaying(const void* source) {
    MovieVoice* v = mpMovieVoice.get();
    if (!v) return false;
    os::ScopedLock lock(v->mLock);
    MovieNative* n = movieNativeOf(v, source);
    return n && n->isPlaying();
}
