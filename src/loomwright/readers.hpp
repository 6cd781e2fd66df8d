// Readers that turn the text of a data file into a vexo::Table.
//
// Delimited text (CSV, TSV): the first record is the header. Fields may be
// quoted with '"'; inside quotes a doubled quote stands for one quote, and
// separators and line breaks are kept. Characters after a closing quote
// are appended to the field. Lines end with "\n", "\r\n" or "\r"; blank
// lines are skipped; a UTF-8 byte-order mark is dropped. A row shorter
// than the header is padded with missing values, a longer one is an error.
// Missing cells: the empty cell (quoted or not) everywhere; the words NA,
// NaN and null written bare everywhere as well; the words N/A, nan, NULL,
// None and #N/A, and any of the five written quoted, only in a column that
// holds no text: a text column keeps them as written (R's write.csv
// quotes a text "NA" to tell it from its missing NA). A column of no
// values but such words is a text column. One warning counts the cells of
// each column that a word made missing.
//
// Each undeclared column is typed by its non-missing cells, ignoring
// surrounding blanks: all integers -> Int64; all numbers -> Float64 (an
// integer outside int64 counts as a number); all "true"/"false" in any
// case -> Bool; anything else -> String (cells kept as written). A column
// without any value is Float64 of NaN. Declared columns take the declared
// type, and a cell that does not fit it is an error. DATETIME cells are
// ISO 8601 texts (see vexo::parse_iso8601) where "t", "z" and a decimal
// comma are taken as well, read as nanoseconds since the epoch.
//
// Text is valid UTF-8 from the readers on: each ill-formed sequence of a
// file (the longest start of one that could have been valid, else one
// byte) is read as U+FFFD, and one warning names the first line (the
// first record for JSON) where that happened.
//
// JSON: an array of objects (or one object, read as one record), one row
// per object; columns in first-seen key order, absent keys and null
// missing, each column typed by its cells (see vexo::Column::infer); nested
// objects and arrays stay Json cells of an Object column. A string is a
// text, never missing, except in a column declared a number, a flag or a
// date, where a string of the missing words above is missing (counted in
// the same warning). A text that nests arrays and
// objects deeper than kMaxJsonDepth levels is refused.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/enum.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/loomwright.h"

// clang-format off
#define VEXO_ENUM_ColumnKind(V) V(INTEGER) V(FLOAT) V(BOOLEAN) V(STRING) V(DATETIME)
// clang-format on

namespace loomwright {
VEXO_DECLARE_ENUM(ColumnKind, VEXO_LOOMWRIGHT_EXPORT)
}  // namespace loomwright

namespace vexo {
VEXO_ENUM_INFO(loomwright::ColumnKind, ColumnKind, VEXO_LOOMWRIGHT_EXPORT)
}  // namespace vexo

namespace loomwright {

// A column type declared in the pipeline file.
struct ColumnDecl {
    std::string name;
    ColumnKind type = ColumnKind::STRING;

    friend bool operator==(const ColumnDecl&, const ColumnDecl&) = default;
};

// How read_delimited spreads a long text over the threads of
// vexo::parallel_for. The table is the same whichever way it is read.
struct DelimitedOptions {
    // The records after the header are read in chunks on several threads
    // when they take at least this many bytes, else on the calling thread.
    std::size_t parallel_min_bytes = std::size_t{1} << 20;
    // The number of chunks; 0 takes one per thread, fewer when a chunk
    // would be shorter than kMinChunkBytes.
    std::size_t chunks = 0;
    // What the table may take in memory (kMaxTableBytes, below).
    std::size_t max_table_bytes = std::size_t{4} << 30;

    static constexpr std::size_t kMinChunkBytes = std::size_t{256} << 10;
};

// The deepest nesting of arrays and objects a JSON text may have (the
// top-level array is level 1).
inline constexpr std::size_t kMaxJsonDepth = 1000;

// What one file and one cell may cost. A table may take kMaxTableBytes.
// Delimited text is read whole, then counted: once its records are
// scanned the columns' kinds and rows are known, and a text whose table
// could pass the bound is refused before its columns are made (a number
// column takes 8 bytes a row, a text column up to kTextCellBytes a row
// besides its texts). A file past kMaxDelimitedFileBytes of CSV or TSV is
// refused before it is read; so is one read on the calling thread alone
// past kMaxTableBytes / kDelimitedBytesPerByte bytes (a cell of one letter may
// be a string of its own there, some 16 times its bytes). JSON is read on
// the calling thread, a record an object, each value an entry of it (some
// 25 times its bytes): past kMaxJsonFileBytes it is refused before it is
// read. A cell (a delimited field, a JSON string) is copied a few times
// on its way into a column: one of more than kMaxCellBytes is refused with
// its line or record.
inline constexpr std::size_t kMaxTableBytes = std::size_t{4} << 30;
inline constexpr std::size_t kDelimitedBytesPerByte = 16;
inline constexpr std::size_t kJsonBytesPerByte = 32;
inline constexpr std::size_t kTextCellBytes = 40;
inline constexpr std::size_t kMaxDelimitedFileBytes = kMaxTableBytes / 2;
inline constexpr std::size_t kMaxJsonFileBytes = kMaxTableBytes / kJsonBytesPerByte;
inline constexpr std::size_t kMaxCellBytes = std::size_t{64} << 20;

// What a reader noticed without failing, one text for the user each; the
// readers append to it when they are given one.
using ReadWarnings = std::vector<std::string>;

// The cell texts of delimited text that are missing values in a column
// that holds no text, quoted or not (the empty cell first).
VEXO_LOOMWRIGHT_EXPORT std::span<const std::string_view> missing_cell_texts();
// Those of them that are missing in a text column too, written without
// quotes (the empty cell first, which is missing quoted or not).
VEXO_LOOMWRIGHT_EXPORT std::span<const std::string_view> missing_text_cell_texts();

// Parses delimited text. Throws ReadError naming the line and, for a
// value, the column; ValueError for a separator that is a quote, a line
// break or not ASCII.
VEXO_LOOMWRIGHT_EXPORT std::shared_ptr<const vexo::Table> read_delimited(
    std::string_view text, char separator, std::span<const ColumnDecl> declared = {},
    const DelimitedOptions& options = {}, ReadWarnings* warnings = nullptr);

// The work of one JSON read, for whoever wants to see it bounded.
struct JsonReadCounts {
    std::size_t key_comparisons = 0;  // keys looked at to find a repeated key
};

// Parses one JSON value, in time linear in its size: a key of an object is
// found again through an index. A repeated key keeps its first place and
// takes its last value. Throws ReadError for bad JSON, JsonDepthError (a
// ReadError) for nesting deeper than kMaxJsonDepth, refused before the
// value grows any deeper.
VEXO_LOOMWRIGHT_EXPORT vexo::Json read_json_value(std::string_view text, JsonReadCounts* counts = nullptr);

// Parses a JSON array of records. Throws ReadError for bad JSON, nesting
// deeper than kMaxJsonDepth, an element that is not an object, or a value
// that does not fit a declared type.
VEXO_LOOMWRIGHT_EXPORT std::shared_ptr<const vexo::Table> read_json_records(
    std::string_view text, std::span<const ColumnDecl> declared = {}, ReadWarnings* warnings = nullptr);

}  // namespace loomwright
