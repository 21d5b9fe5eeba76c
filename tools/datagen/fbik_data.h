// The full-body IK unit's default data: its standard human skeleton
// ("system\fullbodyik\FBIKHuman": the 25 FBIK joints, identity rest rotations, the right arm
// along -x, the left along +x, the legs along -y, feet on y = 0, the head 170 up), the settings
// record that maps the default figure ("model\figure") onto it with hand and foot offsets
// ("system\fullbodyik\figure.fbik"); the viewer's "fbik" scene document is written with the
// other scene documents (viewer_scene_data.h). Pure functions of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"
#include "tools/datagen/model_data.h"

namespace datagen {

inline constexpr const char* kFbikHumanPath = "system\\fullbodyik\\FBIKHuman";
inline constexpr const char* kFbikFigureSettingPath = "system\\fullbodyik\\figure";

// One skeleton joint: FBIK number, parent's FBIK number (255 for the root), offset from it.
struct FbikHumanJoint {
    uint8_t no;
    uint8_t parent;
    float offset[3];
};
inline constexpr uint32_t kFbikHumanJoints = 25;
extern const FbikHumanJoint kFbikHuman[kFbikHumanJoints];

ModelFile fbikHumanModelFile();
// The figure's settings record: 30 iterations, the unit's default rates but the head's look-at
// rate 1 and a waist height limit of 50, the figure's joint of every node it has (24 entries, entry k naming node k's FBIK
// joint), the palms and soles as hand and foot offsets, the feet taking the solved turn.
std::vector<uint8_t> fbikFigureSettingBytes();

bool generateFbikData(DataSet& set);

}  // namespace datagen
