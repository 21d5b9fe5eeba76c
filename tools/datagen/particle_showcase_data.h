// The billboard showcase of the default data set, written under the native folder:
// - "nativePC\effect\texture\particle_sheet.tex": a 256 x 128 sheet (with a level of half
//   the size, the 2 x 2 means): a soft white disc (64 x 64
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

class EffectListBuilder;

namespace datagen {

inline constexpr const char* kParticleSheetTexturePath = "nativePC\\effect\\texture\\particle_sheet.tex";
inline constexpr const char* kParticleSheetAnimPath = "nativePC\\effect\\anim\\particle_sheet.ean";
inline constexpr const char* kParticleShowcasePath = "nativePC\\effect\\list\\particles.efl";

// The sheet's resource names, as lists name them.
inline constexpr const char* kParticleSheetTexture = "effect\\texture\\particle_sheet";
inline constexpr const char* kParticleSheetAnim = "effect\\anim\\particle_sheet";

// A billboard generator drawing from the sheet.
struct ShowcaseBillboards {
    uint16_t budget, perFrame, perFrameRange;
    int32_t seed;
    uint8_t blendMode;       // 1 alpha, 3 additive
    uint8_t patternEntry;    // 0 the disc, 1 the streak, 2 the puffs
    uint8_t axis;            // emission axis code of the motion block
    float patternSpeed;      // frames per step; 0 holds the frame
    uint32_t colourA, colourB;
    float scale, scaleRange;
    float spread;            // half-angle of the emission cone, radians
    float speed, speedRange, gravity, accel;  // accel: added along the flight each step
    float rotation, rotationRate;
    uint16_t fadeIn, hold, holdRange, fadeOut;
    bool fadeByDistance;
    bool gpu = false;        // drawn through a GPU particle context
    // Emission cycles (0 endless) of `duration` frames each.
    uint16_t cycles = 0, duration = 1;
    // The emission volume's kind (0 the joint's point) and half-extents along x, y and z.
    uint8_t volume = 0;
    float extents[3] = {};
};

// Joint record: unit scale, position (x, y, z) at 0x20, identity quaternion. Answers the record.
uint32_t placeShowcaseJoint(EffectListBuilder& b, uint16_t joint, float x, float y, float z);
// One billboard entry on `joint`: main, particle, colour and motion blocks.
void addShowcaseBillboards(EffectListBuilder& b, uint16_t entry, uint8_t joint, const ShowcaseBillboards& s);

std::vector<uint8_t> buildParticleSheetTexture();
std::vector<uint8_t> buildParticleSheetAnim();
std::vector<uint8_t> buildParticleShowcaseList();
std::string viewerParticleScene();

bool generateParticleShowcaseData(DataSet& set);

}  // namespace datagen
