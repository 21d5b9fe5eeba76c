/*
 * Evaluates curves stored as a 32-bit header followed by raw keys, each of which begins with its
 * time. A time is first turned into a KeySearch by searchKeys; the lane and colour evaluators then
 * either take the value of one key or blend it with its neighbours. Key values are a base plus a
 * share of a range, and the caller passes in that share. KeyCurveCursor decodes the header once
 * and remembers its last search, so repeated evaluation of one curve costs less. The search relies
 * on ascending times, which checkKeyCurve verifies. The four-point curve is separate and has fixed
 * times and values of its own.
 */
#include "engine/effect/particle_curve.h"

#include <cstring>

#include "engine/collision/geometry/cubic_curve.h"
#include "engine/effect/effect_resource_io.h"

namespace {

constexpr float kAngleUnit = static_cast<float>(2.0 * 3.14159265358979323846 / 4096.0);

uint32_t loadU32(const uint8_t* p) {
    return effect_io::readU32(p, 0);
}

int32_t loadS32(const uint8_t* p) {
    return static_cast<int32_t>(effect_io::readU32(p, 0));
}

uint16_t loadU16(const uint8_t* p) {
    return effect_io::readU16(p, 0);
}

float loadF32(const uint8_t* p) {
    return effect_io::readF32(p, 0);
}

// The index is widened before the multiplication, so a large offset is not cut to 32 bits where
// size_t is wider.
uint32_t keyTime(const uint8_t* keys, uint32_t keySize, uint32_t k) {
    return loadU32(keys + static_cast<size_t>(k) * keySize);
}

// The search upward from key `from` (at least 1) for a time t that lies after key from - 1.
KeySearch scanKeys(uint32_t count, const uint8_t* keys, uint32_t keySize, uint32_t t, uint32_t from) {
    uint32_t previous = keyTime(keys, keySize, from - 1);
    for (uint32_t k = from; k < count; ++k) {
        const uint32_t tk = keyTime(keys, keySize, k);
        // A time exactly on a key needs no blending. Among several keys at that time, the first
        // one reached from the start key is answered.
        if (tk == t) return KeySearch{k, KEY_SEARCH_ON, 0.0f, 0};
        if (tk > t) {
            // tk lies above t and the previous key not above it, so span is at least 1. With keys
            // at 10 and 20 and t = 13 the fraction is 0.3 and fraction8 is 3 * 256 / 10 = 76. The
            // product is formed in 64 bits, because into * 256 can exceed 32.
            const uint32_t span = tk - previous;
            const uint32_t into = t - previous;
            return KeySearch{k - 1, KEY_SEARCH_BETWEEN, static_cast<float>(into) / static_cast<float>(span),
                             static_cast<uint32_t>((static_cast<uint64_t>(into) * 256u) / span)};
        }
        previous = tk;
    }
    // Only reached with keys out of order (refused by checkKeyCurve).
    return KeySearch{count - 1, KEY_SEARCH_AFTER, 0.0f, 0};
}

KeySearch searchKeys(uint32_t count, const uint8_t* keys, uint32_t keySize, bool loop,
                     uint32_t time) {
    const KeySearch before{0, KEY_SEARCH_BEFORE, 0.0f, 0};
    // Also taken with no keys at all. Index 0 is then not a real key, so evaluators have to check
    // the count before they read.
    if (count < 2) return before;
    const uint32_t t0 = keyTime(keys, keySize, 0);
    const uint32_t tL = keyTime(keys, keySize, count - 1);
    uint32_t t = time;
    if (loop) {
        // A loop of no length (all keys at one time) stays on key 0.
        if (t == t0 || t == tL || tL <= t0) return before;
        // Times outside the loop are folded back into it. With keys from 10 to 30, time 45 becomes
        // 10 + 15 = 25, and time 5 becomes 30 - 5 = 25. A whole number of spans past the end comes
        // back to the first key's time.
        const uint32_t span = tL - t0;
        if (t < t0)
            t = tL - ((t0 - t) % span);
        else if (t > tL)
            t = t0 + ((t - tL) % span);
    } else {
        if (t <= t0) return before;
        // Past the end an open curve holds the value of its last key.
        if (t >= tL) return KeySearch{count - 1, KEY_SEARCH_AFTER, 0.0f, 0};
    }
    return scanKeys(count, keys, keySize, t, 1);
}

// next2 may be read only when hasNext2 is true; on an open curve the last segment has no second
// neighbour.
struct Neighbours {
    uint32_t next;
    uint32_t next2;
    bool hasNext2;
};

// Key n-1 of a looped curve stands for key 0.
Neighbours neighbours(uint32_t i, uint32_t n, bool loop) {
    if (!loop) return Neighbours{i + 1, i + 2, i + 2 < n};
    // With n = 4, segment 2 runs from key 2 to key 0 and then on to key 1, while segment 1 runs to
    // key 2 and then key 0. Key 3 itself is never chosen.
    const uint32_t next = i + 2 >= n ? 0 : i + 1;
    const uint32_t next2 = next + 2 < n ? next + 1 : 0;
    return Neighbours{next, next2, true};
}

// Interpolates N float lanes between keys i and its neighbours at fraction x by `kind`;
// `read(k, lanes)` gives the value of key k. False for the kinds that give the default.
template <int N, class Read>
bool interpolateLanes(float out[N], uint32_t i, float x, uint32_t n, bool loop, uint32_t kind,
                      const Read& read) {
    float a[N];
    read(i, a);
    if (kind == KEY_STEP) {
        for (int l = 0; l < N; ++l) out[l] = a[l];
        return true;
    }
    // KEY_STEP is the highest kind known here. A larger one leaves out untouched, and the caller
    // fills in its default.
    if (kind > KEY_STEP) return false;
    const Neighbours nb = neighbours(i, n, loop);
    float b[N];
    read(nb.next, b);
    // Without a second neighbour the Hermite kind falls through to the linear blend below. The
    // slopes are plain value differences, so uneven key times do not change them.
    if (kind == KEY_HERMITE && nb.hasNext2) {
        float c[N];
        read(nb.next2, c);
        for (int l = 0; l < N; ++l) out[l] = hermite(a[l], b[l], b[l] - a[l], c[l] - b[l], x);
        return true;
    }
    if (kind != KEY_CUBIC) {
        for (int l = 0; l < N; ++l) out[l] = (1.0f - x) * a[l] + x * b[l];
        return true;
    }
    float q[4][N];
    float s;
    if (loop) {
        // The key before key 0 is n - 2, since n - 1 stands for key 0 itself.
        read(i == 0 ? n - 2 : i - 1, q[0]);
        read(i, q[1]);
        read(nb.next, q[2]);
        read(nb.next2, q[3]);
        s = 1.0f;
    } else if (n >= 4) {
        // The window is four keys in a row, and s is the place of the segment in it. With six
        // keys, segment 0 uses keys 0 to 3 with s = 0, segment 2 uses 1 to 4 with s = 1, and
        // segment 4 uses 2 to 5 with s = 2.
        uint32_t first;
        if (i == 0) {
            first = 0;
            s = 0.0f;
        } else if (i == n - 2) {
            first = i - 2;
            s = 2.0f;
        } else {
            first = i - 1;
            s = 1.0f;
        }
        for (uint32_t k = 0; k < 4; ++k) read(first + k, q[k]);
    } else {
        // Fewer than four keys: the window keeps to the keys, and the cubic becomes the
        // polynomial through all of them (the missing values continue it).
        read(0, q[0]);
        read(1, q[1]);
        if (n == 3) {
            read(2, q[2]);
            // Continues the parabola through three values: 0, 1, 4 gives 0 - 3 + 12 = 9.
            for (int l = 0; l < N; ++l) q[3][l] = q[0][l] - 3.0f * q[1][l] + 3.0f * q[2][l];
        } else {
            for (int l = 0; l < N; ++l) {
                // Continues the straight line through two values: 0, 1 gives 2 and 3.
                q[2][l] = 2.0f * q[1][l] - q[0][l];
                q[3][l] = 3.0f * q[1][l] - 2.0f * q[0][l];
            }
        }
        // The window begins at key 0 here, so the segment number is its place in the window.
        s = static_cast<float>(i);
    }
    // This amounts to x + s, the distance from the first key of the window in key steps: x = 0.25
    // in a middle segment gives 1.25.
    const float e = 3.0f * (x / 3.0f + s / 3.0f);
    for (int l = 0; l < N; ++l) {
        float coeff[4];
        initCubicCoefficients(coeff, q[0][l], q[1][l], q[2][l], q[3][l]);
        out[l] = evaluateCubic(coeff, e);
    }
    return true;
}

// Evaluates a curve of N float lanes at the key search `s`; the default is 0 in every lane.
template <int N, class KeyValue>
void evalLanesAt(float out[N], const KeySearch& s, uint32_t count, bool loop, uint32_t kind,
                 const uint8_t* keys, uint32_t keySize, const KeyValue& value) {
    // Has to come before any read, as an empty curve still carries index 0 in its search.
    if (count == 0) {
        for (int l = 0; l < N; ++l) out[l] = 0.0f;
        return;
    }
    auto read = [&](uint32_t k, float* lanes) {
        value(keys + static_cast<size_t>(k) * keySize, lanes);
    };
    // On a key, or outside an open curve, the key's own value is used without looking at the kind.
    // An unknown kind therefore gives 0 only between keys.
    if (s.code != KEY_SEARCH_BETWEEN) {
        read(s.index, out);
        return;
    }
    if (!interpolateLanes<N>(out, s.index, s.fraction, count, loop, kind, read)) {
        for (int l = 0; l < N; ++l) out[l] = 0.0f;
    }
}

// The same with the search of `time`; answers the search code.
template <int N, class KeyValue>
uint32_t evalLanes(float out[N], uint32_t count, bool loop, uint32_t kind, const uint8_t* keys,
                   uint32_t keySize, uint32_t time, const KeyValue& value) {
    const KeySearch s = searchKeys(count, keys, keySize, loop, time);
    evalLanesAt<N>(out, s, count, loop, kind, keys, keySize, value);
    return s.code;
}

// Float range keys of N axes: (base, range) pairs after the time.
template <int N>
auto rangeKeys(const float* r) {
    // The lambda keeps the pointer r, not a copy, so the caller's array must live until the
    // evaluation is done. Base 2 with range 4 and r = 0.5 gives 4.
    return [r](const uint8_t* key, float* lanes) {
        for (int l = 0; l < N; ++l) {
            lanes[l] = loadF32(key + 4 + 8 * l) + loadF32(key + 8 + 8 * l) * r[l];
        }
    };
}

// Each key holds two colours, and weight moves from the first (0) to the second (256): 100 and 200
// at weight 128 give 150. The difference is widened to signed 64 bits before it meets the unsigned
// weight, so a falling channel stays negative. The mask keeps the result a byte, so weights above
// 256 may wrap.
void colorKey(const uint8_t* key, bool constant, uint32_t weight, int32_t out[4]) {
    for (int ch = 0; ch < 4; ++ch) {
        const int32_t a = key[4 + ch];
        const int32_t b = key[8 + ch];
        out[ch] =
            constant
                ? a
                : static_cast<int32_t>((a + ((static_cast<int64_t>(b - a) * weight) >> 8)) & 0xff);
    }
}

// Channel 0 goes to the lowest address, so the number itself depends on the byte order of the
// platform while the bytes in memory do not.
uint32_t packColor(const int32_t ch[4]) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(ch[i]);
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// The colour curve at the key search `s`.
uint32_t evalColorAt(const KeySearch& s, uint32_t count, bool loop, uint32_t kind, const uint8_t* keys,
                     uint32_t weight, bool constant) {
    if (count == 0) return kKeyDefaultColor;
    auto keyAt = [&](uint32_t k, int32_t ch[4]) {
        colorKey(keys + static_cast<size_t>(k) * KEY_SIZE_COLOR, constant, weight, ch);
    };
    int32_t a[4];
    // Reading the key before the kind is checked lets a step, or a time on a key, return at once.
    keyAt(s.index, a);
    if (s.code != KEY_SEARCH_BETWEEN || kind == KEY_STEP) return packColor(a);
    if (kind > KEY_STEP) return kKeyDefaultColor;
    if (kind == KEY_LINEAR) {
        int32_t b[4];
        keyAt(neighbours(s.index, count, loop).next, b);
        // Linear colours are blended in whole numbers with the 8-bit fraction: from 0 to 255 at
        // 128 gives 127. The other blended kinds use the same fraction as a float, so they move in
        // the same 256 steps.
        const int32_t f = static_cast<int32_t>(s.fraction8);
        int32_t out[4];
        for (int ch = 0; ch < 4; ++ch) out[ch] = (a[ch] + (((b[ch] - a[ch]) * f) >> 8)) & 0xff;
        return packColor(out);
    }
    auto read = [&](uint32_t k, float* lanes) {
        int32_t ch[4];
        keyAt(k, ch);
        for (int i = 0; i < 4; ++i) lanes[i] = static_cast<float>(ch[i]);
    };
    float lanes[4];
    // The answer can be ignored, because kinds above KEY_STEP returned earlier and lanes is filled
    // for those that remain.
    interpolateLanes<4>(lanes, s.index, static_cast<float>(s.fraction8) / 256.0f, count, loop, kind,
                        read);
    int32_t out[4];
    for (int ch = 0; ch < 4; ++ch) {
        const float v = lanes[ch];
        // The curved kinds can overshoot their keys, so the channels are clamped here and not
        // masked as in the linear case. The fraction is cut off.
        out[ch] = v > 255.0f ? 255 : (v > 0.0f ? static_cast<int32_t>(v) : 0);
    }
    return packColor(out);
}

uint32_t evalColor(uint32_t count, bool loop, uint32_t kind, const uint8_t* keys, uint32_t time,
                   uint32_t weight, bool constant) {
    return evalColorAt(searchKeys(count, keys, KEY_SIZE_COLOR, loop, time), count, loop, kind, keys,
                       weight, constant);
}

uint32_t evalVec3(JxVector3* out, uint32_t count, bool loop, uint32_t kind, const uint8_t* keys,
                  uint32_t time, const float r[3]) {
    float lanes[3];
    const uint32_t code =
        evalLanes<3>(lanes, count, loop, kind, keys, KEY_SIZE_VEC3, time, rangeKeys<3>(r));
    *out = {lanes[0], lanes[1], lanes[2], 0.0f};
    return code;
}

}  // namespace

