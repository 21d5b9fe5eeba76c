#include "game/host/viewer_deferred.h"

#include <cmath>

#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/light_area.h"
#include "engine/render/light_local.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/projection_texture.h"
#include "engine/scene/shadow/spot_shadow.h"

JX_DEFINE_CLASS(uViewerDeferred, cUnit, 0);

namespace viewer_deferred {

namespace {

constexpr float kTurn = 6.2831853f;

// The angle of a circle of `period` frames at `frame`, from `phase` turns.
float angleOf(uint32_t frame, uint32_t period, float phase) {
    return kTurn * (float(frame % period) / float(period) + phase);
}

}  // namespace

Places placesAt(uint32_t frame) {
    Places p{};
    // Three circles about the middle: a wide low one, a tilted one round the back, a small
    // high one the other way round; each its own speed, so that the pools meet and part.
    {
        const float a = angleOf(frame, 420, 0.0f);
        p.points[0] = {330.0f * std::cos(a), 70.0f, 250.0f * std::sin(a), 0.0f};
    }
    {
        const float a = angleOf(frame, 540, 0.35f);
        p.points[1] = {260.0f * std::cos(a), 110.0f + 40.0f * std::sin(2.0f * a),
                       60.0f + 200.0f * std::sin(a), 0.0f};
    }
    {
        const float a = -angleOf(frame, 300, 0.7f);
        p.points[2] = {-40.0f + 190.0f * std::cos(a), 150.0f, -60.0f + 170.0f * std::sin(a), 0.0f};
    }
    // The capsule along the back of the floor, sliding from side to side.
    const float slide = 160.0f * std::sin(angleOf(frame, 480, 0.0f));
    p.capsuleEnds[0] = {slide - 150.0f, 35.0f, 330.0f, 0.0f};
    p.capsuleEnds[1] = {slide + 150.0f, 35.0f, 330.0f, 0.0f};
    // The spot from the upper left, its aim wandering over the middle of the floor.
    p.spotPosition = {-420.0f, 520.0f, -260.0f, 0.0f};
    const float b = angleOf(frame, 600, 0.0f);
    p.spotTarget = {40.0f + 110.0f * std::cos(b), 0.0f, 20.0f + 80.0f * std::sin(b), 0.0f};
    return p;
}

}  // namespace viewer_deferred

