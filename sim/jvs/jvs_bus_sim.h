// A JVS bus on the far side of a pseudo-terminal: a chain of nodes (card readers by default)
// and an optional device at address 0, answering a bus master on the slave side. The sense
// line reaches the master through os::attachModemLines on the slave path: off while some
// plugged node has no address, on otherwise.
//
// Faults are injected per target address (kAnyAddress for all; kBroadcast for the replies to
// address assignment) and apply to the next `count` replies (a negative count for ever).
//
// All members may be called from any thread while the bus runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/serial/serial_line.h"

namespace sim {

// A card reader node's feature groups of 4 bytes, ended by a zero code.
inline std::vector<uint8_t> jvsCardReaderFeatures() {
    static constexpr uint8_t kGroups[] = {0x01, 0x01, 0x08, 0x00, 0x12, 0x08, 0x00, 0x00, 0x00};
    return std::vector<uint8_t>(std::begin(kGroups), std::end(kGroups));
}

struct JvsNodeConfig {
    std::string id = "ARENA;CARD READER;VER1.00;RFID";
    uint8_t commandRevision = 0x13;
    uint8_t jvsRevision = 0x30;
    uint8_t commVersion = 0x10;
    // Feature groups of 4 bytes, ended by a zero code.
    std::vector<uint8_t> features = jvsCardReaderFeatures();
    bool cardReader = true;
};

// One frame as the bus saw it: address and unescaped data.
struct JvsFrame {
    uint8_t address;
    std::vector<uint8_t> data;
};

enum class JvsFault : uint8_t {
    kBadChecksum,  // the reply goes out with a wrong checksum
    kSilence,      // no reply (the node still acts on the request and remembers the reply)
    kGarbage,      // noise and a frame for another address instead of the reply
    kNodeSumError, // a reply with status 3: the node asks for the request again
    kBadStatus,    // a reply with status 0x7F
    kShortReply,   // the reply cut after its first report byte
    kUnsupported,  // a reply with status 2: the node does not know the command
    kBadReport,    // the reply's first report byte is 2 (parameter error)
};

class JvsBusSim final : public os::ModemLines {
public:
    static constexpr int kAnyAddress = -1;
    static constexpr int kBroadcast = 0xFF;

    JvsBusSim();
    ~JvsBusSim() override;
    JvsBusSim(const JvsBusSim&) = delete;
    JvsBusSim& operator=(const JvsBusSim&) = delete;

    // Opens the pty, attaches the sense line to its slave path and starts serving.
    bool start();
    void stop();
    const std::string& slavePath() const { return mPty.slavePath(); }

    // Adds a node at the far end of the chain; answers its chain position (0 nearest the
    // master). Nodes are plugged and without address.
    int addNode(const JvsNodeConfig& config = JvsNodeConfig());
    // Whether a device answers at address 0 (default yes).
    void setNode0Present(bool present);
    // A node leaves the bus (silent, off the sense line) or comes back without an address.
    void unplug(int position);
    void plug(int position);
    // Forces the sense line: 0 or 1; -1 lets the nodes drive it again.
    void stickSense(int value);
    void inject(JvsFault fault, int address, int count);
    void clearFaults();
    // While held the bus reads nothing from the master and answers nothing; what the master
    // sent meanwhile is read and answered once the hold ends.
    void hold(bool held) { mHeld.store(held); }

    // A reader node's state: its switch byte (0x10 card present, 0x20 reader error) and card.
    void setReader(int position, uint8_t switchByte, const uint8_t (&card)[24]);
    uint8_t readerOutput(int position) const;
    int addressOf(int position) const;
    // Node 0: the two bytes answered to command 1 and the last word written by commands 5, 4.
    void setNode0Reply(uint8_t first, uint8_t second);
    uint16_t node0Word() const;
    int node0Latches() const;

    // Sends a reply frame that answers nothing (a late copy of an earlier reply).
    void sendStrayReply(const std::vector<uint8_t>& body);

    // Frames received with a good checksum, in order; and the count of reset broadcasts.
    std::vector<JvsFrame> frames() const;
    void clearFrames();
    int resets() const;
    // Raw bytes received since the last clearFrames.
    std::vector<uint8_t> rawBytes() const;
    // RTS as the master last drove it.
    bool rts() const { return mRts.load(); }

    // os::ModemLines
    bool setRts(bool on) override;
    int cts() override;

private:
    struct Node {
        JvsNodeConfig config;
        bool plugged = true;
        uint8_t address = 0;
        uint8_t switchByte = 0;
        uint8_t card[24] = {};
        uint8_t output = 0;
        std::vector<uint8_t> lastReply;
    };
    struct Fault {
        JvsFault kind;
        int address;
        int count;
    };

    void serve();
    void onFrame(uint8_t address, const std::vector<uint8_t>& data);
    void reply(int faultAddress, std::vector<uint8_t>& lastReply, const std::vector<uint8_t>& body);
    void writeFrame(const std::vector<uint8_t>& body, bool badChecksum);
    bool answerNode(Node& node, const std::vector<uint8_t>& data, std::vector<uint8_t>* body);
    bool answerNode0(const std::vector<uint8_t>& data, std::vector<uint8_t>* body);
    bool takeFault(JvsFault kind, int address);
    int senseLocked() const;

    os::PseudoTerminal mPty;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mRts{false};
    std::atomic<bool> mHeld{false};
    mutable std::mutex mLock;
    std::vector<Node> mNodes;
    bool mNode0Present = true;
    uint8_t mNode0Reply[2] = {0, 0};
    uint16_t mNode0Word = 0;
    uint16_t mNode0Pending = 0;
    int mNode0Latches = 0;
    std::vector<uint8_t> mNode0LastReply;
    int mStuckSense = -1;
    std::vector<Fault> mFaults;
    std::vector<JvsFrame> mFrames;
    std::vector<uint8_t> mRaw;
    int mResets = 0;
};

}  // namespace sim
