#include "game/host/game_screen_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

class TestTextures : public GameTextureSource {
public:
    std::map<uint32_t, GameTextureSlot> slots;
    std::map<uint32_t, std::vector<uint8_t>> pixels;
    std::map<uint32_t, std::vector<uint16_t>> palettes;
    // Stamps of what the slots and palettes hold; none kept (0) unless a test sets them.
    std::map<uint32_t, uint64_t> stamps;
    std::map<uint32_t, uint64_t> paletteStamps;

    // A texture whose texel (x, y) holds x + 1000 y (16-bit) or (x + y) & mask (indexed).
    void add(uint32_t slot, uint32_t w, uint32_t h, uint32_t format) {
        std::vector<uint8_t>& p = pixels[slot];
        if (format <= 3) {
            p.resize(size_t(w) * h * 2);
            auto* t = reinterpret_cast<uint16_t*>(p.data());
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) t[y * w + x] = uint16_t(x + 1000 * y);
        } else if (format == 4) {
            p.resize(size_t(w) * h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) p[y * w + x] = uint8_t(x + y);
        } else {
            p.assign((size_t(w) * h + 1) / 2, 0);
            for (uint32_t i = 0; i < w * h; ++i) {
                const uint32_t x = i % w, y = i / w;
                const uint8_t nibble = uint8_t((x + y) & 15);
                p[i / 2] |= uint8_t(i & 1 ? nibble << 4 : nibble);
            }
        }
        slots[slot] = {w, h, format, p.data()};
    }
    const GameTextureSlot* getTextureSlot(uint32_t slot) const override {
        auto it = slots.find(slot);
        return it == slots.end() ? nullptr : &it->second;
    }
    const uint16_t* getPalette(uint32_t slot) const override {
        auto it = palettes.find(slot);
        return it == palettes.end() ? nullptr : it->second.data();
    }
    uint64_t getTextureStamp(uint32_t slot) const override {
        auto it = stamps.find(slot);
        return it == stamps.end() ? 0 : it->second;
    }
    uint64_t getPaletteStamp(uint32_t slot) const override {
        auto it = paletteStamps.find(slot);
        return it == paletteStamps.end() ? 0 : it->second;
    }
};

class TestPages : public GameScreenPacker::PageSink {
public:
    TestPages() : texels(2 * 16, std::vector<uint16_t>(512 * 512, 0)) {}
    std::vector<std::vector<uint16_t>> texels;
    // The pages' content numbers: each map's writes, and each foreign write (scribble), give the
    // page a new one.
    std::vector<uint64_t> content = std::vector<uint64_t>(2 * 16, 1);
    uint32_t maps = 0;
    uint16_t* mapPage(uint32_t bank, uint32_t page) override {
        ++maps;
        return texels[bank * 16 + page].data();
    }
    void unmapPage(uint32_t bank, uint32_t page) override { ++content[bank * 16 + page]; }
    uint64_t pageContent(uint32_t bank, uint32_t page) override { return content[bank * 16 + page]; }
    void scribble(uint32_t bank, uint32_t page) {
        std::fill(texels[bank * 16 + page].begin(), texels[bank * 16 + page].end(), uint16_t(0x1234));
        ++content[bank * 16 + page];
    }
    uint16_t raw(uint32_t bank, uint32_t page, uint32_t x, uint32_t y) const {
        return texels[bank * 16 + page][y * 512 + x];
    }
    // The page texel read back in the game's colour order (red in bits 0-4, blue in 10-14).
    uint16_t at(uint32_t bank, uint32_t page, uint32_t x, uint32_t y) const {
        const uint16_t v = raw(bank, page, x, y);
        const uint16_t red = v >> 10 & 31, green = v >> 5 & 31, blue = v & 31;
        return uint16_t((v & 0x8000) | blue << 10 | green << 5 | red);
    }
};

