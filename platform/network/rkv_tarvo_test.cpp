// The game-side network client against the network service simulator, with the I/O object
// over the board simulator and the software card reader's simulator.
#include "platform/network/rkv_tarvo.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/cardservice/card_detail.h"
#include "platform/cardservice/ktr_info.h"
#include "platform/network/rkv_tarvo_test_support.h"

namespace {

using namespace rkv_test;
using Fault = NetworkServiceSim::Fault;

// A 20-byte body: the number 1, then the minutes as text from byte 4. At most 15 characters are
// copied, so the last byte stays zero and ends the text. An empty text makes the empty
// announcement.
std::vector<uint8_t> maintenancePayload(const char* minutes) {
    std::vector<uint8_t> p(20, 0);
    pipeWriteU32(p.data(), 1);
    memcpy(p.data() + 4, minutes, strnlen(minutes, 15));
    return p;
}

std::vector<uint8_t> noticePayload(const std::string& key) {
    // The first word gives the size of the records that follow, here one record; a body with 0
    // there holds none. The key is copied without a length check, so it must fit in the record
    // behind its offset.
    std::vector<uint8_t> p(4 + kTarvoNoticeRecord, 0);
    pipeWriteU32(p.data(), uint32_t(kTarvoNoticeRecord));
    memcpy(p.data() + 4 + RkvTarvoEventStore::kKeyOffsetNotice, key.data(), key.size());
    return p;
}

// ---- Messages built inside the callback from the client API's event data

struct Built {
    int type;
    std::unique_ptr<RkvTarvoMessage> message;
};
// Guards gBuilt, which the callback fills while the test's own thread is searching it.
std::mutex gBuiltLock;
std::vector<Built> gBuilt;

int buildingCallback(int32_t ready, int32_t type, void*) {
    std::lock_guard<std::mutex> l(gBuiltLock);
    // The message has to be built in here, as it takes its data from the event being delivered. A
    // type unknown to createTarvoMessage() is stored as a null message, which is why the type is
    // kept beside it.
    gBuilt.push_back({type, std::unique_ptr<RkvTarvoMessage>(createTarvoMessage(ready, type, 0))});
    return 1;
}

class RkvTarvoMessages : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        std::lock_guard<std::mutex> l(gBuiltLock);
        // The list is shared by the tests of this fixture; a message left from an earlier one
        // would satisfy waitFor() too soon.
        gBuilt.clear();
    }
    void TearDown() override {
        // The client is closed before the list is emptied. The other way round, a late event could
        // add a message after the clearing.
        tarvoClose();
        Fixture::TearDown();
        std::lock_guard<std::mutex> l(gBuiltLock);
        gBuilt.clear();
    }
    // The last message of `type`, once it was built.
    template <class M>
    M* waitFor(size_t count = 1) {
        // The pointer handed out stays good after the lock is released: gBuilt owns the message
        // through a unique_ptr, so growth of the vector moves the owner and not the message. It
        // ends when gBuilt is cleared.
        RkvTarvoMessage* found = nullptr;
        const bool ok = tarvo_wait([&] {
            std::lock_guard<std::mutex> l(gBuiltLock);
            size_t n = 0;
            // The scan runs to the end of the list, so `found` is the newest match and not the one
            // numbered `count`. `count` only says how many must have come.
            for (const Built& b : gBuilt)
                if (b.type == M::kType && ++n >= count) found = b.message.get();
            return n >= count;
        });
        // An ASSERT cannot be used in a function that returns a value, so a failed wait comes back
        // as null and the callers check for that before they use the message.
        EXPECT_TRUE(ok) << "message type " << M::kType;
        EXPECT_NE(found, nullptr);
        return static_cast<M*>(found);
    }
    template <class F>
    static bool tarvo_wait(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(RkvTarvoMessages, EachEventCopiesItsDataWhileTheCallbackRuns) {
    ASSERT_TRUE(mSim->start());
    ASSERT_EQ(tarvoOpen(buildingCallback), 1);
    // The store information and the online event arrive without a request; everything after them
    // is asked for or sent by the test.
    auto* store = waitFor<RkvTarvoMessage_TENPOINFO>();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(int32_t(pipeReadU32(store->storeInfo)), NetworkServiceSim::kStoreValue);
    EXPECT_STREQ(reinterpret_cast<const char*>(store->storeInfo + 4), "ARENA TEST STORE");
    ASSERT_NE(waitFor<RkvTarvoMessage_NETWORKONLINE>(), nullptr);

    ASSERT_EQ(tarvoRequestServerVersion(), 1);
    auto* version = waitFor<RkvTarvoMessage_SERVERVERSION>();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->version, "ARENA-NET 1.04.00");

    ASSERT_EQ(tarvoRequestGlobalIpAddress(), 1);
    auto* address = waitFor<RkvTarvoMessage_GET_IPADDR>();
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->valid, 1);
    EXPECT_STREQ(address->text, "192.0.2.10");

    ASSERT_EQ(tarvoRequestNetworkInfo(), 1);
    auto* info = waitFor<RkvTarvoMessage_NWINFO>();
    ASSERT_NE(info, nullptr);
    // The record is a text of "key=value" lines, so its first 9 characters are compared and not
    // the whole.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->record), 9), "name=eth0");

    ASSERT_EQ(tarvoRequestNetworkConfig(), 1);
    auto* config = waitFor<RkvTarvoMessage_NETWORK_CONFIG>();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->valid, 1);

    ASSERT_EQ(tarvoGetCardInfo(cardOf(0), 259, "<root/>"), 1);
    auto* card = waitFor<RkvTarvoMessage_GETCARDINFO>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->resultCode, 0);
    ASSERT_TRUE(card->text);
    EXPECT_EQ(std::string(card->text.get()).find("<player_name>MAX</player_name>") !=
                  std::string::npos,
              true);
    // The length leaves out the terminating zero, although the text carries one.
    EXPECT_EQ(card->length, int32_t(strlen(card->text.get())));

    mCards.selectCode = 20;
    ASSERT_EQ(tarvoGetCardInfo(cardOf(0), 259, "<root/>"), 1);
    // The first card answer is still in the list, so the second has to be awaited by number; a
    // plain waitFor() would return the old one at once.
    card = waitFor<RkvTarvoMessage_GETCARDINFO>(2);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->resultCode, 20);
    // A refused selection has a result code and no text, so a reader must test the text before
    // using it.
    EXPECT_FALSE(card->text);

    const std::string ranking = "<ranking><entry rank=\"1\"/></ranking>";
    // The body is the number 1, the length of the text and the text without a terminator. The
    // message must add the zero itself, which the comparison as a C string below relies on.
    std::vector<uint8_t> body(8, 0);
    pipeWriteU32(body.data(), 1);
    pipeWriteU32(body.data() + 4, uint32_t(ranking.size()));
    body.insert(body.end(), ranking.begin(), ranking.end());
    ASSERT_TRUE(mSim->sendMessage(282, body));
    auto* rank = waitFor<RkvTarvoMessage_RANKINGDATA>();
    ASSERT_NE(rank, nullptr);
    EXPECT_EQ(rank->length, int32_t(ranking.size()));
    ASSERT_TRUE(rank->data);
    EXPECT_EQ(std::string(rank->data.get()), ranking);

    ASSERT_TRUE(mSim->sendMessage(260, maintenancePayload("10")));
    auto* maintenance = waitFor<RkvTarvoMessage_MAINTENANCE_INFO>();
    ASSERT_NE(maintenance, nullptr);
    // The announcement is in minutes and the message in milliseconds: 10 * 60 * 1000 = 600000.
    EXPECT_EQ(maintenance->timeToMaintenance, 600000);
    ASSERT_TRUE(mSim->sendMessage(260, maintenancePayload("")));
    maintenance = waitFor<RkvTarvoMessage_MAINTENANCE_INFO>(2);
    ASSERT_NE(maintenance, nullptr);
    EXPECT_EQ(maintenance->timeToMaintenance, -1) << "an empty announcement";

    ASSERT_TRUE(mSim->sendMessage(265, noticePayload("event=spring")));
    auto* notice = waitFor<RkvTarvoMessage_EVENTNOTICE>();
    ASSERT_NE(notice, nullptr);
    ASSERT_EQ(notice->notices.count(), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(notice->notices.record(0) + 8), "event=spring");
    ASSERT_TRUE(mSim->sendMessage(265, {0, 0, 0, 0}));
    notice = waitFor<RkvTarvoMessage_EVENTNOTICE>(2);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->notices.count(), 0) << "no records";

    ASSERT_EQ(tarvoRequestCurrentEventDataList(), 1);
    auto* events = waitFor<RkvTarvoMessage_CURRENT_EVENTDATA_LIST>();
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->records.count(), 1);
    // In an event record the key starts at byte 24, while in a notice it starts at byte 8, as
    // checked above.
    EXPECT_STREQ(reinterpret_cast<const char*>(events->records.record(0) + 24), "event=spring");

    EXPECT_EQ(createTarvoMessage(0, 99, 0), nullptr) << "a type the factory does not know";
}

