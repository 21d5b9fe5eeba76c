// The viewer's scene documents of the 2D effects and the simple effects (viewer_scenes.h), unit
// documents under the native folder:
// - the "effect2d" scene: a uEffect2D per 2D effect of the default data (effect_2d_data.h) that
//   draws on the screen, four across the upper half of the 1280 x 768 screen and the model solids
//   on the right of the lower half, and one of the
//   burst drawn into three render targets, which the scene shows across the lower half;
// - the "simple" scene: a uSimpleEffect per entry of the simple-effect list over the vertex grid,
//   four grids side by side (entry 0 on the left as the camera sees them), the last one faded by
//   its distance from the camera;
// - the "collision" scene: one uViewerCollision, which moves and draws its shape pairs itself;
// - the "contacts" scene: one uViewerContacts, likewise;
// - the "sweeps" scene: one uViewerSweeps, likewise.
// The movie's and the effect scene's documents are written with their data (movie_data.h,
// effect_list_data.h). Everything is a pure function of the code.
#pragma once

#include <string>

#include "tools/datagen/data_set.h"

namespace datagen {

// The document of the scene's `index`-th 2D effect / simple effect (by the scene's order).
std::string viewerEffect2DDocument(uint32_t index);
std::string viewerSimpleDocument(uint32_t index);
// The document of the 2D effect drawn into render targets.
std::string viewerEffect2DTargetDocument();
// The collision scene's one unit.
std::string viewerCollisionDocument();
// The contact scene's one unit.
std::string viewerContactsDocument();
std::string viewerCollidersDocument();
std::string viewerSweepsDocument();
// The chain-unit scene's figure.
std::string viewerChainUnitDocument();
// The multi-pass blur scene's feeder (game/host/viewer_multi_blur.h).
std::string viewerMultiBlurDocument();
// The deferred-lighting scene's lights (game/host/viewer_deferred.h).
std::string viewerDeferredDocument();
// The shadow scene's unit set (a sun's stable shadow, a cached spot shadow, a VSM point shadow,
// a capsule region, the projector); the spot shadow and the projector as documents of their own.
std::string viewerShadowSunDocument();
std::string viewerShadowSpotDocument();
std::string viewerShadowProjectionDocument();
// The full-body IK scene: the figure posed by the unit (game/host/viewer_fbik.h).
std::string viewerFbikDocument();

bool generateViewerSceneData(DataSet& set);

}  // namespace datagen
