// libFuzzer target: particle generators of any kind over one valid effect-list entry. The input's
// first 4 bytes give the entry's kind (0-31), its sub-kind (the move word's low byte), the particle
// budget (1-64) and the particles emitted a frame (0-7); the bytes after them are laid over the
// entry's particle block (exclusive or: an input of zeros keeps the block as it is), its first 0x70
// bytes, then from 0x170 (the texture paths between stay). The block starts as a plain billboard
// block with a draw-parameter record at 0x1C0, so the fade and GPU bits reach every vertex format
// of the kinds the engine has; the block is long enough for the prim-model kind's fields, and the
// mass billboards and nodes get their own path fields (0x60, 0xA0), which the head's bytes reach.
// Every list that passes the generators' set-up runs 30 frames, each drawn into a recording batch
// with as much scratch as the generators asked for, shared GPU formats into a recording billboard
// context (the line and polyline kinds into their own contexts, which without buffers take
// nothing); then it restarts for a few frames and is cleared. A lens flare's block names its
// texture and pattern at 0xE0 and 0xA0 as well. The kinds whose blocks carry no texture paths
// (model 5, filter 9, light 10, hit 11) take the input over their whole block from its start. The
// units that generators feed (lights, models, the viewports' filters) come from a factory of plain
// taking units, and the owner is drawn on a drawn line, so the feeds run too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_filter_pass.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_hit_light.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_model_generator.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/framework/unit_system.h"
#include "engine/render/texture_resource.h"

