// The animation-script interpreter: scripts assembled in the interpreter's byte layout run on an
// object frame by frame (loops, calls, saved positions, sub-sequences, variables), a table of
// every branching opcode and of every opcode that sets fields, frames with sounds, spawns,
// moves and boxes, hit-stop, and damaged scripts that stop the game logic instead of reading
// other memory.
#include "game/logic/runtime/anim.h"
#include "game/logic/state/fighter_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/runtime/anim_file.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/fighters/services.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"
#include "tools/datagen/game_script_data.h"

namespace {

using datagen::animCommand;
using datagen::animDataFile;
using datagen::animFrame;
using datagen::AnimFrameSpec;
using datagen::AnimScript;
using Rows = std::vector<std::vector<AnimScript>>;
using Entry = std::vector<uint8_t>;

// Builds a plain frame entry: a sprite and its wait, all other fields left at the generator's
// defaults. With the default wait of 1 a single anim_step moves past the frame, which the one-step
// tests below count on.
Entry F(uint16_t sprite, uint8_t wait = 1) {
    return animFrame({.wait = wait, .sprite = sprite});
}

// Builds a command entry. The arguments are signed 16-bit words, so callers cast patterns with bit
// 15 set, as in int16_t(0x8008), to get them through the braces without a narrowing error.
Entry C(uint16_t op, int16_t a1 = 0, int16_t a2 = 0, int16_t a3 = 0) {
    return animCommand(op, a1, a2, a3);
}

// Puts entries into one script column. `words` is the entry size written to the header and is not
// checked against the entries, so a caller with 4-word entries must pass 4 as well; the
// damaged-script test uses the same freedom to declare sizes of 7 and 1. Header byte b and the
// second header word are set afterwards by the tests that need them.
AnimScript S(std::vector<Entry> entries, uint16_t words = 6, uint8_t hdrA = 0) {
    AnimScript s;
    s.words = words;
    s.hdr_a = hdrA;
    s.entries = std::move(entries);
    return s;
}

// One sound request as the handler saw it. The object pointer serves to tell which object asked
// and is compared, not followed.
struct Played {
    const ObjWork* obj;
    uint16_t code;
};
// Global because the sound handlers are plain function pointers and cannot reach the fixture.
// SetUp empties it; a test that checks several phases clears it in between.
std::vector<Played> gPlayed;

// Stands in for the sound routines: SetUp puts it in all slots of the handler table, so a code
// that reaches a handler is recorded here with its object instead of being played.
void capture(ObjWork* obj, uint16_t code) {
    gPlayed.push_back({obj, code});
}

// Whole pixels of a 16.16 position. The shift rounds toward minus infinity, so 0xFFFB8000, which
// is -4.5, reads as -5 and not -4.
int16_t px(int32_t v) {
    return int16_t(v >> 16);
}

// Gives a test one effect object with a player object as its target, both freshly zeroed, on the
// shared global game state. The table-driven tests call SetUp again for each case, so SetUp has to
// be repeatable within one test, and what must be taken just once belongs in the constructor.
class Anim : public ::testing::Test {
protected:
    // The handlers are saved here and not in SetUp: a test that calls SetUp a second time would
    // otherwise save `capture` as the original, and TearDown would leave it installed for the
    // tests that follow.
    Anim() { std::memcpy(mHandlers, gs().sound_obj_handlers, sizeof mHandlers); }
    // Brings back the state a previous case may have changed. It does not cover the whole game
    // state: a case that touches other globals, such as play_lock or bg_stage, has to put them
    // back itself.
    void SetUp() override {
        // Comes first because a stopped game logic ignores anim_set and anim_step; without this,
        // one damaged script would silence the cases after it.
        game_stop_clear();
        game_set_host(&mLogic.io());
        anim_regions_clear();
        effect_kinds_install();
        effect_pool_init();
        std::memset(gs().cmd_input, 0, sizeof gs().cmd_input);
        // With both random indices at 0 the first draw is entry 1 of its table, so tests can name
        // the expected value as random_table_128[1] or random_table_64[1].
        gs().random_index_64 = gs().random_index_128 = 0;
        for (auto& h : gs().sound_obj_handlers) h = capture;
        gPlayed.clear();
        obj = ObjWork{};
        obj.kind = kKindEffect;
        target = ObjWork{};
        target.kind = kKindPlayer;
        // The opcodes that act on "the other" object go through this link, so the cases can look
        // for their effect in `target`.
        obj.target = &target;
    }
    // Undoes what outlives the test in global state. The regions have to go because they point
    // into mFile, mEarlierFiles and arrays local to the test, all of which are about to end or
    // have ended.
    void TearDown() override {
        std::memcpy(gs().sound_obj_handlers, mHandlers, sizeof mHandlers);
        anim_regions_clear();
        game_stop_clear();
        effect_kinds_install();
        effect_pool_init();
    }
    // Turns rows of columns into a data file and points obj's row tables at it. The ASSERT leaves
    // just this helper when it fails, as fatal assertions do, so the calling test still runs on
    // and may report further failures.
    void load(const Rows& rows) {
        keepFile(animDataFile(rows));
        ASSERT_TRUE(anim_file_install(&obj, mFile.data(), uint32_t(mFile.size())));
    }
    // The file read from now on, its region added; files loaded before stay alive (objects
    // installed from them still read them) until the test ends.
    void keepFile(std::vector<uint8_t> file) {
        // Moving a vector hands over its heap block without copying it, so the regions and row
        // tables that point into the earlier file stay valid. Assigning over mFile directly would
        // free that block under them.
        if (!mFile.empty()) mEarlierFiles.push_back(std::move(mFile));
        mFile = std::move(file);
        // Added once the bytes are in their final place. Earlier regions are left in the list, so
        // an object installed from a previous file can still be stepped.
        anim_region_add(mFile.data(), mFile.size());
    }
    // Number of the entry the object stands on. Script entries count from 1 while anim_pos is an
    // offset from the first entry, hence the + 1: at an offset of one entry size the object is on
    // entry 2.
    int16_t entry() const { return int16_t(obj.anim_pos / obj.anim_entry + 1); }

    RuntimeGameLogic mLogic;
    // Its size also sets how much the constructor and TearDown copy, so it must match the handler
    // table; SetUp overwrites that table to its full length.
    SoundObjHandler mHandlers[1024];
    std::vector<uint8_t> mFile;
    std::vector<std::vector<uint8_t>> mEarlierFiles;
    ObjWork obj;
    ObjWork target;
};

// ---- Frame by frame ----------------------------------------------------------------------------

struct SeqCase {
    const char* name;
    // Outer index is the row, inner index the column, the same order as the arguments of anim_set.
    // The played script is row 0, column 0; other columns are there as jump targets.
    Rows rows;
    std::vector<std::string> frames;  // after anim_set, then after each anim_step
    // Adds a case's own values after the sprite and wait. Left null when these two are enough.
    std::function<std::string(const ObjWork&)> extra = nullptr;
    // Runs after the file is installed and before anim_set, for state a script expects to find,
    // such as a marked position.
    std::function<void(ObjWork&)> setup = nullptr;
};

// Makes one line per tick, so a failure prints the whole course of a script. A frame F(5) seen
// with a loop count of 3 becomes "5/1 3"; without `extra` it is just "5/1". The wait is the count
// still left, not the one written in the script.
std::string describe(const ObjWork& o, const SeqCase& c) {
    std::string s = std::to_string(o.frame.sprite) + "/" + std::to_string(o.frame.anim_wait_b);
    if (c.extra) s += " " + c.extra(o);
    return s;
}

// Lists the chosen script variables with commas, such as "5,5,8" for variables 0, 1 and 2.
std::string vars(const ObjWork& o, std::initializer_list<int> which) {
    std::string s;
    for (int v : which) s += (s.empty() ? "" : ",") + std::to_string(o.anim_book.anim_var[v]);
    return s;
}

// Commands take no time of their own: a step runs them until it reaches a frame. In the
// count-three loop, entry 1 starts the loop, entry 2 is the frame and entry 3 closes it, so sprite
// 5 is seen with the counts 3, 2 and 1, then sprite 6 with 0. The closing branch to entry 4 shows
// sprite 6 again. The table is a function-local static, so it is complete whenever the suite asks
// for its size.
const std::vector<SeqCase>& seqCases() {
    static const std::vector<SeqCase> cases = {
        {"FirstFrameShownAtOnceRunsOnAtTheThirdStep",
         {{S({F(1, 3), F(2), C(2, 0, 0, 1)})}},
         {"1/3", "1/2", "1/1", "2/1", "1/3"}},
        {"LoopStartCountThreePlaysTheFrameThreeTimes",
         {{S({C(12, 3), F(5), C(13), F(6), C(2, 0, 0, 4)})}},
         {"5/1 3", "5/1 2", "5/1 1", "6/1 0", "6/1 0"},
         [](const ObjWork& o) { return std::to_string(o.anim_book.loop_a.count); }},
        {"LoopBTakesItsCountFromAVariable",
         {{S({C(73, 3, 0, 2), C(14, 0x4003), F(5), C(15), F(6), C(2, 0, 0, 5)})}},
         {"5/1 2", "5/1 1", "6/1 0", "6/1 0"},
         [](const ObjWork& o) { return std::to_string(o.anim_book.loop_b.count); }},
        {"FrameJumpContinuesAtTheNamedEntry",
         {{S({F(1), F(2), animFrame({.wait = 1, .sprite = 3, .jump = 2})})}},
         {"1/1", "2/1", "3/1", "2/1", "3/1"}},
        {"LoopMarkAndSubCommandLoopBack",
         {{S({F(1), animFrame({.event = 0x82, .wait = 1, .sprite = 2}), F(3), C(139)})}},
         {"1/1 0", "2/1 2", "3/1 2", "2/1 2"},
         [](const ObjWork& o) { return std::to_string(o.loop_mark); }},
        {"CallAndReturn",
         {{S({F(1), C(5, 0, 1, 1), F(3), C(2, 0, 0, 1)}), S({F(2), C(6)})}},
         {"1/1 0.0", "2/1 0.1", "3/1 0.0", "1/1 0.0"},
         [](const ObjWork& o) { return std::to_string(o.anim_row) + "." + std::to_string(o.anim_col); }},
        {"GoHomeReturnsToTheFirstAnimation",
         {{S({F(1), C(3, 0, 1, 2)}), S({F(9), F(2), C(1)})}},
         {"1/1 1", "2/1 2", "1/1 1"},
         [](const ObjWork& o) { return std::to_string(o.anim_col + 1); }},
        {"SlotJumpAndJumpBack",
         {{S({C(16, 0, 1, 2), F(1), C(17), F(3), C(2, 0, 0, 2)}), S({F(8), F(2), C(69)})}},
         {"1/1", "2/1", "3/1", "1/1"}},
        {"DeferredJump",
         {{S({F(1), C(119, 0, 1, 1), C(120), F(4)}), S({F(2), C(2, 0, 0, 1)})}},
         {"1/1 0", "2/1 4", "2/1 4"},
         [](const ObjWork& o) { return std::to_string(o.anim_book.anim_back.frame); }},
        {"MarkedPosition",
         {{S({F(1), C(115), F(4)}), S({F(2), F(3), C(2, 0, 0, 1)})}},
         {"1/1", "3/1", "2/1"},
         nullptr,
         [](ObjWork& o) {
             // Positions are written as row, column, entry. Command 115 therefore lands on entry 2
             // of column 1, sprite 3, and that column's own branch to entry 1 then brings up
             // sprite 2.
             o.anim_book.anim_mark = {0, 1, 2};
         }},
        {"JumpKeepingHoldsTheHeaderBytes",
         {{S({C(7, 44), F(1), C(4, 0, 1, 1)}), S({F(2), C(3, 0, 0, 2)})}},
         {"1/1 44", "2/1 44", "1/1 0"},
         [](const ObjWork& o) { return std::to_string(o.anim_hdr_a); }},
        {"HeaderRereadRestoresTheHeaderBytes",
         {{S({C(7, 99), F(1), C(56), F(2)}, 6, 5)}},
         {"1/1 99", "2/1 5"},
         [](const ObjWork& o) { return std::to_string(o.anim_hdr_a); }},
        {"VariableArithmeticFrameByFrame",
         {{S({C(73, 0, 0, 5),
              F(1),
              C(73, 0, 3, 2),
              F(2),
              C(73, 0, 5, 3),
              F(3),
              C(73, 0, 6, 0),
              F(4),
              C(73, 0, 6, 4),
              F(5),
              C(73, 0, 4, 1),
              C(73, 0, 1, 6),
              C(73, 0, 2, 1),
              F(6),
              C(74, 1, 0, 0),
              C(75, 2, 3, 0xFF),
              C(80, 2, 1, 0xFF),
              F(7),
              C(76, 2, 8, 21),
              F(8),
              F(9)})}},
         {"1/1 5,0,0", "2/1 7,0,0", "3/1 21,0,0", "4/1 21,0,0", "5/1 5,0,0", "6/1 5,0,0", "7/1 5,5,8", "9/1 5,5,8"},
         [](const ObjWork& o) {
             // Variable 0 goes 5, 5 + 2 = 7, 7 * 3 = 21, stays 21 when divided by 0, then 21 / 4 =
             // 5. Before sprite 6 it is 5 - 1 = 4, 4 and 6 = 4, 4 or 1 = 5. Variable 1 copies it;
             // variable 2 becomes 3 and then 3 + 5 = 8. Opcode 76 finds the 8 and branches to
             // entry 21, so sprite 8 is skipped and 9 follows 7.
             return vars(o, {0, 1, 2});
         }},
        {"VelocityAndMotionFromCommands",
         {{S({C(103, 0, 0, 256), C(104, 1, 0, -16), F(1), C(103, 0, 3, 256), F(2), C(122, 9, 7, 8), F(7), F(8),
              F(9)})}},
         {"1/1 65536,0", "2/1 131072,0", "7/1 131072,0"},
         [](const ObjWork& o) { return std::to_string(o.vx) + "," + std::to_string(o.vy); }},
    };
    return cases;
}

// The parameter is an index into seqCases() and not the case itself, so every script becomes a
// test of its own without the framework having to copy or print a structure full of functions.
class AnimSeq : public Anim, public ::testing::WithParamInterface<size_t> {};

// Plays one script and compares the whole list of lines at once, so a failure shows at which tick
// the course parts from the expected one.
TEST_P(AnimSeq, FieldsFrameByFrame) {
    const SeqCase& c = seqCases()[GetParam()];
    load(c.rows);
    // Must come before anim_set, because the commands ahead of the first frame already run inside
    // that call.
    if (c.setup) c.setup(obj);
    anim_set(&obj, 0, 0);
    std::vector<std::string> got{describe(obj, c)};
    // The first line was taken right after anim_set, so a case with n expected lines makes n - 1
    // steps.
    while (got.size() < c.frames.size()) {
        // Step until the frame changes or its count moves, one line per step.
        anim_step(&obj);
        got.push_back(describe(obj, c));
    }
    // Checked apart from the lines: a script that stopped the logic leaves the last frame
    // standing, and the report tells why where the lines could only show a repeated sprite.
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(got, c.frames) << c.name;
}

// The names go straight into the test names, which have to be unique and made of letters, digits
// and underscores; a new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Scripts, AnimSeq, ::testing::Range<size_t>(0, seqCases().size()),
                         [](const auto& info) { return std::string(seqCases()[info.param].name); });

