// Whole-effect properties: pool and value invariants over long runs of random valid effects,
// the same states at shared effect times whatever the frame rate, and replay from one seed.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "engine/effect/effect2d_random_effect.h"
#include "engine/effect/effect2d_test_support.h"

namespace {

using effect2dtest::World;
using Generator = uEffect2D::Generator;
using Particle2D = uEffect2D::Particle;

// The first broken invariant of a generator, or empty.
std::string checkGenerator(const Generator& g) {
    // Both counters double as loop guards: a list with a cycle would never reach null, so the walk
    // gives up as soon as it has seen more particles than the pool can hold.
    uint32_t live = 0, free = 0;
    for (const Particle2D* p = g.firstLive(); p; p = g.nextOf(p)) {
        if (++live > g.capacity) return "live list loops";
        if (!p->isLive()) return "live list holds a free particle";
        for (const auto& copy : p->pos)
            if (!std::isfinite(copy[0]) || !std::isfinite(copy[1])) return "position not finite";
        // Alpha is held times 256. A curve's top value of 127 is stored as 32512, just under the
        // 32768 allowed here.
        for (const int32_t a : p->alpha)
            if (a < 0 || a > 128 * 256) return "alpha out of range";
        // Curves may overshoot 1 between keys; a factor is never negative or NaN.
        if (!(p->fadeFactor >= 0.0f && std::isfinite(p->fadeFactor))) return "fade factor out of range";
        // The shape kind decides which type lies in the particle's kind data, so it must be tested
        // before either view is taken.
        if (g.shapeKind == 4) {
            // Models: turn, scale and the texture scroll's copies.
            const auto& m = g.kindData<uEffect2D::ModelData>(const_cast<Particle2D*>(p));
            // c runs over the two copies. The fourth component is checked too: it carries the size
            // in scale and 0 in rotation.
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < 4; ++i)
                    if (!std::isfinite(m.rotation[c][i]) || !std::isfinite(m.scale[c][i]))
                        return "model turn not finite";
            if (m.extraOffset) {
                const float* uv = g.chainRecord(const_cast<Particle2D*>(p));
                // Written as a negated comparison so that NaN, for which every comparison is
                // false, fails as well.
                for (uint32_t i = 0; i < 4; ++i)
                    if (!(std::fabs(uv[i]) <= 4.0f)) return "texture scroll out of range";
            }
        } else if (g.shapeOffset) {
            const auto& c = g.kindData<uEffect2D::ChainColors>(const_cast<Particle2D*>(p));
            const float* pts = g.chainRecord(const_cast<Particle2D*>(p));
            // The record begins with two copies of count points of two floats each, so 3 points
            // give 12 floats. The mode's own fields behind them are not looked at.
            for (uint32_t i = 0; i < 4u * c.count; ++i)
                if (!std::isfinite(pts[i])) return "chain point not finite";
        }
    }
    for (const Particle2D* p = g.particle(g.freeHead); p; p = g.nextOf(p)) {
        if (++free > g.capacity) return "free list loops";
        if (p->isLive()) return "free list holds a live particle";
    }
    if (live != g.liveCount) return "live count differs from the live list";
    // Together with the live flag checks above, this shows that no particle has dropped out of
    // both lists: with a capacity of 8 and 5 live, exactly 3 must be free.
    if (live + free != g.capacity) return "live + free differs from the capacity";
    return "";
}

TEST(Effect2DInvariants, RandomEffectsKeepPoolsAndValuesSoundOverTenThousandSteps) {
    World world;
    uint32_t steps = 0, effects = 0, bornMax = 0;
    // Each seed gives one effect of at most 500 frames, so 10000 steps take 20 seeds, which is the
    // count expected at the end.
    for (uint32_t seed = 1; steps < 10000; ++seed, ++effects) {
        rEffect2D* r = world.load(effect2dtest::randomEffect(seed).build());
        ASSERT_NE(r, nullptr) << seed;
        {
            // The unit lives in its own scope so that it is destroyed before the resource it uses
            // is released.
            uEffect2D unit;
            unit.setState(cUnit::kStateActive);
            unit.setResource(r);
            ASSERT_TRUE(unit.isSetUp()) << seed;
            for (uint32_t f = 0; f < 500 && steps < 10000; ++f, ++steps) {
                effect2dtest::frame(unit);
                // An effect may finish before its 500 frames are over. It is started again so that
                // the remaining frames still exercise births and deaths, and the checks below then
                // also cover the state just after a restart.
                if (unit.getState() != cUnit::kStateActive) {
                    unit.setState(cUnit::kStateActive);
                    unit.restart();
                }
                for (uint32_t i = 0; i < unit.mGeneratorNum; ++i) {
                    const Generator& g = *unit.getGenerator(i);
                    const std::string broken = checkGenerator(g);
                    ASSERT_EQ(broken, "") << "seed " << seed << " frame " << f << " generator " << i;
                    bornMax = std::max<uint32_t>(bornMax, g.liveCount);
                }
            }
        }
        r->release();
    }
    EXPECT_GE(effects, 20u);
    EXPECT_GT(bornMax, 10u);  // the runs did fill pools
}

