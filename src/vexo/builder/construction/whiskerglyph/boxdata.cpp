// What the box and the violin figure share: the frame's rows with their
// labels, the choice of axes, five-number summaries, the box grid and the
// boxplot series.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vexo/builder/construction/drawn_bound.hpp"
#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::whiskerglyph {

// ---- BoxTable

bool BoxTable::has_column(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

// names_ and columns_ run in parallel, so the position of a name is the index of its cells. The
// result refers to the table's own cells: a later set_column of the same name replaces what the
// reference shows. An unknown name throws KeyError.
const std::vector<Json>& BoxTable::column(std::string_view name) const {
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) throw KeyError(std::string(name));
    return columns_[static_cast<std::size_t>(found - names_.begin())];
}

// The first column fixes the row count and later ones must match it, a replacement included: a
// table whose one column has 3 rows refuses 4 cells even under the same name. A known name keeps
// its position.
void BoxTable::set_column(const std::string& name, std::vector<Json> cells) {
    if (!names_.empty() && cells.size() != rows_) throw ValueError("the value lists of the frame differ in length");
    rows_ = cells.size();
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found != names_.end()) {
        columns_[static_cast<std::size_t>(found - names_.begin())] = std::move(cells);
        return;
    }
    // Name and cells are appended together, which keeps the two vectors aligned for the lookup in
    // column().
    names_.push_back(name);
    columns_.push_back(std::move(cells));
}

// order[i] is the old row that ends up at row i: {2, 0} turns a, b, c into c, a. Rows left out are
// dropped. Cells are moved out of their old places, so a row may be named at most once; a row past
// the end throws from at().
void BoxTable::reorder(const std::vector<std::size_t>& order) {
    for (std::vector<Json>& cells : columns_) {
        std::vector<Json> moved;
        moved.reserve(order.size());
        for (const std::size_t row : order) moved.push_back(std::move(cells.at(row)));
        cells = std::move(moved);
    }
    rows_ = order.size();
}

// A string cell comes back as it is, without quotes. A missing cell reads "nan", the same text as
// a string cell "nan", so grouping by text puts the two together.
std::string cell_text(const Json& cell) {
    if (cell.is_string()) return cell.get<std::string>();
    if (cell.is_null()) return "nan";
    return text_of(cell);
}

namespace internal {

// Spares a copy for string cells, whose own text is returned. Other cells are written to
// `scratch`, so the reference holds only until the next call with the same scratch, and no longer
// than the cell itself.
const std::string& text_ref(const Json& cell, std::string& scratch) {
    if (cell.is_string()) return cell.get_ref<const std::string&>();
    scratch = cell_text(cell);
    return scratch;
}

// Whatever cannot be read as a number (a null, a list, a text that does not parse) becomes NaN,
// which _five_number_summary later drops, so such a row adds nothing to its box.
double cell_number(const Json& cell) {
    if (cell.is_number()) return cell.get<double>();
    if (cell.is_boolean()) return cell.get<bool>() ? 1.0 : 0.0;
    if (cell.is_string()) return parse_float(cell.get<std::string>()).value_or(std::nan(""));
    return std::nan("");
}

// Asks the palette for at least one colour even when n is 0. Without a palette the result is
// empty, and _make_boxplot_series_list then falls back to FALLBACK_COLOR.
std::vector<std::string> palette_colors(const VizFrame& frame, std::size_t n) {
    std::vector<std::string> out;
    if (!frame.cp) return out;
    for (const auto& color : frame.cp->category_colors(static_cast<std::int64_t>(std::max<std::size_t>(n, 1))))
        out.push_back(color.getHexValue());
    return out;
}

// Keeps the order of first appearance. Cells are compared by their text, so cells of different
// types that read the same are listed once, and missing cells appear as "nan".
std::vector<std::string> distinct_texts(const std::vector<Json>& cells) {
    std::vector<std::string> out;
    vexo::KeyedSet<std::string> seen;
    std::string scratch;
    for (const Json& cell : cells) {
        const std::string& text = text_ref(cell, scratch);
        if (!seen.contains(text)) {
            seen.insert(text);
            out.push_back(text);
        }
    }
    return out;
}

// Skips null and NaN cells and stops at the second distinct text, so a column that varies early is
// decided after a few rows. An empty or wholly missing column gives false.
bool has_several_values(const std::vector<Json>& cells) {
    std::optional<std::string> first;
    std::string scratch;
    for (const Json& cell : cells) {
        if (cell.is_null() || (cell.is_number_float() && std::isnan(cell.get<double>()))) continue;
        const std::string& text = text_ref(cell, scratch);
        if (!first) {
            // `first` must own a copy, because `text` may refer to `scratch`, which the next cell
            // overwrites.
            first = text;
        } else if (*first != text) {
            return true;
        }
    }
    return false;
}

}  // namespace internal

// ---- Rows and labels

