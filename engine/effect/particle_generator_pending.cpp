// Neutral answers of the particle steps that are not built yet: each emits, moves, fades and
// places nothing, so a generator runs with its particles standing still.
#include "engine/effect/particle_generator.h"


// Point chains (later)
void cParticleGenerator::shiftExtraPoints(const JxVector3&) {}

