// The select screen's faces, choice buttons, choice markers with their pictures and camera moves:
// faces appearing and zooming away in versus, dimmed faces, buttons pressing in with the choice
// and leaving with their side, markers entering, rotating (three times slower in versus), jumping
// to the versus rows, gathering and dropping, the picture riding on its owner, the camera
// profiles, and every index taken from a flow byte bounded.
#include "game/logic/effects/select_effects.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

// The fixture's hook copies this word into gs().p1sw, so a test moves the lever by writing here; a
// direct write to p1sw would be overwritten when the hook runs. It sits at namespace scope because
// the hook is a lambda without captures.
uint16_t pad_word;

// Serves SetUp and TearDown, and also the tests that loop over cases, where the flags of one case
// would otherwise steer the next. It does not cover select_decided, so a test that sets that field
// has to clear it itself.
void resetSelectBytes() {
    // Filled with 1 rather than 0, because a zero enable byte means a dimmed face.
    std::memset(gs().face_enable, 1, sizeof gs().face_enable);
    std::memset(gs().side_decided, 0, sizeof gs().side_decided);
    std::memset(gs().choice_busy, 0, sizeof gs().choice_busy);
    std::memset(gs().choice_gather, 0, sizeof gs().choice_gather);
    std::memset(gs().marker_appeared, 0, sizeof gs().marker_appeared);
    std::memset(gs().marker_shown, 0, sizeof gs().marker_shown);
    std::memset(gs().marker_pos, 0, sizeof gs().marker_pos);
    std::memset(gs().choice_anchor, 0, sizeof gs().choice_anchor);
    // These entries are pointers into the effect pool. Once the pool is emptied they would name
    // records that other effects can take over, so they go back to null.
    std::memset(gs().choice_buttons, 0, sizeof gs().choice_buttons);
    std::memset(gs().side_choice, 0, sizeof gs().side_choice);
    std::memset(gs().choice_settle, 0, sizeof gs().choice_settle);
    std::memset(gs().side_progress, 0, sizeof gs().side_progress);
    gs().select_scroll_done = gs().select_scroll_busy = 0;
    gs().slot_slide_speed_y = gs().slot_slide_accel_y = 0;
    gs().side_char[0] = gs().side_char[1] = 0;
    gs().versus_flag = 0;
    gs().settings_set = 0;
}

// Every test starts with layers and slots at x 512, y 0. Expected positions in the tests are
// therefore 512 plus a table offset for x, and the bare table value for y.
class SelectEffects : public effect_test::ScreenEffectTest {
protected:
    void SetUp() override {
        ScreenEffectTest::SetUp();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_half_width = 192;
        // Scroll is 16.16 fixed point, so 512 pixels are stored as 512 << 16; screen_slot_set_pos
        // below takes whole pixels instead.
        for (uint32_t n = 0; n < 4; ++n) gs().bg_layer_set[n].scroll_x = 512 << 16;
        // Slot 1 is the one the camera moves shift; slot 2 is the one the markers are placed on.
        screen_slot_set_pos(1, 512, 0);
        screen_slot_set_pos(2, 512, 0);
        resetSelectBytes();
        pad_word = 0;
        effect_test::before_layers = [] { gs().p1sw = pad_word; };
    }
    void TearDown() override {
        resetSelectBytes();
        ScreenEffectTest::TearDown();
    }
    // Frames until `done` holds (-1 past `limit`).
    template <typename F>
    int32_t framesUntil(F done, int32_t limit) {
        // The condition is tested after each step, so the smallest result is 1 even if it held
        // before the call. The frame counts expected by the tests include that first step.
        for (int32_t i = 1; i <= limit; ++i) {
            step();
            if (done()) return i;
        }
        return -1;
    }
    // The three markers of `side`, entering at places 0, 1, 2 (marker m at place m).
    void spawnMarkers(int16_t side) {
        // Preset to the number of markers about to enter. The tests take its return to 0 as the
        // sign that all three have arrived.
        gs().choice_busy[side] = 3;
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // carry on with fewer markers.
        for (int16_t m = 0; m < 3; ++m) ASSERT_EQ(effect_4f_spawn(side, m, m, 2, 2), 0);
    }
    // Looks a marker up by its own number in work2[0], which stays the same while its place in
    // work2[4] changes with each rotation. Null means the record was freed, and some tests check
    // for exactly that; the others use the pointer directly.
    static ObjWork* marker(int16_t side, int16_t m) {
        for (ObjWork* e : records(0x4F))
            if (e->side == side && e->work2[0] == m) return e;
        return nullptr;
    }
    // Holds only while slot 2 stands at 512, as SetUp leaves it. A test that moves the slot cannot
    // use this for markers placed afterwards.
    static int16_t placeX(int16_t mode, int16_t side, int16_t place) {
        return int16_t(512 + marker_rows[mode][side][place][0]);
    }
    // No slot term is added, because slot 2 has y 0 in the tests that use this.
    static int16_t placeY(int16_t mode, int16_t side, int16_t place) {
        return marker_rows[mode][side][place][1];
    }
};

