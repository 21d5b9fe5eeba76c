// sArea: the area system. Holds the program's areas, up to eight alive at once as a stack whose
// lower areas stay while those above them come and go.
//
// Area tree. The constructor instances every concrete area class once (so area constructors
// must not do work that matters when the area is never started) and asks it where it stands:
// cArea::getParentAreaDTI names the area class under which it stands (cArea itself for the
// root, "AreaRoot"). A parent that is not an area class, or the class itself, counts as the
// root. Switching to an area class rebuilds the stack to the path from the root to that class,
// keeping the areas the old and the new path share (an area stays when it is of the path's
// class or derives from it).
//
// Each frame (update) the stacked areas are visited from the bottom: an area not yet started
// waits for its shader archive (cArea::loadShaderArchive answering true), then starts once, and
// is updated every frame after; an area that is still waiting keeps every area above it waiting
// as well. Then a pending switch request runs, once the top area has started.
//
// Limits: 512 tree nodes, paths of at most 8 areas. A class that cannot stand on the stack (not
// in the tree, a path that does not reach the root or is deeper than 8, an abstract class on
// the path) has an empty path: switching to it removes every area and stacks nothing. An area
// whose instance cannot be made ends the stack below it.
//
// Re-entrancy: an area's start or update may switch, reload or clear the areas; the frame's
// visit then stops at once and goes on with the new stack at the next frame.
//
// Game thread only; the system takes no lock.
#pragma once

#include <cstdint>

#include "engine/core/jx_string.h"
#include "engine/framework/area.h"
#include "engine/framework/system.h"

class sArea : public cSystem {
    JX_DECLARE_CLASS(sArea)
public:
    static constexpr uint32_t kMaxNodes = 512;
    static constexpr uint32_t kStackSize = 8;

    // One node of the area tree.
    class AreaInfo : public JxObject {
        JX_DECLARE_CLASS(AreaInfo)
    public:
        AreaInfo() = default;
        AreaInfo(const AreaInfo&) = delete;
        AreaInfo& operator=(const AreaInfo&) = delete;

        // "AreaRoot" for the root, else the area's cArea::getTypeName.
        JxString mName;
        JxDTI* mpDTI = nullptr;
        AreaInfo* mpParent = nullptr;
        AreaInfo* mpChild = nullptr;
        AreaInfo* mpNext = nullptr;
        AreaInfo* mpPrev = nullptr;
    };

    sArea();
    ~sArea() override;

    // The area system, or null.
    static sArea* getInstance() { return sInstance; }

    // --- cSystem -------------------------------------------------------------------------
    // Releases and deletes every stacked area (top first) and drops a pending switch.
    void clearAll() override;
    // Waits for, starts and updates the stacked areas, then runs a pending switch.
    void update() override;
    // Page "AreaJump": "Reload" and one entry per area class (hidden classes left out).
    void addMenuItems(JxPropertyList* list) override;
    // "mpArea" (the eight stack slots) and "mAreaPt".
    void registerProperties(JxPropertyList* list) override;

    // --- virtual operations of the area system ---------------------------------------------
    // Deletes every stacked area and creates each again from its class, bottom up; the new
    // areas start again (they wait for their shader archives as on a first start).
    virtual void reload();
    // Requests a switch once the top area has started; a later request replaces an earlier
    // one that has not run.
    virtual void setNextArea(JxDTI* record);
    // Switches now.
    virtual void jump(JxDTI* record);

    // --- the stack and the tree -------------------------------------------------------------
    uint32_t getAreaPt() const { return mAreaPt; }
    // Slot 0 is the bottom area; null for slots at or above getAreaPt() and out of range.
    cArea* getArea(uint32_t slot) const { return slot < kStackSize ? mpArea[slot] : nullptr; }
    // The topmost area, or null.
    cArea* getTopArea() const { return mAreaPt ? mpArea[mAreaPt - 1] : nullptr; }
    JxDTI* getNextArea() const { return mpNextArea; }

    uint32_t getNodeCount() const { return mNodeCount; }
    const AreaInfo* getNode(uint32_t index) const {
        return index < mNodeCount ? &mNodes[index] : nullptr;
    }
    const AreaInfo* getRootNode() const { return mNodeCount ? &mNodes[0] : nullptr; }
    // The node of a class, or null.
    const AreaInfo* findNode(const JxDTI* record) const;

private:
    AreaInfo* findNodeOf(const JxDTI* record);
    // The node of a class, taking the next free node when there is none; null when full.
    AreaInfo* findOrAddNode(JxDTI* record);
    void buildTree(JxDTI* record);
    // Appends `child` as the last child of `parent`.
    static void appendChild(AreaInfo* parent, AreaInfo* child);
    // Fills path[1..j] (path[j] = the node) and answers j; 0 when the class cannot stand on
    // the stack.
    uint32_t buildPath(AreaInfo* node, AreaInfo* path[kStackSize + 1]) const;
    // Removes the stacked areas of slots `keep` and above, top first.
    void removeAreasFrom(uint32_t keep);
    // New area of the class in slot `slot`; false when none could be made.
    bool createArea(uint32_t slot, JxDTI* record);
    void addTreeEntries(JxPropertyList* list, AreaInfo* node);

    static void onReload(void* owner, uintptr_t argument);
    static void onJumpEntry(void* owner, uintptr_t nodeIndex);
    static JxObject* getAreaProperty(void* owner, uint32_t index);
    static void setAreaProperty(void* owner, JxObject* object, uint32_t index);
    static uint32_t getAreaPropertyCount(void* owner);

    AreaInfo mNodes[kMaxNodes];
    uint32_t mNodeCount = 0;
    uint32_t mAreaPt = 0;
    JxDTI* mpNextArea = nullptr;
    cArea* mpArea[kStackSize] = {};
    // Changes whenever the stack does; lets a frame's visit notice a switch made by an area.
    uint32_t mStackSerial = 0;

    static sArea* sInstance;
};
