// Card reads over the I/O object, the player's card data, and the command framework's slot,
// questions and messages.
#include "platform/network/rkv_tarvo_player.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cardservice/card_detail.h"
#include "platform/cardservice/ktr_info.h"
#include "platform/network/rkv_tarvo_test_support.h"

namespace {

using namespace rkv_test;

// Every case runs twice, with parameter 1 for a single board and parameter 2 for both boards, so
// the expectations have to hold for a shared reader as well as for one reader per side.
class CardReads : public Fixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // The second board's status is cleared ahead of the base set-up, so that the set-up
        // already finds one board; with parameter 2 the status stays as the support code left it.
        if (GetParam() == 1) mBoard.mStatus[1] = 0;  // one board, one shared reader
        Fixture::SetUp();
    }
    // Card-read steps until `done` (each with an I/O update); false after 200.
    template <class F>
    bool stepUntil(F done) {
        // The I/O object is updated first, so the read step works on reader states of the same
        // pass. The condition is tested after the step, so at least one step runs even if it held
        // on entry.
        for (int i = 0; i < 200; ++i) {
            mIo->update();
            mReads.update(mIo);
            if (done()) return true;
        }
        return false;
    }
    CardReadRetry mReads;
};

TEST_P(CardReads, ACardOnTheReaderIsReadForTheSideThatAsked) {
    placeCard(0);
    EXPECT_TRUE(mReads.request(0));
    // A side has one request at a time: until its state is idle again a second request is refused
    // and the first goes on.
    EXPECT_FALSE(mReads.request(0)) << "already asked";
    EXPECT_EQ(mReads.firstSide(), 0);
    // A request alone yields no data; the pointer stays null until the read has ended with valid
    // characters.
    EXPECT_EQ(mReads.cardData(0), nullptr);
    ASSERT_TRUE(stepUntil([&] { return mReads.cardData(0) != nullptr; }));
    EXPECT_STREQ(mReads.cardData(0), cardOf(0));
    EXPECT_EQ(mReads.state(0), CardReadRetry::kIdle);
}

TEST_P(CardReads, AReadGivenUpBeforeItStartedLetsTheSideAskAgain) {
    // Asked and given up within one frame: the reader never became busy for it.
    ASSERT_TRUE(mReads.request(1));
    // No update runs between the request and the release, so the release meets a request that no
    // step has acted on yet. It still has to lead back to idle, or the side could not ask again.
    ASSERT_TRUE(mReads.release(1));
    EXPECT_FALSE(mReads.release(0)) << "nothing to give up";
    ASSERT_TRUE(stepUntil([&] { return mReads.state(1) == CardReadRetry::kIdle; }));
    EXPECT_TRUE(mReads.request(1));
}

