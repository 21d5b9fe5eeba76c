/*
 * Works out what a playing voice should sound like: speaker levels, a reverb send and a frequency
 * ratio, from its parameters, position and envelopes. setParameter() stores and limits the inputs,
 * updatePosition() measures distances to the listeners and derives the Doppler shift, and
 * computeLevels() picks a mixing routine by channel count, position mode and speaker set. The
 * mixers read the distances and envelope pan left in the members, so positions and envelopes have
 * to be brought up to date before levels and ratio are taken. Effect voices add volume and pitch
 * envelopes, and a volume envelope that runs out releases the voice.
 */
#include "engine/sound/sound_voice.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/framework/unit.h"
#include "engine/sound/sound_curves.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_presets.h"
#include "engine/sound/sound_speaker_table.h"

namespace {

// Full double precision: a shorter pi turns a channel straight left or behind one step early.
constexpr double kPi = 3.14159265358979323846;

// Truncation that never sees a non-finite or out-of-range value.
int32_t truncInt(double v) {
    // Converting such a double to int32_t is undefined behaviour. NaN and both infinities become
    // 0, while finite values beyond the range stop at the nearest limit.
    if (!std::isfinite(v)) return 0;
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Curve levels are decibels: a gain by the shared rule.
float levelGain(float db) { return sSound::decibelToGain(db); }

const rSoundCurveSet* curveSetOf(const sSound& sound) {
    const cResource* r = sound.mpCurveSet;
    // The member is a general resource pointer, so its type is checked before the cast; a resource
    // of another type counts as no curve set.
    return r && r->getDTI()->isKindOf(&rSoundCurveSet::DTI) ? static_cast<const rSoundCurveSet*>(r) : nullptr;
}

// Curve `which` (0 volume, 1 reverb, 2 LFE) of curve-set entry `entry` at a distance and angle;
// 1 without the set, the entry (-1) or the curve.
float distanceCurveGain(const sSound& sound, int32_t entry, uint32_t which, float distance, int32_t angle) {
    const rSoundCurveSet* set = curveSetOf(sound);
    // The sign is tested before the conversion to unsigned, which would turn -1 into a huge index.
    if (!set || entry < 0 || !set->hasCurve(uint32_t(entry), which)) return 1.0f;
    const uint32_t e = uint32_t(entry);
    const float v = which == 0   ? set->evaluateFirst(e, distance, angle)
                    : which == 1 ? set->evaluateSecond(e, distance, angle)
                                 : set->evaluateThird(e, distance, angle);
    return levelGain(v);
}

// The directional factor for an angle (0-4095, 1024 ahead): the set's curve `id` at the angle
// from straight ahead folded into 0..1; 1 without the set or the id.
float directionalGain(const sSound& sound, int32_t id, int32_t angle) {
    const cResource* r = sound.mpDirectionalSet;
    if (id == -1 || !r || !r->getDTI()->isKindOf(&rSoundDirectionalSet::DTI)) return 1.0f;
    const rSoundDirectionalSet::Curve* curve = static_cast<const rSoundDirectionalSet*>(r)->findCurve(uint32_t(id));
    if (!curve) return 1.0f;
    // The mask wraps the difference into one turn and the fold makes left and right alike. Angle
    // 512 gives -512, wrapped to 3584 and folded to 512, so the curve is read at 0.25, just as for
    // 1536. Straight behind, 3072, gives 1.
    uint32_t off = uint32_t(angle - 1024) & 0xFFFu;
    if (off > 2048) off = 4096 - off;
    return levelGain(rSoundDirectionalSet::evaluateCurve(*curve, float(off) / 2048.0f));
}

float reciprocal(uint32_t ms) {
    // A stage of length 0 gets 1 instead of a division by zero. A volume release of 0 ms therefore
    // runs down to silence within one millisecond.
    return ms ? 1.0f / float(ms) : 1.0f;
}

}  // namespace

// --- Voice ---------------------------------------------------------------------------------

sSound::Voice::Voice(sSound& sound, int32_t kind, int32_t index) : mSound(sound), mKind(kind), mIndex(index) {
    // During base construction this runs Voice's own reset() even when an SeVoice is being built,
    // because the derived part does not exist yet.
    reset();
}

void sSound::Voice::reset() {
    // Kind and index are carried over, while mpNative is not touched at all; release() has to deal
    // with the native voice before it comes here.
    const int32_t kind = mKind, index = mIndex;
    mState = mCommand = mPriority = mParamFlag = 0;
    mCategory = kind == 1 ? 1 : 0;
    std::memset(mPosition, 0, sizeof mPosition);
    std::memset(mAttachOffset, 0, sizeof mAttachOffset);
    mOrientation[0] = mOrientation[1] = mOrientation[2] = 0.0f;
    // Together with the three zeros this is the identity quaternion, meaning no rotation.
    mOrientation[3] = 1.0f;
    mpAttachUnit = nullptr;
    mAttachJoint = -1;
    mVolume = 1.0f;
    // -1 lets mixMonoPositioned() take the angle from the position instead of from a fixed pan.
    mPanAngle = -1;
    mPitch = 0;
    mVolumeScale = mReverbSendScale = 1.0f;
    mReverbSend = 0.0f;
    mChannels = 0;
    mCurveVolume = mCurveReverb = mDirectionalSet = -1;
    mMinDuration = 0;
    mPauseFlags = 0;
    mPositionMode = 0;
    mFrequencyRatio = 1.0f;
    mUserValue[0] = mUserValue[1] = 0.0f;
    mDryDistance = mReverbDistance = 1.0f;
    mStartTime = mPauseTime = 0;
    mStartDelay = 0;
    mFlags = 0;
    mFilterFrequency = mFilterQ = mFilterGain = mFilterFrequencyNow = 0.0f;
    mReverbSendMax = 0.0f;
    mLfeSend = 0.0f;
    mLfeSendScale = 1.0f;
    mCentrePercent = 100;
    mVoiceCurve = -1;
    mExternalEq = mReverbEq = -1;
    mListenerMask = 0;
    std::memset(mDistance, 0, sizeof mDistance);
    std::memset(mLevels, 0, sizeof mLevels);
    mAverageLevel = 1.0f;
    for (auto& g : mChannelGain) g = 1.0f;
    // The positioned mono mix multiplies by these factors, so a listener left at 0 contributes
    // nothing until its factor is set.
    std::memset(mListenerFactor, 0, sizeof mListenerFactor);
    std::memset(mCurveGain, 0, sizeof mCurveGain);
    std::memset(mReverbCurveGain, 0, sizeof mReverbCurveGain);
    std::memset(mLfeCurveGain, 0, sizeof mLfeCurveGain);
    mLfeFactor = 1.0f;
    mAverageDistance = 0.0f;
    mDistanceKnown = false;
    mDopplerScale = 0.0f;
    mDoppler = 0;
    mSpreadDistance = 0.0f;
    mAutoPan = 1;
    mpSpeakerSet = nullptr;
    mpSpeakerTables = nullptr;
    std::memset(mChannelPosition, 0, sizeof mChannelPosition);
    std::memset(mChannelDistance, 0, sizeof mChannelDistance);
    std::memset(mChannelDistancePrev, 0, sizeof mChannelDistancePrev);
    std::memset(mChannelSpeakerGain, 0, sizeof mChannelSpeakerGain);
    std::memset(mChannelAngle, 0, sizeof mChannelAngle);
    // The per-channel factors start at 1 because mixSpeakerSet() multiplies by them, and a 0 would
    // mute the channel.
    for (auto* table : {&mChannelListenerFactor, &mChannelCurveGain, &mChannelReverbCurveGain, &mChannelLfeCurveGain})
        for (auto& row : *table)
            for (float& f : row) f = 1.0f;
    std::memset(mFullMatrix, 0, sizeof mFullMatrix);
    std::memset(mChannelReverbSend, 0, sizeof mChannelReverbSend);
    std::memset(mAngle, 0, sizeof mAngle);
    mEnvGain = 1.0f;
    mEnvPitch = mEnvPan = 0.0f;
    mEnvFilter = 1.0f;
    mReverbSelect = 0;
    // Only bits 2 and 3, the pair parameter 34 works with, are cleared; the other option bits
    // outlive a reset.
    mOptions &= ~0xCu;
    mSourceData = SoundSampleData{};
    mKind = kind;
    mIndex = index;
}

void sSound::Voice::release() {
    // The native voice is stopped and flushed before its source voices are destroyed. The object
    // itself is not deleted here, the pointer to it is only dropped.
    if (mpNative) {
        mpNative->stopAndFlush();
        mpNative->reset();
        mpNative->destroySourceVoices();
    }
    mFlags &= ~kFlagStarted;
    mpNative = nullptr;
    reset();
}

// Stores one numbered parameter, with `v` holding as many values as that number needs (three for a
// position, four for an orientation). The limits after the switch run for every number, so a
// stored value is back in range before the function returns, whichever case changed it.
void sSound::Voice::setParameter(uint32_t number, const SoundParamValue* v) {
    // Parameters 14, 29, 30 and 34 are silently ignored once the voice has started or left state
    // 0.
    const bool beforeStart = mState == 0 && !(mFlags & kFlagStarted);
    switch (number) {
    case 0: mPosition[0] = v[0].f; mPosition[1] = v[1].f; mPosition[2] = v[2].f; break;
    case 1: mVolume = v[0].f; break;
    case 2: mVolume *= v[0].f; break;
    case 3: mVolumeScale = v[0].f; break;
    case 4: case 23: mReverbSend = v[0].f; break;
    case 5: mReverbSend *= v[0].f; break;
    case 6: mReverbSendScale = v[0].f; break;
    case 7: mPanAngle = v[0].i; break;
    // Adding as unsigned lets the sum wrap around, where signed overflow would be undefined.
    case 8: mPanAngle = int32_t(uint32_t(mPanAngle) + uint32_t(v[0].i)); break;
    case 9: mPitch = v[0].i; break;
    case 10: mPitch = int32_t(uint32_t(mPitch) + uint32_t(v[0].i)); break;
    // Listener 2 gives mask 4. The & 31 keeps the shift defined for any input, and an index that
    // matches no listener ends in a mask without listener bits, which listenerMask() replaces by
    // the default.
    case 11: mListenerMask = int32_t(1u << (uint32_t(v[0].i) & 31)); break;
    case 12: mListenerMask = v[0].i; break;
    // The unsigned comparison also turns away negative indices, which would write in front of the
    // array.
    case 13: if (uint32_t(v[0].i) < 2) mUserValue[v[0].i] = v[1].f; break;
    case 14: if (beforeStart && mCommand != 5) mStartDelay = v[0].i; break;
    case 15: mDryDistance = v[0].f; break;
    case 16: mReverbDistance = v[0].f; break;
    case 17: mPriority = v[0].i; break;
    case 18: mParamFlag = v[0].i; break;
    case 19: for (int i = 0; i < 4; ++i) mOrientation[i] = v[i].f; break;
    case 20: mpAttachUnit = v[0].p; break;
    case 25: for (int i = 0; i < 4; ++i) mAttachOffset[i] = v[i].f; break;
    case 26: mCurveVolume = v[0].i; break;
    case 27: mCurveReverb = v[0].i; break;
    case 28: mDirectionalSet = v[0].i; break;
    case 29: if (beforeStart) mReverbSelect = (mReverbSelect & ~7u) | (uint32_t(v[0].i) & 7u); break;
    case 30: if (beforeStart) mExternalEq = v[0].i; break;
    case 31: mVolume = mReverbSend = mLfeSend = v[0].f; break;
    case 32: mVolume *= v[0].f; mReverbSend *= v[0].f; mLfeSend *= v[0].f; break;
    case 33: mVolumeScale = mReverbSendScale = mLfeSendScale = v[0].f; break;
    case 34:
        // Once bit 2 is set, the choice held in bit 3 is locked.
        if (beforeStart && !(mOptions & 4u)) mOptions = (mOptions & ~8u) | ((uint32_t(v[0].i) & 1u) << 3);
        break;
    case 35: mLfeSend = v[0].f; break;
    case 36: mLfeSend *= v[0].f; break;
    case 37: mLfeSendScale = v[0].f; break;
    case 38: mVoiceCurve = v[0].i; break;
    case 39: if (mState == 0) mReverbEq = v[0].i; break;
    case 40: mDopplerScale = v[0].f; break;
    case 41: if (uint32_t(v[0].i) < 6) mChannelGain[v[0].i] = v[1].f; break;
    // These numbers depend on the kind of voice and go to its own handler; SeVoice acts on 24
    // alone.
    case 21: case 22: case 24: case 42: setKindParameter(number, v); break;
    default: break;  // above 42 nothing
    }
    mReverbSend = Voice::clampSend(mReverbSend);
    mLfeSend = Voice::clampSend(mLfeSend);
    if (mListenerMask >= 16) mListenerMask = 0;
    // As unsigned, a negative value is larger than 4, so one comparison covers both ends and
    // leaves either 0-3 or -1.
    if (uint32_t(mExternalEq) >= 4) mExternalEq = -1;
    if (uint32_t(mReverbEq) >= 4) mReverbEq = -1;
    if ((mReverbSelect & 7u) >= 4) mReverbSelect &= ~7u;
    // The comparisons are arranged so that NaN fails both and becomes 0, which switches the
    // Doppler shift off.
    mDopplerScale = mDopplerScale > 40.0f ? 40.0f : (mDopplerScale >= 0.0f ? mDopplerScale : 0.0f);
    // A negative priority is huge as unsigned and so becomes 127, not 0.
    if (uint32_t(mPriority) > 127) mPriority = 127;
    mParamFlag = mParamFlag ? 1 : 0;
    // Raised for any number, even one that changed nothing, so a call always marks the levels as
    // changed.
    mFlags |= kFlagLevelsChanged;
}

void sSound::Voice::validateLevels(float* levels, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // This test comes first, so an infinite level is muted instead of being cut to 2. Negative
        // finite levels pass through.
        if (levels[i] != 0.0f && !std::isfinite(levels[i])) levels[i] = 0.0f;
        if (levels[i] > 2.0f) levels[i] = 2.0f;
    }
}

