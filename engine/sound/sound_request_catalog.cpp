#include "engine/sound/sound_request_catalog.h"

#include "engine/sound/sound_request.h"
#include "engine/sound/sound_source.h"

namespace {

// Block bytes per channel of the ADPCM data the native voices play.
constexpr uint32_t kNativeBlockAlignPerChannel = 70;

// What the selection callback collects: the first chosen record.
struct Pick {
    const rSoundBank::Record* record = nullptr;
};

uint8_t takeFirst(const rSoundBank::Record* record, void* user, uint32_t /*indexInGroup*/) {
    static_cast<Pick*>(user)->record = record;
    return 0;  // one record per entry: end the selection
}

}  // namespace

SoundRequestCatalog::SoundRequestCatalog() { rSoundBank::setPlayHistory(this); }

SoundRequestCatalog::~SoundRequestCatalog() { rSoundBank::setPlayHistory(nullptr); }

SoundSampleData SoundRequestCatalog::sampleOf(rSoundSource* source) {
    if (!source || !source->getDTI()->isKindOf(&rSoundSourceMSADPCM::DTI)) return {};
    auto* adpcm = static_cast<rSoundSourceMSADPCM*>(source);
    const rSoundSource::Format& f = *adpcm->getFormat();
    if (f.channels < 1 || f.channels > 2 || f.compressedSize == 0) return {};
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
    if (!resource || number < 0 || !resource->getDTI()->isKindOf(&rSoundRequest::DTI)) return nullptr;
    const auto* request = static_cast<const rSoundRequest*>(resource);
    const rSoundRequest::Entry* e = request->findRequest(uint32_t(number));
    if (!e) return nullptr;

    sSound::PlayEntry& p = mEntry;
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
    if (e->type != rSoundRequest::kTypePlay) return &p;

    const rSoundBank* bank = request->getBank(*e);
    if (!bank || !bank->findGroup(e->groupNo)) return &p;
    Pick pick;
    bank->select(&takeFirst, &pick, e->groupNo, e->noteA, e->getVelocity());
    if (!pick.record) return &p;
    p.sample = sampleOf(pick.record->source);
    if (!p.sample.data) return &p;  // not playable: no start, no history
    p.startDelay += pick.record->startDelay();
    remember(bank, e->groupNo, bank->getRecordIndex(pick.record));
    return &p;
}

int32_t SoundRequestCatalog::lastPlayedRecord(const rSoundBank* bank, uint32_t groupNo) {
    for (const Played& p : mPlayed) {
        if (p.bank == bank && p.groupNo == groupNo) return p.record;
    }
    return -1;
}

void SoundRequestCatalog::remember(const rSoundBank* bank, uint32_t groupNo, int32_t record) const {
    for (Played& p : mPlayed) {
        if (p.bank == bank && p.groupNo == groupNo) {
            p.record = record;
            return;
        }
    }
    mPlayed.push_back({bank, groupNo, record});
}
