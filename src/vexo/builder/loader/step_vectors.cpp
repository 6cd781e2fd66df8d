// The value vectors of a frame, with the removal of missing values and
// sampling, and the supplementary channels of other data sets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/datasetstore.hpp"
#include "vexo/builder/loader/framesteps.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder {

using scenebinder_impl::codes_by_id;
using scenebinder_impl::field_name;
using scenebinder_impl::is_placeholder;
using scenebinder_impl::kGrain;
using scenebinder_impl::log;
using scenebinder_impl::date_texts;
using scenebinder_impl::zeros;

namespace scenebinder_impl {

std::vector<double> codes_by_id(std::span<const std::uint32_t> codes, const std::vector<double>& per_value) {
    std::vector<double> out;
    parallel_resize(out, codes.size());
    parallel_blocks(codes.size(), kGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out[i] = per_value[codes[i]];
    });
    return out;
}

}  // namespace scenebinder_impl

namespace {

// Label texts in their order as categories (numbers by value, texts in
// text order) and the label map of a discrete column's distinct values.
struct Labels {
    std::vector<std::string> texts;
    scenebinder::LabelMap map;
    // The code of each distinct value of the factorisation the labels were
    // made from, where no two values share a text (a text column without
    // gaps); empty otherwise.
    std::vector<double> codes;
};

// A declared axis range that leaves data out is widened to the data's
// finite range, end by end: the axis then shows every value, and the
// returned warning names the field, the declared range and the data's. An
// end that is not declared (not a number) stays as it is.
// Time stamps (nanoseconds since 1970, `dates`) are named as dates, with
// the time of day unless every end falls on midnight.
std::optional<std::string> cover_data(Bounds& bounds, const Column& values, std::string_view axis,
                                      std::string_view field, bool dates) {
    const auto span = finite_span_of(values);
    if (!span) return std::nullopt;
    const auto [lo, hi] = *span;
    // The four ends' texts: data low and high, declared low and high.
    std::vector<double> ends{lo, hi};
    for (const Json& end : bounds) {
        if (end.is_number()) ends.push_back(end.get<double>());
    }
    std::vector<std::string> texts;
    if (dates) {
        texts = date_texts(ends);
    } else {
        for (const double v : ends) texts.push_back(format_g(v));
    }
    const std::string data_range = texts[0] + " to " + texts[1];
    std::size_t next = 2;
    const auto end_text = [&](const Json& end) { return end.is_number() ? texts[next++] : std::string("none"); };
    const std::string declared_lo = end_text(bounds[0]);
    const std::string declared = declared_lo + " to " + end_text(bounds[1]);
    // A declared range that holds none of the data (a placeholder, or dates
    // declared in another unit) would squeeze every value into one end of
    // the axis: the data's own range is used instead.
    if (bounds[0].is_number() && bounds[1].is_number() &&
        (bounds[1].get<double>() < lo || bounds[0].get<double>() > hi)) {
        bounds[0] = lo;
        bounds[1] = hi;
        return fmt::format("Axis {}: the data of field '{}' run from {}, outside its declared range {}, which "
                           "holds none of them \u2014 the axis covers the data alone",
                           axis, field, data_range, declared);
    }
    bool widened = false;
    if (bounds[0].is_number() && bounds[0].get<double>() > lo) {
        bounds[0] = lo;
        widened = true;
    }
    if (bounds[1].is_number() && bounds[1].get<double>() < hi) {
        bounds[1] = hi;
        widened = true;
    }
    if (!widened) return std::nullopt;
    return fmt::format("Axis {}: the data of field '{}' run from {}, beyond its declared range {} \u2014 "
                       "the axis covers the data",
                       axis, field, data_range, declared);
}

// Whether the mark's figure shows its x, y and z as axes: slices,
// partitions, flows, cards, regions and networks show no axis that could
// leave data out, so their widened bounds need no warning.
bool draws_axes(const models::Mark& mark) {
    static constexpr std::string_view kWithoutAxes[] = {"Sector", "Partition", "Flow", "Text", "Choropleth", "Node"};
    const std::string kind = mark.class_name();
    return std::find(std::begin(kWithoutAxes), std::end(kWithoutAxes), kind) == std::end(kWithoutAxes);
}

// The map is made where `with_map` asks for it or the values' codes need
// it: the texts of a text column without gaps are its distinct values, one
// each, and a value's code is then its own position.
Labels labels_of(const Column& column, const Factorized& f, bool with_map = true) {
    Labels out;
    const std::vector<std::size_t> sorted = column.sort_rows_by_value(f.first_rows);
    const bool own_texts = column.type() == ColumnType::String && !column.any_missing();
    if (own_texts) out.codes.assign(f.first_rows.size(), 0.0);
    out.texts.reserve(sorted.size());
    for (std::size_t pos = 0; pos < sorted.size(); ++pos) {
        std::string text = column.text(sorted[pos]);
        if (own_texts) {
            // The first rows come in row order: a value's place among them by bisection.
            const auto id = std::lower_bound(f.first_rows.begin(), f.first_rows.end(), sorted[pos]) - f.first_rows.begin();
            out.codes[static_cast<std::size_t>(id)] = static_cast<double>(pos);
        }
        if (!own_texts || with_map) out.map[text] = static_cast<double>(pos);  // equal texts: the later position wins
        out.texts.push_back(std::move(text));
    }
    return out;
}

Column codes_of(const Column& column, const Factorized& f, const scenebinder::LabelMap& map) {
    std::vector<double> per_value(f.first_rows.size(), 0.0);
    for (std::size_t id = 0; id < f.first_rows.size(); ++id) {
        const auto it = map.find(column.text(f.first_rows[id]));
        if (it != map.end()) per_value[id] = it->second;
    }
    return Column::float64(codes_by_id(f.codes, per_value));
}

// A column converted to numbers: Float64 and complete Int64 columns as they
// are, everything else through to_numeric (NaN for what does not convert).
Column numeric(const Column& column) {
    if (column.type() == ColumnType::Float64) return column;
    if (column.type() == ColumnType::Int64 && !column.any_missing()) return column;
    return Column::float64(column.to_numeric());
}

Json number_or_null(const std::optional<models::Number>& n) {
    return n ? n->to_json() : Json(nullptr);
}

// The columns of `df` that the mark's resolved channels name, in slot
// order, once each: all that the steps after the vectors read of a frame's
// table. Every column when the mark names none.
std::vector<std::string> bound_columns(const models::Mark& mark, const Table& df) {
    std::vector<std::string> out;
    for (const auto& [slot, channel] : mark.get_all_resolved_channels()) {
        const std::string* name = field_name(channel.get());
        if (name != nullptr && df.has_column(*name) &&
            std::find(out.begin(), out.end(), *name) == out.end()) {
            out.push_back(*name);
        }
    }
    if (out.empty()) out = df.column_names();
    return out;
}

// A plotted column whose rows go when its value is not finite: the slot
// that reads it and the column's name.
struct FiniteCheck {
    std::string slot;
    std::string column;
    // The values the column may hold (a latitude's -90 to 90 on a map); a
    // value past them leaves its row out too.
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
};

// A column whose missing cells leave their rows out. `numbers` holds the
// column read as numbers when it is text that a field declared a number
// reads: a cell that is no number there ("-", "n/a", "?") is read as a
// missing value, so its row goes and is counted with the empty cells.
struct CheckedColumn {
    std::string name;
    const Column* column = nullptr;
    std::vector<double> numbers;

