/*
 * Builds the table of effect kinds by clearing it and then calling each effect group's
 * registration in turn. The groups keep their routines and spawners in their own sources, and this
 * list is what ties them to the shared table. It has to run before an effect is spawned through
 * that table; the companion screen test, for example, sets up the pool, installs the kinds and
 * then spawns. A new group needs both its header here and a call in the function below.
 */
#include "game/logic/effects/afterimage.h"
#include "game/logic/effects/bonus_balls.h"
#include "game/logic/effects/bonus_object.h"
#include "game/logic/effects/char_companions.h"
#include "game/logic/effects/char_pictures.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/ending_effects.h"
#include "game/logic/effects/ending_text.h"
#include "game/logic/effects/fighter_attached.h"
#include "game/logic/effects/fighter_companions.h"
#include "game/logic/effects/fighter_marks.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/effects/hittable_bodies.h"
#include "game/logic/effects/intro_effects.h"
#include "game/logic/effects/intro_extras.h"
#include "game/logic/effects/menu_effects.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_labels.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/move_bursts.h"
#include "game/logic/effects/move_props.h"
#include "game/logic/effects/opening_effects.h"
#include "game/logic/effects/part_layers.h"
#include "game/logic/effects/results_glyphs.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/effects/round_announce.h"
#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/effects/screen_overlays.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/screen_pictures_small.h"
#include "game/logic/effects/select_char_pictures.h"
#include "game/logic/effects/select_effects.h"
#include "game/logic/effects/sequence_effects.h"
#include "game/logic/effects/tally_texts.h"
#include "game/logic/effects/trails.h"
#include "game/logic/effects/thrown_objects.h"
#include "game/logic/effects/title_effects.h"
#include "game/logic/effects/training_rules.h"

// The effect groups' registrations: one line per group, each entering its routines and spawners
// with effect_kind_register.
void effect_kinds_install() {
    // Comes before the registrations because a reset after them would discard what they had
    // entered. It also lets a repeated install start from a clean table.
    effect_kinds_reset();
    scenery::registerSets();
    scenery::registerBreakables();
    scenery::registerSprites();
    scenery::registerReacting();
    player_state_fx_register();
    player_box_fx_register();
    fighter_marks_register();
    fighter_attached_register();
    fighter_companions_register();
    char_companions_register();
    player_colour_fx_register();
    player_copy_fx_register();
    part_layers_register();
    hit_marks_register();
    afterimage_register();
    hittable_bodies_register();
    // The screen_fx namespace is spread over several headers, so each of these calls needs the
    // header of its own group.
    screen_fx::registerRoundMessages();
    screen_fx::registerMenuFrames();
    screen_fx::registerScreenParts();
    screen_fx::registerScreenPictures();
    // Enters the select screens' pictures (0x26) and name plates (0x27), which are registered
    // together.
    screen_fx::registerCharPictures();
    screen_fx::registerSelectCharPictures();
    screen_fx::registerSelectEffects();
    // Many groups call their function registerKinds, so the namespace in front is what selects the
    // group. Copying a line without changing it registers the same group twice and leaves the new
    // one out.
    menu_text::registerKinds();
    sequence_effects::registerKinds();
    menu_effects::registerKinds();
    screen_pictures_small::registerKinds();
    opening_effects::registerKinds();
    title_effects::registerKinds();
    round_announce_register();
    round_end_numbers_register();
    screen_overlays_register();
    tally_texts_register();
    intro_effects::registerKinds();
    intro_extras::registerKinds();
    results_glyphs::registerKinds();
    move_props::registerKinds();
    thrown_objects_register();
    move_bursts_register();
    trails_register();
    training_rules::registerKinds();
    menu_words::registerKinds();
    ending_effects::registerKinds();
    ending_text::registerKinds();
    bonus_balls_register();
    bonus_object_register();
}
