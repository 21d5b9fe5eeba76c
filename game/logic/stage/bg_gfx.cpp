/*
 * Uploads a background's tile textures from packed blocks, animates chosen tiles by swapping their
 * numbers, and draws up to four layers on an 8 by 8 grid of 128-unit cells. Layer n owns the 64
 * numbers from 100 + 64 * n, and replacement tiles may sit in the animation or picture lists.
 * Stage and screen packs must be in their keyed blocks before their loader runs, whereas the
 * ending loader fetches its own. A setup call then picks the animation kind in tile_anim_type,
 * which drawing consults for each tile. Animation advances after a layer is drawn, so a skipped
 * layer does not tick it.
 */
#include "game/logic/stage/bg_gfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint32_t kOwner = 18;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// ---- Scripts -----------------------------------------------------------------------------------

// An animated tile: its graphics layer, its tile and its script of (duration, tile) pairs, ended
// by a duration of -1.
constexpr uint32_t kScriptWords = 22;
struct AnimRecord {
    uint8_t layer;
    int16_t tile;
    // Room for ten pairs, the -1 and a closing 0. The ten-tile cycles below fill all 22 words, so
    // a longer one needs a larger kScriptWords.
    int16_t script[kScriptWords];
};

// Each tile shown `frames` frames in turn, from the first again after the last.
constexpr AnimRecord cycle(uint8_t layer, int16_t frames, std::initializer_list<int32_t> tiles) {
    // The first tile listed is also the map tile being replaced: cycle(1, 4, {214, 244, 245, 244})
    // animates tile 214 of layer 1 and starts by showing it unchanged for 4 ticks.
    AnimRecord r{layer, int16_t(*tiles.begin()), {}};
    uint32_t n = 0;
    for (int32_t t : tiles) {
        r.script[n++] = frames;
        r.script[n++] = int16_t(t);
    }
    r.script[n++] = -1;
    r.script[n] = 0;
    return r;
}

template <size_t N>
struct AnimRecords {
    AnimRecord r[N];
    uint32_t n = 0;
    constexpr void add(const AnimRecord& a) { r[n++] = a; }
};

// The order matters, because tile_anim_setup_stage picks records by index: 0-3 for stage 7, 4-5
// for 18, 6-13 for 8, 14-17 for 3, 18 for 14 and 19 for 19. Inserting a record shifts every range
// after it.
constexpr AnimRecords<20> kStageRecords = [] {
    AnimRecords<20> r{};
    for (int16_t k = 0; k < 4; ++k) r.add(cycle(0, 6, {158 + k, 228 + k, 232 + k, 236 + k}));
    r.add(cycle(0, 7, {143, 228, 229, 230, 231, 232, 231, 230, 229, 228}));
    r.add(cycle(0, 7, {153, 233, 234, 235, 236, 237, 236, 235, 234, 233}));
    const int16_t tiles8[8] = {150, 151, 152, 153, 158, 159, 160, 161};
    for (int16_t k = 0; k < 8; ++k) r.add(cycle(0, 12, {tiles8[k], 228 + k, 236 + k, 244 + k}));
    for (int16_t k = 0; k < 4; ++k)
        r.add(cycle(0, 6, {159 + k, 241 + k, 245 + k, 249 + k, 245 + k, 241 + k}));
    r.add(cycle(0, 2, {149, 292}));
    r.add(cycle(1, 4, {214, 244, 245, 244}));
    return r;
}();
static_assert(kStageRecords.n == 20);

// Picked by index in tile_anim_setup_ending: 0-15 for ending 2, 16-23 for ending 6 and 24-39 for
// ending 10.
constexpr AnimRecords<40> kEndingRecords = [] {
    AnimRecords<40> r{};
    const int16_t a[8] = {132, 133, 134, 135, 140, 141, 142, 143};
    for (int16_t k = 0; k < 8; ++k) r.add(cycle(0, 6, {a[k], 300 + k, 308 + k, 316 + k}));
    const int16_t b[8] = {196, 197, 198, 199, 204, 205, 206, 207};
    for (int16_t k = 0; k < 8; ++k)
        r.add(cycle(1, 8, {b[k], 228 + k, 236 + k, 244 + k, 252 + k, 260 + k, 268 + k, 276 + k,
                           284 + k, 292 + k}));
    for (int16_t j = 0; j < 4; ++j) r.add(cycle(0, 3, {120 + j, 228 + j, 232 + j, 228 + j}));
    for (int16_t j = 0; j < 4; ++j) r.add(cycle(0, 3, {128 + j, 236 + j, 240 + j, 236 + j}));
    const int16_t c[8] = {100, 101, 102, 103, 108, 109, 110, 111};
    // Written out because cycle() gives all tiles one duration, while here 172 + k holds for 12
    // ticks and the other steps for 4.
    for (int16_t k = 0; k < 8; ++k)
        r.add({0, c[k], {4, c[k], 4, int16_t(164 + k), 12, int16_t(172 + k), 4, int16_t(164 + k), -1, 0}});
    const int16_t d[8] = {148, 149, 150, 151, 156, 157, 158, 159};
    for (int16_t k = 0; k < 8; ++k) r.add(cycle(0, 8, {d[k], 180 + k, 188 + k, 196 + k, 204 + k}));
    return r;
}();
static_assert(kEndingRecords.n == 40);

