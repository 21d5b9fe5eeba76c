/*
 * Draws drifting noise from a 3D texture over the screen, and keeps the state for two filters that
 * use such noise. Each filter requests the texture when built and gives it back when destroyed.
 * Its move() turns the eye's travel and a steady direction into a texture offset through one
 * shared step. For the volume noise, draw() passes that offset to the shader and then records the
 * eye position, which the next move() compares with the one before.
 */
#include "engine/scene/volume_noise_filter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/framework/resource_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(uVolumeNoiseFilter, uFilter, 0);
JX_DEFINE_CLASS(uNoiseFogFilter, uFilter, 0);

namespace volume_noise {

// The caller owns the returned reference and must release it, as both destructors do. A non-null
// result was loaded and was a 3D texture when checked; null also covers a missing resource system,
// so filters can be built without one.
rTexture* requestNoiseTexture() {
    sResource* resources = sResource::getInstance();
    if (!resources) return nullptr;
    cResource* r = resources->getResource(&rTexture::DTI, kTexturePath, sResource::kLoadNow);
    if (!r) return nullptr;
    // A missing file, or a texture that is not a volume, leaves the input unbound.
    const nDraw::Texture* t = r->isLoaded() ? static_cast<rTexture*>(r)->getTexture() : nullptr;
    // The reference has to be given back here, because a caller that receives null has nothing
    // left to release.
    if (!t || t->getKind() != nDraw::Texture::kKind3D) {
        r->release();
        return nullptr;
    }
    return static_cast<rTexture*>(r);
}

}  // namespace volume_noise

// Advances x, y and z separately. The wrap drops the excess: with a still eye, direction 1, speed
// 0.5 and dt 1, an offset of 0.8 reaches 1.3 and becomes -1, then -0.5 on the next call.
void driftVolumeNoise(const volume_noise::Drift& s, float dt) {
    // Indexing from x relies on x, y and z being adjacent floats; the w of the direction is never
    // read.
    float* offset = &s.offset->x;
    const float* direction = &s.direction->x;
    const float* eye = &s.eye->x;
    float* last = &s.lastEye->x;
    for (int a = 0; a < 3; ++a) {
        offset[a] += (eye[a] - last[a]) * volume_noise::kMoveFactor * s.moveScale * dt;
        offset[a] += direction[a] * s.speed * dt;
        if (offset[a] > 1.0f) offset[a] = -1.0f;
        // A value just wrapped to -1 by the line above is not below -1, so it stays there; exactly
        // 1 or -1 is in range.
        if (offset[a] < -1.0f) offset[a] = 1.0f;
        // A value that is not a number never comes back into range: it starts again.
        if (!std::isfinite(offset[a])) offset[a] = 0.0f;
        // Updated even when moveScale is 0, so raising the scale later does not add all the travel
        // made in the meantime.
        last[a] = eye[a];
    }
    s.lastEye->w = 0.0f;
}

// ---- volume noise ------------------------------------------------------------------------------

uVolumeNoiseFilter::uVolumeNoiseFilter() {
    mPriority = kDefaultPriority;
    mpVolumeNoiseTexture = volume_noise::requestNoiseTexture();
}

uVolumeNoiseFilter::~uVolumeNoiseFilter() {
    if (mpVolumeNoiseTexture) mpVolumeNoiseTexture->release();
    mpVolumeNoiseTexture = nullptr;
}

void uVolumeNoiseFilter::move() {
    // The initialiser is positional: the last eye position goes before the current one, which is
    // the value stored by the latest draw().
    driftVolumeNoise({&mUVWOffset, &mDirection, &mLastEyePosition, &mEyePosition, mSpeed, mMoveScale},
                     mDeltaTime);
}

// The type is a plain number open to the property list, so unlisted values must be handled too: 2
// or 7, for example, gives the additive entry.
uint32_t uVolumeNoiseFilter::blendEntryOf(uint32_t type) {
    switch (type) {
        case 0: return kBlendOpaque;
        case 1: return kBlendAlpha;
        case 3: return kBlendMultiply;
        default: return kBlendAdd;
    }
}

// Writes sixteen floats, so b must have room for them. The four places without a setting are
// zeroed, so nothing previously in the buffer remains.
void uVolumeNoiseFilter::fillBlock(float* b) const {
    b[0] = mColor.x, b[1] = mColor.y, b[2] = mColor.z, b[3] = mColor.w;
    b[4] = mUVWOffset.x, b[5] = mUVWOffset.y, b[6] = mUVWOffset.z, b[7] = mTexScale;
    b[8] = mBias, b[9] = mDepthCenter, b[10] = 0.0f, b[11] = 0.0f;
    b[12] = mEaseCurve.a, b[13] = mEaseCurve.b, b[14] = 0.0f, b[15] = 0.0f;
}

void uVolumeNoiseFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    filter::setScreenQuadDrawState(d);
    applyDrawPass(d);
    d.setTextureSlot(kSlotSource, scene->getPassResult(kSourcePass));
    nDraw::Texture* depth = scene->getPassResult(kSecondPass);
    // Without a result from the second pass, the scene's own depth texture takes its place.
    d.setTextureSlot(kSlotSecond, depth ? depth : scene->mpDepthTexture);
    d.setTextureSlot(kSlotVolume, mpVolumeNoiseTexture ? mpVolumeNoiseTexture->getTexture() : nullptr);
    const JxPoint z = filter::scenePassSize(*scene, kSizePass);
    // Read before the state is pushed, then set again inside the pass, so the quad covers the area
    // the caller had chosen.
    const JxRect v = d.getViewport();
    // The noise's own pass around the quad (the inputs above stay bound): its function of the
    // filter shader, its block, the blend of mBlendStateType and the full-screen state.
    d.pushState(false);
    d.setTechnique(kShader, 0);
    d.setSlotDefault(kSlotChoice, kChoiceNoise);
    // If no block can be had, filling is skipped but the quad is still drawn.
    if (float* b = d.newConstantBlock(kSlotBlock, kBlockFloats)) fillBlock(b);
    filter::setFullScreenState(d);
    // Comes after the full-screen state so that the blend chosen by type is the last one set.
    d.setBlendStateFromSlot(blendEntryOf(mBlendStateType));
    d.setBlendFactor(0xFFFFFFFFu);
    d.setViewport(v.left, v.top, v.right, v.bottom);
    filter::drawFilterQuad(d, v, z);
    d.popState(false);
    // Without an eye position the old one is kept, so the next move() sees no new travel and only
    // the steady drift continues.
    if (const float* eye = d.getEyePosition()) mEyePosition = {eye[0], eye[1], eye[2], 0.0f};
}

// The entries refer to the members by address, and a marker heads the entries added after it, so
// the order of the calls decides the grouping.
void uVolumeNoiseFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("Volume Noise", kJxPropGroup, 6);
    list->addVariable(this, "mBlendStateType", kJxPropU32, &mBlendStateType, 0);
    JxProperty texture;
    texture.initCustom(this, "mpVolumeNoiseTexture", "resource", &mpVolumeNoiseTexture, 0, 0);
    list->addProperty(texture);
    list->addVariable(this, "mColor", kJxPropVector4, &mColor, 0);
    list->addVariable(this, "mTexScale", kJxPropF32, &mTexScale, 0);
    list->addVariable(this, "mBias", kJxPropF32, &mBias, 0);
    list->addVariable(this, "mEaseCurve", kJxPropEaseCurve, &mEaseCurve, 0);
    list->addVariable(this, "mDepthCenter", kJxPropF32, &mDepthCenter, 0);
    list->addVariable(this, "mUVWOffset", kJxPropVector3, &mUVWOffset, 1);
    list->addVariable(this, "mDirection", kJxPropVector4, &mDirection, 0);
    list->addVariable(this, "mSpeed", kJxPropF32, &mSpeed, 0);
    list->addVariable(this, "mMoveScale", kJxPropF32, &mMoveScale, 0);
}

// ---- noise fog ---------------------------------------------------------------------------------

uNoiseFogFilter::uNoiseFogFilter() {
    mPriority = kDefaultPriority;
    mpVolumeNoiseTexture = volume_noise::requestNoiseTexture();
}

uNoiseFogFilter::~uNoiseFogFilter() {
    if (mpVolumeNoiseTexture) mpVolumeNoiseTexture->release();
    mpVolumeNoiseTexture = nullptr;
}

// The same step as the volume noise, but on this object's own offset and eye positions, so the two
// filters drift independently.
void uNoiseFogFilter::move() {
    driftVolumeNoise({&mUVWOffset, &mDirection, &mLastEyePosition, &mEyePosition, mSpeed, mMoveScale},
                     mDeltaTime);
}

// Has no blend type or ease curve; start and end pairs for depth and height follow under their own
// markers.
void uNoiseFogFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("Volume Noise", kJxPropGroup, 6);
    JxProperty texture;
    texture.initCustom(this, "mpVolumeNoiseTexture", "resource", &mpVolumeNoiseTexture, 0, 0);
    list->addProperty(texture);
    list->addVariable(this, "mColor", kJxPropVector4, &mColor, 0);
    list->addVariable(this, "mTexScale", kJxPropF32, &mTexScale, 0);
    list->addVariable(this, "mBias", kJxPropF32, &mBias, 0);
    list->addVariable(this, "mUVWOffset", kJxPropVector3, &mUVWOffset, 1);
    list->addVariable(this, "mDirection", kJxPropVector4, &mDirection, 0);
    list->addVariable(this, "mSpeed", kJxPropF32, &mSpeed, 0);
    list->addVariable(this, "mMoveScale", kJxPropF32, &mMoveScale, 0);
    list->addMarker("Depth", kJxPropGroup, 6);
    list->addVariable(this, "mDepthStart", kJxPropF32, &mDepthStart, 0);
    list->addVariable(this, "mDepthEnd", kJxPropF32, &mDepthEnd, 0);
    list->addMarker("Height", kJxPropGroup, 6);
    list->addVariable(this, "mHeightStart", kJxPropF32, &mHeightStart, 0);
    list->addVariable(this, "mHeightEnd", kJxPropF32, &mHeightEnd, 0);
}