TEST(RkvTarvoRecordCopy, ANegativeCountOrNoRecordsCopiesNothing) {
    RkvTarvoRecordCopy copy;
    const uint8_t record[4] = {1, 2, 3, 4};
    copy.copy(-1, record, sizeof record);
    EXPECT_EQ(copy.count(), 0);
    // Asking for three records without a source must give a count of 0 and not 3; a loop up to
    // count() would otherwise read records that were not copied.
    copy.copy(3, nullptr, sizeof record);
    EXPECT_EQ(copy.count(), 0);
    // After two refused copies the same object still takes a proper one.
    copy.copy(1, record, sizeof record);
    ASSERT_EQ(copy.count(), 1);
    EXPECT_EQ(memcmp(copy.record(0), record, sizeof record), 0);
}

// ---- Coming online

using RkvTarvoClient = Fixture;

TEST_F(RkvTarvoClient, ConnectsSaysHelloGoesOnlineRunsTheSetUpAndIsReady) {
    ASSERT_TRUE(mSim->start());
    open();
    EXPECT_EQ(mTarvo->getVersionText(), kTarvoLibraryVersion);
    EXPECT_EQ(mTarvo->getClientStatusCode(), 0) << "the set-up has not run";
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    EXPECT_TRUE(mTarvo->isReadyLatched());

    // The set-up sequence, in its order, after the hello.
    std::vector<uint32_t> order;
    for (const Request& r : mSim->getRequests()) order.push_back(r.type);
    // Requests 24 to 28 come from the seven sending commands of the set-up chain, starting with
    // the service version. The wait for the ranking that follows sends nothing, and without an
    // event store the chain ends there.
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 24, 21, 23, 20, 32, 9, 28}))
        << "hello and the client's own request, then the set-up";

    const RkvTarvoNewtorkStatus* net = mTarvo->networkStatus();
    EXPECT_EQ(net->getServerVersion(), "ARENA-NET 1.04.00");
    EXPECT_STREQ(net->getAddressText(), "192.0.2.10");
    EXPECT_STREQ(reinterpret_cast<const char*>(net->getStoreInfo() + 4), "ARENA TEST STORE");
    // The sides' information models were filled when the client became ready.
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(side(s).info()->GetStoreId(), NetworkServiceSim::kStoreValue);
        EXPECT_STREQ(side(s).info()->GetStoreName(), "ARENA TEST STORE");
        EXPECT_STREQ(side(s).info()->GetStoreIpAddr(), "192.0.2.10");
        EXPECT_STREQ(side(s).info()->GetLocalIpAddr(), "192.0.2.10");
    }
    const std::vector<Request> upload = requestsOf(28);
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_NE(text(upload[0].payload).find(std::string(8, '@')), std::string::npos);
    int minutes = -5;
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 1);
    EXPECT_EQ(mTarvo->getLastNetworkError(), 0);
}

TEST_F(RkvTarvoClient, ATerminalWithoutACardIdStillEndsItsSessions) {
    openOnline();
    const std::vector<Request> destroy = cardRequests(402);
    ASSERT_EQ(destroy.size(), 1u) << "sent once, not refused and retried";
    // A missing id fills the 16-byte field with the character '0'. The play records do it
    // differently: theirs is 16 zero bytes.
    EXPECT_EQ(std::string(destroy[0].payload.begin(), destroy[0].payload.begin() + 16),
              "0000000000000000");
    EXPECT_EQ(element(text(destroy[0].payload), "player_id"), 0) << "all sides";
}

TEST_F(RkvTarvoClient, MessagesNobodyTakesAreDroppedAfterABoundedNumberOfOffers) {
    openOnline();
    ASSERT_EQ(mTarvo->pendingMessages(), 0u);
    const std::string ranking = "<ranking/>";
    std::vector<uint8_t> body(8, 0);
    pipeWriteU32(body.data(), 1);
    pipeWriteU32(body.data() + 4, uint32_t(ranking.size()));
    body.insert(body.end(), ranking.begin(), ranking.end());
    ASSERT_TRUE(mSim->sendMessage(282, body));  // a ranking nobody asked for
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->pendingMessages() == 1; }));
    const uint32_t offers = mTarvo->timeouts().messageOffers;
    // The message may have used up an offer in the frame that first showed it. The loop therefore
    // stops two frames short of the bound, where the message must still be there, and the two
    // frames after it must see it dropped.
    for (uint32_t i = 0; i + 2 < offers; ++i) frame();
    EXPECT_EQ(mTarvo->pendingMessages(), 1u) << "still offered";
    frame();
    frame();
    EXPECT_EQ(mTarvo->pendingMessages(), 0u) << "dropped after its offers";
}

TEST_F(RkvTarvoClient, EventsReachTheGameOnlyInUpdate) {
    ASSERT_TRUE(mSim->start());
    open();
    // The service answers at once, but nothing changes until the game thread updates.
    ASSERT_TRUE(mSim->waitForRequest(1, 20000));
    // Real time for the answers to arrive. No frame runs meanwhile, so a change seen below would
    // mean that an event touched the game's state from outside the update.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(mTarvo->networkStatus()->getStoreInfo()[4], 0);
    EXPECT_FALSE(mTarvo->isReadyLatched());
    // 'A' is the first letter of the store name, which starts at byte 4.
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->networkStatus()->getStoreInfo()[4] == 'A'; }));
}

TEST_F(RkvTarvoClient, TheSetUpWaitsForTheRankingSourceWithinItsBound) {
    struct Source : RkvTarvoRankingSource {
        bool complete = false;
        // The wait asks the source again as frames pass, so flipping the flag is all it takes to
        // let the set-up go on.
        bool isComplete() override { return complete; }
    } source;
    ASSERT_TRUE(mSim->start());
    RkvTarvoTimeouts t = longTimeouts();
    // This bound limits how long the ranking wait may last. It is set here because the second half
    // of the test runs into it.
    t.requestMs = 20000;
    open(t);
    mTarvo->setRankingSource(&source);
    auto waiting = [&] {
        return mTarvo->networkStatus()->slot().currentType() == kRkvCmdWaitGetRanking;
    };
    ASSERT_TRUE(pumpUntil(waiting));
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(mTarvo->getClientStatusCode(), 0) << "held by the ranking source";
    source.complete = true;
    // One frame is enough: the ranking wait is the last step when there is no event store, so its
    // end also finishes the set-up.
    frame();
    EXPECT_EQ(mTarvo->getClientStatusCode(), 1);

    // A source that never completes holds the set-up no longer than the request bound.
    source.complete = false;
    // A lost connection makes the client come online again, and that runs the set-up, with its
    // ranking wait, from the start.
    mSim->dropClient();
    ASSERT_TRUE(runUntil([&] { return waiting(); }, 60000)) << "online again";
    // 1000 ms more than the request bound of 20000, so the wait has to end by its bound and not by
    // the source.
    EXPECT_TRUE(runUntil([&] { return mTarvo->getClientStatusCode() == 1; }, 21000));
}

