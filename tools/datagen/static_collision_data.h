// The static collision test room: a floor with walls, 30- and 70-degree slopes, steps, a
// ceiling and a thin ledge, in parts with four-wide and binary hierarchies and a tree over the
// parts, each surface kind with its own attribute word. Written as "collision\test_room.sbc";
// the same room with an x-z grid in every part and one over the parts as
// "collision\test_room_grid.sbc". Beside it a 64 x 64 height field of sine hills with a cliff
// ("collision\terrain_hills.sbch") and a soup of 10,000 random triangles in ten parts with
// four-wide trees ("collision\triangle_soup.sbc"), the benchmarks' static world.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/system/height_field_writer.h"

namespace datagen {
class DataSet;

inline constexpr const char* kTestRoomSbcPath = "collision\\test_room.sbc";
inline constexpr const char* kTestRoomGridSbcPath = "collision\\test_room_grid.sbc";
inline constexpr const char* kTerrainSbchPath = "collision\\terrain_hills.sbch";
inline constexpr const char* kTriangleSoupSbcPath = "collision\\triangle_soup.sbc";
// The terrain's cells and where the cliff rises: corners at column kTerrainCliffColumn and
// beyond stand kTerrainCliffHeight higher.
inline constexpr uint16_t kTerrainCells = 64;
inline constexpr uint32_t kTerrainCliffColumn = 44;
inline constexpr float kTerrainCliffHeight = 6.0f;
inline constexpr uint32_t kTriangleSoupCount = 10000;
// Attribute words of the room's surfaces.
enum TestRoomAttribute : uint32_t { kRoomFloor = 0x1, kRoomSlope = 0x2, kRoomWall = 0x4, kRoomCeiling = 0x8, kRoomLedge = 0x10 };

std::vector<uint8_t> buildTestRoomSbc();
std::vector<uint8_t> buildTestRoomGridSbc();
// The terrain: cell size 1 from (-32, -32), the ground height of corner (x, z) terrainHeight;
// attribute record 0 the ground (floor word), 1 the cliff face (wall word).
float terrainHeight(uint32_t x, uint32_t z);
SbchWriterField buildTerrainField();
// The soup: 10,000 triangles of one to three units in [-50, 50] x [-10, 10] x [-50, 50].
SbcWriterMesh buildTriangleSoupMesh();
bool generateStaticCollisionData(DataSet& set);
}  // namespace datagen
