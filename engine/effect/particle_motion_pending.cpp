// Neutral answer of the neighbour step the movers call before it is in: no particle collides.
#include "engine/effect/particle_generator.h"

// E
uint32_t cParticleGenerator::collideParticle(MotionWork*, const JxVector3&, const JxVector3&, JxVector3*, JxVector3*) {
    return 0;
}
