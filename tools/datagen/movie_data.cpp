/*
 * Draws numbered test pictures, synthesizes sine tones to go with them and encodes both into three
 * movies, then hands these to the data set with a scene that plays one of them. The three public
 * encoders differ only in length, channel count and tone function; the shared encoder adds one
 * picture and then that picture's share of sound, frame by frame. An empty byte vector stands for
 * a failed encode all the way up to the generator, which stops at the first failure.
 */
#include "tools/datagen/movie_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/host/viewer_area.h"
#include "os/media/media_writer.h"
#include "tools/datagen/host_data.h"

namespace datagen {

namespace {

struct MovieYuv {
    uint8_t y, u, v;
};

// BT.601 limited range of an 8-bit RGB colour.
MovieYuv movieYuv(int r, int g, int b) {
    // The luma weights sum to 219, so white gives 16 + 219 = 235, and a grey gives u = v = 128
    // because the chroma weights cancel. The results already lie within 16 to 240 for 8-bit input;
    // pure blue reaches u = 240 exactly.
    const double y = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    const double u = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double v = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    auto clip = [](double x) { return uint8_t(std::clamp(std::lround(x), 16l, 240l)); };
    return {clip(y), clip(u), clip(v)};
}

// Segments a-g of the digits 0-9 (bit 0 = a, the top, then clockwise, g the middle).
constexpr uint8_t kMovieDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                             0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Whether (x, y) inside a digit cell of w x h lies on one of its lit segments.
bool movieDigitPixel(uint32_t digit, int x, int y, int w, int h) {
    // For the 45 x 120 cells of a 320 x 240 picture the stroke is 7 pixels and the middle bar
    // covers rows 57 to 63. Coordinates are not checked here: a negative x would count as left, so
    // the caller tests the cell bounds first.
    const int t = std::max(2, w / 6);  // stroke
    const int mid = h / 2;
    const uint8_t s = kMovieDigitSegments[digit % 10];
    const bool left = x < t, right = x >= w - t;
    const bool top = y < t, bottom = y >= h - t, middle = y >= mid - t / 2 && y < mid + (t + 1) / 2;
    const bool upper = y < mid, lower = y >= mid;
    return ((s & 0x01) && top) || ((s & 0x02) && right && upper) ||
           ((s & 0x04) && right && lower) || ((s & 0x08) && bottom) ||
           ((s & 0x10) && left && lower) || ((s & 0x20) && left && upper) ||
           ((s & 0x40) && middle);
}

// The tone function is called once per channel and sample and returns a frequency in Hz. It may be
// null only when channels is 0, as the loop then goes on to the next picture before reaching the
// sound.
std::vector<uint8_t> encodeMovie(uint32_t frames, uint32_t channels,
                                 double (*tone)(uint32_t channel, double seconds)) {
    media::WriterSettings settings;
    settings.width = kTestMovieWidth;
    settings.height = kTestMovieHeight;
    settings.frameRate = kTestMovieRate;
    settings.audioChannels = channels;
    settings.videoQuantiser = 3;
    auto writer = media::Writer::create(settings);
    if (!writer) return {};
    const size_t ySize = size_t(kTestMovieWidth) * kTestMovieHeight, cSize = ySize / 4;
    std::vector<uint8_t> y(ySize), u(cSize), v(cSize);
    // 48000 / 30 = 1600 samples per channel for each picture. The division has to come out even,
    // or the sound would drift from the pictures.
    const uint32_t perFrame = 48000 / kTestMovieRate;
    std::vector<int16_t> pcm(size_t(perFrame) * std::max(channels, 1u));
    std::vector<double> phase(std::max(channels, 1u), 0.0);
    for (uint32_t n = 0; n < frames; ++n) {
        drawTestMoviePicture(n, kTestMovieWidth, kTestMovieHeight, y.data(), u.data(), v.data());
        if (!writer->addPicture(y.data(), u.data(), v.data())) return {};
        if (channels == 0) continue;
        for (uint32_t i = 0; i < perFrame; ++i) {
            const double t = double(n * perFrame + i) / 48000.0;
            for (uint32_t c = 0; c < channels; ++c) {
                // The phase runs on across a change of tone, so the sound has no click.
                pcm[size_t(i) * channels + c] =
                    int16_t(std::lround(0.5 * 32767.0 * std::sin(phase[c])));
                // The tone sets the step to the next sample: 440 Hz advances the phase by about
                // 0.058 radians. The wrap at a full turn keeps the phase small without changing
                // the sine.
                phase[c] = std::fmod(phase[c] + 2.0 * M_PI * tone(c, t) / 48000.0, 2.0 * M_PI);
            }
        }
        if (!writer->addAudio(pcm.data(), perFrame)) return {};
    }
    return writer->finish();
}

}  // namespace

void drawTestMoviePicture(uint32_t n, uint32_t width, uint32_t height, uint8_t* y, uint8_t* u,
                          uint8_t* v) {
    // Colour bars at 75%: white, yellow, cyan, green, magenta, red, blue, black.
    static constexpr int kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191},
                                        {0, 191, 0},     {191, 0, 191}, {191, 0, 0},
                                        {0, 0, 191},     {0, 0, 0}};
    const uint32_t cw = width / 2, ch = height / 2;
    // The moving bar: 16 pixels wide, 4 pixels further every picture.
    const uint32_t barX = (n * 4) % width;
    // Three digits in a black box in the middle.
    const int digitW = int(width) / 7, digitH = int(height) / 2;
    // At 320 x 240 the digits are 45 x 120 with gaps of 11, so the box is 179 x 142 with its
    // corner at (70, 49), and a new digit starts every 56 pixels.
    const int gap = digitW / 4;
    const int boxW = 3 * digitW + 4 * gap, boxH = digitH + 2 * gap;
    const int boxX = (int(width) - boxW) / 2, boxY = (int(height) - boxH) / 2;
    const uint32_t digits[3] = {(n / 100) % 10, (n / 10) % 10, n % 10};
    auto colourAt = [&](int x, int yy) -> MovieYuv {
        if (x >= boxX && x < boxX + boxW && yy >= boxY && yy < boxY + boxH) {
            const int dx = x - boxX - gap, dy = yy - boxY - gap;
            for (int d = 0; d < 3; ++d) {
                const int cx = dx - d * (digitW + gap);
                if (cx >= 0 && cx < digitW && dy >= 0 && dy < digitH &&
                    movieDigitPixel(digits[d], cx, dy, digitW, digitH))
                    return movieYuv(255, 255, 255);
            }
            return movieYuv(0, 0, 0);
        }
        // The unsigned subtraction tests both ends at once, because a pixel left of the bar wraps
        // to a huge value. The bar is cut off at the right edge: at n = 79 it starts at 316 and
        // shows 4 pixels.
        if (uint32_t(x) - barX < 16u) return movieYuv(32, 32, 32);
        const int* c = kBars[size_t(x) * 8 / width];
        return movieYuv(c[0], c[1], c[2]);
    };
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t x = 0; x < width; ++x) y[r * width + x] = colourAt(int(x), int(r)).y;
    for (uint32_t r = 0; r < ch; ++r)
        for (uint32_t x = 0; x < cw; ++x) {
            // Chroma comes from the top left pixel of each 2 x 2 block, not from an average.
            const MovieYuv c = colourAt(int(2 * x), int(2 * r));
            u[r * cw + x] = c.u;
            v[r * cw + x] = c.v;
        }
}