uint32_t sSound::Voice::listenerMask() const {
    const uint32_t own = uint32_t(mListenerMask) & 0xF;
    // A mask of 0 means the voice has made no choice of its own and follows the system's default
    // listeners.
    return own ? own : (mSound.mDefaultListenerMask & 0xF);
}

// Fills `gains` with the six speaker weights for one direction: the weights of the speaker pair,
// widened when the source is close, with the centre then shared out and the result corrected. The
// order matters, since the centre share has to act on the widened levels and the correction on the
// final ones.
void sSound::Voice::speakerGains(int32_t angle, float distance, float* gains, float* carried) const {
    for (uint32_t i = 0; i < 6; ++i) gains[i] = 0.0f;
    mSound.getSpeakerPairWeights(gains, angle);
    float ratio = carried ? *carried : 1.0f;
    // A negative distance means none is known and skips the widening. Being below mSpreadDistance
    // also guarantees a divisor above 0. At distance 2 with a spread distance of 8, the ratio is
    // 0.25.
    if (distance >= 0.0f && distance < mSpreadDistance) {
        ratio = distance / mSpreadDistance;
        mSound.spreadLevels(gains, ratio, angle);
    }
    const float k = float(mCentrePercent) / 100.0f;
    const float centre = gains[sSound::kCentre];
    gains[sSound::kCentre] = k * centre;
    // What the centre gives up goes in halves to the front pair, so the sum is kept: a centre of
    // 0.8 at 50 percent leaves 0.4 there and adds 0.2 to each side.
    gains[sSound::kFrontLeft] += (centre - k * centre) / 2.0f;
    gains[sSound::kFrontRight] += (centre - k * centre) / 2.0f;
    mSound.correctLevels(gains, uint32_t(mCentrePercent), ratio);
    // The caller's ratio is updated so that a later call outside the spread distance corrects with
    // it again.
    if (carried) *carried = ratio;
}