KeySearch findKeySegment(uint32_t count, const uint8_t* keys, uint32_t keySize, bool loop,
                         uint32_t time) {
    KeySearch s = searchKeys(count, keys, keySize, loop, time);
    // Callers of this form get the exact fraction alone; findKeySegment8 gives both forms.
    s.fraction8 = 0;
    return s;
}

KeySearch findKeySegment8(uint32_t count, const uint8_t* keys, uint32_t keySize, bool loop,
                          uint32_t time) {
    KeySearch s = searchKeys(count, keys, keySize, loop, time);
    // Replaces the exact fraction by the rounded-down one, so 0.3 from the step 76 becomes 76 /
    // 256 = 0.296875.
    s.fraction = static_cast<float>(s.fraction8) / 256.0f;
    return s;
}

// Cubic from p0 at u = 0 to p1 at u = 1. m0 and m1 are the slopes there per unit of u, so a caller
// with uneven times has to scale them to the segment first.
float hermite(float p0, float p1, float m0, float m1, float u) {
    return p0 + (2.0f * p0 - 2.0f * p1 + m0 + m1) * u * u * u +
           (3.0f * p1 - 3.0f * p0 - 2.0f * m0 - m1) * u * u + m0 * u;
}

bool checkKeyCurve(const void* curve, size_t available, uint32_t keySize) {
    // At least 4 bytes must be available before available - 4 is formed below, or the unsigned
    // subtraction would wrap. A key needs 4 bytes for its time.
    if (curve == nullptr || available < 4 || keySize < 4) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(curve);
    const uint32_t count = loadU32(bytes) & KeyCurve::kCountMask;
    if (static_cast<size_t>(count) * keySize > available - 4) return false;
    for (uint32_t k = 1; k < count; ++k) {
        // Equal neighbouring times pass; only a step backwards is refused. An empty curve passes
        // as well.
        if (keyTime(bytes + 4, keySize, k) < keyTime(bytes + 4, keySize, k - 1)) return false;
    }
    return true;
}

