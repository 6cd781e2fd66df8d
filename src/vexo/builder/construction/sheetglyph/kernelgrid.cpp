// The numeric core of the surface mark: the smoothing settings read from
// the state, the regular grid over the samples and the Gaussian kernel
// regression of scattered values onto it.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/lattice.hpp"
#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::sheetglyph {

namespace {

// Marks a grid cell that no sample reaches, as distinct from a cell whose mean is 0.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Widest kernel, in cells, at full smoothing.
constexpr double MAX_SIGMA_CELLS = 8.0;
// The kernel is cut off at this many standard deviations.
constexpr double KERNEL_TRUNCATE = 4.0;

// The cell of a coordinate over ascending edges: cell k holds
// edge k <= v < edge k+1, the last cell also its upper edge; -1 outside.
// The cell is first guessed as if the edges were even (they are, for the
// grids this module makes) and then checked against the edges themselves.
class CellFinder {
public:
    // Needs at least two strictly ascending edges, otherwise the scale divides by zero.
    // require_edges must therefore run first.
    explicit CellFinder(const std::vector<double>& edges)
        : edges_(edges),
          cells_(static_cast<std::ptrdiff_t>(edges.size()) - 1),
          front_(edges.front()),
          scale_(double(cells_) / (edges.back() - edges.front())),
          last_guess_(double(cells_)) {}

    // For edges 0, 1, 2, 4 the scale is 0.75. The value 1.5 gives offset 1.125 and guess 1, which
    // holds. The value 2.2 gives 1.65 and again guess 1, but 2.2 is not below edge 2, so the
    // search in checked finds cell 2.
    [[nodiscard]] std::ptrdiff_t operator()(double v) const {
        const double offset = (v - front_) * scale_;
        // Tested before the cast, because converting a NaN, negative or too large double to an
        // unsigned integer is undefined. The upper bound also keeps guess + 1 a valid edge.
        if (offset >= 0.0 && offset < last_guess_) {
            const auto guess = static_cast<std::size_t>(offset);
            if (edges_[guess] <= v && v < edges_[guess + 1]) return static_cast<std::ptrdiff_t>(guess);
        }
        return checked(v);
    }

private:
    // Outside the edges, on the last one, or next to a guessed cell.
    [[nodiscard]] std::ptrdiff_t checked(double v) const {
        // Written as a negation so that NaN, which fails both comparisons, is reported as outside.
        if (!(v >= edges_.front() && v <= edges_.back())) return -1;
        // Without this case the search below would return cells_, one past the last cell.
        if (v == edges_.back()) return cells_ - 1;
        return std::upper_bound(edges_.begin(), edges_.end(), v) - edges_.begin() - 1;
    }

private:
    // Held by reference, so the edge vector must outlive the finder and stay unchanged while it is
    // used.
    const std::vector<double>& edges_;
    // Declared ahead of scale_ and last_guess_ because both are initialised from it, and members
    // are initialised in declaration order.
    std::ptrdiff_t cells_;
    double front_;
    double scale_;
    double last_guess_;
};

// Refuses equal neighbours as well as falling ones, and the negated comparison also refuses NaN
// edges.
void require_edges(const std::vector<double>& edges, const char* axis) {
    if (edges.size() < 2) throw ValueError(std::string("the ") + axis + " edges must hold at least two values");
    for (std::size_t i = 1; i < edges.size(); ++i) {
        if (!(edges[i] > edges[i - 1]))
            throw ValueError(std::string("the ") + axis + " edges must increase monotonically");
    }
}

// Sampled, normalised Gaussian weights of standard deviation sigma.
std::vector<double> kernel_weights(double sigma) {
    // The cut-off is rounded to whole cells: sigma 8 gives radius 32 and 65 weights. Sigma 0.1
    // gives radius 0 and a single weight of 1, which leaves the grid as it was.
    const auto radius = static_cast<std::ptrdiff_t>(KERNEL_TRUNCATE * sigma + 0.5);
    std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0.0;
    for (std::ptrdiff_t i = -radius; i <= radius; ++i) {
        // Sigma must be above zero here; the caller skips the filter otherwise.
        const double w = std::exp(-0.5 * double(i * i) / (sigma * sigma));
        weights[static_cast<std::size_t>(i + radius)] = w;
        sum += w;
    }
    for (double& w : weights) w /= sum;
    return weights;
}

// The grid filtered along rows and then along columns, zeros beyond the
// border.
ValueGrid gaussian_filter(const ValueGrid& grid, double sigma) {
    // A Gaussian splits into one pass per direction. At radius 32 that takes at most 130 products
    // per cell, where a full square kernel would take 4225.
    const std::vector<double> weights = kernel_weights(sigma);
    // The weights number 2 * radius + 1, so the integer division gives the radius back.
    const auto radius = static_cast<std::ptrdiff_t>(weights.size() / 2);
    const auto rows = static_cast<std::ptrdiff_t>(grid.rows);
    const auto cols = static_cast<std::ptrdiff_t>(grid.cols);
    ValueGrid along_rows{grid.rows, grid.cols, std::vector<double>(grid.values.size(), 0.0)};
    for (std::ptrdiff_t r = 0; r < rows; ++r) {
        for (std::ptrdiff_t c = 0; c < cols; ++c) {
            double acc = 0.0;
            for (std::ptrdiff_t d = -radius; d <= radius; ++d) {
                const std::ptrdiff_t src = r + d;
                // Cells near the border lose part of the kernel's weight and are not scaled up for
                // it. The regression divides two grids filtered alike, so the loss cancels there.
                if (src < 0 || src >= rows) continue;
                acc += weights[static_cast<std::size_t>(d + radius)] * grid.values[src * cols + c];
            }
            along_rows.values[r * cols + c] = acc;
        }
    }
    ValueGrid out{grid.rows, grid.cols, std::vector<double>(grid.values.size(), 0.0)};
    for (std::ptrdiff_t r = 0; r < rows; ++r) {
        const double* row = along_rows.values.data() + r * cols;
        for (std::ptrdiff_t c = 0; c < cols; ++c) {
            double acc = 0.0;
            // Limits the offsets so that c + d stays inside the row, which spares a test per
            // product. With 10 columns, c = 2 and radius 4, d runs from -2 to 4.
            const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(-radius, -c);
            const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(radius, cols - 1 - c);
            for (std::ptrdiff_t d = lo; d <= hi; ++d) acc += weights[static_cast<std::size_t>(d + radius)] * row[c + d];
            out.values[r * cols + c] = acc;
        }
    }
    return out;
}

}  // namespace

