#include "tools/datagen/constraint_data.h"

#include <cstring>

#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/model/constraint/constraint_resources.h"
#include "game/host/viewer_constraints.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/model_data.h"

namespace datagen {

namespace {

struct CnsBytes {
    std::vector<uint8_t> b;
    CnsBytes& raw(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    CnsBytes& u8(uint8_t v) { return raw(&v, 1); }
    CnsBytes& u16(uint16_t v) { return raw(&v, 2); }
    CnsBytes& u32(uint32_t v) { return raw(&v, 4); }
    CnsBytes& f32(float v) { return raw(&v, 4); }
    CnsBytes& header(uint32_t magic, uint32_t version, uint32_t pri) { return u32(magic).u32(version).u32(0).u32(pri); }
};

std::vector<uint8_t> savedBytes(cResource& r) {
    JxMemoryStream s;
    if (!r.save(&s)) return {};
    return std::vector<uint8_t>(s.getBuffer(), s.getBuffer() + s.tell());
}

std::vector<uint8_t> eyeFile() {
    using namespace viewer_constraints;
    CnsBytes f;
    f.header(rCnsLookAtEyeball::kMagic, 0, 1000).f32(0).f32(160).f32(70).u32(255);
    // The unit takes the file's right-eye number as its left eye and the other way round.
    f.u32(kEyeL).u32(kEyeR).f32(25).f32(35).f32(20).f32(20);
    return f.b;
}

std::vector<uint8_t> chainFile() {
    // The hair as a chain of one group of two nodes (head, then the hair cap's joint).
    CnsBytes f;
    f.header(rCnsTinyChain::kMagic, rCnsTinyChain::kVersion, 1000);
    rCnsTinyChain::ChainInfo info{};
    info.groupNum = 1;
    info.nodeNum = 2;
    info.stepTime = 1.0f;
    info.gravityScaling = info.globalDamping = info.springScaling = info.windScaling = 1.0f;
    info.solveStrNum = info.solveAngNum = 1;
    f.raw(&info, sizeof info);
    rCnsTinyChain::GroupInfo g{};
    g.nodeNum = 2;
    g.gravity[1] = -980.0f;
    g.damping = 0.1f;
    g.springCoef = 0.5f;
    f.raw(&g, sizeof g);
    for (uint8_t no : {viewer_constraints::kNeck, viewer_constraints::kHead}) {
        rCnsTinyChain::NodeInfo n{};
        n.jointNo = no;
        n.r = 8.0f;
        for (int k = 0; k < 4; ++k) n.angleAxis[5 * k] = 1.0f;
        n.angleLimit = 0.5f;
        n.mass = 1.0f;
        n.elasticCoef = 0.5f;
        f.raw(&n, sizeof n);
    }
    return f.b;
}

}  // namespace

std::vector<ConstraintFile> constraintFiles() {
    using namespace viewer_constraints;
    std::vector<ConstraintFile> out;
    auto add = [&](const char* path, const char* ext, std::vector<uint8_t> bytes) {
        out.push_back({std::string("nativePC\\") + path + "." + ext, std::move(bytes)});
    };
    add(kEyesPath, "eye", eyeFile());
    add("constraint\\figure", "ctc", chainFile());
    {
        // The prop's joint 0 and the hand it follows, as a multi-joint parent.
        CnsBytes f;
        f.header(rCnsParentN::kMagic, 0, 1000).u32(1).u32(3).u8(0).u8(kHandR);
        add("constraint\\figure", "pan", f.b);
    }
    {
        // The position of the right hand (mode 1): the prop sits upright on it.
        CnsBytes f;
        f.header(rCnsParent::kMagic, 0, 1000).u16(1).u8(0).u8(kHandR);
        add(kPropPath, "par", f.b);
    }
    {
        // The head aims its Z at the ball with its Y row as up.
        CnsBytes f;
        f.header(rCnsLookAt::kMagic, 0, 1000).u8(2).u8(1).u8(kHead).u8(255).f32(0).f32(160).f32(70);
        add(kHeadPath, "lat", f.b);
    }
    {
        CnsBytes f;
        f.header(rCnsScaleNormalize::kMagic, 0, 1000).u32(kHead);
        add("constraint\\figure", "scl", f.b);
    }
    {
        // The head under the neck: yaw within 0.3 rad, nod within 0.25, tilt within 0.15 (order
        // Y, Z, X), after the look-at (priority 1001): the eyes turn the rest of the way.
        CnsBytes f;
        f.header(rCnsRotateLimit::kMagic, 0, 1001).u8(kHead).u8(3).u8(7).u8(0);
        f.f32(0.25f).f32(0.3f).f32(0.15f).f32(-0.25f).f32(-0.3f).f32(-0.15f);
        add(kNeckPath, "lim", f.b);
    }
    {
        rCnsMatrix m;
        m.mJoint = kHandR;
        add("constraint\\figure", "mtx", savedBytes(m));
    }
    {
        // A slight forward lean of the chest.
        rCnsJointOffset o;
        o.mJoint = kChest;
        o.mRot = {6, 0, 0, 0};
        add(kChestPath, "jof", savedBytes(o));
    }
    {
        rCnsTinyIK t;
        for (int i = 0; i < 3; ++i) t.mJointNo[i] = kLeg[0][i];
        t.mAttr = 0x100;
        JxMemoryStream s;
        JxSerializer serializer(1024);
        std::vector<uint8_t> bytes;
        if (serializer.saveBinary(&s, rCnsTinyIK::kCallerVersion, &t, 0, &rCnsTinyIK::DTI))
            bytes.assign(s.getBuffer(), s.getBuffer() + s.tell());
        add("constraint\\figure", "tik", bytes);
    }
    for (uint32_t side = 0; side < 2; ++side) {
        // Thigh, shin and foot; the ground probe on, the foot 6 above its sole, turned flat on
        // the step it stands on.
        rCnsIK ik;
        ik.mJointNum = 3;
        for (int i = 0; i < 3; ++i) ik.mJoint[i].mJntNo = kLeg[side][i];
        ik.mCollisionEnable = true;
        ik.mHeelOffset = 6.0f;
        ik.mHeelHeight = 4.0f;
        ik.mCheckGroundLengthUpper = 60.0f;
        ik.mCheckGroundLengthLower = 30.0f;
        ik.mFitDir = 1;
        ik.mFitUp = 2;
        add(kLegPath[side], "ik", savedBytes(ik));
    }
    return out;
}

SbcWriterMesh viewerStairsMesh() {
    using namespace viewer_constraints;
    SbcWriterMesh mesh;
    mesh.attributes = {0x1, 0x4};
    auto quad = [](SbcWriterPart& part, const float (&p)[4][3], uint16_t attribute) {
        const auto first = uint16_t(part.vertices.size() / 3);
        for (const auto& v : p) part.vertices.insert(part.vertices.end(), {v[0], v[1], v[2]});
        part.triangles.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, attribute});
        part.triangles.push_back({{first, uint16_t(first + 2), uint16_t(first + 3)}, attribute});
    };
    const float z0 = -60.0f, z1 = 60.0f;
    SbcWriterPart floor;
    {
        const float p[4][3] = {{-90, 0, z0}, {-90, 0, z1}, {kStepStart, 0, z1}, {kStepStart, 0, z0}};
        quad(floor, p, 0);
    }
    SbcWriterPart steps;
    for (uint32_t s = 0; s < kSteps; ++s) {
        const float x0 = kStepStart + kStepRun * float(s), x1 = x0 + kStepRun, h = kStepRise * float(s + 1);
        const float top[4][3] = {{x0, h, z0}, {x0, h, z1}, {x1, h, z1}, {x1, h, z0}};
        quad(steps, top, 0);
        // The riser faces -x.
        const float riser[4][3] = {{x0, h - kStepRise, z1}, {x0, h, z1}, {x0, h, z0}, {x0, h - kStepRise, z0}};
        quad(steps, riser, 1);
    }
    mesh.parts = {floor, steps};
    return mesh;
}

std::string viewerConstraintsDocument() {
    // The figure at the foot of the steps, its left foot (+x) over the first step, facing the
    // camera (+z).
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Constraints\" "
                       "type=\"uViewerConstraints\">\r\n\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n"
                       "\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n"
                       "\t<vector3 name=\"mPos\" x=\"-4\" y=\"0\" z=\"0\"/>\r\n"
                       "\t<custom name=\"mpModel\" ctype=\"resource\" rtype=\"rModel\" path=\"") +
           kFigureModelPath + "\"/>\r\n</class>\r\n";
}

bool generateConstraintData(DataSet& set) {
    for (const ConstraintFile& f : constraintFiles()) {
        if (f.bytes.empty() || !set.write(f.path, f.bytes)) return false;
    }
    if (!set.write(std::string("nativePC\\") + viewer_constraints::kStairsPath + ".sbc", writeSbc(viewerStairsMesh())))
        return false;
    const std::string text = viewerConstraintsDocument();
    return set.write(std::string("nativePC\\") + viewer_scenes::kConstraints, text.data(), text.size());
}

}  // namespace datagen
