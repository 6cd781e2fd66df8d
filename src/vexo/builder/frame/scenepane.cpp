/*
 * Resolves axis and channel names to fields of a VizFrame, converts loosely typed values to
 * whole-number positions, and turns positions into category labels or row groups. The name lookups
 * run through templates shared by the const and non-const accessors. Queries for a single label
 * convert their index with whole_number and then look the position up; the colour queries do so
 * through ColorLabelLookup, which copies the labels out of the frame and so must be built after
 * labelToColor is filled. CategoryRows fills a hash table of texts in its constructors, and
 * rows_of probes that same table afterwards.
 */
#include "vexo/builder/frame/scenepane.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder {

namespace {

constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();

// `choices` goes into the message as it stands, while `got` is quoted. Being noreturn, it lets the
// field helpers below end without a return, which their deduced return types need.
[[noreturn]] void bad_name(std::string_view what, std::string_view choices, std::string_view got) {
    throw ValueError(fmt::format("{} must be one of {}, got {}", what, choices, quoted_text(got)));
}

[[noreturn]] void bad_axis(std::string_view axis) {
    bad_name("axis", "('x', 'y', 'z')", axis);
}

// NaN and infinities are refused before the range tests, since neither has a whole number to
// saturate to.
std::int64_t whole_from_double(double value) {
    if (std::isnan(value)) throw ValueError("a missing value (NaN) is not a whole number");
    if (std::isinf(value)) throw OverflowError("an infinite value is not a whole number");
    const double whole = std::trunc(value);
    // 2^63 is exact as a double, whereas kMaxInt is not. The tests are uneven because -2^63 itself
    // fits in 64 bits and 2^63 does not; casting a double outside the range would be undefined
    // behaviour.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (whole >= kTwo63) return kMaxInt;
    if (whole < -kTwo63) return kMinInt;
    return static_cast<std::int64_t>(whole);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::int64_t whole_from_text(std::string_view text) {
    if (auto parsed = parse_int(text)) return *parsed;
    // Digits that only overflow the 64-bit range still form a whole number.
    std::string_view body = text;
    while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
    while (!body.empty() && is_blank(body.back())) body.remove_suffix(1);
    // The sign is remembered before it is stripped, because it decides which end of the range an
    // overflowing text saturates to: "-99999999999999999999" gives kMinInt, the same digits
    // without the sign kMaxInt.
    const bool negative = !body.empty() && body.front() == '-';
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
    // With a trailing underscore ruled out here, the loop can read body[i + 1] after any
    // underscore without running past the end. "1_000" passes the check, "1__0" and "_1" fail it.
    bool valid = !body.empty() && body.front() != '_' && body.back() != '_';
    for (std::size_t i = 0; valid && i < body.size(); ++i) {
        const char c = body[i];
        if (c == '_') {
            valid = body[i + 1] != '_';
        } else {
            valid = c >= '0' && c <= '9';
        }
    }
    // parse_int has already refused the text, so well-formed digits reaching this point are taken
    // to be out of range.
    if (valid) return negative ? kMinInt : kMaxInt;
    throw ValueError("invalid whole number: " + quoted_text(text));
}

// The whole number of a label position, or nothing for a value that has
// none (TypeError or ValueError from whole_number).
std::optional<std::int64_t> position_of(const Json& index) {
    // Only the two errors that mean "not a position" become nullopt. The OverflowError of an
    // infinite value is left to reach the caller.
    try {
        return whole_number(index);
    } catch (const TypeError&) {
    } catch (const ValueError&) {
    }
    return std::nullopt;
}

// Whether a Json cell counts as no value (null or NaN).
bool is_absent_cell(const Json& cell) {
    return cell.is_null() || (cell.is_number_float() && std::isnan(cell.get<double>()));
}

// The whole numbers of the colour column, skipping missing cells.
std::vector<std::int64_t> whole_numbers_of(const Column& column) {
    // Row order and duplicates are kept, but skipped cells leave no gap, so an element's index
    // here is not its row number.
    std::vector<std::int64_t> out;
    out.reserve(column.size());
    switch (column.type()) {
        case ColumnType::Float64:
            for (const double v : column.float64_values())
                if (!std::isnan(v)) out.push_back(whole_from_double(v));
            break;
        case ColumnType::Int64:
        case ColumnType::Datetime: {
            const auto values = column.int64_values();
            for (std::size_t row = 0; row < values.size(); ++row)
                if (!column.is_missing(row)) out.push_back(values[row]);
            break;
        }
        case ColumnType::Bool: {
            const auto values = column.bool_values();
            for (std::size_t row = 0; row < values.size(); ++row)
                if (!column.is_missing(row)) out.push_back(values[row] != 0 ? 1 : 0);
            break;
        }
        case ColumnType::String: {
            const auto values = column.string_values();
            for (std::size_t row = 0; row < values.size(); ++row)
                if (!column.is_missing(row)) out.push_back(whole_from_text(values[row]));
            break;
        }
        case ColumnType::Object:
            for (const Json& cell : column.object_values())
                if (!is_absent_cell(cell)) out.push_back(whole_number(cell));
            break;
    }
    return out;
}

// Returns references into the frame, const ones for a const frame. The initialisers must follow
// the member order of BasicAxisFields: scaling and extent are both doubles, title and dataType
// both strings, so a swapped pair would still compile.
template <class Frame>
auto axis_fields(Frame& f, std::string_view letter) {
    using Fields = BasicAxisFields<std::is_const_v<Frame>>;
    if (letter == "x")
        return Fields{f.x,      f.xBounds,   f.xScaling,        f.xExtent,
                      f.xTitle, f.xDataType, f.xDiscreteLabels, f.isXDiscrete};
    if (letter == "y")
        return Fields{f.y,      f.yBounds,   f.yScaling,        f.yExtent,
                      f.yTitle, f.yDataType, f.yDiscreteLabels, f.isYDiscrete};
    if (letter == "z")
        return Fields{f.z,      f.zBounds,   f.zScaling,        f.zExtent,
                      f.zTitle, f.zDataType, f.zDiscreteLabels, f.isZDiscrete};
    bad_axis(letter);
}

template <class Frame>
auto& values_field(Frame& f, std::string_view target) {
    if (target == "x") return f.x;
    if (target == "y") return f.y;
    if (target == "z") return f.z;
    if (target == "color") return f.color;
    if (target == "size") return f.size;
    bad_name("target", "('x', 'y', 'z', 'color', 'size')", target);
}

// "size" is refused here and in data_type_field, as a frame has neither bounds nor a data-type
// name for it; values_field and title_field accept it.
template <class Frame>
auto& bounds_field(Frame& f, std::string_view target) {
    if (target == "x") return f.xBounds;
    if (target == "y") return f.yBounds;
    if (target == "z") return f.zBounds;
    if (target == "color") return f.colorBounds;
    bad_name("target", "('x', 'y', 'z', 'color')", target);
}

template <class Frame>
auto& title_field(Frame& f, std::string_view target) {
    if (target == "x") return f.xTitle;
    if (target == "y") return f.yTitle;
    if (target == "z") return f.zTitle;
    if (target == "color") return f.colorTitle;
    if (target == "size") return f.sizeTitle;
    bad_name("target", "('x', 'y', 'z', 'color', 'size')", target);
}

template <class Frame>
auto& data_type_field(Frame& f, std::string_view target) {
    if (target == "x") return f.xDataType;
    if (target == "y") return f.yDataType;
    if (target == "z") return f.zDataType;
    if (target == "color") return f.colorDataType;
    bad_name("target", "('x', 'y', 'z', 'color')", target);
}

}  // namespace

// Going through double can give two large integers one hash, for example 2^53 and 2^53 + 1.
// Likewise the text "null" hashes like a null value, whose dump is the same. That only costs a
// collision, since key equality still tells them apart; what must hold is that equal keys hash
// equally.
std::size_t JsonKeyHash::operator()(const Json& key) const {
    if (key.is_number()) {
        double value = key.get<double>();
        if (value == 0.0) value = 0.0;  // one hash for 0.0 and -0.0
        return vexo::KeyedHash{}(value);
    }
    return key.is_string() ? vexo::keyed_hash(std::string_view(key.get_ref<const std::string&>()))
                           : vexo::keyed_hash(std::string_view(key.dump()));
}

std::int64_t whole_number(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // The comparison is made unsigned, so a value above kMaxInt saturates instead of
            // turning negative in the cast.
            return u > static_cast<std::uint64_t>(kMaxInt) ? kMaxInt : static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float:
            return whole_from_double(value.get<double>());
        case Json::value_t::string:
            return whole_from_text(value.get_ref<const std::string&>());
        default:
            throw TypeError(fmt::format("cannot convert {} to a whole number", value.type_name()));
    }
}

