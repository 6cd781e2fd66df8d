// The numeric work of the uniform grid: the binned statistic, the bin mode,
// the separable Gaussian filter, its NaN-aware form and the smoothed
// majority category.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction::latticeglyph {

double stat_func(std::vector<double> vals) {
    std::erase_if(vals, [](double v) { return std::isnan(v); });
    if (vals.empty()) return std::nan("");
    std::sort(vals.begin(), vals.end());
    double best = vals.front();
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < vals.size();) {
        std::size_t j = i;
        while (j < vals.size() && vals[j] == vals[i]) ++j;
        if (j - i > best_count) {
            best_count = j - i;
            best = vals[i];
        }
        i = j;
    }
    return best;
}

namespace {

// Position of index k on a line of n cells mirrored about its ends with
// the border cell repeated: period 2n, … b a | a b … b a | a b ….
std::size_t mirror_index(std::int64_t k, std::int64_t n) {
    const std::int64_t period = 2 * n;
    std::int64_t m = k % period;
    if (m < 0) m += period;
    return static_cast<std::size_t>(m < n ? m : period - 1 - m);
}

std::vector<double> kernel_taps(double sigma, std::int64_t radius) {
    std::vector<double> taps(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0.0;
    for (std::int64_t k = -radius; k <= radius; ++k) {
        const double w = std::exp(-static_cast<double>(k * k) / (2.0 * sigma * sigma));
        taps[static_cast<std::size_t>(k + radius)] = w;
        sum += w;
    }
    for (double& w : taps) w /= sum;
    return taps;
}

// One pass along one axis of a row-major grid: `count` lines of `length`
// cells, cell i of line l at l * line_stride + i * cell_stride.
void filter_pass(const std::vector<double>& in, std::vector<double>& out, std::size_t count,
                 std::size_t length, std::size_t line_stride, std::size_t cell_stride,
                 const std::vector<double>& taps, std::int64_t radius) {
    const auto n = static_cast<std::int64_t>(length);
    std::vector<double> line(length);
    for (std::size_t l = 0; l < count; ++l) {
        const std::size_t base = l * line_stride;
        for (std::size_t i = 0; i < length; ++i) line[i] = in[base + i * cell_stride];
        for (std::int64_t i = 0; i < n; ++i) {
            double acc = 0.0;
            if (i - radius >= 0 && i + radius < n) {
                const double* src = line.data() + (i - radius);
                for (std::size_t t = 0; t < taps.size(); ++t) acc += taps[t] * src[t];
            } else {
                for (std::int64_t k = -radius; k <= radius; ++k) {
                    acc += taps[static_cast<std::size_t>(k + radius)] * line[mirror_index(i + k, n)];
                }
            }
            out[base + static_cast<std::size_t>(i) * cell_stride] = acc;
        }
    }
}

}  // namespace

Grid gaussian_filter(const Grid& grid, double sigma, std::int64_t radius) {
    if (radius < 0) throw ValueError("radius must be a nonnegative integer");
    if (!(sigma > 0.0) || radius == 0 || grid.cells.empty()) return grid;
    const std::vector<double> taps = kernel_taps(sigma, radius);
    Grid first = grid;
    // Along x (the rows): one line per column.
    filter_pass(grid.cells, first.cells, grid.cols, grid.rows, 1, grid.cols, taps, radius);
    Grid second = first;
    // Along y: one line per row.
    filter_pass(first.cells, second.cells, grid.rows, grid.cols, grid.cols, 1, taps, radius);
    return second;
}

Grid gaussian_filter_with_nans(const Grid& matrix, const std::vector<bool>& mask, double sigma,
                               std::int64_t radius) {
    if (mask.size() != matrix.cells.size()) throw ValueError("mask and matrix must have the same shape");
    // An infinite cell takes no part either: as the largest double it would
    // outweigh every finite cell within reach.
    Grid data(matrix.rows, matrix.cols, 0.0);
    Grid weights(matrix.rows, matrix.cols, 0.0);
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t k = 0; k < matrix.cells.size(); ++k) {
        const double v = matrix.cells[k];
        if (!mask[k] || !std::isfinite(v)) continue;
        data.cells[k] = v;
        weights.cells[k] = 1.0;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Each cell is a weighted mean of the cells about it: values near the
    // largest double are smoothed an eighth as large (exactly), so that no
    // sum on the way passes it, and every cell stays within the values.
    const double scale = std::max(std::fabs(low), std::fabs(high)) > std::numeric_limits<double>::max() / 8 ? 8.0 : 1.0;
    if (scale != 1.0) {
        for (double& v : data.cells) v /= scale;
    }
    const Grid smooth_data = gaussian_filter(data, sigma, radius);
    const Grid smooth_weights = gaussian_filter(weights, sigma, radius);
    Grid result(matrix.rows, matrix.cols, std::nan(""));
    for (std::size_t k = 0; k < result.cells.size(); ++k) {
        if (smooth_weights.cells[k] > 0.0) {
            result.cells[k] = std::clamp(smooth_data.cells[k] / smooth_weights.cells[k] * scale, low, high);
        }
    }
    return result;
}

namespace {

// The bin of a value over ascending edges: b with edge b ≤ v < edge b+1,
// the last bin also taking the last edge; nullopt outside or for NaN.
std::optional<std::size_t> bin_of(double v, const std::vector<double>& edges) {
    if (edges.size() < 2 || std::isnan(v)) return std::nullopt;
    if (v < edges.front() || v > edges.back()) return std::nullopt;
    if (v == edges.back()) {
        // The last bin that is not empty of width takes the last edge.
        std::size_t b = edges.size() - 2;
        while (b > 0 && edges[b] == v) --b;
        return b;
    }
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    return static_cast<std::size_t>(it - edges.begin()) - 1;
}

// Edges of equal spacing: the bin from arithmetic, checked against the
// edges around it (rounding may put it one off).
struct BinLocator {
    const std::vector<double>& edges;
    bool uniform = false;
    double start = 0.0;
    double scale = 0.0;  // bins per unit
    double low = 0.0;
    double high = 0.0;
    std::size_t last = 0;

