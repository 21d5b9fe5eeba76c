// Test fixtures of the collision system: a system with static meshes written in memory and
// registered, and small matrix helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_system.h"
#include "engine/core/jx_stream.h"

// A loaded mesh owned by the test (released at the end); null when the bytes do not load.
inline rCollision* colTestLoadMesh(const SbcWriterMesh& mesh) {
    std::vector<uint8_t> bytes = writeSbc(mesh);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    auto* res = new rCollision();
    if (!res->load(&stream)) {
        res->release();
        return nullptr;
    }
    return res;
}

// Two parts: a floor square (two triangles, attribute 1) and a wall (two triangles, attribute
// 4) in part 0; a raised slope (attribute 2) in part 1.
inline SbcWriterMesh colTestRoom() {
    SbcWriterMesh mesh;
    SbcWriterPart room;
    room.vertices = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5, -5, 3, -5, 5, 3, -5};
    room.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{0, 1, 5}, 1}, {{0, 5, 4}, 1}};
    SbcWriterPart slope;
    slope.vertices = {6, 0, 0, 9, 2, 0, 9, 2, 3, 6, 0, 3};
    slope.triangles = {{{0, 2, 1}, 2}, {{0, 3, 2}, 2}};
    mesh.parts = {room, slope};
    mesh.attributes = {0x1, 0x4, 0x2};
    return mesh;
}

// A collision system for one test, with its meshes.
class ColTestWorld {
public:
    ColTestWorld() : mpSystem(sCollision::create()) {}
    ~ColTestWorld() {
        delete mpSystem;
        for (rCollision* m : mMeshes) m->release();
    }
    ColTestWorld(const ColTestWorld&) = delete;
    ColTestWorld& operator=(const ColTestWorld&) = delete;

    sCollision& system() { return *mpSystem; }
    sCollision::cSbcArrayBP& bp() { return *mpSystem->mpSbcArray; }

    // Loads and registers a mesh; its handle.
    uint32_t add(const SbcWriterMesh& mesh, uint8_t group = 0, uint8_t partsActive = 0) {
        rCollision* res = colTestLoadMesh(mesh);
        EXPECT_NE(res, nullptr);
        mMeshes.push_back(res);
        return bp().registerSbc(res, 0x1, group, 1, partsActive);
    }
    rCollision* mesh(size_t i) const { return mMeshes[i]; }

private:
    sCollision* mpSystem;
    std::vector<rCollision*> mMeshes;
};

// Rotation about y by `angle` radians, then the translation (row vectors).
inline JxMatrix44 colTestPlacement(float angle, float x, float y, float z) {
    const float c = std::cos(angle), s = std::sin(angle);
    return JxMatrix44{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {x, y, z, 1}}};
}
