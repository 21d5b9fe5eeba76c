/*
 * Checks a game data file's bytes into a table of offsets and sizes, and builds such a file from
 * images. Reader and writer share the header and entry sizes and the word helpers, so a layout
 * change must suit both. The reader's checks run in order, each bounding what the next step reads.
 */
#include "game/host/game_data_file.h"

#include <cstring>

namespace {

uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}

constexpr size_t kHeaderBytes = 8;
constexpr size_t kEntryBytes = 8;

}  // namespace

std::string parseGameDataFile(const uint8_t* bytes, size_t size,
                              std::vector<GameDataEntry>* entries) {
    // Reset first, so a refused file leaves the caller a full-length table of absent files.
    entries->assign(kGameDataFileCount, GameDataEntry{});
    if (size > kGameDataMaxBytes)
        return "larger than " + std::to_string(kGameDataMaxBytes >> 20) + " MB";
    if (size < kHeaderBytes) return "shorter than its header";
    const uint32_t count = readWord(bytes + 4);
    if (count > kGameDataFileCount)
        return "entry count " + std::to_string(count) + " above " +
               std::to_string(kGameDataFileCount);
    if (kHeaderBytes + uint64_t(count) * kEntryBytes > size) return "table past the end of the file";
    std::vector<GameDataEntry> table(kGameDataFileCount);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + kHeaderBytes + size_t(i) * kEntryBytes;
        const GameDataEntry entry{readWord(e), readWord(e + 4)};
        // The sum is 64-bit because offset 0xFFFFFFFF plus size 2 would wrap to 1 in 32 bits and
        // pass. An entry of size 0 may hold any offset.
        if (entry.size && uint64_t(entry.offset) + entry.size > size)
            return "file " + std::to_string(i) + " lies past the end of the file";
        table[i] = entry;
    }
    *entries = std::move(table);
    return {};
}

std::vector<uint8_t> buildGameDataFile(const std::vector<std::vector<uint8_t>>& images) {
    const size_t count = images.size() < kGameDataFileCount ? images.size() : kGameDataFileCount;
    // Rounds the table's end up to 16: three images give 8 + 24 = 32, so the first starts at 32.
    size_t at = (kHeaderBytes + count * kEntryBytes + 15) & ~size_t(15);
    std::vector<uint8_t> out(at, 0);
    putWord(out, 4, uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& image = images[i];
        // The entry stays zero, which keeps later images at their own index.
        if (image.empty()) continue;
        putWord(out, kHeaderBytes + i * kEntryBytes, uint32_t(at));
        putWord(out, kHeaderBytes + i * kEntryBytes + 4, uint32_t(image.size()));
        out.insert(out.end(), image.begin(), image.end());
        out.resize((out.size() + 15) & ~size_t(15), 0);
        at = out.size();
    }
    return out;
}
