#include "engine/core/type_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/allocator.h"

// A small class family registered for these tests. The child is registered before its
// parent, as static initialisers in any order may do.
class TrParent : public JxObject {
    JX_DECLARE_CLASS(TrParent)
public:
    int mValue = 11;
};

class TrChild : public TrParent {
    JX_DECLARE_CLASS(TrChild)
public:
    TrChild() { ++sConstructed; }
    ~TrChild() override { ++sDestroyed; }
    static int sConstructed;
    static int sDestroyed;
};
int TrChild::sConstructed = 0;
int TrChild::sDestroyed = 0;

class TrAbstract : public TrParent {
    JX_DECLARE_CLASS(TrAbstract)
};

class TrOuter : public JxObject {
    JX_DECLARE_CLASS(TrOuter)
public:
    class RemoteInfo : public JxObject {
        JX_DECLARE_CLASS(RemoteInfo)
    };
};

JX_DEFINE_CLASS(TrChild, TrParent, 0);
JX_DEFINE_CLASS(TrParent, JxObject, 0);
JX_DEFINE_ABSTRACT_CLASS(TrAbstract, TrParent, kJxDTIAbstract);
JX_DEFINE_CLASS(TrOuter, JxObject, 0);
JX_DEFINE_CLASS(TrOuter::RemoteInfo, JxObject, 0);

// Plain records with given ids sharing one low byte, and names for sorting and scopes.
namespace {
constinit JxDTI gSortRoot{"TrSortRoot", nullptr, 8, 0, kJxDTIAbstract, 0};
constinit JxDTI gSortB{"aViewer", &gSortRoot, 8, 0, 0, 0};
constinit JxDTI gSortA{"aGame", &gSortRoot, 8, 0, 0, 0};
constinit JxDTI gSortC{"CoprocessorObject", &gSortRoot, 8, 0, 0, 0};
constinit JxDTI gSortDupFirst{"aGame", &gSortRoot, 16, 0x7000aa01, 0, 0};
JxDTIRegistrar gRegSortRoot(gSortRoot, nullptr);
JxDTIRegistrar gRegSortB(gSortB, nullptr);
JxDTIRegistrar gRegSortA(gSortA, nullptr);
JxDTIRegistrar gRegSortC(gSortC, nullptr);
JxDTIRegistrar gRegSortDup(gSortDupFirst, nullptr);

constinit JxDTI gChainA{"TrChainA", nullptr, 4, 0x11111142, 0, 0};
constinit JxDTI gChainB{"TrChainB", nullptr, 4, 0x22222242, 0, 0};
constinit JxDTI gChainDup{"TrChainDup", nullptr, 4, 0x22222242, 0, 0};
JxDTIRegistrar gRegChainA(gChainA, nullptr);
JxDTIRegistrar gRegChainB(gChainB, nullptr);
JxDTIRegistrar gRegChainDup(gChainDup, nullptr);

// Scope stripping: template arguments hide their "::".
constinit JxDTI gScopeBase{"TrScope", &JxObject::DTI, 4, 0, 0, 0};
constinit JxDTI gScopeTemplate{"TrScope::Holder<a::b>", &JxObject::DTI, 4, 0, 0, 0};
constinit JxDTI gScopeUnlisted{"TrLoner", &JxObject::DTI, 4, 0, 0, 0};
constinit JxDTI gScopeUnlistedChild{"TrLonerChild", &gScopeUnlisted, 4, 0, 0, 0};
JxDTIRegistrar gRegScopeBase(gScopeBase, nullptr);
JxDTIRegistrar gRegScopeTemplate(gScopeTemplate, nullptr);
JxDTIRegistrar gRegScopeUnlisted(gScopeUnlisted, nullptr);
JxDTIRegistrar gRegScopeUnlistedChild(gScopeUnlistedChild, nullptr);
// An enclosing scope that is not listed itself but has a listed ancestor, and a scope two
// levels up whose middle level is no record at all.
constinit JxDTI gScopeHeir{"TrScopeHeir", &TrParent::DTI, 4, 0, 0, 0};
constinit JxDTI gScopeHeirPart{"TrScopeHeir::Part", &JxObject::DTI, 4, 0, 0, 0};
constinit JxDTI gScopeDeep{"TrDeep", &JxObject::DTI, 4, 0, 0, 0};
constinit JxDTI gScopeDeepLeaf{"TrDeep::Mid::Leaf", &JxObject::DTI, 4, 0, 0, 0};
JxDTIRegistrar gRegScopeHeir(gScopeHeir, nullptr);
JxDTIRegistrar gRegScopeHeirPart(gScopeHeirPart, nullptr);
JxDTIRegistrar gRegScopeDeep(gScopeDeep, nullptr);
JxDTIRegistrar gRegScopeDeepLeaf(gScopeDeepLeaf, nullptr);

std::vector<std::string> childNames(const JxDTI* r) {
    std::vector<std::string> names;
    for (const JxDTI* c = r->getChild(); c; c = c->getNext()) names.emplace_back(c->getName());
    return names;
}

}  // namespace

