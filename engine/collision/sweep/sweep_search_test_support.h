// Test support of the sweep oracles: the least value of a convex function of the fraction
// travelled.
#pragma once

#include <functional>

namespace sweep_search {

// The fraction in 0..1 where a convex function takes its least value (golden-section search,
// the end 1 included).
inline double argLeast(const std::function<double(double)>& fn, int rounds = 40) {
    double lo = 0, hi = 1;
    const double g = 0.6180339887;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo), fa = fn(a), fb = fn(b);
    for (int k = 0; k < rounds; ++k) {
        if (fa < fb) {
            hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = fn(a);
        } else {
            lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = fn(b);
        }
    }
    const double mid = 0.5 * (lo + hi);
    return fn(1) < fn(mid) ? 1 : mid;
}

}  // namespace sweep_search
