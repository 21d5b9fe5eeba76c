// Test, fuzz and benchmark support of the effect units: effect-list images described by their entries and joints,
// recording generators and an effect that creates them.
#pragma once


#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_effect_unit_generator.h"
#include "engine/effect/particle_generator.h"

namespace effecttest {

// Builds the bytes of an "efl" file: entries on joints, joint records, an optional extra record
// with boundary shape and child-effect record.
class EflImage {
public:
    struct Entry {
        uint32_t joint = 0;
        uint32_t kind = 22;
        uint32_t subKind = 0;
        uint32_t groupMask = 0xffffffff;
        uint32_t materialMask = 0xffffffff;
        bool maskPair = true;
    };
    struct Joint {
        JxVector3 offset{0, 0, 0, 0};
        JxVector4 quat{0, 0, 0, 1};
        uint32_t word0 = 0;
        uint32_t word1 = 0;
    };

    float baseFps = 60.0f;
    uint32_t unitGeneratorType = 0;
    std::vector<Entry> entries;
    std::vector<Joint> joints;
    bool extra = false;
    uint32_t extraFlags = 0;
    uint32_t extraWord = 0;
    bool boundaryShape = false;
    float shape[10] = {};
    // Child-effect record: path, masks, placement word, countdown, generator index.
    std::string childPath;
    uint32_t childMasks[2] = {0, 0};
    uint16_t childPlacement = 0;
    uint16_t childCountdown = 0;
    int32_t childGenerator = -1;

    std::vector<uint8_t> build() const {
        EffectListBuilder b(static_cast<uint16_t>(entries.size()), static_cast<uint16_t>(joints.size()));
        b.baseFps = baseFps;
        b.unitGeneratorType = unitGeneratorType;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const uint32_t main = e.maskPair ? b.addMainBlock(e.groupMask, e.materialMask) : 0;
            b.setEntry(static_cast<uint16_t>(i), main, static_cast<uint8_t>(e.joint), b.addParamBlock(e.kind),
                       static_cast<uint8_t>(e.kind));
            b.at(static_cast<uint32_t>(i) * 16)[12] = static_cast<uint8_t>(e.subKind);
        }
        auto fillJoint = [&](uint32_t at, const Joint& j) {
            b.setU32(at, j.word0);
            b.setU32(at + 4, j.word1);
            std::memcpy(b.at(at + 0x20), &j.offset, 16);
            std::memcpy(b.at(at + 0x30), &j.quat, 16);
        };
        for (size_t j = 0; j < joints.size(); ++j)
            fillJoint(b.setJoint(static_cast<uint16_t>(j), 0, uEffectJoint::kRecordSize), joints[j]);
        if (unitGeneratorType != 0) {
            b.unitGeneratorJoint = b.addBlock(uEffectJoint::kRecordSize);
            fillJoint(b.unitGeneratorJoint, Joint{});
        }
        if (extra) {
            const uint32_t rec = b.addExtraRecord(extraFlags, extraWord, childPath);
            if (boundaryShape) {
                const uint32_t at = b.addBlock(40);
                std::memcpy(b.at(at), shape, 40);
                b.setU16(rec + 8, static_cast<uint16_t>(at - rec));
            }
            if (!childPath.empty()) {
                uint16_t childOfs;
                std::memcpy(&childOfs, b.at(rec + 0x0a), 2);
                const uint32_t c = rec + childOfs;
                b.setU32(c + 64, childMasks[0]);
                b.setU32(c + 68, childMasks[1]);
                b.setU16(c + 72, childPlacement);
                b.setU16(c + 74, childCountdown);
                b.setU32(c + 76, static_cast<uint32_t>(childGenerator));
            }
            b.extraRecord = rec;
        }
        return b.build();
    }
};

// Loads a list from an image; null when the load fails.
inline rEffectList* loadList(const std::vector<uint8_t>& image, const char* path = "effect\\test.efl") {
    auto* list = static_cast<rEffectList*>(rEffectList::DTI.newInstance());
    if (!list) return nullptr;
    list->setPath(path);
    std::vector<uint8_t> copy = image;
    JxMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size()), JxMemoryStream::kModeRead);
    if (!list->load(&stream)) {
        list->release();
        return nullptr;
    }
    return list;
}

// What recording generators were asked, in order: "ordinal:operation".
struct CallLog {
    std::vector<std::string> calls;
    void add(uint32_t ordinal, const char* op) { calls.push_back(std::to_string(ordinal) + ":" + op); }
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
};

// How a recording generator behaves.
struct GeneratorScript {
    bool initFails = false;
    bool allocFails = false;
    uint32_t particleBuffSize = 0;
    // Updates answering "running" before it stops (-1: always running).
    int32_t runUpdates = -1;
    uint8_t drawMode = 0;
};

