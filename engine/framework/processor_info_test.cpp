/*
 * Feeds detectProcessor from a table of invented CPUID answers, so vendor paths run the same on
 * any machine, then checks the name clean-up, the real host with an override, and the default job
 * thread count. FakeCpuid stands in for the hardware, and each table row pairs one with the
 * results expected from it. The override is state of the whole process, so the test that installs
 * it also removes it.
 */
#include "engine/framework/processor_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "engine/framework/main_system.h"

namespace {

// CPUID answers from a table; leaves not in it answer zeros.
class FakeCpuid final : public JxCpuid {
public:
    // The vendor needs at least 12 characters, since that many bytes are copied without a length
    // check. They go into EBX, EDX and ECX in the order in which vendorIs puts them together
    // again.
    explicit FakeCpuid(const char* vendor, uint32_t highestLeaf, bool available = true)
        : mAvailable(available) {
        JxCpuidResult leaf0;
        leaf0.eax = highestLeaf;
        std::memcpy(&leaf0.ebx, vendor, 4);
        std::memcpy(&leaf0.edx, vendor + 4, 4);
        std::memcpy(&leaf0.ecx, vendor + 8, 4);
        set(0, leaf0);
    }
    // Returns the object so that a table row can chain its leaves in one expression. Setting a
    // leaf twice keeps the later answer, and that includes leaf 0 from the constructor.
    FakeCpuid& set(uint32_t leaf, JxCpuidResult r) {
        mLeaves[leaf] = r;
        return *this;
    }
    bool isAvailable() const override { return mAvailable; }
    // The subleaf is ignored, so these tests do not notice which subleaf detectProcessor asks for.
    JxCpuidResult query(uint32_t leaf, uint32_t) const override {
        auto it = mLeaves.find(leaf);
        return it == mLeaves.end() ? JxCpuidResult{} : it->second;
    }

private:
    bool mAvailable;
    std::map<uint32_t, JxCpuidResult> mLeaves;
};

constexpr uint32_t bit(int n) {
    return 1u << n;
}
// CPUID 1 EDX with MMX, SSE, SSE2 and hyper-threading.
constexpr uint32_t kLeaf1Edx = bit(23) | bit(25) | bit(26) | bit(28);

JxCpuidResult regs(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
    JxCpuidResult r;
    r.eax = eax;
    r.ebx = ebx;
    r.ecx = ecx;
    r.edx = edx;
    return r;
}

struct CpuCase {
    const char* name;
    FakeCpuid cpuid;
    // Serves twice: as the count passed in and as the logicalProcessorNum expected back.
    uint32_t logical;
    uint32_t caps;
    uint32_t cores;
    bool hyperThreading;
};

TEST(ProcessorInfo, FeaturesAndCoresFromCpuid) {
    const uint32_t intelCaps = kJxCpuMMX | kJxCpuSSE | kJxCpuSSE2 | kJxCpuSSE3;
    // In the Intel rows 8u << 16 means 8 logical processors per package and 3u << 26 means 4
    // cores. Six logical processors are not a multiple of 8, so that row expects the default of
    // one core. The other vendor's row has 4 per package and 4 in all, but no core leaf is read
    // for it, so it also expects 1.
    CpuCase cases[] = {
        {"Intel, one package of 4 cores / 8 threads",
         FakeCpuid("GenuineIntel", 4)
             .set(1, regs(0, 8u << 16, bit(0), kLeaf1Edx))
             .set(4, regs(3u << 26, 0, 0, 0)),
         8, intelCaps, 4, true},
        {"Intel, two such packages",
         FakeCpuid("GenuineIntel", 4)
             .set(1, regs(0, 8u << 16, bit(0), kLeaf1Edx))
             .set(4, regs(3u << 26, 0, 0, 0)),
         16, intelCaps, 8, true},
        {"Intel, logical count not a multiple of the package's",
         FakeCpuid("GenuineIntel", 4)
             .set(1, regs(0, 8u << 16, 0, kLeaf1Edx))
             .set(4, regs(3u << 26, 0, 0, 0)),
         6, kJxCpuMMX | kJxCpuSSE | kJxCpuSSE2, 1, true},
        {"Intel without leaf 4",
         FakeCpuid("GenuineIntel", 3).set(1, regs(0, 0, 0, bit(23) | bit(25) | bit(26))), 1,
         kJxCpuMMX | kJxCpuSSE | kJxCpuSSE2, 1, false},
        {"AMD with extended leaves",
         FakeCpuid("AuthenticAMD", 1)
             .set(1, regs(0, 0, 0, bit(25) | bit(26)))
             .set(0x80000000u, regs(0x80000008u, 0, 0, 0))
             .set(0x80000001u, regs(0, 0, bit(0), bit(23) | bit(22) | bit(31) | bit(30)))
             .set(0x80000008u, regs(0, 0, 5, 0)),
         6, kJxCpuMMX | kJxCpuMMXExt | kJxCpuSSE | kJxCpuSSE2 | kJxCpu3DNow | kJxCpu3DNowExt, 6,
         false},
        {"AMD: extended 3DNow! needs 3DNow!",
         FakeCpuid("AuthenticAMD", 1)
             .set(1, regs(0, 0, 0, bit(25) | bit(26)))
             .set(0x80000000u, regs(0x80000001u, 0, 0, 0))
             .set(0x80000001u, regs(0, 0, 0, bit(30))),
         1, kJxCpuSSE | kJxCpuSSE2, 1, false},
        {"SSE2 needs SSE, SSE3 needs SSE2",
         FakeCpuid("GenuineIntel", 1).set(1, regs(0, 0, bit(0), bit(26))), 1, 0, 1, false},
        {"another vendor", FakeCpuid("CentaurHauls", 1).set(1, regs(0, 4u << 16, 0, kLeaf1Edx)), 4,
         kJxCpuMMX | kJxCpuSSE | kJxCpuSSE2, 1, true},
        {"no CPUID", FakeCpuid("GenuineIntel", 4, false), 4, 0, 1, false},
    };
    for (const CpuCase& c : cases) {
        SCOPED_TRACE(c.name);
        JxProcessorInfo info;
        // The same untidy name goes through every row, including the one without CPUID, because
        // the name is filled in before CPUID is asked. One blank is expected to remain at the end.
        detectProcessor(&info, c.cpuid, c.logical, "  Some   CPU ");
        EXPECT_EQ(info.caps, c.caps);
        EXPECT_EQ(info.coreNum, c.cores);
        // Holds only for rows with a count above zero, as detectProcessor turns 0 into 1.
        EXPECT_EQ(info.logicalProcessorNum, c.logical);
        EXPECT_EQ(info.hyperThreading, c.hyperThreading);
        EXPECT_STREQ(info.name, "Some CPU ");
    }
}

TEST(ProcessorInfo, NameLosesLeadingBlanksAndRunsOfBlanks) {
    struct Case {
        const char* raw;
        std::string name;
    };
    // Must outlive the table, which keeps only a pointer to its characters. At 300 characters it
    // overflows the 256-byte buffer, so 255 are expected to remain.
    const std::string longName(300, 'n');
    const Case cases[] = {
        {"Intel(R) Core(TM) i7", "Intel(R) Core(TM) i7"},
        {"   leading", "leading"},
        {"a  \t  b", "a b"},
        {"", ""},
        {nullptr, ""},
        {longName.c_str(), std::string(255, 'n')},
    };
    for (const Case& c : cases) {
        char out[JxProcessorInfo::kNameSize];
        normaliseProcessorName(c.raw, out, sizeof(out));
        // The std::string on the right makes this compare contents, not addresses. A null raw name
        // is replaced before it is streamed into the message.
        EXPECT_EQ(out, c.name) << (c.raw ? c.raw : "(null)");
    }
}

TEST(ProcessorInfo, HostHasSse2AndTheOverrideReplacesIt) {
    JxProcessorInfo host;
    detectHostProcessor(&host);
#if defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline, so it can be required of any such host; 32-bit x86
    // gives no such promise.
    EXPECT_TRUE(host.caps & kJxCpuSSE2);
#endif
    EXPECT_GE(host.logicalProcessorNum, 1u);
    // This check and the next also hold for an empty name, which is the result where no "model
    // name" line can be read.
    EXPECT_EQ(std::strstr(host.name, "  "), nullptr);
    EXPECT_NE(host.name[0], ' ');

    JxProcessorInfo fake;
    fake.logicalProcessorNum = 3;
    std::strcpy(fake.name, "fake");
    setProcessorInfoOverride(&fake);
    JxProcessorInfo seen;
    detectHostProcessor(&seen);
    // Removed as soon as the answer is read, so tests that run later detect the real host again.
    // The copy in seen is not affected.
    setProcessorInfoOverride(nullptr);
    EXPECT_EQ(seen.logicalProcessorNum, 3u);
    EXPECT_STREQ(seen.name, "fake");
}

TEST(ProcessorInfo, DefaultJobThreadCount) {
    // From 4 logical processors up, the expected count is one lower, until it stays at 15: both 16
    // and 20 give 15. Below that the count is used as it is, with 0 raised to 1.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2},   {3, 3},
                                                   {4, 3}, {8, 7}, {16, 15}, {20, 15}};
    for (auto [logical, threads] : cases)
        EXPECT_EQ(sMain::defaultJobThreadCount(logical), threads) << logical;
}

}  // namespace
