// The path and orbit steps. Their evaluators (strip, polyline, curve and line paths, the orbit
// offset) are not built yet: a particle of these move types ends on its first step, so no
// particle of an unsupported type is drawn at a stale place.
#include "engine/effect/particle_generator.h"

bool cParticleGenerator::stepStrip(Particle*, MotionWork*, bool) { return false; }

bool cParticleGenerator::stepPolyline(Particle*, MotionWork*, bool) { return false; }

bool cParticleGenerator::stepCurve(Particle*, MotionWork*, bool) { return false; }

bool cParticleGenerator::stepLine(Particle*, MotionWork*, bool) { return false; }

bool cParticleGenerator::stepOrbitOffset(Particle*, MotionWork*, bool) { return false; }
