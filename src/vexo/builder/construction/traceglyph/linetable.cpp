// The prepared line table of the 2D chart and the point lists of its
// series.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>

#include "vexo/builder/construction/cell_labels.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/keyed_hash.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::traceglyph {

namespace {

// Keys order numbers before texts; numbers by value, texts by code point
// (byte order of UTF-8).
bool key_less(const Json& a, const Json& b) {
    const bool a_text = a.is_string();
    const bool b_text = b.is_string();
    // When the kinds differ, b being a text means a is a number, which comes first.
    if (a_text != b_text) return b_text;
    if (a_text) return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
    // Integers are compared as integers because doubles merge neighbours above 2^53:
    // 9007199254740992 and 9007199254740993 would count as equal.
    if (a.is_number_integer() && b.is_number_integer()) return a.get<std::int64_t>() < b.get<std::int64_t>();
    return a.get<double>() < b.get<double>();
}

// Callers filter with this before they order by key_less. A NaN compares false with everything and
// would break the strict ordering that sorting and binary search need.
bool missing_key(const Json& key) {
    return key.is_null() || (key.is_number_float() && std::isnan(key.get<double>()));
}

// Sum and count of the non-missing values of one column in one group.
struct Mean {
    // Means are built in one pass by adding rows as they come. Missing values raise neither sum
    // nor count: {2, NaN, 4} gives 3, not 2.
    double sum = 0.0;
    std::size_t count = 0;
    void add(double v) {
        if (std::isnan(v)) return;
        sum += v;
        ++count;
    }
    // A group with no values yields NaN, which _jsonify later writes as null.
    [[nodiscard]] double value() const { return count == 0 ? std::nan("") : sum / static_cast<double>(count); }
};

// Nanoseconds to milliseconds, half to even, in integers.
std::int64_t ns_to_ms(std::int64_t ns) {
    std::int64_t q = ns / NS_TO_MS;
    std::int64_t r = ns % NS_TO_MS;
    // C++ division truncates toward zero. For times before 1970 the remainder is negative, so it
    // is shifted up and the quotient lowered, which gives floor division and lets one rounding
    // rule serve both signs.
    if (r < 0) {
        r += NS_TO_MS;
        --q;
    }
    // An exact half moves to the even neighbour: 1500000 ns gives 2 and 2500000 ns also gives 2.
    // For -1500000 ns the floor step leaves q = -2 with half a millisecond over, and -2 stays
    // because it is even.
    if (2 * r > NS_TO_MS || (2 * r == NS_TO_MS && (q % 2 != 0))) ++q;
    return q;
}

// Numbers are read as nanoseconds and texts are parsed; whatever can't be read as a date becomes
// null, which missing_key then treats as a missing x.
Json cell_ms(const Json& cell) {
    if (cell.is_number_integer()) return ns_to_ms(cell.get<std::int64_t>());
    if (cell.is_number_float()) {
        const double v = cell.get<double>();
        // 2^63 as a double; beyond it there is no date.
        if (!std::isfinite(v) || std::fabs(v) >= 9.2233720368547758e18) return nullptr;
        return ns_to_ms(static_cast<std::int64_t>(std::trunc(v)));
    }
    if (cell.is_string()) {
        const std::optional<std::int64_t> ns = to_nanoseconds(cell);
        return ns ? Json(ns_to_ms(*ns)) : Json(nullptr);
    }
    return nullptr;
}

// The label of a code: labels[code] in range, else the code's text; the
// cell's text when it is no whole number.
template <class Lookup>
std::string code_label(const Column& column, std::size_t row, const Lookup& lookup) {
    const Json cell = column.cell(row);
    std::int64_t idx = 0;
    // whole_number signals an unusable cell by throwing, and both of those errors fall back to the
    // cell's own text. Other exceptions pass through to the caller, as XResolver expects for
    // infinite codes.
    try {
        idx = whole_number(cell);
    } catch (const TypeError&) {
        return column.text(row);
    } catch (const ValueError&) {
        return column.text(row);
    }
    // A code without a label stays visible as its number: code 7 on an axis with three labels
    // reads "7".
    return lookup(idx).value_or(format_int(idx));
}

bool numeric_column(const Column& column) {
    switch (column.type()) {
        case ColumnType::Float64:
        case ColumnType::Int64:
        case ColumnType::Bool:
            return true;
        case ColumnType::Object:
            // An object column qualifies when its cells are numbers or null, so a single text
            // disqualifies it, while an empty or all-null column passes.
            for (const Json& cell : column.object_values()) {
                if (!cell.is_null() && !cell.is_number()) return false;
            }
            return true;
        default:
            return false;
    }
}

// The pointer is dereferenced unchecked, so the caller must have established that the column
// exists. The length check lets later code index the band by the frame's row numbers.
std::vector<double> band_values(const Column* column, std::size_t rows) {
    std::vector<double> values = column->to_numeric();
    if (values.size() != rows) {
        throw ValueError("the band has " + std::to_string(values.size()) + " values for " + std::to_string(rows) + " rows");
    }
    return values;
}

}  // namespace