void sSound::Voice::setCurveGains(uint32_t j, float distance) {
    // The curves also depend on direction, so mAngle[j] has to be current before this is called.
    mCurveGain[j] = distanceCurveGain(mSound, mCurveVolume, 0, distance, mAngle[j]);
    mReverbCurveGain[j] = distanceCurveGain(mSound, mCurveReverb, 1, distance, mAngle[j]);
    mLfeCurveGain[j] = distanceCurveGain(mSound, mVoiceCurve, 2, distance, mAngle[j]);
}

// Mixes a mono voice that has no position. One pan step is 16 angle steps, so a pan of 64 is 1024,
// straight ahead, and an envelope pan of 1 turns the sound by half a circle.
void sSound::Voice::mixMono(float a, float b, float c) {
    // Wrapping arithmetic: any pan value gives an angle.
    const int32_t angle = int32_t((uint32_t(mPanAngle) * 16u + uint32_t(truncInt(double(mEnvPan) * 2048.0))) & 0xFFFu);
    float f = 1.0f;
    for (uint32_t k = 0; k < 4; ++k)
        if (uint32_t(mListenerMask) & (1u << k)) f *= mListenerFactor[k];
    const float d = directionalGain(mSound, mDirectionalSet, angle);
    float gains[6];
    speakerGains(angle, -1.0f, gains);
    const float n = f * a * d * mChannelGain[0] * mDryDistance;
    for (uint32_t i = 0; i < 6; ++i) mLevels[i] = gains[i] * n;
    mAverageLevel = n;
    // Set after the loop, which has also written this slot from the pair weights.
    mLevels[sSound::kLfe] = f * c * d * mChannelGain[0] * mLfeFactor;
    mReverbSendMax = f * b * d * mReverbDistance;
}

