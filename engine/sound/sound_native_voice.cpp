/*
 * Connects a game voice with an engine source voice and plays it through the submix graph. The
 * order is bind, which copies data and routing choices, then submit, which creates the engine
 * voice and queues the sample, then takeLevels, the apply calls and start. Three slots own engine
 * voices by channel count, and mpSourceVoice points at the one in use. The pool owns the wrappers
 * and hands them out by kind and index.
 */
#include "engine/sound/sound_native_voice.h"

#include "engine/sound/sound_movie_voice.h"

#include <cstring>
#include <new>

using SourceVoice = sSound::NativeSystemAudio::SourceVoice;
using SeSourceVoice = sSound::NativeSystemAudio::SeSourceVoice;

// --- SourceVoice ---------------------------------------------------------------------------

SourceVoice::SourceVoice(NativeSystemAudio& system, int32_t index) : mIndex(index), mSystem(system) {}

SourceVoice::~SourceVoice() {
    // Voices left over go before the filter they may carry; without an engine they are gone.
    if (mSystem.getEngine()) {
        destroy(mpSourceVoiceMono);
        destroy(mpSourceVoiceStereo);
        destroy(mpSourceVoice6ch);
    }
}

// Pass one of the three slots, not mpSourceVoice: the parameter is a reference, and clearing
// mpSourceVoice would null it before destroyVoice is called.
void SourceVoice::destroy(audio::SourceVoice*& voice) {
    if (!voice) return;
    if (voice == mpSourceVoice) {
        mpSourceVoice = nullptr;
        mFilter.detach();
    }
    voice->destroyVoice();
    voice = nullptr;
}

// Clears the binding but leaves the engine voices alone. The filter's frequency, Q and gain stay
// too, since they are read only while mFilterOn is set.
int32_t SourceVoice::reset() {
    mpDryVoice = nullptr;
    mpReverbVoice = nullptr;
    std::memset(mMatrix, 0, sizeof mMatrix);
    std::memset(mReverbSend, 0, sizeof mReverbSend);
    mSource = SoundSampleData{};
    mFrequencyRatio = 1.0f;
    mpVoice = nullptr;
    mChannels = 0;
    mReverbIndex = 0;
    mFilterOn = 0;
    mFilterType = 0;
    mExternalEq = -1;
    mReverbEq = -1;
    return -1;
}

// A null voice leaves the object reset. Otherwise the pointer is kept, since applyMatrix reads the
// envelope through it; the game voice must stay alive until the next reset or bind.
void SourceVoice::bind(sSound::Voice* voice) {
    reset();
    if (!voice) return;
    mSource = voice->mSourceData;
    mChannels = voice->mChannels;
    mReverbIndex = int32_t(voice->mReverbSelect & 7);
    mExternalEq = voice->mExternalEq;
    mReverbEq = voice->mReverbEq;
    mpVoice = voice;
    mpDryVoice = mSystem.getDryDestination(mExternalEq);
    mpReverbVoice = mSystem.getReverbDestination(mReverbIndex, mReverbEq);
}

// Matrices belong to the voice that carries the sends, which is the pitch submix when there is
// one.
audio::Voice* SourceVoice::outputVoice() const {
    audio::SubmixVoice* pitch = mSystem.getPitchSubmix(getPitchUnit());
    return pitch ? static_cast<audio::Voice*>(pitch) : static_cast<audio::Voice*>(mpSourceVoice);
}

void SourceVoice::route() {
    if (!mpSourceVoice) return;
    mpDryVoice = mSystem.getDryDestination(mExternalEq);
    mpReverbVoice = mSystem.getReverbDestination(mReverbIndex, mReverbEq);
    if (!mpDryVoice) return;
    // The second entry may hold null; the count of 1 below then keeps it out.
    audio::SendDescriptor sends[2] = {{0, mpDryVoice}, {0, mpReverbVoice}};
    audio::VoiceSends list{mpReverbVoice ? 2u : 1u, sends};
    // With a pitch unit the source feeds the unit's submix, which sends on in its place.
    if (audio::SubmixVoice* pitch = mSystem.getPitchSubmix(getPitchUnit())) {
        pitch->setOutputVoices(&list);
        audio::SendDescriptor toUnit{0, pitch};
        audio::VoiceSends one{1, &toUnit};
        mpSourceVoice->setOutputVoices(&one);
        return;
    }
    mpSourceVoice->setOutputVoices(&list);
}

