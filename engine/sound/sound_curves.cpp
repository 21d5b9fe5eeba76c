/*
 * Reads, writes and evaluates the two curve resources, one by distance and one by angle. Both
 * loads pull the whole file into an Image, check each range before reading it, build local tables
 * and hand them to assign, which checks the curve indexes and only then replaces the members.
 * Saves compute the file offsets first and then write the data in that same order. Evaluation
 * looks up an entry's curve and interpolates with polyline; an entry without a curve gives 1.0.
 */
#include "engine/sound/sound_curves.h"

#include <cstring>

#include "engine/core/stream_writer.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_resource_io.h"

JX_DEFINE_CLASS(rSoundCurveSet, cResource, 0);
JX_DEFINE_CLASS(rSoundDirectionalSet, cResource, 0);

namespace {

// Two u32 point counts and five f32 values: 8 + 20 bytes.
constexpr uint32_t kCurveHeaderBytes = 28;
constexpr uint32_t kMaxPolylineIds = 0x10000;  // ids up to this get an index, others a walk

// Goes through memcpy because a file offset need not be aligned for a float. The bytes are taken
// in the machine's own order.
float f32At(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

// The polyline rule: from (0, start) to (1, end) through the points in order; the first point
// beyond t is the upper end.
float polyline(float start, float end, const std::vector<SoundPolylinePoint>& points, float t) {
    // Starts with the whole line as the segment, which is what remains when there are no points.
    // From 0 to -96 with one point (0.5, -20), t = 0.75 lies between that point and the end: -20 +
    // 0.5 * -76 = -58.
    float lowerPos = 0.0f, lowerValue = start, upperPos = 1.0f, upperValue = end;
    for (const SoundPolylinePoint& p : points) {
        // Strictly greater, so a t exactly on a point makes it the lower end and gives its exact
        // value; of two points at one position the later wins. The loop stops at the first point
        // beyond t, so points must come in rising position; nothing here sorts them.
        if (p.position > t) {
            upperPos = p.position;
            upperValue = p.value;
            break;
        }
        lowerPos = p.position;
        lowerValue = p.value;
    }
    const float span = upperPos - lowerPos;
    // Written as a negation so that a NaN span is caught along with a zero or negative one, and
    // none of them reaches the division.
    if (!(span > 0.0f)) return lowerValue;
    return lowerValue + (t - lowerPos) / span * (upperValue - lowerValue);
}

// A file image read whole and freed on every path.
struct Image {
    // The buffer is freed under the same owner it was read for, so the owner is kept by reference
    // and must outlive the image. When the read gives no data, header() answers false.
    explicit Image(const JxDTI& owner, JxStream* stream) : owner(owner) {
        data = soundio::readWholeStream(owner, stream, &size);
    }
    ~Image() {
        if (data) jxFreeFor(owner, data);
    }
    // A copy would free the same buffer twice.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // Header checks: magic, version and room for the two counts.
    bool header(uint32_t magic, uint32_t version) const {
        return data && size >= 16 && soundio::le32(data) == magic &&
               soundio::le32(data + 4) == version;
    }
    bool holds(uint64_t offset, uint64_t bytes) const {
        // Subtracts instead of adding, so a huge offset or length cannot wrap around. With size
        // 100 and offset 96, 4 bytes fit and 5 do not.
        return offset <= size && bytes <= size - offset;
    }

    const JxDTI& owner;
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

bool readPoints(const Image& im, uint64_t at, uint32_t count,
                std::vector<SoundPolylinePoint>& out) {
    // Checked before the resize, so a false count cannot ask for more memory than the file's own
    // size justifies. The product is taken in 64 bits.
    if (!im.holds(at, uint64_t(count) * 8)) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = SoundPolylinePoint{f32At(im.data + at + 8 * i), f32At(im.data + at + 8 * i + 4)};
    return true;
}

// Writes through a checked, buffered writer; false when any write came back short.
template <class F>
bool saveThrough(JxStream* stream, F write) {
    if (!stream) return false;
    soundio::CheckedStream out(stream);
    bool failed = false;
    {
        // The inner scope ends the writer before the stream's state is read, so a short write at
        // any point up to then is counted. The flush comes before hasFailed because buffered bytes
        // have not met the stream yet.
        JxStreamWriter w(&out, 4096, 4096);
        write(w);
        w.flush();
        failed = w.hasFailed();
    }
    return !failed && !out.hasFailed();
}

}  // namespace

// --- rSoundCurveSet --------------------------------------------------------------------------

rSoundCurveSet::rSoundCurveSet() {
    mAttr = kAttrNative | 0x2;
}
rSoundCurveSet::~rSoundCurveSet() = default;

bool rSoundCurveSet::load(JxStream* stream) {
    Image im(DTI, stream);
    if (!im.header(kMagic, kVersion)) return false;
    const uint32_t e = soundio::le32(im.data + 8), c = soundio::le32(im.data + 12);
    // Covers the entries and the offset table together, before either vector is sized. Once it
    // passes, the 32-bit offsets computed below stay within the file.
    if (!im.holds(16, uint64_t(e) * 8 + uint64_t(c) * 4)) return false;
    std::vector<Entry> entries(e);
    for (uint32_t i = 0; i < e; ++i) {
        const uint8_t* p = im.data + 16 + 8 * i;
        entries[i].unused = soundio::le16(p);
        // The cast turns a stored 0xFFFF into -1, no curve.
        for (int k = 0; k < 3; ++k) entries[i].curve[k] = int16_t(soundio::le16(p + 2 + 2 * k));
    }
    std::vector<Curve> curves(c);
    for (uint32_t i = 0; i < c; ++i) {
        // Offsets count from the start of the file, and the curves may lie in any order.
        const uint32_t at = soundio::le32(im.data + 16 + 8 * e + 4 * i);
        if (!im.holds(at, kCurveHeaderBytes)) return false;
        const uint8_t* p = im.data + at;
        const uint32_t n0 = soundio::le32(p), n1 = soundio::le32(p + 4);
        Curve& k = curves[i];
        k.maxDistance = f32At(p + 8);
        k.start[0] = f32At(p + 12);
        k.start[1] = f32At(p + 16);
        k.end[0] = f32At(p + 20);
        k.end[1] = f32At(p + 24);
        // Part 1's points follow part 0's directly. For a curve at 100 with n0 = 2, part 0 starts
        // at 128 and part 1 at 144.
        if (!readPoints(im, uint64_t(at) + kCurveHeaderBytes, n0, k.points[0]) ||
            !readPoints(im, uint64_t(at) + kCurveHeaderBytes + uint64_t(n0) * 8, n1, k.points[1]))
            return false;
    }
    return assign(std::move(entries), std::move(curves));
}

// Checks every index before moving anything, so a refusal leaves the old tables whole. Any
// negative index means no curve. The evaluations rely on this check and index mCurves without one
// of their own.
bool rSoundCurveSet::assign(std::vector<Entry> entries, std::vector<Curve> curves) {
    for (const Entry& e : entries)
        for (int16_t k : e.curve)
            if (k >= 0 && size_t(k) >= curves.size()) return false;
    mEntries = std::move(entries);
    mCurves = std::move(curves);
    // Set even for empty tables, so isEmpty tells whether a set was ever assigned, not whether it
    // has entries.
    mLoaded = true;
    return true;
}

bool rSoundCurveSet::save(JxStream* stream) {
    return saveThrough(stream, [&](JxStreamWriter& w) {
        w.writeU32(kMagic);
        w.writeU32(kVersion);
        w.writeU32(uint32_t(mEntries.size()));
        w.writeU32(uint32_t(mCurves.size()));
        for (const Entry& e : mEntries) {
            w.writeU16(e.unused);
            for (int16_t k : e.curve) w.writeS16(k);
        }
        // The first curve lies right after the offset table. With 1 entry and 2 curves that is 16
        // + 8 + 8 = 32; if the first curve has 3 points in all, the second lies at 32 + 28 + 24 =
        // 84.
        uint32_t at = 16 + 8 * uint32_t(mEntries.size()) + 4 * uint32_t(mCurves.size());
        for (const Curve& k : mCurves) {
            w.writeU32(at);
            at += kCurveHeaderBytes + 8 * uint32_t(k.points[0].size() + k.points[1].size());
        }
        // Must keep the order and sizes the offsets above were computed from.
        for (const Curve& k : mCurves) {
            w.writeU32(uint32_t(k.points[0].size()));
            w.writeU32(uint32_t(k.points[1].size()));
            for (float f : {k.maxDistance, k.start[0], k.start[1], k.end[0], k.end[1]})
                w.writeF32(f);
            for (const auto& part : k.points)
                for (const SoundPolylinePoint& p : part) {
                    w.writeF32(p.position);
                    w.writeF32(p.value);
                }
        }
    });
}

bool rSoundCurveSet::hasCurve(uint32_t index, uint32_t which) const {
    // The bounds on index and which come first, since the last test reads through both.
    return mLoaded && index < mEntries.size() && which < 3 && mEntries[index].curve[which] >= 0;
}

float rSoundCurveSet::evaluateCurve(const Curve& k, float distance, int32_t selector) {
    const uint32_t part = selector >= 2048 ? 1 : 0;
    // Takes the end value at or beyond the maximum and for a NaN distance. It also keeps a
    // distance of zero or more from being divided by a zero maximum. With a maximum of 1000, no
    // points and values 0 to -96, distance 250 gives t = 0.25 and -24.
    if (!(distance < k.maxDistance)) return k.end[part];
    return polyline(k.start[part], k.end[part], k.points[part], distance / k.maxDistance);
}

float rSoundCurveSet::evaluate(uint32_t index, uint32_t which, float distance,
                               int32_t selector) const {
    if (!hasCurve(index, which)) return 1.0f;
    return evaluateCurve(mCurves[size_t(mEntries[index].curve[which])], distance, selector);
}

float rSoundCurveSet::evaluateFirst(uint32_t index, float distance, int32_t selector) const {
    return evaluate(index, 0, distance, selector);
}
float rSoundCurveSet::evaluateSecond(uint32_t index, float distance, int32_t selector) const {
    return evaluate(index, 1, distance, selector);
}
float rSoundCurveSet::evaluateThird(uint32_t index, float distance, int32_t selector) const {
    return evaluate(index, 2, distance, selector);
}

// --- rSoundDirectionalSet --------------------------------------------------------------------

rSoundDirectionalSet::rSoundDirectionalSet() {
    mAttr = kAttrNative | 0x2;
}
rSoundDirectionalSet::~rSoundDirectionalSet() = default;

bool rSoundDirectionalSet::load(JxStream* stream) {
    Image im(DTI, stream);
    if (!im.header(kMagic, kVersion)) return false;
    const uint32_t n = soundio::le32(im.data + 8), m = soundio::le32(im.data + 12);
    const uint64_t curvesAt = 16 + uint64_t(n) * 8;
    if (!im.holds(16, uint64_t(n) * 8 + uint64_t(m) * 16)) return false;
    std::vector<Curve> curves(m);
    for (uint32_t i = 0; i < m; ++i) {
        const uint8_t* p = im.data + curvesAt + 16 * i;
        curves[i].valueAt0 = f32At(p + 4);
        curves[i].valueAtPi = f32At(p + 8);
        const uint32_t count = soundio::le32(p), at = soundio::le32(p + 12);
        // A curve without a points offset must have a count of zero; any other offset must leave
        // room for all its points.
        if (at == kNoRef ? count != 0 : !readPoints(im, at, count, curves[i].points)) return false;
    }
    std::vector<Entry> entries(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = im.data + 16 + 8 * i;
        entries[i].id = soundio::le32(p);
        const uint32_t at = soundio::le32(p + 4);
        if (at == kNoRef) continue;
        // A curve offset must name one of the curves.
        if (at < curvesAt || (at - curvesAt) % 16 != 0 || (at - curvesAt) / 16 >= m) return false;
        entries[i].curve = int32_t((at - curvesAt) / 16);
    }
    return assign(std::move(entries), std::move(curves));
}

bool rSoundDirectionalSet::assign(std::vector<Entry> entries, std::vector<Curve> curves) {
    for (const Entry& e : entries)
        if (e.curve >= 0 && size_t(e.curve) >= curves.size()) return false;
    mEntries = std::move(entries);
    mCurves = std::move(curves);
    // The index holds positions in mEntries, so it is rebuilt after the new entries are in place.
    buildIndex();
    return true;
}

void rSoundDirectionalSet::buildIndex() {
    mIdIndex.clear();
    uint32_t largest = 0;
    for (const Entry& e : mEntries) largest = e.id > largest ? e.id : largest;
    // Leaves the index empty, which sends findCurve to the walk. A very large id would need a
    // table just as large, and positions must stay below 0xFFFF because that value marks a free
    // slot.
    if (mEntries.empty() || largest >= kMaxPolylineIds || mEntries.size() >= 0xFFFF) return;
    mIdIndex.assign(largest + 1, 0xFFFF);
    // A later entry with the same id overwrites the earlier one, the same result as the walk in
    // findCurve.
    for (size_t i = 0; i < mEntries.size(); ++i) mIdIndex[mEntries[i].id] = uint16_t(i);
}

bool rSoundDirectionalSet::save(JxStream* stream) {
    return saveThrough(stream, [&](JxStreamWriter& w) {
        w.writeU32(kMagic);
        w.writeU32(kVersion);
        w.writeU32(uint32_t(mEntries.size()));
        w.writeU32(uint32_t(mCurves.size()));
        const uint32_t curvesAt = 16 + 8 * uint32_t(mEntries.size());
        for (const Entry& e : mEntries) {
            w.writeU32(e.id);
            // The reverse of load: curve index 2 in a set with 2 entries is written as 32 + 32 =
            // 64.
            w.writeU32(e.curve < 0 ? kNoRef : curvesAt + 16 * uint32_t(e.curve));
        }
        uint32_t at = curvesAt + 16 * uint32_t(mCurves.size());
        for (const Curve& k : mCurves) {
            w.writeU32(uint32_t(k.points.size()));
            w.writeF32(k.valueAt0);
            w.writeF32(k.valueAtPi);
            // A curve without points writes no offset and leaves the running position unchanged,
            // so the next curve with points takes it.
            w.writeU32(k.points.empty() ? kNoRef : at);
            at += 8 * uint32_t(k.points.size());
        }
        for (const Curve& k : mCurves)
            for (const SoundPolylinePoint& p : k.points) {
                w.writeF32(p.position);
                w.writeF32(p.value);
            }
    });
}

const rSoundDirectionalSet::Curve* rSoundDirectionalSet::findCurve(uint32_t id) const {
    const Entry* found = nullptr;
    if (!mIdIndex.empty()) {
        // An id past the end of the index belongs to no entry.
        if (id < mIdIndex.size() && mIdIndex[id] != 0xFFFF) found = &mEntries[mIdIndex[id]];
    } else {
        // Runs to the end without a break so that the last entry with the id wins.
        for (const Entry& e : mEntries)
            if (e.id == id) found = &e;
    }
    // An entry without a curve looks the same to the caller as an unknown id. The pointer leads
    // into mCurves and is good until the tables are next replaced.
    return found && found->curve >= 0 ? &mCurves[size_t(found->curve)] : nullptr;
}

float rSoundDirectionalSet::evaluateCurve(const Curve& k, float a) {
    // The negated tests send a NaN here to the value at 0; polyline then sees only fractions
    // strictly between 0 and 1.
    if (!(a > 0.0f)) return k.valueAt0;
    if (!(a < 1.0f)) return k.valueAtPi;
    return polyline(k.valueAt0, k.valueAtPi, k.points, a);
}

float rSoundDirectionalSet::evaluate(uint32_t id, float angleFraction) const {
    const Curve* k = findCurve(id);
    return k ? evaluateCurve(*k, angleFraction) : 1.0f;
}
