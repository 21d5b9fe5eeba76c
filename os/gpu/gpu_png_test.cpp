// PNG read-back: what writePng writes, readPng answers pixel for pixel.
#include "os/gpu/gpu_png.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"

namespace {

TEST(Png, ReadGivesBackWhatWasWritten) {
    os::test::TempDir dir;
    std::vector<gpu::Rgba8> pixels(5 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = gpu::Rgba8{uint8_t(i * 17), uint8_t(255 - i), uint8_t(i * 3), uint8_t(i * 16 + 15)};
    const std::string path = dir.native("image.png");
    ASSERT_TRUE(gpu::writePng(path, 5, 3, pixels.data(), 5));
    std::vector<gpu::Rgba8> read;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gpu::readPng(path, read, &w, &h));
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
    EXPECT_TRUE(read == pixels);
}

// A file being written is never seen half-made: a reader that finds the file reads a whole
// image, the earlier one or the new one, and nothing is left beside it.
TEST(Png, AFileIsWholeWheneverItExists) {
    os::test::TempDir dir;
    const std::string path = dir.native("shot.png");
    std::vector<gpu::Rgba8> pixels(640 * 480);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = gpu::Rgba8{uint8_t(i * 7), uint8_t(i >> 3), uint8_t(i * 13), 255};
    std::atomic<bool> done{false};
    uint32_t found = 0, broken = 0;
    std::thread reader([&] {
        std::vector<gpu::Rgba8> read;
        while (!done.load()) {
            if (!std::filesystem::exists(path)) continue;
            ++found;
            broken += !gpu::readPng(path, read, nullptr, nullptr) || read != pixels;
        }
    });
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(gpu::writePng(path, 640, 480, pixels.data(), 640));
    done = true;
    reader.join();
    EXPECT_EQ(broken, 0u) << "of " << found;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Png, ReadingWhatIsNoPngFailsWithAMessage) {
    os::test::TempDir dir;
    dir.write("text.png", "not an image");
    for (const char* name : {"text.png", "missing.png"}) {
        std::vector<gpu::Rgba8> read(4);
        std::string error;
        EXPECT_FALSE(gpu::readPng(dir.native(name), read, nullptr, nullptr, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

}  // namespace
