/*
 * Runs a JVS bus master on one worker thread, around a single process-wide Library object.
 * jvs_open opens the port and starts jvs_worker, which resets the bus, numbers and identifies the
 * nodes, then waits for jvs_request_transfer. A transfer turns each node's queue into a frame
 * (jvs_send), decodes the answer (jvs_receive) and splits it among the queued commands
 * (deliverReply). The queues have no lock: the state value passes them between owner and worker,
 * so the owner may touch them only while it is idle. After a failure the worker stays parked until
 * jvs_close joins it.
 */
#include "platform/io/jvs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "os/serial/serial_line.h"
#include "os/thread/thread.h"
#include "platform/io/jvs_frame.h"
#include "platform/io/jvs_internal.h"

const char kJvsLibraryVersion[] = "JVS Libraly Version 1.08.3 2012/07/02";

namespace {

// One queue for each address from 0 to 31, plus a last one shared by all higher addresses, the
// broadcast address among them.
constexpr int kQueueCount = kJvsNodeQueues + 1;
// Compared with a greater-than, so the sixth failure is the one that gives up, both in addressing
// and within one jvs_receive.
constexpr int kMaxRetries = 5;
constexpr int kResetRounds = 10;
constexpr uint32_t kReadLimit = 516;
constexpr size_t kWorkerStack = 256 * 1024;
// Relative priority asked for the worker (time-critical); accepted and ignored.
constexpr int kTimeCriticalPriority = 15;
// Slice of the waits that also watch the stop flag.
constexpr uint32_t kWaitSliceMs = 50;

struct Library {
    std::mutex lock;  // the critical section: guards `state`
    std::condition_variable changed;  // state changes and the stop request
    int state = kJvsStateClosed;
    std::atomic<bool> open{false};
    // True means no worker is meant to run. jvs_close reads the old value to decide whether there
    // is a thread to join.
    std::atomic<bool> stop{true};
    os::Thread worker;
    os::SerialLine line;
    std::atomic<int> nodeCount{0};  // addresses handed out plus one; 0 before counting
    JvsReplyCallback callback = nullptr;
    JVS_QUEUE queues[kQueueCount] = {};
    JVS_NODE_INFO nodes[kJvsNodeQueues] = {};
    // The last frame stays here as sent, so that jvs_receive can write it again when the node
    // answers with status 3.
    uint8_t lastFrame[kJvsFrameCapacity] = {};
    size_t lastFrameLength = 0;
    uint8_t lastAddress = 0;
    // The worker uses `timings`. jvs_set_timings changes only `nextTimings`, which jvs_open copies
    // over, so a running bus keeps the values it started with.
    JvsTimings timings;
    JvsTimings nextTimings;
    // The port as the owner named it and the device behind it, for the failure text.
    std::string portName;
    std::string portPath;
    // What put the worker into its failure state, written under `lock` with the state.
    std::string failure;
    // Why the last jvs_receive gave up.
    std::string receiveProblem;
};

Library& lib() {
    static Library instance;
    return instance;
}

JVS_QUEUE& queueOf(uint8_t node) {
    return lib().queues[node < kJvsNodeQueues ? node : kJvsNodeQueues];
}

// Old bytes stay in the buffer. With the count and the first offset at zero, the next queueCommand
// writes over them from the start.
void clearQueue(uint8_t node) {
    JVS_QUEUE& q = queueOf(node);
    q.count = 0;
    q.offsets[0] = 0;
}

void setState(int state) {
    Library& l = lib();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        l.state = state;
    }
    l.changed.notify_all();
}

int readState() {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.state;
}

std::string portText() {
    const Library& l = lib();
    std::string text = "JVS bus on " + l.portName;
    if (!l.portPath.empty() && l.portPath != l.portName) text += " (" + l.portPath + ")";
    return text;
}

// Notes what failed, then enters the failure state: the owner that sees the state also sees
// the text.
void setFailure(int state, const std::string& what) {
    Library& l = lib();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        l.failure = portText() + ": " + what;
        l.state = state;
    }
    l.changed.notify_all();
}

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// What a reply that does not count says: the receive's problem, a status or a report.
std::string replyProblem(int result, const uint8_t* reply, bool withReport) {
    if (result < 0) return lib().receiveProblem;
    if (result < 1) return "an empty reply";
    switch (reply[0]) {
        case 1:
            break;
        case 2:
            return "status 2 (command not supported)";
        case 3:
            return "status 3 (checksum error)";
        case 4:
            return "status 4 (overflow)";
        default:
            return "status " + std::to_string(reply[0]);
    }
    // Transfers pass false here: their reports are left to the reply callback, and only the status
    // decides whether the bus failed.
    if (withReport && (result < 2 || reply[1] != 1))
        return "report " + std::to_string(result < 2 ? 0 : reply[1]);
    return "an unexpected reply";
}