TEST_F(RkvTarvoClient, EventNoticesAndEventDataFillTheEventStore) {
    RkvTarvoEventStore store;
    ASSERT_TRUE(mSim->start());
    open();
    // The chain looks for an event store when the ranking wait ends. Set before that, the store
    // adds the request for the current events and the wait for their notices.
    mTarvo->setEventStore(&store);
    ASSERT_TRUE(pumpUntil([&] {
        return mTarvo->networkStatus()->slot().currentType() == kRkvCmdWaitEvent;
    }));
    // An event and its notice are matched by key. The data came with the set-up, but it stays
    // pending and the set-up unfinished until a notice with "event=spring" arrives.
    EXPECT_EQ(store.pendingCount(), 1u) << "the current event waits for its notice";
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(mTarvo->getClientStatusCode(), 0);
    ASSERT_TRUE(mSim->sendMessage(265, noticePayload("event=spring")));
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    EXPECT_EQ(store.noticeCount(), 1u);
    EXPECT_EQ(store.pendingCount(), 0u);
    // The notice is sent twice and withdrawn once. The store must then be empty, so the repeat may
    // not leave a second entry behind. The withdrawal of a key it does not hold comes in between
    // and must do no harm.
    ASSERT_TRUE(mSim->sendMessage(265, noticePayload("event=spring")));
    ASSERT_TRUE(mSim->sendMessage(266, noticePayload("event=other")));
    ASSERT_TRUE(mSim->sendMessage(266, noticePayload("event=spring")));
    ASSERT_TRUE(pumpUntil([&] { return store.noticeCount() == 0; })) << "no longer in effect";
}

// ---- Request families through the sides

TEST_F(RkvTarvoClient, SessionOpensWithTheCardRefreshesWhilePlayingAndClosesAtTheEnd) {
    openOnline();
    beginWithCard(0);
    const std::vector<Request> open = cardRequests(401);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(std::string(open[0].payload.begin(), open[0].payload.begin() + 16), cardOf(0));
    EXPECT_EQ(element(text(open[0].payload), "player_id"), 1);
    EXPECT_TRUE(mPlayers[0].isReady(true));
    EXPECT_NE(side(0).getLastRefresh(), 0u);
    EXPECT_STREQ(side(0).cardId(), cardOf(0));

    // 840 s after the session opened it is refreshed, once.
    mClock.advanceMs(RkvTarvoSide::kRefreshMs - 1000);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(cardRequests(401).size(), 1u);
    mClock.advanceMs(1000);
    const uint32_t refreshAt = mTarvo->getTime() + 1000;
    // Both conditions are needed: the count shows that the refresh went out, the empty slot that
    // its answer was handled, which is when the refresh time is valid.
    ASSERT_TRUE(pumpUntil([&] { return side(0).refreshSlot().isEmpty() &&
                                       cardRequests(401).size() == 2; }));
    EXPECT_GE(side(0).getLastRefresh(), refreshAt - 1000);

    mTarvo->requestPlayerEnd(0);
    // The second 402 is awaited because the set-up already sent one, for all sides. The last one
    // in the list belongs to this player.
    ASSERT_TRUE(pumpUntil([&] { return cardRequests(402).size() == 2; }));
    const Request close = cardRequests(402).back();
    EXPECT_EQ(std::string(close.payload.begin(), close.payload.begin() + 16), cardOf(0));
    EXPECT_EQ(element(text(close.payload), "player_id"), 1);
}

TEST_F(RkvTarvoClient, ARefusedSessionShowsItsMessageAndThePlayGoesOnWithoutIt) {
    openOnline();
    mCards.validSession = false;
    placeCard(0);
    mTarvo->requestPlayerBegin(0);
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 4; }));
    // The session is opened after the player has agreed to use the card, so the refusal can show
    // only from here on.
    mTarvo->sendPlayerInput(0, kDecide);
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 9; })) << "session error shown";
    EXPECT_FALSE(mPlayers[0].isReady(true));
}

// A question nobody answers waits for the side's card time, far beyond its own answer time,
// and then takes the choice it shows: here, using the card.
TEST_F(RkvTarvoClient, AnUnansweredQuestionWaitsForTheCardTimeThenTakesItsChoice) {
    openOnline();
    placeCard(0);
    mTarvo->requestPlayerBegin(0);
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 4; })) << "the use question";
    int remaining = -1;
    int choice = -1;
    mTarvo->getPlayerStatus(0, nullptr, &choice, &remaining);
    EXPECT_EQ(choice, 0) << "using the card is the first choice";
    // Shows that the question does not run on its own answer time: more than that, plus a second,
    // is still left.
    ASSERT_GT(remaining, int(RkvTarvoCommand_ASK_BASE::kAnswerMs) + 1000);
    // Stops half a second before the card time ends. The 1000 ms run further down then crosses the
    // end by about as much.
    runFor(uint32_t(remaining) - 500);
    EXPECT_EQ(status(0), 4) << "still asking with the card time not run out";
    EXPECT_TRUE(mSink.codes.empty() || mSink.codes.back() != 1) << "nothing confirmed";
    runFor(1000);
    EXPECT_NE(status(0), 4) << "the card time ran out";
    ASSERT_TRUE(pumpUntil([&] { return side(0).getState() == RkvTarvoSide::kPlaying; }));
    EXPECT_TRUE(mPlayers[0].isReady(true)) << "the card was used";
}

// An end without a card session is taken whatever the side is doing and records the end; with a
// session it is taken only while playing.
TEST_F(RkvTarvoClient, AnEndIsTakenInAnyStateOnlyWithoutACardSession) {
    openOnline();
    mTarvo->requestPlayerBegin(0);
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 2; })) << "reading, no card";
    ASSERT_EQ(side(0).getState(), RkvTarvoSide::kBeginRunning);
    // No card was read, so there is no session to close, and the end is accepted although the side
    // is still beginning.
    mTarvo->requestPlayerEnd(0);
    EXPECT_EQ(side(0).getState(), RkvTarvoSide::kEndRunning) << "taken while beginning";
    ASSERT_TRUE(runUntil([&] { return side(0).isIdle(); }, 20000));
    const std::vector<Request> ends = requestsOf(30);
    ASSERT_EQ(ends.size(), 1u) << "the end is recorded";
    EXPECT_EQ(std::string(ends[0].payload.begin(), ends[0].payload.begin() + 16),
              std::string(16, '\0'))
        << "no card id";

    beginWithCard(0);
    mTarvo->requestPlayerContinue(0);
    ASSERT_EQ(side(0).getState(), RkvTarvoSide::kContinueRunning);
    // The refused end is dropped and not kept for later. The side returns to playing, no further
    // end is recorded, and the request has to be made again.
    mTarvo->requestPlayerEnd(0);
    EXPECT_EQ(side(0).getState(), RkvTarvoSide::kContinueRunning) << "with a session: not now";
    EXPECT_TRUE(mPlayers[0].isReady(true));
    ASSERT_TRUE(pumpUntil([&] { return side(0).getState() == RkvTarvoSide::kPlaying; }));
    EXPECT_EQ(requestsOf(30).size(), 1u) << "no end recorded yet";
    mTarvo->requestPlayerEnd(0);
    EXPECT_EQ(side(0).getState(), RkvTarvoSide::kEndRunning);
    ASSERT_TRUE(runUntil([&] { return side(0).isIdle(); }, 20000));
    EXPECT_EQ(requestsOf(30).size(), 2u);
}

TEST_F(RkvTarvoClient, CardSelectGivesThePlayerItsCard) {
    openOnline();
    beginWithCard(0);
    ASSERT_NE(mPlayers[0].getCard(), nullptr);
    EXPECT_STREQ(mPlayers[0].getCard()->GetPlayerName(), "MAX");
    EXPECT_EQ(mPlayers[0].getCard()->GetScoreI1(), 7);
    // One selection is enough for a known card. An unknown one needs a second after its
    // registration.
    EXPECT_EQ(cardRequests(259).size(), 1u);
    EXPECT_EQ(requestsOf(16).size(), 1u) << "reissue test first";
    EXPECT_EQ(mSink.codes.front(), 2) << "card read";
}

