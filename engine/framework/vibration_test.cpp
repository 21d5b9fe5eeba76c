/*
 * Tests that build pattern images byte by byte, load them and drive the vibration system one frame
 * at a time, comparing motor levels, shake offsets, slot counts and reference counts with values
 * worked out by hand. The helpers turn entry descriptions into a data block and then a file image;
 * the fixture writes that image to disk, loads it through the resource manager and keeps the
 * reference until teardown. Time moves only when a test calls frame or advance, which set the main
 * system's timer and then run one update. An update shows the pattern at the time reached before
 * it, so many tests follow a step with advance(0) to see its effect. Camera and joint positions
 * come from a link backed by two maps that the tests edit.
 */
#include "engine/framework/vibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system_test_support.h"
#include "engine/framework/pad.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/resource_test_support.h"
#include "engine/framework/unit.h"
#include "os/input/pad.h"

namespace {

// --- pattern images ----------------------------------------------------------------------------

struct EntrySpec {
    // An entry without records is written as its bare flags, so a default EntrySpec gives two zero
    // words: the empty entry that request refuses. Flag and record are independent, which lets a
    // test write a flag with nothing behind it.
    uint8_t padFlag = 0;
    std::optional<VibPadRecord> pad;
    uint8_t cameraFlag = 0;
    std::optional<VibCameraRecord> camera;
};

// Shifting out one byte at a time gives little-endian output whatever the host's byte order. The
// caller must have sized the buffer to at least at + 4, since nothing here grows it.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void putF(std::vector<uint8_t>& out, size_t at, float f) {
    // Copying the bits through memcpy keeps the float's exact pattern and avoids reading it
    // through a pointer of another type, which C++ does not allow.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(out, at, v);
}

// A data block: the list, then each entry's records in order.
std::vector<uint8_t> makeData(const std::vector<EntrySpec>& entries) {
    // The list takes its full size first, so the records appended behind it get offsets that no
    // longer move. For one pad entry the list fills bytes 0-15, the record starts at 16, the pad
    // word becomes (16 << 8) | 1 = 0x1001 and the block is 60 bytes long.
    std::vector<uint8_t> out(entries.size() * kVibEntrySize, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntrySpec& e = entries[i];
        uint32_t padWord = e.padFlag, cameraWord = e.cameraFlag;
        if (e.pad) {
            const size_t at = out.size();
            out.resize(at + kVibRecordSize, 0);
            const VibPadRecord& r = *e.pad;
            // The fields do not lie back to back: bytes 4-7 and 28-31 of a pad record are left at
            // zero. The struct's own memory layout therefore differs from the file's, and a record
            // cannot simply be copied in with memcpy.
            put32(out, at, r.flags);
            putF(out, at + 8, r.inner);
            putF(out, at + 12, r.outer);
            putF(out, at + 16, r.leftStart);
            putF(out, at + 20, r.leftEnd);
            put32(out, at + 24, r.leftRamp);
            putF(out, at + 32, r.rightStart);
            putF(out, at + 36, r.rightEnd);
            put32(out, at + 40, r.rightRamp);
            // A record never starts before byte 16, because the list comes first, so the word is
            // above 255 and hasPadRecord holds even with a flag of 0.
            padWord |= static_cast<uint32_t>(at) << 8;
        }
        if (e.camera) {
            const size_t at = out.size();
            out.resize(at + kVibRecordSize, 0);
            const VibCameraRecord& r = *e.camera;
            // A camera record has a single gap, bytes 4-7. The three amplitudes sit at 16, 20 and
            // 24, and the last field ends at byte 44, the record size.
            put32(out, at, r.flags);
            putF(out, at + 8, r.inner);
            putF(out, at + 12, r.outer);
            for (int k = 0; k < 3; ++k) putF(out, at + 16 + 4 * k, r.amplitude[k]);
            putF(out, at + 28, r.targetFactor);
            put32(out, at + 32, r.period);
            put32(out, at + 36, r.duration);
            put32(out, at + 40, r.fadeOut);
            cameraWord |= static_cast<uint32_t>(at) << 8;
        }
        // The words go in last because the offsets are known only now, and by index because the
        // resizes above may have moved the buffer. Bytes 8-15 of each entry stay zero.
        put32(out, i * kVibEntrySize, padWord);
        put32(out, i * kVibEntrySize + 4, cameraWord);
    }
    return out;
}

// The list count is a parameter of its own and is not compared with the data, so the header can
// claim a different number of entries than the block holds.
std::vector<uint8_t> makeFile(const std::vector<uint8_t>& data, uint16_t listCount,
                              uint16_t baseFps = 60) {
    std::vector<uint8_t> out(kVibHeaderSize + data.size(), 0);
    put32(out, 0, kVibMagic);
    put32(out, 4, kVibVersion);
    put32(out, 8, static_cast<uint32_t>(data.size()));
    out[12] = static_cast<uint8_t>(baseFps);
    out[13] = static_cast<uint8_t>(baseFps >> 8);
    out[14] = static_cast<uint8_t>(listCount);
    out[15] = static_cast<uint8_t>(listCount >> 8);
    std::copy(data.begin(), data.end(), out.begin() + kVibHeaderSize);
    return out;
}

// A braced list of EntrySpec values picks this overload, which keeps the list count in step with
// the entries.
std::vector<uint8_t> makeFile(const std::vector<EntrySpec>& entries, uint16_t baseFps = 60) {
    return makeFile(makeData(entries), static_cast<uint16_t>(entries.size()), baseFps);
}

// Flags, inner and outer keep their zero defaults, so the levels ignore distance until a test sets
// those fields through the entry's optional record.
VibPadRecord padRecord(float leftStart, float leftEnd, uint32_t leftRamp, float rightStart,
                       float rightEnd, uint32_t rightRamp) {
    VibPadRecord r;
    r.leftStart = leftStart;
    r.leftEnd = leftEnd;
    r.leftRamp = leftRamp;
    r.rightStart = rightStart;
    r.rightEnd = rightEnd;
    r.rightRamp = rightRamp;
    return r;
}

