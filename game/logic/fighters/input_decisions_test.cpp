// Input decisions: which triggers each action tries, in which order, and what animation events do.
// Triggers are recorders: each logs its letter and fires when its letter is in the firing set.
#include "game/logic/fighters/input_decisions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

namespace {

// Indexed by Decide, so the order must follow that enum. Entries with a chain key mostly reuse its
// letter, while the S key shows up as S, 2 and 3, one for each super art entry. The C key has no
// letter because cancel_check is no table entry; with no cancel bits it leaves no trace. An
// underscore is ScratchClear, which marks an attack_end_decision that accepted its event.
constexpr char kLetter[size_t(Decide::Count)] = {'K', 'P', 'S', '2', '3', 'M', 'H', 'T', 'R', 'N', 'U',
                                                 'D', 'J', 'c', 's', 'G', 'W', 'w', 'p', 'x', 'y', 'h',
                                                 'r', 'q', 'V', 'v', 'j', 'k', 'g', 'e', 'z', '_'};

// Shared by the recorders, which are plain functions and have nowhere else to keep state. The
// letters in tried appear in the order the triggers were asked, refusals included.
std::string tried;
std::string firing;
// Last argument given to each trigger. SetUp does not reset it, so read it only after checking in
// tried that the trigger ran.
int lastArg[size_t(Decide::Count)];

// The index is a template parameter so that each table slot gets a function of its own that knows
// its letter. Firing returns 1 but changes no fighter field, so the action numbers the tests
// expect come from the decision code alone.
template <size_t I>
int recorder(PlayerWork&, int arg) {
    tried += kLetter[I];
    lastArg[I] = arg;
    return firing.find(kLetter[I]) != std::string::npos;
}

// Expands to one assignment per index, so the sequence has to cover the whole table or some real
// triggers would remain in it.
template <size_t... I>
void installRecorders(std::index_sequence<I...>) {
    ((gs().decision_fn[I] = &recorder<I>), ...);
}

// Runs on the global game state rather than on a private copy, so the trigger table is saved
// before each test and put back after it. The default fighter is in the fight phase, alive, on the
// floor, with no cancel bits and a neutral lever.
class Decisions : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memcpy(saved, gs().decision_fn, sizeof saved);
        installRecorders(std::make_index_sequence<size_t(Decide::Count)>());
        pw = &gs().player_work[0];
        // Clears only the ObjWork part of the record. Fields that belong to PlayerWork itself keep
        // what an earlier test left unless they are set below, so a test that relies on another
        // such field must set it or extend this list.
        std::memset(static_cast<ObjWork*>(pw), 0, sizeof(ObjWork));
        pw->number = 0;
        // input_decisions returns at once in any phase but 4.
        pw->R_No[0] = 4;
        // Not negative, which keeps the knocked-out fall, and so the letter K, out of the logs.
        pw->vitality = 100;
        pw->cmd_work = &gs().cmd_work[0];
        std::memset(&gs().cmd_work[0], 0, sizeof gs().cmd_work[0]);
        pw->stun = &gs().stun_work[0];
        // Starts without dizziness; otherwise reactions that end would turn into reaction 19
        // instead of recovering.
        gs().stun_work[0] = StunWork{};
        pw->rules_a = pw->rules_b = 0;
        pw->high_cancel = 0;
        pw->hold = 0;
        pw->ko = 0;
        pw->special_air = 0;
        pw->hitstop_next = 0;
        pw->air_wait = 0;
        pw->jump_dir = 0;
        // Nonzero on purpose, so that a test can see attack_end_decision set it to 0.
        pw->act_state = 3;
        pw->attack.atk_landed = 0;
        tried.clear();
        firing.clear();
    }
    void TearDown() override {
        // Other suites in the same process use this table and must find the real triggers again.
        std::memcpy(gs().decision_fn, saved, sizeof saved);
        // A fall back to the neutral action starts an animation that these bare records have no
        // tables for, which stops the game logic; the next suite must not find it stopped.
        game_stop_clear();
    }

    DecisionFn saved[size_t(Decide::Count)];

    // Sets category, action, step, event and move class. It leaves the logs, height, cancel bits
    // and rule bits alone, so a test that calls it twice must reset those itself.
    void action(int16_t r1, int16_t r2, int16_t r3, uint8_t ev = 0, uint8_t cls = 0) {
        pw->R_No[1] = r1;
        pw->R_No[2] = r2;
        pw->R_No[3] = r3;
        pw->frame.anim_event = ev;
        pw->anim_hdr_a = cls;
    }

    PlayerWork* pw = nullptr;
};

