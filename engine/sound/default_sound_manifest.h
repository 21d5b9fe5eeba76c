// The default data set's sound table, shared by the data generator and the program.
//
// The game plays sounds by number from three request resources: the common request
// "sound\se\se" (sound numbers 0-207), one voice request per character, "sound\se\pl00" to
// "sound\se\pl19" (voice numbers 0-64), and the music stream request "sound\bgm\bgm" (music
// numbers 1-67). Each sound request names the bank of the same path, whose group N holds the
// sound of request number N.
//
// For every sound number the table gives the game host's sound record: whether it plays, only
// runs its control actions or is unused, its priority value, fade time and chained number. The
// generator writes a request entry, a bank group and a source for exactly the numbers whose
// record plays, and a stream request entry for every music number, so program and data agree.
//
// Constant data; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace default_sound {

inline constexpr uint32_t kCommonSoundCount = 208;
inline constexpr uint32_t kVoiceSoundCount = 65;
inline constexpr uint32_t kVoiceBankCount = 20;
inline constexpr uint32_t kFirstMusic = 1;
inline constexpr uint32_t kLastMusic = 67;

inline constexpr char kCommonRequestPath[] = "sound\\se\\se";
inline constexpr char kMusicRequestPath[] = "sound\\bgm\\bgm";
// The level curves and the equaliser and reverb presets the sound system follows.
inline constexpr char kCurveSetPath[] = "sound\\system\\distance";
inline constexpr char kDirectionalSetPath[] = "sound\\system\\direction";
inline constexpr char kEqPresetPath[] = "sound\\system\\eq";
inline constexpr char kReverbPresetPath[] = "sound\\system\\reverb";

// "sound\se\pl00" to "sound\se\pl19" for characters 0-19; empty for any other.
std::string voiceRequestPath(uint32_t character);

inline constexpr uint16_t kNoNext = 0xFFFF;

// The host's record of one sound number.
struct SoundRecord {
    enum Type : uint8_t {
        kUnused = 0,     // nothing plays (side actions of the number still run)
        kPlay = 1,       // plays the request entry of the number
        kControl = 2,    // only the side actions of the number run
        kStopVoice = 3,  // voice banks: releases the side's current voice
    };
    static constexpr uint8_t kFlagValue = 0x01;  // the value byte applies

    uint8_t type = kUnused;
    uint8_t flags = 0;
    // Voices: 0 none, 1-10 normal priority, above 10 high priority. Common sounds: the voice
    // parameter 17; 10 or more makes the sound cut others.
    uint8_t value = 0;
    // Voices: non-zero lets a normal-priority voice start without cutting the side's voice.
    uint8_t keep = 0;
    // Non-zero: the sound gets a fade-out of this time right after it starts.
    uint32_t fadeTime = 0;
    // Common sounds: the number played next within the same request (kNoNext: none).
    uint16_t next = kNoNext;

    bool plays() const { return type == kPlay; }
};

// The record of a common sound number; an unused record outside 0-207.
SoundRecord commonSound(uint32_t number);
// The record of a voice number (the same in every voice bank); an unused record outside 0-64.
SoundRecord voiceSound(uint32_t number);

}  // namespace default_sound
