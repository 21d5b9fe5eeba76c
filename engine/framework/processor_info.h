// Processor detection for the main system: feature bits from CPUID, the core and logical
// processor counts and the processor's name.
//
// detectProcessor is a pure function of what a CPUID source answers, so every vendor path can
// be checked with a table; detectHostProcessor asks the machine (GCC's CPUID intrinsics, the
// standard library's processor count and the "model name" line of /proc/cpuinfo). An override
// replaces what detectHostProcessor answers, for tests and for runs that must behave as on
// another machine. Called on the game thread while the main system is built.
#pragma once

#include <cstddef>
#include <cstdint>

// Feature bits of JxProcessorInfo::caps.
enum : uint32_t {
    kJxCpuMMX = 0x01,
    kJxCpuMMXExt = 0x02,  // AMD extended MMX
    kJxCpuSSE = 0x04,
    kJxCpuSSE2 = 0x08,  // only with SSE
    kJxCpuSSE3 = 0x10,  // only with SSE2
    kJxCpu3DNow = 0x20,
    kJxCpu3DNowExt = 0x40,  // only with 3DNow!
};

struct JxProcessorInfo {
    static constexpr size_t kNameSize = 256;  // at most 255 characters and the NUL

    uint32_t caps = 0;
    uint32_t coreNum = 1;
    uint32_t logicalProcessorNum = 1;
    bool hyperThreading = false;
    char name[kNameSize] = {};
};

// The four registers one CPUID leaf answers.
struct JxCpuidResult {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// A source of CPUID answers.
class JxCpuid {
public:
    virtual ~JxCpuid() = default;
    // False when the instruction is not available (nothing is then asked again).
    virtual bool isAvailable() const = 0;
    virtual JxCpuidResult query(uint32_t leaf, uint32_t subleaf) const = 0;
};

// The machine's CPUID (never available on other architectures than x86).
const JxCpuid& hostCpuid();

// Fills `out` from the CPUID source, the system's logical processor count and the raw
// processor name (null: no name).
void detectProcessor(JxProcessorInfo* out, const JxCpuid& cpuid, uint32_t logicalProcessors,
                     const char* rawName);

// Copies a processor name: leading blanks dropped, every run of blanks reduced to one blank,
// at most outSize - 1 characters kept.
void normaliseProcessorName(const char* raw, char* out, size_t outSize);

// detectProcessor on this machine, or a copy of the override when one is installed.
void detectHostProcessor(JxProcessorInfo* out);

// Installs (a copy of) `info` as what detectHostProcessor answers; null restores detection.
// Call before the main system is built, on the thread that builds it.
void setProcessorInfoOverride(const JxProcessorInfo* info);