namespace {

std::vector<Json> cells_of(const Column& column) {
    std::vector<Json> cells;
    cells.reserve(column.size());
    for (std::size_t row = 0; row < column.size(); ++row) cells.push_back(column.cell(row));
    return cells;
}

// The whole-number code of a cell, or the text to show instead: the empty
// text for a missing cell or NaN, the cell's own text when it is no whole
// number.
std::variant<std::int64_t, std::string> code_of(const Json& v) {
    // A relabelled column thus shows a missing cell as the empty text, where cell_text would give
    // "nan".
    if (v.is_null() || (v.is_number_float() && std::isnan(v.get<double>()))) return std::string();
    try {
        // whole_number reports a cell it cannot convert by throwing. A TypeError or ValueError
        // turns into the cell's own text; an error of another type passes on to the caller.
        return whole_number(v);
    } catch (const TypeError&) {
        return cell_text(v);
    } catch (const ValueError&) {
        return cell_text(v);
    }
}

// Every cell of the column replaced by its label: label_of(code) for a
// whole-number code, else the text code_of gives.
template <class LabelOf>
void relabel(BoxTable& df, const std::string& col, const LabelOf& label_of) {
    // Works on a copy, since column() returns the table's own cells and set_column puts the
    // finished list in their place.
    std::vector<Json> cells = df.column(col);
    for (Json& cell : cells) {
        const auto code = code_of(cell);
        if (const auto* text = std::get_if<std::string>(&code)) {
            cell = *text;
        } else {
            cell = label_of(std::get<std::int64_t>(code));
        }
    }
    df.set_column(col, std::move(cells));
}

// A code is an index into `labels`; one outside the list shows itself as text. With labels {"a",
// "b"}, code 1 becomes "b", while 2 and -1 keep their own digits.
void map_indices(BoxTable& df, const std::string& col, const std::vector<std::string>& labels) {
    relabel(df, col, [&](std::int64_t idx) {
        return idx >= 0 && static_cast<std::size_t>(idx) < labels.size() ? Json(labels[static_cast<std::size_t>(idx)])
                                                                          : Json(format_int(idx));
    });
}

}  // namespace

// Builds the table in the fixed order x, y, z, color and then replaces codes by labels. code_frame
// gives the same texts as ids without building a cell table, so a change to the labelling here has
// to be made there too.
BoxTable _resolve_discrete_df(const VizFrame& frame) {
    // A channel without data may come as an empty column: it reads as
    // zeros, as the scene loader fills it.
    std::size_t n = 0;
    for (const Column* column : {&frame.x, &frame.y, &frame.z, &frame.color}) n = std::max(n, column->size());
    BoxTable df;
    for (const auto& [name, column] : {std::pair<const char*, const Column*>{"x", &frame.x},
                                       {"y", &frame.y},
                                       {"z", &frame.z},
                                       {"color", &frame.color}}) {
        // Columns without data are stretched to n zeros. A column that is neither empty nor n
        // cells long makes set_column throw, because the lengths then disagree.
        df.set_column(name, column->size() == 0 ? std::vector<Json>(n, Json(0.0)) : cells_of(*column));
    }
    // Codes are translated when the axis is marked discrete and has labels. Otherwise the cells
    // stay as the frame gave them.
    if (frame.isXDiscrete && !frame.xDiscreteLabels.empty()) map_indices(df, "x", frame.xDiscreteLabels);
    if (frame.isYDiscrete && !frame.yDiscreteLabels.empty()) map_indices(df, "y", frame.yDiscreteLabels);
    if (frame.useDiscreteColor && !frame.labelToColor.empty()) {
        relabel(df, "color", [&](std::int64_t idx) {
            // The map is keyed by Json values, so the code is wrapped before the lookup. A code
            // without an entry shows its own number.
            const auto found = frame.labelToColor.find(Json(idx));
            return found != frame.labelToColor.end() ? found->second : Json(format_int(idx));
        });
    }
    return df;
}

// ---- The same rows, coded

namespace {

// A cell of the frame as the table holds it: relabelled by `relabel` (see
// relabel above) when there is one, else as it is.
using Relabel = std::function<Json(std::int64_t)>;

// Does for one cell what the table-wide relabel does for a column. The two must agree, or ids from
// code_column would stand for other texts than those of _resolve_discrete_df. A null `relabel`
// leaves the cell unchanged.
Json table_cell(const Json& cell, const Relabel* relabel) {
    if (!relabel) return cell;
    const auto code = code_of(cell);
    if (const auto* text = std::get_if<std::string>(&code)) return Json(*text);
    return (*relabel)(std::get<std::int64_t>(code));
}

// Numbers the distinct texts of table cells in order of first appearance.
class TextNumbering {
public:
    // Writes texts and counted flags straight into `out`, which must outlive this object. The ids
    // of the rows are left to the caller.
    explicit TextNumbering(internal::CodedTexts& out) : out_(out) {}

