/*
 * Packs animation scripts into little-endian bytes and lays out whole files of them. Frame and
 * command entries are built as byte vectors, a script collects them, and the file assembler joins
 * the scripts behind offset tables that it reserves first and fills once each position is known.
 * The word writers patch bytes that already exist, so a buffer must be grown before they are
 * called.
 */
#include "tools/datagen/game_script_data.h"

#include "tools/datagen/game_logic_data.h"

#include "game/host/game_data_file.h"
#include "game/logic/runtime/anim_file.h"
#include "game/logic/runtime/test_task.h"

namespace datagen {

// Keeps the low 16 bits of `v` and checks no bounds: `at + 1` must already lie inside `out`.
void dataPut16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void dataPut32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    dataPut16(out, at, v & 0xFFFF);
    dataPut16(out, at + 2, v >> 16);
}

// Offsets count from the file's start. Sections of 5 and 3 bytes give a 12-byte header, offsets 12
// and 20 and a length of 23: the last section gets no padding.
std::vector<uint8_t> dataSectionFile(const std::vector<std::vector<uint8_t>>& sections) {
    const uint32_t n = uint32_t(sections.size());
    std::vector<uint8_t> out(4 + 4 * size_t(n), 0);
    dataPut32(out, 0, n);
    for (uint32_t k = 0; k < n; ++k) {
        while (out.size() % 4) out.push_back(0);
        dataPut32(out, 4 + 4 * size_t(k), uint32_t(out.size()));
        out.insert(out.end(), sections[k].begin(), sections[k].end());
    }
    return out;
}

namespace {

void append32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    dataPut32(out, out.size() - 4, v);
}

}  // namespace

std::vector<uint8_t> animFrame(const AnimFrameSpec& f, uint32_t words) {
    std::vector<uint8_t> e(24, 0);
    e[0] = f.event;
    e[1] = f.wait;
    dataPut16(e, 2, uint32_t(f.flip & 3) | uint32_t(f.sub & 3) << 2 | uint32_t(f.sound & 0xFFF) << 4);
    dataPut16(e, 4, uint32_t(f.dy & 15) | uint32_t(f.pair & 0xFFF) << 4);
    dataPut16(e, 6, f.sprite);
    // A negative attack keeps its low ten bits in two's complement: -1 is stored as 0x3FF.
    dataPut32(e, 8,
          uint32_t(f.box_flags & 0x1FFF) | uint32_t(f.box_set & 0x1FF) << 13 | (uint32_t(f.attack) & 0x3FF) << 22);
    e[12] = f.flags_lo;
    e[13] = f.flags;
    e[14] = f.callback;
    e[15] = f.callback_arg;
    dataPut16(e, 16, f.hold);
    dataPut16(e, 18, f.hitfx);
    dataPut16(e, 20, f.move);
    e[22] = f.jump;
    e[23] = f.hdr_set;
    // Two words keep bytes 0-7, up to the sprite; later fields such as `jump` are dropped
    // silently.
    e.resize(4 * words, 0);
    return e;
}

std::vector<uint8_t> animCommand(uint16_t op, int16_t a1, int16_t a2, int16_t a3, uint32_t words) {
    // At least 8 bytes, so that the four writes fit even when `words` is below 2.
    std::vector<uint8_t> e(4 * (words < 2 ? 2 : words), 0);
    dataPut16(e, 0, op);
    dataPut16(e, 2, uint16_t(a1));
    dataPut16(e, 4, uint16_t(a2));
    dataPut16(e, 6, uint16_t(a3));
    e.resize(4 * words);
    return e;
}

std::vector<uint8_t> animDataFile(const std::vector<std::vector<AnimScript>>& rows) {
    std::vector<uint8_t> out;
    append32(out, uint32_t(rows.size()));
    const size_t directory = out.size();
    out.resize(out.size() + 4 * rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const size_t table = out.size();
        dataPut32(out, directory + 4 * r, uint32_t(table));
        out.resize(out.size() + 4 * rows[r].size());
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const AnimScript& s = rows[r][c];
            append32(out, uint32_t(s.words) | uint32_t(s.hdr_a) << 16 | uint32_t(s.hdr_b) << 24);
            append32(out, s.hdr2);
            // Counted from the row's table, not the file's start, and past the two header words.
            // With one row of three columns the table is at 8, the first header at 20 and its
            // entries at 28, so 20 is stored.
            dataPut32(out, table + 4 * c, uint32_t(out.size() - table));
            for (const std::vector<uint8_t>& e : s.entries) out.insert(out.end(), e.begin(), e.end());
        }
    }
    return out;
}

std::vector<uint8_t> testObjectScripts() {
    using namespace test_sprite;
    AnimScript cycle;  // the arrow, the ring and the diamond in turn, looping from entry 2
    cycle.entries = {
        animFrame({.wait = 4, .sprite = kArrow}),
        animFrame({.event = 0x82, .wait = 3, .sprite = kRing}),
        animFrame({.wait = 5, .flip = 1, .sprite = kArrow}),
        animFrame({.wait = 2, .sprite = kChecker}),
        animFrame({.wait = 4, .flip = 2, .sprite = kArrow, .jump = 2}),
    };
    AnimScript flipped;  // the arrow with flip bits 0, 1, 2 and 3, two frames each, looping
    flipped.entries = {
        animFrame({.wait = 2, .sprite = kArrow}),
        animFrame({.wait = 2, .flip = 1, .sprite = kArrow}),
        animFrame({.wait = 2, .flip = 2, .sprite = kArrow}),
        animFrame({.wait = 2, .flip = 3, .sprite = kArrow}),
        animCommand(2, 0, 0, 1),
    };
    AnimScript once;  // three frames, then the end
    // Must match the size given to each entry below; animDataFile does not check it.
    once.words = 4;
    once.entries = {
        animFrame({.wait = 3, .sprite = kRing}, 4),
        animFrame({.wait = 3, .sprite = kArrow}, 4),
        animFrame({.wait = 3, .sprite = kChecker}, 4),
        animFrame({.event = 255, .wait = 255, .sprite = 0}, 4),
    };
    return animDataFile({{cycle, flipped, once}});
}

void addScriptImages(std::vector<std::vector<uint8_t>>& images) {
    // Only ever grows the list, so images placed earlier stay.
    if (images.size() < kGameDataFileCount) images.resize(kGameDataFileCount);
    putImage(images, anim_file::kTestObject, testObjectScripts());
}

}  // namespace datagen