namespace {

// Angle of the voice's position seen from listener j (listener space through its inverse).
int32_t angleFrom(const sSound::Listener& listener, const float* position) {
    return sSound::getDirectionAngle(listener.mInvMatrix,
                                     JxVector3{position[0], position[1], position[2], 0.0f});
}

// Scales the five non-LFE outputs by (largest total) / (sum of totals) when more than one
// listener contributed; answers the divisor for the average level.
float scaleForListeners(float* levels, uint32_t listeners, float largest, float sum) {
    if (listeners < 2) return 1.0f;
    if (sum > 0.0f) {
        // Summing listeners would make a sound louder with every extra one. With totals of 0.8 and
        // 0.4 the scale is 0.8 / 1.2, which brings the sum back to the loudest listener's 0.8. The
        // LFE output is left alone because the mixers already keep its maximum.
        const float s = largest / sum;
        for (uint32_t d = 0; d < 6; ++d)
            if (d != sSound::kLfe) levels[d] *= s;
    }
    return float(listeners);
}

}  // namespace

// Adds up the dry levels of the selected listeners but keeps only the largest LFE and reverb
// value. It builds on levels that computeLevels() has set to 0 and on the distances from
// updatePosition().
void sSound::Voice::mixMonoPositioned(float a, float b, float c) {
    const uint32_t mask = listenerMask();
    const int32_t envPan = truncInt(double(mEnvPan) * 2048.0);
    float largest = 0.0f, sum = 0.0f;
    uint32_t listeners = 0;
    mAverageLevel = 0.0f;
    for (uint32_t j = 0; j < kListenerCount; ++j) {
        if (!(mask & (1u << j))) continue;
        ++listeners;
        // With any other setting the stored angle stays as it is and is still used below.
        if (mAutoPan == 1) {
            // An explicit pan replaces the direction from the listener, but distance curves and
            // spread go on using the real distance.
            const uint32_t base = mPanAngle == -1 ? uint32_t(angleFrom(mSound.getListener(j), mPosition))
                                                  : uint32_t(mPanAngle) * 16u;
            mAngle[j] = uint16_t((base + uint32_t(envPan)) & 0xFFFu);
        }
        const float l = directionalGain(mSound, mDirectionalSet, mAngle[j]);
        setCurveGains(j, mDistance[j]);
        float gains[6];
        speakerGains(mAngle[j], mDistance[j], gains);
        const float n = mCurveGain[j] * a * mListenerFactor[j] * l * mChannelGain[0] * mDryDistance;
        mAverageLevel += n;
        float total = 0.0f;
        for (uint32_t d = 0; d < 6; ++d) {
            if (d == sSound::kLfe) continue;
            mLevels[d] += n * gains[d];
            total += n * gains[d];
        }
        const float lfe = mLfeCurveGain[j] * c * mListenerFactor[j] * l * mChannelGain[0] * mLfeFactor;
        if (lfe > mLevels[sSound::kLfe]) mLevels[sSound::kLfe] = lfe;
        const float reverb = b * mReverbCurveGain[j] * mListenerFactor[j] * l * mReverbDistance;
        if (reverb > mReverbSendMax) mReverbSendMax = reverb;
        sum += total;
        if (total > largest) largest = total;
    }
    // With no listener selected the divisor is 1 and the levels stay 0, so nothing is divided by
    // zero.
    mAverageLevel /= scaleForListeners(mLevels, listeners, largest, sum);
}

// Stereo and six-channel sources keep their own layout: a channel goes straight to the speaker of
// the same index. The position acts only through the distance curves, and the angle only selects
// within them.
void sSound::Voice::mixMultiPositioned(float a, float b, float c) {
    const uint32_t mask = listenerMask();
    float largest = 0.0f, sum = 0.0f;
    uint32_t listeners = 0;
    mAverageLevel = 0.0f;
    const bool lfeOn = mChannels == 6 || mSound.mIsStereoLFE;
    for (uint32_t j = 0; j < kListenerCount; ++j) {
        if (!(mask & (1u << j))) continue;
        ++listeners;
        if (mAutoPan == 1) mAngle[j] = uint16_t(angleFrom(mSound.getListener(j), mPosition));
        setCurveGains(j, mDistance[j]);
        const float k = a * mCurveGain[j] * mDryDistance;
        mAverageLevel += k;
        float total = 0.0f;
        for (uint32_t d = 0; d < 6; ++d) {
            if (d == sSound::kLfe) continue;
            // A stereo source has nothing for the outputs past the front pair, so the loop can end
            // there.
            if (mChannels == 2 && d > sSound::kFrontRight) break;
            mLevels[d] += mChannelGain[d] * k;
            total += mChannelGain[d] * k;
        }
        if (lfeOn) {
            // Channel gain 3 is the one for the LFE channel, and stereo sources use it too when
            // stereo LFE is switched on.
            const float lfe = mLfeCurveGain[j] * c * mChannelGain[3] * mLfeFactor;
            if (lfe > mLevels[sSound::kLfe]) mLevels[sSound::kLfe] = lfe;
        }
        const float reverb = mReverbCurveGain[j] * b * mReverbDistance;
        if (reverb > mReverbSendMax) mReverbSendMax = reverb;
        sum += total;
        if (total > largest) largest = total;
    }
    mAverageLevel /= scaleForListeners(mLevels, listeners, largest, sum);
}

