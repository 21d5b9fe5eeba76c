// Test support: input that plays a command definition of the command lists, frame by frame, as
// the recogniser reads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/logic/fighters/cmd_tables.h"

namespace fighter_test {

// Raw word for a lever relative to the opponent (0x4 forward, 0x8 back).
inline uint16_t cmdRawWord(uint16_t lever, bool faceRight) {
    if (!faceRight || !(lever & 0xc)) return lever;
    return uint16_t((lever & 3) | ((lever & 0xc) ^ 0xc));
}

// Frames of input that satisfy a definition's steps.
inline std::vector<uint16_t> cmdDefInput(const uint16_t* def) {
    std::vector<uint16_t> f = {0};
    const auto press = [&](uint16_t w) {
        if (f.back() == w || (f.back() & w & 0x770)) f.push_back(0);
        f.push_back(w);
    };
    for (const uint16_t* p = def + 12; *p != kCmdEndWord; p += 4) {
        const uint16_t type = p[0], p2 = p[2], p3 = p[3];
        const uint16_t lever = p3 & 0xf;
        switch (type) {
            case 1:
                if (p3 & 0x8000) f.push_back(lever);
                else press(lever);
                break;
            case 2:
                for (int i = 0; i <= p2; ++i) f.push_back(lever);
                break;
            case 5:
                for (int i = 0; i < 5; ++i) {
                    f.push_back(p3 == 0x10 ? 0x10 : 0x100);
                    f.push_back(0);
                }
                break;
            case 6:
                if (p3 == 0) f.push_back(0);
                else press(p3);
                break;
            case 7:
                for (uint16_t d : {1, 4, 2, 8}) f.push_back(d);
                break;
            case 10:
                f.push_back(lever);
                break;
            case 20:
            case 22: press(lever); break;
            case 19: break;  // keeps the command ready; the arm step before made it ready
            case 27:
                f.push_back(0);
                f.push_back(lever);
                break;
            default: ADD_FAILURE() << "no input for step type " << type; return f;
        }
    }
    f.push_back(0);
    return f;
}

}  // namespace fighter_test
