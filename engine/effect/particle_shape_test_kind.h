// A line-shape generator kind for tests and fuzzing: the quad test kind whose particles carry a
// shape word and a kind area, laid out at birth and updated every frame by the line-shape code,
// and drawn as one quad per line point (the anchor for a chain).
//
// Its particle block holds, beside the quad kind's fields, the shape word (u32 at 0x64) and the
// shape record (at 0x80, up to the block's end).
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_quad_kind.h"

namespace particletest {

class ShapeTestGenerator : public QuadTestGenerator {
public:
    static constexpr uint32_t kShapeWordAt = 0x64;
    static constexpr uint32_t kShapeRecordAt = 0x80;

    uint32_t shapeWord() const { return mpParticleBlock ? readWord(kShapeWordAt) : 0; }
    const uint8_t* shapeRecord() const { return mpParticleBlock ? mpParticleBlock + kShapeRecordAt : nullptr; }

    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override {
        if (!QuadTestGenerator::init(owner, listIndex, ordinal)) return false;
        if (!mpParticleBlock) return true;
        const uint8_t* end = getList()->getBody() + getList()->getBodySize();
        if (mpParticleBlock + kShapeRecordAt > end) return false;
        const uint32_t w = shapeWord();
        if (!layoutWorkBuffer(kWorkSize, calcExtraBufferSize(getShapePointCount(w), getShapeKind(w),
                                                             getShapeLineMode(w))))
            return false;
        return checkEmitterShape(w, shapeRecord(), end);
    }

    // The axis nibbles of the record, as the line kinds copy them at start.
    void start() override {
        QuadTestGenerator::start();
        if (mpParticleBlock) applyShapeAxes();
    }

    void applyShapeAxes() {
        const uint32_t w = shapeWord();
        const uint8_t* r = shapeRecord();
        uint32_t axes = 0;
        switch (getShapeKind(w)) {
            case SHAPE_TEMPLATE: std::memcpy(&axes, r + SHAPE_TEMPLATE_AXES, 4); break;
            case SHAPE_SEGMENT:
            case SHAPE_JITTER_SEGMENT: std::memcpy(&axes, r + SHAPE_SEGMENT_AXES, 2); break;
            case SHAPE_CHAIN:
                if (getShapeLineMode(w) == CHAIN_TETHER) {
                    applyLineAxisWord(r);
                    return;
                }
                applyLineModeWord(r);
                return;
            default: return;
        }
        mLodWord = (mLodWord & ~0x0FFF0000u) | ((axes >> 4) & 0xF) << 16 | (axes & 0xF) << 20 |
                   ((axes >> 8) & 0xF) << 24;
    }

    bool initParticle(Particle* p, EmitContext* c) override {
        if (!QuadTestGenerator::initParticle(p, c)) return false;
        p->shapeWord = shapeWord();
        emitByShape(p, shapeRecord(), c);
        return true;
    }

    bool moveParticles() override {
        const bool alive = QuadTestGenerator::moveParticles();
        for (Particle* p = getActiveHead(); p;) {
            if (updateEmitterShape(p, shapeRecord())) {
                p = p->next();
                continue;
            }
            p = freeParticle(p);
            --mParticleCount;
        }
        reemitFlaggedParticles(shapeRecord());
        return alive && getActiveHead() != nullptr;
    }

    // One quad per point: the point between its previous and current place.
    void draw(cDraw* context, uint32_t, void*) override {
        sPrimitive* primitives = sPrimitive::getInstance();
        cPrim* batch = primitives && context ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
        if (!batch) return;
        cPrimBuffer& vertices = batch->getVertexWindow();
        const uint8_t* first = nullptr;
        uint32_t count = 0;
        for (Particle* p = getActiveHead(); p; p = p->next()) {
            const std::vector<JxVector3> points = linePoints(p, mLerpT);
            for (const JxVector3& at : points) {
                auto* v = reinterpret_cast<QuadVertex*>(reserveScratch(vertices, 4 * sizeof(QuadVertex)));
                if (!v) break;
                if (!first) first = reinterpret_cast<const uint8_t*>(v);
                static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
                for (uint32_t k = 0; k < 4; ++k)
                    v[k] = {at.x + kCorner[k][0] * 0.1f, at.y + kCorner[k][1] * 0.1f, at.z, 0xFFFFFFFFu, 0, 256, 0,
                            p->index};
                vertices.commit();
                count += 4;
            }
        }
        if (!count) return;
        PrimTag tag{};
        tag.header = 4;
        tag.vertices = batch->getVertexRef(first);
        tag.vertexCount = count;
        batch->appendRenderCommands(&tag, 1);
    }

