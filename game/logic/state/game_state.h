// The game logic's whole mutable state, one object, and the context through which the code
// reaches the current one. Each folder of the game logic owns one part of the state; the parts
// are bases of `GameState`, so the code names a member as `gs().player_work`. Power-on builds
// the state afresh (`game_power_on`); a copy of the state is a snapshot of the game, and
// assigning it back restores the game where the copy was taken. Pointers inside the state
// point into the state itself or into read-only data, so a snapshot restored into the context
// it came from is whole.
#pragma once

#include <cstdint>
#include <memory>

#include "game/logic/state/cpu_state.h"
#include "game/logic/state/effect_state.h"
#include "game/logic/state/fighter_state.h"
#include "game/logic/state/flow_state.h"
#include "game/logic/state/runtime_state.h"
#include "game/logic/state/stage_state.h"

struct GameHostIo;

struct GameState : RuntimeState, StageState, FighterState, CpuState, EffectState, FlowState {};

// Host file images a game's bound checks found last (`GameContext::image_hint`).
inline constexpr uint32_t kImageHints = 4;

// One game: its state and what its host gave it, kept outside the state so that a snapshot
// never points into the host.
struct GameContext {
    GameContext();
    ~GameContext();
    // A context starts on a large-page boundary and asks for large pages, which back it where
    // the system gives them. Its block comes zeroed without being written, and its construction
    // writes only the members with initial values: of its tens of megabytes, the pages never
    // used are never touched.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;

    GameState state;
    GameHostIo* host;                   // the host records in use (`own_host` until one is set)
    TaskRoutine system_task = nullptr;  // what game_init puts into slot 0
    std::unique_ptr<GameHostIo> own_host;
    // Indexes into the host's file image table of the images the latest table-row bound checks
    // found, most recent first: tried before the walk through the whole table. Only a lookup
    // cache (every hint is checked against the table before use); it changes no answer.
    uint16_t image_hint[kImageHints] = {};
    // Numbers naming what the texel areas and the palette rows hold, for readers that keep what
    // they read: every write of an area or of palette colours takes the next number of
    // `content_count`, and so does every area and the palettes when the state is built afresh or
    // restored. Never counted back, so a number is never reused for other content.
    uint64_t content_count = 0;
    uint64_t texel_stamp[kTextureSlots] = {};
    // By palette row (slot n's row n), then the three wide palettes.
    uint64_t palette_stamp[kPaletteSlots + 1 + 3] = {};
};

// The context the game logic runs in: whoever steps a game makes its context current first.
// The game logic's only writable global.
extern GameContext* game_context;

inline GameState& gs() {
    return game_context->state;
}

// `o` as a player record when it is one of the two; null for any other object, whatever its kind
// word says (a script can set that word on an effect record).
inline PlayerWork* player_of(ObjWork* o) {
    for (PlayerWork& p : gs().player_work)
        if (o == &p) return &p;
    return nullptr;
}

// Makes `context` current and returns the one that was.
GameContext* game_context_switch(GameContext* context);

// Power-on: the current state built afresh, every member at its initial value.
void game_power_on();

// A snapshot of the current game: a byte copy of its state. It is restored into the game it was
// taken from; the game then goes on as it went on from the moment the copy was made.
std::unique_ptr<GameState> game_state_save();
void game_state_restore(const GameState& snapshot);

// A fresh context, current for the life of the scope (the one before comes back at its end).
class GameContextScope {
public:
    GameContextScope();
    ~GameContextScope();
    GameContextScope(const GameContextScope&) = delete;
    GameContextScope& operator=(const GameContextScope&) = delete;
    GameContext& context() { return *mContext; }

private:
    std::unique_ptr<GameContext> mContext;
    GameContext* mPrevious;
};
