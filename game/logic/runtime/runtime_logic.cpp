/*
 * Wraps the game's global functions as an object that several instances can share a thread with.
 * Calls that run the game or read its slots first go through enter(), because gs() and the ppg
 * functions work on whichever context is current. main() copies results out only after game_main()
 * returns, so the host reads the values as the frame left them.
 */
#include "game/logic/runtime/runtime_logic.h"

#include <cstring>

#include "game/logic/flow/services.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/state/game_state.h"

RuntimeGameLogic::RuntimeGameLogic(TaskRoutine systemTask)
    : mSystemTask(systemTask ? systemTask : system_task),
      mContext(std::make_unique<GameContext>()),
      mPrevious(game_context_switch(mContext.get())) {
    game_set_host(mIo.get());
    game_set_system_task(mSystemTask);
}

RuntimeGameLogic::~RuntimeGameLogic() {
    // Puts the earlier context back only while this game is still the current one; if another
    // instance has since switched itself in, its pointer is left alone.
    if (game_context == mContext.get()) game_context_switch(mPrevious);
}

void RuntimeGameLogic::enter() const {
    // Written only on a change: one game on one thread never writes the pointer again.
    if (game_context != mContext.get()) game_context_switch(mContext.get());
}

void RuntimeGameLogic::boot() {
    enter();
    game_power_on();
    game_boot();
}

void RuntimeGameLogic::main() {
    enter();
    game_main();
    GameHostIo& io = *mIo;
    std::memcpy(io.E_No, gs().E_No, sizeof io.E_No);
    std::memcpy(io.D_No, gs().D_No, sizeof io.D_No);
    std::memcpy(io.G_No, gs().G_No, sizeof io.G_No);
    io.game_on = gs().game_on;
    io.p1sw_buff = gs().p1sw_buff;
    FlowTrace& trace = io.flow_trace;
    std::memcpy(trace.G_No, gs().G_No, sizeof trace.G_No);
    for (uint32_t side = 0; side < 2; ++side) trace.entry_state[side] = gs().entry_state[side].state;
    trace.bonus_stage = gs().bonus_stage_word;
    trace.ending_number = gs().ending_number;
    trace.roll_step = gs().roll_step;
}

std::unique_ptr<GameLogic> RuntimeGameLogic::create() {
    return std::make_unique<RuntimeGameLogic>();
}

const GameTextureSlot* RuntimeGameLogic::getTextureSlot(uint32_t slot) const {
    enter();
    // Slots count from 1, so 0 is refused, and the range test must come first because it guards
    // the array index.
    if (slot < 1 || slot > kTextureSlots || !gs().ppg.texture_slot[slot].in_use) return nullptr;
    const TextureSlot& s = gs().ppg.texture_slot[slot];
    // One record per instance serves all slots: the next successful call overwrites it, so a
    // caller must finish with the pointer before asking for another slot.
    mSlot = GameTextureSlot{s.width, s.height, s.format, ppg_slot_texels(slot)};
    return &mSlot;
}

uint64_t RuntimeGameLogic::getTextureStamp(uint32_t slot) const {
    enter();
    return ppg_texel_stamp(slot);
}

uint64_t RuntimeGameLogic::getPaletteStamp(uint32_t slot) const {
    enter();
    return ppg_palette_stamp(slot);
}

const uint16_t* RuntimeGameLogic::getPalette(uint32_t slot) const {
    enter();
    if (slot < 1 || slot > kPaletteSlots) return nullptr;
    return ppg_palette_colours(slot);
}
