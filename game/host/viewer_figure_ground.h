// The models scene's ground under the figure's walk circle: the static collision of
// "collision\viewer_ground" (a floor plate, a low platform and a ramp), placed in the
// collision system once one exists and drawn from its own triangles, so what is seen is what
// the figure's feet stand on. The figure owns it: it attaches it in its move, casts its feet
// onto it and draws it before itself.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"

class cDraw;
class rCollision;

class ViewerFigureGround {
public:
    // What the default data set names (the data generator's ground; the viewer test holds them
    // equal).
    static constexpr const char* kGroundPath = "collision\\viewer_ground";
    static constexpr uint32_t kNoSlot = 0xffffffffu;

    // `path`: the static collision to place (the models scene's ground by default).
    explicit ViewerFigureGround(const char* path = kGroundPath);
    ~ViewerFigureGround();
    ViewerFigureGround(const ViewerFigureGround&) = delete;
    ViewerFigureGround& operator=(const ViewerFigureGround&) = delete;

    // Takes the ground's resource and places it in the collision system (type bit 1, group 0);
    // true once placed. Without a collision system or the resource nothing is placed (and
    // nothing drawn).
    bool attach();
    // The ground's triangles turned toward the camera, lit, depth-tested (each part a colour of
    // its own).
    void draw(cDraw* context);

    uint32_t getSlot() const { return mSlot; }
    bool isShared() const { return mShared; }
    const rCollision* getCollision() const { return mpCollision; }
    // The drawn triangles (one merged mesh once attached).
    const std::vector<lit_mesh::Mesh>& getMeshes() const { return mMeshes; }

private:
    void buildMeshes();

    const char* mPath;
    rCollision* mpCollision = nullptr;
    uint32_t mSlot = kNoSlot;
    bool mTried = false;
    // Another figure of the scene placed (and draws) the same ground: its feet stand on that.
    bool mShared = false;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;  // drawing scratch
    std::vector<lit_mesh::Mesh> mVisible;
};
