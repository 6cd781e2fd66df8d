// Pieces shared by the box and the violin builders (not exported).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"

namespace vexo::builder::construction::whiskerglyph::internal {

// What both figures start from: the theme tokens, the frame's rows, the
// value and category columns with their titles (the category title empty
// when there is none), the orientation and whether colour repeats the
// category field.
struct Preparation {
    const Json* tokens = nullptr;
    BoxTable df;
    std::string continuous_channel;
    std::string cont_title;
    std::optional<std::string> discrete_channel;
    std::string disc_title;
    bool horizontal = false;
    bool same_field_color = false;
};

// The extent of the axis "x" or "y" as the figures read it: the frame's,
// except that a continuous axis whose field declares no range (null
// bounds) and whose extent is therefore 0 takes the span of its finite
// values, so that a value field without a declared minimum and maximum
// still gives boxes.
double axis_extent(const VizFrame& frame, std::string_view letter);

// _resolve_box_axes of the frame with the extents of axis_extent.
std::optional<BoxAxes> resolve_axes(const VizFrame& frame);

// Why resolve_axes gives nothing for the frame, in words for the journal.
std::string undrawn_reason(const VizFrame& frame);

// The preparation of a frame, or nullopt when its axes cannot be drawn;
// without `with_table` the table stays empty (the box figure reads the
// frame's columns through code_frame instead).
std::optional<Preparation> prepare(const VizFrame& frame, const State& state, bool with_table = true);

// A column of the frame as the table would hold it, each row reduced to the
// number of its text: the distinct cell texts (cell_text of the cell after
// relabelling) in order of first appearance, each with whether some cell
// of that text is a counted value (not null, not NaN).
struct CodedTexts {
    std::vector<std::uint32_t> ids;  // one per row
    std::vector<std::string> texts;
    std::vector<bool> counted;
};

// The frame's columns as _resolve_discrete_df makes them, coded: the
// category and colour columns as texts, the value column as numbers. The
// same errors as _resolve_discrete_df, thrown in the same order.
struct CodedFrame {
    std::size_t rows = 0;
    std::optional<CodedTexts> x, y;  // set for a discrete axis with labels
    CodedTexts color;
};
CodedFrame code_frame(const VizFrame& frame);

// The column "x" or "y" of the frame coded as texts: the relabelled one
// of `coded` (moved out) when there is one, else the cells' own texts.
CodedTexts take_axis(const VizFrame& frame, CodedFrame& coded, const std::string& name);

// Whether more than one text of the column is a counted value (as
// has_several_values tells of the cells).
bool has_several_values(const CodedTexts& coded);

// The column "x" or "y" of the frame as numbers (Column::to_numeric; zeros
// for a column without data): a float column's own storage, else a copy
// kept in `scratch`.
std::span<const double> axis_numbers(const VizFrame& frame, const std::string& name, std::size_t rows,
                                     std::vector<double>& scratch);

// The rank of each text of `coded` when the texts are stably sorted by
// their natural key, and the texts in that order.
std::pair<std::vector<std::size_t>, std::vector<std::string>> natural_ranks(const CodedTexts& coded);

// The numbers of a column: its own storage for a float64 column, else
// Column::to_numeric_checked kept in `scratch`.
std::span<const double> column_numbers(const Column& column, std::vector<double>& scratch);

// The values of `cell_count` cells gathered cell after cell: a row's value
// goes to the cell cell_of_row names (none for kNoCell, nor a NaN value),
// and cell k holds values[start[k] .. start[k + 1]) in row order. Blocks
// of rows are counted and written in parallel.
struct GatheredCells {
    std::vector<std::size_t> start;  // cell_count + 1 offsets
    std::vector<double> values;
    [[nodiscard]] std::span<double> cell(std::size_t k) {
        return {values.data() + start[k], start[k + 1] - start[k]};
    }
};
inline constexpr std::uint32_t kNoCell = 0xffffffffu;
GatheredCells gather_cells(std::span<const double> values, std::span<const std::uint32_t> cell_of_row,
                           std::size_t cell_count);

// The five numbers (as _five_number_summary gives them) of each of
// `cell_count` cells, a row's value going to the cell cell_of_row names
// (none for kNoCell): the values gathered cell after cell (gather_cells)
// and each cell's summary read from its slice, a short one sorted, a long
// one by selection of the few ranks the summary reads.
std::vector<FiveNumbers> cell_summaries(std::span<const double> values, std::span<const std::uint32_t> cell_of_row,
                                        std::size_t cell_count);

// The cell's text (cell_text) without a copy for a text cell: a reference
// to the cell's own text, else to `scratch`, which receives the text.
const std::string& text_ref(const Json& cell, std::string& scratch);

// One cell as a double: numbers by value, booleans 1 or 0, texts parsed;
// NaN for everything else.
double cell_number(const Json& cell);

// The hex texts of the colours of max(n, 1) categories from the frame's
// palette (ColorPalette::category_colors);
// none without a palette or when the palette has no colours.
std::vector<std::string> palette_colors(const VizFrame& frame, std::size_t n);

// The distinct cell texts, in order of first appearance.
std::vector<std::string> distinct_texts(const std::vector<Json>& cells);

// Whether the cells hold more than one distinct value that is not missing.
bool has_several_values(const std::vector<Json>& cells);

// Linear interpolation between closest ranks at (n - 1) * p / 100 of
// sorted, non-empty values.
double percentile_sorted(std::span<const double> sorted, double p);

// Reorders `values` so that every value percentile_sorted reads for the
// quartiles and the median (and, `with_ends`, the smallest and the
// largest) stands at the place it would take sorted, by selection rather
// than a sort; percentile_sorted then reads them as from sorted values.
// The other values keep no particular order.
void select_quartile_ranks(std::span<double> values, bool with_ends);

// The rows of the table stably sorted by the natural key of the column's
// cell texts.
void sort_naturally(BoxTable& df, const std::string& column);

// The title of the colour channel, or the empty text for "EMPTY".
std::string color_title_or_empty(const VizFrame& frame);

// The category axis over the categories and the value axis (labels not
// rotated) over `value_span` (the values the figure draws, lower first),
// placed as "xAxis" and "yAxis" of the option by orientation; each name
// clears its axis's labels.
void place_axes(Json& option, const Json& tokens, const std::string& disc_title, const std::string& cont_title,
                const std::vector<std::string>& axis_cats, bool horizontal,
                const std::optional<std::pair<double, double>>& value_span);

// `"<text>"`: a title between double quotes.
std::string quoted_title(const std::string& title);

}  // namespace vexo::builder::construction::whiskerglyph::internal