// Ending 14 and 15 replacement lists by selector: the tile, then its replacements.
constexpr uint32_t kEndingListWords = 7;
template <size_t N>
struct EndingLists {
    int16_t l[N][kEndingListWords];
};
// Rows 0-11 are keyed by 416 + k, numbers that replaceTile produces when picture 1 is on, and
// selectors 1 to 6 give 292 + k to 352 + k in steps of 12. Rows 12-19 are keyed by map tiles and
// give 364 + j to 404 + j in steps of 8. listTile is called with these two row ranges, so the
// split at 12 must stay.
constexpr EndingLists<20> kEnding14Lists = [] {
    EndingLists<20> e{};
    for (int16_t k = 0; k < 12; ++k)
        for (int16_t w = 0; w < 7; ++w) e.l[k][w] = int16_t((w == 0 ? 416 : 280 + 12 * w) + k);
    const int16_t own[8] = {152, 153, 154, 155, 160, 161, 162, 163};
    for (int16_t j = 0; j < 8; ++j) {
        e.l[12 + j][0] = own[j];
        for (int16_t w = 1; w < 7; ++w) e.l[12 + j][w] = int16_t(356 + 8 * w + j);
    }
    return e;
}();
// Only words 0 and 1 of a row are filled. listTile limits the selector to 1 for this kind, so the
// zeros behind them are not used as tiles. Rows 0-7 and 8-15 are the halves that tile_anim_row
// chooses between.
constexpr EndingLists<16> kEnding15Lists = [] {
    EndingLists<16> e{};
    const int16_t own[16] = {132, 133, 134, 135, 140, 141, 142, 143, 148, 149, 150, 151, 156, 157, 158, 159};
    for (int16_t k = 0; k < 16; ++k) {
        e.l[k][0] = own[k];
        e.l[k][1] = int16_t(164 + k);
    }
    return e;
}();

// The position in this list is the offset into the replacement picture, so the order must match
// the order of its textures.
constexpr int16_t kPictureTiles[16] = {100, 101, 102, 103, 108, 109, 110, 111,
                                       116, 117, 118, 119, 124, 125, 126, 127};

// The index of a tile here is added to the shared row's base: 205 is at index 3, so under base 228
// it becomes 231.
constexpr int16_t kShared3[13] = {196, 197, 204, 205, 206, 212, 213, 214, 215, 220, 221, 222, 223};
constexpr int16_t kShared19[4] = {217, 218, 225, 226};
constexpr uint32_t kDim = 0xFFF5F5F5u;
// Each row is a duration, a tile base and a colour. Base 0 keeps the map tile, so this script
// alternates between the map's own tiles and the set from 228; the duration of -1 ends it.
constexpr BgSharedRow kNormal3[9] = {{1, 0, kWhite}, {1, 228, kDim}, {1, 0, kWhite},
                                     {1, 228, kDim}, {1, 0, kWhite}, {1, 228, kDim},
                                     {1, 0, kWhite}, {1, 228, kDim}, {-1, 0, 0}};
constexpr BgSharedRow kFlash3[5] = {
    {1, 228, kWhite}, {1, 228, kDim}, {1, 0, kWhite}, {1, 0, kDim}, {-1, 0, 0}};
constexpr BgSharedRow kDefault19[6] = {{2, 0, kWhite},   {2, 228, kWhite}, {2, 232, kWhite},
                                       {2, 236, kWhite}, {2, 240, kWhite}, {-1, 0, 0}};
constexpr BgSharedRow kVariantA19[3] = {{1, 0, kWhite}, {1, 232, kWhite}, {-1, 0, 0}};
constexpr BgSharedRow kVariantB19[3] = {{1, 236, kWhite}, {1, 240, kWhite}, {-1, 0, 0}};
// This table and the two repeat tables are indexed by bg_random_64(), so each needs an entry for
// every value from 0 to 15.
constexpr uint8_t kFlashTable[16] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0, 3, 0, 0, 0};
constexpr uint8_t kRepeatVariant[16] = {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4};
constexpr uint8_t kRepeatDefault[16] = {7, 1, 8, 2, 6, 2, 10, 1, 5, 8, 3, 6, 9, 7, 4, 2};
// Entries must stay below 16 because they index 16-entry tables, and the length must stay 64 to
// agree with the mask in bg_random_64.
constexpr uint8_t kRandom64[64] = {7,  2, 13, 0, 9,  4, 15, 11, 1, 6,  12, 3, 14, 8,  5, 10, 2,  11, 0, 7,  4, 13,
                                   9,  15, 6, 1, 12, 10, 3, 14, 8, 5,  0,  9, 4,  12, 1, 15, 7,  3,  11, 6, 13, 2,
                                   10, 14, 5, 8, 3,  12, 6, 0,  15, 9, 1,  11, 4, 14, 7, 10, 2,  13, 8,  5};

// The counter is given apart from the script's own first duration, which lets the opening row hold
// longer: kNormal3 started with 2 shows its first row for two ticks, though the row says 1.
void sharedStart(const BgSharedRow* script, int16_t counter) {
    gs().bg_shared.script = gs().bg_shared.row = script;
    gs().bg_shared.counter = counter;
}

