/*
 * Keeps a tree of area classes and a stack of living areas, and moves the stack along the paths of
 * that tree. The constructor builds the tree; later setNextArea stores a class, update hands it to
 * jump, and jump keeps the slots shared with the new path, empties the others and fills them
 * again. mAreaPt is the number of stacked areas, so the top one is in slot mAreaPt - 1. Changes to
 * the slots raise mStackSerial, which tells update that the area it has just called may be
 * deleted.
 */
#include "engine/framework/area_system.h"

#include "engine/core/property_list.h"

JX_DEFINE_CLASS(sArea, cSystem, 0);
JX_DEFINE_CLASS(sArea::AreaInfo, JxObject, 0);

sArea* sArea::sInstance = nullptr;

namespace {

constexpr uint16_t kReadOnly = 1;
constexpr uint16_t kMenuAttributes = 6;

// An event has no variable to point at, so the callback travels in the record's getter field.
void addEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, kJxPropAttrNoSave, 0);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

// An event whose callback receives `argument` (a 32-bit word kept in the record).
void addEvent32(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback,
                uint32_t argument) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent32, name, nullptr, kJxPropAttrNoSave, argument);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

void addMarker(JxPropertyList* list, const char* name, uint16_t type, uint16_t attributes) {
    if (JxProperty* marker = list->addMarker(name, type)) marker->mAttr = attributes;
}

bool isAreaClass(const JxDTI* record) { return record && record->isKindOf(&cArea::DTI); }

}  // namespace

// --- construction -----------------------------------------------------------------------------

sArea::sArea() {
    // Set before buildTree, whose sample instances run area constructors that may call
    // getInstance.
    sInstance = this;
    // The root has to be the first node added: buildPath, getRootNode and the menu take mNodes[0]
    // for it.
    if (AreaInfo* root = findOrAddNode(&cArea::DTI)) root->mName = "AreaRoot";
    buildTree(&cArea::DTI);
}

sArea::~sArea() {
    // The areas go while sInstance is still set, so their destructors can reach the system.
    removeAreasFrom(0);
    if (sInstance == this) sInstance = nullptr;
}

sArea::AreaInfo* sArea::findNodeOf(const JxDTI* record) {
    for (uint32_t i = 0; i < mNodeCount; ++i)
        if (mNodes[i].mpDTI == record) return &mNodes[i];
    return nullptr;
}

const sArea::AreaInfo* sArea::findNode(const JxDTI* record) const {
    return const_cast<sArea*>(this)->findNodeOf(record);
}

sArea::AreaInfo* sArea::findOrAddNode(JxDTI* record) {
    if (AreaInfo* node = findNodeOf(record)) return node;
    if (mNodeCount >= kMaxNodes) return nullptr;
    AreaInfo* node = &mNodes[mNodeCount++];
    node->mpDTI = record;
    // Until the class's own turn names it (a parent met first, or a class never instanced).
    if (record && record->getName()) node->mName = record->getName();
    return node;
}

void sArea::appendChild(AreaInfo* parent, AreaInfo* child) {
    child->mpParent = parent;
    child->mpNext = nullptr;
    AreaInfo* last = parent->mpChild;
    if (!last) {
        parent->mpChild = child;
        child->mpPrev = nullptr;
        return;
    }
    while (last->mpNext) last = last->mpNext;
    last->mpNext = child;
    child->mpPrev = last;
}

// Walks the inheritance tree, but links nodes by getParentAreaDTI, so the two trees may differ in
// shape. Abstract classes get no instance here, though their subclasses are still visited.
void sArea::buildTree(JxDTI* record) {
    for (JxDTI* child = record->getChild(); child; child = child->getNext()) {
        if (!child->isAbstract()) {
            JxObject* object = child->newInstance();
            AreaInfo* node = object ? findOrAddNode(child) : nullptr;
            if (node) {
                cArea* area = static_cast<cArea*>(object);
                const char* name = area->getTypeName();
                node->mName = name ? name : "";
                JxDTI* parentRecord = area->getParentAreaDTI();
                // This catches a class that names itself; two classes naming each other are linked
                // that way, and buildPath then gives up at its depth limit.
                if (!isAreaClass(parentRecord) || parentRecord == child)
                    parentRecord = &cArea::DTI;
                AreaInfo* parent = findOrAddNode(parentRecord);
                // A node may exist already because a child named it as parent first. One that has
                // a parent is left alone, as a second append would reset its mpNext and cut off
                // the siblings after it.
                if (parent && !node->mpParent) appendChild(parent, node);
            }
            delete object;
        }
        buildTree(child);
    }
}