    [[nodiscard]] bool missing(std::size_t row) const {
        if (column->type() == ColumnType::Float64) return std::isnan(column->float64_values()[row]);
        if (column->is_missing(row)) return true;
        return !numbers.empty() && std::isnan(numbers[row]);
    }
    // Marks `out[i]` with `mark` where row begin + i is missing, as missing()
    // says, a block of rows at a time.
    void mark_missing(std::size_t begin, std::span<std::uint8_t> out, std::uint8_t mark) const {
        column->mark_missing(begin, out, mark);
        if (numbers.empty()) return;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (std::isnan(numbers[begin + i])) out[i] |= mark;
        }
    }
    // Whether the cell is there but is not a number.
    [[nodiscard]] bool not_a_number(std::size_t row) const {
        return !numbers.empty() && !column->is_missing(row) && std::isnan(numbers[row]);
    }
};

// The columns `checked` of `df` once each; those named in `as_numbers`
// that hold text are read as numbers too.
std::vector<CheckedColumn> checked_columns_of(const Table& df, const std::vector<std::string>& checked,
                                              const std::vector<std::string>& as_numbers) {
    std::vector<CheckedColumn> out;
    for (const std::string& name : checked) {
        if (std::any_of(out.begin(), out.end(), [&](const CheckedColumn& c) { return c.name == name; })) continue;
        CheckedColumn entry{name, &df.column(name), {}};
        const ColumnType type = entry.column->type();
        const bool text = type == ColumnType::String || type == ColumnType::Object;
        if (text && std::find(as_numbers.begin(), as_numbers.end(), name) != as_numbers.end()) {
            entry.numbers = entry.column->to_numeric();
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Which rows of `df` stay: a row goes when one of `checked` holds a missing
// value in it, or one of `finite` an infinite one. A mark per row that goes
// (MISSING or INFINITE), per block of rows the count of rows kept before
// it, and per entry of `finite` the rows without a missing value whose
// value there is infinite.
struct KeptRows {
    static constexpr std::uint8_t MISSING = 1;
    static constexpr std::uint8_t INFINITE = 2;

    Blocks blocks;
    std::vector<std::uint8_t> drop;
    std::vector<std::size_t> kept_before;  // blocks.count + 1 entries
    std::vector<std::size_t> infinite;     // one count per finite check
    std::vector<std::size_t> outside;      // finite but past the check's range, per check

    [[nodiscard]] std::size_t count() const { return kept_before.back(); }
    [[nodiscard]] std::size_t missing() const {
        std::size_t n = 0;
        for (const std::uint8_t mark : drop) n += (mark & MISSING) != 0 ? 1 : 0;
        return n;
    }
};

// For latitudes past the poles (check `k`, the y of a map): when every
// longitude (the x check's column) lies within -90 to 90, the likely
// cause, said after the warning; else "".
std::string swapped_coordinates_hint(const Table& df, const std::vector<FiniteCheck>& finite, std::size_t k) {
    const auto x = std::find_if(finite.begin(), finite.end(), [](const FiniteCheck& c) { return c.slot == "x"; });
    if (x == finite.end() || !df.has_column(x->column)) return {};
    const std::vector<double> longitudes = df.column(x->column).to_numeric();
    bool any = false;
    for (const double v : longitudes) {
        if (!std::isfinite(v)) continue;
        if (v < -90.0 || v > 90.0) return {};
        any = true;
    }
    if (!any) return {};
    return fmt::format("; latitude and longitude may be swapped: every longitude (x, column '{}') lies within -90 "
                       "to 90 while some latitude (y, column '{}') does not — bind x to the longitudes and y "
                       "to the latitudes",
                       x->column, finite[k].column);
}

KeptRows kept_rows(const Table& df, const std::vector<CheckedColumn>& checked_columns,
                   const std::vector<FiniteCheck>& finite = {}) {
    const std::size_t n = df.num_rows();
    // Only floating-point columns hold infinities.
    std::vector<std::span<const double>> finite_columns;
    for (const FiniteCheck& check : finite) {
        const Column& column = df.column(check.column);
        finite_columns.push_back(column.type() == ColumnType::Float64 ? column.float64_values()
                                                                      : std::span<const double>());
    }
    // Block by block on the pool: which rows go, and how many stay.
    KeptRows kept{plan_blocks(n, kGrain), std::vector<std::uint8_t>(n, 0), {}, {}, {}};
    kept.kept_before.assign(kept.blocks.count + 1, 0);
    std::vector<std::vector<std::size_t>> infinite(kept.blocks.count, std::vector<std::size_t>(finite.size(), 0));
    std::vector<std::vector<std::size_t>> outside(kept.blocks.count, std::vector<std::size_t>(finite.size(), 0));
    parallel_for(kept.blocks.count, [&](std::size_t b) {
        const std::size_t begin = kept.blocks.begin(b);
        const std::size_t end = kept.blocks.end(b);
        auto& drop = kept.drop;
        for (const CheckedColumn& checked : checked_columns) {
            checked.mark_missing(begin, std::span(drop).subspan(begin, end - begin), KeptRows::MISSING);
        }
        for (std::size_t k = 0; k < finite_columns.size(); ++k) {
            const auto values = finite_columns[k];
            if (values.empty()) continue;
            const FiniteCheck& check = finite[k];
            for (std::size_t i = begin; i < end; ++i) {
                const double v = values[i];
                if (std::isnan(v) || (drop[i] & KeptRows::MISSING) != 0) continue;
                if (std::isinf(v)) {
                    drop[i] |= KeptRows::INFINITE;
                    ++infinite[b][k];
                } else if (v < check.low || v > check.high) {
                    drop[i] |= KeptRows::INFINITE;
                    ++outside[b][k];
                }
            }
        }
        std::size_t stay = 0;
        for (std::size_t i = begin; i < end; ++i) stay += drop[i] == 0 ? 1 : 0;
        kept.kept_before[b + 1] = stay;
    });
    for (std::size_t b = 0; b < kept.blocks.count; ++b) kept.kept_before[b + 1] += kept.kept_before[b];
    kept.infinite.assign(finite.size(), 0);
    kept.outside.assign(finite.size(), 0);
    for (std::size_t b = 0; b < kept.blocks.count; ++b) {
        for (std::size_t k = 0; k < finite.size(); ++k) {
            kept.infinite[k] += infinite[b][k];
            kept.outside[k] += outside[b][k];
        }
    }
    return kept;
}

// Which rows missing values leave out, column by column: "2 rows are left
// out for empty cells: column 'revenue' on rows 4 and 7 (a data row's
// number, the header not counted)". Cells that are no number in a column
// read as numbers are named as such. At most ten rows are named a column.
std::string missing_cells_warning(const std::vector<CheckedColumn>& checked, std::size_t removed) {
    constexpr std::size_t kNamed = 10;
    bool any_text = false;
    for (const CheckedColumn& column : checked) {
        for (std::size_t i = 0; i < column.numbers.size() && !any_text; ++i) any_text = column.not_a_number(i);
    }
    std::string out = fmt::format("{} {} left out for empty cells{}:", removed, removed == 1 ? "row is" : "rows are",
                                  any_text ? " or cells that are not numbers" : "");
    for (const CheckedColumn& column : checked) {
        // Block by block on the pool: each block's count, its cells that
        // are not numbers and its first missing rows, joined in block order.
        const Blocks blocks = plan_blocks(column.column->size(), kGrain);
        std::vector<std::size_t> counts(blocks.count, 0), not_numbers(blocks.count, 0);
        std::vector<std::vector<std::size_t>> firsts(blocks.count);
        parallel_for(blocks.count, [&](std::size_t b) {
            const std::size_t begin = blocks.begin(b);
            std::vector<std::uint8_t> marks(blocks.end(b) - begin, 0);
            column.mark_missing(begin, marks, 1);
            for (std::size_t i = 0; i < marks.size(); ++i) {
                if (marks[i] == 0) continue;
                if (firsts[b].size() < kNamed) firsts[b].push_back(begin + i + 1);
                ++counts[b];
                not_numbers[b] += column.not_a_number(begin + i) ? 1 : 0;
            }
        });
        std::vector<std::size_t> rows;
        std::size_t count = 0, texts = 0;
        for (std::size_t b = 0; b < blocks.count; ++b) {
            count += counts[b];
            texts += not_numbers[b];
            for (const std::size_t row : firsts[b]) {
                if (rows.size() < kNamed) rows.push_back(row);
            }
        }
        if (count == 0) continue;
        std::string listed = fmt::format("{}", fmt::join(rows, ", "));
        if (count > rows.size()) listed += fmt::format(" and {} more", count - rows.size());
        if (texts > 0) {
            listed += fmt::format(", of which {} {}", texts, texts == 1 ? "is not a number" : "are not numbers");
        }
        out += fmt::format("{} column '{}' on {} {}", out.ends_with(':') ? "" : ";", column.name,
                           count == 1 ? "row" : "rows", listed);
    }
    return out + " (data rows, the header not counted)";
}

// The row numbers in `df` of the kept rows at the ascending `positions`
// (position 0 is the first row kept), block by block on the pool.
std::vector<std::size_t> kept_row_numbers(const KeptRows& kept, std::span<const std::size_t> positions) {
    std::vector<std::size_t> out(positions.size());
    parallel_for(kept.blocks.count, [&](std::size_t b) {
        const auto first = std::lower_bound(positions.begin(), positions.end(), kept.kept_before[b]);
        const auto last = std::lower_bound(first, positions.end(), kept.kept_before[b + 1]);
        auto wanted = first;
        std::size_t position = kept.kept_before[b];
        for (std::size_t i = kept.blocks.begin(b); wanted != last; ++i) {
            if (kept.drop[i] != 0) continue;
            if (position == *wanted) {
                out[static_cast<std::size_t>(wanted - positions.begin())] = i;
                ++wanted;
            }
            ++position;
        }
    });
    return out;
}

// The columns `names` of `df` at `rows` (each take spreads its rows over
// the pool).
TablePtr take_columns(const Table& df, const std::vector<std::string>& names,
                      std::span<const std::size_t> rows) {
    TableBuilder builder;
    for (const std::string& name : names) builder.add(name, df.column(name).take(rows));
    return builder.build();
}

// The kept rows of `df` with the columns `names`; the rows keep their order.
TablePtr copy_kept_rows(const Table& df, const KeptRows& kept, const std::vector<std::string>& names) {
    const std::size_t n = df.num_rows();
    const std::size_t remaining = kept.count();
    const Blocks& blocks = kept.blocks;
    TableBuilder builder;
    if (remaining == n) {
        for (const std::string& name : names) builder.add(name, df.column(name));
        return builder.build();
    }
    // Numbers are copied straight, on the pool; other kinds go through take().
    std::vector<std::span<const double>> sources;
    std::vector<std::vector<double>> copies;
    for (const std::string& name : names) {
        const Column& column = df.column(name);
        if (column.type() == ColumnType::Float64) sources.push_back(column.float64_values());
    }
    copies.resize(sources.size());
    std::vector<std::span<std::byte>> regions;
    for (auto& copy : copies) regions.push_back(reserved_storage(copy, remaining));
    parallel_zero(regions);
    parallel_for(copies.size(), [&](std::size_t k) { copies[k].resize(remaining); });
    parallel_for(blocks.count, [&](std::size_t b) {
        for (std::size_t k = 0; k < sources.size(); ++k) {
            std::size_t at = kept.kept_before[b];
            for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
                if (kept.drop[i] == 0) copies[k][at++] = sources[k][i];
            }
        }
    });
    std::vector<std::size_t> rows;
    std::size_t next_copy = 0;
    for (const std::string& name : names) {
        const Column& column = df.column(name);
        if (column.type() == ColumnType::Float64) {
            builder.add(name, Column::float64(std::move(copies[next_copy++])));
            continue;
        }
        if (rows.empty()) {
            rows.reserve(remaining);
            for (std::size_t i = 0; i < n; ++i) {
                if (kept.drop[i] == 0) rows.push_back(i);
            }
        }
        builder.add(name, column.take(rows));
    }
    return builder.build();
}

}  // namespace

// ------------------------------------------------- supplementary channels

MarkNotDrawn::MarkNotDrawn(const std::string& message) : RuntimeError(message) {}
MarkNotDrawn::~MarkNotDrawn() = default;

namespace scenebinder_impl {

bool holds_text(const Column& column) {
    if (column.type() == ColumnType::String) return true;
    if (column.type() != ColumnType::Object) return false;
    for (const Json& cell : column.object_values()) {
        if (cell.is_string() && !parse_float(cell.get_ref<const std::string&>())) return true;
    }
    return false;
}

std::string data_set_label(const StepInput& in, std::int64_t id) {
    if (in.doc != nullptr) {
        for (const auto& record : in.doc->getDatas()) {
            if (record && record->id == id && !record->name.empty()) return fmt::format("'{}' (id {})", record->name, id);
        }
    }
    return id > 0 ? fmt::format("{}", id) : std::string("(no id)");
}

void warn_paired_by_position(const StepInput& in, VizFrame& vf, const models::Mark& mark, std::string_view slot,
                             const models::Channel& channel, std::int64_t primary_data_id, std::size_t rows) {
    const auto owner = channel.field() ? channel.field()->data() : nullptr;
    if (!owner) return;
    std::string message = fmt::format(
        "{}: its {} channel takes field '{}' of data set {} beside its own data set {}, {} rows each: rows are "
        "paired by position (row i with row i), not matched on a key",
        scenebinder::mark_label(mark), slot, channel.field()->name, data_set_label(in, owner->id),
        data_set_label(in, primary_data_id), rows);
    if (std::find(vf.warnings.begin(), vf.warnings.end(), message) != vf.warnings.end()) return;
    log().warning("{}", message);
    vf.warnings.push_back(std::move(message));
}

}  // namespace scenebinder_impl

namespace {

// Where a supplementary channel places its values: a slot whose values are
// positions or sizes cannot be zero-filled (it would draw places the data
// do not hold), so what would zero-fill it leaves the mark out instead.
struct PositionSlot {
    const models::Mark& mark;
    std::string_view slot;
    std::int64_t primary_data_id;
    std::size_t primary_rows_before;  // before rows were left out for empty cells
};

// What the fetch of a supplementary column found.
struct Supplementary {
    std::optional<Column> column;
    std::optional<std::size_t> mismatch_rows;  // the column's rows when they do not match
    std::optional<std::string> failure;        // the text of a failed fetch
    bool served = true;                        // false: the engine served nothing
};

Supplementary fetch_supplementary(const StepInput& in, const std::string& col_name, const std::string& id_text,
                                  const VizFrame& vf, std::size_t primary_row_count) {
    Supplementary out;
    try {
        if (in.engine == nullptr) throw RuntimeError("no data-pipeline engine is running");
        const EngineAnswer answer = in.engine->get_dataset(id_text, std::nullopt);
        TablePtr supp = scenebinder_impl::answer_to_table(answer);
        if (!supp) {
            out.served = false;
            return out;
        }
        if (vf.mark) {
            const std::string* time_col = field_name(vf.mark->time_channel().get());
            if (time_col != nullptr && !is_placeholder(*time_col) && supp->has_column(*time_col)) {
                supp = supp->filter_equal(*time_col, vf.timestep);
            }
        }
        if (!supp->has_column(col_name)) {
            log().warning("[_load_supplementary_channel_data] Column '{}' not in supplementary dataset {}",
                          col_name, id_text);
            return out;
        }
        const Column& column = supp->column(col_name);
        if (column.size() != primary_row_count) {
            out.mismatch_rows = column.size();
            return out;
        }
        log().debug("[_load_supplementary_channel_data] Loaded '{}' from dataset {} ({} rows)", col_name,
                    id_text, column.size());
        out.column = column;
    } catch (const std::exception& e) {
        out.failure = e.what();
    }
    return out;
}

std::optional<Column> supplementary_channel(const StepInput& in, const std::shared_ptr<models::Channel>& channel,
                                            VizFrame& vf, std::size_t primary_row_count,
                                            const PositionSlot* position) {
    if (!channel || !channel->field()) return std::nullopt;
    const auto data = channel->field()->data();
    if (!data || data->id <= 0) return std::nullopt;
    const std::string col_name = channel->field()->name;
    if (is_placeholder(col_name) || col_name == "__partition__") return std::nullopt;
    const std::string id_text = format_int(data->id);
    Supplementary found = fetch_supplementary(in, col_name, id_text, vf, primary_row_count);
    if (found.column) return std::move(found.column);
    if (position == nullptr) {
        // Zero-filled by the caller: the frame's warnings say why.
        std::string message;
        if (found.mismatch_rows) {
            message = fmt::format(
                "Channel '{}' from dataset {} has {} rows but primary dataset has {}. Channel was "
                "zero-filled.",
                col_name, id_text, *found.mismatch_rows, primary_row_count);
        } else if (found.failure) {
            message = fmt::format("Failed to load channel '{}' from dataset {}: {}", col_name, id_text, *found.failure);
        } else {
            return std::nullopt;
        }
        log().warning("[_load_supplementary_channel_data] {}", message);
        vf.warnings.push_back(std::move(message));
        return std::nullopt;
    }
    // A position or a size: the mark is not drawn, and the reason names the
    // slot, both data sets and their row counts.
    const std::string theirs = scenebinder_impl::data_set_label(in, data->id);
    const std::string own = scenebinder_impl::data_set_label(in, position->primary_data_id);
    const std::string reads = fmt::format("its {} slot reads field '{}' of data set {}", position->slot, col_name, theirs);
    if (found.mismatch_rows) {
        const std::string left_out =
            position->primary_rows_before != primary_row_count
                ? fmt::format(", {} of its {} rows kept after rows left out for empty cells", primary_row_count,
                              position->primary_rows_before)
                : std::string();
        throw MarkNotDrawn(fmt::format(
            "{} ({} rows) beside its own data set {} ({} rows{}); the rows of two data sets are paired by "
            "position, which needs equal row counts (give both data sets the same rows, or bind the channel to a "
            "field of data set {}). Channel '{}' from dataset {} has {} rows but primary dataset has {}. The mark "
            "is not drawn.",
            reads, *found.mismatch_rows, own, primary_row_count, left_out, own, col_name, id_text,
            *found.mismatch_rows, primary_row_count));
    }
    if (found.failure) {
        throw MarkNotDrawn(fmt::format("{}, which could not be loaded: {}. The mark is not drawn.", reads,
                                       *found.failure));
    }
    throw MarkNotDrawn(fmt::format("{}, which {}. The mark is not drawn.", reads,
                                   found.served ? "that data set does not have at this timestep"
                                                : "the data pipeline does not serve"));
}

}  // namespace

std::optional<Column> load_supplementary_channel(const StepInput& in,
                                                 const std::shared_ptr<models::Channel>& channel, VizFrame& vf,
                                                 std::size_t primary_row_count) {
    return supplementary_channel(in, channel, vf, primary_row_count, nullptr);
}

// ------------------------------------------------------------- vectors

namespace {

// Where a line's rows were left out for empty cells: the x values of those
// rows (as the frame holds x: nanoseconds for dates, else numbers) and
// their colour values' texts, under GAP_X and GAP_COLOR, so that the line
// breaks there instead of joining its neighbours across the hole. A row
// without an x has no place and gives none; a discrete x gives none (its
// categories hold only the rows drawn).
template <class Primary>
void record_gaps(VizFrame& vf, const models::Mark& mark, const Table& df, const KeptRows& kept,
                 const Primary& primary) {
    const auto x_channel = mark.x_channel();
    const std::string* x_name = field_name(x_channel.get());
    if (x_name == nullptr || is_placeholder(*x_name) || x_channel->isDiscrete() || !primary(x_channel.get()) ||
        !df.has_column(*x_name)) {
        return;
    }
    const Column& x = df.column(*x_name);
    const bool dates = x_channel->field()->dataType() == models::DataType::DATETIME;
    // A text cell that is no number has no place either.
    const bool text = x.type() == ColumnType::String || x.type() == ColumnType::Object;
    const std::vector<double> numbers = text && !dates ? x.to_numeric() : std::vector<double>();
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < kept.drop.size(); ++i) {
        const bool placed = !x.is_missing(i) && (numbers.empty() || !std::isnan(numbers[i]));
        if ((kept.drop[i] & KeptRows::MISSING) != 0 && placed) rows.push_back(i);
    }
    if (rows.empty()) return;
    const Column x_rows = x.take(rows);
    Column x_values = dates ? to_nanoseconds(x_rows) : numeric(x_rows);
    vf.extraData.insert_or_assign(std::string(framekeys::GAP_X), std::move(x_values));
    const auto color_channel = mark.color_channel();
    const std::string* color_name = field_name(color_channel.get());
    if (color_name != nullptr && !is_placeholder(*color_name) && primary(color_channel.get()) &&
        df.has_column(*color_name)) {
        const Column& color = df.column(*color_name);
        std::vector<std::string> texts;
        std::vector<bool> present;
        for (const std::size_t row : rows) {
            present.push_back(!color.is_missing(row));
            texts.push_back(color.is_missing(row) ? std::string() : neutralize_text(color.text(row)));
        }
        vf.extraData.insert_or_assign(std::string(framekeys::GAP_COLOR), Column::string(texts, present));
    }
}

// Where a line's rows were left out for empty cells, in the order of the
// rows: for each run of rows left out, the number of rows
// of the frame before it (GAP_ROW) and the run's colour text
// (GAP_ROW_COLOR, missing where the run has no one colour), so that a path
// drawn through the rows in their order breaks there. `sample` holds the
// positions, among the rows kept, of the rows a sample drew (empty: every
// row kept is in the frame); a run between two drawn rows breaks the path
// between them.
template <class Primary>
void record_row_gaps(VizFrame& vf, const models::Mark& mark, const Table& df, const KeptRows& kept,
                     const Primary& primary, const std::vector<std::size_t>& sample) {
    const auto color_channel = mark.color_channel();
    const std::string* color_name = field_name(color_channel.get());
    const Column* color = color_name != nullptr && !is_placeholder(*color_name) && primary(color_channel.get()) &&
                                  df.has_column(*color_name)
                              ? &df.column(*color_name)
                              : nullptr;
    const auto text_of = [&](std::size_t row) -> std::optional<std::string> {
        if (color == nullptr || color->is_missing(row)) return std::nullopt;
        return neutralize_text(color->text(row));
    };
    std::vector<double> before;
    std::vector<std::string> texts;
    std::vector<bool> present;
    std::size_t kept_so_far = 0;
    std::optional<std::optional<std::string>> run;  // the open run's colour
    const auto close_run = [&] {
        if (!run) return;
        // The run lies before kept row `kept_so_far`; in a sample, before
        // the first drawn row at or past it.
        std::size_t position = kept_so_far;
        if (!sample.empty()) {
            position = static_cast<std::size_t>(std::lower_bound(sample.begin(), sample.end(), kept_so_far) -
                                                sample.begin());
        }
        before.push_back(static_cast<double>(position));
        texts.push_back(run->value_or(std::string()));
        present.push_back(run->has_value());
        run.reset();
    };
    for (std::size_t i = 0; i < kept.drop.size(); ++i) {
        if (kept.drop[i] == 0) {
            close_run();
            ++kept_so_far;
            continue;
        }
        // A row of an infinite value goes as if it were not written.
        if ((kept.drop[i] & KeptRows::MISSING) == 0) continue;
        const std::optional<std::string> text = text_of(i);
        if (!run) {
            run = text;
        } else if (*run != text) {
            run = std::optional<std::string>();  // a run of several colours breaks every group
        }
    }
    close_run();
    if (before.empty()) return;
    vf.extraData.insert_or_assign(std::string(framekeys::GAP_ROW), Column::float64(std::move(before)));
    vf.extraData.insert_or_assign(std::string(framekeys::GAP_ROW_COLOR), Column::string(texts, present));
}

// Whether a mark's figure is a statistic of its rows (counts, sums,
// means, quartiles, densities, cell values): such a mark reads every row
// that holds its values, however many there are. A sample serves only the
// marks that draw each row as itself (points, lines, parallel lines, cards,
// candles, triangulated contours and surfaces).
bool reads_every_row(const models::Mark& mark) {
    static constexpr std::string_view kStatistics[] = {"BarMark", "Histogram", "BoxViolin", "Sector",
                                                       "UniGridMark", "Partition", "Flow"};
    const std::string kind = mark.class_name();
    return std::find(std::begin(kStatistics), std::end(kStatistics), kind) != std::end(kStatistics);
}

// A column as numbers for the line's buckets: numbers and times as they
// are (times in nanoseconds), anything else (categories, text) by its
// distinct-value code, so that equal cells share a value.
std::vector<double> bucket_values(const Column& column, bool codes) {
    if (codes || column.type() == ColumnType::String || column.type() == ColumnType::Object ||
        column.type() == ColumnType::Bool) {
        const Factorized f = column.factorize();
        std::vector<double> out(f.codes.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(f.codes[i]);
        return out;
    }
    return column.to_numeric();
}

// The rows a line past its point budget draws, as ascending positions among
// the rows kept, and the number of x buckets they were chosen by. The rows
// fall into buckets of equal width along x (a 3D line, a path through its
// rows in their order, into runs of consecutive rows), one set of buckets
// per colour group; each bucket keeps its first and last row along x and
// its rows of the lowest and the highest y, so that the drawn line reaches
// the data's extremes and the edges of its gaps. A bucket whose rows share
// one x keeps them all: a 2D line draws them as one point, their mean.
struct LineSelection {
    std::vector<std::size_t> positions;
    std::size_t buckets = 0;  // per colour group
    bool by_order = false;
    bool per_colour = false;
};

LineSelection select_line_rows(const Table& df, const KeptRows& kept, const Column* x_column, bool x_codes,
                               const Column* y_column, bool y_codes, const Column* group_column, bool by_order,
                               std::size_t budget) {
    const std::size_t n = df.num_rows();
    const std::size_t count = kept.count();
    // The kept rows' values, position by position.
    std::vector<std::size_t> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < n; ++i) {
        if (kept.drop[i] == 0) rows.push_back(i);
    }
    const std::vector<double> xs = x_column != nullptr && !by_order ? bucket_values(*x_column, x_codes)
                                                                    : std::vector<double>();
    const std::vector<double> ys = y_column != nullptr ? bucket_values(*y_column, y_codes) : std::vector<double>();
    std::vector<std::uint32_t> groups;
    std::size_t group_count = 1;
    if (group_column != nullptr) {
        Factorized f = group_column->factorize();
        group_count = std::max<std::size_t>(f.first_rows.size(), 1);
        groups = std::move(f.codes);
    }
    constexpr std::size_t kKeptPerBucket = 4;
    const std::size_t per_group = std::max<std::size_t>(1, budget / (kKeptPerBucket * group_count));
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const std::size_t row : rows) {
        const double x = xs.empty() ? 0.0 : xs[row];
        if (!std::isfinite(x)) continue;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    // One more bucket per group holds the rows without a finite x.
    const std::size_t per_group_slots = per_group + 1;
    const auto bucket_of = [&](std::size_t position, double x) -> std::size_t {
        if (by_order) return position * per_group / std::max<std::size_t>(count, 1);
        if (!std::isfinite(x)) return per_group;
        if (!(hi > lo)) return 0;
        const auto b = static_cast<std::size_t>((x - lo) / (hi - lo) * static_cast<double>(per_group));
        return std::min(b, per_group - 1);
    };
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    struct Slot {
        std::size_t first = kNone, last = kNone, low = kNone, high = kNone;
        double first_x = 0, last_x = 0, low_y = 0, high_y = 0;
        std::size_t rows = 0;
    };
    std::vector<Slot> slots(group_count * per_group_slots);
    std::vector<std::uint32_t> slot_of(count);
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t row = rows[p];
        const double x = xs.empty() ? static_cast<double>(p) : xs[row];
        const std::size_t g = groups.empty() ? 0 : groups[row];
        const std::size_t s = g * per_group_slots + bucket_of(p, x);
        slot_of[p] = static_cast<std::uint32_t>(s);
        Slot& slot = slots[s];
        ++slot.rows;
        // Along x the first and the last; at equal x the earlier row is the
        // first and the later the last.
        if (slot.first == kNone || x < slot.first_x) {
            slot.first = p;
            slot.first_x = x;
        }
        if (slot.last == kNone || x >= slot.last_x) {
            slot.last = p;
            slot.last_x = x;
        }
        const double y = ys.empty() ? 0.0 : ys[row];
        if (std::isnan(y)) continue;
        if (slot.low == kNone || y < slot.low_y) {
            slot.low = p;
            slot.low_y = y;
        }
        if (slot.high == kNone || y > slot.high_y) {
            slot.high = p;
            slot.high_y = y;
        }
    }
    LineSelection out;
    out.buckets = per_group;
    out.by_order = by_order;
    out.per_colour = group_column != nullptr;
    for (std::size_t p = 0; p < count; ++p) {
        const Slot& slot = slots[slot_of[p]];
        const bool one_x = !by_order && slot.first_x == slot.last_x;
        if (one_x || p == slot.first || p == slot.last || p == slot.low || p == slot.high) out.positions.push_back(p);
    }
    return out;
}

