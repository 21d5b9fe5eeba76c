/*
 * Connects geometry resources to scroll collision: a model owns or borrows a geometry unit, keeps
 * a scroll unit with one element per shape, and copies the shapes across each time it moves. A
 * group model does this for a group resource, with one model per geometry unit, each borrowing its
 * unit from the group. Resource and owner may be set in either order, as both setters end in
 * rebuild(), which stops early while something is missing. An owner is accepted only from an
 * earlier move line, and its state decides when the models kill themselves.
 */
#include "engine/collision/scroll/scroll_geometry_models.h"

#include <cstring>

#include "engine/collision/node/scr_geometry_param.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource.h"
#include "engine/framework/unit_system.h"

JX_DEFINE_CLASS(uScrollCollisionGeometryModel, uScrollCollision, 0);
JX_DEFINE_CLASS(uScrollCollisionGeometryGroupModel, uScrollCollision, 0);

using GeometryModel = uScrollCollisionGeometryModel;
using GroupModel = uScrollCollisionGeometryGroupModel;

namespace {

// An owner the models accept: on an earlier move line than the model's.
bool sgmEarlier(const cUnit* owner, const cUnit* self) {
    return owner && owner->getMoveLine() < self->getMoveLine();
}

void sgmAddResource(JxPropertyList* list, void* owner, const char* name, cResource* (*get)(void*),
                    void (*set)(void*, cResource*)) {
    JxProperty record;
    record.initCustomAccessor(owner, name, "resource", jxPropertyFn(get), jxPropertyFn(set), 0, nullptr, nullptr);
    list->addProperty(record);
}

// Anything that is not a unit becomes null, which setOwnerModel() then ignores.
cUnit* sgmAsUnit(JxObject* o) {
    return o && o->getDTI()->isKindOf(&cUnit::DTI) ? static_cast<cUnit*>(o) : nullptr;
}

}  // namespace

// [SECTION] uScrollCollisionGeometryModel

GeometryModel::uScrollCollisionGeometryModel() {
    mDrawMode = 1;
}

// The scroll unit is told first that its owner is going, as it may live on. It is deleted here
// only if no unit manager took it over. In group mode the geometry unit belongs to the group and
// must be left alone.
GeometryModel::~uScrollCollisionGeometryModel() {
    if (mpScrollUnit) {
        mpScrollUnit->clearOwner();
        if (mScrollUnitOwned) delete mpScrollUnit;
        mpScrollUnit = nullptr;
    }
    if (!mFlgGroupMode) {
        // The geometry unit refers to the resource until it is gone: it goes first.
        delete mpGeometryUnit;
        // Releases only a reference that addRef() actually granted.
        if (mpResource && mResourceHeld) mpResource->release();
    }
    mpResource = nullptr;
    mpGeometryUnit = nullptr;
}

