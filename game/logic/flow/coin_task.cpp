/*
 * Mirrors the host's coins and credits into the game state, spends credits and prints the coin
 * texts. coin_setup loads the rate of the coin mode, coin_read then turns the host's counts into a
 * remainder, an event and a credit byte per slot, and coin_use or coin_take_for_entry lowers that
 * byte and reports the same amount to the host. The displays read those records and print through
 * coin_print or coinPrintDec, which first show an observer what goes to the screen.
 */
#include "game/logic/flow/coin_task.h"

#include <cstdio>

#include "game/host/game_bridge.h"
#include "game/host/game_logic.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

// Entry n - 1 asks for n coins, 9 is free play and 10 invites either start button.
// attract_coin_message indexes this table and the short one with the same number, so entries 0-9
// must keep the same meaning in both.
const char coin_text_long[13][26] = {
    "       INSERT COIN       ", "     INSERT 2 COINS      ", "     INSERT 3 COINS      ",
    "     INSERT 4 COINS      ", "     INSERT 5 COINS      ", "     INSERT 6 COINS      ",
    "     INSERT 7 COINS      ", "     INSERT 8 COINS      ", "     INSERT 9 COINS      ",
    "        FREE PLAY        ", "PRESS 1 OR 2 START BUTTON", "  PRESS 1P START BUTTON  ",
    "  PRESS 2P START BUTTON  ",
};

const char coin_text_short[12][15] = {
    "  INSERT COIN ", "INSERT 2 COINS", "INSERT 3 COINS", "INSERT 4 COINS",
    "INSERT 5 COINS", "INSERT 6 COINS", "INSERT 7 COINS", "INSERT 8 COINS",
    "INSERT 9 COINS", "   FREE PLAY  ", "PRESS 1P START", "PRESS 2P START",
};

namespace {

constexpr uint32_t kCoinPage = 9;
const GameSettingsBytes& coinSettings() {
    return game_host().settings;
}

// Prints "CREDIT :n" or "CREDITS:n" ("COINS:n" with two credits to a start).
void coinCreditText(int32_t cx, int32_t cy, int32_t credits) {
    char text[16];
    if (coin_mode9())
        std::snprintf(text, sizeof text, "COINS:%d", credits);
    else
        std::snprintf(text, sizeof text, credits >= 2 ? "CREDITS:%d" : "CREDIT :%d", credits);
    coin_print(cx, cy, text);
}

void coinFraction(int32_t cx, int32_t cy, uint32_t slot) {
    char text[16];
    std::snprintf(text, sizeof text, "(%d/%d)", gs().coin_rec[slot].coins,
                  gs().coin_rec[slot].per_credit);
    coin_print(cx, cy, text);
}

}  // namespace

// Hands out a reference into the settings block, so assigning through it changes the setting. Zero
// silences coin_more_message and attract_coin_message; credit_display does not look at it.
uint8_t& coin_message_switch() {
    return gs().settings_block[1][kCoinMessageSwitchOffset];
}

void coin_print(int32_t cx, int32_t cy, const char* text) {
    if (gs().coin_text_observer) gs().coin_text_observer(cx, cy, text);
    print_text(cx, cy, kCoinPage, text);
}

namespace {

// A number printed with print_dec3 (mode 1 one digit, 3 up to three), watched as its digits.
void coinPrintDec(int32_t cx, int32_t cy, uint32_t value, uint32_t mode) {
    if (gs().coin_text_observer) {
        char text[4];
        // The modulo keeps the digits inside text[4]: 12 in mode 1 gives "2", 1234 in mode 3 gives
        // "234".
        std::snprintf(text, sizeof text, "%u", mode == 1 ? value % 10 : value % 1000);
        gs().coin_text_observer(cx, cy, text);
    }
    print_dec3(cx, cy, kCoinPage, value, mode);
}

}  // namespace

void coin_print_digit(int32_t cx, int32_t cy, uint32_t value) {
    coinPrintDec(cx, cy, value, 1);
}

void coin_print_number(int32_t cx, int32_t cy, uint32_t value) {
    coinPrintDec(cx, cy, value, 3);
}

bool coin_free_play() {
    return coinSettings().cfg_free_play != 0;
}

bool coin_mode9() {
    return coinSettings().cfg_coin_mode9 != 0;
}

bool coin_event_mode() {
    return coinSettings().cfg_event_mode != 0;
}

bool coin_no_continue() {
    return coinSettings().cfg_no_continue != 0;
}

uint8_t coin_chute() {
    return coinSettings().cfg_chute;
}

int32_t coin_credit_slot(uint32_t side) {
    const uint8_t chute = coin_chute();  // a negative byte reads above 11
    if (chute > 11) return kNoCoinSlot;
    if (chute == 2 || chute == 6 || chute == 11) return int32_t(side & 1);
    return 0;
}

// Any chute byte above 1 gives the side's own slot, which is not the rule of coin_credit_slot:
// with chute 3, side 1 spends from slot 0 but gets slot 1 here.
uint32_t coin_side_slot(uint32_t side) {
    return coin_chute() <= 1 ? 0 : side & 1;
}

void coin_setup() {
    // coinModeTable reads modes past its end as one coin a credit.
    const uint16_t entry = coinModeEntry(coinSettings().cfg_coin_mode);
    for (uint32_t slot = 0; slot < kCoinSlots; ++slot) {
        gs().coin_rec[slot] = CoinRec{};
        gs().coin_credits[slot] = 0;
        // The high byte of the mode's entry is the coins per credit.
        gs().coin_rec[slot].per_credit = int8_t(entry >> 8);
        gs().coin_rec[slot].free_play = coinSettings().cfg_free_play;
    }
}