class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        mTextures.add(1, 256, 256, 2);
        mTextures.add(2, 64, 32, 4);
        mTextures.add(3, 33, 4, 5);
        mTextures.add(4, 600, 16, 2);
        std::vector<uint16_t> palette(256);
        for (uint32_t i = 0; i < 256; ++i) palette[i] = uint16_t(0x8000 | i * 3);
        mTextures.palettes[7] = palette;
    }
    // A sprite over texels (u0, v0)-(u1, v1) of a w x h texture at depth z.
    void sprite(float z, uint32_t texture, float w, float h, float u0, float v0, float u1, float v1,
                float x = 10, float y = 20) {
        draw_cmd_add_rect(*mList, x, y, z, x + (u1 - u0), y + (v1 - v0), z, u0 / w, v0 / h,
                          u1 / w, v1 / h, 0xFFFFFFFF, texture);
    }
    uint32_t frame() { return mPacker.prepareFrame(*mList, &mTextures, &mPages); }
    const DrawCmd& cmd(uint32_t i) const { return mList->draw_cmd[i]; }
    const GameScreenPacker::Bank& bank() const { return mPacker.getBank(mPacker.getCurrentBank()); }

    std::unique_ptr<DrawCmdList> mList = std::make_unique<DrawCmdList>();
    TestTextures mTextures;
    TestPages mPages;
    GameScreenPacker mPacker;
};

TEST_F(PackTest, BanksStartWithRowPagesOneToSevenAndAlternate) {
    const auto& b = mPacker.getBank(0);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(b.rows[i].page, i + 1);
        EXPECT_EQ(b.rows[i].x, 0u);
    }
    EXPECT_EQ(b.rows[6].height, 256u);
    EXPECT_EQ(mPacker.nextPage(0), 8u);
    for (int i = 0; i < 3; ++i) mPacker.nextPage(0);
    EXPECT_EQ(mPacker.nextPage(0), 0u);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(mPacker.getCurrentBank(), 1u);
    EXPECT_EQ(frame(), 0u);
    EXPECT_EQ(mPacker.getCurrentBank(), 0u);
}

// A sub-rectangle goes to the first row class tall enough, at the class's cursor, and its texels
// are copied there.
TEST_F(PackTest, SubRectangleIsPackedIntoItsRowClass) {
    sprite(1, 1, 256, 256, 16, 32, 48, 44);  // 32 x 12: class 16, page 3
    sprite(1, 1, 256, 256, 0, 0, 8, 8);      // 8 x 8: class 8, page 2
    sprite(1, 1, 256, 256, 100, 50, 110, 62);  // class 16 again, after the first
    ASSERT_EQ(frame(), 3u);
    EXPECT_EQ(cmd(0).work.page, 3u);
    EXPECT_EQ(cmd(1).work.page, 2u);
    EXPECT_EQ(cmd(2).work.page, 3u);
    const uint32_t b = mPacker.getCurrentBank();
    EXPECT_EQ(mPages.at(b, 3, 0, 0), 16 + 1000 * 32);
    EXPECT_EQ(mPages.at(b, 3, 31, 11), 47 + 1000 * 43);
    EXPECT_EQ(mPages.at(b, 3, 32, 0), 100 + 1000 * 50);
    // Texel coordinates scaled to 0-32767 across the page, corners completed.
    EXPECT_EQ(cmd(2).work.tu[0], 32 * 32767 / 512);
    EXPECT_EQ(cmd(2).work.tu[3], 42 * 32767 / 512);
    EXPECT_EQ(cmd(2).work.tv[3], 12 * 32767 / 512);
    EXPECT_EQ(cmd(2).work.tu[1], cmd(2).work.tu[0]);
    EXPECT_EQ(cmd(2).work.tv[1], cmd(2).work.tv[3]);
    EXPECT_EQ(cmd(2).work.tu[2], cmd(2).work.tu[3]);
    EXPECT_EQ(cmd(2).work.tv[2], cmd(2).work.tv[0]);
    // Surface positions: the game screen at (64, 16), middle vertices completed.
    EXPECT_EQ(cmd(0).work.sx[0], 74);
    EXPECT_EQ(cmd(0).work.sy[0], 36);
    EXPECT_EQ(cmd(0).work.sx[1], 74);
    EXPECT_EQ(cmd(0).work.sy[1], 48);
    EXPECT_EQ(cmd(0).work.sx[2], 106);
}