// ---- Branching opcodes -------------------------------------------------------------------------

// Script: 1 F99, 2 the command, 3 F10, 4 F20, 5 F30. The object shows entry 1, then one step runs
// the command; the sprite shows where it went: 10 on, 20 entry 4, 30 entry 5, 99 entry 1.
struct BranchCase {
    // The opcode under test always sits in entry 2. Relative targets count from there: 0x4002
    // means 2 + 2, entry 4, and 0x8001 means 2 - 1, entry 1.
    uint16_t op;
    int16_t a1, a2, a3;
    // Gets the object and its target after the script is loaded and before the start. Null means
    // the state as SetUp leaves it: no input, everything zero.
    std::function<void(ObjWork&, ObjWork&)> setup;
    uint16_t sprite;
};

// Most opcodes appear at least twice, once for each way out, and where there is a limit the values
// sit on it or next to it. Opcode 78 with variable 2 at 8 against 7 branches, while 7 against 7
// goes on, which pins the comparison as strictly greater.
const std::vector<BranchCase>& branchCases() {
    // Sets the held buttons of side 0, the side a zeroed object belongs to. SetUp clears the
    // input, so nothing carries over into the next case.
    auto held = [](uint16_t w) { return [w](ObjWork&, ObjWork&) { gs().cmd_input[0].held = w; }; };
    // Presets one script variable of the object. The numbers are captured by value, since the
    // lambda runs long after the call that made it.
    auto var = [](int n, int16_t v) { return [n, v](ObjWork& o, ObjWork&) { o.anim_book.anim_var[n] = v; }; };
    static const std::vector<BranchCase> cases = {
        {2, 0, 0, 5, nullptr, 30},
        {49, 0, 0, 2, nullptr, 20},
        {50, 0, 0, 1, nullptr, 99},
        {10, 0, 4, 5, held(0), 20},
        {10, 0, 4, 5, held(8), 30},
        {10, int16_t(0x8008), 4, 5, held(8 | 0x10), 20},
        {10, int16_t(0x8008), 4, 5, held(9), 30},
        {10, 0x4003, 4, 5,
         [](ObjWork& o, ObjWork&) {
             // 0x4003 as the first argument stands for "the value of variable 3", here 4. The held
             // word 6 contains that bit, so the condition is met and entry 4 is taken.
             o.anim_book.anim_var[3] = 4;
             gs().cmd_input[0].held = 6;
         },
         20},
        {10, 0x4003, 0x4002, 5,
         [](ObjWork& o, ObjWork&) {
             // The same condition with a relative target: 0x4002 counts two entries on from the
             // command in entry 2, which gives entry 4 again.
             o.anim_book.anim_var[3] = 4;
             gs().cmd_input[0].held = 6;
         },
         20},
        {10, 2, int16_t(0x8001), 5, held(2), 99},
        {10, 2, 0x2000, 5, held(2), 10},
        {11, 4, 5, 1, [](ObjWork&, ObjWork&) { gs().cmd_input[0].lever_sense = 0; }, 20},
        {11, 4, 5, 1, [](ObjWork&, ObjWork&) { gs().cmd_input[0].lever_sense = 1; }, 30},
        {11, 4, 5, 1, [](ObjWork&, ObjWork&) { gs().cmd_input[0].lever_sense = 2; }, 99},
        {11, 4, 5, 1,
         [](ObjWork& o, ObjWork&) {
             // Static because the object keeps the pointer after this lambda has returned. With
             // lever_sense 2 alone the third target would be taken, as in the case above; the
             // player's pending byte turns it to the first.
             static const uint8_t pending = 1;
             o.kind = kKindPlayer;
             o.pending_ptr = &pending;
             gs().cmd_input[0].lever_sense = 2;
         },
         20},
        {44, 60, 4, 5,
         [](ObjWork& o, ObjWork& t) {
             // The target is 50 pixels away and the limit is 60, so the "within" branch is taken.
             o.x = 100 << 16;
             t.x = 150 << 16;
         },
         20},
        {44, 40, 4, 5,
         [](ObjWork& o, ObjWork& t) {
             // The target is 50 pixels to the left. A signed difference of -50 would be below the
             // limit of 40, so the far branch shows that the distance is taken without its sign.
             o.x = 100 << 16;
             t.x = 50 << 16;
         },
         30},
        {44, 50, 4, 5,
         [](ObjWork& o, ObjWork& t) {
             o.x = 100 << 16;
             t.x = 150 << 16;  // exactly a1 away: within
         },
         20},
        {46, 32, 4, 5, nullptr, 20},
        {46, 0, 4, 5, nullptr, 30},
        // The draw (the stream's next value, entry 1 of its table) equal to a1 is not below it.
        {46, int16_t(random_table_128[1]), 4, 5, nullptr, 30},
        {46, int16_t(random_table_128[1] + 1), 4, 5, nullptr, 20},
        {47, 4, 5, 1, nullptr, 10},
        {47, 4, 5, 1,
         [](ObjWork& o, ObjWork&) {
             // This opcode needs both words: with anim_flag at 0, as in the case before, the
             // script goes on. The mask then picks the target, and 0x0200 picks the first.
             o.anim_book.anim_flag = 1;
             o.anim_book.anim_mask = 0x0200;
         },
         20},
        {47, 4, 5, 1,
         [](ObjWork& o, ObjWork&) {
             // Mask 0x2000 picks the second target.
             o.anim_book.anim_flag = 1;
             o.anim_book.anim_mask = 0x2000;
         },
         30},
        {47, 4, 5, 1,
         [](ObjWork& o, ObjWork&) {
             // Mask 0x0080 picks the third target, entry 1, so the first frame is shown anew.
             o.anim_book.anim_flag = 1;
             o.anim_book.anim_mask = 0x0080;
         },
         99},
        {47, 4, 5, 1,
         [](ObjWork& o, ObjWork&) {
             // A mask with none of the selecting bits changes nothing even though the flag is set;
             // the script goes on to entry 3.
             o.anim_book.anim_flag = 1;
             o.anim_book.anim_mask = 0x0404;
         },
         10},
        {53, 0x110, 4, 5, held(0x11F), 20},
        {53, 0x110, 4, 5, held(0x130), 30},
        {53, 1088, 4, 5,
         [](ObjWork& o, ObjWork&) {
             // The held word equals the argument, so by itself this would branch to entry 4.
             // Character 16 with this flag while play_lock is set is refused and takes the other
             // target. SetUp does not clear play_lock, which is why the test's loop does.
             o.kind = kKindPlayer;
             o.char_id = 16;
             o.pl_flags_a = 2;
             gs().play_lock = 1;
             gs().cmd_input[0].held = 1088;
         },
         30},
        {65, 0x11F, 4, 5, held(0x11F), 20},
        {65, 0x110, 4, 5, held(0x11F), 30},
        {114, 0x100, 4, 5, held(0x10F), 20},
        {114, 0x00F, 4, 5, held(0x10F), 30},
        {124, 0x20, 4, 5, [](ObjWork&, ObjWork&) { gs().cmd_input[0].pressed = 0x21; }, 20},
        {124, 0x20, 4, 5, [](ObjWork&, ObjWork&) { gs().cmd_input[0].held = 0x20; }, 30},
        {117, 0x30, 4, 5, [](ObjWork&, ObjWork&) { gs().cmd_input[0].pressed = 0x30; }, 20},
        {117, 0x30, 4, 5,
         [](ObjWork&, ObjWork&) {
             // The two buttons arrive in different words, 0x10 in pressed and 0x20 in press2. The
             // frame's flag byte is 0 here, so press2 is not counted and the pair is incomplete;
             // the test after the next one covers the widened form.
             gs().cmd_input[0].pressed = 0x10;
             gs().cmd_input[0].press2 = 0x20;
         },
         30},
        {118, 0x40, 4, 5, [](ObjWork&, ObjWork&) { gs().cmd_input[0].pressed = 0x41; }, 20},
        {118, 0x40, 4, 5, [](ObjWork&, ObjWork&) { gs().cmd_input[0].press2 = 0x40; }, 30},
        {76, 2, 7, 4, var(2, 7), 20},
        {76, 2, 7, 4, var(2, 6), 10},
        {77, 2, 7, 4, var(2, 6), 20},
        {78, 2, 7, 4, var(2, 8), 20},
        {78, 2, 7, 4, var(2, 7), 10},
        {79, 2, 7, 4, var(2, -1), 20},
        {79, 0x12, 7, 4, var(2, -1), 20},  // the index masked to 0-15
        {81, 1, 2, 5,
         [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[1] = o.anim_book.anim_var[2] = 3; }, 30},
        {82, 1, 2, 5, [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[1] = 3; }, 30},
        {83, 1, 2, 5, [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[1] = 3; }, 30},
        {84, 1, 2, 5, [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[1] = 3; }, 10},
        {87, 0, 5, 4, var(11, 4), 10},
        {87, 0, 5, 4, var(11, 5), 20},
        {87, 1, 5, 4, [](ObjWork&, ObjWork& t) { t.anim_book.anim_var[11] = 9; }, 20},
        {88, 10, 1, 4, [](ObjWork& o, ObjWork&) { o.y = 11 << 16; }, 20},
        {88, 10, 2, 4, [](ObjWork& o, ObjWork&) { o.y = 11 << 16; }, 10},
        {88, 10, 0, 4, [](ObjWork& o, ObjWork&) { o.y = 10 << 16; }, 20},
        {89, 10, 2, 5, [](ObjWork&, ObjWork& t) { t.y = 9 << 16; }, 30},
        {96, 1, 50, 4, [](ObjWork& o, ObjWork&) { o.vitality = 81; }, 20},
        {96, 1, 50, 4, [](ObjWork& o, ObjWork&) { o.vitality = 80; }, 10},
        {97, 2, 50, 4, [](ObjWork&, ObjWork& t) { t.vitality = 79; }, 20},
        {97, 0, 100, 4, [](ObjWork&, ObjWork& t) { t.vitality = 160; }, 20},
        {101, 3, 4, 5, [](ObjWork&, ObjWork&) { gs().cmd_input[0].cmd_result[3] = 2; }, 20},
        {101, 3, 4, 5, [](ObjWork&, ObjWork&) { gs().cmd_input[0].cmd_result[3] = -1; }, 30},
        {101, 3, 4, 5,
         [](ObjWork& o, ObjWork&) {
             // An object of side 1 must read the input record of side 1. Record 0 holds no result,
             // so reading the wrong one would take the other target.
             o.side = 1;
             gs().cmd_input[1].cmd_result[3] = 7;
         },
         20},
        {109, 0, 4, 5, [](ObjWork& o, ObjWork&) { o.facing = o.facing_wanted = 1; }, 20},
        {109, 1, 4, 5, [](ObjWork& o, ObjWork&) { o.facing = o.facing_wanted = 1; }, 30},
        {111, 0, 4, 5,
         [](ObjWork& o, ObjWork&) {
             // The limit is taken from bg_scroll_x() at run time, so the case does not depend on
             // where the background stands. One pixel to the right of it with facing 1 takes the
             // last target.
             o.facing = 1;
             o.disp_x = int16_t(bg_scroll_x() + 1);
         },
         30},
        {111, 0, 4, 5,
         [](ObjWork& o, ObjWork&) {
             // Exactly on the scroll position counts as not beyond it, so the first target is
             // taken.
             o.facing = 1;
             o.disp_x = bg_scroll_x();
         },
         20},
        {111, 0, 4, 5,
         [](ObjWork& o, ObjWork&) {
             // The mirrored case: with facing 0 it is the left side of the scroll position that
             // takes the last target.
             o.facing = 0;
             o.disp_x = int16_t(bg_scroll_x() - 1);
         },
         30},
        {113, 0, 4, 5, [](ObjWork& o, ObjWork&) { o.facing = 1; }, 30},
        {113, 0, 4, 5, nullptr, 20},
        {121, 0, 4, 5, [](ObjWork& o, ObjWork&) { o.human = 1; }, 30},
        {121, 0, 4, 5, nullptr, 20},
        {122, 4, 1, 5, [](ObjWork& o, ObjWork&) { o.vx = 3 << 16; }, 20},
        {122, 4, 1, 5, [](ObjWork& o, ObjWork&) { o.vx = -3 << 16; }, 30},
        {122, 4, 1, 5, [](ObjWork& o, ObjWork&) { o.vx = 2 << 16; }, 99},
        {123, 4, 1, 5, [](ObjWork& o, ObjWork&) { o.vy = 1 << 16; }, 20},
        {123, 4, 1, 5, [](ObjWork& o, ObjWork&) { o.vy = -1; }, 30},
        {123, 4, 1, 5, nullptr, 99},
        {54, 0, 0, 4, [](ObjWork&, ObjWork&) { gs().cmd_input[0].cmd_flag[1] = 1; }, 20},
        {54, 0, 0, 4, [](ObjWork&, ObjWork&) { gs().cmd_input[0].cmd_flag[0] = 1; }, 10},
        {55, 0, 0, 5, [](ObjWork&, ObjWork&) { gs().cmd_input[0].cmd_flag[3] = 1; }, 30},
        {85, 0, 0, 4, [](ObjWork&, ObjWork&) { gs().cmd_input[0].cmd_flag[0] = 1; }, 20},
        {86, 0, 0, 4, [](ObjWork&, ObjWork&) { gs().cmd_input[0].cmd_flag[2] = 1; }, 20},
        {126, 0, 0, 0, nullptr, 10},
        {127, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.anim_book.anim_ret = {0, 0, 5}; }, 30},
        {136, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.anim_book.anim_back = {0, 0, 4}; }, 20},
        {137, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.anim_book.loop_a = {2, {0, 0, 5}}; }, 30},
        {138, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.anim_book.loop_b = {1, {0, 0, 5}}; }, 10},
        {137, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.anim_book.loop_a = {0, {0, 0, 5}}; }, 10},  // no loop running
        {141, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.anim_book.anim_mark = {0, 0, 4}; }, 20},
    };
    return cases;
}

