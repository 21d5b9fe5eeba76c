// The chain-simulation job: its kinds against the full run's stages, the shape copies and what
// finish frees, the flags, the owner's generator, runs spread over threads, the block check,
// and the type records of the work-object base and the joint animator.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/model/chain/chain_sim_job.h"
#include "engine/model/chain/chain_sim_test_support.h"
#include "engine/model/chain/joint_animator.h"

namespace {

using chain_test::ChainBlocks;

// Sets the kind before anything else and leaves it alone until finish, because finish goes by
// mKind as it stands when called to decide whether shape copies are freed. Chain data stays in the
// bound blocks, so repeated calls carry a simulation on from where the last one ended.
void runJob(cChainJob& job, uint32_t kind) {
    job.mKind = kind;
    job.reset();
    job.run();
    job.finish();
}

// Compares raw bytes, not float values, so +0 against -0 counts as a difference. The size
// assertion leaves only this helper when it fails and the calling test runs on. The result
// vectors' sizes are not compared: b needs at least as many records as a.
void expectSameBlocks(const ChainBlocks& a, const ChainBlocks& b, const char* what) {
    ASSERT_EQ(a.states.size(), b.states.size());
    for (size_t i = 0; i < a.states.size(); ++i) {
        EXPECT_TRUE(chain_test::sameBytes(&a.states[i], &b.states[i], sizeof(ChainNodeState))) << what << " state " << i;
    }
    for (size_t i = 0; i < a.result.size(); ++i) {
        EXPECT_TRUE(chain_test::sameBytes(&a.result[i], &b.result[i], sizeof(ChainJointRecord))) << what << " result " << i;
    }
}

// [SECTION] Kinds

// One full run (kind 4) against its stages run as kinds 0-3 with the integration, damping and
// collider motion between them, over random chains with moving colliders of every kind.
TEST(ChainJobKinds, StagesAddUpToTheFullRun) {
    // The node count is 3 + seed % 6 (3 to 8) and the collider count seed % 5 (0 to 4). Seed 5
    // gives 8 nodes and no collider, seed 12 gives 3 nodes and 2 colliders.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        ChainBlocks full;
        chain_test::randomChain(full, 3 + seed % 6, seed, seed % 5);
        ChainBlocks staged = full;
        // Colliders refer to their shapes by pointer, so the copied set has to be pointed at its
        // own shape blocks before it is used on its own.
        staged.relinkShapes();
        // Two generators from one seed: the full run and the hand-made damping must draw the same
        // numbers in the same order for the velocities to agree.
        JxRandom gFull(seed), gStaged(seed);
        cChainJob a;
        full.bind(a);
        a.setRandom(&gFull);
        a.mMoveColliders = 1;
        a.mCollision = 1;
        cChainJob b;
        staged.bind(b);
        // mMoveColliders stays unset here because the loop below moves the staged colliders
        // itself.
        b.mCollision = 1;
        for (int frame = 0; frame < 3; ++frame) {
            runJob(a, cChainJob::kSimulate);
            const ChainStepBlocks v = staged.blocks();
            const float dt = staged.settings.mStepTime * staged.header().mTimeScale;
            const uint32_t n = staged.header().mNodeNum;
            // One sub-step holds as many iterations as there are nodes, so the frame time is
            // divided by mSolve * n. With dt 0.02, 4 sub-steps and 5 nodes, h is 0.02 / 20 =
            // 0.001; a product of 0 gives h 0.
            const float h = chainIterationTime(dt, staged.settings.mSolve, n);
            for (uint32_t s = 0; s < staged.settings.mSolve; ++s) {
                // Colliders advance once per sub-step, outside the iteration loop. Moving them in
                // every iteration would carry them n times too far.
                chainMoveColliders(staged.colliders.data(), uint32_t(staged.colliders.size()));
                // k only counts iterations and is not a node index: every stage below passes over
                // the whole chain.
                for (uint32_t k = 0; k < n; ++k) {
                    runJob(b, cChainJob::kForce);
                    runJob(b, cChainJob::kCollide);
                    runJob(b, cChainJob::kLimit);
                    // Integration comes last because the collision may take friction out of the
                    // force and the angle limit may remove the part working against its
                    // correction. Integrating earlier would use the untrimmed force.
                    chainIntegrate(v, h);
                }
            }
            // Damping runs once per frame with the whole dt, not with h. A null generator selects
            // the plain air resistance, which draws nothing, so gStaged advances only when the
            // flag is set.
            chainDamp(v, dt, staged.settings.mRandomDumpingFlag ? &gStaged : nullptr);
            // Write-back follows the last sub-step, since it builds the joint matrices and node
            // frames from the final positions. Those frames are what the next frame's bend forces
            // and limits start from.
            runJob(b, cChainJob::kWriteBack);
            expectSameBlocks(full, staged, "frame");
            for (size_t k = 0; k < full.colliders.size(); ++k) {
                EXPECT_TRUE(chain_test::sameBytes(&full.colliders[k], &staged.colliders[k], 288)) << "collider " << k;
            }
        }
        EXPECT_EQ(a.getShapeCopyBlocks(), 0u);
        EXPECT_EQ(b.getShapeCopyBlocks(), 0u);
    }
}