// A pad entry at constant levels for `length` units.
EntrySpec steadyPad(float left, float right, uint32_t length = 100000) {
    // With equal start and end the ramp gives the same level at any time, while its length still
    // decides when the motor is done. The length must not be 0, since that would keep the motor
    // off. The default of 100000 units outlasts the tests that use it.
    EntrySpec e;
    e.padFlag = 1;
    e.pad = padRecord(left, left, length, right, right, length);
    return e;
}

// Arguments after the amplitudes are in pattern units, which equal milliseconds when the base
// frame rate is the main system's 60. With fadeOut left at 0 the shake keeps its full amplitude up
// to the duration.
EntrySpec shakeCamera(float x, float y, float z, float targetFactor, uint32_t period,
                      uint32_t duration, uint32_t fadeOut = 0) {
    EntrySpec e;
    e.cameraFlag = 1;
    VibCameraRecord r;
    r.amplitude[0] = x;
    r.amplitude[1] = y;
    r.amplitude[2] = z;
    r.targetFactor = targetFactor;
    r.period = period;
    r.duration = duration;
    r.fadeOut = fadeOut;
    e.camera = r;
    return e;
}

constexpr uint32_t kPad0 = 1u << sVibration::kMaskPadShift;
constexpr uint32_t kPad1 = 2u << sVibration::kMaskPadShift;
// Bit n of the argument stands for viewport n: viewports(0x3) is 0x30000 and asks for viewports 0
// and 1. It can be combined with the pad bits by |, since the two masks do not overlap.
constexpr uint32_t viewports(uint32_t bits) {
    return bits << sVibration::kMaskViewportShift;
}

// --- the scene seen by the vibration system ----------------------------------------------------

class TestLink : public sVibrationLink {
public:
    bool getJointMatrix(cUnit* unit, int32_t joint, JxMatrix44* out) override {
        auto it = joints.find(unit);
        // A unit missing from the map answers false, as for a unit without that joint.
        if (it == joints.end()) return false;
        *out = JxMatrix44::identity();
        // Adding the joint number to x makes the index visible in the result: a unit at x = 13
        // asked for joint 2 answers 15, so a wrong joint would change the distance and with it the
        // level.
        out->m[3][0] = it->second.x + static_cast<float>(joint);
        out->m[3][1] = it->second.y;
        out->m[3][2] = it->second.z;
        return true;
    }
    bool getViewportCameraPosition(uint32_t viewport, JxVector3* out) override {
        auto it = cameras.find(viewport);
        // Leaving a viewport out of the map is how a test describes one without a camera.
        if (it == cameras.end()) return false;
        *out = it->second;
        return true;
    }

    std::map<const cUnit*, JxVector3> joints;  // joint 0's position; joint j is x + j
    std::map<uint32_t, JxVector3> cameras;
};

// --- fixture -----------------------------------------------------------------------------------

class VibrationTest : public MainSystemTest {
protected:
    // Order matters here. The main system must exist before the others, the resource manager needs
    // the temporary root, and the link is installed before the vibration system runs its first
    // update.
    void SetUp() override {
        MainSystemTest::SetUp();
        makeMain();
        ASSERT_FALSE(mRoot.path().empty());
        sResource::Setup setup;
        setup.rootDirectory = mRoot.path().c_str();
        setup.processorCount = 2;
        setup.setEngineDirectory = false;
        mResources = std::make_unique<sResource>(sResource::kMinRingSize, setup);
        sVibration::setLink(&mLink);
        mVib = std::make_unique<sVibration>();
        frame(1000);  // the first update has no delta
    }
    void TearDown() override {
        // The vibration system goes first, while the patterns its slots may point to, the manager
        // and the link still exist. The test's own references are dropped next, before the manager
        // that handed them out is destroyed.
        mVib.reset();
        for (cResource* r : mHeld) r->release();
        mHeld.clear();
        mResources.reset();
        sVibration::setLink(nullptr);
        MainSystemTest::TearDown();
    }

    // A pattern file under the native folder (the class is native data), loaded through the
    // manager.
    rVibration* pattern(const std::string& name, const std::vector<uint8_t>& image) {
        // The file must be on disk before the request, which loads at once. A pattern that fails
        // to load comes back null and is not kept in mHeld, so teardown has nothing to release for
        // it.
        mRoot.write("nativePC/" + name + ".vib", image.data(), image.size());
        cResource* r = mResources->getResource(&rVibration::DTI, name.c_str(), sResource::kLoadNow);
        if (r) mHeld.push_back(r);
        return static_cast<rVibration*>(r);
    }
    rVibration* pattern(const std::vector<EntrySpec>& entries, uint16_t baseFps = 60) {
        // The number of patterns held so far makes the name, so several patterns in one test get
        // separate files: p0, p1 and so on.
        return pattern("p" + std::to_string(mHeld.size()), makeFile(entries, baseFps));
    }

    void frame(uint64_t now) {
        // The timer is set before the update because the system takes its time from the main
        // system. Remembering the value lets advance step on from it, and advance(0) runs another
        // update with no time passed.
        mNow = now;
        mMain->mTimer = now;
        mVib->update();
    }
    void advance(uint64_t ms) { frame(mNow + ms); }

    float left(uint32_t pad) const { return mVib->getPadOutput(pad).mLeft; }
    float right(uint32_t pad) const { return mVib->getPadOutput(pad).mRight; }

    ResTempRoot mRoot;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sVibration> mVib;
    // One reference for each loaded pattern. This is why a pattern that no slot and no default
    // uses has a reference count of 1 in the tests below.
    std::vector<cResource*> mHeld;
    TestLink mLink;
    uint64_t mNow = 0;
};

// --- the file ----------------------------------------------------------------------------------