    // Returns the id of the cell's text. `counted` records whether some cell with that text was
    // not missing: a null followed by the string "nan" shares one id, and the second cell turns
    // its flag on. A missing cell that was relabelled arrives here as an empty string and
    // therefore counts.
    std::uint32_t add(const Json& cell) {
        std::string text = cell_text(cell);
        const bool counted = !(cell.is_null() || (cell.is_number_float() && std::isnan(cell.get<double>())));
        // A new id is the length of `texts` before the append, so `texts` and `counted` can both
        // be indexed by id.
        const auto [found, inserted] = index_.try_emplace(std::move(text), static_cast<std::uint32_t>(out_.texts.size()));
        if (inserted) {
            out_.texts.push_back(found->first);
            out_.counted.push_back(counted);
        } else if (counted) {
            out_.counted[found->second] = true;
        }
        return found->second;
    }

private:
    internal::CodedTexts& out_;
    vexo::KeyedMap<std::string, std::uint32_t> index_;
};

// The rows of a float column whose values are all small whole numbers or
// NaN (the codes of categories and colours) coded in parallel: blocks of
// rows find the first row of each value, the values are numbered in the
// order of those rows (the text made from the cell `cell_at` gives for
// it), and the blocks write the ids. False, with nothing numbered, for a
// column of another value or of few rows.
template <class CellAt>
bool code_small_values(std::span<const double> values, internal::CodedTexts& out, TextNumbering& numbering,
                       const CellAt& cell_at) {
    constexpr std::size_t kGrain = std::size_t{1} << 15;
    constexpr std::size_t kSlots = 4096 + 1;  // whole numbers 0 ... 4095, then NaN
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const std::size_t rows = values.size();
    const Blocks blocks = plan_blocks(rows, kGrain);
    // With a single block there is nothing to share out, so code_column's own row loop does the
    // work.
    if (blocks.count < 2) return false;
    // Maps 7.0 to slot 7 and NaN to the last slot, 4096; 2.5, -3.0 and 4096.0 get kNone. Negative
    // zero compares equal to 0.0 and would pass the other tests, so its sign bit is checked to
    // keep it out of the slot of 0.
    const auto slot_of = [](double v) -> std::size_t {
        if (std::isnan(v)) return kSlots - 1;
        if (v >= 0.0 && v < static_cast<double>(kSlots - 1) && !std::signbit(v) && v == std::trunc(v))
            return static_cast<std::size_t>(v);
        return kNone;
    };
    // A separate run of slots for each block lets the blocks record first rows without locking.
    std::vector<std::size_t> first(blocks.count * kSlots, kNone);  // [block * kSlots + slot]
    std::atomic<bool> other{false};
    parallel_for(blocks.count, [&](std::size_t b) {
        std::size_t* mine = first.data() + b * kSlots;
        for (std::size_t row = blocks.begin(b); row < blocks.end(b); ++row) {
            const std::size_t slot = slot_of(values[row]);
            // One unsuitable value rules out the whole column, so this block stops at once. The
            // others carry on until they meet such a value or reach their end; the flag is atomic
            // because several blocks may set it.
            if (slot == kNone) {
                other = true;
                return;
            }
            // Rows are visited in ascending order, so the first hit is the smallest row of that
            // value in the block.
            if (mine[slot] == kNone) mine[slot] = row;
        }
    });
    // Returns before the first call of numbering.add, so the caller can start over with an empty
    // numbering.
    if (other) return false;
    std::vector<std::pair<std::size_t, std::size_t>> seen;  // (first row, slot)
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        std::size_t row = kNone;
        // The smallest first row over the blocks is the first row in the whole column, whichever
        // block finished first.
        for (std::size_t b = 0; b < blocks.count; ++b) row = std::min(row, first[b * kSlots + slot]);
        if (row != kNone) seen.emplace_back(row, slot);
    }
    // Sorting by first row gives the ids a serial pass would give: in a column that starts 5, 2, 5
    // the value 5 gets id 0 and 2 gets id 1, although slot 2 comes before slot 5.
    std::sort(seen.begin(), seen.end());
    std::vector<std::uint32_t> id_of(kSlots, 0);
    // Two slots may receive the same id, when their codes carry the same label.
    for (const auto& [row, slot] : seen) id_of[slot] = numbering.add(cell_at(row));
    // The first pass found a slot for every row, so slot_of cannot return kNone here. The blocks
    // write separate ranges of out.ids, which the caller has already sized, and share id_of for
    // reading.
    parallel_for(blocks.count, [&](std::size_t b) {
        for (std::size_t row = blocks.begin(b); row < blocks.end(b); ++row) out.ids[row] = id_of[slot_of(values[row])];
    });
    return true;
}