// A column of the table as the frame would hold it, as doubles: a column
// of doubles itself (shared, not copied), times in nanoseconds.
Column every_row_numbers(const Column& column, models::DataType type) {
    if (type == models::DataType::DATETIME) return Column::float64(to_nanoseconds(column).to_numeric());
    const Column numbers = numeric(column);
    return numbers.type() == ColumnType::Float64 ? numbers : Column::float64(numbers.to_numeric());
}

}  // namespace


TablePtr compute_vectors(const StepInput& in, VizFrame& vf, const models::Mark& mark, const TablePtr& df,
                         std::int64_t primary_data_id, bool colouring_follows, const TablePtr& all_steps) {
    static constexpr std::string_view kTargets[] = {"x", "y", "z", "size", "color"};

    OrderedMap<std::string, std::shared_ptr<models::Channel>> channels;
    const std::pair<std::string, std::shared_ptr<models::Channel>> slots[] = {
        {"x", mark.x_channel()},
        {"y", mark.y_channel()},
        {"z", mark.z_channel()},
        {"color", mark.color_channel()}};
    for (const auto& [target, channel] : slots) {
        if (channel) channels.insert_or_assign(target, channel);
    }
    if (auto size = mark.size_channel()) channels.insert_or_assign("size", size);
    const auto channel_of = [&](std::string_view target) -> std::shared_ptr<models::Channel> {
        const auto it = channels.find(std::string(target));
        return it == channels.end() ? nullptr : it->second;
    };
    const auto primary = [&](const models::Channel* channel) {
        return scenebinder::_is_primary_channel(channel, primary_data_id);
    };

    // The column of the primary data set that a channel plots, or null.
    const auto plotted_column = [&](const models::Channel* channel) -> const std::string* {
        const std::string* name = field_name(channel);
        const bool plotted = name != nullptr && primary(channel) && !is_placeholder(*name) && df->has_column(*name);
        return plotted ? name : nullptr;
    };

    // The rows with a missing value in a target's column go. The plotted
    // columns whose infinite values leave their rows out: those of the five
    // targets, and the numbers the mark's kind reads beside them (band
    // limits, candle extremes, vector components, ...).
    std::vector<std::string> columns_to_check;
    std::vector<std::string> read_as_numbers;
    std::vector<FiniteCheck> finite_checks;
    // A partition's inner rows often leave their value blank (their size is
    // their children's sum): such a row stays, or the hierarchy loses it.
    const bool blank_values_kept = mark.class_name() == "Partition";
    // A network reads its nodes' sizes apart, and a node without one is
    // drawn at the default size: its size leaves no row out.
    const bool sizes_apart = mark.class_name() == "Node";
    const bool on_map = vf.coordinateSystem == "GEO";
    for (const std::string_view target : kTargets) {
        if (sizes_apart && target == "size") continue;
        const auto channel = channel_of(target);
        if (const std::string* name = plotted_column(channel.get())) {
            if (!(blank_values_kept && target == "y")) {
                columns_to_check.push_back(*name);
                // A position or size declared a number reads a text cell
                // that is no number as a missing value.
                const models::DataType type = channel->field()->dataType();
                if (target != "color" && !channel->isDiscrete() &&
                    (type == models::DataType::INTEGER || type == models::DataType::FLOAT)) {
                    read_as_numbers.push_back(*name);
                }
            }
            finite_checks.push_back({std::string(target), *name});
            // On a map y is a latitude, which no place has past the poles.
            if (on_map && target == "y") {
                finite_checks.back().low = -90.0;
                finite_checks.back().high = 90.0;
            }
        }
    }
    for (const auto& [slot, info] : mark.channel_slots()) {
        if (framekeys::extra_channel(slot) == nullptr) continue;
        const auto found = mark._resolved_channels.find(std::string(slot));
        if (found == mark._resolved_channels.end()) continue;
        if (const std::string* name = plotted_column(found->second.get())) {
            finite_checks.push_back({std::string(slot), *name});
            // A number the figure draws beside the five (a candle's high, a
            // band's limit, a vector's component) is needed as they are: a
            // row with an empty cell there goes, and is counted with theirs.
            const models::DataType type = found->second->field()->dataType();
            if (!blank_values_kept && !sizes_apart && !found->second->isDiscrete() &&
                (type == models::DataType::INTEGER || type == models::DataType::FLOAT ||
                 type == models::DataType::DATETIME) &&
                std::find(columns_to_check.begin(), columns_to_check.end(), *name) == columns_to_check.end()) {
                columns_to_check.push_back(*name);
                if (type != models::DataType::DATETIME) read_as_numbers.push_back(*name);
            }
        }
    }

    const std::size_t total_rows = df->num_rows();
    const std::vector<CheckedColumn> checked_columns = checked_columns_of(*df, columns_to_check, read_as_numbers);
    const KeptRows kept = kept_rows(*df, checked_columns, finite_checks);
    const std::size_t rows_after_nan_removal = kept.count();
    const std::size_t nan_rows_removed = kept.missing();
    // A statistic reads every row; a line past its point budget keeps the
    // rows that give it its shape; other marks draw a seeded sample.
    const bool every_row = reads_every_row(mark);
    const bool line = mark.class_name() == "LineMark";
    const bool sampled = !every_row && !line && rows_after_nan_removal > detail::SAMPLE_COUNT;
    // The sample's positions, one serial run of draws, are drawn on a
    // thread of their own while the warnings below count cells on the pool.
    std::future<std::vector<std::size_t>> sample_positions;
    if (sampled) {
        sample_positions = std::async(std::launch::async, [seed = vf.seed, n = rows_after_nan_removal] {
            return Random(static_cast<std::uint64_t>(seed)).ordered_sample(n, detail::SAMPLE_COUNT);
        });
    }
    for (std::size_t k = 0; k < finite_checks.size(); ++k) {
        const std::size_t count = kept.infinite[k];
        if (count == 0) continue;
        std::string message = fmt::format("{}: {} {} left out, its {} value (column '{}') is not finite",
                                          scenebinder::mark_label(mark), count, count == 1 ? "row" : "rows",
                                          finite_checks[k].slot, finite_checks[k].column);
        log().warning("[computeVectors] {}", message);
        vf.warnings.push_back(std::move(message));
    }
    for (std::size_t k = 0; k < finite_checks.size(); ++k) {
        const std::size_t count = kept.outside[k];
        if (count == 0) continue;
        std::string message = fmt::format("{}: {} {} left out, its {} value (column '{}') is not a latitude "
                                          "(-90 to 90)",
                                          scenebinder::mark_label(mark), count, count == 1 ? "row" : "rows",
                                          finite_checks[k].slot, finite_checks[k].column);
        message += swapped_coordinates_hint(*df, finite_checks, k);
        log().warning("[computeVectors] {}", message);
        vf.warnings.push_back(std::move(message));
    }
    if (nan_rows_removed > 0) {
        std::string message = missing_cells_warning(checked_columns, nan_rows_removed);
        message = scenebinder::mark_label(mark) + ": " + message;
        log().warning("[computeVectors] {}", message);
        vf.warnings.push_back(std::move(message));
    }
    TablePtr df_clean;
    std::vector<std::size_t> positions;  // of a sample, among the rows kept
    std::optional<LineSelection> line_rows;
    if (line && rows_after_nan_removal > detail::SAMPLE_COUNT) {
        const auto column_of = [&](std::string_view target) -> const Column* {
            const std::string* name = plotted_column(channel_of(target).get());
            return name != nullptr ? &df->column(*name) : nullptr;
        };
        const auto discrete = [&](std::string_view target) {
            const auto channel = channel_of(target);
            return channel != nullptr && channel->isDiscrete();
        };
        // A colour of categories draws a line per category; a path in 3D
        // runs through its rows in their order.
        const Column* groups = discrete("color") ? column_of("color") : nullptr;
        const bool path = column_of("z") != nullptr;
        line_rows = select_line_rows(*df, kept, column_of("x"), discrete("x"), column_of("y"), discrete("y"), groups,
                                     path, detail::SAMPLE_COUNT);
        if (line_rows->positions.size() == rows_after_nan_removal) line_rows.reset();
    }
    if (line_rows) {
        positions = std::move(line_rows->positions);
        df_clean = take_columns(*df, bound_columns(mark, *df), kept_row_numbers(kept, positions));
        vf.samplingInfo = fmt::format(
            "Your dataset contains too many rows. The line draws {} of its {} rows: of each of {} {}{}, its "
            "first, last, lowest and highest row, so that it reaches the data's extremes and gaps",
            positions.size(), total_rows, line_rows->buckets,
            line_rows->by_order ? "runs of consecutive rows" : "buckets of equal width along x",
            line_rows->per_colour ? " per colour" : "");
        log().info(vf.samplingInfo);
    } else if (sampled) {
        // The rows Table::sample(SAMPLE_COUNT, seed) keeps of the table
        // without missing values, taken straight from df: only the sample
        // is copied.
        positions = sample_positions.get();
        df_clean = take_columns(*df, bound_columns(mark, *df), kept_row_numbers(kept, positions));
        vf.samplingInfo =
            fmt::format("Your dataset contains too many rows. Data was sampled from {} to {} rows",
                        total_rows, detail::SAMPLE_COUNT);
        log().info(vf.samplingInfo);
    } else if (nan_rows_removed > 0) {
        df_clean = copy_kept_rows(*df, kept, bound_columns(mark, *df));
        vf.samplingInfo = fmt::format(
            "Your dataset contains empty cells. Removed {} rows containing NaN values", nan_rows_removed);
        log().info(vf.samplingInfo);
    } else {
        df_clean = copy_kept_rows(*df, kept, bound_columns(mark, *df));
        vf.samplingInfo = "";
    }
    const std::size_t final_row_count = df_clean->num_rows();
    log().debug("[computeVectors] Rows: original={}, after NaN removal={}, final={}", total_rows,
                rows_after_nan_removal, final_row_count);

    // A channel of another data set: paired by position at equal row
    // counts, with a warning; a position or size that would be zero-filled
    // leaves the mark out (MarkNotDrawn).
    const auto from_other = [&](std::string_view target,
                                const std::shared_ptr<models::Channel>& channel) -> std::optional<Column> {
        const bool position = target != "color";
        const PositionSlot slot{mark, target, primary_data_id, total_rows};
        std::optional<Column> column =
            supplementary_channel(in, channel, vf, final_row_count, position ? &slot : nullptr);
        if (column) {
            scenebinder_impl::warn_paired_by_position(in, vf, mark, target, *channel, primary_data_id,
                                                      final_row_count);
        }
        return column;
    };

    // Discrete labels. A primary column's factorisation is kept for the
    // values below, which read the same column.
    vexo::KeyedMap<std::string, scenebinder::LabelMap> label_maps;
    vexo::KeyedMap<std::string, std::vector<double>> label_codes;
    vexo::KeyedMap<std::string, Factorized> primary_factors;
    for (const auto& [target, channel] : channels) {
        const std::string* name = field_name(channel.get());
        if (name == nullptr || is_placeholder(*name)) continue;
        // Text on a position or a size has no place on a number axis: a
        // channel over text that is not marked discrete is read as
        // categories, and the journal says how to say so. (Text in a field
        // declared a number or a date is refused or warned of before.)
        const models::DataType type = channel->field()->dataType();
        const bool declared_numbers = type == models::DataType::INTEGER || type == models::DataType::FLOAT ||
                                      type == models::DataType::DATETIME;
        const bool maybe_text = target != "color" && !declared_numbers;
        if (!channel->isDiscrete() && !maybe_text) continue;
        std::optional<Column> column;
        const bool from_table = primary(channel.get());
        // The colouring step replaces the colour values: their codes are not
        // needed then (a supplementary channel is still asked, for its warnings).
        const bool skip = colouring_follows && target == "color";
        if (from_table) {
            if (skip || !df_clean->has_column(*name)) continue;
            column = df_clean->column(*name);
        } else {
            column = from_other(target, channel);
            if (!column || skip) continue;
        }
        if (!channel->isDiscrete()) {
            if (!scenebinder_impl::holds_text(*column)) continue;
            std::string message = fmt::format(
                "{}: channel {} of its {} slot reads field '{}', which holds text, but is not marked discrete: its "
                "values are drawn as categories (set discrete=\"1\" on the channel to say so)",
                scenebinder::mark_label(mark), channel->id, target, *name);
            log().warning("[computeVectors] {}", message);
            vf.warnings.push_back(std::move(message));
            if (target != "size") vf.axis(target).isDiscrete = true;
        }
        Factorized factors = column->factorize();
        // Over timesteps the labels are every timestep's values.
        const bool every_step = from_table && all_steps && all_steps.get() != df.get() &&
                                all_steps->has_column(*name) && target != "color";
        std::optional<Column> step_values;
        if (every_step) {
            const Column& all = all_steps->column(*name);
            std::vector<std::size_t> present;
            for (std::size_t r = 0; r < all.size(); ++r) {
                if (!all.is_missing(r)) present.push_back(r);
            }
            step_values = all.take(present);
        }
        // The values' codes come from the labels' own where they read the
        // same factorisation; the map serves any other column (a channel
        // of another data set, bars' x over every timestep).
        const bool bars_over_steps =
            target == "x" && all_steps && all_steps.get() != df.get() && mark.class_name() == "BarMark";
        Labels labels = step_values ? labels_of(*step_values, step_values->factorize())
                                    : labels_of(*column, factors, !from_table || bars_over_steps);
        if (from_table && !step_values && !labels.codes.empty()) label_codes[target] = std::move(labels.codes);
        label_maps[target] = std::move(labels.map);
        if (from_table) primary_factors[target] = std::move(factors);
        if (target != "color") {
            for (std::string& text : labels.texts) text = neutralize_text(std::move(text));
            if (target == "size") {
                vf.sizeDiscreteLabels = std::move(labels.texts);
            } else {
                vf.axis(target).discreteLabels = std::move(labels.texts);
            }
        }
    }

    // Values. The absent channels share one column of zeros.
    std::optional<Column> no_values;
    const auto zero_values = [&] {
        if (!no_values) no_values = zeros(final_row_count);
        return *no_values;
    };
    for (const std::string_view target_view : kTargets) {
        const std::string target(target_view);
        const auto channel = channel_of(target);
        const std::string* name = field_name(channel.get());
        if (name == nullptr || is_placeholder(*name)) {
            vf.values_of(target) = zero_values();
            continue;
        }
        std::optional<Column> column;
        const bool from_table = primary(channel.get()) && df_clean->has_column(*name);
        const bool skip = colouring_follows && target == "color";
        if (from_table) {
            if (skip) continue;
            column = df_clean->column(*name);
        } else {
            column = from_other(target, channel);
            if (skip) continue;
            if (!column) {
                vf.values_of(target) = zero_values();
                continue;
            }
        }
        const auto map = label_maps.find(target);
        if (map != label_maps.end()) {
            const auto kept = from_table ? primary_factors.find(target) : primary_factors.end();
            const auto codes = kept != primary_factors.end() ? label_codes.find(target) : label_codes.end();
            vf.values_of(target) = codes != label_codes.end()
                                       ? Column::float64(codes_by_id(kept->second.codes, codes->second))
                                   : kept != primary_factors.end()
                                       ? codes_of(*column, kept->second, map->second)
                                       : codes_of(*column, column->factorize(), map->second);
        } else {
            switch (channel->field()->dataType()) {
                case models::DataType::DATETIME:
                    vf.values_of(target) = to_nanoseconds(*column);
                    break;
                case models::DataType::INTEGER:
                case models::DataType::FLOAT:
                    vf.values_of(target) = numeric(*column);
                    break;
                default:
                    vf.values_of(target) = neutralize_column(*column);
                    break;
            }
        }
        if (target == "x" || target == "y" || target == "z") {
            const auto& field = *channel->field();
            vf.bounds_of(target) = {number_or_null(field.getMin()), number_or_null(field.getMax())};
            const models::DataType type = field.dataType();
            const bool dates = type == models::DataType::DATETIME;
            if (map == label_maps.end() && dates) {
                // A date field declares its range in milliseconds since
                // 1970; the frame holds its times in nanoseconds.
                for (Json& end : vf.bounds_of(target)) {
                    if (end.is_number()) end = end.get<double>() * static_cast<double>(NS_TO_MS);
                }
            }
            if (map == label_maps.end() &&
                (type == models::DataType::INTEGER || type == models::DataType::FLOAT || dates)) {
                auto warning = cover_data(vf.bounds_of(target), vf.values_of(target), target, *name, dates);
                if (warning && draws_axes(mark)) {
                    log().warning("{}", *warning);
                    vf.warnings.push_back(std::move(*warning));
                }
            }
        }
    }
    // A contour without a colour field draws how densely the points lie, a
    // statistic of its rows: past the sample that density is counted over
    // every row of the table, while the contours are traced through the
    // sample. Only where a row is left out for its x or y alone (so that a
    // row the frame would keep is one finite in both).
    if (sampled && mark.class_name() == "Contour" && plotted_column(channel_of("color").get()) == nullptr &&
        finite_checks.size() == 2 && !label_maps.contains("x") && !label_maps.contains("y")) {
        const auto every = [&](std::string_view target) -> std::optional<Column> {
            const auto channel = channel_of(target);
            const std::string* name = plotted_column(channel.get());
            if (name == nullptr || channel->isDiscrete()) return std::nullopt;
            const models::DataType type = channel->field()->dataType();
            if (type != models::DataType::INTEGER && type != models::DataType::FLOAT &&
                type != models::DataType::DATETIME) {
                return std::nullopt;
            }
            return every_row_numbers(df->column(*name), type);
        };
        std::optional<Column> x_every = every("x"), y_every = every("y");
        if (x_every && y_every) {
            vf.extraData.insert_or_assign(std::string(framekeys::X_EVERY_ROW), std::move(*x_every));
            vf.extraData.insert_or_assign(std::string(framekeys::Y_EVERY_ROW), std::move(*y_every));
        }
    }
    if (nan_rows_removed > 0 && mark.class_name() == "LineMark") record_gaps(vf, mark, *df, kept, primary);
    if (nan_rows_removed > 0 && mark.class_name() == "LineMark") {
        record_row_gaps(vf, mark, *df, kept, primary, positions);
    }
    // Bars over timesteps: the x values of every timestep, coded as the
    // frame's x, so that every timestep draws one category axis.
    if (all_steps && all_steps.get() != df.get() && mark.class_name() == "BarMark") {
        const auto channel = channel_of("x");
        const std::string* name = field_name(channel.get());
        if (name != nullptr && !is_placeholder(*name) && primary(channel.get()) && all_steps->has_column(*name)) {
            const Column& all = all_steps->column(*name);
            std::vector<std::size_t> present;
            for (std::size_t r = 0; r < all.size(); ++r) {
                if (!all.is_missing(r)) present.push_back(r);
            }
            const Column values = all.take(present);
            const auto map = label_maps.find("x");
            Column coded = map != label_maps.end() ? codes_of(values, values.factorize(), map->second)
                           : channel->field()->dataType() == models::DataType::DATETIME ? to_nanoseconds(values)
                                                                                         : numeric(values);
            vf.extraData.insert_or_assign(std::string(framekeys::X_ALL_STEPS), std::move(coded));
            const auto y_channel = channel_of("y");
            const std::string* y_name = field_name(y_channel.get());
            if (y_name != nullptr && !is_placeholder(*y_name) && primary(y_channel.get()) &&
                all_steps->has_column(*y_name)) {
                vf.extraData.insert_or_assign(std::string(framekeys::Y_ALL_STEPS),
                                              numeric(all_steps->column(*y_name).take(present)));
            }
        }
    }
    return df_clean;
}

}  // namespace vexo::builder