TEST(TypeRecord, IdIsCrcOfNameMaskedTo31Bits) {
    EXPECT_EQ(makeDTIId("cUnit"), 0x3a82790eu);
    EXPECT_EQ(TrChild::DTI.getId(), makeDTIId("TrChild"));
    EXPECT_EQ(TrChild::DTI.getId() & 0x80000000u, 0u);
}

TEST(TypeRecord, SizeWordHoldsSizeCategoryAndAttributes) {
    EXPECT_EQ(TrChild::DTI.getSize(), sizeof(TrChild));
    EXPECT_EQ(TrAbstract::DTI.getAttributes(), kJxDTIAbstract);
    JxDTI r{"x", nullptr, 0xffffffffu, 1, 0xff, 0xff};
    EXPECT_EQ(r.getSize(), 0x7fffffu);
    EXPECT_EQ(r.getCategory(), 0x3fu);
    EXPECT_EQ(r.getAttributes(), 7u);
    r.setCategory(5);
    EXPECT_EQ(r.getCategory(), 5u);
    EXPECT_EQ(r.getSize(), 0x7fffffu);
    EXPECT_EQ(r.getAttributes(), 7u);
}

TEST(TypeRecord, ChildRegisteredBeforeParentStillListed) {
    EXPECT_EQ(TrChild::DTI.getParent(), &TrParent::DTI);
    bool found = false;
    for (const JxDTI* c = TrParent::DTI.getChild(); c; c = c->getNext())
        if (c == &TrChild::DTI) found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(TrParent::DTI.getParent(), &JxObject::DTI);
    EXPECT_EQ(JxObject::DTI.getParent(), getRootDTI());
    EXPECT_EQ(getRootDTI()->getName(), nullptr);
}

TEST(TypeRecord, FindByIdWalksChainInRegistrationOrder) {
    EXPECT_EQ(findDTI(0x11111142), &gChainA);
    EXPECT_EQ(findDTI(0x22222242), &gChainB);  // the first registered of the colliding pair
    EXPECT_EQ(findDTI(0x33333342), nullptr);
    EXPECT_EQ(findDTI(TrChild::DTI.getId()), &TrChild::DTI);
}

TEST(TypeRecord, FindByName) {
    EXPECT_EQ(findDTIByName(nullptr, getRootDTI()), nullptr);
    EXPECT_EQ(findDTIByName("JxObject", getRootDTI()), &JxObject::DTI);
    EXPECT_EQ(findDTIByName("TrOuter::RemoteInfo", getRootDTI()), &TrOuter::RemoteInfo::DTI);
    EXPECT_EQ(findDTIByName("trchild", getRootDTI()), nullptr);  // case-sensitive
    EXPECT_EQ(findDTIByName("TrChild", &TrOuter::DTI), nullptr);  // only below start
    EXPECT_EQ(findDTIByName("TrParent", &TrParent::DTI), &TrParent::DTI);
}

