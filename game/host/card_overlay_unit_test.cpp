// The card overlay: which cells, digits, names and boxes each piece of information turns into,
// where they go in both layouts, and the names rendered through the font.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/host/card_overlay_table.h"
#include "game/host/card_overlay_test_support.h"
#include "game/host/card_overlay_unit.h"
#include "game/host/game_main_system.h"
#include "engine/font/overlay_font.h"

namespace {

using overlay_test::FakeSource;
using overlay_test::kJapaneseName;

// googletest builds a new fixture for each TEST_F, so the fields one test sets in mSource, and the
// state mUnit keeps, do not reach the next. A test fills in mSource.info, asks for the quads and
// checks them by value, without drawing.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        mUnit.setSource(&mSource);
        mUnit.start();
    }
    // Hands the snapshot straight to the unit's layout and returns a new vector, so results of two
    // calls can be compared. The default 1280 x 768 is taller than a 1280 x 720 picture, which
    // leaves (768 - 720) / 2 = 24 pixels of letterbox above and below; the expected positions
    // build on that.
    std::vector<OverlayQuad> layout(int32_t w = 1280, int32_t h = 768) {
        std::vector<OverlayQuad> quads;
        mUnit.layout(mSource.info, w, h, quads);
        return quads;
    }
    // The system cells of the quads, in order.
    static std::vector<int> cells(const std::vector<OverlayQuad>& quads) {
        std::vector<int> out;
        for (const OverlayQuad& q : quads)
            if (q.source == OverlayQuad::kSystem) out.push_back(q.cell);
        return out;
    }
    // The first quad with that system cell, or null when it was not laid out. The result points
    // into the vector passed in, so that vector must be a named one that stays unchanged while the
    // pointer is used, not the temporary of a direct layout() call.
    static const OverlayQuad* find(const std::vector<OverlayQuad>& quads, int cell) {
        for (const OverlayQuad& q : quads)
            if (q.source == OverlayQuad::kSystem && q.cell == cell) return &q;
        return nullptr;
    }
    static int count(const std::vector<OverlayQuad>& quads, OverlayQuad::Source s) {
        return int(std::count_if(quads.begin(), quads.end(), [&](const OverlayQuad& q) { return q.source == s; }));
    }
    // The digit cells follow one another from kOverlayDigitCell, and hexadecimal letters continue
    // after 9: digit(10) is A and digit(13) is D.
    static constexpr int digit(int n) { return int(kOverlayDigitCell) + n; }

    // Declared before mUnit because the unit keeps a pointer to it: members are destroyed in
    // reverse order, so the source outlives the unit.
    FakeSource mSource;
    uKeldar mUnit;
};

TEST_F(Overlay, NothingToShowDrawsNothing) {
    // The untouched snapshot must give no quad at all. The exact lists in the other tests rely on
    // this, since whatever they find then comes from the fields they set.
    EXPECT_TRUE(layout().empty());
}

TEST_F(Overlay, ErrorCodePrintsEightHexDigitsBetweenItsCells) {
    mSource.info.mCenterInformation = 5;
    // The eight digits run from the highest to the lowest: 1 A 2 B 3 C 4 D become digit cells 1,
    // 10, 2, 11, 3, 12, 4, 13, placed after cells 5, 6, 7 and before cell 8.
    mSource.info.mCenterInformationOption = int32_t(0x1A2B3C4Du);
    const auto quads = layout();
    EXPECT_EQ(cells(quads), (std::vector<int>{5, 6, 7, digit(1), digit(10), digit(2), digit(11), digit(3),
                                              digit(12), digit(4), digit(13), 8}));
    ASSERT_EQ(count(quads, OverlayQuad::kBox), 1);
    // The box is the first quad, so that the text is drawn over it; the line of cells therefore
    // starts at index 1.
    EXPECT_FLOAT_EQ(quads[0].x1 - quads[0].x0, 960.0f);
    EXPECT_FLOAT_EQ(quads[0].y1 - quads[0].y0, 675.0f);
    // One line centred on the screen, the cells side by side.
    const OverlayQuad& first = quads[1];
    const OverlayQuad& last = quads.back();
    EXPECT_NEAR((first.x0 + last.x1) / 2, 640.0f, 0.5f);
    // Starts at 2 because quads[0] is the box and quads[1] has no cell to its left.
    for (size_t i = 2; i < quads.size(); ++i) EXPECT_FLOAT_EQ(quads[i].x0, quads[i - 1].x1);
    // The option still holds the error code here, but information 4 must not print it: its single
    // cell is the whole text.
    mSource.info.mCenterInformation = 4;
    EXPECT_EQ(cells(layout()), std::vector<int>{4});
}

