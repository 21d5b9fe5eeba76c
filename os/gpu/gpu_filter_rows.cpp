#include "os/gpu/gpu_filter_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gpu::filter_rows {
namespace {

typedef float F4 __attribute__((vector_size(16)));

constexpr uint32_t kMaxTaps = 32;
// A linear weight this near 0 or 1 is taken as that.
constexpr float kSnap = 1e-4f;

inline F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }

// The texels (index, weight) one pixel reads along one axis, merged by index.
struct Reads {
    int32_t index[kMaxReach];
    float weight[kMaxReach];
    uint32_t n = 0;
    bool full = false;
    void add(int32_t i, float w) {
        if (w == 0.0f) return;
        for (uint32_t k = 0; k < n; ++k)
            if (index[k] == i) {
                weight[k] += w;
                return;
            }
        if (n == kMaxReach) {
            full = true;
            return;
        }
        index[n] = i;
        weight[n] = w;
        ++n;
    }
};

struct AxisRead {
    int32_t size;
    bool linear;
    TextureAddress mode;
};

// The reads of a sample at normalised coordinate c with weight w, as the sampler splits it.
bool addSample(Reads& r, const AxisRead& a, float c, float w) {
    int32_t i;
    float f;
    if (!a.linear) {
        sampler_detail::splitTexel(c * float(a.size), i, f);
        const int32_t t = sampler_detail::addressIndex(i, a.size, a.mode);
        if (t < 0) return false;
        r.add(t, w);
        return true;
    }
    sampler_detail::splitTexel(c * float(a.size) - 0.5f, i, f);
    if (f < kSnap) {
        f = 0.0f;
    } else if (f > 1.0f - kSnap) {
        f = 0.0f;
        ++i;
    }
    const int32_t t0 = sampler_detail::addressIndex(i, a.size, a.mode);
    if (t0 < 0) return false;
    r.add(t0, w * (1.0f - f));
    if (f != 0.0f) {
        const int32_t t1 = sampler_detail::addressIndex(i + 1, a.size, a.mode);
        if (t1 < 0) return false;
        r.add(t1, w * f);
    }
    return true;
}

inline float clampTo(float v, const Range& r) { return r.on ? std::clamp(v, r.lo, r.hi) : v; }

// The reads of every pixel along one axis, each a run of texels first .. first + count - 1.
struct AxisTable {
    std::vector<int32_t> first;
    std::vector<uint32_t> count;
    std::vector<float> weight;  // stride a pixel
    uint32_t stride = kMaxReach;
    int32_t lo = 0, hi = -1;    // texels read
    bool unit = true;           // every pixel reads one texel with weight 1
    // Pixels ua .. ub - 1 read the same weights at texels from their own index plus shift on.
    uint32_t ua = 0, ub = 0;
    int32_t shift = 0;
    // Pixels pa .. pb - 1 (a whole number of periods) read at most two texels each, the weights
    // repeating every `period` pixels and the texels moving on one each period (a magnified
    // read).
    uint32_t pa = 0, pb = 0, period = 0;
    // Every pixel as two texels from pairAt (relative to lo) with their weights side by side,
    // when none reads more than two and the texels read are at least two.
    bool pairs = false;
    std::vector<int32_t> pairAt;
    std::vector<F4> pairW;
};

void buildPairs(AxisTable& t, uint32_t n) {
    t.pairs = t.hi > t.lo;
    for (uint32_t i = 0; i < n && t.pairs; ++i) t.pairs = t.count[i] <= 2;
    if (!t.pairs) return;
    t.pairAt.resize(n);
    t.pairW.resize(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
        const float* w = t.weight.data() + size_t(i) * t.stride;
        float w0 = w[0], w1 = t.count[i] == 2 ? w[1] : 0.0f;
        int32_t at = t.first[i] - t.lo;
        if (t.count[i] == 1 && t.first[i] == t.hi) {  // the second texel before the first
            at -= 1;
            w1 = w0;
            w0 = 0.0f;
        }
        t.pairAt[i] = at;
        t.pairW[size_t(i) * 2] = F4{w0, w0, w0, w0};
        t.pairW[size_t(i) * 2 + 1] = F4{w1, w1, w1, w1};
    }
}

