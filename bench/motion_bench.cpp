// Motion playback: 200 default figures, each playing four slots of the data set's figure list
// (the walk, the wave laid over it, a mirrored walk blended in at half weight and a second walk
// at 0.3), sampled, blended and advanced every frame through the model's motion step: once from
// the list's packed keys, once from the same list pre-decoded to one float key a frame; and the
// same rotations blended with Eigen's quaternions straight from per-frame arrays. The play
// heads move on every iteration, so no pose repeats from the one before. A table clip reports
// the most keys one sampling call of a joint track stepped over once the slots were bound
// (forward play: at most one; the root tracks also look at the last frame by design).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_list.h"
#include "engine/model/motion_table.h"
#include "tools/datagen/motion_data.h"
#include "tools/datagen/model_data.h"

namespace {

using Motion = uModel::Motion;
constexpr uint32_t kFigures = 200;
namespace fm = datagen::figure_motion;

// The figure's list as the data set has it (rotations in packed keys: types 7, 12, 13, 14, 15),
// and the same list with every walk and wave track pre-decoded: one float key a frame (type 9
// for rotations, 8 for translations), sampled from the packed list itself.
std::vector<uint8_t> decodedFigureList(const rMotionList& packed) {
    datagen::MotionFile file = datagen::figureMotionFile();
    for (uint32_t no : {fm::kWalk, fm::kWave}) {
        const MotionClip* clip = packed.getClip(no);
        datagen::MotionFileMotion& m = file.motions[no];
        for (uint32_t t = 0; t < m.tracks.size(); ++t) {
            datagen::MotionFileTrack& track = m.tracks[t];
            const bool rotation = track.usage == 0 || track.usage == 3;
            MotionCursor cursor;
            clip->initCursor(cursor, t);
            track.keys.clear();
            for (uint32_t f = 0; f < m.frameCount; ++f) {
                const JxVector4 v = clip->sample(cursor, float(f));
                track.keys.push_back({{v.x, v.y, v.z, rotation ? v.w : 0.0f}, 1});
            }
            track.keyType = rotation ? 9 : 8;
            track.fitRange = false;
        }
    }
    return datagen::buildMotionFile(file);
}

rMotionList* loadList(std::vector<uint8_t> bytes) {
    auto* list = new rMotionList;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    if (!list->load(&stream)) {
        list->release();
        return nullptr;
    }
    return list;
}

struct MotionScene {
    explicit MotionScene(bool decoded) {
        std::vector<uint8_t> bytes = datagen::buildModelFile(datagen::figureModelFile(false));
        resource = new rModel;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        resource->load(&stream);
        packed = loadList(datagen::buildMotionFile(datagen::figureMotionFile()));
        list = decoded && packed ? loadList(decodedFigureList(*packed)) : packed;
        if (list && list != packed) packed->release();
        packed = nullptr;
        if (!list) return;
        for (uint32_t i = 0; i < kFigures; ++i) {
            models.push_back(std::make_unique<uModel>());
            uModel& m = *models.back();
            m.setModelResource(resource);
            m.setMotionList(0, list);
            m.mDeltaTime = 1.0f;
            m.mPos = {float(i % 20) * 80.0f, 0.0f, float(i / 20) * 80.0f, 0.0f};
            const float speed = 0.6f + 0.4f * float(i % 7) / 6.0f;  // at most 1: forward, a key a frame
            m.setMotion(0, fm::kWalk, 0.0f, float(i % 64), speed, 0);
            m.setMotion(1, fm::kWave, 0.0f, float(i % 60), 1.0f, Motion::kAttrAdditive);
            m.setMotion(2, fm::kWalk, 0.0f, float((i * 7) % 64), speed, Motion::kAttrMirror | Motion::kAttrNoRootMove);
            m.setMotion(3, fm::kWalk, 0.0f, float((i * 13) % 64), 0.75f, Motion::kAttrNoRootMove);
            m.updateMotion();
            m.getMotion(2).mBlend = 0.5f;
            m.getMotion(3).mBlend = 0.3f;
        }
    }
    ~MotionScene() {
        models.clear();
        if (list) list->release();
        resource->release();
    }
    rModel* resource = nullptr;
    rMotionList* packed = nullptr;
    rMotionList* list = nullptr;
    std::vector<std::unique_ptr<uModel>> models;
};

// The four layers through the motion step; range(0) 0 the packed list, 1 the decoded one.
void BM_MotionSlotsFourLayers(benchmark::State& state) {
    MotionScene scene(state.range(0) != 0);
    if (!scene.list) {
        state.SkipWithError("the figure's motion list did not load");
        return;
    }
    for (auto _ : state) {
        for (auto& m : scene.models) m->updateMotion();
        benchmark::DoNotOptimize(scene.models.back()->getJoint(13).mQuat);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures);
    state.SetLabel(state.range(0) ? "pre-decoded float keys" : "packed keys");
}
BENCHMARK(BM_MotionSlotsFourLayers)->Arg(0)->Arg(1);

// Forward play walks at most one key per track and frame: the table clip counts the keys each
// sampling call of a joint track steps over.
void BM_TableClipKeySteps(benchmark::State& state) {
    std::vector<uint8_t> bytes = datagen::buildModelFile(datagen::figureModelFile(false));
    rModel* resource = new rModel;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    resource->load(&stream);
    auto* table = new motion_table::TableList;
    motion_table::buildWalk(table->add(), *resource, resource->mJointNoTable);
    std::vector<std::unique_ptr<uModel>> models;
    for (uint32_t i = 0; i < kFigures; ++i) {
        models.push_back(std::make_unique<uModel>());
        uModel& m = *models.back();
        m.setModelResource(resource);
        m.setMotionList(0, table);
        m.mDeltaTime = 1.0f;
        m.setMotion(0, 0, 0.0f, float(i % 30), 0.6f + 0.4f * float(i % 7) / 6.0f, 0);
        m.updateMotion();
    }
    table->clips[0]->mostStepsPerCall = 0;
    for (auto _ : state) {
        for (auto& m : models) m->updateMotion();
    }
    const uint32_t most = table->clips[0]->mostStepsPerCall;
    state.counters["keys_per_sample_max"] = double(most);
    if (most > 1) state.SkipWithError("a forward step walked more than one key");
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures);
    models.clear();
    table->release();
    resource->release();
}
BENCHMARK(BM_TableClipKeySteps);

