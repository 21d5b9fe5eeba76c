#include "platform/network/tarvo_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"
#include "platform/network/tarvo_api.h"
#include "platform/network/tarvo_test_support.h"
#include "sim/network/network_service_sim.h"

namespace {

using sim::NetworkServiceSim;
using tarvo_test::eventually;
using tarvo_test::kLong;
using tarvo_test::Recorder;

constexpr char kCard[] = "ABCDEFGHIJKLMNOP";
constexpr char kCard2[] = "QRSTUVWXYZ012345";
constexpr char kDone[] = "処理は正常に完了しました。";

using Bytes = std::vector<uint8_t>;

std::string idAt(const Bytes& p, size_t at) {
    return p.size() >= at + 16 ? std::string(reinterpret_cast<const char*>(&p[at]), 16) : "?";
}
std::string num(const Bytes& p, size_t at) {
    return p.size() >= at + 4 ? std::to_string(int32_t(pipeReadU32(&p[at]))) : "?";
}
std::string num16(const Bytes& p, size_t at) {
    return p.size() >= at + 2 ? std::to_string(p[at] | p[at + 1] << 8) : "?";
}
std::string textAt(const Bytes& p, size_t at) {
    return p.size() > at
               ? std::string(reinterpret_cast<const char*>(&p[at]),
                             strnlen(reinterpret_cast<const char*>(&p[at]), p.size() - at))
               : "?";
}
template <class... T>
std::string join(const T&... parts) {
    std::string s;
    ((s += (s.empty() ? "" : "|"), s += parts), ...);
    return s;
}
std::string str(int64_t v) { return std::to_string(v); }
std::string prefix(const void* p, size_t n) {
    return p ? std::string(static_cast<const char*>(p), strnlen(static_cast<const char*>(p), n))
             : "null";
}
// The card result as the getters give it inside the callback.
std::string cardSummary() {
    const TarvoCardData* d = tarvoGetCardResultData();
    const std::string data(reinterpret_cast<const char*>(d->data), size_t(d->length));
    const bool xml = data.find(std::string("<card id=\"") + tarvoGetCurrentCardId()) !=
                     std::string::npos;
    return join(str(tarvoHasCardResult()), str(tarvoGetCardValue1()), str(tarvoGetCardValue2()),
                xml ? "xml" : "no xml", tarvoGetCardResultText(), tarvoGetCurrentCardId());
}

class TarvoClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        mSettings.socketPath = mDir.native("tarvo.sock");
        mSettings.clockMs = [this] { return mNow.load(); };
        tarvoConfigure(mSettings);
        mSim = std::make_unique<NetworkServiceSim>(mSettings);
    }
    void TearDown() override {
        tarvoClose();
        mSim.reset();
        tarvoConfigure(TarvoSettings());
    }
    // Opens the client against the running service and waits until it is ready.
    void openReady() {
        const size_t before = mRec.count(2);
        ASSERT_EQ(tarvoOpen(&Recorder::callback), 1);
        ASSERT_TRUE(mRec.waitCount(2, before + 1));
        ASSERT_TRUE(eventually([] { return tarvoIsReady() == 1; }));
    }
    // Sends through `send` and waits for `event`; answers the inspector's summary inside it.
    std::string roundTrip(const std::function<int()>& send, int event,
                          std::function<std::string()> inspect) {
        mRec.setInspector([event, inspect](int e) { return e == event ? inspect() : ""; });
        const size_t before = mRec.count(event);
        EXPECT_EQ(send(), 1);
        Recorder::Seen seen{};
        EXPECT_TRUE(mRec.waitCount(event, before + 1, &seen));
        mRec.setInspector(nullptr);
        return seen.summary;
    }

    os::test::TempDir mDir;
    std::atomic<uint32_t> mNow{1000};
    TarvoSettings mSettings;
    Recorder mRec;
    std::unique_ptr<NetworkServiceSim> mSim;
};

// --- Start-up ---------------------------------------------------------------------------------

TEST_F(TarvoClientTest, HelloOnlineAndStoreInformationMakeTheClientReady) {
    ASSERT_TRUE(mSim->start());
    mRec.setInspector([](int e) {
        if (e != 2) return std::string();
        uint8_t store[kTarvoStoreInfoSize];
        const uint8_t* copy = tarvoGetStoreInfo(store);
        return join(num(Bytes(copy, copy + 4), 0), prefix(copy + 4, 64));
    });
    ASSERT_EQ(tarvoOpen(&Recorder::callback), 1);
    NetworkServiceSim::Request hello;
    ASSERT_TRUE(mSim->waitForRequest(1, kLong, &hello));
    ASSERT_EQ(hello.payload.size(), 300u);
    EXPECT_EQ(num(hello.payload, 0), str(getpid()));
    EXPECT_NE(textAt(hello.payload, 4).find("platform_network_test"), std::string::npos);
    EXPECT_EQ(textAt(hello.payload, 265), "2.78 2014/05/20");
    EXPECT_TRUE(mSim->waitForRequest(2, kLong));
    ASSERT_TRUE(mRec.waitCount(6, 1));
    Recorder::Seen store;
    ASSERT_TRUE(mRec.waitCount(2, 1, &store));
    EXPECT_EQ(store.ready, 1);
    EXPECT_EQ(store.summary, join(str(NetworkServiceSim::kStoreValue), "ARENA TEST STORE"));
    ASSERT_TRUE(mRec.waitCount(28, 1));
    EXPECT_EQ(tarvoIsReady(), 1);
    EXPECT_EQ(tarvoIsMaintenance(), 0);
    EXPECT_STREQ(tarvoGetLibraryVersion(), "2.78 2014/05/20");
    uint8_t after[kTarvoStoreInfoSize];
    tarvoGetStoreInfo(after);
    EXPECT_EQ(after[4], 0) << "store information is cleared after its callback";
}

TEST_F(TarvoClientTest, AMissingServiceMeansOfflineAtOnce) {
    mRec.setInspector([](int e) {
        return e == 255 ? join(str(tarvoGetLastError()), tarvoGetLastErrorText()) : "";
    });
    EXPECT_EQ(tarvoOpen(&Recorder::callback), -1);
    EXPECT_EQ(tarvoClient(), nullptr);
    const auto seen = mRec.all();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().event, 255);
    EXPECT_EQ(seen.front().summary, "2|The system cannot find the file specified.");
    EXPECT_EQ(tarvoIsReady(), 0);
    EXPECT_EQ(tarvoGetLibraryVersion(), nullptr);
    EXPECT_EQ(tarvoRequestNetworkAble(), -1);
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), -1);
    EXPECT_STREQ(tarvoGetSystemStatusText(), "----");
    // The service comes up: a new open finds it.
    ASSERT_TRUE(mSim->start());
    openReady();
}

TEST_F(TarvoClientTest, OpenWithoutCallbackIsRefused) {
    ASSERT_TRUE(mSim->start());
    EXPECT_EQ(tarvoOpen(nullptr), -1);
    EXPECT_EQ(tarvoClient(), nullptr);
}

// --- Request families: request bytes, event, getters -------------------------------------------

struct Family {
    const char* name;
    std::function<int()> send;
    uint32_t request;
    std::function<std::string(const Bytes&)> bytes;
    std::string expectedBytes;
    int event;
    std::function<std::string()> inspect;
    std::string expectedInside;
};

std::string cardHead(const Bytes& p) {
    return join(idAt(p, 0), num(p, 16), num(p, 20), num(p, 24), num(p, 28));
}