TEST_F(Overlay, NetworkLinesAndTheirValues) {
    // One information number with its value, and the system cells expected in drawing order. The
    // value goes in between the cells without a leading zero (5 is one digit, 42 is two) and stops
    // at 99, so 150 prints 9 9. Number 3 gives no cells.
    struct Case {
        int32_t number, value;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {9, 0, {9}},
        {10, 0, {10, 11}},
        {13, 5, {12, digit(5), 13}},
        {13, 42, {12, digit(4), digit(2), 13}},
        {13, 150, {12, digit(9), digit(9), 13}},
        {15, 7, {12, digit(7), 15, 16}},
        {17, 0, {17, 71}},
        {61, 0, {61}},
        {3, 0, {}},
    };
    for (const Case& c : cases) {
        mSource.info.mConstInformation = c.number;
        mSource.info.mConstInformationOption = c.value;
        EXPECT_EQ(cells(layout()), c.expected) << c.number;
    }
    // Cell 9's centre sits half a cell above the picture's bottom edge (the letterbox at 768).
    mSource.info.mConstInformation = 9;
    const auto line = layout();
    const OverlayQuad* q = find(line, 9);
    ASSERT_TRUE(q);
    // The picture ends at 768 - 24 = 744, and the cell's lower edge must touch that line rather
    // than the bottom of the screen.
    EXPECT_FLOAT_EQ(q->y1, 768.0f - 24.0f);
    EXPECT_NEAR((q->x0 + q->x1) / 2, 640.0f, 0.5f);
}

TEST_F(Overlay, SecondsAreLimitedTo99AndCopied) {
    mSource.info.side[1].mPlayerInformation = 22;
    mSource.info.side[1].mPlayerTime = 150;
    const auto quads = layout();
    EXPECT_EQ(cells(quads), (std::vector<int>{digit(9), digit(9), 22}));
    // The limit applies to the digits drawn, not to the copy: mTime keeps the 150 received while
    // the panel shows 99.
    EXPECT_EQ(mUnit.mTime[1], 150);
    // Right-aligned 8 pixels inside the right box edge of side 1's panel (centre 880).
    ASSERT_EQ(quads.size(), 4u);
    // The quads are the box, the two digits and cell 22, so quads[2] is the units digit. Its right
    // edge is the panel centre plus half the box width less the margin: 880 + 195 - 8 = 1067.
    EXPECT_FLOAT_EQ(quads[2].x1, 880.0f + 195.0f - 8.0f);
}

TEST_F(Overlay, QuestionHighlightsTheCursorsAnswer) {
    mSource.info.side[0].mPlayerAskInformation = 34;
    mSource.info.side[0].mPlayerCursor = 1;
    auto quads = layout();
    // layout itself copies the cursor into the unit; no move() has run in this test.
    EXPECT_EQ(mUnit.mCursor[0], 1);
    ASSERT_TRUE(find(quads, 39) && find(quads, 40));
    EXPECT_EQ(find(quads, 39)->colour, uKeldar::kWhite);
    EXPECT_EQ(find(quads, 40)->colour, uKeldar::kHighlight);
    mSource.info.side[0].mPlayerCursor = 0;
    // Assigning the new layout invalidates the pointers find returned before, so the quads are
    // looked up again below. Cursor 0 selects cell 39 and cursor 1 selects cell 40.
    quads = layout();
    EXPECT_EQ(find(quads, 39)->colour, uKeldar::kHighlight);
    EXPECT_EQ(find(quads, 40)->colour, uKeldar::kWhite);
    EXPECT_EQ(cells(quads), (std::vector<int>{34, 35, 41, 39, 42, 40, 43}));
}