uint16_t evalKeyRangeU16(const KeyCurve* curve, uint32_t time, uint32_t w) {
    const uint32_t header = loadU32(reinterpret_cast<const uint8_t*>(curve));
    // The local copy holds just the header and is used to decode it. The keys have to be taken
    // from the original curve, because they follow it in memory.
    const KeyCurve h{header};
    float lane;
    evalLanes<1>(&lane, h.getKeyCount(), h.isLooped(), h.getKind(), curve->getKeys(), KEY_SIZE_U16,
                 time, [w](const uint8_t* key, float* lanes) {
                     const uint32_t base = loadU16(key + 4);
                     const uint32_t range = loadU16(key + 6);
                     // The range is inclusive: base 10, range 5 and w = 17 give 10 + 17 % 6 = 15.
                     // In 32 bits, range + 1 cannot become zero even for 65535.
                     lanes[0] = static_cast<float>(base + w % (range + 1));
                 });
    // The lane is cut to a whole number and then to 16 bits, so a base and offset that add up to
    // more than 65535 wrap around.
    return static_cast<uint16_t>(static_cast<int32_t>(lane));
}

float evalKeyRangeFloat(const KeyCurve* curve, uint32_t time, float r) {
    const KeyCurve h{loadU32(reinterpret_cast<const uint8_t*>(curve))};
    return evalKeyRangeFloatParts(h.getKeyCount(), h.isLooped(), h.getKind(), curve->getKeys(),
                                  time, r);
}

