/*
 * Finds out why a mark cannot be drawn as specified and says so in a sentence for the user. One
 * pair of checks needs the document alone: it follows a slot's channel id to the channel, then to
 * its data set and field. The other checks compare the resolved channels with the loaded tables:
 * whether the column exists, whether a date field sits over numbers, and whether text cells can be
 * read as numbers or dates. Each check returns the first reason it meets, or nothing when it has
 * no complaint. The last one also appends warnings for columns that are readable in part, and the
 * mark can still be drawn with those.
 */
#include "vexo/builder/loader/markrefs.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/datasetstore.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/datetime.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

namespace {

// A data set without a name is shown by its id, so that a message does not end up with empty
// quotes.
std::string data_label(const models::Data& data) {
    return data.name.empty() ? std::to_string(data.id) : data.name;
}

// An undefined id, zero and a negative one all count as no reference, so callers have a single
// case to test.
std::optional<std::int64_t> positive_id(const models::UndefinableInteger& value) {
    const auto id = value.get();
    return id && *id > 0 ? id : std::nullopt;
}

// Null entries are skipped and the first data set with the id wins. The pointer belongs to `doc`
// and is good only while the document lives.
const models::Data* find_data(const models::ChartDoc& doc, std::int64_t id) {
    for (const auto& data : doc.datas) {
        if (data && data->id == id) return data.get();
    }
    return nullptr;
}

// "1, 2" or "none"; each item as `show` gives it.
template <class List, class Show>
std::string listing(const List& items, Show show) {
    // Null items are skipped before the separator is chosen, so they leave no stray comma, and a
    // list that holds nothing else reads "none".
    std::string out;
    for (const auto& item : items) {
        if (!item) continue;
        out += (out.empty() ? "" : ", ") + show(*item);
    }
    return out.empty() ? std::string("none") : out;
}

// A label is shown when there is a real one: "3 'Price'", or just "3" when the label is empty or
// the text UNDEFINED. A type other than the three tested falls back to the channels of every type,
// so the message still offers ids to choose from.
std::string channel_listing(const models::ChartDoc& doc, const std::string& type) {
    const auto show = [](const models::Channel& c) {
        const bool named = !c.label.empty() && c.label != "UNDEFINED";
        return named ? fmt::format("{} '{}'", c.id, c.label) : std::to_string(c.id);
    };
    if (type == "numeric") return listing(doc.channels.numeric_channels, show);
    if (type == "color") return listing(doc.channels.color_channels, show);
    if (type == "shape") return listing(doc.channels.shape_channels, show);
    return listing(doc.channels.all_channels(), show);
}

// A name or cell as a message shows it: a long one (a header line of
// megabytes read as one name, say) cut after kShownNameBytes bytes, at a
// character boundary, with "..." and its full length.
constexpr std::size_t kShownNameBytes = 60;

// The byte at `end` is the first one cut off; while it continues a UTF-8 character, the cut moves
// back. A three-byte character at offsets 58 to 60 is thus dropped whole and 58 bytes are kept,
// where plain ASCII keeps 60. The length given at the end is that of the full name.
std::string shown_text(const std::string& name) {
    if (name.size() <= kShownNameBytes) return name;
    std::size_t end = kShownNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return fmt::format("{}... ({} bytes)", name.substr(0, end), name.size());
}

// Each name is shortened by itself; the number of names is not limited, so a wide table still
// gives a long message.
std::string shown_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + shown_text(name);
    return out;
}

// What a data set's header says of its separator when it was read with
// the wrong one: a single column whose name holds ';', a tab or ','.
std::string separator_hint(const std::vector<std::string>& columns) {
    // With two or more columns the separator did split the header, so there is nothing to hint at.
    if (columns.size() != 1) return {};
    const std::string& header = columns.front();
    // The order decides when a header holds several of them: "a;b,c" is reported as separated by
    // ';', because the semicolon is tried before the comma.
    const std::pair<char, const char*> separators[] = {{';', "';'"}, {'\t', "tabs"}, {',', "commas"}};
    for (const auto& [c, name] : separators) {
        if (header.find(c) == std::string::npos) continue;
        return fmt::format("; its header is one column that holds {0}: the file seems to use {0} to separate "
                           "its columns, while the pipeline reads commas in a CSV input and tabs in a TSV input",
                           name);
    }
    return {};
}

// ", line N" of a data row in a delimited file read with its header on
// line 1, else "".
std::string line_of(const StepInput& in, const models::Data& data, std::size_t row) {
    const auto input = find_engine_input(in.engine, data);
    if (!input || (input->format != "CSV" && input->format != "TSV")) return {};
    return fmt::format(", line {}", row + 2);
}

}  // namespace

