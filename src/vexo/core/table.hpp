// Columnar data tables.
//
// A Table is an ordered list of named, typed Columns of equal length. Both
// are immutable once built: a Column holds a shared pointer to its cell
// data, so copying a Column, selecting columns or building a table from
// another table's columns copies no cells. Hand tables around as
// std::shared_ptr<const Table>; every operation that changes rows returns
// a new table.
//
// Column types and their missing values:
//   Float64   double                            NaN
//   Int64     int64 + validity mask             invalid cell (null)
//   Bool      bool + validity mask              invalid cell (null)
//   String    std::string + validity mask       invalid cell (null)
//   Datetime  int64 nanoseconds since the epoch NaT (the smallest int64)
//   Object    Json cells (mixed/nested values)  null or a NaN number
// Integer and floating-point columns stay distinct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/export/core.h"
#include "vexo/core/keyed_hash.hpp"

namespace vexo {

enum class ColumnType { Float64, Int64, Bool, String, Datetime, Object };

// "float64", "int64", "bool", "string", "datetime", "object".
VEXO_CORE_EXPORT std::string_view to_text(ColumnType type);

// The missing value of a Datetime column.
inline constexpr std::int64_t NaT = std::numeric_limits<std::int64_t>::min();

// Text form of a timestamp in nanoseconds since the epoch (UTC):
// "2021-03-04 05:06:07", with ".ffffff" when there are microseconds and
// ".fffffffff" when there are nanoseconds; "NaT" for NaT.
VEXO_CORE_EXPORT std::string datetime_text(std::int64_t nanoseconds);

namespace detail {
struct ColumnData;
}

// Rows sharing one key value, in the order the rows appear.
struct RowGroup {
    Json key;
    std::vector<std::size_t> rows;
};

// A column's values as codes: each row's distinct-value code, the codes
// numbered 0, 1, 2 ... in first-seen order.
struct Factorized {
    std::vector<std::uint32_t> codes;     // one per row
    std::vector<std::size_t> first_rows;  // one per code: the first row holding its value
    // The code of the missing cells, which form one value of their own;
    // none when no cell is missing.
    std::optional<std::uint32_t> missing;
};

class VEXO_CORE_EXPORT Column {
public:
    // An empty Object column.
    Column();

    // Factories. A validity mask is either empty (every cell valid) or as
    // long as the values; otherwise ValueError.
    static Column float64(std::vector<double> values);
    static Column int64(std::vector<std::int64_t> values, std::vector<bool> valid = {});
    static Column boolean(std::vector<bool> values, std::vector<bool> valid = {});
    // A Bool column whose cells read as a file wrote them ("FALSE" and
    // "TRUE" from R's write.csv) in text(); the others read "False" and
    // "True".
    static Column boolean(std::vector<bool> values, std::vector<bool> valid, std::string false_text,
                          std::string true_text);
    static Column string(std::vector<std::string> values, std::vector<bool> valid = {});
    // A String column of few distinct texts, kept as each row's index into
    // `dictionary` (texts that must be distinct); the same column as
    // string() of the texts, which string_values() writes out on its first
    // call. ValueError for a valid row's code past the dictionary.
    static Column coded_string(std::vector<std::string> dictionary, std::vector<std::uint32_t> codes,
                               std::vector<bool> valid = {});
    static Column datetime(std::vector<std::int64_t> nanoseconds);  // NaT marks missing
    static Column object(std::vector<Json> cells);

    // Column from JSON cells, typed by what the non-null cells hold: all
    // integers -> Int64; numbers with at least one float (NaN included) ->
    // Float64; all booleans -> Bool; all strings -> String; anything else,
    // integers above the int64 range without a float, or no value at all
    // -> Object. Null cells become the type's missing value. Texts are
    // never read as datetimes.
    static Column infer(const std::vector<Json>& cells);

    [[nodiscard]] ColumnType type() const;
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool is_missing(std::size_t row) const;
    // Whether some cell is_missing.
    [[nodiscard]] bool any_missing() const;
    // For each row r of [begin, begin + out.size()) that is_missing(r),
    // ORs `mark` into out[r - begin]: one call for a block of rows, with
    // the column's type looked at once. IndexError past the end.
    void mark_missing(std::size_t begin, std::span<std::uint8_t> out, std::uint8_t mark) const;

