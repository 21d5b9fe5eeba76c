// rFullbodyIKSetting: the full-body IK unit's settings record ("fbik"): solve parameters and the
// mapping of a target model's joints onto the unit's FBIK joints. File form, little-endian:
//   u32 magic 'FBIK' (the bytes "FBIK"), u32 version 1,
//   u32 iteration count (at most 1,000),
//   f32 upper-body rotation, translation, sync rates; lower-body rotation, translation, sync
//   rates; head, upper-body, lower-body look-at rates; waist height limit,
//   24 joint assignment entries: u32 FBIK joint number, u32 target joint number (each at most
//   255; 255 = none), f32 x 3 effector offset, u32 rotate flag (0 or 1),
//   f32 x 10 collar values (right and left rotation blends, right up, down, front, back
//   limits, left up, down, front, back limits), f32 x 6 spine rates (upper, spine 0-4).
// A load that fails (short file, wrong magic or version, a non-finite value, too many
// iterations, a number or flag out of range) answers false with a message (getError) and leaves
// the record at its defaults.
// Threads: loaded on the resource loader's thread, read on the unit's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/resource.h"

class rFullbodyIKSetting : public cResource {
    JX_DECLARE_CLASS(rFullbodyIKSetting)
public:
    static constexpr uint32_t kMagic = 0x4B494246u;  // "FBIK"
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kEntries = 24;
    static constexpr uint32_t kMaxIteration = 1000;
    static constexpr uint32_t kFileSize = 8 + 4 + 10 * 4 + kEntries * 24 + 16 * 4;

    struct Entry {
        uint32_t mFBIKJntNo = 255;
        uint32_t mJntNo = 255;
        float mOffset[3] = {0, 0, 0};
        bool mRotate = false;
    };

    rFullbodyIKSetting();
    ~rFullbodyIKSetting() override;
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "fbik"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // The file bytes of the record; parse fills the record from bytes (false with getError).
    std::vector<uint8_t> toBytes() const;
    bool parse(const uint8_t* bytes, size_t size);
    const std::string& getError() const { return mError; }

    uint32_t mIteration = 30;
    float mUpperBodyRotRate = 0.4f, mUpperBodyTransRate = 0.3f, mUpperBodySyncRate = 0.5f;
    float mLowerBodyRotRate = 0.2f, mLowerBodyTransRate = 0.1f, mLowerBodySyncRate = 0.3f;
    float mHeadLookAtRate = 0.5f, mUpperBodyLookAtRate = 0.01f, mLowerBodyLookAtRate = 0.01f;
    float mWaistHeightLimit = 30.0f;
    Entry mEntry[kEntries];
    // Right and left rotation blends, right up, down, front, back, left up, down, front, back.
    float mCollar[10] = {0.5f, 0.5f, 1.0f, 0.3f, 0.5f, 0.5f, 1.0f, 0.3f, 0.5f, 0.5f};
    // Upper, spine 0-4.
    float mSpine[6] = {0.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f};

private:
    void takeFields(const rFullbodyIKSetting& other);
    std::string mError;
};
