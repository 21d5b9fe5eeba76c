// A game recorded with `play_mode` 1 as an input script for `--input`: each side's recorded
// words turned back into the raw switches that give them (through the pad mapping and the side's
// button assignment in use), written as "FRAME SIDE +name" and "-name" lines where a switch
// changes; recorded frame 0 is script frame `first_frame`, and every switch still held is
// released in the frame after the recording. A word bit no switch gives is left out. Game thread.
#pragma once

#include <cstdint>
#include <string>

std::string replay_input_script(uint64_t first_frame);
