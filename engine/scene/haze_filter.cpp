/*
 * Redraws the picture already in the render target with drifting noise, using a depth and a height
 * range. Data goes round in a loop: draw stores the camera's eye position, the next move feeds it
 * with the frame time into the noise offset, and the following draw packs that offset into the
 * shader's constant block.
 */
#include "engine/scene/haze_filter.h"

#include <algorithm>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/volume_noise_filter.h"

JX_DEFINE_CLASS(uHazeFilter, uFilter, 0);

namespace {

// Gives the factor for which (x - start) * factor runs from 0 to 1 over the range. 1000 to 30000
// gives 1/29000, and a falling range keeps its sign: 100 to 0 gives -0.01. Equal bounds give 0
// instead of dividing by zero.
float hazeReciprocal(float start, float end) {
    return end == start ? 0.0f : 1.0f / (end - start);
}

}  // namespace

uHazeFilter::uHazeFilter() {
    mPriority = kDefaultPriority;
    mpVolumeNoiseTexture = volume_noise::requestNoiseTexture();
}

// Code that stores a texture in mpHazeSrc must hand over a reference with it, because nothing here
// adds one before this release.
uHazeFilter::~uHazeFilter() {
    if (mpSpareTexture) mpSpareTexture->release();
    mpSpareTexture = nullptr;
    if (mpVolumeNoiseTexture) mpVolumeNoiseTexture->release();
    mpVolumeNoiseTexture = nullptr;
    if (mpHazeSrc) mpHazeSrc->release();
    mpHazeSrc = nullptr;
}

void uHazeFilter::move() {
    // With the default direction and speed, a frame time of 2 takes the y offset from 0 to -0.01.
    driftVolumeNoise({&mUVWOffset, &mDirection, &mLastEyePosition, &mEyePosition, mSpeed, mMoveScale},
                     mDeltaTime);
}

void uHazeFilter::fillBlock(float b[kBlockFloats]) const {
    b[0] = mDepthStart;
    b[1] = hazeReciprocal(mDepthStart, mDepthEnd);
    b[2] = mHeightStart;
    b[3] = hazeReciprocal(mHeightStart, mHeightEnd);
    b[4] = mUVWOffset.x;
    b[5] = mUVWOffset.y;
    b[6] = mUVWOffset.z;
    b[7] = mNoiseTexScale;
    b[8] = mHazeScale;
    // Runs after all nine entries are written: a NaN or infinite entry becomes 0 and the others
    // stay as they are.
    filter::zeroNonFinite(b, kBlockFloats);
}

void uHazeFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    // The scene's pass table names no result for the depth pass nor the size pass: the scene's
    // readable depth texture and its target size stand in for them.
    nDraw::Texture* depth = scene->getPassResult(kDepthPass);
    if (!depth) depth = scene->mpDepthTexture;
    if (!depth) return;
    // The early returns come before this push, so each push meets its pop.
    d.pushState(false);
    filter::setScreenQuadDrawState(d);
    applyDrawPass(d);
    nDraw::Texture* copy = scene->getPassResult(kCopyPass);
    // The quad overwrites the target while its shader reads the picture, so the picture is copied
    // out first.
    if (copy) d.copyTargetToTexture(copy, 0, 0);
    const JxPoint z = filter::scenePassSize(*scene, kSizePass);
    d.setTechnique(kShader, 0);
    d.setSlotDefault(kSlotChoice, mInvSrc ? kChoiceInverted : kChoicePlain);
    if (mSrcZ) {
        // Written after the plain or inverted choice, so depth wins when both switches are on.
        d.setSlotDefault(kSlotChoice, kChoiceFromDepth);
        d.setTextureSlot(kSlotDepth, depth);
    } else {
        d.setTextureSlot(kSlotSource, mpHazeSrc ? mpHazeSrc->getTexture() : nullptr);
    }
    d.setTextureSlot(kSlotNoise, mpVolumeNoiseTexture ? mpVolumeNoiseTexture->getTexture() : nullptr);
    if (float* b = d.newConstantBlock(kSlotBlock, kBlockFloats)) fillBlock(b);
    d.setTextureSlot(kSlotPicture, copy);
    const JxRect v = d.getViewport();
    filter::setOpaqueBlend(d);
    filter::setFullScreenState(d);
    d.setViewport(v.left, v.top, v.right, v.bottom);
    // The viewport is also the source rectangle, measured against size z: a left edge of 16 in a
    // width of 128 starts u at 0.125.
    filter::drawFilterQuad(d, v, z);
    // Without a camera matrix the previous eye position stays for the next move.
    if (const JxMatrix44* camera = d.getCameraMatrix())
        mEyePosition = {camera->m[3][0], camera->m[3][1], camera->m[3][2], 0.0f};
    d.popState(false);
}

void uHazeFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("Volume Noise", kJxPropGroup, 6);
    JxProperty noise;
    noise.initCustom(this, "mpVolumeNoiseTexture", "resource", &mpVolumeNoiseTexture, 0, 0);
    list->addProperty(noise);
    JxProperty source;
    source.initCustom(this, "mpHazeSrc", "resource", &mpHazeSrc, 0, 0);
    list->addProperty(source);
    list->addVariable(this, "mNoiseTexScale", kJxPropF32, &mNoiseTexScale, 0);
    list->addVariable(this, "mInvSrc", kJxPropBool, &mInvSrc, 0);
    list->addVariable(this, "mHazeScale", kJxPropF32, &mHazeScale, 0);
    list->addVariable(this, "mUVWOffset", kJxPropVector3, &mUVWOffset, 1);
    list->addVariable(this, "mDirection", kJxPropVector4, &mDirection, 0);
    list->addVariable(this, "mSpeed", kJxPropF32, &mSpeed, 0);
    list->addVariable(this, "mMoveScale", kJxPropF32, &mMoveScale, 0);
    list->addMarker("Depth&Height", kJxPropGroup, 6);
    list->addVariable(this, "mSrcZ", kJxPropBool, &mSrcZ, 0);
    list->addMarker("Depth", kJxPropGroup, 6);
    list->addVariable(this, "mDepthStart", kJxPropF32, &mDepthStart, 0);
    list->addVariable(this, "mDepthEnd", kJxPropF32, &mDepthEnd, 0);
    list->addMarker("Height", kJxPropGroup, 6);
    list->addVariable(this, "mHeightStart", kJxPropF32, &mHeightStart, 0);
    list->addVariable(this, "mHeightEnd", kJxPropF32, &mHeightEnd, 0);
}