// Runs the common five-entry script once per case and reads the outcome from the sprite alone. A
// command that does not branch shows 10, so "went on" and "branched" cannot be confused.
TEST_F(Anim, EveryBranchingOpcodeTakesItsTarget) {
    for (const BranchCase& c : branchCases()) {
        // Called by hand, since the framework runs it just once per test while each case needs a
        // clean object, input and random stream.
        SetUp();
        load({{S({animFrame({.wait = 1, .sprite = 99}), C(c.op, c.a1, c.a2, c.a3), F(10), F(20), F(30)})}});
        if (c.setup) c.setup(obj, target);
        anim_set(&obj, 0, 0);
        // Makes sure the command has not run yet: anim_set must stop at the first frame, or the
        // step below would test something else.
        ASSERT_EQ(obj.frame.sprite, 99);
        anim_step(&obj);
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_EQ(obj.frame.sprite, c.sprite) << "opcode " << c.op << " " << c.a1 << " " << c.a2 << " " << c.a3;
        // One case sets this lock and SetUp leaves it alone, so it is cleared after each case to
        // keep the next ones free of it.
        gs().play_lock = 0;
    }
}

// The counterpart of the split press in the table. Flag 0x80 on the shown frame lets press2 count
// as well: 0x10 with 0x20 makes the 0x30 the command asks for, and entry 4 is taken.
TEST_F(Anim, PressedButtonsWidenWithTheFramesFlagByte) {
    load({{S({animFrame({.wait = 1, .sprite = 99, .flags = 0x80}), C(117, 0x30, 4, 5), F(10), F(20), F(30)})}});
    gs().cmd_input[0].pressed = 0x10;
    gs().cmd_input[0].press2 = 0x20;
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 20);
}

// ---- Opcodes that set fields -------------------------------------------------------------------

struct FieldCase {
    uint16_t op;
    int16_t a1, a2, a3;
    // Presets values the command should change or must leave alone; non-zero ones where a zero
    // result has to mean something.
    std::function<void(ObjWork&, ObjWork&)> setup;
    // Looks at the object and its target after the step. Cases that wrote to the global state also
    // put it back here, since SetUp does not.
    std::function<void(const ObjWork&, const ObjWork&)> check;
};

// Where an opcode can act on the object, the target or both, its first argument chooses: 0 the
// object, 1 the target, 2 both. The cases use different values for the two objects, or check the
// one that must stay still, to tell these apart.
const std::vector<FieldCase>& fieldCases() {
    static const std::vector<FieldCase> cases = {
        {0, 0, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.frame.sprite, 10); }},
        {98, 0, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.frame.sprite, 10); }},
        {99, 0, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.frame.sprite, 10); }},
        {7, 0x1234, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_hdr_a, 0x34); }},
        {8, 7, 9, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.R_No[3], 9); }},
        {9, 1, 5, 0, [](ObjWork& o, ObjWork&) { o.R_No[1] = 2; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.R_No[1], 7); }},
        {12, 4, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) {
             EXPECT_EQ(o.anim_book.loop_a.count, 4);
             // The loop starts at entry 3, the one after the command in entry 2, so going round
             // again does not reset the count.
             EXPECT_EQ(o.anim_book.loop_a.start.frame, 3);
         }},
        {30, 1, 2, 3, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_slot[7].pos.frame, 3); }},
        {32, 1, 2, 3, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_slot[8].pos.col, 2); }},
        {33, 1, 2, 3, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_slot[9].pos.row, 1); }},
        {35, 1, 2, 3, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_slot[10].pos.frame, 3); }},
        {36, 1, 2, 3, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_slot[11].pos.frame, 3); }},
        {105, 4, 5, 6, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_slot[9].pos.frame, 6); }},
        {34, 0x0102, 7, 8, nullptr, [](const ObjWork& o, const ObjWork&) {
             // One argument carries two bytes: 0x0102 puts its low byte 2 into attack_data[14] and
             // its high byte 1 into [15].
             EXPECT_EQ(o.attack.attack_data[14], 2);
             EXPECT_EQ(o.attack.attack_data[15], 1);
             EXPECT_EQ(o.anim_book.script_w[0], 7);
             EXPECT_EQ(o.anim_book.script_w[1], 8);
         }},
        {37, 2, 30, -5, [](ObjWork& o, ObjWork& t) { o.x = 0x1234; t.y = 0x8000; },
         [](const ObjWork& o, const ObjWork& t) {
             EXPECT_EQ(o.x, (30 << 16) | 0x1234);  // the fraction kept
             EXPECT_EQ(px(o.y), -5);
             EXPECT_EQ(px(t.x), 30);
             // Whole pixels are replaced and the fraction stays: -5 in the upper word with the old
             // 0x8000 below it gives 0xFFFB8000, which is -4.5 pixels.
             EXPECT_EQ(t.y, int32_t(0xFFFB8000));
         }},
        {38, 1, 44, 0, nullptr, [](const ObjWork& o, const ObjWork& t) {
             EXPECT_EQ(px(t.x), 44);
             EXPECT_EQ(o.x, 0);
         }},
        {39, 0, 0, 3, [](ObjWork& o, ObjWork&) {
             // With the floor flag on this stage a player is placed at the stage's floor height
             // 12, and the argument 3 is not used.
             o.kind = kKindPlayer;
             o.floor_flag = 1;
             gs().bg_stage = 20;
             gs().stage_floor_y = 12;
         },
         [](const ObjWork& o, const ObjWork&) {
             EXPECT_EQ(px(o.y), 12);
             // Both globals are zeroed inside the check because the cases that follow would
             // otherwise run on this stage; SetUp does not touch them.
             gs().bg_stage = 0;
             gs().stage_floor_y = 0;
         }},
        {40, 0, 2, 3, nullptr, [](const ObjWork& o, const ObjWork&) {
             EXPECT_EQ(o.x, -2 * 256);  // facing 0: toward -x
             // Move offsets are in 1/256 pixel, so 3 becomes 3 * 256 in 16.16. The y part has no
             // mirroring.
             EXPECT_EQ(o.y, 3 * 256);
         }},
        {41, 2, 5, 0, [](ObjWork& o, ObjWork& t) { o.facing = 1; t.facing = 0; },
         [](const ObjWork& o, const ObjWork& t) {
             // With both objects selected, each moves by its own facing: +5 * 256 for the one with
             // facing 1 and -5 * 256 for the one with facing 0.
             EXPECT_EQ(o.x, 5 * 256);
             EXPECT_EQ(t.x, -5 * 256);
         }},
        {42, 1, 0, -7, nullptr, [](const ObjWork&, const ObjWork& t) { EXPECT_EQ(t.y, -7 * 256); }},
        // Moves past the word's limits wrap as the 32-bit word does.
        {40, 0, 2, 3, [](ObjWork& o, ObjWork&) { o.x = INT32_MIN + 100, o.y = INT32_MAX - 100; },
         [](const ObjWork& o, const ObjWork&) {
             // x moves by -2 * 256 = -512 from INT32_MIN + 100. That is 412 below the smallest
             // value, which wraps to INT32_MAX - 411.
             EXPECT_EQ(o.x, INT32_MAX - 411);
             // y moves by 3 * 256 = 768 from INT32_MAX - 100, which is 668 past the largest value
             // and wraps to INT32_MIN + 667.
             EXPECT_EQ(o.y, INT32_MIN + 667);
         }},
        {41, 0, -4, 0, [](ObjWork& o, ObjWork&) { o.x = INT32_MAX - 1; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.x, INT32_MIN + 1022); }},
        {42, 0, 0, -1, [](ObjWork& o, ObjWork&) { o.y = INT32_MIN; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.y, INT32_MAX - 255); }},
        {45, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.vx = o.vy = o.ax = o.ay = 9; o.stop_x = o.stop_y = 1; },
         [](const ObjWork& o, const ObjWork&) {
             // All six were preset to non-zero values; or-ing them together makes one check that
             // fails if any of them was left.
             EXPECT_EQ(o.vx | o.vy | o.ax | o.ay | o.stop_x | o.stop_y, 0);
         }},
        {48, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.anim_book.anim_mask = 0xFF; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_mask, 0); }},
        {51, 17, 0, 0, nullptr, [](const ObjWork&, const ObjWork&) { EXPECT_EQ(gs().bg_quake_x, 17); gs().bg_quake_x = 0; }},
        {52, 18, 0, 0, nullptr, [](const ObjWork&, const ObjWork&) { EXPECT_EQ(gs().bg_quake_y, 18); gs().bg_quake_y = 0; }},
        {57, 1, 2, 3, nullptr, [](const ObjWork& o, const ObjWork&) {
             EXPECT_EQ(o.R_No[1], 1);
             EXPECT_EQ(o.R_No[2], 2);
             EXPECT_EQ(o.R_No[3], 3);
         }},
        {58, 4, 5, 6, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.work[2], 6); }},
        {59, 4, 5, 6, [](ObjWork& o, ObjWork&) { o.work[0] = 1; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.work[0], 5); }},
        {60, -1, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.work[0], -1); }},
        {62, 0x0103, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_flag, 3); }},
        {63, 0, 0, 0, nullptr, [](const ObjWork&, const ObjWork& t) {
             EXPECT_EQ(t.R_No[1], 3);
             EXPECT_EQ(t.R_No[2], 1);
             EXPECT_EQ(t.R_No[3], 1);
         }},
        {64, 0, 0, 0, nullptr, [](const ObjWork&, const ObjWork& t) { EXPECT_EQ(t.R_No[2], 2); }},
        {67, 2, 3, 0, nullptr, [](const ObjWork& o, const ObjWork&) {
             // This opcode takes whole pixels, so 3 becomes 3 << 16; selector 2 writes the speed
             // and the acceleration alike.
             EXPECT_EQ(o.vx, 3 << 16);
             EXPECT_EQ(o.ax, 3 << 16);
         }},
        {68, 1, 0, -2, nullptr, [](const ObjWork& o, const ObjWork&) {
             // Selector 1 writes the acceleration and leaves the speed at 0.
             EXPECT_EQ(o.ay, -2 * 65536);
             EXPECT_EQ(o.vy, 0);
         }},
        {70, 12, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.move_row, 12); }},
        {72, 1, 0x10, 0, [](ObjWork& o, ObjWork&) { o.attr_over1 = 0x2FF8; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.attr_over1, 0x2008); }},
        {72, 0, 0x77, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.attr_over1, 0x77); }},
        {73, 0x35, 6, 0, [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[5] = 9; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_var[5], 9); }},  // no division by 0
        {74, 1, 6, 2, [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[1] = 9; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_var[1], 9); }},
        {73, 1, 6, -1, [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[1] = -32768; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_var[1], -32768); }},
        {75, 0x21, 3, 7, [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[1] = 6; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_var[1], 1); }},
        {80, 0x21, 0x32, 0xF, [](ObjWork& o, ObjWork&) { o.anim_book.anim_var[1] = 6; o.anim_book.anim_var[2] = 11; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.anim_var[1], 1); }},
        {90, 2, 33, 0, nullptr, [](const ObjWork& o, const ObjWork& t) {
             // The two arguments go to different objects: the mode stays with the object, the
             // value goes to the target.
             EXPECT_EQ(o.anim_book.sub_mode, 2);
             EXPECT_EQ(t.anim_book.sub_value, 33);
         }},
        {91, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.anim_book.sub_mode = 2; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.sub_mode, 0); }},
        // Relative placement: the offsets are move units (1/256 pixel) on the other's whole
        // 16.16 position.
        {92, 0, 10, 4, [](ObjWork& o, ObjWork& t) { o.facing = 1; t.x = 50 << 16; t.y = 7 << 16; },
         [](const ObjWork& o, const ObjWork&) {
             // The object lands on the target's x plus 10 * 256 = 2560. With facing 1 the offset
             // is added; the next group shows it subtracted for facing 0.
             EXPECT_EQ(o.x, 50 * 65536 + 2560);
             EXPECT_EQ(o.y, 7 * 65536 + 1024);
         }},
        {92, 0, -3, 0,
         [](ObjWork& o, ObjWork& t) {
             o.facing = 1;
             o.x = (9 << 16) + 0x1234;  // the object's own fraction does not survive
             o.y = (2 << 16) + 0x0777;
             t.x = (50 << 16) + 0x8000;
             t.y = (7 << 16) + 0x0100;
         },
         [](const ObjWork& o, const ObjWork&) {
             // The target's half pixel 0x8000 is carried over in full and -3 * 256 = -768 added to
             // it; the object's earlier 0x1234 is gone.
             EXPECT_EQ(o.x, 50 * 65536 + 0x8000 - 768);
             EXPECT_EQ(o.y, 7 * 65536 + 0x0100);
         }},
        {93, 1, 10, 4, [](ObjWork& o, ObjWork&) { o.x = 50 << 16; },
         [](const ObjWork&, const ObjWork& t) {
             EXPECT_EQ(t.x, 50 * 65536 - 2560);  // toward the object's facing (0)
             EXPECT_EQ(t.y, 0);
         }},
        {94, 2, 10, 4, [](ObjWork& o, ObjWork& t) { o.y = 1 << 16; t.y = 3 << 16; },
         [](const ObjWork& o, const ObjWork& t) {
             EXPECT_EQ(o.y, 3 * 65536 + 1024);  // the object first, then the target from the new y
             // The order matters: the target is placed from the object's new y, so the offset of
             // 1024 is counted twice from the target's old position.
             EXPECT_EQ(t.y, 3 * 65536 + 2048);
             EXPECT_EQ(o.x, 0);
         }},
        {95, 0, 0, 0, [](ObjWork& o, ObjWork&) { o.step_flag = 1; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.step_flag, 0); }},
        {100, 0x105, 0x206, 0, nullptr, [](const ObjWork& o, const ObjWork&) {
             // Only the low byte of each argument is kept: 0x105 gives 5 and 0x206 gives 6.
             EXPECT_EQ(o.anim_book.pose_a, 5);
             EXPECT_EQ(o.anim_book.pose_b, 6);
         }},
        {103, 2, 3, 2, [](ObjWork& o, ObjWork&) { o.vx = 1; o.ax = 2; },
         [](const ObjWork& o, const ObjWork&) {
             // Selector 2 with operation 3 adds 2 * 256 = 512 to both words: 1 becomes 513 and 2
             // becomes 514. The differing start values would show a mix-up of the two.
             EXPECT_EQ(o.vx, 513);
             EXPECT_EQ(o.ax, 514);
         }},
        {103, 0, 6, 0, [](ObjWork& o, ObjWork&) { o.vx = 100; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.vx, 100); }},
        {104, 0, 4, 1, [](ObjWork& o, ObjWork&) { o.vy = 1000; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.vy, 744); }},
        {104, 7, 0, 1, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.stop_y, 1); }},
        {103, -1, 0, 3, [](ObjWork& o, ObjWork&) { o.vx = 7; },
         [](const ObjWork& o, const ObjWork&) {
             EXPECT_EQ(o.stop_x, 3);  // a negative selector is "other" too
             // With the stop word selected the speed keeps its value; the command does not fall
             // back to writing it.
             EXPECT_EQ(o.vx, 7);
         }},
        {106, 0, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.facing, 1); }},
        {107, 3, -4, 20, nullptr, [](const ObjWork& o, const ObjWork&) {
             EXPECT_EQ(o.shadow_dx, 3);
             EXPECT_EQ(o.shadow_y, -4);
             EXPECT_EQ(o.shadow_size, 20);
         }},
        {108, 2, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.disp_mode, 2); }},
        {110, 1, 0, 0, [](ObjWork& o, ObjWork&) { o.facing_wanted = 1; },
         [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.facing, 1); }},
        {110, 0, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.facing, 1); }},
        {112, 77, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) { EXPECT_EQ(o.anim_book.act_word, 77); }},
        {119, 1, 2, 3, nullptr, [](const ObjWork& o, const ObjWork&) {
             // The jump is merely noted: the test still finds sprite 10 after this command, so the
             // position is kept for a later taker.
             EXPECT_EQ(o.anim_book.defer_on, 1);
             EXPECT_EQ(o.anim_book.anim_defer.col, 2);
         }},
        {56, 0, 0, 0, nullptr, [](const ObjWork& o, const ObjWork&) {
             // These are the values the test's loop writes into the header of each case's script.
             EXPECT_EQ(o.anim_hdr_a, 5);
             EXPECT_EQ(o.anim_hdr2, 0xABCDu);
         }},
    };
    return cases;
}