namespace {

// The x value of one row as the line draws it: a discrete axis's label, a
// date in milliseconds, else the cell itself.
class XResolver {
public:
    // Keeps a reference to the column, which must outlive the resolver. The column is passed apart
    // from the frame so that other x columns, such as gap_x, resolve under the same axis rules.
    XResolver(const VizFrame& frame, const Column& x)
        : x_(x), discrete_(frame.is_discrete("x")), dates_(frame.xDataType == "DATETIME") {
        if (discrete_) labels_ = frame.axis_labels("x").value_or(std::vector<std::string>{});
    }

    Json operator()(std::size_t row) const {
        // The discrete test comes first, so a date axis that is also discrete gives labels and not
        // milliseconds.
        if (discrete_) {
            const auto lookup = [&](std::int64_t idx) -> std::optional<std::string> {
                // Both ends are checked because a code comes from the data and may be negative or
                // beyond the labels; an axis without labels sends every code to the number
                // fallback.
                if (idx >= 0 && idx < static_cast<std::int64_t>(labels_.size())) return labels_[idx];
                return std::nullopt;
            };
            // An infinite code reads as its text ("inf").
            try {
                return code_label(x_, row, lookup);
            } catch (const OverflowError&) {
                return x_.text(row);
            }
        }
        return dates_ ? cell_ms(x_.cell(row)) : x_.cell(row);
    }

private:
    const Column& x_;
    bool discrete_;
    bool dates_;
    std::vector<std::string> labels_;
};

// The colour label of one row: the frame's label of its code.
class ColorLabeller {
public:
    // Holds a reference to the column, so it must not outlive it. A code the frame has no label
    // for becomes its number through code_label.
    ColorLabeller(const VizFrame& frame, const Column& color) : color_(color), lookup_(frame) {}

    std::string operator()(std::size_t row) const {
        return code_label(color_, row, [&](std::int64_t idx) -> std::optional<std::string> {
            const std::string* label = lookup_.at(idx);
            return label == nullptr ? std::nullopt : std::optional<std::string>(*label);
        });
    }

private:
    const Column& color_;
    ColorLabelLookup lookup_;
};

}  // namespace

// Returns one entry per row, missing values included, so that positions in the result still match
// row numbers.
std::vector<Json> _resolve_x_values(const VizFrame& frame, const Column& x) {
    const XResolver resolve(frame, x);
    std::vector<Json> out;
    out.reserve(x.size());
    for (std::size_t row = 0; row < x.size(); ++row) out.push_back(resolve(row));
    return out;
}

std::vector<std::string> _resolve_color_labels(const VizFrame& frame, const Column& color_series) {
    const ColorLabeller label(frame, color_series);
    std::vector<std::string> out;
    out.reserve(color_series.size());
    for (std::size_t row = 0; row < color_series.size(); ++row) out.push_back(label(row));
    return out;
}

