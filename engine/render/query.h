// nDraw::Query: counts the pixels that passed the depth test between a begin and an end, over a
// ring of four device occlusion queries, so that the game thread reads results a few frames
// later without waiting for the device.
//
// begin and end run on the rendering thread (command playback); getResult on the game thread.
// The write index is changed only by end, the read index only by getResult. A device without
// occlusion queries gives an object whose begin and end do nothing and whose result is always
// kNoResult. The device queries are released and created anew around a device reset; the
// indices are kept.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/draw_buffer.h"

namespace gpu {
class Query;
}

namespace nDraw {

class Query : public Buffer {
    JX_DECLARE_CLASS(Query)
public:
    static constexpr uint32_t kRingSize = 4;
    static constexpr uint32_t kNoResult = 0xFFFFFFFFu;

    explicit Query(uint32_t kind);
    ~Query() override;

    void releaseDeviceObjects() override;
    void restoreDeviceObjects() override;

    // Nothing while a begin is open or while three ended results wait to be read.
    void begin();
    // Only after a begin: ends the query and stamps it with the current frame number.
    void end();
    // The oldest finished result and the frame number of its end, or kNoResult.
    uint32_t getResult(uint32_t* frame = nullptr);

    uint32_t getKind() const { return mKind; }
    uint32_t getWriteIndex() const;
    uint32_t getReadIndex() const;
    bool isIssued() const { return mIssued != 0; }
    bool hasDeviceQueries() const { return mpQuery[0] != nullptr; }

private:
    void create();

    uint32_t mWriteIndex = 0;
    uint32_t mReadIndex = 0;
    uint8_t mIssued = 0;
    uint32_t mKind;
    uint32_t mFrame[kRingSize] = {};
    std::shared_ptr<gpu::Query> mpQuery[kRingSize];
    uint32_t mDataSize = 0;
};

// The same object under its own type record.
class OcclusionQuery : public Query {
    JX_DECLARE_CLASS(OcclusionQuery)
public:
    OcclusionQuery() : Query(0) {}
    ~OcclusionQuery() override;
};

}  // namespace nDraw
