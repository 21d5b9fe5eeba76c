// uViewerConstraints: the constraints scene's figure. It stands still on a flight of steps,
// one foot a step higher than the other; a ball flies a figure eight in front of its face; the
// constraints come from the data set's parameter files and work on the figure's joints:
//   - both legs: IK (thigh, shin, foot) with the ground probe on the steps' static collision,
//     each foot lifted onto the step under it and turned flat on it;
//   - the eyes: the eyeball look-at on the ball, within their inward, outward, up and down limits;
//   - the head: a look-at on the ball, then a rotation limit on the head under the neck;
//   - the chest: a small joint offset (a lean); the lids: joint offsets that scale them open;
//   - a prop (the hat model) on a parent constraint, held in the right hand (a joint offset after
//     it lowers the hat's crown into the hand).
// Everything follows the unit's own frame count (advanced in move): every run shows the same
// pose at the same frame.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/model/constraint/cns_eyeball.h"
#include "engine/model/constraint/cns_ik.h"
#include "engine/model/constraint/cns_look_at.h"
#include "engine/model/constraint/cns_parent.h"
#include "engine/model/constraint/cns_rotate_limit.h"
#include "engine/model/constraint/cns_scale_offset.h"
#include "engine/model/model_unit.h"
#include "game/host/viewer_figure_ground.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"
#include "game/host/viewer_held_resources.h"

namespace viewer_constraints {

// The data set's files (native folder, without extension); the data generator writes them.
inline constexpr const char* kStairsPath = "collision\\viewer_stairs";
inline constexpr const char* kLegPath[2] = {"constraint\\figure_leg_l", "constraint\\figure_leg_r"};
inline constexpr const char* kEyesPath = "constraint\\figure";
inline constexpr const char* kHeadPath = "constraint\\figure_head";
inline constexpr const char* kNeckPath = "constraint\\figure_neck";
inline constexpr const char* kChestPath = "constraint\\figure";
inline constexpr const char* kPropPath = "constraint\\figure_prop";
inline constexpr const char* kHatPath = "model\\hat";
// The steps (centimetres, y up; the figure stands at the origin facing +z): each step kStepRise
// higher than the one on its -x side, kStepRun wide, from x = kStepStart on.
inline constexpr float kStepRise = 12.0f;
inline constexpr float kStepRun = 30.0f;
inline constexpr float kStepStart = 0.0f;
inline constexpr uint32_t kSteps = 3;
// Joint numbers of the figure used by the files.
inline constexpr uint8_t kHead = 4, kNeck = 3, kChest = 2, kEyeL = 6, kEyeR = 7, kHandR = 23;
inline constexpr uint8_t kLids[2] = {8, 9};
inline constexpr uint8_t kLeg[2][3] = {{30, 31, 32}, {40, 41, 42}};

// The ball's centre at a frame: a figure eight in front of the face.
JxVector3 ballAt(uint32_t frame);

}  // namespace viewer_constraints

class uViewerConstraints : public uModel {
    JX_DECLARE_CLASS(uViewerConstraints)
public:
    uViewerConstraints();
    ~uViewerConstraints() override;

    // Binds the constraints once the figure is bound, places the ball, moves the constraints,
    // moves the figure (its joint pass runs them), then the prop.
    void move() override;
    // The steps, the figure, the prop and the ball.
    void draw(cDraw* context) override;

    uint32_t getFrame() const { return mFrame; }
    bool isBound() const { return mBound; }
    uCnsIK& getLeg(uint32_t side) { return mLeg[side & 1]; }
    uCnsLookAtEyeball& getEyes() { return mEyes; }
    uCnsLookAt& getHeadLook() { return mHeadLook; }
    uCnsRotateLimit& getNeckLimit() { return mNeckLimit; }
    uModel* getProp() { return mProp.get(); }
    ViewerFigureGround& getStairs() { return mStairs; }
    JxVector3 getBall() const { return mBall; }

private:
    bool bind();

    uint32_t mFrame = 0;
    bool mBound = false;
    bool mTried = false;
    JxVector3 mBall = {0, 0, 0, 0};
    uCnsIK mLeg[2];
    uCnsLookAtEyeball mEyes;
    uCnsLookAt mHeadLook;
    uCnsRotateLimit mNeckLimit;
    uCnsJointOffset mChest;
    uCnsJointOffset mLids[2];
    uCnsParent mPropHold;
    uCnsJointOffset mPropDrop;
    std::unique_ptr<uModel> mProp;
    ViewerFigureGround mStairs{viewer_constraints::kStairsPath};
    ViewerHeldResources<9> mHeld;
    std::vector<lit_mesh::Mesh> mBallMesh;
    std::vector<lit_mesh::Mesh> mScenery;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