// ---- Faces ---------------------------------------------------------------------------------------

TEST_F(SelectEffects, FaceAppearsOnItsCellThenShowsItsStillPicture) {
    // Two rather than one, so that the single decrement expected below ends at 1 and a face
    // counted twice would show up.
    gs().select_faces_left = 2;
    ASSERT_EQ(effect_46_spawn(7), 0);
    ObjWork* e = records(0x46)[0];
    EXPECT_EQ(e->prio, 62);
    EXPECT_EQ(e->act_col, 13);
    // Hidden for the ten frames of its delay.
    for (int32_t i = 0; i < 9; ++i) EXPECT_TRUE(step().draws.empty()) << i;
    const effect_test::FrameCapture shown = step();
    ASSERT_EQ(shown.draws.size(), 1u);
    // Layers and slots all stand at 512, so the cell's x offset is added to that, while its y is
    // used as it is.
    EXPECT_EQ(shown.draws[0].x, 512 + select_cell_pos[7][0]);
    EXPECT_EQ(shown.draws[0].y, select_cell_pos[7][1]);
    // Its appearing animation reaches its loop mark: one face fewer to wait for, the still frame.
    EXPECT_GT(framesUntil([&] { return e->R_No[0] == 2; }, 30), 0);
    EXPECT_EQ(gs().select_faces_left, 1);
    EXPECT_EQ(e->act_col, 0);
    EXPECT_EQ(e->disp_mode, 1);
}

TEST_F(SelectEffects, DisabledFaceIsDimmedButBehavesAlike) {
    struct Case {
        uint8_t set;
        uint8_t enabled;  // the enable byte of set (set < 6 ? set : 0)
        int16_t blend, blend_sub, alpha;
    };
    // A settings set past the table reads set 0.
    const Case cases[] = {{0, 1, 0, 0, 0}, {0, 0, 1, 7, 0x50}, {3, 0, 1, 7, 0x50}, {200, 0, 1, 7, 0x50}};
    // Set 3 is the telling case: only its own byte is 0 while set 0 still holds 1, so a face
    // reading the wrong set would come out undimmed. For set 200 the zero goes into set 0, and the
    // face must pick it up from there.
    for (const Case& c : cases) {
        // Empties the pool so that records(0x46)[0] is the face of this case and not one left from
        // the case before.
        effect_pool_init();
        std::memset(gs().face_enable, 1, sizeof gs().face_enable);
        gs().face_enable[c.set < 6 ? c.set : 0][4] = c.enabled;
        gs().settings_set = c.set;
        gs().select_faces_left = 1;
        ASSERT_EQ(effect_46_spawn(4), 0);
        ObjWork* e = records(0x46)[0];
        EXPECT_EQ(e->blend, c.blend) << int(c.set);
        EXPECT_EQ(e->blend_sub, c.blend_sub);
        EXPECT_EQ(e->alpha, c.alpha);
        // Dimming must not keep the face from counting itself off, or whoever waits for
        // select_faces_left to reach 0 would wait forever.
        EXPECT_GT(framesUntil([&] { return gs().select_faces_left == 0; }, 40), 0);
        EXPECT_EQ(e->R_No[0], 2);
    }
}

TEST_F(SelectEffects, FaceNumbersOutsideTheGridMakeNothing) {
    // -1 and 24 lie just outside the valid range 0-23 at either end.
    for (const int16_t face : {-1, 24, 300}) EXPECT_EQ(effect_46_spawn(face), -1) << face;
    EXPECT_TRUE(records(0x46).empty());
}

