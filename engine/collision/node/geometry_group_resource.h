// Geometry group resources.
//
// rGeometry2Group ("geog") holds complete geometry resources in one file and is their parent:
// it marks them when it loads and deletes them when it unloads. rGeometry3 ("geo3") holds a list
// of geometry groups (nodes of joint-attached holders with their motion-sequence gate) and a table
// mapping unique ids to positions in that list; the groups' holders follow joints, and each group
// may carry a motion-sequence gate.
//
// Both files are an 8-byte header (magic, version) and an object document whose root is the
// resource. Documents fill each list only with objects of its element class.
#pragma once

#include <cstdint>

#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/node/joint_geometry_group.h"
#include "engine/core/jx_array.h"

class rGeometry2Group : public cResource {
    JX_DECLARE_CLASS(rGeometry2Group)
public:
    static constexpr uint32_t kMagic = 0x676F6567u;  // "geog"
    static constexpr uint32_t kVersion = 201030400u;

    // The list of contained resources (elements rGeometry2).
    class cResourceArray : public JxArray {
        JX_DECLARE_CLASS(cResourceArray)
    };

    rGeometry2Group();
    ~rGeometry2Group() override;

    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "geog"; }
    // Empties, reads the header and the document; every contained resource gets this group as
    // its parent. False for a wrong header, a failed document or content that breaks the class
    // rules (then emptied).
    bool load(JxStream* stream) override;
    // The header as it stands (a new group holds "geog" and the version), then the document.
    bool save(JxStream* stream) override;
    // Deletes every contained resource.
    void unload() override;

    uint32_t getGeometryResourceNum() const { return mGeometryResourceArray.getLength(); }
    rGeometry2* getGeometryResource(uint32_t index) const;
    // Appends a resource the group then owns; false when it cannot be stored.
    bool addGeometryResource(rGeometry2* resource);

    uint32_t mMagic = kMagic;
    uint32_t mVersion = kVersion;
    cResourceArray mGeometryResourceArray;
};

class rGeometry3 : public cResource {
    JX_DECLARE_CLASS(rGeometry3)
public:
    static constexpr uint32_t kMagic = 0x336F6567u;  // "geo3"
    static constexpr uint32_t kVersion = 2010111900u;
    // Unique-id tables read from data hold at most this many entries.
    static constexpr uint32_t kMaxUniqueIds = 0x10000;

    // The list of groups (elements nCollision::cGeometryJointGroup).
    class cGroupArray : public JxArray {
        JX_DECLARE_CLASS(cGroupArray)
    };
    using Group = nCollision::cGeometryJointGroup;

    rGeometry3();
    // Frees the table, deletes the groups.
    ~rGeometry3() override;

    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "geo3"; }
    // The header, then the document. False for a wrong header, a failed document or content
    // that breaks the class rules (then the groups are deleted).
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    // Deletes the groups; the table stays.
    void unload() override;

    uint32_t getGroupNum() const { return mGroupArray.getLength(); }
    // Null when the index is not below the group count.
    Group* getGroup(uint32_t index) const;
    // Null for an id beyond the table or an entry beyond the group list.
    Group* getGroupByUniqueId(uint32_t id) const;
    bool addGroup(Group* group);

    uint32_t getUniqueIdCount() const { return mUniqueIdCount; }
    // Entries below the count; others read 0 and are not written.
    uint32_t getUniqueIdEntry(uint32_t index) const;
    void setUniqueIdEntry(uint32_t index, uint32_t value);
    // A new table of n entries (0 before written); false above kMaxUniqueIds or without memory
    // (the table is then empty).
    bool setUniqueIdCount(uint32_t n);

    cGroupArray mGroupArray;
    uint32_t* mpUniqueIdTable = nullptr;
    uint32_t mUniqueIdCount = 0;
    uint8_t mFlgEnableMotionSequence = 0;
};
