// The five queries between two shapes. Every one of the sixteen kinds (the fifteen classes and
// a generic convex shape) meets every other as a recording shape: a subclass that notes which
// pair operation the query called, with which record, motions and outputs, and answers a set
// value. So each cell of the dispatch table shows the operation it reaches (or that none is
// reached and nothing is written), the swap of the line-like sweeps shows on the line-like
// shape, and the generic convex path is compared with the solver called directly.

#include <cfloat>
#include <memory>
#include <vector>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/shape_pair_test_support.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/geometry/triangle_box_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
#include "engine/collision/sweep/sphere_cast.h"

namespace {

using namespace shape_pair_support;
using contact_support::marked;

// [SECTION] Recording shapes

struct CallLog {
    // Starts at zero for each new log, so a test can tell one call, several calls and no call
    // apart. The other fields describe only the latest call.
    int calls = 0;
    // Op::count is no operation, so it serves as the value before a call.
    Op op = Op::count;
    // An address, compared for identity and never read through, which shows that the query handed
    // on the shape's own record and not a copy. It is null after a plane-XZ operation, since that
    // one receives a float.
    const void* record = nullptr;
    float height = 0.0f;
    JxSphere sphere{};  // the sphere record as passed (sweepBothSphere builds one)
    // Only the sweeps set this, to the address of the motion they received. The hit, contact and
    // push-out operations leave it as it was.
    const JxVector3* move = nullptr;
    // The value is copied as well as the address, because against a line-swept sphere the query
    // passes a motion vector of its own, and the test reads the components after the query has
    // returned.
    JxVector3 moveOther{};
    const JxVector3* moveOtherAddress = nullptr;
    // The address of the contact the operation was told to fill, or null when it was given none.
    // The recorder never writes to it, so a change in the caller's contact must come from the
    // query itself.
    const JxContact* out = nullptr;
    const JxContact* outOther = nullptr;
    // What the operation will return. A test sets it before the query runs and checks that the
    // same value comes back out.
    bool answer = true;
};

// Base must be a default-constructible shape with these pair operations as virtual functions.
// Overriding them replaces the geometry with bookkeeping but leaves the queries isHit, getContact,
// sweep, sweepBoth and getPushOut as they are in Base, so those are what is being tested.
template <class Base>
class Recording : public Base {
public:
    // The log is borrowed, not owned, and must stay alive for as long as operations can be called
    // on the shape.
    explicit Recording(CallLog* log) : mLog(log) {}

    // The yes-or-no operations have no contact parameter, so they log a null output through the
    // default argument of note.
    bool isHitCylinder(const JxCylinder& o) const override { return note(Op::isHitCylinder, &o); }
    bool isHitTriangle(const JxTriangle& o) const override { return note(Op::isHitTriangle, &o); }
    // A height arrives by value and has no address worth keeping, so noteHeight stores the number
    // and leaves the record null.
    bool isHitPlaneXZ(float h) const override { return noteHeight(Op::isHitPlaneXZ, h, nullptr); }
    bool isHitPlane(const JxPlane& o) const override { return note(Op::isHitPlane, &o); }
    bool isHitOBB(const JxOBB& o) const override { return note(Op::isHitOBB, &o); }
    bool isHitAABB(const JxAABB& o) const override { return note(Op::isHitAABB, &o); }
    bool isHitCapsule(const JxCapsule& o) const override { return note(Op::isHitCapsule, &o); }
    bool isHitSphere(const JxSphere& o) const override { return noteSphere(Op::isHitSphere, o); }
    bool isHitSegment(const JxLineSegment& o) const override { return note(Op::isHitSegment, &o); }
    bool isHitRay(const JxRay& o) const override { return note(Op::isHitRay, &o); }
    bool isHitLine(const JxLine& o) const override { return note(Op::isHitLine, &o); }
    bool isHitPoint(const JxVector3& o) const override { return note(Op::isHitPoint, &o); }

    bool getContactTriangle(const JxTriangle& o, JxContact* c) const override { return note(Op::getContactTriangle, &o, c); }
    bool getContactPlaneXZ(float h, JxContact* c) const override { return noteHeight(Op::getContactPlaneXZ, h, c); }
    bool getContactPlane(const JxPlane& o, JxContact* c) const override { return note(Op::getContactPlane, &o, c); }
    bool getContactOBB(const JxOBB& o, JxContact* c) const override { return note(Op::getContactOBB, &o, c); }
    bool getContactAABB(const JxAABB& o, JxContact* c) const override { return note(Op::getContactAABB, &o, c); }
    bool getContactCapsule(const JxCapsule& o, JxContact* c) const override { return note(Op::getContactCapsule, &o, c); }
    bool getContactSphere(const JxSphere& o, JxContact* c) const override { return noteSphere(Op::getContactSphere, o, c); }
    bool getContactSegment(const JxLineSegment& o, JxContact* c) const override { return note(Op::getContactSegment, &o, c); }
    bool getContactRay(const JxRay& o, JxContact* c) const override { return note(Op::getContactRay, &o, c); }
    bool getContactLine(const JxLine& o, JxContact* c) const override { return note(Op::getContactLine, &o, c); }
    bool getContactPoint(const JxVector3& o, JxContact* c) const override { return note(Op::getContactPoint, &o, c); }

    bool getPushOutOBB(const JxOBB& o, JxContact* c) const override { return note(Op::getPushOutOBB, &o, c); }
    bool getPushOutAABB(const JxAABB& o, JxContact* c) const override { return note(Op::getPushOutAABB, &o, c); }
    bool getPushOutCapsule(const JxCapsule& o, JxContact* c) const override { return note(Op::getPushOutCapsule, &o, c); }
    bool getPushOutSphere(const JxSphere& o, JxContact* c) const override { return noteSphere(Op::getPushOutSphere, o, c); }

