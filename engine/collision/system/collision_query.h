// The collision system's query block and the three static-collision queries the effect units
// call (a segment, a swept sphere, a triangle gathering). A stand-in world answers them while
// one is in place (a test's); otherwise they report no hit and gather no triangle.
#pragma once

#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
