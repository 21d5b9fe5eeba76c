/*
 * Synthesizes tones, noise, effects and short pieces of music from small parameter sets, using its
 * own noise generator and sine so that a given spec or code sets the result. Signals are built as
 * mono doubles, shaped by envelopeGain, and turned into interleaved 16-bit samples by spread at
 * the very end. synthEffect derives a tone or noise spec from a number, and synthMusic mixes many
 * toneMono notes into one buffer. Random draws are consumed in a fixed order, so adding, removing
 * or moving one changes the output for existing seeds.
 */
#include "tools/audio/synth.h"

#include <algorithm>
#include <cmath>

namespace tools {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Equal-tempered ratios of the twelve semitones of one octave.
constexpr double kSemitoneRatio[12] = {
    1.0,
    1.0594630943592952646,
    1.1224620483093729814,
    1.1892071150027210667,
    1.2599210498948731648,
    1.3348398541700343648,
    1.4142135623730950488,
    1.4983070768766814988,
    1.5874010519681994748,
    1.6817928305074290861,
    1.7817974362806786095,
    1.8877486253633869932,
};

// Integer noise: xorshift32.
struct Random {
    // Must never be 0, since xorshift would then yield 0 forever; the constructor replaces a zero
    // seed.
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [-1, 1).
    double signedUnit() { return double(next() >> 8) / double(1u << 23) - 1.0; }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Spreads the bits of x so that neighbouring codes get unrelated settings. Each step can be
// undone, so different inputs keep different results; 0 stays 0.
uint32_t mixBits(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Gain of frame i out of n. Attack, decay and release are turned into whole frames, and the
// release is cut to the length of the sound.
double envelopeGain(const Envelope& e, size_t i, size_t n, uint32_t rate) {
    const double a = std::floor(double(e.attackSeconds) * rate);
    const double d = std::floor(double(e.decaySeconds) * rate);
    const double r = std::min(std::floor(double(e.releaseSeconds) * rate), double(n));
    const double s = std::clamp(double(e.sustainLevel), 0.0, 1.0);
    // Level without the release. An attack or decay of zero frames never enters its branch, so
    // neither division can be by zero.
    auto before = [&](double t) {
        if (t < a) return t / a;
        if (t < a + d) return 1.0 - (1.0 - s) * (t - a) / d;
        return s;
    };
    const double releaseStart = double(n) - r;
    const double t = double(i);
    if (t < releaseStart || r <= 0.0) return before(t);
    // Falls from the level reached when the release starts, so there is no jump even if that is
    // still in the attack. With n 100, r 40 and a level of 0.5 at frame 60, frame 80 gets 0.5 * 20
    // / 40 = 0.25.
    return before(releaseStart) * (double(n) - t) / r;
}

double waveValue(Waveform w, double phase) {
    // Keeps only the fraction, so any phase works, negative ones included.
    const double p = phase - std::floor(phase);
    switch (w) {
        case Waveform::Sine: return cycleSine(p);
        case Waveform::Square: return p < 0.5 ? 1.0 : -1.0;
        case Waveform::Saw: return 2.0 * p - 1.0;
        case Waveform::Triangle: return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
    }
    return 0.0;
}

int16_t toSample(double v) {
    // Rounds to nearest; 1.0 becomes 32767 and -1.0 becomes -32767. Louder values are clamped,
    // because converting an out-of-range double to int16_t is undefined.
    const double s = std::floor(v * 32767.0 + 0.5);
    return int16_t(std::clamp(s, -32768.0, 32767.0));
}

std::vector<int16_t> spread(const std::vector<double>& mono, uint32_t channels) {
    std::vector<int16_t> out(mono.size() * channels);
    for (size_t i = 0; i < mono.size(); ++i) {
        const int16_t s = toSample(mono[i]);
        for (uint32_t c = 0; c < channels; ++c) out[i * channels + c] = s;
    }
    return out;
}

std::vector<double> toneMono(const ToneSpec& spec, uint32_t rate) {
    const size_t n = framesFor(spec.seconds, rate);
    std::vector<double> out(n);
    double phase = 0.0, vibratoPhase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // Runs from 0 on the first frame to 1 on the last, so the glide ends exactly at endHz. A
        // single frame would divide by zero.
        const double t = n > 1 ? double(i) / double(n - 1) : 0.0;
        double f = spec.startHz + (double(spec.endHz) - spec.startHz) * t;
        if (spec.vibratoDepth != 0.0f)
            f *= 1.0 + double(spec.vibratoDepth) * cycleSine(vibratoPhase);
        out[i] = waveValue(spec.waveform, phase) * spec.amplitude *
                 envelopeGain(spec.envelope, i, n, rate);
        // Adding up the phase frame by frame lets the frequency change without a jump in the wave;
        // the wrap below keeps the value small and precise.
        phase += f / rate;
        phase -= std::floor(phase);
        vibratoPhase += double(spec.vibratoHz) / rate;
        vibratoPhase -= std::floor(vibratoPhase);
    }
    return out;
}

}  // namespace

// 0 is 55 Hz and each 12 semitones double it: 27 is ratio index 3 and two octaves, 55 * 1.1892 * 4
// = about 261.6 Hz.
double noteHz(uint32_t semitones) {
    double f = 55.0 * kSemitoneRatio[semitones % 12];
    for (uint32_t o = semitones / 12; o > 0; --o) f *= 2.0;
    return f;
}

double cycleSine(double phase) {
    double p = phase - std::floor(phase);  // [0, 1)
    if (p >= 0.5) p -= 1.0;                // [-0.5, 0.5)
    // Mirrors the outer quarters into the range where the series is accurate: 0.4 becomes 0.1,
    // which has the same sine.
    if (p > 0.25) p = 0.5 - p;
    else if (p < -0.25) p = -0.5 - p;      // [-0.25, 0.25]: sin(2 pi p) keeps its value
    const double x = kTwoPi * p;
    const double x2 = x * x;
    // Taylor series to x^21: error below 1e-15 on [-pi/2, pi/2].
    double s = 1.0 / 51090942171709440000.0;  // 1/21!
    // Evaluated from the highest power down, with the signs alternating; the odd power missing
    // from the terms comes from the final multiplication by x.
    s = s * x2 - 1.0 / 121645100408832000.0;  // 1/19!
    s = s * x2 + 1.0 / 355687428096000.0;     // 1/17!
    s = s * x2 - 1.0 / 1307674368000.0;       // 1/15!
    s = s * x2 + 1.0 / 6227020800.0;
    s = s * x2 - 1.0 / 39916800.0;
    s = s * x2 + 1.0 / 362880.0;
    s = s * x2 - 1.0 / 5040.0;
    s = s * x2 + 1.0 / 120.0;
    s = s * x2 - 1.0 / 6.0;
    s = s * x2 + 1.0;
    return s * x;
}

size_t framesFor(float seconds, uint32_t sampleRate) {
    // Written as a negation so that NaN also gives 0 frames.
    if (!(seconds > 0.0f)) return 0;
    return size_t(std::floor(double(seconds) * sampleRate + 0.5));
}

std::vector<int16_t> synthTone(const ToneSpec& spec, uint32_t sampleRate, uint32_t channels) {
    return spread(toneMono(spec, sampleRate), channels);
}

std::vector<int16_t> synthNoise(const NoiseSpec& spec, uint32_t sampleRate, uint32_t channels) {
    const size_t n = framesFor(spec.seconds, sampleRate);
    std::vector<double> out(n);
    Random random(spec.seed);
    const double wl = kTwoPi * spec.lowPassHz / sampleRate;
    const double wh = kTwoPi * spec.highPassHz / sampleRate;
    // One-pole filter factors. A 6000 Hz low-pass at 48000 Hz gives wl of about 0.785 and lowA of
    // about 0.44; a cutoff of 0 skips its filter below.
    const double lowA = wl / (1.0 + wl);
    const double highA = 1.0 / (1.0 + wh);
    double low = 0.0, high = 0.0, previous = 0.0, peak = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double v = random.signedUnit();
        if (spec.lowPassHz > 0.0f) {
            low += lowA * (v - low);
            v = low;
        }
        if (spec.highPassHz > 0.0f) {
            high = highA * (high + v - previous);
            previous = v;
            v = high;
        }
        out[i] = v;
        peak = std::max(peak, std::fabs(v));
    }
    // Filtering lowers the level by an amount that depends on the cutoffs, so the peak is scaled
    // to the amplitude before the envelope is applied. Without any signal the scale is 0, not a
    // division by zero.
    const double scale = peak > 0.0 ? spec.amplitude / peak : 0.0;
    for (size_t i = 0; i < n; ++i) out[i] *= scale * envelopeGain(spec.envelope, i, n, sampleRate);
    return spread(out, channels);
}