TEST_F(RkvTarvoClient, AnUnknownCardIsRegisteredWhenThePlayerAgrees) {
    openOnline();
    mCards.selectCode = 23;
    placeCard(0);
    mTarvo->requestPlayerBegin(0);
    RkvTarvoPlayer* player = nullptr;
    int choice = -1;
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 5; })) << "asked to register";
    EXPECT_EQ(mTarvo->getPlayerStatus(0, &player, &choice, nullptr), 5);
    EXPECT_EQ(player, &mPlayers[0]);
    EXPECT_EQ(choice, 1) << "declining is the first choice";
    // Changed before the player decides, because the client selects the card again straight after
    // registering it. With 23 still set, the question to register would come back.
    mCards.selectCode = 1;
    // The selection starts on declining, 1, so a move is needed before the decision; deciding at
    // once would turn the registration down.
    mTarvo->sendPlayerInput(0, kRight);
    mTarvo->getPlayerStatus(0, &player, &choice, nullptr);
    EXPECT_EQ(choice, 0);
    mTarvo->sendPlayerInput(0, kDecide);
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 4; }));
    const std::vector<Request> insert = requestsOf(10);
    ASSERT_EQ(insert.size(), 1u);
    EXPECT_EQ(std::string(insert[0].payload.begin(), insert[0].payload.begin() + 16), cardOf(0));
    EXPECT_NE(text(insert[0].payload).find("NO NAME"), std::string::npos) << "the new card";
    EXPECT_EQ(cardRequests(259).size(), 2u) << "selected again after registering";
    // The sounds in order: the card read, the choice moved, the choice confirmed.
    EXPECT_EQ(mSink.codes, (std::vector<int>{2, 0, 1}));
}

TEST_F(RkvTarvoClient, CardSelectAnswersLeadToTheirMessages) {
    const struct {
        int32_t code;
        int status;
    } cases[] = {{20, 13}, {5, 12}, {31, 12}};
    openOnline();
    // Each round ends the play and waits for idle before the next. A side that was still busy
    // could not begin again with the new code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        mCards.selectCode = c.code;
        placeCard(0);
        mTarvo->requestPlayerBegin(0);
        ASSERT_TRUE(pumpUntil([&] { return status(0) == c.status; }));
        mTarvo->requestPlayerEnd(0);
        ASSERT_TRUE(runUntil([&] { return mTarvo->isGameStatusIdle(); }, 20000));
    }
}

TEST_F(RkvTarvoClient, CardDetailsAreReadIntoThePlayerAndWrittenBackAtTheEnd) {
    openOnline();
    beginWithCard(0);
    const std::vector<Request> reads = cardRequests(260);
    ASSERT_EQ(reads.size(), 4u);
    // The first column value of the four detail rows, in the order they are read. The writes at
    // the end use the same order, so the array serves both checks.
    const long pcols[4] = {100, 0, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(element(text(reads[i].payload), "pcol1"), pcols[i]);
    EXPECT_EQ(mPlayers[0].detail0()[0], 600u);
    EXPECT_EQ(mPlayers[0].detail0()[1], 1001u);
    EXPECT_EQ(mPlayers[0].detail0()[2], 1002u);
    for (int d = 1; d <= 3; ++d) {
        const long p = d - 1;
        // The values are made to tell the rows apart. For d = 2, p is 1, so the row holds 11 to 16
        // and its seventh value is 8; a row stored in the wrong place would show.
        for (int v = 0; v < 6; ++v) EXPECT_EQ(mPlayers[0].detail(d)[v], p * 10 + v + 1);
        EXPECT_EQ(mPlayers[0].detail(d)[6], p + 7);
    }
    mPlayers[0].detail(2)[0] = 4242;  // the game's play changed a value

    mTarvo->requestPlayerEnd(0);
    // No frame runs in between: the request itself puts the side into saving.
    EXPECT_EQ(status(0), 14) << "saving";
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 15; })) << "saved";
    const std::vector<Request> writes = requestsOf(11);
    ASSERT_EQ(writes.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(writes[i].payload.begin(), writes[i].payload.begin() + 16),
                  cardOf(0));
        EXPECT_EQ(element(text(writes[i].payload), "pcol1"), pcols[i]);
    }
    EXPECT_EQ(element(text(writes[0].payload), "score_ui1"), 1001);
    // detail(2) has column value 1, which stands third in the order, so the changed value is
    // expected in writes[2]. The first write still carries the 1001 that was read.
    EXPECT_EQ(element(text(writes[2].payload), "score_ui1"), 4242);
    ASSERT_TRUE(runUntil([&] { return side(0).isIdle(); }, 6000));
    EXPECT_EQ(mPlayers[0].getCard(), nullptr) << "reset after the session closed";
}

// ---- Card flow of both sides

class RkvTarvoFlow : public Fixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // Set before the base class builds its part, so the test starts with the second board
        // already missing.
        if (GetParam() == 1) mBoard.mStatus[1] = 0;  // one board: both sides share one reader
        Fixture::SetUp();
    }
};

// Runs two players through one game, with a reader each or with one for both. The game must be
// reported once, however many sides take part, and each play record must name the card of its own
// side.
TEST_P(RkvTarvoFlow, BothSidesInsertPlayAndEnd) {
    openOnline();
    const bool shared = GetParam() == 1;
    placeCard(0);
    mTarvo->requestPlayerBegin(0);
    mTarvo->requestPlayerBegin(1);
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 4; }));
    // One reader for both: the second card goes on it once the first was read.
    placeCard(1, shared ? 0 : 1);
    // With one reader, side 1 cannot be awaited at this point in the same way; its question is
    // checked after side 0 has begun to play.
    if (!shared) {
        ASSERT_TRUE(pumpUntil([&] { return status(1) == 4; }));
    }
    mTarvo->sendPlayerInput(0, kDecide);
    ASSERT_TRUE(pumpUntil([&] { return side(0).getState() == RkvTarvoSide::kPlaying; }));
    ASSERT_TRUE(pumpUntil([&] { return status(1) == 4; }));
    mTarvo->sendPlayerInput(1, kDecide);
    ASSERT_TRUE(pumpUntil([&] { return side(1).getState() == RkvTarvoSide::kPlaying; }));
    EXPECT_STREQ(side(0).cardId(), cardOf(0));
    EXPECT_STREQ(side(1).cardId(), cardOf(1));
    EXPECT_FALSE(mTarvo->isGameStatusIdle());

    mTarvo->requestPlayerContinue(1);
    ASSERT_TRUE(pumpUntil([&] { return side(1).getState() == RkvTarvoSide::kPlaying; }));

    mTarvo->requestPlayerEnd(0);
    mTarvo->requestPlayerEnd(1);
    // Checked before a frame runs, so the requests alone must mark the players as ending.
    EXPECT_FALSE(mTarvo->noPlayerEnding());
    ASSERT_TRUE(runUntil([&] { return mTarvo->isGameStatusIdle(); }, 20000));
    EXPECT_TRUE(mTarvo->noPlayerEnding());

    // Play records: begin, continue and end, each with the side and its card.
    const uint32_t kinds[] = {29, 31, 30};
    for (uint32_t type : kinds) {
        for (const Request& r : requestsOf(type)) {
            // A play record starts with the 16 bytes of the card id, followed by the number of the
            // side. The id is compared with the card of that side, so swapped records would be
            // noticed.
            const int32_t s = valueAt(r.payload, 16);
            ASSERT_TRUE(s == 0 || s == 1);
            EXPECT_EQ(std::string(r.payload.begin(), r.payload.begin() + 16), cardOf(s));
        }
    }
    EXPECT_EQ(requestsOf(29).size(), 2u);
    EXPECT_EQ(requestsOf(31).size(), 1u);
    EXPECT_EQ(requestsOf(30).size(), 2u);
    // The first side to begin moves the game status out of idle and sends the start. The second
    // finds it already started, and the end goes out when both sides are idle, so one of each is
    // expected.
    EXPECT_EQ(requestsOf(4).size(), 1u) << "one start of game";
    EXPECT_EQ(requestsOf(5).size(), 1u) << "one end of game";
}

// The parameter is the number of boards, and so of readers.
INSTANTIATE_TEST_SUITE_P(Readers, RkvTarvoFlow, ::testing::Values(1, 2));

