// sToolBase and sTool: the tool system's bases, empty hook systems from which the game's tool
// system derives. Every hook does nothing here.
//
// One tool system at a time: the sToolBase constructor makes the new instance the process-wide
// tool system and its destructor clears that pointer when it still names the instance. The
// hooks run on the game thread (beginFrame from the main system, drawMenu from the render
// system's system-menu pass).
#pragma once

#include <cstdint>

#include "engine/framework/system.h"

class cDraw;

class sToolBase : public cSystem {
    JX_DECLARE_CLASS(sToolBase)
public:
    sToolBase();
    ~sToolBase() override;

    // The tool system, or null.
    static sToolBase* getInstance() { return sInstance; }

    // Once at the start of every frame.
    virtual void beginFrame();
    // In the render system's system-menu pass, with its draw context.
    virtual void drawMenu(cDraw* draw);

private:
    static sToolBase* sInstance;
};

class sTool : public sToolBase {
    JX_DECLARE_CLASS(sTool)
public:
    sTool() = default;

    // A command sent to the tool with two arguments.
    virtual void command(uint32_t code, uintptr_t argument0, uintptr_t argument1);
    // The object the tool works on (null: none).
    virtual void selectObject(JxObject* object);
    // A short label and a longer description of an object for the tool's display; never null.
    virtual const char* getObjectLabel(JxObject* object);
    virtual const char* getObjectDescription(JxObject* object);
};
