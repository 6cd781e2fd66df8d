#include "loomwright/readers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "loomwright/errors.hpp"
#include "vexo/core/datetime.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

VEXO_DEFINE_ENUM(loomwright::ColumnKind, ColumnKind)

namespace loomwright {

namespace {

using vexo::Column;
using vexo::Json;
using vexo::Table;
using vexo::TableBuilder;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The words that stand for a missing value. Written bare, the first three
// (R's NA, pandas' NaN, JSON's null) are missing in every column; the
// others, and any of them written quoted, only in a column that holds no
// text (a text column keeps them as written: R's write.csv quotes a text
// "NA", and "None" is a category as good as any).
constexpr std::array<std::string_view, 8> kMissingWords = {"NA", "NaN", "null", "N/A", "nan", "NULL", "None", "#N/A"};
constexpr std::size_t kMissingEverywhere = 3;

// The empty cell, then the words: what missing_cell_texts() lists.
constexpr std::array<std::string_view, 9> kMissingCells = {"",     "NA",   "NaN",  "null", "N/A",
                                                            "nan",  "NULL", "None", "#N/A"};
static_assert(std::equal(kMissingWords.begin(), kMissingWords.end(), kMissingCells.begin() + 1));

// What a cell is as a missing value: kValue, kEmptyCell, or a word of
// kMissingWords (kFirstWord + its place, kMissingWords.size() more when the
// cell was quoted).
using MissingCode = std::uint8_t;
constexpr MissingCode kValue = 0;
constexpr MissingCode kEmptyCell = 1;
constexpr MissingCode kFirstWord = 2;
constexpr std::size_t kMissingCodes = kFirstWord + 2 * kMissingWords.size();

// A length differing from every word's is told apart at once.
constexpr std::size_t kLongestMissingWord =
    std::max_element(kMissingWords.begin(), kMissingWords.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

MissingCode missing_code(std::string_view cell, bool quoted) {
    if (cell.empty()) return kEmptyCell;
    if (cell.size() > kLongestMissingWord) return kValue;
    for (std::size_t i = 0; i < kMissingWords.size(); ++i) {
        if (cell == kMissingWords[i]) {
            return static_cast<MissingCode>(kFirstWord + i + (quoted ? kMissingWords.size() : 0));
        }
    }
    return kValue;
}

// Whether a cell of `code` is missing in a text column (in any other
// column every code but kValue is).
bool missing_in_text(MissingCode code) {
    return code == kEmptyCell || (code >= kFirstWord && code < kFirstWord + kMissingEverywhere);
}

// The cell as written, for a message: NA, or "NA" for a quoted one.
std::string missing_word_text(MissingCode code) {
    const std::size_t at = code - kFirstWord;
    const bool quoted = at >= kMissingWords.size();
    const std::string_view word = kMissingWords[at % kMissingWords.size()];
    return quoted ? fmt::format("\"{}\"", word) : std::string(word);
}

// DATETIME cells: ISO 8601 texts, where "t", "z" and a decimal comma are
// taken as well.
constexpr vexo::IsoDateTimeOptions kDatetimeCells{.lowercase_designators = true, .decimal_comma = true};

std::optional<std::int64_t> parse_datetime_cell(std::string_view text) {
    return vexo::parse_iso8601(text, kDatetimeCells);
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Drops a leading '+' that is followed by a digit or a dot; from_chars
// accepts '-' only.
bool strip_plus(std::string_view& s) {
    if (s.empty() || s.front() != '+') return true;
    s.remove_prefix(1);
    return !s.empty() && (is_digit(s.front()) || s.front() == '.');
}

enum class IntResult { Ok, Overflow, NotInteger };

IntResult parse_integer(std::string_view s, std::int64_t& out) {
    if (!strip_plus(s) || s.empty()) return IntResult::NotInteger;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, out);
    if (ptr != end) return IntResult::NotInteger;
    if (ec == std::errc::result_out_of_range) return IntResult::Overflow;
    return ec == std::errc{} ? IntResult::Ok : IntResult::NotInteger;
}

// The common plain decimal ("-12.3456", "7", "0.5") read exactly when its
// digits, taken as a whole number, are at most 2^53 and it has at most 22
// digits after the point: the whole number and the power of ten are then
// exact doubles, and one division rounds their quotient correctly, as
// from_chars does. False, with `out` untouched, for any other text.
bool parse_plain_decimal(std::string_view s, double& out) {
    constexpr std::array<double, 23> kPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
    const char* p = s.data();
    const char* end = p + s.size();
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    std::uint64_t whole = 0;
    std::size_t digits = 0;
    while (p < end && is_digit(*p) && digits < 19) {
        whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
        ++digits;
    }
    std::size_t fraction = 0;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && is_digit(*p) && digits < 19) {
            whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
            ++digits;
            ++fraction;
        }
    }
    if (p != end || digits == 0 || whole > kExact || fraction >= kPowers.size()) return false;
    const double value = static_cast<double>(whole) / kPowers[fraction];
    out = negative ? -value : value;
    return true;
}

bool parse_number(std::string_view s, double& out) {
    if (!strip_plus(s) || s.empty()) return false;
    if (parse_plain_decimal(s, out)) return true;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, out, std::chars_format::general);
    if (ptr != end) return false;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; strtod gives the infinity or
        // the underflowed value that the text rounds to.
        const std::string copy(s);
        out = std::strtod(copy.c_str(), nullptr);
        return true;
    }
    return ec == std::errc{};
}

bool parse_boolean(std::string_view s, bool& out) {
    if (vexo::equals_ignore_case(s, "true")) {
        out = true;
        return true;
    }
    if (vexo::equals_ignore_case(s, "false")) {
        out = false;
        return true;
    }
    return false;
}

// A declared boolean also takes "1" and "0".
bool parse_declared_boolean(std::string_view s, bool& out) {
    if (s == "1" || s == "0") {
        out = s == "1";
        return true;
    }
    return parse_boolean(s, out);
}

// How a file writes its flags: the text of its first false and first true
// cell, kept while every other one is written alike ("TRUE" and "FALSE"
// from R's write.csv, "True" and "False" from pandas), so that they read
// as written.
struct FlagSpelling {
    std::array<std::string, 2> texts;
    std::array<bool, 2> seen{false, false};
    bool alike = true;

    void see(std::string_view text, bool value) {
        const std::size_t at = value ? 1 : 0;
        if (!seen[at]) {
            texts[at] = std::string(text);
            seen[at] = true;
        } else if (alike && texts[at] != text) {
            alike = false;
        }
    }
    void merge(const FlagSpelling& other) {
        for (std::size_t at = 0; at < 2; ++at) {
            if (other.seen[at]) see(other.texts[at], at == 1);
        }
        alike = alike && other.alike;
    }
    // The column; a spelling seen for one value only gives the other in
    // the same case ("TRUE" gives "FALSE").
    Column column(std::vector<bool> values, std::vector<bool> valid) const {
        if (!alike || (!seen[0] && !seen[1])) return Column::boolean(std::move(values), std::move(valid));
        std::array<std::string, 2> out = texts;
        for (std::size_t at = 0; at < 2; ++at) {
            if (seen[at]) continue;
            const std::string& known = texts[1 - at];
            const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
            const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
            const std::string word = at == 1 ? "true" : "false";
            std::string made = word;
            if (std::all_of(known.begin(), known.end(), upper)) {
                for (char& c : made) c = static_cast<char>(c - 'a' + 'A');
            } else if (!std::all_of(known.begin(), known.end(), lower)) {
                made[0] = static_cast<char>(made[0] - 'a' + 'A');
            }
            out[at] = made;
        }
        return Column::boolean(std::move(values), std::move(valid), out[0], out[1]);
    }
};

std::string_view kind_description(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::INTEGER:
            return "an integer";
        case ColumnKind::FLOAT:
            return "a number";
        case ColumnKind::BOOLEAN:
            return "a boolean";
        case ColumnKind::STRING:
            return "a text";
        case ColumnKind::DATETIME:
            // The forms read (a month or a year alone is not one).
            return "a date such as 2024-01-15 or a date-time such as 2024-01-15T08:30:00";
    }
    return "a value";
}

std::string shorten(std::string_view text) {
    constexpr std::size_t limit = 40;
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, limit)) + "...";
}

// How many cells of each column were written as each word: the counts
// behind the warning that says which were read as missing. Takes no room
// until the first word.
class MissingWords {
public:
    explicit MissingWords(std::size_t columns = 0) : columns_(columns) {}

    void add(std::size_t column, MissingCode code) {
        if (code < kFirstWord) return;
        if (counts_.empty()) counts_.assign(columns_ * kMissingCodes, 0);
        ++counts_[column * kMissingCodes + code];
    }
    void merge(const MissingWords& other) {
        if (other.counts_.empty()) return;
        if (counts_.empty()) counts_.assign(columns_ * kMissingCodes, 0);
        for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
    }
    [[nodiscard]] std::uint64_t count(std::size_t column, std::size_t code) const {
        return counts_.empty() ? 0 : counts_[column * kMissingCodes + code];
    }

private:
    std::size_t columns_;
    std::vector<std::uint64_t> counts_;
};

