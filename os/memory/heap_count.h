// A count of the program's heap allocations through operator new, for the frame profile: the
// program replaces the global allocation functions with ones that count and call malloc.
// Sanitizer builds keep the sanitizer's own, and count nothing.
#pragma once

#include <cstdint>

namespace os {

// Whether allocations are counted in this build.
bool heapAllocationsCounted();
// operator new calls (of any form) since the program started; 0 when not counted.
uint64_t heapAllocations();
// The same, made by the calling thread alone.
uint64_t threadHeapAllocations();

}  // namespace os