// One tick of the shared row. On reaching the -1 row it has to start another script before
// returning, since sharedTile uses the current row without checking for the end.
void sharedAdvance() {
    if (--gs().bg_shared.counter > 0) return;
    ++gs().bg_shared.row;
    gs().bg_shared.counter = gs().bg_shared.row->duration;
    if (gs().bg_shared.row->duration != -1) return;
    if (gs().tile_anim_type == 1) {
        if (gs().bg_shared.mode) {
            // runs_left includes the run that has just ended: a draw of 3 counts down to 2, 1 and
            // 0, so kFlash3 plays three times before kNormal3 returns.
            if (--gs().bg_shared.runs_left > 0) {
                sharedStart(kFlash3, 2);
            } else {
                sharedStart(kNormal3, 2);
                gs().bg_shared.mode = 0;
            }
            return;
        }
        const uint8_t n = kFlashTable[bg_random_64()];
        if (n > 0) {
            gs().bg_shared.mode = 1;
            gs().bg_shared.runs_left = n;
            sharedStart(kFlash3, 2);
        } else {
            sharedStart(kNormal3, 1);
        }
        return;
    }
    // Also counts the run just ended, so a repeat of 1 means a single play.
    if (--gs().bg_shared.repeat > 0) {
        sharedStart(gs().bg_shared.script, gs().bg_shared.script->duration);
        return;
    }
    // Both numbers are taken before the choice, so the random sequence moves on by two whichever
    // script wins. Values 0-1 pick variant A, 2-3 variant B, and the other twelve the default; r
    // then picks how often it plays.
    const uint8_t v = bg_random_64();
    const uint8_t r = bg_random_64();
    if (v <= 3) {
        sharedStart(v <= 1 ? kVariantA19 : kVariantB19, 1);
        gs().bg_shared.repeat = kRepeatVariant[r];
    } else {
        sharedStart(kDefault19, 2);
        gs().bg_shared.repeat = kRepeatDefault[r];
    }
}

// The shared row's tile for a shared tile, and its colour.
bool sharedTile(const int16_t* tiles, uint32_t count, int16_t tile, int16_t* out, uint32_t* colour) {
    // The outputs are written only on a match, which is why callers can pass their own tile and
    // colour as both the default and the destination.
    for (uint32_t i = 0; i < count; ++i)
        if (tiles[i] == tile) {
            *out = gs().bg_shared.row->base ? int16_t(gs().bg_shared.row->base + int16_t(i)) : tile;
            *colour = gs().bg_shared.row->colour;
            return true;
        }
    return false;
}

void entryStart(TileAnim& e, uint8_t layer, int16_t tile, const int16_t* script) {
    // The entry points into the script instead of copying it, so the script must outlive the
    // entry, as the constant tables do. The null list makes listTile pass over it.
    e = TileAnim{layer, script, script, script[0], tile, script[1], nullptr};
}

template <size_t N>
void entriesFrom(const AnimRecords<N>& records, uint32_t first, uint32_t count) {
    // Once the entry array is full the remaining records are dropped, and their tiles stay as the
    // map has them.
    for (uint32_t i = 0; i < count && gs().tile_anim_count < kTileAnimEntries; ++i) {
        const AnimRecord& r = records.r[first + i];
        entryStart(gs().tile_anim[gs().tile_anim_count++], r.layer, r.tile, r.script);
        // For types 0, 4 and 7 this mark makes afterLayer tick the whole entry set after that
        // layer. Ending 2 marks layers 0 and 1, so its entries tick once after each of them that
        // is drawn.
        gs().tile_anim_layers[r.layer & 7] = 1;
    }
}

bool animFrozen() {
    return gs().ko_slow_count != 0 || gs().scene_freeze != 0;
}

// ---- Loading -----------------------------------------------------------------------------------

void listsRelease(TextureList* list) {
    // A list that is not open is left alone, so loaders can call this before the first upload as
    // well as between two.
    if (list->open) ppg_texture_release(list, -1);
}

void palettesRelease(PaletteList* list) {
    if (list->open) ppg_palette_release(list, -1);
}

// Opens `list` on the pack from the running chunk cursor and uploads `count` textures numbered
// from `first` whose bits are set in `bits` (all when null).
void uploadTiles(TextureList* list, uint8_t* pack, uint32_t size, int32_t first, uint16_t count,
                 const uint64_t* bits, uint32_t* cursor) {
    listsRelease(list);
    if (!ppg_texlist_open(list, pack, size, first, count)) return;
    // Several lists can be filled from one pack, so each resumes at the chunk where the previous
    // one stopped. If the open above fails, the cursor stays where it was.
    ppg_texlist_set_next(list, uint16_t(*cursor));
    for (uint16_t i = 0; i < count && !game_stopped(); ++i) {
        // The highest of the `count` bits stands for the first texture: with 32 textures, i = 0
        // tests bit 31. A texture whose bit is clear is skipped before any chunk is assigned, so
        // the pack holds chunks for the set bits only.
        if (bits && !((*bits >> (count - 1 - i)) & 1)) continue;
        if (list->next_chunk >= list->chunk_count) break;  // a short pack leaves the rest out
        ppg_texlist_assign(list, first + i);
        ppg_texture_load(list, first + i, kOwner);
    }
    *cursor = list->next_chunk;
}

