// Animation scripts for the game data file (layout of game/logic/runtime/anim_file.h): an
// assembler of command and frame entries in the interpreter's byte layout (little-endian), of
// scripts with their two header words and of whole animation data files; and the test objects'
// file. Pure functions; the output is the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace datagen {

// The fields of one frame entry before packing (bytes 0-23 of a 6-word entry).
struct AnimFrameSpec {
    uint8_t event = 0;   // byte 0: 255 end, 0x80 | n a loop mark at entry n
    uint8_t wait = 1;    // byte 1: frames shown (1-255)
    uint8_t flip = 0;    // bits 0-1 of bytes 2-3
    uint8_t sub = 0;     // bits 2-3
    uint16_t sound = 0;  // bits 4-15
    uint8_t dy = 0;      // bits 0-3 of bytes 4-5: index of the y offset
    uint16_t pair = 0;   // bits 4-15
    uint16_t sprite = 0;
    uint16_t box_flags = 0;  // box word bits 0-12
    uint16_t box_set = 0;    // bits 13-21
    int16_t attack = 0;      // bits 22-31, signed
    uint8_t flags_lo = 0;
    uint8_t flags = 0;     // byte 13
    uint8_t callback = 0;  // byte 14
    uint8_t callback_arg = 0;
    uint16_t hold = 0;    // bytes 16-17: fighters' hold-position row (throws)
    uint16_t hitfx = 0;   // bytes 18-19
    uint16_t move = 0;    // bytes 20-21
    uint8_t jump = 0;     // byte 22
    uint8_t hdr_set = 0;  // byte 23
};

// Little-endian 16- and 32-bit words written at a byte position of `out`.
void dataPut16(std::vector<uint8_t>& out, size_t at, uint32_t v);
void dataPut32(std::vector<uint8_t>& out, size_t at, uint32_t v);
// A file of sections: a count word, one 32-bit offset per section, then the sections, each at a
// multiple of 4.
std::vector<uint8_t> dataSectionFile(const std::vector<std::vector<uint8_t>>& sections);

// One entry of `words` 32-bit words.
std::vector<uint8_t> animFrame(const AnimFrameSpec& f, uint32_t words = 6);
std::vector<uint8_t> animCommand(uint16_t op, int16_t a1 = 0, int16_t a2 = 0, int16_t a3 = 0, uint32_t words = 6);

struct AnimScript {
    uint16_t words = 6;
    uint8_t hdr_a = 0;
    uint8_t hdr_b = 0;
    uint32_t hdr2 = 0;
    std::vector<std::vector<uint8_t>> entries;
};

// rows[r][c]: the script of row r, column c (at most 12 rows).
std::vector<uint8_t> animDataFile(const std::vector<std::vector<AnimScript>>& rows);

// The test objects' scripts (anim_file::kTestObject).
std::vector<uint8_t> testObjectScripts();

// Places the animation data files into the game data file's images.
void addScriptImages(std::vector<std::vector<uint8_t>>& images);

}  // namespace datagen
