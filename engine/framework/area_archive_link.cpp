// The areas' way to their shader archives: the resource system answers for the file and loads
// the archive in the background. Installed while a resource system exists.
#include "engine/core/jx_file.h"
#include "engine/framework/archive.h"
#include "engine/framework/area.h"
#include "engine/framework/resource_system.h"

namespace {

class AreaArchiveLink final : public cAreaResourceLink {
public:
    const char* getShaderPlatformName() override { return "DX9"; }

    bool archiveFileExists(const char* relativePath) override {
        sResource* resources = sResource::getInstance();
        JxString file;
        return resources && resources->makeFilePathForType(&file, &rArchive::DTI, relativePath) &&
               JxFile::exists(file.c_str());
    }

    rArchive* requestArchive(const char* relativePath) override {
        sResource* resources = sResource::getInstance();
        if (!resources) return nullptr;
        return static_cast<rArchive*>(
            resources->getResource(&rArchive::DTI, relativePath, sResource::kLoadQueue));
    }

    // A failed load counts as done: the area starts without its archive.
    bool isArchiveDone(rArchive* archive) override { return archive->isLoaded() || archive->isFailed(); }

    void releaseArchive(rArchive* archive) override {
        if (sResource* resources = sResource::getInstance()) resources->release(archive);
    }
};

AreaArchiveLink gLink;

}  // namespace

void installAreaArchiveLink(bool install) {
    if (install) {
        if (!cArea::getResourceLink()) cArea::setResourceLink(&gLink);
    } else if (cArea::getResourceLink() == &gLink) {
        cArea::setResourceLink(nullptr);
    }
}