// --- the frame ---------------------------------------------------------------------------------

void sArea::update() {
    const uint32_t serial = mStackSerial;
    for (uint32_t slot = 0; slot < kStackSize; ++slot) {
        cArea* area = mpArea[slot];
        if (!area) break;
        if (!area->mInit) {
            if (!area->loadShaderArchive()) break;
            area->start();
            if (mStackSerial != serial) return;  // the area switched: it may be gone
            area->mInit = true;
        }
        area->update();
        if (mStackSerial != serial) return;
    }
    // setNextArea does not raise the serial, so a request made in an area's update can still run
    // in the same frame. An empty stack counts as ready, which lets the first area in.
    cArea* top = getTopArea();
    if (mpNextArea && (!top || top->mInit)) {
        JxDTI* next = mpNextArea;
        mpNextArea = nullptr;  // a request made while switching is kept for a later frame
        jump(next);
    }
}

void sArea::setNextArea(JxDTI* record) { mpNextArea = record; }

// Climbs from the node to the root, then reverses the chain: for root, A, B the chain is B, A and
// the result is path[1] = A, path[2] = B, depth 2. path[0] is left untouched, and the root itself
// gives 0.
uint32_t sArea::buildPath(AreaInfo* node, AreaInfo* path[kStackSize + 1]) const {
    const AreaInfo* root = &mNodes[0];
    AreaInfo* chain[kStackSize];
    uint32_t depth = 0;
    for (AreaInfo* n = node; n != root; n = n->mpParent) {
        // No parent before the root, a path too deep (or a loop), or a class that cannot be
        // instanced: nothing can stand on the stack for it.
        if (!n || depth == kStackSize || !isAreaClass(n->mpDTI) || n->mpDTI->isAbstract())
            return 0;
        chain[depth++] = n;
    }
    for (uint32_t i = 0; i < depth; ++i) path[i + 1] = chain[depth - 1 - i];
    return depth;
}

void sArea::jump(JxDTI* record) {
    AreaInfo* path[kStackSize + 1] = {};
    uint32_t depth = 0;
    if (mNodeCount) {
        // A class not met before gets a node without a parent, so buildPath answers 0 and the
        // stack ends up empty.
        AreaInfo* node = findOrAddNode(record);
        if (node) depth = buildPath(node, path);
    }

    // Counts the slots that stay. With A, B, C stacked and a path A, B, D, keep is 2 and only slot
    // 2 is replaced. With A, B stacked and a jump to B, keep drops from 2 to 1 and B is made anew;
    // with A, B, C stacked, the same jump keeps B and removes C.
    uint32_t keep = 0;
    while (keep < mAreaPt && keep < depth && mpArea[keep] &&
           mpArea[keep]->getDTI()->isKindOf(path[keep + 1]->mpDTI))
        ++keep;
    // Jumping to the area already on top creates it again.
    if (keep > 0 && keep == mAreaPt && mAreaPt == depth) --keep;

    removeAreasFrom(keep);
    uint32_t made = keep;
    while (made < depth && createArea(made, path[made + 1]->mpDTI)) ++made;
    mAreaPt = made;
}

// The classes and the count are copied first, because removeAreasFrom deletes the areas they are
// read from and sets mAreaPt to 0.
void sArea::reload() {
    JxDTI* records[kStackSize] = {};
    const uint32_t count = mAreaPt;
    for (uint32_t slot = 0; slot < count; ++slot)
        records[slot] = mpArea[slot] ? mpArea[slot]->getDTI() : nullptr;
    removeAreasFrom(0);
    uint32_t made = 0;
    while (made < count && records[made] && createArea(made, records[made])) ++made;
    mAreaPt = made;
}

