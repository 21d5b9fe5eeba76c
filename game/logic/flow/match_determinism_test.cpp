// A whole two-person match in the game area, twice in one process from power-on: coins, starts,
// the join at the select, the characters, the intro, a round won by a knock-out and one won on
// time, the match's end and result, 2P's name entry, 1P's play to its end against the computer
// and its name entry, and the attract loop again. The first run's pads follow the game; what it
// pressed becomes a frame-indexed script that the second run plays. The game's state is hashed
// after every frame (flow bytes, player records, effect pool, random streams, the frame's draw
// list and sound requests) and the two runs must agree frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/host/game_bridge.h"
#include "game/host/host_play.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/fight_script_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/name_entry.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/runtime_area_test_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/state/game_state.h"
#include "platform/desktop/input_script.h"

namespace {

// The bridge of these runs: the pads and coins the driver sets, the operator's settings, and the
// card session's answers to the play states as the platform bridge gives them offline, on the
// frame the game asks.
class MdBridge final : public GameBridge {
public:
    MdBridge() {
        mIOReady = 1;
        mCardClientReady = 1;
    }
    void set(uint32_t pad0, uint32_t pad1, uint8_t coins) {
        mPad[0] = pad0;
        mPad[1] = pad1;
        for (uint32_t s = 0; s < 2; ++s)
            if (coins & (1u << s)) {
                ++mCoin[s].coins;
                mCoin[s].credits = mCoin[s].coins;
                mCoin[s].coinEvent = 1;
            }
    }
    // The card session of one frame over the play bytes.
    void answer() {
        if (!mPlay) return;
        HostPlayBlock& play = *mPlay;
        for (HostPlaySide& side : play.side)
            if (side.playState == kPlaySideEnded || side.playState == kPlayAllEnded)
                side.playState = kPlayNone;
        if (play.hostPlayPhase == 0 || play.hostPlayPhase > 3) return;
        if (play.hostPlayPhase == 1) play.hostPlayPhase = 2;
        bool counted = false, waiting = false;
        for (HostPlaySide& side : play.side) {
            if (side.playState == kPlayEntered) side.playState = kPlayCardBegun;
            if (side.playState == kPlayChosen) side.playState = kPlayCounted;
            counted |= side.playState == kPlayCounted;
            waiting |= side.playState == kPlayCardBegun;
        }
        if (counted && !waiting && play.hostPlayPhase == 3) play.hostPlayPhase = 0;
    }

