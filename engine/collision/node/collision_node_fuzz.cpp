// libFuzzer target: node-model records over arbitrary bytes. The first byte picks the record
// (a holder with user data, a plain node, a node object, a system node); the rest is the
// stream it reads. A read that succeeds must write a record that a fresh object reads back and
// writes again byte for byte; a read that fails must leave a node without holders. Either way
// the boxes are measured, which must not crash on whatever the shapes now hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/collision/node/collision_node.h"
#include "engine/collision/node/node_object.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

namespace {

nCollision::cObjectBase* fuzzNodeMake(uint8_t kind) {
    switch (kind % 4) {
        case 0: return new nCollision::cGeometryExpansion();
        case 1: return new nCollision::cCollisionNode();
        case 2: return new nCollision::cCollisionNodeObject();
        default: return new sCollision::Node();
    }
}

bool fuzzNodeRead(nCollision::cObjectBase* o, const uint8_t* data, size_t size) {
    uint8_t none = 0;
    JxMemoryStream stream(size ? const_cast<uint8_t*>(data) : &none, uint32_t(size), 1);
    JxStreamReader reader(&stream, 4096);
    return o->read(&reader, &stream);
}

std::vector<uint8_t> fuzzNodeWrite(nCollision::cObjectBase* o) {
    JxMemoryStream stream;
    {
        JxStreamWriter writer(&stream, 4096, 4096);
        o->write(&writer, &stream);
    }
    return std::vector<uint8_t>(stream.getBuffer(), stream.getBuffer() + stream.tell());
}

void fuzzNodeMeasure(nCollision::cObjectBase* o) {
    if (o->getDTI()->isKindOf(&nCollision::cCollisionNode::DTI)) {
        auto* n = static_cast<nCollision::cCollisionNode*>(o);
        n->updateAllBounds();
        n->update();
    } else {
        static_cast<nCollision::cGeometry*>(o)->update();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t kind = data[0];
    nCollision::cObjectBase* first = fuzzNodeMake(kind);
    const bool ok = fuzzNodeRead(first, data + 1, size - 1);
    fuzzNodeMeasure(first);
    if (!ok && first->getDTI()->isKindOf(&nCollision::cCollisionNode::DTI) &&
        static_cast<nCollision::cCollisionNode*>(first)->getGeometryNum() != 0)
        std::abort();
    if (ok) {
        const std::vector<uint8_t> once = fuzzNodeWrite(first);
        nCollision::cObjectBase* second = fuzzNodeMake(kind);
        if (!fuzzNodeRead(second, once.data(), once.size())) std::abort();
        if (fuzzNodeWrite(second) != once) std::abort();
        delete second;
    }
    delete first;
    return 0;
}