VizFrame::VizFrame() = default;

AxisFields VizFrame::axis(std::string_view letter) {
    return axis_fields(*this, letter);
}
ConstAxisFields VizFrame::axis(std::string_view letter) const {
    return axis_fields(*this, letter);
}
Column& VizFrame::values_of(std::string_view target) {
    return values_field(*this, target);
}
const Column& VizFrame::values_of(std::string_view target) const {
    return values_field(*this, target);
}
Bounds& VizFrame::bounds_of(std::string_view target) {
    return bounds_field(*this, target);
}
const Bounds& VizFrame::bounds_of(std::string_view target) const {
    return bounds_field(*this, target);
}
std::string& VizFrame::title_of(std::string_view target) {
    return title_field(*this, target);
}
const std::string& VizFrame::title_of(std::string_view target) const {
    return title_field(*this, target);
}
std::string& VizFrame::data_type_of(std::string_view target) {
    return data_type_field(*this, target);
}
const std::string& VizFrame::data_type_of(std::string_view target) const {
    return data_type_field(*this, target);
}

// The pointer leads into extraData, so it is good only while that entry stays in place. A text
// entry under the key gives nullptr through get_if, the same answer as an absent key.
const Column* VizFrame::extra_column(std::string_view key) const {
    auto it = extraData.find(std::string(key));
    return it == extraData.end() ? nullptr : std::get_if<Column>(&it->second);
}