// Waits up to `ms` for the stop request. True when stop is set.
bool waitForStop(uint32_t ms) {
    Library& l = lib();
    std::unique_lock<std::mutex> guard(l.lock);
    // The predicate sends the wait back to sleep when a mere state change wakes it, so the full
    // time passes unless stop is set.
    return l.changed.wait_for(guard, std::chrono::milliseconds(ms),
                              [&] { return l.stop.load(); });
}

// A failed worker notes what failed and stays parked until close asks it to stop.
void suspendWorker(int state, const std::string& what) {
    setFailure(state, what);
    // This returns only once stop is set, so callers can simply leave the worker function
    // afterwards and jvs_close can join the thread.
    while (!waitForStop(kWaitSliceMs)) {
    }
}

bool queueCommand(uint8_t node, const uint8_t* bytes, uint32_t length) {
    JVS_QUEUE& q = queueOf(node);
    const uint32_t start = q.offsets[q.count];
    // The end offset is stored in one byte and so must stay below 256. With 250 bytes queued, 5
    // more end at 255 and fit, while 6 more are refused and leave the queue as it was.
    if (length == 0 || start + length >= 256) return false;
    memcpy(q.data + start, bytes, length);
    q.count += 1;
    q.offsets[q.count] = static_cast<uint8_t>(start + length);
    return true;
}

// Writes the retransmit request for the node of the last frame.
void sendRetransmit() {
    Library& l = lib();
    static const uint8_t kRetransmit[] = {0x2F};
    uint8_t frame[kJvsFrameCapacity];
    // The request is built in a local buffer and `lastFrame` is left alone, so a later status 3
    // still repeats the real command and not this request.
    l.line.write(frame, jvs_build_frame(l.lastAddress, kRetransmit, 1, frame));
}

bool replyCounts(int result, const uint8_t* reply) {
    return result >= 2 && reply[0] == 1 && reply[1] == 1;
}

// Resets the bus; false (worker parked in failure, or stop requested) when it did not take.
bool jvs_bus_reset() {
    Library& l = lib();
    static const uint8_t kReset[] = {0xF0, 0xD9};
    // A sense value of 0 means that a node without an address is present, which is what a reset
    // should bring about. Each round sends the reset, waits resetWaitMs and ends the loop early
    // once that value shows.
    for (int round = 0; round < kResetRounds; ++round) {
        clearQueue(kJvsBroadcast);
        queueCommand(kJvsBroadcast, kReset, sizeof kReset);
        jvs_send(kJvsBroadcast);
        if (l.stop.load()) return false;
        if (waitForStop(l.timings.resetWaitMs)) return false;
        if (jvs_read_sense() == 0) break;
    }
    // Read once more so that a line that cannot be read (negative) gets a different failure text
    // from a bus on which no node showed up.
    const int sense = jvs_read_sense();
    if (sense == 0) return true;
    if (sense < 0) {
        suspendWorker(kJvsStateBusFailure,
                      "bus reset: the sense line cannot be read (" + l.line.error() + ")");
    } else {
        suspendWorker(kJvsStateBusFailure, "bus reset: no node shows on the sense line after " +
                                               std::to_string(kResetRounds) + " resets");
    }
    return false;
}

// Sends one identification command to a node and answers its reply length, or -1 with
// `problem` saying why.
int identify(uint8_t node, uint8_t command, uint8_t* reply, std::string* problem) {
    clearQueue(node);
    queueCommand(node, &command, 1);
    if (!jvs_send(node)) {
        *problem = "the command could not be sent";
        return -1;
    }
    int n = jvs_receive(reply, 1);
    // Unlike a transfer, identification needs both the status and the report to be 1, which also
    // guarantees at least the two bytes that storeIdentification skips.
    if (replyCounts(n, reply)) return n;
    *problem = replyProblem(n, reply, true);
    return -1;
}

