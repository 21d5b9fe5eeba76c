// Part layers (effect 0x01): the spawn and its index words, the request word followed frame by
// frame (rows, durations, next rows, restart, hide), the owner's place, facing, flips, priority,
// visibility and colours, the hold and frozen frames, the end when superseded, rows outside the
// table.
#include "game/logic/effects/part_layers.h"

#include <cstring>
#include <vector>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;
using effect_test::FrameShot;

// One 16-byte part-frame row.
struct RowSpec {
    // The tests' brace lists fill these by position, so the order here must match them. An empty
    // list gives a one-frame row with sprite 0, which draws nothing.
    int16_t dx = 0, dy = 0;
    uint8_t palette = 0, attr = 0;
    int8_t side = 0;
    uint8_t flip = 0, duration = 1, visibility = 1;
    int16_t group = 0, next = 0, sprite = 0;
};

// Low byte first, as the routine reads words: -6 is stored as fa ff.
void put16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint16_t(v) >> 8);
}

// Player 0 owns the layers under test and player 1 serves as the opponent. The row table and the
// four request words belong to the fixture, and the players' tables point into them.
class PartLayers : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.disp_mode = 1;
            // Group and base attribute differ between the players (3 and 0x20 against 4 and 0x30),
            // so a value copied from the wrong one shows up.
            p.gfx_group = int16_t(3 + s);
            p.base_attr = uint16_t(0x20 + 0x10 * s);
            p.attr_flags = 0x4200;
            // Any character but 0 keeps layer 0 on the row asked for when the owner turns.
            p.char_id = 1;
        }
        owner().disp_x = 100;
        owner().disp_y = 40;
        owner().prio = 30;
        // Rows 1 to 3 make a loop of five frames (2 + 2 + 1). Rows 5 to 7 name themselves as next,
        // so they stay up however long a test runs.
        setRows({
            {},                                                     // 0 unused
            {10, 5, 0, 0, 0, 0, 2, 1, 0, 0, 101},                   // 1
            {10, 5, 0, 0, 0, 0, 2, 1, 0, 0, 102},                   // 2
            {10, 5, 0, 0, 0, 0, 1, 1, 0, 1, 103},                   // 3: back to 1
            {10, 5, 0, 0, 0, 0, 3, 1, 0, 0, 0},                     // 4: nothing drawn
            {-6, 8, 1, 3, 2, 4, 4, 11, 1, 5, 105},                  // 5: behind, combined flips
            {0, 0, 5, 4, 0, 0, 4, 2, 0, 6, 106},                    // 6
            {0, 0, 0, 0, 0, 0, 4, 11, 0, 7, 107},                   // 7
        });
        std::memset(mRequest, 0, sizeof mRequest);
        // Layers 0 and 1 read the first pair and 2 and 3 the second. With the pairs side by side,
        // layer n's word lies at byte 2 x n, which request() relies on.
        owner().tables[kTabPairA] = mRequest;
        owner().tables[kTabPairB] = mRequest + 4;
    }
    void TearDown() override {
        // The region covers mRows, which is destroyed with the fixture, so it is dropped while the
        // bytes still exist.
        anim_regions_clear();
        FighterFxTest::TearDown();
    }

    PlayerWork& owner() { return gs().player_work[0]; }
    void setRows(const std::vector<RowSpec>& rows) {
        mRows.assign(rows.size() * 16 + 16, 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            uint8_t* p = mRows.data() + 16 * i;
            const RowSpec& r = rows[i];
            put16(p, r.dx);
            put16(p + 2, r.dy);
            p[4] = r.palette;
            p[5] = r.attr;
            p[6] = uint8_t(r.side);
            p[7] = r.flip;
            p[8] = r.duration;
            p[9] = r.visibility;
            put16(p + 10, r.group);
            put16(p + 12, r.next);
            put16(p + 14, r.sprite);
        }
        // Shrinking a vector does not move its data, so the region added next starts at the same
        // bytes and ends exactly after the last row. The row after the last must lie outside it
        // for the out-of-table test.
        mRows.resize(rows.size() * 16);
        // The assign above may have moved the rows, so a region from an earlier table has to go
        // before the new one is added.
        anim_regions_clear();
        anim_region_add(mRows.data(), mRows.size());
        for (PlayerWork& p : gs().player_work) p.tables[kTabPartFrames] = mRows.data();
    }
    void request(int layer, int16_t row) { put16(mRequest + 2 * layer, row); }
    // The part drawn this frame (sprite 0 when none).
    static uint16_t spriteOf(const FrameShot& shot) {
        const auto d = drawsOf(shot, 0x01);
        return d.empty() ? 0 : d[0].sprite;
    }
    // Looks the record up by the owner's index word, so after a second spawn on the layer this is
    // the newer record.
    ObjWork* layerRecord(int layer) { return &gs().effect_pool[owner().part_no[layer]]; }

    std::vector<uint8_t> mRows;
    uint8_t mRequest[8];
};

