// Helpers of the node model's tests: user-object classes that count their live instances, the
// allow-list set-up, and record writing and reading through memory streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/collision_node.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_stream_test_support.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

// A user object with one saved word; counts its instances.
class NodeTestUser : public JxObject {
    JX_DECLARE_CLASS(NodeTestUser)
public:
    NodeTestUser() { ++sLive; }
    ~NodeTestUser() override { --sLive; }
    void registerProperties(JxPropertyList* list) override {
        list->addVariable(this, "mValue", kJxPropU32, &mValue, 0);
    }
    uint32_t mValue = 0;
    static inline int sLive = 0;
};

// A class no allow-list names.
class NodeTestForbidden : public JxObject {
    JX_DECLARE_CLASS(NodeTestForbidden)
public:
    NodeTestForbidden() = default;
    ~NodeTestForbidden() override = default;
};

inline void nodeTestAllowUsers() {
    nCollision::allowUserObjectClass(nCollision::kUserObjectHolder, &NodeTestUser::DTI);
    nCollision::allowUserObjectClass(nCollision::kUserObjectNode, &NodeTestUser::DTI);
}

template <class T>
std::vector<uint8_t> nodeTestWrite(T& object) {
    JxMemoryStream stream;
    {
        JxStreamWriter writer(&stream, 4096, 4096);
        object.write(&writer, &stream);
    }
    const uint8_t* bytes = stream.getBuffer();
    // The stream's size is its buffer's; the record ends where writing stopped.
    return std::vector<uint8_t>(bytes, bytes + stream.tell());
}

template <class T>
bool nodeTestRead(T& object, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy = bytes;
    uint8_t dummy = 0;
    JxMemoryStream stream(copy.empty() ? &dummy : copy.data(), uint32_t(copy.size()), 1);
    JxStreamReader reader(&stream, 4096);
    return object.read(&reader, &stream);
}

// Writes the record into a fixed block of `room` bytes, which refuses every write that does not
// fit (as a full disk does): true when the record's write and its writer both report success.
template <class T>
bool nodeTestWriteInto(T& object, uint32_t room) {
    return saveIntoFixedBlock(room,
                              [&](JxStream* stream) {
                                  JxStreamWriter writer(stream, 4096, 4096);
                                  const bool written = object.write(&writer, stream);
                                  writer.flush();
                                  return written && !writer.hasFailed();
                              })
        .saved;
}
