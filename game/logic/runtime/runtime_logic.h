// The game runtime as the game area runs it: the host records, the work state's power-on values,
// `game_boot` and `game_main`, and the texture and palette slots as the game screen unit reads
// them. After each frame the host copies of the routine numbers, `game_on` and `p1sw_buff` are
// brought up to date. One instance at a time (the game logic's state is static). Game thread.
#pragma once

#include <memory>

#include "game/host/game_logic.h"
#include "game/logic/runtime/game_runtime.h"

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

    std::unique_ptr<GameHostIo> mIo = std::make_unique<GameHostIo>();
    TaskRoutine mSystemTask;
    mutable GameTextureSlot mSlot;
};
