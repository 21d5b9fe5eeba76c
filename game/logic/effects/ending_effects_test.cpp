// The ending's text window and scene effects: the typing pace by region, the walk through a
// page line by line, the terminator window that holds, the empty page, a full pool; the
// pictures' start and end frames, the sparkles with too few records.
#include "game/logic/effects/ending_effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/ending_text.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

class EndingEffectsTest : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        effect_pool_init();
        gs().ending_scene = 0;
        gs().region_code = 1;
    }
    void TearDown() override {
        gs().region_code = 0;
        RuntimeTest::TearDown();
    }
    static void run() { effect_layer_run(4); }
    static int32_t count(int16_t number) {
        int32_t n = 0;
        for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == number) ++n;
        return n;
    }
    static ObjWork* window() {
        const int16_t at = effect_find(4, 1, 0x9f);  // the newest
        return at >= 0 ? &gs().effect_pool[at] : nullptr;
    }
};

struct TypingCase {
    uint8_t region;
    std::vector<int16_t> shown;  // glyphs shown after each of the first eight step-5 frames
};

TEST_F(EndingEffectsTest, GlyphsAreTypedOneOrTwoEveryThreeFramesByRegion) {
    for (const TypingCase& c : {TypingCase{1, {2, 2, 2, 3, 3, 3, 4, 4}},
                                TypingCase{8, {2, 2, 2, 3, 3, 3, 4, 4}},
                                TypingCase{2, {3, 3, 3, 5, 5, 5, 7, 7}}}) {
        SCOPED_TRACE(int(c.region));
        effect_pool_init();
        gs().region_code = c.region;
        ending_text_select(0);
        ASSERT_EQ(effect_9f_spawn_ending_text(1), 0);
        run();  // step 0 lays the line out: the first glyph shows
        ObjWork* w = window();
        ASSERT_NE(w, nullptr);
        ASSERT_GT(w->work[8], 8);
        EXPECT_EQ(w->parts_count, 1);
        for (int32_t i = 0; i < 4; ++i) run();  // steps 1-4
        EXPECT_EQ(w->R_No[0], 5);
        EXPECT_EQ(w->parts_count, 1);
        for (size_t k = 0; k < c.shown.size(); ++k) {
            run();
            EXPECT_EQ(w->parts_count, c.shown[k]) << k;
        }
    }
}

// Page 1 of list 0 holds three lines of 212 frames: each line's window lives its five set-up
// frames and 212 frames of step 5, then opens the next; the terminator window holds.
TEST_F(EndingEffectsTest, APageIsWalkedLineByLineAndItsTerminatorHolds) {
    ending_text_select(0);
    ASSERT_EQ(effect_9f_spawn_ending_text(1), 0);
    EXPECT_EQ(gs().msg_current, 1);
    std::vector<int32_t> changes;
    int16_t last = gs().msg_current;
    for (int32_t f = 0; f < 3000; ++f) {
        run();
        if (gs().msg_current != last) {
            changes.push_back(f);
            last = gs().msg_current;
        }
        EXPECT_LE(count(0x9f), 2);
    }
    ASSERT_EQ(changes.size(), 3u);  // 2, 3, then the terminator (0); nothing after it
    EXPECT_EQ(changes[0], 217);
    // A window spawned while the layer runs takes its first step in the next frame.
    EXPECT_EQ(changes[1], 217 + 218);
    EXPECT_EQ(changes[2], 217 + 2 * 218);
    EXPECT_EQ(gs().msg_current, 0);
    ASSERT_EQ(count(0x9f), 1);
    EXPECT_EQ(window()->R_No[0], 5);
    EXPECT_EQ(window()->work[7], -1);  // a negative duration holds
    EXPECT_EQ(window()->parts_count, 0);
    // An end request closes it; its record is freed two frames later.
    effect_layer_request_end(4, 0x9f);
    run();
    EXPECT_EQ(count(0x9f), 1);
    run();
    run();
    EXPECT_EQ(count(0x9f), 0);
}

