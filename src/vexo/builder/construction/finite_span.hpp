// The span of the finite values among many, as the figures read it for the
// labels of a value axis (header only).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace vexo::builder::construction {

// The smallest and the largest of the finite values given to take(); NaN
// and infinities are passed over.
class FiniteSpan {
public:
    FiniteSpan() = default;
    // A span that holds `start` already (0 for bars that rise from zero).
    explicit FiniteSpan(double start) { take(start); }

    void take(double value) {
        if (!std::isfinite(value)) return;
        low_ = std::min(low_, value);
        high_ = std::max(high_, value);
    }

    // Lower first; none while no finite value was taken.
    [[nodiscard]] std::optional<std::pair<double, double>> span() const {
        if (!(low_ <= high_)) return std::nullopt;
        return std::make_pair(low_, high_);
    }

private:
    double low_ = std::numeric_limits<double>::infinity();
    double high_ = -std::numeric_limits<double>::infinity();
};

}  // namespace vexo::builder::construction
