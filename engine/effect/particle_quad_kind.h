// The particle code's test kind and its helpers, for tests, fuzzing and benchmarks (no test
// framework needed; particle_test_support.h adds the recording batch):
// - ParticleBlock: a particle (or main, colour, motion) block under construction;
// - ParticleRecord: one zeroed, aligned particle record outside any generator;
// - QuadTestGenerator: a generator kind that gives its particles size, colour, variation and a
//   texture pattern and draws each as a four-vertex quad through the shared draw helpers;
// - QuadTestOwner: an effect whose every entry gets a QuadTestGenerator.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"
#include "engine/effect/particle_uv.h"
#include "engine/render/primitive_system.h"

namespace particletest {

// A zero-filled block with little-endian setters; records and curves are appended at its end.
class ParticleBlock {
public:
    explicit ParticleBlock(uint32_t size = 0x200) : mBytes(size, 0) {}
    ParticleBlock& u8(uint32_t at, uint8_t v) { return put(at, &v, 1); }
    ParticleBlock& u16(uint32_t at, uint16_t v) { return put(at, &v, 2); }
    ParticleBlock& u32(uint32_t at, uint32_t v) { return put(at, &v, 4); }
    ParticleBlock& f32(uint32_t at, float v) { return put(at, &v, 4); }
    // Appends bytes at a 4-byte aligned offset and answers the offset.
    uint32_t append(const std::vector<uint8_t>& bytes) {
        while (mBytes.size() % 4) mBytes.push_back(0);
        const uint32_t at = uint32_t(mBytes.size());
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return at;
    }
    const uint8_t* data() const { return mBytes.data(); }
    uint32_t size() const { return uint32_t(mBytes.size()); }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
    ParticleBlock& put(uint32_t at, const void* v, uint32_t n) {
        if (mBytes.size() < at + n) mBytes.resize(at + n, 0);
        std::memcpy(mBytes.data() + at, v, n);
        return *this;
    }
    std::vector<uint8_t> mBytes;
};

// One particle record (with room for a kind area) as a fresh allocation leaves it: zero,
// current slot 0, previous slot 1.
class ParticleRecord {
public:
    static constexpr uint32_t kBytes = 512;
    ParticleRecord() { clear(); }
    void clear() {
        std::memset(mBytes, 0, sizeof(mBytes));
        get()->flags = Particle::kPreviousSlotBit;
    }
    Particle* get() { return reinterpret_cast<Particle*>(mBytes); }
    uint8_t* bytes() { return mBytes; }

private:
    alignas(16) uint8_t mBytes[kBytes];
};

// A pattern resource whose entry e has counts[e] frames; frame f of entry e shows the UV
// rectangle (0.125 f, 0.25 e) - (0.125 (f + 1), 0.25 (e + 1)).
inline bool makePatternSheet(rEffectAnim& anim, const std::vector<uint16_t>& counts) {
    uint32_t frames = 0;
    for (uint16_t c : counts) frames += c;
    const uint32_t table = uint32_t(counts.size()) * rEffectAnim::kEntrySize;
    if (!anim.allocData(table + frames * rEffectAnim::kPatternSize)) return false;
    uint8_t* data = anim.getData();
    uint32_t at = table;
    for (uint32_t e = 0; e < counts.size(); ++e) {
        rEffectAnim::AnimEntry entry{};
        entry.patternOffset = at;
        entry.frameCount = counts[e];
        std::memcpy(data + e * rEffectAnim::kEntrySize, &entry, sizeof(entry));
        for (uint32_t f = 0; f < counts[e]; ++f, at += rEffectAnim::kPatternSize) {
            rEffectAnim::PatternRecord r{};
            r.u0 = 0.125f * float(f);
            r.v0 = 0.25f * float(e);
            r.u1 = 0.125f * float(f + 1);
            r.v1 = 0.25f * float(e + 1);
            std::memcpy(data + at, &r, sizeof(r));
        }
    }
    return true;
}

// What a quad vertex holds: corner position, faded colour, pattern frame, interpolated 8.8
// size, variation byte and particle index.
struct QuadVertex {
    float x, y, z;
    uint32_t colour;
    uint32_t frame;
    int32_t size;
    uint32_t variation;
    uint32_t index;
};
static_assert(sizeof(QuadVertex) == 32);

// A generator kind for tests, fuzzing and benchmarks. Its particles keep, after the shared
// body, their colour, its curve weight and a pattern state; every frame their size, scale,
// keyed colour (the kind's colour curve, u16 offset at particle block 0x60) and pattern advance.
class QuadTestGenerator : public cParticleGenerator {
public:
    // Where the kind keeps its fields in the particle's work part.
    static constexpr uint32_t kColourAt = sizeof(Particle);  // colour, colour curve weight
    static constexpr uint32_t kPatternAt = sizeof(Particle) + 16;
    static constexpr uint32_t kWorkSize = kPatternAt + sizeof(PatternState);