TEST_F(EndingEffectsTest, TheEmptyPageShowsAnEmptyWindowAtOnce) {
    ending_text_select(5);
    ASSERT_EQ(effect_9f_spawn_ending_text(0), 0);
    EXPECT_EQ(gs().msg_current, 0);
    for (int32_t f = 0; f < 600; ++f) run();
    ASSERT_EQ(count(0x9f), 1);
    EXPECT_EQ(window()->parts_count, 0);
}

// A page of one line of 304 frames (list 5, page 4) closes it after 304 frames of step 5.
TEST_F(EndingEffectsTest, AOneLinePageClosesItsLineAfterItsDuration) {
    ending_text_select(5);
    ASSERT_EQ(effect_9f_spawn_ending_text(4), 0);
    EXPECT_EQ(gs().msg_current, 10);
    for (int32_t f = 0; f < 5 + 304; ++f) run();
    EXPECT_EQ(gs().msg_current, 10);
    run();
    EXPECT_EQ(gs().msg_current, 0);
}

TEST_F(EndingEffectsTest, ANewPageClosesTheOpenWindow) {
    ending_text_select(0);
    effect_9f_spawn_ending_text(1);
    for (int32_t f = 0; f < 20; ++f) run();
    effect_9f_spawn_ending_text(2);
    EXPECT_EQ(gs().msg_current, 4);
    run();
    run();
    run();
    EXPECT_EQ(count(0x9f), 1);  // the old one closed and was freed
}

TEST_F(EndingEffectsTest, WithAFullPoolTheNextLineIsLost) {
    ending_text_select(1);
    ASSERT_EQ(effect_9f_spawn_ending_text(1), 0);
    std::vector<int16_t> taken;  // on a layer that does not run
    for (int16_t at; (at = effect_alloc(7)) >= 0;) taken.push_back(at);
    for (int32_t f = 0; f < 5 + 212 + 3; ++f) run();
    EXPECT_EQ(count(0x9f), 0);  // the line's window closed, its successor never came
    EXPECT_EQ(gs().msg_current, 1);  // line 2 was never started
}

struct PageWordCase {
    std::vector<int16_t> page;
    std::vector<int16_t> read;  // words 0-9 as the walk reads them
};

// A page is read pair by pair up to its terminator (0, -1); a blank line (0 with a duration) is a
// line like any other; past the terminator, or a page's last whole pair, the terminator's words.
TEST(EndingPageWalk, APageIsReadUpToItsTerminatorAndNoFurther) {
    const PageWordCase cases[] = {
        {{1, 212, 0, 100, 2, 50, 0, -1, 9, 9}, {1, 212, 0, 100, 2, 50, 0, -1, 0, -1}},
        {{0, -1, 4, 4}, {0, -1, 0, -1, 0, -1, 0, -1, 0, -1}},
        {{1, 10, 2}, {1, 10, 0, -1, 0, -1, 0, -1, 0, -1}},
        {{3, 5, 0, -7, 6, 6}, {3, 5, 0, -7, 0, -1, 0, -1, 0, -1}},
        {{}, {0, -1, 0, -1, 0, -1, 0, -1, 0, -1}},
    };
    for (const PageWordCase& c : cases)
        for (int32_t at = 0; at < 10; ++at)
            EXPECT_EQ(ending_page_word(c.page.data(), uint32_t(c.page.size()), at), c.read[size_t(at)])
                << c.page.size() << " " << at;
}

// A blank line draws nothing but takes its frames, and the page goes on after it.
TEST_F(EndingEffectsTest, ABlankLineTakesItsFramesAndThePageGoesOn) {
    ending_text_select(2);
    ASSERT_EQ(effect_9f_spawn_ending_text(1), 0);  // three lines of 212 frames
    gs().msg_current = 0;                           // the first line's message read as 0
    run();
    ObjWork* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->work[8], 0);
    for (int32_t f = 0; f < 4 + 212; ++f) run();
    EXPECT_EQ(w->parts_count, 0);
    run();
    EXPECT_EQ(gs().msg_current, 2);  // the next line came after the blank one's frames
}

