// uViewerLimbs: the limbs scene, the engine's limb solvers at work. The unit is the figure
// ("model\figure") standing on a 20-degree ramp ("collision\viewer_limb_ramp", placed in the
// collision system and drawn) and playing "motion\limb_figure", whose tracks type its legs 7
// and 8 (hint-vector solvers, feet targets below the slope: the foot hook casts them onto the
// ramp and turns the ankles, the knees bend forward) and its arms 6 and 5 (offset-target
// solvers reaching for circling hand targets); its waist adjust factor and base plane (the
// ramp's) lower it by the tilt. Behind it stands a rig model ("model\limb_rig") of ten limbs,
// one per solver, playing "motion\limb_rig": each limb bends toward its target, drawn as a
// marker, white where the limb's end reached it and red where it is out of reach. Everything
// follows the motions' frames: every run shows the same pose at the same frame.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/model_unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_figure_ground.h"
#include "game/host/viewer_meshes.h"

// The rig: a model unit that notes, before each limb-solver pass, where each limb's target is
// (as the limb's solver reads it) and which joint must reach it.
class uViewerLimbRig : public uModel {
    JX_DECLARE_CLASS(uViewerLimbRig)
public:
    static constexpr uint32_t kLimbs = 10;
    struct Target {
        JxVector3 position;
        uint8_t carrierNo;  // the joint that carries the target
    };
    void solveLimbs() override;
    const Target& getTarget(uint32_t i) const { return mTargets[i % kLimbs]; }

private:
    Target mTargets[kLimbs] = {};
};

class uViewerLimbs : public uModel {
    JX_DECLARE_CLASS(uViewerLimbs)
public:
    // What the default data set names (the data generator's; the viewer test holds them equal).
    static constexpr const char* kRampPath = "collision\\viewer_limb_ramp";
    static constexpr const char* kFigureMotionPath = "motion\\limb_figure";
    static constexpr const char* kRigModelPath = "model\\limb_rig";
    static constexpr const char* kRigMotionPath = "motion\\limb_rig";
    static constexpr float kRigZ = -380.0f;
    // A rig limb's end counts as on its target within this distance.
    static constexpr float kReached = 0.5f;

    uViewerLimbs();
    ~uViewerLimbs() override;

    // Binds the motions and the rig once the figure is bound, then moves the figure and the rig.
    void move() override;
    // The ramp, the figure, the rig's bones and the target markers.
    void draw(cDraw* context) override;

    uViewerLimbRig* getRig() const { return mRig.get(); }
    ViewerFigureGround& getGround() { return mGround; }
    // Whether rig limb i's end stood on its target after the last move.
    bool isReached(uint32_t i) const;

private:
    void buildRigMeshes();

    bool mStarted = false;
    ViewerFigureGround mGround{kRampPath};
    std::unique_ptr<uViewerLimbRig> mRig;
    cResource* mpRigModel = nullptr;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
