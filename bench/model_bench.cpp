// Model units: 200 default figures' joint world pass and skinning matrices per frame, against
// the same hierarchy composed with Eigen's Affine3f. Every iteration poses the figures from a
// table of 64 poses, moving through it frame by frame, so no result repeats from the last.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/model_data.h"

namespace {

constexpr uint32_t kFigures = 200;
constexpr uint32_t kPoses = 64;

struct JointPose {
    JxVector4 q;
    JxVector3 t;
};

struct FigureScene {
    FigureScene() {
        std::vector<uint8_t> bytes = datagen::buildModelFile(datagen::figureModelFile(false));
        resource = new rModel;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        resource->load(&stream);
        joints = resource->getJointNum();
        std::mt19937 rng(7);
        std::normal_distribution<float> n(0.0f, 1.0f);
        poses.resize(size_t(kPoses) * joints);
        for (uint32_t p = 0; p < kPoses; ++p) {
            for (uint32_t j = 0; j < joints; ++j) {
                JxVector4 q = {n(rng) * 0.2f, n(rng) * 0.2f, n(rng) * 0.2f, 1.0f};
                const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
                q = {q.x / l, q.y / l, q.z / l, q.w / l};
                const rModel::JointInfo& info = resource->getJointInfo(j);
                poses[size_t(p) * joints + j] = {q, {info.mOffset[0], info.mOffset[1], info.mOffset[2], 0.0f}};
            }
        }
        for (uint32_t f = 0; f < kFigures; ++f) {
            models.push_back(std::make_unique<uModel>());
            uModel& m = *models.back();
            m.setModelResource(resource);
            m.mPos = {float(f % 20) * 80.0f, 0.0f, float(f / 20) * 80.0f, 0.0f};
            m.updateLocalMatrix();
            m.updateTransform(uModel::kTransformUnitOnly);
        }
        resource->release();
        store.resize(size_t(kFigures) * joints * 12);
    }
    const JointPose& pose(uint32_t frame, uint32_t figure, uint32_t joint) const {
        return poses[size_t((frame + figure) % kPoses) * joints + joint];
    }

    sResource manager;
    rModel* resource = nullptr;
    uint32_t joints = 0;
    std::vector<JointPose> poses;
    std::vector<std::unique_ptr<uModel>> models;
    std::vector<float> store;
};

void BM_FigureJointPassAndSkinning(benchmark::State& state) {
    FigureScene scene;
    uint32_t frame = 0;
    for (auto _ : state) {
        float* out = scene.store.data();
        for (uint32_t f = 0; f < kFigures; ++f) {
            uModel& m = *scene.models[f];
            for (uint32_t j = 0; j < scene.joints; ++j) {
                const JointPose& p = scene.pose(frame, f, j);
                uModel::Joint& joint = m.getJoint(j);
                joint.mQuat = p.q;
                joint.mTrans = p.t;
            }
            m.updateJointWorldMatrices(m.getJointOrder(), m.getJointNum(), 0);
            m.writeSkinMatrices(out);
            out += 12 * scene.joints;
        }
        benchmark::DoNotOptimize(scene.store.data());
        benchmark::ClobberMemory();
        ++frame;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures);
}
BENCHMARK(BM_FigureJointPassAndSkinning);

// The same work with Eigen: world = parent x (T R S) in column-vector form, skinning matrix
// = world x inverse bind, the upper 3x4 written out.
void BM_FigureEigenAffine3f(benchmark::State& state) {
    FigureScene scene;
    const uint32_t J = scene.joints;
    std::vector<Eigen::Affine3f> inverseBind(J), unit(kFigures), world(J);
    std::vector<uint8_t> parent(J);
    for (uint32_t j = 0; j < J; ++j) {
        Eigen::Matrix4f m;
        const JxMatrix44& b = scene.resource->getJointMatrix(j);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m(c, r) = b.m[r][c];
        }
        inverseBind[j].matrix() = m;
        parent[j] = scene.resource->getJointInfo(j).mParent;
    }
    for (uint32_t f = 0; f < kFigures; ++f) {
        unit[f] = Eigen::Affine3f::Identity();
        unit[f].translation() = Eigen::Vector3f(scene.models[f]->mPos.x, 0.0f, scene.models[f]->mPos.z);
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        float* out = scene.store.data();
        for (uint32_t f = 0; f < kFigures; ++f) {
            for (uint32_t j = 0; j < J; ++j) {
                const JointPose& p = scene.pose(frame, f, j);
                Eigen::Affine3f local = Eigen::Translation3f(p.t.x, p.t.y, p.t.z) *
                                        Eigen::Quaternionf(p.q.w, p.q.x, p.q.y, p.q.z) *
                                        Eigen::Scaling(1.0f, 1.0f, 1.0f);
                world[j] = (parent[j] == 255 ? unit[f] : world[parent[j]]) * local;
                const Eigen::Affine3f skin = world[j] * inverseBind[j];
                std::memcpy(out, skin.matrix().data(), 12 * sizeof(float));
                out += 12;
            }
        }
        benchmark::DoNotOptimize(scene.store.data());
        benchmark::ClobberMemory();
        ++frame;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures);
}
BENCHMARK(BM_FigureEigenAffine3f);

}  // namespace

BENCHMARK_MAIN();
