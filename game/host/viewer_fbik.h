// uViewerFullbodyIK: the "fbik" scene's figure, posed every frame by a full-body IK unit from
// effector units that run on loops of their own: the right hand's marker circles out of reach
// on the figure's right (the hand pulls the trunk over), the left hand's circles in front
// within reach, the hips' marker sinks below the waist limit and rises again (a crouch held at
// the limit, the feet planted on their markers), and the look point circles in front of the
// head. Markers are white while their limb end is on them, red while it is not; the look
// point is orange. Everything follows the unit's own frame count: every run shows the same pose
// at the same frame.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/fullbodyik/fbik_unit.h"
#include "engine/model/model_unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"

namespace viewer_fbik {

inline constexpr const char* kSettingPath = "system\\fullbodyik\\figure";
// Effector markers: right hand, left hand, right foot, left foot, hips, look point.
inline constexpr uint32_t kMarkers = 6;
// A limb end within this of its marker counts as on it.
inline constexpr float kOnMarker = 0.5f;

// Marker k's world position at a frame (the feet's markers are their rest positions, given).
JxVector3 markerAt(uint32_t k, uint32_t frame, const JxVector3& rightFoot, const JxVector3& leftFoot);

}  // namespace viewer_fbik

class uViewerFullbodyIK : public uModel {
    JX_DECLARE_CLASS(uViewerFullbodyIK)
public:
    uViewerFullbodyIK();
    ~uViewerFullbodyIK() override;

    // Starts the unit once the figure is bound, moves the markers, the figure (its own pose),
    // then the unit (which poses the figure).
    void move() override;
    // The figure, the markers and a floor.
    void draw(cDraw* context) override;

    uint32_t getFrame() const { return mFrame; }
    uFullbodyIKHuman2* getUnit() { return mIK.get(); }
    uModel& getMarker(uint32_t k) { return mMarker[k % viewer_fbik::kMarkers]; }
    // Whether the limb end of marker k (0-3) sits on it.
    bool isOnMarker(uint32_t k);

private:
    bool bind();
    void buildMeshes();

    uint32_t mFrame = 0;
    bool mTried = false;
    std::unique_ptr<uFullbodyIKHuman2> mIK;
    uModel mMarker[viewer_fbik::kMarkers];
    cResource* mpSetting = nullptr;
    JxVector3 mRestFoot[2] = {};
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
