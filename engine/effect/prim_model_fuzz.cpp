// libFuzzer target: the prim-model generator over one valid effect-list entry of kind 6. The
// input's first 4 bytes give the particle budget (1-16), the particles emitted a frame (0-3), the
// largest column span and the largest row span of the mesh (each kept below 64, so that a draw
// stays quick); the bytes after them are laid over the entry's particle block from byte 0x02 up
// to 0x23F (exclusive or: an input of zeros keeps the block as it is), skipping the texture paths
// between 0x70 and 0x170. The block starts as a textured ring band with a draw-parameter record
// after its fields, so the fade bit reaches both vertex formats and every model format is a
// byte away. Every list that passes the set-up runs 30 frames; the particle records each frame
// leaves are drawn into a recording batch with a scratch buffer of the size the generator asked
// for, guarded at its end; then the effect restarts for a few frames and is cleared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_prim_model.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

namespace {

using PM = cParticleGeneratorPrimModel;
using S = PrimModelSettings;

constexpr const char* kTexture = "effect\\texture\\fuzz";
constexpr const char* kAnim = "effect\\anim\\fuzz";
constexpr uint32_t kFirstField = 0x02;
constexpr uint32_t kHeadEnd = 0x70;     // before the texture paths
constexpr uint32_t kTailStart = 0x170;  // after them
constexpr uint32_t kFieldsEnd = 0x240;
constexpr uint32_t kFadeRecord = PM::kParamBytes;
constexpr uint32_t kBlockBytes = PM::kParamBytes + 0x40;
constexpr uint32_t kInputBytes = (kHeadEnd - kFirstField) + (kFieldsEnd - kTailStart);
constexpr uint32_t kGuardBytes = 64;

uint16_t readU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void writeU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

std::vector<uint8_t> buildList(const uint8_t* data, size_t size) {
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);
    b.setU16(main + 0x0C, uint16_t(1 + (data[0] & 15)));
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, 91);
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x48, uint16_t(data[1] & 3));
    b.setU16(main + 0x50, 1);
    b.at(main + 0x30)[0] = 0x60;
    const uint32_t p = b.addBlock(kBlockBytes);
    b.setTexturedPaths(p, kTexture, "", "", kAnim);
    b.at(p)[0] = 1;
    b.at(p)[0x03] = 1;
    b.setF32(p + 0x20, 1.0f);
    b.setF32(p + 0x28, 1.0f);
    b.at(p)[PM::kParamColourMode] = 1;
    b.setU32(p + PM::kParamColours, 0xFF40C0FF);
    b.setU32(p + PM::kParamColours + 4, 0x80FFFFFF);
    b.setU32(p + PM::kParamModelWord, 1u | 2u << 4 | 6u << 12);
    b.setU16(p + S::kParamDivisions, 8);
    b.setU16(p + S::kParamLastColumn, 7);
    b.setU16(p + S::kParamRows, 3);
    b.setU16(p + S::kParamLastRow, 2);
    for (uint32_t i = 0; i < 3; ++i) b.setF32(p + PM::kParamScale + 8 * i, 1.0f);
    b.setF32(p + 0x1F0, 2.0f);
    b.setF32(p + 0x1F8, 4.0f);
    b.setF32(p + 0x218, 1.0f);
    b.setF32(p + S::kParamViewFade + 4, 1.0f);
    b.setF32(p + S::kParamViewFade + 12, 1.0f);
    b.setU16(p + PM::kParamDirectionAngles, uint16_t(kFadeRecord));
    b.setU32(p + kFadeRecord, 1u << 29);
    b.setF32(p + kFadeRecord + 0x10, 1.0f);
    b.setF32(p + kFadeRecord + 0x14, 10.0f);
    b.setF32(p + kFadeRecord + 0x18, 200.0f);
    b.setF32(p + kFadeRecord + 0x1C, 300.0f);
    const uint8_t* in = data + 4;
    const size_t n = size - 4;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t head = kHeadEnd - kFirstField;
        const uint32_t at = i < head ? kFirstField + uint32_t(i) : kTailStart + uint32_t(i - head);
        b.at(p + at)[0] ^= in[i];
    }
    // The spans the draw may walk: columns and rows past these only make it slower.
    uint8_t* block = b.at(p);
    const uint16_t columnSpan = data[2] & 63, rowSpan = data[3] & 63;
    const uint16_t first = readU16(block + S::kParamFirstColumn), firstRow = readU16(block + S::kParamFirstRow);
    if (readU16(block + S::kParamLastColumn) > first + columnSpan)
        writeU16(block + S::kParamLastColumn, uint16_t(first + columnSpan));
    if (readU16(block + S::kParamLastRow) > firstRow + rowSpan)
        writeU16(block + S::kParamLastRow, uint16_t(firstRow + rowSpan));
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x04, 20);
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion + 0x05)[0] = 2;
    b.setF32(motion + 0x28, 1.0f);
    b.setU32(0, main << 8);
    b.setU32(4, p << 8 | 6);
    b.setU32(8, colour << 8 | 1u << 4);
    b.setU32(12, motion << 8 | MOVE_ACCEL);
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
    // The stub records every request: each input starts with an empty log, or it grows for the
    // whole run.
    resources->clearRequests();
    (void)effects;
    if (size < 4 || size > 4 + kInputBytes) return 0;
    rEffectList* list = effecttest::loadList(buildList(data, size));
    if (!list) return 0;
    {
        particletest::RecordingBatch rec;
        JxMatrix44 view, proj;
        simpletest::cameraMatrices({0.0f, 20.0f, -60.0f, 0.0f}, {0.0f, 10.0f, 0.0f, 0.0f}, view, proj);
        rec.context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
        uEffect owner;
        owner.setState(cUnit::kStateActive);
        owner.startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        // The scratch the generator asked for, then a guard that no draw may touch.
        const uint32_t asked = owner.mTempBuffRequest;
        std::vector<uint8_t> scratch(asked + kGuardBytes, 0x5A);
        auto frame = [&] {
            effecttest::runFrame(&owner);
            rec.beginFrame();
            for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext)
                g->draw(&rec.context.draw, 256, scratch.data());
            for (uint32_t i = asked; i < asked + kGuardBytes; ++i)
                if (scratch[i] != 0x5A) std::abort();
        };
        for (int f = 0; f < 30; ++f) frame();
        owner.restart();
        for (int f = 0; f < 4; ++f) frame();
        owner.clear();
    }
    list->release();
    return 0;
}