void GeometryModel::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("基本スクロールコリジョン情報", kJxPropGroup, 0x6);
    // The unary plus turns each captureless lambda into a plain function pointer, which is why the
    // object comes in as a void pointer and is cast back. The geometry and scroll units may not
    // exist yet, so both directions check for null.
    list->addAccessor(
        this, "アクティブ", kJxPropBool,
        +[](void* o) -> uint8_t {
            const uGeometry2* g = static_cast<GeometryModel*>(o)->mpGeometryUnit;
            return g && g->getActive() ? 1 : 0;
        },
        +[](void* o, uint8_t v) {
            if (uGeometry2* g = static_cast<GeometryModel*>(o)->mpGeometryUnit) g->setActive(v != 0);
        },
        0x82);
    list->addAccessor(
        this, "描画", kJxPropBool,
        +[](void* o) -> uint8_t {
            const uScrollCollisionGeometry* s = static_cast<GeometryModel*>(o)->mpScrollUnit;
            // Reads true only if the unit is active and both draw flags are set, while the setter
            // changes just the first flag; a value set to true can therefore still read false.
            return s && s->getState() == cUnit::kStateActive && s->getDrawFlag() && s->getDraw2Flag() ? 1 : 0;
        },
        +[](void* o, uint8_t v) {
            if (uScrollCollisionGeometry* s = static_cast<GeometryModel*>(o)->mpScrollUnit) s->setDrawFlag(v != 0);
        },
        0x82);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("グループ情報", kJxPropGroup, 0x6);
    list->addVariable(this, "グループモード", kJxPropBool, &mFlgGroupMode, 0x1);
    list->addVariable(this, "親ユニット", kJxPropClassRef, &mpParent, 0x11);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "オーナー登録", kJxPropBool, &mFlgOwnerRegist, 0x1);
    sgmAddResource(
        list, this, "ジオメトリリソース(.geo2)",
        +[](void* o) -> cResource* { return static_cast<GeometryModel*>(o)->mpResource; },
        +[](void* o, cResource* r) {
            // A resource of another class is ignored, but null passes and clears the current one.
            if (r && !r->getDTI()->isKindOf(&rGeometry2::DTI)) return;
            static_cast<GeometryModel*>(o)->setResource(static_cast<rGeometry2*>(r));
        });
    list->addAccessor(
        this, "オーナーモデル(uModel)", kJxPropClassRef,
        +[](void* o) -> JxObject* { return static_cast<GeometryModel*>(o)->mpOwnerModel; },
        +[](void* o, JxObject* m) { static_cast<GeometryModel*>(o)->setOwnerModel(sgmAsUnit(m)); }, 0x90);
    list->addVariable(this, "ジオメトリユニット", kJxPropClassRef, &mpGeometryUnit, 0);
    list->addVariable(this, "基本SCRユニット", kJxPropClassRef, &mpScrollUnit, 0x10);
    list->addAccessor(
        this, "形状数", kJxPropU32,
        +[](void* o) -> uint32_t {
            const uScrollCollisionGeometry* s = static_cast<GeometryModel*>(o)->mpScrollUnit;
            return s ? s->getElementCount() : 0u;
        },
        +[](void*, uint32_t) {}, 0x82);
}

// Setting the same resource again leaves the reference count alone but still rebuilds. The result
// is true even if the rebuild stopped early.
bool GeometryModel::setResource(rGeometry2* resource) {
    if (resource != mpResource) {
        if (!mFlgGroupMode && mpResource && mResourceHeld) mpResource->release();
        mpResource = resource;
        // Remembers whether a reference was obtained, false for null, so that later releases stay
        // balanced.
        mResourceHeld = resource && resource->addRef();
    }
    rebuild();
    return true;
}

// A null owner, or one on the same or a later move line, is refused silently and the previous
// owner stays.
void GeometryModel::setOwnerModel(cUnit* model) {
    if (!sgmEarlier(model, this)) return;
    // Records that an owner was once accepted. It lets move() tell a model still waiting for its
    // first owner from one whose owner pointer has become null: only the latter is killed.
    mFlgOwnerRegist = 1;
    mpOwnerModel = model;
    rebuild();
}

// Takes over a geometry unit that the group keeps owning. The group flag must be set before
// rebuild(), which would otherwise go by this model's own resource. Group and unit are stored even
// if the owner is refused; only the rebuild is then skipped.
bool GeometryModel::attachToGroup(cUnit* owner, GroupModel* group, uGeometry2* unit) {
    mpParent = group;
    mFlgGroupMode = 1;
    mpGeometryUnit = unit;
    if (sgmEarlier(owner, this)) {
        mFlgOwnerRegist = 1;
        mpOwnerModel = owner;
        rebuild();
    }
    return true;
}

