// Model units: 200 default figures' joint world pass and skinning matrices per frame, against
// the same hierarchy composed with Eigen's Affine3f. Every iteration poses the figures from a
// table of 64 poses, moving through it frame by frame, so no result repeats from the last.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/base_model.h"
#include "engine/model/constraint_unit.h"
#include "engine/model/model_unit.h"
#include "engine/render/light_global.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/material_resource.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "os/gpu/gpu_model_programs.h"
#include "os/gpu/gpu_program.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/model_data.h"

namespace {

constexpr uint32_t kFigures = 200;
constexpr uint32_t kPoses = 64;

// The rotation quaternion and parent-relative offset of one joint in one pose, the only per-frame
// input the two figure benchmarks read.
struct JointPose {
    JxVector4 q;
    JxVector3 t;
};

// Builds the model from generated bytes, fills the pose table and places the figures, all before
// timing starts. Both the engine's pass and the Eigen pass construct one, so they work on the same
// figures and write to a buffer of the same size.
struct FigureScene {
    FigureScene() {
        std::vector<uint8_t> bytes = datagen::buildModelFile(datagen::figureModelFile(false));
        resource = new rModel;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        resource->load(&stream);
        joints = resource->getJointNum();
        // The fixed seed gives every FigureScene the same poses, which keeps the two benchmarks
        // comparable from run to run.
        std::mt19937 rng(7);
        std::normal_distribution<float> n(0.0f, 1.0f);
        poses.resize(size_t(kPoses) * joints);
        for (uint32_t p = 0; p < kPoses; ++p) {
            for (uint32_t j = 0; j < joints; ++j) {
                JxVector4 q = {n(rng) * 0.2f, n(rng) * 0.2f, n(rng) * 0.2f, 1.0f};
                // With w at 1 before scaling, the length is at least 1, so the division cannot hit
                // zero. For example (0.2, 0, 0, 1) has length about 1.02 and becomes about (0.196,
                // 0, 0, 0.981).
                const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
                q = {q.x / l, q.y / l, q.z / l, q.w / l};
                const rModel::JointInfo& info = resource->getJointInfo(j);
                // Only rotations differ between poses; each joint keeps the offset from its model
                // record, so bone lengths stay fixed. The table is laid out pose by pose, with
                // `joints` entries in each.
                poses[size_t(p) * joints + j] = {q, {info.mOffset[0], info.mOffset[1], info.mOffset[2], 0.0f}};
            }
        }
        for (uint32_t f = 0; f < kFigures; ++f) {
            models.push_back(std::make_unique<uModel>());
            uModel& m = *models.back();
            m.setModelResource(resource);
            // A grid of 20 columns and 10 rows, 80 units apart: figure 45 is in column 5, row 2,
            // at (400, 0, 160).
            m.mPos = {float(f % 20) * 80.0f, 0.0f, float(f / 20) * 80.0f, 0.0f};
            m.updateLocalMatrix();
            m.updateTransform(uModel::kTransformUnitOnly);
        }
        // Gives up the constructor's own reference. `resource` is still read after this, by the
        // Eigen benchmark, so it relies on the models keeping the resource alive.
        resource->release();
        store.resize(size_t(kFigures) * joints * 12);
    }
    // Each figure runs one pose ahead of the one before it: in frame 63, figure 0 takes pose 63
    // and figure 1 wraps to pose 0. Figures 64 apart share a pose. Because 64 divides 2^32, a
    // wrapping frame counter does not break the sequence.
    const JointPose& pose(uint32_t frame, uint32_t figure, uint32_t joint) const {
        return poses[size_t((frame + figure) % kPoses) * joints + joint];
    }

