#include "engine/sound/default_sound_manifest.h"

#include <cstdio>

namespace default_sound {

namespace {

// Sequences: the first four play three sounds in one frame; the last of each opens the sound
// window of the host.
struct Chain {
    uint16_t number;
    uint16_t next;
};
constexpr Chain kChains[] = {
    {131, 194}, {132, 192}, {133, 196}, {134, 198},
    {194, 195}, {192, 193}, {196, 197}, {198, 199},
    {195, kNoNext}, {193, kNoNext}, {197, kNoNext}, {199, kNoNext},
};
constexpr uint8_t kChainFlags = 0x63;

// Ordinary sounds that cut others (value 10).
constexpr uint16_t kCutting[] = {55, 56, 81, 98, 99, 128, 129, 130};
constexpr uint8_t kCuttingFlags = 0x23;

constexpr uint16_t kControls[] = {30, 31, 53, 113};
constexpr uint16_t kUnusedNumbers[] = {112, 114};

template <size_t N>
bool listed(const uint16_t (&list)[N], uint32_t number) {
    for (uint16_t n : list) {
        if (n == number) return true;
    }
    return false;
}

}  // namespace

std::string voiceRequestPath(uint32_t character) {
    if (character >= kVoiceBankCount) return {};
    char path[32];
    std::snprintf(path, sizeof path, "sound\\se\\pl%02u", character);
    return path;
}

SoundRecord commonSound(uint32_t number) {
    SoundRecord r;
    if (number >= kCommonSoundCount || listed(kUnusedNumbers, number)) return r;
    if (listed(kControls, number)) {
        r.type = SoundRecord::kControl;
        return r;
    }
    r.type = SoundRecord::kPlay;
    for (const Chain& c : kChains) {
        if (c.number != number) continue;
        r.flags = kChainFlags;
        r.value = 10;
        r.next = c.next;
        return r;
    }
    if (listed(kCutting, number)) {
        r.flags = kCuttingFlags;
        r.value = 10;
    }
    return r;
}

SoundRecord voiceSound(uint32_t number) {
    SoundRecord r;
    // Voices 0-31 and their alternate takes 32-63; record 64 is not reached by any code.
    if (number >= 64) return r;
    r.type = SoundRecord::kPlay;
    r.flags = SoundRecord::kFlagValue;
    r.value = 5;  // normal priority: a new voice cuts the side's previous one
    return r;
}

}  // namespace default_sound
