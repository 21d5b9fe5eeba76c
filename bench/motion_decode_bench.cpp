// Key-frame decoding on the motion slots' path: 200 figures play a walk-like motion of 20
// rotation tracks forward, one frame an iteration, each figure at its own phase. "Packed" samples
// the tracks through the cursors from keys packed as types 7, 14 and 15 (4 to 6 bytes a key);
// "Floats" samples the same poses from the keys decoded ahead into four floats each, blended with
// Eigen. The target: packed within 1.5x of floats. The counter "keys_per_track_frame" is the
// largest number of keys one cursor stepped over in one frame (forward play: at most 1).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/model/key_frame.h"
#include "tools/datagen/motion_data.h"

namespace {

constexpr uint32_t kFigures = 200;
constexpr uint32_t kTracks = 20;
constexpr uint32_t kFrames = 241;  // frames 0-240
constexpr uint32_t kStep = 2;      // a key every other frame

// One figure's packed tracks in one image (track records, ranges, keys) and the same keys decoded.
struct BenchFigure {
    std::vector<uint8_t> image;
    std::vector<MotionTrackCursor> cursors;
    struct FloatTrack {
        std::vector<Eigen::Vector4f> keys;
        std::vector<float> starts;  // start frame of each key
    };
    std::vector<FloatTrack> floats;
    std::vector<uint32_t> floatKey;  // the float path's cursor: current key per track
};

std::vector<BenchFigure> buildFigures() {
    std::mt19937 rng(90);
    std::uniform_real_distribution<float> amp(0.1f, 0.6f), ph(0.0f, 6.28f);
    std::vector<BenchFigure> figures(kFigures);
    for (BenchFigure& fig : figures) {
        std::vector<uint8_t>& img = fig.image;
        img.assign(kTracks * 36, 0);
        std::vector<size_t> trackAt(kTracks);
        for (uint32_t t = 0; t < kTracks; ++t) {
            const uint32_t type = t % 3 == 0 ? 7u : t % 3 == 1 ? 14u : 15u;
            const float a = amp(rng), p = ph(rng);
            std::vector<datagen::MotionKeyValue> keys;
            for (uint32_t f = 0; f < kFrames; f += kStep) {
                const float angle = a * std::sin(6.2831853f * float(f) / 60.0f + p);
                datagen::MotionKeyValue k;
                k.value = {std::sin(angle * 0.5f) * 0.8f, std::sin(angle * 0.5f) * 0.6f, 0.05f, std::cos(angle * 0.5f)};
                k.duration = f + kStep < kFrames ? kStep : 0;
                keys.push_back(k);
            }
            const datagen::MotionRangeBlock range = datagen::fitMotionRange(keys);
            while (img.size() % 4) img.push_back(0);
            const uint32_t rangeAt = uint32_t(img.size());
            img.resize(img.size() + 32);
            std::memcpy(img.data() + rangeAt, range.scale.data(), 16);
            std::memcpy(img.data() + rangeAt + 16, range.offset.data(), 16);
            const uint32_t keyAt = uint32_t(img.size());
            for (const auto& k : keys) {
                const std::vector<uint8_t> bytes = datagen::encodeMotionKey(type, k, range);
                img.insert(img.end(), bytes.begin(), bytes.end());
            }
            MotionTrack track{};
            track.mKeyType = uint8_t(type);
            track.mWeight = 1.0f;
            track.mKeyOffset = keyAt;
            track.mRangeOffset = rangeAt;
            std::memcpy(img.data() + 36 * t, &track, sizeof track);
        }
        img.resize(img.size() + 16, 0);
        const auto* tracks = reinterpret_cast<const MotionTrack*>(img.data());
        fig.cursors.resize(kTracks);
        fig.floats.resize(kTracks);
        fig.floatKey.assign(kTracks, 0);
        for (uint32_t t = 0; t < kTracks; ++t) {
            initMotionTrackCursor(&fig.cursors[t], &tracks[t], img.data());
            // The same keys decoded ahead.
            const uint32_t size = motionKeyTypes[tracks[t].mKeyType].mSize;
            const auto* range = reinterpret_cast<const MotionTrackRange*>(img.data() + tracks[t].mRangeOffset);
            float start = 0.0f;
            for (const uint8_t* k = img.data() + tracks[t].mKeyOffset;; k += size) {
                const JxVector4 v = decodeMotionKey(tracks[t].mKeyType, k, range);
                fig.floats[t].keys.emplace_back(v.x, v.y, v.z, v.w);
                fig.floats[t].starts.push_back(start);
                const float d = motionKeyTypes[tracks[t].mKeyType].getDuration(k);
                if (d == 0.0f) break;
                start += d;
            }
        }
    }
    return figures;
}

const std::vector<BenchFigure>& benchFigures() {
    static std::vector<BenchFigure> figures = buildFigures();
    return figures;
}

void BM_Packed(benchmark::State& state) {
    std::vector<BenchFigure> figures = benchFigures();
    // Cursors re-pointed at this copy's images.
    for (BenchFigure& fig : figures)
        for (uint32_t t = 0; t < kTracks; ++t)
            initMotionTrackCursor(&fig.cursors[t], reinterpret_cast<const MotionTrack*>(fig.image.data()) + t, fig.image.data());
    uint32_t tick = 0;
    float checksum = 0.0f;
    long most = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFigures; ++i) {
            BenchFigure& fig = figures[i];
            const float frame = float((tick + i * 7) % (kFrames - 1)) + 0.5f;
            for (uint32_t t = 0; t < kTracks; ++t) {
                const uint8_t* before = fig.cursors[t].mpKey;
                const JxVector4 q = sampleMotionTrack(&fig.cursors[t], frame);
                // Keys stepped over (the first frame walks to each figure's phase); divided only
                // when it is more than the most so far.
                const long moved = long(fig.cursors[t].mpKey - before);
                const long size = long(motionKeyTypes[fig.cursors[t].mpTrack->mKeyType].mSize);
                if (tick > 0 && moved > most * size) most = moved / size;
                checksum += q.x + q.w;
            }
        }
        ++tick;
        benchmark::DoNotOptimize(checksum);
    }
    state.counters["keys_per_track_frame"] = double(most);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures * kTracks);
}

void BM_Floats(benchmark::State& state) {
    std::vector<BenchFigure> figures = benchFigures();
    uint32_t tick = 0;
    float checksum = 0.0f;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFigures; ++i) {
            BenchFigure& fig = figures[i];
            const float frame = float((tick + i * 7) % (kFrames - 1)) + 0.5f;
            for (uint32_t t = 0; t < kTracks; ++t) {
                const BenchFigure::FloatTrack& track = fig.floats[t];
                uint32_t& k = fig.floatKey[t];
                if (track.starts[k] > frame) k = 0;  // the loop back to the start
                while (k + 1 < track.keys.size() && track.starts[k + 1] <= frame) ++k;
                Eigen::Vector4f q = track.keys[k];
                if (k + 1 < track.keys.size()) {
                    const float u = (frame - track.starts[k]) / (track.starts[k + 1] - track.starts[k]);
                    Eigen::Vector4f b = track.keys[k + 1];
                    if (q.dot(b) < 0.0f) b = -b;
                    q = (q + (b - q) * u).normalized();
                }
                checksum += q.x() + q.w();
            }
        }
        ++tick;
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures * kTracks);
}

BENCHMARK(BM_Packed);
BENCHMARK(BM_Floats);

}  // namespace

BENCHMARK_MAIN();