TEST_F(SelectEffects, FacesZoomAwayOnceBothSidesOfAVersusGameDecided) {
    struct Case {
        uint8_t versus;
        uint16_t decided0, decided1;
        bool zooms;
    };
    // The second case differs from the first only in the versus flag. In the third, side 1 holds a
    // nonzero value without the 0x8000 bit, which must not count as decided.
    const Case cases[] = {{1, 0x8000, 0x8000, true}, {0, 0x8000, 0x8000, false}, {1, 0x8000, 1, false}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().versus_flag = c.versus;
        // Cleared before the spawn so that the face first reaches its still state; the decision is
        // then given to a face already at rest.
        gs().select_decided[0] = gs().select_decided[1] = 0;
        ASSERT_EQ(effect_46_spawn(3), 0);
        ObjWork* e = records(0x46)[0];
        ASSERT_GT(framesUntil([&] { return e->R_No[0] == 2; }, 40), 0);
        gs().select_decided[0] = c.decided0;
        gs().select_decided[1] = c.decided1;
        // 30 frames' wait, then 63 down to 0 by 8 a frame (8 frames).
        const int32_t hidden = framesUntil([&] { return e->disp_mode == 0; }, 80);
        if (c.zooms) {
            // One step notices the decision, 30 wait and 8 shrink: 55, 47, 39, 31, 23, 15, 7, and
            // the eighth would give -1, where the face hides with its zoom at 0. The limit of 80
            // is well past these 39 steps, so -1 in the other cases means the face really stayed.
            EXPECT_EQ(hidden, 1 + 30 + 8);
            EXPECT_EQ(e->zoom_x, 0);
            EXPECT_EQ(e->zoom_on, 0);
        } else {
            EXPECT_EQ(hidden, -1);
        }
    }
    gs().select_decided[0] = gs().select_decided[1] = 0;
}

TEST_F(SelectEffects, FaceEndsWhenTheScreenCloses) {
    ASSERT_EQ(effect_46_spawn(1), 0);
    // Twelve steps take the face past its ten-frame delay, so the empty frame below comes from the
    // closing and not from a face that had yet to appear.
    run(12);
    gs().flow_marks[0] = 1;
    EXPECT_TRUE(step().draws.empty());
    EXPECT_TRUE(records(0x46).empty());
}

// ---- Choice buttons ---------------------------------------------------------------------------

TEST_F(SelectEffects, ButtonsShowOnceTheMarkersEnteredAndPressInWithTheChoice) {
    // Set by hand because this test spawns no markers; otherwise the anchor is filled when they
    // are spawned.
    gs().choice_anchor[0] = {600, 100};
    // A nonzero count stands for markers still on their way and keeps both buttons undrawn until
    // it is cleared below.
    gs().choice_busy[0] = 1;
    ASSERT_EQ(effect_32_spawn(0, 1, 0), 0);
    ASSERT_EQ(effect_32_spawn(0, 2, 0), 0);
    const auto buttons = records(0x32);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(gs().choice_buttons[0][0], buttons[0]);
    EXPECT_EQ(gs().choice_buttons[0][1], buttons[1]);
    EXPECT_TRUE(step().draws.empty());
    gs().choice_busy[0] = 0;
    effect_test::FrameCapture f = step();
    ASSERT_EQ(f.draws.size(), 2u);
    const int16_t x1 = f.draws[0].x, y1 = f.draws[0].y;
    EXPECT_EQ(x1, 600 + buttons[0]->ofs_x);
    // The lever points at item 1: it presses in, the other stays.
    gs().side_choice[0] = 1;
    pad_word = 1;
    f = step();
    EXPECT_EQ(buttons[0]->R_No[0], 2);
    EXPECT_EQ(buttons[0]->act_col, 28);
    EXPECT_EQ(buttons[1]->act_col, 29);
    // The state and column change in one step, and the shifted position is checked in the draw of
    // the step after: 3 pixels right and 1 up from the resting place.
    f = step();
    EXPECT_EQ(f.draws[0].x, x1 + 3);
    EXPECT_EQ(f.draws[0].y, y1 - 1);
    // The lever lets go: it pops out at the other button's animation position.
    gs().side_choice[0] = 0;
    pad_word = 0;
    step();
    EXPECT_EQ(buttons[0]->R_No[0], 1);
    EXPECT_EQ(buttons[0]->act_col, 27);
    // Taking over the partner's animation position keeps the two buttons in step after one of them
    // was away in its pressed animation. The partner is found through choice_buttons.
    EXPECT_EQ(buttons[0]->anim_pos, buttons[1]->anim_pos);
    f = step();
    EXPECT_EQ(f.draws[0].x, x1);
    EXPECT_EQ(f.draws[0].y, y1);
}

