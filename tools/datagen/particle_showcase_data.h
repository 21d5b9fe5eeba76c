// The billboard showcase of the default data set, written under the native folder:
// - "nativePC\effect\texture\particle_sheet.tex": a 256 x 128 sheet: a soft white disc (64 x 64
//   at the top left), a spark streak (16 x 64 beside it, a white core in an orange glow) and four
//   frames of a smoke puff along the lower row (64 x 64 each, the puff spreading and thinning);
// - "nativePC\effect\anim\particle_sheet.ean": its pattern entries: 0 the disc, 1 the streak,
//   2 the four puff frames;
// - "nativePC\effect\list\particles.efl": four billboard generators on four joints: a
//   fountain of soft pale-blue discs thrown up and falling back (left), a spiral of additive
//   orange sparks from a joint turning about the view axis (right), and grey smoke puffs rising
//   slowly behind them, drawn with the distance fade; above them a swarm of pale green fireflies
//   drawn through a GPU particle context (vertex format 23);
// - the viewer's unit document kParticleScenePath, an effect unit playing that list.
// Every value here (sheet pictures, rates, colours, seeds, places) is ours; everything is a pure
// function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kParticleSheetTexturePath = "nativePC\\effect\\texture\\particle_sheet.tex";
inline constexpr const char* kParticleSheetAnimPath = "nativePC\\effect\\anim\\particle_sheet.ean";
inline constexpr const char* kParticleShowcasePath = "nativePC\\effect\\list\\particles.efl";

std::vector<uint8_t> buildParticleSheetTexture();
std::vector<uint8_t> buildParticleSheetAnim();
std::vector<uint8_t> buildParticleShowcaseList();
std::string viewerParticleScene();

bool generateParticleShowcaseData(DataSet& set);

}  // namespace datagen