// One call of input_decisions: r1 to r3 are category, action and step, cls is the move class in
// anim_hdr_a and lever the judged lever. fire lists the triggers that answer yes, tried is the
// exact log, and out2 and out3 are the action and step afterwards. The category afterwards is not
// compared.
struct ChainCase {
    const char* name;
    int16_t r1, r2, r3;
    uint8_t ev, cls, lever;
    const char* fire;
    const char* tried;
    int16_t out2, out3;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is reported by its name
// instead of as raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainTest : public Decisions, public ::testing::WithParamInterface<ChainCase> {};

// Compares the whole log, so an extra, missing or reordered trigger fails even when the resulting
// action is right.
TEST_P(ChainTest, TriesTriggersInOrder) {
    const ChainCase& c = GetParam();
    action(c.r1, c.r2, c.r3, c.ev, c.cls);
    gs().cmd_work[0].fwd_back = c.lever;
    firing = c.fire;
    input_decisions(*pw);
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(pw->R_No[2], c.out2);
    EXPECT_EQ(pw->R_No[3], c.out3);
}

// To read a row, take "turn ends into standing": action 2 with event 255 calls to_stand, which
// tries the full stand chain and stays in action 1 at step 0. A leading p_ means that PlatformDrop
// refused and attack_end_decision went on. In "knock-back 45 at step 3" the log holds two chains:
// S23MHTN from the attack window, then the stand chain of action 36, with the step still 3. Rows
// with an empty log check that waiting steps and unknown numbers decide nothing.
const ChainCase kChains[] = {
    {"standing tries the whole stand chain", 0, 1, 1, 0, 0, 0, "", "PS23MHTRNUDJcGW", 1, 1},
    {"standing stops at the first that fires", 0, 1, 1, 0, 0, 0, "M", "PS23M", 1, 1},
    {"crouching stands up instead of crouching", 0, 9, 1, 0, 0, 0, "", "PS23MHTRNUDJsG", 9, 1},
    {"turn ends into standing", 0, 2, 1, 255, 0, 0, "", "PS23MHTRNUDJcGW", 1, 0},
    {"turn move-over recovers", 0, 2, 1, 64, 0, 0, "", "PS23MHTRNUDJcGW", 36, 0},
    {"turn tries no turn", 0, 2, 1, 0, 0, 0, "", "PS23MHTRNDJcGW", 2, 1},
    {"walk stops into walk end, then guard", 0, 3, 1, 0, 0, 0, "w", "PS23MHTRNUDJcwG", 39, 0},
    {"walk keeps walking", 0, 12, 1, 0, 0, 0, "", "PS23MHTRNUDJcwG", 12, 1},
    {"dash drops off a platform", 0, 5, 1, 64, 0, 0, "p", "p", 5, 1},
    {"dash ends by the attack-end decision", 0, 6, 1, 255, 0, 0, "", "p_PS23MHTRNUDJcGW", 1, 0},
    {"attack end, event 2: attacks or a jump", 0, 6, 1, 2, 0, 0, "", "p_S23MHTRNJ", 6, 1},
    {"attack end, event 3, standing: then crouch or walk", 0, 6, 1, 3, 0, 0, "", "p_S23MHTRNUDJcW", 6, 1},
    {"attack end, event 3, crouching: then stand up", 0, 6, 1, 3, 40, 0, "", "p_S23MHTRNUDJs", 6, 1},
    {"attack end, event 7: attacks only", 0, 6, 1, 7, 0, 0, "", "p_S23MHTRN", 6, 1},
    {"attack end, event 64, standing class 13: recovery", 0, 6, 1, 64, 13, 0, "", "p_PS23MHTRNUDJcGW", 36, 0},
    {"stand up ends standing", 0, 7, 1, 255, 0, 0, "", "PS23MHTRNUDJcGW", 1, 0},
    {"stand up crouches last", 0, 7, 1, 0, 0, 0, "", "PS23MHTRNUDJGWc", 7, 1},
    {"crouch down ends crouching", 0, 8, 1, 255, 0, 0, "", "PS23MHTRNUDJsG", 9, 0},
    {"crouch turn", 0, 10, 1, 0, 0, 0, "", "PS23MHTRNDJGs", 10, 1},
    {"jump start waits on step 0", 0, 16, 0, 255, 0, 0, "", "", 16, 0},
    {"jump start chooses the jump", 0, 16, 1, 255, 0, 0, "j", "j", 16, 0},
    {"jump start may cancel into specials", 0, 16, 1, 0, 0, 0, "", "S23MHR", 16, 1},
    {"high jump start chooses and stops", 0, 17, 1, 255, 0, 0, "", "k", 17, 0},
    {"high jump start: supers, then specials", 0, 17, 1, 0, 0, 0, "", "S23MH", 17, 1},
    {"air: landing by the attack end", 0, 18, 1, 64, 14, 0, "", "_", 38, 1},
    {"guard pose: lever back keeps guarding", 0, 27, 1, 0, 0, 2, "", "PS23MHTRNUDJ", 27, 1},
    {"guard pose: lever off may crouch or walk", 0, 27, 1, 0, 0, 0, "", "PS23MHTRNUDJcW", 27, 1},
    {"crouch guard ends crouching", 0, 29, 1, 255, 0, 0, "", "PS23MHTRNUDJsG", 9, 0},
    {"crouch guard move over", 0, 29, 1, 64, 0, 2, "", "PS23MHTRNUDJ", 37, 0},
    {"parry step 0 decides nothing", 0, 31, 0, 0, 0, 0, "", "", 31, 0},
    {"parry event 0", 0, 32, 1, 0, 0, 0, "", "S23MHTRN", 32, 1},
    {"parry's other events decide nothing", 0, 32, 1, 2, 0, 0, "", "", 32, 1},
    {"crouching parry recovers crouching", 0, 33, 1, 64, 40, 0, "", "PS23MHTRNUDJsG", 37, 0},
    {"air parry end goes to the jump", 0, 34, 1, 255, 14, 0, "", "", 18, 1},
    {"air parry from step 3 recovers", 0, 35, 3, 0, 0, 0, "", "PS23MHTRNUDJcGW", 36, 0},
    {"air parry before step 3 waits", 0, 35, 2, 0, 0, 0, "", "", 35, 2},
    {"attack recovery ends standing (shown)", 0, 36, 1, 255, 0, 0, "", "PS23MHTRNUDJcGW", 1, 1},
    {"crouch recovery ends crouching", 0, 37, 1, 255, 0, 0, "", "PS23MHTRNUDJsG", 9, 0},
    {"walk end (standing shown)", 0, 39, 1, 255, 0, 0, "", "PS23MHTRNUDJcGW", 1, 1},
    {"pose end", 0, 40, 1, 255, 0, 0, "", "", 40, 9},
    {"knock-back before step 4", 0, 42, 3, 255, 0, 0, "", "", 42, 3},
    {"knock-back from step 4", 0, 42, 4, 255, 0, 0, "", "_PS23MHTRNUDJcGW", 1, 0},
    {"knock-back 45 at step 3", 0, 45, 3, 64, 0, 0, "", "S23MHTNPS23MHTRNUDJcGW", 36, 3},
    {"knock-back 46 tries no attack before step 3", 0, 46, 2, 64, 0, 0, "", "PS23MHTRNUDJcGW", 36, 2},
    {"wall jump", 0, 52, 1, 0, 0, 0, "", "S23M", 52, 1},
    {"action 55 before step 2", 0, 55, 1, 255, 0, 0, "", "", 55, 1},
    {"action 57 from step 3", 0, 57, 3, 255, 40, 0, "", "_PS23MHTRNUDJsG", 9, 0},
    {"action 57 before step 3", 0, 57, 2, 255, 40, 0, "", "", 57, 2},
    {"none", 0, 51, 1, 255, 0, 0, "", "", 51, 1},
    {"action number outside the table", 0, 300, 1, 255, 0, 0, "", "", 300, 1},
    {"negative action number", 0, -5, 1, 255, 0, 0, "", "", -5, 1},
    {"negative category", -1, 1, 1, 255, 0, 0, "", "", 1, 1},
    {"negative reaction number", 1, -3, 1, 255, 0, 0, "", "", -3, 1},
    {"reaction number outside the table", 1, 32, 1, 255, 0, 0, "", "", 32, 1},
    {"negative reaction on its first frame", 1, -4, 0, 0, 0, 0, "", "", -4, 0},
    {"reaction 8 move over: attack recovery", 1, 8, 1, 64, 0, 0, "", "PS23MHTRNUDJcGW", 36, 0},
    {"reaction 11 end: standing", 1, 11, 1, 255, 0, 0, "", "PS23MHTRNUDJcGW", 1, 0},
    {"reaction 17 at step 3 falls as a jump", 1, 17, 3, 255, 0, 0, "", "", 23, 2},
    {"reaction 17 before step 3", 1, 17, 2, 255, 0, 0, "", "", 17, 2},
    {"reaction 15 move over recovers", 1, 15, 1, 64, 0, 0, "", "PS23MHTRNUDJcGW", 36, 0},
    {"reaction 14 move over recovers", 1, 14, 1, 64, 0, 0, "", "PS23MHTRNUDJcGW", 36, 0},
    {"throw ends into recovery", 2, 3, 1, 64, 0, 0, "", "PS23MHTRNUDJcGW", 36, 0},
    {"throw step 0", 2, 3, 0, 64, 0, 0, "", "", 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Free, ChainTest, ::testing::ValuesIn(kChains));

// The recoveries' end goes to standing at step 1 when the standing animation (0, 0) already
// shows, else at step 0; character 8's attack recovery animation (0, 36) counts as shown.
TEST_F(Decisions, RecoveryEndsStandingAtTheStepItsAnimationShows) {
    const struct {
        int16_t action, chr, row, col, step;
    } cases[] = {
        {36, 0, 0, 0, 1}, {36, 0, 0, 5, 0}, {36, 0, 1, 0, 0}, {36, 8, 0, 36, 1},
        {36, 7, 0, 36, 0}, {36, 8, 0, 35, 0}, {39, 0, 0, 0, 1}, {39, 0, 0, 36, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action << " character " << c.chr << " showing ("
                                        << c.row << ", " << c.col << ")");
        // Event 255 in each case, so what differs is the animation shown and the character, and
        // those alone pick the step.
        action(0, c.action, 1, 255);
        pw->char_id = c.chr;
        pw->anim_row = c.row;
        pw->anim_col = c.col;
        tried.clear();
        input_decisions(*pw);
        EXPECT_EQ(pw->R_No[2], 1);
        EXPECT_EQ(pw->R_No[3], c.step);
        EXPECT_EQ(tried, "PS23MHTRNUDJcGW");
        // Clears the stop described in TearDown after each case, so that one case cannot affect
        // the next.
        game_stop_clear();
    }
}

TEST_F(Decisions, OnlyTheFightPhaseDecides) {
    action(0, 1, 1);
    // Same action that would try the whole stand chain in phase 4; here even the first key must
    // not be asked.
    pw->R_No[0] = 2;
    input_decisions(*pw);
    EXPECT_EQ(tried, "");
}

TEST_F(Decisions, KnockedOutFallComesFirst) {
    action(0, 1, 1);
    pw->vitality = -1;
    firing = "K";
    input_decisions(*pw);
    EXPECT_EQ(tried, "K");
    // K stays in the firing set for the next two runs, so if it were asked at vitality 0 or 10 it
    // would fire and the log would begin with K.
    pw->vitality = 0;
    tried.clear();
    input_decisions(*pw);
    EXPECT_EQ(tried.substr(0, 2), "PS") << "K is not tried at vitality 0";
    pw->vitality = 10;
    tried.clear();
    input_decisions(*pw);
    EXPECT_EQ(tried.substr(0, 2), "PS") << "K is not tried while alive";
}

// Runs at step 0, where no trigger is tried, to show that the lever is stored before that test.
// The first call has bit 0 of raw set and stores 2. The second lacks the bit, so the lever's new
// value 1 must not replace it.
TEST_F(Decisions, JumpStartStoresTheJudgedLeverWhileUpIsHeld) {
    action(0, 16, 0);
    gs().cmd_work[0].fwd_back = 2;
    gs().cmd_work[0].raw = 0x1 | 0x4;
    input_decisions(*pw);
    EXPECT_EQ(pw->jump_dir, 2);
    gs().cmd_work[0].raw = 0x4;
    gs().cmd_work[0].fwd_back = 1;
    input_decisions(*pw);
    EXPECT_EQ(pw->jump_dir, 2) << "not without up";
}

// With high_cancel set and rule bit 23 clear, the start asks the three super art entries and then
// stops: no M, no H.
TEST_F(Decisions, HighJumpCancelKeepsSpecialsOutOfTheHighJumpStart) {
    action(0, 17, 1);
    pw->high_cancel = 1;
    input_decisions(*pw);
    EXPECT_EQ(tried, "S23");
}

TEST_F(Decisions, HighJumpStartAllowsSpecialsWithRuleBit23) {
    action(0, 17, 1);
    pw->high_cancel = 1;
    // The bit overrides high_cancel, which stays set here, so M and H follow the super arts again.
    pw->rules_a = 1u << 23;
    input_decisions(*pw);
    EXPECT_EQ(tried, "S23MH");
}

TEST_F(Decisions, AirborneJumpTriesAirMovesWhileRising) {
    action(0, 18, 1, 0, 14);
    // Above the floor at step 1, the condition for air moves. The x and y that end the log are the
    // wall jump and the air jump, asked after the chain because they have no key letter.
    pw->y = 30;
    input_decisions(*pw);
    EXPECT_EQ(tried, "S23MHTNxy");
    // The cancel check runs in its place: a chain-attack cancel byte tries the chain attack.
    action(0, 18, 1, 0, 14);
    // Bit 0x08 makes the C key ask ChainAttack, logged as q. It falls between N and x, which
    // proves the place of the cancel check in the chain.
    pw->frame.cancel_bits = 0x08;
    tried.clear();
    input_decisions(*pw);
    EXPECT_EQ(tried, "S23MHTNqxy");
    // From step 2 on the jump only ends by its events.
    action(0, 18, 2, 0, 14);
    // Cancel bits are cleared again because action does not touch them. With event 0 the
    // attack-end decision returns before its scratch clear, so not even an underscore is logged.
    pw->frame.cancel_bits = 0;
    tried.clear();
    input_decisions(*pw);
    EXPECT_EQ(tried, "");
}

// ---- Cancels ------------------------------------------------------------------------------------

struct CancelCase {
    const char* name;
    uint8_t bits;
    bool landed;
    uint32_t rules_b;
    // Goes to anim_hdr_b. Rule bit 6 acts on values up to 7 and rule bit 7 on 8 and up, so the
    // rows use both sides of that border.
    uint8_t move_type;
    // Character and action number; together they select the exemption from rule bit 6, which holds
    // in category 4 only.
    int16_t chr, r2;
    const char* fire;
    const char* tried;
    int result;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelTest : public Decisions, public ::testing::WithParamInterface<CancelCase> {};

// Calls cancel_check directly at step 0 of category 4, so the logs hold nothing from the other
// attempts of attackDecision.
TEST_P(CancelTest, Outcome) {
    const CancelCase& c = GetParam();
    action(4, c.r2, 0);
    pw->frame.cancel_bits = c.bits;
    pw->attack.atk_landed = c.landed;
    pw->rules_b = c.rules_b;
    pw->anim_hdr_b = c.move_type;
    pw->char_id = c.chr;
    // Differs from cancel_buttons below, so a row with bit 0x04 counts as a new button and reaches
    // the normal attack.
    gs().cmd_work[0].pressed = 0x20;
    pw->cancel_buttons = 0x10;
    firing = c.fire;
    EXPECT_EQ(cancel_check(*pw), c.result);
    EXPECT_EQ(tried, c.tried);
}

// An empty log next to a nonempty firing set means the cancel was masked out before its trigger
// was asked. For 0x60 with rule bit 6 and move type 4, both bits are removed and neither S nor M
// appears. For character 14 the log is S3 because the second super art entry is skipped. In the
// 0x18 row ChainCancel (r) refuses first and ChainAttack (q) then fires.
const CancelCase kCancels[] = {
    {"no cancel bits", 0, true, 0, 0, 0, 1, "", "", 0},
    {"super art cancel", 0x40, true, 0, 0, 0, 1, "2", "S2", 1},
    {"character 14 has no second art start", 0x40, true, 0, 0, 14, 1, "", "S3", 0},
    {"special cancel", 0x20, false, 0, 0, 0, 1, "H", "MH", 1},
    {"light attack not cancellable with rule bit 6", 0x60, true, 1u << 6, 4, 0, 1, "SM", "", 0},
    {"rule bit 6: move type 7 is still light", 0x20, true, 1u << 6, 7, 0, 1, "M", "", 0},
    {"rule bit 6 leaves move type 8", 0x20, true, 1u << 6, 8, 0, 1, "M", "M", 1},
    {"rule bit 6 exempts character 7's action 25", 0x20, true, 1u << 6, 4, 7, 25, "M", "M", 1},
    {"rule bit 6 before the hit lands", 0x20, false, 1u << 6, 4, 0, 1, "M", "M", 1},
    {"rule bit 7 stops supers from heavy moves", 0x40, true, 1u << 7, 8, 0, 1, "S", "", 0},
    {"chain cancel and chain attack", 0x18, false, 0, 0, 0, 1, "q", "rq", 1},
    {"another normal attack on a new button", 0x04, false, 0, 0, 0, 1, "N", "N", 1},
    {"dash only after landing", 0x02, false, 0, 0, 0, 1, "D", "", 0},
    {"dash after landing", 0x02, true, 0, 0, 0, 1, "D", "D", 1},
    {"high jump after landing", 0x01, true, 0, 0, 0, 1, "h", "h", 1},
};

INSTANTIATE_TEST_SUITE_P(Bits, CancelTest, ::testing::ValuesIn(kCancels));

// The exemption from rule bit 6 holds for the two special moves only, not for free actions of the
// same numbers.
TEST_F(Decisions, RuleBit6ExemptionOnlyForTheSpecialMoves) {
    // Same character, action number and cancel byte both times; only the category differs, so a
    // different result can come from nothing else.
    for (int16_t category : {4, 0}) {
        action(category, 25, 1);
        pw->char_id = 7;
        pw->frame.cancel_bits = 0x20;
        pw->attack.atk_landed = 1;
        pw->rules_b = 1u << 6;
        pw->anim_hdr_b = 4;
        firing = "M";
        tried.clear();
        EXPECT_EQ(cancel_check(*pw), category == 4 ? 1 : 0) << "category " << category;
        EXPECT_EQ(tried, category == 4 ? "M" : "") << "category " << category;
    }
}

TEST_F(Decisions, SameButtonDoesNotChainIntoANormal) {
    action(4, 1, 0);
    pw->frame.cancel_bits = 0x04;
    // Equal to cancel_buttons, so the normal attack is not asked although N would fire. The table
    // above covers the opposite case, with 0x20 pressed.
    gs().cmd_work[0].pressed = 0x10;
    pw->cancel_buttons = 0x10;
    firing = "N";
    EXPECT_EQ(cancel_check(*pw), 0);
}

TEST_F(Decisions, HighJumpCancelMarksHighCancel) {
    action(4, 1, 1);
    pw->frame.cancel_bits = 0x01;
    pw->attack.atk_landed = 1;
    firing = "h";
    EXPECT_EQ(cancel_check(*pw), 1);
    EXPECT_EQ(pw->high_cancel, 1);
    // Reset by hand, as cancel_check only sets it. Rule bit 22 then closes the high jump: the
    // cancel byte still has 0x01, but the log must stay empty.
    pw->high_cancel = 0;
    pw->rules_a = 1u << 22;
    tried.clear();
    EXPECT_EQ(cancel_check(*pw), 0);
    EXPECT_EQ(tried, "");
}

// Action 1 is below 16, so attackDecision asks the first super art with 0x100 before it reaches
// cancel_check. That earlier attempt fires here and clears the byte.
TEST_F(Decisions, SuperArtCancelClearsTheCancelByte) {
    action(4, 1, 1);
    pw->frame.cancel_bits = 0x40;
    firing = "S";
    input_decisions(*pw);
    EXPECT_EQ(pw->frame.cancel_bits, 0);
}

// For action 3 the log reads p for the platform drop, S for the super art attempt and x for the
// wall jump, which only action 3 gets. Action 16 is the first number past the limit, so just p is
// left.
TEST_F(Decisions, AttackTriesTheExtraBitSuperArtForLowAttackKinds) {
    action(4, 3, 1, 0);
    input_decisions(*pw);
    EXPECT_EQ(tried, "pSx");
    EXPECT_EQ(lastArg[size_t(Decide::SuperA)], 0x100);
    action(4, 16, 1, 0);
    tried.clear();
    input_decisions(*pw);
    EXPECT_EQ(tried, "p");
}

TEST_F(Decisions, SpecialAirWindowCountsDownOutsideHitStop) {
    // Action 20 is above the limit for the extra super art attempt, so what follows p comes from
    // the air window alone.
    action(4, 20, 1, 0);
    pw->special_air = 2;
    // During hit-stop the count stays at 2, yet the window is open and its chain is tried.
    pw->hitstop = 3;
    input_decisions(*pw);
    EXPECT_EQ(pw->special_air, 2);
    EXPECT_EQ(tried, "pS23MHTR");
    // Without hit-stop the count goes from 2 to 1 with the window still open, then from 1 to 0,
    // where it closes and just p is logged.
    pw->hitstop = 0;
    tried.clear();
    input_decisions(*pw);
    EXPECT_EQ(pw->special_air, 1);
    tried.clear();
    input_decisions(*pw);
    EXPECT_EQ(pw->special_air, 0);
    EXPECT_EQ(tried, "p");
}

TEST_F(Decisions, AttackEndsByEventOnTheFloor) {
    // Class 40 with event 255 on the floor ends in crouching, action 9. act_state was 3 from
    // SetUp, so its 0 shows that the attack-end decision ran.
    action(4, 20, 1, 255, 40);
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[1], 0);
    EXPECT_EQ(pw->R_No[2], 9);
    EXPECT_EQ(pw->act_state, 0);
    action(4, 20, 1, 255, 0);
    pw->y = 20;
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[1], 4) << "in the air the attack runs on";
    // No new event is needed: in the air nothing consumed the 255, so raising the floor is enough
    // for the same event to end the attack in standing.
    pw->raised = 1;
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[1], 0) << "on the raised floor it ends";
    EXPECT_EQ(pw->R_No[2], 1);
}

