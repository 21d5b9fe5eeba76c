#include "game/logic/fighters/player_work.h"

PlayerWork player_work[2];

PlayerWork* player_of(ObjWork* o) {
    for (PlayerWork& p : player_work)
        if (o == &p) return &p;
    return nullptr;
}
StunWork stun_work[2];
SideRec side_rec[2];
BonusRec bonus_rec[2];
