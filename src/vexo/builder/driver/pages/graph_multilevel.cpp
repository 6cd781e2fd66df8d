// A multilevel spring-electrical layout of one connected part of a network.
//
// The part is coarsened level by level: linked pairs of nodes are merged
// (the pair whose link weighs most against their masses first), and a node
// left over with a single neighbour joins that neighbour, so that stars and
// trees shrink as fast as meshes. The coarsest level is laid out from seeded
// places; each finer level starts from the places of the nodes it was
// merged into and is settled by its own forces, with the step of Hu's
// adaptive cooling: springs along the links pull with the square of their
// length, and every node pushes every other away with the product of their
// masses over their distance, the pushes of far cells of a quadtree taken
// whole. The forces of a step are summed for every node at once on the
// pool's threads, from the places before the step, so the places do not
// depend on the number of threads.
#include "vexo/builder/driver/pages/graph_multilevel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "vexo/core/parallel.hpp"
#include "vexo/core/random.hpp"

namespace vexo::builder::detail {

namespace {

using Place = std::array<double, 2>;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// One level of the network: links as adjacency lists (each link in both
// lists, a link of the finer level merged with others between the same two
// groups adds its weight), each node's mass (the nodes of the finest level
// it stands for).
struct Level {
    std::size_t n = 0;
    std::vector<std::uint32_t> offset;  // n + 1
    std::vector<std::uint32_t> next;    // the other end of each entry
    std::vector<double> weight;         // the weight of each entry
    std::vector<double> mass;
    std::vector<std::uint32_t> group;   // each node's node of the next coarser level
};

Level finest_level(std::size_t n, const std::vector<std::uint32_t>& ends) {
    Level level;
    level.n = n;
    level.offset.assign(n + 1, 0);
    for (const std::uint32_t end : ends) ++level.offset[end + 1];
    std::partial_sum(level.offset.begin(), level.offset.end(), level.offset.begin());
    level.next.resize(ends.size());
    level.weight.assign(ends.size(), 1.0);
    std::vector<std::uint32_t> fill(level.offset.begin(), level.offset.end() - 1);
    for (std::size_t e = 0; e + 1 < ends.size(); e += 2) {
        level.next[fill[ends[e]]++] = ends[e + 1];
        level.next[fill[ends[e + 1]]++] = ends[e];
    }
    level.mass.assign(n, 1.0);
    return level;
}

// The next coarser level of `fine` (whose `group` it fills).
Level coarser_level(Level& fine, Random& random) {
    const std::size_t n = fine.n;
    std::vector<std::uint32_t>& group = fine.group;
    group.assign(n, kNone);
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0U);
    random.shuffle(order);
    std::uint32_t groups = 0;
    // Pairs: each node not yet taken with its neighbour not yet taken whose
    // link weighs most against the two masses.
    for (const std::uint32_t u : order) {
        if (group[u] != kNone) continue;
        std::uint32_t best = kNone;
        double best_score = -1.0;
        for (std::uint32_t e = fine.offset[u]; e < fine.offset[u + 1]; ++e) {
            const std::uint32_t v = fine.next[e];
            if (v == u || group[v] != kNone) continue;
            const double score = fine.weight[e] / (fine.mass[u] * fine.mass[v]);
            if (score > best_score) {
                best = v;
                best_score = score;
            }
        }
        if (best != kNone) group[u] = group[best] = groups++;
    }
    // A node left over is a group of its own, unless it has one neighbour:
    // then it joins that neighbour's group.
    const auto lone_neighbour = [&](std::uint32_t u) {
        std::uint32_t only = kNone;
        for (std::uint32_t e = fine.offset[u]; e < fine.offset[u + 1]; ++e) {
            const std::uint32_t v = fine.next[e];
            if (v == u || v == only) continue;
            if (only != kNone) return kNone;
            only = v;
        }
        return only;
    };
    std::vector<std::uint32_t> joining;
    for (const std::uint32_t u : order) {
        if (group[u] != kNone) continue;
        if (lone_neighbour(u) != kNone) {
            joining.push_back(u);
        } else {
            group[u] = groups++;
        }
    }
    // Its neighbour has a group: two nodes of one link only would have
    // been paired.
    for (const std::uint32_t u : joining) group[u] = group[lone_neighbour(u)];
    // The groups numbered in the order of their first nodes, so that nodes
    // near one another in memory stay so on the coarser level.
    {
        std::vector<std::uint32_t> renumbered(groups, kNone);
        std::uint32_t next = 0;
        for (std::uint32_t& g : group) {
            if (renumbered[g] == kNone) renumbered[g] = next++;
            g = renumbered[g];
        }
    }