TEST_F(Overlay, RecordLineShowsWinsLossesAndRate) {
    mSource.info.side[0].mPlayerInformation = 33;
    // 3 wins and 1 loss make 3 of 4, or 75 percent: after cell 64 come the digits 7 and 5, then
    // cell 65 and a 0. The 120 points follow between cells 70 and 67.
    mSource.info.side[0].mPlayerWinCount = 3;
    mSource.info.side[0].mPlayerLoseCount = 1;
    mSource.info.side[0].mPlayerPoint = 120;
    mSource.info.side[0].mPlayerName = kJapaneseName;
    // move() renders the name into its picture. It has to run before layout, which places the name
    // with the width measured by that rendering.
    mUnit.move();
    const auto quads = layout();
    EXPECT_EQ(cells(quads), (std::vector<int>{digit(3), 62, digit(1), 63, 64, digit(7), digit(5), 65,
                                              digit(0), 66, 70, digit(1), digit(2), digit(0), 67, 33, 41,
                                              39, 42, 40, 43}));
    // The name with its shadow, left-aligned in the 320-wide field of the panel at x 400.
    ASSERT_EQ(count(quads, OverlayQuad::kName0), mUnit.hasFont() ? 2 : 0);
    if (mUnit.hasFont()) {
        const OverlayQuad* shadow = nullptr;
        // The first kName0 quad is the shadow: it comes before the name itself so that the name
        // covers it. It is shifted 2 pixels, to 400 - 160 + 2 = 242, and is as wide as the
        // rendered name, not the full 320.
        for (const OverlayQuad& q : quads)
            if (q.source == OverlayQuad::kName0 && !shadow) shadow = &q;
        EXPECT_EQ(shadow->colour, uKeldar::kBlack);
        EXPECT_FLOAT_EQ(shadow->x0, 400.0f - 160.0f + 2.0f);
        EXPECT_FLOAT_EQ(shadow->x1 - shadow->x0, float(mUnit.getNameWidth(0)));
    }
}

TEST_F(Overlay, EndPanelsOnlyForSidesWithANameWhileTheEndStateIs2) {
    // Side 0 has no name and must add nothing, so the list below is side 1's panel alone: the old
    // 100 points, cell 68, then the new 130.
    mSource.info.hostPlayEndState = 2;
    mSource.info.side[1].mPlayerName = "KEN";
    mSource.info.side[1].mPlayerPointOld = 100;
    mSource.info.side[1].mPlayerPoint = 130;
    mUnit.move();
    if (!mUnit.hasFont()) GTEST_SKIP() << "no font file";
    auto quads = layout();
    EXPECT_EQ(cells(quads), (std::vector<int>{70, digit(1), digit(0), digit(0), 68, digit(1), digit(3), digit(0), 67}));
    EXPECT_EQ(count(quads, OverlayQuad::kName0), 0);
    EXPECT_EQ(count(quads, OverlayQuad::kName1), 2);
    // The name and both point values are still set; the end state alone decides that the panel
    // goes away.
    mSource.info.hostPlayEndState = 1;
    EXPECT_TRUE(layout().empty());
}

TEST_F(Overlay, SmallLayoutScalesEveryCellButTheStatusIcons) {
    // Status 2 selects a different cell per layout, 3 on the small screen and 1 on the large one.
    // Each has its own size, 24 and 32 pixels, so neither is scaled.
    mSource.info.mClientStatus = 2;
    mSource.info.side[0].mPlayerInformation = 22;
    auto quads = layout(640, 480);
    const OverlayQuad* icon = find(quads, 3);
    ASSERT_TRUE(icon);
    EXPECT_FLOAT_EQ(icon->x1 - icon->x0, 24.0f);
    EXPECT_FLOAT_EQ(icon->y0, 480.0f - 24.0f);
    const OverlayQuad* message = find(quads, 22);
    ASSERT_TRUE(message);
    // The small layout is two thirds of the large one: the 90 pixel cell becomes 60 wide, centred
    // on side 0's panel at a quarter of the 640 pixel screen.
    EXPECT_FLOAT_EQ(message->x1 - message->x0, 90.0f * 2 / 3);
    EXPECT_FLOAT_EQ(message->y1 - message->y0, 16.0f);
    EXPECT_NEAR((message->x0 + message->x1) / 2, 160.0f, 0.01f);
    // At 1280 the large icon sits above the letterbox, right of the side panel.
    quads = layout();
    icon = find(quads, 1);
    ASSERT_TRUE(icon);
    // A 4:3 area 720 pixels high is 960 wide, which leaves (1280 - 960) / 2 = 160 pixels on either
    // side; the icon starts where that side strip ends.
    EXPECT_FLOAT_EQ(icon->x0, 160.0f);
    EXPECT_FLOAT_EQ(icon->y0, 768.0f - 24.0f - 32.0f);
}