    uint32_t getPadWord(uint32_t side) override { return side < 2 ? mPad[side] : 0; }
    void useCredits(uint32_t side, int32_t n) override {
        if (side > 1 || n <= 0) return;
        spendCoins(mCoin[side], uint32_t(n));
        mCoin[side].credits = mCoin[side].coins;
    }
    int32_t getSettingValue(SettingKind kind, uint32_t index) override {
        // One coin a credit, a chute a side, master volume 50, attract sound and continues on;
        // the game words: the round clock at its slowest (the knock-out needs the time), one
        // round to win against the computer, two in a versus match, no bonus game.
        static constexpr int32_t kSystem[16] = {0, 0, 0, 1, 50, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
        static constexpr int32_t kGame[8] = {0, 2, 0, 0, 1, 1, 0, 0};
        switch (kind) {
            case kCoinCredit:
                return 1;
            case kSystemWord:
                return index < 16 ? kSystem[index] : 0;
            case kGameWord:
                return index < 8 ? kGame[index] : 0;
        }
        return 0;
    }
    void startUnits(HostPlayBlock* play) override { mPlay = play; }

private:
    uint32_t mPad[2] = {};
    HostPlayBlock* mPlay = nullptr;
};

// One frame of the script: each side's raw pad word and the coins inserted (bit per side).
struct MdInput {
    uint32_t pad[2];
    uint8_t coins;
};

// The state hashed after each frame, as named ranges; words that point into the run's own
// data image, host block or game state are hashed as offsets, so two runs over different
// allocations agree. The ranges are named in the state current when the hasher is made and read
// in the state current when a frame is hashed (each run is a game of its own).
class MdState {
public:
    MdState() {
#define MD_RANGE(x) add(#x, &(x), sizeof(x))
        // Flow bytes.
        MD_RANGE(gs().task_slot), MD_RANGE(gs().G_No), MD_RANGE(gs().E_No), MD_RANGE(gs().D_No),
            MD_RANGE(gs().frame_counter);
        MD_RANGE(gs().blink_clock), MD_RANGE(gs().game_on), MD_RANGE(gs().versus_flag),
            MD_RANGE(gs().side_human);
        MD_RANGE(gs().side_entry_status), MD_RANGE(gs().side_end), MD_RANGE(gs().demo_flag),
            MD_RANGE(gs().pause_byte);
        MD_RANGE(gs().round_suspend), MD_RANGE(gs().round_over), MD_RANGE(gs().entry_state),
            MD_RANGE(gs().continue_count);
        MD_RANGE(gs().select_side), MD_RANGE(gs().select_row), MD_RANGE(gs().select_col),
            MD_RANGE(gs().select_timer);
        MD_RANGE(gs().select_main_step), MD_RANGE(gs().select_opening_step),
            MD_RANGE(gs().side_char);
        MD_RANGE(gs().stage_no), MD_RANGE(gs().cpu_rank), MD_RANGE(gs().score_work),
            MD_RANGE(gs().settings_block);
        MD_RANGE(gs().settings_set), MD_RANGE(gs().working_records), MD_RANGE(gs().name_entry_work);
        MD_RANGE(gs().name_entry_name), MD_RANGE(gs().round_flow_no), MD_RANGE(gs().round_count);
        MD_RANGE(gs().round_wins), MD_RANGE(gs().round_timer), MD_RANGE(gs().pl_phase),
            MD_RANGE(gs().ko_happened);
        MD_RANGE(gs().play_stop), MD_RANGE(gs().round_winner), MD_RANGE(gs().p1sw),
            MD_RANGE(gs().p2sw);
        MD_RANGE(gs().win_streak), MD_RANGE(gs().grade_stats), MD_RANGE(gs().screen_dim),
            MD_RANGE(gs().screen_slot);
        MD_RANGE(gs().screen_part_state), MD_RANGE(gs().screen_part_delay),
            MD_RANGE(gs().screen_part_variant);
        // Player records.
        MD_RANGE(gs().player_work[0]), MD_RANGE(gs().player_work[1]), MD_RANGE(gs().stun_work);
        MD_RANGE(gs().side_rec), MD_RANGE(gs().bonus_rec), MD_RANGE(gs().cmd_work);
        // The effect pool's lists (the records in use follow, one range each).
        MD_RANGE(gs().effect_free_stack), MD_RANGE(gs().effect_free_count),
            MD_RANGE(gs().effect_layer_head);
        MD_RANGE(gs().effect_layer_tail), MD_RANGE(gs().effect_layer_frame);
        // Random streams.
        MD_RANGE(gs().random_index_64), MD_RANGE(gs().random_index_128),
            MD_RANGE(gs().random_index_64b);
        MD_RANGE(gs().cpu_random_index_128), MD_RANGE(gs().cpu_random_index_64);
        MD_RANGE(gs().cpu_random_index_32), MD_RANGE(gs().cpu_random_index_16),
            MD_RANGE(gs().play_mode);
#undef MD_RANGE
        mFixed = mRanges.size();
        for (int16_t i = 0; i < kEffectRecords; ++i)
            add("effect_pool[" + std::to_string(i) + "]", &gs().effect_pool[i],
                sizeof gs().effect_pool[i]);
        add("draw list", nullptr, 0);
        add("sound requests", nullptr, 0);
        add("play bytes", nullptr, 0);
    }

    size_t size() const {
        return mRanges.size();
    }
    const std::string& name(size_t i) const {
        return mRanges[i].name;
    }

