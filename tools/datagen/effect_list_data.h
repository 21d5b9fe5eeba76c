// The effect lists of the default data set, written under the native folder (effect lists are
// native resources) by EffectListBuilder:
// - "nativePC\effect\list\sparks.efl": one burst a play, from the particle sheet
//   (particle_showcase_data.h): additive orange streaks thrown up and out from the effect's own
//   joint and falling back, and glowing flecks drifting from a swaying joint that follows it;
// - "nativePC\effect\list\child.efl": one billboard, the child list of the others;
// - "nativePC\effect\list\spawner.efl": a unit-generator list whose extra record names the
//   child list;
// - "nativePC\effect\list\traits.efl": one entry of each trait: a light, an adhesion mark with
//   the adhesion spot, a polygon whose option word has 0x400, a point whose move block names
//   child lists, and a force entry;
// - "nativePC\effect\list\snow.efl": the flakes of the viewer's camera effect: soft white
//   discs of the particle sheet born through a box ahead of the effect's joint, drifting down;
// - "nativePC\effect\list\projection.efl": two arms of soft discs (orange, blue) flung flat
//   outward from two joints turning together about the vertical, half a turn apart: a pinwheel;
// - "nativePC\effect\target\projection.rtex": the render target the projection effect draws
//   the pinwheel into;
// - viewer_scenes::kProjection: a projection effect of the pinwheel list above the shapes that
//   draws it into that target from straight above and projects the target down onto the floor
//   and the shapes (blended by the target's alpha);
// - the viewer area's effect scene, two unit documents (aViewer::kEmitterScenePath, an emitter of
//   the sparks list that the viewer triggers every aViewer::kEmitInterval frames, and
//   aViewer::kSnowScenePath, a camera effect of the snow list that wraps its flakes around the
//   camera).
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kEffectSparksPath = "nativePC\\effect\\list\\sparks.efl";
inline constexpr const char* kEffectChildPath = "nativePC\\effect\\list\\child.efl";
inline constexpr const char* kEffectSpawnerPath = "nativePC\\effect\\list\\spawner.efl";
inline constexpr const char* kEffectTraitsPath = "nativePC\\effect\\list\\traits.efl";
inline constexpr const char* kEffectSnowPath = "nativePC\\effect\\list\\snow.efl";
inline constexpr const char* kEffectProjectionPath = "nativePC\\effect\\list\\projection.efl";
inline constexpr const char* kProjectionTargetPath = "nativePC\\effect\\target\\projection.rtex";
// The target's resource name, as the projection document names it.
inline constexpr const char* kProjectionTarget = "effect\\target\\projection";
// The projection's settings: the effect's place (its discs fly flat at that height, above the
// tallest shape), the pinwheel's turn a step, the target's side in texels; the view sits
// kProjectionViewDistance above the effect looking straight down over a square of
// kProjectionViewSize, its depth range from just above the discs to just below the floor, the
// projection faded in down to the shapes' tops and out over the last units under the floor.
inline constexpr float kProjectionPos[3] = {0.0f, 200.0f, 0.0f};
inline constexpr float kProjectionTurnRate = 0.05f;
inline constexpr uint32_t kProjectionTargetSize = 256;
inline constexpr float kProjectionViewDistance = 300.0f;
inline constexpr float kProjectionViewSize = 600.0f;
inline constexpr float kProjectionNear = 280.0f;
inline constexpr float kProjectionFar = 515.0f;
inline constexpr float kProjectionFadeInEnd = 310.0f;
inline constexpr float kProjectionFadeOutStart = 505.0f;
// The child list's resource path, as the other lists name it.
inline constexpr const char* kEffectChildResource = "effect\\list\\child";

std::vector<uint8_t> buildSparksList();
std::vector<uint8_t> buildChildList();
std::vector<uint8_t> buildSpawnerList();
std::vector<uint8_t> buildTraitsList();
std::vector<uint8_t> buildSnowList();
std::vector<uint8_t> buildProjectionList();
std::vector<uint8_t> buildProjectionTarget();

// The viewer's unit documents of the emitter and the snow camera effect.
std::string viewerEmitterScene();
std::string viewerSnowScene();
// The projection effect's unit document.
std::string viewerProjectionScene();

bool generateEffectListData(DataSet& set);

}  // namespace datagen