TEST_F(TarvoClientTest, EachRequestFamilyReachesItsEventAndGetters) {
    ASSERT_TRUE(mSim->start());
    openReady();
    const std::string cardXml = sim::cardSessionXml(kCard, 50);
    const Family families[] = {
        {"card info", [] { return tarvoGetCardInfo(kCard, 5, "hi"); }, 9,
         [](const Bytes& p) {
             return join(idAt(p, 0), num(p, 16), num(p, 20), textAt(p, 24), str(p.size()));
         },
         join(kCard, "5", "3", "hi", "30"), 7, cardSummary,
         join("1", "50", "9", "xml", kDone, kCard)},
        {"insert card", [] { return tarvoInsertCardInfo(kCard, 2, 7, "DATA", 4, 1); }, 10,
         [](const Bytes& p) { return join(cardHead(p), textAt(p, 32), str(p.size())); },
         join(kCard, "2", "1", "7", "4", "DATA", "39"), 8, cardSummary,
         join("1", "50", "10", "xml", kDone, kCard)},
        {"update card", [] { return tarvoUpdateCardInfo(kCard, 7, "DATA", 4, 0); }, 11,
         [](const Bytes& p) { return join(cardHead(p), str(p.size())); },
         join(kCard, "0", "0", "7", "4", "39"), 9, cardSummary,
         join("1", "50", "11", "xml", kDone, kCard)},
        {"card count", [] { return tarvoSendCardCount(kCard, 7, 3); }, 12,
         [](const Bytes& p) { return join(cardHead(p), textAt(p, 32), str(p[33]), str(p.size())); },
         join(kCard, "3", "0", "0", "1024", "7", "0", "1059"), 33, cardSummary,
         join("1", "50", "12", "xml", kDone, kCard)},
        {"card text", [] { return tarvoSendCardText(kCard, "hello", 2); }, 12,
         [](const Bytes& p) { return join(cardHead(p), textAt(p, 32), str(p.size())); },
         join(kCard, "2", "0", "0", "1024", "hello", "1059"), 33, cardSummary,
         join("1", "50", "12", "xml", kDone, kCard)},
        {"card pair 13", [] { return tarvoSendCardPair13(kCard, 1, kCard2); }, 13,
         [](const Bytes& p) { return join(idAt(p, 0), idAt(p, 16), num(p, 32), str(p.size())); },
         join(kCard2, kCard, "1", "36"), 10, cardSummary,
         join("1", "50", "13", "xml", kDone, kCard)},
        {"card pair 14", [] { return tarvoSendCardPair14(kCard, 2, kCard2); }, 14,
         [](const Bytes& p) { return join(idAt(p, 0), idAt(p, 16), num(p, 32), str(p.size())); },
         join(kCard2, kCard, "2", "36"), 10, cardSummary,
         join("1", "50", "14", "xml", kDone, kCard)},
        {"card 15", [] { return tarvoSendCard15(kCard, 9); }, 15,
         [](const Bytes& p) { return join(idAt(p, 0), num(p, 16), str(p.size())); },
         join(kCard, "9", "20"), 11, cardSummary, join("1", "50", "15", "xml", kDone, kCard)},
        {"reissue test", [] { return tarvoReissueCardTest(kCard); }, 16,
         [](const Bytes& p) { return join(idAt(p, 0), num(p, 16), str(p.size())); },
         join(kCard, "0", "20"), 12, cardSummary, join("1", "50", "16", "xml", kDone, kCard)},
        {"reissue", [] { return tarvoReissueCard(kCard, 4); }, 17,
         [](const Bytes& p) { return join(idAt(p, 0), num(p, 16), str(p.size())); },
         join(kCard, "4", "20"), 13, cardSummary, join("1", "50", "17", "xml", kDone, kCard)},
        // Another card: the request makes it the current one.
        {"card 18", [] { return tarvoSendCard18(kCard2); }, 18,
         [](const Bytes& p) { return join(idAt(p, 0), str(p.size())); }, join(kCard2, "16"), 36,
         cardSummary, join("1", "50", "18", "xml", kDone, kCard2)},
        {"news", [] { return tarvoSendRequest3(); }, 3,
         [](const Bytes& p) { return str(p.size()); }, "0", 3,
         [] { return join(str(tarvoGetNewsFlag()), prefix(tarvoGetNewsBlock(), 13)); },
         join("1", "title=Welcome")},
        {"game status", [] { return tarvoReportGameStatus(1, "play"); }, 5,
         [](const Bytes& p) { return join(num(p, 0), textAt(p, 4), str(p.size())); },
         join("5", "play", "12"), 30, [] { return std::string("-"); }, "-"},
        {"game status without text", [] { return tarvoReportGameStatusNoText(2); }, 6,
         [](const Bytes& p) { return join(num(p, 0), str(p.size())); }, join("0", "7"), 30,
         [] { return std::string("-"); }, "-"},
        {"request 19 with store", [] { return tarvoSendRequest19WithStore(3, "x"); }, 19,
         [](const Bytes& p) {
             return join(num(p, 0), num(p, 4), num(p, 8), textAt(p, 12), str(p.size()));
         },
         join("3", str(NetworkServiceSim::kStoreValue), "2", "x", "17"), 35,
         [] { return join(str(tarvoGetEvent35Code()), prefix(tarvoGetEvent35Text(), 12)); },
         join("1", "event=spring")},
        {"network info", [] { return tarvoRequestNetworkInfo(); }, 20,
         [](const Bytes& p) { return str(p.size()); }, "0", 16,
         [] {
             const TarvoRecords* r = tarvoGetNetworkInfo();
             return join(str(r->count), prefix(r->records + kTarvoNetworkRecord, 9));
         },
         join("2", "name=eth1")},
        {"global address", [] { return tarvoRequestGlobalIpAddress(); }, 21,
         [](const Bytes& p) { return str(p.size()); }, "0", 17,
         [] {
             return join(str(tarvoHasGlobalIpAddress()), str(tarvoGetGlobalIpValue()),
                         tarvoGetGlobalIpAddress());
         },
         join("1", "1", "192.0.2.10")},
        {"request 22", [] { return tarvoSendRequest22("ABCDEFGHIJKLMNOPQRS"); }, 22,
         [](const Bytes& p) { return join(textAt(p, 0), str(p.size())); },
         join("ABCDEFGHIJKLMNOP", "17"), 22,
         [] { return join(str(tarvoGetEventNoticeCount()), prefix(tarvoGetEventNotices(), 17)); },
         join("1", "notice=Tournament")},
        {"network config", [] { return tarvoRequestNetworkConfig(); }, 23,
         [](const Bytes& p) { return str(p.size()); }, "0", 20,
         [] { return join(str(tarvoHasNetworkConfig()), prefix(tarvoGetNetworkConfig(), 6)); },
         join("1", "on")},
        {"server version", [] { return tarvoRequestServerVersion(); }, 24,
         [](const Bytes& p) { return str(p.size()); }, "0", 14,
         [] { return std::string(tarvoGetServerVersion()); }, "ARENA-NET 1.04.00"},
        {"request 25", [] { return tarvoSendRequest25(); }, 25,
         [](const Bytes& p) { return str(p.size()); }, "0", 27, [] { return std::string("-"); },
         "-"},
        {"ranking", [] { return tarvoRankingRequest("A", 3, -5, 6, 1, "B", 4, "C", "D"); }, 26,
         [](const Bytes& p) {
             return join(textAt(p, 0), textAt(p, 1025), textAt(p, 2050), textAt(p, 2083),
                         num16(p, 2116), num16(p, 2118), num(p, 2120), num(p, 2124), num(p, 2128),
                         str(p.size()));
         },
         join("A", "B", "C", "D", "3", "4", "6", "-1", "1", "2132"), 15,
         [] {
             const TarvoBlob* b = tarvoGetRankingData();
             const std::string xml(reinterpret_cast<const char*>(b->data), size_t(b->length));
             return join(str(tarvoHasRankingData()), str(xml == sim::rankingXml(3)),
                         tarvoGetRankingResultText());
         },
         join("1", "1", kDone)},
        {"ranking with data",
         [] {
             return tarvoRankingRequestData("A", 3, 5, 6, 0, nullptr, 4, nullptr, "D", "E", "xyz",
                                            3);
         },
         27,
         [](const Bytes& p) {
             return join(textAt(p, 2083), num16(p, 2118), num(p, 2124), num(p, 2132),
                         textAt(p, 2136), textAt(p, 3161), str(p.size()));
         },
         join("", "0", "5", "3", "E", "xyz", "3166"), 15, [] { return str(tarvoHasRankingData()); },
         "1"},
        {"ranking ex", [] { return tarvoRankingRequestEx("A", 3, 5, 6, 1, "B", 4, "C", "D", "E"); },
         38,
         [](const Bytes& p) {
             return join(textAt(p, 2116), num16(p, 3142), num16(p, 3144), num(p, 3148),
                         num(p, 3152), num(p, 3156), str(p.size()));
         },
         join("E", "3", "4", "6", "5", "1", "3160"), 15, [] { return str(tarvoHasRankingData()); },
         "1"},
        {"ranking data ex",
         [] {
             return tarvoRankingRequestDataEx("A", 3, 5, 6, 1, "B", 4, "C", "D", "F", "xyz", 3,
                                              "E");
         },
         39,
         [](const Bytes& p) {
             return join(textAt(p, 2116), num(p, 3160), textAt(p, 3164), textAt(p, 4189),
                         str(p.size()));
         },
         join("E", "3", "F", "xyz", "4194"), 15, [] { return str(tarvoHasRankingData()); }, "1"},
        {"upload config", [] { return tarvoUploadConfig(100, "cfg", 3); }, 28,
         [](const Bytes& p) { return join(num(p, 0), num(p, 4), textAt(p, 8), str(p.size())); },
         join("100", "3", "cfg", "14"), 37, [] { return str(tarvoGetUploadConfigResult()); }, "1"},
        {"income", [] { return tarvoReportIncome(kCard, 5, 2, "t"); }, 31,
         [](const Bytes& p) {
             return join(idAt(p, 0), num(p, 16), num(p, 20), textAt(p, 24), str(p.size()));
         },
         join(kCard, "5", "2", "t", "29"), 38,
         [] { return join(str(tarvoGetIncomeResult()[0]), str(tarvoGetIncomeResult()[1])); },
         join("5", "31")},
        {"income without card", [] { return tarvoReportIncome(nullptr, 0, 3, nullptr); }, 34,
         [](const Bytes& p) { return join(textAt(p, 0), num(p, 20), str(p.size())); },
         join("", "0", "27"), 38, [] { return str(tarvoGetIncomeResult()[1]); }, "34"},
        {"income mode", [] { return tarvoSetIncomeMode(1); }, 32,
         [](const Bytes& p) { return join(num(p, 0), str(p.size())); }, join("1", "4"), 39,
         [] { return str(tarvoGetIncomeMode()); }, "1"},
        {"request 33", [] { return tarvoSendRequest33(); }, 33,
         [](const Bytes& p) { return str(p.size()); }, "0", 34,
         [] { return str(*tarvoGetEvent34Value()); }, "1"},
        {"request 35", [] { return tarvoSendRequest35(); }, 35,
         [](const Bytes& p) { return str(p.size()); }, "0", 43,
         [] { return str(tarvoGetEvent43Value()); }, "7"},
        {"event data list", [] { return tarvoRequestCurrentEventDataList(); }, 36,
         [](const Bytes& p) { return str(p.size()); }, "0", 42,
         [] {
             return join(str(tarvoGetCurrentEventDataCount()),
                         prefix(tarvoGetCurrentEventData() + 24, 12));
         },
         join("1", "event=spring")},
        {"request 37", [] { return tarvoSendRequest37(kCard, 8, "q"); }, 37,
         [](const Bytes& p) { return join(idAt(p, 0), num(p, 16), num(p, 20), textAt(p, 24)); },
         join(kCard, "8", "2", "q"), 40, [] { return std::string("-"); }, "-"},
        {"request 40", [] { return tarvoSendRequest40(); }, 40,
         [](const Bytes& p) { return join(num(p, 0), str(p.size())); }, join("-1", "4"), 44,
         [] { return str(tarvoGetEvent44FirstValue()); }, "100"},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        const size_t sent = mSim->countRequests(f.request);
        EXPECT_EQ(roundTrip(f.send, f.event, f.inspect), f.expectedInside);
        NetworkServiceSim::Request q;
        ASSERT_TRUE(eventually([&] { return mSim->countRequests(f.request) > sent; }));
        ASSERT_TRUE(mSim->waitForRequest(f.request, kLong, &q));
        EXPECT_EQ(f.bytes(q.payload), f.expectedBytes);
    }
}