// Hashes of the unit's particles by effect time (mTimer) over `frames` frames at `hz`.
std::map<uint32_t, uint64_t> hashesAt(float hz, uint32_t frames, const std::vector<uint8_t>& image) {
    // A failed load gives an empty map, which callers must rule out before they use its first
    // entry. When two frames end on the same effect time, the later hash replaces the earlier.
    World world;
    world.effects().mEffectFps = hz;
    world.effects().mEffectFpsEnable = true;
    rEffect2D* r = world.load(image);
    std::map<uint32_t, uint64_t> out;
    if (!r) return out;
    {
        uEffect2D unit;
        unit.setState(cUnit::kStateActive);
        unit.setResource(r);
        for (uint32_t f = 0; f < frames; ++f) {
            effect2dtest::frame(unit);
            out[unit.mTimer] = effect2dtest::stateHash(unit);
        }
    }
    r->release();
    return out;
}

TEST(Effect2DInvariants, SameStatesAtSharedEffectTimesAtThirtySixtyAndOneFortyFourHertz) {
    for (uint32_t seed : {3u, 11u, 27u}) {
        const std::vector<uint8_t> image = effect2dtest::randomEffect(seed).build();
        // The frame counts cover the same four seconds at each rate: 120 / 30, 240 / 60 and 576 /
        // 144.
        const auto at30 = hashesAt(30.0f, 120, image);
        const auto at60 = hashesAt(60.0f, 240, image);
        const auto at144 = hashesAt(144.0f, 576, image);
        ASSERT_GE(at60.size(), 200u);
        uint32_t shared = 0;
        for (const auto& [time, hash] : at30) {
            const auto a = at60.find(time), b = at144.find(time);
            // The rates do not land on all the same times, so unmatched ones are skipped; the
            // minimum of 40 shared times below keeps the comparison from passing with nothing
            // compared.
            if (a == at60.end() || b == at144.end()) continue;
            ++shared;
            EXPECT_EQ(hash, a->second) << "seed " << seed << " time " << time;
            EXPECT_EQ(hash, b->second) << "seed " << seed << " time " << time;
        }
        EXPECT_GE(shared, 40u) << seed;
        // The effect does change over time: not every hash is the same.
        EXPECT_NE(at60.begin()->second, at60.rbegin()->second) << seed;
    }
}

TEST(Effect2DInvariants, OneSeedReplaysIdentically) {
    Effect2DBuilder b = effect2dtest::randomEffect(5);
    for (auto& e : b.entries) e.emission.u32(0x0c, 0xffffffff);  // random start cursors
    const std::vector<uint8_t> image = b.build();
    auto run = [&](uint32_t seed) {
        // A new world for each run keeps random state from leaking from one run to the next, which
        // leaves the seed as the single difference.
        World world;
        world.effects().setEventRandomSeed(seed);
        rEffect2D* r = world.load(image);
        std::vector<uint64_t> hashes;
        {
            uEffect2D unit;
            unit.setState(cUnit::kStateActive);
            unit.setControl(uEffect2D::kEventMode, true);
            unit.setResource(r);
            for (uint32_t f = 0; f < 200; ++f) {
                effect2dtest::frame(unit);
                hashes.push_back(effect2dtest::stateHash(unit));
            }
        }
        r->release();
        return hashes;
    };
    // The third run shows that the seed matters at all; without it, an effect that drew no random
    // numbers would pass the replay check.
    const auto first = run(77), second = run(77), other = run(78);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

}  // namespace
