// The sound system's request catalog over request resources: an rSoundRequest entry names a
// bank group, which the sound system's voice start asks for its records (one voice for each
// record the bank's selection chooses).
//
// Used only on the sound update thread under the sound lock.
#pragma once

#include <cstdint>

#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_rings.h"

class rSoundSource;

class SoundRequestCatalog final : public sSound::RequestCatalog {
public:
    SoundRequestCatalog() = default;
    SoundRequestCatalog(const SoundRequestCatalog&) = delete;
    SoundRequestCatalog& operator=(const SoundRequestCatalog&) = delete;

    // Null unless the resource is an rSoundRequest with an entry of that number. The answer
    // stays valid until the next call.
    const sSound::PlayEntry* findEntry(const cResource* resource, int32_t number) const override;

    // The resident data of a source as the native voices play it (only resident MS-ADPCM in
    // the layout they play: 70 bytes per channel and block); empty when it has none.
    static SoundSampleData sampleOf(rSoundSource* source);

private:
    mutable sSound::PlayEntry mEntry;
};