// Kind 4 is the full run, so 5 is the first value past the known kinds, and 0xffffffff covers the
// far end. Collision is switched on so that a stray fetch of shapes would show in the block count.
TEST(ChainJobKinds, OtherKindsDoNothingAndFreeNothing) {
    ChainBlocks c;
    chain_test::randomChain(c, 5, 3, 3);
    const ChainBlocks before = c;
    cChainJob job;
    c.bind(job);
    job.mCollision = 1;
    for (uint32_t kind : {5u, 17u, 0xffffffffu}) {
        runJob(job, kind);
        EXPECT_EQ(job.getShapeCopyBlocks(), 0u);
        expectSameBlocks(c, before, "other kind");
    }
}

TEST(ChainJobKinds, ShapeCopiesLiveFromFetchToFinish) {
    ChainBlocks c;
    chain_test::randomChain(c, 4, 4, 4);
    cChainJob job;
    c.bind(job);
    // The steps are called one by one instead of through runJob, because the copies exist only
    // between run and finish.
    job.mKind = cChainJob::kCollide;
    job.reset();
    job.run();
    // A hard assertion, since the loop below reads through this array.
    ASSERT_NE(job.mppShapeCopies, nullptr);
    EXPECT_EQ(job.getShapeCopyBlocks(), 5u) << "the pointer array and one copy per collider";
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_NE(job.mppShapeCopies[k], c.colliders[k].mpShape) << "a private copy";
        // The size to compare depends on the shape kind, as the kinds have blocks of different
        // layouts.
        EXPECT_TRUE(chain_test::sameBytes(job.mppShapeCopies[k], c.colliders[k].mpShape,
                                          chainShapeBlockSize(c.colliders[k].mShapeKind)));
    }
    job.finish();
    EXPECT_EQ(job.getShapeCopyBlocks(), 0u);
    EXPECT_EQ(job.mppShapeCopies, nullptr);
    // No colliders: nothing fetched, nothing freed.
    ChainBlocks none;
    chain_test::randomChain(none, 4, 4, 0);
    // The same job object is bound again, so this also shows that a job which once fetched copies
    // starts clean with a chain that has no colliders.
    none.bind(job);
    for (uint32_t kind : {uint32_t(cChainJob::kCollide), uint32_t(cChainJob::kSimulate)}) {
        job.mKind = kind;
        job.reset();
        job.run();
        EXPECT_EQ(job.mppShapeCopies, nullptr);
        EXPECT_EQ(job.getShapeCopyBlocks(), 0u);
        job.finish();
    }
    // Kinds that fetch nothing free nothing in finish, even with copies left by an earlier run.
    c.bind(job);
    job.mKind = cChainJob::kCollide;
    job.reset();
    job.run();
    // Changing the kind between run and finish leaves the 5 blocks allocated: finish sees kLimit,
    // a kind that fetches nothing. Putting kCollide back lets a second finish release them, so an
    // owner must keep mKind unchanged from run to finish.
    job.mKind = cChainJob::kLimit;
    job.finish();
    EXPECT_EQ(job.getShapeCopyBlocks(), 5u);
    job.mKind = cChainJob::kCollide;
    job.finish();
    EXPECT_EQ(job.getShapeCopyBlocks(), 0u);
}

