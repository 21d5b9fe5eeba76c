/*
 * Fetches the face and hat resources once, ties three units to a figure, then steps and draws them
 * on request. attach must succeed first; until then move and draw do nothing. The references it
 * takes are held until destruction.
 */
#include "game/host/viewer_face.h"

#include "engine/framework/resource_system.h"
#include "engine/model/actor_model.h"
#include "engine/model/facial_animation.h"
#include "engine/model/facial_pattern.h"
#include "engine/model/facial_unit.h"
#include "engine/model/material_control.h"
#include "engine/model/model_resource.h"

ViewerFigureDress::ViewerFigureDress()
    : mFace(std::make_unique<uFacial>()), mBelt(std::make_unique<uMaterialControl>()),
      mHat(std::make_unique<uActorModel>()) {}

// The units go before the references are released, as they were handed those resources.
ViewerFigureDress::~ViewerFigureDress() {
    mHat.reset();
    mBelt.reset();
    mFace.reset();
    for (cResource*& r : mpHeld) {
        if (r) r->release();
        r = nullptr;
    }
}

bool ViewerFigureDress::attach(uModel* figure) {
    if (mAttached) return true;
    // Refused before anything is fetched, so repeated tries pile up no references.
    if (!figure || figure->getJointNum() == 0) return false;
    sResource* resources = sResource::getInstance();
    if (!resources) return false;
    mpHeld[0] = resources->getResource(&rFacialAnimation::DTI, kFacePath, 1);
    mpHeld[1] = resources->getResource(&rFacialPattern::DTI, kFacePath, 1);
    mpHeld[2] = resources->getResource(&rModel::DTI, kHatPath, 1);
    mFace->setModel(figure);
    mFace->setAnimation(mpHeld[0]);
    mFace->setPattern(mpHeld[1]);
    mBelt->setTarget(figure);
    uMaterialControl::Controller& belt = mBelt->getController(0);
    belt.mControlID = int32_t(kBeltMaterialID);
    belt.mAnimation = kBeltAnimation;
    if (mpHeld[2] && mpHeld[2]->getDTI()->isKindOf(&rModel::DTI)) {
        mHat->setModelResource(static_cast<rModel*>(mpHeld[2]));
        mHat->setState(cUnit::kStateActive);
        mHat->mDrawMode = figure->mDrawMode;
        mHat->setDrawView(figure->getDrawView());
        mHat->setParent(figure, -1);
        mHat->getConstraint(0).mParentJntNo = kHeadJointNo;
        mHat->getConstraint(0).setJntNo(0);
    }
    // Set even when a resource was missing, so later calls don't look for it again.
    mAttached = true;
    return true;
}

void ViewerFigureDress::move(uint32_t frame) {
    if (!mAttached) return;
    // The face counts its own frames, one per call, while the belt is told its frame: after 11
    // calls ending with frame 11, the face has sampled 10 and the belt stands at 11.
    mFace->move();
    mBelt->getController(0).mFrame = float(frame);
    mBelt->move();
    if (mHat->getJointNum() > 0) mHat->move();
}

void ViewerFigureDress::draw(cDraw* context) {
    if (mAttached && mHat->getJointNum() > 0) mHat->draw(context);
}
