#include "game/logic/flow/battle_bytes.h"