// Booleans count as 1 and 0, numbers are clamped to 0 to 1, and anything else, null included,
// throws.
double _s_norm(const Json& influence) {
    double value = 0.0;
    if (influence.is_boolean()) {
        value = influence.get<bool>() ? 1.0 : 0.0;
    } else if (influence.is_number()) {
        value = influence.get<double>();
    } else {
        throw TypeError("the smoothing intensity must be a number, got " + type_name_of(influence));
    }
    // NaN is handed back as it is, so that read_influence can tell it from a true 0 and warn about
    // it.
    if (std::isnan(value)) return value;
    return std::clamp(value, 0.0, 1.0);
}

// Returns a value from 0 to 1 and never NaN. A number that had to be replaced leaves a warning in
// the state, while a value of the wrong type still throws from _s_norm.
double read_influence(State& state) {
    const Json stored = state_get(state, INFLUENCE_KEY, INFLUENCE_FALLBACK);
    const double s = _s_norm(stored);
    // For a boolean the raw value is taken from s itself, so the comparison below raises no
    // warning.
    const double raw = stored.is_number() ? stored.get<double>() : s;
    // Must come before the range test: NaN differs from itself, so it would be reported as out of
    // range and then returned.
    if (std::isnan(s)) {
        log_warning(state, "Surface mark: the smoothing intensity is not a number; 0 is used");
        return 0.0;
    }
    if (raw != s) {
        log_warning(state, "Surface mark: the smoothing intensity " + text_of(stored) +
                               " lies outside 0 to 1; " + format_float(s) + " is used");
    }
    return s;
}