TEST_F(TarvoClientTest, ReplyDataIsClearedWhenTheCallbackReturns) {
    ASSERT_TRUE(mSim->start());
    openReady();
    // Each event's data is read again inside the next event's callback, on the same thread.
    roundTrip([] { return tarvoGetCardInfo(kCard, 0, nullptr); }, 7, cardSummary);
    roundTrip(tarvoRequestNetworkInfo, 16, [] { return std::string(); });
    const std::string afterCardAndNetwork = roundTrip(tarvoSendRequest40, 44, [] {
        return join(str(tarvoGetCardResult()), str(tarvoGetCardValue1()),
                    str(tarvoGetCardResultData()->length), tarvoGetCardResultText(),
                    tarvoGetCurrentCardId(), str(tarvoGetNetworkInfo()->count));
    });
    EXPECT_EQ(afterCardAndNetwork, join("0", "-1", "0", "----", kCard, "0"))
        << "the current card id stays";
    EXPECT_EQ(
        roundTrip(tarvoRequestServerVersion, 14, [] { return str(tarvoGetEvent44FirstValue()); }),
        "-1");
}

// --- Card-request gate ------------------------------------------------------------------------

TEST_F(TarvoClientTest, OneCardRequestAtATime) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mSim->setFault(NetworkServiceSim::Fault::kSilent);
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), 1);
    EXPECT_EQ(tarvoReissueCard(kCard, 1), 2);
    EXPECT_TRUE(mSim->waitForRequest(9, kLong));
    // Answered by hand: the gate opens.
    mSim->setFault(NetworkServiceSim::Fault::kNone);
    mSim->sendMessage(273, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(mRec.waitCount(7, 1));
    ASSERT_TRUE(eventually([] { return !tarvoClient()->isCardRequestOutstanding(); }));
    EXPECT_EQ(tarvoReissueCard(kCard, 1), 1);
    EXPECT_TRUE(eventually([&] { return mSim->countRequests(17) == 1; }));
    EXPECT_EQ(mSim->countRequests(17), 1u) << "one reissue went out";
}

TEST_F(TarvoClientTest, AnUnansweredCardRequestEndsWithAnErrorAndFreesTheGate) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mSim->setFault(NetworkServiceSim::Fault::kSilent);
    mNow.store(0xFFFFF000u);  // the answer's deadline lies past the clock's wrap
    mRec.setInspector([](int e) {
        return e == 13 ? join(str(tarvoGetCardResult()), tarvoGetCardResultText()) : "";
    });
    ASSERT_EQ(tarvoReissueCard(kCard, 1), 1);
    ASSERT_TRUE(mSim->waitForRequest(17, kLong));
    mNow += mSettings.cardAnswerTimeoutMs - 1;
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), 2) << "still waiting for the answer";
    mNow += 1;
    Recorder::Seen seen;
    ASSERT_TRUE(mRec.waitCount(13, 1, &seen));
    EXPECT_EQ(seen.summary, join("32", "カードサーバからデータが返ってきませんでした。"));
    ASSERT_TRUE(eventually([] { return !tarvoClient()->isCardRequestOutstanding(); }));
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), 1);
}

// A card request ends once: with its answer, or at the time-out with result 32. The answer that
// comes after the time-out is dropped, and so is a card answer of another kind while a request
// waits: neither is taken for the request that waits, nor reported as an event of its own.
TEST_F(TarvoClientTest, ACardAnswerAfterItsTimeOutOrOfAnotherRequestIsDropped) {
    ASSERT_TRUE(mSim->start());
    openReady();
    const Bytes answered = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> maintenance(20, 0);
    size_t marks = 0;
    // The dispatcher takes messages in order: once the maintenance event after them is seen,
    // the messages sent before it have been handled.
    auto handled = [&] {
        EXPECT_TRUE(mSim->sendMessage(260, maintenance));
        return mRec.waitCount(19, ++marks);
    };
    mSim->setFault(NetworkServiceSim::Fault::kSilent);
    ASSERT_EQ(tarvoReissueCard(kCard, 1), 1);  // answered by 280, event 13
    ASSERT_TRUE(mSim->waitForRequest(17, kLong));
    mNow += mSettings.cardAnswerTimeoutMs;
    ASSERT_TRUE(mRec.waitCount(13, 1));
    ASSERT_TRUE(eventually([] { return !tarvoClient()->isCardRequestOutstanding(); }));
    ASSERT_TRUE(mSim->sendMessage(280, answered));  // the late answer
    ASSERT_TRUE(handled());
    EXPECT_EQ(mRec.count(13), 1u) << "the ended request was reported again";

    ASSERT_EQ(tarvoGetCardInfo(kCard2, 0, nullptr), 1);  // answered by 273, event 7
    ASSERT_TRUE(mSim->waitForRequest(9, kLong));
    ASSERT_TRUE(mSim->sendMessage(280, answered));  // not this request's answer
    ASSERT_TRUE(handled());
    EXPECT_EQ(mRec.count(13), 1u);
    EXPECT_EQ(mRec.count(7), 0u);
    EXPECT_TRUE(tarvoClient()->isCardRequestOutstanding()) << "another answer ended the request";
    ASSERT_TRUE(mSim->sendMessage(273, answered));
    ASSERT_TRUE(mRec.waitCount(7, 1));
    EXPECT_TRUE(eventually([] { return !tarvoClient()->isCardRequestOutstanding(); }));
}