    // Declared first, so it exists before the constructor body creates and loads the resource, and
    // it is destroyed last, after the models.
    sResource manager;
    rModel* resource = nullptr;
    uint32_t joints = 0;
    std::vector<JointPose> poses;
    std::vector<std::unique_ptr<uModel>> models;
    // Twelve floats for each joint of each figure, one block per figure, reused by every
    // iteration.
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
            // Runs after the loop above has written every joint of the figure, since a joint's
            // world matrix depends on its ancestors' poses as well as its own.
            m.updateJointWorldMatrices(m.getJointOrder(), m.getJointNum(), 0);
            m.writeSkinMatrices(out);
            out += 12 * scene.joints;
        }
        // Together with the clobber below, this makes the compiler treat the buffer as read, so it
        // cannot drop the matrix writes as dead work.
        benchmark::DoNotOptimize(scene.store.data());
        benchmark::ClobberMemory();
        ++frame;
    }
    // One item is one figure, so the reported rate is figures per second and compares directly
    // with the Eigen row.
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
            // Swapping the indices transposes the engine's row-vector matrix into Eigen's
            // column-vector form: the translation in b.m[3][0..2] lands in m(0..2, 3).
            for (int c = 0; c < 4; ++c) m(c, r) = b.m[r][c];
        }
        inverseBind[j].matrix() = m;
        parent[j] = scene.resource->getJointInfo(j).mParent;
    }
    for (uint32_t f = 0; f < kFigures; ++f) {
        unit[f] = Eigen::Affine3f::Identity();
        // The unit matrices carry only the grid position, matching the models, which are placed
        // without a rotation and at height 0.
        unit[f].translation() = Eigen::Vector3f(scene.models[f]->mPos.x, 0.0f, scene.models[f]->mPos.z);
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        float* out = scene.store.data();
        for (uint32_t f = 0; f < kFigures; ++f) {
            // Joints are composed in index order, so a parent must have a lower index than its
            // children. `world` is shared by all figures, and a child visited too early would pick
            // up the previous figure's parent matrix.
            for (uint32_t j = 0; j < J; ++j) {
                const JointPose& p = scene.pose(frame, f, j);
                Eigen::Affine3f local = Eigen::Translation3f(p.t.x, p.t.y, p.t.z) *
                                        Eigen::Quaternionf(p.q.w, p.q.x, p.q.y, p.q.z) *
                                        Eigen::Scaling(1.0f, 1.0f, 1.0f);
                // A parent of 255 marks a root joint, which hangs from the figure's own unit
                // matrix instead of another joint.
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

// The software device's model vertex programs over one batch of figure-like vertices: the
// rigid transform against skinning with 1, 2 and 4 weights (argument 0, 1, 2, 4). Each
// iteration reads another of 64 sets of joint matrices, as each frame poses the figure anew.
void BM_ModelVertexPrograms(benchmark::State& state) {
    constexpr uint32_t kVertices = 4096, kSets = 64, kJoints = 24;
    const uint32_t weights = uint32_t(state.range(0));
    // Any argument other than 0, 1 or 2 selects the four-weight program.
    const std::string_view name = weights == 0   ? gpu::kModelRigidVS
                                  : weights == 1 ? gpu::kModelSkin1VS
                                  : weights == 2 ? gpu::kModelSkin2VS
                                                 : gpu::kModelSkin4VS;
    const gpu::VertexProgram* program = nullptr;
    for (const gpu::BuiltinProgram& p : gpu::modelPrograms())
        if (p.name == name && p.vertex) program = p.vertex();
    if (!program) {
        state.SkipWithError("no such program");
        return;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Four input rows of four floats per vertex: two random rows, then the joint indices and the
    // weights. All programs get the same rows, whatever number of weights they use.
    std::vector<std::array<float[4], 4>> inputs(kVertices);
    std::vector<const float(*)[4]> rows(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i) {
        auto& v = inputs[i];
        for (int k = 0; k < 4; ++k) v[0][k] = unit(rng);
        for (int k = 0; k < 4; ++k) v[1][k] = unit(rng);
        // Joint indices are passed as floats, whole numbers from 0 to 23, so they stay within the
        // matrices filled in below.
        for (int k = 0; k < 4; ++k) v[2][k] = float(rng() % kJoints);
        // Each weight takes a random share of what the earlier ones left, and the fourth takes the
        // rest, so they sum to 1 up to rounding. Draws of 0.5, 0.5 and 0.5 give 0.5, 0.25, 0.125
        // and 0.125.
        const float a = unit(rng), b = unit(rng) * (1.0f - a), c = unit(rng) * (1.0f - a - b);
        v[3][0] = a;
        v[3][1] = b;
        v[3][2] = c;
        v[3][3] = 1.0f - a - b - c;
        // Points into `inputs`, which was sized up front and must not be resized afterwards, or
        // these row pointers would dangle.
        rows[i] = v.data();
    }
    // Per set: the camera (c0-c3), world rows (c4-c6), volume (c7), then the joints' rows.
    std::vector<std::array<float[4], gpu::kVertexConstantRegisters>> sets(kSets);
    for (auto& c : sets) {
        for (auto& r : c)
            for (float& x : r) x = 0.0f;
        for (int k = 0; k < 4; ++k) c[k][k] = 1.0f;
        for (int k = 0; k < 3; ++k) {
            c[4 + k][k] = 1.0f;
            // The fourth component of each row is its translation, here a random shift from 0 to 1
            // on each axis.
            c[4 + k][3] = unit(rng);
        }
        c[gpu::kModelVolumeRegister][3] = 100.0f;
        for (uint32_t j = 0; j < kJoints; ++j)
            for (int k = 0; k < 3; ++k) {
                // Each joint takes three consecutive registers, so row 1 of joint 2 is 7 registers
                // past the first. All 72 must fit below kVertexConstantRegisters.
                float* r = c[gpu::kSkinMatrixRegister + 3 * j + k];
                // An identity row with up to 0.05 of noise either way in each element, so the sets
                // differ while vertices stay near their input positions.
                for (int q = 0; q < 4; ++q) r[q] = (q == k ? 1.0f : 0.0f) + 0.1f * (unit(rng) - 0.5f);
            }
    }
    std::vector<gpu::VertexOutput> out(kVertices);
    uint32_t frame = 0;
    for (auto _ : state) {
        const gpu::ProgramContext ctx{sets[frame % kSets].data(), nullptr, nullptr, nullptr};
        program->run(ctx, rows.data(), kVertices, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ++frame;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_ModelVertexPrograms)->Arg(0)->Arg(1)->Arg(2)->Arg(4);

// The figure drawn whole on the software device, 640 x 360 at near detail, lit by a sun: skinned
// (argument 1: `uModel`, posed anew every frame by four pose constraints over joints of 1, 2
// and 4 weights) against the same boxes drawn rigid (argument 0: the rigid twin of the figure,
// a `uBaseModel` in the bind pose). Both turn a little every frame. Argument 2 draws the same
// frame without the figure: the rest of the frame's cost, to subtract. Each iteration records, plays and presents one frame; the
// counter `covered` is the share of the screen the figure covers, so the two rows draw alike.
void BM_FigureDrawWhole(benchmark::State& state) {
    constexpr uint32_t kW = 640, kH = 360;
    const bool skinned = state.range(0) == 1;
    const bool empty = state.range(0) == 2;
    datagen::test::DefaultDataEngine engine;
    std::string error;
    if (!engine.startScreen(kW, kH, &error, {&datagen::generateModelData, &datagen::generateRigidFigureData})) {
        state.SkipWithError(error.c_str());
        return;
    }
    cResource* resource = engine.resources().getResource(
        &rModel::DTI, skinned ? datagen::kFigureModelPath : datagen::kFigureRigidModelPath, 1);
    if (!resource || !resource->isLoaded() || !resource->isGood()) {
        state.SkipWithError("no figure");
        // From here on the function owns a reference to the resource, so every early return has to
        // release it, as the normal end does.
        if (resource) resource->release();
        return;
    }
    // The figure's own materials, or the frame would be timed without them.
    const rMaterial* materials = static_cast<rModel*>(resource)->getMaterialResource();
    if (!materials || !materials->isLoaded() || !materials->isGood()) {
        state.SkipWithError("the figure's materials did not load");
        resource->release();
        return;
    }
    sScene scene(sScene::kDefaultCapacity);
    std::unique_ptr<uBaseModel> unit = skinned ? std::make_unique<uModel>() : std::make_unique<uBaseModel>();
    unit->setModelResource(static_cast<rModel*>(resource));
    unit->setLODType(1);
    unit->setVFCullLevel(0);
    std::vector<std::unique_ptr<uPoseConstraint>> poses;
    constexpr int32_t kPosedJoints[4] = {11, 13, 1, 40};
    if (skinned)
        for (int32_t no : kPosedJoints) {
            poses.push_back(std::make_unique<uPoseConstraint>());
            // The cast holds because `skinned` is also what made the unit a uModel above.
            poses.back()->setModel(static_cast<uModel*>(unit.get()));
            poses.back()->mJointNo = no;
        }
    uInfiniteLight sun;
    sun.mDir = {-0.5f, 0.6f, 0.62f, 0.0f};
    sun.mColor = {1.0f, 0.97f, 0.9f, 0.0f};
    sun.move();
    sun.moveLate();
    JxMatrix44 view, proj;
    setLookAtRH(view, JxVector3{50.0f, 110.0f, 300.0f, 0}, JxVector3{0.0f, 90.0f, 0.0f, 0}, JxVector3{0, 1, 0, 0});
    setPerspectiveFovRH(proj, 20.0f, 8000.0f, 0.70f, float(kW) / float(kH));
    const float clear[4] = {0.55f, 0.66f, 0.8f, 1.0f};
    uint32_t frame = 0;
    auto drawOne = [&] {
        // One full swing takes 64 frames. At frame 16 the phase is a quarter turn, so the figure
        // is turned by its full 0.3 while every bend passes through zero; at frame 0 it is the
        // other way round.
        const float phase = float(frame % 64) * (6.2831853f / 64.0f);
        unit->setAngle(JxVector3{0.0f, 0.3f * std::sin(phase), 0.0f, 0.0f});
        unit->updateLocalMatrix();
        unit->updateWorldMatrix();
        if (skinned) {
            const float bend[4] = {1.3f, 0.8f, 0.35f, -0.6f};
            for (size_t i = 0; i < poses.size(); ++i) {
                // Index i pairs bend[i] with kPosedJoints[i]: joint 11 bends about z by up to 1.3,
                // and joints 13, 1 and 40 about x by up to 0.8, 0.35 and -0.6.
                poses[i]->mAngle = {i == 1 || i == 2 || i == 3 ? bend[i] * std::cos(phase) : 0.0f, 0.0f,
                                    i == 0 ? bend[i] * std::cos(phase) : 0.0f, 0.0f};
                poses[i]->update();
            }
        }
        scene.beginFrame();
        scene.switchFrame();
        unit->move();
        engine.frame([&](cDraw& d) {
            d.beginScene(engine.render().getPrimaryScene(), 1, "Models");
            d.setScenePass(21, true);
            d.setPassKind(0x1);
            d.setViewNumber(0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 8000.0f);
            d.clear(31, clear, 1.0f, 0);
            lit_mesh::writeAmbientBlock(d, nullptr, JxVector3{0.28f, 0.28f, 0.32f, 0.0f});
            sun.apply(&d, 0, false);
            // Argument 2 still loads, turns and moves the rigid unit; only its draw is left out,
            // so subtracting that row isolates the cost of drawing.
            if (!empty) unit->draw(&d);
            d.endScene();
        });
        ++frame;
    };
    for (auto _ : state) drawOne();
    uint32_t w = 0, h = 0;
    const std::vector<gpu::Rgba8> pixels = engine.frontBuffer(&w, &h);
    size_t covered = 0;
    // The first pixel stands for the background, so the figure must not reach that corner of the
    // picture.
    const gpu::Rgba8 back = pixels.empty() ? gpu::Rgba8{} : pixels[0];
    // A pixel counts when its three channel differences add up to more than 24: differences of 10,
    // 8 and 6 do not count, 10, 8 and 7 do.
    for (const gpu::Rgba8& c : pixels)
        covered += std::abs(int(c.r) - int(back.r)) + std::abs(int(c.g) - int(back.g)) + std::abs(int(c.b) - int(back.b)) > 24;
    // When the variable is set, its value is the path prefix for a binary PPM of the last frame.
    // This runs after the timed loop, so it does not affect the measurement.
    if (const char* dump = std::getenv("JX_BENCH_DUMP")) {
        if (std::FILE* f = std::fopen((std::string(dump) + (skinned ? "_skinned.ppm" : "_rigid.ppm")).c_str(), "wb")) {
            std::fprintf(f, "P6 %u %u 255\n", w, h);
            for (const gpu::Rgba8& c : pixels) {
                const uint8_t rgb[3] = {c.r, c.g, c.b};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    state.counters["covered"] = pixels.empty() ? 0.0 : double(covered) / double(pixels.size());
    // The constraints hold a raw pointer to the unit, so they go first, then the unit, and last
    // the reference to the resource it draws.
    poses.clear();
    unit.reset();
    resource->release();
}
BENCHMARK(BM_FigureDrawWhole)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