struct BadFile {
    const char* name;
    std::vector<uint8_t> image;
};

std::vector<BadFile> badFiles() {
    // The starting image is 76 bytes: a 16-byte header, one 16-byte list entry and a 44-byte pad
    // record, which makes the data size 60. Each variant changes a fresh copy, so the cases do not
    // affect one another.
    const std::vector<uint8_t> good = makeFile({steadyPad(0.5f, 0.5f)});
    std::vector<BadFile> cases;
    auto variant = [&](const char* name, auto change) {
        std::vector<uint8_t> image = good;
        change(image);
        cases.push_back({name, image});
    };
    cases.push_back({"empty", {}});
    cases.push_back(
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
    variant("wrong magic", [](auto& v) { v[0] = 'X'; });
    variant("wrong version", [](auto& v) { put32(v, 4, 0x20110825); });
    // The list count is cleared together with the size. Otherwise one entry in an empty block
    // would be a second reason to refuse the file, and the size check would not be tested by
    // itself.
    variant("no data", [](auto& v) {
        put32(v, 8, 0);
        v[14] = 0;
    });
    // Claims 76 bytes of data where only 60 follow the header.
    variant("data size beyond the file",
            [](auto& v) { put32(v, 8, static_cast<uint32_t>(v.size())); });
    // Five entries need 80 bytes and the block has 60.
    variant("list beyond the data", [](auto& v) { v[14] = 5; });
    // Byte 16 of the file is the first byte of the block, so this replaces entry 0's pad word; the
    // camera case below replaces the word after it, at byte 20. Both point wholly outside the
    // 60-byte block.
    variant("pad record beyond the data", [](auto& v) { put32(v, 16, (1000u << 8) | 1); });
    // A record starting inside the block but running past its end.
    variant("pad record straddling the end",
            [](auto& v) { put32(v, 16, ((static_cast<uint32_t>(v.size()) - 16 - 20) << 8) | 1); });
    variant("camera record beyond the data", [](auto& v) { put32(v, 20, (0xFFFFFFu << 8) | 1); });
    return cases;
}

TEST_F(VibrationTest, BadFilesAreRejectedAndLeaveTheResourceEmpty) {
    for (BadFile& c : badFiles()) {
        SCOPED_TRACE(c.name);
        rVibration direct;
        std::vector<uint8_t> good = makeFile({steadyPad(0.5f, 0.5f)});
        // A good image is loaded first so that the checks for an empty resource mean something:
        // the failed load has to drop the old block and list count, not merely leave a new object
        // untouched.
        JxMemoryStream first(good.data(), static_cast<uint32_t>(good.size()), 1);
        ASSERT_TRUE(direct.load(&first));
        JxMemoryStream stream(c.image.data(), static_cast<uint32_t>(c.image.size()), 1);
        EXPECT_FALSE(direct.load(&stream));
        EXPECT_EQ(direct.getData(), nullptr);
        EXPECT_EQ(direct.getDataSize(), 0u);
        EXPECT_EQ(direct.getListNum(), 0u);
        EXPECT_EQ(direct.getAttr(), rVibration::kDefaultAttributes);
    }
    // Through the manager the request fails as a whole.
    EXPECT_EQ(pattern("bad", badFiles()[2].image), nullptr);
}

TEST_F(VibrationTest, GoodFileLoadsAndSavesToTheSameImage) {
    // The list is 32 bytes, the pad record sits at offset 32 and the camera record at 76, which
    // gives a 120-byte block. Reading amplitude and duration back through entry 1 checks that its
    // offset is followed rather than the first record taken.
    const std::vector<uint8_t> image =
        makeFile({steadyPad(0.5f, 0.25f), shakeCamera(1, 2, 3, 0.5f, 100, 1000)}, 30);
    rVibration* r = pattern("good", image);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getListNum(), 2u);
    EXPECT_EQ(r->getBaseFps(), 30.0f);
    EXPECT_EQ(r->getDataSize(), image.size() - kVibHeaderSize);
    VibEntry entry;
    ASSERT_TRUE(r->getEntry(1, &entry));
    VibCameraRecord camera;
    ASSERT_TRUE(r->getCameraRecord(entry, &camera));
    EXPECT_EQ(camera.amplitude[2], 3.0f);
    EXPECT_EQ(camera.duration, 1000u);
    // With two entries, number 2 is the first one out of range.
    EXPECT_FALSE(r->getEntry(2, &entry));

    // Filling the buffer with 0xEE means bytes that save does not write would show up as a
    // difference from the image.
    std::vector<uint8_t> saved(image.size(), 0xEE);
    JxMemoryStream out(saved.data(), static_cast<uint32_t>(saved.size()), 2);
    ASSERT_TRUE(r->save(&out));
    EXPECT_EQ(saved, image);
    // One byte short of the whole image, so the write cannot complete and save has to report it.
    JxMemoryStream tooSmall(saved.data(), static_cast<uint32_t>(saved.size() - 1), 2);
    EXPECT_FALSE(r->save(&tooSmall));
    rVibration empty;
    EXPECT_FALSE(empty.save(&out));
}

// Readers never step outside a block, whatever its entries say (blocks edited after loading).
TEST(VibrationData, ReadersStayInsideTheBlock) {
    // The block is 60 bytes and its only record covers bytes 16-59, ending exactly at the end. The
    // full size is therefore accepted, and a size of one less is refused.
    std::vector<uint8_t> data = makeData({steadyPad(1, 1)});
    const uint32_t size = static_cast<uint32_t>(data.size());
    VibEntry entry;
    ASSERT_TRUE(readVibEntry(data.data(), size, 1, 0, &entry));
    VibPadRecord pad;
    EXPECT_TRUE(readVibPadRecord(data.data(), size, entry, &pad));
    EXPECT_FALSE(readVibPadRecord(data.data(), size - 1, entry, &pad));
    EXPECT_FALSE(readVibEntry(data.data(), size, 1, 1, &entry));
    // Eight bytes are less than one 16-byte entry, so the entry is refused although its number is
    // below the list count.
    EXPECT_FALSE(readVibEntry(data.data(), 8, 1, 0, &entry));
    // Offset 0xFFFFFF is the largest the 24 bits can hold, far beyond the block.
    entry.padWord = 0xFFFFFF01u;
    EXPECT_FALSE(readVibPadRecord(data.data(), size, entry, &pad));
    entry.padWord = 1;  // flag without a record
    EXPECT_FALSE(readVibPadRecord(data.data(), size, entry, &pad));
}

