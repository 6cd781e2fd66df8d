// The labels of a column's rows, each distinct cell labelled once, and
// the ranks of labels in their order: the rows of a figure that groups
// them by label are grouped by their ranks, with no key built per row
// (header only).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "vexo/core/table.hpp"

namespace vexo::builder::construction {

// The labels of a column's rows as `resolve` gives them for a column,
// each distinct cell resolved once: the code of each row and the label of
// each code. A label follows from the cell alone (and from the set of the
// column's cells, which the distinct cells keep), so every row of a code
// has its label. 0.0 and -0.0, one value to the factorisation, are two
// cells here; a column of objects, whose equal values may be written
// differently, is resolved row by row.
template <class Label, class Resolve>
std::pair<std::vector<std::uint32_t>, std::vector<Label>> labels_by_cell(const Column& column, Resolve&& resolve) {
    if (column.type() == ColumnType::Object) {
        std::vector<std::uint32_t> codes(column.size());
        std::iota(codes.begin(), codes.end(), std::uint32_t{0});
        return {std::move(codes), resolve(column)};
    }
    Factorized cells = column.factorize();
    if (column.type() == ColumnType::Float64) {
        const std::span<const double> values = column.float64_values();
        std::optional<std::uint32_t> other_zero;
        for (std::size_t row = 0; row < values.size(); ++row) {
            const std::uint32_t code = cells.codes[row];
            const double first = values[cells.first_rows[code]];
            if (values[row] != 0.0 || std::signbit(values[row]) == std::signbit(first)) continue;
            if (!other_zero) {
                other_zero = static_cast<std::uint32_t>(cells.first_rows.size());
                cells.first_rows.push_back(row);
            }
            cells.codes[row] = *other_zero;
        }
    }
    return {std::move(cells.codes), resolve(column.take(cells.first_rows))};
}

// No rank: a code without a label.
inline constexpr std::uint32_t kNoRank = std::numeric_limits<std::uint32_t>::max();

// The ranks of `count` codes in the order `less` puts them (codes that
// neither precedes one rank), kNoRank for a code `skip` leaves out, and
// the first code of each rank.
template <class Skip, class Less>
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> code_ranks(std::size_t count, Skip&& skip,
                                                                             Less&& less) {
    std::vector<std::uint32_t> order;
    for (std::uint32_t c = 0; c < count; ++c) {
        if (!skip(c)) order.push_back(c);
    }
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<std::uint32_t> rank(count, kNoRank);
    std::vector<std::uint32_t> code_of_rank;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || less(order[k - 1], order[k])) code_of_rank.push_back(order[k]);
        rank[order[k]] = static_cast<std::uint32_t>(code_of_rank.size() - 1);
    }
    return {std::move(rank), std::move(code_of_rank)};
}

// The ranks of labels in ascending order of their texts (equal texts one
// rank), kNoRank for a label without a text (`text_of_label` gives
// nullptr), and the first code of each rank.
template <class Label, class TextOf>
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> label_ranks(const std::vector<Label>& labels,
                                                                              TextOf&& text_of_label) {
    return code_ranks(
        labels.size(), [&](std::uint32_t c) { return text_of_label(labels[c]) == nullptr; },
        [&](std::uint32_t a, std::uint32_t b) { return *text_of_label(labels[a]) < *text_of_label(labels[b]); });
}

}  // namespace vexo::builder::construction