    Level coarse;
    coarse.n = groups;
    coarse.mass.assign(groups, 0.0);
    for (std::size_t u = 0; u < n; ++u) coarse.mass[group[u]] += fine.mass[u];
    // The links between groups, merged: each group's entries gathered, then
    // the entries to one neighbour added into the first of them.
    std::vector<std::uint32_t> members_at(groups + 1, 0);
    for (std::size_t u = 0; u < n; ++u) ++members_at[group[u] + 1];
    std::partial_sum(members_at.begin(), members_at.end(), members_at.begin());
    std::vector<std::uint32_t> members(n);
    {
        std::vector<std::uint32_t> fill(members_at.begin(), members_at.end() - 1);
        for (std::uint32_t u = 0; u < n; ++u) members[fill[group[u]]++] = u;
    }
    coarse.offset.assign(groups + 1, 0);
    std::vector<std::uint32_t> slot(groups, kNone);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::size_t start = coarse.next.size();
        for (std::uint32_t m = members_at[g]; m < members_at[g + 1]; ++m) {
            const std::uint32_t u = members[m];
            for (std::uint32_t e = fine.offset[u]; e < fine.offset[u + 1]; ++e) {
                const std::uint32_t h = group[fine.next[e]];
                if (h == g) continue;
                if (slot[h] == kNone || slot[h] < start) {
                    slot[h] = static_cast<std::uint32_t>(coarse.next.size());
                    coarse.next.push_back(h);
                    coarse.weight.push_back(fine.weight[e]);
                } else {
                    coarse.weight[slot[h]] += fine.weight[e];
                }
            }
        }
        coarse.offset[g + 1] = static_cast<std::uint32_t>(coarse.next.size());
    }
    return coarse;
}

// A quadtree of the places of one level, each cell with its mass and the
// centre of that mass. A cell of at most kLeafNodes nodes (or as deep as
// kMaxDepth) is a leaf. The nodes are kept in the order of the leaves, with
// their places and masses, so that a leaf's nodes are one stretch of
// memory and the tree is built by partitioning that stretch in place.
class MassTree {
public:
    MassTree(const std::vector<Place>& at, const std::vector<double>& mass) {
        const std::size_t n = at.size();
        points_.resize(n);
        double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (std::size_t i = 0; i < n; ++i) {
            points_[i] = {at[i][0], at[i][1], mass[i], static_cast<std::uint32_t>(i)};
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], at[i][k]);
                hi[k] = std::max(hi[k], at[i][k]);
            }
        }
        const double side = std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-9});
        cells_.push_back(Cell{lo[0], lo[1], side, 0, 0, 0, 0, 0, 0, static_cast<std::uint32_t>(n), 0});
        for (std::size_t c = 0; c < cells_.size(); ++c) split(c);
        // Masses from the leaves up: every cell comes after its parent.
        for (std::size_t c = cells_.size(); c-- > 0;) {
            Cell& cell = cells_[c];
            double m = 0.0, x = 0.0, y = 0.0;
            if (cell.children == 0) {
                for (std::uint32_t k = cell.begin; k < cell.end; ++k) {
                    const Point& q = points_[k];
                    m += q.m;
                    x += q.m * q.x;
                    y += q.m * q.y;
                }
            } else {
                for (std::uint32_t k = cell.first; k < cell.first + cell.children; ++k) {
                    const Cell& child = cells_[k];
                    m += child.mass;
                    x += child.mass * child.mx;
                    y += child.mass * child.my;
                }
            }
            cell.mass = m;
            cell.mx = m > 0 ? x / m : cell.x0 + cell.side / 2;
            cell.my = m > 0 ? y / m : cell.y0 + cell.side / 2;
        }
    }

    [[nodiscard]] std::size_t size() const { return points_.size(); }
    // The node at position k of the leaves' order: nodes near one another
    // come in turn.
    [[nodiscard]] std::uint32_t node(std::size_t k) const { return points_[k].index; }

    // The push on node i (of mass mi at p) from every other node: mass
    // times mass over distance, away from each; a cell seen from more than
    // 1 / kOpening of its side away taken as one mass at its centre.
    [[nodiscard]] Place push(std::uint32_t i, const Place& p, double mi) const {
        double fx = 0.0, fy = 0.0;
        std::uint32_t stack[kStack];
        std::size_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Cell& cell = cells_[stack[--top]];
            if (cell.children == 0) {
                for (std::uint32_t k = cell.begin; k < cell.end; ++k) {
                    const Point& q = points_[k];
                    if (q.index == i) continue;
                    add(p[0] - q.x, p[1] - q.y, mi * q.m, i, q.index, fx, fy);
                }
                continue;
            }
            const double dx = p[0] - cell.mx, dy = p[1] - cell.my;
            const double d2 = dx * dx + dy * dy;
            const bool inside = p[0] >= cell.x0 && p[0] <= cell.x0 + cell.side && p[1] >= cell.y0 &&
                                p[1] <= cell.y0 + cell.side;
            if (!inside && cell.side * cell.side < kOpening * kOpening * d2) {
                fx += mi * cell.mass * dx / d2;
                fy += mi * cell.mass * dy / d2;
                continue;
            }
            for (std::uint32_t k = cell.first; k < cell.first + cell.children; ++k) stack[top++] = k;
        }
        return {fx, fy};
    }

