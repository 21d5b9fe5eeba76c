#include "sim/jvs/jvs_bus_sim.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kSync = 0xE0;
constexpr uint8_t kEscape = 0xD0;

// Length of the command at data[i], 0 when unknown or cut short.
size_t commandLength(const std::vector<uint8_t>& data, size_t i, bool node0) {
    const uint8_t code = data[i];
    size_t n = 0;
    if (node0) {
        n = code == 1 ? 2 : code == 5 ? 3 : code <= 8 ? 1 : 0;
    } else {
        switch (code) {
            case 0xF0:
            case 0xF1:
            case 0x26:
                n = 2;
                break;
            case 0x10:
            case 0x11:
            case 0x12:
            case 0x13:
            case 0x14:
            case 0x2F:
            case 0x61:
                n = 1;
                break;
            case 0x32:
                n = i + 1 < data.size() ? 2 + data[i + 1] : 0;
                break;
        }
    }
    return i + n <= data.size() ? n : 0;
}

void appendEscaped(std::vector<uint8_t>& out, uint8_t byte) {
    if (byte == kSync || byte == kEscape) {
        out.push_back(kEscape);
        out.push_back(static_cast<uint8_t>(byte - 1));
    } else {
        out.push_back(byte);
    }
}

}  // namespace

JvsBusSim::JvsBusSim() = default;

JvsBusSim::~JvsBusSim() { stop(); }

bool JvsBusSim::start() {
    if (mThread.joinable()) return false;
    if (!mPty.open()) return false;
    os::attachModemLines(mPty.slavePath(), this);
    mStop.store(false);
    mThread = std::thread([this] { serve(); });
    return true;
}

void JvsBusSim::stop() {
    if (!mThread.joinable()) return;
    mStop.store(true);
    mThread.join();
    os::attachModemLines(mPty.slavePath(), nullptr);
    mPty.close();
}

int JvsBusSim::addNode(const JvsNodeConfig& config) {
    std::lock_guard<std::mutex> guard(mLock);
    Node node;
    node.config = config;
    mNodes.push_back(node);
    return static_cast<int>(mNodes.size()) - 1;
}

void JvsBusSim::setNode0Present(bool present) {
    std::lock_guard<std::mutex> guard(mLock);
    mNode0Present = present;
}

void JvsBusSim::unplug(int position) {
    std::lock_guard<std::mutex> guard(mLock);
    mNodes.at(position).plugged = false;
    mNodes.at(position).address = 0;
}

void JvsBusSim::plug(int position) {
    std::lock_guard<std::mutex> guard(mLock);
    mNodes.at(position).plugged = true;
    mNodes.at(position).address = 0;
}

void JvsBusSim::stickSense(int value) {
    std::lock_guard<std::mutex> guard(mLock);
    mStuckSense = value;
}

void JvsBusSim::inject(JvsFault fault, int address, int count) {
    std::lock_guard<std::mutex> guard(mLock);
    mFaults.push_back({fault, address, count});
}

void JvsBusSim::clearFaults() {
    std::lock_guard<std::mutex> guard(mLock);
    mFaults.clear();
}

void JvsBusSim::setReader(int position, uint8_t switchByte, const uint8_t (&card)[24]) {
    std::lock_guard<std::mutex> guard(mLock);
    Node& node = mNodes.at(position);
    node.switchByte = switchByte;
    memcpy(node.card, card, sizeof node.card);
}

uint8_t JvsBusSim::readerOutput(int position) const {
    std::lock_guard<std::mutex> guard(mLock);
    return mNodes.at(position).output;
}

int JvsBusSim::addressOf(int position) const {
    std::lock_guard<std::mutex> guard(mLock);
    return mNodes.at(position).address;
}

void JvsBusSim::setNode0Reply(uint8_t first, uint8_t second) {
    std::lock_guard<std::mutex> guard(mLock);
    mNode0Reply[0] = first;
    mNode0Reply[1] = second;
}

uint16_t JvsBusSim::node0Word() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mNode0Word;
}

int JvsBusSim::node0Latches() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mNode0Latches;
}

std::vector<JvsFrame> JvsBusSim::frames() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mFrames;
}

void JvsBusSim::clearFrames() {
    std::lock_guard<std::mutex> guard(mLock);
    mFrames.clear();
    mRaw.clear();
}

