// The 2D effects ("e2d") of the default data set, written under the native folder by
// Effect2DBuilder, drawn with the numbered 4 x 4 sheet (texture and animation) but for the
// line chains, which take the line strip:
// - "nativePC\effect\e2d\spark_burst.e2d": sparks from an ellipse ring flying outwards under
//   gravity, fading out, each a colour blended between orange and yellow;
// - "nativePC\effect\e2d\ribbon_trail.e2d": a ribbon whose head runs round a circle, leaving a
//   trail of 12 points drawn with 3 subdivisions, trimmed of coincident points, with colour and
//   width gradients from head to tail;
// - "nativePC\effect\e2d\line_chains.e2d": straight-line chains of 6 points that turn as they
//   fly, textured along their length from white to orange;
// - "nativePC\effect\e2d\wave_lines.e2d": plain polygon lines whose alpha follows a looping wave;
// - "nativePC\effect\e2d\target_burst.e2d": a burst drawn into three render targets (base,
//   normal and mask maps), whose descriptions are written beside it as
//   "nativePC\effect\target\e2d_base.rtex", "e2d_normal.rtex" and "e2d_mask.rtex".
// - "nativePC\effect\e2d\model_spin.e2d": five model particles on a ring, each one solid of
//   the gem model (kGemModelPath) tinted between warm and cool white, turning about all three
//   axes inside a square of its own.
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/effect/effect2d_builder.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/model_data.h"

namespace datagen {

inline constexpr const char* kEffect2DSparksPath = "nativePC\\effect\\e2d\\spark_burst.e2d";
inline constexpr const char* kEffect2DRibbonPath = "nativePC\\effect\\e2d\\ribbon_trail.e2d";
inline constexpr const char* kEffect2DChainsPath = "nativePC\\effect\\e2d\\line_chains.e2d";
inline constexpr const char* kEffect2DWavePath = "nativePC\\effect\\e2d\\wave_lines.e2d";
inline constexpr const char* kEffect2DTargetPath = "nativePC\\effect\\e2d\\target_burst.e2d";
// Resource names the effects use.
inline constexpr const char* kEffect2DSheetAnim = "effect\\anim\\numbered_4x4";
inline constexpr const char* kEffect2DSheetTexture = "effect\\texture\\numbered_4x4";
inline constexpr const char* kEffect2DLineAnim = "effect\\anim\\line_strip";
inline constexpr const char* kEffect2DLineTexture = "effect\\texture\\line_strip";
inline constexpr const char* kEffect2DTargetNames[3] = {"effect\\target\\e2d_base", "effect\\target\\e2d_normal",
                                                        "effect\\target\\e2d_mask"};
inline constexpr uint32_t kEffect2DTargetSize = 256;
inline constexpr const char* kEffect2DModelPath = "nativePC\\effect\\e2d\\model_spin.e2d";
// The model spin's model, particles, ring radius (pixels), squares (pixels) and model scale.
inline constexpr const char* kEffect2DModelName = kGemModelPath;
inline constexpr uint32_t kEffect2DModelCount = 5;
inline constexpr float kEffect2DModelRing = 90.0f;
inline constexpr uint32_t kEffect2DModelSide = 130;
inline constexpr float kEffect2DModelScale = 20.0f;

// The spark burst as its builder, for variations of it.
Effect2DBuilder sparkBurstBuilder();
std::vector<uint8_t> buildSparkBurst2D();
// The ribbon trail as its builder, for variations of it.
Effect2DBuilder ribbonTrailBuilder();
std::vector<uint8_t> buildRibbonTrail2D();
std::vector<uint8_t> buildLineChains2D();
std::vector<uint8_t> buildWaveLines2D();
std::vector<uint8_t> buildTargetBurst2D();
// The model spin as its builder, for variations of it.
Effect2DBuilder modelSpinBuilder();
std::vector<uint8_t> buildModelSpin2D();
// The 16-byte description of a render target of kEffect2DTargetSize square with its full mip
// chain.
std::vector<uint8_t> buildEffect2DTarget();

bool generateEffect2DData(DataSet& set);

}  // namespace datagen
