// The bridge's card session: the card network client's side of each play, the card holders'
// counts and the information the card overlay shows.
#include <cmath>
#include <cstring>

#include "engine/core/property_list.h"
#include "game/host/host_play.h"
#include "game/host/keldar_player.h"
#include "game/host/keldar_system.h"
#include "game/logic/runtime/sound_req.h"
#include "platform/network/rkv_tarvo.h"
#include "platform/network/rkv_tarvo_player.h"
#include "platform/network/rkv_tarvo_status.h"

namespace {

// The client's configuration: the system-setting record then the game-setting record.
class KeldarConfigGenerator : public RkvTarvoConfigGenerator {
public:
    static constexpr int32_t kSize = sKeldar::kSystemWords * 4 + sKeldar::kGameWords * 4;
    explicit KeldarConfigGenerator(const sKeldar& bridge) : mBridge(bridge) {}
    int32_t size(int32_t) override { return kSize; }
    // Both records are copied whole, the game record right behind the system record, so any length
    // but the full one is refused.
    bool fill(int32_t, uint8_t* buffer, int32_t length) override {
        if (length != kSize || !buffer) return false;
        std::memcpy(buffer, mBridge.mSystemSetting, sizeof mBridge.mSystemSetting);
        std::memcpy(buffer + sizeof mBridge.mSystemSetting, mBridge.mGameSetting,
                    sizeof mBridge.mGameSetting);
        return true;
    }

private:
    const sKeldar& mBridge;
};

// The client's sounds: kinds 0-2 are the platform sounds 96-98 of the game's host sound list.
class KeldarSoundCallback : public RkvTarvoNotifySink {
public:
    // Keeps the address of the list pointer, not the list, so a list set after construction is the
    // one used. While that pointer is null, notify does nothing.
    explicit KeldarSoundCallback(SoundReqList** list) : mpList(list) {}
    void notify(int kind) override {
        if (kind < 0 || kind > 2 || !*mpList) return;
        for (HostSound& s : (*mpList)->host_sound_list) {
            // A slot is free while its state is 0. If none is free, the sound is dropped.
            if (s.state != 0) continue;
            s = HostSound{};
            s.state = 1;
            s.number = uint16_t(96 + kind);
            return;
        }
    }

private:
    SoundReqList** mpList;
};

// Player information and question of a client step kind (0 for "see the side's result").
struct StepInformation {
    int32_t information;
    int32_t question;
};
// Indexed by step kind, so the row order matters. Kinds 4-6 carry a question without information,
// the other kinds above 0 the reverse.
constexpr StepInformation kStepInformation[17] = {
    {0, 0},  {18, 0}, {21, 0}, {22, 0}, {0, 33}, {0, 34}, {0, 36}, {23, 0}, {24, 0},
    {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0},
};

// Each row is a pad bit and the key bit sent to the client for it.
constexpr uint32_t kKeyMap[6][2] = {{0x0010, 1},    {0x0040, 2},    {0x0080, 4},
                                    {0x0020, 8},    {0x8000, 0x10}, {0x0008, 0x20}};

constexpr int32_t kErrorShowMs = 10000;

}  // namespace

// A negative value counts as 0, so the next count is 1. At the top, 99998 gives 99999, which then
// stays.
uint32_t sKeldar::countUp(int32_t value) {
    const uint32_t v = value < 0 ? 0u : uint32_t(value);
    return v >= 99999 ? 99999 : v + 1;
}