// ---- Damage ---------------------------------------------------------------------------------------

TEST_F(Decisions, GuardReactionsBecomeParriesOnTheFirstFrame) {
    // The hit-stop becomes at least 4 in magnitude: 0 to 3 give 4, -1 to -3 give -4.
    const int16_t want[][2] = {{0, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 5}, {-1, -4}, {-3, -4}, {-4, -4}, {-9, -9}};
    for (size_t k = 0; k < std::size(want); ++k) {
        // Cycles through reactions 4 to 7, so the nine hit-stop values are spread over the four
        // target actions 31 to 34.
        const int i = int(k % 4);
        action(1, int16_t(4 + i), 0);
        pw->hitstop_next = want[k][0];
        tried.clear();
        input_decisions(*pw);
        EXPECT_EQ(pw->R_No[1], 0);
        EXPECT_EQ(pw->R_No[2], 31 + i);
        EXPECT_EQ(pw->hitstop_next, want[k][1]) << "from " << want[k][0];
        // z is CpuReset. Nothing else is asked, because the first frame of a reaction returns
        // after the change.
        EXPECT_EQ(tried, "z");
    }
    action(1, 4, 0);
    // Rule bit 24 turns the change off, so the fighter must stay in the damage category.
    pw->rules_a = 1u << 24;
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[1], 1);
}