TEST(TypeRecord, CreatesConcreteInstancesFromTheirCategory) {
    int before = TrChild::sConstructed;
    JxObject* o = TrChild::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(TrChild::sConstructed, before + 1);
    EXPECT_EQ(o->getDTI(), &TrChild::DTI);
    EXPECT_EQ(static_cast<TrChild*>(o)->mValue, 11);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 16, 0u);
    EXPECT_TRUE(o->isActive());
    EXPECT_EQ(o->open(0), 0);
    int destroyed = TrChild::sDestroyed;
    delete o;
    EXPECT_EQ(TrChild::sDestroyed, destroyed + 1);
    EXPECT_EQ(TrAbstract::DTI.newInstance(), nullptr);
    EXPECT_EQ(JxObject::DTI.newInstance(), nullptr);
}

namespace {

// Counts the allocations that reach it; used as a category's allocator.
class TagRecordingAllocator : public JxDefaultAllocator {
public:
    using JxAllocator::allocate;
    void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override {
        ++allocations;
        lastTag = tag;
        return JxDefaultAllocator::allocate(size, alignment, tag, extra);
    }
    void free(void* block) override {
        if (block) ++frees;
        JxDefaultAllocator::free(block);
    }
    int allocations = 0;
    int frees = 0;
    uint32_t lastTag = 0;
};

}  // namespace

TEST(TypeRecord, InstancesUseAndReturnToTheirCategoryAllocator) {
    TagRecordingAllocator counting;
    uint32_t oldCategory = TrChild::DTI.getCategory();
    JxAllocator* old = getAllocator(kJxAllocDevelop);
    setAllocator(kJxAllocDevelop, &counting);
    TrChild::DTI.setCategory(kJxAllocDevelop);

    JxObject* viaRecord = TrChild::DTI.newInstance();
    EXPECT_EQ(counting.lastTag, TrChild::DTI.getId());  // creators tag with the class id
    auto* viaNew = new TrChild();
    EXPECT_EQ(counting.lastTag, 0u);
    EXPECT_EQ(counting.allocations, 2);
    delete viaRecord;
    delete viaNew;
    EXPECT_EQ(counting.frees, 2);

    TrChild::DTI.setCategory(oldCategory);
    setAllocator(kJxAllocDevelop, old);
}