struct PictureCase {
    int16_t picture;
    uint16_t scene;     // the scene at spawn
    uint16_t freed_at;  // the scene after which it ends: spawn scene + the row's delay + 1
};

// A picture ends once the scene after its last has begun; the end takes two frames.
TEST_F(EndingEffectsTest, APictureIsFreedTwoFramesAfterItsLastScenePassed) {
    for (const PictureCase c : {PictureCase{79, 3, 7}, PictureCase{0, 3, 4}, PictureCase{22, 1, 2}}) {
        SCOPED_TRACE(c.picture);
        effect_pool_init();
        gs().ending_scene = c.scene;
        ASSERT_EQ(effect_92_spawn_ending_picture(c.picture), 0);
        for (int32_t f = 0; f < 5; ++f) run();
        gs().ending_scene = uint16_t(c.freed_at - 1);
        for (int32_t f = 0; f < 5; ++f) run();
        EXPECT_EQ(count(0x92), 1);
        gs().ending_scene = c.freed_at;
        run();
        run();
        EXPECT_EQ(count(0x92), 1);
        run();
        EXPECT_EQ(count(0x92), 0);
    }
}

TEST_F(EndingEffectsTest, PictureSeventyNineStartsAtOnceOthersOnTheirSecondRun) {
    for (const int16_t n : {int16_t(79), int16_t(0)}) {
        effect_pool_init();
        effect_92_spawn_ending_picture(n);
        run();
        const ObjWork& e = gs().effect_pool[effect_find(4, 0, 0x92)];
        EXPECT_EQ(e.R_No[1], n == 79 ? 1 : 0) << n;
        run();
        EXPECT_EQ(e.R_No[1], 1) << n;
    }
}

TEST_F(EndingEffectsTest, SparklesWithFiveFreeRecordsMakeFiveAndReportTheFullPool) {
    std::vector<int16_t> taken;
    while (gs().effect_free_count > 5) taken.push_back(effect_alloc(4));
    EXPECT_EQ(effect_6e_spawn(), -1);
    EXPECT_EQ(count(0x6e), 5);
}

TEST_F(EndingEffectsTest, ThePicturesOfTheRowsNamedAreWhereTheirRowsSay) {
    struct Row {
        int16_t n, layer, delay, column, x, y, prio, frame, step;
    };
    for (const Row r : {Row{0, 1, 0, 1, 512, 64, 80, 1, 0}, Row{22, 3, 0, 6, 384, 768, 40, 1, 7},
                        Row{79, 6, 3, 26, 512, 496, 88, 4, 0}, Row{176, 1, 0, 70, 257, 240, 83, 1, 32}}) {
        SCOPED_TRACE(r.n);
        effect_pool_init();
        gs().ending_scene = 2;
        ASSERT_EQ(effect_92_spawn_ending_picture(r.n), 0);
        const ObjWork& e = gs().effect_pool[effect_find(4, 0, 0x92)];
        EXPECT_EQ(e.bg_layer, r.layer);
        EXPECT_EQ(e.work[10], 2 + r.delay);
        EXPECT_EQ(e.work[8], r.column);
        EXPECT_EQ(e.x >> 16, r.x);
        EXPECT_EQ(e.y >> 16, r.y);
        EXPECT_EQ(e.prio, r.prio);
        EXPECT_EQ(e.anim_col, r.frame);
        EXPECT_EQ(e.R_No[0], r.step);
    }
}

// The moving, zooming and waiting step routines of the pictures the endings use, each on its own
// row: where the picture stands, how large and how seen after so many frames. Frame 1 is the
// start delay and frame 2 the show; the motion runs from frame 3.
struct StepCase {
    int16_t picture;
    int16_t step;
    std::function<void(int32_t frame, const ObjWork& e)> check;  // after every frame
    int32_t frames;
};

int32_t fixed(double pixels) {
    return int32_t(pixels * 65536.0);
}