int JvsBusSim::resets() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mResets;
}

std::vector<uint8_t> JvsBusSim::rawBytes() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mRaw;
}

bool JvsBusSim::setRts(bool on) {
    mRts.store(on);
    return true;
}

int JvsBusSim::cts() {
    std::lock_guard<std::mutex> guard(mLock);
    return senseLocked();
}

int JvsBusSim::senseLocked() const {
    if (mStuckSense >= 0) return mStuckSense;
    for (const Node& node : mNodes) {
        if (node.plugged && node.address == 0) return 0;
    }
    return 1;
}

bool JvsBusSim::takeFault(JvsFault kind, int address) {
    for (Fault& f : mFaults) {
        if (f.kind != kind || f.count == 0) continue;
        if (f.address != kAnyAddress && f.address != address) continue;
        if (f.count > 0) --f.count;
        return true;
    }
    return false;
}

void JvsBusSim::serve() {
    enum { kWaitSync, kAddress, kCount, kData } stage = kWaitSync;
    bool escaped = false;
    uint8_t address = 0, count = 0, sum = 0;
    std::vector<uint8_t> data;
    uint8_t chunk[512];
    while (!mStop.load()) {
        if (mHeld.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd p = {mPty.masterFd(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
        ssize_t n = read(mPty.masterFd(), chunk, sizeof chunk);
        if (n <= 0) continue;
        {
            std::lock_guard<std::mutex> guard(mLock);
            mRaw.insert(mRaw.end(), chunk, chunk + n);
        }
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t b = chunk[i];
            if (b == kSync) {
                stage = kAddress;
                escaped = false;
                continue;
            }
            if (b == kEscape) {
                escaped = true;
                continue;
            }
            if (escaped) {
                b = static_cast<uint8_t>(b + 1);
                escaped = false;
            }
            switch (stage) {
                case kWaitSync:
                    break;
                case kAddress:
                    address = b;
                    stage = kCount;
                    break;
                case kCount:
                    count = b;
                    sum = static_cast<uint8_t>(address + b);
                    data.clear();
                    stage = count == 0 ? kWaitSync : kData;
                    break;
                case kData:
                    if (data.size() + 1 < count) {
                        data.push_back(b);
                        sum = static_cast<uint8_t>(sum + b);
                    } else {
                        stage = kWaitSync;
                        if (b == sum && !data.empty()) onFrame(address, data);
                    }
                    break;
            }
        }
    }
}

void JvsBusSim::sendStrayReply(const std::vector<uint8_t>& body) {
    std::lock_guard<std::mutex> guard(mLock);
    writeFrame(body, false);
}

void JvsBusSim::writeFrame(const std::vector<uint8_t>& body, bool badChecksum) {
    std::vector<uint8_t> out = {kSync, 0x00};
    const uint8_t count = static_cast<uint8_t>(body.size() + 1);
    appendEscaped(out, count);
    uint8_t sum = count;
    for (uint8_t b : body) {
        sum = static_cast<uint8_t>(sum + b);
        appendEscaped(out, b);
    }
    appendEscaped(out, static_cast<uint8_t>(badChecksum ? sum + 1 : sum));
    size_t done = 0;
    while (done < out.size() && !mStop.load()) {
        ssize_t n = write(mPty.masterFd(), out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p = {mPty.masterFd(), POLLOUT, 0};
            poll(&p, 1, 20);
        }
    }
}

// Sends a reply for a request to `faultAddress`, through whatever fault is injected for it.
void JvsBusSim::reply(int faultAddress, std::vector<uint8_t>& lastReply,
                      const std::vector<uint8_t>& body) {
    lastReply = body;
    if (takeFault(JvsFault::kSilence, faultAddress)) return;
    if (takeFault(JvsFault::kGarbage, faultAddress)) {
        static const uint8_t kNoise[] = {0x55, 0xAA, 0x00, 0x13, 0xE0, 0x07, 0x03, 0x01, 0x01, 0x0C};
        ssize_t ignored = write(mPty.masterFd(), kNoise, sizeof kNoise);
        (void)ignored;
        return;
    }
    if (takeFault(JvsFault::kNodeSumError, faultAddress)) {
        writeFrame({3}, false);
        return;
    }
    if (takeFault(JvsFault::kBadStatus, faultAddress)) {
        writeFrame({0x7F}, false);
        return;
    }
    if (takeFault(JvsFault::kShortReply, faultAddress) && body.size() > 2) {
        writeFrame({body[0], body[1]}, false);
        return;
    }
    if (takeFault(JvsFault::kUnsupported, faultAddress)) {
        writeFrame({2}, false);
        return;
    }
    if (takeFault(JvsFault::kBadReport, faultAddress) && body.size() > 1) {
        std::vector<uint8_t> reported = body;
        reported[1] = 2;
        writeFrame(reported, false);
        return;
    }
    writeFrame(body, takeFault(JvsFault::kBadChecksum, faultAddress));
}

bool JvsBusSim::answerNode(Node& node, const std::vector<uint8_t>& data,
                           std::vector<uint8_t>* body) {
    body->assign(1, 1);
    for (size_t i = 0; i < data.size();) {
        const size_t n = commandLength(data, i, false);
        if (n == 0) {
            body->assign(1, 2);
            return true;
        }
        const uint8_t code = data[i];
        body->push_back(1);
        switch (code) {
            case 0x10:
                body->insert(body->end(), node.config.id.begin(), node.config.id.end());
                body->push_back(0);
                break;
            case 0x11:
                body->push_back(node.config.commandRevision);
                break;
            case 0x12:
                body->push_back(node.config.jvsRevision);
                break;
            case 0x13:
                body->push_back(node.config.commVersion);
                break;
            case 0x14:
                body->insert(body->end(), node.config.features.begin(), node.config.features.end());
                break;
            case 0x26:
                body->push_back(node.switchByte);
                break;
            case 0x61:
                body->insert(body->end(), node.card, node.card + 24);
                break;
            case 0x32:
                if (n >= 3) node.output = data[i + 2];
                break;
            default:
                body->assign(1, 2);
                return true;
        }
        i += n;
    }
    return true;
}

bool JvsBusSim::answerNode0(const std::vector<uint8_t>& data, std::vector<uint8_t>* body) {
    body->assign(1, 1);
    for (size_t i = 0; i < data.size();) {
        const size_t n = commandLength(data, i, true);
        if (n == 0) {
            body->assign(1, 2);
            return true;
        }
        const uint8_t code = data[i];
        body->push_back(1);
        if (code == 1) {
            body->push_back(mNode0Reply[0]);
            body->push_back(mNode0Reply[1]);
        } else if (code == 5) {
            mNode0Pending = static_cast<uint16_t>(data[i + 1] << 8 | data[i + 2]);
        } else if (code == 4) {
            mNode0Word = mNode0Pending;
            ++mNode0Latches;
        } else if (code == 2 || code == 6 || code == 8) {
            body->push_back(0);
        }
        i += n;
    }
    return true;
}

void JvsBusSim::onFrame(uint8_t address, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> guard(mLock);
    mFrames.push_back({address, data});
    if (address == kBroadcast) {
        for (size_t i = 0; i < data.size();) {
            const size_t n = commandLength(data, i, false);
            if (n == 0) return;
            if (data[i] == 0xF0 && data[i + 1] == 0xD9) {
                ++mResets;
                for (Node& node : mNodes) node.address = 0;
            } else if (data[i] == 0xF1) {
                // The furthest plugged node without an address takes it.
                for (size_t k = mNodes.size(); k-- > 0;) {
                    Node& node = mNodes[k];
                    if (!node.plugged || node.address != 0) continue;
                    node.address = data[i + 1];
                    reply(kBroadcast, node.lastReply, {1, 1});
                    break;
                }
            }
            i += n;
        }
        return;
    }
    const bool resend = data.size() == 1 && data[0] == 0x2F;
    std::vector<uint8_t> body;
    if (address == 0) {
        if (!mNode0Present) return;
        if (!resend) answerNode0(data, &mNode0LastReply);
        body = mNode0LastReply;
        reply(0, mNode0LastReply, body);
        return;
    }
    for (Node& node : mNodes) {
        if (!node.plugged || node.address != address) continue;
        if (!resend) answerNode(node, data, &node.lastReply);
        body = node.lastReply;
        reply(address, node.lastReply, body);
        return;
    }
}

}  // namespace sim