// Role 0 is the winner, any other role the loser. The step is 64 points, shifted by 3% of the
// difference, rounded up and at least 1, so that beating a stronger side pays more. With 1000
// against 590 the shift is 13: if 1000 wins, the totals become 1051 and 539; if 590 wins, they
// become 667 and 923.
int32_t sKeldar::pointsAfterMatch(int32_t own, int32_t other, int32_t role) {
    const int64_t a = own < 0 ? 0 : own, b = other < 0 ? 0 : other;
    const float diff = float(a > b ? a - b : b - a);
    int64_t c = int64_t(std::ceil(diff * 0.03f));
    if (c < 1) c = 1;
    int64_t gain, loss;
    if (a > b) {
        gain = 64 - c < 1 ? 1 : 64 - c;
        loss = 64 + c >= 128 ? -128 : -(64 + c);
    } else {
        gain = 64 + c > 128 ? 128 : 64 + c;
        loss = 64 - c > 1 ? c - 64 : -1;
    }
    int64_t result;
    if (role == 0) {
        result = a + gain;
    } else {
        // Losers below 500 points lose only a part. At 80 against 80 the loss of 63 is scaled by
        // 0.1 to 6.3 and cut to 6, which leaves 74.
        float scale = 1.0f;
        if (a < 50) scale = 0.05f;
        else if (a < 100) scale = 0.1f;
        else if (a < 200) scale = 0.2f;
        else if (a < 300) scale = 0.3f;
        else if (a < 400) scale = 0.4f;
        else if (a < 500) scale = 0.5f;
        int64_t scaled = int64_t(float(loss) * scale);
        // Cutting the fraction could leave 0, so a loss takes at least one point, until the total
        // stands at 0.
        if (scaled > -1) scaled = -1;
        result = a + scaled;
    }
    return int32_t(result < 0 ? 0 : result > 999999 ? 999999 : result);
}

// The minutes matter for kind 3 alone: 4 minutes give 10, 5 minutes give 13.
int32_t sKeldar::networkInformation(int32_t kind, int32_t minutes) {
    switch (kind) {
    case 2: return 9;
    case 3: return minutes < 5 ? 10 : 13;
    case 4: return 14;
    case 5: return 15;
    case 6: return 17;
    default: return 0;
    }
}

void sKeldar::registerProperties(JxPropertyList* list) {
    cSystem::registerProperties(list);
    const struct {
        const char* name;
        uint16_t type;
        void* data;
    } entries[] = {
        {"mCenterInformation", kJxPropS32, &mCenterInformation},
        {"mCenterInformationOption", kJxPropS32, &mCenterInformationOption},
        {"mConstInformation", kJxPropS32, &mConstInformation},
        {"mConstInformationOption", kJxPropS32, &mConstInformationOption},
        {"mPlayerInformation[0]", kJxPropS32, mPlayerInformation},
        {"mPlayerAskInformation[0]", kJxPropS32, mPlayerAskInformation},
        {"mPlayerCursor[0]", kJxPropS32, mPlayerCursor},
        {"mPlayerTime[0]", kJxPropS32, mPlayerTime},
        {"mPlayerWinCount[0]", kJxPropU32, mPlayerWinCount},
        {"mPlayerLoseCount[0]", kJxPropU32, mPlayerLoseCount},
        {"mPlayerPointOld[0]", kJxPropU32, mPlayerPointOld},
        {"mPlayerPoint[0]", kJxPropU32, mPlayerPoint},
        {"mPlayerName[0]", kJxPropString, mPlayerName},
    };
    // Fields are handed over by their address in this object, the array entries by that of side
    // 0's element.
    for (const auto& e : entries) list->addVariable(this, e.name, e.type, e.data, 0);
}

// The holders and the generator come first because the client's constructor takes them. The
// session then starts in kWaitClient, and no play begins before waitClientReady has let it
// through.
void sKeldar::createCardClient() {
    mCardClientReady = 0;
    for (KeldarPlayer*& holder : mpHolder) holder = new KeldarPlayer;
    mpGenerator = new KeldarConfigGenerator(*this);
    RkvTarvoPlayer* holders[2] = {mpHolder[0], mpHolder[1]};
    mpClient = new RkvTarvo(mpIO, holders, mpGenerator);
    // No client library answering: no card network.
    cardOffline = mpClient->getVersionText().empty() ? 1 : 0;
    mpSound = new KeldarSoundCallback(&mpSoundList);
    mpClient->setNotifySink(mpSound);
    if (mGameSetting[6] != 0) mpClient->setEventMode(1);
    // Word 14 switches the time window on; words 15-19 are its five arguments, narrowed to 16
    // bits.
    if (mSystemSetting[14] != 0)
        mpClient->setTimeWindow(int16_t(mSystemSetting[15]), int16_t(mSystemSetting[16]),
                                int16_t(mSystemSetting[17]), int16_t(mSystemSetting[18]),
                                int16_t(mSystemSetting[19]));
    mSessionState = kWaitClient;
}