void storeIdentification(uint8_t node, uint8_t command, const uint8_t* reply, int length) {
    JVS_NODE_INFO& info = lib().nodes[node];
    const uint8_t* data = reply + 2;
    // Status and report come off the length. Callers pass only replies accepted by replyCounts, so
    // the length is at least 2 and the subtraction cannot wrap.
    const size_t size = static_cast<size_t>(length - 2);
    switch (command) {
        case 0x10: {
            // Longer texts are cut to leave room for the terminating zero.
            size_t n = std::min(size, sizeof info.id - 1);
            memcpy(info.id, data, n);
            info.id[n] = '\0';
            break;
        }
        case 0x11:
            info.commandRevision = size > 0 ? data[0] : 0;
            break;
        case 0x12:
            info.jvsRevision = size > 0 ? data[0] : 0;
            break;
        case 0x13:
            info.commVersion = size > 0 ? data[0] : 0;
            break;
        case 0x14:
            memset(info.features, 0, sizeof info.features);
            // The list is read in whole records of four bytes, and a shorter rest is ignored: 9
            // bytes give records at 0 and 4. A code outside 1 to 31 is skipped without ending the
            // loop, since it would index past the table or fill the unused entry 0.
            for (size_t i = 0; i + 4 <= size; i += 4) {
                const uint8_t code = data[i];
                if (code >= 1 && code <= 31) memcpy(info.features[code], data + i, 4);
            }
            break;
    }
}

// Hands each queued command of a node its share of the reply.
void deliverReply(uint8_t node, const uint8_t* reply, int length) {
    Library& l = lib();
    if (!l.callback) return;
    const JVS_QUEUE& q = queueOf(node);
    // Position 0 holds the status of the whole frame, so the first report is at 1. If the first
    // command uses 3 bytes, the second starts at 4; if that one is command 5, it takes a single
    // byte and the third starts at 5.
    int position = 1;
    for (uint32_t k = 0; k < q.count; ++k) {
        if (position >= length) break;  // nothing of the reply is left for this command
        const uint8_t* command = q.data + q.offsets[k];
        if (command[0] == 4 || command[0] == 5) {
            position += 1;
            continue;
        }
        // This runs on the worker thread while the state is not idle. The callback must not call
        // jvs_close, which would join its own thread, nor jvs_send_node0_word, which would wait
        // for an idle state that cannot come.
        int used = l.callback(node, command, reply + position);
        if (used < 0) break;
        // Capping the step at the reply length keeps a huge answer from overflowing the position.
        // The check at the loop's head then ends the delivery.
        position += std::min(used, length);
    }
}

