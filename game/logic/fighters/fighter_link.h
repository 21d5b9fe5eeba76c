// The fight's routines linked into the fighter hooks in one call: command recognition, the input
// decisions, the free, damage, throwing and thrown categories and the hit check's entry. Each
// links itself when the code loads; tools and tests that reset the hooks call this to have them
// all again. Game thread only.
#pragma once

void fighter_routines_link();
// Only the control part: command recognition, the input decisions and the free actions.
void fighter_control_link();