TEST_F(PartLayers, SpawnWritesTheIndexWordsAndOwnerFields) {
    owner().bg_layer = 3;
    owner().blink_phase = 0;
    // Spawns by effect number, where the other tests call effect_01_spawn directly.
    for (int16_t layer = 0; layer < 4; ++layer) ASSERT_EQ(effect_spawn(0x01, &owner(), layer), 0);
    const auto recs = records(1, 0x01);
    ASSERT_EQ(recs.size(), 4u);
    for (int layer = 0; layer < 4; ++layer) {
        const ObjWork* e = recs[size_t(layer)];
        EXPECT_EQ(e->sub_kind, layer);
        EXPECT_EQ(e->kind, kKindPart);
        EXPECT_EQ(e->owner, &owner());
        EXPECT_EQ(e->owner_kind, kKindPlayer);
        EXPECT_EQ(e->side, 0);
        EXPECT_EQ(e->bg_layer, 3);
        EXPECT_EQ(e->gfx_group, 3);
        // The routine compares these two on each following run; a mismatch would end the layer on
        // its first frame after set-up.
        EXPECT_EQ(owner().part_no[layer], e->own_no);
    }
    EXPECT_EQ(effect_01_spawn(&owner(), 4), -1);
    EXPECT_EQ(effect_01_spawn(nullptr, 0), -1);
}

TEST_F(PartLayers, FullPoolSpawnsNothing) {
    // Filled through another layer than the part's own: the records are shared, so none is left
    // for layer 1 either.
    while (effect_alloc(5) >= 0) {
    }
    // A known value beforehand shows that the failed spawn does not touch the index word.
    owner().part_no[2] = -1;
    EXPECT_EQ(effect_01_spawn(&owner(), 2), -1);
    EXPECT_EQ(owner().part_no[2], -1);
}

TEST_F(PartLayers, RequestPlaysRowsByDurationAndNextRow) {
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    EXPECT_EQ(spriteOf(step(1)), 0);  // the first frame draws nothing
    request(0, 1);
    std::vector<uint16_t> sprites;
    for (int f = 0; f < 9; ++f) sprites.push_back(spriteOf(step(1)));
    // Rows 1 and 2 have next 0 and go on to the following row; row 3 lasts one frame and names row
    // 1, which starts the loop again.
    EXPECT_EQ(sprites, (std::vector<uint16_t>{101, 101, 102, 102, 103, 101, 101, 102, 102}));
}

TEST_F(PartLayers, NewRequestRestartsZeroHidesButKeepsTheRecord) {
    ASSERT_EQ(effect_01_spawn(&owner(), 1), 0);
    step(1);
    request(1, 1);
    step(1);
    step(1);
    EXPECT_EQ(spriteOf(step(1)), 102);
    // Row 2 still has a frame to run, so a sprite of 107 on the next step shows that a new request
    // does not wait for the countdown.
    request(1, 7);
    EXPECT_EQ(spriteOf(step(1)), 107);  // at once
    request(1, 0);
    EXPECT_EQ(spriteOf(step(1)), 0);
    // A request of 0 only skips the drawing; the record stays in the pool, ready for the next
    // request.
    EXPECT_EQ(records(1, 0x01).size(), 1u);
    request(1, 1);
    EXPECT_EQ(spriteOf(step(1)), 101);  // from its first frame again
}

TEST_F(PartLayers, FollowsTheOwnerPlaceAndFacing) {
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    step(1);
    request(0, 1);
    FrameShot shot = step(1);
    ASSERT_EQ(drawsOf(shot, 0x01).size(), 1u);
    // Row 1 adds 10 and 5 to the owner's 100 and 40. With the owner facing the other way the x
    // offset is taken off instead, 200 - 10 = 190.
    EXPECT_EQ(drawsOf(shot, 0x01)[0].x, 110);
    EXPECT_EQ(drawsOf(shot, 0x01)[0].y, 45);
    EXPECT_EQ(drawsOf(shot, 0x01)[0].prio, 32);  // in front by 2 for layer 0
    owner().disp_x = 200;
    owner().facing = 1;
    shot = step(1);
    EXPECT_EQ(drawsOf(shot, 0x01)[0].x, 190);
    EXPECT_EQ(layerRecord(0)->facing, 1);
}

struct FlipCase {
    const char* name;
    uint8_t owner_flip;
    uint8_t owner_facing;
    uint8_t want_facing, want_flip;
    int16_t want_x, want_y;
};

