// ScriptBridge: the game area's bridge when the program runs without the platform bridge: the
// sides' switch words and coins come from an input script, frame by frame; coins become
// credits at the coin mode's rate, with at most 9 credits' worth held, and credits used take
// service coins first. Its settings are the platform's defaults (CoinCredit 1: one coin a
// credit, both sides' chutes, attract sound on, master volume 50). On the area's start it
// creates the side-panel unit over the game's play bytes.
//
// Game thread: the area asks for each frame's words in its update; advanceFrame moves the
// script on before that.
#pragma once

#include <cstdint>

#include "game/host/game_bridge.h"
#include "platform/desktop/input_script.h"

class ScriptBridge : public GameBridge {
public:
    explicit ScriptBridge(InputScript script = {});

    // Frame `frame` (1 for the first game frame): applies the script's events of that frame.
    void advanceFrame(uint64_t frame);

    uint32_t getPadWord(uint32_t side) override;
    void useCredits(uint32_t side, int32_t n) override;
    int32_t getSettingValue(SettingKind kind, uint32_t index) override;
    void startUnits(HostPlayBlock* play) override;

private:
    void addCoin(CoinBlock& block, bool service);
    void recount(CoinBlock& block) const;

    InputScript mScript;
    size_t mNext = 0;
    uint32_t mPad[2] = {};
    bool mUnitsStarted = false;
};