// One warning for the words read as missing ("column 'Ozone': 37 cells
// written 'NA' were read as missing"), at most kNamedColumns columns named;
// `text_column(c)` says whether column c holds text. A text column's bare
// words come with the way to keep them.
template <class TextColumn>
void warn_missing_words(const std::vector<std::string>& names, const MissingWords& words, TextColumn text_column,
                        ReadWarnings* warnings) {
    if (warnings == nullptr) return;
    constexpr std::size_t kNamedColumns = 10;
    std::vector<std::string> parts;
    std::size_t more = 0;
    bool bare_text = false;
    for (std::size_t c = 0; c < names.size(); ++c) {
        const bool text = text_column(c);
        std::vector<std::string> counted;
        std::uint64_t total = 0;
        for (std::size_t code = kFirstWord; code < kMissingCodes; ++code) {
            const std::uint64_t n = words.count(c, code);
            if (n == 0 || (text && !missing_in_text(static_cast<MissingCode>(code)))) continue;
            counted.push_back(fmt::format("{} {} written '{}'", n, n == 1 ? "cell" : "cells",
                                          missing_word_text(static_cast<MissingCode>(code))));
            total += n;
        }
        if (counted.empty()) continue;
        bare_text = bare_text || text;
        if (parts.size() == kNamedColumns) {
            ++more;
            continue;
        }
        std::string joined = counted.front();
        for (std::size_t i = 1; i < counted.size(); ++i) joined += (i + 1 == counted.size() ? " and " : ", ") + counted[i];
        parts.push_back(fmt::format("column '{}': {} {} read as missing", shorten(names[c]), joined,
                                    total == 1 ? "was" : "were"));
    }
    if (parts.empty()) return;
    std::string out = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) out += "; " + parts[i];
    if (more > 0) out += fmt::format("; and in {} more {}", more, more == 1 ? "column" : "columns");
    if (bare_text) {
        out += " (in a text column only the empty cell and NA, NaN and null written without quotes are missing: a "
               "text written quoted, \"NA\", is kept as written)";
    }
    warnings->push_back(std::move(out));
}

// Whether column c of `columns` holds text, for warn_missing_words.
auto is_text_column(const std::vector<Column>& columns) {
    return [&columns](std::size_t c) { return columns[c].type() == vexo::ColumnType::String; };
}

// ---------------------------------------------------------------------------
// UTF-8

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kRepairedWarning =
    "text that is not valid UTF-8 is read with U+FFFD in place of each bad sequence; a file saved in another "
    "encoding (such as Windows-1252 or Latin-1) reads as written once saved as UTF-8, for example with: "
    "iconv -f WINDOWS-1252 -t UTF-8 FILE > FILE.utf8";


// Whether [begin, end) of the text holds ASCII only. The loop ORs whole
// words, which the compiler turns into vector instructions.
bool ascii_only(const unsigned char* p, std::size_t begin, std::size_t end) {
    std::uint64_t any = 0;
    std::size_t i = begin;
    for (; i + sizeof any <= end; i += sizeof any) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, sizeof word);
        any |= word;
    }
    for (; i < end; ++i) any |= p[i];
    return (any & 0x8080808080808080ULL) == 0;
}

// Where the text's first NUL byte is; npos when it has none. Blocks are
// searched on several threads, and the earliest find wins.
std::size_t first_nul(std::string_view text) {
    std::atomic<std::size_t> first{std::string_view::npos};
    vexo::parallel_blocks(text.size(), std::size_t{1} << 20, [&](std::size_t begin, std::size_t end) {
        const void* nul = std::memchr(text.data() + begin, '\0', end - begin);
        if (nul == nullptr) return;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        std::size_t seen = first.load(std::memory_order_relaxed);
        while (at < seen && !first.compare_exchange_weak(seen, at, std::memory_order_relaxed)) {
        }
    });
    return first.load();
}

// Where the first ill-formed sequence begins; npos when the text is valid.
// The common all-ASCII text is recognised in blocks on several threads.
std::size_t first_ill_formed(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // The serial check starts at the first block that is not all ASCII.
    std::atomic<std::size_t> first_other{n};
    vexo::parallel_blocks(n, std::size_t{1} << 20, [&](std::size_t begin, std::size_t end) {
        if (ascii_only(p, begin, end)) return;
        std::size_t seen = first_other.load(std::memory_order_relaxed);
        while (begin < seen && !first_other.compare_exchange_weak(seen, begin, std::memory_order_relaxed)) {
        }
    });
    std::size_t i = first_other.load();
    while (i < n) {
        if (p[i] < 0x80) {
            if (i + 8 <= n && ascii_only(p, i, i + 8)) {
                i += 8;
            } else {
                ++i;
            }
            continue;
        }
        const vexo::Utf8Sequence sequence = vexo::utf8_sequence(p + i, n - i);
        const bool well_formed = sequence.well_formed();
        const std::size_t size = sequence.length;
        if (!well_formed) return i;
        i += size;
    }
    return std::string_view::npos;
}

// The text with each ill-formed sequence from `from` on replaced by U+FFFD.
std::string repaired_utf8(std::string_view text, std::size_t from) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n + n / 8);
    out.append(text.substr(0, from));
    std::size_t i = from;
    while (i < n) {
        if (p[i] < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        const vexo::Utf8Sequence sequence = vexo::utf8_sequence(p + i, n - i);
        const bool well_formed = sequence.well_formed();
        const std::size_t size = sequence.length;
        if (well_formed) {
            out.append(text.substr(i, size));
        } else {
            out.append(kReplacement);
        }
        i += size;
    }
    return out;
}

// The line (1-based) on which `offset` lies; "\n", "\r\n" and "\r" end lines.
std::size_t line_at(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
    }
    return line;
}

// The record (0-based) of a JSON text in which `offset` lies: the elements
// of a top-level array are counted by the commas between them; a text
// that is no array is one record.
std::size_t record_at(std::string_view text, std::size_t offset) {
    std::size_t depth = 0;
    std::size_t record = 0;
    bool in_string = false;
    bool array = false;
    for (std::size_t i = 0; i < offset; ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (depth++ == 0) array = c == '[';
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 1 && array) {
            ++record;
        }
    }
    return record;
}

// The text, valid UTF-8: `text` itself, or a repaired copy kept in
// `storage`; `where` gives the place of the first repair for the warning.
template <class Where>
std::string_view valid_utf8(std::string_view text, std::string& storage, ReadWarnings* warnings,
                            Where where) {
    const std::size_t bad = first_ill_formed(text);
    if (bad == std::string_view::npos) return text;
    if (warnings != nullptr) warnings->push_back(fmt::format("{}: {}", where(bad), kRepairedWarning));
    storage = repaired_utf8(text, bad);
    return storage;
}

// ---------------------------------------------------------------------------
// Column accumulation

// Collects the cells of one column in its final storage while the rows are
// read. An undeclared column starts untyped and widens Int -> Float as
// numbers arrive; a cell that would need the text of earlier cells (text
// after numbers, say) marks the column Demoted, and the reader then reads
// the file again with the column forced to String.
class ColumnAccumulator {
public:
    enum class State { Empty, Int, Float, Bool, Str, Datetime, Demoted };

    ColumnAccumulator(std::optional<ColumnKind> declared, bool force_string)
        : declared_(declared.has_value()) {
        if (force_string) {
            state_ = State::Str;
        } else if (declared) {
            switch (*declared) {
                case ColumnKind::INTEGER:
                    state_ = State::Int;
                    break;
                case ColumnKind::FLOAT:
                    state_ = State::Float;
                    break;
                case ColumnKind::BOOLEAN:
                    state_ = State::Bool;
                    break;
                case ColumnKind::STRING:
                    state_ = State::Str;
                    break;
                case ColumnKind::DATETIME:
                    state_ = State::Datetime;
                    break;
            }
        }
    }

    // Whether the column needs reading again as text: it holds text after
    // numbers or flags.
    [[nodiscard]] bool demoted() const { return state_ == State::Demoted; }

    // Whether a cell of `code` (not kValue) is missing here: in a text
    // column the empty cell and the bare words missing everywhere; in any
    // other, every word. A word that a text column would keep, met before
    // the column's type is known, is noted with its row: it is a text once
    // the column turns out to hold text, or nothing else (see leave_empty).
    bool reads_missing(MissingCode code) {
        if (state_ == State::Str) return missing_in_text(code);
        if (state_ == State::Empty && !missing_in_text(code)) kept_words_.emplace_back(rows_, code);
        return true;
    }

    void reserve(std::size_t n) {
        switch (state_) {
            case State::Int:
            case State::Datetime:
                ints_.reserve(n);
                break;
            case State::Float:
                floats_.reserve(n);
                break;
            case State::Bool:
                bools_.reserve(n);
                break;
            case State::Str:
                strings_.reserve(n);
                break;
            case State::Empty:
            case State::Demoted:
                break;
        }
    }

    void push_missing() {
        switch (state_) {
            case State::Empty:
                break;
            case State::Int:
                ints_.push_back(0);
                mark_missing();
                break;
            case State::Float:
                floats_.push_back(kNaN);
                break;
            case State::Bool:
                bools_.push_back(false);
                mark_missing();
                break;
            case State::Str:
                strings_.emplace_back();
                mark_missing();
                break;
            case State::Datetime:
                ints_.push_back(vexo::NaT);
                break;
            case State::Demoted:
                break;
        }
        ++rows_;
    }

    // Adds one non-missing cell. False when a declared column's cell does
    // not fit the declared type.
    bool push(std::string_view cell) {
        const bool ok = declared_ ? push_declared(cell) : push_inferred(cell);
        ++rows_;
        return ok;
    }

