// Internals of the JVS bus master that its tests and the I/O object's tests reach: the queues,
// the waits, and the port primitives.
#pragma once

#include <cstdint>

#include "platform/io/jvs.h"

// One request queue: commands back to back, offset k where command k starts, offsets[count]
// the end of the data.
struct JVS_QUEUE {
    uint8_t data[256];
    uint8_t offsets[256];
    uint32_t count;
};

// Waits of the worker. The defaults are the bus's; tests shorten them. Read at jvs_open.
struct JvsTimings {
    uint32_t resetWaitMs = 1500;   // after each reset broadcast
    uint32_t node0PauseMs = 1000;  // after each of node 0's word transfers
    uint32_t readTimeoutMs = 20;   // longest wait for a reply byte
};
void jvs_set_timings(const JvsTimings& timings);
JvsTimings jvs_get_timings();

// The queue serving a node address (32 and up share the last one).
const JVS_QUEUE* jvs_get_queue(uint8_t node);
// Empties all 33 queues.
void jvs_clear_queues();

// Port primitives, on the open port. jvs_open_port fails while a port is open.
int jvs_open_port(const char* portName);
void jvs_close_port();
// Non-zero: RTS off (receive); zero: RTS on (transmit).
int jvs_set_receive(int receive);
// 1 CTS on, 0 off, -1 no port or unreadable.
int jvs_read_sense();
// Builds the node's queued commands into a frame and writes it; 0 when nothing is queued or
// the data is longer than 253 bytes.
int jvs_send(uint8_t node);
// Reads one reply into `buffer` (kJvsReplyCapacity bytes). Answers the stored byte count
// (status included) or -1 after more than 5 retries or on a bad status.
int jvs_receive(uint8_t* buffer, int resend);
// Bytes received and not yet read; -1 with no port.
int jvs_pending_input();
// Reads what waits, or waits up to the read time-out for one byte.
int jvs_read(uint8_t* buffer, uint32_t limit);