// Copies the given rows in the given order; a repeated index repeats its row. Indices aren't
// checked and must lie below the number of rows.
LineTable LineTable::take(const std::vector<std::size_t>& rows) const {
    LineTable out;
    const auto pick = [&](const auto& source, auto& target) {
        if (!source) return;
        // The column is created before any row is copied, so an empty selection still shows which
        // optional columns the table has.
        target.emplace();
        for (const std::size_t r : rows) target->push_back((*source)[r]);
    };
    for (const std::size_t r : rows) {
        out.x.push_back(x[r]);
        out.y.push_back(y[r]);
    }
    pick(color_label, out.color_label);
    pick(color, out.color);
    pick(size, out.size);
    pick(upper_y, out.upper_y);
    pick(lower_y, out.lower_y);
    return out;
}

// Reduces the frame to one row per distinct x, or per x and colour label, with the other values
// averaged. It validates lengths, picks a grouping path, fills Sums per group, and at the end
// turns them into columns. Both paths must leave the groups ordered by x and then label, since the
// output loop takes them as they come.
PreparedLine _prepare_line_df(const VizFrame& frame) {
    const std::size_t n = frame.x.size();
    const bool with_size = frame.size.size() > 0;
    // y and colour must match x row for row. Size may be empty, which means there is none, and is
    // therefore checked separately.
    for (const Column* column : {&frame.y, &frame.color}) {
        if (column->size() != n) throw ValueError("the value lists of the frame differ in length");
    }
    if (with_size && frame.size.size() != n) throw ValueError("the value lists of the frame differ in length");

    const Column* upper = frame.extra_column("upper_y");
    const Column* lower = frame.extra_column("lower_y");
    // A band needs both bounds; with one missing or empty the table carries neither.
    const bool has_bands = upper != nullptr && lower != nullptr && upper->size() > 0 && lower->size() > 0;
    std::vector<double> upper_values;
    std::vector<double> lower_values;
    if (has_bands) {
        upper_values = band_values(upper, n);
        lower_values = band_values(lower, n);
    }

    const bool color_groups = !frame.colorTitle.empty() && frame.colorTitle != "EMPTY" && frame.useDiscreteColor;
    // Colour is either a grouping key or a value to average, never both; a colour that is not
    // numeric and not grouped is dropped from the table.
    const bool color_mean = !color_groups && numeric_column(frame.color);
    const std::vector<double> y = frame.y.to_numeric();
    const std::vector<double> color = color_mean ? frame.color.to_numeric() : std::vector<double>{};
    const std::vector<double> size = with_size ? frame.size.to_numeric() : std::vector<double>{};

    // The rows are grouped by (x, colour label), in the order of x (by
    // key_less) and then of the label. A row's x and label follow from its
    // cell alone: each distinct cell is resolved once, the resolved values
    // ranked (equivalent ones sharing a rank), and every row takes the
    // ranks of its cells. A group's x and label are those of its first row.
    const XResolver resolve_x(frame, frame.x);
    // The running state of one group. first_row supplies its x and label at the end; order is the
    // combined rank that sorts the groups and is filled in the ranking path alone.
    struct Sums {
        Mean y, color, size, upper, lower;
        std::size_t rows = 0;
        std::size_t first_row = 0;
        std::uint64_t order = 0;
    };
    std::vector<Sums> groups;
    // With colour groups, each row's code of its label and the labels.
    std::vector<std::uint32_t> label_codes;
    std::vector<std::string> label_values;
    // Shared by both grouping paths. The row is counted even when its y is missing, so rows can
    // exceed the count behind a mean.
    const auto add_row = [&](Sums& sums, std::size_t row) {
        ++sums.rows;
        sums.y.add(y[row]);
        if (color_mean) sums.color.add(color[row]);
        if (with_size) sums.size.add(size[row]);
        if (has_bands) {
            sums.upper.add(upper_values[row]);
            sums.lower.add(lower_values[row]);
        }
    };
    // A line over numbers or dates without colour groups: the rows are
    // grouped by their x value itself (a date's milliseconds), in a pass
    // over the rows when they come in order of x (a time series), else
    // after a stable sort of them; the groups, their first rows and their
    // sums are those of the ranks below, without a value made per row.
    const ColumnType x_type = frame.x.type();
    const bool x_dates = frame.xDataType == "DATETIME";
    const bool whole = x_type == ColumnType::Datetime || x_type == ColumnType::Int64;
    // The short path needs x values that compare directly as stored. Dates held as floats, texts
    // or objects go through the ranks, where cell_ms converts them cell by cell.
    const bool numbers_only =
        !color_groups && !frame.is_discrete("x") && (x_dates ? whole : whole || x_type == ColumnType::Float64);
    if (numbers_only) {
        const auto group_by = [&](const auto& key_of) {
            std::vector<std::uint32_t> order;
            order.reserve(n);
            for (std::size_t row = 0; row < n; ++row) {
                // Rows without x are left out of the order, just as kNoRank leaves them out of the
                // ranking path.
                if (!frame.x.is_missing(row)) order.push_back(static_cast<std::uint32_t>(row));
            }
            const auto before = [&](std::uint32_t a, std::uint32_t b) { return key_of(a) < key_of(b); };
            // The sort must be stable: rows of equal x then stay in row order, so the group's
            // first row is its earliest one and the sums add up in the same sequence as in the
            // other path.
            if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
            for (std::size_t k = 0; k < order.size(); ++k) {
                const std::uint32_t row = order[k];
                // In sorted order a key is either equal to the one before or greater, so a strict
                // increase marks a new group: x {1, 1, 2} opens groups at k = 0 and k = 2.
                if (k == 0 || key_of(order[k - 1]) < key_of(row)) {
                    Sums& opened = groups.emplace_back();
                    opened.first_row = row;
                }
                add_row(groups.back(), row);
            }
        };
        if (x_type == ColumnType::Float64) {
            const std::span<const double> xs = frame.x.float64_values();
            group_by([&](std::uint32_t row) { return xs[row]; });
        } else if (!x_dates) {
            const std::span<const std::int64_t> xs = frame.x.int64_values();
            group_by([&](std::uint32_t row) { return xs[row]; });
        } else {
            // Dates (nanoseconds) by their milliseconds, as the line draws them.
            const std::span<const std::int64_t> xs = frame.x.int64_values();
            // Grouping happens after rounding, so dates that would be drawn at the same place
            // become one point: 1000100 ns and 1000200 ns both fall on millisecond 1.
            std::vector<std::int64_t> ms(n);
            for (std::size_t row = 0; row < n; ++row) ms[row] = ns_to_ms(xs[row]);
            group_by([&](std::uint32_t row) { return ms[row]; });
        }
    } else {
        const Factorized x_cells = frame.x.factorize();
        std::vector<Json> x_values;
        x_values.reserve(x_cells.first_rows.size());
        for (const std::size_t row : x_cells.first_rows) x_values.push_back(resolve_x(row));
        // x_rank goes from a cell's code to its rank, with kNoRank for missing x. Distinct cells
        // may share a rank when they resolve to equal values, such as two dates within one
        // millisecond.
        const auto [x_rank, x_code_of_rank] = code_ranks(
            x_values.size(), [&](std::uint32_t c) { return missing_key(x_values[c]); },
            [&](std::uint32_t a, std::uint32_t b) { return key_less(x_values[a], x_values[b]); });
        const auto x_ranks = static_cast<std::uint32_t>(x_code_of_rank.size());
        std::vector<std::uint32_t> label_rank;
        // Stays 1 without colour groups, so the combined key below reduces to the rank of x.
        std::uint32_t label_count = 1;  // ranks of labels
        if (color_groups) {
            const ColorLabeller label(frame, frame.color);
            Factorized cells = frame.color.factorize();
            label_values.reserve(cells.first_rows.size());
            for (const std::size_t row : cells.first_rows) label_values.push_back(label(row));
            std::vector<std::uint32_t> label_code_of_rank;
            std::tie(label_rank, label_code_of_rank) =
                label_ranks(label_values, [](const std::string& label) { return &label; });
            label_count = static_cast<std::uint32_t>(label_code_of_rank.size());
            // Moved out of this block because the output loop looks up each group's label through
            // its first row.
            label_codes = std::move(cells.codes);
        }

        // The group of a pair of ranks: by their place in a table where the
        // pairs are few against the rows, else by a keyed index.
        const std::uint64_t pairs = static_cast<std::uint64_t>(x_ranks) * label_count;
        // The table may hold at most 2n + 1024 slots, which bounds its memory by the row count.
        // With n = 1000 the limit is 3024: 500 x values and 4 labels (2000 pairs) use the table,
        // 1000 x values and 100 labels (100000 pairs) use the map.
        const bool dense = pairs <= 2 * static_cast<std::uint64_t>(n) + 1024;
        std::vector<std::uint32_t> dense_group(dense ? static_cast<std::size_t>(pairs) : 0, kNoRank);
        vexo::KeyedMap<std::uint64_t, std::uint32_t> sparse_group;
        for (std::size_t row = 0; row < n; ++row) {
            const std::uint32_t xr = x_rank[x_cells.codes[row]];
            if (xr == kNoRank) continue;
            const std::uint32_t lr = color_groups ? label_rank[label_codes[row]] : 0;
            // Numbers the pairs so that sorting by key sorts by x first and label second. With 3
            // labels, x rank 2 and label rank 1 give 2 * 3 + 1 = 7, before every key of x rank 3,
            // which start at 9.
            const std::uint64_t key = static_cast<std::uint64_t>(xr) * label_count + lr;
            std::uint32_t& slot = dense ? dense_group[static_cast<std::size_t>(key)]
                                        : sparse_group.try_emplace(key, kNoRank).first->second;
            // kNoRank doubles as the mark of an unused slot, in the table and in the map alike;
            // otherwise the slot holds an index into groups.
            if (slot == kNoRank) {
                slot = static_cast<std::uint32_t>(groups.size());
                Sums& opened = groups.emplace_back();
                opened.first_row = row;
                opened.order = key;
            }
            // Taken after the possible emplace_back above, which may move the groups in memory and
            // invalidate earlier references.
            Sums& sums = groups[slot];
            add_row(sums, row);
        }
        // Groups were opened in row order and need sorting here; their keys are distinct, so
        // stability doesn't matter. The short path already produced them in order of x.
        std::sort(groups.begin(), groups.end(), [](const Sums& a, const Sums& b) { return a.order < b.order; });
    }

    PreparedLine out;
    LineTable& table = out.table;
    if (color_groups) table.color_label.emplace();
    if (color_mean) table.color.emplace();
    if (with_size) table.size.emplace();
    if (has_bands) {
        table.upper_y.emplace();
        table.lower_y.emplace();
    }
    for (const Sums& sums : groups) {
        // Reports how much was merged: groups of 1, 3 and 2 rows add up to 5 averaged rows in 2
        // averaged points.
        if (sums.rows > 1) {
            out.averaged_rows += sums.rows;
            ++out.averaged_points;
        }
        table.x.push_back(resolve_x(sums.first_row));
        if (color_groups) table.color_label->push_back(label_values[label_codes[sums.first_row]]);
        table.y.push_back(sums.y.value());
        if (color_mean) table.color->push_back(sums.color.value());
        if (with_size) table.size->push_back(sums.size.value());
        if (has_bands) {
            table.upper_y->push_back(sums.upper.value());
            table.lower_y->push_back(sums.lower.value());
        }
    }
    out.has_bands = has_bands;
    return out;
}

