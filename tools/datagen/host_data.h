// The game host's part of the default data set: the game archive "arc\game" (holding the common
// sound request; the sound data is generated first), the game data file "kv72zt\kv72zt.bin" with its 1535 file images, the render targets "Keldar\rtt_hd" (1280 x 768)
// and "Keldar\rtt_sd" (640 x 480), the card overlay's three pictures, and the 42 side-panel pictures (the common one and one for
// each of characters 1-19, left and right), drawn here: the character's colour, its name and
// number in large legible letters.
//
// The file images are placeholders until the game logic's data joins them: file i holds the
// magic "KVFL", its number and its size (16 bytes, little-endian).
//
// Pure functions of the code; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

inline constexpr char kGameArchivePath[] = "nativePC\\arc\\game.arc";
inline constexpr char kGameDataFilePath[] = "nativePC\\kv72zt\\kv72zt.bin";
inline constexpr char kRenderTargetHdPath[] = "nativePC\\Keldar\\rtt_hd.rtex";
inline constexpr char kRenderTargetSdPath[] = "nativePC\\Keldar\\rtt_sd.rtex";

// The picture of side-panel entry `entry` (0-20) for side `side` (0 left, 1 right).
TextureImage makeSidePanelPicture(uint32_t entry, uint32_t side);
// The card overlay's system texture (its cells' texts) and count texture (large or small).
TextureImage makeOverlaySystemPicture();
TextureImage makeOverlayCountPicture(bool large);
// The file images of the game data file.
std::vector<std::vector<uint8_t>> makeGameDataImages();
// A render-target description file of a w x h 32-bit target.
std::vector<uint8_t> buildRenderTargetFile(uint32_t width, uint32_t height);

// Everything above but the archive.
bool generateHostData(DataSet& set);
// The game archive: the common sound request, read from the set (generated before).
bool generateGameArchive(DataSet& set);

}  // namespace datagen