void evalKeyRangeColor(uint32_t* out, const KeyCurve* curve, uint32_t time, uint32_t c) {
    const KeyCurve h{loadU32(reinterpret_cast<const uint8_t*>(curve))};
    *out = evalColor(h.getKeyCount(), h.isLooped(), h.getKind(), curve->getKeys(), time, c,
                     h.isConstantColor());
}

void evalKeyRangeVec2(JxVector2* out, const KeyCurve* curve, uint32_t time, const float r[2]) {
    const KeyCurve h{loadU32(reinterpret_cast<const uint8_t*>(curve))};
    float lanes[2];
    evalLanes<2>(lanes, h.getKeyCount(), h.isLooped(), h.getKind(), curve->getKeys(), KEY_SIZE_VEC2,
                 time, rangeKeys<2>(r));
    *out = {lanes[0], lanes[1]};
}

void evalKeyRangeVec3(JxVector3* out, const KeyCurve* curve, uint32_t time, const float r[3],
                      uint32_t* code) {
    const KeyCurve h{loadU32(reinterpret_cast<const uint8_t*>(curve))};
    evalKeyRangeVec3Parts(out, h.getKeyCount(), h.isLooped(), h.getKind(), curve->getKeys(), time,
                          r, code);
}

void evalKeyRangeAngle(JxVector3* out, const KeyCurve* curve, uint32_t time, const uint32_t w[3]) {
    const KeyCurve h{loadU32(reinterpret_cast<const uint8_t*>(curve))};
    float lanes[3];
    // Keys are blended in angle units and turned into radians at the end. The blend does not look
    // for the shorter way round, so going from 0 to 4096 is a full turn.
    evalLanes<3>(lanes, h.getKeyCount(), h.isLooped(), h.getKind(), curve->getKeys(),
                 KEY_SIZE_ANGLE, time, [w](const uint8_t* key, float* axes) {
                     for (int l = 0; l < 3; ++l) {
                         const int64_t base = loadS32(key + 4 + 8 * l);
                         // Held in 64 bits so that range + 1 stays above zero for the largest
                         // 32-bit range. Base -1024, range 2048 and w = 1024 give 0.
                         const uint64_t range = loadU32(key + 8 + 8 * l);
                         axes[l] =
                             static_cast<float>(base + static_cast<int64_t>(w[l] % (range + 1)));
                     }
                 });
    *out = {lanes[0] * kAngleUnit, lanes[1] * kAngleUnit, lanes[2] * kAngleUnit, 0.0f};
}