    // The particle block fields the kind reads end with its colour curve's offset (0x60).
    static constexpr uint32_t kColourCurveAt = 0x60;
    static constexpr uint32_t kBlockBytes = 0x64;

    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override {
        return cParticleGenerator::init(owner, listIndex, ordinal) && checkParticleParameters(kBlockBytes) &&
               (!mpParticleBlock || checkParticleCurve(readU16(kColourCurveAt), KEY_SIZE_COLOR)) &&
               layoutWorkBuffer(kWorkSize, 0);
    }

    // Colours and colour mode from the particle block, as most kinds take them.
    void start() override {
        cParticleGenerator::start();
        if (!mpParticleBlock) return;
        takeFirstColors(mpParticleBlock + 0x48);
        mColorPickMode = mpParticleBlock[0x40];
    }

    bool initParticle(Particle* p, EmitContext* c) override {
        if (!cParticleGenerator::initParticle(p, c)) return false;
        initParticleSize(p);
        initParticleScale(p, 0.0f);
        pickPrimaryColor(colourOf(p));
        colourOf(p)[1] = randomWordB() % 257;
        pickVariation(p);
        PatternSetup setup;
        calcPatternPlayback(p, &setup);
        p->initPatternStrip(*patternOf(p), getPatternResource(), setup);
        return true;
    }

    // The base moves and fades; then each particle's own steps, counting the particles kept.
    bool moveParticles() override {
        const bool alive = cParticleGenerator::moveParticles();
        KeyCurveCursor size = getSizeCurve(), scale = getScaleCurve();
        KeyCurveCursor colour(mpParticleBlock ? getParticleCurveAt(kColourCurveAt) : nullptr, KEY_SIZE_COLOR);
        for (Particle* p = getActiveHead(); p;) {
            updateParticleSize(p, size);
            updateParticleScale(p, 0.0f, scale);
            if (colour) *colourOf(p) = colour.evalColor(getCurveTime(colour.getCurve(), p), colourOf(p)[1]);
            bool keep = true;
            if (p->flags & Particle::kPatternRunning) {
                PatternState* s = patternOf(p);
                keep = updatePatternFrame(p, &s->mCounter, s->mPatternRandom);
                s->mPatternFrame[p->currentSlot()] = s->mCounter.mFrame;
            }
            if (!keep) {
                p = freeParticle(p);
                continue;
            }
            ++mParticleCount;
            p = p->next();
        }
        return alive && getActiveHead() != nullptr;
    }

    // Quads of every live particle into the context's batch, one tag for all of them.
    void draw(cDraw* context, uint32_t alpha, void*) override {
        sPrimitive* primitives = sPrimitive::getInstance();
        cPrim* batch = primitives && context ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
        if (!batch) return;
        const int32_t priority = getDrawPriority(context, batch);
        if (priority < 0) return;
        setDrawMaterial(batch);
        ParticleDrawKey key;
        setCommandSortKey(&key, mpParticleBlock ? mpParticleBlock[0x03] : 0, 0, mDrawFlags);
        cPrimBuffer& vertices = batch->getVertexWindow();
        const uint8_t* first = nullptr;
        uint32_t count = 0;
        for (Particle* p = getActiveHead(); p; p = p->next()) {
            auto* v = reinterpret_cast<QuadVertex*>(reserveScratch(vertices, 4 * sizeof(QuadVertex)));
            if (!v) break;
            if (!first) first = reinterpret_cast<const uint8_t*>(v);
            writeQuad(p, v, alpha);
            vertices.commit();
            count += 4;
        }
        if (!count) return;
        PrimTag tag{};
        tag.header = key.blend | 4;  // triangle strips
        tag.flags = key.flags;
        tag.sortKey = uint32_t(priority);
        tag.vertices = batch->getVertexRef(first);
        tag.vertexCount = count;
        tag.indexCount = batch->getTextureHandle();
        batch->appendRenderCommands(&tag, 1);
    }

