// The settings record's file form: a round trip, and every kind of bad file failing with a
// message and leaving the record at its defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/model/fullbodyik/fbik_setting.h"

namespace {

// Overwrites four bytes in place, lowest first, and does not grow the vector, so at + 3 must lie
// inside it.
void putWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}
void putFloat(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putWord(b, at, v);
}

// A valid file whose changed values differ from the defaults (12 iterations against 30, for
// example). The last collar and spine elements are among them, so an array cut short or shifted
// would show up.
std::vector<uint8_t> sampleBytes() {
    rFullbodyIKSetting s;
    s.mIteration = 12;
    s.mUpperBodyRotRate = 0.7f;
    s.mWaistHeightLimit = -1.0f;
    s.mEntry[3] = {13, 23, {-7.0f, 0.5f, 0.25f}, true};
    // Joint 0 is a real number, not "none", and must come back as 0 and not as the default 255.
    s.mEntry[0] = {0, 0, {0, 0, 0}, false};
    s.mCollar[9] = 0.125f;
    s.mSpine[5] = 2.5f;
    return s.toBytes();
}

TEST(FbikSetting, RoundTripKeepsEveryField) {
    const std::vector<uint8_t> bytes = sampleBytes();
    ASSERT_EQ(bytes.size(), rFullbodyIKSetting::kFileSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "FBIK");
    JxMemoryStream stream(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    rFullbodyIKSetting r;
    ASSERT_TRUE(r.load(&stream)) << r.getError();
    EXPECT_TRUE(r.getError().empty());
    EXPECT_EQ(r.mIteration, 12u);
    // Exact comparison is right here, since floats travel as bit patterns and are never rounded.
    EXPECT_EQ(r.mUpperBodyRotRate, 0.7f);
    EXPECT_EQ(r.mWaistHeightLimit, -1.0f);
    EXPECT_EQ(r.mEntry[3].mFBIKJntNo, 13u);
    EXPECT_EQ(r.mEntry[3].mJntNo, 23u);
    EXPECT_EQ(r.mEntry[3].mOffset[0], -7.0f);
    EXPECT_EQ(r.mEntry[3].mOffset[2], 0.25f);
    EXPECT_TRUE(r.mEntry[3].mRotate);
    EXPECT_EQ(r.mEntry[0].mJntNo, 0u);
    // An entry that sampleBytes left alone keeps its default through the file.
    EXPECT_EQ(r.mEntry[5].mJntNo, 255u);
    EXPECT_EQ(r.mCollar[9], 0.125f);
    EXPECT_EQ(r.mSpine[5], 2.5f);
    // Covers the fields not checked one by one above.
    EXPECT_EQ(r.toBytes(), bytes);
}

TEST(FbikSetting, BadFilesFailWithAMessageAndAssignNothing) {
    const std::vector<uint8_t> good = sampleBytes();
    // Offsets: 8 iteration count, 12 + 4 k parameter k, 52 + 24 e entry e (fbik, joint,
    // offset x3, rotate), 628 + 4 k collar, 668 + 4 k spine.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // A piece of text that must occur in getError, so a case cannot pass by failing for a
        // different reason.
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "short"});
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 6), "short"});
    // 691 bytes with a good header, so this reaches the second size test and not the header's.
    cases.push_back({"body cut", std::vector<uint8_t>(good.begin(), good.end() - 1), "short"});
    // Each case patches its own copy of the good file, so it has a single fault and the patches do
    // not add up.
    auto patched = [&](const char* what, const char* message, auto patch) {
        std::vector<uint8_t> b = good;
        patch(b);
        cases.push_back({what, b, message});
    };
    patched("magic", "magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; });
    patched("version", "version", [](std::vector<uint8_t>& b) { putWord(b, 4, 2); });
    // 1001 is the first count refused; 1000 is tried at the end of the test.
    patched("iterations", "iteration", [](std::vector<uint8_t>& b) { putWord(b, 8, 1001); });
    patched("nan rate", "finite", [&](std::vector<uint8_t>& b) { putFloat(b, 12, nan); });
    // Parameter 9, the last of the ten: the waist height limit.
    patched("inf waist", "finite", [&](std::vector<uint8_t>& b) { putFloat(b, 12 + 36, inf); });
    // Entry 7 starts at 52 + 168 = 220, and 12 bytes further is the second offset component. The
    // infinity is negative here, so both signs are covered.
    patched("inf offset", "finite", [&](std::vector<uint8_t>& b) { putFloat(b, 52 + 24 * 7 + 12, -inf); });
    patched("nan collar", "finite", [&](std::vector<uint8_t>& b) { putFloat(b, 628 + 8, nan); });
    // 668 + 20 = 688 is the last float of the file, which shows that the finite test reaches the
    // end.
    patched("nan spine", "finite", [&](std::vector<uint8_t>& b) { putFloat(b, 668 + 20, nan); });
    patched("joint 256", "255", [](std::vector<uint8_t>& b) { putWord(b, 52 + 24 * 2 + 4, 256); });
    // The last entry, so the range check must run over all 24.
    patched("fbik 300", "255", [](std::vector<uint8_t>& b) { putWord(b, 52 + 24 * 23, 300); });
    patched("rotate 2", "rotate", [](std::vector<uint8_t>& b) { putWord(b, 52 + 24 * 3 + 20, 2); });
    const rFullbodyIKSetting defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rFullbodyIKSetting r;
        // A good load first, so that a failure must put the defaults back.
        ASSERT_TRUE(r.parse(good.data(), good.size()));
        JxMemoryStream stream(const_cast<uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size()), 1);
        EXPECT_FALSE(r.load(&stream));
        EXPECT_NE(r.getError().find(c.message), std::string::npos) << r.getError();
        // Comparing the bytes checks every stored field against the defaults at once.
        EXPECT_EQ(r.toBytes(), defaults.toBytes());
        // The comparison above would still hold if the defaults themselves changed; this pins
        // unassigned entries to 255.
        for (const rFullbodyIKSetting::Entry& e : r.mEntry) {
            EXPECT_EQ(e.mFBIKJntNo, 255u);
            EXPECT_EQ(e.mJntNo, 255u);
        }
    }
    // 1,000 iterations is still accepted.
    std::vector<uint8_t> most = good;
    putWord(most, 8, 1000);
    rFullbodyIKSetting r;
    EXPECT_TRUE(r.parse(most.data(), most.size())) << r.getError();
    EXPECT_EQ(r.mIteration, 1000u);
    // A null stream is refused even when the record was good before.
    EXPECT_FALSE(r.load(nullptr));
}

}  // namespace
