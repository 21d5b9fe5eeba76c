/*
 * Serialises facial animation and facial pattern descriptions to bytes, and describes the figure's
 * own face: a blink, a smile and a sideways look. figureFacialAnimation gives key tracks over
 * time, while figureFacialPattern gives the joint values for each expression. generateFaceData
 * turns both into files that share one base path. The two descriptions depend on each other's
 * order: the blink and smile tracks come in the same order as pattern values 1 and 2.
 */
#include "tools/datagen/face_data.h"

#include <cmath>
#include <cstring>
#include <string>

#include "tools/datagen/figure_shape.h"

namespace datagen {

namespace {

void facePut32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void facePutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    facePut32(out, bits);
}

// Overwrites four bytes already written, so `at + 4` must not exceed the size of `out`.
void facePatch32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}

// The joint number of a figure joint by name.
uint8_t faceJointNo(const char* name) {
    // Compares the text of the names, not their pointers. A name that is not in the table gives
    // kNone.
    for (const figure::Joint& j : figure::kJoints)
        if (std::string(j.name) == name) return j.no;
    return figure::kNone;
}

// A rotation about X by `angle` (x, y, z, w).
std::array<float, 4> faceTurnX(float angle) {
    // A quaternion holds the sine and cosine of half the angle, so a turn of 0 gives (0, 0, 0, 1).
    return {std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f)};
}

// Keys are stored in the order given, without sorting, so callers list their frames in ascending
// order.
FacialFileTrack faceTrack(std::initializer_list<std::pair<int32_t, float>> keys, uint32_t interpolation = 2) {
    FacialFileTrack t;
    for (const auto& [frame, value] : keys) {
        FacialFileKey k;
        k.frame = frame;
        k.value = value;
        k.interpolation = interpolation;
        t.keys.push_back(k);
    }
    return t;
}

}  // namespace

std::vector<uint8_t> buildFacialAnimationFile(const FacialAnimationFile& file) {
    std::vector<uint8_t> out;
    facePut32(out, file.magic);
    facePut32(out, file.version);
    facePut32(out, uint32_t(file.tracks.size()));
    facePut32(out, file.frameNum);
    facePut32(out, uint32_t(file.eyeRight));
    facePut32(out, uint32_t(file.eyeLeft));
    out.push_back(file.eyeControlOff);
    // 25 bytes are written so far; zeros fill the header up to byte 60, where the tracks start.
    out.resize(60, 0);
    for (const FacialFileTrack& t : file.tracks) {
        facePut32(out, uint32_t(t.keys.size()));
        facePutFloat(out, t.defaultValue);
        // A key takes 36 bytes: frame, interpolation and seven floats. A track without keys is
        // just its zero count and its default value.
        for (const FacialFileKey& k : t.keys) {
            facePut32(out, uint32_t(k.frame));
            facePut32(out, k.interpolation);
            for (float v : {k.value, k.rtany, k.ltany, k.right, k.left, k.rtanx, k.ltanx}) facePutFloat(out, v);
        }
    }
    return out;
}

std::vector<uint8_t> buildFacialPatternFile(const FacialPatternFile& file) {
    std::vector<uint8_t> out;
    facePut32(out, 0x00545046);
    out.push_back(1);
    out.push_back(0);
    // The entry count is a 16-bit field, low byte first.
    out.push_back(uint8_t(file.entries.size()));
    out.push_back(uint8_t(file.entries.size() >> 8));
    facePut32(out, file.patternNum);
    facePut32(out, 0);  // size, patched below
    out.resize(24, 0);
    const size_t tableEnd = facialPatternEntryAt(file.entries.size());
    // Values follow the table, so each entry's offset is worked out before any value is written.
    // `valueAt` counts from the start of the file and has to follow the sizes that the second loop
    // writes.
    size_t valueAt = tableEnd;
    for (const FacialPatternFileEntry& e : file.entries) {
        out.push_back(e.kind);
        out.push_back(e.component);
        out.push_back(0);
        out.push_back(e.jointNo);
        facePut32(out, uint32_t(e.values.size()));
        facePut32(out, 0);
        facePut32(out, uint32_t(valueAt));
        // Component 0 stores four floats a value and the others three, so three lid values take 36
        // bytes.
        valueAt += e.values.size() * (e.component == 0 ? 16 : 12);
    }
    // Must visit the entries in the same order as the table loop, or the offsets would point at
    // other entries' values. The fourth number of a three-float value is dropped.
    for (const FacialPatternFileEntry& e : file.entries)
        for (const auto& v : e.values)
            for (int c = 0; c < (e.component == 0 ? 4 : 3); ++c) facePutFloat(out, v[c]);
    facePatch32(out, 12, uint32_t(out.size()));
    return out;
}