// A part facing 0 stands at 100 - 6 = 94, one facing 1 at 100 + 6 = 106. In the last case the
// owner's facing and its mirror flip cancel out, so the part is back at 94 with its flip bit still
// set.
TEST_F(PartLayers, CombinedFlipsMirrorThePart) {
    // Row 5: dx -6, dy 8, flip bits 0 with bit 2 (combine), behind the owner.
    const FlipCase cases[] = {
        {"no owner flip", 0, 0, 0, 0, 94, 48},
        {"owner mirrored: facing inverted", 1, 0, 1, 1, 106, 48},
        {"owner upside down: y mirrored", 2, 0, 0, 2, 94, 32},
        {"facing owner mirrored", 1, 1, 0, 1, 94, 48},
    };
    for (const FlipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the pool between cases, so a part from the case before cannot be the first one
        // drawn.
        effect_free_all();
        effect_pool_init();
        owner().frame_flip = c.owner_flip;
        owner().facing = c.owner_facing;
        ASSERT_EQ(effect_01_spawn(&owner(), 2), 0);
        // The word still holds row 5 from the case before; clearing it lets each case start from
        // no request.
        request(2, 0);
        step(1);
        request(2, 5);
        const FrameShot shot = step(1);
        ASSERT_EQ(drawsOf(shot, 0x01).size(), 1u);
        EXPECT_EQ(drawsOf(shot, 0x01)[0].x, c.want_x);
        EXPECT_EQ(drawsOf(shot, 0x01)[0].y, c.want_y);
        EXPECT_EQ(drawsOf(shot, 0x01)[0].prio, 30 - 6);  // behind by 2 x 2 + 2 for layer 2
        EXPECT_EQ(layerRecord(2)->facing, c.want_facing);
        EXPECT_EQ(layerRecord(2)->frame_flip, c.want_flip);
    }
}

struct VisCase {
    int16_t row;
    uint8_t owner_visible;
    uint8_t want;
};

TEST_F(PartLayers, VisibilityTypes) {
    // Nine frames a row keep the part on the row under test. Type 7 has no rule of its own and
    // takes the owner's value, where types 1 and 2 give their own number whenever the owner is
    // shown.
    setRows({{},
             {0, 0, 0, 0, 0, 0, 9, 1, 0, 0, 101},
             {0, 0, 0, 0, 0, 0, 9, 2, 0, 0, 102},
             {0, 0, 0, 0, 0, 0, 9, 11, 0, 0, 103},
             {0, 0, 0, 0, 0, 0, 9, 12, 0, 0, 104},
             {0, 0, 0, 0, 0, 0, 9, 7, 0, 0, 105}});
    const VisCase cases[] = {{1, 2, 1}, {1, 0, 0}, {2, 1, 2}, {2, 0, 0}, {3, 0, 1},
                             {4, 0, 2}, {5, 2, 2}, {5, 0, 0}};
    for (const VisCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " owner " << int(c.owner_visible));
        effect_free_all();
        effect_pool_init();
        owner().disp_mode = c.owner_visible;
        ASSERT_EQ(effect_01_spawn(&owner(), 3), 0);
        request(3, 0);
        step(1);
        request(3, c.row);
        step(1);
        // Taken from the record and not from the draws, so a wanted 0 can be checked in the same
        // way.
        EXPECT_EQ(layerRecord(3)->disp_mode, c.want);
    }
}

TEST_F(PartLayers, PaletteAndAttributeSelects) {
    owner().attr_flags = 0x4200;
    owner().attr_over1 = 0x11;
    // Set apart from the owner's 0x20, so the palette 1 row below shows whose attribute was taken;
    // this needs player 1 to be the owner's target.
    gs().player_work[1].base_attr = 0x77;
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    step(1);
    request(0, 1);  // palette 0, attribute 0: the owner's, overrides followed
    step(1);
    EXPECT_EQ(layerRecord(0)->base_attr, owner().base_attr);
    EXPECT_EQ(layerRecord(0)->attr_flags, 0x4200);
    EXPECT_EQ(layerRecord(0)->attr_over1, 0x11);
    // Changed with no new request: with attribute 0 the owner's words are copied on every drawn
    // frame, not just when the row loads.
    owner().attr_over1 = 0x22;
    step(1);
    EXPECT_EQ(layerRecord(0)->attr_over1, 0x22);
    request(0, 5);  // palette 1: the opponent's; attribute 3: entry 5 (0x2000) unchanged
    step(1);
    EXPECT_EQ(layerRecord(0)->base_attr, 0x77);
    EXPECT_EQ(layerRecord(0)->attr_flags, 8192);
    // A row with its own attribute clears the overrides at load and the per-frame copy is skipped,
    // so the owner's 0x22 does not come through.
    EXPECT_EQ(layerRecord(0)->attr_over1, 0);
    EXPECT_EQ(layerRecord(0)->gfx_group, 14);  // the row's group flag
    request(0, 6);  // palette 5: entry 5; attribute 4: entry 6 (4) added to the owner's
    step(1);
    EXPECT_EQ(layerRecord(0)->base_attr, 8192);
    EXPECT_EQ(layerRecord(0)->attr_flags, 0x4204);
    // Row 6 has group 0, so the part goes back from 14 to the owner's group; nothing of row 5's
    // choice lingers.
    EXPECT_EQ(layerRecord(0)->gfx_group, 3);
}