TEST_F(SelectEffects, ButtonsOfOtherModesUseTheirOwnColumnsAndNeverPress) {
    struct Case {
        int16_t item, mode, col, base;
    };
    // Mode 1 draws both items from column 31 and tells them apart by the base, item - 1. Modes 2
    // and 5 use the resting columns of mode 0, 27 for item 1 and 29 for item 2, both with base 0.
    const Case cases[] = {{1, 1, 31, 0}, {2, 1, 31, 1}, {1, 2, 27, 0}, {2, 5, 29, 0}};
    for (const Case& c : cases) {
        effect_pool_init();
        std::memset(gs().choice_buttons, 0, sizeof gs().choice_buttons);
        ASSERT_EQ(effect_32_spawn(1, c.item, c.mode), 0);
        ObjWork* e = records(0x32)[0];
        EXPECT_EQ(e->act_col, c.col);
        EXPECT_EQ(e->work2[2], c.base);
        EXPECT_EQ(gs().choice_buttons[1][c.item - 1], nullptr);
        // The choice names this very item, yet the button has to stay in state 1, since only mode
        // 0 reacts to it.
        gs().side_choice[1] = uint8_t(c.item);
        run(3);
        EXPECT_EQ(e->R_No[0], 1) << c.mode;
    }
    // Items count from 1 and are used as index item - 1, so 0 and 3 are the nearest values that
    // would fall outside the two entries.
    EXPECT_EQ(effect_32_spawn(0, 0, 0), -1);
    EXPECT_EQ(effect_32_spawn(0, 3, 0), -1);
}

TEST_F(SelectEffects, ButtonOfALeavingSideDisappearsOnTheNextFrame) {
    ASSERT_EQ(effect_32_spawn(0, 1, 0), 0);
    run(2);
    ASSERT_EQ(step().draws.size(), 1u);
    // -1 has the 0x8000 bit set, which makes the button vanish at once; the plain 1 of the next
    // test starts a short wait instead.
    gs().side_decided[0] = -1;
    EXPECT_TRUE(step().draws.empty());
    step();
    EXPECT_TRUE(records(0x32).empty());
    // The button withdraws its own entry on leaving, so its partner cannot find a record that has
    // been freed.
    EXPECT_EQ(gs().choice_buttons[0][0], nullptr);
}

TEST_F(SelectEffects, ButtonLeavesFiveFramesAfterItsSideDecided) {
    ASSERT_EQ(effect_32_spawn(1, 2, 0), 0);
    run(2);
    gs().side_decided[1] = 1;
    // Seven steps in all: one to notice the decision, five of waiting and one until the record is
    // gone.
    EXPECT_EQ(framesUntil([] { return records(0x32).empty(); }, 20), 1 + 5 + 1);
}

TEST_F(SelectEffects, ButtonIgnoresAStaleRegistrationOfAnotherEffect) {
    ASSERT_EQ(effect_32_spawn(0, 1, 0), 0);
    ObjWork* e = records(0x32)[0];
    // The other item's entry names a record that another effect now uses.
    ObjWork* other = &gs().effect_pool[effect_alloc(0)];
    other->active = 1;
    other->number = 0x46;
    // A recognisable value: if the button trusted the entry merely because it is not null, it
    // would copy 77 on release.
    other->anim_pos = 77;
    gs().choice_buttons[0][1] = other;
    gs().side_choice[0] = 1;
    pad_word = 1;
    run(3);
    ASSERT_EQ(e->R_No[0], 2);
    gs().side_choice[0] = 0;
    pad_word = 0;
    run(8);
    EXPECT_EQ(e->R_No[0], 1);
    EXPECT_NE(e->anim_pos, 77);
}

// ---- Choice markers and their pictures -------------------------------------------------------

