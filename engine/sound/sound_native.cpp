/*
 * Builds and controls the native audio graph and paces the update and load threads. Submixes are
 * chained by their sends: reverb equalisers feed their reverb, reverbs and external equalisers
 * feed the main equaliser, and that feeds the output submix on the way to the mastering voice.
 * initialize creates the graph from the output end backwards and shutdown takes it down from the
 * source voices forwards. Effect settings arrive as blocks, are stored here or in the equaliser
 * objects and can be read back. Pitch units form a separate pool from which stream voices are
 * given one each.
 */
#include "engine/sound/sound_native.h"

#include <cstring>
#include <new>

#include "engine/core/jx_thread.h"
#include "engine/sound/sound_native_effect.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_pitch.h"
#include "engine/sound/sound_source.h"
#include "os/thread/thread.h"
#include "os/time/clock.h"

namespace {

// Gains from a mono reverb to the main equaliser's six channels. Channels 2 and 3 are zero and
// stay so, because setReverbOutputChannel refuses them.
const float kDefaultReverbOutput[6] = {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};

audio::I3dl2ReverbParameters defaultReverb() {
    return audio::I3dl2ReverbParameters{100.0f, -10000, 0,     0.0f,   1.0f,   0.5f,   -10000,
                                        0.02f,  -10000, 0.04f, 100.0f, 100.0f, 5000.0f};
}

}  // namespace

int32_t sSound::NativeSystem::resetPitchState() {
    mPitchEnable = 0;
    mPitchSelector = -1;
    // Forgets the pointers without freeing anything: the shifters belong to mpPitchShifter in
    // NativeSystemAudio.
    for (auto& u : mpPitchUnit) u = nullptr;
    return 0;
}

namespace {

// Sleeps `ms` in 5 ms slices; false when the thread was asked to stop meanwhile.
bool sleepSliced(const JxThread& thread, uint32_t ms) {
    // A wait of 50 ms is ten slices, so a stop request is noticed after about 5 ms. A length that
    // is no multiple of 5 is rounded up.
    for (uint32_t t = 0; t < ms && !thread.isStopRequested(); t += 5) os::sleepMs(5);
    return !thread.isStopRequested();
}

}  // namespace

// The base system just waits; NativeSystemAudio does the same wait and then steps the owner.
void sSound::NativeSystem::updateThreadStep(const JxThread& thread) { sleepSliced(thread, 5); }

void sSound::NativeSystem::loadThreadStep(const JxThread& thread) { sleepSliced(thread, 50); }

bool sSound::NativeSystem::canPitchShift(int32_t /*unit*/, const rSoundSource* source) const {
    // No source counts as shiftable. A given one must be mono and carry period markers, without
    // which preparePitchUnit returns false.
    if (!source) return true;
    const rSoundSource::Format* f = source->getFormat();
    return f && f->channels == 1 && f->periodNum != 0 && source->getPeriods() != nullptr;
}

using NSA = sSound::NativeSystemAudio;

void NSA::setUpdateThreadPriority(JxThread& thread) {
    mUpdatePriority = os::kThreadPriorityAboveNormal;
    thread.setPriority(mUpdatePriority);
}

void NSA::setLoadThreadPriority(JxThread& thread) {
    mLoadPriority = os::kThreadPriorityNormal;
    thread.setPriority(mLoadPriority);
}

void NSA::updateThreadStep(const JxThread& thread) {
    // A stop request noticed during the wait skips the step, so the thread does not begin another
    // pass of work.
    if (sleepSliced(thread, 5)) mOwner.stepUpdate();
}

void NSA::loadThreadStep(const JxThread& thread) {
    if (sleepSliced(thread, 50)) mOwner.stepLoad();
}

void NSA::renderOutput(uint32_t frames) {
    if (mpEngine && mpEngine->isManual()) mpEngine->render(frames);
}

