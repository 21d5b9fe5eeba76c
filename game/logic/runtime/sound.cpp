/*
 * Turns sound codes into request records for the host and steps the state of the music. A code is
 * translated into a SoundEntry, which sound_req_enqueue writes into the first free host record.
 * Music entries first pass through musicBookkeeping, which leaves a request in the game state;
 * music_update later takes it over, sets the current music number and runs the fades. Commands
 * that name no code use that number, so they act on the music the last music_update took over.
 * Sounds of an object go through a handler table indexed by code, which sound_handlers_init must
 * have filled.
 */
#include "game/logic/runtime/sound.h"

#include <algorithm>
#include <initializer_list>

#include "game/host/game_logic.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/flow/services.h"
#include "game/logic/stage/services.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

// Marks an entry as music in bank_kind, apart from the kinds 0 to 2 used for other sounds.
constexpr int16_t kMusic = 127;

// Music table word: bit 15 absent in the set, bit 14 linked.
uint16_t musicWord(uint32_t set, uint32_t music) {
    // Numbers 1 to 48 are linked, 0 and 49 to 67 are present but not linked, and higher ones are
    // absent. Set 1 also lacks the multiples of three: there 4 gives 0x4000 and 6 gives 0x8000.
    if (music > 67) return 0x8000;
    if (music >= 49 || music == 0) return 0;
    if (set == 1 && music % 3 == 0) return 0x8000;
    if (set == 1 && music == 48) return 0;
    return 0x4000;
}

bool musicAbsent(uint32_t music) {
    return musicWord(gs().bgm_select & 1, music) & 0x8000;
}

bool musicLinked(uint32_t music) {
    return musicWord(gs().bgm_select & 1, music) & 0x4000;
}

// When no record is free the loop ends without writing, so the request is dropped and the caller
// is not told.
void enqueueMusic(int16_t sub, int16_t param, uint16_t number, int32_t extra, uint8_t kind) {
    for (SoundReq& req : game_host().sound.sound_req) {
        if (req.kind != kSoundReqFree) continue;
        req = SoundReq{};
        req.kind = kind;
        req.entry[0] = uint16_t(kMusic);
        req.entry[1] = uint16_t(sub);
        req.entry[2] = uint16_t(param);
        req.entry[3] = number;
        req.extra = extra;
        return;
    }
}

// Music bookkeeping of a translated music entry; false when nothing is to be queued.
bool musicBookkeeping(SoundEntry& entry) {
    // There is a single pending request, so a second command before the next music_update replaces
    // the first. The sub code is stored before the switch rewrites the entry: music_update sees 5
    // or 6 and runs the fade, while the host record carries 7.
    gs().music_request.flag = 1;
    gs().music_request.sub_code = uint16_t(entry.sub_code);
    switch (entry.sub_code) {
    case 2:
    case 4:
        gs().music_request.number = entry.number;
        gs().music_request.param = 0;
        break;
    case 5:
        // A fade-out already running is left to finish; taking the request again would restart it
        // from step 0.
        if (gs().music_state == 5) {
            gs().music_request.flag = 0;
            return false;
        }
        gs().music_request.param = entry.channel;
        // -1 tells music_update to keep the current music number.
        gs().music_request.number = -1;
        entry.sub_code = 7;
        entry.number = int16_t(gs().music_no);
        break;
    case 6:
        gs().music_request.number = entry.number;
        gs().music_request.param = entry.channel;
        entry.sub_code = 7;
        break;
    case 7:
        gs().music_request.param = entry.channel;
        gs().music_request.number = -1;
        entry.number = int16_t(gs().music_no);
        break;
    default:
        gs().music_request.param = 0;
        gs().music_request.number = -1;
        entry.number = int16_t(gs().music_no);
        break;
    }
    return true;
}

// Returns 1 only when the code does not translate; 0 does not prove that a record was queued. A
// sub of 0 or more replaces the sub code and parameter from the table, for music entries only.
int32_t requestWith(uint16_t code, int32_t pan, int16_t sub = -1, int16_t param = 0) {
    SoundEntry entry;
    if (sound_code_translate(code, &entry)) return 1;
    if (entry.bank_kind == kMusic) {
        if (sub >= 0) {
            entry.sub_code = sub;
            entry.channel = param;
        }
        if (!musicBookkeeping(entry)) return 0;
    }
    sound_req_enqueue(entry, pan);
    return 0;
}

// A music command that names no code.
void musicCommand(int16_t sub, int16_t param, int16_t number) {
    SoundEntry entry{kMusic, sub, param, number};
    if (musicBookkeeping(entry)) sound_req_enqueue(entry, 0);
}