// A knocked-out fall that fires ends the reaction's decision.
TEST_F(Decisions, ReactionEndTriesTheKnockedOutFallFirst) {
    action(1, 2, 1, 255, 0);
    pw->vitality = -1;
    firing = "K";
    input_decisions(*pw);
    EXPECT_EQ(tried, "K");
    EXPECT_EQ(pw->R_No[1], 1);
    EXPECT_EQ(pw->R_No[2], 2);
    // Still 0, which shows that the decision returned before the recovery part that writes 7.
    EXPECT_EQ(pw->air_wait, 0);
}

TEST_F(Decisions, ReactionEndDizzyOrRecovering) {
    action(1, 2, 1, 64, 0);
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[2], 36);
    EXPECT_EQ(pw->air_wait, 7);
    action(1, 2, 1, 255, 0);
    // The dizzy flag wins over the end event: the fighter moves to reaction 19 and stays in the
    // damage category instead of standing up.
    gs().stun_work[0].dizzy = 1;
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[1], 1);
    EXPECT_EQ(pw->R_No[2], 19);
}

TEST_F(Decisions, DownedPlayerGetsUpOrStaysKnockedOut) {
    // Reaction 20 has no case of its own and is handled by the range test in the default branch of
    // damageDecision. With ko set, its end leads to reaction 16 instead of 1.
    action(1, 20, 1, 255);
    pw->ko = 1;
    // Revival would be allowed, but vitality is still 100, so v must not even be asked.
    firing = "v";
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[2], 16);
    EXPECT_EQ(tried, "") << "no revival while the vitality is not negative";
    firing.clear();
    action(1, 20, 1, 255);
    pw->vitality = -1;
    firing = "v";
    tried.clear();
    // Set so that the test can see the revival clear it. The log vV shows the permission being
    // asked before the art.
    gs().stun_work[0].dizzy = 1;
    input_decisions(*pw);
    EXPECT_EQ(tried, "vV");
    EXPECT_EQ(gs().stun_work[0].dizzy, 0);
}