class RecordingGenerator : public cParticleGenerator {
public:
    RecordingGenerator(CallLog* log, const GeneratorScript& script) : mpLog(log), mScript(script) {}
    ~RecordingGenerator() override { rec("destroy"); }
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override {
        cParticleManager::init(owner, listIndex, ordinal);
        mBufferSize = mScript.particleBuffSize;
        rec("init");
        return !mScript.initFails;
    }
    // Draws a seed from the effect system, as the set-up's seed choice does, and records it.
    void start() override {
        sEffect* effects = sEffect::getInstance();
        mSeed = effects ? effects->getRandom(mpOwner->isEventMode()) & 0xfff : 0;
        rec(("seed" + std::to_string(mSeed)).c_str());
        rec("start");
        mViewMask = mScript.drawMode;
    }
    void rewind() override { rec("rewind"); }
    void stop() override { rec("stop"); cParticleManager::stop(); }
    void kill(bool forced) override { rec(forced ? "kill1" : "kill0"); cParticleManager::kill(forced); }
    void preUpdate() override { rec("pre"); }
    bool allocBuffers() override { rec("alloc"); return !mScript.allocFails; }
    void updateScale() override {}
    void translate(const JxVector3&) override {}
    bool update() override {
        rec("update");
        if (mScript.runUpdates < 0) return true;
        if (mScript.runUpdates == 0) {
            mStateFlags &= ~kStateAlive;
            return false;
        }
        --mScript.runUpdates;
        return true;
    }
    void postUpdate() override { rec("post"); }
    void lateUpdate() override { rec("end"); }
    void draw(cDraw*, uint32_t alpha, void*) override { rec(("draw" + std::to_string(alpha)).c_str()); }
    bool isVisible(cDraw*) override { return true; }

private:
    void rec(const char* op) {
        if (mpLog) mpLog->add(mNo, op);
    }
    CallLog* mpLog;
    GeneratorScript mScript;
};

// A unit generator that moves each child's particle along +X, one unit a step.
class RecordingUnitGenerator : public cEffectUnitGenerator {
public:
    explicit RecordingUnitGenerator(CallLog* log) : mpLog(log) {}
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override {
        cParticleManager::init(owner, listIndex, ordinal);
        if (mpLog) mpLog->add(ordinal, "ug-init");
        return true;
    }
    void start() override {}
    bool allocBuffers() override { return true; }
    void updateScale() override {}
    bool update() override { return true; }
    // Placed by the child's index (the record's first kind word).
    void initUnitMove(Particle* p, MotionWork*, float, uEffect*) override {
        p->flags = Particle::kPreviousSlotBit;
        const int32_t index = static_cast<int32_t>(p->word0);
        p->pos[0] = p->pos[1] = {static_cast<float>(index < 0 ? 0 : index) * 10.0f, 0, 0, 0};
    }
    // As a mover does: swap the slots, start from the last position, step the current slot.
    bool stepUnitMove(Particle* p, MotionWork*) override {
        p->flags ^= Particle::kCurrentSlotBit | Particle::kPreviousSlotBit;
        p->current() = p->previous();
        p->current().x += 1.0f;
        return true;
    }

private:
    CallLog* mpLog;
};

// An effect whose generators record their calls; its child effects are of the same kind.
template <class Base = uEffect>
class StubEffect : public Base {
public:
    explicit StubEffect(CallLog* log = nullptr) : mpLog(log) {}
    cParticleManager* newGenerator(uint32_t kind, uint32_t subKind) override {
        kinds.push_back(kind * 256 + subKind);
        if (kind >= uEffect::kKindCount) return nullptr;
        GeneratorScript s = script;
        if (auto it = scripts.find(static_cast<uint32_t>(kinds.size() - 1)); it != scripts.end()) s = it->second;
        return new RecordingGenerator(mpLog, s);
    }
    cParticleManager* newUnitGenerator() override { return new RecordingUnitGenerator(mpLog); }
    uEffect* createChildInstance() override {
        auto* child = new StubEffect<uEffect>(mpLog);
        children.push_back(child);
        return child;
    }

    CallLog* mpLog;
    GeneratorScript script;
    std::map<uint32_t, GeneratorScript> scripts;  // by creation index
    std::vector<uint32_t> kinds;
    std::vector<uEffect*> children;
};

// Runs the three move phases of one frame on a unit.
inline void runFrame(cUnit* u) {
    u->move();
    u->moveAfter();
    u->moveLate();
}

// Runs `each` on 0 .. count - 1 on `threads` threads of their own: item i on thread i mod threads,
// each thread's items in order.
template <class Each>
void onThreads(size_t count, uint32_t threads, Each&& each) {
    auto work = [&](uint32_t first) {
        for (size_t i = first; i < count; i += threads) each(i);
    };
    std::vector<std::thread> pool;
    for (uint32_t t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (std::thread& t : pool) t.join();
}

// An owner whose colour hook turns every colour it is given green and the size to 2.0, counting
// its calls and the colours of the last one.
class HookedOwner : public uEffect {
public:
    static constexpr uint32_t kColour = 0xFF00FF00;
    static constexpr int32_t kSize = 512;
    uint32_t calls = 0;
    uint32_t lastCount = 0;
    void adjustParticleColors(cParticleManager*, uint32_t* colours, uint32_t count,
                              int32_t* size) override {
        ++calls;
        lastCount = count;
        for (uint32_t i = 0; i < count; ++i) colours[i] = kColour;
        *size = kSize;
    }
};

}  // namespace effecttest