NSA::PitchShifter* NSA::getPitchShifter(int32_t unit) const {
    // An index out of range gives null, which makes lockPitchUnit and unlockPitchUnit do nothing
    // for a voice without a unit.
    return unit >= 0 && unit < int32_t(kPitchUnitCount) ? mpPitchShifter[unit].get() : nullptr;
}

audio::SubmixVoice* NSA::getPitchSubmix(int32_t unit) const {
    return unit >= 0 && unit < int32_t(kPitchUnitCount) ? mpPitchSubmix[unit] : nullptr;
}

void NSA::createPitchUnits(int32_t enable) {
    for (uint32_t u = 0; u < kPitchUnitCount; ++u) {
        // Can be called again: shifters and submixes that exist are kept and gaps are filled, such
        // as submixes that had to wait until the engine was ready. Units are made whatever enable
        // says; bindPitchUnit checks the flag.
        if (!mpPitchShifter[u]) mpPitchShifter[u].reset(new (std::nothrow) PitchShifter(int32_t(u)));
        mpPitchUnit[u] = mpPitchShifter[u].get();
        if (!mpPitchSubmix[u] && mReady && mpPitchShifter[u])
            mpPitchSubmix[u] = createSubmix(1, 0, nullptr, mpPitchShifter[u].get());
    }
    mPitchEnable = enable;
}

void NSA::bindPitchUnit(sSound::StreamVoice& v) {
    // A shift already set on the voice wins. Otherwise the stream entry chosen by mPitchSelector
    // supplies it; selector -1 or an entry value of 0 means no unit is taken.
    if (v.mPitchShift == 0) {
        if (mPitchSelector == -1) return;
        v.mPitchShift = sSound::getStreamEntryValue(v.mpStreamRequest, v.mRequestNo, mPitchSelector);
        if (v.mPitchShift == 0) return;
    }
    if (!mPitchEnable || !v.mpNative) return;
    for (uint32_t u = 0; u < kPitchUnitCount; ++u) {
        PitchShifter* unit = mpPitchShifter[u].get();
        if (!unit || !mpPitchSubmix[u] || unit->isBusy()) continue;
        // A unit may be assigned to a stream voice without being busy, so the assignments of the
        // other voices are checked too. The voice itself is left out, which lets it take again a
        // unit it already holds.
        bool used = false;
        for (uint32_t i = 0; mpVoicePool && i < NativeVoicePool::kStreamVoices; ++i) {
            const NativeVoice* other = mpVoicePool->getVoice(1, int32_t(i));
            used = used || (other && other != v.mpNative && other->getPitchUnit() == int32_t(u));
        }
        if (used) continue;
        v.mpNative->setPitchUnit(int32_t(u));
        // Busy flag and pitch change under one lock, so code that takes the same lock sees both or
        // neither. The search ends at the first free unit; if there is none, the voice gets no new
        // unit.
        unit->lock();
        unit->setBusy(true);
        unit->setPitch(v.mPitchShift);
        unit->unlock();
        return;
    }
}

bool NSA::preparePitchUnit(uint32_t u, const rSoundSource* source, uint32_t position) {
    PitchShifter* unit = getPitchShifter(int32_t(u));
    if (!unit || !source || !source->getPeriods() || source->getFormat()->periodNum == 0) return false;
    const rSoundSource::Format& f = *source->getFormat();
    // The periods are passed on by a pointer cast, and this compares sizes alone. The fields of
    // Period and Marker also have to keep the same order and types.
    static_assert(sizeof(rSoundSource::Period) == sizeof(PitchShifter::Marker));
    unit->setMarkers(f.periodNum, reinterpret_cast<const PitchShifter::Marker*>(source->getPeriods()));
    if (f.loopStart != 0 && f.loopEnd != 0) {
        unit->setLoop(1, f.loopStart, f.loopEnd);
    } else {
        unit->setLoop(0, 0, 0);
    }
    unit->setPosition(position);
    unit->resetUnit();
    return true;
}