private:
    struct Point {
        double x, y, m;
        std::uint32_t index;
    };
    struct Cell {
        double x0, y0, side;
        double mx, my, mass;
        std::uint32_t first, children;  // the children's cells, when split
        std::uint32_t begin, end;       // the nodes' range in points_
        int depth;
    };
    static constexpr std::uint32_t kLeafNodes = 8;
    static constexpr int kMaxDepth = 40;
    static constexpr double kOpening = 1.2;
    static constexpr std::size_t kStack = 4 * kMaxDepth + 8;

    // Two nodes on one place push apart along a direction of their numbers.
    static void add(double dx, double dy, double m, std::uint32_t i, std::uint32_t j, double& fx, double& fy) {
        double d2 = dx * dx + dy * dy;
        if (d2 < 1e-18) {
            const double angle = 2.399963229728653 * static_cast<double>((i + 1) * 7919U + j);
            dx = 1e-6 * std::cos(angle);
            dy = 1e-6 * std::sin(angle);
            d2 = 1e-12;
        }
        fx += m * dx / d2;
        fy += m * dy / d2;
    }

    void split(std::size_t c) {
        const Cell cell = cells_[c];
        if (cell.end - cell.begin <= kLeafNodes || cell.depth >= kMaxDepth) return;
        const double half = cell.side / 2, mx = cell.x0 + half, my = cell.y0 + half;
        Point* first = points_.data() + cell.begin;
        Point* last = points_.data() + cell.end;
        Point* right = std::partition(first, last, [&](const Point& q) { return q.x < mx; });
        Point* lower_left = std::partition(first, right, [&](const Point& q) { return q.y < my; });
        Point* lower_right = std::partition(right, last, [&](const Point& q) { return q.y < my; });
        const std::array<std::pair<Point*, Point*>, 4> ranges = {
            {{first, lower_left}, {lower_left, right}, {right, lower_right}, {lower_right, last}}};
        const std::array<std::array<double, 2>, 4> corners = {{{cell.x0, cell.y0}, {cell.x0, my}, {mx, cell.y0}, {mx, my}}};
        const auto first_child = static_cast<std::uint32_t>(cells_.size());
        std::uint32_t children = 0;
        for (int q = 0; q < 4; ++q) {
            if (ranges[q].first == ranges[q].second) continue;
            cells_.push_back(Cell{corners[q][0], corners[q][1], half, 0, 0, 0, 0, 0,
                                  static_cast<std::uint32_t>(ranges[q].first - points_.data()),
                                  static_cast<std::uint32_t>(ranges[q].second - points_.data()), cell.depth + 1});
            ++children;
        }
        cells_[c].first = first_child;
        cells_[c].children = children;
    }

    std::vector<Point> points_;
    std::vector<Cell> cells_;
};

// The strength of the push against the pull of the springs (Hu's C).
constexpr double kPush = 0.2;
// Cooling: the step shrinks by this factor after a step that did not lower
// the energy, and grows by it after five that did.
constexpr double kCooling = 0.9;
// The steps of the coarsest level and of each finer one, at most.
constexpr int kCoarsestSteps = 300;
constexpr int kLevelSteps = 30;
// A level is settled once its step is this small, in link lengths.
constexpr double kSettled = 0.02;