void SourceVoice::start() {
    if (mpSourceVoice) mpSourceVoice->start();
}

void SourceVoice::stopAndFlush() {
    if (!mpSourceVoice) return;
    mpSourceVoice->stop();
    mpSourceVoice->flushSourceBuffers();
}

// The buffers stay queued, so resume can carry on and isIdle stays false meanwhile.
void SourceVoice::pause() {
    if (mpSourceVoice) mpSourceVoice->stop();
}

void SourceVoice::resume() {
    if (mpSourceVoice) mpSourceVoice->start();
}

// Stores gains without the envelope, which applyMatrix multiplies in. A new reverb input gain is
// therefore heard only after another call.
void SourceVoice::takeLevels(const sSound::Voice& voice) {
    const float x = mSystem.getReverbInputGain(mReverbIndex);
    const uint32_t ch = mChannels;
    if (voice.mpSpeakerSet) {
        for (uint32_t s = 0; s < ch && s < 6; ++s) {
            // The source matrix is [channel][speaker] and the target is turned round: for stereo,
            // channel 1 to speaker 3 goes to index 7.
            for (uint32_t d = 0; d < 6; ++d) mMatrix[d * ch + s] = voice.mFullMatrix[s][d];
            mReverbSend[s] = voice.mChannelReverbSend[s] * x;
        }
    } else {
        const float* L = voice.mLevels;
        const float r = voice.mReverbSendMax * x;
        if (ch == 1) {
            for (uint32_t d = 0; d < 6; ++d) {
                mMatrix[d] = L[d];
                mReverbSend[d] = r;
            }
        } else if (ch == 2) {
            // Only these four entries are written, so the silence of centre and surrounds relies
            // on the zeros from reset().
            mMatrix[0 * 2 + 0] = L[sSound::kFrontLeft];
            mMatrix[1 * 2 + 1] = L[sSound::kFrontRight];
            mMatrix[3 * 2 + 0] = L[sSound::kLfe];
            mMatrix[3 * 2 + 1] = L[sSound::kLfe];
            mReverbSend[0] = mReverbSend[1] = r;
        } else if (ch == 6) {
            for (uint32_t d = 0; d < 6; ++d) {
                mMatrix[d * 6 + d] = L[d];
                mReverbSend[d] = r;
            }
        }
    }
    mFrequencyRatio = voice.mFrequencyRatio;
    if (voice.mFlags & sSound::Voice::kFlagFilter) {
        mFilterOn = 1;
        // The type sits in bits 5 to 7 of the flags: type 5 is stored as 160.
        mFilterType = int32_t((voice.mFlags >> 5) & 7);
        mFilterFrequency = voice.mFilterFrequencyNow;
        mFilterQ = voice.mFilterQ;
        mFilterGain = voice.mFilterGain;
    } else {
        mFilterOn = 0;
    }
}

// The envelope is read anew on each call, so a fade needs no new takeLevels. The channel limit
// keeps m within 6 * 6 entries.
void SourceVoice::applyMatrix() {
    if (!mpSourceVoice || mChannels == 0 || mChannels > 6) return;
    const float g = mpVoice ? mpVoice->mEnvGain : 1.0f;
    float m[36];
    for (uint32_t i = 0; i < 6 * mChannels; ++i) m[i] = mMatrix[i] * g;
    audio::Voice* out = outputVoice();
    if (mpDryVoice) out->setOutputMatrix(mpDryVoice, mChannels, 6, m);
    if (mpReverbVoice) {
        float s[6];
        for (uint32_t i = 0; i < mChannels; ++i) s[i] = mReverbSend[i] * g;
        out->setOutputMatrix(mpReverbVoice, mChannels, 1, s);
    }
}

void SourceVoice::applyFrequencyRatio() {
    if (mpSourceVoice) mpSourceVoice->setFrequencyRatio(mFrequencyRatio);
}

void SourceVoice::applyFilter() {
    if (mFilterOn) {
        mFilter.setEnable(true);
        mFilter.setParameters(mFilterType, mFilterFrequency, mFilterQ, mFilterGain);
    } else if (mFilter.pending().enable) {
        mFilter.setEnable(false);
    }
    mFilter.commit();
}