void NSA::lockPitchUnit(uint32_t unit) {
    if (PitchShifter* p = getPitchShifter(int32_t(unit))) p->lock();
}

void NSA::unlockPitchUnit(uint32_t unit) {
    if (PitchShifter* p = getPitchShifter(int32_t(unit))) p->unlock();
}

NSA::NativeSystemAudio(sSound& owner, const audio::EngineSettings& settings)
    : NativeSystem(owner), mSettings(settings) {
    for (uint32_t k = 0; k < kReverbCount; ++k) {
        mReverbParams[k] = defaultReverb();
        // initialize refills the parameters but not these matrices, so a channel switched earlier
        // with setReverbOutputChannel still applies when the reverb is built.
        std::memcpy(mReverbOutputMatrix[k], kDefaultReverbOutput, sizeof kDefaultReverbOutput);
    }
}

NSA::~NativeSystemAudio() {
    shutdown();
}

bool NSA::initialize() {
    // A repeated call builds nothing and returns the first result, until shutdown has dropped the
    // engine.
    if (mpEngine) return mReady;
    // The effects come first; without them there is no graph.
    mpDownMix.reset(new (std::nothrow) DownMix(mOwner, mOutputMode));
    mpMainEq.reset(new MultiBandEQ(6));
    bool made = mpDownMix && mpMainEq;
    // The reset stands to the left of the &&, so it runs for each slot whatever made already
    // holds; the other way round, a false value would skip it.
    for (auto& e : mpExternalEq) made = (e.reset(new MultiBandEQ(6)), e) && made;
    for (auto& row : mpReverbEq)
        for (auto& e : row) made = (e.reset(new MultiBandEQ(1)), e) && made;
    if (!made) return mReady = false;
    // From here eqOf hands out the equalisers, so their settings can be stored and read even if
    // the engine cannot be created.
    mEffectsMade = true;

    mpEngine = audio::Engine::create(mSettings);
    if (!mpEngine) return mReady = false;
    mpEngine->registerForCallbacks(&mEngineCallback);
    mOutputMode.store(2);
    mpMasteringVoice = mpEngine->createMasteringVoice();
    // The mastering voice is the one voice required for readiness; initialize still returns true
    // if a submix could not be made.
    mReady = mpMasteringVoice != nullptr;
    if (!mReady) return false;

    // A submix is given its destination on creation, so the output end comes first. Stages rise
    // along the sends: 1 reverb equaliser, 2 reverb and external equaliser, 3 main equaliser, 4
    // output.
    mpOutputSubmix = createSubmix(6, 4, nullptr, mpDownMix.get());
    mpMainEqSubmix = createSubmix(6, 3, mpOutputSubmix, mpMainEq.get());
    for (uint32_t k = 0; k < kExternalEqCount; ++k)
        mpExternalEqSubmix[k] = createSubmix(6, 2, mpMainEqSubmix, mpExternalEq[k].get());
    // Reverb 0 is built at once, the others when their first parameter block arrives. The loop
    // below still gives all of them default parameters and gain; applyReverb returns early where
    // there is no submix.
    buildReverbGraph(0);
    for (uint32_t k = 0; k < kReverbCount; ++k) {
        mReverbParams[k] = defaultReverb();
        mReverbInputGain[k] = 1.0f;
        applyReverb(k);
    }
    return true;
}

audio::SubmixVoice* NSA::createSubmix(uint32_t channels, uint32_t stage, audio::Voice* destination,
                                      audio::Effect* effect) {
    audio::SendDescriptor send{0, destination};
    audio::VoiceSends sends{1, &send};
    audio::EffectDescriptor d{effect, true, channels};
    audio::EffectChain chain{1, &d};
    // A missing destination means the default send (the mastering voice); a missing submix is
    // skipped wherever it is used.
    return mpEngine->createSubmixVoice(channels, audio::kSampleRate, 0, stage,
                                       destination ? &sends : nullptr, effect ? &chain : nullptr);
}

