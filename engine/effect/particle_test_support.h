// Test support of the particle code: the quad test kind and its helpers
// (particle_quad_kind.h); RecordingBatch, a primitive system and draw context whose batch
// keeps what particle draws wrote (tags, vertices, attached constant records); the one-entry
// lists the generator tests build their kinds' blocks into, and the hashes their replays
// compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_quad_kind.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/primitive_system.h"
#include "engine/render/primitive_test_support.h"

namespace particletest {

// FNV-1a (64 bits) of n bytes, continued from `h` (kFnvBasis to start).
inline constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
inline uint64_t fnv(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// A primitive system and one draw context; the context's batch records what draws write.
struct RecordingBatch {
    prim_test::PrimSystem prim;
    prim_test::PrimContext context;

    RecordingBatch() { prim.system.prepareUnitDraw(&context.draw, nullptr, 0, 0); }
    cPrim& batch() { return *prim.system.getBatch(0); }
    // A new frame, as the main system's frame begin and a unit draw give it: the batches and the
    // tag and vertex pools back to their starts, one group opened on the context's batch.
    // (Emptying the batch alone leaves its tag groups open and the pools used, so frame after
    // frame the groups stack up and the pools run dry.)
    void beginFrame() {
        prim.system.beginFrameFor(1);
        prim.system.prepareUnitDraw(&context.draw, nullptr, 0, 0);
    }
    // The camera at `eye` looking at the origin: a 256 x 256 view as far as 1000.
    void lookFrom(const JxVector3& eye) {
        JxMatrix44 view, proj;
        simpletest::cameraMatrices(eye, {0.0f, 0.0f, 0.0f, 0.0f}, view, proj);
        context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 1000.0f);
    }
    // Tags of the open group, in the order written.
    std::vector<PrimTag> tags() {
        std::vector<PrimTag> out;
        const PrimTagFrame& f = batch().getTagList().getTopFrame();
        for (uint32_t i = 0; i < f.count; ++i) out.push_back(f.tagStart[i]);
        return out;
    }
    // The vertices a tag names.
    std::vector<QuadVertex> vertices(const PrimTag& tag) { return verticesAs<QuadVertex>(tag); }
    // The vertices a tag names, read as `Vertex` records.
    template <class Vertex>
    std::vector<Vertex> verticesAs(const PrimTag& tag) {
        const uint8_t* start = prim.system.getVertexManager()->getStart() + tag.vertices;
        std::vector<Vertex> out(tag.vertexCount);
        std::memcpy(out.data(), start, out.size() * sizeof(Vertex));
        return out;
    }
    // The hash of the open group's commands (without their vertex references and spare word,
    // which depend on where the pools stand) and of the vertex bytes each names: `vertexBytes` a
    // vertex, or with `tagBytes` that many a command; continued from `h`.
    uint64_t hashTags(uint64_t h = kFnvBasis, uint32_t vertexBytes = 32, uint32_t tagBytes = 0) {
        for (const PrimTag& tag : tags()) {
            PrimTag copy = tag;
            copy.vertices = 0;
            copy.spare = 0;
            h = fnv(h, &copy, sizeof(copy));
            const size_t bytes = tagBytes ? tagBytes : size_t(vertexBytes) * tag.vertexCount;
            h = fnv(h, prim.system.getVertexManager()->getStart() + tag.vertices, bytes);
        }
        return h;
    }
};

// `owner` started on `list` at the origin, in no distance cull group and active, as the
// generator tests play their lists; whether it is ready.
inline bool startOwner(uEffect& owner, rEffectList* list) {
    owner.setStateNibble(4, 8);
    owner.setStateNibble(8, 2);
    owner.setState(cUnit::kStateActive);
    owner.startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    return owner.isReady();
}

// What each list of a replay drew: the hash of its commands and vertices (RecordingBatch::hashTags)
// and how many commands it wrote, and whether every owner was ready.
struct Replay {
    std::vector<uint64_t> hashes;
    std::vector<size_t> commands;
    bool ready = true;
};

// Every list played by an owner of its own, moved `frames` frames with the owners spread over
// `threads` threads, then drawn one after the other into `rec`, each on a new frame.
inline Replay replayOnThreads(RecordingBatch& rec, const std::vector<rEffectList*>& lists,
                              uint32_t threads, int frames = 40) {
    Replay out;
    std::vector<std::unique_ptr<uEffect>> owners;
    for (rEffectList* l : lists) {
        owners.push_back(std::make_unique<uEffect>());
        owners.back()->setState(cUnit::kStateActive);
        owners.back()->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        out.ready = out.ready && owners.back()->isReady();
    }
    effecttest::onThreads(owners.size(), threads, [&](size_t i) {
        for (int f = 0; f < frames; ++f) effecttest::runFrame(owners[i].get());
    });
    for (auto& o : owners) {
        rec.beginFrame();
        o->draw(&rec.context.draw);
        out.commands.push_back(rec.tags().size());
        out.hashes.push_back(rec.hashTags());
    }
    return out;
}

// How a one-entry list's generator emits. Off: nothing by itself (the test makes its particles),
// following the joint. On: one particle a frame with `interval` frames between, from the main
// block's seed, thrown up and out on a cone (speed 0.3 with a range of 0.1, a pull of 0.01 with
// `pull`), faded in over a frame, held `hold` frames and faded out over four.
struct Fountain {
    bool on = false;
    uint32_t seed = 0;
    uint16_t interval = 2;
    uint16_t hold = 400;
    bool depthPass = true;  // particle block byte 1: the scene pass that sorts by view depth
    bool pull = true;
};

// The blocks of a one-entry list, body offsets.
struct EntryBlocks {
    uint32_t main, particle, colour, motion;
};

// Entry 0 of a list of one entry and one joint: joint 0 at unit scale and unturned; a main block
// (at most `budget` particles, random scale 1); the particle block of `kind` and `particleBytes`
// (after the colour and motion blocks with `particleLast`, so that the list ends with it), a
// colour block and a motion block (`moveBits` added to its entry word), emitting as `fountain`
// says.
inline EntryBlocks addParticleEntry(EffectListBuilder& b, uint32_t kind, uint32_t particleBytes,
                                    uint16_t budget, const Fountain& fountain,
                                    uint32_t moveBits = 0, bool particleLast = false) {
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    EntryBlocks e{};
    e.main = b.addMainBlock();
    e.particle = particleLast ? 0 : b.addBlock(particleBytes);
    e.colour = b.addBlock(0x40);
    e.motion = b.addBlock(0x80);
    if (particleLast) e.particle = b.addBlock(particleBytes);
    b.setU32(0, e.main << 8);
    b.setU32(4, e.particle << 8 | kind);
    b.setU32(8, e.colour << 8 | (fountain.on ? 1u << 4 : 0));
    b.setU32(12, e.motion << 8 | moveBits | (fountain.on ? MOVE_ACCEL : MOVE_FOLLOW));
    if (fountain.on) {
        if (fountain.depthPass) b.at(e.particle)[1] = 16;
        b.at(e.main + 0x0F)[0] = 1;
        b.setU32(e.main + 0x10, fountain.seed);
        b.setU16(e.main + 0x48, 1);
        b.setU16(e.main + 0x50, 1);
        b.setU16(e.main + 0x54, fountain.interval);
        b.setU16(e.colour + 0x00, 1);
        b.setU16(e.colour + 0x04, fountain.hold);
        b.setU16(e.colour + 0x08, 4);
        b.at(e.motion)[0x05] = 4;  // +z, turned up toward +y
        b.setF32(e.motion + 0x10, -1.15f);
        b.setF32(e.motion + 0x14, 0.3f);
        b.setF32(e.motion + 0x1C, 6.2831853f);
        b.setF32(e.motion + 0x28, 0.3f);
        b.setF32(e.motion + 0x2C, 0.1f);
        if (fountain.pull) b.setF32(e.motion + 0x30, 0.01f);
    }
    b.setU16(e.main + 0x0C, budget);
    b.setU32(e.main + 0x08, 4);
    b.setF32(e.main + 0x40, 1.0f);
    return e;
}

// A motion block of `bytes` that throws each particle along the emission axis spread on every
// axis by `spread` (from -spread / 2), at `speed` with a range of `range`, pulled by `pull`.
inline uint32_t addSpreadMotion(EffectListBuilder& b, uint32_t bytes, float spread, float speed,
                                float range, float pull) {
    const uint32_t motion = b.addBlock(bytes);
    b.at(motion + 0x05)[0] = 2;
    for (uint32_t a = 0; a < 3; ++a) {
        b.setF32(motion + 0x10 + 8 * a, -spread / 2.0f);
        b.setF32(motion + 0x14 + 8 * a, spread);
    }
    b.setF32(motion + 0x28, speed);
    b.setF32(motion + 0x2C, range);
    if (pull != 0.0f) b.setF32(motion + 0x30, pull);
    return motion;
}

// A draw-parameter record at `record` of the particle block (named at 0x3E, the faded format
// chosen by the u16 at `flagsField`) that fades each particle by distance: in from `fade[0]` to
// `fade[1]`, out from `fade[2]` to `fade[3]`.
inline void setParticleDistanceFade(EffectListBuilder& b, uint32_t particle, uint32_t flagsField,
                                    uint32_t record, const float (&fade)[4]) {
    b.setU16(particle + flagsField, 1);
    b.setU16(particle + 0x3E, uint16_t(record));
    b.setU32(particle + record, 1u << 29 | 0x4);
    for (uint32_t i = 0; i < 4; ++i) b.setF32(particle + record + 0x10 + 4 * i, fade[i]);
}

}  // namespace particletest