// Settles the places of one level: at most `steps` steps, the first of
// length `step`. `done` is called with the steps taken after each.
void settle(const Level& level, std::vector<Place>& at, int steps, double step,
            const std::function<void(int)>& done) {
    const std::size_t n = level.n;
    std::vector<Place> moved(n);
    std::vector<double> energy(n);
    double last_energy = INFINITY;
    int better = 0;
    for (int s = 0; s < steps; ++s) {
        const MassTree tree(at, level.mass);
        // The nodes in the tree's order, so that each block of them walks
        // one neighbourhood of the tree.
        parallel_blocks(n, 512, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const std::size_t i = tree.node(k);
                const Place& p = at[i];
                Place f = tree.push(static_cast<std::uint32_t>(i), p, level.mass[i]);
                f[0] *= kPush;
                f[1] *= kPush;
                for (std::uint32_t e = level.offset[i]; e < level.offset[i + 1]; ++e) {
                    const Place& q = at[level.next[e]];
                    const double dx = q[0] - p[0], dy = q[1] - p[1];
                    const double d = std::sqrt(dx * dx + dy * dy);
                    f[0] += level.weight[e] * d * dx;
                    f[1] += level.weight[e] * d * dy;
                }
                const double length = std::sqrt(f[0] * f[0] + f[1] * f[1]);
                energy[i] = length * length;
                moved[i] = length > 0 ? Place{p[0] + step * f[0] / length, p[1] + step * f[1] / length} : p;
            }
        });
        at.swap(moved);
        // Summed in the nodes' order, so that the step does not depend on
        // how the work was cut.
        const double total = std::accumulate(energy.begin(), energy.end(), 0.0);
        if (total < last_energy) {
            if (++better >= 5) {
                better = 0;
                step /= kCooling;
            }
        } else {
            better = 0;
            step *= kCooling;
        }
        last_energy = total;
        if (done) done(s + 1);
        if (step < kSettled) break;
    }
}

}  // namespace

std::vector<Place> multilevel_places(std::size_t nodes, const std::vector<std::uint32_t>& ends, std::uint64_t seed,
                                     const std::function<void(double)>& progress) {
    if (nodes == 0) return {};
    Random random(seed);
    std::vector<Level> levels;
    levels.push_back(finest_level(nodes, ends));
    constexpr std::size_t kCoarsest = 40;
    while (levels.back().n > kCoarsest && levels.size() < 64) {
        Level coarse = coarser_level(levels.back(), random);
        // Coarsening that hardly shrinks the network (a clique's last
        // nodes) stops.
        const bool stalled = static_cast<double>(coarse.n) > 0.95 * static_cast<double>(levels.back().n);
        if (stalled) {
            levels.back().group.clear();
            break;
        }
        levels.push_back(std::move(coarse));
    }
    // The work of each level, in node steps, for the share said.
    double total = 0.0;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        total += static_cast<double>(levels[l].n) * (l + 1 == levels.size() ? kCoarsestSteps : kLevelSteps);
    }
    double before = 0.0;
    const auto said = [&](const Level& level) {
        return [&, n = static_cast<double>(level.n)](int steps) {
            if (progress) progress(std::min(1.0, (before + n * steps) / total));
        };
    };
    // The coarsest level from places in a square as wide as its mass needs.
    const Level& coarsest = levels.back();
    double mass = 0.0;
    for (const double m : coarsest.mass) mass += m;
    const double side = std::sqrt(mass);
    std::vector<Place> at(coarsest.n);
    for (Place& p : at) p = {side * random.uniform(), side * random.uniform()};
    settle(coarsest, at, kCoarsestSteps, side / 4, said(coarsest));
    before += static_cast<double>(coarsest.n) * kCoarsestSteps;
    for (std::size_t l = levels.size() - 1; l-- > 0;) {
        const Level& level = levels[l];
        // Each node starts at its group's place, a little apart from the
        // others of its group.
        std::vector<Place> fine(level.n);
        for (std::size_t u = 0; u < level.n; ++u) {
            const Place& g = at[level.group[u]];
            const double angle = 2 * M_PI * random.uniform();
            const double r = 0.1 * std::sqrt(level.mass[u]);
            fine[u] = {g[0] + r * std::cos(angle), g[1] + r * std::sin(angle)};
        }
        at.swap(fine);
        settle(level, at, kLevelSteps, 1.0, said(level));
        before += static_cast<double>(level.n) * kLevelSteps;
    }
    return at;
}

}  // namespace vexo::builder::detail