void sSound::Voice::computeLevels() {
    // The category gain goes into dry, reverb and LFE factors alike, so muting a category leaves
    // no reverb tail from newly computed sends.
    const float g = mSound.getCategoryGain(uint32_t(mCategory));
    const float a = mVolumeScale * mVolume * g;
    const float b = mReverbSend * mReverbSendScale * g;
    const float c = mLfeSend * mLfeSendScale * g;
    std::memset(mLevels, 0, sizeof mLevels);
    mReverbSendMax = 0.0f;
    // A speaker set takes over whatever the channel count or position mode. Its results go to
    // mFullMatrix and the per-channel reverb sends, mixSpeakerSet() limits them itself, and
    // mLevels stays at 0.
    if (mpSpeakerSet && mpSpeakerTables) {
        mixSpeakerSet(a, b, c);
        return;
    }
    if (mChannels == 1) {
        if (mPositionMode != 0) {
            mixMonoPositioned(a, b, c);
        } else {
            mixMono(a, b, c);
        }
    } else if ((mChannels == 2 || mChannels == 6) && mPositionMode != 0) {
        mixMultiPositioned(a, b, c);
    } else if (mChannels == 2) {
        // Without a position there are no listeners to sum, so the two channels pass straight
        // through with one common gain.
        const float A = a * mDryDistance;
        mLevels[sSound::kFrontLeft] = mChannelGain[0] * A;
        mLevels[sSound::kFrontRight] = mChannelGain[1] * A;
        mAverageLevel = A;
        mReverbSendMax = b * mReverbDistance;
        if (mSound.mIsStereoLFE) mLevels[sSound::kLfe] = mChannelGain[3] * c * mLfeFactor;
    } else if (mChannels == 6) {
        for (uint32_t d = 0; d < 6; ++d)
            if (d != sSound::kLfe) mLevels[d] = mChannelGain[d] * a * mDryDistance;
        mLevels[sSound::kLfe] = mChannelGain[3] * c * mLfeFactor;
        mReverbSendMax = b * mReverbDistance;
        mAverageLevel = a * mDryDistance;
    }
    // The limits come last, so a gain product that overflowed or turned into NaN is never left in
    // the levels.
    validateLevels(mLevels, 6);
    validateLevels(&mReverbSendMax, 1);
}

void sSound::Voice::followAttachedUnit() {
    if (mPositionMode != 2 || !mpAttachUnit) return;
    cUnit* unit = static_cast<cUnit*>(mpAttachUnit);
    if (!isUnitAlive(unit)) {
        mpAttachUnit = nullptr;  // detached: the last position stays
        return;
    }
    JxMatrix44 m;
    // When the joint has no matrix the position is left alone, and the voice goes on sounding from
    // where it was.
    if (!mSound.getJointMatrix(unit, mAttachJoint, &m)) return;
    const float* o = mAttachOffset;
    for (uint32_t c = 0; c < 3; ++c) {
        // The offset is given in the joint's own axes, so (0, 1, 0) moves the sound by the joint's
        // second row and turns with it. A zero offset takes the translation alone and never reads
        // the axes.
        const float p = o[0] == 0.0f && o[1] == 0.0f && o[2] == 0.0f
                            ? m.m[3][c]
                            : o[0] * m.m[0][c] + o[1] * m.m[1][c] + o[2] * m.m[2][c] + m.m[3][c];
        // A component that is not finite keeps its previous value, so one bad joint matrix cannot
        // spoil the distances.
        mPosition[c] = std::isfinite(p) ? p : mPosition[c];
    }
}

void sSound::Voice::updatePosition(float frameMs) {
    float dd = 0.0f;
    // Voices with a speaker set measure distance per channel, so the single-position path below is
    // skipped.
    if (mpSpeakerSet && mpSpeakerTables) {
        dd = placeSpeakers();
        updateDoppler(dd, 1000.0f, frameMs);
        return;
    }
    followAttachedUnit();
    if (mPositionMode != 0) {
        const uint32_t mask = listenerMask();
        float oldSum = 0.0f, newSum = 0.0f;
        uint32_t n = 0;
        for (uint32_t j = 0; j < kListenerCount; ++j) {
            if (!(mask & (1u << j))) continue;
            const JxMatrix44& m = mSound.getListener(j).mMatrix;
            const float dx = mPosition[0] - m.m[3][0];
            const float dy = mPosition[1] - m.m[3][1];
            const float dz = mPosition[2] - m.m[3][2];
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The old distance has to be added before the next lines overwrite it; the change
            // between the two sums drives the Doppler shift.
            oldSum += mDistance[j];
            newSum += distance;
            mDistance[j] = distance;
            ++n;
        }
        if (n) {
            // This stores the average from before this pass, so the member lags one measurement
            // behind mDistance.
            mAverageDistance = oldSum / float(n);
            // The first measurement has no earlier one to move from.
            dd = mDistanceKnown ? newSum / float(n) - mAverageDistance : 0.0f;
            mDistanceKnown = true;
        }
    }
    // v = -dd x frames a second / frame delta = -dd x 1000 / frame length in ms.
    updateDoppler(dd, 1000.0f, frameMs);
}

