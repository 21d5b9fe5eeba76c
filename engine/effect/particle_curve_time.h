// The time at which a particle's keyed curves are read.
#pragma once

#include <cstdint>

class cParticleGenerator;
struct KeyCurve;
struct Particle;

// By the curve's time source: 0 and 5-7 the particle's age, 1 the generator's frame, 2 the
// owner's timer, 3 the owner's parent's timer (the owner's own without a parent), 4 the effect
// system's frame counter.
uint32_t particleCurveTime(const cParticleGenerator& g, const KeyCurve* curve, const Particle* p);
