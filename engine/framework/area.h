// cArea: base of the areas, the switchable top-level scenes the area system stacks up.
//
// Before an area starts, the area system asks loadShaderArchive every frame until it answers
// true; the base requests the area's shader archive "sa\<platform>\<archive name>" for
// background loading when its file exists, and answers true once it has loaded or failed, or
// at once when there is no such file. The archive name is the class name without a leading
// 'a' before an upper-case letter ("aGame" -> "Game"), with '<' and '>' made '_'.
//
// Archives are resources: the area reaches them through cAreaResourceLink, which the resource
// system installs. Without a link no archive file exists for any area.
//
// Areas live on the game thread. Each has a lock of its own that the base never takes.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/jx_string.h"
#include "engine/core/type_record.h"
#include "os/thread/mutex.h"

class rArchive;

// What areas need of the resource and shader systems.
class cAreaResourceLink {
public:
    virtual ~cAreaResourceLink() = default;
    // The shader system's platform name (e.g. "DX9").
    virtual const char* getShaderPlatformName() = 0;
    // Whether the archive file for the relative path (root folder and the archive extension
    // added by the resource system) exists.
    virtual bool archiveFileExists(const char* relativePath) = 0;
    // Requests the archive for background loading; null when the request gives nothing.
    virtual rArchive* requestArchive(const char* relativePath) = 0;
    // The archive has loaded or failed.
    virtual bool isArchiveDone(rArchive* archive) = 0;
    // Releases a requested archive.
    virtual void releaseArchive(rArchive* archive) = 0;
};

class cArea : public JxObject {
    JX_DECLARE_CLASS(cArea)
public:
    static constexpr uint32_t kMaxArchiveName = 255;

    cArea();
    ~cArea() override;
    cArea(const cArea&) = delete;
    cArea& operator=(const cArea&) = delete;

    void registerProperties(JxPropertyList* list) override;

    // Requests the shader archive and answers whether the area may start.
    virtual bool loadShaderArchive();
    // Once, when the area may start.
    virtual void start();
    // Every frame after the start.
    virtual void update();
    // Releases the shader archive when one is held.
    virtual void releaseShaderArchive();
    // The area class under which this one stands in the area tree (base: cArea).
    virtual JxDTI* getParentAreaDTI();
    // The name of the object's own type record.
    virtual const char* getTypeName();
    // The archive name (cached).
    virtual const char* getShaderArchiveName();

    rArchive* getShaderArchive() const { return mpShaderArchive; }

    static void setResourceLink(cAreaResourceLink* link) { sResourceLink.store(link); }
    static cAreaResourceLink* getResourceLink() { return sResourceLink.load(); }

    uint32_t mRno = 0;
    os::Mutex mLock;
    bool mInit = false;
    int32_t mAreaPt = 0;
    JxString mArchiveName;
    rArchive* mpShaderArchive = nullptr;

private:
    static std::atomic<cAreaResourceLink*> sResourceLink;
};
