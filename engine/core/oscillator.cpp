// JxOscillator's default state, set, and the table of update routines by kind (the routines
// themselves are the math code's, oscillator_update.cpp).
#include "engine/core/oscillator_update.h"
#include "engine/core/property_values.h"

namespace {

// Index = kind + 1; index 0 is "no routine".
constexpr JxOscillatorRoutine kRoutines[1 + kJxOscKindCount] = {
    nullptr, updateSawtooth, updateSquare, updateTriangle, updateSine, updateRandom,
};

}  // namespace

// Index 0 and anything past the table answer null, which run takes as no step.
JxOscillatorRoutine getOscillatorRoutine(uint32_t index) {
    return index < 1 + kJxOscKindCount ? kRoutines[index] : nullptr;
}

// run goes by `routine`, not `kind`, so this must follow a write to kind. Kind 3 gives index 4; a
// kind out of range gives 0.
void JxOscillator::selectRoutine() {
    routine = (kind >= 0 && kind < kJxOscKindCount) ? static_cast<uint32_t>(kind) + 1 : 0;
}

void JxOscillator::run(float dt) {
    if (JxOscillatorRoutine r = getOscillatorRoutine(routine)) r(*this, dt);
}

JxOscillator::JxOscillator() {
    base = 0.0f;
    value = 0.0f;
    amplitude = 1.0f;
    offset = 0.0f;
    period = 60.0f;
    frequency = 1.0f;
    time = 0.0f;
    if (kind != kJxOscSine) {
        kind = kJxOscSine;
        selectRoutine();
        value = 0.0f;
        time = 60.0f;
        work = 0.0f;
        run(0.0f);
    }
    enable = 1;
    envMode = 0;
    triggerMode = 0;
    envTime = 1.0f;
    work = 0.0f;
}

// With an unchanged kind no routine runs here, and the value stays at the base until the next run.
void JxOscillator::set(int32_t newKind, float newBase, float newAmplitude, float newFrequency) {
    amplitude = newAmplitude;
    base = newBase;
    value = newBase;
    offset = 0.0f;
    period = 60.0f;
    frequency = newFrequency;
    time = 0.0f;
    if (newKind != kind) {
        kind = newKind;
        selectRoutine();
        value = base;
        // Puts the phase (time / 60 x frequency) at 1, so outside trigger mode the step of 0 below
        // wraps to the start of a cycle: a sawtooth with base 10 and amplitude 2 begins at 12.
        time = 60.0f / frequency;
        work = 0.0f;
        run(0.0f);
    }
    enable = 1;
    envMode = 0;
    triggerMode = 0;
    envTime = 1.0f;
    work = 0.0f;
}
