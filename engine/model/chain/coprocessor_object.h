// CoprocessorObject: the job object a chain unit embeds and publishes. It holds a behaviour
// word (4 after construction; the chain unit sets 1), a size word (0) and cleared work, stage
// and buffer records; it owns nothing, so destroying it frees nothing of its owner's.
// Properties: "mBehavior" (u32) and "mSizeLS" (u32, attribute 0x1).
// Threads: written by its owner only.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"

class CoprocessorObject : public JxObject {
    JX_DECLARE_CLASS(CoprocessorObject)
public:
    static constexpr uint32_t kDefaultBehavior = 4;
    // The work, stage and buffer records: words a job would fill; cleared here.
    static constexpr uint32_t kWorkWords = 8;
    static constexpr uint32_t kStageWords = 8;
    static constexpr uint32_t kBufferWords = 8;

    CoprocessorObject();
    ~CoprocessorObject() override;
    void registerProperties(JxPropertyList* list) override;
    void setBehavior(uint32_t value) { mBehavior = value; }
    uint32_t getBehavior() const { return mBehavior; }

    uint32_t mWork[kWorkWords] = {};
    uint32_t mStage[kStageWords] = {};
    uint32_t mBuffer[kBufferWords] = {};
    uint32_t mBehavior = kDefaultBehavior;
    uint32_t mSizeLS = 0;
};
