// Texture packs: every compression and colour format decodes to the pixels the generator drew;
// the pack codec's round trip; damaged packs stop the game logic inside their buffers; uploads
// stay inside their slots.
#include "game/logic/runtime/ppg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_logic_data.h"

namespace {

using runtime_test::RuntimeTest;

uint32_t channelBits(uint16_t format, uint32_t channel) {  // channel: 0 red, 1 green, 2 blue, 3 alpha
    switch (format) {
    case 0x0565: return channel == 1 ? 6 : channel == 3 ? 0 : 5;
    case 0x1555: return channel == 3 ? 1 : 5;
    case 0x4444: return 4;
    default: return 8;
    }
}

// A picture colour as the slot holds it after the pack's format: each channel keeps the
// format's top bits, then the store's.
uint32_t stored(uint32_t argb, uint16_t format, bool wide) {
    const uint32_t c[4] = {argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF, argb >> 24};
    static constexpr uint32_t kStoreBits[4] = {5, 5, 5, 1};
    uint32_t out = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t bits = channelBits(format, k);
        const uint32_t kept = bits ? (c[k] >> (8 - bits)) << (8 - bits) : 0;
        out |= wide ? kept << (8 * k) : (kept >> (8 - kStoreBits[k])) << (5 * k);
    }
    return out;
}

class PackTest : public RuntimeTest {
protected:
    uint8_t* pack(uint32_t k, uint32_t* size) {
        const int16_t block = file_load_to_block(game_file::kTestPacks + k, 20, 0);
        EXPECT_GT(block, 0);
        *size = ramcnt_get_size(block);
        return ramcnt_get_ptr(block);
    }
    // A copy of a pack in its own block, to damage.
    std::vector<uint8_t> copy(uint32_t k) {
        uint32_t size = 0;
        const uint8_t* p = pack(k, &size);
        return std::vector<uint8_t>(p, p + size);
    }
};

TEST_F(PackTest, EveryTextureDecodesToThePixelsTheGeneratorDrew) {
    for (uint32_t k = 0; k < game_file::kTestPackCount; ++k) {
        uint32_t size = 0;
        uint8_t* p = pack(k, &size);
        std::vector<datagen::PackTexture> textures;
        for (const auto& t : datagen::packTextures())
            if (t.pack == k) textures.push_back(t);
        TextureList list{};
        ASSERT_EQ(ppg_texlist_open(&list, p, size, 100, uint16_t(textures.size())), 1);
        EXPECT_EQ(list.chunk_count, textures.size());
        for (uint32_t i = 0; i < textures.size(); ++i) {
            const datagen::PackTexture& t = textures[i];
            ppg_texlist_assign(&list, int32_t(100 + i));
            ASSERT_EQ(ppg_texture_load(&list, int32_t(100 + i), 0), 1);
            const uint16_t slot = ppg_texture_handle(&list, int32_t(100 + i));
            ASSERT_NE(slot, 0) << k << "/" << i;
            EXPECT_EQ(ppg_slot_width(slot), t.width);
            EXPECT_EQ(ppg_slot_height(slot), t.height);
            const uint8_t* texels = ppg_slot_texels(slot);
            const uint32_t kind = t.format & 3;
            EXPECT_EQ(list.entries[i].flags & 0x4000, kind <= 1 ? 0x4000 : 0);
            uint32_t wrong = 0;
            for (uint32_t y = 0; y < t.height; ++y)
                for (uint32_t x = 0; x < t.width; ++x) {
                    const uint32_t at = y * t.width + x;
                    uint32_t got, want;
                    if (kind == 0) {
                        got = (texels[at / 2] >> (4 * (at & 1))) & 15;
                        want = datagen::packPictureIndex(x, y, t.width, t.height, 16);
                    } else if (kind == 1) {
                        got = texels[at];
                        want = datagen::packPictureIndex(x, y, t.width, t.height, 256);
                    } else if (kind == 2) {
                        got = uint32_t(texels[2 * at] | texels[2 * at + 1] << 8);
                        want = stored(datagen::packPictureColour(x, y, t.width, t.height), t.colour, false);
                    } else {
                        std::memcpy(&got, texels + 4 * at, 4);
                        want = stored(datagen::packPictureColour(x, y, t.width, t.height), t.colour, true);
                    }
                    wrong += got != want;
                }
            EXPECT_EQ(wrong, 0u) << "pack " << k << " texture " << i;
            EXPECT_EQ(ppg_slot_format(slot), kind == 0 ? 5u : kind == 1 ? 4u : kind == 2 ? 2u : 0u);
            // The header's format word: 4-bit textures 36 with bit 5 of byte 11, else 20; 8-bit 4;
            // direct colour 0. The slot's bytes are its texels' (4-bit: half a byte each).
            const TextureSlot& record = gs().ppg.texture_slot[slot];
            EXPECT_EQ(record.format_word, kind == 0 ? ((t.format & 0x20) ? 36u : 20u) : kind == 1 ? 4u : 0u)
                << "pack " << k << " texture " << i;
            const uint32_t bits = kind == 0 ? 4 : kind == 1 ? 8 : kind == 2 ? 16 : 32;
            EXPECT_EQ(record.bytes, t.width * t.height * bits / 8) << "pack " << k << " texture " << i;
            EXPECT_EQ(record.levels, 1u);
        }
        EXPECT_EQ(ppg_texture_release(&list, -1), 0);
        EXPECT_EQ(list.open, 0);
    }
    EXPECT_FALSE(game_stopped());
}