// Entry 1 is shown by anim_set, and the one step then runs the command and shows entry 3. Every
// case must therefore also go on to sprite 10, which proves that a field-setting command does not
// end the run or skip an entry.
TEST_F(Anim, EveryFieldSettingOpcode) {
    for (const FieldCase& c : fieldCases()) {
        SetUp();
        AnimScript s = S({F(99), C(c.op, c.a1, c.a2, c.a3), F(10)});
        // Non-zero header values, so that the commands concerning the header have something to be
        // compared with.
        s.hdr_a = 5;
        s.hdr2 = 0xABCD;
        load({{s}});
        if (c.setup) c.setup(obj, target);
        anim_set(&obj, 0, 0);
        anim_step(&obj);
        SCOPED_TRACE("opcode " + std::to_string(c.op));
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_EQ(obj.frame.sprite, 10);
        c.check(obj, target);
    }
}

// One command holds four parties: the object, its target and the effects linked to either. The
// arguments are 6 for the object and 9 for the target, with the third one set so that a certain
// effect number is spared.
TEST_F(Anim, HitStopReachesTheObjectTheTargetAndTheirLinkedEffects) {
    load({{S({F(99), C(61, 6, 9, 1), F(10)})}});
    gs().frame_counter = 0x10141;  // past 16 bits: the stamp keeps the low 16, 321
    effect_link_clear(&obj);
    effect_link_clear(&target);
    const int16_t a = effect_alloc(6), b = effect_alloc(6), c = effect_alloc(6);
    // The allocated records are marked active by hand, since no effect routine runs here to do it.
    for (int16_t i : {a, b, c}) gs().effect_pool[i].active = 1;
    gs().effect_pool[b].number = 0x29;
    effect_link_push(&obj, a);
    effect_link_push(&obj, b);
    effect_link_push(&target, c);
    // Starts at an unusual value so that the 0 expected afterwards can only come from the command.
    obj.anim_book.hold_state = 5;
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    EXPECT_EQ(obj.hitstop, 6);
    EXPECT_EQ(obj.anim_book.hold_state, 0);
    EXPECT_EQ(target.hitstop, 9);
    // The bind timer is the target's hit-stop less 4: 9 - 4 = 5. The two shorter runs below test
    // its lower end, 2 - 4 = -2 which becomes 1, and 4 - 4 = 0 which stays 0.
    EXPECT_EQ(target.anim_book.bind_timer, 5);
    EXPECT_EQ(target.anim_book.hold_state, 2);
    EXPECT_EQ(target.anim_book.bind_frame, 321);
    // The object's own effect gets 9, the target's value, and not the 6 that the object itself
    // received.
    EXPECT_EQ(gs().effect_pool[a].hitstop, 9);
    EXPECT_EQ(gs().effect_pool[b].hitstop, 0);  // number 0x29 keeps its own with a3 set
    EXPECT_EQ(gs().effect_pool[c].hitstop, 9);
    // A short hit-stop gives the target a bind timer of 1.
    load({{S({F(99), C(61, 1, 2, 0), F(10)})}});
    // The object's hit-stop of 6 from the first run is still set; anim_step runs the script
    // regardless, so the step itself does not wait for it.
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    EXPECT_EQ(target.anim_book.bind_timer, 1);
    // A hit-stop of 4 leaves a bind timer of 0 (only a negative one becomes 1).
    load({{S({F(99), C(61, 1, 4, 0), F(10)})}});
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    EXPECT_EQ(target.anim_book.bind_timer, 0);
}

// ---- Stopping opcodes --------------------------------------------------------------------------

TEST_F(Anim, JumpsSaveTheReturnPointAndStartTheirAnimation) {
    // Column 0 jumps to entry 2 of column 1, whose command 69 jumps back; column 2 makes a call to
    // the same entry. The two kinds of jump keep their return points in separate places, anim_back
    // and anim_ret.
    load({{S({F(99), C(3, 0, 1, 2), F(10)}), S({F(1), F(2), C(69)}), S({F(5), C(5, 0, 1, 2)})}});
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    EXPECT_EQ(obj.anim_col, 1);
    EXPECT_EQ(obj.frame.sprite, 2);
    EXPECT_EQ(obj.anim_book.anim_back.col, 0);
    // The return point is the entry after the jump, 3, not the jump itself in entry 2; returning
    // to the jump would repeat it endlessly.
    EXPECT_EQ(obj.anim_book.anim_back.frame, 3);
    EXPECT_EQ(obj.anim_changed, 1);
    anim_step(&obj);  // 69: back to (0, 0, 3)
    EXPECT_EQ(obj.anim_col, 0);
    EXPECT_EQ(obj.frame.sprite, 10);
    anim_set(&obj, 0, 2);
    anim_step(&obj);  // 5: call, the return point in anim_ret
    EXPECT_EQ(obj.anim_book.anim_ret.col, 2);
    EXPECT_EQ(obj.anim_book.anim_ret.frame, 3);
    EXPECT_EQ(obj.frame.sprite, 2);
}

// Each slot is reached in two ways, by its own opcode and by a sub-command: slot 0 by 17 and 128,
// slot 7 by 31 and 135. The slots are filled with different entries, so a jump through the wrong
// slot shows the wrong sprite.
TEST_F(Anim, SlotJumpsOfEveryOpcodeAndSubCommand) {
    // Slots 0-7 set by 16-30 to (0, 1, n + 1); 17-31 and sub-commands 2-9 jump there.
    std::vector<Entry> col1;
    // Entry n shows sprite n, so the sprite names the entry that was reached.
    for (uint16_t n = 1; n <= 8; ++n) col1.push_back(F(n));
    for (uint16_t slot = 0; slot < 8; ++slot) {
        for (uint16_t jumpOp : {uint16_t(17 + 2 * slot), uint16_t(128 + slot)}) {
            SetUp();
            // The slot is set in entry 1, ahead of the first frame, so anim_set has already filled
            // it when the step reaches the jump in entry 3.
            load({{S({C(16 + 2 * slot, 0, 1, slot + 1), F(99), C(jumpOp), F(10)}), S(col1)}});
            anim_set(&obj, 0, 0);
            anim_step(&obj);
            EXPECT_EQ(obj.frame.sprite, slot + 1) << "opcode " << jumpOp;
            // The jump was entry 3, so the saved return point is entry 4.
            EXPECT_EQ(obj.anim_book.anim_back.frame, 4) << "opcode " << jumpOp;
        }
    }
}

// An unknown opcode is treated differently from a damaged position: it ends the run with the old
// frame still shown, and the game logic goes on.
TEST_F(Anim, OpcodesWithoutARoutineStopTheRun) {
    for (uint16_t op : {uint16_t(125), uint16_t(142), uint16_t(200), uint16_t(255)}) {
        SetUp();
        load({{S({F(99), C(op), F(10)})}});
        anim_set(&obj, 0, 0);
        // Called directly to see its result, which anim_step does not hand on: 0 here, with no new
        // frame taken.
        EXPECT_EQ(anim_exec(&obj), 0);
        EXPECT_EQ(obj.frame.sprite, 99) << op;
        EXPECT_FALSE(game_stopped());
    }
}

TEST_F(Anim, SubCommandsBeyondTheTableDoNothing) {
    // No lever is held, so the condition for argument 0 is met and the second argument counts.
    // 0x20FF names sub-command 0xFF, which lies past the table, so the script simply goes on to
    // entry 3.
    load({{S({F(99), C(10, 0, 0x20FF, 5), F(10), F(20), F(30)})}});
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 10);
}

// ---- Sub-sequences and the interfaces ----------------------------------------------------------

TEST_F(Anim, SubSequenceRunsTheSlot7CommandsAndShowsItsFrameAtTheNextTick) {
    load({{S({animFrame({.wait = 5, .sprite = 1, .hold = 7, .hitfx = 5, .move = 3}), F(2)}),
           S({animCommand(73, 4, 0, 12, 4), animFrame({.wait = 1, .sprite = 7}, 4),
                                  animFrame({.wait = 1, .sprite = 8}, 4)},
                                 4)}});
    // The running frame has a wait of 5 and 6-word entries, while the sub-sequence has 4-word
    // ones. Both differences matter below: the wait has to be cut short and the longer frame's
    // extra words have to go.
    anim_set(&obj, 0, 0);
    obj.anim_book.anim_slot[7].pos = {0, 1, 1};
    // Returns 1 when the sub-sequence reached a frame. Its leading commands have run by then, so
    // variable 4 is already 12, but the picture is left for the next tick.
    EXPECT_EQ(anim_sub_start(&obj), 1);
    EXPECT_EQ(obj.anim_book.anim_var[4], 12);
    EXPECT_EQ(obj.anim_col, 1);
    // The interrupted animation's column is kept here, so the sub-sequence can hand control back
    // to it.
    EXPECT_EQ(obj.anim_book.anim_sub.col, 0);
    EXPECT_EQ(obj.anim_book.anim_sub_on, 0);
    // Cut from 5 to 1, so that the next step ends the old frame at once and shows the
    // sub-sequence's first one.
    EXPECT_EQ(obj.frame.anim_wait_b, 1);
    EXPECT_EQ(obj.frame.sprite, 1);          // still the old frame
    EXPECT_EQ(obj.frame.frame_spare, 0);     // words beyond the smaller entry cleared
    EXPECT_EQ(obj.frame.frame_move_data, 0);
    EXPECT_EQ(obj.frame.frame_move_ofs, 0);
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 7);
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 8);
}

