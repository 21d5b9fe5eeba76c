/*
 * Checks the coin rules through the game state, the host's play bytes and the list of printed
 * texts that the FlowTest fixture offers. A test usually picks a coin mode and chute with
 * coinMode, feeds coins, credits and events with host, calls one coin routine, and then compares
 * the credit bytes, the credits reported by used, or the text and its position. Tables of cases
 * cover the coin modes, the chutes, the price of an entry and the credit layouts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/flow/flow_test_support.h"
#include "game/logic/state/game_state.h"

using flow_test::FlowTest;

namespace {

// ---- Coin modes from the settings ---------------------------------------------------------------

struct CoinModeCaseRow {
    uint8_t mode;
    // The host's count before the rate is applied; `towards` is the remainder coin_read should
    // keep, such as 2 for 7 coins in mode 4, which asks 5 a credit.
    uint8_t host_coins;
    int8_t per_credit;
    uint8_t towards;
};

class CoinModeTest : public FlowTest, public ::testing::WithParamInterface<CoinModeCaseRow> {};

TEST_P(CoinModeTest, CoinsTowardsTheNextCreditFollowTheCoinMode) {
    const CoinModeCaseRow& c = GetParam();
    coinMode(c.mode);
    host(0, c.host_coins, 0);
    EXPECT_EQ(gs().coin_rec[0].per_credit, c.per_credit);
    EXPECT_EQ(gs().coin_rec[0].coins, c.towards);
    // Goes through every record, because coin_setup copies the free-play byte to all slots and not
    // just to the one that got coins.
    for (const CoinRec& rec : gs().coin_rec) EXPECT_EQ(rec.free_play, c.mode == 10 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CoinModeTest,
                         ::testing::Values(CoinModeCaseRow{0, 3, 1, 0}, CoinModeCaseRow{1, 1, 2, 1},
                                           CoinModeCaseRow{1, 5, 2, 1}, CoinModeCaseRow{4, 7, 5, 2},
                                           CoinModeCaseRow{8, 8, 9, 8}, CoinModeCaseRow{9, 1, 1, 0},
                                           CoinModeCaseRow{10, 2, 1, 0},
                                           CoinModeCaseRow{13, 2, 3, 2},
                                           // Modes past the table read as one coin a credit.
                                           CoinModeCaseRow{200, 4, 1, 0}));

TEST_F(FlowTest, CoinReadCopiesCreditsAndCountsCoinEventsForTheSound) {
    coinMode(0, 2);
    io().play.side[0] = HostPlaySide{0, 1, 1, 0, 0, 3, 0};
    io().play.side[1] = HostPlaySide{0, 2, 1, 0, 0, 4, 0};
    // coin_read only adds to this count, so it has to start from zero. One event on each side then
    // makes 2.
    gs().coin_sound_count = 0;
    coin_read();
    EXPECT_EQ(gs().coin_credits[0], 3);
    EXPECT_EQ(gs().coin_credits[1], 4);
    EXPECT_EQ(gs().coin_sound_count, 2);
    EXPECT_EQ(coin_in_check(0), 1);
}

TEST_F(FlowTest, TwoCoinsPerCreditShowTheFractionAfterOneCoin) {
    coinMode(1);
    host(0, 1, 0);
    // One coin is enough to pass the quiet check with flag 0, although there is no whole credit
    // yet; hence the text "CREDIT :0" beside the fraction.
    EXPECT_EQ(credit_display(0), 1);
    EXPECT_TRUE(printedText("CREDIT :0", 20, 23)) << allText();
    EXPECT_TRUE(printedText("(1/2)", 29, 23)) << allText();
}

// ---- Chutes and spending ------------------------------------------------------------------------

struct CoinChuteCase {
    uint8_t chute;
    int32_t slot_side0;
    int32_t slot_side1;
};

class ChuteTest : public FlowTest, public ::testing::WithParamInterface<CoinChuteCase> {};

TEST_P(ChuteTest, EachSideSpendsTheCreditOfItsChute) {
    const CoinChuteCase& c = GetParam();
    for (uint32_t side = 0; side < 2; ++side) {
        // Set up again for each side, since side 0's spending would otherwise leave a shared slot
        // empty when side 1 has its turn.
        coinMode(0, c.chute);
        host(0, 0, 1);
        host(1, 0, 1);
        // Cleared so that used() shows just what this round reports.
        io().play.side[0].creditsUsed = io().play.side[1].creditsUsed = 0;
        const int32_t slot = side ? c.slot_side1 : c.slot_side0;
        EXPECT_EQ(coin_credit_slot(side), slot);
        EXPECT_EQ(coin_use(side), slot == kNoCoinSlot ? 0 : 1);
        for (uint32_t s = 0; s < 2; ++s) {
            // With kNoCoinSlot neither slot matches, so both must keep their credit and report
            // nothing.
            const bool spent = int32_t(s) == slot;
            EXPECT_EQ(gs().coin_credits[s], spent ? 0 : 1)
                << "chute " << int(c.chute) << " side " << side;
            EXPECT_EQ(used(s), spent ? 1 : 0);
        }
    }
}

// 10, 11 and 12 stand on both sides of the rule's last edges. 0xF0 would be negative as a signed
// byte and must count as above 11.
INSTANTIATE_TEST_SUITE_P(Chutes, ChuteTest,
                         ::testing::Values(CoinChuteCase{0, 0, 0}, CoinChuteCase{1, 0, 0},
                                           CoinChuteCase{2, 0, 1}, CoinChuteCase{3, 0, 0},
                                           CoinChuteCase{6, 0, 1}, CoinChuteCase{10, 0, 0},
                                           CoinChuteCase{11, 0, 1},
                                           CoinChuteCase{12, kNoCoinSlot, kNoCoinSlot},
                                           CoinChuteCase{0xF0, kNoCoinSlot, kNoCoinSlot}));

TEST_F(FlowTest, NoCreditNoSpending) {
    coinMode(0);
    host(0, 0, 0);
    EXPECT_EQ(coin_use(0), 0);
    // The byte must stay at 0 and not wrap to -1.
    EXPECT_EQ(gs().coin_credits[0], 0);
    EXPECT_EQ(used(0), 0);
}

TEST_F(FlowTest, CommonChutesShareSlotZeroAndReactToACoinInEitherSlot) {
    coinMode(0, 0);
    host(0, 0, 2);
    // The event is on slot 1 alone, so side 0 can see it only if the chute is shared.
    host(1, 0, 0, 1);
    EXPECT_EQ(coin_in_check(0), 1);
    EXPECT_EQ(coin_in_check(1), 1);
    coinMode(0, 1);
    host(0, 0, 2);
    host(1, 0, 0, 1);
    EXPECT_EQ(coin_in_check(0), 1) << "chute 1 shares the coin events too";
    // Side 1 pays from slot 0, which drops from 2 to 1 while slot 1 stays at 0.
    EXPECT_EQ(coin_use(1), 1);
    EXPECT_EQ(gs().coin_credits[0], 1);
    EXPECT_EQ(gs().coin_credits[1], 0);
    coinMode(0, 2);
    host(0, 0, 0, 0);
    host(1, 0, 0, 1);
    EXPECT_EQ(coin_in_check(0), 0);
    EXPECT_EQ(coin_in_check(1), 1);
}

struct CoinTakeCase {
    uint8_t mode;
    uint8_t state;    // the side's entry state
    uint8_t credits;  // slot 0
    int32_t taken;
    // The credits the host should be told of. It differs from `taken`, which is just 1 or 0: a
    // fresh start in mode 9 has taken 1 and reported 2.
    uint8_t reported;
};

class TakeForEntryTest : public FlowTest, public ::testing::WithParamInterface<CoinTakeCase> {};

TEST_P(TakeForEntryTest, AStartCostsWhatTheCoinModeAsks) {
    const CoinTakeCase& c = GetParam();
    coinMode(c.mode);
    host(0, 0, c.credits);
    gs().entry_state[0].state = c.state;
    EXPECT_EQ(coin_take_for_entry(0), c.taken);
    EXPECT_EQ(used(0), c.reported);
    // Free play returns before it touches the credit byte, so in mode 10 the byte says nothing
    // about the entry.
    if (c.mode != 10) {
        EXPECT_EQ(gs().coin_credits[0], c.credits - c.reported);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TakeForEntryTest,
    ::testing::Values(CoinTakeCase{0, 0, 1, 1, 1}, CoinTakeCase{0, 0, 0, 0, 0},
                      // Two credits to a fresh start in coin mode 9, one to a continue.
                      CoinTakeCase{9, 0, 2, 1, 2}, CoinTakeCase{9, 0, 1, 0, 0},
                      CoinTakeCase{9, 5, 1, 1, 1}, CoinTakeCase{9, 1, 3, 1, 1},
                      // Free play takes nothing.
                      CoinTakeCase{10, 0, 0, 1, 0}, CoinTakeCase{10, 5, 0, 1, 0}));

// ---- Displays -----------------------------------------------------------------------------------

struct CreditDisplayCase {
    uint8_t mode;
    uint8_t chute;
    uint8_t credits0, credits1;
    uint8_t coins0;
    std::vector<flow_test::Printed> expect;
    // Placed last with a default, so that rows without coins on side 1 can leave it out.
    uint8_t coins1 = 0;
};

class CreditDisplayTest : public FlowTest,
                          public ::testing::WithParamInterface<CreditDisplayCase> {};

TEST_P(CreditDisplayTest, PrintsTheCreditsOfTheArrangement) {
    const CreditDisplayCase& c = GetParam();
    coinMode(c.mode, c.chute);
    host(0, c.coins0, c.credits0);
    host(1, c.coins1, c.credits1);
    EXPECT_EQ(credit_display(0), 1);
    // An ASSERT, because the loop below would index past the end of `printed` if too few texts
    // came out.
    ASSERT_EQ(printed.size(), c.expect.size()) << allText();
    for (size_t i = 0; i < c.expect.size(); ++i) {
        EXPECT_EQ(printed[i].text, c.expect[i].text);
        EXPECT_EQ(printed[i].cx, c.expect[i].cx);
        EXPECT_EQ(printed[i].cy, c.expect[i].cy);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, CreditDisplayTest,
    ::testing::Values(
        CreditDisplayCase{0, 0, 1, 0, 0, {{20, 24, "CREDIT :1"}}},
        CreditDisplayCase{0, 0, 3, 0, 0, {{20, 24, "CREDITS:3"}}},
        CreditDisplayCase{9, 0, 3, 0, 0, {{21, 23, "COINS:3"}}},
        CreditDisplayCase{1, 0, 2, 0, 1, {{20, 23, "CREDITS:2"}, {29, 23, "(1/2)"}}},
        CreditDisplayCase{1, 0, 9, 0, 1, {{20, 23, "CREDITS:9"}}},
        CreditDisplayCase{0, 2, 1, 2, 0, {{6, 23, "CREDIT :1"}, {29, 23, "CREDITS:2"}}},
        CreditDisplayCase{9, 2, 1, 2, 0, {{5, 23, "COINS:1"}, {28, 23, "COINS:2"}}},
        CreditDisplayCase{
            2, 2, 1, 9, 2, {{6, 23, "CREDIT :1"}, {15, 23, "(2/3)"}, {29, 23, "CREDITS:9"}}},
        // Side 1's fraction shows side 1's own coins; nine credits on side 0 hide side 0's.
        CreditDisplayCase{
            2, 2, 9, 1, 1, {{6, 23, "CREDITS:9"}, {29, 23, "CREDIT :1"}, {38, 23, "(2/3)"}}, 2}));

TEST_F(FlowTest, CreditDisplayIsQuietWithoutMoneyOrInFreePlay) {
    coinMode(0);
    host(0, 0, 0);
    EXPECT_EQ(credit_display(0), 0);
    // The same empty state prints once the flag is set. The texts it leaves are cleared before the
    // next step.
    EXPECT_EQ(credit_display(1), 1);
    printed.clear();
    // A coin towards a credit on side 1 alone is money enough.
    coinMode(1, 2);
    host(1, 1, 0);
    EXPECT_EQ(credit_display(0), 1);
    EXPECT_TRUE(printedText("(1/2)", 38, 23)) << allText();
    printed.clear();
    coinMode(10);
    coin_free_play_fill();
    // Free play wins over both the flag and the nine credits just filled in.
    EXPECT_EQ(credit_display(1), 0);
    EXPECT_TRUE(printed.empty());
}

TEST_F(FlowTest, FreePlayCreditsShowNineAndEveryStartSucceeds) {
    coinMode(10);
    host(0, 0, 0);
    coin_task(nullptr);
    EXPECT_EQ(gs().coin_credits[0], 9);
    EXPECT_EQ(gs().coin_credits[1], 9);
    EXPECT_EQ(coin_take_for_entry(1), 1);
    // The sum is zero only if neither side reported a credit, so the start was free for the host
    // too.
    EXPECT_EQ(used(0) + used(1), 0);
}

TEST_F(FlowTest, AttractCoinMessageFollowsTheMoney) {
    coinMode(3);
    gs().coin_attract_row = 20;
    attract_coin_message();
    EXPECT_TRUE(printedText("     INSERT 4 COINS      ", 12, 20)) << allText();
    EXPECT_EQ(printed.size(), 1u) << "without money no credit text: " << allText();
    printed.clear();
    // One coin of four moves the message to the press-start text and up one row, from 20 to 19,
    // and brings the credit line with it.
    host(0, 1, 0);
    gs().G_No[1] = 3;
    attract_coin_message();
    EXPECT_TRUE(printedText("PRESS 1 OR 2 START BUTTON", 12, 19)) << allText();
    EXPECT_TRUE(printedText("PRESS 1P START", 5, 0)) << allText();
    EXPECT_TRUE(printedText("PRESS 2P START", 30, 0)) << allText();
    EXPECT_TRUE(printedText("(1/4)", 29, 23)) << allText();
    printed.clear();
    coinMode(10);
    gs().G_No[1] = 1;
    attract_coin_message();
    EXPECT_TRUE(printedText("        FREE PLAY        ", 12, 20)) << allText();
    EXPECT_FALSE(printedText("   FREE PLAY  ")) << allText();
    printed.clear();
    // The title (G_No[1] 5) shows the short text on both sides too, the same one in free play.
    gs().G_No[1] = 5;
    attract_coin_message();
    EXPECT_TRUE(printedText("   FREE PLAY  ", 5, 0)) << allText();
    EXPECT_TRUE(printedText("   FREE PLAY  ", 30, 0)) << allText();
    printed.clear();
    coin_message_switch() = 0;
    attract_coin_message();
    EXPECT_TRUE(printed.empty());
}

TEST_F(FlowTest, MoreCoinMessageOnlyWhenACoinArrives) {
    coinMode(2, 2);
    // A coin is on record but its event is 0: the message reacts to the arrival and not to the
    // coins held.
    host(1, 1, 0, 0);
    EXPECT_EQ(coin_more_message(1, 2), 0);
    host(1, 1, 0, 1);
    EXPECT_EQ(coin_more_message(1, 2), 1);
    EXPECT_TRUE(printedText("INSERT   MORE COINS", 27, 0)) << allText();
    // The side's column is 27, and the digit sits 7 further on.
    EXPECT_TRUE(printedText("2", 34, 0)) << allText();
    EXPECT_EQ(gs().more_msg[1].timer, 50);
    printed.clear();
    coin_message_switch() = 0;
    // The event is still set here, so the switch alone keeps the message away.
    EXPECT_EQ(coin_more_message(1, 2), 0);
    EXPECT_TRUE(printed.empty());
}

TEST_F(FlowTest, TheLongAndShortCoinTextsHaveFixedWidths) {
    // A literal that is too long for its row does not compile, but a short one is quietly padded
    // with zeros; this check catches the short ones.
    for (const char* text : coin_text_long) EXPECT_EQ(std::strlen(text), 25u) << text;
    for (const char* text : coin_text_short) EXPECT_EQ(std::strlen(text), 14u) << text;
    EXPECT_STREQ(coin_text_long[0], "       INSERT COIN       ");
    EXPECT_STREQ(coin_text_long[12], "  PRESS 2P START BUTTON  ");
    EXPECT_STREQ(coin_text_short[11], "PRESS 2P START");
}

}  // namespace
