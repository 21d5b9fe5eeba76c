#include "game/logic/runtime/runtime_logic.h"

#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/test_task.h"

RuntimeGameLogic::RuntimeGameLogic() {
    game_set_host(mIo.get());
}

RuntimeGameLogic::~RuntimeGameLogic() {
    if (&game_host() == mIo.get()) game_set_host(nullptr);
}

void RuntimeGameLogic::boot() {
    game_set_host(mIo.get());
    game_set_system_task(runtime_test_task);
    game_boot();
}

void RuntimeGameLogic::main() {
    game_main();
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