// Samples a bell curve with standard deviation s at even steps over -1 to 1. With s = 0.5 the two
// ends come to exp(-2), about 0.135, against a peak height of 1 at x = 0.
std::vector<double> gaussian_curve(double s) {
    // At s = 0 the exponent would divide by zero, so a tiny width stands in and the curve becomes
    // a narrow spike.
    const double sigma = std::max(s, 1e-6);
    std::vector<double> curve;
    curve.reserve(GAUSSIAN_POINTS);
    const double step = 2.0 / double(GAUSSIAN_POINTS - 1);
    for (std::size_t i = 0; i < GAUSSIAN_POINTS; ++i) {
        // The last position is set to 1 exactly so that rounding in the steps cannot move it.
        const double x = i + 1 == GAUSSIAN_POINTS ? 1.0 : -1.0 + double(i) * step;
        curve.push_back(std::exp(-(x * x) / (2.0 * sigma * sigma)));
    }
    return curve;
}

// Reads the intensity and the resolution, and also writes to the state: the curve for the
// intensity in use is stored there on each call, next to any warnings.
SurfaceSettings surface_settings(State& state) {
    SurfaceSettings settings;
    settings.s = read_influence(state);
    const Json stored = state_get(state, RESOLUTION_KEY, nullptr);
    // A stored null counts as not asked for. The flag keeps that apart from an explicit request
    // that happens to equal the fallback.
    settings.resolution_asked = !stored.is_null();
    const std::int64_t asked = whole_number(settings.resolution_asked ? stored : Json(RESOLUTION_FALLBACK));
    settings.resolution = std::clamp(asked, RESOLUTION_MIN, RESOLUTION_MAX);
    // The clamped value is compared with the request, so a resolution within the limits is taken
    // without a warning.
    if (settings.resolution != asked) {
        log_warning(state, "Surface mark: the grid resolution " + format_int(asked) + " lies outside " +
                               format_int(RESOLUTION_MIN) + " to " + format_int(RESOLUTION_MAX) + "; " +
                               format_int(settings.resolution) + " is used");
    }
    Json curve = json_array_with_room(GAUSSIAN_POINTS);
    for (const double v : gaussian_curve(settings.s)) curve.push_back(v);
    state_set(state, GAUSSIAN_VALUES_KEY, std::move(curve));
    return settings;
}

namespace {

// `n` cells of equal width over the values (an axis whose values share one
// value widened around it): the centres and the n + 1 edges.
void even_axis(const std::vector<double>& values, std::size_t n, std::vector<double>& centres,
               std::vector<double>& edges) {
    // Needs at least one value, which both grid functions check before they come here.
    double start = values.front();
    double stop = values.front();
    for (const double v : values) {
        start = v < start ? v : start;
        stop = v > stop ? v : stop;
    }
    // The comparisons above skip a NaN unless it comes first. This makes both ends NaN wherever it
    // stands, so the outcome does not depend on the order of the values.
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) start = stop = NaN;
    std::tie(start, stop) = axis_with_width(start, stop);
    // With start 0, stop 10 and n = 5 the step is 2, the edges are 0, 2, 4, 6, 8, 10 and the
    // centres 1, 3, 5, 7, 9.
    const double step = (stop - start) / double(n);
    edges.resize(n + 1);
    for (std::size_t k = 0; k <= n; ++k) edges[k] = start + double(k) * step;
    // Set exactly, because a last edge rounded below stop would put the largest value outside the
    // grid.
    edges[n] = stop;
    centres.resize(n);
    for (std::size_t k = 0; k < n; ++k) centres[k] = 0.5 * (edges[k] + edges[k + 1]);
}

// One cell per lattice point when the values lie on a regular lattice,
// else `n` cells of equal width.
void data_axis(const std::vector<double>& values, std::size_t n, std::vector<double>& centres,
               std::vector<double>& edges) {
    // The limit handed over is the largest resolution, not n. When a lattice is found n plays no
    // part, and the number of cells follows from the edges.
    auto lattice = lattice_edges(values, static_cast<std::size_t>(RESOLUTION_MAX));
    if (!lattice) {
        even_axis(values, n, centres, edges);
        return;
    }
    edges = std::move(*lattice);
    centres.resize(edges.size() - 1);
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) centres[k] = 0.5 * (edges[k] + edges[k + 1]);
}

}  // namespace

