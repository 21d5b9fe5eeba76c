#include "tools/datagen/chain_data.h"

#include <cstring>

namespace datagen {

namespace {
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
template <class T>
void putRecord(std::vector<uint8_t>& out, const T& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    out.insert(out.end(), p, p + sizeof(T));
}
}  // namespace

std::vector<uint8_t> chainSettingFile(const std::vector<ChainSpec>& chains) {
    std::vector<uint8_t> block;
    const uint32_t count = uint32_t(chains.size());
    uint32_t nodeAt = count * uint32_t(sizeof(ChainInfoRecord));
    for (uint32_t c = 0; c < count; ++c) {
        ChainInfoRecord info = chains[c].info;
        info.nodeNum = uint8_t(chains[c].nodes.size());
        info.nodeOffset = nodeAt - c * uint32_t(sizeof(ChainInfoRecord));
        putRecord(block, info);
        nodeAt += uint32_t(chains[c].nodes.size() * sizeof(ChainNodeInfoRecord));
    }
    for (const ChainSpec& c : chains)
        for (const ChainNodeInfoRecord& n : c.nodes) putRecord(block, n);
    std::vector<uint8_t> out;
    putU32(out, rChainSetting::kMagic);
    putU32(out, rChainSetting::kVersion);
    putU32(out, count);
    putU32(out, uint32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

std::vector<uint8_t> chainShapeFile(const std::vector<ChainShapeInfoRecord>& shapes) {
    std::vector<uint8_t> out;
    putU32(out, rChainShape::kMagic);
    putU32(out, rChainShape::kVersion);
    putU32(out, uint32_t(shapes.size()));
    for (const ChainShapeInfoRecord& s : shapes) putRecord(out, s);
    return out;
}

ChainNodeInfoRecord chainNode(uint8_t jointNo, uint8_t flags, std::vector<uint8_t> links, float r) {
    ChainNodeInfoRecord n{};
    n.flags = flags;
    n.jointNo = jointNo;
    n.linkNum = uint8_t(links.size());
    for (size_t i = 0; i < links.size() && i < 4; ++i) n.linkJointNo[i] = links[i];
    n.mass = 1.0f;
    n.radius = r;
    for (int k = 0; k < 3; ++k) {
        n.angleMin[k] = -3.1415927f;
        n.angleMax[k] = 3.1415927f;
    }
    return n;
}

ChainShapeInfoRecord chainShape(uint8_t kind, uint16_t joint, uint16_t joint2, const float p1[3], const float p2[3],
                                float radius) {
    ChainShapeInfoRecord s{};
    s.flags = 1;
    s.kind = kind;
    s.jointNo = joint;
    s.jointNo2 = joint2;
    std::memcpy(s.point1, p1, sizeof s.point1);
    std::memcpy(s.point2, p2, sizeof s.point2);
    s.radius = radius;
    return s;
}

}  // namespace datagen