TEST(ChainJobKinds, CollisionFlagOffIgnoresColliders) {
    ChainBlocks c;
    chain_test::hangingChain(c, 3, 0.5f);
    c.addCollider(kChainShapeSphere);
    auto* s = reinterpret_cast<ChainShapeSphere*>(&c.shapes[0]);
    s->mRadius = 0.4f;
    // Row 3 holds the translation. The centre height of -0.6 is 0.1 from node 1 at -0.5, well
    // within the radius of 0.4, so the node is pushed out.
    c.colliders[0].mMatrix.m[3][1] = -0.6f;  // around node 1
    // A hit copies this value into the job's mLastHitAttr. Being non-zero, it tells a recorded hit
    // from the 0 of a job that tested nothing.
    c.attr.mAttribute = 0x55;
    // Copied after the collider and attribute are set up and before either job runs, so the two
    // sets differ only in the job's collision flag.
    ChainBlocks on = c;
    on.relinkShapes();
    cChainJob off, hit;
    c.bind(off);
    on.bind(hit);
    hit.mCollision = 1;
    runJob(off, cChainJob::kCollide);
    runJob(hit, cChainJob::kCollide);
    EXPECT_EQ(off.mLastHitAttr, 0u);
    EXPECT_EQ(hit.mLastHitAttr, 0x55u);
    // Exact float equality is meant: with collision off nothing may write the position, not even a
    // value rounded back to nearly the same.
    EXPECT_EQ(c.states[1].mPos.y, -0.5f);
    EXPECT_NE(on.states[1].mPos.y, -0.5f);
}

// [SECTION] Random generator and threads

TEST(ChainJobRandom, RandomAirResistanceDrawsFromTheOwnersGenerator) {
    ChainBlocks c;
    chain_test::hangingChain(c, 4, 0.5f);
    c.settings.mRandomDumpingFlag = 1;
    c.settings.mSpeedDump = 1.0f;
    JxRandom owner(7), expect(7);
    // A copy of the shared generator's state, to show later that neither job drew from it.
    const JxRandom sharedBefore = getGlobalRandom();
    cChainJob job;
    c.bind(job);
    job.setRandom(&owner);
    runJob(job, cChainJob::kSimulate);
    // Damping draws once per node per frame, fixed nodes included, whatever the sub-step count.
    // Four nodes and one frame therefore make 4 draws, and equal seeds with equal draw counts
    // leave equal state words.
    for (int i = 0; i < 4; ++i) expect.next();
    EXPECT_EQ(owner.getW(), expect.getW()) << "one draw per node";
    EXPECT_EQ(getGlobalRandom().getW(), sharedBefore.getW());
    // Without one the job draws from its own generator, seeded as the engine's.
    cChainJob own;
    ChainBlocks d;
    chain_test::hangingChain(d, 4, 0.5f);
    d.settings.mRandomDumpingFlag = 1;
    d.bind(own);
    runJob(own, cChainJob::kSimulate);
    JxRandom fresh;
    for (int i = 0; i < 4; ++i) fresh.next();
    EXPECT_EQ(own.getRandom()->getW(), fresh.getW());
    EXPECT_EQ(getGlobalRandom().getW(), sharedBefore.getW());
}