// Goes through the slots in the order the mark gives them and stops at the first broken link, be
// it the channel itself or the data set or field behind it. It reads no table, so it can run
// before any data are loaded.
std::optional<std::string> unresolved_reference(const models::ChartDoc& doc, const models::Mark& mark) {
    for (const auto& [slot, info] : mark.channel_slots()) {
        const Json value = mark.get(slot);
        // A slot without a positive integer id refers to no channel, so there is nothing that
        // could be unresolved.
        if (!value.is_number_integer() || value.get<std::int64_t>() <= 0) continue;
        // An id that found no channel can show up as a missing entry or as a null one; both mean
        // the same to the user.
        const auto found = mark._resolved_channels.find(slot);
        if (found == mark._resolved_channels.end() || !found->second) {
            return fmt::format("its {} slot names {} channel {}, which the specification does not define "
                               "(its {} channels: {})",
                               slot, info.channel_type, value.get<std::int64_t>(), info.channel_type,
                               channel_listing(doc, info.channel_type));
        }
        const models::Channel& channel = *found->second;
        // The channel exists, but its own references may not. The reason comes back as a phrase
        // beginning with "names", which completes the sentence built here.
        if (const auto reason = unresolved_data(doc, channel)) {
            return fmt::format("channel {} of its {} slot {}", channel.id, slot, *reason);
        }
    }
    return std::nullopt;
}

// The result is the tail of a sentence whose subject the caller supplies, as unresolved_reference
// does with "channel N of its S slot".
std::optional<std::string> unresolved_data(const models::ChartDoc& doc, const models::Channel& channel) {
    const auto data_id = positive_id(channel.dataId);
    const auto field_id = positive_id(channel.fieldId);
    // Both ids are needed to point at a column. With either one unset the channel makes no claim
    // that can be checked, which is no error here.
    if (!data_id || !field_id) return std::nullopt;
    const models::Data* data = find_data(doc, *data_id);
    if (data == nullptr) {
        return fmt::format("names data set {}, which the specification does not define (its data sets: {})",
                           *data_id, listing(doc.datas, [](const models::Data& d) {
                               return fmt::format("{} '{}'", d.id, data_label(d));
                           }));
    }
    for (const auto& field : data->fields) {
        if (field && field->id == *field_id) return std::nullopt;
    }
    return fmt::format("names field {}, which data set '{}' does not define (its fields: {})", *field_id,
                       data_label(*data), listing(data->fields, [](const models::Field& f) {
                           return fmt::format("{} '{}'", f.id, f.name);
                       }));
}

// `table` holds the rows of `primary`. A channel whose field belongs to another data set is
// checked against that data set's own table, so a column of the same name in the primary one does
// not hide the gap.
std::optional<std::string> missing_column(const StepInput& in, const models::Mark& mark,
                                          const models::Data& primary, const TablePtr& table) {
    for (const auto& [slot, channel] : mark._resolved_channels) {
        if (!channel || !channel->field()) continue;
        const std::string& column = channel->field()->name;
        // These names do not stand for a column that the data set must bring along, so their
        // absence from the table is no mistake of the user.
        if (scenebinder_impl::is_placeholder(column) || column == "__partition__") continue;
        const auto owner = channel->field()->data();
        // The mark's own table serves unless the field's owner is a different data set; a field
        // without an owner counts as the primary one's.
        TablePtr source = table;
        if (owner && owner->id != primary.id) {
            try {
                source = in.get_dataset(*owner);
            } catch (const std::exception&) {
                source = nullptr;  // the data set's own error says why
            }
        }
        // A data set without columns (an empty file) has no rows either:
        // that is what the user is told.
        if (!source || source->has_column(column) || source->column_names().empty()) continue;
        const std::vector<std::string> columns = source->column_names();
        std::string text = fmt::format(
            "channel {} of its {} slot reads the field '{}', which data set '{}' does "
            "not have (its columns: {})",
            channel->id, slot, column, data_label(owner ? *owner : primary),
            columns.empty() ? std::string("none") : shown_names(columns));
        // The suggestion is shortened like the listed names, since a header read as one column can
        // be the nearest name and be very long.
        if (const auto near = closest_name(column, columns))
            text += "; did you mean " + shown_text(*near) + "?";
        // The separator hint comes last because it explains the whole list of columns: one column
        // named "a;b" makes the field "a" look missing though the file has it.
        return text + separator_hint(columns);
    }
    return std::nullopt;
}

