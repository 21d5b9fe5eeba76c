/*
 * Plays an input script into pad words and coin counters, and answers the game's queries about
 * pads and settings. advanceFrame applies one frame's events: switch events change a word that
 * keeps its value until another event touches it, and coin events go through addCoin. Taking or
 * spending coins ends in recount, so credits are derived from the coins held and not counted on
 * their own.
 */
#include "game/host/script_bridge.h"

#include <utility>

#include "engine/framework/unit_system.h"
#include "game/host/side_unit.h"

ScriptBridge::ScriptBridge(InputScript script) : mScript(std::move(script)) {
    mIOReady = 1;
    mCardClientReady = 1;
}

void ScriptBridge::advanceFrame(uint64_t frame) {
    mScript.forFrame(mNext, frame, [&](const InputEvent& e) {
        uint32_t& word = mPad[e.side];
        switch (e.kind) {
        case InputEvent::kPress: word |= e.bits; break;
        case InputEvent::kRelease: word &= ~e.bits; break;
        case InputEvent::kSetWord: word = e.bits; break;
        case InputEvent::kCamera: break;  // the viewer's
        case InputEvent::kCoin: addCoin(mCoin[e.side], false); break;
        case InputEvent::kService: addCoin(mCoin[e.side], true); break;
        }
    });
}

void ScriptBridge::addCoin(CoinBlock& block, bool service) {
    if (mFreePlay) return;
    const uint32_t limit = 9 * mCoinsPerCredit;
    // With 2 coins a credit the limit is 18: a coin on top of 17 is taken, the next is refused and
    // raises no coinEvent.
    if (uint32_t(block.coins) + block.serviceCoins + 1 > limit) return;
    if (service)
        ++block.serviceCoins;
    else
        ++block.coins;
    block.coinEvent = 1;
    recount(block);
}

void ScriptBridge::recount(CoinBlock& block) const {
    const uint32_t perCredit = mCoinsPerCredit ? mCoinsPerCredit : 1;
    // The division comes first, so only full groups count: 5 coins at 2 a credit and 1 credit a
    // unit give 2 credits, and the odd coin stays held.
    block.credits = uint16_t((uint32_t(block.coins) + block.serviceCoins) / perCredit * mCreditsPerUnit);
}

uint32_t ScriptBridge::getPadWord(uint32_t side) {
    return side < 2 ? mPad[side] : 0;
}

void ScriptBridge::useCredits(uint32_t side, int32_t n) {
    if (mFreePlay || n <= 0 || side > 1) return;
    CoinBlock& block = mCoin[side];
    spendCoins(block, uint32_t(n) * mCoinsPerCredit);
    recount(block);
}

int32_t ScriptBridge::getSettingValue(SettingKind kind, uint32_t index) {
    switch (kind) {
    case kCoinCredit: return 1;
    case kSystemWord:
        switch (index) {
        case 3: return 1;   // a chute for each side
        case 4: return 50;  // master volume
        case 12: return 1;  // attract sound
        case 13: return 1;  // continue allowed
        default: return 0;
        }
    case kGameWord: {
        static constexpr int32_t kGameWords[8] = {0, 2, 1, 1, 1, 1, 0, 1};
        return index < 8 ? kGameWords[index] : 0;
    }
    }
    return 0;
}

void ScriptBridge::startUnits(HostPlayBlock* play) {
    if (mUnitsStarted) return;
    sUnit* units = sUnit::getInstance();
    // Leaves mUnitsStarted false, so a later call can try again.
    if (!units) return;
    auto* side = new uSide;
    side->setPlayBlock(play);
    units->addUnit(0, side);
    mUnitsStarted = true;
}
