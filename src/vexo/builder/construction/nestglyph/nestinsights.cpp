// Partition insights: the largest and smallest leaf with their shares of
// the leaf total, and the depth of the hierarchy. They read the frame's
// columns directly (no synthetic root).
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/builder/construction/nestglyph/nestglyph_internal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::nestglyph {

namespace {

// A row's label: its x value read as a category code (rounded half to
// even), else the value's text form. A value with no whole-number code
// (null, a text that is no number, NaN, an infinity) keeps its text.
std::string row_label(const Column& x, std::size_t row, const std::vector<std::string>& disc_labels) {
    const std::optional<double> number = internal::value_number(x.cell(row));
    if (number && std::isfinite(*number)) {
        const double code = round_half_even(*number);
        if (code >= 0 && code < static_cast<double>(disc_labels.size())) {
            return disc_labels[static_cast<std::size_t>(code)];
        }
    }
    return x.text(row);
}

Json leaf_record(const char* type, const std::string& label, double value, double total) {
    return {{"type", type}, {"label", label}, {"value", round_to(value, 2)}, {"pct", round_to(value / total * 100, 1)}};
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/, const models::Mark* /*mark*/) {
    Json out = Json::array();
    if (vf.x.size() == 0 || vf.y.size() == 0) return out;
    const std::size_t n = std::min(vf.x.size(), vf.y.size());
    // Sizes: numbers, or texts that read as numbers; a missing size is NaN.
    std::vector<double> y;
    y.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Json cell = vf.y.cell(i);
        const std::optional<double> number = internal::value_number(cell);
        if (!number && !cell.is_null()) {
            throw ValueError("this text is not a number: " + quoted_text(text_of(cell)));
        }
        y.push_back(number.value_or(std::nan("")));
    }

    std::vector<std::string> row_labels;
    row_labels.reserve(n);
    for (std::size_t i = 0; i < n; ++i) row_labels.push_back(row_label(vf.x, i, vf.xDiscreteLabels));

    std::vector<std::string> parents;
    if (const Column* column = vf.extra_column("parent")) {
        for (std::size_t i = 0; i < column->size() && i < n; ++i) {
            parents.push_back(internal::parent_text(column->cell(i)));
        }
    }
    vexo::KeyedSet<std::string> parent_set;
    for (const std::string& parent : parents) {
        if (!parent.empty()) parent_set.insert(parent);
    }

    std::vector<std::size_t> leaves;
    for (std::size_t i = 0; i < n; ++i) {
        if (!parent_set.contains(row_labels[i])) leaves.push_back(i);
    }
    double leaf_total = 0.0;
    for (std::size_t i : leaves) {
        if (std::isfinite(y[i])) leaf_total += y[i];
    }
    if (!leaves.empty() && leaf_total > 0) {
        // First largest / smallest, NaN left aside.
        std::optional<std::size_t> largest;
        std::optional<std::size_t> smallest;
        for (std::size_t i : leaves) {
            if (std::isnan(y[i])) continue;
            if (!largest || y[i] > y[*largest]) largest = i;
            if (!smallest || y[i] < y[*smallest]) smallest = i;
        }
        if (largest) {
            out.push_back(leaf_record("largest_leaf", row_labels[*largest], y[*largest], leaf_total));
            if (leaves.size() >= 2) {
                out.push_back(leaf_record("smallest_leaf", row_labels[*smallest], y[*smallest], leaf_total));
            }
        }
    }

    if (parents.size() < n) return out;
    // Each label with a parent, numbered, and its parent's number (NONE for
    // a parent text that is no such label: the walk up ends there).
    constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    vexo::KeyedMap<std::string, std::size_t> number_of;
    std::vector<const std::string*> parent_of_label;
    for (std::size_t i = 0; i < n; ++i) {
        if (row_labels[i].empty() || parents[i].empty()) continue;
        const auto [at, added] = number_of.emplace(row_labels[i], parent_of_label.size());
        if (added) {
            parent_of_label.push_back(&parents[i]);
        } else {
            parent_of_label[at->second] = &parents[i];  // a later row of a label wins
        }
    }
    const std::size_t labels = parent_of_label.size();
    std::vector<std::size_t> up(labels, NONE);
    for (std::size_t k = 0; k < labels; ++k) {
        const auto parent = number_of.find(*parent_of_label[k]);
        if (parent != number_of.end()) up[k] = parent->second;
    }
    // The depth of a label: how many labels the walk up from it passes,
    // each once, before it reaches a label without a parent or one it has
    // passed. Along a chain that is one more than the parent's; on a circle
    // it is the circle's length, and one more per step of a path into it.
    // Each label is walked once: linear in the rows, whatever the depth.
    constexpr std::size_t UNSEEN = NONE;
    constexpr std::size_t ON_PATH = NONE - 1;
    std::vector<std::size_t> depth(labels, UNSEEN);
    std::vector<std::size_t> path;
    std::vector<std::size_t> place(labels, 0);  // a label's index in `path` while on it
    for (std::size_t start = 0; start < labels; ++start) {
        if (depth[start] != UNSEEN) continue;
        path.clear();
        std::size_t current = start;
        while (current != NONE && depth[current] == UNSEEN) {
            depth[current] = ON_PATH;
            place[current] = path.size();
            path.push_back(current);
            current = up[current];
        }
        std::size_t below = 0;  // the depth the path's last label builds on
        std::size_t chain_end = path.size();
        if (current != NONE && depth[current] == ON_PATH) {
            // The path ran into itself: the labels from there on are a circle.
            const std::size_t circle = path.size() - place[current];
            for (std::size_t p = place[current]; p < path.size(); ++p) depth[path[p]] = circle;
            below = circle;
            chain_end = place[current];
        } else if (current != NONE) {
            below = depth[current];
        }
        for (std::size_t p = chain_end; p-- > 0;) depth[path[p]] = ++below;
    }
    std::int64_t max_depth = 0;
    for (std::size_t k = 0; k < labels; ++k) max_depth = std::max(max_depth, static_cast<std::int64_t>(depth[k]));
    if (max_depth > 0) out.push_back({{"type", "tree_depth"}, {"max_depth", max_depth}});
    return out;
}

}  // namespace vexo::builder::construction::nestglyph
