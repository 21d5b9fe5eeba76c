// Test helpers of materials: parameter tables and animation blocks built in code.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/core/crc32.h"
#include "engine/render/material.h"
#include "engine/render/material_animation.h"
#include "engine/render/material_sss.h"

namespace material_test {

// Entries and the block data that goes with them.
struct ParameterSet {
    std::vector<nDraw::Material::Entry> entries;
    std::vector<float> data;

    // Appends one float block and the entry that points at it. The offset is taken in bytes before
    // the append, and the data is then padded with zeros to a multiple of four floats, so each
    // block starts on a 16-byte step. Five values put into an empty set give offset 0 and words 5,
    // the data grows to eight floats, and the next block gets offset 32.
    void block(uint32_t id, const std::vector<float>& values) {
        nDraw::Material::Entry e{};
        // The packed word has room for the low 12 bits of the id only, so the full id is kept
        // beside it.
        e.word = nDraw::Material::Entry::make(nDraw::Material::kEntryBlock, id & 0xFFF);
        e.id = id;
        e.offset = data.size() * 4;
        e.words = uint32_t(values.size());
        data.insert(data.end(), values.begin(), values.end());
        data.resize((data.size() + 3) / 4 * 4, 0.0f);
        entries.push_back(e);
    }
    // The common block: base colour and the identity texture-coordinate transform.
    void common(std::initializer_list<float> colour) {
        // The copy below is not bounded, so the colour list must hold at most 16 values.
        std::vector<float> v(16, 0.0f);
        std::copy(colour.begin(), colour.end(), v.begin());
        // Elements 8-11 and 12-15 are the two rows of the transform; a 1 at 8 and at 13 gives rows
        // 1 0 0 0 and 0 1 0 0.
        v[8] = 1;
        v[13] = 1;
        block(nDraw::Material::kCommonBlockId, v);
    }
    void object(uint32_t kind, uint32_t id, void* object) {
        nDraw::Material::Entry e{};
        e.word = nDraw::Material::Entry::make(kind, id & 0xFFF);
        e.id = id;
        // The pointer is only stored; the set does not own the object.
        e.object = object;
        entries.push_back(e);
    }
    void texture(uint32_t id, void* texture) {
        object(nDraw::Material::kEntryTexture, id, texture);
    }
    void applyTo(nDraw::Material& m) const {
        m.setParameters(entries.data(), uint32_t(entries.size()), data.data(),
                        uint32_t(data.size() * 4));
    }
};

// An animation block in the file layout, written track by track.
class AnimationBlock {
public:
    struct Channel {
        uint32_t id, kindWord, element;
        std::vector<uint32_t> keys;  // the key words as stored
    };
    struct Track {
        // The builder ORs the channel count in from bit 2 and the id count from bit 18, so a value
        // given here should leave those bits clear when the track has channels or ids.
        uint32_t length, control;
        const char* name;
        std::vector<uint32_t> ids;
        std::vector<Channel> channels;
    };

    static uint32_t bits(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }

    // Lays out the track count, one offset per track, then for each track four header words, its
    // channel offsets, its ids and its channels. Offsets are in bytes from the start of the block.
    // A single track with one id and two channels has its header at byte 8, its ids at 32 and its
    // first channel at 36.
    std::vector<uint32_t> build(const std::vector<Track>& tracks) const {
        std::vector<uint32_t> w(1 + tracks.size(), 0);
        w[0] = uint32_t(tracks.size());
        for (size_t t = 0; t < tracks.size(); ++t) {
            const Track& track = tracks[t];
            w[1 + t] = uint32_t(w.size() * 4);
            // An index is kept, not a pointer, because the vector may move as it grows.
            const size_t at = w.size();
            const uint32_t control = track.control | uint32_t(track.channels.size()) << 2 |
                                     uint32_t(track.ids.size()) << 18;
            w.insert(w.end(), {track.length, control, 0, crc32Update(track.name, 0xFFFFFFFFu)});
            w.resize(w.size() + track.channels.size(), 0);
            w[at + 2] = uint32_t(w.size() * 4);
            w.insert(w.end(), track.ids.begin(), track.ids.end());
            for (size_t c = 0; c < track.channels.size(); ++c) {
                const Channel& ch = track.channels[c];
                w[at + 4 + c] = uint32_t(w.size() * 4);
                w.push_back(ch.id);
                w.push_back(ch.kindWord);
                const uint32_t kind = ch.kindWord & 0xF;
                // The two switch kinds have no element word, so their keys start one word earlier.
                if (kind != nDraw::Animation::kTextureSwitch &&
                    kind != nDraw::Animation::kSamplerSwitch)
                    w.push_back(ch.element);
                w.insert(w.end(), ch.keys.begin(), ch.keys.end());
            }
        }
        return w;
    }
};

// An animation of `count` empty auto-play tracks named "t0", "t1", ...
inline nDraw::Animation* autoPlayAnimation(uint32_t count) {
    static const char* kNames[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
    std::vector<AnimationBlock::Track> tracks;
    // A count above eight still gives eight tracks, one per name.
    for (uint32_t i = 0; i < count && i < 8; ++i)
        tracks.push_back({100, nDraw::Animation::kTrackAutoPlay, kNames[i], {}, {}});
    const std::vector<uint32_t> words = AnimationBlock().build(tracks);
    // The caller owns the new animation.
    return new nDraw::Animation(words.data(), uint32_t(words.size() * 4));
}

// Gives a subsurface material its scattering block (blur count, size, weight rows 1, 2, ...
// per channel) and makes its targets.
inline void setScattering(nDraw::MaterialSSS& m, uint32_t blurCount, uint32_t size) {
    // Only the common block is carried over; textures and other blocks are not in the table handed
    // back to the material.
    std::vector<nDraw::Material::Entry> entries(m.getEntries(), m.getEntries() + m.getEntryCount());
    ParameterSet set;
    for (const nDraw::Material::Entry& e : entries)
        if (e.kind() == nDraw::Material::kEntryBlock && e.id == nDraw::Material::kCommonBlockId)
            set.block(e.id, std::vector<float>(e.data, e.data + e.words));
    std::vector<float> block(32, 0.0f);
    block[3] = float(blurCount);
    block[4] = float(size);
    // Six rows of four floats start at element 8, the fourth float staying 0: row 0 is 1, 2, 3 and
    // row 5 is 6, 7, 8.
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 3; ++c) block[8 + r * 4 + c] = float(r + 1 + c);
    set.block(nDraw::MaterialSSS::kScatteringId, block);
    set.applyTo(m);
    m.updateAnimation(0.0f);
}

}  // namespace material_test
