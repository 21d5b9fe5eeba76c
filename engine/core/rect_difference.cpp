/*
 * Cuts the overlap with one rectangle out of another by comparing their four edges, then emits a
 * strip for each side on which the first reaches past the second.
 */
#include "engine/core/rect_difference.h"

#include <algorithm>

int subtractRect(const JxRect& a, const JxRect& b, JxRect* out) {
    if (!(a.left < b.right && a.top < b.bottom && b.left < a.right && b.top < a.bottom)) {
        out[0] = a;
        return 1;
    }
    bool left = a.left < b.left;
    bool top = a.top < b.top;
    bool right = b.right < a.right;
    bool bottom = b.bottom < a.bottom;
    int count = 0;
    // Equal flags mean that b lies inside a vertically (both set) or spans its full height
    // (neither set); in the second case just side strips can remain.
    if (top == bottom) {
        if (left) out[count++] = {a.left, a.top, b.left, a.bottom};
        if (right) out[count++] = {b.right, a.top, a.right, a.bottom};
        if (top) {
            if (left || right) {
                int32_t l = std::max(a.left, b.left);
                int32_t r = std::min(a.right, b.right);
                out[count++] = {l, a.top, r, b.top};
                out[count++] = {l, b.bottom, r, a.bottom};
            } else {
                out[count++] = {a.left, b.bottom, a.right, a.bottom};
                out[count++] = {a.left, a.top, a.right, b.top};
            }
        }
        return count;
    }
    if (top) out[count++] = {a.left, a.top, a.right, b.top};
    if (bottom) out[count++] = {a.left, b.bottom, a.right, a.bottom};
    // One of top and bottom is set here, so the side strips cover the rows that the full-width
    // strip left.
    int32_t t = std::max(a.top, b.top);
    int32_t bo = std::min(a.bottom, b.bottom);
    if (left) out[count++] = {a.left, t, b.left, bo};
    if (right) out[count++] = {b.right, t, a.right, bo};
    return count;
}
