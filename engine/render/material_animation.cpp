/*
 * Parses the track block of a material file into owned tracks and channels, then plays them into a
 * material's parameters. Parsing copies keys out of the block and takes texture references, so the
 * block itself need not outlive the constructor. A material holds one reference on the animation
 * and keeps its own track index and time per slot, which lets materials share the parsed data.
 * Each update picks a key for the slot's time, interpolates or generates a value, writes it
 * through the material's setters and only then moves the time. Ids must be resolved before
 * playback, since the setters receive the stored ids unchanged.
 */
#include "engine/render/material_animation.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/core/crc32.h"
#include "engine/core/ease_curve.h"
#include "engine/render/draw_context.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"

namespace nDraw {

// constinit makes this constant-initialized, so it is complete before the registrar below, or any
// other dynamic initializer, can use it.
constinit JxDTI Animation::DTI{"nDraw::Animation", &Resource::DTI, sizeof(Animation), 0, 0, 0};
static JxDTIRegistrar gAnimationRegistrar(Animation::DTI, &jxCreateInstance<Animation>);

namespace {

// Words per key (per record for generators) and whether an element word precedes the keys.
struct KindLayout {
    uint32_t keyWords;
    bool element;
};
// Indexed by channel kind, so the order must follow ChannelKind. A key counts its time word: a
// vector is time plus four floats, 5 words, and a transform is time plus five floats, 6 words.
constexpr KindLayout kLayouts[8] = {
    {2, true},  {5, true}, {2, true}, {2, false}, {Animation::kGeneratorWords, true},
    {2, false}, {6, true}, {6, true}};

// Bounds-checked word access with a sticky failure flag. A bad read yields 0 and clears ok, so
// several reads can run in a row before one test of ok.
struct Reader {
    const uint8_t* base;
    uint32_t size;
    bool ok = true;
    uint32_t word(uint64_t offset) {
        // Offsets are 64-bit so that sums of two file words cannot wrap around and pass the test.
        // Unaligned offsets count as failures too.
        if (offset + 4 > size || (offset & 3)) {
            ok = false;
            return 0;
        }
        uint32_t w;
        std::memcpy(&w, base + offset, 4);
        return w;
    }
};

float asFloat(uint32_t word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

}  // namespace

// Skips the time word that opens a key. Generator records have no time word, so this does not
// apply to them.
const float* Animation::Channel::values(uint32_t key) const {
    return reinterpret_cast<const float*>(&keys[key * keyWords + 1]);
}

// The polynomial gives u at q = 0 and r at q = 1 whatever the tangents are. The tangents are per
// segment, not per unit of time, because q runs from 0 to 1.
float hermite(float u, float r, float m0, float m1, float q) {
    const float q2 = q * q, q3 = q2 * q;
    return (2 * u - 2 * r + m0 + m1) * q3 + (3 * r - 3 * u - 2 * m0 - m1) * q2 + m0 * q + u;
}

Animation::Animation(const void* block, uint32_t size, Texture* const* textures,
                     uint32_t textureCount) {
    // A failed parse can leave half-filled tracks that already hold texture references. Destroying
    // the object releases them, and constructing it again leaves no tracks and a size of 0. A null
    // block or zero size skips parsing and is empty from the start.
    if (block && size && !parse(static_cast<const uint8_t*>(block), size, textures, textureCount)) {
        this->~Animation();
        new (this) Animation();
    }
}

Animation::~Animation() {
    for (Track& track : mTracks)
        for (Channel& channel : track.channels)
            for (Texture* texture : channel.textures)
                if (texture) texture->release();
    mTracks.clear();
}

bool Animation::resolveIds(IdResolver resolve, const void* context) {
    // The result is stored before it is tested, so the id that fails is left as 0.
    auto replace = [&](uint32_t& id) { return (id = resolve(id, context)) != 0; };
    for (Track& track : mTracks) {
        for (uint32_t& id : track.blockIds)
            if (!replace(id)) return false;
        for (Channel& channel : track.channels) {
            if (!replace(channel.id)) return false;
            if (channel.kind() != kSamplerSwitch) continue;
            // Sampler keys are (time, state id) pairs. Starting at 1 and stepping by the key size
            // visits the ids only.
            for (size_t at = 1; at < channel.keys.size(); at += channel.keyWords)
                if (!replace(channel.keys[at])) return false;
        }
    }
    return true;
}

bool Animation::parse(const uint8_t* block, uint32_t size, Texture* const* textures,
                      uint32_t textureCount) {
    Reader r{block, size};
    const uint32_t trackCount = r.word(0);
    // ok is tested first because size - 4 would wrap for a block under four bytes. The bound also
    // keeps a corrupt count from causing a huge resize.
    if (!r.ok || trackCount > (size - 4) / 4) return false;
    // Adds up what the layout needs, not the span of the offsets: gaps in the block are not
    // counted, and a channel referenced twice is counted twice.
    uint32_t measured = 4 + 4 * trackCount;
    mTracks.resize(trackCount);
    for (uint32_t t = 0; t < trackCount && r.ok; ++t) {
        Track& track = mTracks[t];
        const uint32_t at = r.word(4 + 4 * t);
        track.length = r.word(at);
        track.control = r.word(uint64_t(at) + 4);
        const uint32_t idsAt = r.word(uint64_t(at) + 8);
        track.nameHash = r.word(uint64_t(at) + 12);
        // Above the two flag bits, bits 2-17 count the channels and bits 18-31 the block ids. For
        // example 0x00040005 is a looping track with one channel and one id.
        const uint32_t channels = (track.control >> 2) & 0xFFFF;
        const uint32_t ids = track.control >> 18;
        if (!r.ok || uint64_t(channels) * 4 > size || uint64_t(ids) * 4 > size) return false;
        measured += 16 + 4 * (channels + ids);
        for (uint32_t i = 0; i < ids && r.ok; ++i)
            track.blockIds.push_back(r.word(uint64_t(idsAt) + 4 * i));
        track.channels.resize(channels);
        for (uint32_t c = 0; c < channels && r.ok; ++c) {
            Channel& channel = track.channels[c];
            const uint32_t cAt = r.word(uint64_t(at) + 16 + 4 * c);
            channel.id = r.word(cAt);
            channel.kindWord = r.word(uint64_t(cAt) + 4);
            // A disabled channel keeps its id and kind word but gets no keys, even if its key
            // count is not zero. Users of keys must therefore test bit 3 first.
            if (channel.kind() & 8) continue;
            const KindLayout layout = kLayouts[channel.kind() & 7];
            const uint32_t n = channel.keyCount();
            channel.keyWords = layout.keyWords;
            uint64_t keysAt = uint64_t(cAt) + 8;
            if (layout.element) channel.element = r.word(keysAt), keysAt += 4;
            const uint64_t words = uint64_t(n) * layout.keyWords;
            // Must come before the resize and the copy: the key count is a raw file value until it
            // is checked against the block here.
            if (!r.ok || keysAt + words * 4 > size) return false;
            channel.keys.resize(size_t(words));
            std::memcpy(channel.keys.data(), block + keysAt, size_t(words) * 4);
            // keysAt - cAt is 8, or 12 with an element word. A scalar channel with two keys adds
            // 12 + 16 = 28 bytes.
            measured += uint32_t(keysAt - cAt + words * 4);
            if (channel.kind() == kTextureSwitch) {
                // Every key gets an entry, null by default, so playback can index textures with
                // the key number.
                channel.textures.assign(n, nullptr);
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t index = channel.keys[k * 2 + 1];
                    Texture* texture = index >= 1 && index <= textureCount && textures
                                           ? textures[index - 1]
                                           : nullptr;
                    if (texture && texture->tryAddRef()) channel.textures[k] = texture;
                }
            }
        }
    }
    // The loops stop at the first failed read without returning, so the failure is caught here.
    // The size is set only on success, which is why measure gives 0 for a bad block.
    if (!r.ok) return false;
    mSize = measured;
    return true;
}

uint32_t Animation::measure(const void* block, uint32_t size) {
    Animation probe(block, size);
    return probe.mSize;
}

// Only hashes are stored, so names are compared by hash and the first match wins. The seed must
// agree with the one behind the hashes in the block.
int32_t Animation::findTrack(const char* name) const {
    const uint32_t hash = crc32Update(name, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < mTracks.size(); ++i)
        if (mTracks[i].nameHash == hash) return int32_t(i);
    return -1;
}

// --- material side ------------------------------------------------------------------------------

void Material::setAnimation(Animation* animation) {
    if (animation != mpAnimation) {
        // References the new animation before dropping the old one. Setting the same animation
        // again changes no references and only restarts the slots.
        if (animation) animation->tryAddRef();
        if (mpAnimation) mpAnimation->release();
        mpAnimation = animation;
    }
    resetAnimations();
}

// Clears all slots, then gives them the auto-play tracks in track order. If only tracks 1 and 3
// auto-play, slots 0 and 1 receive them and the rest stay empty.
void Material::resetAnimations() {
    for (AnimationSlot& slot : mSlots) slot = AnimationSlot{};
    if (!mpAnimation) return;
    uint32_t next = 0;
    for (uint32_t t = 0; t < mpAnimation->getTrackCount() && next < 4; ++t)
        if (mpAnimation->getTrack(t).control & Animation::kTrackAutoPlay)
            mSlots[next++].track = int16_t(t);
}

void Material::setAnimationSlot(uint32_t slot, int32_t track) {
    // The slot number wraps at four, so 5 means slot 1. A negative track empties the slot.
    mSlots[slot & 3].track = int16_t(track);
    mSlots[slot & 3].time = 0;
}

// Copies each block the playing tracks animate into command memory and points the draw's object
// slot at the copy, so later writes to the source block do not reach it. The low 12 bits of a
// block id are its slot number.
void Material::snapshotAnimatedBlocks(cDraw& draw) const {
    if (!mpAnimation) return;
    for (const AnimationSlot& slot : mSlots) {
        if (slot.track < 0 || uint32_t(slot.track) >= mpAnimation->getTrackCount()) continue;
        for (const uint32_t id : mpAnimation->getTrack(uint32_t(slot.track)).blockIds) {
            const Entry* entry = findEntry(kEntryBlock, id);
            const cDraw::ObjectSlot current = draw.getObjectSlot(id & 0xFFF);
            const void* block = draw.fromRef(current.object & ~15u);
            if (!entry || !block) continue;
            // Rounds up to 16 bytes: 5 words are 20 bytes and take 32. If the allocation fails,
            // the slot keeps its current binding.
            auto* copy = draw.allocCommand((entry->words * 4 + 15) & ~15u);
            if (!copy) continue;
            std::memcpy(copy, block, entry->words * 4);
            draw.setObjectSlot(id & 0xFFF, draw.toRef(copy), current.value);
        }
    }
}

namespace {

// Key a of a channel at time t, and the neighbours the interpolation reads.
struct KeyPick {
    uint32_t a;
    bool hasNext;
};

// Takes the last key whose time is not above the whole part of t, or key 0 when t lies before all
// of them. The last key has a successor only in the wrapping modes 3 and 4.
KeyPick pickKey(const Animation::Channel& channel, float t) {
    const uint32_t n = channel.keyCount();
    const float whole = std::floor(t);
    uint32_t a = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (float(channel.time(k)) <= whole) a = k;
    const uint32_t mode = channel.interpolation();
    const bool wraps = mode == 3 || mode == 4;
    return KeyPick{a, a + 1 < n || (wraps && n > 0)};
}

// One component of key k (k may run one past either end: wrapped by the track length).
struct KeyValue {
    float time, value;
};
// With keys at 10 and 60 and a length of 100, k = 2 gives the first key at time 110 and k = -1 the
// second at -40. The channel must have keys, or the loops would not end.
KeyValue keyAt(const Animation::Channel& channel, int64_t k, uint32_t component, float length) {
    const int64_t n = channel.keyCount();
    float shift = 0;
    while (k >= n) k -= n, shift += length;
    while (k < 0) k += n, shift -= length;
    return KeyValue{float(channel.time(uint32_t(k))) + shift,
                    channel.values(uint32_t(k))[component]};
}

float interpolate(const Animation::Channel& channel, const KeyPick& pick, float t,
                  uint32_t component, float length) {
    const uint32_t mode = channel.interpolation();
    const int64_t n = channel.keyCount();
    const int64_t a = pick.a;
    const KeyValue ka = keyAt(channel, a, component, length);
    if (mode == 0 || !pick.hasNext) return ka.value;
    const KeyValue kb = keyAt(channel, a + 1, component, length);
    const float d = kb.time - ka.time;
    // Uses the full t, fraction included, although the key was picked by its whole part. Two keys
    // at the same time give q = 0 rather than a division by zero.
    const float q = d != 0 ? (t - ka.time) / d : 0.0f;
    if (mode != 2 && mode != 4) return ka.value + (kb.value - ka.value) * q;
    const float u = ka.value, r = kb.value;
    // Without a usable outer neighbour both tangents are the plain difference of the two keys.
    float m0 = r - u, m1 = r - u;
    // The outer key is weighted by the ratio of the time gaps. Mode 4 at t = 25 with keys 10 (2),
    // 40 (5), 80 (3) and length 100 sees the last key at -20, so m0 = 0.5 (5 - (3 + 0 (2 - 3))) =
    // 1.
    if (a > 0 || mode == 4) {
        const KeyValue kp = keyAt(channel, a - 1, component, length);
        if (ka.time != kp.time)
            m0 = 0.5f * (r - (kp.value + (1 - d / (ka.time - kp.time)) * (u - kp.value)));
    }
    if (a + 2 < n || mode == 4) {
        const KeyValue kc = keyAt(channel, a + 2, component, length);
        if (kc.time != kb.time) m1 = 0.5f * (r + d / (kc.time - kb.time) * (kc.value - r) - u);
    }
    return hermite(u, r, m0, m1, q);
}

// Turns t into a phase x and shapes it between from and to. t is the track's time, so the phase
// restarts when the track loops: a period of 40 in a length of 100 jumps from 0.5 back to 0.
float generate(const uint32_t* record, float t) {
    const uint32_t control = record[0];
    const float from = asFloat(record[1]), to = asFloat(record[2]), parameter = asFloat(record[3]);
    const float period = float(control >> 8);
    const uint32_t phaseMode = (control >> 4) & 0xF;
    float x = 0;
    // A zero period leaves x at 0.
    if (period > 0) {
        const float m = std::fmod(t, period);
        if (phaseMode == 0) {
            x = m / period;
        } else if (phaseMode == 2) {
            x = 1 - m / period;
        } else {
            // Half the period in whole units, so a period of 41 gives 20 and a period of 1 gives
            // 0, which holds x at 0. The triangle also floors the time and moves in whole steps:
            // 10.9 in a period of 40 gives 10 / 20.
            const float half = float(control >> 9);
            const float k = std::floor(m);
            x = half > 0 ? (k <= half ? k / half : 1 - (k - half) / half) : 0;
        }
    }
    switch (control & 0xF) {
        case 1:
            return from + (to - from) * x;
        case 2:
            return from + (to - from) * std::pow(x, parameter);
        case 3:
            return from + (to - from) * x *
                              (std::sin(2 * std::numbers::pi_v<float> * x * parameter) + 1) / 2;
        case 4: {
            JxHermiteCurve curve;
            // The curve is stored in the words after the first four, so it must fit in the
            // remaining sixteen of the record.
            std::memcpy(&curve, record + 4, sizeof curve);
            return from + (to - from) * x * getValue(curve, x);
        }
        default:
            return from;
    }
}

}  // namespace

// Values are written for the time before the advance, so the first update after a reset shows time
// 0, and an update with a delta of 0 evaluates the current time without moving it.
void Material::updateAnimation(float deltaTime) {
    if (!mpAnimation) return;
    for (AnimationSlot& slot : mSlots) {
        if (slot.track < 0 || uint32_t(slot.track) >= mpAnimation->getTrackCount()) continue;
        const Animation::Track& track = mpAnimation->getTrack(uint32_t(slot.track));
        const float t = slot.time;
        const float length = float(track.length);
        for (const Animation::Channel& channel : track.channels) {
            const uint32_t kind = channel.kind();
            // Both tests are needed: a disabled channel may still state a key count while holding
            // no keys, and the key lookup needs at least one key.
            if ((kind & 8) || channel.keyCount() == 0) continue;
            const KeyPick pick = pickKey(channel, t);
            switch (kind) {
                case Animation::kScalar:
                    setParameterFloat(channel.id, channel.element,
                                      interpolate(channel, pick, t, 0, length));
                    break;
                case Animation::kVector: {
                    float v[4];
                    for (uint32_t c = 0; c < 4; ++c)
                        v[c] = interpolate(channel, pick, t, c, length);
                    setParameterVector(channel.id, channel.element, v);
                    break;
                }
                case Animation::kWordSwitch:
                    setParameterInt(channel.id, channel.element,
                                    int32_t(channel.keys[pick.a * 2 + 1]));
                    break;
                case Animation::kTextureSwitch:
                    // A key without a texture passes null here.
                    setTexture(channel.id, channel.textures[pick.a]);
                    break;
                case Animation::kSamplerSwitch:
                    // The key holds a state id, not a sampler. With no resolver set, the channel
                    // leaves the sampler as it is.
                    if (spResolver)
                        setSampler(channel.id,
                                   const_cast<void*>(spResolver(channel.keys[pick.a * 2 + 1])));
                    break;
                // Each record yields one component and depends on time alone, so the picked key
                // plays no part. Records past the fourth are evaluated but dropped.
                case Animation::kGenerators: {
                    const uint32_t n = channel.keyCount();
                    float g[4] = {0, 0, 0, 0};
                    for (uint32_t i = 0; i < n; ++i) {
                        const float value =
                            generate(&channel.keys[i * Animation::kGeneratorWords], t);
                        if (i < 4) g[i] = value;
                    }
                    // With either of these bits set, records 0 and 1 are the offsets and 2 and 3
                    // the scales of a two-row transform. Absent records count as 0, so two records
                    // alone would give zero scales.
                    if (channel.element & 0x300) {
                        const float rows[8] = {g[2], 0, 0, g[0], 0, g[3], 0, g[1]};
                        setParameterVectors(channel.id, channel.element, rows);
                    } else if (n == 1) {
                        setParameterFloat(channel.id, channel.element, g[0]);
                    } else {
                        setParameterVector(channel.id, channel.element, g);
                    }
                    break;
                }
                case Animation::kTransformCentre:
                case Animation::kTransformPivot: {
                    float k[5];
                    for (uint32_t c = 0; c < 5; ++c)
                        k[c] = interpolate(channel, pick, t, c, length);
                    const float ou = k[0], ov = k[1], su = k[2], sv = k[3], w = k[4];
                    float rows[8] = {su, 0, 0, ou, 0, sv, 0, ov};
                    // The angle is in radians. Without one the rows are just scale and offset,
                    // which is also what the centre formula below reduces to.
                    if (w != 0) {
                        const float c = std::cos(w), s = std::sin(w);
                        if (kind == Animation::kTransformCentre) {
                            // Scales first, then turns. At unit scale and zero offset the point
                            // (0.5, 0.5) maps to itself.
                            const float r[8] = {
                                su * c, -sv * s, 0, 0.5f + 0.5f * s - 0.5f * c + ou,
                                su * s, sv * c,  0, 0.5f - 0.5f * c - 0.5f * s + ov};
                            std::memcpy(rows, r, sizeof rows);
                        } else {
                            // Turns first, then scales. The point (ou, ov) stays in place for any
                            // scale and angle, so here the offset acts as the pivot.
                            const float r[8] = {su * c, -su * s, 0, ou - su * (ou * c - ov * s),
                                                sv * s, sv * c,  0, ov - sv * (ou * s + ov * c)};
                            std::memcpy(rows, r, sizeof rows);
                        }
                    }
                    setParameterVectors(channel.id, channel.element, rows);
                    break;
                }
                default:
                    break;
            }
        }
        // Advance and wrap (looping) or hold at the ends.
        float next = t + mAnimationSpeed * deltaTime;
        const bool loop = (track.control & Animation::kTrackLoop) != 0;
        // Reaching the length exactly already wraps a looping track to 0, while a held track stays
        // at the length and so can show a key placed there. The subtraction repeats for large
        // steps: 250 in a length of 100 becomes 50. A length of 0 never wraps, which also keeps
        // the loops finite.
        if (length > 0 && next >= length) {
            if (loop)
                while (next >= length) next -= length;
            else
                next = length;
        } else if (next < 0) {
            if (loop && length > 0)
                while (next < 0) next += length;
            else
                next = 0;
        }
        slot.time = next;
    }
}

}  // namespace nDraw
