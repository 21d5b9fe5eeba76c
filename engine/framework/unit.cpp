/*
 * Supplies the default behaviour of a unit and shows its packed state word as named properties.
 * The property functions receive the unit as an untyped owner pointer and go through the accessors
 * of cUnit, so a written value is masked into its own field and the other bits stay. The life
 * state set here by kill is carried further by the unit system's move pass.
 */
#include "engine/framework/unit.h"

#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"

JX_DEFINE_ABSTRACT_CLASS(cUnit, JxObject, kJxDTIAbstract);

namespace {

// Born, line 127, move, draw, second draw switch, views 0-3.
constexpr uint32_t kInitialStateWord = 0x000F4FF9;

cUnit* unitOf(void* owner) {
    return static_cast<cUnit*>(owner);
}

// Reads 0 for a born unit even when its move bit is set, because isMoving also asks for the active
// state; the setter changes the bit alone.
uint8_t propGetMove(void* o) {
    return unitOf(o)->isMoving() ? 1 : 0;
}
void propSetMove(void* o, uint8_t v) {
    unitOf(o)->setMoveFlag(v != 0);
}
uint8_t propGetDraw(void* o) {
    return unitOf(o)->getDrawFlag() ? 1 : 0;
}
void propSetDraw(void* o, uint8_t v) {
    unitOf(o)->setDrawFlag(v != 0);
}
uint8_t propGetFix(void* o) {
    return unitOf(o)->getFixFlag() ? 1 : 0;
}
void propSetFix(void* o, uint8_t v) {
    unitOf(o)->setFixFlag(v != 0);
}
uint32_t propGetDrawMode(void* o) {
    return unitOf(o)->mDrawMode;
}
void propSetDrawMode(void* o, uint32_t v) {
    unitOf(o)->mDrawMode = v;
}
uint32_t propGetDrawView(void* o) {
    return unitOf(o)->getDrawView();
}
void propSetDrawView(void* o, uint32_t v) {
    unitOf(o)->setDrawView(v);
}
const char* propGetName(void* o) {
    return unitOf(o)->getTypeName();
}
uint32_t propGetMoveLine(void* o) {
    return unitOf(o)->getMoveLine();
}
void propSetMoveLine(void* o, uint32_t v) {
    unitOf(o)->setMoveLine(v);
}
uint32_t propGetBeFlag(void* o) {
    return unitOf(o)->getState();
}
// Writes the life state directly, so neither kill nor the "Fix" bit has a say; setState keeps the
// low three bits, so 10 is stored as 2.
void propSetBeFlag(void* o, uint32_t v) {
    unitOf(o)->setState(v);
}

}  // namespace

cUnit::cUnit() : mStateWord(kInitialStateWord) {}

cUnit::~cUnit() {
    // A unit freed by the unit system has had its link mark reset first, so it skips this call and
    // is not reported to the delete hooks a second time.
    if (mLinkLine != kNoLine) sUnit::forgetUnit(this);
}

bool cUnit::isActive() {
    uint32_t s = getState();
    return s == kStateBorn || s == kStateActive;
}

void cUnit::start() {}
uint64_t cUnit::getDefaultUnitGroup() {
    return 0;
}
uint64_t cUnit::getSystemGroup() {
    return 0;
}
void cUnit::move() {}
void cUnit::moveLate() {}
void cUnit::moveAfter() {}
void cUnit::draw(cDraw*) {}
bool cUnit::getBoundingSphere(float*, float*, float*, float*) {
    return false;
}
const char* cUnit::getTypeName() {
    return getDTI()->getName();
}
void cUnit::shiftOrigin(const JxVector3&, uint32_t) {}

void cUnit::kill() {
    // A unit that is removed, dying or dead keeps its state, so repeated kills do not restart its
    // end.
    if (getFixFlag()) return;
    uint32_t s = getState();
    if (s == kStateBorn || s == kStateActive) setState(kStateDying);
}

void cUnit::getSceneKind(uint32_t* kind, uint32_t* order) {
    if (kind) *kind = 9;
    if (order) *order = 0;
}

void cUnit::registerProperties(JxPropertyList* list) {
    void* self = this;
    list->addMarker("Unit", kJxPropGroup);
    list->addAccessor(self, "Move", kJxPropBool, propGetMove, propSetMove, 0);
    list->addAccessor(self, "Draw", kJxPropBool, propGetDraw, propSetDraw, 0);
    list->addAccessor(self, "Fix", kJxPropBool, propGetFix, propSetFix, 0);
    list->addAccessor(self, "mDrawMode", kJxPropU32, propGetDrawMode, propSetDrawMode, 0);
    list->addAccessor(self, "mDrawView", kJxPropU32, propGetDrawView, propSetDrawView, 0);
    list->addAccessor(self, "Name", kJxPropString, propGetName, nullptr, 3);
    list->addAccessor(self, "mMoveLine", kJxPropU32, propGetMoveLine, propSetMoveLine, 1);
    list->addAccessor(self, "mBeFlag", kJxPropU32, propGetBeFlag, propSetBeFlag, 3);
    list->addVariable(self, "mRno", kJxPropU32, &mRno, 1);
    list->addVariable(self, "mUnitParam", kJxPropU32, &mUnitParam, 1);
    list->addVariable(self, "mDeltaTime", kJxPropF32, &mDeltaTime, 1);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("UnitGroup", kJxPropGroup);
    list->addVariable(self, "mUnitGroup", kJxPropU64, &mUnitGroup, 1);
    list->addMarker("", kJxPropGroupEnd);
    // These three names share the accessors of "Draw", "mDrawMode" and "mDrawView", so both sets
    // show the same values.
    list->addAccessor(self, "Trans", kJxPropBool, propGetDraw, propSetDraw, 3);
    list->addAccessor(self, "mTransMode", kJxPropU32, propGetDrawMode, propSetDrawMode, 3);
    list->addAccessor(self, "mTransView", kJxPropU32, propGetDrawView, propSetDrawView, 3);
}