TEST_F(Overlay, CountdownUsesTheTextureOfTheLayout) {
    // The band is the first quad and the units digit the last, so quads is 3 with a tens digit and
    // 2 without. tensLeft is not read for two quads. A second that has begun counts in full: 12001
    // ms gives 13 and 500 ms gives 1.
    struct Case {
        int32_t w, h, ms;
        float bandTop, tensLeft, unitsLeft;
        int quads;
    };
    const Case cases[] = {
        {1280, 768, 12001, 228, 264, 339, 3},  // 13 seconds
        {1280, 768, 500, 228, 0, 339, 2},      // 1 second: no tens digit
        {640, 480, 45000, 140, 101, 147, 3},
        {1280, 768, 500000, 228, 264, 339, 3},  // limited to 99
    };
    for (const Case& c : cases) {
        mSource.info.platformActivity = c.ms;
        const auto quads = layout(c.w, c.h);
        // Fatal on purpose: the lines below index the vector, which would be out of range if quads
        // were missing.
        ASSERT_EQ(count(quads, OverlayQuad::kCount), c.quads) << c.ms;
        EXPECT_FLOAT_EQ(quads[0].y0, c.bandTop);
        if (c.quads == 3) {
            EXPECT_FLOAT_EQ(quads[1].x0, c.tensLeft);
        }
        EXPECT_FLOAT_EQ(quads.back().x0, c.unitsLeft);
    }
    // The raw milliseconds of the last case, kept without the limit of 99 that applies to the
    // digits.
    EXPECT_EQ(mUnit.mCountDown, 500000);
    mSource.info.platformActivity = 500000;
    const auto quads = layout();
    // The digits lie side by side in the large picture, 84 texels apart, so the 9 of 99 starts at
    // 9 * 84 = 756.
    EXPECT_FLOAT_EQ(quads[1].u0, 9 * 84.0f);
    mSource.info.platformActivity = -1;
    EXPECT_TRUE(layout().empty());
}

// ---- Names and the font

TEST_F(Overlay, JapaneseNameRendersIn65GreyLevels) {
    if (!mUnit.hasFont()) GTEST_SKIP() << "no font file";
    mUnit.setName(0, kJapaneseName);
    const int32_t width = mUnit.getNameWidth(0);
    EXPECT_GE(width, 4 * 16);  // four full-width characters
    EXPECT_LE(width, 4 * 21);
    std::set<uint32_t> alphas;
    for (uint32_t px : mUnit.getNamePixels(0)) {
        // A pixel is either wholly zero or white with the coverage in its alpha. The quad's colour
        // can then tint the same picture black for the shadow and white for the name.
        EXPECT_EQ(px & 0xFFFFFF, px ? 0xFFFFFFu : 0u);
        alphas.insert(px >> 24);
    }
    EXPECT_GT(alphas.size(), 8u) << "anti-aliased";
    for (uint32_t a : alphas) {
        bool level = false;
        // Coverage runs from 0 to 64 and is scaled with integer division, so 32 gives 32 * 255 /
        // 64 = 127 and 64 gives 255.
        for (uint32_t g = 0; g <= 64; ++g) level |= a == g * 255 / 64;
        EXPECT_TRUE(level) << a;
    }
    // Nothing beyond the name's width.
    for (int32_t y = 0; y < uKeldar::kNameHeight; ++y)
        for (int32_t x = width + 2; x < uKeldar::kNameWidth; ++x)
            EXPECT_EQ(mUnit.getNamePixels(0)[size_t(y) * uKeldar::kNameWidth + x], 0u);
}

