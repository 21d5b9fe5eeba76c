/*
 * Turns the settings record into a fixed 692-byte little-endian form and back, and registers its
 * values as properties. load pulls bytes from a stream and hands them to parse, which fills a
 * separate record and copies it over through takeFields once every check has passed. save writes
 * what toBytes builds. toBytes and parse walk the fields in the same order, so a field added to
 * one needs the same place in the other, and kFileSize and takeFields must follow.
 */
#include "engine/model/fullbodyik/fbik_setting.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(rFullbodyIKSetting, cResource, 0);

namespace {

// A cursor without bounds checks: at least four bytes must be left before each read. parse ensures
// that by testing the size before the header and again before the body.
struct FbikByteReader {
    const uint8_t* p;
    size_t left;
    uint32_t u32() {
        // Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
        // The bytes 46 42 49 4B give 0x4B494246, which is kMagic.
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return v;
    }
    float f32() {
        const uint32_t v = u32();
        float f;
        // Copies the bit pattern as it is, so NaN and infinity come through and parse has to test
        // for them afterwards.
        std::memcpy(&f, &v, 4);
        return f;
    }
};

void fbikPutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first, the inverse of u32: 1000 (0x3E8) goes out as E8 03 00 00.
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
void fbikPutF32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    fbikPutU32(out, v);
}

}  // namespace

rFullbodyIKSetting::rFullbodyIKSetting() {
    // Kept under the native folder, as the data set writes it.
    setAttr(kAttrNative);
}
rFullbodyIKSetting::~rFullbodyIKSetting() = default;

// Copies from a newly built record, so the default values are kept in one place, the member
// initialisers. mError is not touched.
void rFullbodyIKSetting::unload() {
    const rFullbodyIKSetting blank;
    takeFields(blank);
}

// Copies the values that the file holds, and neither mError nor the cResource part. A setting left
// out here would be lost after a good parse and would survive unload.
void rFullbodyIKSetting::takeFields(const rFullbodyIKSetting& o) {
    mIteration = o.mIteration;
    mUpperBodyRotRate = o.mUpperBodyRotRate;
    mUpperBodyTransRate = o.mUpperBodyTransRate;
    mUpperBodySyncRate = o.mUpperBodySyncRate;
    mLowerBodyRotRate = o.mLowerBodyRotRate;
    mLowerBodyTransRate = o.mLowerBodyTransRate;
    mLowerBodySyncRate = o.mLowerBodySyncRate;
    mHeadLookAtRate = o.mHeadLookAtRate;
    mUpperBodyLookAtRate = o.mUpperBodyLookAtRate;
    mLowerBodyLookAtRate = o.mLowerBodyLookAtRate;
    mWaistHeightLimit = o.mWaistHeightLimit;
    for (uint32_t k = 0; k < kEntries; ++k) mEntry[k] = o.mEntry[k];
    std::memcpy(mCollar, o.mCollar, sizeof mCollar);
    std::memcpy(mSpine, o.mSpine, sizeof mSpine);
}

void rFullbodyIKSetting::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mIteration", kJxPropU32, &mIteration, 0);
    list->addVariable(this, "mUpperBodyRotRate", kJxPropF32, &mUpperBodyRotRate, 0);
    list->addVariable(this, "mUpperBodyTransRate", kJxPropF32, &mUpperBodyTransRate, 0);
    list->addVariable(this, "mUpperBodySyncRate", kJxPropF32, &mUpperBodySyncRate, 0);
    list->addVariable(this, "mLowerBodyRotRate", kJxPropF32, &mLowerBodyRotRate, 0);
    list->addVariable(this, "mLowerBodyTransRate", kJxPropF32, &mLowerBodyTransRate, 0);
    list->addVariable(this, "mLowerBodySyncRate", kJxPropF32, &mLowerBodySyncRate, 0);
    list->addVariable(this, "mHeadLookAtRate", kJxPropF32, &mHeadLookAtRate, 0);
    list->addVariable(this, "mUpperBodyLookAtRate", kJxPropF32, &mUpperBodyLookAtRate, 0);
    list->addVariable(this, "mLowerBodyLookAtRate", kJxPropF32, &mLowerBodyLookAtRate, 0);
    list->addVariable(this, "mWaistHeightLimit", kJxPropF32, &mWaistHeightLimit, 0);
    // The counts 10 and 6 are the lengths of mCollar and mSpine and must change with them.
    list->addVariable(this, "mCollar", kJxPropF32, mCollar, 0x20, 10);
    list->addVariable(this, "mSpine", kJxPropF32, mSpine, 0x20, 6);
}

// Writes the values as they stand, without range checks; the limits are enforced in parse.
std::vector<uint8_t> rFullbodyIKSetting::toBytes() const {
    std::vector<uint8_t> out;
    out.reserve(kFileSize);
    fbikPutU32(out, kMagic);
    fbikPutU32(out, kVersion);
    fbikPutU32(out, mIteration);
    // The order is the file's, and the params array in parse must list the same ten in the same
    // order.
    for (float f : {mUpperBodyRotRate, mUpperBodyTransRate, mUpperBodySyncRate, mLowerBodyRotRate,
                    mLowerBodyTransRate, mLowerBodySyncRate, mHeadLookAtRate, mUpperBodyLookAtRate,
                    mLowerBodyLookAtRate, mWaistHeightLimit})
        fbikPutF32(out, f);
    for (const Entry& e : mEntry) {
        fbikPutU32(out, e.mFBIKJntNo);
        fbikPutU32(out, e.mJntNo);
        for (float f : e.mOffset) fbikPutF32(out, f);
        // Written as exactly 0 or 1, the two values parse accepts.
        fbikPutU32(out, e.mRotate ? 1u : 0u);
    }
    for (float f : mCollar) fbikPutF32(out, f);
    for (float f : mSpine) fbikPutF32(out, f);
    return out;
}