    Column finish() {
        // A column of no value but words a text column keeps is text.
        if (state_ == State::Empty && !kept_words_.empty()) leave_empty(State::Str);
        switch (state_) {
            case State::Empty:
            case State::Demoted:
                return Column::float64(std::vector<double>(rows_, kNaN));
            case State::Int:
                return Column::int64(std::move(ints_), std::move(valid_));
            case State::Float:
                return Column::float64(std::move(floats_));
            case State::Bool:
                return flags_.column(std::move(bools_), std::move(valid_));
            case State::Str:
                return Column::string(std::move(strings_), std::move(valid_));
            case State::Datetime:
                return Column::datetime(std::move(ints_));
        }
        return Column::float64({});
    }

private:
    void mark_valid() {
        if (!valid_.empty()) valid_.push_back(true);
    }
    void mark_missing() {
        if (valid_.empty()) valid_.assign(rows_, true);
        valid_.push_back(false);
    }

    // Leaves Empty for `next`, filling in the missing cells seen so far; a
    // text column takes the words it keeps as its texts.
    void leave_empty(State next) {
        state_ = next;
        std::vector<std::pair<std::size_t, MissingCode>> words;
        words.swap(kept_words_);
        const std::size_t missing = rows_;
        if (missing == 0) return;
        if (next == State::Str) {
            strings_.assign(missing, std::string());
            valid_.assign(missing, false);
            for (const auto& [row, code] : words) {
                strings_[row] = kMissingWords[(code - kFirstWord) % kMissingWords.size()];
                valid_[row] = true;
            }
            return;
        }
        switch (next) {
            case State::Int:
                ints_.assign(missing, 0);
                break;
            case State::Float:
                floats_.assign(missing, kNaN);
                return;  // NaN needs no mask
            case State::Bool:
                bools_.assign(missing, false);
                break;
            default:
                return;
        }
        valid_.assign(missing, false);
    }

    void widen_to_float() {
        floats_.resize(ints_.size());
        for (std::size_t i = 0; i < ints_.size(); ++i) {
            floats_[i] = (valid_.empty() || valid_[i]) ? static_cast<double>(ints_[i]) : kNaN;
        }
        std::vector<std::int64_t>().swap(ints_);
        std::vector<bool>().swap(valid_);
        state_ = State::Float;
    }

    void demote() {
        state_ = State::Demoted;
        std::vector<std::int64_t>().swap(ints_);
        std::vector<double>().swap(floats_);
        std::vector<bool>().swap(bools_);
        std::vector<bool>().swap(valid_);
    }

    bool push_inferred(std::string_view cell) {
        if (state_ == State::Str) {
            strings_.emplace_back(cell);
            mark_valid();
            return true;
        }
        if (state_ == State::Demoted) return true;
        const std::string_view t = trim_blanks(cell);
        std::int64_t i = 0;
        double d = 0.0;
        bool b = false;
        switch (state_) {
            case State::Empty: {
                const IntResult r = parse_integer(t, i);
                if (r == IntResult::Ok) {
                    leave_empty(State::Int);
                    ints_.push_back(i);
                    mark_valid();
                } else if (parse_number(t, d)) {
                    leave_empty(State::Float);
                    floats_.push_back(d);
                } else if (parse_boolean(t, b)) {
                    leave_empty(State::Bool);
                    bools_.push_back(b);
                    flags_.see(t, b);
                    mark_valid();
                } else {
                    leave_empty(State::Str);
                    strings_.emplace_back(cell);
                    mark_valid();
                }
                return true;
            }
            case State::Int: {
                const IntResult r = parse_integer(t, i);
                if (r == IntResult::Ok) {
                    ints_.push_back(i);
                    mark_valid();
                } else if (parse_number(t, d)) {
                    widen_to_float();
                    floats_.push_back(d);
                } else {
                    demote();
                }
                return true;
            }
            case State::Float:
                if (parse_number(t, d)) {
                    floats_.push_back(d);
                } else {
                    demote();
                }
                return true;
            case State::Bool:
                if (parse_boolean(t, b)) {
                    bools_.push_back(b);
                    flags_.see(t, b);
                    mark_valid();
                } else {
                    demote();
                }
                return true;
            default:
                return true;
        }
    }

    bool push_declared(std::string_view cell) {
        if (state_ == State::Str) {
            strings_.emplace_back(cell);
            mark_valid();
            return true;
        }
        const std::string_view t = trim_blanks(cell);
        switch (state_) {
            case State::Int: {
                std::int64_t i = 0;
                if (parse_integer(t, i) != IntResult::Ok) return false;
                ints_.push_back(i);
                mark_valid();
                return true;
            }
            case State::Float: {
                double d = 0.0;
                if (!parse_number(t, d)) return false;
                floats_.push_back(d);
                return true;
            }
            case State::Bool: {
                bool b = false;
                if (!parse_declared_boolean(t, b)) return false;
                bools_.push_back(b);
                mark_valid();
                return true;
            }
            case State::Datetime: {
                const auto ns = parse_datetime_cell(t);
                if (!ns) return false;
                ints_.push_back(*ns);
                return true;
            }
            default:
                return false;
        }
    }

    State state_ = State::Empty;
    bool declared_ = false;
    // The rows, with their words, of the cells a text column keeps, met
    // while the column was Empty.
    std::vector<std::pair<std::size_t, MissingCode>> kept_words_;
    std::size_t rows_ = 0;
    std::vector<std::int64_t> ints_;  // Int and Datetime
    std::vector<double> floats_;
    std::vector<bool> bools_;
    FlagSpelling flags_;
    std::vector<std::string> strings_;
    std::vector<bool> valid_;  // empty while every cell is valid
};

// ---------------------------------------------------------------------------
// Tokenizer

// Splits delimited text into records of fields. A field is a view into the
// text, or into a per-field scratch buffer when it had to be unescaped; the
// views stay valid until the next call of next().
class Tokenizer {
public:
    // Reads from `start`, which must begin a line.
    Tokenizer(std::string_view text, char separator, std::size_t start = 0)
        : text_(text), sep_(separator), pos_(start) {
        stop_[static_cast<unsigned char>(separator)] = true;
        stop_[static_cast<unsigned char>('\n')] = true;
        stop_[static_cast<unsigned char>('\r')] = true;
        sep_bytes_ = kOnes * static_cast<unsigned char>(separator);
    }

    // Skips blank lines; whether a record begins before `limit`.
    bool at_record(std::size_t limit) {
        const std::size_t n = text_.size();
        const char* s = text_.data();
        while (pos_ < n && (s[pos_] == '\n' || s[pos_] == '\r')) {
            if (s[pos_] == '\r' && pos_ + 1 < n && s[pos_ + 1] == '\n') ++pos_;
            ++pos_;
            ++line_;
        }
        return pos_ < n && pos_ < limit;
    }

    // Reads the next non-blank record; false at the end of the text.
    bool next(std::vector<std::string_view>& fields) {
        fields.clear();
        quoted_.clear();
        const std::size_t n = text_.size();
        const char* s = text_.data();
        if (!at_record(n)) return false;
        record_line_ = line_;
        for (;;) {
            if (pos_ < n && s[pos_] == '"') {
                fields.push_back(quoted(fields.size()));
                quoted_.push_back(1);
            } else {
                const std::size_t start = pos_;
                skip_to_stop();
                fields.emplace_back(s + start, pos_ - start);
                quoted_.push_back(0);
            }
            if (fields.back().size() > kMaxCellBytes) {
                throw ReadError(fmt::format("line {}, field {}: a cell of {} bytes, more than the {} bytes one cell "
                                            "may have; split the value or leave it out",
                                            record_line_, fields.size(), fields.back().size(), kMaxCellBytes));
            }
            if (pos_ >= n) return true;
            const char c = s[pos_++];
            if (c == sep_) continue;
            if (c == '\r' && pos_ < n && s[pos_] == '\n') ++pos_;
            ++line_;
            return true;
        }
    }

    // The line on which the last record read began (1-based).
    [[nodiscard]] std::size_t record_line() const { return record_line_; }
    // Whether field `i` of the last record read began with a quote.
    [[nodiscard]] bool was_quoted(std::size_t i) const { return quoted_[i] != 0; }
    // What field `i` of the last record read is as a missing value.
    [[nodiscard]] MissingCode missing(std::size_t i, std::string_view field) const {
        return missing_code(field, was_quoted(i));
    }
    [[nodiscard]] std::size_t position() const { return pos_; }

private:
    static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

    // The bytes of `word` that are zero, as their high bits; exact up to
    // and including the lowest zero byte, which is all that is read.
    static std::uint64_t zero_bytes(std::uint64_t word) { return (word - kOnes) & ~word & (kOnes << 7); }

    // Moves to the next separator or line break (or the end of the text),
    // eight bytes at a time where eight bytes remain.
    void skip_to_stop() {
        const std::size_t n = text_.size();
        const char* s = text_.data();
        if constexpr (std::endian::native == std::endian::little) {
            while (pos_ + 8 <= n) {
                std::uint64_t word = 0;
                std::memcpy(&word, s + pos_, 8);
                const std::uint64_t stops =
                    zero_bytes(word ^ sep_bytes_) | zero_bytes(word ^ (kOnes * '\n')) | zero_bytes(word ^ (kOnes * '\r'));
                if (stops != 0) {
                    pos_ += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                    return;
                }
                pos_ += 8;
            }
        }
        while (pos_ < n && !stop_[static_cast<unsigned char>(s[pos_])]) ++pos_;
    }