void sArea::clearAll() {
    // Removal comes before the reset, so a request made by an area while it is being deleted is
    // dropped too.
    removeAreasFrom(0);
    mpNextArea = nullptr;
}

void sArea::removeAreasFrom(uint32_t keep) {
    // Runs from slot 7 down to keep rather than from mAreaPt, since setAreaProperty can fill a
    // slot above the counted ones.
    for (uint32_t slot = kStackSize; slot-- > keep;) {
        cArea* area = mpArea[slot];
        if (!area) continue;
        // The slot is emptied and the serial raised before the area's own code runs, so getArea no
        // longer hands out an area that is going away.
        mpArea[slot] = nullptr;
        ++mStackSerial;
        area->releaseShaderArchive();
        delete area;
    }
    if (mAreaPt > keep) mAreaPt = keep;
}

// Leaves the system's mAreaPt to the caller, which sets it once all slots are made. The new area's
// mInit stays false, so update will load its archive and start it.
bool sArea::createArea(uint32_t slot, JxDTI* record) {
    if (!isAreaClass(record)) return false;
    JxObject* object = record->newInstance();
    if (!object) return false;
    cArea* area = static_cast<cArea*>(object);
    area->mAreaPt = static_cast<int32_t>(slot);
    mpArea[slot] = area;
    ++mStackSerial;
    return true;
}

// --- properties and menu -------------------------------------------------------------------------

JxObject* sArea::getAreaProperty(void* owner, uint32_t index) {
    return static_cast<sArea*>(owner)->getArea(index);
}

void sArea::setAreaProperty(void* owner, JxObject* object, uint32_t index) {
    if (index >= kStackSize) return;
    // Only areas (or null) may stand in a slot.
    if (object && !isAreaClass(object->getDTI())) return;
    static_cast<sArea*>(owner)->mpArea[index] = static_cast<cArea*>(object);
    ++static_cast<sArea*>(owner)->mStackSerial;
}

uint32_t sArea::getAreaPropertyCount(void*) { return kStackSize; }

void sArea::registerProperties(JxPropertyList* list) {
    list->addArrayAccessor(this, "mpArea", kJxPropClassRef, &getAreaProperty, &setAreaProperty,
                           &getAreaPropertyCount, nullptr, 0);
    list->addVariable(this, "mAreaPt", kJxPropU32, &mAreaPt, kReadOnly);
}

void sArea::onReload(void* owner, uintptr_t) { static_cast<sArea*>(owner)->reload(); }

void sArea::onJumpEntry(void* owner, uintptr_t nodeIndex) {
    sArea* system = static_cast<sArea*>(owner);
    // Only stores the request; the switch itself waits for update.
    if (nodeIndex < system->mNodeCount) system->setNextArea(system->mNodes[nodeIndex].mpDTI);
}

// A class with areas below it becomes a page and gets no jump entry of its own; only leaves do.
// Skipping a hidden class also leaves out everything under it.
void sArea::addTreeEntries(JxPropertyList* list, AreaInfo* node) {
    for (AreaInfo* child = node->mpChild; child; child = child->mpNext) {
        if (!child->mpDTI || (child->mpDTI->getAttributes() & kJxDTIHidden)) continue;
        if (child->mpChild) {
            list->addMarker(child->mName.c_str(), kJxPropPageBegin);
            addTreeEntries(list, child);
            list->addMarker("", kJxPropPageEnd);
        } else if (!child->mpDTI->isAbstract()) {
            // The entry carries the node's index in mNodes, which onJumpEntry turns back into the
            // class; nodes are never moved or removed, so the index stays valid.
            addEvent32(list, this, child->mName.c_str(), &onJumpEntry,
                       static_cast<uint32_t>(child - mNodes));
        }
    }
}

void sArea::addMenuItems(JxPropertyList* list) {
    addMarker(list, "AreaJump", kJxPropPageBegin, kMenuAttributes);
    addEvent(list, this, "Reload", &onReload);
    addMarker(list, "", kJxPropGroup, kMenuAttributes);
    if (mNodeCount) addTreeEntries(list, &mNodes[0]);
    list->addMarker("", kJxPropPageEnd);
}
