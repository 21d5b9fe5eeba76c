#include "tools/datagen/fbik_data.h"

#include "engine/model/fullbodyik/fbik_setting.h"
#include "engine/model/fullbodyik/fbik_unit.h"

namespace datagen {

// Parents come before their children.
const FbikHumanJoint kFbikHuman[kFbikHumanJoints] = {
    {0, 255, {0, 95, 0}},    // hips
    {3, 0, {0, 0, 0}},       // lower pivot
    {30, 3, {-9, -5, 0}},    // right thigh
    {31, 30, {0, -45, 0}},   // right shin
    {32, 31, {0, -45, 0}},   // right foot
    {40, 3, {9, -5, 0}},     // left thigh
    {41, 40, {0, -45, 0}},   // left shin
    {42, 41, {0, -45, 0}},   // left foot
    {1, 0, {0, 5, 0}},       // upper pivot
    {60, 1, {0, 5, 0}},      // spine 0-4
    {61, 60, {0, 8, 0}},
    {62, 61, {0, 8, 0}},
    {63, 62, {0, 8, 0}},
    {64, 63, {0, 8, 0}},
    {2, 64, {0, 8, 0}},      // chest, between the shoulders
    {10, 2, {-3, 0, 0}},     // right collar
    {11, 10, {-14, 0, 0}},   // right upper arm, forearm, hand
    {12, 11, {-28, 0, 0}},
    {13, 12, {-25, 0, 0}},
    {20, 2, {3, 0, 0}},      // left collar
    {21, 20, {14, 0, 0}},
    {22, 21, {28, 0, 0}},
    {23, 22, {25, 0, 0}},
    {50, 2, {0, 7, 0}},      // neck
    {51, 50, {0, 18, 0}},    // head
};

ModelFile fbikHumanModelFile() {
    ModelFile f;
    for (const FbikHumanJoint& j : kFbikHuman) {
        ModelFileJoint m;
        m.no = j.no;
        uint8_t parent = 255;
        for (uint32_t k = 0; k < kFbikHumanJoints; ++k)
            if (kFbikHuman[k].no == j.parent) parent = uint8_t(k);
        m.parent = parent;
        m.length = 5.0f;
        for (int c = 0; c < 3; ++c) {
            m.offset[c] = j.offset[c];
            m.localBind[12 + c] = j.offset[c];
        }
        f.joints.push_back(m);
    }
    // Never drawn; two indices so that a model buffer is not empty.
    f.indices = {0, 0};
    return f;
}

std::vector<uint8_t> fbikFigureSettingBytes() {
    // The figure's joint of each node 0-23 (255: the figure has none).
    static constexpr uint8_t kFigureJoint[uFullbodyIKHuman2::kAssignCount] = {
        0, 21, 22, 23, 11, 12, 13, 40, 41, 42, 30, 31, 32, 4, 3, 20, 10, 1, 2, 255, 255, 255, 255, 255};
    rFullbodyIKSetting s;
    for (uint32_t k = 0; k < uFullbodyIKHuman2::kAssignCount; ++k) {
        rFullbodyIKSetting::Entry& e = s.mEntry[k];
        e.mFBIKJntNo = uFullbodyIKHuman2::fbikJointOfNode(k);
        e.mJntNo = kFigureJoint[k];
    }
    // The effector points: the palms (the hand boxes' centres) and the soles under the ankles.
    s.mEntry[3].mOffset[0] = -7.0f;
    s.mEntry[6].mOffset[0] = 7.0f;
    // The feet keep the solved (effector) turn: they stay flat while the knees bend.
    for (uint32_t k : {9u, 12u}) {
        s.mEntry[k].mOffset[1] = -6.0f;
        s.mEntry[k].mRotate = true;
    }
    // The head turns all the way onto the look point; the hips stay 50 above the feet.
    s.mHeadLookAtRate = 1.0f;
    s.mWaistHeightLimit = 50.0f;
    return s.toBytes();
}

bool generateFbikData(DataSet& set) {
    const std::vector<uint8_t> setting = fbikFigureSettingBytes();
    return set.write(std::string("nativePC\\") + kFbikHumanPath + ".mod", buildModelFile(fbikHumanModelFile())) &&
           set.write(std::string("nativePC\\") + kFbikFigureSettingPath + ".fbik", setting.data(), setting.size());
}

}  // namespace datagen