TEST(TypeRecord, CreationFailsCleanlyWhenAllocatorAnswersNull) {
    class NullAllocator : public JxDefaultAllocator {
    public:
        using JxAllocator::allocate;
        void* allocate(size_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    } none;
    uint32_t oldCategory = TrChild::DTI.getCategory();
    JxAllocator* old = getAllocator(kJxAllocUI);
    setAllocator(kJxAllocUI, &none);
    TrChild::DTI.setCategory(kJxAllocUI);
    int before = TrChild::sConstructed;
    EXPECT_EQ(TrChild::DTI.newInstance(), nullptr);
    EXPECT_EQ(new TrChild(), nullptr);
    EXPECT_EQ(TrChild::sConstructed, before);  // no constructor ran
    TrChild::DTI.setCategory(oldCategory);
    setAllocator(kJxAllocUI, old);
}

TEST(TypeRecord, SortOrdersChildListsByteWiseAndStably) {
    sortDTITree();
    std::vector<std::string> names = childNames(&gSortRoot);
    std::vector<std::string> expected = {"CoprocessorObject", "aGame", "aGame", "aViewer"};
    EXPECT_EQ(names, expected);
    // Equal names keep their registration order.
    const JxDTI* first = findDTIByName("aGame", &gSortRoot);
    EXPECT_EQ(first, &gSortA);
    EXPECT_EQ(gSortA.getNext(), &gSortDupFirst);
    // The whole tree is sorted: every child list ascends.
    struct Check {
        static void run(const JxDTI* r) {
            for (const JxDTI* c = r->getChild(); c && c->getNext(); c = c->getNext())
                EXPECT_LE(std::strcmp(c->getName(), c->getNext()->getName()), 0);
            for (const JxDTI* c = r->getChild(); c; c = c->getNext()) run(c);
        }
    };
    Check::run(getRootDTI());
}

TEST(ClassCategoryMap, AddFindAndCapacity) {
    JxClassCategoryMap map(2);
    EXPECT_EQ(map.add("cUnit", 12), 0);
    EXPECT_EQ(map.add("cArea", 13), 1);
    EXPECT_EQ(map.add("cSystem", 11), -1);
    EXPECT_EQ(map.getCount(), 2u);
    EXPECT_EQ(map.find("cUnit"), 12u);
    EXPECT_EQ(map.find("cArea"), 13u);
    EXPECT_EQ(map.find("cSystem"), JxDTI::kNotListed);
    EXPECT_EQ(map.find("cunit"), JxDTI::kNotListed);
    EXPECT_EQ(map.find(nullptr), JxDTI::kNotListed);
    JxClassCategoryMap empties(1);
    EXPECT_EQ(empties.addEmpty(4, 3), 0);
    EXPECT_EQ(empties.find(""), 3u);
}

TEST(ClassCategoryMap, AssignsListedAncestorsScopesAndKeepsUnlisted) {
    // Records' categories are process state: remember and restore them.
    std::vector<std::pair<JxDTI*, uint32_t>> saved;
    for (JxDTI* r :
         {&TrParent::DTI, &TrChild::DTI, &TrAbstract::DTI, &TrOuter::DTI, &TrOuter::RemoteInfo::DTI,
          &gScopeBase, &gScopeTemplate, &gScopeUnlisted, &gScopeUnlistedChild, &gScopeHeir,
          &gScopeHeirPart, &gScopeDeep, &gScopeDeepLeaf})
        saved.emplace_back(r, r->getCategory());

    gScopeUnlisted.setCategory(9);
    gScopeUnlistedChild.setCategory(9);
    JxClassCategoryMap map(16);
    map.add("TrParent", 12);
    map.add("TrAbstract", 7);
    map.add("TrOuter", 13);
    map.add("TrScope", 4);
    map.add("TrDeep", 5);
    assignAllDTICategories(map);

    EXPECT_EQ(TrParent::DTI.getCategory(), 12u);
    EXPECT_EQ(TrChild::DTI.getCategory(), 12u);    // nearest listed ancestor
    EXPECT_EQ(TrAbstract::DTI.getCategory(), 7u);  // its own listing overrides
    // Not listed, no listed ancestor below JxObject: takes its enclosing class scope.
    EXPECT_EQ(TrOuter::RemoteInfo::DTI.getCategory(), 13u);
    // "::" between '<' and '>' is no scope separator; the scope "TrScope" is listed.
    EXPECT_EQ(gScopeTemplate.getCategory(), 4u);
    // The scope "TrScopeHeir" is not listed; its record's nearest listed ancestor is.
    EXPECT_EQ(gScopeHeir.getCategory(), 12u);
    EXPECT_EQ(gScopeHeirPart.getCategory(), 12u);
    // "TrDeep::Mid" is neither listed nor a record: the next scope level up decides.
    EXPECT_EQ(gScopeDeepLeaf.getCategory(), 5u);
    // Nothing listed anywhere: keeps what it had.
    EXPECT_EQ(gScopeUnlisted.getCategory(), 9u);
    EXPECT_EQ(gScopeUnlistedChild.getCategory(), 9u);

    for (auto& [r, c] : saved) r->setCategory(c);
}

TEST(TypeRecord, PropagateCategoryReachesEveryDescendant) {
    uint32_t parent = TrParent::DTI.getCategory();
    uint32_t child = TrChild::DTI.getCategory();
    uint32_t abstract = TrAbstract::DTI.getCategory();
    TrParent::DTI.setCategory(20);
    TrParent::DTI.propagateCategory();
    EXPECT_EQ(TrChild::DTI.getCategory(), 20u);
    EXPECT_EQ(TrAbstract::DTI.getCategory(), 20u);
    TrParent::DTI.setCategory(parent);
    TrChild::DTI.setCategory(child);
    TrAbstract::DTI.setCategory(abstract);
}

TEST(TypeRecordDeathTest, NothingIsCreatedAfterExitProcessing) {
    EXPECT_EXIT(
        {
            JxObject* made = TrChild::DTI.newInstance();
            const bool before = made != nullptr;
            delete made;
            jxDisableAllCreators();
            bool after = TrChild::DTI.newInstance() != nullptr;
            std::exit(before && !after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