TEST_F(EndingEffectsTest, TheStepRoutinesMoveZoomAndFadeTheirPictures) {
    const std::vector<StepCase> cases = {
        {157, 9, [](int32_t f, const ObjWork& e) {
             // Down and to the left until it is 199 below the foot, then the counts and a slow rise.
             if (f == 202) {
                 EXPECT_EQ(e.x, fixed(660) - 200 * 0xB000);
                 EXPECT_EQ(e.y, fixed(230) - 200 * 0x1A000);
                 EXPECT_EQ(gs().ending_bg_count_a, 0);
             }
             if (f == 400) {
                 EXPECT_EQ(gs().ending_bg_count_a, 1);
                 EXPECT_EQ(gs().ending_bg_count_b, 1);
                 EXPECT_GT(e.y, fixed(-201));
                 EXPECT_LT(e.y, fixed(-195));
             }
         }, 400},
        {127, 10, [](int32_t f, const ObjWork& e) {
             // Up two pixels a frame from y 30 until it passes 160, in changing colours.
             if (f == 2) {
                 EXPECT_EQ(e.attr_over1, 0x2149);
             }
             if (f == 2 + 65) {
                 EXPECT_EQ(e.y, fixed(30 + 2 * 65));
                 EXPECT_EQ(gs().ending_bg_count_a, 0);
             }
             if (f == 2 + 66) {
                 EXPECT_EQ(e.y, fixed(160));
                 EXPECT_EQ(gs().ending_bg_count_a, 1);
             }
             if (f == 2 + 10) {  // the colours go round
                 EXPECT_NE(e.attr_over1, 0x2149);
             }
             if (f == 400) {
                 EXPECT_EQ(e.y, fixed(160));
             }
         }, 400},
        {49, 18, [](int32_t f, const ObjWork& e) {
             if (f == 70) {
                 EXPECT_EQ(e.disp_mode, 0);
             }
             if (f == 72) {
                 EXPECT_EQ(e.disp_mode, 1);
             }
             if (f == 300) {
                 EXPECT_EQ(e.y, fixed(48));
             }
         }, 300},
        {36, 20, [](int32_t f, const ObjWork& e) {
             if (f == 3) {
                 EXPECT_EQ(e.y, fixed(300));
             }
             if (f == 4) {
                 EXPECT_EQ(e.y, fixed(298.5));
             }
             if (f == 300) {
                 EXPECT_EQ(e.y, 0);
             }
         }, 300},
        {46, 22, [](int32_t f, const ObjWork& e) {
             if (f == 181) {
                 EXPECT_EQ(e.disp_mode, 0);
             }
             if (f == 184) {
                 EXPECT_EQ(e.disp_mode, 1);
                 EXPECT_EQ(e.vy, 0x28000);
             }
             if (f == 300) {
                 EXPECT_EQ(e.y, fixed(48));
             }
         }, 300},
        {42, 23, [](int32_t f, const ObjWork& e) {
             // Across the screen down and to the right, then again from the top left.
             if (f == 302) {  // it moves from its show on
                 EXPECT_EQ(e.y, fixed(250) - 301 * 0x18000);
             }
             if (f == 306) {
                 EXPECT_EQ(e.x, fixed(320));
                 EXPECT_EQ(e.y, fixed(304));
             }
         }, 320},
        {83, 33, [](int32_t f, const ObjWork& e) {
             if (f == 2) {
                 EXPECT_EQ(e.alpha, 255);
             }
             if (f == 2 + 480) {
                 EXPECT_EQ(e.alpha, 255);
             }
             if (f == 2 + 480 + 100) {
                 EXPECT_EQ(e.alpha, 155);
             }
             if (f == 2 + 480 + 300) {
                 EXPECT_EQ(e.alpha, 0);
             }
         }, 2 + 480 + 300},
        {41, 29, [](int32_t f, const ObjWork& e) {
             if (f == 2) {
                 EXPECT_EQ(e.zoom_x, 63);
             }
             if (f == 2 + 50) {
                 EXPECT_EQ(e.zoom_x, 73);
             }
             if (f == 2 + 400) {
                 EXPECT_EQ(e.zoom_x, 127);
             }
         }, 2 + 400},
        {4, 14, [](int32_t f, const ObjWork& e) {
             if (f == 2 + 4) {
                 EXPECT_EQ(e.zoom_x, 63);
             }
             if (f == 2 + 5) {
                 EXPECT_EQ(e.zoom_x, 62);
             }
             if (f == 2 + 5 + 4 * 4) {
                 EXPECT_EQ(e.zoom_x, 58);
             }
         }, 2 + 5 + 4 * 4},
        {89, 15, [](int32_t f, const ObjWork& e) {
             if (f == 2 + 20) {
                 EXPECT_GT(e.x, fixed(420));
                 EXPECT_LT(e.x, fixed(544));
             }
             if (f == 2 + 40) {
                 EXPECT_EQ(e.x, fixed(544));
                 EXPECT_EQ(e.y, fixed(48));
             }
         }, 2 + 60},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "picture " << c.picture << " step " << c.step);
        effect_pool_init();
        gs().ending_scene = 0;
        gs().ending_bg_count_a = gs().ending_bg_count_b = 0;
        ASSERT_EQ(ending_pictures.row[c.picture].step, c.step);
        ASSERT_EQ(effect_92_spawn_ending_picture(c.picture), 0);
        const ObjWork& e = gs().effect_pool[effect_find(4, 0, 0x92)];
        for (int32_t f = 1; f <= c.frames; ++f) {
            run();
            c.check(f, e);
        }
    }
}