TEST_F(SelectEffects, MarkersEnterToTheirPlacesAndBringTheirPictures) {
    gs().side_char[0] = 5;
    spawnMarkers(0);
    // Checked before any step has run: the spawns themselves must fill the anchor, from the marker
    // that starts at place 0.
    EXPECT_EQ(gs().choice_anchor[0].x, placeX(0, 0, 0));
    EXPECT_EQ(gs().choice_anchor[0].y, placeY(0, 0, 0));
    EXPECT_EQ(gs().picture_shown[0][0], 1);
    EXPECT_EQ(gs().picture_shown[0][1], 0);
    ASSERT_GT(framesUntil([] { return gs().choice_busy[0] == 0; }, 200), 0);
    for (int16_t m = 0; m < 3; ++m) {
        ObjWork* e = marker(0, m);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->R_No[0], 5);
        // Positions are 16.16 fixed point. The shift compares whole pixels, so a leftover fraction
        // from the arc does not matter.
        EXPECT_EQ(e->x >> 16, placeX(0, 0, m)) << m;
        EXPECT_EQ(e->y >> 16, placeY(0, 0, m)) << m;
        EXPECT_EQ(gs().marker_pos[0][m], m);
    }
    EXPECT_EQ(gs().marker_appeared[0], 1);
    // One picture a marker, of the side's character and the marker's number.
    const auto pictures = records(0x50);
    ASSERT_EQ(pictures.size(), 3u);
    for (ObjWork* p : pictures) EXPECT_EQ(p->work2[2], 5 * 3 + p->work2[0]);
    const effect_test::FrameCapture f = step();
    // Only the front marker's picture shows, one step behind its marker.
    std::vector<effect_test::DrawShot> picDraws;
    for (const effect_test::DrawShot& d : f.draws)
        if (d.number == 0x50) picDraws.push_back(d);
    ASSERT_EQ(picDraws.size(), 1u);
    EXPECT_EQ(picDraws[0].x, placeX(0, 0, 0));
    EXPECT_EQ(picDraws[0].prio, 36);
}

// The front marker's picture measures its distance from the markers' screen slot, not from a
// background layer's scroll (the select leaves layer 2's scroll at 0): shown within 192 + 96
// pixels of the slot, hidden past that.
TEST_F(SelectEffects, MarkerPictureShowsNearItsSlotWhateverTheLayersScroll) {
    struct Case {
        int32_t layerScroll, slotX;
        bool shown;
    };
    // The front marker rests at 512 + 88 = 600 and stays there when the slot is moved. A slot at
    // 888 is 288 away, exactly the limit, and still shows the picture; 889 gives 289 and hides it;
    // 112 gives 488 and hides it on the other side. The first two cases differ only in the layer
    // scroll, which must change nothing.
    const Case cases[] = {{0, 512, true},           {512, 512, true},
                          {0, 512 + 88 + 288, true}, {0, 512 + 88 + 289, false},
                          {512, 512 - 400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layerScroll << " " << c.slotX);
        effect_pool_init();
        resetSelectBytes();
        screen_slot_set_pos(2, 512, 0);
        gs().side_char[0] = 5;
        spawnMarkers(0);
        ASSERT_GT(framesUntil([] { return gs().choice_busy[0] == 0; }, 200), 0);
        for (uint32_t n = 0; n < 4; ++n) gs().bg_layer_set[n].scroll_x = c.layerScroll << 16;
        screen_slot_set_pos(2, c.slotX, 0);
        // The picture runs one step behind its marker, so one step is spent before the draws are
        // counted.
        step();
        uint32_t pictures = 0;
        for (const effect_test::DrawShot& d : step().draws) pictures += d.number == 0x50;
        EXPECT_EQ(pictures, c.shown ? 1u : 0u);
    }
}

TEST_F(SelectEffects, LeverChoiceRotatesTheMarkersAndEndsTheChoice) {
    struct Case {
        uint8_t choice;
        int16_t to[3];  // new place of the markers at places 0, 1, 2
    };
    // Choice 1 sends each marker one place on, with the last wrapping to the front; choice 2 sends
    // each one place back. After choice 1 marker 2 is in front, after choice 2 marker 1.
    const Case cases[] = {{1, {1, 2, 0}}, {2, {2, 0, 1}}};
    // Indexed by place, not by marker: a marker takes on the priority of the place it arrives at.
    constexpr int16_t kPrio[3] = {35, 40, 45};
    for (const Case& c : cases) {
        effect_pool_init();
        resetSelectBytes();
        spawnMarkers(0);
        ASSERT_GT(framesUntil([] { return gs().choice_busy[0] == 0; }, 200), 0);
        step();
        gs().side_choice[0] = c.choice;
        // The markers clear the choice byte themselves once the rotation is over, so its return to
        // 0 is the end signal the test waits for.
        ASSERT_GT(framesUntil([] { return gs().side_choice[0] == 0; }, 200), 0);
        EXPECT_EQ(gs().choice_settle[0], 0);
        for (int16_t m = 0; m < 3; ++m) {
            ObjWork* e = marker(0, m);
            EXPECT_EQ(e->work2[4], c.to[m]) << int(c.choice) << " " << m;
            EXPECT_EQ(e->x >> 16, placeX(0, 0, c.to[m]));
            EXPECT_EQ(e->y >> 16, placeY(0, 0, c.to[m]));
            EXPECT_EQ(e->base_prio, kPrio[c.to[m]]);
            EXPECT_EQ(gs().marker_shown[0][m], c.to[m] == 0 ? 1 : 0);
        }
    }
}

