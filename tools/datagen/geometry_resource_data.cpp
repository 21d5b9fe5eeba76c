/*
 * Builds sample collision resources in memory, serialises them with the nCollision save functions
 * and writes the bytes into the set, stopping at the first one that fails.
 */
#include "tools/datagen/geometry_resource_data.h"

#include <memory>
#include <vector>

#include "engine/collision/node/geometry_group_resource.h"
#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/node/geometry_samples.h"
#include "tools/datagen/data_set.h"

namespace datagen {

bool generateGeometryResourceData(DataSet& set) {
    for (uint32_t v = 0; v < 3; ++v) {
        std::unique_ptr<rGeometry2> figure(nCollision::buildSampleGeometry2(v));
        const std::vector<uint8_t> bytes = nCollision::saveGeometry2(*figure);
        // An empty result counts as a failed save and is tested first, so no empty file reaches
        // the set. No message is set for it here; generateAll supplies one.
        if (bytes.empty() || !set.write(kFigureGeo2Paths[v], bytes)) return false;
    }
    std::unique_ptr<rGeometry2Group> group(nCollision::buildSampleGeometryGroup());
    const std::vector<uint8_t> geog = nCollision::saveGeometryGroup(*group);
    if (geog.empty() || !set.write(kFiguresGeogPath, geog)) return false;
    std::unique_ptr<rGeometry3> gates(nCollision::buildSampleGeometry3());
    const std::vector<uint8_t> geo3 = nCollision::saveGeometry3(*gates);
    return !geo3.empty() && set.write(kFigureGatesGeo3Path, geo3);
}

}  // namespace datagen
