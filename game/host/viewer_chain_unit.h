// uViewerChainUnit: the chain-unit scene's figure. The chains scene's figure (with its tail,
// scarf and hair joints) turns a quarter turn every viewer_chains::kTurnPeriod frames while a
// chain animator unit (uChain) swings its chains from "chain\figure" (a spring tail with angle
// limits from the hips, a follow scarf from the neck):
//   - against the figure's own body shapes from "chain\figure_body" (head sphere, torso and
//     thigh capsules, a rotated box on the hips), carried by the figure's joints;
//   - against a sphere collider swinging behind the figure, met through the collision system's
//     collider search (the unit's collider node);
//   - against the ground's static collision (scroll collision).
// "StabilizeForDemo" is fired when the chains are bound, so the first frame shows them settled.
// The chain animator is a unit of its own on the unit system, moved as a running game moves it:
// the figure makes it when it is bound and puts it on the line before its own
// (viewer_chains::chainLine), so every frame its move registers its collider node, the
// figure's joint pass poses the figure, and the unit system's late pass (the chain animators'
// batched late move) steps the chains and writes their joints; the collision system's collider
// search runs after the units, at the end of the frame. The animator keeps what that search
// reports for its next late move and takes its box after its step, so the search sees the
// nodes as they stand and the next late move meets the sphere it found.
// The chain joints are drawn as balls and rods, the body's capsules as thin rods, the swinging
// collider as a pale ball; the meshes are built in the figure's late move, after the chain line's
// late pass. Everything follows the unit's own frame count.
//
// Game thread (move, late move and draw); the animator on its line's threads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/node_object.h"
#include "engine/model/chain/chain_animator.h"
#include "engine/model/model_unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_figure_ground.h"
#include "game/host/viewer_meshes.h"
#include "game/host/viewer_held_resources.h"

namespace viewer_chain_unit {

// The data set's files (native folder, without extension); the data generator writes them.
inline constexpr const char* kShapePath = "chain\\figure_body";
// The swinging collider: radius, swing period (frames) and reach (cm), centred behind the hips.
inline constexpr float kSwingRadius = 7.0f;
inline constexpr uint32_t kSwingPeriod = 120;
inline constexpr float kSwingReach = 22.0f;
// The swinging collider's centre at a frame: behind the hips (in the figure's frame, whose
// world matrix is given), swinging side to side through the tail.
JxVector3 swingAt(uint32_t frame, const JxVector3& hips, const JxMatrix44& figure);

}  // namespace viewer_chain_unit

class uViewerChainUnit : public uModel {
    JX_DECLARE_CLASS(uViewerChainUnit)
public:
    uViewerChainUnit();
    ~uViewerChainUnit() override;

    // Makes and binds the chain unit once the figure is bound, turns the figure, computes its
    // joints, moves the swinging collider and registers it for the frame's collider search.
    void move() override;
    // The meshes of what the chain unit wrote this frame.
    void moveLate() override;
    // The ground, the figure, the chain joints, the body's capsules and the swinging collider.
    void draw(cDraw* context) override;

    uint32_t getFrame() const { return mFrame; }
    bool isBound() const { return mBound; }
    // The chain unit (null before it is made, or once gone).
    uChain* getChain() { return mpChain; }
    const JxGeomSphere& getSwing() const { return mSwing; }

private:
    bool bind();
    void buildMeshes();

    // Owned by the unit system once on its line.
    uChain* mpChain = nullptr;
    // The line the chain unit was put on.
    uint32_t mChainLine = 0;
    ViewerFigureGround mGround;
    sCollision::Node mSwingNode;
    JxGeomSphere mSwing;
    ViewerHeldResources<2> mHeld;
    uint32_t mFrame = 0;
    bool mTried = false;
    bool mBound = false;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
