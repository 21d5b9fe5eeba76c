// uViewerChains: the chains scene's figure. It stands on the models scene's ground and turns a
// quarter turn every kTurnPeriod frames (the turn takes kTurnFrames), with a tail, a scarf and
// two hair strands on joints the data set's figure-with-chains model adds to the figure:
//   - the chain constraint from "chain\figure" (a spring tail with angle limits hanging from
//     the hips, a follow scarf from the neck), colliding with the body's shapes from
//     "chain\body" (head sphere, torso and thigh capsules, a rotated box on the hips);
//   - the tiny chain from "constraint\hair" (two strands from the head, wind, self collision
//     and collision with the same body shapes).
// The chain units are units of their own on the unit system, moved as a running game moves
// them: the figure makes them when it is bound and puts them on the line before its own (see
// chainLine), so every frame the chain constraint prepares in its move, the tiny chain (in late
// calculation) clears its step in its move, the figure's joint pass steps the chain constraint
// and writes its joints, and the unit system's late pass (the tiny chains' batched late move)
// steps the hair and writes its joints. The figure draws what they wrote: its meshes are built
// in its own late move, after the chains' line has had its late pass.
// The chain joints are drawn as balls and rods over the figure; the body's collision shapes as
// thin outlines. Everything follows the unit's own frame count: every run shows the same pose
// at the same frame.
//
// Game thread (move, late move and draw); the chain units on their line's threads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/chain/cns_chain.h"
#include "engine/model/chain/cns_tiny_chain.h"
#include "engine/model/model_unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_figure_ground.h"
#include "game/host/viewer_meshes.h"
#include "game/host/viewer_held_resources.h"

namespace viewer_chains {

// The data set's files (native folder, without extension); the data generator writes them.
inline constexpr const char* kModelPath = "model\\figure_chains";
inline constexpr const char* kChainPath = "chain\\figure";
inline constexpr const char* kShapePath = "chain\\body";
inline constexpr const char* kHairPath = "constraint\\hair";

// Joints the model adds to the figure: numbers, parent joint numbers and offsets (cm).
inline constexpr uint32_t kTailJoints = 6;
inline constexpr uint8_t kTailFirst = 50;   // 50 .. 55 from the hips (0)
inline constexpr uint32_t kHairJoints = 5;
inline constexpr uint8_t kHairFirst[2] = {60, 70};  // 60 .. 64 and 70 .. 74 from the head (4)
inline constexpr uint32_t kScarfJoints = 4;
inline constexpr uint8_t kScarfFirst = 80;  // 80 .. 83 from the neck (3)
inline constexpr uint8_t kHips = 0, kChest = 2, kNeck = 3, kHead = 4, kThighL = 30, kThighR = 40;

// The turn: a quarter turn about y every kTurnPeriod frames, taking kTurnFrames.
inline constexpr uint32_t kTurnPeriod = 150;
inline constexpr uint32_t kTurnFrames = 20;
// The figure's yaw at a frame (radians).
float yawAt(uint32_t frame);
// The hair's wind at a frame: a gust along +x swinging in z (the tiny chain's local wind).
inline constexpr float kWindAmp[2][3] = {{260.0f, 0.0f, 60.0f}, {0.0f, 0.0f, 140.0f}};
inline constexpr uint32_t kWindCycle[2] = {97, 0};
// The line the figure puts its chain units on: the one before its own, so that their moves come
// before its joint pass; the figure's own line when it has none before it.
inline constexpr uint32_t chainLine(uint32_t figureLine) { return figureLine > 0 ? figureLine - 1 : figureLine; }
// Whether `unit` is on the unit system's line `line` and neither dying nor dead.
bool unitOnLine(const cUnit* unit, uint32_t line);

}  // namespace viewer_chains

class uViewerChains : public uModel {
    JX_DECLARE_CLASS(uViewerChains)
public:
    uViewerChains();
    ~uViewerChains() override;

    // Makes and binds the chain units once the figure is bound, turns the figure and runs its
    // joint pass (which steps the chain constraint).
    void move() override;
    // The meshes of what the chains wrote this frame (the hair in the late pass before).
    void moveLate() override;
    // The ground, the figure, the chain joints and the body's shapes.
    void draw(cDraw* context) override;

    uint32_t getFrame() const { return mFrame; }
    bool isBound() const { return mBound; }
    // The chain units (null before they are made, or once gone).
    uCnsChain* getChain() { return mpChain; }
    uCnsTinyChain* getHair() { return mpHair; }

private:
    bool bind();
    void buildMeshes();

    // Owned by the unit system once on its line.
    uCnsChain* mpChain = nullptr;
    uCnsTinyChain* mpHair = nullptr;
    // The line the chain units were put on.
    uint32_t mChainLine = 0;
    ViewerFigureGround mGround;
    ViewerHeldResources<4> mHeld;
    uint32_t mFrame = 0;
    bool mTried = false;
    bool mBound = false;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