    // The hash of every range after a frame, appended to `out`.
    void hash(const GameHostIo& io, std::vector<uint64_t>& out) {
        mLow = mHigh = 0;
        for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
            const auto b = reinterpret_cast<uintptr_t>(io.file_image_table[i]);
            if (!b) continue;
            mLow = mLow ? std::min(mLow, b) : b;
            mHigh = std::max(mHigh, b + io.file_size[i]);
        }
        mIoLow = reinterpret_cast<uintptr_t>(&io);
        const auto* state = reinterpret_cast<const uint8_t*>(&gs());
        mStateLow = reinterpret_cast<uintptr_t>(state);
        size_t i = 0;
        for (; i < mFixed; ++i) out.push_back(bytes(state + mRanges[i].offset, mRanges[i].size));
        for (int16_t e = 0; e < kEffectRecords; ++e, ++i)
            out.push_back(gs().effect_pool[e].active
                              ? bytes(&gs().effect_pool[e], sizeof gs().effect_pool[e])
                              : 0);
        const DrawCmdList& list = io.draw;
        uint64_t h = list.draw_cmd_count;
        // A command's words past the texture are the screen unit's work area; its texture word
        // (texture and palette slot) is hashed as it stands: the same boot fills the same slots.
        for (uint32_t c = 0; c < std::min(list.draw_cmd_count, kDrawCmdMax); ++c)
            h = mix(h, bytes(&list.draw_cmd[c], offsetof(DrawCmd, work)));
        out.push_back(h);
        out.push_back(bytes(&io.sound, sizeof io.sound));
        out.push_back(bytes(&io.play, sizeof io.play));
    }

private:
    struct Range {
        std::string name;
        size_t offset;  // in the game state
        size_t size;
    };
    void add(std::string name, const void* at, size_t size) {
        const size_t offset =
            at ? size_t(static_cast<const uint8_t*>(at) - reinterpret_cast<const uint8_t*>(&gs()))
               : 0;
        mRanges.push_back({std::move(name), offset, size});
    }
    static uint64_t mix(uint64_t h, uint64_t w) {
        h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return h * 0xFF51AFD7ED558CCDull;
    }
    uint64_t bytes(const void* at, size_t size) const {
        const auto* p = static_cast<const uint8_t*>(at);
        uint64_t h = size;
        size_t k = 0;
        for (; k + 8 <= size; k += 8) {
            uint64_t w;
            std::memcpy(&w, p + k, 8);
            if (w >= mLow && w <= mHigh)
                w = (w - mLow) ^ 0xDA7A000000000000ull;
            else if (w >= mIoLow && w < mIoLow + sizeof(GameHostIo))
                w = (w - mIoLow) ^ 0x1010000000000000ull;
            else if (w >= mStateLow && w < mStateLow + sizeof(GameState))
                w = (w - mStateLow) ^ 0x57A7E00000000000ull;
            h = mix(h, w);
        }
        for (; k < size; ++k) h = mix(h, p[k]);
        return h;
    }

    std::vector<Range> mRanges;
    size_t mFixed = 0;
    uintptr_t mLow = 0, mHigh = 0, mIoLow = 0, mStateLow = 0;
};

// What one run showed.
struct MdRecord {
    std::vector<uint64_t> hashes;  // the state's ranges, frame after frame
    uint32_t frames = 0;           // frames run
    uint32_t attractAgain = 0;     // the frame the attract loop came back after the play
    bool joined = false;           // both sides human in a versus match
    bool knockOut = false;         // the versus match's first round by a knock-out
    bool timeOut = false;          // its second round by the clock
    uint8_t versusWins[2] = {};    // round wins when the versus match ended
    bool resultShown = false;      // the host was told to show the result
    bool named[2] = {};            // each side's name entry ran
    uint8_t names[2][3] = {};      // the names the entries stored (glyph codes)
};

// The names the scripted players enter: letter codes (0 is A).
constexpr uint16_t kMdNames[2][3] = {{2, 0, 1}, {3, 4, 4}};  // "CAB", "DEE"
constexpr uint16_t kMdLP = 0x0010, kMdHK = 0x0400, kMdRight = 0x0008;
constexpr int16_t kMdFull = 160;

class MatchDeterminism : public ::testing::Test {
protected:
    void SetUp() override { flow_test::keepFlowBytes(mKeeper); }
    // The runs leave a played game's state: the tests after this one meet the power-on state
    // (and the kept flow bytes as they were).
    void TearDown() override {
        game_power_on();
        mKeeper.restore();
    }

