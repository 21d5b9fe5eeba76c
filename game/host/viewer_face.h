// The models scene's dressing of the figure: a facial unit playing the figure's face
// ("face\figure": blinks, smiles, eye turns), a material-control unit playing the belt's scroll
// from the figure's frame, and a hat (an actor model of "model\hat") riding the head joint. The
// figure owns it, moves it right after its own move and draws the hat after itself.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>
#include <memory>

class cDraw;
class cResource;
class uActorModel;
class uFacial;
class uMaterialControl;
class uModel;

class ViewerFigureDress {
public:
    // What the default data set names (the data generator's face, hat and belt; the viewer test
    // holds them equal).
    static constexpr const char* kFacePath = "face\\figure";
    static constexpr const char* kHatPath = "model\\hat";
    static constexpr uint32_t kBeltMaterialID = 3;
    static constexpr const char* kBeltAnimation = "BeltScroll";
    static constexpr uint32_t kHeadJointNo = 4;

    ViewerFigureDress();
    ~ViewerFigureDress();
    ViewerFigureDress(const ViewerFigureDress&) = delete;
    ViewerFigureDress& operator=(const ViewerFigureDress&) = delete;

    // Takes the resources and binds the units to `figure` once it has its joints; true once
    // bound (missing resources leave the part they serve out).
    bool attach(uModel* figure);
    // Plays frame `frame` (the figure's own frame count): face, belt, then the hat's matrices.
    void move(uint32_t frame);
    void draw(cDraw* context);

    uFacial* getFace() const { return mFace.get(); }
    uMaterialControl* getBelt() const { return mBelt.get(); }
    uActorModel* getHat() const { return mHat.get(); }

private:
    std::unique_ptr<uFacial> mFace;
    std::unique_ptr<uMaterialControl> mBelt;
    std::unique_ptr<uActorModel> mHat;
    cResource* mpHeld[4] = {nullptr, nullptr, nullptr, nullptr};
    bool mAttached = false;
};
