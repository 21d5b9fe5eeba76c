// Routines of the game flow that its screens and tasks call on each other.
#pragma once

#include <cstdint>

#include "game/logic/flow/attract.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/bonus_score.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/hud_gauges.h"
#include "game/logic/flow/intro_seq.h"
#include "game/logic/flow/menu_task.h"
#include "game/logic/flow/name_entry.h"
#include "game/logic/flow/opening.h"
#include "game/logic/flow/records.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/flow/sa_gauge_disp.h"
#include "game/logic/flow/title.h"

