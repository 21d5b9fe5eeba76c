// libFuzzer target: the stream form of every shape kind over arbitrary bytes. The first byte
// picks the kind (modulo the kinds below), the rest is the stream a fresh shape reads from.
//
// A read that succeeds must write back exactly the bytes it took (the vertical ray's first copy
// of its direction aside), and a second shape reading
// those must come out equal; a read that fails must leave the shape's record as a fresh one's.
// Either way the shape's bounds, centre and support points are asked for, which must not crash
// on whatever finite or infinite values the record now holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

namespace {

const char* const kKinds[] = {
    "JxGeomSphere",       "JxGeomOBB",  "JxGeomCapsule", "JxGeomAABB",  "JxGeomLineSegment",
    "JxGeomTriangle",     "JxGeomCylinder", "JxGeomLineSweptSphere", "JxGeomLineSegment4",
    "JxGeomAABB4",        "JxGeomRay",  "JxGeomRayY",    "JxGeomLine",  "JxGeomPlane",
    "JxGeomPlaneXZ",
};

// Reads from the caller's bytes; the size is known.
class BytesStream : public JxStream {
public:
    BytesStream(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool isReadable() override { return true; }
    uint32_t tell() override { return uint32_t(mPosition); }
    uint32_t getSize() override { return uint32_t(mSize); }
    uint32_t read(void* out, uint32_t n) override {
        const size_t k = n < mSize - mPosition ? n : mSize - mPosition;
        if (k) std::memcpy(out, mData + mPosition, k);
        mPosition += k;
        return uint32_t(k);
    }
    uint32_t seek(int32_t offset, uint32_t origin) override {
        int64_t to = origin == kSeekCurrent ? int64_t(mPosition) + offset
                     : origin == kSeekBegin ? int64_t(offset)
                                            : int64_t(mSize) - offset;
        if (to < 0) to = 0;
        if (to > int64_t(mSize)) to = int64_t(mSize);
        mPosition = size_t(to);
        return uint32_t(mPosition);
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

// Collects what a writer emits.
class CollectStream : public JxStream {
public:
    bool isWritable() override { return true; }
    uint32_t tell() override { return uint32_t(bytes.size()); }
    uint32_t write(const void* in, uint32_t n) override {
        const uint8_t* p = static_cast<const uint8_t*>(in);
        bytes.insert(bytes.end(), p, p + n);
        return n;
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> writeShape(const JxGeometry& shape) {
    CollectStream stream;
    {
        JxStreamWriter writer(&stream, 4096, 16);
        shape.write(&writer);
    }
    return stream.bytes;
}

JxGeometry* create(const char* name) {
    JxDTI* dti = findDTIByName(name, getRootDTI());
    JxObject* object = dti ? dti->newInstance() : nullptr;
    if (!object) return nullptr;
    if (!object->getDTI()->isKindOf(&JxGeometry::DTI)) {
        delete object;
        return nullptr;
    }
    return static_cast<JxGeometry*>(object);
}

bool readShape(JxGeometry& shape, const uint8_t* data, size_t size, uint32_t* consumed) {
    BytesStream stream(data, size);
    bool ok;
    {
        JxStreamReader reader(&stream, 64);
        ok = shape.read(&reader);
        *consumed = reader.tell();
    }
    return ok;
}

void exercise(const JxGeometry& shape) {
    JxAABB box;
    JxSphere sphere;
    shape.getAABB(&box);
    shape.getBoundingSphere(&sphere);
    (void)shape.isDegenerate();
    if (shape.getDTI()->isKindOf(&JxGeomConvex::DTI) && shape.getType() != kJxGeomLineSegment4) {
        const auto& convex = static_cast<const JxGeomConvex&>(shape);
        const JxVector3 dirs[] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0.6f, 0, 0.8f, 0}, {0, 0, 0, 0}};
        for (const JxVector3& d : dirs) {
            JxVector3 out;
            convex.getSupport(&out, d);
            convex.getSupportCore(&out, d);
        }
        JxVector3 centre;
        convex.getCenter(&centre);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* name = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    JxGeometry* shape = create(name);
    JxGeometry* fresh = create(name);
    if (!shape || !fresh) std::abort();
    const std::vector<uint8_t> defaults = writeShape(*fresh);
    uint32_t consumed = 0;
    if (readShape(*shape, data + 1, size - 1, &consumed)) {
        const std::vector<uint8_t> out = writeShape(*shape);
        if (out.size() != consumed) std::abort();
        std::vector<uint8_t> expected(data + 1, data + 1 + consumed);
        // The vertical ray writes its direction twice and keeps the second copy it reads.
        if (shape->getType() == kJxGeomRayY) std::memcpy(expected.data() + 12, expected.data() + 16, 4);
        if (out != expected) std::abort();
        JxGeometry* again = create(name);
        uint32_t consumedAgain = 0;
        if (!again || !readShape(*again, out.data(), out.size(), &consumedAgain) || writeShape(*again) != out)
            std::abort();
        delete again;
    } else if (writeShape(*shape) != defaults) {
        std::abort();
    }
    exercise(*shape);
    delete shape;
    delete fresh;
    return 0;
}