TEST_F(SelectEffects, VersusMarkersMoveThreeTimesSlower) {
    int32_t frames[2] = {};
    int32_t speeds[2][3][4] = {};  // per marker: vx, vy, ax, ay as the move starts
    // The same choice is played once in each mode, and the starting speeds are kept so that the
    // two runs can be compared after the loop.
    for (uint8_t v = 0; v < 2; ++v) {
        effect_pool_init();
        resetSelectBytes();
        gs().versus_flag = v;
        spawnMarkers(1);
        ASSERT_GT(framesUntil([] { return gs().choice_busy[1] == 0; }, 600), 0);
        step();
        gs().side_choice[1] = 1;
        // One step lets the markers take up the choice and set their speeds. The frame count below
        // starts after it in both runs, so the comparison stays even.
        step();
        for (int16_t m = 0; m < 3; ++m) {
            const ObjWork* e = marker(1, m);
            speeds[v][m][0] = e->vx;
            speeds[v][m][1] = e->vy;
            speeds[v][m][2] = e->ax;
            speeds[v][m][3] = e->ay;
        }
        frames[v] = framesUntil([] { return gs().side_choice[1] == 0; }, 600);
        ASSERT_GT(frames[v], 0);
        for (int16_t m = 0; m < 3; ++m)
            EXPECT_EQ(marker(1, m)->x >> 16, placeX(v, 1, marker(1, m)->work2[4]));
    }
    for (int16_t m = 0; m < 3; ++m)
        for (int32_t k = 0; k < 4; ++k) {
            if (k != 2) {  // the arcs have no x acceleration
                EXPECT_NE(speeds[0][m][k], 0) << m << " " << k;
            }
            // Integer division drops the fraction toward zero, for negative speeds as well: 100
            // becomes 33 and -100 becomes -33.
            EXPECT_EQ(speeds[1][m][k], speeds[0][m][k] / 3) << m << " " << k;
        }
    // A loose bound in whole numbers: the versus move must take more than one and a half times as
    // long. If the single move took 20 frames, 30 would fail and 31 would pass.
    EXPECT_GT(2 * frames[1], 3 * frames[0]);
}

TEST_F(SelectEffects, MarkersJumpToTheVersusRowsWhenAChallengerJoins) {
    spawnMarkers(0);
    ASSERT_GT(framesUntil([] { return gs().choice_busy[0] == 0; }, 200), 0);
    // Raised only after the markers came to rest in the one-player row, so they have to notice the
    // change of mode on their own.
    gs().versus_flag = 1;
    step();
    // The markers write this value themselves. It lies apart from the lever's 1 and 2 and clears
    // in the same way when the move ends; choice_settle starts at 3, one for each marker.
    EXPECT_EQ(gs().side_choice[0], 4);
    EXPECT_EQ(gs().choice_settle[0], 3);
    ASSERT_GT(framesUntil([] { return gs().side_choice[0] == 0; }, 300), 0);
    for (int16_t m = 0; m < 3; ++m) {
        // work2[1] holds the mode whose row the marker uses. Each marker keeps its place number
        // and changes only the row.
        EXPECT_EQ(marker(0, m)->work2[1], 1);
        EXPECT_EQ(marker(0, m)->x >> 16, placeX(1, 0, m)) << m;
        EXPECT_EQ(marker(0, m)->y >> 16, placeY(1, 0, m)) << m;
    }
}

