// uDynamicSbc: a triangle collision mesh that follows an animated model. Its static data is a
// dynamic static-collision resource (rDynamicSbc: bind-pose vertices with up to four joint
// weights, triangles, numbered parts, bind matrices and a joint-number map); its owner is a
// model unit. In every collision step the unit skins the vertices with the owner's joint world
// matrices, boxes every triangle (one unit of slack on each side), rebuilds or refits each part's
// trees from those boxes and keeps one box around the whole mesh. The collision system's
// skinned-mesh registry drives these steps (over the main system's frame jobs when it runs more
// than one job thread) and files the unit's box in its tree, so that every static query meets
// the skinned triangles.
//
// Parts switch on and off by number (mFlgPartsActive, copied from the owner's parts display bits
// on every move); parts of more than 1000 triangles are split over four trees so four jobs can
// rebuild them; the skinning is split into four quarter ranges when the unit runs multithreaded.
//
// The build checks what it relies on: the static data's indices are bounded by the resource's
// loader, and a joint-map entry naming a bone past the resource's bones is skipped.
#pragma once

#include <cstdint>

#include "engine/collision/resource/dynamic_sbc.h"
#include "engine/collision/resource/skin_mesh_registry.h"
#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/common_filter.h"
#include "engine/framework/unit.h"

class uModel;

class uDynamicSbc : public cUnit, public sCollision::cSkinMeshOwner {
    JX_DECLARE_CLASS(uDynamicSbc)
public:
    static constexpr uint32_t kSplitTriangles = 1000;

    struct cSubPart {
        cBVHCollision* tree = nullptr;
        JxAABB* boxes = nullptr;
        uint32_t partIndex = 0;
        uint32_t first = 0;
        uint32_t count = 0;
    };
    struct cPartInfo {
        uint32_t number = 0;
        cSubPart sub[4];
        uint32_t subCount = 0;
    };
    struct Range {
        uint32_t first;
        uint32_t end;
    };

    uDynamicSbc();
    ~uDynamicSbc() override;
    uDynamicSbc(const uDynamicSbc&) = delete;
    uDynamicSbc& operator=(const uDynamicSbc&) = delete;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void kill() override;

    // Attaches the unit to a model and builds it: the static data given, else the resource with
    // the owner model's path; without static data the owner is cleared again.
    virtual void setOwner(uModel* owner, rDynamicSbc* data);
    virtual uModel* getOwner() const { return mpOwner; }
    void setStaticData(rDynamicSbc* data);
    rDynamicSbc* getStaticData() const { return mpStaticData; }
    void loadStaticDataFromOwner();
    // Unregisters, releases the static data and frees every build block; the owner stays.
    void releaseAll();

    // One step: skin the vertices, refit the active parts' trees, the box, and (with the
    // multithreaded flag) run the queued jobs before returning.
    void update(bool skin, bool refit, bool bounds, bool runNow);
    void computeJointMatrices();
    // Range r (0-3 the quarters, 4 the whole list).
    void skinVertexRange(uint32_t range);
    void queueSkinJobs(bool runNow);
    // Part index in bits 0-15, sub-part in bits 16-31.
    void refitSubPart(uint32_t code);

    uint32_t getSbcType() const { return mFilter.mScrType; }
    void setSbcType(uint32_t type) { mFilter.mScrType = type; }
    uint32_t getSbcGroup() const { return mFilter.mScrGroup; }
    void setSbcGroup(uint32_t index) { mFilter.setGroupIndex(uint8_t(index)); }

    // [SECTION] What the collision layer reads
    uint32_t getOwnerStateWord() const override { return getStateWord(); }
    cUnit* getMeshUnit() override { return this; }
    bool isTakingPart() const override { return isMoving(); }
    void skinUpdate(bool skin, bool refit, bool bounds, bool runNow, bool multiThread) override;
    JxAABB getMeshBox() const override { return mBox; }
    const nCollision::cScrCommonFilter* getMeshFilter() const override { return &mFilter; }
    const void* getMeshOwnerObject() const override { return mpOwner; }
    uint32_t getQueryPartCount() const override { return mPartCount; }
    bool isQueryPartActive(uint32_t part) const override;
    uint32_t getQuerySubPartCount(uint32_t part) const override { return part < mPartCount ? mpParts[part].subCount : 0; }
    const cBVHCollision* getQuerySubTree(uint32_t part, uint32_t sub) const override;
    bool isReadyForQuery() const override;

    const JxVector4* getSkinnedPositions() const { return mpSkinned; }
    const float* getJointSkinMatrix(uint32_t bone) const { return mpJointSkin ? mpJointSkin + size_t{bone} * 12 : nullptr; }
    const Range& getSkinRange(uint32_t r) const { return mRanges[r < 5 ? r : 4]; }
    uint32_t getPartCount() const { return mPartCount; }
    const cPartInfo* getParts() const { return mpParts; }
    const JxAABB& getBox() const { return mBox; }
    sCollision::cSbcSkinMesh::cRegisterInfo* getRegistration() const { return mpRegistration; }
    bool isUpdated() const { return mUpdated; }

    bool mFlgPartsActive[256];
    bool mFlgMultiThread = true;

private:
    void build();
    void releaseBuild();

    uModel* mpOwner = nullptr;
    rDynamicSbc* mpStaticData = nullptr;
    bool mHoldsReference = false;
    float* mpJointSkin = nullptr;  // three rows of four floats per bone
    JxAABB mBox;
    JxVector4* mpSkinned = nullptr;
    Range mRanges[5] = {};
    cPartInfo* mpParts = nullptr;
    uint32_t mPartCount = 0;
    uint32_t* mpFirstTable = nullptr;       // [sub x parts + part]
    const uint32_t** mpListTable = nullptr;  // per part its triangle list
    nCollision::cScrCommonFilter mFilter;
    sCollision::cSbcSkinMesh::cRegisterInfo* mpRegistration = nullptr;
    bool mUpdated = false;
};