float evalKeyRangeFloatParts(uint32_t count, bool loop, uint32_t kind, const uint8_t* keys,
                             uint32_t time, float r) {
    float lane;
    evalLanes<1>(&lane, count, loop, kind, keys, KEY_SIZE_FLOAT, time, rangeKeys<1>(&r));
    return lane;
}

// Takes the header fields already separated. There is no flag for a constant colour here, so the
// two key colours are blended by c in all cases.
void evalKeyRangeColorParts(uint32_t* out, uint32_t count, bool loop, uint32_t kind,
                            const uint8_t* keys, uint32_t time, uint32_t c) {
    *out = evalColor(count, loop, kind, keys, time, c, false);
}

void evalKeyRangeVec3Parts(JxVector3* out, uint32_t count, bool loop, uint32_t kind,
                           const uint8_t* keys, uint32_t time, const float r[3], uint32_t* code) {
    const uint32_t found = evalVec3(out, count, loop, kind, keys, time, r);
    // The search code is optional; a null pointer means the caller does not need it.
    if (code != nullptr) *code = found;
}

float evalFourPointCurve(const FourPointCurve* curve, float x) {
    const float* T = curve->times;
    const float* V = curve->values;
    const bool loop = curve->loop != 0;
    // From here on x lies strictly inside 0 to 1. A looped curve ends on its first value, so V[3]
    // is used by the open curve alone.
    if (x <= 0.0f) return V[0];
    if (x >= 1.0f) return loop ? V[0] : V[3];
    const int cur = x <= T[1] ? 0 : (x <= T[2] ? 1 : 2);
    // The columns are the previous point, the end of the segment and the point after it. The -1
    // entries mark points that do not exist, and the branches for the open ends below never index
    // with them. In the looped table the last segment ends at point 0.
    static constexpr int kOpen[3][3] = {{-1, 1, 2}, {0, 2, 3}, {1, 3, -1}};
    static constexpr int kLooped[3][3] = {{2, 1, 2}, {0, 2, 0}, {1, 0, 1}};
    const int prev = loop ? kLooped[cur][0] : kOpen[cur][0];
    const int next = loop ? kLooped[cur][1] : kOpen[cur][1];
    const int next2 = loop ? kLooped[cur][2] : kOpen[cur][2];
    const float t0 = T[cur];
    // The last segment ends at time 1, whatever T[3] holds.
    const float t1 = cur == 2 ? 1.0f : T[next];
    const float d = t1 - t0;
    const float y0 = V[cur];
    const float y1 = V[next];
    float m0;
    if (!loop && cur == 0) {
        m0 = y1 - y0;
    } else {
        // Length of the segment before this one. For the first segment of a loop that is the last
        // segment, from T[2] to 1.
        const float dp = cur == 0 ? 1.0f - T[prev] : t0 - T[prev];
        // The slope is the mean of this segment's rise and the previous one's, scaled to this
        // length. After a segment of 0.2, one of 0.4 counts the earlier rise twice.
        m0 = 0.5f * ((y1 - y0) + (d / dp) * (y0 - V[prev]));
    }
    float m1;
    if (!loop && cur == 2) {
        m1 = y1 - y0;
    } else {
        // Point 2 is followed by the segment that ends at time 1; otherwise the two point times
        // give the length.
        const float dn = next == 2 ? 1.0f - T[2] : T[next2] - T[next];
        m1 = 0.5f * ((y1 - y0) + (d / dn) * (V[next2] - y1));
    }
    const float v = hermite(y0, y1, m0, m1, (x - t0) / d);
    // Written as a negated comparison so that a NaN, which fails it, also gives 0.
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

float evalFourPointCurve(const uint8_t* curve, float x) {
    FourPointCurve c;
    // Copied out first, so the bytes need not be aligned for floats.
    std::memcpy(&c, curve, sizeof c);
    return evalFourPointCurve(&c, x);
}

// [SECTION] Curve cursor

namespace {

bool keysAscend(uint32_t count, const uint8_t* keys, uint32_t keySize) {
    for (uint32_t k = 1; k < count; ++k) {
        if (keyTime(keys, keySize, k) < keyTime(keys, keySize, k - 1)) return false;
    }
    return true;
}

}  // namespace

// Decodes the header and the end times once. With a null curve it returns early and the other
// members keep their initial values. The cursor keeps pointers to the curve and its keys, so the
// curve must outlive it.
KeyCurveCursor::KeyCurveCursor(const KeyCurve* curve, uint32_t keySize) : mpCurve(curve), mKeySize(keySize) {
    if (!curve) return;
    const KeyCurve h{loadU32(reinterpret_cast<const uint8_t*>(curve))};
    mpKeys = curve->getKeys();
    mCount = h.getKeyCount();
    mKind = h.getKind();
    mLoop = h.isLooped();
    mConstantColor = h.isConstantColor();
    if (mCount) {
        mFirstKeyTime = keyTime(mpKeys, keySize, 0);
        mLastKeyTime = keyTime(mpKeys, keySize, mCount - 1);
    }
    // A loop whose keys all share one time gets no span, and search() then answers key 0 before it
    // could wrap.
    if (mLoop && mLastKeyTime > mFirstKeyTime) {
        mSpan = mLastKeyTime - mFirstKeyTime;
        // This is 2^64 / span rounded up. For a span of 1 the sum overflows to 0, and wrap() then
        // gives 0, which is the right remainder.
        mSpanInverse = ~uint64_t{0} / mSpan + 1;
    }
    mAscending = keysAscend(mCount, mpKeys, keySize);
}

uint32_t KeyCurveCursor::wrap(uint32_t a) const {
    // Gives a % mSpan without a division. The low 64 bits of the product hold the fractional part
    // of a / mSpan, and multiplying by the span brings the remainder into the upper half: 25 with
    // a span of 20 leaves 0.25, and 0.25 * 20 is 5.
    return static_cast<uint32_t>((static_cast<unsigned __int128>(mSpanInverse * a) * mSpan) >> 64);
}

// Follows the same rules as searchKeys, with the stored end times and wrap() in place of reads and
// divisions. It reads the last result but does not store the new one; refind() does that.
KeySearch KeyCurveCursor::search(uint32_t time) const {
    const KeySearch before{0, KEY_SEARCH_BEFORE, 0.0f, 0};
    if (mCount < 2) return before;
    uint32_t t = time;
    if (mLoop) {
        if (t == mFirstKeyTime || t == mLastKeyTime || mSpan == 0) return before;
        if (t < mFirstKeyTime)
            t = mLastKeyTime - wrap(mFirstKeyTime - t);
        else if (t > mLastKeyTime)
            t = mFirstKeyTime + wrap(t - mLastKeyTime);
    } else {
        if (t <= mFirstKeyTime) return before;
        if (t >= mLastKeyTime) return KeySearch{mCount - 1, KEY_SEARCH_AFTER, 0.0f, 0};
    }
    // With ascending keys the search may start after the key found last when that key lies before t.
    const uint32_t hint = mLast.index;
    // The key must lie strictly before t, as scanKeys expects. If time went back or the loop
    // started over, the scan begins at key 1 again.
    const bool fromHint = mHasLast && mAscending && hint + 1 < mCount && keyTime(mpKeys, mKeySize, hint) < t;
    return scanKeys(mCount, mpKeys, mKeySize, t, fromHint ? hint + 1 : 1);
}

void KeyCurveCursor::refind(uint32_t time) {
    // The search must run before the fields below change, because it uses the previous result as
    // its hint.
    mLast = search(time);
    mLastTime = time;
    mHasLast = true;
    mNext = mLast.index;
    // Checked first, since an empty curve is also answered as BEFORE and would otherwise be
    // planned as a read of key 0.
    if (mCount == 0) {
        mPlan = kPlanGeneral;
    } else if (mLast.code != KEY_SEARCH_BETWEEN || mKind == KEY_STEP) {
        mPlan = kPlanKey;
    } else if (mKind == KEY_LINEAR) {
        mPlan = kPlanLinear;
        // Other plans leave mNext on the found key; a linear blend needs the real neighbour, which
        // is key 0 in the last segment of a loop.
        mNext = neighbours(mLast.index, mCount, mLoop).next;
    } else {
        mPlan = kPlanGeneral;
    }
}

// Uses the search stored by refind(), so that has to run first for the wanted time. Keys are read
// in steps of KEY_SIZE_FLOAT, so the cursor must have been made with that size.
float KeyCurveCursor::evalFloatGeneral(float r) const {
    float lane;
    evalLanesAt<1>(&lane, mLast, mCount, mLoop, mKind, mpKeys, KEY_SIZE_FLOAT, rangeKeys<1>(&r));
    return lane;
}

uint32_t KeyCurveCursor::evalColorGeneral(uint32_t c) const {
    return evalColorAt(mLast, mCount, mLoop, mKind, mpKeys, c, mConstantColor);
}

// Lays out the colours of the found key and of mNext side by side: the lower four entries belong
// to the found key and the upper four to the next. A holds the first colour of each key and B the
// second. It reads keys without checking the count, so the curve must not be empty.
void KeyCurveCursor::spreadColours() {
    const uint8_t* key = mpKeys + size_t{mLast.index} * KEY_SIZE_COLOR;
    const uint8_t* next = mpKeys + size_t{mNext} * KEY_SIZE_COLOR;
    for (int ch = 0; ch < 4; ++ch) {
        mColourA[ch] = key[4 + ch];
        mColourA[4 + ch] = next[4 + ch];
        mColourB[ch] = key[8 + ch];
        mColourB[4 + ch] = next[8 + ch];
    }
    // Records which pair of keys the arrays now hold; key 3 with key 4 gives 772.
    mColourKeys = mLast.index * 256u + mNext;
}
