// The gate's test: a change in weight, tare, stability or unit, one interval after the last.
#include "weight_gate.h"

namespace kav {

bool WeightGate::pass(const LiveWeight& weight) {
    if (last_) {
        const bool changed = weight.weight != last_->weight || weight.tare != last_->tare ||
                             weight.stable != last_->stable || weight.tared != last_->tared ||
                             weight.unit != last_->unit;
        // A clock set back lets the frame through rather than holding weights for as long; a
        // millisecond of slack keeps frames exactly one interval apart from being held.
        const double since = weight.seconds - last_->seconds;
        if (!changed || (since >= 0 && since < interval_ - 0.001)) {
            return false;
        }
    }
    last_ = weight;
    return true;
}

}  // namespace kav