// XX and YY receive the cell centres, xe and ye the edges, one more than the centres. Both axes
// get the same number of cells.
SimpleGrid _simple_grid(const std::vector<double>& x, const std::vector<double>& y, std::int64_t resolution) {
    if (x.empty() || y.empty()) throw ValueError("the grid needs at least one sample");
    if (resolution < 1) throw ValueError("the grid resolution must be at least 1, got " + format_int(resolution));
    const auto n = static_cast<std::size_t>(resolution);
    SimpleGrid grid;
    even_axis(x, n, grid.XX, grid.xe);
    even_axis(y, n, grid.YY, grid.ye);
    return grid;
}

// Each axis is judged by itself, so x may follow a lattice while y gets equal cells, and the two
// counts can differ. Take the grid's size from the vectors, not from the resolution.
SimpleGrid _data_grid(const std::vector<double>& x, const std::vector<double>& y, std::int64_t resolution) {
    if (x.empty() || y.empty()) throw ValueError("the grid needs at least one sample");
    if (resolution < 1) throw ValueError("the grid resolution must be at least 1, got " + format_int(resolution));
    const auto n = static_cast<std::size_t>(resolution);
    SimpleGrid grid;
    data_axis(x, n, grid.XX, grid.xe);
    data_axis(y, n, grid.YY, grid.ye);
    return grid;
}

// Bins the samples, blurs the sums and the counts alike, and divides one by the other. Without
// smoothing a cell is the plain mean of its samples: values 2 and 4 give 3.
ValueGrid _grid_kernel_regression_simple(const std::vector<double>& x, const std::vector<double>& y,
                                         const std::vector<double>& v, const std::vector<double>& xe,
                                         const std::vector<double>& ye, double s_norm) {
    if (x.size() != y.size() || x.size() != v.size())
        throw ValueError("the coordinates and values must be of the same length");
    // Both checks must precede the cell finders, which read the first edge and divide by the
    // width.
    require_edges(xe, "x");
    require_edges(ye, "y");
    // Columns follow x and rows follow y, and cells are stored row by row, at row * cols + col.
    const std::size_t cols = xe.size() - 1;
    const std::size_t rows = ye.size() - 1;
    // Sum and count of a cell side by side: one memory access per sample.
    std::vector<std::array<double, 2>> cells(rows * cols, {0.0, 0.0});
    const CellFinder col_of(xe);
    const CellFinder row_of(ye);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::ptrdiff_t col = col_of(x[i]);
        const std::ptrdiff_t row = row_of(y[i]);
        // Samples outside the edges or with a NaN coordinate are left out of both the sum and the
        // count.
        if (col < 0 || row < 0) continue;
        auto& cell = cells[std::size_t(row) * cols + std::size_t(col)];
        cell[0] += v[i];
        cell[1] += 1.0;
    }
    ValueGrid sums{rows, cols, std::vector<double>(rows * cols)};
    ValueGrid counts{rows, cols, std::vector<double>(rows * cols)};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        sums.values[i] = cells[i][0];
        counts.values[i] = cells[i][1];
    }
    // An intensity of 0.25 gives a sigma of 2 cells. NaN is kept out of the clamp and fails the
    // test below, so the grid then stays unsmoothed.
    const double sigma = MAX_SIGMA_CELLS * (std::isnan(s_norm) ? s_norm : std::clamp(s_norm, 0.0, 1.0));
    if (sigma > 0) {
        // Both grids need the same kernel. If a cell without samples receives weight w from a
        // neighbour holding one sample of 6, its sum is 6w and its count w, which gives 6 again.
        sums = gaussian_filter(sums, sigma);
        counts = gaussian_filter(counts, sigma);
    }
    ValueGrid z{rows, cols, std::vector<double>(rows * cols, NaN)};
    for (std::size_t i = 0; i < z.values.size(); ++i) {
        // Cells beyond the kernel's reach have a count of 0 and keep their NaN, which also avoids
        // dividing 0 by 0.
        if (counts.values[i] > 0) z.values[i] = sums.values[i] / counts.values[i];
    }
    return z;
}

}  // namespace vexo::builder::construction::sheetglyph