void sSound::Voice::updateDoppler(float dd, float framesPerSecond, float deltaFrames) {
    // Written as negated comparisons so that NaN also lands here and gives no shift. A frame of
    // length 0 would otherwise divide by zero.
    if (!(mDopplerScale > 0.0f) || !(deltaFrames > 0.0f) || !std::isfinite(dd)) {
        mDoppler = 0;
        return;
    }
    // Approaching makes dd negative and v positive. A distance that shrinks by 500 in a 16 ms
    // frame gives v = 31250; with a sonic speed of 340029 and both scales at 1 the shift is 1200 x
    // log2(340029 / 308779), truncated to 166 cents.
    const double v = -double(dd) * double(framesPerSecond) / double(deltaFrames);
    const double c = double(mSound.mSonicSpeed);
    double h = c - v;
    // A source closing in at or above the speed of sound would make h zero or negative and the
    // logarithm meaningless. The floor caps the rise at 1200 x log2(10), about 3986 cents before
    // scaling.
    if (!(h >= 0.1 * c)) h = 0.1 * c;
    mDoppler = truncInt(1200.0 * std::log2(c / h) * double(mDopplerScale) * double(mSound.mDopplerMasterScaler));
}

float sSound::Voice::computeFrequencyRatio() const {
    // The two integers are added in 64 bits because their sum may not fit in 32.
    const float cents = float(int64_t(mDoppler) + int64_t(mPitch)) + mEnvPitch;
    const float r = std::exp2(cents / 1200.0f);
    // 1200 cents double the ratio and -1200 halve it. A sum so large that the power overflows, or
    // a NaN, plays at the original speed.
    return std::isfinite(r) ? r : 1.0f;
}

// --- speaker sets ------------------------------------------------------------------------------

namespace {

// The rotation of a unit quaternion (x, y, z, w) with a translation, rows as axes.
JxMatrix44 quaternionMatrix(const float* q, const float* t) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    JxMatrix44 m = JxMatrix44::identity();
    // The formula holds only for a unit quaternion; any other length would bring scaling or shear
    // into the speaker layout. A quarter turn about y, (0, 0.707, 0, 0.707), gives the first row
    // (0, 0, -1).
    const float rows[3][3] = {{1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w},
                              {2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * x * w},
                              {2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * x * x - 2 * y * y}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = rows[r][c];
    for (int c = 0; c < 3; ++c) m.m[3][c] = t[c];
    return m;
}

}  // namespace

// Places the virtual speaker of each channel relative to each selected listener, and returns how
// far the distances changed on average since the last placement, for updateDoppler().
// mixSpeakerSet() reads the positions, distances and gains stored here.
float sSound::Voice::placeSpeakers() {
    JxMatrix44 N = JxMatrix44::identity();
    if (mPositionMode == 1) {
        N = quaternionMatrix(mOrientation, mPosition);
    } else if (mPositionMode == 2) {
        cUnit* unit = static_cast<cUnit*>(mpAttachUnit);
        if (!unit || !isUnitAlive(unit) || !mSound.getJointMatrix(unit, mAttachJoint, &N)) {
            if (unit && !isUnitAlive(unit)) mpAttachUnit = nullptr;
            // Leaving before the arrays are cleared keeps the last placement, so the voice goes on
            // sounding from there, with no Doppler shift.
            return 0.0f;  // nothing placed in this pass
        }
    }
    std::memset(mChannelPosition, 0, sizeof mChannelPosition);
    std::memset(mChannelSpeakerGain, 0, sizeof mChannelSpeakerGain);
    const uint32_t mask = listenerMask();
    // The per-channel arrays are worked on for six channels at most; further channels are ignored.
    const uint32_t channels = mChannels < 6 ? mChannels : 6;
    float ddSum = 0.0f;
    for (uint32_t i = 0; i < channels; ++i) {
        float channelSum = 0.0f;
        uint32_t listeners = 0;
        for (uint32_t j = 0; j < kListenerCount; ++j) {
            if (!(mask & (1u << j))) continue;
            float out[4];
            getSpeakerPositionAndGain(out, *mpSpeakerTables, mpSpeakerSet, i, mSound.getListener(j).mInvMatrix, N);
            for (int k = 0; k < 3; ++k) mChannelPosition[i][j][k] += out[k];
            mChannelSpeakerGain[i][j] += out[3];
            const float* p = mChannelPosition[i][j];
            // The old distance must be saved before it is overwritten, or the change summed below
            // would always be 0.
            mChannelDistancePrev[i][j] = mChannelDistance[i][j];
            mChannelDistance[i][j] = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            channelSum += mChannelDistance[i][j] - mChannelDistancePrev[i][j];
            ++listeners;
        }
        // Averaged over listeners first and channels second: two channels that come closer by 2
        // and by 4 give -3.
        if (listeners) ddSum += channelSum / float(listeners);
    }
    // The first placement has no earlier one to move from.
    const float dd = channels && mDistanceKnown ? ddSum / float(channels) : 0.0f;
    mDistanceKnown = true;
    return dd;
}