// The pictures of a group: `palettes` palettes and `count` textures numbered from `first`.
void uploadPicture(TextureGroup& group, uint8_t* pack, uint32_t size, int32_t first, uint16_t count,
                   int32_t option, uint32_t* cursor) {
    palettesRelease(group.palettes);
    // A failed palette open leaves a blank palette list, and the textures are still uploaded.
    if (ppg_pallist_open(group.palettes, pack, size, 0, 0, option) < 0) *group.palettes = PaletteList{};
    uploadTiles(group.textures, pack, size, first, count, nullptr, cursor);
    ppg_group_close(&group);
}

// Forgets the pack under the lists that stay open once their block is gone.
void forgetPack(TextureList* list) {
    TextureGroup g{list, nullptr};
    ppg_group_close(&g);
}

// Block numbers start above zero, so zero or less means the key has no block. The outputs are then
// null and 0, and callers use them only when this returns true.
bool blockOf(uint8_t key, uint8_t** pack, uint32_t* size) {
    const int16_t block = ramcnt_find_key(key);
    *pack = block > 0 ? ramcnt_get_ptr(block) : nullptr;
    *size = block > 0 ? ramcnt_get_size(block) : 0;
    return *pack && *size;
}

bool fileToKey(uint32_t file, uint8_t key) {
    // Releases every block under the key, not just the first found, so that a later lookup by key
    // cannot return an old pack instead of the one loaded here.
    for (int16_t old = ramcnt_find_key(key); old > 0; old = ramcnt_find_key(key)) ramcnt_release(old);
    return file_load_to_block(file, key, 0) > 0;
}

}  // namespace

void bg_layers_link() {
    // Registration happens once, guarded by the flag, while the group links below are rebuilt on
    // each call. The layer and animation groups share the list from pal_list_b(); the picture and
    // special groups have their own palettes.
    if (!gs().bg_lists_registered) {
        for (TextureList& l : gs().bg_layer_textures) ppg_lists_register(&l, nullptr);
        ppg_lists_register(&gs().bg_anim_textures, nullptr);
        ppg_lists_register(&gs().bg_picture_textures, &gs().bg_picture_palettes);
        ppg_lists_register(&gs().bg_special_textures, &gs().bg_special_palettes);
        gs().bg_lists_registered = true;
    }
    for (uint32_t i = 0; i < 3; ++i)
        gs().bg_layer_group[i] = {&gs().bg_layer_textures[i], pal_list_b()};
    gs().bg_anim_group = {&gs().bg_anim_textures, pal_list_b()};
    gs().bg_picture_group = {&gs().bg_picture_textures, &gs().bg_picture_palettes};
    gs().bg_special_group = {&gs().bg_special_textures, &gs().bg_special_palettes};
}

void bg_layers_release() {
    gs().tile_anim_type = 0;
    gs().tile_anim_count = 0;
    // Links first so that the lists are registered even if no loader has run yet.
    bg_layers_link();
    for (TextureList& l : gs().bg_layer_textures) listsRelease(&l);
    listsRelease(&gs().bg_anim_textures);
    listsRelease(&gs().bg_picture_textures);
    listsRelease(&gs().bg_special_textures);
    palettesRelease(&gs().bg_picture_palettes);
    palettesRelease(&gs().bg_special_palettes);
    // bg_draw tests bg_enable_shown, so clearing it along with bg_enable stops layers from being
    // drawn out of the lists just released.
    gs().bg_enable = gs().bg_enable_shown = 0;
    gs().bg_tiles_off = 0;
}

void bg_gfx_load_stage() {
    bg_layers_link();
    std::fill(std::begin(gs().bg_layer_attr), std::end(gs().bg_layer_attr), 300);
    std::fill(std::begin(gs().bg_tile_palette), std::end(gs().bg_tile_palette), int16_t(-1));
    gs().bg_layer3_tiles = 0;
    const StageGfx& g = kStageGfx[gs().bg_stage % 22];
    gs().bg_stage_is_7 = gs().bg_stage == 7 ? 1 : 0;
    // Stage 7 also needs layer 2 enabled, because drawPanels is reached only while that layer is
    // drawn. Enable bits and depths are set before the pack lookup and so hold even without a
    // pack.
    bg_enable_set(uint16_t(g.layers | (gs().bg_stage == 7 ? 4 : 0)));
    for (uint32_t i = 0; i < 3; ++i) gs().bg_layer_depth[i] = g.priority[i];
    gs().bg_layer_depth[3] = 70;
    uint8_t* pack;
    uint32_t size;
    if (!blockOf(kBgStageKey, &pack, &size)) return;  // no pack: the layers draw nothing
    uint32_t cursor = 0;
    // A stage may start at layer 1 or 2, and the limit keeps first_layer + j within the three
    // layer lists. The masks are indexed from j, not from the layer number.
    const uint32_t layers = std::min<uint32_t>(gs().bg_gfx_layer_count, 3 - g.first_layer);
    for (uint32_t j = 0; j < layers; ++j) {
        const uint32_t i = g.first_layer + j;
        const uint64_t bits = g.mask[j];
        // 132 is 32 past the layer's first number, so a stage pack fills rows 4 to 7 of the grid
        // and rows 0 to 3 have no texture in this list.
        uploadTiles(&gs().bg_layer_textures[i], pack, size, int32_t(64 * i + 132), 32, &bits,
                    &cursor);
    }
    // The animation tiles take the numbers right after the last layer's: layers 0 and 1 give 64 *
    // 2 + 100 = 228, the number many scripts above start from.
    if (g.extras)
        uploadTiles(&gs().bg_anim_textures, pack, size,
                    int32_t(64 * (g.first_layer + layers) + 100), g.extras, nullptr, &cursor);
    // These textures follow in the stage pack, so the running cursor carries on. The picture below
    // has a pack of its own and starts again from chunk 0.
    if (gs().bg_stage == 7) uploadPicture(gs().bg_special_group, pack, size, 0, 3, 8, &cursor);
    if (gs().bg_stage != 20 && gs().bg_stage != 21 && blockOf(kBgPictureKey, &pack, &size)) {
        uint32_t pictureCursor = 0;
        uploadPicture(gs().bg_picture_group, pack, size, 0, 3, 0, &pictureCursor);
    }
}