// Covers the columns that were loaded as numbers or true/false values; text that fails to read as
// a date is left to unreadable_numbers. One present value is enough to decide, since the type
// belongs to the whole column.
std::optional<std::string> dates_over_numbers(const StepInput& in, const models::Mark& mark,
                                              const models::Data& primary, const TablePtr& table) {
    if (!table) return std::nullopt;
    for (const auto& [slot, channel] : mark._resolved_channels) {
        // A time channel's values are matched as they are.
        if (slot == "time" || !channel || !channel->field()) continue;
        const models::Field& field = *channel->field();
        if (field.dataType() != models::DataType::DATETIME) continue;
        const auto owner = field.data();
        // As in missing_column, the field's owner decides which table is looked at. When that
        // table cannot be had, the channel is passed over rather than reported a second time.
        TablePtr source = table;
        if (owner && owner->id != primary.id) {
            try {
                source = in.get_dataset(*owner);
            } catch (const std::exception&) {
                continue;  // the data set's own error says why
            }
        }
        const std::string& name = field.name;
        if (!source || !source->has_column(name)) continue;
        const Column& column = source->column(name);
        const ColumnType type = column.type();
        if (type != ColumnType::Int64 && type != ColumnType::Float64 && type != ColumnType::Bool) continue;
        // The message must name the data set the column came from, and line_of needs the same one
        // to know whether its input has text lines.
        const models::Data& data = owner && owner->id != primary.id ? *owner : primary;
        std::optional<std::size_t> first;
        // Stops at the first value present, so a column that starts with missing cells is still
        // judged, and quoted, by a real one.
        for (std::size_t row = 0; row < column.size() && !first; ++row) {
            if (!column.is_missing(row)) first = row;
        }
        if (!first) continue;  // no value: the rows are left out as missing
        const std::string cell = fmt::format("'{}' on row {}{}", shown_text(column.text(*first)), *first + 1,
                                             line_of(in, data, *first));
        // Answered apart from the numbers, and before them: the code below reads the column's
        // integer or floating-point storage, and a true/false value has no serial day to suggest.
        if (type == ColumnType::Bool) {
            return fmt::format("channel {} of its {} slot reads the field '{}' as dates (DATETIME), but column '{}' "
                               "of data set '{}' holds true/false values, the first {} (write dates such as "
                               "2024-01-15; or declare the field BOOLEAN)",
                               channel->id, slot, name, name, data_label(data), cell);
        }
        // What the first number is as an Excel serial day, when it can be
        // one: days counted from 1899-12-30 (1 to 2958465, 9999-12-31).
        std::string serial;
        const double value = type == ColumnType::Int64 ? static_cast<double>(column.int64_values()[*first])
                                                       : column.float64_values()[*first];
        if (std::isfinite(value) && value >= 1.0 && value <= 2958465.0) {
            constexpr std::int64_t kNanosecondsPerDay = 86'400'000'000'000;
            // A serial number's fraction is the time of day and is dropped, as the hint shows a
            // date alone: 45306.75 becomes day 45306, which is 2024-01-15.
            const auto day = static_cast<std::int64_t>(std::floor(value));
            const std::int64_t nanoseconds = (days_from_civil(1899, 12, 30) + day) * kNanosecondsPerDay;
            serial = fmt::format("; Excel's serial days count days from 1899-12-30, so {} would be {} (in pandas: "
                                 "pd.to_datetime(df['{}'], unit='D', origin='1899-12-30'))",
                                 column.text(*first), datetime_text(nanoseconds).substr(0, 10), name);
        }
        // The last argument follows the column's storage, so the type proposed to the user is one
        // that fits the values already loaded.
        return fmt::format("channel {} of its {} slot reads the field '{}' as dates (DATETIME), but column '{}' of "
                           "data set '{}' holds numbers, the first {}, which are no dates (write the dates as ISO "
                           "dates such as 2024-01-15 or 2024-01-15 08:30:00{}; or declare the field {} to draw the "
                           "numbers as numbers)",
                           channel->id, slot, name, name, data_label(data), cell, serial,
                           type == ColumnType::Int64 ? "INTEGER" : "FLOAT");
    }
    return std::nullopt;
}