// The client goes first, since it was given the holders, the sink and the generator. The pointers
// are nulled, so a second call deletes nothing, updateCardSession returns at once and holderReady
// answers false.
void sKeldar::releaseCardClient() {
    delete mpClient;
    mpClient = nullptr;
    for (KeldarPlayer*& holder : mpHolder) {
        delete holder;
        holder = nullptr;
    }
    delete mpSound;
    mpSound = nullptr;
    delete mpGenerator;
    mpGenerator = nullptr;
}

// Opens the client's request for the side's player; updateListEntry sends the closing one when the
// play ends. Offline neither is sent.
void sKeldar::requestListEntry(uint32_t side) {
    if (!cardOffline) mpClient->requestPlayerBegin(int(side));
}

void sKeldar::updateListEntry(uint32_t side) {
    if (!cardOffline) mpClient->requestPlayerEnd(int(side));
}

bool sKeldar::holderReady(uint32_t side) const {
    return mpHolder[side] && mpHolder[side]->isReady(true);
}

// Runs one frame: the pads' keys and the host flag go to the client, the client updates, one
// session state is handled, and the overlay's fields are refreshed. The state is handled after the
// client's update so that it works on this frame's answers. A state set by a handler gets its own
// turn in the next call.
void sKeldar::updateCardSession() {
    if (!mpClient || !mpPlay) return;
    for (uint32_t s = 0; s < 2; ++s) {
        const uint32_t i = padIndexOf(s);
        // Only bits that went down since the last frame count, so a held button is sent once. The
        // call below is made even with no key, as 0.
        const uint32_t pressed = mPadBits[i] & ~mPadBitsOld[i];
        uint32_t keys = 0;
        for (const auto& k : kKeyMap)
            if (pressed & k[0]) keys |= k[1];
        mpClient->sendPlayerInput(int(s), keys);
    }
    // While the game logic runs its game, the client's game status holds back the end report.
    mpClient->gameStatus()->setHostFlag(mpPlay->hostGameInProgress != 0);
    mpClient->update();
    switch (mSessionState) {
    case kWaitClient: waitClientReady(); break;
    case kIdle: startPlay(); break;
    case kPlayBegun: duringPlay(); break;
    case kMatch: endPlays(); break;
    case kEndReport: finishReport(); break;
    // finishReport has raised the second counter by one, and each way out of here lowers it once.
    // With the game still in progress startPlay does so when a side enters; otherwise
    // kAfterPlayWait does so when the client's game status is idle.
    case kAfterPlay:
        if (mpPlay->hostGameInProgress)
            startPlay();
        else
            mSessionState = kAfterPlayWait;
        break;
    case kAfterPlayWait:
        if (mpClient->isGameStatusIdle()) {
            mpLink->decrementSecondCounter();
            mSessionState = kIdle;
        }
        break;
    default: break;
    }
    updateInformation();
}

void sKeldar::waitClientReady() {
    // Offline there is nothing to wait for.
    if (!cardOffline && mpClient->getClientStatusCode() == 0) return;
    mCardClientReady = 1;
    // Entries made before the client was ready are wiped here, so a side has to enter again after
    // this point.
    for (HostPlaySide& side : mpPlay->side) side.playState = kPlayNone;
    mpPlay->hostGameInProgress = 0;
    mpPlay->hostPlayPhase = 0;
    mpPlay->hostPlayEndState = 0;
    mpPlay->hostReportingPlayEnd = 0;
    mSessionState = kIdle;
}