void bg_gfx_load_screen(uint32_t screen) {
    bg_layers_link();
    gs().bg_layer3_tiles = 0;
    gs().tile_anim_type = 0;
    gs().tile_anim_count = 0;
    std::fill(std::begin(gs().tile_anim_layers), std::end(gs().tile_anim_layers), uint8_t(0));
    std::fill(std::begin(gs().bg_tile_palette), std::end(gs().bg_tile_palette), int16_t(-1));
    // Sets one bit per layer from layer 0 up: a count of 3 gives 7.
    bg_enable_set(uint16_t((1u << gs().bg_layer_count) - 1));
    ppg_set_current_group(&gs().bg_layer_group[0]);
    listsRelease(&gs().bg_layer_textures[0]);
    uint8_t* pack;
    uint32_t size;
    if (!blockOf(kBgScreenKey, &pack, &size)) return;  // no screen pack: the layer draws nothing
    const ScreenGfx& s = kScreenGfx[screen % stage_file::kScreens];
    gs().bg_layer_depth[0] = s.priority;
    uint32_t cursor = 0;
    const uint64_t bits = s.mask;
    uploadTiles(&gs().bg_layer_textures[0], pack, size, 132, 32, &bits, &cursor);
    uint32_t next = 0;
    // Palettes are stored only for tiles present in the mask, in order. With bits 31 and 29 set,
    // entry 32 gets palette[0] and entry 34 gets palette[1]. The offset of 32 matches textures
    // starting at 132, since drawing indexes this table by tile - 100.
    for (uint32_t i = 0; i < 32; ++i)
        if ((s.mask >> (31 - i)) & 1) gs().bg_tile_palette[32 + i] = s.palette[next++ & 15];
    gs().bg_layer_attr[0] = s.palette_base;
}

void bg_gfx_load_ending(uint32_t ending) {
    ending %= stage_file::kEndings;
    gs().tile_anim_count = 0;
    bg_layers_link();
    // Makes layer 3 draw tiles from the animation group instead of the three-strip picture.
    gs().bg_layer3_tiles = 1;
    std::fill(std::begin(gs().bg_tile_palette), std::end(gs().bg_tile_palette), int16_t(-1));
    const int16_t block = file_load_to_block(stage_file::kEndingPack + ending, kBgStageKey, 0);
    const uint8_t depth[4] = {84, 94, 104, 114};
    std::memcpy(gs().bg_layer_depth, depth, 4);
    if (block <= 0) return;  // no picture: nothing loaded
    uint8_t* pack = ramcnt_get_ptr(block);
    const uint32_t size = ramcnt_get_size(block);
    const EndingGfx& g = kEndingGfx[ending];
    const uint32_t layers = std::min<uint32_t>(gs().bg_gfx_layer_count, 3);
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < layers; ++i) {
        // The first mask word covers textures 0-31 and the second 32-63, since uploadTiles tests
        // from the top bit down. Unlike a stage, an ending can fill the whole 8 by 8 grid.
        const uint64_t bits = uint64_t(g.mask[i][0]) << 32 | g.mask[i][1];
        uploadTiles(&gs().bg_layer_textures[i], pack, size, int32_t(64 * i + 100), 64, &bits,
                    &cursor);
    }
    // With three layers this starts at 292, which is also layer 3's first number, so the same list
    // can supply that layer's tiles.
    if (g.extras)
        uploadTiles(&gs().bg_anim_textures, pack, size, int32_t(64 * layers + 100), g.extras,
                    nullptr, &cursor);
    gs().tile_anim_type = ending == 14 ? 5 : ending == 15 ? 6 : 7;
    // The 24 textures serve both pictures in replaceTile: 416-431 for picture 1 and 432-439 for
    // picture 2.
    if (ending == 14) uploadPicture(gs().bg_picture_group, pack, size, 416, 24, 0, &cursor);
    if (ending == 19) uploadPicture(gs().bg_picture_group, pack, size, 228, 1, 0, &cursor);
    // The block can go only after the last upload, as everything above reads from it. The lists
    // stay open for drawing, so the forgetPack calls below make them drop the pack.
    ramcnt_release(block);
    tile_anim_setup_ending(ending);
    for (TextureList& l : gs().bg_layer_textures) forgetPack(&l);
    forgetPack(&gs().bg_anim_textures);
}