FacialPatternFile figureFacialPattern() {
    using namespace face;
    FacialPatternFile f;
    // Counts the blink and the smile; the base pose, value 0, is not included, so entries that
    // vary hold three values.
    f.patternNum = 2;
    const uint8_t jaw = faceJointNo("jaw");
    // Index 21 is taken to be the jaw's place in kJoints, while the joint number above is looked
    // up by name; the two must mean the same joint.
    const float jawRest = figure::kJoints[21].rest[0];
    // Value 0 the base pose, 1 the blink, 2 the smile.
    for (const char* lid : {"lid_l", "lid_r"}) {
        // The middle number of each value is the lid's height, which changes while the other two
        // axes stay at 1.
        f.entries.push_back({1, 2, faceJointNo(lid), {{1, kLidOpen, 1, 0}, {1, 1, 1, 0}, {1, kLidSmile, 1, 0}}});
    }
    // The blink repeats the base turn, so only the smile moves the jaw.
    f.entries.push_back({3, 0, jaw, {faceTurnX(jawRest), faceTurnX(jawRest), faceTurnX(0.03f)}});
    f.entries.push_back({1, 2, jaw, {{1, 1, 1, 0}, {1, 1, 1, 0}, {1.45f, 0.6f, 1.25f, 0}}});
    // Shared values: the jaw's place, and the eyes' rest turn (the eye step starts from it).
    const figure::Joint& jawJoint = figure::kJoints[21];
    f.entries.push_back({0, 1, jaw, {{jawJoint.offset[0], jawJoint.offset[1], jawJoint.offset[2], 0}}});
    for (const char* eye : {"eye_l", "eye_r"}) f.entries.push_back({0, 0, faceJointNo(eye), {{0, 0, 0, 1}}});
    return f;
}

FacialAnimationFile figureFacialAnimation() {
    using namespace face;
    FacialAnimationFile f;
    f.frameNum = kFrameNum;
    f.eyeRight = faceJointNo("eye_r");
    f.eyeLeft = faceJointNo("eye_l");
    const int32_t l = kLookLeftFrame, r = kLookRightFrame;
    // Both eyes look to the figure's left, back, to its right and back; the up-down angles
    // have no keys (their default, 0).
    const FacialFileTrack look = faceTrack({{0, 0.0f}, {l - 15, 0.0f}, {l, kLookAngle}, {l + 25, kLookAngle}, {l + 40, 0.0f},
                                            {r - 15, 0.0f}, {r, -kLookAngle}, {r + 25, -kLookAngle}, {r + 40, 0.0f}});
    // Two tracks for each eye, with the empty up-down track before the sideways one. Both eyes use
    // the same `look`, so they turn together.
    f.tracks = {FacialFileTrack{}, look, FacialFileTrack{}, look};
    const int32_t b0 = kBlinkFrames[0], b1 = kBlinkFrames[1];
    // Each blink closes over 4 frames and opens over 4, with 1 as fully closed. The second must
    // start after the first has ended to keep the frames ascending.
    f.tracks.push_back(faceTrack({{0, 0.0f}, {b0 - 4, 0.0f}, {b0, 1.0f}, {b0 + 4, 0.0f}, {b1 - 4, 0.0f}, {b1, 1.0f}, {b1 + 4, 0.0f}}));
    // The smile rises along a Bezier segment and falls linearly.
    FacialFileTrack smile = faceTrack({{0, 0.0f}, {kSmileFrame - 30, 0.0f}, {kSmileFrame, 1.0f}, {kSmileFrame + 25, 1.0f},
                                       {kSmileFrame + 50, 0.0f}});
    // Key 1 opens the 30-frame rise that ends at key 2. The rise uses the right tangent of key 1
    // and the left tangent of key 2, each reaching 10 frames into the segment.
    smile.keys[1].interpolation = 3;
    smile.keys[1].rtanx = 10.0f;
    smile.keys[2].ltanx = -10.0f;
    f.tracks.push_back(smile);
    return f;
}

bool generateFaceData(DataSet& set) {
    const std::string base = std::string("nativePC\\") + kFigureFacePath;
    // If the animation file fails to write, the pattern file is not attempted.
    return set.write(base + ".fca", buildFacialAnimationFile(figureFacialAnimation())) &&
           set.write(base + ".fpt", buildFacialPatternFile(figureFacialPattern()));
}

}  // namespace datagen