TEST_F(PackTest, EveryPaletteHoldsTheGeneratorsColours) {
    for (uint32_t k = 0; k < game_file::kTestPackCount; ++k) {
        uint32_t size = 0;
        uint8_t* p = pack(k, &size);
        int32_t n = 0;
        for (const auto& pal : datagen::packPalettes()) {
            if (pal.pack != k) continue;
            PaletteList list{};
            ASSERT_EQ(ppg_pallist_open(&list, p, size, 0, n++, 0), 1);
            const uint32_t colours = pal.code == 0 ? 16 : pal.code == 1 ? 64 : 256;
            const bool wide = pal.colour == 0x8888;
            for (uint32_t e = 0; e < pal.count; ++e) {
                const uint16_t slot = ppg_palette_handle(&list, int32_t(e));
                ASSERT_NE(slot, 0);
                const uint8_t* row = gs().ppg.palette_store[slot];
                // The following palette, in the following slot, covers all but the first row.
                const uint32_t shown = e + 1 < pal.count ? std::min(colours, 128u / (wide ? 4 : 2)) : colours;
                for (uint32_t i = 0; i < shown; ++i) {
                    const uint32_t want = stored(datagen::packPaletteColour(i + 7 * e, colours), pal.colour, wide);
                    uint32_t got = 0;
                    std::memcpy(&got, row + i * (wide ? 4 : 2), wide ? 4 : 2);
                    ASSERT_EQ(got, want) << "pack " << k << " palette " << e << " colour " << i;
                }
            }
            // A second opening over the same pack does not swap the colours back.
            ppg_palette_release(&list, -1);
            ASSERT_EQ(ppg_pallist_open(&list, p, size, 0, n - 1, 0), 1);
            uint32_t first = 0;
            std::memcpy(&first,
                        gs().ppg.palette_store[ppg_palette_handle(&list, 0)] + (wide ? 4 : 2),
                        wide ? 4 : 2);
            EXPECT_EQ(first, stored(datagen::packPaletteColour(1, colours), pal.colour, wide));
            ppg_palette_release(&list, -1);
        }
        PaletteList missing{};
        EXPECT_EQ(ppg_pallist_open(&missing, p, size, 0, n, 0), -1);
    }
    EXPECT_FALSE(game_stopped());
}

TEST_F(PackTest, DataBlocksUnpackInEveryCompression) {
    uint32_t index = 0;
    for (const auto& block : datagen::packBlocks()) {
        uint32_t size = 0;
        uint8_t* p = pack(block.pack, &size);
        std::vector<uint8_t> out(block.size + 16, 0xEE);
        ASSERT_EQ(ppg_unpack_cmp(p, size, 0, out.data(), block.size), 1);
        for (uint32_t i = 0; i < block.size; ++i) ASSERT_EQ(out[i], datagen::packBlockByte(index, i)) << i;
        EXPECT_EQ(out[block.size], 0xEE);
        EXPECT_EQ(ppg_unpack_cmp(p, size, 1, out.data(), block.size), -1);
        ++index;
    }
}

// The first heap set-up after power-on leaves every texel area zero, whatever was written into
// it (through the slots' texel pointers, which mark nothing) and wherever in it.
TEST(PpgInit, LeavesEveryTexelAreaZero) {
    GameContextScope scope;
    game_power_on();
    const struct {
        uint32_t slot;
        size_t offset;
    } writes[] = {{1, 0}, {2, kTextureAreaBytes - 1}, {3, 4095}, {3, 4096}, {200, 77777}, {kTextureSlots, 12345}};
    for (const auto& w : writes) ppg_slot_texels(w.slot)[w.offset] = 0x5a;
    ppg_init(gs().ppg_area, sizeof gs().ppg_area);
    for (const auto& w : writes) {
        const uint8_t* area = ppg_slot_texels(w.slot);
        EXPECT_EQ(std::count(area, area + kTextureAreaBytes, 0), ptrdiff_t(kTextureAreaBytes)) << w.slot;
    }
}

