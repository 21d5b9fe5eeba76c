// The model unit seen by the collision layer's joint-attached shapes: its rotation, world
// matrix, scale, joint matrices and motion slots. The adapter only reads the model, which must
// outlive it (or be detached with setModel(nullptr)).
#pragma once

#include <cstdint>

#include "engine/collision/node/geometry_resource.h"

class uModel;

class uModelGeometryAttach : public nCollision::cAttachModel {
public:
    explicit uModelGeometryAttach(uModel* model = nullptr) : mpModel(model) {}

    void setModel(uModel* model) { mpModel = model; }
    uModel* getModel() const { return mpModel; }

    // Without a model: the identity rotation and matrix, unit scale, no joints, no motions.
    JxVector4 getQuat() const override;
    JxMatrix44 getWorldMatrix() const override;
    JxVector3 getScale() const override;
    bool findJointMatrix(uint32_t no, JxMatrix44* out) const override;
    // Slots beyond the model's eight motion slots or its motion-list table answer no list.
    bool hasMotionList(uint32_t slot) const override;
    uint32_t getMotionNo(uint32_t slot) const override;
    float getMotionFrame(uint32_t slot) const override;
    // The slot's current sequence word of the page (0 for pages beyond the four).
    uint32_t getSequenceBits(uint32_t slot, uint32_t page) const override;
    uint32_t getSequenceBitsBetween(uint32_t slot, uint32_t page, int32_t a, int32_t b) const override;
    // The model's unit state is born or active.
    bool isAlive() const override;

private:
    uModel* mpModel;
};