void NSA::buildReverbGraph(uint32_t k) {
    if (!mReady || k >= kReverbCount) return;
    mpReverbEffect[k].reset(new (std::nothrow) audio::Reverb());
    if (!mpReverbEffect[k]) return;  // stays unbuilt; a later block tries again
    mpReverbSubmix[k] = createSubmix(1, 2, mpMainEqSubmix, mpReverbEffect[k].get());
    if (mpReverbSubmix[k] && mpMainEqSubmix)
        mpReverbSubmix[k]->setOutputMatrix(mpMainEqSubmix, 1, 6, mReverbOutputMatrix[k]);
    // Made after the reverb submix, because that is where they send.
    for (uint32_t j = 0; j < kBandSetCount; ++j)
        mpReverbEqSubmix[k][j] = createSubmix(1, 1, mpReverbSubmix[k], mpReverbEq[k][j].get());
    // State 0 marks the reverb as built: setEffectParameters builds at -1 and stores parameters at
    // 0.
    mReverbState[k] = 0;
}

void NSA::applyReverb(uint32_t k) {
    if (!mReady || k >= kReverbCount || !mpReverbSubmix[k]) return;
    const audio::ReverbParameters native = audio::convertI3dl2ToNative(mReverbParams[k]);
    mpReverbSubmix[k]->setEffectParameters(0, &native, sizeof native);
}

// Takes the pointer by reference and clears it, so a second call on the same voice does nothing.
void NSA::destroy(audio::SubmixVoice*& voice) {
    if (voice) voice->destroyVoice();
    voice = nullptr;
}

void NSA::destroyPitchUnits() {
    for (auto& v : mpPitchSubmix) destroy(v);
}

int32_t NSA::resetPitchState() {
    NativeSystem::resetPitchState();
    // Forgets the submixes without destroying them, so destroyPitchUnits has to come first while
    // any exist.
    for (auto& v : mpPitchSubmix) v = nullptr;
    return 0;
}

void NSA::shutdown() {
    if (!mpEngine) return;
    // The engine stops before anything is taken apart. Voices then go from the sources towards the
    // mastering voice, so that none is destroyed while another still sends to it. The effects
    // belong to this object and outlive the submixes that use them.
    mpEngine->stopEngine();
    if (mpVoicePool) mpVoicePool->destroyAllSourceVoices();
    destroyPitchUnits();
    for (auto& row : mpReverbEqSubmix)
        for (auto& v : row) destroy(v);
    for (auto& v : mpReverbSubmix) destroy(v);
    for (auto& v : mpExternalEqSubmix) destroy(v);
    destroy(mpMainEqSubmix);
    destroy(mpOutputSubmix);
    if (mpMasteringVoice) mpMasteringVoice->destroyVoice();
    mpMasteringVoice = nullptr;
    mpEngine->unregisterForCallbacks(&mEngineCallback);
    mpEngine.reset();
    mReady = false;
}

void NSA::setEffectParameters(const void* block) {
    if (!block) return;
    // A block begins with its kind, 1 for an equaliser and 0 for a reverb, which decides how many
    // bytes may be read. Copying with memcpy spares the caller any alignment requirement.
    int32_t kind;
    std::memcpy(&kind, block, sizeof kind);
    if (kind == 1) {
        SoundEqBlock e;
        std::memcpy(&e, block, sizeof e);
        return setEqParameters(e);
    }
    if (kind != 0) return;
    SoundReverbBlock b;
    std::memcpy(&b, block, sizeof b);
    if (b.index < 0 || b.index >= int32_t(kReverbCount)) return;
    const uint32_t k = uint32_t(b.index);
    // The first block for a reverb builds its part of the graph. If that is not possible, for
    // example without a ready engine, the state stays at -1 and the block is dropped.
    if (mReady && mReverbState[k] == -1) buildReverbGraph(k);
    if (mReverbState[k] != 0) return;
    audio::I3dl2ReverbParameters& p = mReverbParams[k];
    p.room = b.room;
    p.roomHf = b.roomHf;
    p.decayTime = b.decayTime;
    p.decayHfRatio = b.decayHfRatio;
    p.reflections = b.reflections;
    p.reflectionsDelay = b.reflectionsDelay;
    p.reverb = b.reverb;
    p.reverbDelay = b.reverbDelay;
    p.diffusion = b.diffusion;
    p.density = b.density;
    p.hfReference = b.hfReference;
    // Not part of the effect's parameters: it is kept here and handed out by getReverbInputGain.
    mReverbInputGain[k] = b.inputGain;
    applyReverb(k);
}

