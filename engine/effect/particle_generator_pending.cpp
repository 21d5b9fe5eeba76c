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

// B
void FadeEnvelope::shortenFrames(uint32_t) {}

// B
void FadeCycle::shortenFrames(uint32_t) {}

// D
void cParticleManager::initFadeEnvelope(Particle*, FadeEnvelope* f) { f->mValue = 1.0f; }

// D
void cParticleManager::initFadeKeyed(Particle*, FadeKeyed* f) { f->mValue = 1.0f; }

// D
void cParticleManager::initFadeDelayed(Particle*, FadeEnvelope* f) { f->mValue = 1.0f; }

// D
void cParticleGenerator::initParticleMotion(Particle*, MotionWork*, EmitContext*) {}

// D
void cParticleGenerator::moveFollow() {}

// D
void cParticleGenerator::moveAccel() {}

// D
void cParticleGenerator::moveDamped() {}

// D
void cParticleGenerator::moveStrip() {}

// D
void cParticleGenerator::movePolyline() {}

// D
void cParticleGenerator::moveCurve() {}

// D
void cParticleGenerator::moveLine() {}

// D
void cParticleGenerator::moveCustom() {}

// D
void cParticleGenerator::moveOrbit() {}

// D
void cParticleGenerator::moveAccelSimple() {}

// D
void cParticleGenerator::moveDampedSimple() {}

// D
void cParticleGenerator::moveOrbitSimple() {}

// D
bool cParticleGenerator::stepFollow(Particle*, MotionWork*, bool) { return true; }

// D
bool cParticleGenerator::stepCustom(Particle*, MotionWork*, bool) { return true; }

// D
void cParticleGenerator::resyncFree(Particle*, MotionWork*) {}

// D
void cParticleGenerator::resyncOrbit(Particle*, MotionWork*) {}

// D
void cParticleGenerator::fadeEnvelope() {}

// D
void cParticleGenerator::fadeKeyed() {}

// D
void cParticleGenerator::fadeDelayed() {}

// D
void cParticleGenerator::fadeCycle() {}

// F
uint32_t cParticleManager::updateViewCulling() { return 0; }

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