// Brings both units in line with the current owner and resource; it can be called repeatedly and
// reuses what exists.
void GeometryModel::rebuild() {
    if (!mpOwnerModel) return;
    if (!mFlgGroupMode) {
        // Without a resource only the geometry unit goes. The scroll unit is kept for a later
        // resource, and move() does nothing in the meantime.
        if (!mpResource) {
            delete mpGeometryUnit;
            mpGeometryUnit = nullptr;
            return;
        }
        if (!mpGeometryUnit) {
            mpGeometryUnit = static_cast<uGeometry2*>(jxCreateInstance<uGeometry2>());
            if (!mpGeometryUnit) return;
        }
        mpGeometryUnit->setOwnerModel(mpOwnerModel);
        mpGeometryUnit->setResource(mpResource);
    }
    if (!mpGeometryUnit) return;
    if (!mpScrollUnit) {
        mpScrollUnit = static_cast<uScrollCollisionGeometry*>(jxCreateInstance<uScrollCollisionGeometry>());
        if (!mpScrollUnit) {
            if (!mFlgGroupMode) {
                delete mpGeometryUnit;
                mpGeometryUnit = nullptr;
            }
            return;
        }
        const cUnit* lineOf = mFlgGroupMode && mpParent ? static_cast<const cUnit*>(mpParent) : this;
        const uint32_t line = lineOf->getMoveLine() + 1;
        sUnit* units = sUnit::getInstance();
        // Without a manager, beyond the last line, or if adding fails, nobody else will delete the
        // unit, so this model stays responsible for it.
        mScrollUnitOwned =
            !(units && line < cUnit::kNoLine && units->addUnit(line, mpScrollUnit, mpScrollUnit->getDefaultUnitGroup()));
        mpScrollUnit->setOwner(this);
    }
    // The node parameter (exactly the group parameter class) gives the filter.
    JxObject* nodeParam = mpGeometryUnit->getNodeParam();
    if (nodeParam && nodeParam->getDTI() == &nCollision::cScrGeometryGroupParam::DTI)
        mpScrollUnit->setFilter(static_cast<nCollision::cScrGeometryGroupParam*>(nodeParam)->mFilter);
    const uint32_t n = mpGeometryUnit->getGeometryNum();
    mpScrollUnit->setElementCount(n);
    // Both counts are checked because the scroll unit may end up with fewer elements than were
    // asked for.
    for (uint32_t i = 0; i < n && i < mpScrollUnit->getElementCount(); ++i) {
        JxObject* p = mpGeometryUnit->getGeometryParam(i);
        // A shape whose parameter is missing or of another class, even a derived one, leaves its
        // element's attributes as they are.
        if (!p || p->getDTI() != &nCollision::cScrGeometryParam::DTI) continue;
        const auto* param = static_cast<const nCollision::cScrGeometryParam*>(p);
        uScrollCollisionGeometry::Attributes block;
        block.Attribute = param->mAttribute;
        block.UserAttr0 = param->mUserAttribute[0];
        block.UserAttr1 = param->mUserAttribute[1];
        block.UserAttr2 = param->mUserAttribute[2];
        block.UserAttr3 = param->mUserAttribute[3];
        if (uScrollCollisionGeometry::cGeometryInfo* e = mpScrollUnit->getElementForEdit(i)) e->setAttributes(block);
    }
    mpScrollUnit->setStopSetControl(false);
    mpScrollUnit->reserveMatrix(JxMatrix44::identity(), false);
}

void GeometryModel::move() {
    if (!mpGeometryUnit) return;
    // In group mode the group unit has moved the geometry unit already this frame; a second
    // update would collapse its line-swept spheres onto their end points.
    if (!mFlgGroupMode) mpGeometryUnit->move();
    if (!mpOwnerModel) {
        // A model in a group does not kill itself here; the group does its own check for a lost
        // owner.
        if (!mFlgGroupMode && mFlgOwnerRegist) kill();
        return;
    }
    const uint32_t os = mpOwnerModel->getState();
    // A model on its own goes as soon as its owner starts dying, one in a group only once the
    // owner is dead.
    if ((!mFlgGroupMode && (os == kStateDying || os == kStateDead)) || (mFlgGroupMode && os == kStateDead)) {
        kill();
        return;
    }
    if (!mpScrollUnit) return;
    // An inactive geometry unit switches the scroll unit's movement off and leaves its shapes
    // where they were; the flag is set again on the first move after it becomes active.
    if (!mpGeometryUnit->getActive()) {
        mpScrollUnit->setMoveFlag(false);
        return;
    }
    mpScrollUnit->setMoveFlag(true);
    const uint32_t n = mpGeometryUnit->getGeometryNum();
    for (uint32_t i = 0; i < n && i < mpScrollUnit->getElementCount(); ++i) {
        const JxGeometry* shape = mpGeometryUnit->getGeometry(i);
        uScrollCollisionGeometry::cGeometryInfo* e = mpScrollUnit->getElementForEdit(i);
        if (shape && e) e->setGeometryFrom(*shape);
    }
}

void GeometryModel::moveAfter() {
    if (mpGeometryUnit) mpGeometryUnit->moveAfter();
}

// [SECTION] uScrollCollisionGeometryGroupModel

GroupModel::uScrollCollisionGeometryGroupModel() {
    mDrawMode = 1;
    // Names the class of the list's elements. rebuild() creates no models itself and relies on
    // setLength() to provide them.
    mUnitList.ArrayDTI.set(&uScrollCollisionGeometryModel::DTI);
    mUnitList.setAutoDelete(true);
    mUnitList.mAutoCreate = 1;
}