    // The particle's line points in world space at interpolation factor t.
    std::vector<JxVector3> linePoints(Particle* p, float t) {
        std::vector<JxVector3> out;
        const uint32_t kind = getShapeKind(p->shapeWord);
        const uint32_t n = getShapePointCount(p->shapeWord);
        const JxVector3 at = p->lerpPosition(t);
        if (kind == SHAPE_CHAIN) {
            if (getShapeLineMode(p->shapeWord) <= CHAIN_STRAIGHT) {
                const auto* a = reinterpret_cast<const JxVector3*>(getKindArea(p));
                out.push_back({at.x + a->x, at.y + a->y, at.z + a->z, 0.0f});
            }
            return out;
        }
        if (kind > SHAPE_JITTER_SEGMENT) return out;
        const auto* prev = offsetsAt(p, p->previousSlot());
        const auto* cur = offsetsAt(p, p->currentSlot());
        const JxVector3& p0 = p->previous();
        const JxVector3& p1 = p->current();
        for (uint32_t i = 0; i < n; ++i) {
            const float ax = p0.x + prev[i].x, ay = p0.y + prev[i].y, az = p0.z + prev[i].z;
            const float bx = p1.x + cur[i].x, by = p1.y + cur[i].y, bz = p1.z + cur[i].z;
            out.push_back({ax + (bx - ax) * t, ay + (by - ay) * t, az + (bz - az) * t, 0.0f});
        }
        return out;
    }

    const JxVector3* offsetsAt(Particle* p, uint32_t slot) {
        return reinterpret_cast<const JxVector3*>(getKindArea(p) + size_t{slot} * 16 *
                                                                     getShapePointCount(p->shapeWord));
    }

    // Stand-alone use without an owner: n records with a kind area of `area` bytes.
    bool layoutShapeForTest(uint32_t n, uint32_t area, uint32_t baseMoveType = MOVE_FOLLOW) {
        mParticleMax = uint16_t(n);
        mKindWord = (mKindWord & ~0xFFFF000u) | (baseMoveType & 0xF) << 16 | (baseMoveType & 0xF) << 20;
        if (!layoutWorkBuffer(kWorkSize, area)) return false;
        mShapeBuffer.assign(mBufferSize + 16, 0);
        uint8_t* aligned =
            mShapeBuffer.data() + ((16 - reinterpret_cast<uintptr_t>(mShapeBuffer.data()) % 16) % 16);
        return setParticleBuffer(aligned);
    }
    uint8_t* bufferEnd() { return mShapeBuffer.data() + mShapeBuffer.size(); }

private:
    uint32_t readWord(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, mpParticleBlock + at, 4);
        return v;
    }
    std::vector<uint8_t> mShapeBuffer;
};

// An effect whose every entry is played by a ShapeTestGenerator.
class ShapeTestOwner : public uEffect {
public:
    cParticleManager* newGenerator(uint32_t kind, uint32_t) override {
        if (kind >= uEffect::kKindCount) return nullptr;
        auto* g = new ShapeTestGenerator();
        generators.push_back(g);
        return g;
    }
    std::vector<ShapeTestGenerator*> generators;
};

// What a shape effect list is made of: one entry on joint 0 that emits `perFrame` particles
// every frame (budget `budget`) of the given shape word and base move type; the shape record and
// whatever curves it names lie at particle block +0x80 (`record`, up to kShapeRoom bytes), the
// motion block's bytes from 0x10 on are `motion` (up to kMotionRoom bytes).
struct ShapeListSpec {
    static constexpr uint32_t kShapeRoom = 0x400;
    static constexpr uint32_t kMotionRoom = 0xC0;
    uint32_t shapeWord = 0;
    uint16_t budget = 8;
    uint16_t perFrame = 1;
    uint32_t moveType = MOVE_ACCEL;
    uint32_t seed = 17;
    std::vector<uint8_t> record;
    std::vector<uint8_t> motion;
};

inline std::vector<uint8_t> buildShapeList(const ShapeListSpec& spec) {
    EffectListBuilder b(1, 1);
    b.setJoint(0);
    const uint32_t main = b.addMainBlock();
    const uint32_t particle = b.addBlock(ShapeTestGenerator::kShapeRecordAt + ShapeListSpec::kShapeRoom);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t motion = b.addBlock(0x10 + ShapeListSpec::kMotionRoom);
    b.setU32(main + 0x08, 4);  // no thinning by particle volume
    b.setU16(main + 0x0C, spec.budget);
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, spec.seed);
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x48, spec.perFrame);
    b.setU16(main + 0x50, 1);  // duration 1, no interval, endless cycles
    b.at(particle)[0] = 1;     // view 0
    b.setF32(particle + 0x20, 4.0f);
    b.setU32(particle + ShapeTestGenerator::kShapeWordAt, spec.shapeWord);
    if (!spec.record.empty())
        std::memcpy(b.at(particle + ShapeTestGenerator::kShapeRecordAt), spec.record.data(),
                    std::min<size_t>(spec.record.size(), ShapeListSpec::kShapeRoom));
    if (!spec.motion.empty())
        std::memcpy(b.at(motion + 0x10), spec.motion.data(),
                    std::min<size_t>(spec.motion.size(), ShapeListSpec::kMotionRoom));
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | 22);
    b.setU32(8, colour << 8);
    b.setU32(12, motion << 8 | (spec.moveType & 0xF));
    return b.build();
}

}  // namespace particletest
