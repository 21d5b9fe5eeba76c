// Neutral answers of the particle steps that are not built yet: each emits, moves, fades and
// places nothing, so a generator runs with its particles standing still.
#include "engine/effect/particle_generator.h"


// Strip paths (later)
void cParticleGenerator::updateStripPath(bool) {}

// Strands (later)
void cParticleGenerator::initGeneratorStrand() {}

// Strands (later)
void cParticleGenerator::stepGeneratorStrand() {}

// Point chains (later)
void cParticleGenerator::shiftExtraPoints(const JxVector3&) {}