// 300 texels after 300 in the same class start a new row; a full class page takes page 8.
TEST_F(PackTest, WideRectanglesStartNewRowsAndPages) {
    mTextures.add(5, 512, 256, 2);
    sprite(1, 5, 512, 256, 0, 0, 300, 100);   // class 128, page 6
    sprite(1, 5, 512, 256, 0, 0, 300, 100);   // next row: y 128
    sprite(1, 5, 512, 256, 0, 0, 300, 100);   // y 256
    sprite(1, 5, 512, 256, 0, 0, 300, 100);   // y 384
    sprite(1, 5, 512, 256, 0, 0, 300, 100);   // page full: page 8, y 0
    frame();
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(cmd(i).work.page, 6u) << i;
    EXPECT_EQ(cmd(1).work.tv[0], 128 * 32767 / 512);
    EXPECT_EQ(cmd(3).work.tv[0], 384 * 32767 / 512);
    EXPECT_EQ(cmd(4).work.page, 8u);
    EXPECT_EQ(cmd(4).work.tv[0], 0);
}

// Flipped texel ranges exchange the texel coordinates, not the copied rectangle.
TEST_F(PackTest, FlippedAxesExchangeTexelCoordinates) {
    sprite(1, 1, 256, 256, 48, 44, 16, 32);
    frame();
    EXPECT_EQ(cmd(0).work.page, 3u);
    EXPECT_EQ(cmd(0).work.tu[0], 32 * 32767 / 512);
    EXPECT_EQ(cmd(0).work.tu[3], 0);
    EXPECT_EQ(cmd(0).work.tv[0], 12 * 32767 / 512);
    EXPECT_EQ(mPages.at(mPacker.getCurrentBank(), 3, 0, 0), 16 + 1000 * 32);
}

// Kind-0 quads take a whole page each (four at most); an axis-aligned quad packs as a sprite.
TEST_F(PackTest, QuadsTakeWholeTexturePages) {
    mTextures.add(6, 16, 16, 2);
    mTextures.add(8, 16, 16, 2);
    mTextures.add(9, 16, 16, 2);
    const float skewed[20] = {0, 0, 1, 0, 0, 5, 10, 1, 0, 1, 10, 0, 1, 1, 0, 12, 10, 1, 1, 1};
    for (uint32_t t : {6u, 8u, 6u, 9u, 1u, 2u})
        draw_cmd_add(*mList, skewed, 0xFFFFFFFF, t | (t == 2 ? 7u << 16 : 0u));
    const float aligned[20] = {0, 0, 1, 0, 0, 0, 8, 1, 0, 1, 8, 0, 1, 1, 0, 8, 8, 1, 1, 1};
    draw_cmd_add(*mList, aligned, 0xFFFFFFFF, 6);
    frame();
    EXPECT_EQ(cmd(0).work.page, 12u);
    EXPECT_EQ(cmd(1).work.page, 13u);
    EXPECT_EQ(cmd(2).work.page, 12u);
    EXPECT_EQ(cmd(3).work.page, 14u);
    EXPECT_EQ(cmd(4).work.page, 15u);
    EXPECT_EQ(cmd(5).work.page, 0u);  // a fifth whole texture finds no page
    EXPECT_EQ(cmd(0).work.tu[2], 16 * 32767 / 512);
    EXPECT_EQ(cmd(6).kind, uint32_t(kDrawCmdSprite));
    EXPECT_EQ(cmd(6).work.page, 3u);  // 16 rows: class 16
    EXPECT_EQ(bank().wholeCount, 4u);
}

