#include "sim/cardreader/card_reader_sim.h"

#include <chrono>
#include <cstring>

#include "os/ipc/ipc.h"
#include "os/system/single_instance.h"

namespace sim {

namespace {

// Slice of the waits that also watch the stop flag.
constexpr uint32_t kSliceMs = 20;

}  // namespace

struct CardReaderSim::State {
    os::MessagePipeListener listener;
    os::MessagePipe client;
};

CardReaderSim::CardReaderSim(const RFIDPipeSettings& settings) : mSettings(settings) {}

CardReaderSim::~CardReaderSim() {
    stop();
}

bool CardReaderSim::start() {
    if (mRunning.load()) return false;
    mRunDir = os::SingleInstance::prepareRunDirectory(mSettings.runDirectory.c_str());
    if (mRunDir.empty()) return false;
    mpState = new State;
    if (!mpState->listener.create(mRunDir, mSettings.pipe.c_str())) {
        delete mpState;
        mpState = nullptr;
        return false;
    }
    mRunning.store(true);
    mThread = std::thread([this] { serve(); });
    return true;
}

void CardReaderSim::stop() {
    if (!mRunning.exchange(false)) return;
    mThread.join();
    delete mpState;
    mpState = nullptr;
}

void CardReaderSim::placeCard(int side, const uint8_t (&id)[kCardIdSize],
                              const uint8_t (&data)[kCardDataSize]) {
    std::lock_guard<std::mutex> guard(mLock);
    Side& s = mSide[side & 1];
    s.present = true;
    memcpy(s.id, id, sizeof s.id);
    memcpy(s.data, data, sizeof s.data);
}

void CardReaderSim::removeCard(int side) {
    std::lock_guard<std::mutex> guard(mLock);
    mSide[side & 1].present = false;
}

bool CardReaderSim::hasCard(int side) {
    std::lock_guard<std::mutex> guard(mLock);
    return mSide[side & 1].present;
}

void CardReaderSim::inject(CardReaderFault fault, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    mFault = fault;
    mFaultCount = count;
}

std::vector<CardReaderSim::Request> CardReaderSim::getRequests() {
    std::lock_guard<std::mutex> guard(mLock);
    return mRequests;
}

bool CardReaderSim::waitForRequests(size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(mLock);
    return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return mRequests.size() >= count; });
}

CardReaderFault CardReaderSim::takeFault() {
    if (mFaultCount == 0) return CardReaderFault::kNone;
    if (mFaultCount > 0) --mFaultCount;
    return mFault;
}

std::vector<uint8_t> CardReaderSim::answer(const uint8_t* request, size_t size) {
    const bool find = size == kPipeFindRequestSize && request[0] == kPipeFindCard;
    const bool read = size == kPipeReadRequestSize && request[0] == kPipeReadCard;
    if ((!find && !read) || request[1] > 1) {
        mMalformed.fetch_add(1);
        return {};
    }
    std::lock_guard<std::mutex> guard(mLock);
    Request r = {request[0], request[1], {}};
    if (read) memcpy(r.id, request + 2, kCardIdSize);
    mRequests.push_back(r);
    mChanged.notify_all();

    Side& side = mSide[request[1]];
    const CardReaderFault fault = takeFault();
    switch (fault) {
        case CardReaderFault::kSilent:
            return {};
        case CardReaderFault::kGarbage:
            return std::vector<uint8_t>(find ? kPipeFindReplySize - 2 : kPipeReadReplySize + 3,
                                        0x5A);
        default:
            break;
    }
    std::vector<uint8_t> reply(find ? kPipeFindReplySize : kPipeReadReplySize, 0);
    if (fault == CardReaderFault::kReaderError) {
        reply[0] = find ? kPipeReaderError : 0x02;
        return reply;
    }
    if (find) {
        if (side.present) {
            reply[0] = 0x01;
            memcpy(reply.data() + 1, side.id, kCardIdSize);
            if (fault == CardReaderFault::kRemovedMidRead) side.present = false;
        }
        return reply;
    }
    // The card must be on the side and be the one asked for.
    if (side.present && memcmp(side.id, request + 2, kCardIdSize) == 0) {
        reply[0] = kPipeReadOk;
        memcpy(reply.data() + 1, side.data, kCardDataSize);
    } else {
        reply[0] = 0x02;
    }
    return reply;
}

void CardReaderSim::serve() {
    State& state = *mpState;
    uint8_t request[64];
    while (mRunning.load()) {
        if (!state.client.isOpen()) {
            state.listener.accept(&state.client, kSliceMs);
            continue;
        }
        size_t size = 0;
        const os::PipeResult got = state.client.receive(request, sizeof request, &size, kSliceMs);
        if (got == os::PipeResult::Timeout) continue;
        if (got == os::PipeResult::TooLong) {
            mMalformed.fetch_add(1);
            continue;
        }
        if (got != os::PipeResult::Done) {
            state.client.close();  // the game went away; wait for the next one
            continue;
        }
        const std::vector<uint8_t> reply = answer(request, size);
        if (!reply.empty()) state.client.send(reply.data(), reply.size(), 1000);
    }
    state.client.close();
    state.listener.close();
}

}  // namespace sim
