// Keeps SDL's event pump (window thread) apart from SDL subsystems starting and stopping on other
// threads: quitting a subsystem frees locks the pump takes. And SDL's state of the threads of
// ours that call it.
#pragma once

#include <mutex>

namespace os {

std::mutex& sdlEventsLock();

// Frees what SDL keeps for the calling thread (its error text among it), which SDL frees by
// itself only for threads it made: called at the end of every thread of ours.
void releaseSdlThreadState();

}  // namespace os
