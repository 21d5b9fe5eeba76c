// The sound system's request catalog over request resources: an rSoundRequest entry names a
// bank group; the bank's selection picks the record whose resident source the voice plays.
//
// One entry answers one record: the first record the selection chooses (the selection ends
// there). Only resident MS-ADPCM sources in the layout the native voices play (70 bytes per
// channel and block) give sample data; any other record leaves the entry without data, so
// nothing starts.
//
// The catalog is also the banks' play history: it remembers the record last chosen per bank
// and group, which no-repeat groups leave out of their next random choice. Used only on the
// sound update thread under the sound lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_rings.h"

class rSoundSource;

class SoundRequestCatalog final : public sSound::RequestCatalog, public SoundPlayHistory {
public:
    // Installs itself as the banks' play history.
    SoundRequestCatalog();
    // Removes itself as the play history.
    ~SoundRequestCatalog() override;
    SoundRequestCatalog(const SoundRequestCatalog&) = delete;
    SoundRequestCatalog& operator=(const SoundRequestCatalog&) = delete;

    // Null unless the resource is an rSoundRequest with an entry of that number. The answer
    // stays valid until the next call.
    const sSound::PlayEntry* findEntry(const cResource* resource, int32_t number) const override;
    int32_t lastPlayedRecord(const rSoundBank* bank, uint32_t groupNo) override;

    // The resident data of a source as the native voices play it; empty when it has none.
    static SoundSampleData sampleOf(rSoundSource* source);

private:
    struct Played {
        const rSoundBank* bank;
        uint32_t groupNo;
        int32_t record;
    };
    void remember(const rSoundBank* bank, uint32_t groupNo, int32_t record) const;

    mutable sSound::PlayEntry mEntry;
    mutable std::vector<Played> mPlayed;
};