// The knock-down's lying step (action 0, step 2) offers the revival art, else goes on to step 3;
// the slide into a knock-down (action 24) shares the entry but its step 2 is the slide itself,
// which the decision leaves alone.
TEST_F(Decisions, LyingStepOffersTheRevivalButNotTheSlide) {
    action(1, 0, 2);
    input_decisions(*pw);
    EXPECT_EQ(tried, "v");
    EXPECT_EQ(pw->R_No[3], 3);

    action(1, 0, 2);
    firing = "v";
    tried.clear();
    // Nonzero beforehand, so the 0 checked below can only come from the revival path.
    gs().stun_work[0].dizzy = 1;
    input_decisions(*pw);
    EXPECT_EQ(tried, "vV");
    EXPECT_EQ(gs().stun_work[0].dizzy, 0);

    // Runs with the revival refused and allowed, because either answer would show if the slide
    // asked: a refusal would move the step to 3, a yes would log v and V.
    for (const char* fire : {"", "v"}) {
        SCOPED_TRACE(fire);
        action(1, 24, 2);
        firing = fire;
        tried.clear();
        input_decisions(*pw);
        EXPECT_EQ(tried, "");
        EXPECT_EQ(pw->R_No[2], 24);
        EXPECT_EQ(pw->R_No[3], 2);
    }
}