// Three outcomes for a column: every filled cell readable says nothing, some unreadable cells of a
// number column add to `warnings`, and a number column with no readable cell, or a date column
// with one bad cell, gives the reason returned. Warnings added for earlier slots stay in the list
// even when a later slot returns a reason.
std::optional<std::string> unreadable_numbers(const StepInput& in, const models::Mark& mark,
                                              const models::Data& primary, const TablePtr& table,
                                              std::vector<std::string>& warnings) {
    if (!table) return std::nullopt;
    std::vector<std::string> seen;
    for (const auto& [slot, channel] : mark._resolved_channels) {
        // The positions and sizes are read as numbers; a time channel's
        // values are matched as they are, and a colour channel of text is
        // drawn by category.
        if (slot != "x" && slot != "y" && slot != "z" && slot != "size") continue;
        // A discrete channel codes its values by their labels, so text in it is expected and not
        // an unread number.
        if (!channel || !channel->field() || channel->isDiscrete()) continue;
        const models::Field& field = *channel->field();
        const auto type = field.dataType();
        const bool dates = type == models::DataType::DATETIME;
        if (type != models::DataType::FLOAT && type != models::DataType::INTEGER && !dates) continue;
        const auto owner = field.data();
        if (owner && owner->id != primary.id) continue;  // read with its own data set
        const std::string& name = field.name;
        // A column that feeds two slots, x and size for example, is looked at once and so gives
        // one warning and not two.
        if (!table->has_column(name) || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        const Column& column = table->column(name);
        // Numeric and other typed columns have been parsed already; only text and mixed cells can
        // fail to read.
        if (column.type() != ColumnType::String && column.type() != ColumnType::Object) continue;
        // The cells as the frame reads them: numbers (NaN where a cell is
        // none), or instants (missing where a cell is no date).
        const std::vector<double> numbers = dates ? std::vector<double>() : column.to_numeric();
        // A date cell fails in two ways that count alike: the conversion yields no instant, or it
        // throws. The exception must not escape, or one odd cell would end the count.
        const auto unreadable = [&](std::size_t row) {
            if (!dates) return std::isnan(numbers[row]);
            try {
                return !to_nanoseconds(column.cell(row)).has_value();
            } catch (const std::exception&) {
                return true;  // a text in no date form the reader knows
            }
        };
        std::size_t filled = 0, unread = 0;
        std::optional<std::size_t> first;
        for (std::size_t row = 0; row < column.size(); ++row) {
            // Blank and missing cells are left out of both counts, so the shares speak of what was
            // written: "1", "", "abc" and "3" give 3 filled and 1 unread.
            if (column.is_missing(row) || column.text(row).empty()) continue;
            ++filled;
            if (unreadable(row)) {
                ++unread;
                if (!first) first = row;
            }
        }
        // Also the way out for a column without any filled cell. Past this line `first` is set,
        // which the dereference below relies on.
        if (unread == 0) continue;
        const std::string cell = fmt::format("'{}' on row {}{}", shown_text(column.text(*first)), *first + 1,
                                             line_of(in, primary, *first));
        // A text that is no date stops the reading of the whole column, so
        // one such cell is enough to keep the mark from being drawn.
        if (dates) {
            const std::string how_many =
                unread == filled ? std::string("no cell of that column")
                                 : fmt::format("{} of the {} cells of that column", unread, filled);
            // The wording follows the counts: one bad cell of five reads "1 of the 5 cells ... is
            // not a date: the first is the cell ...", while a column without a date reads "no cell
            // ... is a date: the cell ... is not".
            return fmt::format("channel {} of its {} slot reads the field '{}' as dates (DATETIME), but {} of data "
                               "set '{}' {} a date: {} (write dates such as 2024-01-15 or 2024-01-15 08:30:00; or "
                               "declare the field STRING and make the channel discrete)",
                               channel->id, slot, name, how_many, data_label(primary),
                               unread == filled ? "is" : (unread == 1 ? "is not" : "are not"),
                               unread == filled ? "the cell " + cell + " is not" : "the first is the cell " + cell);
        }
        // With no number at all the mark would have only missing values in this slot, so this is a
        // reason and not a warning.
        if (unread == filled) {
            return fmt::format("channel {} of its {} slot reads the field '{}' as numbers ({}), but no cell of that "
                               "column of data set '{}' is a number: the cell {} is not (write plain numbers such "
                               "as 52164.0, without thousands separators or units; or declare the field STRING "
                               "and make the channel discrete)",
                               channel->id, slot, name, to_text(type), data_label(primary), cell);
        }
        // A number written with thousands separators, a currency or a
        // percent sign is a number to its writer: say how to write it.
        std::string plain;
        // Takes out separators and signs wherever they stand in the first unreadable cell:
        // "$1,234" becomes "1234".
        for (const char c : column.text(*first)) {
            if (c != ',' && c != ' ' && c != '$' && c != '%' && c != '_') plain += c;
        }
        // Parsed only when something was taken out; a text such as "abc" is unchanged and gets no
        // advice. The finite test after it keeps a text that parses to infinity or NaN from being
        // offered as a plain number.
        const std::optional<double> number = plain != column.text(*first) ? parse_float(plain) : std::nullopt;
        const bool written_otherwise = number && std::isfinite(*number);
        // The loop goes on after this, so the remaining slots are still checked and may add
        // warnings of their own or end in a reason.
        warnings.push_back(fmt::format("{}: {} of the {} cells of column '{}' of data set '{}' are not numbers "
                                       "(the first, {}); they are read as missing values{}",
                                       scenebinder::mark_label(mark), unread, filled, name, data_label(primary),
                                       cell,
                                       written_otherwise ? " (write plain numbers such as " + plain +
                                                               ", without thousands separators or units, to have "
                                                               "them drawn)"
                                                         : std::string()));
    }
    return std::nullopt;
}

}  // namespace vexo::builder
