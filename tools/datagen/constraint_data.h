// The default data set's constraint files and the "constraints" viewer scene: one parameter
// file of each kind under "constraint\" for the figure ("eye", "ctc", "pan", "par", "lat",
// "scl", "lim" written byte by byte in their fixed layouts; "mtx", "jof", "tik", "ik" through
// the object serialiser by their resource classes), the steps the figure stands on
// ("collision\viewer_stairs") and the scene's unit document. Pure functions of the code.
#pragma once

#include <string>
#include <vector>

#include "engine/collision/scroll/sbc_writer.h"
#include "tools/datagen/data_set.h"

namespace datagen {

struct ConstraintFile {
    std::string path;  // under the native folder, with its extension
    std::vector<uint8_t> bytes;
};

// Every constraint file of the data set, in a fixed order.
std::vector<ConstraintFile> constraintFiles();
// The steps: kSteps steps rising along +x (viewer_constraints.h), each a top and a riser, on a
// floor.
SbcWriterMesh viewerStairsMesh();
std::string viewerConstraintsDocument();

bool generateConstraintData(DataSet& set);

}  // namespace datagen
