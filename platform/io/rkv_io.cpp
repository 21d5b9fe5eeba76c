#include "platform/io/rkv_io.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/io/jvs.h"

const char kRkvIOVersion[] = "RkvIO version 2.13";

namespace {

constexpr int kSides = 2;
constexpr int kBoards = 2;
constexpr int kCoinSlots = 4;  // slots 2 and 3 exist and always read 0
constexpr int kBadBoard = 2;
constexpr int kBadSlot = 1;
constexpr int kBadSide = 2;
constexpr int kFailure = 6;
constexpr int kNotReady = 3;
constexpr uint16_t kCoinConditionBits = 0xC000;

std::atomic<RkvIO_FastIO*> gCurrent{nullptr};
// The object that holds the boards and the bus (one per process); game thread only.
RkvIO_FastIO* gOpenObject = nullptr;
// The object whose bus is open: the reply callback's target. Set before the worker starts and
// cleared after it was joined, so the callback never meets an object being destroyed.
std::atomic<RkvIO_FastIO*> gBusOwner{nullptr};
// Written by the reply callback on the JVS worker thread.
std::atomic<int32_t> gNode0Value{-1};

// Bits of input word 0 that make a player's switch word, from its bit 15 down (start, service,
// up, down, left, right, push 1-8); the second player's bits are one higher.
constexpr uint8_t kSwitchBits[14] = {4, 2, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
constexpr uint32_t kTestBit = 6;
constexpr uint32_t kSystemBit = 7;

uint16_t playerSwitches(uint32_t input, uint32_t player) {
    uint16_t word = 0;
    for (uint32_t i = 0; i < 14; ++i) {
        word |= static_cast<uint16_t>(((input >> (kSwitchBits[i] + player)) & 1u) << (15 - i));
    }
    return word;
}

bool badBoardOrSlot(int board, int slot) {
    return board < 0 || board >= kBoards || slot < 0 || slot >= kCoinSlots;
}

}  // namespace

const char* getRkvIOVersion() {
    return kRkvIOVersion;
}

RkvIO_FastIO* createRkvIO(const char* portName, uint32_t flags, const RkvIOSettings& settings) {
    getRkvIOVersion();
    RkvIO_FastIO* io = new (std::nothrow) RkvIO_FastIO(portName, flags, settings);
    gCurrent.store(io, std::memory_order_release);
    return io;
}

RkvIO_FastIO* getCurrentRkvIO() {
    return gCurrent.load(std::memory_order_acquire);
}

int rkvio_jvs_reply(uint8_t node, const uint8_t* command, const uint8_t* reply) {
    RkvIO_FastIO* io = gBusOwner.load(std::memory_order_acquire);
    if (io == nullptr || reply[0] != 1) return 1;
    if (node != 0) {
        RFIDReader* reader = io->getReader();
        return reader != nullptr ? reader->onReply(node, command, reply + 1) : 1;
    }
    switch (command[0]) {
        case 1:
            gNode0Value.store(reply[1]);
            return 3;
        case 2:
        case 6:
        case 8:
            return 2;
        case 0:
        case 3:
        case 4:
        case 5:
        case 7:
            return 1;
        default:
            return -1;
    }
}

// --- RkvIO -----------------------------------------------------------------------------------

RkvIO::RkvIO() {
    mCard[0].clear();
    mCard[1].clear();
}

RkvIO::~RkvIO() = default;

int RkvIO::update() {
    const int result = poll();
    if (mSideDetectMode == 1 && mSideDetectPending) {
        // Whichever board first shows a coin in its first slot becomes side 0.
        if (getCoinCount(0, 0) > 0) {
            mSideDetectPending = 0;
        } else if (getCoinCount(1, 0) > 0) {
            mSideDetectPending = 0;
            mSideSwap = 1;
        }
    }
    return result;
}

int RkvIO::mapSide(int side) {
    if (side < 0 || side >= kSides) return -1;
    const int boards = getBoardCount();
    if (mSideSwap && side < boards) return boards - side - 1;
    return side;
}

int RkvIO::getSwitchRecord(int side, uint8_t* out16) {
    const int s = mapSide(side);
    if (s < 0) return kBadSide;
    memcpy(out16, mSwitchRecord[s], sizeof mSwitchRecord[s]);
    return 0;
}

int RkvIO::getTestSwitch(int side) {
    const int s = mapSide(side);
    if (s < 0) return 0;
    return (mSwitchRecord[s][0] >> 7) & 1;
}

uint32_t RkvIO::getSwitchWord(int index) {
    if (index < 0 || index > 3) return 0;
    return mSwitchWord[mSideSwap ? index ^ 2 : index];
}

void RkvIO::restartSideDetect() {
    mSideDetectPending = 1;
    mSideSwap = 0;
}

int RkvIO::getCardBusy(int side) {
    const int s = mapSide(side);
    return s < 0 ? kCardIdle : mCard[s].kind;
}

int RkvIO::getCardResult(int side) {
    const int s = mapSide(side);
    return s < 0 ? kCardIoError : mCard[s].result;
}

int RkvIO::startCardDetect(int side, uint32_t timeoutMs) {
    const int s = mapSide(side);
    if (s < 0) return kBadSide;
    return mpReader ? mpReader->startDetect(mCard[s], timeoutMs) : kNotReady;
}

int RkvIO::startCardConfirm(int side, const uint8_t* id, uint32_t timeoutMs) {
    const int s = mapSide(side);
    if (s < 0 || id == nullptr) return kBadSide;
    return mpReader ? mpReader->startConfirm(mCard[s], id, timeoutMs) : kNotReady;
}

int RkvIO::startCardRead(int side, uint32_t timeoutMs) {
    const int s = mapSide(side);
    if (s < 0) return kBadSide;
    return mpReader ? mpReader->startRead(mCard[s], timeoutMs) : kNotReady;
}

int RkvIO::cancelCard(int side) {
    const int s = mapSide(side);
    if (s < 0) return kBadSide;
    return mpReader ? mpReader->cancel(mCard[s]) : kCardNoneRunning;
}

int RkvIO::getCardId(int side, uint8_t* out16) {
    const int s = mapSide(side);
    if (s < 0) return kBadSide;
    const RFIDRequest& r = mCard[s];
    if (!r.done) return kCardNoneRunning;
    if (r.kind != kCardIdle) return kCardBusy;
    memcpy(out16, r.cardId, kCardIdSize);
    memcpy(out16 + 8, &r.idPresent, 4);
    memcpy(out16 + 12, &r.reserved, 4);
    return 0;
}

int RkvIO::getCardData(int side, uint8_t* out16) {
    const int s = mapSide(side);
    if (s < 0) return kBadSide;
    const RFIDRequest& r = mCard[s];
    if (!r.dataValid) return kCardNoneRunning;
    if (r.kind != kCardIdle) return kCardBusy;
    memcpy(out16, r.cardData, kCardDataSize);
    return 0;
}

int RkvIO::setCardAck(int side) {
    const int s = mapSide(side);
    if (s < 0) return kBadSide;
    if (mCard[s].kind != kCardIdle) return kCardBusy;
    mCard[s].acknowledge = 1;
    return 0;
}

// --- RkvIO_FastIO ----------------------------------------------------------------------------

RkvIO_FastIO::RkvIO_FastIO(const char* portName, uint32_t flags, const RkvIOSettings& settings)
    : mFlags(flags), mPortName(portName ? portName : ""), mSettings(settings) {}

RkvIO_FastIO::~RkvIO_FastIO() {
    // An object destroyed without release still stops its bus before it goes.
    if (mOpened || mBusOpen) close();
    RkvIO_FastIO* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
}

int RkvIO_FastIO::open() {
    if (mOpened) return 0;
    if (gOpenObject != nullptr) return kFailure;  // another object holds the boards
    mSetupPending = 1;
    mPolled = 0;
    mOpenError.clear();
    xio_use_default_board();
    if (!xio_open()) {
        char text[96];
        snprintf(text, sizeof text, "the I/O board driver cannot be opened (error word 0x%X)",
                 xio_get_last_error());
        mOpenError = text;
        xio_close();  // a driver that opened and then failed is closed again
        return kFailure;
    }
    if (mFlags & kFlagPipeReader) {
        mpReader = std::make_unique<RFIDReaderSW>(mSettings.cardPipe);
    } else {
        mpReader = std::make_unique<RFIDReaderHW>();
    }
    // A port with no device configured, or none there, is a cabinet without a bus.
    if (!(mFlags & kFlagNoBus) && jvs_port_present(mPortName.c_str())) {
        gBusOwner.store(this, std::memory_order_release);
        if (!jvs_open(mPortName.c_str(), rkvio_jvs_reply)) {
            gBusOwner.store(nullptr);
            mOpenError = jvs_get_failure();
            if (mOpenError.empty())
                mOpenError = "the JVS bus on " + mPortName + " cannot be opened";
            xio_close();
            return kFailure;
        }
        mBusOpen = 1;
    }
    mOpened = 1;
    gOpenObject = this;
    return 0;
}

int RkvIO_FastIO::close() {
    if (mOpened) {
        xio_close();
        mOpened = 0;
        gOpenObject = nullptr;
    }
    if (mBusOpen) {
        mBusOpen = 0;
        const int closed = jvs_close();
        gBusOwner.store(nullptr);
        return closed ? 0 : kFailure;
    }
    mpReader.reset();
    return 1;
}

void RkvIO_FastIO::release() {
    close();
    delete this;  // and no longer the current object
}

bool RkvIO_FastIO::boardReady(int board) const {
    const uint32_t ready = kXioStatusPresent | kXioStatusReady;
    return (mSnapshot.board[board].status & ready) == ready;
}

int RkvIO_FastIO::getBoardCount() {
    if (!boardReady(0)) return 0;
    return boardReady(1) ? 2 : 1;
}

void RkvIO_FastIO::exchangeZeroRecord() {
    XIO_RECORD zero = {};
    xio_exchange(&zero);
}

int RkvIO_FastIO::getStatus() {
    if (!mOpened || mBoardCountChanged) return -1;
    if (!mPolled) return 0;
    if (!boardReady(0)) return -1;
    if (mBusOpen) {
        const int state = jvs_get_state();
        if (state == kJvsStateStarting) return 0;
        if (state < kJvsStateIdle || state > kJvsStateTransfer) return -1;
    }
    if (mSetupPending) {
        if (mBusOpen) jvs_start_first_cycle();
        exchangeZeroRecord();
        mSetupPending = 0;
        return 0;
    }
    return 1;
}

int RkvIO_FastIO::getBoardInfo(int board, RkvIOBoardInfo* info) {
    if (getStatus() != 1) return kNotReady;
    if (board < 0 || board >= getBoardCount()) return kBadBoard;
    if (info == nullptr) return kBadSlot;
    *info = {2, 16, 2, {0, 0}};
    return 0;
}

int RkvIO_FastIO::sendNode0Word(uint16_t value) {
    return jvs_send_node0_word(value);
}

void RkvIO_FastIO::setOutputWord(int board, uint32_t value) {
    if (board < 0 || board >= kBoards) return;
    mRequest.board[board].output[0] = value;
}

void RkvIO_FastIO::forgetCoinsAsked() {
    // The board took them in the failed exchange or takes them in the next one; until then the
    // counts must not offer them again.
    for (int b = 0; b < kBoards; ++b) {
        for (int c = 0; c < 2; ++c) {
            uint16_t& word = mSnapshot.board[b].coin[c];
            const int32_t count = word & ~kCoinConditionBits;
            const int32_t asked = mAsked[b][c];
            const int32_t left = count > asked ? count - asked : 0;
            word = static_cast<uint16_t>((word & kCoinConditionBits) | left);
        }
    }
}

int RkvIO_FastIO::poll() {
    mPolled = 1;
    if (!mBusOpen) {
        if (mpReader) {
            for (int side = 0; side < kSides; ++side) mpReader->poll(side, mCard[side]);
        }
    } else {
        const int state = jvs_get_state();
        if (state == kJvsStateIdle) {
            static const uint8_t kNode0Request[] = {0x01, 0x02};
            jvs_queue(0, nullptr, 0);
            jvs_queue(0, kNode0Request, sizeof kNode0Request);
            if (mpReader) {
                const int nodes = jvs_get_node_count();
                for (int side = 0; side < kSides && side < nodes; ++side) {
                    mpReader->poll(side, mCard[side]);
                }
            }
            jvs_request_transfer();
            mNode0Value = gNode0Value.load();
        } else if (state < 0) {
            mCard[0].result = kCardIoError;
            mCard[1].result = kCardIoError;
        }
    }

    // The decrements travel in the copy; what the boards did not take comes back.
    XIO_RECORD sent = mRequest;
    for (XIO_BOARD& board : mRequest.board) board.coinDecrement[0] = board.coinDecrement[1] = 0;
    const bool exchanged = xio_exchange(&sent) != 0;
    if (!exchanged) {
        xio_return_decrements(&sent, &mRequest);
        forgetCoinsAsked();
    }
    for (auto& board : mAsked) board[0] = board[1] = 0;
    if (!exchanged) return kFailure;
    mSnapshot = sent;

    const int boards = getBoardCount();
    if (mFirstBoardCount == -1) {
        mFirstBoardCount = boards;
    } else if (boards != mFirstBoardCount && !mBoardCountChanged) {
        mBoardCountChanged = 1;
        mChangedBoardCount = boards;
    }

    for (int b = 0; b < kBoards; ++b) {
        if (!boardReady(b)) continue;  // keeps its last record and words
        const uint32_t input = mSnapshot.board[b].input[0];
        uint8_t* record = mSwitchRecord[b];
        memset(record, 0, sizeof mSwitchRecord[b]);
        record[0] = static_cast<uint8_t>(((input >> kTestBit) & 1u) << 7 |
                                         ((input >> kSystemBit) & 1u) << 6);
        for (uint32_t player = 0; player < 2; ++player) {
            const uint16_t word = playerSwitches(input, player);
            record[1 + 2 * player] = static_cast<uint8_t>(word >> 8);
            record[2 + 2 * player] = static_cast<uint8_t>(word);
            mSwitchWord[2 * b + player] = word;
        }
    }
    return 0;
}

std::string RkvIO_FastIO::describeError() {
    char text[160];
    if (!mOpened) {
        if (!mOpenError.empty()) return mOpenError;
        return gOpenObject != nullptr ? "the I/O boards are held by another I/O object"
                                      : "the I/O boards are not open";
    }
    if (mBoardCountChanged) {
        snprintf(text, sizeof text, "the number of ready I/O boards changed from %d to %d",
                 mFirstBoardCount, mChangedBoardCount);
        return text;
    }
    if (!mPolled) return std::string();
    if (!boardReady(0)) {
        snprintf(text, sizeof text, "I/O board 0 is not ready (status register 0x%08X)",
                 static_cast<uint32_t>(xio_get_board_status(0)));
        return text;
    }
    if (mBusOpen) {
        const int state = jvs_get_state();
        if (state < kJvsStateIdle && state != kJvsStateStarting) {
            const std::string failure = jvs_get_failure();
            return failure.empty() ? "the JVS bus on " + mPortName + " has failed" : failure;
        }
    }
    return std::string();
}

int RkvIO_FastIO::doGetCoinCount(int board, int slot) {
    if (badBoardOrSlot(board, slot)) return -1;
    if (slot >= 2) return 0;
    const uint16_t word = mSnapshot.board[board].coin[slot];
    return (word & kCoinConditionBits) ? -1 : word;
}

int RkvIO_FastIO::doGetCoinCondition(int board, int slot) {
    if (badBoardOrSlot(board, slot)) return 4;
    if (slot >= 2) return 0;
    return mSnapshot.board[board].coin[slot] >> 14;
}

int RkvIO_FastIO::doRequestCoinDecrease(int board, int slot, uint16_t amount) {
    if (board < 0 || board >= kBoards) return kBadBoard;
    if (slot < 0 || slot >= kCoinSlots) return kBadSlot;
    if (slot >= 2) return 0;
    // The board takes the decrement as a signed count: it saturates rather than wrapping into
    // coins given.
    int16_t& d = mRequest.board[board].coinDecrement[slot];
    const int32_t sum = static_cast<int32_t>(d) + amount;
    d = static_cast<int16_t>(sum > INT16_MAX ? INT16_MAX : sum);
    mAsked[board][slot] = std::min<int32_t>(mAsked[board][slot] + amount, INT16_MAX);
    return 0;
}

int RkvIO_FastIO::doGetCoinDecreaseState(int board, int slot) {
    if (board < 0 || board >= kBoards) return kBadBoard;
    if (slot < 0 || slot >= kCoinSlots) return kBadSlot;
    return 0;
}