// Many chains, 40 frames each, spread over 1 or 4 threads: the same node bytes.
TEST(ChainJobThreads, SameBytesOnOneOrFourThreads) {
    constexpr uint32_t kChains = 48;
    auto runAll = [&](uint32_t threads) {
        std::vector<ChainBlocks> chains(kChains);
        std::vector<JxRandom> randoms;
        for (uint32_t i = 0; i < kChains; ++i) {
            chain_test::randomChain(chains[i], 4 + i % 8, 1000 + i, i % 5);
            // The generators are all created before a thread starts. Growing the vector later
            // could move them and leave the jobs with dangling pointers.
            randoms.emplace_back(i);
        }
        auto work = [&](uint32_t first) {
            // One job per thread, bound to chain after chain, so state left over from the previous
            // chain would show up as a byte difference.
            cChainJob job;
            job.mCollision = 1;
            job.mMoveColliders = 1;
            // Threads stride through the chains: with 4 threads, thread 1 takes 1, 5, 9 up to 45,
            // twelve in all. No chain or generator is shared between threads, so no lock is
            // needed.
            for (uint32_t i = first; i < kChains; i += threads) {
                chains[i].bind(job);
                job.setRandom(&randoms[i]);
                for (int f = 0; f < 40; ++f) runJob(job, cChainJob::kSimulate);
            }
        };
        std::vector<std::thread> pool;
        for (uint32_t t = 0; t < threads; ++t) pool.emplace_back(work, t);
        // The workers hold references to chains and randoms, so they must be joined before this
        // lambda returns.
        for (auto& t : pool) t.join();
        return chains;
    };
    const std::vector<ChainBlocks> one = runAll(1);
    const std::vector<ChainBlocks> four = runAll(4);
    // A second single-thread run separates the two ways to fail: if it differs as well, the
    // results are not repeatable even without several threads.
    const std::vector<ChainBlocks> again = runAll(1);
    for (uint32_t i = 0; i < kChains; ++i) {
        expectSameBlocks(one[i], four[i], "four threads");
        expectSameBlocks(one[i], again[i], "second run");
    }
    // The chains did move.
    int moved = 0;
    // Guards against an empty success, as chains that stayed still would also match. The start is
    // rebuilt from the same arguments, and 12 bytes cover x, y and z of node 1 without w.
    for (uint32_t i = 0; i < kChains; ++i) {
        ChainBlocks start;
        chain_test::randomChain(start, 4 + i % 8, 1000 + i, i % 5);
        if (!chain_test::sameBytes(&start.states[1].mPos, &one[i].states[1].mPos, 12)) ++moved;
    }
    EXPECT_EQ(moved, int(kChains));
}