TEST_F(RkvTarvoClient, WithoutACardTheRunEndsWhenTheCardTimeRunsOut) {
    openOnline();
    mTarvo->requestPlayerBegin(0);
    // On a still clock the wait for the card stays in its first 50 ms: status 0, never 1.
    std::vector<int> seen;
    // Records the status of each frame, so that a brief state between two checks cannot slip past.
    ASSERT_TRUE(pumpUntil([&] {
        seen.push_back(status(0));
        return seen.back() == 2;
    })) << "reading";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 0);
    const uint32_t readingSince = mTarvo->getTime();
    ASSERT_TRUE(runUntil([&] { return status(0) == 10; }, 70000)) << "no card";
    // The card timer started a little before the reading status was seen, so the measured time may
    // fall short by up to 1000 ms.
    EXPECT_GE(mTarvo->getTime() - readingSince, RkvTarvoSide::kCardTimeMs - 1000);
    EXPECT_EQ(side(0).remainingTime(), 0) << "the card time is over, not below 0";
    ASSERT_TRUE(runUntil([&] { return side(0).getState() == RkvTarvoSide::kPlaying; }, 3000));
    const std::vector<Request> begin = requestsOf(29);
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_EQ(std::string(begin[0].payload.begin(), begin[0].payload.begin() + 16),
              std::string(16, '\0'))
        << "no card id";
    // Without a card session there is nothing to refresh, however long the play lasts.
    ASSERT_EQ(side(0).getLastRefresh(), 0u);
    // A refresh time of 0 means that no session was opened. Passing the interval must then not be
    // mistaken for a refresh that is due.
    mClock.advanceMs(RkvTarvoSide::kRefreshMs + 1000);
    frame();
    EXPECT_TRUE(side(0).refreshSlot().isEmpty());
}

TEST_F(RkvTarvoClient, TimersWorkAcrossTheWrapOfTheMillisecondClock) {
    // The clock counts in units of 100 ns, 10000 to the millisecond. This sets it 20000 ms before
    // the 32-bit millisecond count wraps, so the card time of the side crosses the wrap.
    mClock.setNow100ns((uint64_t(1) << 32) * 10000 - uint64_t(20000) * 10000);
    openOnline();
    mTarvo->requestPlayerBegin(0);
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 2; }));
    const uint32_t since = mTarvo->getTime();
    int remaining = 0;
    mTarvo->getPlayerStatus(0, nullptr, nullptr, &remaining);
    EXPECT_GT(remaining, 50000) << "the card timer runs from before the wrap";
    ASSERT_TRUE(runUntil([&] { return status(0) == 10; }, 70000));
    // The unsigned difference gives the true time although the later reading is the smaller
    // number.
    EXPECT_GE(uint32_t(mTarvo->getTime() - since), RkvTarvoSide::kCardTimeMs - 1000);
    // From 0xFFFFFFF0 to 5 are 21 ms, 16 up to the wrap and 5 after it. An interval of 21 has
    // therefore elapsed and one of 22 has not.
    EXPECT_TRUE(rkvTarvoElapsed(5, 0xFFFFFFF0u, 21));
    EXPECT_FALSE(rkvTarvoElapsed(5, 0xFFFFFFF0u, 22));
}

// ---- Faults of the service

TEST_F(RkvTarvoClient, WithNoServiceTheClientIsOfflineAtOncePlayGoesOnAndItRecovers) {
    open();
    EXPECT_TRUE(mTarvo->getVersionText().empty()) << "no network client";
    frame();
    EXPECT_EQ(mTarvo->getClientStatusCode(), 2);
    EXPECT_EQ(mTarvo->getLastNetworkError(), -1);
    int minutes = 0;
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 2);

    mTarvo->requestPlayerContinue(0);
    EXPECT_EQ(side(0).getState(), RkvTarvoSide::kIdle) << "a side not playing cannot continue";
    mTarvo->requestPlayerBegin(0);
    // A handful of frames on an unmoved clock must do: offline, the side may wait neither for a
    // card nor for an answer.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(side(0).getState(), RkvTarvoSide::kPlaying) << "no card, no wait";
    mTarvo->requestPlayerContinue(0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(side(0).getState(), RkvTarvoSide::kPlaying);
    mTarvo->requestPlayerEnd(0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(mTarvo->isGameStatusIdle());

    ASSERT_TRUE(mSim->start());
    // The next attempt to connect is made when this wait is over; starting the service alone would
    // not bring the client back.
    mClock.advanceMs(mTarvo->timeouts().reconnectMs);
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    EXPECT_EQ(mTarvo->getVersionText(), kTarvoLibraryVersion);
    EXPECT_EQ(mTarvo->getLastNetworkError(), 0) << "cleared on coming online";
}

TEST_F(RkvTarvoClient, ASlowServiceOnlyDelaysTheSetUp) {
    // The fault is set before the start, so the answers of the set-up are already late, though
    // complete and in order.
    mSim->setFault(Fault::kSlow);
    mSim->setSlowMs(100);
    ASSERT_TRUE(mSim->start());
    open();
    int frames = 0;
    ASSERT_TRUE(pumpUntil([&] {
        ++frames;
        return mTarvo->getClientStatusCode() == 1;
    }));
    EXPECT_GT(frames, 1) << "frames ran while the answers were on their way";
    beginWithCard(0);
    EXPECT_TRUE(mPlayers[0].isReady(true));
}

struct FaultCase {
    Fault fault;
    // Becomes part of the test's name, so it must be unique within its list and made of letters,
    // digits and underscores.
    const char* name;
};

class RkvTarvoFaults : public Fixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RkvTarvoFaults, TheGameGoesOnReportsTheErrorAndRecovers) {
    RkvTarvoTimeouts t = longTimeouts();
    // Short bounds, so that an answer that does not come is given up after 3000 ms of the
    // simulated clock.
    t.answerMs = 3000;
    t.requestMs = 3000;
    ASSERT_TRUE(mSim->start());
    open(t);
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));

    // Set after the client is ready, so the fault meets the start report of a running client. The
    // other fault suite covers a service that is bad from its first answer.
    mSim->setFault(GetParam().fault);
    mTarvo->requestPlayerBegin(0);
    // Every frame returns; the start report that gets no proper answer ends as an error.
    ASSERT_TRUE(runUntil([&] { return mTarvo->getLastNetworkError() != 0; }, 20000, true));
    ASSERT_TRUE(
        runUntil([&] { return side(0).getState() == RkvTarvoSide::kPlaying; }, 120000, true))
        << "the play went on";
    mTarvo->requestPlayerEnd(0);
    ASSERT_TRUE(runUntil([&] { return mTarvo->isGameStatusIdle(); }, 120000, true));

    // The service comes back (a fresh connection, as after a restart).
    mSim->setFault(Fault::kNone);
    // Clearing the fault does not mend the old connection, which may have been left in the middle
    // of a message; a new one is needed.
    mSim->dropClient();
    ASSERT_TRUE(recover());
    // Uses side 1, which took no part in the play during the fault, and goes through the full card
    // flow to show that the service is in use again.
    beginWithCard(1);
    EXPECT_TRUE(mPlayers[1].isReady(true));
}

INSTANTIATE_TEST_SUITE_P(Service, RkvTarvoFaults,
                         ::testing::Values(FaultCase{Fault::kStallMidMessage, "Stalled"},
                                           FaultCase{Fault::kCloseOnRequest, "Closed"},
                                           FaultCase{Fault::kMalformedHeader, "Malformed"},
                                           FaultCase{Fault::kLengthTooLarge, "TooLong"},
                                           FaultCase{Fault::kUnknownType, "UnknownType"},
                                           FaultCase{Fault::kSilent, "Silent"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A service that breaks the protocol from its first answer, or never answers: the client does
// not wait for it, plays go on without the network, and a good service that comes later is used.
class RkvTarvoHostile : public Fixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RkvTarvoHostile, TheClientGoesOfflinePlaysGoOnAndAGoodServiceIsUsedLater) {
    mSim->setFault(GetParam().fault);
    ASSERT_TRUE(mSim->start());
    open();
    EXPECT_FALSE(mTarvo->getVersionText().empty()) << "a client API is open";
    // The limit is the client's own time for coming online plus 1000 ms. A client that went on
    // waiting for such a service would stay at status 0 and fail here.
    ASSERT_TRUE(runUntil([&] { return mTarvo->getClientStatusCode() != 0; },
                         mTarvo->timeouts().onlineMs + 1000, true))
        << "held while the service was waited for";
    EXPECT_EQ(mTarvo->getClientStatusCode(), 2);
    EXPECT_NE(mTarvo->getLastNetworkError(), 0);
    mTarvo->requestPlayerBegin(0);
    ASSERT_TRUE(pumpUntil([&] { return side(0).getState() == RkvTarvoSide::kPlaying; }));
    mTarvo->requestPlayerEnd(0);
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->isGameStatusIdle(); }));

    // The hostile service goes; a good one takes its place.
    mSim = std::make_unique<NetworkServiceSim>(mSettings);
    // The card answers were set on the old object, so the new one has to be given them again.
    mSim->setCardReply([this](const Request& q) { return mCards.answer(q); });
    ASSERT_TRUE(mSim->start());
    ASSERT_TRUE(recover());
    beginWithCard(1);
    EXPECT_TRUE(mPlayers[1].isReady(true));
}

