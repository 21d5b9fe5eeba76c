// uViewerSweeps: the viewer's sweeps scene. Each row of the table kRows is one cell of the
// picture: a mover and a standing target, and the routine that answers them.
//
// - Casts: a ray or a segment swings across its target (sphere, capsule, box, turned box,
//   triangle, plane, disc). The part of the caster before the first meeting is bright, the part
//   beyond it dim; the meeting point is a bead and the target's outward normal there a short
//   white bar.
// - Sweeps: a sphere, capsule or box runs from the left along its motion (the dim bar) toward
//   the target and stops where the sweep says they first touch; a pale ghost of the mover waits
//   at that place while it runs, and the touching point and normal are shown once it gets there.
// - Push-outs: a sphere or a capsule wanders into and out of the target; while they overlap it
//   is red, a pale ghost stands where the push-out puts it and a white bar shows the
//   (horizontal) push.
// - Both moving: two spheres or capsules both move and stop at their first touch, each with its
//   ghost there.
//
// Every row asks the shape objects (JxGeometry::sweep, getPushOut, sweepBoth), as the engine's
// callers do; a disc is no shape class, so its rows call the disc tests themselves.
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

class uViewerSweeps : public cUnit {
    JX_DECLARE_CLASS(uViewerSweeps)
public:
    enum Kind : uint8_t { kRay, kSegment, kSphere, kCapsule, kBox, kTurnedBox, kTriangle, kPlane, kDisc };
    enum Motion : uint8_t { kCast, kSweep, kPushOut, kSweepBoth };

    // The records of every kind; `kind` says which one the slot stands for. A plane is drawn as a
    // square patch about `centre`; a disc lies in `plane` about `centre` with `radius`.
    struct Shape {
        Kind kind = kSphere;
        // The shape object of the kind (the disc has none), kept equal to the record by place.
        JxGeomRay rayShape;
        JxGeomLineSegment segmentShape;
        JxGeomSphere sphereShape;
        JxGeomCapsule capsuleShape;
        JxGeomAABB boxShape;
        JxGeomOBB turnedBoxShape;
        JxGeomTriangle triangleShape;
        JxGeomPlane planeShape;
        JxRay ray{};  // origin and unit direction
        JxLineSegment segment{};
        JxSphere sphere{};
        JxCapsule capsule{};
        JxAABB box{};
        JxOBB turnedBox{};
        JxTriangle triangle{};
        JxPlane plane{};
        JxVector3 centre{};
        float radius = 0.0f;
        // The kind's shape of size `size` about c, turned by `turn` (radians) where the kind
        // turns. A caster starts at c and runs along the unit `dir`, `size` long.
        void place(Kind k, const JxVector3& c, float size, float turn, const JxVector3& dir);
        // The shape object standing for the kind; null for a disc.
        const JxGeometry* geometry() const;
    };

    // The mover against the target; the mover moves by `motion`, the target (rows of both moving)
    // by `targetMotion`.
    // - Casts and sweeps: true when they meet, the caster within its extent (ahead of a ray's
    //   start, between a segment's ends) or the swept shape within its motion. The mover's
    //   record gets the meeting point, the normal from there into the target, and as travel the
    //   length the mover went before the meeting (along its own direction for a caster).
    // - Push-outs: true when they overlap; the mover's record is the pushed shape's: moving it by
    //   normal x separation separates the pair.
    // - Both moving: true when they touch within the step; both records hold their touching
    //   points and the fraction of the step as travel.
    using Routine = bool (*)(const Shape& mover, const Shape& target, const JxVector3& motion,
                             const JxVector3& targetMotion, JxContact* record, JxContact* targetRecord);

    struct Row {
        const char* name;
        Motion motion;
        Kind mover;
        Kind target;
        float moverSize;  // radius or half size; a caster's length
        float targetSize;
        float x, y;  // the cell's centre; the camera looks along +Z, so +X is the screen's left
        Routine routine;
    };
    static const Row kRows[];
    static const uint32_t kRowCount;

    // Per row, what the last frame found.
    struct RowState {
        bool hit = false;
        JxContact record;
        JxContact targetRecord;
        Shape mover;   // the caster, or the swept shape at the start of its motion
        Shape target;  // standing, or at the start of its motion when both move
        JxVector3 motion = {0, 0, 0, 0};
        JxVector3 targetMotion = {0, 0, 0, 0};
        float shown = 0.0f;  // the length (both moving: the fraction) of the motion drawn
    };

    uViewerSweeps();
    ~uViewerSweeps() override;

    void move() override;
    void draw(cDraw* context) override;

    // The pose of frame `frame`: the shapes, their routines' answers and the meshes.
    void buildFrame(uint32_t frame);
    uint32_t getFrame() const { return mFrame; }
    const RowState& getState(uint32_t row) const { return mStates[row % kRowCount]; }
    size_t getVertexCount() const { return mMeshes.empty() ? 0 : mMeshes[0].vertices.size(); }

private:
    uint32_t mFrame = 0;
    std::vector<RowState> mStates;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