TEST_P(CardReads, AReadGivenUpWhileReadingIsCancelledOnTheReader) {
    ASSERT_TRUE(mReads.request(0));
    ASSERT_TRUE(stepUntil([&] { return mReads.state(0) == CardReadRetry::kReading; }));
    // Confirms that the reader is really at work for side 0; otherwise the idle check after the
    // release would prove nothing.
    ASSERT_NE(mIo->getCardBusy(0), kCardIdle);
    ASSERT_TRUE(mReads.release(0));
    ASSERT_TRUE(stepUntil([&] { return mReads.state(0) == CardReadRetry::kIdle; }));
    EXPECT_EQ(mIo->getCardBusy(0), kCardIdle);
    // A cancelled read leaves no data, so the idle state alone does not tell that a card was read;
    // callers need cardData as well.
    EXPECT_EQ(mReads.cardData(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Boards, CardReads, ::testing::Values(1, 2));

using SharedReader = CardReads;

// Side 0 reads while side 1 waits in kRequestedBusy for the same reader. Giving up side 1 must end
// that wait alone: side 0 stays in kReading and still gets its card without a new request.
TEST_P(SharedReader, OneSideGivingUpLeavesTheOthersReadRunning) {
    ASSERT_TRUE(mReads.request(0));
    ASSERT_TRUE(stepUntil([&] { return mReads.state(0) == CardReadRetry::kReading; }));
    EXPECT_TRUE(mReads.started(0));
    ASSERT_TRUE(mReads.request(1));
    // kRequestedBusy is the state of a request that found the reader taken. Reaching it before the
    // release separates this case from giving up a request that no step has seen.
    ASSERT_TRUE(stepUntil([&] { return mReads.state(1) == CardReadRetry::kRequestedBusy; }))
        << "waits for the reader";
    ASSERT_TRUE(mReads.release(1));
    ASSERT_TRUE(stepUntil([&] { return mReads.state(1) == CardReadRetry::kIdle; }));
    EXPECT_EQ(mReads.state(0), CardReadRetry::kReading);
    EXPECT_NE(mIo->getCardBusy(0), kCardIdle) << "side 0's read runs (again)";
    placeCard(0);
    ASSERT_TRUE(stepUntil([&] { return mReads.cardData(0) != nullptr; }));
    EXPECT_STREQ(mReads.cardData(0), cardOf(0));
}

// The order of the requests decides, not the side number: side 1 asks first and is served first.
// Side 0's request stays pending throughout and is served once the starts are reset, without being
// made again.
TEST_P(SharedReader, TheFirstSideToAskIsServedFirstUntilTheStartsAreReset) {
    ASSERT_TRUE(mReads.request(1));
    ASSERT_TRUE(mReads.request(0));
    EXPECT_EQ(mReads.firstSide(), 1);
    placeCard(1, 0);
    ASSERT_TRUE(stepUntil([&] { return mReads.cardData(1) != nullptr; }));
    // Side 1's data is already there, yet side 0 still waits: a finished read does not by itself
    // pass the reader on.
    EXPECT_EQ(mReads.state(0), CardReadRetry::kRequestedBusy);
    // Further steps without a reset show that this wait is lasting and not just a delay of one
    // step.
    for (int i = 0; i < 5; ++i) mReads.update(mIo);
    EXPECT_EQ(mReads.state(0), CardReadRetry::kRequestedBusy) << "side 1 still holds its start";
    // Gives up the starts of both sides and forgets who came first, which is what lets the waiting
    // side 0 begin its read.
    mReads.resetStarts();
    EXPECT_EQ(mReads.firstSide(), -1);
    placeCard(0);
    ASSERT_TRUE(stepUntil([&] { return mReads.cardData(0) != nullptr; }));
    EXPECT_STREQ(mReads.cardData(0), cardOf(0));
}

// Only the one-board value is used, because these cases rely on both sides competing for one
// reader.
INSTANTIATE_TEST_SUITE_P(OneBoard, SharedReader, ::testing::Values(1));

// ---- Player

TEST(RkvTarvoPlayerData, DetailsSelectTheirNumberAndCarryTheirValues) {
    // Readiness needs the card models, and with true also the session flag. The detail index maps
    // to a number as follows: 0 gives 100, and 3 gives 3 - 1 = 2.
    TestPlayer p;
    EXPECT_FALSE(p.isReady(false));
    p.newCard();
    ASSERT_NE(p.getCard(), nullptr);
    EXPECT_STREQ(p.getCard()->GetPlayerName(), "NO NAME");
    // The values are written before a detail is selected, since selecting is what carries them
    // into the model. Element 1 of detail 0 arrives as ScoreUi1, while details 1 to 3 start at
    // element 0, so element 5 arrives as ScoreUi6.
    p.detail0()[1] = 77;
    p.detail(3)[5] = 99;
    p.selectDetail(0);
    ASSERT_NE(p.getCardDetail(), nullptr);
    EXPECT_TRUE(p.isReady(false));
    EXPECT_FALSE(p.isReady(true));
    EXPECT_EQ(p.detailNumber(), 100u);
    EXPECT_EQ(p.getCardDetail()->GetPcol1(), 100u);
    EXPECT_EQ(p.getCardDetail()->GetScoreUi1(), 77u);
    p.selectDetail(3);
    EXPECT_EQ(p.detailNumber(), 2u);
    EXPECT_EQ(p.getCardDetail()->GetPcol1(), 2u);
    EXPECT_EQ(p.getCardDetail()->GetScoreUi6(), 99u);
    p.setSessionFlag(1);
    EXPECT_TRUE(p.isReady(true));
    p.reset();
    EXPECT_FALSE(p.isReady(false));
    EXPECT_EQ(p.getSessionFlag(), 0);
}

TEST(RkvTarvoPlayerData, ADetailReadFromItsAnswerIsLoadedBackWhole) {
    // The controller receives the raw info pointer. Declared in this order, the controller is
    // destroyed before the info object.
    std::unique_ptr<KTR::Info::CInfo> info(KTR::Info::CInfo::Create());
    std::unique_ptr<CardDetailController::CCardDetailController> controller(
        CardDetailController::CCardDetailController::Create("CARD0123456789AB", info.get()));
    ASSERT_TRUE(controller);
    const std::string answer =
        "<root><card_detail><pcol1>1</pcol1><score_i1>-2</score_i1><score_ui1>11</score_ui1>"
        "<score_ui2>12</score_ui2><score_ui3>13</score_ui3><score_ui4>14</score_ui4>"
        "<score_ui5>15</score_ui5><score_ui6>16</score_ui6><fcol1>17</fcol1><fcol2>18</fcol2>"
        "<fcol3>19</fcol3></card_detail></root>";
    TestPlayer p;
    // The index has to be set before the answer is handed over, because the values are stored
    // under the current index. Index 2 stands for number 1, which matches pcol1 in the answer.
    p.setDetailIndex(2);
    p.setCardDetail(controller.get(), answer.c_str());
    // An empty detail is stored under index 0 in between, so the values found afterwards must come
    // from the player's own store for detail 2 and not from a model left over from the first
    // answer.
    p.setDetailIndex(0);
    p.setCardDetail(controller.get(), "<root><card_detail/></root>");  // another detail
    p.selectDetail(2);
    const CardDetail::CCardDetail* d = p.getCardDetail();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetPcol1(), 1u) << "detail 2's number";
    const uint32_t loaded[] = {d->GetScoreUi1(), d->GetScoreUi2(), d->GetScoreUi3(),
                               d->GetScoreUi4(), d->GetScoreUi5(), d->GetScoreUi6(),
                               d->GetFcol1(),    d->GetFcol2()};
    // The eight stored values are the six score_ui fields followed by fcol1 and fcol2, in that
    // order. The answer's score_i1 and fcol3 are not compared here.
    EXPECT_EQ(std::vector<uint32_t>(loaded, loaded + 8),
              (std::vector<uint32_t>{11, 12, 13, 14, 15, 16, 17, 18}));
}

// ---- Command framework and the commands that wait for the player

class Commands : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        open();  // no service: the client is offline
        frame();
    }
    // Records what the slot reports, so a test can check how often a command was set up and how it
    // ended. The owner is cast back to RkvTarvo without a check, so this list must be built with a
    // client, unlike the player lists, which hold a side.
    struct List : RkvTarvoCommandManager::CommandList {
        explicit List(RkvTarvo* client) : CommandList(client) {}
        void setup(RkvTarvoCommand* c) override {
            ++setups;
            c->setup(0, nullptr, nullptr, static_cast<RkvTarvo*>(mOwner));
        }
        RkvTarvoCommand* next(int type, bool cancelled, RkvTarvoCommand* finished) override {
            seen.push_back({type, cancelled});
            // Returning the finished command keeps it in the slot; returning null leaves the slot
            // without a successor.
            return keep ? finished : nullptr;
        }
        int setups = 0;
        bool keep = false;
        std::vector<std::pair<int, bool>> seen;
    };
    // Commands measure time by the client, which takes it over in a frame; moving the clock alone
    // would not reach them.
    void advance(uint32_t ms) {
        mClock.advanceMs(ms);
        frame();  // the client's time
    }
};