INSTANTIATE_TEST_SUITE_P(Service, RkvTarvoHostile,
                         ::testing::Values(FaultCase{Fault::kRandomBytes, "RandomBytes"},
                                           FaultCase{Fault::kMalformedHeader, "BadHeader"},
                                           FaultCase{Fault::kLengthTooLarge, "TooLong"},
                                           FaultCase{Fault::kStallMidMessage, "Stalled"},
                                           FaultCase{Fault::kSilent, "Silent"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A service that takes each connection and closes it at once.
class ClosingPeer {
public:
    // The constructor cannot fail a test itself, so it notes whether socket, bind and listen all
    // succeeded, and the test checks listening(). The address starts out zeroed and the path is
    // cut one byte short of the field, which keeps it terminated.
    explicit ClosingPeer(const std::string& path) : mPath(path) {
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
        // Non-blocking, so that takeOne() can report that no client is waiting instead of holding
        // the test.
        mFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        mListening = mFd >= 0 && bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     listen(mFd, 8) == 0;
    }
    ~ClosingPeer() {
        if (mFd >= 0) ::close(mFd);
        // The socket file remains after the close, and a bind to an existing path fails. Removing
        // it lets the simulator start on the same path later in the test.
        unlink(mPath.c_str());
    }
    bool listening() const { return mListening; }
    // Takes the connection that waits and closes it; false when none waits.
    bool takeOne() {
        const int fd = accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }

private:
    std::string mPath;
    int mFd = -1;
    bool mListening = false;
};

TEST_F(RkvTarvoClient, AServiceThatDropsTheClientIsTriedLessOftenUntilOneComesOnline) {
    auto peer = std::make_unique<ClosingPeer>(mSettings.socketPath);
    ASSERT_TRUE(peer->listening());
    open();
    auto connected = [] { return tarvoClient() != nullptr && tarvoClient()->isConnected(); };
    // One round of the drop: the waiting connection is taken and closed, then frames run until the
    // client has noticed. A failed ASSERT leaves just this lambda, so the test itself goes on.
    auto dropped = [&] {
        ASSERT_TRUE(peer->takeOne()) << "an attempt";
        ASSERT_TRUE(pumpUntil([&] { return !connected(); }));
    };
    dropped();
    const uint32_t first = mTarvo->timeouts().reconnectMs;
    const uint32_t most = mTarvo->timeouts().reconnectMaxMs;
    // The wait doubles with each failed attempt until it reaches the maximum. The maximum is
    // listed twice to show that it stays there.
    for (uint32_t wait : {first, 2 * first, 4 * first, 8 * first, most, most}) {
        SCOPED_TRACE(wait);
        // One millisecond short of the wait there may be no attempt; the next millisecond must
        // bring one. Together they fix the wait exactly.
        mClock.advanceMs(wait - 1);
        frame();
        EXPECT_FALSE(peer->takeOne()) << "no attempt before the wait is over";
        mClock.advanceMs(1);
        frame();
        dropped();
    }
    EXPECT_EQ(mTarvo->getClientStatusCode(), 2);

    // A good service comes: used at the next attempt. Once it was online and ready, a loss is
    // tried again after the first wait.
    peer.reset();
    ASSERT_TRUE(mSim->start());
    // Passes the longest possible wait, so an attempt is due whatever the current wait has grown
    // to.
    mClock.advanceMs(most);
    frame();
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    mSim->dropClient();
    ASSERT_TRUE(pumpUntil([&] { return !connected(); }));
    // Having been ready, the client starts again from the first wait; with the grown one it would
    // not be connected after this step.
    mClock.advanceMs(first - 1);
    frame();
    EXPECT_FALSE(connected());
    mClock.advanceMs(1);
    frame();
    EXPECT_TRUE(connected());
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
}

// Every listener hears a failed open as a network error at the first update, and is told that
// the client is ready once in the client's life, however often the service comes back.
TEST_F(RkvTarvoClient, ListenersHearAFailedOpenAndAreToldReadyOnlyOnce) {
    struct Counting : RkvTarvoOnlineStatusListener {
        using RkvTarvoOnlineStatusListener::RkvTarvoOnlineStatusListener;
        void onOnline() override { ++online; }
        void onNetworkError(int32_t code) override { errors.push_back(code); }
        void onReady() override { ++ready; }
        int online = 0, ready = 0;
        std::vector<int32_t> errors;
    };
    open();  // no service yet
    // Added after the failed open, yet it must still hear of it: the failure is passed on in the
    // first update and not from within open().
    Counting heard(mTarvo.get());
    EXPECT_TRUE(heard.errors.empty()) << "nothing before the first update";
    frame();
    ASSERT_FALSE(heard.errors.empty());
    // Just the first entry is compared, as the test does not fix how often the error is repeated.
    EXPECT_EQ(heard.errors[0], -1) << "the client API holds no client";
    EXPECT_EQ(heard.ready, 0);

    ASSERT_TRUE(mSim->start());
    mClock.advanceMs(mTarvo->timeouts().reconnectMs);
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    EXPECT_EQ(heard.online, 1);
    EXPECT_EQ(heard.ready, 1);

    // The service drops the client and takes it back: online again, not ready again.
    auto connected = [] { return tarvoClient() != nullptr && tarvoClient()->isConnected(); };
    mSim->dropClient();
    ASSERT_TRUE(pumpUntil([&] { return !connected(); }));
    // Waits for the old ready status to go. Otherwise recover() could take it for the recovery
    // before the client has come online again.
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() != 1; }));
    ASSERT_TRUE(recover());
    EXPECT_EQ(heard.online, 2);
    EXPECT_EQ(heard.ready, 1);
    mTarvo.reset();  // before the listener goes
}

TEST_F(RkvTarvoClient, ARequestWithoutAnAnswerFreesTheGateWithAnError) {
    RkvTarvoTimeouts t = longTimeouts();
    t.answerMs = 3000;
    ASSERT_TRUE(mSim->start());
    open(t);
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    mSim->setFault(Fault::kSilent);
    mTarvo->requestPlayerBegin(0);
    // While a request is out, the gate holds the type of the message that answers it, here the one
    // for the start report.
    ASSERT_TRUE(pumpUntil([&] { return pendingAnswerType.load() == kRkvMsgGameStatus; }));
    EXPECT_EQ(sendServerVersionRequest(), 2) << "gate busy";
    // 2900 ms are inside the bound of 3000 and the next 200 cross it, so the gate must be closed
    // at the first check and open at the second.
    runFor(2900);
    EXPECT_EQ(pendingAnswerType.load(), kRkvMsgGameStatus);
    runFor(200);
    EXPECT_EQ(pendingAnswerType.load(), 0);
    EXPECT_EQ(mTarvo->getLastNetworkError(), kRkvTarvoNoAnswer);
    EXPECT_LE(mTarvo->getTime() - mTarvo->getLastNetworkErrorTime(), 3100u);
    EXPECT_NE(mTarvo->gameStatus()->getState(), RkvTarvoGameStatus::kStarting)
        << "an error in the start sequence lets the sides begin";
}