int32_t sideOf(const ObjWork* obj) {
    return obj->kind == 1 ? obj->number : obj->side;
}

// Side 1 uses codes 768 higher, which sound_code_translate folds back: 300 becomes 1068, then row
// 300 with side 1 noted. Code 0 means no sound and must stay 0, and objects of neither side keep
// the plain code.
uint16_t sideOffset(const ObjWork* obj, uint16_t code) {
    const int32_t side = sideOf(obj);
    return code && (side == 0 || side == 1) ? uint16_t(code + 768 * side) : code;
}

uint16_t voiceRemap(uint16_t code) {
    if (gs().bonus_game_word && gs().bonus_kind == 20 && code >= 256 && code < 1024)
        return sound_voice_remap[code];
    return code;
}

void playAt(ObjWork* obj, uint16_t code) {
    if (code) sound_request_pan(code, sound_obj_pan(obj));
}

void sound_obj_plain(ObjWork* obj, uint16_t code) {
    playAt(obj, code);
}

void sound_play_at_obj(ObjWork* obj, uint16_t code) {
    code = voiceRemap(code);
    if (code) playAt(obj, sideOffset(obj, code));
}

const ObjWork* soundingPlayer(const ObjWork* obj) {
    return obj->kind == 1 ? obj : obj->owner;
}

bool playerDown(const ObjWork* obj) {
    return obj && obj->kind == 1 && obj->vitality < 0;
}

void sound_obj_voice_ko(ObjWork* obj, uint16_t code) {
    code = voiceRemap(code);
    if (!code) return;
    const ObjWork* player = soundingPlayer(obj);
    // These codes sound the same whether or not the opponent is down. Others move up by 39 when
    // the opponent's vitality is below zero, so 256 becomes 295. The test uses the remapped code
    // and must come before the side offset, which would shift the range.
    const bool keep = (code >= 285 && code <= 289) || code == 305 || code == 306;
    if (player && playerDown(player->target) && !keep) code = uint16_t(code + 39);
    playAt(obj, sideOffset(obj, code));
}

void sound_obj_voice(ObjWork* obj, uint16_t code) {
    if (obj->kind != 1 && obj->side > 1) return;
    playAt(obj, sideOffset(obj, code));
}

void sound_obj_voice_finish(ObjWork* obj, uint16_t code) {
    // Looks at the object's own target, not its owner's as sound_obj_voice_ko does; a null target
    // counts as not down.
    if (playerDown(obj->target)) {
        if (code == 331) code = 344;
        else if (code == 314) code = 346;
    }
    playAt(obj, sideOffset(obj, code));
}

void sound_obj_alive(ObjWork* obj, uint16_t code) {
    if (obj->kind == 1 && obj->vitality >= 0) playAt(obj, sideOffset(obj, code));
}

void sound_obj_landing(ObjWork* obj, uint16_t code) {
    if (obj->kind != 1) return;
    // Stays silent while vy is negative and the height is 64 or less.
    if (obj->vy < 0 && obj->height <= 64) return;
    playAt(obj, sideOffset(obj, code));
}

void sound_obj_none(ObjWork*, uint16_t) {}

void setCodes(std::initializer_list<uint16_t> codes, SoundObjHandler handler) {
    for (uint16_t code : codes) gs().sound_obj_handlers[code] = handler;
}

void setRange(uint16_t first, uint16_t last, SoundObjHandler handler) {
    // Both ends are included, and the wider counter still ends when last is the highest 16-bit
    // value.
    for (uint32_t code = first; code <= last; ++code) gs().sound_obj_handlers[code] = handler;
}

}  // namespace

