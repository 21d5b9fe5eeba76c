// The game data file "<root>\kv72zt\kv72zt.bin": every data file of the game logic in one
// image, read whole at start. Little-endian: a word not used, the entry count n, then n entries
// of (offset from the file's start, size in bytes; size 0 = no such file).
//
// The file is checked before use: the count at most kGameDataFileCount, the table and every
// file inside the file, the whole at most kGameDataMaxBytes. The table of file images keeps
// offsets and resolves them against the block it was read into.
//
// buildGameDataFile is the writer the data generator uses. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kGameDataFileCount = 1535;
inline constexpr uint64_t kGameDataMaxBytes = 100ull << 20;
// The game's folder word: the data file's folder and name, and the side pictures' prefix.
inline constexpr char kGameFolderWord[] = "kv72zt";
// The data file's path under the resource root.
inline constexpr char kGameDataPath[] = "kv72zt\\kv72zt.bin";

// Offset and size of one file image; size 0 = none.
struct GameDataEntry {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Empty when `bytes` is a valid game data file, and `entries` (kGameDataFileCount of them, the
// ones past the file's count empty) then holds its table; else the reason.
std::string parseGameDataFile(const uint8_t* bytes, size_t size, std::vector<GameDataEntry>* entries);

// A game data file holding `images` (at most kGameDataFileCount; empty ones are absent files),
// each image aligned to 16 bytes.
std::vector<uint8_t> buildGameDataFile(const std::vector<std::vector<uint8_t>>& images);