    bool sweepTriangle(const JxTriangle& o, const JxVector3& m, JxContact* c) const override {
        return note(Op::sweepTriangle, &o, c, &m);
    }
    bool sweepPlaneXZ(float h, const JxVector3& m, JxContact* c) const override {
        // noteHeight has no motion parameter, so the motion is stored directly. It survives the
        // note call that follows because note replaces the motion only when it is given a non-null
        // one.
        mLog->move = &m;
        return noteHeight(Op::sweepPlaneXZ, h, c);
    }
    bool sweepPlane(const JxPlane& o, const JxVector3& m, JxContact* c) const override { return note(Op::sweepPlane, &o, c, &m); }
    bool sweepOBB(const JxOBB& o, const JxVector3& m, JxContact* c) const override { return note(Op::sweepOBB, &o, c, &m); }
    bool sweepAABB(const JxAABB& o, const JxVector3& m, JxContact* c) const override { return note(Op::sweepAABB, &o, c, &m); }
    bool sweepCapsule(const JxCapsule& o, const JxVector3& m, JxContact* c) const override {
        return note(Op::sweepCapsule, &o, c, &m);
    }
    bool sweepSphere(const JxSphere& o, const JxVector3& m, JxContact* c) const override {
        // Stored here for the same reason as in sweepPlaneXZ: noteSphere passes no motion on to
        // note.
        mLog->move = &m;
        return noteSphere(Op::sweepSphere, o, c);
    }
    bool sweepBothCapsule(const JxCapsule& o, const JxVector3& m, const JxVector3& mo, JxContact* c,
                          JxContact* co) const override {
        // The second motion and second contact are logged separately, since note handles only the
        // first of each and does not touch these fields.
        noteBoth(mo, co);
        return note(Op::sweepBothCapsule, &o, c, &m);
    }
    bool sweepBothSphere(const JxSphere& o, const JxVector3& m, const JxVector3& mo, JxContact* c,
                         JxContact* co) const override {
        noteBoth(mo, co);
        mLog->move = &m;
        return noteSphere(Op::sweepBothSphere, o, c);
    }

private:
    // Every operation ends here, so calls goes up once per operation whichever helper it came
    // through. Operation, record and output are overwritten each time, including with null, while
    // a null motion keeps the value already logged.
    bool note(Op op, const void* record, const JxContact* out = nullptr, const JxVector3* move = nullptr) const {
        mLog->calls++;
        mLog->op = op;
        mLog->record = record;
        mLog->out = out;
        if (move) mLog->move = move;
        return mLog->answer;
    }
    bool noteHeight(Op op, float h, const JxContact* out) const {
        mLog->height = h;
        return note(op, nullptr, out);
    }
    bool noteSphere(Op op, const JxSphere& s, const JxContact* out = nullptr) const {
        // Copies the sphere before logging its address. The copy stays readable when the query
        // passed a temporary sphere, while the address still serves the identity check when it
        // passed the shape's own record.
        mLog->sphere = s;
        return note(op, &s, out);
    }
    void noteBoth(const JxVector3& moveOther, const JxContact* outOther) const {
        mLog->moveOther = moveOther;
        mLog->moveOtherAddress = &moveOther;
        mLog->outOther = outOther;
    }
    // The operations are const, but they can write to the log because only the pointer is const
    // inside them, not what it points to.
    CallLog* mLog;
};

// [SECTION] The sixteen kinds, each with a record near the origin (so the solver's pairs meet)

constexpr uint32_t kDispatchKinds[] = {kJxGeomLine,   kJxGeomLineSegment, kJxGeomRay,         kJxGeomPlane,
                               kJxGeomSphere, kJxGeomCapsule,     kJxGeomAABB,        kJxGeomOBB,
                               kJxGeomCylinder, kJxGeomConvexHull, kJxGeomTriangle,   kJxGeomLineSegment4,
                               kJxGeomAABB4,  kJxGeomLineSweptSphere, kJxGeomPlaneXZ, kJxGeomRayY};

// The returned shape keeps the log pointer, so the caller must keep the log alive beside it. A
// type that is not listed gives null, which the tests dereference at once, so a kind added to
// kDispatchKinds needs a case here too.
std::unique_ptr<JxGeometry> makeRecording(uint32_t type, CallLog* log) {
    switch (type) {
        case kJxGeomLine: {
            auto* s = new Recording<JxGeomLine>(log);
            s->mLine = {pv(-2, 0.1f, 0), pv(1, 0, 0)};
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomLineSegment: {
            auto* s = new Recording<JxGeomLineSegment>(log);
            s->mLineSegment = {pv(-1.5f, 0.1f, 0.1f), pv(1.5f, 0.2f, 0)};
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomRay: {
            auto* s = new Recording<JxGeomRay>(log);
            s->mRay = {pv(-3, 0, 0.2f), pv(1, 0, 0)};
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomPlane: {
            auto* s = new Recording<JxGeomPlane>(log);
            s->mPlane = {0, 1, 0, -0.3f};
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomSphere: {
            auto* s = new Recording<JxGeomSphere>(log);
            s->mSphere = {0.2f, 0.1f, 0, 0.8f};
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomCapsule: {
            auto* s = new Recording<JxGeomCapsule>(log);
            s->mCapsule.p0 = pv(-0.5f, 0, 0);
            s->mCapsule.p1 = pv(0.5f, 0.3f, 0);
            s->mCapsule.radius = 0.4f;
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomAABB: {
            auto* s = new Recording<JxGeomAABB>(log);
            s->mAABB = {pv(-0.6f, -0.5f, -0.4f), pv(0.6f, 0.5f, 0.4f)};
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomOBB: {
            auto* s = new Recording<JxGeomOBB>(log);
            s->mOBB.frame = JxMatrix44::identity();
            // The two rows form a rotation about z: 0.8 * 0.8 + 0.6 * 0.6 = 1 gives each row unit
            // length, and 0.8 * -0.6 + 0.6 * 0.8 = 0 makes them perpendicular. Changed values must
            // keep both properties for the frame to stay a rotation.
            s->mOBB.frame.m[0][0] = 0.8f;
            s->mOBB.frame.m[0][1] = 0.6f;
            s->mOBB.frame.m[1][0] = -0.6f;
            s->mOBB.frame.m[1][1] = 0.8f;
            s->mOBB.extent = pv(0.7f, 0.4f, 0.5f);
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomCylinder: {
            auto* s = new Recording<JxGeomCylinder>(log);
            s->mCylinder.p0 = pv(0, -0.6f, 0);
            s->mCylinder.p1 = pv(0, 0.6f, 0);
            s->mCylinder.radius = 0.5f;
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomConvexHull: {
            auto* s = new Recording<TestHull>(log);
            // Only the centre is set, so the hull keeps the default size of TestHull.
            s->centre = pv(0.1f, 0, 0.1f);
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomTriangle: {
            auto* s = new Recording<JxGeomTriangle>(log);
            s->mTriangle = {pv(-1, 0, -1), pv(1, 0.1f, -1), pv(0, 0.2f, 1)};
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomLineSegment4:
            // No record is filled in for the two four-wide kinds. As the other shape they reach no
            // operation, and as this shape their operations are only logged, so no test here reads
            // their data.
            return std::unique_ptr<JxGeometry>(new Recording<JxGeomLineSegment4>(log));
        case kJxGeomAABB4:
            return std::unique_ptr<JxGeometry>(new Recording<JxGeomAABB4>(log));
        case kJxGeomLineSweptSphere: {
            auto* s = new Recording<JxGeomLineSweptSphere>(log);
            // The ends differ by (1.5, -0.3, 0.4), which is the motion sweepBoth is expected to
            // pass for this shape. It must stay different from the caller's second motion in the
            // table test, or the two could not be told apart by value.
            s->mCapsule.p0 = pv(-0.3f, 0.1f, 0);
            s->mCapsule.p1 = pv(1.2f, -0.2f, 0.4f);
            s->mCapsule.radius = 0.5f;
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomPlaneXZ: {
            auto* s = new Recording<JxGeomPlaneXZ>(log);
            s->mHeight = 0.25f;
            return std::unique_ptr<JxGeometry>(s);
        }
        case kJxGeomRayY: {
            auto* s = new Recording<JxGeomRayY>(log);
            s->mRayY = {0.1f, 2.0f, 0.1f, -1.0f};
            return std::unique_ptr<JxGeometry>(s);
        }
        default:
            return nullptr;
    }
}

// The record a query hands on for a shape (the height float for the horizontal plane).
const void* recordOf(const JxGeometry& g) {
    // The casts are unchecked and trust mType, so a shape must carry the type number of its real
    // class.
    switch (g.mType) {
        case kJxGeomLine: return &static_cast<const JxGeomLine&>(g).mLine;
        case kJxGeomLineSegment: return &static_cast<const JxGeomLineSegment&>(g).mLineSegment;
        case kJxGeomRay: return &static_cast<const JxGeomRay&>(g).mRay;
        case kJxGeomPlane: return &static_cast<const JxGeomPlane&>(g).mPlane;
        case kJxGeomSphere: return &static_cast<const JxGeomSphere&>(g).mSphere;
        case kJxGeomCapsule:
        // Both kinds keep their data in mCapsule and are read through JxGeomCapsule, so they share
        // one cast.
        case kJxGeomLineSweptSphere: return &static_cast<const JxGeomCapsule&>(g).mCapsule;
        case kJxGeomAABB: return &static_cast<const JxGeomAABB&>(g).mAABB;
        case kJxGeomOBB: return &static_cast<const JxGeomOBB&>(g).mOBB;
        case kJxGeomTriangle: return &static_cast<const JxGeomTriangle&>(g).mTriangle;
        // The table test does not compare this address. It checks the height by value, because the
        // plane-XZ operations are handed a float and log a null record.
        case kJxGeomPlaneXZ: return &static_cast<const JxGeomPlaneXZ&>(g).mHeight;
        // The cylinder, the hull, the four-wide kinds and the vertical ray have no record to
        // compare: no cell of the table hands one of them to a pair operation.
        default: return nullptr;
    }
}

// [SECTION] The dispatch table, as documented

enum class Route { none, op, convex };
// A default Cell means that nothing is reached, so each empty pair of braces in the tables below
// stands for a query that answers false and writes nothing.
struct Cell {
    Route route = Route::none;
    Op op = Op::count;
};

// Keeps the route and the operation in step: a cell that names an operation always has Route::op.
Cell cell(Op op) { return {Route::op, op}; }

// The order matters. The rows in tableCell and the names in kQueryNames are indexed by these
// values, and the tests loop over them as integers, with the random table stopping before
// getPushOut because it is last.
enum class Query { isHit, getContact, sweep, sweepBoth, getPushOut };

// The operation a query reaches on this shape for the other's type, before the line-like swap.
Cell tableCell(Query q, uint32_t other) {
    const Cell convex{Route::convex, Op::count};
    switch (other) {
        // The line-like kinds have entries only for the hit and contact queries. Their sweep is
        // empty here because the test looks up the swapped pair instead, using this shape's type
        // in place of the other's.
        case kJxGeomLine: return q == Query::isHit ? cell(Op::isHitLine) : q == Query::getContact ? cell(Op::getContactLine) : Cell{};
        case kJxGeomLineSegment:
            return q == Query::isHit ? cell(Op::isHitSegment) : q == Query::getContact ? cell(Op::getContactSegment) : Cell{};
        case kJxGeomRay: return q == Query::isHit ? cell(Op::isHitRay) : q == Query::getContact ? cell(Op::getContactRay) : Cell{};
        case kJxGeomPlane: {
            // Rows follow the order of Query: hit, contact, sweep, sweep of both, push-out. A
            // plane has nothing for the last two. For example, Query::sweep has value 2 and picks
            // sweepPlane.
            const Cell row[] = {cell(Op::isHitPlane), cell(Op::getContactPlane), cell(Op::sweepPlane), {}, {}};
            return row[static_cast<int>(q)];
        }
        case kJxGeomSphere: {
            // A sphere fills all five columns, as do the capsule and the line-swept sphere.
            const Cell row[] = {cell(Op::isHitSphere), cell(Op::getContactSphere), cell(Op::sweepSphere),
                                cell(Op::sweepBothSphere), cell(Op::getPushOutSphere)};
            return row[static_cast<int>(q)];
        }
        case kJxGeomCapsule: {
            const Cell row[] = {cell(Op::isHitCapsule), cell(Op::getContactCapsule), cell(Op::sweepCapsule),
                                cell(Op::sweepBothCapsule), cell(Op::getPushOutCapsule)};
            return row[static_cast<int>(q)];
        }
        case kJxGeomAABB: {
            // A box can be swept against and pushed out of, but has no sweep with both shapes
            // moving, so column 3 is empty.
            const Cell row[] = {cell(Op::isHitAABB), cell(Op::getContactAABB), cell(Op::sweepAABB), {},
                                cell(Op::getPushOutAABB)};
            return row[static_cast<int>(q)];
        }
        case kJxGeomOBB: {
            const Cell row[] = {cell(Op::isHitOBB), cell(Op::getContactOBB), cell(Op::sweepOBB), {},
                                cell(Op::getPushOutOBB)};
            return row[static_cast<int>(q)];
        }
        // A hull goes to the solver for four of the queries. The push-out is the exception and
        // reaches nothing.
        case kJxGeomConvexHull: return q == Query::getPushOut ? Cell{} : convex;
        case kJxGeomTriangle: {
            const Cell row[] = {cell(Op::isHitTriangle), cell(Op::getContactTriangle), cell(Op::sweepTriangle), {}, {}};
            return row[static_cast<int>(q)];
        }
        case kJxGeomLineSweptSphere: {
            // A line-swept sphere is treated as a capsule in every column but one: with both
            // shapes moving it becomes a sphere travelling from p0 to p1, hence sweepBothSphere in
            // column 3.
            const Cell row[] = {cell(Op::isHitCapsule), cell(Op::getContactCapsule), cell(Op::sweepCapsule),
                                cell(Op::sweepBothSphere), cell(Op::getPushOutCapsule)};
            return row[static_cast<int>(q)];
        }
        case kJxGeomPlaneXZ: {
            const Cell row[] = {cell(Op::isHitPlaneXZ), cell(Op::getContactPlaneXZ), cell(Op::sweepPlaneXZ), {}, {}};
            return row[static_cast<int>(q)];
        }
        // Cylinder, four-wide segment, four-wide box and vertical ray end here: as the other shape
        // they answer none of the five queries.
        default: return {};
    }
}

// These are the kinds that take over a sweep when they are the other shape. The vertical ray is
// not one of them and stays an empty cell.
bool lineLike(uint32_t t) { return t == kJxGeomLine || t == kJxGeomLineSegment || t == kJxGeomRay; }

// Takes raw type numbers. In the pair table of the last test, 5 is the sphere, 6 the capsule, 7
// the axis-aligned box, 8 the oriented box and 11 the triangle. A kind outside this list gets
// false from the convex path even when it overlaps the hull.
bool convexPathTakes(uint32_t t) {
    const uint32_t kinds[] = {2, 5, 6, 7, 8, 10, 11, 19};
    for (uint32_t k : kinds)
        if (k == t) return true;
    return false;
}

// An unchecked cast, valid only for shapes that derive from JxGeomConvex. Callers must have
// settled the kind first, as direct does for this shape with convexPathTakes.
const JxGeomConvex& convex(const JxGeometry& g) { return static_cast<const JxGeomConvex&>(g); }

// Contact a belongs to the shape the query was called on and b to the other. Both run and direct
// start them with the marker value, so an output nobody wrote compares equal on the two sides.
struct Outcome {
    bool result;
    JxContact a;
    JxContact b;
};

// The generic convex path on the solver built as the query builds it.
Outcome direct(Query q, const JxGeometry& self, const JxGeometry& other, const JxVector3& move,
               const JxVector3& moveOther) {
    Outcome o{false, marked(), marked()};
    // Must come before the solver calls, since the cast to a convex shape holds only for the kinds
    // in the list. The early result is false with both contacts still marked, just as the query is
    // expected to behave.
    if (!convexPathTakes(self.mType)) return o;
    // The four numbers have to match those the queries use. The results are compared bit for bit,
    // so a small difference here can show up as a mismatch in the contact.
    JxCollisionGjk gjk(0.002f, 64, 0.001f, 0.001f);
    switch (q) {
        // With both outputs null the solver gives only its answer, so the contacts keep their
        // marker.
        case Query::isHit: o.result = gjk.getContact(convex(self), convex(other), nullptr, nullptr); break;
        case Query::getContact: o.result = gjk.getContact(convex(self), convex(other), &o.a, nullptr); break;
        // The second contact is null because the one-sided sweep has a single output, so b must
        // still be marked afterwards.
        case Query::sweep: o.result = gjk.sweep(convex(self), convex(other), move, &o.a, nullptr, true); break;
        case Query::sweepBoth:
            o.result = gjk.sweepBoth(convex(self), convex(other), move, moveOther, &o.a, &o.b);
            break;
        // The push-out has no convex route in the table, so this leaves the answer false and the
        // contacts marked.
        case Query::getPushOut: break;
    }
    return o;
}

// Indexed by the integer value of Query and used only in failure messages.
const char* kQueryNames[] = {"isHit", "getContact", "sweep", "sweepBoth", "getPushOut"};

Outcome run(Query q, const JxGeometry& self, const JxGeometry& other, const JxVector3& move,
            const JxVector3& moveOther) {
    // The table test compares logged output addresses with the fields of the result it receives,
    // so o and the caller's result must be one object. Returning this one local from a single
    // place is what permits that, so keep the function free of other return paths.
    Outcome o{false, marked(), marked()};
    switch (q) {
        case Query::isHit: o.result = self.isHit(other); break;
        case Query::getContact: o.result = self.getContact(other, &o.a); break;
        case Query::sweep: o.result = self.sweep(other, move, &o.a); break;
        // This is the only query that is given b, so for the other four b must come back still
        // marked.
        case Query::sweepBoth: o.result = self.sweepBoth(other, move, moveOther, &o.a, &o.b); break;
        case Query::getPushOut: o.result = self.getPushOut(other, &o.a); break;
    }
    return o;
}

// [SECTION] Tests

// All 16 x 16 kinds, the five queries, both answers of the reached operation.
TEST(ShapeDispatch, EveryCellReachesItsDocumentedOperationOrAnswersFalseWritingNothing) {
    const JxVector3 move = pv(0.3f, -0.2f, 0.1f);
    const JxVector3 moveOther = pv(-0.1f, 0.4f, 0.2f);
    // The loops make 16 * 16 * 5 * 2 = 2560 passes. By the table 1264 of them reach an operation,
    // 134 take the convex path and 1162 are empty, which gives a figure to check against when a
    // cell changes.
    int reached = 0, convexCells = 0, empty = 0;
    for (uint32_t selfType : kDispatchKinds)
        for (uint32_t otherType : kDispatchKinds)
            for (int qi = 0; qi < 5; ++qi)
                for (bool answer : {true, false}) {
                    const Query q = static_cast<Query>(qi);
                    // Fresh logs on every pass, so call counts begin at zero and nothing carries
                    // over from the previous cell. Two logs are needed to see which of the two
                    // shapes was asked, even when both are of the same kind.
                    CallLog selfLog, otherLog;
                    // Both answers are tried, because an operation that returns false must still
                    // be seen as reached, and a query that ignored the answer would fail one of
                    // the two passes.
                    selfLog.answer = otherLog.answer = answer;
                    auto self = makeRecording(selfType, &selfLog);
                    auto other = makeRecording(otherType, &otherLog);
                    // The expectations are looked up by type number, so a shape reporting another
                    // type would make every later check on the cell meaningless.
                    ASSERT_EQ(self->mType, selfType);
                    ASSERT_EQ(other->mType, otherType);
                    const std::string where = std::string(kQueryNames[qi]) + " this " + std::to_string(selfType) +
                                              " other " + std::to_string(otherType);
                    const Outcome got = run(q, *self, *other, move, moveOther);

                    // Who answers: this shape from the table, or the line-like shape after the swap.
                    const JxGeometry* answerer = self.get();
                    const JxGeometry* recordHolder = other.get();
                    CallLog* answererLog = &selfLog;
                    CallLog* quietLog = &otherLog;
                    Cell c = tableCell(q, otherType);
                    // Only the one-sided sweep swaps. A sphere swept against a line is looked up
                    // as the line's operation on a sphere: sweepSphere is logged on the line, with
                    // the sphere's own record. When both shapes are line-like the cell is empty.
                    if (q == Query::sweep && lineLike(otherType)) {
                        c = lineLike(selfType) ? Cell{} : tableCell(q, selfType);
                        answerer = other.get();
                        recordHolder = self.get();
                        answererLog = &otherLog;
                        quietLog = &selfLog;
                    }
                    // Checked on every route: the shape that does not answer must not have been
                    // called at all.
                    EXPECT_EQ(quietLog->calls, 0) << where;
                    if (c.route == Route::none) {
                        ++empty;
                        EXPECT_FALSE(got.result) << where;
                        EXPECT_EQ(answererLog->calls, 0) << where;
                        // Both contacts are checked bit for bit, so even a partial write on a cell
                        // that answers false is caught.
                        EXPECT_TRUE(sameBits(got.a, marked()) && sameBits(got.b, marked())) << where;
                        continue;
                    }
                    if (c.route == Route::convex) {
                        ++convexCells;
                        // The solver path must not go through any pair operation, so the shape
                        // that answers has an empty log as well.
                        EXPECT_EQ(answererLog->calls, 0) << where;
                        // The roles are already swapped when needed, so a segment takes the
                        // solver's first place when a hull is swept against it. The motion is
                        // passed as the caller gave it, without a change of sign.
                        const Outcome want = direct(q, *answerer, *recordHolder, move, moveOther);
                        EXPECT_EQ(got.result, want.result) << where;
                        EXPECT_TRUE(sameBits(got.a, want.a)) << where << "\n got  " << describe(got.a) << "\n want "
                                                             << describe(want.a);
                        EXPECT_TRUE(sameBits(got.b, want.b)) << where;
                        continue;
                    }
                    ++reached;
                    // Stops the test on a failure, since the checks below read a log that means
                    // something only after exactly one call.
                    ASSERT_EQ(answererLog->calls, 1) << where;
                    EXPECT_EQ(answererLog->op, c.op) << where << ": reached " << opName(answererLog->op);
                    EXPECT_EQ(got.result, answer) << where;
                    // The records pass untouched through the query.
                    EXPECT_TRUE(sameBits(got.a, marked()) && sameBits(got.b, marked())) << where;
                    const bool sweptSphereAsOther = q == Query::sweepBoth && otherType == kJxGeomLineSweptSphere;
                    if (sweptSphereAsOther) {
                        // The sphere at p0 moving by p1 - p0 in place of the caller's motion.
                        const JxCapsule& lss = static_cast<const JxGeomCapsule&>(*other).mCapsule;
                        EXPECT_EQ(answererLog->sphere.x, lss.p0.x) << where;
                        EXPECT_EQ(answererLog->sphere.y, lss.p0.y) << where;
                        EXPECT_EQ(answererLog->sphere.z, lss.p0.z) << where;
                        EXPECT_EQ(answererLog->sphere.r, lss.radius) << where;
                        // Checks that the query used a vector of its own. The component checks
                        // that follow then show which motion that vector holds.
                        EXPECT_NE(answererLog->moveOtherAddress, &moveOther) << where;
                        EXPECT_EQ(answererLog->moveOther.x, lss.p1.x - lss.p0.x) << where;
                        EXPECT_EQ(answererLog->moveOther.y, lss.p1.y - lss.p0.y) << where;
                        EXPECT_EQ(answererLog->moveOther.z, lss.p1.z - lss.p0.z) << where;
                        EXPECT_EQ(answererLog->moveOther.w, 0.0f) << where;
                    } else if (recordHolder->mType == kJxGeomPlaneXZ) {
                        // Compared by value, since the float was passed by value and the logged
                        // record is null.
                        EXPECT_EQ(answererLog->height, static_cast<const JxGeomPlaneXZ&>(*recordHolder).mHeight)
                            << where;
                    } else {
                        // An equal address proves that the query passed the shape's own record and
                        // did not convert or copy it.
                        EXPECT_EQ(answererLog->record, recordOf(*recordHolder)) << where;
                    }
                    const bool pushOutOfSweptSphere = q == Query::getPushOut && otherType == kJxGeomLineSweptSphere;
                    if (q != Query::isHit) {
                        // The push-out from a line-swept sphere passes a null output on, so the
                        // caller's contact is never offered to the operation. In every other case
                        // the caller's own contact must arrive. The hit query is left out because
                        // it has no output.
                        EXPECT_EQ(answererLog->out, pushOutOfSweptSphere ? nullptr : &got.a) << where;
                    }
                    if (q == Query::sweep || q == Query::sweepBoth) {
                        // Holds after the swap too: the line-like shape receives the very vector
                        // that the caller passed.
                        EXPECT_EQ(answererLog->move, &move) << where;
                    }
                    if (q == Query::sweepBoth) {
                        EXPECT_EQ(answererLog->outOther, &got.b) << where;
                        if (!sweptSphereAsOther) {
                            EXPECT_EQ(answererLog->moveOtherAddress, &moveOther) << where;
                        }
                    }
                }
    // Every route of the table is taken somewhere.
    EXPECT_GT(reached, 0);
    // Guards against a table or loop change that leaves a route untested while every remaining
    // cell still passes.
    EXPECT_GT(convexCells, 0);
    EXPECT_GT(empty, 0);
}

// The generic convex path answers the solver's result, and only for the kinds it holds.
TEST(ShapeDispatch, GenericConvexPathAnswersOnlyForConvexKinds) {
    CallLog log;
    auto hull = makeRecording(kJxGeomConvexHull, &log);
    for (uint32_t selfType : kDispatchKinds) {
        CallLog selfLog;
        auto self = makeRecording(selfType, &selfLog);
        // Every kind here overlaps the hull near the origin, so a kind the path holds hits.
        EXPECT_EQ(self->isHit(*hull), convexPathTakes(selfType)) << selfType;
    }
}

// The generic convex path against the solver built with the query's own numbers, on a random
// table of near and far pairs. A solver with a looser touch threshold answers some of them
// differently, so the table tells the numbers apart.
TEST(ShapeDispatch, GenericConvexPathMatchesItsSolverOnARandomTable) {
    // A fixed seed, so the case number in a failure message leads back to the same shapes on the
    // next run.
    ShapeRng rng(0xc0417u);
    int differs = 0;
    for (int i = 0; i < 3000; ++i) {
        TestHull hull;
        hull.centre = rng.point(1.5f);
        hull.half = pv(rng.uniform(0.1f, 0.8f), rng.uniform(0.1f, 0.8f), rng.uniform(0.1f, 0.8f));
        std::unique_ptr<JxGeometry> self;
        // Eight kinds in turn, so 3000 cases give each kind 375 shapes. None of these cases swaps,
        // because the other shape is the hull and never a line-like one.
        switch (i % 8) {
            case 0: { auto* g = new JxGeomSphere; g->mSphere = rng.sphere(); self.reset(g); break; }
            case 1: { auto* g = new JxGeomCapsule; g->mCapsule = rng.capsule(); self.reset(g); break; }
            case 2: { auto* g = new JxGeomAABB; g->mAABB = rng.aabb(); self.reset(g); break; }
            case 3: { auto* g = new JxGeomOBB; g->mOBB = rng.obb(); self.reset(g); break; }
            case 4: { auto* g = new JxGeomTriangle; g->mTriangle = rng.triangle(); self.reset(g); break; }
            case 5: { auto* g = new JxGeomLineSegment; g->mLineSegment = rng.segment(); self.reset(g); break; }
            case 6: { auto* g = new JxGeomLineSweptSphere; g->mCapsule = rng.capsule(); self.reset(g); break; }
            default: { auto* g = new TestHull; g->centre = rng.point(1.5f); self.reset(g); break; }
        }
        const JxVector3 move = rng.move(), moveOther = rng.move();
        // Stops at four to leave out the push-out, which has no convex path.
        for (int qi = 0; qi < 4; ++qi) {
            const Query q = static_cast<Query>(qi);
            const Outcome got = run(q, *self, hull, move, moveOther);
            const Outcome want = direct(q, *self, hull, move, moveOther);
            ASSERT_EQ(got.result, want.result) << kQueryNames[qi] << " case " << i;
            ASSERT_TRUE(sameBits(got.a, want.a)) << kQueryNames[qi] << " case " << i;
            ASSERT_TRUE(sameBits(got.b, want.b)) << kQueryNames[qi] << " case " << i;
        }
        // Only the first number differs from the solver in direct, 0.75 in place of 0.002, so a
        // different answer can come only from that threshold.
        JxCollisionGjk loose(0.75f, 64, 0.001f, 0.001f);
        if (loose.getContact(convex(*self), hull, nullptr, nullptr) != self->isHit(hull)) ++differs;
    }
    // If this were zero, the shapes would be unable to tell the two thresholds apart, and the
    // comparison above would say little about the first number.
    EXPECT_GT(differs, 0);
}

// A sphere against a cylinder: the sphere's own test answers when called, the query does not.
TEST(ShapeDispatch, SphereAgainstCylinderIsNoQuery) {
    JxGeomSphere sphere;
    sphere.mSphere = {0, 0, 0, 1};
    JxGeomCylinder cylinder;
    cylinder.mCylinder.p0 = pv(0, -1, 0);
    cylinder.mCylinder.p1 = pv(0, 1, 0);
    cylinder.mCylinder.radius = 0.5f;
    // The two overlap, since both contain the origin, so the false answers that follow cannot be
    // due to distance.
    EXPECT_TRUE(sphere.isHitCylinder(cylinder.mCylinder));
    EXPECT_FALSE(sphere.isHit(cylinder));
    // Marked first, so that the final check can show the refused query left the contact alone.
    JxContact out = marked();
    EXPECT_FALSE(sphere.getContact(cylinder, &out));
    EXPECT_TRUE(sameBits(out, marked()));
}

// A sphere swept against a segment: the segment casts along itself, the motion is not used, and
// the record is the segment's.
TEST(ShapeDispatch, SweepAgainstASegmentIsTheSegmentsCast) {
    JxGeomSphere sphere;
    sphere.mSphere = {0, 0, 0, 1};
    JxGeomLineSegment segment;
    segment.mLineSegment = {pv(-3, 0, 0), pv(3, 0, 0)};
    JxContact out = marked();
    // The sphere's motion of 50 along y would carry it far from the segment. The expected hit
    // therefore depends on the motion being ignored.
    ASSERT_TRUE(sphere.sweep(segment, pv(0, 50, 0), &out));
    // The segment starts at x = -3 and meets the unit sphere at x = -1, which is 2 along the way.
    EXPECT_FLOAT_EQ(out.travel, 2.0f);
    contact_support::expectVec(out.point, -1, 0, 0, "entry point");
    JxContact want = marked();
    ASSERT_TRUE(castSegmentSphere(segment.mLineSegment, sphere.mSphere, nullptr, &want, nullptr));
    EXPECT_TRUE(sameBits(out, want)) << describe(out) << "\n" << describe(want);
    // Two line-like shapes: no cast between them.
    JxGeomRay ray;
    // The ray crosses the segment at the origin, so the two false answers below come from the
    // pairing and not from a miss.
    ray.mRay = {pv(0, -1, 0), pv(0, 1, 0)};
    JxContact untouched = marked();
    EXPECT_FALSE(segment.sweep(ray, pv(1, 0, 0), &untouched));
    EXPECT_FALSE(ray.sweep(segment, pv(1, 0, 0), &untouched));
    EXPECT_TRUE(sameBits(untouched, marked()));
}

// Against a line-swept sphere: the push-out answers only its result, and the sweep of two moving
// shapes moves it as its sphere from p0 to p1.
TEST(ShapeDispatch, LineSweptSphereAsTheOtherShape) {
    JxGeomSphere sphere;
    sphere.mSphere = {0.5f, 0, 0, 1};
    JxGeomLineSweptSphere swept;
    swept.mCapsule.p0 = pv(0, 0, 0);
    swept.mCapsule.p1 = pv(0, 0, 3);
    swept.mCapsule.radius = 0.5f;
    JxContact capsuleRecord = marked();
    // The capsule's axis passes 0.5 from the sphere's centre while the radii add up to 1.5, so the
    // pair overlaps and the push-out is true.
    const bool asCapsule = sphere.getPushOutCapsule(swept.mCapsule, &capsuleRecord);
    ASSERT_TRUE(asCapsule);
    // Shows that the capsule operation does write a contact when it is given one. Without this,
    // the untouched output of the query below would prove nothing.
    EXPECT_FALSE(sameBits(capsuleRecord, marked()));
    JxContact out = marked();
    EXPECT_EQ(sphere.getPushOut(swept, &out), asCapsule);
    EXPECT_TRUE(sameBits(out, marked())) << describe(out);

    // A sphere standing in the way of the swept sphere's path: the caller's motion of the other
    // (sideways, away from the target) is not used. The swept sphere alone moves, so its record
    // holds the length it travelled to the touch.
    JxGeomSphere target;
    // The radii add up to 1, so the moving sphere touches when its centre reaches z = 1, a travel
    // of 1 from p0. The touching point is on the near side of the target, at z = 2 - 0.5 = 1.5.
    target.mSphere = {0, 0, 2, 0.5f};
    JxContact a = marked(), b = marked();
    // The target's own motion is zero, and the motion passed for the other shape would take it
    // along x. Contact b is checked because it is the record of the shape passed as the argument.
    ASSERT_TRUE(target.sweepBoth(swept, pv(0, 0, 0), pv(5, 0, 0), &a, &b));
    EXPECT_NEAR(b.travel, 1.0f, 1e-5f);
    contact_support::expectVec(b.point, 0, 0, 1.5f, "the swept sphere's touching point", 1e-5f);
}

// Both directions of a pair answered by one contact routine give the two records of one call of
// it, and those mirror each other.
TEST(ShapeDispatch, ReversedPairsMirrorTheirRecords) {
    // The routine fills its third argument for shape a and its fourth for shape b, whatever order
    // the contact function underneath uses.
    struct Pair {
        const char* name;
        uint32_t a, b;
        bool (*routine)(const JxGeometry&, const JxGeometry&, JxContact*, JxContact*);
    };
// The call is written in terms of a, b, ra and rb, the names the lambda sets up. The lambda
// captures nothing, which is what lets it convert to the plain function pointer in Pair.
#define PAIR(name, ta, tb, CA, CB, call)                                                                       \
    Pair{name, ta, tb, [](const JxGeometry& x, const JxGeometry& y, JxContact* ra, JxContact* rb) -> bool { \
             const auto& a = static_cast<const CA&>(x);                                                        \
             const auto& b = static_cast<const CB&>(y);                                                        \
             return call;                                                                                      \
         }}
    // When a contact function takes the shapes in the opposite order, its outputs are exchanged as
    // well. For sphere-obb, contactOBBSphere takes the box first, so rb comes before ra. Each
    // record must stay with its shape, or the bitwise checks fail.
    const Pair pairs[] = {
        PAIR("sphere-obb", 5, 8, JxGeomSphere, JxGeomOBB, contactOBBSphere(b.mOBB, a.mSphere, rb, ra)),
        PAIR("sphere-box", 5, 7, JxGeomSphere, JxGeomAABB, contactSphereAABB(a.mSphere, b.mAABB, ra, rb)),
        PAIR("sphere-capsule", 5, 6, JxGeomSphere, JxGeomCapsule, contactCapsuleSphere(b.mCapsule, a.mSphere, rb, ra)),
        PAIR("sphere-triangle", 5, 11, JxGeomSphere, JxGeomTriangle,
             contactTriangleSphere(b.mTriangle, a.mSphere, rb, ra)),
        PAIR("box-obb", 7, 8, JxGeomAABB, JxGeomOBB, contactAABBOBB(a.mAABB, b.mOBB, ra, rb)),
        PAIR("obb-capsule", 8, 6, JxGeomOBB, JxGeomCapsule, contactOBBCapsule(a.mOBB, b.mCapsule, ra, rb)),
        PAIR("triangle-obb", 11, 8, JxGeomTriangle, JxGeomOBB, contactTriangleOBB(a.mTriangle, b.mOBB, ra, rb)),
        PAIR("box-capsule", 7, 6, JxGeomAABB, JxGeomCapsule, contactAABBCapsule(a.mAABB, b.mCapsule, ra, rb)),
        PAIR("triangle-capsule", 11, 6, JxGeomTriangle, JxGeomCapsule,
             contactTriangleCapsule(a.mTriangle, b.mCapsule, ra, rb)),
        PAIR("triangle-box", 11, 7, JxGeomTriangle, JxGeomAABB, contactTriangleAABB(a.mTriangle, b.mAABB, ra, rb)),
    };
#undef PAIR
    // All the pairs draw from this one generator in turn, so adding or moving a pair changes the
    // shapes that the later pairs get.
    ShapeRng rng(86u);
    const auto make = [&](uint32_t type) -> std::unique_ptr<JxGeometry> {
        switch (type) {
            case 5: { auto* s = new JxGeomSphere; s->mSphere = rng.sphere(); return std::unique_ptr<JxGeometry>(s); }
            case 6: { auto* s = new JxGeomCapsule; s->mCapsule = rng.capsule(); return std::unique_ptr<JxGeometry>(s); }
            case 7: { auto* s = new JxGeomAABB; s->mAABB = rng.aabb(); return std::unique_ptr<JxGeometry>(s); }
            case 8: { auto* s = new JxGeomOBB; s->mOBB = rng.obb(); return std::unique_ptr<JxGeometry>(s); }
            // The triangle, type 11, is the default case, so a pair with a new type number needs
            // its own case here to avoid being cast to the wrong class.
            default: { auto* s = new JxGeomTriangle; s->mTriangle = rng.triangle(); return std::unique_ptr<JxGeometry>(s); }
        }
    };
    for (const Pair& pair : pairs) {
        int hits = 0;
        float worst = 0.0f;
        for (int i = 0; i < 400; ++i) {
            auto a = make(pair.a);
            auto b = make(pair.b);
            // Separate records for the query from each side and for the direct call, all marked,
            // so that misses can be compared bit for bit as well.
            JxContact ra = marked(), rb = marked(), wa = marked(), wb = marked();
            const bool ab = a->getContact(*b, &ra);
            // The roles are reversed, so rb is the record of b as the calling shape and must equal
            // the routine's second output.
            const bool ba = b->getContact(*a, &rb);
            const bool want = pair.routine(*a, *b, &wa, &wb);
            ASSERT_EQ(ab, want) << pair.name << " case " << i;
            ASSERT_EQ(ba, want) << pair.name << " case " << i;
            ASSERT_TRUE(sameBits(ra, wa)) << pair.name << " case " << i;
            ASSERT_TRUE(sameBits(rb, wb)) << pair.name << " case " << i;
            // After a miss there are no contacts to mirror, so only hits count towards the error.
            if (!want) continue;
            ++hits;
            // Keeps the largest error of the pair's 400 cases, so the one check after the loop
            // covers every hit.
            worst = std::max(worst, contact_support::mirrorError(rb, ra));
        }
        // Without at least one hit the mirror check would pass on an error of zero that was never
        // measured.
        EXPECT_GT(hits, 0) << pair.name;
        EXPECT_LT(worst, 1e-4f) << pair.name;
    }
}

}  // namespace