// A status message frees the card gate without ending the request at a time-out: the answer
// that follows it is still the request's, and is reported.
TEST_F(TarvoClientTest, ACardAnswerAfterAStatusMessageIsStillReported) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mSim->setFault(NetworkServiceSim::Fault::kSilent);
    ASSERT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), 1);
    ASSERT_TRUE(mSim->waitForRequest(9, kLong));
    std::vector<uint8_t> status(4, 0);
    ASSERT_TRUE(mSim->sendMessage(257, status));
    ASSERT_TRUE(mRec.waitCount(4, 1));
    EXPECT_FALSE(tarvoClient()->isCardRequestOutstanding());
    ASSERT_TRUE(mSim->sendMessage(273, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(mRec.waitCount(7, 1));
}

// Replies 257, 262 and 271 each free the card gate and end the client's readiness, with its
// store value.
TEST_F(TarvoClientTest, StatusMessagesFreeTheCardGateAndEndReadiness) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mSim->setFault(NetworkServiceSim::Fault::kSilent);
    struct Case {
        uint32_t type;
        int event;
    };
    const Case cases[] = {{257, 4}, {262, 23}, {271, 21}};
    std::vector<uint8_t> store(kTarvoStoreInfoSize, 0);
    pipeWriteU32(&store[0], 77);
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const size_t ready = mRec.count(2);
        ASSERT_TRUE(mSim->sendMessage(264, store));
        ASSERT_TRUE(mRec.waitCount(2, ready + 1));
        ASSERT_EQ(tarvoIsReady(), 1);
        ASSERT_EQ(tarvoClient()->getStoreValue(), 77);
        ASSERT_EQ(tarvoReissueCard(kCard, 1), 1);
        ASSERT_TRUE(eventually([&] { return mSim->countRequests(17) == asked + 1; }));
        ++asked;
        ASSERT_TRUE(tarvoClient()->isCardRequestOutstanding());
        const size_t seen = mRec.count(c.event);
        ASSERT_TRUE(mSim->sendMessage(c.type, std::vector<uint8_t>(c.type == 257 ? 4 : 0, 0)));
        ASSERT_TRUE(mRec.waitCount(c.event, seen + 1));
        EXPECT_FALSE(tarvoClient()->isCardRequestOutstanding());
        EXPECT_EQ(tarvoIsReady(), 0);
        EXPECT_EQ(tarvoClient()->getStoreValue(), 0);
    }
}

// The dispatcher's time-out check runs while a new request is being recorded: the clock call
// that stamps the request's start waits until the dispatcher has read the clock for that check.
TEST_F(TarvoClientTest, ATimeOutCheckDuringARequestsStartDoesNotEndIt) {
    std::mutex lock;
    std::condition_variable changed;
    bool holdNext = false;
    int dispatcherReads = 0;
    const std::thread::id testThread = std::this_thread::get_id();
    mSettings.clockMs = [&] {
        std::unique_lock<std::mutex> l(lock);
        if (std::this_thread::get_id() != testThread) {
            ++dispatcherReads;
            changed.notify_all();
        } else if (holdNext) {
            holdNext = false;
            const int seen = dispatcherReads;
            changed.wait_for(l, std::chrono::seconds(10), [&] { return dispatcherReads > seen; });
        }
        return mNow.load();
    };
    tarvoConfigure(mSettings);
    ASSERT_TRUE(mSim->start());
    openReady();
    mSim->setFault(NetworkServiceSim::Fault::kSilent);
    // Far past any earlier start, so a check against a stale start would end the request at once.
    mNow += 10 * mSettings.cardAnswerTimeoutMs;
    {
        std::lock_guard<std::mutex> l(lock);
        holdNext = true;
    }
    ASSERT_EQ(tarvoReissueCard(kCard, 1), 1);
    {
        std::lock_guard<std::mutex> l(lock);
        EXPECT_FALSE(holdNext) << "the request's start never read the clock";
    }
    ASSERT_TRUE(mSim->waitForRequest(17, kLong));
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), 2) << "still waiting for the answer";
    EXPECT_EQ(mRec.count(13), 0u);
    tarvoClose();
}