// Ending 14's pictures 22, 23, 24, 27 and 28 are drawn with their own in-view test, wider than
// the other pictures' (within 256 of their layer's x against 193), and without the other test's
// shift of a pixel to the right.
TEST_F(EndingEffectsTest, EndingFourteensStepSevenPicturesTakeTheirOwnInViewTest) {
    for (const int16_t n : {int16_t(22), int16_t(23), int16_t(24), int16_t(27), int16_t(28)}) {
        SCOPED_TRACE(n);
        effect_pool_init();
        gs().ending_scene = 0;
        ASSERT_EQ(ending_pictures.row[n].step, 7);
        ASSERT_EQ(effect_92_spawn_ending_picture(n), 0);
        ObjWork& e = gs().effect_pool[effect_find(4, 0, 0x92)];
        BgLayer& l = gs().bg_layer_set[e.bg_layer - 1];
        l.scroll_x = l.cam_x = 400 << 16;
        run();
        run();
        struct Place {
            int32_t x;
            bool drawn;
        };
        for (const Place p : {Place{400, true}, Place{400 + 192, true}, Place{400 - 230, true}, Place{400 + 250, true},
                              Place{400 + 260, false}, Place{400 - 300, false}}) {
            e.x = p.x << 16;
            e.disp_x = -1;
            run();
            EXPECT_EQ(e.disp_x, p.drawn ? p.x : -1) << p.x;
        }
    }
}

// The picture the second player moves: a pixel a frame by its lever, its x held to one of six
// places that its button steps through (the seventh leaves the lever's x).
TEST_F(EndingEffectsTest, TheSecondPlayersPictureFollowsItsLeverAndButton) {
    gs().ending_scene = 0;
    ASSERT_EQ(ending_pictures.row[57].step, 25);
    ASSERT_EQ(effect_92_spawn_ending_picture(57), 0);
    const ObjWork& e = gs().effect_pool[effect_find(4, 0, 0x92)];
    run();
    run();
    const int32_t y = e.y;
    gs().p2sw = 0x1 | 0x8;  // up and right
    gs().p2sw_prev = gs().p2sw;
    for (int32_t f = 0; f < 10; ++f) run();
    EXPECT_EQ(e.y, y + 10 * 65536);
    EXPECT_EQ(e.x, fixed(608));
    for (const int16_t want : {609, 610, 607, 606, 611}) {
        gs().p2sw = 0x10;
        gs().p2sw_prev = 0;
        run();
        gs().p2sw_prev = 0x10;
        run();
        EXPECT_EQ(e.x, fixed(want));
    }
    gs().p2sw = 0x10;
    gs().p2sw_prev = 0;
    run();
    gs().p2sw = 0x8;
    gs().p2sw_prev = 0x8;
    run();
    run();
    EXPECT_EQ(e.x, fixed(613));
    gs().p2sw = gs().p2sw_prev = 0;
}

