#include "engine/effect/particle.h"

