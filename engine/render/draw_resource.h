// nDraw::Resource: base of every object the renderer hands to the rendering thread (textures
// and views, buffers, state objects, input layouts, materials, scenes, queries ...).
//
// It carries a reference count that any thread may change (compare-exchange loops; the value
// kDestroyedMark means destruction has begun and no new reference may be taken), the last-use
// frame stamp and the CRC of the creation descriptor that the state classes use to share
// objects with equal descriptions.
//
// Recording code marks a use with markUsed(getFrameClock() + 1). The last release destroys the
// object at once when that stamp is below the frame clock, else hands it to the render
// system's deferred-release list, which deletes it once the frames that may use it are played.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"

namespace nDraw {

// The renderer's frame clock: the render system's frame number (0 before the first frame).
uint32_t getFrameClock();
// Written by the render system at each frame begin.
void setFrameClock(uint32_t frame);

class Resource : public JxObject {
    JX_DECLARE_CLASS(Resource)
public:
    static constexpr int32_t kDestroyedMark = -1000;

    // One reference, owned by the creator; never used in a frame.
    Resource();
    ~Resource() override;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    void registerProperties(JxPropertyList* list) override;

    // Drops one reference; at zero destroys the object at once when no frame in flight may use
    // it, else defers it to the render system.
    virtual void release();

    // Takes a reference unless destruction has begun; false then.
    bool tryAddRef();
    // Drops one reference without destroying anything; the new count.
    int32_t decRef();
    // Replaces the count by kDestroyedMark when it still equals `expected`; true when it did.
    bool markDestroyed(int32_t expected);

    // Stores the descriptor CRC of the bytes in mCRC.
    void computeCRC(const void* data, uint32_t size);
    // The descriptor CRC: CRC-32 register from 0xFFFFFFFF without final inversion; a length
    // that is a multiple of 4 is fed as little-endian words, most significant byte first.
    static uint32_t descriptorCRC(const void* data, uint32_t size);

    int32_t getRefCount() const;
    int32_t getRefFrame() const;
    // Stamps the last use (frame clock + 1 while recording a frame).
    void markUsed(int32_t frame);
    void markUsed() { markUsed(int32_t(getFrameClock() + 1)); }
    uint32_t getCRC() const { return mCRC; }

protected:
    // The end of the last release: deletes the object when no frame in flight may use it (or
    // no render system exists), else hands it to the render system's deferred-release list.
    void finishRelease();

    int32_t mRefFrame = -1;
    int32_t RefCount = 1;
    uint32_t mCRC = 0;
};

}  // namespace nDraw
