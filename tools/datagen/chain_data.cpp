/*
 * Packs chain settings, collision shapes and a hair constraint into binary files, and extends the
 * figure's model with the joints they move. The general builders come first and the figure's own
 * tail, scarf and hair are put together from them further down. Joint numbers from viewer_chains
 * tie the results together: the model adds the joints, and the setting, shape and hair files refer
 * to them by number, so a change to one side must be matched on the other. generateChainData
 * writes everything and needs the figure's materials to be in the data set already.
 */
#include "tools/datagen/chain_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace datagen {

namespace {
// Writes the least significant byte first whatever the host's order: 0x11223344 becomes 44 33 22
// 11.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Copies the object's memory as it stands, padding included, so T must be a plain record whose
// layout in memory is the layout in the file.
template <class T>
void putRecord(std::vector<uint8_t>& out, const T& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    out.insert(out.end(), p, p + sizeof(T));
}
}  // namespace

// The file is a header of four words, then every chain's info record, then every chain's nodes.
// The node count and offset in a caller's info are replaced here, so a ChainSpec need not fill
// them.
std::vector<uint8_t> chainSettingFile(const std::vector<ChainSpec>& chains) {
    std::vector<uint8_t> block;
    const uint32_t count = uint32_t(chains.size());
    uint32_t nodeAt = count * uint32_t(sizeof(ChainInfoRecord));
    for (uint32_t c = 0; c < count; ++c) {
        ChainInfoRecord info = chains[c].info;
        info.nodeNum = uint8_t(chains[c].nodes.size());
        // The offset counts from the chain's own info record, not from the start of the block.
        // With two chains, info size S, node size N and five nodes in the first, the nodes begin
        // at 2S and 2S + 5N, and the stored offsets are 2S and S + 5N.
        info.nodeOffset = nodeAt - c * uint32_t(sizeof(ChainInfoRecord));
        putRecord(block, info);
        nodeAt += uint32_t(chains[c].nodes.size() * sizeof(ChainNodeInfoRecord));
    }
    // The nodes must follow in the same chain order as the loop above, which worked out their
    // offsets from it.
    for (const ChainSpec& c : chains)
        for (const ChainNodeInfoRecord& n : c.nodes) putRecord(block, n);
    std::vector<uint8_t> out;
    putU32(out, rChainSetting::kMagic);
    putU32(out, rChainSetting::kVersion);
    putU32(out, count);
    // The size covers the info records and nodes only, without the 16 bytes of the header.
    putU32(out, uint32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// The header has three words here, with no block size as in the setting file; the records follow
// directly.
std::vector<uint8_t> chainShapeFile(const std::vector<ChainShapeInfoRecord>& shapes) {
    std::vector<uint8_t> out;
    putU32(out, rChainShape::kMagic);
    putU32(out, rChainShape::kVersion);
    putU32(out, uint32_t(shapes.size()));
    for (const ChainShapeInfoRecord& s : shapes) putRecord(out, s);
    return out;
}

// Takes up to four links. Everything not set here stays zero, including the spare link slots, so
// linkNum is what tells a real link from an empty slot.
ChainNodeInfoRecord chainNode(uint8_t jointNo, uint8_t flags, std::vector<uint8_t> links, float r) {
    ChainNodeInfoRecord n{};
    n.flags = flags;
    n.jointNo = jointNo;
    n.linkNum = uint8_t(links.size());
    for (size_t i = 0; i < links.size() && i < 4; ++i) n.linkJointNo[i] = links[i];
    n.mass = 1.0f;
    n.radius = r;
    for (int k = 0; k < 3; ++k) {
        // Half a turn either way leaves the range open. It is only a starting value, and
        // angleLimit stays 0 until a caller sets it.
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
    // The size is taken from the member because p1 and p2 are pointers inside the function, and
    // their own sizeof would be that of a pointer.
    std::memcpy(s.point1, p1, sizeof s.point1);
    std::memcpy(s.point2, p2, sizeof s.point2);
    s.radius = radius;
    return s;
}

}  // namespace datagen

#include <array>
#include <fstream>
#include <iterator>

#include "engine/model/constraint/constraint_resources.h"
#include "game/host/viewer_chain_unit.h"
#include "game/host/viewer_chains.h"
#include "game/host/viewer_scenes.h"

namespace datagen {

namespace {

// Appends joint `no` under the joint numbered `parentNo` at `offset` (cm, parent frame).
void addChainJoint(ModelFile& f, uint8_t no, uint8_t parentNo, float x, float y, float z) {
    // A joint stores its parent as an index into the list, not as a joint number, so the number is
    // looked up here. The parent must have been added before; 255 remains when no joint carries
    // the number.
    uint8_t parent = 255;
    for (size_t i = 0; i < f.joints.size(); ++i)
        if (f.joints[i].no == parentNo) parent = uint8_t(i);
    ModelFileJoint j;
    j.no = no;
    j.parent = parent;
    // The length is that of the offset: (0, -3, -8) gives the square root of 73, about 8.54.
    j.length = std::sqrt(x * x + y * y + z * z);
    j.offset[0] = x;
    j.offset[1] = y;
    j.offset[2] = z;
    // Elements 12 to 14 are the translation of the bind matrix and must agree with the offset
    // above.
    j.localBind[12] = x;
    j.localBind[13] = y;
    j.localBind[14] = z;
    const bool tableSet = std::any_of(f.jointTable.begin(), f.jointTable.end(), [](uint8_t v) { return v != 255; });
    // The list's size is the index the new joint is about to get, so this has to come before the
    // push_back. A table with nothing but 255 in it counts as unused and is left so.
    if (tableSet) f.jointTable[no] = uint8_t(f.joints.size());
    f.joints.push_back(j);
}

void putChainU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

ModelFile figureChainsModelFile() {
    using namespace viewer_chains;
    ModelFile f = figureModelFile(false);
    addChainJoint(f, kTailFirst, kHips, 0.0f, 2.0f, -11.0f);
    // Each joint hangs from the one just added, so the loop must run upwards from the first joint
    // of the tail.
    for (uint8_t i = 1; i < kTailJoints; ++i) addChainJoint(f, uint8_t(kTailFirst + i), uint8_t(kTailFirst + i - 1), 0.0f, -3.0f, -8.0f);
    addChainJoint(f, kScarfFirst, kNeck, 0.0f, 0.0f, -13.0f);
    for (uint8_t i = 1; i < kScarfJoints; ++i) addChainJoint(f, uint8_t(kScarfFirst + i), uint8_t(kScarfFirst + i - 1), 0.0f, -8.0f, -2.0f);
    for (uint32_t s = 0; s < 2; ++s) {
        // The sign mirrors the second strand in x: the strands start at 10.5 and -10.5, and each
        // further joint moves one more unit outwards.
        const float side = s == 0 ? 1.0f : -1.0f;
        addChainJoint(f, kHairFirst[s], kHead, 10.5f * side, 20.0f, -7.0f);
        for (uint8_t i = 1; i < kHairJoints; ++i)
            addChainJoint(f, uint8_t(kHairFirst[s] + i), uint8_t(kHairFirst[s] + i - 1), 1.0f * side, -5.0f, -1.0f);
    }
    return f;
}

std::vector<uint8_t> figureChainSettingFile() {
    using namespace viewer_chains;
    // Both chains are created at once, so the references taken below stay valid; adding a chain
    // later could move them.
    std::vector<ChainSpec> chains(2);
    // The tail: a spring chain with angle limits, fixed at its first joint.
    ChainSpec& tail = chains[0];
    tail.info.forceModel = 1;
    tail.info.gravityScale = 1.0f;
    tail.info.timeScale = 1.0f;
    tail.info.dampingScale = 1.0f;
    for (uint8_t i = 0; i < kTailJoints; ++i) {
        std::vector<uint8_t> links;
        // A node is linked to its neighbours on both sides, except that the first has only the
        // next and the last only the previous. Node 1 links to kTailFirst and kTailFirst + 2.
        if (i > 0) links.push_back(uint8_t(kTailFirst + i - 1));
        if (uint32_t(i) + 1 < kTailJoints) links.push_back(uint8_t(kTailFirst + i + 1));
        ChainNodeInfoRecord n = chainNode(uint8_t(kTailFirst + i), i == 0 ? 1 : 0, links, 2.6f);
        n.spring = 0.35f;
        n.linkDamping = 0.05f;
        n.damping = 0.08f;
        // The fixed first node gets no limit; the others may turn 1.3 radians, about 74 degrees,
        // either way on each axis.
        n.angleLimit = i > 0 ? 1 : 0;
        for (int k = 0; k < 3; ++k) {
            n.angleMin[k] = -1.3f;
            n.angleMax[k] = 1.3f;
        }
        n.friction = 0.2f;
        tail.nodes.push_back(n);
    }
    // The scarf: a follow chain, loose near the neck and firm at its end.
    ChainSpec& scarf = chains[1];
    scarf.info.forceModel = 2;
    scarf.info.gravityScale = 1.0f;
    scarf.info.timeScale = 1.0f;
    scarf.info.dampingScale = 1.0f;
    for (uint8_t i = 0; i < kScarfJoints; ++i) {
        std::vector<uint8_t> links;
        if (i > 0) links.push_back(uint8_t(kScarfFirst + i - 1));
        if (uint32_t(i) + 1 < kScarfJoints) links.push_back(uint8_t(kScarfFirst + i + 1));
        ChainNodeInfoRecord n = chainNode(uint8_t(kScarfFirst + i), i == 0 ? 1 : 0, links, 2.2f);
        // Unlike the tail, the scarf leaves angleLimit at 0 and sets no friction, and it has a
        // follow value instead.
        n.spring = 0.3f;
        n.follow = 0.6f;
        n.damping = 0.15f;
        scarf.nodes.push_back(n);
    }
    return chainSettingFile(chains);
}

std::vector<ChainShapeInfoRecord> bodyChainShapes() {
    using namespace viewer_chains;
    const float head[3] = {0, 11, 1}, none[3] = {0, 0, 0};
    const float chest0[3] = {0, 0, -1}, chest1[3] = {0, 14, -1};
    const float thigh0[3] = {0, -4, 0}, thigh1[3] = {0, -38, 0};
    // For the box the second point holds its size and not an end point, and the radius passed is
    // 0.
    const float hipsCentre[3] = {0, 2, 0}, hipsSize[3] = {32, 16, 20};
    std::vector<ChainShapeInfoRecord> s = {
        chainShape(0, kHead, 0xFFF, head, none, 11.0f),
        chainShape(1, kChest, 0xFFF, chest0, chest1, 11.0f),
        chainShape(1, kThighL, 0xFFF, thigh0, thigh1, 8.0f),
        chainShape(1, kThighR, 0xFFF, thigh0, thigh1, 8.0f),
        chainShape(3, kHips, 0xFFF, hipsCentre, hipsSize, 0.0f),
    };
    // Index 4 is the hips entry at the end of the list above, so a shape put in before it would
    // take over this tilt of 0.15 radians, about 9 degrees.
    s[4].angles[0] = 0.15f;
    return s;
}

// The order is a header of four words, one chain info, the two group infos, then the nodes of
// group 0 followed by those of group 1.
std::vector<uint8_t> hairTinyChainFile() {
    using namespace viewer_chains;
    std::vector<uint8_t> out;
    putChainU32(out, rCnsTinyChain::kMagic);
    putChainU32(out, rCnsTinyChain::kVersion);
    putChainU32(out, 0);     // mID
    putChainU32(out, 1000);  // mPri
    rCnsTinyChain::ChainInfo info{};
    info.groupNum = 2;
    // Must equal the number of nodes appended at the end, and also the sum of the groups' own
    // counts.
    info.nodeNum = 2 * kHairJoints;
    info.attr = 0x10;  // a sub-step whenever time is owed
    info.stepTime = 1.0f / 60.0f;
    info.gravityScaling = 1.0f;
    info.globalDamping = 0.0f;
    info.globalTransForceCoef = 1.0f;
    info.springScaling = 1.0f;
    info.windScaling = 1.0f;
    info.solveStrNum = 8;
    info.solveAngNum = 1;
    info.solveMdlColNum = 2;
    info.solveSelColNum = 1;
    info.solveScrColNum = 0;
    info.solveChnColNum = 1;
    const auto* ip = reinterpret_cast<const uint8_t*>(&info);
    out.insert(out.end(), ip, ip + sizeof info);
    for (uint32_t g = 0; g < 2; ++g) {
        rCnsTinyChain::GroupInfo gi{};
        gi.nodeNum = kHairJoints;
        gi.chainAttr = 0x1 | 0x2 | 0x4 | 0x100;  // self, chain, model collision; angle limit
        gi.colAttribute = 0xFFFFFFFFu;
        gi.colGroup = 1;
        gi.colType = 1;
        // Lengths are in centimetres, so this is ordinary gravity, 9.8 metres per second squared,
        // pointing down y.
        gi.gravity[1] = -980.0f;
        gi.damping = 0.06f;
        gi.transForceCoef = 0.6f;
        gi.springCoef = 0.0f;
        gi.windCoef = 1.0f;
        gi.limitForce = 100.0f;
        gi.frictionCoef = 0.1f;
        gi.reflectCoef = 0.1f;
        const auto* gp = reinterpret_cast<const uint8_t*>(&gi);
        out.insert(out.end(), gp, gp + sizeof gi);
    }
    for (uint32_t g = 0; g < 2; ++g) {
        for (uint32_t i = 0; i < kHairJoints; ++i) {
            rCnsTinyChain::NodeInfo n{};
            n.jointNo = uint8_t(kHairFirst[g] + i);
            // Only the first node of each strand is attached; the rest hang from it.
            n.attach = i == 0 ? 1 : 0;
            n.angleMode = 0;
            n.shapeObject = 1;
            n.shapeScroll = 1;
            n.r = 1.4f;
            // Steps of five hit elements 0, 5, 10 and 15, the diagonal of a four by four matrix,
            // which makes the zeroed axis an identity.
            for (int k = 0; k < 4; ++k) n.angleAxis[5 * k] = 1.0f;
            n.angleLimit = 3.0f;
            n.mass = 1.0f;
            n.elasticCoef = 1.0f;
            const auto* np = reinterpret_cast<const uint8_t*>(&n);
            out.insert(out.end(), np, np + sizeof n);
        }
    }
    return out;
}

// The model path goes into the attribute unescaped, so it must hold none of XML's special
// characters. It has no extension; generateChainData adds ".mod" when it writes the model.
std::string viewerChainsDocument() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Chains\" "
                       "type=\"uViewerChains\">\r\n\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n"
                       "\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n"
                       "\t<custom name=\"mpModel\" ctype=\"resource\" rtype=\"rModel\" path=\"") +
           viewer_chains::kModelPath + "\"/>\r\n</class>\r\n";
}

// Stops at the first write that fails and answers false; files written before that stay in place.
bool generateChainData(DataSet& set) {
    using namespace viewer_chains;
    const std::string root = "nativePC\\";
    if (!set.write(root + kModelPath + ".mod", buildModelFile(figureChainsModelFile()))) return false;
    // The figure's materials under the new model's path (the figure's generator ran first).
    {
        std::ifstream in(set.hostPath(root + kFigureModelPath + ".mrl"), std::ios::binary);
        const std::vector<uint8_t> mrl((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing source file reads as empty, so this check is what notices that the figure's
        // generator has not run.
        if (mrl.empty() || !set.write(root + kModelPath + ".mrl", mrl)) return set.fail("chains: the figure's materials are missing");
    }
    if (!set.write(root + kChainPath + ".chs", figureChainSettingFile())) return false;
    // The same shapes are written once more below for the other scene, so a change to
    // bodyChainShapes alters both.
    if (!set.write(root + kShapePath + ".csh", chainShapeFile(bodyChainShapes()))) return false;
    // The chain unit scene's body shapes (the same figure's head, torso, thighs and hips).
    if (!set.write(root + viewer_chain_unit::kShapePath + ".csh", chainShapeFile(bodyChainShapes()))) return false;
    if (!set.write(root + kHairPath + ".ctc", hairTinyChainFile())) return false;
    const std::string text = viewerChainsDocument();
    return set.write(root + viewer_scenes::kChains, text.data(), text.size());
}

}  // namespace datagen