    // One run from power-on. With an empty `script` the pads follow the game (and what they
    // pressed is appended to `script`), otherwise the script's frames are played.
    MdRecord run(std::vector<MdInput>& script) {
        MdRecord rec;
        const bool follow = script.empty();
        MdBridge bridge;
        GameBridge::setCurrent(&bridge);
        runtime_test::AreaRun area;
        std::string error;
        if (!area.prepare(
                &RuntimeGameLogic::create, [] {}, &error)) {
            ADD_FAILURE() << error;
            return rec;
        }
        area.area->start();
        const GameHostIo& io = area.area->logic().io();
        const uint32_t start = InputScript::switchBit("start");
        uint32_t fightFrames = 0;
        bool played = false;
        const uint32_t limit = follow ? kFrameLimit : uint32_t(script.size());
        for (uint32_t f = 0; f < limit; ++f) {
            const bool versus =
                gs().versus_flag && gs().player_work[0].human && gs().player_work[1].human;
            const bool fight = gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kFight;
            fightFrames =
                fight && gs().round_flow_no[0] == round_phase::kFight && gs().pl_phase == 1
                    ? fightFrames + 1
                    : 0;
            MdInput in{};
            if (!follow) {
                in = script[f];
            } else {
                in.coins = f == 60 ? 1 : f == 62 ? 2 : 0;
                const bool tap = f % 20 < 2;
                if ((gs().G_No[0] == 1 ||
                     (gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kTitle)) &&
                    f > 100 && tap)
                    in.pad[0] = start;
                if (gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kSelect && tap) {
                    if (!gs().player_work[1].human && f % 40 < 2) in.pad[1] = start;
                    if (f % 40 >= 20) in.pad[1] = flow_test::rawWord(kMdLP);
                    const int8_t row = gs().select_row[0], col = gs().select_col[0];
                    const bool thrower =
                        row >= 0 && row < int8_t(kSelectLines) && col >= 0 &&
                        col < int8_t(kSelectPlaces) &&
                        fight_script::projectileMotion(select_grid_master[row][col]) >= 0;
                    in.pad[0] = flow_test::rawWord(
                        gs().select_side[0].step == 2 && !thrower ? kMdRight : kMdLP);
                }
                // 1P walks in and strikes in the versus match's first round, strikes once in the
                // second and then both wait for the clock; against the computer 1P jabs from where
                // it stands and wins each match on time.
                if (fightFrames > 0 && versus &&
                    (gs().round_count == 0 || gs().player_work[1].vitality == kMdFull)) {
                    const int32_t gap = (gs().player_work[1].x - gs().player_work[0].x) >> 16;
                    // A pushed opponent may stop 32 pixels off: kick from there.
                    in.pad[0] = flow_test::rawWord(gap > 36               ? kMdRight
                                                   : fightFrames % 16 < 2 ? kMdHK
                                                                          : 0);
                }
                if (fightFrames > 0 && !gs().player_work[1].human && fightFrames % 16 < 2)
                    in.pad[0] = flow_test::rawWord(kMdLP);
                for (uint32_t s = 0; s < 2; ++s)
                    if (gs().entry_state[s].state == 2 && gs().entry_state[s].sub == 2)
                        in.pad[s] = flow_test::nameEntryPad(s, f, kMdNames[s]);
                script.push_back(in);
            }
            for (uint32_t s = 0; s < 2; ++s)
                rec.named[s] |= gs().entry_state[s].state == 2 && gs().entry_state[s].sub == 2 &&
                                gs().name_entry_begun[s];
            bridge.set(in.pad[0], in.pad[1], in.coins);
            bridge.answer();
            area.frame();
            mState.hash(io, rec.hashes);
            rec.frames = f + 1;
            if (game_stopped()) break;

            rec.joined |= versus;
            rec.resultShown |= io.play.hostShowResult != 0;
            if (versus && fight && gs().round_flow_no[0] == round_phase::kWon) {
                if (gs().round_count == 0 && gs().ko_happened) rec.knockOut = true;
                if (gs().round_count == 1 && !gs().ko_happened && gs().round_timer == 0)
                    rec.timeOut = true;
            }
            if (versus) std::memcpy(rec.versusWins, gs().round_wins, 2);
            for (uint32_t s = 0; s < 2; ++s)
                if (rec.named[s] && gs().entry_state[s].state != 2 && rec.names[s][0] == 0)
                    std::memcpy(rec.names[s], gs().name_entry_name[s], 3);
            played |= gs().G_No[0] == 2;
            if (played && gs().G_No[0] == 1 && !rec.attractAgain) rec.attractAgain = f + 1;
            if (follow && rec.attractAgain && f + 1 == rec.attractAgain + kAfterPlay) break;
        }
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_TRUE(runtime_test::AreaRun::failures().empty());
        return rec;
    }

