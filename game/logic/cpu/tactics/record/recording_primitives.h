// A recording stand-in for the primitives of cpu_primitives.h: each call is appended, with its
// arguments as 16-bit words, to the recorder that the routine was given as its player record, so
// a test can run generated tactic routines without the controller behind them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlayerWork;

namespace tactic_record {

struct Call {
    std::string name;
    std::vector<uint16_t> args;
    const PlayerWork* pw = nullptr;
};

struct Recorder {
    std::vector<Call> calls;
    // The player record a routine runs with: the recorder itself.
    PlayerWork* player() { return reinterpret_cast<PlayerWork*>(this); }
};

// What the stand-in answers for the chain input word.
inline constexpr uint16_t kChainInput = 0x5A3C;

}  // namespace tactic_record