// The heap set-up at game start empties the draw-command list: the records, not only the count.
// A rectangle appended afterwards carries the zeros of its record in the two vertices it leaves
// unset, not what an earlier frame left there.
TEST(PpgInit, EmptiesTheWholeDrawCommandList) {
    GameContextScope scope;
    game_power_on();
    DrawCmdList& draw = game_host().draw;
    float block[20];
    for (uint32_t i = 0; i < 20; ++i) block[i] = float(i + 1);
    for (uint32_t i = 0; i < kDrawCmdMax; ++i) draw_cmd_add(draw, block, 0xFF102030u, 7);
    draw.draw_cmd[kDrawCmdMax - 1].work.page = 9;
    ASSERT_EQ(draw.draw_cmd_count, kDrawCmdMax);
    ppg_init(gs().ppg_area, sizeof gs().ppg_area);
    EXPECT_EQ(draw.draw_cmd_count, 0u);
    const DrawCmd zero{};
    for (uint32_t i = 0; i < kDrawCmdMax; ++i)
        ASSERT_EQ(std::memcmp(&draw.draw_cmd[i], &zero, sizeof zero), 0) << "record " << i;
    draw_cmd_add_sprite(draw, block, 0xFFFFFFFFu, 3);
    const DrawCmd& cmd = draw.draw_cmd[0];
    EXPECT_EQ(cmd.kind, uint32_t(kDrawCmdSprite));
    EXPECT_EQ(cmd.vertex[0].x, 1.0f);
    EXPECT_EQ(cmd.vertex[3].v, 20.0f);
    for (uint32_t v = 1; v <= 2; ++v) {
        EXPECT_EQ(cmd.vertex[v].x, 0.0f) << v;
        EXPECT_EQ(cmd.vertex[v].y, 0.0f) << v;
        EXPECT_EQ(cmd.vertex[v].u, 0.0f) << v;
    }
}

TEST(PackCodec, RoundTripOverRandomAndPatternedData) {
    std::mt19937 random(1234);
    for (uint32_t round = 0; round < 40; ++round) {
        const size_t size = 1 + random() % 70000;
        std::vector<uint8_t> data(size);
        const uint32_t style = round % 4;
        for (size_t i = 0; i < size; ++i) {
            switch (style) {
            case 0: data[i] = uint8_t(random()); break;
            case 1: data[i] = uint8_t(random() % 3); break;  // short repeats
            case 2: data[i] = uint8_t(i / 300 * 7 + (i % 300 < 150 ? i : 0)); break;  // fills and ramps
            default: data[i] = i >= 64 && random() % 8 ? uint8_t(data[i - 64] + 5) : uint8_t(random()); break;
            }
        }
        const std::vector<uint8_t> code = datagen::ppgEncode(data.data(), data.size());
        std::vector<uint8_t> out(size + 1, 0x5A);
        ASSERT_TRUE(ppg_decode(code.data(), uint32_t(code.size()), out.data(), uint32_t(size))) << round;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << round;
        EXPECT_EQ(out[size], 0x5A);
        if (style == 2) {
            EXPECT_LT(code.size(), size / 4) << round;
        }
    }
}

TEST(PackCodec, CodesOfTheFormat) {
    struct Case {
        std::vector<uint8_t> code;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {{0x81, 0x01, 0x07, 0x00, 0x13}, {0x07, 0x07, 0x07, 0x07}},
        {{0x85, 0x10, 0xF0, 0x03}, {0x10, 0x00, 0xF0}},
        {{0x81, 0x02, 0x01, 0x02, 0xC0, 0x02, 0x82, 0x10}, {0x01, 0x02, 0x11, 0x12}},
        {{0x80, 0x81, 0x01, 0x09}, {0x09}},
        // Counts of 0 in the long copy (128) and the short copy (16), each from 1 byte back.
        {{0x81, 0x01, 0x05, 0xC0, 0x01, 0x00}, std::vector<uint8_t>(129, 0x05)},
        {{0x81, 0x01, 0x07, 0x00, 0x10}, std::vector<uint8_t>(17, 0x07)},
        // Two-byte counts: a literal run of 2, a fill of 0x0100 bytes, a ramp of 3.
        {{0x82, 0x00, 0x02, 0xAA, 0xBB}, {0xAA, 0xBB}},
        {{0x84, 0x09, 0x01, 0x00}, std::vector<uint8_t>(256, 0x09)},
        {{0x86, 0x01, 0x02, 0x00, 0x03}, {0x01, 0x03, 0x05}},
        // A long copy with an addend: 2 bytes from 2 back, each plus 0x10 (modulo 256).
        {{0x81, 0x02, 0xF8, 0x01, 0xC0, 0x02, 0x82, 0x10}, {0xF8, 0x01, 0x08, 0x11}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.out.size());
        EXPECT_TRUE(ppg_decode(c.code.data(), uint32_t(c.code.size()), out.data(), uint32_t(out.size())));
        EXPECT_EQ(out, c.out);
    }
    // A one-byte literal count of 0 is 256 bytes.
    std::vector<uint8_t> literal = {0x81, 0x00};
    for (uint32_t i = 0; i < 256; ++i) literal.push_back(uint8_t(i * 7));
    std::vector<uint8_t> copied(256);
    EXPECT_TRUE(ppg_decode(literal.data(), uint32_t(literal.size()), copied.data(), 256));
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), literal.begin() + 2));
    std::vector<uint8_t> fill(256);
    const uint8_t fillCode[] = {0x83, 0x41, 0x00};
    EXPECT_TRUE(ppg_decode(fillCode, 3, fill.data(), 256));
    EXPECT_EQ(fill, std::vector<uint8_t>(256, 0x41));
}