// The rows of a column (zeros for a column without data) coded by the
// texts of their table cells. A number column is read once per distinct
// value: small whole numbers (the codes of categories and colours) through
// a table, other values through a hash of their bits; the text of a value
// is made from its first cell. Other columns make the text of every cell.
internal::CodedTexts code_column(const Column& column, std::size_t rows, const Relabel* relabel) {
    internal::CodedTexts out;
    out.ids.resize(rows);
    TextNumbering numbering(out);
    if (column.size() == 0) {
        // All rows share one text, so one numbering call serves them. With no rows nothing is
        // numbered, and `texts` stays empty.
        if (rows > 0) std::fill(out.ids.begin(), out.ids.end(), numbering.add(table_cell(Json(0.0), relabel)));
        return out;
    }
    const ColumnType type = column.type();
    if (type != ColumnType::Float64 && type != ColumnType::Int64) {
        // For these types the text is made anew at each row, and equal texts meet in the
        // numbering.
        for (std::size_t row = 0; row < rows; ++row) out.ids[row] = numbering.add(table_cell(column.cell(row), relabel));
        return out;
    }
    constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
    constexpr std::int64_t kTable = 4096;
    // Holds the id of each small value, or kUnset until its first row is met.
    std::vector<std::uint32_t> small(kTable, kUnset);
    vexo::KeyedMap<std::uint64_t, std::uint32_t> other;
    std::uint32_t missing = kUnset;
    // Takes the slot by reference: the first row of a value makes the text and stores its id
    // there, and later rows just read it. Since ids follow first use, the numbering keeps the
    // order of rows.
    const auto id_at = [&](std::uint32_t& slot, std::size_t row) {
        if (slot == kUnset) slot = numbering.add(table_cell(column.cell(row), relabel));
        return slot;
    };
    const auto other_at = [&](std::uint64_t key, std::size_t row) {
        // A new key enters the map as kUnset and id_at fills it in place, so one lookup serves
        // both the test and the store.
        return id_at(other.try_emplace(key, kUnset).first->second, row);
    };
    if (type == ColumnType::Float64) {
        const std::span<const double> values = column.float64_values();
        // On success the ids are complete. On failure nothing has been numbered, so the loop below
        // starts from a clean state.
        if (code_small_values(values, out, numbering, [&](std::size_t row) {
                return table_cell(column.cell(row), relabel);
            }))
            return out;
        for (std::size_t row = 0; row < rows; ++row) {
            const double v = values[row];
            if (std::isnan(v)) {
                out.ids[row] = id_at(missing, row);
            } else if (v >= 0.0 && v < static_cast<double>(kTable) && !std::signbit(v) && v == std::trunc(v)) {
                out.ids[row] = id_at(small[static_cast<std::size_t>(v)], row);
            } else {
                // Keying by bits keeps -0.0 apart from 0.0. Values that differ in bits but give
                // the same text still end with one id, because the numbering compares texts.
                out.ids[row] = other_at(std::bit_cast<std::uint64_t>(v), row);
            }
        }
        return out;
    }
    const std::span<const std::int64_t> values = column.int64_values();
    for (std::size_t row = 0; row < rows; ++row) {
        const std::int64_t v = values[row];
        // The missing test comes before the value tests, so the number stored at a missing row
        // never picks an id.
        if (column.is_missing(row)) {
            out.ids[row] = id_at(missing, row);
        } else if (v >= 0 && v < kTable) {
            out.ids[row] = id_at(small[static_cast<std::size_t>(v)], row);
        } else {
            // The cast is one to one, so a negative value gets a key of its own. A call handles
            // one column type, so these keys never meet the bit patterns of doubles.
            out.ids[row] = other_at(static_cast<std::uint64_t>(v), row);
        }
    }
    return out;
}

}  // namespace