TEST_F(Overlay, LongNameIsCutAtThePictureEdge) {
    if (!mUnit.hasFont()) GTEST_SKIP() << "no font file";
    std::string name;
    // 20 characters of two bytes make 40 bytes, of which the first 32 count. The 16 characters
    // left must average at least 20 pixels for the width to reach the limit of 320.
    for (int i = 0; i < 20; ++i) name += "\x82\x6c";  // full-width "Ｍ"
    mUnit.setName(1, name.c_str());
    EXPECT_EQ(mUnit.getNameWidth(1), uKeldar::kNameWidth);
    // Gathers the last 16 columns over all rows; it stays 0 only if nothing was drawn there, which
    // the width alone would not reveal.
    uint32_t lastGlyph = 0;
    for (int32_t y = 0; y < uKeldar::kNameHeight; ++y)
        for (int32_t x = uKeldar::kNameWidth - 16; x < uKeldar::kNameWidth; ++x)
            lastGlyph |= mUnit.getNamePixels(1)[size_t(y) * uKeldar::kNameWidth + x];
    EXPECT_NE(lastGlyph, 0u) << "glyphs reach the right edge";
}

TEST_F(Overlay, NamesAreDrawnOnlyAsValidatedText) {
    if (!mUnit.hasFont()) GTEST_SKIP() << "no font file";
    // The two bad bytes together must render like the single question mark of the other side, in
    // width and in pixels.
    mUnit.setName(0, "AB\x01\x93");  // a control byte, then a lead byte cut off
    mUnit.setName(1, "AB?");
    EXPECT_EQ(mUnit.getNameWidth(0), mUnit.getNameWidth(1));
    EXPECT_EQ(mUnit.getNamePixels(0), mUnit.getNamePixels(1));
    // Only the first 32 bytes count.
    mUnit.setName(0, (std::string(32, 'W') + "XYZ").c_str());
    mUnit.setName(1, std::string(32, 'W').c_str());
    EXPECT_EQ(mUnit.getNamePixels(0), mUnit.getNamePixels(1));
}

TEST(OverlayFont, LeadByteAtTheEndIsConsumedAlone) {
    OverlayFont font;
    if (!font.open(OverlayFont::defaultPaths())) GTEST_SKIP() << "no font file";
    std::vector<uint32_t> pixels(320 * 20, 0);
    // Exactly the bytes given: a lead byte with nothing after it (ASan catches a read past).
    const std::vector<char> tail(1, '\x93');
    // A value the call cannot rightly return, so the check on used fails if drawGlyph leaves it
    // unset. The caller advances by used, and a lone lead byte must still count as 1 for a loop
    // over the text to move on.
    size_t used = 9;
    EXPECT_EQ(font.drawGlyph(pixels.data(), 320, 20, tail.data(), tail.size(), 0, &used), 0);
    EXPECT_EQ(used, 1u);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; }));
    const std::vector<char> pair{'\x93', '\xfa'};
    EXPECT_GT(font.drawGlyph(pixels.data(), 320, 20, pair.data(), pair.size(), 0, &used), 10);
    EXPECT_EQ(used, 2u);
    // A glyph drawn far outside the picture changes nothing and does not crash.
    std::vector<uint32_t> clean(320 * 20, 0);
    font.drawGlyph(clean.data(), 320, 20, pair.data(), pair.size(), 318, &used);
    font.drawGlyph(clean.data(), 320, 20, pair.data(), pair.size(), -30, &used);
    EXPECT_TRUE(std::all_of(clean.begin() + 20 * 0, clean.begin() + 300, [](uint32_t p) { return p == 0; }));
}