TEST(PackCodec, OverrunsFailInsideTheBuffers) {
    const std::vector<std::vector<uint8_t>> bad = {
        {0x83, 0x41, 0x00},        // fill longer than the output
        {0x00, 0x13},              // copy from before the output
        {0x81, 0x08, 0x01},        // literal run past the input
        {0xC0, 0x01},              // long copy without its count byte
        {0x81, 0x01, 0x05, 0xC0, 0x01, 0x85},  // addend byte missing
        {0x86, 0x00, 0x01, 0xFF},  // ramp without its count
        {},
    };
    for (const auto& code : bad) {
        std::vector<uint8_t> out(9, 0);
        std::vector<uint8_t> guarded(out.size() + 64, 0x77);
        EXPECT_FALSE(ppg_decode(code.data(), uint32_t(code.size()), guarded.data(), 8));
        for (size_t i = 8; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0x77);
    }
    uint8_t out[4];
    const uint8_t zlibJunk[] = {0x78, 0x9C, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(ppg_inflate(zlibJunk, sizeof zlibJunk, out, sizeof out), 0u);
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void setBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

TEST_F(PackTest, DamagedPacksStopTheGameLogicWithoutReadingOutside) {
    struct Damage {
        const char* what;
        uint32_t pack;
        void (*apply)(std::vector<uint8_t>&);
    };
    const Damage damages[] = {
        {"chunk size past the end", 1, [](std::vector<uint8_t>& p) { setBe32(&p[4], 0x7FFFFFF0); }},
        {"chunk size below a header", 1, [](std::vector<uint8_t>& p) { setBe32(&p[4], 8); }},
        // A chunk of 12 bytes ahead of a whole, undamaged pack: stepping over it by its size
        // would land on that pack and open it; a chunk is never shorter than its 16-byte header.
        {"chunk size inside its header", 0,
         [](std::vector<uint8_t>& p) {
             uint8_t head[12] = {'p', 'X', 'Y', 'Z'};
             setBe32(&head[4], 12);
             p.insert(p.begin(), head, head + 12);
         }},
        {"truncated in a chunk", 1, [](std::vector<uint8_t>& p) { p.resize(p.size() / 2); }},
        {"no end chunk", 0, [](std::vector<uint8_t>& p) { p.resize(p.size() - 16); }},
        {"cell count past the chunk", 0, [](std::vector<uint8_t>& p) { p[14] = p[15] = 0xFF; }},
        {"codec overrun", 1, [](std::vector<uint8_t>& p) { p[9] = 8; }},  // 64 x 128: more than coded
        {"stored payload short", 0, [](std::vector<uint8_t>& p) { p[8] = 5; }},
        {"zlib size wrong", 2, [](std::vector<uint8_t>& p) { p[9] = 4; }},
        {"empty texture", 0, [](std::vector<uint8_t>& p) { p[8] = 0; }},
    };
    for (const Damage& d : damages) {
        boot(nullptr);
        std::vector<uint8_t> bytes = copy(d.pack);
        d.apply(bytes);
        // The damaged bytes in a block of exactly their size: any read past them is outside.
        const int16_t block = ramcnt_alloc(uint32_t(bytes.size()), 21, 0, 0);
        std::memcpy(ramcnt_get_ptr(block), bytes.data(), bytes.size());
        uint8_t* p = ramcnt_get_ptr(block);
        TextureList list{};
        if (ppg_texlist_open(&list, p, uint32_t(bytes.size()), 0, 4) == 1) {
            ppg_texlist_assign(&list, 0);
            ppg_texture_load(&list, 0, 0);
        }
        EXPECT_TRUE(game_stopped()) << d.what;
        EXPECT_EQ(ppg_texture_handle(&list, 0), 0) << d.what;
    }
    // A palette count past its chunk, a data block larger than its buffer.
    boot(nullptr);
    std::vector<uint8_t> bytes = copy(0);
    uint32_t at = 0;
    while (std::memcmp(&bytes[at], "pPAL", 4) != 0) at += (be32(&bytes[at + 4]) + 3) & ~3u;
    bytes[at + 14] = 0x40;
    PaletteList pal{};
    ppg_pallist_open(&pal, bytes.data(), uint32_t(bytes.size()), 0, 0, 0);
    EXPECT_TRUE(game_stopped());
    boot(nullptr);
    uint32_t size = 0;
    uint8_t* p = pack(1, &size);
    uint8_t small[100];
    EXPECT_EQ(ppg_unpack_cmp(p, size, 0, small, sizeof small), 0);
    EXPECT_TRUE(game_stopped());
}

TEST_F(PackTest, ATextureLargerThanItsSlotStopsBeforeUploading) {
    // 256 x 512 texels of 32 bits: 512 KB against the slot's 256 KB.
    std::vector<uint8_t> bytes = {'p', 'T', 'E', 'X', 0, 0, 0, 32, 16, 32, 0, 3, 0x88, 0x88, 0, 0};
    std::vector<uint8_t> tail(16, 0);
    std::memcpy(tail.data(), "pEND\0\0\0\x10", 8);
    bytes.resize(32, 0);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    TextureList list{};
    ASSERT_EQ(ppg_texlist_open(&list, bytes.data(), uint32_t(bytes.size()), 0, 1), 1);
    ppg_texlist_assign(&list, 0);
    gs().texture_store[1][0] = 0x3C;
    ppg_texture_load(&list, 0, 0);
    EXPECT_TRUE(game_stopped());
    EXPECT_EQ(ppg_texture_handle(&list, 0), 0);
    EXPECT_EQ(gs().texture_store[1][0], 0x3C);
    EXPECT_EQ(gs().ppg.texture_slot[1].in_use, 0);
}

TEST_F(PackTest, PalettesInTheLastSlotsAndWideUploadsStayInTheirStores) {
    uint32_t size = 0;
    uint8_t* p = pack(0, &size);  // palette 0: 256 colours
    for (uint32_t n = 1; n < kPaletteSlots; ++n) gs().ppg.palette_slot[n].in_use = 1;
    PaletteList last{};
    ASSERT_EQ(ppg_pallist_open(&last, p, size, 0, 0, 0), 1);
    EXPECT_EQ(ppg_palette_handle(&last, 0), kPaletteSlots);
    for (const auto& area : gs().ppg.wide_palette_store)
        for (uint16_t c : area) ASSERT_EQ(c, 0);  // the store's end holds
    uint16_t colour1 = 0;
    std::memcpy(&colour1, gs().ppg.palette_store[kPaletteSlots] + 2, 2);
    EXPECT_EQ(colour1, stored(datagen::packPaletteColour(1, 256), 0x1555, false));

    // Wide uploads: slot 823 goes to its wide area, slot 900 to the common store.
    boot(nullptr);
    p = pack(0, &size);
    for (uint32_t n = 1; n < 823; ++n) gs().ppg.palette_slot[n].in_use = 1;
    PaletteList wide{};
    ASSERT_EQ(ppg_pallist_open(&wide, p, size, 0, 0, 8), 1);
    EXPECT_EQ(ppg_palette_handle(&wide, 0), 823);
    EXPECT_EQ(gs().ppg.wide_palette_store[0][1],
              stored(datagen::packPaletteColour(1, 256), 0x1555, false));
    EXPECT_EQ(gs().ppg.wide_palette_store[0][255],
              stored(datagen::packPaletteColour(255, 256), 0x1555, false));
    gs().bg_stage_is_7 = 1;
    EXPECT_EQ(ppg_palette_colours(823), gs().ppg.wide_palette_store[0]);
    gs().bg_stage_is_7 = 0;
    EXPECT_EQ(ppg_palette_colours(823),
              reinterpret_cast<const uint16_t*>(gs().ppg.palette_store[823]));
    for (uint32_t n = 823; n < 900; ++n) gs().ppg.palette_slot[n].in_use = 1;
    std::memset(gs().ppg.wide_palette_store, 0, sizeof gs().ppg.wide_palette_store);
    PaletteList other{};
    ASSERT_EQ(ppg_pallist_open(&other, p, size, 0, 1, 8), 1);  // 16-colour palettes in 900, 901
    EXPECT_EQ(ppg_palette_handle(&other, 0), 900);
    for (const auto& area : gs().ppg.wide_palette_store)
        for (uint16_t c : area) ASSERT_EQ(c, 0);
    uint16_t got = 0;
    std::memcpy(&got, gs().ppg.palette_store[900] + 2, 2);
    EXPECT_EQ(got, stored(datagen::packPaletteColour(1, 16), 0x4444, false));
    EXPECT_FALSE(game_stopped());
}

// A palette set of 64 colours a palette: each palette fills one row (its 64 colours) of its own
// slot, and the slots count 256 colours, as every palette larger than 16 colours does; a set of
// one colour a palette gives slots of 16 colours.
TEST_F(PackTest, PaletteSlotsCountSixteenOrTwoHundredFiftySixColours) {
    const struct {
        uint8_t code;
        uint32_t colours;  // in a palette of the set
        uint32_t slotColours;
    } cases[] = {{0, 16, 16}, {1, 64, 256}, {2, 256, 256}, {3, 1, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        // One "pPAL" chunk of two palettes in 0x1555 colours, then "pEND".
        const uint32_t payload = 2 * c.colours * 2;
        std::vector<uint8_t> pack(16 + payload + 16, 0);
        const uint32_t chunk = 16 + payload;
        std::memcpy(pack.data(), "pPAL", 4);
        pack[6] = uint8_t(chunk >> 8);
        pack[7] = uint8_t(chunk);
        pack[11] = c.code;
        pack[12] = 0x15;
        pack[13] = 0x55;
        pack[15] = 2;  // two palettes
        // Palette 0: pure red (0x7C00 big-endian); palette 1: pure blue (0x001F).
        for (uint32_t i = 0; i < c.colours; ++i) {
            pack[16 + 2 * i] = 0x7C;
            pack[16 + 2 * (c.colours + i) + 1] = 0x1F;
        }
        std::memcpy(pack.data() + chunk, "pEND", 4);
        pack[chunk + 7] = 16;
        std::memset(gs().ppg.palette_store, 0xFF, sizeof gs().ppg.palette_store);  // stale colours
        PaletteList list{};
        ASSERT_EQ(ppg_pallist_open(&list, pack.data(), uint32_t(pack.size()), 0, 0, 0), 1);
        const uint16_t first = ppg_palette_handle(&list, 0), second = ppg_palette_handle(&list, 1);
        ASSERT_NE(first, 0);
        ASSERT_EQ(second, first + 1);
        EXPECT_EQ(gs().ppg.palette_slot[first].colours, c.slotColours);
        EXPECT_EQ(gs().ppg.palette_slot[second].colours, c.slotColours);
        EXPECT_EQ(gs().ppg.palette_slot[first].format, 2u);
        // In the store red lies in bits 0-4 and blue in bits 10-14.
        uint16_t got = 0;
        std::memcpy(&got, gs().ppg.palette_store[first], 2);
        EXPECT_EQ(got, 0x001F);
        std::memcpy(&got, gs().ppg.palette_store[second], 2);
        EXPECT_EQ(got, 0x7C00);
        if (c.colours == 1) {
            // A palette of one colour writes sixteen: its own, then the following palettes'
            // colours; where the set's colours end, the rest of the sixteen are zero.
            uint16_t row0[16], row1[16];
            std::memcpy(row0, gs().ppg.palette_store[first], sizeof row0);
            std::memcpy(row1, gs().ppg.palette_store[second], sizeof row1);
            EXPECT_EQ(row0[1], 0x7C00);
            for (uint32_t i = 2; i < 16; ++i) EXPECT_EQ(row0[i], 0) << i;
            for (uint32_t i = 1; i < 16; ++i) EXPECT_EQ(row1[i], 0) << i;
        }
        ppg_palette_release(&list, -1);
    }
    EXPECT_FALSE(game_stopped());
}

TEST_F(PackTest, OpenListsAndExhaustedSlots) {
    uint32_t size = 0;
    uint8_t* p = pack(1, &size);
    TextureList list{};
    ASSERT_EQ(ppg_texlist_open(&list, p, size, 0, 3), 1);
    EXPECT_EQ(ppg_texture_handle(&list, 5), 0);
    EXPECT_EQ(ppg_texture_handle(nullptr, 0), 0);
    for (uint32_t n = 1; n <= kTextureSlots; ++n) gs().ppg.texture_slot[n].in_use = 1;
    ppg_texlist_assign(&list, 0);
    EXPECT_EQ(ppg_texture_load(&list, 0, 0), 1);  // no slot: not drawn, not stopped
    EXPECT_EQ(ppg_texture_handle(&list, 0), 0);
    EXPECT_FALSE(game_stopped());
    ppg_texlist_open(&list, p, size, 0, 3);  // opened while open
    EXPECT_TRUE(game_stopped());
}

TEST_F(PackTest, AssigningPastTheLastChunkStops) {
    uint32_t size = 0;
    uint8_t* p = pack(2, &size);  // two textures
    TextureList list{};
    ASSERT_EQ(ppg_texlist_open(&list, p, size, 0, 4), 1);
    EXPECT_EQ(ppg_texlist_assign(&list, 0), 1);
    EXPECT_EQ(ppg_texlist_assign(&list, 1), 2);
    EXPECT_FALSE(game_stopped());
    ppg_texlist_assign(&list, 2);
    EXPECT_TRUE(game_stopped());
}

TEST_F(PackTest, PaletteSelectIgnoresANumberPastTheCount) {
    uint32_t size = 0;
    uint8_t* p = pack(0, &size);
    PaletteList list{};
    ASSERT_EQ(ppg_pallist_open(&list, p, size, 0, 1, 0), 1);  // two palettes
    gs().current_palette = 77;
    ppg_palette_select(&list, 2);
    EXPECT_EQ(gs().current_palette, 77);
    ppg_palette_select(&list, 1);
    EXPECT_EQ(gs().current_palette, ppg_palette_handle(&list, 1));
}

// A slot's byte size: 4 bytes a texel for formats 0 and 1, 2 for 2 and 3, 1 for 4, half a byte
// for 5; every further level halves width and height.
TEST_F(PackTest, SlotBytesByFormatAndLevels) {
    const struct {
        uint32_t format, width, height, levels, bytes;
    } cases[] = {
        {0, 16, 16, 1, 1024}, {1, 16, 16, 1, 1024}, {2, 16, 16, 1, 512}, {3, 16, 16, 1, 512},
        {4, 16, 16, 1, 256},  {5, 16, 16, 1, 128},  {4, 16, 16, 2, 256 + 64},
        {5, 32, 16, 3, 256 + 64 + 16},  // 32 x 16, 16 x 8, 8 x 4 texels of half a byte
        {0, 8, 4, 2, 128 + 32},         // 8 x 4, 4 x 2
    };
    for (const auto& c : cases)
        EXPECT_EQ(ppg_slot_bytes(c.format, c.width, c.height, c.levels), c.bytes)
            << c.format << " " << c.width << "x" << c.height << " levels " << c.levels;
}

// A list answers only for the numbers of its entries: the one past the last entry is outside,
// whatever lies after the entries in memory.
TEST_F(PackTest, HandlesAnswerOnlyForTheNumbersOfTheEntries) {
    TextureEntry entries[3] = {{5, 0}, {6, 0}, {7, 0}};  // the third lies past the list's two
    TextureList textures{};
    textures.open = 1;
    textures.count = 2;
    textures.entries = entries;
    textures.first = 10;
    uint16_t slots[3] = {40, 41, 42};
    PaletteList palettes{};
    palettes.open = 1;
    palettes.count = 2;
    palettes.entries = slots;
    palettes.first = 10;
    const struct {
        int32_t number;
        uint16_t texture, palette;
    } cases[] = {{9, 0, 0}, {10, 5, 40}, {11, 6, 41}, {12, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(ppg_texture_handle(&textures, c.number), c.texture);
        EXPECT_EQ(ppg_texture_loaded(&textures, c.number), c.texture != 0);
        EXPECT_EQ(ppg_palette_handle(&palettes, c.number), c.palette);
    }
    textures.open = palettes.open = 0;  // a closed list answers nothing
    EXPECT_EQ(ppg_texture_handle(&textures, 10), 0);
    EXPECT_EQ(ppg_palette_handle(&palettes, 10), 0);
}


// Releasing by number touches only the list's entries: the number past the last entry releases
// nothing, whatever lies after the entries in memory.
TEST_F(PackTest, ReleasesTouchOnlyTheNumbersOfTheEntries) {
    for (uint32_t n = 40; n <= 42; ++n) gs().ppg.palette_slot[n] = PaletteSlot{1, 2, 16, 32, 1, uint16_t(n)};
    uint16_t slots[3] = {40, 41, 42};  // the third lies past the list's two
    PaletteList palettes{};
    palettes.open = 1;
    palettes.count = 2;
    palettes.entries = slots;
    palettes.first = 10;
    EXPECT_EQ(ppg_palette_release(&palettes, 12), 1);
    EXPECT_EQ(slots[2], 42);
    EXPECT_EQ(gs().ppg.palette_slot[42].in_use, 1);
    EXPECT_EQ(ppg_palette_release(&palettes, 11), 1);
    EXPECT_EQ(slots[1], 0);
    EXPECT_EQ(gs().ppg.palette_slot[41].in_use, 0);
    EXPECT_EQ(gs().ppg.palette_slot[40].in_use, 1);
}

// A palette list made over colours in memory takes 16 colours a palette for codes 0 and 3 and
// 256 for codes 1 and 2: the second palette starts that many colours into the block.
TEST_F(PackTest, PalettesInMemoryTakeSixteenOrTwoHundredFiftySixColoursAPalette) {
    // 0x1555 to the store's layout: red and blue change places, alpha stays in bit 15.
    auto store = [](uint16_t v) {
        return uint16_t((v >> 10 & 31) | (v >> 5 & 31) << 5 | (v & 31) << 10 | (v & 0x8000));
    };
    const struct {
        uint8_t code;
        uint32_t colours;
    } cases[] = {{0, 16}, {1, 256}, {2, 256}, {3, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        uint8_t header[16] = {};
        header[11] = uint8_t(c.code | 4);  // colours already in machine order
        header[12] = 0x15;
        header[13] = 0x55;
        header[15] = 2;
        std::vector<uint16_t> colours(2 * 256);
        for (uint32_t i = 0; i < colours.size(); ++i) colours[i] = uint16_t(0x8000 | (i * 37 % 0x7FFF));
        PaletteList list{};
        ASSERT_EQ(ppg_pallist_create(&list, header, reinterpret_cast<uint8_t*>(colours.data()), 0), 1);
        EXPECT_EQ(list.bytes_per_palette, c.colours * 2);
        const uint16_t first = ppg_palette_handle(&list, 0), second = ppg_palette_handle(&list, 1);
        ASSERT_NE(first, 0);
        ASSERT_NE(second, 0);
        uint16_t got = 0;
        std::memcpy(&got, gs().ppg.palette_store[second], 2);
        EXPECT_EQ(got, store(colours[c.colours]));
        std::memcpy(&got, gs().ppg.palette_store[first] + 2 * 5, 2);
        EXPECT_EQ(got, store(colours[5]));
        ppg_palette_release(&list, -1);
    }
    EXPECT_FALSE(game_stopped());
}
}  // namespace

// Every start registers the graphics groups' lists again; a list registered after several starts
// must still be closed by the next start's reset (else its stale blocks are freed into the new
// heap).
TEST_F(PackTest, ListsRegisteredAfterRepeatedStartsAreResetAtTheNextStart) {
    for (uint32_t i = 0; i < 4; ++i) boot(nullptr);
    static TextureList textures;
    static PaletteList palettes;
    ppg_lists_register(&textures, &palettes);
    ppg_lists_register(&textures, &palettes);  // twice: still one entry
    textures.open = 1;
    palettes.open = 1;
    boot(nullptr);
    EXPECT_EQ(textures.open, 0);
    EXPECT_EQ(palettes.open, 0);
    EXPECT_FALSE(game_stopped());
}

namespace {

// Each write of a slot's texels or of palette colours gives what it wrote a new stamp and leaves
// the others' alone; power-on and a restored snapshot give every one a new stamp.
TEST_F(PackTest, StampsChangeWithWhatTheSlotsAndPalettesHold) {
    uint32_t size = 0;
    uint8_t* p = pack(0, &size);
    TextureList list{};
    ASSERT_EQ(ppg_texlist_open(&list, p, size, 100, 2), 1);
    ppg_texlist_assign(&list, 100);
    ASSERT_EQ(ppg_texture_load(&list, 100, 0), 1);
    const uint16_t first = ppg_texture_handle(&list, 100);
    const uint64_t loaded = ppg_texel_stamp(first);
    EXPECT_NE(loaded, 0u);
    ppg_texlist_assign(&list, 101);
    ASSERT_EQ(ppg_texture_load(&list, 101, 0), 1);
    const uint16_t second = ppg_texture_handle(&list, 101);
    ASSERT_NE(second, first);
    EXPECT_NE(ppg_texel_stamp(second), 0u);
    EXPECT_EQ(ppg_texel_stamp(first), loaded);
    EXPECT_EQ(ppg_texel_stamp(kTextureSlots), 0u);  // empty

    // A palette row's write reaches the slots whose 256 colours span it: that row and the three
    // before it.
    for (uint32_t n = 1; n <= kPaletteSlots; ++n) gs().ppg.palette_slot[n].in_use = 1;
    std::vector<uint64_t> before(kPaletteSlots + 1);
    for (uint32_t n = 1; n <= kPaletteSlots; ++n) before[n] = ppg_palette_stamp(n);
    uint16_t colours[128];
    for (uint16_t i = 0; i < 128; ++i) colours[i] = uint16_t(i + 1);
    ppg_palette_write(500, colours, 64, 0x1555);
    for (uint32_t n = 490; n <= 510; ++n)
        EXPECT_EQ(ppg_palette_stamp(n) != before[n], n >= 497 && n <= 500) << n;
    // 128 colours run into the next row.
    for (uint32_t n = 1; n <= kPaletteSlots; ++n) before[n] = ppg_palette_stamp(n);
    ppg_palette_write(600, colours, 128, 0x1555);
    for (uint32_t n = 590; n <= 610; ++n)
        EXPECT_EQ(ppg_palette_stamp(n) != before[n], n >= 597 && n <= 601) << n;
    EXPECT_EQ(ppg_texel_stamp(first), loaded);
    // The same colours again change nothing; one colour of the second row, that row's slots.
    for (uint32_t n = 1; n <= kPaletteSlots; ++n) before[n] = ppg_palette_stamp(n);
    ppg_palette_write(600, colours, 128, 0x1555);
    ppg_palette_write(500, colours, 64, 0x1555);
    for (uint32_t n = 490; n <= 610; ++n) EXPECT_EQ(ppg_palette_stamp(n), before[n]) << n;
    uint16_t other[128];
    std::copy(colours, colours + 128, other);
    other[64 + 5] = 0x7FFF;
    ppg_palette_write(700, colours, 128, 0x1555);
    for (uint32_t n = 1; n <= kPaletteSlots; ++n) before[n] = ppg_palette_stamp(n);
    ppg_palette_write(700, other, 128, 0x1555);
    for (uint32_t n = 590; n <= 710; ++n)
        EXPECT_EQ(ppg_palette_stamp(n) != before[n], n >= 698 && n <= 701) << n;

    const std::unique_ptr<GameState> snapshot = game_state_save();
    const uint64_t saved = ppg_texel_stamp(first), savedPalette = ppg_palette_stamp(500);
    game_state_restore(*snapshot);
    EXPECT_NE(ppg_texel_stamp(first), saved);
    EXPECT_NE(ppg_palette_stamp(500), savedPalette);
    EXPECT_FALSE(game_stopped());
}

}  // namespace