TEST_F(TarvoClientTest, RefusedArgumentsSendNothingAndCallNothing) {
    ASSERT_TRUE(mSim->start());
    openReady();
    const char* k15 = "ABCDEFGHIJKLMNO";
    const char* k17 = "ABCDEFGHIJKLMNOPQ";
    const std::string long1025(1025, 'x');
    const std::string long33(33, 'x');
    const char* data = "d";
    tarvoSetIncomeMode(0);
    ASSERT_TRUE(mRec.waitCount(39, 1));
    const size_t events = mRec.total();
    const size_t requests = mSim->getRequests().size();
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"info 15", [&] { return tarvoGetCardInfo(k15, 0, nullptr); }},
        {"info 17", [&] { return tarvoGetCardInfo(k17, 0, nullptr); }},
        {"info null", [&] { return tarvoGetCardInfo(nullptr, 0, nullptr); }},
        {"insert 15", [&] { return tarvoInsertCardInfo(k15, 1, 0, data, 1, 0); }},
        {"insert count 0", [&] { return tarvoInsertCardInfo(kCard, 0, 0, data, 1, 0); }},
        {"insert length -1", [&] { return tarvoInsertCardInfo(kCard, 1, 0, data, -1, 0); }},
        {"insert no data", [&] { return tarvoInsertCardInfo(kCard, 1, 0, nullptr, 1, 0); }},
        {"insert flag 2", [&] { return tarvoInsertCardInfo(kCard, 1, 0, data, 1, 2); }},
        {"update 17", [&] { return tarvoUpdateCardInfo(k17, 0, data, 1, 0); }},
        {"update flag -1", [&] { return tarvoUpdateCardInfo(kCard, 0, data, 1, -1); }},
        {"count 15", [&] { return tarvoSendCardCount(k15, 1, 0); }},
        {"count 0", [&] { return tarvoSendCardCount(kCard, 0, 0); }},
        {"count number -1", [&] { return tarvoSendCardCount(kCard, 1, -1); }},
        {"text 17", [&] { return tarvoSendCardText(k17, "t", 0); }},
        {"text null", [&] { return tarvoSendCardText(kCard, nullptr, 0); }},
        {"text 1025", [&] { return tarvoSendCardText(kCard, long1025.c_str(), 0); }},
        {"pair13 15", [&] { return tarvoSendCardPair13(k15, 1, kCard2); }},
        {"pair13 second 17", [&] { return tarvoSendCardPair13(kCard, 1, k17); }},
        {"pair14 count 0", [&] { return tarvoSendCardPair14(kCard, 0, kCard2); }},
        {"card15 15", [&] { return tarvoSendCard15(k15, 0); }},
        {"card15 -1", [&] { return tarvoSendCard15(kCard, -1); }},
        {"reissue test 17", [&] { return tarvoReissueCardTest(k17); }},
        {"reissue 15", [&] { return tarvoReissueCard(k15, 1); }},
        {"reissue 0", [&] { return tarvoReissueCard(kCard, 0); }},
        {"card18 15", [&] { return tarvoSendCard18(k15); }},
        {"income mode 2", [&] { return tarvoSetIncomeMode(2); }},
        {"game status 3", [&] { return tarvoReportGameStatus(3, "x"); }},
        {"game status no text 3", [&] { return tarvoReportGameStatusNoText(3); }},
        {"income in mode 0", [&] { return tarvoReportIncome(kCard, 1, 0, nullptr); }},
        {"request 37 no card", [&] { return tarvoSendRequest37(nullptr, 0, nullptr); }},
        {"request 37 card 15", [&] { return tarvoSendRequest37(k15, 0, nullptr); }},
        {"request 22 null", [&] { return tarvoSendRequest22(nullptr); }},
        {"upload kind 2", [&] { return tarvoUploadConfig(2, data, 1); }},
        {"upload kind 99", [&] { return tarvoUploadConfig(99, data, 1); }},
        {"upload kind -1", [&] { return tarvoUploadConfig(-1, data, 1); }},
        {"upload no data", [&] { return tarvoUploadConfig(0, nullptr, 1); }},
        {"upload length 0", [&] { return tarvoUploadConfig(1, data, 0); }},
        {"ranking no A",
         [&] { return tarvoRankingRequest(nullptr, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr); }},
        {"ranking A 1025",
         [&] {
             return tarvoRankingRequest(long1025.c_str(), 0, 0, 0, 0, nullptr, 0, nullptr, nullptr);
         }},
        {"ranking flag 2",
         [&] { return tarvoRankingRequest("A", 0, 0, 0, 2, nullptr, 0, nullptr, nullptr); }},
        {"ranking B 1025",
         [&] {
             return tarvoRankingRequest("A", 0, 0, 0, 0, long1025.c_str(), 0, nullptr, nullptr);
         }},
        {"ranking C 33",
         [&] { return tarvoRankingRequest("A", 0, 0, 0, 0, nullptr, 0, long33.c_str(), nullptr); }},
        {"ranking D 33",
         [&] { return tarvoRankingRequest("A", 0, 0, 0, 0, nullptr, 0, "C", long33.c_str()); }},
        {"ranking ex E 1025",
         [&] {
             return tarvoRankingRequestEx("A", 0, 0, 0, 0, nullptr, 0, nullptr, nullptr,
                                          long1025.c_str());
         }},
        {"ranking data no E",
         [&] {
             return tarvoRankingRequestData("A", 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                            data, 1);
         }},
        {"ranking data no data",
         [&] {
             return tarvoRankingRequestData("A", 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, "E",
                                            nullptr, 1);
         }},
        {"ranking data length 0",
         [&] {
             return tarvoRankingRequestData("A", 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, "E",
                                            data, 0);
         }},
        {"ranking data ex no F",
         [&] {
             return tarvoRankingRequestDataEx("A", 0, 0, 0, 0, nullptr, 0, nullptr, nullptr,
                                              nullptr, data, 1, nullptr);
         }},
        {"ranking data ex E 1025",
         [&] {
             return tarvoRankingRequestDataEx("A", 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, "F",
                                              data, 1, long1025.c_str());
         }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(mRec.total(), events);
    EXPECT_FALSE(tarvoClient()->isCardRequestOutstanding());
    EXPECT_EQ(tarvoGetIncomeMode(), 0);
    // Upload kinds 0, 1 and 100 pass; nothing above was sent.
    for (int32_t kind : {0, 1, 100}) EXPECT_EQ(tarvoUploadConfig(kind, data, 1), 1) << kind;
    ASSERT_TRUE(eventually([&] { return mSim->countRequests(28) == 3; }));
    EXPECT_EQ(mSim->getRequests().size(), requests + 3);
}

// Requests built by hand: a fixed-size request of another length, or a request whose length
// field does not give the bytes after its fixed part, is refused with event 255 and not sent.
TEST_F(TarvoClientTest, MalformedRequestsAreRefusedAndNotSent) {
    ASSERT_TRUE(mSim->start());
    openReady();
    TarvoClient* client = tarvoClient();
    ASSERT_NE(client, nullptr);
    const size_t requests = mSim->getRequests().size();
    const size_t refusals = mRec.count(255);
    // Request 4: n, a text of n bytes, then 3 zero bytes.
    auto status = [](uint32_t n) {
        Bytes p(7 + 5, 0);
        pipeWriteU32(&p[0], n);
        memcpy(&p[4], "abcd", 5);
        return p;
    };
    struct Case {
        const char* name;
        uint32_t type;
        Bytes payload;
    };
    const Case cases[] = {
        {"fixed, a byte long", 18, Bytes(17, 'A')},
        {"fixed, a byte short", 18, Bytes(15, 'A')},
        {"no payload, a byte given", 2, Bytes(1, 0)},
        {"length field a byte short", 4, status(4)},
        {"length field a byte past", 4, status(6)},
        {"no such type", 41, Bytes(4, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(client->sendRequest(c.type, c.payload.data(), c.payload.size()), 0) << c.name;
    // A missing payload of a type that has one is refused, not read.
    EXPECT_EQ(client->sendRequest(18, nullptr, 16), 0);
    EXPECT_EQ(client->sendRequest(4, nullptr, 7), 0);
    const Bytes good = status(5);
    EXPECT_EQ(client->sendRequest(4, good.data(), good.size()), 1);
    EXPECT_TRUE(mRec.waitCount(255, refusals + std::size(cases) + 2));
    ASSERT_TRUE(eventually([&] { return mSim->countRequests(4) == 1; }));
    EXPECT_EQ(mSim->getRequests().size(), requests + 1);
}

TEST_F(TarvoClientTest, IncomeModeIsRememberedWhileThePipeIsDown) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mSim->stop();
    ASSERT_TRUE(mRec.waitCount(4, 1));
    const size_t before = mRec.count(255);
    EXPECT_EQ(tarvoSetIncomeMode(0), -1);
    EXPECT_TRUE(mRec.waitCount(255, before + 1));
    EXPECT_EQ(tarvoGetIncomeMode(), 0);
    EXPECT_EQ(tarvoReportIncome(kCard, 1, 0, nullptr), 0);
    EXPECT_EQ(tarvoSetIncomeMode(1), -1);
    EXPECT_EQ(tarvoGetIncomeMode(), 1);
    EXPECT_EQ(tarvoReportIncome(kCard, 1, 0, nullptr), -1);
}

// --- Unsolicited events -----------------------------------------------------------------------

TEST_F(TarvoClientTest, UnsolicitedEventsReachTheCallback) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mRec.setInspector([](int e) {
        if (e == 4)
            return join(str(tarvoGetSystemStatus()), tarvoGetSystemStatusText(),
                        str(tarvoIsMaintenance()), str(tarvoIsReady()));
        if (e == 19) {
            const int32_t* m = tarvoGetMaintenanceInfo();
            return join(str(tarvoHasMaintenanceInfo()), str(m[0]), str(m[3]));
        }
        if (e == 29) return str(tarvoGetEventNoticeCount());
        return std::string();
    });
    std::vector<uint8_t> maintenance(20, 0);
    pipeWriteU32(&maintenance[0], 1);
    pipeWriteU32(&maintenance[4], 22);
    pipeWriteU32(&maintenance[16], 6);
    ASSERT_TRUE(mSim->sendMessage(260, maintenance));
    Recorder::Seen seen;
    ASSERT_TRUE(mRec.waitCount(19, 1, &seen));
    EXPECT_EQ(seen.summary, "1|22|6");
    std::vector<uint8_t> notices(4 + 2 * kTarvoNoticeRecord + 5, 0);
    pipeWriteU32(&notices[0], uint32_t(notices.size() - 4));
    ASSERT_TRUE(mSim->sendMessage(266, notices));
    ASSERT_TRUE(mRec.waitCount(29, 1, &seen));
    EXPECT_EQ(seen.summary, "2");
    std::vector<uint8_t> status(4);
    pipeWriteU32(status.data(), kTarvoStatusMaintenance);
    ASSERT_TRUE(mSim->sendMessage(257, status));
    ASSERT_TRUE(mRec.waitCount(4, 1, &seen));
    EXPECT_EQ(seen.summary,
              join(str(kTarvoStatusMaintenance), "メンテナンス時間中です。", "1", "0"));
    EXPECT_EQ(seen.ready, 0);
    EXPECT_EQ(tarvoIsMaintenance(), 1);
    mRec.setInspector([](int e) {
        return e == 6 ? join(tarvoGetSystemStatusText(), str(tarvoGetSystemStatus()),
                             str(tarvoIsMaintenance()))
                      : "";
    });
    ASSERT_TRUE(mSim->sendMessage(259, {}));
    ASSERT_TRUE(mRec.waitCount(6, 2, &seen));
    EXPECT_EQ(seen.summary, join("----", "0", "0")) << "status cleared after event 4, online again";
}

// The first value of the entry list: -1 when the service says there is no list, and also when
// the list it sends is empty.
TEST_F(TarvoClientTest, TheFirstEntryValueIsMinusOneWithoutAListAndForAnEmptyOne) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mRec.setInspector([](int e) { return e == 44 ? str(tarvoGetEvent44FirstValue()) : ""; });
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // present, count, then id and value of each entry
        const char* first;
    };
    const Case cases[] = {
        {"no list", {0}, "-1"},
        {"an empty list", {1, 0}, "-1"},
        {"one entry", {1, 1, 7, 55}, "55"},
        {"two entries", {1, 2, 3, 900, 4, 12}, "900"},
    };
    size_t seenSoFar = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> payload(4 * c.words.size());
        for (size_t i = 0; i < c.words.size(); ++i) pipeWriteU32(&payload[4 * i], c.words[i]);
        ASSERT_TRUE(mSim->sendMessage(298, payload));
        Recorder::Seen seen;
        ASSERT_TRUE(mRec.waitCount(44, ++seenSoFar, &seen));
        EXPECT_EQ(seen.summary, c.first);
    }
}