// startPlay sends the platform's play start before the client's request, joinPlays after it. A
// suspended game status is resumed by duringPlay in play phase 1. Clearing the countdown and the
// latch keeps the side's previous result from showing in the new play.
void sKeldar::beginCardPlay(uint32_t side, bool suspend, bool platformFirst) {
    if (platformFirst) mpLink->sendPlayStart(platformPlayer(side));
    requestListEntry(side);
    if (!platformFirst) mpLink->sendPlayStart(platformPlayer(side));
    if (suspend && !cardOffline) mpClient->suspendGameStatus();
    cardPlayActive[side] = 1;
    mBeginWait[side] = kBeginWait;
    mResultCountdown[side] = 0;
    mResultLatch[side] = 0;
}

// Begins one side only, side 0 if both have entered. The other one is picked up by joinPlays from
// duringPlay.
void sKeldar::startPlay() {
    uint32_t side = 0;
    if (mpPlay->side[0].playState != kPlayEntered) {
        if (mpPlay->side[1].playState != kPlayEntered) return;
        side = 1;
    }
    // Coming from kAfterPlay, the increment made by finishReport is still to be undone; on the way
    // through kIdle that has already happened.
    if (mSessionState == kAfterPlay) mpLink->decrementSecondCounter();
    beginCardPlay(side, true, true);
    mResultSide = -1;
    mSessionState = kPlayBegun;
}

// Sides already active are skipped, so repeated calls begin an entry once. With `suspend`, as
// endPlays calls it, the session goes back to kPlayBegun, because the new play has to pass through
// duringPlay; duringPlay itself passes false and is already in that state.
void sKeldar::joinPlays(bool suspend) {
    for (uint32_t s = 0; s < 2; ++s) {
        if (mpPlay->side[s].playState != kPlayEntered || cardPlayActive[s]) continue;
        beginCardPlay(s, suspend, false);
        if (suspend) mSessionState = kPlayBegun;
    }
}

// Works in play phases 1 to 3 only; phase 1 resumes the client's game status and becomes 2 at
// once. An active side goes from kPlayEntered to kPlayCardBegun, and from kPlayChosen to
// kPlayCounted. The session moves on to kMatch when the phase is 3 and the active sides are
// counted.
void sKeldar::duringPlay() {
    if (mpPlay->hostPlayPhase == 1) {
        if (!cardOffline) mpClient->resumeGameStatus();
        mpPlay->hostPlayPhase = 2;
    } else if (mpPlay->hostPlayPhase == 0 || mpPlay->hostPlayPhase > 3) {
        return;
    }
    joinPlays(false);
    for (uint32_t s = 0; s < 2; ++s) {
        HostPlaySide& side = mpPlay->side[s];
        if (!cardPlayActive[s]) continue;
        if (side.playState == kPlayEntered) {
            if (!cardOffline) {
                if (!mpClient->isPlayerSettled(int(s))) continue;
                // The wait runs only after the client reports the side settled. A wait of 3 passes
                // over two calls and goes on in the third.
                if (mBeginWait[s] > 0 && --mBeginWait[s] > 0) continue;
            }
            side.playState = kPlayCardBegun;
            // Without a ready holder the name left by an earlier player must not stay on the
            // overlay.
            if (!holderReady(s)) mPlayerName[s] = "";
        } else if (side.playState == kPlayChosen) {
            // The copy of the chosen byte is the one the game keeps for the card.
            if (side.chosenCopy != 0) mpHolder[s]->countCharacter(side.chosenCopy - 1u);
            // Set even if chosenCopy is 0 and nothing was counted, or the side would hold the
            // session in kPlayBegun. The byte is one-based: 1 counts character 0.
            side.playState = kPlayCounted;
        }
    }
    // Starts false when no side is active, so an empty session can't pass for a counted one.
    bool allCounted = cardPlayActive[0] || cardPlayActive[1];
    for (uint32_t s = 0; s < 2; ++s)
        if (cardPlayActive[s] && mpPlay->side[s].playState != kPlayCounted) allCounted = false;
    if (allCounted && mpPlay->hostPlayPhase == 3) {
        mpPlay->hostPlayPhase = 0;
        mSessionState = kMatch;
    }
}