const std::string* VizFrame::extra_text(std::string_view key) const {
    auto it = extraData.find(std::string(key));
    return it == extraData.end() ? nullptr : std::get_if<std::string>(&it->second);
}

bool VizFrame::is_discrete(std::string_view axis_name) const {
    const auto fields = axis(axis_name);
    return fields.isDiscrete && !fields.discreteLabels.empty();
}

std::optional<std::vector<std::string>> VizFrame::axis_labels(std::string_view axis_name) const {
    if (!is_discrete(axis_name)) return std::nullopt;
    return axis(axis_name).discreteLabels;
}

// Labels are fetched before the index is converted, so an unknown axis name throws whatever the
// index is, and an axis that is not discrete gives nullopt even for an infinite index. With labels
// {"a", "b"}, index 1.9 truncates to 1 and gives "b", -0.5 gives "a", and 2 gives nullopt.
std::optional<std::string> VizFrame::label_for(std::string_view axis_name, const Json& index) const {
    auto labels = axis_labels(axis_name);
    if (!labels) return std::nullopt;
    const auto n = position_of(index);
    if (!n || *n < 0 || static_cast<std::uint64_t>(*n) >= labels->size()) return std::nullopt;
    // Moving the text out is harmless to the frame, because axis_labels returned a copy.
    return std::move((*labels)[static_cast<std::size_t>(*n)]);
}

std::optional<ColorLabels> VizFrame::color_labels() const {
    if (!useDiscreteColor || labelToColor.empty()) return std::nullopt;
    try {
        ColorLabels out;
        // One unconvertible key discards the whole map built so far and switches to numbering by
        // order, so the two readings never mix. Keys 2 and 5 label positions 2 and 5 with their
        // values. If two keys convert to the same number, such as 1 and "1", the later value wins.
        for (const auto& [key, value] : labelToColor) out.insert_or_assign(whole_number(key), text_of(value));
        return out;
    } catch (const TypeError&) {
    } catch (const ValueError&) {
    }
    // Keys that are not positions (label texts, say): the k-th key labels position k.
    ColorLabels out;
    std::int64_t position = 0;
    // The label comes from the key here, not from the value: keys "lo", "hi" give 0 -> "lo" and 1
    // -> "hi".
    for (const auto& entry : labelToColor) out.insert_or_assign(position++, text_of(entry.first));
    return out;
}

