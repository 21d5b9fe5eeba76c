// uViewerContacts: the viewer's contact scene. Its middle rows show the generic convex path at
// work. The upper middle row holds pairs of convex shapes (spheres, boxes, turned boxes, capsules,
// cylinders) moving into each other: apart, their closest points are joined by a thin white bar;
// overlapping, both turn red, a gold gauge over the pair shows the depth (four times as long) and
// a short white bar from A's deepest point the normal. The lower middle row holds swept shapes:
// each mover runs along its motion (the dim bar) toward a standing shape and stops where the
// sweep says they first touch, the contact point and normal shown there. The top row and the
// bottom row show the same for pairs with routines of their own (box pairs, box and capsule,
// capsule pairs, box and sphere; sphere sweeps).
//
// The pairs are a table (kPairs): each row names its two shapes and the routine that answers the
// pair: the GJK contact or sweep of two shape objects, or the pair's dedicated routine.
//
// The motion follows the unit's own frame count (advanced in move, so the viewer's pause stops
// it), so every run shows the same pictures at the same frames.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/framework/unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"

class uViewerContacts : public cUnit {
    JX_DECLARE_CLASS(uViewerContacts)
public:
    enum Kind : uint8_t { kSphere, kBox, kTurnedBox, kCapsule, kCylinder };
    // The contact of A and B (records of both, either may be null): true when they touch.
    using ContactRoutine = bool (*)(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA,
                                    JxContact* contactB);
    // A moving by `move` against B standing: true when they touch within the motion, travel the
    // fraction of it.
    using SweepRoutine = bool (*)(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& move,
                                  JxContact* contactA, JxContact* contactB);
    struct PairRow {
        const char* name;
        Kind a;
        Kind b;
        float sizeA;  // radius or half size
        float sizeB;
        ContactRoutine contact;  // rows of the upper row
        SweepRoutine sweep;      // rows of the lower row (contact null)
    };
    static constexpr uint32_t kPairCount = 18;
    static const PairRow kPairs[kPairCount];

    // A shape object of each kind; `kind` says which one the slot stands for.
    struct Shape {
        Kind kind = kSphere;
        JxGeomSphere sphere;
        JxGeomAABB box;
        JxGeomOBB turnedBox;
        JxGeomCapsule capsule;
        JxGeomCylinder cylinder;
        const JxGeomConvex& get() const;
        // The kind's shape of size `size` centred at c, turned by `turn` (radians about a
        // tilted axis) where the kind turns.
        void place(Kind k, const JxVector3& c, float size, float turn);
    };

    // Per pair, what the last frame found.
    struct PairState {
        bool touching = false;
        JxContact a;
        JxContact b;
        JxVector3 start = {0, 0, 0, 0};  // sweep rows: the mover's centre at the start and its motion
        JxVector3 move = {0, 0, 0, 0};
        float shown = 0;                  // the fraction of the motion the mover is drawn at
    };

    // The faces round a sphere, capsule or cylinder of `radius` in the scene's meshes.
    static int facesAround(float radius);

    uViewerContacts();
    ~uViewerContacts() override;

    void move() override;
    void draw(cDraw* context) override;

    // The pose of frame `frame`: the shapes, the answers of their routines and the meshes.
    void buildFrame(uint32_t frame);
    uint32_t getFrame() const { return mFrame; }
    const PairState& getState(uint32_t pair) const { return mStates[pair % kPairCount]; }
    const Shape& getShapeA(uint32_t pair) const { return mShapes[pair % kPairCount][0]; }
    const Shape& getShapeB(uint32_t pair) const { return mShapes[pair % kPairCount][1]; }
    size_t getMeshCount() const { return mMeshes.size(); }

private:
    uint32_t mFrame = 0;
    PairState mStates[kPairCount];
    Shape mShapes[kPairCount][2];
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