// Codes from 1888 fold down by 1536, then rows from 1024 fold down by 768 for side 1. Code 2560
// thus becomes 1024, then row 256 with both marks set. Whatever is still 1024 or more, such as
// 1800 (1032 after folding), is refused with 1, and the entry keeps the bank kind 0x7FFF.
int32_t sound_code_translate(uint16_t code, SoundEntry* entry) {
    bool folded = false;
    bool side1 = false;
    uint32_t row = code;
    if (row >= 1888) {
        row -= 1536;
        folded = true;
    }
    if (row >= 1024) {
        row -= 768;
        side1 = true;
    }
    *entry = SoundEntry{0x7FFF, 0, 0, 0};
    if (row >= 1024) return 1;
    // The low 12 bits hold the number and the top 4 the class, which picks the bank kind and
    // channel.
    const uint16_t value = sound_code_table[row];
    uint16_t number = value & 0xFFF;
    uint16_t cls = value & 0xF000;
    if (number == 182) {
        number = 188;
        cls = 0x2000;
    }
    switch (cls) {
    case 0x8000: *entry = {kMusic, 4, 0, int16_t(number)}; return 0;
    case 0x2000: *entry = {0, 0, int16_t(side1 ? 3 : 0), int16_t(number)}; return 0;
    case 0x3000: *entry = {0, 0, int16_t(side1 ? -3 : 0), int16_t(number)}; return 0;
    case 0x0000:
        // The bank kind normally follows the side, 1 for side 0 and 2 for side 1. A folded code
        // swaps the two and adds 32 to the number, while the channel still follows the side.
        if (!folded) *entry = side1 ? SoundEntry{2, 1, 3, int16_t(number)} : SoundEntry{1, 0, 0, int16_t(number)};
        else *entry = side1 ? SoundEntry{1, 0, 3, int16_t(number + 32)} : SoundEntry{2, 1, 0, int16_t(number + 32)};
        return 0;
    default: return 1;
    }
}

void sound_req_enqueue(const SoundEntry& entry, int32_t pan) {
    if (entry.bank_kind == kMusic) {
        const int32_t extra = entry.sub_code == 7 ? int32_t(entry.channel) : 0;
        enqueueMusic(entry.sub_code, entry.channel, uint16_t(entry.number), extra, kSoundReqMusic);
        return;
    }
    for (SoundReq& req : game_host().sound.sound_req) {
        if (req.kind != kSoundReqFree) continue;
        req = SoundReq{};
        req.kind = uint8_t(entry.bank_kind + 1);
        int16_t channel = entry.channel;
        // Kind 0 belongs to both sides, so the channel tells whose character bank to use; kinds 1
        // and 2 name the side themselves. This has to be settled before the channel is cleared for
        // numbers above 127.
        if (entry.bank_kind == 0)
            req.bank = gs().side_char[channel != 0 ? 1 : 0];
        else
            req.bank = gs().side_char[entry.bank_kind == 1 ? 0 : 1];
        if (entry.number > 127) channel = 0;
        req.pan = int16_t(std::clamp(pan, -32, 32));
        req.entry[0] = uint16_t(entry.bank_kind);
        req.entry[1] = uint16_t(entry.sub_code);
        req.entry[2] = uint16_t(channel);
        req.entry[3] = uint16_t(entry.number);
        return;
    }
}

int32_t sound_play(uint16_t code) {
    return requestWith(code, 0);
}

int32_t sound_request(uint16_t code) {
    return requestWith(code, 0);
}

int32_t sound_request_pan(uint16_t code, int32_t position) {
    return requestWith(code, std::clamp(position - 64, -63, 63));
}

int32_t sound_request_prepare(uint16_t code) {
    return requestWith(code, 0, 2, 0);
}

void bgm_play_prepared() {
    musicCommand(3, 0, int16_t(gs().music_no));
}

void bgm_battle_start(uint32_t stage, uint32_t variant) {
    // The offsets for set 1 stop at 1, those for set 0 go up to 2. Stage 1 with variant 2 gives
    // code 3 in set 0 and code 1 in set 1.
    constexpr uint8_t kVariantOffset[2][8] = {{0, 1, 2, 1, 2, 1, 2, 1}, {0, 1, 0, 1, 0, 1, 0, 1}};
    constexpr uint8_t kStageBase[22] = {46, 1,  13, 34, 31, 4,  7,  16, 25, 28, 34,
                                        1,  28, 43, 22, 10, 19, 40, 4,  37, 61, 62};
    constexpr uint8_t kSpecialOpponentBase = 40;
    constexpr uint8_t kSpecialOpponent = 17;
    constexpr uint16_t kPreparedCode = 46;
    const bool specialOpponent = gs().play_type == 0 && gs().versus_flag == 0 &&
                                 gs().side_char[gs().cpu_side & 1] == kSpecialOpponent &&
                                 gs().bonus_game_word == 0;
    const uint32_t base = specialOpponent ? kSpecialOpponentBase : kStageBase[stage % 22];
    const uint16_t code = uint16_t(kVariantOffset[gs().bgm_select & 1][variant & 7] + base);
    gs().opening_cue = 0;
    // Only stage 0 with a zero offset reaches this code; its music is started from the prepared
    // state unless the flow is on hold.
    if (code == kPreparedCode && !flow_hold_active())
        bgm_play_prepared();
    else
        sound_request(code);
}

void bgm_stop() {
    musicCommand(1, 0, int16_t(gs().music_no));
}