uint32_t jvs_worker() {
    Library& l = lib();
    setState(kJvsStateStarting);
    l.nodeCount.store(0);
    jvs_clear_queues();
    int retries = 0;
    uint8_t reply[kJvsReplyCapacity];

    // Reset and addressing.
    int address = 1;
    // Any failed assignment starts over with a bus reset and address 1, because the addresses
    // already given are lost with the reset. The retry count lies outside the loop and adds up
    // over all rounds.
    for (;;) {
        if (!jvs_bus_reset()) return 0;
        address = 1;
        bool failed = false;
        std::string problem;
        // Each node that accepts an address should let the sense line change once no node is left
        // without one, so the loop goes on while the value is 0.
        while (address < kJvsNodeQueues && jvs_read_sense() == 0) {
            const uint8_t assign[] = {0xF1, static_cast<uint8_t>(address)};
            clearQueue(kJvsBroadcast);
            queueCommand(kJvsBroadcast, assign, sizeof assign);
            jvs_send(kJvsBroadcast);
            // No retransmit request is wanted here, as the last frame went to the broadcast
            // address and not to a single node.
            const int n = jvs_receive(reply, 0);
            if (replyCounts(n, reply)) {
                ++address;
                continue;
            }
            problem = replyProblem(n, reply, true);
            failed = true;
            break;
        }
        if (!failed) break;
        if (++retries > kMaxRetries) {
            suspendWorker(kJvsStateBusFailure,
                          "addressing: node address " + std::to_string(address) +
                              " could not be given (" + std::to_string(retries) +
                              " tries; the last: " + problem + ")");
            return 0;
        }
        if (l.stop.load()) return 0;
    }
    if (address >= kJvsNodeQueues) {
        suspendWorker(kJvsStateTooManyNodes, "addressing: more nodes than the " +
                                                 std::to_string(kJvsNodeQueues - 1) +
                                                 " addresses of a bus");
        return 0;
    }
    // The next free address is stored, one more than the number of nodes: two nodes leave 3 here,
    // and jvs_get_node_count answers 2.
    l.nodeCount.store(address);

    // Identification.
    static const uint8_t kIdentify[] = {0x10, 0x11, 0x12, 0x13, 0x14};
    for (uint8_t command : kIdentify) {
        for (int node = 1; node < address; ++node) {
            std::string problem;
            int n = identify(static_cast<uint8_t>(node), command, reply, &problem);
            if (n < 0) {
                suspendWorker(kJvsStateBusFailure, "identification: node " + std::to_string(node) +
                                                       ", command " + hex(command) + ": " +
                                                       problem);
                return 0;
            }
            storeIdentification(static_cast<uint8_t>(node), command, reply, n);
        }
    }
    if (l.stop.load()) return 0;

    // Transfers.
    for (;;) {
        // The line is switched to receive before idle is announced, so that an owner's request
        // cannot overtake the switch.
        jvs_set_receive(1);
        setState(kJvsStateIdle);
        {
            std::unique_lock<std::mutex> guard(l.lock);
            while (!l.stop.load() && l.state != kJvsStateRequested) {
                // A request or a close wakes this at once through `changed`; the slice only limits
                // how long a single wait lasts.
                l.changed.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
            }
        }
        if (l.stop.load()) return 0;
        jvs_set_receive(0);
        if (jvs_read_sense() == 0) {
            suspendWorker(
                kJvsStateBusFailure,
                "transfer: the sense line shows a node without an address (reset or replugged)");
            return 0;
        }
        // Starts at 0 although addressing begins at 1, because jvs_send_node0_word and
        // jvs_start_first_cycle queue their commands for node 0.
        for (int node = 0; node < l.nodeCount.load(); ++node) {
            // A node with an empty queue is skipped without waiting for a reply. If nothing at all
            // is queued, the state goes from requested straight back to idle.
            if (!jvs_send(static_cast<uint8_t>(node))) continue;
            setState(kJvsStateTransfer);
            int n = jvs_receive(reply, 1);
            if (n < 0 || reply[0] != 1) {
                const uint8_t* first = jvs_get_queued_command(static_cast<uint8_t>(node), 0);
                suspendWorker(kJvsStateBusFailure,
                              "transfer: node " + std::to_string(node) + ", commands from " +
                                  hex(first ? first[0] : 0) + ": " + replyProblem(n, reply, false));
                return 0;
            }
            deliverReply(static_cast<uint8_t>(node), reply, n);
        }
        if (l.stop.load()) return 0;
    }
}

// Waits until the state is idle; false when it turns negative.
bool waitForIdle() {
    Library& l = lib();
    std::unique_lock<std::mutex> guard(l.lock);
    for (;;) {
        if (l.state == kJvsStateIdle) return true;
        // Closed counts as negative too, so a caller waiting here is released when another thread
        // closes the bus.
        if (l.state < 0) return false;
        l.changed.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    }
}

void pause(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Queues one command for node 0 alone, transfers it and pauses. False when the bus failed.
bool node0Transfer(const uint8_t* bytes, uint32_t length) {
    clearQueue(0);
    if (!queueCommand(0, bytes, length)) return false;
    // The request moves the state away from idle before it returns, so the wait below cannot
    // mistake the old idle state for a finished transfer.
    jvs_request_transfer();
    if (!waitForIdle()) {
        clearQueue(0);
        return false;
    }
    pause(lib().timings.node0PauseMs);
    return true;
}

}  // namespace

void jvs_set_timings(const JvsTimings& timings) { lib().nextTimings = timings; }

JvsTimings jvs_get_timings() { return lib().nextTimings; }

const JVS_QUEUE* jvs_get_queue(uint8_t node) { return &queueOf(node); }

void jvs_clear_queues() {
    for (int i = 0; i < kQueueCount; ++i) clearQueue(static_cast<uint8_t>(i));
}

int jvs_open_port(const char* portName) {
    Library& l = lib();
    if (l.line.isOpen()) return 0;
    os::SerialConfig config;
    config.readTimeoutMs = l.nextTimings.readTimeoutMs;
    l.portName = portName ? portName : "";
    l.portPath = os::serialPortPath(portName);
    if (l.portPath.empty()) return 0;
    if (!l.line.open(l.portPath.c_str(), config)) {
        std::lock_guard<std::mutex> guard(l.lock);
        l.failure = portText() + ": the port cannot be opened (" + l.line.error() + ")";
        return 0;
    }
    return 1;
}

