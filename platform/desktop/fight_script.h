// The input script of the long program runs (the determinism test, the program benchmark): both
// sides insert a coin and start, choose at the character select, then side 1 walks in and kicks
// every 16 frames until `lastFrame`.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

inline std::string coinToFightScript(uint32_t lastFrame) {
    std::ostringstream s;
    s << "100 1 coin\n100 2 coin\n130 1 +start\n134 1 -start\n";
    s << "170 2 +start\n174 2 -start\n210 2 +start\n214 2 -start\n";
    for (uint32_t f = 250; f < 650; f += 30)
        s << f << " 1 +b1\n" << f << " 2 +b1\n" << f + 5 << " 1 -b1\n" << f + 5 << " 2 -b1\n";
    s << "660 1 +right\n730 1 -right\n";
    for (uint32_t f = 740; f < lastFrame; f += 16) s << f << " 1 +b6\n" << f + 2 << " 1 -b6\n";
    return s.str();
}