void tile_anim_setup_stage() {
    gs().tile_anim_count = 0;
    std::fill(std::begin(gs().tile_anim_layers), std::end(gs().tile_anim_layers), uint8_t(0));
    gs().bg_shared = BgSharedState{};
    const auto& r = kStageRecords;
    switch (gs().bg_stage) {
        case 3:
            gs().tile_anim_type = 1;
            sharedStart(kNormal3, 2);
            entriesFrom(r, 14, 4);
            // Undoes the marks entriesFrom has just set: types 1 and 3 tick by layer number in
            // afterLayer and do not use them.
            std::fill(std::begin(gs().tile_anim_layers), std::end(gs().tile_anim_layers),
                      uint8_t(0));
            gs().bg_shared.runs_left = 0;
            break;
        case 10:
            gs().tile_anim_type = 2;
            gs().bg_page_phase = 0;
            gs().bg_page_counter = 4;
            break;
        case 19:
            gs().tile_anim_type = 3;
            sharedStart(kDefault19, 2);
            gs().bg_shared.repeat = 2;
            entriesFrom(r, 19, 1);
            std::fill(std::begin(gs().tile_anim_layers), std::end(gs().tile_anim_layers),
                      uint8_t(0));
            break;
        default:
            gs().tile_anim_type = gs().bg_stage == 7 ? 4 : 0;
            if (gs().bg_stage == 7)
                entriesFrom(r, 0, 4);
            else if (gs().bg_stage == 18)
                entriesFrom(r, 4, 2);
            else if (gs().bg_stage == 8)
                entriesFrom(r, 6, 8);
            else if (gs().bg_stage == 14)
                entriesFrom(r, 18, 1);
            break;
    }
}

void tile_anim_setup_ending(uint32_t ending) {
    gs().tile_anim_count = 0;
    std::fill(std::begin(gs().tile_anim_layers), std::end(gs().tile_anim_layers), uint8_t(0));
    if (ending == 14 || ending == 15) {
        // List entries have a null cursor, so tile_anim_step and entryTile pass over them. Their
        // tile changes only through the selectors that replaceTile reads.
        auto add = [](const int16_t* l) {
            if (gs().tile_anim_count >= kTileAnimEntries) return;
            TileAnim& e = gs().tile_anim[gs().tile_anim_count++];
            e = TileAnim{0, nullptr, nullptr, 0, l[0], l[0], l};
        };
        if (ending == 14)
            for (const auto& l : kEnding14Lists.l) add(l);
        else
            for (const auto& l : kEnding15Lists.l) add(l);
        return;
    }
    const auto& r = kEndingRecords;
    if (ending == 2) entriesFrom(r, 0, 16);
    else if (ending == 6) entriesFrom(r, 16, 8);
    else if (ending == 10) entriesFrom(r, 24, 16);
}

void tile_anim_step() {
    for (uint32_t i = 0; i < gs().tile_anim_count; ++i) {
        TileAnim& e = gs().tile_anim[i];
        // An entry moves on when its counter reaches zero, then takes the next pair's duration and
        // tile. Meeting -1 goes back to the first pair in the same tick, so the end marker is
        // never shown.
        if (!e.cursor || --e.counter > 0) continue;
        e.cursor += 2;
        if (e.cursor[0] == -1) e.cursor = e.start;
        e.counter = e.cursor[0];
        e.current = e.cursor[1];
    }
}

uint8_t bg_random_64() {
    // Steps the index before reading, and the mask wraps 63 back to 0. The sequence depends only
    // on this index, so the same starting index gives the same numbers.
    gs().bg_random_index = uint8_t((gs().bg_random_index + 1) & 63);
    return kRandom64[gs().bg_random_index];
}

// ---- Drawing -----------------------------------------------------------------------------------

