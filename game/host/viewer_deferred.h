// uViewerDeferred: the deferred-lighting scene's lights. On its first move it puts on its own move
// line three coloured point lights circling the shapes at different heights and speeds, a cyan
// capsule light swinging along the back, and a warm spot light from the upper left whose aim
// wanders over the floor, with a spot shadow mapped to it (the light draws the shadow through
// its volume; the shadow draws no receivers of its own). A projection shadow from above lays
// blinds over the floor into the scene's light mask: bars across the view in shadow group 0's
// channel, bars along it in group 1's (one texture holds both, one pass writes both channels). The
// first point light weighs group 0, the second group 1 and the capsule both (so they read the mask
// through those variants and their pools show the blinds, the capsule's the lattice of both); the
// third point light reads no mask. A sun's light-space shadow draws its screen-space term into
// group 0's channel too (the darker of it and the blinds kept), so that the shapes' shadows cut
// the pools of the lights weighing group 0; its receivers, their term taken, add nothing. Every
// move after that it sets the lights' places for the frame it counts. The scene's render targets
// are deferred (the viewer sets that up for the scene); the shapes write the G-buffer and combine
// the accumulated light.
//
// The places are functions of the frame alone (viewer_deferred::placesAt), so that every run
// shows the same pictures at the same frames.
//
// Game thread (moves); the lights and the shadow draw themselves through the unit system.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class uPointLight;
class uSpotLight;
class uCapsuleLight;
class uSpotShadow;
class uProjectionShadow;
class uLightSpaceShadow;

namespace viewer_deferred {

inline constexpr uint32_t kPointLights = 3;

struct Places {
    std::array<JxVector3, kPointLights> points;
    JxVector3 capsuleEnds[2];
    JxVector3 spotPosition;
    JxVector3 spotTarget;
};

// Where the lights stand at a frame.
Places placesAt(uint32_t frame);

// The point lights' colours, in order.
inline constexpr float kPointColours[kPointLights][3] = {
    {1.9f, 0.45f, 0.12f}, {0.2f, 1.7f, 0.45f}, {0.5f, 0.45f, 2.0f}};
inline constexpr float kPointEnd = 270.0f;
inline constexpr float kCapsuleColour[3] = {0.25f, 0.9f, 1.1f};
inline constexpr float kSpotColour[3] = {1.25f, 1.15f, 0.95f};
// The lights' shadow-group weights (group 0, group 1): the points in order, then the capsule.
inline constexpr float kPointWeights[kPointLights][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}};
inline constexpr float kCapsuleWeights[2] = {1.0f, 1.0f};
// The blinds' texture and their darkness (the projection's colour).
inline constexpr const char* kBlindsTexture = "system\\texture\\LightMaskBlinds_LIN";
inline constexpr float kBlindsDarkness = 0.8f;
// The direction toward the sun whose light-space shadow lays the shapes' shadows into group 0's
// channel of the mask.
inline constexpr float kSunDirection[3] = {0.55f, 0.6f, -0.58f};

}  // namespace viewer_deferred

class uViewerDeferred : public cUnit {
    JX_DECLARE_CLASS(uViewerDeferred)
public:
    uViewerDeferred() = default;

    void move() override;

    uint32_t getFrame() const { return mFrame; }
    uPointLight* getPoint(uint32_t i) const {
        return i < viewer_deferred::kPointLights ? mpPoints[i] : nullptr;
    }
    uSpotLight* getSpot() const { return mpSpot; }
    uCapsuleLight* getCapsule() const { return mpCapsule; }
    uSpotShadow* getShadow() const { return mpShadow; }
    // The blinds of both shadow groups.
    uProjectionShadow* getBlinds() const { return mpBlinds; }
    // The sun's light-space shadow, drawn as a deferred term into group 0's channel of the mask.
    uLightSpaceShadow* getSun() const { return mpSun; }

private:
    void createLights();
    void place();

    bool mCreated = false;
    uint32_t mFrame = 0;
    // Owned by the unit system once added.
    uPointLight* mpPoints[viewer_deferred::kPointLights] = {};
    uSpotLight* mpSpot = nullptr;
    uCapsuleLight* mpCapsule = nullptr;
    uSpotShadow* mpShadow = nullptr;
    uProjectionShadow* mpBlinds = nullptr;
    uLightSpaceShadow* mpSun = nullptr;
};