TEST_F(SelectEffects, DecisionDropsTheFrontMarkerAndGathersTheOthers) {
    spawnMarkers(0);
    ASSERT_GT(framesUntil([] { return gs().choice_busy[0] == 0; }, 200), 0);
    step();
    gs().side_decided[0] = 1;
    step();
    EXPECT_EQ(marker(0, 0)->R_No[0], 7);
    EXPECT_EQ(marker(0, 1)->R_No[0], 6);
    // Only the two markers that are not in front gather, so the count starts at 2 and its return
    // to 0 means both are in.
    EXPECT_EQ(gs().choice_gather[0], 2);
    // The test wrote a plain 1. The 0x8000 bit is added while the front marker drops, which is
    // what tells the rest of the side that its decision is complete.
    ASSERT_GT(framesUntil([] { return (gs().side_decided[0] & 0x8000) != 0; }, 100), 0);
    ASSERT_GT(framesUntil([] { return gs().choice_gather[0] == 0; }, 300), 0);
    // The gathered markers hide, then free themselves with their pictures.
    uint32_t markerDraws = 0;
    for (const effect_test::DrawShot& d : step().draws) markerDraws += d.number == 0x4F;
    // The one marker still drawn is the dropped one; it stays until the screen closes.
    EXPECT_EQ(markerDraws, 1u);
    run(2);
    EXPECT_EQ(marker(0, 1), nullptr);
    EXPECT_EQ(marker(0, 2), nullptr);
    ASSERT_NE(marker(0, 0), nullptr);
    EXPECT_EQ(marker(0, 0)->R_No[0], 8);
    EXPECT_EQ(records(0x50).size(), 1u);
    // The screen closes: the marker hides, then frees itself; its picture ends with it.
    gs().flow_marks[0] = 1;
    run(4);
    EXPECT_EQ(marker(0, 0), nullptr);
    step();
    EXPECT_TRUE(records(0x50).empty());
}

TEST_F(SelectEffects, MarkerArgumentsOutsideTheirRangesMakeNothing) {
    // Marker and start place are refused at their nearest bad values, whereas a bad slot is
    // accepted and replaced, as the last check shows.
    EXPECT_EQ(effect_4f_spawn(0, 3, 0, 1, 2), -1);
    EXPECT_EQ(effect_4f_spawn(0, -1, 0, 1, 2), -1);
    EXPECT_EQ(effect_4f_spawn(0, 0, 3, 1, 2), -1);
    EXPECT_TRUE(records(0x4F).empty());
    // A slot outside the table places on slot 2.
    ASSERT_EQ(effect_4f_spawn(0, 0, 0, 1, 40), 0);
    EXPECT_EQ(records(0x4F)[0]->bg_layer, 3);
}

TEST_F(SelectEffects, PictureOfACharacterPastThePicturesShowsCharacterZero) {
    // A local record rather than one from the pool, because effect_pool_init in the loop would
    // wipe a pooled owner between cases.
    ObjWork owner{};
    owner.active = 1;
    owner.number = 0x62;
    struct Case {
        uint8_t character;
        int16_t side, marker;
        int16_t base;
    };
    // The base is (character + 20 for side 1) * 3 + marker. Character 19 on side 1 with marker 2
    // gives 39 * 3 + 2 = 119, and character 3 on side 0 with marker 1 gives 10. Characters 20 and
    // 255 count as 0, giving 20 * 3 = 60 on side 1 and 2 on side 0.
    const Case cases[] = {{19, 1, 2, (19 + 20) * 3 + 2}, {3, 0, 1, 10}, {20, 1, 0, 60}, {255, 0, 2, 2}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().side_char[c.side] = c.character;
        ASSERT_EQ(effect_50_spawn(&owner, c.side, c.marker, 2), 0);
        EXPECT_EQ(records(0x50)[0]->work2[2], c.base) << int(c.character);
    }
    EXPECT_EQ(effect_50_spawn(&owner, 0, 3, 2), -1);
    EXPECT_EQ(effect_50_spawn(nullptr, 0, 0, 2), -1);
}

TEST_F(SelectEffects, PictureEndsWhenItsOwnerRecordIsTakenByAnotherEffect) {
    ObjWork* owner = &gs().effect_pool[effect_alloc(0)];
    owner->active = 1;
    owner->number = 0x62;
    gs().picture_shown[0][0] = 1;
    ASSERT_EQ(effect_50_spawn(owner, 0, 0, 2), 0);
    step();
    ASSERT_EQ(records(0x50).size(), 1u);
    // The pointer still leads to an active record, so the changed number is the only clue that the
    // owner is gone.
    owner->number = 0x46;  // freed and taken again
    step();
    EXPECT_TRUE(records(0x50).empty());
}