// The pages hold the engine's 16-bit format (red in bits 10-14); direct and palette colours of the
// game (red in bits 0-4) reach them with red and blue exchanged, green and the alpha bit kept.
TEST_F(PackTest, GameColoursReachThePagesInThePageFormat) {
    const uint16_t game[4] = {0x801F, 0xFC00, 0x83E0, 0x0421};
    const uint16_t page[4] = {0xFC00, 0x801F, 0x83E0, 0x0421};
    auto* direct = reinterpret_cast<uint16_t*>(mTextures.pixels[1].data());
    std::copy(game, game + 4, direct);
    std::copy(game, game + 4, mTextures.palettes[7].begin());
    sprite(1, 1, 256, 256, 0, 0, 4, 1);
    sprite(1, 2 | 7u << 16, 64, 32, 0, 0, 4, 1);
    frame();
    const uint32_t b = mPacker.getCurrentBank();
    ASSERT_EQ(cmd(0).work.page, 1u);
    ASSERT_EQ(cmd(1).work.page, 1u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mPages.raw(b, 1, i, 0), page[i]) << i;
    // Indexed texel x on row 0 is x: the palette's first four colours, after the direct ones.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mPages.raw(b, 1, 4 + i, 0), page[i]) << i;
}

// Rows of every length up to 37 texels, from each texel format: every texel reaches its own page
// texel with red and blue exchanged.
TEST_F(PackTest, EveryTexelOfLongRowsReachesThePageInThePageFormat) {
    auto& pal = mTextures.palettes[7];
    for (uint32_t i = 0; i < 256; ++i) pal[i] = uint16_t(i * 0x0101 ^ 0x5A3C);
    for (uint32_t width = 1; width <= 37; ++width) {
        SCOPED_TRACE(width);
        mList = std::make_unique<DrawCmdList>();
        sprite(1, 1, 256, 256, 5, 3, 5.0f + float(width), 5);
        sprite(1, 2 | 7u << 16, 64, 32, 1, 2, 1.0f + float(width), 4);
        sprite(1, 3 | 7u << 16, 33, 4, 1, 0, 1.0f + float(std::min(width, 32u)), 2);
        frame();
        const uint32_t b = mPacker.getCurrentBank();
        for (uint32_t c = 0; c < 3; ++c) ASSERT_EQ(cmd(c).work.page, 2u) << c;
        // The three sit side by side in the 16-row class: direct, 8-bit, 4-bit.
        const uint32_t w4 = std::min(width, 32u);
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                EXPECT_EQ(mPages.at(b, 2, x, y), uint16_t(5 + x + 1000 * (3 + y))) << x << "," << y;
                EXPECT_EQ(mPages.at(b, 2, width + x, y), pal[(1 + x + 2 + y) & 0xFF]) << x << "," << y;
            }
            for (uint32_t x = 0; x < w4; ++x)
                EXPECT_EQ(mPages.at(b, 2, 2 * width + x, y), pal[(1 + x + y) & 15]) << x << "," << y;
        }
    }
}

TEST_F(PackTest, IndexedTexturesGoThroughThePalette) {
    sprite(1, 2 | 7u << 16, 64, 32, 4, 2, 12, 6);
    // 4-bit: from an odd first texel every row shows the same columns.
    mTextures.palettes[7][0] = 0x8000;
    sprite(1, 3 | 7u << 16, 33, 4, 3, 0, 9, 4);
    frame();
    const uint32_t b = mPacker.getCurrentBank();
    const auto& pal = mTextures.palettes[7];
    EXPECT_EQ(cmd(0).work.page, 2u);
    EXPECT_EQ(mPages.at(b, 2, 0, 0), pal[4 + 2]);
    EXPECT_EQ(mPages.at(b, 2, 7, 3), pal[11 + 5]);
    EXPECT_EQ(cmd(1).work.page, 2u);
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(mPages.at(b, 2, 8 + x, row), pal[(3 + x + row) & 15]) << x << "," << row;
}