    // One cell as JSON: a float for Float64, an integer for Int64 and
    // Datetime (nanoseconds), a boolean, a string, or the Object cell;
    // null for every missing value. Throws IndexError past the end.
    [[nodiscard]] Json cell(std::size_t row) const;

    // Text form of one cell as the text_of of vexo/core/text.hpp gives it
    // ("10", "1.0", "True", or a Bool column's own texts), datetimes as
    // datetime_text. Missing cells read
    // "nan" in Float64 and Int64 columns, "NaT" in Datetime columns and
    // "None" elsewhere.
    [[nodiscard]] std::string text(std::size_t row) const;

    // Typed storage; each throws TypeError for another column type.
    // int64_values serves Int64 and Datetime columns. Cells whose validity
    // is false hold an unspecified value.
    [[nodiscard]] std::span<const double> float64_values() const;
    [[nodiscard]] std::span<const std::int64_t> int64_values() const;
    [[nodiscard]] std::span<const std::uint8_t> bool_values() const;
    [[nodiscard]] std::span<const std::string> string_values() const;
    [[nodiscard]] std::span<const Json> object_values() const;

    // The cells at the given rows (repeats allowed). IndexError when a row
    // is past the end.
    [[nodiscard]] Column take(std::span<const std::size_t> rows) const;

    // Rows whose value equals `value`, ascending. Numbers compare by value
    // whatever their JSON kind (1 matches 1.0 and the reverse, exactly,
    // with no rounding of large integers); strings by text; booleans only
    // match booleans; Object cells compare recursively the same way. A
    // null value and missing cells never match. A Datetime column matches
    // integer nanoseconds.
    [[nodiscard]] std::vector<std::size_t> rows_equal(const Json& value) const;

    // Each row's distinct-value code (see Factorized). Values are equal as
    // distinct() counts them: 0.0 and -0.0 are one value, NaN cells are
    // missing, Object cells compare by value (1 and 1.0 are one value).
    // Large columns are coded block by block on the thread pool. OverflowError
    // past 2^32 - 1 rows.
    [[nodiscard]] Factorized factorize() const;

    // First row of each distinct value, in first-seen order. Missing cells
    // form one value of their own.
    [[nodiscard]] std::vector<std::size_t> distinct_rows() const;
    // The cells at distinct_rows(): distinct values in first-seen order,
    // missing as null.
    [[nodiscard]] std::vector<Json> distinct() const;

    // Row indices grouped by value, groups in first-seen key order. Each
    // key is the cell of its group's first row. Rows with a missing value
    // are left out unless keep_missing, when they form one group keyed
    // null.
    [[nodiscard]] std::vector<RowGroup> group_rows(bool keep_missing = false) const;

    // The column as doubles: numbers directly, booleans 1/0, strings
    // through parse_float (unparsable -> NaN), datetimes as nanoseconds,
    // Object cells by the same rules (other JSON -> NaN); missing -> NaN.
    [[nodiscard]] std::vector<double> to_numeric() const;
    // The same reading for arithmetic that must not guess: a text that is
    // no number raises ValueError ("this text is not a number:
    // 'abc'"), and an Object cell that is a list or a dictionary TypeError,
    // instead of becoming NaN. Missing cells are NaN.
    [[nodiscard]] std::vector<double> to_numeric_checked() const;

    // A Float64 column of n zeros that keeps no memory of its own: its
    // pages are handed back to the system once written and read as zeros
    // (a frame's absent channel is such a column, as long as the rows).
    static Column float64_zeros(std::size_t n);

    // Smallest and largest value ignoring missing cells, nullopt when
    // there is none: a float for Float64, an integer for Int64 and
    // Datetime, a boolean for Bool. TypeError for String and Object.
    [[nodiscard]] std::optional<Json> min() const;
    [[nodiscard]] std::optional<Json> max() const;