void coin_read() {
    const HostPlayBlock& play = game_host().play;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        CoinRec& rec = gs().coin_rec[slot];
        // Before coin_setup the record holds no rate: every coin counts as a whole credit.
        const int32_t per = rec.per_credit > 0 ? rec.per_credit : 1;
        // Keeps what is left after whole credits: 7 coins at 5 a credit leave 2. A rate of 1
        // leaves 0.
        rec.coins = uint8_t(side_coin_count(play, slot) % per);
        rec.event = side_coin_event(play, slot);
        // Overwrites the local byte, so the decrement made by a spend lasts until the next read
        // and the host's own count rules from then on.
        gs().coin_credits[slot] = int8_t(side_credit_count(play, slot));
        if (rec.event) ++gs().coin_sound_count;
    }
}

int32_t coin_use(uint32_t side) {
    const int32_t slot = coin_credit_slot(side);
    // The slot is tested before it is used as an index. A refusal changes neither the local byte
    // nor the host's count.
    if (slot == kNoCoinSlot || gs().coin_credits[slot] <= 0) return 0;
    --gs().coin_credits[slot];
    side_credit_use(game_host().play, uint32_t(slot), 1);
    return 1;
}

int32_t coin_take_for_entry(uint32_t side) {
    if (coin_free_play()) return 1;
    const uint8_t state = gs().entry_state[side & 1].state;
    if (state == 1 || state == 5 || !coin_mode9()) return coin_use(side);
    // A fresh start or join costs two credits, from the same credit byte coin_use would spend.
    const int32_t slot = coin_credit_slot(side);
    // Both credits must be there before anything is taken: with one credit the call returns 0 and
    // the credit stays.
    if (slot == kNoCoinSlot || gs().coin_credits[slot] < 2) return 0;
    gs().coin_credits[slot] = int8_t(gs().coin_credits[slot] - 2);
    side_credit_use(game_host().play, uint32_t(slot), 2);
    return 1;
}

uint8_t coin_in_check(uint32_t side) {
    // Chutes 0 and 1 are shared, so a coin in either slot answers for both sides.
    if (coin_chute() <= 1) return uint8_t(gs().coin_rec[0].event | gs().coin_rec[1].event);
    return gs().coin_rec[side & 1].event;
}

int32_t coin_more_message(uint32_t side, uint32_t n) {
    side &= 1;
    if (!coin_in_check(side) || !coin_message_switch()) return 0;
    const int32_t column = gs().coin_message_column[side];
    // The gap after INSERT is three columns wide and the digit goes in its middle, at column + 7.
    // The singular ends in a blank so that both texts are 19 columns long.
    coin_print(column, 0, n == 1 ? "INSERT   MORE COIN " : "INSERT   MORE COINS");
    coin_print_digit(column + 7, 0, n);
    gs().more_msg[side].timer = 50;
    return 1;
}

void coin_free_play_fill() {
    gs().coin_credits[0] = gs().coin_credits[1] = 9;
}

int32_t credit_display(int32_t flag) {
    if (coin_free_play()) return 0;
    // A nonzero flag forces the display even with no money, except in free play. The return value
    // tells whether anything was printed.
    if (flag == 0 && gs().coin_credits[0] == 0 && gs().coin_credits[1] == 0 &&
        gs().coin_rec[0].coins == 0 && gs().coin_rec[1].coins == 0)
        return 0;
    // Slot 0's rate picks the layout for both sides; coin_setup gives all slots the same rate.
    const bool one = gs().coin_rec[0].per_credit <= 1;
    if (coin_chute() <= 1) {
        if (one) {
            if (coin_mode9())
                coinCreditText(21, 23, gs().coin_credits[0]);
            else
                coinCreditText(20, 24, gs().coin_credits[0]);
        } else {
            coinCreditText(20, 23, gs().coin_credits[0]);
            if (gs().coin_credits[0] < 9) coinFraction(29, 23, 0);
        }
        return 1;
    }
    if (one) {
        if (coin_mode9()) {
            coinCreditText(5, 23, gs().coin_credits[0]);
            coinCreditText(28, 23, gs().coin_credits[1]);
        } else {
            coinCreditText(6, 23, gs().coin_credits[0]);
            coinCreditText(29, 23, gs().coin_credits[1]);
        }
        return 1;
    }
    coinCreditText(6, 23, gs().coin_credits[0]);
    if (gs().coin_credits[0] < 9) coinFraction(15, 23, 0);
    coinCreditText(29, 23, gs().coin_credits[1]);
    if (gs().coin_credits[1] < 9) coinFraction(38, 23, 1);
    return 1;
}

void attract_coin_message() {
    if (!coin_message_switch()) return;
    uint32_t index;
    if (coin_free_play())
        index = 9;
    else if (gs().coin_rec[0].coins)
        index = 10;
    else  // coins per credit 1-9 select entries 0-8
        index = uint32_t(gs().coin_rec[0].per_credit <= 1  ? 0
                         : gs().coin_rec[0].per_credit > 9 ? 8
                                                           : gs().coin_rec[0].per_credit - 1);
    const int32_t row = gs().coin_attract_row - (gs().coin_rec[0].coins ? 1 : 0);
    coin_print(12, row, coin_text_long[index]);
    if (gs().G_No[1] == 3 || gs().G_No[1] == 5) {
        coin_print(5, 0, coin_text_short[index]);
        // The short table has no line for either button, so index 10 is the 1P text on the left
        // and the right side takes 11. Other indexes show the same text twice.
        coin_print(30, 0, coin_text_short[index == 10 ? 11 : index]);
    }
    credit_display(gs().coin_rec[0].coins);
}
