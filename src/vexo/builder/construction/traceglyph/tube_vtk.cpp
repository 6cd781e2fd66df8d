// The VTK tube of a line mark: one polyline through the points, its radius
// following the sizes and its colour the frame's lookup table; the points,
// radii and pieces chosen here, the tube made by the module's VTK part
// (traceglyph_vtk_internal.hpp).
#include <algorithm>
#include <cmath>
#include <map>

#include "vexo/_extras.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph_internal.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph_vtk_internal.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::traceglyph {

namespace {

// The five columns of the tube, one entry per kept row.
struct TubePoints {
    std::array<std::vector<double>, 5> columns;  // x, y, z, color, size
    [[nodiscard]] std::size_t rows() const { return columns[0].size(); }
};

// One row per distinct value of column `key`, ascending, every column the
// mean of the rows that share it.
TubePoints average_by(const TubePoints& points, std::size_t key) {
    std::map<double, std::pair<std::array<double, 5>, std::size_t>> groups;
    for (std::size_t r = 0; r < points.rows(); ++r) {
        auto& [sums, count] = groups[points.columns[key][r]];
        for (std::size_t c = 0; c < 5; ++c) sums[c] += points.columns[c][r];
        ++count;
    }
    TubePoints out;
    for (const auto& [value, group] : groups) {
        for (std::size_t c = 0; c < 5; ++c) {
            out.columns[c].push_back(group.first[c] / static_cast<double>(group.second));
        }
    }
    return out;
}

}  // namespace

std::vector<double> tube_radii(const std::vector<double>& sizes, const std::array<double, 3>& extents,
                               const std::array<double, 3>& scalings) {
    const double target =
        std::max({extents[0] * scalings[0], extents[1] * scalings[1], extents[2] * scalings[2]}) / 500.0;
    std::vector<double> out(sizes.size(), target);
    if (sizes.empty()) return out;
    const auto [low, high] = std::minmax_element(sizes.begin(), sizes.end());
    if (*high - *low != 0.0) {
        double largest = 0.0;
        for (const double s : sizes) largest = std::max(largest, std::fabs(s));
        for (std::size_t i = 0; i < sizes.size(); ++i) out[i] = sizes[i] * (target / largest);
    }
    return out;
}

ConstructionResult _process_traceglyph_vtk(const VizFrame& frame) {
    const std::size_t n = frame.x.size();
    const Column* sources[5] = {&frame.x, &frame.y, &frame.z, &frame.color, &frame.size};
    std::array<std::vector<double>, 5> raw;
    for (std::size_t c = 0; c < 5; ++c) {
        if (sources[c]->size() != n) throw ValueError("the value lists of the frame differ in length");
        raw[c] = sources[c]->to_numeric();
    }
    TubePoints points;
    std::vector<std::size_t> source_rows;  // the frame's row of each point
    for (std::size_t r = 0; r < n; ++r) {
        bool complete = true;
        for (std::size_t c = 0; c < 5; ++c) complete = complete && !std::isnan(raw[c][r]);
        if (!complete) continue;
        for (std::size_t c = 0; c < 5; ++c) points.columns[c].push_back(raw[c][r]);
        source_rows.push_back(r);
    }
    if (points.rows() < n) {
        journalbridge::logger().log(journalbridge::levels().WARNING,
                                    std::to_string(n - points.rows()) + " rows were dropped due to NaN values.");
    }
    const bool averaged = frame.xDataType == "DATETIME" || frame.yDataType == "DATETIME";
    if (frame.xDataType == "DATETIME") {
        points = average_by(points, 0);
    } else if (frame.yDataType == "DATETIME") {
        points = average_by(points, 1);
    }
    const std::size_t rows = points.rows();

    const auto radii = tube_radii(points.columns[4], {frame.xExtent, frame.yExtent, frame.zExtent},
                                  {frame.xScaling, frame.yScaling, frame.zScaling});

    // The tube is a path through the rows in their order, broken where
    // rows were left out (by the loader, or here for a missing value): one
    // polyline per piece. Rows averaged over their time are in the order
    // of their x, and break where a row left out lies between two x values.
    std::vector<double> gaps;
    if (const Column* gap_x = frame.extra_column("gap_x"); gap_x != nullptr && averaged) {
        for (const double g : gap_x->to_numeric()) {
            if (!std::isnan(g)) gaps.push_back(g);
        }
        std::sort(gaps.begin(), gaps.end());
    }
    const auto hole_between = [&](double a, double b) {
        const auto it = std::upper_bound(gaps.begin(), gaps.end(), std::min(a, b));
        return it != gaps.end() && *it < std::max(a, b);
    };
    const internal::RowGaps row_gaps(frame, {});
    const auto breaks_before = [&](std::size_t r) {
        if (averaged) return hole_between(points.columns[0][r - 1], points.columns[0][r]);
        return source_rows[r] - source_rows[r - 1] > 1 || row_gaps.between(source_rows[r - 1], source_rows[r], nullptr);
    };
    // The tube itself is VTK's, drawn by the module's VTK part.
    detail::TubePath path;
    path.pieces.emplace_back();
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0 && breaks_before(r)) path.pieces.emplace_back();
        path.pieces.back().push_back(r);
    }
    for (std::size_t c = 0; c < 4; ++c) path.columns[c] = std::move(points.columns[c]);
    path.radii = radii;
    static const detail::TraceglyphVtk& part = load_part<detail::TraceglyphVtk>("traceglyph_vtk");
    return {VtkMarkResult{.mapper = part.tube(path, frame), .volume = false}, std::string(KIND_VTK), nullptr,
            nullptr};
}

}  // namespace vexo::builder::construction::traceglyph
