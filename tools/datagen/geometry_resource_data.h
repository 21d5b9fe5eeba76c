// Collision geometry samples: three figures of spheres, capsules, boxes, a cylinder and a
// line-swept sphere on the joints of a seven-joint skeleton, with scroll-collision and collider
// add-ons ("collision\figure_N.geo2"); a group of the three ("collision\figures.geog"); and three
// joint groups gated by motion-sequence bits with a unique-id table ("collision\figure_gates.geo3").
#pragma once

namespace datagen {
class DataSet;

inline constexpr const char* kFigureGeo2Paths[3] = {"collision\\figure_0.geo2", "collision\\figure_1.geo2",
                                                    "collision\\figure_2.geo2"};
inline constexpr const char* kFiguresGeogPath = "collision\\figures.geog";
inline constexpr const char* kFigureGatesGeo3Path = "collision\\figure_gates.geo3";

bool generateGeometryResourceData(DataSet& set);

}  // namespace datagen