// Gives each source channel its own row of six output levels and its own reverb send, where the
// other mixers share one set. It relies on placeSpeakers() having filled the positions and
// distances.
void sSound::Voice::mixSpeakerSet(float a, float b, float c) {
    std::memset(mFullMatrix, 0, sizeof mFullMatrix);
    std::memset(mChannelReverbSend, 0, sizeof mChannelReverbSend);
    const uint32_t mask = listenerMask();
    const uint32_t channels = mChannels < 6 ? mChannels : 6;
    const int32_t envPan = truncInt(double(mEnvPan) * 2048.0);
    mAverageLevel = 0.0f;
    for (uint32_t i = 0; i < channels; ++i) {
        float* row = mFullMatrix[i];
        float largest = 0.0f, sum = 0.0f, levelSum = 0.0f;
        uint32_t listeners = 0;
        // Declared outside the listener loop on purpose: a listener beyond the spread distance is
        // corrected with the ratio left by the one before it in the same channel.
        float ratio = 1.0f;
        for (uint32_t j = 0; j < kListenerCount; ++j) {
            if (!(mask & (1u << j))) continue;
            ++listeners;
            const float m = mChannelDistance[i][j];
            if (mAutoPan == 1) {
                const float x = mChannelPosition[i][j][0], z = mChannelPosition[i][j][2];
                // The position is already in listener space, so x and z give the direction
                // directly. To the right (1, 0) the arctangent is -pi/2, giving 5120 + 1024 =
                // 6144, which the mask below wraps to 2048. Directly on the vertical axis there is
                // no direction, and ahead is assumed.
                const int32_t base = x == 0.0f && z == 0.0f
                                         ? 1024
                                         : truncInt(5120.0 - std::atan2(double(-x), double(-z)) * 2048.0 / kPi);
                mChannelAngle[i][j] = uint16_t(uint32_t(base + envPan) & 0xFFFu);
            }
            const int32_t angle = mChannelAngle[i][j];
            const float u = directionalGain(mSound, mDirectionalSet, angle);
            mChannelCurveGain[i][j] = distanceCurveGain(mSound, mCurveVolume, 0, m, angle);
            mChannelReverbCurveGain[i][j] = distanceCurveGain(mSound, mCurveReverb, 1, m, angle);
            mChannelLfeCurveGain[i][j] = distanceCurveGain(mSound, mVoiceCurve, 2, m, angle);
            const float v = mChannelSpeakerGain[i][j];
            float gains[6];
            speakerGains(angle, m, gains, &ratio);
            const float factor = mChannelListenerFactor[i][j] * v * u * mChannelGain[i];
            const float S = mChannelCurveGain[i][j] * a * factor * mDryDistance;
            float total = 0.0f;
            for (uint32_t d = 0; d < 6; ++d) {
                if (d == sSound::kLfe) continue;
                row[d] += S * gains[d];
                total += S * gains[d];
            }
            const float lfe = mChannelLfeCurveGain[i][j] * c * factor * mLfeFactor;
            if (lfe > row[sSound::kLfe]) row[sSound::kLfe] = lfe;
            // The channel gain is part of the dry and LFE products but not of the reverb send.
            const float reverb = b * mChannelReverbCurveGain[i][j] * mChannelListenerFactor[i][j] * v * u * mReverbDistance;
            if (reverb > mChannelReverbSend[i]) mChannelReverbSend[i] = reverb;
            sum += total;
            largest = total > largest ? total : largest;
            levelSum += S;
        }
        // The returned divisor is not needed, because the next line averages the level itself.
        scaleForListeners(row, listeners, largest, sum);
        mAverageLevel += listeners > 1 ? levelSum / float(listeners) : levelSum;
        validateLevels(row, 6);
        validateLevels(&mChannelReverbSend[i], 1);
    }
    if (channels > 1) mAverageLevel /= float(channels);
}

// --- SeVoice -------------------------------------------------------------------------------

void sSound::SeVoice::reset() {
    Voice::reset();
    // Beyond the common state, an effect voice also holds references that must be let go, and its
    // envelopes return to values with no effect: level 1 and pitch 0.
    dropReferences();
    mGroupNo = mRecordNo = 0;
    mKeyWord = 0;
    mEnvLevel = 1.0f;
    mEnvPitchNow = 0.0f;
    mAttack = mDecay = mRelease = 0;
    mAttackInv = mDecayInv = mReleaseInv = 1.0f;
    mSustain = 1.0f;
    mSustainSlope = 0.0f;
    mPitchAttack = mPitchDecay = mPitchRelease = 0;
    mPitchAttackInv = mPitchDecayInv = mPitchReleaseInv = 1.0f;
    mPitchStart = mPitchPeak = mPitchSustain = mPitchEnd = mPitchSlope = 0.0f;
    mEnvState = 0;
    mReleaseLevel = mReleasePitch = 0.0f;
    mReleaseTime = 0;
    mBaseVolume = 1.0f;
    mBasePitch = mBasePan = 0.0f;
    mFilterScale = 1.0f;
}

void sSound::SeVoice::setKindParameter(uint32_t number, const SoundParamValue* v) {
    if (number != 24) return;
    // The value is an exponent of two: 1 doubles the filter scale, -1 halves it and 0 leaves it at
    // 1. An overflow falls back to 1.
    const float scale = std::exp2(v[0].f);
    mFilterScale = std::isfinite(scale) ? scale : 1.0f;
}