std::optional<std::string> VizFrame::color_label_for(const Json& index) const {
    const ColorLabelLookup lookup(*this);
    const std::string* label = lookup.find(index);
    if (label == nullptr) return std::nullopt;
    // Copied, because the pointer leads into the local lookup.
    return *label;
}

ColorLabelLookup::ColorLabelLookup(const VizFrame& frame) {
    // Without this return an empty labelToColor would match the size test below, 0 == 0, and
    // has_labels would answer true for a frame with no labels.
    if (!frame.useDiscreteColor || frame.labelToColor.empty()) return;
    // Positions 0, 1, 2, ... in order are taken as they stand; any other
    // keys as color_labels reads them.
    try {
        by_position_.reserve(frame.labelToColor.size());
        for (const auto& [key, value] : frame.labelToColor) {
            // The next key must equal the number of labels already taken. Keys 0, 1, 2 pass; keys
            // 0, 2 stop at the second with one label held, so the size test fails and the map is
            // used instead.
            if (whole_number(key) != static_cast<std::int64_t>(by_position_.size())) break;
            by_position_.push_back(text_of(value));
        }
        dense_ = by_position_.size() == frame.labelToColor.size();
    } catch (const TypeError&) {
    } catch (const ValueError&) {
    }
    if (dense_) return;
    by_position_ = {};
    labels_ = frame.color_labels();
}

const std::string* ColorLabelLookup::find(const Json& index) const {
    if (!has_labels()) return nullptr;
    const auto n = position_of(index);
    return n ? at(*n) : nullptr;
}

// The result points into this lookup and must not outlive it.
const std::string* ColorLabelLookup::at(std::int64_t position) const {
    if (dense_) {
        return position >= 0 && static_cast<std::uint64_t>(position) < by_position_.size()
                   ? &by_position_[static_cast<std::size_t>(position)]
                   : nullptr;
    }
    if (!labels_) return nullptr;
    const auto it = labels_->find(position);
    return it == labels_->end() ? nullptr : &it->second;
}

// A new text's slot is written before the text is in `texts`. The caller must therefore pass
// texts.size() as `fresh` and append the text at once, or the next probe would read past the end
// of `texts`.
std::pair<std::size_t, bool> CategoryRows::place_of(const std::string& text, std::size_t fresh) {
    // Keeps the table at most half full counting the text about to be added, so the probe loops
    // here and in rows_of always meet an empty slot and end. The first call makes 16 slots; with 8
    // texts held, (8 + 1) * 2 = 18 exceeds 16 and the table grows to 32.
    if ((texts.size() + 1) * 2 > slots_.size()) {
        // Twice the texts at least, a power of two: the probes stay short.
        std::vector<std::uint32_t> grown(std::max<std::size_t>(16, std::bit_ceil(texts.size() * 4)), 0);
        const std::size_t mask = grown.size() - 1;
        for (std::size_t place = 0; place < texts.size(); ++place) {
            // Stored texts are distinct, so rehashing looks for a free slot without comparing
            // them.
            std::size_t i = vexo::KeyedHash{}(texts[place]) & mask;
            while (grown[i] != 0) i = (i + 1) & mask;
            grown[i] = static_cast<std::uint32_t>(place + 1);
        }
        slots_ = std::move(grown);
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = vexo::KeyedHash{}(text) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == 0) {
            slots_[i] = static_cast<std::uint32_t>(fresh + 1);
            return {fresh, true};
        }
        if (texts[slots_[i] - 1] == text) return {slots_[i] - 1, false};
    }
}

CategoryRows::CategoryRows(const std::vector<std::optional<std::string>>& labels,
                           const std::vector<std::size_t>& order) {
    // The first pass over `order` numbers the groups and notes each row's group, so the second can
    // fill them without hashing again. Labels {"b", "a", none, "b"} with order 1, 0, 2, 3 give
    // texts {"a", "b"} and rows {1}, {0, 3}. Entries of `order` must be valid indexes into
    // `labels`.
    std::vector<std::size_t> group_of_row(labels.size(), SIZE_MAX);
    for (const std::size_t row : order) {
        if (!labels[row]) continue;
        const auto [place, fresh] = place_of(*labels[row], texts.size());
        if (fresh) texts.push_back(*labels[row]);
        group_of_row[row] = place;
    }
    rows.resize(texts.size());
    for (const std::size_t row : order) {
        if (group_of_row[row] != SIZE_MAX) rows[group_of_row[row]].push_back(row);
    }
}

