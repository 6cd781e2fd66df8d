// Internal: where a particle sits on its streamline, shared by the particle
// build and the particle advance.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"

namespace vexo::builder::construction::quiverglyph::particle_math {

inline double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// x mod m with the sign of m (m > 0): a result in [0, m).
inline double floor_mod(double x, double m) {
    double r = std::fmod(x, m);
    if (r < 0.0) r += m;
    return r;
}

struct Sample {
    std::size_t idx = 0;  // segment index
    double frac = 0.0;    // position within the segment
    std::array<double, 3> point{};
    double mag = 0.0;     // speed interpolated at the point
};

// The point at arc length s: the segment is the last one whose start arc is
// <= s (a run of equal arc values, zero-length segments, is passed over),
// clamped to the line's segments.
inline Sample sample_at(const TrajectoryEntry& entry, double s) {
    const std::size_t n = entry.line.size();
    const auto upper = std::upper_bound(entry.arc.begin(), entry.arc.end(), s);
    const auto k = static_cast<std::ptrdiff_t>(upper - entry.arc.begin());
    const std::ptrdiff_t idx = std::max<std::ptrdiff_t>(std::min<std::ptrdiff_t>(k - 1, static_cast<std::ptrdiff_t>(n) - 2), 0);
    Sample sample;
    sample.idx = static_cast<std::size_t>(idx);
    sample.frac = (s - entry.arc[sample.idx]) / std::max(entry.ds[sample.idx], 1e-12);
    const auto& a = entry.line[sample.idx];
    const auto& b = entry.line[sample.idx + 1];
    for (int c = 0; c < 3; ++c) sample.point[c] = a[c] + sample.frac * (b[c] - a[c]);
    sample.mag = entry.mag[sample.idx] + sample.frac * (entry.mag[sample.idx + 1] - entry.mag[sample.idx]);
    return sample;
}

// The arrow of a particle: along its segment with length max(speed, floor);
// on a segment no longer than 1e-12, the raw segment difference.
inline std::array<double, 3> arrow_vector(const TrajectoryEntry& entry, const Sample& sample, double mag_floor) {
    const auto& a = entry.line[sample.idx];
    const auto& b = entry.line[sample.idx + 1];
    std::array<double, 3> d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double length = distance(a, b);
    if (length > 1e-12) {
        const double m_clamped = std::max(sample.mag, mag_floor);
        for (double& c : d) c = c / length * m_clamped;
    }
    return d;
}

// Inside the box, bounds included.
inline bool inside(const ClipBounds& box, const std::array<double, 3>& p) {
    return !(p[0] < box.x.first || p[0] > box.x.second || p[1] < box.y.first || p[1] > box.y.second ||
             p[2] < box.z.first || p[2] > box.z.second);
}

}  // namespace vexo::builder::construction::quiverglyph::particle_math