// Reads the places where a line must be interrupted, sorted by x as _with_breaks requires. A
// discrete axis yields none, since its x values are labels and not positions on a scale.
std::vector<LineGap> _line_gaps(const VizFrame& frame) {
    std::vector<LineGap> out;
    const Column* x = frame.extra_column("gap_x");
    if (x == nullptr || frame.is_discrete("x")) return out;
    const Column* color = frame.extra_column("gap_color");
    const std::vector<Json> xs = _resolve_x_values(frame, *x);
    for (std::size_t row = 0; row < xs.size(); ++row) {
        if (missing_key(xs[row])) continue;
        LineGap gap{xs[row], std::nullopt};
        // A gap whose colour is absent, or lies beyond the end of a shorter colour column, stays
        // without one and then applies to every group.
        if (color != nullptr && row < color->size() && !color->is_missing(row)) gap.color = color->text(row);
        out.push_back(std::move(gap));
    }
    std::stable_sort(out.begin(), out.end(), [](const LineGap& a, const LineGap& b) { return key_less(a.x, b.x); });
    return out;
}

// Inserts a row with a missing y wherever a gap falls between two neighbouring points. Both the
// rows and the gaps must ascend by key_less. With x {1, 2, 5} and a gap at 3, the result has x {1,
// 2, 3, 5} and NaN as y at 3.
LineTable _with_breaks(const LineTable& rows, const std::vector<LineGap>& gaps, const std::string* group) {
    if (gaps.empty() || rows.rows() < 2) return rows;
    const auto applies = [&](const LineGap& gap) { return group == nullptr || !gap.color || *gap.color == *group; };
    const auto gap_between = [&](const Json& a, const Json& b) -> const LineGap* {
        // The search starts strictly after a and the loop stops strictly before b, so a gap that
        // coincides with a point adds no row.
        auto it = std::upper_bound(gaps.begin(), gaps.end(), a,
                                   [](const Json& value, const LineGap& gap) { return key_less(value, gap.x); });
        for (; it != gaps.end() && key_less(it->x, b); ++it) {
            // The first gap that applies is enough: several gaps between the same two points still
            // produce one break.
            if (applies(*it)) return &*it;
        }
        return nullptr;
    };
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    LineTable out;
    const auto copy = [&](std::size_t r) {
        out.x.push_back(rows.x[r]);
        out.y.push_back(rows.y[r]);
        if (rows.color_label) {
            if (!out.color_label) out.color_label.emplace();
            out.color_label->push_back((*rows.color_label)[r]);
        }
        const auto pick = [&](const auto& source, auto& target) {
            if (!source) return;
            if (!target) target.emplace();
            target->push_back((*source)[r]);
        };
        pick(rows.color, out.color);
        pick(rows.size, out.size);
        pick(rows.upper_y, out.upper_y);
        pick(rows.lower_y, out.lower_y);
    };
    // Relies on copy having run for row r, which creates the optional columns it appends to. The
    // break takes the colour label of the row before it, so it stays with that line, and each
    // column grows by one to keep the lengths equal.
    const auto hole = [&](const Json& x, std::size_t r) {
        out.x.push_back(x);
        out.y.push_back(kNone);
        if (rows.color_label) out.color_label->push_back((*rows.color_label)[r]);
        for (auto* column : {&out.color, &out.size, &out.upper_y, &out.lower_y}) {
            if (*column) (*column)->push_back(kNone);
        }
    };
    for (std::size_t r = 0; r < rows.rows(); ++r) {
        copy(r);
        if (r + 1 == rows.rows()) break;
        if (const LineGap* gap = gap_between(rows.x[r], rows.x[r + 1])) hole(gap->x, r);
    }
    return out;
}

