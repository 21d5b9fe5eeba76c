/*
 * Turns the lights without a range into shader constants or spherical harmonics. The infinite
 * light rebuilds both of its constant blocks in moveLate, the second from the first, while the
 * other kinds do their work when addApproximateLighting is called. A contribution is 36 floats, 12
 * each for red, green and blue, and it overwrites the caller's record instead of adding to it.
 * Textures are held by counted references that the destructors give back.
 */
#include "engine/render/light_global.h"

#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/property_list.h"
#include "engine/core/sh_projection.h"
#include "engine/framework/resource_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/draw_context.h"
#include "engine/render/light_local.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(uInfiniteLight, uLight, 0);
JX_DEFINE_CLASS(uAmbientLight, uLight, 0);
JX_DEFINE_CLASS(uHemiSphereLight, uLight, 0);
JX_DEFINE_CLASS(uBackLight, uLight, 0);
JX_DEFINE_CLASS(uCubeMapLight, uLight, 0);

namespace {

// Edits go through the setter rather than straight to the pointer, so that a changed cube also
// swaps its reference and reloads the factors.
void addResourceProperty(JxPropertyList* list, void* owner, const char* name,
                         cResource* (*getter)(void*), void (*setter)(void*, cResource*)) {
    JxProperty record;
    record.initCustomAccessor(owner, name, "resource", jxPropertyFn(getter), jxPropertyFn(setter),
                              0, nullptr, nullptr);
    list->addProperty(record);
}

}  // namespace

// --- uInfiniteLight ---------------------------------------------------------------------------

uInfiniteLight::uInfiniteLight() {
    setKind(kKindInfinite);
    setAttr(kAttrKindDefault);
}

void uInfiniteLight::registerProperties(JxPropertyList* list) {
    uLight::registerProperties(list);
    registerShadowGroups(list);
    list->addVariable(this, "mDir", kJxPropVector3, &mDir, 0);
}

uint32_t uInfiniteLight::handleOfMode(int32_t mode) {
    // Any mode outside 1 to 3, negative ones included, falls back to mode 0.
    switch (mode) {
        case 1: return kHandleMode1;
        case 2: return kHandleMode2;
        case 3: return kHandleMode3;
        default: return kHandleMode0;
    }
}