// A sub-sequence that ends before it reaches a frame must leave the animation where it was,
// neither repeating nor skipping an entry.
TEST_F(Anim, SubSequenceEndedByOpcode102ReturnsToTheSavedPosition) {
    load({{S({F(1, 5), F(2), F(3)}), S({C(102), F(7)})}});
    anim_set(&obj, 0, 0);
    // Five steps are needed to leave the first frame: the wait of 5 counts down to 1 in four of
    // them and the fifth shows entry 2.
    anim_step(&obj);
    anim_step(&obj);
    anim_step(&obj);
    anim_step(&obj);
    anim_step(&obj);
    ASSERT_EQ(obj.frame.sprite, 2);
    obj.anim_book.anim_slot[7].pos = {0, 1, 1};
    // Returns 0, because command 102 in its first entry ends the sub-sequence without a frame.
    EXPECT_EQ(anim_sub_start(&obj), 0);
    EXPECT_EQ(obj.anim_col, 0);
    EXPECT_EQ(entry(), 2);
    // Moving on by one entry gives sprite 3, which confirms that the position restored is really
    // entry 2.
    anim_next(&obj);
    EXPECT_EQ(obj.frame.sprite, 3);
}

TEST_F(Anim, Slot7PrepareStartsAtTheNextTick) {
    load({{S({F(1, 9)}), S({F(5), F(6)})}});
    anim_set(&obj, 0, 0);
    obj.anim_book.anim_slot[7].pos = {0, 1, 2};
    // Changes the position but not the picture. The current frame had a wait of 9, yet the very
    // next step shows the new entry, so the wait is cut short here too.
    anim_slot7_prepare(&obj);
    EXPECT_EQ(obj.frame.sprite, 1);
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 6);
    EXPECT_EQ(obj.anim_book.anim_back.col, 0);
}

TEST_F(Anim, SetFrameNextLoopBackJumpToFrameAndSwitches) {
    // Column 1 has the same number of entries as column 0, with sprites ten higher, so after a
    // switch the sprite tells both the column and the entry.
    load({{S({F(1), F(2), animFrame({.event = 0x83, .wait = 4, .sprite = 3}), F(4), F(5, 7)}),
           S({F(11), F(12), F(13), F(14), F(15)})}});
    anim_set_frame(&obj, 0, 0, 0, 0);
    EXPECT_EQ(obj.frame.sprite, 1);
    anim_set_frame(&obj, 0, int16_t(0x8001), -3, 0);  // column 0 by bit 15, frame 1
    EXPECT_EQ(obj.frame.sprite, 1);
    anim_set_frame(&obj, 0, 0, 5, 0);
    EXPECT_EQ(obj.frame.sprite, 5);
    anim_jump_to_frame(&obj, 3);
    EXPECT_EQ(obj.frame.sprite, 3);
    // Event 0x83 sets the loop mark as the frame is taken; both loop-back calls below return to
    // this place.
    EXPECT_EQ(obj.loop_mark, 3);
    EXPECT_EQ(obj.frame.anim_event, 0);  // the loop byte is cleared once taken
    anim_next(&obj);
    EXPECT_EQ(obj.frame.sprite, 4);
    // Goes back at once, within the call.
    anim_loop_back_now(&obj);
    EXPECT_EQ(obj.frame.sprite, 3);
    anim_next(&obj);
    // The delayed form: it just sets the wait to 1, and the following step does the going back.
    anim_loop_back(&obj);
    EXPECT_EQ(obj.frame.anim_wait_b, 1);
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 3);
    // The same position of another animation, the timer kept, no sound.
    obj.frame.anim_wait_b = 2;
    // Moves to the same entry of column 1: entry 3 there is sprite 13. The wait was set to 2 by
    // hand to differ from the 4 of the old frame and the 1 of the new, so a reload would be
    // noticed.
    anim_switch_keep_frame(&obj, 0, 1);
    EXPECT_EQ(obj.anim_col, 1);
    EXPECT_EQ(obj.frame.sprite, 13);
    EXPECT_EQ(obj.frame.anim_wait_b, 2);
    // Saved positions: save, mark, slots 0, 3 and 7, defer.
    anim_save_pos(&obj);
    // The object stands on entry 3 and entry 4 is saved, the one to go on with after coming back.
    EXPECT_EQ(obj.anim_book.anim_back.frame, 4);
    anim_mark_pos(&obj);
    EXPECT_EQ(obj.anim_book.anim_mark.col, 1);
    // Three slots with three different targets, so each of the calls below proves which slot it
    // reads: slot 0 leads to sprite 2, slot 3 to 14 and slot 7 to 5.
    obj.anim_book.anim_slot[0].pos = {0, 0, 2};
    obj.anim_book.anim_slot[3].pos = {0, 1, 4};
    obj.anim_book.anim_slot[7].pos = {0, 0, 5};
    anim_switch_saved(&obj);
    EXPECT_EQ(obj.frame.sprite, 2);
    anim_goto_slot3(&obj);
    EXPECT_EQ(obj.frame.sprite, 14);
    anim_goto_slot7(&obj);
    EXPECT_EQ(obj.frame.sprite, 5);
    // With no deferred jump noted it reports 0 and leaves the animation alone.
    EXPECT_EQ(anim_take_defer(&obj), 0);
    obj.anim_book.defer_on = 1;
    obj.anim_book.anim_defer = {0, 1, 1};
    EXPECT_EQ(anim_take_defer(&obj), 1);
    EXPECT_EQ(obj.frame.sprite, 11);
    // Taking the jump clears the flag, so it happens once and not again on the next call.
    EXPECT_EQ(obj.anim_book.defer_on, 0);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// Resuming saved position b swaps with slot 1: the saved animation resumes at its frame and the
// current row and column take its place; an empty slot resumes nothing.
TEST_F(Anim, ResumeSavedBSwapsWithSlot1) {
    load({{S({F(1), F(2), F(3)}), S({F(11), F(12), F(13)})}});
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 2);
    // Slot 1 is still zero. Entries count from 1, so entry 0 cannot be a saved position and means
    // an empty slot.
    anim_resume_saved_b(&obj);
    EXPECT_EQ(obj.frame.sprite, 2) << "nothing saved";
    obj.anim_book.anim_slot[1].pos = {0, 1, 3};
    anim_resume_saved_b(&obj);
    EXPECT_EQ(obj.anim_col, 1);
    EXPECT_EQ(obj.frame.sprite, 13);
    EXPECT_EQ(obj.anim_book.anim_slot[1].pos.col, 0);
    // Just row and column are exchanged; the frame number in the slot is left as it was. The
    // object stood on entry 2 of column 0, but 3 stays in the slot.
    EXPECT_EQ(obj.anim_book.anim_slot[1].pos.frame, 3);
    // Back to column 0, now at the slot's entry 3 and not at entry 2 where the animation was left.
    anim_resume_saved_b(&obj);
    EXPECT_EQ(obj.anim_col, 0);
    EXPECT_EQ(obj.frame.sprite, 3) << "the frame number stays with the slot";
    EXPECT_EQ(obj.anim_book.anim_slot[1].pos.col, 1);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// The third saved position (slot 2) resumes only while the player's freeze-end byte is set, the