void uViewerDeferred::createLights() {
    mCreated = true;
    sUnit* units = sUnit::getInstance();
    if (!units) return;
    const uint32_t line = getMoveLine();
    const uint32_t view = getDrawView() ? getDrawView() : 1u;
    auto add = [&](auto* unit) -> decltype(unit) {
        unit->setDrawView(view);
        if (!units->addUnit(line, unit)) {
            delete unit;
            return nullptr;
        }
        return unit;
    };
    using namespace viewer_deferred;
    for (uint32_t i = 0; i < kPointLights; ++i) {
        auto* light = new uPointLight;
        light->mColor = {kPointColours[i][0], kPointColours[i][1], kPointColours[i][2], 0.0f};
        light->mStart = 20.0f;
        light->mEnd = kPointEnd;
        light->mShadowWeight0 = kPointWeights[i][0];
        light->mShadowWeight1 = kPointWeights[i][1];
        mpPoints[i] = add(light);
    }
    auto* capsule = new uCapsuleLight;
    capsule->mColor = {kCapsuleColour[0], kCapsuleColour[1], kCapsuleColour[2], 0.0f};
    capsule->mStart = 10.0f;
    capsule->mEnd = 150.0f;
    capsule->mShadowWeight0 = kCapsuleWeights[0];
    capsule->mShadowWeight1 = kCapsuleWeights[1];
    mpCapsule = add(capsule);
    // The blinds: straight down over the floor, orthographic over 1400 x 1400 (eight bars each
    // way, one every 175 units), from 210 above the floor to 15 below it, faded in over the first
    // 20 and out over the last 5; the texture's v along z. Its red bars (across the view) go into
    // the mask's red, group 0's channel, its green bars (along the view) into group 1's green:
    // projection group 3 writes every channel.
    cResource* blinds = nullptr;
    if (sResource* resources = sResource::getInstance()) {
        blinds = resources->getResource(&rTexture::DTI, kBlindsTexture, sResource::kLoadNow);
        if (blinds && !blinds->isLoaded()) {
            blinds->release();
            blinds = nullptr;
        }
    }
    if (blinds) {
        auto* shadow = new uProjectionShadow;
        shadow->setTexture(blinds);
        shadow->mShadowGroup = 3;
        shadow->setColor({kBlindsDarkness, kBlindsDarkness, kBlindsDarkness, kBlindsDarkness});
        shadow->setProjectionMode(0);
        shadow->setCameraPos({0.0f, 900.0f, 0.0f, 0.0f});
        shadow->setCameraDir({0.0f, -1.0f, 0.0f, 0.0f});
        shadow->setUpVector({0.0f, 0.0f, -1.0f, 0.0f});
        shadow->setNear(690.0f);
        shadow->setFar(915.0f);
        shadow->setWidth(1400.0f);
        shadow->setHeight(1400.0f);
        shadow->setUVWrap(0.0f);
        shadow->setFadeInEnd(710.0f);
        shadow->setFadeOutStart(910.0f);
        mpBlinds = add(shadow);
    }
    if (blinds) blinds->release();
    // The sun's shadow of the shapes in group 0's channel of the mask, drawn over the screen as
    // a deferred term before its receivers: one warped map over the view.
    auto* sun = new uLightSpaceShadow;
    sun->mLightDir = {kSunDirection[0], kSunDirection[1], kSunDirection[2], 0.0f};
    sun->setCascadeEnable(false);
    sun->mShadowViewDistance = 1400.0f;
    sun->mBackforwardViewDistance = 1500.0f;
    sun->setMapSize(1024);
    sun->mPCFType = 1;
    sun->mShadowDepthBias = 0.0005f;
    sun->mShadowSlopeScaledDepthBias = 4.0f;
    sun->mDeferredShadow = true;
    mpSun = add(sun);
    // The spot keeps shadow group 0's weight: its own shadow darkens it.
    auto* spot = new uSpotLight;
    spot->mColor = {kSpotColour[0], kSpotColour[1], kSpotColour[2], 0.0f};
    spot->mTargetMode = true;
    spot->mStart = 250.0f;
    spot->mEnd = 1100.0f;
    spot->mCone = 36.0f;
    spot->mSpread = 14.0f;
    mpSpot = add(spot);
    place();
    if (!mpSpot) return;
    auto* shadow = new uSpotShadow;
    shadow->mTargetLightEnable = true;
    shadow->mpTargetLight = mpSpot;
    shadow->mMappedToLight = true;
    shadow->setMapSize(512);
    shadow->mPCFType = 1;
    shadow->mShadowAttn = 0.85f;
    shadow->mShadowDepthBias = 0.00002f;
    shadow->mShadowSlopeScaledDepthBias = 2.0f;
    shadow->mDrawMode |= 1;
    mpShadow = add(shadow);
}

void uViewerDeferred::place() {
    const viewer_deferred::Places p = viewer_deferred::placesAt(mFrame);
    for (uint32_t i = 0; i < viewer_deferred::kPointLights; ++i)
        if (mpPoints[i]) mpPoints[i]->mPos = p.points[i];
    if (mpCapsule) {
        mpCapsule->mPos0 = p.capsuleEnds[0];
        mpCapsule->mPos1 = p.capsuleEnds[1];
    }
    if (mpSpot) {
        mpSpot->mPos = p.spotPosition;
        mpSpot->mTargetPos = p.spotTarget;
    }
}

void uViewerDeferred::move() {
    if (!mCreated) {
        createLights();
        return;
    }
    ++mFrame;
    place();
}
