// uViewerCollision: the viewer's collision scene. Pairs of shapes move through each other in two
// rows: sphere and sphere, sphere and capsule, capsule and capsule, box and sphere, box and
// segment, segment and triangle, triangle and triangle. Each frame the collision code's overlap
// test says whether a pair touches (then both shapes turn red) and its distance routines give the
// pair's closest points, joined by a thin white bar with a bead at each end.
//
// The motion follows the unit's own frame count (advanced in move, so the viewer's pause stops
// it), so every run shows the same pictures at the same frames. Drawn like the viewer's boxes
// and spheres (uViewerShapes::drawLit).
//
// Game thread (move and draw).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/framework/unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"

class uViewerCollision : public cUnit {
    JX_DECLARE_CLASS(uViewerCollision)
public:
    static constexpr uint32_t kPairCount = 7;

    uViewerCollision();
    ~uViewerCollision() override;

    void move() override;
    void draw(cDraw* context) override;

    // The pose of frame `frame`: the meshes to draw and, per pair, whether it touches.
    void buildFrame(uint32_t frame);
    uint32_t getFrame() const { return mFrame; }
    bool isTouching(uint32_t pair) const { return pair < kPairCount && mTouching[pair]; }
    // The closest points of a pair (equal, or the touch point, when touching).
    const JxVector3& getClosestA(uint32_t pair) const { return mClosest[pair % kPairCount][0]; }
    const JxVector3& getClosestB(uint32_t pair) const { return mClosest[pair % kPairCount][1]; }
    size_t getMeshCount() const { return mMeshes.size(); }

private:
    uint32_t mFrame = 0;
    bool mTouching[kPairCount] = {};
    JxVector3 mClosest[kPairCount][2] = {};
    std::vector<lit_mesh::Mesh> mMeshes;
    // Scratch of draw: the faces toward the camera, nearest first.
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
