// Partition insights: the largest and smallest leaf with their shares of
// the leaf total, and the depth of the hierarchy. They read the frame's
// columns directly (no synthetic root); the rows of one label are one
// unit, as the figure draws them.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/builder/construction/nestglyph/nestglyph_internal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"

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
    const bool numbers = vf.y.type() == ColumnType::Float64 || vf.y.type() == ColumnType::Int64;
    std::optional<NumericView> y_numbers;
    if (numbers) y_numbers.emplace(vf.y);
    const auto y_of = [&](std::size_t i) {
        if (numbers) return (*y_numbers)[i];
        const Json cell = vf.y.cell(i);
        const std::optional<double> number = internal::value_number(cell);
        if (!number && !cell.is_null()) {
            throw ValueError("this text is not a number: " + quoted_text(text_of(cell)));
        }
        return number.value_or(std::nan(""));
    };

    // Each row's label, made once per distinct x cell; the rows of one
    // label are one unit, as the figure draws them, sized by the sum of
    // their sizes (a unit of one row by its own, NaN without any).
    // The labels are made side by side, then each moved into place once
    // and looked up there (the list has room for all, so none moves again).
    const Factorized cells = vf.x.factorize();
    const std::size_t n_cells = cells.first_rows.size();
    std::vector<std::string> cell_labels(n_cells);
    parallel_blocks(n_cells, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) cell_labels[c] = row_label(vf.x, cells.first_rows[c], vf.xDiscreteLabels);
    });
    const std::vector<std::uint64_t> cell_hash = internal::text_hashes(cell_labels);
    std::vector<std::string> labels;
    std::vector<std::uint64_t> label_hash;
    std::vector<std::size_t> unit_of_cell(n_cells);
    labels.reserve(n_cells);
    internal::IdIndex unit_of_label(n_cells);
    for (std::size_t c = 0; c < n_cells; ++c) {
        const std::size_t known = unit_of_label.find(cell_labels[c], cell_hash[c]);
        if (known != internal::IdIndex::npos) {
            unit_of_cell[c] = known;
            continue;
        }
        unit_of_cell[c] = labels.size();
        labels.push_back(std::move(cell_labels[c]));
        label_hash.push_back(cell_hash[c]);
        unit_of_label.insert(labels.back(), cell_hash[c], unit_of_cell[c]);
    }
    const auto unit_of_row = [&](std::size_t i) { return unit_of_cell[cells.codes[i]]; };
    std::vector<double> y(labels.size(), std::nan(""));
    std::vector<std::size_t> rows_of(labels.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t u = unit_of_row(i);
        const double v = y_of(i);
        if (rows_of[u]++ == 0 || std::isnan(y[u])) {
            y[u] = v;
        } else if (!std::isnan(v)) {
            y[u] += v;
        }
    }
    std::vector<std::size_t> units;  // the units of the first n rows, in order of their first rows
    for (std::size_t u = 0; u < labels.size(); ++u) {
        if (rows_of[u] > 0) units.push_back(u);
    }

    // Each row's parent text, made once per distinct cell of the column.
    std::vector<std::string> parent_texts;
    std::vector<std::uint32_t> parent_codes;
    if (const Column* column = vf.extra_column("parent")) {
        Factorized parent_cells = column->factorize();
        for (const std::size_t row : parent_cells.first_rows) {
            parent_texts.push_back(internal::parent_text(column->cell(row)));
        }
        parent_codes = std::move(parent_cells.codes);
        if (parent_codes.size() > n) parent_codes.resize(n);
    }
    // The texts that name a parent: each distinct cell of the column once.
    const std::vector<std::uint64_t> parent_hash = internal::text_hashes(parent_texts);
    std::vector<std::uint8_t> named(parent_texts.size(), 0);
    for (const std::uint32_t code : parent_codes) named[code] = 1;
    internal::IdIndex parent_set(parent_texts.size());
    for (std::size_t code = 0; code < parent_texts.size(); ++code) {
        if (named[code] != 0 && !parent_texts[code].empty()) parent_set.insert(parent_texts[code], parent_hash[code], code);
    }

    std::vector<std::size_t> leaves;
    for (const std::size_t u : units) {
        if (parent_set.find(labels[u], label_hash[u]) == internal::IdIndex::npos) leaves.push_back(u);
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
            out.push_back(leaf_record("largest_leaf", labels[*largest], y[*largest], leaf_total));
            if (leaves.size() >= 2) {
                out.push_back(leaf_record("smallest_leaf", labels[*smallest], y[*smallest], leaf_total));
            }
        }
    }

    if (parent_codes.size() < n) return out;
    // Each label with a parent, numbered, and its parent's number (NONE for
    // a parent text that is no such label: the walk up ends there).
    constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    internal::IdIndex number_of(labels.size());
    std::vector<std::uint32_t> parent_of_label;  // the parent cell's code
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t u = unit_of_row(i);
        const std::uint32_t parent = parent_codes[i];
        if (labels[u].empty() || parent_texts[parent].empty()) continue;
        const std::size_t at = number_of.insert(labels[u], label_hash[u], parent_of_label.size());
        if (at == parent_of_label.size()) {
            parent_of_label.push_back(parent);
        } else {
            parent_of_label[at] = parent;  // a later row of a label wins
        }
    }
    const std::size_t labelled = parent_of_label.size();
    std::vector<std::size_t> up(labelled, NONE);
    for (std::size_t k = 0; k < labelled; ++k) {
        const std::uint32_t parent = parent_of_label[k];
        const std::size_t found = number_of.find(parent_texts[parent], parent_hash[parent]);
        if (found != internal::IdIndex::npos) up[k] = found;
    }
    // The depth of a label: how many labels the walk up from it passes,
    // each once, before it reaches a label without a parent or one it has
    // passed. Along a chain that is one more than the parent's; on a circle
    // it is the circle's length, and one more per step of a path into it.
    // Each label is walked once: linear in the rows, whatever the depth.
    constexpr std::size_t UNSEEN = NONE;
    constexpr std::size_t ON_PATH = NONE - 1;
    std::vector<std::size_t> depth(labelled, UNSEEN);
    std::vector<std::size_t> path;
    std::vector<std::size_t> place(labelled, 0);  // a label's index in `path` while on it
    for (std::size_t start = 0; start < labelled; ++start) {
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
    for (std::size_t k = 0; k < labelled; ++k) max_depth = std::max(max_depth, static_cast<std::int64_t>(depth[k]));
    if (max_depth > 0) out.push_back({{"type", "tree_depth"}, {"max_depth", max_depth}});
    return out;
}

}  // namespace vexo::builder::construction::nestglyph