// The peer: the same four layers of rotations with Eigen, from per-frame float quaternions (the
// decoded list's keys, read once into arrays).
struct EigenTrack {
    uint32_t joint;
    std::vector<Eigen::Quaternionf> frames;
};

void BM_EigenBlendFourLayers(benchmark::State& state) {
    MotionScene scene(true);
    if (!scene.list) {
        state.SkipWithError("the figure's motion list did not load");
        return;
    }
    const uint32_t joints = scene.resource->getJointNum();
    std::vector<Eigen::Quaternionf> bind(joints);
    for (uint32_t j = 0; j < joints; ++j) {
        const JxVector4 q = coord_math::matrixQuaternion(scene.resource->getLocalBindMatrix(j));
        bind[j] = Eigen::Quaternionf(q.w, q.x, q.y, q.z);
    }
    auto tracksOf = [&](uint32_t no) {
        std::vector<EigenTrack> out;
        const MotionClip* clip = scene.list->getClip(no);
        for (uint32_t t = 0; t < clip->getTrackCount(); ++t) {
            const MotionTrackInfo info = clip->getTrackInfo(t);
            if (info.mUsage != kMotionUseJointRotation) continue;
            EigenTrack e{scene.resource->mJointNoTable[info.mJointNo], {}};
            MotionCursor c;
            clip->initCursor(c, t);
            for (uint32_t f = 0; f < clip->getFrameCount(); ++f) {
                const JxVector4 v = clip->sample(c, float(f));
                e.frames.emplace_back(v.w, v.x, v.y, v.z);
            }
            out.push_back(std::move(e));
        }
        return out;
    };
    const std::vector<EigenTrack> walk = tracksOf(fm::kWalk);
    const std::vector<EigenTrack> wave = tracksOf(fm::kWave);
    std::vector<uint8_t> partner(joints);
    for (uint32_t j = 0; j < joints; ++j) {
        const uint8_t s = scene.resource->getJointInfo(j).mSymmetry;
        partner[j] = s == 255 ? uint8_t(j) : s;
    }
    auto sample = [](const EigenTrack& t, float f) {
        const float last = float(t.frames.size() - 1);
        f = std::max(0.0f, std::min(f, last));
        const size_t k = size_t(f);
        const float u = f - float(k);
        if (k + 1 >= t.frames.size() || u == 0.0f) return t.frames[k];
        Eigen::Vector4f a = t.frames[k].coeffs(), b = t.frames[k + 1].coeffs();
        if (a.dot(b) < 0.0f) b = -b;
        Eigen::Quaternionf r;
        r.coeffs() = (a + (b - a) * u).normalized();
        return r;
    };
    auto blend = [](const Eigen::Quaternionf& a, const Eigen::Quaternionf& b, float w) {
        Eigen::Vector4f ca = a.coeffs(), cb = b.coeffs();
        if (ca.dot(cb) < 0.0f) cb = -cb;
        Eigen::Quaternionf r;
        r.coeffs() = (ca + (cb - ca) * w).normalized();
        return r;
    };
    std::vector<Eigen::Quaternionf> pose(size_t(kFigures) * joints), layer(joints);
    std::vector<float> heads(size_t(kFigures) * 4);
    for (uint32_t i = 0; i < kFigures; ++i) {
        heads[i * 4 + 0] = float(i % 64);
        heads[i * 4 + 1] = float(i % 60);
        heads[i * 4 + 2] = float((i * 7) % 64);
        heads[i * 4 + 3] = float((i * 13) % 64);
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFigures; ++i) {
            Eigen::Quaternionf* p = &pose[size_t(i) * joints];
            float* h = &heads[i * 4];
            const float speed = 0.6f + 0.4f * float(i % 7) / 6.0f;
            for (uint32_t j = 0; j < joints; ++j) p[j] = bind[j];
            for (const EigenTrack& t : walk) p[t.joint] = sample(t, h[0]);
            for (const EigenTrack& t : wave) p[t.joint] = sample(t, h[1]) * p[t.joint];
            for (uint32_t j = 0; j < joints; ++j) layer[j] = bind[j];
            for (const EigenTrack& t : walk) layer[partner[t.joint]] = sample(t, h[2]);
            for (const EigenTrack& t : walk) p[t.joint] = blend(p[t.joint], layer[t.joint], 0.5f);
            for (const EigenTrack& t : walk) p[t.joint] = blend(p[t.joint], sample(t, h[3]), 0.3f);
            h[0] = std::fmod(h[0] + speed, 64.0f);
            h[1] = std::min(h[1] + 1.0f, 60.0f);
            h[2] = std::fmod(h[2] + speed, 64.0f);
            h[3] = std::fmod(h[3] + 0.75f, 64.0f);
        }
        benchmark::DoNotOptimize(pose.back());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures);
}
BENCHMARK(BM_EigenBlendFourLayers);

}  // namespace

BENCHMARK_MAIN();
