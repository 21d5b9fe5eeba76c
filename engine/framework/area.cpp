/*
 * Decides when an area may start and owns its hold on the shader archive. The type name becomes
 * the archive name, loadShaderArchive builds a path from it and requests the archive through the
 * resource link, and repeated calls then poll the same pointer. That pointer stays in
 * mpShaderArchive until releaseShaderArchive gives it back.
 */
#include "engine/framework/area.h"

#include <cstdio>

#include "engine/core/property_list.h"

JX_DEFINE_ABSTRACT_CLASS(cArea, JxObject, kJxDTIAbstract);

std::atomic<cAreaResourceLink*> cArea::sResourceLink{nullptr};

cArea::cArea() = default;

cArea::~cArea() {
    // Inside a destructor this call reaches cArea's own version, so an override has to be run
    // before the delete, as sArea::removeAreasFrom does.
    releaseShaderArchive();
}

void cArea::registerProperties(JxPropertyList* list) {
    list->addMarker("Area", kJxPropGroup);
    list->addVariable(this, "mInit", kJxPropBool, &mInit, 1);
    list->addVariable(this, "mRno", kJxPropU32, &mRno, 1);
    list->addVariable(this, "mAreaPt", kJxPropS32, &mAreaPt, 1);
    JxProperty archive;
    archive.initCustom(this, "mpShaderArchive", "resource", &mpShaderArchive, 2, 0);
    list->addProperty(archive);
    list->addMarker("", kJxPropGroupEnd);
}

bool cArea::loadShaderArchive() {
    cAreaResourceLink* link = getResourceLink();
    if (!mpShaderArchive) {
        if (!link) return true;  // no resource system: no archive file exists
        char path[64 + kMaxArchiveName + 8];
        std::snprintf(path, sizeof(path), "sa\\%s\\%s", link->getShaderPlatformName(),
                      getShaderArchiveName());
        if (!link->archiveFileExists(path)) return true;
        mpShaderArchive = link->requestArchive(path);
    }
    // A request that gave null answers false here, and the next call asks again.
    return mpShaderArchive && link && link->isArchiveDone(mpShaderArchive);
}

void cArea::start() {}
void cArea::update() {}

void cArea::releaseShaderArchive() {
    if (!mpShaderArchive) return;
    if (cAreaResourceLink* link = getResourceLink()) link->releaseArchive(mpShaderArchive);
    mpShaderArchive = nullptr;
}

JxDTI* cArea::getParentAreaDTI() {
    return &cArea::DTI;
}

const char* cArea::getTypeName() {
    return getDTI()->getName();
}

const char* cArea::getShaderArchiveName() {
    if (!mArchiveName.empty()) return mArchiveName.c_str();
    const char* name = getTypeName();
    if (!name) name = "";
    // "aMenu<int>" ends as "Menu_int_", while "area" keeps its 'a' because 'r' is not upper-case.
    if (name[0] == 'a' && name[1] >= 'A' && name[1] <= 'Z') ++name;
    char buffer[kMaxArchiveName + 1];
    uint32_t n = 0;
    for (; name[n] && n < kMaxArchiveName; ++n)
        buffer[n] = (name[n] == '<' || name[n] == '>') ? '_' : name[n];
    buffer[n] = '\0';
    if (mArchiveName.compare(buffer) != 0) mArchiveName = buffer;
    return mArchiveName.c_str();
}