void jvs_close_port() { lib().line.close(); }

int jvs_set_receive(int receive) {
    Library& l = lib();
    if (!l.line.isOpen()) return 0;
    // RTS gives the direction of the line: on for sending, off for receiving.
    return l.line.setRts(receive == 0) ? 1 : 0;
}

int jvs_read_sense() {
    Library& l = lib();
    if (!l.line.isOpen()) return -1;
    return l.line.cts();
}

int jvs_pending_input() {
    Library& l = lib();
    if (!l.line.isOpen()) return -1;
    return l.line.pending();
}

int jvs_send(uint8_t node) {
    Library& l = lib();
    const JVS_QUEUE& q = queueOf(node);
    const uint32_t size = q.offsets[q.count];
    // A queue accepts up to 255 bytes whatever the frame limit is, so the size has to be checked
    // again before a frame is built.
    if (q.count == 0 || size > kJvsMaxFrameData) return 0;
    l.lastFrameLength = jvs_build_frame(node, q.data, size, l.lastFrame);
    l.lastAddress = node;
    // What is still waiting answers an earlier request; it must not pass for this one's reply.
    l.line.discardInput();
    l.line.write(l.lastFrame, l.lastFrameLength);
    return 1;
}

int jvs_read(uint8_t* buffer, uint32_t limit) {
    Library& l = lib();
    // Waiting bytes are taken in one go. Otherwise the line is turned to receive for a single
    // blocking read of one byte, and what follows it is picked up by the next call.
    const int waiting = l.line.pending();
    if (waiting > 0) return l.line.read(buffer, std::min<uint32_t>(limit, waiting));
    jvs_set_receive(1);
    int n = l.line.read(buffer, 1);
    jvs_set_receive(0);
    return n;
}

int jvs_receive(uint8_t* buffer, int resend) {
    Library& l = lib();
    JvsReplyDecoder decoder;
    decoder.reset();
    // The buffer must hold kJvsReplyCapacity bytes, whatever length the reply has, because the
    // copies below are always of that size.
    memset(buffer, 0, kJvsReplyCapacity);
    int retries = 0;
    int badFrames = 0, sumErrors = 0, bytes = 0;
    uint8_t chunk[kReadLimit];
    for (;;) {
        bool damaged = false;
        const int n = jvs_read(chunk, kReadLimit);
        // A read that brings nothing counts as one try, so a silent node is given up after six
        // such reads.
        if (n <= 0) {
            ++retries;
            damaged = true;
        }
        bytes += n > 0 ? n : 0;
        for (int i = 0; i < n; ++i) {
            switch (decoder.feed(chunk[i])) {
                case JvsReplyDecoder::Event::kNone:
                    break;
                case JvsReplyDecoder::Event::kReply:
                    // The whole decoder buffer is copied, zeros after the reply included, which
                    // lets a callback read past a short reply and find zeros.
                    memcpy(buffer, decoder.data(), kJvsReplyCapacity);
                    return static_cast<int>(decoder.length());
                case JvsReplyDecoder::Event::kNodeSumError:
                    ++retries;
                    ++sumErrors;
                    // The node received a bad frame, so the command itself goes out again,
                    // whatever `resend` says. A retransmit request would be of use only if the
                    // reply had been damaged.
                    l.line.write(l.lastFrame, l.lastFrameLength);
                    break;
                case JvsReplyDecoder::Event::kBadStatus:
                    memcpy(buffer, decoder.data(), kJvsReplyCapacity);
                    l.receiveProblem = "status " + std::to_string(buffer[0]) + ", not a JVS status";
                    return -1;
                case JvsReplyDecoder::Event::kDamaged:
                    ++retries;
                    ++badFrames;
                    damaged = true;
                    break;
            }
        }
        if (retries > kMaxRetries) {
            // Only one cause is reported, the most telling first: damaged frames, then status 3,
            // then stray bytes, then silence.
            if (badFrames > 0) {
                l.receiveProblem = "damaged replies only";
            } else if (sumErrors > 0) {
                l.receiveProblem = "the node reported checksum errors (status 3)";
            } else if (bytes > 0) {
                l.receiveProblem = "no reply to the master, only stray bytes";
            } else {
                l.receiveProblem = "no reply";
            }
            return -1;
        }
        // Sent after the whole chunk has been decoded, so several damaged frames in one chunk
        // cause one request.
        if (damaged && resend) sendRetransmit();
    }
}