    // The first frame whose hashes differ, with the ranges that differ; empty when alike.
    std::string firstDifference(const MdRecord& a, const MdRecord& b) const {
        const size_t n = mState.size();
        const size_t frames = std::min(a.hashes.size(), b.hashes.size()) / n;
        for (size_t f = 0; f < frames; ++f) {
            std::string ranges;
            for (size_t r = 0; r < n; ++r)
                if (a.hashes[f * n + r] != b.hashes[f * n + r]) ranges += " " + mState.name(r);
            if (!ranges.empty()) return "frame " + std::to_string(f + 1) + ":" + ranges;
        }
        if (a.hashes.size() != b.hashes.size())
            return "the runs have " + std::to_string(a.frames) + " and " +
                   std::to_string(b.frames) + " frames";
        return "";
    }

    static constexpr uint32_t kFrameLimit = 200000;
    static constexpr uint32_t kAfterPlay = 60;  // frames run in the attract loop afterwards
    flow_test::FlowBytesKeeper mKeeper;
    MdState mState;
};

TEST_F(MatchDeterminism, AWholeMatchRunsTwiceWithTheSameStateEveryFrame) {
    // The first run plays and records the pads; the replay boots in the same process after it,
    // over all that the played match left there, and must start as the first run did.
    std::vector<MdInput> script;
    const MdRecord played = run(script);
    ASSERT_FALSE(HasFailure());
    const MdRecord replay = run(script);
    ASSERT_FALSE(HasFailure());

    // The match happened, in both runs.
    for (const MdRecord* rec : {&played, &replay}) {
        SCOPED_TRACE(rec == &played ? "played run" : "replay");
        ASSERT_GT(rec->attractAgain, 0u) << "the attract loop did not come back";
        EXPECT_TRUE(rec->joined);
        EXPECT_TRUE(rec->knockOut) << "round 1 by a knock-out";
        EXPECT_TRUE(rec->timeOut) << "round 2 by the clock";
        EXPECT_EQ(rec->versusWins[0], 2);
        EXPECT_EQ(rec->versusWins[1], 0);
        EXPECT_TRUE(rec->resultShown);
        for (uint32_t s = 0; s < 2; ++s) {
            SCOPED_TRACE(s);
            EXPECT_TRUE(rec->named[s]);
            for (uint32_t i = 0; i < 3; ++i)
                EXPECT_EQ(rec->names[s][i], name_letter_glyph(kMdNames[s][i]));
        }
    }
    EXPECT_EQ(replay.frames, played.frames);
    EXPECT_EQ(firstDifference(played, replay), "");
    std::printf("[ match    ] %u frames, attract loop again on frame %u\n", played.frames,
                played.attractAgain);
}

}  // namespace
