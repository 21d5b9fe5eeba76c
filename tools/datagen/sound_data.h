// The sound part of the default data set: the common request and bank "sound\se\se", the twenty
// voice requests and banks "sound\se\pl00" to "sound\se\pl19", their MS-ADPCM sources, and the
// music stream request "sound\bgm\bgm" with its Ogg Vorbis sources.
//
// Which numbers exist comes from the shared sound table (engine/sound/default_sound_manifest.h):
// every number whose record plays gets a request entry, a bank group of the same number with
// one record, and a source of its own. Sounds are synthesised: each common number a distinct
// tone or noise burst, each character's voices a distinct register and waveform with a
// contour per voice number. Sources are mono 48 kHz MS-ADPCM in 70-byte blocks, the layout
// the native voices play. Music numbers share a few looping pieces (an intro bar, then a loop
// of several bars) as 48 kHz stereo Ogg Vorbis, streamed when first played.
//
// Files go where the resource system looks for them: the sound resources live under the
// native folder, so "sound\se\se" of class rSoundRequest is "nativePC\sound\se\se.srqr".
// Everything is a pure function of the code: the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sound/sound_curves.h"
#include "engine/sound/sound_presets.h"
#include "tools/audio/synth.h"
#include "tools/datagen/data_set.h"

namespace datagen {

// Sample rate of every generated sound (the native voices' rate).
inline constexpr uint32_t kSoundRate = 48000;
inline constexpr uint16_t kSoundBlockFrames = 128;  // 70-byte mono ADPCM blocks

// The data-set path of a native resource file: "nativePC\<path>.<extension>".
std::string nativeFilePath(std::string_view path, std::string_view extension);

// How one sound effect or voice is synthesised: a tone, or a noise burst when `noise` is set.
struct SoundSketch {
    bool noise = false;
    tools::ToneSpec tone;
    tools::NoiseSpec burst;
};

SoundSketch commonSoundSketch(uint32_t number);
SoundSketch voiceSoundSketch(uint32_t character, uint32_t number);
// Mono 16-bit frames at kSoundRate.
std::vector<int16_t> renderSound(const SoundSketch& sketch);

// Source paths (resource paths, without folder or extension).
std::string commonSourcePath(uint32_t number);
std::string voiceSourcePath(uint32_t character, uint32_t number);

// One piece of music: an intro bar, then `loopBars` bars played in a loop; with `loopBars` 0 a
// fanfare of kFanfareBars bars that plays once and ends (the screens wait for its end).
struct MusicPiece {
    const char* path;  // source path
    uint32_t seed;
    float beatsPerMinute;
    uint32_t loopBars;
};
inline constexpr uint32_t kFanfareBars = 2;
// The versus presentation's music: played once before a fight, which waits for its end.
inline constexpr uint32_t kVersusMusic = 51;
const std::vector<MusicPiece>& musicPieces();
// The piece a music number plays (index into musicPieces()).
uint32_t musicPieceOf(uint32_t musicNumber);

struct RenderedMusic {
    std::vector<int16_t> pcm;  // stereo frames
    uint32_t frames = 0;       // the length of the piece
    uint32_t loopStart = 0;    // frames; both 0: no loop
    uint32_t loopEnd = 0;      // frames, exclusive (the end of the piece when it loops)
};
RenderedMusic renderMusic(const MusicPiece& piece);

// Vorbis settings of the music sources.
inline constexpr uint32_t kMusicChannels = 2;
inline constexpr float kMusicQuality = 0.0f;

// The sound settings the data set carries: distance curves, directional curves, equaliser
// presets and reverb presets (one table of each, here).
struct SoundSettingTables {
    rSoundCurveSet curves;
    rSoundDirectionalSet directions;
    std::vector<rSoundEQ::cEQData> eqPresets;
    std::vector<rSoundReverb::cSoundReverbData> reverbPresets;
};
// Fills the tables; false when a table does not hold together.
bool makeSoundSettingTables(SoundSettingTables& tables);

// Writes every sound file. False (with the set's error) on failure.
bool generateSoundData(DataSet& set);

}  // namespace datagen