// --- Faults -----------------------------------------------------------------------------------

TEST_F(TarvoClientTest, ASlowServiceNeverBlocksTheCaller) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mSim->setSlowMs(300);
    mSim->setFault(NetworkServiceSim::Fault::kSlow);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tarvoRequestServerVersion(), 1);
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), 1);
    ASSERT_TRUE(mRec.waitCount(14, 3));
    ASSERT_TRUE(mRec.waitCount(7, 1));
}

// A service that breaks the protocol: at its answer to the hello, at its reply to a request
// (server version), or by packets of its own once the client is ready.
enum class BreachAt : uint8_t { kHello, kReply, kPackets };

struct Breach {
    const char* name;
    BreachAt at;
    NetworkServiceSim::Fault fault;
    std::vector<Bytes> packets;
    uint32_t TarvoSettings::*wait;  // clock time that must pass before it shows, or null
};

Bytes packetOf(uint32_t type, uint32_t length, size_t size) {
    Bytes p(size, 0x41);
    pipeWriteU32(p.data(), type);
    pipeWriteU32(p.data() + 4, length);
    return p;
}
Bytes cardReplyPastItsEnd() {
    Bytes card(16 + 4, 0);
    pipeWriteU32(&card[12], 5);  // five bytes of data that are not there
    return pipeBuildMessage(273, card.data(), card.size());
}

class TarvoBreach : public TarvoClientTest, public ::testing::WithParamInterface<Breach> {};

TEST_P(TarvoBreach, TheServiceIsDroppedAndANewOpenUsesItOnceItKeepsToTheProtocol) {
    using Fault = NetworkServiceSim::Fault;
    const Breach& b = GetParam();
    ASSERT_TRUE(mSim->start());
    size_t before = 0;
    if (b.at == BreachAt::kHello) {
        mSim->setFault(b.fault);
        ASSERT_EQ(tarvoOpen(&Recorder::callback), 1);
        ASSERT_TRUE(mSim->waitForRequest(1, kLong));
    } else {
        openReady();
        ASSERT_TRUE(mRec.waitCount(28, 1)) << "the answer to request 2";
        before = mRec.total();
        mSim->setFault(b.fault);
        if (b.at == BreachAt::kReply) {
            EXPECT_EQ(tarvoRequestServerVersion(), 1);
        }
        for (const Bytes& p : b.packets) ASSERT_TRUE(mSim->sendPacket(p.data(), p.size()));
    }
    if (b.fault == Fault::kStallMidMessage) {
        ASSERT_TRUE(eventually([] { return tarvoClient()->pipe().isAssembling(); }));
    }
    if (b.wait) mNow += mSettings.*b.wait;

    ASSERT_TRUE(mRec.waitCount(4, 1));
    EXPECT_FALSE(tarvoClient()->isConnected());
    EXPECT_EQ(tarvoIsReady(), 0);
    EXPECT_TRUE(eventually([&] { return !mSim->hasClient(); })) << "the service sees the end";
    const auto seen = mRec.all();
    size_t losses = 0, unsent = 0;
    for (size_t i = before; i < seen.size(); ++i) {
        // Opening sends the hello and then request 2: when the broken answer to the hello drops
        // the pipe before request 2 goes, that request says once that it could not be sent
        // (255), before or after the loss as the threads meet, so such an event is let pass.
        if (b.at == BreachAt::kHello && seen[i].event == 255) {
            ++unsent;
            continue;
        }
        EXPECT_EQ(seen[i].event, 4) << "no event but the loss after the breach, #" << i;
        losses += seen[i].event == 4;
    }
    if (b.at == BreachAt::kHello) {
        // The reader's end is the loss. Request 2 is then either refused (255), or was taken by
        // the writer before the drop: written, or its write fails on the shut socket, which
        // ends the writer's loop, and each loop's end is a loss of its own.
        EXPECT_GE(losses, 1u);
        EXPECT_LE(losses + unsent, 2u);
    } else {
        EXPECT_EQ(losses, 1u);
    }
    EXPECT_EQ(tarvoRequestServerVersion(), -1);

    mSim->setFault(Fault::kNone);
    tarvoClose();
    openReady();
    EXPECT_EQ(tarvoRequestServerVersion(), 1);
    ASSERT_TRUE(mRec.waitCount(14, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Service, TarvoBreach,
    ::testing::Values(
        Breach{"RandomBytesForTheHello", BreachAt::kHello, NetworkServiceSim::Fault::kRandomBytes,
               {}, nullptr},
        Breach{"BadHeaderForTheHello", BreachAt::kHello,
               NetworkServiceSim::Fault::kMalformedHeader, {}, nullptr},
        Breach{"HelloStoppedMidMessage", BreachAt::kHello,
               NetworkServiceSim::Fault::kStallMidMessage, {}, &TarvoSettings::pieceTimeoutMs},
        Breach{"HelloUnanswered", BreachAt::kHello, NetworkServiceSim::Fault::kSilent, {},
               &TarvoSettings::helloTimeoutMs},
        Breach{"RandomBytesForAReply", BreachAt::kReply, NetworkServiceSim::Fault::kRandomBytes,
               {}, nullptr},
        Breach{"BadHeaderForAReply", BreachAt::kReply, NetworkServiceSim::Fault::kMalformedHeader,
               {}, nullptr},
        Breach{"LengthPastTheMessage", BreachAt::kReply,
               NetworkServiceSim::Fault::kLengthTooLarge, {}, nullptr},
        Breach{"ReplyStoppedMidMessage", BreachAt::kReply,
               NetworkServiceSim::Fault::kStallMidMessage, {}, &TarvoSettings::pieceTimeoutMs},
        Breach{"OversizedLength", BreachAt::kPackets, NetworkServiceSim::Fault::kNone,
               {packetOf(282, 0xFFFFFFF0u, kPipePieceSize)}, nullptr},
        Breach{"PacketLongerThanAPiece", BreachAt::kPackets, NetworkServiceSim::Fault::kNone,
               {Bytes(kPipePieceSize + 1, 7)}, nullptr},
        Breach{"ShorterThanAHeader", BreachAt::kPackets, NetworkServiceSim::Fault::kNone,
               {Bytes(5, 1)}, nullptr},
        Breach{"FixedFieldsCut", BreachAt::kPackets, NetworkServiceSim::Fault::kNone,
               {packetOf(264, 119, 8 + 119)}, nullptr},
        Breach{"DataPastItsEnd", BreachAt::kPackets, NetworkServiceSim::Fault::kNone,
               {cardReplyPastItsEnd()}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarvoClientTest, UnknownReplyTypesGiveEvent255) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mSim->setFault(NetworkServiceSim::Fault::kUnknownType);
    EXPECT_EQ(tarvoRequestServerVersion(), 1);
    ASSERT_TRUE(mRec.waitCount(255, 1));
    mSim->setFault(NetworkServiceSim::Fault::kNone);
    EXPECT_EQ(tarvoRequestServerVersion(), 1);
    ASSERT_TRUE(mRec.waitCount(14, 1));
}

TEST_F(TarvoClientTest, AClosedServiceMeansOfflineUntilANewOpenFindsItAgain) {
    ASSERT_TRUE(mSim->start());
    openReady();
    mRec.setInspector([](int e) {
        return e == 4 ? join(str(tarvoGetSystemStatus()), tarvoGetSystemStatusText()) : "";
    });
    mSim->setFault(NetworkServiceSim::Fault::kCloseOnRequest);
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), 1);
    Recorder::Seen seen;
    ASSERT_TRUE(mRec.waitCount(4, 1, &seen));
    EXPECT_EQ(seen.ready, 0);
    EXPECT_EQ(seen.summary,
              join(str(kTarvoStatusNotInitialised), "システムが初期化されていません。"));
    ASSERT_TRUE(eventually([] { return !tarvoClient()->isConnected(); }));
    EXPECT_EQ(tarvoIsReady(), 0);
    EXPECT_FALSE(tarvoClient()->isCardRequestOutstanding());
    const size_t errors = mRec.count(255);
    EXPECT_EQ(tarvoRequestServerVersion(), -1);
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), -1);
    EXPECT_FALSE(tarvoClient()->isCardRequestOutstanding())
        << "a card request not sent holds no gate";
    // Each refusal's event comes on the dispatcher thread, not on the sender's.
    Recorder::Seen last;
    ASSERT_TRUE(mRec.waitCount(255, errors + 2, &last));
    EXPECT_NE(last.thread, std::this_thread::get_id());
    tarvoClose();
    EXPECT_EQ(tarvoClient(), nullptr);
    openReady();
    EXPECT_EQ(tarvoGetCardInfo(kCard, 0, nullptr), 1);
    ASSERT_TRUE(mRec.waitCount(7, 1));
}

