// The particle slot helpers the vertex builders share: LOD thinning of the live list and the
// draw-moment value of a pair of four-lane slots.
#include "engine/effect/particle.h"

namespace {

JxVector3* lerpLanes(JxVector3* out, const JxVector3& previous, const JxVector3& current, float t) {
    *out = {previous.x + (current.x - previous.x) * t, previous.y + (current.y - previous.y) * t,
            previous.z + (current.z - previous.z) * t, previous.w + (current.w - previous.w) * t};
    return out;
}

}  // namespace

JxVector3* Particle::lerpRotation(JxVector3* out, float t) const {
    return lerpLanes(out, mRotation[previousSlot()], mRotation[currentSlot()], t);
}

JxVector3* Particle::lerpDirection(JxVector3* out, float t) const {
    return lerpLanes(out, dir[previousSlot()], dir[currentSlot()], t);
}
