// Neutral answers of the neighbour steps the movers and fades call before those steps are in:
// curve times read the particle's age and the generator's frame (the default time sources),
// and no particle collides.
#include "engine/effect/particle_generator.h"

// B
uint32_t cParticleManager::getCurveTime(const KeyCurve*, const Particle* p) const { return p->age; }
