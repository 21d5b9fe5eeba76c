// The round announcement at the start of every round: the master record (0x70) that runs the
// timing, the word picture (0x71) and the round-number picture (0x77) that follow its step. The
// master starts the two stage pictures 0xba and 0xd7 on the way and sets `screen_flow_flags` once
// the announcement is over. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kRoundVoices = 4;
inline constexpr uint32_t kRoundColours = 18;  // entries 1-17 are used
inline constexpr uint16_t kFinalRoundVoice = 138;
// Frames the master waits in step 6 for the second picture's sync before it goes on alone.
inline constexpr int16_t kRoundSyncWait = 240;

extern const uint16_t round_voices[kRoundVoices];
extern const uint8_t round_colours[kRoundColours];

// True when the round about to be announced is the final one of the match.
bool round_is_final();

int32_t effect_70_spawn();
int32_t effect_71_spawn(ObjWork* master);
int32_t effect_77_spawn(ObjWork* master);
void effect_70_routine(ObjWork* e);
void effect_71_routine(ObjWork* e);
void effect_77_routine(ObjWork* e);
// The master's colour cycle; 1 on the frame it ends.
int32_t round_colour_cycle(ObjWork* e);

void round_announce_register();
