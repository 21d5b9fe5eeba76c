// Keeps SDL's event pump (window thread) apart from SDL subsystems starting and stopping on other
// threads: quitting a subsystem frees locks the pump takes.
#pragma once

#include <mutex>

namespace os {

std::mutex& sdlEventsLock();

}  // namespace os
