// Neutral answers of the particle steps that are not built yet: each emits, moves, fades and
// places nothing, so a generator runs with its particles standing still.
#include "engine/effect/particle_generator.h"

// B
void cParticleManager::chooseSeed() { mRandomA = mRandomB = mSeed & 0xFFFF; }

// B
cResource* cParticleManager::getSoundRequest() { return nullptr; }

// B
void cParticleManager::updateDrawRange() {}

// B
void cParticleGenerator::resetEmission() {}

// B
uint32_t cParticleGenerator::emitCount() { return 0; }

// B
uint32_t cParticleGenerator::emitOnce() { return 0; }

// B
bool cParticleGenerator::updateEmitDirection() { return false; }

// B
void EmitDirection::update(const uint8_t*, const uEffectJoint*) {}

// B
float evalFourPointCurve(const uint8_t*, float) { return 0.0f; }


// Strip paths (later)
void cParticleGenerator::updateStripPath(bool) {}

// Strands (later)
void cParticleGenerator::initGeneratorStrand() {}

// Strands (later)
void cParticleGenerator::stepGeneratorStrand() {}

// Point chains (later)
void cParticleGenerator::shiftExtraPoints(const JxVector3&) {}

// Path movers (later)
bool cParticleGenerator::stepPathResync(Particle*, MotionWork*, uint32_t) { return true; }