void bgm_fade_out(int32_t rate) {
    if (rate <= 0) return;
    // The parameter becomes the number of updates the fade takes: a rate of 1024 gives 32. Rates
    // of zero or below are refused before the division.
    musicCommand(5, int16_t(32768 / rate), int16_t(gs().music_no));
}

void bgm_fade_to(uint16_t code, int32_t rate) {
    SoundEntry entry;
    if (rate <= 0 || sound_code_translate(code, &entry) || entry.bank_kind != kMusic) return;
    musicCommand(6, int16_t(32768 / rate), entry.number);
}

void bgm_set_volume(int8_t level) {
    // The level is a cut from full volume: 0 gives 127 and -27 gives 100, while positive levels
    // count as 0.
    musicCommand(7, int16_t(127 + std::clamp<int32_t>(level, -127, 0)), int16_t(gs().music_no));
}

void bgm_set_half_volume(uint8_t flag) {
    gs().music_half = flag;
    // music_half is set first because music_volume_set reads it when the command is carried out.
    // With the flag set, 63 ends as 21 for region code 1 and as 0 elsewhere.
    musicCommand(7, flag ? 63 : 127, int16_t(gs().music_no));
}

void sound_stop_all() {
    if (gs().sound_flags & 2) bgm_stop();
    if (gs().sound_flags & 1) se_stop_all();
}

void se_stop_all() {
    enqueueMusic(0, 0, 0, 0, kSoundReqStopSe);
}

void voice_stop_all() {
    enqueueMusic(0, 0, 0, 0, kSoundReqStopVoices);
}

bool bgm_ready() {
    return game_host().host_music_status != 1;
}

int32_t bgm_fading() {
    // Neither result is zero, so callers must compare with 1 rather than test for truth.
    return gs().music_state == 5 ? 1 : 2;
}

void host_sound_request(uint32_t type) {
    if (type > 2) return;
    for (HostSound& record : game_host().sound.host_sound_list) {
        if (record.state) continue;
        record = HostSound{};
        record.state = 1;
        record.number = uint16_t(96 + type);
        return;
    }
}

void sound_obj_play(ObjWork* obj, uint16_t code) {
    // The bound matches the handler table, so side 1 codes are not passed in here; the handlers
    // add the side offset themselves.
    if (code < 1024 && obj && gs().sound_obj_handlers[code])
        gs().sound_obj_handlers[code](obj, code);
}

int32_t sound_obj_pan(const ObjWork* obj) {
    const int32_t c = bg_scroll_x();
    // An object at the scroll centre gives 192 / 4 + 16 = 64, which sound_request_pan turns into
    // 0. Left of -192 the 16-bit difference wraps to a large value, so one comparison catches both
    // far sides and the last line picks the edge, 16 or 112.
    const int32_t v = (uint16_t(obj->disp_x - c + 192) >> 2) + 16;
    if (v < 112) return v;
    return c <= obj->disp_x ? 112 : 16;
}

void music_volume_apply(int32_t offset) {
    music_volume_set(int32_t(gs().music_full_volume) + offset - 0);
}

void music_volume_set(int32_t level) {
    int32_t v = level;
    if (gs().music_half) v = gs().region_code == 1 ? v / 3 : 0;
    // The volume never leaves 0 to music_full_volume; the fades rely on this to detect their end.
    v = std::clamp<int32_t>(v, 0, gs().music_full_volume);
    gs().music_volume = v;
    enqueueMusic(0, 0, gs().music_no, v, kSoundReqMusicVolume);
}