TEST_F(TarvoClientTest, CloseSaysGoodbye) {
    ASSERT_TRUE(mSim->start());
    openReady();
    const size_t losses = mRec.count(4);
    tarvoClose();
    EXPECT_TRUE(mSim->waitForRequest(255, kLong));
    EXPECT_EQ(tarvoClient(), nullptr);
    EXPECT_EQ(mRec.count(4), losses + 2) << "each pipe loop reports its end once";
    tarvoClose();  // nothing to close
}

TEST_F(TarvoClientTest, OfflineButReadyServesDesktopPlay) {
    mSim->setOfflineReady(true);
    ASSERT_TRUE(mSim->start());
    openReady();
    EXPECT_EQ(mRec.count(6), 0u) << "never online";
    EXPECT_EQ(roundTrip([] { return tarvoGetCardInfo(kCard, 0, nullptr); }, 7,
                        [] {
                            return join(str(tarvoGetCardResult()), str(tarvoHasCardResult()),
                                        tarvoGetCardResultText());
                        }),
              join("31", "0", "カードサーバアクセスでネットワークエラーが発生しました。"));
    EXPECT_EQ(
        roundTrip([] { return tarvoRankingRequest("A", 0, 0, 0, 0, nullptr, 0, nullptr, nullptr); },
                  15,
                  [] { return join(str(tarvoGetRankingResult()), tarvoGetRankingResultText()); }),
        join("41", "ランキングサーバアクセスでネットワークエラーが発生しました。"));
    EXPECT_EQ(tarvoIsReady(), 1);
}

// --- Reply parsing (no service) ---------------------------------------------------------------

class ReplyParseTest : public ::testing::Test {
protected:
    int parse(uint32_t type, const std::vector<uint8_t>& payload) {
        const auto m = pipeBuildMessage(type, payload.data(), payload.size());
        return mClient.parseReply(m.data(), m.size());
    }
    TarvoClient mClient{&Recorder::callback};
};

TEST_F(ReplyParseTest, ALengthOneShortOfTheMessageIsRejected) {
    std::vector<uint8_t> store(kTarvoStoreInfoSize, 7);
    auto m = pipeBuildMessage(264, store.data(), store.size());
    pipeWriteU32(&m[4], kTarvoStoreInfoSize - 1);
    EXPECT_EQ(mClient.parseReply(m.data(), m.size()), 0);
    EXPECT_EQ(mClient.parseReply(m.data(), 7), 0);
    EXPECT_EQ(mClient.replies().storeInfo[0], 0);
    EXPECT_EQ(mClient.isReady(), 0);
    EXPECT_EQ(parse(264, store), 2);
    EXPECT_EQ(mClient.isReady(), 1);
    EXPECT_EQ(mClient.getStoreValue(), 0x07070707);
}

TEST_F(ReplyParseTest, EventDataCountIsZeroForABlankFirstRecord) {
    for (size_t word : {size_t(0), size_t(4), size_t(16), size_t(20)}) {
        std::vector<uint8_t> p(4 + kTarvoEventDataRecord, 0);
        pipeWriteU32(&p[0], kTarvoEventDataRecord);
        if (word != 0) pipeWriteU32(&p[4 + word], 1);
        ASSERT_EQ(parse(296, p), 42);
        EXPECT_EQ(mClient.replies().eventDataCount, word == 0 ? 0 : 1) << word;
        mClient.clearReply(42);
    }
}

TEST_F(ReplyParseTest, Event44EntriesAndTheirAbsence) {
    ASSERT_EQ(parse(298, {0, 0, 0, 0}), 44);
    EXPECT_EQ(mClient.replies().event44Count, -1);
    ASSERT_EQ(parse(298, {1, 0, 0, 0, 0, 0, 0, 0}), 44);
    EXPECT_EQ(mClient.replies().event44Count, 0);
    EXPECT_EQ(parse(298, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}), 0) << "count beyond the message";
}

TEST_F(ReplyParseTest, AddressBlockIsClearedAndItsTextCut) {
    std::vector<uint8_t> p(8 + 40, 'a');
    pipeWriteU32(&p[0], 1);
    pipeWriteU32(&p[4], 9);
    ASSERT_EQ(parse(285, p), 17);
    EXPECT_EQ(std::string(mClient.replies().address.text), std::string(31, 'a'));
    ASSERT_EQ(parse(285, {1, 0, 0, 0, 2, 0, 0, 0, 'b'}), 17);
    EXPECT_EQ(std::string(mClient.replies().address.text), "b");
    EXPECT_EQ(mClient.replies().address.value, 2);
}

TEST_F(ReplyParseTest, UnknownTypesAndTruncatedPayloads) {
    EXPECT_EQ(parse(300, {}), 255);
    EXPECT_EQ(parse(511, {}), 26);
    EXPECT_EQ(parse(263, std::vector<uint8_t>(1155, 0)), 0);
    std::vector<uint8_t> news(1156, 0);
    news[0] = 9;
    EXPECT_EQ(parse(263, news), 3);
    EXPECT_EQ(mClient.replies().newsFlag, 1);
    mClient.clearReply(3);
    EXPECT_EQ(mClient.replies().newsFlag, -1);
    EXPECT_EQ(parse(290, std::vector<uint8_t>(1043, 0)), 0);
    EXPECT_EQ(parse(282, {1, 0, 0, 0, 9, 0, 0, 0, 'x'}), 0);
    EXPECT_EQ(parse(286, std::vector<uint8_t>(83, 0)), 0);
    EXPECT_EQ(parse(287, std::vector<uint8_t>(231, 0)), 0);
}

