// JVS bus master: one serial port, one worker thread, plain functions.
//
// The worker resets the bus, gives each node an address through the sense line, reads every
// node's identification and then serves transfers: when the owner requests one, each node's
// queued commands go out as one frame and each command's share of the reply is handed to the
// reply callback. The owner fills queues only while the state is 1 (idle), then requests the
// transfer. Failures show in the state, with a line saying what failed (jvs_get_failure);
// nothing is logged or thrown.
//
// Functions answer 1 for success and 0 for failure unless stated. One bus per process.
#pragma once

#include <cstdint>
#include <string>

// Worker states (jvs_get_state).
inline constexpr int kJvsStateBusFailure = -3;   // reset, addressing, a reply or the sense line failed
inline constexpr int kJvsStateTooManyNodes = -2;  // address 32 was reached
inline constexpr int kJvsStateClosed = -1;
inline constexpr int kJvsStateStarting = 0;  // reset, addressing, identification
inline constexpr int kJvsStateIdle = 1;      // queues may be filled and a transfer requested
inline constexpr int kJvsStateRequested = 2;
inline constexpr int kJvsStateTransfer = 3;

// Addresses that have a queue of their own; every address from here up shares the last queue.
inline constexpr int kJvsNodeQueues = 32;
inline constexpr uint8_t kJvsBroadcast = 0xFF;

extern const char kJvsLibraryVersion[];

// Identification of an addressed node.
struct JVS_NODE_INFO {
    char id[256];               // identification text, zero-terminated
    uint8_t commandRevision;    // command format revision
    uint8_t jvsRevision;        // JVS revision
    uint8_t commVersion;        // communication version
    uint8_t features[32][4];    // entry c: feature code c and its parameters 1-3, else zero
};

// Called on the worker thread for each queued command of a node after a transfer, with the
// node address, the command's bytes and the reply position (its report byte first). Answers
// the number of reply bytes that belong to the command, report included, or a negative number
// to stop reading this node's reply. Bytes past the end of a short reply read as zero.
using JvsReplyCallback = int (*)(uint8_t node, const uint8_t* command, const uint8_t* reply);

// Whether a device is configured for the port name (os::serialPortPath) and opens as a
// terminal. Without one the cabinet simply has no bus.
bool jvs_port_present(const char* portName);

// Opens the port configured for `portName`, stores the callback and starts the worker.
int jvs_open(const char* portName, JvsReplyCallback callback);
// Stops and joins the worker, closes the port. Always 1.
int jvs_close();
// The worker state, kJvsStateClosed when the library is not open.
int jvs_get_state();
// What failed, once the state is a failure state or jvs_open answered 0: one line naming the
// port and its device, the step (port, bus reset, addressing, identification, transfer), the
// node address and command where there is one, and what went wrong. Empty otherwise; cleared
// by the next jvs_open. The library itself reports nothing: its owner decides.
std::string jvs_get_failure();
// In state 1: state 2 and 1; otherwise 0.
int jvs_request_transfer();
// Appends one command (first byte = command code) to the node's queue; addresses 32 and up
// share queue 32. Refused (0, queue unchanged) when its bytes would reach offset 256. Null
// bytes clear the node's queue (1).
int jvs_queue(uint8_t node, const uint8_t* bytes, uint32_t length);
// The index-th queued command of the node, null for a negative index or one past the count.
const uint8_t* jvs_get_queued_command(uint8_t node, int index);
// Number of nodes that got an address; -1 before the worker has counted.
int jvs_get_node_count();
// Identification of a node address, null above 31.
const JVS_NODE_INFO* jvs_get_node_info(uint32_t node);
// Sends command 5 (the value's two bytes) and then command 4 to node 0, each in its own
// transfer followed by a pause. Blocks for at least the two pauses. 0 when the bus fails.
int jvs_send_node0_word(uint16_t value);
// In state 1: queues node 0's request (0x01 0x02) and requests a transfer. Always 1.
int jvs_start_first_cycle();