TEST_F(Decisions, DizzyTimeRunsOutUnlessHeld) {
    action(1, 25, 1);
    gs().stun_work[0].dizzy_time = 2;
    // hold at 1 freezes the count, so the first call must leave 2.
    pw->hold = 1;
    input_decisions(*pw);
    EXPECT_EQ(gs().stun_work[0].dizzy_time, 2);
    pw->hold = 0;
    input_decisions(*pw);
    // The count is now 1 and the fighter still dizzy; the next call brings it to 0 and moves to
    // recovery action 36.
    EXPECT_EQ(pw->R_No[1], 1);
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[1], 0);
    EXPECT_EQ(pw->R_No[2], 36);
}

// ---- Guard keeping ----------------------------------------------------------------------------------

TEST_F(Decisions, GuardKeep) {
    // Calls guard_keep directly to test its events without the chains of guardDecision. Event 1
    // picks the pose (e) without asking whether guarding is allowed.
    action(0, 27, 1, 1);
    guard_keep(*pw);
    EXPECT_EQ(tried, "e");
    // Event 2 asks GuardAllowed (g) first. The recorder refuses, so the pose trigger must not
    // follow.
    action(0, 27, 1, 2);
    tried.clear();
    guard_keep(*pw);
    EXPECT_EQ(tried, "g") << "guarding no longer allowed: no re-pick";
    // A held fighter is left alone: event 1 would pick a pose if hold were 0.
    pw->hold = 1;
    tried.clear();
    action(0, 27, 1, 1);
    guard_keep(*pw);
    EXPECT_EQ(tried, "");
    pw->hold = 0;
    action(0, 27, 1, 64);
    guard_keep(*pw);
    EXPECT_EQ(pw->R_No[2], 36);
    // Action 29 goes to the crouching recovery 37; 27 above goes to 36, as the other guard actions
    // would.
    action(0, 29, 1, 64);
    guard_keep(*pw);
    EXPECT_EQ(pw->R_No[2], 37);
}

