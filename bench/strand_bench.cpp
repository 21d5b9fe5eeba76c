// Cloth strands against Bullet's soft body on the same grids: 64 cloths of 16 columns x 12 points
// stepped one frame each (anchors moved, every column solved once), against 64 btSoftBody patches
// of 16 x 12 nodes, top row pinned, one position iteration (predict, solve, integrate). Items/s
// count grid points stepped, so the two rows compare per point.
//
// The machine may be shared: run with --benchmark_repetitions=8 and compare the "_min" rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/particle_quad_kind.h"
#include "engine/effect/particle_strand.h"

#if JX_HAVE_BULLET
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#endif

namespace {

// Steps two sets of 64 hanging cloths, laid out 8 by 8, and reports throughput per grid point. The
// strand side keeps its cloths in one aligned block, and each frame moves a cloth's anchors and
// then steps it. The Bullet side drives its soft bodies directly, without a dynamics world. Setup
// stays outside the timed loops, and one iteration on either side counts 64 * 16 * 12 = 12288
// points.
constexpr uint32_t kCloths = 64;
constexpr uint32_t kColumns = 16;
constexpr uint32_t kRows = 12;
constexpr float kWidth = 3.0f;
constexpr float kHeight = 2.2f;

JxVector3 vec(float x, float y, float z) { return {x, y, z, 0.0f}; }

// A strand parameter record: hanging along -Y under a small acceleration.
StrandParams clothParams() {
    StrandParams p;
    // Fields not assigned below stay zero.
    std::memset(&p, 0, sizeof(p));
    p.flags = StrandParams::kForce;
    p.warmUpSteps = 4;
    p.directionWord = 3;
    p.length[0] = kHeight;
    p.accel[0] = 0.01f;
    p.retention[0] = 0.95f;
    p.stiffness[0] = 0.3f;
    p.forceScale[0] = 1.0f;
    p.forceFalloff[0] = 0.5f;
    p.elasticMaxFactor = 1.0f;
    p.growthDecay = 1.0f;
    return p;
}

struct ClothSet {
    particletest::QuadTestGenerator generator;
    StrandParams params = clothParams();
    std::vector<uint8_t> memory;
    uint32_t stride;
    ClothAnchorLine line{vec(-kWidth / 2, 0, 0), vec(kWidth / 2, 0, 0), vec(1, 0, 0), vec(0, 0, 0.2f)};

    ClothSet() {
        // Rounds the size up to a multiple of 16 so that every cloth is aligned once the first is:
        // 1000 bytes become 1015 & ~15 = 1008.
        stride = (Strand::clothBytes(kColumns, kRows) + 15) & ~15u;
        // The 16 spare bytes leave room for the shift of up to 15 that cloth() applies. Resizing
        // this vector later could move the block and leave strand pointers dangling.
        memory.assign(size_t(stride) * kCloths + 16, 0);
        generator.mForce = vec(0.004f, 0.0f, 0.002f);
        for (uint32_t c = 0; c < kCloths; ++c) {
            Strand* s = cloth(c);
            // The number of points per column goes in through the flags; setUpCloth below is given
            // only the column count.
            s->flags = Strand::makeFlags(STRAND_CLOTH, kRows, 0);
            s->setUpCloth(kColumns, 0.4f, 3, 0.2f, 1);
            s->placeClothAnchors(anchorAt(c, 0), line);
            generator.initStrand(s, &params, vec(0, 0, 0), vec(0, 0, 1), 0);
        }
    }
    // Finds the first 16-byte boundary in the block: an address with remainder 8 is shifted by 8,
    // and the outer % 16 turns a shift of 16 into 0 when it is already aligned. The index is not
    // checked and must be below kCloths.
    Strand* cloth(uint32_t c) {
        uint8_t* base = memory.data() + ((16 - reinterpret_cast<uintptr_t>(memory.data()) % 16) % 16);
        return reinterpret_cast<Strand*>(base + size_t(c) * stride);
    }
    // Cloth 10 sits at x = 8, z = 4. The sway is at most 0.3 along x, repeats after about 126
    // frames and is zero at frame 0, where the constructor places the anchors.
    static JxVector3 anchorAt(uint32_t c, uint32_t frame) {
        return vec(float(c % 8) * 4.0f + 0.3f * std::sin(0.05f * float(frame)), 0.0f, float(c / 8) * 4.0f);
    }
    void step(uint32_t frame) {
        for (uint32_t c = 0; c < kCloths; ++c) {
            Strand* s = cloth(c);
            // Anchors move first, so the step works with this frame's position.
            s->moveClothAnchors(anchorAt(c, frame), line, false);
            generator.stepStrand(s, &params, vec(0, 0, 0), vec(0, 0, 1), 0);
        }
    }
};

void BM_ClothStrands(benchmark::State& state) {
    ClothSet set;
    uint32_t frame = 0;
    for (auto _ : state) {
        // Pre-increment, since frame 0 is the pose from setup.
        set.step(++frame);
        benchmark::DoNotOptimize(set.cloth(0)->columnPositions(kColumns - 1)[kRows - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCloths * kColumns * kRows);
}
BENCHMARK(BM_ClothStrands);

#if JX_HAVE_BULLET
void BM_BulletSoftBodyPatches(benchmark::State& state) {
    // Declared before bodies because they refer to it: locals are destroyed in reverse order, so
    // it outlives them.
    btSoftBodyWorldInfo info;
    info.m_gravity = btVector3(0.0f, -0.6f, 0.0f);
    info.m_sparsesdf.Initialize();
    std::vector<std::unique_ptr<btSoftBody>> bodies;
    for (uint32_t c = 0; c < kCloths; ++c) {
        const btVector3 o(float(c % 8) * 4.0f, 0.0f, float(c / 8) * 4.0f);
        btSoftBody* body = btSoftBodyHelpers::CreatePatch(
            info, o + btVector3(-kWidth / 2, 0, 0), o + btVector3(kWidth / 2, 0, 0),
            o + btVector3(-kWidth / 2, -kHeight, 0), o + btVector3(kWidth / 2, -kHeight, 0), kColumns, kRows, 0,
            false);
        // One position pass, with the velocity, drift and cluster passes off, to match the single
        // solve of a strand column.
        body->m_cfg.piterations = 1;
        body->m_cfg.viterations = 0;
        body->m_cfg.diterations = 0;
        body->m_cfg.citerations = 0;
        body->m_cfg.kDP = 0.05f;
        body->setTotalMass(1.0f);
        // Zero mass pins a node. Nodes are numbered row by row from the first two corners, so 0 to
        // 15 are the top row. The total mass is spread over all 192 nodes before this, so pinning
        // leaves the other masses as they were.
        for (uint32_t i = 0; i < kColumns; ++i) body->setMass(int(i), 0.0f);  // the top row
        bodies.emplace_back(body);
    }
    const btScalar dt = 1.0f / 60.0f;
    for (auto _ : state) {
        for (auto& b : bodies) {
            b->predictMotion(dt);
            b->solveConstraints();
            b->integrateMotion();
        }
        // Node 191, the last of the bottom row, is the counterpart of the strand point read above.
        benchmark::DoNotOptimize(bodies[0]->m_nodes[kColumns * kRows - 1].m_x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCloths * kColumns * kRows);
}
BENCHMARK(BM_BulletSoftBodyPatches);
#endif

}  // namespace

BENCHMARK_MAIN();
