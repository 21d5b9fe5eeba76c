// The game's sound request records: `sound_req`, the frame's 256 requests that the game host's
// sound pass takes in array order (the first free record ends the walk), and
// `host_sound_list`, the 16 platform sound requests that wait until the pass plays them.
// Plain data of the game state; game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kSoundReqMax = 256;
inline constexpr uint32_t kHostSoundMax = 16;

enum SoundReqKind : uint8_t {
    kSoundReqFree = 0,
    kSoundReqCommon = 1,    // common bank
    kSoundReqVoice0 = 2,    // voice bank of side 0's character
    kSoundReqVoice1 = 3,    // voice bank of side 1's character
    kSoundReqStopSe = 100,  // stop every common sound
    kSoundReqStopVoices = 101,
    kSoundReqMusic = 128,  // music command by sub-code
    kSoundReqMusicVolume = 129,
    kSoundReqMusicStop = 130,
};

struct SoundReq {
    uint8_t kind;
    uint8_t bank;  // character whose voice bank is meant
    int16_t pan;   // -32 (left) to 32 (right)
    // Bank kind (0 common, 1 and 2 the sides' voices, 127 music), sub-code, channel offset
    // (0, 3, -3) or music parameter, sound or music number.
    uint16_t entry[4];
    int32_t extra;  // volume level of music commands
};
static_assert(sizeof(SoundReq) == 16);
static_assert(offsetof(SoundReq, entry) == 4);
static_assert(offsetof(SoundReq, extra) == 12);

// host_sound_list record: byte 0 the state (0 free, 1 waiting), bytes 10-11 the common sound.
struct HostSound {
    uint8_t state;
    uint8_t unused[9];
    uint16_t number;
    uint32_t unused2;
};
static_assert(sizeof(HostSound) == 16);

struct SoundReqList {
    SoundReq sound_req[kSoundReqMax];
    HostSound host_sound_list[kHostSoundMax];
};