// ---- Outcomes per input frame ----------------------------------------------------------------------

// Triggers driven by the recogniser: forward dash from slot 0, walking on a forward lever,
// crouching on down, standing up without it.
int dashOnCommand(PlayerWork& pw, int) {
    // A value above 0 means the command in slot 0 is ready. Unlike the recorders, these triggers
    // write the action themselves, so the test can follow a fighter over several frames.
    if (pw.cmd_work->ready[0] <= 0) return 0;
    pw.R_No[2] = 5;
    pw.R_No[3] = 0;
    return 1;
}
int walkForward(PlayerWork& pw, int) {
    // The four lever bits must equal 0x4 exactly, so a diagonal does not start a walk.
    if ((pw.cmd_work->sw & 0xf) != 0x4) return 0;
    pw.R_No[2] = 3;
    pw.R_No[3] = 0;
    return 1;
}
int crouchOnDown(PlayerWork& pw, int) {
    // Tests one bit only, so a diagonal that includes down also crouches.
    if (!(pw.cmd_work->sw & 0x2)) return 0;
    pw.R_No[2] = 8;
    pw.R_No[3] = 0;
    return 1;
}
int standUp(PlayerWork& pw, int) {
    // The opposite of the crouch condition, so holding down keeps the fighter crouching and
    // letting go stands it up.
    if (pw.cmd_work->sw & 0x2) return 0;
    pw.R_No[2] = 7;
    pw.R_No[3] = 0;
    return 1;
}
int walkStops(PlayerWork& pw, int) {
    // The exact inverse of the test in walkForward, so a walk that has just started does not stop
    // on the same lever.
    return (pw.cmd_work->sw & 0xf) != 0x4;
}

