// Test support for the game-side network client: the client, the network service simulator,
// the I/O object with the software card reader and the board simulator, a virtual clock, and
// frames run as the bridge runs them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"
#include "os/time/clock.h"
#include "platform/cardservice/card.h"
#include "platform/io/rkv_io.h"
#include "platform/network/pipe_message.h"
#include "platform/network/rkv_tarvo.h"
#include "platform/network/rkv_tarvo_commands.h"
#include "platform/network/rkv_tarvo_status.h"
#include "platform/network/tarvo_api.h"
#include "sim/cardreader/card_reader_sim.h"
#include "sim/network/network_service_sim.h"
#include "sim/xio/xio_board_sim.h"

namespace rkv_test {

using sim::NetworkServiceSim;
using Request = NetworkServiceSim::Request;

constexpr uint32_t kDecide = 0x10;
constexpr uint32_t kCancel = 0x20;
constexpr uint32_t kRight = 0x8;
constexpr uint32_t kLeft = 0x4;

// The 16 characters on a side's card (its data), which become its card id.
inline const char* cardOf(int side) { return side == 0 ? "CARD0123456789AB" : "CARDZYXWVUTSRQPO"; }

inline std::string text(const std::vector<uint8_t>& p) {
    return std::string(p.begin(), p.end());
}
inline int32_t valueAt(const std::vector<uint8_t>& p, size_t at) {
    return p.size() >= at + 4 ? int32_t(pipeReadU32(&p[at])) : -1;
}
// A number in an element of an XML text, -1 when absent.
inline long element(const std::string& xml, const std::string& name) {
    const size_t at = xml.find("<" + name + ">");
    return at == std::string::npos ? -1 : strtol(xml.c_str() + at + name.size() + 2, nullptr, 10);
}

class TestPlayer : public RkvTarvoPlayer {
public:
    void initCard(Card::CCard* card) override { card->SetPlayerName("NO NAME"); }
};

class TestGenerator : public RkvTarvoConfigGenerator {
public:
    int32_t size(int32_t) override { return 8; }
    bool fill(int32_t kind, uint8_t* buffer, int32_t length) override {
        memset(buffer, 0x40 + kind, size_t(length));
        return true;
    }
};

class TestSink : public RkvTarvoNotifySink {
public:
    void notify(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

// The card service's answers: card, card detail (values made from the detail's pcol1) and
// session documents; result codes per request kind, settable by tests.
struct CardService {
    std::atomic<int32_t> reissueTestCode{0};  // not 1: the card needs no reissue
    std::atomic<int32_t> selectCode{1};
    std::atomic<int32_t> sessionCode{1};
    std::atomic<bool> validSession{true};

    NetworkServiceSim::CardReply answer(const Request& q) const {
        const std::string id = q.payload.size() >= 16
                                   ? std::string(q.payload.begin(), q.payload.begin() + 16)
                                   : std::string();
        const std::string body = text(q.payload);
        if (q.type == 16) return {reissueTestCode, ""};
        if (q.type != 9) return {1, "<root/>"};
        switch (valueAt(q.payload, 16)) {
        case 259:
            return {selectCode, "<root><card><card_id>" + id +
                                    "</card_id><player_name>MAX</player_name><score_i1>7"
                                    "</score_i1></card></root>"};
        case 260: {
            const long p = element(body, "pcol1");
            std::string xml = "<root><card_detail><card_id>" + id + "</card_id><pcol1>" +
                              std::to_string(p) + "</pcol1><score_i1>" + std::to_string(p + 500) +
                              "</score_i1>";
            for (int i = 1; i <= 6; ++i)
                xml += "<score_ui" + std::to_string(i) + ">" + std::to_string(p * 10 + i) +
                       "</score_ui" + std::to_string(i) + ">";
            return {1, xml + "<fcol1>" + std::to_string(p + 7) + "</fcol1></card_detail></root>"};
        }
        case 401:
            if (!validSession) return {sessionCode, "<root><session/></root>"};
            return {sessionCode, "<root><session><card_id>" + id +
                                     "</card_id><mac_addr>00-11-22-33-44-55</mac_addr><session_id>"
                                     "S1</session_id><expires>600</expires><player_id>1"
                                     "</player_id></session></root>"};
        default: return {1, "<root/>"};
        }
    }
};

class Fixture : public ::testing::Test {
protected:
    static constexpr uint32_t kFrameMs = 16;

    void SetUp() override {
        os::setClock(&mClock);
        ASSERT_FALSE(mDir.path().empty());
        mSettings.socketPath = mDir.native("tarvo.sock");
        mSettings.cardAnswerTimeoutMs = 3600000;
        tarvoConfigure(mSettings);
        mSim = std::make_unique<NetworkServiceSim>(mSettings);
        mSim->setCardReply([this](const Request& q) { return mCards.answer(q); });
        ASSERT_TRUE(xio_set_board_driver(&mBoard));
        RkvIOSettings io;
        io.cardPipe.runDirectory = mDir.path();
        io.cardPipe.timeoutMs = 2000;
        mReader = std::make_unique<sim::CardReaderSim>(io.cardPipe);
        ASSERT_TRUE(mReader->start());
        mIo = createRkvIO("COM9", RkvIO_FastIO::kFlagNoBus | RkvIO_FastIO::kFlagPipeReader, io);
        ASSERT_NE(mIo, nullptr);
        ASSERT_EQ(mIo->open(), 0);
        for (int i = 0; i < 10 && mIo->getStatus() != 1; ++i) mIo->update();
        ASSERT_EQ(mIo->getStatus(), 1);
    }
    void TearDown() override {
        mTarvo.reset();
        if (mIo) mIo->release();
        mReader->stop();
        xio_set_board_driver(nullptr);
        mSim.reset();
        tarvoConfigure(TarvoSettings());
        os::setClock(nullptr);
    }

    // Time-outs long enough that no test meets one unless it means to, the lock's real-time
    // bound among them: on a loaded host a thread can wait past the second it allows, and an
    // answer whose callback gave up on the lock would leave the gate shut. (A callback that
    // waited for a lock its own thread holds would now stall a minute, past pumpUntil's bound.)
    static RkvTarvoTimeouts longTimeouts() {
        RkvTarvoTimeouts t;
        t.answerMs = 3600000;
        t.requestMs = 3600000;
        t.lockMs = 60000;
        return t;
    }
    void open(const RkvTarvoTimeouts& t = longTimeouts()) {
        RkvTarvoPlayer* players[2] = {&mPlayers[0], &mPlayers[1]};
        mTarvo = std::make_unique<RkvTarvo>(mIo, players, &mGenerator, t);
        mTarvo->setNotifySink(&mSink);
    }
    void frame() {
        mIo->update();
        mTarvo->update();
        ++mFrames;
    }
    // Frames on a still clock until `done` (a real-time bound only stops a broken build).
    template <class F>
    bool pumpUntil(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            frame();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Frames on a clock that moves one frame each, for `ms` of clock time.
    void runFor(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kFrameMs) {
            mClock.advanceMs(kFrameMs);
            frame();
        }
    }
    // Frames until `done`, false after `maxMs` of clock time. The clock moves one frame at each,
    // except while a request waits for its answer (which comes in real time) unless `always`.
    template <class F>
    bool runUntil(F done, uint32_t maxMs, bool always = false) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        uint32_t ran = 0;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (always || pendingAnswerType.load() == 0) {
                if (ran > maxMs) return false;
                mClock.advanceMs(kFrameMs);
                ran += kFrameMs;
            }
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }
    // Frames until the client is online again with no error recorded; the clock moves only
    // while it has no connection (so that it reconnects).
    bool recover() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mTarvo->getClientStatusCode() != 1 || mTarvo->getLastNetworkError() != 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            TarvoClient* c = tarvoClient();
            if (c == nullptr || !c->isConnected()) mClock.advanceMs(kFrameMs);
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    void openOnline() {
        ASSERT_TRUE(mSim->start());
        open();
        ASSERT_TRUE(pumpUntil([&] {
            return mTarvo->getClientStatusCode() == 1 && mTarvo->isReadyLatched();
        }));
    }
    RkvTarvoSide& side(int i) { return mTarvo->gameStatus()->side(i); }
    int status(int s) { return mTarvo->getPlayerStatus(s, nullptr, nullptr, nullptr); }
    // Side `s`'s card on the reader of `reader` (its own by default).
    void placeCard(int s, int reader = -1) {
        uint8_t id[kCardIdSize];
        uint8_t data[kCardDataSize];
        memcpy(id, cardOf(s), sizeof id);
        memcpy(data, cardOf(s), sizeof data);
        mReader->placeCard(reader < 0 ? s : reader, id, data);
    }
    // A begin with a card on the reader, through to playing with a card session.
    void beginWithCard(int s) {
        placeCard(s);
        mTarvo->requestPlayerBegin(s);
        ASSERT_TRUE(pumpUntil([&] { return status(s) == 4; })) << "the use question";
        mTarvo->sendPlayerInput(s, kDecide);
        ASSERT_TRUE(pumpUntil([&] { return side(s).getState() == RkvTarvoSide::kPlaying; }));
    }
    std::vector<Request> requestsOf(uint32_t type) {
        std::vector<Request> out;
        for (const Request& r : mSim->getRequests())
            if (r.type == type) out.push_back(r);
        return out;
    }
    // Card requests (type 9) by their value.
    std::vector<Request> cardRequests(int32_t value) {
        std::vector<Request> out;
        for (const Request& r : requestsOf(9))
            if (valueAt(r.payload, 16) == value) out.push_back(r);
        return out;
    }

    os::VirtualClock mClock{uint64_t(1000) * 10000};
    os::test::TempDir mDir;
    TarvoSettings mSettings;
    std::unique_ptr<NetworkServiceSim> mSim;
    CardService mCards;
    sim::XioBoardSim mBoard;
    std::unique_ptr<sim::CardReaderSim> mReader;
    RkvIO_FastIO* mIo = nullptr;
    TestPlayer mPlayers[2];
    TestGenerator mGenerator;
    TestSink mSink;
    std::unique_ptr<RkvTarvo> mTarvo;
    int mFrames = 0;
};

}  // namespace rkv_test