// --- requests ----------------------------------------------------------------------------------

TEST_F(VibrationTest, RefusedRequestsAnswerMinusOne) {
    EntrySpec empty;  // neither part
    rVibration* r = pattern({steadyPad(1, 1), empty});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(mVib->request(0, 0, kPad0, nullptr), -1) << "no resource and no default";
    EXPECT_EQ(mVib->request(2, 0, kPad0, r), -1) << "list number out of range";
    EXPECT_EQ(mVib->request(1, 0, kPad0, r), -1) << "empty entry";
    EXPECT_EQ(mVib->requestOnUnit(0, 0, nullptr, 0, kPad0, r), -1) << "no unit";
    cUnit dead;
    dead.setState(cUnit::kStateDead);
    EXPECT_EQ(mVib->requestOnUnit(0, 0, &dead, 0, kPad0, r), -1) << "dead unit";
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    // The one reference left is the test's own, so none of the refusals above kept the resource.
    EXPECT_EQ(r->getRefCount(), 1) << "refusals keep no reference";

    mVib->setDefaultVibration(r);
    EXPECT_GE(mVib->request(0, 0, kPad0, nullptr), 0) << "the default pattern";
}

TEST_F(VibrationTest, EightRequestsRunAtOnceAndANinthIsRefused) {
    rVibration* r = pattern({steadyPad(1, 1)});
    ASSERT_NE(r, nullptr);
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < sVibration::kSlotCount; ++i) {
        ids.push_back(mVib->request(0, 0, kPad0, r));
        // Ids start at 0 and go up by one for each accepted request. The refused ninth request
        // uses none up, which is why the request after the stop gets 8.
        EXPECT_EQ(ids.back(), static_cast<int32_t>(i));
    }
    EXPECT_EQ(mVib->request(0, 0, kPad0, r), -1);
    EXPECT_EQ(mVib->getPadVibrationNum(), 8u);
    // Eight slots hold one reference each and the test holds the ninth.
    EXPECT_EQ(r->getRefCount(), 9);

    // A free slot carries the id -1, so a negative id must match nothing. The count of 7
    // afterwards shows that only the second call ended a request.
    mVib->stop(-1);
    mVib->stop(ids[3]);
    EXPECT_EQ(mVib->getPadVibrationNum(), 7u);
    EXPECT_EQ(mVib->request(0, 0, kPad0, r), 8) << "the freed slot takes the next id";
    mVib->stopAll();
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_EQ(r->getRefCount(), 1);
}

// --- pad levels --------------------------------------------------------------------------------