    std::string& scratch(std::size_t index) {
        while (scratch_.size() <= index) scratch_.emplace_back();
        std::string& buffer = scratch_[index];
        buffer.clear();
        return buffer;
    }

    void count_lines(std::size_t from, std::size_t to) {
        const char* s = text_.data();
        for (std::size_t i = from; i < to; ++i) {
            if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= text_.size() || s[i + 1] != '\n'))) ++line_;
        }
    }

    std::string_view quoted(std::size_t index) {
        const std::size_t n = text_.size();
        const char* s = text_.data();
        const std::size_t open_line = line_;
        ++pos_;
        const std::size_t start = pos_;
        std::size_t end = start;
        std::string* buffer = nullptr;
        for (;;) {
            const void* found = std::memchr(s + pos_, '"', n - pos_);
            if (found == nullptr) {
                throw ReadError(fmt::format("line {}: a quoted field is not closed", open_line));
            }
            const auto q = static_cast<std::size_t>(static_cast<const char*>(found) - s);
            count_lines(pos_, q);
            if (q + 1 < n && s[q + 1] == '"') {
                // A doubled quote: keep one.
                if (buffer == nullptr) {
                    buffer = &scratch(index);
                    buffer->assign(s + start, q + 1 - start);
                } else {
                    buffer->append(s + pos_, q + 1 - pos_);
                }
                pos_ = q + 2;
                continue;
            }
            if (buffer != nullptr) buffer->append(s + pos_, q - pos_);
            end = q;
            pos_ = q + 1;
            break;
        }
        if (pos_ < n && !stop_[static_cast<unsigned char>(s[pos_])]) {
            // Text after the closing quote belongs to the same field.
            if (buffer == nullptr) {
                buffer = &scratch(index);
                buffer->assign(s + start, end - start);
            }
            const std::size_t from = pos_;
            while (pos_ < n && !stop_[static_cast<unsigned char>(s[pos_])]) ++pos_;
            buffer->append(s + from, pos_ - from);
        }
        if (buffer != nullptr) return *buffer;
        return {s + start, end - start};
    }

    std::string_view text_;
    char sep_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t record_line_ = 0;
    std::array<bool, 256> stop_{};
    std::uint64_t sep_bytes_ = 0;  // the separator in every byte
    std::deque<std::string> scratch_;  // a deque keeps references stable as it grows
    std::vector<std::uint8_t> quoted_;  // per field of the last record: whether it was quoted
};

struct BodyResult {
    std::vector<Column> columns;
    std::vector<std::size_t> demoted;
    MissingWords words;  // the words of each column's cells
};

BodyResult read_body(Tokenizer tokenizer, std::size_t body_start, std::size_t total_size,
                     const std::vector<std::string>& names,
                     const std::vector<std::optional<ColumnKind>>& declared,
                     const std::vector<bool>& force_string) {
    const std::size_t ncols = names.size();
    std::vector<ColumnAccumulator> columns;
    columns.reserve(ncols);
    for (std::size_t c = 0; c < ncols; ++c) columns.emplace_back(declared[c], force_string[c]);
    BodyResult result;
    result.words = MissingWords(ncols);

    constexpr std::size_t sample_rows = 256;
    std::vector<std::string_view> fields;
    fields.reserve(ncols + 1);
    std::size_t rows = 0;
    while (tokenizer.next(fields)) {
        if (fields.size() > ncols) {
            throw ReadError(fmt::format("line {}: {} fields, but the header has {}", tokenizer.record_line(),
                                        fields.size(), ncols));
        }
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const std::string_view cell = fields[c];
            const MissingCode code = tokenizer.missing(c, cell);
            result.words.add(c, code);
            if (code != kValue && columns[c].reads_missing(code)) {
                columns[c].push_missing();
            } else if (!columns[c].push(cell)) {
                throw ReadError(fmt::format("line {}, column '{}': '{}' is not {} (declared {})",
                                            tokenizer.record_line(), names[c], shorten(cell),
                                            kind_description(*declared[c]), vexo::to_text(*declared[c])));
            }
        }
        for (std::size_t c = fields.size(); c < ncols; ++c) columns[c].push_missing();
        if (++rows == sample_rows) {
            // Reserve once from the size of the rows read so far, so that
            // the columns grow without repeated copies.
            const std::size_t used = tokenizer.position() - body_start;
            if (used > 0) {
                const double per_row = static_cast<double>(used) / sample_rows;
                const auto estimate = static_cast<std::size_t>(
                    static_cast<double>(total_size - body_start) / per_row * 1.05 + 16.0);
                for (auto& column : columns) column.reserve(estimate);
            }
        }
    }

    for (std::size_t c = 0; c < ncols; ++c) {
        if (columns[c].demoted()) result.demoted.push_back(c);
    }
    if (!result.demoted.empty()) return result;
    result.columns.reserve(ncols);
    for (auto& column : columns) result.columns.push_back(column.finish());
    return result;
}

// ---------------------------------------------------------------------------
// Parallel reading
//
// A long text is cut into chunks of records, and each chunk is read by a
// task of its own in two passes. The first pass finds where the chunk's
// records end, counts them and notes which kinds of cell each column
// holds; the column types follow from these notes just as the sequential
// reader infers them. The second pass writes every cell straight into its
// final column at its row.
//
// A chunk's first record is taken to begin after the first line break at
// or after the chunk's nominal start, which a line break inside a quoted
// field makes wrong. The guess is checked after the first pass: a chunk is
// right when the chunk before it (itself right) stopped exactly where it
// begins; a wrong chunk is scanned again from where the chunk before it
// stopped. A record that the sequential reader rejects sends the whole
// text through the sequential reader, which reports it.

// The kinds of cell a column holds, as bits.
enum CellKind : std::uint8_t {
    kMissing = 1,
    kInt = 2,     // an integer within int64
    kNumber = 4,  // any other number
    kBool = 8,
    kText = 16,
    kKeptWord = 32,  // a word that a text column keeps and any other reads as missing
};

// The column types of the sequential reader, from the kinds of cell seen.
enum class FinalType { Empty, Int, Float, Bool, Str, Datetime };

FinalType final_type(std::optional<ColumnKind> declared, std::uint8_t kinds) {
    if (declared) {
        switch (*declared) {
            case ColumnKind::INTEGER:
                return FinalType::Int;
            case ColumnKind::FLOAT:
                return FinalType::Float;
            case ColumnKind::BOOLEAN:
                return FinalType::Bool;
            case ColumnKind::STRING:
                return FinalType::Str;
            case ColumnKind::DATETIME:
                return FinalType::Datetime;
        }
    }
    const bool numbers = (kinds & (kInt | kNumber)) != 0;
    const bool booleans = (kinds & kBool) != 0;
    if ((kinds & kText) != 0 || (numbers && booleans)) return FinalType::Str;
    if (booleans) return FinalType::Bool;
    if ((kinds & kNumber) != 0) return FinalType::Float;
    if (numbers) return FinalType::Int;
    return (kinds & kKeptWord) != 0 ? FinalType::Str : FinalType::Empty;
}

// kInt for a plain decimal integer of at most 18 digits, kNumber for a
// plain decimal number with a fraction or an exponent, 0 for anything
// else, which the parsers then judge. Neither parser needs to run on the
// common cells: parse_integer accepts the first kind, parse_number the
// second and rejects it as an integer.
std::uint8_t plain_number_kind(std::string_view t) {
    const std::size_t n = t.size();
    std::size_t i = 0;
    if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
    const std::size_t whole = i;
    while (i < n && is_digit(t[i])) ++i;
    std::size_t digits = i - whole;
    if (i == n) return digits > 0 && digits <= 18 ? kInt : 0;
    if (t[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < n && is_digit(t[i])) ++i;
        digits += i - fraction;
    }
    if (digits == 0) return 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
        const std::size_t exponent = i;
        while (i < n && is_digit(t[i])) ++i;
        if (i == exponent) return 0;
    }
    return i == n ? kNumber : 0;
}

// The kind of a non-missing cell of an undeclared column, given the kinds
// its chunk has seen so far: once a chunk holds a text the column is text
// whatever follows, and once it holds a number an integer adds nothing.
std::uint8_t cell_kind(std::string_view cell, std::uint8_t seen) {
    if ((seen & kText) != 0) return kText;
    const std::string_view t = trim_blanks(cell);
    if (const std::uint8_t plain = plain_number_kind(t); plain != 0) return plain;
    std::int64_t i = 0;
    double d = 0.0;
    bool b = false;
    if ((seen & kNumber) == 0 && parse_integer(t, i) == IntResult::Ok) return kInt;
    if (parse_number(t, d)) return kNumber;
    if (parse_boolean(t, b)) return kBool;
    return kText;
}

// Whether a non-missing cell fits its column's declared type.
bool fits_declared(ColumnKind kind, std::string_view cell) {
    const std::string_view t = trim_blanks(cell);
    switch (kind) {
        case ColumnKind::INTEGER: {
            std::int64_t i = 0;
            return parse_integer(t, i) == IntResult::Ok;
        }
        case ColumnKind::FLOAT: {
            double d = 0.0;
            return parse_number(t, d);
        }
        case ColumnKind::BOOLEAN: {
            bool b = false;
            return parse_declared_boolean(t, b);
        }
        case ColumnKind::STRING:
            return true;
        case ColumnKind::DATETIME:
            return parse_datetime_cell(t).has_value();
    }
    return false;
}