GroupModel::~uScrollCollisionGeometryGroupModel() {
    // The models first: they hold the group's geometry units.
    mUnitList.deleteAll(true);
    delete mpGroupUnit;
    mpGroupUnit = nullptr;
    // The reference goes last, after the group unit that was given this resource.
    if (mpResource && mResourceHeld) mpResource->release();
}

void GroupModel::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addVariable(this, "オーナー登録", kJxPropBool, &mFlgOwnerRegist, 0x1);
    sgmAddResource(
        list, this, "ジオメトリグループリソース(.geo2g)",
        +[](void* o) -> cResource* { return static_cast<GroupModel*>(o)->mpResource; },
        +[](void* o, cResource* r) {
            if (r && !r->getDTI()->isKindOf(&rGeometry2Group::DTI)) return;
            static_cast<GroupModel*>(o)->setResource(static_cast<rGeometry2Group*>(r));
        });
    list->addAccessor(
        this, "オーナーモデル(uModel)", kJxPropClassRef,
        +[](void* o) -> JxObject* { return static_cast<GroupModel*>(o)->mpOwnerModel; },
        +[](void* o, JxObject* m) { static_cast<GroupModel*>(o)->setOwnerModel(sgmAsUnit(m)); }, 0x90);
    list->addVariable(this, "ジオメトリグループユニット", kJxPropClassRef, &mpGroupUnit, 0);
    list->addMarker("ジオメトリユニットリスト(Frame)", kJxPropGroup, 0x6);
    list->addVariable(this, "ジオメトリユニットリスト", kJxPropClass, &mUnitList, 0x1);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

bool GroupModel::setResource(rGeometry2Group* resource) {
    if (resource != mpResource) {
        if (mpResource && mResourceHeld) mpResource->release();
        mpResource = resource;
        mResourceHeld = resource && resource->addRef();
    }
    rebuild();
    return true;
}

void GroupModel::setOwnerModel(cUnit* model) {
    if (!sgmEarlier(model, this)) return;
    mFlgOwnerRegist = 1;
    mpOwnerModel = model;
    rebuild();
}

void GroupModel::rebuild() {
    if (!mpResource) {
        // The models are dropped before the group unit, since they point to geometry units it
        // owns.
        mUnitList.deleteAll(false);
        delete mpGroupUnit;
        mpGroupUnit = nullptr;
        return;
    }
    if (!mpGroupUnit) {
        mpGroupUnit = static_cast<uGeometry2Group*>(jxCreateInstance<uGeometry2Group>());
        if (!mpGroupUnit) return;
    }
    // The group unit may exist before there is an owner, but it receives its resource, and the
    // models their units, only once one is set.
    if (!mpOwnerModel) return;
    mpGroupUnit->setOwnerModel(mpOwnerModel);
    mpGroupUnit->setResource(mpResource);
    const uint32_t n = mpResource->getGeometryResourceNum();
    if (!mUnitList.setLength(n)) return;
    // Model i takes geometry unit i. Attaching is repeated on every rebuild so that the models
    // follow a changed owner or unit.
    for (uint32_t i = 0; i < n; ++i)
        if (GeometryModel* m = getModel(i)) m->attachToGroup(mpOwnerModel, this, mpGroupUnit->getGeometryUnit(i));
}

// Runs one update step on the group unit first and then on each model, so a model copies shapes
// that are already up to date for this step. A group without geometry units skips the step
// altogether.
void GroupModel::runSlot(void (cUnit::*slot)()) {
    if (!mpGroupUnit || mpGroupUnit->getGeometryUnitNum() == 0) return;
    (mpGroupUnit->*slot)();
    for (uint32_t i = 0; i < getModelNum(); ++i)
        if (GeometryModel* m = getModel(i)) (m->*slot)();
}

void GroupModel::move() {
    if (!mpOwnerModel) {
        if (mFlgOwnerRegist) kill();
        return;
    }
    const uint32_t os = mpOwnerModel->getState();
    // The group goes when its owner starts dying, and returns before the slot runs, so its models
    // are not moved in that call.
    if (os == kStateDying || os == kStateDead) {
        kill();
        return;
    }
    runSlot(&cUnit::move);
}

// Neither this step nor moveAfter() looks at the owner; that check is made in move() alone.
void GroupModel::moveLate() {
    runSlot(&cUnit::moveLate);
}

void GroupModel::moveAfter() {
    runSlot(&cUnit::moveAfter);
}
