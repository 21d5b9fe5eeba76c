/*
 * Builds a sloped collision mesh, a rig of separate limbs, motions for the rig and for a
 * walking-size figure, and the scene document, then writes them to the data set. The rig's model
 * and motion builders work from the same type table, layout and joint numbering, so a change to
 * one has to be matched in the other. Motion tracks are made by sampling a function of the frame
 * number. The functions keep no state between calls and can be called in any order.
 */
#include "tools/datagen/viewer_limb_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

#include "game/host/viewer_scenes.h"
#include "tools/datagen/figure_shape.h"

namespace datagen {

namespace {

constexpr float kLimbDataPi = 3.14159265f;

// Keys of translation type 5 every 2 frames over the loop, the last of duration 0.
MotionFileTrack limbDataTranslation(uint8_t no, uint8_t jointType, const std::function<std::array<float, 3>(float)>& at) {
    MotionFileTrack t;
    t.keyType = 5;
    t.usage = 1;
    t.jointNo = no;
    t.jointType = jointType;
    // The motion needs at least two frames, since the phase below divides by this same count less
    // one.
    const uint32_t last = kLimbMotionFrames - 1;
    // The exit test sits after the push, so the last frame gets exactly one key even when the step
    // of 2 would overshoot it. With a last frame of 5 the keys fall on 0, 2, 4 and 5.
    for (uint32_t f = 0;; f = std::min(f + 2, last)) {
        MotionKeyValue k;
        const auto v = at(float(f));
        k.value = {v[0], v[1], v[2], 0.0f};
        // Durations are the gaps to the next key and add up to the last frame: 2, 2, 1 and 0 in
        // the case of 5.
        k.duration = f == last ? 0 : std::min(f + 2, last) - f;
        t.keys.push_back(k);
        if (f == last) break;
    }
    return t;
}

// Runs from 0 at the first frame to a full turn at the last one, so a sine or cosine of a whole
// multiple of it ends where it began.
float limbDataPhase(float f) { return 2.0f * kLimbDataPi * f / float(kLimbMotionFrames - 1); }

struct LimbRigLayout {
    bool alongX;      // bones along -x, else -y
    // Counted from the upper joint down; the base joint above it is not included.
    int joints;       // 3 or 4
    int end;          // index in the limb (1-based after the upper) of the joint whose offset is the lower bone
    bool effector;    // a fourth joint under the end
};

// The types that fall to the default share the layout of type 3, a bent limb with an effector.
LimbRigLayout limbRigLayout(uint8_t type) {
    switch (type) {
        case 21: return {true, 3, 2, false};
        case 15: return {true, 4, 3, false};
        case 3: return {false, 4, 2, true};
        case 7: return {false, 3, 2, false};
        case 43: return {true, 3, 2, false};
        case 11: return {false, 4, 3, false};
        case 13: return {false, 4, 3, false};
        case 17: return {true, 3, 2, false};
        case 23: return {false, 3, 2, false};
        default: return {false, 4, 2, true};
    }
}

// Centres a row of ten: limb 0 stands 4.5 spacings to the left of zero and limb 9 as far to the
// right. The 4.5 does not follow kLimbRigLimbs.
float limbRigBaseX(uint32_t i) { return (float(i) - 4.5f) * kLimbRigSpacing; }

}  // namespace

SbcWriterMesh limbRampMesh() {
    SbcWriterMesh mesh;
    mesh.attributes = {0x1};
    SbcWriterPart ramp;
    const float x0 = kLimbRampLow, x1 = kLimbRampHigh, z0 = -230.0f, z1 = -70.0f;
    // The low edge lies at height 0, so the height at a given x is (x - kLimbRampLow) *
    // kLimbRampSlope; the scene document uses the same formula to place the figure.
    const float y1 = (x1 - x0) * kLimbRampSlope;
    const float p[4][3] = {{x0, 0, z0}, {x0, 0, z1}, {x1, y1, z1}, {x1, y1, z0}};
    for (const auto& v : p) ramp.vertices.insert(ramp.vertices.end(), {v[0], v[1], v[2]});
    // Both triangles are wound so that the cross product of their edges points up, along (-slope,
    // 1, 0). Reordering the corners would turn a face over.
    ramp.triangles.push_back({{0, 1, 2}, 0});
    ramp.triangles.push_back({{0, 2, 3}, 0});
    mesh.parts = {ramp};
    return mesh;
}

ModelFile limbRigModelFile() {
    ModelFile f;
    auto add = [&](uint8_t no, uint8_t parent, float x, float y, float z) {
        ModelFileJoint j;
        j.no = no;
        j.parent = parent;
        j.length = 5.0f;
        j.offset[0] = x;
        j.offset[1] = y;
        j.offset[2] = z;
        // The bind matrix holds its translation in elements 12 to 14, and it repeats the offset;
        // the two must agree.
        j.localBind[12] = x;
        j.localBind[13] = y;
        j.localBind[14] = z;
        f.joints.push_back(j);
        // Parents are given as indices into the joint list, not as joint numbers: the first limb's
        // base has number 20 but index 1. A parent therefore has to be added before its children.
        return uint8_t(f.joints.size() - 1);
    };
    add(0, 255, 0, 0, 0);
    // No mesh: the viewer draws the rig from its joints. Two indices (nothing reads them) so
    // that the model's index buffer is not empty, which the graphics device refuses.
    f.indices = {0, 0};
    for (uint32_t i = 0; i < kLimbRigLimbs; ++i) {
        const uint8_t type = kLimbRigTypes[i];
        const LimbRigLayout l = limbRigLayout(type);
        // Each limb owns a block of ten numbers: limb 2 has its base at 40, its upper joint at 41
        // and the rest from 42. The motion builder repeats this formula to address the same
        // joints, and the numbers must stay within a byte.
        const uint8_t no = uint8_t(20 + 10 * i);
        const uint8_t base = add(no, 0, limbRigBaseX(i), kLimbRigHeight, 0);
        uint8_t parent = add(uint8_t(no + 1), base, 0, 0, 0);
        const float ax = l.alongX ? -1.0f : 0.0f, ay = l.alongX ? 0.0f : -1.0f;
        // Bone lengths of joints n+1 .. n+3.
        float len[3] = {kLimbRigBone, kLimbRigBone, 0.0f};
        // The three lengths add up to the same reach in each of these cases, given a bone of 20:
        // 20 + 0 + 20, 10 + 10 + 20 and 20 + 10 + 10. The tens are literals and do not follow
        // kLimbRigBone.
        if (type == 15) len[1] = 0.0f, len[2] = kLimbRigBone;              // the hinge sits at the bend
        if (type == 11) len[0] = 10.0f, len[1] = 10.0f, len[2] = kLimbRigBone;  // split upper segment
        if (type == 13) len[1] = 10.0f, len[2] = 10.0f;                    // split lower segment
        for (int k = 0; k < l.joints - 1; ++k) {
            float x = ax * len[k], y = ay * len[k], z = 0.0f;
            // The effector's offset replaces the zero third length, setting it a little below and
            // in front of the end joint.
            if (l.effector && k == 2) x = 0.0f, y = -5.0f, z = 3.0f;
            parent = add(uint8_t(no + 2 + k), parent, x, y, z);
        }
    }
    return f;
}

MotionFile limbRigMotionFile() {
    MotionFile file;
    MotionFileMotion m;
    m.frameCount = kLimbMotionFrames;
    m.loopFrame = 0;
    for (uint32_t i = 0; i < kLimbRigLimbs; ++i) {
        const uint8_t type = kLimbRigTypes[i];
        const LimbRigLayout l = limbRigLayout(type);
        // The upper joint, one past the limb's base; it carries the hint track, whose joint type
        // is the limb's own type.
        const uint8_t no = uint8_t(20 + 10 * i + 1);
        const float bx = limbRigBaseX(i), by = kLimbRigHeight;
        // The hint: toward the camera (+z) for the plane of the bend, as each solver reads it.
        const std::array<float, 3> hint = type == 21 || type == 15 ? std::array<float, 3>{0, 0, 1}
                                          : type == 17            ? std::array<float, 3>{0, 0, 1}
                                                                  : std::array<float, 3>{-1, 0, 0};
        m.tracks.push_back(limbDataTranslation(no, type, [hint](float) { return std::array<float, 3>{hint[0] * 10, hint[1] * 10, hint[2] * 10}; }));
        // The target circles below the root, its distance running from 12 to 48 (reach 40).
        const uint8_t carrier = uint8_t(type == 29 ? no + 3 : no + l.end);
        // Staggers the limbs so that they do not move in step.
        const float phase0 = float(i) * 0.6f;
        m.tracks.push_back(limbDataTranslation(carrier, 2, [=](float f) {
            const float a = limbDataPhase(f) + phase0;
            const float r = 30.0f + 18.0f * std::sin(limbDataPhase(f) * 2.0f + phase0);
            const float dx = 0.45f * std::sin(a), dy = -std::cos(a * 0.5f) * 0.8f - 0.2f, dz = 0.35f * std::cos(a);
            // Dividing by the length makes r the exact distance from the root. It cannot be zero,
            // because the sine in dx and the cosine in dz never vanish together. At 48 the target
            // is 8 beyond reach, at 12 the limb is folded tightly.
            const float n = std::sqrt(dx * dx + dy * dy + dz * dz);
            return std::array<float, 3>{bx + r * dx / n, by + r * dy / n, r * dz / n};
        }));
    }
    file.motions.push_back(m);
    return file;
}

MotionFile limbFigureMotionFile() {
    MotionFile file;
    MotionFileMotion m;
    m.frameCount = kLimbMotionFrames;
    m.loopFrame = 0;
    const float bob = 4.0f;
    // The hips bob, so the knees bend more and less.
    m.tracks.push_back(limbDataTranslation(0, 2, [=](float f) {
        // The doubled phase gives two bobs per loop, between heights 81 and 89.
        return std::array<float, 3>{0.0f, 85.0f + bob * std::cos(limbDataPhase(f) * 2.0f), 0.0f};
    }));
    // Legs: thigh hints that put the knees forward (+z), feet targets well below the ramp.
    m.tracks.push_back(limbDataTranslation(30, 7, [](float) { return std::array<float, 3>{-20.0f, 0.0f, 0.0f}; }));
    m.tracks.push_back(limbDataTranslation(40, 8, [](float) { return std::array<float, 3>{20.0f, 0.0f, 0.0f}; }));
    m.tracks.push_back(limbDataTranslation(32, 2, [](float) { return std::array<float, 3>{11.0f, -40.0f, 6.0f}; }));
    m.tracks.push_back(limbDataTranslation(42, 2, [](float) { return std::array<float, 3>{-11.0f, -40.0f, 2.0f}; }));
    // Arms: hands reaching forward in circles, in and out of reach.
    m.tracks.push_back(limbDataTranslation(11, 6, [](float) { return std::array<float, 3>{0.0f, -10.0f, 0.0f}; }));
    m.tracks.push_back(limbDataTranslation(21, 5, [](float) { return std::array<float, 3>{0.0f, -10.0f, 0.0f}; }));
    for (const float side : {1.0f, -1.0f}) {
        const uint8_t hand = side > 0 ? 13 : 23;
        m.tracks.push_back(limbDataTranslation(hand, 2, [=](float f) {
            // The second hand turns the other way, so x stays mirrored while the heights are
            // opposed. A quarter through the loop one hand is at 136 and the other at 120, both at
            // z 58, the far end of the 32 to 58 range.
            const float a = limbDataPhase(f) * (side > 0 ? 1.0f : -1.0f);
            const float r = 32.0f + 26.0f * (0.5f + 0.5f * std::sin(limbDataPhase(f)));
            return std::array<float, 3>{side * (22.0f + 6.0f * std::cos(a)), 128.0f + 8.0f * std::sin(a), r};
        }));
    }
    file.motions.push_back(m);
    return file;
}

std::string viewerLimbsDocument() {
    // Height of the ramp under x = 0, where the figure stands.
    const float y = (0.0f - kLimbRampLow) * kLimbRampSlope;
    char text[1024];
    // The finished text must fit in 1023 characters plus the terminator, as snprintf cuts off what
    // is longer.
    std::snprintf(text, sizeof text,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Limbs\" type=\"uViewerLimbs\">\r\n"
                  "\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n"
                  "\t<vector3 name=\"mPos\" x=\"0\" y=\"%g\" z=\"%g\"/>\r\n"
                  "\t<f32 name=\"mWaistAdjustFactor\" value=\"10\"/>\r\n"
                  "\t<f32 name=\"mHeelHeight\" value=\"6\"/>\r\n"
                  "\t<vector4 name=\"mBasePlane\" x=\"%g\" y=\"%g\" z=\"0\" w=\"0\"/>\r\n"
                  "\t<custom name=\"mpModel\" ctype=\"resource\" rtype=\"rModel\" path=\"%s\"/>\r\n</class>\r\n",
                  double(y), double(kLimbFigureZ), double(-std::sin(20.0f * kLimbDataPi / 180.0f)),
                  double(std::cos(20.0f * kLimbDataPi / 180.0f)), kFigureModelPath);
    return text;
}

bool generateViewerLimbData(DataSet& set) {
    const std::string doc = viewerLimbsDocument();
    // The chain stops at the first write that fails, leaving the later files unwritten. The scene
    // path is used as it stands, whereas the others get their extension here.
    return set.write(std::string("nativePC\\") + kLimbRampPath + ".sbc", writeSbc(limbRampMesh())) &&
           set.write(std::string("nativePC\\") + kLimbRigModelPath + ".mod", buildModelFile(limbRigModelFile())) &&
           set.write(std::string("nativePC\\") + kLimbRigMotionPath + ".lmt", buildMotionFile(limbRigMotionFile())) &&
           set.write(std::string("nativePC\\") + kLimbFigureMotionPath + ".lmt",
                     buildMotionFile(limbFigureMotionFile())) &&
           set.write(std::string("nativePC\\") + viewer_scenes::kLimbs, doc.data(), doc.size());
}

}  // namespace datagen
