// The roots of the card-service framework's class tree: objects, models with an id text, and
// the base of the application's models. Objects are allocated with operator new by their
// Create operations and destroyed with delete.
#pragma once

#include <cstddef>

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

}  // namespace AppModel
