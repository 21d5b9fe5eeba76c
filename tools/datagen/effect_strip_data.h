// The effect strip of the default data set, "nativePC\effect\strip\ring_fan.efs", built for a
// model of two joints:
// - part 0, a ring: 16 vertices on a circle of radius 20 in the plane y = 10, normals pointing
//   out, no triangles; the weight of joint 1 rises from 0 on the +x side to 255 on the -x side;
// - part 1, a fan: a centre vertex at the origin and 8 rim vertices on a circle of radius 10 in
//   the plane y = 0, normals up, 8 triangles (centre, rim i, rim i + 1), the rim vertices
//   weighted half to each joint.
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kEffectStripPath = "nativePC\\effect\\strip\\ring_fan.efs";
inline constexpr uint32_t kEffectRingVertices = 16;
inline constexpr uint32_t kEffectFanRim = 8;

std::vector<uint8_t> buildRingFanStrip();

bool generateEffectStripData(DataSet& set);

}  // namespace datagen
