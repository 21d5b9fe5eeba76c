// uViewerGeometryUnits: the viewer's geometry-unit scene. Three walkers (model units) circle the
// floor, each carrying a head sphere, a body capsule and a turned box from a geometry resource
// attached to its transform. A scroll-collision geometry model per walker copies the moved
// shapes into a scroll-collision geometry unit that the collision system files in its static
// world; a collider unit per walker enters the same shapes into the collider as active tester
// and passive target. A static collision slab (an sbc) rides up and down on a lift owner,
// moved by a static-object unit. Over all of it a row of small spheres (and one over each
// walker's head) is cast straight down
// every frame through the collision system's static world: each stops on the walkers' shapes
// or on the slab (a white bead where it stopped) or falls through to the floor line (a grey
// bead). Walkers whose collider unit reported a contact with
// another walker turn red.
//
// The motion is a function of the scene's own frame count (advanced in move). The collision
// system's step (after the units' moves) files the moved shapes and runs the collider; the
// casts and the contacts read the last step's world.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/collision/node/geometry_collider.h"
#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/scroll/scroll_geometry_models.h"
#include "engine/collision/system/hit_record.h"
#include "engine/framework/unit.h"
#include "engine/model/model_unit.h"
#include "engine/model/scroll_collision_sbc.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"

class uViewerGeometryUnits : public cUnit {
    JX_DECLARE_CLASS(uViewerGeometryUnits)
public:
    static constexpr uint32_t kWalkerCount = 3;
    // The row's casts; one more follows each walker.
    static constexpr uint32_t kCastCount = 25;

    struct Walker {
        uModel owner;
        std::unique_ptr<uScrollCollisionGeometryModel> model;
        std::unique_ptr<uGeometry2Collider> collider;
        // The scene's own reference on the walker's shapes, dropped once its units are gone
        // (without a resource manager the units take none).
        rGeometry2* resource = nullptr;
        bool touching = false;
    };
    struct Cast {
        JxVector3 start = {0, 0, 0, 0};
        JxVector3 stop = {0, 0, 0, 0};
        // The surface class of the hit; 0 for none.
        uint32_t result = 0;
        // The hit's record (its surface, point and corners), when there is a hit.
        sCollision::TriangleInfo hit;
    };

    uViewerGeometryUnits();
    ~uViewerGeometryUnits() override;

    void move() override;
    void draw(cDraw* context) override;
    // One frame: the casts and contacts of the last collision step, then the new poses and the
    // units' moves (the collision system's step follows).
    void step();

    uint32_t getFrame() const { return mFrame; }
    const Walker& getWalker(uint32_t i) const { return mWalkers[i % kWalkerCount]; }
    const std::vector<Cast>& getCasts() const { return mCasts; }
    const uScrollCollisionSbc& getSlabUnit() const { return mSlab; }
    const uModel& getLift() const { return mLift; }
    size_t getMeshCount() const { return mMeshes.size(); }
    bool isReady() const { return mReady; }

private:
    bool setUp();
    void pose();
    void runCasts(sCollision& system);
    void readContacts();
    void buildMeshes();

    bool mReady = false;
    bool mTriedSetUp = false;
    uint32_t mFrame = 0;
    Walker mWalkers[kWalkerCount];
    uModel mLift;
    uScrollCollisionSbc mSlab;
    std::vector<Cast> mCasts;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
