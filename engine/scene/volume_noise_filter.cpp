#include "engine/scene/volume_noise_filter.h"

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

rTexture* requestNoiseTexture() {
    sResource* resources = sResource::getInstance();
    if (!resources) return nullptr;
    cResource* r = resources->getResource(&rTexture::DTI, kTexturePath, sResource::kLoadNow);
    if (!r) return nullptr;
    // A missing file, or a texture that is not a volume, leaves the input unbound.
    const nDraw::Texture* t = r->isLoaded() ? static_cast<rTexture*>(r)->getTexture() : nullptr;
    if (!t || t->getKind() != nDraw::Texture::kKind3D) {
        r->release();
        return nullptr;
    }
    return static_cast<rTexture*>(r);
}

}  // namespace volume_noise

void driftVolumeNoise(const volume_noise::Drift& s, float dt) {
    float* offset = &s.offset->x;
    const float* direction = &s.direction->x;
    const float* eye = &s.eye->x;
    float* last = &s.lastEye->x;
    for (int a = 0; a < 3; ++a) {
        offset[a] += (eye[a] - last[a]) * volume_noise::kMoveFactor * s.moveScale * dt;
        offset[a] += direction[a] * s.speed * dt;
        if (offset[a] > 1.0f) offset[a] = -1.0f;
        if (offset[a] < -1.0f) offset[a] = 1.0f;
        // A value that is not a number never comes back into range: it starts again.
        if (!std::isfinite(offset[a])) offset[a] = 0.0f;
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
    driftVolumeNoise({&mUVWOffset, &mDirection, &mLastEyePosition, &mEyePosition, mSpeed, mMoveScale},
                     mDeltaTime);
}

void uVolumeNoiseFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    filter::setScreenQuadDrawState(d);
    applyDrawPass(d);
    d.setTextureSlot(kSlotSource, scene->getPassResult(kSourcePass));
    d.setTextureSlot(kSlotSecond, scene->getPassResult(kSecondPass));
    d.setTextureSlot(kSlotVolume, mpVolumeNoiseTexture ? mpVolumeNoiseTexture->getTexture() : nullptr);
    const nDraw::Texture* sized = scene->getPassResult(kSizePass);
    const JxPoint z = sized ? JxPoint{int32_t(sized->getWidth()), int32_t(sized->getHeight())}
                            : JxPoint{1, 1};
    const JxRect v = d.getViewport();
    d.setViewport(v.left, v.top, v.right, v.bottom);
    filter::drawFilterQuad(d, v, z);
    if (const float* eye = d.getEyePosition()) mEyePosition = {eye[0], eye[1], eye[2], 0.0f};
}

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

void uNoiseFogFilter::move() {
    driftVolumeNoise({&mUVWOffset, &mDirection, &mLastEyePosition, &mEyePosition, mSpeed, mMoveScale},
                     mDeltaTime);
}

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