namespace internal {

// x and y are coded here only when their codes have labels; otherwise they stay unset and
// take_axis codes the one it is asked for. The colour is coded in either case.
CodedFrame code_frame(const VizFrame& frame) {
    std::size_t n = 0;
    for (const Column* column : {&frame.x, &frame.y, &frame.z, &frame.color}) n = std::max(n, column->size());
    for (const Column* column : {&frame.x, &frame.y, &frame.z, &frame.color}) {
        // Checked before any coding, since code_column reads n rows from a column that has data.
        // An empty column is allowed and reads as zeros.
        if (column->size() != 0 && column->size() != n) throw ValueError("the value lists of the frame differ in length");
    }
    CodedFrame out;
    out.rows = n;
    const auto axis_labels = [](const std::vector<std::string>& labels) -> Relabel {
        // Captures the label list by reference. The list belongs to the frame, and the function
        // made here is used within this call, so it does not outlive the labels.
        return [&labels](std::int64_t idx) {
            return idx >= 0 && static_cast<std::size_t>(idx) < labels.size()
                       ? Json(labels[static_cast<std::size_t>(idx)])
                       : Json(format_int(idx));
        };
    };
    if (frame.isXDiscrete && !frame.xDiscreteLabels.empty()) {
        const Relabel relabel = axis_labels(frame.xDiscreteLabels);
        out.x = code_column(frame.x, n, &relabel);
    }
    if (frame.isYDiscrete && !frame.yDiscreteLabels.empty()) {
        const Relabel relabel = axis_labels(frame.yDiscreteLabels);
        out.y = code_column(frame.y, n, &relabel);
    }
    if (frame.useDiscreteColor && !frame.labelToColor.empty()) {
        const Relabel relabel = [&frame](std::int64_t idx) {
            const auto found = frame.labelToColor.find(Json(idx));
            return found != frame.labelToColor.end() ? found->second : Json(format_int(idx));
        };
        out.color = code_column(frame.color, n, &relabel);
    } else {
        out.color = code_column(frame.color, n, nullptr);
    }
    return out;
}

// Moves a relabelled axis out of `coded`, so such an axis can be taken once; a second call would
// return what the move left behind. A name other than "x" means y.
CodedTexts take_axis(const VizFrame& frame, CodedFrame& coded, const std::string& name) {
    std::optional<CodedTexts>& relabelled = name == "x" ? coded.x : coded.y;
    if (relabelled) return std::move(*relabelled);
    return code_column(name == "x" ? frame.x : frame.y, coded.rows, nullptr);
}

// Matches the version for cells: it counts the distinct texts that some non-missing cell carries.
// Texts "a" and "nan" flagged true and false give one value, hence false.
bool has_several_values(const CodedTexts& coded) {
    return std::count(coded.counted.begin(), coded.counted.end(), true) > 1;
}

// A float column of the right length is passed through without a copy. In the other cases the span
// points into `scratch`, which the caller must keep alive and unchanged while using the result.
std::span<const double> axis_numbers(const VizFrame& frame, const std::string& name, std::size_t rows,
                                     std::vector<double>& scratch) {
    const Column& column = name == "x" ? frame.x : frame.y;
    if (column.type() == ColumnType::Float64 && column.size() == rows) return column.float64_values();
    // A column without data reads as zeros, as it does in code_column, so numbers and ids describe
    // the same rows.
    scratch = column.size() == 0 ? std::vector<double>(rows, 0.0) : column.to_numeric();
    return scratch;
}

// Returns the rank of each text id and the texts in sorted order, two views of one ordering. For
// texts c, a, b in this id order the ranks are 2, 0, 1 and the sorted texts a, b, c.
std::pair<std::vector<std::size_t>, std::vector<std::string>> natural_ranks(const CodedTexts& coded) {
    std::vector<NaturalKey> keys;
    keys.reserve(coded.texts.size());
    // Keys are made once per text, as the sort compares each of them several times.
    for (const std::string& text : coded.texts) keys.push_back(natural_key(text));
    std::vector<std::size_t> by_key(coded.texts.size());
    std::iota(by_key.begin(), by_key.end(), std::size_t{0});
    // Stable, so texts whose keys compare equal keep the order of their first appearance.
    std::stable_sort(by_key.begin(), by_key.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::size_t> rank(by_key.size());
    std::vector<std::string> sorted;
    sorted.reserve(by_key.size());
    for (std::size_t r = 0; r < by_key.size(); ++r) {
        rank[by_key[r]] = r;
        sorted.push_back(coded.texts[by_key[r]]);
    }
    return {std::move(rank), std::move(sorted)};
}

}  // namespace internal

namespace {

// A field id of 0 counts as no field, just like an absent channel or an unset id.
std::optional<std::int64_t> field_of(const std::shared_ptr<models::Channel>& channel) {
    if (!channel) return std::nullopt;
    const auto id = channel->fieldId.get();
    return id && *id != 0 ? id : std::nullopt;
}

}  // namespace

// Tells whether the colour merely repeats the category axis. Both channels must name a field: two
// without one are not the same. A channel other than "x" or "y", or none, gives false.
bool _same_field_as_discrete(const VizFrame& frame, const std::optional<std::string>& discrete_channel) {
    if (!frame.mark) return false;
    const models::Mark& mark = *frame.mark;
    const auto color_chan = mark.color_channel();
    std::shared_ptr<models::Channel> axis_chan;
    if (discrete_channel == "x") {
        axis_chan = mark.x_channel();
    } else if (discrete_channel == "y") {
        axis_chan = mark.y_channel();
    } else {
        return false;
    }
    const auto color_fid = field_of(color_chan);
    const auto axis_fid = field_of(axis_chan);
    return color_fid && axis_fid && *color_fid == *axis_fid;
}

namespace {

// Picks the value axis, named first in the result, and the category axis if there is one. No
// choice is possible when both axes are discrete, when neither is and both have an extent, or when
// the axis left for the values has extent 0. undrawn_reason words these same cases and has to
// change with them.
std::optional<BoxAxes> box_axes(const VizFrame& frame, double x_extent, double y_extent) {
    const bool xd = frame.isXDiscrete;
    const bool yd = frame.isYDiscrete;
    if (xd && yd) return std::nullopt;
    if (!xd && !yd && x_extent != 0.0 && y_extent != 0.0) return std::nullopt;
    if (xd && y_extent == 0.0) return std::nullopt;
    if (yd && x_extent == 0.0) return std::nullopt;
    if (xd) return BoxAxes{"y", frame.yTitle, "x", frame.xTitle};
    if (yd) return BoxAxes{"x", frame.xTitle, "y", frame.yTitle};
    // Neither axis is discrete here and at least one extent is 0. The values lie on the other
    // axis, on y when both are 0, and there is a single box without categories.
    if (x_extent == 0.0) return BoxAxes{"y", frame.yTitle, std::nullopt, std::nullopt};
    return BoxAxes{"x", frame.xTitle, std::nullopt, std::nullopt};
}

}  // namespace

// Trusts the extents stored in the frame, where internal::resolve_axes measures the values when an
// axis declares no range.
std::optional<BoxAxes> _resolve_box_axes(const VizFrame& frame) {
    return box_axes(frame, frame.xExtent, frame.yExtent);
}

namespace internal {

// Measures the data only for a continuous axis with extent 0 and a bound missing; an empty range
// with both bounds given is kept as declared. Values 2 and 5 then give 3, while a column holding
// just 4s keeps the declared 0.
double axis_extent(const VizFrame& frame, std::string_view letter) {
    const ConstAxisFields axis = frame.axis(letter);
    const double declared = axis.extent;
    const Bounds& bounds = axis.bounds;
    if (declared != 0.0 || axis.isDiscrete || !(bounds[0].is_null() || bounds[1].is_null())) return declared;
    if (axis.values.size() == 0) return declared;
    FiniteSpan values;
    for (const double v : axis.values.to_numeric()) values.take(v);
    const auto span = values.span();
    return span && span->first < span->second ? span->second - span->first : declared;
}

std::optional<BoxAxes> resolve_axes(const VizFrame& frame) {
    return box_axes(frame, axis_extent(frame, "x"), axis_extent(frame, "y"));
}

// Meant for a frame that resolve_axes turned down. It uses the same measured extents and tests the
// refusals in the same order; for a frame that can be drawn the last two messages would be untrue.
std::string undrawn_reason(const VizFrame& frame) {
    if (frame.isXDiscrete && frame.isYDiscrete) return "both axes show categories, so no axis holds the values";
    const double x_extent = axis_extent(frame, "x");
    const double y_extent = axis_extent(frame, "y");
    if (!frame.isXDiscrete && !frame.isYDiscrete && x_extent != 0.0 && y_extent != 0.0)
        return "neither axis shows categories (a discrete channel on x or y gives the groups of values)";
    // Else one axis shows categories and the other, which holds the values,
    // has no range.
    const ConstAxisFields values = frame.axis(frame.isYDiscrete ? "x" : "y");
    const std::string of = values.title.empty() ? std::string() : " of " + quoted_text(values.title);
    // With a bound missing, axis_extent has looked at the data and found no range there, so the
    // message speaks of the values. With both bounds present the declared range itself is at
    // fault.
    if (values.bounds[0].is_null() || values.bounds[1].is_null())
        return "the values" + of + " declare no range and hold no two different finite values";
    return "the declared range" + of + " is empty";
}

}  // namespace internal

// ---- Summaries

namespace internal {

// Interpolates linearly at h = (n - 1) * p / 100. For 1, 2, 3, 4 and p = 25, h is 0.75, which
// gives 1 + 0.75 * (2 - 1) = 1.75. The input must not be empty, as size() - 1 would wrap around.
// Only ranks j and j + 1 are read, so an order that is right at those places is enough.
double percentile_sorted(std::span<const double> sorted, double p) {
    const double h = static_cast<double>(sorted.size() - 1) * p / 100.0;
    const auto j = static_cast<std::size_t>(std::floor(h));
    const double f = h - static_cast<double>(j);
    // An exact rank returns before the neighbour is used: with an infinite neighbour, 0 times
    // infinity would turn the result into NaN. At p = 100 there is no neighbour at all.
    if (f == 0.0 || j + 1 >= sorted.size()) return sorted[j];
    return sorted[j] + f * (sorted[j + 1] - sorted[j]);
}

// Afterwards the places percentile_sorted reads hold what a full sort would put there; the rest
// stays unordered. With 10 values the quartiles read ranks 2 to 7, and `with_ends` adds 0 and 9.
// The values must be free of NaN, which has no place in the ordering.
void select_quartile_ranks(std::span<double> values, bool with_ends) {
    const std::size_t m = values.size();
    if (m == 0) return;
    // The ranks percentile_sorted reads at 25, 50 and 75 (the one below
    // each and the one above it), with the ends when asked.
    std::vector<std::size_t> ranks;
    ranks.reserve(8);
    if (with_ends) ranks.push_back(0);
    for (const double p : {25.0, 50.0, 75.0}) {
        // Computes the rank with the same operations in the same order as percentile_sorted, so
        // rounding cannot make the two pick different places.
        const auto j = static_cast<std::size_t>(std::floor(static_cast<double>(m - 1) * p / 100.0));
        ranks.push_back(j);
        if (j + 1 < m) ranks.push_back(j + 1);
    }
    if (with_ends) ranks.push_back(m - 1);
    // Ascending and without repeats, as the loop below requires: with two values ranks 0 and 1
    // turn up several times, and a repeated rank would lie before the start of the next selection.
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    // Each selection works on the values above the last rank found, so the
    // places of the ranks found before stay as they are.
    std::size_t from = 0;
    for (const std::size_t rank : ranks) {
        std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(from),
                         values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
        from = rank + 1;
    }
}

}  // namespace internal

// Drops NaN but keeps infinities, and gives no summary when nothing is left. Values 4, 1, NaN, 3,
// 2 give 1, 1.75, 2.5, 3.25, 4.
FiveNumbers _five_number_summary(std::span<const double> values) {
    std::vector<double> v;
    for (const double value : values) {
        if (!std::isnan(value)) v.push_back(value);
    }
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    return std::array<double, 5>{v.front(), internal::percentile_sorted(v, 25), internal::percentile_sorted(v, 50),
                                 internal::percentile_sorted(v, 75), v.back()};
}

namespace internal {

// A float column is used in place; otherwise `scratch` backs the span and must outlive it. Unlike
// axis_numbers, this fills in no zeros for a column without data.
std::span<const double> column_numbers(const Column& column, std::vector<double>& scratch) {
    if (column.type() == ColumnType::Float64) return column.float64_values();
    scratch = column.to_numeric_checked();
    return scratch;
}

// Expects a value for each row, and cell ids that are below `cell_count` or kNoCell. Rows with
// kNoCell or a NaN value are left out.
GatheredCells gather_cells(std::span<const double> values, std::span<const std::uint32_t> cell_of_row,
                           std::size_t cell_count) {
    // Each block of rows counts its rows per cell, which gives every block
    // its place in each cell's slice; then the blocks write their values
    // there, so a slice keeps the order of the rows.
    constexpr std::size_t kGrain = std::size_t{1} << 15;
    const std::size_t rows = cell_of_row.size();
    const Blocks blocks = plan_blocks(rows, kGrain);
    // At least one block, so that `place` has a row of counters even when the plan holds no
    // blocks.
    const std::size_t block_count = std::max<std::size_t>(blocks.count, 1);
    std::vector<std::size_t> place(block_count * cell_count, 0);  // [block * cell_count + cell]
    // Both passes must split the rows in the same way, since the second writes where the first
    // counted. A single block runs directly, without parallel_for.
    const auto each_block = [&](const auto& body) {
        if (block_count == 1) {
            body(std::size_t{0}, std::size_t{0}, rows);
        } else {
            parallel_for(block_count, [&](std::size_t b) { body(b, blocks.begin(b), blocks.end(b)); });
        }
    };
    each_block([&](std::size_t b, std::size_t begin, std::size_t end) {
        std::size_t* counts = place.data() + b * cell_count;
        for (std::size_t row = begin; row < end; ++row) {
            const std::uint32_t cell = cell_of_row[row];
            // The same condition guards the writing pass. If the two differed, a block would write
            // more or fewer values than it reserved and run into its neighbour's places.
            if (cell != kNoCell && !std::isnan(values[row])) ++counts[cell];
        }
    });
    GatheredCells out;
    out.start.assign(cell_count + 1, 0);
    std::size_t at = 0;
    // Turns counts into write positions, cell by cell and block by block within a cell. If block 0
    // counted 2 and 1 values for two cells and block 1 counted 1 and 3, block 0 writes from 0 and
    // 3, block 1 from 2 and 4, and `start` becomes 0, 3, 7.
    for (std::size_t cell = 0; cell < cell_count; ++cell) {
        out.start[cell] = at;
        for (std::size_t b = 0; b < block_count; ++b) {
            const std::size_t count = place[b * cell_count + cell];
            place[b * cell_count + cell] = at;
            at += count;
        }
    }
    // The extra last entry closes the last cell, so a slice always runs from start[cell] to
    // start[cell + 1].
    out.start[cell_count] = at;
    out.values.resize(at);
    each_block([&](std::size_t b, std::size_t begin, std::size_t end) {
        std::size_t* next = place.data() + b * cell_count;
        for (std::size_t row = begin; row < end; ++row) {
            const std::uint32_t cell = cell_of_row[row];
            if (cell != kNoCell && !std::isnan(values[row])) out.values[next[cell]++] = values[row];
        }
    });
    return out;
}

// Gives per cell what _five_number_summary gives for its values, but from one shared buffer
// instead of a vector per cell. A cell without values keeps an empty summary.
std::vector<FiveNumbers> cell_summaries(std::span<const double> values, std::span<const std::uint32_t> cell_of_row,
                                        std::size_t cell_count) {
    GatheredCells gathered = gather_cells(values, cell_of_row, cell_count);
    const auto slice = [&](std::size_t cell) { return gathered.cell(cell); };
    std::vector<FiveNumbers> out(cell_count);
    // The slices do not overlap and each task stores one entry of `out`, so cells can be reordered
    // in place at the same time.
    parallel_for(cell_count, [&](std::size_t cell) {
        const std::span<double> s = slice(cell);
        if (s.empty()) return;
        // A short slice is sorted; a long one gives up the few order
        // statistics the summary reads by selection.
        if (s.size() < 64) {
            std::sort(s.begin(), s.end());
        } else {
            // The ends are requested because front() and back() are read as minimum and maximum.
            select_quartile_ranks(s, true);
        }
        out[cell] = std::array<double, 5>{s.front(), percentile_sorted(s, 25), percentile_sorted(s, 50),
                                          percentile_sorted(s, 75), s.back()};
    });
    return out;
}

}  // namespace internal

// A missing summary becomes five nulls rather than an empty list, so the entry keeps its place and
// its shape among the boxes.
Json summary_json(const FiveNumbers& summary) {
    Json out = Json::array();
    for (std::size_t i = 0; i < 5; ++i) out.push_back(summary ? Json((*summary)[i]) : Json(nullptr));
    return out;
}

// Returns one entry per colour, or a single one without a colour, whose summaries follow
// `axis_cats` position by position. An empty `color_cats` counts as no grouping.
BoxGrid _collect_box_grid(const BoxTable& df, const std::vector<std::string>& axis_cats,
                          const std::string& discrete_channel, const std::string& continuous_channel,
                          const std::optional<std::vector<std::string>>& color_cats) {
    const std::vector<Json>& categories = df.column(discrete_channel);
    const std::vector<Json>& values = df.column(continuous_channel);
    const bool grouped = color_cats && !color_cats->empty();
    const std::vector<Json>* colors = grouped ? &df.column("color") : nullptr;

    // The grid's keys (a colour listed twice is one key) and, per key and
    // distinct category, the values of its cell, gathered in one pass.
    BoxGrid grid;
    vexo::KeyedMap<std::string, std::size_t> key_of;
    if (grouped) {
        for (const std::string& color : *color_cats) {
            if (key_of.emplace(color, grid.size()).second) grid.emplace_back(color, std::vector<FiveNumbers>());
        }
    } else {
        // The key without a text marks the ungrouped grid; _make_boxplot_series_list recognises it
        // by that.
        grid.emplace_back(std::nullopt, std::vector<FiveNumbers>());
    }
    // Comes before the cells are allocated, because their number is the product of categories and
    // colours.
    refuse_past_drawn_bound("Box mark", axis_cats.size(), "categories", grid.size(), "colour subgroups", "boxes",
                            "colour the boxes by a field of fewer categories, or filter the data");
    vexo::KeyedMap<std::string, std::size_t> cell_of;  // category text -> its first position
    for (std::size_t i = 0; i < axis_cats.size(); ++i) cell_of.emplace(axis_cats[i], i);
    std::vector<std::vector<std::vector<double>>> cells(grid.size(),
                                                        std::vector<std::vector<double>>(axis_cats.size()));
    std::string scratch;
    for (std::size_t row = 0; row < df.rows(); ++row) {
        // A row whose category is not listed is left out. The lookup keeps an iterator and not the
        // text, so `scratch` is free again for the colour below.
        const auto cell = cell_of.find(internal::text_ref(categories[row], scratch));
        if (cell == cell_of.end()) continue;
        std::size_t key = 0;
        if (grouped) {
            const auto found = key_of.find(internal::text_ref((*colors)[row], scratch));
            // A row whose colour is not among the keys is dropped as well, so it shows up in no
            // box.
            if (found == key_of.end()) continue;
            key = found->second;
        }
        cells[key][cell->second].push_back(internal::cell_number(values[row]));
    }
    for (std::size_t key = 0; key < grid.size(); ++key) {
        for (const std::string& category : axis_cats) {
            // at() finds the first position of the text, where the rows were gathered, so a
            // category listed twice gets the same summary at both positions.
            grid[key].second.push_back(_five_number_summary(cells[key][cell_of.at(category)]));
        }
    }
    return grid;
}

// ---- Series

Json _make_boxplot_series_list(const BoxGrid& grid, const std::vector<std::string>& palette_colors,
                               const BoxSeriesOptions& options) {
    const bool has_palette = !palette_colors.empty();
    // Colours repeat when the palette is short: with 3 colours, index 4 takes colour 1. The
    // palette test also keeps the remainder from dividing by 0.
    const auto colour_at = [&](std::size_t i) {
        return has_palette ? palette_colors[i % palette_colors.size()] : std::string(FALLBACK_COLOR);
    };
    // Writes width and z when they are set; otherwise the keys are absent from the series.
    const auto finalize = [&](Json series) {
        if (options.box_width) series["boxWidth"] = *options.box_width;
        if (options.z) series["z"] = *options.z;
        return series;
    };
    const auto style = [&](const std::string& colour) {
        return Json{{"color", options.fill_override.value_or(colour)},
                    {"borderColor", options.border_override.value_or(colour)},
                    {"opacity", options.opacity}};
    };
    Json series_list = Json::array();
    // A lone entry that has a colour text still counts as grouped and keeps its name. A grid
    // without entries takes this branch too and yields an empty list.
    const bool is_grouped = !(grid.size() == 1 && !grid.front().first);
    if (is_grouped) {
        for (std::size_t i = 0; i < grid.size(); ++i) {
            Json data = Json::array();
            for (const FiveNumbers& summary : grid[i].second) data.push_back(summary_json(summary));
            // The name is dereferenced without a test, so each key of a grouped grid must hold a
            // text. It comes from the data and passes through neutralize_text before it enters the
            // options.
            Json series = {{"type", "boxplot"},
                           {"name", neutralize_text(options.name_prefix + *grid[i].first)},
                           {"data", std::move(data)},
                           {"itemStyle", style(colour_at(i))},
                           {"emphasis", {{"focus", "series"}}}};
            series_list.push_back(finalize(std::move(series)));
        }
        return series_list;
    }
    const std::vector<FiveNumbers>& row = grid.front().second;
    Json data = Json::array();
    // Colouring box by box needs a palette; without one the boxes stay plain summaries under the
    // series style.
    const bool per_item = options.per_item_colors && has_palette;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!per_item) {
            data.push_back(summary_json(row[i]));
            continue;
        }
        // The colour follows the position of the category, and the overrides win here as they do
        // in `style`.
        const std::string c = colour_at(i);
        data.push_back({{"value", summary_json(row[i])},
                        {"itemStyle",
                         {{"color", options.fill_override.value_or(c)},
                          {"borderColor", options.border_override.value_or(c)}}}});
    }
    // The series style takes the first colour even when the boxes carry their own. Without a
    // prefix the name is the fixed text "distribution".
    Json series = {{"type", "boxplot"},
                   {"name", options.name_prefix.empty() ? std::string("distribution")
                                                        : neutralize_text(options.name_prefix)},
                   {"data", std::move(data)},
                   {"itemStyle", style(colour_at(0))},
                   {"emphasis", {{"focus", "series"}}}};
    series_list.push_back(finalize(std::move(series)));
    return series_list;
}

}  // namespace vexo::builder::construction::whiskerglyph
