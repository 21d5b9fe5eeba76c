// The file-load queue: the game's data files are images in the game data file (the host's
// table of file images); loading one means a memory block and a copy. Requests run one handler
// step per frame, so a screen's loads spread over frames: handler 0 completes at once, 1 loads
// a sprite bank, 2-5 a palette file. Channels 0 and 1 belong to the sides, 2 to the screens.
//
// A request whose file lies past the table (or holds no image) is completed without marking
// its file loaded, so it never blocks the requests behind it. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/runtime/game_manifest.h"
#include "game/logic/state/runtime_records.h"

int32_t file_queue_init();
void file_queue_clear();
void file_queue_flush_req();
uint8_t file_queue_flush_pending();
int32_t file_queue_add(const FileRequest& request);
void file_queue_step();
bool file_queue_idle();
void file_queue_request_group(uint16_t channel, uint16_t group);
void file_queue_request_group_c2(uint16_t group);
void file_queue_request_entry(uint16_t entry, uint16_t channel);
void file_queue_request_set(uint16_t stage);
bool file_channel_ready(uint16_t channel);
bool file_group_ready(uint16_t stage);
uint8_t file_entry_ready(uint16_t entry);
uint32_t file_size_of(uint32_t file);
uint32_t file_sectors(uint32_t bytes);
const uint8_t* file_image_of(uint32_t file);
int32_t file_copy_to_block(uint32_t file, int16_t block);
uint32_t file_load_block(uint32_t file, uint8_t key, uint8_t parameter, int16_t* block);
int16_t file_load_to_block(uint32_t file, uint8_t key, uint8_t parameter);
// Handler 0 and the common end of every handler: marks the entry loaded for the channel and
// frees the record.
void file_request_done(FileRequest* request);
// Ends a request without marking its file loaded (file past the table, no image).
void file_request_drop(FileRequest* request);
// Steps 1-3 of the load handlers, one a call: the file checked, a block allocated with the
// request's key, the image copied. True once the file is in the request's block (step 4); a
// file past the table or without an image drops the request, exhausted memory stops the game.
bool file_request_load_steps(FileRequest* request, uint16_t file);