bool jvs_port_present(const char* portName) {
    const std::string path = os::serialPortPath(portName);
    if (path.empty()) return false;
    os::SerialLine probe;
    return probe.open(path.c_str());
}

int jvs_open(const char* portName, JvsReplyCallback callback) {
    Library& l = lib();
    if (l.open.load()) return 0;
    l.timings = l.nextTimings;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        l.failure.clear();
    }
    if (!jvs_open_port(portName)) return 0;
    l.callback = callback;
    l.nodeCount.store(0);
    {
        std::lock_guard<std::mutex> guard(l.lock);
        // State and stop flag are set before the thread exists and before `open` turns true, so
        // the worker does not see an old stop request and jvs_get_state does not show an old
        // state.
        l.state = kJvsStateStarting;
        l.stop.store(false);
    }
    l.open.store(true);
    if (!l.worker.create([] { return jvs_worker(); }, kWorkerStack)) {
        // jvs_close takes the lock itself, so it has to run before the guard below is made. It
        // leaves the failure text alone.
        jvs_close();
        std::lock_guard<std::mutex> guard(l.lock);
        l.failure = portText() + ": the bus worker thread cannot be started";
        return 0;
    }
    l.worker.setPriority(kTimeCriticalPriority);
    return 1;
}

int jvs_close() {
    Library& l = lib();
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        wasRunning = !l.stop.load();
        // Set under the lock, although it is atomic, so that a thread between checking the flag
        // and going to sleep cannot miss the notification.
        l.stop.store(true);
    }
    l.changed.notify_all();
    if (wasRunning && l.worker.valid()) {
        // The join comes before the port is closed, because the worker uses the line until it
        // ends. A second close finds stop already set and skips this.
        l.worker.join();
        l.worker = os::Thread();
    }
    jvs_close_port();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        l.state = kJvsStateClosed;
    }
    l.changed.notify_all();
    l.open.store(false);
    return 1;
}

std::string jvs_get_failure() {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.failure;
}

int jvs_get_state() {
    if (!lib().open.load()) return kJvsStateClosed;
    return readState();
}

int jvs_request_transfer() {
    Library& l = lib();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        // Check and change happen under one lock, so of two callers at the same moment only one
        // gets 1.
        if (l.state != kJvsStateIdle) return 0;
        l.state = kJvsStateRequested;
    }
    l.changed.notify_all();
    return 1;
}

int jvs_queue(uint8_t node, const uint8_t* bytes, uint32_t length) {
    if (!bytes) {
        clearQueue(node);
        return 1;
    }
    return queueCommand(node, bytes, length) ? 1 : 0;
}

const uint8_t* jvs_get_queued_command(uint8_t node, int index) {
    const JVS_QUEUE& q = queueOf(node);
    // The pointer returned below leads into the queue itself, so its bytes hold only until the
    // queue is cleared and filled again.
    if (index < 0 || static_cast<uint32_t>(index) >= q.count) return nullptr;
    return q.data + q.offsets[index];
}

int jvs_get_node_count() { return lib().nodeCount.load() - 1; }

const JVS_NODE_INFO* jvs_get_node_info(uint32_t node) {
    if (node >= static_cast<uint32_t>(kJvsNodeQueues)) return nullptr;
    // Entry 0 exists but is not filled by identification, which starts at node 1.
    return &lib().nodes[node];
}

int jvs_send_node0_word(uint16_t value) {
    if (!waitForIdle()) return 0;
    // A transfer serves every node that has something queued, so the other queues are emptied to
    // keep old commands from going out along with these two.
    for (int i = 0; i < kJvsNodeQueues; ++i) clearQueue(static_cast<uint8_t>(i));
    // High byte first: 0x1234 is queued as 5, 0x12, 0x34.
    const uint8_t word[] = {5, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    if (!node0Transfer(word, sizeof word)) return 0;
    const uint8_t latch[] = {4};
    if (!node0Transfer(latch, sizeof latch)) return 0;
    clearQueue(0);
    return 1;
}

int jvs_start_first_cycle() {
    if (readState() == kJvsStateIdle) {
        static const uint8_t kRequest[] = {0x01, 0x02};
        clearQueue(0);
        queueCommand(0, kRequest, sizeof kRequest);
        jvs_request_transfer();
    }
    return 1;
}