void NSA::getEffectParameters(void* block) {
    if (!block) return;
    int32_t kind;
    std::memcpy(&kind, block, sizeof kind);
    if (kind == 1) {
        SoundEqBlock e;
        std::memcpy(&e, block, sizeof e);
        getEqParameters(e);
        std::memcpy(block, &e, sizeof e);
        return;
    }
    if (kind != 0) return;  // only a reverb block is as long as SoundReverbBlock
    SoundReverbBlock b;
    std::memcpy(&b, block, sizeof b);
    // The block is both input and output: the caller fills in kind and index. For a bad index or
    // an unbuilt reverb it comes back unchanged.
    if (b.index < 0 || b.index >= int32_t(kReverbCount) || mReverbState[b.index] != 0) return;
    const audio::I3dl2ReverbParameters& p = mReverbParams[b.index];
    b.inputGain = mReverbInputGain[b.index];
    b.room = p.room;
    b.roomHf = p.roomHf;
    b.decayTime = p.decayTime;
    b.decayHfRatio = p.decayHfRatio;
    b.reflections = p.reflections;
    b.reflectionsDelay = p.reflectionsDelay;
    b.reverb = p.reverb;
    b.reverbDelay = p.reverbDelay;
    b.diffusion = p.diffusion;
    b.density = p.density;
    b.hfReference = p.hfReference;
    // setEffectParameters does not store these three fields, so fixed values are reported whatever
    // was set.
    b.earlyReflectionScaler = 100.0f;
    b.lfReference = 20000.0f;
    b.roomLf = -400.0f;
    std::memcpy(block, &b, sizeof b);
}

int32_t NSA::getReverbState(uint32_t reverb) const {
    // An index out of range gets -1, the same answer as a reverb that is not built.
    return reverb < kReverbCount ? mReverbState[reverb] : -1;
}

void NSA::setReverbOutputChannel(uint32_t reverb, int32_t channel, uint8_t on) {
    if (reverb >= kReverbCount || !(channel == 0 || channel == 1 || channel == 4 || channel == 5)) return;
    // Exactly 1 switches the channel on; 2, for instance, switches it off. The gain is stored even
    // without a submix, and buildReverbGraph applies it later.
    mReverbOutputMatrix[reverb][channel] = on == 1 ? 1.0f : 0.0f;
    if (mpReverbSubmix[reverb] && mpMainEqSubmix)
        mpReverbSubmix[reverb]->setOutputMatrix(mpMainEqSubmix, 1, 6, mReverbOutputMatrix[reverb]);
}

bool NSA::isReverbOutputChannelOn(uint32_t reverb, uint32_t channel) const {
    return reverb < kReverbCount && channel <= 5 && mReverbOutputMatrix[reverb][channel] != 0.0f;
}

audio::SubmixVoice* NSA::getExternalEqSubmix(int32_t k) const {
    return k >= 0 && k < int32_t(kExternalEqCount) ? mpExternalEqSubmix[k] : nullptr;
}

audio::SubmixVoice* NSA::getReverbSubmix(int32_t k) const {
    return k >= 0 && k < int32_t(kReverbCount) ? mpReverbSubmix[k] : nullptr;
}

