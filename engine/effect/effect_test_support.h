// Test and fuzz support of the effect library: a resource manager that answers only the
// resources a test gives it, and records every request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/resource_system.h"

namespace effecttest {

// Answers getResource with the resources handed to `provide` (one more reference each time),
// null for everything else. Requests are recorded in order.
class StubResources : public sResource {
public:
    struct Request {
        std::string type;
        std::string path;
        uint32_t flags;
    };

    StubResources() = default;
    ~StubResources() override {
        for (Entry& e : mEntries) release(e.resource);
    }

    // A new instance of `type` answered for `path` to requests whose flags meet `flags`.
    cResource* provide(JxDTI* type, const std::string& path, uint32_t flags = ~0u) {
        auto* r = static_cast<cResource*>(type->newInstance());
        if (r) mEntries.push_back({type, path, flags, r});
        return r;
    }
    // A resource the stub already answers for, answered also under another type and path.
    void provide(cResource* resource, JxDTI* type, const std::string& path, uint32_t flags = ~0u) {
        if (addRef(resource)) mEntries.push_back({type, path, flags, resource});
    }

    cResource* getResource(JxDTI* type, const char* path, uint32_t flags) override {
        mRequests.push_back({type ? type->getName() : "", path ? path : "", flags});
        for (Entry& e : mEntries) {
            if (e.type == type && e.path == path && (e.flags & flags) != 0 && addRef(e.resource)) return e.resource;
        }
        return nullptr;
    }

    const std::vector<Request>& requests() const { return mRequests; }
    void clearRequests() { mRequests.clear(); }

private:
    struct Entry {
        JxDTI* type;
        std::string path;
        uint32_t flags;
        cResource* resource;
    };
    std::vector<Entry> mEntries;
    std::vector<Request> mRequests;
};

}  // namespace effecttest