// way hit-stop's end resumes it.
TEST_F(Anim, ResumeSavedCSwapsWithSlot2OnlyWhileTheFreezeEndByteIsSet) {
    load({{S({F(1), F(2), F(3)}), S({F(11), F(12), F(13)})}});
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    PlayerWork pw{};
    // Copies just the object part into the player record. The row tables come along as pointers,
    // so the player reads the same file as obj.
    static_cast<ObjWork&>(pw) = obj;
    pw.anim_book.anim_slot[2].pos = {0, 1, 3};
    // With the byte at 0 the call must leave both the animation and the slot untouched; the same
    // slot is then used for the successful call.
    pw.freeze_end_call = 0;
    anim_resume_saved_c(&pw);
    EXPECT_EQ(pw.frame.sprite, 2) << "no freeze end: nothing resumed";
    EXPECT_EQ(pw.anim_book.anim_slot[2].pos.col, 1);
    pw.freeze_end_call = 1;
    anim_resume_saved_c(&pw);
    EXPECT_EQ(pw.anim_col, 1);
    EXPECT_EQ(pw.frame.sprite, 13);
    EXPECT_EQ(pw.anim_book.anim_slot[2].pos.col, 0) << "the current column took the slot";
    EXPECT_EQ(pw.anim_book.anim_slot[1].pos.frame, 0) << "slot 1 untouched";
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

TEST_F(Anim, SetResetsTheAnimationStateAndSetFrameKeepsTheVariables) {
    AnimScript s = S({F(1), F(2)});
    s.hdr_a = 3;
    s.hdr_b = 20;
    load({{s}});
    obj.kind = 2;
    // Variables 8 and 15 are checked as cleared by a start and variable 1 as kept, so the upper
    // variables belong to one animation and the lower ones live across starts.
    obj.anim_book.anim_var[8] = obj.anim_book.anim_var[15] = obj.anim_book.anim_var[1] = 4;
    obj.anim_count = 9;
    anim_set(&obj, 0, 0);
    EXPECT_EQ(obj.anim_book.anim_var[8], 0);
    EXPECT_EQ(obj.anim_book.anim_var[15], 0);
    EXPECT_EQ(obj.anim_book.anim_var[1], 4);
    EXPECT_EQ(obj.anim_count, 0);
    EXPECT_EQ(obj.move_byte, 20);
    // Header byte 20 falls in the band 16 to 23, which gives level 32.
    EXPECT_EQ(obj.anim_book.anim_level, 32);
    EXPECT_EQ(obj.anim_book.anim_home.frame, 1);
    // Two values that no header holds, so it shows whether the start at a frame below rewrites
    // them. Its last argument is 1, which keeps the header bytes.
    obj.anim_hdr_a = 77;
    obj.anim_book.anim_var[8] = 6;
    anim_set_frame(&obj, 0, 0, 2, 1);
    EXPECT_EQ(obj.anim_hdr_a, 77);  // kept
    EXPECT_EQ(obj.anim_book.anim_var[8], 6);
    EXPECT_EQ(obj.frame.sprite, 2);
    obj.kind = kKindPlayer;
    // These two bytes are cleared by a start for a player; they are set first so that the 0 has
    // meaning.
    obj.anim_reset_a = obj.anim_reset_b = 1;
    anim_set(&obj, 0, 0);
    EXPECT_EQ(obj.anim_reset_a, 0);
    EXPECT_EQ(obj.anim_reset_b, 0);
}

// The animation level follows the header byte b through the level table for every class with any
// of the bits 0-3, on a start and on a start at a frame; other classes keep theirs.
TEST_F(Anim, LevelFromTheHeaderForClassesWithLowBits) {
    struct Level {
        uint8_t hdr_b;
        int16_t level;
    };
    // Both ends of each band are listed: 0-1 gives 4, 2-7 gives 8, 8-15 gives 16, and so on up to
    // 32-39 with 128. The first band of eight is thus split, while the others are whole.
    const Level levels[] = {{0, 4},   {1, 4},   {2, 8},   {7, 8},   {8, 16},   {15, 16},
                            {16, 32}, {23, 32}, {24, 64}, {31, 64}, {32, 128}, {39, 128}};
    std::vector<AnimScript> columns;
    for (const Level& l : levels) {
        AnimScript s = S({F(1), F(2)});
        s.hdr_b = l.hdr_b;
        columns.push_back(s);
    }
    load({columns});
    for (uint16_t kind : {uint16_t(1), uint16_t(2), uint16_t(4), uint16_t(8), uint16_t(0x13), uint16_t(0x10),
                          uint16_t(0x20), uint16_t(0xF0)}) {
        // 0x13 has bits 0 and 1 besides bit 4 and so follows the table; 0x10, 0x20 and 0xF0 have
        // no low bit and keep their level.
        const bool leveled = (kind & 0xF) != 0;
        obj.kind = kind;
        for (int16_t col = 0; col < int16_t(std::size(levels)); ++col) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " header " << int(levels[col].hdr_b));
            // -1 is not in the level table, so it shows an untouched level. It is set again before
            // the second call, or the first call's result would pass for the second's.
            obj.anim_book.anim_level = -1;
            anim_set(&obj, 0, col);
            EXPECT_EQ(obj.anim_book.anim_level, leveled ? levels[col].level : -1);
            obj.anim_book.anim_level = -1;
            anim_set_frame(&obj, 0, col, 2, 0);
            EXPECT_EQ(obj.anim_book.anim_level, leveled ? levels[col].level : -1);
        }
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// The player frame rules case by case: f the player flags, h the header byte kept at the start,
// g the frame's flag byte, with R_No 1-3 and the character where the guard tables depend on them.
TEST_F(Anim, PlayerFrameRulesByFlagsHeaderAndState) {
    struct Case {
        uint32_t f;
        // Header byte b of the script and the flag byte of its single frame. The frame's flag byte
        // arrives in cancel_bits, where the rules then change it.
        uint8_t h, g;
        uint16_t box;
        int16_t r1, r2, r3;
        uint8_t character;
        uint8_t wantG;
        uint16_t wantBox;
        uint8_t wantFlag;
    };
    // In the first row the box word is masked with 0xF99F: 0x1FFF becomes 0x199F and the guard bit
    // 0x08 stays. In the third row, with box word 0x00E0, the guard bit and the whole box word go.
    // Rows that expect their input back show where a rule does not apply, for example a header of
    // 8 where the first rule needs less than 8.
    const Case cases[] = {
        // Rule 1: the guard bit of the frame under flag bit 0 and a header below 8.
        {1, 0, 0x08, 0x1FFF, 0, 0, 0, 0, 0x08, 0x199F, 0},
        {1, 0, 0x08, 0x0010, 0, 0, 0, 0, 0x08, 0x0010, 0},
        {1, 0, 0x08, 0x00E0, 0, 0, 0, 0, 0x00, 0, 0},
        {1, 4, 0x08, 0x0110, 0, 0, 0, 0, 0x00, 0, 0},
        {1, 2, 0x09, 0x0110, 0, 0, 0, 0, 0x01, 0, 0},
        {1, 8, 0x08, 0x00E0, 0, 0, 0, 0, 0x08, 0x00E0, 0},
        {0, 0, 0x08, 0x00E0, 0, 0, 0, 0, 0x08, 0x00E0, 0},
        // Rules 2 and 3: bit 6 of the frame against the header's 0x60 bits.
        {8, 0x20, 0x48, 0x00E0, 0, 0, 0, 0, 0x08, 0x00E0, 0},
        {0, 0x20, 0x40, 0x00E0, 0, 0, 0, 0, 0x40, 0x00E0, 1},
        {0, 0x20, 0x00, 0x00E0, 0, 0, 0, 0, 0x00, 0x00E0, 0},
        {0, 0, 0x40, 0x00E0, 0, 0, 0, 0, 0x40, 0x00E0, 0},
        {0, 8, 0x40, 0x00E0, 0, 0, 0, 0, 0x60, 0x00E0, 0},
        {2, 8, 0x40, 0x00E0, 0, 0, 0, 0, 0x40, 0x00E0, 0},
        {0, 9, 0x41, 0x00E0, 0, 0, 0, 0, 0x61, 0x00E0, 0},
        // Rule 4: the guard boxes while R_No[1] is 4.
        {0, 2, 0x00, 0x00E0, 4, 0, 0, 0, 0x0B, 1600, 0},
        {0, 2, 0x00, 0x00E0, 4, 0, 0, 4, 0x0B, 1856, 0},
        {0, 2, 0x00, 0x00E0, 4, 1, 1, 0, 0x0B, 1600, 0},
        {0, 2, 0x00, 0x00E0, 4, 1, 0, 0, 0x00, 0x00E0, 0},
        {0, 1, 0x00, 0x00E0, 4, 3, 0, 0, 0x08, 1632, 0},
        {0, 1, 0x00, 0x00E0, 4, 3, 0, 7, 0x08, 544, 0},
        {0x200000, 1, 0x00, 0x00E0, 4, 3, 0, 0, 0x00, 0x00E0, 0},
        {0x100000, 3, 0x00, 0x00E0, 4, 0, 0, 0, 0x03, 0x00E0, 0},
        {0x3000000, 5, 0x00, 0x00E0, 4, 0, 0, 0, 0x08, 0, 0},
        {0, 1, 0x00, 0x00E0, 4, 5, 0, 0, 0x00, 0x00E0, 0},
        {0, 8, 0x00, 0x00E0, 4, 0, 0, 0, 0x00, 0x00E0, 0},
        {0, 1, 0x00, 0x00E0, 4, 16, 0, 0, 0x00, 0x00E0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        AnimScript s = S({animFrame({.wait = 1, .sprite = 1, .box_flags = c.box, .flags = c.g})});
        s.hdr_b = c.h;
        load({{s}});
        // These rules are for players; the default object of the fixture is an effect and would
        // not go through them. SetUp has just reset it, so all fields are set anew for every case.
        obj.kind = kKindPlayer;
        obj.pl_flags_b = c.f;
        obj.R_No[1] = c.r1;
        obj.R_No[2] = c.r2;
        obj.R_No[3] = c.r3;
        obj.char_id = c.character;
        anim_set(&obj, 0, 0);
        SCOPED_TRACE(testing::Message() << "f " << c.f << " h " << int(c.h) << " g " << int(c.g) << " box " << c.box
                                        << " R_No " << c.r1 << "," << c.r2 << "," << c.r3);
        EXPECT_EQ(obj.frame.cancel_bits, c.wantG);
        EXPECT_EQ(obj.box_flags, c.wantBox);
        EXPECT_EQ(obj.anim_book.anim_flag, c.wantFlag);
    }
}

// The stop of an attack row comes from the top two bits of its byte 5: 0, 4, 8 or 16 frames.
TEST_F(Anim, AttackStopByTheTopBitsOfByte5) {
    struct Case {
        uint8_t byte5;
        int16_t stop;
        uint8_t low;
    };
    // 0x45 is 01 000101 in binary: the top bits 01 give a stop of 4 and the lower six leave 5. In
    // the same way 0x8A gives 8 and 0x0A, and 0xFF gives 16 and 0x3F.
    for (const Case c : {Case{0x05, 0, 5}, Case{0x45, 4, 5}, Case{0x8A, 8, 0x0A}, Case{0xFF, 16, 0x3F}}) {
        SetUp();
        uint8_t attacks[16 * 2] = {};
        // Attack rows are 16 bytes long, so this is byte 5 of row 1, the row the frame names.
        attacks[16 + 5] = c.byte5;
        anim_region_add(attacks, sizeof attacks);
        load({{S({animFrame({.wait = 1, .sprite = 1, .attack = 1})})}});
        // Set after SetUp and load, since SetUp zeroes the object. The object stays an effect: a
        // player whose attack has no stop gets 24, which would hide the 0 of the first case.
        obj.attack_table = attacks;
        anim_set(&obj, 0, 0);
        EXPECT_EQ(obj.attack.atk_stop, c.stop) << int(c.byte5);
        EXPECT_EQ(obj.attack.attack_data[5], c.low) << int(c.byte5);
    }
}

// The alternate voices begin at code 352: 351 plays as it is, 352 as 1888.
TEST_F(Anim, AlternateVoicesBeginAtCode352) {
    load({{S({animFrame({.wait = 1, .sound = 351, .sprite = 1}), animFrame({.wait = 1, .sound = 352, .sprite = 2}),
              C(116, 352), C(116, 351), F(3)})}});
    obj.kind = kKindPlayer;
    obj.voice_alt = 1;
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    anim_step(&obj);
    // Two sounds come from the frames, one at the start and one at the first step; the second step
    // runs both sound commands before it reaches sprite 3. The shift is 1536: 352 + 1536 = 1888.
    ASSERT_EQ(gPlayed.size(), 4u);
    EXPECT_EQ(gPlayed[0].code, 351);
    EXPECT_EQ(gPlayed[1].code, 1888);
    EXPECT_EQ(gPlayed[2].code, 1888);
    EXPECT_EQ(gPlayed[3].code, 351);
}

// A start at a frame takes the new script's header bytes and keeps the start copy of byte b in
// step with them; keeping puts the old bytes back and leaves the copy as it was.
TEST_F(Anim, SetFrameTakesOrKeepsTheHeaderBytes) {
    AnimScript a = S({F(1), F(2)}, 6, 1), b = S({F(11), F(12)}, 6, 2);
    a.hdr_b = 3;
    b.hdr_b = 9;
    load({{a, b}});
    obj.kind = 2;
    anim_set(&obj, 0, 0);
    ASSERT_EQ(obj.move_byte, 3);
    // Last argument 0 takes the header of column 1: bytes 2 and 9, and with 9 the level 16.
    anim_set_frame(&obj, 0, 1, 2, 0);
    EXPECT_EQ(obj.frame.sprite, 12);
    EXPECT_EQ(obj.anim_hdr_a, 2);
    EXPECT_EQ(obj.anim_hdr_b, 9);
    EXPECT_EQ(obj.move_byte, 9);
    EXPECT_EQ(obj.anim_book.anim_level, 16);
    anim_set(&obj, 0, 0);
    // Last argument 1 keeps the bytes of column 0, 1 and 3, although the frame shown is from
    // column 1.
    anim_set_frame(&obj, 0, 1, 1, 1);
    EXPECT_EQ(obj.frame.sprite, 11);
    EXPECT_EQ(obj.anim_hdr_a, 1);
    EXPECT_EQ(obj.anim_hdr_b, 3);
    EXPECT_EQ(obj.move_byte, 3);
    EXPECT_EQ(obj.anim_book.anim_level, 8);  // from the kept byte
}

// ---- Frames ------------------------------------------------------------------------------------

// Box-set records load for classes below 16 only (a switch keeping the frame loads them for all).
TEST_F(Anim, BoxSetsLoadForClassesBelow16) {
    uint8_t boxes[64] = {};
    // Box rows are 16 bytes long, so byte 48 begins row 3, the one the frame names.
    boxes[48] = 9;
    anim_region_add(boxes, sizeof boxes);
    load({{S({animFrame({.wait = 1, .sprite = 1, .box_set = 3})})}});
    // 15 and 16 stand on either side of the limit. The box is cleared before each start, so a 9
    // must have been loaded in that round.
    for (const uint16_t kind : {uint16_t(15), uint16_t(16), uint16_t(17)}) {
        obj.kind = kind;
        obj.box_table = boxes;
        obj.box[0] = 0;
        anim_set(&obj, 0, 0);
        EXPECT_EQ(obj.box[0], kind < 16 ? 9 : 0) << kind;
        anim_switch_keep_frame(&obj, 0, 0);
        EXPECT_EQ(obj.box[0], 9) << kind;
    }
}


// A player's frame with a hit-effect index picks entry (hitfx_index + index - 20) of the 8-byte
// hit-effect table; index 0 picks none.
TEST_F(Anim, PlayerHitEffectEntryFromTheFramesIndex) {
    uint8_t hitfx[8 * 12] = {};
    anim_region_add(hitfx, sizeof hitfx);
    load({{S({animFrame({.wait = 1, .sprite = 1, .hitfx = 22}), animFrame({.wait = 1, .sprite = 2, .hitfx = 0}),
              animFrame({.wait = 1, .sprite = 3, .hitfx = 20})})}});
    obj.kind = kKindPlayer;
    obj.tables[kTabMoveData] = hitfx;
    obj.hitfx_index = 3;
    anim_set(&obj, 0, 0);
    // Entry 3 + 22 - 20 = 5, at 8 bytes each. Only the address is compared, so the table may hold
    // zeros.
    EXPECT_EQ(obj.tables[kTabMoveDataRow], hitfx + 8 * 5);
    anim_step(&obj);
    EXPECT_EQ(obj.tables[kTabMoveDataRow], nullptr);
    anim_step(&obj);
    // The lowest index, 20, leads to hitfx_index itself: entry 3 + 20 - 20 = 3.
    EXPECT_EQ(obj.tables[kTabMoveDataRow], hitfx + 8 * 3);
}


// Bits 0-3 of the pair word pick the frame offset from its sixteen values.
TEST_F(Anim, FrameOffsetsFromTheirSixteenValues) {
    // The steps are uneven: index 0 means no offset, 1 to 4 run from -16 to -4, and 5 to 15 from 4
    // to 44 in fours. A formula from the index would have to treat 0 apart.
    const int16_t want[16] = {0, -16, -12, -8, -4, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44};
    std::vector<Entry> frames;
    for (uint8_t i = 0; i < 16; ++i) frames.push_back(animFrame({.wait = 1, .dy = i, .pair = 5, .sprite = 1}));
    load({{S(frames)}});
    anim_set(&obj, 0, 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(obj.frame_dy, want[i]) << i;
        EXPECT_EQ(obj.frame.frame_part, 5) << i;
        // After the sixteenth check this step runs past the last entry and stops the logic.
        // Nothing is read after it, and TearDown clears the stop.
        anim_step(&obj);
    }
}


TEST_F(Anim, FrameFieldsAreDecodedInPlace) {
    load({{S({animFrame({.wait = 2,
                         .flip = 3,
                         .sub = 2,
                         .dy = 2,
                         .pair = 1,
                         .sprite = 40,
                         .box_flags = 0x1ABC,
                         .box_set = 3,
                         .attack = 0,
                         .flags = 0x40,
                         .hitfx = 0,
                         .move = 1,
                         .hdr_set = 0x85})})}});
    // Two words per row, x then y, so row 1 is 6 and -2.
    const int16_t moves[4] = {0, 0, 6, -2};
    const uint8_t pairs[16] = {};
    uint8_t boxes[64] = {};
    boxes[48] = 9;
    anim_region_add(moves, sizeof moves);
    anim_region_add(pairs, sizeof pairs);
    anim_region_add(boxes, sizeof boxes);
    // The tables are byte pointers whatever they hold; the rows are read where they lie, so the
    // arrays have to last as long as the object uses them.
    obj.tables[kTabMoveSteps] = reinterpret_cast<const uint8_t*>(moves);
    obj.tables[kTabPairs] = pairs;
    obj.box_table = boxes;
    obj.kind = 2;
    obj.facing = 1;
    anim_set(&obj, 0, 0);
    EXPECT_EQ(obj.frame.sprite, 40);
    EXPECT_EQ(obj.frame_flip, 3);
    EXPECT_EQ(obj.frame_flip2, 2);
    // Offset index 2 stands for -12, as the list of sixteen values shows.
    EXPECT_EQ(obj.frame_dy, -12);
    EXPECT_EQ(obj.frame.frame_part, 1);
    EXPECT_EQ(obj.tables[kTabPairA], nullptr);  // pair rows for players and switched frames only
    EXPECT_EQ(obj.box_flags, 0x1ABC);
    EXPECT_EQ(obj.frame.frame_box, 3);
    EXPECT_EQ(obj.box[0], 9);  // box row 3 of the box table (kind below 16)
    EXPECT_EQ(obj.x, 6 * 256);
    EXPECT_EQ(obj.y, -2 * 256);
    // The frame itself can replace header byte a: its value 0x85 leaves 5 there.
    EXPECT_EQ(obj.anim_hdr_a, 5);
    anim_switch_keep_frame(&obj, 0, 0);
    // A pair row is 8 bytes and holds two halves of 4, so row 1 begins at 8 and its second half at
    // 12.
    EXPECT_EQ(obj.tables[kTabPairA], pairs + 8);  // row 1, read in place
    EXPECT_EQ(obj.tables[kTabPairB], pairs + 12);
    // Facing 0: the frame's move goes toward -x; y does not depend on the facing.
    obj.facing = 0;
    // Cleared so that the second start measures its own move and not the sum of both.
    obj.x = obj.y = 0;
    anim_set(&obj, 0, 0);
    EXPECT_EQ(obj.x, -6 * 256);
    EXPECT_EQ(obj.y, -2 * 256);
}

TEST_F(Anim, PairRowsAtTheEndOfTheirTable) {
    // The last 8-byte row of the table is whole; the row after it is outside.
    uint8_t pairs[24] = {};
    // 24 bytes are rows 0, 1 and 2. Row 2 covers bytes 16 to 23 and just fits; row 3 would begin
    // at 24, so both pointers become null and do not keep the previous frame's rows.
    anim_region_add(pairs, sizeof pairs);
    load({{S({animFrame({.wait = 1, .pair = 2, .sprite = 1}), animFrame({.wait = 1, .pair = 3, .sprite = 2})})}});
    obj.tables[kTabPairs] = pairs;
    obj.kind = kKindPlayer;
    anim_set(&obj, 0, 0);
    EXPECT_EQ(obj.tables[kTabPairA], pairs + 16);
    EXPECT_EQ(obj.tables[kTabPairB], pairs + 20);
    anim_step(&obj);
    EXPECT_EQ(obj.tables[kTabPairA], nullptr);
    EXPECT_EQ(obj.tables[kTabPairB], nullptr);
}

TEST_F(Anim, AttackInstancesAndAttackRows) {
    uint8_t attacks[16 * 4] = {};
    // Byte 1 of row 3 with all bits set, so each field taken from it shows its full width: 0x80,
    // 0x40, a level of 3 in bits 4 and 5, 0x08, and 7 in the lowest three bits.
    attacks[16 * 3 + 1] = 0xFF;
    attacks[16 * 3 + 5] = 0x85;
    attacks[16 * 3 + 6] = 0x5A;
    attacks[16 * 3 + 10] = 0x21;
    attacks[16 * 3 + 11] = 0x43;
    anim_region_add(attacks, sizeof attacks);
    // The sign tells a new attack from a continued one: -3 starts an instance of attack 3, and 3
    // in the next frame goes on with it.
    load({{S({animFrame({.wait = 1, .sprite = 1, .attack = -3}), animFrame({.wait = 1, .sprite = 2, .attack = 3})})}});
    obj.attack_table = attacks;
    obj.kind = kKindPlayer;
    // The largest serial, so that the next instance has to wrap.
    gs().attack_serial = 0x7FFF;
    anim_set(&obj, 0, 0);
    const AttackBlock& a = obj.attack;
    EXPECT_EQ(a.attack_no, 3);
    EXPECT_EQ(a.attack_no_raw, -3);
    EXPECT_EQ(a.attack_id, 1);  // the serial wraps past 0x7FFF to 1
    EXPECT_EQ(a.attack_new, 1);
    EXPECT_EQ(obj.attack_count, 1);
    EXPECT_EQ(a.atk_flag80, 0x80);
    EXPECT_EQ(a.atk_flag40, 0x40);
    EXPECT_EQ(a.atk_level, 3);
    EXPECT_EQ(a.atk_flag08, 8);
    EXPECT_EQ(a.attack_data[1], 7);
    // Byte 5 is 0x85: top bits 10 give a stop of 8 and the rest is 5. Byte 6, 0x5A, splits into
    // kind 5 and remainder 0xA; bytes 10 and 11 give their upper halves, 2 and 4.
    EXPECT_EQ(a.atk_stop, 8);
    EXPECT_EQ(a.attack_data[5], 5);
    EXPECT_EQ(a.atk_kind, 5);
    EXPECT_EQ(a.attack_data[6], 0xA);
    EXPECT_EQ(a.atk_sub_a, 2);
    EXPECT_EQ(a.atk_sub_b, 4);
    // Cleared by hand, so that the continued frame would be caught if it announced a new attack
    // again.
    obj.attack.attack_new = 0;
    anim_step(&obj);
    EXPECT_EQ(obj.attack.attack_no, 3);
    EXPECT_EQ(obj.attack.attack_new, 0);
    EXPECT_EQ(obj.attack_count, 1);
    // The instance took number 1 and left the serial at 2 for the next; the continued frame did
    // not draw another.
    EXPECT_EQ(gs().attack_serial, 2);
    // A player without the long-stop flag whose attack has no stop gets 24.
    attacks[16 * 3 + 5] = 0;
    // The attack row is read from the table again, so the changed byte takes effect without a new
    // frame.
    anim_reload_box(&obj);
    EXPECT_EQ(obj.attack.atk_stop, 24);
}

// ---- The fighters behind the scripts -----------------------------------------------------------

// Scripts run on the first player record; the whole state is restored afterwards.
class AnimPlayer : public Anim {
protected:
    void SetUp() override {
        // Saved before the base SetUp, so that the snapshot still has the real sound handlers and
        // pool. Tests here must not call SetUp again, for the second snapshot would hold the
        // changed state.
        mSaved = game_state_save();
        Anim::SetUp();
        // Ties the record to side 0 and to gauge 0, whatever an earlier test left in it; the gauge
        // itself starts empty.
        pw().number = 0;
        pw().gauge_block = 0;
        pw().kind = kKindPlayer;
        gs().sa_gauge_work[0] = SaGauge{};
    }
    void TearDown() override {
        // The base TearDown comes first because it writes to the same global state; the snapshot
        // then goes over everything and has the last word.
        Anim::TearDown();
        game_state_restore(*mSaved);
    }
    static PlayerWork& pw() { return gs().player_work[0]; }
    // The same as load but for a chosen object. keepFile holds on to earlier files, so the player
    // and obj can run scripts from different files at the same time.
    void loadOn(ObjWork& o, const Rows& rows) {
        keepFile(animDataFile(rows));
        ASSERT_TRUE(anim_file_install(&o, mFile.data(), uint32_t(mFile.size())));
    }
    std::unique_ptr<GameState> mSaved;
};

// Opcode 71 branches while the side's super art a1 has been started (its full-gauge flag at 255).
TEST_F(AnimPlayer, ArtOpcodeBranchesOnTheStartedArt) {
    struct Case {
        int16_t art_no, character;
        uint8_t full_flag;
        uint16_t sprite;
    };
    const Case cases[] = {
        {2, 3, 0xFF, 20},  // the art named, started: branch to entry 4
        {2, 3, 1, 10},     // full but not started
        {1, 3, 0xFF, 10},  // another art
        {2, 18, 0xFF, 10}, // character 18 never branches
    };
    for (const Case& c : cases) {
        // The command asks for art 2 and branches to entry 4; otherwise it goes on to entry 3,
        // sprite 10.
        loadOn(pw(), {{S({F(99), C(71, 2, 4), F(10), F(20), F(30)})}});
        pw().char_id = c.character;
        gs().sa_gauge_work[0].art_no = c.art_no;
        gs().sa_gauge_work[0].full_flag = c.full_flag;
        anim_set(&pw(), 0, 0);
        anim_step(&pw());
        EXPECT_EQ(pw().frame.sprite, c.sprite) << c.art_no << " " << c.character << " " << int(c.full_flag);
    }
}

// An effect of the player branches its owner's script and goes on with its own.
TEST_F(AnimPlayer, ArtOpcodeOfAnEffectMovesItsOwnersScript) {
    loadOn(pw(), {{S({F(10, 5), F(11), F(12), F(13)})}});
    pw().char_id = 18;  // the exclusion is the player's own
    anim_set(&pw(), 0, 0);
    gs().sa_gauge_work[0].art_no = 1;
    gs().sa_gauge_work[0].full_flag = 0xFF;
    // The owner link is what makes the opcode act on the player's script instead of the effect's
    // own.
    obj.owner = &pw();
    load({{S({F(99), C(71, 1, 3), F(10), F(20)})}});
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 10);
    // The owner is put on entry 2, one before the target, because taking the next entry moves on
    // by one. Its shown frame does not change yet.
    EXPECT_EQ(pw().anim_pos, (3 - 2) * pw().anim_entry);  // entry 3 runs after the owner's next step
    EXPECT_EQ(pw().frame.sprite, 10);
}

// Opcode 101 reloads the ready command slot it tests and branches; an idle or disabled slot
// takes the other target and is left alone.
TEST_F(AnimPlayer, CommandResultOpcodeReloadsTheReadySlot) {
    struct Case {
        int16_t result;
        uint16_t sprite;
        int16_t ready_after;
    };
    const Case cases[] = {{6, 20, 0}, {0, 30, 6}, {-1, 30, 6}};
    for (const Case& c : cases) {
        loadOn(pw(), {{S({F(99), C(101, 3, 4, 5), F(10), F(20), F(30)})}});
        gs().cmd_input[0].cmd_result[3] = c.result;
        gs().cmd_work[0].ready[3] = 6;
        // 7 is just a mark: if it is gone afterwards, the slot was loaded anew.
        gs().cmd_slot[0][3].type = 7;
        anim_set(&pw(), 0, 0);
        anim_step(&pw());
        EXPECT_EQ(pw().frame.sprite, c.sprite) << c.result;
        EXPECT_EQ(gs().cmd_work[0].ready[3], c.ready_after) << c.result;
        // The mark must survive exactly when the ready word did, so a reload in the wrong case and
        // a missing one both fail.
        EXPECT_EQ(gs().cmd_slot[0][3].type == 7, c.ready_after != 0) << c.result;
    }
}

// A new attack instance counts one attack made and brings the gauge gain of its attack value;
// the frames that go on with the attack do neither.
TEST_F(AnimPlayer, NewAttacksCountAndFillTheGauge) {
    uint8_t attacks[16 * 24] = {};
    // Bits 4 and 5 of byte 1 are the level, so 0x20 is level 2; the row is 20.
    attacks[16 * 20 + 1] = 0x20;  // a special of level 2
    anim_region_add(attacks, sizeof attacks);
    struct Case {
        // For attacks 3 to 12 the expected value is the number less 1; 14 and 18 fall back to 1
        // and 5, the values of the standing set. Attack 20 is a special and goes by level: 12 + 2
        // = 14.
        int16_t attack;
        int16_t value;
    };
    // Rows of the gain table: the standing set, the crouching set, the jumping set as the
    // standing one, and the specials by level.
    const Case cases[] = {{3, 2}, {4, 3}, {8, 7}, {12, 11}, {14, 1}, {18, 5}, {20, 14}};
    for (const Case& c : cases) {
        // The state of a running round, set anew for each case: counting is on, the fight has
        // begun and nothing has been decided, so neither the gauge nor the statistics are held
        // back.
        gs().grade_on = 1;
        gs().pl_phase = 1;
        gs().versus_flag = 0;
        gs().battle_kind = 0;
        gs().round_decided = 0;
        gs().stop_frames_wait = 0;
        gs().side_gauge_rate[0] = 2;
        grade_stats_reset(0, 0);
        // A reference into the live state, so the gauge the script fills is the one read below.
        SaGauge& g = gs().sa_gauge_work[0];
        g = SaGauge{};
        g.length = 100;
        g.stock_max = 2;
        pw().char_id = 1;
        pw().rules_b = 0;
        pw().attack_table = attacks;
        // The first frame starts the attack by its negative number and the second goes on with it,
        // so one run shows both the gain and its absence.
        loadOn(pw(), {{S({animFrame({.wait = 1, .sprite = 1, .attack = int16_t(-c.attack)}),
                          animFrame({.wait = 1, .sprite = 2, .attack = c.attack})})}});
        anim_set(&pw(), 0, 0);
        EXPECT_EQ(pw().attack.atk_value, c.value) << c.attack;
        // The fill is 16.16; the whole part is compared.
        const int32_t fill = g.fill >> 16;
        EXPECT_EQ(gs().grade_stats[0][0].count[kGradeAttacks], 1) << c.attack;
        anim_step(&pw());
        EXPECT_EQ(g.fill >> 16, fill) << c.attack;
        EXPECT_EQ(gs().grade_stats[0][0].count[kGradeAttacks], 1) << c.attack;
        // The gain is the one of the attack value's row.
        g = SaGauge{};
        g.length = 100;
        g.stock_max = 2;
        // Gives the same gain directly to an emptied gauge of the same size. Comparing with that
        // keeps the test free of the gain table's own numbers.
        sa_gauge_add_by_attack(&pw(), c.value);
        EXPECT_EQ(g.fill >> 16, fill) << c.attack;
        // Without this, two gains of zero would pass as equal.
        EXPECT_GT(fill, 0) << c.attack;
    }
}

// An effect's attack counts for the player that owns it, in the special rows.
TEST_F(AnimPlayer, AnEffectsAttackCountsForItsOwner) {
    uint8_t attacks[16 * 4] = {};
    attacks[16 * 2 + 1] = 0x10;  // level 1
    anim_region_add(attacks, sizeof attacks);
    gs().grade_on = 1;
    gs().pl_phase = 1;
    gs().versus_flag = 0;
    grade_stats_reset(0, 0);
    obj.owner = &pw();
    obj.attack_table = attacks;
    load({{S({animFrame({.wait = 1, .sprite = 1, .attack = -2})})}});
    anim_set(&obj, 0, 0);
    // An effect's attack 2 would be a standing one by its number, but effects use the special
    // rows: 12 + level 1 = 13.
    EXPECT_EQ(obj.attack.atk_value, 13);
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeAttacks], 1);
    gs().pl_phase = 0;  // before the fight nothing is counted
    anim_set(&obj, 0, 0);
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeAttacks], 1);
}

