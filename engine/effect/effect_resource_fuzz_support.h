// Shared steps of the effect resource fuzz targets: load a resource from the input bytes; when
// it loads, save it, load what was saved into a fresh object and save that again, which must
// give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/jx_stream.h"

namespace effect_fuzz {

template <class R>
bool saveTo(R& resource, JxMemoryStream& out) {
    return resource.save(&out) && !out.hasOverflowed();
}

// Loads R from the bytes; on success checks the save/reload/save round trip and calls
// `readThrough` on the loaded object.
template <class R, class F>
void loadAndRoundTrip(const uint8_t* data, size_t size, F readThrough) {
    if (size > (1u << 20)) return;
    JxMemoryStream in(const_cast<uint8_t*>(data), uint32_t(size), JxMemoryStream::kModeRead);
    R resource;
    if (!resource.load(&in)) return;
    readThrough(resource);
    JxMemoryStream first;
    if (!saveTo(resource, first)) return;  // nothing to save (an empty record set saves a header)
    JxMemoryStream again(first.getBuffer(), first.tell(), JxMemoryStream::kModeRead);
    R copy;
    if (!copy.load(&again)) __builtin_trap();
    JxMemoryStream second;
    if (!saveTo(copy, second) || second.tell() != first.tell() ||
        std::memcmp(first.getBuffer(), second.getBuffer(), first.tell()) != 0)
        __builtin_trap();
}

}  // namespace effect_fuzz