TEST_F(SelectEffects, BetweenMatchPlateBringsItsPicture) {
    gs().side_char[1] = 7;
    gs().screen_part_state[80] = 1;
    gs().screen_part_delay[80] = 1;
    ASSERT_EQ(effect_62_spawn(1, 80, 2, 2), 0);
    ASSERT_EQ(framesUntil([] { return !records(0x50).empty(); }, 5), 2);
    const auto pictures = records(0x50);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->owner, records(0x62)[0]);
    // Character 7 on side 1 with picture 2 gives 27 * 3 + 2 = 83.
    EXPECT_EQ(pictures[0]->work2[2], (7 + 20) * 3 + 2);
    EXPECT_EQ(gs().picture_shown[1][2], 1);
    const effect_test::FrameCapture f = step();
    std::vector<effect_test::DrawShot> plate, picture;
    for (const effect_test::DrawShot& d : f.draws) {
        if (d.number == 0x62) plate.push_back(d);
        if (d.number == 0x50) picture.push_back(d);
    }
    ASSERT_EQ(plate.size(), 1u);
    ASSERT_EQ(picture.size(), 1u);
    EXPECT_EQ(picture[0].x, plate[0].x);
    EXPECT_EQ(picture[0].y, plate[0].y);
}

// ---- Camera moves -------------------------------------------------------------------------------

TEST_F(SelectEffects, CameraProfileZeroEndsExactlyAtItsTargetAfterTenFrames) {
    // The distances to 604 are 92, 204 and -96 pixels, yet all must take ten frames, so the speed
    // has to follow from the distance, in either direction.
    for (const int32_t start : {512, 400, 700}) {
        effect_pool_init();
        screen_slot_set_pos(1, start, 20);
        ASSERT_EQ(effect_5d_spawn(0, 3), 0);
        EXPECT_EQ(gs().select_scroll_busy, 1);
        // Three frames of delay and nine of the ten moving frames; the single step after the check
        // is the tenth.
        run(3 + 9);
        // Nothing in this loop clears the flag directly, so from the second start on this also
        // requires the new move to have taken back the 1 left by the previous one.
        EXPECT_EQ(gs().select_scroll_done, 0);
        step();
        EXPECT_EQ(gs().select_scroll_done, 1) << start;
        EXPECT_EQ(gs().select_scroll_busy, 0);
        // Compared with its fraction, unlike the other profiles. An even split of 92 << 16 over
        // ten frames leaves 2 units over, so the move has to end on the target itself and not on
        // the sum of its steps.
        EXPECT_EQ(gs().screen_slot[1].pos_x, 604 << 16);
        EXPECT_EQ(gs().screen_slot[1].placed_x, 604 << 16);
        EXPECT_EQ(gs().screen_slot[1].pos_y, 36 << 16);
        EXPECT_TRUE(records(0x5D).empty());
    }
}

TEST_F(SelectEffects, CameraProfilesStopAtTheirTargets) {
    struct Case {
        int16_t profile;
        int32_t start_x, start_y;
        int32_t x, y;
    };
    // Profiles 1 and 3 start right of their targets and profile 2 left of its own, so both
    // directions are covered; profile 1 also moves in y, from 40 to 32.
    const Case cases[] = {{1, 800, 40, 604, 32}, {2, 300, 0, 508, 0}, {3, 700, 0, 304, 0}};
    for (const Case& c : cases) {
        effect_pool_init();
        // A 1 left from the previous profile could end the wait below on its first step, before
        // the camera has arrived.
        gs().select_scroll_done = 0;
        screen_slot_set_pos(1, c.start_x, c.start_y);
        ASSERT_EQ(effect_5d_spawn(c.profile, 0), 0);
        ASSERT_GT(framesUntil([] { return gs().select_scroll_done == 1; }, 200), 0) << c.profile;
        EXPECT_EQ(gs().screen_slot[1].pos_x >> 16, c.x) << c.profile;
        EXPECT_EQ(gs().screen_slot[1].placed_x >> 16, c.x);
        EXPECT_EQ(gs().screen_slot[1].pos_y >> 16, c.y);
        EXPECT_TRUE(records(0x5D).empty());
    }
    // -1 and 4 are the nearest values outside profiles 0-3.
    for (const int16_t bad : {-1, 4, 0x80}) EXPECT_EQ(effect_5d_spawn(bad, 0), -1) << bad;
}

}  // namespace