void music_update() {
    if (gs().music_request.flag) {
        gs().music_request.flag = 0;
        gs().music_state = gs().music_request.sub_code;
        gs().music_param = gs().music_request.param;
        if (gs().music_request.number != -1) gs().music_no = uint16_t(gs().music_request.number);
        gs().music_step = 0;
        // The number is kept even for a music the set lacks, but the state is cleared so nothing
        // is started.
        if (musicAbsent(gs().music_no)) gs().music_state = 0;
    }
    // Scales levels 0 to 15 onto 0 to 127: 10 gives 84. With no music the former value stays.
    if (gs().music_no) gs().music_full_volume = uint16_t(gs().music_level * 127 / 15);
    auto linkRule = [](bool play) {
        if (musicLinked(gs().music_no) && gs().battle_frame_flag) {
            // During battle frames a linked music keeps its present volume if the link is already
            // active and this is a mere prepare or the same music again. The comparison needs the
            // old music_last, so callers update that afterwards.
            if (gs().music_link_active && (!play || gs().music_no == gs().music_last)) return;
            music_volume_apply(0);
            gs().music_link_active = 1;
            return;
        }
        music_volume_apply(0);
    };
    switch (gs().music_state) {
        case 1:
            gs().music_last = 0;
            gs().music_state = 0;
            break;
        case 2:
        case 4:
            linkRule(gs().music_state == 4);
            gs().music_last = gs().music_no;
            gs().music_state = 0;
            break;
        case 3:
        case 8:
            gs().music_state = 0;
            break;
        case 5:
            if (gs().music_step == 0) {
                // Volumes are stepped in 16.16 fixed point, with half a unit added for rounding.
                // From 127 with parameter 32 the step is -261120, just under 4 units, and zero is
                // reached on the 32nd update. A parameter of 0 ends the fade on the first one.
                gs().music_fade_delta =
                    gs().music_param ? -((gs().music_volume * 65536 + 32768) / gs().music_param)
                                     : -(gs().music_volume * 65536);
                gs().music_fade_pos = 0;
                gs().music_step = 2;
            }
            gs().music_fade_pos += gs().music_fade_delta;
            music_volume_apply(gs().music_fade_pos >> 16);
            if (gs().music_volume <= 0) {
                // State 1 clears music_last on the next update, after the host has been asked to
                // stop the music.
                gs().music_state = 1;
                enqueueMusic(0, 0, gs().music_no, 0, kSoundReqMusicStop);
            }
            break;
        case 6:
            if (gs().music_step == 0) {
                gs().music_fade_delta =
                    gs().music_param ? (gs().music_full_volume * 65536 + 32768) / gs().music_param
                                     : gs().music_full_volume * 65536;
                linkRule(true);
                // linkRule may just have set full volume, so the fade-in has to silence the music
                // after it, not before.
                music_volume_apply(-127);
                gs().music_last = gs().music_no;
                gs().music_fade_pos = -int32_t(gs().music_full_volume) * 65536 + 32768;
                gs().music_step = 2;
            }
            gs().music_fade_pos += gs().music_fade_delta;
            music_volume_apply(gs().music_fade_pos >> 16);
            if (gs().music_volume >= gs().music_full_volume) gs().music_state = 0;
            break;
        case 7:
            gs().music_full_volume = uint16_t(gs().music_level * 127 / 15);
            music_volume_set(gs().music_param);
            gs().music_state = 0;
            break;
        default:
            gs().music_state = 0;
            break;
    }
}

void sound_state_reset() {
    // Both bits are set, so sound_stop_all acts on effects (bit 0) and music (bit 1).
    gs().sound_flags = 3;
    gs().music_level = 15;
    gs().se_level = 15;
    gs().music_half = 0;
    gs().music_last = 0;
    gs().bgm_select = 1;
    sound_handlers_init();
}

void sound_state_clear() {
    gs().music_state = gs().music_step = gs().music_no = 0;
    gs().music_param = 0;
    gs().music_link_active = 0;
    gs().music_fade_pos = gs().music_fade_delta = 0;
    // Drops a command still waiting, which the next music_update would otherwise carry out on the
    // cleared state.
    gs().music_request = MusicRequest{};
}

// Later calls overwrite earlier ones, so the order runs from wide ranges to exceptions. Code 295
// is set to plain, then to voice, and ends silent; moving the wide ranges down would undo the
// special cases.
void sound_handlers_init() {
    setRange(0, 1023, sound_obj_plain);
    setRange(269, 1023, sound_obj_voice);
    setRange(170, 255, sound_obj_plain);
    setCodes({336, 995, 996}, sound_obj_plain);
    setCodes({168, 169, 264, 265, 266, 267, 268, 271, 272, 273, 275, 276, 280, 283, 290, 291, 292, 293, 294,
              322, 323, 335, 339, 340, 341, 343, 349, 351, 383, 486, 487, 761, 783, 799, 830, 831, 872,
              873, 891, 892, 893},
             sound_play_at_obj);
    setRange(299, 319, sound_play_at_obj);
    setRange(600, 607, sound_play_at_obj);
    setRange(854, 863, sound_play_at_obj);
    setRange(256, 263, sound_obj_voice_ko);
    setRange(285, 289, sound_obj_voice_ko);
    setCodes({331}, sound_obj_voice_finish);
    setCodes({354, 355, 366, 367, 377, 378, 389, 390, 403, 414, 415, 438, 439, 450, 451, 464, 465, 482, 494, 495},
             sound_obj_alive);
    setCodes({396, 402, 526}, sound_obj_landing);
    setRange(295, 298, sound_obj_none);
}