    explicit BinLocator(const std::vector<double>& e) : edges(e) {
        if (edges.size() < 3) return;
        start = edges.front();
        low = edges.front();
        high = edges.back();
        last = edges.size() - 2;
        const double width = (edges.back() - edges.front()) / static_cast<double>(edges.size() - 1);
        if (!(width > 0.0) || !std::isfinite(width)) return;
        for (std::size_t k = 1; k < edges.size(); ++k) {
            if (std::fabs(edges[k] - (start + width * static_cast<double>(k))) > width * 1e-9) return;
        }
        scale = 1.0 / width;
        uniform = true;
    }

    static constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max();

    // The bin of v, or kOutside.
    [[nodiscard]] std::size_t operator()(double v) const {
        if (!uniform) return bin_of(v, edges).value_or(kOutside);
        if (!(v >= low && v <= high)) return kOutside;  // NaN too
        const double guess = (v - start) * scale;
        auto b = guess < static_cast<double>(last) ? static_cast<std::size_t>(guess) : last;
        if (v < edges[b]) {
            while (b > 0 && v < edges[b]) --b;
        } else {
            while (b < last && v >= edges[b + 1]) ++b;
        }
        return b;
    }
};

}  // namespace

Grid binned_statistic_2d(std::span<const double> x, std::span<const double> y, std::span<const double> values,
                         const std::vector<double>& x_edges, const std::vector<double>& y_edges,
                         BinStatistic statistic) {
    const bool ones = values.empty();
    if (x.size() != y.size() || (!ones && x.size() != values.size()))
        throw ValueError("x, y and values must have the same length");
    const std::size_t nx = x_edges.size() > 0 ? x_edges.size() - 1 : 0;
    const std::size_t ny = y_edges.size() > 0 ? y_edges.size() - 1 : 0;
    const BinLocator x_bin(x_edges);
    const BinLocator y_bin(y_edges);
    Grid sum(nx, ny, 0.0);
    if (nx == 0 || ny == 0) return sum;
    Grid count(nx, ny, 0.0);
    const std::size_t n = x.size();
    // Each point's cell, block by block on the pool; the statistic then
    // takes the points in their order, one pass per statistic (so the loop
    // carries no switch), each cell's sum added up as one scan adds it.
    constexpr std::uint32_t kNoCell = std::numeric_limits<std::uint32_t>::max();
    if (nx * ny >= kNoCell) throw ValueError("the grid has more cells than a point can be binned into");
    std::vector<std::uint32_t> cell_of;
    parallel_resize(cell_of, n);
    parallel_blocks(n, std::size_t{1} << 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = x_bin(x[k]);
            const std::size_t j = i == BinLocator::kOutside ? BinLocator::kOutside : y_bin(y[k]);
            cell_of[k] = j == BinLocator::kOutside ? kNoCell : static_cast<std::uint32_t>(i * ny + j);
        }
    });
    const auto each_point = [&](auto&& add) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t cell = cell_of[k];
            if (cell != kNoCell) add(cell, ones ? 1.0 : values[k]);
        }
    };
    std::vector<std::vector<double>> members;
    if (statistic == BinStatistic::Mode) members.resize(nx * ny);
    double* sums = sum.cells.data();
    double* counts = count.cells.data();
    switch (statistic) {
        case BinStatistic::Sum:
            each_point([sums](std::size_t cell, double v) { sums[cell] += v; });
            break;
        case BinStatistic::Mean:
            each_point([sums, counts](std::size_t cell, double v) {
                if (!std::isnan(v)) {
                    sums[cell] += v;
                    counts[cell] += 1.0;
                }
            });
            break;
        case BinStatistic::Mode:
            each_point([&members](std::size_t cell, double v) { members[cell].push_back(v); });
            break;
    }
    if (statistic == BinStatistic::Sum) return sum;
    Grid out(nx, ny, std::nan(""));
    if (statistic == BinStatistic::Mode) {
        for (std::size_t cell = 0; cell < out.cells.size(); ++cell) {
            if (!members[cell].empty()) out.cells[cell] = stat_func(std::move(members[cell]));
        }
        return out;
    }
    // A cell whose sum passed the largest double (values near it, of one
    // sign) is summed again with every value scaled down by 2^64, exactly:
    // the mean of finite values is finite, and so is its cell.
    std::vector<char> overflowed(sum.cells.size(), 0);
    bool any = false;
    for (std::size_t cell = 0; cell < sum.cells.size(); ++cell) {
        if (counts[cell] > 0.0 && !std::isfinite(sums[cell])) {
            overflowed[cell] = 1;
            sums[cell] = 0.0;
            any = true;
        }
    }
    if (any) {
        each_point([sums, &overflowed](std::size_t cell, double v) {
            if (overflowed[cell] != 0 && !std::isnan(v)) sums[cell] += std::ldexp(v, -64);
        });
    }
    for (std::size_t cell = 0; cell < out.cells.size(); ++cell) {
        if (!(counts[cell] > 0.0)) continue;
        out.cells[cell] = overflowed[cell] != 0 ? std::ldexp(sums[cell] / counts[cell], 64) : sums[cell] / counts[cell];
    }
    return out;
}