void uInfiniteLight::moveLate() {
    const JxVector3 c = signedColor();
    JxVector3 dir = mDir;
    dir.w = 0.0f;
    if (getAttr() & kAttrCameraRelative) {
        sCamera* cameras = sCamera::getInstance();
        uCamera* camera = cameras ? cameras->getViewport(0).mpCamera : nullptr;
        if (camera) {
            // mDir is multiplied as a row vector by the upper 3x3 of the view matrix; the
            // translation row is left out because a direction has no position. Without a camera
            // mDir is used as it stands.
            const JxMatrix44 v = camera->getViewMatrix();
            dir = {mDir.x * v.m[0][0] + mDir.y * v.m[1][0] + mDir.z * v.m[2][0],
                   mDir.x * v.m[0][1] + mDir.y * v.m[1][1] + mDir.z * v.m[2][1],
                   mDir.x * v.m[0][2] + mDir.y * v.m[1][2] + mDir.z * v.m[2][2], 0.0f};
        }
    }
    writeCommonRegisters(JxVector3{0.0f, 0.0f, 0.0f, 0.0f}, dir, c);
    if (approximateOnlyTail()) return;
    setShading(handleOfMode(mMode), c);
    const float* a = getConstants();
    float* b = getApproxConstants();
    // The copy must follow the calls that fill block A and precede the overwrites below. Floats 3,
    // 7 and 8 to 11 keep block A's values, and the spot form replaces 12 to 19. With mDir (0, 0,
    // 1) the position becomes (0, 0, 1e9).
    std::memcpy(b, a, kConstantFloats * sizeof(float));
    b[0] = mDir.x * 1.0e9f;
    b[1] = mDir.y * 1.0e9f;
    b[2] = mDir.z * 1.0e9f;
    b[4] = b[5] = b[6] = 0.0f;
    const float spotForm[8] = {0.0f, 0.0f, -8.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(b + 12, spotForm, sizeof(spotForm));
    mApproxShaderKey = kApproxSpotHandle;
    uLight::moveLate();
}

bool uInfiniteLight::addApproximateLighting(cDraw*, const float*, LightSH* out) {
    directionalSH(mDir, mColor, out);
    return true;
}

// --- uAmbientLight ----------------------------------------------------------------------------

uAmbientLight::uAmbientLight() {
    setKind(kKindAmbient);
    mColor = {0.0f, 0.0f, 0.0f, 0.0f};
    // Without a resource system the cube stays null, which the destructor allows for.
    if (sResource* resources = sResource::getInstance())
        mpEnvCubeTexture =
            resources->getResource(&rTexture::DTI, kDefaultCubePath, sResource::kLoadNow);
}

uAmbientLight::~uAmbientLight() {
    if (mpEnvCubeTexture) mpEnvCubeTexture->release();
    mpEnvCubeTexture = nullptr;
}

void uAmbientLight::registerProperties(JxPropertyList* list) {
    uLight::registerProperties(list);
    JxProperty cube;
    cube.initCustom(this, "mpEnvCubeTexture", "resource", &mpEnvCubeTexture, 0, 0);
    list->addProperty(cube);
    list->addMarker("Shadow Atten", kJxPropGroup, 0x0006);
    list->addVariable(this, "mLightMapAtten", kJxPropF32, &mLightMapAtten, 0);
    list->addVariable(this, "mEnvMapAtten", kJxPropF32, &mEnvMapAtten, 0);
}

void uAmbientLight::getSceneKind(uint32_t* group, uint32_t* priority) {
    // The base goes first so that the group set after it stands, while the priority stays the
    // base's.
    uLight::getSceneKind(group, priority);
    *group = 3;
}

bool uAmbientLight::addApproximateLighting(cDraw*, const float*, LightSH*) { return true; }

// --- uHemiSphereLight -------------------------------------------------------------------------

uHemiSphereLight::uHemiSphereLight() { setAttr(kAttrApproximateOnly); }

void uHemiSphereLight::registerProperties(JxPropertyList* list) {
    uLight::registerProperties(list);
    list->addVariable(this, "mRevColor", kJxPropVector3, &mRevColor, 0);
    list->addVariable(this, "mDir", kJxPropVector3, &mDir, 0);
}

bool uHemiSphereLight::addApproximateLighting(cDraw*, const float*, LightSH* out) {
    // Clearing first leaves zeros, not stale values, in any of a channel's 12 floats that the
    // copies below do not reach.
    std::memset(out, 0, sizeof(*out));
    JxSHCoefficients r, g, b;
    shEvalHemisphereLight(mDir, mColor, mRevColor, r, g, b);
    std::memcpy(out->c, r, sizeof(r));
    std::memcpy(out->c + 12, g, sizeof(g));
    std::memcpy(out->c + 24, b, sizeof(b));
    return true;
}

// --- uBackLight -------------------------------------------------------------------------------

uBackLight::uBackLight() { setAttr(kAttrApproximateOnly); }

bool uBackLight::addApproximateLighting(cDraw* context, const float*, LightSH* out) {
    const JxMatrix44* view = context ? context->getViewMatrix() : nullptr;
    // With no context or no view matrix the identity stands in, which gives the direction (0, 0,
    // -1).
    const JxMatrix44 v = view ? *view : JxMatrix44::identity();
    directionalSH(JxVector3{-v.m[0][2], -v.m[1][2], -v.m[2][2], 0.0f}, mColor, out);
    return true;
}

// --- uCubeMapLight ----------------------------------------------------------------------------

uCubeMapLight::uCubeMapLight() { setAttr(kAttrApproximateOnly); }

uCubeMapLight::~uCubeMapLight() {
    if (mpCubeMap) mpCubeMap->release();
    mpCubeMap = nullptr;
}

void uCubeMapLight::registerProperties(JxPropertyList* list) {
    uLight::registerProperties(list);
    addResourceProperty(
        list, this, "mpCubeMap",
        +[](void* o) { return static_cast<uCubeMapLight*>(o)->getCubeMap(); },
        +[](void* o, cResource* r) { static_cast<uCubeMapLight*>(o)->setCubeMap(r); });
    list->addMarker("SH Factor", kJxPropGroup, 0x0002);
    list->addVariable(this, "FactorR", kJxPropVector4, FactorR, 0x0021, 3);
    list->addVariable(this, "FactorG", kJxPropVector4, FactorG, 0x0021, 3);
    list->addVariable(this, "FactorB", kJxPropVector4, FactorB, 0x0021, 3);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

void uCubeMapLight::setCubeMap(cResource* resource) {
    // Leaving early keeps factors that were edited by hand, and avoids releasing what may be the
    // last reference to the resource about to be kept.
    if (resource == mpCubeMap) return;
    if (mpCubeMap) mpCubeMap->release();
    mpCubeMap = resource;
    if (!resource) return;
    resource->addRef();
    // A resource of another class is still held and counted, but the factors keep their values, as
    // the cast below is valid only for an rTexture.
    if (!resource->getDTI()->isKindOf(&rTexture::DTI)) return;
    // The words hold float bit patterns, so they are copied as bytes and not converted. Green
    // starts at word 9, and its last coefficient, word 17, lands in FactorG[2].x; the y, z and w
    // beside it are not written.
    const uint32_t* extra = static_cast<rTexture*>(resource)->getExtra();
    JxVector4* factors[3] = {FactorR, FactorG, FactorB};
    for (uint32_t channel = 0; channel < 3; ++channel)
        std::memcpy(factors[channel], extra + channel * 9, 9 * sizeof(float));
}

bool uCubeMapLight::fadedContribution(cDraw* context, const float sphere[4], LightSH* out,
                                      float d, float start, float end) {
    if (!mpCubeMap || d > end) return false;
    // The qualified name bypasses virtual dispatch; otherwise a derived override that calls this
    // function would recurse without end. A false return above leaves the record untouched.
    uCubeMapLight::addApproximateLighting(context, sphere, out);
    const float f = uPointLight::distanceFalloff(d, start, end);
    for (float& c : out->c) c *= f;
    return true;
}

bool uCubeMapLight::addApproximateLighting(cDraw*, const float*, LightSH* out) {
    if (!mpCubeMap) return false;
    const JxVector4* factors[3] = {FactorR, FactorG, FactorB};
    const float scale[3] = {mColor.x, mColor.y, mColor.z};
    for (uint32_t channel = 0; channel < 3; ++channel) {
        // Runs through the three vectors of a channel as 12 consecutive floats. Scaling here keeps
        // the stored factors free of the colour, so a new mColor needs no reload: a first green
        // factor of 10 with mColor.y 0.5 puts 5 in c[12].
        const float* f = &factors[channel]->x;
        for (uint32_t k = 0; k < 12; ++k) out->c[channel * 12 + k] = f[k] * scale[channel];
    }
    return true;
}