// The gate on its own, no client open: the service online as its event says. Each send is the
// client API call as the dispatcher thread may meet it: an answer taken before the call returns
// (its callback runs first), no answer yet, or a request refused.
TEST(RkvTarvoGate, TheGateWaitsOnlyForAnAnswerStillToCome) {
    // A gated request needs the network to be online; this event stands in for the connection that
    // the test does not have.
    rkvTarvoEventCallback(1, kRkvMsgNetworkOnline, nullptr);
    struct Case {
        const char* what;
        bool answerFirst;
        int result;
        int32_t gateAfter;
    };
    const Case cases[] = {
        {"answered before the send returned", true, 1, 0},
        {"queued, its answer to come", false, 1, kRkvMsgServerVersion},
        {"refused", false, 0, 0},
        {"no client", false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pendingAnswerType.store(0);
        int32_t gateDuringSend = -1;
        auto send = [&] {
            gateDuringSend = pendingAnswerType.load();
            // The answer arrives while the send is still running. The gate was set beforehand, the
            // callback clears it, and it must stay clear when the send returns 1. Set after the
            // send, it would wait for an answer that has already come.
            if (c.answerFirst) rkvTarvoEventCallback(1, kRkvMsgServerVersion, nullptr);
            return c.result;
        };
        const int r = rkvTarvoGatedRequest(kRkvMsgServerVersion, send);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(gateDuringSend, kRkvMsgServerVersion)
            << "the gate waits before the request goes out";
        // The gate stays set in one case alone, a request accepted with no answer yet. A refusal
        // or a missing client must clear it, since no answer will.
        EXPECT_EQ(pendingAnswerType.load(), c.gateAfter);
    }
    // A gate that waits sends nothing.
    pendingAnswerType.store(kRkvMsgGameStatus);
    bool sent = false;
    auto send = [&] {
        sent = true;
        return 1;
    };
    EXPECT_EQ(rkvTarvoGatedRequest(kRkvMsgServerVersion, send), 2);
    EXPECT_FALSE(sent);
    EXPECT_EQ(pendingAnswerType.load(), kRkvMsgGameStatus);
    // The gate is shared by the whole program; left waiting, it would make the requests of later
    // tests come back as busy.
    pendingAnswerType.store(0);
}

// ---- Game status and network status

TEST_F(RkvTarvoClient, AnnouncedMaintenanceCountsDownAndEndsAfterAQuietPeriod) {
    openOnline();
    ASSERT_TRUE(mSim->sendMessage(260, maintenancePayload("10")));
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->networkStatus()->getCountdown() > 0; }));
    // The announced 600000 ms plus the extra minute.
    EXPECT_EQ(mTarvo->networkStatus()->getCountdown(), 660000);
    int minutes = 0;
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 3);
    EXPECT_EQ(minutes, 11);
    EXPECT_EQ(mTarvo->getClientStatusCode(), 1);

    mClock.advanceMs(600000);
    frame();
    EXPECT_EQ(mTarvo->networkStatus()->getCountdown(), 60000);
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 3);
    EXPECT_EQ(minutes, 1);
    // A part of a minute left counts as a whole one.
    mClock.advanceMs(30000);
    frame();
    EXPECT_EQ(mTarvo->networkStatus()->getCountdown(), 30000);
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 3);
    EXPECT_EQ(minutes, 1);
    // Brings the total to 660001 ms, 1 past the limit, which turns the countdown into running
    // maintenance.
    mClock.advanceMs(30001);
    frame();
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 4);
    EXPECT_EQ(mTarvo->getClientStatusCode(), 3);

    // The quiet period: idle game, ready client, for more than 5 s.
    frame();
    mClock.advanceMs(5000);
    frame();
    EXPECT_EQ(mTarvo->getClientStatusCode(), 3);
    mClock.advanceMs(1);
    frame();
    EXPECT_EQ(mTarvo->getClientStatusCode(), 1);
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 1);
}

TEST_F(RkvTarvoClient, MaintenanceReportedAsANetworkErrorIsNotRecordedAsAnError) {
    openOnline();
    std::vector<uint8_t> body(4, 0);
    pipeWriteU32(body.data(), kTarvoStatusMaintenance);
    ASSERT_TRUE(mSim->sendMessage(257, body));
    // The countdown goes straight to 0 with no announcement. The error code must stay 0, because
    // maintenance is a state of its own and not a failure.
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->networkStatus()->getCountdown() == 0; }));
    int minutes = 0;
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 4);
    EXPECT_EQ(mTarvo->getLastNetworkError(), 0);
}

struct WindowCase {
    int hour, minute;
    int32_t windowMinutes;
    int state;  // maintenance state
    int client;  // client status
};

TEST_F(RkvTarvoClient, TheOperatingWindowWarnsBeforeItsEndAndClosesAfterIt) {
    // The window is 240 minutes long and warns from minute 210. 01:30 is exactly minute 210 and
    // gives the first warning with 30 left; 02:00 is minute 240 with 0 left, which already counts
    // as closed. 22:00 is minute 0 and open.
    const WindowCase cases[] = {
        {1, 40, 20, 5, 4}, {3, 0, 0, 6, 4}, {23, 0, -1, 1, 1}, {22, 0, -1, 1, 1},
        {1, 30, 30, 5, 4}, {2, 0, 0, 6, 4}, {2, 1, 0, 6, 4},
    };
    openOnline();
    mTarvo->setTimeWindow(22, 0, 2, 0, 30);
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        // Sets the time of day on the first day of 2000: minutes times 60 gives seconds, and
        // 10,000,000 units of 100 ns make one second.
        mClock.setUnixTime100ns(os::kUnixTimeYear2000 +
                                (int64_t(c.hour) * 60 + c.minute) * 60 * 10'000'000LL);
        frame();
        EXPECT_EQ(mTarvo->networkStatus()->windowMinutes(), c.windowMinutes);
        int minutes = -7;
        EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), c.state);
        if (c.state == 5) {
            EXPECT_EQ(minutes, c.windowMinutes);
        }
        EXPECT_EQ(mTarvo->getClientStatusCode(), c.client);
    }
    mTarvo->setTimeWindow(9, 0, 9, 0, 10);
    frame();
    EXPECT_EQ(mTarvo->networkStatus()->windowMinutes(), -1) << "start = end: no window";
}

struct GameCase {
    int eventMode;
    int selection;
    // Play-record and game-status requests in order: type and the text after the card.
    std::vector<std::pair<uint32_t, std::string>> requests;
};

class RkvTarvoGames : public Fixture, public ::testing::WithParamInterface<GameCase> {};

TEST_P(RkvTarvoGames, EveryGameReportsItsStartAndEnd) {
    const GameCase& c = GetParam();
    openOnline();
    mTarvo->setEventMode(c.eventMode);
    mTarvo->setEventSelection(c.selection);
    // The second game must look like the first, so nothing of the state, the kept card ids or the
    // slot may carry over.
    for (int game = 0; game < 2; ++game) {
        SCOPED_TRACE(game);
        // Marks where this game's requests begin, leaving out the set-up and the game before.
        const size_t before = mSim->getRequests().size();
        beginWithCard(0);
        // In event mode the start has further steps after its report. Ending the play before they
        // are done would change the sequence that is compared.
        ASSERT_TRUE(pumpUntil([&] {
            return mTarvo->gameStatus()->getState() == RkvTarvoGameStatus::kPlaying;
        })) << "the start was reported";
        mTarvo->requestPlayerEnd(0);
        ASSERT_TRUE(runUntil([&] { return mTarvo->isGameStatusIdle(); }, 20000));
        std::vector<std::pair<uint32_t, std::string>> seen;
        const std::vector<Request> all = mSim->getRequests();
        for (size_t i = before; i < all.size(); ++i) {
            const Request& r = all[i];
            if (r.type == 4 || r.type == 5) seen.push_back({r.type, ""});
            if (r.type == 29 || r.type == 30) {
                const std::string id(r.payload.begin(), r.payload.begin() + 16);
                // The text starts behind the card id and 8 more bytes. It is read up to its first
                // zero byte, so a longer payload must contain one.
                const std::string t = r.payload.size() > 24
                                          ? std::string(reinterpret_cast<const char*>(
                                                &r.payload[24]))
                                          : "";
                // An empty card id is shown as "-", which keeps a missing card apart from a
                // missing record.
                seen.push_back({r.type, (id[0] ? id : "-") + "|" + t});
            }
        }
        EXPECT_EQ(seen, c.requests);
    }
}

// Stands before the cases that use it, because objects of one source file are initialised in the
// order they are written.
const std::string kId0 = cardOf(0);

