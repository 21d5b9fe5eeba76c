// What the game area asks of the platform bridge: the cabinet's pad words and coins, the credits
// it hands back, the operator's settings and the bridge's readiness flags. The platform bridge
// system implements it; until it exists in a run, the program's input script stands in for it
// (ScriptBridge). One bridge at a time is current. Game thread.
#pragma once

#include <cstdint>

struct HostPlayBlock;
struct SoundReqList;

class GameBridge {
public:
    // One side's coins (when the chutes are common only the first block is used).
    struct CoinBlock {
        uint16_t coins = 0;         // inserted and not yet used
        uint16_t serviceCoins = 0;  // given with the service switch, not yet used
        uint16_t credits = 0;       // (coins + service coins) / coins per credit x credits per unit
        uint16_t taking = 0;
        uint32_t takeState = 0;
        uint32_t coinEvent = 0;  // 1 in a frame in which coins arrived
    };

    // The setting words the game area reads once.
    enum SettingKind : uint32_t { kCoinCredit = 0, kSystemWord = 1, kGameWord = 2 };

    virtual ~GameBridge() = default;

    // The raw pad word of side 0 or 1 this frame.
    virtual uint32_t getPadWord(uint32_t side) = 0;
    // Takes `n` credits of the side's coins (nothing in free play or for n <= 0).
    virtual void useCredits(uint32_t side, int32_t n) = 0;
    // A setting: the platform's CoinCredit, system word `index` or game word `index`.
    virtual int32_t getSettingValue(SettingKind kind, uint32_t index) = 0;
    // The game area's preparation has begun: the bridge creates its units (side panels, card
    // overlay) over the game's play bytes.
    virtual void startUnits(HostPlayBlock* play) = 0;
    // The game's sound-request lists, for the platform's own sounds (none by default).
    virtual void setSoundList(SoundReqList* list) { (void)list; }

    uint8_t mStartUnits = 0;
    uint8_t mIOReady = 0;
    uint8_t mCardClientReady = 0;
    uint32_t mCenterInformation = 0;
    CoinBlock mCoin[2];
    uint8_t mFreePlay = 0;
    uint8_t mCoinMode9 = 0;
    uint32_t mCoinsPerCredit = 1;
    uint32_t mCreditsPerUnit = 1;

    // The current bridge, or null.
    static GameBridge* getCurrent() { return sCurrent; }
    static void setCurrent(GameBridge* bridge) { sCurrent = bridge; }

private:
    static inline GameBridge* sCurrent = nullptr;
};

// Takes `need` coins from a block, service coins first (coins stop at 0).
inline void spendCoins(GameBridge::CoinBlock& block, uint32_t need) {
    if (block.serviceCoins >= need) {
        block.serviceCoins = uint16_t(block.serviceCoins - need);
        return;
    }
    need -= block.serviceCoins;
    block.serviceCoins = 0;
    block.coins = uint16_t(block.coins > need ? block.coins - need : 0);
}

// coinModeTable: per coin mode, coins (high byte) for credits (low byte).
uint16_t coinModeEntry(uint32_t mode);