void sSound::SeVoice::setVolumeEnvelope(uint32_t attack, uint32_t decay, uint32_t release, float sustain,
                                        float slopePerMs) {
    mAttack = attack;
    mDecay = decay;
    mRelease = release;
    mAttackInv = reciprocal(attack);
    mDecayInv = reciprocal(decay);
    mReleaseInv = reciprocal(release);
    mSustain = sustain;
    mSustainSlope = slopePerMs;
    // An attack begins from silence; without one the voice is at full level from its first moment.
    mEnvLevel = attack ? 0.0f : 1.0f;
    mFlags |= kFlagEnvelope;
}

void sSound::SeVoice::setPitchEnvelope(uint32_t attack, uint32_t decay, uint32_t release, float start,
                                       float peak, float sustain, float end, float slopePerMs) {
    mPitchAttack = attack;
    mPitchDecay = decay;
    mPitchRelease = release;
    mPitchAttackInv = reciprocal(attack);
    mPitchDecayInv = reciprocal(decay);
    mPitchReleaseInv = reciprocal(release);
    mPitchStart = start;
    mPitchPeak = peak;
    mPitchSustain = sustain;
    mPitchEnd = end;
    // The slope is added to the pitch, whereas the volume envelope subtracts its own, so a
    // positive value raises the pitch but fades the volume.
    mPitchSlope = slopePerMs;
    mEnvPitchNow = start;
    mFlags |= kFlagPitchEnvelope;
}

bool sSound::SeVoice::runVolumeEnvelope(uint32_t now) {
    // Milliseconds since the voice was due to sound. The 64-bit difference goes negative before
    // that moment, where unsigned arithmetic would wrap to a huge time.
    const float t = float(int64_t(now) - int64_t(mStartDelay) - int64_t(mStartTime));
    float level;
    // Release is tested first, so it can cut in during attack or decay, and it fades from the
    // level captured at that moment.
    if (mEnvState & kReleasing) {
        level = mReleaseLevel * (1.0f - mReleaseInv * float(int64_t(now) - int64_t(mReleaseTime)));
    } else if (t < float(mAttack)) {
        level = t * mAttackInv;
        // At t = 0 the attack gives exactly 0, which the test below would take for the end of the
        // voice.
        if (level == 0.0f) level = 0.001f;
    } else if (t - float(mAttack) < float(mDecay)) {
        // With an attack of 100, a decay of 200 and a sustain of 0.5, t = 200 is halfway through
        // the decay and gives 0.75.
        level = 1.0f + (t - float(mAttack)) * mDecayInv * (mSustain - 1.0f);
    } else {
        level = mSustain - mSustainSlope * (t - float(mAttack) - float(mDecay));
    }
    // A non-finite level ends the voice as a level of 0 does.
    if (!(level > 0.0f)) {
        mEnvLevel = 0.0f;
        // release() resets the voice, so after a false result its members hold defaults and the
        // caller must not go on with this voice.
        mState = 0;
        release();
        return false;
    }
    mEnvLevel = level;
    return true;
}

// Follows the same clock and stages as the volume envelope, but a value of 0 or less is an
// ordinary pitch and never ends the voice. An attack of 100 from -1200 to 0 stands at -900 after
// 25 ms.
void sSound::SeVoice::runPitchEnvelope(uint32_t now) {
    const float t = float(int64_t(now) - int64_t(mStartDelay) - int64_t(mStartTime));
    if (mEnvState & kReleasing)
        mEnvPitchNow = mReleasePitch + mPitchReleaseInv * float(int64_t(now) - int64_t(mReleaseTime)) *
                                           (mPitchEnd - mReleasePitch);
    else if (t < float(mPitchAttack))
        mEnvPitchNow = mPitchStart + t * mPitchAttackInv * (mPitchPeak - mPitchStart);
    else if (t - float(mPitchAttack) < float(mPitchDecay))
        mEnvPitchNow = mPitchPeak + (t - float(mPitchAttack)) * mPitchDecayInv * (mPitchSustain - mPitchPeak);
    else
        mEnvPitchNow = mPitchSustain + mPitchSlope * (t - float(mPitchAttack) - float(mPitchDecay));
}

bool sSound::SeVoice::runEnvelopes(uint32_t now) {
    if (mFlags & kFlagEnvelope)
        if (!runVolumeEnvelope(now)) return false;
    if (mFlags & kFlagPitchEnvelope) runPitchEnvelope(now);
    // Done after the envelopes have run, so that the release starts from the level and pitch just
    // computed and nothing jumps. This pass still uses the old stage; the fade itself begins with
    // the next call.
    if ((mEnvState & kNoteReleased) && !(mEnvState & kReleasing)) {
        mReleaseLevel = mEnvLevel;
        mReleasePitch = mEnvPitchNow;
        mReleaseTime = now;
        mEnvState |= kReleasing;
    }
    mEnvGain = mBaseVolume * mEnvLevel;
    // The sum is in cents: computeFrequencyRatio() adds it to the voice's pitch and Doppler shift.
    mEnvPitch = mBasePitch + mEnvPitchNow;
    mEnvPan = mBasePan;
    mEnvFilter = mFilterScale;
    return true;
}

void sSound::SeVoice::releaseNote() {
    const rSoundBank::Record* record = getRecord();
    // The bank record decides whether there is an envelope to fade with, and the flag is asked
    // only when the voice has no record. Without an envelope the voice stops at once and is
    // released.
    if (!(record ? record->hasVolumeEnvelope() : (mFlags & kFlagEnvelope) != 0)) {
        if (mState >= 1 && mState <= 3 && mpNative) mpNative->stopAndFlush();
        mState = 0;
        release();
        return;
    }
    // Only a request is noted here; runEnvelopes() captures the level and begins the release. A
    // voice that has an envelope but has not started is left as it is.
    if (mFlags & kFlagStarted) mEnvState |= kNoteReleased;
}