TEST_F(PackTest, UnusableTexturesLeavePageZero) {
    sprite(1, 0, 256, 256, 0, 0, 8, 8);
    sprite(1, 300, 256, 256, 0, 0, 8, 8);
    sprite(1, 4, 600, 16, 0, 0, 8, 8);   // wider than a page
    sprite(1, 11, 256, 256, 0, 0, 8, 8);  // empty slot
    sprite(1, 1, 256, 256, 250, 0, 270, 8);  // past the texture's edge
    sprite(1, 2, 64, 32, 0, 0, 8, 8);        // indexed without a palette: placed, not copied
    frame();
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(cmd(i).work.page, 0u) << i;
    EXPECT_EQ(cmd(5).work.page, 2u);
    EXPECT_EQ(mPages.at(mPacker.getCurrentBank(), 2, 0, 0), 0);
}

TEST_F(PackTest, FlatQuadsAndOtherKinds) {
    const float corners[12] = {0, 0, 3, 0, 50, 3, 40, 0, 3, 40, 50, 3};
    draw_cmd_add_quad(*mList, corners, 0xFF00FF00);
    draw_cmd_add_quad(*mList, corners, 0xFF00FF00);
    mList->draw_cmd[1].kind = 3;
    frame();
    EXPECT_EQ(cmd(0).work.tu[2], 32767);
    EXPECT_EQ(cmd(0).work.tv[1], 32767);
    EXPECT_EQ(cmd(0).work.sx[2], 104);
    EXPECT_EQ(bank().flatCount, 1u);
}

// Larger depths first; equal depths keep the order the exchange sort leaves.
TEST_F(PackTest, CommandsSortByDescendingDepth) {
    const float depths[] = {5, 9, 5, 1, 9, 7};
    for (float z : depths) sprite(z, 1, 256, 256, 0, 0, 8, 8);
    frame();
    std::vector<uint16_t> order(bank().order, bank().order + 6);
    EXPECT_EQ(order, (std::vector<uint16_t>{1, 4, 5, 0, 2, 3}));
}

// Many commands over few depths (long runs of equal ones): the order is the exchange sort's,
// whose exchanges also move commands of equal depth past one another.
TEST_F(PackTest, ManyCommandsOfRepeatedDepthsTakeTheExchangeSortsOrder) {
    std::vector<float> depths;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        depths.push_back(float(seed >> 29) - 2.5f);
    }
    for (float z : depths) sprite(z, 1, 256, 256, 0, 0, 8, 8);
    EXPECT_EQ(frame(), 300u);
    std::vector<uint16_t> expected(depths.size());
    for (uint16_t i = 0; i < expected.size(); ++i) expected[i] = i;
    for (size_t a = 0; a + 1 < expected.size(); ++a)
        for (size_t c = a + 1; c < expected.size(); ++c)
            if (depths[expected[a]] < depths[expected[c]]) std::swap(expected[a], expected[c]);
    const std::vector<uint16_t> order(bank().order, bank().order + depths.size());
    EXPECT_EQ(order, expected);
    // Not the order a stable sort gives.
    std::vector<uint16_t> stable(depths.size());
    for (uint16_t i = 0; i < stable.size(); ++i) stable[i] = i;
    std::stable_sort(stable.begin(), stable.end(), [&](uint16_t x, uint16_t y) { return depths[x] > depths[y]; });
    EXPECT_NE(order, stable);
}

// The depth sort's scan over four depths at a time against the exchange sort written plainly,
// over counts around the four-wide steps and depths with runs, infinities, NaN and signed zeros.
TEST(PackSortTest, DepthSortIsTheExchangeSortsOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.0f, -0.0f, 1.0f, 2.5f, -3.0f, inf, -inf, nan, 7.0f};
    uint32_t seed = 99;
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 255u, 1024u}) {
        for (uint32_t kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(testing::Message() << n << " " << kind);
            std::vector<float> depth(n);
            for (uint32_t i = 0; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                depth[i] = kind == 0   ? values[(seed >> 24) % values.size()]
                           : kind == 1 ? float(i)            // ascending: every step exchanges
                           : kind == 2 ? float(n - i)        // already in order
                                       : float(seed >> 30);  // few depths, long runs
            }
            std::vector<uint16_t> expected(n), order(n);
            for (uint16_t i = 0; i < n; ++i) expected[i] = order[i] = i;
            std::vector<float> plain = depth;
            for (uint32_t a = 0; a + 1 < n; ++a)
                for (uint32_t c = a + 1; c < n; ++c)
                    if (plain[a] < plain[c]) {
                        std::swap(expected[a], expected[c]);
                        std::swap(plain[a], plain[c]);
                    }
            GameScreenPacker::sortByDepth(order.data(), depth.data(), n);
            ASSERT_EQ(order, expected);
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_TRUE(std::memcmp(&depth[i], &plain[i], 4) == 0) << i;
        }
    }
}

