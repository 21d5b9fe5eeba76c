// The roots of the card-service framework's class tree: objects, models with an id text, and
// the base of the application's models. Objects are allocated with operator new by their
// Create operations and destroyed with delete.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KTR {
namespace Object {

class CObject {
public:
    virtual ~CObject() = default;
    // Resets the object's own fields to their empty state, without freeing.
    virtual void Initialize() {}
    // Frees what the object owns.
    virtual void Finalize() {}
};

}  // namespace Object

namespace Model {

class CModel : public Object::CObject {
public:
    static constexpr size_t kIdSize = 17;

    void Initialize() override { mId[0] = 0; }
    // Clears the id and copies at most 16 characters of `id` (none for null).
    virtual void SetId(const char* id);
    virtual const char* GetId() const { return mId; }

private:
    char mId[kIdSize] = {};
};

}  // namespace Model
}  // namespace KTR

namespace AppModel {

class CAppModel : public KTR::Model::CModel {
public:
    void Initialize() override {}
    void Finalize() override {}
};

// The three free columns ("fcol1" to "fcol3") that cards and card details carry.
class CFreeColumns {
public:
    void SetFcol1(uint32_t value) { mFcol[0] = value; }
    void SetFcol2(uint32_t value) { mFcol[1] = value; }
    void SetFcol3(uint32_t value) { mFcol[2] = value; }
    uint32_t GetFcol1() const { return mFcol[0]; }
    uint32_t GetFcol2() const { return mFcol[1]; }
    uint32_t GetFcol3() const { return mFcol[2]; }

protected:
    uint32_t mFcol[3] = {};
};

}  // namespace AppModel