TEST_F(ReplyParseTest, RecordListsCountWholeRecordsOnly) {
    struct Case {
        uint32_t bytes;
        int32_t records;
    };
    // Notice records of 2056 bytes (replies 265 and 266).
    const Case notices[] = {{0, 0}, {2055, 0}, {2056, 1}, {4111, 1}, {4112, 2}};
    for (const Case& c : notices) {
        for (uint32_t type : {265u, 266u}) {
            std::vector<uint8_t> p(4 + c.bytes, 0x33);
            pipeWriteU32(&p[0], c.bytes);
            const int event = type == 265 ? 22 : 29;
            ASSERT_EQ(parse(type, p), event) << c.bytes;
            EXPECT_EQ(mClient.replies().noticeCount, c.records) << type << " " << c.bytes;
            EXPECT_EQ(mClient.replies().notices.size(), c.bytes + 1u);
            mClient.clearReply(event);
            EXPECT_EQ(mClient.replies().noticeCount, -1);
        }
    }
    // Network records of 72 bytes (reply 284, whose first word is not read).
    const Case network[] = {{0, 0}, {71, 0}, {72, 1}, {287, 3}, {288, 4}};
    for (const Case& c : network) {
        std::vector<uint8_t> p(8 + c.bytes, 0x44);
        pipeWriteU32(&p[4], c.bytes);
        ASSERT_EQ(parse(284, p), 16) << c.bytes;
        EXPECT_EQ(mClient.replies().networkInfo.count, c.records) << c.bytes;
        ASSERT_NE(mClient.replies().networkInfo.records, nullptr);
        if (c.bytes > 0) EXPECT_EQ(mClient.replies().networkInfo.records[c.bytes - 1], 0x44);
        mClient.clearReply(16);
        EXPECT_EQ(mClient.replies().networkInfo.count, -1);
        EXPECT_EQ(mClient.replies().networkInfo.records, nullptr);
    }
}

TEST_F(ReplyParseTest, Event35FieldsSitAtTheirOffsets) {
    std::vector<uint8_t> p(1044 + 3, 0);
    memcpy(&p[0], "hello", 5);
    pipeWriteU32(&p[1024], 0xEEEEEEEEu);  // not read
    pipeWriteU32(&p[1028], 11);
    pipeWriteU32(&p[1032], 22);
    pipeWriteU32(&p[1036], 33);
    pipeWriteU32(&p[1040], 3);
    memcpy(&p[1044], "xyz", 3);
    ASSERT_EQ(parse(290, p), 35);
    const TarvoReplies& r = mClient.replies();
    EXPECT_STREQ(r.event35Text, "hello");
    EXPECT_EQ(r.event35ValueA, 11);
    EXPECT_EQ(r.event35Code, 22);
    EXPECT_EQ(r.event35ValueB, 33);
    ASSERT_EQ(r.event35Data.size(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.event35Data.data())), "xyz");
    // A length one past the message is refused.
    pipeWriteU32(&p[1040], 4);
    EXPECT_EQ(parse(290, p), 0);
    mClient.clearReply(35);
    EXPECT_EQ(r.event35Code, -1);
    EXPECT_EQ(r.event35ValueA, 0);
    EXPECT_EQ(r.event35ValueB, 0);
    EXPECT_TRUE(r.event35Data.empty());
    EXPECT_STREQ(r.event35Text, "");
    // A text that fills its whole field keeps its last byte for the end of the text.
    std::vector<uint8_t> full(1044 + 3, 0);
    memset(&full[0], 't', 1024);
    ASSERT_EQ(parse(290, full), 35);
    EXPECT_EQ(r.event35Text[sizeof r.event35Text - 1], '\0');
    EXPECT_EQ(std::string(r.event35Text), std::string(1023, 't'));
}

TEST_F(ReplyParseTest, NewsTakesItsLengthFromItsOwnField) {
    std::vector<uint8_t> p(1156 + 5, 0x44);
    pipeWriteU32(&p[0], 0x01020304);
    pipeWriteU32(&p[1152], 5);  // 5 further bytes, not stored
    ASSERT_EQ(parse(263, p), 3);
    EXPECT_EQ(mClient.getStoreValue(), 0x01020304);
    EXPECT_EQ(mClient.replies().newsFlag, 1);
    ASSERT_EQ(mClient.replies().news.size(), kTarvoNewsSize + 1);
    EXPECT_EQ(mClient.replies().news[0], 0x44);
    EXPECT_EQ(mClient.replies().news[kTarvoNewsSize - 1], 0x44);
    EXPECT_EQ(mClient.replies().news[kTarvoNewsSize], 0);
    EXPECT_EQ(mClient.isReady(), 1);
    mClient.clearReply(3);
    pipeWriteU32(&p[1152], 6);  // runs past the message
    EXPECT_EQ(parse(263, p), 0);
    EXPECT_EQ(mClient.replies().newsFlag, -1);
}

TEST_F(ReplyParseTest, Event44CountMustFitTheMessage) {
    const std::vector<uint8_t> one = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(parse(298, one), 44);
    EXPECT_EQ(mClient.replies().event44Count, 1);
    ASSERT_GE(mClient.replies().event44.size(), 8u);
    EXPECT_EQ(mClient.replies().event44[7], 8);
    std::vector<uint8_t> two = one;
    two[4] = 2;  // two entries announced, one there
    EXPECT_EQ(parse(298, two), 0);
    mClient.clearReply(44);
    EXPECT_EQ(mClient.replies().event44Count, -1);
}

TEST_F(ReplyParseTest, StatusRepliesSetTheMaintenanceFlag) {
    std::vector<uint8_t> p(4, 0);
    pipeWriteU32(&p[0], kTarvoStatusMaintenance);
    ASSERT_EQ(parse(257, p), 4);
    EXPECT_EQ(mClient.isMaintenance(), 1);
    EXPECT_EQ(mClient.getSystemStatus(), int32_t(kTarvoStatusMaintenance));
    EXPECT_STREQ(mClient.getText(kTarvoKindSystem), "メンテナンス時間中です。");
    ASSERT_EQ(parse(259, {}), 6);
    EXPECT_EQ(mClient.isMaintenance(), 0);
    pipeWriteU32(&p[0], kTarvoStatusMaintenance + 1);
    ASSERT_EQ(parse(257, p), 4);
    EXPECT_EQ(mClient.isMaintenance(), 0);
    mClient.clearReply(4);
    EXPECT_EQ(mClient.getSystemStatus(), 0);
    EXPECT_STREQ(mClient.getText(kTarvoKindSystem), "----");
}

TEST_F(ReplyParseTest, ServerVersionKeepsItsLastByteForTheEnd) {
    ASSERT_EQ(parse(288, std::vector<uint8_t>(33, 'v')), 14);
    EXPECT_EQ(std::string(mClient.replies().serverVersion), std::string(32, 'v'));
    mClient.clearReply(14);
    EXPECT_EQ(std::string(mClient.replies().serverVersion), "");
}

// --- Status texts -----------------------------------------------------------------------------

TEST(TarvoStatusTextTest, KindsCodesAndCutting) {
    struct Case {
        int32_t kind;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "処理は正常に完了しました。"},
        {0, 12001, "HTTP通信中にエラーが発生しました。"},
        {0, 12185, "HTTP通信中にエラーが発生しました。"},
        {0, 12186, "不明なエラーコードです。"},
        {0, 0x20000011, "HTTPアクセスエラーが発生しました。"},
        {0, 0x2000000C, "不明なエラーコードです。"},
        {2, 115, "TARVOサーバに接続できませんでした。"},
        {2, 9999, "カードサーバから受信したデータの解析に失敗しました。"},
        {3, 49, "メンテナンス時間中です。"},
        {3, 42, "不明なエラーコードです。"},
        {5, 1, "不明なエラーコードです。"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(tarvoStatusText(c.kind, c.code, nullptr, 0), c.text) << c.code;
    EXPECT_EQ(tarvoStatusText(4, 2, nullptr, 10), nullptr);
    char buffer[8];
    EXPECT_EQ(tarvoStatusText(4, 109, buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "The pip");
    char slot[1024];
    tarvoStatusTextInto(4, 777777, slot, sizeof slot);
    EXPECT_STREQ(slot, "エラーに対応するメッセージが定義されていません。");
    tarvoStatusTextInto(2, 20, slot, 4);
    EXPECT_EQ(strlen(slot), 3u);
}

}  // namespace