// Levels follow the ramps in pattern time; a motor whose ramp is 0 stays at 0; the request
// ends when both motors are done.
TEST_F(VibrationTest, MotorLevelsFollowTheRamps) {
    EntrySpec ramps;
    ramps.padFlag = 1;
    // At 500 units the left motor is half way, 0.2 + 0.8 x 0.5 = 0.6, and the right one has just
    // finished at 0. Left reaches 1.0 at 1000 units, which the fourth update still shows; the
    // fifth finds both motors done and frees the slot.
    ramps.pad = padRecord(0.2f, 1.0f, 1000, 1.0f, 0.0f, 500);
    EntrySpec rightOnly;
    rightOnly.padFlag = 1;
    // The left levels of 0.7 must never appear, because a ramp of 0 keeps that motor off. Its
    // missing ramp does not end the request either, since the right motor runs for 1500 units.
    rightOnly.pad = padRecord(0.7f, 0.7f, 0, 0.4f, 0.4f, 1500);
    rVibration* r = pattern({ramps, rightOnly});
    ASSERT_NE(r, nullptr);

    struct Step {
        uint32_t dt;
        bool vibrating;
        float left, right;
    };
    struct Case {
        const char* name;
        uint32_t listNo;
        std::vector<Step> steps;
    };
    // Each update evaluates at the elapsed time reached by the previous ones.
    const Case cases[] = {
        {"ramps",
         0,
         {{0, true, 0.2f, 1.0f},
          {500, true, 0.2f, 1.0f},
          {500, true, 0.6f, 0.0f},
          {500, true, 1.0f, 0.0f},
          {500, false, 0.0f, 0.0f}}},
        {"left ramp 0",
         1,
         {{0, true, 0.0f, 0.4f}, {1000, true, 0.0f, 0.4f}, {1000, true, 0.0f, 0.4f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mVib->stopAll();
        ASSERT_GE(mVib->request(c.listNo, 0, kPad0 | kPad1, r), 0);
        for (const Step& s : c.steps) {
            advance(s.dt);
            for (uint32_t pad = 0; pad < 2; ++pad) {
                EXPECT_EQ(mVib->getPadOutput(pad).mVibrating, s.vibrating);
                EXPECT_FLOAT_EQ(left(pad), s.left);
                EXPECT_FLOAT_EQ(right(pad), s.right);
            }
        }
    }
    // The last step brought the elapsed time to 2000 units, past the 1500-unit ramp, but that
    // update evaluated at 1000. The end would be noticed by the next update.
    EXPECT_EQ(mVib->getPadVibrationNum(), 1u) << "the second case still runs";
}

// Pattern time runs at base frame rate / frame rate per millisecond.
TEST_F(VibrationTest, PatternTimeScalesWithTheBaseFrameRate) {
    EntrySpec ramp;
    ramp.padFlag = 1;
    // A ramp from 0 to 1 over 1000 units turns the level into a clock: 0.5 means 500 units have
    // passed. The 250 ms step below adds 250 x 2 x 0.5 = 250 units and gives 0.75.
    ramp.pad = padRecord(0.0f, 1.0f, 1000, 0, 0, 0);
    rVibration* r = pattern({ramp}, 30);  // half the main system's 60 fps
    ASSERT_GE(mVib->request(0, 0, kPad0, r), 0);
    advance(0);
    advance(1000);  // 500 units
    advance(0);
    EXPECT_FLOAT_EQ(left(0), 0.5f);
    mVib->mDeltaTimeScale = 2.0f;
    advance(250);  // 250 ms x 2 x 0.5
    advance(0);
    EXPECT_FLOAT_EQ(left(0), 0.75f);
}

TEST_F(VibrationTest, HighestPriorityWinsAndStrongestMotorWithinIt) {
    EntrySpec padAndCamera = shakeCamera(1, 1, 1, 0, 100, 10000);
    padAndCamera.padFlag = 1;
    padAndCamera.pad = padRecord(0.3f, 0.3f, 100000, 0.9f, 0.9f, 100000);
    // The two pad entries are strong on opposite motors, so the results tell choosing from mixing.
    // With priorities 3 and 5 the right motor gets the winner's 0.1 and the stronger 0.9 is
    // ignored; with equal priorities the levels are max(0.3, 0.5) and max(0.9, 0.1).
    rVibration* r = pattern({steadyPad(0.3f, 0.9f), steadyPad(0.5f, 0.1f),
                             shakeCamera(1, 1, 1, 0, 100, 10000), padAndCamera});
    ASSERT_NE(r, nullptr);
    struct Request {
        uint32_t listNo, priority, mask;
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
        bool vibrating[2];
        float left[2], right[2];
        bool shaking;
    };
    const Case cases[] = {
        {"priority 5 over 3",
         {{0, 3, kPad0}, {1, 5, kPad0}},
         {true, false},
         {0.5f, 0},
         {0.1f, 0},
         false},
        {"same priority mixes",
         {{0, 4, kPad0}, {1, 4, kPad0}},
         {true, false},
         {0.5f, 0},
         {0.9f, 0},
         false},
        {"each pad its own mask",
         {{0, 2, kPad1}, {1, 2, kPad0}},
         {true, true},
         {0.5f, 0.3f},
         {0.1f, 0.9f},
         false},
        // A camera request with a priority selects it for the pads and shakes nothing.
        {"camera priority",
         {{0, 2, kPad0}, {2, 7, viewports(1)}},
         {false, false},
         {0, 0},
         {0, 0},
         false},
        {"camera priority 0",
         {{0, 2, kPad0}, {2, 0, viewports(1)}},
         {true, false},
         {0.3f, 0},
         {0.9f, 0},
         true},
        // Asked for the pads alone, an entry with a camera part shakes no viewport.
        {"pad-only request of a pad and camera entry",
         {{3, 0, kPad0}},
         {true, false},
         {0.3f, 0},
         {0.9f, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mVib->stopAll();
        for (const Request& q : c.requests)
            ASSERT_GE(mVib->request(q.listNo, q.priority, q.mask, r), 0);
        advance(100);
        // At 100 units a shake with a period of 100 is back near zero, so the check below relies
        // on the viewport's shaking flag and not on the size of its offset.
        advance(100);
        for (uint32_t pad = 0; pad < 2; ++pad) {
            EXPECT_EQ(mVib->isPadDriven(pad), c.vibrating[pad]) << pad;
            EXPECT_FLOAT_EQ(left(pad), c.left[pad]) << pad;
            EXPECT_FLOAT_EQ(right(pad), c.right[pad]) << pad;
        }
        EXPECT_EQ(mVib->isViewportShaken(0), c.shaking);
    }
    // The last case leaves pad 0 vibrating, so the switch alone is what makes the answer false.
    // The levels stay in the output.
    mVib->mPadVibrationEnable = false;
    EXPECT_FALSE(mVib->isPadDriven(0));
}

TEST_F(VibrationTest, MotorValuesAreTheLargerOfBothAndHeldToTheMotorRange) {
    rVibration* r = pattern({steadyPad(0.5f, 2.0f), steadyPad(-1.0f, 0.25f)});
    ASSERT_GE(mVib->request(0, 0, kPad0, r), 0);
    ASSERT_GE(mVib->request(1, 0, kPad1, r), 0);
    advance(16);
    // The conversion drops the fraction: 0.5 x 65535 = 32767.5 gives 32767 and 0.25 x 65535 =
    // 16383.75 gives 16383. Levels outside the range are held first, so 2.0 becomes 65535 and -1.0
    // becomes 0.
    EXPECT_EQ(mVib->getLeftMotor(0, 0), 32767u);
    EXPECT_EQ(mVib->getLeftMotor(0, 40000), 40000u);
    EXPECT_EQ(mVib->getRightMotor(0, 0), 65535u);
    EXPECT_EQ(mVib->getLeftMotor(1, 0), 0u);
    EXPECT_EQ(mVib->getRightMotor(1, 100), 16383u);
}

// --- distance ----------------------------------------------------------------------------------

TEST_F(VibrationTest, PadLevelsFadeWithTheDistanceToThePadsCameras) {
    EntrySpec faded = steadyPad(1.0f, 0.5f);
    faded.pad->flags = kVibFadeWithDistance;
    faded.pad->inner = 10;
    faded.pad->outer = 20;
    EntrySpec plain = steadyPad(1.0f, 0.5f);
    plain.pad->inner = 10;
    plain.pad->outer = 20;
    rVibration* r = pattern({faded, plain});
    mLink.cameras[0] = {0, 0, 0, 0};
    mLink.cameras[3] = {100, 0, 0, 0};
    // Pad 1 now listens from viewport 3, whose camera is at x = 100, while pad 0 stays with
    // viewport 0 at the origin. One source can then be near one pad and far from the other: at x =
    // 85 it is 85 from pad 0, which gets nothing, and 15 from pad 1, which gets half.
    mVib->setPadViewportNo(1, 3);

    struct Case {
        uint32_t listNo;
        float sourceX;
        float pad0, pad1;  // left levels
    };
    // Between inner and outer the factor falls in a straight line, (20 - distance) / 10, so 15
    // gives 0.5; 10 still gives full strength and 20 already gives none. The last case uses the
    // entry without the fade flag, so its inner and outer are ignored even at 500.
    const Case cases[] = {
        {0, 5, 1.0f, 0.0f},  {0, 10, 1.0f, 0.0f}, {0, 15, 0.5f, 0.0f}, {0, 20, 0.0f, 0.0f},
        {0, 25, 0.0f, 0.0f}, {0, 85, 0.0f, 0.5f}, {0, 95, 0.0f, 1.0f}, {1, 500, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceX);
        mVib->stopAll();
        ASSERT_GE(mVib->requestAt(c.listNo, 0, {c.sourceX, 0, 0, 0}, kPad0 | kPad1, r), 0);
        advance(16);
        EXPECT_FLOAT_EQ(left(0), c.pad0);
        EXPECT_FLOAT_EQ(left(1), c.pad1);
        EXPECT_FLOAT_EQ(right(0), c.pad0 * 0.5f);
    }

    // A viewport without a camera listens at the request's own listener position (origin).
    mVib->stopAll();
    mVib->setPadViewportNo(1, 5);
    ASSERT_GE(mVib->requestAt(0, 0, {15, 0, 0, 0}, kPad1, r), 0);
    advance(16);
    EXPECT_FLOAT_EQ(left(1), 0.5f);
}

TEST_F(VibrationTest, RequestOnUnitFollowsTheJointUntilTheUnitGoes) {
    EntrySpec faded = steadyPad(1.0f, 1.0f);
    faded.pad->flags = kVibFadeWithDistance;
    faded.pad->inner = 10;
    faded.pad->outer = 20;
    rVibration* r = pattern({faded});
    mLink.cameras[0] = {0, 0, 0, 0};
    cUnit unit;
    unit.setState(cUnit::kStateActive);
    mLink.joints[&unit] = {13, 0, 0, 0};

    // The joint stands at 13 + 2 = 15 from the camera, half way through the fade. Moving the unit
    // to x = 3 puts it at 5, inside the full-strength radius, which shows that the position is
    // read again in each update.
    ASSERT_GE(mVib->requestOnUnit(0, 0, &unit, 2, kPad0, r), 0);  // joint 2: x + 2
    advance(16);
    EXPECT_FLOAT_EQ(left(0), 0.5f);
    mLink.joints[&unit] = {3, 0, 0, 0};
    advance(16);
    EXPECT_FLOAT_EQ(left(0), 1.0f);
    // Once the unit dies the last position stays.
    unit.setState(cUnit::kStateDying);
    // If the joint were still followed, the source would now be 102 away and the level 0. The slot
    // keeps the last position instead and lets go of the unit pointer, which must not be used once
    // the unit is gone.
    mLink.joints[&unit] = {100, 0, 0, 0};
    advance(16);
    EXPECT_FLOAT_EQ(left(0), 1.0f);
    EXPECT_EQ(mVib->getSlot(0).mpSourceUnit, nullptr);
    EXPECT_EQ(mVib->getSlot(0).mSourceMode, sVibration::kModeFixed);
}

// --- camera shake ------------------------------------------------------------------------------

TEST_F(VibrationTest, ShakeIsSummedPerViewport) {
    rVibration* r = pattern(
        {shakeCamera(1, 2, 3, 0.5f, 1000, 10000), shakeCamera(10, 0, 0, 0.25f, 1000, 10000)});
    ASSERT_GE(mVib->request(0, 0, viewports(0x3), r), 0);
    // Viewport 1 is in both masks and viewport 0 only in the first, so viewport 1 has to show the
    // sum, 1 + 10 = 11 on x, and viewport 0 a single shake.
    ASSERT_GE(mVib->request(1, 0, viewports(0x2) | kPad0, r), 0);
    advance(0);
    advance(250);
    advance(0);  // evaluated at 250 units
    // A quarter of the 1000-unit period, where the sine is near 1. The expected value uses the
    // engine's table sine because std::sin could differ from it by more than EXPECT_FLOAT_EQ
    // accepts.
    const float s = tableSin(250.0f * 6.2831855f / 1000.0f);
    struct Expect {
        uint32_t viewport;
        bool shaking;
        JxVector3 camera, target;
    };
    const Expect expects[] = {
        {0, true, {s, 2 * s, 3 * s, 0}, {0.5f * s, s, 1.5f * s, 0}},
        {1, true, {11 * s, 2 * s, 3 * s, 0}, {0.5f * s + 2.5f * s, s, 1.5f * s, 0}},
        {2, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.viewport);
        const sVibration::ViewportOutput& out = mVib->getViewportOutput(e.viewport);
        EXPECT_EQ(mVib->isViewportShaken(e.viewport), e.shaking);
        EXPECT_FLOAT_EQ(out.mCameraOffset.x, e.camera.x);
        EXPECT_FLOAT_EQ(out.mCameraOffset.y, e.camera.y);
        EXPECT_FLOAT_EQ(out.mCameraOffset.z, e.camera.z);
        EXPECT_FLOAT_EQ(out.mTargetOffset.x, e.target.x);
        EXPECT_FLOAT_EQ(out.mTargetOffset.z, e.target.z);
    }
    EXPECT_FALSE(mVib->getPadOutput(0).mVibrating) << "a camera-only entry drives no pad";
    mVib->mCameraVibrationEnable = false;
    EXPECT_FALSE(mVib->isViewportShaken(0));
}

TEST_F(VibrationTest, ShakeFadesOutAtTheEndAndStops) {
    rVibration* r =
        pattern({shakeCamera(4, 0, 0, 0, 1000, 1000, 400), shakeCamera(4, 0, 0, 0, 0, 1000)});
    ASSERT_GE(mVib->request(0, 0, viewports(1), r), 0);
    ASSERT_GE(mVib->request(1, 0, viewports(2), r), 0);  // period 0: no oscillation
    advance(0);
    advance(800);
    advance(0);  // evaluated at 800: inside the 400-unit fade-out, half way
    // With 200 of the last 400 units left the shake is multiplied by 0.5. The second request has
    // no period to divide by, so its offset stays 0, yet it counts as running until its duration
    // is over.
    const float s = tableSin(800.0f * 6.2831855f / 1000.0f);
    EXPECT_FLOAT_EQ(mVib->getViewportOutput(0).mCameraOffset.x, 4 * s * 0.5f);
    EXPECT_FLOAT_EQ(mVib->getViewportOutput(1).mCameraOffset.x, 0.0f);
    EXPECT_EQ(mVib->getCameraVibrationNum(), 2u);
    advance(200);
    advance(0);  // at the duration: shake ends
    EXPECT_EQ(mVib->getViewportOutput(0).mCameraOffset.x, 0.0f);
    // The update that reaches the duration only sets the shake to zero; one more update is given
    // for the slots to be freed before they are counted.
    advance(0);
    EXPECT_EQ(mVib->getCameraVibrationNum(), 0u);
    EXPECT_FALSE(mVib->isViewportShaken(0));
}

TEST_F(VibrationTest, ShakenViewMatrixMovesEyeAndTargetInCameraAxes) {
    rVibration* r = pattern({shakeCamera(1, 2, 0, 0.5f, 1000, 10000)});
    ASSERT_GE(mVib->request(0, 0, viewports(1), r), 0);
    advance(0);
    advance(250);
    advance(0);
    sVibration::CameraView camera;
    // Position and target are chosen so that the camera's axes do not line up with the world's. An
    // offset applied directly in world space would then give a different matrix.
    camera.mPosition = {3, 4, 10, 0};
    camera.mTarget = {0, 1, 0, 0};
    camera.mUp = {0, 1, 0, 0};
    setLookAtRH(camera.mView, camera.mPosition, camera.mTarget, camera.mUp);

    // The rows of the inverted view matrix are the camera's axes in world space. The offsets are
    // combinations of rows 0-2; row 3, the camera's position, is left out because an offset is a
    // direction and length, not a point.
    const JxMatrix44 world = inverse(camera.mView);
    const sVibration::ViewportOutput& shake = mVib->getViewportOutput(0);
    auto toWorld = [&](const JxVector3& o) {
        JxVector3 w{};
        w.x = o.x * world.m[0][0] + o.y * world.m[1][0] + o.z * world.m[2][0];
        w.y = o.x * world.m[0][1] + o.y * world.m[1][1] + o.z * world.m[2][1];
        w.z = o.x * world.m[0][2] + o.y * world.m[1][2] + o.z * world.m[2][2];
        return w;
    };
    JxMatrix44 expected;
    setLookAtRH(expected, vecAdd(camera.mPosition, toWorld(shake.mCameraOffset)),
                vecAdd(camera.mTarget, toWorld(shake.mTargetOffset)), camera.mUp);
    JxMatrix44 shaken;
    mVib->getShakenViewMatrix(&shaken, 0, camera);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(shaken.m[i][j], expected.m[i][j], 1e-4f) << i << j;
    // Without this, a shake that moved nothing would agree with an expected matrix built from the
    // same zero offsets.
    float moved = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            moved = std::max(moved, std::fabs(shaken.m[i][j] - camera.mView.m[i][j]));
    EXPECT_GT(moved, 0.1f) << "the shake moved the view";
    // Viewport 8 is the first out of range. getViewportOutput would wrap it to viewport 0, which
    // is shaking, so an exact copy of the camera's matrix shows that this call does not wrap.
    mVib->getShakenViewMatrix(&shaken, 8, camera);
    EXPECT_EQ(std::memcmp(&shaken, &camera.mView, sizeof(shaken)), 0);
}

// --- finishing ----------------------------------------------------------------------------------

TEST_F(VibrationTest, FinishFadesEveryRequestOutThenFreesIt) {
    rVibration* r = pattern({steadyPad(1.0f, 1.0f)});
    ASSERT_GE(mVib->request(0, 0, kPad0, r), 0);
    advance(16);
    mVib->finishAll(0.0005f);  // too short: ignored
    EXPECT_EQ(mVib->getSlot(0).mFinishPhase, 0);
    mVib->finishAll(0.5f);
    struct Step {
        uint32_t dt;
        float level;
    };
    // The fade lasts 500 ms and each update counts its own step at once, unlike pattern time:
    // after 100 ms the level is 1 - 100/500 = 0.8, after 400 it is 0.2 and after 499 it is 0.002.
    // The update that reaches 500 also frees the slot.
    const Step steps[] = {{100, 0.8f}, {300, 0.2f}, {99, 0.002f}, {1, 0.0f}};
    for (const Step& s : steps) {
        advance(s.dt);
        EXPECT_NEAR(left(0), s.level, 1e-6f);
    }
    EXPECT_FALSE(mVib->isPadDriven(0));
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_EQ(r->getRefCount(), 1);
}

TEST_F(VibrationTest, PausedMainSystemHoldsTheRequests) {
    EntrySpec ramp;
    ramp.padFlag = 1;
    ramp.pad = padRecord(0.0f, 1.0f, 1000, 0, 0, 0);
    rVibration* r = pattern({ramp});
    ASSERT_GE(mVib->request(0, 0, kPad0, r), 0);
    advance(0);
    // This update evaluates at 0 and then moves the elapsed time to 500, so the output still reads
    // 0 when the pause begins.
    advance(500);
    mMain->mPause = true;
    advance(5000);
    advance(5000);
    // Had a paused update been evaluated, the level would have risen to at least 0.5. The first
    // update after the pause shows exactly 0.5, so neither the time nor the output moved
    // meanwhile.
    EXPECT_FLOAT_EQ(left(0), 0.0f);
    mMain->mPause = false;
    advance(0);
    EXPECT_FLOAT_EQ(left(0), 0.5f);
}

// --- published operations -----------------------------------------------------------------------

TEST_F(VibrationTest, RequestEventUsesTheRequestParameters) {
    EntrySpec faded = steadyPad(1.0f, 1.0f);
    faded.pad->flags = kVibFadeWithDistance;
    faded.pad->inner = 10;
    faded.pad->outer = 20;
    rVibration* r = pattern({faded});
    mLink.cameras[0] = {0, 0, 0, 0};
    JxPropertyList list;
    mVib->registerProperties(&list);
    JxProperty* fire = list.findProperty(kJxPropEvent, "Request");
    ASSERT_NE(fire, nullptr);
    // The event reads the public request fields when fired. Without a default pattern the request
    // is refused, leaving no slot taken.
    fire->fireEvent(0);
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u) << "no default pattern";

    JxProperty* def = list.findPropertyByName("mpVibration");
    ASSERT_NE(def, nullptr);
    def->setObject(r);
    EXPECT_EQ(mVib->getDefaultVibration(), r);
    // The property setter takes a reference of its own beside the test's. A running request adds
    // another, so the count returns to 1 only after both the stop and the clearing of the
    // property.
    EXPECT_EQ(r->getRefCount(), 2);
    mVib->mVibReqType = sVibration::kRequestAt;
    mVib->mVibPos = {15, 0, 0, 0};
    fire->fireEvent(0);
    advance(16);
    EXPECT_FLOAT_EQ(left(0), 0.5f);

    list.findProperty(kJxPropEvent, "Stop")->fireEvent(0);
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    def->setObject(nullptr);
    EXPECT_EQ(r->getRefCount(), 1);
    list.releaseAll();
}

TEST_F(VibrationTest, PadViewportNumbersWrap) {
    struct Case {
        uint32_t before, write, after;
    };
    // The result depends on the number before the write. Stepping down from 0 wraps an unsigned
    // value to 0xFFFFFFFF, which becomes 7; stepping up from 7 writes 8, which becomes 0. Any
    // number other than 0 followed by a value above 7 also gives 0.
    const Case cases[] = {{0, 5, 5}, {5, 7, 7}, {0, 0xFFFFFFFFu, 7}, {7, 8, 0}, {3, 8, 0}};
    for (const Case& c : cases) {
        mVib->setPadViewportNo(1, c.before);
        mVib->setPadViewportNo(1, c.write);
        EXPECT_EQ(mVib->getPadViewportNo(1), c.after) << c.before << " <- " << c.write;
    }
}

// --- driving the pads ----------------------------------------------------------------------------

// The pad system sends the vibration system's levels to the controller's motors, the stronger of
// them and its own envelope per motor, and stops the motors when the request ends.
TEST_F(VibrationTest, PatternsDriveTheControllerMotors) {
    // The controller layer keeps its state outside the test objects, so it is reset before and
    // after. The controller arrives before the pad system is created, and the check on the pad's
    // kind confirms that it was picked up.
    os::pad::reset();
    const uint32_t user = os::pad::injectControllerArrival("Pad");
    auto pad = std::make_unique<sPad>();
    ASSERT_EQ(pad->mPad[0].mKind, sPad::kKindGamepad);
    rVibration* r = pattern({steadyPad(0.5f, 0.25f, 100)});
    auto both = [&](uint64_t dt) {
        mNow += dt;
        mMain->mTimer = mNow;
        // The vibration system must update first, so that the pad system sends this frame's levels
        // and not those of the frame before.
        mVib->update();
        pad->update();
    };
    auto motors = [&] {
        uint16_t l = 0, r2 = 0;
        os::pad::getVibration(user, &l, &r2);
        return std::pair<uint32_t, uint32_t>(l, r2);
    };
    both(16);
    ASSERT_GE(mVib->request(0, 0, kPad0, r), 0);
    both(16);
    EXPECT_EQ(motors(), std::make_pair(32767u, 16383u));

    // The pad's own envelope wins where it is stronger.
    pad->mPad[0].mVibStartValue = 60000;
    pad->mPad[0].mVibEndValue = 60000;
    pad->mPad[0].mTriggerVibHigh = true;
    both(16);
    // Each motor is compared separately: 60000 beats 32767 on the first, while the second has no
    // envelope and keeps the pattern's 16383.
    EXPECT_EQ(motors(), std::make_pair(60000u, 16383u));
    pad->mPad[0].mTriggerVibHigh = false;
    // Dropping the trigger alone could leave an envelope running, so the envelopes are emptied
    // too; the zeros expected below need the pad's own values to be silent.
    for (auto& e : pad->mPad[0].mEnvelope[0]) e = sPad::Envelope{};

    // Disabled: the pad keeps its own values.
    mVib->mPadVibrationEnable = false;
    both(16);
    EXPECT_EQ(motors(), std::make_pair(0u, 0u));
    mVib->mPadVibrationEnable = true;
    // The request was not ended while the output was switched off, so its level returns as soon as
    // the switch is back on.
    both(16);
    EXPECT_EQ(motors().first, 32767u);

    // The request ends after its 100 units: the motors stop.
    for (int i = 0; i < 8; ++i) both(16);
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_EQ(motors(), std::make_pair(0u, 0u));
    pad.reset();
    os::pad::reset();
}

}  // namespace