// In event mode the selection decides what the end record carries. With 0 it is the card of side
// 0; -1 selects no side and 1 selects a side that had no card, so both give the same record
// without an id.
INSTANTIATE_TEST_SUITE_P(
    Modes, RkvTarvoGames,
    ::testing::Values(
        GameCase{0, 0, {{4, ""}, {29, kId0 + "|"}, {30, kId0 + "|"}, {5, ""}}},
        GameCase{1, -1, {{4, ""}, {29, kId0 + "|EVENT:"}, {30, "-|EVENT:EVEN"}, {5, ""}}},
        GameCase{1, 0, {{4, ""}, {29, kId0 + "|EVENT:"}, {30, kId0 + "|EVENT:"}, {5, ""}}},
        GameCase{1, 1, {{4, ""}, {29, kId0 + "|EVENT:"}, {30, "-|EVENT:EVEN"}, {5, ""}}}));

TEST_F(RkvTarvoClient, TheHostFlagAndSuspendHoldTheGameStatus) {
    openOnline();
    beginWithCard(0);
    mTarvo->gameStatus()->setHostFlag(true);
    mTarvo->requestPlayerEnd(0);
    ASSERT_TRUE(runUntil([&] { return side(0).isIdle(); }, 20000));
    // The side is idle, so without the flag the end would be due now. These frames show that it is
    // held back and not just late.
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(mTarvo->gameStatus()->getState(), RkvTarvoGameStatus::kPlaying);
    EXPECT_EQ(requestsOf(5).size(), 0u);
    // Suspended before the flag is cleared, so that the suspension alone holds the end in the
    // frames that follow.
    mTarvo->suspendGameStatus();
    mTarvo->gameStatus()->setHostFlag(false);
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(mTarvo->gameStatus()->getState(), RkvTarvoGameStatus::kPlaying);
    mTarvo->resumeGameStatus();
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->isGameStatusIdle(); }));
    EXPECT_EQ(requestsOf(5).size(), 1u);
}

TEST_F(RkvTarvoClient, TheTerminalCardIdGoesIntoTheSetUpsRequests) {
    ASSERT_TRUE(mSim->start());
    open();
    // The id is 19 characters long and the field takes 16, so the last three are cut off. It is
    // set before the first frame runs, ahead of the commands that send it.
    mTarvo->networkStatus()->setTerminalCardId("TERM0123456789ABXYZ");
    ASSERT_TRUE(pumpUntil([&] {
        return mTarvo->getClientStatusCode() == 1 && mTarvo->isReadyLatched();
    }));
    const std::vector<Request> destroy = cardRequests(402);
    ASSERT_EQ(destroy.size(), 1u);
    EXPECT_EQ(std::string(destroy[0].payload.begin(), destroy[0].payload.begin() + 16),
              "TERM0123456789AB");
}

TEST_F(RkvTarvoClient, OnlyTheFirstNetworkErrorSinceComingOnlineIsRecorded) {
    openOnline();
    ASSERT_EQ(mTarvo->getLastNetworkError(), 0);
    RkvTarvoNewtorkStatus* status = mTarvo->networkStatus();
    mClock.advanceMs(100);
    frame();
    const uint32_t first = mTarvo->getTime();
    status->onNetworkError(0x123);
    mClock.advanceMs(500);
    frame();
    // Makes sure that the clock moved between the two errors; with equal times the last check
    // would prove nothing.
    ASSERT_NE(mTarvo->getTime(), first);
    status->onNetworkError(0x456);
    EXPECT_EQ(mTarvo->getLastNetworkError(), 0x123);
    EXPECT_EQ(mTarvo->getLastNetworkErrorTime(), first);
}

TEST_F(RkvTarvoClient, AnEmptyMaintenanceAnnouncementAnnouncesNothing) {
    openOnline();
    ASSERT_TRUE(mSim->sendMessage(260, maintenancePayload("")));
    // A store information sent after it shows when both have been taken.
    std::vector<uint8_t> store(kTarvoStoreInfoSize, 0);
    pipeWriteU32(store.data(), 4242);
    ASSERT_TRUE(mSim->sendMessage(264, store));
    ASSERT_TRUE(pumpUntil([&] {
        return pipeReadU32(mTarvo->networkStatus()->getStoreInfo()) == 4242u;
    }));
    // One more update, since a limit set by a message turns into a countdown only in update().
    frame();
    EXPECT_EQ(mTarvo->networkStatus()->getCountdown(), -1);
    EXPECT_EQ(mTarvo->getMaintenanceState(nullptr), 1);
}

TEST_F(RkvTarvoClient, MaintenanceMinutesWithinTheWindowsWarning) {
    openOnline();
    // 22:00 to 02:00 with 30 warning minutes: at 01:49 11 minutes are left, at 01:50 10.
    mTarvo->setTimeWindow(22, 0, 2, 0, 30);
    const auto at = [&](int hour, int minute) {
        mClock.setUnixTime100ns(os::kUnixTimeYear2000 +
                                (int64_t(hour) * 60 + minute) * 60 * 10'000'000LL);
        frame();
    };
    at(1, 49);
    // 01:49 is 229 minutes into a window of 240, which leaves 11, the same as the 11 minutes of
    // the countdown. In a tie maintenance is reported; a minute later the window has 10 left and
    // comes first.
    ASSERT_EQ(mTarvo->networkStatus()->windowMinutes(), 11);
    ASSERT_TRUE(mSim->sendMessage(260, maintenancePayload("10")));
    ASSERT_TRUE(pumpUntil([&] { return mTarvo->networkStatus()->getCountdown() > 0; }));
    ASSERT_EQ(mTarvo->networkStatus()->getCountdown(), 660000);  // 11 whole minutes
    int minutes = 0;
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 3) << "the window lasts as long";
    EXPECT_EQ(minutes, 11);
    at(1, 50);
    EXPECT_EQ(mTarvo->getMaintenanceState(&minutes), 5) << "the window ends first";
    EXPECT_EQ(minutes, 10);
}

TEST_F(RkvTarvoClient, ANetworkErrorEndsTheStartAndTheEndSequenceAtOnce) {
    openOnline();
    RkvTarvoGameStatus* game = mTarvo->gameStatus();
    mTarvo->requestPlayerBegin(0);
    ASSERT_EQ(game->getState(), RkvTarvoGameStatus::kStarting);
    // Called on the game status alone, so the network status stays online and the end sequence
    // further down still has a service to report to.
    game->onNetworkError(0x123);
    EXPECT_EQ(game->getState(), RkvTarvoGameStatus::kPlaying) << "the sides can still begin";
    mTarvo->requestPlayerEnd(0);  // without a card session: taken while beginning
    // Both sides are idle at this point, side 1 because it never began, and that starts the end
    // sequence.
    ASSERT_TRUE(pumpUntil([&] { return game->getState() == RkvTarvoGameStatus::kEnding; }));
    game->onNetworkError(0x123);
    EXPECT_EQ(game->getState(), RkvTarvoGameStatus::kIdle);
}

TEST_F(RkvTarvoClient, ACancelledDetailUpdateEndsTheSavingUnsaved) {
    openOnline();
    beginWithCard(0);
    mTarvo->requestPlayerEnd(0);
    ASSERT_EQ(status(0), 14) << "saving";
    // No frame has run since the request, so none of the four writes has gone out. Cancelling the
    // first must also stop the three behind it, while the record of the end still follows.
    side(0).onNetworkError(0x123);  // the first update is cancelled before it goes out
    ASSERT_TRUE(pumpUntil([&] { return status(0) == 16; })) << "shown as not saved";
    EXPECT_EQ(requestsOf(11).size(), 0u) << "no further detail is written";
    ASSERT_EQ(requestsOf(30).size(), 1u) << "the end of the play is still recorded";
}

TEST_F(RkvTarvoClient, ASideBeginsOnlyOnceTheStartOfTheGameIsReported) {
    openOnline();
    mSim->setFault(NetworkServiceSim::Fault::kSilent);  // the start report is never answered
    mTarvo->requestPlayerBegin(0);
    // The timeouts are long and the clock barely moves, so the start report is still waiting and
    // has not been given up. As long as it is the current command, the side may not proceed.
    for (int i = 0; i < 10; ++i) frame();
    ASSERT_EQ(mTarvo->gameStatus()->getState(), RkvTarvoGameStatus::kStarting);
    ASSERT_EQ(mTarvo->gameStatus()->slot().currentType(), kRkvCmdGameStatus);
    EXPECT_EQ(side(0).getState(), RkvTarvoSide::kBeginRequested);
}

}  // namespace