// What the first pass learns of one chunk.
struct ChunkScan {
    std::size_t begin = 0;  // where its first record begins
    std::size_t end = 0;    // where the record after its last one begins, or the text's end
    std::size_t rows = 0;
    std::vector<std::uint8_t> kinds;  // CellKind bits per column
    MissingWords words;               // the words of each column's cells
    bool rejected = false;            // it holds a record the sequential reader rejects
};

struct ChunkLayout {
    std::string_view text;
    char separator;
    const std::vector<std::optional<ColumnKind>>& declared;
};

// The first pass over the records that begin in [begin, limit); `begin`
// must follow a line break and any blank lines after it.
ChunkScan scan_chunk(const ChunkLayout& layout, std::size_t begin, std::size_t limit) {
    const std::size_t ncols = layout.declared.size();
    ChunkScan out;
    out.begin = begin;
    out.kinds.assign(ncols, 0);
    out.words = MissingWords(ncols);
    Tokenizer tokenizer(layout.text, layout.separator, begin);
    std::vector<std::string_view> fields;
    fields.reserve(ncols + 1);
    try {
        while (!out.rejected && tokenizer.at_record(limit)) {
            tokenizer.next(fields);
            if (fields.size() > ncols) {
                out.rejected = true;
                break;
            }
            for (std::size_t c = 0; c < fields.size(); ++c) {
                const std::string_view cell = fields[c];
                std::uint8_t& kinds = out.kinds[c];
                const MissingCode code = tokenizer.missing(c, cell);
                out.words.add(c, code);
                if (code != kValue) {
                    kinds |= missing_in_text(code) ? kMissing : kKeptWord;
                } else if (layout.declared[c]) {
                    if (!fits_declared(*layout.declared[c], cell)) {
                        out.rejected = true;
                        break;
                    }
                } else {
                    kinds |= cell_kind(cell, kinds);
                }
            }
            for (std::size_t c = fields.size(); c < ncols; ++c) out.kinds[c] |= kMissing;
            ++out.rows;
        }
    } catch (const ReadError&) {
        out.rejected = true;  // a quoted field that is not closed
    }
    out.end = tokenizer.position();
    return out;
}

std::size_t skip_line_breaks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
    return pos;
}

// The texts of a String column met in one chunk, each numbered once in
// the order met; the chunk writes their numbers at its rows.
struct ChunkTexts {
    // Keyed per process, as every index over texts from a file: no chosen
    // set of cells shares one bucket.
    std::unordered_map<std::string, std::uint32_t, vexo::KeyedHash, vexo::KeyedEqual> index;
    std::vector<const std::string*> order;  // the texts by number

    // The number of `cell`, new ones numbered next; none when that would
    // make more than `limit` texts.
    std::optional<std::uint32_t> code(std::string_view cell, std::size_t limit) {
        if (const auto found = index.find(cell); found != index.end()) return found->second;
        if (order.size() >= limit) return std::nullopt;
        const auto code = static_cast<std::uint32_t>(order.size());
        order.push_back(&index.emplace(std::string(cell), code).first->first);
        return code;
    }
};

// A String column is kept coded (each row's number in a dictionary of its
// distinct texts) while every chunk meets at most one distinct text in
// kRowsPerText of its rows (and at least kFewTexts texts are allowed);
// past that its texts are written out row by row.
constexpr std::size_t kRowsPerText = 8;
constexpr std::size_t kFewTexts = 256;

// The cells of one column, written by the second pass at their rows.
struct ColumnSink {
    FinalType type = FinalType::Empty;
    bool masked = false;  // the column has missing cells and keeps a validity mask
    std::vector<double> floats;
    std::vector<std::int64_t> ints;   // Int and Datetime
    std::vector<std::uint8_t> bytes;  // Bool values
    std::vector<std::string> strings;  // Str past the few texts
    std::vector<std::uint32_t> codes;  // Str: each row's number in `dictionary`
    std::vector<std::string> dictionary;
    std::atomic<bool> many_texts{false};  // Str: some chunk met too many texts to code
    std::vector<std::uint8_t> valid;
    std::vector<std::uint8_t> int_phase;  // Float: per chunk, whether cells are still read as integers first
    std::vector<FlagSpelling> flags;      // Bool: per chunk, how its flags are written

    // Reserves the storage of `rows` cells and lists it for parallel_zero.
    void reserve(std::size_t rows, std::vector<std::span<std::byte>>& regions) {
        switch (type) {
            case FinalType::Empty:
            case FinalType::Float:
                regions.push_back(vexo::reserved_storage(floats, rows));
                break;
            case FinalType::Int:
            case FinalType::Datetime:
                regions.push_back(vexo::reserved_storage(ints, rows));
                break;
            case FinalType::Bool:
                regions.push_back(vexo::reserved_storage(bytes, rows));
                break;
            case FinalType::Str:
                regions.push_back(vexo::reserved_storage(codes, rows));
                break;
        }
        if (masked) regions.push_back(vexo::reserved_storage(valid, rows));
    }

    // Makes the `rows` cells, all missing in an Empty column.
    void construct(std::size_t rows) {
        switch (type) {
            case FinalType::Empty:
                floats.assign(rows, kNaN);
                break;
            case FinalType::Float:
                floats.resize(rows);
                break;
            case FinalType::Int:
            case FinalType::Datetime:
                ints.resize(rows);
                break;
            case FinalType::Bool:
                bytes.resize(rows);
                break;
            case FinalType::Str:
                codes.resize(rows);
                break;
        }
        if (masked) valid.resize(rows);
    }

    // Whether a cell of `code` is missing in this column (as the
    // sequential reader's ColumnAccumulator::reads_missing decides).
    [[nodiscard]] bool reads_missing(MissingCode code) const {
        return code != kValue && (type != FinalType::Str || missing_in_text(code));
    }

    void put_missing(std::size_t row) {
        switch (type) {
            case FinalType::Empty:
                return;
            case FinalType::Float:
                floats[row] = kNaN;
                return;
            case FinalType::Datetime:
                ints[row] = vexo::NaT;
                return;
            case FinalType::Int:
                ints[row] = 0;
                break;
            case FinalType::Bool:
                bytes[row] = 0;
                break;
            case FinalType::Str:
                break;
        }
        valid[row] = 0;
    }

    // A non-missing cell of a Str column: its number among the chunk's
    // texts, none once the column has too many texts to code.
    void put_text(std::size_t row, std::string_view cell, ChunkTexts& texts, std::size_t limit) {
        if (masked) valid[row] = 1;
        if (many_texts.load(std::memory_order_relaxed)) return;
        if (const auto code = texts.code(cell, limit)) {
            codes[row] = *code;
        } else {
            many_texts.store(true, std::memory_order_relaxed);
        }
    }

    // A non-missing cell that the first pass found fitting (Str cells go
    // to put_text).
    void put(std::size_t row, std::size_t chunk, std::string_view cell, bool declared, bool& int_phase_now) {
        if (masked) valid[row] = 1;
        const std::string_view t = trim_blanks(cell);
        switch (type) {
            case FinalType::Float: {
                // Like the sequential reader, which holds integers until the
                // first other number and then converts them.
                std::int64_t i = 0;
                if (int_phase_now && parse_integer(t, i) == IntResult::Ok) {
                    floats[row] = static_cast<double>(i);
                } else {
                    int_phase_now = false;
                    parse_number(t, floats[row]);
                }
                return;
            }
            case FinalType::Int:
                parse_integer(t, ints[row]);
                return;
            case FinalType::Bool: {
                bool b = false;
                if (declared) {
                    parse_declared_boolean(t, b);
                } else {
                    parse_boolean(t, b);
                    flags[chunk].see(t, b);
                }
                bytes[row] = b ? 1 : 0;
                return;
            }
            case FinalType::Datetime:
                ints[row] = *parse_datetime_cell(t);
                return;
            case FinalType::Empty:
            case FinalType::Str:
                return;
        }
    }

    Column finish() {
        std::vector<bool> mask;
        if (masked) mask.assign(valid.begin(), valid.end());
        std::vector<std::uint8_t>().swap(valid);
        switch (type) {
            case FinalType::Empty:
            case FinalType::Float:
                return Column::float64(std::move(floats));
            case FinalType::Int:
                return Column::int64(std::move(ints), std::move(mask));
            case FinalType::Bool: {
                FlagSpelling spelling;
                for (const FlagSpelling& chunk : flags) spelling.merge(chunk);
                return spelling.column(std::vector<bool>(bytes.begin(), bytes.end()), std::move(mask));
            }
            case FinalType::Str:
                if (many_texts.load()) return Column::string(std::move(strings), std::move(mask));
                return Column::coded_string(std::move(dictionary), std::move(codes), std::move(mask));
            case FinalType::Datetime:
                return Column::datetime(std::move(ints));
        }
        return Column::float64({});
    }
};

// The columns of the records after the header, read in `chunks` chunks,
// and the words of their cells; nullopt when the text holds a record the
// sequential reader rejects.
struct ParallelBody {
    std::vector<Column> columns;
    MissingWords words;
};

