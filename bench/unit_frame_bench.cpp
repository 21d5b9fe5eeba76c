// Cost of an empty unit frame: the unit system's three move phases (update, moveAfterAll,
// moveLateAll) over 1000 active units spread evenly over the 32 move lines, whose operations
// do nothing. Reported in microseconds per frame.
//
//   Serial               every line serial, no main system
//   Parallel/threads:N   every line parallel, moves and moveLates dispatched as frame jobs
//                        through the main system with N job threads
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/framework/main_system.h"
#include "engine/framework/unit_system.h"

namespace {

class uEmpty : public cUnit {
    JX_DECLARE_CLASS(uEmpty)
};

}  // namespace

JX_DEFINE_CLASS(uEmpty, cUnit, 0);

namespace {

constexpr uint32_t kUnits = 1000;

void populate(sUnit& system, bool parallel) {
    for (uint32_t n = 0; n < system.getLineCount(); ++n) system.getLine(n)->setParallel(parallel);
    for (uint32_t i = 0; i < kUnits; ++i) system.addUnit(i % system.getLineCount(), new uEmpty);
}

void frame(sUnit& system) {
    system.update();
    system.moveAfterAll();
    system.moveLateAll();
}

void BM_UnitFrame_Serial(benchmark::State& state) {
    sUnit system(sUnit::kDefaultLineCount, sUnit::kDefaultGroupCount);
    populate(system, false);
    frame(system);  // starts the born units
    for (auto _ : state) frame(system);
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_UnitFrame_Serial)->Unit(benchmark::kMicrosecond);

void BM_UnitFrame_Parallel(benchmark::State& state) {
    auto main = std::make_unique<sMain>();
    main->setJobThreadNum(static_cast<uint32_t>(state.range(0)));
    main->update();  // the job-thread count takes effect at a frame start
    main->mDeltaTime = 1.0f;
    {
        sUnit system(sUnit::kDefaultLineCount, sUnit::kDefaultGroupCount);
        populate(system, true);
        frame(system);
        for (auto _ : state) frame(system);
        state.counters["threads"] = main->getActiveJobThreadNum();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_UnitFrame_Parallel)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