// The longest run around the middle that repeats with a period of 2, 4 or 8 pixels.
void findPeriodic(AxisTable& t, uint32_t n) {
    t.pa = t.pb = t.period = 0;
    for (uint32_t p : {2u, 4u, 8u}) {
        if (n < 4 * p) continue;
        const uint32_t m = (n / 2) / p * p;
        auto same = [&](uint32_t i, uint32_t j) {  // pixel j one period after i
            if (t.count[i] > 2 || t.count[j] != t.count[i] || t.first[j] - t.first[i] != 1) return false;
            const float* a = t.weight.data() + size_t(i) * t.stride;
            const float* b = t.weight.data() + size_t(j) * t.stride;
            for (uint32_t k = 0; k < t.count[i]; ++k)
                if (std::fabs(a[k] - b[k]) > 1e-4f) return false;
            return true;
        };
        auto period = [&](uint32_t g) {  // the period from g equals the one after it
            for (uint32_t j = 0; j < p; ++j)
                if (!same(g + j, g + p + j)) return false;
            return true;
        };
        if (!period(m)) continue;
        uint32_t a = m, b = m + 2 * p;
        while (a >= p && period(a - p)) a -= p;
        while (b + p <= n && period(b - p)) b += p;
        t.pa = a;
        t.pb = b;
        t.period = p;
        t.ua = t.ub = 0;  // the periodic run takes the place of a shorter even one
        return;
    }
}

// The longest run of pixels around the middle one that read its weights shifted along.
void findUniform(AxisTable& t, uint32_t n) {
    t.ua = t.ub = 0;
    if (n < 8) return;
    const uint32_t m = n / 2;
    const float* ref = t.weight.data() + size_t(m) * t.stride;
    const int32_t shift = t.first[m] - int32_t(m);
    // Equal within float rounding of the coordinates (the pixels of the run then take the middle
    // one's weights, a difference far below a step of 8-bit output).
    auto same = [&](uint32_t i) {
        if (t.count[i] != t.count[m] || t.first[i] - int32_t(i) != shift) return false;
        const float* w = t.weight.data() + size_t(i) * t.stride;
        for (uint32_t k = 0; k < t.count[m]; ++k)
            if (std::fabs(w[k] - ref[k]) > 1e-4f) return false;
        return true;
    };
    uint32_t a = m, b = m + 1;
    while (a > 0 && same(a - 1)) --a;
    while (b < n && same(b)) ++b;
    t.ua = a;
    t.ub = b;
    t.shift = shift;
}

// Fills t for n pixels at coordinates c0 + step x i along an axis, the taps' offsets `offset`
// (one per tap) added and clamped. False when some pixel reads too far or the border.
bool buildAxis(AxisTable& t, const AxisRead& a, float c0, float step, uint32_t n, const Tap* taps, uint32_t tapCount,
               bool alongU, const Range& clamp) {
    t.first.resize(n);
    t.count.resize(n);
    t.weight.assign(size_t(n) * kMaxReach, 0.0f);
    t.stride = kMaxReach;
    t.lo = a.size;
    t.hi = -1;
    t.unit = true;
    for (uint32_t i = 0; i < n; ++i) {
        const float c = c0 + step * float(i);
        Reads r;
        for (uint32_t k = 0; k < tapCount; ++k) {
            const float off = alongU ? taps[k].du : taps[k].dv;
            if (!addSample(r, a, clampTo(c + off, clamp), taps[k].weight)) return false;
        }
        if (r.full) return false;
        int32_t lo = a.size, hi = -1;
        for (uint32_t k = 0; k < r.n; ++k) lo = std::min(lo, r.index[k]), hi = std::max(hi, r.index[k]);
        if (r.n == 0) lo = hi = 0;
        if (hi - lo + 1 > int32_t(kMaxReach)) return false;
        t.first[i] = lo;
        t.count[i] = uint32_t(hi - lo + 1);
        float* w = t.weight.data() + size_t(i) * kMaxReach;
        for (uint32_t k = 0; k < r.n; ++k) w[r.index[k] - lo] += r.weight[k];
        if (!(r.n == 1 && r.weight[0] == 1.0f)) t.unit = false;
        t.lo = std::min(t.lo, lo);
        t.hi = std::max(t.hi, hi);
    }
    // The weights packed to the widest pixel's count.
    uint32_t widest = 1;
    for (uint32_t i = 0; i < n; ++i) widest = std::max(widest, t.count[i]);
    for (uint32_t i = 1; i < n; ++i)
        std::memmove(t.weight.data() + size_t(i) * widest, t.weight.data() + size_t(i) * kMaxReach,
                     widest * sizeof(float));
    t.stride = widest;
    t.weight.resize(size_t(n) * widest);
    return true;
}