TEST(OverlayFont, ShiftJisMapsToUnicode) {
    // The second argument is the trail byte, or -1 for a character of one byte. Half-width
    // katakana are a plain shift: 0xB1 - 0xA1 + 0xFF61 = 0xFF71. A result of 0 means no character.
    EXPECT_EQ(OverlayFont::codePoint('A', -1), 0x41u);
    EXPECT_EQ(OverlayFont::codePoint(0xB1, -1), 0xFF71u);  // half-width katakana "ｱ"
    EXPECT_EQ(OverlayFont::codePoint(0x93, 0xFA), 0x65E5u);  // 日
    EXPECT_EQ(OverlayFont::codePoint(0x82, 0xA0), 0x3042u);  // あ
    EXPECT_EQ(OverlayFont::codePoint(0x85, 0x40), 0u);       // unassigned
    EXPECT_EQ(OverlayFont::codePoint(0x80, -1), 0u);
}

TEST(OverlayFont, MissingFontLeavesTheOverlayWithoutNames) {
    // The paths are static and read when a unit starts, so they must be set before start() and
    // affect units in later tests too.
    uKeldar::setFontPaths({"/nonexistent/font.ttf", ""});
    FakeSource source;
    source.info.side[0].mPlayerName = kJapaneseName;
    source.info.side[0].mPlayerInformation = 33;
    {
        uKeldar unit;
        unit.setSource(&source);
        testing::internal::CaptureStderr();
        unit.start();
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_NE(warning.find("no font file"), std::string::npos);
        EXPECT_FALSE(unit.hasFont());
        unit.move();
        EXPECT_EQ(unit.getNameWidth(0), 0);
        std::vector<OverlayQuad> quads;
        unit.layout(source.info, 1280, 768, quads);
        EXPECT_FALSE(quads.empty()) << "the panel still shows";
        for (const OverlayQuad& q : quads) EXPECT_NE(q.source, OverlayQuad::kName0);
    }
    // Puts the default paths back for the tests that follow. The checks above are non-fatal, so
    // this line is reached even when one of them fails.
    uKeldar::setFontPaths(OverlayFont::defaultPaths());
}

TEST(OverlayFont, SystemCellsDoNotOverlap) {
    for (uint32_t a = 0; a < kOverlayCells; ++a) {
        const OverlayCell& p = overlayCellTable[a];
        EXPECT_LE(p.x + p.w, int(kOverlaySystemSize)) << a;
        EXPECT_LE(p.y + p.h, int(kOverlaySystemSize)) << a;
        // Starting at a + 1 compares each pair once and never a cell with itself. Cells may share
        // an edge, since x + w is the first column after the cell.
        for (uint32_t b = a + 1; b < kOverlayCells; ++b) {
            const OverlayCell& q = overlayCellTable[b];
            const bool apart = p.x + p.w <= q.x || q.x + q.w <= p.x || p.y + p.h <= q.y || q.y + q.h <= p.y;
            EXPECT_TRUE(apart) << a << " and " << b;
        }
    }
}

}  // namespace

namespace {

// The bridge and the area system create these classes by name.
TEST(HostTypes, OverlayAndViewerAreCreatedByName) {
    for (const char* name : {"uKeldar", "aViewer"}) {
        JxDTI* type = findDTIByName(name, getRootDTI());
        ASSERT_NE(type, nullptr) << name;
        // newInstance hands over a new object, which the unique_ptr frees at the end of the pass.
        std::unique_ptr<JxObject> object(type->newInstance());
        ASSERT_NE(object, nullptr) << name;
        EXPECT_STREQ(object->getDTI()->getName(), name);
    }
}

// The main system finds the bridge's class by name.
TEST(HostTypes, SystemsAreCreatedByName) {
    std::unique_ptr<cSystem> tool(newSystemByName("sSkeletonTool"));
    ASSERT_NE(tool, nullptr);
    EXPECT_STREQ(tool->getDTI()->getName(), "sSkeletonTool");
    EXPECT_EQ(newSystemByName("sNoSuchSystem"), nullptr);
    // The name is a registered class, as the test above shows, so a lookup by name alone would
    // succeed; newSystemByName must also check that the class is a system.
    EXPECT_EQ(newSystemByName("uKeldar"), nullptr) << "a unit is no system";
    EXPECT_EQ(newSystemByName(nullptr), nullptr);
}

}  // namespace
