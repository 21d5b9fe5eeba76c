/*
 * Builds collision meshes and a height field in memory, then has writeSbc and writeSbch turn them
 * into bytes. Both room builders start from testRoomMesh and set their own kinds, so they describe
 * the same triangles under different search structures. Terrain heights come from a formula and
 * the soup from a seeded number sequence, so a repeated build gets the same input.
 * generateStaticCollisionData runs the builders and stores their results in a DataSet.
 */
#include "tools/datagen/static_collision_data.h"

#include <cmath>
#include <utility>

#include "engine/collision/scroll/sbc_writer.h"
#include "tools/datagen/data_set.h"

namespace datagen {
namespace {

struct RoomPoint {
    float x, y, z;
};

// Corners in counter-clockwise order seen from the side the surface faces.
void roomQuad(SbcWriterPart& part, RoomPoint a, RoomPoint b, RoomPoint c, RoomPoint d, uint16_t attribute) {
    // Must be taken before the corners are appended. Three floats make one vertex, so the second
    // quad of a part starts at index 4. Indices count within the part and have 16 bits, which
    // limits a part to 65536 vertices.
    const auto first = uint16_t(part.vertices.size() / 3);
    for (const RoomPoint& p : {a, b, c, d}) part.vertices.insert(part.vertices.end(), {p.x, p.y, p.z});
    part.triangles.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, attribute});
    part.triangles.push_back({{first, uint16_t(first + 2), uint16_t(first + 3)}, attribute});
}

SbcWriterMesh testRoomMesh() {
    SbcWriterMesh mesh;
    mesh.attributes = {kRoomFloor, kRoomSlope, kRoomWall, kRoomCeiling, kRoomLedge};
    // Triangles store these positions in mesh.attributes, not the attribute words, so this line
    // and the list above must keep the same order.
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
    // Run times tangent gives the height: about 2.31 for the 30-degree slope and 4.12 for the
    // 70-degree one, both below the ceiling at 6.
    const float rise30 = 4.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    const float rise70 = 1.5f * std::tan(70.0f * 3.14159265f / 180.0f);
    roomQuad(slopes, {2, 0, -8}, {2, 0, -4}, {6, rise30, -4}, {6, rise30, -8}, slope);
    roomQuad(slopes, {-2, 0, -4}, {-2, 0, -8}, {-3.5f, rise70, -8}, {-3.5f, rise70, -4}, slope);

    SbcWriterPart steps;  // three steps of 0.3 by 0.5 climbing along +z
    steps.tree = 1;
    for (int k = 0; k < 3; ++k) {
        const float y0 = 0.3f * float(k), y1 = y0 + 0.3f, z0 = 2.0f + 0.5f * float(k), z1 = z0 + 0.5f;
        // The riser faces down the stairs (-z), toward whoever climbs them.
        roomQuad(steps, {2, y0, z0}, {-2, y0, z0}, {-2, y1, z0}, {2, y1, z0}, wall);
        roomQuad(steps, {-2, y1, z0}, {-2, y1, z1}, {2, y1, z1}, {2, y1, z0}, floor);
    }

    SbcWriterPart shelf;  // a ledge five centimetres thick along the far wall
    shelf.tree = 2;
    roomQuad(shelf, {4, 3.05f, 9.5f}, {4, 3.05f, 10}, {8, 3.05f, 10}, {8, 3.05f, 9.5f}, ledge);
    roomQuad(shelf, {4, 3, 9.5f}, {8, 3, 9.5f}, {8, 3, 10}, {4, 3, 10}, ledge);
    roomQuad(shelf, {4, 3, 9.5f}, {4, 3.05f, 9.5f}, {8, 3.05f, 9.5f}, {8, 3, 9.5f}, ledge);

    // This order numbers the parts. buildTestRoomGridSbc reaches the shell as parts[0], and the
    // tests expect the ledge to be part 3.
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

float terrainHeight(uint32_t x, uint32_t z) {
    const float fx = float(x), fz = float(z);
    // The waves stay within 2.5 + 1.5 = 4 of zero, before the cliff's lift is added.
    const float hills = 2.5f * std::sin(0.25f * fx) * std::sin(0.2f * fz) + 1.5f * std::sin(0.1f * (fx + fz));
    return hills + (x >= kTerrainCliffColumn ? kTerrainCliffHeight : 0.0f);
}

SbchWriterField buildTerrainField() {
    SbchWriterField f;
    f.width = f.height = kTerrainCells;
    f.originX = f.originZ = -0.5f * float(kTerrainCells);
    // Heights belong to cell corners, so both loops run one past the cell count: 64 cells a side
    // need 65 * 65 heights, with x running fastest.
    for (uint32_t z = 0; z <= kTerrainCells; ++z)
        for (uint32_t x = 0; x <= kTerrainCells; ++x) f.heights.push_back(terrainHeight(x, z));
    f.attributes = {kRoomFloor, kRoomWall};
    for (uint32_t z = 0; z < kTerrainCells; ++z)
        for (uint32_t x = 0; x < kTerrainCells; ++x) {
            f.diagonals.push_back(uint8_t((x + z) & 1));
            // The column whose far corners stand on the cliff is its face.
            const uint16_t face = x + 1 == kTerrainCliffColumn ? 1 : 0;
            f.attribute0.push_back(face);
            f.attribute1.push_back(face);
        }
    return f;
}

SbcWriterMesh buildTriangleSoupMesh() {
    // A fixed linear congruential sequence, the same on every platform.
    uint32_t state = 87u;
    auto next = [&state](float lo, float hi) {
        // Unsigned arithmetic wraps on overflow, which keeps the sequence well defined. The upper
        // 24 bits fit a float exactly and scale to a fraction below 1.
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) * (1.0f / 16777216.0f);
    };
    SbcWriterMesh mesh;
    mesh.attributes = {kRoomFloor, kRoomWall};
    mesh.partKind = 1;
    mesh.globalKind = 1;
    mesh.partTree = mesh.globalTree = 1;
    const uint32_t parts = 10, perPart = kTriangleSoupCount / parts;
    for (uint32_t p = 0; p < parts; ++p) {
        SbcWriterPart part;
        for (uint32_t t = 0; t < perPart; ++t) {
            const float cx = next(-50.0f, 50.0f), cy = next(-10.0f, 10.0f), cz = next(-50.0f, 50.0f);
            const float size = next(1.0f, 3.0f);
            // Braced lists are evaluated left to right, so the draws for x, y and z keep a fixed
            // order. Plain function arguments would not promise that.
            for (int k = 0; k < 3; ++k)
                part.vertices.insert(part.vertices.end(), {cx + size * next(-0.5f, 0.5f), cy + size * next(-0.5f, 0.5f),
                                                           cz + size * next(-0.5f, 0.5f)});
            // Each triangle owns three vertices, so indices start again at 0 in every part. They
            // fit 16 bits up to 21845 triangles per part.
            const auto first = uint16_t(3 * t);
            part.triangles.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, uint16_t(t & 1)});
        }
        mesh.parts.push_back(std::move(part));
    }
    return mesh;
}

bool generateStaticCollisionData(DataSet& set) {
    // The chain stops at the first write that fails, so the sets after it are not even built.
    return set.write(kTestRoomSbcPath, buildTestRoomSbc()) && set.write(kTestRoomGridSbcPath, buildTestRoomGridSbc()) &&
           set.write(kTerrainSbchPath, writeSbch(buildTerrainField())) &&
           set.write(kTriangleSoupSbcPath, writeSbc(buildTriangleSoupMesh()));
}

}  // namespace datagen
