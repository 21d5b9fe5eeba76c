// uViewerSkinMesh: the viewer's skinned static collision scene. The default data's two-bone
// bending tube (a dsc mesh on a two-joint rig model) is skinned by the collision system's
// skinned-mesh registry every step through a dynamic static-collision unit whose owner is the
// rig; the rig bends and turns (its joints' world matrices set by this unit every frame), and
// the collision system's queries meet the skinned triangles:
// - a fan of segments swinging across the tube (checkSegmentHit, both faces), each drawn up to
//   its hit, the hit a bead and the surface normal a short white bar;
// - a sphere swinging across the tube by a sphere cast (castSphereQuery), its path a dim bar, a
//   pale ghost where the cast stops.
// The tube is drawn from the unit's skinned positions, its lower part green (floor attribute),
// its upper part blue (wall attribute). Behind it the five sample hulls turn in a row, their
// faces found from the neighbour graph, and for each a gold bead at its support point along a
// direction that circles (the support walk), with a bar from the hull's centre along it.
//
// Lengths are metres; drawn kScale times larger. The samples are read from the data set at the
// first move; without a collision system or the samples the unit shows nothing. The motion
// follows the unit's own frames, so every run shows the same pictures at the same frames.
//
// Game thread (move and draw).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/collision/resource/convex_hull.h"
#include "engine/collision/resource/dynamic_sbc.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
#include "engine/framework/unit.h"
#include "engine/model/dynamic_sbc_unit.h"
#include "engine/model/model_unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"

class rModel;

class uViewerSkinMesh : public cUnit {
    JX_DECLARE_CLASS(uViewerSkinMesh)
public:
    static constexpr float kScale = 40.0f;
    static constexpr uint32_t kSegmentCount = 9;
    static constexpr uint32_t kHullCount = 5;

    struct SegmentCast {
        JxVector3 p0{}, p1{};
        uint32_t result = 0;
        sCollision::TriangleInfo hit;
    };
    struct SphereCast {
        JxVector3 start{}, end{}, stop{};
        float radius = 0.35f;
        uint32_t result = 0;
        sCollision::TriangleInfo hit;
    };

    uViewerSkinMesh();
    ~uViewerSkinMesh() override;

    void move() override;
    void draw(cDraw* context) override;

    // Reads the samples from the resource system's root directory; false when one is missing.
    bool loadSamples();
    void step();
    uint32_t getFrame() const { return mFrame; }
    const uDynamicSbc& getMeshUnit() const { return mUnit; }
    const std::vector<SegmentCast>& getSegments() const { return mSegments; }
    const SphereCast& getSphereCast() const { return mSphere; }
    uint32_t getHullCount() const { return uint32_t(mHullShapes.size()); }
    size_t getVertexCount() const { return mMeshes.empty() ? 0 : mMeshes[0].vertices.size(); }

private:
    void pose();
    void runCasts(sCollision& system);
    void buildMeshes();

    bool mTriedLoad = false;
    uint32_t mFrame = 0;
    rModel* mpModel = nullptr;
    rDynamicSbc* mpMesh = nullptr;
    std::vector<rConvexHull*> mHulls;
    std::vector<std::unique_ptr<cGeomConvexHull>> mHullShapes;
    uModel mOwner;
    uDynamicSbc mUnit;
    sCollision::Param mParam;
    std::vector<SegmentCast> mSegments;
    SphereCast mSphere;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
