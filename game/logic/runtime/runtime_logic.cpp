#include "game/logic/runtime/runtime_logic.h"

#include <cstring>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/ppg.h"

RuntimeGameLogic::RuntimeGameLogic(TaskRoutine systemTask)
    : mSystemTask(systemTask ? systemTask : system_task) {
    game_set_host(mIo.get());
}

RuntimeGameLogic::~RuntimeGameLogic() {
    if (&game_host() == mIo.get()) game_set_host(nullptr);
}

void RuntimeGameLogic::boot() {
    game_set_host(mIo.get());
    game_set_system_task(mSystemTask);
    work_state_power_on();
    game_boot();
}

void RuntimeGameLogic::main() {
    game_main();
    GameHostIo& io = *mIo;
    std::memcpy(io.E_No, E_No, sizeof io.E_No);
    std::memcpy(io.D_No, D_No, sizeof io.D_No);
    std::memcpy(io.G_No, G_No, sizeof io.G_No);
    io.game_on = game_on;
    io.p1sw_buff = p1sw_buff;
}

std::unique_ptr<GameLogic> RuntimeGameLogic::create() {
    return std::make_unique<RuntimeGameLogic>();
}

const GameTextureSlot* RuntimeGameLogic::getTextureSlot(uint32_t slot) const {
    if (slot < 1 || slot > kTextureSlots || !ppg.texture_slot[slot].in_use) return nullptr;
    const TextureSlot& s = ppg.texture_slot[slot];
    mSlot = GameTextureSlot{s.width, s.height, s.format, ppg_slot_texels(slot)};
    return &mSlot;
}

const uint16_t* RuntimeGameLogic::getPalette(uint32_t slot) const {
    if (slot < 1 || slot > kPaletteSlots) return nullptr;
    return ppg_palette_colours(slot);
}
