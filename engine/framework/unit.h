// cUnit: base of every unit, the objects the unit system keeps on its move lines and moves and
// draws once per frame.
//
// State word:
//   bits 0-2   life state ("mBeFlag"): 0 removed, 1 born, 2 active, 3 dying, 4 dead
//   bits 3-9   move line ("mMoveLine"): 0-63, 127 on no line
//   bit 10     "Move": the move operations run
//   bit 11     "Draw": the unit may be drawn (together with bit 14)
//   bit 13     "Fix": kill requests are ignored
//   bit 14     second draw switch
//   bits 16-25 view mask ("mDrawView"): bit v = drawn into contexts of view v
//   bits 26-31 left to derived classes
// Life: born -> active (start has run) -> dying (kill) -> dead -> deleted by the unit system.
//
// The move-line field of the state word is what the properties show; the unit system keeps
// the line it has actually linked the unit into separately, so writing "mMoveLine" never
// corrupts the lists. Units are linked, unlinked and deleted only through the unit system;
// deleting a unit that is still on a line unlinks it first.
//
// Threads: the scheduler reads and writes the state word on the game thread; a unit's own
// operations run on the game thread or, for parallel lines, on one job thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"

class cDraw;
class sUnit;

class cUnit : public JxObject {
    JX_DECLARE_CLASS(cUnit)
public:
    enum State : uint32_t {
        kStateRemoved = 0,
        kStateBorn = 1,
        kStateActive = 2,
        kStateDying = 3,
        kStateDead = 4,
    };

    static constexpr uint32_t kStateMask = 0x7;
    static constexpr uint32_t kMoveLineShift = 3;
    static constexpr uint32_t kMoveLineMask = 0x7f;
    static constexpr uint32_t kNoLine = 127;
    static constexpr uint32_t kMoveBit = 1u << 10;
    static constexpr uint32_t kDrawBit = 1u << 11;
    static constexpr uint32_t kFixBit = 1u << 13;
    static constexpr uint32_t kDraw2Bit = 1u << 14;
    static constexpr uint32_t kViewShift = 16;
    static constexpr uint32_t kViewMask = 0x3ff;

    cUnit();
    // Unlinks the unit from its line and groups when it is still on one.
    ~cUnit() override;
    cUnit(const cUnit&) = delete;
    cUnit& operator=(const cUnit&) = delete;

    // True while born or active.
    bool isActive() override;
    void registerProperties(JxPropertyList* list) override;

    // Once, when the unit system turns the born unit active.
    virtual void start();
    // Group mask given when the unit is added without one; base 0.
    virtual uint64_t getDefaultUnitGroup();
    // Group bits the class always belongs to, ORed into every mask; base 0.
    virtual uint64_t getSystemGroup();
    // The three per-frame phases, in the order move, moveAfter, moveLate.
    virtual void move();
    virtual void moveLate();
    virtual void moveAfter();
    // Records the unit's drawing into the context.
    virtual void draw(cDraw* context);
    // Centre (x, y, z) and radius; false when the unit has none (base).
    virtual bool getBoundingSphere(float* x, float* y, float* z, float* radius);
    // Name of the object's own type record.
    virtual const char* getTypeName();
    // Moves the unit by the offset; `word` is the caller's.
    virtual void shiftOrigin(const JxVector3& offset, uint32_t word);
    // Asks for the unit's end: born or active becomes dying unless "Fix" is set.
    virtual void kill();
    // The unit's kind and order in the scene system's registry; base kind 9, order 0.
    virtual void getSceneKind(uint32_t* kind, uint32_t* order);

    uint32_t getStateWord() const { return mStateWord; }
    uint32_t getState() const { return mStateWord & kStateMask; }
    void setState(uint32_t state) {
        mStateWord = (mStateWord & ~kStateMask) | (state & kStateMask);
    }
    // The move-line field of the state word (what "mMoveLine" shows).
    uint32_t getMoveLine() const { return (mStateWord >> kMoveLineShift) & kMoveLineMask; }
    void setMoveLine(uint32_t line) {
        mStateWord = (mStateWord & ~(kMoveLineMask << kMoveLineShift)) |
                     ((line & kMoveLineMask) << kMoveLineShift);
    }
    bool getMoveFlag() const { return (mStateWord & kMoveBit) != 0; }
    void setMoveFlag(bool on) { setBits(kMoveBit, on); }
    bool getDrawFlag() const { return (mStateWord & kDrawBit) != 0; }
    void setDrawFlag(bool on) { setBits(kDrawBit, on); }
    bool getFixFlag() const { return (mStateWord & kFixBit) != 0; }
    void setFixFlag(bool on) { setBits(kFixBit, on); }
    bool getDraw2Flag() const { return (mStateWord & kDraw2Bit) != 0; }
    void setDraw2Flag(bool on) { setBits(kDraw2Bit, on); }
    uint32_t getDrawView() const { return (mStateWord >> kViewShift) & kViewMask; }
    void setDrawView(uint32_t views) {
        mStateWord =
            (mStateWord & ~(kViewMask << kViewShift)) | ((views & kViewMask) << kViewShift);
    }
    // Active with the move bit.
    bool isMoving() const { return getState() == kStateActive && getMoveFlag(); }
    // Active with both draw bits.
    bool isDrawing() const {
        return getState() == kStateActive &&
               (mStateWord & (kDrawBit | kDraw2Bit)) == (kDrawBit | kDraw2Bit);
    }

    uint32_t mRno = 0;
    uint32_t mUnitParam = 0;
    uint32_t mDrawMode = 0;
    float mDeltaTime = 1.0f;
    uint64_t mUnitGroup = 0;

    // Neighbours on the move line; null at the ends and off a line.
    cUnit* getNext() const { return mpNext.load(std::memory_order_acquire); }
    cUnit* getPrev() const { return mpPrev; }

protected:
    uint32_t mStateWord;

private:
    friend class sUnit;

    void setBits(uint32_t bits, bool on) {
        mStateWord = on ? (mStateWord | bits) : (mStateWord & ~bits);
    }

    // Written by the unit system under its lock; the next link is read by the line walks
    // without the lock, so a unit added by another thread is published whole.
    std::atomic<cUnit*> mpNext{nullptr};
    cUnit* mpPrev = nullptr;
    // The line the unit system has linked the unit into (kNoLine when none), or the unit
    // system's mark for a unit waiting to be deleted.
    uint8_t mLinkLine = kNoLine;
};
