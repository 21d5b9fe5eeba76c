#include "game/logic/fighters/services.h"

#include "game/logic/state/game_state.h"

namespace {

// Attack numbers of the characters' attack tables: 1-6 standing light, medium and heavy punch
// then kick, 7-12 the crouching set, 13-18 the jumping set; specials, super arts, air specials
// and throws follow.
constexpr int16_t kFirstCrouching = 7;
constexpr int16_t kFirstJumping = 13;
constexpr int16_t kFirstSpecial = 19;
// Rows of the gain table: 0-5 the standing set, 6-11 the crouching set, 12-15 the special rows
// by strength level.
constexpr int16_t kSpecialRow = 12;
static_assert(kFirstCrouching - 1 == 6 && kFirstJumping - 1 == kSpecialRow,
              "the standing and crouching sets fill the rows before the special rows");

}  // namespace

int16_t attack_value(const ObjWork* obj) {
    const AttackBlock& a = obj->attack;
    const int16_t level = int16_t(a.atk_level & 3);
    const int16_t n = a.attack_no;
    // An effect's attacks (thrown objects, bodies) count as the specials that started them.
    if (obj->kind != kKindPlayer || n < 1 || n >= kFirstSpecial) return int16_t(kSpecialRow + level);
    if (n >= kFirstJumping) return int16_t(n - kFirstJumping);
    return int16_t(n - 1);  // the standing and the crouching sets in their own rows
}