std::vector<int16_t> synthEffect(uint32_t code, uint32_t sampleRate, uint32_t channels) {
    static constexpr uint32_t kPentatonic[5] = {0, 2, 4, 7, 9};
    const uint32_t h = mixBits(code);
    const uint32_t kind = code % 5;
    // Kind, note and octave come from separate digits of the code, so 75 codes in a row differ in
    // at least one. Code 38 is kind 3, note index 2 and octave 1: 24 + 4 + 12 = 40 semitones.
    const uint32_t semitones = 24 + kPentatonic[(code / 5) % 5] + 12 * ((code / 25) % 3);
    const float seconds = 0.12f + 0.06f * float(h % 6);
    Envelope env;
    env.attackSeconds = 0.002f + 0.004f * float((h >> 3) % 3);
    env.decaySeconds = 0.03f + 0.02f * float((h >> 5) % 4);
    env.sustainLevel = 0.4f + 0.1f * float((h >> 7) % 5);
    // Taken from the length, so the fade always covers the last 40 percent, from 0.12 s up to 0.42
    // s sounds.
    env.releaseSeconds = seconds * 0.4f;
    if (kind == 4) {
        NoiseSpec noise;
        noise.seed = code + 1;
        noise.seconds = seconds;
        noise.amplitude = 0.6f;
        noise.lowPassHz = 500.0f + 500.0f * float((h >> 9) % 16);
        noise.highPassHz = ((h >> 13) & 1) ? 150.0f : 0.0f;
        noise.envelope = env;
        return synthNoise(noise, sampleRate, channels);
    }
    ToneSpec tone;
    tone.waveform = kind == 0 ? Waveform::Sine
                  : kind == 1 ? Waveform::Square
                  : kind == 2 ? Waveform::Saw
                              : Waveform::Triangle;
    tone.startHz = float(noteHz(semitones));
    // Sines glide up, saws glide down, the others hold; triangles warble.
    tone.endHz = kind == 0 ? tone.startHz * 1.5f : kind == 2 ? tone.startHz * 0.5f : tone.startHz;
    tone.seconds = seconds;
    tone.amplitude = kind == 1 || kind == 2 ? 0.35f : 0.6f;
    tone.vibratoHz = kind == 3 ? 6.0f + float((h >> 11) % 5) : 0.0f;
    tone.vibratoDepth = kind == 3 ? 0.03f : 0.0f;
    tone.envelope = env;
    return synthTone(tone, sampleRate, channels);
}

