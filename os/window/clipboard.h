// The clipboard: an in-process store of data blocks keyed by format (no system clipboard).
//
// As with the platform's clipboard, a thread opens it before changing or reading it and closes
// it afterwards; while one thread holds it open, opens from other threads fail. The same thread
// may open it again; each open needs its close. Data read through getClipboardData stays valid
// while the caller holds the clipboard open.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Format of NUL-terminated text in the engine's encoding.
inline constexpr uint32_t kClipboardText = 1;
// Error of a change made without holding the clipboard.
inline constexpr uint32_t kErrorClipboardNotOpen = 1418;

// Takes the clipboard for the calling thread; false when another thread holds it.
bool openClipboard();
// Gives up one open of the calling thread; false when it does not hold the clipboard.
bool closeClipboard();
// Removes every block. The calling thread must hold the clipboard.
bool emptyClipboard();
// Stores a copy of `size` bytes under `format`, replacing an earlier block of that format. The
// calling thread must hold the clipboard.
bool setClipboardData(uint32_t format, const void* data, uint32_t size);
// The block of `format`: its bytes in *data and size in *size; false when there is none or the
// calling thread does not hold the clipboard.
bool getClipboardData(uint32_t format, const void** data, uint32_t* size);

// Conveniences that open and close around one text operation. getClipboardText gives the text
// up to its first NUL.
bool setClipboardText(const char* text);
bool getClipboardText(std::string* text);

}  // namespace os