// JSON has no NaN, so a missing number is written as null.
Json _jsonify(double value) {
    if (std::isnan(value)) return nullptr;
    return value;
}

Json _jsonify(const Json& value) {
    if (value.is_number_float()) return _jsonify(value.get<double>());
    return value;
}

Json _pairs(const LineTable& rows) {
    // Each pair made in place, blocks of them on the pool's threads.
    Json out = Json::array();
    Json::array_t& items = out.get_ref<Json::array_t&>();
    // Sized before the parallel part, so threads assign to separate elements and the array never
    // moves while they write.
    items.resize(rows.rows());
    parallel_blocks(rows.rows(), 16384, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            Json::array_t pair;
            pair.reserve(2);
            pair.push_back(_jsonify(rows.x[r]));
            pair.push_back(_jsonify(rows.y[r]));
            items[r] = Json(std::move(pair));
        }
    });
    return out;
}

Json _band_pair(const LineTable& rows, std::string_view col) {
    const std::optional<std::vector<double>>* values = nullptr;
    if (col == "lower_y") values = &rows.lower_y;
    else if (col == "upper_y") values = &rows.upper_y;
    else if (col == "size") values = &rows.size;
    else if (col == "color") values = &rows.color;
    // An unknown column name and a known column that this table lacks end in the same error.
    if (values == nullptr || !values->has_value()) throw KeyError("'" + std::string(col) + "'");
    Json out = Json::array();
    for (std::size_t r = 0; r < rows.rows(); ++r) {
        out.push_back(Json::array({_jsonify(rows.x[r]), _jsonify((**values)[r])}));
    }
    return out;
}

}  // namespace vexo::builder::construction::traceglyph