    // The given rows (all rows when omitted) stably sorted by text(row) in
    // byte order.
    [[nodiscard]] std::vector<std::size_t> sort_rows_by_text() const;
    [[nodiscard]] std::vector<std::size_t> sort_rows_by_text(std::vector<std::size_t> rows) const;
    // The given rows stably sorted as categories read: a column of numbers
    // (Int64, Float64) by value (2 before 10), missing and NaN cells last;
    // any other column by text, as sort_rows_by_text.
    [[nodiscard]] std::vector<std::size_t> sort_rows_by_value(std::vector<std::size_t> rows) const;

private:
    explicit Column(std::shared_ptr<const detail::ColumnData> data);
    std::shared_ptr<const detail::ColumnData> data_;
};

// A column's cells as doubles, as to_numeric() reads them (as
// to_numeric_checked() with `checked`), without a copy where the column
// holds doubles: a Float64 column's own cells, the column kept alive by the
// view; any other column's cells converted once, into the view. For loops
// over every row that only read the numbers.
class VEXO_CORE_EXPORT NumericView {
public:
    explicit NumericView(const Column& column, bool checked = false);
    NumericView(NumericView&&) noexcept = default;
    NumericView& operator=(NumericView&&) noexcept = default;
    NumericView(const NumericView&) = delete;
    NumericView& operator=(const NumericView&) = delete;

    [[nodiscard]] std::span<const double> values() const { return values_; }
    [[nodiscard]] std::size_t size() const { return values_.size(); }
    [[nodiscard]] bool empty() const { return values_.empty(); }
    [[nodiscard]] double operator[](std::size_t i) const { return values_[i]; }
    [[nodiscard]] const double* begin() const { return values_.data(); }
    [[nodiscard]] const double* end() const { return values_.data() + values_.size(); }

private:
    Column column_;
    std::vector<double> owned_;
    std::span<const double> values_;
};

// JSON values stably sorted by text_of in byte order.
VEXO_CORE_EXPORT std::vector<Json> sort_by_text(std::vector<Json> values);

class VEXO_CORE_EXPORT Table {
public:
    // A table without columns or rows.
    Table();

    // A table from an array of JSON objects: columns in first-seen key
    // order, absent keys as null, each column typed by Column::infer.
    // TypeError when records is not an array of objects; ValueError when
    // the table would hold more than kRecordCellsPerValue cells for each
    // value given (and more than kRecordCellsAnyway): records that share
    // few of their keys.
    static std::shared_ptr<const Table> from_records(const Json& records);
    static constexpr std::size_t kRecordCellsPerValue = 64;
    static constexpr std::size_t kRecordCellsAnyway = std::size_t{1} << 22;

    [[nodiscard]] std::size_t num_rows() const { return rows_; }
    [[nodiscard]] std::size_t num_columns() const { return columns_.size(); }
    [[nodiscard]] const std::vector<std::string>& column_names() const { return names_; }
    [[nodiscard]] bool has_column(std::string_view name) const;

    // KeyError naming the column ("'price'") when absent.
    [[nodiscard]] const Column& column(std::string_view name) const;
    // IndexError past the last column.
    [[nodiscard]] const Column& column(std::size_t index) const;
    [[nodiscard]] Json cell(std::size_t row, std::string_view name) const;

    // The named columns in the order given, sharing their data.
    [[nodiscard]] std::shared_ptr<const Table> select(const std::vector<std::string>& names) const;

    // The rows at the given indices, in that order (repeats allowed).
    [[nodiscard]] std::shared_ptr<const Table> take(std::span<const std::size_t> rows) const;

    // Rows without a missing value in any column / in any of `subset`.
    [[nodiscard]] std::shared_ptr<const Table> drop_missing() const;
    [[nodiscard]] std::shared_ptr<const Table> drop_missing(const std::vector<std::string>& subset) const;

    // n rows drawn without replacement by Random(seed).ordered_sample: one
    // pass over the rows, which stay in their original (ascending) order.
    // The same seed gives the same rows. ValueError when n exceeds the row
    // count.
    [[nodiscard]] std::shared_ptr<const Table> sample(std::size_t n, std::uint64_t seed) const;

    // Rows whose `name` cell equals value (see Column::rows_equal).
    [[nodiscard]] std::shared_ptr<const Table> filter_equal(std::string_view name, const Json& value) const;

private:
    friend class TableBuilder;
    std::vector<std::string> names_;
    std::vector<Column> columns_;
    KeyedMap<std::string, std::size_t> index_;
    std::size_t rows_ = 0;
};

// Collects named columns of equal length, then builds a Table.
class VEXO_CORE_EXPORT TableBuilder {
public:
    // ValueError for a repeated name or a length that differs from the
    // first column's.
    TableBuilder& add(std::string name, Column column);
    // The table; the builder is empty afterwards.
    std::shared_ptr<const Table> build();

private:
    Table table_;
};

}  // namespace vexo
