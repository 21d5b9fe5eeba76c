/*
 * Decides whether a particle manager runs this frame, from what the cameras see of its bound and
 * from the owner's cull mode. isCulledInView tests one viewport; updateViewCulling combines the
 * viewports in the owner's view mask, sets or clears kStateRunning and answers a code for the
 * caller. The codes are 0 for seen or not acted on, 1 for paused, 2 and 3 for culled in those
 * modes, and 4 for running without a view test.
 */
#include "engine/core/property_values.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_manager.h"
#include "engine/render/camera_system.h"

namespace {

// The owner's view-culling mode (its boundary type), the pause its own boundary test asks for
// (1 when the boundary state is 1), and whether it skips view tests this frame (its first
// frame, before any boundary state exists).
uint32_t ownerCullMode(const uEffect* owner) { return owner->getBoundaryType(); }
uint32_t ownerPauseMode(const uEffect* owner) { return owner->getBoundaryState(); }
bool ownerSkipsViewCulling(const uEffect* owner) { return (owner->mControl & uBaseEffect::kFirstFrame) != 0; }

}  // namespace

bool cParticleManager::isCulledInView(uint32_t viewport) const {
    sCamera* cameras = sCamera::getInstance();
    const uint32_t shape = getCullShape();
    const JxVector3 p = mpJoint->getPosition();
    const float s = mpJoint->mMaxScale;
    // The distance test can cull by itself, before the shapes are tried, and ignores the joint's
    // scale.
    if (shape & 4) {
        JxVector3 eye;
        if (cameras && cameras->getViewportCameraPosition(viewport, &eye)) {
            const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
            if (dx * dx + dy * dy + dz * dz > mBoundDistSq) return true;
        }
    }
    if ((shape & 1) && cameras) {
        const JxVector4 sphere{p.x, p.y, p.z, mBoundRadius * s};
        if (cameras->isSphereInViewport(viewport, &sphere)) return false;
    }
    if ((shape & 2) && cameras) {
        JxAABB box;
        box.min = {p.x + mBoundMin.x * s, p.y + mBoundMin.y * s, p.z + mBoundMin.z * s, 0.0f};
        box.max = {p.x + mBoundMax.x * s, p.y + mBoundMax.y * s, p.z + mBoundMax.z * s, 0.0f};
        if (cameras->isBoxInViewport(viewport, &box)) return false;
    }
    // With a sphere or box asked for, no test has accepted it by now, so it is culled; the same
    // holds without a camera system. A pure distance shape (4) within range is kept.
    return (shape & 3) != 0;
}

uint32_t cParticleManager::updateViewCulling() {
    const uint32_t cullMode = ownerCullMode(mpOwner);
    // An ending manager must keep running to finish, unless kKindHold lets it be paused.
    const bool mayPause = !(mStateFlags & kStateEnding) || (mKindWord & kKindHold);
    if (getCullShape() && cullMode && !ownerSkipsViewCulling(mpOwner)) {
        sCamera* cameras = sCamera::getInstance();
        const uint32_t views = mpOwner->getDrawView();
        // Starts as culled, so a mask that names no viewport with a camera counts as unseen. One
        // viewport that sees the bound ends the loop.
        bool culled = true;
        for (uint32_t v = 0; v < sCamera::kViewportCount && culled; ++v) {
            JxVector3 eye;
            if (!(views & (1u << v)) || !cameras || !cameras->getViewportCameraPosition(v, &eye)) continue;
            if (!isCulledInView(v)) culled = false;
        }
        switch (cullMode) {
        case 1:
            if (culled && mayPause) {
                mStateFlags &= ~kStateRunning;
                return 1;
            }
            mStateFlags |= kStateRunning;
            return 0;
        case 2:
            mStateFlags |= kStateRunning;
            return culled ? 2 : 0;
        case 3:
            mStateFlags |= kStateRunning;
            return culled ? 3 : 0;
        // Other modes leave the running bit as it was.
        default:
            return 0;
        }
    }
    if (ownerPauseMode(mpOwner) == 1 && mayPause) {
        mStateFlags &= ~kStateRunning;
        return 1;
    }
    mStateFlags |= kStateRunning;
    return 4;
}
