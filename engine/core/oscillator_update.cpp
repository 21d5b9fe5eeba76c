/*
 * Steps an oscillator through its cycle and turns the phase into an offset by one of five wave
 * shapes. Each routine first calls advance, which moves the time and settles a wrap or a one-shot
 * end, then writes its result through setOffset. The state is kept in the oscillator, apart from
 * the generator behind jxCrtRand.
 */
#include "engine/core/oscillator_update.h"

#include "engine/core/jx_math.h"

namespace {

enum class Step { kRunning, kWrapped, kEnded };

// Common start of every routine: time += dt, phase = time / period x frequency; at phase 1
// either the one-shot ends (finished, time 0) or the phase wraps.
Step advance(JxOscillator& o, float dt, float& phase) {
    o.time += dt;
    phase = o.time / o.period * o.frequency;
    if (phase >= 1.0f) {
        if (o.triggerMode) {
            o.finished = 1;
            o.time = 0.0f;
            // The phase is left at 1 or above here, so a routine must not compute an offset from
            // it.
            return Step::kEnded;
        }
        phase -= 1.0f;
        // Re-bases the time to the wrapped phase: with period 60 and frequency 1, time 75 gives
        // phase 1.25, then 0.25 and time 15.
        o.time = o.period * phase / o.frequency;
        return Step::kWrapped;
    }
    return Step::kRunning;
}

void setOffset(JxOscillator& o, float offset) {
    o.offset = offset;
    o.value = o.base + offset;
}

float randomOffset(float amplitude) {
    return amplitude * (static_cast<float>(jxCrtRand()) * 6.1037019e-5f - 1.0f);
}

}  // namespace

void updateSawtooth(JxOscillator& o, float dt) {
    float phase;
    if (advance(o, dt, phase) == Step::kEnded) return setOffset(o, -o.amplitude);
    setOffset(o, o.amplitude - 2.0f * o.amplitude * phase);
}

void updateSquare(JxOscillator& o, float dt) {
    float phase;
    const Step step = advance(o, dt, phase);
    if (step == Step::kEnded || step == Step::kWrapped) return setOffset(o, o.amplitude);
    // Up to and including phase 0.5 the offset is kept, so before the first wrap it is whatever
    // was there.
    setOffset(o, phase > 0.5f ? -o.amplitude : o.offset);
}

void updateTriangle(JxOscillator& o, float dt) {
    float phase;
    if (advance(o, dt, phase) == Step::kEnded) return setOffset(o, o.amplitude);
    if (phase < 0.5f)
        setOffset(o, o.amplitude - 4.0f * o.amplitude * phase);
    else
        setOffset(o, 4.0f * o.amplitude * (phase - 0.5f) - o.amplitude);
}

void updateSine(JxOscillator& o, float dt) {
    float phase;
    if (advance(o, dt, phase) == Step::kEnded) return setOffset(o, 0.0f);
    setOffset(o, o.amplitude * tableSin(phase * kJxTwoPi));
}

void updateRandom(JxOscillator& o, float dt) {
    // Must be taken before advance changes the time, or the crossing of 0.5 could not be seen.
    const float before = o.time / o.period * o.frequency;
    float phase;
    const Step step = advance(o, dt, phase);
    if (step != Step::kRunning || (phase >= 0.5f && before < 0.5f))
        return setOffset(o, randomOffset(o.amplitude));
    setOffset(o, o.offset);
}

void setTriggerMode(JxOscillator& o, bool on) {
    o.triggerMode = on ? 1 : 0;
    if (!on) return;
    o.value = o.base;
    o.time = o.period / o.frequency;
    o.work = 0.0f;
    // The flag is already on and the phase is 1, so this step ends the cycle instead of wrapping.
    o.run(0.0f);
    o.finished = 1;
}