// The column table of the last call on this thread, kept while its inputs repeat (the bands of
// one rectangle share it).
struct ColumnKey {
    const Sampler* sampler;
    int32_t size;
    float c0, step;
    uint32_t n, tapCount;
    bool alongU, linear;
    TextureAddress mode;
    Range clamp;
    Tap taps[kMaxTaps];
    bool operator==(const ColumnKey& o) const {
        if (sampler != o.sampler || size != o.size || c0 != o.c0 || step != o.step || n != o.n ||
            tapCount != o.tapCount || alongU != o.alongU || linear != o.linear || mode != o.mode ||
            clamp.on != o.clamp.on || clamp.lo != o.clamp.lo || clamp.hi != o.clamp.hi)
            return false;
        for (uint32_t k = 0; k < tapCount; ++k)
            if (taps[k].du != o.taps[k].du || taps[k].dv != o.taps[k].dv || taps[k].weight != o.taps[k].weight)
                return false;
        return true;
    }
};

// A few column tables (the programs that read several textures alternate between them).
constexpr uint32_t kKeptTables = 20;

struct Scratch {
    ColumnKey keys[kKeptTables]{};
    bool keyValid[kKeptTables]{};
    AxisTable tables[kKeptTables];
    uint32_t next = 0;
    AxisTable rows;
    std::vector<int32_t> rowIndex;  // texel rows held in `held`
    std::vector<float> held;        // each (columns.hi - columns.lo + 1) float4s
    std::vector<float> mixed;       // one row weighted from the held ones
};

thread_local Scratch tScratch;

// Texel row y's columns lo .. hi as float4 r, g, b, a: bytes (0..255) from plain texels,
// sampler values (0..1) otherwise.
void readRow(const Sampler* s, const uint8_t* bits, size_t pitch, bool xrgb, bool tenBit, int32_t y, int32_t lo,
             int32_t hi, const float* size, float* out) {
    const uint32_t n = uint32_t(hi - lo + 1);
    if (bits && tenBit) {
        // As the sampler reads them: each colour field / 1023, alpha / 3.
        const uint8_t* p = bits + size_t(y) * pitch + size_t(lo) * 4;
#if defined(__SSE2__)
        // Each field masked in place, alpha shifted down, and scaled to 0..1.
        const __m128i fields = _mm_setr_epi32(1023, 1023 << 10, 1023 << 20, 0);
        const __m128i alphaLane = _mm_setr_epi32(0, 0, 0, -1);
        const __m128 unit = _mm_setr_ps(1.0f / 1023.0f, 1.0f / (1023.0f * 1024.0f), 1.0f / (1023.0f * 1048576.0f),
                                        1.0f / 3.0f);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, p + i * 4, 4);
            const __m128i w = _mm_set1_epi32(int32_t(v));
            const __m128i q = _mm_or_si128(_mm_and_si128(w, fields), _mm_and_si128(_mm_srli_epi32(w, 30), alphaLane));
            _mm_storeu_ps(out + i * 4, _mm_mul_ps(_mm_cvtepi32_ps(q), unit));
        }
#else
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, p + i * 4, 4);
            out[i * 4 + 0] = float(v & 1023) / 1023.0f;
            out[i * 4 + 1] = float((v >> 10) & 1023) / 1023.0f;
            out[i * 4 + 2] = float((v >> 20) & 1023) / 1023.0f;
            out[i * 4 + 3] = float(v >> 30) / 3.0f;
        }
#endif
        return;
    }
    if (bits) {
        const uint8_t* p = bits + size_t(y) * pitch + size_t(lo) * 4;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i alphaOne = _mm_set1_epi32(xrgb ? int32_t(0xFF000000u) : 0);
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4)), alphaOne);
            const __m128i lo16 = _mm_unpacklo_epi8(v, zero), hi16 = _mm_unpackhi_epi8(v, zero);
            const __m128i px[4] = {_mm_unpacklo_epi16(lo16, zero), _mm_unpackhi_epi16(lo16, zero),
                                   _mm_unpacklo_epi16(hi16, zero), _mm_unpackhi_epi16(hi16, zero)};
            for (int k = 0; k < 4; ++k)
                _mm_storeu_ps(out + (i + k) * 4, _mm_cvtepi32_ps(_mm_shuffle_epi32(px[k], _MM_SHUFFLE(3, 0, 1, 2))));
        }
        for (; i < n; ++i) {
            const uint8_t* t = p + i * 4;
            out[i * 4 + 0] = float(t[2]);
            out[i * 4 + 1] = float(t[1]);
            out[i * 4 + 2] = float(t[0]);
            out[i * 4 + 3] = xrgb ? 255.0f : float(t[3]);
        }