TEST_F(Commands, TheSlotHandsEachFinishedCommandToItsListOnce) {
    // The list is declared before the slot that is given its address, so it outlives the slot.
    List list(mTarvo.get());
    RkvTarvoCommandManager slot;
    slot.set(new RkvTarvoCommand_MSG_NOCARD, &list);
    EXPECT_EQ(list.setups, 1);
    // False while the command still runs. After the cancel the same call reports true, because the
    // list offers no next command.
    EXPECT_FALSE(slot.step(list));
    slot.cancel();
    EXPECT_TRUE(slot.step(list));
    EXPECT_EQ(list.seen, (std::vector<std::pair<int, bool>>{{kRkvCmdMsgNoCard, true}}));

    // A list that keeps the finished command leaves it in place, not set up again.
    list.keep = true;
    slot.set(new RkvTarvoCommand_MSG_SAVED, &list);
    slot.cancel();
    RkvTarvoCommand* kept = slot.current();
    EXPECT_FALSE(slot.step(list));
    EXPECT_EQ(slot.current(), kept);
    // Two set calls make two set-ups; keeping the second command added none.
    EXPECT_EQ(list.setups, 2);
    EXPECT_EQ(slot.deliver(nullptr), 0);
}

TEST_F(Commands, AMessageIsNotTakenBeforeItsCommandStarted) {
    List list(mTarvo.get());
    RkvTarvoCommandManager slot;
    slot.set(new RkvTarvoCommand_GAMESTATUS(0), &list);
    RkvTarvoMessage_GAMESTATUS answer;
    // The message type fits the command, but no step has run since set, so the command has not
    // started and the result is 0 for not taken.
    EXPECT_EQ(slot.deliver(&answer), 0);
}

