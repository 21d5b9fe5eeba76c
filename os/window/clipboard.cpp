/*
 * Keeps clipboard blocks in a process-wide map and lets one thread at a time work on them. The
 * mutex covers single calls only; the hold that lasts from open to close is recorded as a thread
 * id and an open count, which the other operations check before touching the map. The text helpers
 * are built from these public calls.
 */
#include "os/window/clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "os/file/file.h"
#include "os/thread/thread.h"

namespace os {

namespace {

// Not recursive, so the text helpers must not hold it while calling the functions that lock it.
std::mutex gLock;
uint32_t gOwner = 0;  // thread holding the clipboard, 0 when none
uint32_t gOpenCount = 0;
std::map<uint32_t, std::vector<uint8_t>> gBlocks;

// Call with gLock held, since it reads gOwner.
bool heldByCaller() {
    return gOwner != 0 && gOwner == currentThreadId();
}

}  // namespace

bool openClipboard() {
    std::lock_guard<std::mutex> lock(gLock);
    uint32_t self = currentThreadId();
    if (gOwner != 0 && gOwner != self) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    gOwner = self;
    ++gOpenCount;
    return true;
}

bool closeClipboard() {
    std::lock_guard<std::mutex> lock(gLock);
    if (!heldByCaller()) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    // After two opens the first close leaves the count at 1 and the owner in place; the second
    // frees the clipboard. The blocks stay.
    if (--gOpenCount == 0) gOwner = 0;
    return true;
}

bool emptyClipboard() {
    std::lock_guard<std::mutex> lock(gLock);
    if (!heldByCaller()) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    gBlocks.clear();
    return true;
}

bool setClipboardData(uint32_t format, const void* data, uint32_t size) {
    std::lock_guard<std::mutex> lock(gLock);
    if (!heldByCaller()) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Null data stores an empty block whatever size says. Such a block is still found later,
    // unlike a missing format.
    gBlocks[format].assign(bytes, bytes + (data ? size : 0));
    return true;
}

bool getClipboardData(uint32_t format, const void** data, uint32_t* size) {
    std::lock_guard<std::mutex> lock(gLock);
    if (!heldByCaller()) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    // The caller receives a pointer into the stored block, not a copy, so replacing that format or
    // emptying the clipboard invalidates it.
    auto it = gBlocks.find(format);
    if (it == gBlocks.end()) {
        setLastError(kErrorFileNotFound);
        return false;
    }
    *data = it->second.data();
    *size = static_cast<uint32_t>(it->second.size());
    return true;
}

bool setClipboardText(const char* text) {
    if (!openClipboard()) return false;
    const char* t = text ? text : "";
    // Emptying first drops blocks of other formats too. The size includes the NUL, so null text is
    // stored as one byte.
    bool ok = emptyClipboard() &&
              setClipboardData(kClipboardText, t, static_cast<uint32_t>(std::strlen(t) + 1));
    closeClipboard();
    return ok;
}

bool getClipboardText(std::string* text) {
    if (!openClipboard()) return false;
    const void* data = nullptr;
    uint32_t size = 0;
    bool ok = getClipboardData(kClipboardText, &data, &size);
    if (ok) {
        const char* p = static_cast<const char*>(data);
        // Bounded by size because a block need not contain a NUL. The copy is made before closing,
        // while no other thread can change the block.
        text->assign(p, strnlen(p, size));
    }
    closeClipboard();
    return ok;
}

}  // namespace os