// Jobs run side by side (full runs four at a time, their iterations in step and their angle
// limits interleaved) end every frame with the bytes of jobs run one by one: random chains of
// several node and sub-step counts, moving colliders of every kind, random air resistance from
// each owner's generator, a count that leaves a group short, and jobs of other kinds among them
// (run alone in their place).
TEST(ChainJobSideBySide, JobsRunSideBySideGiveEachJobTheBytesOfItsOwnRun) {
    // Jobs 2 and 7 take the force kind, which leaves 9 full runs: two groups of four and one over.
    constexpr uint32_t kJobs = 11;
    auto build = [&](std::vector<ChainBlocks>& chains, std::vector<JxRandom>& randoms) {
        chains.assign(kJobs, ChainBlocks());
        randoms.clear();
        for (uint32_t i = 0; i < kJobs; ++i) {
            // Node counts run from 3 to 11: job 0 has 3, job 1 has 8, job 2 has 4. Most neighbours
            // therefore differ in length, and shorter chains finish their nodes before longer ones
            // in the same group.
            chain_test::randomChain(chains[i], 3 + (i * 5) % 9, 2000 + i, i % 5);
            randoms.emplace_back(100 + i);
        }
    };
    auto kindOf = [](uint32_t i) { return i == 2 || i == 7 ? uint32_t(cChainJob::kForce) : uint32_t(cChainJob::kSimulate); };
    std::vector<ChainBlocks> alone, together;
    std::vector<JxRandom> aloneRandoms, togetherRandoms;
    // Building twice from the same seeds gives two equal sets that own their memory, so no shape
    // pointers need relinking.
    build(alone, aloneRandoms);
    build(together, togetherRandoms);
    // Sized once and not resized afterwards: the pointer list and the index worked out from a
    // job's address both depend on the jobs staying in place.
    std::vector<cChainJob> jobs(kJobs);
    std::vector<cChainJob*> pointers;
    for (uint32_t i = 0; i < kJobs; ++i) {
        jobs[i].mCollision = 1;
        jobs[i].mMoveColliders = 1;
        jobs[i].setRandom(&togetherRandoms[i]);
        together[i].bind(jobs[i]);
        pointers.push_back(&jobs[i]);
    }
    cChainJob one;
    one.mCollision = 1;
    one.mMoveColliders = 1;
    for (int f = 0; f < 30; ++f) {
        for (uint32_t i = 0; i < kJobs; ++i) {
            alone[i].bind(one);
            one.setRandom(&aloneRandoms[i]);
            runJob(one, kindOf(i));
        }
        for (cChainJob* job : pointers) {
            job->mKind = kindOf(uint32_t(job - jobs.data()));
            job->reset();
        }
        // Takes the place of run only. Every job has been reset beforehand and gets its own finish
        // afterwards, as it would alone.
        cChainJob::runSideBySide(pointers.data(), kJobs);
        for (cChainJob* job : pointers) job->finish();
        for (uint32_t i = 0; i < kJobs; ++i) {
            SCOPED_TRACE(i);
            expectSameBlocks(alone[i], together[i], "side by side");
            // Equal generator states show that each job drew as many numbers as it does alone, and
            // from its own generator.
            ASSERT_EQ(aloneRandoms[i].getW(), togetherRandoms[i].getW());
            ASSERT_EQ(jobs[i].getShapeCopyBlocks(), 0u);
        }
        // The byte checks do not stop the test by themselves. Once a chain has diverged the later
        // frames differ too, so the first bad frame ends it.
        if (::testing::Test::HasFailure()) return;
    }
    // The chains did move.
    ChainBlocks start;
    chain_test::randomChain(start, 3, 2000, 0);
    EXPECT_FALSE(chain_test::sameBytes(&start.states[1].mPos, &together[0].states[1].mPos, 12));
}