std::optional<ParallelBody> read_body_parallel(
    std::string_view text, char separator, std::size_t body_start, std::size_t chunks,
    const std::vector<std::optional<ColumnKind>>& declared, std::size_t max_table_bytes) {
    const std::size_t n = text.size();
    const std::size_t ncols = declared.size();
    const ChunkLayout layout{text, separator, declared};

    // Where each chunk's first record is guessed to begin; starts[chunks] = n.
    std::vector<std::size_t> starts(chunks + 1, n);
    starts[0] = skip_line_breaks(text, body_start);
    const std::size_t step = (n - starts[0]) / chunks;
    for (std::size_t i = 1; i < chunks; ++i) {
        std::size_t pos = std::max(starts[0] + i * step, starts[i - 1]);
        while (pos < n && text[pos] != '\n' && text[pos] != '\r') ++pos;
        starts[i] = skip_line_breaks(text, pos);
    }

    std::vector<ChunkScan> scans(chunks);
    vexo::parallel_for(chunks,
                       [&](std::size_t i) { scans[i] = scan_chunk(layout, starts[i], starts[i + 1]); });
    // Chunk 0 begins at the first record; each later one must begin where
    // the one before it stopped.
    for (std::size_t i = 1; i < chunks; ++i) {
        const std::size_t begin = scans[i - 1].end;
        if (scans[i].begin != begin) scans[i] = scan_chunk(layout, begin, std::max(begin, starts[i + 1]));
    }
    std::size_t rows = 0;
    std::vector<std::size_t> first_row(chunks);
    for (std::size_t i = 0; i < chunks; ++i) {
        if (scans[i].rejected) return std::nullopt;
        first_row[i] = rows;
        rows += scans[i].rows;
    }

    std::vector<ColumnSink> sinks(ncols);
    // What the table could take: each column's values at its rows, a text
    // column's cells at most a string each, and its texts at most the text.
    std::size_t could_take = n - body_start;
    for (std::size_t c = 0; c < ncols; ++c) {
        std::uint8_t kinds = 0;
        for (const ChunkScan& scan : scans) kinds |= scan.kinds[c];
        ColumnSink& sink = sinks[c];
        sink.type = final_type(declared[c], kinds);
        could_take += rows * (sink.type == FinalType::Str ? kTextCellBytes : sink.type == FinalType::Bool ? 2 : 9);
        // A text column keeps the words of kKeptWord; any other reads them as missing.
        const bool missing_cells =
            (kinds & kMissing) != 0 || ((kinds & kKeptWord) != 0 && sink.type != FinalType::Str);
        sink.masked = missing_cells && (sink.type == FinalType::Int || sink.type == FinalType::Bool ||
                                        sink.type == FinalType::Str);
        if (sink.type == FinalType::Bool) sink.flags.resize(chunks);
        if (sink.type == FinalType::Float) {
            sink.int_phase.resize(chunks);
            bool seen_number = declared[c].has_value();  // a declared column reads numbers only
            for (std::size_t i = 0; i < chunks; ++i) {
                sink.int_phase[i] = seen_number ? 0 : 1;
                seen_number = seen_number || (scans[i].kinds[c] & kNumber) != 0;
            }
        }
    }
    if (could_take > max_table_bytes) {
        throw ReadError(fmt::format("its table of {} rows and {} columns could take {} bytes in memory, more than "
                                    "the {} bytes a table may take; give a smaller file (fewer rows, or the "
                                    "columns the specification reads), or split it",
                                    rows, ncols, could_take, max_table_bytes));
    }
    // The columns are made at their final size, their pages first touched
    // on every thread, and then filled at their rows by the chunks.
    std::vector<std::span<std::byte>> regions;
    for (ColumnSink& sink : sinks) sink.reserve(rows, regions);
    vexo::parallel_zero(regions);
    vexo::parallel_for(ncols, [&](std::size_t c) { sinks[c].construct(rows); });

    // Codes are numbers of at most 32 bits.
    const bool code_texts = rows <= std::numeric_limits<std::uint32_t>::max();
    for (ColumnSink& sink : sinks) {
        if (sink.type == FinalType::Str && !code_texts) sink.many_texts = true;
    }
    std::vector<std::vector<ChunkTexts>> chunk_texts(chunks, std::vector<ChunkTexts>(ncols));
    vexo::parallel_for(chunks, [&](std::size_t i) {
        Tokenizer tokenizer(text, separator, scans[i].begin);
        std::vector<std::string_view> fields;
        fields.reserve(ncols + 1);
        std::vector<std::uint8_t> int_phase(ncols, 0);
        for (std::size_t c = 0; c < ncols; ++c) {
            if (sinks[c].type == FinalType::Float) int_phase[c] = sinks[c].int_phase[i];
        }
        std::vector<ChunkTexts>& texts = chunk_texts[i];
        const std::size_t text_limit = std::max(kFewTexts, scans[i].rows / kRowsPerText);
        std::size_t row = first_row[i];
        while (tokenizer.at_record(scans[i].end)) {
            tokenizer.next(fields);
            for (std::size_t c = 0; c < fields.size(); ++c) {
                ColumnSink& sink = sinks[c];
                if (sink.reads_missing(tokenizer.missing(c, fields[c]))) {
                    sink.put_missing(row);
                } else if (sink.type == FinalType::Str) {
                    sink.put_text(row, fields[c], texts[c], text_limit);
                } else {
                    bool phase = int_phase[c] != 0;
                    sink.put(row, i, fields[c], declared[c].has_value(), phase);
                    int_phase[c] = phase ? 1 : 0;
                }
            }
            for (std::size_t c = fields.size(); c < ncols; ++c) sinks[c].put_missing(row);
            ++row;
        }
    });

    // Each coded column's dictionary: the chunks' texts in chunk order, each
    // once, and the chunks' numbers turned into the dictionary's.
    std::vector<std::size_t> written_out;  // Str columns of too many texts
    for (std::size_t c = 0; c < ncols; ++c) {
        ColumnSink& sink = sinks[c];
        if (sink.type != FinalType::Str) continue;
        if (sink.many_texts.load()) {
            written_out.push_back(c);
            continue;
        }
        std::unordered_map<std::string_view, std::uint32_t, vexo::KeyedHash, vexo::KeyedEqual> index;
        std::vector<std::vector<std::uint32_t>> renumbered(chunks);
        for (std::size_t i = 0; i < chunks; ++i) {
            for (const std::string* t : chunk_texts[i][c].order) {
                const auto [at, added] = index.emplace(*t, static_cast<std::uint32_t>(sink.dictionary.size()));
                if (added) sink.dictionary.push_back(*t);
                renumbered[i].push_back(at->second);
            }
        }
        vexo::parallel_for(chunks, [&](std::size_t i) {
            const std::vector<std::uint32_t>& to = renumbered[i];
            bool same = true;
            for (std::size_t k = 0; k < to.size(); ++k) same = same && to[k] == k;
            if (same) return;
            for (std::size_t row = first_row[i]; row < first_row[i] + scans[i].rows; ++row) {
                if (!sink.masked || sink.valid[row] != 0) sink.codes[row] = to[sink.codes[row]];
            }
        });
    }
    chunk_texts.clear();
    // Columns of too many texts to code: every cell's text at its row.
    if (!written_out.empty()) {
        std::vector<std::span<std::byte>> text_regions;
        for (const std::size_t c : written_out) {
            std::vector<std::uint32_t>().swap(sinks[c].codes);
            text_regions.push_back(vexo::reserved_storage(sinks[c].strings, rows));
        }
        vexo::parallel_zero(text_regions);
        vexo::parallel_for(written_out.size(), [&](std::size_t k) { sinks[written_out[k]].strings.resize(rows); });
        vexo::parallel_for(chunks, [&](std::size_t i) {
            Tokenizer tokenizer(text, separator, scans[i].begin);
            std::vector<std::string_view> fields;
            fields.reserve(ncols + 1);
            std::size_t row = first_row[i];
            while (tokenizer.at_record(scans[i].end)) {
                tokenizer.next(fields);
                for (const std::size_t c : written_out) {
                    if (c < fields.size() && !sinks[c].reads_missing(tokenizer.missing(c, fields[c]))) {
                        sinks[c].strings[row].assign(fields[c].data(), fields[c].size());
                    }
                }
                ++row;
            }
        });
    }

    ParallelBody body{std::vector<Column>(ncols), MissingWords(ncols)};
    vexo::parallel_for(ncols, [&](std::size_t c) { body.columns[c] = sinks[c].finish(); });
    for (const ChunkScan& scan : scans) body.words.merge(scan.words);
    return body;
}

// ---------------------------------------------------------------------------
// JSON