Grid _discrete_category_smoothed_grid(std::span<const double> x_data, std::span<const double> y_data,
                                      std::span<const double> categories,
                                      const std::vector<double>& x_bins, const std::vector<double>& y_bins,
                                      double sigma, std::int64_t radius) {
    if (x_bins.empty() || y_bins.empty()) throw ValueError("bin edges must hold at least one edge");
    if (x_data.size() != categories.size() || y_data.size() != categories.size())
        throw ValueError("x, y and categories must have the same length");
    const std::size_t nx = x_bins.size() - 1;
    const std::size_t ny = y_bins.size() - 1;
    std::vector<double> unique_cats;
    for (const double c : categories) {
        if (!std::isnan(c)) unique_cats.push_back(c);
    }
    std::sort(unique_cats.begin(), unique_cats.end());
    unique_cats.erase(std::unique(unique_cats.begin(), unique_cats.end()), unique_cats.end());
    Grid result(nx, ny, std::nan(""));
    if (unique_cats.empty() || nx == 0 || ny == 0) return result;
    // Each category is a count grid of its own, smoothed whole.
    if (unique_cats.size() > 1 && nx * ny > MAX_CATEGORY_LAYER_CELLS / unique_cats.size()) {
        throw ValueError("Heatmap: " + std::to_string(unique_cats.size()) + " colour categories × " +
                         std::to_string(nx * ny) + " cells would smooth " +
                         std::to_string(unique_cats.size() * nx * ny) + " category cells, more than the " +
                         std::to_string(MAX_CATEGORY_LAYER_CELLS) +
                         " a heat map smooths; colour by a field of fewer categories, or ask for a lower resolution");
    }

    // The points of each category, gathered in one pass.
    std::vector<std::vector<double>> layer_x(unique_cats.size());
    std::vector<std::vector<double>> layer_y(unique_cats.size());
    for (std::size_t k = 0; k < categories.size(); ++k) {
        if (std::isnan(categories[k])) continue;
        const auto at = static_cast<std::size_t>(
            std::lower_bound(unique_cats.begin(), unique_cats.end(), categories[k]) - unique_cats.begin());
        layer_x[at].push_back(x_data[k]);
        layer_y[at].push_back(y_data[k]);
    }
    Grid max_weight(nx, ny, -std::numeric_limits<double>::infinity());
    std::vector<std::size_t> winner(nx * ny, 0);
    for (std::size_t layer = 0; layer < unique_cats.size(); ++layer) {
        const std::vector<double>& xs = layer_x[layer];
        const std::vector<double>& ys = layer_y[layer];
        const Grid counts = binned_statistic_2d(xs, ys, {}, x_bins, y_bins, BinStatistic::Sum);
        const Grid smoothed = gaussian_filter(counts, sigma, radius);
        for (std::size_t cell = 0; cell < smoothed.cells.size(); ++cell) {
            if (smoothed.cells[cell] > max_weight.cells[cell]) {
                max_weight.cells[cell] = smoothed.cells[cell];
                winner[cell] = layer;
            }
        }
    }
    for (std::size_t cell = 0; cell < result.cells.size(); ++cell) {
        if (max_weight.cells[cell] > 1e-9) result.cells[cell] = unique_cats[winner[cell]];
    }
    return result;
}

}  // namespace vexo::builder::construction::latticeglyph