// The question has the choices 0 and 1 and starts on 1. Right wraps to 0 and left wraps back to 1,
// each move notifying code 0; deciding notifies code 1. Up and the early tick notify nothing,
// which gives the list 0, 0, 1.
TEST_F(Commands, QuestionsMoveWrapConfirmAndNotify) {
    RkvTarvoCommand_ASK_INSERT ask;
    ask.setup(0, nullptr, nullptr, mTarvo.get());
    EXPECT_EQ(ask.getAnswer(), 1);
    ask.onInput(kRight);
    EXPECT_EQ(ask.getAnswer(), 0) << "from the last back to 0";
    ask.onInput(kLeft);
    EXPECT_EQ(ask.getAnswer(), 1) << "from 0 to the last";
    ask.onInput(0x2);  // up: not a move for a row of choices
    EXPECT_EQ(ask.getAnswer(), 1);
    ask.onTick();
    EXPECT_EQ(ask.getState(), kRkvCmdRunning) << "its own 10 s have not passed";
    ask.onInput(kDecide);
    EXPECT_EQ(ask.getState(), kRkvCmdDone);
    EXPECT_EQ(mSink.codes, (std::vector<int>{0, 0, 1}));
}

using OnlineCommands = Fixture;

TEST_F(OnlineCommands, AQuestionLeftAloneTakesItsChoiceOnlyAfterItsOwnTime) {
    openOnline();
    RkvTarvoCommand_ASK_USE ask;
    ask.setup(0, nullptr, nullptr, mTarvo.get());
    auto advance = [&](uint32_t ms) {
        mClock.advanceMs(ms);
        frame();
    };
    // The limit itself still counts as waiting: at exactly kAnswerMs the question runs on, and one
    // millisecond later it is done. The first step comes only here, so the time runs from the
    // set-up and not from the first step.
    advance(RkvTarvoCommand_ASK_BASE::kAnswerMs);
    ask.step();
    ask.onTick();
    EXPECT_EQ(ask.getState(), kRkvCmdRunning);
    advance(1);
    ask.step();
    ask.onTick();
    EXPECT_EQ(ask.getState(), kRkvCmdDone);
    EXPECT_EQ(ask.getAnswer(), 0);
}

