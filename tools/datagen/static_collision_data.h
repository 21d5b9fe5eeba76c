// The static collision test room: a floor with walls, 30- and 70-degree slopes, steps, a
// ceiling and a thin ledge, in parts with four-wide and binary hierarchies and a tree over the
// parts, each surface kind with its own attribute word. Written as "collision\test_room.sbc";
// the same room with an x-z grid in every part and one over the parts as
// "collision\test_room_grid.sbc".
#pragma once
#include <cstdint>
#include <vector>

namespace datagen {
class DataSet;

inline constexpr const char* kTestRoomSbcPath = "collision\\test_room.sbc";
inline constexpr const char* kTestRoomGridSbcPath = "collision\\test_room_grid.sbc";
// Attribute words of the room's surfaces.
enum TestRoomAttribute : uint32_t { kRoomFloor = 0x1, kRoomSlope = 0x2, kRoomWall = 0x4, kRoomCeiling = 0x8, kRoomLedge = 0x10 };

std::vector<uint8_t> buildTestRoomSbc();
std::vector<uint8_t> buildTestRoomGridSbc();
bool generateStaticCollisionData(DataSet& set);
}  // namespace datagen
