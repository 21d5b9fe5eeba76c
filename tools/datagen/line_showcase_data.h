// The line showcase of the default data set:
// - "nativePC\effect\anim\line_sheet.ean": patterns over the billboard showcase's sheet: 0 the soft
//   disc, 1 the spark streak, 2 the streak's middle columns and 3 the disc's (a textured line runs
//   along v at the frame's left edge, so its frames are the columns it shows);
// - "nativePC\effect\list\lines.efl": five generators on five joints:
//   - a fountain of spark lines on the left, each the last eight places of its particle, yellow
//     at the head running to red at the tail;
//   - a burst of GPU line segments on the right, thrown out in all directions, white at the head
//     and blue at the tail;
//   - two fountains of textured lines in the middle, on the streak's core: one running white to
//     magenta along its length, one holding cyan up to its fourth point, then turning green;
//   - a lens flare whose source hangs up on the left: a chain of discs and a streak through the
//     centre of the view to the other side;
// - the viewer's unit document of the `lines` scene, an effect unit playing that list.
// Every value is ours; everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kLineSheetAnimPath = "nativePC\\effect\\anim\\line_sheet.ean";
inline constexpr const char* kLineSheetAnim = "effect\\anim\\line_sheet";
inline constexpr const char* kLineShowcasePath = "nativePC\\effect\\list\\lines.efl";
inline constexpr const char* kLineShowcaseList = "effect\\list\\lines";
// The entries of the list, in order.
inline constexpr uint32_t kLineEntryPlain = 0;
inline constexpr uint32_t kLineEntryGpu = 1;
inline constexpr uint32_t kTexlineEntryRamp = 2;
inline constexpr uint32_t kTexlineEntryPivot = 3;
inline constexpr uint32_t kFlareEntry = 4;

std::vector<uint8_t> buildLineSheetAnim();
// The list; with `gpuAsCpu` the GPU segments' entry draws the same segments as CPU lines
// (the same list otherwise, for a comparison of the two paths).
std::vector<uint8_t> buildLineShowcaseList(bool gpuAsCpu = false);
std::string viewerLineScene();

// One-entry lists of the other line formats, for their pictures: the showcase's spark lines and
// textured lines faded by distance (the farther particles thinned out), the same drawn as
// straight chains from the joint to each particle (the stored kinds), and the GPU segments faded.
enum class LineVariant : uint32_t {
    LineFaded,            // format 29
    StoredLine,           // 17
    StoredLineFaded,      // 41
    GpuLineFaded,         // 46
    TexlineFaded,         // 28
    StoredTexline,        // 16
    StoredTexlineFaded,   // 40
    Count
};
std::vector<uint8_t> buildLineVariantList(LineVariant variant);

bool generateLineShowcaseData(DataSet& set);

}  // namespace datagen
