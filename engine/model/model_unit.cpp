#include "engine/model/model_unit.h"

#include <cstring>

JX_DEFINE_CLASS(uModel, uCoord, 0);

uModel::uModel() { std::memset(mJointNoTable, rModel::kNoJoint, sizeof(mJointNoTable)); }

uModel::~uModel() {
    if (mpModel) mpModel->release();
}

void uModel::setModel(rModel* model) {
    if (model) model->addRef();
    if (mpModel) mpModel->release();
    mpModel = model;
    mJoints.assign(model ? model->getJointNum() : 0, Joint{});
    for (uint32_t j = 0; j < mJoints.size(); ++j) mJoints[j].mSymmetry = model->getJointInfo(j).mSymmetry;
    if (model) {
        std::memcpy(mJointNoTable, model->mJointNoTable, sizeof(mJointNoTable));
    } else {
        std::memset(mJointNoTable, rModel::kNoJoint, sizeof(mJointNoTable));
    }
}

uModel::Joint* uModel::findJoint(uint32_t no) {
    const uint8_t index = mJointNoTable[no & 0xff];
    return index < mJoints.size() ? &mJoints[index] : nullptr;
}

const JxMatrix44& uModel::getJointMatrix(int32_t jointNo) {
    if (jointNo < 0) return mWorldMatrix;
    const Joint* joint = findJoint(uint32_t(jointNo));
    return joint ? joint->mWorldMat : mWorldMatrix;
}