// A ready holder arms the result display with kResultFrames; it shows on the side only once
// updateInformation has set the latch. When both sides end together with ready holders,
// mResultSide is left at 1.
void sKeldar::endCardPlay(uint32_t side) {
    cardPlayActive[side] = 0;
    mpPlay->side[side].playState = kPlayNone;
    if (holderReady(side)) {
        mResultCountdown[side] = kResultFrames;
        mResultSide = int32_t(side);
    }
    updateListEntry(side);
    mpLink->sendPlayEnd(platformPlayer(side));
}

void sKeldar::recordMatch(uint32_t winner) {
    const uint32_t loser = winner ^ 1;
    KeldarPlayer& w = *mpHolder[winner];
    KeldarPlayer& l = *mpHolder[loser];
    w.setWins(countUp(int32_t(w.wins())));
    l.setLosses(countUp(int32_t(l.losses())));
    mPlayerWinCount[winner] = w.wins();
    mPlayerLoseCount[loser] = l.losses();
    // Both old totals are read before either is written, since each new total depends on the
    // opponent's old one.
    const int32_t pw = int32_t(w.points()), pl = int32_t(l.points());
    mPlayerPointOld[winner] = uint32_t(pw);
    mPlayerPointOld[loser] = uint32_t(pl);
    w.setPoints(uint32_t(pointsAfterMatch(pw, pl, 0)));
    l.setPoints(uint32_t(pointsAfterMatch(pl, pw, 1)));
    mPlayerPoint[winner] = w.points();
    mPlayerPoint[loser] = l.points();
}

// With two active sides, side 0 in kPlayAllEnded means no loser and no recorded match; otherwise
// the side in kPlaySideEnded is the loser, side 1 being checked first. Outside event mode only the
// loser's play ends, and the winner stays active for the next match. In event mode both end.
void sKeldar::endPlays() {
    const bool eventMode = mGameSetting[6] != 0;
    if (cardPlayActive[0] && cardPlayActive[1]) {
        const uint8_t state0 = mpPlay->side[0].playState, state1 = mpPlay->side[1].playState;
        int32_t loser = -1;
        if (state0 == kPlayAllEnded) {
            if (eventMode) mpClient->setEventSelection(-1);
        } else if (state1 == kPlaySideEnded) {
            loser = 1;
        } else if (state0 == kPlaySideEnded) {
            loser = 0;
        } else {
            return;
        }
        if (loser >= 0) {
            recordMatch(uint32_t(loser) ^ 1);
            if (!eventMode) {
                endCardPlay(uint32_t(loser));
                mSessionState = kEndReport;
                return;
            }
            // The client is told the winner's side here, where the case without a loser passes -1.
            mpClient->setEventSelection(loser ^ 1);
            for (HostPlaySide& side : mpPlay->side) side.chosen = side.chosenCopy = 0;
        }
        endCardPlay(0);
        endCardPlay(1);
        mSessionState = kEndReport;
        return;
    }
    // A side playing alone has no opponent, so either end state closes its play and no match is
    // recorded.
    const int32_t side = cardPlayActive[0] ? 0 : cardPlayActive[1] ? 1 : -1;
    if (side >= 0) {
        const uint8_t state = mpPlay->side[side].playState;
        if (state == kPlayAllEnded || state == kPlaySideEnded) {
            endCardPlay(uint32_t(side));
            mSessionState = kEndReport;
        }
    }
    joinPlays(true);
}