audio::SubmixVoice* NSA::getReverbEqSubmix(int32_t k, int32_t j) const {
    if (k < 0 || k >= int32_t(kReverbCount) || j < 0 || j >= int32_t(kBandSetCount)) return nullptr;
    return mpReverbEqSubmix[k][j];
}

audio::SubmixVoice* NSA::getDryDestination(int32_t externalEq) const {
    // -1 means no external equaliser, so the sound goes straight to the main one. Other numbers
    // out of range give null.
    return externalEq == -1 ? mpMainEqSubmix : getExternalEqSubmix(externalEq);
}

audio::SubmixVoice* NSA::getReverbDestination(int32_t reverb, int32_t reverbEq) const {
    // Here -1 skips the reverb's equaliser and goes to the reverb itself. The result is null while
    // that reverb is unbuilt.
    return reverbEq == -1 ? getReverbSubmix(reverb) : getReverbEqSubmix(reverb, reverbEq);
}

float NSA::getReverbInputGain(int32_t reverb) const {
    // An unknown reverb gets gain 0, so a send scaled by it is silent.
    return reverb >= 0 && reverb < int32_t(kReverbCount) ? mReverbInputGain[reverb] : 0.0f;
}

NSA::MultiBandEQ* NSA::eqOf(int32_t index, uint32_t reverb) const {
    // One index covers all equalisers: 0 to 3 external, 4 to 7 a reverb's band sets, 8 the main
    // one. Index 6 is band set 2 of the given reverb. The reverb number is not checked here, so
    // callers have to pass one below kReverbCount.
    if (index < 0 || index > 8 || !mEffectsMade) return nullptr;
    if (index < 4) return mpExternalEq[index].get();
    if (index < 8) return mpReverbEq[reverb][index - 4].get();
    return mpMainEq.get();
}

void NSA::setEqParameters(const SoundEqBlock& b) {
    // A reverb band set is written to all reverbs alike, built or not, which is why
    // getEqParameters can read it from reverb 0. Other indexes have one target.
    const uint32_t targets = b.index >= 4 && b.index < 8 ? kReverbCount : 1;
    for (uint32_t k = 0; k < targets; ++k) {
        MultiBandEQ* eq = eqOf(b.index, k);
        if (!eq) return;
        if (b.mask != 0) {
            // Asked for when the equaliser goes from no bands to some, and before the loop below
            // changes the band mask.
            if (eq->mBandMask == 0) eq->requestClear();
            eq->mEnable = true;
        } else {
            eq->setEnable(false);
        }
        eq->mLowType = b.lowType;
        eq->mHighType = b.highType;
        for (uint32_t band = 0; band < MultiBandEQ::kBands; ++band) {
            eq->mFreq[band] = b.band[band][0];
            eq->mGain[band] = b.band[band][1];
            eq->mQ[band] = b.band[band][2];
            // Bit n of the mask stands for band n, so a mask of 3 turns on bands 0 and 1. The
            // equaliser's own mask is compared before setBandEnable is called for the band, while
            // it still shows the former state.
            const bool on = (b.mask >> band) & 1u;
            // A band that stays on takes its new values; one switched on is designed by the enable.
            if (on && (eq->mBandMask >> band & 1u)) eq->recomputeBand(band);
            eq->setBandEnable(band, on);
        }
        eq->commit();
    }
}

void NSA::getEqParameters(SoundEqBlock& b) {
    const MultiBandEQ* eq = eqOf(b.index, 0);
    // Without an equaliser for the index the block is left as the caller filled it.
    if (!eq) return;
    b.mask = eq->mEnable ? 1u : 0u;
    b.lowType = eq->mLowType;
    b.highType = eq->mHighType;
    for (uint32_t band = 0; band < MultiBandEQ::kBands; ++band) {
        b.band[band][0] = eq->mFreq[band];
        b.band[band][1] = eq->mGain[band];
        b.band[band][2] = eq->mQ[band];
    }
}