std::vector<int16_t> synthMusic(const MusicSpec& spec) {
    static constexpr uint32_t kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr uint32_t kProgressions[4][4] = {
        {0, 4, 5, 3}, {5, 3, 0, 4}, {0, 5, 3, 4}, {1, 4, 0, 5}};
    Random random(spec.seed * 2654435761u + 1);
    const uint32_t key = random.below(12);
    const uint32_t* progression = kProgressions[random.below(4)];
    const uint32_t rate = spec.sampleRate;
    // Four beats to the bar, with the half beat as the smallest step.
    const uint32_t halfBeats = spec.bars * 8;
    const size_t total = size_t(
        std::floor(double(spec.bars) * 4.0 * 60.0 / spec.beatsPerMinute * rate + 0.5));
    if (halfBeats == 0 || total == 0) return {};
    std::vector<double> mix(total, 0.0);
    auto frameAt = [&](uint32_t halfBeat) {
        // Positions are taken from the total rather than added up, so rounding can't pile up: a
        // note ends on the frame where the next begins, and the last one ends at total.
        return size_t(double(total) * halfBeat / halfBeats);
    };
    // Scale degree d (may exceed 6) as semitones above the key's A1-based root.
    auto degree = [&](uint32_t d) { return key + kMajor[d % 7] + 12 * (d / 7); };
    auto addNote = [&](const ToneSpec& base, uint32_t semitones, uint32_t fromHalf, uint32_t halves) {
        const size_t start = frameAt(fromHalf), end = frameAt(fromHalf + halves);
        ToneSpec t = base;
        t.startHz = t.endHz = float(noteHz(semitones));
        t.seconds = float(double(end - start) / rate);
        const std::vector<double> note = toneMono(t, rate);
        // The length went through a float and may round differently, so the end of the mix is
        // checked too.
        for (size_t i = 0; i < note.size() && start + i < total; ++i) mix[start + i] += note[i];
    };
    // Three pad notes, one bass and one lead sound together at most, so the sum peaks at (3 * 0.12
    // + 0.3 + 0.22) * a = 0.88 * a. The pitches and lengths left at 0 are filled in by addNote.
    const float a = spec.amplitude;
    ToneSpec pad{Waveform::Triangle, 0, 0, 0, 0.12f * a, 0, 0, {0.08f, 0.3f, 0.8f, 0.15f}};
    ToneSpec bass{Waveform::Triangle, 0, 0, 0, 0.3f * a, 0, 0, {0.005f, 0.1f, 0.6f, 0.05f}};
    ToneSpec lead{Waveform::Sine, 0, 0, 0, 0.22f * a, 5.0f, 0.004f, {0.01f, 0.05f, 0.6f, 0.04f}};
    for (uint32_t bar = 0; bar < spec.bars; ++bar) {
        const uint32_t root = progression[bar % 4];
        // Every other scale degree from the root gives a three-note chord, held for the whole bar.
        for (uint32_t k = 0; k < 3; ++k) addNote(pad, 24 + degree(root + 2 * k), bar * 8, 8);
        // The bass plays the root on each beat but the third, where it moves four degrees up, to
        // the fifth.
        for (uint32_t beat = 0; beat < 4; ++beat)
            addNote(bass, 12 + degree(root + (beat == 2 ? 4 : 0)), bar * 8 + beat * 2, 2);
        for (uint32_t half = 0; half < 8; ++half) {
            if (random.below(5) == 0) continue;  // rest
            // On the beat the lead picks a note of the chord; between beats it may take any of
            // seven degrees from the root.
            const uint32_t tone = half % 2 == 0 ? root + 2 * random.below(3) : root + random.below(7);
            addNote(lead, 36 + degree(tone), bar * 8 + half, 1);
        }
    }
    return spread(mix, spec.channels);
}

void mixInto(std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t atFrame,
             uint32_t channels) {
    const size_t offset = atFrame * channels;
    // Growing first keeps the loop in bounds; a gap between the old end and the offset is filled
    // with silence.
    if (a.size() < offset + b.size()) a.resize(offset + b.size(), 0);
    for (size_t i = 0; i < b.size(); ++i) {
        // Summed in 32 bits and then clamped, so 30000 + 10000 becomes 32767 and doesn't wrap to a
        // negative sample.
        const int32_t s = int32_t(a[offset + i]) + b[i];
        a[offset + i] = int16_t(std::clamp(s, -32768, 32767));
    }
}

}  // namespace tools