// A bank filled again with the same placements from unchanged texels maps no page.
TEST_F(PackTest, UnchangedPlacementsAreNotCopiedAgain) {
    mTextures.stamps = {{1, 5}, {2, 5}, {3, 5}};
    mTextures.paletteStamps[7] = 5;
    auto commands = [&] {
        mList = std::make_unique<DrawCmdList>();
        sprite(1, 1, 256, 256, 16, 32, 48, 44);
        sprite(2, 2 | 7u << 16, 64, 32, 4, 2, 12, 6);
        sprite(3, 3 | 7u << 16, 33, 4, 3, 0, 9, 4);
    };
    commands();
    frame();
    const uint32_t b = mPacker.getCurrentBank();
    const std::vector<uint16_t> first = mPages.texels[b * 16 + 2], third = mPages.texels[b * 16 + 3];
    frame();  // the other bank, filled for the first time
    const uint32_t maps = mPages.maps;
    commands();
    frame();
    EXPECT_EQ(mPacker.getCurrentBank(), b);
    EXPECT_EQ(mPages.maps, maps);
    EXPECT_EQ(mPages.texels[b * 16 + 2], first);
    EXPECT_EQ(mPages.texels[b * 16 + 3], third);
    EXPECT_EQ(cmd(0).work.page, 3u);
    EXPECT_EQ(cmd(1).work.page, 2u);
}

