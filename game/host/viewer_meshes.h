// Lit meshes of the viewer's shape scenes (the collision and contact scenes): spheres, bars,
// capsule tubes and domes, cylinders and turned boxes in world coordinates, and the drawing of a
// scene's meshes as one list of the faces turned toward the camera, nearest first.
//
// Game thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/render/lit_mesh.h"

class cDraw;

namespace viewer_meshes {

// A sphere of `around` x `up` faces: finer for the shapes, coarse for the small beads, which
// cover a few pixels.
lit_mesh::Mesh ball(const JxVector3& centre, float radius, const float colour[4], int around = 14, int up = 8);
// Two unit vectors at right angles to the unit axis and to each other.
void crossAxes(const JxVector3& axis, JxVector3& u, JxVector3& w);
// A box along the segment a-b, `half` thick on each side: a bar for segments, closest-point
// lines and normals.
lit_mesh::Mesh bar(const JxVector3& a, const JxVector3& b, float half, const float colour[4]);
// The open tube of a capsule or cylinder between its end points, `around` faces round.
lit_mesh::Mesh tube(const JxVector3& a, const JxVector3& b, float radius, const float colour[4], int around = 14);
// The outer half of a sphere: the end of a capsule, bulging along `outward`; `around` x `up`
// faces.
lit_mesh::Mesh dome(const JxVector3& centre, const JxVector3& outward, float radius, const float colour[4],
                    int around = 14, int up = 4);
// A capsule: its tube and its two domes.
void addCapsule(std::vector<lit_mesh::Mesh>& out, const JxCapsule& c, const float colour[4], int around = 14,
                int up = 4);
// A cylinder: its tube and its two end discs.
void addCylinder(std::vector<lit_mesh::Mesh>& out, const JxCylinder& c, const float colour[4], int around = 14);
// An oriented box (rows 0-2 of the frame its axes, row 3 its centre).
lit_mesh::Mesh turnedBox(const JxOBB& box, const float colour[4]);

// The frame the shape scenes turn their shapes by: turned by `turn` (radians) about +Y, then
// tilted by half as much about +X.
void turnedFrame(float turn, JxVector3& ax, JxVector3& ay, JxVector3& az);
// The oriented box in that frame about c with half extents `extent`.
JxOBB turnedBoxAt(const JxVector3& c, float turn, const JxVector3& extent);

// All the meshes as one (each vertex carried by its mesh's translation).
void merge(std::vector<lit_mesh::Mesh>& meshes);

// Draws meshes[0] (the merged scene): only the faces turned toward viewport 0's camera, nearest
// first, so that a face hidden behind another fails the depth test before it is lit; without a
// camera, all of it. `order` and `visible` are the caller's scratch.
struct FaceOrder {
    float distanceSq;
    uint32_t first;
};
// `lightScale` as uViewerShapes::drawLit takes it.
void drawFacing(cDraw* context, const std::vector<lit_mesh::Mesh>& meshes, std::vector<FaceOrder>& order,
                std::vector<lit_mesh::Mesh>& visible, float lightScale = 1.0f);

}  // namespace viewer_meshes