// Jobs without collisions handed over together: those of one node count and sub-step count are
// grouped (out of the order given), and four alike run their sub-steps in SIMD lanes; each job
// ends every frame with the bytes of its own run. Three structures, one of them a pose chain,
// each in several jobs with different numbers, interleaved with jobs of other shapes.
TEST(ChainJobSideBySide, AlikeJobsWithoutCollisionsGroupedInLanesKeepTheirOwnBytes) {
    // A seed fixes a structure, and its node count is 4 + seed % 5: seed 4 gives 8 nodes, 10 gives
    // 4, 6 gives 5 and 17 gives 6. Seeds 4 and 10 occur five times, one more than a group of four,
    // 6 occurs four times, and 17 has no partner.
    const uint32_t seeds[] = {4, 10, 4, 6, 10, 4, 6, 10, 4, 6, 17, 10, 6, 4, 10};
    constexpr uint32_t kJobs = sizeof(seeds) / sizeof(seeds[0]);
    auto build = [&](std::vector<ChainBlocks>& chains, std::vector<JxRandom>& randoms) {
        chains.assign(kJobs, ChainBlocks());
        randoms.clear();
        for (uint32_t i = 0; i < kJobs; ++i) {
            const uint32_t seed = seeds[i];
            ChainBlocks& c = chains[i];
            chain_test::randomChain(c, 4 + seed % 5, seed, 0);
            // Loose links with a range above the threshold keep a spring chain out of the lanes,
            // so the range is set to 0.
            c.settings.mLooseRange = 0.0f;
            // From here only numbers change, not links, flags or counts, so jobs of one seed stay
            // alike in structure. Different values per job make a mix-up between lanes visible.
            // The seed depends on i alone, so both builds receive the same changes.
            JxRandom r(500 + i);
            c.settings.mGravity *= chain_test::range(r, 0.5f, 1.5f);
            for (uint32_t k = 1; k < c.states.size(); ++k) {
                ChainNodeState& st = c.states[k];
                st.mPos.x += chain_test::range(r, -0.3f, 0.3f);
                st.mVelocity.z += chain_test::range(r, -1.0f, 1.0f);
                c.param(k).mSpring *= chain_test::range(r, 0.8f, 1.2f);
                for (int a = 0; a < 3; ++a)
                    c.param(k).mLimitMax[a] = chain_test::range(r, 0.1f, 1.0f);
            }
            randoms.emplace_back(300 + i);
        }
    };
    std::vector<ChainBlocks> alone, together;
    std::vector<JxRandom> aloneRandoms, togetherRandoms;
    build(alone, aloneRandoms);
    build(together, togetherRandoms);
    std::vector<cChainJob> jobs(kJobs);
    std::vector<cChainJob*> pointers;
    for (uint32_t i = 0; i < kJobs; ++i) {
        // The collision flag is left unset, which is what makes these jobs candidates for the
        // grouped sub-steps.
        jobs[i].setRandom(&togetherRandoms[i]);
        together[i].bind(jobs[i]);
        pointers.push_back(&jobs[i]);
    }
    cChainJob one;
    for (int f = 0; f < 30; ++f) {
        for (uint32_t i = 0; i < kJobs; ++i) {
            alone[i].bind(one);
            one.setRandom(&aloneRandoms[i]);
            runJob(one, cChainJob::kSimulate);
        }
        for (cChainJob* job : pointers) {
            job->mKind = cChainJob::kSimulate;
            job->reset();
        }
        cChainJob::runSideBySide(pointers.data(), kJobs);
        for (cChainJob* job : pointers) job->finish();
        for (uint32_t i = 0; i < kJobs; ++i) {
            SCOPED_TRACE(i);
            expectSameBlocks(alone[i], together[i], "grouped");
            ASSERT_EQ(aloneRandoms[i].getW(), togetherRandoms[i].getW());
        }
        if (::testing::Test::HasFailure()) return;
    }
    // Four jobs of one structure share lanes: the sub-step pass takes them.
    ChainStepBlocks b[4];
    ChainRunCache run[4];
    const ChainStepBlocks* four[4];
    // Positions 0, 2, 5 and 8 of the seed list all hold seed 4.
    const uint32_t alike[4] = {0, 2, 5, 8};
    float h[4];
    for (uint32_t l = 0; l < 4; ++l) {
        b[l] = together[alike[l]].blocks();
        // The run constants must be prepared and attached before the call, because the lane loader
        // refuses a chain whose mpRun is null or not valid.
        chainPrepareRun(b[l], run[l]);
        b[l].mpRun = &run[l];
        four[l] = &b[l];
        h[l] = 0.01f;
    }
    // The comparisons above would also pass if every group fell back to the ordinary passes, so
    // this asks for the lanes directly. The function answers false, with nothing written, when the
    // four chains are not alike.
    EXPECT_TRUE(chainSubStepSideBySide(four, h, 1, ChainLimitRule::kSquared));
}

// [SECTION] Block check

