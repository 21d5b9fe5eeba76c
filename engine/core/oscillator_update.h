// The update routines of JxOscillator, one per kind, and its trigger (one-shot) mode.
//
// Each routine advances the time by dt and sets offset and value (value = base + offset) from
// the phase time / period x frequency in [0, 1). At the end of a cycle the phase wraps, or,
// in trigger mode, the oscillator stops in its kind's end state with the finished flag set
// and time 0. An oscillator belongs to the thread that steps it.
#pragma once

#include "engine/core/property_values.h"

// Kind 0: from +amplitude down to -amplitude over a cycle; ends at -amplitude.
void updateSawtooth(JxOscillator& o, float dt);
// Kind 1: +amplitude from the wrap, -amplitude once the phase passes 0.5; ends at +amplitude.
void updateSquare(JxOscillator& o, float dt);
// Kind 2: +amplitude to -amplitude in the first half, back up in the second; ends at
// +amplitude.
void updateTriangle(JxOscillator& o, float dt);
// Kind 3: amplitude x the table sine of the phase; ends at the base (offset 0).
void updateSine(JxOscillator& o, float dt);
// Kind 4: a new uniform offset in [-amplitude, +amplitude] (run-time library random integer)
// at each wrap and each upward crossing of phase 0.5; ends on a new random offset.
void updateRandom(JxOscillator& o, float dt);

// Stores the trigger-mode flag. Turning it on moves the oscillator to its rest state at the
// end of a cycle: value = base, time = period / frequency, envelope progress 0, one step of 0
// through its routine, finished flag set.
void setTriggerMode(JxOscillator& o, bool on);