namespace {

constexpr const char* kTexture = "effect\\texture\\fuzz";
constexpr const char* kAnim = "effect\\anim\\fuzz";
constexpr uint32_t kBlockBytes = 0x260;
constexpr uint32_t kHeadBytes = 0x70;    // before the texture paths
constexpr uint32_t kTailStart = 0x170;   // after them
constexpr uint32_t kFadeRecord = 0x1C0;  // the draw-parameter record

// A GPU context that takes what it is given up to its capacity and draws nothing.
class TakingContext : public sGpuParticle::Context {
public:
    explicit TakingContext(uint32_t capacity) : Context(kKindShared, capacity, 0) {}
    uint32_t begin(cDraw*) override { return mBegun++ ? 1u : 0u; }
    uint32_t push(cDraw*, const GpuParticleVertex& record) override {
        if (mTaken >= getCapacity()) return 1;
        ++mTaken;
        mSum += record.colour ^ record.value;
        return 0;
    }
    uint32_t draw(cDraw*, uint32_t, int32_t count, const ParticleDrawKey*, int32_t) override {
        mBegun = 0;
        return count > int32_t(mTaken) ? 17u : 0u;
    }
    uint32_t mSum = 0;

private:
    uint32_t mBegun = 0;
    uint32_t mTaken = 0;
};

// A unit of any fed kind that takes what it is given.
class TakingUnit : public cUnit, public LightReceiver, public ModelUnitReceiver, public MultiFilterReceiver {
public:
    TakingUnit() { setState(kStateBorn); }
    void setShadowGroups(uint32_t a, uint32_t b) override { mSum += a ^ b; }
    void feedLight(const LightFeed& f) override { mSum += f.attr + uint32_t(f.start > f.end); }
    void setupModel(cResource*, uint32_t word, uint32_t pass, bool) override { mSum += word + pass; }
    void poseModel(const ModelPose& p) override { mSum += p.primitive; }
    bool setDrawMax(uint32_t n) override { return n != 0; }
    void setPass(uint32_t pass, uint32_t priority) override { mSum += pass + priority; }
    void addEntry(const void* record, rTexture*) override {
        mSum += static_cast<const FilterPassHeader*>(record)->particleIndex;
    }
    uint32_t mSum = 0;
};

class TakingFactory : public LinkedUnitFactory {
public:
    cUnit* create(LinkedUnitKind kind, uEffect*, bool) override {
        switch (kind) {
        case LinkedUnitKind::PointLight:
        case LinkedUnitKind::SpotLight:
        case LinkedUnitKind::Model:
        case LinkedUnitKind::BlurFilter:
        case LinkedUnitKind::ColorCorrectFilter:
        case LinkedUnitKind::GodRaysFilter:
        case LinkedUnitKind::BloomFilter:
            return new TakingUnit();
        default:
            return nullptr;
        }
    }
};

// Kinds whose blocks hold no texture paths.
bool untexturedKind(uint32_t kind) { return kind == 5 || kind == 9 || kind == 10 || kind == 11; }

std::vector<uint8_t> buildList(const uint8_t* data, size_t size) {
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);
    b.setU16(main + 0x0C, uint16_t(1 + (data[2] & 63)));
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, 77);
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x48, uint16_t(data[3] & 7));
    b.setU16(main + 0x50, 1);
    b.at(main + 0x30)[0] = 0x60;
    const uint32_t particle = b.addBlock(kBlockBytes);
    b.setTexturedPaths(particle, kTexture, "", "", kAnim);
    if ((data[0] & 31u) == 7) {
        b.setPathField(particle + 0xA0, kAnim);
        b.setPathField(particle + 0xE0, kTexture);
    }
    b.at(particle)[0] = 1;
    b.at(particle)[0x03] = 1;
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, 0.2f);
    b.at(particle)[0x40] = 1;
    b.setU32(particle + 0x48, 0xFF40C0FF);
    b.setU32(particle + 0x4C, 0x80FFFFFF);
    b.setU16(particle + 0x3E, uint16_t(kFadeRecord));
    b.setU32(particle + kFadeRecord, 1u << 29);
    b.setF32(particle + kFadeRecord + 0x10, 1.0f);
    b.setF32(particle + kFadeRecord + 0x14, 10.0f);
    b.setF32(particle + kFadeRecord + 0x18, 200.0f);
    b.setF32(particle + kFadeRecord + 0x1C, 300.0f);
    // The mass billboards and the nodes name their pattern and texture at 0x60 and 0xA0.
    if ((data[0] & 31u) == 8 || (data[0] & 31u) == 25) {
        b.setPathField(particle + 0x60, kAnim);
        b.setPathField(particle + 0xA0, kTexture);
    }
    const uint8_t* in = data + 4;
    const size_t n = size - 4;
    const bool whole = untexturedKind(data[0] & 31u);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t at = whole ? uint32_t(i) : i < kHeadBytes ? uint32_t(i) : kTailStart + uint32_t(i - kHeadBytes);
        b.at(particle + at)[0] ^= in[i];
    }
    if ((data[0] & 31u) == 6) {
        // A prim model's column and row spans: past 64 they only make a run slower.
        uint8_t* block = b.at(particle);
        auto capSpan = [block](uint32_t firstAt, uint32_t lastAt) {
            uint16_t first, last;
            std::memcpy(&first, block + firstAt, 2);
            std::memcpy(&last, block + lastAt, 2);
            if (last > first + 63) {
                last = uint16_t(first + 63);
                std::memcpy(block + lastAt, &last, 2);
            }
        };
        capSpan(PrimModelSettings::kParamFirstColumn, PrimModelSettings::kParamLastColumn);
        capSpan(PrimModelSettings::kParamFirstRow, PrimModelSettings::kParamLastRow);
    }
    // A rope's warm-up steps and a tether's start-up steps (both u16 at +0x02 of the shape
    // record) are solver steps run at a particle's birth: up to 65535 of them for every particle
    // is work the data may ask for, not a fault. Held below 256, as the shape target holds them,
    // so that every input runs in a fuzzer's time. The kinds that lay out shapes: each one's
    // shape-kind byte and shape record.
    struct ShapeFields {
        uint32_t kind, shapeKind, record;
    };
    using Poly = cParticleGeneratorPolyline;
    using Tex = cParticleGeneratorTexline;
    using Line = cParticleGeneratorLine;
    using Strip = cParticleGeneratorBillboardStrip;
    constexpr ShapeFields kShapeKinds[] = {{1, Poly::kParamShapeKind, Poly::kParamShape},
                                           {12, Poly::kParamShapeKind, Poly::kParamShape},
                                           {3, Tex::kParamShapeWord, Tex::kParamShapeRecord},
                                           {13, Tex::kParamShapeWord, Tex::kParamShapeRecord},
                                           {4, Line::kParamShapeWord, Line::kParamShapeRecord},
                                           {14, Line::kParamShapeWord, Line::kParamShapeRecord},
                                           {19, Strip::kParamChainType, Strip::kParamChainBlock}};
    for (const ShapeFields& f : kShapeKinds) {
        if (f.kind != (data[0] & 31u)) continue;
        const uint32_t shape = b.at(particle + f.shapeKind)[0];
        if (shape == SHAPE_ROPE || shape == SHAPE_CHAIN) b.at(particle + f.record + 3)[0] = 0;
    }
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x04, 20);
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion + 0x05)[0] = 2;
    b.setF32(motion + 0x28, 1.0f);
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | (data[0] & 31u));
    b.setU32(8, colour << 8 | 1u << 4);
    b.setU32(12, motion << 8 | data[1]);
    return b.build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static effecttest::StubResources* resources = [] {
        auto* r = new effecttest::StubResources();
        r->provide(&rTexture::DTI, kTexture);
        auto* anim = static_cast<rEffectAnim*>(r->provide(&rEffectAnim::DTI, kAnim));
        std::vector<simpletest::Frame> frames;
        for (uint16_t f = 0; f < 4; ++f) frames.push_back({uint16_t(32 * f), 0, 32, 32});
        simpletest::fillAnim(*anim, {frames, {{0, 32, 16, 64}}});
        return r;
    }();
    static sEffect* effects = [] {
        auto* e = new sEffect();
        e->setTempBuffSize(0x10000);
        return e;
    }();
    static sGpuParticle* gpu = new sGpuParticle();
    static sUnit* units = new sUnit();
    static TakingFactory* factory = [] {
        auto* f = new TakingFactory();
        setLinkedUnitFactory(f);
        return f;
    }();
    // The stub records every request: each input starts with an empty log, or it grows for the
    // whole run.
    resources->clearRequests();
    (void)effects;
    (void)gpu;
    (void)factory;
    if (size < 4 || size > 4 + kHeadBytes + (kBlockBytes - kTailStart)) return 0;
    rEffectList* list = effecttest::loadList(buildList(data, size));
    if (!list) return 0;
    {
        particletest::RecordingBatch rec;
        JxMatrix44 view, proj;
        simpletest::cameraMatrices({0.0f, 20.0f, -60.0f, 0.0f}, {0.0f, 10.0f, 0.0f, 0.0f}, view, proj);
        rec.context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
        uEffect owner;
        owner.setState(cUnit::kStateActive);
        // Drawn, on a drawn line: the filter kind feeds its passes.
        owner.setDrawFlag(true);
        owner.setDraw2Flag(true);
        owner.setDrawView(0x3);
        owner.setMoveLine(12);
        units->getLine(12)->setDraw(true);
        owner.startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        // The scratch the draws get: as many bytes as the generators asked for, as an effect's
        // draw gives them.
        std::vector<uint8_t> scratch(owner.mTempBuffRequest);
        void* slice = scratch.empty() ? nullptr : scratch.data();
        auto frame = [&] {
            effecttest::runFrame(&owner);
            rec.batch().reset();
            rec.batch().pushFrame(0);
            for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext) {
                // Shared-buffer contexts give way to the taking one; a node context draws itself.
                void* own = g->mpGpuContext;
                auto* context = static_cast<sGpuParticle::Context*>(own);
                TakingContext taking(own ? context->getCapacity() : 0);
                // The line and polyline kinds draw through their own context classes, which a
                // plain taking context cannot stand for.
                const bool ownClass = own && (dynamic_cast<sGpuParticle::LineContext*>(context) ||
                                              dynamic_cast<sGpuParticle::PolylineContext*>(context));
                if (own && !ownClass && context->getKind() == sGpuParticle::Context::kKindShared)
                    g->mpGpuContext = &taking;
                g->draw(&rec.context.draw, 256, slice);
                g->mpGpuContext = own;
            }
        };
        for (int f = 0; f < 30; ++f) frame();
        owner.restart();
        for (int f = 0; f < 4; ++f) frame();
        owner.clear();
    }
    units->clearAll();
    list->release();
    return 0;
}