bool rFullbodyIKSetting::parse(const uint8_t* bytes, size_t size) {
    rFullbodyIKSetting r;
    // Common exit for failures. It resets this object even if it held a good record from an
    // earlier load, then sets the message, and returns false so that callers can write "return
    // fail(...)".
    auto fail = [&](const std::string& why) {
        const rFullbodyIKSetting blank;
        takeFields(blank);
        mError = "full-body IK settings: " + why;
        return false;
    };
    // Eight bytes cover the magic and the version, so a file with a wrong one is reported as such
    // even if it is also too short for the body.
    if (!bytes || size < 8) return fail("file too short for its header (" + std::to_string(size) + " bytes)");
    FbikByteReader in{bytes, size};
    const uint32_t magic = in.u32();
    const uint32_t version = in.u32();
    if (magic != kMagic) return fail("wrong magic");
    if (version != kVersion) return fail("version " + std::to_string(version) + ", expected 1");
    // After this test the reads below cannot pass the end: 8 + 4 + 40 + 24 * 24 + 64 = 692 bytes.
    // A longer file is accepted and its tail ignored.
    if (size < kFileSize)
        return fail("file too short (" + std::to_string(size) + " bytes, " + std::to_string(kFileSize) + " needed)");
    r.mIteration = in.u32();
    if (r.mIteration > kMaxIteration)
        return fail("iteration count " + std::to_string(r.mIteration) + " above " + std::to_string(kMaxIteration));
    float* params[10] = {&r.mUpperBodyRotRate, &r.mUpperBodyTransRate, &r.mUpperBodySyncRate, &r.mLowerBodyRotRate,
                         &r.mLowerBodyTransRate, &r.mLowerBodySyncRate, &r.mHeadLookAtRate, &r.mUpperBodyLookAtRate,
                         &r.mLowerBodyLookAtRate, &r.mWaistHeightLimit};
    for (float* p : params) *p = in.f32();
    for (uint32_t k = 0; k < kEntries; ++k) {
        Entry& e = r.mEntry[k];
        e.mFBIKJntNo = in.u32();
        e.mJntNo = in.u32();
        for (float& f : e.mOffset) f = in.f32();
        const uint32_t rotate = in.u32();
        // The numbers are unsigned, so one upper bound is enough. 255 itself must pass, since it
        // means no joint.
        if (e.mFBIKJntNo > 255 || e.mJntNo > 255)
            return fail("entry " + std::to_string(k) + ": joint number above 255");
        if (rotate > 1) return fail("entry " + std::to_string(k) + ": rotate flag " + std::to_string(rotate));
        for (float f : e.mOffset)
            if (!std::isfinite(f)) return fail("entry " + std::to_string(k) + ": offset not finite");
        e.mRotate = rotate != 0;
    }
    for (float& f : r.mCollar) f = in.f32();
    for (float& f : r.mSpine) f = in.f32();
    // Tested once everything is read, so a file with both a bad entry and a bad rate reports the
    // entry.
    for (float* p : params)
        if (!std::isfinite(*p)) return fail("a solve parameter is not finite");
    for (float f : r.mCollar)
        if (!std::isfinite(f)) return fail("a collar value is not finite");
    for (float f : r.mSpine)
        if (!std::isfinite(f)) return fail("a spine rate is not finite");
    // The first change to this object on the successful path; up to here the values went into r.
    takeFields(r);
    mError.clear();
    return true;
}

bool rFullbodyIKSetting::load(JxStream* stream) {
    if (!stream) {
        // Called for its effect: a size of 0 fails, which restores the defaults and sets the
        // message.
        parse(nullptr, 0);
        return false;
    }
    std::vector<uint8_t> bytes;
    const uint32_t size = stream->getSize();
    if (size > 0) {
        // The record is small: a file of more than twice its size is read only that far.
        bytes.resize(size < 2 * kFileSize ? size : 2 * kFileSize);
        // Shrinks to the count actually read, so a stream that ends early fails the size test in
        // parse instead of having zero padding read as values.
        bytes.resize(stream->read(bytes.data(), uint32_t(bytes.size())));
    } else {
        // A stream that cannot tell its size: small pieces until it ends.
        uint8_t chunk[64];
        // The bound stops a stream that never ends: with full chunks the loop leaves at 22 * 64 =
        // 1408 bytes, the first multiple of 64 above 1384.
        while (bytes.size() <= 2 * kFileSize) {
            const uint32_t n = stream->read(chunk, sizeof chunk);
            if (n == 0) break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    return parse(bytes.data(), bytes.size());
}

bool rFullbodyIKSetting::save(JxStream* stream) {
    if (!stream) return false;
    const std::vector<uint8_t> bytes = toBytes();
    // A partial write counts as a failure.
    return stream->write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
}
