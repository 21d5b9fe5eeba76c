// The network client in the service mode: its gathered network data, reconnecting, the card
// readers' test reading and the I/O object's switch words.
#include <gtest/gtest.h>

#include "platform/network/rkv_card_read_state.h"
#include "platform/network/rkv_tarvo_test_support.h"

namespace {

using namespace rkv_test;

// The client under test has no players, and the tests run its frames by hand, I/O first.
// Conditions are awaited through serviceUntil(), which fails a test instead of hanging it.
class ServiceModeTest : public Fixture {
protected:
    // The card read state is a single shared instance. A test that stops at a failed ASSERT would
    // otherwise leave the test reading switched on for the next one.
    void TearDown() override {
        RkvCardReadState::instance().setTestRead(0);
        Fixture::TearDown();
    }
    void openServiceMode() {
        RkvTarvoPlayer* none[2] = {nullptr, nullptr};
        mTarvo = std::make_unique<RkvTarvo>(mIo, none, &mGenerator, longTimeouts());
        mTarvo->startServiceMode();
    }
    // Frames as the service mode runs them: I/O, then the client's step.
    void serviceFrame() {
        mIo->update();
        mTarvo->step();
    }
    template <class F>
    bool serviceUntil(F done) {
        // The limit is real time, since the simulated clock stands still for as long as the client
        // is connected.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            TarvoClient* c = tarvoClient();
            // Without a connection the clock has to move, or the wait before the next attempt
            // would never run out. While connected it stays put, so a slow machine cannot make a
            // request time out.
            if (c == nullptr || !c->isConnected()) mClock.advanceMs(kFrameMs);
            serviceFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Reads at most 32 bytes, the distance between two configuration fields (4, 36, 68 and so on),
    // so a field filled to its end does not run on into the next one.
    std::string textAt(const uint8_t* block, size_t at) {
        return std::string(reinterpret_cast<const char*>(block + at),
                           strnlen(reinterpret_cast<const char*>(block + at), 32));
    }
};

TEST_F(ServiceModeTest, ChecksGatherTheServiceData) {
    ASSERT_TRUE(mSim->start());
    openServiceMode();
    EXPECT_TRUE(mTarvo->isServiceMode());
    EXPECT_EQ(mTarvo->getClientStatusCode(), 0);  // nothing checked yet
    ASSERT_TRUE(serviceUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    EXPECT_STREQ(mTarvo->getServiceVersion(), "ARENA-NET 1.04.00");
    EXPECT_STREQ(mTarvo->getGlobalAddress(), "192.0.2.10");
    EXPECT_EQ(mTarvo->getResponseTime(), 1);
    EXPECT_EQ(textAt(mTarvo->getShopInfo(), 4), "ARENA TEST STORE");
    const uint8_t* config = mTarvo->getNetworkConfig();
    // This text starts 31 bytes after the name at byte 4, while the configuration's texts lie 32
    // bytes apart.
    EXPECT_EQ(textAt(mTarvo->getShopInfo(), 35), "STORE-4711");
    EXPECT_EQ(textAt(config, 4), "arena-cab-01");
    EXPECT_EQ(textAt(config, 36), "192.0.2.10");
    EXPECT_EQ(textAt(config, 68), "255.255.255.0");
    EXPECT_EQ(textAt(config, 100), "192.0.2.53");
    EXPECT_EQ(textAt(config, 132), "198.51.100.53");
    EXPECT_EQ(textAt(config, 164), "192.0.2.1");
    EXPECT_STRNE(mTarvo->getLibraryVersion(), "");
}

TEST_F(ServiceModeTest, ReconnectRunsTheChecksAgain) {
    ASSERT_TRUE(mSim->start());
    openServiceMode();
    ASSERT_TRUE(serviceUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    // Request 24 asks for the service version, the first step of the set-up. One more of them
    // therefore means that the whole sequence started again, exactly once.
    const size_t versions = mSim->countRequests(24);
    mTarvo->reconnect();
    EXPECT_EQ(mTarvo->getClientStatusCode(), 0);  // checks running again
    ASSERT_TRUE(serviceUntil([&] { return mTarvo->getClientStatusCode() == 1; }));
    EXPECT_EQ(mSim->countRequests(24), versions + 1);
    EXPECT_STREQ(mTarvo->getServiceVersion(), "ARENA-NET 1.04.00");
}

TEST_F(ServiceModeTest, WithoutTheServiceTheClientReportsNotReadyAndRecovers) {
    openServiceMode();
    // The simulator was not started, so there is nothing to connect to.
    ASSERT_TRUE(serviceUntil([&] { return mTarvo->getClientStatusCode() == 2; }));
    EXPECT_STREQ(mTarvo->getServiceVersion(), "");
    EXPECT_STREQ(mTarvo->getGlobalAddress(), "");
    EXPECT_EQ(textAt(mTarvo->getNetworkConfig(), 4), "");
    mTarvo->reconnect();  // no connection: harmless, and the next step tries again
    for (int i = 0; i < 5; ++i) serviceFrame();
    ASSERT_TRUE(mSim->start());
    // The version is awaited along with the code, so the check below cannot run before the answers
    // are in.
    ASSERT_TRUE(serviceUntil(
        [&] { return mTarvo->getClientStatusCode() == 1 && mTarvo->getServiceVersion()[0] != 0; }));
    EXPECT_STREQ(mTarvo->getServiceVersion(), "ARENA-NET 1.04.00");
}

TEST_F(ServiceModeTest, TestReadingShowsEachReadersCard) {
    ASSERT_TRUE(mSim->start());
    openServiceMode();
    RkvCardReadState& cards = RkvCardReadState::instance();
    placeCard(0);
    for (int i = 0; i < 20; ++i) serviceFrame();
    EXPECT_EQ(cards.getCardNumber(0), nullptr);  // not reading yet

    cards.setTestRead(1);
    EXPECT_TRUE(cards.isTestRead());
    ASSERT_TRUE(serviceUntil([&] { return cards.getCardNumber(0) != nullptr; }));
    EXPECT_STREQ(cards.getCardNumber(0), cardOf(0));
    // An index outside the two sides gives null.
    EXPECT_EQ(cards.getCardNumber(2), nullptr);
    EXPECT_EQ(cards.getCardNumber(-1), nullptr);

    cards.setTestRead(0);
    EXPECT_EQ(cards.getCardNumber(0), nullptr);
    // Reading again starts afresh.
    cards.setTestRead(1);
    // The number read earlier must not reappear; the card has to be read again in later frames.
    EXPECT_EQ(cards.getCardNumber(0), nullptr);
    ASSERT_TRUE(serviceUntil([&] { return cards.getCardNumber(0) != nullptr; }));
    cards.setTestRead(0);
}

TEST_F(ServiceModeTest, ClientGoneDetachesTheCardState) {
    openServiceMode();
    RkvCardReadState::instance().setTestRead(1);
    // The shared state outlives the client, so destroying the client has to end the test reading
    // and drop its numbers.
    mTarvo.reset();
    EXPECT_FALSE(RkvCardReadState::instance().isTestRead());
    EXPECT_EQ(RkvCardReadState::instance().getCardNumber(0), nullptr);
}

TEST_F(ServiceModeTest, SwitchWordsOfTheFourPlayers) {
    mBoard.press(0, 0, sim::XioSwitch::kStart);
    mBoard.press(0, 1, sim::XioSwitch::kUp);
    mBoard.press(0, 1, sim::XioSwitch::kPush1);
    for (int i = 0; i < 3; ++i) mIo->update();
    EXPECT_EQ(mIo->getSwitches(0), 0x8000);
    // Switches of one player add up in that player's word: 0x2000 for up and 0x0200 for the first
    // button give 0x2200.
    EXPECT_EQ(mIo->getSwitches(1), 0x2000 | 0x0200);
    EXPECT_EQ(mIo->getSwitches(2), 0);
    EXPECT_EQ(mIo->getSwitches(3), 0);
    // Players are 0 to 3; an index on either side of that range reads as no switch.
    EXPECT_EQ(mIo->getSwitches(4), 0);
    EXPECT_EQ(mIo->getSwitches(-1), 0);
    mBoard.setTest(0, true);
    for (int i = 0; i < 3; ++i) mIo->update();
    EXPECT_NE(mIo->getTestSwitch(0) & 0xFF, 0);
}

}  // namespace
