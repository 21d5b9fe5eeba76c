/*
 * Translates between sound resources and the plain structures the sound system plays from. One
 * path looks up a numbered request entry and copies it, with its bank and speaker set, into a
 * single reused answer; the other describes the resident ADPCM bytes of a source. Both check the
 * resource's class before casting, and both answer with null or an empty value when there is
 * nothing to play.
 */
#include "engine/sound/sound_request_catalog.h"

#include "engine/sound/sound_request.h"
#include "engine/sound/sound_source.h"

namespace {

// Block bytes per channel of the ADPCM data the native voices play.
constexpr uint32_t kNativeBlockAlignPerChannel = 70;

}  // namespace

SoundSampleData SoundRequestCatalog::sampleOf(rSoundSource* source) {
    if (!source || !source->getDTI()->isKindOf(&rSoundSourceMSADPCM::DTI)) return {};
    auto* adpcm = static_cast<rSoundSourceMSADPCM*>(source);
    const rSoundSource::Format& f = *adpcm->getFormat();
    if (f.channels < 1 || f.channels > 2 || f.compressedSize == 0) return {};
    // A mono source must have 70-byte blocks and a stereo one 140-byte blocks; other layouts get
    // the empty answer.
    if (adpcm->getBlockAlign() != kNativeBlockAlignPerChannel * f.channels) return {};
    const uint8_t* data = nullptr;
    if (!adpcm->getMemoryData(&data, nullptr, 0) || !data) return {};
    SoundSampleData s;
    s.data = data;
    s.bytes = f.compressedSize;
    s.channels = f.channels;
    s.loopStart = f.loopStart;
    s.loopEnd = f.loopEnd;
    s.pcm = false;
    return s;
}

const sSound::PlayEntry* SoundRequestCatalog::findEntry(const cResource* resource,
                                                        int32_t number) const {
    // Negative numbers are turned away before the cast to unsigned, which would make -1 into
    // 0xFFFFFFFF.
    if (!resource || number < 0 || !resource->getDTI()->isKindOf(&rSoundRequest::DTI)) return nullptr;
    const auto* request = static_cast<const rSoundRequest*>(resource);
    const rSoundRequest::Entry* e = request->findRequest(uint32_t(number));
    if (!e) return nullptr;

    sSound::PlayEntry& p = mEntry;
    // The answer is reset first, so fields not set below, such as the sample and sometimes the
    // bank, do not keep values from the previous call.
    p = sSound::PlayEntry{};
    p.number = e->number;
    p.type = e->type;
    p.nextNo = e->nextRequestNo;
    p.category = e->getCategory();
    p.matchMode = e->matchMode;
    for (uint32_t k = 0; k < 3; ++k) p.groupKey[k] = e->groupKey[k];
    p.priority = e->priority;
    p.stealFlag = e->stealFlag;
    p.groupLimit = e->groupLimit;
    p.panAngle = e->panAngle;
    p.volumeDb = e->volume;
    p.reverbDb = e->reverbSend;
    p.pitch = e->pitch;
    p.startDelay = e->startDelay;
    p.minDuration = e->minDuration;
    p.curveVolume = e->volumeCurve;
    p.curveReverb = e->reverbCurve;
    p.directionalSet = e->directionalSet;
    p.speakerSet = request->getSpeakerSet(*e);
    // The tables are passed only together with a set, so the two pointers are either both set or
    // both null.
    p.speakerTables = p.speakerSet ? &request->getSpeakerTables() : nullptr;
    p.lfeDb = e->lfeSend;
    p.lfeCurve = e->lfeCurve;
    p.centrePercent = e->centrePercent;
    p.externalEq = e->externalEq;
    p.reverbEq = e->reverbEq;
    p.reverbSelect = e->getReverbSelect();
    p.spreadDistance = e->spreadDistance;
    p.dopplerScale = e->dopplerScale;
    p.noteA = e->noteA;
    p.velocityB = e->getVelocity();
    p.groupNo = e->groupNo;
    // A release or stop entry reports no bank, even when its resource has loaded one.
    if (e->type == rSoundRequest::kTypePlay) p.bank = request->getBank(*e);
    return &p;
}