bool SourceVoice::isIdle() {
    return !mpSourceVoice || mpSourceVoice->getState().buffersQueued == 0;
}

// --- SeSourceVoice -------------------------------------------------------------------------

void SeSourceVoice::destroySourceVoices() {
    destroy(mpSourceVoiceMono);
    destroy(mpSourceVoiceStereo);
    destroy(mpSourceVoice6ch);
    mpSourceVoice = nullptr;
}

// Needs a prior bind. False means that nothing was queued.
bool SeSourceVoice::submit() {
    audio::Engine* engine = mSystem.getEngine();
    if (!engine || !mSystem.isReady() || !mSource.data || mSource.bytes == 0) return false;

    audio::Buffer buffer;
    // Equal loop points play the sample once. Start 2 and end 6 give a length of 4, so frame 6 is
    // not part of the loop.
    if (mSource.loopStart == mSource.loopEnd) {
        buffer.flags = audio::kEndOfStream;
    } else {
        buffer.loopBegin = mSource.loopStart;
        buffer.loopLength = mSource.loopEnd - mSource.loopStart;
        buffer.loopCount = audio::kLoopInfinite;
    }
    buffer.audioBytes = mSource.bytes;
    buffer.audioData = mSource.data;

    auto create = [&](audio::SourceVoice*& slot, uint16_t channels) {
        // A voice left from an earlier play is ended first, so none is lost.
        destroy(slot);
        // An ADPCM block is 70 bytes per channel and holds 128 frames.
        const audio::WaveFormat format =
            mSource.pcm ? audio::pcmFormat(channels, audio::kSampleRate, 16)
                        : audio::adpcmFormat(channels, audio::kSampleRate, channels == 1 ? 70 : 140);
        slot = engine->createSourceVoice(format, 0, 2.0f);
    };
    // No voice is created for six channels, so the selection below finds that slot empty and
    // submit fails.
    if (mChannels == 1) create(mpSourceVoiceMono, 1);
    if (mChannels == 2) create(mpSourceVoiceStereo, 2);

    mpSourceVoice = mChannels == 1 ? mpSourceVoiceMono
                    : mChannels == 2 ? mpSourceVoiceStereo
                    : mChannels == 6 ? mpSourceVoice6ch
                                     : nullptr;
    if (!mpSourceVoice) return false;
    // Works on mpSourceVoice, so it must follow the selection above.
    route();
    mFilter.attach(mpSourceVoice, mChannels);
    return mpSourceVoice->submitSourceBuffer(buffer);
}

// --- NativeVoicePool -----------------------------------------------------------------------

sSound::NativeVoicePool::NativeVoicePool(NativeSystemAudio* system) : mpSystem(system) {
    if (!system) return;
    for (uint32_t i = 0; i < kSeVoices; ++i)
        mSe[i].reset(new (std::nothrow) NativeSystemAudio::SeSourceVoice(*system, int32_t(i)));
    for (uint32_t i = 0; i < kStreamVoices; ++i)
        mStream[i].reset(new (std::nothrow) NativeSystemAudio::StreamSourceVoice(*system, int32_t(i)));
    mMovie.reset(new (std::nothrow) NativeSystemAudio::MovieSourceVoice(*system));
    system->setVoicePool(this);
}

// The system must outlive the pool, which still calls it here.
sSound::NativeVoicePool::~NativeVoicePool() {
    destroyAllSourceVoices();
    if (mpSystem) mpSystem->setVoicePool(nullptr);
}

// Kind 0 is sound effects, 1 streams and 2 the single movie voice.
sSound::NativeVoice* sSound::NativeVoicePool::getVoice(int32_t kind, int32_t index) const {
    if (index < 0) return nullptr;
    if (kind == 0) return index < int32_t(kSeVoices) ? mSe[index].get() : nullptr;
    if (kind == 1) return index < int32_t(kStreamVoices) ? mStream[index].get() : nullptr;
    if (kind == 2) return index == 0 ? mMovie.get() : nullptr;
    return nullptr;
}

void sSound::NativeVoicePool::destroyAllSourceVoices() {
    if (!mpSystem || !mpSystem->getEngine()) return;
    for (auto& v : mSe)
        if (v) v->destroySourceVoices();
    for (auto& v : mStream)
        if (v) v->destroySourceVoices();
    if (mMovie) mMovie->destroySourceVoices();
}
