// Contour lines over the Delaunay triangulation of scattered points.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph_internal.hpp"
#include "vexo/builder/construction/delaunay.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction::isoglyph {

namespace internal {

FinitePoints finite_points(const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<double>& values) {
    FinitePoints out;
    const std::size_t n = std::min({x.size(), y.size(), values.size()});
    out.x.reserve(n);
    out.y.reserve(n);
    out.values.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || !std::isfinite(values[k])) continue;
        out.x.push_back(x[k]);
        out.y.push_back(y[k]);
        out.values.push_back(values[k]);
    }
    return out;
}

}  // namespace internal

namespace {

// The edges of a triangulation, numbered once: edge t*3+e of triangle t
// (e = 0: a-b, 1: b-c, 2: c-a) maps to a shared edge number, numbers
// given in order of first appearance. The edges are bucketed by their
// lower vertex, so that finding the other side of an edge scans only the
// few edges of that vertex.
std::vector<std::uint32_t> number_edges(const Triangulation& tri, std::size_t& edge_count) {
    const std::size_t sides = tri.triangles.size() * 3;
    const std::size_t n = tri.points.size();
    std::vector<std::uint32_t> start(n + 1, 0);
    const auto ends = [&](std::size_t side) {
        const auto& v = tri.triangles[side / 3];
        const std::uint32_t i = v[side % 3];
        const std::uint32_t j = v[(side % 3 + 1) % 3];
        return std::pair{std::min(i, j), std::max(i, j)};
    };
    for (std::size_t side = 0; side < sides; ++side) ++start[ends(side).first + 1];
    for (std::size_t k = 0; k < n; ++k) start[k + 1] += start[k];
    // Per bucket, in side order: (upper vertex, side).
    std::vector<std::array<std::uint32_t, 2>> bucket(sides);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t side = 0; side < sides; ++side) {
        const auto [lo, hi] = ends(side);
        bucket[fill[lo]++] = {hi, static_cast<std::uint32_t>(side)};
    }
    // Each side's first twin (the lowest side of the same edge).
    std::vector<std::uint32_t> first(sides);
    for (std::size_t lo = 0; lo < n; ++lo) {
        for (std::uint32_t a = start[lo]; a < start[lo + 1]; ++a) {
            std::uint32_t twin = bucket[a][1];
            for (std::uint32_t b = start[lo]; b < a; ++b) {
                if (bucket[b][0] == bucket[a][0]) {
                    twin = bucket[b][1];
                    break;
                }
            }
            first[bucket[a][1]] = twin;
        }
    }
    std::vector<std::uint32_t> out(sides);
    std::uint32_t next = 0;
    for (std::size_t side = 0; side < sides; ++side)
        out[side] = first[side] == side ? next++ : out[first[side]];
    edge_count = next;
    return out;
}