// Both limits are exclusive: decide is ignored at 100 ms and accepted at 101, and the saved
// message still runs at 5000 ms and ends at 5001.
TEST_F(Commands, AMessageIgnoresDecideInItsFirst100MsAndEndsAfterItsTime) {
    RkvTarvoCommand_MSG_NOCARD msg;
    msg.setup(0, nullptr, nullptr, mTarvo.get());
    advance(100);
    msg.step();
    msg.onInput(kDecide);
    EXPECT_EQ(msg.getState(), kRkvCmdRunning);
    advance(1);
    msg.step();
    msg.onInput(kDecide);
    EXPECT_EQ(msg.getState(), kRkvCmdDone);

    RkvTarvoCommand_MSG_SAVED saved;
    saved.setup(0, nullptr, nullptr, mTarvo.get());
    // The clock already stands 101 ms further on from the first message; the 5000 ms count from
    // this command's own set-up.
    advance(5000);
    saved.step();
    EXPECT_EQ(saved.getState(), kRkvCmdRunning);
    advance(1);
    saved.step();
    EXPECT_EQ(saved.getState(), kRkvCmdDone);
}

// Two opposite rules for an offline client: the card command cancels itself at its first step and
// names the reason in its result code, while the play record refuses a cancel that comes before
// its start, so the record is not dropped.
TEST_F(Commands, OfflineCardCommandsCancelAndPlayRecordsIgnoreCancelUntilStarted) {
    RkvTarvoCommand_SELECT select;
    select.setup(0, nullptr, nullptr, mTarvo.get());
    select.step();
    EXPECT_EQ(select.getState(), kRkvCmdCancelled);
    EXPECT_EQ(select.getResultCode(), kRkvResultOffline);

    RkvTarvoCommand_END end;
    end.setup(0, nullptr, nullptr, mTarvo.get());
    end.cancel();
    EXPECT_EQ(end.getState(), kRkvCmdRunning) << "not started: cancel has no effect";
}

// The play records and the event-mode records: while the gate is busy their request waits and
// a cancel changes nothing; once it was queued, a cancel ends them.
TEST_F(OnlineCommands, RecordCommandsIgnoreCancelUntilTheirRequestIsQueued) {
    openOnline();
    std::unique_ptr<RkvTarvoCommand> records[] = {
        std::make_unique<RkvTarvoCommand_BEGIN>(),
        std::make_unique<RkvTarvoCommand_CONTINUE>(),
        std::make_unique<RkvTarvoCommand_END>(),
        std::make_unique<RkvTarvoCommand_BEGIN_EVENTMODE>("EVENT0000000001A", "EVENT0000000002B"),
        std::make_unique<RkvTarvoCommand_END_EVENTMODE>(nullptr),
    };
    for (const auto& record : records) {
        SCOPED_TRACE(record->getType());
        record->setup(0, nullptr, nullptr, mTarvo.get());
        // The pending type is stored by hand, without sending anything, which makes the gate look
        // busy to the record's step.
        pendingAnswerType.store(kRkvMsgGameStatus);  // another request waits for its answer
        record->step();
        ASSERT_FALSE(record->isStarted());
        record->cancel();
        EXPECT_EQ(record->getState(), kRkvCmdRunning) << "waiting: cancel has no effect";
        pendingAnswerType.store(0);
        record->step();
        ASSERT_TRUE(record->isStarted()) << "queued";
        EXPECT_EQ(record->getState(), kRkvCmdRunning);
        // The same call that was ignored above now takes effect; the only difference is that the
        // request has been queued in between.
        record->cancel();
        EXPECT_EQ(record->getState(), kRkvCmdCancelled);
        // Its answer frees the gate before the next one.
        ASSERT_TRUE(pumpUntil([] { return pendingAnswerType.load() == 0; }));
    }
}

// A command of the test's own: counts its starts and answers them with a set result, passed
// through the gated-request rule when `gated`.
struct ProbeCommand : RkvTarvoCommand {
    int onMessage(RkvTarvoMessage*) override { return 0; }
    int start() override {
        ++starts;
        // A result of 1 means started and 2 means not yet. With gated set, the result first passes
        // through sent, which also applies the request time-out.
        return gated ? sent(result) : result;
    }
    int getType() const override { return kRkvCmdWaitEvent; }
    int starts = 0;
    int result = 2;
    bool gated = false;
};