TEST(ChainJobCheck, FaultsOfTheBlocksAreNamed) {
    struct Case {
        const char* name;
        void (*spoil)(ChainBlocks&, cChainJob&);
        uint32_t kind;
        ChainBlockError error;
    };
    // Several faults appear twice with different kinds, because the check covers only what the
    // chosen kind reads. A joint map entry of 200 is refused for the write-back and accepted for
    // the collision.
    const Case cases[] = {
        {"sound", [](ChainBlocks&, cChainJob&) {}, cChainJob::kSimulate, ChainBlockError::kNone},
        {"no states", [](ChainBlocks&, cChainJob& j) { j.setInput(5, nullptr); }, cChainJob::kForce,
         ChainBlockError::kMissingBlock},
        {"no result", [](ChainBlocks&, cChainJob& j) { j.setOutput(1, nullptr); }, cChainJob::kWriteBack,
         ChainBlockError::kMissingBlock},
        {"result not read by the limit", [](ChainBlocks&, cChainJob& j) { j.setOutput(1, nullptr); },
         cChainJob::kLimit, ChainBlockError::kNone},
        {"parameters past the header", [](ChainBlocks& c, cChainJob&) { c.header().mParamOffset = 64; },
         cChainJob::kForce, ChainBlockError::kParamsOutside},
        {"more links than four", [](ChainBlocks& c, cChainJob&) { c.param(2).mLinkNum = 5; }, cChainJob::kForce,
         ChainBlockError::kLinkCount},
        {"link outside the chain", [](ChainBlocks& c, cChainJob&) { c.states[2].mLinkNode[0] = 9; },
         cChainJob::kSimulate, ChainBlockError::kLinkIndex},
        {"joint map outside the matrices", [](ChainBlocks& c, cChainJob&) { c.jointMap[3] = 200; },
         cChainJob::kWriteBack, ChainBlockError::kJointMap},
        {"joint map not read by the collision", [](ChainBlocks& c, cChainJob&) { c.jointMap[3] = 200; },
         cChainJob::kCollide, ChainBlockError::kNone},
        {"more colliders than supplied", [](ChainBlocks& c, cChainJob&) { c.settings.mColInfoNum = 9; },
         cChainJob::kCollide, ChainBlockError::kColliderCount},
        {"collider kind", [](ChainBlocks& c, cChainJob&) { c.colliders[1].mShapeKind = 4; }, cChainJob::kSimulate,
         ChainBlockError::kShapeKind},
        {"no shape block", [](ChainBlocks& c, cChainJob&) { c.colliders[0].mpShape = nullptr; },
         cChainJob::kCollide, ChainBlockError::kShapeKind},
        {"sub-steps past the limit", [](ChainBlocks& c, cChainJob&) { c.settings.mSolve = 0xffffffffu; },
         cChainJob::kSimulate, ChainBlockError::kSubSteps},
        {"sub-steps at the limit", [](ChainBlocks& c, cChainJob&) { c.settings.mSolve = 64; },
         cChainJob::kSimulate, ChainBlockError::kNone},
        {"sub-steps not read by the force pass", [](ChainBlocks& c, cChainJob&) { c.settings.mSolve = 1000; },
         cChainJob::kForce, ChainBlockError::kNone},
    };
    // Each case starts from a new chain, so faults do not add up.
    for (const Case& k : cases) {
        ChainBlocks c;
        chain_test::randomChain(c, 5, 9, 2);
        cChainJob job;
        c.bind(job);
        job.mKind = k.kind;
        // Applied after bind, so that a case can clear a slot. Changes to the chain still reach
        // the job, whose slots point at the same blocks.
        k.spoil(c, job);
        // The sub-step limit is left out and takes its default, under which the table's 64 passes.
        ChainBlockLimits limits{uint32_t(c.states.size()), uint32_t(c.animated.size()), c.headerBytes(),
                                uint32_t(c.colliders.size())};
        EXPECT_EQ(chainCheckBlocks(job, limits), k.error) << k.name;
    }
    ChainBlocks c;
    chain_test::randomChain(c, 5, 9, 2);
    cChainJob job;
    c.bind(job);
    job.mKind = cChainJob::kSimulate;
    // The chain has 5 nodes while the limits state room for only 4 node states.
    EXPECT_EQ(chainCheckBlocks(job, {4, 5, c.headerBytes(), 2}), ChainBlockError::kTooManyNodes);
}

// [SECTION] Object, properties and records

