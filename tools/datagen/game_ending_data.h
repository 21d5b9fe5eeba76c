// The endings' pictures: the bank of the ending pictures and scene pieces (columns of the
// ending animation table, two pictures each, shown in turn by the six frames): the characters' figures in changing poses, and the
// lanterns, sparkles and petals of the scene pieces. Pure functions; the output is the same on
// every run.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/game_select_data.h"

namespace datagen {

inline constexpr uint32_t kEndingPictureColumns = 72;
inline constexpr uint32_t kEndingPictureFrames = 2;  // pictures a column (the bank's room)

// The painted scenes of the endings' backgrounds: where each character's ending takes place and
// the light of each of its scenes (a story from dawn into the night), with the pose the
// character takes there. Scenes that show the same window of the ending's picture share the
// first one's painting.
enum class EndingPlace : uint8_t { kMountains, kCity, kSea, kForest, kTemple };
enum class EndingSky : uint8_t { kDawn, kDay, kDusk, kNight };
struct EndingSceneLook {
    EndingPlace place;
    EndingSky sky;
    uint32_t pose;  // a fighter pose (game_fighter_data.h)
};
inline constexpr EndingPlace kEndingPlaces[20] = {
    EndingPlace::kCity,   EndingPlace::kMountains, EndingPlace::kTemple, EndingPlace::kSea,    EndingPlace::kForest,
    EndingPlace::kCity,   EndingPlace::kTemple,    EndingPlace::kSea,    EndingPlace::kMountains, EndingPlace::kForest,
    EndingPlace::kSea,    EndingPlace::kCity,      EndingPlace::kForest, EndingPlace::kTemple, EndingPlace::kMountains,
    EndingPlace::kCity,   EndingPlace::kSea,       EndingPlace::kMountains, EndingPlace::kTemple, EndingPlace::kSea,
};
// The light through an ending's scenes, from its first light on (endingSceneLight).
inline constexpr EndingSky kEndingSkyArc[4] = {EndingSky::kDawn, EndingSky::kDay, EndingSky::kDusk, EndingSky::kNight};
EndingSceneLook endingSceneLook(uint32_t ending, uint32_t scene);

// The sprite of a column's frame (1 on).
uint16_t endingPictureSprite(uint32_t column, uint32_t frame);
std::vector<SelectPicture> endingPictures();

}  // namespace datagen
