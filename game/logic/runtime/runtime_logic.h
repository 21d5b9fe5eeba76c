// The game runtime as the game area runs it: the host records, the work state's power-on values,
// `game_boot` and `game_main`, and the texture and palette slots as the game screen unit reads
// them. After each frame the host copies of the routine numbers, `game_on`, `p1sw_buff` and the flow trace are
// brought up to date. Each instance is a game of its own: it keeps its state in a context of its
// own and makes that context current whenever it is called. Game thread.
#pragma once

#include <memory>

#include "game/host/game_logic.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

struct GameContext;

class RuntimeGameLogic : public GameLogic, private GameTextureSource {
public:
    // `systemTask` runs in slot 0 from the start (the game flow's system task by default).
    explicit RuntimeGameLogic(TaskRoutine systemTask = nullptr);
    ~RuntimeGameLogic() override;

    GameHostIo& io() override { return *mIo; }
    const GameTextureSource* textures() const override { return this; }
    void boot() override;
    void main() override;

    static std::unique_ptr<GameLogic> create();

private:
    const GameTextureSlot* getTextureSlot(uint32_t slot) const override;
    const uint16_t* getPalette(uint32_t slot) const override;
    uint64_t getTextureStamp(uint32_t slot) const override;
    uint64_t getPaletteStamp(uint32_t slot) const override;

    // Makes this game's context current.
    void enter() const;

    std::unique_ptr<GameHostIo> mIo = std::make_unique<GameHostIo>();
    TaskRoutine mSystemTask;
    std::unique_ptr<GameContext> mContext;
    GameContext* mPrevious;  // current before this game, current again when it ends
    mutable GameTextureSlot mSlot;
};
