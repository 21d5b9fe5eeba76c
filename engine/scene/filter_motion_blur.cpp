/*
 * Draws the motion blur over the current frame in passes that feed each other. A weighted copy of
 * the frame goes to mpTempTexture, then a velocity map is filled from the camera's reprojection
 * and, with stretch blur on, from the units. The blur iterations read both, each on top of the
 * last one's result, and at reduced resolution a closing quad composites the outcome into the
 * output pass. The passes share constant slots that are overwritten as they go, so their order
 * matters, and the camera and plane slots are put back afterwards.
 */
#include "engine/scene/motion_blur_filter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_pass_log.h"

// The draw half of the motion-blur filter; its settings and work textures are in
// motion_blur_filter.cpp.

namespace {

constexpr float kPlaneEpsilon = 1.1920929e-7f;

struct V3 {
    float x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// cross(a, b) is the negative of cross(b, a), so the argument order chosen in viewVolumePlanes
// decides which side a plane faces.
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The vector is a row on the left, so translation sits in row 3 of the matrix and products read
// left to right.
void rowTimes(const float v[4], const JxMatrix44& m, float out[4]) {
    for (int k = 0; k < 4; ++k)
        out[k] = v[0] * m.m[0][k] + v[1] * m.m[1][k] + v[2] * m.m[2][k] + v[3] * m.m[3][k];
}

// A point q on the plane gives dot(n, q) + out[3] = 0, and the side the normal points to gives
// positive values. A normal shorter than kPlaneEpsilon, from corners that coincide or line up, is
// left unscaled rather than divided by nearly zero.
void writePlane(float out[4], V3 n, V3 corner) {
    const float len = std::sqrt(dot(n, n));
    if (len >= kPlaneEpsilon) n = {n.x / len, n.y / len, n.z / len};
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = -dot(n, corner);
}

// The object that last filled a slot, to put back after the draw.
struct SavedSlot {
    cDraw::ObjectSlot slot;
    void restore(cDraw& d, uint32_t index) const { d.setObjectSlot(index, slot.object, slot.value); }
};

}  // namespace

// Sums 1 + 1/2 + ... + 1/(n + 1), so n = 2 gives about 1.833. If n is the wrapped value of 0 - 1,
// n + 1 wraps back to 0 and the result is 0.
float uMotionBlurFilter::harmonicNorm(uint32_t n) {
    float h = 0.0f;
    for (uint32_t k = 1; k <= n + 1; ++k) h += 1.0f / float(k);
    return h;
}

void uMotionBlurFilter::viewVolumePlanes(const JxMatrix44& ivp, const JxMatrix44& proj,
                                         float depthLimit, float planes[6][4]) {
    // The limit lies in front of the eye: along -z for a right-handed projection (w = -z), along
    // +z for a left-handed one.
    const float zv[4] = {0.0f, 0.0f, proj.m[2][3] < 0.0f ? -depthLimit : depthLimit, 1.0f};
    float zc[4];
    // Projects the limit to find its clip depth. With a right-handed 0 to 1 projection, near 10
    // and far 10000, a limit of 100 gives z of about 90.09 and w = 100, so dz is about 0.90.
    rowTimes(zv, proj, zc);
    const float dz = zc[3] != 0.0f ? zc[2] / zc[3] : 0.0f;
    // Even indices lie at the limit's depth and odd ones at clip depth 0. Each even and odd pair
    // shares one screen corner, an order the plane table below depends on.
    const float clip[8][3] = {{1, 1, dz},  {1, 1, 0},  {-1, 1, dz},  {-1, 1, 0},
                              {1, -1, dz}, {1, -1, 0}, {-1, -1, dz}, {-1, -1, 0}};
    V3 k[8];
    for (int i = 0; i < 8; ++i) {
        const float c[4] = {clip[i][0], clip[i][1], clip[i][2], 1.0f};
        float p[4];
        rowTimes(c, ivp, p);
        // A corner with w at or below 0 keeps its undivided coordinates, which also avoids
        // dividing by zero.
        if (p[3] > 0.0f) p[0] /= p[3], p[1] /= p[3], p[2] /= p[3];
        k[i] = {p[0], p[1], p[2]};
    }
    // The sign of this term picks the winding that turns the normals into the volume: negative for
    // a standard right-handed projection, positive for a left-handed one. In both branches the
    // planes come in the order right, left, top, bottom, depth limit, clip depth 0.
    const bool flip = proj.m[2][2] < 0.0f;
    // Each plane: the normal and corner of either winding.
    if (flip) {
        writePlane(planes[0], cross(sub(k[1], k[4]), sub(k[0], k[4])), k[4]);
        writePlane(planes[1], cross(sub(k[3], k[2]), sub(k[6], k[2])), k[2]);
        writePlane(planes[2], cross(sub(k[1], k[0]), sub(k[2], k[0])), k[0]);
        writePlane(planes[3], cross(sub(k[5], k[6]), sub(k[4], k[6])), k[6]);
        writePlane(planes[4], cross(sub(k[2], k[0]), sub(k[4], k[0])), k[0]);
        writePlane(planes[5], cross(sub(k[3], k[5]), sub(k[1], k[5])), k[5]);
    } else {
        writePlane(planes[0], cross(sub(k[1], k[0]), sub(k[4], k[0])), k[0]);
        writePlane(planes[1], cross(sub(k[3], k[6]), sub(k[2], k[6])), k[6]);
        writePlane(planes[2], cross(sub(k[1], k[2]), sub(k[0], k[2])), k[2]);
        writePlane(planes[3], cross(sub(k[5], k[4]), sub(k[6], k[4])), k[4]);
        writePlane(planes[4], cross(sub(k[2], k[4]), sub(k[0], k[4])), k[4]);
        writePlane(planes[5], cross(sub(k[3], k[1]), sub(k[5], k[1])), k[1]);
    }
}

void uMotionBlurFilter::draw(cDraw* context) {
    drawLogged(context, nullptr);
}

// The early returns all come before any slot or state is touched, so they have nothing to restore.
// The depth limit test is negated so that a NaN is turned away too.
void uMotionBlurFilter::drawLogged(cDraw* context, FilterPassLog* log) {
    if (!context || !context->getScene()) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    if (!scene->mpDepthTexture || !scene->getPassResult(6) || !mpTempTexture) return;
    // A limit at or below 0 makes every constant infinite: nothing to draw.
    if (!(mDepthLimit > 0.0f) || !std::isfinite(mDepthLimit)) return;
    FilterPasses p(d, log);
    // Must be taken before the camera block is replaced below, or the restore at the end would put
    // back the new block.
    const SavedSlot camera{d.getObjectSlot(kSlotCamera)};
    // The reprojection reads the previous frame's matrices from the bound camera block.
    JxMatrix44 previous = JxMatrix44::identity();
    bool havePrevious = false;
    if (const float* b = d.getConstantBlock(kSlotCamera)) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) previous.m[r][c] = b[4 * r + c];
        havePrevious = true;
    }
    if (mCameraBlur) {
        // Three matrices of 16 floats, row by row: view-projection, view, projection. A missing
        // one is written as identity.
        if (float* b = d.newConstantBlock(kSlotCamera, 48)) {
            const JxMatrix44* mats[3] = {d.getViewProjMatrix(), d.getViewMatrix(), d.getProjMatrix()};
            for (int i = 0; i < 3; ++i)
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        b[16 * i + 4 * r + c] =
                            mats[i] ? mats[i]->m[r][c] : (r == c ? 1.0f : 0.0f);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) previous.m[r][c] = b[4 * r + c];
            havePrevious = true;
        }
    }
    applyDrawPass(d);
    filter::setScreenQuadDrawState(d);
    nDraw::Texture* frameCopy = scene->getPassResult(kFrameCopyPass);
    p.copyToTexture(frameCopy);

    const JxRect v = d.getViewport();
    uint32_t sw = 0, sh = 0;
    scene->getTargetSize(&sw, &sh);
    const JxPoint sceneSize{int32_t(sw), int32_t(sh)};
    const float invLimit = 1.0f / mDepthLimit;

    // The weighted source.
    d.pushTag(1, "MotionBlurSource");
    d.setScenePass(kSourcePass, false);
    d.setScenePassWord(kSourcePass, 0);
    if (float* b = p.constants(kSlotBlock, 4)) {
        b[0] = invLimit;
        // The bias is in the same units as the depth limit and is scaled with it: a bias of 5
        // under a limit of 100 becomes 0.05.
        b[1] = mFBDepthBias * invLimit;
        b[2] = mFBLimit;
        b[3] = mFBScale;
    }
    p.target(mpTempTexture);
    p.texture(kSlotSource, frameCopy);
    p.texture(kSlotDepth, scene->mpDepthTexture);
    p.technique(kShader, 0);
    p.slot(kSlotChoice, kEntrySource);
    p.states(filter::kSlotOpaqueBlend);
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    p.clearBorders(transparent);
    JxRect blurRect =
        filter2::scaledRect(v, mpTempTexture->getWidth(), mpTempTexture->getHeight(), sw, sh);
    // Absorbs a one-pixel rounding difference when the texture is about as tall as the scene: 719
    // against 720 becomes 720, while a half-size 360 stays.
    if (std::abs(blurRect.bottom - v.bottom) <= 1) blurRect.bottom = v.bottom;
    p.quadIn(blurRect, v, sceneSize);
    d.popTag();

    // Velocities: the camera's reprojection, then the units.
    d.pushTag(32, "Velocity");
    if (float* b = p.constants(kSlotBlock, 20)) {
        b[0] = invLimit;
        b[1] = mFBDepthBias * invLimit;
        b[2] = mFBLimit;
        b[3] = 4.0f * mFBScale;
        const JxMatrix44* ivp = d.getInvViewProjMatrix();
        const JxMatrix44 inv = ivp ? *ivp : JxMatrix44::identity();
        const JxMatrix44* vp = d.getViewProjMatrix();
        // Without previous matrices the current view-projection stands in, so the product below is
        // close to identity and the camera contributes no movement.
        const JxMatrix44 prev = havePrevious ? previous : (vp ? *vp : JxMatrix44::identity());
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float s = 0.0f;
                // Inverse first, then previous: a row vector in current clip space goes to world
                // space and on to the previous clip space.
                for (int k = 0; k < 4; ++k) s += inv.m[r][k] * prev.m[k][c];
                b[4 + 4 * r + c] = s;
            }
    }
    d.setScenePass(kVelocityDrawPass, false);
    d.setScenePassWord(kVelocityDrawPass, 0);
    nDraw::DepthStencilView* velocityDepth =
        mpTempDepthTexture ? mpTempDepthTexture->getDepthStencilView(0)
                           : scene->getDepthSurface(kOutputPass);
    p.target(mpVelocityMap, 0, velocityDepth);
    p.technique(kShader, 1);
    p.texture(kSlotDepth, scene->mpDepthTexture);
    p.slot(kSlotChoice, kEntryVelocity);
    p.states(filter::kSlotOpaqueBlend);
    d.setDepthStencilStateFromSlot(422);
    const JxRect velocityRect =
        mpVelocityMap ? filter2::scaledRect(v, mpVelocityMap->getWidth(), mpVelocityMap->getHeight(),
                                            sw, sh)
                      : v;
    p.quadIn(velocityRect, v, sceneSize);
    // Replaces the reprojection constants with the units' own, so it has to follow the camera
    // quad.
    if (float* b = p.constants(kSlotBlock, 4)) {
        b[0] = invLimit;
        b[1] = mSBDepthBias * invLimit;
        b[2] = mOBLimit;
        b[3] = mSBScale;
    }
    if (mStretchBlur) {
        const SavedSlot planes{d.getObjectSlot(kSlotPlanes)};
        const JxMatrix44* ivp = d.getInvViewProjMatrix();
        const JxMatrix44* proj = d.getProjMatrix();
        // If a matrix or the block is missing, the units are still drawn, with whatever the planes
        // slot already held.
        if (ivp && proj)
            if (float* b = d.newConstantBlock(kSlotPlanes, 24)) {
                float pl[6][4];
                viewVolumePlanes(*ivp, *proj, mDepthLimit, pl);
                for (int i = 0; i < 6; ++i)
                    for (int k = 0; k < 4; ++k) b[4 * i + k] = pl[i][k];
            }
        if (sUnit* units = sUnit::getInstance()) units->drawUnits(&d);
        planes.restore(d, kSlotPlanes);
    }
    d.popTag();

    // The blur iterations.
    const uint32_t iterations = feedbackIterations();
    // For 0 iterations the argument wraps and the norm is 0, but the loop that divides by it does
    // not run.
    const float norm = harmonicNorm(iterations - 1);
    const bool reduced = mAppliedResolution != 0 && mAppliedResolution != -1;
    d.pushState(false);
    nDraw::Texture* last = mpTempTexture;
    for (uint32_t j = 0; j < iterations; ++j) {
        // Later iterations weigh less, and the weights sum to 0.25. With 3 iterations the norm is
        // about 1.833 and they are about 0.136, 0.068 and 0.045.
        if (float* b = p.constants(kSlotBlock, 4, true)) b[3] = 0.25f / (float(j + 1) * norm);
        p.texture(kSlotVelocity, mpVelocityMap);
        p.technique(kShader, 0);
        p.slot(kSlotChoice, blurEntryOf(mSampleLevel, mMedianBlur));
        if (reduced) {
            p.slot(kSlotResolution, 1599);
            p.states(filter::kSlotOpaqueBlend);
            // The two textures swap roles each turn so that none is read while being written:
            // after 3 iterations the result is in mpBlurTempTexture. Both use blurRect, which was
            // scaled to mpTempTexture, so their sizes have to match.
            nDraw::Texture* to = (j & 1) == 0 ? mpBlurTempTexture : mpTempTexture;
            nDraw::Texture* from = (j & 1) == 0 ? mpTempTexture : mpBlurTempTexture;
            p.target(to);
            p.texture(kSlotSource, from);
            const JxPoint size{int32_t(mpBlurTempTexture ? mpBlurTempTexture->getWidth() : 1),
                               int32_t(mpBlurTempTexture ? mpBlurTempTexture->getHeight() : 1)};
            p.quadIn(blurRect, blurRect, size);
            last = to;
        } else {
            p.slot(kSlotResolution, 1598);
            // The first iteration reads the weighted source; later ones need mpTempTexture
            // refreshed before it is sampled.
            if (j > 0) p.copyToTexture(mpTempTexture);
            p.texture(kSlotSource, mpTempTexture);
            p.states(filter::kSlotOpaqueBlend);
            p.quadIn(v, v, sceneSize);
        }
    }
    if (reduced) {
        // Drops the state left by the loop and opens a new level, so the final pop balances on
        // both paths.
        d.popState(false);
        d.pushState(false);
        p.targetView(scene->getTargetSurface(kOutputPass, 0), scene->getDepthSurface(kOutputPass));
        p.texture(kSlotSource, last);
        p.states(400);
        p.slot(kSlotChoice, kEntryComposite);
        p.technique(kShader, 0);
        p.quadIn(v, v, sceneSize);
    }
    d.popState(false);
    camera.restore(d, kSlotCamera);
}