TEST_F(PartLayers, HoldStopsTheFramesButThePartFollows) {
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    step(1);
    request(0, 1);
    step(1);
    owner().hold = 2;
    for (int f = 0; f < 5; ++f) EXPECT_EQ(spriteOf(step(1)), 101);
    owner().disp_x = 150;
    // The hold stops the countdown but not the placement: 150 + 10.
    EXPECT_EQ(drawsOf(step(1), 0x01)[0].x, 160);
    owner().hold = 0;
    // The row loaded with a countdown of 2 and the held frames used none of it, so one more frame
    // of 101 comes before 102.
    EXPECT_EQ(spriteOf(step(1)), 101);
    EXPECT_EQ(spriteOf(step(1)), 102);
}

TEST_F(PartLayers, FrozenFramesKeepPlaceAndFrameButDraw) {
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    step(1);
    request(0, 1);
    step(1);
    gs().play_stop = 1;
    owner().disp_x = 150;
    for (int f = 0; f < 4; ++f) {
        const FrameShot shot = step(1);
        ASSERT_EQ(drawsOf(shot, 0x01).size(), 1u);
        EXPECT_EQ(drawsOf(shot, 0x01)[0].sprite, 101);
        // The owner already stands at 150, but a frozen frame skips the placement and draws from
        // the old 100 + 10.
        EXPECT_EQ(drawsOf(shot, 0x01)[0].x, 110);
    }
    gs().play_stop = 0;
    // The first running frame catches up with the owner at once, 150 + 10.
    EXPECT_EQ(drawsOf(step(1), 0x01)[0].x, 160);
}

TEST_F(PartLayers, SpriteZeroRowDrawsNothingAndKeepsThePlace) {
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    step(1);
    request(0, 1);
    step(1);
    request(0, 4);
    owner().disp_x = 170;
    EXPECT_TRUE(drawsOf(step(1), 0x01).empty());
    // Placement is skipped for a row without a sprite, so the record keeps 100 + 10 although the
    // owner has moved to 170.
    EXPECT_EQ(layerRecord(0)->disp_x, 110);
}

// Both layers ask for row 1 while the owner faces 1; only layer 0 moves on to the second row of
// the pair.
TEST_F(PartLayers, CharacterZeroTakesTheOtherFacingsRow) {
    owner().char_id = 0;
    owner().facing = 1;
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    ASSERT_EQ(effect_01_spawn(&owner(), 1), 0);
    step(1);
    request(0, 1);
    request(1, 1);
    const FrameShot shot = step(1);
    const auto d = drawsOf(shot, 0x01);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].sprite, 102);  // layer 0: row 2
    EXPECT_EQ(d[1].sprite, 101);  // other layers: the row itself
}

TEST_F(PartLayers, RowsOutsideTheTableDrawNothing) {
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    step(1);
    // The table has rows 0 to 7, so 8 is the first one past it; -3 is refused by its sign before
    // an offset is worked out.
    for (int16_t r : {8, 100, 32767, -3}) {
        request(0, r);
        EXPECT_TRUE(drawsOf(step(1), 0x01).empty()) << r;
        // The second frame checks that the row is not stepped on: a countdown running from -3
        // would climb towards the real rows.
        EXPECT_TRUE(drawsOf(step(1), 0x01).empty()) << r;
    }
    request(0, 1);
    EXPECT_EQ(spriteOf(step(1)), 101);
}

TEST_F(PartLayers, SupersededOrEndedLayersFreeThemselves) {
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);
    step(1);
    request(0, 1);
    step(1);
    ASSERT_EQ(effect_01_spawn(&owner(), 0), 0);  // a new set-up names another record
    // Ending takes two runs: in the first the old record sees the other index and leaves its
    // following state, in the second it is freed. The new record uses the first run for its
    // set-up.
    step(1);
    step(1);
    const auto recs = records(1, 0x01);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]->own_no, owner().part_no[0]);
    // An end request takes the same two runs, though the index word still names this record.
    recs[0]->end_req = 1;
    step(1);
    step(1);
    EXPECT_TRUE(records(1, 0x01).empty());
}

}  // namespace