// A picture that leaves as its scene passes: it moves off on the frame after and raises the cue.
TEST_F(EndingEffectsTest, TheLeavingPictureRaisesTheCueAsItsScenePasses) {
    gs().ending_scene = 2;
    gs().ending_cue = 0;
    ASSERT_EQ(ending_pictures.row[17].step, 5);
    ASSERT_EQ(effect_92_spawn_ending_picture(17), 0);
    for (int32_t f = 0; f < 20; ++f) run();
    EXPECT_EQ(gs().ending_cue, 0);
    EXPECT_EQ(count(0x92), 1);
    gs().ending_scene = 3;
    run();
    EXPECT_EQ(gs().ending_cue, 0);
    run();
    EXPECT_EQ(gs().ending_cue, 1);
    run();
    run();
    EXPECT_EQ(count(0x92), 0);
    gs().ending_cue = 0;
}

TEST_F(EndingEffectsTest, ScenePiecesAreFreedWhenTheSceneMovesOn) {
    gs().ending_scene = 1;
    ASSERT_EQ(effect_98_spawn(), 0);
    ASSERT_EQ(effect_ab_spawn(), 0);
    for (int32_t f = 0; f < 50; ++f) run();
    EXPECT_EQ(count(0x98), 10);
    EXPECT_EQ(count(0xab), 8);
    gs().ending_scene = 2;
    run();
    EXPECT_EQ(count(0x98), 0);
    EXPECT_EQ(count(0xab), 0);
}

TEST_F(EndingEffectsTest, AHangingPieceDropsAfterItsWaitAndAWaitOfZeroOrOneAtOnce) {
    // The wait comes from the 64-entry stream (& 15): 0 at index 1, 1 at 8, 6 at 12, 60 at 0.
    const struct {
        uint8_t draw;
        int frames;  // frames of waiting that end in the drop phase
    } cases[] = {{1, 1}, {8, 1}, {12, 6}, {0, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.draw));
        effect_pool_init();
        ASSERT_EQ(effect_98_spawn(), 0);
        run();  // every piece has drawn its wait
        const int16_t at = gs().effect_layer_head[4];
        ASSERT_GE(at, 0);
        ObjWork* piece = &gs().effect_pool[at];
        ASSERT_EQ(piece->number, 0x98);
        piece->R_No[1] = 0;  // this one draws again, alone, from a chosen place in the stream
        uint16_t before = 0;
        while ((random_table_64[(before + 1) & 63] & 15) != c.draw) ++before;
        gs().random_index_64 = before;
        run();
        ASSERT_EQ(piece->R_No[1], 1);
        for (int f = 1; f < c.frames; ++f) {
            run();
            ASSERT_EQ(piece->R_No[1], 1) << "still waiting after " << f;
        }
        run();
        EXPECT_EQ(piece->R_No[1], 2);
    }
}