namespace {

// Matches on the map tile, not the one now shown, so a tile is still found while its animation
// runs. The first match wins.
int16_t entryTile(uint32_t layer, int16_t tile) {
    for (uint32_t i = 0; i < gs().tile_anim_count; ++i)
        if (gs().tile_anim[i].layer == layer && gs().tile_anim[i].tile == tile &&
            gs().tile_anim[i].cursor)
            return gs().tile_anim[i].current;
    return tile;
}

int16_t listTile(uint32_t first, uint32_t count, uint8_t selector, int16_t tile) {
    for (uint32_t i = first; i < first + count && i < gs().tile_anim_count; ++i)
        if (gs().tile_anim[i].tile == tile && gs().tile_anim[i].list) {
            // The selector is capped at the last filled word, and selector 0 returns the tile
            // itself. In ending 14, tile 416 with selector 3 becomes 280 + 12 * 3 = 316.
            const uint32_t length = gs().tile_anim_type == 5 ? 7 : 2;
            return gs().tile_anim[i].list[std::min<uint32_t>(selector, length - 1)];
        }
    return tile;
}

// The replacement of a tile by the loaded background's kind, and the quad colour.
int16_t replaceTile(uint32_t n, int16_t tile, uint32_t* colour) {
    switch (gs().tile_anim_type) {
        case 0:
        case 4:
        case 7: return entryTile(n, tile);
    case 1:
        if (n == 0) return entryTile(0, tile);
        sharedTile(kShared3, 13, tile, &tile, colour);
        return tile;
    case 2:
        if (n != 1) return tile;
        if (gs().screen_dim == 1) *colour = 0xFFA0A0A0u;
        // Each phase moves on by a block of 32 tiles: tile 196 is drawn as 196, 228, 260 and 292
        // in turn.
        return int16_t(tile + 32 * gs().bg_page_phase);
    case 3:
        if (n != 1) return tile;
        if (sharedTile(kShared19, 4, tile, &tile, colour)) return tile;
        return entryTile(1, tile);
    case 5:
        // The picture swap has to come before the list lookup, because list rows 0-11 are keyed by
        // its results: tile 100 first becomes 416, and selector 1 of group a then turns it into
        // 292. Picture 2 swaps only the first eight tiles.
        if (gs().tile_anim_picture == 1 || gs().tile_anim_picture == 2)
            for (uint32_t i = 0; i < 16; ++i)
                if (kPictureTiles[i] == tile && (gs().tile_anim_picture == 1 || i < 8))
                    tile = int16_t((gs().tile_anim_picture == 1 ? 416 : 432) + i);
        if (n == 0 && gs().tile_anim_group_a) tile = listTile(0, 12, gs().tile_anim_sel_a, tile);
        if (n == 0 && gs().tile_anim_group_b) tile = listTile(12, 8, gs().tile_anim_sel_b, tile);
        return tile;
    case 6:
        if (n == 0 && gs().tile_anim_row == 1) return listTile(0, 8, gs().tile_anim_sel, tile);
        if (n == 0 && gs().tile_anim_row == 2) return listTile(8, 8, gs().tile_anim_sel, tile);
        return tile;
    default: return tile;
    }
}

// The group that holds a tile's texture: the layer's, else the animation group's (ending 14:
// else the picture group's); null when none has it.
TextureGroup* groupOf(TextureGroup* layer, int16_t tile) {
    // Replacement numbers usually fall outside the layer's own list, so the group is looked up
    // from the final tile and not from the layer.
    if (ppg_texture_loaded(layer->textures, tile)) return layer;
    if (ppg_texture_loaded(gs().bg_anim_group.textures, tile)) return &gs().bg_anim_group;
    if (gs().tile_anim_type == 5 && ppg_texture_loaded(gs().bg_picture_group.textures, tile))
        return &gs().bg_picture_group;
    return nullptr;
}

void drawPicture() {
    const float z = gs().depth_table[70];
    ppg_set_current_group(&gs().bg_picture_group);
    // Three strips of 128 by 224 cover 384 units across. The last texture coordinate is 224 / 256
    // = 0.875, so the bottom eighth of each texture is not shown.
    for (int32_t i = 0; i < 3; ++i) {
        const float x0 = float(128 * i);
        const float block[20] = {x0, 0, z, 0, 0, x0 + 128, 0, z, 1, 0, x0, 224, z, 0, 0.875f, x0 + 128, 224, z, 1, 0.875f};
        ppg_draw_sprite(block, kWhite, &gs().bg_picture_group, i, 0);
    }
}

void drawPanels() {
    // The slant of the panels: the whole part of layer 2's 16.16 position, taken from 320 and
    // halved. A position of 400 gives -40, which shifts the edge at y = 640 while the edge at y =
    // 896 stays put.
    const int32_t c =
        int32_t(std::trunc((float(gs().bg_layer_pos[2].latched_x >> 16) - 320.0f) * -0.5f));
    ppg_set_current_group(&gs().bg_special_group);
    for (int32_t i = 0; i < 3; ++i) {
        const float a = float(128 + 256 * i);
        const float in[12] = {a + c, 640, 0, a + c + 256, 640, 0, a, 896, 0, a + 256, 896, 0};
        float out[12];
        mtx_transform_points(nullptr, in, out, 4);
        if (gs().disp_off) continue;
        ppg_palette_select(gs().bg_special_group.palettes, i);
        // Only the first and fourth transformed corners are passed on. The colour is copied as raw
        // bits into a float slot, because converting it to float would change the value.
        float rect[12] = {out[0], out[1], out[2], 0, 0, out[9], out[10], out[11], 1, 1, 0};
        std::memcpy(&rect[10], &kWhite, sizeof kWhite);
        sprite_submit_rect(rect, i);
    }
}

// Runs after the layer's tiles are drawn, so a change shows from the next layer or frame on. A
// freeze holds the animation, but the plane matrix for types 5 and up is still built.
void afterLayer(uint32_t n) {
    const bool frozen = animFrozen();
    switch (gs().tile_anim_type) {
        case 0:
        case 4:
        case 7:
            if (!frozen && gs().tile_anim_layers[n] && gs().tile_anim_count) tile_anim_step();
            break;
        case 1:
            if (frozen) break;
            if (n == 0)
                tile_anim_step();
            else
                sharedAdvance();
            break;
        case 2:
            if (!frozen && n == 1 && --gs().bg_page_counter == 0) {
                gs().bg_page_counter = 4;
                gs().bg_page_phase = uint8_t((gs().bg_page_phase + 1) & 3);
            }
            break;
        case 3:
            if (!frozen && n == 1) {
                tile_anim_step();
                sharedAdvance();
            }
            break;
        default:
            break;
    }
    if (gs().tile_anim_type >= 5) bg_plane_matrix(n);
}

}  // namespace

