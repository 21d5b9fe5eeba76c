// The fight effects' script file: table 0 the hit marks' animations, one column per look; table 1
// the pieces and props attached to the fighters, the attached pieces and the gauge pieces; tables
// 2-9 the eight stage bystanders; tables 10-13 the hand flashes, markers, dust and sparks and
// bobbing marks of the moves; table 14 the character pictures.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "game/logic/effects/companion_data.h"
#include "game/logic/effects/hit_mark_data.h"
#include "game/logic/effects/move_fx_data.h"
#include "game/logic/runtime/test_task.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_script_data.h"

namespace datagen {

namespace {

// Column c: its look's frames (hit_mark_data.h), then the end frame.
AnimScript markColumn(uint32_t c) {
    const hit_mark_data::Frames frames = hit_mark_data::columnFrames(c);
    AnimScript s;
    s.words = 2;
    for (uint32_t f = 0; f <= frames.count; ++f) {
        AnimFrameSpec spec;
        const bool last = f == frames.count;
        spec.wait = last ? 255 : hit_mark_data::kMarkWait;
        spec.event = last ? 255 : 0;
        spec.sprite = last ? 0 : hit_mark_data::sprite(frames.picture[f]);
        s.entries.push_back(animFrame(spec, 2));
    }
    s.entries.push_back(animCommand(2, 0, 0, int16_t(frames.count + 1), 2));
    return s;
}

// A looping column of `frames` frames of four ticks: the first frame is the loop mark, the last one
// carries cue 1; with `end` a last frame ends the animation (event 255) instead of the loop.
AnimScript attachedColumn(uint32_t c, uint32_t frames, bool end) {
    AnimScript s;
    s.words = 4;
    for (uint32_t f = 1; f <= frames; ++f) {
        AnimFrameSpec spec;
        spec.wait = 4;
        spec.event = f == 1 ? 0x81 : f == frames ? 1 : 0;
        spec.sprite = ((c + f) & 1) ? test_sprite::kRing : test_sprite::kArrow;
        s.entries.push_back(animFrame(spec, 4));
    }
    if (end) {
        AnimFrameSpec last;
        last.wait = 255;
        last.event = 255;
        s.entries.push_back(animFrame(last, 4));
        s.entries.push_back(animCommand(2, 0, 0, int16_t(frames + 1), 4));
    } else {
        s.entries.push_back(animCommand(2, 0, 0, 1, 4));
    }
    return s;
}

// A column that shows `pictures` of the move effects for `wait` ticks each and ends.
AnimScript moveFxOnce(std::initializer_list<move_fx_data::Picture> pictures, uint8_t wait) {
    AnimScript s;
    s.words = 4;
    for (move_fx_data::Picture p : pictures) {
        AnimFrameSpec spec;
        spec.wait = wait;
        spec.sprite = move_fx_data::sprite(p);
        s.entries.push_back(animFrame(spec, 4));
    }
    AnimFrameSpec last;
    last.wait = 255;
    last.event = 255;
    s.entries.push_back(animFrame(last, 4));
    s.entries.push_back(animCommand(2, 0, 0, int16_t(pictures.size() + 1), 4));
    return s;
}

// Debris: two stones tumble in a loop while flying; the loop mark (entry 4) holds the stone still,
// a small puff follows and the column ends.
AnimScript moveFxDebris(uint32_t k) {
    using namespace move_fx_data;
    AnimScript s;
    s.words = 4;
    const auto stone = [](uint32_t n) { return sprite(Picture(kDebris0 + n % 3)); };
    AnimFrameSpec a, b, still, puff, last;
    a.event = 0x84;
    a.wait = b.wait = 3;
    a.sprite = stone(k);
    b.sprite = stone(k + 1);
    still.wait = 8;
    still.sprite = stone(k);
    puff.wait = 4;
    puff.sprite = sprite(kDust0);
    last.wait = 255;
    last.event = 255;
    s.entries.push_back(animFrame(a, 4));
    s.entries.push_back(animFrame(b, 4));
    s.entries.push_back(animCommand(2, 0, 0, 1, 4));
    s.entries.push_back(animFrame(still, 4));
    s.entries.push_back(animFrame(puff, 4));
    s.entries.push_back(animFrame(last, 4));
    s.entries.push_back(animCommand(2, 0, 0, 6, 4));
    return s;
}

void moveFxTables(std::vector<std::vector<AnimScript>>& tables) {
    using namespace move_fx_data;
    for (uint32_t c = 0; c < kFlashColumns; ++c)
        tables[kFlashTable].push_back(moveFxOnce({kFlash0, kFlash1, kFlash0}, 2));
    // The held marker bobs between two frames until it is told to leave; leaving, it blinks out.
    AnimScript held;
    held.words = 4;
    for (uint32_t f = 0; f < 2; ++f) {
        AnimFrameSpec spec;
        spec.wait = 6;
        spec.event = f == 0 ? 0x81 : 0;
        spec.sprite = sprite(f == 0 ? kMarker : kSpark0);
        held.entries.push_back(animFrame(spec, 4));
    }
    held.entries.push_back(animCommand(2, 0, 0, 1, 4));
    tables[kMarkerTable].push_back(held);
    tables[kMarkerTable].push_back(moveFxOnce({kMarker, kSpark1, kSpark0}, 3));
    for (uint32_t c = 0; c < kSparksColumns; ++c) {
        if (c == uint32_t(kFragmentColumn) || c == uint32_t(kFragmentColumn + 1))
            tables[kSparksTable].push_back(moveFxOnce({kSpark1, kSpark0, kShard, kShard}, 3));
        else if (c == uint32_t(kDustColumns[0]))
            tables[kSparksTable].push_back(moveFxOnce({kDust0, kDust1, kDust2}, 3));
        else if (c == uint32_t(kDustColumns[1]))
            tables[kSparksTable].push_back(moveFxOnce({kDust0, kDust1, kDust2, kDust3}, 3));
        else if (c == uint32_t(kDustColumns[2]))
            tables[kSparksTable].push_back(moveFxOnce({kDust1, kDust2, kDust3}, 4));
        else if (c == uint32_t(kDustColumns[3]))
            tables[kSparksTable].push_back(moveFxOnce({kDust0, kDust1, kDust2, kDust3}, 4));
        else if (c >= uint32_t(kDebrisColumn) && c < uint32_t(kDebrisColumn + 3))
            tables[kSparksTable].push_back(moveFxDebris(c - uint32_t(kDebrisColumn)));
        else
            tables[kSparksTable].push_back(moveFxOnce({kSpark0, kSpark1, kFlash0, kSpark0}, 2));
    }
    // One held frame per mark: the pointer, then the 1P and 2P marks at frames 21 and 22.
    AnimScript marks;
    marks.words = 4;
    for (uint32_t f = 1; f <= kBobMarkFrames + 1; ++f) {
        AnimFrameSpec spec;
        spec.wait = 255;
        spec.event = f > kBobMarkFrames ? 255 : 0;
        spec.sprite = f > kBobMarkFrames ? 0 : sprite(f == 21 ? kMark1P : f == 22 ? kMark2P : kMarker);
        marks.entries.push_back(animFrame(spec, 4));
    }
    marks.entries.push_back(animCommand(2, 0, 0, int16_t(kBobMarkFrames + 1), 4));
    tables[kMarkTable].push_back(marks);
}

// A piece that plays `cues` (each on its own frame of four ticks) and ends.
AnimScript onceColumn(uint32_t c, std::vector<uint8_t> cues) {
    AnimScript s;
    s.words = 4;
    cues.push_back(255);
    for (size_t f = 0; f < cues.size(); ++f) {
        AnimFrameSpec spec;
        spec.wait = cues[f] == 255 ? 255 : 4;
        spec.event = cues[f];
        spec.sprite = ((c + f) & 1) ? test_sprite::kRing : test_sprite::kArrow;
        s.entries.push_back(animFrame(spec, 4));
    }
    s.entries.push_back(animCommand(2, 0, 0, int16_t(cues.size()), 4));
    return s;
}

// The character pictures: one frame per character, each held.
AnimScript pictureColumn() {
    AnimScript s;
    s.words = 4;
    for (uint32_t f = 0; f < companion_data::kPictureFrames; ++f) {
        AnimFrameSpec spec;
        spec.wait = 255;
        spec.sprite = (f & 1) ? test_sprite::kRing : test_sprite::kArrow;
        s.entries.push_back(animFrame(spec, 4));
    }
    s.entries.push_back(animCommand(2, 0, 0, int16_t(companion_data::kPictureFrames), 4));
    return s;
}

}  // namespace

std::vector<uint8_t> fightEffectScripts() {
    namespace cd = companion_data;
    static_assert(cd::kFirstPieceOnlyColumn == kAttachedColumns);
    static_assert(cd::kPictureTable == move_fx_data::kMarkTable + 1);
    std::vector<std::vector<AnimScript>> tables(cd::kPictureTable + 1);
    for (uint32_t c = 0; c < kHitMarkColumns; ++c) tables[0].push_back(markColumn(c));
    // The body pieces play a few frames attached, then cue their release and end.
    for (uint32_t c = 0; c < kAttachedColumns; ++c)
        tables[1].push_back(c >= kPieceColumns && c < kPieceColumns + 8 ? attachedColumn(c, 6, true)
                                                                        : attachedColumn(c, 4, false));
    // A bystander idles in column 0 and plays its two reactions once in columns 1 and 2.
    for (uint32_t b = 0; b < kBystanderTables; ++b)
        for (uint32_t c = 0; c < 3; ++c) tables[2 + b].push_back(attachedColumn(b + c, 3 + c, c != 0));
    // The attached pieces beyond the props play a few plain frames and end; the gauge pieces pass
    // their firing cues first.
    for (uint32_t c = kAttachedColumns; c < cd::kPieceTableColumns; ++c) {
        const bool gauge = c >= uint32_t(cd::kGaugeColumnFirst) && c <= uint32_t(cd::kGaugeColumnLast);
        tables[1].push_back(gauge ? onceColumn(c, {0, 1, 0, 2, 0, 4, 0}) : onceColumn(c, {0, 0, 0}));
    }
    tables[cd::kPictureTable].push_back(pictureColumn());
    moveFxTables(tables);
    return animDataFile(tables);
}

}  // namespace datagen