TEST_F(EndingEffectsTest, AScrollingPieceTakesTheSlotsPlaceOnlyAsItShows) {
    gs().screen_slot[1].layer_x = 100;
    ASSERT_EQ(effect_ab_spawn(), 0);
    ObjWork* piece = nullptr;
    for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no)
        if (gs().effect_pool[at].number == 0xab && gs().effect_pool[at].sub_kind == 0)
            piece = &gs().effect_pool[at];
    ASSERT_NE(piece, nullptr);
    for (int f = 0; f < 9; ++f) run();  // row 0 waits 10 frames
    EXPECT_EQ(piece->disp_mode, 0);
    gs().screen_slot[1].layer_x = 120;
    run();
    EXPECT_EQ(piece->disp_mode, 1);
    EXPECT_EQ(piece->x >> 16, -96 + 120);
    gs().screen_slot[1].layer_x = 150;
    piece->y = -8 << 16;  // below the lowest line it is drawn on: it hides and waits again
    run();
    EXPECT_EQ(piece->disp_mode, 0);
    EXPECT_EQ(piece->R_No[1], 0);
    EXPECT_EQ(piece->x >> 16, -96);
    EXPECT_EQ(piece->y >> 16, 256);
    const int16_t pause = piece->work[4];
    EXPECT_GE(pause, 10);
    gs().screen_slot[1].layer_x = 200;
    for (int f = 1; f < pause; ++f) run();
    EXPECT_EQ(piece->disp_mode, 0);
    EXPECT_EQ(piece->x >> 16, -96) << "no scroll while it waits";
    gs().screen_slot[1].layer_x = 240;
    run();
    EXPECT_EQ(piece->disp_mode, 1);
    EXPECT_EQ(piece->x >> 16, -96 + 240);
    gs().screen_slot[1].layer_x = 0;
}

TEST_F(EndingEffectsTest, TheBarsCoverTheirBandsAndFollowTheZoomOfEndingFourteen) {
    struct Band {
        float top, bottom;
        bool operator==(const Band&) const = default;
    };
    struct Case {
        const char* name;
        uint16_t ending, step;
        float zoom;
        Band lower, upper;
    };
    const Case cases[] = {
        {"plain ending", 3, 0, 2.0f, {176, 224}, {0, 32}},
        {"ending 14 at zoom 1", 14, 0, 1.0f, {176, 224}, {0, 33}},
        {"ending 14 at zoom 0.5", 14, 0, 0.5f, {152, 224}, {0, 49.5f}},
        {"ending 14 at zoom 2 closes both bars", 14, 0, 2.0f, {224, 224}, {0, 0}},
        {"narrowed once the ending reaches step 6", 14, 6, 2.0f, {207, 224}, {0, 16}},
    };
    const uint16_t ending = gs().ending_number, step = gs().ending_step;
    const float zoom = gs().bg_zoom_factor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect_pool_init();
        gs().ending_number = c.ending;
        gs().ending_step = 0;
        gs().bg_zoom_factor = c.zoom;
        ASSERT_EQ(effect_95_spawn(), 0);
        quad_list_reset();
        run();
        if (c.step) {
            gs().ending_step = c.step;
            run();  // the bars take the narrow bands
            quad_list_reset();
            run();
        }
        ASSERT_EQ(quad_list_count(), 2u);
        std::vector<Band> lower, upper;
        for (uint32_t k = 0; k < 2; ++k) {
            const DisplayQuad& q = gs().quad_entries[k];
            EXPECT_EQ(q.value, 0xFF000000u);
            EXPECT_EQ(q.vertex[0][0], 0.0f);
            EXPECT_EQ(q.vertex[1][0], 384.0f);
            const Band b{q.vertex[0][1], q.vertex[2][1]};
            (b.bottom == 224.0f ? lower : upper).push_back(b);
        }
        EXPECT_EQ(lower, std::vector<Band>{c.lower});
        EXPECT_EQ(upper, std::vector<Band>{c.upper});
        quad_list_reset();
    }
    gs().ending_number = ending;
    gs().ending_step = step;
    gs().bg_zoom_factor = zoom;
}

TEST_F(EndingEffectsTest, TheBarsEndOnRequestAndAreFreedTheFrameAfter) {
    ASSERT_EQ(effect_95_spawn(), 0);
    run();
    EXPECT_EQ(count(0x95), 2);
    effect_layer_request_end(4, 0x95);
    run();
    EXPECT_EQ(count(0x95), 2);
    run();
    EXPECT_EQ(count(0x95), 0);
}

}  // namespace
