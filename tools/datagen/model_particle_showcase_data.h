// The model particles' showcase: an effect list of two fountains of small solids (the gem model,
// model_data.h), one particle a solid, and the viewer's modelparticles scene that plays it.
//
// Entry 0, on the left of the viewer's camera: solids thrown up in a cone, tumbling, each
// running through the four solids like a flip-book (a new one every 25 frames), orange or sky
// blue. Entry 1, on the right: the faded variant, each particle one solid picked at birth,
// green or violet, fading out between kModelParticleFadeNear and kModelParticleFadeFar from
// the eye. Both light their solids with the scene's light group 1. Fixed seeds.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kModelParticleShowcasePath = "nativePC\\effect\\list\\model_particles.efl";
inline constexpr const char* kModelParticleShowcaseList = "effect\\list\\model_particles";
inline constexpr float kModelParticleFountainOffset = 60.0f;
inline constexpr float kModelParticleFadeNear = 260.0f;
inline constexpr float kModelParticleFadeFar = 420.0f;
// Frames a flip-book solid shows before the next one.
inline constexpr float kModelParticleFrameRate = 0.04f;

std::vector<uint8_t> buildModelParticleShowcaseList();
// The list, the gem model and its materials, and the viewer document.
bool generateModelParticleShowcaseData(DataSet& set);

}  // namespace datagen
