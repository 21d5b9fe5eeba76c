/*
 * Tests the rules for holding the clipboard, the storage of blocks and the text helpers. All tests
 * share one process-wide clipboard, so each must leave it closed, and none may count on finding it
 * empty.
 */
#include "os/window/clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "os/file/file.h"

namespace {

TEST(ClipboardTest, ChangesNeedTheClipboardOpen) {
    const void* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(os::setClipboardData(os::kClipboardText, "x", 2));
    EXPECT_EQ(os::getLastError(), os::kErrorClipboardNotOpen);
    EXPECT_FALSE(os::emptyClipboard());
    EXPECT_FALSE(os::getClipboardData(os::kClipboardText, &data, &size));
    EXPECT_FALSE(os::closeClipboard());
}

TEST(ClipboardTest, BlocksAreKeptPerFormatUntilEmptied) {
    ASSERT_TRUE(os::openClipboard());
    // Closing does not remove blocks, so those left by an earlier test are cleared here.
    ASSERT_TRUE(os::emptyClipboard());
    EXPECT_TRUE(os::setClipboardData(os::kClipboardText, "abc", 4));
    EXPECT_TRUE(os::setClipboardData(7, "\x01\x02", 2));
    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(os::getClipboardData(7, &data, &size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(static_cast<const uint8_t*>(data)[1], 2);
    ASSERT_TRUE(os::getClipboardData(os::kClipboardText, &data, &size));
    EXPECT_STREQ(static_cast<const char*>(data), "abc");
    EXPECT_TRUE(os::emptyClipboard());
    EXPECT_FALSE(os::getClipboardData(7, &data, &size));
    EXPECT_TRUE(os::closeClipboard());
}

TEST(ClipboardTest, OneThreadHoldsItAtATime) {
    ASSERT_TRUE(os::openClipboard());
    ASSERT_TRUE(os::openClipboard());  // the holder may open again
    // Starts as true so that the false checked below must come from the other thread's attempt.
    bool otherOpened = true;
    std::thread([&] { otherOpened = os::openClipboard(); }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_TRUE(os::closeClipboard());
    // Two opens and one close leave a count of 1, which must still keep other threads out.
    std::thread([&] { otherOpened = os::openClipboard(); }).join();
    EXPECT_FALSE(otherOpened);  // still held once
    EXPECT_TRUE(os::closeClipboard());
    std::thread([&] {
        otherOpened = os::openClipboard();
        // The hold belongs to this thread's id, so it has to close before it ends; the main thread
        // could not do it.
        if (otherOpened) os::closeClipboard();
    }).join();
    EXPECT_TRUE(otherOpened);
}

TEST(ClipboardTest, TextHelpersRoundTrip) {
    ASSERT_TRUE(os::setClipboardText("copied text"));
    std::string text;
    ASSERT_TRUE(os::getClipboardText(&text));
    EXPECT_EQ(text, "copied text");
    // The string still holds the earlier text, so the final check shows that null replaced the
    // stored block and that reading overwrites the result.
    ASSERT_TRUE(os::setClipboardText(nullptr));
    ASSERT_TRUE(os::getClipboardText(&text));
    EXPECT_EQ(text, "");
}

}  // namespace
