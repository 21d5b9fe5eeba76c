// libFuzzer target: XML object documents over arbitrary bytes, loaded into created and given
// roots in several modes. A failed load must leave no object of its own behind; a load that
// succeeds leaves every object it created reachable from the root, and no reference holding
// an object outside its declared base; a document that loads must save again and load back.
// The same bytes, and each line of them, as a viewer scene's name (the program's --viewer): the
// lookup finds exactly the scene of that name or none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_string.h"
#include "engine/core/object_graph_test_support.h"
#include "engine/core/property_list.h"
#include "engine/core/xml_serializer.h"
#include "game/host/viewer_scenes.h"

namespace {

class FzObject;
std::set<FzObject*> gLive;

// Every object registers itself; objects that live inside another object or on the stack are
// marked, the rest were created by a load and are deleted by the target.
class FzObject : public JxObject {
    JX_DECLARE_CLASS(FzObject)
public:
    FzObject() { gLive.insert(this); }
    ~FzObject() override { gLive.erase(this); }
    void registerProperties(JxPropertyList* l) override {
        l->addVariable(this, "value", kJxPropU32, &mValue, 0);
        l->addVariable(this, "label", kJxPropString, &mLabel, 0);
        l->addCString(this, "code", mCode, sizeof mCode, 0);
    }
    bool mHeld = false;
    uint32_t mValue = 0;
    JxString mLabel;
    char mCode[8] = {};
};
JX_DEFINE_CLASS(FzObject, JxObject, 0);

class FzNode : public FzObject {
    JX_DECLARE_CLASS(FzNode)
public:
    FzNode() {
        mInner.mHeld = true;
        for (FzObject& o : mInners) o.mHeld = true;
    }
    void registerProperties(JxPropertyList* l) override {
        FzObject::registerProperties(l);
        l->addVariable(this, "floats", kJxPropF32, mFloats, kJxPropAttrArray, 4);
        l->addVariable(this, "inner", kJxPropClass, &mInner, 0);
        l->addVariable(this, "inners", kJxPropClass, mInners, kJxPropAttrArray, 2);
        l->addVariable(this, "next", kJxPropClassRef, &mpNext, 0);
        l->addVariable(this, "refs", kJxPropClassRef, mRefs, kJxPropAttrArray, 3);
        l->addVariable(this, "other", kJxPropClassRef, &mpOther, kJxPropAttrRefOnly);
        l->addVariable(this, "property", kJxPropProperty, &mProperty, 0);
        l->addVariable(this, "list", kJxPropPropertyList, &mList, kJxPropAttrArray, 2);
        l->addVariable(this, "box", kJxPropRect3DCollision, &mBox, 0);
        l->addVariable(this, "wave", kJxPropOscillator, &mWave, 0);
        l->addVariable(this, "var", kJxPropVariable, mVariable, 0);
    }
    float mFloats[4] = {};
    FzObject mInner;
    FzObject mInners[2];
    JxObject* mpNext = nullptr;
    JxObject* mRefs[3] = {};
    JxObject* mpOther = nullptr;
    JxProperty mProperty{};
    JxPropertyList mList;
    JxRect3DCollision mBox{};
    JxOscillator mWave;
    uint32_t mVariable[2] = {};
};
JX_DEFINE_CLASS(FzNode, FzObject, 0);

class FzAbstract : public FzObject {
    JX_DECLARE_CLASS(FzAbstract)
};
JX_DEFINE_ABSTRACT_CLASS(FzAbstract, FzObject, kJxDTIAbstract);

void declare() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const char* name : {"next", "refs"})
        JxSerializer::declareReferenceClass(&FzNode::DTI, name, &FzObject::DTI);
    JxSerializer::declareReferenceClass(&FzNode::DTI, "other", &FzNode::DTI);
}

// Every object reachable from `root` through "class" and "classref" properties. Aborts when a
// reference holds an object outside the base declared for it.
std::set<JxObject*> reach(JxObject* root) {
    std::set<JxObject*> seen{root};
    object_graph::forEachReference(root, [&](const JxProperty& p, JxObject* owner, JxObject* child) {
        const JxDTI* base = JxSerializer::findReferenceClass(owner, p.mName);
        if (p.mType == kJxPropClassRef && !(base && child->getDTI()->isKindOf(base))) std::abort();
        seen.insert(child);
    });
    return seen;
}

// After a successful load every object it created is reachable from the root.
void expectOwned(JxObject* root) {
    const std::set<JxObject*> reached = reach(root);
    for (FzObject* o : gLive)
        if (!o->mHeld && !reached.count(o)) std::abort();
}

// Deletes every object a load created (never held ones); the count left must be `held`.
void sweep(size_t held) {
    std::vector<FzObject*> created;
    for (FzObject* o : gLive)
        if (!o->mHeld) created.push_back(o);
    for (FzObject* o : created) delete o;
    if (gLive.size() != held) std::abort();
}

JxObject* load(const std::string& text, JxObject* root, uint32_t mode, bool keep) {
    std::string copy = text;
    JxMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size()),
                          JxMemoryStream::kModeRead);
    JxXmlSerializer serializer(64);
    return serializer.loadXml(&stream, "fuzz", root, mode, keep, &FzObject::DTI);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    declare();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (uint32_t mode : {0u, 2u}) {
        const bool keep = mode == 2;
        // A created root.
        JxObject* root = load(text, nullptr, mode, keep);
        if (root) {
            expectOwned(root);
            JxMemoryStream out;
            JxXmlSerializer serializer(64);
            if (serializer.saveXml(&out, "again", root, mode, keep)) {
                std::string saved(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
                if (!load(saved, nullptr, mode, keep)) std::abort();
            }
        }
        sweep(0);
        // A given root: its pointers may be replaced by created objects only on success.
        FzNode given;
        given.mHeld = true;
        const size_t held = gLive.size();
        if (!load(text, &given, mode, keep)) {
            if (given.mpNext || given.mpOther) std::abort();
        } else {
            expectOwned(&given);
        }
        given.mpNext = given.mpOther = nullptr;
        for (JxObject*& r : given.mRefs) r = nullptr;
        sweep(held);
    }
    const auto lookUp = [](std::string_view name) {
        const ViewerScene* scene = viewer_scenes::find(name);
        bool named = false;
        for (const ViewerScene& s : viewer_scenes::kScenes) named |= name == s.name;
        if ((scene != nullptr) != named || (scene && name != scene->name)) std::abort();
    };
    lookUp(text);
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lookUp(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
