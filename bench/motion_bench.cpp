// Motion playback: 200 default figures, each playing four slots (the walk, the wave laid over
// it, a mirrored walk blended in at half weight and a sway of the upper body), sampled,
// blended and advanced every frame through the model's motion step; against the same poses
// blended with Eigen's quaternions straight from the pre-decoded per-frame values. The play
// heads move on every iteration, so no pose repeats from the one before. The playback also
// reports the most keys one sampling call of a joint track stepped over once the slots were
// bound (forward play: at most one; the root tracks also look at the last frame by design).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_table.h"
#include "tools/datagen/model_data.h"

namespace {

using Motion = uModel::Motion;
constexpr uint32_t kFigures = 200;

struct MotionScene {
    MotionScene() {
        std::vector<uint8_t> bytes = datagen::buildModelFile(datagen::figureModelFile(false));
        resource = new rModel;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        resource->load(&stream);
        list = new motion_table::TableList;
        motion_table::buildWalk(list->add(), *resource, resource->mJointNoTable);
        motion_table::buildWave(list->add());
        // The sway: the spine, chest and neck turning about y over 61 frames.
        motion_table::TableClip& sway = list->add();
        sway.frames = 61;
        for (uint8_t no : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
            std::vector<JxVector4> v;
            for (uint32_t f = 0; f < sway.frames; ++f) {
                const float a = 0.15f * std::sin(float(f) * 0.1047f);
                v.push_back(motion_table::turnThenRest(*resource, resource->mJointNoTable[no], 1, a));
            }
            sway.add(kMotionUseJointRotation, no, std::move(v));
        }
        for (uint32_t i = 0; i < kFigures; ++i) {
            models.push_back(std::make_unique<uModel>());
            uModel& m = *models.back();
            m.setModelResource(resource);
            m.setMotionList(0, list);
            m.mDeltaTime = 1.0f;
            m.mPos = {float(i % 20) * 80.0f, 0.0f, float(i / 20) * 80.0f, 0.0f};
            const float speed = 0.6f + 0.4f * float(i % 7) / 6.0f;  // at most 1: forward, a key a frame
            m.setMotion(0, 0, 0.0f, float(i % 30), speed, 0);
            m.setMotion(1, 1, 0.0f, float(i % 41), 1.0f, Motion::kAttrAdditive);
            m.setMotion(2, 0, 0.0f, float((i * 7) % 30), speed, Motion::kAttrMirror | Motion::kAttrNoRootMove);
            m.setMotion(3, 2, 0.0f, float(i % 61), 0.75f, 0);
            m.updateMotion();
            m.getMotion(2).mBlend = 0.5f;
            m.getMotion(3).mBlend = 0.7f;
        }
        // The first update walked the cursors to their start frames.
        for (auto& clip : list->clips) clip->mostStepsPerCall = 0;
    }
    ~MotionScene() {
        models.clear();
        list->release();
        resource->release();
    }
    rModel* resource = nullptr;
    motion_table::TableList* list = nullptr;
    std::vector<std::unique_ptr<uModel>> models;
};

void BM_MotionSlotsFourLayers(benchmark::State& state) {
    MotionScene scene;
    for (auto _ : state) {
        for (auto& m : scene.models) m->updateMotion();
        benchmark::DoNotOptimize(scene.models.back()->getJoint(13).mQuat);
    }
    uint32_t most = 0;
    for (const auto& clip : scene.list->clips) most = std::max(most, clip->mostStepsPerCall);
    state.counters["keys_per_sample_max"] = double(most);
    if (most > 1) state.SkipWithError("a forward step walked more than one key");
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures);
}
BENCHMARK(BM_MotionSlotsFourLayers);

// The peer: the same four layers per joint with Eigen, from the per-frame values.
struct EigenTrack {
    uint32_t joint;
    std::vector<Eigen::Quaternionf> frames;
};

void BM_EigenBlendFourLayers(benchmark::State& state) {
    MotionScene scene;
    const uint32_t joints = scene.resource->getJointNum();
    std::vector<Eigen::Quaternionf> bind(joints);
    for (uint32_t j = 0; j < joints; ++j) {
        const JxVector4 q = coord_math::matrixQuaternion(scene.resource->getLocalBindMatrix(j));
        bind[j] = Eigen::Quaternionf(q.w, q.x, q.y, q.z);
    }
    auto tracksOf = [&](const motion_table::TableClip& clip) {
        std::vector<EigenTrack> out;
        for (const auto& t : clip.tracks) {
            if (t.info.mUsage != kMotionUseJointRotation) continue;
            EigenTrack e{scene.resource->mJointNoTable[t.info.mJointNo], {}};
            for (const JxVector4& v : t.values) e.frames.emplace_back(v.w, v.x, v.y, v.z);
            out.push_back(std::move(e));
        }
        return out;
    };
    const std::vector<EigenTrack> walk = tracksOf(*scene.list->clips[0]);
    const std::vector<EigenTrack> wave = tracksOf(*scene.list->clips[1]);
    const std::vector<EigenTrack> sway = tracksOf(*scene.list->clips[2]);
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
        heads[i * 4 + 0] = float(i % 30);
        heads[i * 4 + 1] = float(i % 41);
        heads[i * 4 + 2] = float((i * 7) % 30);
        heads[i * 4 + 3] = float(i % 61);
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
            for (const EigenTrack& t : sway) p[t.joint] = blend(p[t.joint], sample(t, h[3]), 0.7f);
            h[0] = std::fmod(h[0] + speed, 30.0f);
            h[1] = std::min(h[1] + 1.0f, 40.0f);
            h[2] = std::fmod(h[2] + speed, 30.0f);
            h[3] = std::fmod(h[3] + 0.75f, 60.0f);
        }
        benchmark::DoNotOptimize(pose.back());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures);
}
BENCHMARK(BM_EigenBlendFourLayers);

}  // namespace

BENCHMARK_MAIN();
