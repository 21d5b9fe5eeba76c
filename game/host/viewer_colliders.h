// uViewerColliders: the viewer's collider scene. Forty-eight bodies (spheres, capsules, turned
// boxes and upright boxes) drift through a box of space and bounce off its walls; every frame
// each body is a system collision node entered into a collider as passive target and active
// tester, and the collider's run reports the contacts. Bodies in contact turn red; each contact
// is marked by a white bead at the active body's deepest point and a short white bar along its
// normal; the others keep their colours (blue spheres, green capsules, gold boxes).
//
// The motion is a function of the unit's own frame count (advanced in move, so the viewer's
// pause stops it): every run shows the same picture at the same frame.
//
// Game thread (move and draw); the collider runs on it too (no job threads).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/system/collider.h"
#include "engine/framework/unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"

class uViewerColliders : public cUnit {
    JX_DECLARE_CLASS(uViewerColliders)
public:
    enum Kind : uint8_t { kSphere, kCapsule, kTurnedBox, kBox };
    static constexpr uint32_t kBodyCount = 48;

    struct Body {
        Kind kind = kSphere;
        float size = 0;
        JxVector3 start = {0, 0, 0, 0};
        JxVector3 velocity = {0, 0, 0, 0};
        float spin = 0;
        JxGeomSphere sphere;
        JxGeomCapsule capsule;
        JxGeomOBB turnedBox;
        JxGeomAABB box;
        std::unique_ptr<sCollision::Node> node;
        const JxGeometry& shape() const;
        JxGeometry& shape();
    };
    // A contact the collider reported: the active body, the hit body and A's record.
    struct Contact {
        uint32_t a;
        uint32_t b;
        JxContact record;
    };

    uViewerColliders();
    ~uViewerColliders() override;

    void move() override;
    void draw(cDraw* context) override;

    // The pose of frame `frame`, the collider's run over it and the meshes.
    void buildFrame(uint32_t frame);
    uint32_t getFrame() const { return mFrame; }
    const Body& getBody(uint32_t i) const { return mBodies[i % kBodyCount]; }
    const std::vector<Contact>& getContacts() const { return mContacts; }
    bool isTouching(uint32_t i) const { return mTouching[i % kBodyCount]; }
    size_t getMeshCount() const { return mMeshes.size(); }

private:
    static void* onContact(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject* node,
                           nCollision::cCollisionNodeObject* other, JxContact* contact, uint32_t, uint32_t, uint32_t,
                           uint32_t, uint32_t);

    uint32_t mFrame = 0;
    Body mBodies[kBodyCount];
    bool mTouching[kBodyCount] = {};
    sCollision::Collider mCollider;
    std::vector<Contact> mContacts;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
