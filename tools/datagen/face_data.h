// The figure's face data: the facial animation ("fca") and the facial pattern ("fpt") files, and
// the writers that build them from descriptions (the engine's tests build their variations with
// them; offsets and counts are computed here, tests patch the bytes to break a file).
//
// "face\figure.fpt": the base pose (lids open) and two patterns over the figure's face joints
// (figure_shape.h): 1 blink (both lids closed), 2 smile (lids half closed, the jaw wider and
// raised). "face\figure.fca": 240 frames; tracks 0-3 turn the eyes (right X, right Y, left X,
// left Y), track 4 blinks twice (closed at frames kBlinkFrames), track 5 smiles (fully at
// kSmileFrame).
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kFigureFacePath = "face\\figure";

struct FacialFileKey {
    int32_t frame = 0;
    uint32_t interpolation = 2;  // 0 default, 1 step, 2 linear, 3 Bezier, 4 Hermite
    float value = 0.0f;
    float rtany = 0.0f, ltany = 0.0f, right = 0.0f, left = 0.0f, rtanx = 0.0f, ltanx = 0.0f;
};

struct FacialFileTrack {
    float defaultValue = 0.0f;
    std::vector<FacialFileKey> keys;
};

struct FacialAnimationFile {
    uint32_t magic = 0x00414346;
    uint32_t version = 0x77CEF6CC;
    uint32_t frameNum = 100;
    int32_t eyeRight = -1;
    int32_t eyeLeft = 0;
    uint8_t eyeControlOff = 0;
    std::vector<FacialFileTrack> tracks;
};

std::vector<uint8_t> buildFacialAnimationFile(const FacialAnimationFile& file);

struct FacialPatternFileEntry {
    uint8_t kind = 1;       // 3 (rotation) or 1 (translation, scale): one value per pattern
    uint8_t component = 2;  // 0 rotation, 1 translation, 2 scale
    uint8_t jointNo = 0;
    std::vector<std::array<float, 4>> values;  // value 0 the base pose; 3 floats used but for rotations
};

struct FacialPatternFile {
    uint32_t patternNum = 0;
    std::vector<FacialPatternFileEntry> entries;
};

// Header, entries, then each entry's values in entry order.
std::vector<uint8_t> buildFacialPatternFile(const FacialPatternFile& file);
// Byte offset of entry `i` in a built pattern file.
inline constexpr size_t facialPatternEntryAt(size_t i) { return 24 + 16 * i; }

namespace face {
inline constexpr uint32_t kFrameNum = 240;
inline constexpr uint32_t kBlinkTrack = 4;
inline constexpr uint32_t kSmileTrack = 5;
inline constexpr int32_t kBlinkFrames[2] = {40, 200};
inline constexpr int32_t kSmileFrame = 120;
// Frames at which the eyes look furthest to the figure's left and right (Y angles).
inline constexpr int32_t kLookLeftFrame = 70;
inline constexpr int32_t kLookRightFrame = 160;
inline constexpr float kLookAngle = 0.4f;
// Lid scale in y: open (the base pose) and half closed (the smile).
inline constexpr float kLidOpen = 0.06f;
inline constexpr float kLidSmile = 0.5f;
}  // namespace face

FacialAnimationFile figureFacialAnimation();
FacialPatternFile figureFacialPattern();

// Generator: "face\figure.fca" and "face\figure.fpt".
bool generateFaceData(DataSet& set);

}  // namespace datagen