// Holds the reporting flag at 1 until the client has no player ending. A side still active, such
// as the winner of a match, takes the session back to kMatch; otherwise the second counter goes up
// and the play is over.
void sKeldar::finishReport() {
    mpPlay->hostReportingPlayEnd = 1;
    if (!cardOffline && !mpClient->noPlayerEnding()) return;
    if (cardPlayActive[0] || cardPlayActive[1]) {
        mSessionState = kMatch;
    } else {
        mpLink->incrementSecondCounter();
        mSessionState = kAfterPlay;
    }
    mpPlay->hostReportingPlayEnd = 0;
}

void sKeldar::updateInformation() {
    const int32_t status = mpClient->getClientStatusCode();
    mClientStatus = status == 1 ? 1 : 2;

    int32_t minutes = 0;
    const int32_t kind = mpClient->getMaintenanceState(&minutes);
    // Network notices are held back while a game is in progress.
    mConstInformation = mpPlay->hostGameInProgress ? 0 : networkInformation(kind, minutes);
    mConstInformationOption = minutes;
    // The shared result display (61) replaces the network notice. It needs a side that endCardPlay
    // has noted, and startPlay resets that to -1.
    if (mpPlay->hostShowResult && mResultSide >= 0) {
        mConstInformation = 61;
        // Both sides' result displays end here.
        mResultCountdown[0] = mResultCountdown[1] = 0;
        mResultLatch[0] = mResultLatch[1] = 0;
    }

    for (uint32_t s = 0; s < 2; ++s) {
        RkvTarvoPlayer* holder = nullptr;
        int32_t cursor = 0, remaining = -1;
        int32_t step = mpClient->getPlayerStatus(int(s), &holder, &cursor, &remaining);
        // Kinds outside the table's 17 rows are treated as 0, which has neither information nor
        // question.
        if (step < 0 || step > 16) step = 0;
        // The client hands back one of the side's records with the question to use a card.
        KeldarPlayer* record = holder == mpHolder[s] ? mpHolder[s] : nullptr;
        // The overlay's name and figures are taken from the record at the step that asks question
        // 33. A record without a card leaves the name as it was.
        if (step == 4 && record) {
            if (record->getCard()) {
                char name[KeldarPlayer::kNameSize];
                record->cardName(name, sizeof name);
                mPlayerName[s] = name;
            }
            mPlayerPoint[s] = record->points();
            mPlayerWinCount[s] = record->wins();
            mPlayerLoseCount[s] = record->losses();
        }
        int32_t information = kStepInformation[step].information;
        if (step == 15 || step == 16) mResultLatch[s] = 1;
        if (information == 0) {
            // The countdown falls only in frames where the step has no information of its own, so
            // a client message delays the result instead of using up its time. From 3 it shows in
            // three such frames, and the last one clears the latch.
            if (mResultLatch[s] && mResultCountdown[s] > 0) {
                information = 61;
                if (--mResultCountdown[s] == 0) mResultLatch[s] = 0;
            } else if (holderReady(s) && cardPlayActive[s]) {
                information = 62;
            }
        }
        mPlayerInformation[s] = information;
        mPlayerAskInformation[s] = kStepInformation[step].question;
        mPlayerCursor[s] = cursor;
        // Milliseconds become whole seconds, rounded down: 1999 gives 1. Negative means no time
        // limit to show and stays -1.
        mPlayerTime[s] = remaining < 0 ? -1 : remaining / 1000;
    }

    const int32_t error = mpClient->getLastNetworkError();
    // Offline there is no network to report on: the game goes on.
    if (cardOffline)
        mCenterInformation = 0;
    else if (error != 0 && !rkvTarvoElapsed(mpClient->getTime(), mpClient->getLastNetworkErrorTime(),
                                            kErrorShowMs))
        mCenterInformation = 5;
    else
        mCenterInformation = status == 0 ? 4 : 0;
    // The error code goes along only with information 5, which shows for kErrorShowMs after the
    // error; in other cases the option is 0.
    mCenterInformationOption = mCenterInformation == 5 ? error : 0;
}
