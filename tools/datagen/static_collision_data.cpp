#include "tools/datagen/static_collision_data.h"

#include <cmath>

#include "engine/collision/scroll/sbc_writer.h"
#include "tools/datagen/data_set.h"

namespace datagen {
namespace {

struct RoomPoint {
    float x, y, z;
};

// Corners in counter-clockwise order seen from the side the surface faces.
void roomQuad(SbcWriterPart& part, RoomPoint a, RoomPoint b, RoomPoint c, RoomPoint d, uint16_t attribute) {
    const auto first = uint16_t(part.vertices.size() / 3);
    for (const RoomPoint& p : {a, b, c, d}) part.vertices.insert(part.vertices.end(), {p.x, p.y, p.z});
    part.triangles.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, attribute});
    part.triangles.push_back({{first, uint16_t(first + 2), uint16_t(first + 3)}, attribute});
}

SbcWriterMesh testRoomMesh() {
    SbcWriterMesh mesh;
    mesh.attributes = {kRoomFloor, kRoomSlope, kRoomWall, kRoomCeiling, kRoomLedge};
    const uint16_t floor = 0, slope = 1, wall = 2, ceiling = 3, ledge = 4;
    const float h = 6.0f;

    SbcWriterPart shell;  // floor, walls and ceiling
    shell.tree = 1;
    roomQuad(shell, {-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}, floor);
    roomQuad(shell, {-10, h, -10}, {10, h, -10}, {10, h, 10}, {-10, h, 10}, ceiling);
    roomQuad(shell, {-10, 0, -10}, {10, 0, -10}, {10, h, -10}, {-10, h, -10}, wall);
    roomQuad(shell, {10, 0, 10}, {-10, 0, 10}, {-10, h, 10}, {10, h, 10}, wall);
    roomQuad(shell, {-10, 0, 10}, {-10, 0, -10}, {-10, h, -10}, {-10, h, 10}, wall);
    roomQuad(shell, {10, 0, -10}, {10, 0, 10}, {10, h, 10}, {10, h, -10}, wall);

    SbcWriterPart slopes;  // rising along +x (30 degrees) and along -x (70 degrees)
    slopes.tree = 2;
    const float rise30 = 4.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    const float rise70 = 1.5f * std::tan(70.0f * 3.14159265f / 180.0f);
    roomQuad(slopes, {2, 0, -8}, {2, 0, -4}, {6, rise30, -4}, {6, rise30, -8}, slope);
    roomQuad(slopes, {-2, 0, -4}, {-2, 0, -8}, {-3.5f, rise70, -8}, {-3.5f, rise70, -4}, slope);

    SbcWriterPart steps;  // three steps of 0.3 by 0.5 climbing along +z
    steps.tree = 1;
    for (int k = 0; k < 3; ++k) {
        const float y0 = 0.3f * float(k), y1 = y0 + 0.3f, z0 = 2.0f + 0.5f * float(k), z1 = z0 + 0.5f;
        roomQuad(steps, {-2, y0, z0}, {2, y0, z0}, {2, y1, z0}, {-2, y1, z0}, wall);
        roomQuad(steps, {-2, y1, z0}, {-2, y1, z1}, {2, y1, z1}, {2, y1, z0}, floor);
    }

    SbcWriterPart shelf;  // a ledge five centimetres thick along the far wall
    shelf.tree = 2;
    roomQuad(shelf, {4, 3.05f, 9.5f}, {4, 3.05f, 10}, {8, 3.05f, 10}, {8, 3.05f, 9.5f}, ledge);
    roomQuad(shelf, {4, 3, 9.5f}, {8, 3, 9.5f}, {8, 3, 10}, {4, 3, 10}, ledge);
    roomQuad(shelf, {4, 3, 9.5f}, {4, 3.05f, 9.5f}, {8, 3.05f, 9.5f}, {8, 3, 9.5f}, ledge);

    mesh.parts = {shell, slopes, steps, shelf};
    return mesh;
}

}  // namespace

std::vector<uint8_t> buildTestRoomSbc() {
    SbcWriterMesh mesh = testRoomMesh();
    mesh.partKind = 1;
    mesh.globalKind = 1;
    mesh.globalTree = 2;
    return writeSbc(mesh);
}

std::vector<uint8_t> buildTestRoomGridSbc() {
    SbcWriterMesh mesh = testRoomMesh();
    mesh.partKind = 2;
    mesh.globalKind = 2;
    // The shell spans the room: a finer grid than its twelve triangles would choose.
    mesh.parts[0].gridWidth = mesh.parts[0].gridHeight = 4;
    return writeSbc(mesh);
}

bool generateStaticCollisionData(DataSet& set) {
    return set.write(kTestRoomSbcPath, buildTestRoomSbc()) && set.write(kTestRoomGridSbcPath, buildTestRoomGridSbc());
}

}  // namespace datagen