CategoryRows::CategoryRows(const std::vector<std::optional<std::string>>& code_texts, const std::vector<double>& codes,
                           const std::vector<std::size_t>& order) {
    // A code's place, SIZE_MAX for a value that names none.
    const auto code_of = [&](double v) {
        // The range is checked before the cast, which would be undefined for NaN or an oversized
        // value.
        return std::isnan(v) || v < 0 || v >= static_cast<double>(code_texts.size()) ? SIZE_MAX
                                                                                     : static_cast<std::size_t>(v);
    };
    std::vector<std::size_t> count(code_texts.size(), 0);
    for (const double v : codes) {
        if (const std::size_t c = code_of(v); c != SIZE_MAX) ++count[c];
    }
    // Each code with rows and a text joins its text's group, the texts in
    // the order of their first code.
    std::vector<std::size_t> group(code_texts.size(), SIZE_MAX);
    std::vector<std::size_t> sizes;
    for (std::size_t c = 0; c < code_texts.size(); ++c) {
        if (count[c] == 0 || !code_texts[c]) continue;
        // Codes sharing a text share a group. For code_texts {"a", "b", "a"}, codes {2, 0, 1} and
        // order 1, 2, 0, the groups are {0, 1, 0}, the texts {"a", "b"} and the rows {1, 0}, {2}.
        // Texts are numbered by code here, which matches the order of first rows only because
        // `order` is sorted by code.
        const auto [place, fresh] = place_of(*code_texts[c], texts.size());
        if (fresh) {
            texts.push_back(*code_texts[c]);
            sizes.push_back(0);
        }
        group[c] = place;
        sizes[place] += count[c];
    }
    rows.resize(texts.size());
    for (std::size_t g = 0; g < rows.size(); ++g) rows[g].reserve(sizes[g]);
    for (const std::size_t row : order) {
        const std::size_t c = code_of(codes[row]);
        if (c != SIZE_MAX && group[c] != SIZE_MAX) rows[group[c]].push_back(row);
    }
}

const std::vector<std::size_t>& CategoryRows::rows_of(const std::string& text) const {
    static const std::vector<std::size_t> kNone;
    // With no texts the table has no slots, and the mask below would wrap around to a huge value.
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = vexo::KeyedHash{}(text) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == 0) return kNone;
        if (texts[slots_[i] - 1] == text) return rows[slots_[i] - 1];
    }
}

std::optional<std::vector<std::string>> VizFrame::discrete_color_categories() const {
    return discrete_color_categories(ColorLabelLookup(*this));
}

std::optional<std::vector<std::string>> VizFrame::discrete_color_categories(const ColorLabelLookup& labels) const {
    if (!labels.has_labels()) return std::nullopt;
    // An empty column and one whose cells are all missing differ: the first gives an empty list,
    // the second ends as nullopt at the bottom.
    if (color.size() == 0) return std::vector<std::string>{};
    std::vector<std::int64_t> positions = whole_numbers_of(color);
    // Positions of categories (0 up to about the row count) are marked
    // where they are present instead of sorted.
    const auto [low, high] = std::minmax_element(positions.begin(), positions.end());
    // The emptiness test must come first, as `low` and `high` cannot be dereferenced for no
    // positions. The upper limit ties the marker array to the row count: three rows allow
    // positions below 1030, so a single far-off value goes to the sort instead of forcing a huge
    // allocation. Both branches leave distinct positions in ascending order.
    if (!positions.empty() && *low >= 0 && static_cast<std::uint64_t>(*high) < 2 * positions.size() + 1024) {
        std::vector<char> present(static_cast<std::size_t>(*high) + 1, 0);
        for (const std::int64_t p : positions) present[static_cast<std::size_t>(p)] = 1;
        positions.clear();
        for (std::size_t p = 0; p < present.size(); ++p) {
            if (present[p]) positions.push_back(static_cast<std::int64_t>(p));
        }
    } else {
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    std::vector<std::string> out;
    for (const std::int64_t position : positions) {
        // Positions without a label are dropped silently.
        if (const std::string* label = labels.at(position)) out.push_back(*label);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace vexo::builder