TEST_F(Decisions, OutcomesPerInputFrame) {
    // Emptied rather than left to the recorders, so that only the five triggers below can fire and
    // the other keys count as refusals.
    for (auto& f : gs().decision_fn) f = nullptr;
    gs().decision_fn[size_t(Decide::Dash)] = dashOnCommand;
    gs().decision_fn[size_t(Decide::Walk)] = walkForward;
    gs().decision_fn[size_t(Decide::Crouch)] = crouchOnDown;
    gs().decision_fn[size_t(Decide::StandUp)] = standUp;
    gs().decision_fn[size_t(Decide::WalkStop)] = walkStops;
    pw->char_id = 0;
    // Both facings agree, so no turn is pending and the right lever means forward.
    pw->facing = pw->facing_wanted = 1;
    gs().cmd_work[0].raw = 0;
    // Sets up the command slots with the lever at neutral, before the first frame is recognised.
    cmd_slots_init(*pw);
    action(0, 1, 1);
    struct Frame {
        uint16_t raw;
        // Action expected after this frame's decision. In the fifth frame both the dash and the
        // walk would accept the input; D comes before W in the stand chain, so the result is 5 and
        // not 3.
        int16_t r2;
    };
    const Frame script[] = {
        {0x0, 1},  // neutral: standing
        {0x8, 3},  // right, facing right: walk forward
        {0x8, 3},  // keeps walking
        {0x0, 39}, // let go: walk end
        {0x8, 5},  // right again after neutral: forward dash
        {0x2, 5},  // the dash runs on (its own routine ends it)
    };
    int i = 0;
    for (const Frame& f : script) {
        gs().cmd_work[0].raw = f.raw;
        cmd_recognize(*pw);
        // No action routine runs in this test, so the step is moved on by hand for standing,
        // walking and the walk end.
        if (pw->R_No[2] == 3 || pw->R_No[2] == 39 || pw->R_No[2] == 1) pw->R_No[3] = 1;
        input_decisions(*pw);
        EXPECT_EQ(pw->R_No[2], f.r2) << "frame " << i;
        ++i;
    }
    // From the dash's end the crouch command takes over, then standing up.
    pw->frame.anim_event = 255;
    // Event 255 ends the dash into standing, whose chain runs in the same call, so holding down
    // gives action 8 without a frame of action 1 in between.
    gs().cmd_work[0].raw = 0x2;
    cmd_recognize(*pw);
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[2], 8);
    // Has to be set again, since entering standing cleared it.
    pw->frame.anim_event = 255;
    gs().cmd_work[0].raw = 0x2;
    cmd_recognize(*pw);
    input_decisions(*pw);
    // Standing up is asked in the crouch chain but refuses while down is held, so the fighter
    // stays in action 9.
    EXPECT_EQ(pw->R_No[2], 9) << "crouch down ended: crouching";
    pw->frame.anim_event = 0;
    pw->R_No[3] = 1;
    // With down released, the s key of the crouch chain fires and starts action 7.
    gs().cmd_work[0].raw = 0;
    cmd_recognize(*pw);
    input_decisions(*pw);
    EXPECT_EQ(pw->R_No[2], 7);
}

}  // namespace
