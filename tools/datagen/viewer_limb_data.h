// The viewer's "limbs" scene data (viewer_scenes.h): the document "scene\viewer_limbs.xml" (a
// uViewerLimbs of "model\figure" standing on a 20-degree ramp, waist adjust factor 10, its base
// plane the ramp's), the ramp's static collision ("collision\viewer_limb_ramp"), the figure's
// limb motion ("motion\limb_figure": legs typed 7 and 8 with their feet's targets below the
// ramp, arms typed 6 and 5 reaching for hand targets, the hips bobbing), the limb rig
// ("model\limb_rig": ten limbs in a row, one per limb solver, bones along each solver's axis)
// and its motion ("motion\limb_rig": each limb's type, hint and a target circling the limb's
// root in and out of reach). Pure functions of the code.
#pragma once

#include <cstdint>
#include <string>

#include "engine/collision/scroll/sbc_writer.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/motion_data.h"

namespace datagen {

inline constexpr const char* kLimbRampPath = "collision\\viewer_limb_ramp";
inline constexpr const char* kLimbRigModelPath = "model\\limb_rig";
inline constexpr const char* kLimbRigMotionPath = "motion\\limb_rig";
inline constexpr const char* kLimbFigureMotionPath = "motion\\limb_figure";

// The ramp: rising along +x at 20 degrees from y = 0 at x = kLimbRampLow, over z -230..-70;
// the figure stands on it at x = 0, z = -150.
inline constexpr float kLimbRampLow = -220.0f;
inline constexpr float kLimbRampHigh = 220.0f;
inline constexpr float kLimbRampSlope = 0.36397023f;  // tan 20 degrees
inline constexpr float kLimbFigureZ = -150.0f;

// The rig: ten limbs, one per solver, whose upper joints are numbers 21, 31, ... 111 (limb i's
// joints are 20 + 10 i + 1 ... ; its base joint, 20 + 10 i, hangs from the rig's root, number
// 0); bones 20 and 20 (split segments 10 + 10); bases kLimbRigSpacing apart at height
// kLimbRigHeight. kLimbRigTypes lists the type each limb's motion gives it.
inline constexpr uint32_t kLimbRigLimbs = 10;
inline constexpr uint8_t kLimbRigTypes[kLimbRigLimbs] = {21, 15, 3, 7, 43, 11, 13, 17, 23, 29};
inline constexpr float kLimbRigSpacing = 44.0f;
inline constexpr float kLimbRigHeight = 285.0f;
inline constexpr float kLimbRigZ = -380.0f;
inline constexpr float kLimbRigBone = 20.0f;
inline constexpr uint32_t kLimbMotionFrames = 121;  // one loop, frame 120 poses as frame 0

SbcWriterMesh limbRampMesh();
ModelFile limbRigModelFile();
MotionFile limbRigMotionFile();
MotionFile limbFigureMotionFile();
std::string viewerLimbsDocument();

bool generateViewerLimbData(DataSet& set);

}  // namespace datagen