// Starts of the attack rows 4 and 5 count the uses of each move; the statistics keep the most
// uses of one move, and a new match starts the counts again.
TEST_F(AnimPlayer, MoveStartsCountTheMostUsesOfOneMove) {
    // Six rows of four columns, all with the same long frame, since what counts here is which
    // animation is started and not what it shows.
    Rows rows(6, std::vector<AnimScript>(4, S({F(1, 9)})));
    loadOn(pw(), rows);
    gs().grade_on = 1;
    gs().versus_flag = 0;
    grade_stats_reset(0, 0);
    // Column 3 of row 4 is started three times, column 3 of row 5 twice and column 1 of row 4
    // once, so the most uses of one move are 3. The starts in rows 0 and 1 do not enter.
    const int16_t starts[][2] = {{4, 3}, {5, 3}, {4, 3}, {0, 3}, {1, 1}, {4, 1}, {4, 3}, {5, 3}};
    for (const auto& st : starts) anim_set(&pw(), st[0], st[1]);
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeMoveUses], 3);
    anim_set_frame(&pw(), 4, 3, 1, 0);  // a jump into a move is no start of it
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeMoveUses], 3);
    obj.owner = &pw();
    load(rows);
    anim_set(&obj, 4, 3);  // effects are not counted
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeMoveUses], 3);
    grade_stats_reset(0, 0);
    // After the reset one start gives 1; if the counts per move had survived, it would give 4.
    anim_set(&pw(), 4, 3);
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeMoveUses], 1);
    gs().grade_on = 0;
    anim_set(&pw(), 4, 3);
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeMoveUses], 1);
}

