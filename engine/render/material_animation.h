// nDraw::Animation: named tracks that drive a material's shader parameters over time (scalars,
// vectors, word, texture and sampler switches, generated waves and texture-coordinate
// transforms). A material plays up to four tracks in its slots (Material::updateAnimation).
//
// The source is the track block of a material file: little-endian words, every offset relative
// to the start of the block; texture-switch keys hold 1-based indices into a texture table
// given with it. The block is checked whole: a block that does not fit gives an empty
// animation. The animation is immutable after construction and may be shared by clones.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/draw_resource.h"

namespace nDraw {

class Texture;

class Animation : public Resource {
    JX_DECLARE_CLASS(Animation)
public:
    enum ChannelKind : uint32_t {
        kScalar = 0,
        kVector = 1,
        kWordSwitch = 2,
        kTextureSwitch = 3,
        kGenerators = 4,
        kSamplerSwitch = 5,
        kTransformCentre = 6,
        kTransformPivot = 7,
    };
    static constexpr uint32_t kTrackLoop = 1;
    static constexpr uint32_t kTrackAutoPlay = 2;
    static constexpr uint32_t kGeneratorWords = 20;

    struct Channel {
        uint32_t id = 0;
        uint32_t kindWord = 0;  // bits 0-3 kind (bit 3: disabled), 4-7 interpolation, 8-31 keys
        uint32_t element = 0;
        uint32_t keyWords = 0;  // words per key (generators: per record)
        std::vector<uint32_t> keys;
        std::vector<Texture*> textures;  // texture switch: one per key, references held
        uint32_t kind() const { return kindWord & 0xF; }
        uint32_t interpolation() const { return (kindWord >> 4) & 0xF; }
        uint32_t keyCount() const { return kindWord >> 8; }
        uint32_t time(uint32_t key) const { return keys[key * keyWords]; }
        const float* values(uint32_t key) const;
    };
    struct Track {
        uint32_t length = 0;
        uint32_t control = 0;  // bit 0 loop, bit 1 auto-play
        uint32_t nameHash = 0;
        std::vector<uint32_t> blockIds;
        std::vector<Channel> channels;
    };

    Animation() = default;
    Animation(const void* block, uint32_t size, Texture* const* textures = nullptr,
              uint32_t textureCount = 0);
    ~Animation() override;

    // Bytes a block of this layout needs (4 + 4 x tracks, per track 16 + 4 x (channels + ids),
    // per enabled channel its kind's size); 0 for a block that does not parse.
    static uint32_t measure(const void* block, uint32_t size);
    int32_t findTrack(const char* name) const;
    // Replaces every id the tracks hold (animated block ids, channel parameter ids and
    // sampler-switch state ids) by resolve(id, context), before the animation is shared. False
    // when one resolves to 0 (the ids are then partly replaced).
    using IdResolver = uint32_t (*)(uint32_t id, const void* context);
    bool resolveIds(IdResolver resolve, const void* context);
    uint32_t getTrackCount() const { return uint32_t(mTracks.size()); }
    const Track& getTrack(uint32_t index) const { return mTracks[index]; }
    uint32_t getSize() const { return mSize; }

private:
    bool parse(const uint8_t* block, uint32_t size, Texture* const* textures,
               uint32_t textureCount);
    std::vector<Track> mTracks;
    uint32_t mSize = 0;
};

// Cubic Hermite value between u (at q = 0) and r (at q = 1) with tangents m0 and m1.
float hermite(float u, float r, float m0, float m1, float q);

}  // namespace nDraw