    static uint32_t* colourOf(Particle* p) {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p) + kColourAt);
    }
    static PatternState* patternOf(Particle* p) {
        return reinterpret_cast<PatternState*>(reinterpret_cast<uint8_t*>(p) + kPatternAt);
    }

    // Stand-alone use without an owner: n records in a buffer of the test's own.
    bool layoutForTest(uint32_t n, uint32_t blendKind = 0, uint32_t baseMoveType = MOVE_ACCEL) {
        mParticleMax = uint16_t(n);
        mKindWord = (mKindWord & ~0xFFFF000u) | (blendKind & 0xF) << 12 | (baseMoveType & 0xF) << 16 |
                (baseMoveType & 0xF) << 20;
        if (!layoutWorkBuffer(kWorkSize, 0)) return false;
        mOwnBuffer.assign(mBufferSize + 16, 0);
        uint8_t* aligned = mOwnBuffer.data() + ((16 - reinterpret_cast<uintptr_t>(mOwnBuffer.data()) % 16) % 16);
        return setParticleBuffer(aligned);
    }

private:
    uint16_t readU16(uint32_t at) const {
        uint16_t v;
        std::memcpy(&v, mpParticleBlock + at, 2);
        return v;
    }
    void writeQuad(Particle* p, QuadVertex* v, uint32_t alpha) {
        const JxVector3 at = p->lerpPosition(mLerpT);
        const int32_t size = p->lerpSize(mLerpT256);
        const float half = float(size) / 512.0f;
        float fade = 1.0f;
        std::memcpy(&fade, getFadeRecord(p), 4);
        uint32_t colour;
        fadeColor(&colour, *colourOf(p), fade * float(alpha) / 256.0f);
        const PatternState* s = patternOf(p);
        const uint32_t frame = (p->flags & Particle::kPatternRunning)
                                   ? calcPatternFrame(s->mCounter, s->mPatternFrame[p->previousSlot()],
                                                      s->mPatternFrame[p->currentSlot()], mLerpT)
                                   : 0;
        static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (uint32_t k = 0; k < 4; ++k)
            v[k] = {at.x + kCorner[k][0] * half, at.y + kCorner[k][1] * half, at.z, colour, frame, size,
                    (p->flags >> 16) & 0xFF, p->index};
    }

    std::vector<uint8_t> mOwnBuffer;
};

// Body offsets of the blocks of one entry.
struct QuadEntryBlocks {
    uint32_t main, particle, colour, motion;
};

// Entry 0 of the list (on joint 0): all four blocks, the given budget (not thinned by the
// particle volume), blend kind and move type, drawn in view 0.
inline QuadEntryBlocks addQuadEntry(EffectListBuilder& b, uint16_t budget, uint32_t blendKind, uint32_t moveType) {
    b.setJoint(0);
    QuadEntryBlocks k;
    k.main = b.addMainBlock();
    k.particle = b.addBlock(0x180);
    k.colour = b.addBlock(0x40);
    k.motion = b.addBlock(0x80);
    b.setU32(0, k.main << 8);
    b.setU32(4, k.particle << 8 | 22);
    b.setU32(8, k.colour << 8 | (blendKind & 0xF) << 4);
    b.setU32(12, k.motion << 8 | (moveType & 0xF));
    b.setU16(k.main + 0x0C, budget);
    b.setU32(k.main + 0x08, 4);
    b.at(k.particle)[0] = 1;
    return k;
}

// An effect whose every entry is played by a QuadTestGenerator.
class QuadTestOwner : public uEffect {
public:
    cParticleManager* newGenerator(uint32_t kind, uint32_t) override {
        if (kind >= uEffect::kKindCount) return nullptr;
        auto* g = new QuadTestGenerator();
        generators.push_back(g);
        return g;
    }
    std::vector<QuadTestGenerator*> generators;
};

}  // namespace particletest