TEST_F(Commands, StartIsRetriedUntilItReturnsOneAndNeverCalledAfter) {
    ProbeCommand c;
    c.setup(0, nullptr, nullptr, mTarvo.get());
    c.step();
    c.step();
    EXPECT_EQ(c.starts, 2) << "not yet: tried again at each step";
    EXPECT_FALSE(c.isStarted());
    c.result = 1;
    c.step();
    EXPECT_TRUE(c.isStarted());
    c.step();
    c.step();
    EXPECT_EQ(c.starts, 3) << "a started command is not started again";
    // A command cancelled before it started is not started any more.
    ProbeCommand cancelled;
    cancelled.setup(0, nullptr, nullptr, mTarvo.get());
    // The probe does not override cancel, so it follows the base rule and is cancelled at once,
    // unlike the record commands, which ignore a cancel before their start.
    cancelled.cancel();
    cancelled.step();
    EXPECT_EQ(cancelled.starts, 0);
}

// checkNetwork returns true when it has cancelled the command, so the caller must stop there;
// false means the command may go on. The allow argument matters only while the client's status is
// still 0.
TEST_F(OnlineCommands, TheNetworkCheckPassesOnlyWhileOnlineOrUnfinishedWhenAllowed) {
    ASSERT_TRUE(mSim->start());
    open();
    ASSERT_EQ(mTarvo->getClientStatusCode(), 0) << "the set-up has not run";
    for (bool allow : {false, true}) {
        ProbeCommand c;
        c.setup(0, nullptr, nullptr, mTarvo.get());
        EXPECT_EQ(c.checkNetwork(allow), !allow) << allow;
        EXPECT_EQ(c.getState(), allow ? kRkvCmdRunning : kRkvCmdCancelled) << allow;
    }
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    // Online in the warning minutes of the operating window (status 4) is online too.
    mTarvo->setTimeWindow(22, 0, 2, 0, 30);
    // 100 minutes times 60 seconds times 10,000,000 units of 100 ns puts the clock at 1:40. The
    // window ends at 2:00 with 30 warning minutes, so 20 minutes are left and the status becomes
    // 4.
    mClock.setUnixTime100ns(os::kUnixTimeYear2000 + int64_t(1 * 60 + 40) * 60 * 10'000'000LL);
    frame();
    ASSERT_EQ(mTarvo->getClientStatusCode(), 4);
    for (bool allow : {false, true}) {
        ProbeCommand c;
        c.setup(0, nullptr, nullptr, mTarvo.get());
        EXPECT_FALSE(c.checkNetwork(allow)) << allow;
        EXPECT_EQ(c.getState(), kRkvCmdRunning) << allow;
    }
    // Without a client (status 2): cancelled whatever is allowed.
    ProbeCommand none;
    // This probe was never set up and so has no client; the check must handle that before it asks
    // for a status.
    EXPECT_TRUE(none.checkNetwork(true)) << "no client";
    EXPECT_EQ(none.getState(), kRkvCmdCancelled);
}

// The start keeps returning 2. At 999 ms of the 1000 ms time-out the command is tried again, and
// at exactly 1000 ms it is cancelled, so this limit is inclusive, unlike the answer and message
// times.
TEST_F(OnlineCommands, ARequestThatStaysBusyIsCancelledAtTheRequestTimeOut) {
    ASSERT_TRUE(mSim->start());
    RkvTarvoTimeouts t = longTimeouts();
    t.requestMs = 1000;
    open(t);
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    ProbeCommand c;
    // Without this the result 2 would bypass sent, and the command would be retried with no time
    // limit.
    c.gated = true;
    c.setup(0, nullptr, nullptr, mTarvo.get());
    mClock.advanceMs(999);
    frame();
    c.step();
    EXPECT_EQ(c.getState(), kRkvCmdRunning) << "busy within the time-out: tried again";
    EXPECT_FALSE(c.isStarted());
    mClock.advanceMs(1);
    frame();
    c.step();
    EXPECT_EQ(c.getState(), kRkvCmdCancelled) << "busy for the whole time-out";
    // The start never returned 1, yet the command counts as started, so isStarted alone does not
    // prove that a request was queued; the state has to be read too.
    EXPECT_TRUE(c.isStarted()) << "its start is over";
}

}  // namespace