void bg_draw_layer(uint32_t n) {
    if (n > 3) return;
    // Returns before afterLayer, so the picture does not tick any animation.
    if (gs().bg_layer3_tiles == 0 && n == 3) {
        bg_layer_matrix(3);
        drawPicture();
        return;
    }
    const BgDisp& d = gs().bg_layer_disp[n];
    const float zx = gs().bg_zoom_factor * gs().screen_scale_x,
                zy = gs().bg_zoom_factor * gs().screen_scale_y;
    // The visible span in map units, widened as the zoom shrinks; y is turned over because rows
    // count down from 1024. The swaps below put the ends in order when a scale is negative.
    float x0 = float(d.x), x1 = 648.0f / zx + float(d.x);
    float y0 = 1024.0f - (224.0f + float(d.y)), y1 = 1024.0f - (224.0f - 488.0f / zy + float(d.y));
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // Clamping to 0-1023 keeps cells within 0 to 7, and both ends are drawn. With x = 200 and zoom
    // 1 the span is 200 to 848: floor gives column 1 and ceil gives column 7.
    const int32_t c0 = std::clamp(int32_t(std::floor(x0 / 128)) * 128, 0, 1023) / 128;
    const int32_t c1 = std::clamp(int32_t(std::ceil(x1 / 128)) * 128, 0, 1023) / 128;
    const int32_t r0 = std::clamp(int32_t(std::floor(y0 / 128)) * 128, 0, 1023) / 128;
    const int32_t r1 = std::clamp(int32_t(std::ceil(y1 / 128)) * 128, 0, 1023) / 128;
    const float depth = gs().depth_table[gs().bg_layer_depth[n] & 127];
    bg_layer_matrix(n);
    // Puts row 0 at y = 1024 with rows running downwards. drawPanels transforms its points through
    // this matrix too, so it must come after these two calls.
    mtx_translate(nullptr, 0.0f, 1024.0f, depth);
    mtx_scale(nullptr, 1.0f, -1.0f, 1.0f);
    if (gs().tile_anim_type == 4 && n == 2) drawPanels();
    TextureGroup* layer = n < 3 ? &gs().bg_layer_group[n] : &gs().bg_anim_group;
    if (layer->textures) {
        ppg_set_current_group(layer);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) {
                uint32_t colour = kWhite;
                const int16_t tile = replaceTile(n, int16_t(100 + 64 * n + 8 * r + c), &colour);
                TextureGroup* group = groupOf(layer, tile);
                // With the display off nothing is submitted, yet afterLayer still runs and the
                // animation keeps time.
                if (!group || gs().disp_off) continue;
                const float in[6] = {float(128 * c), float(128 * r), 0, float(128 * c + 128), float(128 * r + 128), 0};
                float out[6];
                mtx_transform_points(nullptr, in, out, 2);
                // Two opposite corners are enough to drop quads wholly off screen, and the other
                // two are built from them, so tiles stay upright rectangles.
                if (out[0] >= kScreenWidth || out[3] < 0 || out[1] >= kScreenHeight || out[4] < 0) continue;
                float block[20] = {out[0], out[1], out[2], 0, 0, out[3], out[1], out[2], 1, 0,
                                   out[0], out[4], out[5], 0, 1, out[3], out[4], out[5], 1, 1};
                // Computed from the replaced tile, so an animation tile numbered outside layer 0's
                // 64 does not index the palette table and gets -1.
                const int16_t index = int16_t(tile - 100 - 64 * int32_t(n));
                const int32_t palette =
                    n == 0 && index >= 0 && index < 64 ? gs().bg_tile_palette[index] : -1;
                ppg_draw_cellmap(block, colour, group, tile, palette, 0, gs().bg_layer_attr[n]);
                // Makes the layer's group current again, since this tile may have come from the
                // animation or picture group.
                ppg_set_current_group(layer);
            }
    }
    afterLayer(n);
}

void bg_draw() {
    // Both calls come before the loop because the layers draw with the view and matrices they
    // prepare.
    bg_view_setup();
    bg_matrices_build();
    for (uint32_t n = 0; n < 4; ++n) {
        if (!(gs().bg_enable_shown & (1u << n))) continue;
        // With tiles off, a layer still gets its matrix, but nothing is drawn and its animation
        // does not advance.
        if (gs().bg_tiles_off)
            bg_layer_matrix(n);
        else bg_draw_layer(n);
    }
}

bool bg_stage_files_load(uint32_t stage) {
    stage %= stage_file::kStages;
    // Both loads run before the results are combined, so a missing tile pack does not keep the
    // picture from being loaded.
    const bool tiles = fileToKey(stage_file::kStagePack + stage, kBgStageKey);
    const bool picture = fileToKey(stage_file::kPicturePack + stage, kBgPictureKey);
    return tiles && picture;
}

bool bg_screen_file_load(uint32_t screen) {
    return fileToKey(stage_file::kScreenPack + screen % stage_file::kScreens, kBgScreenKey);
}

void bg_screen_file_release() {
    for (int16_t old = ramcnt_find_key(kBgScreenKey); old > 0; old = ramcnt_find_key(kBgScreenKey))
        ramcnt_release(old);
}
