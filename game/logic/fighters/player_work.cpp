#include "game/logic/fighters/player_work.h"

PlayerWork player_work[2];
StunWork stun_work[2];
SideRec side_rec[2];
BonusRec bonus_rec[2];