TEST_F(Anim, FrameSoundsPlayThroughTheSoundCodeRoutines) {
    // The table begins with a 32-bit little-endian offset, 4, to its first list; the list follows
    // as sixteen 16-bit codes, 100 to 115.
    uint8_t lists[4 + 32] = {4, 0, 0, 0};
    for (int i = 0; i < 16; ++i) lists[4 + 2 * i] = uint8_t(100 + i);
    anim_region_add(lists, sizeof lists);
    load({{S({animFrame({.wait = 1, .sound = 300, .sprite = 1}), animFrame({.wait = 1, .sound = 400, .sprite = 1}),
              animFrame({.wait = 1, .sound = 0x800, .sprite = 1}), C(116, 0x123), F(2),
              animFrame({.wait = 1, .sound = 1500, .sprite = 1}), F(3)})}});
    obj.tables[kTabSoundLists] = lists;
    obj.kind = kKindPlayer;
    obj.voice_alt = 1;
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    anim_step(&obj);
    anim_step(&obj);
    anim_step(&obj);
    // Four sounds from five animation frames: the plain frame with sprite 2 is silent by itself,
    // its sound coming from the command before it, and code 1500 after it plays nothing if
    // reached.
    ASSERT_EQ(gPlayed.size(), 4u);
    EXPECT_EQ(gPlayed[0].code, 300);
    EXPECT_EQ(gPlayed[1].code, 1936);
    // Code 0x800 names list 0 and not a sound; the random stream's first draw, entry 1 of its
    // table, picks the code from the list.
    EXPECT_EQ(gPlayed[2].code, 100 + random_table_64[1]);
    EXPECT_EQ(gPlayed[3].code, 0x123);
    EXPECT_EQ(gPlayed[3].obj, &obj);
    // An effect of a player's side with the alternate voices: the player of its owner side
    // counts, whatever record it names as its owner.
    gPlayed.clear();
    // Saved because the fixture does not reset the player records; it is put back below.
    const uint8_t saved = gs().player_work[1].voice_alt;
    gs().player_work[1].voice_alt = 1;
    // Its own alternate-voice byte is 0, so the 1936 below can only come from the record of side
    // 1.
    ObjWork owner{};
    owner.kind = kKindPlayer;
    obj.kind = kKindEffect;
    obj.owner = &owner;
    obj.owner_kind = 1;
    obj.side = 1;
    anim_jump_to_frame(&obj, 2);
    gs().player_work[1].voice_alt = 0;
    anim_jump_to_frame(&obj, 2);
    gs().player_work[1].voice_alt = saved;
    ASSERT_EQ(gPlayed.size(), 2u);
    // Code 400 + 1536 = 1936 while side 1 uses the alternate voices, and plain 400 once it does
    // not.
    EXPECT_EQ(gPlayed[0].code, 1936);
    EXPECT_EQ(gPlayed[1].code, 400);
    // Codes beyond the routine table play nothing.
    gPlayed.clear();
    anim_jump_to_frame(&obj, 6);
    EXPECT_TRUE(gPlayed.empty());
    // A switch keeping the frame plays nothing.
    anim_switch_keep_frame(&obj, 0, 0);
    EXPECT_TRUE(gPlayed.empty());
}

TEST_F(Anim, FramesAndOpcode43SpawnThroughTheCallbackTable) {
    effect_kinds_reset();  // no data file here: effect 0x03 by number is a plain record
    load({{S({animFrame({.wait = 1, .sprite = 1, .callback = 1, .callback_arg = 6}), C(43, 34, 77), F(2),
              animFrame({.wait = 1, .sprite = 3, .callback = 200}), F(4)})}});
    anim_set(&obj, 0, 0);
    ASSERT_EQ(gs().effect_layer_head[3], 0);
    // The frame's callback 1 took the first pool record; its argument 6 arrives as the sub-kind
    // and the object becomes its owner.
    EXPECT_EQ(gs().effect_pool[0].number, 0x03);
    EXPECT_EQ(gs().effect_pool[0].sub_kind, 6);
    EXPECT_EQ(gs().effect_pool[0].owner, &obj);
    anim_step(&obj);
    EXPECT_EQ(obj.alpha, 77);  // callback 34 sets alpha
    anim_step(&obj);
    EXPECT_EQ(obj.frame.sprite, 3);  // callback 200 is beyond the table: nothing
    // One record is gone since the start, so neither callback 34, which just sets a field, nor the
    // one beyond the table took another.
    EXPECT_EQ(gs().effect_free_count, 127);
    // A frame switch keeping the frame spawns nothing.
    anim_jump_to_frame(&obj, 1);
    // Jumping to the frame takes it in full, callback included, so a second record is used; the
    // switch below does not add a third.
    EXPECT_EQ(gs().effect_free_count, 126);
    anim_switch_keep_frame(&obj, 0, 0);
    EXPECT_EQ(gs().effect_free_count, 126);
}

TEST_F(Anim, PlayerFrameRulesSetTheGuardBoxes) {
    AnimScript s = S({animFrame({.wait = 1, .sprite = 1, .box_flags = 0x110, .flags = 0x08})});
    load({{s}});
    obj.kind = kKindPlayer;
    obj.pl_flags_b = 1;
    anim_set(&obj, 0, 0);
    // 0x110 has none of the bits that 0xF99F removes, so the masked word is the same as before.
    EXPECT_EQ(obj.box_flags, 0x110 & 0xF99F);
    EXPECT_EQ(obj.frame.cancel_bits, 0x08);
    // The settings build up on one object from here on: R_No[1] stays 4 for all the starts below,
    // and each block changes just the fields it needs.
    obj.R_No[1] = 4;
    obj.R_No[2] = 0;
    obj.pl_flags_b = 0;
    anim_set(&obj, 0, 0);
    EXPECT_EQ(obj.box_flags, 1888);
    EXPECT_EQ(obj.frame.cancel_bits, 0x0B);
    obj.char_id = 4;
    obj.pl_flags_b = 0x1000000;
    anim_set(&obj, 0, 0);
    // Another character and another flag change both results: the box word goes from 1888 to 1904
    // and the flag byte from 0x0B to 0x0A.
    EXPECT_EQ(obj.box_flags, 1904);
    EXPECT_EQ(obj.frame.cancel_bits, 0x0A);
    obj.R_No[2] = 3;
    obj.char_id = 7;
    obj.pl_flags_b = 0;
    anim_set(&obj, 0, 0);
    EXPECT_EQ(obj.box_flags, 800);
    obj.vy = -1;  // falling low: no guard box
    anim_set(&obj, 0, 0);
    // Without a guard box the frame's own box word comes through unchanged.
    EXPECT_EQ(obj.box_flags, 0x110);
}

// ---- Damaged scripts ---------------------------------------------------------------------------

struct DamageCase {
    const char* name;
    Rows rows;
    int16_t row, col;
};

// Each script breaks one rule of positions: an entry, row or column outside the data, an
// impossible entry size, or commands that never come to a frame. The logic must stop in all of
// them, and in the endless ones it must do so instead of hanging.
TEST_F(Anim, DamagedScriptsStopTheGameLogic) {
    // The header claims 7 words per entry while the entry itself is an ordinary one; the size
    // alone has to be refused.
    AnimScript wide = S({F(1)}, 7);
    AnimScript narrow = S({C(0)}, 1);
    const std::vector<DamageCase> cases = {
        {"branch past the end", {{S({F(99), C(2, 0, 0, 40), F(10)})}}, 0, 0},
        {"branch before the start", {{S({F(99), C(10, 0, int16_t(0x8005), 5), F(10)})}}, 0, 0},
        {"branch to a huge entry", {{S({F(99), C(76, 0, 0, int16_t(0x7FFF)), F(10)})}}, 0, 0},
        {"negative entry", {{S({F(99), C(2, 0, 0, -30000), F(10)})}}, 0, 0},
        {"walk off the end", {{S({F(99)})}}, 0, 0},
        {"entry of 7 words", {{wide}}, 0, 0},
        {"entry of 1 word", {{narrow}}, 0, 0},
        {"commands without a frame", {{S({F(99), C(2, 0, 0, 2)})}}, 0, 0},
        {"jumps into themselves", {{S({F(99), C(3, 0, 0, 2)})}}, 0, 0},
        {"row beyond the row tables", {{S({F(99), C(3, 12, 0, 1)})}}, 0, 0},
        {"column beyond the data", {{S({F(99), C(3, 0, 5000, 1)})}}, 0, 0},
        {"missing row table", {{S({F(99), C(3, 3, 0, 1)})}}, 0, 0},
    };
    for (const DamageCase& c : cases) {
        SetUp();
        load(c.rows);
        anim_set(&obj, c.row, c.col);
        // A bad entry size is met by anim_set already, while the branches in entry 2 are first run
        // by the step. Either is accepted.
        if (!game_stopped()) anim_step(&obj);
        EXPECT_TRUE(game_stopped()) << c.name;
        // Stopped: later calls do nothing.
        const AnimFrame before = obj.frame;
        anim_set(&obj, 0, 0);
        anim_step(&obj);
        // Compares the whole frame byte by byte, so a stopped logic may not change even one field
        // of it.
        EXPECT_EQ(std::memcmp(&before, &obj.frame, sizeof before), 0) << c.name;
    }
}

TEST_F(Anim, TablesOutsideTheirDataAreNotRead) {
    // A table of 8 bytes that is a known block but far too short for the rows named below.
    uint8_t small[8] = {1, 0, 2, 0, 3, 0, 4, 0};
    anim_region_add(small, sizeof small);
    load({{S(
        {animFrame({.wait = 1, .sound = 0x8FF, .pair = 300, .sprite = 1, .box_set = 400, .attack = 100, .move = 900}),
         C(45, 500), C(66, 700), F(2)})}});
    obj.tables[kTabSoundLists] = small;
    obj.tables[kTabMoveSteps] = small;
    obj.tables[kTabVelRows] = small;
    obj.tables[kTabPairs] = small;
    obj.box_table = small;
    obj.attack_table = small;
    obj.kind = 2;
    // A small known position, so that a move read from beyond the table would show as a change.
    obj.x = 5;
    anim_set(&obj, 0, 0);
    anim_step(&obj);
    // The difference from a damaged script: a row outside its table is passed over and the script
    // goes on to its next frame, without stopping the logic.
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_TRUE(gPlayed.empty());
    EXPECT_EQ(obj.x, 5);
    EXPECT_EQ(obj.box[0], 0);
    EXPECT_EQ(obj.vx, 0);
    // The row number is taken over as given, although no velocities could be read for it.
    EXPECT_EQ(obj.move_row, 500);
    EXPECT_EQ(obj.tables[kTabPairA], nullptr);
    EXPECT_EQ(obj.frame.sprite, 2);
}

TEST_F(Anim, TableRowsStayInTheBlockThatHoldsTheTable) {
    // Two blocks back to back: a table at the start of the second is read from the second.
    static uint8_t both[32];
    // Added as two blocks although the memory is continuous, so that a lookup cannot pass by
    // merging them.
    anim_region_add(both, 16);
    anim_region_add(both + 16, 16);
    struct Case {
        const uint8_t* table;
        uint32_t offset, size;
        bool found;
    };
    // Reading 8 bytes at offset 8 of the first block reaches its end and is allowed, 9 bytes would
    // cross it. A table starting 8 bytes in cannot supply 16, even though the second block
    // follows. A table at both + 16 belongs to the second block and not to the end of the first.
    const Case cases[] = {
        {both, 0, 16, true},        {both, 8, 8, true},       {both, 8, 9, false},
        {both + 16, 0, 8, true},    {both + 16, 8, 8, true},  {both + 16, 16, 1, false},
        {both + 8, 0, 16, false},   {both + 24, 0, 8, true},  {nullptr, 0, 1, false},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        EXPECT_EQ(anim_table_row(c.table, c.offset, c.size), c.found ? c.table + c.offset : nullptr)
            << "case " << n;
    }
}

TEST_F(Anim, TheTestObjectsFileOfTheDataGenerator) {
    keepFile(datagen::testObjectScripts());
    ASSERT_TRUE(anim_file_install(&obj, mFile.data(), uint32_t(mFile.size())));
    anim_set(&obj, anim_file::kRowShow, anim_file::kColCycle);
    std::vector<uint16_t> sprites;
    // Forty ticks with a recorded sprite each, long enough for a script that is meant to loop to
    // show that it never runs off its end.
    for (int i = 0; i < 40; ++i) {
        sprites.push_back(obj.frame.sprite);
        anim_step(&obj);
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(sprites[0], 1);
    EXPECT_EQ(sprites[4], 2);
    EXPECT_EQ(obj.loop_mark, 2);
    anim_set(&obj, anim_file::kRowShow, anim_file::kColOnce);
    // Nine steps are enough for the script to arrive at its end frame and stay there, known by
    // event 255.
    for (int i = 0; i < 9; ++i) anim_step(&obj);
    EXPECT_EQ(obj.frame.anim_event, 255);
    // Six bytes hold the row count and half of the first offset, so the directory does not fit and
    // the file is refused.
    EXPECT_FALSE(anim_file_install(&obj, mFile.data(), 6));
}

}  // namespace
