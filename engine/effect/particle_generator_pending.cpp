// Neutral answers of the particle steps that are not built yet: each emits, moves, fades and
// places nothing, so a generator runs with its particles standing still.
#include "engine/effect/particle_generator.h"

// Path movers (later)
bool cParticleGenerator::stepPathResync(Particle*, MotionWork*, uint32_t) { return true; }