// Each change a kept placement must show, made between two fills of the same bank: the page then
// holds the new texels.
TEST_F(PackTest, KeptPlacementsShowEveryChangeOfWhatTheyHold) {
    struct Case {
        const char* name;
        void (*change)(TestTextures&, TestPages&, uint32_t bank);
        uint32_t u0;  // the second fill's first texel column
        uint16_t expected;  // texel (0, 0) of the 16-bit placement (page 3), game colour order
        uint16_t indexed;   // texel (0, 0) of the 8-bit placement (page 2)
    };
    static const Case cases[] = {
        {"texels and their stamp",
         [](TestTextures& t, TestPages&, uint32_t) {
             reinterpret_cast<uint16_t*>(t.pixels[1].data())[32 * 256 + 16] = 0x7777;
             t.stamps[1] = 6;
         },
         16, 0x7777, 0},
        {"palette colours and their stamp",
         [](TestTextures& t, TestPages&, uint32_t) {
             t.palettes[7][4 + 2] = 0x4321;
             t.paletteStamps[7] = 6;
         },
         16, 16 + 1000 * 32, 0x4321},
        {"a write by another into the pages",
         [](TestTextures&, TestPages& p, uint32_t bank) {
             p.scribble(bank, 2);
             p.scribble(bank, 3);
         },
         16, 16 + 1000 * 32, 0},
        {"other texels at the same place", [](TestTextures&, TestPages&, uint32_t) {}, 17, 17 + 1000 * 32, 0},
        {"texels of a source without stamps",
         [](TestTextures& t, TestPages&, uint32_t) {
             reinterpret_cast<uint16_t*>(t.pixels[1].data())[32 * 256 + 16] = 0x7777;
             t.stamps.erase(1);
             t.paletteStamps.erase(7);
             t.palettes[7][4 + 2] = 0x4321;
         },
         16, 0x7777, 0x4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mTextures = TestTextures();
        SetUp();
        mPacker = GameScreenPacker();
        mPages = TestPages();
        mTextures.stamps = {{1, 5}, {2, 5}};
        mTextures.paletteStamps[7] = 5;
        auto commands = [&](uint32_t u0) {
            mList = std::make_unique<DrawCmdList>();
            sprite(1, 1, 256, 256, float(u0), 32, float(u0) + 32, 44);
            sprite(2, 2 | 7u << 16, 64, 32, 4, 2, 12, 6);
        };
        commands(16);
        frame();
        const uint32_t b = mPacker.getCurrentBank();
        frame();
        c.change(mTextures, mPages, b);
        commands(c.u0);
        frame();
        ASSERT_EQ(mPacker.getCurrentBank(), b);
        EXPECT_EQ(mPages.at(b, 3, 0, 0), c.expected);
        EXPECT_EQ(mPages.at(b, 2, 0, 0), c.indexed ? c.indexed : mTextures.palettes[7][4 + 2]);
        // Away from the change, the rest of the placements' texels.
        EXPECT_EQ(mPages.at(b, 3, 1, 1), uint16_t(c.u0 + 1 + 1000 * 33));
        EXPECT_EQ(mPages.at(b, 2, 1, 1), mTextures.palettes[7][5 + 3]);
    }
}

// Stamps count for the source that gave them: another source (a new game whose stamps start
// again) has its placements copied, even with equal stamps over the same texel memory.
TEST_F(PackTest, AnotherSourcesPlacementsAreCopied) {
    mTextures.stamps[1] = 5;
    TestTextures other = mTextures;  // its slot 1 reads the same texels
    auto commands = [&] {
        mList = std::make_unique<DrawCmdList>();
        sprite(1, 1, 256, 256, 16, 32, 48, 44);
    };
    commands();
    frame();
    const uint32_t b = mPacker.getCurrentBank();
    frame();
    reinterpret_cast<uint16_t*>(mTextures.pixels[1].data())[32 * 256 + 16] = 0x7777;
    commands();
    ASSERT_EQ(mPacker.prepareFrame(*mList, &other, &mPages), 1u);
    ASSERT_EQ(mPacker.getCurrentBank(), b);
    EXPECT_EQ(mPages.at(b, 3, 0, 0), 0x7777);
}

// Placements that overflow onto page 0 land on one another: one written over a kept placement
// takes it from the page's note, so the kept one is copied again when it comes after.
TEST_F(PackTest, APlacementWrittenOverAKeptOneIsCopiedAgain) {
    mTextures.add(5, 512, 256, 2);
    mTextures.add(6, 512, 256, 2);
    auto* other = reinterpret_cast<uint16_t*>(mTextures.pixels[6].data());
    for (uint32_t i = 0; i < 512 * 256; ++i) other[i] = uint16_t(0x4000 | (i & 0x3FF));
    mTextures.stamps = {{5, 1}, {6, 1}};
    // Twelve 512 x 256 sprites fill pages 7-11 and page 0; the thirteenth wraps to page 0, y 0,
    // over the eleventh.
    auto commands = [&] {
        mList = std::make_unique<DrawCmdList>();
        for (uint32_t i = 0; i < 13; ++i) sprite(1, i == 12 ? 6 : 5, 512, 256, 0, 0, 512, 256);
    };
    commands();
    frame();
    const uint32_t b = mPacker.getCurrentBank();
    ASSERT_EQ(cmd(10).work.page, 0u);
    ASSERT_EQ(cmd(12).work.page, 0u);
    ASSERT_EQ(cmd(12).work.tv[0], 0);
    EXPECT_EQ(mPages.at(b, 0, 3, 0), other[3]);
    frame();
    // The eleventh's texels change: written again, it covers the thirteenth's, which must follow.
    reinterpret_cast<uint16_t*>(mTextures.pixels[5].data())[3] = 0x1111;
    mTextures.stamps[5] = 2;
    commands();
    frame();
    ASSERT_EQ(mPacker.getCurrentBank(), b);
    EXPECT_EQ(mPages.at(b, 0, 3, 0), other[3]);
    EXPECT_EQ(mPages.at(b, 7, 3, 0), 0x1111);
}

// Fills with kept placements give the pages the bytes fills that copy everything give, over
// frames that pick one of a few layouts (one command of it moved now and then) while texels and
// palette colours change.
TEST_F(PackTest, KeptPlacementsLeaveThePagesAsCopyingEverything) {
    TestTextures plain = mTextures;
    for (auto& [n, slot] : plain.slots) slot.pixels = plain.pixels[n].data();
    TestPages plainPages;
    GameScreenPacker plainPacker;
    mTextures.stamps = {{1, 1}, {2, 1}, {3, 1}};
    mTextures.paletteStamps[7] = 1;
    uint32_t seed = 2024;
    auto next = [&](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    struct Sprite {
        float z;
        uint32_t texture;
        float w, h, u0, v0, u1, v1;
    };
    auto randomSprite = [&]() -> Sprite {
        const uint32_t kind = next(3), w = 1 + next(40), h = 1 + next(20);
        const float z = float(next(5));
        if (kind == 0) {
            const float u = float(next(256 - w)), v = float(next(256 - h));
            return {z, 1, 256, 256, u, v, u + float(w), v + float(h)};
        }
        if (kind == 1) {
            const uint32_t ww = std::min(w, 64u), hh = std::min(h, 32u);
            const float u = float(next(64 - ww + 1)), v = float(next(32 - hh + 1));
            return {z, 2 | 7u << 16, 64, 32, u, v, u + float(ww), v + float(hh)};
        }
        const uint32_t ww = std::min(w, 33u), hh = std::min(h, 4u);
        const float u = float(next(33 - ww + 1)), v = float(next(4 - hh + 1));
        return {z, 3 | 7u << 16, 33, 4, u, v, u + float(ww), v + float(hh)};
    };
    std::vector<std::vector<Sprite>> layouts(3);
    for (auto& layout : layouts)
        for (uint32_t i = 0, n = 20 + next(20); i < n; ++i) layout.push_back(randomSprite());
    for (uint32_t f = 0; f < 120; ++f) {
        SCOPED_TRACE(f);
        if (next(5) == 0) {
            const uint32_t at = next(256 * 256);
            const auto value = uint16_t(next(65536));
            reinterpret_cast<uint16_t*>(mTextures.pixels[1].data())[at] = value;
            reinterpret_cast<uint16_t*>(plain.pixels[1].data())[at] = value;
            ++mTextures.stamps[1];
        }
        if (next(5) == 0) {
            const uint32_t at = next(256);
            const auto value = uint16_t(next(65536));
            mTextures.palettes[7][at] = plain.palettes[7][at] = value;
            ++mTextures.paletteStamps[7];
        }
        std::vector<Sprite>& layout = layouts[next(3)];
        if (next(4) == 0) layout[next(uint32_t(layout.size()))] = randomSprite();
        mList = std::make_unique<DrawCmdList>();
        for (const Sprite& p : layout) sprite(p.z, p.texture, p.w, p.h, p.u0, p.v0, p.u1, p.v1);
        auto copy = std::make_unique<DrawCmdList>(*mList);
        frame();
        plainPacker.setCurrentBank(mPacker.getCurrentBank() ^ 1);
        plainPacker.prepareFrame(*copy, &plain, &plainPages);
        ASSERT_EQ(mPages.texels, plainPages.texels);
        for (uint32_t i = 0; i < copy->draw_cmd_count; ++i) ASSERT_EQ(cmd(i).work.page, copy->draw_cmd[i].work.page);
    }
    // A good part of the placements were kept, so the comparison covered them.
    EXPECT_LT(mPages.maps * 5, plainPages.maps * 4);
}

TEST_F(PackTest, AtMost1024CommandsAreTaken) {
    for (uint32_t i = 0; i < 1024; ++i) sprite(float(i), 1, 256, 256, 0, 0, 1, 1);
    mList->draw_cmd_count = 5000;
    EXPECT_EQ(frame(), 1024u);
    EXPECT_EQ(bank().order[0], 1023);
    EXPECT_EQ(bank().order[1023], 0);
}

}  // namespace
