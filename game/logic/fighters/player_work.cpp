#include "game/logic/fighters/player_work.h"

PlayerWork player_work[2];