// The paths of one level: the crossings of the triangle edges (an edge is
// crossed when one end is below the level and the other at or above it; each edge's
// point computed once, by the first triangle that crosses it, from that
// triangle's vertex order), one segment per triangle with two crossings,
// and the segments chained into runs. Only crossed edges take memory.
std::vector<ContourPath> trace_level(const Triangulation& tri, const std::vector<std::uint32_t>& edge_of,
                                     std::size_t edge_count, const std::vector<double>& v, double level) {
    constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
    std::vector<std::uint32_t> slot_of(edge_count, kNoSlot);  // edge -> slot of its crossing
    std::vector<std::array<double, 2>> edge_point;            // per slot
    std::vector<std::array<std::uint32_t, 2>> segments;       // slots of the two crossings
    for (std::size_t t = 0; t < tri.triangles.size(); ++t) {
        const auto& corners = tri.triangles[t];
        std::array<std::uint32_t, 3> crossings{};
        int crossed = 0;
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t i = corners[e];
            const std::uint32_t j = corners[(e + 1) % 3];
            const double vi = v[i];
            const double vj = v[j];
            // A corner on the level counts as above it, so that a triangle
            // is crossed on none or two of its edges, and a level through
            // the corners of the data (whole numbers on whole levels) is
            // traced through them instead of falling apart at each one.
            if ((vi >= level) == (vj >= level)) continue;
            std::uint32_t& slot = slot_of[edge_of[t * 3 + e]];
            if (slot == kNoSlot) {
                slot = static_cast<std::uint32_t>(edge_point.size());
                const double s = (level - vi) / (vj - vi);
                const auto& pi = tri.points[i];
                const auto& pj = tri.points[j];
                edge_point.push_back({pi[0] + s * (pj[0] - pi[0]), pi[1] + s * (pj[1] - pi[1])});
            }
            crossings[crossed++] = slot;
        }
        if (crossed == 2) segments.push_back({crossings[0], crossings[1]});
    }
    std::vector<ContourPath> paths;
    if (segments.empty()) return paths;

    // Partners of each crossed edge: (segment, other edge), at most two.
    const std::size_t slots = edge_point.size();
    std::vector<std::uint8_t> adj_count(slots, 0);
    std::vector<std::array<std::array<std::uint32_t, 2>, 2>> adj(slots);
    const auto add_partner = [&](std::uint32_t edge, std::uint32_t seg, std::uint32_t partner) {
        // An edge borders at most two triangles, so at most two segments.
        if (adj_count[edge] < 2) adj[edge][adj_count[edge]++] = {seg, partner};
    };
    for (std::uint32_t idx = 0; idx < segments.size(); ++idx) {
        add_partner(segments[idx][0], idx, segments[idx][1]);
        add_partner(segments[idx][1], idx, segments[idx][0]);
    }
    std::vector<char> used(segments.size(), 0);
    std::vector<std::uint32_t> forward;
    std::vector<std::uint32_t> backward;
    // Extends from `tip` through unused segments, appending keys to `keys`.
    const auto extend = [&](std::uint32_t tip, std::vector<std::uint32_t>& keys) {
        keys.clear();
        for (;;) {
            bool advanced = false;
            for (std::uint8_t k = 0; k < adj_count[tip]; ++k) {
                const auto [seg, nxt] = adj[tip][k];
                if (used[seg]) continue;
                used[seg] = 1;
                keys.push_back(nxt);
                tip = nxt;
                advanced = true;
                break;
            }
            if (!advanced) return;
        }
    };
    for (std::uint32_t idx = 0; idx < segments.size(); ++idx) {
        if (used[idx]) continue;
        used[idx] = 1;
        const auto [ea, eb] = segments[idx];
        extend(eb, forward);
        extend(ea, backward);
        if (backward.size() + 2 + forward.size() < 3) continue;
        ContourPath path;
        path.level = level;
        path.points.reserve(backward.size() + 2 + forward.size());
        for (auto it = backward.rbegin(); it != backward.rend(); ++it) path.points.push_back(edge_point[*it]);
        path.points.push_back(edge_point[ea]);
        path.points.push_back(edge_point[eb]);
        for (const std::uint32_t key : forward) path.points.push_back(edge_point[key]);
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace

std::optional<ContourLines> contour_lines(const Triangulation& tri, const std::vector<double>& values,
                                          std::int64_t n_levels) {
    if (values.size() != tri.points.size()) {
        throw ValueError("contour values: " + std::to_string(values.size()) + " values for " +
                         std::to_string(tri.points.size()) + " points");
    }
    if (values.empty()) return std::nullopt;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double vmin = *lo;
    const double vmax = *hi;
    if (vmin == vmax) return std::nullopt;

    std::size_t edge_count = 0;
    const std::vector<std::uint32_t> edge_of = number_edges(tri, edge_count);
    const std::vector<double> levels = contour_levels(vmin, vmax, n_levels);
    // The levels are independent: each is traced on its own, on the pool.
    std::vector<std::vector<ContourPath>> per_level(levels.size());
    parallel_for(levels.size(), [&](std::size_t level_no) {
        per_level[level_no] = trace_level(tri, edge_of, edge_count, values, levels[level_no]);
    });
    ContourLines out;
    out.vmin = vmin;
    out.vmax = vmax;
    std::size_t total = 0;
    for (const auto& paths : per_level) total += paths.size();
    out.paths.reserve(total);
    for (auto& paths : per_level) {
        for (ContourPath& path : paths) out.paths.push_back(std::move(path));
    }
    if (out.paths.empty()) return std::nullopt;
    return out;
}

std::optional<ContourLines> _extract_contours_delaunay(const std::vector<double>& x,
                                                       const std::vector<double>& y,
                                                       const std::vector<double>& values,
                                                       std::int64_t n_levels) {
    const internal::FinitePoints pts = internal::finite_points(x, y, values);
    if (pts.x.size() < 3 || on_one_line(pts.x, pts.y)) return std::nullopt;
    return contour_lines(delaunay(pts.x, pts.y), pts.values, n_levels);
}

}  // namespace vexo::builder::construction::isoglyph
