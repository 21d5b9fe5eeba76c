// The cloth showcase of the default data set:
// - "nativePC\effect\texture\cloth_banner.tex": a banner cloth, pale linen with a dark hem, two
//   bands across it and a diamond in the middle, and a notch mark at its top-left corner (u 0,
//   v 0) so that the way the texture runs over the grid shows; the particles' colours tint it;
// - "nativePC\effect\list\cloth.efl": three banners of different sizes hanging from poles on
//   three joints of the effect, blown sideways by a gusting wind and rippling under their
//   flutter: on the left a large crimson banner whose pole swings back and forth about the
//   vertical, in the middle a blue curtain with a scalloped (pleated) edge whose pole rocks like
//   a beam, on the right a small gold pennant swinging wide about its pole, faded a little by
//   its distance from the eye (the draw-parameter variant). Fixed seeds; sized for the viewer's
//   camera (300 units back, 70 up).
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kClothBannerTexturePath = "nativePC\\effect\\texture\\cloth_banner.tex";
inline constexpr const char* kClothBannerTexture = "effect\\texture\\cloth_banner";
inline constexpr const char* kClothShowcasePath = "nativePC\\effect\\list\\cloth.efl";
inline constexpr const char* kClothShowcaseList = "effect\\list\\cloth";
inline constexpr uint32_t kClothBannerSize = 64;
// The faded pennant is fully shown up to this distance from the eye and gone from the second.
inline constexpr float kClothFadeNear = 200.0f;
inline constexpr float kClothFadeFar = 700.0f;

std::vector<uint8_t> buildClothBannerTexture();
std::vector<uint8_t> buildClothShowcaseList();
// The viewer's cloth scene document: one effect playing the showcase list.
std::string viewerClothScene();

bool generateClothShowcaseData(DataSet& set);

}  // namespace datagen
