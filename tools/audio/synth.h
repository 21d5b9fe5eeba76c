// Sound synthesis for the data generator: tones, filtered noise bursts, per-code sound effects and
// simple chord music, as interleaved 16-bit PCM.
//
// Everything is a pure function of its arguments: noise comes from an integer generator seeded
// by the caller, and the arithmetic uses only IEEE add, multiply, divide and floor (no libm
// transcendental functions), so the same arguments give the same samples on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

enum class Waveform : uint8_t { Sine, Square, Saw, Triangle };

// Linear attack-decay-sustain-release envelope. The release starts `releaseSeconds` before the end
// of the sound; attack and decay are cut short when the sound is too brief for them.
struct Envelope {
    float attackSeconds = 0.005f;
    float decaySeconds = 0.05f;
    float sustainLevel = 0.7f;  // 0..1
    float releaseSeconds = 0.05f;
};

struct ToneSpec {
    Waveform waveform = Waveform::Sine;
    float startHz = 440.0f;
    float endHz = 440.0f;  // frequency glides linearly from startHz to endHz
    float seconds = 0.25f;
    float amplitude = 0.5f;  // peak, 0..1 of full scale
    float vibratoHz = 0.0f;
    float vibratoDepth = 0.0f;  // fraction of the frequency
    Envelope envelope;
};

struct NoiseSpec {
    uint32_t seed = 1;
    float seconds = 0.2f;
    float amplitude = 0.5f;
    float lowPassHz = 4000.0f;  // one-pole low pass; 0 leaves it out
    float highPassHz = 0.0f;    // one-pole high pass; 0 leaves it out
    Envelope envelope;
};

// One voice of a chord progression.
struct MusicSpec {
    uint32_t seed = 1;          // picks the key, the progression and the melody
    uint32_t sampleRate = 48000;
    uint32_t channels = 2;
    uint32_t bars = 4;          // four beats each
    float beatsPerMinute = 120.0f;
    float amplitude = 0.5f;
};

// Deterministic sine of 2 pi x phase (phase in cycles, any value).
double cycleSine(double phase);

// Frequency of the note `semitones` above 55 Hz (A1), by table and doubling (no libm), so it is
// exact everywhere.
double noteHz(uint32_t semitones);

// Frames for `seconds` at `sampleRate` (rounded to nearest).
size_t framesFor(float seconds, uint32_t sampleRate);

std::vector<int16_t> synthTone(const ToneSpec& spec, uint32_t sampleRate, uint32_t channels);
std::vector<int16_t> synthNoise(const NoiseSpec& spec, uint32_t sampleRate, uint32_t channels);

// A short effect that differs by code: the code picks tone or noise, waveform, pitch, glide,
// length and envelope. Codes a few apart sound clearly different.
std::vector<int16_t> synthEffect(uint32_t code, uint32_t sampleRate, uint32_t channels);

// Chord music: bars x 4 beats of pad chords, a bass note per beat and a melody note per half
// beat, every note ending inside the piece, so playing it in a loop (start 0, end = its length)
// joins without a click. Length = round(bars x 4 x 60 / beatsPerMinute x sampleRate) frames.
std::vector<int16_t> synthMusic(const MusicSpec& spec);

// Mixes `b` into `a` (interleaved, same channel count), extending `a` as needed, with saturation.
void mixInto(std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t atFrame,
             uint32_t channels);

}  // namespace tools