// Builds a document as Json::parse does, in time linear in the keys of
// its objects, and refuses a text that nests deeper than kMaxJsonDepth
// before the value grows any deeper: the parser itself keeps its nesting
// on the heap, but copying, comparing or printing a value recurses once
// per level.
//
// An ordered object keeps its keys in one list, and Json's own builder
// looks each new key up along that list: an object of n keys costs n^2/2
// key comparisons. Here an object of more than kIndexedFrom keys gets a
// hash index beside its list. A repeated key keeps the place of its first
// appearance and takes the last value, as with Json::parse.
class BoundedDomBuilder {
public:
    BoundedDomBuilder(Json& root, JsonReadCounts* counts) : root_(root), counts_(counts) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
    bool string(Json::string_t& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return put(Json(std::move(value))); }
    bool start_object(std::size_t) {
        enter();
        Json* object = place(Json(Json::value_t::object));
        stack_.push_back(Level{object, {}, nullptr});
        return true;
    }
    bool key(Json::string_t& value) {
        Level& level = stack_.back();
        auto& items = level.value->get_ref<Json::object_t&>();
        level.slot = nullptr;
        if (!level.index.empty()) {
            const auto found = level.index.find(value);
            count(found == level.index.end() ? level.index.bucket_size(level.index.bucket(value)) : 1);
            if (found != level.index.end()) level.slot = &(items.begin() + static_cast<std::ptrdiff_t>(found->second))->second;
        } else {
            for (auto& [name, item] : items) {
                count(1);
                if (name == value) {
                    level.slot = &item;
                    break;
                }
            }
        }
        if (level.slot != nullptr) return true;  // a repeated key: its last value is kept
        if (!level.index.empty() || items.size() + 1 > kIndexedFrom) {
            if (level.index.empty()) {
                level.index.reserve(2 * kIndexedFrom);
                for (std::size_t i = 0; i < items.size(); ++i) level.index.emplace((items.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
            }
            level.index.emplace(value, items.size());
        }
        items.emplace_back(std::move(value), nullptr);
        level.slot = &items.back().second;
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        enter();
        Json* array = place(Json(Json::value_t::array));
        stack_.push_back(Level{array, {}, nullptr});
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        --depth_;
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

    // Objects of more keys than this get a hash index.
    static constexpr std::size_t kIndexedFrom = 16;

private:
    struct Level {
        Json* value;                                          // the array or object being read
        vexo::KeyedMap<std::string, std::size_t> index;  // key -> place, for a large object
        Json* slot;                                           // the object's value for the last key
    };

    void enter() {
        if (++depth_ > kMaxJsonDepth) {
            throw JsonDepthError(fmt::format("the JSON text nests deeper than {} levels", kMaxJsonDepth));
        }
    }
    void count(std::size_t comparisons) {
        if (counts_ != nullptr) counts_->key_comparisons += comparisons;
    }
    // Where a value read now goes: the root, the end of the array being
    // read, or the slot of the object's last key.
    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Level& level = stack_.back();
        if (level.value->is_array()) {
            auto& items = level.value->get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *level.slot = std::move(value);
        return level.slot;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    Json& root_;
    JsonReadCounts* counts_;
    std::vector<Level> stack_;
    std::size_t depth_ = 0;
};

// "an array", "a number", "null"...
std::string kind_of(const Json& value) {
    if (value.is_null()) return "null";
    const std::string_view name = value.type_name();
    return std::string(name.front() == 'a' || name.front() == 'o' ? "an " : "a ") + std::string(name);
}

std::string json_error_text(const std::exception& e) {
    std::string_view text = e.what();
    // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

// One cell of a declared JSON column in the declared type; false when the
// value does not fit.
struct JsonConverter {
    ColumnKind kind;
    std::vector<std::int64_t> ints;
    std::vector<double> floats;
    std::vector<bool> bools;
    std::vector<std::string> strings;
    std::vector<bool> valid;

    bool add(const Json& v) {
        if (v.is_null()) {
            add_missing();
            return true;
        }
        switch (kind) {
            case ColumnKind::INTEGER: {
                std::int64_t i = 0;
                if (v.is_number_integer() && !v.is_number_unsigned()) {
                    i = v.get<std::int64_t>();
                } else if (v.is_number_unsigned()) {
                    const auto u = v.get<std::uint64_t>();
                    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                        return false;
                    i = static_cast<std::int64_t>(u);
                } else if (v.is_number_float()) {
                    const double d = v.get<double>();
                    if (std::isnan(d)) {
                        add_missing();
                        return true;
                    }
                    // Whole values within int64 only (2^63 itself is out).
                    if (d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
                        return false;
                    }
                    i = static_cast<std::int64_t>(d);
                } else if (v.is_string()) {
                    if (parse_integer(trim_blanks(v.get_ref<const std::string&>()), i) != IntResult::Ok) {
                        return false;
                    }
                } else {
                    return false;
                }
                ints.push_back(i);
                valid.push_back(true);
                return true;
            }
            case ColumnKind::FLOAT: {
                double d = 0.0;
                if (v.is_number()) {
                    d = v.get<double>();
                } else if (!v.is_string() || !parse_number(trim_blanks(v.get_ref<const std::string&>()), d)) {
                    return false;
                }
                floats.push_back(d);
                return true;
            }
            case ColumnKind::BOOLEAN: {
                bool b = false;
                if (v.is_boolean()) {
                    b = v.get<bool>();
                } else if (v.is_number_integer() && (v == 0 || v == 1)) {
                    b = v == 1;
                } else if (!v.is_string() ||
                           !parse_boolean(trim_blanks(v.get_ref<const std::string&>()), b)) {
                    return false;
                }
                bools.push_back(b);
                valid.push_back(true);
                return true;
            }
            case ColumnKind::STRING:
                strings.push_back(v.is_string() ? v.get<std::string>() : v.dump());
                valid.push_back(true);
                return true;
            case ColumnKind::DATETIME: {
                if (v.is_number_integer() && !v.is_number_unsigned()) {
                    ints.push_back(v.get<std::int64_t>());
                    return true;
                }
                if (!v.is_string()) return false;
                const auto ns = parse_datetime_cell(trim_blanks(v.get_ref<const std::string&>()));
                if (!ns) return false;
                ints.push_back(*ns);
                return true;
            }
        }
        return false;
    }

    void add_missing() {
        switch (kind) {
            case ColumnKind::INTEGER:
                ints.push_back(0);
                valid.push_back(false);
                break;
            case ColumnKind::FLOAT:
                floats.push_back(kNaN);
                break;
            case ColumnKind::BOOLEAN:
                bools.push_back(false);
                valid.push_back(false);
                break;
            case ColumnKind::STRING:
                strings.emplace_back();
                valid.push_back(false);
                break;
            case ColumnKind::DATETIME:
                ints.push_back(vexo::NaT);
                break;
        }
    }

    Column finish() {
        switch (kind) {
            case ColumnKind::INTEGER:
                return Column::int64(std::move(ints), std::move(valid));
            case ColumnKind::FLOAT:
                return Column::float64(std::move(floats));
            case ColumnKind::BOOLEAN:
                return Column::boolean(std::move(bools), std::move(valid));
            case ColumnKind::STRING:
                return Column::string(std::move(strings), std::move(valid));
            case ColumnKind::DATETIME:
                return Column::datetime(std::move(ints));
        }
        return Column::float64({});
    }
};

}  // namespace

// ---------------------------------------------------------------------------

std::span<const std::string_view> missing_cell_texts() {
    return kMissingCells;
}

std::span<const std::string_view> missing_text_cell_texts() {
    return std::span<const std::string_view>(kMissingCells).first(1 + kMissingEverywhere);
}

namespace {

// Where a header reads as one column that holds another separator (a CSV
// file separated by semicolons, as spreadsheets of decimal-comma locales
// write it), what went wrong and what to do; empty otherwise.
std::string separator_hint(const std::vector<std::string>& names, char separator) {
    if (names.size() != 1) return {};
    for (const char other : {';', '\t', '|', ','}) {
        if (other == separator || names.front().find(other) == std::string::npos) continue;
        const std::string shown = other == '\t' ? std::string("a tab") : fmt::format("'{}'", other);
        const std::string expected = separator == '\t' ? std::string("tabs") : fmt::format("'{}'", separator);
        return fmt::format(
            "; the header reads as one column, '{}': the file looks separated by {}, and this input is "
            "separated by {} only. Write the file again with {} (in pandas: pd.read_csv(path, sep={}{}).to_csv(path, "
            "index=False){}){}",
            shorten(names.front()), shown, expected, expected,
            other == '\t' ? std::string("'\\t'") : fmt::format("'{}'", other),
            other == ';' ? std::string(", decimal=','") : std::string(), separator == '\t' ? ", sep='\\t'" : "",
            other == '\t' && separator == ','   ? std::string(", or give the input format=\"TSV\"")
            : other == ',' && separator == '\t' ? std::string(", or give the input format=\"CSV\"")
                                               : std::string());
    }
    return {};
}

}  // namespace

std::shared_ptr<const Table> read_delimited(std::string_view text, char separator,
                                            std::span<const ColumnDecl> declared,
                                            const DelimitedOptions& options, ReadWarnings* warnings) {
    if (separator == '"' || separator == '\n' || separator == '\r') {
        throw vexo::ValueError("the separator cannot be a quote or a line break");
    }
    // A byte above ASCII would cut characters apart.
    if (static_cast<unsigned char>(separator) >= 0x80) {
        throw vexo::ValueError("the separator must be an ASCII character");
    }
    // Text has no NUL byte: a file with one is binary, and reading on would
    // take its bytes for cells.
    if (const std::size_t offset = first_nul(text); offset != std::string_view::npos) {
        throw ReadError(
            fmt::format("line {}: a NUL byte at offset {}: the file is binary, not delimited text",
                        line_at(text, offset), offset));
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string repaired;
    text = valid_utf8(text, repaired, warnings,
                      [text](std::size_t bad) { return fmt::format("line {}", line_at(text, bad)); });

    Tokenizer tokenizer(text, separator);
    std::vector<std::string_view> header;
    if (!tokenizer.next(header)) header.clear();
    std::vector<std::string> names(header.begin(), header.end());
    vexo::KeyedMap<std::string_view, std::size_t> position;
    position.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!position.emplace(names[i], i).second) {
            throw ReadError(fmt::format("line {}: the header repeats the column name '{}'",
                                        tokenizer.record_line(), names[i]));
        }
    }
    std::vector<std::optional<ColumnKind>> kinds(names.size());
    for (const ColumnDecl& decl : declared) {
        const auto found = position.find(decl.name);
        if (found == position.end()) {
            throw ReadError(fmt::format("the declared column '{}' is not in the header", decl.name));
        }
        kinds[found->second] = decl.type;
    }

    const std::size_t body_start = tokenizer.position();
    const std::size_t body_bytes = text.size() - body_start;
    const std::size_t chunks =
        options.chunks > 0 ? options.chunks
                           : std::min(vexo::parallel_width(), body_bytes / DelimitedOptions::kMinChunkBytes);
    if (chunks > 1 && body_bytes >= options.parallel_min_bytes) {
        auto body = read_body_parallel(text, separator, body_start, chunks, kinds, options.max_table_bytes);
        if (body) {
            warn_missing_words(names, body->words, is_text_column(body->columns), warnings);
            TableBuilder builder;
            for (std::size_t c = 0; c < names.size(); ++c) builder.add(names[c], std::move(body->columns[c]));
            return builder.build();
        }
        // A rejected record: the sequential reader below names it.
    }

    // Read on this thread alone, a cell may be a string of its own.
    if (body_bytes > options.max_table_bytes / kDelimitedBytesPerByte) {
        throw ReadError(fmt::format("the text of {} bytes is read on one thread, where its table takes up to {} "
                                    "times its bytes in memory, more than the {} bytes a table may take; give a "
                                    "smaller file, or split it",
                                    body_bytes, kDelimitedBytesPerByte, options.max_table_bytes));
    }
    std::vector<bool> force_string(names.size(), false);
    const std::string hint = separator_hint(names, separator);
    BodyResult body;
    try {
        body = read_body(tokenizer, body_start, text.size(), names, kinds, force_string);
        if (!body.demoted.empty()) {
            // Some column turned out to hold text after numbers or booleans:
            // read again with those columns taken as text from the start.
            for (const std::size_t c : body.demoted) force_string[c] = true;
            body = read_body(tokenizer, body_start, text.size(), names, kinds, force_string);
        }
    } catch (const ReadError& error) {
        if (hint.empty()) throw;
        throw ReadError(error.what() + hint);
    }
    warn_missing_words(names, body.words, is_text_column(body.columns), warnings);
    TableBuilder builder;
    for (std::size_t c = 0; c < names.size(); ++c) builder.add(names[c], std::move(body.columns[c]));
    return builder.build();
}

namespace {

// Refuses a string of the JSON text longer than kMaxCellBytes (as written,
// escapes included) before the parser copies it; `where` tells the
// offset's line or record.
template <class Where>
void refuse_long_strings(std::string_view text, Where where) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('"', at);
        if (open == std::string_view::npos) return;
        std::size_t k = open + 1;
        while (k < text.size()) {
            const void* found = std::memchr(text.data() + k, '"', text.size() - k);
            if (found == nullptr) {
                k = text.size();
                break;
            }
            k = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
            std::size_t backslashes = 0;
            while (k - backslashes > open + 1 && text[k - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) break;
            ++k;
        }
        const std::size_t length = k - open - 1;
        if (length > kMaxCellBytes) {
            throw ReadError(fmt::format("{}: a string of {} bytes, more than the {} bytes one value may have; split "
                                        "the value or leave it out",
                                        where(open), std::min(length, text.size() - open - 1), kMaxCellBytes));
        }
        at = k + 1;
    }
}

}  // namespace

Json read_json_value(std::string_view text, JsonReadCounts* counts) {
    refuse_long_strings(text, [text](std::size_t offset) { return fmt::format("line {}", line_at(text, offset)); });
    Json document;
    try {
        BoundedDomBuilder builder(document, counts);
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& e) {  // parse_error, or out_of_range for a number past double
        throw ReadError("invalid JSON: " + json_error_text(e));
    }
    return document;
}

namespace {

// What vexo reads, and how pandas and a text editor write it; ends every
// message about a JSON text of another shape.
constexpr std::string_view kJsonRecordsHint =
    "vexo reads a JSON array of row objects, [{\"a\": 1, \"b\": 2}, ...]: write one with pandas' "
    "DataFrame.to_json(orient=\"records\")";

// A text whose first line is an object of its own and that does not parse
// as a whole: JSON Lines (one object a line, pandas' to_json(orient="records",
// lines=True)).
bool is_json_lines(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text[start] != '{') return false;
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) return false;
    try {
        return read_json_value(text.substr(start, end - start)).is_object();
    } catch (const ReadError&) {
        return false;
    }
}

// An object of columns, as pandas' default DataFrame.to_json() writes them
// ({"a": {"0": 1, "1": 2}, "b": {...}}: every member an object of the same
// row labels, which are numbers when there is one column) or as
// to_json(orient="list") does (two or more arrays of one size).
bool is_object_of_columns(const Json& document) {
    if (!document.is_object() || document.empty()) return false;
    const Json& first = document.begin().value();
    if (!first.is_object() && !first.is_array()) return false;
    for (const auto& [name, member] : document.items()) {
        if (member.type() != first.type() || member.size() != first.size()) return false;
        if (member.is_object()) {
            auto a = member.begin();
            for (auto b = first.begin(); b != first.end(); ++a, ++b) {
                if (a.key() != b.key()) return false;
            }
        }
    }
    if (document.size() >= 2) return true;
    if (first.is_array() || first.empty()) return false;
    return std::all_of(first.items().begin(), first.items().end(), [](const auto& item) {
        const std::string& key = item.key();
        return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
}

// "'a', 'b', 'c', …": the first names of an object's members.
std::string member_names(const Json& document) {
    std::string out;
    std::size_t shown = 0;
    for (const auto& [name, member] : document.items()) {
        if (shown++ == 3) return out + ", …";
        out += (out.empty() ? "'" : ", '") + shorten(name) + "'";
    }
    return out;
}

}  // namespace

std::shared_ptr<const Table> read_json_records(std::string_view text, std::span<const ColumnDecl> declared,
                                               ReadWarnings* warnings) {
    std::string repaired;
    text = valid_utf8(text, repaired, warnings,
                      [text](std::size_t bad) { return fmt::format("record {}", record_at(text, bad)); });
    refuse_long_strings(text, [text](std::size_t offset) { return fmt::format("record {}", record_at(text, offset)); });
    Json document;
    try {
        document = read_json_value(text);
    } catch (const ReadError& e) {
        if (!is_json_lines(text)) throw;
        throw ReadError(fmt::format("{}; the file holds one JSON object a line (JSON Lines), and {}, "
                                    "or wrap the lines in [ ] with a comma after each line but the last",
                                    e.what(), kJsonRecordsHint));
    }
    if (is_object_of_columns(document)) {
        throw ReadError(fmt::format("the JSON text is an object of columns ({}), as pandas' default "
                                    "DataFrame.to_json() writes, not an array of row objects; {}",
                                    member_names(document), kJsonRecordsHint));
    }
    if (document.is_object()) document = Json::array({std::move(document)});
    if (!document.is_array()) {
        throw ReadError(
            fmt::format("the JSON text is {}, not an array of records; {}", kind_of(document), kJsonRecordsHint));
    }
    for (std::size_t i = 0; i < document.size(); ++i) {
        if (!document[i].is_object()) {
            throw ReadError(fmt::format("record {} is {}, not an object", i, kind_of(document[i])));
        }
    }
    std::shared_ptr<const Table> table;
    try {
        table = Table::from_records(document);
    } catch (const vexo::ValueError& e) {
        throw ReadError(e.what());
    }
    if (declared.empty()) return table;

    for (const ColumnDecl& decl : declared) {
        if (!table->has_column(decl.name) && table->num_rows() > 0) {
            throw ReadError(fmt::format("the declared column '{}' is in no record", decl.name));
        }
    }
    TableBuilder builder;
    const std::vector<std::string> names = table->column_names();
    MissingWords words(names.size());
    std::vector<Column> columns;
    for (std::size_t c = 0; c < names.size(); ++c) {
        const std::string& name = names[c];
        const Column& column = table->column(name);
        const ColumnDecl* decl = nullptr;
        for (const ColumnDecl& d : declared) {
            if (d.name == name) decl = &d;
        }
        if (decl == nullptr) {
            columns.push_back(column);
            continue;
        }
        JsonConverter converter{decl->type, {}, {}, {}, {}, {}};
        for (std::size_t r = 0; r < column.size(); ++r) {
            const Json cell = column.cell(r);
            // A string is quoted: a text column keeps it, any other reads
            // a missing word as missing.
            if (decl->type != ColumnKind::STRING && cell.is_string()) {
                const MissingCode code = missing_code(cell.get_ref<const std::string&>(), true);
                if (code != kValue) {
                    words.add(c, code);
                    converter.add_missing();
                    continue;
                }
            }
            if (!converter.add(cell)) {
                throw ReadError(fmt::format("record {}, column '{}': {} is not {} (declared {})", r, name,
                                            shorten(cell.dump()), kind_description(decl->type),
                                            vexo::to_text(decl->type)));
            }
        }
        columns.push_back(converter.finish());
    }
    warn_missing_words(names, words, is_text_column(columns), warnings);
    for (std::size_t c = 0; c < names.size(); ++c) builder.add(names[c], std::move(columns[c]));
    return builder.build();
}

}  // namespace loomwright
