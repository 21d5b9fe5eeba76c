// The chain units' files: chain settings ("chs") and collision shapes ("csh") built byte by
// byte in the layouts the chain resources load (engine/model/chain/chain_resource.h), and the
// default data set's chain files. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/chain/chain_resource.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/model_data.h"

namespace datagen {

struct ChainSpec {
    ChainInfoRecord info{};  // nodeNum and nodeOffset are filled by the writer
    std::vector<ChainNodeInfoRecord> nodes;
};

// Header, the chain records, then each chain's node records in chain order.
std::vector<uint8_t> chainSettingFile(const std::vector<ChainSpec>& chains);
std::vector<uint8_t> chainShapeFile(const std::vector<ChainShapeInfoRecord>& shapes);

// A node record with the common defaults: mass 1, radius r, no limits.
ChainNodeInfoRecord chainNode(uint8_t jointNo, uint8_t flags, std::vector<uint8_t> links, float r);
ChainShapeInfoRecord chainShape(uint8_t kind, uint16_t joint, uint16_t joint2, const float p1[3], const float p2[3],
                                float radius);

// The default data set's chain files (paths in game/host/viewer_chains.h): the figure with a
// tail, a scarf and two hair strands added ("model\\figure_chains"), its chain settings
// ("chain\\figure": a spring tail with angle limits, a follow scarf), the body's collision
// shapes ("chain\\body": head sphere, torso and thigh capsules, a rotated box on the hips), the
// hair's tiny chain parameters ("constraint\\hair": two strands, self and model collision) and
// the chains scene's document.
ModelFile figureChainsModelFile();
std::vector<uint8_t> figureChainSettingFile();
std::vector<ChainShapeInfoRecord> bodyChainShapes();
std::vector<uint8_t> hairTinyChainFile();
std::string viewerChainsDocument();
bool generateChainData(DataSet& set);

}  // namespace datagen
