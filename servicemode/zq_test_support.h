// Test support of the service-mode framework: callbacks that record the requests made of them and
// an input whose raw word the test sets before each frame.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "servicemode/zq_form.h"
#include "servicemode/zq_window.h"

namespace zq::test {

struct TextCall {
    ZQTestModeTextRequest request;
    std::string text;
};

class RecordingText final : public ZQTestModeRenderText {
public:
    void update(int32_t) override {}
    int32_t execute(const ZQTestModeTextRequest* r) override {
        calls.push_back({*r, r->text ? r->text : ""});
        return 0;
    }
    // The first call drawing `text`; null for none.
    const TextCall* find(const std::string& text) const {
        for (const TextCall& c : calls)
            if (c.text == text) return &c;
        return nullptr;
    }
    std::vector<TextCall> calls;
};

class RecordingSprite final : public ZQTestModeRenderSprite {
public:
    void update(int32_t) override {}
    int32_t execute(const ZQTestModeSpriteRequest* r) override {
        calls.push_back(*r);
        return 0;
    }
    std::vector<ZQTestModeSpriteRequest> calls;
};

class ScriptedInput final : public ZQTestModeInput {
public:
    uint32_t readRaw() override { return raw; }
    uint32_t raw = 0;
};

// A context with the recording callbacks and the scripted input installed; the framework
// settings are reset for each test.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        context = std::make_unique<ZQTestModeContext>();
        context->setRenderText(&text);
        context->setRenderSprite(&sprite);
        context->setInput(&input);
    }
    void TearDown() override {
        context.reset();
        resetSettings();
    }
    // One frame with `raw` held: step, then draw (the recorded calls are of this frame).
    int32_t frame(uint32_t raw = 0) {
        input.raw = raw;
        text.calls.clear();
        sprite.calls.clear();
        const int32_t result = context->step();
        context->draw();
        return result;
    }
    // Presses `raw` for one frame and releases it in the next.
    int32_t press(uint32_t raw) {
        const int32_t result = frame(raw);
        const int32_t after = frame(0);
        return result ? result : after;
    }

    RecordingText text;
    RecordingSprite sprite;
    ScriptedInput input;
    std::unique_ptr<ZQTestModeContext> context;
};

}  // namespace zq::test
