// uViewerSweeps: the viewer's sweeps scene. Each row of the table kRows is one cell of the
// picture: a mover and a standing target, and the routine that answers them.
//
// - Casts: a ray or a segment swings across its target (sphere, capsule, box, turned box,
//   triangle, plane, disc). The part of the caster before the first meeting is bright, the part
//   beyond it dim; the meeting point is a bead and the target's outward normal there a short
//   white bar.
// - Sweeps: a sphere, capsule or box runs along its motion from the left (the dim bar) toward the target and
//   stops where the sweep says they first touch; a pale ghost of the mover waits at that place
//   while it runs, and the touching point and normal are shown once it gets there.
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
    enum Motion : uint8_t { kCast, kSweep };

    // The records of every kind; `kind` says which one the slot stands for. A plane is drawn as a
    // square patch about `centre`; a disc lies in `plane` about `centre` with `radius`.
    struct Shape {
        Kind kind = kSphere;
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
    };

    // The mover against the target: true when they meet, the caster within its extent (ahead of
    // a ray's start, between a segment's ends) or the swept shape within `motion`. The mover's
    // record gets the meeting point, the normal from there into the target, and as travel the
    // length the mover went before the meeting (along its own direction for a caster).
    using Routine = bool (*)(const Shape& mover, const Shape& target, const JxVector3& motion, JxContact* record);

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
        Shape mover;   // the caster, or the swept shape at the start of its motion
        Shape target;
        JxVector3 motion = {0, 0, 0, 0};
        float shown = 0.0f;  // sweeps: the length of the motion the mover is drawn at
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