#else
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* t = p + i * 4;
            out[i * 4 + 0] = float(t[2]);
            out[i * 4 + 1] = float(t[1]);
            out[i * 4 + 2] = float(t[0]);
            out[i * 4 + 3] = xrgb ? 255.0f : float(t[3]);
        }
#endif
        return;
    }
    const float w = size[0], h = size[1];
    s->sampleRow2D((float(lo) + 0.5f) / w, (float(y) + 0.5f) / h, 1.0f / w, 0.0f, n,
                   reinterpret_cast<float (*)[4]>(out));
}

}  // namespace

bool sampleRect(const Sampler* s, const PixelRect& rect, uint32_t varying, std::span<const Tap> taps, Range clampU,
                Range clampV, float (*out)[4], RowStore* store, const float* thresholdAdd) {
    const uint32_t width = uint32_t(rect.x1 - rect.x0), height = uint32_t(rect.y1 - rect.y0);
    if (!s || !s->isBound()) {
        for (size_t i = 0; i < size_t(width) * height; ++i) out[i][0] = out[i][1] = out[i][2] = 0.0f, out[i][3] = 1.0f;
        return true;
    }
    if (taps.empty() || taps.size() > kMaxTaps || width == 0 || height == 0) return false;
    if (rect.ddy[varying][0] != 0.0f || rect.ddx[varying][1] != 0.0f) return false;
    bool alongU = true, alongV = true;
    for (const Tap& t : taps) {
        if (t.dv != 0.0f) alongU = false;
        if (t.du != 0.0f) alongV = false;
    }
    if (!alongU && !alongV) return false;
    const Sampler::Levels levels = s->levelsAt(0.0f);
    if (levels.level != 0 || levels.nextWeight != 0.0f || s->levelCount() == 0) return false;
    const float* size = s->levelSize();
    const AxisRead ax{int32_t(size[0]), levels.linear, s->state().addressU};
    const AxisRead ay{int32_t(size[1]), levels.linear, s->state().addressV};
    if (ax.size <= 0 || ay.size <= 0) return false;
    // The axis without the taps reads once, with weight 1.
    const Tap merged{0.0f, 0.0f, 1.0f};
    const bool tapsOnU = alongU && !(alongV && taps.size() == 1);

    Scratch& sc = tScratch;
    ColumnKey key{};
    key.sampler = s;
    key.size = ax.size;
    key.c0 = rect.at[varying][0];
    key.step = rect.ddx[varying][0];
    key.n = width;
    key.alongU = tapsOnU;
    key.linear = ax.linear;
    key.mode = ax.mode;
    key.clamp = clampU;
    key.tapCount = tapsOnU ? uint32_t(taps.size()) : 1;
    if (tapsOnU)
        std::copy(taps.begin(), taps.end(), key.taps);
    else
        key.taps[0] = merged;
    uint32_t slot = kKeptTables;
    for (uint32_t k = 0; k < kKeptTables; ++k)
        if (sc.keyValid[k] && sc.keys[k] == key) slot = k;
    if (slot == kKeptTables) {
        slot = sc.next;
        sc.next = (sc.next + 1) % kKeptTables;
        sc.keyValid[slot] = false;
        if (!buildAxis(sc.tables[slot], ax, key.c0, key.step, width, key.taps, key.tapCount, true, clampU))
            return false;
        findUniform(sc.tables[slot], width);
        if (sc.tables[slot].ub - sc.tables[slot].ua < width / 2) findPeriodic(sc.tables[slot], width);
        else sc.tables[slot].period = 0;
        buildPairs(sc.tables[slot], width);
        sc.keys[slot] = key;
        sc.keyValid[slot] = true;
    }
    if (!buildAxis(sc.rows, ay, rect.at[varying][1], rect.ddy[varying][1], height, tapsOnU ? &merged : taps.data(),
                   tapsOnU ? 1 : uint32_t(taps.size()), false, clampV))
        return false;

    size_t pitch = 0;
    bool xrgb = false, tenBit = false;
    const uint8_t* bits = s->plainArgbLevel0(&pitch, &xrgb);
    const float scale = bits ? 1.0f / 255.0f : 1.0f;
    if (!bits) {
        bits = s->plainA2B10G10R10Level0(&pitch);
        tenBit = bits != nullptr;
    }
    const AxisTable& cols = sc.tables[slot];
    const int32_t lo = cols.lo, hi = cols.hi;
    const uint32_t span = uint32_t(hi - lo + 1);
    // Every texel row read, once.
    sc.rowIndex.clear();
    for (uint32_t j = 0; j < height; ++j)
        for (uint32_t k = 0; k < sc.rows.count[j]; ++k)
            if (sc.rows.weight[size_t(j) * sc.rows.stride + k] != 0.0f) sc.rowIndex.push_back(sc.rows.first[j] + int32_t(k));
    std::sort(sc.rowIndex.begin(), sc.rowIndex.end());
    sc.rowIndex.erase(std::unique(sc.rowIndex.begin(), sc.rowIndex.end()), sc.rowIndex.end());
    if (store) {
        // Whole rows kept for the caller's next calls.
        if (store->sampler != s || store->slot.size() != size_t(ay.size)) {
            store->reset();
            store->sampler = s;
            store->slot.assign(size_t(ay.size), -1);
        }
        const size_t rowFloats = size_t(ax.size) * 4;
        for (const int32_t y : sc.rowIndex) {
            if (store->slot[size_t(y)] >= 0) continue;
            store->slot[size_t(y)] = int32_t(store->data.size() / rowFloats);
            store->data.resize(store->data.size() + rowFloats);
            readRow(s, bits, pitch, xrgb, tenBit, y, 0, ax.size - 1, size, store->data.data() + store->data.size() - rowFloats);
        }
    } else {
        sc.held.resize(sc.rowIndex.size() * span * 4);
        for (size_t r = 0; r < sc.rowIndex.size(); ++r)
            readRow(s, bits, pitch, xrgb, tenBit, sc.rowIndex[r], lo, hi, size, sc.held.data() + r * span * 4);
    }
    auto heldRow = [&](int32_t y) -> const float* {
        if (store) return store->data.data() + size_t(store->slot[size_t(y)]) * size_t(ax.size) * 4 + size_t(lo) * 4;
        const size_t r = size_t(std::lower_bound(sc.rowIndex.begin(), sc.rowIndex.end(), y) - sc.rowIndex.begin());
        return sc.held.data() + r * span * 4;
    };
    sc.mixed.resize(size_t(span) * 4);
    // Each pixel's sum stored, or with a threshold its part above it added to what is there.
    const bool adding = thresholdAdd != nullptr;
    const F4 above = adding ? F4{*thresholdAdd, *thresholdAdd, *thresholdAdd, *thresholdAdd} : F4{};
    const F4 none = {0.0f, 0.0f, 0.0f, 0.0f};
    auto emit = [&](float* dst, F4 v) {
        if (!adding) {
            store4(dst, v);
            return;
        }
        v -= above;
        v = v > none ? v : none;
        store4(dst, load4(dst) + v);
    };
    const F4 scale4 = {scale, scale, scale, scale};
    // Pixel x reading texel lo + x alone with weight 1 (a read of the columns one to one): rows
    // mixed from several texel rows are then written straight into the output.
    bool identity = cols.unit && !adding && span == width;
    for (uint32_t x = 0; x < width && identity; ++x) identity = cols.first[x] == lo + int32_t(x);
    for (uint32_t j = 0; j < height; ++j) {
        const float* rw = sc.rows.weight.data() + size_t(j) * sc.rows.stride;
        const uint32_t rn = sc.rows.count[j];
        if (cols.pairs && cols.period == 0 && !(cols.ub > cols.ua) && rn == 2 && rw[0] != 0.0f && rw[1] != 0.0f) {
            // Two texel rows and two texel columns a pixel: read straight from both rows.
            const float* r0 = heldRow(sc.rows.first[j]);
            const float* r1 = heldRow(sc.rows.first[j] + 1);
            const F4 a = F4{rw[0], rw[0], rw[0], rw[0]} * scale4, b = F4{rw[1], rw[1], rw[1], rw[1]} * scale4;
            float(*o)[4] = out + size_t(j) * width;
            for (uint32_t x = 0; x < width; ++x) {
                const size_t at = size_t(cols.pairAt[x]) * 4;
                const F4 w0 = cols.pairW[size_t(x) * 2], w1 = cols.pairW[size_t(x) * 2 + 1];
                const F4 top = load4(r0 + at) * w0 + load4(r0 + at + 4) * w1;
                const F4 bottom = load4(r1 + at) * w0 + load4(r1 + at + 4) * w1;
                emit(o[x], top * a + bottom * b);
            }
            continue;
        }
        const float* src;
        if (rn == 1 && rw[0] == 1.0f) {
            src = heldRow(sc.rows.first[j]);
        } else {
            float* m = sc.mixed.data();
            const float* rows[kMaxReach];
            F4 weights[kMaxReach];
            uint32_t used = 0;
            for (uint32_t k = 0; k < rn; ++k) {
                if (rw[k] == 0.0f) continue;
                rows[used] = heldRow(sc.rows.first[j] + int32_t(k));
                weights[used] = F4{rw[k], rw[k], rw[k], rw[k]};
                ++used;
            }
            if (identity) {
                // The sums scaled and stored as the unit read below would copy them.
                float(*o)[4] = out + size_t(j) * width;
                uint32_t c = 0;
                for (; c + 2 <= span; c += 2) {
                    F4 a = {0.0f, 0.0f, 0.0f, 0.0f}, b = a;
                    for (uint32_t k = 0; k < used; ++k) {
                        a += load4(rows[k] + c * 4) * weights[k];
                        b += load4(rows[k] + c * 4 + 4) * weights[k];
                    }
                    store4(o[c], a * scale4);
                    store4(o[c + 1], b * scale4);
                }
                for (; c < span; ++c) {
                    F4 a = {0.0f, 0.0f, 0.0f, 0.0f};
                    for (uint32_t k = 0; k < used; ++k) a += load4(rows[k] + c * 4) * weights[k];
                    store4(o[c], a * scale4);
                }
                continue;
            }
            // Each column summed over the rows in registers, two columns at a time.
            uint32_t c = 0;
            for (; c + 2 <= span; c += 2) {
                F4 a = {0.0f, 0.0f, 0.0f, 0.0f}, b = a;
                for (uint32_t k = 0; k < used; ++k) {
                    a += load4(rows[k] + c * 4) * weights[k];
                    b += load4(rows[k] + c * 4 + 4) * weights[k];
                }
                store4(m + c * 4, a);
                store4(m + c * 4 + 4, b);
            }
            for (; c < span; ++c) {
                F4 a = {0.0f, 0.0f, 0.0f, 0.0f};
                for (uint32_t k = 0; k < used; ++k) a += load4(rows[k] + c * 4) * weights[k];
                store4(m + c * 4, a);
            }
            src = m;
        }
        float(*o)[4] = out + size_t(j) * width;
        if (cols.unit) {
            for (uint32_t x = 0; x < width; ++x)
                emit(o[x], load4(src + size_t(cols.first[x] - lo) * 4) * scale4);
            continue;
        }
        if (cols.ub > cols.ua) {
            // The run of equal weights a weight at a time along the row.
            const float* w = cols.weight.data() + size_t(cols.ua) * cols.stride;
            const uint32_t taps = cols.count[cols.ua];
            const float* t = src + size_t(int32_t(cols.ua) + cols.shift - lo) * 4;
            float* dst = o[cols.ua];
            const uint32_t run = cols.ub - cols.ua;
            F4 weights[kMaxReach];
            uint32_t offsets[kMaxReach], used = 0;
            for (uint32_t k = 0; k < taps; ++k) {
                if (w[k] == 0.0f) continue;
                weights[used] = F4{w[k] * scale, w[k] * scale, w[k] * scale, w[k] * scale};
                offsets[used++] = k * 4;
            }
            uint32_t x = 0;
            for (; x + 2 <= run; x += 2) {
                F4 a = {0.0f, 0.0f, 0.0f, 0.0f}, b = a;
                const float* tx = t + x * 4;
                for (uint32_t k = 0; k < used; ++k) {
                    a += load4(tx + offsets[k]) * weights[k];
                    b += load4(tx + offsets[k] + 4) * weights[k];
                }
                emit(dst + x * 4, a);
                emit(dst + x * 4 + 4, b);
            }
            for (; x < run; ++x) {
                F4 a = {0.0f, 0.0f, 0.0f, 0.0f};
                for (uint32_t k = 0; k < used; ++k) a += load4(t + x * 4 + offsets[k]) * weights[k];
                emit(dst + x * 4, a);
            }
        }
        const bool periodic = cols.period != 0 && !(cols.ub > cols.ua);
        if (periodic) {
            // A period's weights and texels held, the periods one texel apart.
            const uint32_t p = cols.period;
            F4 w0[8], w1[8];
            const float* t0[8];
            for (uint32_t j = 0; j < p; ++j) {
                const uint32_t x = cols.pa + j;
                const float* w = cols.weight.data() + size_t(x) * cols.stride;
                w0[j] = F4{w[0], w[0], w[0], w[0]} * scale4;
                const float second = cols.count[x] == 2 ? w[1] : 0.0f;
                w1[j] = F4{second, second, second, second} * scale4;
                t0[j] = src + size_t(cols.first[x] - lo) * 4;
            }
            const uint32_t groups = (cols.pb - cols.pa) / p;
            float* dst = o[cols.pa];
            if (!adding && p == 2) {
                // A magnification by two (the commonest): both pixels of a period at once.
                const F4 a0 = w0[0], a1 = w1[0], b0 = w0[1], b1 = w1[1];
                const float *ta = t0[0], *tb = t0[1];
                for (uint32_t g = 0; g < groups; ++g) {
                    const float* x = ta + size_t(g) * 4;
                    const float* y = tb + size_t(g) * 4;
                    store4(dst + size_t(g) * 8, load4(x) * a0 + load4(x + 4) * a1);
                    store4(dst + size_t(g) * 8 + 4, load4(y) * b0 + load4(y + 4) * b1);
                }
            } else if (!adding) {
                for (uint32_t g = 0; g < groups; ++g)
                    for (uint32_t j = 0; j < p; ++j) {
                        const float* t = t0[j] + size_t(g) * 4;
                        store4(dst + (size_t(g) * p + j) * 4, load4(t) * w0[j] + load4(t + 4) * w1[j]);
                    }
            } else {
                for (uint32_t g = 0; g < groups; ++g)
                    for (uint32_t j = 0; j < p; ++j) {
                        const float* t = t0[j] + size_t(g) * 4;
                        emit(dst + (size_t(g) * p + j) * 4, load4(t) * w0[j] + load4(t + 4) * w1[j]);
                    }
            }
        }
        if (cols.pairs) {
            // Branch-free two-texel reads outside the runs.
            const uint32_t skipA = periodic ? cols.pa : cols.ua, skipB = periodic ? cols.pb : cols.ub;
            for (uint32_t x = 0; x < width; ++x) {
                if (x == skipA && skipB > skipA) x = skipB;
                if (x >= width) break;
                const float* t = src + size_t(cols.pairAt[x]) * 4;
                emit(o[x], (load4(t) * cols.pairW[size_t(x) * 2] + load4(t + 4) * cols.pairW[size_t(x) * 2 + 1]) *
                                 scale4);
            }
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            if (x == cols.ua && cols.ub > cols.ua) {
                x = cols.ub - 1;
                continue;
            }
            if (periodic && x == cols.pa) {
                x = cols.pb - 1;
                continue;
            }
            const float* w = cols.weight.data() + size_t(x) * cols.stride;
            const float* t = src + size_t(cols.first[x] - lo) * 4;
            if (cols.count[x] <= 2) {
                // The plain linear read: one or two texels.
                const F4 w0 = {w[0], w[0], w[0], w[0]};
                F4 acc = load4(t) * w0;
                if (cols.count[x] == 2) acc += load4(t + 4) * F4{w[1], w[1], w[1], w[1]};
                emit(o[x], acc * scale4);
                continue;
            }
            F4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
            for (uint32_t k = 0; k < cols.count[x]; ++k) {
                const F4 wk = {w[k], w[k], w[k], w[k]};
                acc += load4(t + k * 4) * wk;
            }
            emit(o[x], acc * scale4);
        }
    }
    return true;
}

}  // namespace gpu::filter_rows