std::vector<uint8_t> encodeTestMovie() {
    // The whole second picks the tone, so t = 2.5 gives entry 2, 880 Hz. The limit keeps the index
    // inside the table.
    return encodeMovie(kTestMovieSeconds * kTestMovieRate, 2, [](uint32_t, double t) {
        return kTestMovieTones[std::min<uint32_t>(uint32_t(t), kTestMovieSeconds - 1)];
    });
}

std::vector<uint8_t> encodeSixChannelMovie() {
    return encodeMovie(kTestMovieRate, 6, [](uint32_t c, double) { return kSixChannelTones[c]; });
}

std::vector<uint8_t> encodeSilentMovie() { return encodeMovie(kTestMovieRate, 0, nullptr); }

// The two resource paths carry no extension and must keep matching the movie and render target
// files that generateMovieData writes.
std::string viewerMovieScene() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<class name=\"Viewer Movie\" type=\"uMovie\">\r\n"
           "\t<u32 name=\"mDrawMode\" value=\"1\"/>\r\n"
           "\t<u32 name=\"mDrawView\" value=\"1\"/>\r\n"
           "\t<bool name=\"mLoop\" value=\"true\"/>\r\n"
           "\t<custom name=\"Movie\" ctype=\"resource\" rtype=\"rMovie\" path=\"movie\\test\"/>\r\n"
           "\t<custom name=\"mpRenderTarget\" ctype=\"resource\" rtype=\"rRenderTargetTexture\" "
           "path=\"scene\\viewer_movie\"/>\r\n"
           "</class>\r\n";
}

bool generateMovieData(DataSet& set) {
    struct Movie {
        const char* path;
        std::vector<uint8_t> (*encode)();
    };
    for (const Movie& m : {Movie{"nativePC\\movie\\test.wmv", &encodeTestMovie},
                           Movie{"nativePC\\movie\\six_channel.wmv", &encodeSixChannelMovie},
                           Movie{"nativePC\\movie\\silent.wmv", &encodeSilentMovie}}) {
        const std::vector<uint8_t> bytes = m.encode();
        // An empty result is the encoders' only sign of failure, so it is caught before anything
        // is written under this path.
        if (bytes.empty()) return set.fail(std::string("cannot encode ") + m.path);
        if (!set.write(m.path, bytes)) return false;
    }
    const std::string scene = viewerMovieScene();
    return set.write(std::string("nativePC\\") + aViewer::kMovieScenePath, scene.data(), scene.size()) &&
           set.write("nativePC\\scene\\viewer_movie.rtex",
                     buildRenderTargetFile(kTestMovieWidth, kTestMovieHeight));
}

}  // namespace datagen
