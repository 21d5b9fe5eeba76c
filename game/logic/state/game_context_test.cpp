#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/services.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_context_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

uint64_t mix(uint64_t h, const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The whole state of the current game, byte by byte, eight bytes at a time.
uint64_t wholeStateHash() {
    const auto* w = reinterpret_cast<const unsigned char*>(&gs());
    uint64_t h = 1469598103934665603ull;
    size_t i = 0;
    for (; i + 8 <= sizeof(GameState); i += 8) {
        uint64_t v;
        std::memcpy(&v, w + i, 8);
        h = (h ^ v) * 1099511628211ull;
        h ^= h >> 29;
    }
    return mix(h, w + i, sizeof(GameState) - i);
}

// A seeded two-player fight in a game of its own: the battle frame, both pads from a seeded
// generator, vitality filled up before a knock-out.
struct Fight {
    // With `fresh`, the state as the game's making left it is kept there.
    Fight(uint8_t c0, uint8_t c1, uint32_t seed, std::unique_ptr<GameState>* fresh = nullptr)
        : logic(random_fight::battleFrame), context(game_context), pads{seed} {
        if (fresh) *fresh = game_state_save();
        runtime_test::installFiles(logic.io());
        gs().fighter_hooks = FighterHooks{};
        fighter_routines_link();
        random_fight::setUp(c0, c1);
        game_boot();
        random_fight::afterBoot();
        for (uint32_t i = 0; i < 600 && gs().pl_phase != 1; ++i) frame();
    }

    // One frame; the hash of what it presented (draw list and sound requests) and of the
    // fighters' state after it.
    uint64_t step() {
        game_context_switch(context);
        pads.next();
        random_fight::refillVitality();
        frame();
        const GameHostIo& io = logic.io();
        uint64_t h = mix(1469598103934665603ull, io.draw.draw_cmd,
                         io.draw.draw_cmd_count * sizeof(DrawCmd));
        h = mix(h, io.sound.sound_req, sizeof io.sound.sound_req);
        const uint64_t s = random_fight::stateHash();
        return mix(h, &s, sizeof s);
    }
    void frame() {
        GameHostIo& io = logic.io();
        io.draw.draw_cmd_count = 0;
        for (SoundReq& req : io.sound.sound_req) req = SoundReq{};
        logic.main();
    }

    RuntimeGameLogic logic;
    GameContext* context;  // the game's, current from its making
    random_fight::RandomPads pads;
};

constexpr uint32_t kFightFrames = 3300;

struct FightRecord {
    std::vector<uint64_t> frames;       // each frame's hash
    std::vector<uint64_t> wholeStates;  // the whole state at each checkpoint and at the end
};

// The state's own pointers point into its game's state, so whole states compare within one
// game: both runs are of one game, the second from a snapshot of the fight's start.
TEST(GameSnapshot, ARestoredFightGoesOnAsTheUnbrokenOne) {
    const std::vector<uint32_t> checkpoints = {600, 1800, 3000};
    Fight fight(3, 7, 20260);
    ASSERT_EQ(gs().pl_phase, 1) << "the fight started";
    const std::unique_ptr<GameState> start = game_state_save();
    const random_fight::RandomPads startPads = fight.pads;

    FightRecord reference;
    for (uint32_t f = 0; f < kFightFrames; ++f) {
        for (uint32_t c : checkpoints)
            if (c == f) reference.wholeStates.push_back(wholeStateHash());
        reference.frames.push_back(fight.step());
    }
    reference.wholeStates.push_back(wholeStateHash());
    ASSERT_FALSE(game_stopped()) << game_stop_report();

    game_state_restore(*start);
    fight.pads = startPads;
    FightRecord rec;
    for (uint32_t f = 0; f < kFightFrames; ++f) {
        for (uint32_t c : checkpoints) {
            if (c != f) continue;
            rec.wholeStates.push_back(wholeStateHash());
            // Saved, then the fight wanders off under other input for a while before the
            // snapshot takes it back.
            const std::unique_ptr<GameState> snapshot = game_state_save();
            const random_fight::RandomPads pads = fight.pads;
            fight.pads = random_fight::RandomPads{c * 7919u};
            for (uint32_t i = 0; i < 240; ++i) fight.step();
            EXPECT_NE(wholeStateHash(), rec.wholeStates.back()) << "the state moved on at " << c;
            game_state_restore(*snapshot);
            fight.pads = pads;
            EXPECT_EQ(wholeStateHash(), rec.wholeStates.back()) << "restored at " << c;
        }
        rec.frames.push_back(fight.step());
    }
    rec.wholeStates.push_back(wholeStateHash());
    EXPECT_FALSE(game_stopped()) << game_stop_report();

    ASSERT_EQ(rec.frames.size(), reference.frames.size());
    for (size_t f = 0; f < rec.frames.size(); ++f)
        ASSERT_EQ(rec.frames[f], reference.frames[f]) << "frame " << f;
    EXPECT_EQ(rec.wholeStates, reference.wholeStates);
}

TEST(GameContexts, TwoGamesSteppedInTurnEachGiveTheFramesTheyGiveAlone) {
    auto alone = [](uint8_t c0, uint8_t c1, uint32_t seed) {
        Fight fight(c0, c1, seed);
        std::vector<uint64_t> frames;
        for (uint32_t f = 0; f < 1200; ++f) frames.push_back(fight.step());
        return frames;
    };
    const std::vector<uint64_t> aloneA = alone(3, 7, 11), aloneB = alone(12, 5, 977);
    ASSERT_NE(aloneA, aloneB) << "the two games differ";

    Fight a(3, 7, 11);
    Fight b(12, 5, 977);
    std::vector<uint64_t> framesA, framesB;
    for (uint32_t f = 0; f < 1200; ++f) {
        framesA.push_back(a.step());
        framesB.push_back(b.step());
    }
    EXPECT_EQ(framesA, aloneA);
    EXPECT_EQ(framesB, aloneB);
}

// A context's state is built over zeroed memory without being written whole: its bytes are those
// of a value-initialised state, and power-on gives them again after every byte was changed.
TEST(GameContexts, ANewContextsStateIsAValueInitialisedState) {
    GameContextScope scope;
    GameState& state = scope.context().state;
    const auto built = game_state_save();
    // The state value-initialised in place (it points into itself), with the context's hooks.
    std::destroy_at(&state);
    std::construct_at(&state);
    game_hooks_install();
    const auto expected = game_state_save();
    EXPECT_EQ(std::memcmp(built.get(), expected.get(), sizeof(GameState)), 0);

    std::memset(static_cast<void*>(&state), 0xa5, sizeof(GameState));
    game_power_on();
    EXPECT_EQ(std::memcmp(&state, expected.get(), sizeof(GameState)), 0);
}

TEST(GamePowerOn, LeavesNothingOfAPlayedFightBehind) {
    std::unique_ptr<GameState> fresh;
    Fight fight(3, 7, 5, &fresh);
    for (uint32_t f = 0; f < 600; ++f) fight.step();
    ASSERT_NE(std::memcmp(&gs(), fresh.get(), sizeof(GameState)), 0);

    game_power_on();
    EXPECT_EQ(std::memcmp(&gs(), fresh.get(), sizeof(GameState)), 0);
    EXPECT_EQ(gs().round_timer, 99);
    EXPECT_EQ(gs().side_order_char[0], -1);
    EXPECT_NE(gs().fighter_hooks.category[0], nullptr) << "the hooks are installed again";
}

// What the compiler or a sanitizer adds beside the code's own globals, by its exact name (and,
// for the unnamed ones, their size): never a global of the code.
bool compilerMade(const std::string& name, unsigned long long size) {
    // The rest of the name after `prefix`, or null when it does not start so.
    const auto after = [&](const char* prefix) -> const char* {
        const size_t n = std::strlen(prefix);
        return name.compare(0, n, prefix) == 0 ? name.c_str() + n : nullptr;
    };
    const auto number = [](const char* rest) {
        return rest && *rest && std::strspn(rest, "0123456789") == std::strlen(rest);
    };
    // The exception-handling personality reference the compiler emits in every object, and the
    // one-definition indicator byte AddressSanitizer adds beside each global.
    if (after("DW.ref.") || after("__odr_asan")) return true;
#if defined(__clang__)
    // clang's lookup table of the results of a switch whose cases give pointers
    // (switch.table.FUNCTION, .N for a further one), and its constant image of a local array or
    // aggregate whose initializer holds pointers, copied in at each call (__const.FUNCTION.NAME):
    // both kind d as .data.rel.ro is, read-only once the loader has relocated them.
    if (const char* rest = after("switch.table."); rest && *rest) return true;
    if (const char* rest = after("__const."); rest && std::strchr(rest, '.') && rest[0] != '.') return true;
#if defined(JX_FUZZING)
    // The coverage instrumentation's table of each switch's case values, which it hands the
    // fuzzer (__sancov_gen_cov_switch_values, .N for each further switch).
    if (name == "__sancov_gen_cov_switch_values" || number(after("__sancov_gen_cov_switch_values."))) return true;
#endif
#if defined(JX_SANITIZED)
    // AddressSanitizer's array describing an object's instrumented globals to its runtime, one
    // 64-byte record (eight words) a global, which clang leaves unnamed (__unnamed_N).
    if (number(after("__unnamed_")) && size > 0 && size % 64 == 0) return true;
#endif
#endif
    (void)number;
    (void)size;
    return false;
}

// The data symbols of the game logic's library as nm names them: kinds b/B (.bss) and d/D
// (.data, and .data.rel.ro, where a position-independent table of pointers lands). Constant
// tables that hold no pointers are kind r/R (.rodata).
std::set<std::string> dataSymbols() {
    std::set<std::string> names;
    char command[4096];
    std::snprintf(command, sizeof command, "nm --defined-only -S -C '%s' 2>/dev/null", JX_GAME_LOGIC_LIBRARY);
    FILE* p = popen(command, "r");
    if (!p) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        // "VALUE SIZE KIND NAME", or "VALUE KIND NAME" for a symbol without a size; the kind is
        // one letter, the name may hold spaces once demangled.
        char value[64] = {}, second[64] = {}, third[64] = {};
        int secondEnd = 0, thirdEnd = 0;
        if (std::sscanf(line, "%63s %63s%n %63s%n", value, second, &secondEnd, third, &thirdEnd) < 2) continue;
        unsigned long long size = 0;
        char kind = 0;
        int nameAt = 0;
        if (std::strlen(second) == 1) {
            kind = second[0];
            nameAt = secondEnd;
        } else if (std::strlen(third) == 1) {
            size = std::strtoull(second, nullptr, 16);
            kind = third[0];
            nameAt = thirdEnd;
        } else {
            continue;
        }
        if (!std::strchr("bBdD", kind)) continue;
        std::string name = line + nameAt;
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        if (!compilerMade(name, size)) names.insert(name);
    }
    pclose(p);
    return names;
}

TEST(GameState, TheGameLogicHasNoDataSymbolButTheContext) {
    const std::set<std::string> names = dataSymbols();
    ASSERT_FALSE(names.empty()) << "nm read " << JX_GAME_LOGIC_LIBRARY;
    EXPECT_EQ(names, std::set<std::string>{"game_context"});
}

// Constant tables hold no pointers, so they sit in the read-only pages the loader maps from
// the file; only the context is writable.
TEST(GameState, ItsConstantTablesAreReadOnlyInTheRunningProgram) {
    const auto mappingOf = [](const void* p) {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        while (std::getline(maps, line)) {
            unsigned long long from = 0, to = 0;
            char perms[8] = {};
            if (std::sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) != 3) continue;
            if (a >= from && a < to) return std::string(perms);
        }
        return std::string("unmapped");
    };
    EXPECT_EQ(mappingOf(&anim_callback_table[0]).substr(0, 2), "r-");
    EXPECT_EQ(mappingOf(&text_sets[0]).substr(0, 2), "r-");
    EXPECT_EQ(mappingOf(&game_context).substr(0, 2), "rw") << "the one writable global";
}

}  // namespace
