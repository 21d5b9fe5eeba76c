// Game sound requests: every sound, voice and music change is a 16-bit code, translated through
// the sound code table into a request record of the frame's `sound_req` list (256 records that
// the host's sound pass takes); music runs a small state machine once a frame
// (`music_update`) that sends the volume requests of fades and level changes. The platform's
// three sounds go to `host_sound_list`. Full lists drop requests silently. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

// 0 translated, 1 unassigned.
int32_t sound_code_translate(uint16_t code, SoundEntry* entry);
void sound_req_enqueue(const SoundEntry& entry, int32_t pan);
int32_t sound_play(uint16_t code);
int32_t sound_request(uint16_t code);
int32_t sound_request_pan(uint16_t code, int32_t position);
int32_t sound_request_prepare(uint16_t code);
void bgm_play_prepared();
// Starts a battle's music: the stage's base code plus the variant's offset in the current music
// set (the special opponent's one-player fight takes base 40); code 46 plays the prepared music
// unless the flow is held.
void bgm_battle_start(uint32_t stage, uint32_t variant);
void bgm_stop();
void bgm_fade_out(int32_t rate);
void bgm_fade_to(uint16_t code, int32_t rate);
void bgm_set_volume(int8_t level);
void bgm_set_half_volume(uint8_t flag);
void sound_stop_all();
void se_stop_all();
void voice_stop_all();
bool bgm_ready();
int32_t bgm_fading();
void host_sound_request(uint32_t type);
void sound_obj_play(ObjWork* obj, uint16_t code);
int32_t sound_obj_pan(const ObjWork* obj);
void music_update();
void music_volume_apply(int32_t offset);
void music_volume_set(int32_t level);
void sound_state_reset();
void sound_state_clear();
void sound_handlers_init();
