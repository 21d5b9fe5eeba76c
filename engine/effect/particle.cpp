#include "engine/effect/particle.h"

JxVector3 Particle::lerpPosition(float t) const {
    const JxVector3& a = previous();
    const JxVector3& b = current();
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