TEST(ChainJobObject, BehaviourSizeWordSlotsAndProperties) {
    cChainJob job;
    EXPECT_EQ(job.getBehavior(), 4u);
    EXPECT_EQ(job.mSizeLS, 0u);
    job.setBehavior(1);
    EXPECT_EQ(job.getBehavior(), 1u);
    for (uint32_t i = 0; i < CoprocessorObject::kInputSlots; ++i) EXPECT_EQ(job.getInput(i), nullptr);
    for (uint32_t i = 0; i < CoprocessorObject::kOutputSlots; ++i) EXPECT_EQ(job.getOutput(i), nullptr);
    EXPECT_EQ(job.getInput(8), nullptr);
    EXPECT_EQ(job.getOutput(63), nullptr);
    for (const auto& t : job.mTransfer) EXPECT_EQ(t[0] | t[1], 0u);
    EXPECT_EQ(job.getDTI(), &CoprocessorObject::DTI) << "the job has no record of its own";
    JxPropertyList list;
    job.registerProperties(&list);
    const JxProperty* behaviour = list.findPropertyByName("mBehavior");
    const JxProperty* size = list.findPropertyByName("mSizeLS");
    // Hard assertions, because both properties are read through these pointers below.
    ASSERT_NE(behaviour, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(behaviour->mType, kJxPropU32);
    EXPECT_EQ(behaviour->mAttr, 0u);
    EXPECT_EQ(size->mType, kJxPropU32);
    EXPECT_EQ(size->mAttr, 1u);
    // Newest first: "mSizeLS" was added last.
    EXPECT_EQ(list.getHead(), size);
    // A job built on the heap is freed through its record's allocator.
    cChainJob* heap = new cChainJob;
    ASSERT_NE(heap, nullptr);
    delete heap;
}

// The CRC-32 register of the name (start 0xFFFFFFFF, reflected polynomial, no final
// inversion), low 31 bits.
uint32_t nameId(const char* name) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char* p = name; *p; ++p) {
        // The cast keeps a character above 0x7F from being sign-extended into the upper bits of
        // the register.
        crc ^= uint8_t(*p);
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc & 0x7FFFFFFFu;
}

// The expected ids come from the separate computation above, so a change in how the engine hashes
// names shows here. Looking a record up by id and by name must lead to the very same object, not
// an equal one.
TEST(ChainRecords, NamesParentsBitsAndIds) {
    struct Case {
        const JxDTI* record;
        const char* name;
        const JxDTI* parent;
    };
    const Case cases[] = {
        {&CoprocessorObject::DTI, "CoprocessorObject", &JxObject::DTI},
        {&uJointAnimator::DTI, "uJointAnimator", &cUnit::DTI},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->getName(), c.name);
        EXPECT_EQ(c.record->getParent(), c.parent) << c.name;
        EXPECT_EQ(c.record->getAttributes(), 1u) << c.name;
        EXPECT_TRUE(c.record->isAbstract()) << c.name;
        EXPECT_EQ(c.record->getId(), nameId(c.name)) << c.name;
        EXPECT_EQ(findDTI(nameId(c.name)), c.record) << c.name;
        EXPECT_EQ(findDTIByName(c.name, getRootDTI()), c.record) << c.name;
        EXPECT_EQ(c.record->newInstance(), nullptr) << c.name << " creates nothing";
    }
    EXPECT_EQ(uJointAnimator::DTI.getSize(), sizeof(uJointAnimator));
    EXPECT_TRUE(uJointAnimator::DTI.isKindOf(&cUnit::DTI));
    // cUnit is the direct parent, so this holds only if the search climbs past it to the root
    // object's record.
    EXPECT_TRUE(uJointAnimator::DTI.isKindOf(&JxObject::DTI));
    // The class itself can be constructed; it is only its record that creates nothing.
    uJointAnimator animator;
    EXPECT_EQ(animator.getDTI(), &uJointAnimator::DTI);
}

}  // namespace
