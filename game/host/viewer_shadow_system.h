// The viewer's look at the shadow system: it hands every managed spot or point shadow of the
// scene to the shadow system (one node each), has the system rate them in the camera's view
// with a small number of map resources, scales each shadow's strength by the fade the system
// gives it in view 0 (so that a shadow that loses its slot fades out and one that wins fades
// in). Every mCycleFrames frames the next shadow gets mBoost added to its priority bias, so
// that it takes a slot over: the holder it displaces fades out first. It writes the view's slot
// table at the upper left: per slot the shadow's number, its
// priority, the map resource it holds and its fade and state.
//
// Game thread (move and unit draw).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/unit.h"

class sShadow;
class uShadow;

namespace viewer_shadow_system {

// The table row of one slot: "slot S  shadow N  p P.PP  map R  fade F.FF  STATE" ("map -" for
// none, "slot -" for a shadow without a slot; STATE hidden, shown, fading in, fading out).
std::string slotLine(uint32_t slot, int shadow, float priority, uint32_t resource, float fade, uint32_t state);

}  // namespace viewer_shadow_system

class uViewerShadowSystem : public cUnit {
    JX_DECLARE_CLASS(uViewerShadowSystem)
public:
    static constexpr uint32_t kPass = 22;
    static constexpr float kDot = 2.0f;
    static constexpr float kLeft = 12.0f, kTop = 40.0f;

    uViewerShadowSystem();
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    // Adopts the managed spot and point shadows on the unit lines not yet adopted (first
    // frame, and whenever one comes).
    void adoptShadows(sShadow& system);
    const std::vector<std::string>& getLines() const { return mLines; }

    uint32_t mResourceNum = 2;
    uint32_t mCycleFrames = 180;
    float mBoost = 0.3f;

private:
    struct Adopted {
        uShadow* unit;
        float strength;
        float bias;
    };
    uint32_t mFrame = 0;
    std::vector<Adopted> mAdopted;
    std::vector<std::string> mLines;
    bool mConfigured = false;
};
